// Every route of the web application played through both adapters, the HTTP server on a
// loopback port and the CGI program with its meta-variables and standard input, over one
// application: the two answers must agree in status, the headers a client acts on and the
// body, and each must be what a browser or a script expects of that route.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "http/serve_adapter.h"
#include "support/mapped_drives.h"
#include "web/exchange.h"

namespace kelvo {
namespace {

using testing::Answer;
using testing::Exchange;

// The limit given to the application in SetUpTestSuite, 65536 bytes. Two cases in the table spell
// that number out in the error text they expect, so a change here has to be made there too. Every
// upload built by Body must stay below it.
constexpr std::uint64_t kMaxBody = 64 * 1024;
// Repeated by hand in kMultipart and in the short body of the CGI test further down. All three
// must agree, or the server would look for a boundary that the body does not contain.
constexpr const char* kBoundary = "XyZ";
constexpr const char* kMultipart = "multipart/form-data; boundary=XyZ";
// The explicit length is needed because the text holds a zero byte: built from the pointer alone,
// the string would stop after the 12 characters of "stored bytes". The zero, the line break and
// the byte 0xff show up any step that treats a file as text. The sizes and ranges in the table
// count on exactly 20 bytes, at positions 0 to 19.
const std::string kFileBytes = std::string("stored bytes\0\r\n\xff end", 20);

// Builds a multipart form of two parts, a plain field named note and a file field named file1 that
// carries kFileBytes. The file name goes between the quotes as it is, without escaping, so a case
// can send backslashes the way a Windows path has them; a quote in the name would end the
// parameter early.
std::string Body(const std::string& file_name) {
  std::string b = std::string("--") + kBoundary +
                  "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhello\r\n--" +
                  kBoundary + "\r\nContent-Disposition: form-data; name=\"file1\"; filename=\"" +
                  file_name + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + kFileBytes +
                  "\r\n--" + kBoundary + "--\r\n";
  return b;
}

// One row of the table: a request and what its answer must be. The rows are written with
// designated initializers, which C++ accepts only in the order of declaration, so moving a field
// here means reordering every row that sets it.
struct RouteCase {
  // Also the source of the test's name through CaseName, so it must be unique in the table even
  // after punctuation has become underscores, and must not be null.
  const char* what = "";
  // The target may hold the placeholder {row}, which WithRow replaces just before the request is
  // sent.
  Exchange request = {};
  // Zero is no HTTP status, so a row that forgets to set this fails instead of passing unnoticed.
  int want_status = 0;
  // Compared in every case, also when empty: the redirect from /upload sets none and so requires
  // that none is reported.
  std::string want_type = {};                 // the Content-Type, or "" for none
  // Left empty, it is not checked.
  std::string want_piece = {};                // something the body holds
  // Optional because an empty body is itself an expectation: the HEAD case sets it to "" and
  // demands that nothing follows the headers, while an unset value skips the check.
  std::optional<std::string> want_body = {};  // the whole body
  // Pairs that must match exactly. An empty value demands that the header is reported as empty, as
  // in the thousand ranges case, where a content-range would mean a partial answer.
  std::vector<std::pair<std::string, std::string>> want_headers = {};
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RouteCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.what; }

// The headers a client acts on; the transports add their own (Date, Connection, ...).
const char* kComparedHeaders[] = {"content-type",
                                  "content-length",
                                  "content-disposition",
                                  "content-security-policy",
                                  "x-content-type-options",
                                  "cache-control",
                                  "referrer-policy",
                                  "allow",
                                  "location",
                                  "content-range",
                                  "accept-ranges"};

// Gives "0-,0-,...,0-": one range before the loop and 999 from it. Each asks for the whole file,
// so a server that honoured them all would send the 20 bytes a thousand times; the case expects a
// plain 200 with a single copy.
std::string ThousandRanges() {
  std::string r = "0-";
  for (int i = 1; i < 1000; ++i) {
    r += ",0-";
  }
  return r;
}

// The cases run against one shared data directory and each request is sent twice, so a row must
// leave intact what others read. Above all kept.txt has to survive: the downloads, the ranges and
// both file lists need it, and the two DELETE rows expect a refusal, 403 from the API and 405 from
// the page route. A new upload row should therefore use a file name of its own.
const std::vector<RouteCase>& Cases() {
  static const std::vector<RouteCase> cases = {
      {.what = "the upload page",
       .request = {.target = "/"},
       .want_status = 200,
       .want_type = "text/html; charset=utf-8",
       .want_piece = "action=\"/upload?ext=&amp;quota=",
       .want_headers = {{"x-content-type-options", "nosniff"}, {"cache-control", "no-store"}}},
      {.what = "the upload page with a setting it refuses",
       .request = {.target = "/?prefix=a%2Fb"},
       .want_status = 400,
       .want_type = "text/html; charset=utf-8",
       .want_piece = "holds a character that is not allowed in a file name"},
      {.what = "the settings page",
       .request = {.target = "/settings?prefix=p_"},
       .want_status = 200,
       .want_type = "text/html; charset=utf-8",
       .want_piece = "name=\"prefix\" value=\"p_\""},
      {.what = "an upload through the API",
       .request = {.method = "POST",
                   .target = "/api/uploads",
                   .headers = {{"Content-Type", kMultipart}},
                   .body = Body("api.txt")},
       .want_status = 200,
       .want_type = "application/json; charset=utf-8",
       .want_piece = "\"outcome\":\"stored\",\"size\":20,\"stored_name\":\"api.txt\""},
      {.what = "the API's document",
       .request = {.target = "/api/openapi.json"},
       .want_status = 200,
       .want_type = "application/json; charset=utf-8",
       .want_piece = "\"openapi\": \"3.0.3\""},
      {.what = "a delete through the API where deleting is off",
       .request = {.method = "DELETE", .target = "/api/files/disk/kept.txt"},
       .want_status = 403,
       .want_type = "application/json; charset=utf-8",
       .want_piece = "\"error\":\"Deleting stored files is off on this server.\""},
      {.what = "the upload page asked for its head only",
       .request = {.method = "HEAD", .target = "/"},
       .want_status = 200,
       .want_type = "text/html; charset=utf-8",
       .want_body = ""},
      {.what = "the style sheet",
       .request = {.target = "/style.css"},
       .want_status = 200,
       .want_type = "text/css; charset=utf-8",
       .want_piece = "font-family"},
      {.what = "the script",
       .request = {.target = "/page.js"},
       .want_status = 200,
       .want_type = "text/javascript; charset=utf-8",
       .want_piece = "XMLHttpRequest"},
      {.what = "an upload answered with the result page",
       .request = {.method = "POST",
                   .target = "/upload?prefix=html_",
                   .headers = {{"Content-Type", kMultipart}},
                   .body = Body("C:\\docs\\a.txt")},
       .want_status = 200,
       .want_type = "text/html; charset=utf-8",
       .want_piece = "data-status=\"1\""},
      {.what = "an upload answered with the JSON report",
       .request = {.method = "POST",
                   .target = "/upload?prefix=json_",
                   .headers = {{"Content-Type", kMultipart}, {"Accept", "application/json"}},
                   .body = Body("b.txt")},
       .want_status = 200,
       .want_type = "application/json; charset=utf-8",
       .want_piece = "\"UploadedFileInfo\":[{\"FormName\":\"file1\",\"FileName\":\"json_b.txt\""},
      {.what = "an upload posted to the page itself",
       .request = {.method = "POST",
                   .target = "/?prefix=root_",
                   .headers = {{"Content-Type", kMultipart}},
                   .body = Body("c.txt")},
       .want_status = 200,
       .want_type = "text/html; charset=utf-8",
       .want_piece = "root_c.txt"},
      {.what = "an upload whose content type names no boundary",
       .request = {.method = "POST",
                   .target = "/upload",
                   .headers = {{"Content-Type", "text/plain"}, {"Accept", "application/json"}},
                   .body = Body("d.txt")},
       .want_status = 200,
       .want_type = "application/json; charset=utf-8",
       .want_piece = "{\"result\":-9}]"},
      {.what = "an upload with a setting it refuses",
       .request = {.method = "POST",
                   .target = "/upload?saveas=..",
                   .headers = {{"Content-Type", kMultipart}},
                   .body = Body("e.txt")},
       .want_status = 400,
       .want_type = "text/html; charset=utf-8",
       .want_piece = "may not be"},
      {.what = "a body declared larger than the limit",
       .request = {.method = "POST",
                   .target = "/upload",
                   .headers = {{"Content-Type", kMultipart}},
                   .declared_length = std::to_string(kMaxBody + 1)},
       .want_status = 413,
       .want_type = "text/html; charset=utf-8",
       .want_piece = "larger than this server takes (65536 bytes)"},
      {.what = "the upload address asked for with GET",
       .request = {.target = "/upload"},
       .want_status = 303,
       .want_headers = {{"location", "/"}}},
      {.what = "the list of stored files",
       .request = {.target = "/files"},
       .want_status = 200,
       .want_type = "text/html; charset=utf-8",
       .want_piece = "href=\"/files/disk/kept.txt\""},
      {.what = "a download from the upload directory",
       .request = {.target = "/files/disk/kept.txt"},
       .want_status = 200,
       .want_type = "application/octet-stream",
       .want_body = kFileBytes,
       .want_headers = {{"content-disposition",
                         "attachment; filename=\"kept.txt\"; filename*=UTF-8''kept.txt"},
                        {"x-content-type-options", "nosniff"},
                        {"content-security-policy", "default-src 'none'; sandbox"}}},
      {.what = "a download from the database",
       .request = {.target = "/files/db/{row}"},
       .want_status = 200,
       .want_type = "application/octet-stream",
       .want_body = kFileBytes,
       .want_headers = {{"content-disposition",
                         "attachment; filename=\"row.bin\"; filename*=UTF-8''row.bin"}}},
      {.what = "one range of a stored file",
       .request = {.target = "/files/disk/kept.txt", .headers = {{"Range", "bytes=2-5"}}},
       .want_status = 206,
       .want_type = "application/octet-stream",
       .want_body = kFileBytes.substr(2, 4),
       .want_headers = {{"content-range", "bytes 2-5/20"}, {"accept-ranges", "bytes"}}},
      {.what = "a range from a position to the end",
       .request = {.target = "/files/disk/kept.txt", .headers = {{"Range", "bytes=15-"}}},
       .want_status = 206,
       .want_type = "application/octet-stream",
       .want_body = kFileBytes.substr(15),
       .want_headers = {{"content-range", "bytes 15-19/20"}}},
      {.what = "the last bytes of a database row",
       .request = {.target = "/files/db/{row}", .headers = {{"Range", "bytes=-3"}}},
       .want_status = 206,
       .want_type = "application/octet-stream",
       .want_body = kFileBytes.substr(17),
       .want_headers = {{"content-range", "bytes 17-19/20"}}},
      {.what = "a thousand ranges get the whole file once",
       .request = {.target = "/files/disk/kept.txt",
                   .headers = {{"Range", "bytes=" + ThousandRanges()}}},
       .want_status = 200,
       .want_type = "application/octet-stream",
       .want_body = kFileBytes,
       .want_headers = {{"content-range", ""}}},
      {.what = "a range past the end",
       .request = {.target = "/files/disk/kept.txt", .headers = {{"Range", "bytes=20-"}}},
       .want_status = 416,
       .want_type = "text/html; charset=utf-8",
       .want_piece = "past the end of the file (20 bytes)",
       .want_headers = {{"content-range", "bytes */20"}}},
      {.what = "a stored file that is not there",
       .request = {.target = "/files/disk/missing.txt"},
       .want_status = 404,
       .want_type = "text/html; charset=utf-8",
       .want_piece = "No such stored file."},
      {.what = "a name that leads out of the upload directory",
       .request = {.target = "/files/disk/../kelvo.db"},
       .want_status = 404,
       .want_type = "text/html; charset=utf-8",
       .want_piece = "No such stored file."},
      {.what = "a database row that is not there",
       .request = {.target = "/files/db/999999"},
       .want_status = 404,
       .want_type = "text/html; charset=utf-8",
       .want_piece = "No such row."},
      {.what = "an unknown path",
       .request = {.target = "/nothing/here"},
       .want_status = 404,
       .want_type = "text/html; charset=utf-8",
       .want_piece = "There is nothing at /nothing/here."},
      {.what = "another method on the upload page",
       .request = {.method = "PUT", .target = "/", .body = "x"},
       .want_status = 405,
       .want_type = "text/html; charset=utf-8",
       .want_headers = {{"allow", "GET, POST"}}},
      {.what = "another method on the stored files",
       .request = {.method = "DELETE", .target = "/files/disk/kept.txt"},
       .want_status = 405,
       .want_type = "text/html; charset=utf-8",
       .want_headers = {{"allow", "GET"}}},
      {.what = "an unknown path is titled as not found",
       .request = {.target = "/nothing/here"},
       .want_status = 404,
       .want_type = "text/html; charset=utf-8",
       .want_piece = "<title>Not found - Kelvo Upload</title>"},
      {.what = "another method is titled as not allowed",
       .request = {.method = "PUT", .target = "/upload", .body = "x"},
       .want_status = 405,
       .want_type = "text/html; charset=utf-8",
       .want_piece = "<h1>Method not allowed</h1>",
       .want_headers = {{"allow", "GET, POST"}}},
      {.what = "the upload page as JSON",
       .request = {.target = "/?ext=png", .headers = {{"Accept", "application/json"}}},
       .want_status = 200,
       .want_type = "application/json; charset=utf-8",
       .want_piece = "\"settings\":{\"ext\":\"png\""},
      {.what = "a refused setting as JSON",
       .request = {.target = "/?ext=p%2Fng", .headers = {{"Accept", "application/json"}}},
       .want_status = 400,
       .want_type = "application/json; charset=utf-8",
       .want_piece = "{\"status\":400,\"error\":\"the extension 'p/ng' is not one"},
      {.what = "the list of stored files as JSON",
       .request = {.target = "/files", .headers = {{"Accept", "application/json"}}},
       .want_status = 200,
       .want_type = "application/json; charset=utf-8",
       .want_piece = "\"name\":\"kept.txt\",\"size\":20,"},
      {.what = "an unknown path as JSON",
       .request = {.target = "/nothing", .headers = {{"Accept", "application/json"}}},
       .want_status = 404,
       .want_type = "application/json; charset=utf-8",
       .want_body = "{\"status\":404,\"error\":\"There is nothing at /nothing.\"}\n"},
      {.what = "another method as JSON",
       .request = {.method = "PUT",
                   .target = "/upload",
                   .headers = {{"Accept", "application/json"}},
                   .body = "x"},
       .want_status = 405,
       .want_type = "application/json; charset=utf-8",
       .want_piece = "\"status\":405",
       .want_headers = {{"allow", "GET, POST"}}},
      {.what = "a body over the limit as JSON",
       .request = {.method = "POST",
                   .target = "/upload",
                   .headers = {{"Content-Type", kMultipart}, {"Accept", "application/json"}},
                   .declared_length = std::to_string(kMaxBody + 1)},
       .want_status = 413,
       .want_type = "application/json; charset=utf-8",
       .want_piece = "larger than this server takes (65536 bytes)"},
      {.what = "an extension list as people type it",
       .request = {.method = "POST",
                   .target = "/upload?ext=*.PNG%3B%20.txt",
                   .headers = {{"Content-Type", kMultipart}, {"Accept", "application/json"}},
                   .body = Body("typed.txt")},
       .want_status = 200,
       .want_type = "application/json; charset=utf-8",
       .want_piece = "\"FileName\":\"typed.txt\""},
  };
  // A reference to the function's static, built once on the first call, so the table does not
  // depend on when other globals are initialised.
  return cases;
}

// One application, its data directory, and the HTTP server adapter over it on a free
// loopback port, for the whole suite; the CGI adapter is called in-process on the same
// application.
class RoutesTest : public ::testing::TestWithParam<RouteCase> {
 protected:
  // A complete run calls this twice: googletest treats the parameterized tests as the suite
  // Routes/RoutesTest and the TEST_F below as a separate suite, RoutesTest. Both share the static
  // members, so everything is assigned anew here and released in TearDownTestSuite.
  static void SetUpTestSuite() {
    drive_ = std::make_unique<testing::MappedDrives>();
    web::WebOptions options;
    options.data_dir = (drive_->root() / "var").string();
    options.max_body = kMaxBody;
    options.log_name = "routes test";
    options.open_settings = true;  // the query's settings are among the routes' answers
    // Both adapters store the same upload under one name: the second replaces the first,
    // so that both answers name the same file.
    options.on_conflict = storage::ConflictPolicy::kReplace;
    // Built before the server, which is handed a reference to it, and destroyed after it.
    app_ = std::make_unique<web::Application>(options);
    server_ = std::make_unique<http::HttpServerAdapter>(*app_, 4);
    server_->set_logging(false);
    // Port 0 lets the system pick a free port, so parallel runs do not collide. The requests need
    // the number actually bound, which is what the call returns.
    port_ = server_->Bind("127.0.0.1", 0);
    ASSERT_NE(port_, 0);
    // Listening takes a thread of its own so that the tests can act as clients from this one. The
    // lambda needs no capture because server_ is static.
    listener_ = std::thread([] { server_->Listen(); });
    // What the download routes serve: a file on disk and one in a database row.
    Upload("/upload?saveas=kept.txt");
    // Storing to the database gives a row whose number is not known beforehand, so it is read from
    // the JSON report; the Accept header is what selects JSON over the result page. If the answer
    // is not valid JSON, parse throws and the setup fails.
    auto report = nlohmann::json::parse(
        Upload("/upload?store=db&saveas=row.bin", {{"Accept", "application/json"}}).body);
    std::string sql = report["BLOBSQL"];
    // Takes the last word of the statement: one that ends in "= 7" gives "7". This relies on the
    // row number coming last, with a space before it and nothing after it.
    row_ = sql.substr(sql.rfind(' ') + 1);
  }

