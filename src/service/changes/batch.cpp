// Batch stage and batch discard: per-path outcomes, the index journal of a
// stage, one snapshot for a discard, and the journal kept while it runs.
#include "service/changes/batch.h"

#include <sys/stat.h>

#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

#include "base/text.h"
#include "git/diff.h"
#include "git/index.h"
#include "git/status.h"
#include "service/core/classify.h"
#include "service/changes/filecheck.h"
#include "service/changes/changes.h"
#include "service/core/git.h"
#include "service/recovery/snapshots.h"

namespace fq::service {

namespace {

constexpr size_t kMaxBatchArgBytes = 100000;
constexpr size_t kReasonRunes = 400;

bool changed(char32_t code) { return code != '.' && code != 0; }

bool existsInWorktree(const repoState& st, const std::string& path) {
  struct stat sb {};
  return ::lstat((st.repo.Root + "/" + path).c_str(), &sb) == 0;
}

void skip(model::BatchOutcome& out, const std::string& path, const char* reason) {
  out.Skipped.push_back(path);
  out.SkipReasons[path] = reason;
}

void fail(model::BatchOutcome& out, const std::string& path, const Err& err, bool locked) {
  out.Failed.push_back(path);
  out.FailureReasons[path] = failureReason(err);
  out.Locked = out.Locked || locked;
}

std::map<std::string, const git::FileStatus*> indexByPath(const git::Status& s) {
  std::map<std::string, const git::FileStatus*> m;
  for (const auto& f : s.Files) m.emplace(f.Path, &f);
  return m;
}

// The status entry a batch may act on, or none with the reason recorded: a
// path the status does not list ("nothing", or "missing" from the work tree)
// or a conflicted one.
const git::FileStatus* actionable(model::BatchOutcome& out, const repoState& st,
                                  const std::map<std::string, const git::FileStatus*>& byPath,
                                  const std::string& path) {
  auto it = byPath.find(path);
  if (it == byPath.end()) {
    skip(out, path, existsInWorktree(st, path) ? "nothing" : "missing");
    return nullptr;
  }
  if (it->second->Conflict) {
    skip(out, path, "conflict");
    return nullptr;
  }
  return it->second;
}

}  // namespace

std::vector<std::string> uniquePaths(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& p : paths) {
    std::string t(base::TrimSpace(p));
    if (t.empty() || !seen.insert(t).second) continue;
    out.push_back(std::move(t));
  }
  return out;
}

std::string failureReason(const Err& err) {
  if (!err) return {};
  std::string text;
  if (const auto* ce = err.As<git::CommandError>()) {
    text = base::TrimSpace(ce->Stderr);
    if (text.empty()) text = base::TrimSpace(ce->Stdout);
  }
  if (text.empty()) text = base::TrimSpace(err.Text());
  if (base::RuneCount(text) <= kReasonRunes) return text;
  size_t i = 0;
  for (size_t n = 0; n < kReasonRunes; ++n) i += static_cast<size_t>(base::DecodeRune(text, i).size);
  return text.substr(0, i) + "…";
}

// [SECTION] batch stage

Err Changes::batchStagePerPath(const ctx::Context& c, repoState& st, const std::vector<std::string>& todo, bool unstage,
                           model::BatchOutcome& out) {
  for (const auto& p : todo) {
    Err e = unstage ? git::UnstageFile(c, st.runner, p) : git::StageFile(c, st.runner, p);
    if (!e) {
      out.Succeeded.push_back(p);
      continue;
    }
    fail(out, p, e, apperr::Is(classify(c, "git.batch.stage", e), apperr::Kind::GitLocked));
  }
  return nullptr;
}

