// Tests of the interactive rebase start, reword, squash and the rewrite log
// with its range-diffs against real repositories.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "git/opstate.h"
#include "service/assembly/container.h"
#include "service/assembly/fixture_test.h"
#include "service/rewriting/split.h"
#include "store/db.h"

namespace fq::service {
namespace {

namespace fs = std::filesystem;
using testsupport::ServiceTest;

using testsupport::msgOf;

// Points TMPDIR at a folder of the test while it lives, to count scripts left behind.
class scopedTmpdir {
 public:
  explicit scopedTmpdir(const fs::path& dir) {
    // A null from getenv leaves old_ without a value, which keeps "unset" apart from "set to
    // nothing".
    if (const char* v = std::getenv("TMPDIR")) old_ = v;
    fs::create_directories(dir);
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  ~scopedTmpdir() {
    // Puts back the exact former state, so that later tests in the same process do not see this
    // folder.
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

 private:
  std::optional<std::string> old_;
};

// Each test gets a fresh repository and an empty in-memory database, with the services built on a
// Git that logs rewrites to it.
class RewriteTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    auto opened = store::DB::Open(c, ":memory:", logging::Logger{});
    ASSERT_OK(opened);
    db = *opened;
    withLog();
  }
  // Can be called again within a test to act as a restart: the new Git knows nothing of earlier
  // sessions, while the rows in db remain.
  void withLog() {
    GitDeps deps;
    deps.kv = kv;
    deps.rewrites = DatabaseRewriteLog(db);
    use(std::make_shared<Git>(cfg, deps, logging::Logger{}));
  }
  // Commits "c1" .. "cN", each adding its own file.
  std::vector<std::string> commits(int n, const std::string& prefix = "c") {
    // The ids come oldest first, so cs[0] is c1. Separate files mean that dropping or melding one
    // commit cannot conflict with another.
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i) {
      out.push_back(repo.CommitFile(prefix + std::to_string(i) + ".txt", std::to_string(i) + "\n",
                                    prefix + std::to_string(i)));
    }
    return out;
  }
  std::vector<model::Rewrite> rows() {
    auto list = rewriting->Rewrites(c, id);
    EXPECT_OK(list);
    // A failed read marks the test as failed and gives an empty list, so the caller does not read
    // a value that is not there.
    return list.ok() ? *list : std::vector<model::Rewrite>{};
  }
  std::string subjects() { return repo.Git({"log", "--format=%s"}); }
  size_t scriptsLeft() {
    size_t n = 0;
    // rfind with position 0 is a prefix test, and its bool adds 0 or 1 to the count.
    for (const auto& e : fs::directory_iterator(tmpdir)) n += e.path().filename().string().rfind("fernquill-", 0) == 0;
    return n;
  }
  // Git keeps this folder for as long as an interactive rebase is unfinished.
  bool rebasing() { return fs::exists(repo / ".git/rebase-merge"); }

