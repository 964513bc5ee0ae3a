/*
 * Hands the hosts a new Upload object from the object factory and parses raw request files into
 * shared records, putting the file's path before a parse error.
 */
#include "kelvo/upload_object.h"

#include <stdexcept>

#include "kelvo/host_options.h"
#include "kelvo/http_request.h"
#include "kelvo/object_factory.h"

namespace kelvo::tool {

DispatchRef CreateUpload() { return CreateUploadObject(); }

std::shared_ptr<host::RequestRecord> ReadHttpRequestFile(const std::string& path) {
  try {
    return std::make_shared<host::RequestRecord>(ParseRawHttpRequest(ReadWholeFile(path)));
  } catch (const HttpRequestError& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
}

}  // namespace kelvo::tool
