// Revision and ref questions answered by rev-parse, rev-list, merge-base and for-each-ref.
#include "git/revisions.h"

#include <charconv>

#include "base/text.h"
#include "git/objects.h"

namespace fq::git {

// Asks git about revisions, ancestry and refs, one command per question, and turns the output into
// trimmed text, a flag, a number or a list. A failed command is passed on as its error, so "no"
// and "could not tell" stay apart. Where a caller's text could be taken for an option, a function
// offers an end-of-options marker or checks the text first.
Result<std::string> SymbolicTarget(const ctx::Context& c, const Runner& r, const std::string& name) {
  auto out = r.Output(c, {"symbolic-ref", "--short", "-q", name});
  if (!out) return out.error();
  return base::TrimSpaceCopy(*out);
}

Result<std::string> VerifyRevision(const ctx::Context& c, const Runner& r, const std::string& revision,
                                   VerifyOptions opts) {
  std::vector<std::string> args = {"rev-parse", "--verify"};
  if (opts.quiet) args.emplace_back("--quiet");
  // The marker must stand directly before the revision: what follows it is read as a revision even
  // when it starts with a dash.
  if (opts.guarded) args.emplace_back(kEndOfOptions);
  args.push_back(revision);
  auto out = r.Output(c, args);
  if (!out) return out.error();
  return base::TrimSpaceCopy(*out);
}

Result<std::string> HeadID(const ctx::Context& c, const Runner& r) {
  auto out = r.Output(c, {"rev-parse", "HEAD"});
  if (!out) return out.error();
  return base::TrimSpaceCopy(*out);
}

Result<bool> HasMerges(const ctx::Context& c, const Runner& r, const std::string& range) {
  // One merge commit settles the question, so the walk stops at the first.
  auto out = r.Output(c, {"rev-list", "--merges", "-n", "1", range});
  if (!out) return out.error();
  return !base::TrimSpace(*out).empty();
}

Result<std::string> HeadCommit(const ctx::Context& c, const Runner& r) {
  // The suffix asks for the commit itself, and a HEAD without any commit yet gives an error.
  return VerifyRevision(c, r, "HEAD^{commit}", {.quiet = true});
}

Result<bool> IsShallow(const ctx::Context& c, const Runner& r) {
  auto out = r.Output(c, {"rev-parse", "--is-shallow-repository"});
  if (!out) return out.error();
  return base::TrimSpace(*out) == "true";
}

Result<std::string> MergeBase(const ctx::Context& c, const Runner& r, const std::string& a, const std::string& b,
                              bool guarded) {
  std::vector<std::string> args = {"merge-base"};
  if (guarded) args.emplace_back(kEndOfOptions);
  args.insert(args.end(), {a, b});
  auto out = r.Output(c, args);
  if (!out) return out.error();
  return base::TrimSpaceCopy(*out);
}

namespace {

Result<int64_t> revListCount(const ctx::Context& c, const Runner& r, const std::vector<std::string>& args) {
  auto out = r.Output(c, args);
  if (!out) return out.error();
  const std::string_view s = base::TrimSpace(*out);
  int64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // The number must fill the whole trimmed output: for "12x" parsing stops at the x, before the
  // end, and the text is refused.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size())
    return NewError("rev-list printed no commit count: " + base::Quote(s));
  return n;
}

}  // namespace

Result<int64_t> CountCommits(const ctx::Context& c, const Runner& r, const std::string& range, int maxCount,
                             bool guarded) {
  std::vector<std::string> args = {"rev-list", "--count"};
  // Zero or a negative maxCount means no cap. With a cap of 5, a range of 40 commits answers 5, so
  // a result equal to the cap means "at least that many".
  if (maxCount > 0) args.push_back("--max-count=" + std::to_string(maxCount));
  if (guarded) args.emplace_back(kEndOfOptions);
  args.push_back(range);
  return revListCount(c, r, args);
}

Result<int64_t> CommitsOnNoRef(const ctx::Context& c, const Runner& r, const std::string& commit) {
  // The commit goes to git without an end-of-options marker, so anything but an object id, such as
  // an option or a range, is refused here.
  if (!IsObjectID(commit)) return NewError("not a commit id: " + base::Quote(commit));
  // Counts the commits reachable from this one but from no branch, tag or remote-tracking ref; 0
  // means that such a ref already reaches it.
  return revListCount(c, r, {"rev-list", "--count", commit, "--not", "--branches", "--tags", "--remotes"});
}

Result<std::string> LeftRightCounts(const ctx::Context& c, const Runner& r, const std::string& a, const std::string& b) {
  // Only `a` needs the check, because `b` comes after the dots in the same argument. Git's text is
  // returned unparsed: the count for `a`, a tab, then the count for `b`.
  if (Err e = CheckNotOption("revision", a)) return e;
  return r.Output(c, {"rev-list", "--left-right", "--count", a + "..." + b});
}

Result<bool> ReachableFromRemote(const ctx::Context& c, const Runner& r, const std::string& commit,
                                 const std::string& remote) {
  // Everything the remote's tracking refs reach is excluded, so an empty answer means the commit
  // is among it. This reflects the last fetch, as the remote itself is not contacted.
  auto out = r.Output(c, {"rev-list", "--max-count=1", commit, "--not", "--remotes=" + remote});
  if (!out) return out.error();
  return base::TrimSpace(*out).empty();
}

Result<std::vector<std::string>> BranchesMergedIntoHead(const ctx::Context& c, const Runner& r) {
  auto out = r.Output(c, {"branch", "--merged", "HEAD", "--format=%(refname)"});
  if (!out) return out.error();
  std::vector<std::string> names;
  for (std::string_view line : base::Split(*out, '\n')) {
    std::string name = base::TrimSpaceCopy(line);
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

Result<std::vector<BranchUpstream>> BranchUpstreams(const ctx::Context& c, const Runner& r) {
  auto out = r.Output(c, {"for-each-ref", "refs/heads", "--format=%(refname:short)%09%(upstream:short)%09%(upstream:track)"});
  if (!out) return out.error();
  std::vector<BranchUpstream> list;
  for (std::string_view line : base::Split(*out, '\n')) {
    const auto f = base::Split(line, '\t');
    // Tabs separate the fields, as ref names cannot contain them. A line such as "main",
    // "origin/main", "[ahead 1]" has all three; the blank end of the output has fewer and is
    // skipped.
    if (f.size() < 3) continue;
    list.push_back({base::TrimSpaceCopy(f[0]), base::TrimSpaceCopy(f[1]), base::TrimSpaceCopy(f[2])});
  }
  return list;
}

Result<std::vector<std::string>> RemoteTrackingRefNames(const ctx::Context& c, const Runner& r) {
  // Full names are listed, including a remote's symbolic refs/remotes/origin/HEAD where it exists.
  auto out = r.Output(c, {"for-each-ref", "--format=%(refname)", "refs/remotes"});
  if (!out) return out.error();
  std::vector<std::string> names;
  for (std::string_view line : base::Split(*out, '\n')) {
    std::string name = base::TrimSpaceCopy(line);
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace fq::git
