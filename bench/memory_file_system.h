// MemoryFileSystem: a file system held in memory for the benchmarks, so that they measure
// the upload and not the disk. Files are byte vectors keyed by their path exactly as given;
// a write copies the data once, as a write into the page cache would. No attributes, no
// patterns: the benchmarks need neither.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/filesystem/file_system.h"

namespace kelvo::bench {

class MemoryFileSystem : public fs::FileSystem {
 public:
  explicit MemoryFileSystem(Text root) { directories_.insert(std::move(root)); }
  size_t FileCount() const { return files_.size(); }
  void Clear() { files_.clear(); }

  bool DirectoryExists(TextView path) override { return directories_.count(Trimmed(path)) > 0; }
  void CreateDirectory(TextView path) override { directories_.insert(Trimmed(path)); }
  std::vector<fs::Entry> ListFiles(TextView) override { return {}; }
  std::optional<fs::Entry> FindFirst(TextView, bool) override { return std::nullopt; }
  void DeleteMatching(TextView) override {}
  std::unique_ptr<fs::Enumeration> Enumerate(TextView) override {
    RaiseRuntime(err::kPathNotFound);
  }
  std::optional<fs::Entry> StatFile(TextView path) override {
    auto it = files_.find(Text(path));
    if (it == files_.end()) return std::nullopt;
    return fs::Entry{it->first, static_cast<std::int64_t>(it->second->size()), fs::kArchive};
  }
  std::unique_ptr<fs::WritableFile> CreateFile(TextView path) override {
    auto& data = files_[Text(path)];
    data = std::make_shared<std::vector<std::uint8_t>>();
    return std::make_unique<File>(data);
  }
  void DeleteFile(TextView path) override { files_.erase(Text(path)); }
  void RemoveDirectory(TextView path) override { directories_.erase(Trimmed(path)); }
  std::uint32_t GetAttributes(TextView) override { return fs::kArchive; }
  void SetAttributes(TextView, std::uint32_t) override {}

 private:
  class File : public fs::WritableFile {
   public:
    explicit File(std::shared_ptr<std::vector<std::uint8_t>> data) : data_(std::move(data)) {}
    void Write(std::span<const std::uint8_t> bytes) override {
      data_->insert(data_->end(), bytes.begin(), bytes.end());
    }
    void Close() override {}

   private:
    std::shared_ptr<std::vector<std::uint8_t>> data_;
  };
  static Text Trimmed(TextView path) {
    Text t(path);
    while (t.size() > 3 && t.back() == u'\\') t.pop_back();
    return t;
  }

  std::set<Text> directories_;
  std::map<Text, std::shared_ptr<std::vector<std::uint8_t>>> files_;
};

}  // namespace kelvo::bench
