// The routes around the stored files and the results, as a browser meets them: an upload
// sent without script goes through Post/Redirect/Get to a result kept under an unguessable
// address; /files sorts and pages; the operator's delete needs the password and a request
// from the server's own page.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/mapped_drives.h"
#include "web/exchange.h"
#include "web/kept_result.h"
#include "web/operator_access.h"

namespace kelvo {
namespace {

using testing::Answer;
using testing::Exchange;

// The boundary here has to match the --XyZ delimiter lines that Body() writes; change one without
// the other and the parts are no longer found.
constexpr const char* kMultipart = "multipart/form-data; boundary=XyZ";
// Tied to kRightBasic, which holds this same password encoded: a change here needs a new
// kRightBasic, or the tests that sign in get refused.
constexpr const char* kPassword = "correct horse battery staple";
// "operator:" + kPassword, and a wrong one, in base64.
constexpr const char* kRightBasic = "Basic b3BlcmF0b3I6Y29ycmVjdCBob3JzZSBiYXR0ZXJ5IHN0YXBsZQ==";
constexpr const char* kWrongBasic = "Basic b3BlcmF0b3I6Y29ycmVjdCBob3JzZQ==";

// "PREFIX" followed by exactly `n` characters of `alphabet`.
bool Shaped(const std::string& s, const std::string& prefix, size_t n, const char* alphabet) {
  // The exact length is checked first, so the prefix and alphabet tests cover the whole string.
  // For "/result/" and n = 32 that means 8 + 32 = 40 characters, with the search for a foreign
  // character starting at index 8.
  return s.size() == prefix.size() + n && s.compare(0, prefix.size(), prefix) == 0 &&
         s.find_first_not_of(alphabet, prefix.size()) == std::string::npos;
}

// "YYYY-MM-DDTHH:MM:SSZ"
bool IsUtcTime(const std::string& s) {
  // In the pattern a 'd' stands for one digit and the other characters stand for themselves. Only
  // the form is checked, not the ranges, so "9999-99-99T99:99:99Z" would pass too.
  const std::string shape = "dddd-dd-ddTdd:dd:ddZ";
  if (s.size() != shape.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    // The conditional picks the test for this position: a digit where the pattern has 'd', the
    // same character elsewhere. The cast is needed because std::isdigit is undefined for negative
    // char values.
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(s[i])) : s[i] != shape[i]) {
      return false;
    }
  }
  return true;
}

// Builds a one-file form and ends it with the closing delimiter, so further parts can be put in
// front of the returned text but not after it. The name goes into the quoted filename unescaped,
// so it must not contain a double quote.
std::string Body(const std::string& name, const std::string& data) {
  return "--XyZ\r\nContent-Disposition: form-data; name=\"file1\"; filename=\"" + name +
         "\"\r\n\r\n" + data + "\r\n--XyZ--\r\n";
}

// Each test gets its own drive and its own application, so uploads, kept results and sign-in waits
// do not carry over from one test to the next.
class StoredFilesRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    web::WebOptions options;
    options.data_dir = (drive_.Root() / "var").string();
    // Setting a password is what turns the operator's routes on; with none set, /files/delete
    // answers 404, as DeletingIsOffByDefault checks.
    options.admin_password = kPassword;
    // The waits after a wrong password never end on their own here.
    options.sign_in_clock = [] { return std::int64_t{1'000'000'000'000}; };
    app_ = std::make_unique<web::Application>(options);
  }
  Answer Send(const Exchange& e) { return testing::OverCgi(*app_, e); }
  // Posts one file. The caller's headers decide how the server answers: a navigation gets a 303 to
  // a kept result, while a script or a plain client gets the result at once with 200. The vector
  // is taken by value because the content type is added to it.
  Answer Upload(const std::string& name, const std::string& data,
                std::vector<std::pair<std::string, std::string>> headers = {}) {
    headers.emplace_back("Content-Type", kMultipart);
    return Send(
        {.method = "POST", .target = "/upload", .headers = headers, .body = Body(name, data)});
  }
  // Must follow the data_dir given in SetUp(); tests look here for stored files and also write
  // here behind the application's back.
  std::filesystem::path Uploads() const { return drive_.Root() / "var" / "uploads"; }

  // Declared before app_ so that it is destroyed after it: the application is gone before the
  // drive holding its data goes.
  testing::MappedDrives drive_;
  std::unique_ptr<web::Application> app_;
};

