// kelvo cgi: the upload page as a CGI program (RFC 3875) under any web server. The request
// comes from the environment (REQUEST_METHOD, CONTENT_TYPE, CONTENT_LENGTH, QUERY_STRING,
// PATH_INFO, SCRIPT_NAME, HTTP_*) and the body from standard input, exactly CONTENT_LENGTH
// bytes; the answer is a CGI response on standard output.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include "kelvo/command.h"
#include "kelvo/html_text.h"
#include "kelvo/http_request.h"
#include "kelvo/page_host.h"
#include "kelvo/upload_page.h"

extern char** environ;

namespace kelvo::tool {

namespace {

constexpr std::uint64_t kLargestBody = 0x7FFFFFFF;

constexpr const char* kHelp = R"(usage: kelvo cgi [OPTIONS]

The upload page as a CGI program: GET answers the page, POST plays it (one Upload object
bound to this request), SCRIPT_NAME/files lists what is stored. Give the options in the
web server's wrapper script, such as:  exec kelvo cgi --data /srv/kelvo

  --max-body BYTES      largest request body taken (default 104857600); a larger one is
                        answered 413 without being read
)";

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

struct Response {
  int status = 200;
  std::string content_type = "text/html; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 303:
      return "See Other";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Content Too Large";
    default:
      return "Internal Server Error";
  }
}

void Write(const Response& r) {
  std::string head = "Status: " + std::to_string(r.status) + " " + Reason(r.status) + "\r\n";
  head += "Content-Type: " + r.content_type + "\r\n";
  for (const auto& [k, v] : r.headers) {
    head.append(k).append(": ").append(v).append("\r\n");
  }
  head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n\r\n";
  std::fwrite(head.data(), 1, head.size(), stdout);
  std::fwrite(r.body.data(), 1, r.body.size(), stdout);
  std::fflush(stdout);
}

class CgiPage {
 public:
  CgiPage(PageHostOptions options, std::uint64_t max_body)
      : o_(std::move(options)), max_body_(max_body), script_(Env("SCRIPT_NAME")) {}

  Response Serve() {
    std::string method = Env("REQUEST_METHOD");
    std::string path = Env("PATH_INFO");
    if (path == "/style.css" || path == "/page.js") {
      return Asset(path);
    }
    if (path == "/files" && method == "GET") {
      return Files();
    }
    if (path.rfind("/files/disk/", 0) == 0 && method == "GET") {
      return DiskFile(path.substr(12));
    }
    if (path.rfind("/files/db/", 0) == 0 && method == "GET") {
      return DbFile(path.substr(10));
    }
    if (!path.empty() && path != "/") {
      return Error(404, "There is nothing at " + script_ + path + ".");
    }
    if (method == "GET" || method == "HEAD") {
      return Page();
    }
    if (method == "POST") {
      return Upload();
    }
    Response r = Error(405, "The upload page takes GET and POST.");
    r.headers.emplace_back("Allow", "GET, POST");
    return r;
  }

 private:
  PageHost& Host() {
    if (!host_) {
      host_ = std::make_unique<PageHost>(o_.data_dir);
    }
    return *host_;
  }

  ResultLinks Links(const std::string& query) const {
    return {script_ + (query.empty() ? "" : "?" + query), script_ + "/files", script_ + "/files/"};
  }

  Response Html(int status, const std::string& title, const std::string& body) const {
    Response r;
    r.status = status;
    r.headers = HtmlSecurityHeaders();
    r.body = HtmlDocument(title, body, script_ + "/");
    return r;
  }

  Response Error(int status, const std::string& message) const {
    return Html(status, "Kelvo Upload", ErrorPageHtml(status, message, Links("")));
  }

  Response Asset(const std::string& path) const {
    Response r;
    r.headers.emplace_back("X-Content-Type-Options", "nosniff");
    r.content_type =
        path == "/page.js" ? "text/javascript; charset=utf-8" : "text/css; charset=utf-8";
    r.body = path == "/page.js" ? PageJs() : StyleCss();
    return r;
  }

