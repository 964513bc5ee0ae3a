#include "platform/filesystem/posix_file_system.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/automation/failure.h"
#include "platform/automation/mapped_bytes.h"
#include "platform/filesystem/errno_failure.h"
#include "platform/filesystem/hidden_system_bits.h"
#include "platform/filesystem/host_directory.h"
#include "platform/filesystem/name_pattern.h"
#include "platform/filesystem/posix_descriptor.h"

namespace kelvo::fs {

namespace {

// The status of a listed entry; nullopt when it has gone since the directory was read.
std::optional<struct stat> StatListed(const HostDirectory& dir, std::string_view name) {
  struct stat st;
  int error = 0;
  if (!dir.Stat(name, st, &error)) {
    if (error == ENOENT) {
      return std::nullopt;
    }
    RaiseErrno(error);
  }
  return st;
}

bool IsMissing(int error) { return error == ENOENT || error == ENOTDIR; }

bool IsHostDirectory(const std::string& host_path) {
  struct stat st;
  return stat(host_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A missing name is "file not found" (53) while its directory exists, else "path not
// found" (76).
[[noreturn]] void RaiseFor(int error, const HostPath& p) {
  if (error == ENOENT && !IsHostDirectory(p.parent)) {
    RaiseRuntime(err::kPathNotFound);
  }
  RaiseErrno(error);
}

void RequireDrive(const HostPath& p) {
  if (p.drive_missing) {
    RaiseRuntime(err::kPathNotFound);
  }
}

bool Lstat(const std::string& host_path, struct stat& st, int* error) {
  if (lstat(host_path.c_str(), &st) == 0) {
    return true;
  }
  *error = errno;
  return false;
}

// The entry a path names (a link itself, not its target), or nullopt when it is not there;
// any other failure raises.
std::optional<struct stat> StatIfThere(const HostPath& p) {
  if (p.drive_missing) {
    return std::nullopt;
  }
  struct stat st;
  int error = 0;
  if (!Lstat(p.full, st, &error)) {
    if (IsMissing(error)) {
      return std::nullopt;
    }
    RaiseErrno(error);
  }
  return st;
}

// The entry a path names, which must be there.
struct stat StatOrRaise(const HostPath& p) {
  struct stat st;
  int error = 0;
  if (!Lstat(p.full, st, &error)) {
    RaiseFor(error, p);
  }
  return st;
}

FileIdentity IdentityOfStat(const struct stat& st) {
  return FileIdentity{.device = static_cast<std::uint64_t>(st.st_dev),
                      .file = static_cast<std::uint64_t>(st.st_ino)};
}

// rename(2) that replaces nothing; a file system without RENAME_NOREPLACE (EINVAL) gets a
// link and an unlink, which take the name as atomically. False when `to` is taken.
bool RenameIfFree(const std::string& from, const std::string& to, const HostPath& source) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno == EEXIST) {
    return false;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    RaiseFor(errno, source);
  }
  if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0) {
    if (errno == EEXIST) {
      return false;
    }
    RaiseFor(errno, source);
  }
  // A second name left over is a reserved working file, swept with the others.
  unlink(from.c_str());
  return true;
}

bool IsReadOnly(const struct stat& st) { return !S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR); }

// The file at `host_path` goes, unless it is read-only.
void UnlinkFile(const std::string& host_path, const struct stat& st, const HostPath& p) {
  if (S_ISDIR(st.st_mode) || IsReadOnly(st)) {
    RaiseRuntime(err::kPathFileAccess);
  }
  if (unlink(host_path.c_str()) != 0) {
    RaiseFor(errno, p);
  }
}

