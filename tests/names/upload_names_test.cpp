// Whole uploads into a temporary drive that show how a file part is named and whether it
// is taken: the extension list, the ServerName query values, the saved names, prefix and
// suffix, and the names from the request that must not be stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "platform/automation/failure.h"
#include "support/mapped_drives.h"
#include "support/page.h"

namespace kelvo {
namespace {

using testing::Body;
using testing::FilePart;
using testing::Page;
using testing::Part;

using Setup = std::function<void(Page&)>;

struct UploadCase {
  const char* what;
  std::vector<Part> parts;
  Text query;
  Setup setup;
  std::int16_t status;
  std::vector<Text> listed;       // FileName of each UploadedFileInfo entry, in order
  std::set<std::string> on_disk;  // every file under the drive afterwards, relative to it
  std::int32_t error_number = 0;
};

void PrintTo(const UploadCase& c, std::ostream* os) { *os << c.what; }

// Every regular file under `root`, as a path relative to it with "/" between the parts.
std::set<std::string> FilesUnder(const std::filesystem::path& root) {
  std::set<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (e.is_regular_file())
      files.insert(std::filesystem::relative(e.path(), root).generic_string());
  }
  return files;
}

class UploadNamesTest : public ::testing::TestWithParam<UploadCase> {};

TEST_P(UploadNamesTest, NamesAndTakesTheFiles) {
  const auto& c = GetParam();
  testing::MappedDrives drive;
  Page page(Body(c.parts), testing::kContentType, c.query);
  page.Put(u"UpLoadPath", Variant(u"C:\\up"));
  c.setup(page);

  EXPECT_EQ(page.Upload(), c.status);
  std::vector<Text> listed;
  auto& files = page.upload->state().Files();
  for (std::int32_t i = 1; i <= files.Count(); ++i) listed.push_back(files.At(i)->file_name);
  EXPECT_EQ(listed, c.listed);
  EXPECT_EQ(FilesUnder(drive.Root()), c.on_disk);
  EXPECT_EQ(page.Get(u"GetLastErrNum").ToLong(), c.error_number);
}

Setup Extensions(std::vector<Variant> list, std::int16_t reject_empty = -1) {
  return [=](Page& p) {
    p.upload->Call(u"FileExtensionList", list);
    p.Put(u"RejectEmptyExtension", Variant::BooleanRaw(reject_empty));
  };
}
const Setup kEvery = Extensions({});
const Setup kEveryOrNone = Extensions({}, 0);

Setup EveryAndSaved(std::vector<Variant> saved) {
  return [=](Page& p) {
    kEvery(p);
    p.upload->Call(u"SaveUploadedFilesAs", saved);
  };
}

Setup EveryWith(Text prefix, Text suffix) {
  return [=](Page& p) {
    kEvery(p);
    p.Put(u"SaveFileWithPrefix", Variant(prefix));
    p.Put(u"SaveFileWithSuffix", Variant(suffix));
  };
}

Part File(const std::string& filename, const std::string& field = "f1") {
  return FilePart(field, filename, "data");
}
Part BlankFileInput(const std::string& field) { return FilePart(field, "", ""); }

INSTANTIATE_TEST_SUITE_P(
    Names, UploadNamesTest,
    ::testing::Values(UploadCase{"unset list refuses every extension",
                                 {File("photo.jpg")},
                                 u"",
                                 [](Page&) {},
                                 -6,
                                 {},
                                 {}},
                      UploadCase{"every extension",
                                 {File("C:\\My Files\\photo.jpg")},
                                 u"",
                                 kEvery,
                                 1,
                                 {u"photo.jpg"},
                                 {"up/photo.jpg"}},
                      UploadCase{"listed extension in any case",
                                 {File("Holiday.Jpg")},
                                 u"",
                                 Extensions({Variant(u"JPG")}),
                                 1,
                                 {u"Holiday.Jpg"},
                                 {"up/Holiday.Jpg"}},
                      UploadCase{"query value with a refused extension",
                                 {File("photo.jpg")},
                                 u"ServerName1=x.asp",
                                 Extensions({Variant(u"jpg")}),
                                 -6,
                                 {},
                                 {}},
                      UploadCase{"query value with a listed extension",
                                 {File("photo.jpg")},
                                 u"ServerName1=x.jpg",
                                 Extensions({Variant(u"jpg")}),
                                 1,
                                 {u"x.jpg"},
                                 {"up/x.jpg"}},
                      UploadCase{"saved name over query value",
                                 {File("c.jpg")},
                                 u"ServerName1=q.txt",
                                 EveryAndSaved({Variant(u"first.dat")}),
                                 1,
                                 {u"first.dat"},
                                 {"up/first.dat"}},
                      UploadCase{"query value over client name",
                                 {File("c.jpg")},
                                 u"ServerName1=q.txt",
                                 kEvery,
                                 1,
                                 {u"q.txt"},
                                 {"up/q.txt"}},
                      UploadCase{"blank first file input counts",
                                 {BlankFileInput("f1"), File("b.jpg", "f2")},
                                 u"",
                                 EveryAndSaved({Variant(u"a.dat"), Variant(u"b.dat")}),
                                 1,
                                 {u"b.dat"},
                                 {"up/b.dat"}},
                      UploadCase{"empty saved entry and none beyond the list",
                                 {File("c1.jpg", "f1"), File("c2.jpg", "f2"), File("c3.jpg", "f3")},
                                 u"ServerName1=q1.txt",
                                 EveryAndSaved({Variant(u""), Variant(u"two.txt")}),
                                 1,
                                 {u"q1.txt", u"two.txt", u"c3.jpg"},
                                 {"up/q1.txt", "up/two.txt", "up/c3.jpg"}},
                      UploadCase{"quoted query value",
                                 {File("c.jpg")},
                                 u"ServerName1=%22quoted.txt%22",
                                 kEvery,
                                 1,
                                 {u"quoted.txt"},
                                 {"up/quoted.txt"}},
                      UploadCase{"apostrophes around the query value",
                                 {File("c.jpg")},
                                 u"ServerName1='x.txt'",
                                 kEvery,
                                 1,
                                 {u"x.txt"},
                                 {"up/x.txt"}},
                      UploadCase{"question mark in the query value",
                                 {File("c.jpg")},
                                 u"ServerName1=a%3Fb.txt",
                                 kEvery,
                                 1,
                                 {u"a?b.txt"},
                                 {"up/a?b.txt"}},
                      UploadCase{"lone double quote ends the upload",
                                 {File("c.jpg")},
                                 u"ServerName1=%22",
                                 kEvery,
                                 -7,
                                 {},
                                 {},
                                 err::kInvalidArgument},
                      UploadCase{"lone apostrophe ends the upload",
                                 {File("c.jpg")},
                                 u"ServerName1=%27",
                                 kEvery,
                                 -7,
                                 {},
                                 {},
                                 err::kInvalidArgument},
                      UploadCase{"prefix and suffix",
                                 {File("photo.jpg")},
                                 u"",
                                 EveryWith(u"u_", u"_v2"),
                                 1,
                                 {u"u_photo_v2.jpg"},
                                 {"up/u_photo_v2.jpg"}},
                      UploadCase{"suffix on a dot name",
                                 {File(".htaccess")},
                                 u"",
                                 EveryWith(u"u_", u"_v2"),
                                 1,
                                 {u"u__v2.htaccess"},
                                 {"up/u__v2.htaccess"}}));

// Names the request chose that would put a file outside the upload directory, under
// another name than the listed one, or past the extension filter; every one under the
// list "*", each with the file it produced or did not produce.
const std::string k300(300, 'a');
const std::string k255 = std::string(251, 'a') + ".jpg";

INSTANTIATE_TEST_SUITE_P(
    HostileNames, UploadNamesTest,
    ::testing::Values(
        UploadCase{"raw backslashes in the client name",
                   {File("..\\..\\evil.jpg")},
                   u"",
                   kEvery,
                   1,
                   {u"evil.jpg"},
                   {"up/evil.jpg"}},
        UploadCase{"raw slashes in the client name",
                   {File("../../evil.jpg")},
                   u"",
                   kEvery,
                   1,
                   {u"evil.jpg"},
                   {"up/evil.jpg"}},
        UploadCase{"escaped backslashes in the query",
                   {File("c.jpg")},
                   u"ServerName1=..%5C..%5Cevil.jpg",
                   kEvery,
                   1,
                   {u"c.jpg"},
                   {"up/c.jpg"}},
        UploadCase{"escaped slashes in the query",
                   {File("c.jpg")},
                   u"ServerName1=..%2F..%2fevil.jpg",
                   kEvery,
                   1,
                   {u"c.jpg"},
                   {"up/c.jpg"}},
        UploadCase{"raw backslash in the query",
                   {File("c.jpg")},
                   u"ServerName1=..\\evil.jpg",
                   kEvery,
                   1,
                   {u"c.jpg"},
                   {"up/c.jpg"}},
        UploadCase{"raw slash in the query",
                   {File("c.jpg")},
                   u"ServerName1=../evil.jpg",
                   kEvery,
                   1,
                   {u"c.jpg"},
                   {"up/c.jpg"}},
        UploadCase{"dot dot query value, empty extension refused",
                   {File("c.jpg")},
                   u"ServerName1=..",
                   kEvery,
                   -6,
                   {},
                   {}},
        UploadCase{"dot dot query value meets the directory",
                   {File("c.jpg")},
                   u"ServerName1=..",
                   kEveryOrNone,
                   -8,
                   {},
                   {},
                   err::kPathFileAccess},
        UploadCase{"dot dot client name meets the directory",
                   {File("C:\\x\\..")},
                   u"",
                   kEveryOrNone,
                   -8,
                   {},
                   {},
                   err::kPathFileAccess},
        UploadCase{"empty client name meets the directory",
                   {File("C:\\x\\")},
                   u"",
                   kEveryOrNone,
                   -8,
                   {},
                   {},
                   err::kPathFileAccess},
        UploadCase{"NUL from an escape",
                   {File("c.jpg")},
                   u"ServerName1=evil.asp%00.jpg",
                   kEvery,
                   -6,
                   {},
                   {}},
        UploadCase{"NUL in the client name",
                   {File(std::string("evil.asp\0.jpg", 13))},
                   u"",
                   kEvery,
                   -6,
                   {},
                   {}},
        UploadCase{
            "drive prefix in the client name", {File("C:evil.txt")}, u"", kEvery, -6, {}, {}},
        UploadCase{
            "drive prefix after a client path", {File("x\\C:evil.txt")}, u"", kEvery, -6, {}, {}},
        UploadCase{"drive prefix in the query",
                   {File("c.jpg")},
                   u"ServerName1=C:evil.txt",
                   kEvery,
                   1,
                   {u"c.jpg"},
                   {"up/c.jpg"}},
        UploadCase{"stream of another file", {File("evil.asp::$DATA")}, u"", kEvery, -6, {}, {}},
        UploadCase{
            "trailing dot", {File("c.jpg")}, u"ServerName1=evil.asp.", kEveryOrNone, -6, {}, {}},
        UploadCase{"trailing blank", {File("evil.asp ")}, u"", kEvery, -6, {}, {}},
        UploadCase{"device name", {File("nul.jpg")}, u"", kEvery, -6, {}, {}},
        UploadCase{"extension-less name under a dotted client path",
                   {File("C:\\v1.2\\README")},
                   u"",
                   kEvery,
                   -6,
                   {},
                   {}},
        UploadCase{"300-character client name", {File(k300 + ".jpg")}, u"", kEvery, -6, {}, {}},
        UploadCase{"300-character query value",
                   {File("c.jpg")},
                   u"ServerName1=" + TextFromAscii(k300) + u".jpg",
                   kEvery,
                   -6,
                   {},
                   {}},
        UploadCase{"255-character client name",
                   {File(k255)},
                   u"",
                   kEvery,
                   1,
                   {TextFromAscii(k255)},
                   {"up/" + k255}},
        UploadCase{"a refused name does not stop the walk",
                   {File("evil.asp::$DATA", "f1"), File("good.jpg", "f2")},
                   u"",
                   [](Page& p) {
                     kEvery(p);
                     p.Put(u"RemoveUploadedFilesOnError", Variant::Boolean(false));
                   },
                   -6,
                   {u"good.jpg"},
                   {"up/good.jpg"}}));

}  // namespace
}  // namespace kelvo
