// The partial stash: chosen files, hunks and lines of the unstaged changes
// moved into a new stash entry through git's staged-only stash, saved first,
// journalled, and rolled back on failure; and the selection steps it shares
// with the restore of chosen parts of a stash entry.
//
// [SECTION] selections and operations
// [SECTION] counts and complements
// [SECTION] version gate and index check
// [SECTION] the partial stash, its fallback and its rollback
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>

#include "base/text.h"
#include "git/diff.h"
#include "git/index.h"
#include "git/status.h"
#include "git/stash.h"
#include "git/sync.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/core/lockowner.h"
#include "service/stashes/stashes.h"
#include "service/recovery/snapfs.h"
#include "service/recovery/snapshots.h"
#include "service/stashes/stashselection.h"

namespace fq::service {

namespace {

constexpr std::string_view kSelectionOp = "git.stash.selection";

Err refusal(std::string_view op, std::string_view msg) { return apperr::New(apperr::Kind::Validation, op, msg); }

bool changedKind(char k) { return k == '+' || k == '-'; }

}  // namespace

// [SECTION] selections and operations

std::vector<model::DiffOp> stashOpsFromAcc(const std::map<int, stashHunkAcc>& acc) {
  std::vector<model::DiffOp> out;
  out.reserve(acc.size());
  for (const auto& [hunk, a] : acc) {
    model::DiffOp op;
    op.Hunk = hunk;
    if (!a.whole) op.Lines.assign(a.lines.begin(), a.lines.end());
    out.push_back(std::move(op));
  }
  return out;
}

namespace {

// One pass over the operations; `checked` refuses negative indexes.
Result<std::vector<model::DiffOp>> mergeOps(const std::vector<model::DiffOp>& ops, bool checked, std::string_view op) {
  std::map<int, stashHunkAcc> acc;
  for (const auto& o : ops) {
    if (checked && o.Hunk < 0) return refusal(op, "invalid hunk");
    stashHunkAcc& a = acc[o.Hunk];
    if (o.Lines.empty()) {
      a.whole = true;
      a.lines.clear();
      continue;
    }
    if (a.whole) continue;
    for (int l : o.Lines) {
      if (checked && l < 0) return refusal(op, "invalid line");
      a.lines.insert(l);
    }
  }
  return stashOpsFromAcc(acc);
}

}  // namespace

Result<std::vector<model::DiffOp>> normalizeStashOps(const std::vector<model::DiffOp>& ops, std::string_view op) {
  return mergeOps(ops, true, op);
}

std::vector<model::DiffOp> normalizeStashOpsUnchecked(const std::vector<model::DiffOp>& ops) {
  return *mergeOps(ops, false, kSelectionOp);
}

Result<std::vector<stashSelectionPath>> normalizeStashSelections(const std::vector<model::StashPathSelection>& in,
                                                                 const stashNormalizeRules& rules) {
  const std::string_view op = rules.op;
  if (in.empty()) return refusal(op, "no paths selected");
  if (in.size() > kStashSelectionPaths) return refusal(op, "too many paths");
  std::vector<stashSelectionPath> out;
  std::map<std::string, size_t> seen;
  size_t total = 0;
  for (const auto& sel : in) {
    std::string path(base::TrimSpace(sel.Path));
    if (path.empty() || looksLikeOption(path) || path.find('\0') != std::string::npos) {
      return refusal(op, "invalid path");
    }
    if (sel.Whole && !sel.Ops.empty()) return refusal(op, "invalid selection");
    // Counted before merging, so a request cannot hide its size in repeats.
    total += sel.Ops.size();
    if (total > kStashSelectionOps) return refusal(op, "too many hunks");
    auto ops = normalizeStashOps(sel.Ops, op);
    if (!ops.ok()) return rules.opFailureIsInvalidHunk ? refusal(op, "invalid hunk") : ops.error();
    auto it = seen.find(path);
    if (it == seen.end()) {
      seen.emplace(path, out.size());
      out.push_back({std::move(path), sel.Whole, std::move(*ops), sel.Expected});
      continue;
    }
    stashSelectionPath& earlier = out[it->second];
    if (!sel.Expected.empty()) {
      if (!earlier.expected.empty() && earlier.expected != sel.Expected) return rules.conflictingExpected(path);
      earlier.expected = sel.Expected;
    }
    if (sel.Whole) {
      earlier.whole = true;
      earlier.ops.clear();
      continue;
    }
    if (earlier.whole) continue;
    std::vector<model::DiffOp> both = earlier.ops;
    both.insert(both.end(), ops->begin(), ops->end());
    earlier.ops = normalizeStashOpsUnchecked(both);
  }
  for (const auto& p : out) {
    if (!p.whole && p.ops.empty()) return refusal(op, "no hunks selected");
  }
  return out;
}

// [SECTION] counts and complements

stashSelectionCounts stashSelectionStats(const stashSelectionPath& p, const git::Diff& d) {
  stashSelectionCounts n;
  auto count = [&n](const git::DiffLine& l) {
    if (l.Kind == '+') ++n.additions;
    if (l.Kind == '-') ++n.deletions;
  };
  if (p.whole) {
    n.hunks = static_cast<int64_t>(d.Hunks.size());
    for (const auto& h : d.Hunks) {
      for (const auto& l : h.Lines) count(l);
    }
    return n;
  }
  for (const auto& op : p.ops) {
    if (op.Hunk < 0 || op.Hunk >= static_cast<int>(d.Hunks.size())) continue;
    const auto& lines = d.Hunks[static_cast<size_t>(op.Hunk)].Lines;
    ++n.hunks;
    if (op.Lines.empty()) {
      for (const auto& l : lines) count(l);
      continue;
    }
    for (int i : op.Lines) {
      if (i >= 0 && i < static_cast<int>(lines.size())) count(lines[static_cast<size_t>(i)]);
    }
  }
  return n;
}

std::vector<model::DiffOp> complementStashOps(const stashSelectionPath& p, const git::Diff& d) {
  if (p.whole) return {};
  std::set<int> whole;
  std::map<int, std::set<int>> chosen;
  for (const auto& op : p.ops) {
    if (op.Lines.empty()) {
      whole.insert(op.Hunk);
    } else {
      chosen[op.Hunk].insert(op.Lines.begin(), op.Lines.end());
    }
  }
  std::vector<model::DiffOp> out;
  for (int h = 0; h < static_cast<int>(d.Hunks.size()); ++h) {
    if (whole.count(h)) continue;
    const auto& picked = chosen[h];
    model::DiffOp rest;
    rest.Hunk = h;
    const auto& lines = d.Hunks[static_cast<size_t>(h)].Lines;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
      if (changedKind(lines[static_cast<size_t>(i)].Kind) && !picked.count(i)) rest.Lines.push_back(i);
    }
    if (!rest.Lines.empty()) out.push_back(std::move(rest));
  }
  return out;
}

