#include "web/stored_listing.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>

namespace kelvo::web {

namespace {

// No page past this is looked for: page x per-page must stay far from overflowing.
constexpr std::int64_t kMaxPage = 10'000'000;

// The row's "YYYY-MM-DD HH:MM:SS" (UTC) as nanoseconds since 1970; 0 when unreadable.
std::int64_t RowTime(const std::string& created) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (std::sscanf(created.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) {
    return 0;
  }
  const std::chrono::year_month_day day{std::chrono::year(y), std::chrono::month(mo),
                                        std::chrono::day(d)};
  if (!day.ok()) {
    return 0;
  }
  const auto at = std::chrono::sys_days(day) + std::chrono::hours(h) + std::chrono::minutes(mi) +
                  std::chrono::seconds(s);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

// Whether the disk file comes before the row in `order`; on a tie the row (made by an
// upload through this server) comes second.
bool DiskFirst(const DiskFile& f, const UploadRow& r, const ListingOrder& order) {
  switch (order.key) {
    case ListingOrder::Key::kTime: {
      const std::int64_t row_time = RowTime(r.created);
      return order.descending ? f.mtime_ns >= row_time : f.mtime_ns <= row_time;
    }
    case ListingOrder::Key::kSize:
      return order.descending ? f.size >= r.size : f.size <= r.size;
    case ListingOrder::Key::kName:
      return order.descending ? f.name >= r.file_name : f.name <= r.file_name;
  }
  return true;
}

}  // namespace

StoredPage ListStored(DataDirectory& data, const ListingOrder& order, std::int64_t page,
                      std::int64_t per_page, std::string* table_error) {
  StoredPage out;
  per_page = std::max<std::int64_t>(per_page, 1);
  page = std::clamp<std::int64_t>(page, 1, kMaxPage);
  const auto wanted = static_cast<std::size_t>(page * per_page);
  DiskListing disk = data.ListUploads(order, wanted);
  RowListing rows;
  try {
    rows = data.table().List(order, wanted);
  } catch (const StoreUnavailable&) {
    throw;  // the server's own failure: answered as such, not as an empty table
  } catch (const std::exception& e) {
    if (table_error) {
      *table_error = e.what();
    }
  }
  out.total = disk.total + rows.total;
  out.pages = std::max<std::int64_t>(1, (out.total + per_page - 1) / per_page);
  out.page = std::min(page, out.pages);
  const std::int64_t from = (out.page - 1) * per_page;
  const std::int64_t to = from + per_page;
  // Both lists are in the listing's order: merged, the page is the entries from `from` on.
  size_t d = 0, r = 0;
  for (std::int64_t at = 0; at < to && (d < disk.files.size() || r < rows.rows.size()); ++at) {
    const bool take_disk = r == rows.rows.size() ||
                           (d < disk.files.size() && DiskFirst(disk.files[d], rows.rows[r], order));
    if (take_disk) {
      if (at >= from) {
        out.disk.push_back(std::move(disk.files[d]));
      }
      ++d;
    } else {
      if (at >= from) {
        out.rows.push_back(std::move(rows.rows[r]));
      }
      ++r;
    }
  }
  return out;
}

std::int64_t ListingPageFromQuery(std::string_view raw_query) {
  while (!raw_query.empty()) {
    size_t amp = raw_query.find('&');
    std::string_view pair = raw_query.substr(0, amp);
    if (pair.substr(0, 5) == "page=") {
      std::string_view digits = pair.substr(5);
      if (!digits.empty() && digits.size() <= 9 &&
          digits.find_first_not_of("0123456789") == std::string_view::npos) {
        return std::max<std::int64_t>(1, std::stoll(std::string(digits)));
      }
      return 1;
    }
    raw_query = amp == std::string_view::npos ? std::string_view() : raw_query.substr(amp + 1);
  }
  return 1;
}

}  // namespace kelvo::web
