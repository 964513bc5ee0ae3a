// The type library as interface-definition text, for the platform's interface compiler to
// turn into the binary type library that the server file carries.
#pragma once

#include <string>

#include "server/type_library.h"

namespace kelvo::server {

std::string InterfaceDefinition(const TypeLibrary& library);

}  // namespace kelvo::server
