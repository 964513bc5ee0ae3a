/*
 * Answers the web host's requests: Handle refuses a declared length past the limit, Route picks a
 * page by path and method, and exceptions become 503 or 500 answers. The HTML upload and the API
 * upload both run through Play, which reads the body, runs the page and notes the stored names;
 * they differ in how they present the PageOutcome. Downloads from disk or database are built as
 * attachments and then cut by Ranged. Refusals are made as HTML with a message beside it, from
 * which AsJson can make the JSON form. The data directory is opened on first use by Data() and
 * shared from then on. Resumable bodies go around Play, through OpenSink.
 */
#include "web/application.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "platform/automation/ascii_text.h"
#include "platform/automation/currency.h"
#include "platform/automation/failure.h"
#include "web/api_answer.h"
#include "web/assets.h"
#include "web/byte_range.h"
#include "web/health_check.h"
#include "web/hidden_places.h"
#include "web/html_text.h"
#include "web/http_date.h"
#include "web/json_text.h"
#include "web/kept_result.h"
#include "web/marked_text.h"
#include "web/raw_request.h"
#include "web/response_streams.h"
#include "web/result_page.h"
#include "web/sent_parts.h"
#include "web/settings_page.h"
#include "web/stored_listing.h"
#include "web/upload_page.h"
#include "web/upload_run.h"

namespace kelvo::web {

namespace {

constexpr const char* kTitle = "Kelvo Upload";

// The access log's word on an upload: Upload's status and what became of the file parts,
// counted by outcome ("upload status 1: 2 stored, 1 refused_extension").
std::string UploadLogNote(const PageOutcome& outcome) {
  // A run without a status is noted as "upload raised". The parentheses are needed: without them
  // the conditional would take the whole sum as its condition.
  std::string note = "upload " + (outcome.status ? "status " + std::to_string(*outcome.status)
                                                 : std::string("raised"));
  // A vector keeps the words in the order they first appear, which a map would not. Fates of
  // stored, refused_extension, stored give "2 stored, 1 refused_extension"; no fates leave the
  // note at the status.
  std::vector<std::pair<std::string_view, int>> counts;
  for (const FilePartFate& fate : outcome.fates) {
    const std::string_view word = component::OutcomeWord(fate.outcome);
    auto it = std::find_if(counts.begin(), counts.end(),
                           [word](const auto& c) { return c.first == word; });
    if (it == counts.end()) {
      counts.emplace_back(word, 1);
    } else {
      ++it->second;
    }
  }
  for (size_t i = 0; i < counts.size(); ++i) {
    note += (i == 0 ? ": " : ", ") + std::to_string(counts[i].second) + " " +
            std::string(counts[i].first);
  }
  return note;
}
// The prefixes end in a slash, so what follows their length is the key itself: "/files/disk/a.txt"
// leaves "a.txt".
constexpr std::string_view kDiskPrefix = "/files/disk/";
constexpr std::string_view kDbPrefix = "/files/db/";
constexpr std::string_view kDeletePath = "/files/delete";
constexpr std::string_view kResultPrefix = "/result/";
// A delete's form is two short fields: nothing larger is read.
constexpr std::uint64_t kLargestDeleteForm = 16ull * 1024;

constexpr std::string_view kApiDiskPrefix = "/api/files/disk/";
constexpr std::string_view kApiDbPrefix = "/api/files/db/";

// HEAD follows the GET routes and gets the same response, body or stream included.
bool IsGet(const WebRequest& r) { return r.method == "GET" || r.method == "HEAD"; }

// Matches the prefix with or without its closing slash, but no longer word: for a prefix "/x/",
// "/x" and "/x/1" match and "/xy" does not. A path shorter than the prefix fails the first
// comparison, so the index after it stays in range.
bool IsResumablePath(std::string_view path) {
  return path.substr(0, kResumablePrefix.size() - 1) ==
             kResumablePrefix.substr(0, kResumablePrefix.size() - 1) &&
         (path.size() == kResumablePrefix.size() - 1 || path[kResumablePrefix.size() - 1] == '/');
}

// rfind from position 0 looks only at the start, and the slash keeps "/apiary" out.
bool IsApiPath(std::string_view path) { return path == "/api" || path.rfind("/api/", 0) == 0; }

WebResponse JsonAnswer(int status, std::string body) {
  WebResponse r;
  r.status = status;
  r.content_type = "application/json; charset=utf-8";
  r.headers = {{"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-store"}};
  r.body = std::move(body) + "\n";
  return r;
}

// An answer whose text holds placeholders of large texts: sent as a body that writes them
// in as it goes.
WebResponse WithLargeTexts(WebResponse r, const LargeTexts& texts, TextEscape how) {
  // Without large texts the body stays a plain string. Otherwise it moves into the stream, and it
  // is cleared because a moved-from string has no defined content and would stand beside the
  // stream.
  if (!texts.empty()) {
    r.stream = MarkedStream(std::move(r.body), texts, how);
    r.body.clear();
  }
  return r;
}

// A refusal as JSON: the same status, the headers a client acts on, the message.
WebResponse AsJson(const WebResponse& html) {
  // Built from the status and the message, never from the HTML body, so a response turned to JSON
  // must have its message set.
  WebResponse r =
      JsonAnswer(html.status,
                 JsonObjectText().Number("status", html.status).Text("error", html.message).Done());
  // Other headers, such as those meant for HTML pages, are dropped. Header gives an empty string
  // for one that is not there, so nothing empty is added. A new header that clients must act on
  // has to join this list.
  for (const char* keep :
       {"Allow", "Location", "WWW-Authenticate", "Retry-After", "Tus-Resumable", "Tus-Version"}) {
    std::string v = html.Header(keep);
    if (!v.empty()) {
      r.headers.emplace_back(keep, v);
    }
  }
  return r;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  // substr stops at the end of s, so a text shorter than the prefix compares unequal instead of
  // failing.
  return s.substr(0, prefix.size()) == prefix;
}

// Stored files are the uploaders' bytes: never shown inline, never sniffed.
WebResponse Attachment(const std::string& name, std::shared_ptr<ResponseStream> stream) {
  WebResponse r;
  r.content_type = "application/octet-stream";
  // Should a browser show the bytes in spite of the attachment disposition, the sandbox and the
  // empty default source keep them from running script or loading anything.
  r.headers = {{"Content-Disposition", AttachmentDisposition(name)},
               {"X-Content-Type-Options", "nosniff"},
               {"Content-Security-Policy", "default-src 'none'; sandbox"},
               {"Cache-Control", "no-store"}};
  r.stream = std::move(stream);
  return r;
}

// A local static is built once, on the first call, even with several threads. It is one mutex for
// the process, so lines of several Application objects do not mix on std::cerr.
std::mutex& LogMutex() {
  static std::mutex m;
  return m;
}

// One page of the stored files as the query asks, for the HTML and the API listing; a
// failure of the server's table goes to the log.
StoredPage ListStoredPage(DataDirectory& data, const ListingOrder& order, const std::string& query,
                          const std::function<void(const std::string&)>& log) {
  std::string table_error;
  StoredPage page =
      ListStored(data, order, ListingPageFromQuery(query), kListingPageSize, &table_error);
  // The page is returned in this case too: a failing table is reported to the operator and does
  // not stop the listing.
  if (!table_error.empty()) {
    log(table_error);
  }
  return page;
}

}  // namespace

// Takes the first match and compares case as it stands, so ask with the spelling the header was
// added with. A missing header and an empty one look the same to the caller.
std::string WebResponse::Header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (k == name) {
      return v;
    }
  }
  return {};
}

