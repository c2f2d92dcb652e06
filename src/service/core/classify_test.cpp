// Tests of git failure classification: every table row with a recorded or real git message.
#include "service/core/classify.h"

#include <gtest/gtest.h>

#include <memory>

#include "git/discovery.h"
#include "git/runner.h"
#include "service/assembly/fixture_test.h"

namespace fq::service {
namespace {

// Feeds git messages to the failure classifier and checks the code that comes out. The table tests
// wrap a text in a hand-made CommandError through this helper and read the code back through
// codeOf, without running git. The ClassifyRealTest cases run git in a repository instead and
// classify the error it leaves. The arguments and the exit code set here play no part in the
// result: classify looks at the two output texts and at the error chain.
Err commandError(std::string stderrText, std::string stdoutText = {}) {
  auto ce = std::make_shared<git::CommandError>();
  ce->Args = {"test"};
  ce->ExitCode = 1;
  ce->Stderr = std::move(stderrText);
  ce->Stdout = std::move(stdoutText);
  return Err(ce);
}

// The default operation name does not contain "commit", so the fallback for a printed hook path
// stays off unless a test passes another name.
std::string codeOf(const Err& err, std::string_view op = "git.test") {
  return apperr::CodeOf(classify(ctx::Background(), op, err));
}

// Some texts fit more than one row and so pin the table's order: "[remote rejected] ...
// (pre-receive hook declined)" holds a push phrase and a hook phrase, and the push row comes
// first. Others come close to a row and must miss it: "unable to create file a.txt" has no quote
// after "create", so it is not a lock and falls through to "git".
TEST(Classify, RowsInOrder) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"fatal: not a git repository (or any of the parent directories): .git\nindex.lock", "git_not_repo"},
      {"fatal: Unable to create '/r/.git/index.lock': File exists.", "git_locked"},
      {"error: unable to create '/r/.git/refs/heads/main.lock'", "git_locked"},
      {"error: unable to create file a.txt: Permission denied", "git"},
      {"remote: Invalid username or password.\nfatal: Authentication failed for 'https://h/x'", "git_auth"},
      {"fatal: could not read Username for 'https://h': terminal prompts disabled", "git_auth"},
      {"git@h: Permission denied (publickey).", "git_auth"},
      {"fatal: unable to access 'https://h/': Could not resolve host: h", "git_network"},
      {"ssh: connect to host h port 22: Network is unreachable", "git_network"},
      {"ssh: connect to host h port 22: Connection timed out", "git_network"},
      {" ! [rejected]        main -> main (fetch first)\nerror: failed to push some refs", "git_rejected"},
      {" ! [remote rejected] main -> main (pre-receive hook declined)", "git_rejected"},
      {"Updates were rejected because the tip of your current branch is behind (non-fast-forward)", "git_rejected"},
      {"remote: GitLab: You are not allowed to push code to protected branches", "git_rejected"},
      {"error: Your local changes to the following files would be overwritten by checkout:", "git_dirty"},
      {"error: cannot pull with rebase: You have unstaged changes.", "git_dirty"},
      {"error: Pulling is not possible because you have unmerged files.", "git_conflict"},
      {"error: the branch 'topic' is not fully merged\nhint: If you are sure you want to delete it, run 'git branch -D "
       "topic'",
       "git_unmerged_branch"},
      {"error: The branch 'unmerged' is not fully merged.", "git_unmerged_branch"},
      {"error: path 'a' needs merge", "git_conflict"},
      {"error: patch failed: a.txt:1\nerror: a.txt: patch does not apply", "git_patch"},
      {"error: corrupt patch at line 5", "git_patch"},
      {"error: No valid patches in input (allow with \"--allow-empty\")", "git_patch"},
      {"Author identity unknown\n\n*** Please tell me who you are.", "git_identity"},
      {"fatal: empty ident name not allowed; set user.name and user.email", "git_identity"},
      {"hint: set user.name", "git"},
      {"error: gpg failed to sign the data\nfatal: failed to write commit object", "git_signing"},
      {"error: signing failed: No secret key", "git_signing"},
      {"remote: error: hook declined to update refs/heads/x", "git_hook"},
      {"husky - pre-commit hook failed (add --no-verify to bypass)", "git_hook"},
  };
  for (const auto& k : cases) EXPECT_EQ(codeOf(commandError(k.text)), k.want) << k.text;
}

