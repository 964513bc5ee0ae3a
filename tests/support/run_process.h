// Runs another process for the tests: the kelvo tool as a separate host (one that knows only
// the registry file it is given, or the page from the command line), and system tools.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace kelvo::testing {

struct ProcessResult {
  int status = -1;     // the exit status, -1 when the process did not exit normally
  std::string output;  // standard output, and standard error unless kept apart
};

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline ProcessResult RunCommand(const std::string& command, bool with_stderr = true) {
  ProcessResult r;
  FILE* p = popen((with_stderr ? command + " 2>&1" : command).c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// `kelvo ARGS` with KELVO_REGISTRY set to `registry`.
inline ProcessResult RunKelvo(const std::string& registry, const std::string& args) {
  return RunCommand("KELVO_REGISTRY=" + Quote(registry) + " " + Quote(KELVO_TOOL) + " " + args);
}

// The standard output of `kelvo ARGS`, which must exit with 0.
inline std::string KelvoOutput(const std::string& args) {
  ProcessResult r = RunCommand(Quote(KELVO_TOOL) + " " + args, false);
  if (r.status != 0)
    throw std::runtime_error("kelvo " + args + " exited with " + std::to_string(r.status));
  return r.output;
}

}  // namespace kelvo::testing
