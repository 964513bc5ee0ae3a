/*
 * Carries out the file operations through the ANSI Win32 calls and reports failures as the
 * runtime's numbered errors. Each path passes through AnsiPath before the system sees it. Pattern
 * operations then read a listing through FindHandle, while opened files and directory locks are
 * returned as objects that own their handle. Where absence is an ordinary answer, IsMissing turns
 * the system's code into false or an empty result. The last error belongs to the thread and the
 * next system call may overwrite it, so it must be read right after the call that failed.
 */
#include "platform/filesystem/win32/win32_file_system.h"

#include <windows.h>

#include <algorithm>

#include "platform/automation/failure.h"
#include "platform/codepage/codepage.h"
#include "platform/filesystem/win32/win32_error.h"

namespace kelvo::fs {

namespace {

constexpr DWORD kNoAttributes = INVALID_FILE_ATTRIBUTES;

// Malformed names count as missing too: a query for a name that cannot exist answers "not there"
// instead of raising 52. Access and sharing errors stay out, because they say nothing about
// absence.
bool IsMissing(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
         code == ERROR_INVALID_DRIVE || code == ERROR_INVALID_NAME || code == ERROR_BAD_NETPATH ||
         code == ERROR_BAD_NET_NAME || code == ERROR_DIRECTORY;
}

// Nanoseconds since 1970 of a FILETIME (100-nanosecond steps since 1601).
std::int64_t Nanoseconds(const FILETIME& t) {
  constexpr std::int64_t kFrom1601To1970 = 116444736000000000;  // in 100 ns steps
  const std::int64_t steps = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  // The count is moved to the 1970 epoch before it is scaled: 116444736010000000 steps leave
  // 10000000, which is 1000000000 ns, one second after the epoch. Earlier times come out negative.
  return (steps - kFrom1601To1970) * 100;
}

// Windows keeps no status-change time: the later of creation (a copy or a move across
// volumes makes the name anew) and the last write stands in for it.
void SetTimes(Entry& e, const FILETIME& created, const FILETIME& written) {
  e.modified_ns = Nanoseconds(written);
  // A file copied today with an old write time gets today's creation time here, so the copy still
  // shows as changed.
  e.changed_ns = std::max(Nanoseconds(created), e.modified_ns);
}

Entry EntryOf(const WIN32_FIND_DATAA& data) {
  Entry e;
  SetTimes(e, data.ftCreationTime, data.ftLastWriteTime);
  const char* name = data.cFileName;
  // The length is bounded by the array's size, so the scan for the terminating zero cannot run
  // past the field.
  e.name =
      codepage::BytesToText({reinterpret_cast<const std::uint8_t*>(name), strnlen(name, MAX_PATH)});
  // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301 bytes.
  e.size = (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  e.attributes = data.dwFileAttributes;
  return e;
}

// The directory part of a path, with its separator: "C:\up\*.txt" -> "C:\up\".
std::string DirectoryPart(const std::string& path) {
  auto sep = path.find_last_of("\\/:");
  return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

bool HasWildcards(const std::string& path) {
  auto sep = path.find_last_of("\\/:");
  return path.find_first_of("*?", sep == std::string::npos ? 0 : sep + 1) != std::string::npos;
}

// A system enumeration handle, closed once.
class FindHandle {
 public:
  FindHandle() = default;
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  ~FindHandle() { Close(); }

  // Starts an enumeration; false (with the system's error) when nothing can be listed.
  bool Open(const std::string& pattern, WIN32_FIND_DATAA& first) {
    handle_ = FindFirstFileA(pattern.c_str(), &first);
    return handle_ != INVALID_HANDLE_VALUE;
  }
  // False means either the end of the listing or a failure; only the last error tells them apart.
  bool Next(WIN32_FIND_DATAA& data) { return FindNextFileA(handle_, &data) != 0; }
  // Resetting the handle makes a second call, or the destructor after an explicit close, do
  // nothing.
  void Close() {
    if (handle_ != INVALID_HANDLE_VALUE) {
      FindClose(handle_);
      handle_ = INVALID_HANDLE_VALUE;
    }
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Every entry a pattern matches; an empty list when nothing does, raises when the
// directory itself cannot be read.
std::vector<WIN32_FIND_DATAA> FindAll(const std::string& pattern) {
  std::vector<WIN32_FIND_DATAA> out;
  FindHandle find;
  WIN32_FIND_DATAA data;
  if (!find.Open(pattern, data)) {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_NO_MORE_FILES) {
      return out;
    }
    RaiseWin32(code);
  }
  // Opening the search has already delivered the first entry, so it is stored before the next one
  // is asked for.
  do {
    out.push_back(data);
  } while (find.Next(data));
  DWORD code = GetLastError();
  // Any other code means the listing broke off, and a partial list must not pass for a complete
  // one.
  if (code != ERROR_NO_MORE_FILES) {
    RaiseWin32(code);
  }
  return out;
}

bool IsDotEntry(const WIN32_FIND_DATAA& data) {
  return std::string_view(data.cFileName) == "." || std::string_view(data.cFileName) == "..";
}

// The index halves join into one 64-bit number. It identifies a file only together with the volume
// serial, since two volumes may use the same index.
FileIdentity IdentityOfInformation(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileIdentity{
      .device = info.dwVolumeSerialNumber,
      .file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// Owns the handle from construction on. After Close, Write, Sync and Identity raise 52, while a
// further Close does nothing. The destructor closes silently, so a caller who needs to hear of a
// failing close must call Close itself.
class Win32WritableFile : public WritableFile {
 public:
  explicit Win32WritableFile(HANDLE handle) : handle_(handle) {}
  ~Win32WritableFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) {
      CloseHandle(handle_);
    }
  }

  void Write(std::span<const std::uint8_t> data) override {
    if (handle_ == INVALID_HANDLE_VALUE) {
      RaiseRuntime(err::kBadFileName);
    }
    // One call of the component is one whole write; the system takes it in pieces that a
    // DWORD can count.
    constexpr size_t kPiece = size_t{1} << 24;
    // An empty span makes no system call. 40 MiB go out as 16, 16 and 8 MiB when each call takes
    // all it is offered. A failure midway leaves the earlier pieces in the file.
    while (!data.empty()) {
      DWORD written = 0;
      const DWORD want = static_cast<DWORD>(std::min(data.size(), kPiece));
      if (!WriteFile(handle_, data.data(), want, &written, nullptr)) {
        RaiseLastWin32();
      }
      // A call that succeeds without writing anything would keep this loop turning forever, so it
      // is reported as a full disk.
      if (written == 0) {
        RaiseRuntime(err::kDiskFull);
      }
      data = data.subspan(written);
    }
  }

  void Sync() override {
    if (handle_ == INVALID_HANDLE_VALUE) {
      RaiseRuntime(err::kBadFileName);
    }
    if (!FlushFileBuffers(handle_)) {
      RaiseLastWin32();
    }
  }

  FileIdentity Identity() override {
    BY_HANDLE_FILE_INFORMATION info;
    if (handle_ == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle_, &info)) {
      RaiseRuntime(err::kBadFileName);
    }
    return IdentityOfInformation(info);
  }

  void Close() override {
    if (handle_ == INVALID_HANDLE_VALUE) {
      return;
    }
    // The member is cleared before the close, so that when the close fails and raises, the
    // destructor does not close the same handle again.
    HANDLE h = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h)) {
      RaiseLastWin32();
    }
  }

 private:
  HANDLE handle_;
};

// A file open for reading: each read names its offset, so readers on several threads need no
// common position.
class Win32ReadableFile : public ReadableFile {
 public:
  // Takes ownership of an open handle. The destructor closes it unchecked, so an invalid handle
  // must not be passed in.
  explicit Win32ReadableFile(HANDLE handle) : handle_(handle) {}
  ~Win32ReadableFile() override { CloseHandle(handle_); }
  Win32ReadableFile(const Win32ReadableFile&) = delete;
  Win32ReadableFile& operator=(const Win32ReadableFile&) = delete;

