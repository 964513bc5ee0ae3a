// FileSystem: the Windows file-system operations the component needs, on Windows paths
// ("C:\up\a.txt"). Every operation raises a Failure with the runtime's numbers (53 file
// not found, 76 path not found, 75 path/file access error, 61 disk full, 52 bad file
// name, 57 device I/O error). The POSIX implementation maps drive letters to host
// directories; FileSystemWrapper forwards everything, so a test can override the one
// call it wants to fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/automation/failure.h"
#include "platform/automation/text.h"
#include "platform/automation/variant.h"

namespace kelvo::fs {

// Attribute bits, with the platform's values.
enum Attribute : std::uint32_t {
  kReadOnly = 0x1,
  kHidden = 0x2,
  kSystem = 0x4,
  kDirectory = 0x10,
  kArchive = 0x20,
  kNormal = 0x80,
};

// What a name-pattern listing (FindFirst, DeleteMatching) may yield: never a hidden or
// system entry, a directory only when asked for.
inline bool IsListed(std::uint32_t attributes, bool include_directories) {
  if (attributes & (kHidden | kSystem)) {
    return false;
  }
  return include_directories || !(attributes & kDirectory);
}

struct Entry {
  Text name;  // the name alone, converted back from the code page, ending at a NUL
  std::int64_t size = 0;
  std::uint32_t attributes = 0;
  // Nanoseconds since 1970 (UTC): when the data was last written, and when the entry itself
  // last changed (written, renamed, linked, its attributes set: POSIX st_ctime; Windows, which
  // keeps no such time, the later of creation and last write). A file renamed or linked into
  // place keeps its written time but not its changed time, so an age taken from the changed
  // time is the age of the name.
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
};

// A file open for reading, from OpenForRead: its status and its bytes come from the one open
// file, whatever happens to its name meanwhile (a file renamed over it, the name deleted).
// Thread rules: ReadAt may be called from several threads at once.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // The open file's status as it was opened (POSIX: fstat of the descriptor): its name as
  // asked for, length, attributes and times.
  virtual const Entry& status() const = 0;
  // Reads up to `out.size()` bytes from `offset` into `out`; answers how many were read (0
  // at the end). Raises 57 when the device fails.
  virtual std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

// Which file a name stands for: two names with the same identity are one file (a hard link),
// and a file keeps its identity when it is renamed.
struct FileIdentity {
  std::uint64_t device = 0;  // the volume (POSIX st_dev; Windows volume serial number)
  std::uint64_t file = 0;    // the file on it (POSIX st_ino; Windows file index)
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// A file open for writing; the component writes its data in one call, then closes it.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual void Write(std::span<const std::uint8_t> data) = 0;
  // Makes the data written so far durable: it survives a crash of the machine or a power
  // loss (POSIX fsync(2); Windows FlushFileBuffers).
  virtual void Sync() = 0;
  // The identity of the open file, which it keeps when it is renamed.
  virtual FileIdentity Identity() = 0;
  virtual void Close() = 0;
};

// A file open for writing at any offset, from OpenForUpdate: a working file that a host fills
// piece by piece as the pieces arrive, in any order, without reading it back. Thread rules:
// one thread at a time.
class UpdatableFile {
 public:
  virtual ~UpdatableFile() = default;
  // Writes all of `data` at `offset`; the file grows when it ends past its end. Raises 61
  // when the disk is full (the bytes before the failure may be written), 57 when the device
  // fails.
  virtual void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) = 0;
  // Makes the data written so far durable, as WritableFile::Sync.
  virtual void Sync() = 0;
  // Closes the file; later calls raise 52. Raises what closing raises (a write-back error).
  virtual void Close() = 0;
};

// Whether the component makes what it stores durable before it answers (file data and the
// directory's renames synced), or leaves that to the system's own writeback: a host's choice
// for speed over surviving a power loss.
enum class Durability : std::uint8_t { kSynced, kUnsynced };

// An exclusive hold on a directory, from LockDirectory; destroying it lets the next waiter in.
class DirectoryLock {
 public:
  virtual ~DirectoryLock() = default;
};

