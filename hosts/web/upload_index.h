// UploadIndex: the upload directory's plain files as the list of stored files shows them,
// kept in memory so that a listing reads no directory while nothing has changed there. The
// directory is read whole on first use; after that a listing looks only at the
// directory's own time of change (one status call) and reads the directory again when it
// has changed (a file stored, deleted or added by anyone: at most one read per change,
// however many listings follow), and in any case once every `refresh` (a file rewritten in
// place changes no directory). What this server itself stores or deletes is entered at
// once (Note). While one listing reads the directory, the others go on with the entries
// they have. The index reads the directory through the functions it is given, which
// stand for the data directory's file system.
// Thread rules: every member may be called from several threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "web/listing_order.h"

namespace kelvo::web {

struct DiskFile {
  std::string name;  // bytes as on disk
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;  // last written, nanoseconds since 1970 (UTC)
};

struct DiskListing {
  std::vector<DiskFile> files;  // the first ones in the order asked for
  std::int64_t total = 0;       // the plain files there are
};

class UploadIndex {
 public:
  static constexpr std::chrono::seconds kDefaultRefresh{30};

  // How the index reads the directory.
  struct Source {
    std::function<std::vector<DiskFile>()> read_all;  // every stored file (no working file)
    // The stored file of this name, or nullopt when there is none.
    std::function<std::optional<DiskFile>(const std::string&)> read_one;
    // The directory's time of change, nanoseconds since 1970; 0 when it cannot be read.
    std::function<std::int64_t()> changed;
  };

  explicit UploadIndex(Source source, std::chrono::seconds refresh = kDefaultRefresh);

  // The first `count` files in `order` (ties by name) whose names hold the order's
  // `name_contains`, and how many such files there are.
  DiskListing List(const ListingOrder& order, std::size_t count);
  // Enters the file `name` as it is now on disk: added or updated when it is a stored file
  // there, taken out when it is not (deleted).
  void Note(const std::string& name);

 private:
  // Reads the directory when the entries are older than `refresh_` or the directory has
  // changed since they were read, and no other thread is reading it.
  void RefreshIfOld();

  Source source_;
  std::chrono::seconds refresh_;
  std::mutex mutex_;  // guards the members below
  std::map<std::string, DiskFile> files_;
  std::chrono::steady_clock::time_point read_at_{};
  std::int64_t changed_ = 0;  // the directory's time of change, as the entries show it
  bool read_once_ = false;
  bool reading_ = false;
};

}  // namespace kelvo::web