  std::shared_ptr<store::DB> db;
  // Must stay above tmpEnv: members are initialized in order of declaration, and tmpEnv reads this
  // path.
  fs::path tmpdir = tmp.path() / "tmpdir";
  scopedTmpdir tmpEnv{tmpdir};
  std::string id;
};

TEST_F(RewriteTest, StartPausesAtABreakBeforeTheFirstStep) {
  commits(3);
  id = open();
  ASSERT_OK(rewriting->StartInteractiveRebase(c, id, "HEAD~2", false));
  const git::Operation op = git::ReadOperation(c, stateOf(id)->runner);
  EXPECT_EQ(op.Kind, "rebase");
  EXPECT_TRUE(op.Stopped.empty());
  // HEAD~2 is c1, which leaves c2 and c3 to replay.
  EXPECT_EQ(op.Todos.size(), 2u);
  // The only step done is the pause itself, so no commit has been replayed yet.
  EXPECT_EQ(repo.Read(".git/rebase-merge/done"), "break\n");
  EXPECT_EQ(scriptsLeft(), 0u);
  // The rebase is in progress but stands at the break, not at a commit, so there is nothing to
  // reword.
  EXPECT_EQ(msgOf(rewriting->RewordRebaseHead(c, id, "x").error()), "no paused rebase commit");
  ASSERT_OK(operations->ContinueOperation(c, id));
  EXPECT_EQ(subjects(), "c3\nc2\nc1\n");
  // An unchanged plan gives back the same commits. HEAD ends where it was, and that is no rewrite.
  EXPECT_TRUE(rows().empty());

  // The blank before the dash shows that the base is trimmed before it is checked.
  EXPECT_EQ(msgOf(rewriting->StartInteractiveRebase(c, id, " -x", false)), "invalid rebase base");
  EXPECT_EQ(msgOf(rewriting->RewordRebaseHead(c, id, "x").error()), "no paused rebase commit");
  // No rebase is running here either, so the blank message is refused before the state is looked
  // at.
  EXPECT_EQ(msgOf(rewriting->RewordRebaseHead(c, id, " \n ").error()), "missing message");
}

TEST_F(RewriteTest, ARebaseEditedInItsPlanIsLoggedWhenItEnds) {
  const auto c3 = commits(3);
  id = open();
  const std::string oldTip = repo.Head();
  // An abort leaves no row, and nothing that a later rebase would pick up.
  ASSERT_OK(rewriting->StartInteractiveRebase(c, id, c3[0], false));
  // Entry 0 is c2: the base c1 is not part of the plan.
  ASSERT_OK(rewriting->DropRebaseTodo(c, id, 0));
  ASSERT_OK(operations->AbortOperation(c, id));
  EXPECT_FALSE(rebasing());
  EXPECT_TRUE(rows().empty());

  // The same edit again, this time carried to its end. One row at the end proves that the aborted
  // round left nothing behind.
  ASSERT_OK(rewriting->StartInteractiveRebase(c, id, c3[0], false));
  ASSERT_OK(rewriting->DropRebaseTodo(c, id, 0));
  // A restart between the plan and its end: the range is read from the rebase itself.
  withLog();
  id = open();
  ASSERT_OK(operations->ContinueOperation(c, id));
  EXPECT_FALSE(rebasing());
  EXPECT_EQ(subjects(), "c3\nc1\n");
  auto log = rows();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Kind, "rebase");
  EXPECT_EQ(log[0].OldBase, c3[0]);
  EXPECT_EQ(log[0].OldTip, oldTip);
  // The plan keeps its base, so the old and new base are the same commit.
  EXPECT_EQ(log[0].NewBase, c3[0]);
  EXPECT_EQ(log[0].NewTip, repo.Head());
  auto diff = rewriting->RangeDiffFor(c, id, log[0].ID);
  ASSERT_OK(diff);
  ASSERT_EQ(diff->Entries.size(), 2u) << diff->Raw;
  // "<" marks a commit found only in the old range, here the dropped c2. The other entry is c3,
  // which both ranges hold.
  EXPECT_EQ(diff->Entries[0].Status, "<");
  EXPECT_EQ(diff->Entries[0].Subject, "c2");

  // A rebase started elsewhere and continued here is not the program's rewrite.
  repo.Git({"-c", "sequence.editor=sed -i -e '1s/^pick/drop/' -e '1i break'", "rebase", "-q", "-i", c3[0]});
  // The sed editor drops the one commit left after c1 and puts a break above it, so git stops with
  // the rebase unfinished.
  ASSERT_TRUE(rebasing());
  ASSERT_OK(operations->ContinueOperation(c, id));
  EXPECT_EQ(subjects(), "c1\n");
  // Still one row: the range of this rebase was never noted, so ending it logs nothing.
  EXPECT_EQ(rows().size(), 1u);
}

