// A finished file in its working file stored in the database: its bytes go to the BLOB field
// read mapped from the working file (not written again, not held in a buffer of its own);
// in BLOB mode the working file then takes the stored name, in BLOB-only mode it goes. A
// database that does not take it leaves the working file where it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "component/finished_file.h"
#include "component/status.h"
#include "component/upload.h"
#include "names/reserved_names.h"
#include "support/case_name.h"
#include "support/injecting_file_system.h"
#include "support/mapped_drives.h"
#include "support/test_databases.h"

namespace kelvo {
namespace {

using component::FinishedFile;
using component::Upload;
using testing::Provider;

struct ResumableBlobCase {
  const char* what = "";
  bool blob_only = false;
  // {t} stands for the table's name, which is known only once the test has made its database;
  // Replace fills it in.
  std::string sql = "SELECT id, body FROM {t} WHERE id = 1";
  std::int16_t want_status = component::kSuccess;
  std::string want_word = "stored";
  std::optional<std::string> want_body{};        // the field afterwards
  std::map<std::string, std::string> on_disk{};  // "PART": the working file stays
};

// The test's parameter is a tuple, and GoogleTest prints a tuple element by element, so this
// overload serves the case inside it.
void PrintTo(const ResumableBlobCase& c, std::ostream* os) { *os << c.what; }

constexpr const char* kData = "bytes that arrived in pieces";

// The table has a single record, with id 1. A query for id 2 runs without an SQL error but selects
// nothing, and that must count as a failed store just like the query on a table that does not
// exist.
std::vector<ResumableBlobCase> Cases() {
  return {
      {.what = "BLOB mode stores the field and the file",
       .want_body = kData,
       .on_disk = {{"report.bin", kData}}},
      {.what = "BLOB-only mode stores the field and removes the working file",
       .blob_only = true,
       .want_body = kData,
       .on_disk = {}},
      {.what = "no record selected leaves the working file",
       .sql = "SELECT id, body FROM {t} WHERE id = 2",
       .want_status = component::kBlobStoreFailed,
       .want_word = "store_failed",
       .want_body = std::nullopt,
       .on_disk = {{"PART", kData}}},
      {.what = "no record selected in BLOB-only mode leaves the working file",
       .blob_only = true,
       .sql = "SELECT id, body FROM {t} WHERE id = 2",
       .want_status = component::kBlobStoreFailed,
       .want_word = "store_failed",
       .want_body = std::nullopt,
       .on_disk = {{"PART", kData}}},
      {.what = "a failing query leaves the working file",
       .sql = "SELECT id, body FROM {t}_missing",
       .want_status = component::kBlobStoreFailed,
       .want_word = "store_failed",
       .want_body = std::nullopt,
       .on_disk = {{"PART", kData}}},
  };
}

// The search goes on from the place just filled in. A table name that itself contained {t} would
// keep the loop going forever.
std::string Replace(std::string s, const std::string& table) {
  for (size_t at = s.find("{t}"); at != std::string::npos; at = s.find("{t}", at))
    s.replace(at, 3, table);
  return s;
}

// A working file's name is made up during the run, so the cases cannot spell it out; it is listed
// under the fixed key PART instead.
std::map<std::string, std::string> OnDisk(const testing::MappedDrives& drive) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(drive.Host("up"))) {
    const std::string name = e.path().filename().string();
    files[names::IsResumableFileName(name) ? "PART" : name] = drive.ReadFile("up/" + name);
  }
  return files;
}

class ResumableBlobTest : public ::testing::TestWithParam<std::tuple<Provider, ResumableBlobCase>> {
};

TEST_P(ResumableBlobTest, StoresTheWorkingFilesBytes) {
  const auto& [provider, c] = GetParam();
  if (provider == Provider::kPostgreSQL) {
    if (auto why = testing::PostgreSQLSkipReason()) GTEST_SKIP() << *why;
  }
  testing::MappedDrives drive;
  auto disk = std::make_shared<testing::InjectingFileSystem>(drive.fs());
  auto db = testing::MakeDatabase(provider);
  const std::string& t = db->table();
  db->Exec("CREATE TABLE " + t + " (id " + db->IntegerType() + " PRIMARY KEY, body " +
           db->BinaryType() + ")" + db->TableOptions());
  // The record exists with its body unset, so a successful store has to fill a field of an
  // existing record. A failed one leaves it NULL, which the cases give as std::nullopt.
  db->Exec("INSERT INTO " + t + " (id) VALUES (1)");

  // Each call makes a new Upload with the same settings over the same disk. One reserves the
  // working file and another stores it, so nothing passes between them but the FinishedFile and
  // what is on the disk.
  const auto make_upload = [&] {
    auto upload = std::make_shared<Upload>(disk);
    upload->Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
    upload->Call(u"FileExtensionList");
    upload->Put(u"ConnectionString", Variant(db->ConnectionString()));
    upload->Put(u"BLOBSQL", Variant(FromUtf8(Replace(c.sql, t))));
    upload->Put(u"BLOBFieldName", Variant(Text(u"body")));
    upload->Put(u"LoadintoBLOBOnly", Variant::Boolean(c.blob_only));
    return upload;
  };
  const std::string data = kData;
  // The data member stays empty and only the length, 28 bytes, is given, so the bytes that reach
  // the database can come from nowhere but the working file.
  FinishedFile file{.field_name = u"file",
                    .client_name = u"report.bin",
                    .file_part_number = 1,
                    .raw_query = {},
                    .data = {},
                    .working_file = {},
                    .length = std::ssize(data)};
  // This fills in file.working_file, which the write below opens and StoreFinishedFile later
  // reads. Without the name there is nothing to go on with, hence the ASSERT.
  ASSERT_EQ(make_upload()->ReserveFinishedFile(file, file.working_file), component::kSuccess);
  // The bytes are written through the drive's own file system and not through the injecting one,
  // so the test's own write stays out of the calls counted below.
  drive.fs()
      ->OpenForUpdate(file.working_file)
      ->WriteAt(0, {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});

  auto upload = make_upload();
  EXPECT_EQ(upload->StoreFinishedFile(file), c.want_status);

  EXPECT_EQ(component::OutcomeWord(upload->part_outcomes().back().outcome), c.want_word);
  EXPECT_EQ(db->Value("SELECT body FROM " + t + " WHERE id = 1"), c.want_body);
  EXPECT_EQ(OnDisk(drive), c.on_disk);
  // One mapping is expected in the failing cases too, where the database then takes nothing. The
  // count covers both uploads, so reserving the working file must not map it either.
  EXPECT_EQ(disk->CallsOf("MapForRead").size(), 1U);
  EXPECT_TRUE(disk->CallsOf("OpenForWrite").empty());
  // In BLOB-only mode a stored part is listed as well, although no file of it remains on the disk.
  EXPECT_EQ(upload->state().Files().Count(), c.want_status == component::kSuccess ? 1 : 0);
}

// Combine runs the five cases against both providers, ten tests in all. GoogleTest needs a
// distinct name for each, so the provider's name goes in front of the case's.
INSTANTIATE_TEST_SUITE_P(Providers, ResumableBlobTest,
                         ::testing::Combine(::testing::Values(Provider::kSQLite,
                                                              Provider::kPostgreSQL),
                                            ::testing::ValuesIn(Cases())),
                         [](const auto& info) {
                           return std::string(testing::ProviderName(std::get<0>(info.param))) +
                                  "_" + testing::NameFromWhat(std::get<1>(info.param).what);
                         });

}  // namespace
}  // namespace kelvo
