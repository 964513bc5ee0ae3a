// Whole uploads over real bodies into a temporary drive: statuses, collections, files on
// disk and the error record.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "component/status.h"
#include "platform/automation/failure.h"
#include "support/case_name.h"
#include "support/mapped_drives.h"
#include "support/page.h"

namespace kelvo {
namespace {

using testing::Body;
using testing::Field;
using testing::FilePart;
using testing::Page;
using testing::Part;

// Feeds whole multipart bodies to a Page over a temporary drive and checks the outcome through the
// properties a page would read. Each table row supplies a body, a setup step and the expected
// results; the test puts UpLoadPath, runs the setup, calls Upload once and then compares status,
// form fields, file entries, disk and error number. The separate tests after the table cover
// inputs that fit it badly: all byte values, code page characters, a counter overflow and an
// unusable directory.
struct Listed {
  std::string form_name{};
  std::string file_name{};
  std::int32_t len{};
};

// `form` and `files` are compared in order and in full. `on_disk` is checked one way only: a file
// it does not name goes unnoticed unless `not_on_disk` names it, so a row that expects a file to
// be absent has to say so there.
struct WalkCase {
  const char* what = "";
  std::string body{};
  std::function<void(Page&, const testing::MappedDrives&)> setup{};  // puts and files before Upload
  std::int16_t want_status{};
  std::vector<std::pair<std::string, std::string>> form = {};  // Name, Value in order
  std::vector<Listed> files = {};
  std::map<std::string, std::string> on_disk = {};  // relative to C:\up\, with contents
  std::vector<std::string> not_on_disk = {};
  std::int32_t error_number = 0;
  Text content_type = testing::kContentType;
};

// Cuts each UTF-16 unit to its low byte, which is right for ASCII only: U+20AC would become the
// byte AC. Rows of the table therefore keep to ASCII, and the code page test compares the Text
// itself.
std::string Ascii(const Text& t) {
  std::string s;
  for (char16_t c : t) s.push_back(static_cast<char>(c));
  return s;
}

// Has the signature of a setup step, so rows can name it directly; setups that do more call it
// first or alongside their own puts. Without an argument the list does not narrow the extensions,
// as "txt" does in the rows that expect a.exe to be refused.
void AcceptAll(Page& p, const testing::MappedDrives&) { p.upload->Call(u"FileExtensionList"); }

// Contains neither the delimiter nor a run of four hyphens, since a line starting with ---- can be
// taken for the delimiter, as the wrong-boundary row shows.
const std::string kPreamble = "This is a preamble.\r\n";

// The bodies use the boundary XyZ, and passing false to Body leaves off the closing delimiter.
// Several rows share kUploadFailed, and the error number tells them apart: a repeated form name
// gives kKeyExists, a delimiter right after the headers kInvalidArgument, and a closing delimiter
// without CR LF leaves 0. A failed walk does not empty the form: field a stays readable in the row
// without a closing delimiter, although b is dropped.
std::vector<WalkCase> Cases() {
  return {
      {.what = "preamble skipped, one field, closing delimiter with CR LF",
       .body = kPreamble + Body({Field("color", "red")}),
       .setup = AcceptAll,
       .want_status = component::kSuccess,
       .form = {{"color", "red"}}},
      {.what = "closing delimiter without CR LF after it",
       .body = Body({Field("a", "1")}, false) + "--XyZ--",
       .setup = AcceptAll,
       .want_status = component::kUploadFailed,
       .form = {{"a", "1"}}},
      // The last part's data is dropped; back at the locate step nothing is found again.
      {.what = "no closing delimiter",
       .body = Body({Field("a", "1"), Field("b", "2")}, false),
       .setup = AcceptAll,
       .want_status = component::kUploadFailed,
       .form = {{"a", "1"}},
       .files = {},
       .on_disk = {},
       .not_on_disk = {},
       .error_number = -2147221503},
      {.what = "wrong boundary: the first ---- line takes over and closes",
       .body = Body({Field("a", "1")}, true, "------Web9"),
       .setup = AcceptAll,
       .want_status = component::kSuccess,
       .form = {{"a", "1"}},
       .files = {},
       .on_disk = {},
       .not_on_disk = {},
       .error_number = 0,
       .content_type = u"multipart/form-data; boundary=other"},
      {.what = "neither delimiter nor ----",
       .body = "a=1&b=2",
       .setup = AcceptAll,
       .want_status = component::kUploadFailed,
       .form = {},
       .files = {},
       .on_disk = {},
       .not_on_disk = {},
       .error_number = -2147221503},
      {.what = "a field value keeps its inner CR LF",
       .body = Body({Field("t", "line1\r\nline2"), Field("e", "")}),
       .setup = AcceptAll,
       .want_status = component::kSuccess,
       .form = {{"t", "line1\r\nline2"}, {"e", ""}}},
      {.what = "repeated field names join with a comma, first name kept",
       .body = Body({Field("Color", "red"), Field("color", "blue"), Field("x", "")}),
       .setup = AcceptAll,
       .want_status = component::kSuccess,
       .form = {{"Color", "red,blue"}, {"x", ""}}},
      {.what = "a field named with filename= is ignored",
       .body = Body({Field("a filename=b", "zzz"), Field("k", "v")}),
       .setup = AcceptAll,
       .want_status = component::kSuccess,
       .form = {{"k", "v"}}},
      {.what = "a blank file input is counted and ignored",
       .body = Body({FilePart("f0", "", ""), FilePart("f1", "a.txt", "AAA")}),
       .setup = AcceptAll,
       .want_status = component::kSuccess,
       .form = {},
       .files = {{"f1", "a.txt", 3}},
       .on_disk = {{"a.txt", "AAA"}}},
      {.what = "two files under their field names",
       .body = Body({FilePart("photo", "C:\\p\\a.jpg", "1"), Field("n", "v"),
                     FilePart("scan", "/x/b.png", "22")}),
       .setup = AcceptAll,
       .want_status = component::kSuccess,
       .form = {{"n", "v"}},
       .files = {{"photo", "a.jpg", 1}, {"scan", "b.png", 2}},
       .on_disk = {{"a.jpg", "1"}, {"b.png", "22"}}},
      {.what = "empty file data gives a 0-byte file",
       .body = Body({FilePart("f", "empty.bin", "")}),
       .setup = AcceptAll,
       .want_status = component::kSuccess,
       .form = {},
       .files = {{"f", "empty.bin", 0}},
       .on_disk = {{"empty.bin", ""}}},
      {.what = "a cut-off body drops its part and ends with the boundary error",
       .body = "--XyZ\r\n" + FilePart("f", "cut.txt", "").headers + "\r\n\r\nhalf of the da",
       .setup = AcceptAll,
       .want_status = component::kUploadFailed,
       .form = {},
       .files = {},
       .on_disk = {},
       .not_on_disk = {"cut.txt"},
       .error_number = -2147221503},
      {.what = "a delimiter right after the headers leaves no room for CR LF",
       .body = "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n--XyZ--\r\n",
       .setup = AcceptAll,
       .want_status = component::kUploadFailed,
       .form = {},
       .files = {},
       .on_disk = {},
       .not_on_disk = {},
       .error_number = err::kInvalidArgument},
      {.what = "the refused first extension, the second file rolled back",
       .body = Body({FilePart("f1", "a.exe", "x"), FilePart("f2", "b.txt", "yy")}),
       .setup =
           [](Page& p, const testing::MappedDrives&) {
             // Refuses a.exe but does not end the walk: b.txt is still stored, and only the
             // rollback at the end takes it away. The next row turns the rollback off to make that
             // visible.
             p.upload->Call(u"FileExtensionList", {Variant(Text(u"txt"))});
           },
       .want_status = component::kExtensionRefused,
       .form = {},
       .files = {},
       .on_disk = {},
       .not_on_disk = {"a.exe", "b.txt"}},
      {.what = "the refused first extension, the second file kept without rollback",
       .body = Body({FilePart("f1", "a.exe", "x"), FilePart("f2", "b.txt", "yy")}),
       .setup =
           [](Page& p, const testing::MappedDrives&) {
             p.upload->Call(u"FileExtensionList", {Variant(Text(u"txt"))});
             // With the rollback off, b.txt stays listed and on disk with its 2 bytes, while the
             // status still reports the refusal of a.exe.
             p.Put(u"RemoveUploadedFilesOnError", Variant::Boolean(false));
           },
       .want_status = component::kExtensionRefused,
       .form = {},
       .files = {{"f2", "b.txt", 2}},
       .on_disk = {{"b.txt", "yy"}},
       .not_on_disk = {"a.exe"}},
      {.what = "two file parts with one field name: both taken back, the unlisted second too",
       .body = Body({FilePart("f", "one.txt", "1"), FilePart("F", "two.txt", "2")}),
       .setup = AcceptAll,
       .want_status = component::kUploadFailed,
       .form = {},
       .files = {},
       .on_disk = {},
       .not_on_disk = {"one.txt", "two.txt"},
       .error_number = err::kKeyExists},
      {.what = "two file parts with one field name and no rollback: the second stays on disk "
               "unlisted",
       .body = Body({FilePart("f", "one.txt", "1"), FilePart("F", "two.txt", "2")}),
       .setup =
           [](Page& p, const testing::MappedDrives& d) {
             AcceptAll(p, d);
             // Shows the order inside the walk: two.txt is written before its entry is added under
             // F, which collides with f because keys ignore case. The failed entry leaves a file
             // on disk that no collection lists.
             p.Put(u"RemoveUploadedFilesOnError", Variant::Boolean(false));
           },
       .want_status = component::kUploadFailed,
       .form = {},
       .files = {{.form_name = "f", .file_name = "one.txt", .len = 1}},
       .on_disk = {{"one.txt", "1"}, {"two.txt", "2"}},
       .not_on_disk = {},
       .error_number = err::kKeyExists},
      {.what = "two file parts with one field name, the second replacing a file: that file put "
               "back",
       .body = Body({FilePart("f", "one.txt", "1"), FilePart("F", "two.txt", "2")}),
       .setup =
           [](Page& p, const testing::MappedDrives& d) {
             AcceptAll(p, d);
             // The second part overwrites this file before its entry fails. The rollback must then
             // restore the earlier contents, not merely delete two.txt, while one.txt, which
             // replaced nothing, is removed.
             d.WriteFile("up/two.txt", "an earlier upload");
           },
       .want_status = component::kUploadFailed,
       .form = {},
       .files = {},
       .on_disk = {{"two.txt", "an earlier upload"}},
       .not_on_disk = {"one.txt"},
       .error_number = err::kKeyExists},
      {.what = "an existing file is replaced",
       .body = Body({FilePart("f", "a.txt", "new")}),
       .setup =
           [](Page& p, const testing::MappedDrives& d) {
             AcceptAll(p, d);
             // Twelve bytes against the three of "new", so a replacement that did not cut the old
             // file short would leave a tail and fail the comparison.
             d.WriteFile("up/a.txt", "old contents");
           },
       .want_status = component::kSuccess,
       .form = {},
       .files = {{"f", "a.txt", 3}},
       .on_disk = {{"a.txt", "new"}}},
      {.what = "BLOB-only mode without a query stores nothing and lists the file",
       .body = Body({FilePart("f", "a.txt", "data")}),
       .setup =
           [](Page& p, const testing::MappedDrives& d) {
             AcceptAll(p, d);
             // The entry still reports a FileLen of 4, so the length has to come from the body, as
             // no file exists to measure.
             p.Put(u"LoadintoBLOBOnly", Variant::Boolean(true));
           },
       .want_status = component::kSuccess,
       .form = {},
       .files = {{"f", "a.txt", 4}},
       .on_disk = {},
       .not_on_disk = {"a.txt"}},
      {.what = "a stored path naming a directory: the access error",
       .body = Body({FilePart("f", "sub", "data")}),
       .setup =
           [](Page& p, const testing::MappedDrives& d) {
             // "sub" has no extension; with the rule on, the part could be refused for that before
             // its path is found to be a directory.
             p.Put(u"RejectEmptyExtension", Variant::Boolean(false));
             AcceptAll(p, d);
             // Writing a file below it makes up/sub a directory, and its contents show afterwards
             // that the failed store left the directory alone.
             d.WriteFile("up/sub/keep.txt", "kept");
           },
       .want_status = component::kAccessDenied,
       .form = {},
       .files = {},
       .on_disk = {{"sub/keep.txt", "kept"}},
       .not_on_disk = {},
       .error_number = err::kPathFileAccess},
      {.what = "no boundary in the content type",
       .body = Body({Field("a", "1")}),
       .setup = AcceptAll,
       .want_status = component::kNoBoundary,
       .form = {},
       .files = {},
       .on_disk = {},
       .not_on_disk = {},
       .error_number = 0,
       .content_type = u"multipart/form-data"},
  };
}

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.what; }

class WalkTest : public ::testing::TestWithParam<WalkCase> {};

// The setup runs after UpLoadPath is put, so a row may override it, and before Upload, so the
// files it writes count as already present. Every row must supply one, since calling an empty
// std::function throws.
TEST_P(WalkTest, GivesTheStatusCollectionsAndFiles) {
  const WalkCase& c = GetParam();
  testing::MappedDrives drive;
  Page page(c.body, c.content_type);
  page.Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
  c.setup(page, drive);

  EXPECT_EQ(page.Upload(), c.want_status);

  std::vector<std::pair<std::string, std::string>> form;
  // Goes through the automation objects, as a script's loop over the collection would, so
  // enumeration and the item properties are tested along with the walk.
  for (const auto& item : EnumerateAll(page.Get(u"Form").ToObject())) {
    auto o = item.ToObject();
    form.emplace_back(Ascii(o->Get(u"Name").ToText()), Ascii(o->Get(u"Value").ToText()));
  }
  EXPECT_EQ(form, c.form);

  auto files = EnumerateAll(page.Get(u"UploadedFileInfo").ToObject());
  // Must be an ASSERT: the loop below indexes c.files with positions from `files`, and a longer
  // result would read past its end.
  ASSERT_EQ(files.size(), c.files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    auto o = files[i].ToObject();
    EXPECT_EQ(Ascii(o->Get(u"FormName").ToText()), c.files[i].form_name);
    EXPECT_EQ(Ascii(o->Get(u"FileName").ToText()), c.files[i].file_name);
    EXPECT_EQ(o->Get(u"FileLen").ToLong(), c.files[i].len);
  }
  for (const auto& [name, data] : c.on_disk) EXPECT_EQ(drive.ReadFile("up/" + name), data) << name;
  for (const auto& name : c.not_on_disk) EXPECT_FALSE(drive.Exists("up/" + name)) << name;
  // The directory may not exist, for instance when the upload stops before storing anything; the
  // error code turns that into an empty loop.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(drive.Host("up"), ec)) {
    // Holds for successes and failures alike: whatever the status, no file with the working prefix
    // may remain directly under up. Subdirectories are not searched.
    EXPECT_FALSE(e.path().filename().string().starts_with("~kelvo-")) << "working file left";
  }
  EXPECT_EQ(page.Get(u"GetLastErrNum").ToLong(), c.error_number);
}

