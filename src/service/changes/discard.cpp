// Discards of one file, hunk, chosen lines or plan, each saved in a recovery
// snapshot before anything is thrown away.
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "base/text.h"
#include "git/diff.h"
#include "git/index.h"
#include "git/objects.h"
#include "git/status.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/recovery/snapfs.h"
#include "service/recovery/snapshots.h"

namespace fq::service {

namespace fs = std::filesystem;

namespace {

bool changedLetter(char32_t code) { return code != '.' && code != 0; }

// The work-tree file git is about to rewrite, when there is one to keep: a
// file git recreates has no bytes of the user's to lose.
std::string preimageOf(const std::string& abs) {
  struct stat sb {};
  if (::lstat(abs.c_str(), &sb) != 0 || !(S_ISREG(sb.st_mode) || S_ISLNK(sb.st_mode))) return {};
  return abs;
}

// Git stopped part-way (it failed, or it died): what it left in the file is
// not known, and the snapshot written before it ran puts the file back.
Err failedAfterSnapshot(const ctx::Context& c, const std::string& op, const Err& e, const model::Snapshot& snap) {
  Err cause = classify(c, op, e);
  // A git that could not take its lock wrote nothing: the lock is the news.
  if (snap.ID.empty() || apperr::Is(cause, apperr::Kind::GitLocked)) return cause;
  return apperr::New(apperr::Kind::GitSnapshotKept, op,
                     "git stopped before the discard was done; snapshot " + snap.ID + " puts the file back as it was", cause);
}


Err removeWorktreeFile(const std::string& abs) {
  std::error_code ec;
  fs::remove(abs, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return apperr::New(apperr::Kind::GitSnapshot, "git.discard.remove", "", NewError(ec.message()));
  }
  return nullptr;
}

bool worktreeChanged(const git::Diff& d) {
  return d.Binary || d.Submodule || !d.Hunks.empty() ||
         (!d.OldMode.empty() && !d.NewMode.empty() && d.OldMode != d.NewMode) ||
         (!d.OldPath.empty() && !d.NewPath.empty() && d.OldPath != d.NewPath);
}

bool hasContent(const git::Diff& d) {
  return d.Submodule || !d.Hunks.empty() || (!d.OldMode.empty() && !d.NewMode.empty() && d.OldMode != d.NewMode);
}

// Refusals shared by hunk, line and plan discards, in their order.
Err refuseStale(Git& g, const ctx::Context& c, repoState& st, const std::string& path, const std::string& expected,
                const std::string& op, const std::string& staleOp) {
  auto mixed = g.worktreeMixed(st, path);
  if (!mixed.ok()) return mixed.error();
  if (*mixed) return apperr::New(apperr::Kind::GitMixedEndings, op, "mixed line endings cannot be discarded by hunk");
  if (expected.empty()) return nullptr;
  auto fp = g.fileFingerprint(c, st, path, false);
  if (!fp.ok()) return fp.error();
  if (*fp != expected) return apperr::New(apperr::Kind::GitStale, staleOp, "the diff changed since it was shown");
  return nullptr;
}

Result<model::Snapshot> discardDiffPatch(Recovery& r, Git& g, const ctx::Context& c, const std::string& id,
                                         const std::string& rawPath, int hunk, const std::vector<int>& lines,
                                         const std::string& expected) {
  const std::string op = lines.empty() ? "git.discard.hunk" : "git.discard.lines";
  auto held = g.begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  const std::string path(base::TrimSpace(rawPath));
  if (path.empty()) return apperr::New(apperr::Kind::Validation, op, "missing path");
  if (hunk < 0) return apperr::New(apperr::Kind::Validation, op, "invalid hunk");
  held->lockWrite();
  if (Err e = refuseStale(g, c, st, path, expected, op, op + ".stale")) return e;
  git::DiffOptions opts;
  opts.Context = static_cast<int>(g.settings().Git.DiffContext);
  opts.Path = path;
  auto read = git::ReadDiff(c, st.runner, opts);
  if (!read.ok()) return classify(c, op + ".diff", read.error());
  git::Diff diff = std::move(*read);
  if (!diff.Binary && !diff.Submodule && diff.Hunks.empty() && git::IsUntracked(c, st.runner, path)) {
    auto [synthetic, ok] = git::UntrackedDiff(st.repo.Root, path);
    if (ok) diff = std::move(synthetic);
  }
  if (diff.Binary) return apperr::New(apperr::Kind::Validation, op, "binary diff");
  // Taking some lines out of an untracked file keeps the file: the patch
  // must modify it, not delete it.
  if (!lines.empty()) diff.NewFile = false;
  auto patch = lines.empty() ? git::HunkPatchForReverse(diff, hunk) : git::LinePatchForReverse(diff, hunk, lines);
  if (!patch.ok()) return apperr::New(apperr::Kind::Validation, op, "", patch.error());
  auto abs = worktreePath(st, path);
  if (!abs.ok()) return abs.error();
  auto snap = r.savePatchSnapshot(id, path, lines.empty() ? "discard-hunk" : "discard-lines", *patch,
                                  preimageOf(*abs));
  if (!snap.ok()) return snap.error();
  if (Err e = git::ApplyWorktree(c, st.runner, *patch, true)) return failedAfterSnapshot(c, op + ".apply", e, *snap);
  r.recordSnapshotState(*abs, *snap);
  return *snap;
}

Result<model::Snapshot> snapshotStagedChange(Recovery& r, const ctx::Context& c, repoState& st,
                                             const std::string& id, const std::string& path,
                                             const git::FileStatus& entry, const std::string& abs,
                                             const git::Diff& staged, const std::string& stagedPatch,
                                             const std::string& expected) {
  const bool added = entry.Index == 'A';
  if (!added && !staged.Binary && hasContent(staged)) {
    return r.savePatchSnapshot(id, path, "discard", stagedPatch, preimageOf(abs));
  }
  if (staged.Binary && !added && entry.OrigPath.empty()) {
    auto bytes = git::ShowObject(c, st.runner.Literal(), ":" + path);
    if (bytes.ok()) return r.saveBytesSnapshot(id, path, "discard", *bytes, expected);
  }
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(abs, ec))) return apperr::New(apperr::Kind::Validation, "git.discard", "file has no changes");
  return r.saveFileSnapshot(id, path, "discard", abs, false, expected);
}

}  // namespace