// Messages as git prints them, beyond the rows above.
TEST(Classify, GitsOwnMessages) {
  // Several of these hold phrases of more than one row with the same code, such as "resolve your
  // current index first" next to "needs merge". Such a case still passes when one of the two rows
  // is lost, so it does not prove both.
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"fatal: cannot lock ref 'refs/heads/main': Unable to create '/r/.git/refs/heads/main.lock': File exists.",
       "git_locked"},
      {"fatal: Unable to create '/r/.git/index.lock': File exists.\n\nAnother git process seems to be running in "
       "this repository",
       "git_locked"},
      {" ! [rejected]        main -> main (non-fast-forward)\nerror: failed to push some refs to '/r/o.git'",
       "git_rejected"},
      {" ! [rejected]        main -> main (stale info)", "git_rejected"},
      {"hint: Updates were rejected because the remote contains work that you do not", "git_rejected"},
      {"error: Merging is not possible because you have unmerged files.", "git_conflict"},
      {"error: Committing is not possible because you have unmerged files.", "git_conflict"},
      {"error: path 'a.txt' is unmerged", "git_conflict"},
      {"error: you need to resolve your current index first\na.txt: needs merge", "git_conflict"},
      {"fatal: exiting because of an unresolved conflict.", "git_conflict"},
      {"CONFLICT (modify/delete): a.txt deleted in HEAD and modified in topic.", "git_conflict"},
      {"Auto-merging a.txt\nCONFLICT (content): Merge conflict in a.txt\nAutomatic merge failed; fix conflicts and "
       "then commit the result.",
       "git_conflict"},
      {"error: could not apply 1a2b3c4... change\nhint: Resolve all conflicts manually, mark them as resolved with",
       "git_conflict"},
      {"error: could not revert 1a2b3c4... change\nhint: After resolving the conflicts, mark them with", "git_conflict"},
      {"Applied patch to 'a.txt' with conflicts.\nU a.txt", "git_conflict"},
      {"error: conflicts in index. Try without --index.", "git_conflict"},
      {"fatal: empty ident name (for <root@box>) not allowed", "git_identity"},
      {"fatal: unable to auto-detect email address (got 'root@box.(none)')", "git_identity"},
  };
  for (const auto& k : cases) EXPECT_EQ(codeOf(commandError(k.text)), k.want) << k.text;
}

// Branch, tag and remote names may hold the words the rows are made of; git
// quotes them back in messages that say nothing of the kind.
TEST(Classify, RefNamesHoldingTheRowsWords) {
  // The operation matters in the last case: "git.commit" switches the hook path check on, so only
  // the character before ".git/hooks/" decides. In 'fix.git/hooks/x' that is the "x" of "fix", not
  // a slash, blank or quote, and the text stays plain "git". The "pre-commit" case does contain
  // "failed", but its row also needs the word "hook" right after the name.
  struct Case {
    const char* text;
    const char* op;
  } cases[] = {
      {"error: pathspec 'unmerged' did not match any file(s) known to git", "git.checkout"},
      {"fatal: a branch named 'unmerged-fixes' already exists", "git.branch"},
      {"fatal: invalid reference: conflict", "git.switch"},
      {"fatal: a branch named 'merge-conflict' already exists", "git.branch"},
      {"fatal: 'origin/conflicts' is not a commit and a branch 'x' cannot be created from it", "git.branch"},
      {"fatal: invalid reference: rejected", "git.switch"},
      {"error: src refspec rejected does not match any", "git.push"},
      {"error: pathspec 'non-fast-forward' did not match any file(s) known to git", "git.checkout"},
      {"error: pathspec '(non-fast-forward)' did not match any file(s) known to git", "git.checkout"},
      {"error: src refspec pre-commit does not match any\nerror: failed to push some refs to 'origin'", "git.push"},
      {"fatal: invalid reference: my-index.lockdown", "git.switch"},
      {"fatal: invalid reference: user.name\nfatal: invalid reference: user.email", "git.switch"},
      {"fatal: 'needs-merge' is already checked out at '/r/wt'", "git.switch"},
      {"error: pathspec 'fix.git/hooks/x' did not match any file(s) known to git", "git.commit"},
  };
  for (const auto& k : cases) EXPECT_EQ(codeOf(commandError(k.text), k.op), "git") << k.text;
}

