// Shared test support: temporary folders, error expectations and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "apperr/error.h"

#define EXPECT_OK(expr)                              \
  do {                                               \
    const ::fq::Err fq_err_ = ::fq::testing::ErrOf(expr); \
    EXPECT_FALSE(fq_err_) << fq_err_.Text();         \
  } while (0)
#define ASSERT_OK(expr)                              \
  do {                                               \
    const ::fq::Err fq_err_ = ::fq::testing::ErrOf(expr); \
    ASSERT_FALSE(fq_err_) << fq_err_.Text();         \
  } while (0)

namespace fq::testing {

inline Err ErrOf(const Err& e) { return e; }
template <class T>
Err ErrOf(const Result<T>& r) {
  return r.error();
}

// A fresh folder under the system temp folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

// Polls `done` every few milliseconds until it holds or `limit` passes; for
// tests that wait on another thread or process instead of sleeping a guess.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

// What a process and the processes it started are doing now, read from /proc:
// their CPU time so far (clock ticks, user and system) and whether any of their
// threads is running or waiting for a processor.
struct ProcessActivity {
  uint64_t Ticks = 0;
  bool Runnable = false;
  bool operator==(const ProcessActivity&) const = default;
};
ProcessActivity ActivityOf(pid_t pid);

// Waits until a process has taken what was just sent to it and gone quiet: up to
// `wake` for it (or a child) to use a processor at all, then until none of its
// threads wants one and its CPU time has stood still for `quiet`. Paces tests
// that drive a real program by what it does, not by pauses guessed for an idle
// machine: a loaded machine makes the wait longer instead of the test wrong. Gives
// up after `limit` (a program that keeps drawing never goes quiet).
void WaitForQuiet(pid_t pid, std::chrono::milliseconds wake = std::chrono::milliseconds(1000),
                  std::chrono::milliseconds quiet = std::chrono::milliseconds(200),
                  std::chrono::milliseconds limit = std::chrono::milliseconds(20000));
// The same, with `before` taken just before the input was sent: a program whose
// CPU time moved since has taken it already, and its wake is not waited for.
void WaitForQuiet(pid_t pid, const ProcessActivity& before,
                  std::chrono::milliseconds wake = std::chrono::milliseconds(1000),
                  std::chrono::milliseconds quiet = std::chrono::milliseconds(200),
                  std::chrono::milliseconds limit = std::chrono::milliseconds(20000));

// The build folder (the program and the installed test peers). A function, not
// a definition on every test file, so test objects compile the same in every
// checkout and the compiler cache can share them.
std::filesystem::path BuildDir();
// The checkout's root, for tests that read the sources themselves.
std::filesystem::path SourceDir();

void WriteFile(const std::filesystem::path& p, const std::string& content);
std::string ReadFile(const std::filesystem::path& p);

// Feeds each seed of a fuzz target's corpus (src/<package>/testdata/fuzz/
// <target>), then the empty input, to `run` under a trace naming the seed, so
// the seeds run under the sanitizers of the ordinary test build; the number of
// seeds, which a test expects to be above zero.
int ReplayFuzzSeeds(const std::string& package, const std::string& target,
                    const std::function<void(std::string_view)>& run);

// A variable of the test process, set (or unset, for a null value) for one
// test and put back after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace fq::testing
