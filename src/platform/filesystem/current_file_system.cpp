// Placeholder until the POSIX file system lands.
#include "platform/filesystem/file_system.h"

#include <mutex>

namespace kelvo::fs {
namespace {
std::mutex g_mutex;
std::shared_ptr<FileSystem> g_current;
}  // namespace
std::shared_ptr<FileSystem> CurrentFileSystem() {
  std::lock_guard lock(g_mutex);
  return g_current;
}
void SetCurrentFileSystem(std::shared_ptr<FileSystem> fs) {
  std::lock_guard lock(g_mutex);
  g_current = std::move(fs);
}
}  // namespace kelvo::fs