TEST_F(RewriteTest, AStepThatEndsThePlanLogsItOnce) {
  const auto cs = commits(2);
  // Touches c1.txt and not c2.txt, so the plan can drop c2 without a conflict.
  repo.CommitFile("c1.txt", "changed\n", "c3 edits c1");
  id = open();
  const std::string oldTip = repo.Head();
  ASSERT_OK(rewriting->StartInteractiveRebase(c, id, cs[0], false));
  // A stop on the way logs nothing; the step that ends the plan logs it.
  ASSERT_OK(rewriting->DropRebaseTodo(c, id, 0));
  // Entry 1 is the commit that edits c1. Dropping c2 changed its command but left it in the list,
  // so the position holds.
  ASSERT_OK(rewriting->SetRebaseTodo(c, id, 1, "edit"));
  ASSERT_OK(operations->ContinueOperation(c, id));
  ASSERT_TRUE(rebasing()) << "stopped at the edit";
  EXPECT_TRUE(rows().empty());
  ASSERT_OK(operations->ContinueOperation(c, id));
  EXPECT_FALSE(rebasing());
  auto log = rows();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].OldTip, oldTip);
  // Continuing once more must fail, and the failure must not add a second row.
  EXPECT_TRUE(static_cast<bool>(operations->ContinueOperation(c, id))) << "nothing left to continue";
  EXPECT_EQ(rows().size(), 1u);
}

TEST_F(RewriteTest, ScriptIsOwnerOnlyAndAnUnwritableFolderIsAnIOError) {
  // Called directly, so the test owns the file and removes it below.
  auto path = writeSequenceEditorScript();
  ASSERT_OK(path);
  struct stat sb {};
  ASSERT_EQ(::stat(path->c_str(), &sb), 0);
  // The mask leaves the permission bits alone; 0700 lets the owner run the script and gives others
  // nothing.
  EXPECT_EQ(sb.st_mode & 0777, 0700u);
  EXPECT_EQ(fq::testing::ReadFile(*path), std::string(kSequenceEditorScript));
  EXPECT_EQ(kSequenceEditorScript.size(), 79u);
  EXPECT_EQ(fs::path(*path).filename().string().rfind("fernquill-sequence-", 0), 0u);
  fs::remove(*path);

  EXPECT_EQ(shellQuote("/tmp/a b"), "'/tmp/a b'");
  // Only the quote is rewritten. The backslash stays single, because the shell takes it literally
  // between single quotes.
  EXPECT_EQ(shellQuote("/tmp/it's\\x"), "'/tmp/it'\\''s\\x'");

  commits(2);
  id = open();
  ::setenv("TMPDIR", (tmp.path() / "missing").c_str(), 1);
  // TMPDIR names a folder that does not exist, so the script cannot be written and the start fails
  // before git is run.
  EXPECT_EQ(apperr::CodeOf(rewriting->StartInteractiveRebase(c, id, "HEAD~1", false)), "io");
  EXPECT_FALSE(rebasing());

  // A folder whose name holds a quote, a backslash and a blank reaches git's shell intact.
  const fs::path odd = tmp.path() / "it's a \\folder";
  fs::create_directories(odd);
  ::setenv("TMPDIR", odd.c_str(), 1);
  ASSERT_OK(rewriting->StartInteractiveRebase(c, id, "HEAD~1", false));
  EXPECT_TRUE(rebasing());
  EXPECT_EQ(repo.Read(".git/rebase-merge/done"), "break\n");
  EXPECT_TRUE(fs::is_empty(odd)) << "the script is removed";
  ::setenv("TMPDIR", tmpdir.c_str(), 1);
}

