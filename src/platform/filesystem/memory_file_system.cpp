/*
 * Keeps a file tree in memory as a map from full path to file record and a set of directory paths.
 * Nothing links a directory to its children, so listing, matching and the emptiness check scan the
 * stored paths and compare parents. Paths are trimmed before they serve as keys. A record shares
 * its bytes with the handles opened on it, so writes show up at once and a handle outlives its
 * name. Directory locks live in a separate shared table with its own mutex.
 */
#include "platform/filesystem/memory_file_system.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include "platform/automation/failure.h"
#include "platform/codepage/codepage.h"
#include "platform/filesystem/name_pattern.h"

namespace kelvo::fs {

namespace {

// The bits SetAttributes stores. kArchive is added when attributes are reported, and kDirectory
// follows from membership in the directory set.
constexpr std::uint32_t kKeptBits = kReadOnly | kHidden | kSystem;

// The path without trailing separators; a drive's root keeps its one ("C:\").
Text Trimmed(TextView path) {
  Text t(path);
  while (!t.empty() && (t.back() == u'\\' || t.back() == u'/')) {
    // Tested before each removal, so "C:\\" loses one separator and stops at "C:\", while "C:\a\"
    // becomes "C:\a". Separators inside the path stay as written.
    if (t.size() == 3 && t[1] == u':') {
      break;
    }
    t.pop_back();
  }
  return t;
}

bool IsDriveRoot(const Text& trimmed) {
  // Both "C:\" and "C:" count, since Trimmed leaves either one alone.
  return (trimmed.size() == 3 && trimmed[1] == u':') || (trimmed.size() == 2 && trimmed[1] == u':');
}

// Where the last component starts.
size_t LeafStart(const Text& path) {
  const size_t cut = path.find_last_of(u"\\/");
  return cut == Text::npos ? 0 : cut + 1;
}

Text ParentOf(const Text& trimmed) {
  // "C:\a\b" has its leaf at 5 and gives "C:\a"; "C:\a" gives "C:\"; a bare "a" gives an empty
  // text. A drive's root is its own parent, so a loop that climbs must stop there.
  const size_t leaf = LeafStart(trimmed);
  return leaf == 0 ? Text() : Trimmed(TextView(trimmed).substr(0, leaf));
}

Text Joined(const Text& dir, const Text& name) {
  if (!dir.empty() && dir.back() != u'\\') {
    return dir + u"\\" + name;
  }
  return dir + name;
}

// Walks a list made beforehand, so files added or removed during the walk do not change what it
// returns. Close moves to the end, after which Next returns nullopt.
class ListedEnumeration : public Enumeration {
 public:
  explicit ListedEnumeration(std::vector<Entry> entries) : entries_(std::move(entries)) {}
  std::optional<Entry> Next() override {
    if (next_ == entries_.size()) {
      return std::nullopt;
    }
    return entries_[next_++];
  }
  void Close() override { next_ = entries_.size(); }

 private:
  std::vector<Entry> entries_;
  size_t next_ = 0;
};

class MemoryFile : public WritableFile {
 public:
  MemoryFile(std::shared_ptr<std::vector<std::uint8_t>> data, std::uint64_t id)
      : data_(std::move(data)), id_(id) {}
  void Write(std::span<const std::uint8_t> bytes) override {
    // Appends to the vector the file's record also holds, so the reported size and open readers
    // follow each write without a Sync or Close.
    data_->insert(data_->end(), bytes.begin(), bytes.end());
  }
  void Sync() override {}
  FileIdentity Identity() override { return {.device = 0, .file = id_}; }
  void Close() override {}

