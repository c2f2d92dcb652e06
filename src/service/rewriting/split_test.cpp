// Tests of splitting the head commit against real repositories, checked with
// git itself: trees, authors, messages, the backup ref and the log row.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "base/text.h"
#include "git/commitdetail.h"
#include "service/assembly/container.h"
#include "service/assembly/fixture_test.h"
#include "service/rewriting/split.h"
#include "store/db.h"

namespace fq::service {
namespace {

using testsupport::numbered;
using testsupport::ServiceTest;

using testsupport::msgOf;
// The fields are filled by position: path, whole flag, hunk positions.
model::SplitSelection hunksOf(const std::string& path, std::vector<int> idx) { return {path, false, std::move(idx)}; }
model::SplitSelection wholeOf(const std::string& path) { return {path, true, {}}; }

// Runs the service on a real repository with a rewrite log in a database of its own, so tests can
// compare git's state with the logged rows.
class SplitTest : public ServiceTest {
 protected:
  void SetUp() override {
    // The base set-up must run first, as the context, configuration and key-value store used below
    // come from it.
    ServiceTest::SetUp();
    // In memory, so each test starts with an empty log.
    auto opened = store::DB::Open(c, ":memory:", logging::Logger{});
    ASSERT_OK(opened);
    db = *opened;
    rewrites = DatabaseRewriteLog(db);
    GitDeps deps;
    deps.kv = kv;
    deps.rewrites = rewrites;
    // Swaps in a service that writes to this test's log.
    use(std::make_shared<Git>(cfg, deps, logging::Logger{}));
  }

  // A base with a 30-line file, then the commit to split: three separate
  // changes of a.txt, a binary change, a new file and a file named like a glob.
  std::string splittable() {
    repo.Write("a.txt", numbered(30));
    // The explicit length is needed because the text starts with a zero byte, at which a plain C
    // string would end. That byte also makes git treat the file as binary.
    repo.Write("b.bin", std::string("\0\1\2", 3));
    // Read as a glob, this name would match fx.txt as well; the pair shows whether a selection
    // pulls in its neighbour.
    repo.Write("f*.txt", "star\n");
    repo.Write("fx.txt", "x\n");
    repo.Commit("base");
    repo.Write("a.txt", numbered(30, {{2, "two"}, {15, "fifteen"}, {28, "twenty-eight"}}));
    repo.Write("b.bin", std::string("\0\3\4", 3));
    repo.Write("c.txt", "new\n");
    repo.Write("f*.txt", "star changed\n");
    repo.Write("fx.txt", "x changed\n");
    repo.Git({"add", "-A"});
    // A fixed author and an old date with its own time zone show whether the new commits copy them
    // or take the current user and time.
    auto made = repo.Try({"commit", "-q", "-m", "original subject\n\nbody line\n\n\n"}, {}, {},
                         {"GIT_AUTHOR_NAME=Original Author", "GIT_AUTHOR_EMAIL=orig@example.com",
                          "GIT_AUTHOR_DATE=2001-02-03T04:05:06+02:00"});
    EXPECT_EQ(made.Exit, 0) << made.Stderr;
    return repo.Head();
  }

  // Equal tree ids mean equal content, names and modes of the whole commit, so one comparison
  // covers every file.
  std::string tree(const std::string& rev) {
    return std::string(base::TrimSpace(repo.Git({"rev-parse", rev + "^{tree}"})));
  }
  // A failed read is recorded as a test failure and then reads as no rows.
  std::vector<model::Rewrite> rows() {
    auto list = rewriting->Rewrites(c, id);
    EXPECT_OK(list);
    return list.ok() ? *list : std::vector<model::Rewrite>{};
  }
  // Lists the targets of all refs in the namespace, one per line, so a leftover backup shows up
  // and none gives an empty string.
  std::string backups() { return repo.Git({"for-each-ref", "--format=%(objectname)", "refs/fernquill"}); }

