// Branches, merge, merge preview, rebase, cherry-pick and revert.
#include "service/history/branches.h"

#include <sys/stat.h>

#include <chrono>
#include <optional>

#include "base/text.h"
#include "git/refvalues.h"
#include "git/bisect.h"
#include "git/log.h"
#include "git/branches.h"
#include "git/mergepreview.h"
#include "git/opstart.h"
#include "git/refs.h"
#include "git/revisions.h"
#include "git/sync.h"
#include "service/recovery/snapshots.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/history/history.h"
#include "service/history/historyarea.h"
#include "service/operations/operations.h"
#include "service/core/revs.h"

namespace fq::service {

// [SECTION] listing

namespace {

constexpr size_t kCountsKept = 64;
// Below this a count takes milliseconds, and waits for the first page as before.
constexpr uint64_t kPrimedCountFrom = 20'000;

// The size and time of the shallow list, which a deepening fetch rewrites:
// the same commit then reaches more commits.
std::string shallowStamp(const repoState& st) {
  struct stat sb {};
  const std::string path = base::CleanPath(st.repo.CommonDir.empty() ? st.repo.GitDir : st.repo.CommonDir) + "/shallow";
  if (::stat(path.c_str(), &sb) != 0) return " -";
  return " " + std::to_string(static_cast<int64_t>(sb.st_mtim.tv_sec) * 1'000'000'000 + sb.st_mtim.tv_nsec) + ":" +
         std::to_string(static_cast<int64_t>(sb.st_size));
}

}  // namespace

Result<std::vector<model::Branch>> HistoryArea::Branches(const ctx::Context& c, const std::string& id) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit()) return std::vector<model::Branch>{};
  auto list = git::Branches(c, st.runner);
  if (!list.ok()) return classify(c, "git.branches", list.error());
  return list;
}

namespace {

// Takes the count of `key` for the caller, or the count another caller found:
// nullopt when the caller is to count it (it is then marked as running), with
// the git the open started for that key in `primed` when there is one.
std::optional<Result<int64_t>> claimCount(const ctx::Context& c, repoState& st, const std::string& key,
                                          std::unique_ptr<git::Stream>& primed) {
  std::unique_lock lk(st.countMu);
  for (;;) {
    if (auto it = st.counts.find(key); it != st.counts.end()) return Result<int64_t>(it->second);
    if (st.countsRunning.insert(key).second) {
      if (st.primedCount && st.primedCountKey == key) primed = std::move(st.primedCount);
      return std::nullopt;
    }
    // Another caller counts this commit: its answer lands in the cache. One
    // that failed leaves no answer, and the next waiter counts for itself.
    st.countDone.wait_for(lk, c.Done(), std::chrono::milliseconds(200), [&] {
      return st.counts.count(key) || !st.countsRunning.count(key);
    });
    if (Err e = c.Error()) return Result<int64_t>(e);
  }
}

// How many commits `rev` reaches. A commit id (`commitID`) is counted once
// however many ask, at once or later; anything else every time.
Result<int64_t> countReachable(const ctx::Context& c, repoState& st, const std::string& rev, bool commitID) {
  if (!commitID) return git::CommitCount(c, st.runner, rev);
  const std::string key = rev + shallowStamp(st);
  std::unique_ptr<git::Stream> primed;
  if (auto found = claimCount(c, st, key, primed)) return *found;
  // A primed count that is cancelled ends with `primed`; the next caller counts anew.
  auto n = primed ? git::ReadCommitCount(c, *primed) : git::CommitCount(c, st.runner, rev);
  std::lock_guard lk(st.countMu);
  st.countsRunning.erase(key);
  if (n.ok()) {
    if (st.counts.size() >= kCountsKept) st.counts.clear();
    st.counts[key] = *n;
  }
  st.countDone.notify_all();
  return n;
}

}  // namespace

