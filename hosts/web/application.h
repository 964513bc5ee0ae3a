// Application: the upload page as a web application, written once for every adapter
// (`kelvo serve`'s HTTP server, `kelvo cgi`, the tests). Handle is the one routing
// function; an adapter only turns its transport's request into a WebRequest and the
// WebResponse back into its transport's answer.
//
//   GET  /                 the upload page (400 with a message when its settings are bad)
//   GET  /settings         the settings form, only with open settings (--open-settings)
//   POST / or /upload      plays the page over the request: HTML result, or the JSON report
//                          when the client accepts application/json
//                          (a browser's form post without script: 303 to /result/ID)
//   GET  /result/ID        the result of an upload sent without script, kept for a day
//   GET  /upload           303 to the page
//   GET  /healthz          200 when the upload directory takes a file and the database
//                          answers; 503 naming the part that fails (health_check.h)
//   GET  /style.css ...    the files under assets/
//   GET  /files            the stored files, on disk and in the database (?sort=name|size|
//                          time&order=asc|desc&page=N; ?operator=1 asks the operator to sign in)
//   POST /files/delete     the operator deletes one (where=disk|db, name=NAME or ID)
//   GET  /files/disk/NAME  one stored file, as an attachment
//   GET  /files/db/ID      one database row's file, as an attachment
//   POST /api/uploads      the JSON API (docs/api.md): an upload answered part by part;
//   GET  /api/files        the stored files, paged; GET /api/files/disk/NAME and
//                          /api/files/db/ID a download, DELETE the operator's delete;
//   GET  /api/openapi.json the API's OpenAPI 3 document
//   /api/resumable/        uploads sent piece by piece (tus 1.0, resumable_uploads.h)
// A download honours one byte range (206); several ranges get the whole file, a range past
// its end 416.
// HEAD goes as GET (the adapter leaves out the body); another method of a known path is
// 405, an unknown path 404, a body declared larger than the limit 413 before it is read.
//
// Thread rules: Handle may run on several threads at once; every request plays its page
// with its own objects, and the data directory is made once, on first use.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "page/page_script.h"
#include "platform/filesystem/file_system.h"
#include "storage/conflict_policy.h"
#include "web/body_sink.h"
#include "web/data_directory.h"
#include "web/files_page.h"
#include "web/operator_access.h"
#include "web/page_settings.h"
#include "web/resumable_options.h"
#include "web/resumable_uploads.h"
#include "web/upload_run.h"
#include "web/web_request.h"
#include "web/web_response.h"

namespace kelvo::web {

// TotalBytes is a 32-bit count: no body can be longer.
inline constexpr std::uint64_t kLargestBody = 0x7FFFFFFF;
inline constexpr std::uint64_t kDefaultMaxBody = 100ull * 1024 * 1024;
// More file parts than this in one request are refused (413) before the component runs:
// each costs a file, a listing and a directory operation, and empty ones pass any quota.
inline constexpr std::size_t kDefaultMaxFiles = 1000;

inline constexpr std::chrono::seconds kDefaultStaleAfter{3600};
// The results kept for Post/Redirect/Get: each at most, and all of them together.
inline constexpr std::uint64_t kDefaultKeptResultMax = 256ull * 1024;
inline constexpr std::uint64_t kDefaultKeptResultsMax = 64ull * 1024 * 1024;

struct WebOptions {
  // The disk: the data directory, the downloads, the listing. The process's default file
  // system (fs::DefaultFileSystem) when not given.
  std::shared_ptr<fs::FileSystem> file_system;
  std::string data_dir = "var";  // holds uploads/ and kelvo.db
  // The server's database: a connection string or a SQLite file; "" for DIR/kelvo.db.
  std::string database;
  // How long an upload may stay unfinished before what it left behind is taken away.
  std::chrono::seconds stale_after = kDefaultStaleAfter;
  PageSettings settings;  // the operator's
  // Whether a request's query may change them (the settings form at /settings); off, a
  // setting in a request is ignored, the operator's value used and the request logged.
  bool open_settings = false;
  std::optional<std::vector<page::PageStep>> script;  // run after the settings
  std::uint64_t max_body = kDefaultMaxBody;           // largest body taken, in bytes
  std::size_t max_files = kDefaultMaxFiles;           // most file parts in one request
  ResumableOptions resumable;                         // uploads sent piece by piece
  // What a file part does at a stored name that holds a file: the next free name unless
  // the operator chose otherwise (a page cannot change it).
  storage::ConflictPolicy on_conflict = storage::ConflictPolicy::kRename;
  // Whether stored files are synced to the disk before the answer; the adapter makes the
  // component's file system with it.
  fs::Durability durability = fs::Durability::kSynced;
  // A result larger than this (its page and report), or one that would take the results
  // kept past the second limit, is not kept: the browser gets it as the answer itself.
  std::uint64_t kept_result_max = kDefaultKeptResultMax;
  std::uint64_t kept_results_max = kDefaultKeptResultsMax;
  // The list of stored files reads the upload directory again when it has changed, and at
  // least this often (UploadIndex); 0: every listing reads the directory.
  std::chrono::seconds listing_refresh = std::chrono::seconds(30);
  // Where the application lives: `base` is the URL prefix of every path it answers ("" at
  // a server's root, the script's URL under CGI); the upload form posts to
  // base + upload_path.
  std::string base;
  std::string upload_path = "/upload";
  std::string log_name = "kelvo";  // starts each line the application logs
  // The operator's password for deleting stored files; empty: nobody may delete.
  std::string admin_password;
  // The time the waits after wrong operator passwords go by, in milliseconds since 1970;
  // the system clock when empty (a test hands in its own).
  std::function<std::int64_t()> sign_in_clock;
  // The time resumable uploads live by, in seconds since 1970; the system clock when empty.
  std::function<std::int64_t()> resumable_clock;
  // Where the log's lines go (each without its line end); standard error when empty.
  std::function<void(const std::string&)> log_sink;
};

class Application {
 public:
  explicit Application(WebOptions options);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The answer to one request. Never throws: a failure the routes do not expect is logged
  // and answered 500.
  WebResponse Handle(const WebRequest& request);

