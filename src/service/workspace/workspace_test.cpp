// The workspace operations against real git in throw-away folders.
#include "service/workspace/workspace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "base/text.h"
#include "platform/tool.h"
#include "service/assembly/fixture_test.h"
#include "testing/planted.h"

namespace fq::service {
namespace {

using namespace std::chrono_literals;
using fq::testing::GitRepo;
using testsupport::msgOf;
using testsupport::opOf;

// Gives each test a fresh Workspace over the base fixture's service, plus helpers that make extra
// repositories and a git that hangs in one chosen folder. The repositories live in repos until the
// test ends, so tests can hold plain references to them.
class WorkspaceTest : public testsupport::ServiceTest {
 protected:
  void SetUp() override {
    // The base must be set up first, since it provides the svc that the Workspace is built on.
    ServiceTest::SetUp();
    ws = std::make_shared<Workspace>(svc);
  }
  // A repository of its own, made with the fixture's isolated git.
  GitRepo& newRepo(const std::string& branch = "main") {
    // Each repository is held by pointer, so a reference returned earlier stays valid when the
    // vector grows.
    repos.push_back(std::make_unique<GitRepo>());
    repos.back()->Init(branch);
    return *repos.back();
  }
  GitRepo& newBare() {
    repos.push_back(std::make_unique<GitRepo>());
    repos.back()->InitBare();
    return *repos.back();
  }
  // A clone of a new bare remote holding one commit, tracking origin/main.
  GitRepo& cloneOfRemote(GitRepo*& remoteOut) {
    // The seed repository fills the bare remote, and the work folder then fetches from it. The
    // seed is left in seeds, where a test takes it with seeds.back() right after this call to push
    // commits that the work folder does not have yet.
    GitRepo& seed = newRepo();
    seed.CommitFile("a.txt", "a\n", "first");
    GitRepo& remote = newBare();
    seed.Git({"remote", "add", "origin", "file://" + remote.Str()});
    seed.Git({"push", "-q", "-u", "origin", "main"});
    GitRepo& work = newRepo();
    work.Git({"remote", "add", "origin", "file://" + remote.Str()});
    work.Git({"fetch", "-q", "origin"});
    // The work folder has no commit yet, so this creates main at the fetched commit and writes its
    // files. The upstream can be set only afterwards, because the branch must exist.
    work.Git({"reset", "-q", "--hard", "origin/main"});
    work.Git({"branch", "-q", "--set-upstream-to=origin/main"});
    remoteOut = &remote;
    seeds.push_back(&seed);
    return work;
  }
  // A wrapper set as the git executable: in the folder `hung` every command
  // but the version check sleeps (writing its pid to `pidFile` first), elsewhere
  // the real git runs.
  void hangIn(const std::string& hung) {
    // Set before hangBody runs, because the path is written into the script text.
    pidFile = (tmp.path() / "hung.pid").string();
    const auto script = tmp.path() / "git-wrapper";
    // The absolute path of the real git goes into the wrapper, so that its last line cannot end up
    // calling the wrapper again.
    const std::string real = platform::LookPath("git");
    ASSERT_FALSE(real.empty());
    fq::testing::WriteFile(script, "#!/bin/sh\n" + hangBody(hung) + "\nexec '" + real + "' \"$@\"\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    // The service finds git through this setting, so the commands it starts from here on go
    // through the wrapper.
    ASSERT_OK(cfg->Update([&](config::Settings& s) {
                   s.Git.Binary = script.string();
                   return Err();
                 }).second);
  }
  std::string hangBody(const std::string& hung) {
    // The shell writes its own pid and then replaces itself with sleep through exec, so the pid in
    // the file is that of the sleeping process. The folder is recognised by the working directory,
    // and a command with --version in its arguments falls through to the real git.
    return ("case \"$(pwd)\" in '" + hung + "') case \"$*\" in *--version*) ;; *) echo $$ > '" + pidFile +
            "'; exec sleep 30;; esac;; esac");
  }
  // Cancels `call` once the hung folder's git sleeps, and `after` later.
  std::jthread cancelWhenHung(const ctx::Context& call, std::chrono::milliseconds after) {
    return std::jthread([this, call, after] {
      // Waits for the pid file for at most 200 times 50 ms, about 10 s. The cancel follows even if
      // the file has not appeared, so a test whose git did not hang still ends.
      for (int i = 0; i < 200 && !std::filesystem::exists(pidFile); ++i) std::this_thread::sleep_for(50ms);
      std::this_thread::sleep_for(after);
      call.Cancel();
    });
  }
  bool hungChildGone() {
    std::ifstream in(pidFile);
    pid_t pid = 0;
    in >> pid;
    // Signal 0 sends nothing and only asks whether the process exists. A killed child that nobody
    // has waited for still exists, so true means it was reaped as well. The check for a positive
    // pid covers a missing or empty file, where pid stays 0 and kill would address the test's own
    // process group.
    return pid > 0 && ::kill(pid, 0) != 0;
  }

  std::shared_ptr<Workspace> ws;
  std::vector<std::unique_ptr<GitRepo>> repos;
  // Borrowed pointers into repos, in the order of the cloneOfRemote calls.
  std::vector<GitRepo*> seeds;
  std::string pidFile;
};

// The pointer leads into the given list and is valid only as long as that list. A null result
// means that no row has exactly this path, so the path must be given in its cleaned form.
const model::WorkspaceRepo* findRepo(const std::vector<model::WorkspaceRepo>& list, const std::string& path) {
  for (const auto& r : list)
    if (r.Path == path) return &r;
  return nullptr;
}

// [SECTION] the shared frame

TEST(WorkspacePaths, CleansDeduplicatesAndLimits) {
  // Names that differ in letter case are two folders on this file system.
  EXPECT_THAT(workspacePaths({" /a/b/ ", "/A/B", "", "  ", "/a/./c/../b", "/x//y", "/A/B/"}, 30),
              ::testing::ElementsAre("/a/b", "/A/B", "/x/y"));
  std::vector<std::string> many;
  for (int i = 0; i < 40; ++i) many.push_back("/r/" + std::to_string(i));
  // Limits outside 1 to 30 fall back to 30: zero, a negative one and 31 give the same length as 30
  // itself. The smaller limit below is kept as given.
  for (int limit : {0, -1, 31, 30}) EXPECT_EQ(workspacePaths(many, limit).size(), 30u) << limit;
  EXPECT_EQ(workspacePaths(many, 5).size(), 5u);
  EXPECT_EQ(workspaceName("/home/u/src/api"), "api");
}

// The bulk list has its own, higher cap. Of 152 entries the two spellings of the current folder
// are dropped before the cap counts, so the hundred kept run from /r/0 to /r/99.
TEST(WorkspacePaths, BulkKeepsAHundredAndDropsTheCurrentFolder) {
  std::vector<std::string> many = {".", " ./ "};
  for (int i = 0; i < 150; ++i) many.push_back("/r/" + std::to_string(i));
  // Only the trailing slash makes the third path a duplicate; the first two differ in letter case
  // and both stay.
  EXPECT_THAT(bulkSyncPaths({"/x/App", "/x/app", "/x/app/"}), ::testing::ElementsAre("/x/App", "/x/app"));
  auto out = bulkSyncPaths(many);
  ASSERT_EQ(out.size(), 100u);
  EXPECT_EQ(out.front(), "/r/0");
  EXPECT_EQ(out.back(), "/r/99");
}

// Counts the calls per index and the largest number running at once. The vector is read without
// the lock after workspaceHandOff returns, which relies on it returning only when the calls have
// ended.
TEST(WorkspaceHandOff, EveryIndexOnceAtMostFourAtATime) {
  std::mutex mu;
  std::vector<int> seen(50, 0);
  int running = 0, most = 0;
  workspaceHandOff(50, 4, [&](size_t i) {
    {
      std::lock_guard lock(mu);
      // The count is raised and compared under one lock, so most cannot miss a moment when more
      // calls overlap.
      most = std::max(most, ++running);
      ++seen[i];
    }
    // Sleeps with the lock released. Holding it here would make the calls run one after another,
    // and the limit of four would go untested.
    std::this_thread::sleep_for(1ms);
    std::lock_guard lock(mu);
    --running;
  });
  EXPECT_LE(most, 4);
  for (int n : seen) EXPECT_EQ(n, 1);
}

// Shows which sign wins when several are present. The state of the context comes before the error
// itself, and after that the words in git's stderr or in a plain error decide.
TEST(WorkspaceErrorCodeTest, FolderDeadlineCancelAndGitWords) {
  const ctx::Context live = ctx::Background();
  // A child of live: cancelling it leaves live running, so one error can be judged under both
  // contexts.
  const ctx::Context ended = ctx::WithCancel(live);
  ended.Cancel();
  // Builds the error of a git command that exited with 128, differing only in its stderr text.
  auto failed = [](std::string err) {
    auto ce = std::make_shared<git::CommandError>();
    ce->ExitCode = 128;
    ce->Stderr = std::move(err);
    return Err(std::move(ce));
  };
  EXPECT_EQ(workspaceErrorCode(live, nullptr), "");
  EXPECT_EQ(workspaceErrorCode(live, ctx::DeadlineExceeded()), "git_timeout");
  // The same deadline error as in the line before, but the caller has cancelled, so it no longer
  // counts as a timeout.
  EXPECT_EQ(workspaceErrorCode(ended, ctx::DeadlineExceeded()), "cancelled");
  EXPECT_EQ(workspaceErrorCode(live, ctx::Canceled()), "cancelled");
  EXPECT_EQ(workspaceErrorCode(ended, failed("fatal: whatever")), "cancelled");
  EXPECT_EQ(workspaceErrorCode(live, failed("fatal: this operation must be run in a work tree")), "git_bare");
  EXPECT_EQ(workspaceErrorCode(live, failed("fatal: cannot change to '/x': No such file")), "not_found");
  // An error that did not come from a git command is read by its text too.
  EXPECT_EQ(workspaceErrorCode(live, NewError("open /x: No such file or directory")), "not_found");
  EXPECT_EQ(workspaceErrorCode(live, failed("fatal: not a git repository (or any of the parent directories)")),
            "git_not_repo");
  EXPECT_EQ(workspaceErrorCode(live, git::ErrNotRepository()), "git_not_repo");
}

// [SECTION] overview

TEST_F(WorkspaceTest, OverviewReadsEveryKindOfFolder) {
  // Builds one folder for each state the overview tells apart, reads them in a single call and
  // then checks the rows one by one. The fixture's own repo plays the clean folder.
  repo.CommitFile("a.txt", "one\n", "first");
  const std::string cleanHead = repo.CommitFile("b.txt", "two\n", "second subject");

  GitRepo& changed = newRepo();
  // Both branches change the same file from a common base, so the merge stops with a conflict.
  // That is why the merge goes through Try, whose result is ignored.
  changed.CommitFile("c.txt", "c\n", "base");
  changed.Git({"checkout", "-q", "-b", "side"});
  changed.CommitFile("c.txt", "side\n", "side");
  changed.Git({"checkout", "-q", "main"});
  changed.CommitFile("c.txt", "main\n", "main");
  (void)changed.Try({"merge", "side"});  // conflicted c.txt, a merge in progress
  changed.Write("s.txt", "staged\n");
  changed.Git({"add", "s.txt"});
  changed.Write("u1.txt", "u\n");
  changed.Write("dir/u2.txt", "u\n");

  // A repository with a branch name but no commit. The name differs from the default, so the row
  // must have read it from the folder.
  GitRepo& unborn = newRepo("trunk");
  GitRepo& detached = newRepo();
  detached.CommitFile("d.txt", "d\n", "one");
  detached.CommitFile("d.txt", "dd\n", "two");
  // HEAD moves back to the first commit, so the last subject must be "one" and not the newer
  // "two". Each stash needs a fresh edit, since stashing an unchanged folder saves nothing.
  detached.Git({"checkout", "-q", "--detach", "HEAD~1"});
  detached.Write("d.txt", "edited\n");
  detached.Git({"stash", "-q"});
  detached.Write("d.txt", "edited again\n");
  detached.Git({"stash", "-q"});

  // The topic commit and the one on main change the same line, so the rebase stops halfway and
  // leaves its state in the folder.
  GitRepo& rebasing = newRepo();
  rebasing.CommitFile("r.txt", "base\n", "base");
  rebasing.Git({"checkout", "-q", "-b", "topic"});
  rebasing.CommitFile("r.txt", "topic\n", "topic");
  rebasing.Git({"checkout", "-q", "main"});
  rebasing.CommitFile("r.txt", "main\n", "main");
  rebasing.Git({"checkout", "-q", "topic"});
  (void)rebasing.Try({"rebase", "main"});

  GitRepo& bare = newBare();
  // Committed, so that repo stays clean while having a folder inside its work tree. This also
  // makes "inner" the last subject of repo.
  repo.Write("sub/inner.txt", "x\n");
  repo.Git({"add", "sub/inner.txt"});
  repo.Git({"commit", "-q", "-m", "inner"});
  const std::string inner = (repo / "sub").string();
  const std::string plain = (tmp.path() / "plain").string();
  std::filesystem::create_directories(plain);
  const std::string file = (tmp.path() / "file.txt").string();
  fq::testing::WriteFile(file, "x");
  const std::string missing = (tmp.path() / "missing").string();

  // Eleven paths for ten folders: the last one is the first again with a trailing slash. The slash
  // after the second path must be gone from its row as well.
  auto out = ws->WorkspaceOverview(c,
                                   {repo.Str(), changed.Str() + "/", unborn.Str(), detached.Str(), rebasing.Str(),
                                    bare.Str(), inner, plain, file, missing, repo.Str() + "/"},
                                   30);
  ASSERT_OK(out);
  ASSERT_EQ(out->size(), 10u);
  // Rows come in the order of the given paths, whichever folder was read first.
  EXPECT_EQ((*out)[0].Path, repo.Str());
  EXPECT_EQ((*out)[1].Path, changed.Str());

  const auto* r = findRepo(*out, repo.Str());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Error, "");
  EXPECT_EQ(r->Branch, "main");
  EXPECT_EQ(r->Name, repo.Root().filename().string());
  EXPECT_EQ(r->AvatarSeed, r->Name);
  EXPECT_EQ(r->LastSubject, "inner");
  EXPECT_EQ(r->Dirty + r->Staged + r->Untracked, 0);

