// Branches, merge, merge preview, rebase, cherry-pick and revert.
#include <algorithm>
#include <sstream>

#include "base/text.h"
#include "git/sync.h"
#include "git/refs.h"
#include "service/branches.h"
#include "service/classify.h"
#include "service/git.h"
#include "service/revs.h"

namespace fq::service {

namespace {


std::vector<std::string> splitNUL(std::string_view s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find('\0', start);
    if (end == std::string_view::npos) end = s.size();
    out.emplace_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool isHex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)); });
}

}  // namespace

// [SECTION] listing

Result<std::vector<model::Branch>> Git::Branches(const ctx::Context& c, const std::string& id) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit()) return std::vector<model::Branch>{};
  auto list = git::Branches(c, st.runner);
  if (!list.ok()) return classify(c, "git.branches", list.error());
  std::vector<model::Branch> rows;
  rows.reserve(list->size());
  for (auto& b : *list) {
    rows.push_back({std::move(b.Name), std::move(b.Hash), std::move(b.Upstream), b.Current, b.Remote, b.Time,
                    std::move(b.LastSubject), b.Ahead, b.Behind});
  }
  return rows;
}

Result<int> Git::BranchCount(const ctx::Context& c, const std::string& id, const std::string& rawRev) {
  std::string rev = rawRev;
  auto held = begin(id, "git.branch-count", {{rev, "invalid revision"}}, opLock::none);
  if (!held.ok()) return held.error();
  auto out = held->st().runner.Output(c, {"rev-list", "--count", rev});
  if (!out.ok()) return classify(c, "git.branch-count", out.error());
  auto n = git::parseInt64(*out);
  if (!n.ok()) return classify(c, "git.branch-count", n.error());
  return static_cast<int>(*n);
}

// [SECTION] branch changes

RemoteBranchTarget remoteBranchTarget(const ctx::Context& c, const git::Runner& r, const std::string& rawName) {
  std::string name = rawName;
  if (!r.Output(c, {"rev-parse", "--verify", "refs/remotes/" + name}).ok()) return {};
  if (base::HasSuffix(name, "/HEAD")) {
    auto target = r.Output(c, {"symbolic-ref", "--short", "-q", "refs/remotes/" + name});
    if (!target.ok()) return {};
    std::string t = base::TrimSpaceCopy(*target);
    if (t.empty() || t == name) return {};
    name = t;
  }
  std::string local = name;
  auto slash = name.find('/');
  if (slash != std::string::npos && slash != 0 && slash != name.size() - 1) local = name.substr(slash + 1);
  if (local.empty() || local == "HEAD") return {};
  return {name, local, true};
}

Err Git::Branch(const ctx::Context& c, const model::BranchRequest& req) {
  std::string name = req.Name, newName = req.NewName, start = req.Start;
  auto held = begin(req.RepoID, "git.branch",
                    {{name, "invalid branch", "branch name is required"}, {newName, "invalid branch"},
                     {start, "invalid branch"}});
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (req.Delete) return classify(c, "git.branch.delete", git::DeleteBranch(c, st.runner, name, req.Force));
  if (!newName.empty()) {
    if (newName == name) return apperr::New("validation", "git.branch.rename", "same name");
    return classify(c, "git.branch.rename", git::RenameBranch(c, st.runner, name, newName));
  }
  if (!req.Start.empty()) {
    std::vector<std::string> args = {"switch", "-c", name};
    if (!start.empty()) args.push_back(start);
    return classify(c, "git.branch.create", st.runner.RunOK(c, args));
  }
  Err first = st.runner.RunOK(c, {"switch", name});
  if (!first) return nullptr;
  const RemoteBranchTarget t = remoteBranchTarget(c, st.runner, name);
  if (!t.ok) return classify(c, "git.branch.switch", first);
  if (!st.runner.Output(c, {"rev-parse", "--verify", "refs/heads/" + t.local}).ok()) {
    return classify(c, "git.branch.switch", st.runner.RunOK(c, {"switch", "-c", t.local, t.remote}));
  }
  return classify(c, "git.branch.switch", st.runner.RunOK(c, {"switch", t.local}));
}

// [SECTION] merges

