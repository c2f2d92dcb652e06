// Tests of bundle export, inspection and import between two real
// repositories, and of the automated bisect run over a real history.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/text.h"
#include "service/assembly/fixture_test.h"

namespace fq::service {
namespace {

namespace fs = std::filesystem;
using testsupport::msgOf;
using testsupport::opOf;
using testsupport::ServiceTest;

// Gives each test two repositories with unrelated histories. In the source, v1 marks the first
// commit, while main and feature/x both sit on the second. The target has a single commit of its
// own, so whatever arrives there under a bundle prefix came from an import.
class BundlesTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    repo.CommitFile("a.txt", "1\n", "one");
    repo.Git({"tag", "v1"});
    repo.CommitFile("a.txt", "2\n", "two");
    repo.Git({"branch", "feature/x"});
    id = open();
    other.Init();
    other.CommitFile("o.txt", "o\n", "other");
    otherID = open(other.Str());
  }
  std::string file(const std::string& name) { return (tmp.path() / name).string(); }
  std::string id, otherID;
  fq::testing::GitRepo other;
};

TEST_F(BundlesTest, RoundTripUnderAPrefixTwice) {
  // The blanks around the path and the blank scope are deliberate: the path has to be trimmed and
  // the scope has to fall back to "all".
  auto all = repoTools->ExportBundle(c, id, " " + file("all.bundle") + " ", {" ", ""});
  ASSERT_OK(all);
  EXPECT_EQ(all->Scope, "all");
  EXPECT_EQ(all->Path, file("all.bundle"));
  EXPECT_GT(all->Size, 0);
  std::vector<std::string> refs;
  for (const auto& r : all->Refs) refs.push_back(r.Kind + " " + r.Ref);
  std::sort(refs.begin(), refs.end());
  // HEAD is listed next to the branch it points to, so two branches and one tag make four refs.
  EXPECT_EQ(refs, (std::vector<std::string>{"branch refs/heads/feature/x", "branch refs/heads/main", "head HEAD",
                                            "tag refs/tags/v1"}));

  auto listed = repoTools->InspectBundle(c, otherID, file("all.bundle"));
  ASSERT_OK(listed);
  EXPECT_EQ(listed->size(), 4u);

  // A local tag of the same name stays where it is.
  other.Git({"tag", "v1"});
  // This v1 names the target's own commit, not the one in the bundle, so an import that moved it
  // would show in the comparison below.
  const std::string localV1 = other.Git({"rev-parse", "v1"});
  // The leading dash shows that such a prefix is allowed, and the blanks that it is trimmed.
  auto first = repoTools->ImportBundle(c, otherID, file("all.bundle"), " -from.usb ");
  ASSERT_OK(first);
  EXPECT_EQ(first->Prefix, "-from.usb");
  // HEAD is missing from the result because the bundle also has branches.
  EXPECT_EQ(first->Created, (std::vector<std::string>{"refs/remotes/bundle/-from.usb/feature/x",
                                                      "refs/remotes/bundle/-from.usb/main"}));
  EXPECT_EQ(first->Skipped, (std::vector<std::string>{"refs/tags/v1"}));
  // The git output ends in a line break and Head() does not, hence the added "\n" here and the cut
  // to 40 hex digits two lines below.
  EXPECT_EQ(other.Git({"rev-parse", "refs/remotes/bundle/-from.usb/main"}), repo.Head() + "\n");
  EXPECT_EQ(other.Git({"rev-parse", "v1"}), localV1);
  EXPECT_EQ(other.Git({"rev-parse", "main"}).substr(0, 40), other.Head());  // own branches untouched

  // The commands recorded so far are counted first, so the loop below looks only at those of the
  // second import.
  const size_t before = stateOf(otherID)->recentOutput(0).size();
  auto again = repoTools->ImportBundle(c, otherID, file("all.bundle"), "-from.usb");
  ASSERT_OK(again);
  EXPECT_TRUE(again->Created.empty());
  // Both branches and v1 are already in place. That leaves no refspec, and so no fetch may appear
  // among the new commands.
  EXPECT_EQ(again->Skipped.size(), 3u);
  for (size_t i = before; i < stateOf(otherID)->recentOutput(0).size(); ++i) {
    EXPECT_NE(stateOf(otherID)->recentOutput(0)[i].Args[0], "fetch");
  }

  // A moved branch is updated; a tag new to the repository is created.
  repo.CommitFile("a.txt", "3\n", "three");
  repo.Git({"tag", "v3"});
  ASSERT_OK(repoTools->ExportBundle(c, id, file("all.bundle"), {"all", ""}, true));  // overwrites the file, as asked
  auto moved = repoTools->ImportBundle(c, otherID, file("all.bundle"), "-from.usb");
  ASSERT_OK(moved);
  EXPECT_EQ(moved->Updated, (std::vector<std::string>{"refs/remotes/bundle/-from.usb/main"}));
  EXPECT_EQ(moved->Created, (std::vector<std::string>{"refs/tags/v3"}));
}

