// InjectingFileSystem: the one test double of the file system. It forwards every call to a
// real file system, notes each call in a log ("RenameReplacing C:\up\a.txt", in the order
// made), and asks a callback first whether the call is to fail, and with which error. A
// test that wants the disk full, a file that cannot be deleted or the n-th operation to
// fail says so in one line:
//
//   auto disk = std::make_shared<InjectingFileSystem>(drive.fs(), FailEvery("Write", 61));
//
// Every member of the interface counts as one call, and so do each Write, Sync, Identity and
// Close of a file it opened for writing, each WriteAt, Sync and Close of a file it opened for
// update and each Read of a file it opened for reading (durability() is a question, not a
// call). It can also play a host that chose not to sync (set_durability). A failed Write or
// WriteAt stores the first half of its data before it raises, as a disk that fills up does.
// Thread rules: calls may come from several threads at once; the log and the callback are
// used under one lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/automation/failure.h"
#include "platform/filesystem/file_system_wrapper.h"

namespace kelvo::testing {

// Answers the error number a call is to fail with, or 0 to let it through. `op` is the
// member's name ("OpenForWrite"; "Write" and "Close" for a file it opened), `path` the path
// the call names (for a rename or a link: the name it makes), `n` the call's number from 1.
using Fault = std::function<std::int32_t(std::string_view op, TextView path, std::uint32_t n)>;

// Fails call number `n` (from 1) with `number`; 0 fails none.
inline Fault FailNth(std::uint32_t n, std::int32_t number) {
  return [n, number](std::string_view, TextView, std::uint32_t at) { return at == n ? number : 0; };
}

// Fails every call of `op` with `number`.
inline Fault FailEvery(std::string op, std::int32_t number) {
  return [op = std::move(op), number](std::string_view o, TextView, std::uint32_t) {
    return o == op ? number : 0;
  };
}

class InjectingFileSystem : public fs::FileSystemWrapper {
 public:
  // REQUIRES: `target` is not null. An empty `fault` fails nothing.
  explicit InjectingFileSystem(std::shared_ptr<fs::FileSystem> target, Fault fault = {})
      : FileSystemWrapper(std::move(target)), fault_(std::move(fault)) {}

  void set_fault(Fault fault) {
    std::lock_guard hold(mutex_);
    fault_ = std::move(fault);
  }
  // What durability() answers from now on (the target's until set).
  void set_durability(fs::Durability durability) {
    std::lock_guard hold(mutex_);
    durability_ = durability;
  }

  // Every call so far, "Op PATH", in order (the failed ones too).
  std::vector<std::string> calls() const {
    std::lock_guard hold(mutex_);
    return calls_;
  }
  // The paths of the calls of `op`, in order.
  std::vector<std::string> CallsOf(std::string_view op) const {
    std::lock_guard hold(mutex_);
    std::vector<std::string> out;
    const std::string head = std::string(op) + " ";
    for (const auto& c : calls_) {
      if (c.starts_with(head)) out.push_back(c.substr(head.size()));
    }
    return out;
  }
  // How many calls were made.
  std::uint32_t operations() const {
    std::lock_guard hold(mutex_);
    return static_cast<std::uint32_t>(calls_.size());
  }
  // The first call that was failed ("RenameReplacing C:\up\a.txt") and its member's name;
  // empty when none was.
  std::string failed() const {
    std::lock_guard hold(mutex_);
    return failed_;
  }
  std::string failed_op() const {
    std::lock_guard hold(mutex_);
    return failed_op_;
  }
  // How many calls were failed.
  std::uint32_t failures() const {
    std::lock_guard hold(mutex_);
    return failures_;
  }

