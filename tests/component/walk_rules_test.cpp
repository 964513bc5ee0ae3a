// Three rules of the walk that a page sees: the rollback of a later Upload call on one
// object takes back the earlier calls' listed files too; a stored name that is a directory
// meets the quota before the access error; a name the request chose that Windows refuses
// is refused with -6 on every build.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "component/status.h"
#include "platform/automation/failure.h"
#include "support/case_name.h"
#include "support/mapped_drives.h"
#include "support/page.h"

namespace kelvo {
namespace {

using testing::Body;
using testing::FilePart;
using testing::MappedDrives;
using testing::Page;
using Step = std::function<void(Page&, const MappedDrives&)>;

// Drives one Page object on a fresh mapped drive through one or more Upload calls, then compares
// what is left with a table row. A row's `setup` runs after UpLoadPath is put and before the first
// call, and each step of `between` runs before one later call, so `statuses` holds one entry more
// than `between`. The calls share the page, its collections and the drive, which puts an earlier
// call's files within reach of a later rollback. Statuses are gathered per call; the listing,
// disk, error number and account are read once, after the last.
struct RuleCase {
  const char* what = "";
  std::vector<testing::Part> parts{};
  Text query{};
  Step setup{};                                  // before the first call
  std::vector<Step> between{};                   // before each later call; one entry per later call
  std::vector<std::int16_t> statuses{};          // what each Upload call answers, in order
  std::vector<std::string> listed{};             // FileName of every entry after the last call
  std::map<std::string, std::string> on_disk{};  // every file under up\, with its contents
  std::int32_t error_number = 0;
  std::optional<std::int64_t> space_left{};  // the account after the last call, when it matters
};

// gtest finds this by argument-dependent lookup and prints the case's title on a failure instead
// of a dump of the struct's bytes.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.what; }

void Every(Page& p) { p.upload->Call(u"FileExtensionList"); }

// For the rows that look at what a failed Upload leaves behind: with the rollback on, the files
// they expect would be gone before the checks.
Step EveryKept() {
  return [](Page& p, const MappedDrives&) {
    Every(p);
    p.Put(u"RemoveUploadedFilesOnError", Variant::Boolean(false));
  };
}

// A quota of 1000 with `used` bytes already in the directory; the failed upload keeps what
// it stored, so the account reads as the walk left it.
Step QuotaWith(int used, const std::function<void(const MappedDrives&)>& more = {}) {
  // The step runs long after QuotaWith has returned, so it must own what it uses: [=] copies
  // `used` and also the function `more` refers to, which may be a temporary of the call. Capturing
  // by reference would leave it dangling.
  return [=](Page& p, const MappedDrives& d) {
    Every(p);
    // A client name ending in a backslash leaves an empty name, which has no extension; with this
    // rule off such a part gets as far as the quota.
    p.Put(u"RejectEmptyExtension", Variant::Boolean(false));
    p.Put(u"RemoveUploadedFilesOnError", Variant::Boolean(false));
    p.Put(u"UserDiskQuota", Variant::Long(1000));
    // Bytes on disk before the first call count as used. With 400 here, 600 are left: a part of
    // 700 does not fit, the next of 10 does, and the account ends at 590. With 0 no file is
    // written, so used.bin must not appear in that row's `on_disk`.
    if (used > 0) d.WriteFile("up/used.bin", std::string(static_cast<size_t>(used), 'u'));
    // Calling an empty std::function throws, and the default argument is empty.
    if (more) more(d);
  };
}

// Replaces the whole mode rather than removing a bit, so the owner can still read the file, which
// FilesUnder needs when it compares the contents.
void ReadOnly(const MappedDrives& d, const std::string& relative) {
  std::filesystem::permissions(d.Host(relative), std::filesystem::perms::owner_read);
}

// In the rows with a later call the same body is walked again, so its form names come back: unless
// the page removed the entry in between, f1 is already in the collection and the call ends with
// kKeyExists. Designated initialisers must follow the member order of RuleCase, and a member left
// out keeps its default, such as error number 0 or no check of the account.
std::vector<RuleCase> Cases() {
  return {
      // Rule one: the rollback of a later call.
      {.what = "a second call's repeated field takes back the first call's file",
       .parts = {FilePart("f1", "a.txt", "one")},
       .setup = [](Page& p, const MappedDrives&) { Every(p); },
       .between = {[](Page&, const MappedDrives&) {}},
       .statuses = {component::kSuccess, component::kUploadFailed},
       .listed = {},
       .on_disk = {},
       .error_number = err::kKeyExists},
      {.what = "a second call under other names takes back both calls' files",
       .parts = {FilePart("f1", "a.txt", "one"), FilePart("f2", "b.txt", "two")},
       .setup = [](Page& p, const MappedDrives&) { Every(p); },
       .between = {[](Page& p, const MappedDrives&) {
         // New stored names do not help, because the collision is on the form names f1 and f2. The
         // empty disk afterwards shows that a.txt and b.txt went together with whatever the second
         // call stored.
         p.upload->Call(u"SaveUploadedFilesAs", {Variant(u"c.txt"), Variant(u"d.txt")});
       }},
       .statuses = {component::kSuccess, component::kUploadFailed},
       .listed = {},
       .on_disk = {},
       .error_number = err::kKeyExists},
      {.what = "an entry the page removed keeps its file",
       .parts = {FilePart("f1", "a.txt", "one"), FilePart("f2", "b.txt", "two")},
       .setup = [](Page& p, const MappedDrives&) { Every(p); },
       .between = {[](Page& p, const MappedDrives&) {
         // Takes a.txt out of the listing but leaves it on disk, so the later rollback no longer
         // finds it there.
         p.upload->Get(u"UploadedFileInfo").ToObject()->Call(u"Remove", {Variant(u"f1")});
         // The single name goes to the first file: f1 is stored as c.txt and not over a.txt, whose
         // survival is being checked. Then f2, still listed, brings the failure.
         p.upload->Call(u"SaveUploadedFilesAs", {Variant(u"c.txt")});
       }},
       .statuses = {component::kSuccess, component::kUploadFailed},
       .listed = {},
       .on_disk = {{"a.txt", "one"}},
       .error_number = err::kKeyExists},
      {.what = "a file the first call replaced is not put back by the second",
       .parts = {FilePart("f1", "a.txt", "new")},
       .setup =
           [](Page& p, const MappedDrives& d) {
             Every(p);
             // The first call replaces this text with "new". The rollback of the second removes
             // a.txt as a listed file, and neither text is expected back.
             d.WriteFile("up/a.txt", "before both");
           },
       .between = {[](Page&, const MappedDrives&) {}},
       .statuses = {component::kSuccess, component::kUploadFailed},
       .listed = {},
       .on_disk = {},
       .error_number = err::kKeyExists},
      {.what = "without the rollback the first call's file stays listed",
       .parts = {FilePart("f1", "a.txt", "one")},
       .setup = EveryKept(),
       .between = {[](Page&, const MappedDrives&) {}},
       .statuses = {component::kSuccess, component::kUploadFailed},
       .listed = {"a.txt"},
       .on_disk = {{"a.txt", "one"}},
       .error_number = err::kKeyExists},
      {.what = "a second call that succeeds leaves the first call's files",
       .parts = {FilePart("f1", "a.txt", "one")},
       .setup = [](Page& p, const MappedDrives&) { Every(p); },
       .between = {[](Page& p, const MappedDrives&) {
         // Frees the key f1, so that the second call can list its file under it again.
         p.upload->Get(u"UploadedFileInfo").ToObject()->Call(u"Remove", {Variant(u"f1")});
         p.upload->Call(u"SaveUploadedFilesAs", {Variant(u"b.txt")});
       }},
       .statuses = {component::kSuccess, component::kSuccess},
       .listed = {"b.txt"},
       .on_disk = {{"a.txt", "one"}, {"b.txt", "one"}}},

      // Rule two: a directory at the stored name.
      {.what = "a directory named by an empty name over the quota: -4, the walk goes on",
       .parts = {FilePart("f1", "C:\\dir\\", std::string(700, 'd')),
                 FilePart("f2", "b.txt", std::string(10, 'b'))},
       .setup = QuotaWith(400),
       .statuses = {component::kQuotaExceeded},
       .listed = {"b.txt"},
       .on_disk = {{"used.bin", std::string(400, 'u')}, {"b.txt", std::string(10, 'b')}},
       .space_left = 590},
      {.what = "a subdirectory over the quota: -4, the walk goes on",
       .parts = {FilePart("f1", "sub.d", std::string(700, 'd')),
                 FilePart("f2", "b.txt", std::string(10, 'b'))},
       .setup = QuotaWith(400, [](const MappedDrives& d) { d.MakeDir("up/sub.d"); }),
       .statuses = {component::kQuotaExceeded},
       .listed = {"b.txt"},
       .on_disk = {{"used.bin", std::string(400, 'u')}, {"b.txt", std::string(10, 'b')}},
       .space_left = 590},
      {.what = "a subdirectory within the quota: -8, its charge taken back",
       .parts = {FilePart("f1", "b.txt", std::string(10, 'b')),
                 FilePart("f2", "sub.d", std::string(100, 'd'))},
       .setup = QuotaWith(400, [](const MappedDrives& d) { d.MakeDir("up/sub.d"); }),
       .statuses = {component::kAccessDenied},
       .listed = {"b.txt"},
       .on_disk = {{"used.bin", std::string(400, 'u')}, {"b.txt", std::string(10, 'b')}},
       .error_number = err::kPathFileAccess,
       .space_left = 590},
      {.what = "a read-only file over the quota: -8, its charge kept",
       .parts = {FilePart("f1", "ro.txt", std::string(2000, 'n'))},
       .setup = QuotaWith(0,
                          [](const MappedDrives& d) {
                            d.WriteFile("up/ro.txt", std::string(300, 'o'));
                            // 2000 bytes exceed the whole quota, yet the expected answer is the
                            // access error: unlike a directory, a read-only file is met before the
                            // quota. The 300 bytes already there stay counted, 1000 - 300 = 700.
                            ReadOnly(d, "up/ro.txt");
                          }),
       .statuses = {component::kAccessDenied},
       .listed = {},
       .on_disk = {{"ro.txt", std::string(300, 'o')}},
       .error_number = err::kPathFileAccess,
       .space_left = 700},

      // Rule three: names Windows refuses.
      {.what = "a question mark from ServerName1: -6, the next file stored",
       .parts = {FilePart("f1", "c.txt", "c"), FilePart("f2", "d.txt", "d")},
       .query = u"ServerName1=a%3Fb.txt",
       .setup = EveryKept(),
       .statuses = {component::kExtensionRefused},
       .listed = {"d.txt"},
       .on_disk = {{"d.txt", "d"}}},
      {.what = "a control character in the client name: -6",
       .parts = {FilePart("f1", "a\tb.txt", "c")},
       .setup = EveryKept(),
       .statuses = {component::kExtensionRefused},
       .listed = {},
       .on_disk = {}},
      {.what = "a saved name with a question mark keeps the page's rule",
       .parts = {FilePart("f1", "c.txt", "c")},
       .setup =
           [](Page& p, const MappedDrives&) {
             Every(p);
             // The same kind of name is refused when it comes from ServerName1 in the query; here
             // the page chose it. The host's file system must accept a question mark for the file
             // to be found.
             p.upload->Call(u"SaveUploadedFilesAs", {Variant(u"a?b.txt")});
           },
       .statuses = {component::kSuccess},
       .listed = {"a?b.txt"},
       .on_disk = {{"a?b.txt", "c"}}},
  };
}

// Every file under `root`, relative to it, with its contents.
std::map<std::string, std::string> FilesUnder(const std::filesystem::path& root,
                                              const MappedDrives& d) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  // With the error code, a root that does not exist gives an empty range instead of an exception,
  // so a row that stores nothing compares equal to an empty map.
  for (const auto& e : std::filesystem::recursive_directory_iterator(root, ec)) {
    // Directories are left out, so sub.d does not have to appear in a row's `on_disk`.
    if (e.is_regular_file()) {
      const std::string relative = std::filesystem::relative(e.path(), root).generic_string();
      // The prefix is fixed, so `root` must be the host path of up; another root would list one
      // directory and read from a different one.
      files[relative] = d.ReadFile("up/" + relative);
    }
  }
  return files;
}

class WalkRulesTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(WalkRulesTest, GiveTheStatusesFilesAndAccount) {
  const RuleCase& c = GetParam();
  MappedDrives drive;
  Page page(Body(c.parts), testing::kContentType, c.query);
  page.Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
  c.setup(page, drive);

