/*
 * Builds the exception that carries an error number, source and description, and supplies the
 * fixed texts for the runtime's own numbers. RaiseRuntime throws what RuntimeFailure assembles
 * from the number, the runtime's source and RuntimeDescription.
 */
#include "platform/automation/failure.h"

#include <utility>

namespace kelvo {

Failure::Failure(std::int32_t number, Text source, Text description)
    : number_(number), source_(std::move(source)), description_(std::move(description)) {
  // Read from the members, since the parameters have already been moved from. The text is composed
  // here because what() is noexcept and returns a pointer that must live as long as the exception.
  // Overflow, for example, reads "Kelvo (6): Overflow".
  what_ = ToUtf8(source_) + " (" + std::to_string(number_) + "): " + ToUtf8(description_);
}

Text RuntimeDescription(std::int32_t number) {
  switch (number) {
    case err::kInvalidArgument:
      return u"Invalid procedure call or argument";
    case err::kOverflow:
      return u"Overflow";
    case err::kOutOfMemory:
      return u"Out of memory";
    case err::kSubscriptOutOfRange:
      return u"Subscript out of range";
    case err::kTypeMismatch:
      return u"Type mismatch";
    case err::kBadFileName:
      return u"Bad file name or number";
    case err::kFileNotFound:
      return u"File not found";
    case err::kDeviceIo:
      return u"Device I/O error";
    case err::kFileExists:
      return u"File already exists";
    case err::kDiskFull:
      return u"Disk full";
    case err::kPermissionDenied:
      return u"Permission denied";
    case err::kPathFileAccess:
      return u"Path/File access error";
    case err::kPathNotFound:
      return u"Path not found";
    case err::kInvalidUseOfNull:
      return u"Invalid use of Null";
    case err::kObjectRequired:
      return u"Object required";
    case err::kCannotCreateObject:
      return u"ActiveX component can't create object";
    case err::kNotSupported:
      return u"Object doesn't support this property or method";
    case err::kArgumentNotOptional:
      return u"Argument not optional";
    case err::kWrongArguments:
      return u"Wrong number of arguments or invalid property assignment";
    case err::kKeyExists:
      return u"This key is already associated with an element of this collection";
    // Every number without its own case gets this text, including those in the component's
    // object-error range.
    default:
      return u"Application-defined or object-defined error";
  }
}

Failure RuntimeFailure(std::int32_t number) {
  return Failure(number, kRuntimeSource, RuntimeDescription(number));
}

void RaiseRuntime(std::int32_t number) { throw RuntimeFailure(number); }

}  // namespace kelvo