TEST_F(BundlesTest, ScopesHeadOnlyAndOtherRefs) {
  // Mixed case, blanks and a full ref name together: the scope is normalised and "refs/heads/" is
  // cut from the reported name.
  auto branch = repoTools->ExportBundle(c, id, file("b.bundle"), {" Branch ", "refs/heads/feature/x"});
  ASSERT_OK(branch);
  EXPECT_EQ(branch->Scope, "branch");
  EXPECT_EQ(branch->Name, "feature/x");
  ASSERT_EQ(branch->Refs.size(), 1u);
  auto tag = repoTools->ExportBundle(c, id, file("t.bundle"), {"tag", "v1"});
  ASSERT_OK(tag);
  EXPECT_EQ(tag->Refs.at(0).Kind, "tag");

  // A bundle of HEAD alone has no branch, the one case in which HEAD is imported, under the fixed
  // name "head".
  auto head = repoTools->ExportBundle(c, id, file("h.bundle"), {"head", ""});
  ASSERT_OK(head);
  ASSERT_EQ(head->Refs.size(), 1u);
  EXPECT_EQ(head->Refs[0].Kind, "head");
  auto imported = repoTools->ImportBundle(c, otherID, file("h.bundle"), "p");
  ASSERT_OK(imported);
  EXPECT_EQ(imported->Created, (std::vector<std::string>{"refs/remotes/bundle/p/head"}));

  repo.Git({"update-ref", "refs/notes/commits", repo.Head()});
  // Made with git directly, because no export scope asks for a single notes ref. Being neither
  // branch nor tag, the ref must be reported as ignored.
  repo.Git({"bundle", "create", file("n.bundle"), "refs/notes/commits", "main"});
  auto notes = repoTools->ImportBundle(c, otherID, file("n.bundle"), "n");
  ASSERT_OK(notes);
  EXPECT_EQ(notes->Ignored, (std::vector<std::string>{"refs/notes/commits"}));
}