Result<model::BatchOutcome> Changes::BatchStage(const ctx::Context& c, const std::string& id,
                                            const std::vector<std::string>& paths, bool unstage,
                                            model::BatchOutcome* partial) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  model::BatchOutcome out;
  out.RepoID = id;
  out.Action = unstage ? "unstage" : "stage";
  auto give = [&](Err e) -> Result<model::BatchOutcome> {
    if (partial) *partial = out;
    return e;
  };

  held->lockWrite();
  // Each planned path with the arguments it adds (a rename's unstage names both sides).
  std::vector<std::pair<std::string, std::vector<std::string>>> todo;
  bool unborn = false;
  if (unstage) {
    auto status = git::ReadStatus(c, st.runner);
    if (!status.ok()) return give(classify(c, "git.batch.status", status.error()));
    unborn = status->Unborn;
    const auto byPath = indexByPath(*status);
    for (const auto& p : uniquePaths(paths)) {
      const git::FileStatus* found = actionable(out, st, byPath, p);
      if (!found) continue;
      const git::FileStatus& f = *found;
      if (f.Untracked) {
        skip(out, p, "untracked");
        continue;
      }
      if (!changed(f.Index)) {
        skip(out, p, "unstage-state");
        continue;
      }
      std::vector<std::string> a{p};
      if (!f.OrigPath.empty() && f.OrigPath != p) a.push_back(f.OrigPath);
      todo.emplace_back(p, std::move(a));
    }
  } else {
    // Staging reads only the work tree's side: HEAD against the index would
    // change no decision here.
    auto changes = git::ReadWorktreeChanges(c, st.runner);
    if (!changes.ok()) return give(classify(c, "git.batch.status", changes.error()));
    constexpr char kUntracked = '?', kUnmerged = 'U';
    std::unordered_map<std::string_view, char> byPath;
    byPath.reserve(changes->Tracked.size() + changes->Untracked.size());
    for (const auto& [letter, path] : changes->Tracked) {
      auto [it, fresh] = byPath.emplace(path, letter);
      if (letter == kUnmerged) it->second = kUnmerged;
    }
    for (const auto& path : changes->Untracked) byPath.emplace(path, kUntracked);
    for (const auto& p : uniquePaths(paths)) {
      auto it = byPath.find(p);
      if (it == byPath.end()) {
        skip(out, p, existsInWorktree(st, p) ? "nothing" : "missing");
        continue;
      }
      if (it->second == kUnmerged) {
        skip(out, p, "conflict");
        continue;
      }
      if (it->second != kUntracked && fileHasConflictMarkers(st.repo.Root + "/" + p)) {
        skip(out, p, "markers");
        continue;
      }
      todo.emplace_back(p, std::vector<std::string>{p});
    }
  }
  if (todo.empty()) return out;
  // More than one path may take more than one command (a long plan, a failed
  // chunk retried path by path): what the index was goes into the journal
  // first, for the next open to put back after a kill.
  if (todo.size() > 1) {
    std::vector<std::string> touched;
    for (const auto& entry : todo) touched.insert(touched.end(), entry.second.begin(), entry.second.end());
    if (Err e = deps_.recovery->BeginIndexJournal(c, st, id, out.Action, touched)) return give(e);
  }
  struct journalEnd {
    RecoveryStore& r;
    const std::string& id;
    bool begun;
    ~journalEnd() {
      if (begun) r.EndIndexJournal(id);
    }
  } ended{*deps_.recovery, id, todo.size() > 1};

  // The argument bound holds per command: a long plan becomes as many commands
  // as it needs, and only a chunk that failed is retried path by path. A stage
  // hands its paths to git on standard input, where no bound applies, so it is
  // one command: each more would load and write the whole index again.
  const size_t bound = unstage ? kMaxBatchArgBytes : std::numeric_limits<size_t>::max();
  size_t next = 0;
  while (next < todo.size()) {
    std::vector<std::string> chunk, args;
    size_t length = 0;
    for (; next < todo.size(); ++next) {
      size_t add = 0;
      for (const auto& a : todo[next].second) add += a.size() + 1;
      if (!chunk.empty() && length + add > bound) break;
      length += add;
      chunk.push_back(todo[next].first);
      args.insert(args.end(), todo[next].second.begin(), todo[next].second.end());
    }
    if (length > bound) {
      // One path alone beyond the bound: git is asked for it by itself.
      (void)batchStagePerPath(c, st, chunk, unstage, out);
      continue;
    }
    Err e = !unstage          ? git::StageFiles(c, st.runner, args)
            : unborn         ? git::RemoveCached(c, st.runner, args)
                             : git::UnstageFiles(c, st.runner, args);
    if (!e) {
      out.Succeeded.insert(out.Succeeded.end(), chunk.begin(), chunk.end());
      continue;
    }
    if (c.IsDone()) return give(classify(c, "git.batch.stage", e));
    if (apperr::Is(classify(c, "git.batch.stage", e), apperr::Kind::GitLocked)) {
      // One lock stops every path the same way; asking git again per path would only repeat it.
      for (const auto& p : chunk) fail(out, p, e, true);
      continue;
    }
    (void)batchStagePerPath(c, st, chunk, unstage, out);
  }
  return out;
}