INSTANTIATE_TEST_SUITE_P(Bodies, WalkTest, ::testing::ValuesIn(Cases()),
                         testing::CaseName<WalkCase>);

// Catches a text conversion or a stop at a zero byte anywhere between the body and the disk.
TEST(WalkBytes, EveryByteValueRoundTripsIntoTheStoredFile) {
  testing::MappedDrives drive;
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  // Doubling the run puts a zero byte and the control characters in the middle of the data too,
  // with FF directly before 00, and gives 2 * 256 = 512 bytes for the length check.
  Page page(Body({FilePart("f", "bytes.bin", all + all)}), testing::kContentType);
  page.Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
  page.upload->Call(u"FileExtensionList");
  ASSERT_EQ(page.Upload(), component::kSuccess);
  EXPECT_EQ(drive.ReadFile("up/bytes.bin"), all + all);
  EXPECT_EQ(page.Get(u"UploadedFileLen").ToLong(), 512);
}

TEST(WalkBytes, FieldValuesCarryTheCodePageCharacters) {
  testing::MappedDrives drive;
  // The bytes are Windows-1252: 80 is the euro sign, U+20AC, and E9 is U+00E9. The code page
  // assigns no character to 81, which is expected to come through as U+0081 rather than be lost or
  // replaced.
  Page page(Body({Field("caf\xE9", "\x80\xE9\x81\xFF")}), testing::kContentType);
  page.Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
  ASSERT_EQ(page.Upload(), component::kSuccess);
  // Looks the field up with a capital U+00C9 although the body sent the small letter, so ignoring
  // case must work beyond ASCII. The Name read back keeps the spelling that was sent.
  auto item = page.upload->Get(u"Form", {Variant(Text(u"CAF\u00C9"))}).ToObject();
  EXPECT_EQ(item->Get(u"Name").text(), u"caf\u00E9");
  EXPECT_EQ(item->Get(u"Value").text(), u"\u20AC\u00E9\u0081\u00FF");
}

