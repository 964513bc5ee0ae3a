// The server's database going wrong under a running application: a removed database file
// or a dropped table is made again on the next request (and logged), an unusable database
// answers 503 with a plain message while the log gets the statement, and the component's
// own error record from the database store is shown as the component gives it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/database/embedded_database.h"
#include "support/mapped_drives.h"
#include "web/application.h"
#include "web/exchange.h"

namespace kelvo {
namespace {

using testing::Answer;
using testing::Exchange;

const std::string kBody =
    "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"row.bin\"\r\n\r\nrow "
    "bytes\r\n--B--\r\n";

struct StoreCase {
  const char* what = "";
  // What happens to the database file (its path given) between two uploads.
  std::function<void(const std::filesystem::path&)> damage;
  std::string script = {};  // the operator's page script, as JSON
  int want_status = 200;
  std::string want_piece = {};   // something the answer holds
  std::string want_absent = {};  // something the answer must not hold
  std::string want_log = {};     // something the log holds
  bool want_listed = true;       // the second upload's row is listed by /files
};

void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.what; }

void RemoveDatabase(const std::filesystem::path& db) {
  for (const char* end : {"", "-wal", "-shm"}) {
    std::filesystem::remove(db.string() + end);
  }
}

const StoreCase kCases[] = {
    {.what = "the database file removed while serving",
     .damage = RemoveDatabase,
     .want_piece = "data-status=\"1\"",
     .want_log = "kelvo.db has gone: making it again"},
    {.what = "the upload table dropped while serving",
     .damage =
         [](const std::filesystem::path& db) {
           database::EmbeddedDatabase(db.string()).Execute("DROP TABLE uploads");
         },
     .want_piece = "data-status=\"1\"",
     .want_log = "the table uploads has gone from the database"},
    {.what = "a database that cannot be opened any more",
     .damage =
         [](const std::filesystem::path& db) {
           RemoveDatabase(db);
           std::filesystem::create_directories(db);
         },
     .want_status = 503,
     .want_piece = "The server&#39;s database cannot be used at the moment.",
     .want_absent = "INSERT",
     .want_log = "(statement: ",
     .want_listed = false},
    {.what = "the component's store refused by the database",
     .damage = [](const std::filesystem::path&) {},
     .script = R"([{"put": "BLOBSQL", "value": "SELECT id, nope FROM uploads WHERE id = 0"}])",
     .want_piece = "no such column: nope",
     .want_listed = false},
};

class ServerStoreTest : public ::testing::TestWithParam<StoreCase> {
 protected:
  void SetUp() override {
    web::WebOptions options;
    options.data_dir = (drive_.Root() / "var").string();
    options.log_name = "store test";
    options.open_settings = true;  // each case picks its store in the query
    options.log_sink = [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      log_ += line + "\n";
    };
    if (!GetParam().script.empty()) {
      options.script = page::ParsePageScript(GetParam().script);
    }
    app_ = std::make_unique<web::Application>(options);
  }

  Answer Post(const std::string& target) {
    return testing::OverCgi(*app_,
                            {.method = "POST",
                             .target = target,
                             .headers = {{"Content-Type", "multipart/form-data; boundary=B"}},
                             .body = kBody});
  }
  std::string Log() {
    std::lock_guard lock(mutex_);
    return log_;
  }

  testing::MappedDrives drive_;
  std::unique_ptr<web::Application> app_;
  std::mutex mutex_;
  std::string log_;
};

TEST_P(ServerStoreTest, AnswersAsTheDatabaseAllows) {
  const StoreCase& c = GetParam();
  const Answer first = Post("/upload?store=db&saveas=first.bin");
  ASSERT_EQ(first.status, 200) << first.body;
  c.damage(drive_.Root() / "var" / "kelvo.db");

  const Answer a = Post("/upload?store=db&saveas=second.bin");
  EXPECT_EQ(a.status, c.want_status) << a.body;
  EXPECT_NE(a.body.find(c.want_piece), std::string::npos) << a.body;
  if (!c.want_absent.empty()) {
    EXPECT_EQ(a.body.find(c.want_absent), std::string::npos) << a.body;
  }
  EXPECT_NE(Log().find(c.want_log), std::string::npos) << Log();

  const Answer files = testing::OverCgi(*app_, {.target = "/files"});
  EXPECT_EQ(files.status, c.want_listed || c.want_status == 200 ? 200 : 503) << files.body;
  EXPECT_EQ(files.body.find("second.bin") != std::string::npos, c.want_listed) << files.body;
}

std::string CaseName(const ::testing::TestParamInfo<StoreCase>& info) {
  std::string name;
  for (const char* p = info.param.what; *p; ++p) {
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Store, ServerStoreTest, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace kelvo