  void set_status(Entry status) { status_ = std::move(status); }
  const Entry& status() const override { return status_; }

  // Keeps reading until the buffer is full or the file ends, so a count below the buffer's size
  // means the end was reached. An offset at or past the end gives 0.
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    std::size_t got = 0;
    while (got < out.size()) {
      const std::uint64_t at = offset + got;
      // The offset is split into 32-bit halves: 0x100000005 becomes Offset 5 and OffsetHigh 1. The
      // rest stays zero, so no event is attached.
      OVERLAPPED where{};
      where.Offset = static_cast<DWORD>(at);
      where.OffsetHigh = static_cast<DWORD>(at >> 32);
      DWORD n = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - got, 1 << 24));
      if (!ReadFile(handle_, out.data() + got, want, &n, &where)) {
        const DWORD code = GetLastError();
        // A read that names its offset reports the end of the file as an error; here it just ends
        // the loop with what was read so far.
        if (code == ERROR_HANDLE_EOF) {
          break;
        }
        RaiseWin32(code);
      }
      if (n == 0) {
        break;
      }
      got += n;
    }
    return got;
  }

 private:
  HANDLE handle_;
  Entry status_;
};

// Walks a listing that was read in full beforehand, so files created or deleted during the walk do
// not disturb it.
class Win32Enumeration : public Enumeration {
 public:
  explicit Win32Enumeration(std::vector<WIN32_FIND_DATAA> entries) : entries_(std::move(entries)) {}