TEST(WalkCounter, MoreThan32767FileInputsOverflow) {
  testing::MappedDrives drive;
  std::string body;
  // One more than 32767, the largest signed 16-bit value. The inputs are blank, so they are
  // counted but not listed; that is why 32768 parts can share the name f without a key error, and
  // the counter is the only thing that fails.
  for (int i = 0; i < 32768; ++i)
    body += "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"\"\r\n\r\n\r\n";
  // Ends the body properly, so that a missing delimiter cannot be the cause of the failure.
  body += "--XyZ--\r\n";
  Page page(body, testing::kContentType);
  page.Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
  EXPECT_EQ(page.Upload(), component::kUploadFailed);
  EXPECT_EQ(page.Get(u"GetLastErrNum").ToLong(), err::kOverflow);
}

TEST(WalkStart, AnUpLoadPathThroughAFileIsRefused) {
  testing::MappedDrives drive;
  // A plain file where the path needs a directory, so up cannot be created below it.
  drive.WriteFile("blocker", "I am a file");
  Page page(Body({Field("a", "1")}), testing::kContentType);
  page.Put(u"UpLoadPath", Variant(Text(u"C:\\blocker\\up")));
  EXPECT_EQ(page.Upload(), component::kDirectoryUnusable);
  // The refused path is not kept: the property reads back empty after the call.
  EXPECT_EQ(page.Get(u"UpLoadPath").text(), u"");
  // Field a was in the body, so a count of 0 shows that the upload stopped before any part was
  // taken in.
  EXPECT_EQ(page.upload->Get(u"Form").ToObject()->Get(u"Count").ToLong(), 0);
}

}  // namespace
}  // namespace kelvo