 private:
  std::shared_ptr<std::vector<std::uint8_t>> data_;
  std::uint64_t id_;
};

// A file open for writing at offsets: it holds the file's data, as MemoryFile does.
class MemoryUpdatableFile : public UpdatableFile {
 public:
  explicit MemoryUpdatableFile(std::shared_ptr<std::vector<std::uint8_t>> data)
      : data_(std::move(data)) {}
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    // Close drops the handle's share of the data, so a null pointer here means the file was
    // already closed.
    if (!data_) {
      RaiseRuntime(err::kBadFileName);
    }
    const auto start = static_cast<std::size_t>(offset);
    // The file grows only when the write passes its end: 3 bytes at offset 6 of a 4-byte file make
    // it 9 bytes long, with bytes 4 and 5 zero. A write that ends earlier leaves the length alone.
    if (data_->size() < start + bytes.size()) {
      data_->resize(start + bytes.size());
    }
    std::copy(bytes.begin(), bytes.end(), data_->begin() + static_cast<std::ptrdiff_t>(start));
  }
  void Sync() override {
    if (!data_) {
      RaiseRuntime(err::kBadFileName);
    }
  }
  void Close() override { data_.reset(); }

 private:
  std::shared_ptr<std::vector<std::uint8_t>> data_;
};

// A file open for reading: it holds the file's data, so a name renamed over it or deleted
// does not change what it reads.
class MemoryReadableFile : public ReadableFile {
 public:
  MemoryReadableFile(std::shared_ptr<std::vector<std::uint8_t>> data, Entry status)
      : data_(std::move(data)), status_(std::move(status)) {}
  // The status as it was at opening. Its size does not follow later writes, whereas ReadAt goes by
  // the current length of the data.
  const Entry& status() const override { return status_; }
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    // This test keeps the unsigned subtraction below from wrapping. With 10 bytes of data, a read
    // of 4 at offset 8 returns 2, and one at offset 10 returns 0.
    if (offset >= data_->size()) {
      return 0;
    }
    const std::size_t n = std::min<std::size_t>(out.size(), data_->size() - offset);
    std::memcpy(out.data(), data_->data() + offset, n);
    return n;
  }

 private:
  std::shared_ptr<std::vector<std::uint8_t>> data_;
  Entry status_;
};

// Nanoseconds since 1970 on the system's clock.
std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

MemoryFileSystem::MemoryFileSystem(const std::vector<Text>& directories) {
  for (const Text& dir : directories) {
    // Adds each directory together with its ancestors, so "C:\a\b" also adds "C:\a". The root test
    // ends the climb, as ParentOf("C:\") is "C:\" again.
    for (Text d = Trimmed(dir); !d.empty() && !IsDriveRoot(d); d = ParentOf(d)) {
      directories_.insert(d);
    }
  }
}

const std::vector<std::uint8_t>* MemoryFileSystem::Contents(TextView path) const {
  auto it = files_.find(Trimmed(path));
  // The caller borrows the live data, not a copy: it changes with later writes and must not be
  // used after the file is gone. Null means there is no such file.
  return it == files_.end() ? nullptr : it->second.data.get();
}

bool MemoryFileSystem::DirectoryExists(TextView path) {
  const Text t = Trimmed(path);
  return IsDriveRoot(t) || directories_.contains(t);
}

void MemoryFileSystem::MakeDirectory(TextView path) {
  const Text t = Trimmed(path);
  if (IsDriveRoot(t) || directories_.contains(t) || files_.contains(t)) {
    RaiseRuntime(err::kPathFileAccess);
  }
  const Text parent = ParentOf(t);
  // An empty parent means a bare name without any directory, which is accepted without a lookup.
  if (!parent.empty() && !DirectoryExists(parent)) {
    RaiseRuntime(err::kPathNotFound);
  }
  directories_.insert(t);
}

Entry MemoryFileSystem::EntryOf(const Text& path, const File& file) const {
  return {.name = path.substr(LeafStart(path)),
          .size = static_cast<std::int64_t>(file.data->size()),
          .attributes = file.attributes | kArchive,
          .modified_ns = file.modified_ns,
          .changed_ns = file.changed_ns};
}

std::vector<Entry> MemoryFileSystem::ListFiles(TextView dir) {
  const Text d = Trimmed(dir);
  if (!DirectoryExists(d)) {
    RaiseRuntime(err::kPathNotFound);
  }
  std::vector<Entry> out;
  for (const auto& [path, file] : files_) {
    // Takes direct children only: "C:\a\b.txt" is listed for "C:\a" but not for "C:\".
    if (ParentOf(path) == d) {
      out.push_back(EntryOf(path, file));
    }
  }
  return out;
}