  // The order matters. Stop comes before join because the thread is inside Listen, and join comes
  // before the reset because that thread still uses the server. The application goes next, and the
  // drive that holds its data directory goes last.
  static void TearDownTestSuite() {
    server_->Stop();
    listener_.join();
    server_.reset();
    app_.reset();
    drive_.reset();
  }

  // Posts Body over the CGI adapter, so the setup does not depend on the listener thread already
  // accepting connections. The form's own file name is x.bin; callers choose the stored name with
  // saveas in the target.
  static Answer Upload(const std::string& target,
                       std::vector<std::pair<std::string, std::string>> headers = {}) {
    headers.emplace_back("Content-Type", kMultipart);
    Exchange e{.method = "POST", .target = target, .headers = headers, .body = Body("x.bin")};
    Answer a = testing::OverCgi(*app_, e);
    // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in a
    // function that returns an Answer.
    EXPECT_EQ(a.status, 200) << a.body;
    return a;
  }

  // The table is built before any upload has happened, so a row can only hold a placeholder for
  // the number. With row_ "7", "/files/db/{row}" becomes "/files/db/7"; a target without the
  // placeholder passes through unchanged. The parameter is a copy, which leaves the table as it
  // was.
  static Exchange WithRow(Exchange e) {
    if (size_t at = e.target.find("{row}"); at != std::string::npos) {
      // 5 is the length of "{row}".
      e.target.replace(at, 5, row_);
    }
    return e;
  }