TEST_F(RewriteTest, RewordHeadAndAnOlderCommitUnderUserSettings) {
  // Settings that change what git prints and does during a rebase.
  repo.Git({"config", "rebase.abbreviateCommands", "true"});
  repo.Git({"config", "rebase.autoSquash", "true"});
  const auto cs = commits(2);
  // With autoSquash on, git would move this commit up to c1 and meld it. Its subject in the list
  // below shows that the reword switches that off.
  repo.Git({"commit", "-q", "--allow-empty", "-m", "fixup! c1"});
  repo.CommitFile("d.txt", "d\n", "d");
  id = open();

  // A staged file must come through the rewording of HEAD: still staged afterwards, and not part
  // of the amended commit.
  repo.Write("staged.txt", "s\n");
  repo.Git({"add", "staged.txt"});
  const std::string treeBefore = repo.Git({"rev-parse", "HEAD^{tree}"});
  auto head = rewriting->RewordCommit(c, id, "HEAD", "  new d\n\n");
  ASSERT_OK(head);
  // The message was trimmed before the commit. %B ends with a newline of its own and git log adds
  // another.
  EXPECT_EQ(repo.Git({"log", "-1", "--format=%B"}), "new d\n\n");
  EXPECT_EQ(repo.Git({"rev-parse", "HEAD^{tree}"}), treeBefore);
  EXPECT_EQ(repo.Git({"diff", "--cached", "--name-only"}), "staged.txt\n");
  // Git refuses to start a rebase while the index holds uncommitted changes, so the file is
  // committed first.
  repo.Git({"commit", "-q", "-m", "staged"});

  const std::string oldTip = repo.Head();
  // Ten digits of the id are enough as input; the answer is the full old id.
  auto older = rewriting->RewordCommit(c, id, cs[1].substr(0, 10), "second, reworded");
  ASSERT_OK(older);
  EXPECT_EQ(*older, cs[1]);
  EXPECT_FALSE(rebasing());
  EXPECT_EQ(subjects(), "staged\nnew d\nfixup! c1\nsecond, reworded\nc1\n");
  // HEAD~3 is the reworded commit, counting down from "staged", "new d" and "fixup! c1". Its
  // author is kept.
  EXPECT_EQ(repo.Git({"log", "--format=%an", "-1", "HEAD~3"}), "Test Author\n");
  // Equal trees show that the rebase changed messages and no content.
  EXPECT_EQ(repo.Git({"rev-parse", "HEAD^{tree}"}), repo.Git({"rev-parse", oldTip + "^{tree}"}));
  EXPECT_EQ(scriptsLeft(), 0u);

  auto log = rows();
  ASSERT_EQ(log.size(), 2u);
  // Rows come newest first, so this is the older commit's reword and log[1] is that of HEAD.
  EXPECT_EQ(log[0].Kind, "reword");
  EXPECT_EQ(log[0].OldBase, cs[0]);
  EXPECT_EQ(log[0].NewBase, cs[0]);
  EXPECT_EQ(log[0].OldTip, oldTip);
  EXPECT_EQ(log[0].NewTip, repo.Head());
  EXPECT_EQ(log[1].Kind, "reword");
}

TEST_F(RewriteTest, AFailingCommitHookLeavesTheRewordWhereGitStopped) {
  const auto cs = commits(3);
  id = open();
  const fs::path hook = repo / ".git/hooks/pre-commit";
  fq::testing::WriteFile(hook, "#!/bin/sh\necho 'hook says no' >&2\nexit 1\n");
  // Git ignores a hook that is not executable, and the test would then pass the commits through.
  ASSERT_EQ(::chmod(hook.c_str(), 0755), 0);
  const std::string head = repo.Head();

  // HEAD: the amend is refused and nothing changes.
  EXPECT_FALSE(rewriting->RewordCommit(c, id, cs[2], "refused").ok());
  EXPECT_EQ(repo.Head(), head);
  EXPECT_FALSE(rebasing());

  // An older commit: the rebase stops at it and is left for the user.
  ASSERT_FALSE(rewriting->RewordCommit(c, id, cs[1], "refused").ok());
  EXPECT_TRUE(rebasing());
  const git::Operation op = git::ReadOperation(c, stateOf(id)->runner);
  EXPECT_EQ(op.Kind, "rebase");
  // The rebase got as far as the target and only the amend failed, so git stands at that commit.
  EXPECT_EQ(op.Stopped, cs[1]);
  EXPECT_TRUE(rows().empty()) << "nothing is logged for a rewrite that did not finish";
  EXPECT_EQ(scriptsLeft(), 0u);

  // Without the hook the stopped commit is reworded and the rebase finishes.
  fs::remove(hook);
  auto stopped = rewriting->RewordRebaseHead(c, id, "second, reworded");
  ASSERT_OK(stopped);
  // The returned id is the one the commit had before its new message.
  EXPECT_EQ(*stopped, cs[1]);
  EXPECT_FALSE(rebasing());
  EXPECT_EQ(subjects(), "c3\nsecond, reworded\nc1\n");
}

