// A file that arrives in pieces, as a resumable upload's host receives it: its place reserved
// first (ReserveFinishedFile: the stages of a file part up to the quota, then a working file
// of the whole length), filled by the host, then stored by renaming that working file into
// place (StoreFinishedFile with working_file) under the naming rules, the conflict policy and
// the quota, charged once. A refusal or a failure leaves the working file whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <latch>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "component/finished_file.h"
#include "component/status.h"
#include "component/upload.h"
#include "names/reserved_names.h"
#include "platform/automation/failure.h"
#include "storage/conflict_policy.h"
#include "support/case_name.h"
#include "support/injecting_file_system.h"
#include "support/mapped_drives.h"

namespace kelvo {
namespace {

using kelvo::testing::PrintTo;

using component::FinishedFile;
using component::Upload;
using storage::ConflictPolicy;
using testing::InjectingFileSystem;
using testing::MappedDrives;

using Setup = std::function<void(Upload&, const MappedDrives&)>;

// Lifts the extension filter. It is the default setup of the tables below, and setups with further
// settings call it first.
void Every(Upload& u, const MappedDrives&) { u.Call(u"FileExtensionList"); }

// Wraps another setup and adds a quota, so WithQuota(100) is Every plus a quota of 100 bytes.
Setup WithQuota(std::int32_t quota, Setup then = Every) {
  // Captured by value: the returned function runs after the parameters of WithQuota are gone.
  return [quota, then](Upload& u, const MappedDrives& d) {
    // The wrapped setup goes first, so a mode it switches on, such as BLOB-only, is already in
    // force when the quota is put.
    then(u, d);
    u.Put(u"UserDiskQuota", Variant::Long(quota));
  };
}

// C:\up and the Upload objects that store into it through an injecting file system.
class ResumableFixture {
 public:
  // The injecting file system wraps the drive's own. Uploads go through the wrapper, where calls
  // are logged and can be made to fail, while the tests prepare and inspect files through the
  // drive directly.
  ResumableFixture() : disk_(std::make_shared<InjectingFileSystem>(drive_.fs())) {
    // Made up front because OnDisk iterates over the directory without an error code and would
    // throw if it were missing.
    drive_.MakeDir("up");
  }

  // Each call gives a new Upload with an empty collection, as if another request had come in, but
  // they share one disk and its log. The setup runs last, so it can replace the upload path set
  // here.
  std::shared_ptr<Upload> NewUpload(const Setup& setup, ConflictPolicy policy = {}) {
    auto upload = std::make_shared<Upload>(disk_);
    upload->Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
    upload->SetConflictPolicy(policy);
    setup(*upload, drive_);
    return upload;
  }
  // Describes the file by its length alone and leaves `data` empty. Without `working` it suits a
  // reservation; with the path of a filled working file it suits the store.
  static FinishedFile File(const std::string& client_name, std::int64_t length, Text working = {}) {
    return {.field_name = u"file",
            .client_name = FromUtf8(client_name),
            .file_part_number = 1,
            .raw_query = {},
            .data = {},
            .working_file = std::move(working),
            .length = length};
  }
  // The host's part: the pieces written into the working file.
  void Fill(const Text& working, const std::string& data) {
    // Opened through the drive and not the injecting disk, so the host's own writes neither appear
    // in the call log nor trip an injected fault.
    auto file = drive_.fs()->OpenForUpdate(working);
    // The second half is written before the first, as pieces may arrive out of order. For "data"
    // that is bytes 2 and 3, then 0 and 1; it works because the reservation already gave the file
    // its full length.
    const std::size_t half = data.size() / 2;
    file->WriteAt(half,
                  {reinterpret_cast<const std::uint8_t*>(data.data()) + half, data.size() - half});
    file->WriteAt(0, {reinterpret_cast<const std::uint8_t*>(data.data()), half});
    file->Close();
  }
  // Reserves and fills a working file for `data`, as the host does before the store.
  Text Received(const std::string& client_name, const std::string& data, const Setup& setup) {
    // The reserving Upload is dropped on return. What links it to the later store is only the path
    // of the working file, as with a host that handles the two in separate requests.
    Text working;
    auto upload = NewUpload(setup);
    // EXPECT and not ASSERT, because GoogleTest's fatal assertions can only be used in functions
    // returning void.
    EXPECT_EQ(upload->ReserveFinishedFile(File(client_name, std::ssize(data)), working),
              component::kSuccess);
    Fill(working, data);
    return working;
  }

