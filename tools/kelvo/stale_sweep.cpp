#include "kelvo/stale_sweep.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "names/reserved_names.h"

namespace kelvo::tool {

int RemoveStaleReservedFiles(const std::filesystem::path& dir, std::chrono::seconds older_than,
                             std::time_t now) {
  DIR* d = opendir(dir.c_str());
  if (!d) {
    return 0;
  }
  const std::time_t cutoff = now - older_than.count();
  std::vector<std::string> stale;
  while (const dirent* e = readdir(d)) {
    struct stat st;
    if (!names::IsReservedName(std::string_view(e->d_name)) ||
        fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) {
      continue;
    }
    if (st.st_ctime < cutoff) {
      stale.emplace_back(e->d_name);
    }
  }
  int removed = 0;
  for (const std::string& name : stale) {
    if (unlinkat(dirfd(d), name.c_str(), 0) == 0) {
      ++removed;
    }
  }
  closedir(d);
  return removed;
}

}  // namespace kelvo::tool
