// GET /healthz: 200 while the upload directory takes a file and the
// server's database answers, 503 naming the part that fails otherwise; the probe leaves
// nothing in the upload directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "support/mapped_drives.h"
#include "web/exchange.h"

namespace kelvo {
namespace {

using testing::Answer;

// The defaults describe a healthy server and a case overrides what differs. A case with one broken
// part thus still demands the healthy line for the other, which proves that the right part is
// named.
struct HealthCase {
  const char* what = "";
  bool break_uploads = false;  // the upload directory replaced by a plain file
  bool database_down = false;  // the database names a server that is not there
  int want_status = 200;
  const char* want_uploads = "the upload directory: writable";
  const char* want_database = "the server's database: answers";
};

// GoogleTest finds this by the type of its argument and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const HealthCase& c, std::ostream* os) { *os << c.what; }

class HealthCheck : public ::testing::TestWithParam<HealthCase> {};

TEST_P(HealthCheck, NamesThePartThatFails) {
  const HealthCase& c = GetParam();
  testing::MappedDrives drive;
  web::WebOptions options;
  options.data_dir = (drive.Root() / "var").string();
  if (c.database_down) {
    // Nothing is expected to listen on port 1, and connect_timeout, in seconds, bounds the wait
    // should the connection hang instead of being refused.
    options.database = "Provider=PostgreSQL;host=127.0.0.1 port=1 dbname=none connect_timeout=2";
  }
  options.log_sink = [](const std::string&) {};
  web::Application app(options);
  app.Data();
  const std::filesystem::path uploads = drive.Root() / "var" / "uploads";
  if (c.break_uploads) {
    // The directory has to go first, since a file cannot be opened for writing under the name of
    // an existing directory. A plain file in its place stops writes below it even for a privileged
    // user, which permission bits would not.
    std::filesystem::remove_all(uploads);
    std::ofstream(uploads) << "not a directory";
  }
  const Answer a = testing::OverCgi(app, {.target = "/healthz"});
  EXPECT_EQ(a.status, c.want_status);
  EXPECT_NE(a.body.find(c.want_uploads), std::string::npos) << a.body;
  EXPECT_NE(a.body.find(c.want_database), std::string::npos) << a.body;
  EXPECT_EQ(a.Header("cache-control"), "no-store");
  // With uploads broken the path is a plain file holding text, for which is_empty would be false
  // whatever the probe did.
  if (!c.break_uploads) {
    EXPECT_TRUE(std::filesystem::is_empty(uploads)) << "the probe is removed again";
  }
  // Asks the same application again, so the verdict must hold on a second probe and agree with the
  // text answer.
  const Answer json =
      testing::OverCgi(app, {.target = "/healthz", .headers = {{"Accept", "application/json"}}});
  EXPECT_EQ(json.status, c.want_status);
  EXPECT_NE(json.body.find(c.want_status == 200 ? "\"healthy\":true" : "\"healthy\":false"),
            std::string::npos)
      << json.body;
}

// The what values serve directly as test names, so they must stay unique and keep to letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Parts, HealthCheck,
    ::testing::Values(HealthCase{.what = "all_well"},
                      HealthCase{.what = "upload_directory_gone",
                                 .break_uploads = true,
                                 .want_status = 503,
                                 .want_uploads = "the upload directory: cannot be written"},
                      HealthCase{.what = "database_down",
                                 .database_down = true,
                                 .want_status = 503,
                                 .want_database = "the server's database: does not answer"}),
    [](const ::testing::TestParamInfo<HealthCase>& info) { return info.param.what; });

}  // namespace
}  // namespace kelvo
