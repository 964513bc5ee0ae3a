// The process's default file system: the one the host set, else the system's own.
#include <mutex>

#include "platform/filesystem/file_system.h"
#include "platform/filesystem/system_file_system.h"

namespace kelvo::fs {

namespace {
std::mutex g_mutex;
std::shared_ptr<FileSystem> g_current;
}  // namespace

std::shared_ptr<FileSystem> DefaultFileSystem() {
  std::lock_guard lock(g_mutex);
  if (!g_current) {
    g_current = SystemFileSystem();
  }
  return g_current;
}

void SetDefaultFileSystem(std::shared_ptr<FileSystem> fs) {
  std::lock_guard lock(g_mutex);
  g_current = std::move(fs);
}

}  // namespace kelvo::fs