// An enumeration of a directory by pattern; Next answers nullopt at the end.
class Enumeration {
 public:
  virtual ~Enumeration() = default;
  virtual std::optional<Entry> Next() = 0;
  virtual void Close() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // True when a directory exists at `path` (a trailing "\" is allowed).
  virtual bool DirectoryExists(TextView path) = 0;
  // Creates one directory; its parent must exist.
  virtual void MakeDirectory(TextView path) = 0;
  // The files directly inside directory `dir`, every attribute, no subdirectories, from one
  // directory read.
  virtual std::vector<Entry> ListFiles(TextView dir) = 0;
  // As ListFiles for a caller that needs only names and lengths: the hidden and system
  // bits may be missing (the POSIX file system spares a lookup per file for them).
  virtual std::vector<Entry> ListFileLengths(TextView dir) { return ListFiles(dir); }
  // The first entry that `pattern` ("*" and "?" in its last component) matches; hidden
  // and system entries never match; directories only when `include_directories`.
  virtual std::optional<Entry> FindFirst(TextView pattern, bool include_directories) = 0;
  // Deletes every ordinary file that `pattern` matches; fails at the first that cannot go.
  virtual void DeleteMatching(TextView pattern) = 0;
  // Enumerates the entries `pattern` matches, with attribute bits ("." and ".." included);
  // raises when the enumeration cannot start.
  virtual std::unique_ptr<Enumeration> Enumerate(TextView pattern) = 0;
  // The file at exactly `path` (no wildcards), or nullopt when none is there; a directory
  // there does not count.
  virtual std::optional<Entry> StatFile(TextView path) = 0;
  // Opens the file at exactly `path` for reading. A link at the last component is not
  // followed (75), nor is a directory opened (75); 53 when no file is there, 76 when its
  // directory is missing. The directories on the way are taken as the host has them.
  virtual std::unique_ptr<ReadableFile> OpenForRead(TextView path) = 0;
  // The entry at exactly `path` in one look-up (a link itself, not followed): a file with
  // its length and read-only bit, or a directory (kDirectory); nullopt when nothing is there.
  // The hidden and system bits may be missing.
  virtual std::optional<Entry> LookUp(TextView path) = 0;
  // Creates a new file at exactly `path` and opens it for writing; 75 when any entry is there
  // already (nothing is truncated, no link followed), 76 when its directory is missing.
  virtual std::unique_ptr<WritableFile> OpenForWrite(TextView path) = 0;
  // Opens the existing regular file at exactly `path` for writing at any offset, nothing
  // truncated. A link at the last component is not followed (75), nor a directory or a
  // device opened (75), nor a read-only file (75); 53 when no file is there, 76 when its
  // directory is missing. This base raises 438 (not supported).
  virtual std::unique_ptr<UpdatableFile> OpenForUpdate(TextView path);
  // Creates a new file at exactly `path` whose space for `length` bytes is taken now (POSIX:
  // posix_fallocate, or ftruncate where the file system cannot allocate ahead), so that a
  // measurement of its directory counts the whole length at once. 75 when any entry is
  // there already (nothing is truncated, no link followed), 76 when its directory is
  // missing, 61 when the space is not there; on any failure no file is left. This base
  // raises 438 (not supported).
  virtual void CreateReserved(TextView path, std::uint64_t length);
  // The bytes of the file at exactly `path`, read-only, for a reader that wants them whole
  // without holding a copy (POSIX: mapped; the mapping lives as long as the array's owner).
  // Raises as OpenForRead. This base reads the file through OpenForRead into one buffer.
  virtual ByteArray MapForRead(TextView path);
  // Deletes the file at exactly `path`; refuses a read-only file (75).
  virtual void RemoveFile(TextView path) = 0;
  // Removes one empty directory.
  virtual void RemoveEmptyDirectory(TextView path) = 0;
  // Renames the file `from` to `to` in one step, replacing a file at `to`: `to` names the
  // old file or the new one at every moment, never nothing and never a part of either. Both
  // lie in one directory. 75 when a directory or a read-only file stands at `to`; 53 when
  // `from` is missing.
  virtual void RenameReplacing(TextView from, TextView to) = 0;
  // Renames the file `from` to `to` in one step unless an entry stands at `to` (a file, a
  // read-only one too, a directory or a link): then answers false and changes nothing. Both
  // lie in one directory; 53 when `from` is missing. Never a look-up before the rename: two
  // callers racing for one free name get it once.
  virtual bool RenameNoReplace(TextView from, TextView to) = 0;
  // Makes the entries of directory `dir` durable, the renames into it included (POSIX: the
  // directory opened, fsync(2), closed; Windows: nothing, the system keeps its own records).
  virtual void SyncDirectory(TextView dir) = 0;
  // Whether the component syncs what it stores here (the host's choice; kSynced unless the
  // host made the file system without).
  virtual Durability durability() const { return Durability::kSynced; }
  // Gives the file `existing` the second name `link` (a hard link: one file, two names, no
  // data copied). Both lie in one directory; 53 when `existing` is missing, 75 when `link`
  // exists.
  virtual void LinkFile(TextView existing, TextView link) = 0;
  // The identity of the file at exactly `path` (a link is not followed), or nullopt when no
  // file is there; a directory does not count.
  virtual std::optional<FileIdentity> IdentityOf(TextView path) = 0;
  // Waits for and takes an exclusive advisory lock on the directory `dir` itself; no file is
  // made for it. Callers in this or any other process that lock the same directory wait
  // until the returned hold is destroyed; the lock ends with its process. POSIX: flock(2)
  // on the directory; Windows: a named mutex named after the directory's identity (volume
  // serial number and file index), so every alias of the directory meets the same lock.
  virtual std::unique_ptr<DirectoryLock> LockDirectory(TextView dir) = 0;
  virtual std::uint32_t GetAttributes(TextView path) = 0;
  // Sets read-only, hidden and system; other bits are ignored.
  virtual void SetAttributes(TextView path, std::uint32_t attributes) = 0;
};

// The process's default file system: the one the automation path (the class factory, which
// takes no arguments) hands each Upload object it makes. A C++ host hands its own file
// system to the objects it makes; a host that creates objects by programmatic identifier
// sets the default once at start (a PosixFileSystem over its drive map) before its first
// object. Until then, or after setting nullptr, it is the system's own (on POSIX: no drive
// letters, host paths only).
std::shared_ptr<FileSystem> DefaultFileSystem();
void SetDefaultFileSystem(std::shared_ptr<FileSystem> fs);

}  // namespace kelvo::fs
