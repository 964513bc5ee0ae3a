/*
 * Routes each request for a tus upload to its answer or to a sink that takes its bytes. Create has
 * the component reserve a working file, inserts the row that names it, and hands over a
 * ResumablePatch; Patch does the same for a row that exists. Finished then makes the file durable
 * before it moves the row's offset, and calls Store once the offset equals the length. The set of
 * busy ids keeps two requests from writing one upload: a claim taken before a sink is made is let
 * go in Finished. Sweep ends what expired or was left half done.
 */
#include "web/resumable_uploads.h"

#include <chrono>
#include <stdexcept>

#include "component/status.h"
#include "names/reserved_names.h"
#include "platform/automation/ascii_text.h"
#include "platform/automation/failure.h"
#include "platform/codepage/codepage.h"
#include "web/application.h"
#include "web/html_text.h"
#include "web/http_date.h"
#include "web/json_text.h"
#include "web/random_identifier.h"
#include "web/resumable_patch.h"
#include "web/tus_headers.h"
#include "web/upload_run.h"

namespace kelvo::web {

namespace {

using component::Outcome;

// Both what a request's Tus-Resumable must equal and what each answer made here announces, so the
// two cannot drift apart. The text of the 412 refusal spells the number out separately and has to
// change with it.
constexpr const char* kVersion = "1.0.0";
constexpr const char* kBytesType = "application/offset+octet-stream";
// A working file no row names is a creation that never got its row (its server stopped in
// between): taken away once it is older than this, so a creation under way keeps its own.
constexpr std::int64_t kOrphanAgeNs = std::int64_t{600} * 1000 * 1000 * 1000;
// The largest value each database keeps in one field: SQLite's default length limit, and
// PostgreSQL's 1 GB for a field less its header.
constexpr std::uint64_t kSqliteLargestValue = 1000000000;
constexpr std::uint64_t kPostgresLargestValue = 1073741823 - 4;

// The base of the protocol's answers: no content type and no body, with the version header tus
// wants on a response. no-store matters because an upload's offset changes between requests, and a
// cached HEAD would make a client resume at the wrong byte.
WebResponse Answer(int status) {
  WebResponse r;
  r.status = status;
  r.content_type.clear();
  r.headers = {{"Tus-Resumable", kVersion}, {"Cache-Control", "no-store"}};
  return r;
}

// A refusal: the reason in words (Worded gives it its form).
WebResponse Refusal(int status, const std::string& message) {
  // The reason is kept twice: in the body as plain text, and in message without the line end, from
  // which Worded can build the JSON form later. Helpers can therefore refuse without knowing what
  // the client accepts.
  WebResponse r = Answer(status);
  r.content_type = "text/plain; charset=utf-8";
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.body = message + "\n";
  r.message = message;
  return r;
}

// A refusal as the client asks for it: plain words, which an uploader shows as they stand,
// or JSON like the rest of the API for a client that accepts JSON.
WebResponse Worded(WebResponse r, bool json) {
  // An empty message means there is nothing to reword, so successes pass unchanged. Since message
  // is cleared below, a second pass leaves the answer alone: one that Finished has already worded
  // goes through Handle's call as it is.
  if (json && !r.message.empty()) {
    r.content_type = "application/json; charset=utf-8";
    r.body = JsonObjectText().Number("status", r.status).Text("error", r.message).Done() + "\n";
  }
  r.message.clear();
  return r;
}

bool WantsJson(const WebRequest& r) {
  return r.accept.find("application/json") != std::string::npos;
}

// A reason of the component's words, without the result page's "not stored: ".
std::string ReasonText(const std::string& reason) {
  // rfind with position 0 looks at the start only, so it is a prefix test. "not stored: quota"
  // gives "quota"; a reason without the prefix comes back whole. The callers put their own opening
  // before it, which would otherwise say the same thing twice.
  constexpr std::string_view kNotStored = "not stored: ";
  return reason.rfind(kNotStored, 0) == 0 ? reason.substr(kNotStored.size()) : reason;
}

std::optional<std::string> HeaderOf(const WebRequest& r, const char16_t* variable);

// 412 for a request that does not speak this version of the protocol, else nullopt.
std::optional<WebResponse> OtherVersion(const WebRequest& r) {
  // A missing header compares unequal to the version, so a request without Tus-Resumable is
  // refused like one with another version. The Tus-Version header below tells the client which one
  // to use.
  if (HeaderOf(r, u"HTTP_TUS_RESUMABLE") == kVersion) {
    return std::nullopt;
  }
  WebResponse refused = Refusal(412, "This server speaks version 1.0.0 of the resumable protocol.");
  refused.headers.emplace_back("Tus-Version", kVersion);
  return refused;
}

// Looks a header up by its CGI variable name: Upload-Length is HTTP_UPLOAD_LENGTH, while
// Content-Type is CONTENT_TYPE without the prefix. Nullopt means the header did not come; one that
// came empty is an empty string, and callers such as Create answer the two differently.
std::optional<std::string> HeaderOf(const WebRequest& r, const char16_t* variable) {
  const auto& v = r.variables.server_variables;
  auto it = v.find(Text(variable));
  if (it == v.end()) {
    return std::nullopt;
  }
  return TextBytes(it->second);
}

// Compares the media type alone, in any letter case: parameters from the first ';' on and the
// spaces before it are cut, so "Application/Offset+Octet-Stream ; x=1" passes. A missing
// Content-Type becomes an empty string and fails.
bool SendsOffsetBytes(const WebRequest& r) {
  std::string type = HeaderOf(r, u"CONTENT_TYPE").value_or("");
  type = type.substr(0, type.find(';'));
  while (!type.empty() && type.back() == ' ') {
    type.pop_back();
  }
  return EqualsIgnoreAsciiCase(type, kBytesType);
}

// Zero stands for a length that is absent or not a decimal number as well as for a true zero. A
// check against it can thus refuse early only when the client declared a length; a body sent
// without one is measured as it arrives, and an overrun comes back as PieceEnd::past_end.
std::uint64_t Declared(const WebRequest& r) {
  return r.content_length && IsDecimalNumber(*r.content_length) ? std::stoull(*r.content_length)
                                                                : 0;
}

// The first pair with the key wins. A key that is absent and a key with an empty value both give
// an empty string, so Create's test for a missing filename covers both.
std::string Value(const std::vector<std::pair<std::string, std::string>>& pairs,
                  std::string_view key) {
  for (const auto& [k, v] : pairs) {
    if (k == key) {
      return v;
    }
  }
  return {};
}

// The names a file part would carry: its field name and its client file name.
struct Names {
  std::string field;
  std::string client;
};

// Metadata that cannot be parsed counts as having no pairs. The field name then falls back to
// "file", as it does when a client sends only a filename, so the component is never given an empty
// field name.
Names NamesOf(const std::string& metadata) {
  auto pairs =
      tus::ParseMetadata(metadata).value_or(std::vector<std::pair<std::string, std::string>>{});
  Names n{Value(pairs, "fieldname"), Value(pairs, "filename")};
  if (n.field.empty()) {
    n.field = "file";
  }
  return n;
}

// Describes the upload to the component as the first file part of a form. Create passes an empty
// working_file because the reservation is what makes one; Store passes the path of the file that
// now holds the bytes.
component::FinishedFile FileOf(const ResumableRow& row, Text working_file) {
  const Names n = NamesOf(row.metadata);
  component::FinishedFile file;
  file.field_name = codepage::BytesToText(n.field);
  file.client_name = codepage::BytesToText(n.client);
  file.file_part_number = 1;
  file.raw_query = codepage::BytesToText(row.query);
  file.working_file = std::move(working_file);
  file.length = row.length;
  return file;
}

// The status a refusal of the component is answered with.
int StatusOf(Outcome outcome, std::int16_t status) {
  // The component's own refusals become 4xx answers the client can act on: 413 for the quota, 422
  // for the name or extension, 409 for a file that exists. Anything else is the server's trouble,
  // 503 when the upload directory cannot be used and 500 otherwise. None is 204, which Store's
  // callers read as success.
  switch (outcome) {
    case Outcome::kRefusedQuota:
      return 413;
    case Outcome::kRefusedExtension:
    case Outcome::kRefusedName:
      return 422;
    case Outcome::kRefusedExists:
      return 409;
    default:
      return status == component::kDirectoryUnusable ? 503 : 500;
  }
}

std::string NameOf(const Text& path) {
  // Takes either kind of slash, whichever comes last: both "up/a.part" and "up\\a.part" give
  // "a.part". A path without a slash is already a name and is returned whole. The row keeps only
  // this name, and WorkingPath puts the directory back.
  const size_t slash = path.find_last_of(u"\\/");
  return TextBytes(slash == Text::npos ? TextView(path) : TextView(path).substr(slash + 1));
}

}  // namespace

ResumableUploads::ResumableUploads(ResumableHost host) : host_(std::move(host)) {}

const ResumableOptions& ResumableUploads::limits() const { return host_.options->resumable; }

std::int64_t ResumableUploads::Now() const {
  // Both the row's expiry and every test of it read this clock, so a host that supplies its own
  // moves the whole life of an upload with it.
  if (host_.clock) {
    return host_.clock();
  }
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A life counted from this moment, not from the creation: each piece that moves the offset writes
// a new one to the row, so an upload ends only after a full expiry period without progress.
std::int64_t ResumableUploads::Expires() const { return Now() + limits().expiry.count(); }

ResumableTable& ResumableUploads::Table() { return host_.data().resumable(); }

fs::FileSystem& ResumableUploads::Disk() { return host_.data().file_system(); }

Text ResumableUploads::WorkingPath(const ResumableRow& row) {
  // The name is appended with no separator, so upload_path() has to end in one.
  return host_.data().upload_path() + codepage::BytesToText(row.working_file);
}

std::string ResumableUploads::Location(const std::string& id) const {
  return host_.options->base + std::string(kResumablePrefix) + id;
}

bool ResumableUploads::SendsBytes(const WebRequest& request) {
  // The prefix is compared without its final slash, so a POST to "/api/resumable" matches as well
  // as one to "/api/resumable/". Only path and method are looked at: a creation without a body
  // answers true too, and Create's with_bytes tells the two apart.
  if (request.path.rfind(kResumablePrefix.substr(0, kResumablePrefix.size() - 1), 0) != 0) {
    return false;
  }
  return request.method == "PATCH" || request.method == "POST";
}

bool ResumableUploads::Claim(const std::string& id) {
  std::lock_guard lock(mutex_);
  // insert reports in .second whether the id was new, so test and mark are one step under the lock
  // and only one of two competing requests gets true. Claims live in this process's memory, so a
  // restarted server begins with none. Whoever gets true must see to it that Release is called.
  return busy_.insert(id).second;
}

void ResumableUploads::Release(const std::string& id) {
  std::lock_guard lock(mutex_);
  busy_.erase(id);
}

WebResponse ResumableUploads::Options() const {
  // What the server can do, for a client that asks before it uploads. Route answers this before it
  // checks Tus-Resumable, since a client may send OPTIONS precisely to learn the version.
  WebResponse r = Answer(204);
  r.headers.emplace_back("Tus-Version", kVersion);
  r.headers.emplace_back("Tus-Extension",
                         "creation,creation-with-upload,expiration,termination,checksum");
  r.headers.emplace_back("Tus-Max-Size", std::to_string(limits().max_size));
  r.headers.emplace_back("Tus-Checksum-Algorithm", "sha1,sha256");
  return r;
}

WebResponse ResumableUploads::Handle(const WebRequest& request, std::string_view path) {
  return Worded(Route(request, path), WantsJson(request));
}

// Unlike the public Open, this drives a sink from opening to end itself when the request holds its
// body. Refusals come back unworded, for Handle to word once.
WebResponse ResumableUploads::Route(const WebRequest& request, std::string_view path) {
  if (request.method == "PATCH" || request.method == "POST") {
    auto opened = OpenOrRefuse(request, path);
    if (auto* answer = std::get_if<WebResponse>(&opened)) {
      return std::move(*answer);
    }
    auto& sink = std::get<std::unique_ptr<BodySink>>(opened);
    if (request.body) {
      // A transport that hands the body over whole (CGI, a test): one piece.
      std::vector<std::uint8_t> body;
      if (request.body->ReadAll(body, host_.options->max_body).outcome !=
          BodyRead::Outcome::kComplete) {
        // The sink must be finished even though its answer is thrown away: that is how the working
        // file is closed and the upload's claim let go. Without it each later PATCH would be
        // answered 423.
        sink->Finish(BodyEnd::kCut);
        return Refusal(413, "The request's bytes are more than this server takes at once (" +
                                std::to_string(host_.options->max_body) + " bytes).");
      }
      if (!sink->Take(body)) {
        return sink->Finish(BodyEnd::kRefused);
      }
    }
    return sink->Finish(BodyEnd::kWhole);
  }
  // Prefix and id are told apart by length alone: the prefix has 15 characters, so
  // "/api/resumable" (14) and "/api/resumable/" (15) are the collection, and whatever follows the
  // fifteenth character is the id.
  const bool collection = path.size() <= kResumablePrefix.size();
  if (request.method == "OPTIONS") {
    return Options();
  }
  if (auto refused = OtherVersion(request)) {
    return std::move(*refused);
  }
  const std::string id(collection ? std::string_view() : path.substr(kResumablePrefix.size()));
  if (collection || !IsRandomIdentifier(id)) {
    WebResponse r = Refusal(collection ? 405 : 404, collection ? "Uploads are created with POST."
                                                               : "There is no such upload.");
    if (collection) {
      r.headers.emplace_back("Allow", "OPTIONS, POST");
    }
    return r;
  }
  if (request.method == "HEAD") {
    return Head(id);
  }
  if (request.method == "DELETE") {
    return Terminate(id);
  }
  WebResponse r = Refusal(405, "An upload takes HEAD, PATCH and DELETE.");
  r.headers.emplace_back("Allow", "OPTIONS, HEAD, PATCH, DELETE");
  return r;
}

std::variant<WebResponse, std::unique_ptr<BodySink>> ResumableUploads::Open(
    const WebRequest& request, std::string_view path) {
  // Only a refusal is worded here. A sink carries the client's choice along in PatchStart::json,
  // so that Finished can word the answer at the end, when the request is no longer at hand.
  auto opened = OpenOrRefuse(request, path);
  if (auto* answer = std::get_if<WebResponse>(&opened)) {
    return Worded(std::move(*answer), WantsJson(request));
  }
  return opened;
}

// The common gate for requests that may carry bytes, used by Route and Open alike. It returns a
// sink only when the request may proceed; std::invalid_argument thrown on the way becomes a 400
// with its text, and other exceptions pass on to the caller.
std::variant<WebResponse, std::unique_ptr<BodySink>> ResumableUploads::OpenOrRefuse(
    const WebRequest& request, std::string_view path) {
  if (auto refused = OtherVersion(request)) {
    return std::move(*refused);
  }
  try {
    const bool collection = path.size() <= kResumablePrefix.size();
    if (request.method == "POST") {
      if (!collection) {
        return Refusal(405, "Uploads are created with POST to " + Location(""));
      }
      // A held body of no bytes (what CGI hands over for Content-Length: 0) carries none.
      return Create(request, (request.body && Declared(request) > 0) || request.body_follows);
    }
    const std::string id(collection ? std::string_view() : path.substr(kResumablePrefix.size()));
    if (!IsRandomIdentifier(id)) {
      return Refusal(404, "There is no such upload.");
    }
    return Patch(request, id);
  } catch (const std::invalid_argument& e) {
    return Refusal(400, e.what());
  }
}

// Runs the cheap checks of the headers first, then reserves the working file, then inserts the
// row. A refusal before the reservation leaves nothing behind; after it, each way out has to
// remove the file or leave a row that names it.
std::variant<WebResponse, std::unique_ptr<BodySink>> ResumableUploads::Create(
    const WebRequest& request, bool with_bytes) {
  const std::optional<std::string> length_header = HeaderOf(request, u"HTTP_UPLOAD_LENGTH");
  if (!length_header) {
    return Refusal(400, HeaderOf(request, u"HTTP_UPLOAD_DEFER_LENGTH")
                            ? "This server needs the file's length when the upload is created."
                            : "The upload's length (Upload-Length) is missing.");
  }
  const std::optional<std::uint64_t> length = tus::ParseLength(*length_header);
  if (!length) {
    return Refusal(400, "The upload's length '" + *length_header + "' is not a length.");
  }
  if (*length > limits().max_size) {
    return Refusal(413, "The file is larger than this server takes (" +
                            std::to_string(limits().max_size) + " bytes).");
  }
  const auto pairs = tus::ParseMetadata(HeaderOf(request, u"HTTP_UPLOAD_METADATA").value_or(""));
  if (!pairs) {
    return Refusal(400, "The upload's metadata (Upload-Metadata) cannot be read.");
  }
  if (Value(*pairs, "filename").empty()) {
    return Refusal(400, "The upload's metadata names no file (filename).");
  }
  if (with_bytes && !SendsOffsetBytes(request)) {
    return Refusal(415, std::string("An upload's bytes come as ") + kBytesType + ".");
  }
  // Declared is 0 when no length came, so this catches only an announced excess: 11 declared bytes
  // for a file of 10 are refused before any is read.
  if (with_bytes && Declared(request) > *length) {
    return Refusal(400, "More bytes came than the file is long.");
  }
  const PageSettings settings = host_.settings_for(request.query);
  // In any mode but disk alone the whole file ends up in one database field, so the field's limit
  // applies besides max_size. Checking it now spares the client sending a file that could not be
  // stored at the end.
  if (settings.store != StoreMode::kDisk) {
    const std::uint64_t largest =
        host_.data().database().postgres() ? kPostgresLargestValue : kSqliteLargestValue;
    if (*length > largest) {
      return Refusal(413, "The file is larger than the server's database takes (" +
                              std::to_string(largest) + " bytes).");
    }
  }
  // The offset stays at its default 0, and working_file is still empty: its name is known only
  // after the reservation, which in turn needs the names and the query from this row. Metadata is
  // encoded afresh from the parsed pairs, so HEAD returns the server's form of it.
  ResumableRow row{.id = RandomIdentifier(),
                   .length = static_cast<std::int64_t>(*length),
                   .metadata = tus::EncodeMetadata(*pairs),
                   .client = HeaderOf(request, u"REMOTE_ADDR").value_or(""),
                   .query = request.query,
                   .expires = Expires()};
  PageStore store = host_.data().Store();
  store.on_conflict = host_.options->on_conflict;
  FinishedRun reserved =
      RunFinishedFile(settings, store, FileOf(row, Text()), FinishedStep::kReserve);
  if (reserved.status != component::kSuccess) {
    // A run that failed before it judged the file may leave no fate. The answer then counts as
    // kStoreFailed and takes its words from the run's status.
    const FilePartFate* fate = reserved.page.fates.empty() ? nullptr : &reserved.page.fates[0];
    WebResponse r = Refusal(StatusOf(fate ? fate->outcome : Outcome::kStoreFailed, reserved.status),
                            "The file cannot be uploaded: " +
                                (fate && !fate->reason.empty()
                                     ? ReasonText(fate->reason)
                                     : std::string(component::UploadStatusText(reserved.status))) +
                                ".");
    if (fate) {
      r.headers.emplace_back("Kelvo-Outcome", std::string(component::OutcomeWord(fate->outcome)));
    }
    return r;
  }
  row.working_file = NameOf(reserved.working_file);
  ResumableTable::Insertion inserted{};
  try {
    inserted = Table().Insert(row, limits().per_address, limits().total, Now());
  } catch (...) {
    // No row will ever name the working file: it goes with the refusal.
    Disk().RemoveFile(reserved.working_file);
    throw;
  }
  if (inserted != ResumableTable::Insertion::kInserted) {
    Disk().RemoveFile(reserved.working_file);
    if (inserted == ResumableTable::Insertion::kTooManyFromClient) {
      return Refusal(429, "Too many unfinished uploads come from your address (" +
                              std::to_string(limits().per_address) +
                              "); finish or cancel one first.");
    }
    WebResponse r = Refusal(503,
                            "The server has as many unfinished uploads as it takes; try "
                            "again later.");
    r.headers.emplace_back("Retry-After", "60");
    return r;
  }
  host_.log("resumable upload " + row.id + " created: " + std::to_string(row.length) +
            " bytes for " + NamesOf(row.metadata).client);
  // No PATCH will follow for a file of no bytes, so it is stored at once. Store answers 204 on
  // success, which a creation reports as 201 with the upload's Location; a refusal keeps its own
  // status.
  if (row.length == 0) {
    WebResponse r = Store(row);
    if (r.status == 204) {
      r.status = 201;
      r.headers.emplace_back("Location", Location(row.id));
    }
    return r;
  }
  if (!with_bytes) {
    return Advanced(row, 0, true);
  }
  // No answer has carried this new id yet, so no other client request can hold the claim and the
  // result need not be tested. It does have to be taken before the sink exists, because Finished
  // releases it.
  Claim(row.id);
  PatchStart start{.row = row,
                   .file = nullptr,
                   .checksum = std::nullopt,
                   .creation = true,
                   .json = WantsJson(request)};
  try {
    start.file = Disk().OpenForUpdate(reserved.working_file);
  } catch (const Failure&) {
    Release(row.id);
    return Refusal(500, "The server could not open the upload's working file.");
  }
  return std::make_unique<ResumablePatch>(*this, std::move(start));
}

// Expiry is enforced on reading, so an upload whose time ran out is gone for the client even
// before the next Sweep. When expires equals Now() it has already ended. If another request holds
// the claim the row is left in place, but the caller still gets nullopt.
std::optional<ResumableRow> ResumableUploads::Live(const std::string& id) {
  std::optional<ResumableRow> row = Table().Find(id);
  if (row && row->expires <= Now()) {
    if (Claim(id)) {
      Drop(*row);
      Release(id);
    }
    return std::nullopt;
  }
  return row;
}

void ResumableUploads::Drop(const ResumableRow& row) {
  // A row that is done no longer owns a working file: the bytes were stored, and only the row
  // goes. Otherwise the file goes first. A Failure there is logged and the row removed all the
  // same, which leaves the file to Sweep's pass over unnamed working files.
  if (!row.done && !row.working_file.empty()) {
    const Text path = WorkingPath(row);
    try {
      if (Disk().LookUp(path)) {
        Disk().RemoveFile(path);
      }
    } catch (const Failure& f) {
      host_.log("resumable upload " + row.id +
                ": its working file could not be removed: " + ToUtf8(f.description()));
    }
  }
  Table().Remove(row.id);
}

// Tells a client where to resume. Finished uploads are answered too until their row expires, with
// Kelvo-Outcome, so a client that lost the answer to its last piece can still learn what became of
// the file. A 404 has no text, since a HEAD answer carries no body.
WebResponse ResumableUploads::Head(const std::string& id) {
  const std::optional<ResumableRow> row = Live(id);
  if (!row) {
    return Answer(404);
  }
  WebResponse r = Answer(200);
  r.headers.emplace_back("Upload-Offset", std::to_string(row->offset));
  r.headers.emplace_back("Upload-Length", std::to_string(row->length));
  if (!row->metadata.empty()) {
    r.headers.emplace_back("Upload-Metadata", row->metadata);
  }
  // The row counts in seconds and HttpDate is given nanoseconds, hence the factor of 1000000000.
  r.headers.emplace_back("Upload-Expires", HttpDate(row->expires * 1000000000));
  if (row->done) {
    r.headers.emplace_back("Kelvo-Outcome", row->outcome);
  }
  return r;
}

WebResponse ResumableUploads::Terminate(const std::string& id) {
  const std::optional<ResumableRow> row = Live(id);
  if (!row) {
    return Refusal(404, "There is no such upload, or it has expired.");
  }
  // An upload cannot be cancelled under a request that is still writing its file; the client is
  // told to try again after a second.
  if (!Claim(id)) {
    WebResponse r =
        Refusal(423, "Another request is sending this upload's bytes; try again in a moment.");
    r.headers.emplace_back("Retry-After", "1");
    return r;
  }
  Drop(*row);
  Release(id);
  host_.log("resumable upload " + id + " cancelled");
  return Answer(204);
}

// Checks the headers before it looks for the row, and the row before it claims it, so the refusals
// up to the claim have nothing to release.
std::variant<WebResponse, std::unique_ptr<BodySink>> ResumableUploads::Patch(
    const WebRequest& request, const std::string& id) {
  if (!SendsOffsetBytes(request)) {
    return Refusal(415, std::string("An upload's bytes come as ") + kBytesType + ".");
  }
  const std::optional<std::string> offset_header = HeaderOf(request, u"HTTP_UPLOAD_OFFSET");
  const std::optional<std::uint64_t> offset =
      offset_header ? tus::ParseLength(*offset_header) : std::nullopt;
  if (!offset) {
    return Refusal(400, "The piece's offset (Upload-Offset) is missing or not a number.");
  }
  std::optional<tus::ChecksumRequest> checksum;
  if (auto header = HeaderOf(request, u"HTTP_UPLOAD_CHECKSUM")) {
    auto parsed = tus::ParseChecksum(*header);
    if (auto* wanted = std::get_if<tus::ChecksumRequest>(&parsed)) {
      checksum = *wanted;
    } else if (std::holds_alternative<tus::UnknownAlgorithm>(parsed)) {
      return Refusal(400, "This server checks sha1 and sha256 checksums only.");
    } else {
      return Refusal(400, "The piece's checksum (Upload-Checksum) cannot be read.");
    }
  }
  std::optional<ResumableRow> row = Live(id);
  if (!row) {
    return Refusal(404, "There is no such upload, or it has expired.");
  }
  // A piece must begin exactly where the upload stands: with 60 bytes in, an offset of 50 or 70 is
  // refused and the answer names 60, from which the client can go on. A finished upload is refused
  // at any offset.
  if (row->done || static_cast<std::int64_t>(*offset) != row->offset) {
    WebResponse r = Refusal(409, "The upload stands at byte " + std::to_string(row->offset) +
                                     ", not at " + *offset_header + ".");
    r.headers.emplace_back("Upload-Offset", std::to_string(row->offset));
    return r;
  }
  // With a length of 100 and an offset of 60, 40 declared bytes pass and 41 are refused. The
  // offset does not exceed the length, so the difference is not negative and the cast keeps its
  // value.
  if (Declared(request) > static_cast<std::uint64_t>(row->length - row->offset)) {
    return Refusal(400, "More bytes came than the upload has left (" +
                            std::to_string(row->length - row->offset) + ").");
  }
  if (!Claim(id)) {
    WebResponse r =
        Refusal(423, "Another request is sending this upload's bytes; try again in a moment.");
    r.headers.emplace_back("Retry-After", "1");
    return r;
  }
  PatchStart start{.row = *row,
                   .file = nullptr,
                   .checksum = checksum,
                   .creation = false,
                   .json = WantsJson(request)};
  try {
    // From the claim on, each way out must let it go: a failed open does so here, and otherwise
    // the sink brings it to Finished. Without its working file the upload cannot go on, so the row
    // is dropped and the client told to start again.
    start.file = Disk().OpenForUpdate(WorkingPath(*row));
  } catch (const Failure&) {
    Drop(*row);
    Release(id);
    return Refusal(404, "The upload's bytes have gone from the server; start it again.");
  }
  return std::make_unique<ResumablePatch>(*this, std::move(start));
}

WebResponse ResumableUploads::Finished(const PieceEnd& piece,
                                       std::unique_ptr<fs::UpdatableFile> file) {
  return Worded(PieceAnswer(piece, std::move(file)), piece.json);
}

WebResponse ResumableUploads::PieceAnswer(const PieceEnd& piece,
                                          std::unique_ptr<fs::UpdatableFile> file) {
  // Its destructor releases the claim on every return and exception below, after the table and the
  // store have been dealt with. It holds a reference to the id, which is sound because piece
  // belongs to the caller and outlives this call.
  struct Releaser {
    ResumableUploads& owner;
    const std::string& id;
    ~Releaser() { owner.Release(id); }
  } releaser{*this, piece.row.id};
  std::int64_t reached = piece.reached;
  try {
    if (reached > piece.row.offset && Disk().durability() == fs::Durability::kSynced) {
      // The row says how far the file has come only once those bytes are on the disk.
      file->Sync();
    }
    file->Close();
  } catch (const Failure&) {
    // Bytes that may not have reached the disk do not count: the offset falls back to where the
    // piece began, and the client sends them again. That also makes reached smaller than
    // piece.reached, by which the write error is recognised below.
    reached = piece.row.offset;
  }
  try {
    // The progress is saved before any verdict on the request, so a connection cut after 30 of 40
    // bytes keeps what the piece reached. The cut itself then gets an empty response.
    if (reached > piece.row.offset) {
      Table().SetOffset(piece.row.id, reached, Expires());
    }
    if (piece.end == BodyEnd::kCut) {
      return {};
    }
    if (piece.past_end) {
      return Refusal(400, "More bytes came than the upload has left (" +
                              std::to_string(piece.row.length - piece.row.offset) + ").");
    }
    if (piece.write_failed || reached < piece.reached) {
      return Refusal(500, "The server could not write the upload's bytes.");
    }
    if (piece.checksum_mismatch) {
      return Refusal(460, "The bytes sent do not match their checksum; send them again.");
    }
    ResumableRow row = piece.row;
    row.offset = reached;
    // The test is on the offset alone, so a piece without bytes that begins at the full length
    // also leads to Store. That lets a client finish an upload whose bytes are all in but which is
    // not done yet.
    if (reached == row.length) {
      WebResponse r = Store(row);
      if (piece.creation && r.status == 204) {
        r.status = 201;
        r.headers.emplace_back("Location", Location(row.id));
      }
      return r;
    }
    return Advanced(row, reached, piece.creation);
  } catch (const StoreUnavailable& e) {
    WebResponse r = Refusal(503, e.what());
    r.headers.emplace_back("Retry-After", "60");
    return r;
  } catch (const std::exception& e) {
    host_.log("resumable upload " + piece.row.id + ": " + e.what());
    return Refusal(500, "The upload failed; the server's error log says why.");
  }
}

// For a creation the 201 also carries the Location, the only place the client learns the id from.
// The offset is passed separately because Create has a fresh row and PieceAnswer the offset just
// reached.
WebResponse ResumableUploads::Advanced(const ResumableRow& row, std::int64_t offset,
                                       bool creation) {
  WebResponse r = Answer(creation ? 201 : 204);
  if (creation) {
    r.headers.emplace_back("Location", Location(row.id));
  }
  r.headers.emplace_back("Upload-Offset", std::to_string(offset));
  r.headers.emplace_back("Upload-Expires", HttpDate(Expires() * 1000000000));
  return r;
}

// Settings are worked out again from the query kept in the row, since the request that delivers
// the last byte, or Sweep after a restart, does not have the creation's query. Success is answered
// with 204, which callers turn into 201 for a creation; a refusal has already dropped row and
// file.
WebResponse ResumableUploads::Store(const ResumableRow& row) {
  const PageSettings settings = host_.settings_for(row.query);
  PageStore store = host_.data().Store();
  store.on_conflict = host_.options->on_conflict;
  const Text working = WorkingPath(row);
  FinishedRun run = RunFinishedFile(settings, store, FileOf(row, working), FinishedStep::kStore);
  const FilePartFate* fate = run.page.fates.empty() ? nullptr : &run.page.fates[0];
  const std::string word(component::OutcomeWord(fate ? fate->outcome : Outcome::kStoreFailed));
  if (run.status == component::kSuccess && fate && IsStored(*fate)) {
    Table().MarkDone(row.id, word, fate->stored_name, Expires());
    // With the database alone as the store no file stays in the upload directory, so there is no
    // name to note there.
    if (settings.store != StoreMode::kDatabaseOnly) {
      host_.data().NoteUpload(fate->stored_name);
    }
    host_.log("resumable upload " + row.id + " stored as " + fate->stored_name);
    WebResponse r = Answer(204);
    r.headers.emplace_back("Upload-Offset", std::to_string(row.length));
    r.headers.emplace_back("Kelvo-Outcome", word);
    r.headers.emplace_back("Kelvo-Stored-Name", PercentEncode(fate->stored_name));
    // Where it is downloaded: the upload directory unless the database alone holds it.
    const std::string files = host_.options->base + "/files/";
    r.headers.emplace_back("Kelvo-Stored-Url",
                           settings.store == StoreMode::kDatabaseOnly && run.page.blob_row
                               ? files + "db/" + std::to_string(*run.page.blob_row)
                               : files + "disk/" + PercentEncode(fate->stored_name));
    r.log_note = "resumable upload " + word;
    return r;
  }
  // Refused or failed as a whole file: the upload ends here, its bytes with it.
  ResumableRow gone = row;
  // Drop removes the working file only for a row that is not done, so the copy is marked that way
  // to make sure the bytes go too.
  gone.done = false;
  Drop(gone);
  const std::string reason = fate && !fate->reason.empty()
                                 ? ReasonText(fate->reason)
                                 : std::string(component::UploadStatusText(run.status));
  host_.log("resumable upload " + row.id + " not stored: " + reason);
  WebResponse r = Refusal(StatusOf(fate ? fate->outcome : Outcome::kStoreFailed, run.status),
                          "The file was not stored: " + reason + ".");
  r.headers.emplace_back("Kelvo-Outcome", word);
  r.log_note = "resumable upload " + word;
  return r;
}

// The order matters: expired rows go first, so they are not stored by the second pass, and the
// names are read last, after both passes have changed the rows. Each upload is claimed before it
// is touched, so one that a request is writing is left for a later sweep.
void ResumableUploads::Sweep() {
  std::int64_t expired = 0;
  for (const ResumableRow& row : Table().Expired(Now())) {
    if (Claim(row.id)) {
      Drop(row);
      Release(row.id);
      ++expired;
    }
  }
  if (expired > 0) {
    host_.log("took away " + std::to_string(expired) + " resumable upload(s) whose time ran out");
  }
  for (const ResumableRow& row : Table().Whole()) {
    if (!Claim(row.id)) {
      continue;
    }
    if (Disk().LookUp(WorkingPath(row))) {
      // The answer has no client to go to and is dropped; Store itself marks the row or removes
      // it, and logs the result.
      Store(row);
    } else {
      // Its file was put in place by a server that stopped before it said so.
      Table().MarkDone(row.id, std::string(component::OutcomeWord(Outcome::kStored)), "",
                       Expires());
    }
    Release(row.id);
  }
  const std::set<std::string> named = Table().WorkingFiles();
  // In nanoseconds, to match the files' changed_ns.
  const std::int64_t now_ns = Now() * 1000000000;
  for (const fs::Entry& e : Disk().ListFiles(host_.data().upload_path())) {
    const std::string name = TextBytes(e.name);
    // Three conditions protect other files: the name must have the form of a working file, no row
    // may name it, and it must be old enough. A creation that reserved its file 5 seconds ago and
    // has no row yet is kept, as 5 seconds is less than the 600 allowed.
    if (names::IsResumableFileName(name) && !named.contains(name) &&
        now_ns - e.changed_ns > kOrphanAgeNs) {
      Disk().RemoveFile(host_.data().upload_path() + e.name);
      host_.log("took away the working file " + name + ", which no resumable upload names");
    }
  }
}

}  // namespace kelvo::web
