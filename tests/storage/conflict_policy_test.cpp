// The host's conflict policy, as the directory and the page see it: replace (what pages
// get), the next free name, or a refusal; each taken atomically, so uploads at once under
// one name under the rename policy give as many files.
#include "storage/conflict_policy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "component/part_outcome.h"
#include "component/status.h"
#include "component/upload.h"
#include "support/case_name.h"
#include "support/mapped_drives.h"
#include "support/page.h"

namespace kelvo {
namespace {

using storage::ConflictPolicy;
using testing::Body;
using testing::FilePart;
using testing::MappedDrives;
using testing::Page;
using Files = std::map<std::string, std::string>;

// The files and directories (with a trailing "/") of the upload directory and their data.
Files InUp(const MappedDrives& drives) {
  Files out;
  // The iterator does not descend, so what lies inside a subdirectory is never listed. The order
  // it yields entries in does not matter, because the map sorts them by name.
  for (const auto& e : std::filesystem::directory_iterator(drives.Host("up"))) {
    const std::string name = e.path().filename();
    if (e.is_directory()) {
      // The slash keeps a directory distinct from a file of the same name, so a case expecting
      // "notes.txt/" fails if a file has taken the directory's place.
      out[name + "/"] = "";
    } else {
      out[name] = drives.ReadFile("up/" + name);
    }
  }
  return out;
}

// A case seeds the directory from `before`, sends one part and compares the result. `after` is the
// whole listing, not just the new file, so a leftover temporary file or a changed neighbour fails
// the case.
struct PolicyCase {
  const char* what;
  ConflictPolicy conflict;
  Files before;  // "name/" makes a directory; "name!" a read-only file "name"
  Text prefix = {};
  Text suffix = {};
  // A client name that ends in a slash, such as "sub/", leaves nothing after the separator; one
  // case uses this to reach the empty file name.
  std::string client = "notes.txt";  // the file name the part is sent with
  // A refusal by policy is expected as kExtensionRefused, so the status alone does not tell why a
  // part was refused; the outcome word "refused_exists" does.
  std::int16_t status = component::kSuccess;
  std::string listed;        // the FileName UploadedFileInfo shows; empty when nothing is listed
  std::string_view outcome;  // the part's outcome word
  Files after;
  // The quota less the lengths of the files left in the directory. After a rename beside "old"
  // that is 1000 - 3 - 8 = 989.
  std::int64_t space_left = 0;  // under a quota of 1000 bytes
};

// GoogleTest finds this by argument-dependent lookup and prints the case's description as the
// parameter, instead of a dump of the struct.
void PrintTo(const PolicyCase& c, std::ostream* os) { *os << c.what; }

// The sent data, "new file", is 8 bytes; "old" is 3 and "older" is 5. Replacing leaves 1000 - 8 =
// 992, since the old 3 bytes are gone. In the prefix and suffix case "pre-notes_s.txt" and its "
// (1)" are both taken, so " (2)" is used and 1000 - 3 - 5 - 8 = 984 is left.
const PolicyCase kPolicyCases[] = {
    {.what = "replace: the new file under the name, the old one's length credited",
     .conflict = ConflictPolicy::kReplace,
     .before = {{"notes.txt", "old"}},
     .listed = "notes.txt",
     .outcome = "stored",
     .after = {{"notes.txt", "new file"}},
     .space_left = 1000 - 8},
    {.what = "rename: the next free name, nothing credited",
     .conflict = ConflictPolicy::kRename,
     .before = {{"notes.txt", "old"}},
     .listed = "notes (1).txt",
     .outcome = "renamed",
     .after = {{"notes.txt", "old"}, {"notes (1).txt", "new file"}},
     .space_left = 1000 - 3 - 8},
    {.what = "rename: a free name is the name itself",
     .conflict = ConflictPolicy::kRename,
     .before = {},
     .listed = "notes.txt",
     .outcome = "stored",
     .after = {{"notes.txt", "new file"}},
     .space_left = 1000 - 8},
    {.what = "rename: the number goes after the prefix and suffix",
     .conflict = ConflictPolicy::kRename,
     .before = {{"pre-notes_s.txt", "old"}, {"pre-notes_s (1).txt", "older"}},
     .prefix = u"pre-",
     .suffix = u"_s",
     .listed = "pre-notes_s (2).txt",
     .outcome = "renamed",
     .after = {{"pre-notes_s.txt", "old"},
               {"pre-notes_s (1).txt", "older"},
               {"pre-notes_s (2).txt", "new file"}},
     .space_left = 1000 - 3 - 5 - 8},
    {.what = "rename: a read-only file at the name just means the next name",
     .conflict = ConflictPolicy::kRename,
     .before = {{"notes.txt!", "old"}},
     .listed = "notes (1).txt",
     .outcome = "renamed",
     .after = {{"notes.txt", "old"}, {"notes (1).txt", "new file"}},
     .space_left = 1000 - 3 - 8},
    {.what = "rename: a directory at the name just means the next name",
     .conflict = ConflictPolicy::kRename,
     .before = {{"notes.txt/", ""}},
     .listed = "notes (1).txt",
     .outcome = "renamed",
     .after = {{"notes.txt/", ""}, {"notes (1).txt", "new file"}},
     .space_left = 1000 - 8},
    {.what = "rename: an empty name is the directory itself, the access error as ever",
     .conflict = ConflictPolicy::kRename,
     .before = {},
     .client = "sub/",
     .status = component::kAccessDenied,
     .listed = "",
     .outcome = "store_failed",
     .after = {},
     .space_left = 1000},
    {.what = "refuse: the part refused, the old file as it was, nothing charged",
     .conflict = ConflictPolicy::kRefuse,
     .before = {{"notes.txt", "old"}},
     .status = component::kExtensionRefused,
     .listed = "",
     .outcome = "refused_exists",
     .after = {{"notes.txt", "old"}},
     .space_left = 1000 - 3},
    {.what = "refuse: a free name is stored",
     .conflict = ConflictPolicy::kRefuse,
     .before = {},
     .listed = "notes.txt",
     .outcome = "stored",
     .after = {{"notes.txt", "new file"}},
     .space_left = 1000 - 8},
};

// The instantiated cases run under the suite name "Kelvo/ConflictPolicies", so the plain TEST
// further down can use the bare name without sharing this fixture.
class ConflictPolicies : public ::testing::TestWithParam<PolicyCase> {};

// Each case builds its own drives, seeds them, runs one upload through the page and then checks
// five views of the result: status, listed name, directory, part outcome and space left.
TEST_P(ConflictPolicies, StoreUnderTheNameTheyListAndLeaveTheRestAlone) {
  const PolicyCase& c = GetParam();
  MappedDrives drives;
  drives.MakeDir("up");
  Files want_before;
  for (const auto& [name, data] : c.before) {
    if (name.ends_with("/")) {
      drives.MakeDir("up/" + name);
    } else if (name.ends_with("!")) {
      // Only the marker is cut: "notes.txt!" becomes "notes.txt", the name the upload then
      // collides with.
      const std::string plain = name.substr(0, name.size() - 1);
      drives.WriteFile("up/" + plain, data);
      // The mode is changed after the write, which needs write permission. 0444 keeps the file
      // readable, so InUp can still compare its data.
      chmod(drives.Host("up/" + plain).c_str(), 0444);
    } else {
      drives.WriteFile("up/" + name, data);
    }
  }
  Page page(Body({FilePart("f", c.client, "new file")}), testing::kContentType);
  // The policy is set on the upload object itself, while the settings below go through the page by
  // property name.
  page.upload->SetConflictPolicy(c.conflict);
  page.Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
  page.Put(u"SaveFileWithPrefix", Variant(c.prefix));
  page.Put(u"SaveFileWithSuffix", Variant(c.suffix));
  page.Put(u"UserDiskQuota", Variant::Long(1000));
  // With this off, the listing after a failing case shows what the store itself left behind, not
  // the result of a later removal.
  page.Put(u"RemoveUploadedFilesOnError", Variant::Boolean(false));
  page.Put(u"RejectEmptyExtension", Variant::Boolean(false));  // "sub/" has none
  page.upload->Call(u"FileExtensionList");
  EXPECT_EQ(page.Upload(), c.status);
  EXPECT_EQ(ToUtf8(page.Get(u"UploadedFileName").ToText()), c.listed);
  EXPECT_EQ(InUp(drives), c.after);
  // This must be an ASSERT: the next line indexes element 0, which does not exist if no outcome
  // was recorded.
  ASSERT_EQ(page.upload->part_outcomes().size(), 1U);
  EXPECT_EQ(component::OutcomeWord(page.upload->part_outcomes()[0].outcome), c.outcome);
  EXPECT_EQ(page.Get(u"UserDiskSpaceLeft").currency(), Currency::FromUnits(c.space_left));
}

INSTANTIATE_TEST_SUITE_P(Kelvo, ConflictPolicies, ::testing::ValuesIn(kPolicyCases),
                         testing::CaseName<PolicyCase>);

// One file already holds the name, and 32 threads then upload under it together. If finding a free
// name and claiming it were two separate steps, two threads could pick the same number and one
// file would overwrite the other.
TEST(ConflictPolicies, UploadsAtOnceUnderOneNameEachGetAFileOfTheirOwn) {
  MappedDrives drives;
  drives.WriteFile("up/notes.txt", "the first");
  constexpr int kUploads = 32;
  // Both vectors get their full size before the threads start, so they never reallocate, and each
  // thread writes only its own index. No lock is needed, as they are read after the joins.
  std::vector<std::int16_t> statuses(kUploads);
  std::vector<std::string> listed(kUploads);
  std::vector<std::thread> uploads;
  std::atomic<bool> go{false};
  for (int i = 0; i < kUploads; ++i) {
    // `i` is captured by value because the loop changes it while the threads run. The rest is
    // captured by reference and outlives the threads, which are joined before the test ends. Each
    // thread has its own Page, so the threads meet only in the directory.
    uploads.emplace_back([&, i] {
      Page page(Body({FilePart("f", "notes.txt", "upload " + std::to_string(i))}),
                testing::kContentType);
      page.upload->SetConflictPolicy(ConflictPolicy::kRename);
      page.Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
      page.upload->Call(u"FileExtensionList");
      while (!go.load()) std::this_thread::yield();
      // All preparation is done before the wait on `go`, so the uploads themselves overlap as
      // closely as possible.
      statuses[i] = page.Upload();
      listed[i] = ToUtf8(page.Get(u"UploadedFileName").ToText());
    });
  }
  // A thread that has not reached its wait yet simply passes straight through; only the amount of
  // overlap depends on timing, not the expected result.
  go = true;
  for (auto& t : uploads) t.join();
  const Files after = InUp(drives);
  // The 32 uploads and the file seeded at the start make 33.
  EXPECT_EQ(after.size(), static_cast<size_t>(kUploads + 1));
  EXPECT_EQ(after.at("notes.txt"), "the first");
  std::set<std::string> names;
  for (int i = 0; i < kUploads; ++i) {
    EXPECT_EQ(statuses[i], component::kSuccess) << i;
    names.insert(listed[i]);
    // Each upload lists the name that holds its own file.
    auto it = after.find(listed[i]);
    // An ASSERT, because the next line dereferences the iterator.
    ASSERT_NE(it, after.end()) << listed[i];
    // The data carries the index, so upload 7 must find "upload 7" under the name it was told.
    // Counting files alone would miss two uploads that were told each other's names.
    EXPECT_EQ(it->second, "upload " + std::to_string(i));
  }
  // The set drops duplicates, so a size of 32 proves that no two uploads were told the same name.
  EXPECT_EQ(names.size(), static_cast<size_t>(kUploads));
}

}  // namespace
}  // namespace kelvo
