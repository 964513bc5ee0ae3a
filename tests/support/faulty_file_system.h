// A file system that fails the n-th operation it is asked for (every call of the interface,
// and each Write and Close of a file it opened, counts as one), with one error number, and
// forwards everything else to a real one. It notes what it failed, so a caller can tell a
// failure that ended the upload from one passed over.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/automation/failure.h"
#include "platform/filesystem/file_system_wrapper.h"

namespace kelvo::testing {

class FaultyFileSystem : public fs::FileSystemWrapper {
 public:
  // Fails operation number `fail_at` (from 1; 0 fails none) with `number`.
  FaultyFileSystem(std::shared_ptr<fs::FileSystem> target, std::uint32_t fail_at,
                   std::int32_t number)
      : FileSystemWrapper(std::move(target)), fail_at_(fail_at), number_(number) {}

  std::uint32_t operations() const { return count_; }
  // The operation that was failed ("RenameReplacing C:\up\a.txt"), or empty when none was.
  const std::string& failed() const { return failed_; }
  const std::string& failed_op() const { return failed_op_; }

  bool DirectoryExists(TextView path) override {
    Step("DirectoryExists", path);
    return FileSystemWrapper::DirectoryExists(path);
  }
  void MakeDirectory(TextView path) override {
    Step("MakeDirectory", path);
    FileSystemWrapper::MakeDirectory(path);
  }
  std::vector<fs::Entry> ListFiles(TextView dir) override {
    Step("ListFiles", dir);
    return FileSystemWrapper::ListFiles(dir);
  }
  std::vector<fs::Entry> ListFileLengths(TextView dir) override {
    Step("ListFileLengths", dir);
    return FileSystemWrapper::ListFileLengths(dir);
  }
  std::optional<fs::Entry> FindFirst(TextView pattern, bool include_directories) override {
    Step("FindFirst", pattern);
    return FileSystemWrapper::FindFirst(pattern, include_directories);
  }
  void DeleteMatching(TextView pattern) override {
    Step("DeleteMatching", pattern);
    FileSystemWrapper::DeleteMatching(pattern);
  }
  std::unique_ptr<fs::Enumeration> Enumerate(TextView pattern) override {
    Step("Enumerate", pattern);
    return FileSystemWrapper::Enumerate(pattern);
  }
  std::optional<fs::Entry> StatFile(TextView path) override {
    Step("StatFile", path);
    return FileSystemWrapper::StatFile(path);
  }
  std::unique_ptr<fs::WritableFile> OpenForWrite(TextView path) override {
    Step("OpenForWrite", path);
    return std::make_unique<File>(*this, Text(path), FileSystemWrapper::OpenForWrite(path));
  }
  void RemoveFile(TextView path) override {
    Step("RemoveFile", path);
    FileSystemWrapper::RemoveFile(path);
  }
  void RemoveEmptyDirectory(TextView path) override {
    Step("RemoveEmptyDirectory", path);
    FileSystemWrapper::RemoveEmptyDirectory(path);
  }
  void RenameReplacing(TextView from, TextView to) override {
    Step("RenameReplacing", to);
    FileSystemWrapper::RenameReplacing(from, to);
  }
  void LinkFile(TextView existing, TextView link) override {
    Step("LinkFile", existing);
    FileSystemWrapper::LinkFile(existing, link);
  }
  std::optional<fs::FileIdentity> IdentityOf(TextView path) override {
    Step("IdentityOf", path);
    return FileSystemWrapper::IdentityOf(path);
  }
  std::unique_ptr<fs::DirectoryLock> LockDirectory(TextView dir) override {
    Step("LockDirectory", dir);
    return FileSystemWrapper::LockDirectory(dir);
  }
  std::uint32_t GetAttributes(TextView path) override {
    Step("GetAttributes", path);
    return FileSystemWrapper::GetAttributes(path);
  }
  void SetAttributes(TextView path, std::uint32_t attributes) override {
    Step("SetAttributes", path);
    FileSystemWrapper::SetAttributes(path, attributes);
  }

 private:
  class File : public fs::WritableFile {
   public:
    File(FaultyFileSystem& owner, Text path, std::unique_ptr<fs::WritableFile> file)
        : owner_(owner), path_(std::move(path)), file_(std::move(file)) {}
    // A failed write has written half of its data, as a disk that fills up does.
    void Write(std::span<const std::uint8_t> data) override {
      if (owner_.Due("Write", path_)) {
        file_->Write(data.first(data.size() / 2));
        RaiseRuntime(owner_.number_);
      }
      file_->Write(data);
    }
    void Close() override {
      owner_.Step("Close", path_);
      file_->Close();
    }

   private:
    FaultyFileSystem& owner_;
    Text path_;
    std::unique_ptr<fs::WritableFile> file_;
  };

  bool Due(const char* op, TextView path) {
    if (++count_ != fail_at_) {
      return false;
    }
    failed_op_ = op;
    failed_ = std::string(op) + " " + ToUtf8(path);
    return true;
  }
  void Step(const char* op, TextView path) {
    if (Due(op, path)) {
      RaiseRuntime(number_);
    }
  }

  std::uint32_t fail_at_;
  std::int32_t number_;
  std::uint32_t count_ = 0;
  std::string failed_;
  std::string failed_op_;
};

}  // namespace kelvo::testing
