#pragma once
// The one console sink of pipesim: the logger, progress lines and error lines all
// go through it. It writes to stdout unless a test (or a host) installs its own.
// A simulator that runs on a thread may bind sinks of its own there (ConsoleBinding):
// its text then goes to them, and two simulators on two threads print apart.

#include <cstdarg>
#include <cstddef>
#include <exception>

#include "pipesim/status.h"

namespace pipesim {

// Receives every finished chunk of console text (no terminator added).
using ConsoleSinkFn = void (*)(const char* text, void* user);

// Installs the process's sink; nullptr restores stdout. Set it before any thread
// prints (it is read without a lock).
void set_console_sink(ConsoleSinkFn fn, void* user);
// The sink now installed (so that a caller can put it back).
void get_console_sink(ConsoleSinkFn* fn, void** user);

// printf-style text to the sink. Long texts are not cut.
void console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void console_vprintf(const char* format, va_list args);

// Lines pipesim adds for a console user, beyond the ones it has always printed
// (warnings, output failures, what a run did not do), go to their own sink:
// standard error unless a test (or a host) installs another.
void set_error_sink(ConsoleSinkFn fn, void* user);
void get_error_sink(ConsoleSinkFn* fn, void** user);
void error_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The sinks a simulator binds on the thread that runs it. A null function stands
// for the process's sink of that kind.
struct ConsoleSinks {
  ConsoleSinkFn console = nullptr;
  void* consoleUser = nullptr;
  ConsoleSinkFn error = nullptr;
  void* errorUser = nullptr;
};

// While alive, console and error text of this thread goes to `sinks` (not copied:
// they must outlive the binding); the binding before it comes back afterwards.
// Stays on its thread.
class ConsoleBinding {
 public:
  explicit ConsoleBinding(const ConsoleSinks* sinks);
  ~ConsoleBinding();
  ConsoleBinding(const ConsoleBinding&) = delete;
  ConsoleBinding& operator=(const ConsoleBinding&) = delete;

 private:
  const ConsoleSinks* previous_;
};
// The sinks bound on this thread, null when none are.
const ConsoleSinks* bound_console();

// A condition that ends the run where no status can be returned (a result file that
// cannot be written, memory that cannot be had): its message has been printed, and
// the simulator's run catches it and ends with `status` (kExitModuleFailed,
// kExitOutputFailed of status.h).
class RunStopped : public std::exception {
 public:
  explicit RunStopped(int status) : status_(status) {}
  int status() const { return status_; }
  const char* what() const noexcept override { return "pipesim run stopped"; }

 private:
  int status_;
};

// Zeroed memory of count x size bytes (at least one byte) for std::free. When it
// cannot be had, prints "Malloc Fail!\n" and throws RunStopped(1).
void* checked_calloc(size_t count, size_t size);

}  // namespace pipesim
