// PosixFileSystem: the Windows file-system operations over the host's POSIX file system.
// Paths are Windows paths placed on the host by a DriveMap (see windows_path.h) and handed
// to the host as code-page bytes; listed names come back through the code page.
//
// Attributes: read-only is a file without its owner's write permission, and this class
// enforces it itself (a read-only file is neither overwritten nor deleted, 75), so the rule
// holds for an administrator too; hidden and system come from hidden_system_bits.h;
// directory is the file type. A symbolic link is an entry of its own: it is never reported
// as a directory, deleting it removes the link and leaves its target alone, a file is never
// created or truncated through one, and an enumeration does not enter a directory through
// one, so a recursive clearing cannot leave the tree it clears.
//
// Thread rules: holds only its drive map; safe to share between threads.
#pragma once

#include <memory>

#include "platform/filesystem/file_system.h"
#include "platform/filesystem/windows_path.h"

namespace kelvo::fs {

class PosixFileSystem : public FileSystem {
 public:
  // `durability`: kUnsynced for a host that chose speed over surviving a power loss.
  explicit PosixFileSystem(DriveMap drives, Durability durability = Durability::kSynced);

  const DriveMap& drives() const { return drives_; }
  // Where `path` lands on the host. Raises 52 for a name the code page cannot carry.
  HostPath Resolve(TextView path) const { return ResolvePath(path, drives_); }

  bool DirectoryExists(TextView path) override;
  void MakeDirectory(TextView path) override;
  std::vector<Entry> ListFiles(TextView dir) override;
  std::vector<Entry> ListFileLengths(TextView dir) override;
  std::optional<Entry> FindFirst(TextView pattern, bool include_directories) override;
  void DeleteMatching(TextView pattern) override;
  std::unique_ptr<Enumeration> Enumerate(TextView pattern) override;
  std::optional<Entry> StatFile(TextView path) override;
  std::unique_ptr<ReadableFile> OpenForRead(TextView path) override;
  std::optional<Entry> LookUp(TextView path) override;
  std::unique_ptr<WritableFile> OpenForWrite(TextView path) override;
  std::unique_ptr<UpdatableFile> OpenForUpdate(TextView path) override;
  void CreateReserved(TextView path, std::uint64_t length) override;
  ByteArray MapForRead(TextView path) override;
  void RemoveFile(TextView path) override;
  void RemoveEmptyDirectory(TextView path) override;
  void RenameReplacing(TextView from, TextView to) override;
  bool RenameNoReplace(TextView from, TextView to) override;
  void SyncDirectory(TextView dir) override;
  Durability durability() const override { return durability_; }
  void LinkFile(TextView existing, TextView link) override;
  std::optional<FileIdentity> IdentityOf(TextView path) override;
  std::unique_ptr<DirectoryLock> LockDirectory(TextView dir) override;
  std::uint32_t GetAttributes(TextView path) override;
  void SetAttributes(TextView path, std::uint32_t attributes) override;

 private:
  std::vector<Entry> List(TextView dir, bool hidden_system);
  DriveMap drives_;
  Durability durability_;
};

}  // namespace kelvo::fs
