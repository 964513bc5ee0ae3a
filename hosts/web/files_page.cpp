/*
 * Builds the list of stored files as HTML or JSON, along with the page that confirms a delete.
 * ListingOrderFromQuery turns the query into an order; StoredEntries merges the disk and database
 * halves of a page in that order, and both FilesPageHtml and FilesJson print the merged result.
 * Links and forms carry the order and search in their own URLs or fields, since nothing is
 * remembered between requests. Whether the operator's controls appear depends only on `delete_url`
 * being filled in.
 */
#include "web/files_page.h"

#include <algorithm>
#include <ctime>

#include "platform/automation/ascii_text.h"
#include "web/html_text.h"
#include "web/json_text.h"
#include "web/page_settings.h"
#include "web/readable_size.h"

namespace kelvo::web {

namespace {

using Key = ListingOrder::Key;

// These words must stay the ones ListingOrderFromQuery accepts, because the links built here come
// back through it.
const char* SortKey(Key k) {
  switch (k) {
    case Key::kName:
      return "name";
    case Key::kSize:
      return "size";
    case Key::kTime:
      return "time";
  }
  return "time";
}

// A name search longer than this is cut: no file name is longer.
constexpr size_t kLongestSearch = 255;

// The list in another order or at another page; the operator's links keep operator mode,
// and every link keeps the search.
std::string ViewUrl(const FilesPageLinks& links, Key key, bool descending, std::int64_t page,
                    const std::string& search = {}) {
  // The separator depends on whether `files_url` already has a query, such as the operator's. The
  // result is a plain URL with bare ampersands; callers escape it when they put it in an
  // attribute.
  return links.files_url + (links.files_url.find('?') == std::string::npos ? "?" : "&") +
         "sort=" + SortKey(key) + "&order=" + (descending ? "desc" : "asc") +
         "&page=" + std::to_string(page) + (search.empty() ? "" : "&q=" + PercentEncode(search));
}

// The search by name: a plain GET form, so it works without script.
std::string SearchForm(const FilesPageLinks& links, const ListingOrder& order) {
  // A browser replaces the action's query when it submits a GET form. The query is therefore cut
  // from the action, and operator mode, sort and order travel as hidden fields instead. No page
  // number is sent, so a new search does not start at the old page.
  const bool operator_mode = links.files_url.find("operator=1") != std::string::npos;
  return std::string(
             "<form class=\"search\" id=\"search\" method=\"get\" role=\"search\" "
             "action=\"") +
         EscapeHtml(links.files_url.substr(0, links.files_url.find('?'))) + "\">" +
         (operator_mode ? "<input type=\"hidden\" name=\"operator\" value=\"1\">" : "") +
         "<input type=\"hidden\" name=\"sort\" value=\"" + SortKey(order.key) +
         "\"><input type=\"hidden\" name=\"order\" value=\"" + (order.descending ? "desc" : "asc") +
         "\"><label>Search by name <input type=\"search\" name=\"q\" value=\"" +
         EscapeHtml(order.name_contains) +
         "\" autocomplete=\"off\"></label><button type=\"submit\" "
         "id=\"search-go\">Search</button>" +
         "</form>\n";
}

// Zero or a negative time counts as unknown and gives an empty string. Fractions of a second are
// dropped: 1,500,000,000 ns becomes "1970-01-01T00:00:01Z".
std::string IsoTime(std::int64_t ns) {
  if (ns <= 0) {
    return {};
  }
  const std::time_t t = static_cast<std::time_t>(ns / 1'000'000'000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// The row's "YYYY-MM-DD HH:MM:SS" (UTC) as "YYYY-MM-DDTHH:MM:SSZ".
std::string RowIsoTime(std::string created) {
  // Only the length and the space in the middle are checked. Text of another shape gives an empty
  // string, which TimeCell shows as a dash.
  if (created.size() == 19 && created[10] == ' ') {
    created[10] = 'T';
    created += 'Z';
    return created;
  }
  return {};
}

// A database entry is addressed by its row number, because its name may be one that StoredEntries
// made up. A disk file has only its name, which is percent-encoded to fit in the path.
std::string DownloadUrl(const FilesPageLinks& links, const StoredEntry& e) {
  return links.download_prefix +
         (e.in_database ? "db/" + std::to_string(e.id) : "disk/" + PercentEncode(e.name));
}

// A column heading that sorts by its column; a second click turns the order round.
std::string SortHeading(const FilesPageLinks& links, const ListingOrder& order, Key key,
                        const char* label) {
  const bool current = order.key == key;
  // With the list sorted by size, largest first, the Size heading links to ascending, Name to
  // ascending and Time to descending. The link goes to page 1, since the old page number means
  // nothing in a new order.
  const bool next_desc = current ? !order.descending : key != Key::kName;
  std::string aria;
  std::string mark;
  if (current) {
    aria = order.descending ? " aria-sort=\"descending\"" : " aria-sort=\"ascending\"";
    mark = order.descending ? " &darr;" : " &uarr;";
  }
  return "<th" + aria + "><a href=\"" +
         EscapeHtml(ViewUrl(links, key, next_desc, 1, order.name_contains)) + "\" data-sort=\"" +
         SortKey(key) + "\">" + label + mark + "</a></th>";
}

std::string TimeCell(const std::string& iso) {
  // The slices below read up to character 16, so anything shorter, including the empty string for
  // an unknown time, must be caught here.
  if (iso.size() < 16) {
    return "<td class=\"time\">&ndash;</td>";
  }
  // "2026-12-22T08:31:19Z" shown as "2026-12-22 08:31 UTC".
  return "<td class=\"time\"><time datetime=\"" + EscapeHtml(iso) + "\">" +
         EscapeHtml(iso.substr(0, 10)) + " " + EscapeHtml(iso.substr(11, 5)) + " UTC</time></td>";
}

// For a database entry the `name` field carries the row number, not the name; `where` tells the
// receiver which of the two it has. The label still uses the readable name, so that a screen
// reader can tell the buttons apart.
std::string DeleteCell(const FilesPageLinks& links, const StoredEntry& e) {
  return "<td class=\"actions\"><form class=\"inline\" method=\"post\" action=\"" +
         EscapeHtml(links.delete_url) + "\"><input type=\"hidden\" name=\"where\" value=\"" +
         (e.in_database ? "db" : "disk") + "\"><input type=\"hidden\" name=\"name\" value=\"" +
         (e.in_database ? std::to_string(e.id) : EscapeHtml(e.name)) +
         "\"><button type=\"submit\" class=\"delete\" aria-label=\"Delete " +
         ShownBytesHtml(e.name) + "\">Delete</button></form></td>";
}

// Gives nothing for a single page or none. The links repeat the current key, direction and search,
// because the neighbouring page is only the right one within the same listing.
std::string Pager(const FilesPageLinks& links, const ListingOrder& order, const StoredPage& page) {
  if (page.pages <= 1) {
    return {};
  }
  std::string h = "<nav class=\"pager\" id=\"pages\" aria-label=\"Pages\">";
  if (page.page > 1) {
    h += "<a rel=\"prev\" href=\"" +
         EscapeHtml(
             ViewUrl(links, order.key, order.descending, page.page - 1, order.name_contains)) +
         "\">Previous page</a>";
  }
  h += "<span>Page " + std::to_string(page.page) + " of " + std::to_string(page.pages) + "</span>";
  if (page.page < page.pages) {
    h += "<a rel=\"next\" href=\"" +
         EscapeHtml(
             ViewUrl(links, order.key, order.descending, page.page + 1, order.name_contains)) +
         "\">Next page</a>";
  }
  return h + "</nav>\n";
}

}  // namespace

// Unknown values for sort or order are ignored, leaving what was set before. If a parameter is
// repeated, its last accepted value wins.
ListingOrder ListingOrderFromQuery(std::string_view raw_query) {
  ListingOrder order;
  bool order_given = false;
  for (const auto& [k, value] : ParseQuery(raw_query)) {
    if (k == "sort") {
      if (value == "name") {
        order.key = Key::kName;
      } else if (value == "size") {
        order.key = Key::kSize;
      } else if (value == "time") {
        order.key = Key::kTime;
      }
    } else if (k == "order" && (value == "asc" || value == "desc")) {
      order.descending = value == "desc";
      order_given = true;
    } else if (k == "q") {
      // Surrounding space is trimmed before the cut, so it does not use up the 255 bytes.
      order.name_contains = std::string(TrimAsciiSpace(value)).substr(0, kLongestSearch);
    }
  }
  // Decided after the loop because `sort` may follow `order` in the query. "sort=size" gives
  // descending and "sort=name" ascending, while "order=asc&sort=size" stays ascending.
  if (!order_given) {
    order.descending = order.key != Key::kName;
  }
  return order;
}

// Relies on `page.disk` and `page.rows` each being sorted by `order` already; the merge does not
// sort them, and its result is unspecified if they are not. Disk entries must be added first, as
// their count marks where the second half begins. A row with no name is listed as "upload-17",
// after its id.
std::vector<StoredEntry> StoredEntries(const StoredPage& page, const ListingOrder& order) {
  std::vector<StoredEntry> out;
  out.reserve(page.disk.size() + page.rows.size());
  for (const auto& f : page.disk) {
    out.push_back({false, 0, f.name, f.size, IsoTime(f.mtime_ns)});
  }
  for (const auto& r : page.rows) {
    out.push_back({true, r.id, r.file_name.empty() ? "upload-" + std::to_string(r.id) : r.file_name,
                   r.size, RowIsoTime(r.created)});
  }
  // Each list is in order already: one stable pass merges them (the disk's first on a tie).
  auto before = [&order](const StoredEntry& a, const StoredEntry& b) {
    switch (order.key) {
      case Key::kName:
        return order.descending ? a.name > b.name : a.name < b.name;
      case Key::kSize:
        return order.descending ? a.size > b.size : a.size < b.size;
      case Key::kTime:
        // Comparing text works because the times share one fixed-width UTC form, with the year
        // first. An unknown time is empty and so counts as the oldest: last in a descending list.
        return order.descending ? a.modified > b.modified : a.modified < b.modified;
    }
    return false;
  };
  std::inplace_merge(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(page.disk.size()),
                     out.end(), before);
  return out;
}

std::string FilesPageHtml(const StoredPage& page, const ListingOrder& order,
                          const FilesPageLinks& links, const std::string& message) {
  const auto total = page.total;
  const std::vector<StoredEntry> shown = StoredEntries(page, order);
  // An empty `delete_url` means that the operator is not signed in. This one flag governs the
  // extra column, the delete buttons and which of the sign-in and sign-out links can appear.
  const bool admin = !links.delete_url.empty();
  std::string h = "<main>\n<h1>Stored files</h1>\n";
  if (!message.empty()) {
    h += "<p class=\"message\" id=\"message\" role=\"status\">" + EscapeHtml(message) + "</p>\n";
  }
  h += SearchForm(links, order);
  // Tests the total, not the entries on this page. An active search gets its own wording, so that
  // a search without a match is not mistaken for an empty store.
  if (total == 0) {
    h += order.name_contains.empty() ? "<p id=\"no-entries\">Nothing is stored yet.</p>\n"
                                     : "<p id=\"no-entries\">No stored file's name holds " +
                                           ShownBytesHtml(order.name_contains) + ".</p>\n";
  } else {
    h += "<p>" + std::to_string(total) + (total == 1 ? " file" : " files") +
         " in the upload directory and the database.</p>\n";
    h += "<div class=\"table-wrap\"><table id=\"stored\">\n<tr>" +
         SortHeading(links, order, Key::kName, "Name") +
         SortHeading(links, order, Key::kSize, "Size") +
         SortHeading(links, order, Key::kTime, "Stored") + "<th>Where</th>" +
         (admin ? "<th>Operator</th>" : "") + "</tr>\n";
    for (const auto& e : shown) {
      // The size appears three ways: the raw number in `data-bytes`, the exact count in the
      // tooltip and the rounded form in the cell.
      h += std::string("<tr class=\"") + (e.in_database ? "db" : "disk") +
           "\"><td class=\"file-name\"><a href=\"" + EscapeHtml(DownloadUrl(links, e)) + "\">" +
           ShownBytesHtml(e.name) + "</a></td><td class=\"size\" data-bytes=\"" +
           std::to_string(e.size) + "\" title=\"" + ExactBytes(e.size) + "\">" +
           ReadableSize(e.size) + "</td>" + TimeCell(e.modified) + "<td class=\"where\">" +
           (e.in_database ? "database row " + std::to_string(e.id)
                          : std::string("upload directory")) +
           "</td>" + (admin ? DeleteCell(links, e) : std::string()) + "</tr>\n";
    }
    h += "</table></div>\n" + Pager(links, order, page);
  }
  h += "<p class=\"links\"><a id=\"again\" href=\"" + EscapeHtml(links.page_url) +
       "\">Upload files</a>";
  if (!links.sign_in_url.empty() && !admin) {
    h += "<a id=\"sign-in\" href=\"" + EscapeHtml(links.sign_in_url) +
         "\">Operator: sign in to delete</a>";
  }
  if (admin && !links.sign_out_url.empty()) {
    h += "<a id=\"sign-out\" href=\"" + EscapeHtml(links.sign_out_url) + "\">Sign out</a>";
  }
  return h + "</p>\n</main>\n";
}

std::string DeleteConfirmHtml(const std::string& where, const std::string& name,
                              const FilesPageLinks& links) {
  // Already escaped, so it goes into the heading and the paragraph as it is; escaping it again
  // would show the entities. For "db" the name is the row number, as DeleteCell sends it.
  const std::string shown =
      where == "db" ? "database row " + EscapeHtml(name) : ShownBytesHtml(name);
  std::string h = "<main>\n<h1>Delete " + shown + "?</h1>\n";
  h += "<p id=\"confirm-text\">" + shown + (where == "db" ? "" : " in the upload directory") +
       " goes for good: there is no undoing it.</p>\n";
  // Posts to the same address as the button in the list, with the same `where` and `name`. The
  // added `confirm` field is what tells this second step from the first. The way back is a plain
  // link, so it submits nothing.
  h += "<form method=\"post\" action=\"" + EscapeHtml(links.delete_url) +
       "\" class=\"confirm-delete\"><input type=\"hidden\" name=\"where\" value=\"" +
       EscapeHtml(where) + "\"><input type=\"hidden\" name=\"name\" value=\"" + EscapeHtml(name) +
       "\"><input type=\"hidden\" name=\"confirm\" value=\"yes\"><div class=\"actions\">"
       "<button type=\"submit\" class=\"delete confirm\" id=\"confirm-delete\">Delete it</button> "
       "<a id=\"keep\" href=\"" +
       EscapeHtml(links.files_url) + "\">Keep it</a></div></form>\n</main>\n";
  return h;
}

std::string FilesJson(const StoredPage& page, const ListingOrder& order,
                      const FilesPageLinks& links) {
  const std::vector<StoredEntry> shown = StoredEntries(page, order);
  std::vector<std::string> items;
  items.reserve(shown.size());
  for (const auto& e : shown) {
    JsonObjectText o;
    o.Text("where", e.in_database ? "db" : "disk");
    // Disk entries have no `id` member at all, rather than a zero that could be taken for a row.
    if (e.in_database) {
      o.Number("id", e.id);
    }
    o.Text("name", e.name)
        .Number("size", e.size)
        .Text("modified", e.modified)
        .Text("url", DownloadUrl(links, e));
    items.push_back(o.Done());
  }
  return JsonObjectText()
      .Raw("entries", JsonArrayText(items))
      .Number("page", page.page)
      .Number("pages", page.pages)
      .Number("total", page.total)
      .Done();
}

}  // namespace kelvo::web