Result<model::Snapshot> Recovery::DiscardHunk(Git& g, const ctx::Context& c, const std::string& id,
                                              const std::string& path, int hunk, const std::string& expected) {
  return discardDiffPatch(*this, g, c, id, path, hunk, {}, expected);
}

Result<model::Snapshot> Recovery::DiscardLines(Git& g, const ctx::Context& c, const std::string& id,
                                               const std::string& path, int hunk, const std::vector<int>& lines,
                                               const std::string& expected) {
  if (lines.empty()) return apperr::New(apperr::Kind::Validation, "git.discard.lines", "missing lines");
  return discardDiffPatch(*this, g, c, id, path, hunk, lines, expected);
}

Result<model::Snapshot> Recovery::DiscardPlan(Git& g, const ctx::Context& c, const std::string& id,
                                              const std::string& rawPath, const std::vector<model::DiffOp>& ops,
                                              const std::string& expected) {
  constexpr std::string_view op = "git.discard.plan";
  auto held = g.begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  const std::string path(base::TrimSpace(rawPath));
  if (path.empty() || ops.empty()) return apperr::New(apperr::Kind::Validation, op, "missing path or operations");
  held->lockWrite();
  auto mixed = g.worktreeMixed(st, path);
  if (!mixed.ok()) return mixed.error();
  if (*mixed) return apperr::New(apperr::Kind::GitMixedEndings, op, "mixed line endings cannot be discarded by hunk");
  // The fingerprint that proves the diff is still the shown one comes from
  // the same reading as the patch's diff.
  std::string fingerprint;
  auto diff = g.planDiff(c, st, path, false, expected.empty() ? nullptr : &fingerprint);
  if (!diff.ok()) return diff.error();
  if (!expected.empty() && fingerprint != expected)
    return apperr::New(apperr::Kind::GitStale, "git.discard.plan.stale", "the diff changed since it was shown");
  if (diff->Binary) return apperr::New(apperr::Kind::Validation, op, "binary diff");
  bool anyLines = false;
  for (const auto& o : ops) anyLines = anyLines || !o.Lines.empty();
  if (anyLines) diff->NewFile = false;
  auto patch = planPatch(ops, *diff, true);
  if (!patch.ok()) return apperr::New(apperr::Kind::Validation, op, "", patch.error());
  auto abs = worktreePath(st, path);
  if (!abs.ok()) return abs.error();
  auto snap = savePatchSnapshot(id, path, anyLines ? "discard-lines" : "discard-hunk", *patch, preimageOf(*abs));
  if (!snap.ok()) return snap.error();
  if (Err e = git::ApplyWorktree(c, st.runner, *patch, true)) {
    return failedAfterSnapshot(c, "git.discard.plan.apply", e, *snap);
  }
  recordSnapshotState(*abs, *snap);
  return *snap;
}

Result<model::Snapshot> Recovery::Discard(Git& g, const ctx::Context& c, const std::string& id,
                                          const std::string& path) {
  return discardFile(g, this, c, id, path);
}