// A status without a case here gets the phrase of 500, so a new status needs its own line.
const char* ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 303:
      return "See Other";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Content Too Large";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 422:
      return "Unprocessable Content";
    case 423:
      return "Locked";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    // Not a registered HTTP status: the tus checksum extension defines it.
    case 460:
      return "Checksum Mismatch";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    default:
      return "Internal Server Error";
  }
}

// The callbacks capture this and the resumable host keeps a pointer to o_, so the object must stay
// at its address while they are in use. Data is handed over as a function rather than a reference,
// so this list itself does not open the directory. The password and the clock are read from o_,
// since options has been moved from.
Application::Application(WebOptions options)
    : o_(std::move(options)),
      operator_(
          o_.admin_password, [this](const std::string& line) { Log(line); },
          [this]() -> SignInRecord& { return Data().sign_in_waits(); }),
      resumable_(ResumableHost{
          .options = &o_,
          .data = [this]() -> DataDirectory& { return Data(); },
          .settings_for = [this](std::string_view query) { return SettingsFor(query); },
          .log = [this](const std::string& line) { Log(line); },
          .clock = o_.resumable_clock}) {}

DataDirectory& Application::Data() {
  // The lock makes simultaneous first callers share one directory. If the constructor throws,
  // data_ stays empty and the next call tries again. The reference outlives the lock, which holds
  // because data_ is not replaced once set. Log takes only the log's mutex, so it can be called
  // while this one is held.
  std::lock_guard lock(data_mutex_);
  if (!data_) {
    data_ = std::make_unique<DataDirectory>(
        o_.file_system ? o_.file_system : fs::DefaultFileSystem(), o_.data_dir, o_.database,
        [this](const std::string& line) { Log(line); }, o_.listing_refresh, o_.sign_in_clock);
  }
  return *data_;
}

void Application::Sweep() {
  resumable_.Sweep();
  const std::int64_t rows = Data().table().RemoveStale(o_.stale_after);
  // A sweep that removed no rows leaves no line in the log.
  if (rows > 0) {
    Log("took away " + std::to_string(rows) + " database row(s) of uploads that never ended");
  }
}

void Application::Log(const std::string& line) const {
  // Held while the sink runs, so a sink must not call Log itself: the mutex is not recursive and
  // the thread would wait for itself.
  std::lock_guard lock(LogMutex());
  if (o_.log_sink) {
    o_.log_sink(o_.log_name + ": " + line);
  } else {
    std::cerr << o_.log_name << ": " << line << "\n";
  }
}

// The base is used without a closing slash, since the paths put after it begin with one: "/kelvo"
// gives "/kelvo/files". Only an empty base needs the lone slash to be an address.
std::string Application::Root() const { return o_.base.empty() ? "/" : o_.base; }

