// ResumableUploads: uploads sent piece by piece over the tus 1.0 protocol, under
// /api/resumable/ (creation, creation-with-upload, expiration, termination and checksum).
// A client creates an upload with its whole length and its names; the component's rules
// are applied there already (the extension filter, the name rules, the quota, which the
// working file then holds by its whole length), so a file that would be refused at the end
// is refused before a byte is sent. Its bytes go into that working file as each PATCH
// delivers them, and its row in the server's database keeps how far it has come, so a
// dropped connection or a restarted server loses nothing but the piece in flight. When the
// last byte is in, the component stores the file as it stores a file part: named, put in
// place under the conflict policy, in the database when the operator stores there.
//
// Thread rules: every member may run on several threads at once; one upload takes one
// PATCH at a time (another meanwhile is answered 423).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "platform/filesystem/file_system.h"
#include "web/body_sink.h"
#include "web/data_directory.h"
#include "web/page_settings.h"
#include "web/resumable_options.h"
#include "web/resumable_table.h"
#include "web/web_request.h"
#include "web/web_response.h"

namespace kelvo::web {

struct WebOptions;

// The prefix every route of the protocol lives under.
inline constexpr std::string_view kResumablePrefix = "/api/resumable/";

// What the routes need of the application around them.
struct ResumableHost {
  const WebOptions* options = nullptr;
  std::function<DataDirectory&()> data;
  // The settings for a request's query (the operator's, unless they are open).
  std::function<PageSettings(std::string_view)> settings_for;
  std::function<void(const std::string&)> log;
  // Seconds since 1970; the system clock when empty.
  std::function<std::int64_t()> clock;
};

class ResumableUploads {
 public:
  explicit ResumableUploads(ResumableHost host);

  // Whether `request` sends bytes of an upload (a PATCH, or a creation with a body): its
  // body is then taken through Open as it arrives.
  static bool SendsBytes(const WebRequest& request);
  // A request without upload bytes: OPTIONS, HEAD, DELETE, a creation without a body.
  // `path` is the request's path below the application's root.
  WebResponse Handle(const WebRequest& request, std::string_view path);
  // The sink for a request's upload bytes, or the answer that refuses them before a byte
  // is read.
  std::variant<WebResponse, std::unique_ptr<BodySink>> Open(const WebRequest& request,
                                                            std::string_view path);

  // Takes away the uploads whose life has ended, with their working files (and so their
  // share of the quota); stores those whose bytes had all arrived when a server stopped;
  // removes working files no row names. A server calls it at start and then every hour.
  void Sweep();

  // For ResumablePatch: the end of one request's bytes, and the claim on its upload let go.
  struct PieceEnd {
    ResumableRow row;          // as it stood when the piece began
    std::int64_t reached = 0;  // the offset the upload has reached with it
    BodyEnd end = BodyEnd::kWhole;
    bool creation = false;      // a creation's bytes: answered 201
    bool past_end = false;      // more bytes came than the upload has left
    bool write_failed = false;  // the working file did not take them
    bool checksum_mismatch = false;
    bool json = false;  // the client accepts JSON: a refusal is answered so
  };
  WebResponse Finished(const PieceEnd& piece, std::unique_ptr<fs::UpdatableFile> file);
  void Release(const std::string& id);

 private:
  std::int64_t Now() const;
  std::int64_t Expires() const;
  const ResumableOptions& limits() const;
  WebResponse Options() const;
  WebResponse Route(const WebRequest& request, std::string_view path);
  std::variant<WebResponse, std::unique_ptr<BodySink>> OpenOrRefuse(const WebRequest& request,
                                                                    std::string_view path);
  WebResponse PieceAnswer(const PieceEnd& piece, std::unique_ptr<fs::UpdatableFile> file);
  // A creation; its bytes, when it carries some, go into `sink`.
  std::variant<WebResponse, std::unique_ptr<BodySink>> Create(const WebRequest& request,
                                                              bool with_bytes);
  WebResponse Head(const std::string& id);
  WebResponse Terminate(const std::string& id);
  std::variant<WebResponse, std::unique_ptr<BodySink>> Patch(const WebRequest& request,
                                                             const std::string& id);
  // The row of a live upload, or nullopt (an expired one is taken away on the way).
  std::optional<ResumableRow> Live(const std::string& id);
  // The row and the working file gone.
  void Drop(const ResumableRow& row);
  // The whole file through the component; the row then done, or gone with the file.
  WebResponse Store(const ResumableRow& row);
  // The answer to a piece that moved the upload on (204, or 201 for a creation).
  WebResponse Advanced(const ResumableRow& row, std::int64_t offset, bool creation);
  // Marks the upload busy; false when a request is writing it already.
  bool Claim(const std::string& id);
  Text WorkingPath(const ResumableRow& row);
  ResumableTable& Table();
  fs::FileSystem& Disk();
  std::string Location(const std::string& id) const;

  ResumableHost host_;
  std::mutex mutex_;
  std::set<std::string> busy_;  // the uploads a request is writing now
};

}  // namespace kelvo::web