std::vector<Entry> MemoryFileSystem::Matching(TextView pattern, bool include_directories,
                                              bool include_hidden) {
  const Text p(pattern);
  const size_t leaf = LeafStart(p);
  // For "C:\t\*.txt" the leaf starts at 5, so the directory is "C:\t" and the name pattern
  // "*.txt". Wildcards therefore work in the last component only.
  const Text dir = leaf == 0 ? Text() : Trimmed(TextView(p).substr(0, leaf));
  if (!DirectoryExists(dir)) {
    RaiseRuntime(err::kPathNotFound);
  }
  const NamePattern names(codepage::TextToBytes(TextView(p).substr(leaf)));
  auto matches = [&](const Text& path) {
    return ParentOf(path) == dir &&
           names.Matches(codepage::TextToBytes(path.substr(LeafStart(path))));
  };
  std::vector<Entry> out;
  if (include_directories) {
    for (const Text& d : directories_) {
      if (matches(d)) {
        out.push_back({.name = d.substr(LeafStart(d)), .size = 0, .attributes = kDirectory});
      }
    }
  }
  for (const auto& [path, file] : files_) {
    // The hidden and system filter concerns files only; directories carry neither bit here and
    // come first in the result.
    if (matches(path) && (include_hidden || (file.attributes & (kHidden | kSystem)) == 0)) {
      out.push_back(EntryOf(path, file));
    }
  }
  return out;
}

std::optional<Entry> MemoryFileSystem::FindFirst(TextView pattern, bool include_directories) {
  std::vector<Entry> found = Matching(pattern, include_directories, false);
  if (found.empty()) {
    return std::nullopt;
  }
  return found.front();
}

void MemoryFileSystem::DeleteMatching(TextView pattern) {
  const Text p(pattern);
  const Text dir = p.substr(0, LeafStart(p));
  // Matching has finished its list of copies before the first removal, so erasing from files_ does
  // not disturb the loop. A read-only match raises in RemoveFile, with the earlier matches already
  // gone and the later ones kept.
  for (const Entry& e : Matching(pattern, false, true)) {
    RemoveFile(Joined(dir, e.name));
  }
}

std::unique_ptr<Enumeration> MemoryFileSystem::Enumerate(TextView pattern) {
  // These two come first whatever the pattern is, so an enumeration without matches still returns
  // two entries.
  std::vector<Entry> entries = {{.name = u".", .size = 0, .attributes = kDirectory},
                                {.name = u"..", .size = 0, .attributes = kDirectory}};
  for (Entry& e : Matching(pattern, true, true)) {
    entries.push_back(std::move(e));
  }
  return std::make_unique<ListedEnumeration>(std::move(entries));
}

// Returns a valid iterator or raises, so callers use the result unchecked. A directory gives
// kPathFileAccess, a missing name in an existing directory kFileNotFound, and a missing directory
// kPathNotFound.
std::map<Text, MemoryFileSystem::File>::iterator MemoryFileSystem::FileAt(const Text& trimmed) {
  auto it = files_.find(trimmed);
  if (it != files_.end()) {
    return it;
  }
  if (directories_.contains(trimmed) || IsDriveRoot(trimmed)) {
    RaiseRuntime(err::kPathFileAccess);
  }
  const Text parent = ParentOf(trimmed);
  RaiseRuntime(parent.empty() || DirectoryExists(parent) ? err::kFileNotFound : err::kPathNotFound);
}

std::optional<Entry> MemoryFileSystem::StatFile(TextView path) {
  auto it = files_.find(Trimmed(path));
  if (it == files_.end()) {
    return std::nullopt;
  }
  return EntryOf(it->first, it->second);
}

std::unique_ptr<ReadableFile> MemoryFileSystem::OpenForRead(TextView path) {
  auto it = FileAt(Trimmed(path));
  return std::make_unique<MemoryReadableFile>(it->second.data, EntryOf(it->first, it->second));
}

