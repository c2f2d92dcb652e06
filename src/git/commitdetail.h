// One commit read whole, blob and work-tree bytes for previews, and Git LFS
// pointer recognition.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/diff.h"
#include "git/log.h"
#include "git/runner.h"
#include "model/commit.h"

namespace fq::git {

using CommitFile = model::CommitFile;

// Filled whole by ReadCommitDetail without a DiffFunc; with one, Diffs stay
// empty and each file's diff goes to the function instead.
using CommitDetail = model::CommitDetail;

inline constexpr std::string_view kCommitMetaFormat =
    "--format=%H%x1f%h%x1f%an%x1f%ae%x1f%at%x1f%P%x1f%s%x1f%b%x1f%D%x1f%G?%x1f%GS%x1e";
inline constexpr int64_t kPreviewCap = 8 * 1024 * 1024;

// "blob too large for preview"; compared by identity.
const Err& ErrBlobTooLarge();

// A merge commit lists its changes against the first parent.
Result<CommitDetail> ReadCommitDetail(const ctx::Context& c, const Runner& r, const std::string& revision,
                                      bool ignoreWhitespace);
// The same, with each file's parsed diff handed to `onDiff` as its part of the
// patch arrives, in patch order, instead of kept in Diffs: neither the whole
// patch text nor a second copy of the diffs is ever held. Each file keeps at
// most `keepLines` hunk lines (ParseDiff's bound); its counts in Files stay whole.
using DiffFunc = std::function<void(Diff&&)>;
Result<CommitDetail> ReadCommitDetail(const ctx::Context& c, const Runner& r, const std::string& revision,
                                      bool ignoreWhitespace, const DiffFunc& onDiff, size_t keepLines = SIZE_MAX);
CommitDetail parseCommitMeta(std::string_view out);

struct BlobBytes {
  std::string Data;
  bool Missing = false;
};
// spec is "HEAD:path", ":path" and the like; an unknown object reads as missing.
Result<BlobBytes> Blob(const ctx::Context& c, const Runner& r, const std::string& spec, int64_t cap);
// A file below the runner's Dir; runs no git command.
Result<BlobBytes> WorktreeBytes(const Runner& r, const std::string& path, int64_t cap);

bool IsLFSPointer(std::string_view content);
bool FileLooksLikeLFSPointer(const std::string& path);

}  // namespace fq::git
