// Win32FileSystem: the Windows file-system operations over the system's own calls, in the
// 8-bit (ANSI) character set: paths go to the system as code-page bytes and listed names
// come back through the code page. Hidden and system entries never match a name pattern;
// read-only files are neither overwritten nor deleted (75), as the system itself refuses.
//
// Thread rules: holds nothing; safe to share between threads.
#pragma once

#include <memory>
#include <string>

#include "platform/filesystem/file_system.h"

namespace kelvo::fs {

class Win32FileSystem : public FileSystem {
 public:
  // The path as the ANSI calls take it. Raises 52 for a NUL or a character the code page
  // cannot carry: the system would otherwise change the name behind the caller's back.
  static std::string AnsiPath(TextView path);
  // The name of the named mutex LockDirectory takes for the directory `dir`: made from the
  // directory's identity (volume serial number and file index), so that every alias of one
  // directory (an 8.3 name, a junction, a UNC path, another drive letter) meets one lock.
  // 76 when no directory is there.
  static std::string DirectoryLockName(TextView dir);

  bool DirectoryExists(TextView path) override;
  void MakeDirectory(TextView path) override;
  std::vector<Entry> ListFiles(TextView dir) override;
  std::optional<Entry> FindFirst(TextView pattern, bool include_directories) override;
  void DeleteMatching(TextView pattern) override;
  std::unique_ptr<Enumeration> Enumerate(TextView pattern) override;
  std::optional<Entry> StatFile(TextView path) override;
  std::unique_ptr<ReadableFile> OpenForRead(TextView path) override;
  std::optional<Entry> LookUp(TextView path) override;
  std::unique_ptr<WritableFile> OpenForWrite(TextView path) override;
  void RemoveFile(TextView path) override;
  void RemoveEmptyDirectory(TextView path) override;
  void RenameReplacing(TextView from, TextView to) override;
  bool RenameNoReplace(TextView from, TextView to) override;
  void SyncDirectory(TextView dir) override;
  void LinkFile(TextView existing, TextView link) override;
  std::optional<FileIdentity> IdentityOf(TextView path) override;
  std::unique_ptr<DirectoryLock> LockDirectory(TextView dir) override;
  std::uint32_t GetAttributes(TextView path) override;
  void SetAttributes(TextView path, std::uint32_t attributes) override;
};

}  // namespace kelvo::fs
