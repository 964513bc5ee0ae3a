/*
 * Writes the arriving pieces of one request body into the working file and reports the offset
 * reached. Take runs once per piece and Finish once at the end, which hands the file to the owner;
 * destruction without Finish releases the claim instead.
 */
#include "web/resumable_patch.h"

#include "platform/automation/failure.h"
#include "web/resumable_uploads.h"

namespace kelvo::web {

// Reads `start_`, not the moved-from `start`; this relies on `start_` being declared before
// `position_`.
ResumablePatch::ResumablePatch(ResumableUploads& owner, PatchStart start)
    : owner_(owner), start_(std::move(start)), position_(start_.row.offset) {
  if (start_.checksum) {
    checksum_.emplace(start_.checksum->algorithm);
  }
}

ResumablePatch::~ResumablePatch() {
  if (!finished_) {
    owner_.Release(start_.row.id);
  }
}

bool ResumablePatch::Take(std::span<const std::uint8_t> piece) {
  // Checked before writing, so no byte lands beyond the declared length.
  if (static_cast<std::uint64_t>(position_) + piece.size() >
      static_cast<std::uint64_t>(start_.row.length)) {
    past_end_ = true;
    return false;
  }
  try {
    start_.file->WriteAt(static_cast<std::uint64_t>(position_), piece);
  } catch (const Failure&) {
    write_failed_ = true;
    return false;
  }
  if (checksum_) {
    checksum_->Update(piece);
  }
  position_ += static_cast<std::int64_t>(piece.size());
  return true;
}

// From offset 1000 with 700 bytes taken before the body broke off, this gives 1700, or 1000 if a
// checksum was asked for.
std::int64_t ResumablePatch::Reached(BodyEnd end) const {
  if (past_end_ || write_failed_) {
    return start_.row.offset;
  }
  if (checksum_ && end != BodyEnd::kWhole) {
    return start_.row.offset;  // a piece with a checksum counts whole or not at all
  }
  return position_;
}

WebResponse ResumablePatch::Finish(BodyEnd end) {
  // Set first, so the destructor does not release the claim again.
  finished_ = true;
  ResumableUploads::PieceEnd piece{.row = start_.row,
                                   .reached = Reached(end),
                                   .end = end,
                                   .creation = start_.creation,
                                   .past_end = past_end_,
                                   .write_failed = write_failed_,
                                   .checksum_mismatch = false,
                                   .json = start_.json};
  if (end == BodyEnd::kWhole && checksum_ && !checksum_->Matches(start_.checksum->digest)) {
    piece.reached = start_.row.offset;
    piece.checksum_mismatch = true;
  }
  return owner_.Finished(piece, std::move(start_.file));
}

}  // namespace kelvo::web
