// DataDirectory: where the web application keeps what it receives: DIR/uploads, the
// upload directory, and the server's database with its upload table, which the BLOB store
// writes into: DIR/kelvo.db unless the operator names another database (which several
// servers may share). Made on first use; one object serves every request thread. Every
// file operation goes through the file system it is given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/automation/text.h"
#include "platform/filesystem/file_system.h"
#include "web/listing_order.h"
#include "web/result_table.h"
#include "web/server_database.h"
#include "web/upload_run.h"
#include "web/upload_table.h"

namespace kelvo::web {

struct DiskFile {
  std::string name;  // bytes as on disk
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;  // last written, nanoseconds since 1970 (UTC)
};

struct DiskListing {
  std::vector<DiskFile> files;  // the first ones in the order asked for
  std::int64_t total = 0;       // the plain files there are
};

class DataDirectory {
 public:
  // Makes the directories. `database` is a connection string or a SQLite file (see
  // ServerDatabase), or "" for DIR/kelvo.db; it is opened on first use. Throws
  // std::runtime_error (the directories) or Failure (a connection string the database
  // client refuses) with a message for the operator.
  // The log goes to standard error unless `log` is given.
  // REQUIRES: `fs` is not null; it places host paths (a path without a drive) on the host.
  DataDirectory(std::shared_ptr<fs::FileSystem> fs, const std::string& data_dir,
                const std::string& database = {}, LogFunction log = {});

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
  PageStore Store() { return {upload_path_, table_.get(), fs_}; }

  // The plain files of the upload directory, by name; reserved names passed over.
  std::vector<DiskFile> ListUploads() const;
  // The first `count` plain files of the upload directory in `order` (ties by name), and
  // how many there are, reserved names passed over; holds no more than `count` entries
  // while it reads the directory.
  DiskListing ListUploads(const ListingOrder& order, std::size_t count) const;
  // The stored file of this name in the upload directory, open for reading, or nullptr when
  // the name is not a plain file there (a reserved name is none, nor is a link).
  std::unique_ptr<fs::ReadableFile> OpenUpload(const std::string& name) const;
  // Deletes that file; answers false when there is no such plain file or it cannot go.
  bool RemoveUpload(const std::string& name) const;

 private:
  // The path of `name` in the upload directory, as the file system names it, or "" when
  // `name` cannot be a stored file's name there.
  Text UploadPathOf(const std::string& name) const;

  std::shared_ptr<fs::FileSystem> fs_;
  std::filesystem::path uploads_;
  Text upload_path_;
  std::unique_ptr<ServerDatabase> database_;
  std::unique_ptr<UploadTable> table_;
  std::unique_ptr<ResultTable> results_;
};

}  // namespace kelvo::web