PageSettings Application::SettingsFor(std::string_view raw_query) const {
  // A value that cannot be taken throws std::invalid_argument, which SettingsForm, Page and Play
  // each catch to answer 400.
  if (o_.open_settings) {
    return SettingsFromQuery(o_.settings, raw_query);
  }
  // With locked settings the query changes nothing. The log names only the keys asked for, not
  // their values.
  const std::vector<std::string> ignored = SettingKeysIn(raw_query);
  if (!ignored.empty()) {
    std::string keys;
    for (const auto& k : ignored) {
      if (!keys.empty()) {
        keys += ", ";
      }
      keys += k;  // a key of the table: nothing to escape
    }
    Log("a request asked for the setting(s) " + keys +
        ", ignored: the operator's settings are locked (--open-settings opens them)");
  }
  return o_.settings;
}

WebResponse Application::Html(int status, const std::string& title, const std::string& body) const {
  WebResponse r;
  r.status = status;
  // Assigned, not appended: callers add headers of their own after this returns.
  r.headers = HtmlSecurityHeaders();
  r.body = HtmlDocument(title, body, o_.base + "/");
  return r;
}

WebResponse Application::Error(int status, const std::string& message,
                               const std::string& query) const {
  // The link back keeps the query when one is given, so the visitor returns to the page with the
  // same settings; without one it leads to the bare page.
  ResultLinks links{query.empty() ? Root() : Root() + "?" + query, o_.base + "/files",
                    o_.base + "/files/"};
  WebResponse r = Html(status, std::string(ErrorTitle(status)) + " - " + kTitle,
                       ErrorPageHtml(status, message, links));
  // Kept beside the finished page because Handle and AsJson need the plain words; a response
  // without it is not turned into JSON by Handle.
  r.message = message;
  return r;
}

WebResponse Application::ErrorPage(int status, const std::string& message) const {
  return Error(status, message);
}

// Converts to JSON itself, so the answer is complete without passing through Handle.
WebResponse Application::Refused(const WebRequest& request, int status,
                                 const std::string& message) const {
  WebResponse r = Error(status, message);
  return WantsJson(request) ? AsJson(r) : r;
}

// HTTP requires Allow on a 405, and AsJson carries it over. The text reads, for "GET" and
// "/healthz", "/healthz takes GET."
WebResponse Application::NotAllowed(const std::string& allow, const std::string& what) const {
  WebResponse r = Error(405, what + " takes " + allow + ".");
  r.headers.emplace_back("Allow", allow);
  return r;
}

// Judges by the declared length alone, before any of the body is read; a length equal to max_body
// passes. A missing or non-decimal length passes too: Play answers 400 to the second and bounds
// the bytes really read.
std::optional<WebResponse> Application::Refusal(const WebRequest& request) const {
  // A resumable upload's bytes are not held: its own limits bound them.
  if (ResumableUploads::SendsBytes(request) || !request.content_length ||
      !IsDecimalNumber(*request.content_length) ||
      std::stoull(*request.content_length) <= o_.max_body) {
    return std::nullopt;
  }
  WebResponse r = Error(413, "The request body is larger than this server takes (" +
                                 std::to_string(o_.max_body) + " bytes).");
  return WantsJson(request) ? AsJson(r) : r;
}

WebResponse Application::Handle(const WebRequest& request) {
  try {
    if (auto refused = Refusal(request)) {
      return *refused;
    }
    WebResponse r = Route(request);
    // JsonAnswer leaves message empty, so an answer that is JSON already is not converted a second
    // time. The status test leaves successful pages as they are.
    if (WantsJson(request) && !r.message.empty() && r.status >= 400) {
      return AsJson(r);
    }
    return r;
  } catch (const StoreUnavailable& e) {
    // Logged with the database's words already; the person gets a plain message.
    WebResponse r = Error(503, e.what());
    if (WantsJson(request)) {
      r = AsJson(r);
    }
    // Added after the conversion, so the HTML and the JSON form both carry it.
    r.headers.emplace_back("Retry-After", "60");
    return r;
  } catch (const std::exception& e) {
    // The exception's words stay in the log; the client gets a fixed sentence.
    Log(e.what());
    WebResponse r = Error(500, "The upload page failed; the server's error log says why.");
    return WantsJson(request) ? AsJson(r) : r;
  }
}

// The same test as in Refusal: the requests let past max_body there are the ones said here to
// stream.
bool Application::StreamsBody(const WebRequest& request) {
  return ResumableUploads::SendsBytes(request);
}

// Gives either a finished answer or a sink for the body. It runs outside Handle, so it needs its
// own handlers, and its errors are JSON whatever the request's Accept says.
std::variant<WebResponse, std::unique_ptr<BodySink>> Application::OpenSink(
    const WebRequest& request) {
  try {
    return resumable_.Open(request, request.path);
  } catch (const StoreUnavailable& e) {
    WebResponse r = AsJson(Error(503, e.what()));
    r.headers.emplace_back("Retry-After", "60");
    return r;
  } catch (const std::exception& e) {
    Log(e.what());
    return AsJson(Error(500, "The upload failed; the server's error log says why."));
  }
}

bool Application::WantsJson(const WebRequest& request) {
  // Finding the type anywhere in Accept is enough and its weight is not read, so "text/html,
  // application/json;q=0.1" gets JSON.
  return IsApiPath(request.path) || request.accept.find("application/json") != std::string::npos;
}