  r = findRepo(*out, changed.Str());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Error, "");
  EXPECT_EQ(r->Operation, "merge");
  // A conflicted file counts on both sides, as changed in the work tree and as staged, so the two
  // numbers add up to more than the files involved.
  EXPECT_EQ(r->Dirty, 1);   // the conflict
  EXPECT_EQ(r->Staged, 2);  // the conflict and s.txt
  EXPECT_EQ(r->Untracked, 2);

  r = findRepo(*out, unborn.Str());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Error, "");
  EXPECT_EQ(r->Branch, "trunk");
  // Without a commit the hash is empty and the time keeps its default value; neither is an error.
  EXPECT_EQ(r->LastHash, "");
  EXPECT_EQ(r->LastAt, std::chrono::system_clock::time_point{});

  r = findRepo(*out, detached.Str());
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->Detached);
  EXPECT_EQ(r->Branch, "");
  EXPECT_EQ(r->LastSubject, "one");
  // Two stashes were made above while HEAD was detached, which does not keep them from being
  // counted.
  EXPECT_EQ(r->StashCount, 2);

  r = findRepo(*out, rebasing.Str());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Operation, "rebase");

  EXPECT_EQ(findRepo(*out, bare.Str())->Error, "git_bare");
  // A folder inside a work tree is accepted: it takes its name from its own path and its branch
  // from the repository around it.
  r = findRepo(*out, inner);
  EXPECT_EQ(r->Error, "");
  EXPECT_EQ(r->Name, "sub");
  EXPECT_EQ(r->Branch, "main");
  EXPECT_EQ(findRepo(*out, plain)->Error, "git_not_repo");
  // A regular file exists, so it is reported as no repository rather than as not found.
  EXPECT_EQ(findRepo(*out, file)->Error, "git_not_repo");
  r = findRepo(*out, missing);
  EXPECT_EQ(r->Error, "not_found");
  // The name comes from the path alone, so even a folder that does not exist can be shown by name.
  EXPECT_EQ(r->Name, "missing");
  (void)cleanHead;
}

