/*
 * Sets up the upload directory and the database objects, and carries out the file operations on
 * stored uploads. Client-facing names go through UploadPathOf, which gives an empty path for a
 * name that cannot be a stored file; reading, listing and deleting all rely on that one test.
 * Listings come from an index that calls back into this object to read the directory, and a
 * deletion here tells the index what changed. File system failures after construction become empty
 * or false answers instead of exceptions.
 */
#include "web/data_directory.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <optional>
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
  // Each level is checked and made before the next, since a directory needs its parent: "/srv/var"
  // goes through "\", "\srv\" and "\srv\var\".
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
                             const std::string& database, LogFunction log,
                             std::chrono::seconds listing_refresh, SignInWaits::Clock sign_in_clock)
    : fs_(std::move(fs)) {
  std::error_code ec;
  // Made absolute so that a later change of the working directory does not move the data, and
  // normalised so that "." and ".." do not become levels to make.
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
  // Set before the index is built, because the index's callbacks list and look up files through
  // this path.
  upload_path_ = WindowsPath(uploads_);
  // The callbacks capture this, so the object must stay at the same address for as long as the
  // index uses them.
  index_ = std::make_unique<UploadIndex>(
      UploadIndex::Source{.read_all = [this] { return ReadUploads(); },
                          .read_one = [this](const std::string& name) { return ReadUpload(name); },
                          .changed = [this] { return UploadsChanged(); }},
      listing_refresh);
  database_ = std::make_unique<ServerDatabase>(
      database.empty() ? (data / "kelvo.db").string() : database,
      log ? std::move(log) : [](const std::string& line) { std::cerr << line << "\n"; });
  // The tables are built on *database_, so it must exist before them. It is also declared before
  // them in the class, so it is destroyed after them.
  table_ = std::make_unique<UploadTable>(*database_);
  results_ = std::make_unique<ResultTable>(*database_);
  deletions_ = std::make_unique<DeletionNotices>(*database_);
  sign_in_waits_ = std::make_unique<SignInWaits>(*database_, std::move(sign_in_clock));
  resumable_ = std::make_unique<ResumableTable>(*database_);
}

std::vector<DiskFile> DataDirectory::ListUploads() const {
  return ListUploads({.key = ListingOrder::Key::kName, .descending = false},
                     std::numeric_limits<std::size_t>::max())
      .files;
}

DiskListing DataDirectory::ListUploads(const ListingOrder& order, std::size_t count) const {
  return index_->List(order, count);
}

void DataDirectory::NoteUpload(const std::string& name) const { index_->Note(name); }

std::vector<DiskFile> DataDirectory::ReadUploads() const {
  std::vector<DiskFile> out;
  std::vector<fs::Entry> entries;
  try {
    entries = fs_->ListFileLengths(upload_path_);
  } catch (const Failure&) {
    return out;  // a directory that cannot be read lists nothing
  }
  for (const fs::Entry& e : entries) {
    // The same name test as for opening and deleting, so a listing does not offer a name that
    // those would refuse.
    std::string name = codepage::TextToBytes(e.name);
    // An upload's working files are not stored files.
    if (!UploadPathOf(name).empty()) {
      out.push_back({std::move(name), e.size, e.modified_ns});
    }
  }
  return out;
}

// A refused name, a missing file and a failed lookup all give nullopt; the caller cannot tell them
// apart.
std::optional<DiskFile> DataDirectory::ReadUpload(const std::string& name) const {
  const Text path = UploadPathOf(name);
  if (path.empty()) {
    return std::nullopt;
  }
  try {
    if (auto e = fs_->StatFile(path)) {
      return DiskFile{name, e->size, e->modified_ns};
    }
  } catch (const Failure&) {
  }
  return std::nullopt;
}

std::int64_t DataDirectory::UploadsChanged() const {
  // Built without the trailing "\" of upload_path_, so that the lookup names the directory itself
  // and not something inside it.
  std::string dir = uploads_.string();
  std::replace(dir.begin(), dir.end(), '/', '\\');
  try {
    if (auto e = fs_->FindFirst(codepage::BytesToText(dir), true)) {
      return e->modified_ns;
    }
  } catch (const Failure&) {
  }
  return 0;
}

// An empty result means the name is refused, so callers must test for it before using the path.
// With both separators, "." and ".." turned away, the joined path cannot leave the upload
// directory: "..\x" is refused at its backslash.
Text DataDirectory::UploadPathOf(const std::string& name) const {
  // The file system reads "\\" as a separator: a name holding one is not a file right there.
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

std::vector<std::string> DataDirectory::Places() const {
  std::vector<std::string> places = {uploads_.parent_path().string(), uploads_.string()};
  // Only a SQLite database is a file on this host; for PostgreSQL, shown() is a connection string
  // and not a path.
  if (!database_->postgres()) {
    std::error_code ec;
    places.push_back(std::filesystem::absolute(database_->shown(), ec).lexically_normal().string());
  }
  return places;
}

bool DataDirectory::UploadsWritable() const {
  // A working file's name: no listing shows it, and the sweep of working files takes it
  // should it stay behind.
  const Text probe = upload_path_ + names::NewReservedName();
  // True needs every step to succeed: making the file, writing, closing and removing it. A probe
  // that was written but cannot be removed still answers false.
  try {
    static constexpr std::uint8_t kLine[] = {'h', 'e', 'a', 'l', 't', 'h', '\n'};
    auto file = fs_->OpenForWrite(probe);
    file->Write(kLine);
    file->Close();
    fs_->RemoveFile(probe);
    return true;
  } catch (const Failure&) {
    return false;
  }
}

bool DataDirectory::RemoveUpload(const std::string& name) const {
  const Text path = UploadPathOf(name);
  if (path.empty()) {
    return false;
  }
  try {
    fs_->RemoveFile(path);
  } catch (const Failure&) {
    return false;
  }
  // Reached only after the removal succeeded; a failed one returns above and leaves the index as
  // it was.
  index_->Note(name);
  return true;
}

}  // namespace kelvo::web