  fs::Durability durability() const override {
    std::lock_guard hold(mutex_);
    return durability_ ? *durability_ : FileSystemWrapper::durability();
  }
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
  std::unique_ptr<fs::ReadableFile> OpenForRead(TextView path) override {
    Step("OpenForRead", path);
    return std::make_unique<Reading>(*this, Text(path), FileSystemWrapper::OpenForRead(path));
  }
  std::optional<fs::Entry> LookUp(TextView path) override {
    Step("LookUp", path);
    return FileSystemWrapper::LookUp(path);
  }
  std::unique_ptr<fs::WritableFile> OpenForWrite(TextView path) override {
    Step("OpenForWrite", path);
    return std::make_unique<Writing>(*this, Text(path), FileSystemWrapper::OpenForWrite(path));
  }
  std::unique_ptr<fs::UpdatableFile> OpenForUpdate(TextView path) override {
    Step("OpenForUpdate", path);
    return std::make_unique<Updating>(*this, Text(path), FileSystemWrapper::OpenForUpdate(path));
  }
  void CreateReserved(TextView path, std::uint64_t length) override {
    Step("CreateReserved", path);
    FileSystemWrapper::CreateReserved(path, length);
  }
  ByteArray MapForRead(TextView path) override {
    Step("MapForRead", path);
    return FileSystemWrapper::MapForRead(path);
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
  bool RenameNoReplace(TextView from, TextView to) override {
    Step("RenameNoReplace", to);
    return FileSystemWrapper::RenameNoReplace(from, to);
  }
  void SyncDirectory(TextView dir) override {
    Step("SyncDirectory", dir);
    FileSystemWrapper::SyncDirectory(dir);
  }
  void LinkFile(TextView existing, TextView link) override {
    Step("LinkFile", link);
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
  class Reading : public fs::ReadableFile {
   public:
    Reading(InjectingFileSystem& owner, Text path, std::unique_ptr<fs::ReadableFile> file)
        : owner_(owner), path_(std::move(path)), file_(std::move(file)) {}
    const fs::Entry& status() const override { return file_->status(); }
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
      owner_.Step("Read", path_);
      return file_->ReadAt(offset, out);
    }

   private:
    InjectingFileSystem& owner_;
    Text path_;
    std::unique_ptr<fs::ReadableFile> file_;
  };
  // A file open for writing, of either kind, whose Sync and Close are steps that may fail.
  template <class File>
  class Forwarding : public File {
   public:
    Forwarding(InjectingFileSystem& owner, Text path, std::unique_ptr<File> file)
        : owner_(owner), path_(std::move(path)), file_(std::move(file)) {}
    void Sync() override {
      owner_.Step("Sync", path_);
      file_->Sync();
    }
    void Close() override {
      owner_.Step("Close", path_);
      file_->Close();
    }

   protected:
    InjectingFileSystem& owner_;
    Text path_;
    std::unique_ptr<File> file_;
  };
  class Writing : public Forwarding<fs::WritableFile> {
   public:
    using Forwarding::Forwarding;
    void Write(std::span<const std::uint8_t> data) override {
      if (std::int32_t number = owner_.Due("Write", path_)) {
        file_->Write(data.first(data.size() / 2));
        RaiseRuntime(number);
      }
      file_->Write(data);
    }
    fs::FileIdentity Identity() override {
      owner_.Step("Identity", path_);
      return file_->Identity();
    }
  };
  class Updating : public Forwarding<fs::UpdatableFile> {
   public:
    using Forwarding::Forwarding;
    void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
      if (std::int32_t number = owner_.Due("WriteAt", path_)) {
        file_->WriteAt(offset, data.first(data.size() / 2));
        RaiseRuntime(number);
      }
      file_->WriteAt(offset, data);
    }
  };

  // Notes the call and answers the error it is to fail with (0: none).
  std::int32_t Due(std::string_view op, TextView path) {
    std::lock_guard hold(mutex_);
    std::string call = std::string(op) + " " + ToUtf8(path);
    calls_.push_back(call);
    const std::int32_t number =
        fault_ ? fault_(op, path, static_cast<std::uint32_t>(calls_.size())) : 0;
    if (number != 0 && failures_++ == 0) {
      failed_ = std::move(call);
      failed_op_ = op;
    }
    return number;
  }
  void Step(std::string_view op, TextView path) {
    if (std::int32_t number = Due(op, path)) {
      RaiseRuntime(number);
    }
  }

  mutable std::mutex mutex_;
  Fault fault_;
  std::vector<std::string> calls_;
  std::string failed_;
  std::string failed_op_;
  std::uint32_t failures_ = 0;
  std::optional<fs::Durability> durability_;
};

}  // namespace kelvo::testing
