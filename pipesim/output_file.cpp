#include "pipesim/output_file.h"

#include <cerrno>
#include <cstring>

#include "pipesim/console.h"

namespace pipesim {

void output_failed(FILE* f, const char* path) {
  const int err = errno;
  if (f) std::fclose(f);
  std::remove(path);
  error_printf("pipesim: cannot write %s: %s\n", path, err ? std::strerror(err) : "short write");
  throw RunStopped(kExitOutputFailed);
}

void write_output(FILE* f, const char* path, const void* data, size_t bytes) {
  errno = 0;
  if (bytes && std::fwrite(data, 1, bytes, f) != bytes) output_failed(f, path);
}

void flush_output(FILE* f, const char* path) {
  errno = 0;
  if (std::fflush(f) != 0) output_failed(f, path);
}

void close_output(FILE* f, const char* path) {
  errno = 0;
  if (std::fflush(f) != 0) output_failed(f, path);
  if (std::fclose(f) != 0) output_failed(nullptr, path);
}

}  // namespace pipesim