  std::optional<Entry> Next() override {
    if (next_ >= entries_.size()) {
      return std::nullopt;
    }
    // Find data is turned into an Entry only when handed out. Nothing is filtered here:
    // directories and dot entries reach the caller with their attributes.
    return EntryOf(entries_[next_++]);
  }
  // With the list emptied, the position is at or past its end whatever it was, so Next answers
  // nothing from then on.
  void Close() override { entries_.clear(); }

 private:
  std::vector<WIN32_FIND_DATAA> entries_;
  size_t next_ = 0;
};

// For callers to whom a missing path is an error: it raises 53 for a missing name and 76 for a
// missing directory on the way.
DWORD AttributesOrRaise(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == kNoAttributes) {
    RaiseLastWin32();
  }
  return attributes;
}

// The hold of LockDirectory: a named mutex owned by the thread that took it.
class Win32DirectoryLock : public DirectoryLock {
 public:
  explicit Win32DirectoryLock(HANDLE mutex) : mutex_(mutex) {}
  // Must run on the thread that took the lock, since only the owner can release a mutex. The
  // release comes first because closing the handle does not give up ownership.
  ~Win32DirectoryLock() override {
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
  Win32DirectoryLock(const Win32DirectoryLock&) = delete;
  Win32DirectoryLock& operator=(const Win32DirectoryLock&) = delete;

 private:
  HANDLE mutex_;
};

// Writes the highest digit first and pads with zeros: 0x1a2b in 8 digits gives "00001a2b". Bits
// above the requested digits are dropped.
void AppendHex(std::string& out, std::uint64_t bits, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out.push_back(kHex[(bits >> shift) & 0xF]);
  }
}

}  // namespace

std::string Win32FileSystem::AnsiPath(TextView path) {
  // The check covers the whole path before conversion, so a bad character raises 52 and no system
  // call is made with an altered name.
  for (char16_t c : path) {
    if (c == 0 || !codepage::HasByte(c)) {
      RaiseRuntime(err::kBadFileName);
    }
  }
  return codepage::TextToBytes(path);
}

bool Win32FileSystem::DirectoryExists(TextView path) {
  DWORD attributes = GetFileAttributesA(AnsiPath(path).c_str());
  if (attributes == kNoAttributes) {
    DWORD code = GetLastError();
    if (IsMissing(code)) {
      return false;
    }
    RaiseWin32(code);
  }
  // A file at the path answers false, the same as nothing at all.
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void Win32FileSystem::MakeDirectory(TextView path) {
  if (!CreateDirectoryA(AnsiPath(path).c_str(), nullptr)) {
    DWORD code = GetLastError();
    // A missing parent is a path error: 53 becomes 76.
    RaiseWin32(code == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : code);
  }
}

std::vector<Entry> Win32FileSystem::ListFiles(TextView dir) {
  std::string pattern = AnsiPath(dir);
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') {
    pattern += '\\';
  }
  pattern += '*';
  std::vector<Entry> files;
  std::vector<WIN32_FIND_DATAA> all;
  try {
    all = FindAll(pattern);
  } catch (const Failure& f) {
    // A directory that is not there is a path not found, whatever the system calls it.
    if (f.number() == err::kFileNotFound) {
      RaiseRuntime(err::kPathNotFound);
    }
    throw;
  }
  for (const auto& data : all) {
    // Leaving out directories drops "." and ".." as well. Hidden and system files stay in, unlike
    // in the pattern searches that ask IsListed.
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      files.push_back(EntryOf(data));
    }
  }
  return files;
}

