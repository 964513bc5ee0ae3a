// kelvo: plays the page around the upload component, for people, scripts and tests.
#include <cstdio>
#include <iostream>

#include "kelvo/command.h"

namespace kelvo::tool {

std::vector<Command>& Commands() {
  static std::vector<Command> commands;
  return commands;
}

}  // namespace kelvo::tool

namespace {

void Usage() {
  std::cerr << "usage: kelvo COMMAND [ARGS...]\n\ncommands:\n";
  for (const auto& c : kelvo::tool::Commands()) {
    std::fprintf(stderr, "  %-12s %s\n", c.name.c_str(), c.summary.c_str());
  }
  std::cerr << "\n`kelvo COMMAND --help` tells more.\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
    Usage();
    return argc < 2 ? 2 : 0;
  }
  std::string name = argv[1];
  for (const auto& c : kelvo::tool::Commands()) {
    if (c.name == name) {
      std::vector<std::string> args(argv + 1, argv + argc);
      try {
        return c.run(std::move(args));
      } catch (const std::exception& e) {
        std::cerr << "kelvo " << name << ": " << e.what() << "\n";
        return 2;
      }
    }
  }
  std::cerr << "kelvo: unknown command '" << name << "'\n";
  Usage();
  return 2;
}
