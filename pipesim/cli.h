#pragma once
// pipesim's command line: input discovery (one file, a list file under
// ./raw_data/, a folder, or a launcher's packed argument) and the options that
// fill each input's RunContext.

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "pipesim/records.h"

namespace pipesim {

constexpr int kMaxPathText = 511;  // longest input path or configuration folder taken
constexpr int kMaxListLine = 255;

// Fills ctx from argv[1] (input), argv[2] (configuration folder) and the options
// from argv[3] on, then reads the input description. 0, or -1 after a value
// that is too long or a crop number out of range.
int parse_command_line(int argc, char** argv, RunContext& ctx);

// The launcher's packed argument "x&&raw&&config&&option&&value" (%5C and %20
// decoded) as the words after the program name: raw, config, option, value.
// 1 when words are filled; otherwise the status to end with (a message printed).
int unpack_packed_argument(const char* argument, std::vector<std::string>& words);

// Calls each with every line of a list file, line ends dropped and backslashes
// turned, until an empty line or the end; a line over kMaxListLine is reported
// and skipped.
void read_list_lines(FILE* list, const std::function<void(char* line)>& each);

// Splits at the last '/' or '\\': folder with its separator ("./" when there is
// none) and name.
void split_path(const char* path, char* folder, size_t folderSize, char* name, size_t nameSize);

// The system's file picker; this build has none and answers as Cancel (empty).
void pick_raw_file(char* buffer, size_t size);

// Exit statuses: kExitDone when every input found ran; kExitInputFailed when
// there was nothing to run (no argument, list file missing, no input found) or
// an input could not be run (no config.html, input missing, path too long, no
// whole frame set in it); the other inputs of a list or folder still run.
// Fatal conditions end the process on their own: 1 for a module's (and
// "Malloc Fail!"), 255 for an input's, kExitOutputFailed for a result file
// that could not be written (output_file.h).
constexpr int kExitDone = 0;
constexpr int kExitInputFailed = -1;  // 255 as the process status

// The whole program: its exit status (above). -h as the first argument prints
// the help lines.
int pipesim_main(int argc, char** argv);

}  // namespace pipesim
