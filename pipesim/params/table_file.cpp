/*
 * Opens a table file for binary reading and refuses directories, which fopen accepts on some
 * systems; the caller closes it.
 */
#include "pipesim/params/table_file.h"

#include <sys/stat.h>

namespace pipesim {

FILE* open_table_file(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return nullptr;
  struct stat info;
  if (fstat(fileno(f), &info) != 0 || S_ISDIR(info.st_mode)) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

}  // namespace pipesim