std::optional<Entry> Win32FileSystem::FindFirst(TextView pattern, bool include_directories) {
  const std::string p = AnsiPath(pattern);
  // A pattern that is empty or ends in a separator names no entry. FindFirst answers nothing for
  // it, while DeleteMatching and Enumerate raise 53.
  if (p.empty() || p.back() == '\\' || p.back() == '/') {
    return std::nullopt;
  }
  FindHandle find;
  WIN32_FIND_DATAA data;
  if (!find.Open(p, data)) {
    DWORD code = GetLastError();
    if (IsMissing(code) || code == ERROR_NO_MORE_FILES) {
      return std::nullopt;
    }
    RaiseWin32(code);
  }
  do {
    // A wildcard such as "*" also turns up "." and "..", which nobody asked for. They are skipped
    // only then, so a pattern that spells out a dot name can still match.
    if (IsListed(data.dwFileAttributes, include_directories) &&
        !(HasWildcards(p) && IsDotEntry(data))) {
      return EntryOf(data);
    }
  } while (find.Next(data));
  return std::nullopt;
}

void Win32FileSystem::DeleteMatching(TextView pattern) {
  const std::string p = AnsiPath(pattern);
  if (p.empty() || p.back() == '\\' || p.back() == '/') {
    RaiseRuntime(err::kFileNotFound);
  }
  // Read the whole listing first: deleting while reading may skip or repeat names.
  std::vector<std::string> matches;
  const std::string dir = DirectoryPart(p);
  for (const auto& data : FindAll(p)) {
    if (IsListed(data.dwFileAttributes, false)) {
      // One read-only match raises 75 while the list is still being gathered, so none of the
      // matches has been deleted yet.
      if (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
        RaiseRuntime(err::kPathFileAccess);
      }
      // Find data holds a bare name, so the pattern's directory goes in front. The name stays in
      // the system's bytes and needs no trip through the code page.
      matches.push_back(dir + data.cFileName);
    }
  }
  if (matches.empty()) {
    RaiseRuntime(err::kFileNotFound);
  }
  for (const auto& path : matches) {
    // A file that vanished since the listing counts as deleted. Any other failure stops the loop,
    // and the files deleted before it stay deleted.
    if (!DeleteFileA(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
      RaiseLastWin32();
    }
  }
}

std::unique_ptr<Enumeration> Win32FileSystem::Enumerate(TextView pattern) {
  const std::string p = AnsiPath(pattern);
  if (p.empty() || p.back() == '\\' || p.back() == '/') {
    RaiseRuntime(err::kFileNotFound);
  }
  // The listing is read here, so a directory that cannot be read raises now and not at the first
  // Next. No match gives an enumeration that is empty from the start.
  return std::make_unique<Win32Enumeration>(FindAll(p));
}

std::optional<Entry> Win32FileSystem::StatFile(TextView path) {
  const std::string p = AnsiPath(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(p.c_str(), GetFileExInfoStandard, &data)) {
    DWORD code = GetLastError();
    if (IsMissing(code)) {
      return std::nullopt;
    }
    RaiseWin32(code);
  }
  // Directories count as absent here; LookUp is the variant that reports them.
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    return std::nullopt;
  }
  Entry e;
  auto sep = p.find_last_of("\\/:");
  e.name =
      codepage::BytesToText(std::span(reinterpret_cast<const std::uint8_t*>(p.data()), p.size())
                                .subspan(sep == std::string::npos ? 0 : sep + 1));
  e.size = (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  e.attributes = data.dwFileAttributes;
  SetTimes(e, data.ftCreationTime, data.ftLastWriteTime);
  return e;
}

std::unique_ptr<ReadableFile> Win32FileSystem::OpenForRead(TextView path) {
  const std::string p = AnsiPath(path);
  // FILE_FLAG_OPEN_REPARSE_POINT: a link or junction put at the name is not read through;
  // the share modes let an upload rename a new file over the name while this one is read.
  HANDLE h =
      CreateFileA(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    RaiseLastWin32();
  }
  // The object takes the handle before the checks below, so each raise from here on also closes
  // it.
  auto file = std::make_unique<Win32ReadableFile>(h);
  BY_HANDLE_FILE_INFORMATION info;
  // The facts come from the open handle and not from the path, so they describe the file being
  // read even if another one is renamed over the name meanwhile.
  if (!GetFileInformationByHandle(h, &info)) {
    RaiseLastWin32();
  }
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
    RaiseRuntime(err::kPathFileAccess);
  }
  Entry e;
  auto sep = p.find_last_of("\\/:");
  e.name =
      codepage::BytesToText(std::span(reinterpret_cast<const std::uint8_t*>(p.data()), p.size())
                                .subspan(sep == std::string::npos ? 0 : sep + 1));
  e.size = (static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  e.attributes = info.dwFileAttributes;
  SetTimes(e, info.ftCreationTime, info.ftLastWriteTime);
  file->set_status(std::move(e));
  return file;
}

// Works like StatFile but returns directories too, so the caller must look at the attributes to
// tell the kinds apart.
std::optional<Entry> Win32FileSystem::LookUp(TextView path) {
  const std::string p = AnsiPath(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(p.c_str(), GetFileExInfoStandard, &data)) {
    DWORD code = GetLastError();
    if (IsMissing(code)) {
      return std::nullopt;
    }
    RaiseWin32(code);
  }
  Entry e;
  auto sep = p.find_last_of("\\/:");
  e.name =
      codepage::BytesToText(std::span(reinterpret_cast<const std::uint8_t*>(p.data()), p.size())
                                .subspan(sep == std::string::npos ? 0 : sep + 1));
  e.size = (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  e.attributes = data.dwFileAttributes;
  SetTimes(e, data.ftCreationTime, data.ftLastWriteTime);
  return e;
}

std::unique_ptr<WritableFile> Win32FileSystem::OpenForWrite(TextView path) {
  const std::string p = AnsiPath(path);
  // CREATE_NEW: a new file or none; an existing one (ERROR_FILE_EXISTS) is 75.
  HANDLE h =
      CreateFileA(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    RaiseWin32(code == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : code);
  }
  return std::make_unique<Win32WritableFile>(h);
}

void Win32FileSystem::RemoveFile(TextView path) {
  const std::string p = AnsiPath(path);
  DWORD attributes = AttributesOrRaise(p);
  // Checked before the delete so that a directory or a read-only file gives 75 whatever code the
  // system would choose.
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) {
    RaiseRuntime(err::kPathFileAccess);
  }
  if (!DeleteFileA(p.c_str())) {
    RaiseLastWin32();
  }
}

void Win32FileSystem::RemoveEmptyDirectory(TextView path) {
  const std::string p = AnsiPath(path);
  DWORD attributes = GetFileAttributesA(p.c_str());
  if (attributes == kNoAttributes) {
    DWORD code = GetLastError();
    // Every form of absence becomes 76 here, where RemoveFile would raise 53 for a missing name.
    RaiseWin32(IsMissing(code) ? ERROR_PATH_NOT_FOUND : code);
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    RaiseRuntime(err::kPathNotFound);
  }
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    RaiseRuntime(err::kPathFileAccess);
  }
  // The system removes only an empty directory; one with entries is refused and raises 75.
  if (!RemoveDirectoryA(p.c_str())) {
    RaiseLastWin32();
  }
}

