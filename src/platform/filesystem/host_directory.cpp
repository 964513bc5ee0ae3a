/*
 * Reads a host directory through one open stream and turns what stat reports into Entry values.
 * Open yields the stream, Next walks its names, and Stat and PathOf serve a name found there,
 * whose results EntryOf combines. Stat needs the stream still open, so it has to come before
 * Close.
 */
#include "platform/filesystem/host_directory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/codepage/codepage.h"
#include "platform/filesystem/errno_failure.h"
#include "platform/filesystem/hidden_system_bits.h"

namespace kelvo::fs {

std::uint32_t AttributesOf(const struct stat& st, const std::string* host_path) {
  if (S_ISLNK(st.st_mode)) {
    return kNormal;
  }
  // Links have returned by now, so the extended attribute is read only for other file types.
  std::uint32_t bits = host_path ? ReadHiddenSystem(*host_path) : 0;
  if (S_ISDIR(st.st_mode)) {
    bits |= kDirectory;
  }
  if (!(st.st_mode & S_IWUSR)) {
    bits |= kReadOnly;
  }
  // kNormal stands for the absence of other bits: a writable regular file with nothing stored gets
  // it, a writable directory gets just kDirectory.
  return bits == 0 ? kNormal : bits;
}

Entry EntryOf(std::string_view name, const struct stat& st, const std::string* host_path) {
  Entry e;
  e.name = codepage::BytesToText({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()});
  e.size = S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : 0;
  e.attributes = AttributesOf(st, host_path);
  e.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  e.changed_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  return e;
}

std::unique_ptr<HostDirectory> HostDirectory::Open(const std::string& host_path, bool follow_link,
                                                   int* error) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW);
  int fd = open(host_path.c_str(), flags);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  DIR* dir = fdopendir(fd);
  if (!dir) {
    *error = errno;
    // fdopendir takes over the descriptor only when it succeeds, so a failure leaves it to be
    // closed here, after errno has been saved.
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<HostDirectory>(new HostDirectory(dir, host_path));
}

HostDirectory::~HostDirectory() { Close(); }

std::optional<HostDirectory::Item> HostDirectory::Next() {
  if (!dir_) {
    return std::nullopt;
  }
  for (;;) {
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    dirent* d = readdir(dir_);
    if (!d) {
      if (errno != 0) {
        RaiseErrno(errno);
      }
      return std::nullopt;
    }
    // A host name may hold "\", which no Windows path can spell: joined to its directory's
    // path it would name something else, even outside the directory ("x\..\..\y").
    if (std::strchr(d->d_name, '\\') == nullptr) {
      return Item{d->d_name, d->d_type};
    }
  }
}

bool HostDirectory::Stat(std::string_view name, struct stat& st, int* error) const {
  // fstatat needs a terminated string, which a string_view does not promise.
  std::string n(name);
  if (fstatat(dirfd(dir_), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    return true;
  }
  *error = errno;
  return false;
}

std::string HostDirectory::PathOf(std::string_view name) const {
  std::string p = path_;
  if (p.empty() || p.back() != '/') {
    p.push_back('/');
  }
  p.append(name);
  return p;
}

void HostDirectory::Close() {
  if (dir_) {
    closedir(dir_);
  }
  // A second Close, such as the destructor's, then does nothing, and Next reports the end.
  dir_ = nullptr;
}

}  // namespace kelvo::fs