TEST_F(StoredFilesRoutes, AFormSentWithoutScriptIsSentOnToItsResult) {
  // Sec-Fetch-Mode: navigate is what a browser sends when the page itself submits the form, and it
  // is what brings the redirect here.
  Answer posted = Upload("prg.txt", "once", {{"Sec-Fetch-Mode", "navigate"}});
  EXPECT_EQ(posted.status, 303);
  const std::string location = posted.Header("location");
  EXPECT_TRUE(Shaped(location, "/result/", 32, "0123456789abcdef")) << location;

  Answer result = Send({.target = location});
  EXPECT_EQ(result.status, 200);
  EXPECT_NE(result.body.find("<span id=\"summary\">The file was stored</span>"), std::string::npos)
      << result.body;
  // Asked for again (a reload): the same page, and the upload is not sent twice.
  EXPECT_EQ(Send({.target = location}).body, result.body);
  // One address serves both forms: the Accept header chooses between the page and the JSON report
  // of the same kept result.
  Answer as_json = Send({.target = location, .headers = {{"Accept", "application/json"}}});
  EXPECT_EQ(as_json.Header("content-type"), "application/json; charset=utf-8");
  EXPECT_NE(as_json.body.find("\"FileName\":\"prg.txt\""), std::string::npos) << as_json.body;

  // Well formed, with 32 hex digits, but no result was kept under it, so the 404 comes from the
  // lookup and carries the explanation for visitors.
  Answer gone = Send({.target = "/result/0123456789abcdef0123456789abcdef"});
  EXPECT_EQ(gone.status, 404);
  EXPECT_NE(gone.body.find("results are kept for a day"), std::string::npos);
  // The path is not resolved to /files, which would have answered 200.
  EXPECT_EQ(Send({.target = "/result/../files"}).status, 404);
}

// The kept results stay small whatever a form carries: a large field value is kept cut, and
// a result past either limit even so is the answer itself, nothing of it in the database.
struct KeptLimitCase {
  // The defaults describe a small upload under the normal limits, so a row names just what it
  // changes.
  const char* what = "";
  std::uint64_t result_max = web::kDefaultKeptResultMax;
  std::uint64_t all_max = web::kDefaultKeptResultsMax;
  // Length of the "note" field sent along with the file; this is what makes a result large.
  size_t field_bytes = 10;
  bool want_kept = true;
};

