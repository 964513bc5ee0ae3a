#include "storage/quota_account.h"

#include "storage/directory.h"

namespace kelvo::storage {

void QuotaAccount::PutUserDiskQuota(Currency quota) {
  // Zero and negative amounts are ignored: a quota cannot be switched off this way.
  if (quota > Currency()) {
    quota_ = quota;
  }
}

Currency QuotaAccount::UserDiskSpaceLeft() const {
  return space_left_ < Currency() ? Currency() : space_left_;
}

bool QuotaAccount::CheckQuotaAtStart(fs::FileSystem& fs, const Text& upload_path,
                                     std::int64_t own_reserved) {
  if (!InForce()) {
    return true;
  }
  const Currency used = DirectorySize(fs, upload_path);
  // A directory that cannot be measured cannot be held to its quota: refuse the upload
  // rather than let it run unchecked.
  if (used < Currency()) {
    return false;
  }
  space_left_ = quota_ - used + Currency::FromUnits(own_reserved);
  if (space_left_ <= Currency()) {
    return false;
  }
  space_left_at_start_ = space_left_;
  return true;
}

bool QuotaAccount::ChargeQuota(std::int64_t length) {
  if (!InForce()) {
    return true;
  }
  const Currency after = space_left_ - Currency::FromUnits(length);
  if (after < Currency()) {
    return false;
  }
  space_left_ = after;
  return true;
}

void QuotaAccount::CreditQuota(std::int64_t length) {
  if (InForce()) {
    space_left_ += Currency::FromUnits(length);
  }
}

void QuotaAccount::TakeBackCredit(std::int64_t length) {
  if (InForce()) {
    space_left_ -= Currency::FromUnits(length);
  }
}

void QuotaAccount::ResetToStart() {
  if (InForce()) {
    space_left_ = space_left_at_start_;
  }
}

}  // namespace kelvo::storage