  Response Page() {
    std::string query = Env("QUERY_STRING");
    UploadPageInput in;
    in.upload_url = script_;
    in.page_url = script_;
    in.files_url = script_ + "/files";
    in.max_body = max_body_;
    in.locked = o_.lock_settings;
    int status = 200;
    try {
      in.settings = SettingsFor(o_, query);
    } catch (const std::invalid_argument& e) {
      in.settings = o_.settings;
      in.message_html = EscapeHtml(e.what());
      status = 400;
    }
    in.passthrough = PassthroughPairs(query);
    return Html(status, "Kelvo Upload", UploadPageHtml(in));
  }

  // Exactly CONTENT_LENGTH bytes from standard input, into the buffer the request keeps.
  std::optional<Response> ReadBody(std::vector<std::uint8_t>& body) const {
    std::string length = Env("CONTENT_LENGTH");
    if (length.empty()) {
      return std::nullopt;  // no body, as RFC 3875 reads it
    }
    if (length.size() > 19 || length.find_first_not_of("0123456789") != std::string::npos) {
      return Error(400, "CONTENT_LENGTH '" + length + "' is not a length.");
    }
    std::uint64_t n = std::stoull(length);
    if (n > max_body_) {
      return Error(413, "The request body is larger than this page takes (" +
                            std::to_string(max_body_) + " bytes).");
    }
    body.resize(static_cast<size_t>(n));
    size_t got = 0;
    while (got < body.size()) {
      size_t r = std::fread(body.data() + got, 1, body.size() - got, stdin);
      if (r == 0) {
        break;
      }
      got += r;
    }
    if (got < body.size()) {
      return Error(400,
                   "The body ended after " + std::to_string(got) + " of its " + length + " bytes.");
    }
    return std::nullopt;
  }

  std::shared_ptr<host::RequestRecord> Record(std::vector<std::uint8_t>&& body) const {
    auto record = std::make_shared<host::RequestRecord>();
    record->body = std::make_shared<const std::vector<std::uint8_t>>(std::move(body));
    // Every meta-variable the server set, as the script host shows its server variables.
    for (char** e = environ; *e; ++e) {
      std::string_view kv(*e);
      size_t eq = kv.find('=');
      if (eq == std::string_view::npos || eq == 0) {
        continue;
      }
      std::string_view name = kv.substr(0, eq);
      bool upper =
          name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") == std::string_view::npos;
      if (!upper) {
        continue;
      }
      if (name.rfind("HTTP_", 0) == 0 || name == "CONTENT_TYPE" || name.rfind("SERVER_", 0) == 0 ||
          name.rfind("REMOTE_", 0) == 0 || name == "REQUEST_METHOD" || name == "QUERY_STRING" ||
          name == "SCRIPT_NAME" || name == "PATH_INFO" || name == "GATEWAY_INTERFACE" ||
          name == "REQUEST_URI") {
        record->server_variables[BytesText(name)] = BytesText(kv.substr(eq + 1));
      }
    }
    record->query_string = BytesText(Env("QUERY_STRING"));
    record->SetContentType(BytesText(Env("CONTENT_TYPE")));
    record->server_variables[u"URL"] = BytesText(script_);
    SetContentLength(*record);
    return record;
  }

  Response Upload() {
    std::string query = Env("QUERY_STRING");
    std::vector<std::uint8_t> body;
    if (auto refused = ReadBody(body)) {
      return *refused;
    }
    PageSettings settings;
    try {
      settings = SettingsFor(o_, query);
    } catch (const std::invalid_argument& e) {
      return Error(400, e.what());
    }
    PageOutcome outcome;
    try {
      outcome = RunUploadPage(Record(std::move(body)), settings, o_.script ? &*o_.script : nullptr,
                              Host().Store());
    } catch (const std::exception& e) {
      return Error(500, std::string("The page failed: ") + e.what());
    }
    if (Env("HTTP_ACCEPT").find("application/json") != std::string::npos) {
      Response r;
      r.content_type = "application/json; charset=utf-8";
      r.headers = {{"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-store"}};
      r.body = WriteJson(outcome.report) + "\n";
      return r;
    }
    return Html(200, "Kelvo Upload result",
                ResultPageHtml(outcome, Links(ActionQuery(settings, PassthroughPairs(query)))));
  }

