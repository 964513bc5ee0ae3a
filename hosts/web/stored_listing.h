// StoredListing: one page of what the server stores, the upload directory's files and the
// database rows in one order (newest first unless asked otherwise), read without holding
// more than the entries up to that page: the directory is read once keeping only the first
// page x per-page files, and the table is asked for as many rows. So a listing's memory
// follows the page asked for, not the number of files stored.
#pragma once

#include <cstdint>
#include <vector>

#include "web/data_directory.h"
#include "web/listing_order.h"
#include "web/upload_table.h"

namespace kelvo::web {

inline constexpr std::int64_t kListingPageSize = 100;

struct StoredPage {
  // The entries of this page, each list in the listing's order; together they are the
  // page's entries merged in that order.
  std::vector<DiskFile> disk;
  std::vector<UploadRow> rows;
  std::int64_t page = 1;   // from 1, after clamping to the pages there are
  std::int64_t pages = 1;  // at least 1, even when nothing is stored
  std::int64_t total = 0;  // the entries stored, on disk and in the database
};

// Page `page` (from 1; one past the last gives the last) of the listing in `order`. A
// table that cannot be read lists no rows (`table_error` says why, when given).
StoredPage ListStored(DataDirectory& data, const ListingOrder& order, std::int64_t page,
                      std::int64_t per_page = kListingPageSize, std::string* table_error = nullptr);

// The page number of a query's "page=N", or 1.
std::int64_t ListingPageFromQuery(std::string_view raw_query);

}  // namespace kelvo::web