// Both ways to git are closed, the configured binary and the PATH, so a call that looked for git
// before checking its list would fail. Blank paths count as no paths.
TEST_F(WorkspaceTest, AnEmptyListAnswersBeforeGitIsLookedFor) {
  ASSERT_OK(cfg->Update([&](config::Settings& s) {
                 s.Git.Binary = (tmp.path() / "no-such-git").string();
                 return Err();
               }).second);
  fq::testing::ScopedEnv path("PATH", "/nonexistent");
  auto out = ws->WorkspaceOverview(c, {"", "  "}, 30);
  ASSERT_OK(out);
  EXPECT_TRUE(out->empty());
  model::BulkSyncReport report;
  EXPECT_OK(ws->BulkSync(c, {}, "fetch", report));
  auto act = ws->WorkspaceActivity(c, {" "}, "", 10);
  ASSERT_OK(act);
  EXPECT_EQ(act->Repos, 0);
}

// The healthy folder must keep its row while the other one runs into its limit. One hung folder
// costs its own row and not the call.
TEST_F(WorkspaceTest, AHungFolderTimesOutAloneAndItsProcessIsKilled) {
  repo.CommitFile("a.txt", "a\n", "first");
  GitRepo& hung = newRepo();
  hung.CommitFile("h.txt", "h\n", "hung");
  hangIn(hung.Str());
  const auto start = std::chrono::steady_clock::now();
  auto out = ws->WorkspaceOverview(c, {repo.Str(), hung.Str()}, 30);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_OK(out);
  EXPECT_EQ((*out)[0].Error, "");
  EXPECT_EQ((*out)[1].Error, "git_timeout");
  // The lower bound sits just under the folder's limit of 3 s, to allow for timer slack. The upper
  // one is far below the 30 s the wrapper would sleep, so the call cannot have waited for the
  // child to end by itself.
  EXPECT_GE(took, 2900ms);
  EXPECT_LT(took, 10s);
  EXPECT_TRUE(hungChildGone());
}

// A cancelled call returns an error instead of rows, even though one of its folders may have been
// read by then. A folder's timeout, in contrast, stays inside its row.
TEST_F(WorkspaceTest, CancellingFailsTheWholeCallWithoutRecords) {
  repo.CommitFile("a.txt", "a\n", "first");
  GitRepo& hung = newRepo();
  hangIn(hung.Str());
  const ctx::Context call = ctx::WithCancel(ctx::Background());
  // The cancel comes only after the hung git has written its pid, so it hits a running child and
  // not a call that has yet to start one.
  auto canceller = cancelWhenHung(call, 100ms);
  auto out = ws->WorkspaceOverview(call, {repo.Str(), hung.Str()}, 30);
  const auto ended = std::chrono::steady_clock::now();
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(apperr::CodeOf(out.error()), "cancelled");
  EXPECT_EQ(opOf(out.error()), "git.workspace");
  // Well before the folder's own 3 s: the cancel ended the sleeping git.
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - ended, 1s);
  EXPECT_TRUE(hungChildGone());
}

// A folder's own configuration names a file-system monitor; the workspace
// reads it unattended, so the monitor must never run.
TEST_F(WorkspaceTest, AFoldersMonitorCommandNeverRuns) {
  repo.CommitFile("a.txt", "needle\n", "first");
  const auto marker = tmp.path() / "monitor-ran";
  const auto hook = tmp.path() / "monitor.sh";
  // The script leaves a marker file when it runs. Its failing exit tells git to do without the
  // monitor, so the commands themselves still work.
  fq::testing::WriteFile(hook, "#!/bin/sh\ntouch '" + marker.string() + "'\nexit 1\n");
  ASSERT_EQ(::chmod(hook.c_str(), 0755), 0);
  repo.Git({"config", "core.fsmonitor", hook.string()});
  // The trap is real: a plain status in the folder runs it.
  (void)repo.Try({"status"});
  ASSERT_TRUE(std::filesystem::exists(marker));
  // Removed again, so that a marker found at the end can only come from the workspace calls below.
  std::filesystem::remove(marker);

  ASSERT_OK(ws->WorkspaceOverview(c, {repo.Str()}, 30));
  ASSERT_OK(ws->WorkspaceActivity(c, {repo.Str()}, "", 10));
  ASSERT_OK(ws->WorkspaceCodeSearch(c, {repo.Str()}, "needle", {}));
  model::BulkSyncReport report;
  // The folder has no remote, so this pull cannot change it; the call still has to look at the
  // folder's state without starting the monitor.
  EXPECT_OK(ws->BulkSync(c, {repo.Str()}, "pull", report));
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// A folder that was never opened, whose configuration names filters, hooks, a
// monitor, an external diff and a textconv: the overview, the activity feed
// and code search read it without running any of them or touching its index.
TEST_F(WorkspaceTest, APlantedFolderRunsNothingAndKeepsItsIndex) {
  fq::testing::PlantedRepo planted;
  // Taken before the first call and compared after the three reads, so a git that wrote a
  // refreshed index back would show up as a difference.
  const std::string index = planted.IndexBytes();
  auto rows = ws->WorkspaceOverview(c, {planted.Str()}, 30);
  ASSERT_OK(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].Error, "");
  EXPECT_EQ((*rows)[0].Branch, "main");
  EXPECT_EQ((*rows)[0].Dirty, 0);
  EXPECT_EQ((*rows)[0].LastSubject, "first");
  // Filters are configured here, but no file has changed, so the count is exact. The flag appears
  // further down, once a changed file is involved.
  EXPECT_FALSE((*rows)[0].Approximate);
  planted.Touch();
  auto feed = ws->WorkspaceActivity(c, {planted.Str()}, "", 10);
  ASSERT_OK(feed);
  EXPECT_EQ(feed->Commits.size(), 1u);
  planted.Touch();
  auto found = ws->WorkspaceCodeSearch(c, {planted.Str()}, "a", {});
  ASSERT_OK(found);
  EXPECT_FALSE(found->Matches.empty());
  EXPECT_EQ(planted.Canaries(), std::vector<std::string>{});
  EXPECT_EQ(planted.IndexBytes(), index);

  // A changed file whose filter did not run: the count may be wrong, and says
  // so. A folder without filter drivers is exact.
  fq::testing::WriteFile(planted.Repo() / "a.txt", "changed\n");
  auto again = ws->WorkspaceOverview(c, {planted.Str(), repo.Str()}, 30);
  ASSERT_OK(again);
  ASSERT_EQ(again->size(), 2u);
  EXPECT_EQ((*again)[0].Dirty, 1);
  EXPECT_TRUE((*again)[0].Approximate);
  EXPECT_FALSE((*again)[1].Approximate);
  EXPECT_EQ(planted.Canaries(), std::vector<std::string>{});
}