  std::shared_ptr<store::DB> db;
  std::shared_ptr<RewriteLog> rewrites;
  // Set by each test from open(), after its first commits are made.
  std::string id;
};

TEST_F(SplitTest, SplitsHeadIntoGroupsAndRemainderKeepingAuthorTreeAndMessage) {
  // With this setting git leaves the a/ and b/ prefixes out of its diffs; the split has to work
  // under such a user configuration too.
  repo.Git({"config", "diff.noprefix", "true"});
  const std::string original = splittable();
  // Keeps git's final newline, which the comparison with HEAD~3 relies on; the log row checks cut
  // it to the 40 characters of the id.
  const std::string parent = repo.Git({"rev-parse", "HEAD^"});
  id = open();
  model::SplitPlan plan;
  // The positions are out of order and the messages carry stray whitespace on purpose. Neither
  // group takes b.bin or fx.txt, so these form the remainder.
  plan.Groups = {{"first: outer hunks\n", {hunksOf("a.txt", {2, 0}), wholeOf("f*.txt")}},
                 {"  second  ", {hunksOf("a.txt", {1}), wholeOf("c.txt")}}};
  model::SplitResult res;
  ASSERT_OK(rewriting->SplitHeadCommit(c, id, plan, res));

  // Two groups and the remainder, oldest first, so the last entry is the new HEAD.
  ASSERT_EQ(res.Commits.size(), 3u);
  EXPECT_EQ(res.Original, original);
  EXPECT_EQ(res.Tree, tree(original));
  EXPECT_EQ(repo.Git({"rev-parse", "HEAD"}), res.Commits[2] + "\n");
  // The main promise of a split: the history changes, the final content does not.
  EXPECT_EQ(tree("HEAD"), tree(original));
  EXPECT_EQ(repo.Git({"rev-parse", "HEAD~3"}), parent);
  EXPECT_EQ(repo.Git({"status", "--porcelain"}), "");
  // Each commit holds what its group took; the glob-named file brought no other along.
  EXPECT_EQ(repo.Git({"diff", "--name-only", "HEAD~3", "HEAD~2"}), "a.txt\nf*.txt\n");
  EXPECT_EQ(repo.Git({"diff", "--name-only", "HEAD~2", "HEAD~1"}), "a.txt\nc.txt\n");
  EXPECT_EQ(repo.Git({"diff", "--name-only", "HEAD~1", "HEAD"}), "b.bin\nfx.txt\n");
  EXPECT_EQ(repo.Git({"show", "HEAD~2:a.txt"}), numbered(30, {{2, "two"}, {28, "twenty-eight"}}));
  for (const char* rev : {"HEAD", "HEAD~1", "HEAD~2"}) {
    EXPECT_EQ(repo.Git({"log", "-1", "--format=%an|%ae|%aI", rev}),
              "Original Author|orig@example.com|2001-02-03T04:05:06+02:00\n")
        << rev;
  }
  // git log ends its output with a newline of its own, so the stored message is one newline
  // shorter than this text.
  EXPECT_EQ(repo.Git({"log", "-1", "--format=%B", "HEAD"}), "original subject\n\nbody line\n\n");
  EXPECT_EQ(repo.Git({"log", "-1", "--format=%B", "HEAD~1"}), "second\n\n");
  EXPECT_EQ(repo.Git({"log", "-1", "--format=%B", "HEAD~2"}), "first: outer hunks\n\n");
  // The backup keeps the original commit reachable after the branch has moved on.
  EXPECT_EQ(backups(), original + "\n");
  EXPECT_EQ(res.BackupRef.rfind("refs/fernquill/pre-split/", 0), 0u);

  auto log = rows();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Kind, "split");
  EXPECT_EQ(log[0].OldBase, parent.substr(0, 40));
  EXPECT_EQ(log[0].OldTip, original);
  EXPECT_EQ(log[0].NewBase, parent.substr(0, 40));
  EXPECT_EQ(log[0].NewTip, res.Commits[2]);
}

// The cases share one repository and one result, so the checks at the end cover all the refusals
// together.
TEST_F(SplitTest, RefusalsLeaveTheRepositoryUntouched) {
  repo.CommitFile("root.txt", "r\n", "root");
  id = open();
  model::SplitPlan plan;
  plan.Groups = {{"one", {wholeOf("root.txt")}}};
  model::SplitResult res;
  // The first commit has no parent to build the new commits on.
  EXPECT_EQ(msgOf(rewriting->SplitHeadCommit(c, id, plan, res)), "only a non-root, non-merge HEAD commit can be split");

  const std::string head = [&] {
    repo.CommitFile("x.txt", "1\n", "x");
    return repo.Head();
  }();
  // One untracked file is enough to count as dirty.
  repo.Write("untracked.txt", "u\n");
  // The plan still names root.txt, which this HEAD does not change. Getting the dirty code and not
  // a plan error shows that the state of the repository is checked before the plan; the bisect
  // case below relies on the same order.
  EXPECT_EQ(apperr::CodeOf(rewriting->SplitHeadCommit(c, id, plan, res)), "git_split_dirty");
  // Removed so that the bisect is the only reason left for the next refusal.
  std::filesystem::remove(repo / "untracked.txt");

  repo.Git({"bisect", "start"});
  EXPECT_EQ(msgOf(rewriting->SplitHeadCommit(c, id, plan, res)), "finish the operation in progress first");
  repo.Git({"bisect", "reset"});

  plan.Groups = {{"one", {wholeOf("x.txt")}}};  // takes the only change
  EXPECT_EQ(msgOf(rewriting->SplitHeadCommit(c, id, plan, res)), "leave at least one change for the original message");

  // The branch starts one commit back, so both sides have a commit of their own and the merge gets
  // two parents.
  repo.Git({"checkout", "-q", "-b", "side", "HEAD~1"});
  repo.CommitFile("y.txt", "y\n", "y");
  repo.Git({"checkout", "-q", "main"});
  repo.Git({"merge", "-q", "--no-ff", "-m", "merge", "side"});
  const std::string merge = repo.Head();
  EXPECT_EQ(apperr::CodeOf(rewriting->SplitHeadCommit(c, id, plan, res)), "git_split_unsupported");

  EXPECT_EQ(repo.Head(), merge);
  EXPECT_NE(head, merge);
  EXPECT_EQ(backups(), "");
  // No call above may have filled this in, since none got as far as writing a backup.
  EXPECT_TRUE(res.BackupRef.empty());
  EXPECT_TRUE(rows().empty());
}

// The backup name depends only on the time, so a fixed clock lets the test occupy the very name
// the split will want.
TEST_F(SplitTest, AnExistingBackupRefOfTheSameNameIsNeverReplaced) {
  const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
  GitDeps deps;
  deps.rewrites = rewrites;
  deps.kv = kv;
  deps.clock = [at] { return at; };
  // Replaces the service made in SetUp, which has no fixed clock.
  use(std::make_shared<Git>(cfg, deps, logging::Logger{}));
  const std::string original = splittable();
  const std::string parent = std::string(base::TrimSpace(repo.Git({"rev-parse", "HEAD~1"})));
  id = open();
  // Points at the parent and not at the original, so an overwritten ref would show in the
  // comparison below.
  repo.Git({"update-ref", splitBackupRef(at), parent});
  model::SplitPlan plan;
  // A valid plan that leaves changes over, so the failure can come only from the backup step.
  plan.Groups = {{"first", {wholeOf("c.txt")}}};
  model::SplitResult res;
  Err e = rewriting->SplitHeadCommit(c, id, plan, res);
  EXPECT_EQ(apperr::CodeOf(e), "git_snapshot");
  EXPECT_EQ(testsupport::opOf(e), "git.commit.split.backup");
  EXPECT_TRUE(res.BackupRef.empty());
  // The backup comes before any commit, so a failure there leaves HEAD where it was.
  EXPECT_EQ(repo.Head(), original);
  EXPECT_EQ(backups(), parent + "\n") << "the earlier backup still points where it did";
  EXPECT_EQ(repo.Git({"status", "--porcelain"}), "");
  EXPECT_TRUE(rows().empty());
}

TEST_F(SplitTest, FailingCommitHookRollsBackAndKeepsWhatTheHookWrote) {
  const std::string original = splittable();
  // Refuses the second commit and leaves a file behind, as a formatter might.
  fq::testing::WriteFile(repo / ".git/hooks/pre-commit",
                         "#!/bin/sh\nn=$(cat .git/hook-count 2>/dev/null || echo 0)\nn=$((n+1))\n"
                         "echo $n > .git/hook-count\necho hook > hook-output.txt\n"
                         "[ $n -lt 2 ] || { echo 'refused by hook' >&2; exit 1; }\n");
  // git skips a hook that is not executable, and the split would then succeed. The hook's counter
  // lies in .git and stays out of the status; its output file lies in the work tree and shows up
  // there.
  ASSERT_EQ(::chmod((repo / ".git/hooks/pre-commit").c_str(), 0755), 0);
  id = open();
  model::SplitPlan plan;
  // The counter is 1 for the first commit, which passes, and 2 for the second, which the hook
  // refuses.
  plan.Groups = {{"first", {hunksOf("a.txt", {0})}}, {"second", {wholeOf("c.txt")}}};
  model::SplitResult res;
  Err e = rewriting->SplitHeadCommit(c, id, plan, res);
  ASSERT_TRUE(e);
  EXPECT_EQ(apperr::AsError(e)->Op, "git.commit.split.commit");
  EXPECT_NE(e.Text().find("refused by hook"), std::string::npos) << e.Text();
  // The commit made before the failure is still reported, though HEAD no longer leads to it.
  EXPECT_EQ(res.Commits.size(), 1u);
  EXPECT_EQ(res.Original, original);
  EXPECT_FALSE(res.BackupRef.empty());
  // The rollback returns HEAD and the index to the original, and the status check shows that it
  // leaves the hook's untracked file alone.
  EXPECT_EQ(repo.Head(), original);
  EXPECT_EQ(repo.Git({"diff", "--cached", "--name-only"}), "");
  EXPECT_EQ(repo.Git({"status", "--porcelain"}), "?? hook-output.txt\n");
  // The backup ref outlives the rollback, while no row is logged for a split that did not finish.
  EXPECT_EQ(backups(), original + "\n");
  EXPECT_TRUE(rows().empty());
}

// The remainder takes the message the user left for it as written, lines
// and spacing kept; left blank it is the original's, byte for byte.
TEST_F(SplitTest, TheRemaindersMessageIsTheOneGivenOrTheOriginal) {
  repo.CommitFile("a.txt", numbered(20), "base");
  repo.Write("a.txt", numbered(20, {{1, "one"}, {19, "nineteen"}}));
  repo.Git({"add", "-A"});
  const std::string message = "Rework the parser\nand the lexer together\n\n  indented body\nsecond line\n";
  // Verbatim keeps git from tidying the message, so it is stored exactly as written.
  auto made = repo.Try({"commit", "-q", "--cleanup=verbatim", "-m", message});
  ASSERT_EQ(made.Exit, 0) << made.Stderr;
  const std::string original = repo.Head();
  id = open();
  // Reads the raw commit object, because git log adds a newline. The headers end at the first
  // blank line, and the 2 skips both newline characters.
  auto messageOf = [&](const std::string& rev) {
    const std::string raw = repo.Git({"cat-file", "commit", rev});
    return raw.substr(raw.find("\n\n") + 2);
  };
  // Makes sure the set-up itself stored the message unchanged; otherwise the cases would prove
  // nothing.
  ASSERT_EQ(messageOf("HEAD"), message);
  struct tc {
    const char* name;
    std::string given, want;
  };
  const std::vector<tc> cases = {
      {"left blank", "", message},
      {"only spaces", "  \n", message},
      {"the original as prefilled", message, message},
      {"edited", "Parser: the rest\n\nwith its own body\n", "Parser: the rest\n\nwith its own body\n"},
      {"without a final newline", "Parser: the rest", "Parser: the rest\n"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    // Each case must split the same commit again, not the result of the case before.
    repo.Git({"reset", "-q", "--hard", original});
    model::SplitPlan plan;
    plan.Groups = {{"top", {hunksOf("a.txt", {0})}}};
    plan.RemainderMessage = t.given;
    model::SplitResult res;
    ASSERT_OK(rewriting->SplitHeadCommit(c, id, plan, res));
    ASSERT_EQ(res.Commits.size(), 2u);
    EXPECT_EQ(messageOf("HEAD~1"), "top\n");
    EXPECT_EQ(messageOf("HEAD"), t.want);
    EXPECT_EQ(tree("HEAD"), tree(original));
  }
}

// Covers a split in the middle of a rebase, then a refusal when HEAD was changed by hand at the
// stop.
TEST_F(SplitTest, AtARebaseEditStopTheRebaseStaysStopped) {
  repo.CommitFile("a.txt", numbered(20), "base");
  repo.Write("a.txt", numbered(20, {{1, "one"}, {19, "nineteen"}}));
  const std::string target = repo.Commit("two changes");
  repo.CommitFile("later.txt", "later\n", "later");
  id = open();
  // The commits after HEAD~2 are "two changes" and "later", so position 0 of the list is the one
  // to split.
  ASSERT_OK(rewriting->StartInteractiveRebase(c, id, "HEAD~2", false));
  ASSERT_OK(rewriting->SetRebaseTodo(c, id, 0, "edit"));
  ASSERT_OK(operations->ContinueOperation(c, id));
  // The commit is replayed on its own parent and so keeps its id.
  ASSERT_EQ(repo.Head(), target);

  model::SplitPlan plan;
  plan.Groups = {{"top", {hunksOf("a.txt", {0})}}};
  model::SplitResult res;
  ASSERT_OK(rewriting->SplitHeadCommit(c, id, plan, res));
  EXPECT_EQ(res.Commits.size(), 2u);
  // git keeps this folder while such a rebase is under way, so its presence shows that the split
  // did not end the rebase.
  EXPECT_TRUE(std::filesystem::exists(repo / ".git/rebase-merge"));
  ASSERT_OK(operations->ContinueOperation(c, id));
  EXPECT_FALSE(std::filesystem::exists(repo / ".git/rebase-merge"));
  // Newest first: "later" was replayed on top of the remainder, which kept the original subject.
  EXPECT_EQ(repo.Git({"log", "--format=%s"}), "later\ntwo changes\ntop\nbase\n");

  // Amended at the stop: HEAD is no longer the stopped commit.
  ASSERT_OK(rewriting->StartInteractiveRebase(c, id, "HEAD~1", false));
  // Only "later" follows HEAD~1 now, so position 0 means that commit.
  ASSERT_OK(rewriting->SetRebaseTodo(c, id, 0, "edit"));
  ASSERT_OK(operations->ContinueOperation(c, id));
  // Amending gives HEAD a new id, which no longer matches the commit the rebase stopped at.
  repo.Git({"commit", "-q", "--amend", "-m", "changed"});
  // This takes the commit's only change and would break a plan rule as well; the expected code
  // shows that the moved HEAD is noticed first.
  plan.Groups = {{"x", {wholeOf("later.txt")}}};
  EXPECT_EQ(apperr::CodeOf(rewriting->SplitHeadCommit(c, id, plan, res)), "git_split_rebase_moved");
}

// The plan's rules, checked against one commit's diff before anything is written.
TEST_F(SplitTest, PlanRules) {
  splittable();
  // Cut to the id without git's newline, since it is passed on as a revision.
  const std::string parent = repo.Git({"rev-parse", "HEAD^"}).substr(0, 40);
  id = open();
  auto st = stateOf(id);
  auto detail = git::ReadCommitDetail(c, st->runner, "HEAD", false);
  ASSERT_OK(detail);
  const std::string head = repo.Head();
  auto g = [](std::string msg, std::vector<model::SplitSelection> sel) {
    return model::SplitGroup{std::move(msg), std::move(sel)};
  };
  // Twenty groups pass the limit, so the refusal comes from the second group taking hunk 0 again.
  std::vector<model::SplitGroup> twenty(20, g("m", {}));
  for (size_t i = 0; i < twenty.size(); ++i) twenty[i].Selections = {hunksOf("a.txt", {0})};
  struct tc {
    const char* name;
    std::vector<model::SplitGroup> groups;
    std::string want;  // empty: accepted
  };
  // Some cases break more than one rule, and the expected text then fixes the order of the checks:
  // the 21 groups also take the same file repeatedly, but their number is reported.
  std::vector<tc> cases = {
      {"no groups", {}, "the plan needs at least one commit"},
      {"21 groups", std::vector<model::SplitGroup>(21, g("m", {wholeOf("c.txt")})), "the plan has too many commits"},
      {"20 groups pass the count", twenty, "a hunk is selected in more than one commit"},
      {"blank message", {g(" \n\t", {wholeOf("c.txt")})}, "each new commit needs a message"},
      {"65536 bytes", {g(std::string(65536, 'm'), {wholeOf("c.txt")})}, ""},
      {"65537 bytes", {g(std::string(65537, 'm'), {wholeOf("c.txt")})}, "a commit message is too long"},
      {"no selection", {g("m", {})}, "each new commit needs a selection"},
      {"blank path", {g("m", {wholeOf("  ")})}, "a selection has no valid path"},
      {"other commit's path", {g("m", {wholeOf("nope.txt")})}, "a selection does not belong to the HEAD commit"},
      {"path twice", {g("m", {wholeOf("c.txt"), wholeOf(" c.txt ")})}, "a path is selected twice in one commit"},
      {"empty hunk list", {g("m", {hunksOf("a.txt", {})})}, "a hunk selection is empty"},
      {"binary by hunk", {g("m", {hunksOf("b.bin", {0})})}, "this file can only be selected whole"},
      {"new file by hunk", {g("m", {hunksOf("c.txt", {0})})}, "this file can only be selected whole"},
      {"out of range", {g("m", {hunksOf("a.txt", {3})})}, "a hunk index is out of range"},
      {"negative", {g("m", {hunksOf("a.txt", {-1})})}, "a hunk index is out of range"},
      {"hunk twice", {g("m", {hunksOf("a.txt", {1, 1})})}, "a hunk is selected twice"},
      {"hunks split between groups", {g("m", {hunksOf("a.txt", {0, 2})}), g("n", {hunksOf("a.txt", {1})})}, ""},
      {"hunk in two groups", {g("m", {hunksOf("a.txt", {1})}), g("n", {hunksOf("a.txt", {1})})},
       "a hunk is selected in more than one commit"},
      {"whole after hunks", {g("m", {hunksOf("a.txt", {1})}), g("n", {wholeOf("a.txt")})},
       "a file is selected in more than one commit"},
      {"hunks after whole", {g("m", {wholeOf("a.txt")}), g("n", {hunksOf("a.txt", {1})})},
       "a file is selected in more than one commit"},
      {"whole listing hunks", {g("m", {{"c.txt", true, {0}}})}, "a whole-file selection cannot list hunks"},
      {"binary whole", {g("m", {wholeOf("b.bin")})}, ""},
      {"everything taken",
       {g("m", {wholeOf("a.txt"), wholeOf("b.bin"), wholeOf("c.txt"), wholeOf("f*.txt"), wholeOf("fx.txt")})},
       "leave at least one change for the original message"},
      {"only a whole-only file left",
       {g("m", {wholeOf("a.txt"), wholeOf("c.txt"), wholeOf("f*.txt"), wholeOf("fx.txt")})}, ""},
  };
  for (const auto& t : cases) {
    // Called directly, so no commit is made and all cases can share one HEAD. Accepted cases also
    // have their patches built by git.
    auto steps = rewriting->prepareSplitSteps(c, *st, parent, head, *detail, t.groups);
    if (t.want.empty()) {
      EXPECT_TRUE(steps.ok()) << t.name << ": " << (steps.ok() ? "" : steps.error().Text());
      continue;
    }
    ASSERT_FALSE(steps.ok()) << t.name;
    // The code is the same for every broken rule; only the message tells them apart.
    EXPECT_EQ(apperr::CodeOf(steps.error()), "git_split_plan") << t.name;
    EXPECT_EQ(msgOf(steps.error()), t.want) << t.name;
  }
  // Hunk positions out of order make the same patch as sorted ones.
  auto sorted = rewriting->prepareSplitSteps(c, *st, parent, head, *detail, {g("m", {hunksOf("a.txt", {0, 2})})});
  auto shuffled = rewriting->prepareSplitSteps(c, *st, parent, head, *detail, {g("m", {hunksOf("a.txt", {2, 0})})});
  ASSERT_OK(sorted);
  ASSERT_OK(shuffled);
  EXPECT_EQ((*sorted)[0].patch, (*shuffled)[0].patch);
}

TEST(SplitBackupRef, StampKeepsNanosecondsInUTC) {
  using namespace std::chrono;
  // The seconds are 2001-02-03 04:05:06 UTC. The 1200 nanoseconds must come out padded to nine
  // digits, as 000001200. The sum converts to the clock's own type only where that clock counts
  // nanoseconds, as in libstdc++.
  const system_clock::time_point t = system_clock::time_point(seconds(981173106)) + nanoseconds(1200);
  EXPECT_EQ(splitBackupRef(t), "refs/fernquill/pre-split/20010203T040506.000001200Z");
  // Two splits a single nanosecond apart still get different names.
  EXPECT_NE(splitBackupRef(t), splitBackupRef(t + nanoseconds(1)));
}

}  // namespace
}  // namespace fq::service
