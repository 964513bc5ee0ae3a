#include "web/upload_index.h"

#include <utility>

namespace kelvo::web {

UploadIndex::UploadIndex(Source source, std::chrono::seconds refresh)
    : source_(std::move(source)), refresh_(refresh) {}

void UploadIndex::RefreshIfOld() {
  const std::int64_t changed = source_.changed();
  {
    std::lock_guard lock(mutex_);
    const bool old = !read_once_ || changed != changed_ ||
                     std::chrono::steady_clock::now() - read_at_ >= refresh_;
    if (!old || (reading_ && read_once_)) {
      return;
    }
    reading_ = true;
  }
  // Read without the lock: the other listings go on meanwhile. The time of change is taken
  // before the read, so that a change during it is seen by the next listing.
  std::map<std::string, DiskFile> files;
  for (DiskFile& f : source_.read_all()) {
    std::string name = f.name;
    files.emplace(std::move(name), std::move(f));
  }
  std::lock_guard lock(mutex_);
  files_ = std::move(files);
  read_at_ = std::chrono::steady_clock::now();
  changed_ = changed;
  read_once_ = true;
  reading_ = false;
}

DiskListing UploadIndex::List(const ListingOrder& order, std::size_t count) {
  RefreshIfOld();
  auto before = [order](const DiskFile& a, const DiskFile& b) {
    auto key = [&order](const DiskFile& f) {
      return order.key == ListingOrder::Key::kTime   ? f.mtime_ns
             : order.key == ListingOrder::Key::kSize ? f.size
                                                     : 0;
    };
    if (key(a) != key(b)) {
      return order.descending ? key(a) > key(b) : key(a) < key(b);
    }
    const bool by_name_down = order.key == ListingOrder::Key::kName && order.descending;
    return by_name_down ? a.name > b.name : a.name < b.name;
  };
  FirstEntries<DiskFile, decltype(before)> first(count, before);
  DiskListing out;
  std::lock_guard lock(mutex_);
  for (const auto& [name, f] : files_) {
    if (NameHolds(name, order.name_contains)) {
      ++out.total;
      first.Offer(f);
    }
  }
  out.files = std::move(first).Take();
  return out;
}

void UploadIndex::Note(const std::string& name) {
  std::optional<DiskFile> f = source_.read_one(name);
  // The directory's time of change stays as the entries last saw it: what else changed
  // with this (an upload's working files, another server's) is read at the next listing.
  std::lock_guard lock(mutex_);
  if (f) {
    files_[name] = std::move(*f);
  } else {
    files_.erase(name);
  }
}

}  // namespace kelvo::web
