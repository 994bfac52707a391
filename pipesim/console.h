#pragma once
// The one console sink of pipesim: the logger, progress lines and error lines all
// go through it. It writes to stdout unless a test (or a host) installs its own.

#include <cstdarg>
#include <cstddef>

namespace pipesim {

// Receives every finished chunk of console text (no terminator added).
using ConsoleSinkFn = void (*)(const char* text, void* user);

// Installs a sink; nullptr restores stdout. Returns nothing; not thread-safe
// (pipesim runs on one thread).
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

// Fatal input condition: the message has been printed already; flushes and ends
// the process with the given code (-1 -> exit status 255).
[[noreturn]] void pipesim_fatal(int code);

// A host that must outlive a fatal input (the fuzz targets) installs a handler
// that leaves by an exception; nullptr restores the exit.
using FatalHandlerFn = void (*)(int code);
void set_fatal_handler(FatalHandlerFn fn);

// Zeroed memory of count x size bytes (at least one byte) for std::free. When it
// cannot be had, prints "Malloc Fail!\n" and ends the process with code 1.
void* checked_calloc(size_t count, size_t size);

}  // namespace pipesim
