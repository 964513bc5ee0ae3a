// Resumable uploads (tus 1.0 under /api/resumable/) as a client meets them: over the HTTP
// server, whose adapter hands the bytes of a PATCH to the upload as they arrive, and under
// CGI, which hands them over whole. What is checked is what a client and the operator see:
// the answers and their headers, the files in the upload directory, the rows of the server's
// database.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "exchange.h"
#include "http/serve_adapter.h"
#include "support/case_name.h"
#include "support/mapped_drives.h"
#include "web/application.h"

namespace kelvo {
namespace {

using testing::Answer;
using testing::Exchange;
using Headers = std::vector<std::pair<std::string, std::string>>;

// "filename" and "filetype" for a name, base64 as the metadata carries them.
std::string Base64(const std::string& bytes) {
  // Three bytes become four characters, rounded up: 10 bytes give 4 * (12 / 3) = 16.
  // EVP_EncodeBlock also writes a closing zero byte, which falls on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string Metadata(const std::string& name) { return "filename " + Base64(name); }

// Encodes the 32 raw digest bytes, not their hex form, as the checksum header wants them. The
// explicit size keeps zero bytes inside the digest.
std::string Sha256Base64(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  return Base64(std::string(reinterpret_cast<char*>(digest), size));
}

std::string PercentDecoded(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie within the string; a percent sign too near the end is copied as it is.
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      // Skips the two digits, and the loop's own step passes the percent sign.
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// A creation request for `name` of `length` bytes.
Exchange Creation(const std::string& name, size_t length) {
  return {.method = "POST",
          .target = "/api/resumable/",
          .headers = {{"Tus-Resumable", "1.0.0"},
                      {"Upload-Length", std::to_string(length)},
                      {"Upload-Metadata", Metadata(name)}}};
}

// The offsets run through 23 values, so the text repeats every 23 bytes and neighbours differ:
// with 'a' it starts a, h, o, v, f. A piece stored at the wrong place therefore changes the file,
// unless it is off by a multiple of 23.
std::string Bytes(size_t n, char seed = 'a') {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    s[i] = static_cast<char>(seed + static_cast<char>((i * 7) % 23));
  }
  return s;
}

// One server on a data directory of its own: the application, its HTTP adapter on a
// loopback port, a clock the test moves.
class Server {
 public:
  explicit Server(const std::filesystem::path& data,
                  const std::function<void(web::WebOptions&)>& adjust = {}) {
    web::WebOptions o;
    o.data_dir = data.string();
    o.log_name = "resumable test";
    o.log_sink = [](const std::string&) {};
    o.settings.extensions = {u"txt", u"bin"};
    // The lambda keeps a pointer to this object, so a Server must stay where it was built; the
    // deleted copy operations below also rule out moves.
    o.resumable_clock = [this] { return now_.load(); };
    // Runs after the defaults and before the application is built, so a test can override any of
    // them, the extensions and the clock included.
    if (adjust) {
      adjust(o);
    }
    app_ = std::make_unique<web::Application>(o);
    server_ = std::make_unique<http::HttpServerAdapter>(*app_, 4);
    server_->set_logging(false);
    // Port 0 lets the system pick a free one, so tests can run side by side. The port is known
    // before the listening thread starts.
    port_ = server_->Bind("127.0.0.1", 0);
    listener_ = std::thread([this] { server_->Listen(); });
  }
  ~Server() {
    // Listen has to return before the join can. Leaving the thread joinable would end the program
    // when its member is destroyed.
    server_->Stop();
    listener_.join();
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  Answer Send(const Exchange& e) const { return testing::OverHttp(port_, e); }
  // Goes to the same application object as the HTTP way, so an upload made over one can be
  // continued or looked at over the other.
  Answer Cgi(const Exchange& e) const { return testing::OverCgi(*app_, e); }

  // A creation; answers the upload's path (its Location).
  std::string Create(const std::string& name, size_t length) const {
    Answer a = Send(Creation(name, length));
    // A refused creation is reported but does not stop the caller, who then goes on with whatever
    // Location the answer had, possibly an empty one.
    EXPECT_EQ(a.status, 201) << a.body;
    return a.Header("location");
  }
  Answer Patch(const std::string& at, size_t offset, const std::string& bytes,
               Headers more = {}) const {
    // The usual headers are added to the caller's and do not replace them. A caller who passes its
    // own Content-Type would send two, which is why the test over PatchCases builds its headers
    // itself.
    more.emplace_back("Tus-Resumable", "1.0.0");
    more.emplace_back("Upload-Offset", std::to_string(offset));
    more.emplace_back("Content-Type", "application/offset+octet-stream");
    return Send({.method = "PATCH", .target = at, .headers = more, .body = bytes});
  }
  Answer Head(const std::string& at) const {
    return Send({.method = "HEAD", .target = at, .headers = {{"Tus-Resumable", "1.0.0"}}});
  }

  web::Application& app() { return *app_; }
  int port() const { return port_; }
  void Advance(std::int64_t seconds) { now_ += seconds; }

 private:
  // Atomic because server threads read the clock while the test moves it. It stands first so that
  // it outlives the application that reads it, as members are destroyed in reverse order; for the
  // same reason the adapter comes after the application it refers to.
  std::atomic<std::int64_t> now_{1'800'000'000};
  std::unique_ptr<web::Application> app_;
  std::unique_ptr<http::HttpServerAdapter> server_;
  std::thread listener_;
  int port_ = 0;
};

class ResumableTest : public ::testing::Test {
 protected:
  std::filesystem::path Data() const { return drive_.root() / "var"; }
  std::filesystem::path Uploads() const { return Data() / "uploads"; }
  // A missing file reads as empty, so comparing with non-empty bytes also shows that the file was
  // stored.
  std::string Stored(const std::string& name) const {
    std::ifstream in(Uploads() / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // The working files left in the upload directory.
  int WorkingFiles() const {
    int n = 0;
    // The directory may not exist yet, and iterating over a missing one would throw.
    if (std::filesystem::exists(Uploads())) {
      for (const auto& e : std::filesystem::directory_iterator(Uploads())) {
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test.
        n += e.path().filename().string().rfind("~kelvo-", 0) == 0 ? 1 : 0;
      }
    }
    return n;
  }

  testing::MappedDrives drive_;
};

TEST_F(ResumableTest, PiecesMakeOneStoredFileAndTheHeadFollowsThem) {
  Server s(Data());
  const std::string bytes = Bytes(300000);
  const std::string at = s.Create("notes.txt", bytes.size());
  ASSERT_EQ(at.rfind("/api/resumable/", 0), 0u);
  // The working file exists from the creation on, before a single byte has arrived.
  EXPECT_EQ(WorkingFiles(), 1);

  Answer head = s.Head(at);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.Header("upload-offset"), "0");
  EXPECT_EQ(head.Header("upload-length"), "300000");
  EXPECT_EQ(head.Header("tus-resumable"), "1.0.0");

  Answer first = s.Patch(at, 0, bytes.substr(0, 100000));
  EXPECT_EQ(first.status, 204) << first.body;
  EXPECT_EQ(first.Header("upload-offset"), "100000");
  EXPECT_FALSE(first.Header("upload-expires").empty());
  EXPECT_EQ(s.Head(at).Header("upload-offset"), "100000");

  // This piece brings the offset to the declared 300000, so its answer is the one that reports the
  // outcome, the stored name and the URL.
  Answer last = s.Patch(at, 100000, bytes.substr(100000));
  EXPECT_EQ(last.status, 204) << last.body;
  EXPECT_EQ(last.Header("kelvo-outcome"), "stored");
  EXPECT_EQ(last.Header("kelvo-stored-name"), "notes.txt");
  EXPECT_EQ(last.Header("kelvo-stored-url"), "/files/disk/notes.txt");
  // Compared inside EXPECT_TRUE so that a failure does not print 300000 bytes twice.
  EXPECT_TRUE(Stored("notes.txt") == bytes);
  EXPECT_EQ(WorkingFiles(), 0);
  // A finished upload still answers at its full offset, so a client that lost the last answer can
  // learn that everything arrived.
  EXPECT_EQ(s.Head(at).Header("upload-offset"), "300000");
}

TEST_F(ResumableTest, OptionsNameTheProtocolAndItsLimits) {
  Server s(Data(), [](web::WebOptions& o) { o.resumable.max_size = 5000; });
  // Sent without Tus-Resumable, since a client asks this before it knows which version the server
  // speaks.
  Answer a = s.Send({.method = "OPTIONS", .target = "/api/resumable/"});
  EXPECT_EQ(a.status, 204);
  EXPECT_EQ(a.Header("tus-version"), "1.0.0");
  EXPECT_EQ(a.Header("tus-max-size"), "5000");
  EXPECT_EQ(a.Header("tus-extension"),
            "creation,creation-with-upload,expiration,termination,checksum");
  EXPECT_EQ(a.Header("tus-checksum-algorithm"), "sha1,sha256");
}

struct CreationCase {
  std::string what;
  Headers headers = {};
  int want_status = 0;
  std::string want_piece;
};

// Each row breaks one thing and leaves the rest valid. With a largest size of 5000 and a quota of
// 2000, 5001 fails on the size and 3000 passes it but fails on the quota; both answer 413, so the
// words tell them apart. The reserved name ends in .txt, so its refusal cannot come from the
// extension.
std::vector<CreationCase> CreationCases() {
  const std::string tus = "1.0.0";
  return {
      {.what = "no_protocol_version",
       .headers = {{"Upload-Length", "10"}, {"Upload-Metadata", Metadata("a.txt")}},
       .want_status = 412,
       .want_piece = "version 1.0.0"},
      {.what = "no_length",
       .headers = {{"Tus-Resumable", tus}, {"Upload-Metadata", Metadata("a.txt")}},
       .want_status = 400,
       .want_piece = "length"},
      {.what = "deferred_length",
       .headers = {{"Tus-Resumable", tus},
                   {"Upload-Defer-Length", "1"},
                   {"Upload-Metadata", Metadata("a.txt")}},
       .want_status = 400,
       .want_piece = "needs the file's length"},
      {.what = "length_not_a_number",
       .headers = {{"Tus-Resumable", tus},
                   {"Upload-Length", "-5"},
                   {"Upload-Metadata", Metadata("a.txt")}},
       .want_status = 400,
       .want_piece = "not a length"},
      {.what = "over_the_largest_upload",
       .headers = {{"Tus-Resumable", tus},
                   {"Upload-Length", "5001"},
                   {"Upload-Metadata", Metadata("a.txt")}},
       .want_status = 413,
       .want_piece = "5000 bytes"},
      {.what = "metadata_not_base64",
       .headers = {{"Tus-Resumable", tus},
                   {"Upload-Length", "10"},
                   {"Upload-Metadata", "filename !!!"}},
       .want_status = 400,
       .want_piece = "metadata"},
      {.what = "no_file_name",
       .headers = {{"Tus-Resumable", tus},
                   {"Upload-Length", "10"},
                   {"Upload-Metadata", "filetype " + Base64("text/plain")}},
       .want_status = 400,
       .want_piece = "names no file"},
      {.what = "extension_refused",
       .headers = {{"Tus-Resumable", tus},
                   {"Upload-Length", "10"},
                   {"Upload-Metadata", Metadata("evil.exe")}},
       .want_status = 422,
       .want_piece = "not accepted"},
      {.what = "reserved_name",
       .headers = {{"Tus-Resumable", tus},
                   {"Upload-Length", "10"},
                   {"Upload-Metadata", Metadata("~kelvo-notes.txt")}},
       .want_status = 422,
       .want_piece = "refused"},
      {.what = "over_the_quota",
       .headers = {{"Tus-Resumable", tus},
                   {"Upload-Length", "3000"},
                   {"Upload-Metadata", Metadata("big.txt")}},
       .want_status = 413,
       .want_piece = "quota"},
  };
}

class CreationRefusals : public ResumableTest,
                         public ::testing::WithParamInterface<CreationCase> {};

TEST_P(CreationRefusals, AreAnsweredInWordsBeforeAByteAndLeaveNothing) {
  const CreationCase& c = GetParam();
  Server s(Data(), [](web::WebOptions& o) {
    o.resumable.max_size = 5000;
    o.settings.quota = "2000";
  });
  // The second round meets the same server, so a refusal that left something behind could also
  // show there.
  for (bool cgi : {false, true}) {
    Exchange e{.method = "POST", .target = "/api/resumable/", .headers = c.headers};
    Answer a = cgi ? s.Cgi(e) : s.Send(e);
    EXPECT_EQ(a.status, c.want_status) << (cgi ? "cgi " : "http ") << a.body;
    EXPECT_NE(a.body.find(c.want_piece), std::string::npos) << a.body;
    // A Location would invite the client to send bytes to an upload that does not exist.
    EXPECT_TRUE(a.Header("location").empty());
  }
  EXPECT_EQ(WorkingFiles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Resumable, CreationRefusals, ::testing::ValuesIn(CreationCases()),
                         testing::CaseName<CreationCase>);

struct PatchCase {
  std::string what;
  size_t offset = 0;
  std::string bytes;
  Headers headers = {};
  int want_status = 0;
  std::string want_offset;  // the Head's Upload-Offset afterwards
};

// The upload is 100 bytes long, so 101 are refused whole and the offset stays 0 instead of moving
// to 100. A checksum that fails also takes back the whole piece, while the same ten bytes with the
// right sum move the offset to 10. The md5 row is refused for its kind, as the server offers sha1
// and sha256.
std::vector<PatchCase> PatchCases() {
  const std::string piece = "0123456789";
  return {
      {.what = "at_the_wrong_offset",
       .offset = 3,
       .bytes = piece,
       .want_status = 409,
       .want_offset = "0"},
      {.what = "not_offset_bytes",
       .bytes = piece,
       .headers = {{"Content-Type", "text/plain"}},
       .want_status = 415,
       .want_offset = "0"},
      {.what = "past_the_end", .bytes = Bytes(101), .want_status = 400, .want_offset = "0"},
      {.what = "checksum_matching",
       .bytes = piece,
       .headers = {{"Upload-Checksum", "sha256 " + Sha256Base64(piece)}},
       .want_status = 204,
       .want_offset = "10"},
      {.what = "checksum_not_matching",
       .bytes = piece,
       .headers = {{"Upload-Checksum", "sha256 " + Sha256Base64("other bytes")}},
       .want_status = 460,
       .want_offset = "0"},
      {.what = "checksum_of_an_unknown_kind",
       .bytes = piece,
       .headers = {{"Upload-Checksum", "md5 " + Base64("0123456789abcdef")}},
       .want_status = 400,
       .want_offset = "0"},
      {.what = "plain_piece", .bytes = piece, .want_status = 204, .want_offset = "10"},
  };
}

class PatchAnswers : public ResumableTest, public ::testing::WithParamInterface<PatchCase> {};

TEST_P(PatchAnswers, MoveTheOffsetOnlyForBytesTaken) {
  const PatchCase& c = GetParam();
  Server s(Data());
  for (bool cgi : {false, true}) {
    // A new upload for each way, so that bytes taken over HTTP do not shift the offset expected
    // under CGI.
    const std::string at = s.Create("a.txt", 100);
    Headers headers = c.headers;
    headers.emplace_back("Tus-Resumable", "1.0.0");
    headers.emplace_back("Upload-Offset", std::to_string(c.offset));
    // Only the first header is looked at, so a row that brings its own Content-Type must list it
    // first or two would be sent.
    if (c.headers.empty() || c.headers[0].first != "Content-Type") {
      headers.emplace_back("Content-Type", "application/offset+octet-stream");
    }
    Exchange e{.method = "PATCH", .target = at, .headers = headers, .body = c.bytes};
    Answer a = cgi ? s.Cgi(e) : s.Send(e);
    EXPECT_EQ(a.status, c.want_status) << (cgi ? "cgi " : "http ") << a.body;
    EXPECT_EQ(s.Head(at).Header("upload-offset"), c.want_offset);
  }
}

INSTANTIATE_TEST_SUITE_P(Resumable, PatchAnswers, ::testing::ValuesIn(PatchCases()),
                         testing::CaseName<PatchCase>);

TEST_F(ResumableTest, ARefusalIsWordsOrJsonAsTheClientAsks) {
  Server s(Data());
  Headers headers = {{"Tus-Resumable", "1.0.0"},
                     {"Upload-Length", "10"},
                     {"Upload-Metadata", Metadata("tool.exe")}};
  Answer words = s.Send({.method = "POST", .target = "/api/resumable/", .headers = headers});
  EXPECT_EQ(words.status, 422);
  EXPECT_EQ(words.Header("content-type"), "text/plain; charset=utf-8");
  // The accepted list comes from the settings in Server, txt and bin in that order; changing them
  // there changes this sentence.
  EXPECT_EQ(words.body,
            "The file cannot be uploaded: its name ends in .exe, which is not accepted "
            "(accepted: .txt, .bin).\n");
  EXPECT_EQ(words.Header("kelvo-outcome"), "refused_extension");
  // The Accept header is the only difference between the two requests. Status and outcome header
  // must stay the same, so a script can rely on them whichever body it asked for.
  headers.emplace_back("Accept", "application/json");
  Answer json = s.Send({.method = "POST", .target = "/api/resumable/", .headers = headers});
  EXPECT_EQ(json.status, 422);
  EXPECT_EQ(json.Header("content-type"), "application/json; charset=utf-8");
  EXPECT_NE(json.body.find("\"error\":\"The file cannot be uploaded"), std::string::npos)
      << json.body;
  EXPECT_EQ(json.Header("kelvo-outcome"), "refused_extension");
}

TEST_F(ResumableTest, UnknownUploadsAreNotFound) {
  Server s(Data());
  EXPECT_EQ(s.Head("/api/resumable/0123456789abcdef0123456789abcdef").status, 404);
  // Unlike the id before it, this is no well-formed id at all, and it gets the same answer as an
  // upload that does not exist.
  EXPECT_EQ(s.Head("/api/resumable/../../etc").status, 404);
  EXPECT_EQ(s.Patch("/api/resumable/0123456789abcdef0123456789abcdef", 0, "x").status, 404);
}

// Sends the head and `sent` bytes of a PATCH declaring `declared`, then closes.
void CutPatch(int port, const std::string& at, size_t declared, const std::string& sent) {
  std::string raw = "PATCH " + at +
                    " HTTP/1.1\r\nHost: x\r\nTus-Resumable: 1.0.0\r\nUpload-Offset: 0\r\n"
                    "Content-Type: application/offset+octet-stream\r\nContent-Length: " +
                    std::to_string(declared) + "\r\n\r\n" + sent;
  int fd = testing::ConnectLoopback(port);
  // MSG_NOSIGNAL turns a connection closed by the server into an error return; the signal would
  // otherwise kill the test program. A failed ASSERT leaves just this helper, not the calling
  // test.
  ASSERT_EQ(send(fd, raw.data(), raw.size(), MSG_NOSIGNAL), static_cast<ssize_t>(raw.size()));
  close(fd);
}

TEST_F(ResumableTest, ACutPieceKeepsTheBytesItDeliveredAndTheUploadGoesOnFromThere) {
  Server s(Data());
  const std::string bytes = Bytes(2000000);
  const std::string at = s.Create("cut.bin", bytes.size());
  // Declares 2000000 bytes and delivers 1200000, so the server sees the connection end in the
  // middle of a body.
  CutPatch(s.port(), at, bytes.size(), bytes.substr(0, 1200000));
  // What the server had read of it when the connection ended counts; the library may drop
  // what it held unread.
  std::string reached = "0";
  // The server notices the closed connection in its own time, so the offset is polled for up to
  // 500 rounds of 10 ms, about five seconds, until it leaves 0.
  for (int i = 0; i < 500 && reached == "0"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    reached = s.Head(at).Header("upload-offset");
  }
  const size_t offset = std::stoul(reached);
  EXPECT_GT(offset, 0u);
  EXPECT_LE(offset, 1200000u);
  // Goes on from the offset the server names and not from 1200000. Sending from the latter could
  // leave a gap, and the comparison below would show it.
  Answer rest = s.Patch(at, offset, bytes.substr(offset));
  EXPECT_EQ(rest.status, 204) << rest.body;
  EXPECT_TRUE(Stored("cut.bin") == bytes);
}

// Opens a connection that sends the head of a PATCH and three of its 1000 bytes, and stays.
int StartedPatch(int port, const std::string& at) {
  int fd = testing::ConnectLoopback(port);
  const std::string head = "PATCH " + at +
                           " HTTP/1.1\r\nHost: x\r\nTus-Resumable: 1.0.0\r\nUpload-Offset: 0\r\n"
                           "Content-Type: application/offset+octet-stream\r\n"
                           "Content-Length: 1000\r\n\r\nabc";
  EXPECT_EQ(send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  // The socket is left open and belongs to the caller, who must close it; closing is also what
  // ends the unfinished piece.
  return fd;
}

TEST_F(ResumableTest, AnUploadTakesOnePieceAtATime) {
  Server s(Data());
  const std::string at = s.Create("busy.bin", 1000);
  // A piece that is refused for its checksum holds the upload only for a moment; when it
  // happens to hold it as the long piece starts, the long one is answered and starts anew.
  const Headers wrong_sum = {{"Upload-Checksum", "sha256 " + Sha256Base64("not xyz")}};
  int status = 0;
  int fd = StartedPatch(s.port(), at);
  for (int i = 0; i < 500 && status != 423; ++i) {
    // The sum does not fit "xyz", so a probe that does get in is refused and leaves the offset at
    // 0, where the long piece has to start.
    status = s.Patch(at, 0, "xyz", wrong_sum).status;
    char answer = 0;
    // The long piece has sent 3 of its 1000 bytes, so a byte to read means that the server has
    // already turned it away. MSG_DONTWAIT makes this a glance that does not block while the piece
    // is still being taken.
    if (status != 423 && recv(fd, &answer, 1, MSG_DONTWAIT) > 0) {
      close(fd);
      fd = StartedPatch(s.port(), at);
    }
    if (status != 423) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  EXPECT_EQ(status, 423);
  // Ends the long piece short of its length and so frees the upload.
  close(fd);
  // Once the long piece has ended (its bytes counted, which may move the offset between a
  // HEAD and the next piece: 409), the upload takes the next one where it stands.
  for (int i = 0; i < 500 && (status == 423 || status == 409); ++i) {
    // Read again in each round, because the three bytes "abc" may be counted between two tries.
    const std::string offset = s.Head(at).Header("upload-offset");
    status = s.Patch(at, std::stoul(offset), "xyz").status;
    if (status == 423 || status == 409) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  EXPECT_EQ(status, 204);
}

TEST_F(ResumableTest, AnExpiredUploadIsGoneWithItsWorkingFileAndItsShareOfTheQuota) {
  Server s(Data(), [](web::WebOptions& o) {
    o.settings.quota = "1000";
    o.resumable.expiry = std::chrono::seconds(60);
  });
  const std::string at = s.Create("first.txt", 900);
  ASSERT_FALSE(at.empty());
  const Exchange second = Creation("second.txt", 900);
  // The first upload holds its declared 900 bytes of the quota although none has arrived: 900 +
  // 900 is over 1000.
  EXPECT_EQ(s.Send(second).status, 413);

  // One second past the expiry of 60. No call to Sweep follows: the next requests alone must find
  // the upload gone and its 900 bytes free again, so that the creation refused above now succeeds.
  s.Advance(61);
  EXPECT_EQ(s.Head(at).status, 404);
  EXPECT_EQ(WorkingFiles(), 0);
  EXPECT_EQ(s.Send(second).status, 201);
}

TEST_F(ResumableTest, TheSweepTakesAwayExpiredUploads) {
  Server s(Data(), [](web::WebOptions& o) { o.resumable.expiry = std::chrono::seconds(60); });
  const std::string at = s.Create("left.txt", 100);
  ASSERT_EQ(s.Patch(at, 0, "0123456789").status, 204);
  // Half of the 60 seconds, so the sweep that follows must leave the upload alone.
  s.Advance(30);
  s.app().Sweep();
  EXPECT_EQ(WorkingFiles(), 1);
  s.Advance(31);
  // The clock is now at 61 seconds, yet the file is still there: time passing removes nothing
  // until a sweep or a request comes by.
  EXPECT_EQ(WorkingFiles(), 1);
  s.app().Sweep();
  EXPECT_EQ(WorkingFiles(), 0);
  EXPECT_EQ(s.Head(at).status, 404);
}

TEST_F(ResumableTest, ARestartedServerResumesWhereTheLastOneStopped) {
  const std::string bytes = Bytes(50000);
  std::string at;
  {
    // The inner block ends the first server completely before the second one opens the same data
    // directory. The upload's path is declared outside so that it outlives it.
    Server s(Data());
    at = s.Create("restart.bin", bytes.size());
    ASSERT_EQ(s.Patch(at, 0, bytes.substr(0, 20000)).status, 204);
  }
  Server again(Data());
  // The new server shares no memory with the old one, so the offset must come from what was kept
  // in the data directory.
  EXPECT_EQ(again.Head(at).Header("upload-offset"), "20000");
  Answer rest = again.Patch(at, 20000, bytes.substr(20000));
  EXPECT_EQ(rest.status, 204) << rest.body;
  EXPECT_TRUE(Stored("restart.bin") == bytes);
}

TEST_F(ResumableTest, ACancelledUploadLeavesNothing) {
  Server s(Data());
  const std::string at = s.Create("gone.txt", 100);
  ASSERT_EQ(s.Patch(at, 0, "0123").status, 204);
  // DELETE is the protocol's termination. Afterwards neither the upload, nor its working file, nor
  // a file under the final name may be left.
  Answer a = s.Send({.method = "DELETE", .target = at, .headers = {{"Tus-Resumable", "1.0.0"}}});
  EXPECT_EQ(a.status, 204);
  EXPECT_EQ(s.Head(at).status, 404);
  EXPECT_EQ(WorkingFiles(), 0);
  EXPECT_FALSE(std::filesystem::exists(Uploads() / "gone.txt"));
}

TEST_F(ResumableTest, TheConflictPolicyRulesAtTheEnd) {
  Server s(Data(), [](web::WebOptions& o) { o.on_conflict = storage::ConflictPolicy::kRefuse; });
  // The test puts the earlier file in place itself, so it makes sure of the directory first; the
  // call does nothing if it exists.
  std::filesystem::create_directories(Uploads());
  std::ofstream(Uploads() / "taken.txt") << "the first";
  // The creation is accepted although the name is taken. The conflict is judged when the last byte
  // is in, as another upload could take or free the name in between.
  const std::string at = s.Create("taken.txt", 5);
  Answer a = s.Patch(at, 0, "later");
  EXPECT_EQ(a.status, 409) << a.body;
  EXPECT_EQ(a.Header("kelvo-outcome"), "refused_exists");
  EXPECT_EQ(Stored("taken.txt"), "the first");
  EXPECT_EQ(WorkingFiles(), 0);
  // A refusal at the end also ends the upload, in contrast to a stored one, whose HEAD goes on
  // answering.
  EXPECT_EQ(s.Head(at).status, 404);
}

TEST_F(ResumableTest, UnderTheRenamePolicyTheFileTakesTheNextFreeName) {
  Server s(Data());
  std::filesystem::create_directories(Uploads());
  std::ofstream(Uploads() / "same.txt") << "the first";
  // No policy is set here, so this also pins that renaming is the default.
  const std::string at = s.Create("same.txt", 5);
  Answer a = s.Patch(at, 0, "later");
  EXPECT_EQ(a.status, 204) << a.body;
  EXPECT_EQ(a.Header("kelvo-outcome"), "renamed");
  EXPECT_EQ(Stored("same.txt"), "the first");
  // The header carries the name percent-encoded, as it holds a space and parentheses, so it is
  // decoded before the comparison.
  EXPECT_EQ(PercentDecoded(a.Header("kelvo-stored-name")), "same (1).txt");
  EXPECT_EQ(Stored("same (1).txt"), "later");
}

TEST_F(ResumableTest, TooManyUnfinishedUploadsFromOneAddress) {
  Server s(Data(), [](web::WebOptions& o) {
    o.resumable.per_address = 2;
    o.resumable.total = 3;
  });
  s.Create("1.txt", 10);
  s.Create("2.txt", 10);
  Exchange third = Creation("3.txt", 10);
  // Two uploads from the loopback address fill its share of 2, so the third is refused for the
  // address (429), though the total of 3 still has room.
  EXPECT_EQ(s.Send(third).status, 429);
  third.remote_addr = "127.0.0.9";
  // Under CGI the exchange names the client's address, so one test can play several. This one has
  // no uploads yet and brings the total to 3.
  EXPECT_EQ(s.Cgi(third).status, 201);
  third.remote_addr = "127.0.0.10";
  // Another new address, well under its own share, now meets the full total, which answers 503 and
  // not 429.
  EXPECT_EQ(s.Cgi(third).status, 503);
  EXPECT_EQ(WorkingFiles(), 3);
}

struct AtOnceCase {
  std::string what;
  std::function<void(web::WebOptions&)> limit;
  size_t length = 0;
  int want_refusal = 0;  // the status of all but one
};

class CreationsAtOnce : public ResumableTest, public ::testing::WithParamInterface<AtOnceCase> {};

TEST_P(CreationsAtOnce, CannotPassALimitTogether) {
  const AtOnceCase& c = GetParam();
  Server s(Data(), c.limit);
  // Sized before the threads start and not changed after, so each client writes its own element
  // without a lock.
  std::vector<int> statuses(8);
  std::vector<std::thread> clients;
  for (size_t i = 0; i < statuses.size(); ++i) {
    // The index is captured by value, since the loop goes on changing it; the rest may be captured
    // by reference because all threads are joined before it goes out of scope.
    clients.emplace_back(
        [&, i] { statuses[i] = s.Send(Creation(std::to_string(i) + ".txt", c.length)).status; });
  }
  for (auto& client : clients) {
    client.join();
  }
  // Exactly one may get in: 600 bytes fit a quota of 1000 and 1200 do not. If the server checked
  // the limit and recorded the upload in two separate steps, several clients could pass the check
  // before any was counted.
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 201), 1)
      << ::testing::PrintToString(statuses);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), c.want_refusal), 7);
  EXPECT_EQ(WorkingFiles(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Resumable, CreationsAtOnce,
    ::testing::Values(AtOnceCase{.what = "the last space of the quota",
                                 .limit = [](web::WebOptions& o) { o.settings.quota = "1000"; },
                                 .length = 600,
                                 .want_refusal = 413},
                      AtOnceCase{.what = "one unfinished upload an address may hold",
                                 .limit = [](web::WebOptions& o) { o.resumable.per_address = 1; },
                                 .length = 10,
                                 .want_refusal = 429}),
    testing::CaseName<AtOnceCase>);

TEST_F(ResumableTest, ACreationWithAnEmptyBodyUnderCgiCarriesNoBytes) {
  Server s(Data());
  // The declared length is "0" and there is no Content-Type. An empty body must count as no first
  // piece and not be refused for its missing type.
  Answer a = s.Cgi({.method = "POST",
                    .target = "/api/resumable/",
                    .headers = {{"Tus-Resumable", "1.0.0"},
                                {"Upload-Length", "10"},
                                {"Upload-Metadata", Metadata("empty-body.txt")}},
                    .declared_length = "0"});
  EXPECT_EQ(a.status, 201) << a.body;
  // All ten bytes go in at offset 0, which shows that the creation counted none.
  EXPECT_EQ(s.Patch(a.Header("location"), 0, "0123456789").status, 204);
  EXPECT_EQ(Stored("empty-body.txt"), "0123456789");
}

TEST_F(ResumableTest, TheDatabaseStoreTakesTheWholeFile) {
  Server s(Data(), [](web::WebOptions& o) { o.settings.store = web::StoreMode::kDatabaseOnly; });
  const std::string bytes = Bytes(40000);
  const std::string at = s.Create("row.bin", bytes.size());
  Answer a = s.Patch(at, 0, bytes);
  ASSERT_EQ(a.status, 204) << a.body;
  EXPECT_EQ(a.Header("kelvo-outcome"), "stored");
  EXPECT_EQ(a.Header("kelvo-stored-url").rfind("/files/db/", 0), 0u);
  // With this store the file is not checked in the upload directory but fetched back through the
  // URL the answer gave.
  EXPECT_TRUE(s.Send({.method = "GET", .target = a.Header("kelvo-stored-url")}).body == bytes);
  EXPECT_EQ(WorkingFiles(), 0);
  Answer list = s.Send({.method = "GET", .target = "/api/files"});
  EXPECT_NE(list.body.find("row.bin"), std::string::npos) << list.body;
}

TEST_F(ResumableTest, ACreationMayCarryTheFirstBytes) {
  Server s(Data());
  // Ten of the declared twenty bytes travel with the creation, marked by the same content type
  // that a PATCH needs.
  Answer a = s.Send({.method = "POST",
                     .target = "/api/resumable/",
                     .headers = {{"Tus-Resumable", "1.0.0"},
                                 {"Upload-Length", "20"},
                                 {"Upload-Metadata", Metadata("early.txt")},
                                 {"Content-Type", "application/offset+octet-stream"}},
                     .body = "0123456789"});
  EXPECT_EQ(a.status, 201) << a.body;
  EXPECT_EQ(a.Header("upload-offset"), "10");
  // Continues at 10, the offset the creation reported; starting again at 0 would be a conflict.
  EXPECT_EQ(s.Patch(a.Header("location"), 10, "abcdefghij").status, 204);
  EXPECT_EQ(Stored("early.txt"), "0123456789abcdefghij");
}

}  // namespace
}  // namespace kelvo
