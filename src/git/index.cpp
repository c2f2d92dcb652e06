// Index, work-tree and commit commands.
#include "git/index.h"

#include "base/text.h"
#include "git/status.h"

namespace fq::git {

namespace {

// Turns staging, restoring, patching and committing into git commands run through the given
// Runner, whose errors go back to the caller. Most path commands go through withPaths, which ends
// the options with -- and uses the literal runner, so neither a leading dash nor a wildcard in a
// path has a meaning of its own. Patches, long path lists for staging and commit messages travel
// on standard input instead. No state is kept between calls: whatever a later step needs, such as
// the hash of a new commit, is asked of git again.
Err withPaths(const ctx::Context& c, const Runner& r, std::vector<std::string> args,
              const std::vector<std::string>& paths) {
  // No paths means success without a command, so callers need no check of their own.
  if (paths.empty()) return nullptr;
  args.push_back("--");
  args.insert(args.end(), paths.begin(), paths.end());
  return r.Literal().RunOK(c, args);
}

Err apply(const ctx::Context& c, const Runner& r, std::vector<std::string> args, std::string_view patch,
          bool reverse) {
  if (reverse) args.push_back("--reverse");
  args.push_back("-");
  return r.RunStdin(c, patch, args).Err;
}

}  // namespace

Err StageFile(const ctx::Context& c, const Runner& r, const std::string& path) {
  return withPaths(c, r, {"add", "-A"}, {path});
}

Err StageFiles(const ctx::Context& c, const Runner& r, const std::vector<std::string>& paths) {
  if (paths.empty()) return nullptr;
  // Named on the command line, every path is matched against every index
  // entry: thousands of paths in a large index cost git many seconds. Read
  // from standard input, each is one lookup, and nothing in it is a pattern.
  std::string input;
  for (const auto& p : paths) {
    input += p;
    input += '\0';
  }
  // update-index refuses a path new to the index without --add and one missing from the work tree
  // without --remove. --stdin has to stay the last argument.
  return r.RunStdin(c, input, {"update-index", "--add", "--remove", "-z", "--stdin"}).Err;
}

Err UnstageFiles(const ctx::Context& c, const Runner& r, const std::vector<std::string>& paths) {
  return withPaths(c, r, {"restore", "--staged"}, paths);
}

Err RemoveCached(const ctx::Context& c, const Runner& r, const std::vector<std::string>& paths) {
  return withPaths(c, r, {"rm", "--cached", "-q"}, paths);
}

Err UnstageFile(const ctx::Context& c, const Runner& r, const std::string& path) {
  auto st = ReadStatus(c, r);
  // Without a status the plain restore is still tried, and its result is what the caller gets.
  if (!st) return withPaths(c, r, {"restore", "--staged"}, {path});
  // On an unborn branch there is no HEAD to restore from, so the entry is dropped from the index
  // and the file stays on disk.
  if (st->Unborn) return withPaths(c, r, {"rm", "--cached", "-q"}, {path});
  for (const auto& f : st->Files) {
    // A staged rename is a deletion of the old path plus an addition of the new one. For old to
    // new both are restored; with new alone, the deletion of old would stay staged.
    if (f.Path == path && !f.OrigPath.empty() && f.OrigPath != path)
      return withPaths(c, r, {"restore", "--staged"}, {path, f.OrigPath});
  }
  return withPaths(c, r, {"restore", "--staged"}, {path});
}

Err ApplyCached(const ctx::Context& c, const Runner& r, std::string_view patch, bool reverse) {
  // --unidiff-zero lets git accept hunks that carry no context lines, which it rejects by default.
  return apply(c, r, {"apply", "--cached", "--unidiff-zero"}, patch, reverse);
}

Err ApplyWorktree(const ctx::Context& c, const Runner& r, std::string_view patch, bool reverse) {
  return apply(c, r, {"apply", "--unidiff-zero"}, patch, reverse);
}

Err CheckWorktree(const ctx::Context& c, const Runner& r, std::string_view patch, bool reverse) {
  return apply(c, r, {"apply", "--check", "--unidiff-zero"}, patch, reverse);
}

Err ResetIndexToTree(const ctx::Context& c, const Runner& r, const std::string& tree) {
  return r.RunOK(c, {"read-tree", "--reset", tree});
}

Err ApplyPatch(const ctx::Context& c, const Runner& r, std::string_view patch, PatchApply how) {
  std::vector<std::string> args = {"apply"};
  if (how.Cached) args.push_back("--cached");
  if (how.Check) args.push_back("--check");
  if (how.Reverse) args.push_back("--reverse");
  args.push_back("-");
  return r.RunStdin(c, patch, args).Err;
}

Err RestoreWorktree(const ctx::Context& c, const Runner& r, const std::string& path) {
  return withPaths(c, r, {"restore", "--worktree"}, {path});
}

Err RestoreFromSource(const ctx::Context& c, const Runner& r, const std::string& source,
                      const std::vector<std::string>& paths) {
  // A source that reads as an option is refused before git runs.
  if (Err e = CheckNotOption("source", source)) return e;
  std::vector<std::string> args = {"restore", "--source=" + source, "--worktree", "--"};
  args.insert(args.end(), paths.begin(), paths.end());
  return r.Literal().RunOK(c, args);
}

Err RestoreFromHead(const ctx::Context& c, const Runner& r, const std::string& path) {
  return withPaths(c, r, {"restore", "--source=HEAD", "--staged", "--worktree"}, {path});
}

Err ResetPaths(const ctx::Context& c, const Runner& r, const std::vector<std::string>& paths) {
  // Built here and not through withPaths, whose early return would turn the empty list into a
  // no-op.
  std::vector<std::string> args = {"reset", "--quiet", "--"};
  args.insert(args.end(), paths.begin(), paths.end());
  return r.Literal().RunOK(c, args);
}

Err CheckoutIndexFile(const ctx::Context& c, const Runner& r, const std::string& path) {
  return withPaths(c, r, {"checkout-index", "-f"}, {path});
}

Err StageAll(const ctx::Context& c, const Runner& r) { return r.RunOK(c, {"add", "-A", "--", "."}); }

Err CleanPaths(const ctx::Context& c, const Runner& r, const std::vector<std::string>& paths) {
  // Far below any system's argument-length limit.
  constexpr size_t kBatchBytes = 64 * 1024;
  const Runner literal = r.Literal();
  size_t i = 0;
  while (i < paths.size()) {
    std::vector<std::string> args = {"clean", "-f", "--"};
    size_t bytes = 0;
    // A size of 3 means that only the fixed arguments are present. The first path of a batch is
    // then taken whatever its length, so a path of 70000 bytes gets a command to itself and the
    // outer loop still moves on.
    while (i < paths.size() && (args.size() == 3 || bytes + paths[i].size() < kBatchBytes)) {
      // The extra byte stands for the terminator each argument carries.
      bytes += paths[i].size() + 1;
      args.push_back(paths[i++]);
    }
    // The first failing batch ends the run; files deleted by earlier batches stay deleted.
    if (Err e = literal.RunOK(c, args)) return e;
  }
  return nullptr;
}

bool IsUntracked(const ctx::Context& c, const Runner& r, const std::string& path) {
  // An empty pathspec would match the whole tree; no record has an empty path.
  if (path.empty()) return false;
  // The status of this one path only: the whole tree's costs seconds on a
  // large repository. The records are the same ones the full status lists.
  auto out = r.Literal().Output(
      c, {"--no-optional-locks", "status", "--porcelain=v2", "-z", "--untracked-files=all", "--", path});
  if (!out) return false;
  for (const auto& f : ParseStatus(*out).Files) {
    // The record must name the path itself. Asking for a folder "dir" lists files such as
    // dir/inner.txt, none of which equals "dir", so the answer is false.
    if (f.Path == path) return f.Untracked;
  }
  return false;
}

bool UntrackedAndUnindexed(const ctx::Context& c, const Runner& r, const std::string& path) {
  if (path.empty()) return false;
  // Cached entries are tagged "H" (or another letter), untracked ones "?":
  // a lone "?" record of the path itself is the only answer that qualifies.
  auto out = r.Literal().Output(
      c, {"ls-files", "-z", "-t", "--cached", "--others", "--exclude-standard", "--", path});
  if (!out) return false;
  // The whole output is compared, so one further record is enough for false. For "a" only "? a"
  // and a NUL qualifies; empty output, as for an ignored or missing path, does not.
  return *out == "? " + path + std::string(1, '\0');
}

std::vector<std::string> commitArgs(const CommitOptions& opts) {
  // "-F -" reads the message from standard input. The cleanup mode is named because git's default
  // depends on whether an editor is used, and without one comment lines would be kept.
  std::vector<std::string> args = {"commit", "-F", "-", opts.Verbatim ? "--cleanup=verbatim" : "--cleanup=strip"};
  if (opts.Amend) args.push_back("--amend");
  if (opts.Signoff) args.push_back("--signoff");
  if (opts.AllowEmpty) args.push_back("--allow-empty");
  if (opts.NoVerify) args.push_back("--no-verify");
  // -S takes its key only when joined to it, so "  KEY1 " gives "-SKEY1". A blank key leaves a
  // bare "-S", with which git picks the key.
  if (opts.Sign) args.push_back("-S" + std::string(base::TrimSpace(opts.SigningKey)));
  return args;
}

Result<CommitResult> Commit(const ctx::Context& c, const Runner& r, std::string_view message,
                            const CommitOptions& opts) {
  if (Err e = r.RunStdin(c, message, commitArgs(opts)).Err) return e;
  // The commit exists from here on, so an error from either rev-parse does not mean that nothing
  // was committed.
  auto hash = r.Output(c, {"rev-parse", "HEAD"});
  if (!hash) return hash.error();
  auto shortHash = r.Output(c, {"rev-parse", "--short", "HEAD"});
  if (!shortHash) return shortHash.error();
  return CommitResult{std::string(base::TrimSpace(*hash)), std::string(base::TrimSpace(*shortHash))};
}

Err UndoLastCommit(const ctx::Context& c, const Runner& r) {
  // HEAD^1 does not exist for a root commit, so this fails there; the probes below tell that case
  // from other failures.
  Err first = r.RunOK(c, {"reset", "--soft", "HEAD^1"});
  if (!first) return nullptr;
  // An Err is true on failure: HEAD itself does not resolve, so there is no commit to undo.
  if (r.RunOK(c, {"rev-parse", "--verify", "HEAD"})) return first;
  // The parent does resolve, so the reset failed for some other reason and its error is the one to
  // report.
  if (!r.RunOK(c, {"rev-parse", "--verify", "HEAD^1"})) return first;
  // symbolic-ref fails on a detached HEAD, where there is no branch to delete.
  if (r.RunOK(c, {"symbolic-ref", "-q", "HEAD"})) return first;
  // update-ref follows HEAD to its branch and deletes that ref. The index and the work tree are
  // not touched, so the files remain staged as they would after a soft reset.
  return r.RunOK(c, {"update-ref", "-d", "HEAD"});
}

}  // namespace fq::git
