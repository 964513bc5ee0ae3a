// A file system that notes the calls the component makes (in order) and can make chosen
// calls fail, over a real one.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/automation/failure.h"
#include "platform/filesystem/file_system_wrapper.h"

namespace kelvo::testing {

class RecordingFileSystem : public fs::FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;

  // "MakeDirectory D:\a\", "RemoveFile C:\up\b.txt", "ListFiles C:\up\" ...
  std::vector<std::string> calls;
  // Answers a failure number for a call ("DirectoryExists", path), or 0 to let it through.
  std::function<std::int32_t(const std::string& op, TextView path)> fail;

  std::vector<std::string> CallsOf(const std::string& op) const {
    std::vector<std::string> out;
    for (const auto& c : calls) {
      if (c.rfind(op + " ", 0) == 0) out.push_back(c.substr(op.size() + 1));
    }
    return out;
  }

  bool DirectoryExists(TextView path) override {
    Note("DirectoryExists", path);
    return FileSystemWrapper::DirectoryExists(path);
  }
  void MakeDirectory(TextView path) override {
    Note("MakeDirectory", path);
    FileSystemWrapper::MakeDirectory(path);
  }
  std::vector<fs::Entry> ListFiles(TextView dir) override {
    Note("ListFiles", dir);
    return FileSystemWrapper::ListFiles(dir);
  }
  std::vector<fs::Entry> ListFileLengths(TextView dir) override {
    Note("ListFiles", dir);
    return FileSystemWrapper::ListFileLengths(dir);
  }
  void RemoveFile(TextView path) override {
    Note("RemoveFile", path);
    FileSystemWrapper::RemoveFile(path);
  }
  void RemoveEmptyDirectory(TextView path) override {
    Note("RemoveEmptyDirectory", path);
    FileSystemWrapper::RemoveEmptyDirectory(path);
  }

 private:
  void Note(const std::string& op, TextView path) {
    calls.push_back(op + " " + ToUtf8(path));
    if (fail) {
      if (std::int32_t n = fail(op, path)) RaiseRuntime(n);
    }
  }
};

}  // namespace kelvo::testing