// Each refusal is compared by code and message, since several share the code "validation" and only
// the text shows which check answered.
TEST_F(BundlesTest, Refusals) {
  // Has to exist before the table below is built, because the calls in the table run while it is
  // being initialised, not in the loop.
  fs::create_directories(tmp.path() / "dir");
  struct Case {
    Err err;
    std::string code, msg;
  } cases[] = {
      {repoTools->ExportBundle(c, id, " ", {}).error(), "validation", "missing destination"},
      {repoTools->ExportBundle(c, id, file("dir"), {}).error(), "validation", "destination is a folder"},
      {repoTools->ExportBundle(c, id, file("no/x.bundle"), {}).error(), "io", "destination folder is not available"},
      {repoTools->ExportBundle(c, id, file("x.bundle"), {"everything", ""}).error(), "validation", "unknown bundle scope"},
      {repoTools->ExportBundle(c, id, file("x.bundle"), {"branch", "a..b"}).error(), "validation", "invalid branch name"},
      {repoTools->ExportBundle(c, id, file("x.bundle"), {"tag", "nosuch"}).error(), "not_found", "tag not found"},
      {repoTools->InspectBundle(c, id, "").error(), "validation", "missing bundle path"},
      {repoTools->InspectBundle(c, id, file("missing")).error(), "not_found", ""},
      {repoTools->InspectBundle(c, id, file("dir")).error(), "git_bundle_invalid", "bundle is not a regular file"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(apperr::CodeOf(k.err), k.code) << k.msg;
    EXPECT_EQ(msgOf(k.err), k.msg);
  }
  // A regular file of small size passes the checks made before git runs, so this refusal comes
  // from the verification.
  fq::testing::WriteFile(tmp.path() / "junk.bundle", "not a bundle\n");
  EXPECT_EQ(apperr::CodeOf(repoTools->InspectBundle(c, id, file("junk.bundle")).error()), "git_bundle_invalid");
  ASSERT_OK(repoTools->ExportBundle(c, id, file("ok.bundle"), {}));
  // The bundle itself is good here, so the prefix alone causes the refusal.
  EXPECT_EQ(msgOf(repoTools->ImportBundle(c, otherID, file("ok.bundle"), "a/b").error()), "invalid bundle prefix");

  // Two kinds of emptiness: a repository without a commit, where "all" and "head" each give their
  // own message, and a plain folder without Git metadata, which is refused before the bundle is
  // read.
  fq::testing::TempDir empty;
  fq::testing::GitRepo fresh;
  fresh.Init();
  const std::string freshID = open(fresh.Str());
  EXPECT_EQ(msgOf(repoTools->ExportBundle(c, freshID, file("e.bundle"), {}).error()), "repository has no refs to export");
  EXPECT_EQ(msgOf(repoTools->ExportBundle(c, freshID, file("e.bundle"), {"head", ""}).error()),
            "HEAD has no commit to export");
  const std::string plainID = open(empty.path().string());
  EXPECT_EQ(msgOf(repoTools->InspectBundle(c, plainID, file("ok.bundle")).error()), "repository has no Git metadata");
}

TEST(BundleNamesTest, RefNamesAndPrefixes) {
  // "ünïcode" covers bytes above 127, which must not be taken for control characters.
  for (const char* ok : {"main", "feature/x", "v1.0", "ünïcode", "a-b_c"}) EXPECT_TRUE(validBundleRefName(ok)) << ok;
  // Roughly one entry for each rule: whole-name checks first, then forbidden characters, then the
  // checks on single parts. "a/b.LOCK" shows that the lock suffix is found in any case and in a
  // later part.
  for (const char* bad : {"",   "@",   "-x", "/x", "x/", "x.", "a..b",  "a@{1}", "a\\b", "a b",
                          "a*", "a:b", "a?", "a[", "a^", "a~", "a\x7f", "a//b",  "a/.b", "a/b.LOCK"}) {
    EXPECT_FALSE(validBundleRefName(bad)) << bad;
  }
  // The limit is inclusive: 1024 bytes pass and 1025 do not.
  EXPECT_FALSE(validBundleRefName(std::string(1025, 'a')));
  EXPECT_TRUE(validBundleRefName(std::string(1024, 'a')));
  for (const char* ok : {"usb", "-lead", "a.b", "A_1-2"}) EXPECT_TRUE(validBundlePrefix(ok)) << ok;
  // "a/b" and "ü" are valid in ref names but not in a prefix, which is a single level made of a
  // narrower set of characters.
  for (const char* bad : {"", ".", ".a", "a.", "x.lock", "a/b", "a b", "ü"}) {
    EXPECT_FALSE(validBundlePrefix(bad)) << bad;
  }
  EXPECT_TRUE(validBundlePrefix(std::string(64, 'p')));
  EXPECT_FALSE(validBundlePrefix(std::string(65, 'p')));
}

// Provides a history of eight commits in which the file turns bad at step 6. The ids are stored
// from index 0, so the first bad commit is ids[5], the good end ids[0] and the bad end ids[7].
class BisectRunTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    for (int i = 1; i <= 8; ++i) {
      ids.push_back(
          repo.CommitFile("f.txt", i >= 6 ? "bad\n" : "good " + std::to_string(i) + "\n", "step " + std::to_string(i)));
    }
    id = open();
  }
  std::string id;
  std::vector<std::string> ids;
};

