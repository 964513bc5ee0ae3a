// kelvo regsvr: registers or unregisters an in-process server library by calling its own
// entry points, as the platform's registration tool does.
#include <cstdio>
#include <iostream>

#include "kelvo/command.h"
#include "platform/automation/server_library.h"
#include "platform/registry/registry_file.h"

namespace kelvo::tool {

namespace {

constexpr const char* kHelp = R"(usage: kelvo regsvr [-u] [-s] LIBRARY

Loads the server library LIBRARY and calls its DllRegisterServer (or, with -u, its
DllUnregisterServer), which records (or removes) its classes, interfaces and type
library in the registry: the file in $KELVO_REGISTRY, by default
$XDG_DATA_HOME/kelvo/registry.json or ~/.local/share/kelvo/registry.json.

  -u   unregister
  -s   silent: no message on success

Exit status: 0 done, 2 unusable arguments, 3 the library cannot be loaded or is no
server library, 5 the entry point reported a failure.
)";

// Reads all arguments before it loads anything, so a bad command line never touches the registry.
// args[0] is skipped.
int RegsvrMain(std::vector<std::string> args) {
  bool unregister = false;
  bool silent = false;
  std::string path;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Arguments are taken in order: "--help -x" prints the help and returns 0, while "-x --help"
    // stops at -x with 2.
    if (a == "--help" || a == "-h") {
      std::cout << kHelp;
      return 0;
    }
    if (a == "-u" || a == "/u") {
      unregister = true;
    } else if (a == "-s" || a == "/s") {
      silent = true;
    } else if (path.empty() && !a.empty() && a[0] != '-') {
      path = a;
    } else {
      // A second path, an empty argument and an unknown dash option all end here. A library whose
      // name begins with a dash has to be given as ./-name.
      std::cerr << "kelvo regsvr: unusable argument '" << a << "'\n" << kHelp;
      return 2;
    }
  }
  if (path.empty()) {
    std::cerr << kHelp;
    return 2;
  }
  std::string error;
  auto library = ServerLibrary::Load(path, &error);
  if (!library) {
    std::cerr << "kelvo regsvr: the module \"" << path << "\" failed to load: " << error << "\n";
    return 3;
  }
  // Used only in the messages; the call below picks its entry point from the same flag, so the two
  // choices must stay in step.
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  HResult status = unregister ? library->UnregisterServer() : library->RegisterServer();
  if (!hr::Succeeded(status)) {
    // The cast fits %X, which takes an unsigned value: a status of -2147467259 prints as
    // 0x80004005.
    std::fprintf(stderr, "kelvo regsvr: %s in %s failed with 0x%08X (registry %s)\n", entry,
                 path.c_str(), static_cast<unsigned>(status),
                 registry::RegistryFile::DefaultPath().c_str());
    return 5;
  }
  if (!silent) {
    std::cout << entry << " in " << path << " succeeded (registry "
              << registry::RegistryFile::DefaultPath() << ").\n";
  }
  return 0;
}

}  // namespace

KELVO_COMMAND("regsvr", "register (-u: unregister) a server library", RegsvrMain);

}  // namespace kelvo::tool
