// RandomIdentifier: a name nobody can guess, for what the server hands out and must
// recognise again (a kept result's address, a pending row's key, a delete's notice).
#pragma once

#include <string>

namespace kelvo::web {

// 32 lower-case hexadecimal digits: 128 bits from the system's source of randomness.
std::string RandomIdentifier();

// Whether `id` has the form RandomIdentifier gives.
bool IsRandomIdentifier(const std::string& id);

}  // namespace kelvo::web
