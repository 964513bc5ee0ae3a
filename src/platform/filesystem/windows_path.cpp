/*
 * Turns Windows paths into host paths. A DriveMap, filled by hand or from the environment, gives
 * each drive letter a host directory; ResolvePath picks the base, folds the components by text
 * alone without asking the disk, and splits the result into parent and leaf.
 */
#include "platform/filesystem/windows_path.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/automation/failure.h"
#include "platform/codepage/codepage.h"

extern char** environ;

namespace kelvo::fs {

namespace {

constexpr std::string_view kDrivePrefix = "KELVO_DRIVE_";

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string WorkingDirectory() {
  std::vector<char> buf(4096);
  // The buffer doubles until the path fits; any other failure falls back to ".".
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) {
      return ".";
    }
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

std::string JoinHost(const std::string& base, const std::vector<std::string_view>& parts,
                     size_t count) {
  std::string out = base;
  for (size_t i = 0; i < count; ++i) {
    if (!out.empty() && out.back() != '/') {
      out.push_back('/');
    }
    out.append(parts[i]);
  }
  // No base and no components means the working directory.
  return out.empty() ? "." : out;
}

}  // namespace

void DriveMap::Map(char letter, std::string host_dir) {
  int upper = std::toupper(static_cast<unsigned char>(letter));
  if (upper < 'A' || upper > 'Z') {
    return;
  }
  // A relative directory is fixed against the working directory now, so a later change of
  // directory does not move the drive.
  if (!host_dir.empty() && host_dir[0] != '/') {
    host_dir = WorkingDirectory() + "/" + host_dir;
  }
  // Trailing slashes go, but "/" itself stays.
  while (host_dir.size() > 1 && host_dir.back() == '/') {
    host_dir.pop_back();
  }
  dirs_[upper - 'A'] = std::move(host_dir);
}

const std::string* DriveMap::Find(char letter) const {
  int upper = std::toupper(static_cast<unsigned char>(letter));
  if (upper < 'A' || upper > 'Z' || !dirs_[upper - 'A']) {
    return nullptr;
  }
  return &*dirs_[upper - 'A'];
}

DriveMap DriveMap::FromEnvironment() {
  DriveMap map;
  for (char** e = environ; e && *e; ++e) {
    std::string_view var(*e);
    // The shortest useful entry has a letter, "=" and one more character: KELVO_DRIVE_C=/srv/c
    // maps C to /srv/c. If a letter appears twice, the later entry wins.
    if (var.size() < kDrivePrefix.size() + 3 ||
        var.substr(0, kDrivePrefix.size()) != kDrivePrefix || var[kDrivePrefix.size() + 1] != '=') {
      continue;
    }
    std::string dir(var.substr(kDrivePrefix.size() + 2));
    if (!dir.empty()) {
      map.Map(var[kDrivePrefix.size()], std::move(dir));
    }
  }
  return map;
}

HostPath ResolvePath(TextView path, const DriveMap& drives) {
  for (char16_t c : path) {
    if (c == 0 || !codepage::HasByte(c)) {
      RaiseRuntime(err::kBadFileName);
    }
  }
  const std::string bytes = codepage::TextToBytes(path);
  std::string_view rest(bytes);
  HostPath out;

  // The base the components hang from: a drive's directory, the host root, or the working
  // directory. A drive path is always taken from the drive's root.
  std::string base;
  bool clamp_at_base = true;
  bool on_drive = false;
  if (rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':') {
    const std::string* dir = drives.Find(rest[0]);
    if (!dir) {
      // An unmapped letter is reported by this flag, not raised; the other fields stay unset.
      out.drive_missing = true;
      return out;
    }
    base = *dir;
    on_drive = true;
    rest.remove_prefix(2);
  } else if (!rest.empty() && IsSeparator(rest[0])) {
    base.push_back('/');
  } else {
    // Only a relative path may climb above its start, so its leading ".." components are kept.
    clamp_at_base = false;
  }
  const bool trailing_separator = !rest.empty() && IsSeparator(rest.back());

  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < rest.size()) {
    size_t j = i;
    while (j < rest.size() && !IsSeparator(rest[j])) {
      ++j;
    }
    std::string_view part = rest.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") {
      continue;
    }
    if (part == "..") {
      // "a\b\..\c" folds to a/c, while relative "..\..\a" keeps both "..", since a kept ".."
      // cannot cancel another.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (clamp_at_base) {
        continue;  // nothing lies above a root
      }
    }
    parts.push_back(part);
  }

  out.full = JoinHost(base, parts, parts.size());
  out.drive_root = on_drive && parts.empty();
  if (trailing_separator || parts.empty()) {
    out.parent = out.full;
    out.parent_is_root = parts.empty();
  } else {
    out.leaf = std::string(parts.back());
    out.parent = JoinHost(base, parts, parts.size() - 1);
    out.parent_is_root = parts.size() == 1;
  }
  return out;
}

}  // namespace kelvo::fs
