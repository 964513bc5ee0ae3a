// The database client's connection strings name PostgreSQL too, whose client library has
// no Windows build here. The stand-in server below serves SQLite only: these declarations
// let the shared connection-string code build, and a PostgreSQL string then parses to no
// options at all.
#pragma once

struct PQconninfoOption {
  char* keyword;
  char* val;
};

inline PQconninfoOption* PQconninfoParse(const char*, char** error) {
  if (error) {
    *error = nullptr;
  }
  return nullptr;
}
inline void PQfreemem(void*) {}
inline void PQconninfoFree(PQconninfoOption*) {}
