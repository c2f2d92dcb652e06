// Tests of the bisect commands and the automated run.
#include "git/bisect.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "git/opstate.h"
#include "testing/fakerunner.h"
#include "testing/gitrepo.h"
#include "testing/testing.h"

namespace fq::git {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(BisectLogTest, OutcomeFromLog) {
  const std::string id(40, 'c');
  BisectRunOutcome o;
  // Steps counts the "git bisect good", "bad" and "skip" commands: two good, one bad and one skip
  // make 4. The start command and the "# good:" remark do not count, and the indented bad line
  // does, because each line is trimmed first.
  fillBisectOutcome(o, "git bisect start 'bad' 'good'\n# good: [aaa] one\ngit bisect good aaa\n"
                       "git bisect good bbb\n  git bisect bad ccc\ngit bisect skip ddd\n# first bad commit: [" +
                           id + "] Break things  \n");
  EXPECT_EQ(o.Steps, 4);
  EXPECT_EQ(o.Skipped, 1);
  EXPECT_EQ(o.FirstBad, id);
  EXPECT_EQ(o.Subject, "Break things");

  BisectRunOutcome skipped;
  // Empty brackets yield no id, so FirstBad stays unset instead of being taken from a malformed
  // line. Candidates keep the order of the log.
  fillBisectOutcome(skipped, "# first bad commit: []\n# possible first bad commit: [p1] x\n"
                             "# possible first bad commit: [p2] y\n# only 'skip'ped commits left to test\n");
  EXPECT_EQ(skipped.FirstBad, "");
  EXPECT_THAT(skipped.Candidates, ElementsAre("p1", "p2"));
  EXPECT_TRUE(skipped.OnlySkipped);

