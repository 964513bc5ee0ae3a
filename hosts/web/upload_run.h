// RunUploadPage: the upload page for one request: a new Upload object (the component's own,
// linked in, so that its account of each part is read through its C++ interface), the page's
// settings (and, for the database store, a row of the server's table to receive the file), the
// operator's page script, Upload, and what the answer shows: the status, the collections
// and the error record. Each call makes its own objects, so requests may run on several
// threads at once; the file system the component uses must be set up before.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "component/finished_file.h"
#include "page/json_writer.h"
#include "page/page_report.h"
#include "page/page_script.h"
#include "platform/filesystem/file_system.h"
#include "platform/host/request_record.h"
#include "storage/conflict_policy.h"
#include "web/file_fates.h"
#include "web/marked_text.h"
#include "web/page_settings.h"
#include "web/sent_parts.h"
#include "web/upload_table.h"

namespace kelvo::web {

// Where this host keeps uploads.
struct PageStore {
  Text upload_path;              // UpLoadPath: the upload directory as the component names it
  UploadTable* table = nullptr;  // the database for the BLOB store; null when there is none
  // The disk the Upload object works on; the process's default file system when null.
  std::shared_ptr<fs::FileSystem> file_system = nullptr;
  // The host's conflict policy, handed to the Upload object through its C++ interface.
  storage::ConflictPolicy on_conflict = storage::ConflictPolicy::kReplace;
};

struct PageFile {
  Text form_name;
  Text file_name;
  Text cli_path;
  std::int64_t length = 0;
};

// A form field as the page read it. A large value is not copied: it is one of the
// outcome's large texts, which the answers write where its placeholder stands.
struct PageField {
  Text name;
  Text value;                   // empty when `large` is set
  std::optional<size_t> large;  // the value's place in PageOutcome::large_texts
};

struct PageOutcome {
  std::optional<std::int16_t> status;  // Upload's status; nullopt when it never ran or raised
  std::vector<PageField> form;
  std::vector<PageFile> files;
  std::int32_t err_num = 0;
  Text err_source;
  Text err_description;
  StoreMode store = StoreMode::kDisk;
  std::optional<std::int64_t> blob_row;  // the database row that holds the stored file
  Currency space_left;                   // UserDiskSpaceLeft after the run
  // Every file part the request carried and what became of it, in the body's order.
  std::vector<FilePartFate> fates;
  // The report `kelvo upload` prints, as JSON, with a placeholder for each large text.
  std::string report;
  LargeTexts large_texts;  // the large values, each held once
};

// `script`, when given, runs after the settings' steps; Upload is called after it unless
// a step of the script calls it. Raises Failure when the page cannot be played (the object
// cannot be made or bound, or the database row cannot be made).
// What the host answers with: the JSON report alone, or the result page (which keeps the
// report beside it). Only the page needs the fields copied into `form`.
enum class PageAnswer { kReport, kPage };

// `sent` is the host's pre-walk of the body's file parts (ReadSentParts); when null, the
// parts are read here. `reader`: whom the report is for (a visitor's shows no path or
// connection string).
PageOutcome RunUploadPage(std::shared_ptr<const host::RequestRecord> record,
                          const PageSettings& settings, const std::vector<page::PageStep>* script,
                          const PageStore& store, PageAnswer answer = PageAnswer::kPage,
                          const std::vector<SentPart>* sent = nullptr,
                          page::ReportReader reader = page::ReportReader::kOperator);

// A file the host received whole some other way (a resumable upload), taken through the
// component's stages with the operator's settings: first its working file reserved in the
// upload directory (refused there already when a file part would be refused), then, once
// its bytes are in, stored.
enum class FinishedStep { kReserve, kStore };

struct FinishedRun {
  std::int16_t status = 0;  // ReserveFinishedFile's or StoreFinishedFile's
  Text working_file;        // kReserve: the working file made, a path in the upload directory
  // The collections, the error record and the file's one fate in words (`page.fates`);
  // for the database store, the row that holds it.
  PageOutcome page;
};

// Never throws for the component's failures (a page that cannot be played is kUploadFailed);
// throws StoreUnavailable when the database row cannot be made.
FinishedRun RunFinishedFile(const PageSettings& settings, const PageStore& store,
                            const component::FinishedFile& file, FinishedStep step);

}  // namespace kelvo::web
