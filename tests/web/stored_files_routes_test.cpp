// The routes around the stored files and the results, as a browser meets them: an upload
// sent without script goes through Post/Redirect/Get to a result kept under an unguessable
// address; /files sorts and pages; the operator's delete needs the password and a request
// from the server's own page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/mapped_drives.h"
#include "web/exchange.h"
#include "web/operator_access.h"

namespace kelvo {
namespace {

using testing::Answer;
using testing::Exchange;

constexpr const char* kMultipart = "multipart/form-data; boundary=XyZ";
constexpr const char* kPassword = "correct horse battery staple";
// "operator:" + kPassword, and a wrong one, in base64.
constexpr const char* kRightBasic = "Basic b3BlcmF0b3I6Y29ycmVjdCBob3JzZSBiYXR0ZXJ5IHN0YXBsZQ==";
constexpr const char* kWrongBasic = "Basic b3BlcmF0b3I6Y29ycmVjdCBob3JzZQ==";

// "PREFIX" followed by exactly `n` characters of `alphabet`.
bool Shaped(const std::string& s, const std::string& prefix, size_t n, const char* alphabet) {
  return s.size() == prefix.size() + n && s.compare(0, prefix.size(), prefix) == 0 &&
         s.find_first_not_of(alphabet, prefix.size()) == std::string::npos;
}

// "YYYY-MM-DDTHH:MM:SSZ"
bool IsUtcTime(const std::string& s) {
  const std::string shape = "dddd-dd-ddTdd:dd:ddZ";
  if (s.size() != shape.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(s[i])) : s[i] != shape[i]) {
      return false;
    }
  }
  return true;
}

std::string Body(const std::string& name, const std::string& data) {
  return "--XyZ\r\nContent-Disposition: form-data; name=\"file1\"; filename=\"" + name +
         "\"\r\n\r\n" + data + "\r\n--XyZ--\r\n";
}

class StoredFilesRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    web::WebOptions options;
    options.data_dir = (drive_.Root() / "var").string();
    options.admin_password = kPassword;
    app_ = std::make_unique<web::Application>(options);
  }
  Answer Send(const Exchange& e) { return testing::OverCgi(*app_, e); }
  Answer Upload(const std::string& name, const std::string& data,
                std::vector<std::pair<std::string, std::string>> headers = {}) {
    headers.emplace_back("Content-Type", kMultipart);
    return Send(
        {.method = "POST", .target = "/upload", .headers = headers, .body = Body(name, data)});
  }
  std::filesystem::path Uploads() const { return drive_.Root() / "var" / "uploads"; }

  testing::MappedDrives drive_;
  std::unique_ptr<web::Application> app_;
};

TEST_F(StoredFilesRoutes, AFormSentWithoutScriptIsSentOnToItsResult) {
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
  Answer as_json = Send({.target = location, .headers = {{"Accept", "application/json"}}});
  EXPECT_EQ(as_json.Header("content-type"), "application/json; charset=utf-8");
  EXPECT_NE(as_json.body.find("\"FileName\":\"prg.txt\""), std::string::npos) << as_json.body;

  Answer gone = Send({.target = "/result/0123456789abcdef0123456789abcdef"});
  EXPECT_EQ(gone.status, 404);
  EXPECT_NE(gone.body.find("results are kept for a day"), std::string::npos);
  EXPECT_EQ(Send({.target = "/result/../files"}).status, 404);
}

TEST_F(StoredFilesRoutes, ScriptsAndProgramsGetTheResultItself) {
  Answer by_script =
      Upload("xhr.txt", "x", {{"Sec-Fetch-Mode", "cors"}, {"X-Requested-With", "XMLHttpRequest"}});
  EXPECT_EQ(by_script.status, 200);
  EXPECT_NE(by_script.body.find("id=\"result\""), std::string::npos);
  Answer by_curl = Upload("curl.txt", "x", {{"Accept", "*/*"}});
  EXPECT_EQ(by_curl.status, 200);
}

TEST_F(StoredFilesRoutes, TheListSortsAndPages) {
  Upload("b-middle.txt", std::string(20, 'b'));
  Upload("a-large.txt", std::string(300, 'a'));
  Upload("c-small.txt", "c");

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
  EXPECT_EQ(names("?sort=size"), (Names{"a-large.txt", "b-middle.txt", "c-small.txt"}));

  Answer page = Send({.target = "/files?sort=name"});
  EXPECT_NE(page.body.find("<time datetime=\""), std::string::npos);
  EXPECT_NE(
      page.body.find("<td class=\"size\" data-bytes=\"300\" title=\"300 bytes\">300 bytes</td>"),
      std::string::npos)
      << page.body;
  EXPECT_NE(page.body.find("aria-sort=\"ascending\""), std::string::npos);
  EXPECT_EQ(page.body.find("Delete"), std::string::npos) << "no delete before signing in";

  for (int i = 0; i < 101; ++i) {
    std::ofstream(Uploads() / ("many-" + std::to_string(1000 + i) + ".txt")) << "m";
  }
  Answer second =
      Send({.target = "/files?sort=name&page=2", .headers = {{"Accept", "application/json"}}});
  auto j = nlohmann::json::parse(second.body);
  EXPECT_EQ(j["total"], 104);
  EXPECT_EQ(j["pages"], 2);
  EXPECT_EQ(j["entries"].size(), 4u);
  EXPECT_NE(Send({.target = "/files?sort=name"}).body.find("Next page"), std::string::npos);
}

