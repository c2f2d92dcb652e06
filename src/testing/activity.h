// What a process's threads are doing, read from /proc: the processor time they have used and whether one is
// runnable, for tests that wait until the other threads of this process have nothing left to do.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace fq::testing {

// Whether a thread is running or waiting for a processor (on a loaded machine a thread can wait long enough,
// using no time, to look idle), and the processor time (ns) the threads have used.
struct Activity {
  uint64_t ns = 0;
  bool runnable = false;
};

// The processor time the calling thread has used, in milliseconds: for timing
// bounds that a loaded machine must not trip.
inline double ThreadCpuMs() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The threads of `pid`, thread `skip` left out.
inline Activity ThreadsActivity(pid_t pid, pid_t skip = 0) {
  Activity out;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    if (skip != 0 && task.path().filename() == std::to_string(skip)) continue;
    std::ifstream sched(task.path() / "schedstat");
    uint64_t ns = 0;
    if (sched >> ns) out.ns += ns;
    // "tid (name) S ...": the state follows the name's closing parenthesis.
    std::ifstream statFile(task.path() / "stat");
    const std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'R') out.runnable = true;
  }
  return out;
}

// Waits until `look()` shows no work for `idleFor`: no thread runnable and next to no processor time used
// (an idle process's timers and wake-ups). Gives up after `limit`; true when idle.
template <class Look>
bool WaitIdle(Look look, std::chrono::milliseconds idleFor, std::chrono::milliseconds limit) {
  constexpr uint64_t kNoiseNs = 2'000'000;
  const auto start = std::chrono::steady_clock::now();
  Activity base = look();
  auto idleFrom = start;
  while (std::chrono::steady_clock::now() - start < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const Activity now = look();
    const auto at = std::chrono::steady_clock::now();
    if (now.runnable || now.ns > base.ns + kNoiseNs || now.ns < base.ns) {  // fewer: a thread ended
      base = now;
      idleFrom = at;
    } else if (at - idleFrom >= idleFor) {
      return true;
    }
  }
  return false;
}

}  // namespace fq::testing