// Bulk fetch and pull in folders the user never opened: nothing their own
// configuration names runs (filters, hooks, monitor, the remote's programs);
// a folder opened once keeps its own settings.
TEST_F(WorkspaceTest, BulkRunsNoProgramANeverOpenedFolderConfigures) {
  // Each planted program creates a file with its own name in this folder, so its listing tells
  // exactly which of them ran.
  const auto canaries = tmp.path() / "canaries";
  std::filesystem::create_directories(canaries);
  // Writes a script that leaves its mark and then runs tail, so that a program can still do its
  // job or fail on purpose. The returned path is what goes into the configuration.
  auto program = [&](const std::string& name, const std::string& tail) {
    const auto at = tmp.path() / ("program-" + name);
    fq::testing::WriteFile(at, "#!/bin/sh\ntouch '" + (canaries / name).string() + "'\n" + tail + "\n");
    EXPECT_EQ(::chmod(at.c_str(), 0755), 0);
    return at.string();
  };
  auto ran = [&] {
    std::vector<std::string> out;
    // A directory listing has no fixed order, hence the sort before comparing.
    for (const auto& e : std::filesystem::directory_iterator(canaries)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  };
  // Hands over to the real upload-pack. The folder that may use its own program can then fetch
  // successfully, with the mark as proof that the program was used.
  const std::string uploadPack = "exec git upload-pack \"$@\"";

  // Filters, hooks and a monitor of its own: fetched and pulled without them.
  GitRepo* remote = nullptr;
  GitRepo& plain = cloneOfRemote(remote);
  GitRepo& seed = *seeds.back();
  // Attributes in this file apply without changing a tracked file, so the folder stays clean and
  // can still be pulled.
  plain.Write(".git/info/attributes", "*.txt filter=own\n");
  plain.Git({"config", "filter.own.clean", program("clean", "cat")});
  plain.Git({"config", "core.fsmonitor", program("fsmonitor", "exit 1")});
  for (const char* hook : {"reference-transaction", "post-merge"}) {
    const auto at = plain / (std::string(".git/hooks/") + hook);
    fq::testing::WriteFile(at, "#!/bin/sh\ntouch '" + (canaries / hook).string() + "'\n");
    ASSERT_EQ(::chmod(at.c_str(), 0755), 0);
  }
  // The new time no longer agrees with the one in the index. Git then has to read the file again
  // to compare it, which is the moment the clean filter would run.
  std::filesystem::last_write_time(plain / "a.txt",
                                   std::filesystem::file_time_type::clock::now() + std::chrono::seconds(2));
  // Gives the fetch something to bring and the later pull something to write, so the hooks would
  // have a reason to run.
  seed.CommitFile("a.txt", "newer\n", "newer");
  seed.Git({"push", "-q", "origin", "main"});

  // The remote reached through programs of its own: nothing runs, it waits to be opened.
  GitRepo* remote2 = nullptr;
  GitRepo& own = cloneOfRemote(remote2);
  // Several keys are set so that the report has to choose one; it names only the first it meets in
  // the configuration file.
  own.Git({"config", "remote.origin.uploadpack", program("uploadpack", uploadPack)});
  own.Git({"config", "core.sshCommand", program("ssh", "exit 1")});
  own.Git({"config", "credential.helper", program("credential", "exit 1")});
  own.Git({"config", "core.askPass", program("askpass", "exit 1")});

  // A smudge filter of its own: a pull would write what the filter stores.
  GitRepo* remote3 = nullptr;
  GitRepo& smudged = cloneOfRemote(remote3);
  // No attribute uses this filter. Its being configured is already enough to hold back a pull.
  smudged.Git({"config", "filter.own.smudge", program("smudge", "cat")});

  // Opened once in the program: its own settings are its user's choice.
  GitRepo* remote4 = nullptr;
  GitRepo& trusted = cloneOfRemote(remote4);
  trusted.Git({"config", "remote.origin.uploadpack", program("trusted-uploadpack", uploadPack)});
  // Opening the folder is what sets it apart from the others. The check below makes sure that
  // neither this nor the preparation ran a program, so later marks belong to the bulk calls.
  ASSERT_FALSE(open(trusted.Str()).empty());
  ASSERT_EQ(ran(), std::vector<std::string>{});

  const std::vector<std::string> paths = {plain.Str(), own.Str(), smudged.Str(), trusted.Str()};
  model::BulkSyncReport report;
  ASSERT_OK(ws->BulkSync(c, paths, "fetch", report));
  ASSERT_EQ(report.Results.size(), 4u);
  EXPECT_TRUE(report.Results[0].OK) << report.Results[0].Error << " " << report.Results[0].Message;
  // The fetch moves origin/main but not the local branch, so the folder is now one commit behind.
  // The pull further down takes that commit in.
  EXPECT_EQ(report.Results[0].Behind, 1);
  EXPECT_EQ(plain.Git({"rev-parse", "origin/main"}), seed.Git({"rev-parse", "HEAD"}));
  EXPECT_TRUE(report.Results[1].Skipped);
  EXPECT_EQ(report.Results[1].Reason, "not_opened");
  // uploadpack was set earlier, yet sshCommand is named: the core section already stood in the
  // file before the remote was added. The key is reported in lower case.
  EXPECT_EQ(report.Results[1].Message, "core.sshcommand") << "the first in the file";
  EXPECT_TRUE(report.Results[2].OK) << "a fetch writes no file";
  EXPECT_TRUE(report.Results[3].OK) << report.Results[3].Message;
  EXPECT_EQ(report.OK, 3);
  EXPECT_EQ(report.Skipped, 1);
  // Just the program of the opened folder left its mark. This also shows that the marks work, so
  // the missing ones mean something.
  EXPECT_EQ(ran(), std::vector<std::string>{"trusted-uploadpack"});

  // The same report object is used again and must hold the results of this call alone, as the
  // indexes below expect.
  ASSERT_OK(ws->BulkSync(c, paths, "pull", report));
  EXPECT_TRUE(report.Results[0].OK) << report.Results[0].Error << " " << report.Results[0].Message;
  EXPECT_EQ(plain.Read("a.txt"), "newer\n");
  EXPECT_EQ(report.Results[1].Reason, "not_opened");
  // This folder was fetched a moment ago and is now held back, because a pull writes files and
  // would need its smudge filter.
  EXPECT_EQ(report.Results[2].Reason, "not_opened");
  EXPECT_EQ(report.Results[2].Message, "filter.own.smudge");
  // The earlier mark is still there, since the folder of marks is not emptied; what counts is that
  // no second name has joined it.
  EXPECT_EQ(ran(), std::vector<std::string>{"trusted-uploadpack"});
}

// Each of the repository's own keys that names a program on the way to the
// remote stops the bulk action; the same key in the user's own configuration
// is the user's, and does not.
TEST_F(WorkspaceTest, BulkStopsAtEveryTransportProgramOfTheRepositoryOnly) {
  repo.CommitFile("a.txt", "a\n", "first");
  // A runner for this one folder, from which bulkStrangerRunner derives the one a bulk action may
  // use. It also puts the key that stopped it into blocked, or leaves that empty.
  git::Runner base = workspaceRunner("git", repo.Str());
  const char* const keys[] = {"core.sshCommand",          "core.gitProxy",       "core.askPass",
                              "credential.helper",        "credential.https://example.com.helper",
                              "remote.origin.uploadpack", "remote.origin.receivepack",
                              "remote.origin.vcs",        "protocol.allow",      "protocol.ext.allow"};
  for (const std::string& key : std::vector<std::string>(std::begin(keys), std::end(keys))) {
    // The user's value is tried first and removed before the repository gets its own, so each call
    // sees the key in only one of the two places.
    repo.Git({"config", "--global", key, "user-value"});
    std::string blocked;
    ASSERT_OK(bulkStrangerRunner(c, base, "fetch", blocked));
    EXPECT_EQ(blocked, "") << key << " of the user";
    repo.Git({"config", "--global", "--unset", key});
    repo.Git({"config", key, "repo-value"});
    ASSERT_OK(bulkStrangerRunner(c, base, "fetch", blocked));
    // Compared without regard to letter case, because git ignores case in section and variable
    // names and may report them in another form than they were set.
    EXPECT_EQ(base::ToLowerASCII(blocked), base::ToLowerASCII(key));
    repo.Git({"config", "--unset", key});
  }
  // Filters: any driver of the repository is switched off; a pull stops only at one that writes files.
  repo.Git({"config", "filter.own.clean", "false"});
  std::string blocked;
  auto r = bulkStrangerRunner(c, base, "pull", blocked);
  ASSERT_OK(r);
  EXPECT_EQ(blocked, "");
  // The driver is overridden through the environment of the command, so the folder's configuration
  // file stays as it is.
  EXPECT_THAT(r->Env, ::testing::Contains(::testing::HasSubstr("=filter.own.clean")));
  // A process filter can take part in writing files as well as in reading them, so it stops a pull
  // but not a fetch, unlike the clean filter above.
  repo.Git({"config", "filter.own.process", "false"});
  ASSERT_OK(bulkStrangerRunner(c, base, "pull", blocked));
  EXPECT_EQ(blocked, "filter.own.process");
  ASSERT_OK(bulkStrangerRunner(c, base, "fetch", blocked));
  // blocked still held the key from the pull before, so the call has to clear it itself.
  EXPECT_EQ(blocked, "");
}

// [SECTION] activity

model::WorkspaceActivityCommit commitOf(const std::string& path, const std::string& hash, const std::string& subject,
                                        const std::string& author,
                                        std::chrono::system_clock::time_point at = {}) {
  model::WorkspaceActivityCommit c;
  c.RepoPath = path;
  c.RepoName = c.AvatarSeed = workspaceName(path);
  c.Hash = hash;
  // A hash shorter than seven characters, such as "h1" in the sort test, is taken whole.
  c.Short = hash.substr(0, 7);
  c.Subject = subject;
  c.Author = author;
  c.Time = at;
  return c;
}

TEST(WorkspaceActivityQueryTest, TermsAndMatching) {
  // The prefix is recognised in any letter case and the terms are lowered. A bare "repo:" adds no
  // term, and "repox" without the colon is ordinary text, so four terms remain.
  auto q = parseWorkspaceActivityQuery("  REPO:Api fix repo: repox Repo:web  ");
  EXPECT_THAT(q.repoTerms, ::testing::ElementsAre("api", "web"));
  EXPECT_THAT(q.textTerms, ::testing::ElementsAre("fix", "repox"));
  EXPECT_EQ(q.termCount(), 4u);

  // The three commits share some words and differ in others, so a row below can tell which field a
  // term was found in: folder, subject, author or hash.
  const auto api = commitOf("/src/api", "abcdef0123", "Fix the login", "Ann");
  const auto web = commitOf("/src/web", "1234567890", "Fix styles", "Bob");
  const auto cli = commitOf("/src/cli", "9999999999", "fix parser", "Ann");
  // Repository terms widen the result, text terms narrow it: "repo:api repo:web" takes commits of
  // either folder, while "fix login" needs both words. "repo:/src/" matches through the path,
  // since no folder has that name. A query without terms matches everything.
  struct row {
    const char* query;
    bool api, web, cli;
  } rows[] = {
      {"", true, true, true},         {"   ", true, true, true},         {"repo:api fix", true, false, false},
      {"repo:api repo:web", true, true, false}, {"fix login", true, false, false}, {"ann", true, false, true},
      {"abcdef0", true, false, false}, {"repo:/src/ fix", true, true, true}, {"repo:", true, true, true},
  };
  for (const auto& r : rows) {
    auto p = parseWorkspaceActivityQuery(r.query);
    EXPECT_EQ(p.match(api), r.api) << r.query;
    EXPECT_EQ(p.match(web), r.web) << r.query;
    EXPECT_EQ(p.match(cli), r.cli) << r.query;
  }
}

TEST(WorkspaceActivitySort, NewestFirstThenHashOrName) {
  // Several commits share one time, so that the rules after the time decide their order.
  const auto t = std::chrono::system_clock::time_point{} + 1000s;
  std::vector<model::WorkspaceActivityCommit> list = {
      commitOf("/x/Beta", "h1", "", "", t),      commitOf("/x/alpha", "h9", "", "", t),
      commitOf("/x/alpha", "h2", "", "", t),     commitOf("/x/new", "h0", "", "", t + 5s),
      commitOf("/x/Case", "z1", "", "", t - 1s), commitOf("/y/case", "a1", "", "", t - 1s),
  };
  sortWorkspaceActivity(list);
  std::vector<std::string> order;
  for (const auto& e : list) order.push_back(e.RepoPath + ":" + e.Hash);
  // At equal times the folder name decides, ignoring case, so alpha comes before Beta although its
  // hashes are larger. The hash orders commits within one folder. Between Case and case it does
  // not count, or a1 would stand before z1.
  EXPECT_THAT(order, ::testing::ElementsAre("/x/new:h0", "/x/alpha:h2", "/x/alpha:h9", "/x/Beta:h1", "/x/Case:z1",
                                            "/y/case:a1"));
}

TEST_F(WorkspaceTest, ActivityFeedsEveryRefAndCountsErrors) {
  GitRepo* remote = nullptr;
  GitRepo& work = cloneOfRemote(remote);
  // Pushed after the work folder was made, and then only fetched there. The commit is reachable
  // through origin/main but not through the local branch, so it appears only if the feed reads
  // remote branches too.
  seeds.back()->CommitFile("a.txt", "remote only\n", "only on the remote");
  seeds.back()->Git({"push", "-q", "origin", "main"});
  work.Git({"fetch", "-q", "origin"});
  work.Write("a.txt", "stashed\n");
  // A stash is kept as commits behind a ref of its own, which a reading of every ref would pick
  // up. Their subjects are what the loop below looks for.
  work.Git({"stash", "push", "-q", "-m", "parked"});
  for (int i = 0; i < 5; ++i) repo.CommitFile("f.txt", std::to_string(i), "fix number " + std::to_string(i));
  // A repository without commits adds nothing to the feed and is not an error, unlike the missing
  // folder next to it.
  GitRepo& empty = newRepo();
  const std::string missing = (tmp.path() / "gone").string();

  auto all = ws->WorkspaceActivity(c, {repo.Str(), work.Str(), empty.Str(), missing}, "", 0);
  ASSERT_OK(all);
  // Repos counts the folders asked for, including the one that failed.
  EXPECT_EQ(all->Repos, 4);
  ASSERT_EQ(all->Errors.size(), 1u);
  EXPECT_EQ(all->Errors[0].Path, missing);
  EXPECT_EQ(all->Errors[0].Code, "not_found");
  bool remoteOnly = false, stash = false;
  for (const auto& e : all->Commits) {
    remoteOnly |= e.Subject == "only on the remote";
    stash |= e.Subject.find("parked") != std::string::npos || e.Subject.rfind("index on ", 0) == 0 ||
             e.Subject.rfind("WIP on ", 0) == 0;
  }
  EXPECT_TRUE(remoteOnly);
  EXPECT_FALSE(stash) << "a stash's own commits are not activity";
  // Equal times are allowed, as commits made in quick succession can share a second.
  for (size_t i = 1; i < all->Commits.size(); ++i) EXPECT_GE(all->Commits[i - 1].Time, all->Commits[i].Time);

  auto fixes = ws->WorkspaceActivity(c, {repo.Str(), work.Str()}, "FIX", 3);
  ASSERT_OK(fixes);
  // Total counts the matches before the limit is applied, so it stays 5 while three commits are
  // returned. The search word is in capitals and still matches.
  EXPECT_EQ(fixes->Total, 5);
  EXPECT_EQ(fixes->Commits.size(), 3u);
  EXPECT_TRUE(fixes->Truncated);
  EXPECT_EQ(fixes->Commits[0].Subject, "fix number 4");
  EXPECT_EQ(fixes->Commits[0].RepoPath, repo.Str());
  // A limit equal to the number of matches cuts nothing, so the result does not count as
  // truncated.
  auto exact = ws->WorkspaceActivity(c, {repo.Str()}, "fix", 5);
  ASSERT_OK(exact);
  EXPECT_FALSE(exact->Truncated);
}

// [SECTION] bulk fetch and pull

TEST(BulkSyncDetailTest, FirstLineCutOnAWholeCharacter) {
  // Builds a failed git command from its two output texts, so each case below can choose which of
  // them holds the message.
  auto failed = [](std::string err, std::string out = {}) {
    auto ce = std::make_shared<git::CommandError>();
    ce->ExitCode = 1;
    ce->Stderr = std::move(err);
    ce->Stdout = std::move(out);
    return Err(std::move(ce));
  };
  EXPECT_EQ(bulkSyncDetail(nullptr), "");
  EXPECT_EQ(bulkSyncDetail(failed("  fatal: one\nhint: two\n")), "fatal: one");
  // The stderr text is only white space, so the first line of stdout takes its place.
  EXPECT_EQ(bulkSyncDetail(failed(" \n", "from stdout\nmore")), "from stdout");
  EXPECT_EQ(bulkSyncDetail(NewError("plain failure")), "plain failure");
  const std::string ascii(300, 'x');
  // The limit is 200 bytes, and the ellipsis comes on top of it.
  EXPECT_EQ(bulkSyncDetail(failed(ascii)), std::string(200, 'x') + "…");
  // "é" is two bytes: byte 200 falls inside the hundredth one.
  std::string wide = "x";
  for (int i = 0; i < 150; ++i) wide += "é";
  const std::string cut = bulkSyncDetail(failed(wide));
  // A cut at exactly 200 bytes would leave half a character and so invalid text. The cut goes back
  // to 199 bytes: the "x" and 99 characters of two bytes.
  EXPECT_TRUE(base::ValidUTF8(cut));
  EXPECT_EQ(cut, "x" + [] {
    std::string s;
    for (int i = 0; i < 99; ++i) s += "é";
    return s;
  }() + "…");
  // Here the limit falls just after the first space. The white space at the end goes before the
  // ellipsis is added, so only the 199 letters remain.
  std::string spaced = std::string(199, 'y') + "  tail" + std::string(100, 'z');
  EXPECT_EQ(bulkSyncDetail(failed(spaced)), std::string(199, 'y') + "…");
}

TEST_F(WorkspaceTest, BulkRefusesAnUnknownOperation) {
  model::BulkSyncReport report;
  // The names are compared with their letter case, so "Pull" is as unknown as "push".
  for (const char* op : {"Pull", "push", ""}) {
    Err e = ws->BulkSync(c, {repo.Str()}, op, report);
    EXPECT_EQ(apperr::CodeOf(e), "validation") << op;
    EXPECT_EQ(msgOf(e), "unknown operation");
    EXPECT_EQ(opOf(e), "git.bulk-sync");
    // The report is filled in even for a refused call: it repeats the operation as given and holds
    // no results.
    EXPECT_EQ(report.Op, op);
    EXPECT_TRUE(report.Results.empty());
  }
}

TEST_F(WorkspaceTest, BulkPullChecksEachFolder) {
  GitRepo* remote = nullptr;
  GitRepo& behind = cloneOfRemote(remote);
  GitRepo& seedBehind = *seeds.back();
  // Already fetched into the folder before the pull, so the pull only has to move the branch
  // forward, and Behind must drop to 0.
  seedBehind.CommitFile("a.txt", "newer\n", "newer");
  seedBehind.Git({"push", "-q", "origin", "main"});
  behind.Git({"fetch", "-q"});

  GitRepo* remote2 = nullptr;
  GitRepo& diverged = cloneOfRemote(remote2);
  GitRepo& seed2 = *seeds.back();
  // The remote gets three commits and the folder two of its own, in different files. The contents
  // do not conflict, so it is the split history alone that makes the pull fail.
  for (int i = 0; i < 3; ++i) seed2.CommitFile("r.txt", std::to_string(i), "remote " + std::to_string(i));
  seed2.Git({"push", "-q", "origin", "main"});
  diverged.Git({"fetch", "-q"});
  for (int i = 0; i < 2; ++i) diverged.CommitFile("l.txt", std::to_string(i), "local " + std::to_string(i));

  GitRepo& noUpstream = newRepo();
  noUpstream.CommitFile("n.txt", "n\n", "n");
  GitRepo& localUpstream = newRepo();
  localUpstream.CommitFile("n.txt", "n\n", "n");
  localUpstream.Git({"branch", "-q", "other"});
  // The upstream is a branch of the same repository. There is no remote to pull from, so this
  // counts as having no upstream.
  localUpstream.Git({"branch", "-q", "--set-upstream-to=other"});
  GitRepo* remote3 = nullptr;
  GitRepo& untracked = cloneOfRemote(remote3);
  // The only change is a file git does not track yet, which is enough to hold back the pull.
  untracked.Write("new.txt", "n\n");
  GitRepo& detached = newRepo();
  detached.CommitFile("d.txt", "d\n", "d");
  detached.Git({"checkout", "-q", "--detach"});
  GitRepo& unborn = newRepo();
  GitRepo& bare = newBare();
  const std::string missing = (tmp.path() / "missing").string();
  const std::string plain = (tmp.path() / "plain").string();
  std::filesystem::create_directories(plain);

  model::BulkSyncReport report;
  const std::vector<std::string> paths = {behind.Str(),    diverged.Str(), noUpstream.Str(), localUpstream.Str(),
                                          untracked.Str(), detached.Str(), unborn.Str(),     bare.Str(),
                                          missing,         plain};
  // Spaces around the operation are accepted, and the report holds the trimmed name.
  ASSERT_OK(ws->BulkSync(c, paths, "  pull ", report));
  EXPECT_EQ(report.Op, "pull");
  EXPECT_EQ(report.Total, 10);
  ASSERT_EQ(report.Results.size(), 10u);
  // Compares the fields that tell the outcomes apart: done, skipped with a reason, or failed with
  // an error code. The path check also shows that results keep the order of the input.
  auto expect = [&](size_t i, bool ok, bool skipped, const std::string& reason, const std::string& error) {
    const auto& r = report.Results[i];
    EXPECT_EQ(r.Path, paths[i]);
    EXPECT_EQ(r.OK, ok) << paths[i];
    EXPECT_EQ(r.Skipped, skipped) << paths[i];
    EXPECT_EQ(r.Reason, reason) << paths[i];
    EXPECT_EQ(r.Error, error) << paths[i] << " " << r.Message;
  };
  expect(0, true, false, "", "");
  EXPECT_EQ(report.Results[0].Behind, 0);
  EXPECT_EQ(behind.Read("a.txt"), "newer\n");
  // A split history is the one failure here and not a skip. It carries both a reason and an error
  // code, together with the number of commits on each side.
  expect(1, false, false, "diverged", "git_rejected");
  EXPECT_EQ(report.Results[1].Ahead, 2);
  EXPECT_EQ(report.Results[1].Behind, 3);
  EXPECT_FALSE(report.Results[1].Message.empty());
  expect(2, false, true, "no_upstream", "");
  expect(3, false, true, "no_upstream", "");
  expect(4, false, true, "dirty", "");
  expect(5, false, true, "detached", "");
  expect(6, false, true, "unborn", "");
  expect(7, false, true, "bare", "");
  // A missing folder and one without a repository share this reason, although the overview tells
  // them apart.
  expect(8, false, true, "non_repo", "");
  expect(9, false, true, "non_repo", "");
  // One done, one failed and eight skipped add up to the ten folders.
  EXPECT_EQ(report.OK, 1);
  EXPECT_EQ(report.Failed, 1);
  EXPECT_EQ(report.Skipped, 8);
  EXPECT_FALSE(report.Cancelled);
  EXPECT_GT(report.Duration.count(), 0);
}

TEST_F(WorkspaceTest, BulkFetchMovesRemoteBranchesAndReportsNetworkFailures) {
  GitRepo* remote = nullptr;
  GitRepo& work = cloneOfRemote(remote);
  seeds.back()->CommitFile("a.txt", "newer\n", "newer");
  seeds.back()->Git({"push", "-q", "origin", "main"});
  GitRepo& bare = newBare();
  GitRepo& offline = newRepo();
  offline.CommitFile("o.txt", "o\n", "o");
  // A loopback port nobody listens on: the connection is refused at once.
  offline.Git({"remote", "add", "origin", "http://127.0.0.1:9/nothing.git"});

  GitRepo& local = newRepo();
  local.CommitFile("l.txt", "l\n", "local only");
  // A bare repository with a remote, as the counterpart to the bare one without. Being bare stops
  // a pull but not a fetch.
  GitRepo& mirror = newBare();
  mirror.Git({"remote", "add", "origin", "file://" + remote->Str()});

  model::BulkSyncReport report;
  ASSERT_OK(ws->BulkSync(c, {work.Str(), bare.Str(), offline.Str(), local.Str(), mirror.Str()}, "fetch", report));
  ASSERT_EQ(report.Results.size(), 5u);
  EXPECT_TRUE(report.Results[0].OK);
  // The fetch moved origin/main one commit ahead and left the local branch alone.
  EXPECT_EQ(report.Results[0].Behind, 1);
  EXPECT_EQ(work.Git({"rev-parse", "origin/main"}), seeds.back()->Git({"rev-parse", "HEAD"}));
  EXPECT_FALSE(report.Results[2].OK);
  EXPECT_EQ(report.Results[2].Error, "git_network") << report.Results[2].Message;
  // Git can print several lines for such a failure; the report keeps a single one.
  EXPECT_EQ(report.Results[2].Message.find('\n'), std::string::npos);
  EXPECT_FALSE(report.Results[2].Message.empty());
  // Nothing to fetch from is a skip with its reason, bare or not.
  for (size_t i : {1u, 3u}) {
    EXPECT_TRUE(report.Results[i].Skipped) << report.Results[i].Path;
    EXPECT_EQ(report.Results[i].Reason, "no_remote");
  }
  EXPECT_TRUE(report.Results[4].OK) << "a bare repository with a remote fetches";
  // The work folder and the mirror were fetched, the two without a remote were skipped and the
  // offline one failed.
  EXPECT_EQ(report.OK, 2);
  EXPECT_EQ(report.Skipped, 2);
  EXPECT_EQ(report.Failed, 1);
}

TEST_F(WorkspaceTest, BulkFolderTimeLimitAndCancellation) {
  repo.CommitFile("a.txt", "a\n", "first");
  GitRepo& hung = newRepo();
  hung.CommitFile("h.txt", "h\n", "hung");
  hangIn(hung.Str());
  // Long enough for the fetch of a folder without a remote on a loaded
  // machine, which a one-second limit now and then cut too.
  ws->limits.Fetch = 3000ms;
  // Fetched from a folder beside it: a fetch that has a remote and needs no network.
  GitRepo& source = newRepo();
  source.CommitFile("s.txt", "s\n", "source");
  repo.Git({"remote", "add", "origin", source.Str()});
  model::BulkSyncReport report;
  ASSERT_OK(ws->BulkSync(c, {repo.Str(), hung.Str()}, "fetch", report));
  EXPECT_TRUE(report.Results[0].OK);
  EXPECT_EQ(report.Results[1].Error, "git_timeout");
  // For a timeout the code says it all, and no text from git is passed on.
  EXPECT_EQ(report.Results[1].Message, "");
  EXPECT_TRUE(hungChildGone());

  // Five folders, three workers: the hung one runs, the last ones wait.
  ws->limits.Fetch = 15000ms;
  // The hung folder stands second, so it is started early and takes one worker while the others go
  // through the rest.
  std::vector<std::string> paths = {repo.Str(), hung.Str()};
  for (int i = 0; i < 4; ++i) {
    GitRepo& r = newRepo();
    r.CommitFile("x.txt", "x\n", "x");
    r.Git({"remote", "add", "origin", source.Str()});
    paths.push_back(r.Str());
  }
  // The file from the first part would otherwise make the canceller believe that git already
  // hangs, and it would cancel too early.
  std::filesystem::remove(pidFile);
  const ctx::Context call = ctx::WithCancel(ctx::Background());
  // The delay gives the other workers time to finish folders, so the cancel can meet finished ones
  // as well as the hung one.
  auto canceller = cancelWhenHung(call, 1500ms);
  const auto start = std::chrono::steady_clock::now();
  Err e = ws->BulkSync(call, paths, "fetch", report);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 12s) << "the hung fetch's own limit is 15 s";
  // The call returns an error and fills the report too, so what was finished before the cancel is
  // not lost.
  EXPECT_EQ(apperr::CodeOf(e), "cancelled");
  EXPECT_EQ(opOf(e), "git.bulk-sync");
  EXPECT_TRUE(report.Cancelled);
  ASSERT_EQ(report.Results.size(), 6u);
  // How many folders finish before the cancel depends on the machine. The check therefore allows
  // both outcomes for each, but no failure.
  for (const auto& r : report.Results)
    EXPECT_TRUE(r.OK || (r.Skipped && r.Reason == "cancelled")) << r.Path << " " << r.Error;
  EXPECT_TRUE(report.Results[1].Skipped);
  EXPECT_EQ(report.Results[1].Reason, "cancelled");
  // The interrupted folder counts as skipped, although its git had been started, and has the code
  // in both Reason and Error.
  EXPECT_EQ(report.Results[1].Error, "cancelled");
  // Six folders were given, and each must end up in exactly one of the three counts, also those
  // that were never started.
  EXPECT_EQ(report.OK + report.Skipped + report.Failed, 6);
  EXPECT_TRUE(hungChildGone());
}

