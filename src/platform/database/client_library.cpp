/*
 * Loads each database client's shared library on first use and hands out its function addresses,
 * both clients going from Symbol through Handle to a single dlopen.
 */
#include "platform/database/client_library.h"

#include <dlfcn.h>

#include "platform/database/database_error.h"

#ifndef KELVO_SQLITE_LIBRARY
#define KELVO_SQLITE_LIBRARY "libsqlite3.so.0"
#endif
#ifndef KELVO_LIBPQ_LIBRARY
#define KELVO_LIBPQ_LIBRARY "libpq.so.5"
#endif

namespace kelvo::database {

ClientLibrary& ClientLibrary::Sqlite() {
  static ClientLibrary library(KELVO_SQLITE_LIBRARY, u"SQLite");
  return library;
}

ClientLibrary& ClientLibrary::Postgres() {
  static ClientLibrary library(KELVO_LIBPQ_LIBRARY, u"PostgreSQL");
  return library;
}

// The once flag is spent even when dlopen fails, so handle_ stays null and each later call raises
// the same failure without another try.
void* ClientLibrary::Handle() {
  // One attempt per process: a library that is not there now will not be there later.
  std::call_once(loaded_, [this] { handle_ = dlopen(file_, RTLD_NOW | RTLD_LOCAL); });
  if (!handle_) {
    Raise(dberr::kProviderNotFound, kConnectionSource,
          Text(u"The ") + what_ + u" client library " + TextFromAscii(file_) +
              u" cannot be loaded; install it to use this provider");
  }
  return handle_;
}

void* ClientLibrary::Symbol(const char* symbol) {
  // Handle raises rather than return null, which dlsym on Linux would take as a search of the
  // whole process.
  void* address = dlsym(Handle(), symbol);
  if (!address) {
    Raise(dberr::kProviderNotFound, kConnectionSource,
          Text(u"The ") + what_ + u" client library " + TextFromAscii(file_) + u" lacks " +
              TextFromAscii(symbol));
  }
  return address;
}

}  // namespace kelvo::database
