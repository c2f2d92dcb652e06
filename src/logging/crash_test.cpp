/*
 * Checks that a dying process leaves a report in panic.log and that a caught fault reaches the
 * logger with the stack of its throw. The death tests run the failing statement in a child process
 * through EXPECT_EXIT, which matches the ending signal and the error stream; the parent then reads
 * the file the child left in a temporary folder. The remaining tests call AppendCrash and Recover
 * directly in the test process.
 */
#include "logging/crash.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/mman.h>

#include <regex>
#include <stdexcept>

#include "logging/handler.h"
#include "testing/testing.h"

// Exported and never inlined so that the stack traces can name them.
extern "C" __attribute__((noinline)) void fq_test_crash_segv() {
  // PROT_NONE maps the page but forbids access, so the store below faults at a known place; being
  // volatile, that store cannot be dropped as unused.
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile int*>(page) = 1;
}

// The throw site whose name the tests look for in the recorded stacks, and the source of the text
// "boom".
extern "C" __attribute__((noinline)) void fq_test_throw_boom() { throw std::runtime_error("boom"); }

// noexcept turns the escaping exception into std::terminate at this frame, before a catch block
// further out could take it.
extern "C" __attribute__((noinline)) void fq_test_uncaught() noexcept { fq_test_throw_boom(); }

namespace fq::logging {
namespace {

using fq::testing::ReadFile;
using fq::testing::TempDir;
using fq::testing::WriteFile;

// Matches a stamp such as "2024-01-02 03:04:05.006"; the tests splice it into larger patterns.
const char* kStamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})";

// Keeps the bytes of each Write call as one element. JSONHandler writes once per record, so the
// size of the list is the number of records logged.
class CrashLineWriter final : public Writer {
 public:
  Result<size_t> Write(std::string_view b) override {
    lines.emplace_back(b);
    return b.size();
  }
  std::vector<std::string> lines;
};

TEST(CrashLogDeathTest, FatalSignalWritesAReportWithTheStack) {
  TempDir tmp;
  // The folder does not exist yet, so its creation by InstallCrashLog is covered too.
  std::string dir = (tmp / "logs").string();
  // If the install fails, _Exit(3) ends the child without a signal, and KilledBySignal then
  // rejects it instead of taking it for the expected crash.
  EXPECT_EXIT(
      {
        if (InstallCrashLog(dir, "9.9.9")) std::_Exit(3);
        fq_test_crash_segv();
      },
      ::testing::KilledBySignal(SIGSEGV), "Signal: SIGSEGV");
  std::string log = ReadFile(tmp / "logs" / "panic.log");
  EXPECT_TRUE(std::regex_search(log, std::regex(std::string("^\n=== FATAL at ") + kStamp +
                                                " ===\nVersion: 9\\.9\\.9\nSignal: SIGSEGV\n\n")))
      << log;
  // The trace has to reach the faulting function, not just the code that writes the report.
  EXPECT_NE(log.find("fq_test_crash_segv"), std::string::npos) << log;
}

TEST(CrashLogDeathTest, AbortIsReportedAndEarlierEntriesStay) {
  TempDir tmp;
  WriteFile(tmp / "panic.log", "earlier\n");
  EXPECT_EXIT(
      {
        if (InstallCrashLog(tmp.str(), "1.0")) std::_Exit(3);
        std::abort();
      },
      ::testing::KilledBySignal(SIGABRT), "Signal: SIGABRT");
  std::string log = ReadFile(tmp / "panic.log");
  // rfind with position 0 is a prefix test. The old line must still come first, and the empty line
  // after it is the line feed that opens every entry.
  EXPECT_EQ(log.rfind("earlier\n\n=== FATAL at ", 0), 0u) << log;
  EXPECT_NE(log.find("Signal: SIGABRT\n"), std::string::npos);
}

