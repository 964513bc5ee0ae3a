/*
 * Plays one request through a fresh Upload object and gathers what a page would see afterwards.
 * RunUploadPage lays settings, database properties, script and the Upload call out as one list of
 * steps, runs it between OnStartPage and OnEndPage, and then reads the status, form, files and
 * error record into a PageOutcome. For a database store it inserts a row beforehand and decides at
 * the end whether that row stays. The report is built last, from the same object and the results
 * of the steps.
 */
#include "kelvo/page_run.h"

#include "kelvo/object_factory.h"
#include "kelvo/page_report.h"
#include "platform/automation/failure.h"
#include "platform/host/request.h"

namespace kelvo::tool {

namespace {

// The case of the name is ignored, so a script's "upload" counts; setting a property of that name
// does not.
bool CallsUpload(const PageStep& step) {
  return step.kind == PageStep::Kind::kCall && EqualsIgnoreCase(step.name, u"Upload");
}

// A member read that raises leaves the value as it was: the page still answers.
template <typename Fn>
void TryRead(Fn&& fn) {
  try {
    fn();
  } catch (const Failure&) {
  }
}

// Each group is read under its own TryRead, so one that raises does not keep the others from being
// read. Entries added before the failure stay.
void ReadCollections(Dispatch& upload, PageOutcome& out) {
  TryRead([&] {
    for (const auto& item : EnumerateAll(upload.Get(u"Form").ToObject())) {
      auto entry = item.ToObject();
      out.form.emplace_back(entry->Get(u"Name").ToText(), entry->Get(u"Value").ToText());
    }
  });
  TryRead([&] {
    for (const auto& item : EnumerateAll(upload.Get(u"UploadedFileInfo").ToObject())) {
      auto entry = item.ToObject();
      // The file joins the list only after all four of its members have been read, so no
      // half-filled entry is left behind.
      PageFile f;
      f.form_name = entry->Get(u"FormName").ToText();
      f.file_name = entry->Get(u"FileName").ToText();
      f.cli_path = entry->Get(u"CliPath").ToText();
      f.length = entry->Get(u"FileLen").ToLong();
      out.files.push_back(std::move(f));
    }
  });
  TryRead([&] { out.err_num = upload.Get(u"GetLastErrNum").ToLong(); });
  TryRead([&] { out.err_source = upload.Get(u"GetLastErrSource").ToText(); });
  TryRead([&] { out.err_description = upload.Get(u"GetLastErrDescription").ToText(); });
}

// Picks the integer under "result" from one step's JSON entry. An entry that is no object, has no
// such key or holds another type there gives no status, which differs from a status of 0.
std::optional<std::int16_t> StatusOf(const JsonValue& step) {
  const auto* entry = std::get_if<JsonObject>(&step.v);
  if (!entry) {
    return std::nullopt;
  }
  for (const auto& [key, value] : *entry) {
    if (key != "result") {
      continue;
    }
    if (const auto* n = std::get_if<std::int64_t>(&value.v)) {
      return static_cast<std::int16_t>(*n);
    }
  }
  return std::nullopt;
}

}  // namespace

const char* StatusMeaning(std::int16_t status) {
  switch (status) {
    case 1:
      return "success: every part was read and every accepted file stored";
    case -4:
      return "the disk quota: no space was left, or a file did not fit";
    case -5:
      return "the upload directory cannot be used";
    case -6:
      return "a file's extension (or a name the request chose) was refused";
    case -7:
      return "the body ended without its closing delimiter, or a failure ended the upload";
    case -8:
      return "a path or file could not be accessed";
    case -9:
      return "the request's content type names no boundary";
    case -11:
      return "storing a file in the database failed";
    default:
      return "an unknown status";
  }
}

PageOutcome RunUploadPage(std::shared_ptr<const host::RequestRecord> record,
                          const PageSettings& settings, const std::vector<PageStep>* script,
                          const PageStore& store) {
  PageOutcome out;
  out.store = settings.store;

  // Order matters: a later step can overwrite what an earlier one set. The script comes after the
  // settings and the database properties, so its values win.
  std::vector<PageStep> steps;
  if (!store.upload_path.empty()) {
    steps.push_back({PageStep::Kind::kPut, u"UpLoadPath", {Variant(store.upload_path)}});
  }
  for (auto& s : SettingsSteps(settings)) {
    steps.push_back(std::move(s));
  }
  // For the database store the page makes a row of its own and points BLOBSQL at it.
  if (settings.store != StoreMode::kDisk && store.table) {
    // The row must exist before the upload runs, since BLOBSQL selects it by the key returned
    // here.
    out.blob_row = store.table->InsertEmptyRow();
    steps.push_back({PageStep::Kind::kPut,
                     u"ConnectionString",
                     {Variant(BytesText(store.table->ConnectionString()))}});
    steps.push_back({PageStep::Kind::kPut,
                     u"BLOBSQL",
                     {Variant(BytesText(database::BlobTable::SelectRowSql(*out.blob_row)))}});
    steps.push_back({PageStep::Kind::kPut,
                     u"BLOBFieldName",
                     {Variant(TextFromAscii(database::BlobTable::kFieldName))}});
  }
  bool script_uploads = false;
  if (script) {
    for (const auto& s : *script) {
      // One Upload call anywhere in the script is enough to leave out the automatic one below;
      // otherwise the request would be uploaded twice.
      script_uploads = script_uploads || CallsUpload(s);
      steps.push_back(s);
    }
  }
  if (!script_uploads) {
    steps.push_back({PageStep::Kind::kCall, u"Upload", {}});
  }

  DispatchRef upload = CreateUploadObject();
  auto request = std::make_shared<host::Request>(std::move(record));
  auto context = std::make_shared<host::ScriptingContext>(request);
  // The object receives the request through this context, so the call must precede every step.
  upload->Call(u"OnStartPage", {Variant(DispatchRef(context))});
  JsonArray results = RunPageScript(*upload, steps);
  // The results are matched to the steps by index. Walking backwards finds the last Upload call:
  // with calls at steps 0 and 2, the status comes from results[2]. Decrementing inside the test
  // keeps the unsigned index from wrapping below zero.
  for (size_t i = steps.size(); i-- > 0;) {
    if (CallsUpload(steps[i])) {
      out.status = StatusOf(results[i]);
      break;
    }
  }
  // The collections are read before OnEndPage tells the object that the page is over.
  ReadCollections(*upload, out);
  TryRead([&] { upload->Call(u"OnEndPage"); });

  if (out.blob_row) {
    // The row stays when the upload stored its file there, or when the page keeps what a
    // failed upload stored; otherwise the page takes its row back, as the component takes
    // back its files.
    bool keep = !out.files.empty() && (out.status == 1 || settings.remove_on_error == false);
    // A row without any stored file is never kept. With one file and status -4, it is kept only if
    // remove_on_error is false. The first file alone lends the row its names, even if the upload
    // had several.
    const PageFile* first = out.files.empty() ? nullptr : &out.files.front();
    if (!store.table->Finish(*out.blob_row, keep,
                             first ? TextBytes(first->form_name) : std::string(),
                             first ? TextBytes(first->file_name) : std::string())) {
      // When Finish answers false, the outcome stops naming a row.
      out.blob_row.reset();
    }
  }
  // The results are moved away here, so the status has to be taken from them earlier.
  out.report = BuildReport(*upload, std::move(results));
  return out;
}

}  // namespace kelvo::tool
