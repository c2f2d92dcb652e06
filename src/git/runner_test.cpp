// Tests of the git runner against stand-in executables and the real git.
#include "git/runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "testing/gitrepo.h"
#include "testing/testing.h"

namespace fq::git {
namespace {

// Git's output comes in pipe reads that cut it anywhere: every cut gives the
// same lines, without their line ends, the last one without a line feed too.
TEST(LineSplitter, EveryCutGivesTheSameLines) {
  const std::string text = "one\r\ntwo\n\nthree and more\r\r\nlast";
  const std::vector<std::string> want = {"one", "two", "", "three and more", "last"};
  for (size_t a = 0; a <= text.size(); ++a) {
    for (size_t b = a; b <= text.size(); ++b) {
      detail::LineSplitter sp;
      std::vector<std::string> got;
      auto line = [&](std::string_view l) {
        got.emplace_back(l);
        return true;
      };
      const std::string_view all(text);
      ASSERT_TRUE(sp.Feed(all.substr(0, a), line));
      ASSERT_TRUE(sp.Feed(all.substr(a, b - a), line));
      ASSERT_TRUE(sp.Feed(all.substr(b), line));
      ASSERT_TRUE(sp.Finish(line));
      EXPECT_EQ(got, want) << "cut at " << a << " and " << b;
    }
  }
}

// A line past the cap keeps its first bytes, whole in one read or cut; a
// callback that says stop gets no further line.
TEST(LineSplitter, CapAndStop) {
  for (size_t cut : {size_t{0}, size_t{3}, size_t{6}}) {
    detail::LineSplitter sp(4);
    std::vector<std::string> got;
    auto line = [&](std::string_view l) {
      got.emplace_back(l);
      return got.size() < 2;
    };
    const std::string_view all = "abcdefgh\nxy\nnever\n";
    EXPECT_TRUE(sp.Feed(all.substr(0, cut), line));
    EXPECT_FALSE(sp.Feed(all.substr(cut), line));
    EXPECT_EQ(got, (std::vector<std::string>{"abcd", "xy"})) << "cut at " << cut;
  }
}

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A stand-in "git": a shell script, so a test controls what the child does.
std::string fakeGit(const fq::testing::TempDir& dir, const std::string& body) {
  auto p = dir / "fakegit";
  fq::testing::WriteFile(p, "#!/bin/sh\n" + body + "\n");
  ::chmod(p.c_str(), 0755);
  return p.string();
}

const CommandError* asCommandError(const Err& e) { return e.As<CommandError>(); }

TEST(Runner, CommandLineHasFixedPrefixThenCallerArgs) {
  Runner r;
  EXPECT_THAT(r.commandLine({"status"}),
              ElementsAre("-c", "core.quotepath=false", "-c", "color.ui=false", "-c",
                          "advice.detachedHead=false", "-c", "core.editor=true", "-c",
                          "core.longpaths=true", "--no-optional-locks", "status"));
  r.GitDir = "/r/.git";
  r.WorkTree = "/r";
  auto line = r.commandLine({"commit", "-m", "x"});
  ASSERT_EQ(line.size(), 15u);
  EXPECT_EQ(line[0], "--git-dir=/r/.git");
  EXPECT_EQ(line[1], "--work-tree=/r");
  EXPECT_EQ(line[12], "commit");
}

// A read never writes the index on the side; a command that writes keeps
// every lock it takes.
TEST(Runner, OnlyReadsGoWithoutOptionalLocks) {
  const struct {
    std::vector<std::string> args;
    bool readOnly;
  } cases[] = {
      {{"status", "--porcelain=v2"}, true},
      {{"diff", "--numstat", "-z"}, true},
      {{"-c", "diff.context=5", "diff", "--", "a"}, true},
      {{"--literal-pathspecs", "log", "-1"}, true},
      {{"describe", "--dirty"}, true},
      {{"stash", "list"}, true},
      {{"stash", "push"}, false},
      {{"stash"}, false},
      {{"worktree", "list", "--porcelain"}, true},
      {{"worktree", "add", "../x"}, false},
      {{"submodule", "status"}, true},
      {{"submodule", "update"}, false},
      {{"add", "--", "status"}, false},
      {{"commit", "-m", "diff"}, false},
      {{"-c", "status", "commit"}, false},
      {{"--no-optional-locks", "status"}, false},  // said already: not twice
      {{}, false},
  };
  for (const auto& k : cases) EXPECT_EQ(detail::ReadOnlyCommand(k.args), k.readOnly) << ::testing::PrintToString(k.args);
}

TEST(Runner, EnvironmentDropsRepositoryVariablesAndLetsEnvWin) {
  fq::testing::TempDir dir;
  ::setenv("GIT_DIR", "/elsewhere", 1);
  ::setenv("git_dir", "kept", 1);
  Runner r;
  r.Path = fakeGit(dir, "echo \"dir=${GIT_DIR-unset} lower=$git_dir lang=$LANG lc=$LC_ALL pager=$GIT_PAGER prompt=$GIT_TERMINAL_PROMPT\"");
  r.Env = {"LANG=en_US.UTF-8"};
  auto out = r.Output(ctx::Background(), {"x"});
  ::unsetenv("GIT_DIR");
  ::unsetenv("git_dir");
  ASSERT_OK(out);
  EXPECT_EQ(*out, "dir=unset lower=kept lang=en_US.UTF-8 lc=C pager=cat prompt=0\n");
}

TEST(Runner, FailureMessageFallsBackFromStderrToStdoutToCause) {
  fq::testing::TempDir dir;
  struct Case {
    std::string body;
    std::string message;
  } cases[] = {
      {"echo '  fatal: bad thing  ' >&2; echo out; exit 128", "git rev-parse HEAD: fatal: bad thing"},
      {"echo '  from stdout '; exit 128", "git rev-parse HEAD: from stdout"},
      {"exit 128", "git rev-parse HEAD: exit status 128"},
  };
  for (const auto& c : cases) {
    Runner r;
    r.Path = fakeGit(dir, c.body);
    auto res = r.Run(ctx::Background(), {"rev-parse", "HEAD"});
    ASSERT_TRUE(res.Err) << c.body;
    auto* ce = asCommandError(res.Err);
    ASSERT_NE(ce, nullptr);
    EXPECT_EQ(ce->ExitCode, 128);
    EXPECT_EQ(res.Err.Text(), c.message);
    EXPECT_THAT(ce->Args, ElementsAre("rev-parse", "HEAD"));
  }
}

TEST(Runner, LongStdoutIsCutInTheError) {
  fq::testing::TempDir dir;
  Runner r;
  r.Path = fakeGit(dir, "head -c 600 /dev/zero | tr '\\0' a; exit 1");
  auto res = r.Run(ctx::Background(), {"x"});
  EXPECT_EQ(res.Stdout.size(), 600u);
  auto* ce = asCommandError(res.Err);
  ASSERT_NE(ce, nullptr);
  EXPECT_EQ(ce->Stdout, std::string(500, 'a') + "\xE2\x80\xA6");
  EXPECT_EQ(ce->ExitCode, 1);
}

TEST(Runner, CancellationKillsTheProcessGroupAndMakesNoRecord) {
  fq::testing::TempDir dir;
  auto marker = dir / "grandchild-alive";
  Runner r;
  // The grandchild keeps the pipes open; only a group kill ends it.
  r.Path = fakeGit(dir, "(sleep 30; touch " + marker.string() + ") & sleep 30");
  int records = 0;
  r.Record = [&](const CommandRecord&) { ++records; };
  auto c = ctx::WithCancel(ctx::Background());
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    c.Cancel();
  });
  auto start = std::chrono::steady_clock::now();
  auto res = r.Run(c, {"fetch"});
  t.join();
  // Only a wait for the 30-second children would reach this.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));
  ASSERT_TRUE(res.Err);
  EXPECT_TRUE(ctx::IsCanceled(res.Err));
  EXPECT_NE(asCommandError(res.Err), nullptr);
  EXPECT_EQ(records, 0);
}

