/*
 * Ties the lifetime of mapped pages to a shared owner held by the byte array.
 */
#include "platform/automation/mapped_bytes.h"

#include <sys/mman.h>

#include <cstdint>
#include <memory>
#include <utility>

namespace kelvo {

namespace {

// The pages of one mapping, unmapped with the last owner.
class Mapping {
 public:
  Mapping(void* address, std::size_t length) : address_(address), length_(length) {}
  ~Mapping() { munmap(address_, length_); }
  // A copy would unmap the same pages twice.
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;

 private:
  void* address_;
  std::size_t length_;
};

}  // namespace

ByteArray MappedBytes(void* address, std::size_t length) {
  auto mapping = std::make_shared<Mapping>(address, length);
  // The array keeps the owner beside the raw pointer, so the pages outlive this call.
  return ByteArray{std::move(mapping), static_cast<const std::uint8_t*>(address), length};
}

}  // namespace kelvo