TEST_F(RewriteTest, SquashMeldsAContiguousRunIntoTheOldest) {
  repo.Git({"config", "rebase.autoSquash", "true"});
  const auto cs = commits(4);
  repo.Git({"commit", "-q", "--allow-empty", "-m", "fixup! c1"});
  const std::string oldTip = repo.Head();
  id = open();
  // c3 is given twice, once with blanks around it, and still counts once. The run is c2, c3, c4.
  auto newest = rewriting->SquashCommits(c, id, {cs[1], " " + cs[2] + " ", cs[3], cs[2]});
  ASSERT_OK(newest);
  EXPECT_EQ(*newest, cs[3]);
  // The result carries the message of c2, the oldest. The "fixup!" commit after the run stays on
  // its own.
  EXPECT_EQ(subjects(), "fixup! c1\nc2\nc1\n");
  // The squashed commit is HEAD~1, and its diff holds the files of all three commits.
  EXPECT_EQ(repo.Git({"diff", "--name-only", "HEAD~2", "HEAD~1"}), "c2.txt\nc3.txt\nc4.txt\n");
  EXPECT_EQ(repo.Git({"rev-parse", "HEAD^{tree}"}), repo.Git({"rev-parse", oldTip + "^{tree}"}));
  EXPECT_EQ(scriptsLeft(), 0u);
  auto log = rows();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Kind, "squash");
  EXPECT_EQ(log[0].OldBase, cs[0]);
}

TEST_F(RewriteTest, RefusalsLeaveTheRepositoryAsTheyFoundIt) {
  const auto cs = commits(3);
  // Builds c1, c2, c3 and a merge of "side" on main, with "other" branching off at c1 and never
  // merged.
  repo.Git({"checkout", "-q", "-b", "side", cs[1]});
  repo.CommitFile("side.txt", "s\n", "side");
  repo.Git({"checkout", "-q", "-b", "other", cs[0]});
  const std::string other = repo.CommitFile("other.txt", "o\n", "other");
  repo.Git({"checkout", "-q", "main"});
  repo.Git({"merge", "-q", "--no-ff", "-m", "merge side", "side"});
  const std::string merge = repo.Head();
  id = open();
  struct tc {
    const char* name;
    std::function<Err()> run;
    std::string code, msg;
  };
  // The path "/no/such/repo" shows the order of the checks: had the lookup come first, the error
  // would be about the repository. The merge's first parent is c3, so that last run is contiguous
  // and only the merge check can refuse it.
  const std::vector<tc> cases = {
      {"option-like commit before the lookup",
       [&] { return rewriting->RewordCommit(c, "/no/such/repo", "-x", "m").error(); }, "validation", "invalid commit"},
      {"squash refuses its commits before the lookup",
       [&] { return rewriting->SquashCommits(c, "/no/such/repo", {"-x"}).error(); }, "validation", "invalid commit"},
      {"option-like squash entry", [&] { return rewriting->SquashCommits(c, id, {cs[0], " -x "}).error(); }, "validation",
       "invalid commit"},
      {"blank message", [&] { return rewriting->RewordCommit(c, id, cs[0], " ").error(); }, "validation", "missing message"},
      {"unknown commit", [&] { return rewriting->RewordCommit(c, id, "nosuch", "m").error(); }, "validation",
       "unknown commit"},
      {"not an ancestor", [&] { return rewriting->RewordCommit(c, id, other, "m").error(); }, "validation",
       "commit is not an ancestor of HEAD"},
      {"merge after the target", [&] { return rewriting->RewordCommit(c, id, cs[0], "m").error(); }, "validation",
       "history after the commit contains a merge"},
      {"one commit thrice", [&] { return rewriting->SquashCommits(c, id, {cs[0], cs[0], cs[0]}).error(); }, "validation",
       "need at least two commits"},
      {"newest first", [&] { return rewriting->SquashCommits(c, id, {cs[1], cs[0]}).error(); }, "validation",
       "commits are not contiguous"},
      {"run holding a merge", [&] { return rewriting->SquashCommits(c, id, {cs[2], merge}).error(); }, "validation",
       "history after the commit contains a merge"},
  };
  for (const auto& t : cases) {
    Err e = t.run();
    EXPECT_EQ(apperr::CodeOf(e), t.code) << t.name;
    if (!t.msg.empty()) {
      EXPECT_EQ(msgOf(e), t.msg) << t.name;
    }
  }
  // A bisect counts as an operation in progress too, not just a rebase or a merge.
  repo.Git({"bisect", "start"});
  EXPECT_EQ(msgOf(rewriting->RewordCommit(c, id, cs[0], "m").error()), "finish the operation in progress first");
  EXPECT_EQ(msgOf(rewriting->SquashCommits(c, id, {cs[0], cs[1]}).error()), "finish the operation in progress first");
  repo.Git({"bisect", "reset"});
  // After all the refusals HEAD is the same commit, with no rebase, row or script left.
  EXPECT_EQ(repo.Head(), merge);
  EXPECT_FALSE(rebasing());
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(scriptsLeft(), 0u);
}

