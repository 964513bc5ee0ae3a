#include "web/data_directory.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <stdexcept>
#include <system_error>

#include "names/reserved_names.h"
#include "web/page_settings.h"

namespace kelvo::web {

namespace {

// The upload directory as the component names it: a host path without a drive, with "\"
// as the separator and a trailing "\".
Text WindowsPath(const std::filesystem::path& dir) {
  std::string p = dir.string();
  std::replace(p.begin(), p.end(), '/', '\\');
  if (p.empty() || p.back() != '\\') {
    p += '\\';
  }
  return BytesText(p);
}

}  // namespace

DataDirectory::DataDirectory(const std::string& data_dir, const std::string& database,
                             LogFunction log) {
  std::error_code ec;
  std::filesystem::path data = std::filesystem::absolute(data_dir, ec).lexically_normal();
  if (ec) {
    throw std::runtime_error("cannot use the data directory " + data_dir + ": " + ec.message());
  }
  uploads_ = data / "uploads";
  std::filesystem::create_directories(uploads_, ec);
  if (ec) {
    throw std::runtime_error("cannot make the upload directory " + uploads_.string() + ": " +
                             ec.message());
  }
  upload_path_ = WindowsPath(uploads_);
  database_ = std::make_unique<ServerDatabase>(
      database.empty() ? (data / "kelvo.db").string() : database,
      log ? std::move(log) : [](const std::string& line) { std::cerr << line << "\n"; });
  table_ = std::make_unique<UploadTable>(*database_);
  results_ = std::make_unique<ResultTable>(*database_);
}

std::vector<DiskFile> DataDirectory::ListUploads() const {
  std::vector<DiskFile> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(uploads_, ec)) {
    std::error_code fe;
    // An upload's working files are not stored files.
    if (!e.is_regular_file(fe) || names::IsReservedName(e.path().filename().string())) {
      continue;
    }
    out.push_back({e.path().filename().string(), static_cast<std::int64_t>(e.file_size(fe))});
  }
  std::sort(out.begin(), out.end(),
            [](const DiskFile& a, const DiskFile& b) { return a.name < b.name; });
  return out;
}

DiskListing DataDirectory::ListUploads(const ListingOrder& order, std::size_t count) const {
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
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(uploads_, ec)) {
    std::error_code fe;
    // An upload's working files are not stored files.
    if (!e.is_regular_file(fe) || names::IsReservedName(e.path().filename().string()) ||
        !NameHolds(e.path().filename().string(), order.name_contains)) {
      continue;
    }
    ++out.total;
    const auto written = e.last_write_time(fe);
    const auto since_1970 = std::chrono::file_clock::to_sys(written).time_since_epoch();
    first.Offer({e.path().filename().string(), static_cast<std::int64_t>(e.file_size(fe)),
                 static_cast<std::int64_t>(
                     std::chrono::duration_cast<std::chrono::nanoseconds>(since_1970).count())});
  }
  out.files = std::move(first).Take();
  return out;
}

std::filesystem::path DataDirectory::UploadedFile(const std::string& name) const {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos || names::IsReservedName(name)) {
    return {};
  }
  std::filesystem::path p = uploads_ / name;
  std::error_code ec;
  // Only a plain file right there: no link that points elsewhere.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(p, ec))) {
    return {};
  }
  return p;
}

bool DataDirectory::RemoveUpload(const std::string& name) const {
  const std::filesystem::path p = UploadedFile(name);
  std::error_code ec;
  return !p.empty() && std::filesystem::remove(p, ec) && !ec;
}

}  // namespace kelvo::web