TEST(Classify, SearchedTextAndSpecialCases) {
  // Standard output is searched too, in any case.
  EXPECT_EQ(codeOf(commandError("", "CONFLICT (content): Merge conflict in a.txt")), "git_conflict");
  // The hook row wants "commit" in the operation name, case-sensitively.
  const Err hookPath = commandError("error: cannot run .git/hooks/prepare-msg: No such file");
  // The path follows a space, so it counts as one git wrote, and no table row matches the text.
  // The result then hangs on the operation name alone, which is not lower-cased the way the output
  // is.
  EXPECT_EQ(codeOf(hookPath, "git.commit"), "git_hook");
  EXPECT_EQ(codeOf(hookPath, "git.Commit"), "git");
  EXPECT_EQ(codeOf(hookPath, "git.push"), "git");

  EXPECT_FALSE(classify(ctx::Background(), "git.x", nullptr));
  EXPECT_EQ(codeOf(NewError("open a: no such file")), "git");
  // An error that already carries an application code does not keep it. Only context errors, the
  // not-a-repository error and git command errors are told apart; the rest become "git" with the
  // old error as cause.
  EXPECT_EQ(codeOf(apperr::New(apperr::Kind::IO, "x.y", "made elsewhere")), "git");
  EXPECT_EQ(codeOf(git::ErrNotRepository()), "git_not_repo");

  // Cancellation is read from the chain, whatever git printed.
  auto ce = std::make_shared<git::CommandError>();
  ce->Stderr = "index.lock";
  // The context check runs before the output is looked at, so a command that was stopped reads as
  // cancelled even if it had printed something first.
  ce->Err = ctx::Canceled();
  EXPECT_EQ(codeOf(Err(ce)), "cancelled");
  EXPECT_EQ(codeOf(Wrap("x", ctx::DeadlineExceeded())), "cancelled");

  // "boom" matches no row. The message stays empty because classify fills it only for a lock that
  // was left over.
  const Err e = classify(ctx::Background(), "git.op", commandError("boom"));
  const auto* a = apperr::AsError(e);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Op, "git.op");
  EXPECT_EQ(a->Msg, "");
}

TEST(Classify, EmptyHistoryAndRecordCounts) {
  EXPECT_TRUE(isEmptyHistory(commandError("fatal: your current branch 'main' DOES NOT HAVE ANY COMMITS YET")));
  // Only standard error is searched here, unlike in classify, and the text of an error that is not
  // a git command never counts.
  EXPECT_FALSE(isEmptyHistory(commandError("", "does not have any commits yet")));
  EXPECT_FALSE(isEmptyHistory(NewError("does not have any commits yet")));
  EXPECT_EQ(countRecords(""), 0);
  // The length is passed because a plain literal would end at the first NUL. The final NUL leaves
  // an empty piece behind it, which is not counted: "a", "b" and "" give 2. In the next case "a",
  // two blanks and "" give 1.
  EXPECT_EQ(countRecords(std::string("a\0b\0", 4)), 2);
  EXPECT_EQ(countRecords(std::string("a\0  \0", 5)), 1);
}

