// Working files that a host fills piece by piece: a file made with its whole length taken at
// once (CreateReserved), opened again to write at offsets (OpenForUpdate) and read back
// mapped (MapForRead), with the same answers on the disk and in memory.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/automation/failure.h"
#include "platform/filesystem/memory_file_system.h"
#include "support/case_name.h"
#include "support/failure_number.h"
#include "support/mapped_drives.h"

namespace kelvo {
namespace {

using kelvo::testing::PrintTo;

using fs::FileSystem;
using testing::MappedDrives;
using testing::NumberOf;

// The span only points into s, so s must outlive its use. With a literal argument, as in
// WriteAt(1, Bytes("X")), the temporary string lives until the end of the whole expression, which
// covers the call but not a span kept for later.
std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Copies by pointer and length, so zero bytes in the file stay in the result and the string
// remains valid once the mapping is gone.
std::string Read(FileSystem& f, TextView path) {
  const ByteArray mapped = f.MapForRead(path);
  return {reinterpret_cast<const char*>(mapped.data), mapped.size};
}

// C:\up holding a.txt ("abc") and a read-only ro.txt, and C:\up\sub.
void Furnish(FileSystem& f) {
  f.MakeDirectory(u"C:\\up");
  f.MakeDirectory(u"C:\\up\\sub");
  for (const char16_t* name : {u"C:\\up\\a.txt", u"C:\\up\\ro.txt"}) {
    auto file = f.OpenForWrite(name);
    file->Write(Bytes("abc"));
    file->Close();
  }
  // The attribute goes on after the content, since the loop has to open the file for writing
  // first.
  f.SetAttributes(u"C:\\up\\ro.txt", fs::kReadOnly);
}

// Both file systems, each on its own C: drive.
struct Disk {
  const char* what = "";
  // The posix maker returns the file system of the drives passed in, so tests declare their
  // MappedDrives before the pointer and it is destroyed after it. The memory maker ignores the
  // argument.
  std::function<std::shared_ptr<FileSystem>(MappedDrives&)> make{};
};

std::vector<Disk> Disks() {
  return {{.what = "posix", .make = [](MappedDrives& d) { return d.fs(); }},
          {.what = "memory", .make = [](MappedDrives&) {
             return std::make_shared<fs::MemoryFileSystem>(std::vector<Text>{});
           }}};
}

// One action on the tree Furnish lays out, with the failure number it must end in; 0 stands for
// success. The default of a_txt_after makes a case also check that a.txt was left alone, unless it
// names other content.
struct FailureCase {
  const char* what = "";
  std::function<void(FileSystem&)> act{};
  std::int32_t want = 0;
  std::string a_txt_after = "abc";  // what C:\up\a.txt holds afterwards
};

// A reservation is only for a free name: an existing file or directory refuses it. Opening for
// update is the reverse, it needs a file that is there and keeps its content, so "X" at offset 1
// turns "abc" into "aXc". A missing file and a missing directory give different numbers, and both
// file systems must tell them apart.
std::vector<FailureCase> FailureCases() {
  return {
      {.what = "reserved where nothing is",
       .act = [](FileSystem& f) { f.CreateReserved(u"C:\\up\\new.part", 10); },
       .want = 0},
      {.what = "reserved over a file",
       .act = [](FileSystem& f) { f.CreateReserved(u"C:\\up\\a.txt", 10); },
       .want = err::kPathFileAccess},
      {.what = "reserved over a directory",
       .act = [](FileSystem& f) { f.CreateReserved(u"C:\\up\\sub", 10); },
       .want = err::kPathFileAccess},
      {.what = "reserved in a missing directory",
       .act = [](FileSystem& f) { f.CreateReserved(u"C:\\none\\new.part", 10); },
       .want = err::kPathNotFound},
      {.what = "opened for update",
       .act = [](FileSystem& f) { f.OpenForUpdate(u"C:\\up\\a.txt")->WriteAt(1, Bytes("X")); },
       .want = 0,
       .a_txt_after = "aXc"},
      {.what = "a missing file opened for update",
       .act = [](FileSystem& f) { f.OpenForUpdate(u"C:\\up\\none.txt"); },
       .want = err::kFileNotFound},
      {.what = "opened for update in a missing directory",
       .act = [](FileSystem& f) { f.OpenForUpdate(u"C:\\none\\a.txt"); },
       .want = err::kPathNotFound},
      {.what = "a directory opened for update",
       .act = [](FileSystem& f) { f.OpenForUpdate(u"C:\\up\\sub"); },
       .want = err::kPathFileAccess},
      {.what = "a read-only file opened for update",
       .act = [](FileSystem& f) { f.OpenForUpdate(u"C:\\up\\ro.txt"); },
       .want = err::kPathFileAccess},
      {.what = "written after it is closed",
       .act =
           [](FileSystem& f) {
             // The file object outlives its Close, so the late write must be refused by the object
             // itself, and a.txt still reads "abc".
             auto file = f.OpenForUpdate(u"C:\\up\\a.txt");
             file->Close();
             file->WriteAt(0, Bytes("X"));
           },
       .want = err::kBadFileName},
  };
}

struct DiskCase {
  Disk disk;
  FailureCase c;
  std::string what;
};

// Pairs each disk with each case, so a case added to FailureCases() runs on both file systems
// without further work.
std::vector<DiskCase> DiskCases() {
  std::vector<DiskCase> out;
  for (const Disk& d : Disks()) {
    for (const FailureCase& c : FailureCases()) {
      // The disk's name goes in front because GoogleTest wants distinct names within a suite, and
      // the same case text occurs once per disk.
      out.push_back({d, c, std::string(d.what) + " " + c.what});
    }
  }
  return out;
}

class WorkingFileFailureTest : public ::testing::TestWithParam<DiskCase> {};

// Each case gets a freshly furnished file system, so no case sees what another wrote. The two
// reads come after the action and show that a refused call changed neither file.
TEST_P(WorkingFileFailureTest, AnswersAsTheDiskDoes) {
  MappedDrives drives;
  const std::shared_ptr<FileSystem> f = GetParam().disk.make(drives);
  Furnish(*f);
  EXPECT_EQ(NumberOf([&] { GetParam().c.act(*f); }), GetParam().c.want);
  EXPECT_EQ(Read(*f, u"C:\\up\\a.txt"), GetParam().c.a_txt_after);
  EXPECT_EQ(Read(*f, u"C:\\up\\ro.txt"), "abc");
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkingFileFailureTest, ::testing::ValuesIn(DiskCases()),
                         testing::CaseName<DiskCase>);

class WorkingFileTest : public ::testing::TestWithParam<Disk> {};

// A reserved file has its whole length at once, in zeros, and takes pieces at any offset.
TEST_P(WorkingFileTest, ReservedThenFilledPieceByPiece) {
  MappedDrives drives;
  const std::shared_ptr<FileSystem> f = GetParam().make(drives);
  Furnish(*f);
  f->CreateReserved(u"C:\\up\\w.part", 10);
  EXPECT_EQ(f->StatFile(u"C:\\up\\w.part")->size, 10);
  EXPECT_EQ(Read(*f, u"C:\\up\\w.part"), std::string(10, '\0'));
  auto file = f->OpenForUpdate(u"C:\\up\\w.part");
  // The tail is written before the head to show that order does not matter. Offsets 7 to 9 end
  // exactly at the reserved length of 10, and bytes 2 to 6 are never written, so they stay zero.
  file->WriteAt(7, Bytes("xyz"));
  file->WriteAt(0, Bytes("ab"));
  file->Sync();
  file->Close();
  // The length is passed along because the text holds zeros; without it the string would end after
  // "ab".
  EXPECT_EQ(Read(*f, u"C:\\up\\w.part"), std::string("ab\0\0\0\0\0xyz", 10));
  EXPECT_EQ(f->StatFile(u"C:\\up\\w.part")->size, 10);
}

TEST_P(WorkingFileTest, AnEmptyReservationIsAnEmptyFile) {
  MappedDrives drives;
  const std::shared_ptr<FileSystem> f = GetParam().make(drives);
  Furnish(*f);
  // Zero is an edge case for reading back, as mmap refuses an empty length; MapForRead must still
  // answer with no bytes instead of a failure.
  f->CreateReserved(u"C:\\up\\empty.part", 0);
  EXPECT_EQ(f->StatFile(u"C:\\up\\empty.part")->size, 0);
  EXPECT_EQ(Read(*f, u"C:\\up\\empty.part"), "");
}

// The directory's measurement counts a reservation whole before a byte is written.
TEST_P(WorkingFileTest, TheDirectoryListingCountsTheWholeLength) {
  MappedDrives drives;
  const std::shared_ptr<FileSystem> f = GetParam().make(drives);
  Furnish(*f);
  // One byte more than three blocks of 4096, so a size rounded to whole blocks would show up as a
  // wrong total.
  f->CreateReserved(u"C:\\up\\w.part", 4096 * 3 + 1);
  std::int64_t total = 0;
  for (const fs::Entry& e : f->ListFileLengths(u"C:\\up\\")) {
    total += e.size;
  }
  EXPECT_EQ(total, 3 + 3 + 4096 * 3 + 1);
}

INSTANTIATE_TEST_SUITE_P(Disks, WorkingFileTest, ::testing::ValuesIn(Disks()),
                         testing::CaseName<Disk>);

// Links and special files put where a working file is expected are never written through.
struct PosixCase {
  const char* what = "";
  std::function<void(const MappedDrives&)> place{};  // puts something at up/w.part
  std::function<void(FileSystem&)> act{};
  std::int32_t want = 0;
};

std::vector<PosixCase> PosixCases() {
  const auto link_to_target = [](const MappedDrives& d) {
    d.WriteFile("target.txt", "target");
    std::filesystem::create_symlink(d.Host("target.txt"), d.Host("up/w.part"));
  };
  // Each case expects a refusal at the open or the reservation itself, before any data could be
  // written. For the pipe this matters doubly: a plain blocking open for writing waits until a
  // reader comes, and the test would hang.
  return {
      {.what = "a link opened for update",
       .place = link_to_target,
       .act = [](FileSystem& f) { f.OpenForUpdate(u"C:\\up\\w.part"); },
       .want = err::kPathFileAccess},
      {.what = "a reservation over a link",
       .place = link_to_target,
       .act = [](FileSystem& f) { f.CreateReserved(u"C:\\up\\w.part", 100); },
       .want = err::kPathFileAccess},
      {.what = "a reservation over a dangling link",
       .place =
           [](const MappedDrives& d) {
             // target.txt is not made here, so a reservation that followed the link would create
             // it.
             std::filesystem::create_symlink(d.Host("target.txt"), d.Host("up/w.part"));
           },
       .act = [](FileSystem& f) { f.CreateReserved(u"C:\\up\\w.part", 100); },
       .want = err::kPathFileAccess},
      {.what = "a pipe opened for update",
       .place = [](const MappedDrives& d) { mkfifo(d.Host("up/w.part").c_str(), 0600); },
       .act = [](FileSystem& f) { f.OpenForUpdate(u"C:\\up\\w.part"); },
       .want = err::kPathFileAccess},
  };
}

class PosixWorkingFileTest : public ::testing::TestWithParam<PosixCase> {};

TEST_P(PosixWorkingFileTest, NothingIsWrittenThroughIt) {
  MappedDrives drives;
  drives.MakeDir("up");
  GetParam().place(drives);
  EXPECT_EQ(NumberOf([&] { GetParam().act(*drives.fs()); }), GetParam().want);
  // Where the target was placed, its content must be unchanged. A reservation that went through
  // the dangling link would also end up in this branch, and fail because its zeros are not
  // "target".
  if (drives.Exists("target.txt")) {
    EXPECT_EQ(drives.ReadFile("target.txt"), "target");
  } else {
    EXPECT_FALSE(std::filesystem::exists(drives.Host("target.txt")));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PosixWorkingFileTest, ::testing::ValuesIn(PosixCases()),
                         testing::CaseName<PosixCase>);

// The space refused (here a file-size limit, which the kernel answers as a full disk would be
// for this one file): the new file goes again, nothing is left under its name.
TEST(PosixWorkingFile, ASpaceRefusedLeavesNoFile) {
  MappedDrives drives;
  drives.MakeDir("up");
  // The limit holds for the whole process, so the old one is kept to be put back for the tests
  // that follow.
  struct rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  // Starting from a copy keeps the hard limit as it was; only the soft one is lowered, which an
  // unprivileged process may raise again.
  struct rlimit limited = before;
  limited.rlim_cur = 1 << 20;
  // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
  // call fail with an error instead, so this must be in place before the limit is.
  void (*const handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  // Asks for 2 MiB under a limit of 1 MiB. The number is stored and checked only after the limit
  // and the handler are restored, so that a failing check does not report under the limit.
  const std::int32_t number =
      NumberOf([&] { drives.fs()->CreateReserved(u"C:\\up\\w.part", 2 << 20); });
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, handler);
  EXPECT_EQ(number, err::kDiskFull);
  EXPECT_FALSE(drives.Exists("up/w.part"));
}

// A file system that offers no working files says so: the defaults of the interface.
TEST(WorkingFileDefaults, AreNotSupported) {
  fs::MemoryFileSystem memory({u"C:\\up"});
  FileSystem& base = memory;
  // The qualified name bypasses virtual dispatch and runs the interface's own body, not the
  // override of MemoryFileSystem. A plain call would make the file.
  EXPECT_EQ(NumberOf([&] { base.FileSystem::CreateReserved(u"C:\\up\\w.part", 1); }),
            err::kNotSupported);
  EXPECT_EQ(NumberOf([&] { base.FileSystem::OpenForUpdate(u"C:\\up\\w.part"); }),
            err::kNotSupported);
  // The refused calls must also leave nothing behind in the file system they were made on.
  EXPECT_FALSE(memory.StatFile(u"C:\\up\\w.part").has_value());
}

// The default mapping reads the file through OpenForRead.
TEST(WorkingFileDefaults, MappingReadsTheFileWhole) {
  fs::MemoryFileSystem memory({u"C:\\up"});
  auto file = memory.OpenForWrite(u"C:\\up\\a.txt");
  file->Write(Bytes("whole file"));
  file->Close();
  // Qualified for the same reason: a plain call could be answered by an override and leave the
  // default untested.
  const ByteArray mapped = memory.FileSystem::MapForRead(u"C:\\up\\a.txt");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapped.data), mapped.size), "whole file");
}

}  // namespace
}  // namespace kelvo