  // The answer to a request that is refused before its body is read (a declared length
  // over the limit), or nullopt. Handle asks it first; an adapter may ask it earlier, to
  // answer a client that waits for "100 Continue".
  std::optional<WebResponse> Refusal(const WebRequest& request) const;

  // Whether the request's body is taken piece by piece as it arrives (a resumable upload's
  // bytes) through OpenSink, instead of held whole for Handle. An adapter that holds bodies
  // whole may hand such a request to Handle all the same.
  static bool StreamsBody(const WebRequest& request);
  // The sink for such a body, or the answer that refuses it before a byte is read. Never
  // throws. The sink's Finish gives the answer.
  std::variant<WebResponse, std::unique_ptr<BodySink>> OpenSink(const WebRequest& request);

  // The error page for a request refused with `status`; `message` is plain text.
  WebResponse ErrorPage(int status, const std::string& message) const;
  // The same for `request`, as JSON when the request asks for JSON (an adapter's own
  // refusals: header section too large, connection limit, transfer coding).
  WebResponse Refused(const WebRequest& request, int status, const std::string& message) const;

  // The data directory, made on first use. Throws with a message for the operator.
  DataDirectory& Data();

  // Takes away what unfinished uploads left behind (the server's rows still pending after
  // stale_after). A server calls it at start and then every hour. Throws StoreUnavailable.
  void Sweep();

  const WebOptions& options() const { return o_; }
  // One line of the server's log (to the log sink, or standard error with the log name).
  void Log(const std::string& line) const;

  // Whether the client asks for JSON (its Accept header names application/json): every
  // route then answers JSON, refusals included.
  static bool WantsJson(const WebRequest& request);

 private:
  WebResponse Route(const WebRequest& request);
  WebResponse Page(const WebRequest& request);
  WebResponse SettingsForm(const WebRequest& request);
  // The query the page's links and form carry on: the settings when they are open, and the
  // stored-name pairs (ServerName1 ...) in any case.
  std::string CarriedQuery(const PageSettings& settings, std::string_view raw_query) const;
  WebResponse Upload(const WebRequest& request);
  // Reads the body and plays the page over it: nullopt with `settings` and `outcome` set,
  // or the refusal (a body too large or broken, too many file parts, a bad setting).
  std::optional<WebResponse> Play(const WebRequest& request, PageAnswer answer,
                                  PageSettings& settings, PageOutcome& outcome);
  // The JSON API under /api (docs/api.md; its OpenAPI document at /api/openapi.json).
  WebResponse Api(const WebRequest& request, const std::string& path);
  WebResponse ApiDelete(const WebRequest& request, const std::string& where,
                        const std::string& key);
  WebResponse Files(const WebRequest& request);
  WebResponse DeleteStored(const WebRequest& request);
  WebResponse KeptResult(const WebRequest& request, const std::string& id);
  // A browser's own navigation (a form sent without script), as opposed to a script's or
  // a program's request: its result goes through Post/Redirect/Get.
  static bool IsNavigation(const WebRequest& request);
  WebResponse SignInPlease() const;
  WebResponse SignedOut() const;
  // 429 for a sign-in tried before its address's wait ended.
  WebResponse TooSoon(const SignInCheck& check) const;
  FilesPageLinks FilesLinks(bool signed_in) const;
  WebResponse DiskFile(const std::string& name);
  WebResponse DbFile(const std::string& id);
  // A download cut to the one range the request asks for (206), or refused when that range
  // lies past its end (416); several ranges, or none, get the whole file.
  WebResponse Ranged(const WebRequest& request, WebResponse download) const;
  WebResponse AssetFile(const std::string& name) const;

  WebResponse Html(int status, const std::string& title, const std::string& body) const;
  WebResponse Error(int status, const std::string& message, const std::string& query = {}) const;
  WebResponse NotAllowed(const std::string& allow, const std::string& what) const;
  // The settings for a request: the operator's, with the page's query over them when they
  // are open. Locked, the query's settings are ignored and one line says so. Throws
  // std::invalid_argument with a message for the person.
  PageSettings SettingsFor(std::string_view raw_query) const;
  std::string Root() const;

  WebOptions o_;
  OperatorAccess operator_;
  std::mutex data_mutex_;
  std::unique_ptr<DataDirectory> data_;
  ResumableUploads resumable_;
};

}  // namespace kelvo::web