// [SECTION] code search

TEST(WorkspaceCodeValidateTest, LimitsAndExpressions) {
  // Each row gives the input and the expected code and message; an empty code means accepted. The
  // strings holding a NUL are built with an explicit length, because a plain literal would end at
  // the NUL.
  struct row {
    std::string query;
    bool regex = false;
    std::string filter;
    std::string code, msg;
  } const rows[] = {
      {"   ", false, "", "workspace_search_invalid", "empty query"},
      {"x", false, "", "", ""},
      {" " + std::string(256, 'q') + " ", false, "", "", ""},
      {std::string(257, 'q'), false, "", "workspace_search_invalid", "query is too long"},
      {std::string("a\0b", 3), false, "", "workspace_search_invalid", "query is too long"},
      {"x", false, std::string(513, 'p'), "workspace_search_invalid", "path filter is too long"},
      {"x", false, std::string("a\0", 2) + "b", "workspace_search_invalid", "path filter is too long"},
      {"a(b", false, "", "", ""},
      {"a(b", true, "", "workspace_search_regex", ""},
      {"\\d+", true, "", "workspace_search_regex", ""},
      {"\\bword", true, "", "workspace_search_regex", ""},
      {"\\w", true, "", "workspace_search_regex", ""},
      {"(?i)x", true, "", "workspace_search_regex", ""},
      {"\\pL", true, "", "workspace_search_regex", ""},
      {"[[:digit:]]+", true, "", "", ""},
      {"a*?", true, "", "", ""},
      {"(foo|bar)[a-z]{2,3}$", true, "", "", ""},
  };
  // "a(b" is fine as plain text and refused only as an expression. The Perl forms are refused
  // although RE2 could read them, while the POSIX class passes.
  for (const auto& r : rows) {
    auto out = workspaceCodeValidate(r.query, r.regex, false, r.filter);
    EXPECT_EQ(out.ok() ? "" : apperr::CodeOf(out.error()), r.code) << r.query;
    if (!out.ok()) {
      // A bad expression has an empty message of its own; the reason given by RE2 travels as the
      // cause.
      EXPECT_EQ(msgOf(out.error()), r.msg) << r.query;
      EXPECT_EQ(opOf(out.error()), "git.workspace.search");
    }
  }
  EXPECT_EQ(*workspaceCodeValidate("  hi ", false, false, ""), "hi");
  // Over the limit in characters, not bytes: 256 two-byte characters pass.
  std::string wide;
  // These are 512 bytes but 256 characters, exactly at the limit.
  for (int i = 0; i < 256; ++i) wide += "é";
  EXPECT_TRUE(workspaceCodeValidate(wide, false, false, "").ok());
}

