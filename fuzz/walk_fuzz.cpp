// Fuzzes the walk over arbitrary bodies: the first line of the input is the content type,
// the rest the body. The upload runs in BLOB-only mode, so nothing touches the disk; it
// must answer one of its status codes, list only what it stored and never crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "component/status.h"
#include "component/upload.h"
#include "platform/codepage/codepage.h"
#include "platform/host/request.h"

using namespace kelvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* nl = static_cast<const std::uint8_t*>(std::memchr(data, '\n', size));
  std::size_t ct_len = nl ? static_cast<std::size_t>(nl - data) : 0;
  auto record = std::make_shared<host::RequestRecord>();
  record->SetContentType(codepage::BytesToText({data, ct_len}));
  std::size_t body_start = nl ? ct_len + 1 : 0;
  record->body = std::make_shared<const std::vector<std::uint8_t>>(data + body_start, data + size);
  record->query_string = u"ServerName1=q.txt";

  auto upload = std::make_shared<component::Upload>();
  auto request = std::make_shared<host::Request>(record);
  auto context = std::make_shared<host::ScriptingContext>(request);
  upload->Call(u"OnStartPage", {Variant(DispatchRef(context))});
  upload->Put(u"LoadintoBLOBOnly", Variant::Boolean(true));
  upload->Call(u"FileExtensionList");
  std::int16_t status = upload->Call(u"Upload").ToInteger();
  if (!component::IsUploadStatus(status)) std::abort();
  std::int32_t listed = upload->Get(u"UploadedFileInfo").ToObject()->Get(u"Count").ToLong();
  std::int32_t total = 0;
  for (const auto& item : EnumerateAll(upload->Get(u"UploadedFileInfo").ToObject())) {
    std::int32_t len = item.ToObject()->Get(u"FileLen").ToLong();
    if (len < 0 || static_cast<std::size_t>(len) > size) std::abort();
    total += 1;
  }
  if (total != listed) std::abort();
  upload->Call(u"OnEndPage");
  return 0;
}
