// DataDirectory: where the web application keeps what it receives: DIR/uploads, the
// upload directory, and the server's database with its upload table, which the BLOB store
// writes into: DIR/kelvo.db unless the operator names another database (which several
// servers may share). Made on first use; one object serves every request thread. Every
// file operation goes through the file system it is given.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/automation/text.h"
#include "platform/filesystem/file_system.h"
#include "web/deletion_notices.h"
#include "web/listing_order.h"
#include "web/result_table.h"
#include "web/resumable_table.h"
#include "web/server_database.h"
#include "web/sign_in_waits.h"
#include "web/upload_index.h"
#include "web/upload_run.h"
#include "web/upload_table.h"

namespace kelvo::web {

class DataDirectory {
 public:
  // Makes the directories. `database` is a connection string or a SQLite file (see
  // ServerDatabase), or "" for DIR/kelvo.db; it is opened on first use. Throws
  // std::runtime_error (the directories) or Failure (a connection string the database
  // client refuses) with a message for the operator.
  // The log goes to standard error unless `log` is given.
  // REQUIRES: `fs` is not null; it places host paths (a path without a drive) on the host.
  // `listing_refresh`: how often at least the index of the upload directory is read again
  // (UploadIndex; 0: every listing reads it). `sign_in_clock`: the time the waits after
  // wrong operator passwords go by (the system clock when empty).
  DataDirectory(std::shared_ptr<fs::FileSystem> fs, const std::string& data_dir,
                const std::string& database = {}, LogFunction log = {},
                std::chrono::seconds listing_refresh = UploadIndex::kDefaultRefresh,
                SignInWaits::Clock sign_in_clock = {});

  const std::filesystem::path& uploads() const { return uploads_; }
  // The upload directory as the file system names it (a host path, "\" at the end), and
  // the file system every operation of this object goes through.
  const Text& upload_path() const { return upload_path_; }
  fs::FileSystem& file_system() const { return *fs_; }
  // The database for the operator: a SQLite file, or the connection string with its
  // passwords masked.
  const std::string& database_shown() const { return database_->shown(); }
  ServerDatabase& database() { return *database_; }
  UploadTable& table() { return *table_; }
  ResultTable& results() { return *results_; }
  DeletionNotices& deletions() { return *deletions_; }
  SignInWaits& sign_in_waits() { return *sign_in_waits_; }
  ResumableTable& resumable() { return *resumable_; }
  PageStore Store() { return {upload_path_, table_.get(), fs_}; }

  // The plain files of the upload directory, by name; reserved names passed over.
  std::vector<DiskFile> ListUploads() const;
  // The first `count` plain files of the upload directory in `order` (ties by name), and
  // how many there are, reserved names passed over; from the index, which reads the
  // directory only now and then (UploadIndex).
  DiskListing ListUploads(const ListingOrder& order, std::size_t count) const;
  // The stored file of this name in the upload directory, open for reading, or nullptr when
  // the name is not a plain file there (a reserved name is none, nor is a link).
  std::unique_ptr<fs::ReadableFile> OpenUpload(const std::string& name) const;
  // This server stored or deleted the file `name`: the index shows it at once.
  void NoteUpload(const std::string& name) const;
  // Where this server keeps files (the data and upload directories, a SQLite database
  // file), for hiding them from visitors.
  std::vector<std::string> Places() const;
  // Whether a file can be written into the upload directory: one is made under a reserved
  // name (a working file's, which no listing shows) and removed again.
  bool UploadsWritable() const;
  // Deletes that file; answers false when there is no such plain file or it cannot go.
  bool RemoveUpload(const std::string& name) const;

 private:
  // What the index reads: the stored files, one of them, the directory's time of change.
  std::vector<DiskFile> ReadUploads() const;
  std::optional<DiskFile> ReadUpload(const std::string& name) const;
  std::int64_t UploadsChanged() const;
  // The path of `name` in the upload directory, as the file system names it, or "" when
  // `name` cannot be a stored file's name there.
  Text UploadPathOf(const std::string& name) const;

  std::shared_ptr<fs::FileSystem> fs_;
  std::filesystem::path uploads_;
  std::unique_ptr<UploadIndex> index_;
  Text upload_path_;
  std::unique_ptr<ServerDatabase> database_;
  std::unique_ptr<UploadTable> table_;
  std::unique_ptr<ResultTable> results_;
  std::unique_ptr<DeletionNotices> deletions_;
  std::unique_ptr<SignInWaits> sign_in_waits_;
  std::unique_ptr<ResumableTable> resumable_;
};

}  // namespace kelvo::web
