// The index the list of stored files reads instead of the upload directory: read once,
// then again only when the directory's time of change moves or the index is older than
// its refresh; what the server itself notes is in it at once. The directory is the test's.
#include "web/upload_index.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using NameList = std::vector<std::string>;

// A directory the test changes by hand, counting how often it is read whole.
struct FakeDirectory {
  std::map<std::string, web::DiskFile> files;
  std::int64_t changed = 1;
  int reads = 0;

  web::UploadIndex::Source Source() {
    return {.read_all =
                [this] {
                  ++reads;
                  std::vector<web::DiskFile> out;
                  for (const auto& [name, f] : files) {
                    out.push_back(f);
                  }
                  return out;
                },
            .read_one = [this](const std::string& name) -> std::optional<web::DiskFile> {
              auto it = files.find(name);
              return it == files.end() ? std::nullopt : std::optional(it->second);
            },
            .changed = [this] { return changed; }};
  }
  void Put(const std::string& name) { files[name] = {name, 1, 0}; }
};

NameList Names(web::UploadIndex& index) {
  NameList out;
  for (const auto& f :
       index.List({.key = web::ListingOrder::Key::kName, .descending = false}, 10).files) {
    out.push_back(f.name);
  }
  return out;
}

TEST(UploadIndex, ReadsTheDirectoryOnlyWhenItChanged) {
  FakeDirectory dir;
  dir.Put("first.txt");
  web::UploadIndex index(dir.Source(), std::chrono::hours(1));
  EXPECT_EQ(Names(index), (NameList{"first.txt"}));
  EXPECT_EQ(Names(index), (NameList{"first.txt"}));
  EXPECT_EQ(dir.reads, 1) << "read on first use only";

  dir.Put("outside.txt");
  EXPECT_EQ(Names(index), (NameList{"first.txt"})) << "the directory's time did not move";
  dir.changed = 2;
  EXPECT_EQ(Names(index), (NameList{"first.txt", "outside.txt"})) << "it moved: read again";
  EXPECT_EQ(Names(index), (NameList{"first.txt", "outside.txt"}));
  EXPECT_EQ(dir.reads, 2) << "once per change, however many listings follow";

  dir.files.erase("first.txt");
  index.Note("first.txt");
  dir.Put("stored.txt");
  index.Note("stored.txt");
  EXPECT_EQ(Names(index), (NameList{"outside.txt", "stored.txt"})) << "the server's own, at once";
  EXPECT_EQ(dir.reads, 2);
}

TEST(UploadIndex, ARefreshOfNothingReadsForEveryListing) {
  FakeDirectory dir;
  dir.Put("a.txt");
  web::UploadIndex every(dir.Source(), std::chrono::seconds(0));
  EXPECT_EQ(Names(every), (NameList{"a.txt"}));
  dir.Put("b.txt");
  EXPECT_EQ(Names(every), (NameList{"a.txt", "b.txt"}));
  EXPECT_EQ(dir.reads, 2);
}

}  // namespace
}  // namespace kelvo
