// A stash entry's diff of one file with its fingerprint, and restoring chosen
// hunks, lines or whole files of a stash entry into the work tree: tested
// against the work tree first, saved in an abort snapshot, never touching the
// stash entry or the index.
#include <algorithm>
#include <map>
#include <set>

#include "base/text.h"
#include "git/diff.h"
#include "git/index.h"
#include "git/objects.h"
#include "git/refvalues.h"
#include "git/revisions.h"
#include "git/stash.h"
#include "git/sync.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/stashes/stashes.h"
#include "service/recovery/snapfs.h"
#include "service/recovery/snapshots.h"
#include "service/stashes/stashselection.h"
#include "service/changes/status.h"

namespace fq::service {

namespace {

// Shows one file of a stash entry with a fingerprint, and writes chosen parts of an entry back
// into the work tree. A ref is first resolved to a commit id, and the later reads use that id.
// StashDiff returns the fingerprint; a later RestoreStashSelection may send it back, and
// planRestore refuses when it no longer matches. The restore runs in fixed stages under the write
// lock: plan every path, save a snapshot, test the patches, write patches, then write whole files.
// A refusal before the writing stages leaves the work tree as it was.
constexpr std::string_view kRestoreOp = "git.stash.restore-selection";
// Limits only the diff shown by StashDiff; the fingerprint is taken from the full text.
constexpr int kStashDiffLines = 5000;

// A plan is of one of two kinds: a non-empty source means a whole-file restore, an empty one means
// that patch is to be applied. The loops in RestoreStashSelection tell them apart by source alone.
struct stashRestorePlan {
  std::string path;
  std::string source;  // whole file: the commit to restore from
  std::string patch;
  stashSelectionCounts counts;
  // Set when the work tree already holds the change, so there is nothing to write.
  bool skipped = false;
};

struct stashTarget {
  std::string ref;
  std::string path;
};

Result<stashTarget> stashRestoreTarget(const std::string& rawRef, const std::string& rawPath) {
  stashTarget t{std::string(base::TrimSpace(rawRef)), std::string(base::TrimSpace(rawPath))};
  if (t.ref.empty() || looksLikeOption(t.ref)) return apperr::New(apperr::Kind::Validation, "git.stash.diff", "invalid stash");
  if (t.path.empty() || looksLikeOption(t.path) || t.path.find('\0') != std::string::npos) {
    return apperr::New(apperr::Kind::Validation, "git.stash.diff", "invalid path");
  }
  return t;
}

// Turns a ref such as stash@{0} into a commit id. The ref can come to mean another entry after a
// push or drop, while the id keeps naming the same content. An empty id counts as not found.
Result<std::string> stashRestoreOID(const ctx::Context& c, repoState& st, const std::string& ref) {
  auto oid = git::StashOID(c, st.runner, ref);
  if (!oid.ok() || oid->empty()) return apperr::New(apperr::Kind::GitStashFailed, kRestoreOp, "stash entry not found: " + ref);
  return *oid;
}

struct stashPathDiff {
  std::string fingerprint;
  git::Diff diff;
};

// A rename or copy maps both of its paths to its letter.
std::map<std::string, char> parseNameStatus(std::string_view out) {
  std::map<std::string, char> letters;
  std::vector<std::string_view> pieces;
  for (size_t start = 0; start < out.size();) {
    size_t end = out.find('\0', start);
    // A last piece without a closing NUL is still kept.
    if (end == std::string_view::npos) end = out.size();
    pieces.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  // A status is followed by one path, or by two for R and C. The pieces R100, a, b, M, c give a
  // and b the letter R and c the letter M.
  for (size_t i = 0; i < pieces.size();) {
    const std::string_view status = base::TrimSpace(pieces[i]);
    if (status.empty()) {
      ++i;
      continue;
    }
    // A status with no path after it ends the parse; the pairs read so far are kept.
    if (i + 1 >= pieces.size()) break;
    letters[std::string(pieces[i + 1])] = status.front();
    if ((status.front() == 'R' || status.front() == 'C') && i + 2 < pieces.size()) {
      letters[std::string(pieces[i + 2])] = status.front();
      i += 3;
      continue;
    }
    i += 2;
  }
  return letters;
}

// Reads the change three times: parsed for display and for patches, then as text in two forms for
// the fingerprint. The stash commit is compared with its first parent, the commit it was made on,
// so the current work tree has no influence.
Result<stashPathDiff> stashRestoreDiff(Git& g, const ctx::Context& c, repoState& st, const std::string& oid,
                                       const std::string& path) {
  git::DiffOptions opts;
  const int64_t context = g.settings().Git.DiffContext;
  // A negative setting falls back to 3 context lines; 0 is kept as 0.
  opts.Context = context < 0 ? 3 : static_cast<int>(context);
  opts.OldRev = oid + "^1";
  opts.NewRev = oid;
  opts.Path = path;
  auto shown = git::ReadDiff(c, st.runner, opts);
  if (!shown.ok()) return classify(c, kRestoreOp, shown.error());
  auto text = git::RevisionDiffText(c, st.runner, oid + "^1", oid, path);
  if (!text.ok()) return classify(c, kRestoreOp, text.error());
  auto raw = git::RevisionDiffText(c, st.runner, oid + "^1", oid, path, true);
  if (!raw.ok()) return classify(c, kRestoreOp, raw.error());
  // The NULs mark where each part ends, so bytes moving from one part to the next change the hash.
  // Changing this layout would make every fingerprint already handed out look stale.
  std::string input = path;
  input.push_back('\0');
  input += *raw;
  input.push_back('\0');
  input += *text;
  return stashPathDiff{snapfs::sha256Hex(input), std::move(*shown)};
}

Result<std::map<std::string, char>> stashRestoreStatuses(const ctx::Context& c, const git::Runner& r,
                                                         const std::string& oid) {
  auto out = git::NameStatusWithRenames(c, r, oid + "^1", oid);
  if (!out.ok()) return out.error();
  return parseNameStatus(*out);
}

bool stashRestoreHasUntracked(const ctx::Context& c, const git::Runner& r, const std::string& oid,
                              const std::string& path) {
  // An entry made without untracked files has no third parent, which is a normal answer of false
  // here, not an error.
  if (!git::VerifyRevision(c, r, oid + "^3", {.quiet = true}).ok()) return false;
  return git::ObjectExists(c, r, oid + "^3:" + path);
}

Result<std::vector<stashSelectionPath>> stashRestoreNormalize(const std::vector<model::StashPathSelection>& in) {
  stashNormalizeRules rules;
  rules.op = std::string(kRestoreOp);
  rules.opFailureIsInvalidHunk = true;
  // Uses the same kind and text as the fingerprint mismatch in planRestore, so callers handle one
  // stale error.
  rules.conflictingExpected = [](const std::string& path) {
    return apperr::New(apperr::Kind::GitStale, kRestoreOp, "the stash changed since it was shown: " + path);
  };
  return normalizeStashSelections(in, rules);
}

// Decides how one path will be restored and writes nothing, so an error here can still refuse the
// whole request.
Result<stashRestorePlan> planRestore(Git& g, const ctx::Context& c, repoState& st, const std::string& oid,
                                     const std::map<std::string, char>& letters, const stashSelectionPath& e) {
  stashRestorePlan plan;
  plan.path = e.path;
  auto letter = letters.find(e.path);
  // Untracked files are not in the diff against the first parent, so a path without a letter is
  // looked up in the third parent before it is called stale.
  if (letter == letters.end()) {
    if (!stashRestoreHasUntracked(c, st.runner, oid, e.path)) {
      return apperr::New(apperr::Kind::GitStale, kRestoreOp, "path is no longer in the stash: " + e.path);
    }
    if (!e.whole) {
      return apperr::New(apperr::Kind::Validation, kRestoreOp, "untracked stash entries can only be restored whole: " + e.path);
    }
    plan.source = oid + "^3";
    return plan;
  }
  auto d = stashRestoreDiff(g, c, st, oid, e.path);
  if (!d.ok()) return d.error();
  // The fingerprint is optional: an empty one skips this check.
  if (!e.expected.empty() && e.expected != d->fingerprint) {
    return apperr::New(apperr::Kind::GitStale, kRestoreOp, "the stash changed since it was shown: " + e.path);
  }
  // Counted for whole files too. Untracked files have returned above and keep the default counts.
  plan.counts = stashSelectionStats(e, d->diff);
  if (e.whole) {
    plan.source = oid;
    return plan;
  }
  if (letter->second == 'C' || letter->second == 'D' || letter->second == 'R') {
    return apperr::New(apperr::Kind::Validation, kRestoreOp, "renames and deletions can only be restored whole: " + e.path);
  }
  if (d->diff.Binary || d->diff.Submodule) {
    return apperr::New(apperr::Kind::Validation, kRestoreOp, "binary or submodule changes can only be restored whole: " + e.path);
  }
  if (d->diff.Hunks.empty()) return apperr::New(apperr::Kind::GitStale, kRestoreOp, "path has no change in this stash: " + e.path);
  auto patch = planPatch(e.ops, d->diff, false);
  // A selection that cannot be turned into a patch is reported as stale, with the cause attached.
  if (!patch.ok()) return apperr::New(apperr::Kind::GitStale, "git.stash.restore-selection.patch", "", patch.error());
  plan.patch = std::move(*patch);
  return plan;
}

// The files written so far, in plan order.
std::vector<std::string> writtenInOrder(const std::vector<stashRestorePlan>& plans,
                                        const std::set<std::string>& written) {
  std::vector<std::string> out;
  // The set is sorted by name, so the plans are walked instead to keep the order of the request.
  for (const auto& p : plans) {
    if (written.count(p.path)) out.push_back(p.path);
  }
  return out;
}

}  // namespace

Err StashesArea::requireStashRestoreSupport(const ctx::Context& c) {
  auto bin = binary(c);
  if (!bin.ok()) return bin.error();
  // git restore first appeared in Git 2.23, so 2.22 is refused and 2.23 accepted.
  if (gitVersionAtLeast(bin->Version, 2, 23)) return nullptr;
  return apperr::New(apperr::Kind::GitStashUnsupported, kRestoreOp, "stash restore requires Git 2.23 or newer; found " + bin->Version);
}

Result<model::Diff> StashesArea::StashDiff(const ctx::Context& c, const std::string& id, const std::string& ref,
                                   const std::string& path) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  auto target = stashRestoreTarget(ref, path);
  if (!target.ok()) return target.error();
  if (Err e = requireStashRestoreSupport(c)) return e;
  auto oid = stashRestoreOID(c, st, target->ref);
  if (!oid.ok()) return oid.error();
  auto d = stashRestoreDiff(*git_, c, st, *oid, target->path);
  if (!d.ok()) return d.error();
  model::Diff out = displayDiff(std::move(d->diff), kStashDiffLines);
  out.Fingerprint = std::move(d->fingerprint);
  return out;
}

Err StashesArea::RestoreStashSelection(const ctx::Context& c, const std::string& id, const std::string& rawRef,
                               const model::RestoreStashSelectionRequest& req,
                               model::RestoreStashSelectionResult& out) {
  // Cleared first so that nothing from an earlier call remains. After a failure, out can still
  // hold the snapshot, the conflicts and the paths already written.
  out = {};
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  const std::string ref(base::TrimSpace(rawRef));
  if (ref.empty() || looksLikeOption(ref)) return apperr::New(apperr::Kind::Validation, kRestoreOp, "invalid stash");
  auto entries = stashRestoreNormalize(req.Paths);
  if (!entries.ok()) return entries.error();
  if (Err e = requireStashRestoreSupport(c)) return e;
  Recovery* store = recoveryStore();
  if (!store) return apperr::New(apperr::Kind::NotConfigured, kRestoreOp, "no snapshot store");

  // Taken before the ref is resolved, so that planning, snapshot and writes see one state among
  // all holders of this lock.
  held->lockWrite();
  auto oid = stashRestoreOID(c, st, ref);
  if (!oid.ok()) return oid.error();
  out.Ref = ref;
  auto letters = stashRestoreStatuses(c, st.runner, *oid);
  if (!letters.ok()) return classify(c, kRestoreOp, letters.error());
  std::vector<stashRestorePlan> plans;
  std::vector<std::string> paths;
  for (const auto& e : *entries) {
    auto plan = planRestore(*git_, c, st, *oid, *letters, e);
    if (!plan.ok()) return plan.error();
    paths.push_back(e.path);
    plans.push_back(std::move(*plan));
  }

  // Saved before any write and covering every planned path, including those later skipped.
  auto snap = store->snapshotWorktreeMode(c, st, id, "Restore selection from " + ref, true,
                                          "restore-stash-selection", paths);
  if (!snap.ok()) return snap.error();
  out.Snapshot = snap->Snap;
  const std::string folder = snap->Folder;
  // Records the files as this restore leaves them, and must therefore run after the last write on
  // each path that calls it. An empty folder means there is nothing to record against.
  auto recordStates = [&] {
    if (!folder.empty()) store->recordAbortSnapshotState(st.repo.Root, folder);
  };

  for (auto& p : plans) {
    if (!p.source.empty()) continue;
    // Forward test first, then reverse. For a patch turning "a" into "b", a file with "a" passes
    // forward and is written later, one with "b" passes only in reverse and is skipped, and one
    // with "c" fails both and is a conflict.
    if (!git::CheckWorktree(c, st.runner, p.patch, false)) continue;
    if (!git::CheckWorktree(c, st.runner, p.patch, true)) {
      p.skipped = true;
      continue;
    }
    out.Conflicts.push_back(p.path);
  }
  // Reached after every patch has been tested, so the error names all conflicts at once and no
  // file has been changed.
  if (!out.Conflicts.empty()) {
    recordStates();
    return apperr::New(apperr::Kind::GitConflict, kRestoreOp, "patch does not apply: " + base::Join(out.Conflicts, ", "));
  }

  std::set<std::string> written;
  for (const auto& p : plans) {
    if (!p.source.empty() || p.skipped) continue;
    if (Err e = git::ApplyWorktree(c, st.runner, p.patch, false)) {
      // Earlier patches stay in the work tree, so they are reported together with the snapshot
      // that can undo them.
      out.Paths = writtenInOrder(plans, written);
      out.Conflicts = {p.path};
      recordStates();
      return apperr::New(apperr::Kind::GitStashFailed, "git.stash.restore-selection.apply", "path did not apply: " + p.path, e);
    }
    written.insert(p.path);
  }
  std::vector<std::pair<std::string, std::string>> sources;
  for (const auto& p : plans) {
    if (!p.source.empty()) sources.emplace_back(p.path, p.source);
  }
  // A source is either the stash commit or its third parent, so there are at most two groups.
  for (const auto& [source, group] : groupBySource(sources)) {
    if (Err e = restoreFromSource(c, st.runner, source, group)) {
      out.Paths = writtenInOrder(plans, written);
      // The group goes to git in one call, so a failure is charged to all its paths; out.Paths
      // lists only work finished before it.
      out.Conflicts = group;
      recordStates();
      return apperr::New(apperr::Kind::GitStashFailed, "git.stash.restore-selection.restore",
                         "paths did not restore: " + base::Join(group, ", "), e);
    }
    written.insert(group.begin(), group.end());
  }

  for (const auto& p : plans) {
    if (p.skipped) {
      out.Skipped.push_back(p.path);
      continue;
    }
    out.Paths.push_back(p.path);
    // Skipped paths add nothing to the totals.
    ++out.Files;
    out.Hunks += p.counts.hunks;
    out.Additions += p.counts.additions;
    out.Deletions += p.counts.deletions;
  }
  // If every path was skipped, nothing was written and no new state is recorded.
  if (!out.Paths.empty()) recordStates();
  return nullptr;
}

}  // namespace fq::service
