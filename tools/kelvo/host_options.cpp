/*
 * Gives the commands their common handling of drive letters, flag values and input files.
 * ApplyDriveMappings builds one drive map and installs a file system made from it as the process
 * default, then returns the map so that a caller can ask UnmappedDrive or MappedDirectory about a
 * path. Bad flags and unreadable files are reported by exceptions, which the callers turn into
 * messages.
 */
#include "kelvo/host_options.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "platform/filesystem/file_system.h"
#include "platform/filesystem/posix_file_system.h"

namespace kelvo::tool {

fs::DriveMap ApplyDriveMappings(const std::vector<std::string>& mappings,
                                fs::Durability durability) {
  // The environment's letters first, so that a --drive of the same letter wins.
  fs::DriveMap drives = fs::DriveMap::FromEnvironment();
  for (const auto& m : mappings) {
    // Three characters are the least that can name a letter, "=" and a directory: "D=/srv" maps D
    // to /srv, while "D=" is refused. The cast matters because isalpha is undefined for negative
    // char values.
    if (m.size() < 3 || !std::isalpha(static_cast<unsigned char>(m[0])) || m[1] != '=') {
      throw std::invalid_argument("--drive takes L=DIR, not '" + m + "'");
    }
    drives.Map(m[0], m.substr(2));
  }
  // Installed only after every mapping has been accepted, so a bad one throws and leaves the
  // earlier default in place.
  fs::SetDefaultFileSystem(std::make_shared<fs::PosixFileSystem>(drives, durability));
  return drives;
}

char UnmappedDrive(std::string_view path, const fs::DriveMap& drives) {
  if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0]))) {
    return 0;
  }
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
  return drives.Find(letter) ? '\0' : letter;
}

const std::string* MappedDirectory(std::string_view path, const fs::DriveMap& drives) {
  if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0]))) {
    return nullptr;
  }
  return drives.Find(static_cast<char>(std::toupper(static_cast<unsigned char>(path[0]))));
}

void RefuseDirectory(const std::string& path) {
  std::error_code ec;
  // With the error code, a path that cannot be examined counts as no directory, and the later
  // fopen reports the reason.
  if (path != "-" && std::filesystem::is_directory(path, ec)) {
    throw std::runtime_error(path + " is a directory, not a file");
  }
}

// The result refers into `args`, which must outlive it. When the value is missing, i stays where
// it was.
const std::string& FlagValue(const std::vector<std::string>& args, size_t& i) {
  if (i + 1 >= args.size()) {
    throw std::invalid_argument(args[i] + " needs a value");
  }
  return args[++i];
}

std::vector<unsigned char> ReadWholeFile(const std::string& path) {
  RefuseDirectory(path);
  FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (!f) {
    throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  }
  std::vector<unsigned char> data;
  // The size is only a hint for the reservation. The loop below reads to the end whatever it says,
  // so input that cannot seek is read as well.
  if (f != stdin && std::fseek(f, 0, SEEK_END) == 0) {
    long size = std::ftell(f);
    if (size > 0) {
      data.reserve(static_cast<size_t>(size));
    }
    std::fseek(f, 0, SEEK_SET);
  }
  unsigned char buf[1 << 16];
  size_t n = 0;
  // Read straight into the reserved buffer: the body is held once.
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    data.insert(data.end(), buf, buf + n);
  }
  // The error flag must be taken before fclose, after which the stream may not be touched.
  bool failed = std::ferror(f) != 0;
  if (f != stdin) {
    std::fclose(f);
  }
  if (failed) {
    throw std::runtime_error("cannot read " + path);
  }
  return data;
}

}  // namespace kelvo::tool
