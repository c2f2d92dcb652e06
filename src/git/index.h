// Commands that change the index, the work tree and the branch tip: staging,
// unstaging, patch application, restore, commit and undo of the last commit.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"

namespace fq::git {

struct CommitOptions {
  bool Amend = false;
  bool Signoff = false;
  bool AllowEmpty = false;
  bool NoVerify = false;
  bool Sign = false;
  std::string SigningKey;
  // The message goes in as given: comment lines, blank lines and trailing
  // blanks kept.
  bool Verbatim = false;
};

struct CommitResult {
  std::string Hash;
  std::string Short;
};

// Paths are read literally: a path the user chose names exactly one file.
Err StageFile(const ctx::Context& c, const Runner& r, const std::string& path);
Err StageFiles(const ctx::Context& c, const Runner& r, const std::vector<std::string>& paths);
Err UnstageFiles(const ctx::Context& c, const Runner& r, const std::vector<std::string>& paths);
Err RemoveCached(const ctx::Context& c, const Runner& r, const std::vector<std::string>& paths);
// Also works before the first commit and takes a staged rename's old path along.
Err UnstageFile(const ctx::Context& c, const Runner& r, const std::string& path);
Err ApplyCached(const ctx::Context& c, const Runner& r, std::string_view patch, bool reverse);
Err ApplyWorktree(const ctx::Context& c, const Runner& r, std::string_view patch, bool reverse);
Err CheckWorktree(const ctx::Context& c, const Runner& r, std::string_view patch, bool reverse);
Err RestoreWorktree(const ctx::Context& c, const Runner& r, const std::string& path);
// The work-tree files of `paths` as `source` holds them.
Err RestoreFromSource(const ctx::Context& c, const Runner& r, const std::string& source,
                      const std::vector<std::string>& paths);
// The index entry and the work-tree file of `path` as HEAD holds them.
Err RestoreFromHead(const ctx::Context& c, const Runner& r, const std::string& path);
// The index entries of `paths` as HEAD holds them; the work tree stays.
// An empty list resets the whole index, as git does.
Err ResetPaths(const ctx::Context& c, const Runner& r, const std::vector<std::string>& paths);
// The work-tree file of `path` overwritten with its index entry.
Err CheckoutIndexFile(const ctx::Context& c, const Runner& r, const std::string& path);
// Stages every change of the work tree, untracked files included.
Err StageAll(const ctx::Context& c, const Runner& r);
// Deletes exactly the given untracked paths, in as many commands as the
// system's argument-length limit needs.
Err CleanPaths(const ctx::Context& c, const Runner& r, const std::vector<std::string>& paths);
// The index made to hold `tree`; entries whose file is unchanged keep their
// cached file times, so no file is read again.
Err ResetIndexToTree(const ctx::Context& c, const Runner& r, const std::string& tree);
// A whole patch read from standard input with git apply's defaults (context
// lines must match): to the index only with Cached, tested and not applied with Check.
struct PatchApply {
  bool Cached = false;
  bool Check = false;
  bool Reverse = false;
};
Err ApplyPatch(const ctx::Context& c, const Runner& r, std::string_view patch, PatchApply how);
// False also when the status cannot be read.
bool IsUntracked(const ctx::Context& c, const Runner& r, const std::string& path);
// The path is untracked (and not ignored) and the index holds nothing at or
// under it, so no work-tree diff of it has a line: one listing of that path.
// False also when git cannot be asked.
bool UntrackedAndUnindexed(const ctx::Context& c, const Runner& r, const std::string& path);
Result<CommitResult> Commit(const ctx::Context& c, const Runner& r, std::string_view message,
                            const CommitOptions& opts);
// A soft reset of HEAD; the only commit of a branch is removed by deleting the ref.
Err UndoLastCommit(const ctx::Context& c, const Runner& r);

// The arguments of a commit with these switches (message on standard input).
std::vector<std::string> commitArgs(const CommitOptions& opts);

}  // namespace fq::git
