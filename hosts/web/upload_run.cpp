#include "web/upload_run.h"

#include "component/status.h"
#include "component/upload.h"
#include "page/page_report.h"
#include "page/page_run.h"
#include "platform/automation/failure.h"
#include "platform/codepage/codepage.h"

namespace kelvo::web {

namespace {

using page::PageStep;

// A member read that raises leaves the value as it was: the page still answers.
template <typename Fn>
void TryRead(Fn&& fn) {
  try {
    fn();
  } catch (const Failure&) {
  }
}

// Values of this many characters or more are held once, as the page read them.
constexpr size_t kLargeValue = 1 << 16;

// The place of `text` among the outcome's large texts, added when new.
size_t LargeText(PageOutcome& out, std::shared_ptr<const Text> text) {
  for (size_t i = 0; i < out.large_texts.size(); ++i) {
    if (out.large_texts[i] == text) {
      return i;
    }
  }
  out.large_texts.push_back(std::move(text));
  return out.large_texts.size() - 1;
}

// `held` keeps the items of large values until the report has read them too, so that it
// reads the same characters instead of a second copy.
void ReadCollections(Dispatch& upload, PageAnswer answer, PageOutcome& out,
                     std::vector<DispatchRef>& held) {
  TryRead([&] {
    if (answer == PageAnswer::kReport) {
      return;  // the report reads them itself
    }
    for (const auto& item : EnumerateAll(upload.Get(u"Form").ToObject())) {
      auto entry = item.ToObject();
      PageField field{entry->Get(u"Name").ToText(), {}, std::nullopt};
      Variant value = entry->Get(u"Value");
      std::shared_ptr<const Text> shared = value.shared_text();
      if (shared && shared->size() >= kLargeValue) {
        field.large = LargeText(out, std::move(shared));
        held.push_back(entry);
      } else {
        field.value = value.ToText();
      }
      out.form.push_back(std::move(field));
    }
  });
  TryRead([&] {
    for (const auto& item : EnumerateAll(upload.Get(u"UploadedFileInfo").ToObject())) {
      auto entry = item.ToObject();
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
  TryRead([&] { out.space_left = upload.Get(u"UserDiskSpaceLeft").ToCurrency(); });
}

// `call_upload`: Upload is called at the end unless the script calls it; a finished file's
// run calls the component's C++ interface instead.
std::vector<PageStep> PageSteps(const PageSettings& settings, const std::vector<PageStep>* script,
                                const PageStore& store, std::optional<std::int64_t> blob_row,
                                bool call_upload = true) {
  std::vector<PageStep> steps;
  if (!store.upload_path.empty()) {
    steps.push_back({PageStep::Kind::kPut, u"UpLoadPath", {Variant(store.upload_path)}});
  }
  for (auto& s : SettingsSteps(settings)) {
    steps.push_back(std::move(s));
  }
  // For the database store the page points BLOBSQL at the row it made for this upload.
  if (blob_row) {
    steps.push_back(
        {PageStep::Kind::kPut, u"ConnectionString", {Variant(store.table->ConnectionString())}});
    steps.push_back({PageStep::Kind::kPut,
                     u"BLOBSQL",
                     {Variant(codepage::BytesToText(UploadTable::SelectRowSql(*blob_row)))}});
    steps.push_back({PageStep::Kind::kPut,
                     u"BLOBFieldName",
                     {Variant(TextFromAscii(UploadTable::kFieldName))}});
  }
  bool script_uploads = false;
  if (script) {
    for (const auto& s : *script) {
      script_uploads = script_uploads || page::CallsUpload(s);
      steps.push_back(s);
    }
  }
  if (!script_uploads && call_upload) {
    steps.push_back({PageStep::Kind::kCall, u"Upload", {}});
  }
  return steps;
}

// The row stays when the upload stored its file there, or when the page keeps what a
// failed upload stored; otherwise the page takes its row back, as the component takes back
// its files.
void FinishRow(const PageSettings& settings, const PageStore& store, PageOutcome& out) {
  bool keep = !out.files.empty() &&
              (out.status == component::kSuccess || settings.remove_on_error == false);
  const PageFile* first = out.files.empty() ? nullptr : &out.files.front();
  if (!store.table->Finish(*out.blob_row, keep, first ? TextBytes(first->form_name) : std::string(),
                           first ? TextBytes(first->file_name) : std::string())) {
    out.blob_row.reset();
  }
}

std::shared_ptr<component::Upload> MakeComponent(const PageStore& store) {
  auto component = std::make_shared<component::Upload>(store.file_system ? store.file_system
                                                                         : fs::DefaultFileSystem());
  // The host's choices go in through the object's C++ interface, which the automation
  // interface does not carry.
  component->SetConflictPolicy(store.on_conflict);
  return component;
}

}  // namespace

FinishedRun RunFinishedFile(const PageSettings& settings, const PageStore& store,
                            const component::FinishedFile& file, FinishedStep step) {
  FinishedRun run;
  PageOutcome& out = run.page;
  out.store = settings.store;
  auto component = MakeComponent(store);
  DispatchRef upload = component;
  if (step == FinishedStep::kStore && settings.store != StoreMode::kDisk && store.table) {
    out.blob_row = store.table->InsertPendingRow();
  }
  std::vector<PageStep> steps = PageSteps(settings, nullptr, store, out.blob_row, false);
  std::vector<DispatchRef> held_items;
  try {
    // The object is bound as a page binds it, to a request without a body: the settings go
    // in through the automation interface, the file through the C++ one.
    page::RunPage(*upload, std::make_shared<host::RequestRecord>(), steps, [&](Dispatch& bound) {
      run.status = step == FinishedStep::kReserve
                       ? component->ReserveFinishedFile(file, run.working_file)
                       : component->StoreFinishedFile(file);
      ReadCollections(bound, PageAnswer::kPage, out, held_items);
    });
  } catch (const Failure&) {
    run.status = component::kUploadFailed;
  }
  out.status = run.status;
  if (out.blob_row) {
    FinishRow(settings, store, out);
  }
  const std::vector<SentPart> sent = {{.number = file.file_part_number,
                                       .field = codepage::TextToBytes(file.field_name),
                                       .client = codepage::TextToBytes(file.client_name),
                                       .length = file.length}};
  out.fates = FatesOf(sent, component->part_outcomes(), settings, out.status);
  return run;
}

PageOutcome RunUploadPage(std::shared_ptr<const host::RequestRecord> record,
                          const PageSettings& settings, const std::vector<PageStep>* script,
                          const PageStore& store, PageAnswer answer,
                          const std::vector<SentPart>* sent, page::ReportReader reader) {
  PageOutcome out;
  out.store = settings.store;
  auto component = MakeComponent(store);
  DispatchRef upload = component;
  if (settings.store != StoreMode::kDisk && store.table) {
    out.blob_row = store.table->InsertPendingRow();
  }
  std::vector<PageStep> steps = PageSteps(settings, script, store, out.blob_row);
  std::shared_ptr<const host::RequestRecord> held = record;
  std::vector<DispatchRef> held_items;
  page::JsonArray results;
  try {
    results = page::RunPage(*upload, std::move(record), steps, [&](Dispatch& bound) {
      ReadCollections(bound, answer, out, held_items);
    });
  } catch (const Failure&) {
    if (out.blob_row) {
      // Nothing the page could report arrived: the row goes again.
      out.files.clear();
      FinishRow(settings, store, out);
    }
    throw;
  }
  out.status = page::UploadStatus(steps, results);
  if (out.blob_row) {
    FinishRow(settings, store, out);
  }
  // Large values stand in the report as placeholders: the answer writes them as it goes.
  std::string rest;
  page::WriteReport(*upload, results, rest,
                    {[&](const std::string& text) { out.report += text; },
                     [&](std::shared_ptr<const Text> value) {
                       out.report += TextPlaceholder(LargeText(out, std::move(value)));
                     }},
                    reader);
  out.report += rest;
  held_items.clear();
  if (sent) {
    out.fates = FatesOf(*sent, component->part_outcomes(), settings, out.status);
  } else {
    const ByteArray body = held->Body();
    auto type = held->server_variables.find(u"CONTENT_TYPE");
    const std::vector<SentPart> parts =
        ReadSentParts(body.bytes(), type == held->server_variables.end() ? Text() : type->second);
    out.fates = FatesOf(parts, component->part_outcomes(), settings, out.status);
  }
  return out;
}

}  // namespace kelvo::web
