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

struct DiffLine {
  char Kind = ' ';  // ' ', '+' or '-'
  std::string Text;
  int OldNo = 0;
  int NewNo = 0;
  bool NoNewline = false;
  // The line's own ending in the diff text was CR LF; a patch writes each line
  // back with its own ending, since one file may mix them.
  bool CRLF = false;
};

struct Hunk {
  std::string Header;
  int OldStart = 0;
  int OldLines = 0;
  int NewStart = 0;
  int NewLines = 0;
  std::vector<DiffLine> Lines;
};

struct Diff {
  std::string Path;
  std::string OldPath;
  std::string NewPath;
  std::string OldMode;
  std::string NewMode;
  int Similarity = 0;
  bool Binary = false;
  bool CRLF = false;  // at least one line ended with CR LF
  bool NewFile = false;
  bool DeletedFile = false;
  bool Submodule = false;
  std::string OldOID;
  std::string NewOID;
  std::vector<Hunk> Hunks;
  // Added and removed lines that a bounded parse read past its bound and did
  // not keep: the counts stay whole while the lines are not held.
  int UnkeptAdditions = 0;
  int UnkeptDeletions = 0;

  std::pair<int, int> ChangedLineCount() const;
  bool Empty() const;

  // Patches for `git apply --unidiff-zero` (see patch.cpp). The forward forms
  // apply the change to the old side; the Reverse forms are for `--reverse`
  // against the new side. Each writes start lines that fit the file it is
  // applied to, so a hunk cut out of many applies in place without context.
  Result<std::string> FilePatch() const;
  Result<std::string> HunkPatch(int hunk) const;
  Result<std::string> HunksPatch(const std::vector<int>& hunks) const;
  Result<Hunk> PartialHunk(int hunk, const std::vector<int>& lines) const;
  Result<std::string> LinePatch(int hunk, const std::vector<int>& lines) const;

  Result<std::string> ReverseFilePatch() const;
  Result<std::string> ReverseHunkPatch(int hunk) const;
  Result<std::string> ReverseHunksPatch(const std::vector<int>& hunks) const;
  // The mirror of PartialHunk: unchosen added lines stay as context, unchosen
  // removed lines are left out.
  Result<Hunk> ReversePartialHunk(int hunk, const std::vector<int>& lines) const;
  Result<std::string> ReverseLinePatch(int hunk, const std::vector<int>& lines) const;
};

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