TEST(Runner, AlreadyCancelledContextDoesNotStart) {
  fq::testing::TempDir dir;
  auto marker = dir / "started";
  Runner r;
  r.Path = fakeGit(dir, "touch " + marker.string());
  auto c = ctx::WithCancel(ctx::Background());
  c.Cancel();
  auto res = r.Run(c, {"status"});
  auto* ce = asCommandError(res.Err);
  ASSERT_NE(ce, nullptr);
  EXPECT_EQ(ce->ExitCode, -1);
  EXPECT_TRUE(ctx::IsCanceled(res.Err));
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(Runner, GrandchildHoldingPipesIsCutOffAfterWaitDelay) {
  fq::testing::TempDir dir;
  Runner r;
  // The grandchild outlives any wait delay by far, so only a run that waited
  // for it reaches the ceiling.
  r.Path = fakeGit(dir, "setsid sleep 60 & echo done");
  auto start = std::chrono::steady_clock::now();
  auto res = r.Run(ctx::Background(), {"x"});
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(45));
  ASSERT_TRUE(res.Err);
  EXPECT_EQ(res.Stdout, "done\n");
}

TEST(Runner, ProgressLinesSplitOnCarriageReturnAndLineFeed) {
  fq::testing::TempDir dir;
  Runner r;
  r.Path = fakeGit(dir, "printf 'Counting 1%%\\rCounting 2%%\\r\\nfrag' >&2");
  std::vector<std::string> lines;
  auto res = r.RunProgress(ctx::Background(), [&](std::string_view l) { lines.emplace_back(l); }, {"x"});
  EXPECT_OK(res.Err);
  EXPECT_THAT(lines, ElementsAre("Counting 1%", "Counting 2%"));
  EXPECT_EQ(res.Stderr, "Counting 1%\rCounting 2%\r\nfrag");
}

