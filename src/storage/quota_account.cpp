// Placeholder until the quota account lands.
#include "storage/quota_account.h"

namespace kelvo::storage {
void QuotaAccount::PutUserDiskQuota(Currency q) { if (q > Currency()) quota_ = q; }
Currency QuotaAccount::UserDiskSpaceLeft() const { return space_left_ < Currency() ? Currency() : space_left_; }
bool QuotaAccount::CheckQuotaAtStart(fs::FileSystem&, const Text&) { return true; }
bool QuotaAccount::ChargeQuota(std::int64_t) { return true; }
void QuotaAccount::CreditQuota(std::int64_t) {}
void QuotaAccount::ResetToStart() {}
}  // namespace kelvo::storage