WebResponse Application::Route(const WebRequest& request) {
  // An empty path counts as the root. This also keeps the substr(1) further down within the
  // string.
  const std::string path = request.path.empty() ? "/" : request.path;
  // Must come before the API test: Page gives out "/api/resumable/" as the address of these
  // uploads, which IsApiPath would accept as well.
  if (IsResumablePath(path)) {
    return resumable_.Handle(request, path);
  }
  if (IsApiPath(path)) {
    return Api(request, path);
  }
  if (path == "/" || path == "/upload") {
    if (request.method == "POST") {
      return Upload(request);
    }
    if (!IsGet(request)) {
      return NotAllowed("GET, POST", "The upload page");
    }
    if (path == "/") {
      return Page(request);
    }
    // The form lives at the root, so a GET of the upload address is sent there. The content type
    // is cleared because a redirect has no body to describe.
    WebResponse r;
    r.status = 303;
    r.content_type.clear();
    r.headers.emplace_back("Location", Root());
    return r;
  }
  if (path == "/healthz") {
    if (!IsGet(request)) {
      return NotAllowed("GET", o_.base + path);
    }
    // Data goes in as a function, so the directory is opened inside the check and not before it.
    return HealthAnswer(CheckHealth([this]() -> DataDirectory& { return Data(); }),
                        WantsJson(request));
  }
  // With locked settings the path falls through to the lookups below and is answered as one that
  // does not exist, unless an asset has that name. The delete path does the same without an
  // operator.
  if (path == "/settings" && o_.open_settings) {
    if (!IsGet(request)) {
      return NotAllowed("GET", o_.base + path);
    }
    return SettingsForm(request);
  }
  if (path == kDeletePath && operator_.enabled()) {
    if (request.method != "POST") {
      return NotAllowed("POST", o_.base + path);
    }
    return DeleteStored(request);
  }
  if (StartsWith(path, kResultPrefix)) {
    if (!IsGet(request)) {
      return NotAllowed("GET", o_.base + path);
    }
    return KeptResult(request, path.substr(kResultPrefix.size()));
  }
  // Whether the path exists is settled before the method is looked at: an unknown path gets 404
  // for any method, a known one 405 for a wrong method.
  const bool files =
      path == "/files" || StartsWith(path, kDiskPrefix) || StartsWith(path, kDbPrefix);
  const Asset* asset = FindAsset(std::string_view(path).substr(1));
  if (!files && !asset) {
    return Error(404, "There is nothing at " + o_.base + path + ".");
  }
  if (!IsGet(request)) {
    return NotAllowed("GET", o_.base + path);
  }
  if (asset) {
    return AssetFile(path.substr(1));
  }
  if (path == "/files") {
    return Files(request);
  }
  if (StartsWith(path, kDiskPrefix)) {
    return Ranged(request, DiskFile(path.substr(kDiskPrefix.size())));
  }
  // Only the database prefix is left at this point; the tests above have answered the other paths.
  return Ranged(request, DbFile(path.substr(kDbPrefix.size())));
}

WebResponse Application::Ranged(const WebRequest& request, WebResponse download) const {
  // A refusal such as the 404 of a missing file passes through untouched; only a full download can
  // be cut.
  if (download.status != 200 || !download.stream) {
    return download;
  }
  download.headers.emplace_back("Accept-Ranges", "bytes");
  // Read before the stream is moved into the slice below, since the headers need the full size.
  const std::uint64_t size = download.stream->size();
  const ByteRange range = ParseByteRange(request.range, size);
  const std::string total = std::to_string(size);
  if (range.kind == ByteRange::Kind::kUnsatisfiable) {
    WebResponse r =
        Error(416, "The range asked for lies past the end of the file (" + total + " bytes).");
    r.headers.emplace_back("Content-Range", "bytes */" + total);
    return r;
  }
  if (range.kind == ByteRange::Kind::kPart) {
    // Both ends are inclusive, hence the + 1 for the length: first 0 and last 99 of 1000 bytes
    // give "bytes 0-99/1000" and a slice of 100 bytes. The other kinds of range leave the full 200
    // answer.
    download.status = 206;
    download.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                       std::to_string(range.last) + "/" + total);
    download.stream = std::make_shared<StreamSlice>(std::move(download.stream), range.first,
                                                    range.last - range.first + 1);
  }
  return download;
}

WebResponse Application::AssetFile(const std::string& name) const {
  // The name must be one FindAsset knows, as the pointer is used without a test. Route looks it up
  // beforehand; Api passes a fixed name, so that asset has to stay in the table.
  const Asset* asset = FindAsset(name);
  WebResponse r;
  r.content_type = std::string(asset->content_type);
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.body = std::string(asset->bytes);
  return r;
}

std::string Application::CarriedQuery(const PageSettings& settings,
                                      std::string_view raw_query) const {
  const auto passthrough = PassthroughPairs(raw_query);
  // With locked settings only the passthrough pairs travel on: settings in the link would be
  // ignored, and logged, by SettingsFor.
  return o_.open_settings ? ActionQuery(settings, passthrough) : PassthroughQuery(passthrough);
}

WebResponse Application::SettingsForm(const WebRequest& request) {
  SettingsPageInput in;
  in.page_url = Root();
  in.passthrough = PassthroughPairs(request.query);
  int status = 200;
  try {
    in.settings = SettingsFor(request.query);
  } catch (const std::invalid_argument& e) {
    // A bad value still shows the form, filled with the operator's settings. The message is
    // escaped because it goes into the page as HTML.
    in.settings = o_.settings;
    in.message_html = EscapeHtml(e.what());
    status = 400;
  }
  return Html(status, std::string("Settings - ") + kTitle, SettingsPageHtml(in));
}

