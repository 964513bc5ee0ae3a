// Makes the database client's classes creatable by CreateObject: "ADODB.Connection" and
// "ADODB.Recordset". The platform library does this when it is loaded; calling it again
// changes nothing, so a host that links the platform some other way can call it itself.
#pragma once

namespace kelvo::database {

void RegisterDatabaseClasses();

}  // namespace kelvo::database
