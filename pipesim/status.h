#pragma once
// How a pipesim run ends. Stages, loaders and the input description hand a
// status up; only the console layer (pipesim_main) turns it into the process's
// exit status.

namespace pipesim {

// Exit statuses: kExitDone when every input found ran; kExitInputFailed when
// there was nothing to run (no argument, list file missing, no input found), an
// input could not be run (no config.html, input missing, path too long, no whole
// frame set in it) or its description, its pages (one that cannot be read, ends
// inside its tables or puts no module in the flow) or its tuning was refused; kExitModuleFailed
// when a stage could not go on or memory could not be had ("Malloc Fail!");
// kExitOutputFailed when a result file could not be written (output_file.h).
constexpr int kExitDone = 0;
constexpr int kExitInputFailed = -1;  // 255 as the process status
constexpr int kExitModuleFailed = 1;
constexpr int kExitOutputFailed = 2;

// What a stage's processing returns when it cannot go on (its message printed):
// the frame flow stops and the run ends with kExitModuleFailed. Every other
// result of a stage is informative only.
constexpr int kModuleFailed = -100;

// What a loader step returns when the input's tuning cannot be used (its message
// printed): the run stops and ends with kExitInputFailed. Every other result of
// a step is informative only.
constexpr int kStepFailed = -100;

}  // namespace pipesim
