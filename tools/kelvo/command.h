// The subcommands of `kelvo`: each file registers its own with KELVO_COMMAND.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kelvo::tool {

// Runs one subcommand with its own arguments (argv[0] is the subcommand's name) and
// answers the exit status: 0 done, 2 unusable flags or unreadable files.
using CommandMain = std::function<int(std::vector<std::string> args)>;

struct Command {
  std::string name;
  std::string summary;
  CommandMain run;
};

std::vector<Command>& Commands();

struct CommandRegistrar {
  CommandRegistrar(std::string name, std::string summary, CommandMain run) {
    Commands().push_back({std::move(name), std::move(summary), std::move(run)});
  }
};

#define KELVO_COMMAND_CAT2(a, b) a##b
#define KELVO_COMMAND_CAT(a, b) KELVO_COMMAND_CAT2(a, b)
#define KELVO_COMMAND(name, summary, fn)                                                   \
  static ::kelvo::tool::CommandRegistrar KELVO_COMMAND_CAT(kelvo_command_, __LINE__)(name, \
                                                                                     summary, fn)

}  // namespace kelvo::tool
