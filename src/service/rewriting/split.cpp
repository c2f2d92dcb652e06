// Splitting the head commit (or the commit of a rebase edit stop) into the
// plan's new commits and a remainder with the original message.
#include <ctime>

#include "base/text.h"
#include "git/commitdetail.h"
#include "git/index.h"
#include "git/log.h"
#include "git/commits.h"
#include "git/opstate.h"
#include "git/refvalues.h"
#include "git/reset.h"
#include "git/revisions.h"
#include "git/status.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/rewriting/rewriting.h"
#include "service/core/revs.h"
#include "service/rewriting/split.h"

namespace fq::service {

namespace {

constexpr std::string_view kOp = "git.commit.split";


// Strips any mix of CR and LF at the end, so "Fix\r\n\n" becomes "Fix". The remainder commit adds
// exactly one newline back.
std::string withoutTrailingBreaks(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Ignores case and surrounding blanks but compares the whole ID, so an abbreviated ID does not
// match its full form.
bool sameIDIgnoringCase(std::string_view a, std::string_view b) {
  return base::ToLowerASCII(base::TrimSpace(a)) == base::ToLowerASCII(base::TrimSpace(b));
}

}  // namespace

// Builds the ref name from the UTC time down to the nanosecond, which keeps splits made in quick
// succession apart. 1500000000 ns after the epoch gives "19700101T000001.500000000Z"; the zero
// padding makes names sort by time.
std::string splitBackupRef(std::chrono::system_clock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ns / 1000000000);
  long frac = static_cast<long>(ns % 1000000000);
  // Integer division truncates toward zero, so a time before the epoch leaves a negative fraction.
  // For -1 ns, secs is 0 and frac is -1; borrowing a second turns them into -1 and 999999999.
  if (frac < 0) {
    frac += 1000000000;
    --secs;
  }
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02d.%09ldZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
  return std::string("refs/fernquill/pre-split/") + buf;
}

// Carries the original author and date over to the new commits through git's environment
// variables; the committer is not set. If the author can't be read the list is empty and the split
// goes on with git's own defaults. An empty field is left out for the same reason.
std::vector<std::string> splitAuthorEnv(const ctx::Context& c, repoState& st, const std::string& commit) {
  auto author = git::ReadCommitAuthor(c, st.runner, commit);
  if (!author.ok()) return {};
  std::vector<std::string> env;
  if (!author->Name.empty()) env.push_back("GIT_AUTHOR_NAME=" + author->Name);
  if (!author->Email.empty()) env.push_back("GIT_AUTHOR_EMAIL=" + author->Email);
  if (!author->Date.empty()) env.push_back("GIT_AUTHOR_DATE=" + author->Date);
  return env;
}

Result<std::string> splitCreateCommit(const ctx::Context& c, repoState& st, const std::string& message,
                                      const std::vector<std::string>& env) {
  // The variables go into a copy of the runner, so later git calls through `st.runner` don't
  // inherit this author.
  git::Runner r = st.runner;
  r.Env.insert(r.Env.end(), env.begin(), env.end());
  std::string text = message;
  if (text.empty() || text.back() != '\n') text += '\n';
  if (Err e = git::CommitVerbatim(c, r, text)) return e;
  // The commit call reports only success or failure, so the new ID is read back from HEAD. An
  // empty ID counts as a failure, which keeps blank entries out of the result's commit list.
  auto head = git::VerifyRevision(c, r, "HEAD");
  if (!head.ok()) return head.error();
  std::string id = std::move(*head);
  if (id.empty()) return NewError("commit produced no HEAD");
  return id;
}

Err Rewriting::SplitHeadCommit(const ctx::Context& c, const std::string& id, const model::SplitPlan& plan,
                         model::SplitResult& out) {
  splitApplier apply = [](const ctx::Context& cc, repoState& st, const std::string& patch) {
    return git::ApplyCached(cc, st.runner, patch, false);
  };
  return splitHeadCommit(c, id, plan.Groups, plan.RemainderMessage, apply, out);
}

// Everything that can be refused is checked before the backup ref is made, and those errors return
// directly because no ref or index has been changed yet. Once `out` holds the backup, every
// failure must leave through splitFailed, or the branch would stay on a half-built chain.
Err Rewriting::splitHeadCommit(const ctx::Context& c, const std::string& id, const std::vector<model::SplitGroup>& groups,
                               const std::string& remainderMessage, const splitApplier& applier,
                               model::SplitResult& out) {
  // Cleared first so that an early error can't leave values from a previous call. A filled
  // BackupRef therefore means that the ref exists.
  out = {};
  auto held = begin(id);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit()) return apperr::New(apperr::Kind::GitNotRepo, kOp, "not a git repository");
  if (st.repo.Bare) return apperr::New(apperr::Kind::GitBare, kOp, "cannot split a bare repository");

