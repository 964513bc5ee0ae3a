// The libpq calls this library makes, each forwarded to the client library, which is
// loaded on the first of them.
#include <libpq-fe.h>

#include "platform/database/client_library.h"

// NOLINTBEGIN
KELVO_CLIENT_FORWARD1(Postgres, PQclear)
KELVO_CLIENT_FORWARD1(Postgres, PQcmdTuples)
KELVO_CLIENT_FORWARD3(Postgres, PQconnectdbParams)
KELVO_CLIENT_FORWARD1(Postgres, PQconnectionNeedsPassword)
KELVO_CLIENT_FORWARD1(Postgres, PQconninfoFree)
KELVO_CLIENT_FORWARD2(Postgres, PQconninfoParse)
KELVO_CLIENT_FORWARD1(Postgres, PQerrorMessage)
KELVO_CLIENT_FORWARD2(Postgres, PQexec)
KELVO_CLIENT_FORWARD8(Postgres, PQexecParams)
KELVO_CLIENT_FORWARD1(Postgres, PQfinish)
KELVO_CLIENT_FORWARD2(Postgres, PQfname)
KELVO_CLIENT_FORWARD1(Postgres, PQfreemem)
KELVO_CLIENT_FORWARD2(Postgres, PQftable)
KELVO_CLIENT_FORWARD2(Postgres, PQftablecol)
KELVO_CLIENT_FORWARD2(Postgres, PQftype)
KELVO_CLIENT_FORWARD3(Postgres, PQgetisnull)
KELVO_CLIENT_FORWARD3(Postgres, PQgetlength)
KELVO_CLIENT_FORWARD3(Postgres, PQgetvalue)
KELVO_CLIENT_FORWARD1(Postgres, PQnfields)
KELVO_CLIENT_FORWARD1(Postgres, PQntuples)
KELVO_CLIENT_FORWARD2(Postgres, PQresultErrorField)
KELVO_CLIENT_FORWARD1(Postgres, PQresultErrorMessage)
KELVO_CLIENT_FORWARD1(Postgres, PQresultStatus)
KELVO_CLIENT_FORWARD3(Postgres, PQsetNoticeProcessor)
KELVO_CLIENT_FORWARD1(Postgres, PQstatus)
KELVO_CLIENT_FORWARD1(Postgres, PQtransactionStatus)
// NOLINTEND
