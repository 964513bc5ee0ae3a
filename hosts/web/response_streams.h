// The streamed bodies of the downloads: a stored file read from disk in pieces while it
// is sent, and bytes already held in memory (a database row's data), handed over without
// a copy.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "web/web_response.h"

namespace kelvo::web {

class FileStream : public ResponseStream {
 public:
  // The file at `path`, or nullptr when it cannot be opened.
  static std::shared_ptr<FileStream> Open(const std::filesystem::path& path);

  std::uint64_t size() const override { return size_; }
  size_t ReadAt(std::uint64_t offset, char* out, size_t n) override;

 private:
  FileStream(std::ifstream in, std::uint64_t size) : in_(std::move(in)), size_(size) {}

  std::mutex mutex_;  // one reader at a time: the stream has one position
  std::ifstream in_;
  std::uint64_t size_;
};

class HeldStream : public ResponseStream {
 public:
  explicit HeldStream(std::string bytes) : bytes_(std::move(bytes)) {}

  std::uint64_t size() const override { return bytes_.size(); }
  size_t ReadAt(std::uint64_t offset, char* out, size_t n) override;

 private:
  std::string bytes_;
};

}  // namespace kelvo::web