WebResponse Application::Page(const WebRequest& request) {
  UploadPageInput in;
  in.upload_url = o_.base + o_.upload_path;
  in.api_url = o_.base + "/api/uploads";
  in.files_url = o_.base + "/files";
  in.settings_url = o_.base + "/settings";
  in.max_body = o_.max_body;
  // A threshold of 0 turns resumable uploads off: the page then gets no address for them.
  if (o_.resumable.threshold != 0) {
    in.resumable_url = o_.base + "/api/resumable/";
    in.resumable_threshold = o_.resumable.threshold;
    in.resumable_max = o_.resumable.max_size;
  }
  in.open_settings = o_.open_settings;
  int status = 200;
  std::string e_message;
  try {
    in.settings = SettingsFor(request.query);
  } catch (const std::invalid_argument& e) {
    in.settings = o_.settings;
    // Copied because the exception is gone after this block, while the JSON answer and the
    // response's message still need its words.
    e_message = e.what();
    in.message_html = EscapeHtml(e_message);
    status = 400;
  }
  in.passthrough = PassthroughPairs(request.query);
  if (WantsJson(request)) {
    if (status != 200) {
      return AsJson(Error(status, e_message));
    }
    JsonObjectText settings;
    for (const auto& [k, v] : SettingsToQuery(in.settings)) {
      settings.Text(k, v);
    }
    // The address handed to the client carries the settings in force, so a POST to it runs with
    // those reported here.
    const std::string carried = CarriedQuery(in.settings, request.query);
    return JsonAnswer(
        200, JsonObjectText()
                 .Text("upload_url", in.upload_url + (carried.empty() ? "" : "?" + carried))
                 .Text("files_url", in.files_url)
                 .Number("max_body", static_cast<std::int64_t>(in.max_body))
                 .Bool("settings_locked", !in.open_settings)
                 .Raw("settings", settings.Done())
                 .Done());
  }
  WebResponse r = Html(status, kTitle, UploadPageHtml(in));
  r.message = e_message;
  return r;
}

// Returns a refusal, or nothing once settings and outcome are filled. The cheap checks come first:
// the declared length, the bytes read, the number of parts, then the settings, so that nothing is
// stored for a request refused by one of them.
std::optional<WebResponse> Application::Play(const WebRequest& request, PageAnswer answer,
                                             PageSettings& settings, PageOutcome& outcome) {
  const std::string& query = request.query;
  const auto& declared = request.content_length;
  if (declared && !IsDecimalNumber(*declared)) {
    return Error(400, "The declared body length '" + *declared + "' is not a length.");
  }
  auto record = std::make_shared<host::RequestRecord>(request.variables);
  if (request.body) {
    std::vector<std::uint8_t> body;
    // The limit is applied to the bytes that really arrive, which also covers a body sent without
    // a declared length.
    BodyRead read = request.body->ReadAll(body, o_.max_body);
    if (read.outcome == BodyRead::Outcome::kTooLarge) {
      return Error(413, "The request body is larger than this server takes (" +
                            std::to_string(o_.max_body) + " bytes).");
    }
    if (read.outcome == BodyRead::Outcome::kBroken) {
      return Error(400, read.message, query);
    }
    record->body = std::make_shared<const std::vector<std::uint8_t>>(std::move(body));
  }
  SetContentLength(*record);
  // One pre-walk of the part headers: for the file-part limit and for the result page.
  std::vector<SentPart> sent;
  if (record->body) {
    sent = ReadSentParts(*record->body, record->server_variables[u"CONTENT_TYPE"], o_.max_files);
    // Reaching the limit is allowed: with max_files at 10, the eleventh part is the one refused.
    if (sent.size() > o_.max_files) {
      return Error(413, "The request holds more file parts than this server takes (" +
                            std::to_string(o_.max_files) + ").");
    }
  }
  try {
    settings = SettingsFor(query);
  } catch (const std::invalid_argument& e) {
    // The query is left out of this error's link, since it holds the very value that was refused.
    return Error(400, e.what());
  }
  // Where the server keeps files is the operator's to see: a visitor's report leaves it out.
  const page::ReportReader reader = operator_.Check(request).signed_in()
                                        ? page::ReportReader::kOperator
                                        : page::ReportReader::kVisitor;
  try {
    // A store for this run, given the operator's rule for name conflicts before the page uses it.
    PageStore store = Data().Store();
    store.on_conflict = o_.on_conflict;
    outcome = RunUploadPage(std::move(record), settings, o_.script ? &*o_.script : nullptr, store,
                            answer, &sent, reader);
  } catch (const StoreUnavailable&) {
    // Passed on so that Handle answers 503 with Retry-After; the next handler would make it a 500.
    throw;
  } catch (const std::exception& e) {
    return Error(500, std::string("The page failed: ") + e.what(), query);
  }
  // The report exists only after the run, so the places are taken out of the finished text here,
  // besides the reader already given to the run.
  if (reader == page::ReportReader::kVisitor) {
    outcome.report = HiddenPlaces(Data().Places()).Hide(std::move(outcome.report));
  }
  // What this upload stored is in the list of stored files at once.
  for (const auto& f : outcome.files) {
    std::string name = TextBytes(f.file_name);
    // Keeps what follows the last slash of either kind: "C:\docs\a.txt" gives "a.txt". Without a
    // slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name stays. A name
    // ending in a slash becomes empty and is skipped.
    name = name.substr(name.find_last_of("\\/") + 1);
    if (!name.empty()) {
      Data().NoteUpload(name);
    }
  }
  return std::nullopt;
}