  const git::Operation op = git::ReadOperation(c, st.runner);
  const bool editStop = op.Kind == "rebase" && op.EditStop;
  // A rebase halted at an edit stop is the one operation in progress that may be split; any other
  // would have its state disturbed by the resets below.
  if (!op.Empty() && !editStop) return apperr::New(apperr::Kind::Conflict, kOp, "finish the operation in progress first");
  auto status = git::ReadStatus(c, st.runner);
  if (!status.ok()) return classifyWithStatus(c, st, kOp, status.error());
  // The status check at the end expects an empty list again, which only proves something if the
  // split also starts from one.
  if (!status->Files.empty()) {
    return apperr::New(apperr::Kind::GitSplitDirty, kOp, "commit or stash changes before splitting HEAD");
  }
  if (status->Unborn) return apperr::New(apperr::Kind::GitSplitUnsupported, kOp, "HEAD has no commit");

  auto head = git::VerifyRevision(c, st.runner, "HEAD^{commit}");
  if (!head.ok()) return classifyWithStatus(c, st, kOp, head.error());
  const std::string original = *head;
  auto parentsOut = git::CommitParents(c, st.runner, original);
  if (!parentsOut.ok()) return classifyWithStatus(c, st, kOp, parentsOut.error());
  std::vector<std::string> parents = std::move(*parentsOut);
  if (editStop) {
    if (parents.size() > 1) {
      return apperr::New(apperr::Kind::GitSplitRebaseMerge, kOp, "cannot split a merge commit at a rebase edit stop");
    }
    // At an edit stop the user may have committed or moved HEAD since. Without this comparison the
    // split would take apart a commit other than the one the rebase stopped at.
    if (op.Stopped.empty() || !sameIDIgnoringCase(op.Stopped, original)) {
      return apperr::New(apperr::Kind::GitSplitRebaseMoved, kOp, "HEAD is no longer the commit where the rebase stopped");
    }
  }
  // A root commit has no parent to reset to, and a merge would lose its other parents when rebuilt
  // as a plain chain. A root commit at an edit stop is also caught here.
  if (parents.size() != 1) {
    return apperr::New(apperr::Kind::GitSplitUnsupported, kOp, "only a non-root, non-merge HEAD commit can be split");
  }
  const std::string parent = parents.front();
  auto treeOut = git::VerifyRevision(c, st.runner, original + "^{tree}");
  if (!treeOut.ok()) return classifyWithStatus(c, st, kOp, treeOut.error());
  const std::string tree = *treeOut;
  if (tree.empty()) return apperr::New(apperr::Kind::GitSplitUnsupported, kOp, "cannot read the HEAD tree");
  auto messageOut = git::CommitMessage(c, st.runner, original);
  if (!messageOut.ok()) return classifyWithStatus(c, st, kOp, messageOut.error());
  const std::string message = withoutTrailingBreaks(*messageOut);
  auto detail = git::ReadCommitDetail(c, st.runner, original, false);
  if (!detail.ok()) return classify(c, "git.commit.split.detail", detail.error());
  // All group patches are prepared while the branch still points at the original, so a bad plan is
  // refused before the backup and the resets.
  auto steps = prepareSplitSteps(c, st, parent, original, *detail, groups);
  if (!steps.ok()) return steps.error();
  const std::vector<std::string> author = splitAuthorEnv(c, st, original);

  const std::string backup = splitBackupRef(deps_.clock ? deps_.clock() : std::chrono::system_clock::now());
  // The ref keeps the original commit reachable after the branch moves away and is the target of
  // the rollback. It is not removed after a successful split.
  if (Err e = git::CreateRef(c, st.runner, backup, original)) {
    return apperr::New(apperr::Kind::GitSnapshot, "git.commit.split.backup", "", e);
  }
  out.BackupRef = backup;
  out.Original = original;
  out.Tree = tree;

