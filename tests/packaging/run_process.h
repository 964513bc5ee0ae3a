// Runs another process for the packaging tests: the kelvo tool as a separate host that
// knows only the registry file it is given, and the system's binary tools.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace kelvo::testing {

struct ProcessResult {
  int status = -1;     // the exit status, -1 when the process did not exit normally
  std::string output;  // standard output and standard error
};

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline ProcessResult RunCommand(const std::string& command) {
  ProcessResult r;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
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

}  // namespace kelvo::testing