// [SECTION] batch discard

Result<Changes::BatchDiscardResult> Changes::BatchDiscard(const ctx::Context& c, const std::string& id,
                                                  const std::vector<std::string>& paths,
                                                  model::BatchOutcome* partial) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  auto status = git::ReadStatus(c, st.runner);
  if (!status.ok()) return classify(c, "git.batch.status", status.error());
  const auto byPath = indexByPath(*status);

  BatchDiscardResult res;
  model::BatchOutcome& out = res.Outcome;
  out.RepoID = id;
  out.Action = "discard";
  auto give = [&](Err e) -> Result<BatchDiscardResult> {
    if (partial) *partial = out;
    return e;
  };
  std::vector<std::string> todo;
  for (const auto& p : uniquePaths(paths)) {
    const git::FileStatus* found = actionable(out, st, byPath, p);
    if (!found) continue;
    const git::FileStatus& f = *found;
    if (f.Untracked || changed(f.Index) || changed(f.Worktree)) {
      todo.push_back(p);
    } else {
      skip(out, p, "nothing");
    }
  }
  if (todo.empty()) return res;

  auto snap = deps_.recovery->SnapshotWorktree(c, st, id, "fernquill: discard " + std::to_string(todo.size()) + " files",
                                               false, "discard-batch", todo);
  if (!snap.ok()) return give(snap.error());
  if (snap->Snap.ID.empty()) {
    if (deps_.recovery->Available() && !snap->NothingToSave) {
      return give(apperr::New(apperr::Kind::GitSnapshot, "git.discard.batch", "could not snapshot the batch"));
    }
    if (!deps_.recovery->Available()) {
      logger_.Warn("no recovery snapshot taken", {{"action", "discard-batch"}, {"reason", "no snapshot store"}});
    }
  }
  if (Err e = deps_.recovery->StartBatchJournal(id, todo)) {
    if (!snap->Snap.ID.empty()) (void)deps_.recovery->DeleteSnapshot(id, snap->Snap.ID);
    return give(e);
  }
  for (const auto& p : todo) {
    auto done = discardPath(c, id, p);
    if (done.ok()) {
      out.Succeeded.push_back(p);
      deps_.recovery->UpdateBatchJournal(id, p, "succeeded");
      continue;
    }
    fail(out, p, done.error(), apperr::Is(classify(c, "git.batch.discard", done.error()), apperr::Kind::GitLocked));
    deps_.recovery->UpdateBatchJournal(id, p, "failed");
  }
  (void)deps_.recovery->ClearBatchJournal(id);
  deps_.recovery->RecordSnapshotState(st.repo.Root, snap->Folder);
  if (!snap->Snap.ID.empty()) res.Snapshots.push_back(snap->Snap);
  return res;
}

Result<model::Snapshot> Changes::discardPath(const ctx::Context& c, const std::string& id, const std::string& rawPath) {
  // The batch's own snapshot already saved the file.
  return discardFile(*git_, nullptr, c, id, rawPath);
}

}  // namespace fq::service
