#pragma once

// The runs of the simulator programs from the working folder's simulator/:
// paramreport turns config.dat into config.html, pipesim runs one RAW on it
// and its 8-bit 4:2:2 dump is moved beside the RAW.
//
// Threads: each call starts one child process (argument lists, no shell) in
// the working folder (the current folder), waits for it in the calling thread
// (a worker; the GUI thread is never blocked by a run) and returns once it has
// ended. Calls are made one after the other; nothing is kept between them.
#include <QString>

#include <atomic>

// The named time-outs and the cancel polling of the waits; tests shorten them.
struct SimulatorRunTimes
{
    int paramreportMs = 120 * 1000;    // a conversion
    int pipesimMs = 30 * 60 * 1000;    // one RAW
    int pollMs = 50;                   // how often a wait looks at the cancel flag
};
SimulatorRunTimes &simulator_run_times();

// Both programs refuse longer paths: a run with one starts nothing.
constexpr int kSimulatorPathBytes = 511;

// <working folder>/result, where pipesim writes.
QString simulator_result_folder();

// The YUV a run of pipesim leaves beside the RAW: its absolute path followed by
// "_conv422_422SP_8b.yuv_", the suffix and ".yuv".
QString simulator_expected_output(const QString &rawPath, const QString &suffix);

// "" when both programs are executable files in simulator/ and the default
// pages config_full.html and config_v2.html lie in configFolder; else what is
// missing ("; " between the items).
QString check_simulator_setup(const QString &configFolder);

// paramreport <cfg>/config.dat <cfg>/config.html -go 14. The old config.html is
// removed first; true only when the program ended by itself with status 0
// within its time-out and wrote a new config.html. On false no config.html is
// left, one failure line is logged (with the last output of the program) and
// the reason is given in *failure. cancel, when set, stops the run at once.
bool run_param_converter(const QString &configFolder, const std::atomic<bool> *cancel = nullptr,
                         QString *failure = nullptr);

// pipesim <raw> <cfg> -s <suffix>, then the output moved from result/ to
// simulator_expected_output. Stale outputs beside the RAW and in result/ are
// removed first. True when pipesim ended by itself with status 0 (every input
// ran; 1 is a module's fatal error) within its time-out, wrote the output, and the output is in
// place beside the RAW. A failed run collects nothing and removes its file in
// result/; a failed move keeps it there. Failures are logged in one line.
bool run_simulator_on_raw(const QString &rawPath, const QString &configFolder, const QString &suffix,
                          const std::atomic<bool> *cancel = nullptr, QString *failure = nullptr);
