// UploadState: everything one Upload object holds: the page's settings, the quota
// account, the error record, the result collections (made on first use) and the file
// system it stores into.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "component/error_record.h"
#include "component/part_outcome.h"
#include "names/naming_rules.h"
#include "platform/filesystem/file_system.h"
#include "results/file.h"
#include "results/form.h"
#include "storage/blob_store.h"
#include "storage/conflict_policy.h"
#include "storage/quota_account.h"
#include "storage/rollback.h"

namespace kelvo::component {

struct UploadState {
  std::int16_t load_into_blob_only = 0;
  storage::BlobSettings blob;
  names::NamingRules naming;
  std::int16_t remove_on_error = -1;
  Text upload_path;
  ErrorRecord error;
  storage::QuotaAccount quota;
  std::shared_ptr<fs::FileSystem> fs;
  // What the latest Upload call did with each part it reached (part_outcome.h).
  std::vector<PartOutcome> outcomes;
  // A file an earlier, finished Upload call stored and listed: a later call's rollback
  // takes it back while UploadedFileInfo still lists its entry and its stored name still
  // holds that file. The file it replaced is gone (its call ended).
  struct EarlierFile {
    std::shared_ptr<const results::ClsFileItem> entry;
    storage::WrittenFile file;
  };
  std::vector<EarlierFile> earlier_files;
  // A host's choice (never the page's): what a file part does at a name that is taken.
  storage::ConflictPolicy conflict = storage::ConflictPolicy::kReplace;

  results::ClsForm& Form() { return *FormRef(); }
  results::ClsFile& Files() { return *FilesRef(); }
  const std::shared_ptr<results::ClsForm>& FormRef();
  const std::shared_ptr<results::ClsFile>& FilesRef();
  // Lets go of the collections, UploadedFileInfo first.
  void ReleaseCollections();

  bool BlobOnly() const { return load_into_blob_only != 0; }
  bool BlobMode() const { return !blob.connection_string.empty() && !blob.blob_sql.empty(); }

 private:
  std::shared_ptr<results::ClsForm> form_;
  std::shared_ptr<results::ClsFile> files_;
};

}  // namespace kelvo::component
