// How the hosts get their Upload object and their requests.
#pragma once

#include <memory>
#include <string>

#include "platform/automation/dispatch.h"
#include "platform/host/request_record.h"

namespace kelvo::tool {

// A new "Kelvo.Upload", created by programmatic identifier as a page creates it.
DispatchRef CreateUpload();

// A whole raw HTTP/1.1 request read from a file. Throws std::runtime_error.
std::shared_ptr<host::RequestRecord> ReadHttpRequestFile(const std::string& path);

}  // namespace kelvo::tool
