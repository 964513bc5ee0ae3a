// HostDirectory: one host directory read once, from start to end, and the Entry of a name
// inside it built from one lstat-style call on the open directory.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/filesystem/file_system.h"

namespace kelvo::fs {

// The attribute bits of what `st` describes (an lstat of `host_path`): read-only from the
// owner's write permission, hidden and system from the extended attribute (left out when
// `host_path` is null), directory from the file type. A symbolic link is neither a
// directory nor read-only.
std::uint32_t AttributesOf(const struct stat& st, const std::string* host_path);
inline std::uint32_t AttributesOf(const struct stat& st, const std::string& host_path) {
  return AttributesOf(st, &host_path);
}
// The Entry of `name`; the size of anything but a regular file is 0.
Entry EntryOf(std::string_view name, const struct stat& st, const std::string* host_path);
inline Entry EntryOf(std::string_view name, const struct stat& st, const std::string& host_path) {
  return EntryOf(name, st, &host_path);
}

class HostDirectory {
 public:
  // Opens the directory at `host_path`; with `follow_link` false a symbolic link there is
  // refused (ELOOP). nullptr with *error = errno when it cannot be opened.
  static std::unique_ptr<HostDirectory> Open(const std::string& host_path, bool follow_link,
                                             int* error);
  ~HostDirectory();
  HostDirectory(const HostDirectory&) = delete;
  HostDirectory& operator=(const HostDirectory&) = delete;

  struct Item {
    std::string_view name;  // valid until the next call
    unsigned char type;     // DT_DIR, DT_REG, DT_LNK ... or DT_UNKNOWN
  };
  // The next name, "." and ".." included; nullopt at the end. Raises on a read error.
  // Names holding "\" are passed over: no Windows path can name them.
  std::optional<Item> Next();
  // Describes `name` inside without following a link; false with *error = errno.
  bool Stat(std::string_view name, struct stat& st, int* error) const;
  // The host path of `name` inside.
  std::string PathOf(std::string_view name) const;
  void Close();

 private:
  HostDirectory(DIR* dir, std::string path) : dir_(dir), path_(std::move(path)) {}
  DIR* dir_;
  std::string path_;
};

}  // namespace kelvo::fs