// Runs real git, so a change in git's wording shows up here although the recorded texts above
// would still pass.
class ClassifyRealTest : public testsupport::ServiceTest {};

TEST_F(ClassifyRealTest, RealGitMessages) {
  repo.CommitFile("a.txt", "base\n", "base");
  const std::string id = open();
  auto st = stateOf(id);

  // An existing index.lock is enough to make git add refuse, even an empty one. It has to be
  // removed again before the later steps, which write the index themselves.
  fq::testing::WriteFile(repo / ".git/index.lock", "");
  repo.Write("a.txt", "changed\n");
  EXPECT_EQ(codeOf(st->runner.RunOK(c, {"add", "a.txt"})), "git_locked");
  std::filesystem::remove(repo / ".git/index.lock");

  // The dash makes git apply read the patch from standard input, and this call passes none, so git
  // finds no patch there.
  EXPECT_EQ(codeOf(st->runner.RunOK(c, {"apply", "--cached", "-"})), "git_patch");

  // A merge that stops on conflicts: the status-aware form reports it even
  // for a failure whose text says nothing about conflicts, and its status
  // command is the last in the ring.
  repo.Git({"checkout", "-q", "--", "a.txt"});
  repo.Git({"switch", "-q", "-c", "other"});
  repo.CommitFile("a.txt", "theirs\n", "theirs");
  repo.Git({"switch", "-q", "main"});
  repo.CommitFile("a.txt", "ours\n", "ours");
  // Git prints its CONFLICT lines for a merge on standard output, so this relies on that text
  // being searched as well.
  Err merge = st->runner.RunOK(c, {"merge", "other"});
  EXPECT_EQ(codeOf(merge), "git_conflict");
  // On its own this error would classify as "git". The unfinished merge still has a.txt unmerged,
  // and that file decides the code.
  Err plain = classifyWithStatus(c, *st, "git.merge", NewError("no text"));
  EXPECT_EQ(apperr::CodeOf(plain), "git_conflict");
  // Has to come before another git command is run through the service, since it looks at the
  // newest record only.
  EXPECT_EQ(repositories->Output(c, id, 1)->back().Args[1], "status");
  EXPECT_FALSE(classifyWithStatus(c, *st, "git.merge", nullptr));
}

// Real git failures that name branches called after the rows' words.
TEST_F(ClassifyRealTest, BranchesNamedAfterTheWords) {
  repo.CommitFile("a.txt", "base\n", "base");
  const std::string id = open();
  auto st = stateOf(id);
  for (const char* name : {"unmerged", "conflict", "rejected", "non-fast-forward", "pre-commit"}) {
    SCOPED_TRACE(name);
    repo.Git({"branch", name});
    // The branch was made just above, so git refuses the second creation and quotes the name back.
    EXPECT_EQ(codeOf(st->runner.RunOK(c, {"branch", name})), "git");
    EXPECT_EQ(codeOf(st->runner.RunOK(c, {"switch", std::string(name) + "-missing"})), "git");
    // "." pushes to the repository itself, so the missing source ref is what fails and no remote
    // is needed.
    EXPECT_EQ(codeOf(st->runner.RunOK(c, {"push", ".", std::string(name) + "-missing"})), "git");
  }

  // A push the remote refuses still reads as refused, on a branch named
  // after another row's word.
  fq::testing::GitRepo origin;
  origin.InitBare("main");
  repo.Git({"remote", "add", "origin", origin.Str()});
  repo.Git({"push", "-q", "origin", "unmerged"});
  repo.Git({"switch", "-q", "unmerged"});
  // Amending replaces the commit that was just pushed. The remote's tip is then no ancestor of the
  // local one, and a push without force is rejected.
  repo.Git({"commit", "-q", "--amend", "-m", "rewritten"});
  EXPECT_EQ(codeOf(st->runner.RunOK(c, {"push", "origin", "unmerged"})), "git_rejected");
}

}  // namespace
}  // namespace fq::service
