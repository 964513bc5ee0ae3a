// The list of stored files (GET /files): the upload directory's files and the database's
// rows in one table, each with its name, readable size and time, sortable by each and
// paged (the page itself is read by ListStored); with the operator signed in, a delete
// button beside each entry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "web/listing_order.h"
#include "web/stored_listing.h"

namespace kelvo::web {

// The order the person asked for: sort=name|size|time and order=asc|desc (time and size
// largest or newest first, name from A unless order says otherwise).
ListingOrder ListingOrderFromQuery(std::string_view raw_query);

// One entry of the list, from the disk or the database.
struct StoredEntry {
  bool in_database = false;
  std::int64_t id = 0;  // the row, for a database entry
  std::string name;     // bytes: the file's name on disk, or the row's stored name
  std::int64_t size = 0;
  std::string modified;  // UTC, "YYYY-MM-DDTHH:MM:SSZ"; "" when unknown
};

// The page's entries from both places, merged in `order`.
std::vector<StoredEntry> StoredEntries(const StoredPage& page, const ListingOrder& order);

struct FilesPageLinks {
  std::string page_url;           // the upload page
  std::string files_url;          // this list
  std::string download_prefix;    // PREFIX + "disk/NAME" or "db/ID"
  std::string delete_url;         // where a delete posts; "" when the operator is not signed in
  std::string sign_in_url;        // the operator's sign-in; "" when deleting is off
  std::string sign_out_url = {};  // the operator's sign-out, shown when signed in
};

std::string FilesPageHtml(const StoredPage& page, const ListingOrder& order,
                          const FilesPageLinks& links, const std::string& message = {});

// The operator's second step of a delete: what goes, a destructive button that deletes it,
// and a way back that keeps it.
std::string DeleteConfirmHtml(const std::string& where, const std::string& name,
                              const FilesPageLinks& links);

// The same page as JSON: {"entries": [{where, id, name, size, modified, url}], "page",
// "pages", "total"}.
std::string FilesJson(const StoredPage& page, const ListingOrder& order,
                      const FilesPageLinks& links);

}  // namespace kelvo::web
