#pragma once
// Checked writes of pipesim's result files (dumps, gain tables). A failed open,
// write, flush or close (a full disk, a folder missing or not writable) names
// the file and the reason on the error sink, removes the partial file and stops
// the run (RunStopped, exit status kExitOutputFailed): a result is written whole
// or not at all, and a script sees the failure.

#include <cstddef>
#include <cstdio>

#include "pipesim/status.h"

namespace pipesim {

// Reports `path` with the reason errno holds now, closes `f` (when not null),
// removes the file and stops the run. A file under the output folder noted below
// that is missing for want of the folder is reported with the folder's reason.
[[noreturn]] void output_failed(FILE* f, const char* path);

// The output folder of the run on this thread, and the errno of its making when
// it could not be made (0 when it could, or was there): a file under it is then
// reported with that reason ("Permission denied", "Not a directory"), not with
// the "No such file or directory" of its open.
void note_output_folder(const char* folder, int makeErrno);

// fwrite of all `bytes`, fflush and fclose; each stops the run on failure.
void write_output(FILE* f, const char* path, const void* data, size_t bytes);
void flush_output(FILE* f, const char* path);
void close_output(FILE* f, const char* path);

}  // namespace pipesim
