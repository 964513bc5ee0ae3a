// FileSystemWrapper: forwards every call to another file system, so that a test can
// override just the call it wants to fail (a disk that fills up, a file that cannot be
// deleted) and leave the rest real.
#pragma once

#include <memory>
#include <utility>

#include "platform/filesystem/file_system.h"

namespace kelvo::fs {

// Calls go one way, from the wrapper to the target. An override here is therefore not seen by
// calls the target makes on itself: with a MemoryFileSystem as target, overriding RemoveFile
// leaves DeleteMatching as it was, because that method calls the target's own RemoveFile.
class FileSystemWrapper : public FileSystem {
 public:
  // REQUIRES: `target` is not null.
  explicit FileSystemWrapper(std::shared_ptr<FileSystem> target) : target_(std::move(target)) {}

  // Lets an override or a test reach the real file system directly, past any overridden call. The
  // reference stays valid while this wrapper, or another owner, holds the target.
  FileSystem& target() const { return *target_; }

  bool DirectoryExists(TextView path) override { return target_->DirectoryExists(path); }
  void MakeDirectory(TextView path) override { target_->MakeDirectory(path); }
  std::vector<Entry> ListFiles(TextView dir) override { return target_->ListFiles(dir); }
  std::vector<Entry> ListFileLengths(TextView dir) override {
    return target_->ListFileLengths(dir);
  }
  std::optional<Entry> FindFirst(TextView pattern, bool include_directories) override {
    return target_->FindFirst(pattern, include_directories);
  }
  void DeleteMatching(TextView pattern) override { target_->DeleteMatching(pattern); }
  std::unique_ptr<Enumeration> Enumerate(TextView pattern) override {
    return target_->Enumerate(pattern);
  }
  std::optional<Entry> StatFile(TextView path) override { return target_->StatFile(path); }
  std::unique_ptr<ReadableFile> OpenForRead(TextView path) override {
    return target_->OpenForRead(path);
  }
  std::optional<Entry> LookUp(TextView path) override { return target_->LookUp(path); }
  // The returned file is the target's own object, so its writes, syncs and close do not pass
  // through the wrapper. To make a write fail, an override has to return a WritableFile of its
  // own; the same holds for the files from OpenForRead and OpenForUpdate.
  std::unique_ptr<WritableFile> OpenForWrite(TextView path) override {
    return target_->OpenForWrite(path);
  }
  std::unique_ptr<UpdatableFile> OpenForUpdate(TextView path) override {
    return target_->OpenForUpdate(path);
  }
  void CreateReserved(TextView path, std::uint64_t length) override {
    target_->CreateReserved(path, length);
  }
  ByteArray MapForRead(TextView path) override { return target_->MapForRead(path); }
  void RemoveFile(TextView path) override { target_->RemoveFile(path); }
  void RemoveEmptyDirectory(TextView path) override { target_->RemoveEmptyDirectory(path); }
  void RenameReplacing(TextView from, TextView to) override { target_->RenameReplacing(from, to); }
  bool RenameNoReplace(TextView from, TextView to) override {
    return target_->RenameNoReplace(from, to);
  }
  void SyncDirectory(TextView dir) override { target_->SyncDirectory(dir); }
  Durability durability() const override { return target_->durability(); }
  void LinkFile(TextView existing, TextView link) override { target_->LinkFile(existing, link); }
  std::optional<FileIdentity> IdentityOf(TextView path) override {
    return target_->IdentityOf(path);
  }
  std::unique_ptr<DirectoryLock> LockDirectory(TextView dir) override {
    return target_->LockDirectory(dir);
  }
  std::uint32_t GetAttributes(TextView path) override { return target_->GetAttributes(path); }
  void SetAttributes(TextView path, std::uint32_t attributes) override {
    target_->SetAttributes(path, attributes);
  }

 private:
  // Shared, so the target lives at least as long as the wrapper and a test can keep its own
  // pointer to it. Each forwarding method dereferences it without a check, which is why the
  // constructor requires it to be non-null.
  std::shared_ptr<FileSystem> target_;
};

}  // namespace kelvo::fs