TEST_F(RewriteTest, LogRowsOfAmendAndRebaseAndTheirRangeDiff) {
  repo.CommitFile("root.txt", "r\n", "root");
  id = open();
  // A root commit has no old base: no row.
  model::CommitRequest amend{};
  amend.RepoID = id;
  amend.Message = "root amended";
  amend.Amend = true;
  // Amending a root commit is a rewrite without a parent to serve as old base.
  ASSERT_OK(changes->Commit(c, amend));
  EXPECT_TRUE(rows().empty());

  const std::string base = repo.Head();
  repo.Git({"checkout", "-q", "-b", "topic"});
  // Twelve commits give range-diff positions of one and of two digits, which git pads to the same
  // width.
  commits(12, "t");
  repo.Git({"checkout", "-q", "main"});
  repo.CommitFile("upstream.txt", "u\n", "upstream");
  repo.Git({"checkout", "-q", "topic"});
  ASSERT_OK(history->Rebase(c, id, "main"));
  ASSERT_OK(history->Rebase(c, id, "main"));  // up to date: HEAD stays, no second row
  amend.Message = "t12 amended";
  ASSERT_OK(changes->Commit(c, amend));

  auto log = rows();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].Kind, "amend");
  EXPECT_EQ(log[1].Kind, "rebase");
  EXPECT_EQ(log[1].OldBase, base);
  // The first 40 characters are the id without the newline that git prints after it.
  EXPECT_EQ(log[1].NewBase, repo.Git({"rev-parse", "main"}).substr(0, 40));

  auto diff = rewriting->RangeDiffFor(c, id, log[1].ID);
  ASSERT_OK(diff);
  ASSERT_EQ(diff->Entries.size(), 12u) << diff->Raw;
  for (int i = 0; i < 12; ++i) {
    // Positions count from 1, so entry 0 of the list has index 1.
    EXPECT_EQ(diff->Entries[i].OldIndex, i + 1);
    // "=" means the commit came through the rebase with the same patch.
    EXPECT_EQ(diff->Entries[i].Status, "=");
    EXPECT_EQ(diff->Entries[i].Subject, "t" + std::to_string(i + 1));
  }
  EXPECT_EQ(diff->OldRange, log[1].OldBase + ".." + log[1].OldTip);

  // An id of 0 is refused as missing before any row is looked up, so its error differs from that
  // of an unknown row.
  EXPECT_EQ(msgOf(rewriting->RangeDiffFor(c, id, 0).error()), "missing rewrite");
  ASSERT_OK(rewriting->DeleteRewrite(c, id, log[1].ID));
  EXPECT_EQ(apperr::CodeOf(rewriting->DeleteRewrite(c, id, log[1].ID)), "rewrite_missing");
  EXPECT_EQ(apperr::CodeOf(rewriting->RangeDiffFor(c, id, log[1].ID).error()), "rewrite_missing");
  // The row still exists, but the repository "other" cannot be found, and that is reported first.
  EXPECT_EQ(apperr::CodeOf(rewriting->DeleteRewrite(c, "other", log[0].ID)), "git_not_repo");
  EXPECT_EQ(msgOf(rewriting->DeleteRewrite(c, id, -1)), "missing rewrite");

  // Rows whose commits are gone give git's classified failure, not an empty result.
  ASSERT_OK(DatabaseRewriteLog(db)->Record(c, id, "amend", std::string(40, 'a'), std::string(40, 'b'),
                                           std::string(40, 'a'), std::string(40, 'c')));
  auto gone = rewriting->RangeDiffFor(c, id, rows()[0].ID);
  ASSERT_FALSE(gone.ok());
  EXPECT_NE(apperr::CodeOf(gone.error()), "validation");
  // A base read from the database is checked as well, so "-x" is refused and does not reach git as
  // an option.
  ASSERT_OK(DatabaseRewriteLog(db)->Record(c, id, "amend", "-x", "b", "a", "c"));
  EXPECT_EQ(apperr::CodeOf(rewriting->RangeDiffFor(c, id, rows()[0].ID).error()), "validation");
}

