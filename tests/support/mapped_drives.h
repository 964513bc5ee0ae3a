// The tests' drives: temporary host folders mapped as drives C: and D: through a
// PosixFileSystem, which is made the process's default file system for the life of the
// object (so an Upload object that the class factory or a Page makes without a file system
// of its own stores there). Each test gets its own folders;
// they are removed afterwards, read-only files and links included.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "platform/filesystem/posix_file_system.h"

namespace kelvo::testing {

class MappedDrives {
 public:
  MappedDrives() {
    std::random_device rd;
    root_ = std::filesystem::temp_directory_path() /
            ("kelvo-drives-" + std::to_string(rd()) + std::to_string(rd()));
    fs::DriveMap drives;
    for (char letter : {'C', 'D'}) {
      std::filesystem::create_directories(root_ / std::string(1, letter));
      drives.Map(letter, (root_ / std::string(1, letter)).string());
    }
    fs_ = std::make_shared<fs::PosixFileSystem>(drives);
    fs::SetDefaultFileSystem(fs_);
  }
  ~MappedDrives() {
    fs::SetDefaultFileSystem(nullptr);
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_symlink()) chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(root_, ec);
  }
  MappedDrives(const MappedDrives&) = delete;
  MappedDrives& operator=(const MappedDrives&) = delete;

  const std::shared_ptr<fs::PosixFileSystem>& fs() const { return fs_; }
  // The folder that holds the drives' folders, and the host folder of one drive.
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path Root(char drive = 'C') const { return root_ / std::string(1, drive); }
  // The host path of `relative` ("up/a.txt") on drive `drive`.
  std::filesystem::path Host(const std::string& relative, char drive = 'C') const {
    return root_ / std::string(1, drive) / relative;
  }

  void WriteFile(const std::string& relative, const std::string& data, char drive = 'C') const {
    auto p = Host(relative, drive);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
  }
  void MakeDir(const std::string& relative, char drive = 'C') const {
    std::filesystem::create_directories(Host(relative, drive));
  }
  std::string ReadFile(const std::string& relative, char drive = 'C') const {
    std::ifstream in(Host(relative, drive), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // True for anything at that name, a dangling link included.
  bool Exists(const std::string& relative, char drive = 'C') const {
    std::error_code ec;
    return std::filesystem::symlink_status(Host(relative, drive), ec).type() !=
           std::filesystem::file_type::not_found;
  }

 private:
  std::filesystem::path root_;
  std::shared_ptr<fs::PosixFileSystem> fs_;
};

}  // namespace kelvo::testing
