#pragma once
// Captures everything pipesim prints through its console sink while in scope;
// the sink before it comes back afterwards, so captures nest.

#include <cstdio>
#include <string>

#include "pipesim/console.h"

namespace pipesim_test {

class ConsoleCapture {
 public:
  ConsoleCapture() {
    pipesim::get_console_sink(&previous_, &previousUser_);
    pipesim::set_console_sink(&append, &text_);
  }
  ~ConsoleCapture() { pipesim::set_console_sink(previous_, previousUser_); }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  static void append(const char* s, void* user) { static_cast<std::string*>(user)->append(s); }
  std::string text_;
  pipesim::ConsoleSinkFn previous_ = nullptr;
  void* previousUser_ = nullptr;
};

// The same for the error sink (what pipesim prints on standard error).
class ErrorCapture {
 public:
  ErrorCapture() {
    pipesim::get_error_sink(&previous_, &previousUser_);
    pipesim::set_error_sink(&append, &text_);
  }
  ~ErrorCapture() { pipesim::set_error_sink(previous_, previousUser_); }
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;

  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  static void append(const char* s, void* user) { static_cast<std::string*>(user)->append(s); }
  std::string text_;
  pipesim::ConsoleSinkFn previous_ = nullptr;
  void* previousUser_ = nullptr;
};

// For death tests: the child's console goes to stderr, where gtest matches it.
inline void console_to_stderr() {
  pipesim::set_console_sink([](const char* s, void*) { std::fputs(s, stderr); }, nullptr);
}

// The status of the RunStopped that fn throws; kNoStop when it throws none.
constexpr int kNoStop = -1000;
template <class Fn>
int stop_status_of(Fn fn) {
  try {
    fn();
  } catch (const pipesim::RunStopped& stop) {
    return stop.status();
  }
  return kNoStop;
}

}  // namespace pipesim_test
