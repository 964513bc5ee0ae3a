#include "web/data_directory.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "names/reserved_names.h"
#include "platform/automation/failure.h"
#include "platform/codepage/codepage.h"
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
  return codepage::BytesToText(p);
}

// Makes every missing level of `dir` (an absolute host path), outermost first.
void MakeLevels(fs::FileSystem& fs, const std::filesystem::path& dir) {
  std::filesystem::path level;
  for (const auto& part : dir) {
    level /= part;
    const Text path = WindowsPath(level);
    if (!fs.DirectoryExists(path)) {
      fs.MakeDirectory(path);
    }
  }
}

}  // namespace

DataDirectory::DataDirectory(std::shared_ptr<fs::FileSystem> fs, const std::string& data_dir,
                             const std::string& database, LogFunction log)
    : fs_(std::move(fs)) {
  std::error_code ec;
  std::filesystem::path data = std::filesystem::absolute(data_dir, ec).lexically_normal();
  if (ec) {
    throw std::runtime_error("cannot use the data directory " + data_dir + ": " + ec.message());
  }
  uploads_ = data / "uploads";
  try {
    MakeLevels(*fs_, uploads_);
  } catch (const Failure& f) {
    throw std::runtime_error("cannot make the upload directory " + uploads_.string() + ": " +
                             ToUtf8(f.description()));
  }
  upload_path_ = WindowsPath(uploads_);
  database_ = std::make_unique<ServerDatabase>(
      database.empty() ? (data / "kelvo.db").string() : database,
      log ? std::move(log) : [](const std::string& line) { std::cerr << line << "\n"; });
  table_ = std::make_unique<UploadTable>(*database_);
  results_ = std::make_unique<ResultTable>(*database_);
}

std::vector<DiskFile> DataDirectory::ListUploads() const {
  return ListUploads({.key = ListingOrder::Key::kName, .descending = false},
                     std::numeric_limits<std::size_t>::max())
      .files;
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
  std::vector<fs::Entry> entries;
  try {
    entries = fs_->ListFileLengths(upload_path_);
  } catch (const Failure&) {
    return out;  // a directory that cannot be read lists nothing
  }
  for (const fs::Entry& e : entries) {
    std::string name = codepage::TextToBytes(e.name);
    // An upload's working files are not stored files.
    if (UploadPathOf(name).empty() || !NameHolds(name, order.name_contains)) {
      continue;
    }
    ++out.total;
    first.Offer({std::move(name), e.size, e.modified_ns});
  }
  out.files = std::move(first).Take();
  return out;
}

Text DataDirectory::UploadPathOf(const std::string& name) const {
  // The file system reads "\" as a separator: a name holding one is not a file right there.
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("/\\") != std::string::npos || name.find('\0') != std::string::npos ||
      names::IsReservedName(name)) {
    return {};
  }
  return upload_path_ + codepage::BytesToText(name);
}

std::unique_ptr<fs::ReadableFile> DataDirectory::OpenUpload(const std::string& name) const {
  const Text path = UploadPathOf(name);
  if (path.empty()) {
    return nullptr;
  }
  try {
    // Only a plain file right there: the file system follows no link at the name.
    return fs_->OpenForRead(path);
  } catch (const Failure&) {
    return nullptr;
  }
}

bool DataDirectory::RemoveUpload(const std::string& name) const {
  const Text path = UploadPathOf(name);
  if (path.empty()) {
    return false;
  }
  try {
    fs_->RemoveFile(path);
    return true;
  } catch (const Failure&) {
    return false;
  }
}

}  // namespace kelvo::web