Err Git::Merge(const ctx::Context& c, const std::string& id, const std::string& rawBranch) {
  std::string branch = rawBranch;
  auto held = begin(id, "git.merge", {{branch, "invalid branch"}});
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  Err e = st.runner.RunOK(c, {"merge", "--no-edit", branch});
  return classifyWithStatus(c, st, "git.merge", e);
}

Err Git::MergeInto(const ctx::Context& c, const std::string& id, const std::string& rawBranch, bool noFF,
                   bool squash) {
  std::string branch = rawBranch;
  auto held = begin(id, "git.merge", {{branch, "invalid branch", "invalid branch"}});
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  std::vector<std::string> args = squash ? std::vector<std::string>{"merge", "--squash", branch}
                                  : noFF ? std::vector<std::string>{"merge", "--no-ff", "--no-edit", branch}
                                         : std::vector<std::string>{"merge", "--no-edit", branch};
  if (Err e = st.runner.RunOK(c, args)) return classifyWithStatus(c, st, "git.merge", e);
  logger_.Info("merge completed", {{"branch", branch}, {"noFF", noFF}, {"squash", squash}});
  return nullptr;
}

Result<MergeTreeResult> parseMergeTree(std::string_view out) {
  if (out.empty()) return NewError("empty merge-tree output");
  auto records = splitNUL(out);
  const std::string oid = base::TrimSpaceCopy(records[0]);
  if (!((oid.size() == 40 || oid.size() == 64) && isHex(oid))) {
    return NewError("unexpected merge-tree OID " + base::Quote(oid));
  }
  MergeTreeResult r;
  r.TreeOID = oid;
  for (size_t i = 1; i < records.size() && !records[i].empty(); ++i) r.Conflicts.push_back(records[i]);
  return r;
}

Result<model::MergePreview> Git::PreviewMerge(const ctx::Context& c, const std::string& id,
                                              const std::string& rawBranch) {
  constexpr const char* op = "git.merge.preview";
  std::string source = rawBranch;
  auto held = begin(id, op, {{source, "invalid branch", "invalid branch"}}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit()) return apperr::New("git_not_repo", op, "repository has no git metadata");
  if (st.repo.Bare) return apperr::New("git_bare", op, "cannot preview a merge in a bare repository");
  if (Err e = st.runner.RunOK(c, {"check-ref-format", "--branch", source})) return apperr::New("validation", op, "", e);
  std::string target;
  auto cur = st.runner.Output(c, {"symbolic-ref", "--short", "-q", "HEAD"});
  target = cur.ok() ? base::TrimSpaceCopy(*cur) : base::TrimSpaceCopy(st.repo.Branch);
  if (target.empty()) return apperr::New("validation", op, "preview requires a checked-out branch");
  if (target == source) return apperr::New("validation", op, "cannot merge a branch into itself");

  for (const auto& rev : {target, source}) {
    if (Err e = st.runner.RunOK(c, {"rev-parse", "--verify", "--end-of-options", rev + "^{commit}"})) {
      return classify(c, op, e);
    }
  }
  auto base = st.runner.Output(c, {"merge-base", target, source});
  if (!base.ok()) {
    if (ctx::IsContextError(base.error())) return classify(c, op, base.error());
    return apperr::New("git_unrelated", op, "", ErrNoCommonHistory());
  }
  model::MergePreview p;
  p.Target = target;
  p.Source = source;
  p.Base = base::TrimSpaceCopy(*base);
  auto counts = st.runner.Output(c, {"rev-list", "--left-right", "--count", target + "..." + source});
  if (counts.ok()) {
    std::istringstream cin{std::string(*counts)};
    int left = 0, right = 0;
    if (cin >> left >> right) {
      p.Behind = left;
      p.Ahead = right;
    }
  }
  git::RunResult tree = st.runner.Run(c, {"merge-tree", "--write-tree", "--name-only", "-z", target, source});
  const auto* ce = tree.Err ? tree.Err.As<git::CommandError>() : nullptr;
  if (tree.Err && !(ce && ce->ExitCode == 1)) {
    if (ctx::IsContextError(tree.Err)) return classify(c, op, tree.Err);
    const std::string text = base::ToLowerASCII(ce ? ce->Stderr + "\n" + ce->Stdout : tree.Err.Text());
    for (const char* phrase : {"unknown option", "unknown switch", "usage: git merge-tree", "unrecognized option"}) {
      if (text.find(phrase) != std::string::npos) return apperr::New("git_merge_tree", op, "", ErrMergeTreeUnsupported());
    }
    if (text.find("unrelated histories") != std::string::npos || text.find("no merge base") != std::string::npos) {
      return apperr::New("git_unrelated", op, "", ErrNoCommonHistory());
    }
    return classify(c, op, tree.Err);
  }
  auto parsed = parseMergeTree(tree.Stdout);
  if (!parsed.ok()) return classify(c, op, parsed.error());
  p.TreeOID = parsed->TreeOID;
  p.Conflicts = parsed->Conflicts;
  p.Clean = p.Conflicts.empty();
  return p;
}

