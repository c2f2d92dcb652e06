// Remote synchronisation and branch commands.
#include "git/sync.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "base/refname.h"
#include "base/text.h"

namespace fq::git {

namespace {


// Refuses the first value that git would read as an option.
Err refuseOptions(std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  for (const auto& [what, value] : values) {
    if (Err e = CheckNotOption(what, value)) return e;
  }
  return nullptr;
}

}  // namespace

// The rules themselves are in base::refNameProblem; this only turns a finding into an error. The
// message starts with `what`, so a caller that checks several values can tell which one was
// refused.
Err CheckRefName(std::string_view what, std::string_view ref) {
  if (base::refNameProblem(ref))
    return NewError(std::string(what) + " " + base::Quote(ref) + " is not a valid ref name");
  return nullptr;
}

// Judges the name as the tail of refs/heads/, the form in which Pull, Push, PushRef and
// DeleteRemoteBranch later send it. They call this before building a refspec, so "x:y" is refused
// instead of splitting into a source and a destination.
Err CheckBranchName(std::string_view what, std::string_view name) {
  // First, so that a name with blanks before its "-" is still refused as an option.
  if (Err e = CheckNotOption(what, name)) return e;
  switch (base::shortRefNameProblem("refs/heads/", name).Rule) {
    case base::RefNameRule::None:
      return nullptr;
    // HEAD gets its own message because refs/heads/HEAD would be well formed as a ref; the generic
    // text below would mislead.
    case base::RefNameRule::Head:
      return NewError(std::string(what) + " \"HEAD\" is not a valid branch name");
    default:
      return NewError(std::string(what) + " " + base::Quote("refs/heads/" + std::string(name)) +
                      " is not a valid ref name");
  }
}

// Reads an optional sign, then digits up to the first other character: "+3 rest" gives 3 and "-7x"
// gives -7. The sign is kept apart and applied only at the end.
Result<int64_t> parseInt64(std::string_view s) {
  s = base::TrimSpace(s);
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  size_t digits = i;
  // Accumulate as a negative number so that the most negative value fits.
  int64_t v = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    int d = s[i] - '0';
    // Tests before multiplying, since signed overflow is undefined. With v = -922337203685477580
    // the limit for d = 8 is that same number, so the digit is taken and v becomes the minimum;
    // for d = 9 the limit is -922337203685477579, v lies below it, and the value is refused.
    if (v < (kMin + d) / 10) return NewError("integer out of range");
    v = v * 10 - d;
  }
  // `digits` was set after the sign, so a lone "-" ends here just as "abc" or empty text does.
  if (i == digits) return NewError("no digits");
  if (!neg) {
    // 9223372036854775808 passes the loop because its negative fits, but it has no positive
    // int64_t; negating the minimum would overflow.
    if (v == kMin) return NewError("integer out of range");
    v = -v;
  }
  return v;
}

// [SECTION] remote synchronisation

UpstreamInfo parseUpstream(std::string_view out) {
  std::string_view s = base::TrimSpace(out);
  if (s.empty()) return {};
  size_t slash = s.find('/');
  // Splits at the first slash, so "origin/feature/x" gives remote "origin" and branch "feature/x".
  // A slash at either end would leave one half empty, so such text is kept whole.
  if (slash != std::string_view::npos && slash != 0 && slash != s.size() - 1)
    return {std::string(s.substr(0, slash)), std::string(s.substr(slash + 1)), true};
  // No remote part, as when the upstream is a local branch: "main" gives an empty Remote with
  // Exists still true.
  return {"", std::string(s), true};
}

