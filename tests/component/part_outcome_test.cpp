// What the run records for each part, as a host reads it through Upload::part_outcomes():
// one word per part the walk reached, with the stored name and size where it has them.
#include "component/part_outcome.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "component/status.h"
#include "component/upload.h"
#include "platform/automation/failure.h"
#include "support/case_name.h"
#include "support/mapped_drives.h"
#include "support/page.h"
#include "support/test_databases.h"

namespace kelvo {
namespace {

using component::Outcome;
using testing::Body;
using testing::Field;
using testing::FilePart;
using testing::MappedDrives;
using testing::Page;
using testing::TestDatabase;

// The expected entry for one part. The rows fill it by position, as in {"renamed", "photo.jpg", 2,
// "a|b.jpg"}, so the order of the members must not change. A size of -1 stands for a part whose
// end was never found, and `asked_name` is filled only where a name was refused or replaced by
// another.
struct Want {
  std::string word{};
  std::string stored_name{};
  std::int64_t size = 0;
  std::string asked_name{};
  bool ended_call = false;
  // Above 1 only where neighbouring plain fields share an entry.
  std::int32_t count = 1;
};

// One request body with its settings and the entries expected from it, in body order. There may be
// fewer entries than parts: fields are merged, blank file inputs are left out, and parts after the
// end of the call do not appear.
struct OutcomeCase {
  const char* what = "";
  std::string body{};
  Text query{};
  // Takes the database besides the page and the drive, so that the BLOB rows can create their
  // table before the upload runs.
  std::function<void(Page&, const MappedDrives&, TestDatabase&)> setup{};
  std::int16_t want_status{};
  std::vector<Want> want{};
};

// Lets GoogleTest print the description of a failing row rather than its bytes.
void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.what; }

// Lifts the extension filter, for rows that are about something else.
void Every(Page& p, const MappedDrives&, TestDatabase&) { p.upload->Call(u"FileExtensionList"); }

// With the rollback switched off, files stored before an error keep the word "stored". Left on,
// the same files would be reported as "taken_back", as in the rows that use plain Every.
void EveryKept(Page& p, const MappedDrives& d, TestDatabase& db) {
  Every(p, d, db);
  p.Put(u"RemoveUploadedFilesOnError", Variant::Boolean(false));
}

// BLOB mode over a table of one row.
void Blob(Page& p, const MappedDrives& d, TestDatabase& db) {
  // The rollback is off here too, so a database failure is seen by itself.
  EveryKept(p, d, db);
  db.Exec("CREATE TABLE " + db.table() + " (id INTEGER PRIMARY KEY, body BLOB)");
  // The row has to exist beforehand with an empty column: BLOBSQL selects id = 1, and the file's
  // bytes go into the row it finds.
  db.Exec("INSERT INTO " + db.table() + " VALUES (1, NULL)");
  p.Put(u"ConnectionString", db.ConnectionString());
  p.Put(u"BLOBSQL", FromUtf8("SELECT id, body FROM " + db.table() + " WHERE id = 1"));
  p.Put(u"BLOBFieldName", Variant(u"body"));
}

std::vector<OutcomeCase> Cases() {
  // A part with a complete header block whose data is followed by no delimiter. The row appends it
  // to a body built with `false`, and as the end of the data is never found, its size is expected
  // as -1.
  const std::string cut =
      "--XyZ\r\n" + FilePart("f2", "cut.txt", "").headers + "\r\n\r\nhalf of the da";
  // Two rows need some arithmetic. Fields "12", "345" and "6" stand together, so they share an
  // entry of size 2 + 3 + 1 = 6 and count 3, while "78" after the file opens a new entry. In the
  // renaming row %7C decodes to "|", which a stored name may not contain, so photo.jpg is used and
  // a|b.jpg is kept as the name asked for.
  return {
      {.what = "fields and a stored file",
       .body = Body({Field("a", "12"), FilePart("f", "x.txt", "abc"), Field("b", "")}),
       .setup = Every,
       .want_status = component::kSuccess,
       .want = {{"field", "", 2}, {"stored", "x.txt", 3}, {"field", "", 0}}},
      {.what = "fields in a row share one entry",
       .body = Body({Field("a", "12"), Field("b", "345"), Field("a", "6"),
                     FilePart("f", "x.txt", "abc"), Field("c", "78")}),
       .setup = Every,
       .want_status = component::kSuccess,
       .want = {{"field", "", 6, "", false, 3}, {"stored", "x.txt", 3}, {"field", "", 2}}},
      {.what = "a blank file input is left out",
       .body = Body({FilePart("f0", "", ""), FilePart("f1", "a.txt", "A")}),
       .setup = Every,
       .want_status = component::kSuccess,
       .want = {{"stored", "a.txt", 1}}},
      {.what = "a refused ServerName value leaves the client name: renamed",
       .body = Body({FilePart("f", "photo.jpg", "jj")}),
       .query = u"ServerName1=a%7Cb.jpg",
       .setup = Every,
       .want_status = component::kSuccess,
       .want = {{"renamed", "photo.jpg", 2, "a|b.jpg"}}},
      {.what = "refused extension, refused name, then rolled back",
       .body = Body({FilePart("f1", "a.exe", "x"), FilePart("f2", "CON.txt", "yy"),
                     FilePart("f3", "ok.txt", "zzz")}),
       .setup = [](Page& p, const MappedDrives&,
                   TestDatabase&) { p.upload->Call(u"FileExtensionList", {Variant(u"txt")}); },
       .want_status = component::kExtensionRefused,
       .want = {{"refused_extension", "a.exe", 1, "a.exe"},
                {"refused_name", "CON.txt", 2, "CON.txt"},
                {"taken_back", "ok.txt", 3}}},
      {.what = "the ServerName value's extension refused",
       .body = Body({FilePart("f1", "photo.jpg", "x")}),
       .query = u"ServerName1=photo.exe",
       .setup = [](Page& p, const MappedDrives&,
                   TestDatabase&) { p.upload->Call(u"FileExtensionList", {Variant(u"jpg")}); },
       .want_status = component::kExtensionRefused,
       .want = {{"refused_extension", "photo.exe", 1, "photo.exe"}}},
      {.what = "over the quota",
       .body = Body(
           {FilePart("f1", "small.txt", "s"), FilePart("f2", "big.txt", std::string(2000, 'b'))}),
       .setup =
           [](Page& p, const MappedDrives& d, TestDatabase& db) {
             // small.txt takes 1 of the 1000 bytes, so the 2000 of big.txt cannot fit. EveryKept
             // is needed for small.txt to stay "stored" after that refusal.
             EveryKept(p, d, db);
             p.Put(u"UserDiskQuota", Variant::Long(1000));
           },
       .want_status = component::kQuotaExceeded,
       .want = {{"stored", "small.txt", 1}, {"refused_quota", "big.txt", 2000}}},
      {.what = "a repeated field ends the call, the first file taken back",
       .body = Body({FilePart("f", "one.txt", "1"), FilePart("F", "two.txt", "22"),
                     FilePart("g", "three.txt", "333")}),
       .setup = Every,
       .want_status = component::kUploadFailed,
       .want = {{"taken_back", "one.txt", 1}, {"repeated_field", "two.txt", 2, "", true}}},
      {.what = "the body ends inside a file's data",
       .body = Body({FilePart("f1", "a.txt", "A")}, false) + cut,
       .setup = EveryKept,
       .want_status = component::kUploadFailed,
       .want = {{"stored", "a.txt", 1}, {"cut_off", "cut.txt", -1}}},
      {.what = "a directory at the stored name ends the call",
       .body = Body({FilePart("f1", "sub.d", "data"), FilePart("f2", "b.txt", "b")}),
       .setup =
           [](Page& p, const MappedDrives& d, TestDatabase& db) {
             // The directory makes the first part fail and ends the call, so b.txt gets no entry
             // at all.
             Every(p, d, db);
             d.MakeDir("up/sub.d");
           },
       .want_status = component::kAccessDenied,
       .want = {{"store_failed", "sub.d", 4, "", true}}},
      {.what = "the BLOB store keeps one file",
       .body = Body({FilePart("f1", "a.txt", "A"), FilePart("f2", "b.txt", "BB")}),
       .setup = Blob,
       .want_status = component::kSuccess,
       .want = {{"stored", "a.txt", 1}, {"passed_over", "b.txt", 2}}},
      {.what = "the database refuses the file",
       .body = Body({FilePart("f1", "a.txt", "A")}),
       .setup =
           [](Page& p, const MappedDrives& d, TestDatabase& db) {
             // Blob must run first, because it puts a working BLOBSQL that the next line then
             // replaces. The failed statement gives "store_failed" without the mark that the part
             // ended the call, unlike the directory row above.
             Blob(p, d, db);
             p.Put(u"BLOBSQL", Variant(u"SELECT nothing FROM nowhere"));
           },
       .want_status = component::kBlobStoreFailed,
       .want = {{"store_failed", "a.txt", 1}}},
  };
}

class PartOutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

// Uploads the row's body once and compares the recorded entries one by one, with their names,
// size, count and the mark for the part that ended the call.
TEST_P(PartOutcomeTest, OneWordPerPartWithItsNameAndSize) {
  const OutcomeCase& c = GetParam();
  MappedDrives drive;
  auto db = testing::MakeDatabase(testing::Provider::kSQLite);
  Page page(c.body, testing::kContentType, c.query);
  page.Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
  c.setup(page, drive, *db);

  EXPECT_EQ(page.Upload(), c.want_status);
  const auto& got = page.upload->part_outcomes();
  // Stops here on a different length, since the loop indexes both lists with the same `i`.
  ASSERT_EQ(got.size(), c.want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    // Numbers the entry, which is not the part's place in the body once fields have been merged.
    SCOPED_TRACE("part " + std::to_string(i + 1));
    EXPECT_EQ(component::OutcomeWord(got[i].outcome), c.want[i].word);
    // A plain field carries no names.
    const component::FilePartRecord none;
    // The record is null for plain fields. The empty one takes its place, so the name checks below
    // can run for fields too and expect empty names.
    const component::FilePartRecord& file = got[i].file ? *got[i].file : none;
    // Ties the two together: an entry has a file record exactly when its word is not "field".
    EXPECT_EQ(got[i].file != nullptr, c.want[i].word != "field");
    EXPECT_EQ(ToUtf8(file.stored_name), c.want[i].stored_name);
    EXPECT_EQ(got[i].size, c.want[i].size);
    EXPECT_EQ(ToUtf8(file.asked_name), c.want[i].asked_name);
    EXPECT_EQ(got[i].ended_call, c.want[i].ended_call);
    EXPECT_EQ(got[i].count, c.want[i].count);
  }
}

INSTANTIATE_TEST_SUITE_P(Bodies, PartOutcomeTest, ::testing::ValuesIn(Cases()),
                         testing::CaseName<OutcomeCase>);

// The collection outlives a call but the list of outcomes does not. The second run of the same
// body finds field "f" already taken, and its list holds that one part instead of two entries.
TEST(PartOutcomes, AnotherCallReplacesTheList) {
  MappedDrives drive;
  Page page(Body({FilePart("f", "a.txt", "A")}), testing::kContentType);
  page.Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
  page.upload->Call(u"FileExtensionList");
  // Before the first call there is nothing to report; the list is empty, not filled with parts not
  // reached.
  EXPECT_TRUE(page.upload->part_outcomes().empty());
  ASSERT_EQ(page.Upload(), component::kSuccess);
  ASSERT_EQ(page.Upload(), component::kUploadFailed);  // the field is taken: 457
  // A size of 1 is what shows the replacement: had the second call appended, there would be 2.
  ASSERT_EQ(page.upload->part_outcomes().size(), 1U);
  EXPECT_EQ(page.upload->part_outcomes()[0].outcome, Outcome::kRepeatedField);
}

// Hosts read these words, so the spelling is part of the interface. The loop checks only the pairs
// written here; a new Outcome value needs its own line to be covered.
TEST(PartOutcomes, EveryWordHasItsName) {
  const std::vector<std::pair<Outcome, std::string>> words = {
      {Outcome::kField, "field"},
      {Outcome::kStored, "stored"},
      {Outcome::kRenamed, "renamed"},
      {Outcome::kRefusedExtension, "refused_extension"},
      {Outcome::kRefusedName, "refused_name"},
      {Outcome::kRefusedQuota, "refused_quota"},
      {Outcome::kRefusedExists, "refused_exists"},
      {Outcome::kPassedOver, "passed_over"},
      {Outcome::kRepeatedField, "repeated_field"},
      {Outcome::kStoreFailed, "store_failed"},
      {Outcome::kTakenBack, "taken_back"},
      {Outcome::kNotReached, "not_reached"},
      {Outcome::kCutOff, "cut_off"}};
  for (const auto& [outcome, word] : words) EXPECT_EQ(component::OutcomeWord(outcome), word);
}

}  // namespace
}  // namespace kelvo