// The crash log and the guard get the same folder, so the entry of the guard and the fatal report
// land in one file, in that order.
TEST(CrashLogDeathTest, UncaughtExceptionUnderTheGuardAppendsAPanicEntryThenTheReport) {
  TempDir tmp;
  EXPECT_EXIT(
      {
        if (InstallCrashLog(tmp.str(), "2.0")) std::_Exit(3);
        auto guard = GuardMain(tmp.str(), "2.0");
        fq_test_uncaught();
      },
      ::testing::KilledBySignal(SIGABRT), "Terminate: uncaught exception: boom");
  std::string log = ReadFile(tmp / "panic.log");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      log, m, std::regex(std::string("^\n=== PANIC at ") + kStamp + " ===\nVersion: 2\\.0\nPanic: boom\n\n")))
      << log;
  // This offset splits the log: what lies before it belongs to the panic entry, what follows to
  // the fatal report.
  size_t fatal = log.find("\n=== FATAL at ");
  ASSERT_NE(fatal, std::string::npos);
  // The panic entry's stack is the one of the throw.
  EXPECT_LT(log.find("fq_test_throw_boom"), fatal) << log;
  // Only one fatal report, although terminate ends in an abort.
  EXPECT_EQ(log.find("\n=== FATAL at ", fatal + 1), std::string::npos) << log;
  // The process does end by SIGABRT, but the cause is already reported as a termination; a signal
  // line here would mean a second report for the same fault.
  EXPECT_EQ(log.find("Signal: SIGABRT"), std::string::npos) << log;
}

// With no guard alive and no exception in flight there is nothing for a PANIC entry to tell, so
// just the fatal report is expected.
TEST(CrashLogDeathTest, TerminateWithoutAGuardOnlyReports) {
  TempDir tmp;
  EXPECT_EXIT(
      {
        if (InstallCrashLog(tmp.str())) std::_Exit(3);
        std::terminate();
      },
      ::testing::KilledBySignal(SIGABRT), "terminate called without an active exception");
  std::string log = ReadFile(tmp / "panic.log");
  EXPECT_EQ(log.find("=== PANIC"), std::string::npos);
  EXPECT_NE(log.find("Terminate: terminate called without an active exception"), std::string::npos) << log;
}

TEST(CrashLogTest, AppendCrashWritesOneEntryAndIgnoresFailures) {
  TempDir tmp;
  AppendCrash((tmp / "a" / "b").string(), "PANIC", "Version: 1\nPanic: x\n\nstack");
  std::string log = ReadFile(tmp / "a" / "b" / "panic.log");
  EXPECT_TRUE(std::regex_match(log, std::regex(std::string("\n=== PANIC at ") + kStamp +
                                               " ===\nVersion: 1\nPanic: x\n\nstack\n")))
      << log;
  // A regular file in the place of a parent folder makes creating the folder fail for every user,
  // root included, which a permission bit would not.
  WriteFile(tmp / "file", "x");
  // Passes by returning normally. InstallCrashLog, given the same path below, has to hand its
  // failure back.
  AppendCrash((tmp / "file" / "logs").string(), "PANIC", "lost");
  EXPECT_FALSE(InstallCrashLog((tmp / "file" / "logs").string()).ok());
}

TEST(RecoverTest, LogsTheFaultWithTheStackOfTheThrow) {
  auto out = std::make_shared<CrashLineWriter>();
  // A new LevelVar starts at Info, so the ERROR record of Recover gets through.
  Logger log(std::make_shared<JSONHandler>(out, std::make_shared<LevelVar>()));
  try {
    fq_test_throw_boom();
  } catch (...) {
    Recover(log, "maintenance.backup");
  }
  ASSERT_EQ(out->lines.size(), 1u);
  auto j = nlohmann::json::parse(out->lines[0]);
  EXPECT_EQ(j["level"], "ERROR");
  EXPECT_EQ(j["msg"], "panic recovered");
  EXPECT_EQ(j["op"], "maintenance.backup");
  EXPECT_EQ(j["panic"], "boom");
  EXPECT_NE(j["stack"].get<std::string>().find("fq_test_throw_boom"), std::string::npos) << j["stack"];

  // Non-standard exception values are named by their type; a dropping logger is silent.
  try {
    // An int has no what(), which forces the fallback to the type's name.
    throw 42;
  } catch (...) {
    EXPECT_EQ(CurrentExceptionText(), "int");
    Recover(Logger(), "x");
  }
  // Still one line: the second fault went to a default Logger, not to this writer.
  EXPECT_EQ(out->lines.size(), 1u);
}

}  // namespace
}  // namespace fq::logging