// Any failure of the command comes back as Exists == false, because a branch without an upstream
// makes git exit with an error. Callers therefore cannot tell a missing upstream from a git that
// failed for another reason.
UpstreamInfo Upstream(const ctx::Context& c, const Runner& r) {
  auto out = r.Output(c, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{upstream}"});
  if (!out) return {};
  return parseUpstream(*out);
}

Err Fetch(const ctx::Context& c, const Runner& r, const std::string& remote, ProgressFunc progress) {
  if (Err e = CheckNotOption("remote", remote)) return e;
  // Never a prune: the refs it deletes would be recorded nowhere (and
  // fetch.prune would make git prune unasked). Pruning is the prune action's.
  std::vector<std::string> args = {"fetch", "--no-prune", "--progress"};
  // An empty remote means every configured remote, not git's default one.
  args.push_back(remote.empty() ? "--all" : remote);
  return r.RunProgress(c, std::move(progress), args).Err;
}

// Asks for the two settings in order of precedence and returns at the first one that is set. With
// remote.origin.prune=false and fetch.prune=true the answer for origin is false, and the second
// key is not read.
Result<bool> FetchPrunes(const ctx::Context& c, const Runner& r, const std::string& rawRemote) {
  if (Err e = CheckNotOption("remote", rawRemote)) return e;
  const std::string remote = base::TrimSpaceCopy(rawRemote);
  // The remote's own setting wins over fetch.prune, as in git's fetch.
  for (const std::string& key : {"remote." + remote + ".prune", std::string("fetch.prune")}) {
    // --type=bool makes git print true or false for spellings such as yes, on or 1, so one
    // comparison is enough.
    auto res = r.Run(c, {"config", "--type=bool", "--get", key});
    if (res.ok()) return base::TrimSpace(res.Stdout) == "true";
    // Exit 1 is "not set"; anything else (a value that is no boolean) is git's error.
    const auto* ce = res.Err.As<CommandError>();
    // The context is checked as well, so that a cancelled command is reported as an error and not
    // taken for an unset key.
    if (!ce || ce->ExitCode != 1 || c.IsDone()) return res.Err;
  }
  // Neither key is set, and git does not prune by default.
  return false;
}

Err PruneRemote(const ctx::Context& c, const Runner& r, const std::string& remote) {
  // Tested before the option check, so that blank text gets this message and never becomes an
  // empty argument.
  if (base::IsBlank(remote)) return NewError("prune requires a remote");
  if (Err e = CheckNotOption("remote", remote)) return e;
  return r.RunOK(c, {"remote", "prune", base::TrimSpaceCopy(remote)});
}

// Works in two steps: a dry run tells which refs the remote no longer has, then for-each-ref
// supplies their present values, which the dry run does not print. The result follows the order of
// the dry run and has the form DeleteRefsAt takes.
Result<std::vector<RefValue>> PrunableRefs(const ctx::Context& c, const Runner& r, const std::string& rawRemote) {
  if (base::IsBlank(rawRemote)) return NewError("prune requires a remote");
  if (Err e = CheckNotOption("remote", rawRemote)) return e;
  const std::string remote = base::TrimSpaceCopy(rawRemote);
  auto dry = r.Output(c, {"remote", "prune", "--dry-run", remote});
  if (!dry.ok()) return dry.error();
  // git names each ref without its "refs/remotes/" (the runner's C locale
  // keeps the marker in English).
  constexpr std::string_view marker = "[would prune] ";
  std::vector<std::string> names;
  for (std::string_view line : base::Split(*dry, '\n')) {
    const size_t at = line.find(marker);
    if (at == std::string_view::npos) continue;
    // A line such as " * [would prune] origin/gone" yields "origin/gone", which is stored as
    // refs/remotes/origin/gone to match the full names listed below.
    const std::string_view name = base::TrimSpace(line.substr(at + marker.size()));
    if (!name.empty()) names.push_back("refs/remotes/" + std::string(name));
  }
  // Nothing to prune, so the second command is spared.
  if (names.empty()) return std::vector<RefValue>{};
  // %00 puts a NUL between name and value, a byte that a ref name cannot contain.
  auto listed = r.Output(c, {"for-each-ref", "--format=%(refname)%00%(objectname)", "refs/remotes/"});
  if (!listed.ok()) return listed.error();
  std::vector<RefValue> now;
  for (std::string_view line : base::Split(*listed, '\n')) {
    const size_t nul = line.find('\0');
    if (nul == std::string_view::npos) continue;
    now.push_back({std::string(line.substr(0, nul)), std::string(base::TrimSpace(line.substr(nul + 1)))});
  }
  std::vector<RefValue> out;
  for (const auto& name : names) {
    // Only refs that exist as listed: a name git printed in another form
    // (a refspec mapping elsewhere) is not guessed at.
    auto it = std::find_if(now.begin(), now.end(), [&](const RefValue& v) { return v.Ref == name; });
    if (it != now.end() && !it->OID.empty()) out.push_back(*it);
  }
  return out;
}

// Builds the whole input before git starts, so one entry that fails a check means that no deletion
// is sent. An empty list succeeds without running git.
Err DeleteRefsAt(const ctx::Context& c, const Runner& r, const std::vector<RefValue>& refs) {
  if (refs.empty()) return nullptr;
  std::string input;
  for (const auto& v : refs) {
    if (Err e = CheckRefName("ref", v.Ref)) return e;
    // Each command is one line with blanks between its fields; a blank or newline inside the value
    // would change what git reads.
    if (v.OID.empty() || v.OID.find_first_of(" \n\0") != std::string::npos) return NewError("invalid ref value");
    // The value after the name is the old one git must still find, for example "delete
    // refs/remotes/origin/gone <oid>". Left out, the ref would be deleted whatever it held.
    input += "delete " + v.Ref + " " + v.OID + "\n";
  }
  return r.RunStdin(c, input, {"update-ref", "--stdin"}).Err;
}

Err FetchTags(const ctx::Context& c, const Runner& r, const std::string& remote, ProgressFunc progress) {
  if (Err e = CheckNotOption("remote", remote)) return e;
  // Explicitly no prune: a fetch.prune setting would otherwise delete stale
  // remote-tracking refs here, unrecorded; pruning is the prune action's.
  std::vector<std::string> args = {"fetch", "--tags", "--no-prune", "--progress"};
  args.push_back(base::IsBlank(remote) ? "--all" : remote);
  return r.RunProgress(c, std::move(progress), args).Err;
}

Err Pull(const ctx::Context& c, const Runner& r, const std::string& remote, const std::string& branch,
         const std::string& mode, ProgressFunc progress) {
  // Both values are checked even when the branch is dropped further down for want of a remote.
  if (Err e = refuseOptions({{"remote", remote}, {"branch", branch}})) return e;
  std::vector<std::string> args = {"pull"};
  if (mode == "rebase") {
    args.push_back("--rebase");
  } else if (mode == "ff-only") {
    args.push_back("--ff-only");
  } else {
    // Stated outright, so that a pull.rebase setting cannot turn the merge into a rebase.
    args.push_back("--no-rebase");
  }
  // The pull's fetch prunes no more than a fetch does (fetch.prune would make it).
  args.push_back("--no-prune");
  // git takes the first plain argument as the remote, so a branch cannot be passed without one. In
  // that case the branch is ignored and git pulls from the configured upstream.
  if (!remote.empty()) {
    args.push_back(remote);
    if (!branch.empty()) {
      if (Err e = CheckBranchName("branch", branch)) return e;
      // "x:y" would also write the local ref y, and "+x" force it.
      args.push_back("refs/heads/" + branch);
    }
  }
  return r.RunProgress(c, std::move(progress), args).Err;
}

Err Push(const ctx::Context& c, const Runner& r, const std::string& remote, const std::string& branch,
         bool setUpstream, bool forceWithLease, ProgressFunc progress) {
  // Both are required: with neither, git would choose the destination from its push configuration.
  if (base::IsBlank(remote) || base::IsBlank(branch)) return NewError("remote and branch are required");
  if (Err e = refuseOptions({{"remote", remote}, {"branch", branch}})) return e;
  if (Err e = CheckBranchName("branch", branch)) return e;
  std::vector<std::string> args = {"push", "--porcelain", kNoSubmodulePush};
  // The lease makes git refuse the push when the remote branch has moved from the value the local
  // remote-tracking ref records. A plain --force is not offered.
  if (forceWithLease) args.push_back("--force-with-lease");
  if (setUpstream) args.push_back("-u");
  args.push_back(remote);
  // "feat" becomes refs/heads/feat:refs/heads/feat, so a tag of the same name on either side is
  // not matched.
  args.push_back("refs/heads/" + branch + ":refs/heads/" + branch);
  return r.RunProgress(c, std::move(progress), args).Err;
}

// Unlike Push, the source may be any revision, so it is checked for option and refspec syntax but
// not as a branch name. All three values are trimmed first, and the checks and arguments use the
// trimmed copies.
Err PushRef(const ctx::Context& c, const Runner& r, const std::string& remote, const std::string& source,
            const std::string& destination, bool forceWithLease) {
  std::string rem = base::TrimSpaceCopy(remote), src = base::TrimSpaceCopy(source), dst = base::TrimSpaceCopy(destination);
  if (rem.empty() || src.empty() || dst.empty()) return NewError("remote, source and destination are required");
  if (Err e = refuseOptions({{"remote", rem}, {"source", src}})) return e;
  if (Err e = CheckBranchName("destination", dst)) return e;
  // A source with its own ":" would bring its own destination.
  if (src.find(':') != std::string::npos || src.front() == '+') {
    return NewError("source " + base::Quote(src) + " is not a revision");
  }
  std::vector<std::string> args = {"push", "--porcelain", kNoSubmodulePush};
  if (forceWithLease) args.push_back("--force-with-lease");
  args.push_back(rem);
  args.push_back(src + ":refs/heads/" + dst);
  return r.RunProgress(c, nullptr, args).Err;
}

Err DeleteRemoteBranch(const ctx::Context& c, const Runner& r, const std::string& remote,
                       const std::string& branch) {
  std::string rem = base::TrimSpaceCopy(remote), br = base::TrimSpaceCopy(branch);
  if (rem.empty() || br.empty()) return NewError("remote and branch are required");
  if (Err e = CheckNotOption("remote", rem)) return e;
  if (Err e = CheckBranchName("branch", br)) return e;
  // The full ref name limits the deletion to a branch; a tag with the same short name stays.
  return r.RunOK(c, {"push", rem, "--delete", "refs/heads/" + br});
}

// [SECTION] branches

Err SwitchBranch(const ctx::Context& c, const Runner& r, const std::string& name) {
  // This also refuses "-", which git switch would take as the previously checked-out branch.
  if (Err e = CheckNotOption("branch", name)) return e;
  return r.RunOK(c, {"switch", name});
}

Err CheckoutDetached(const ctx::Context& c, const Runner& r, const std::string& revision) {
  std::string rev = base::TrimSpaceCopy(revision);
  if (rev.empty()) return NewError("empty checkout target");
  if (Err e = CheckNotOption("revision", rev)) return e;
  // --detach makes a branch name mean its commit: HEAD moves there without the branch being
  // checked out.
  return r.RunOK(c, {"switch", "--detach", rev});
}

Err CreateBranch(const ctx::Context& c, const Runner& r, const std::string& name, const std::string& startPoint) {
  if (Err e = refuseOptions({{"branch", name}, {"start point", startPoint}})) return e;
  std::vector<std::string> args = {"switch", "-c", name};
  // A blank start point is left out, and git then starts the branch at HEAD.
  if (!base::IsBlank(startPoint)) args.push_back(startPoint);
  return r.RunOK(c, args);
}

Err DeleteBranch(const ctx::Context& c, const Runner& r, const std::string& name, bool force) {
  if (Err e = CheckNotOption("branch", name)) return e;
  // "-d" lets git refuse a branch whose commits are not merged; "-D" deletes it regardless.
  return r.RunOK(c, {"branch", force ? "-D" : "-d", name});
}

Err RenameBranch(const ctx::Context& c, const Runner& r, const std::string& oldName, const std::string& newName) {
  std::string from = base::TrimSpaceCopy(oldName), to = base::TrimSpaceCopy(newName);
  if (from.empty() || to.empty()) return NewError("empty branch rename");
  if (Err e = refuseOptions({{"branch", from}, {"branch", to}})) return e;
  // "-m" fails when the new name already exists, so a rename does not overwrite another branch.
  return r.RunOK(c, {"branch", "-m", from, to});
}

}  // namespace fq::git
