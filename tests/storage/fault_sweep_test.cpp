// The fault sweep: for each upload of a small set, the n-th file-system operation fails, for
// every n, with each class of error (access, no space, I/O, not found). Whatever fails, the
// upload answers one of its statuses, no stored name holds a partial file, nothing outside
// the upload directory is touched and no replaced file is lost. With KELVO_FAULT_TABLE=FILE
// the outcomes are written to FILE as a table (fuzz/README.md shows it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "component/status.h"
#include "support/injecting_file_system.h"
#include "support/mapped_drives.h"
#include "support/page.h"

namespace kelvo {
namespace {

using testing::Body;
using testing::FilePart;
using testing::Page;

struct SweepCase {
  const char* what;
  std::map<std::string, std::string> before;  // files in C:\up\ before the upload
  std::vector<testing::Part> parts;
  std::function<void(Page&, const testing::MappedDrives&)> setup = {};
  Text query = {};
  bool rollback = true;  // RemoveUploadedFilesOnError as the setup leaves it
};

const std::string kOutside = "outside the upload directory";

std::vector<SweepCase> Cases() {
  return {
      {.what = "one new file", .before = {}, .parts = {FilePart("f", "new.txt", "new data")}},
      {.what = "a file replacing an older one",
       .before = {{"a.txt", "the old a"}},
       .parts = {FilePart("f", "a.txt", "the new a, longer")}},
      {.what = "two files and a refused one, rolled back",
       .before = {{"a.txt", "the old a"}},
       .parts = {FilePart("f", "a.txt", "new a"), FilePart("g", "b.txt", "new b"),
                 FilePart("h", "c.exe", "refused")},
       .setup =
           [](Page& p, const testing::MappedDrives&) {
             p.upload->Call(u"FileExtensionList", {Variant(u"txt")});
           }},
      {.what = "a replacement under a quota",
       .before = {{"a.txt", std::string(300, 'o')}},
       .parts = {FilePart("f", "a.txt", std::string(500, 'n')), FilePart("g", "b.txt", "b")},
       .setup = [](Page& p,
                   const testing::MappedDrives&) { p.Put(u"UserDiskQuota", Variant::Long(1000)); }},
      {.what = "two parts under one field name",
       .before = {{"b.txt", "the old b"}},
       .parts = {FilePart("f", "a.txt", "a"), FilePart("F", "b.txt", "b")}},
      {.what = "the same stored name twice",
       .before = {{"a.txt", "the old a"}},
       .parts = {FilePart("f", "x.txt", "first"), FilePart("g", "y.txt", "second")},
       .query = u"ServerName1=a.txt&ServerName2=a.txt"},
      {.what = "no rollback, a refused part",
       .before = {{"a.txt", "the old a"}},
       .parts = {FilePart("f", "a.txt", "new a"), FilePart("h", "c.exe", "refused")},
       .setup =
           [](Page& p, const testing::MappedDrives&) {
             p.upload->Call(u"FileExtensionList", {Variant(u"txt")});
             p.Put(u"RemoveUploadedFilesOnError", Variant::Boolean(false));
           },
       .rollback = false},
  };
}

struct ErrorClass {
  const char* name;
  std::int32_t number;
};
constexpr ErrorClass kClasses[] = {{"access", err::kPathFileAccess},
                                   {"no space", err::kDiskFull},
                                   {"I/O", err::kDeviceIo},
                                   {"not found", err::kFileNotFound}};

// Every file directly in `dir`, name -> contents.
std::map<std::string, std::string> FilesIn(const std::filesystem::path& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    if (e.is_directory()) {
      out[e.path().filename().string() + "/"] = "";
      continue;
    }
    std::ifstream in(e.path(), std::ios::binary);
    out[e.path().filename().string()] = {std::istreambuf_iterator<char>(in), {}};
  }
  return out;
}

bool IsReserved(const std::string& name) { return name.starts_with("~kelvo-"); }

struct Outcome {
  std::int16_t status;
  std::int32_t error;
  std::uint32_t operations;
  std::uint32_t failures;  // how many operations were failed
  std::string failed_op;
};

// One upload of `c` with operation `fail_at` failing with `number`; checks the invariants.
Outcome RunOnce(const SweepCase& c, std::uint32_t fail_at, std::int32_t number) {
  testing::MappedDrives drive;
  drive.WriteFile("outside.txt", kOutside);
  drive.MakeDir("up");
  for (const auto& [name, data] : c.before) drive.WriteFile("up/" + name, data);
  auto faulty =
      std::make_shared<testing::InjectingFileSystem>(drive.fs(), testing::FailNth(fail_at, number));
  Page p(faulty, Body(c.parts), testing::kContentType, c.query);
  p.Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
  p.upload->Call(u"FileExtensionList");
  if (c.setup) c.setup(p, drive);
  const std::int16_t status = p.Upload();
  const std::int32_t error = p.Get(u"GetLastErrNum").ToLong();
  const bool rollback = c.rollback;
  const std::string where = std::string(c.what) + ", failing " + faulty->failed();

  EXPECT_TRUE(component::IsUploadStatus(status)) << where;
  // Nothing outside the upload directory touched.
  EXPECT_EQ(FilesIn(drive.Root('C')),
            (std::map<std::string, std::string>{{"outside.txt", kOutside}, {"up/", ""}}))
      << where;
  std::set<std::string> wholes;
  for (const auto& part : c.parts) wholes.insert(part.data);
  const std::map<std::string, std::string> after = FilesIn(drive.Host("up"));
  std::set<std::string> kept_contents;
  for (const auto& [name, data] : after) {
    if (IsReserved(name)) {
      kept_contents.insert(data);
      continue;
    }
    // A stored name holds an old file or a whole new one.
    auto old = c.before.find(name);
    EXPECT_TRUE(wholes.contains(data) || (old != c.before.end() && old->second == data))
        << where << ": " << name << " holds " << data.size() << " bytes of neither";
  }
  // No replaced file lost: under its name, or (when a rollback could not finish) kept under
  // a reserved one; replaced for good only by a call that keeps its files.
  const bool keeps_files = status == component::kSuccess || !rollback;
  for (const auto& [name, data] : c.before) {
    auto now = after.find(name);
    if (now != after.end() && now->second == data) continue;
    EXPECT_TRUE(keeps_files || kept_contents.contains(data)) << where << ": " << name << " lost";
  }
  // The failure of one of the write's own steps is the write's status.
  const std::string op = faulty->failed_op();
  // A lock that fails at the end of the upload (the turn for its rollback or for letting
  // its kept copies go) is passed over: the end is done all the same.
  const bool end_turn = op == "LockDirectory" && error != number;
  if (op == "OpenForWrite" || op == "Write" || op == "Sync" || op == "Identity" || op == "Close" ||
      op == "SyncDirectory" || (op == "LockDirectory" && !end_turn)) {
    EXPECT_EQ(error, number) << where;
    EXPECT_EQ(status,
              number == err::kPathFileAccess ? component::kAccessDenied : component::kUploadFailed)
        << where;
  }
  // Working files are left only where a step that is passed over failed.
  const bool passed_over = !op.empty() && error != number;
  if (!passed_over) {
    for (const auto& [name, data] : after) EXPECT_FALSE(IsReserved(name)) << where << ": " << name;
  }
  return {status, error, faulty->operations(), faulty->failures(), op};
}

TEST(FaultSweep, EveryOperationFailingInTurnLeavesNothingHalfWrittenOrLost) {
  // op -> class -> outcome -> times
  std::map<std::string, std::map<std::string, std::map<std::string, int>>> table;
  std::uint32_t runs = 0;
  for (const SweepCase& c : Cases()) {
    const Outcome clean_run = RunOnce(c, 0, 0);
    const std::uint32_t clean = clean_run.operations;
    // The clean run counted the upload's operations and failed none, so the sweep below
    // reaches each of them.
    EXPECT_GT(clean, 0u) << c.what;
    EXPECT_EQ(clean_run.failures, 0u) << c.what;
    for (const ErrorClass& k : kClasses) {
      for (std::uint32_t n = 1; n <= clean; ++n) {
        Outcome r = RunOnce(c, n, k.number);
        ++runs;
        // The run got as far as operation n, as the clean one did, and failed that one.
        EXPECT_EQ(r.failures, 1u) << c.what << ", operation " << n << " of " << clean;
        std::string outcome = std::to_string(r.status);
        if (r.error != 0) outcome += " (" + std::to_string(r.error) + ")";
        ++table[r.failed_op.empty() ? "(none)" : r.failed_op][k.name][outcome];
      }
    }
  }
  if (const char* out = std::getenv("KELVO_FAULT_TABLE")) {
    std::ofstream f(out);
    f << "| Operation failed |";
    for (const ErrorClass& k : kClasses) f << " " << k.name << " |";
    f << "\n|---|";
    for (size_t i = 0; i < std::size(kClasses); ++i) f << "---|";
    f << "\n";
    for (const auto& [op, by_class] : table) {
      f << "| " << op << " |";
      for (const ErrorClass& k : kClasses) {
        std::string cell;
        auto it = by_class.find(k.name);
        if (it != by_class.end()) {
          for (const auto& [outcome, times] : it->second) {
            cell += (cell.empty() ? "" : ", ") + outcome + " ×" + std::to_string(times);
          }
        }
        f << " " << cell << " |";
      }
      f << "\n";
    }
    f << "\n" << runs << " runs.\n";
  }
}

}  // namespace
}  // namespace kelvo
