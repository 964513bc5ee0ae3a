#include "page/page_report.h"

#include <optional>
#include <vector>

#include "page/page_script.h"
#include "platform/automation/failure.h"
#include "platform/database/connection_string.h"

namespace kelvo::page {

namespace {

// A member read that raises is reported as null: the report still comes out whole.
std::optional<Variant> Read(Dispatch& object, TextView name) {
  try {
    return object.Get(name);
  } catch (const Failure&) {
    return std::nullopt;
  }
}

// A member read by name for every entry of a collection: the name is looked up once for
// each interface the entries have (they have one), not once an entry.
class MemberReader {
 public:
  explicit MemberReader(TextView name) : name_(name) {}
  std::optional<Variant> Read(Dispatch& object) {
    try {
      const InterfaceInfo* table = &object.Interface();
      if (table != table_) {
        id_ = object.IdOfName(name_);
        table_ = table;
      }
      if (!id_) {
        RaiseRuntime(err::kNotSupported);
      }
      return object.Invoke(*id_, kInvokeGet | kInvokeMethod, {});
    } catch (const Failure&) {
      return std::nullopt;
    }
  }

 private:
  TextView name_;
  const InterfaceInfo* table_ = nullptr;
  std::optional<DispId> id_;
};

void AppendKey(std::string& out, std::string_view key) {
  out.push_back('"');
  out.append(key);
  out += "\":";
}

// Texts of this many characters or more that a page reads without a copy are handed to
// the sink's `large`, when it has one, instead of being written here.
constexpr size_t kLargeText = 1 << 16;

// A value as VariantToJson shows it; texts go straight into the output.
void AppendValue(std::string& out, const ReportSink& sink, const std::optional<Variant>& value) {
  if (!value) {
    out += "null";
    return;
  }
  const Variant& v = value->Deref();
  if (v.IsText()) {
    std::shared_ptr<const Text> shared = v.shared_text();
    if (sink.text && sink.large && shared && shared->size() >= kLargeText) {
      sink.text(out);
      out.clear();
      sink.large(std::move(shared));
      return;
    }
    AppendJsonText(out, v.text());
  } else {
    AppendJson(out, VariantToJson(v));
  }
}

// Past this much text a report with somewhere to go hands it on.
constexpr size_t kHandOnFrom = 1 << 20;

// Each entry of a collection, For Each as a page writes it, with `fields` read by name.
// A collection that cannot be read shows as empty, or ends where its entries stop reading.
void AppendEntries(std::string& out, const ReportSink& sink, Dispatch& upload, TextView collection,
                   std::initializer_list<std::pair<const char*, const char16_t*>> fields) {
  out.push_back('[');
  std::vector<MemberReader> readers;
  for (const auto& field : fields) {
    readers.emplace_back(field.second);
  }
  try {
    DispatchRef items = upload.Get(collection).ToObject();
    if (!items) {
      RaiseRuntime(err::kObjectRequired);
    }
    Variant e = items->Invoke(kDispIdNewEnum, kInvokeMethod | kInvokeGet, {});
    auto enumerator = e.IsObject() ? std::dynamic_pointer_cast<Enumerator>(e.object()) : nullptr;
    if (!enumerator) {
      RaiseRuntime(err::kNotSupported);
    }
    bool first = true;
    Variant item;
    while (enumerator->Next(item)) {
      DispatchRef object = item.ToObject();
      if (!object) {
        RaiseRuntime(err::kObjectRequired);
      }
      out += first ? "{" : ",{";
      first = false;
      size_t k = 0;
      for (const auto& field : fields) {
        if (k > 0) {
          out.push_back(',');
        }
        AppendKey(out, field.first);
        AppendValue(out, sink, readers[k++].Read(*object));
      }
      out.push_back('}');
      if (sink.text && out.size() >= kHandOnFrom) {
        sink.text(out);
        out.clear();
      }
    }
  } catch (const Failure&) {
    // What was written stays; the array closes here.
  }
  out.push_back(']');
}

}  // namespace

void WriteReport(Dispatch& upload, const JsonArray& steps, std::string& out, const ReportSink& sink,
                 ReportReader reader) {
  out += "{\"steps\":";
  AppendJson(out, JsonValue(steps));
  out += ",\"Form\":";
  AppendEntries(out, sink, upload, u"Form", {{"Name", u"Name"}, {"Value", u"Value"}});
  out += ",\"UploadedFileInfo\":";
  AppendEntries(out, sink, upload, u"UploadedFileInfo",
                {{"FormName", u"FormName"},
                 {"FileName", u"FileName"},
                 {"FileLen", u"FileLen"},
                 {"CliPath", u"CliPath"}});
  for (const char16_t* name :
       {u"UpLoadPath", u"UserDiskQuota", u"UserDiskSpaceLeft", u"RejectEmptyExtension",
        u"LoadintoBLOBOnly", u"SaveFileWithPrefix", u"SaveFileWithSuffix", u"ConnectionString",
        u"BLOBSQL", u"BLOBFieldName", u"NumOfUploadedFiles", u"UploadedFileName",
        u"UploadedFileLen", u"GetLastErrNum", u"GetLastErrSource", u"GetLastErrDescription"}) {
    const bool place = TextView(name) == u"UpLoadPath" || TextView(name) == u"ConnectionString";
    if (place && reader == ReportReader::kVisitor) {
      continue;
    }
    std::optional<Variant> v = Read(upload, name);
    if (v && TextView(name) == u"ConnectionString" && v->Deref().IsText()) {
      v = Variant(database::MaskConnectionString(v->Deref().text()));
    }
    out.push_back(',');
    AppendKey(out, ToUtf8(name));
    AppendValue(out, sink, v);
  }
  out.push_back('}');
}

std::string WriteReport(Dispatch& upload, const JsonArray& steps, ReportReader reader) {
  std::string out;
  WriteReport(upload, steps, out, {}, reader);
  return out;
}

}  // namespace kelvo::page