WebResponse Application::Upload(const WebRequest& request) {
  const std::string& query = request.query;
  PageSettings settings;
  PageOutcome outcome;
  if (auto refused = Play(request, WantsJson(request) ? PageAnswer::kReport : PageAnswer::kPage,
                          settings, outcome)) {
    return *refused;
  }
  const std::string note = UploadLogNote(outcome);
  if (WantsJson(request)) {
    // The placeholders stand inside JSON strings here, so the large texts are escaped for JSON;
    // the HTML answer below uses the HTML escape for the same texts.
    WebResponse r = WithLargeTexts(JsonAnswer(200, std::move(outcome.report)), outcome.large_texts,
                                   TextEscape::kJsonString);
    r.log_note = note;
    return r;
  }
  const std::string carried = CarriedQuery(settings, query);
  ResultLinks links{Root() + (carried.empty() ? "" : "?" + carried), o_.base + "/files",
                    o_.base + "/files/"};
  std::string page = ResultPageHtml(outcome, links);
  if (IsNavigation(request)) {
    // A browser's own form post: sent on to the result's address, so that a reload asks
    // for the page again rather than sending the upload a second time. A result past the
    // limits is the answer itself: the kept results stay small, whatever a form carries.
    try {
      std::optional<std::string> id;
      // Either step can decline: KeptResultOf gives nothing for a result past its size limit, and
      // Keep gives no id when the table takes no more. In both cases id stays empty and the page
      // is sent directly.
      if (auto kept = KeptResultOf(outcome, page, o_.kept_result_max)) {
        id = Data().results().Keep(*kept, o_.kept_results_max);
      }
      if (id) {
        WebResponse r;
        r.status = 303;
        r.content_type.clear();
        r.headers.emplace_back("Location", o_.base + std::string(kResultPrefix) + *id);
        // The redirect is the answer to the upload, so the note goes with it and not with the
        // later GET of the result.
        r.log_note = note;
        return r;
      }
      Log("the result page is past the limits of kept results (--max-kept-result, "
          "--max-kept-results), so it is the answer itself");
    } catch (const std::exception& e) {
      // The upload has run by now, so a failure to keep its page must not turn into an error
      // answer; control goes on to the direct answer.
      Log(std::string("the result page could not be kept, so it is the answer itself: ") +
          e.what());
    }
  }
  WebResponse r = WithLargeTexts(Html(200, "Kelvo Upload result", page), outcome.large_texts,
                                 TextEscape::kShownHtml);
  r.log_note = note;
  return r;
}

WebResponse Application::KeptResult(const WebRequest& request, const std::string& id) {
  // A database that cannot be read is the server's own failure: answered 503 by Handle.
  std::optional<ResultTable::Result> page = Data().results().Find(id);
  if (!page) {
    return Error(404, "This result is not here: results are kept for a day.");
  }
  // A kept result holds both forms, so the same address serves a browser and a script.
  if (WantsJson(request)) {
    return JsonAnswer(200, page->json);
  }
  return Html(200, "Kelvo Upload result", page->html);
}

bool Application::IsNavigation(const WebRequest& request) {
  auto header = [&](const char16_t* name) {
    // The variables use CGI names: the header Sec-Fetch-Mode is found as HTTP_SEC_FETCH_MODE. A
    // missing one reads as empty.
    auto it = request.variables.server_variables.find(name);
    return it == request.variables.server_variables.end() ? std::string() : TextBytes(it->second);
  };
  const std::string mode = header(u"HTTP_SEC_FETCH_MODE");
  // When the browser states its mode, that alone decides; Accept is not consulted.
  if (!mode.empty()) {
    return mode == "navigate";
  }
  // A browser that does not say how it fetches: its form posts ask for HTML first, and the
  // page's own script marks its requests.
  return request.accept.rfind("text/html", 0) == 0 && header(u"HTTP_X_REQUESTED_WITH").empty();
}

FilesPageLinks Application::FilesLinks(bool signed_in) const {
  FilesPageLinks links{Root(), o_.base + "/files", o_.base + "/files/", {}, {}};
  // Three cases: without an operator no extra links, with one a link to sign in, and once signed
  // in also the links to delete and sign out. The listing's own address then keeps operator=1, so
  // that following it asks for the password again if need be.
  if (operator_.enabled()) {
    links.sign_in_url = o_.base + "/files?operator=1";
    if (signed_in) {
      links.delete_url = o_.base + std::string(kDeletePath);
      links.files_url = o_.base + "/files?operator=1";
      links.sign_out_url = o_.base + "/files?signout=1";
    }
  }
  return links;
}

// Made with Html rather than Error: its message stays empty, so Handle does not replace the page
// with JSON.
WebResponse Application::SignedOut() const {
  // A browser forgets the password it sent once the server refuses it: the sign-out answers
  // 401 under another realm, so that it asks for nothing and keeps nothing.
  WebResponse r =
      Html(401, "Signed out - Kelvo Upload",
           "<main>\n<h1>Signed out</h1>\n<p id=\"signed-out\" role=\"status\">Your browser no "
           "longer sends the operator's password here. Closing every window of the browser "
           "makes sure of it.</p>\n<p class=\"links\"><a href=\"" +
               EscapeHtml(o_.base + "/files") + "\">Stored files</a></p>\n</main>\n");
  r.headers.emplace_back("WWW-Authenticate",
                         "Basic realm=\"Kelvo Upload: signed out\", charset=\"UTF-8\"");
  return r;
}

