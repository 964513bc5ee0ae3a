// Fuzzes the CGI input reader and the routes behind it: the input's lines up to an empty
// one are the meta-variables (NAME=VALUE), the rest is standard input. Every request is
// answered with a CGI response that starts with its status line, on a data directory of its
// own that is made afresh every few thousand requests.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "kelvo/cgi_adapter.h"

using namespace kelvo;

namespace {

struct Site {
  std::filesystem::path dir;
  std::unique_ptr<web::Application> app;
  int requests = 0;
};

Site& TheSite() {
  static Site site = [] {
    char pattern[] = "/tmp/kelvo-cgi-fuzz-XXXXXX";
    Site s;
    s.dir = mkdtemp(pattern);
    std::atexit([] {
      TheSite().app.reset();
      std::error_code ec;
      std::filesystem::remove_all(TheSite().dir, ec);
    });
    return s;
  }();
  return site;
}

web::Application& App() {
  Site& s = TheSite();
  if (!s.app || ++s.requests % 4096 == 0) {
    s.app.reset();
    std::error_code ec;
    std::filesystem::remove_all(s.dir / "data", ec);
    web::WebOptions options;
    options.data_dir = (s.dir / "data").string();
    options.max_body = 1 << 16;
    options.log_name = "cgi fuzz";
    s.app = std::make_unique<web::Application>(options);
  }
  return *s.app;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  tool::CgiEnvironment env;
  size_t at = 0;
  while (at < input.size()) {
    size_t nl = input.find('\n', at);
    if (nl == std::string::npos) nl = input.size();
    const std::string line = input.substr(at, nl - at);
    at = nl + 1;
    if (line.empty()) break;
    const size_t eq = line.find('=');
    if (eq != std::string::npos && eq > 0) env[line.substr(0, eq)] = line.substr(eq + 1);
  }
  std::istringstream in(at < input.size() ? input.substr(at) : std::string());
  std::ostringstream out;
  tool::ServeCgi(App(), env, in, out);
  if (out.str().rfind("Status: ", 0) != 0) std::abort();
  return 0;
}
