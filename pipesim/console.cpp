/*
 * Formats printf-style text in full and passes it to a sink, with console text and error text kept
 * apart. The sink comes from the current thread's binding if that has one of the kind, else from
 * the process-wide setting, so a binding with a null error function still redirects console text.
 * Bindings form a stack held by their own objects. A failed allocation reports through the same
 * console path before it throws.
 */
#include "pipesim/console.h"

#include <cstdio>
#include <cstdlib>
#include <string>


namespace pipesim {

namespace {

void stdout_sink(const char* text, void*) { std::fputs(text, stdout); }
void stderr_sink(const char* text, void*) {
  std::fflush(stdout);  // keeps the two streams in order on a terminal
  std::fputs(text, stderr);
}

ConsoleSinkFn g_sink = stdout_sink;
void* g_sinkUser = nullptr;
ConsoleSinkFn g_errorSink = stderr_sink;
void* g_errorSinkUser = nullptr;

// printf-style text, formatted whole, to one sink.
void vprint_to(ConsoleSinkFn sink, void* user, const char* format, va_list args) {
  char small[1024];
  va_list again;
  // The first vsnprintf uses up args, so the second pass for long text needs its own copy.
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  if (n < 0) {
    va_end(again);
    return;
  }
  // n leaves out the terminator: 1023 characters still fit in small, 1024 take the heap path.
  if (static_cast<size_t>(n) < sizeof small) {
    sink(small, user);
  } else {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, again);
    big.resize(static_cast<size_t>(n));
    sink(big.c_str(), user);
  }
  va_end(again);
}

}  // namespace

void set_console_sink(ConsoleSinkFn fn, void* user) {
  g_sink = fn ? fn : stdout_sink;
  g_sinkUser = fn ? user : nullptr;
}

void get_console_sink(ConsoleSinkFn* fn, void** user) {
  *fn = g_sink;
  *user = g_sinkUser;
}

namespace {
thread_local const ConsoleSinks* t_bound = nullptr;
}  // namespace

// Keeps the outer binding for the destructor to put back, so nested bindings must end in reverse
// order.
ConsoleBinding::ConsoleBinding(const ConsoleSinks* sinks) : previous_(t_bound) { t_bound = sinks; }
ConsoleBinding::~ConsoleBinding() { t_bound = previous_; }
const ConsoleSinks* bound_console() { return t_bound; }

void console_vprintf(const char* format, va_list args) {
  if (t_bound && t_bound->console) {
    vprint_to(t_bound->console, t_bound->consoleUser, format, args);
  } else {
    vprint_to(g_sink, g_sinkUser, format, args);
  }
}

void console_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  console_vprintf(format, args);
  va_end(args);
}

void set_error_sink(ConsoleSinkFn fn, void* user) {
  g_errorSink = fn ? fn : stderr_sink;
  g_errorSinkUser = fn ? user : nullptr;
}

void get_error_sink(ConsoleSinkFn* fn, void** user) {
  *fn = g_errorSink;
  *user = g_errorSinkUser;
}

void error_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (t_bound && t_bound->error) {
    vprint_to(t_bound->error, t_bound->errorUser, format, args);
  } else {
    vprint_to(g_errorSink, g_errorSinkUser, format, args);
  }
  va_end(args);
}

void* checked_calloc(size_t count, size_t size) {
  // calloc may return null for zero bytes, which would look like a failure, so one byte is asked
  // for instead.
  void* p = count && size ? std::calloc(count, size) : std::calloc(1, 1);
  if (!p) {
    console_printf("Malloc Fail!\n");
    throw RunStopped(kExitModuleFailed);
  }
  return p;
}

}  // namespace pipesim