const Err& ErrMergeTreeUnsupported() {
  static const Err e = NewError("git merge-tree --write-tree is not supported");
  return e;
}

const Err& ErrNoCommonHistory() {
  static const Err e = NewError("branches share no common history");
  return e;
}

// [SECTION] rebase, cherry-pick and revert

Err Git::Rebase(const ctx::Context& c, const std::string& id, const std::string& rawUpstream) {
  std::string upstream = rawUpstream;
  auto held = begin(id, "git.rebase", {{upstream, "invalid upstream", "missing upstream"}});
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  const std::string oldTip = rewriteRev(c, st, "HEAD");
  const std::string oldBase = rewriteMergeBase(c, st, oldTip, upstream);
  if (Err e = st.runner.RunOK(c, {"rebase", upstream})) return classifyWithStatus(c, st, "git.rebase", e);
  const std::string newBase = rewriteMergeBase(c, st, "HEAD", upstream);
  recordRewriteAfter(c, st, "rebase", oldBase, oldTip, newBase);
  return nullptr;
}

namespace {

Err checkList(const std::vector<std::string>& commits, std::string_view op, std::vector<std::string>* out) {
  if (commits.empty()) return apperr::New("validation", op, "missing commits");
  for (const auto& raw : commits) {
    std::string c = base::TrimSpaceCopy(raw);
    if (c.empty() || looksLikeOption(c)) return apperr::New("validation", op, "invalid commit");
    out->push_back(std::move(c));
  }
  return nullptr;
}

}  // namespace

Err Git::CherryPick(const ctx::Context& c, const std::string& id, const std::string& raw) {
  std::string commit = raw;
  auto held = begin(id, "git.cherry-pick", {{commit, "invalid commit", "missing commit"}});
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  return classifyWithStatus(c, st, "git.cherry-pick", st.runner.RunOK(c, {"cherry-pick", commit}));
}

Err Git::CherryPickMany(const ctx::Context& c, const std::string& id, const std::vector<std::string>& commits) {
  std::vector<std::string> args = {"cherry-pick"};
  if (Err e = checkList(commits, "git.cherry-pick", &args)) return e;
  auto held = begin(id);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  return classifyWithStatus(c, st, "git.cherry-pick", st.runner.RunOK(c, args));
}

Err Git::Revert(const ctx::Context& c, const std::string& id, const std::string& raw) {
  std::string commit = raw;
  auto held = begin(id, "git.revert", {{commit, "invalid commit", "missing commit"}});
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  return classifyWithStatus(c, st, "git.revert", st.runner.RunOK(c, {"revert", "--no-edit", commit}));
}

Err Git::RevertMany(const ctx::Context& c, const std::string& id, const std::vector<std::string>& commits) {
  std::vector<std::string> args = {"revert", "--no-edit"};
  if (Err e = checkList(commits, "git.revert", &args)) return e;
  auto held = begin(id);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  return classifyWithStatus(c, st, "git.revert", st.runner.RunOK(c, args));
}

Err Git::RevertMerge(const ctx::Context& c, const std::string& id, const std::string& raw, int parent) {
  if (parent <= 0) return apperr::New("validation", "git.revert", "invalid mainline parent");
  std::string commit = raw;
  auto held = begin(id, "git.revert", {{commit, "invalid commit", "missing commit"}});
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  return classifyWithStatus(c, st, "git.revert",
                            st.runner.RunOK(c, {"revert", "--no-edit", "-m", std::to_string(parent), commit}));
}

}  // namespace fq::service
