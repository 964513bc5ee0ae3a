// The operator's settings are the law unless the operator opened them: a request that names
// a setting in its query is answered as if it had not (never 400 for it), the operator's
// value is used, and one log line names what was ignored. The stored-name requests
// (ServerName1 ...) still count: they are the component's own way for a client to name a
// file, under the extension filter and the name-safety rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/mapped_drives.h"
#include "web/exchange.h"

namespace kelvo {
namespace {

using testing::Answer;
using testing::Exchange;

constexpr const char* kMultipart = "multipart/form-data; boundary=XyZ";

std::string Body(const std::string& file_name, size_t size) {
  return "--XyZ\r\nContent-Disposition: form-data; name=\"file1\"; filename=\"" + file_name +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + std::string(size, 'x') +
         "\r\n--XyZ--\r\n";
}

struct LockedCase {
  const char* what = "";
  std::string target;
  std::string file_name = "notes.txt";
  size_t size = 10;
  std::vector<std::string> want_stored = {};  // the upload directory afterwards
  const char* want_logged = "";               // the keys the log line names; "" for no line
};

void PrintTo(const LockedCase& c, std::ostream* os) { *os << c.what; }

const LockedCase kCases[] = {
    {.what = "extension_list_from_the_query",
     .target = "/upload?ext=exe",
     .file_name = "evil.exe",
     .want_logged = "ext"},
    {.what = "quota_from_the_query",
     .target = "/upload?quota=100000",
     .size = 5000,
     .want_logged = "quota"},
    {.what = "prefix_and_suffix",
     .target = "/upload?prefix=p_&suffix=_s",
     .want_stored = {"notes.txt"},
     .want_logged = "prefix, suffix"},
    {.what = "a_name_that_would_be_refused_is_not_400",
     .target = "/upload?saveas=..%2Fout.txt",
     .want_stored = {"notes.txt"},
     .want_logged = "saveas"},
    {.what = "store_and_the_two_booleans",
     .target = "/upload?store=db&onerror=keep&noext=accept",
     .want_stored = {"notes.txt"},
     .want_logged = "store, onerror, noext"},
    {.what = "a_repeated_key_named_once",
     .target = "/upload?ext=exe&ext=bat",
     .want_stored = {"notes.txt"},
     .want_logged = "ext"},
    {.what = "a_stored_name_request_still_counts",
     .target = "/upload?ServerName1=minutes.txt",
     .want_stored = {"minutes.txt"}},
    {.what = "a_stored_name_request_under_the_filter", .target = "/upload?ServerName1=minutes.exe"},
    {.what = "nothing_asked", .target = "/upload", .want_stored = {"notes.txt"}},
};

class LockedSettings : public ::testing::TestWithParam<LockedCase> {
 protected:
  void SetUp() override {
    web::WebOptions options;
    options.data_dir = (drive_.root() / "var").string();
    ASSERT_TRUE(web::ApplySettingFlag(options.settings, "--ext", "txt"));
    ASSERT_TRUE(web::ApplySettingFlag(options.settings, "--quota", "1000"));
    options.log_sink = [this](const std::string& line) { log_.push_back(line); };
    app_ = std::make_unique<web::Application>(options);
  }

  std::vector<std::string> Stored() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(drive_.root() / "var/uploads")) {
      out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  testing::MappedDrives drive_;
  std::vector<std::string> log_;
  std::unique_ptr<web::Application> app_;
};

TEST_P(LockedSettings, TheOperatorsValuesCount) {
  const LockedCase& c = GetParam();
  const Answer a = testing::OverCgi(
      *app_, Exchange{.method = "POST",
                      .target = c.target,
                      .headers = {{"Content-Type", kMultipart}, {"Accept", "application/json"}},
                      .body = Body(c.file_name, c.size)});
  EXPECT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(Stored(), c.want_stored);
  std::vector<std::string> ignored;
  for (const auto& line : log_) {
    if (line.find("ignored") != std::string::npos) {
      ignored.push_back(line);
    }
  }
  if (*c.want_logged == '\0') {
    EXPECT_TRUE(ignored.empty()) << ignored.front();
    return;
  }
  ASSERT_EQ(ignored.size(), 1u);
  EXPECT_NE(ignored[0].find(std::string("setting(s) ") + c.want_logged + ", ignored"),
            std::string::npos)
      << ignored[0];
}

INSTANTIATE_TEST_SUITE_P(Settings, LockedSettings, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.what); });

// Locked, the upload page shows the operator's rules whatever its address asks for, its form
// carries no settings on, and there is no settings page.
TEST(LockedSettingsPage, ShowsTheOperatorsRules) {
  testing::MappedDrives drive;
  web::WebOptions options;
  options.data_dir = (drive.root() / "var").string();
  ASSERT_TRUE(web::ApplySettingFlag(options.settings, "--ext", "txt"));
  options.log_sink = [](const std::string&) {};
  web::Application app(options);
  const Answer page = testing::OverCgi(app, Exchange{.target = "/?ext=exe&prefix=a%2Fb"});
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("files ending in <code>.txt</code>"), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("action=\"/upload\""), std::string::npos) << page.body;
  EXPECT_EQ(page.body.find("Change the settings"), std::string::npos);
  EXPECT_EQ(testing::OverCgi(app, Exchange{.target = "/settings"}).status, 404);
}

}  // namespace
}  // namespace kelvo