void Win32FileSystem::RenameReplacing(TextView from, TextView to) {
  const std::string source = AnsiPath(from);
  const std::string target = AnsiPath(to);
  DWORD attributes = GetFileAttributesA(target.c_str());
  // A missing target is the ordinary case and passes. A query that fails for another reason passes
  // too, and the move below then reports the error.
  if (attributes != kNoAttributes &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))) {
    RaiseRuntime(err::kPathFileAccess);
  }
  // Without the flag that allows copying, a move to another volume fails with 75 and does not turn
  // into a copy and delete.
  if (!MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    RaiseLastWin32();
  }
}

bool Win32FileSystem::RenameNoReplace(TextView from, TextView to) {
  const std::string source = AnsiPath(from);
  const std::string target = AnsiPath(to);
  // Without MOVEFILE_REPLACE_EXISTING the system refuses any entry at the target itself.
  if (MoveFileExA(source.c_str(), target.c_str(), 0)) {
    return true;
  }
  // Saved first, because the attribute query in the condition below may overwrite the last error.
  const DWORD code = GetLastError();
  // Access denied is ambiguous: with an entry at the target it is taken as "name in use" and
  // answers false, otherwise it is raised as 75.
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS ||
      (code == ERROR_ACCESS_DENIED && GetFileAttributesA(target.c_str()) != kNoAttributes)) {
    return false;
  }
  RaiseWin32(code);
}

void Win32FileSystem::SyncDirectory(TextView dir) {
  // The system keeps a directory's own records; FlushFileBuffers on each file is enough.
  (void)AnsiPath(dir);
}

