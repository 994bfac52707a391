#pragma once
// One pipesim input from start to end: parameter pages, pipeline, per-input
// tuning, then frame set by frame set the samples, the register loading with
// the closed AWB loop and the frame flow; at the end the extra MFNR flows and
// the release of everything per input.

#include <cstdint>

#include "pipesim/records.h"

namespace pipesim {

class Simulator;

constexpr int kRunDone = 0;
constexpr int kRunAbandoned = -1;  // no config.html, or the input is missing
constexpr int kRunNoFrame = -2;    // the input gave no frame set to simulate (said on stderr)
// The run stopped (its message printed): the program ends at once with the exit
// status run_stop_status names, the inputs after it are not run.
constexpr int kRunStoppedInput = -3;   // the input's description, pages or tuning were refused
constexpr int kRunStoppedModule = -4;  // a stage could not go on, or memory could not be had
constexpr int kRunStoppedOutput = -5;  // a result file could not be written

// The exit status of a stopped run (kExitInputFailed, kExitModuleFailed,
// kExitOutputFailed); kExitDone for the other results.
int run_stop_status(int runResult);

// One input with the simulator (bound on this thread for the run): kRunDone,
// kRunAbandoned, kRunNoFrame or one of the kRunStopped results.
int run_simulation(Simulator& sim, RunContext& ctx);

// Samples of one frame as read (16-bit in the slot, or bytes in raw8 for 8-bit
// input) converted in the slot to the processing depth; `scratch` holds a frame
// while YUV samples are rearranged. `exposuresPerSet` is P. Exposed for tests.
void convert_frame_samples(uint16_t* slot, const uint8_t* raw8, uint16_t* scratch, int64_t planeSamples,
                           int64_t frameSamples, int inputBits, int processingBits, int fileFormat,
                           int yuvLayout, int exposuresPerSet);

// Appends one line to "stategyResult.txt" in the working folder (opened and
// closed for each line; a file that cannot be opened is skipped silently).
void append_strategy_line(const char* format, ...) __attribute__((format(printf, 1, 2)));


}  // namespace pipesim
