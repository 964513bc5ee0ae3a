// Failure: the one exception type of the runtime and the component (number, source,
// description), and the runtime's own customary errors.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "platform/automation/text.h"

namespace kelvo {

class Failure : public std::exception {
 public:
  Failure(std::int32_t number, Text source, Text description);

  std::int32_t number() const { return number_; }
  const Text& source() const { return source_; }
  const Text& description() const { return description_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  std::int32_t number_;
  Text source_;
  Text description_;
  std::string what_;
};

// The runtime's error numbers that the component tests or names.
namespace err {
inline constexpr std::int32_t kInvalidArgument = 5;
inline constexpr std::int32_t kOverflow = 6;
inline constexpr std::int32_t kOutOfMemory = 7;
inline constexpr std::int32_t kSubscriptOutOfRange = 9;
inline constexpr std::int32_t kTypeMismatch = 13;
inline constexpr std::int32_t kBadFileName = 52;
inline constexpr std::int32_t kFileNotFound = 53;
inline constexpr std::int32_t kDeviceIo = 57;
inline constexpr std::int32_t kFileExists = 58;
inline constexpr std::int32_t kDiskFull = 61;
inline constexpr std::int32_t kPermissionDenied = 70;
inline constexpr std::int32_t kPathFileAccess = 75;
inline constexpr std::int32_t kPathNotFound = 76;
inline constexpr std::int32_t kObjectRequired = 424;
inline constexpr std::int32_t kCannotCreateObject = 429;
inline constexpr std::int32_t kNotSupported = 438;
inline constexpr std::int32_t kArgumentNotOptional = 449;
inline constexpr std::int32_t kWrongArguments = 450;
inline constexpr std::int32_t kInvalidUseOfNull = 94;
inline constexpr std::int32_t kKeyExists = 457;
// The object-error range of component-defined failures.
inline constexpr std::int32_t kObjectErrorBase = -2147221504;  // 0x80040000
}  // namespace err

// The source of the runtime's own errors: the component's library name.
inline constexpr char16_t kRuntimeSource[] = u"Kelvo";

// The customary description of a runtime error number ("Overflow", "Type mismatch", ...).
Text RuntimeDescription(std::int32_t number);

// A runtime error with its customary text and the runtime's source.
Failure RuntimeFailure(std::int32_t number);
[[noreturn]] void RaiseRuntime(std::int32_t number);

}  // namespace kelvo