Result<model::Snapshot> discardFile(Git& g, Recovery* store, const ctx::Context& c, const std::string& id,
                                    const std::string& rawPath) {
  std::string path = rawPath;
  auto held = g.begin(id, "git.discard", {{path, {}, "missing path"}});
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  auto abs = worktreePath(st, path);
  if (!abs.ok()) return abs.error();
  auto status = git::ReadStatus(c, st.runner);
  if (!status.ok()) return classify(c, "git.discard.status", status.error());
  const git::FileStatus* entry = nullptr;
  for (const auto& f : status->Files) {
    if (f.Path == path) entry = &f;
  }
  if (!entry) return apperr::New(apperr::Kind::Validation, "git.discard", "file has no changes");
  // The snapshot keeps git's own patch text: a patch rebuilt from the parsed
  // diff need not give back the same bytes (mixed line endings, text
  // conversion), and a snapshot that cannot be restored loses the change.
  auto patch = git::FilePatchText(c, st.runner, path, false);
  if (!patch.ok()) return classify(c, "git.discard.diff", patch.error());
  const git::Diff diff = git::ParseDiff(*patch);

  if (worktreeChanged(diff)) {
    model::Snapshot snap;
    if (diff.Binary) {
      if (store) {
        auto s = store->saveFileSnapshot(id, path, "discard", *abs, true);
        if (!s.ok()) return s.error();
        snap = *s;
      }
      if (Err e = git::RestoreWorktree(c, st.runner, path)) return failedAfterSnapshot(c, "git.discard", e, snap);
      if (store) store->recordSnapshotState(*abs, snap);
      return snap;
    }
    if (store) {
      auto s = store->savePatchSnapshot(id, path, "discard", *patch, preimageOf(*abs));
      if (!s.ok()) return s.error();
      snap = *s;
    }
    if (Err e = git::RestoreWorktree(c, st.runner, path)) return failedAfterSnapshot(c, "git.discard", e, snap);
    if (store) store->recordSnapshotState(*abs, snap);
    return snap;
  }

  if (entry->Untracked) {
    model::Snapshot snap;
    // The state the deletion leaves is known now: the record is complete
    // before the file goes, so no write after it can lose the snapshot.
    if (store) {
      auto s = store->saveFileSnapshot(id, path, "discard-file", *abs, false, "absent");
      if (!s.ok()) return s.error();
      snap = *s;
    }
    if (Err e = removeWorktreeFile(*abs)) return e;
    return snap;
  }
  if (!changedLetter(entry->Index)) return apperr::New(apperr::Kind::Validation, "git.discard", "file has no changes");

  auto stagedPatch = git::FilePatchText(c, st.runner, path, true);
  if (!stagedPatch.ok()) return classify(c, "git.discard.diff", stagedPatch.error());
  const git::Diff staged = git::ParseDiff(*stagedPatch);
  const bool renamed = !entry->OrigPath.empty() && entry->OrigPath != path;
  const bool inHead = renamed && git::TreeHasPath(c, st.runner, "HEAD", path);
  // An added file, and a renamed one HEAD does not have, end deleted.
  const bool deletes = entry->Index == 'A' || (renamed && !inHead);
  model::Snapshot snap;
  if (store) {
    auto s = snapshotStagedChange(*store, c, st, id, path, *entry, *abs, staged, *stagedPatch,
                                  deletes ? "absent" : "");
    if (!s.ok()) return s.error();
    snap = *s;
  }
  if (renamed) {
    if (Err e = git::RestoreFromHead(c, st.runner, entry->OrigPath)) return failedAfterSnapshot(c, "git.discard", e, snap);
    if (inHead) {
      if (Err e = git::RestoreFromHead(c, st.runner, path)) return failedAfterSnapshot(c, "git.discard", e, snap);
    } else {
      if (Err e = git::UnstageFiles(c, st.runner, {path})) return failedAfterSnapshot(c, "git.discard", e, snap);
      if (Err e = removeWorktreeFile(*abs)) return e;
    }
  } else if (entry->Index == 'A') {
    Err e = status->Unborn ? git::RemoveCached(c, st.runner, {path}) : git::UnstageFiles(c, st.runner, {path});
    if (e) return failedAfterSnapshot(c, "git.discard", e, snap);
    if (Err r = removeWorktreeFile(*abs)) return r;
  } else {
    if (Err e = git::RestoreFromHead(c, st.runner, path)) return failedAfterSnapshot(c, "git.discard", e, snap);
  }
  // What git wrote cannot be known before; the rewrite is atomic, so a
  // failure leaves the record as it was, still listed and restorable.
  if (store && !deletes) store->recordSnapshotState(*abs, snap);
  return snap;
}

}  // namespace fq::service