WebResponse Application::SignInPlease() const {
  WebResponse r = Error(401,
                        "Deleting stored files is for the operator: sign in with the "
                        "operator's password.");
  // This header is what makes a browser ask for the password; AsJson keeps it for scripts.
  r.headers.emplace_back("WWW-Authenticate",
                         "Basic realm=\"Kelvo Upload operator\", charset=\"UTF-8\"");
  return r;
}

WebResponse Application::TooSoon(const SignInCheck& check) const {
  WebResponse r = Error(429, "Too many wrong passwords from your address: try again in " +
                                 std::to_string(check.wait_seconds) + " seconds.");
  // The same number of seconds as in the text, in the form a client can act on.
  r.headers.emplace_back("Retry-After", std::to_string(check.wait_seconds));
  return r;
}

WebResponse Application::Files(const WebRequest& request) {
  std::string deleted;
  bool wants_operator = false;
  bool signs_out = false;
  // A flag stays set once any pair sets it, while of several "deleted" values the last one counts.
  for (const auto& [k, v] : ParseQuery(request.query)) {
    wants_operator = wants_operator || (k == "operator" && v == "1");
    signs_out = signs_out || (k == "signout" && v == "1");
    if (k == "deleted") {
      deleted = v;
    }
  }
  // Tested before the password: a browser that is signing out still sends it and would otherwise
  // be shown the list as the operator.
  if (signs_out && operator_.enabled()) {
    return SignedOut();
  }
  const SignInCheck check = operator_.Check(request);
  if (check.state == SignInCheck::State::kTooSoon) {
    return TooSoon(check);
  }
  const bool signed_in = check.signed_in();
  // The list is open to visitors, so a missing password matters only when the request asks for the
  // operator's view.
  if (wants_operator && operator_.enabled() && !signed_in) {
    return SignInPlease();
  }
  // Only a notice the server recorded for this delete, in its own words: never a link's text.
  std::string message;
  // The query holds only the key of a notice; one that is not on record gives an empty message and
  // the list appears without it.
  if (signed_in && !deleted.empty()) {
    message = Data().deletions().Message(deleted).value_or("");
  }
  const ListingOrder order = ListingOrderFromQuery(request.query);
  const StoredPage page =
      ListStoredPage(Data(), order, request.query, [this](const std::string& line) { Log(line); });
  const FilesPageLinks links = FilesLinks(signed_in);
  if (WantsJson(request)) {
    return JsonAnswer(200, FilesJson(page, order, links));
  }
  return Html(200, "Kelvo Upload: stored files", FilesPageHtml(page, order, links, message));
}

WebResponse Application::DeleteStored(const WebRequest& request) {
  const SignInCheck check = operator_.Check(request);
  // Comes before the signed_in test, so an address that has to wait is told how long and not asked
  // for the password again.
  if (check.state == SignInCheck::State::kTooSoon) {
    return TooSoon(check);
  }
  if (!check.signed_in()) {
    return SignInPlease();
  }
  // A browser adds a remembered Basic password to requests by itself, so the password alone does
  // not show that the form came from this server.
  if (!OperatorAccess::SameOrigin(request)) {
    return Error(403, "A delete must be sent from this server's own list of stored files.");
  }
  // Without a body the vector stays empty, no field is set, and the request ends in the 404 below.
  std::vector<std::uint8_t> body;
  if (request.body &&
      request.body->ReadAll(body, kLargestDeleteForm).outcome != BodyRead::Outcome::kComplete) {
    return Error(400, "The delete form could not be read.");
  }
  std::string where;
  std::string name;
  bool confirmed = false;
  for (const auto& [k, v] :
       ParseQuery(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()))) {
    if (k == "where") {
      where = v;
    } else if (k == "name") {
      name = v;
    } else if (k == "confirm") {
      confirmed = v == "yes";
    }
  }
  // An unknown place skips the question, matches neither branch below and ends as 404.
  if (!confirmed && (where == "disk" || where == "db")) {
    // The first click asks; only the confirmation's own button deletes.
    return Html(200, "Delete? - Kelvo Upload", DeleteConfirmHtml(where, name, FilesLinks(true)));
  }
  bool deleted = false;
  if (where == "disk") {
    deleted = Data().RemoveUpload(name);
  } else if (where == "db" && IsDecimalNumber(name)) {
    deleted = Data().table().Remove(std::stoll(name));
  }
  if (!deleted) {
    return Error(404, "Nothing of that name is stored (it may have been deleted already).");
  }
  Log("the operator deleted " + where + " " + name);
  WebResponse r;
  // A 303 makes the browser fetch the list with GET, so a reload does not send the delete again.
  r.status = 303;
  r.content_type.clear();
  std::string location = o_.base + "/files?operator=1";
  try {
    location += "&deleted=" + Data().deletions().Record(where, name);
  } catch (const std::exception&) {
    // The file is gone all the same: the list shows it without the notice.
  }
  r.headers.emplace_back("Location", location);
  return r;
}