TEST_F(RewriteTest, WithoutADatabaseNothingIsLogged) {
  // GitDeps without a rewrite log stands for a program whose database did not open.
  use(std::make_shared<Git>(cfg, GitDeps{}, logging::Logger{}));
  id = open();
  EXPECT_EQ(msgOf(rewriting->Rewrites(c, id).error()), "database unavailable");
  EXPECT_EQ(apperr::CodeOf(rewriting->RangeDiffFor(c, id, 1).error()), "database");
  // The id is checked before the database, so 0 is "missing rewrite" even here, while 1 gets as
  // far as the database error.
  EXPECT_EQ(msgOf(rewriting->DeleteRewrite(c, id, 0)), "missing rewrite");
  EXPECT_EQ(apperr::CodeOf(rewriting->DeleteRewrite(c, id, 1)), "database");
}

// Keeps every record, for the warning of a row that could not be saved.
class KeptLog : public logging::Handler {
 public:
  // Takes every level, so the warning cannot be filtered out before it is kept.
  bool Enabled(logging::Level) const override { return true; }
  Err Handle(const logging::Record& r) override {
    std::lock_guard lk(mu);
    records.push_back(r);
    return nullptr;
  }
  std::mutex mu;
  std::vector<logging::Record> records;
};

// A log whose every save fails.
class FailingRewriteLog : public RewriteLog {
 public:
  Err Record(const ctx::Context&, const std::string&, const std::string&, const std::string&, const std::string&,
             const std::string&, const std::string&) override {
    // Counts attempts, not successes, so the test can see that a failed save is not repeated.
    ++saves;
    return apperr::New(apperr::Kind::Database, "store.rewrite", "disk is full");
  }
  Result<std::vector<model::Rewrite>> List(const ctx::Context&, const std::string&, int) override {
    return std::vector<model::Rewrite>{};
  }
  Result<model::Rewrite> Get(const ctx::Context&, const std::string&, int64_t) override {
    return apperr::New(apperr::Kind::NotFound, "store.rewrite", "no row");
  }
  Err Delete(const ctx::Context&, const std::string&, int64_t) override { return nullptr; }
  int saves = 0;
};

TEST_F(RewriteTest, AFailedRowSaveIsOnlyAWarning) {
  auto log = std::make_shared<KeptLog>();
  auto failing = std::make_shared<FailingRewriteLog>();
  GitDeps deps;
  deps.kv = kv;
  deps.rewrites = failing;
  use(std::make_shared<Git>(cfg, deps, logging::Logger(log)));
  const auto cs = commits(3);
  id = open();
  // The rewrite is already done in git when its row is saved, so the failed save must not turn the
  // result into an error.
  ASSERT_OK(rewriting->RewordCommit(c, id, cs[1], "second, reworded"));
  EXPECT_EQ(subjects(), "c3\nsecond, reworded\nc1\n");
  EXPECT_EQ(failing->saves, 1);
  int warned = 0;
  for (const logging::Record& r : log->records) {
    if (r.msg != "rewrite record failed") continue;
    ++warned;
    EXPECT_EQ(r.level, logging::Level::Warn);
    std::map<std::string, std::string> attrs;
    for (const logging::Attr& a : r.attrs) {
      // Only string attributes are copied. A value of another type would leave its key empty and
      // fail the checks below.
      if (const auto* v = std::get_if<std::string>(&a.value)) attrs[a.key] = *v;
    }
    EXPECT_EQ(attrs["kind"], "reword");
    // The store's own reason must be in the warning, not just the fact that the save failed.
    EXPECT_NE(attrs["err"].find("disk is full"), std::string::npos);
  }
  EXPECT_EQ(warned, 1);
}

}  // namespace
}  // namespace fq::service
