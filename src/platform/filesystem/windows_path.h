// Windows paths placed on the host: drive letters mapped to host directories, "\" and "/"
// both separating, "." and ".." resolved by name as the platform does (never above a drive's
// root), and the path turned into the code page's bytes.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "platform/automation/text.h"

namespace kelvo::fs {

// The host directory behind each drive letter; a letter without one does not exist.
class DriveMap {
 public:
  // `letter` in either case; a relative `host_dir` is taken against the working directory
  // of the moment.
  void Map(char letter, std::string host_dir);
  // The host directory of a drive, or nullptr when the letter is not mapped.
  const std::string* Find(char letter) const;
  // KELVO_DRIVE_<L>=DIR for every letter L found in the environment: a convenience for a
  // command line to offer; the component itself never reads the environment for its drives.
  static DriveMap FromEnvironment();

 private:
  std::array<std::optional<std::string>, 26> dirs_;
};

// Where a Windows path lands on the host.
struct HostPath {
  bool drive_missing = false;   // names an unmapped drive: nothing exists there
  std::string full;             // the host path of the whole path
  std::string parent;           // the host directory that holds `leaf`
  std::string leaf;             // the last component; empty for a root or a trailing separator
  bool parent_is_root = false;  // `parent` is a drive's directory, "/" or the working dir
  bool drive_root = false;      // the path is a mapped drive's own directory ("Q:\")
};

// Raises 52 (bad file name) when a character has no byte in the code page or is a NUL: the
// platform would otherwise cut or change the name behind the caller's back.
HostPath ResolvePath(TextView path, const DriveMap& drives);

}  // namespace kelvo::fs