  // Moves only the branch. The index still holds the original tree, so the next reset is needed to
  // bring it back to the parent's tree. After both, HEAD and index match the parent while the work
  // tree keeps the original content.
  if (Err e = git::ResetSoft(c, st.runner, parent)) {
    return splitFailed(c, st, classifyWithStatus(c, st, "git.commit.split.reset", e), out);
  }
  if (Err e = git::ResetMixedQuiet(c, st.runner, "HEAD")) {
    return splitFailed(c, st, classifyWithStatus(c, st, "git.commit.split.unstage", e), out);
  }
  // Each patch is applied to the index as the previous commit left it, so the order of the steps
  // matters. IDs are added one by one, so `out` shows how far a failed split got. Two groups give
  // three commits, with the remainder last.
  for (const splitCommitStep& step : *steps) {
    if (Err e = applier(c, st, step.patch)) return splitFailed(c, st, classify(c, "git.commit.split.apply", e), out);
    auto made = splitCreateCommit(c, st, step.message, author);
    if (!made.ok()) return splitFailed(c, st, classifyWithStatus(c, st, "git.commit.split.commit", made.error()), out);
    out.Commits.push_back(*made);
  }
  auto rest = splitRemainderPatch(c, st, parent, original, *detail, groups);
  if (!rest.ok()) return splitFailed(c, st, rest.error(), out);
  if (Err e = applier(c, st, *rest)) return splitFailed(c, st, classify(c, "git.commit.split.apply", e), out);
  auto written = git::WriteTree(c, st.runner);
  if (!written.ok()) return splitFailed(c, st, classify(c, "git.commit.split.tree", written.error()), out);
  // Equal tree IDs mean equal content, so this shows that the groups and the remainder add up to
  // the original. It runs before the last commit, so a mismatch is not committed.
  if (*written != tree) {
    return splitFailed(c, st, apperr::New(apperr::Kind::GitSplitVerify, kOp, "the remainder does not match the original tree"),
                       out);
  }
  // What the user wrote for the remainder goes in as written; left blank, it
  // is the original message.
  const bool ownMessage = !base::IsBlank(remainderMessage);
  auto last = splitCreateCommit(c, st, ownMessage ? remainderMessage : message + "\n", author);
  if (!last.ok()) return splitFailed(c, st, classifyWithStatus(c, st, "git.commit.split.commit", last.error()), out);
  out.Commits.push_back(*last);
  // The tree is read again from the finished commit, since a commit hook can change what gets
  // committed after the index was checked.
  auto finalTree = git::VerifyRevision(c, st.runner, "HEAD^{tree}");
  if (!finalTree.ok()) return splitFailed(c, st, classify(c, "git.commit.split.tree", finalTree.error()), out);
  out.Tree = *finalTree;
  if (out.Tree != tree) {
    return splitFailed(c, st, apperr::New(apperr::Kind::GitSplitVerify, kOp, "the final tree differs from the original commit"),
                       out);
  }
  auto after = git::ReadStatus(c, st.runner);
  if (!after.ok()) return splitFailed(c, st, classifyWithStatus(c, st, "git.commit.split.status", after.error()), out);
  if (!after->Files.empty()) {
    return splitFailed(c, st, apperr::New(apperr::Kind::GitSplitVerify, kOp, "the working tree changed during the split"), out);
  }
  // Logged only after all checks have passed, so a rolled-back split leaves no entry here.
  recordRewriteAfter(c, st, "split", parent, original, "");
  logger_.Info("head commit split", {{"commits", static_cast<int64_t>(out.Commits.size())}, {"backup", backup}});
  return nullptr;
}

// Needs BackupRef and Original to be set in `out`. The caller's error is returned only once HEAD
// is confirmed to be back; if the rollback fails, its own error replaces it and names the backup
// ref for a manual recovery.
Err Rewriting::splitFailed(const ctx::Context& c, repoState& st, Err err, const model::SplitResult& out) {
  // A null error would read as success after the split was undone.
  if (!err) err = apperr::New(apperr::Kind::Internal, kOp, "split failed");
  // The split never writes the work tree, so a mixed reset brings branch and
  // index back and keeps what a hook or another program wrote meanwhile.
  if (Err e = git::ResetMixedQuiet(c, st.runner, out.BackupRef)) {
    return apperr::New(apperr::Kind::GitSplitVerify, "git.commit.split.rollback",
                       "rollback to " + out.BackupRef + " failed after " + std::to_string(out.Commits.size()) +
                           " commits",
                       e);
  }
  // A reset that reports success is still checked against the original ID. When HEAD is readable
  // but differs, the error has no cause attached, as no call failed.
  auto head = git::VerifyRevision(c, st.runner, "HEAD");
  if (!head.ok() || *head != out.Original) {
    return apperr::New(apperr::Kind::GitSplitVerify, "git.commit.split.rollback",
                       "HEAD did not return to " + out.Original + " after rollback (backup " + out.BackupRef + ")",
                       head.ok() ? Err() : head.error());
  }
  return err;
}

}  // namespace fq::service
