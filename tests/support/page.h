// A page for tests: a request built from a body and a content type, an Upload object bound
// to it with OnStartPage, and multipart bodies put together from parts.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "component/upload.h"
#include "platform/filesystem/file_system.h"
#include "platform/host/request.h"

namespace kelvo::testing {

inline std::shared_ptr<host::RequestRecord> MakeRecord(const std::string& body,
                                                       const Text& content_type,
                                                       const Text& query = {}) {
  auto record = std::make_shared<host::RequestRecord>();
  record->body = std::make_shared<const std::vector<std::uint8_t>>(body.begin(), body.end());
  record->SetContentType(content_type);
  record->query_string = query;
  return record;
}

struct Page {
  std::shared_ptr<host::Request> request;
  std::shared_ptr<host::ScriptingContext> context;
  std::shared_ptr<component::Upload> upload;

  // An Upload object on `fs`, bound to a request of `record`.
  Page(std::shared_ptr<fs::FileSystem> fs, std::shared_ptr<host::RequestRecord> record)
      : upload(std::make_shared<component::Upload>(std::move(fs))) {
    request = std::make_shared<host::Request>(std::move(record));
    context = std::make_shared<host::ScriptingContext>(request);
    upload->Call(u"OnStartPage", {Variant(DispatchRef(context))});
  }
  Page(std::shared_ptr<fs::FileSystem> fs, const std::string& body, const Text& content_type,
       const Text& query = {})
      : Page(std::move(fs), MakeRecord(body, content_type, query)) {}
  // The same on the process's default file system (the drives of a MappedDrives).
  explicit Page(std::shared_ptr<host::RequestRecord> record)
      : Page(fs::DefaultFileSystem(), std::move(record)) {}
  Page(const std::string& body, const Text& content_type, const Text& query = {})
      : Page(MakeRecord(body, content_type, query)) {}

  std::int16_t Upload() { return upload->Call(u"Upload").ToInteger(); }
  Variant Get(TextView name) { return upload->Get(name); }
  void Put(TextView name, Variant v) { upload->Put(name, std::move(v)); }
};

inline const Text kContentType = u"multipart/form-data; boundary=XyZ";

// A body of parts with the delimiter "--XyZ", closed with "--XyZ--\r\n".
struct Part {
  std::string headers;  // the header lines, without the blank line
  std::string data;
};

inline std::string Body(const std::vector<Part>& parts, bool close = true,
                        const std::string& delimiter = "--XyZ") {
  std::string b;
  for (const auto& p : parts) b += delimiter + "\r\n" + p.headers + "\r\n\r\n" + p.data + "\r\n";
  if (close) b += delimiter + "--\r\n";
  return b;
}

inline Part Field(const std::string& name, const std::string& value) {
  return {"Content-Disposition: form-data; name=\"" + name + "\"", value};
}

inline Part FilePart(const std::string& name, const std::string& filename,
                     const std::string& data) {
  return {"Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + filename +
              "\"\r\nContent-Type: application/octet-stream",
          data};
}

}  // namespace kelvo::testing
