// kelvo typelib: prints the component's type library as interface-definition text.
#include <fstream>
#include <iostream>

#include "kelvo/command.h"
#include "server/interface_definition.h"

namespace kelvo::tool {

namespace {

constexpr const char* kHelp = R"(usage: kelvo typelib [--out FILE]

Prints the type library of the component (library Kelvo 6.1, its five classes and their
dual interfaces) as interface-definition text that the platform's interface compiler
turns into the binary type library, e.g. midl /win32 /tlb Kelvo.tlb Kelvo.idl.

  --out FILE   write the text to FILE instead of standard output
)";

// Answers 0 when the text or the help was printed and 2 for a bad argument or a failed write. When
// --out is repeated, the last one wins.
int TypelibMain(std::vector<std::string> args) {
  std::string out_path;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      std::cout << kHelp;
      return 0;
    }
    // As the last word, --out has no file name after it and falls through to the unknown-argument
    // message.
    if (args[i] == "--out" && i + 1 < args.size()) {
      out_path = args[++i];
      continue;
    }
    std::cerr << "kelvo typelib: unknown argument '" << args[i] << "'\n" << kHelp;
    return 2;
  }
  const std::string text = server::InterfaceDefinition(server::KelvoTypeLibrary());
  if (out_path.empty()) {
    std::cout << text;
    return std::cout.good() ? 0 : 2;
  }
  // Binary mode writes the newlines just as they stand in the text.
  std::ofstream out(out_path, std::ios::binary);
  out << text;
  // Closing flushes what is still buffered, so the test below also sees a write that fails only at
  // the end, such as on a full disk.
  out.close();
  if (!out) {
    std::cerr << "kelvo typelib: cannot write " << out_path << "\n";
    return 2;
  }
  return 0;
}

}  // namespace

KELVO_COMMAND("typelib", "print the type library as interface-definition text", TypelibMain);

}  // namespace kelvo::tool
