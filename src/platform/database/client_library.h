// ClientLibrary: a database client's shared library, loaded the first time a connection
// needs it rather than when the process starts, so that a run that never names a database
// maps none of the clients (libpq alone brings a dozen libraries of its own). The calls of
// the client APIs (sqlite_client.cpp, libpq_client.cpp) forward through it.
// Thread rules: any thread; the library is loaded once and never unloaded.
#pragma once

#include <mutex>
#include <tuple>

namespace kelvo::database {

class ClientLibrary {
 public:
  // The two clients; each knows its file and its name for messages.
  static ClientLibrary& Sqlite();
  static ClientLibrary& Postgres();

  // The address of `symbol`, loading the library first. Raises the provider-not-found
  // failure when the library or the symbol is missing.
  void* Symbol(const char* symbol);

  ClientLibrary(const ClientLibrary&) = delete;
  ClientLibrary& operator=(const ClientLibrary&) = delete;

 private:
  ClientLibrary(const char* file, const char16_t* what) : file_(file), what_(what) {}
  void* Handle();

  const char* file_;
  const char16_t* what_;
  std::once_flag loaded_;
  void* handle_ = nullptr;
};

// The return and parameter types of a client function, read from its declaration, so that
// each forwarding definition states only its name and its number of parameters.
template <typename F>
struct ClientSignature;
template <typename R, typename... A>
struct ClientSignature<R (*)(A...)> {
  using Result = R;
  using Params = std::tuple<A...>;
};
template <auto F>
using ClientResult = typename ClientSignature<decltype(F)>::Result;
template <auto F, int I>
using ClientParam = std::tuple_element_t<I, typename ClientSignature<decltype(F)>::Params>;

// The library's own definition of `F`, looked up once.
template <auto F>
decltype(F) ClientFunction(ClientLibrary& library, const char* name) {
  static const auto resolved = reinterpret_cast<decltype(F)>(library.Symbol(name));
  return resolved;
}

}  // namespace kelvo::database

// A definition of the client function NAME (with N parameters) that calls the library's
// own. Hidden: only this library's calls come here, never the client library's calls of
// its own functions nor those of a program that links the client itself.
// NOLINTBEGIN(bugprone-macro-parentheses): these macros write declarations.
#define KELVO_CLIENT_CALL(LIB, NAME, ...)                                           \
  ::kelvo::database::ClientFunction<&NAME>(::kelvo::database::ClientLibrary::LIB(), \
                                           #NAME)(__VA_ARGS__)
#define KELVO_P(NAME, I) ::kelvo::database::ClientParam<&NAME, I>
#define KELVO_CLIENT_FORWARD1(LIB, NAME)                                                        \
  extern "C" __attribute__((visibility("hidden"))) ::kelvo::database::ClientResult<&NAME> NAME( \
      KELVO_P(NAME, 0) a) {                                                                     \
    return KELVO_CLIENT_CALL(LIB, NAME, a);                                                     \
  }
#define KELVO_CLIENT_FORWARD2(LIB, NAME)                                                        \
  extern "C" __attribute__((visibility("hidden"))) ::kelvo::database::ClientResult<&NAME> NAME( \
      KELVO_P(NAME, 0) a, KELVO_P(NAME, 1) b) {                                                 \
    return KELVO_CLIENT_CALL(LIB, NAME, a, b);                                                  \
  }
#define KELVO_CLIENT_FORWARD3(LIB, NAME)                                                        \
  extern "C" __attribute__((visibility("hidden"))) ::kelvo::database::ClientResult<&NAME> NAME( \
      KELVO_P(NAME, 0) a, KELVO_P(NAME, 1) b, KELVO_P(NAME, 2) c) {                             \
    return KELVO_CLIENT_CALL(LIB, NAME, a, b, c);                                               \
  }
#define KELVO_CLIENT_FORWARD4(LIB, NAME)                                                        \
  extern "C" __attribute__((visibility("hidden"))) ::kelvo::database::ClientResult<&NAME> NAME( \
      KELVO_P(NAME, 0) a, KELVO_P(NAME, 1) b, KELVO_P(NAME, 2) c, KELVO_P(NAME, 3) d) {         \
    return KELVO_CLIENT_CALL(LIB, NAME, a, b, c, d);                                            \
  }
#define KELVO_CLIENT_FORWARD5(LIB, NAME)                                                        \
  extern "C" __attribute__((visibility("hidden"))) ::kelvo::database::ClientResult<&NAME> NAME( \
      KELVO_P(NAME, 0) a, KELVO_P(NAME, 1) b, KELVO_P(NAME, 2) c, KELVO_P(NAME, 3) d,           \
      KELVO_P(NAME, 4) e) {                                                                     \
    return KELVO_CLIENT_CALL(LIB, NAME, a, b, c, d, e);                                         \
  }
#define KELVO_CLIENT_FORWARD6(LIB, NAME)                                                        \
  extern "C" __attribute__((visibility("hidden"))) ::kelvo::database::ClientResult<&NAME> NAME( \
      KELVO_P(NAME, 0) a, KELVO_P(NAME, 1) b, KELVO_P(NAME, 2) c, KELVO_P(NAME, 3) d,           \
      KELVO_P(NAME, 4) e, KELVO_P(NAME, 5) f) {                                                 \
    return KELVO_CLIENT_CALL(LIB, NAME, a, b, c, d, e, f);                                      \
  }
#define KELVO_CLIENT_FORWARD7(LIB, NAME)                                                        \
  extern "C" __attribute__((visibility("hidden"))) ::kelvo::database::ClientResult<&NAME> NAME( \
      KELVO_P(NAME, 0) a, KELVO_P(NAME, 1) b, KELVO_P(NAME, 2) c, KELVO_P(NAME, 3) d,           \
      KELVO_P(NAME, 4) e, KELVO_P(NAME, 5) f, KELVO_P(NAME, 6) g) {                             \
    return KELVO_CLIENT_CALL(LIB, NAME, a, b, c, d, e, f, g);                                   \
  }
#define KELVO_CLIENT_FORWARD8(LIB, NAME)                                                        \
  extern "C" __attribute__((visibility("hidden"))) ::kelvo::database::ClientResult<&NAME> NAME( \
      KELVO_P(NAME, 0) a, KELVO_P(NAME, 1) b, KELVO_P(NAME, 2) c, KELVO_P(NAME, 3) d,           \
      KELVO_P(NAME, 4) e, KELVO_P(NAME, 5) f, KELVO_P(NAME, 6) g, KELVO_P(NAME, 7) h) {         \
    return KELVO_CLIENT_CALL(LIB, NAME, a, b, c, d, e, f, g, h);                                \
  }
// NOLINTEND(bugprone-macro-parentheses)