  // Guards the table itself: a row with a missing status or step stops here instead of failing
  // later with a misleading comparison.
  ASSERT_EQ(c.statuses.size(), c.between.size() + 1);
  // The braces make a vector of one element, the first status; parentheses would take the status
  // as a size.
  std::vector<std::int16_t> statuses{page.Upload()};
  for (const Step& step : c.between) {
    step(page, drive);
    statuses.push_back(page.Upload());
  }
  EXPECT_EQ(statuses, c.statuses);
  std::vector<std::string> listed;
  auto& files = page.upload->state().Files();
  // The collection counts from 1, so the loop includes Count().
  for (std::int32_t i = 1; i <= files.Count(); ++i)
    listed.push_back(ToUtf8(files.At(i)->file_name));
  EXPECT_EQ(listed, c.listed);
  // Whole maps are compared, so a file left over fails the case just as a missing one does.
  EXPECT_EQ(FilesUnder(drive.Host("up"), drive), c.on_disk);
  EXPECT_EQ(page.Get(u"GetLastErrNum").ToLong(), c.error_number);
  if (c.space_left) {
    EXPECT_EQ(page.upload->state().quota.space_left(), Currency::FromUnits(*c.space_left));
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, WalkRulesTest, ::testing::ValuesIn(Cases()),
                         testing::CaseName<RuleCase>);

}  // namespace
}  // namespace kelvo
