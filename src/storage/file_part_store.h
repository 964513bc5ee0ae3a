// FilePartStore: what happens to one file part of an upload, in two stages. At its headers
// (Consider) the stored name is settled and the part is taken, refused by the extension
// filter or a name rule, or passed over (BLOB mode stores one file per upload). At its data
// (Store) an existing file of that name is replaced, the quota charged, the file written in
// one piece and, in BLOB mode, the data stored in the database field. Listing the stored
// file is the caller's. Abandon is the error path's: the file being written is closed and,
// unless the failure was the access error, taken away again.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "names/naming_rules.h"
#include "platform/automation/failure.h"
#include "platform/filesystem/file_system.h"
#include "storage/blob_store.h"
#include "storage/quota_account.h"

namespace kelvo::storage {

// Where and how the parts of one upload are stored. `fs` may be null in BLOB-only mode,
// where nothing is written to or deleted from the disk.
struct FilePartTarget {
  fs::FileSystem* fs = nullptr;
  Text upload_path;  // ends in "\"
  bool blob_only = false;
  const BlobSettings* blob = nullptr;  // BLOB mode when both its texts are set
  bool BlobMode() const {
    return blob && !blob->connection_string.empty() && !blob->blob_sql.empty();
  }
};

class FilePartStore {
 public:
  enum class Decision : std::uint8_t { kTaken, kRefused, kPassedOver };
  enum class Outcome : std::uint8_t { kStored, kQuotaRefused, kBlobFailed };

  // All three must outlive the store.
  FilePartStore(const FilePartTarget& target, const names::NamingRules& naming, QuotaAccount& quota)
      : target_(target), naming_(naming), quota_(quota) {}

  // Stage one, for a part with a client file name: `number` is its file-part number,
  // `raw_query` the request's query string, `files_listed` the files listed so far.
  Decision Consider(TextView client_name, std::int16_t number, TextView raw_query,
                    std::int32_t files_listed);
  // The stored name and path of the part Consider saw last.
  const names::StoredName& stored() const { return stored_; }

  // Stage two, for a taken part. `owner` keeps `data` alive for a database client that
  // shares it. A BLOB store failure is left in *blob_failure. Raises what the file system
  // raises; the file being written then stays open for Abandon.
  Outcome Store(std::span<const std::uint8_t> data, const std::shared_ptr<const void>& owner,
                std::optional<Failure>& blob_failure);

  // The error path: closes a file left open and removes it unless `keep_partial`. Never
  // raises.
  void Abandon(bool keep_partial);

 private:
  const FilePartTarget& target_;
  const names::NamingRules& naming_;
  QuotaAccount& quota_;
  names::StoredName stored_;
  bool file_open_ = false;
  std::unique_ptr<fs::WritableFile> open_file_;
};

}  // namespace kelvo::storage