void Win32FileSystem::LinkFile(TextView existing, TextView link) {
  // The system call takes the new name first and the existing file second, the reverse of this
  // method's parameters.
  if (!CreateHardLinkA(AnsiPath(link).c_str(), AnsiPath(existing).c_str(), nullptr)) {
    RaiseLastWin32();
  }
}

std::optional<FileIdentity> Win32FileSystem::IdentityOf(TextView path) {
  const std::string p = AnsiPath(path);
  // Access 0 asks only for the file's metadata, so this works even while a writer from
  // OpenForWrite holds the file unshared. For a link, the identity is that of the link itself.
  HANDLE h = CreateFileA(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (IsMissing(code) || code == ERROR_ACCESS_DENIED) {
      return std::nullopt;  // a directory cannot be opened this way
    }
    RaiseWin32(code);
  }
  BY_HANDLE_FILE_INFORMATION info;
  const BOOL ok = GetFileInformationByHandle(h, &info);
  // Kept before CloseHandle, which may change the last error; it is meaningful only when `ok` is
  // false.
  const DWORD code = GetLastError();
  CloseHandle(h);
  if (!ok) {
    RaiseWin32(code);
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    return std::nullopt;
  }
  return IdentityOfInformation(info);
}

std::string Win32FileSystem::DirectoryLockName(TextView dir) {
  const std::string p = AnsiPath(dir);
  // A directory opens only with backup semantics; a junction is followed to the directory
  // it stands for.
  HANDLE h = CreateFileA(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    RaiseWin32(IsMissing(code) ? ERROR_PATH_NOT_FOUND : code);
  }
  BY_HANDLE_FILE_INFORMATION info;
  const BOOL ok = GetFileInformationByHandle(h, &info);
  const DWORD code = GetLastError();
  CloseHandle(h);
  if (!ok) {
    RaiseWin32(code);
  }
  // Backup semantics open plain files as well, so a file at the path has to be turned away here.
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    RaiseWin32(ERROR_PATH_NOT_FOUND);
  }
  // The "Local\" prefix limits the name to the current session. Serial 0x1a2b3c4d with index 5
  // gives "Local\kelvo-directory-1a2b3c4d-0000000000000005"; the fixed widths keep different pairs
  // from running into the same name.
  std::string name = "Local\\kelvo-directory-";
  AppendHex(name, info.dwVolumeSerialNumber, 8);
  name.push_back('-');
  AppendHex(name, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, 16);
  return name;
}

std::unique_ptr<DirectoryLock> Win32FileSystem::LockDirectory(TextView dir) {
  // Opens the mutex if the name already exists. It is created unowned, so ownership is gained only
  // through the wait below, whoever made it.
  HANDLE mutex = CreateMutexA(nullptr, FALSE, DirectoryLockName(dir).c_str());
  if (mutex == nullptr) {
    RaiseLastWin32();
  }
  // Waits without limit for another holder. The thread that already owns the mutex passes at once,
  // and each hold is released by its own lock object.
  const DWORD waited = WaitForSingleObject(mutex, INFINITE);
  // An abandoned mutex, whose owner ended without releasing it, still passes to this thread, so it
  // counts as taken.
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    const DWORD code = GetLastError();
    CloseHandle(mutex);
    RaiseWin32(code);
  }
  return std::make_unique<Win32DirectoryLock>(mutex);
}

std::uint32_t Win32FileSystem::GetAttributes(TextView path) {
  return AttributesOrRaise(AnsiPath(path));
}

void Win32FileSystem::SetAttributes(TextView path, std::uint32_t attributes) {
  const std::string p = AnsiPath(path);
  DWORD current = AttributesOrRaise(p);
  constexpr DWORD kSettable = kReadOnly | kHidden | kSystem;
  // Only the three settable bits follow the caller; the others keep their state. An archive file
  // that is read-only, set to hidden, ends as archive and hidden. The directory bit is left out
  // because it cannot be set.
  DWORD wanted = (current & ~kSettable & ~FILE_ATTRIBUTE_DIRECTORY) | (attributes & kSettable);
  // Clearing the last remaining bit leaves 0, and the system's way to say "no attributes" is
  // FILE_ATTRIBUTE_NORMAL, valid only alone.
  if (wanted == 0) {
    wanted = FILE_ATTRIBUTE_NORMAL;
  }
  if (!SetFileAttributesA(p.c_str(), wanted)) {
    RaiseLastWin32();
  }
}

}  // namespace kelvo::fs
