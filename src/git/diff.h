// One file's unified diff as read from git, the diff commands, and the patch
// texts written back from it for hunk and line staging.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"
#include "model/diff.h"

namespace fq::git {

// The application's records: the parser fills them as the window shows them.
// The window's line cap and whole-file counts (Truncated, Additions,
// Deletions) and the Fingerprint are the service's; the parser leaves them.
using DiffLine = model::DiffLine;
using Hunk = model::Hunk;
using Diff = model::Diff;

// Patches for `git apply --unidiff-zero` (see patch.cpp). The plain forms
// apply the change to the old side. The ForReverse forms hold the same change
// and reverse nothing themselves: their start lines fit the new side, which
// `git apply --reverse` takes them back from. Each writes start lines that
// fit the file it is applied to, so a hunk cut out of many applies in place
// without context.
Result<std::string> FilePatch(const Diff& d);
Result<std::string> HunkPatch(const Diff& d, int hunk);
Result<std::string> HunksPatch(const Diff& d, const std::vector<int>& hunks);
Result<Hunk> PartialHunk(const Diff& d, int hunk, const std::vector<int>& lines);
Result<std::string> LinePatch(const Diff& d, int hunk, const std::vector<int>& lines);

Result<std::string> FilePatchForReverse(const Diff& d);
Result<std::string> HunkPatchForReverse(const Diff& d, int hunk);
Result<std::string> HunksPatchForReverse(const Diff& d, const std::vector<int>& hunks);
// The mirror of PartialHunk: unchosen added lines stay as context, unchosen
// removed lines are left out.
Result<Hunk> PartialHunkForReverse(const Diff& d, int hunk, const std::vector<int>& lines);
Result<std::string> LinePatchForReverse(const Diff& d, int hunk, const std::vector<int>& lines);

struct DiffOptions {
  bool Staged = false;
  int Context = -1;  // negative: 3
  std::string Path;
  std::string OldRev;
  std::string NewRev;
  bool IgnoreWhitespace = false;
};

using CompareFile = model::CommitCompareFile;

inline constexpr std::string_view kDiffNeedsBothRevisions = "a diff between revisions needs both revisions";

// The diff of one path: work tree against index, index against HEAD
// (Staged), or between two revisions (both or neither).
Result<Diff> ReadDiff(const ctx::Context& c, const Runner& r, const DiffOptions& opts);
// git's own patch of one path (work tree against index, or index against HEAD
// when staged), binary-safe and kept byte for byte as git wrote it: the form a
// recovery snapshot saves, since git applies it back exactly.
Result<std::string> FilePatchText(const ctx::Context& c, const Runner& r, const std::string& path, bool staged);
// The text ReadDiff parses, for a caller that also needs the bytes; with
// `raw`, the NUL-separated raw records come first ("--raw -z"), then a NUL
// and the same text.
Result<std::string> ReadDiffText(const ctx::Context& c, const Runner& r, const DiffOptions& opts, bool raw = false);
// `keepLines` bounds the hunk lines stored, all hunks together; the lines
// past it are still read (headers, counts, line endings come out as without a
// bound) but not kept, so a caller that shows a few thousand lines of a huge
// diff pays for no more.
Diff ParseDiff(std::string_view text, size_t keepLines = SIZE_MAX);
std::vector<Diff> ParseDiffFiles(std::string_view text);
// The all-added diff of an untracked text file inside `root`; false when there
// is nothing to show (missing, not a regular file, too large, binary, empty,
// or outside the work tree).
std::pair<Diff, bool> UntrackedDiff(const std::string& root, const std::string& path);
// The lines that diff adds: the same count as its hunk, without building it;
// 0 where it has nothing to show.
int UntrackedLineCount(const std::string& root, const std::string& path);
// What a fingerprint of the changes hashes: the raw records ("--raw -z") or
// the patch text, in git's configured context, of the work tree against the
// index or (Staged) the index against HEAD, of one path or of all.
struct FingerprintDiff {
  bool Staged = false;
  bool Raw = false;
  bool NoIndexRefresh = false;  // the work tree read without refreshing the index, as ReadDiffText does
  std::string Path = {};        // empty: every path
};
Result<std::string> ChangesDiffText(const ctx::Context& c, const Runner& r, const FingerprintDiff& d);
// The diff between two revisions, renames not followed: of one path read
// literally, or of all; with `raw`, the "--raw -z" records instead of the patch.
Result<std::string> RevisionDiffText(const ctx::Context& c, const Runner& r, const std::string& from,
                                     const std::string& to, const std::string& path = {}, bool raw = false);
// "--name-status -z" of two revisions with renames found: a letter (with a
// score for renames and copies) and its path or paths, each NUL-ended.
Result<std::string> NameStatusWithRenames(const ctx::Context& c, const Runner& r, const std::string& from,
                                          const std::string& to);
// The paths the index changes against HEAD, each NUL-ended.
Result<std::string> StagedNames(const ctx::Context& c, const Runner& r);
// The paths `commit` changes against its first parent (all its files for a
// root commit), each NUL-ended.
Result<std::string> CommitChangedNames(const ctx::Context& c, const Runner& r, const std::string& commit);
Result<std::vector<CompareFile>> CompareNameStatus(const ctx::Context& c, const Runner& r,
                                                   const std::string& first, const std::string& second);

// Internal steps, exposed for tests.
// False, with the ranges zero, when a range holds a number or an end past
// what a line number can hold.
bool parseHunkHeader(std::string_view line, Hunk& h);
std::pair<std::string, std::string> parseDiffGitPaths(std::string_view rest);
std::string unquoteGitPath(std::string_view s);
std::string quoteGitPath(std::string_view p);
std::string formatHunkHeader(int oldStart, int oldLines, int newStart, int newLines, std::string_view oldHeader);

}  // namespace fq::git
