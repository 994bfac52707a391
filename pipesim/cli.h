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
#include "pipesim/status.h"

namespace pipesim {

constexpr int kMaxPathText = 511;  // longest input path or configuration folder taken
constexpr int kMaxListLine = 255;

// Fills ctx from argv[1] (input), argv[2] (configuration folder) and the options
// from argv[3] on, then reads the input description. 0; -1 after a value that
// is too long or a crop number out of range (the input still runs);
// kCommandLineStopped when the description cannot be read (the program ends
// with kExitInputFailed).
constexpr int kCommandLineStopped = -2;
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

class Simulator;

// The whole program on a simulator (bound on this thread while it runs): its
// exit status (status.h). -h as the first argument prints the help lines.
int run_command_line(Simulator& sim, int argc, char** argv);

// run_command_line on a simulator of its own with the built-in stages.
int pipesim_main(int argc, char** argv);

}  // namespace pipesim