void primeHistoryCount(const ctx::Context& c, repoState& st) {
  if (!st.hasGit() || st.repo.Unborn || st.repo.Head.empty()) return;
  if (git::CommitGraphCommits(st.repo) < kPrimedCountFrom) return;
  const std::string key = st.repo.Head + shallowStamp(st);
  std::lock_guard lk(st.countMu);
  if (st.primedCount || st.counts.count(key) || st.countsRunning.count(key)) return;
  // Only the git starts here, and nothing waits for it: the open makes no
  // thread for it, since a thread made while the window's thread loads the GL
  // driver waits for the dynamic loader until that ends (some 30 ms of the
  // start). A failure is the count's to report when it is asked for.
  auto count = git::StartCommitCount(c, st.runner, st.repo.Head);
  if (!count.ok()) return;
  st.primedCountKey = key;
  st.primedCount = std::move(*count);
}

Result<int64_t> HistoryArea::BranchCount(const ctx::Context& c, const std::string& id, const std::string& rawRev) {
  std::string rev = rawRev;
  auto held = begin(id, "git.branch-count", {{rev, "invalid revision"}}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  // A range ("a..b") resolves to no one commit and is counted every time.
  std::optional<std::string> oid;
  if (rev.find("..") == std::string::npos) {
    if (auto resolved = git::ResolveCommit(c, st.runner, rev); resolved.ok()) oid = *resolved;
  }
  auto n = oid ? countReachable(c, st, *oid, true) : countReachable(c, st, rev, false);
  if (!n.ok()) return classify(c, "git.branch-count", n.error());
  return *n;
}

// The same target git's safe delete takes: the upstream when it resolves,
// HEAD otherwise. A branch another worktree holds is still answered for.
Result<model::BranchMergeState> HistoryArea::BranchMerged(const ctx::Context& c, const std::string& id,
                                                          const std::string& rawName) {
  constexpr std::string_view op = "git.branch.merged";
  std::string name = rawName;
  auto held = begin(id, op, {{name, "invalid branch", "branch name is required"}}, opLock::none);
  if (!held.ok()) return held.error();
  if (git::CheckBranchName("branch", name)) return apperr::New(apperr::Kind::Validation, op, "invalid branch");
  repoState& st = held->st();
  const std::string ref = "refs/heads/" + name;
  auto tip = git::ResolveCommit(c, st.runner, ref);
  if (!tip.ok()) return classify(c, op, tip.error());
  model::BranchMergeState out;
  out.Hash = *tip;
  std::string target;
  auto up = git::UpstreamOf(c, st.runner, ref);
  if (up.ok() && !up->Ref.empty() && git::ResolveCommit(c, st.runner, up->Ref).ok()) {
    target = up->Ref;
    out.Target = up->Short;
  }
  if (target.empty()) {
    target = "HEAD";
    auto cur = git::SymbolicTarget(c, st.runner, "HEAD");
    out.Target = cur.ok() && !cur->empty() ? *cur : "HEAD";
    // An unborn HEAD holds nothing: git refuses the safe delete.
    if (!git::HeadCommit(c, st.runner).ok()) return out;
  }
  auto merged = git::IsAncestor(c, st.runner, out.Hash, target);
  if (!merged.ok()) return classify(c, op, merged.error());
  out.Merged = *merged;
  return out;
}

// [SECTION] branch changes

RemoteBranchTarget remoteBranchTarget(const ctx::Context& c, const git::Runner& r, const std::string& rawName) {
  std::string name = rawName;
  if (!git::VerifyRevision(c, r, "refs/remotes/" + name).ok()) return {};
  if (base::HasSuffix(name, "/HEAD")) {
    auto target = git::SymbolicTarget(c, r, "refs/remotes/" + name);
    if (!target.ok()) return {};
    const std::string& t = *target;
    if (t.empty() || t == name) return {};
    name = t;
  }
  std::string local = name;
  auto slash = name.find('/');
  if (slash != std::string::npos && slash != 0 && slash != name.size() - 1) local = name.substr(slash + 1);
  if (local.empty() || local == "HEAD") return {};
  return {name, local, true};
}

Err HistoryArea::Branch(const ctx::Context& c, const model::BranchRequest& req) {
  std::string name = req.Name, newName = req.NewName, start = req.Start;
  auto held = begin(req.RepoID, "git.branch",
                    {{name, "invalid branch", "branch name is required"}, {newName, "invalid branch"},
                     {start, "invalid branch"}});
  if (!held.ok()) return held.error();
  // "@{-1}" would switch to, delete or rename the previously checked-out branch.
  if (git::CheckBranchName("branch", name) || (!newName.empty() && git::CheckBranchName("branch", newName))) {
    return apperr::New(apperr::Kind::Validation, "git.branch", "invalid branch");
  }
  repoState& st = held->st();
  if (req.Delete) return deleteBranch(c, st, req.RepoID, name, req.Force);
  if (!newName.empty()) {
    if (newName == name) return apperr::New(apperr::Kind::Validation, "git.branch.rename", "same name");
    return classify(c, "git.branch.rename", git::RenameBranch(c, st.runner, name, newName));
  }
  if (!req.Start.empty()) {
    return classify(c, "git.branch.create", git::CreateBranch(c, st.runner, name, start));
  }
  Err first = git::SwitchBranch(c, st.runner, name);
  if (!first) return nullptr;
  const RemoteBranchTarget t = remoteBranchTarget(c, st.runner, name);
  if (!t.ok) return classify(c, "git.branch.switch", first);
  if (!git::VerifyRevision(c, st.runner, "refs/heads/" + t.local).ok()) {
    return classify(c, "git.branch.switch", git::CreateBranch(c, st.runner, t.local, t.remote));
  }
  return classify(c, "git.branch.switch", git::SwitchBranch(c, st.runner, t.local));
}

// The tip is recorded first and kept from gc: the branch's reflog goes with
// it, and an unmerged branch's commits are held by nothing else. Git's own
// delete then runs, with its checks (merged, checked out in a worktree).
Err HistoryArea::deleteBranch(const ctx::Context& c, repoState& st, const std::string& id, const std::string& name,
                              bool force) {
  constexpr std::string_view op = "git.branch.delete";
  const std::string ref = "refs/heads/" + name;
  auto oid = git::VerifyRevision(c, st.runner, ref, {.quiet = true});
  // No such branch: git says so in its own words.
  if (!oid.ok() || oid->empty()) return classify(c, op, git::DeleteBranch(c, st.runner, name, force));
  auto* store = recoveryStore();
  if (!store) {
    // A safe delete leaves the commits reachable from where they were merged.
    if (force) return apperr::New(apperr::Kind::NotConfigured, op, "no snapshot store");
    return classify(c, op, git::DeleteBranch(c, st.runner, name, false));
  }
  const std::vector<git::RefValue> doomed = {{ref, *oid}};
  auto snap = store->snapshotRemovedRefs(c, st, id, "delete-branch", name, doomed);
  if (!snap.ok()) return snap.error();
  if (Err e = git::DeleteBranch(c, st.runner, name, force)) {
    // Git refused and deleted nothing: neither the record nor its keep ref is
    // wanted. One that failed after the ref went keeps them.
    return store->endFailedRefRemoval(c, st.runner, id, snap->ID, doomed, op, "the branch is gone", "it",
                                      classify(c, op, e));
  }
  logger_.Info("branch deleted", {{"branch", name}, {"forced", force}, {"snapshot", snap->ID}});
  return nullptr;
}

// [SECTION] merges

Err HistoryArea::Merge(const ctx::Context& c, const std::string& id, const std::string& rawBranch) {
  std::string branch = rawBranch;
  auto held = begin(id, "git.merge", {{branch, "invalid branch"}});
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  return classifyWithStatus(c, st, "git.merge", git::Merge(c, st.runner, branch));
}

Err HistoryArea::MergeInto(const ctx::Context& c, const std::string& id, const std::string& rawBranch, bool noFF,
                   bool squash) {
  std::string branch = rawBranch;
  auto held = begin(id, "git.merge", {{branch, "invalid branch", "invalid branch"}});
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (Err e = git::MergeInto(c, st.runner, branch, noFF, squash)) return classifyWithStatus(c, st, "git.merge", e);
  logger_.Info("merge completed", {{"branch", branch}, {"noFF", noFF}, {"squash", squash}});
  return nullptr;
}

Result<model::MergePreview> HistoryArea::PreviewMerge(const ctx::Context& c, const std::string& id,
                                              const std::string& rawBranch) {
  constexpr const char* op = "git.merge.preview";
  std::string source = rawBranch;
  auto held = begin(id, op, {{source, "invalid branch", "invalid branch"}}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit()) return apperr::New(apperr::Kind::GitNotRepo, op, "repository has no git metadata");
  if (st.repo.Bare) return apperr::New(apperr::Kind::GitBare, op, "cannot preview a merge in a bare repository");
  if (Err e = git::CheckBranchNameFormat(c, st.runner, source)) return apperr::New(apperr::Kind::Validation, op, "", e);
  std::string target;
  auto cur = git::SymbolicTarget(c, st.runner, "HEAD");
  target = cur.ok() ? *cur : base::TrimSpaceCopy(st.repo.Branch);
  if (target.empty()) return apperr::New(apperr::Kind::Validation, op, "preview requires a checked-out branch");
  if (target == source) return apperr::New(apperr::Kind::Validation, op, "cannot merge a branch into itself");

  auto res = git::MergePreview(c, st.runner, target, source);
  if (!res.ok()) {
    const Err& e = res.error();
    if (ErrIs(e, git::ErrMergeTreeUnsupported())) return apperr::New(apperr::Kind::GitMergeTree, op, "", e);
    if (ErrIs(e, git::ErrNoCommonHistory())) return apperr::New(apperr::Kind::GitUnrelated, op, "", e);
    return classify(c, op, e);
  }
  return res;
}

// [SECTION] rebase, cherry-pick and revert

Err HistoryArea::Rebase(const ctx::Context& c, const std::string& id, const std::string& rawUpstream) {
  std::string upstream = rawUpstream;
  auto held = begin(id, "git.rebase", {{upstream, "invalid upstream", "missing upstream"}});
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  const std::string oldTip = rewriteRev(c, st, "HEAD");
  const std::string oldBase = rewriteMergeBase(c, st, oldTip, upstream);
  if (Err e = git::Rebase(c, st.runner, upstream)) return classifyWithStatus(c, st, "git.rebase", e);
  const std::string newBase = rewriteMergeBase(c, st, "HEAD", upstream);
  recordRewriteAfter(c, st, "rebase", oldBase, oldTip, newBase);
  return nullptr;
}

namespace {

Err checkList(const std::vector<std::string>& commits, std::string_view op, std::vector<std::string>* out) {
  if (commits.empty()) return apperr::New(apperr::Kind::Validation, op, "missing commits");
  for (const auto& raw : commits) {
    std::string c = base::TrimSpaceCopy(raw);
    if (c.empty() || looksLikeOption(c)) return apperr::New(apperr::Kind::Validation, op, "invalid commit");
    out->push_back(std::move(c));
  }
  return nullptr;
}

}  // namespace

Err Operations::CherryPick(const ctx::Context& c, const std::string& id, const std::string& raw) {
  std::string commit = raw;
  auto held = begin(id, "git.cherry-pick", {{commit, "invalid commit", "missing commit"}});
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  return classifyWithStatus(c, st, "git.cherry-pick", git::CherryPick(c, st.runner, commit));
}

Err Operations::CherryPickMany(const ctx::Context& c, const std::string& id, const std::vector<std::string>& commits) {
  std::vector<std::string> list;
  if (Err e = checkList(commits, "git.cherry-pick", &list)) return e;
  auto held = begin(id);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  return classifyWithStatus(c, st, "git.cherry-pick", git::CherryPickMany(c, st.runner, list));
}

Err Operations::Revert(const ctx::Context& c, const std::string& id, const std::string& raw) {
  std::string commit = raw;
  auto held = begin(id, "git.revert", {{commit, "invalid commit", "missing commit"}});
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  return classifyWithStatus(c, st, "git.revert", git::Revert(c, st.runner, commit));
}

Err Operations::RevertMany(const ctx::Context& c, const std::string& id, const std::vector<std::string>& commits) {
  std::vector<std::string> list;
  if (Err e = checkList(commits, "git.revert", &list)) return e;
  auto held = begin(id);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  return classifyWithStatus(c, st, "git.revert", git::RevertMany(c, st.runner, list));
}

Err Operations::RevertMerge(const ctx::Context& c, const std::string& id, const std::string& raw, int parent) {
  if (parent <= 0) return apperr::New(apperr::Kind::Validation, "git.revert", "invalid mainline parent");
  std::string commit = raw;
  auto held = begin(id, "git.revert", {{commit, "invalid commit", "missing commit"}});
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  return classifyWithStatus(c, st, "git.revert", git::RevertMerge(c, st.runner, commit, parent));
}

}  // namespace fq::service
