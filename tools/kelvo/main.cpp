// kelvo: plays the page around the upload component, for people, scripts and tests.
#include <cstdio>
#include <iostream>

#include "kelvo/command.h"

namespace kelvo::tool {

// The list is a local static so that it is built on first use. Registrars in other files run
// before main in no fixed order, and a plain global might not exist yet when the first of them
// adds its command.
std::vector<Command>& Commands() {
  static std::vector<Command> commands;
  return commands;
}

}  // namespace kelvo::tool

namespace {

// The pointer leads into the vector, so it holds only while no further command is registered. Of
// two commands with the same name, the first registered is found.
const kelvo::tool::Command* FindCommand(const std::string& name) {
  for (const auto& c : kelvo::tool::Commands()) {
    if (c.name == name) {
      return &c;
    }
  }
  return nullptr;
}

void Usage(std::FILE* out) {
  std::fputs(
      "usage: kelvo COMMAND [ARGS...]\n       kelvo help [COMMAND]\n       kelvo "
      "--version\n\ncommands:\n",
      out);
  for (const auto& c : kelvo::tool::Commands()) {
    std::fprintf(out, "  %-12s %s\n", c.name.c_str(), c.summary.c_str());
  }
  std::fputs("\n`kelvo help COMMAND` (or `kelvo COMMAND --help`) tells more.\n", out);
}

// The last stop for exceptions that a subcommand lets through: they become one line on standard
// error and status 2.
int RunCommand(const kelvo::tool::Command& c, std::vector<std::string> args) {
  try {
    return c.run(std::move(args));
  } catch (const std::exception& e) {
    std::cerr << "kelvo " << c.name << ": " << e.what() << "\n";
    return 2;
  }
}

// `kelvo help` lists the commands; `kelvo help COMMAND` is that command's own --help.
int Help(int argc, char** argv) {
  if (argc < 3) {
    Usage(stdout);
    return 0;
  }
  const kelvo::tool::Command* c = FindCommand(argv[2]);
  if (!c) {
    std::cerr << "kelvo help: unknown command '" << argv[2] << "'\n";
    Usage(stderr);
    return 2;
  }
  // The subcommand's name goes first, as in a normal run, because the commands start reading at
  // args[1].
  return RunCommand(*c, {c->name, "--help"});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    Usage(stderr);
    return 2;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h") {
    Usage(stdout);
    return 0;
  }
  if (name == "--version" || name == "-V") {
    std::cout << "kelvo " << KELVO_VERSION << "\n";
    return 0;
  }
  // The built-in words are tested before the registry, so a command registered as "help" could not
  // be run by that name.
  if (name == "help") {
    return Help(argc, argv);
  }
  if (const kelvo::tool::Command* c = FindCommand(name)) {
    // For "kelvo create X" this passes {"create", "X"}.
    return RunCommand(*c, std::vector<std::string>(argv + 1, argv + argc));
  }
  std::cerr << "kelvo: unknown command '" << name << "'\n";
  Usage(stderr);
  return 2;
}