  // Every file in up\ with its contents (working files as "PART"); directories left out.
  std::map<std::string, std::string> OnDisk() const {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(drive_.Host("up"))) {
      if (!e.is_regular_file()) continue;
      std::string name = e.path().filename().string();
      const std::string contents = drive_.ReadFile("up/" + name);
      // Working files have generated names that a table cannot predict, so they go under the fixed
      // key "PART". They would share that key, so a test should expect at most one in the
      // directory at a time.
      files[names::IsResumableFileName(name) ? "PART" : name] = contents;
    }
    return files;
  }
  // The last component of a Windows path, for comparing with names on the host's disk.
  static std::string NameOf(const Text& working) {
    return ToUtf8(TextView(working).substr(working.rfind(u'\\') + 1));
  }

  // The plain drive: what a test does here is not logged and cannot be made to fail.
  MappedDrives& drive() { return drive_; }
  InjectingFileSystem& disk() { return *disk_; }

 private:
  // Must stay declared before `disk_`, which is built from this member's file system; members are
  // initialized in declaration order and destroyed in reverse.
  MappedDrives drive_;
  std::shared_ptr<InjectingFileSystem> disk_;
};

// ---- Reservations

struct ReserveCase {
  // The defaults describe a reservation that succeeds: 60 bytes for report.txt with no quota. A
  // row states only where it departs from that.
  const char* what = "";
  std::string client_name = "report.txt";
  std::int64_t length = 60;
  Text query{};
  Setup setup = Every;
  // Written through the drive before the Upload is made, so a quota measurement finds them there.
  std::map<std::string, std::string> before{};  // files in up\ first
  std::int16_t want_status = component::kSuccess;
  // The word for a successful reservation. The file has a place but is not stored yet, so its
  // outcome is still open.
  std::string want_word = "not_reached";
  std::string want_stored_name = "report.txt";
  std::int32_t want_error = 0;
  // The default of -1 means not checked.
  std::int64_t want_space_left = -1;  // for a quota refusal
};

std::vector<ReserveCase> ReserveCases() {
  // The quota rows work at the edge. With 100 bytes and 40 in use, 60 are left and the file just
  // fits; with 41 in use only 59 are left and it is refused. A report.txt of 50 bytes still counts
  // though the store might replace it, because both files exist until then. The last row asks for
  // 2147483648 bytes, one more than a signed 32-bit length can hold.
  return {
      {.what = "reserved without a quota"},
      {.what = "reserved within the quota left",
       .setup = WithQuota(100),
       .before = {{"old.txt", std::string(40, 'o')}}},
      {.what = "an empty file reserved", .length = 0},
      {.what = "the extension filter refuses the client name",
       .client_name = "tool.exe",
       .setup = [](Upload& u,
                   const MappedDrives&) { u.Call(u"FileExtensionList", {Variant(u"txt")}); },
       .want_status = component::kExtensionRefused,
       .want_word = "refused_extension",
       .want_stored_name = "tool.exe"},
      {.what = "the extension filter refuses the ServerName value",
       .query = u"ServerName1=tool.exe",
       .setup = [](Upload& u,
                   const MappedDrives&) { u.Call(u"FileExtensionList", {Variant(u"txt")}); },
       .want_status = component::kExtensionRefused,
       .want_word = "refused_extension",
       .want_stored_name = "tool.exe"},
      {.what = "an unsafe name",
       .client_name = "a?b.txt",
       .want_status = component::kExtensionRefused,
       .want_word = "refused_name",
       .want_stored_name = "a?b.txt"},
      {.what = "a reserved name",
       .client_name = "~kelvo-0123456789abcdef0123456789abcdef.part",
       .want_status = component::kExtensionRefused,
       .want_word = "refused_name",
       .want_stored_name = "~kelvo-0123456789abcdef0123456789abcdef.part"},
      {.what = "one byte over the quota left",
       .setup = WithQuota(100),
       .before = {{"old.txt", std::string(41, 'o')}},
       .want_status = component::kQuotaExceeded,
       .want_word = "refused_quota",
       .want_space_left = 59},
      {.what = "a file it may replace counts until it is replaced",
       .setup = WithQuota(100),
       .before = {{"report.txt", std::string(50, 'o')}},
       .want_status = component::kQuotaExceeded,
       .want_word = "refused_quota",
       .want_space_left = 50},
      {.what = "no space left at all",
       .setup = WithQuota(100),
       .before = {{"old.txt", std::string(100, 'o')}},
       .want_status = component::kQuotaExceeded,
       .want_word = "refused_quota",
       .want_stored_name = "",  // refused before its name is worked out
       .want_space_left = 0},
      {.what = "no quota in BLOB-only mode",
       .setup = WithQuota(10,
                          [](Upload& u, const MappedDrives& d) {
                            // The mode is set before WithQuota puts its 10 bytes, and the 60-byte
                            // reservation still succeeds: no quota is in force in this mode.
                            Every(u, d);
                            u.Put(u"LoadintoBLOBOnly", Variant::Boolean(true));
                          })},
      {.what = "an upload directory that cannot be made",
       .setup =
           [](Upload& u, const MappedDrives& d) {
             Every(u, d);
             u.Put(u"UpLoadPath", Variant(Text(u"Q:\\up")));
           },
       .want_status = component::kDirectoryUnusable,
       .want_word = "store_failed"},
      {.what = "a length past what the file list can hold",
       .length = std::int64_t{1} << 31,
       .want_status = component::kUploadFailed,
       .want_word = "store_failed",
       .want_error = err::kOverflow},
  };
}

class ReserveTest : public ::testing::TestWithParam<ReserveCase> {};

// Whatever the result, a reservation leaves the collection empty and the files already there
// untouched. Only success adds something, a single working file.
TEST_P(ReserveTest, TakesTheStagesOfAFilePartUpToTheQuota) {
  const ReserveCase& c = GetParam();
  ResumableFixture f;
  for (const auto& [name, contents] : c.before) f.drive().WriteFile("up/" + name, contents);
  auto upload = f.NewUpload(c.setup);
  FinishedFile file = ResumableFixture::File(c.client_name, c.length);
  file.raw_query = c.query;
  // Starts with a stale value, so that the check for an empty path after a refusal proves the call
  // clears it.
  Text working = u"left from before";

  EXPECT_EQ(upload->ReserveFinishedFile(file, working), c.want_status);

  ASSERT_EQ(upload->part_outcomes().size(), 1U);
  const component::PartOutcome& o = upload->part_outcomes().back();
  EXPECT_EQ(component::OutcomeWord(o.outcome), c.want_word);
  EXPECT_EQ(o.size, c.length);
  // The stored name is compared for refusals and successes only; rows that end in "store_failed"
  // do not state one.
  if (c.want_word != "store_failed") {
    EXPECT_EQ(ToUtf8(o.file->stored_name), c.want_stored_name);
  }
  // The record tells the host how much was left when the quota refused the file, for instance 59
  // when 41 of 100 bytes were in use.
  if (c.want_space_left >= 0) {
    EXPECT_EQ(o.file->space_left, Currency::FromUnits(c.want_space_left));
  }
  EXPECT_EQ(upload->Get(u"GetLastErrNum").ToLong(), c.want_error);
  // Nothing is listed even on success, since the file joins the collection only when it is stored.
  EXPECT_EQ(upload->state().Files().Count(), 0);
  std::map<std::string, std::string> want = c.before;
  if (c.want_status == component::kSuccess) {
    EXPECT_EQ(TextView(working).substr(0, 6), u"C:\\up\\");
    EXPECT_TRUE(names::IsResumableFileName(ResumableFixture::NameOf(working))) << ToUtf8(working);
    // The file has its whole length from the start and reads as zero bytes until the host fills
    // it. For the row of length 0 it is simply empty.
    want["PART"] = std::string(static_cast<std::size_t>(c.length), '\0');
  } else {
    EXPECT_TRUE(working.empty());
  }
  // Compares the whole directory, so a changed old file or a leftover from a refused reservation
  // fails as well.
  EXPECT_EQ(f.OnDisk(), want);
}

INSTANTIATE_TEST_SUITE_P(Reservations, ReserveTest, ::testing::ValuesIn(ReserveCases()),
                         testing::CaseName<ReserveCase>);

// Two uploads racing for the last space of one directory: the first to take the lock makes
// its working file, and the other's measurement counts it.
TEST(ReserveRace, ExactlyOneOfTwoTakesTheLastSpace) {
  // Repeated, because which thread wins and how closely they overlap differs from run to run.
  for (int round = 0; round < 10; ++round) {
    ResumableFixture f;
    // 30 of 100 bytes are in use, leaving 70. One reservation of 60 fits and leaves 10, too few
    // for the other.
    f.drive().WriteFile("up/old.txt", std::string(30, 'o'));
    std::vector<std::shared_ptr<Upload>> uploads = {f.NewUpload(WithQuota(100)),
                                                    f.NewUpload(WithQuota(100))};
    std::vector<std::int16_t> statuses(2);
    std::vector<Text> working(2);
    // Both threads wait here until the other has arrived, so that the two calls start as close
    // together as possible.
    std::latch start(2);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < 2; ++i) {
      // `i` is captured by value because the loop goes on changing it. The rest is shared by
      // reference, and each thread writes only its own slots of `statuses` and `working`.
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        statuses[i] = uploads[i]->ReserveFinishedFile(
            ResumableFixture::File("f" + std::to_string(i) + ".txt", 60), working[i]);
      });
    }
    // The results may be read only after both threads have ended.
    for (auto& t : threads) t.join();
    // Either thread may win, so the statuses are put in ascending order and compared as a pair.
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<std::int16_t>{component::kQuotaExceeded, component::kSuccess}))
        << "round " << round;
    // old.txt and the winner's working file; the loser leaves nothing.
    EXPECT_EQ(f.OnDisk().size(), 2U) << "round " << round;
  }
}