TEST_F(WorkspaceTest, CodeSearchReadsLinesAndCapsEachFolder) {
  std::string twenty, twentyOne;
  // Exactly as many matching lines as one folder may return, so this file fills the limit without
  // passing it. The other text has one line more.
  for (int i = 0; i < 20; ++i) twenty += "match " + std::to_string(i) + "\n";
  twentyOne = twenty + "match 20\n";
  repo.Write("crlf.txt", "first line\r\nneedle here\r\n");
  // The line has 6 + 394 = 400 characters, so its preview must be cut to 300 and an ellipsis, the
  // 301 expected below.
  repo.Write("long.md", "needle" + std::string(394, 'x') + "\n");
  repo.Write("dash.txt", "a -v flag\n");
  repo.Write("literal.txt", "call a(b)\n");
  repo.Write("twenty.txt", twenty);
  repo.Commit("files");
  GitRepo& big = newRepo();
  big.CommitFile("many.txt", twentyOne, "many");
  GitRepo& bare = newBare();
  const std::string plain = (tmp.path() / "plain").string();
  std::filesystem::create_directories(plain);

  // The options are left at their defaults, which ignore letter case, so the query in capitals
  // finds the lines in small letters.
  auto found = ws->WorkspaceCodeSearch(c, {repo.Str(), bare.Str(), plain}, "NEEDLE", {});
  ASSERT_OK(found);
  ASSERT_EQ(found->Matches.size(), 2u);
  EXPECT_EQ(found->Matches[0].File, "crlf.txt");
  EXPECT_EQ(found->Matches[0].Line, 2);
  // The file ends its lines with CR and LF; the CR must not show up in the preview.
  EXPECT_EQ(found->Matches[0].Preview, "needle here");
  EXPECT_EQ(found->Matches[1].File, "long.md");
  EXPECT_EQ(base::RuneCount(found->Matches[1].Preview), 301u);
  EXPECT_TRUE(base::HasSuffix(found->Matches[1].Preview, "…"));
  ASSERT_EQ(found->Errors.size(), 2u);
  // Errors follow the order of the folders and stand beside the matches of the healthy one.
  EXPECT_EQ(found->Errors[0].Code, "git_bare");
  EXPECT_EQ(found->Errors[1].Code, "git_not_repo");
  EXPECT_EQ(found->Repos, 3);
  EXPECT_FALSE(found->Truncated);

  // The options are, in order, expression, letter case and path filter.
  auto caseSensitive = ws->WorkspaceCodeSearch(c, {repo.Str()}, "NEEDLE", {false, true, ""});
  ASSERT_OK(caseSensitive);
  EXPECT_TRUE(caseSensitive->Matches.empty());
  // Git reports finding nothing through a non-zero exit, which must not surface as a folder error.
  EXPECT_TRUE(caseSensitive->Errors.empty());

  auto md = ws->WorkspaceCodeSearch(c, {repo.Str()}, "needle", {false, false, "*.md"});
  ASSERT_OK(md);
  ASSERT_EQ(md->Matches.size(), 1u);
  EXPECT_EQ(md->Matches[0].File, "long.md");
  auto none = ws->WorkspaceCodeSearch(c, {repo.Str()}, "needle", {false, false, "nothing/"});
  ASSERT_OK(none);
  EXPECT_TRUE(none->Matches.empty() && none->Errors.empty());

  // The query looks like an option of git grep and has to reach it as a pattern.
  auto dash = ws->WorkspaceCodeSearch(c, {repo.Str()}, "-v", {});
  ASSERT_OK(dash);
  ASSERT_EQ(dash->Matches.size(), 1u);
  EXPECT_EQ(dash->Matches[0].File, "dash.txt");
  // An open bracket would be a broken expression, so a match shows that the query is taken
  // literally by default.
  auto literal = ws->WorkspaceCodeSearch(c, {repo.Str()}, "a(b", {});
  ASSERT_OK(literal);
  ASSERT_EQ(literal->Matches.size(), 1u);
  auto regex = ws->WorkspaceCodeSearch(c, {repo.Str()}, "match [[:digit:]]+$", {true, false, ""});
  ASSERT_OK(regex);
  EXPECT_EQ(regex->Matches.size(), 20u);
  // Twenty matches reach the folder's limit, but there is no further one, so nothing was cut.
  EXPECT_FALSE(regex->Truncated);

  auto capped = ws->WorkspaceCodeSearch(c, {big.Str()}, "match", {});
  ASSERT_OK(capped);
  EXPECT_EQ(capped->Matches.size(), 20u);
  // The twenty-first line is what sets the flag; it is not returned itself.
  EXPECT_TRUE(capped->Truncated);
}