  // The first "]" stands at 2 and the first "[" at 4, so the pair is refused. In "[a]" they stand
  // at 2 and 0, the closest spacing that is accepted.
  EXPECT_EQ(bisectBracket("x ] [ab"), (std::pair<std::string, std::string>{}));
  EXPECT_EQ(bisectBracket("[a]"), (std::pair<std::string, std::string>{"a", ""}));
  EXPECT_EQ(bisectBracket("no bracket"), (std::pair<std::string, std::string>{}));
}

TEST(BisectLogTest, LineCutAndCapture) {
  // The two-byte character fills bytes 16383 and 16384, so the limit of 16384 falls on its second
  // byte. The cut steps back by one and drops the character whole.
  std::string line = std::string(16383, 'a') + "\xC3\xA9" + std::string(4000, 'b');
  std::string cut = cutBisectLine(line);
  EXPECT_EQ(cut, std::string(16383, 'a') + "\xE2\x80\xA6");  // the two-byte character is not split
  EXPECT_EQ(cutBisectLine(std::string(20000, 'x')), std::string(16384, 'x') + "\xE2\x80\xA6");
  EXPECT_EQ(cutBisectLine("short"), "short");

  bisectCapture cap;
  // Each Add stores 99 characters and a newline, 100000 bytes in all. Only the newest 65536 are
  // kept, so the text still ends in the newline of the last line.
  for (int i = 0; i < 1000; ++i) cap.Add(std::string(99, static_cast<char>('a' + i % 26)));
  EXPECT_EQ(cap.Text().size(), kBisectCapture);
  EXPECT_EQ(cap.Text().back(), '\n');
}

TEST(BisectCommandTest, MarksNeedABisectAndAKnownMark) {
  fq::testing::TempDir gitDir;
  fq::testing::FakeGit git;
  Runner r = git.Runner();
  r.GitDir = gitDir.str();
  git.Expect({"rev-parse", "--absolute-git-dir"}, gitDir.str() + "\n");
  auto c = ctx::Background();
  // The state of the repository is checked before the mark. Once BISECT_LOG exists the same kind
  // of call gets as far as the mark, which must match exactly: "Good" is refused.
  EXPECT_EQ(BisectMark(c, r, "good").Text(), "no bisect in progress");
  fq::testing::WriteFile(gitDir / "BISECT_LOG", "git bisect start\n");
  EXPECT_EQ(BisectMark(c, r, "Good").Text(), "bisect mark must be good, bad, or skip");
  // A blank revision is dropped from the arguments, but " v2 " reaches git with its blanks, since
  // StartBisect trims only to test for emptiness.
  git.Expect({"bisect", "skip"}).Expect({"bisect", "bad", "abc"}).Expect({"bisect", "start"}).Expect(
      {"bisect", "start", " v2 "});
  EXPECT_OK(BisectMark(c, r, "skip"));
  EXPECT_OK(BisectMarkRev(c, r, "abc", "bad"));
  EXPECT_OK(StartBisect(c, r, "   "));
  EXPECT_OK(StartBisect(c, r, " v2 "));
}

// Eight commits in a line: f.txt reads "ok" up to step 4 and "bad N" from step 5 on, so ids[4] is
// the first bad commit in the tests below.
struct BisectRepo : ::testing::Test {
  fq::testing::GitRepo repo;
  ctx::Context c = ctx::Background();
  Runner r;
  std::vector<std::string> ids;
  void SetUp() override {
    repo.Init();
    for (int i = 1; i <= 8; ++i) {
      ids.push_back(repo.CommitFile("f.txt", i >= 5 ? "bad " + std::to_string(i) + "\n" : "ok\n",
                                    "step " + std::to_string(i)));
    }
    r = fq::testing::RunnerFor<Runner>(repo);
  }
  // Marks step 1 good and step 8 bad, which leaves steps 2 to 7 for the judge.
  void start() { ASSERT_OK(StartBisectRange(c, r, ids.front(), ids.back())); }
};

TEST_F(BisectRepo, ResolveAndAncestry) {
  EXPECT_EQ(*ResolveCommit(c, r, "HEAD~7"), ids.front());
  auto missing = ResolveCommit(c, r, "nope");
  EXPECT_FALSE(missing.ok());
  EXPECT_TRUE(*IsAncestor(c, r, ids.front(), ids.back()));
  // git answers "not an ancestor" with exit code 1, which becomes false. An id that names no
  // commit fails with another code and must come back as an error, not as false.
  EXPECT_FALSE(*IsAncestor(c, r, ids.back(), ids.front()));
  EXPECT_FALSE(IsAncestor(c, r, std::string(40, '1'), ids.back()).ok());
  // An orphan branch shares no history with the eight commits; that too is a plain false, not an
  // error.
  repo.Git({"switch", "-q", "--orphan", "alone"});
  std::string lone = repo.CommitFile("z.txt", "z\n", "alone");
  auto unrelated = IsAncestor(c, r, lone, ids.back());
  ASSERT_OK(unrelated);
  EXPECT_FALSE(*unrelated);
}

TEST_F(BisectRepo, RunFindsTheFirstBadCommit) {
  start();
  std::vector<std::string> streams, lines;
  // grep exits 0 when it finds "bad", so the negation makes such a commit exit 1, which git bisect
  // run counts as bad.
  auto res = BisectRun(c, r, "! grep -q bad f.txt", [&](std::string_view stream, std::string_view line) {
    lines.emplace_back(line);
    if (streams.empty() || streams.back() != stream) streams.emplace_back(stream);
  });
  ASSERT_OK(res);
  EXPECT_EQ(res->FirstBad, ids[4]);
  EXPECT_EQ(res->Subject, "step 5");
  EXPECT_EQ(res->ExitCode, 0);
  // Naming step 5 takes a good verdict on step 4 and a bad one on step 5. Neither was marked at
  // the start, so at least two steps are logged.
  EXPECT_GE(res->Steps, 2);
  EXPECT_FALSE(res->CommandStop);
  ASSERT_FALSE(lines.empty());
  // Each step names the user's command, never the wrapper that judges its code.
  const int named = static_cast<int>(std::count(lines.begin(), lines.end(), "running ! grep -q bad f.txt"));
  EXPECT_EQ(named, res->Steps);
  for (const std::string& l : lines) EXPECT_EQ(l.find("fernquill-judge"), std::string::npos) << l;
  EXPECT_EQ(ReadOperation(c, r).Kind, "bisect");  // the run leaves the bisect for the caller
}

TEST_F(BisectRepo, FatalExitCodeStopsTheRun) {
  start();
  // git bisect run gives up on codes of 128 and above. BisectRun reads the code from git's message
  // and reports the stop as an outcome with CommandStop set, not as an error.
  auto res = BisectRun(c, r, "exit 200", nullptr);
  ASSERT_OK(res);
  EXPECT_TRUE(res->CommandStop);
  EXPECT_EQ(res->CommandCode, 200);
  EXPECT_NE(res->ExitCode, 0);
  EXPECT_EQ(res->FirstBad, "");
}

TEST_F(BisectRepo, OnlySkippedCommitsLeft) {
  start();
  // 125 is git's code for "cannot test this commit". With each one skipped no single culprit can
  // be named, so git exits with a failure that still counts as a result here.
  auto res = BisectRun(c, r, "exit 125", nullptr);
  ASSERT_OK(res);
  EXPECT_TRUE(res->OnlySkipped);
  EXPECT_FALSE(res->Candidates.empty());
  EXPECT_GT(res->Skipped, 0);
}

TEST_F(BisectRepo, FailureWithoutResultIsACommandError) {
  // No bisect started: git refuses to run.
  auto res = BisectRun(c, r, "true", nullptr);
  ASSERT_FALSE(res.ok());
  const auto* ce = res.error().As<CommandError>();
  ASSERT_NE(ce, nullptr);
  // The error carries just the subcommand, so the wrapper script around the judge does not show up
  // in it.
  EXPECT_THAT(ce->Args, ElementsAre("bisect", "run"));
  EXPECT_NE(ce->ExitCode, 0);
  EXPECT_LE(ce->Stderr.size(), 503u);
}

TEST_F(BisectRepo, CancelEndsTheRunPromptly) {
  start();
  auto cc = ctx::WithCancel(ctx::Background());
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cc.Cancel();
  });
  auto began = std::chrono::steady_clock::now();
  auto res = BisectRun(cc, r, "sleep 30", nullptr);
  // Joined ahead of the ASSERT below: a fatal assertion returns at once, and destroying a thread
  // that is still joinable would terminate the test program.
  stopper.join();
  // Only a run left to its 30-second script would reach this.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(25));
  ASSERT_FALSE(res.ok());
  // The context's error takes precedence over the CommandError that the killed git would otherwise
  // produce.
  EXPECT_TRUE(ctx::IsCanceled(res.error()));
}