  Response Files() {
    std::vector<database::BlobRow> rows;
    try {
      rows = Host().table().List();
    } catch (const std::exception& e) {
      std::cerr << "kelvo cgi: " << e.what() << "\n";
    }
    return Html(200, "Kelvo Upload: stored files",
                FilesPageHtml(Host().ListUploads(), rows, Links("")));
  }

  static Response Attachment(const std::string& name, std::string data) {
    Response r;
    r.content_type = "application/octet-stream";
    r.headers = {{"Content-Disposition", AttachmentDisposition(name)},
                 {"X-Content-Type-Options", "nosniff"},
                 {"Content-Security-Policy", "default-src 'none'; sandbox"},
                 {"Cache-Control", "no-store"}};
    r.body = std::move(data);
    return r;
  }

  Response DiskFile(const std::string& name) {
    std::filesystem::path p = Host().UploadedFile(name);
    std::ifstream in(p, std::ios::binary);
    if (p.empty() || !in) {
      return Error(404, "No such stored file.");
    }
    return Attachment(name, std::string(std::istreambuf_iterator<char>(in), {}));
  }

  Response DbFile(const std::string& id) {
    if (id.empty() || id.size() > 18 || id.find_first_not_of("0123456789") != std::string::npos) {
      return Error(404, "No such row.");
    }
    database::BlobRow row;
    auto data = Host().table().Data(std::stoll(id), &row);
    if (!data) {
      return Error(404, "No such row.");
    }
    return Attachment(row.file_name.empty() ? "upload-" + id : row.file_name, std::move(*data));
  }

  PageHostOptions o_;
  std::uint64_t max_body_;
  std::string script_;
  std::unique_ptr<PageHost> host_;
};

int Run(const std::vector<std::string>& args) {
  PageHostOptions options;
  std::uint64_t max_body = 100ull * 1024 * 1024;
  try {
    for (size_t i = 1; i < args.size(); ++i) {
      const std::string& a = args[i];
      if (a == "--help" || a == "-h") {
        std::cout << kHelp << "\n" << HostOptionsHelp() << "\n" << SettingFlagsHelp();
        return 0;
      }
      if (a == "--max-body") {
        if (i + 1 >= args.size()) {
          throw std::invalid_argument("--max-body needs a value");
        }
        const std::string& v = args[++i];
        if (v.empty() || v.size() > 10 || v.find_first_not_of("0123456789") != std::string::npos ||
            std::stoull(v) > kLargestBody) {
          throw std::invalid_argument("--max-body takes a number of bytes up to " +
                                      std::to_string(kLargestBody));
        }
        max_body = std::stoull(v);
      } else if (!TakeHostOption(options, args, i)) {
        throw std::invalid_argument("unknown option " + a);
      }
    }
  } catch (const std::exception& e) {
    // The web server shows standard error in its log, and the browser a plain 500.
    std::cerr << "kelvo cgi: " << e.what() << "\n";
    Response r;
    r.status = 500;
    r.content_type = "text/plain; charset=utf-8";
    r.body = "The upload page is not set up right; the server's error log says why.\n";
    Write(r);
    return 2;
  }
  if (Env("REQUEST_METHOD").empty()) {
    std::cerr << "kelvo cgi: REQUEST_METHOD is not set: run me from a web server (or set the CGI "
                 "variables)\n";
    return 2;
  }
  CgiPage page(std::move(options), max_body);
  Response r;
  try {
    r = page.Serve();
  } catch (const std::exception& e) {
    std::cerr << "kelvo cgi: " << e.what() << "\n";
    r = Response{500,
                 "text/plain; charset=utf-8",
                 {},
                 "The upload page failed; the server's error log says why.\n"};
  }
  if (Env("REQUEST_METHOD") == "HEAD") {
    r.body.clear();
  }
  Write(r);
  return 0;
}

}  // namespace

KELVO_COMMAND("cgi", "the upload page as a CGI program under a web server", Run);

}  // namespace kelvo::tool
