/*
 * Computes a digest through OpenSSL's EVP calls: the constructor prepares a context, Update feeds
 * it, and Digest finishes it once and keeps the bytes that Matches compares. All state sits behind
 * one pointer, so a moved-from object has no context and must not be used until assigned to.
 */
#include "web/upload_checksum.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <new>
#include <optional>
#include <stdexcept>

namespace kelvo::web {

struct UploadChecksum::Context {
  struct Free {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> digest;
  // Empty until the digest is finished; a finished context cannot be finalised again, so the bytes
  // are kept here.
  std::optional<std::string> result;
};

UploadChecksum::UploadChecksum(tus::ChecksumAlgorithm algorithm)
    : context_(std::make_unique<Context>()) {
  context_->digest.reset(EVP_MD_CTX_new());
  if (!context_->digest) {
    throw std::bad_alloc();
  }
  const EVP_MD* md = algorithm == tus::ChecksumAlgorithm::kSha1 ? EVP_sha1() : EVP_sha256();
  if (EVP_DigestInit_ex(context_->digest.get(), md, nullptr) != 1) {
    throw std::runtime_error("The checksum algorithm is not available.");
  }
}

// Defaulted here because deleting a Context needs its full definition.
UploadChecksum::~UploadChecksum() = default;
UploadChecksum::UploadChecksum(UploadChecksum&&) noexcept = default;
UploadChecksum& UploadChecksum::operator=(UploadChecksum&&) noexcept = default;

void UploadChecksum::Update(std::span<const std::uint8_t> bytes) {
  if (!bytes.empty() && EVP_DigestUpdate(context_->digest.get(), bytes.data(), bytes.size()) != 1) {
    throw std::runtime_error("The checksum could not be computed.");
  }
}

const std::string& UploadChecksum::Digest() {
  if (!context_->result) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->digest.get(), out, &length) != 1) {
      throw std::runtime_error("The checksum could not be computed.");
    }
    context_->result.emplace(reinterpret_cast<const char*>(out), length);
  }
  return *context_->result;
}

bool UploadChecksum::Matches(std::string_view digest) {
  const std::string& mine = Digest();
  // The sizes must agree first, as CRYPTO_memcmp reads the same number of bytes from both sides.
  return digest.size() == mine.size() &&
         CRYPTO_memcmp(digest.data(), mine.data(), mine.size()) == 0;
}

}  // namespace kelvo::web
