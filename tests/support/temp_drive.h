// A temporary host directory mapped as drive C: for the component's file system, made
// anew for each test and removed afterwards.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "platform/filesystem/posix_file_system.h"

namespace kelvo::testing {

// Writes, reads and checks files directly on the host, while code under test reaches the same
// folder through a drive letter and the current file system. The constructor installs that file
// system and the destructor resets it to null, so overlapping instances would displace each other.
class TempDrive {
 public:
  explicit TempDrive(char letter = 'C') : letter_(letter) {
    std::random_device rd;
    root_ = std::filesystem::temp_directory_path() /
            ("kelvo-drive-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(root_);
    fs::DriveMap drives;
    drives.Map(letter_, root_.string());
    fs::SetCurrentFileSystem(std::make_shared<fs::PosixFileSystem>(std::move(drives)));
  }
  ~TempDrive() {
    std::error_code ec;
    // Read-only files need their write bit back before the tree can go.
    for (auto& e : std::filesystem::recursive_directory_iterator(root_, ec)) {
      std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(root_, ec);
    fs::SetCurrentFileSystem(nullptr);
  }
  // A copy's destructor would delete the folder while the original still uses it.
  TempDrive(const TempDrive&) = delete;
  TempDrive& operator=(const TempDrive&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path Host(const std::string& relative) const { return root_ / relative; }

  void WriteFile(const std::string& relative, const std::string& data) const {
    auto p = Host(relative);
    std::filesystem::create_directories(p.parent_path());
    // Replaces old content; the temporary stream closes at the end of this statement, so the data
    // can be read on return.
    std::ofstream(p, std::ios::binary) << data;
  }
  // A file that cannot be opened reads as an empty string, so use Exists to tell missing from
  // empty.
  std::string ReadFile(const std::string& relative) const {
    std::ifstream in(Host(relative), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Follows links, so a dangling one counts as absent.
  bool Exists(const std::string& relative) const { return std::filesystem::exists(Host(relative)); }

 private:
  char letter_;
  std::filesystem::path root_;
};

}  // namespace kelvo::testing
