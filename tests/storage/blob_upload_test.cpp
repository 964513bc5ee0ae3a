// Whole uploads into a database field, run on SQLite and on PostgreSQL: the statuses, the
// listed files, the files on disk, the rows in the database and the error record a page
// sees, for the ways a page sets up the BLOB store.
#include <gtest/gtest.h>

#include <map>

#include "component/status.h"
#include "support/mapped_drives.h"
#include "support/page.h"
#include "support/test_databases.h"

namespace kelvo {
namespace {

using testing::Body;
using testing::FilePart;
using testing::Page;
using testing::Part;
using testing::Provider;

// Marks the cases whose exact number is not compared; the test then asks only that the error
// record be non-zero.
constexpr std::int32_t kSomeError = 1;  // any number other than 0
// This is 0x800A0CC1 read as a signed 32-bit number, the form in which GetLastErrNum hands it to
// the page.
constexpr std::int32_t kItemNotFound = -2146825023;
constexpr std::int32_t kCannotConvert = -2147217913;
// Given to both failing connections and searched for in the error record afterwards, so it has to
// be a string that no database message would contain by chance.
constexpr char kWrongPassword[] = "Wr0ng-Secret-42";

enum class Connection { kReal, kNone, kWrongPassword, kUnreachable };

struct Listed {
  std::string form_name;
  std::string file_name;
  std::int32_t len;
};

// One page setup and what must hold after its upload. `files` is compared in full, so an empty
// list means that nothing may be listed. The disk and row expectations are checked entry by entry:
// an empty one checks nothing, and a row missing from `bin_after` is not looked at.
struct BlobCase {
  // Also turned into the last part of the test's name by CaseName.
  const char* what = "";
  Connection connection{};
  std::string sql{};  // "{t}" stands for the test's table; empty leaves BLOBSQL unset
  // Set on the page even when empty, unlike `sql`, because an empty field name is a case of its
  // own.
  std::string field{};
  bool blob_only{};
  std::vector<Part> parts{};
  std::int16_t want_status{};
  std::vector<Listed> files = {};
  std::map<std::string, std::string> on_disk = {};  // under C:\up\, with contents
  std::vector<std::string> not_on_disk = {};
  std::map<int, std::string> bin_after = {};   // id -> body_bin
  std::map<int, std::string> text_after = {};  // id -> body_text (UTF-8)
  std::int32_t error_number = 0;               // 0: the error record stays untouched
  // Looked for as a substring, so an empty text accepts whatever description the database gives.
  std::string sqlite_has = {};                 // in the description, on SQLite
  std::string postgres_has = {};               // and on PostgreSQL
  bool file_on_disk_before = false;            // C:\up\a.bin holds "before" at the start
};

// The same characters in Windows-1252 and, below, in UTF-8: 13 bytes here and 20 there. The text
// field case expects FileLen to be the 13 bytes that were uploaded while the field holds the 20
// converted ones.
const std::string kText = "caf\xE9 \x80 5 \x93ok\x94";
const std::string kTextUtf8 = "caf\xC3\xA9 \xE2\x82\xAC 5 \xE2\x80\x9Cok\xE2\x80\x9D";
// The quote, the closing parenthesis and the DROP TABLE would break out of a literal if the data
// were pasted into a statement, and the control bytes would show a text conversion. The field must
// hold all of it byte for byte.
const std::string kData = "file data \x01\x02 'quoted'); DROP TABLE x; --";
// Must match what the test inserts into rows 1 to 3.
const std::string kOld1 = "old 1", kOld2 = "old 2", kOld3 = "old 3";
// Expected wherever no row may change. It has to stay below the strings it copies, since globals
// in one source file are initialized from top to bottom.
const std::map<int, std::string> kUnchanged = {{1, kOld1}, {2, kOld2}, {3, kOld3}};

// BLOB mode in these cases means that ConnectionString and BLOBSQL are both set; with one of them
// alone the file only goes to disk. In BLOB mode the first file part goes to the field, and also
// to disk unless `blob_only` is set. A failing store yields kBlobStoreFailed, an empty file list
// and no new file on disk. The error record is filled when the database or the field lookup fails,
// but not when the query merely selects no row.
std::vector<BlobCase> Cases() {
  // Selects all columns, so the wanted field has to be found by name among them, and {t} is filled
  // in by the test once the table's name is known.
  const std::string first_row = "SELECT * FROM {t} WHERE id = 1";
  // Some expectations follow from the rows 1 to 3 that the test inserts. With ORDER BY id DESC the
  // first row returned is 3, so only that one changes. Storing `new` over `old 3` must leave
  // `new`; writing over the start alone would leave `new 3`. That same case spells the field
  // BODY_BIN, so the lookup must ignore letter case. The query for id 99 finds nothing.
  return {
      {.what = "only ConnectionString set: the file goes to disk only",
       .connection = Connection::kReal,
       .sql = "",
       .field = "body_bin",
       .blob_only = false,
       .parts = {FilePart("f", "a.bin", kData)},
       .want_status = component::kSuccess,
       .files = {{"f", "a.bin", static_cast<std::int32_t>(kData.size())}},
       .on_disk = {{"a.bin", kData}},
       .not_on_disk = {},
       .bin_after = kUnchanged},
      {.what = "only BLOBSQL set: the file goes to disk only",
       .connection = Connection::kNone,
       .sql = first_row,
       .field = "body_bin",
       .blob_only = false,
       .parts = {FilePart("f", "a.bin", kData)},
       .want_status = component::kSuccess,
       .files = {{"f", "a.bin", static_cast<std::int32_t>(kData.size())}},
       .on_disk = {{"a.bin", kData}},
       .not_on_disk = {},
       .bin_after = kUnchanged},
      {.what =
           "BLOB mode: stored on disk and in the binary field, the data as a value and not as SQL",
       .connection = Connection::kReal,
       .sql = first_row,
       .field = "body_bin",
       .blob_only = false,
       .parts = {FilePart("f", "a.bin", kData)},
       .want_status = component::kSuccess,
       .files = {{"f", "a.bin", static_cast<std::int32_t>(kData.size())}},
       .on_disk = {{"a.bin", kData}},
       .not_on_disk = {},
       .bin_after = {{1, kData}, {2, kOld2}, {3, kOld3}}},
      {.what = "BLOBFieldName empty: the store fails, the file is taken back",
       .connection = Connection::kReal,
       .sql = first_row,
       .field = "",
       .blob_only = false,
       .parts = {FilePart("f", "a.bin", kData)},
       .want_status = component::kBlobStoreFailed,
       .files = {},
       .on_disk = {},
       .not_on_disk = {"a.bin"},
       .bin_after = kUnchanged,
       .text_after = {},
       .error_number = kItemNotFound,
       .sqlite_has = "Item cannot be found",
       .postgres_has = "Item cannot be found"},
      {.what = "BLOBFieldName naming no field",
       .connection = Connection::kReal,
       .sql = first_row,
       .field = "no_such_field",
       .blob_only = false,
       .parts = {FilePart("f", "a.bin", kData)},
       .want_status = component::kBlobStoreFailed,
       .files = {},
       .on_disk = {},
       .not_on_disk = {"a.bin"},
       .bin_after = kUnchanged,
       .text_after = {},
       .error_number = kItemNotFound,
       .sqlite_has = "no_such_field",
       .postgres_has = "no_such_field"},
      {.what = "a query selecting no row: 0 from the store, the error record untouched",
       .connection = Connection::kReal,
       .sql = "SELECT * FROM {t} WHERE id = 99",
       .field = "body_bin",
       .blob_only = false,
       .parts = {FilePart("f", "a.bin", kData)},
       .want_status = component::kBlobStoreFailed,
       .files = {},
       .on_disk = {},
       .not_on_disk = {"a.bin"},
       .bin_after = kUnchanged},
      {.what = "a query selecting three rows: only the first changes",
       .connection = Connection::kReal,
       .sql = "SELECT id, body_bin FROM {t} WHERE id IN (1, 2, 3) ORDER BY id DESC",
       .field = "body_bin",
       .blob_only = true,
       .parts = {FilePart("f", "a.bin", kData)},
       .want_status = component::kSuccess,
       .files = {{"f", "a.bin", static_cast<std::int32_t>(kData.size())}},
       .on_disk = {},
       .not_on_disk = {"a.bin"},
       .bin_after = {{1, kOld1}, {2, kOld2}, {3, kData}}},
      {.what = "a long binary field receives the bytes 0 to 255 unchanged",
       .connection = Connection::kReal,
       .sql = first_row,
       .field = "body_bin",
       .blob_only = true,
       .parts = {FilePart("f", "a.bin", testing::AllBytes())},
       .want_status = component::kSuccess,
       .files = {{"f", "a.bin", 512}},
       .on_disk = {},
       .not_on_disk = {"a.bin"},
       .bin_after = {{1, testing::AllBytes()}, {2, kOld2}}},
      {.what = "a long text field receives the characters, stored as UTF-8",
       .connection = Connection::kReal,
       .sql = first_row,
       .field = "body_text",
       .blob_only = true,
       .parts = {FilePart("f", "a.txt", kText)},
       .want_status = component::kSuccess,
       .files = {{"f", "a.txt", static_cast<std::int32_t>(kText.size())}},
       .on_disk = {},
       .not_on_disk = {},
       .bin_after = {{1, kOld1}},
       .text_after = {{1, kTextUtf8}}},
      {.what = "a field holding longer data: afterwards it holds exactly the new data",
       .connection = Connection::kReal,
       .sql = "SELECT id, body_bin FROM {t} WHERE id = 3",
       .field = "BODY_BIN",
       .blob_only = true,
       .parts = {FilePart("f", "a.bin", "new")},
       .want_status = component::kSuccess,
       .files = {{"f", "a.bin", 3}},
       .on_disk = {},
       .not_on_disk = {},
       .bin_after = {{3, "new"}}},
      {.what = "BLOB mode with two file parts: the second is passed over",
       .connection = Connection::kReal,
       .sql = first_row,
       .field = "body_bin",
       .blob_only = false,
       .parts = {FilePart("f1", "a.bin", kData), FilePart("f2", "b.bin", "second")},
       .want_status = component::kSuccess,
       .files = {{"f1", "a.bin", static_cast<std::int32_t>(kData.size())}},
       .on_disk = {{"a.bin", kData}},
       .not_on_disk = {"b.bin"},
       .bin_after = {{1, kData}, {2, kOld2}}},
      {.what = "BLOB-only with BLOB mode: the field only, an existing file left alone",
       .connection = Connection::kReal,
       .sql = first_row,
       .field = "body_bin",
       .blob_only = true,
       .parts = {FilePart("f", "a.bin", kData)},
       .want_status = component::kSuccess,
       .files = {{"f", "a.bin", static_cast<std::int32_t>(kData.size())}},
       .on_disk = {{"a.bin", "before"}},
       .not_on_disk = {},
       .bin_after = {{1, kData}},
       .text_after = {},
       .error_number = 0,
       .sqlite_has = "",
       .postgres_has = "",
       .file_on_disk_before = true},
      {.what = "BLOB-only without BLOB mode: listed, stored nowhere",
       .connection = Connection::kReal,
       .sql = "",
       .field = "body_bin",
       .blob_only = true,
       .parts = {FilePart("f1", "a.bin", kData), FilePart("f2", "b.bin", "two")},
       .want_status = component::kSuccess,
       .files = {{"f1", "a.bin", static_cast<std::int32_t>(kData.size())}, {"f2", "b.bin", 3}},
       .on_disk = {},
       .not_on_disk = {"a.bin", "b.bin"},
       .bin_after = kUnchanged},
      {.what = "BLOB-only with a failing store: -11 and nothing on disk touched",
       .connection = Connection::kReal,
       .sql = first_row,
       .field = "nope",
       .blob_only = true,
       .parts = {FilePart("f", "a.bin", kData)},
       .want_status = component::kBlobStoreFailed,
       .files = {},
       .on_disk = {{"a.bin", "before"}},
       .not_on_disk = {},
       .bin_after = kUnchanged,
       .text_after = {},
       .error_number = kItemNotFound,
       .sqlite_has = "",
       .postgres_has = "",
       .file_on_disk_before = true},
      {.what = "a query that fails: the database's message in the error record",
       .connection = Connection::kReal,
       .sql = "SELECT * FROM {t}_missing",
       .field = "body_bin",
       .blob_only = false,
       .parts = {FilePart("f", "a.bin", kData)},
       .want_status = component::kBlobStoreFailed,
       .files = {},
       .on_disk = {},
       .not_on_disk = {"a.bin"},
       .bin_after = kUnchanged,
       .text_after = {},
       .error_number = kSomeError,
       .sqlite_has = "no such table",
       .postgres_has = "does not exist"},
      {.what = "a field that refuses the value",
       .connection = Connection::kReal,
       .sql = first_row,
       .field = "amount",
       .blob_only = true,
       .parts = {FilePart("f", "a.bin", kData)},
       .want_status = component::kBlobStoreFailed,
       .files = {},
       .on_disk = {},
       .not_on_disk = {},
       .bin_after = kUnchanged,
       .text_after = {},
       .error_number = kSomeError,
       .sqlite_has = "cannot store BLOB value in INTEGER column",
       .postgres_has = "is of type integer but expression is of type bytea"},
      {.what = "a database that cannot be reached: its message, no password",
       .connection = Connection::kUnreachable,
       .sql = first_row,
       .field = "body_bin",
       .blob_only = false,
       .parts = {FilePart("f", "a.bin", kData)},
       .want_status = component::kBlobStoreFailed,
       .files = {},
       .on_disk = {},
       .not_on_disk = {"a.bin"},
       .bin_after = kUnchanged,
       .text_after = {},
       .error_number = kSomeError,
       .sqlite_has = "unable to open database file",
       .postgres_has = "No such file or directory"},
      {.what = "a wrong password: the database's message, no password",
       .connection = Connection::kWrongPassword,
       .sql = first_row,
       .field = "body_bin",
       .blob_only = true,
       .parts = {FilePart("f", "a.bin", kData)},
       .want_status = component::kBlobStoreFailed,
       .files = {},
       .on_disk = {},
       .not_on_disk = {},
       .bin_after = kUnchanged,
       .text_after = {},
       .error_number = kSomeError,
       .sqlite_has = "unable to open database file",
       .postgres_has = "password authentication failed"},
  };
}

// GoogleTest finds this by argument-dependent lookup and prints the title in place of a dump of
// the struct's bytes.
void PrintTo(const BlobCase& c, std::ostream* os) { *os << c.what; }

// `{t}_missing` with the table t1 becomes `t1_missing`. The search resumes at the start of the
// inserted name, not after it, so the table name must not itself contain {t}.
std::string Replace(std::string s, const std::string& table) {
  for (size_t at = s.find("{t}"); at != std::string::npos; at = s.find("{t}", at))
    s.replace(at, 3, table);
  return s;
}

// Pairs a provider with a case, so that one body runs the same expectations against both
// databases.
class BlobUploadTest : public ::testing::TestWithParam<std::tuple<Provider, BlobCase>> {};

TEST_P(BlobUploadTest, Upload) {
  const auto& [provider, c] = GetParam();
  if (provider == Provider::kPostgreSQL) {
    // Runs before a database is made, because GTEST_SKIP returns from the test at once.
    if (auto why = testing::PostgreSQLSkipReason()) GTEST_SKIP() << *why;
  }
  testing::MappedDrives drive;
  auto db = testing::MakeDatabase(provider);
  const std::string& t = db->table();
  // The column types come from the database object because the two providers name them
  // differently. `amount` is an integer column so that one case can offer it binary data and be
  // refused.
  db->Exec("CREATE TABLE " + t + " (id " + db->IntegerType() + " PRIMARY KEY, name " +
           db->TextType() + ", body_text " + db->TextType() + ", body_bin " + db->BinaryType() +
           ", amount " + db->IntegerType() + ")" + db->TableOptions());
  // Row 1 becomes (1, 'row 1', 'old 1', the bytes of "old 1", 1). Both body columns start with the
  // same content, which kOld1 to kOld3 repeat.
  for (int id = 1; id <= 3; ++id) {
    const std::string n = std::to_string(id);
    db->Exec("INSERT INTO " + t + " VALUES (" + n + ", 'row " + n + "', 'old " + n + "', " +
             db->BinaryLiteral("old " + n) + ", " + n + ")");
  }
  // Has to be in place before the upload. Cases that set it expect to read `before` again, which
  // shows that the upload neither replaced nor deleted the file.
  if (c.file_on_disk_before) drive.WriteFile("up/a.bin", "before");

  Page page(Body(c.parts), testing::kContentType);
  page.upload->Call(u"FileExtensionList");
  page.Put(u"UpLoadPath", Text(u"C:\\up\\"));
  switch (c.connection) {
    case Connection::kReal:
      page.Put(u"ConnectionString", db->ConnectionString());
      break;
    case Connection::kNone:
      break;
    // This case and the next hand over a known password, so that the search for secrets at the end
    // has something to look for.
    case Connection::kWrongPassword:
      page.Put(u"ConnectionString", db->WrongPassword(kWrongPassword));
      break;
    case Connection::kUnreachable:
      page.Put(u"ConnectionString", db->Unreachable(kWrongPassword));
      break;
  }
  // An empty `sql` leaves the property unset instead of setting it to an empty text.
  if (!c.sql.empty()) page.Put(u"BLOBSQL", FromUtf8(Replace(c.sql, t)));
  page.Put(u"BLOBFieldName", FromUtf8(c.field));
  page.Put(u"LoadintoBLOBOnly", Variant::Boolean(c.blob_only));

  // A wrong status does not end the test, so the checks on files, rows and the error record still
  // run and show what the upload did.
  EXPECT_EQ(page.Upload(), c.want_status);

  auto files = EnumerateAll(page.Get(u"UploadedFileInfo").ToObject());
  // Ends the test on a mismatch, since the loop indexes both lists.
  ASSERT_EQ(files.size(), c.files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    auto item = files[i].ToObject();
    EXPECT_EQ(ToUtf8(item->Get(u"FormName").ToText()), c.files[i].form_name);
    EXPECT_EQ(ToUtf8(item->Get(u"FileName").ToText()), c.files[i].file_name);
    EXPECT_EQ(item->Get(u"FileLen").ToLong(), c.files[i].len);
  }
  for (const auto& [name, contents] : c.on_disk)
    EXPECT_EQ(drive.ReadFile("up/" + name), contents) << name;
  for (const auto& name : c.not_on_disk) EXPECT_FALSE(drive.Exists("up/" + name)) << name;
  // Read through the test's own database object, so a wrong write by the component cannot be
  // hidden by its own way of reading.
  for (const auto& [id, bytes] : c.bin_after) {
    EXPECT_EQ(db->Value("SELECT body_bin FROM " + t + " WHERE id = " + std::to_string(id)), bytes)
        << "row " << id;
  }
  for (const auto& [id, text] : c.text_after) {
    EXPECT_EQ(db->Value("SELECT body_text FROM " + t + " WHERE id = " + std::to_string(id)), text)
        << "row " << id;
  }
  // Depends on `blob_only` alone: the quota must read -1 whether or not BLOB mode was on and
  // whether or not the store succeeded.
  if (c.blob_only) {
    EXPECT_EQ(page.Get(u"UserDiskQuota").ToLong(), -1);
  }
  // Whatever happened, the store has closed its connection.
  EXPECT_EQ(db->OpenConnections(), 0);

  const std::int32_t number = page.Get(u"GetLastErrNum").ToLong();
  const std::string source = ToUtf8(page.Get(u"GetLastErrSource").ToText());
  const std::string description = ToUtf8(page.Get(u"GetLastErrDescription").ToText());
  // Also taken by a failed upload whose query selected no row: the status reports the failure
  // while number and description stay empty.
  if (c.error_number == 0) {
    EXPECT_EQ(number, 0) << description;
    EXPECT_EQ(description, "");
  } else {
    if (c.error_number != kSomeError) {
      EXPECT_EQ(number, c.error_number) << description;
    }
    EXPECT_NE(number, 0);
    // Holds for a missing field too, not only for errors that the database itself raises.
    EXPECT_EQ(source, testing::ProviderName(provider));
    // The two databases word the same failure differently, so each case carries one expected
    // fragment for each.
    const std::string& expected = provider == Provider::kSQLite ? c.sqlite_has : c.postgres_has;
    EXPECT_NE(description.find(expected), std::string::npos) << description;
  }
  for (const std::string& secret : {std::string(kWrongPassword), db->Password()}) {
    // An empty password has to be passed over, because searching for an empty string succeeds at
    // position 0 and would fail the checks below.
    if (secret.empty()) continue;
    EXPECT_EQ(description.find(secret), std::string::npos) << description;
    EXPECT_EQ(source.find(secret), std::string::npos) << source;
  }
}

// GoogleTest wants unique names made of letters, digits and underscores. Combine varies its last
// generator fastest, so the remainder is the case's place in the list: with 18 cases, index 20 is
// 20 % 18 = 2, the third case on the second provider.
std::string CaseName(const ::testing::TestParamInfo<BlobUploadTest::ParamType>& info) {
  std::string name = testing::ProviderName(std::get<0>(info.param)) + std::string("_") +
                     std::to_string(info.index % Cases().size()) + "_";
  // A run of other characters becomes a single underscore, so `BLOB mode: stored` gives
  // `BLOB_mode_stored`. Reading `name.back()` is valid from the start because the prefix already
  // ends in an underscore.
  for (char ch : std::string(std::get<1>(info.param).what)) {
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // hold.
    if (std::isalnum(static_cast<unsigned char>(ch)))
      name.push_back(ch);
    else if (name.back() != '_')
      name.push_back('_');
  }
  while (name.back() == '_') name.pop_back();
  // Cutting the end cannot make two names equal, because the provider and the number that tell
  // them apart stand at the front.
  return name.substr(0, 90);
}

// Two providers times 18 cases give 36 tests; the PostgreSQL half skips itself when the test finds
// a reason to.
INSTANTIATE_TEST_SUITE_P(Providers, BlobUploadTest,
                         ::testing::Combine(::testing::Values(Provider::kSQLite,
                                                              Provider::kPostgreSQL),
                                            ::testing::ValuesIn(Cases())),
                         CaseName);

}  // namespace
}  // namespace kelvo
