// The in-memory file system answers as the disk does: the same failure numbers as the POSIX
// file system for the same operations, and an upload through it stores the sent bytes.
#include "platform/filesystem/memory_file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "component/status.h"
#include "platform/automation/failure.h"
#include "support/case_name.h"
#include "support/failure_number.h"
#include "support/mapped_drives.h"
#include "support/page.h"

namespace kelvo {
namespace {

using kelvo::testing::PrintTo;

using fs::FileSystem;
using testing::Body;
using testing::FilePart;
using testing::MappedDrives;
using testing::NumberOf;
using testing::Page;

// C:\up holding a.txt ("abc"), a read-only ro.txt and a hidden h.txt, and C:\up\sub.
void Furnish(FileSystem& f) {
  f.MakeDirectory(u"C:\\up");
  f.MakeDirectory(u"C:\\up\\sub");
  // OpenForWrite creates the name and refuses one that is taken, so the three names must be free.
  // Each file is closed before its attributes are set below.
  for (const char16_t* name : {u"C:\\up\\a.txt", u"C:\\up\\ro.txt", u"C:\\up\\h.txt"}) {
    auto file = f.OpenForWrite(name);
    const std::vector<std::uint8_t> abc = {'a', 'b', 'c'};
    file->Write(abc);
    file->Close();
  }
  f.SetAttributes(u"C:\\up\\ro.txt", fs::kReadOnly);
  f.SetAttributes(u"C:\\up\\h.txt", fs::kHidden);
}

// One operation and the failure number it must give. act sees only the FileSystem interface, so
// the same closure runs against the disk and against memory. It refers to paths that Furnish
// makes, or to ones that are missing on purpose.
struct Case {
  const char* what;
  std::function<void(FileSystem&)> act;
  std::int32_t want_number = 0;  // 0: no failure
};

// Google Test accepts only letters, digits and underscores in a parameter name, and the names must
// differ. Each other character becomes one underscore, so "removing a drive's root as a file"
// turns into "removing_a_drive_s_root_as_a_file". Two descriptions that differ only in punctuation
// would collide.
std::string NameOf(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* c = info.param.what; *c; ++c) {
    // std::isalnum is undefined for negative values, which a plain char may hold, hence the cast.
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  }
  return name;
}

class SameAsTheDisk : public ::testing::TestWithParam<Case> {};

TEST_P(SameAsTheDisk, FailsWithTheSameNumber) {
  const Case& c = GetParam();
  MappedDrives drives;
  Furnish(*drives.fs());
  fs::MemoryFileSystem memory;
  Furnish(memory);
  EXPECT_EQ(NumberOf([&] { c.act(*drives.fs()); }), c.want_number) << "on disk";
  EXPECT_EQ(NumberOf([&] { c.act(memory); }), c.want_number) << "in memory";
}

INSTANTIATE_TEST_SUITE_P(
    Operations, SameAsTheDisk,
    ::testing::Values(
        Case{.what = "making a directory that exists",
             .act = [](FileSystem& f) { f.MakeDirectory(u"C:\\up"); },
             .want_number = err::kPathFileAccess},
        Case{.what = "making a directory without its parent",
             .act = [](FileSystem& f) { f.MakeDirectory(u"C:\\no\\b"); },
             .want_number = err::kPathNotFound},
        Case{.what = "making a directory beside a file",
             .act = [](FileSystem& f) { f.MakeDirectory(u"C:\\up\\new"); }},
        Case{.what = "writing into a missing directory",
             .act = [](FileSystem& f) { f.OpenForWrite(u"C:\\no\\a.txt"); },
             .want_number = err::kPathNotFound},
        Case{.what = "writing over a directory",
             .act = [](FileSystem& f) { f.OpenForWrite(u"C:\\up\\sub"); },
             .want_number = err::kPathFileAccess},
        Case{.what = "writing over a read-only file",
             .act = [](FileSystem& f) { f.OpenForWrite(u"C:\\up\\ro.txt"); },
             .want_number = err::kPathFileAccess},
        Case{.what = "creating a file where one stands",
             .act = [](FileSystem& f) { f.OpenForWrite(u"C:\\up\\a.txt"); },
             .want_number = err::kPathFileAccess},
        Case{.what = "renaming a missing file without replacing",
             .act = [](FileSystem& f) { f.RenameNoReplace(u"C:\\up\\no.txt", u"C:\\up\\b.txt"); },
             .want_number = err::kFileNotFound},
        Case{.what = "removing a missing file",
             .act = [](FileSystem& f) { f.RemoveFile(u"C:\\up\\no.txt"); },
             .want_number = err::kFileNotFound},
        Case{.what = "removing a file of a missing directory",
             .act = [](FileSystem& f) { f.RemoveFile(u"C:\\no\\a.txt"); },
             .want_number = err::kPathNotFound},
        Case{.what = "removing a read-only file",
             .act = [](FileSystem& f) { f.RemoveFile(u"C:\\up\\ro.txt"); },
             .want_number = err::kPathFileAccess},
        Case{.what = "removing a directory as a file",
             .act = [](FileSystem& f) { f.RemoveFile(u"C:\\up\\sub"); },
             .want_number = err::kPathFileAccess},
        Case{.what = "removing a drive's root as a file",
             .act = [](FileSystem& f) { f.RemoveFile(u"C:\\"); },
             .want_number = err::kPathFileAccess},
        Case{.what = "removing a directory that holds files",
             .act = [](FileSystem& f) { f.RemoveEmptyDirectory(u"C:\\up"); },
             .want_number = err::kPathFileAccess},
        Case{.what = "removing an empty directory",
             .act = [](FileSystem& f) { f.RemoveEmptyDirectory(u"C:\\up\\sub"); }},
        Case{.what = "listing a missing directory",
             .act = [](FileSystem& f) { f.ListFiles(u"C:\\no"); },
             .want_number = err::kPathNotFound},
        Case{.what = "attributes of a missing file",
             .act = [](FileSystem& f) { f.GetAttributes(u"C:\\up\\no.txt"); },
             .want_number = err::kFileNotFound},
        Case{.what = "reading a missing file",
             .act = [](FileSystem& f) { f.OpenForRead(u"C:\\up\\no.txt"); },
             .want_number = err::kFileNotFound},
        Case{.what = "reading a file of a missing directory",
             .act = [](FileSystem& f) { f.OpenForRead(u"C:\\no\\a.txt"); },
             .want_number = err::kPathNotFound},
        Case{.what = "reading a directory",
             .act = [](FileSystem& f) { f.OpenForRead(u"C:\\up\\sub"); },
             .want_number = err::kPathFileAccess},
        Case{.what = "reading a read-only file",
             .act = [](FileSystem& f) { f.OpenForRead(u"C:\\up\\ro.txt"); }},
        Case{.what = "deleting by pattern stops at a read-only file",
             .act = [](FileSystem& f) { f.DeleteMatching(u"C:\\up\\ro.*"); },
             .want_number = err::kPathFileAccess}),
    NameOf);

// What a download relies on: a file open for reading keeps the length, the time and the
// bytes it was opened with while another file is renamed over its name.
TEST(OpenForRead, ReadsTheFileItOpenedWhileAnotherTakesItsName) {
  MappedDrives drives;
  fs::MemoryFileSystem memory;
  // The two pointers have different types, and a braced list in a range-for needs a single one,
  // hence the casts to the shared base.
  for (FileSystem* f :
       {static_cast<FileSystem*>(drives.fs().get()), static_cast<FileSystem*>(&memory)}) {
    Furnish(*f);
    // This handle is opened before the rename and used after it; the checks on ReadAt below depend
    // on that order.
    auto open = f->OpenForRead(u"C:\\up\\a.txt");
    EXPECT_EQ(open->status().size, 3);
    EXPECT_EQ(open->status().name, u"a.txt");
    EXPECT_GT(open->status().modified_ns, 0);
    EXPECT_GE(open->status().changed_ns, open->status().modified_ns);
    // The replacement has seven bytes against the old file's three, so a length alone tells which
    // file a handle reads.
    auto longer = f->OpenForWrite(u"C:\\up\\new.txt");
    const std::vector<std::uint8_t> seven = {'n', 'e', 'w', 'e', 'r', '!', '!'};
    longer->Write(seven);
    longer->Close();
    f->RenameReplacing(u"C:\\up\\new.txt", u"C:\\up\\a.txt");
    // The buffer is larger than the file, so the first read must return 3, the bytes there are,
    // and not 16.
    std::vector<std::uint8_t> got(16);
    EXPECT_EQ(open->ReadAt(0, got), 3u);
    EXPECT_EQ(std::string(got.begin(), got.begin() + 3), "abc");
    // A one-byte span at offset 1 limits the read to 'b', which lands in got[0] because the buffer
    // is filled from its start whatever the offset.
    EXPECT_EQ(open->ReadAt(1, std::span(got).first(1)), 1u);
    EXPECT_EQ(got[0], 'b');
    // Offset 3 is the end of the old three-byte file: the answer is a count of 0, not a failure.
    // Bytes of the seven-byte file here would mean that the handle had moved to the new one.
    EXPECT_EQ(open->ReadAt(3, got), 0u);
    // Only a fresh open by name finds the new file.
    EXPECT_EQ(f->OpenForRead(u"C:\\up\\a.txt")->status().size, 7);
  }
}

TEST(MemoryFileSystem, ListsFindsAndEnumeratesAsTheDiskDoes) {
  MappedDrives drives;
  Furnish(*drives.fs());
  fs::MemoryFileSystem memory;
  Furnish(memory);
  for (FileSystem* f : std::vector<FileSystem*>{drives.fs().get(), &memory}) {
    std::vector<std::u16string> listed;
    for (const fs::Entry& e : f->ListFiles(u"C:\\up\\")) {
      // The size is joined to the name as a single digit, 3 giving u'3', so that one comparison
      // covers both. This holds only for sizes from 0 to 9.
      listed.push_back(e.name + u":" + std::u16string(1, char16_t(u'0' + e.size)));
    }
    // Sorted because the order of a listing is not part of what is tested.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::u16string>{u"a.txt:3", u"h.txt:3", u"ro.txt:3"}));
    EXPECT_EQ(f->FindFirst(u"C:\\up\\h.*", false), std::nullopt) << "hidden files never match";
    EXPECT_EQ(f->FindFirst(u"C:\\up\\s*", false), std::nullopt) << "nor directories unasked";
    ASSERT_TRUE(f->FindFirst(u"C:\\up\\s*", true));
    // The s* pattern fits only the directory sub among the furnished names; the true lets
    // directories in, and the bit proves that it was the one found.
    EXPECT_EQ(f->FindFirst(u"C:\\up\\s*", true)->attributes & fs::kDirectory, fs::kDirectory);
    EXPECT_EQ(f->GetAttributes(u"C:\\up\\ro.txt") & fs::kReadOnly, fs::kReadOnly);

    std::vector<std::u16string> enumerated;
    // Unlike ListFiles, the enumeration also yields directories, with the "." and ".." entries
    // among them; the hidden file appears in both.
    auto e = f->Enumerate(u"C:\\up\\*.*");
    while (auto entry = e->Next()) {
      enumerated.push_back(entry->name);
    }
    e->Close();
    std::sort(enumerated.begin(), enumerated.end());
    EXPECT_EQ(enumerated,
              (std::vector<std::u16string>{u".", u"..", u"a.txt", u"h.txt", u"ro.txt", u"sub"}));
    // Deletion comes last because the listings above count on a.txt being there. The pattern a.*
    // fits that file alone, so h.txt must survive.
    f->DeleteMatching(u"C:\\up\\a.*");
    EXPECT_FALSE(f->StatFile(u"C:\\up\\a.txt"));
    EXPECT_TRUE(f->StatFile(u"C:\\up\\h.txt"));
  }
}

TEST(MemoryFileSystem, AnUploadStoresTheSentBytes) {
  auto memory = std::make_shared<fs::MemoryFileSystem>(std::vector<Text>{u"C:\\up"});
  std::string data;
  // All 256 byte values go in, among them zero, carriage return and line feed, so a conversion to
  // text or a stop at a zero byte would change the result.
  for (int b = 0; b < 256; ++b) {
    data.push_back(static_cast<char>(b));
  }
  Page page(memory, Body({FilePart("f", "all.bin", data)}), testing::kContentType);
  page.Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
  page.upload->Call(u"FileExtensionList");
  EXPECT_EQ(page.Upload(), component::kSuccess);
  const std::vector<std::uint8_t>* stored = memory->Contents(u"C:\\up\\all.bin");
  // An assertion and not an expectation, since the next line dereferences the pointer.
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(std::string(stored->begin(), stored->end()), data);
  // Exactly one file may remain, so a leftover working file would be counted here.
  EXPECT_EQ(memory->FileCount(), 1u);
}

}  // namespace
}  // namespace kelvo
