// The streamed bodies of the downloads: a stored file read in pieces while it is sent, a
// database row's data read from the database in pieces, and bytes already held in memory,
// handed over without a copy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/filesystem/file_system.h"
#include "web/upload_table.h"
#include "web/web_response.h"

namespace kelvo::web {

// One open file, sent whole: its length is the one fstat gave when it was opened and its
// bytes come from the same open file, so a file renamed over the name meanwhile changes
// neither (the answer is one whole version, never the start of one and the rest of another).
class FileStream : public ResponseStream {
 public:
  // REQUIRES: `file` is not null.
  explicit FileStream(std::unique_ptr<fs::ReadableFile> file) : file_(std::move(file)) {}

  // When the file was last written, nanoseconds since 1970 (UTC).
  std::int64_t modified_ns() const { return file_->status().modified_ns; }
  std::uint64_t size() const override { return static_cast<std::uint64_t>(file_->status().size); }
  // Never past the length it was opened with; 0 when the read fails.
  size_t ReadAt(std::uint64_t offset, char* out, size_t n) override;

 private:
  std::unique_ptr<fs::ReadableFile> file_;
};

// A database row's data, read from the database one piece per call, so that a download
// holds no more of it than the piece being sent.
class RowStream : public ResponseStream {
 public:
  // `table` must outlive the stream.
  RowStream(UploadTable& table, std::int64_t id, std::uint64_t size)
      : table_(table), id_(id), size_(size) {}

  std::uint64_t size() const override { return size_; }
  // A failure of the database (logged by it) ends the answer early.
  size_t ReadAt(std::uint64_t offset, char* out, size_t n) override;

 private:
  UploadTable& table_;
  std::int64_t id_;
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
