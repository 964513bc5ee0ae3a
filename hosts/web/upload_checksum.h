// UploadChecksum: the digest of a resumable upload's chunk, computed as its bytes arrive,
// to be compared with the one its Upload-Checksum header announced. The chunk is then kept
// only when they match.
//
//   UploadChecksum sum(tus::ChecksumAlgorithm::kSha256);
//   sum.Update(piece1);
//   sum.Update(piece2);
//   if (!sum.Matches(request.digest)) { ... drop the chunk ... }
//
// One object per chunk and thread. Movable, not copyable.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "web/tus_headers.h"

namespace kelvo::web {

class UploadChecksum {
 public:
  // Starts an empty digest. Throws std::bad_alloc when out of memory and std::runtime_error
  // when the cryptographic library cannot give the algorithm (a system that forbids it);
  // Update and Digest throw std::runtime_error should the library fail later.
  explicit UploadChecksum(tus::ChecksumAlgorithm algorithm);
  ~UploadChecksum();
  UploadChecksum(UploadChecksum&&) noexcept;
  UploadChecksum& operator=(UploadChecksum&&) noexcept;
  UploadChecksum(const UploadChecksum&) = delete;
  UploadChecksum& operator=(const UploadChecksum&) = delete;

  // Adds the next bytes. REQUIRES: Digest and Matches not called yet.
  void Update(std::span<const std::uint8_t> bytes);

  // The digest of every byte added (raw bytes, the algorithm's length). The first call ends
  // the computation; later ones give the same digest.
  const std::string& Digest();

  // Whether `digest` (raw bytes) is the digest of every byte added; ends the computation as
  // Digest does.
  bool Matches(std::string_view digest);

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace kelvo::web