// [SECTION] version gate and index check

bool gitVersionAtLeast(std::string_view version, int major, int minor) {
  const std::string_view v = base::TrimSpace(version);
  const size_t dot = v.find('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view first = v.substr(0, dot);
  std::string_view second = v.substr(dot + 1);
  second = second.substr(0, second.find('.'));
  auto parse = [](std::string_view s, int& n) {
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    return ec == std::errc() && end == s.data() + s.size();
  };
  int gotMajor = 0, gotMinor = 0;
  if (!parse(first, gotMajor) || !parse(second, gotMinor)) return false;
  return gotMajor > major || (gotMajor == major && gotMinor >= minor);
}

Err StashesArea::requirePartialStashSupport(const ctx::Context& c) {
  auto bin = binary(c);
  if (!bin.ok()) return bin.error();
  if (gitVersionAtLeast(bin->Version, 2, 35)) return nullptr;
  return apperr::New(apperr::Kind::GitStashUnsupported, kSelectionOp, "partial stash requires Git 2.35 or newer; found " + bin->Version);
}

Err StashesArea::requireCleanIndex(const ctx::Context& c, repoState& st) {
  auto out = git::StagedNames(c, st.runner);
  if (!out.ok()) return classify(c, "git.stash.selection.index", out.error());
  if (out->empty()) return nullptr;
  return apperr::New(apperr::Kind::GitStashIndex, "git.stash.selection.index",
                     "the index has staged changes; commit or unstage them first");
}

// [SECTION] the partial stash, its fallback and its rollback

namespace {

struct stashSelectionPlan {
  std::string path;
  bool whole = false;
  std::string patch;
  std::string remainder;
  bool hasLines = false;
  stashSelectionCounts counts;
};

Result<stashSelectionPlan> planEntry(Git& g, const ctx::Context& c, repoState& st, const stashSelectionPath& e,
                                     const std::map<std::string, const git::FileStatus*>& byPath) {
  auto it = byPath.find(e.path);
  if (it == byPath.end()) return refusal(kSelectionOp, "path has no unstaged changes");
  const git::FileStatus& f = *it->second;
  if (f.Untracked) return refusal(kSelectionOp, "untracked paths need a pathspec stash");
  if (f.Conflict) return apperr::New(apperr::Kind::GitConflict, kSelectionOp, "conflicted paths cannot be stashed by hunk");
  if (f.Submodule) return refusal(kSelectionOp, "submodule changes cannot be stashed by hunk");
  if (f.Worktree == '.' || f.Worktree == 0) return refusal(kSelectionOp, "path has no unstaged changes");
  std::string fingerprint;
  auto diff = g.planDiff(c, st, e.path, false, e.expected.empty() ? nullptr : &fingerprint);
  if (!diff.ok()) return diff.error();
  if (!e.expected.empty() && fingerprint != e.expected) {
    return apperr::New(apperr::Kind::GitStale, "git.stash.selection.stale", "the diff changed since it was shown");
  }
  if (!diff->Binary && !diff->Submodule && diff->Hunks.empty()) return refusal(kSelectionOp, "path has no unstaged changes");
  stashSelectionPlan plan;
  plan.path = e.path;
  plan.whole = e.whole;
  plan.counts = stashSelectionStats(e, *diff);
  if (e.whole) return plan;
  if (plan.counts.additions + plan.counts.deletions == 0) return refusal(kSelectionOp, "selection contains no changed lines");
  if (diff->Binary) return refusal(kSelectionOp, "binary changes cannot be stashed by hunk");
  auto mixed = g.worktreeMixed(st, e.path);
  if (!mixed.ok()) return mixed.error();
  if (*mixed) return apperr::New(apperr::Kind::GitMixedEndings, kSelectionOp, "mixed line endings cannot be stashed by hunk");
  auto patch = planPatch(e.ops, *diff, false);
  if (!patch.ok()) return apperr::New(apperr::Kind::Validation, "git.stash.selection.patch", "", patch.error());
  plan.patch = std::move(*patch);
  for (const auto& op : e.ops) plan.hasLines = plan.hasLines || !op.Lines.empty();
  const auto rest = complementStashOps(e, *diff);
  if (!rest.empty()) {
    auto remainder = planPatch(rest, *diff, false);
    if (!remainder.ok()) return apperr::New(apperr::Kind::Validation, "git.stash.selection.patch", "", remainder.error());
    plan.remainder = std::move(*remainder);
  }
  return plan;
}

Err stagePlans(const ctx::Context& c, repoState& st, const std::vector<stashSelectionPlan>& plans) {
  for (const auto& p : plans) {
    Err e = p.whole ? git::StageFile(c, st.runner.Literal(), p.path) : git::ApplyCached(c, st.runner, p.patch, false);
    if (e) return e;
  }
  return nullptr;
}

// Puts the stash list, the index and the saved files back as far as it can;
// the snapshot stays in the store whatever happens here. False when the index
// may not be back: its journal then stays for the next open.
bool rollbackStashSelection(Git& g, Recovery& r, const ctx::Context& c, repoState& st,
                                   const std::vector<std::string>& paths, const std::string& folder,
                                   const std::vector<std::string>& deleted, int countBefore) {
  // The git that failed may have died holding its locks; none of the
  // commands below could run under them.
  for (const auto& lock : clearDeadGitLocks(st.repo.GitDir, st.repo.Root, DeadGitLocks::IndexAndRefs)) {
    g.logger().Info("lock of a git that died removed before a rollback", {{"lock", lock}});
  }
  bool done = true;
  if (countBefore >= 0) {
    auto now = git::Stashes(c, st.runner);
    if (now.ok()) {
      for (int extra = static_cast<int>(now->size()) - countBefore; extra > 0; --extra) {
        if (git::DropStash(c, st.runner, "stash@{0}")) break;
      }
    }
  }
  if (Err e = git::ResetPaths(c, st.runner, paths)) {
    g.logger().Warn("partial stash index rollback failed", {{"error", e}});
    done = false;
  }
  if (!folder.empty()) {
    if (Err e = r.restoreAbortTree(c, st.runner, st.repo.Root, folder)) {
      g.logger().Warn("partial stash worktree rollback failed", {{"error", e}});
    }
  }
  // A file deleted before the stash may have come back with a stash that was
  // undone: it was absent, so absent it is again.
  for (const auto& p : deleted) {
    if (!snapfs::safeRelative(p) || !snapfs::insideTree(st.repo.Root, p)) continue;
    const std::string abs = st.repo.Root + "/" + p;
    struct stat sb {};
    if (::lstat(abs.c_str(), &sb) != 0 || S_ISDIR(sb.st_mode)) continue;
    if (::unlink(abs.c_str()) != 0) g.logger().Warn("partial stash deletion not restored", {{"path", p}});
  }
  return done;
}

// Reached when the staged-only stash refused chosen lines inside a hunk: the
// work-tree files are made equal to the staged choice so the push has
// nothing left to separate, and the unchosen lines go back afterwards.
Err applyStashSelectionFallback(const ctx::Context& c, repoState& st,
                                       const std::vector<stashSelectionPlan>& plans, const std::string& label) {
  if (Err e = stagePlans(c, st, plans)) return e;
  for (const auto& p : plans) {
    if (Err e = git::CheckoutIndexFile(c, st.runner, p.path)) return e;
  }
  if (Err e = git::CreateStash(c, st.runner, label, false, true, {})) return e;
  for (const auto& p : plans) {
    if (p.remainder.empty()) continue;
    if (Err e = git::ApplyWorktree(c, st.runner, p.remainder, false)) return e;
  }
  return nullptr;
}

}  // namespace

Result<model::StashSelectionResult> StashesArea::StashSelection(const ctx::Context& c, const std::string& id,
                                                        const model::StashSelectionRequest& req) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  stashNormalizeRules rules;
  rules.op = std::string(kSelectionOp);
  rules.conflictingExpected = [](const std::string&) {
    return apperr::New(apperr::Kind::GitStale, "git.stash.selection.stale", "the diff changed since it was shown");
  };
  auto entries = normalizeStashSelections(req.Paths, rules);
  if (!entries.ok()) return entries.error();
  if (Err e = requirePartialStashSupport(c)) return e;
  Recovery* store = recoveryStore();
  if (!store) return apperr::New(apperr::Kind::NotConfigured, kSelectionOp, "no snapshot store");
  std::string label(base::TrimSpace(req.Message));
  if (label.empty()) label = "Partial stash";

  held->lockWrite();
  if (Err e = requireCleanIndex(c, st)) return e;
  auto status = git::ReadStatus(c, st.runner);
  if (!status.ok()) return classify(c, "git.stash.selection.status", status.error());
  std::map<std::string, const git::FileStatus*> byPath;
  for (const auto& f : status->Files) byPath.emplace(f.Path, &f);

  model::StashSelectionResult out;
  std::vector<stashSelectionPlan> plans;
  std::vector<std::string> paths;
  for (const auto& e : *entries) {
    auto plan = planEntry(*git_, c, st, e, byPath);
    if (!plan.ok()) return plan.error();
    ++out.Files;
    out.Hunks += plan->counts.hunks;
    out.Additions += plan->counts.additions;
    out.Deletions += plan->counts.deletions;
    paths.push_back(plan->path);
    plans.push_back(std::move(*plan));
  }

  auto snap = store->snapshotWorktreeMode(c, st, id, label, false, "stash-selection", paths);
  if (!snap.ok()) return snap.error();
  const std::string folder = snap->Folder;
  int countBefore = -1;
  if (auto list = git::Stashes(c, st.runner); list.ok()) countBefore = static_cast<int>(list->size());
  // A kill from here on leaves the rollback undone: the journal lets the next
  // open put the index back.
  if (Err e = store->BeginIndexJournal(c, st, id, "stash-selection", paths)) {
    if (!snap->Snap.ID.empty()) (void)store->DeleteSnapshot(id, snap->Snap.ID);
    return e;
  }
  // Ended unless a rollback could not put the index back: the next open
  // finishes it from the journal.
  struct journalEnd {
    Recovery& r;
    const std::string& id;
    bool keep = false;
    ~journalEnd() {
      if (!keep) r.EndIndexJournal(id);
    }
  } ended{*store, id};
  auto rollback = [&] {
    if (!rollbackStashSelection(*git_, *store, c, st, paths, folder, snap->Deleted, countBefore)) ended.keep = true;
  };

  if (Err e = stagePlans(c, st, plans)) {
    rollback();
    return apperr::New(apperr::Kind::GitStashFailed, "git.stash.selection.apply", "", e);
  }
  if (Err pushErr = git::CreateStash(c, st.runner, label, false, true, {})) {
    rollback();
    bool anyLines = false;
    for (const auto& p : plans) anyLines = anyLines || p.hasLines;
    if (!anyLines) return apperr::New(apperr::Kind::GitStashFailed, "git.stash.selection.push", "", pushErr);
    if (Err e = applyStashSelectionFallback(c, st, plans, label)) {
      rollback();
      return apperr::New(apperr::Kind::GitStashFailed, "git.stash.selection.push", "partial-line fallback failed: " + e.Text(),
                         pushErr);
    }
  }
  if (!folder.empty()) store->recordAbortSnapshotState(st.repo.Root, folder);
  out.Ref = "stash@{0}";
  out.Message = label;
  out.Snapshot = snap->Snap;
  return out;
}

}  // namespace fq::service
