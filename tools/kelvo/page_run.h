// RunUploadPage: plays the upload page for one request, as a server-side page does:
// creates the Upload object, binds it to the request with OnStartPage, makes the page's
// puts and calls, calls Upload, reads the status, the collections and the error record,
// and calls OnEndPage. Each call makes its own objects, so requests may run on several
// threads at once; the file system the component uses must be set up before.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "kelvo/json_writer.h"
#include "kelvo/page_script.h"
#include "kelvo/page_settings.h"
#include "platform/database/blob_table.h"
#include "platform/host/request_record.h"

namespace kelvo::tool {

// Where this host keeps uploads.
struct PageStore {
  Text upload_path;  // UpLoadPath: the upload directory as the component names it
  database::BlobTable* table = nullptr;  // the database for the BLOB store; null when there is none
};

struct PageFile {
  Text form_name;
  Text file_name;
  Text cli_path;
  std::int64_t length = 0;
};

struct PageOutcome {
  std::optional<std::int16_t> status;  // Upload's status; nullopt when it never ran or raised
  std::vector<std::pair<Text, Text>> form;
  std::vector<PageFile> files;
  std::int32_t err_num = 0;
  Text err_source;
  Text err_description;
  StoreMode store = StoreMode::kDisk;
  std::optional<std::int64_t> blob_row;  // the database row that holds the stored file
  JsonObject report;                     // the report `kelvo upload` prints
};

// `script`, when given, runs after the settings' steps; Upload is called after it unless
// a step of the script calls it. Throws Failure only when OnStartPage fails, and
// std::runtime_error when the database row cannot be made.
PageOutcome RunUploadPage(std::shared_ptr<const host::RequestRecord> record,
                          const PageSettings& settings, const std::vector<PageStep>* script,
                          const PageStore& store);

// What an Upload status means, for people.
const char* StatusMeaning(std::int16_t status);

}  // namespace kelvo::tool
