/*
 * Keeps the registry tree in a JSON file that is read whole and replaced whole. Update takes the
 * lock, reads the tree, lets the caller change it in memory and renames a finished copy over the
 * old file. Read takes no lock of its own, because the rename leaves it with either the old file
 * or the new one.
 */
#include "platform/registry/registry_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/automation/failure.h"

namespace kelvo::registry {

namespace {

[[noreturn]] void RegistryFailure(const std::string& what, const std::string& path, int error) {
  std::string text = what + " " + path;
  if (error) {
    text += ": " + std::string(std::strerror(error));
  }
  throw Failure(err::kPathFileAccess, kRuntimeSource, FromUtf8(text));
}

// Holds an exclusive lock on the registry's lock file for as long as it lives.
class ChangeLock {
 public:
  explicit ChangeLock(const std::string& registry_path) {
    // A separate file is locked because each change puts a new file under the registry's name: a
    // lock on the old one would not hold back a process that opens the new one.
    const std::string lock_path = registry_path + ".lock";
    fd_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      RegistryFailure("Cannot open the lock file", lock_path, errno);
    }
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        // errno is saved because close may overwrite it, and the descriptor is closed by hand
        // because a constructor that throws gets no destructor call.
        int error = errno;
        close(fd_);
        RegistryFailure("Cannot lock", lock_path, error);
      }
    }
  }
  ~ChangeLock() { close(fd_); }  // closing releases the lock
  ChangeLock(const ChangeLock&) = delete;
  ChangeLock& operator=(const ChangeLock&) = delete;

 private:
  int fd_ = -1;
};

void WriteAll(int fd, const std::string& data, const std::string& path) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      RegistryFailure("Cannot write", path, errno);
    }
    // write may take fewer bytes than offered: if 4096 of 10000 go out first, the next call offers
    // the remaining 5904 from offset 4096.
    done += static_cast<size_t>(n);
  }
}

// Writes `data` to a new file beside `path` and renames it over `path`.
void ReplaceFile(const std::string& path, const std::string& data) {
  // rename cannot cross file systems, so the new file is made in the target's own directory.
  const std::string temp = path + ".tmp." + std::to_string(getpid());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    RegistryFailure("Cannot create", temp, errno);
  }
  try {
    WriteAll(fd, data, temp);
    // Flushed before the rename; otherwise a crash could leave the registry's name on a file whose
    // data never reached the disk.
    if (fsync(fd) != 0) {
      RegistryFailure("Cannot flush", temp, errno);
    }
  } catch (...) {
    close(fd);
    unlink(temp.c_str());
    throw;
  }
  close(fd);
  if (rename(temp.c_str(), path.c_str()) != 0) {
    int error = errno;
    unlink(temp.c_str());
    RegistryFailure("Cannot replace", path, error);
  }
  std::string dir = std::filesystem::path(path).parent_path().string();
  // A bare file name has an empty parent, which stands for the working directory.
  int dir_fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    fsync(dir_fd);  // makes the rename durable; a failure here loses nothing already read
    close(dir_fd);
  }
}

}  // namespace

std::string RegistryFile::DefaultPath() {
  // A variable set to empty text counts as unset, here and for the two below.
  if (const char* file = std::getenv("KELVO_REGISTRY"); file && *file) {
    return file;
  }
  std::filesystem::path base = ".";
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
    base = data;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".local" / "share";
  }
  return (base / "kelvo" / "registry.json").string();
}

RegistryKey RegistryFile::Read() const {
  int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      return {};
    }
    RegistryFailure("Cannot read", path_, errno);
  }
  std::string text;
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      int error = errno;
      close(fd);
      RegistryFailure("Cannot read", path_, error);
    }
    if (n == 0) {
      break;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  try {
    return FromJson(text);
  } catch (const Failure& f) {
    // FromJson sees only text, so the path is added here while the number and source stay the
    // same.
    throw Failure(f.number(), f.source(), f.description() + FromUtf8(" (" + path_ + ")"));
  }
}

void RegistryFile::Update(const std::function<void(RegistryKey& root)>& change) const {
  std::filesystem::path parent = std::filesystem::path(path_).parent_path();
  // Done before locking, since the lock file lies in the same directory and open would not create
  // it.
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) {
      RegistryFailure("Cannot create the directory of", path_, ec.value());
    }
  }
  ChangeLock lock(path_);
  // Read only once the lock is held: two updates that started from the same tree would otherwise
  // each write it back, and the later would drop the earlier one's change.
  RegistryKey root = Read();
  change(root);
  ReplaceFile(path_, ToJson(root));
}

}  // namespace kelvo::registry
