#pragma once
// Crash reports: a signal handler that writes a text report (time, signal, fault
// address, thread, backtrace, memory map) into dump/assit_<yyyyMMddhhmmsszzz>.dmp
// and then lets the process die by the same signal.

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>

namespace iq_platform {

// Broken-down local time of a report.
struct DumpTime {
    int year = 1970;
    int month = 1; // 1..12
    int day = 1;   // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// Calendar fields of a count of milliseconds since 1970-01-01 00:00:00 (local
// offset already added). Async-signal-safe.
DumpTime dumpTimeFromMs(int64_t ms);

// "assit_" + yyyyMMddhhmmsszzz + ".dmp" into out; false when out is too small.
// Async-signal-safe.
bool crashDumpFileName(const DumpTime &time, char *out, size_t size);
std::string crashDumpFileName(const DumpTime &time);

// Keeps the dump folder and the local UTC offset for the handler and loads what
// backtrace() needs. Called by installCrashHandler; tests call it alone.
void prepareCrashDump(const std::string &dumpFolder);

// prepareCrashDump, then handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT
// on an alternate stack. false when a handler could not be installed.
bool installCrashHandler(const std::string &dumpFolder);

// Writes one report for the signal into the kept folder (created when missing; a
// failure writes nothing). nowMs >= 0 replaces the clock (local milliseconds since
// 1970). Always returns 1. Async-signal-safe.
int writeCrashDump(int signo, const siginfo_t *info, int64_t nowMs = -1);

} // namespace iq_platform
