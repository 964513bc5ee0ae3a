#include "page/page_report.h"

#include "page/page_script.h"
#include "platform/automation/failure.h"
#include "platform/database/connection_string.h"

namespace kelvo::page {

namespace {

// A member read that raises is reported as null: the report still comes out whole.
JsonValue Read(Dispatch& object, TextView name) {
  try {
    return VariantToJson(object.Get(name));
  } catch (const Failure&) {
    return nullptr;
  }
}

JsonArray Entries(Dispatch& upload, TextView collection,
                  std::initializer_list<const char16_t*> fields) {
  JsonArray out;
  try {
    for (const auto& item : EnumerateAll(upload.Get(collection).ToObject())) {
      JsonObject entry;
      auto object = item.ToObject();
      for (const char16_t* f : fields) {
        entry.emplace_back(ToUtf8(f), Read(*object, f));
      }
      out.emplace_back(std::move(entry));
    }
  } catch (const Failure&) {
    // A collection that cannot be read shows as empty.
  }
  return out;
}

}  // namespace

JsonArray FormEntries(Dispatch& upload) { return Entries(upload, u"Form", {u"Name", u"Value"}); }

JsonArray FileEntries(Dispatch& upload) {
  return Entries(upload, u"UploadedFileInfo", {u"FormName", u"FileName", u"FileLen", u"CliPath"});
}

JsonObject BuildReport(Dispatch& upload, JsonArray steps) {
  JsonObject r;
  r.emplace_back("steps", std::move(steps));
  r.emplace_back("Form", FormEntries(upload));
  r.emplace_back("UploadedFileInfo", FileEntries(upload));
  for (const char16_t* name :
       {u"UpLoadPath", u"UserDiskQuota", u"UserDiskSpaceLeft", u"RejectEmptyExtension",
        u"LoadintoBLOBOnly", u"SaveFileWithPrefix", u"SaveFileWithSuffix", u"ConnectionString",
        u"BLOBSQL", u"BLOBFieldName", u"NumOfUploadedFiles", u"UploadedFileName",
        u"UploadedFileLen", u"GetLastErrNum", u"GetLastErrSource", u"GetLastErrDescription"}) {
    JsonValue v = Read(upload, name);
    if (TextView(name) == u"ConnectionString") {
      if (auto* t = std::get_if<Text>(&v.v)) {
        v = database::MaskConnectionString(*t);
      }
    }
    r.emplace_back(ToUtf8(name), std::move(v));
  }
  return r;
}

}  // namespace kelvo::page