TEST_F(StoredFilesRoutes, OnlyTheSignedInOperatorDeletesAndOnlyFromTheServersPage) {
  Upload("doomed.txt", "d");
  ASSERT_TRUE(std::filesystem::exists(Uploads() / "doomed.txt"));
  std::string form = "where=disk&name=doomed.txt&confirm=yes";
  auto del = [&](std::vector<std::pair<std::string, std::string>> headers) {
    headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    return Send({.method = "POST", .target = "/files/delete", .headers = headers, .body = form});
  };

  Answer anonymous = del({{"Host", "up.example"}, {"Origin", "http://up.example"}});
  EXPECT_EQ(anonymous.status, 401);
  EXPECT_EQ(anonymous.Header("www-authenticate"),
            "Basic realm=\"Kelvo Upload operator\", charset=\"UTF-8\"");
  EXPECT_EQ(
      del({{"Host", "up.example"}, {"Origin", "http://up.example"}, {"Authorization", kWrongBasic}})
          .status,
      401);
  EXPECT_EQ(del({{"Host", "up.example"},
                 {"Origin", "http://evil.example"},
                 {"Authorization", kRightBasic}})
                .status,
            403);
  EXPECT_EQ(del({{"Host", "up.example"}, {"Authorization", kRightBasic}}).status, 403)
      << "neither Origin nor Referer";
  EXPECT_EQ(del({{"Host", "up.example"},
                 {"Sec-Fetch-Site", "cross-site"},
                 {"Origin", "http://up.example"},
                 {"Authorization", kRightBasic}})
                .status,
            403)
      << "the browser's own word counts";
  EXPECT_EQ(
      del({{"Host", "up.example"}, {"Origin", "null"}, {"Authorization", kRightBasic}}).status,
      403);
  EXPECT_TRUE(std::filesystem::exists(Uploads() / "doomed.txt"));

  Answer signed_in =
      Send({.target = "/files?operator=1", .headers = {{"Authorization", kRightBasic}}});
  EXPECT_NE(signed_in.body.find("aria-label=\"Delete doomed.txt\""), std::string::npos);
  EXPECT_EQ(Send({.target = "/files?operator=1"}).status, 401);

  EXPECT_NE(signed_in.body.find("href=\"/files?operator=1&amp;sort=name"), std::string::npos)
      << "sorting keeps operator mode";
  EXPECT_NE(signed_in.body.find("id=\"sign-out\""), std::string::npos);
  Answer signed_out =
      Send({.target = "/files?signout=1", .headers = {{"Authorization", kRightBasic}}});
  EXPECT_EQ(signed_out.status, 401);
  EXPECT_NE(signed_out.Header("www-authenticate").find("signed out"), std::string::npos);

  // The first click asks; nothing goes before the confirmation's own button.
  form = "where=disk&name=doomed.txt";
  Answer asked = del(
      {{"Host", "up.example"}, {"Origin", "http://up.example"}, {"Authorization", kRightBasic}});
  EXPECT_EQ(asked.status, 200);
  EXPECT_NE(asked.body.find("name=\"confirm\" value=\"yes\""), std::string::npos) << asked.body;
  EXPECT_TRUE(std::filesystem::exists(Uploads() / "doomed.txt"));
  form = "where=disk&name=doomed.txt&confirm=yes";

  Answer done = del({{"Host", "up.example"},
                     {"Referer", "http://up.example/files?operator=1"},
                     {"Authorization", kRightBasic}});
  EXPECT_EQ(done.status, 303);
  EXPECT_EQ(done.Header("location"), "/files?operator=1&deleted=doomed.txt");
  EXPECT_FALSE(std::filesystem::exists(Uploads() / "doomed.txt"));
  EXPECT_EQ(
      del({{"Host", "up.example"}, {"Origin", "http://up.example"}, {"Authorization", kRightBasic}})
          .status,
      404)
      << "already gone";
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
  EXPECT_EQ(a.status, 404);
  EXPECT_EQ(testing::OverCgi(app, {.target = "/files"}).body.find("sign in"), std::string::npos);
}

TEST(OperatorSecret, ComparedWhole) {
  EXPECT_TRUE(web::SameSecret("secret", "secret"));
  EXPECT_FALSE(web::SameSecret("secreT", "secret"));
  EXPECT_FALSE(web::SameSecret("secret!", "secret"));
  EXPECT_FALSE(web::SameSecret("secre", "secret"));
  EXPECT_FALSE(web::SameSecret("", "secret"));
  EXPECT_FALSE(web::SameSecret("", ""));
  EXPECT_EQ(web::BasicPassword("Basic dTpwOnE="), "p:q");
  EXPECT_EQ(web::BasicPassword("Bearer dTpw"), std::nullopt);
  EXPECT_EQ(web::BasicPassword("Basic ***"), std::nullopt);
}

}  // namespace
}  // namespace kelvo