TEST(Runner, StdinReachesTheChild) {
  fq::testing::TempDir dir;
  Runner r;
  r.Path = fakeGit(dir, "cat");
  std::string big(300000, 'p');
  auto res = r.RunStdin(ctx::Background(), big, {"apply"});
  EXPECT_OK(res.Err);
  EXPECT_EQ(res.Stdout, big);
}

TEST(Runner, StdinToAChildThatExitsEarlyIsNoCrash) {
  fq::testing::TempDir dir;
  Runner r;
  r.Path = fakeGit(dir, "exit 3");
  auto res = r.RunStdin(ctx::Background(), std::string(1 << 20, 'x'), {"apply"});
  auto* ce = asCommandError(res.Err);
  ASSERT_NE(ce, nullptr);
  EXPECT_EQ(ce->ExitCode, 3);
}

TEST(Runner, StreamCutsLongLinesAndTreatsEarlyStopAsSuccess) {
  fq::testing::TempDir dir;
  Runner r;
  r.Path = fakeGit(dir, "head -c 2097152 /dev/zero | tr '\\0' z; printf '\\r\\nsecond\\n\\nlast'");
  std::vector<size_t> sizes;
  std::vector<std::string> rest;
  EXPECT_OK(r.StreamStdout(ctx::Background(), [&](std::string_view l) {
    sizes.push_back(l.size());
    if (sizes.size() > 1) rest.emplace_back(l);
    return true;
  }, {"x"}));
  ASSERT_EQ(sizes.size(), 4u);
  EXPECT_EQ(sizes[0], 1048576u);
  EXPECT_THAT(rest, ElementsAre("second", "", "last"));

  r.Path = fakeGit(dir, "echo one; echo two; sleep 0.2; echo three; exit 7");
  int calls = 0;
  EXPECT_OK(r.StreamStdout(ctx::Background(), [&](std::string_view) { return ++calls < 1; }, {"x"}));
  EXPECT_EQ(calls, 1);

  r.Path = fakeGit(dir, "echo one; echo bad >&2; exit 5");
  Err e = r.StreamStdout(ctx::Background(), [](std::string_view) { return true; }, {"x"});
  auto* ce = asCommandError(e);
  ASSERT_NE(ce, nullptr);
  EXPECT_EQ(ce->ExitCode, 5);
  EXPECT_EQ(ce->Stderr, "bad\n");
  EXPECT_EQ(ce->Stdout, "");
}

