// What `kelvo serve` and `kelvo cgi` share: their options (data directory, page settings,
// page script), the data directory with its upload directory and database, and the
// settings in force for one request.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/page_run.h"
#include "kelvo/page_settings.h"
#include "kelvo/result_page.h"
#include "platform/database/blob_table.h"

namespace kelvo::tool {

struct PageHostOptions {
  std::string data_dir = "var";
  PageSettings settings;
  bool lock_settings = false;  // the page's own settings form is ignored
  std::optional<std::vector<PageStep>> script;
};

// Takes the option at args[i] (and its value) when it is one of the shared ones; answers
// false otherwise. Throws std::invalid_argument for a bad value or a missing one.
bool TakeHostOption(PageHostOptions& options, const std::vector<std::string>& args, size_t& i);
const char* HostOptionsHelp();

// The data directory, made on first use: DIR/uploads and the database DIR/kelvo.db.
class PageHost {
 public:
  // Makes the directories and the database table; sets up the component's file system.
  // Throws std::runtime_error with a message for the operator.
  explicit PageHost(const std::string& data_dir);

  const std::filesystem::path& uploads() const { return uploads_; }
  const std::filesystem::path& database() const { return database_; }
  database::BlobTable& table() { return *table_; }
  PageStore Store() { return {upload_path_, table_.get()}; }

  std::vector<DiskFile> ListUploads() const;
  // The stored file of this name in the upload directory, or "" when the name is not a
  // plain file name there.
  std::filesystem::path UploadedFile(const std::string& name) const;

 private:
  std::filesystem::path uploads_;
  std::filesystem::path database_;
  Text upload_path_;
  std::unique_ptr<database::BlobTable> table_;
};

// The settings for a request: the operator's, with the page's query over them unless
// they are locked. Throws std::invalid_argument with a message for the person.
PageSettings SettingsFor(const PageHostOptions& options, std::string_view raw_query);

}  // namespace kelvo::tool
