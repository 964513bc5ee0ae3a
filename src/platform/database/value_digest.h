// A 64-bit digest of a field value, by which a provider tells whether a row still holds
// what it read. Not a cryptographic hash: it guards against changes, not against forgery.
#pragma once

#include <cstdint>
#include <span>

namespace kelvo::database {

// `kind` separates values of different types with the same bytes (NULL, integer, text...).
std::uint64_t ValueDigest(int kind, std::span<const std::uint8_t> bytes);

}  // namespace kelvo::database
