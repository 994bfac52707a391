/*
 * Thin wrappers over POSIX calls that report failure through a plain return value, an empty result
 * or not at all.
 */
#include "platform/fs_shim.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace iq_platform {

int make_dir(const char* path) { return mkdir(path, 0777) == 0 ? 0 : -1; }

bool path_exists(const char* path) { return path && access(path, F_OK) == 0; }

void current_dir(char* buf, size_t size) {
  if (size == 0) return;
  if (!getcwd(buf, size)) buf[0] = '\0';
}

void raise_open_file_limit(int wanted) {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return;
  rlim_t target = static_cast<rlim_t>(wanted);
  if (lim.rlim_max != RLIM_INFINITY && target > lim.rlim_max) target = lim.rlim_max;
  // A soft limit already high enough is left alone, so the call never lowers it.
  if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur >= target) return;
  lim.rlim_cur = target;
  setrlimit(RLIMIT_NOFILE, &lim);
}

std::vector<std::string> list_matching(const char* folder, const char* pattern) {
  std::vector<std::string> names;
  // A null or empty folder means the working folder.
  DIR* dir = opendir(folder && *folder ? folder : ".");
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    // With flags 0 a leading dot is not special: the pattern * also matches hidden entries, . and
    // .. as well.
    if (fnmatch(pattern, entry->d_name, 0) == 0) names.emplace_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

void to_forward_slashes(char* text) {
  for (; text && *text; ++text) {
    if (*text == '\\') *text = '/';
  }
}

}  // namespace iq_platform
