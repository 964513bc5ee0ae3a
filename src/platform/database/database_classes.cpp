#include "platform/database/database_classes.h"

#include <mutex>

#include "platform/automation/create_object.h"
#include "platform/database/connection.h"
#include "platform/database/recordset.h"

namespace kelvo::database {

void RegisterDatabaseClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterBuiltinClass(u"ADODB.Connection",
                         [] { return DispatchRef(std::make_shared<Connection>()); });
    RegisterBuiltinClass(u"ADODB.Recordset",
                         [] { return DispatchRef(std::make_shared<Recordset>()); });
  });
}

namespace {
// The platform is a shared library: this runs when it is loaded, before any caller can
// reach CreateObject.
const bool kRegistered = (RegisterDatabaseClasses(), true);
}  // namespace

}  // namespace kelvo::database