TEST(KeptResults, ResultsPastTheLimitsAreTheAnswerItself) {
  const KeptLimitCase cases[] = {
      {.what = "a small result is kept"},
      {.what = "a 1 MB field value is kept cut", .field_bytes = size_t{1024} * 1024},
      {.what = "past the limit of one result set lower", .result_max = 100, .want_kept = false},
      {.what = "past the limit of all results", .all_max = 1000, .want_kept = false},
      {.what = "no results kept at all", .all_max = 0, .want_kept = false},
  };
  // A fresh drive and application per row make the held bytes start at zero, so the checks on
  // HeldBytes() concern this row's upload alone.
  for (const auto& c : cases) {
    testing::MappedDrives drive;
    web::WebOptions options;
    options.data_dir = (drive.Root() / "var").string();
    options.kept_result_max = c.result_max;
    options.kept_results_max = c.all_max;
    options.log_sink = [](const std::string&) {};
    web::Application app(options);
    // The text field comes first because Body() closes the form. Both parts share the XyZ
    // boundary.
    const std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\n" +
                             std::string(c.field_bytes, 'v') + "\r\n" + Body("kept.txt", "k");
    // Every row asks as a navigating browser, which would normally be redirected; a 200 therefore
    // shows that the result was not kept and was answered directly.
    const Answer a = testing::OverCgi(
        app, {.method = "POST",
              .target = "/upload",
              .headers = {{"Content-Type", kMultipart}, {"Sec-Fetch-Mode", "navigate"}},
              .body = body});
    EXPECT_EQ(a.status, c.want_kept ? 303 : 200) << c.what;
    if (!c.want_kept) {
      EXPECT_NE(a.body.find("id=\"result\""), std::string::npos) << c.what;
    }
    const std::int64_t held = app.Data().results().HeldBytes();
    EXPECT_EQ(held > 0, c.want_kept) << c.what;
    // The smaller limit binds. With all_max = 0 the bound is 0, and with result_max = 100 at most
    // 100 bytes may be held, so a refused result leaves no partial rows counted.
    EXPECT_LE(held, static_cast<std::int64_t>(std::min(c.result_max, c.all_max))) << c.what;
    if (c.want_kept) {
      const Answer kept = testing::OverCgi(app, {.target = a.Header("location")});
      EXPECT_NE(kept.body.find("kept.txt"), std::string::npos) << c.what;
      // The notice gives the length before cutting: 1024 * 1024 = 1048576 for the long field. The
      // 10-character field must show no notice. A new row with another long value would need its
      // own number in the searched text.
      const bool cut = c.field_bytes > web::kKeptValueChars;
      EXPECT_EQ(
          kept.body.find("[cut here: the value was 1048576 characters long]") != std::string::npos,
          cut)
          << c.what;
      // The JSON form must show the same cut, since it is answered from the kept result and not
      // from the original upload.
      const Answer json = testing::OverCgi(
          app, {.target = a.Header("location"), .headers = {{"Accept", "application/json"}}});
      EXPECT_EQ(
          json.body.find("[cut here: the value was 1048576 characters long]") != std::string::npos,
          cut)
          << c.what;
    }
  }
}

TEST_F(StoredFilesRoutes, ScriptsAndProgramsGetTheResultItself) {
  Answer by_script =
      Upload("xhr.txt", "x", {{"Sec-Fetch-Mode", "cors"}, {"X-Requested-With", "XMLHttpRequest"}});
  EXPECT_EQ(by_script.status, 200);
  EXPECT_NE(by_script.body.find("id=\"result\""), std::string::npos);
  // A client that sends no Sec-Fetch-Mode at all is treated like a script: it gets the result
  // without having to follow a redirect.
  Answer by_curl = Upload("curl.txt", "x", {{"Accept", "*/*"}});
  EXPECT_EQ(by_curl.status, 200);
}

