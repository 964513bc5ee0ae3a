#include "kelvo/upload_object.h"

#include <stdexcept>

#include "component/upload.h"

namespace kelvo::tool {

DispatchRef CreateUpload() { return std::make_shared<component::Upload>(); }

std::shared_ptr<host::RequestRecord> ReadHttpRequestFile(const std::string& path) {
  throw std::runtime_error("--http is not available yet: " + path);
}

}  // namespace kelvo::tool