// A reservation holds its space against every other upload into the directory.
TEST(ReservedSpace, CountsForTheNextUploadsMeasurement) {
  // The working file already has its full 60 bytes though nothing has been written into it, so the
  // next upload measures 100 - 60 = 40 bytes left. 41 bytes are refused and 40 fit exactly.
  ResumableFixture f;
  Text working;
  ASSERT_EQ(f.NewUpload(WithQuota(100))
                ->ReserveFinishedFile(ResumableFixture::File("big.txt", 60), working),
            component::kSuccess);
  const std::string too_much(41, 'x');
  const std::string fits(40, 'x');
  // The refused size comes first: it stores nothing, so the second still finds the same 40 bytes.
  for (const auto& [data, want] :
       {std::pair{too_much, component::kQuotaExceeded}, std::pair{fits, component::kSuccess}}) {
    // Length 0 and no working file: this upload brings its bytes in `data`, like an ordinary file
    // part.
    FinishedFile file = ResumableFixture::File("small.txt", 0);
    file.data =
        ByteArray::Copy(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    // A new Upload each time, so the directory is measured afresh and the field name is not
    // already taken.
    EXPECT_EQ(f.NewUpload(WithQuota(100))->StoreFinishedFile(file), want) << data.size();
  }
  // The reservation for big.txt and the stored small.txt.
  EXPECT_EQ(f.OnDisk().size(), 2U);
}

// ---- Stores by rename

struct StoreCase {
  const char* what = "";
  // Given to the storing Upload only; the reservation runs with the default policy.
  ConflictPolicy policy = ConflictPolicy::kReplace;
  std::string client_name = "report.txt";
  // 14 bytes long, the number the quota rows below count with.
  std::string data = "the whole file";
  std::map<std::string, std::string> before{};
  // Separate from the setup of the store, because settings may change while the pieces arrive. The
  // rows with a lowered quota and a narrowed filter rely on that.
  Setup reserve_setup = Every;  // the settings when the file is reserved
  Setup store_setup = Every;    // the settings when it is stored
  std::int16_t want_status = component::kSuccess;
  std::string want_word = "stored";
  std::map<std::string, std::string> on_disk{};  // "PART": the working file stays
  // As in ReserveCase, -1 leaves it unchecked.
  std::int64_t want_space_left = -1;             // UserDiskSpaceLeft afterwards
  std::int32_t want_error = 0;
};

std::vector<StoreCase> StoreCases() {
  // The store's measurement counts the working file, so its bytes are credited before the charge.
  // With 86 bytes beside it, 100 - 86 - 14 is 0, yet the file is stored and 0 is left. Replacing a
  // 20-byte report.txt gives those 20 back and ends at 100 - 14 = 86. With the quota lowered to 20
  // and 10 bytes in use, 14 do not fit, and the working file stays.
  return {
      {.what = "stored under its name", .on_disk = {{"report.txt", "the whole file"}}},
      {.what = "the replace policy replaces the file there",
       .before = {{"report.txt", "old"}},
       .on_disk = {{"report.txt", "the whole file"}}},
      {.what = "the rename policy takes the next free name",
       .policy = ConflictPolicy::kRename,
       .before = {{"report.txt", "old"}},
       .want_word = "renamed",
       .on_disk = {{"report.txt", "old"}, {"report (1).txt", "the whole file"}}},
      {.what = "the refuse policy refuses it and the working file stays",
       .policy = ConflictPolicy::kRefuse,
       .before = {{"report.txt", "old"}},
       .want_status = component::kExtensionRefused,
       .want_word = "refused_exists",
       .on_disk = {{"report.txt", "old"}, {"PART", "the whole file"}}},
      {.what = "the filter the store meets refuses it and the working file stays",
       .store_setup = [](Upload& u,
                         const MappedDrives&) { u.Call(u"FileExtensionList", {Variant(u"png")}); },
       .want_status = component::kExtensionRefused,
       .want_word = "refused_extension",
       .on_disk = {{"PART", "the whole file"}}},
      {.what = "a directory in the way and the working file stays",
       .before = {},
       .store_setup =
           [](Upload& u, const MappedDrives& d) {
             // Made in the store's setup and not in `before`, so the directory appears only after
             // the reservation succeeded. OnDisk passes over directories, which is why only "PART"
             // is expected.
             Every(u, d);
             d.MakeDir("up/report.txt");
           },
       .want_status = component::kAccessDenied,
       .want_word = "store_failed",
       .on_disk = {{"PART", "the whole file"}},
       .want_error = err::kPathFileAccess},
      {.what = "the quota is charged once",
       .before = {{"other.txt", "0123456789"}},
       .reserve_setup = WithQuota(100),
       .store_setup = WithQuota(100),
       .on_disk = {{"other.txt", "0123456789"}, {"report.txt", "the whole file"}},
       .want_space_left = 100 - 10 - 14},
      {.what = "the quota is exact when it takes the last byte",
       .before = {{"other.txt", std::string(86, 'o')}},
       .reserve_setup = WithQuota(100),
       .store_setup = WithQuota(100),
       .on_disk = {{"other.txt", std::string(86, 'o')}, {"report.txt", "the whole file"}},
       .want_space_left = 0},
      {.what = "the quota credits the file it replaces",
       .before = {{"report.txt", std::string(20, 'o')}},
       .reserve_setup = WithQuota(100),
       .store_setup = WithQuota(100),
       .on_disk = {{"report.txt", "the whole file"}},
       .want_space_left = 100 - 14},
      {.what = "a quota lowered since it was reserved refuses it and the working file stays",
       .before = {{"other.txt", "0123456789"}},
       .reserve_setup = WithQuota(100),
       .store_setup = WithQuota(20),
       .want_status = component::kQuotaExceeded,
       .want_word = "refused_quota",
       .on_disk = {{"other.txt", "0123456789"}, {"PART", "the whole file"}}},
  };
}

class StoreByRenameTest : public ::testing::TestWithParam<StoreCase> {};

// Reserves and fills a working file, then stores it through a second Upload and checks that the
// bytes were moved by name only. Where the store is refused or fails, the working file must still
// be there with its contents.
TEST_P(StoreByRenameTest, RenamesTheWorkingFileIntoPlace) {
  const StoreCase& c = GetParam();
  ResumableFixture f;
  for (const auto& [name, contents] : c.before) f.drive().WriteFile("up/" + name, contents);
  // Comes before the storing Upload is made, whose setup may bring in the quota, filter or
  // obstacle that the row is about.
  const Text working = f.Received(c.client_name, c.data, c.reserve_setup);
  auto upload = f.NewUpload(c.store_setup, c.policy);
  // The log already holds the calls of the reservation. This count marks where the store's own
  // calls begin.
  const std::uint32_t calls_before = f.disk().operations();

  EXPECT_EQ(
      upload->StoreFinishedFile(ResumableFixture::File(c.client_name, std::ssize(c.data), working)),
      c.want_status);

  ASSERT_EQ(upload->part_outcomes().size(), 1U);
  EXPECT_EQ(component::OutcomeWord(upload->part_outcomes()[0].outcome), c.want_word);
  EXPECT_EQ(upload->part_outcomes()[0].size, std::ssize(c.data));
  EXPECT_EQ(f.OnDisk(), c.on_disk);
  EXPECT_EQ(upload->Get(u"GetLastErrNum").ToLong(), c.want_error);
  if (c.want_space_left >= 0) {
    EXPECT_EQ(upload->Get(u"UserDiskSpaceLeft").currency(), Currency::FromUnits(c.want_space_left));
  }
  // Nothing was written again: no new file, no read of the working file's bytes.
  const std::vector<std::string> calls = f.disk().calls();
  for (std::size_t i = calls_before; i < calls.size(); ++i) {
    // A log entry starts with the operation's name, so a prefix is enough to recognise it. Any of
    // these three would mean the contents were copied or read instead of renamed.
    EXPECT_FALSE(calls[i].starts_with("OpenForWrite") || calls[i].starts_with("MapForRead") ||
                 calls[i].starts_with("OpenForRead"))
        << calls[i];
  }
  if (c.want_status == component::kSuccess) {
    ASSERT_EQ(upload->state().Files().Count(), 1);
    // The listed length has to come from the length handed in, since `data` is empty for a file
    // stored by rename.
    EXPECT_EQ(upload->state().Files().At(1)->file_len, std::ssize(c.data));
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreByRenameTest, ::testing::ValuesIn(StoreCases()),
                         testing::CaseName<StoreCase>);

// The working file is synced before it takes the stored name, and the directory after.
TEST(StoreByRename, SyncsTheFileThenTheDirectory) {
  // If the name were changed first, a crash could leave the stored name on a file whose data had
  // not reached the disk. The directory is synced last because only then is there a rename to make
  // durable.
  ResumableFixture f;
  const Text working = f.Received("report.txt", "data", Every);
  auto upload = f.NewUpload(Every);
  const std::uint32_t calls_before = f.disk().operations();
  ASSERT_EQ(upload->StoreFinishedFile(ResumableFixture::File("report.txt", 4, working)),
            component::kSuccess);
  std::vector<std::string> steps;
  const std::vector<std::string> calls = f.disk().calls();
  for (std::size_t i = calls_before; i < calls.size(); ++i) {
    // The trailing space separates the names: "Sync " does not match an entry that begins with
    // "SyncDirectory ".
    for (const char* op : {"OpenForUpdate ", "Sync ", "RenameNoReplace ", "SyncDirectory "}) {
      if (calls[i].starts_with(op)) steps.push_back(calls[i]);
    }
  }
  const std::string part = ToUtf8(working);
  // The log shows the target path for the rename and the working file's path for the two steps
  // before it. No file has the name yet, so the rename is the kind that refuses to replace.
  EXPECT_EQ(steps, (std::vector<std::string>{"OpenForUpdate " + part, "Sync " + part,
                                             "RenameNoReplace C:\\up\\report.txt",
                                             "SyncDirectory C:\\up\\"}));
}

TEST(StoreByRename, AHostThatChoseNotToSyncSyncsNothing) {
  ResumableFixture f;
  const Text working = f.Received("report.txt", "data", Every);
  // Durability is a setting of the file system, so it also holds for the Upload made after this
  // line.
  f.disk().set_durability(fs::Durability::kUnsynced);
  ASSERT_EQ(f.NewUpload(Every)->StoreFinishedFile(ResumableFixture::File("report.txt", 4, working)),
            component::kSuccess);
  EXPECT_TRUE(f.disk().CallsOf("Sync").empty());
  EXPECT_TRUE(f.disk().CallsOf("SyncDirectory").empty());
  // Leaving out the syncs changes nothing in the result: the file is still renamed into place with
  // its contents.
  EXPECT_EQ(f.OnDisk(), (std::map<std::string, std::string>{{"report.txt", "data"}}));
}

// Only a resumable working file of the upload directory is ever renamed or removed.
struct ForeignCase {
  const char* what = "";
  std::string relative;  // the file the finished file names, under C:
  // The same file as `relative`, written as the path a host would pass in.
  Text working;
  // Matches the 4 bytes of "data" that the test writes, so the length is wrong only in the row
  // that sets it to 5.
  std::int64_t length = 4;
};

class ForeignWorkingFileTest : public ::testing::TestWithParam<ForeignCase> {};

// A host could name a file that is not its own working file. The store must fail without moving or
// deleting that file, and nothing may appear under the requested name.
TEST_P(ForeignWorkingFileTest, IsRefusedAndLeftAlone) {
  const ForeignCase& c = GetParam();
  ResumableFixture f;
  f.drive().WriteFile(c.relative, "data");
  auto upload = f.NewUpload(Every);
  EXPECT_EQ(upload->StoreFinishedFile(ResumableFixture::File("report.txt", c.length, c.working)),
            component::kUploadFailed);
  EXPECT_EQ(component::OutcomeWord(upload->part_outcomes()[0].outcome), "store_failed");
  // Read back at its old place, which shows that it was neither renamed nor changed.
  EXPECT_EQ(f.drive().ReadFile(c.relative), "data");
  EXPECT_FALSE(f.drive().Exists("up/report.txt"));
}

// The rows break one condition each: a name that is not that of a working file, a proper name in
// another directory, and a proper name in the right directory whose 4 bytes do not match the
// stated length of 5.
INSTANTIATE_TEST_SUITE_P(
    Files, ForeignWorkingFileTest,
    ::testing::Values(
        ForeignCase{
            .what = "a stored file", .relative = "up/other.txt", .working = u"C:\\up\\other.txt"},
        ForeignCase{.what = "a working file of another directory",
                    .relative = "elsewhere/~kelvo-0123456789abcdef0123456789abcdef.part",
                    .working = u"C:\\elsewhere\\~kelvo-0123456789abcdef0123456789abcdef.part"},
        ForeignCase{.what = "a working file of another length",
                    .relative = "up/~kelvo-0123456789abcdef0123456789abcdef.part",
                    .working = u"C:\\up\\~kelvo-0123456789abcdef0123456789abcdef.part",
                    .length = 5}),
    testing::CaseName<ForeignCase>);

// ---- Injected failures: the stored name as it was, the working file whole where it was

struct FaultCase {
  const char* what = "";
  // Given by its name in the call log; the test makes each call of this operation fail.
  std::string op;  // the call that fails
  ConflictPolicy policy = ConflictPolicy::kReplace;
  std::map<std::string, std::string> before{};
  std::int16_t want_status = component::kUploadFailed;
};

std::vector<FaultCase> FaultCases() {
  // What lies in the directory decides which calls are reached. A free name leads to
  // RenameNoReplace. An existing file under the replace policy first gets a kept copy through
  // LinkFile, then RenameReplacing puts the new one in its place. The SyncDirectory rows fail
  // after the rename has happened, so there the store has to undo it: the old file returns to its
  // name and the new one to its working name.
  return {
      {.what = "the file's sync", .op = "Sync"},
      {.what = "the rename to a free name", .op = "RenameNoReplace"},
      {.what = "the rename over the old file",
       .op = "RenameReplacing",
       .before = {{"report.txt", "old"}}},
      {.what = "the old file's kept copy", .op = "LinkFile", .before = {{"report.txt", "old"}}},
      {.what = "the directory's sync after the rename", .op = "SyncDirectory"},
      {.what = "the directory's sync after a replacement",
       .op = "SyncDirectory",
       .before = {{"report.txt", "old"}}},
      {.what = "the directory's sync after the next free name",
       .op = "SyncDirectory",
       .policy = ConflictPolicy::kRename,
       .before = {{"report.txt", "old"}}},
  };
}

class StoreFaultTest : public ::testing::TestWithParam<FaultCase> {};

// After a failure at any of the tabled steps, the host must be able to try again: the old file is
// back under its name, and the working file is whole at the path the host knows.
TEST_P(StoreFaultTest, LeavesTheStoredNameAndTheWorkingFile) {
  const FaultCase& c = GetParam();
  ResumableFixture f;
  for (const auto& [name, contents] : c.before) f.drive().WriteFile("up/" + name, contents);
  const Text working = f.Received("report.txt", "the whole file", Every);
  auto upload = f.NewUpload(Every, c.policy);
  // Set only now, so that reserving and filling the file ran undisturbed and the fault meets the
  // store alone.
  f.disk().set_fault(testing::FailEvery(c.op, err::kDeviceIo));

  EXPECT_EQ(upload->StoreFinishedFile(ResumableFixture::File("report.txt", 14, working)),
            c.want_status);

  // Makes sure the intended call was reached and failed, and that the error did not come from some
  // other step.
  EXPECT_EQ(f.disk().failed_op(), c.op);
  EXPECT_EQ(upload->Get(u"GetLastErrNum").ToLong(), err::kDeviceIo);
  EXPECT_EQ(upload->state().Files().Count(), 0);
  std::map<std::string, std::string> want = c.before;
  want["PART"] = "the whole file";
  // An exact comparison, so a kept copy left under a name of its own would show up as an extra
  // entry.
  EXPECT_EQ(f.OnDisk(), want);
  // "PART" only says that some working file is there. This checks that it has the very name the
  // host was given.
  EXPECT_EQ(f.drive().ReadFile("up/" + ResumableFixture::NameOf(working)), "the whole file");
}

INSTANTIATE_TEST_SUITE_P(Faults, StoreFaultTest, ::testing::ValuesIn(FaultCases()),
                         testing::CaseName<FaultCase>);

// A reservation the disk refuses leaves nothing, and the error record says why.
TEST(ReserveFault, ADiskThatRefusesTheSpaceLeavesNothing) {
  // The fault is set before the reservation here, as making the working file is the step under
  // test.
  ResumableFixture f;
  auto upload = f.NewUpload(Every);
  f.disk().set_fault(testing::FailEvery("CreateReserved", err::kDiskFull));
  Text working;
  EXPECT_EQ(upload->ReserveFinishedFile(ResumableFixture::File("report.txt", 10), working),
            component::kUploadFailed);
  // The host gets no path, so it cannot go on to fill a file that was never reserved.
  EXPECT_TRUE(working.empty());
  EXPECT_EQ(upload->Get(u"GetLastErrNum").ToLong(), err::kDiskFull);
  EXPECT_EQ(component::OutcomeWord(upload->part_outcomes().back().outcome), "store_failed");
  // Nothing partly made may stay behind, since it would count against the quota of later uploads.
  EXPECT_TRUE(f.OnDisk().empty());
}

}  // namespace
}  // namespace kelvo
