/*
 * Writes result data through a stdio stream and turns a failed step into one message and a stopped
 * run. The write, flush and close functions clear errno, then hand a failure to output_failed,
 * which uses the thread's noted folder to explain a missing path.
 */
#include "pipesim/output_file.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "pipesim/console.h"

namespace pipesim {

namespace {

// Kept per thread: one simulator runs on one thread (simulator.h).
thread_local std::string outputFolder;
thread_local int outputFolderErrno = 0;

// The separator test keeps the folder "out" from matching "output/a.bin", while "out/a.bin"
// matches.
bool under_output_folder(const char* path) {
  return !outputFolder.empty() && std::strncmp(path, outputFolder.c_str(), outputFolder.size()) == 0 &&
         (path[outputFolder.size()] == '/' || outputFolder.back() == '/');
}

}  // namespace

void note_output_folder(const char* folder, int makeErrno) {
  outputFolder = folder ? folder : "";
  outputFolderErrno = makeErrno;
}

void output_failed(FILE* f, const char* path) {
  // Saved first, since fclose and remove can overwrite errno.
  int err = errno;
  if (err == ENOENT && outputFolderErrno != 0 && under_output_folder(path)) err = outputFolderErrno;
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
  // The stream is gone even when fclose fails, so null prevents a second close.
  if (std::fclose(f) != 0) output_failed(nullptr, path);
}

}  // namespace pipesim