// A stream read on by one context after another (a kept log read page by
// page): a cancel ends only the read it came in, and a later read still waits
// for output and still ends on its own cancel.
TEST(Runner, StreamReadsEachEndOnTheirOwnCancel) {
  fq::testing::TempDir dir;
  Runner r;
  const std::string gate = dir.path().string() + "/go";
  r.Path = fakeGit(dir, "until [ -e '" + gate + "1' ]; do sleep 0.01; done; echo a; until [ -e '" + gate +
                            "2' ]; do sleep 0.01; done; echo b");
  auto stream = r.Start(ctx::Background(), {"x"});
  ASSERT_OK(stream);
  std::string got;
  auto collect = [&got](std::string_view b) { got.append(b); };
  auto cancelledRead = [&] {
    ctx::Context waiting = ctx::WithCancel(ctx::Background());
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      waiting.Cancel();
    });
    auto read = (*stream)->Read(waiting, collect);
    canceller.join();
    return read;
  };
  auto gateOpen = [&](const char* n) { std::ofstream(gate + n).put('x'); };
  auto readLine = [&] {
    while (got.find('\n') == std::string::npos) {
      auto more = (*stream)->Read(ctx::Background(), collect);
      if (!more.ok() || !*more) return false;
    }
    return true;
  };

  EXPECT_FALSE(cancelledRead().ok());
  gateOpen("1");
  ASSERT_TRUE(readLine());
  EXPECT_EQ(got, "a\n");
  got.clear();
  EXPECT_FALSE(cancelledRead().ok()) << "a later cancel did not end its read";
  gateOpen("2");
  ASSERT_TRUE(readLine());
  EXPECT_EQ(got, "b\n");
  auto end = (*stream)->Read(ctx::Background(), collect);
  ASSERT_OK(end);
  EXPECT_FALSE(*end);
  EXPECT_FALSE(static_cast<bool>((*stream)->Finish(ctx::Background())));
}

TEST(Runner, RecordsMaskUrlCredentials) {
  fq::testing::TempDir dir;
  Runner r;
  r.Path = fakeGit(dir, "echo 'fatal: could not read from https://bob:pw@host/x' >&2; exit 128");
  std::mutex mu;
  std::vector<CommandRecord> recs;
  r.Record = [&](const CommandRecord& rec) {
    std::lock_guard l(mu);
    recs.push_back(rec);
  };
  auto res = r.Run(ctx::Background(), {"clone", "https://bob:secret@example.com/a.git", "git@host:a/b"});
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_THAT(recs[0].Args, ElementsAre("clone", "https://***@example.com/a.git", "git@host:a/b"));
  EXPECT_EQ(recs[0].ExitCode, 128);
  EXPECT_EQ(recs[0].Stderr, "fatal: could not read from https://***@host/x");
  EXPECT_GT(recs[0].Duration.count(), 0);
  EXPECT_THAT(res.Err.Text(), ::testing::Not(HasSubstr("secret")));
  EXPECT_THAT(res.Err.Text(), ::testing::Not(HasSubstr("pw@")));
}

