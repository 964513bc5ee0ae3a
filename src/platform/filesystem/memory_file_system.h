// MemoryFileSystem: a file system held in memory, for benchmarks that measure the upload and
// not the disk, and for tests that want a disk without a host directory. Paths are Windows
// paths taken exactly as given (a trailing "\" aside, and compared case-sensitively, as the
// host file system compares); a drive's root ("C:\") always exists. A write copies the data
// once, as a write into the page cache would. Files keep the read-only, hidden and system
// bits; a read-only file is neither overwritten nor deleted (75), as on disk.
//
// A reserved file (CreateReserved) holds its whole length in zeros at once; a file opened
// for update is written in place and grows past its end. MapForRead copies the data (the
// interface's default), since a later write may move it.
//
// Two names linked with LinkFile share one file (its data and its identity). Sync and
// SyncDirectory check their argument and do nothing else.
//
// Thread rules: one thread at a time, except LockDirectory and the release of its holds,
// which any thread may call (a second hold on a directory waits for the first).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "platform/filesystem/file_system.h"

namespace kelvo::fs {

class MemoryFileSystem : public FileSystem {
 public:
  // `directories`: made at once, each with its parents.
  explicit MemoryFileSystem(const std::vector<Text>& directories = {});

  size_t FileCount() const { return files_.size(); }
  // Every file goes; the directories stay.
  void Clear() { files_.clear(); }
  // The data of the file at `path`, or nullptr when none is there.
  const std::vector<std::uint8_t>* Contents(TextView path) const;

  bool DirectoryExists(TextView path) override;
  void MakeDirectory(TextView path) override;
  std::vector<Entry> ListFiles(TextView dir) override;
  std::optional<Entry> FindFirst(TextView pattern, bool include_directories) override;
  void DeleteMatching(TextView pattern) override;
  std::unique_ptr<Enumeration> Enumerate(TextView pattern) override;
  std::optional<Entry> StatFile(TextView path) override;
  std::unique_ptr<ReadableFile> OpenForRead(TextView path) override;
  std::optional<Entry> LookUp(TextView path) override;
  std::unique_ptr<WritableFile> OpenForWrite(TextView path) override;
  std::unique_ptr<UpdatableFile> OpenForUpdate(TextView path) override;
  void CreateReserved(TextView path, std::uint64_t length) override;
  void RemoveFile(TextView path) override;
  void RemoveEmptyDirectory(TextView path) override;
  void RenameReplacing(TextView from, TextView to) override;
  bool RenameNoReplace(TextView from, TextView to) override;
  void SyncDirectory(TextView dir) override;
  void LinkFile(TextView existing, TextView link) override;
  std::optional<FileIdentity> IdentityOf(TextView path) override;
  std::unique_ptr<DirectoryLock> LockDirectory(TextView dir) override;
  std::uint32_t GetAttributes(TextView path) override;
  void SetAttributes(TextView path, std::uint32_t attributes) override;

 private:
  struct File {
    std::shared_ptr<std::vector<std::uint8_t>> data;
    std::uint32_t attributes = 0;  // read-only, hidden, system
    std::uint64_t id = 0;          // shared by the names of one file
    std::int64_t modified_ns = 0;  // as Entry has them; kept for each name
    std::int64_t changed_ns = 0;
  };
  // The directories held by LockDirectory, and the waiters' wake-up.
  struct Locks {
    std::mutex mutex;
    std::condition_variable released;
    std::set<Text> held;
  };
  class MemoryDirectoryLock;
  // The entries of `dir` that the last component of `pattern` matches, sorted by name.
  std::vector<Entry> Matching(TextView pattern, bool include_directories, bool include_hidden);
  Entry EntryOf(const Text& path, const File& file) const;
  // The file at `trimmed`, as a file is opened or removed on disk: 75 for a directory or a
  // drive's root, 53 when it is missing from a directory that exists, else 76.
  std::map<Text, File>::iterator FileAt(const Text& trimmed);

  std::set<Text> directories_;
  std::map<Text, File> files_;
  std::uint64_t next_id_ = 1;
  std::shared_ptr<Locks> locks_ = std::make_shared<Locks>();
};

}  // namespace kelvo::fs