std::optional<Entry> MemoryFileSystem::LookUp(TextView path) {
  const Text t = Trimmed(path);
  if (IsDriveRoot(t) || directories_.contains(t)) {
    // For "C:\" the leaf starts at the end of the text, so a drive's root gets an empty name.
    return Entry{t.substr(LeafStart(t)), 0, kDirectory};
  }
  return StatFile(t);
}

std::unique_ptr<WritableFile> MemoryFileSystem::OpenForWrite(TextView path) {
  const Text t = Trimmed(path);
  // Creates new files only: an existing file is refused, not truncated.
  if (directories_.contains(t) || IsDriveRoot(t) || files_.contains(t)) {
    RaiseRuntime(err::kPathFileAccess);
  }
  const Text parent = ParentOf(t);
  if (!parent.empty() && !DirectoryExists(parent)) {
    RaiseRuntime(err::kPathNotFound);
  }
  File& file = files_[t];
  file.data = std::make_shared<std::vector<std::uint8_t>>();
  // Each creation takes a fresh number, so a file made again under a deleted name has a different
  // identity.
  file.id = next_id_++;
  file.modified_ns = file.changed_ns = Now();
  return std::make_unique<MemoryFile>(file.data, file.id);
}

std::unique_ptr<UpdatableFile> MemoryFileSystem::OpenForUpdate(TextView path) {
  auto it = FileAt(Trimmed(path));
  if ((it->second.attributes & kReadOnly) != 0) {
    RaiseRuntime(err::kPathFileAccess);
  }
  // The times are set at opening because the handle receives only the data and cannot reach the
  // record when it writes.
  it->second.modified_ns = it->second.changed_ns = Now();
  return std::make_unique<MemoryUpdatableFile>(it->second.data);
}

void MemoryFileSystem::CreateReserved(TextView path, std::uint64_t length) {
  // The new file holds its whole length at once, as a reserved file on disk counts it.
  OpenForWrite(path);
  // The handle from OpenForWrite is dropped at once, but the record keeps the data, which is
  // filled here with zeros up to `length`.
  files_[Trimmed(path)].data->resize(static_cast<std::size_t>(length));
}

void MemoryFileSystem::RemoveFile(TextView path) {
  auto it = FileAt(Trimmed(path));
  if ((it->second.attributes & kReadOnly) != 0) {
    RaiseRuntime(err::kPathFileAccess);
  }
  // Removes the name alone; open handles and other links still hold the bytes.
  files_.erase(it);
}

void MemoryFileSystem::RemoveEmptyDirectory(TextView path) {
  const Text t = Trimmed(path);
  if (!directories_.contains(t)) {
    // A path that names a file also ends here, with kPathNotFound.
    RaiseRuntime(IsDriveRoot(t) ? err::kPathFileAccess : err::kPathNotFound);
  }
  for (const auto& [file, unused] : files_) {
    if (ParentOf(file) == t) {
      RaiseRuntime(err::kPathFileAccess);
    }
  }
  for (const Text& d : directories_) {
    if (ParentOf(d) == t) {
      RaiseRuntime(err::kPathFileAccess);
    }
  }
  directories_.erase(t);
}

void MemoryFileSystem::RenameReplacing(TextView from, TextView to) {
  const Text source = Trimmed(from);
  const Text target = Trimmed(to);
  auto it = files_.find(source);
  if (it == files_.end()) {
    RaiseRuntime(err::kFileNotFound);
  }
  auto there = files_.find(target);
  if (directories_.contains(target) ||
      (there != files_.end() && (there->second.attributes & kReadOnly) != 0)) {
    RaiseRuntime(err::kPathFileAccess);
  }
  // A rename onto itself leaves the record untouched, its changed time included.
  if (source == target) {
    return;
  }
  // Copied before the erase invalidates `it`. The copy shares the bytes and keeps the id, so the
  // file's identity survives the rename, while readers of a replaced target keep its old data.
  File moved = it->second;
  moved.changed_ns = Now();
  files_.erase(it);
  files_[target] = std::move(moved);
}