// Gone, or killed and only waiting for whoever reaps it now.
bool bisectTestProcessGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  // The command name stands in parentheses and may itself contain ")", hence the search from the
  // end. In "12 (sleep) Z 1" the last ")" is at 9 and the state letter at 11.
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

TEST_F(BisectRepo, WhatTheJudgeLeftRunningEndsWithTheRun) {
  start();
  fq::testing::TempDir tmp;
  const std::string pids = (tmp / "pids").string();
  // The redirections keep the background sleep off the run's pipes, so they close normally and
  // only the final KillTree can end it. Each judged commit appends one process id, in a directory
  // outside the repository.
  auto res = BisectRun(c, r, "sleep 300 </dev/null >/dev/null 2>&1 & echo $! >> '" + pids + "'; ! grep -q bad f.txt",
                       nullptr);
  ASSERT_OK(res);
  EXPECT_EQ(res->FirstBad, ids[4]);
  std::istringstream list(fq::testing::ReadFile(pids));
  int seen = 0;
  // A kill takes effect with some delay, so each process is polled for rather than checked once.
  for (pid_t pid; list >> pid; ++seen)
    EXPECT_TRUE(fq::testing::WaitUntil([&] { return bisectTestProcessGone(pid); }, std::chrono::seconds(60))) << pid;
  EXPECT_GE(seen, 2);
}

}  // namespace
}  // namespace fq::git
