// The crash log "panic.log" and the recovery of faults in background work.
//
// A fault here is an exception that escapes a unit of work, std::terminate, or
// one of the fatal signals SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT.
#pragma once

#include <string>
#include <string_view>

#include "apperr/error.h"
#include "logging/logging.h"

namespace fq::logging {

inline constexpr std::string_view kCrashLogName = "panic.log";

// Creates `dir` (mode 0700), opens dir/panic.log for appending (mode 0600) and
// makes it the process's crash output: from then on a fatal fault writes a
// report with its stack there as well as to the error stream. The report is
// written with async-signal-safe calls only; `version` goes into it.
Err InstallCrashLog(const std::string& dir, const std::string& version = {});

// While a MainGuard lives on a thread, an exception that ends the process from
// that thread first appends a "PANIC" entry (version, the fault's text and the
// stack at the throw) to dir/panic.log; the process then still ends with the
// fatal report. Meant to be held for the whole of start-up and the event loop.
class [[nodiscard]] MainGuard {
 public:
  MainGuard(std::string dir, std::string version);
  ~MainGuard();
  MainGuard(const MainGuard&) = delete;
  MainGuard& operator=(const MainGuard&) = delete;

 private:
  std::string dir_;
  std::string version_;
  MainGuard* previous_;
  friend void onTerminate();
};

inline MainGuard GuardMain(std::string dir, std::string version) {
  return MainGuard(std::move(dir), std::move(version));
}

// Appends "\n=== <kind> at yyyy-mm-dd hh:mm:ss.mmm ===\n<text>\n" to
// dir/panic.log, creating the folder and file as InstallCrashLog does. Every
// failure is ignored: this runs while the process is failing.
void AppendCrash(const std::string& dir, std::string_view kind, std::string_view text);

// Call only inside a catch block: logs the exception being handled at ERROR as
// "panic recovered" with "op", "panic" (its text) and "stack" (the stack where
// it was thrown). A logger that drops records makes this silent.
void Recover(const Logger& logger, std::string_view op);

// The text of the exception being handled (what(), or its type's name) and
// the stack where it was thrown; call only inside a catch block.
std::string CurrentExceptionText();
std::string CurrentExceptionStack();

// The calling thread's current stack as text, one frame per line.
std::string StackTrace(int skip = 0);

}  // namespace fq::logging
