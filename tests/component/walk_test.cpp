// Whole uploads over real bodies into a temporary drive: statuses, collections, files on
// disk and the error record.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "component/status.h"
#include "platform/automation/failure.h"
#include "support/mapped_drives.h"
#include "support/page.h"

namespace kelvo {
namespace {

using testing::Body;
using testing::Field;
using testing::FilePart;
using testing::Page;
using testing::Part;

struct Listed {
  std::string form_name;
  std::string file_name;
  std::int32_t len;
};

struct WalkCase {
  const char* what;
  std::string body;
  std::function<void(Page&, const testing::MappedDrives&)> setup;  // puts and files before Upload
  std::int16_t status;
  std::vector<std::pair<std::string, std::string>> form = {};  // Name, Value in order
  std::vector<Listed> files = {};
  std::map<std::string, std::string> on_disk = {};  // relative to C:\up\, with contents
  std::vector<std::string> not_on_disk = {};
  std::int32_t error_number = 0;
  Text content_type = testing::kContentType;
};

std::string Ascii(const Text& t) {
  std::string s;
  for (char16_t c : t) s.push_back(static_cast<char>(c));
  return s;
}

void AcceptAll(Page& p, const testing::MappedDrives&) { p.upload->Call(u"FileExtensionList"); }

const std::string kPreamble = "This is a preamble.\r\n";

std::vector<WalkCase> Cases() {
  return {
      {"preamble skipped, one field, closing delimiter with CR LF",
       kPreamble + Body({Field("color", "red")}),
       AcceptAll,
       1,
       {{"color", "red"}}},
      {"closing delimiter without CR LF after it",
       Body({Field("a", "1")}, false) + "--XyZ--",
       AcceptAll,
       -7,
       {{"a", "1"}}},
      // The last part's data is dropped; back at the locate step nothing is found again.
      {"no closing delimiter",
       Body({Field("a", "1"), Field("b", "2")}, false),
       AcceptAll,
       -7,
       {{"a", "1"}},
       {},
       {},
       {},
       -2147221503},
      {"wrong boundary: the first ---- line takes over and closes",
       Body({Field("a", "1")}, true, "------Web9"),
       AcceptAll,
       1,
       {{"a", "1"}},
       {},
       {},
       {},
       0,
       u"multipart/form-data; boundary=other"},
      {"neither delimiter nor ----", "a=1&b=2", AcceptAll, -7, {}, {}, {}, {}, -2147221503},
      {"a field value keeps its inner CR LF",
       Body({Field("t", "line1\r\nline2"), Field("e", "")}),
       AcceptAll,
       1,
       {{"t", "line1\r\nline2"}, {"e", ""}}},
      {"repeated field names join with a comma, first name kept",
       Body({Field("Color", "red"), Field("color", "blue"), Field("x", "")}),
       AcceptAll,
       1,
       {{"Color", "red,blue"}, {"x", ""}}},
      {"a field named with filename= is ignored",
       Body({Field("a filename=b", "zzz"), Field("k", "v")}),
       AcceptAll,
       1,
       {{"k", "v"}}},
      {"a blank file input is counted and ignored",
       Body({FilePart("f0", "", ""), FilePart("f1", "a.txt", "AAA")}),
       AcceptAll,
       1,
       {},
       {{"f1", "a.txt", 3}},
       {{"a.txt", "AAA"}}},
      {"two files under their field names",
       Body({FilePart("photo", "C:\\p\\a.jpg", "1"), Field("n", "v"),
             FilePart("scan", "/x/b.png", "22")}),
       AcceptAll,
       1,
       {{"n", "v"}},
       {{"photo", "a.jpg", 1}, {"scan", "b.png", 2}},
       {{"a.jpg", "1"}, {"b.png", "22"}}},
      {"empty file data gives a 0-byte file",
       Body({FilePart("f", "empty.bin", "")}),
       AcceptAll,
       1,
       {},
       {{"f", "empty.bin", 0}},
       {{"empty.bin", ""}}},
      {"a cut-off body drops its part and ends with the boundary error",
       "--XyZ\r\n" + FilePart("f", "cut.txt", "").headers + "\r\n\r\nhalf of the da",
       AcceptAll,
       -7,
       {},
       {},
       {},
       {"cut.txt"},
       -2147221503},
      {"a delimiter right after the headers leaves no room for CR LF",
       "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n--XyZ--\r\n",
       AcceptAll,
       -7,
       {},
       {},
       {},
       {},
       err::kInvalidArgument},
      {"the refused first extension, the second file rolled back",
       Body({FilePart("f1", "a.exe", "x"), FilePart("f2", "b.txt", "yy")}),
       [](Page& p, const testing::MappedDrives&) {
         p.upload->Call(u"FileExtensionList", {Variant(Text(u"txt"))});
       },
       -6,
       {},
       {},
       {},
       {"a.exe", "b.txt"}},
      {"the refused first extension, the second file kept without rollback",
       Body({FilePart("f1", "a.exe", "x"), FilePart("f2", "b.txt", "yy")}),
       [](Page& p, const testing::MappedDrives&) {
         p.upload->Call(u"FileExtensionList", {Variant(Text(u"txt"))});
         p.Put(u"RemoveUploadedFilesOnError", Variant::Boolean(false));
       },
       -6,
       {},
       {{"f2", "b.txt", 2}},
       {{"b.txt", "yy"}},
       {"a.exe"}},
      {"two file parts with one field name: the second stays on disk unlisted, the first rolled "
       "back",
       Body({FilePart("f", "one.txt", "1"), FilePart("F", "two.txt", "2")}),
       AcceptAll,
       -7,
       {},
       {},
       {{"two.txt", "2"}},
       {"one.txt"},
       err::kKeyExists},
      {"an existing file is replaced",
       Body({FilePart("f", "a.txt", "new")}),
       [](Page& p, const testing::MappedDrives& d) {
         AcceptAll(p, d);
         d.WriteFile("up/a.txt", "old contents");
       },
       1,
       {},
       {{"f", "a.txt", 3}},
       {{"a.txt", "new"}}},
      {"BLOB-only mode without a query stores nothing and lists the file",
       Body({FilePart("f", "a.txt", "data")}),
       [](Page& p, const testing::MappedDrives& d) {
         AcceptAll(p, d);
         p.Put(u"LoadintoBLOBOnly", Variant::Boolean(true));
       },
       1,
       {},
       {{"f", "a.txt", 4}},
       {},
       {"a.txt"}},
      {"a stored path naming a directory: the access error",
       Body({FilePart("f", "sub", "data")}),
       [](Page& p, const testing::MappedDrives& d) {
         p.Put(u"RejectEmptyExtension", Variant::Boolean(false));
         AcceptAll(p, d);
         d.WriteFile("up/sub/keep.txt", "kept");
       },
       -8,
       {},
       {},
       {{"sub/keep.txt", "kept"}},
       {},
       err::kPathFileAccess},
      {"no boundary in the content type",
       Body({Field("a", "1")}),
       AcceptAll,
       -9,
       {},
       {},
       {},
       {},
       0,
       u"multipart/form-data"},
  };
}

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.what; }

class WalkTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(WalkTest, GivesTheStatusCollectionsAndFiles) {
  const WalkCase& c = GetParam();
  testing::MappedDrives drive;
  Page page(c.body, c.content_type);
  page.Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
  c.setup(page, drive);