// The regular file at `p`, opened with `access` (O_RDONLY or O_WRONLY), and its status in
// `st`. O_NOFOLLOW: a link put at the name is not read through; O_NONBLOCK, while opening:
// a FIFO put there must not hang the caller. What is used is what fstat of this descriptor
// describes: anything but a regular file, or a read-only one opened for writing, is 75.
int OpenRegular(const HostPath& p, int access, struct stat& st) {
  RequireDrive(p);
  const int fd = open(p.full.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    RaiseFor(errno == ELOOP ? EACCES : errno, p);
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (access != O_RDONLY && IsReadOnly(st))) {
    close(fd);
    RaiseRuntime(err::kPathFileAccess);
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// A new file at `p`, opened for writing. O_EXCL: a new file or none, so nothing is
// truncated and no link, FIFO or device put in the way is ever opened (75); a missing
// directory is 76.
int OpenNew(const HostPath& p) {
  RequireDrive(p);
  const int fd = open(p.full.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == ENOENT) {
      RaiseRuntime(err::kPathNotFound);
    }
    RaiseErrno(errno);  // EEXIST is 75
  }
  return fd;
}

// A file open for writing at its end: write(2) on the one descriptor.
class PosixWritableFile : public WritableFile {
 public:
  explicit PosixWritableFile(int fd) : fd_(fd) {}

  void Write(std::span<const std::uint8_t> data) override {
    const int fd = fd_.Get();
    // One call of the component is one whole write; the kernel takes it in pieces, since a
    // single write(2) of hundreds of megabytes runs several times slower on some file
    // systems than the same bytes in megabyte pieces.
    constexpr size_t kPiece = size_t{1} << 20;
    while (!data.empty()) {
      ssize_t n = write(fd, data.data(), std::min(data.size(), kPiece));
      if (n < 0) {
        if (errno == EINTR) {
          continue;
        }
        RaiseErrno(errno);
      }
      data = data.subspan(static_cast<size_t>(n));
    }
  }

  void Sync() override { fd_.Sync(); }

  FileIdentity Identity() override {
    struct stat st;
    if (fstat(fd_.Get(), &st) != 0) {
      RaiseRuntime(err::kBadFileName);
    }
    return IdentityOfStat(st);
  }

  void Close() override { fd_.Close(); }

 private:
  PosixDescriptor fd_;
};

// A file open for writing at offsets: pwrite(2) on the one descriptor.
class PosixUpdatableFile : public UpdatableFile {
 public:
  explicit PosixUpdatableFile(int fd) : fd_(fd) {}

  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
    const int fd = fd_.Get();
    while (!data.empty()) {
      ssize_t n = pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset));
      if (n < 0) {
        if (errno == EINTR) {
          continue;
        }
        RaiseErrno(errno);
      }
      data = data.subspan(static_cast<size_t>(n));
      offset += static_cast<std::uint64_t>(n);
    }
  }

  void Sync() override { fd_.Sync(); }

  void Close() override { fd_.Close(); }

 private:
  PosixDescriptor fd_;
};

// Takes the space of `length` bytes for the new file `fd`; the file system's errno on
// failure, else 0. A file system that cannot allocate ahead gets the length alone.
int Reserve(int fd, std::uint64_t length) {
  if (length == 0) {
    return 0;
  }
  if (length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return EFBIG;
  }
  const int error = posix_fallocate(fd, 0, static_cast<off_t>(length));
  if (error != EOPNOTSUPP && error != EINVAL) {
    return error;
  }
  return ftruncate(fd, static_cast<off_t>(length)) == 0 ? 0 : errno;
}

// A file open for reading: pread(2) on the one descriptor, so readers on several threads
// need no common position.
class PosixReadableFile : public ReadableFile {
 public:
  PosixReadableFile(int fd, Entry status) : fd_(fd), status_(std::move(status)) {}
  ~PosixReadableFile() override { close(fd_); }
  PosixReadableFile(const PosixReadableFile&) = delete;
  PosixReadableFile& operator=(const PosixReadableFile&) = delete;