WebResponse Application::DiskFile(const std::string& name) {
  // One open file answers: its length, its time and every byte of the body (a range too)
  // come from it, whatever is renamed over the name meanwhile.
  std::unique_ptr<fs::ReadableFile> file = Data().OpenUpload(name);
  // No file under the name, or none that can be opened, gives a null pointer here.
  if (!file) {
    return Error(404, "No such stored file.");
  }
  auto stream = std::make_shared<FileStream>(std::move(file));
  // Taken before the stream is moved into the attachment. HttpDate may give an empty text, and
  // then the header is left out.
  const std::string modified = HttpDate(stream->modified_ns());
  WebResponse r = Attachment(name, std::move(stream));
  if (!modified.empty()) {
    r.headers.emplace_back("Last-Modified", modified);
  }
  return r;
}

// The id comes straight from the path, so anything but digits is answered like a row that does not
// exist. A row without a file name is offered under its number: row 7 downloads as "upload-7".
WebResponse Application::DbFile(const std::string& id) {
  if (!IsDecimalNumber(id)) {
    return Error(404, "No such row.");
  }
  std::optional<UploadRow> row = Data().table().Find(std::stoll(id));
  if (!row) {
    return Error(404, "No such row.");
  }
  // Read from the database piece by piece while it is sent: a row may hold a large file.
  return Attachment(
      row->file_name.empty() ? "upload-" + id : row->file_name,
      std::make_shared<RowStream>(Data().table(), row->id, static_cast<std::uint64_t>(row->size)));
}

WebResponse Application::Api(const WebRequest& request, const std::string& path) {
  const bool disk = StartsWith(path, kApiDiskPrefix);
  const bool db = StartsWith(path, kApiDbPrefix);
  if (disk || db) {
    // "/api/files/db/7" leaves "7". The downloads are the ones the HTML addresses use, ranges
    // included.
    const std::string key = path.substr(disk ? kApiDiskPrefix.size() : kApiDbPrefix.size());
    if (request.method == "DELETE") {
      return ApiDelete(request, disk ? "disk" : "db", key);
    }
    if (!IsGet(request)) {
      return NotAllowed("GET, DELETE", o_.base + path);
    }
    return Ranged(request, disk ? DiskFile(key) : DbFile(key));
  }
  if (path == "/api/uploads") {
    if (request.method != "POST") {
      return NotAllowed("POST", o_.base + path);
    }
    PageSettings settings;
    PageOutcome outcome;
    // Asks for the page form of the answer although the reply is JSON: UploadAnswerJson builds
    // that reply from the outcome itself.
    if (auto refused = Play(request, PageAnswer::kPage, settings, outcome)) {
      return *refused;
    }
    // True only when the disk takes part in storing and the quota is above zero. A quota that
    // cannot be parsed becomes Currency(), which is not greater than itself, so it counts as none.
    const bool quota = settings.store != StoreMode::kDatabaseOnly && settings.quota &&
                       Currency::ParseDecimal(*settings.quota).value_or(Currency()) > Currency();
    return JsonAnswer(200, UploadAnswerJson(outcome, o_.base + "/files/", quota));
  }
  if (path != "/api/files" && path != "/api/openapi.json") {
    return Error(404, "There is nothing at " + o_.base + path + ".");
  }
  if (!IsGet(request)) {
    return NotAllowed("GET", o_.base + path);
  }
  if (path == "/api/openapi.json") {
    return AssetFile("openapi.json");
  }
  const ListingOrder order = ListingOrderFromQuery(request.query);
  const StoredPage page =
      ListStoredPage(Data(), order, request.query, [this](const std::string& line) { Log(line); });
  // The API listing does not check the password, so it gives the links of a visitor, without the
  // one for deleting.
  return JsonAnswer(200, FilesJson(page, order, FilesLinks(false)));
}

WebResponse Application::ApiDelete(const WebRequest& request, const std::string& where,
                                   const std::string& key) {
  // Unlike the page's delete address, this path exists without an operator, because the same
  // address serves downloads; so the answer is 403 and not 404.
  if (!operator_.enabled()) {
    return Error(403, "Deleting stored files is off on this server.");
  }
  const SignInCheck check = operator_.Check(request);
  if (check.state == SignInCheck::State::kTooSoon) {
    return TooSoon(check);
  }
  if (!check.signed_in()) {
    return SignInPlease();
  }
  // A script's request (no browser marks) is the operator's with the password; a browser's
  // must come from this server's own pages, so that no other site can make it send one.
  if (OperatorAccess::FromAnotherSite(request)) {
    return Error(403, "A delete from a browser must come from this server's own pages.");
  }
  // There is no question to confirm here, unlike in DeleteStored: the DELETE method already states
  // the intent. Api passes only "disk" or "db", so the second branch is the database's.
  bool deleted = false;
  if (where == "disk") {
    deleted = Data().RemoveUpload(key);
  } else if (IsDecimalNumber(key)) {
    deleted = Data().table().Remove(std::stoll(key));
  }
  if (!deleted) {
    return Error(404, "Nothing of that name is stored (it may have been deleted already).");
  }
  Log("the operator deleted " + where + " " + key + " through the API");
  // The answer repeats what was deleted, for example {"deleted": {"where": "db", "name": "7"}},
  // with the key passed through NameUtf8 for the JSON text.
  return JsonAnswer(
      200,
      JsonObjectText()
          .Raw("deleted", JsonObjectText().Text("where", where).Text("name", NameUtf8(key)).Done())
          .Done());
}

}  // namespace kelvo::web
