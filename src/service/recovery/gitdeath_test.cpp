// Destructive actions whose git dies part-way or finds the disk full: the snapshot taken before git ran
// restores every byte, and the locks the dead git left never strand the restore.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "base/text.h"
#include "service/core/fixture_test.h"
#include "service/recovery/snapfs.h"
#include "service/recovery/snapshots.h"
#include "testing/gitfault.h"

namespace fq::service {
namespace {

namespace fs = std::filesystem;
using fq::testing::GitFault;
using fq::testing::ReadFile;
using Moment = GitFault::Moment;

// What the kill and full-disk runs of one test came to.
struct Tally {
  int runs = 0, notHappened = 0, restored = 0, lost = 0;
  void print(const char* what) const {
    std::cout << what << ": " << runs << " runs, " << notHappened << " not happened, " << restored << " restored, "
              << lost << " lost\n";
  }
};

// Whether a git process still works in `root` (a git killed with the program
// may take a moment to go).
bool gitRunsIn(const std::string& root) {
  std::error_code ec;
  for (const auto& p : fs::directory_iterator("/proc", ec)) {
    const std::string pid = p.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream comm(p.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name != "git") continue;
    std::error_code lec;
    const std::string cwd = fs::read_symlink(p.path() / "cwd", lec).string();
    if (!lec && base::HasPrefix(cwd, root)) return true;
  }
  return false;
}

class GitDeathTest : public testsupport::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    repo.Write("small.txt", "small\n");
    repo.Commit("base");
    id = open();
  }

  // Runs `act` in a child process that stands for the program; the armed
  // git kills it with itself. Then the program starts again over the same
  // store. Returns whether the fault fired.
  bool killProgramAndGit(Moment m, const std::function<void()>& act) {
    pid_t pid = ::fork();
    if (pid == 0) {
      m.alsoKill = ::getpid();
      fault.Arm(m);
      act();
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    EXPECT_EQ(killed, fault.Fired());
    EXPECT_TRUE(fq::testing::WaitUntil([&] { return !gitRunsIn(repo.Str()); }));
    fault.Disarm();
    rebuild();
    id = open();
    return killed;
  }

  // The only snapshot of the repository, restored; whether the file then
  // holds `want`.
  bool restoreOnly(const std::string& path, const std::string& want) {
    auto list = store->Snapshots(id);
    EXPECT_OK(list);
    if (!list.ok() || list->size() != 1) {
      ADD_FAILURE() << "snapshots: " << (list.ok() ? list->size() : 0);
      return false;
    }
    Err e = store->Restore(*svc, c, id, list->front().ID);
    EXPECT_OK(e);
    const bool same = fs::exists(repo / path) && repo.Read(path) == want;
    EXPECT_TRUE(same) << path << " has " << (fs::exists(repo / path) ? fs::file_size(repo / path) : 0)
                      << " bytes, want " << want.size();
    EXPECT_FALSE(fs::exists(repo / ".git" / "index.lock"));
    return !e && same;
  }

  void clearStore() {
    for (const auto& s : store->Snapshots(id).value_or({})) (void)store->DeleteSnapshot(id, s.ID);
  }

  std::string id;
  GitFault fault;
};

// "line 1" .. "line n" of a width that makes the file a few megabytes.
std::string longLines(int n, const std::map<int, std::string>& changed = {}) {
  std::string out;
  for (int i = 1; i <= n; ++i) {
    auto it = changed.find(i);
    out += it != changed.end() ? it->second : "line " + std::to_string(i) + std::string(80, '.');
    out += '\n';
  }
  return out;
}

// Each discard with its git killed (alone, or with the program) or its
// writes failing on a full disk at the moment it rewrites the file: the
// snapshot gives back the file as it was before the discard, whatever git
// left of it and whatever lock it left.
TEST_F(GitDeathTest, DiscardRestoresTheFileWhateverGitLeft) {
  const std::string head = longLines(40000);
  repo.CommitFile("big.txt", head, "big");
  // A change that deletes the first half and changes one line far below.
  std::string changed = longLines(40000, {{35001, "changed line 35001"}});
  changed.erase(0, changed.find("line 20001."));
  struct tc {
    const char* name;
    bool staged;
    std::function<Err()> discard;
  };
  auto hunk = [&](int h, std::vector<int> lines) {
    return [&, h, lines]() -> Err {
      auto r = lines.empty() ? store->DiscardHunk(*svc, c, id, "big.txt", h, "")
                             : store->DiscardLines(*svc, c, id, "big.txt", h, lines, "");
      return r.ok() ? Err() : r.error();
    };
  };
  auto file = [&]() -> Err {
    auto r = store->Discard(*svc, c, id, "big.txt");
    return r.ok() ? Err() : r.error();
  };
  const std::vector<tc> discards = {
      {"whole file", false, file},
      {"whole staged file", true, file},
      {"first hunk", false, hunk(0, {})},
      {"lines of the first hunk", false, hunk(0, {0, 1, 2})},
  };
  struct failure {
    const char* name;
    Moment moment;
    bool withProgram;
  };
  const std::vector<failure> faults = {
      {"program and git killed as git writes", {GitFault::On::Write, "big.txt", 64 << 10, GitFault::Do::Kill}, true},
      {"git killed at its open of the file", {GitFault::On::Open, "big.txt", 1, GitFault::Do::Kill}, false},
      {"disk full as git writes", {GitFault::On::Write, "big.txt", 64 << 10, GitFault::Do::NoSpace}, false},
  };
  Tally tally;
  for (const auto& d : discards) {
    for (const auto& f : faults) {
      SCOPED_TRACE(std::string(d.name) + ", " + f.name);
      repo.Git({"reset", "-q", "--hard"});
      clearStore();
      repo.Write("big.txt", changed);
      if (d.staged) repo.Git({"add", "big.txt"});
      ++tally.runs;
      bool fired = false;
      if (f.withProgram) {
        fired = killProgramAndGit(f.moment, [&] { (void)d.discard(); });
      } else {
        fault.Arm(f.moment);
        Err e = d.discard();
        fired = fault.Fired();
        fault.Disarm();
        if (fired) {
          EXPECT_TRUE(apperr::Is(e, "git_snapshot_kept")) << e.Text();
          EXPECT_NE(testsupport::msgOf(e).find("snapshot"), std::string::npos) << e.Text();
        }
      }
      if (!fired) ++tally.notHappened;
      EXPECT_TRUE(fired) << "git never reached the moment";
      if (restoreOnly("big.txt", changed)) ++tally.restored;
      else ++tally.lost;
    }
  }
  tally.print("discards");
  EXPECT_EQ(tally.lost, 0);
}

}  // namespace
}  // namespace fq::service
