// Crash reports into "panic.log": the fatal-signal and terminate handlers,
// the start-up guard, and the recovery of faults in background work.
//
// [SECTION] signal-safe text
// [SECTION] fatal report
// [SECTION] install and guard
// [SECTION] entries, recovery and stacks
#include "logging/crash.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include "base/os.h"
#include "base/text.h"
#include "logging/throwsite.h"

namespace fq::logging {

namespace {

// -----------------------------------------------------------------------------
// [SECTION] signal-safe text
// Everything a signal handler touches lives in fixed storage and is formatted
// by hand: no allocation, no locale, no stdio.
// -----------------------------------------------------------------------------

int gCrashFd = -1;
char gVersion[128];
long gUtcOffset = 0;  // seconds east of UTC, taken when the crash log was installed
std::atomic<int> gReporting{0};
std::atomic<int> gReportDone{0};
thread_local MainGuard* gGuard = nullptr;

// A fixed-size line builder for the handlers.
struct SafeBuf {
  char data[1024];
  size_t len = 0;
  void add(const char* s) { add(s, std::strlen(s)); }
  void add(const char* s, size_t n) {
    for (size_t i = 0; i < n && len < sizeof data; ++i) data[len++] = s[i];
  }
  void num(long v, int width) {
    char tmp[24];
    int n = 0;
    bool neg = v < 0;
    unsigned long u = neg ? static_cast<unsigned long>(-v) : static_cast<unsigned long>(v);
    do {
      tmp[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0 && n < 22);
    while (n < width && n < 22) tmp[n++] = '0';
    if (neg) add("-", 1);
    while (n > 0) add(&tmp[--n], 1);
  }
};

void writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// yyyy-mm-dd hh:mm:ss.mmm in the local zone (the offset of install time).
void addStamp(SafeBuf& b, long offset) {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  long long secs = static_cast<long long>(ts.tv_sec) + offset;
  long long days = secs / 86400;
  long long rem = secs % 86400;
  if (rem < 0) {
    rem += 86400;
    days -= 1;
  }
  // Civil date from days since 1970-01-01 (H. Hinnant's algorithm).
  long long z = days + 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = yoe + era * 400;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  long long d = doy - (153 * mp + 2) / 5 + 1;
  long long m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  b.num(static_cast<long>(y), 4);
  b.add("-");
  b.num(static_cast<long>(m), 2);
  b.add("-");
  b.num(static_cast<long>(d), 2);
  b.add(" ");
  b.num(static_cast<long>(rem / 3600), 2);
  b.add(":");
  b.num(static_cast<long>(rem % 3600 / 60), 2);
  b.add(":");
  b.num(static_cast<long>(rem % 60), 2);
  b.add(".");
  b.num(static_cast<long>(ts.tv_nsec / 1000000), 3);
}

const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
  }
  return "signal";
}

// -----------------------------------------------------------------------------
// [SECTION] fatal report
// -----------------------------------------------------------------------------

// "\n=== FATAL at <stamp> ===\nVersion: v\n<label><detail>\n\n<frames>\n" to the
// crash log and the error stream.
void writeFatal(const char* label, const char* detail, size_t detailLen, void* const* frames, int count) {
  SafeBuf b;
  b.add("\n=== FATAL at ");
  addStamp(b, gUtcOffset);
  b.add(" ===\nVersion: ");
  b.add(gVersion);
  b.add("\n");
  b.add(label);
  b.add(detail, detailLen);
  b.add("\n\n");
  int fds[2] = {gCrashFd, 2};
  for (int fd : fds) {
    if (fd < 0) continue;
    writeAll(fd, b.data, b.len);
    backtrace_symbols_fd(frames, count, fd);
    writeAll(fd, "\n", 1);
  }
}

// Only the first fault reports; a second one (another thread, or the abort
// that follows a terminate) waits for that report and then ends the process.
bool claimReport() {
  if (gReporting.exchange(1) == 0) return true;
  for (int i = 0; i < 200 && gReportDone.load() == 0; ++i) {
    struct timespec ts {0, 10 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  return false;
}

void onSignal(int sig, siginfo_t*, void*) {
  if (claimReport()) {
    void* frames[64];
    int n = backtrace(frames, 64);
    const char* name = signalName(sig);
    writeFatal("Signal: ", name, std::strlen(name), frames, n);
    gReportDone.store(1);
  }
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

std::string panicText(const std::string& version, const std::string& fault, const std::string& stack) {
  return "Version: " + version + "\nPanic: " + fault + "\n\n" + stack;
}

}  // namespace

// Runs on the thread that failed, at the throw when nothing catches (the stack
// is still whole) or wherever std::terminate was called.
void onTerminate() {
  std::string text = "terminate called without an active exception";
  std::string stack;
  if (std::current_exception()) {
    text = CurrentExceptionText();
    stack = CurrentExceptionStack();
  } else {
    stack = StackTrace(1);
  }
  if (MainGuard* g = gGuard) AppendCrash(g->dir_, "PANIC", panicText(g->version_, text, stack));
  if (claimReport()) {
    void* frames[64];
    int n = backtrace(frames, 64);
    std::string detail = std::current_exception() ? "uncaught exception: " + text : text;
    writeFatal("Terminate: ", detail.data(), detail.size(), frames, n);
    gReportDone.store(1);
  }
  std::abort();
}

namespace {

void installTerminate() {
  static std::atomic<bool> done{false};
  if (!done.exchange(true)) std::set_terminate(onTerminate);
}

}  // namespace

// -----------------------------------------------------------------------------
// [SECTION] install and guard
// -----------------------------------------------------------------------------

Err InstallCrashLog(const std::string& dir, const std::string& version) {
  if (Err e = base::MkdirAll(dir, 0700)) return e;
  std::string path = dir + "/" + std::string(kCrashLogName);
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return base::NewPathError("open", path, errno);
  // The handlers keep a descriptor of their own; ours is closed at once.
  int keep = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int dupErr = errno;
  ::close(fd);
  if (keep < 0) return base::NewPathError("dup", path, dupErr);

  int old = gCrashFd;
  gCrashFd = keep;
  if (old >= 0) ::close(old);
  std::snprintf(gVersion, sizeof gVersion, "%s", version.c_str());
  time_t now = time(nullptr);
  struct tm tm {};
  localtime_r(&now, &tm);
  gUtcOffset = tm.tm_gmtoff;

  // The first backtrace loads the unwinder; do it now rather than in a handler.
  void* warm[2];
  backtrace(warm, 2);

  // A stack overflow can only be reported from a stack of its own.
  static char altStack[64 * 1024];
  stack_t ss {};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  sigaltstack(&ss, nullptr);

  struct sigaction sa {};
  sa.sa_sigaction = onSignal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &sa, nullptr);
  installTerminate();
  return {};
}

MainGuard::MainGuard(std::string dir, std::string version)
    : dir_(std::move(dir)), version_(std::move(version)), previous_(gGuard) {
  installTerminate();
  gGuard = this;
}

MainGuard::~MainGuard() { gGuard = previous_; }

// -----------------------------------------------------------------------------
// [SECTION] entries, recovery and stacks
// -----------------------------------------------------------------------------

void AppendCrash(const std::string& dir, std::string_view kind, std::string_view text) {
  if (base::MkdirAll(dir, 0700)) return;
  std::string path = dir + "/" + std::string(kCrashLogName);
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  char frac[8];
  std::snprintf(frac, sizeof frac, ".%03d", static_cast<int>(ms));
  std::string entry = "\n=== ";
  entry += kind;
  entry += " at " + base::FormatLocal(now, "%Y-%m-%d %H:%M:%S") + frac + " ===\n";
  entry += text;
  entry += "\n";
  writeAll(fd, entry.data(), entry.size());
  ::close(fd);
}

namespace {

std::string demangledType(const std::type_info* t) {
  if (t == nullptr) return "unknown exception";
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(t->name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? name.get() : t->name();
}

// "binary(mangled+0x1f) [0x...]" with the function name demangled.
std::string symbolLine(const char* raw) {
  std::string s = raw;
  size_t open = s.find('(');
  size_t plus = s.find('+', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return s;
  std::string mangled = s.substr(open + 1, plus - open - 1);
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status),
                                              std::free);
  if (status != 0 || !name) return s;
  return s.substr(0, open + 1) + name.get() + s.substr(plus);
}

std::string framesText(void* const* frames, int count) {
  if (count <= 0) return {};
  std::unique_ptr<char*, void (*)(void*)> syms(backtrace_symbols(frames, count), std::free);
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += syms ? symbolLine(syms.get()[i]) : "?";
    out += '\n';
  }
  return out;
}

}  // namespace

std::string StackTrace(int skip) {
  void* frames[64];
  int n = backtrace(frames, 64);
  int drop = std::min(n, skip + 1);  // this function's own frame too
  return framesText(frames + drop, n - drop);
}

std::string CurrentExceptionText() {
  if (!std::current_exception()) return "no exception";
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (const char* s) {
    return s;
  } catch (const std::string& s) {
    return s;
  } catch (...) {
    return demangledType(abi::__cxa_current_exception_type());
  }
}

std::string CurrentExceptionStack() {
  const auto& site = detail::LastThrowSite();
  // Frame 0 is the throw hook itself.
  if (site.count > 1) return framesText(site.frames + 1, site.count - 1);
  return StackTrace(1);
}

void Recover(const Logger& logger, std::string_view op) {
  if (!logger.Enabled(Level::Error)) return;
  logger.Error("panic recovered", {{"op", op}, {"panic", CurrentExceptionText()}, {"stack", CurrentExceptionStack()}});
}

}  // namespace fq::logging
