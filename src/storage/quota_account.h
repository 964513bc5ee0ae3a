// QuotaAccount: the disk quota of an upload directory and the space left, in exact
// Currency amounts of whole bytes. A quota is in force while UserDiskQuota > 0.
#pragma once

#include <cstdint>

#include "platform/automation/currency.h"
#include "platform/filesystem/file_system.h"

namespace kelvo::storage {

class QuotaAccount {
 public:
  Currency user_disk_quota() const { return quota_; }
  // Stored only when greater than 0.
  void PutUserDiskQuota(Currency quota);
  // BLOB-only mode switches the quota off.
  void SwitchOff() { quota_ = Currency::FromUnits(-1); }
  bool InForce() const { return quota_ > Currency(); }
  // The space left, or 0 when it is negative.
  Currency UserDiskSpaceLeft() const;
  Currency space_left() const { return space_left_; }
  Currency space_left_at_start() const { return space_left_at_start_; }

  // Measures the upload directory; false (refused) when no space is left. `own_reserved`:
  // bytes the directory holds for the file about to be stored (its reserved working file),
  // which the measurement counts but which become that file's own: credited before the
  // check, so a reservation that took the last space can still be stored.
  bool CheckQuotaAtStart(fs::FileSystem& fs, const Text& upload_path,
                         std::int64_t own_reserved = 0);
  // False (refused, nothing changed) when the part does not fit.
  bool ChargeQuota(std::int64_t length);
  void CreditQuota(std::int64_t length);
  // Takes back a credit whose file stayed after all (never refused): the account keeps
  // matching the directory.
  void TakeBackCredit(std::int64_t length);
  // The rollback's reset: the space left as it stood at the start.
  void ResetToStart();

 private:
  Currency quota_ = Currency::FromUnits(-1);
  Currency space_left_ = Currency::FromUnits(-1);
  Currency space_left_at_start_;
};

}  // namespace kelvo::storage
