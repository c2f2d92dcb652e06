// Operation starters and the continue, skip and abort commands.
#include "git/opstart.h"

#include "base/text.h"
#include "git/opstate.h"

namespace fq::git {

namespace {

// Starts merges, rebases, cherry-picks and reverts, and moves an unfinished one along. The
// starters check their names and then run one git command. Continue, skip and abort first ask
// ReadOperation what is in progress, choose a command for that kind as a moveCommand, and let
// runMove run it or refuse with the caller's text. Where git might open an editor that nobody can
// answer, the command runs with kNoEditorEnv.
struct moveCommand {
  std::vector<std::string> args;  // empty: refused
  bool noEditor = false;
};

Err runMove(const ctx::Context& c, const Runner& r, const moveCommand& m, std::string_view refusal) {
  // A kind the caller had no command for, including the empty kind of an idle repository, leaves
  // args empty and ends here without running git.
  if (m.args.empty()) return NewError(std::string(refusal));
  if (m.noEditor) return r.RunOKEnv(c, {std::string(kNoEditorEnv)}, m.args);
  return r.RunOK(c, m.args);
}

}  // namespace

Err MergeInto(const ctx::Context& c, const Runner& r, const std::string& branch, bool noFastForward, bool squash) {
  std::string b = base::TrimSpaceCopy(branch);
  if (b.empty()) return NewError("merge requires a branch");
  // The check must follow the trimming: " --x" looks harmless as typed but would become an option
  // once the space is gone.
  if (Err e = CheckNotOption("branch", b)) return e;
  if (squash) return r.RunOK(c, {"merge", "--squash", b});
  if (noFastForward) return r.RunOK(c, {"merge", "--no-ff", "--no-edit", b});
  return r.RunOK(c, {"merge", "--no-edit", b});
}

// Unlike MergeInto, this passes the name exactly as given, so " dev" reaches git with its space.
Err Merge(const ctx::Context& c, const Runner& r, const std::string& branch) {
  if (Err e = CheckNotOption("branch", branch)) return e;
  return r.RunOK(c, {"merge", "--no-edit", branch});
}

Err Rebase(const ctx::Context& c, const Runner& r, const std::string& upstream) {
  std::string u = base::TrimSpaceCopy(upstream);
  if (u.empty()) return NewError("rebase requires an upstream");
  // "--exec=..." as an upstream would run a command on every commit.
  if (Err e = CheckNotOption("upstream", u)) return e;
  return r.RunOK(c, {"rebase", u});
}

Err CherryPick(const ctx::Context& c, const Runner& r, const std::string& commit) {
  std::string id = base::TrimSpaceCopy(commit);
  if (id.empty()) return NewError("cherry-pick requires a commit");
  if (Err e = CheckNotOption("commit", id)) return e;
  return r.RunOK(c, {"cherry-pick", id});
}

// The commits go to a single git command in the order given. When one conflicts, git remembers the
// rest, and ContinueOperation or SkipOperation can carry on with them.
Err CherryPickMany(const ctx::Context& c, const Runner& r, const std::vector<std::string>& commits) {
  if (commits.empty()) return NewError("cherry-pick requires at least one commit");
  // The whole list is checked before git starts, so a bad entry at the end cannot leave the
  // earlier picks applied.
  if (Err e = refuseOptionList("commit", commits)) return e;
  std::vector<std::string> args = {"cherry-pick"};
  args.insert(args.end(), commits.begin(), commits.end());
  return r.RunOK(c, args);
}

Err Revert(const ctx::Context& c, const Runner& r, const std::string& commit) {
  std::string id = base::TrimSpaceCopy(commit);
  if (id.empty()) return NewError("revert requires a commit");
  if (Err e = CheckNotOption("commit", id)) return e;
  return r.RunOK(c, {"revert", "--no-edit", id});
}

// Git reverts in the order listed, so a caller undoing c1 and then c2 passes c2 first to keep the
// later change from conflicting.
Err RevertMany(const ctx::Context& c, const Runner& r, const std::vector<std::string>& commits) {
  if (commits.empty()) return NewError("revert requires at least one commit");
  if (Err e = refuseOptionList("commit", commits)) return e;
  std::vector<std::string> args = {"revert", "--no-edit"};
  args.insert(args.end(), commits.begin(), commits.end());
  return r.RunOK(c, args);
}

// A merge has several parents, and git needs to know which side to keep. Parents count from 1, so
// parent 2 gives "-m 2" and reverts to what that side held.
Err RevertMerge(const ctx::Context& c, const Runner& r, const std::string& commit, int parent) {
  std::string id = base::TrimSpaceCopy(commit);
  if (id.empty()) return NewError("revert requires a commit");
  if (parent < 1) return NewError("revert parent must be 1 or greater");
  if (Err e = CheckNotOption("commit", id)) return e;
  return r.RunOK(c, {"revert", "--no-edit", "-m", std::to_string(parent), id});
}

Err ContinueOperation(const ctx::Context& c, const Runner& r) {
  const std::string kind = ReadOperation(c, r).Kind;
  moveCommand m;
  // A merge's continue opens the commit message editor like the others do;
  // started from a window there is no terminal for it, so git keeps the
  // message it prepared.
  if (kind == "rebase" || kind == "am" || kind == "cherry-pick" || kind == "revert" || kind == "merge") {
    m = {{kind, "--continue"}, true};
  }
  return runMove(c, r, m, "no operation to continue");
}

// Merge and bisect have no skip command here and are refused like an idle repository.
Err SkipOperation(const ctx::Context& c, const Runner& r) {
  const std::string kind = ReadOperation(c, r).Kind;
  moveCommand m;
  if (kind == "rebase") {
    // Skipping lets the rebase run on through later steps, which may want a message edited, so the
    // editor is replaced here too.
    m = {{"rebase", "--skip"}, true};
  } else if (kind == "am" || kind == "cherry-pick" || kind == "revert") {
    m = {{kind, "--skip"}, false};
  }
  return runMove(c, r, m, "no operation to skip");
}

Err AbortOperation(const ctx::Context& c, const Runner& r) {
  const std::string kind = ReadOperation(c, r).Kind;
  moveCommand m;
  if (kind == "rebase" || kind == "am" || kind == "merge" || kind == "cherry-pick" || kind == "revert") {
    m = {{kind, "--abort"}, false};
  } else if (kind == "bisect") {
    // Bisect has no --abort; reset ends it and returns to the commit checked out before it began.
    m = {{"bisect", "reset"}, false};
  }
  return runMove(c, r, m, "no operation to abort");
}

// Git runs sequenceEditor through a shell, so a path in it must already be quoted by the caller.
// With root set, base is ignored. GIT_EDITOR=true makes any later message editor succeed at once
// and leave the text unchanged.
Err StartInteractiveRebase(const ctx::Context& c, const Runner& r, const std::string& base, bool root,
                           bool noAutosquash, const std::string& sequenceEditor) {
  std::vector<std::string> args = {"rebase", "-i"};
  if (noAutosquash) args.emplace_back("--no-autosquash");
  args.push_back(root ? std::string("--root") : base);
  return r.RunOKEnv(c, {"GIT_SEQUENCE_EDITOR=" + sequenceEditor, std::string(kNoEditorEnv)}, args);
}

// Runs without looking at the repository's state first, so with no rebase in progress the error
// comes from git, not from a refusal here.
Err ContinueRebase(const ctx::Context& c, const Runner& r) {
  return r.RunOKEnv(c, {std::string(kNoEditorEnv)}, {"rebase", "--continue"});
}

Err AbortRebase(const ctx::Context& c, const Runner& r) { return r.RunOK(c, {"rebase", "--abort"}); }

}  // namespace fq::git
