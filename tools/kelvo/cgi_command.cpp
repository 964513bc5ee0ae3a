// kelvo cgi: the upload page as a CGI program (RFC 3875) under any web server.
#include <iostream>

#include "http/log_sink.h"
#include "kelvo/cgi_adapter.h"
#include "kelvo/command.h"
#include "kelvo/host_options.h"
#include "kelvo/stale_sweep.h"
#include "kelvo/web_options.h"

namespace kelvo::tool {

namespace {

constexpr const char* kHelp = R"(usage: kelvo cgi [OPTIONS]

The upload page as a CGI program: GET answers the page, POST plays it (one Upload object
bound to this request), SCRIPT_NAME/files lists what is stored. Give the options in the
web server's wrapper script, such as:  exec kelvo cgi --data /srv/kelvo
)";

int Run(const std::vector<std::string>& args) {
  web::WebOptions options;
  options.log_name = "kelvo cgi";
  // Whole lines, control characters escaped: the web server's error log takes them.
  options.log_sink = [](const std::string& line) { http::WriteLogLine(line); };
  try {
    for (size_t i = 1; i < args.size(); ++i) {
      const std::string& a = args[i];
      if (a == "--help" || a == "-h") {
        std::cout << kHelp << "\n" << WebOptionsHelp() << "\n" << web::SettingFlagsHelp();
        return 0;
      }
      if (!TakeWebOption(options, args, i)) {
        throw std::invalid_argument("unknown option " + a);
      }
    }
    ApplyDriveMappings({}, options.durability);
  } catch (const std::exception& e) {
    // The web server shows standard error in its log, and the browser a plain 500.
    std::cerr << "kelvo cgi: " << e.what() << "\n";
    web::WebResponse r;
    r.status = 500;
    r.content_type = "text/plain; charset=utf-8";
    r.body = "The upload page is not set up right; the server's error log says why.\n";
    WriteCgiResponse(r, false, std::cout);
    return 2;
  }
  const CgiEnvironment env = ProcessEnvironment();
  if (env.find("REQUEST_METHOD") == env.end() || env.at("REQUEST_METHOD").empty()) {
    std::cerr << "kelvo cgi: REQUEST_METHOD is not set: run me from a web server (or set the CGI "
                 "variables)\n";
    return 2;
  }
  MountAtScript(options, env);
  web::Application app(std::move(options));
  ServeCgi(app, env, std::cin, std::cout);
  std::cout.flush();
  // No process outlives a request here: each upload, once answered, takes away what
  // uploads killed by the web server left behind.
  if (env.at("REQUEST_METHOD") == "POST") {
    // Other requests' processes may be storing in the directory now: only what is older
    // than --stale-after counts as left behind.
    try {
      SweepUploadDirectory(app.Data().file_system(), app.Data().upload_path(), SweepScope::kStale,
                           app.options().stale_after,
                           [&app](const std::string& line) { app.Log(line); });
      app.Sweep();
    } catch (const std::exception&) {
      // Logged by the application; the answer has gone out already.
    }
  }
  return 0;
}

}  // namespace

KELVO_COMMAND("cgi", "the upload page as a CGI program under a web server", Run);

}  // namespace kelvo::tool
