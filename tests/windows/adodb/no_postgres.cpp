// The stand-in database server has SQLite only.
#include "platform/database/database_error.h"
#include "platform/database/provider.h"

namespace kelvo::database {

std::shared_ptr<Session> OpenPostgreSQLSession(const ConnectionSettings&) {
  Raise(dberr::kProviderNotFound, kConnectionSource,
        u"Provider cannot be found: this database server serves SQLite only");
}

}  // namespace kelvo::database