// The record names the signal that ended git only when something outside the
// runner sent it: a reader that stops early breaks git's pipe, which is no
// death of git's own.
TEST(Runner, RecordsTheSignalOfAGitKilledFromOutside) {
  fq::testing::TempDir dir;
  struct Case {
    const char* name;
    const char* body;
    bool stopEarly;
    int signal;
  } cases[] = {
      {"killed", "kill -9 $$", false, SIGKILL},
      {"exits", "exit 1", false, 0},
      {"its reader stopped early", "exec yes line", true, 0},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    Runner r;
    r.Path = fakeGit(dir, t.body);
    std::vector<CommandRecord> recs;
    r.Record = [&](const CommandRecord& rec) { recs.push_back(rec); };
    if (t.stopEarly) {
      (void)r.StreamStdout(ctx::Background(), [](std::string_view) { return false; }, {"log"});
    } else {
      (void)r.Run(ctx::Background(), {"status"});
    }
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].Signal, t.signal);
  }
}

TEST(Runner, UrlMaskingAndStripping) {
  struct Case {
    std::string in, masked, stripped;
  } cases[] = {
      {"https://u:p@host/path", "https://***@host/path", "https://host/path"},
      {"git@host:org/repo.git", "git@host:org/repo.git", "git@host:org/repo.git"},
      {"https://host/path@v1", "https://host/path@v1", "https://host/path@v1"},
      {"ssh://git@host/x", "ssh://***@host/x", "ssh://host/x"},
      {"plain", "plain", "plain"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(redactURL(c.in), c.masked) << c.in;
    EXPECT_EQ(StripURLCredentials(c.in), c.stripped) << c.in;
  }
  EXPECT_EQ(redactText("from 'https://a:b@h/x' and ssh://g@h2:22/y\n"), "from 'https://***@h/x' and ssh://***@h2:22/y\n");
}

// User information ends at the last "@" before the host; an authority whose
// host and port do not read one way is unreadable (and masked through its last "@").
TEST(Runner, UrlUserInformationEndsAtTheLastAtBeforeTheHost) {
  struct Case {
    std::string in, stripped, masked, encoded;
    bool readable;
  } cases[] = {
      {"https://user:pa@ss@example.invalid/z.git", "https://example.invalid/z.git", "https://***@example.invalid/z.git",
       "https://user:pa%40ss@example.invalid/z.git", true},
      {"https://us@er:p@ss@h:8443/z", "https://h:8443/z", "https://***@h:8443/z", "https://us%40er:p%40ss@h:8443/z",
       true},
      {"https://u:p@[::1]:80/x", "https://[::1]:80/x", "https://***@[::1]:80/x", "https://u:p@[::1]:80/x", true},
      {"https://host/path@v1", "https://host/path@v1", "https://host/path@v1", "https://host/path@v1", true},
      {"file:///srv/r.git", "file:///srv/r.git", "file:///srv/r.git", "file:///srv/r.git", true},
      {"git@host:org/r.git", "git@host:org/r.git", "git@host:org/r.git", "git@host:org/r.git", true},
      // A "/", "?" or "#" in the password ends the authority early: the host
      // read there is no host.
      {"https://user:pa/ss@example.invalid/z.git", "https://example.invalid/z.git",
       "https://***@example.invalid/z.git", "https://user:pa/ss@example.invalid/z.git", false},
      {"https://user:pa?ss@h/z", "https://h/z", "https://***@h/z", "https://user:pa?ss@h/z", false},
      {"https://user:pa#ss@h/z", "https://h/z", "https://***@h/z", "https://user:pa#ss@h/z", false},
      {"file://user:pw@/srv/r", "file:///srv/r", "file://***@/srv/r", "file://user:pw@/srv/r", true},
      {"https://h:port/z", "https://h:port/z", "https://h:port/z", "https://h:port/z", false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(StripURLCredentials(k.in), k.stripped) << k.in;
    EXPECT_EQ(redactURL(k.in), k.masked) << k.in;
    EXPECT_EQ(EncodeURLUserAt(k.in), k.encoded) << k.in;
    EXPECT_EQ(URLAuthorityReadable(k.in), k.readable) << k.in;
  }
  EXPECT_EQ(redactText("fatal: https://user:pa@ss@example.invalid/z.git: denied"),
            "fatal: https://***@example.invalid/z.git: denied");
}

// Addresses that make git run a command or read an option are refused; the
// ordinary forms, remote helpers other than these, and "-" inside a path pass.
TEST(Runner, RemoteAddressesThatRunCommandsAreRefused) {
  for (const char* bad : {"ext::sh -c touch% /tmp/owned", "EXT::sh -c id", "fd::7,8", "fd::7", "ext://sh -c id/x",
                          "Fd://3", "--upload-pack=touch x", "-oProxyCommand=id", "-", "ssh://-oProxyCommand=id/r",
                          "ssh://git@-oProxyCommand=id/r", "git@-oProxyCommand=id:r.git", "ssh://[-x]/r"}) {
    EXPECT_NE(RemoteAddressProblem(bad), "") << bad;
  }
  for (const char* good : {"https://example.com/team/r.git", "git@example.com:team/r.git", "ssh://git@h:22/r",
                           "file:///srv/r-1.git", "/srv/-odd/r.git", "./-odd", "../lib", "persistent-https::h/r",
                           "extra::x", "external://h/x", "fdx::y", "h-1:r.git", "C:/repos/r"}) {
    EXPECT_EQ(RemoteAddressProblem(good), "") << good;
  }
}

TEST(Runner, OptionLikeValuesAreRefused) {
  EXPECT_OK(CheckNotOption("branch", "main"));
  Err e = CheckNotOption("branch", "  --upload-pack=evil");
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Text(), "branch must not start with \"-\"");
}

TEST(Detect, FindsRealGitAndNamesEveryTriedCandidate) {
  auto info = Detect(ctx::Background(), {""});
  ASSERT_OK(info);
  EXPECT_FALSE(info->Version.empty());

  fq::testing::TempDir dir;
  detail::DetectSources none;
  none.getenv = [](const std::string&) { return std::string(); };
  none.lookPath = [](const std::string&) { return std::string(); };
  none.installs = {(dir / "a/git").string(), (dir / "b/./git").string()};
  auto miss = detail::detectFrom(ctx::Background(), {"  "}, none);
  ASSERT_FALSE(miss.ok());
  EXPECT_EQ(miss.error().Text(),
            "git not found (tried " + (dir / "a/git").string() + ", " + (dir / "b/git").string() + ")");
  none.installs.clear();
  EXPECT_EQ(detail::detectFrom(ctx::Background(), {}, none).error().Text(), "git not found");

  // A candidate that answers without a version is passed over for the next.
  std::string odd = fakeGit(dir, "echo hello");
  none.getenv = [&](const std::string& n) { return n == "FERNQUILL_GIT" ? info->Path : std::string(); };
  auto found = detail::detectFrom(ctx::Background(), {odd}, none);
  ASSERT_OK(found);
  EXPECT_EQ(found->Path, info->Path);
}

TEST(Runner, RunsRealGitInIsolatedRepository) {
  fq::testing::GitRepo repo;
  repo.Init();
  repo.CommitFile("a.txt", "hello\n", "first");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto out = r.Output(ctx::Background(), {"log", "--format=%an|%s"});
  ASSERT_OK(out);
  EXPECT_EQ(*out, "Test Author|first\n");
  auto bad = r.Run(ctx::Background(), {"rev-parse", "--verify", "nope"});
  auto* ce = asCommandError(bad.Err);
  ASSERT_NE(ce, nullptr);
  EXPECT_EQ(ce->ExitCode, 128);
}

TEST(Runner, LiteralPathspecsMatchOnlyTheNamedFile) {
  fq::testing::GitRepo repo;
  repo.Init();
  repo.Write("a*.txt", "1\n");
  repo.Write("ab.txt", "2\n");
  auto r = fq::testing::RunnerFor<Runner>(repo).Literal();
  EXPECT_OK(r.RunOK(ctx::Background(), {"add", "--", "a*.txt"}));
  EXPECT_EQ(repo.Git({"diff", "--cached", "--name-only"}), "a*.txt\n");
}

}  // namespace
}  // namespace fq::git