TEST_F(BisectRunTest, FindsTheFirstBadCommitWithEveryLineStreamed) {
  std::mutex mu;
  std::vector<model::BisectEvent> events;
  model::BisectRunResult out;
  // The "!" inverts grep: at step 5 grep finds nothing and the command exits 0, which is good; at
  // step 6 it finds "bad" and the command exits 1. The blanks around the revision and the command
  // must not matter.
  ASSERT_OK(operations->BisectRun(
      c, id, ids[0], " main ", "  ! grep -q bad f.txt  ",
      [&](const model::BisectEvent& e) {
        // Guards the list whichever thread delivers the events.
        std::lock_guard lock(mu);
        events.push_back(e);
      },
      out));
  EXPECT_EQ(out.Status, "found");
  EXPECT_EQ(out.FirstBad, ids[5]);
  EXPECT_EQ(out.Subject, "step 6");
  EXPECT_EQ(out.Good, ids[0]);
  // "main" was passed in, but the result holds the commit it resolved to.
  EXPECT_EQ(out.Bad, ids[7]);
  EXPECT_GT(out.Steps, 0);
  EXPECT_TRUE(out.InProgress) << "the run leaves HEAD detached in the bisection";
  std::string streamed;
  for (const auto& e : events) streamed += e.Stream + ": " + e.Line + "\n";
  // The closing verdict printed by git has to reach the caller too, not only the parsed fields.
  EXPECT_NE(streamed.find(ids[5] + " is the first bad commit"), std::string::npos) << streamed;

  // The bisection is left in place: a second run is busy until the abort.
  Err busy = operations->BisectRun(c, id, ids[0], ids[7], "true", nullptr, out);
  EXPECT_EQ(apperr::CodeOf(busy), "git_bisect_busy");
  EXPECT_EQ(msgOf(busy), "an operation is already in progress: bisect");
  ASSERT_OK(operations->AbortOperation(c, id));
  // The log file exists while a bisection is in progress, so these tests use it as the sign of
  // one.
  EXPECT_FALSE(fs::exists(repo / ".git/BISECT_LOG"));
}

TEST_F(BisectRunTest, SkipsAndCommandStops) {
  model::BisectRunResult out;
  // Exit code 125 tells git bisect run to skip the commit. With every tested commit skipped, no
  // single one can be blamed, so a list of candidates remains.
  ASSERT_OK(operations->BisectRun(c, id, ids[0], ids[7], "exit 125", nullptr, out));
  EXPECT_EQ(out.Status, "skipped");
  EXPECT_TRUE(out.FirstBad.empty());
  EXPECT_FALSE(out.Candidates.empty());
  // Needed between runs, as a finished run leaves its bisection in place and the next one would be
  // refused as busy.
  ASSERT_OK(operations->AbortOperation(c, id));

  // Codes from 128 up make git bisect run stop instead of judging the commit, so the run counts as
  // failed and reports the command's code.
  ASSERT_OK(operations->BisectRun(c, id, ids[0], ids[7], "exit 128", nullptr, out));
  EXPECT_EQ(out.Status, "failed");
  EXPECT_EQ(out.CommandExitCode, 128);
  ASSERT_OK(operations->AbortOperation(c, id));
}

TEST_F(BisectRunTest, CancelReturnsThePartialResultAndKeepsTheBisection) {
  auto cc = ctx::WithCancel(ctx::Background());
  // Passed by reference so that the ends resolved before the cancel are still readable although
  // the call returns an error.
  model::BisectRunResult out;
  // git announces each command before it runs it: cancel on that line.
  Err e = operations->BisectRun(cc, id, ids[0], ids[7], "sleep 30", [&](const model::BisectEvent&) { cc.Cancel(); }, out);
  EXPECT_EQ(apperr::CodeOf(e), "cancelled");
  // An empty status means that no verdict was reached, while the log file below shows that the
  // bisection can still be aborted or continued.
  EXPECT_EQ(out.Status, "");
  EXPECT_EQ(out.Good, ids[0]);
  EXPECT_TRUE(fs::exists(repo / ".git/BISECT_LOG"));
  ASSERT_OK(operations->AbortOperation(c, id));
}

// A process of the judge's tree is gone once /proc no longer lists it, or
// once it is a zombie that another process has to reap; a zombie whose parent
// is this process is one we failed to reap.
std::string bisectLeftover(pid_t pid) {
  const std::string text = fq::testing::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The line has the form "812 (sleep) S 1 ...". The name in brackets may itself hold blanks or
  // brackets, so the search is for the last one; two characters on stands the state, followed by
  // the parent's pid.
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return "";
  std::istringstream rest(text.substr(close + 2));
  char state = 0;
  pid_t parent = 0;
  rest >> state >> parent;
  if (state == 'Z' && parent != ::getpid()) return "";
  // Text such as "S under 1" makes a failed check show the state of the survivor and who its
  // parent is.
  return std::string(1, state) + " under " + std::to_string(parent);
}

