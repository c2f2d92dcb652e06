// format-patch, the portable diff, archive and am.
#include "git/exports.h"

#include <vector>

namespace fq::git {

namespace {

// Builds the git command lines for patches, ZIP archives and mailboxes and hands each to the
// runner, whose text or error goes back to the caller unchanged. The three format-patch exports
// share one helper and differ only in the revision arguments at the end. RevisionPatch and
// StagedPatch run through r.Literal(), so a wildcard in a path matches only itself, while
// ChangesPatch uses the runner as given.
Result<std::string> formatPatch(const ctx::Context& c, const Runner& r, std::initializer_list<std::string> tail) {
  std::vector<std::string> args = {"format-patch",   "--stdout",        "--no-color",
                                   "--no-signature", "--src-prefix=a/", "--dst-prefix=b/"};
  args.insert(args.end(), tail);
  return r.Output(c, args);
}

}  // namespace

// Without -1 git would read a lone commit as the start of a range and export what follows it.
Result<std::string> FormatCommitPatch(const ctx::Context& c, const Runner& r, const std::string& commit) {
  return formatPatch(c, r, {"-1", commit});
}

Result<std::string> FormatRangePatch(const ctx::Context& c, const Runner& r, const std::string& range) {
  return formatPatch(c, r, {range});
}

// --root turns a lone revision from "everything after it" into "everything up to it", the first
// commit included.
Result<std::string> FormatPatchFromRoot(const ctx::Context& c, const Runner& r, const std::string& end) {
  return formatPatch(c, r, {"--root", end});
}

Result<std::string> ChangesPatch(const ctx::Context& c, const Runner& r, bool unborn, const std::string& path) {
  std::vector<std::string> args = {"diff",          "--no-color",      "--binary",       "--no-ext-diff",
                                   "--no-textconv", "--src-prefix=a/", "--dst-prefix=b/"};
  // Before the first commit there is no HEAD to compare with, so the index is compared instead.
  args.push_back(unborn ? "--cached" : "HEAD");
  if (!path.empty()) args.insert(args.end(), {"--", path});
  return r.Output(c, args);
}

Result<std::string> RevisionPatch(const ctx::Context& c, const Runner& r, const std::string& from, const std::string& to,
                                  const std::vector<std::string>& paths) {
  // Both revisions stand before "--", where a leading dash would make git read them as options.
  if (Err e = CheckNotOption("revision", from)) return e;
  if (Err e = CheckNotOption("revision", to)) return e;
  // Explicit prefixes: with diff.noprefix git writes "diff --git f f", which
  // apply reads as a path one level too short. Text conversion and submodule
  // logs would give text that apply cannot read back.
  std::vector<std::string> args = {"diff",        "--binary",         "--full-index",     "--no-color",
                                   "--no-ext-diff", "--no-textconv",  "--submodule=short", "--src-prefix=a/",
                                   "--dst-prefix=b/", from,           to,                 "--"};
  args.insert(args.end(), paths.begin(), paths.end());
  return r.Literal().Output(c, args);
}

Result<std::string> StagedPatch(const ctx::Context& c, const Runner& r, const std::vector<std::string>& paths) {
  std::vector<std::string> args = {"diff", "--cached", "--binary", "--no-color", "--no-ext-diff", "--"};
  // With no paths nothing follows "--", and git then shows everything staged.
  args.insert(args.end(), paths.begin(), paths.end());
  return r.Literal().Output(c, args);
}

Err ArchiveZip(const ctx::Context& c, const Runner& r, const std::string& commit, const std::string& output) {
  return r.RunOK(c, {"archive", "--format=zip", "--output=" + output, commit});
}

Err ApplyMailbox(const ctx::Context& c, const Runner& r, std::string_view mailbox) {
  return r.RunStdin(c, mailbox, {"am"}).Err;
}

}  // namespace fq::git
