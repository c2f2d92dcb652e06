// Tests of the editors service over stub editors on a private search path.
#include "service/process/editors.h"

#include <sys/stat.h>

#include <csignal>

#include <mutex>

#include "testing/testing.h"

namespace fq::service {
namespace {

// Keeps whole records, so tests can check attributes as well as messages.
class RecordLog : public logging::Handler {
 public:
  bool Enabled(logging::Level) const override { return true; }
  Err Handle(const logging::Record& r) override {
    std::lock_guard lk(mu);
    records.push_back(r);
    return nullptr;
  }
  // Gives an attribute of the i-th record as text, whether it was logged as a string or as a
  // signed or unsigned number; a count of 2 reads "2". A missing key or another type gives "?",
  // and an index past the end throws. It doesn't take the lock, so call it once the service call
  // has returned.
  std::string attr(size_t i, const std::string& key) {
    for (const auto& a : records.at(i).attrs) {
      if (a.key != key) continue;
      if (auto* s = std::get_if<std::string>(&a.value)) return *s;
      if (auto* n = std::get_if<uint64_t>(&a.value)) return std::to_string(*n);
      if (auto* n = std::get_if<int64_t>(&a.value)) return std::to_string(*n);
    }
    return "?";
  }
  std::mutex mu;
  std::vector<logging::Record> records;
};

// The search path is reduced to one private folder, so editors installed on the machine can't
// change the results. Member order matters: the folder must exist before PATH is set from it, and
// the log before the service that receives it.
struct EditorsServiceTest : ::testing::Test {
  fq::testing::TempDir bin;
  fq::testing::ScopedEnv path{"PATH", bin.str().c_str()};
  fq::testing::ScopedEnv local{"LOCALAPPDATA", nullptr};
  fq::testing::ScopedEnv programs{"ProgramFiles", nullptr};
  fq::testing::ScopedEnv programs86{"ProgramFiles(x86)", nullptr};
  std::shared_ptr<RecordLog> log = std::make_shared<RecordLog>();
  Editors editors{logging::Logger(log)};
  // Writes an executable shell script into the search folder. As PATH holds nothing else, a body
  // may use only shell builtins and absolute paths.
  void stub(const std::string& name, const std::string& body) {
    const std::string p = (bin / name).string();
    fq::testing::WriteFile(p, "#!/bin/sh\n" + body);
    ::chmod(p.c_str(), 0755);
  }
};

TEST_F(EditorsServiceTest, DetectsInTableOrderAndLogsWhatItFound) {
  EXPECT_TRUE(editors.Detect().empty());
  ASSERT_EQ(log->records.size(), 1u);
  EXPECT_EQ(log->records[0].msg, "editors detected");
  // A search that finds nothing is logged too.
  EXPECT_EQ(log->attr(0, "count"), "0");

  // Written in reverse of the table: the result keeps the table's order.
  stub("subl", "exit 0\n");
  stub("code", "exit 0\n");
  // The right name without the execute permission must not count as an installed editor.
  fq::testing::WriteFile(bin / "zed", "not executable");
  const std::vector<model::Editor> want = {{"vscode", "Visual Studio Code"}, {"sublime", "Sublime Text"}};
  EXPECT_EQ(editors.Detect(), want);
  EXPECT_EQ(log->attr(1, "count"), "2");
  EXPECT_EQ(log->attr(1, "ids"), "vscode,sublime");
}

TEST_F(EditorsServiceTest, OpensAtTheLineAndReportsEveryFailureAsAnEditorError) {
  const std::string out = (bin / "args.txt").string();
  // Writes each argument on a line of its own, which proves that a path with a space arrives as
  // one argument.
  stub("code", "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + out + "'; done\n");
  stub("subl", "exit 3\n");
  const ctx::Context c = ctx::Background();
  ASSERT_OK(editors.Open(c, "vscode", "/repo/a b.txt", 12));
  // Can be read at once because Open waits for the script to end.
  EXPECT_EQ(fq::testing::ReadFile(out), "-g\n/repo/a b.txt:12\n");
  ASSERT_EQ(log->records.size(), 1u);
  EXPECT_EQ(log->records[0].msg, "editor open");
  EXPECT_EQ(log->attr(0, "id"), "vscode");
  EXPECT_EQ(log->attr(0, "line"), "12");

  // One case for each way to fail: an id not in the table, a known editor that isn't installed, a
  // blank path, and an editor that exits with a failure status.
  struct Case {
    std::string id, path, cause;
  } cases[] = {
      {"nano-ish", "/f", "unknown editor"},
      {"zed", "/f", "editor unavailable"},
      {"vscode", "  ", "empty path"},
      {"sublime", "/f", "exit status 3"},
  };
  for (const Case& k : cases) {
    Err e = editors.Open(c, k.id, k.path, 0);
    const apperr::Error* rec = apperr::AsError(e);
    ASSERT_NE(rec, nullptr) << k.id;
    EXPECT_EQ(rec->Code, "editor") << k.id;
    EXPECT_EQ(rec->Op, "editors.open") << k.id;
    EXPECT_EQ(rec->Err.Text(), k.cause) << k.id;
  }
  // Still the one record of the successful call: failures are returned, not logged.
  EXPECT_EQ(log->records.size(), 1u);
}

TEST_F(EditorsServiceTest, AnEditorThatStaysOpenDoesNotHoldTheCallPastTheLimit) {
  const std::string pidFile = (bin / "pid").string();
  // With exec, sleep takes over the shell's process, so the recorded pid is that of the sleeper
  // and the kill at the end reaches it.
  stub("code", "echo $$ > '" + pidFile + "'\nexec /bin/sleep 30\n");
  const auto began = std::chrono::steady_clock::now();
  // Reaching the limit counts as success, since the editor did start.
  EXPECT_OK(editors.Open(ctx::Background(), "vscode", "/f", 0));
  // Lies below the 30 seconds of the sleep, so waiting for the editor to quit would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
  ::kill(static_cast<pid_t>(std::stol(fq::testing::ReadFile(pidFile))), SIGKILL);
}

}  // namespace
}  // namespace fq::service