// A cancel while the judge runs ends the judge and what it started, not only
// git: a background job, a foreground child, and a child that left the judge's
// process group for a session of its own while the judge still waits on it.
TEST_F(BisectRunTest, ACancelledRunEndsItsJudge) {
  fq::testing::TempDir tmp;
  // Collects one pid per line, from which the test learns both when all processes have started and
  // which ones to look for later.
  const std::string pids = (tmp / "pids").string();
  // Each started process writes its own pid; `exec` keeps that pid the sleep's.
  const std::string self = "sh -c \"echo \\$\\$ >> '" + pids + "'; exec sleep 30\"";
  struct Case {
    std::string name, judge;
    // Three in both cases: the judge itself, its background child and its foreground child.
    size_t pids;
  } cases[] = {
      {"group", "echo $$ >> '" + pids + "'; sleep 30 & echo $! >> '" + pids + "'; " + self, 3},
      {"own session", "echo $$ >> '" + pids + "'; setsid " + self + " & " + self, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Emptied for each case, or the lines of the previous one would trigger the cancel too early.
    fq::testing::WriteFile(pids, "");
    auto cc = ctx::WithCancel(ctx::Background());
    // BisectRun blocks this thread, so the cancel has to come from another. It waits until all
    // expected pids are written; cancelling sooner could miss children that had not started yet.
    std::thread stopper([&] {
      fq::testing::WaitUntil(
          [&] {
            const std::string text = fq::testing::ReadFile(pids);
            return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= k.pids;
          },
          std::chrono::seconds(60));
      cc.Cancel();
    });
    model::BisectRunResult out;
    Err e = operations->BisectRun(cc, id, ids[0], ids[7], k.judge, nullptr, out);
    // Joined before the locals captured by reference go out of scope; destroying a thread that is
    // still joinable would end the whole test program.
    stopper.join();
    EXPECT_EQ(apperr::CodeOf(e), "cancelled");
    std::vector<pid_t> started;
    std::istringstream list(fq::testing::ReadFile(pids));
    for (pid_t pid; list >> pid;) started.push_back(pid);
    EXPECT_EQ(started.size(), k.pids);
    // Killed processes may need a moment to leave /proc, so they get up to 300 ms. The loop after
    // it checks again, to name each survivor.
    fq::testing::WaitUntil(
        [&] { return std::all_of(started.begin(), started.end(), [](pid_t p) { return bisectLeftover(p).empty(); }); },
        std::chrono::milliseconds(300));
    for (pid_t pid : started) EXPECT_EQ(bisectLeftover(pid), "") << pid << " outlived the cancelled run";
    ASSERT_OK(operations->AbortOperation(c, id));
  }
}

TEST_F(BisectRunTest, ChecksInOrderBeforeAnythingStarts) {
  model::BisectRunResult out;
  // The entries go through the checks in turn: command, form of the revisions, whether they are
  // commits, and then their range. The command "a\0b" is built with its length, since a plain
  // literal would end at the zero byte and pass as "a". "main" and ids[7] are two names for one
  // commit.
  struct Case {
    std::string good, bad, command, code, msg;
  } cases[] = {
      {ids[0], ids[7], "   ", "git_bisect_command", "command must be 1-4096 characters"},
      {ids[0], ids[7], std::string(4097, 'x'), "git_bisect_command", "command must be 1-4096 characters"},
      {ids[0], ids[7], std::string("a\0b", 3), "git_bisect_command", "command must be 1-4096 characters"},
      {"-x", ids[7], "true", "git_bisect_rev", "good and bad must be revisions"},
      {ids[0], " ", "true", "git_bisect_rev", "good and bad must be revisions"},
      {"nosuch", ids[7], "true", "git_bisect_rev", "good revision is not a commit"},
      {ids[0], "nosuch", "true", "git_bisect_rev", "bad revision is not a commit"},
      {"main", ids[7], "true", "git_bisect_range", "good and bad are the same commit"},
      {ids[7], ids[0], "true", "git_bisect_range", "good is not an ancestor of bad"},
  };
  for (const Case& k : cases) {
    Err e = operations->BisectRun(c, id, k.good, k.bad, k.command, nullptr, out);
    EXPECT_EQ(apperr::CodeOf(e), k.code) << k.msg;
    EXPECT_EQ(msgOf(e), k.msg);
    EXPECT_EQ(out.Status, "");
  }
  // None of the refusals may have started a bisection.
  EXPECT_FALSE(fs::exists(repo / ".git/BISECT_LOG"));
  // Exactly 4096 bytes is a command: every commit tested good leaves the bad end.
  std::string longest = "true #" + std::string(4090, 'x');
  ASSERT_OK(operations->BisectRun(c, id, ids[0], ids[7], longest, nullptr, out));
  EXPECT_EQ(out.FirstBad, ids[7]);
}

// Commands the shell would read as its own options, or that cannot run at
// all, must never come back as a first bad commit.
TEST_F(BisectRunTest, OptionLikeAndUnrunnableCommandsAreNoVerdict) {
  model::BisectRunResult out;
  for (const std::string command : {"-judge.sh", "-x", "--version", "-c 'exit 0'"}) {
    Err e = operations->BisectRun(c, id, ids[0], ids[7], command, nullptr, out);
    EXPECT_EQ(apperr::CodeOf(e), "git_bisect_command") << command;
    // The message has to suggest the form that works, the same command with "./" in front.
    EXPECT_NE(msgOf(e).find("./" + command), std::string::npos) << msgOf(e);
    EXPECT_FALSE(fs::exists(repo / ".git/BISECT_LOG")) << command;
  }
  // The shell answers 127 for an unknown command, 126 for a file it may not execute and 2 for a
  // syntax error. git bisect run counts codes from 1 to 127, except 125, as bad, so without
  // special handling each of these would blame a commit.
  struct Case {
    std::string command;
    int code;
  } cases[] = {{"no-such-judge-command", 127}, {"if then", 2}, {"./not-executable.sh", 126}};
  fq::testing::WriteFile(repo / "not-executable.sh", "exit 0\n");
  for (const Case& k : cases) {
    ASSERT_OK(operations->BisectRun(c, id, ids[0], ids[7], k.command, nullptr, out));
    EXPECT_EQ(out.Status, "failed") << k.command;
    EXPECT_EQ(out.FirstBad, "") << k.command;
    EXPECT_EQ(out.CommandExitCode, k.code) << k.command;
    ASSERT_OK(operations->AbortOperation(c, id));
  }
  // A background job of the judge does not outlive the run.
  ASSERT_OK(operations->BisectRun(c, id, ids[0], ids[7], "sleep 300 & echo $! >> ../bg.pids; ! grep -q bad f.txt", nullptr,
                           out));
  EXPECT_EQ(out.FirstBad, ids[5]);
  ASSERT_OK(operations->AbortOperation(c, id));
  const std::string pids = fq::testing::ReadFile(repo.Root().parent_path() / "bg.pids");
  ASSERT_FALSE(pids.empty());
  for (std::string_view line : base::Split(pids, '\n')) {
    // The file ends in a line break, which leaves an empty last piece after the split.
    if (line.empty()) continue;
    const std::string stat = fq::testing::ReadFile(fs::path("/proc") / std::string(line) / "stat");
    // Gone, or a zombie nobody reaped yet.
    EXPECT_TRUE(stat.empty() || stat.find(") Z ") != std::string::npos) << "judge job " << line << " runs on: " << stat;
  }

  // A script of such a name runs when written as a path.
  fq::testing::WriteFile(repo / "-judge.sh", "#!/bin/sh\n! grep -q bad f.txt\n");
  // Run as a path, the script needs execute permission. It is not tracked, so it stays in place
  // while the bisection checks out other commits.
  ASSERT_EQ(::chmod((repo / "-judge.sh").c_str(), 0755), 0);
  ASSERT_OK(operations->BisectRun(c, id, ids[0], ids[7], "./-judge.sh", nullptr, out));
  EXPECT_EQ(out.Status, "found");
  EXPECT_EQ(out.FirstBad, ids[5]);
  ASSERT_OK(operations->AbortOperation(c, id));
}

}  // namespace
}  // namespace fq::service