  // Static because googletest makes a new fixture object for each test, while the server and the
  // stored files have to outlast them all.
  static inline std::unique_ptr<testing::MappedDrives> drive_;
  static inline std::unique_ptr<web::Application> app_;
  static inline std::unique_ptr<http::HttpServerAdapter> server_;
  static inline std::thread listener_;
  static inline int port_ = 0;
  // Kept as text, since it is only ever pasted into a target.
  static inline std::string row_;
};

// The HTTP answer is checked against the table and the CGI answer against the HTTP one, so a wrong
// route fails in the first half and a difference between the adapters in the second. For an upload
// row the request really stores the file twice, first over HTTP and then over CGI.
TEST_P(RoutesTest, BothAdaptersGiveTheSameAnswer) {
  const RouteCase& c = GetParam();
  // Resolved once, so that both adapters get the identical request.
  const Exchange request = WithRow(c.request);
  const Answer served = testing::OverHttp(port_, request);
  const Answer cgi = testing::OverCgi(*app_, request);

  EXPECT_EQ(served.status, c.want_status) << served.body;
  EXPECT_EQ(served.Header("content-type"), c.want_type);
  if (!c.want_piece.empty()) {
    EXPECT_NE(served.body.find(c.want_piece), std::string::npos) << served.body;
  }
  // Tests whether a body was given, not whether it is empty, so the "" of the HEAD case is
  // compared too.
  if (c.want_body) {
    EXPECT_EQ(served.body, *c.want_body);
  }
  for (const auto& [name, value] : c.want_headers) {
    EXPECT_EQ(served.Header(name), value) << name;
  }

  EXPECT_EQ(cgi.status, served.status);
  // These are compared even where the row says nothing about them. For the HEAD case this means
  // that both adapters must declare the same content-length although neither sends a body.
  for (const char* name : kComparedHeaders) {
    EXPECT_EQ(cgi.Header(name), served.Header(name)) << name;
  }
  // Compares byte for byte, so a page that contained the time or anything else that changes
  // between two requests would fail here.
  EXPECT_EQ(cgi.body, served.body);
}

// What only one transport can send: a chunked body past the limit (HTTP), a body shorter
// than its declared length (CGI).
TEST_F(RoutesTest, EachTransportsOwnWayOfSendingTooMuchOrTooLittle) {
  // Written out by hand because it must carry no Content-Length: with chunked encoding the server
  // cannot know the size in advance and can notice the excess only from the data that arrives.
  std::string chunked =
      "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Type: " + std::string(kMultipart) +
      "\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string piece(4096, 'a');
  // The <= sends one chunk more than fits: sent runs from 0 to 65536 in steps of 4096, which makes
  // 17 chunks or 69632 bytes. With < it would be 16 chunks, exactly the limit and not over it.
  for (std::uint64_t sent = 0; sent <= kMaxBody; sent += piece.size()) {
    // Chunk sizes are hexadecimal: 1000 is 4096, the length of piece. The two must be changed
    // together.
    chunked += "1000\r\n" + piece + "\r\n";
  }
  // The chunk of size zero ends the body, so the request is complete and the 413 is due to its
  // size, not to a broken transfer.
  chunked += "0\r\n\r\n";
  Answer served = testing::OverHttpRaw(port_, chunked);
  EXPECT_EQ(served.status, 413);

  // The body is 7 bytes, five for --XyZ and two for the line break, while 100 are declared.
  // Standard input ends early, and the answer must name both numbers.
  Exchange short_body{.method = "POST",
                      .target = "/upload",
                      .headers = {{"Content-Type", kMultipart}},
                      .body = "--XyZ\r\n",
                      .declared_length = "100"};
  Answer cgi = testing::OverCgi(*app_, short_body);
  EXPECT_EQ(cgi.status, 400);
  EXPECT_NE(cgi.body.find("The body ended after 7 of its 100 bytes."), std::string::npos)
      << cgi.body;
}

// Under CGI the application lives at the script's URL: the page, its files and its form
// all point below SCRIPT_NAME, and the form posts to the script itself.
TEST(CgiMount, EveryLinkIsBelowTheScript) {
  testing::MappedDrives drive;
  tool::CgiEnvironment env = testing::CgiVariables({.target = "/"});
  env["SCRIPT_NAME"] = "/cgi-bin/kelvo";
  web::WebOptions options;
  options.data_dir = (drive.Root() / "var").string();
  // Has to run before the application is constructed, since the options it adjusts are what the
  // application is built from.
  tool::MountAtScript(options, env);
  web::Application app(options);
  // Left empty, as a GET has no body to read.
  std::istringstream in;
  std::ostringstream out;
  tool::ServeCgi(app, env, in, out);
  Answer page = testing::ParseAnswer(out.str(), true);
  EXPECT_EQ(page.status, 200);
  // The form's action is the bare script path, unlike at the root, where the table expects it to
  // start with /upload. The closing quote in each piece makes sure that nothing follows the path.
  for (const char* piece : {"action=\"/cgi-bin/kelvo\"", "href=\"/cgi-bin/kelvo/style.css\"",
                            "src=\"/cgi-bin/kelvo/page.js\"", "href=\"/cgi-bin/kelvo/files\"",
                            "data-api=\"/cgi-bin/kelvo/api/uploads\""}) {
    EXPECT_NE(page.body.find(piece), std::string::npos) << piece;
  }
}

// googletest allows only letters, digits and underscores in these names, so every other character
// becomes an underscore: "the API's document" gives the_API_s_document.
std::string CaseName(const ::testing::TestParamInfo<RouteCase>& info) {
  std::string name;
  for (const char* p = info.param.what; *p; ++p) {
    // The cast matters because isalnum is undefined for negative values, which a plain char
    // outside ASCII can have.
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
}

// Without this the TEST_P above would define no runnable tests. Each row becomes one test, such as
// Routes/RoutesTest.BothAdaptersGiveTheSameAnswer/the_style_sheet, which can be picked out with a
// filter.
INSTANTIATE_TEST_SUITE_P(Routes, RoutesTest, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace kelvo
