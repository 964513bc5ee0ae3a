// `kelvo upload --http FILE`: whole raw HTTP/1.1 requests, as captured off the wire, replay
// unchanged: the request line's query, the headers (folded lines too), a body by
// Content-Length or chunked; unusable messages are refused with a message.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/mapped_drives.h"
#include "support/run_process.h"

namespace kelvo {
namespace {

using nlohmann::json;

// Builds raw HTTP requests as byte strings, has the tool replay each from a file, and checks
// either the JSON report and the stored file or the refusal. One multipart body holding every byte
// value serves nearly all the cases, sent whole or cut up by Chunked(). Replay() writes the
// request into a temporary mapped drive, runs the upload against that drive and returns the status
// and both outputs. The cases of a test share that drive, so the accepting test clears the upload
// folder before each one.
std::string AllBytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  return s;
}

// A text field, then a file whose content includes NUL, CR and LF, so a reader that stops at a
// line end or a NUL would lose data. The file name is a full client path: the report must keep it
// as CliPath while the file is stored as a.bin.
const std::string kBody =
    "--B\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhi there\r\n"
    "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"C:\\docs\\a.bin\"\r\n"
    "Content-Type: application/octet-stream\r\n\r\n" +
    AllBytes() + "\r\n--B--\r\n";

// Cuts are offsets into the body, strictly ascending, above 0 and below its size: a repeated
// offset would write a chunk of size 0, which marks the end. With cuts {3, 50, 120} the 442 bytes
// of kBody go out in chunks of 3, 2f, 46 and 142 (hexadecimal). The tail follows the final 0 line
// and must bring any trailer lines and the closing empty line.
std::string Chunked(const std::string& body, const std::vector<size_t>& cuts,
                    const std::string& tail) {
  std::string out;
  size_t at = 0;
  // One pass more than there are cuts, the last taking what remains up to the end of the body.
  for (size_t i = 0; i <= cuts.size(); ++i) {
    size_t end = i < cuts.size() ? cuts[i] : body.size();
    char size[32];
    std::snprintf(size, sizeof size, "%zx", end - at);
    // Only the second chunk carries an extension, so sizes with and without one are both read. The
    // size counts the data alone, not the line end after it.
    out += std::string(size) + (i == 1 ? ";name=value" : "") + "\r\n" + body.substr(at, end - at) +
           "\r\n";
    at = end;
  }
  return out + "0\r\n" + tail;
}

struct RunResult {
  int exit_code;
  std::string out;
  std::string err;
};

class RawRequest : public ::testing::Test {
 protected:
  RunResult Replay(const std::string& raw) {
    auto request = drive_.Root() / "request.http";
    std::ofstream(request, std::ios::binary) << raw;
    auto err = drive_.Root() / "stderr.txt";
    std::string cmd = std::string(KELVO_TOOL) + " upload --http '" + request.string() +
                      "' --drive 'C=" + drive_.Root().string() +
                      "' --set 'UpLoadPath=C:\\up' --call FileExtensionList 2>'" + err.string() +
                      "'";
    testing::ProcessResult r = testing::RunCommand(cmd, false);
    return {r.status, r.output, drive_.ReadFile("stderr.txt")};
  }
  testing::MappedDrives drive_;
};

struct Accepted {
  const char* what;
  std::string raw;
  std::string stored_name;  // "" when no file is stored
  std::string stored_bytes;
};

TEST_F(RawRequest, ReplaysCapturedRequests) {
  const std::string head = "Host: example\r\nContent-Type: multipart/form-data; boundary=B\r\n";
  const std::string length = "Content-Length: " + std::to_string(kBody.size()) + "\r\n";
  // In the case where chunking overrides the length, obeying Content-Length: 3 would leave only
  // three bytes of the body, and the capital in "Chunked" shows that case does not matter. The
  // last case sends kBody with nothing announcing it, so it must not be read as a body.
  const std::vector<Accepted> cases = {
      {"Content-Length and the query's stored name",
       "POST /upload?ServerName1=named.bin HTTP/1.1\r\n" + head + length + "\r\n" + kBody,
       "named.bin", AllBytes()},
      {"lines ending in LF alone",
       "POST /upload HTTP/1.1\nHost: x\nContent-Type: multipart/form-data; boundary=B\n" +
           std::string("Content-Length: ") + std::to_string(kBody.size()) + "\n\n" + kBody,
       "a.bin", AllBytes()},
      {"chunked, with a chunk extension and a trailer",
       "POST /upload?ServerName1=chunked.bin HTTP/1.1\r\n" + head +
           "Transfer-Encoding: chunked\r\n\r\n" +
           Chunked(kBody, {3, 50, 120}, "X-Checksum: none\r\n\r\n"),
       "chunked.bin", AllBytes()},
      {"chunked overrides Content-Length",
       "POST /upload HTTP/1.1\r\n" + head +
           "Content-Length: 3\r\nTransfer-Encoding: Chunked\r\n\r\n" +
           Chunked(kBody, {100}, "\r\n"),
       "a.bin", AllBytes()},
      {"a proxy's absolute target",
       "POST http://example:8080/upload?ServerName1=abs.bin HTTP/1.1\r\n" + head + length + "\r\n" +
           kBody,
       "abs.bin", AllBytes()},
      {"bytes after Content-Length belong to the next request",
       "POST /upload HTTP/1.1\r\n" + head + length + "\r\n" + kBody + "GET / HTTP/1.1\r\n\r\n",
       "a.bin", AllBytes()},
      {"a folded Content-Type and blank lines before the request line",
       "\r\n\r\nPOST /upload HTTP/1.1\r\nContent-Type: multipart/form-data;\r\n boundary=B\r\n" +
           length + "\r\n" + kBody,
       "a.bin", AllBytes()},
      {"no length and no chunking: no body", "POST /upload HTTP/1.1\r\n" + head + "\r\n" + kBody,
       "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Several cases store a.bin, and a file left by an earlier one could pass for this one's.
    std::filesystem::remove_all(drive_.Host("up"));
    RunResult r = Replay(c.raw);
    // Stops here on failure, as the output may then not be JSON and parsing it would throw.
    ASSERT_EQ(r.exit_code, 0) << r.err;
    json report = json::parse(r.out);
    // The last step is the FileExtensionList call, which gives 1 even when no file arrived.
    EXPECT_EQ(report["steps"].back()["result"], 1);
    if (c.stored_name.empty()) {
      EXPECT_TRUE(report["UploadedFileInfo"].empty());
      EXPECT_TRUE(report["Form"].empty());
      continue;
    }
    EXPECT_EQ(report["Form"], json::parse(R"([{"Name":"note","Value":"hi there"}])"));
    // Must hold before element 0 is looked at below.
    ASSERT_EQ(report["UploadedFileInfo"].size(), 1u);
    EXPECT_EQ(report["UploadedFileInfo"][0]["FileName"], c.stored_name);
    EXPECT_EQ(report["UploadedFileInfo"][0]["CliPath"], "C:\\docs\\a.bin");
    EXPECT_EQ(drive_.ReadFile("up/" + c.stored_name), c.stored_bytes);
  }
}

struct Refused {
  const char* what;
  std::string raw;
  const char* message;
};

TEST_F(RawRequest, RefusesUnusableMessages) {
  const std::string head =
      "POST /upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=B\r\n";
  // Each message breaks one rule. The cut body announces 500 bytes where kBody has 442; the cut
  // chunk announces ff, that is 255, and brings three. The messages are matched in part, so their
  // wording around these words may change.
  const std::vector<Refused> cases = {
      {"a body cut short", head + "Content-Length: 500\r\n\r\n" + kBody, "the body ends after"},
      {"a chunk cut short", head + "Transfer-Encoding: chunked\r\n\r\nff\r\nabc",
       "ends inside a chunk"},
      {"a chunk size that is not hex",
       head + "Transfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n", "bad chunk size"},
      {"no end of the header section", head + "Content-Length: 0\r\n", "no end"},
      {"a request line of two words", "POST /upload\r\n\r\n", "request line"},
      {"not HTTP", "POST /upload SPDY/3\r\n\r\n", "is not HTTP"},
      {"two different lengths", head + "Content-Length: 4\r\nContent-Length: 5\r\n\r\nabcde",
       "different values"},
      {"a length that is not a number", head + "Content-Length: 12abc\r\n\r\n", "is not a length"},
      {"a transfer coding other than chunked", head + "Transfer-Encoding: gzip\r\n\r\n",
       "unsupported transfer coding"},
      {"a header line without a colon", head + "Nonsense\r\n\r\n", "not a header line"},
      {"an empty file", "", "no request line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = Replay(c.raw);
    EXPECT_EQ(r.exit_code, 2);
    // A refused request must leave standard output empty, so no partial report can be taken for a
    // result.
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace kelvo
