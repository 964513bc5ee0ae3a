// ResumablePatch: the bytes of one PATCH of a resumable upload (or of a creation that
// carries its first bytes), written into the upload's working file at their offsets as
// they arrive. Its end tells the uploads how far the file has come: every byte delivered
// counts, unless the request asked for a checksum, when the piece counts whole and matching
// or not at all.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/filesystem/file_system.h"
#include "web/body_sink.h"
#include "web/resumable_table.h"
#include "web/tus_headers.h"
#include "web/upload_checksum.h"

namespace kelvo::web {

class ResumableUploads;

struct PatchStart {
  ResumableRow row;
  std::unique_ptr<fs::UpdatableFile> file;
  std::optional<tus::ChecksumRequest> checksum;
  bool creation = false;  // a creation's bytes: answered 201
  bool json = false;      // the client accepts JSON
};

class ResumablePatch : public BodySink {
 public:
  // Holds `owner`'s claim on the upload until Finish.
  ResumablePatch(ResumableUploads& owner, PatchStart start);
  ~ResumablePatch() override;
  ResumablePatch(const ResumablePatch&) = delete;
  ResumablePatch& operator=(const ResumablePatch&) = delete;

  bool Take(std::span<const std::uint8_t> piece) override;
  WebResponse Finish(BodyEnd end) override;

 private:
  // The offset the upload has reached once this piece is counted.
  std::int64_t Reached(BodyEnd end) const;

  ResumableUploads& owner_;
  PatchStart start_;
  std::optional<UploadChecksum> checksum_;
  std::int64_t position_;
  bool past_end_ = false;
  bool write_failed_ = false;
  bool finished_ = false;
};

}  // namespace kelvo::web