// The files are uploaded in the order b, a, c with sizes 20, 300 and 1. No expected list has that
// order, so a listing that merely followed the uploads would fail.
TEST_F(StoredFilesRoutes, TheListSortsAndPages) {
  Upload("b-middle.txt", std::string(20, 'b'));
  Upload("a-large.txt", std::string(300, 'a'));
  Upload("c-small.txt", "c");

  // Fetches one listing as JSON and returns its names in the order given, checking on the way that
  // each entry's time has the UTC form.
  auto names = [&](const std::string& query) {
    Answer a = Send({.target = "/files" + query, .headers = {{"Accept", "application/json"}}});
    EXPECT_EQ(a.status, 200);
    std::vector<std::string> out;
    const nlohmann::json j = nlohmann::json::parse(a.body);
    for (const auto& e : j["entries"]) {
      out.push_back(e["name"]);
      EXPECT_TRUE(IsUtcTime(e["modified"].get<std::string>())) << e["modified"];
    }
    return out;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(names("?sort=name"), (Names{"a-large.txt", "b-middle.txt", "c-small.txt"}));
  EXPECT_EQ(names("?sort=name&order=desc"), (Names{"c-small.txt", "b-middle.txt", "a-large.txt"}));
  EXPECT_EQ(names("?sort=size&order=asc"), (Names{"c-small.txt", "b-middle.txt", "a-large.txt"}));
  // Without an order, size starts with the largest (300, 20, 1), whereas name starts from a; the
  // default direction depends on the column.
  EXPECT_EQ(names("?sort=size"), (Names{"a-large.txt", "b-middle.txt", "c-small.txt"}));

  Answer page = Send({.target = "/files?sort=name"});
  EXPECT_NE(page.body.find("<time datetime=\""), std::string::npos);
  EXPECT_NE(
      page.body.find("<td class=\"size\" data-bytes=\"300\" title=\"300 bytes\">300 bytes</td>"),
      std::string::npos)
      << page.body;
  EXPECT_NE(page.body.find("aria-sort=\"ascending\""), std::string::npos);
  EXPECT_EQ(page.body.find("Delete"), std::string::npos) << "no delete before signing in";

  // Adds 101 files to the 3 uploaded ones, 104 in all. Counting from 1000 keeps the numbers at
  // four digits, so sorting by name is also sorting by number.
  for (int i = 0; i < 101; ++i) {
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the next listing reads the directory.
    std::ofstream(Uploads() / ("many-" + std::to_string(1000 + i) + ".txt")) << "m";
  }
  // Files others put there change the directory: the next listing reads it again.
  Answer second =
      Send({.target = "/files?sort=name&page=2", .headers = {{"Accept", "application/json"}}});
  auto j = nlohmann::json::parse(second.body);
  // With 100 entries to a page, the first holds the three uploads and many-1000 to many-1096,
  // which leaves 104 - 100 = 4 for the second: many-1097 to many-1100.
  EXPECT_EQ(j["total"], 104);
  EXPECT_EQ(j["pages"], 2);
  EXPECT_EQ(j["entries"].size(), 4u);
  EXPECT_NE(Send({.target = "/files?sort=name"}).body.find("Next page"), std::string::npos);
}

// The refusals come first and the successful delete last, because the same file has to survive
// them all. The sign-in clock stands still, so a wrong password sent from the usual address would
// block the later steps.
TEST_F(StoredFilesRoutes, OnlyTheSignedInOperatorDeletesAndOnlyFromTheServersPage) {
  Upload("doomed.txt", "d");
  ASSERT_TRUE(std::filesystem::exists(Uploads() / "doomed.txt"));
  // Already confirmed, so the refusals below are due to the sign-in or the request's origin and
  // not to a missing confirmation.
  std::string form = "where=disk&name=doomed.txt&confirm=yes";
  // Captures form by reference: assigning to form later changes what the next call sends.
  auto del = [&](std::vector<std::pair<std::string, std::string>> headers,
                 const std::string& from = {}) {
    headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    return Send({.method = "POST",
                 .target = "/files/delete",
                 .headers = headers,
                 .body = form,
                 .remote_addr = from});
  };

  // The origin is right and just the password is missing, so the answer is 401 with a challenge,
  // which makes a browser ask for it.
  Answer anonymous = del({{"Host", "up.example"}, {"Origin", "http://up.example"}});
  EXPECT_EQ(anonymous.status, 401);
  EXPECT_EQ(anonymous.Header("www-authenticate"),
            "Basic realm=\"Kelvo Upload operator\", charset=\"UTF-8\"");
  // A wrong password makes its address wait; it is tried from an address of its own.
  EXPECT_EQ(
      del({{"Host", "up.example"}, {"Origin", "http://up.example"}, {"Authorization", kWrongBasic}},
          "127.0.0.9")
          .status,
      401);
  // From here on the password is right and the origin is what fails, hence 403 instead of 401:
  // signing in again would not help.
  EXPECT_EQ(del({{"Host", "up.example"},
                 {"Origin", "http://evil.example"},
                 {"Authorization", kRightBasic}})
                .status,
            403);
  EXPECT_EQ(del({{"Host", "up.example"}, {"Authorization", kRightBasic}}).status, 403)
      << "neither Origin nor Referer";
  // Host and Origin agree here, yet the request is refused, so a matching Origin does not outweigh
  // Sec-Fetch-Site: cross-site.
  EXPECT_EQ(del({{"Host", "up.example"},
                 {"Sec-Fetch-Site", "cross-site"},
                 {"Origin", "http://up.example"},
                 {"Authorization", kRightBasic}})
                .status,
            403)
      << "the browser's own word counts";
  // Browsers send the word null as Origin for pages without a usable one, such as sandboxed
  // frames; it must not be taken for a missing header or a match.
  EXPECT_EQ(
      del({{"Host", "up.example"}, {"Origin", "null"}, {"Authorization", kRightBasic}}).status,
      403);
  EXPECT_TRUE(std::filesystem::exists(Uploads() / "doomed.txt"));

  Answer signed_in =
      Send({.target = "/files?operator=1", .headers = {{"Authorization", kRightBasic}}});
  EXPECT_NE(signed_in.body.find("aria-label=\"Delete doomed.txt\""), std::string::npos);
  // Operator mode is asked for by the query but granted by the password; without one the answer is
  // the challenge.
  EXPECT_EQ(Send({.target = "/files?operator=1"}).status, 401);

  EXPECT_NE(signed_in.body.find("href=\"/files?operator=1&amp;sort=name"), std::string::npos)
      << "sorting keeps operator mode";
  EXPECT_NE(signed_in.body.find("id=\"sign-out\""), std::string::npos);
  // Basic sign-in has no sign-out of its own, so the server answers 401 even to the right
  // password, which leads a browser to drop the one it remembers.
  Answer signed_out =
      Send({.target = "/files?signout=1", .headers = {{"Authorization", kRightBasic}}});
  EXPECT_EQ(signed_out.status, 401);
  EXPECT_NE(signed_out.Header("www-authenticate").find("signed out"), std::string::npos);

  // The first click asks; nothing goes before the confirmation's own button.
  form = "where=disk&name=doomed.txt";
  // Without confirm=yes the same route answers 200 with a page that holds the confirming button,
  // and the file stays.
  Answer asked = del(
      {{"Host", "up.example"}, {"Origin", "http://up.example"}, {"Authorization", kRightBasic}});
  EXPECT_EQ(asked.status, 200);
  EXPECT_NE(asked.body.find("name=\"confirm\" value=\"yes\""), std::string::npos) << asked.body;
  EXPECT_TRUE(std::filesystem::exists(Uploads() / "doomed.txt"));
  form = "where=disk&name=doomed.txt&confirm=yes";

  // A Referer from the server's own address is enough when there is no Origin; its path and query
  // do not stand in the way.
  Answer done = del({{"Host", "up.example"},
                     {"Referer", "http://up.example/files?operator=1"},
                     {"Authorization", kRightBasic}});
  EXPECT_EQ(done.status, 303);
  const std::string location = done.Header("location");
  // The address carries a 32-digit key to the notice and not the file's name, so the text shown
  // comes from the server's record.
  EXPECT_TRUE(Shaped(location, "/files?operator=1&deleted=", 32, "0123456789abcdef")) << location;
  EXPECT_FALSE(std::filesystem::exists(Uploads() / "doomed.txt"));
  const Answer after = Send({.target = location, .headers = {{"Authorization", kRightBasic}}});
  EXPECT_NE(after.body.find("Deleted doomed.txt."), std::string::npos)
      << "the notice the delete recorded";
  // Sign-in and origin pass as before, so the 404 is about the file itself.
  EXPECT_EQ(
      del({{"Host", "up.example"}, {"Origin", "http://up.example"}, {"Authorization", kRightBasic}})
          .status,
      404)
      << "already gone";
}

// A visitor's JSON report does not say where the server keeps files; the operator's does.
TEST(StoredFilesReport, OnlyTheOperatorSeesThePathAndTheConnectionString) {
  testing::MappedDrives drive;
  web::WebOptions options;
  options.data_dir = (drive.Root() / "var").string();
  options.admin_password = kPassword;
  // The clock stands still, so the wait begun by the wrong password below still holds when the
  // right one follows.
  options.sign_in_clock = [] { return std::int64_t{1'000'000'000'000}; };
  // Both stores are used so that the report has a path and a connection string to hide, as well as
  // the BLOBSQL entry that stays visible.
  options.settings.store = web::StoreMode::kDiskAndDatabase;
  web::Application app(options);
  const std::string data = (drive.Root() / "var").string();
  // Gives no remote address, so all uploads made through it count as one address for the sign-in
  // wait.
  auto upload = [&](std::vector<std::pair<std::string, std::string>> headers) {
    headers.emplace_back("Content-Type", kMultipart);
    headers.emplace_back("Accept", "application/json");
    return testing::OverCgi(
        app,
        {.method = "POST", .target = "/upload", .headers = headers, .body = Body("r.txt", "r")});
  };
  const Answer visitor = upload({});
  // Stops here on failure, since an error page would also lack the hidden entries and the checks
  // below would pass for the wrong reason.
  ASSERT_EQ(visitor.status, 200);
  EXPECT_EQ(visitor.body.find("UpLoadPath"), std::string::npos) << visitor.body;
  EXPECT_EQ(visitor.body.find("ConnectionString"), std::string::npos) << visitor.body;
  EXPECT_EQ(visitor.body.find(data), std::string::npos) << "no absolute path";
  EXPECT_NE(visitor.body.find("\"BLOBSQL\""), std::string::npos) << "the rest is there";
  const Answer wrong = upload({{"Authorization", kWrongBasic}});
  EXPECT_EQ(wrong.body.find("UpLoadPath"), std::string::npos) << "a wrong password is a visitor";
  // During the wait an upload is still accepted with 200 but reported as to a visitor, whereas
  // /files?operator=1 answers 429 in that state.
  const Answer signed_in = upload({{"Authorization", kRightBasic}});
  EXPECT_EQ(signed_in.status, 200);
  EXPECT_EQ(signed_in.body.find("UpLoadPath"), std::string::npos)
      << "the address that sent a wrong password still waits";
  // Written out instead of using upload() because it needs an address of its own, one with no
  // wrong password behind it.
  const Answer operator_view = testing::OverCgi(app, {.method = "POST",
                                                      .target = "/upload",
                                                      .headers = {{"Content-Type", kMultipart},
                                                                  {"Accept", "application/json"},
                                                                  {"Authorization", kRightBasic}},
                                                      .body = Body("o.txt", "o"),
                                                      .remote_addr = "127.0.0.5"});
  EXPECT_NE(operator_view.body.find("\"UpLoadPath\""), std::string::npos) << operator_view.body;
  EXPECT_NE(operator_view.body.find("\"ConnectionString\""), std::string::npos);
}

// A link's own text never reaches the page: only a notice a delete recorded.
TEST_F(StoredFilesRoutes, TheListShowsOnlyTheServersOwnNotices) {
  // Free text in operator mode, a well-formed key that no delete recorded, and free text outside
  // operator mode.
  const char* links[] = {
      "/files?operator=1&deleted=everything.%20Your%20account%20is%20suspended",
      "/files?operator=1&deleted=0123456789abcdef0123456789abcdef",
      "/files?deleted=Your%20account%20is%20suspended",
  };
  for (const char* link : links) {
    // The right password is sent so that the operator links reach the list itself; without it they
    // would stop at 401 and prove nothing about notices.
    const Answer a = Send({.target = link, .headers = {{"Authorization", kRightBasic}}});
    EXPECT_EQ(a.status, 200) << link;
    EXPECT_EQ(a.body.find("suspended"), std::string::npos) << link;
    // This is the check that matters for the unknown key, whose link holds no text to look for: no
    // notice element may appear at all.
    EXPECT_EQ(a.body.find("id=\"message\""), std::string::npos) << link;
  }
}

// After a wrong password an address waits before its next try, whatever it sends then;
// other addresses go on.
TEST_F(StoredFilesRoutes, AWrongPasswordMakesItsAddressWait) {
  auto list = [&](const char* basic, const char* from) {
    return Send({.target = "/files?operator=1",
                 .headers = {{"Authorization", basic}},
                 .remote_addr = from});
  };
  // The first wrong password is checked and refused with 401; the wait it starts applies from the
  // next request on.
  EXPECT_EQ(list(kWrongBasic, "127.0.0.7").status, 401);
  const Answer soon = list(kRightBasic, "127.0.0.7");
  EXPECT_EQ(soon.status, 429) << "not checked before the wait ends, even when right";
  // One wrong password means a wait of 1 second, and the fixed clock keeps the whole second left
  // however slowly the test runs.
  EXPECT_EQ(soon.Header("retry-after"), "1");
  EXPECT_NE(soon.body.find("Too many wrong passwords from your address"), std::string::npos);
  EXPECT_EQ(list(kRightBasic, "127.0.0.8").status, 200) << "another address";
  // The waits are the database's: another process on the same data (kelvo cgi runs one per
  // request) waits alike.
  web::Application other(app_->options());
  // This second application has the same options, and so the same data directory and clock, but
  // none of the first one's memory; its 429 can only come from what was stored.
  const Answer elsewhere = testing::OverCgi(other, {.target = "/files?operator=1",
                                                    .headers = {{"Authorization", kRightBasic}},
                                                    .remote_addr = "127.0.0.7"});
  EXPECT_EQ(elsewhere.status, 429);
}

TEST(StoredFilesWithoutOperator, DeletingIsOffByDefault) {
  testing::MappedDrives drive;
  web::WebOptions options;
  options.data_dir = (drive.Root() / "var").string();
  web::Application app(options);
  Answer a = testing::OverCgi(app, {.method = "POST",
                                    .target = "/files/delete",
                                    .headers = {{"Authorization", kRightBasic}},
                                    .body = "where=disk&name=x"});
  // 404 and not 401: without an operator password there is nothing to sign in to, so the
  // credentials sent make no difference and no challenge is given.
  EXPECT_EQ(a.status, 404);
  EXPECT_EQ(testing::OverCgi(app, {.target = "/files"}).body.find("sign in"), std::string::npos);
}

// The near misses differ in the last character, by one character more and by one less, so neither
// a shared beginning nor an equal length is enough to match.
TEST(OperatorSecret, ComparedWhole) {
  EXPECT_TRUE(web::SameSecret("secret", "secret"));
  EXPECT_FALSE(web::SameSecret("secreT", "secret"));
  EXPECT_FALSE(web::SameSecret("secret!", "secret"));
  EXPECT_FALSE(web::SameSecret("secre", "secret"));
  EXPECT_FALSE(web::SameSecret("", "secret"));
  EXPECT_FALSE(web::SameSecret("", ""));
  // The password itself may contain a colon: the user name ends at the first one and all the rest
  // is kept.
  EXPECT_EQ(web::BasicPassword("Basic dTpwOnE="), "p:q");
  EXPECT_EQ(web::BasicPassword("Bearer dTpw"), std::nullopt);
  // Text that is not base64 gives no password at all, the same result as another scheme, so
  // callers have one case to handle.
  EXPECT_EQ(web::BasicPassword("Basic ***"), std::nullopt);
}

}  // namespace
}  // namespace kelvo
