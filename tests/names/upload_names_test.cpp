// Whole uploads into a temporary drive that show how a file part is named and whether it
// is taken: the extension list, the ServerName query values, the saved names, prefix and
// suffix, and the names from the request that must not be stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "component/status.h"
#include "platform/automation/failure.h"
#include "support/case_name.h"
#include "support/mapped_drives.h"
#include "support/page.h"

namespace kelvo {
namespace {

using testing::Body;
using testing::FilePart;
using testing::Page;
using testing::Part;

using Setup = std::function<void(Page&)>;

// One upload and its expected outcome. Status, listed names, files on disk and error number are
// compared separately, so a name that is reported one way and stored another fails the case. The
// rows use designated initializers, which must follow the order of these fields, so a new or moved
// field has to fit the order in which the rows name them.
struct UploadCase {
  const char* what = "";
  // The parts of the body in the order sent. That order counts: the first part goes with
  // ServerName1 and the first saved name, the second part with the second saved name, whether or
  // not the part before it holds a file.
  std::vector<Part> parts{};
  // The raw query string, still percent-encoded. ServerName1=%22quoted.txt%22 decodes to a name in
  // double quotes, and the surrounding pair is dropped, giving quoted.txt; a pair of apostrophes
  // is dropped in the same way. A lone quote of either kind is an error that ends the upload.
  Text query{};
  // Must be set in every row, since the test calls it unconditionally and an empty std::function
  // throws std::bad_function_call. A row that wants the component's defaults passes a lambda that
  // does nothing, as the first one does.
  Setup setup{};
  // One status for the whole upload: when one part is refused and another stored, the refusal is
  // what is reported. kExtensionRefused also covers names refused for something other than their
  // extension, such as a*b.jpg under a list that takes every extension.
  std::int16_t want_status{};
  std::vector<Text> listed{};       // FileName of each UploadedFileInfo entry, in order
  // Compared as an exact set, so a working file left behind fails the case just as a missing
  // upload does.
  std::set<std::string> on_disk{};  // every file under the drive afterwards, relative to it
  // Stays 0 for a refused name, which shows only in the status. The rows that set it are those
  // where the upload runs into an error: a lone quote gives kInvalidArgument, and a name that
  // leads to a directory gives kPathFileAccess.
  std::int32_t error_number = 0;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// UploadCase. Without it a failing case would be printed as a dump of the struct's bytes.
void PrintTo(const UploadCase& c, std::ostream* os) { *os << c.what; }

// Every regular file under `root`, as a path relative to it with "/" between the parts.
std::set<std::string> FilesUnder(const std::filesystem::path& root) {
  std::set<std::string> files;
  // The walk gives entries in no fixed order, which the set evens out for the comparison, and it
  // throws if root does not exist.
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    // Directories are walked into but not listed, so the up directory itself does not appear,
    // while a file in it reads up/photo.jpg. An empty result therefore means no files, not an
    // empty drive.
    if (e.is_regular_file())
      files.insert(std::filesystem::relative(e.path(), root).generic_string());
  }
  return files;
}

// Holds no state; the drive and the page are locals of the test body, made anew for each case.
class UploadNamesTest : public ::testing::TestWithParam<UploadCase> {};

TEST_P(UploadNamesTest, NamesAndTakesTheFiles) {
  const auto& c = GetParam();
  // Declared before the page so that it is destroyed after it, and the mapping outlasts the page
  // that uses it.
  testing::MappedDrives drive;
  Page page(Body(c.parts), testing::kContentType, c.query);
  // The upload directory as the page names it. On the mapped drive it is the directory up under
  // drive.Root(), hence the up/ in front of the paths in on_disk.
  page.Put(u"UpLoadPath", Variant(u"C:\\up"));
  // Runs after the path is set and before Upload(), so a row can replace the path as well as set
  // the filter and the names.
  c.setup(page);

  // EXPECT and not ASSERT, so that after a wrong status the lists and the error number are still
  // compared; together they show how far the upload got.
  EXPECT_EQ(page.Upload(), c.want_status);
  std::vector<Text> listed;
  auto& files = page.upload->state().Files();
  // The collection counts from 1, as automation collections do, so the loop includes Count()
  // itself; stopping one short would drop the last file.
  for (std::int32_t i = 1; i <= files.Count(); ++i) listed.push_back(files.At(i)->file_name);
  EXPECT_EQ(listed, c.listed);
  // Read from the file system and not from the component, so it catches a file stored outside up
  // but still on the drive, as well as one that was stored but not listed.
  EXPECT_EQ(FilesUnder(drive.Root()), c.on_disk);
  // Compared in successful cases too, where 0 is expected.
  EXPECT_EQ(page.Get(u"GetLastErrNum").ToLong(), c.error_number);
}

// Builds a setup that fills the extension filter. The default -1 for reject_empty is the
// automation True, and 0 is False. The filter looks at the name the file would be stored under,
// not the one the client sent: with jpg listed, photo.jpg is refused when ServerName1 is x.asp and
// taken when it is x.jpg.
Setup Extensions(std::vector<Variant> list, std::int16_t reject_empty = -1) {
  // Captures by copy because the lambda runs in the test body, long after the parameters have gone
  // out of scope.
  return [=](Page& p) {
    // Matching ignores case, so a listed JPG takes Holiday.Jpg, and the stored name keeps the case
    // it came with.
    p.upload->Call(u"FileExtensionList", list);
    // With True, a name without an extension is refused even when the list takes every extension.
    // C:\v1.2\README is such a name: its client path does not count, so the dot in v1.2 does not
    // lend README an extension.
    p.Put(u"RejectEmptyExtension", Variant::BooleanRaw(reject_empty));
  };
}
// Calling FileExtensionList without arguments takes every extension. That is not the same as
// leaving it uncalled, which refuses even photo.jpg, as the first row shows. An empty extension is
// still refused here.
const Setup kEvery = Extensions({});
// Gets names without an extension past the filter, so that what comes after it can be seen. Under
// kEvery the query value .. is refused for its empty extension; under this setup it goes on, meets
// a directory and ends in kAccessDenied. The row for evil.asp. uses it too, so that the refusal
// comes from the trailing dot and not from the empty extension behind it.
const Setup kEveryOrNone = Extensions({}, 0);

// A saved name comes before the query value, and the query value before the client name. Take the
// saved names "" and two.txt, the query ServerName1=q1.txt and the files c1.jpg, c2.jpg and
// c3.jpg: the empty entry falls back to q1.txt, the second file becomes two.txt, and the third,
// beyond the end of the list, keeps c3.jpg.
Setup EveryAndSaved(std::vector<Variant> saved) {
  return [=](Page& p) {
    // Opens the filter for names such as first.dat and two.txt, so that the row tests which name
    // wins and not which extension is listed.
    kEvery(p);
    // Entries go to file parts by position, and a blank file input uses one up: with a.dat and
    // b.dat saved, a blank first input leaves b.dat for the second file. A saved name is the
    // page's own choice, so a?b.txt is stored as it stands, while the same name from the query is
    // refused.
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

// Every extension, and a failed upload keeps what it stored.
Setup EveryKept() {
  return [](Page& p) {
    kEvery(p);
    // Lets a row tell a refused part from a stopped upload: the status is kExtensionRefused, yet
    // the other part is still expected in the list and on disk.
    p.Put(u"RemoveUploadedFilesOnError", Variant::Boolean(false));
  };
}

// Takes the file name first, the reverse of FilePart, so that a row with one file can leave out
// the field; rows with several pass f2 and f3 to keep the fields apart. The content is the same
// throughout, as the rows check names and not data. A name with a NUL inside has to be passed as a
// std::string with its length, 8 + 1 + 4 = 13 for evil.asp, NUL and .jpg, or it would end at the
// NUL.
Part File(const std::string& filename, const std::string& field = "f1") {
  return FilePart(field, filename, "data");
}
Part BlankFileInput(const std::string& field) { return FilePart(field, "", ""); }

// A refused name costs only its own part: ServerName1=a%3Fb.txt decodes to a?b.txt and is refused,
// and d.jpg in the second part is still stored. The client name does not step in for the refused
// value, so c.jpg is not stored. A lone quote is different in kind, since it ends the upload with
// kUploadFailed and an error number.
INSTANTIATE_TEST_SUITE_P(
    Names, UploadNamesTest,
    ::testing::Values(UploadCase{.what = "unset list refuses every extension",
                                 .parts = {File("photo.jpg")},
                                 .query = u"",
                                 .setup = [](Page&) {},
                                 .want_status = component::kExtensionRefused,
                                 .listed = {},
                                 .on_disk = {}},
                      UploadCase{.what = "every extension",
                                 .parts = {File("C:\\My Files\\photo.jpg")},
                                 .query = u"",
                                 .setup = kEvery,
                                 .want_status = component::kSuccess,
                                 .listed = {u"photo.jpg"},
                                 .on_disk = {"up/photo.jpg"}},
                      UploadCase{.what = "listed extension in any case",
                                 .parts = {File("Holiday.Jpg")},
                                 .query = u"",
                                 .setup = Extensions({Variant(u"JPG")}),
                                 .want_status = component::kSuccess,
                                 .listed = {u"Holiday.Jpg"},
                                 .on_disk = {"up/Holiday.Jpg"}},
                      UploadCase{.what = "query value with a refused extension",
                                 .parts = {File("photo.jpg")},
                                 .query = u"ServerName1=x.asp",
                                 .setup = Extensions({Variant(u"jpg")}),
                                 .want_status = component::kExtensionRefused,
                                 .listed = {},
                                 .on_disk = {}},
                      UploadCase{.what = "query value with a listed extension",
                                 .parts = {File("photo.jpg")},
                                 .query = u"ServerName1=x.jpg",
                                 .setup = Extensions({Variant(u"jpg")}),
                                 .want_status = component::kSuccess,
                                 .listed = {u"x.jpg"},
                                 .on_disk = {"up/x.jpg"}},
                      UploadCase{.what = "saved name over query value",
                                 .parts = {File("c.jpg")},
                                 .query = u"ServerName1=q.txt",
                                 .setup = EveryAndSaved({Variant(u"first.dat")}),
                                 .want_status = component::kSuccess,
                                 .listed = {u"first.dat"},
                                 .on_disk = {"up/first.dat"}},
                      UploadCase{.what = "query value over client name",
                                 .parts = {File("c.jpg")},
                                 .query = u"ServerName1=q.txt",
                                 .setup = kEvery,
                                 .want_status = component::kSuccess,
                                 .listed = {u"q.txt"},
                                 .on_disk = {"up/q.txt"}},
                      UploadCase{.what = "blank first file input counts",
                                 .parts = {BlankFileInput("f1"), File("b.jpg", "f2")},
                                 .query = u"",
                                 .setup = EveryAndSaved({Variant(u"a.dat"), Variant(u"b.dat")}),
                                 .want_status = component::kSuccess,
                                 .listed = {u"b.dat"},
                                 .on_disk = {"up/b.dat"}},
                      UploadCase{.what = "empty saved entry and none beyond the list",
                                 .parts = {File("c1.jpg", "f1"), File("c2.jpg", "f2"),
                                           File("c3.jpg", "f3")},
                                 .query = u"ServerName1=q1.txt",
                                 .setup = EveryAndSaved({Variant(u""), Variant(u"two.txt")}),
                                 .want_status = component::kSuccess,
                                 .listed = {u"q1.txt", u"two.txt", u"c3.jpg"},
                                 .on_disk = {"up/q1.txt", "up/two.txt", "up/c3.jpg"}},
                      UploadCase{.what = "quoted query value",
                                 .parts = {File("c.jpg")},
                                 .query = u"ServerName1=%22quoted.txt%22",
                                 .setup = kEvery,
                                 .want_status = component::kSuccess,
                                 .listed = {u"quoted.txt"},
                                 .on_disk = {"up/quoted.txt"}},
                      UploadCase{.what = "apostrophes around the query value",
                                 .parts = {File("c.jpg")},
                                 .query = u"ServerName1='x.txt'",
                                 .setup = kEvery,
                                 .want_status = component::kSuccess,
                                 .listed = {u"x.txt"},
                                 .on_disk = {"up/x.txt"}},
                      UploadCase{.what = "question mark in the query value refused, the other "
                                         "file stored",
                                 .parts = {File("c.jpg"), File("d.jpg", "f2")},
                                 .query = u"ServerName1=a%3Fb.txt",
                                 .setup = EveryKept(),
                                 .want_status = component::kExtensionRefused,
                                 .listed = {u"d.jpg"},
                                 .on_disk = {"up/d.jpg"}},
                      UploadCase{.what = "lone double quote ends the upload",
                                 .parts = {File("c.jpg")},
                                 .query = u"ServerName1=%22",
                                 .setup = kEvery,
                                 .want_status = component::kUploadFailed,
                                 .listed = {},
                                 .on_disk = {},
                                 .error_number = err::kInvalidArgument},
                      UploadCase{.what = "lone apostrophe ends the upload",
                                 .parts = {File("c.jpg")},
                                 .query = u"ServerName1=%27",
                                 .setup = kEvery,
                                 .want_status = component::kUploadFailed,
                                 .listed = {},
                                 .on_disk = {},
                                 .error_number = err::kInvalidArgument},
                      UploadCase{.what = "prefix and suffix",
                                 .parts = {File("photo.jpg")},
                                 .query = u"",
                                 .setup = EveryWith(u"u_", u"_v2"),
                                 .want_status = component::kSuccess,
                                 .listed = {u"u_photo_v2.jpg"},
                                 .on_disk = {"up/u_photo_v2.jpg"}},
                      UploadCase{.what = "suffix on a dot name",
                                 .parts = {File(".htaccess")},
                                 .query = u"",
                                 .setup = EveryWith(u"u_", u"_v2"),
                                 .want_status = component::kSuccess,
                                 .listed = {u"u__v2.htaccess"},
                                 .on_disk = {"up/u__v2.htaccess"}}),
    testing::CaseName<UploadCase>);

// Names the request chose that would put a file outside the upload directory, under
// another name than the listed one, or past the extension filter; every one under the
// list "*", each with the file it produced or did not produce.
const std::string k300(300, 'a');
// 251 letters and the four characters of .jpg make 255, which is still taken and stored under the
// full name. The rows built from k300 reach 304 characters and are refused, not shortened; when
// the long name is a query value, the client name c.jpg is not used in its place either.
const std::string k255 = std::string(251, 'a') + ".jpg";

// Where a name comes from decides how a path in it is treated. In a client name the path is cut,
// so ..\..\evil.jpg is stored as evil.jpg. A query value with a slash, a backslash or a drive
// prefix is passed over, and the client name c.jpg is used. The name that remains is refused if it
// has a control character, a NUL, an asterisk, a bar, an angle bracket, a colon, a trailing dot or
// blank, a device name or the ~kelvo- prefix. So x\C:evil.txt is refused: cutting the path leaves
// C:evil.txt.
INSTANTIATE_TEST_SUITE_P(
    HostileNames, UploadNamesTest,
    ::testing::Values(UploadCase{.what = "asterisk in the client name",
                                 .parts = {File("a*b.jpg")},
                                 .query = u"",
                                 .setup = kEvery,
                                 .want_status = component::kExtensionRefused,
                                 .listed = {},
                                 .on_disk = {}},
                      UploadCase{.what = "bar in the client name, the next file kept",
                                 .parts = {File("a|b.jpg"), File("ok.jpg", "f2")},
                                 .query = u"",
                                 .setup = EveryKept(),
                                 .want_status = component::kExtensionRefused,
                                 .listed = {u"ok.jpg"},
                                 .on_disk = {"up/ok.jpg"}},
                      UploadCase{.what = "angle bracket in the client name",
                                 .parts = {File("<b.jpg")},
                                 .query = u"",
                                 .setup = kEvery,
                                 .want_status = component::kExtensionRefused,
                                 .listed = {},
                                 .on_disk = {}},
                      UploadCase{.what = "control character in the client name",
                                 .parts = {File("a\x01b.jpg")},
                                 .query = u"",
                                 .setup = kEvery,
                                 .want_status = component::kExtensionRefused,
                                 .listed = {},
                                 .on_disk = {}},
                      UploadCase{.what = "control character from a query escape",
                                 .parts = {File("c.jpg")},
                                 .query = u"ServerName1=a%0Db.jpg",
                                 .setup = kEvery,
                                 .want_status = component::kExtensionRefused,
                                 .listed = {},
                                 .on_disk = {}},
                      UploadCase{.what = "question mark in a saved name: the page's own rule",
                                 .parts = {File("c.jpg")},
                                 .query = u"",
                                 .setup = EveryAndSaved({Variant(u"a?b.txt")}),
                                 .want_status = component::kSuccess,
                                 .listed = {u"a?b.txt"},
                                 .on_disk = {"up/a?b.txt"}},
                      UploadCase{.what = "raw backslashes in the client name",
                                 .parts = {File("..\\..\\evil.jpg")},
                                 .query = u"",
                                 .setup = kEvery,
                                 .want_status = component::kSuccess,
                                 .listed = {u"evil.jpg"},
                                 .on_disk = {"up/evil.jpg"}},
                      UploadCase{.what = "raw slashes in the client name",
                                 .parts = {File("../../evil.jpg")},
                                 .query = u"",
                                 .setup = kEvery,
                                 .want_status = component::kSuccess,
                                 .listed = {u"evil.jpg"},
                                 .on_disk = {"up/evil.jpg"}},
                      UploadCase{.what = "escaped backslashes in the query",
                                 .parts = {File("c.jpg")},
                                 .query = u"ServerName1=..%5C..%5Cevil.jpg",
                                 .setup = kEvery,
                                 .want_status = component::kSuccess,
                                 .listed = {u"c.jpg"},
                                 .on_disk = {"up/c.jpg"}},
                      UploadCase{.what = "escaped slashes in the query",
                                 .parts = {File("c.jpg")},
                                 .query = u"ServerName1=..%2F..%2fevil.jpg",
                                 .setup = kEvery,
                                 .want_status = component::kSuccess,
                                 .listed = {u"c.jpg"},
                                 .on_disk = {"up/c.jpg"}},
                      UploadCase{.what = "raw backslash in the query",
                                 .parts = {File("c.jpg")},
                                 .query = u"ServerName1=..\\evil.jpg",
                                 .setup = kEvery,
                                 .want_status = component::kSuccess,
                                 .listed = {u"c.jpg"},
                                 .on_disk = {"up/c.jpg"}},
                      UploadCase{.what = "raw slash in the query",
                                 .parts = {File("c.jpg")},
                                 .query = u"ServerName1=../evil.jpg",
                                 .setup = kEvery,
                                 .want_status = component::kSuccess,
                                 .listed = {u"c.jpg"},
                                 .on_disk = {"up/c.jpg"}},
                      UploadCase{.what = "dot dot query value, empty extension refused",
                                 .parts = {File("c.jpg")},
                                 .query = u"ServerName1=..",
                                 .setup = kEvery,
                                 .want_status = component::kExtensionRefused,
                                 .listed = {},
                                 .on_disk = {}},
                      UploadCase{.what = "dot dot query value meets the directory",
                                 .parts = {File("c.jpg")},
                                 .query = u"ServerName1=..",
                                 .setup = kEveryOrNone,
                                 .want_status = component::kAccessDenied,
                                 .listed = {},
                                 .on_disk = {},
                                 .error_number = err::kPathFileAccess},
                      UploadCase{.what = "dot dot client name meets the directory",
                                 .parts = {File("C:\\x\\..")},
                                 .query = u"",
                                 .setup = kEveryOrNone,
                                 .want_status = component::kAccessDenied,
                                 .listed = {},
                                 .on_disk = {},
                                 .error_number = err::kPathFileAccess},
                      UploadCase{.what = "empty client name meets the directory",
                                 .parts = {File("C:\\x\\")},
                                 .query = u"",
                                 .setup = kEveryOrNone,
                                 .want_status = component::kAccessDenied,
                                 .listed = {},
                                 .on_disk = {},
                                 .error_number = err::kPathFileAccess},
                      UploadCase{.what = "NUL from an escape",
                                 .parts = {File("c.jpg")},
                                 .query = u"ServerName1=evil.asp%00.jpg",
                                 .setup = kEvery,
                                 .want_status = component::kExtensionRefused,
                                 .listed = {},
                                 .on_disk = {}},
                      UploadCase{.what = "NUL in the client name",
                                 .parts = {File(std::string("evil.asp\0.jpg", 13))},
                                 .query = u"",
                                 .setup = kEvery,
                                 .want_status = component::kExtensionRefused,
                                 .listed = {},
                                 .on_disk = {}},
                      UploadCase{.what = "drive prefix in the client name",
                                 .parts = {File("C:evil.txt")},
                                 .query = u"",
                                 .setup = kEvery,
                                 .want_status = component::kExtensionRefused,
                                 .listed = {},
                                 .on_disk = {}},
                      UploadCase{.what = "drive prefix after a client path",
                                 .parts = {File("x\\C:evil.txt")},
                                 .query = u"",
                                 .setup = kEvery,
                                 .want_status = component::kExtensionRefused,
                                 .listed = {},
                                 .on_disk = {}},
                      UploadCase{.what = "drive prefix in the query",
                                 .parts = {File("c.jpg")},
                                 .query = u"ServerName1=C:evil.txt",
                                 .setup = kEvery,
                                 .want_status = component::kSuccess,
                                 .listed = {u"c.jpg"},
                                 .on_disk = {"up/c.jpg"}},
                      UploadCase{.what = "stream of another file",
                                 .parts = {File("evil.asp::$DATA")},
                                 .query = u"",
                                 .setup = kEvery,
                                 .want_status = component::kExtensionRefused,
                                 .listed = {},
                                 .on_disk = {}},
                      UploadCase{.what = "trailing dot",
                                 .parts = {File("c.jpg")},
                                 .query = u"ServerName1=evil.asp.",
                                 .setup = kEveryOrNone,
                                 .want_status = component::kExtensionRefused,
                                 .listed = {},
                                 .on_disk = {}},
                      UploadCase{.what = "trailing blank",
                                 .parts = {File("evil.asp ")},
                                 .query = u"",
                                 .setup = kEvery,
                                 .want_status = component::kExtensionRefused,
                                 .listed = {},
                                 .on_disk = {}},
                      UploadCase{.what = "device name",
                                 .parts = {File("nul.jpg")},
                                 .query = u"",
                                 .setup = kEvery,
                                 .want_status = component::kExtensionRefused,
                                 .listed = {},
                                 .on_disk = {}},
                      UploadCase{.what = "an upload's working-file prefix",
                                 .parts = {File("~kelvo-1.tmp")},
                                 .query = u"",
                                 .setup = kEvery,
                                 .want_status = component::kExtensionRefused,
                                 .listed = {},
                                 .on_disk = {}},
                      UploadCase{.what = "extension-less name under a dotted client path",
                                 .parts = {File("C:\\v1.2\\README")},
                                 .query = u"",
                                 .setup = kEvery,
                                 .want_status = component::kExtensionRefused,
                                 .listed = {},
                                 .on_disk = {}},
                      UploadCase{.what = "300-character client name",
                                 .parts = {File(k300 + ".jpg")},
                                 .query = u"",
                                 .setup = kEvery,
                                 .want_status = component::kExtensionRefused,
                                 .listed = {},
                                 .on_disk = {}},
                      UploadCase{.what = "300-character query value",
                                 .parts = {File("c.jpg")},
                                 .query = u"ServerName1=" + TextFromAscii(k300) + u".jpg",
                                 .setup = kEvery,
                                 .want_status = component::kExtensionRefused,
                                 .listed = {},
                                 .on_disk = {}},
                      UploadCase{.what = "255-character client name",
                                 .parts = {File(k255)},
                                 .query = u"",
                                 .setup = kEvery,
                                 .want_status = component::kSuccess,
                                 .listed = {TextFromAscii(k255)},
                                 .on_disk = {"up/" + k255}},
                      UploadCase{.what = "a refused name does not stop the walk",
                                 .parts = {File("evil.asp::$DATA", "f1"), File("good.jpg", "f2")},
                                 .query = u"",
                                 .setup =
                                     [](Page& p) {
                                       // The same two settings as in EveryKept(), written out in
                                       // place. The filter is open to every extension, so
                                       // evil.asp::$DATA is not refused for want of a listed one.
                                       kEvery(p);
                                       // The refused part comes first and the good one second, so
                                       // good.jpg on disk shows that the walk went on past the
                                       // refusal. False keeps it there although the upload as a
                                       // whole ends in kExtensionRefused.
                                       p.Put(u"RemoveUploadedFilesOnError",
                                             Variant::Boolean(false));
                                     },
                                 .want_status = component::kExtensionRefused,
                                 .listed = {u"good.jpg"},
                                 .on_disk = {"up/good.jpg"}}),
    testing::CaseName<UploadCase>);

}  // namespace
}  // namespace kelvo