  const Entry& status() const override { return status_; }

  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    std::size_t got = 0;
    while (got < out.size()) {
      ssize_t n = pread(fd_, out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
      if (n < 0) {
        if (errno == EINTR) {
          continue;
        }
        RaiseErrno(errno);
      }
      if (n == 0) {
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    return got;
  }

 private:
  int fd_;
  Entry status_;
};

class PosixEnumeration : public Enumeration {
 public:
  PosixEnumeration(std::unique_ptr<HostDirectory> dir, NamePattern pattern)
      : dir_(std::move(dir)), pattern_(std::move(pattern)) {}

  std::optional<Entry> Next() override {
    while (auto item = dir_->Next()) {
      if (!pattern_.Matches(item->name)) {
        continue;
      }
      auto st = StatListed(*dir_, item->name);
      if (!st) {
        continue;
      }
      return EntryOf(item->name, *st, dir_->PathOf(item->name));
    }
    return std::nullopt;
  }

  void Close() override { dir_->Close(); }

 private:
  std::unique_ptr<HostDirectory> dir_;
  NamePattern pattern_;
};

// The hold of LockDirectory: the directory open, with flock(2) on it; closing lets go.
class PosixDirectoryLock : public DirectoryLock {
 public:
  explicit PosixDirectoryLock(int fd) : fd_(fd) {}
  ~PosixDirectoryLock() override { close(fd_); }
  PosixDirectoryLock(const PosixDirectoryLock&) = delete;
  PosixDirectoryLock& operator=(const PosixDirectoryLock&) = delete;

 private:
  int fd_;
};

}  // namespace

PosixFileSystem::PosixFileSystem(DriveMap drives, Durability durability)
    : drives_(std::move(drives)), durability_(durability) {}

bool PosixFileSystem::DirectoryExists(TextView path) {
  HostPath p = Resolve(path);
  if (p.drive_missing) {
    return false;
  }
  struct stat st;
  if (stat(p.full.c_str(), &st) == 0) {
    return S_ISDIR(st.st_mode);
  }
  if (IsMissing(errno)) {
    return false;
  }
  RaiseErrno(errno);
}

void PosixFileSystem::MakeDirectory(TextView path) {
  HostPath p = Resolve(path);
  RequireDrive(p);
  // A mapped drive whose directory is missing is a drive that does not exist, not a folder
  // to make: the operator named it, and a typing error must not grow a tree on the host.
  if (p.drive_root && !DirectoryExists(path)) {
    RaiseRuntime(err::kPathNotFound);
  }
  if (mkdir(p.full.c_str(), 0777) == 0) {
    return;
  }
  RaiseErrno(errno == ENOENT ? ENOTDIR : errno);
}

std::vector<Entry> PosixFileSystem::ListFiles(TextView dir) { return List(dir, true); }

std::vector<Entry> PosixFileSystem::ListFileLengths(TextView dir) { return List(dir, false); }

std::vector<Entry> PosixFileSystem::List(TextView dir, bool hidden_system) {
  HostPath p = Resolve(dir);
  RequireDrive(p);
  int error = 0;
  auto d = HostDirectory::Open(p.full, true, &error);
  if (!d) {
    RaiseErrno(IsMissing(error) ? ENOTDIR : error);
  }
  std::vector<Entry> files;
  while (auto item = d->Next()) {
    // The listing's own type spares a lookup for every subdirectory.
    if (item->type == DT_DIR) {
      continue;
    }
    auto listed = StatListed(*d, item->name);
    if (!listed) {
      continue;
    }
    const struct stat& st = *listed;
    if (S_ISDIR(st.st_mode)) {
      continue;
    }
    files.push_back(hidden_system ? EntryOf(item->name, st, d->PathOf(item->name))
                                  : EntryOf(item->name, st, nullptr));
  }
  return files;
}

std::optional<Entry> PosixFileSystem::FindFirst(TextView pattern, bool include_directories) {
  HostPath p = Resolve(pattern);
  if (p.drive_missing || p.leaf.empty()) {
    return std::nullopt;
  }
  NamePattern names(p.leaf);
  int error = 0;
  if (!names.HasWildcards()) {
    auto st = StatIfThere(p);
    if (!st) {
      return std::nullopt;
    }
    Entry e = EntryOf(p.leaf, *st, p.full);
    if (IsListed(e.attributes, include_directories)) {
      return e;
    }
    return std::nullopt;
  }
  auto d = HostDirectory::Open(p.parent, true, &error);
  if (!d) {
    if (IsMissing(error)) {
      return std::nullopt;
    }
    RaiseErrno(error);
  }
  while (auto item = d->Next()) {
    if (!names.Matches(item->name)) {
      continue;
    }
    auto listed = StatListed(*d, item->name);
    if (!listed) {
      continue;
    }
    const struct stat& st = *listed;
    Entry e = EntryOf(item->name, st, d->PathOf(item->name));
    if (IsListed(e.attributes, include_directories)) {
      return e;
    }
  }
  return std::nullopt;
}

void PosixFileSystem::DeleteMatching(TextView pattern) {
  HostPath p = Resolve(pattern);
  RequireDrive(p);
  if (p.leaf.empty()) {
    RaiseRuntime(err::kFileNotFound);
  }
  NamePattern names(p.leaf);
  int error = 0;
  if (!names.HasWildcards()) {
    const struct stat st = StatOrRaise(p);
    if (!IsListed(AttributesOf(st, p.full), false)) {
      RaiseRuntime(err::kFileNotFound);
    }
    UnlinkFile(p.full, st, p);
    return;
  }
  // Read the whole listing first: deleting while reading may skip or repeat names.
  auto d = HostDirectory::Open(p.parent, true, &error);
  if (!d) {
    RaiseErrno(IsMissing(error) ? ENOTDIR : error);
  }
  std::vector<std::pair<std::string, struct stat>> matches;
  while (auto item = d->Next()) {
    if (item->type == DT_DIR || !names.Matches(item->name)) {
      continue;
    }
    auto listed = StatListed(*d, item->name);
    if (!listed) {
      continue;
    }
    const struct stat& st = *listed;
    std::string host = d->PathOf(item->name);
    if (IsListed(AttributesOf(st, host), false)) {
      matches.emplace_back(std::move(host), st);
    }
  }
  d->Close();
  if (matches.empty()) {
    RaiseRuntime(err::kFileNotFound);
  }
  for (const auto& [host, st] : matches) {
    if (S_ISDIR(st.st_mode) || IsReadOnly(st)) {
      RaiseRuntime(err::kPathFileAccess);
    }
    if (unlink(host.c_str()) != 0 && errno != ENOENT) {
      RaiseErrno(errno);
    }
  }
}

std::unique_ptr<Enumeration> PosixFileSystem::Enumerate(TextView pattern) {
  HostPath p = Resolve(pattern);
  RequireDrive(p);
  if (p.leaf.empty()) {
    RaiseRuntime(err::kFileNotFound);
  }
  int error = 0;
  // A link standing where the directory should be is not entered; the drive's own
  // directory is the host's choice and is always taken as it is.
  auto d = HostDirectory::Open(p.parent, p.parent_is_root, &error);
  if (!d) {
    RaiseErrno(IsMissing(error) ? ENOTDIR : error);
  }
  return std::make_unique<PosixEnumeration>(std::move(d), NamePattern(p.leaf));
}

std::optional<Entry> PosixFileSystem::StatFile(TextView path) {
  HostPath p = Resolve(path);
  auto st = StatIfThere(p);
  if (!st || S_ISDIR(st->st_mode)) {
    return std::nullopt;
  }
  return EntryOf(p.leaf, *st, p.full);
}

std::unique_ptr<ReadableFile> PosixFileSystem::OpenForRead(TextView path) {
  HostPath p = Resolve(path);
  struct stat st;
  const int fd = OpenRegular(p, O_RDONLY, st);
  return std::make_unique<PosixReadableFile>(fd, EntryOf(p.leaf, st, p.full));
}

std::optional<Entry> PosixFileSystem::LookUp(TextView path) {
  HostPath p = Resolve(path);
  auto st = StatIfThere(p);
  if (!st) {
    return std::nullopt;
  }
  return EntryOf(p.leaf, *st, nullptr);
}

std::unique_ptr<WritableFile> PosixFileSystem::OpenForWrite(TextView path) {
  HostPath p = Resolve(path);
  const int fd = OpenNew(p);
  return std::make_unique<PosixWritableFile>(fd);
}

std::unique_ptr<UpdatableFile> PosixFileSystem::OpenForUpdate(TextView path) {
  HostPath p = Resolve(path);
  struct stat st;
  return std::make_unique<PosixUpdatableFile>(OpenRegular(p, O_WRONLY, st));
}

void PosixFileSystem::CreateReserved(TextView path, std::uint64_t length) {
  HostPath p = Resolve(path);
  const int fd = OpenNew(p);
  int error = Reserve(fd, length);
  if (close(fd) != 0 && error == 0 && errno != EINTR) {
    error = errno;
  }
  if (error != 0) {
    // Only the file made here goes: O_EXCL made it ours.
    unlink(p.full.c_str());
    RaiseErrno(error);
  }
}

ByteArray PosixFileSystem::MapForRead(TextView path) {
  HostPath p = Resolve(path);
  struct stat st;
  const int fd = OpenRegular(p, O_RDONLY, st);
  const auto length = static_cast<size_t>(st.st_size);
  if (length == 0) {
    close(fd);
    return ByteArray{};
  }
  void* address = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
  const int error = errno;
  close(fd);
  if (address == MAP_FAILED) {
    RaiseErrno(error);
  }
  // Read once from the start: the pages may go as soon as they are read.
  madvise(address, length, MADV_SEQUENTIAL);
  return MappedBytes(address, length);
}

void PosixFileSystem::RemoveFile(TextView path) {
  HostPath p = Resolve(path);
  RequireDrive(p);
  const struct stat st = StatOrRaise(p);
  UnlinkFile(p.full, st, p);
}

void PosixFileSystem::RemoveEmptyDirectory(TextView path) {
  HostPath p = Resolve(path);
  RequireDrive(p);
  struct stat st;
  int error = 0;
  if (!Lstat(p.full, st, &error)) {
    RaiseErrno(IsMissing(error) ? ENOTDIR : error);
  }
  if (!S_ISDIR(st.st_mode)) {
    RaiseRuntime(err::kPathNotFound);
  }
  if (IsReadOnly(st)) {
    RaiseRuntime(err::kPathFileAccess);
  }
  if (rmdir(p.full.c_str()) != 0) {
    RaiseErrno(errno);
  }
}

void PosixFileSystem::RenameReplacing(TextView from, TextView to) {
  HostPath source = Resolve(from);
  HostPath target = Resolve(to);
  RequireDrive(source);
  RequireDrive(target);
  struct stat st;
  int error = 0;
  // rename(2) would replace a read-only file and a link; neither is ours to replace.
  if (Lstat(target.full, st, &error) && (S_ISDIR(st.st_mode) || IsReadOnly(st))) {
    RaiseRuntime(err::kPathFileAccess);
  }
  if (rename(source.full.c_str(), target.full.c_str()) != 0) {
    RaiseFor(errno, source);
  }
}

bool PosixFileSystem::RenameNoReplace(TextView from, TextView to) {
  HostPath source = Resolve(from);
  HostPath target = Resolve(to);
  RequireDrive(source);
  RequireDrive(target);
  return RenameIfFree(source.full, target.full, source);
}

void PosixFileSystem::SyncDirectory(TextView dir) {
  HostPath p = Resolve(dir);
  RequireDrive(p);
  int fd = open(p.full.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    RaiseErrno(IsMissing(errno) ? ENOTDIR : errno);
  }
  const int synced = fsync(fd);
  const int error = errno;
  close(fd);
  if (synced != 0) {
    RaiseErrno(error);
  }
}

void PosixFileSystem::LinkFile(TextView existing, TextView link) {
  HostPath source = Resolve(existing);
  HostPath target = Resolve(link);
  RequireDrive(source);
  RequireDrive(target);
  // linkat without AT_SYMLINK_FOLLOW links a symbolic link itself, never its target.
  if (linkat(AT_FDCWD, source.full.c_str(), AT_FDCWD, target.full.c_str(), 0) != 0) {
    RaiseFor(errno, source);
  }
}

std::optional<FileIdentity> PosixFileSystem::IdentityOf(TextView path) {
  auto st = StatIfThere(Resolve(path));
  if (!st || S_ISDIR(st->st_mode)) {
    return std::nullopt;
  }
  return IdentityOfStat(*st);
}

std::unique_ptr<DirectoryLock> PosixFileSystem::LockDirectory(TextView dir) {
  HostPath p = Resolve(dir);
  RequireDrive(p);
  int fd = open(p.full.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    RaiseErrno(IsMissing(errno) ? ENOTDIR : errno);
  }
  auto lock = std::make_unique<PosixDirectoryLock>(fd);
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      RaiseErrno(errno);
    }
  }
  return lock;
}

std::uint32_t PosixFileSystem::GetAttributes(TextView path) {
  HostPath p = Resolve(path);
  RequireDrive(p);
  const struct stat st = StatOrRaise(p);
  return AttributesOf(st, p.full);
}

void PosixFileSystem::SetAttributes(TextView path, std::uint32_t attributes) {
  HostPath p = Resolve(path);
  RequireDrive(p);
  const struct stat st = StatOrRaise(p);
  if (S_ISLNK(st.st_mode)) {
    RaiseRuntime(err::kPathFileAccess);
  }
  mode_t mode = st.st_mode & 07777;
  mode_t wanted = (attributes & kReadOnly) ? mode & ~(S_IWUSR | S_IWGRP | S_IWOTH) : mode | S_IWUSR;
  if (wanted != mode && chmod(p.full.c_str(), wanted) != 0) {
    RaiseErrno(errno);
  }
  WriteHiddenSystem(p.full, attributes);
}

}  // namespace kelvo::fs