  EXPECT_EQ(page.Upload(), c.status);

  std::vector<std::pair<std::string, std::string>> form;
  for (const auto& item : EnumerateAll(page.Get(u"Form").ToObject())) {
    auto o = item.ToObject();
    form.emplace_back(Ascii(o->Get(u"Name").ToText()), Ascii(o->Get(u"Value").ToText()));
  }
  EXPECT_EQ(form, c.form);

  auto files = EnumerateAll(page.Get(u"UploadedFileInfo").ToObject());
  ASSERT_EQ(files.size(), c.files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    auto o = files[i].ToObject();
    EXPECT_EQ(Ascii(o->Get(u"FormName").ToText()), c.files[i].form_name);
    EXPECT_EQ(Ascii(o->Get(u"FileName").ToText()), c.files[i].file_name);
    EXPECT_EQ(o->Get(u"FileLen").ToLong(), c.files[i].len);
  }
  for (const auto& [name, data] : c.on_disk) EXPECT_EQ(drive.ReadFile("up/" + name), data) << name;
  for (const auto& name : c.not_on_disk) EXPECT_FALSE(drive.Exists("up/" + name)) << name;
  EXPECT_EQ(page.Get(u"GetLastErrNum").ToLong(), c.error_number);
}

INSTANTIATE_TEST_SUITE_P(Bodies, WalkTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<WalkCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

TEST(WalkBytes, EveryByteValueRoundTripsIntoTheStoredFile) {
  testing::MappedDrives drive;
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  Page page(Body({FilePart("f", "bytes.bin", all + all)}), testing::kContentType);
  page.Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
  page.upload->Call(u"FileExtensionList");
  ASSERT_EQ(page.Upload(), component::kSuccess);
  EXPECT_EQ(drive.ReadFile("up/bytes.bin"), all + all);
  EXPECT_EQ(page.Get(u"UploadedFileLen").ToLong(), 512);
}

TEST(WalkBytes, FieldValuesCarryTheCodePageCharacters) {
  testing::MappedDrives drive;
  Page page(Body({Field("caf\xE9", "\x80\xE9\x81\xFF")}), testing::kContentType);
  page.Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
  ASSERT_EQ(page.Upload(), component::kSuccess);
  auto item = page.upload->Get(u"Form", {Variant(Text(u"CAF\u00C9"))}).ToObject();
  EXPECT_EQ(item->Get(u"Name").text(), u"caf\u00E9");
  EXPECT_EQ(item->Get(u"Value").text(), u"\u20AC\u00E9\u0081\u00FF");
}

TEST(WalkCounter, MoreThan32767FileInputsOverflow) {
  testing::MappedDrives drive;
  std::string body;
  for (int i = 0; i < 32768; ++i)
    body += "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"\"\r\n\r\n\r\n";
  body += "--XyZ--\r\n";
  Page page(body, testing::kContentType);
  page.Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
  EXPECT_EQ(page.Upload(), component::kUploadFailed);
  EXPECT_EQ(page.Get(u"GetLastErrNum").ToLong(), err::kOverflow);
}

TEST(WalkStart, AnUpLoadPathThroughAFileIsRefused) {
  testing::MappedDrives drive;
  drive.WriteFile("blocker", "I am a file");
  Page page(Body({Field("a", "1")}), testing::kContentType);
  page.Put(u"UpLoadPath", Variant(Text(u"C:\\blocker\\up")));
  EXPECT_EQ(page.Upload(), component::kDirectoryUnusable);
  EXPECT_EQ(page.Get(u"UpLoadPath").text(), u"");
  EXPECT_EQ(page.upload->Get(u"Form").ToObject()->Get(u"Count").ToLong(), 0);
}

}  // namespace
}  // namespace kelvo