bool MemoryFileSystem::RenameNoReplace(TextView from, TextView to) {
  const Text source = Trimmed(from);
  const Text target = Trimmed(to);
  auto it = files_.find(source);
  if (it == files_.end()) {
    RaiseRuntime(err::kFileNotFound);
  }
  // A taken target is an expected answer and returns false, also when both paths are the same; a
  // missing source raises.
  if (files_.contains(target) || directories_.contains(target) || IsDriveRoot(target)) {
    return false;
  }
  File moved = it->second;
  files_.erase(it);
  files_[target] = std::move(moved);
  return true;
}

void MemoryFileSystem::SyncDirectory(TextView dir) {
  if (!DirectoryExists(dir)) {
    RaiseRuntime(err::kPathNotFound);
  }
}

void MemoryFileSystem::LinkFile(TextView existing, TextView link) {
  const Text source = Trimmed(existing);
  const Text target = Trimmed(link);
  auto it = files_.find(source);
  if (it == files_.end()) {
    RaiseRuntime(err::kFileNotFound);
  }
  if (files_.contains(target) || directories_.contains(target)) {
    RaiseRuntime(err::kPathFileAccess);
  }
  // The new name gets a copy of the record that shares the bytes and the id. Writes through one
  // name show under the other and IdentityOf agrees, but attributes set later belong to one name
  // only.
  File& linked = files_[target] = it->second;
  linked.changed_ns = it->second.changed_ns = Now();
}

std::optional<FileIdentity> MemoryFileSystem::IdentityOf(TextView path) {
  auto it = files_.find(Trimmed(path));
  if (it == files_.end()) {
    return std::nullopt;
  }
  return FileIdentity{.device = 0, .file = it->second.id};
}

// Owns one entry in the lock table until destroyed. It shares the table, so it can release its
// entry even after the file system is gone.
class MemoryFileSystem::MemoryDirectoryLock : public DirectoryLock {
 public:
  MemoryDirectoryLock(std::shared_ptr<Locks> locks, Text dir)
      : locks_(std::move(locks)), dir_(std::move(dir)) {}
  ~MemoryDirectoryLock() override {
    {
      std::lock_guard<std::mutex> guard(locks_->mutex);
      locks_->held.erase(dir_);
    }
    // Waiters for all directories share one condition variable, so waking a single one could pick
    // a thread waiting for another directory. The mutex is released first so that a woken thread
    // can take it.
    locks_->released.notify_all();
  }
  MemoryDirectoryLock(const MemoryDirectoryLock&) = delete;
  MemoryDirectoryLock& operator=(const MemoryDirectoryLock&) = delete;

 private:
  std::shared_ptr<Locks> locks_;
  Text dir_;
};

std::unique_ptr<DirectoryLock> MemoryFileSystem::LockDirectory(TextView dir) {
  const Text d = Trimmed(dir);
  if (!DirectoryExists(d)) {
    RaiseRuntime(err::kPathNotFound);
  }
  std::unique_lock<std::mutex> guard(locks_->mutex);
  // Blocks until no one holds this directory. The trimmed path is the key, so "C:\a" and "C:\a\"
  // share a lock, and a thread must release its lock before asking for the same directory again.
  locks_->released.wait(guard, [&] { return !locks_->held.contains(d); });
  locks_->held.insert(d);
  return std::make_unique<MemoryDirectoryLock>(locks_, d);
}

std::uint32_t MemoryFileSystem::GetAttributes(TextView path) {
  const Text t = Trimmed(path);
  if (DirectoryExists(t)) {
    return kDirectory;
  }
  auto it = files_.find(t);
  if (it == files_.end()) {
    RaiseRuntime(err::kFileNotFound);
  }
  return it->second.attributes | kArchive;
}

void MemoryFileSystem::SetAttributes(TextView path, std::uint32_t attributes) {
  auto it = files_.find(Trimmed(path));
  if (it == files_.end()) {
    // A directory accepts the call, but nothing is stored for it.
    if (DirectoryExists(path)) {
      return;
    }
    RaiseRuntime(err::kFileNotFound);
  }
  // Replaces the old bits instead of adding to them. Setting kReadOnly | kArchive stores
  // kReadOnly, and GetAttributes then reports both.
  it->second.attributes = attributes & kKeptBits;
  it->second.changed_ns = Now();
}

}  // namespace kelvo::fs