TEST_F(WorkspaceTest, CodeSearchKeepsThreeHundredInFolderOrder) {
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += "hit " + std::to_string(i) + "\n";
  std::vector<std::string> paths;
  for (int i = 0; i < 16; ++i) {
    // Added to repos directly, because newRepo would already initialise the folder, which is left
    // to the template here.
    GitRepo& r = *repos.emplace_back(std::make_unique<GitRepo>());
    r.FromTemplate("twenty-hits", [&](GitRepo& t) {
      t.Init();
      t.CommitFile("hits.txt", twenty, "hits");
    });
    paths.push_back(r.Str());
  }
  auto out = ws->WorkspaceCodeSearch(c, paths, "hit", {});
  ASSERT_OK(out);
  ASSERT_EQ(out->Matches.size(), 300u);
  // No folder passes its own limit of 20, so the flag comes from the total alone: 16 times 20 is
  // 320, above 300.
  EXPECT_TRUE(out->Truncated);
  EXPECT_EQ(out->Matches.front().RepoPath, paths[0]);
  // 300 matches are 15 full folders, so the last one comes from index 14 and is the twentieth line
  // of its file. The sixteenth folder is left out.
  EXPECT_EQ(out->Matches.back().RepoPath, paths[14]);
  EXPECT_EQ(out->Matches.back().Line, 20);

  // With no folders a valid query would get an empty answer, so the error shows that the
  // expression is checked before the list.
  auto invalid = ws->WorkspaceCodeSearch(c, {}, "(", {true, false, ""});
  EXPECT_EQ(apperr::CodeOf(invalid.error()), "workspace_search_regex");
}

TEST_F(WorkspaceTest, CodeSearchTimesOutInAHungFolder) {
  repo.CommitFile("a.txt", "needle\n", "first");
  GitRepo& hung = newRepo();
  hung.CommitFile("h.txt", "needle\n", "hung");
  hangIn(hung.Str());
  auto out = ws->WorkspaceCodeSearch(c, {repo.Str(), hung.Str()}, "needle", {});
  ASSERT_OK(out);
  // The healthy folder's match is returned although the other folder ran out of time.
  EXPECT_EQ(out->Matches.size(), 1u);
  ASSERT_EQ(out->Errors.size(), 1u);
  EXPECT_EQ(out->Errors[0].Code, "git_timeout");
  // The timeout must also end the git process, or a search in a stuck folder would leave it
  // running after the call.
  EXPECT_TRUE(hungChildGone());
}

}  // namespace
}  // namespace fq::service
