// The file system the component uses on Windows: the system's own, unless a host or a test
// has put another in its place.
#include <mutex>

#include "platform/filesystem/file_system.h"
#include "platform/filesystem/win32/win32_file_system.h"

namespace kelvo::fs {

namespace {
std::mutex g_mutex;
std::shared_ptr<FileSystem> g_current;
}  // namespace

std::shared_ptr<FileSystem> CurrentFileSystem() {
  std::lock_guard lock(g_mutex);
  if (!g_current) {
    g_current = std::make_shared<Win32FileSystem>();
  }
  return g_current;
}

void SetCurrentFileSystem(std::shared_ptr<FileSystem> fs) {
  std::lock_guard lock(g_mutex);
  g_current = std::move(fs);
}

}  // namespace kelvo::fs
