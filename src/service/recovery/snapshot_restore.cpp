// Putting a recovery snapshot back, refused when what the destructive action
// left has changed since.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "base/text.h"
#include "git/index.h"
#include "git/objects.h"
#include "git/refvalues.h"
#include "git/revisions.h"
#include "git/remotes.h"
#include "git/reset.h"
#include "git/submodules.h"
#include "git/stash.h"
#include "git/sync.h"
#include "git/worktree.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/core/lockowner.h"
#include "service/recovery/snapfs.h"
#include "service/recovery/snapshots.h"

namespace fq::service {

namespace fs = std::filesystem;

namespace {

// Puts a dropped stash entry back. A drop whose git died or failed between
// rewriting the stash's reflog and moving refs/stash leaves the ref at the
// dropped commit while the list no longer shows it, and a store of the commit
// the ref already holds writes no entry: the ref goes to the entry below
// first, and the entry that move adds is dropped again once the commit is in.
Err storeStashBack(const ctx::Context& c, const git::Runner& r, const std::string& label, const std::string& commit) {
  const auto ref = git::VerifyRevision(c, r, "refs/stash", {.quiet = true});
  const bool torn = ref.ok() && base::ToLowerASCII(base::TrimSpaceCopy(*ref)) == base::ToLowerASCII(commit);
  const auto listed = git::VerifyRevision(c, r, "stash@{0}", {.quiet = true});
  if (!torn || (listed.ok() && base::ToLowerASCII(base::TrimSpaceCopy(*listed)) == base::ToLowerASCII(commit))) {
    return git::StoreStash(c, r, label, commit);
  }
  if (!listed.ok() || base::TrimSpaceCopy(*listed).empty()) {
    // No entry left: the ref alone is all there is to move.
    if (Err e = git::DeleteRef(c, r, "refs/stash")) return e;
    return git::StoreStash(c, r, label, commit);
  }
  const std::string below = base::TrimSpaceCopy(*listed);
  if (Err e = git::UpdateRefs(c, r, "update refs/stash " + below + " " + commit + "\n")) return e;
  if (Err e = git::StoreStash(c, r, label, commit)) return e;
  return git::DropStash(c, r, "stash@{1}");
}

// Expected states of an abort folder; none when it holds no "expected.json".
// A file that cannot be decoded (torn by a crash or a full disk in an older
// version) counts as none too: the copies are complete without it, and a
// snapshot that can never be restored loses the work it holds. `torn` tells.
Result<std::map<std::string, std::string>> readAbortSnapshotStates(const std::string& folder, bool* torn) {
  const std::string path = folder + "/expected.json";
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return std::map<std::string, std::string>{};
  auto text = snapfs::readFile(path);
  if (!text.ok()) return text.error();
  try {
    return nlohmann::json::parse(*text).get<std::map<std::string, std::string>>();
  } catch (const std::exception&) {
    *torn = true;
    return std::map<std::string, std::string>{};
  }
}

// The keep refs of a snapshot as this store names them and as stores before
// per-store names did (only a restore ever removes those).
std::vector<std::string> keepRefNames(const Result<std::string>& own, std::string legacy) {
  std::vector<std::string> out;
  if (own.ok()) out.push_back(*own);
  out.push_back(std::move(legacy));
  return out;
}

Err restoreRef(const ctx::Context& c, repoState& st, const Recovery& store, const snapshotMeta& m) {
  constexpr std::string_view op = "git.restore.push";
  const auto slash = m.Path.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == m.Path.size()) {
    return apperr::New(apperr::Kind::GitSnapshot, op, "unknown remote branch");
  }
  const std::string remote = m.Path.substr(0, slash), branch = m.Path.substr(slash + 1);
  if (looksLikeOption(remote) || looksLikeOption(branch) || !git::IsObjectID(m.Data) || !git::IsObjectID(m.Expected)) {
    return apperr::New(apperr::Kind::GitSnapshot, op, "unknown remote branch");
  }
  auto tip = git::RemoteBranchTip(c, st.runner, remote, branch);
  if (!tip.ok()) return classify(c, op, tip.error());
  if (*tip != m.Expected) {
    return apperr::New(apperr::Kind::GitSnapshot, op, "the remote moved since this force push; resolve it manually");
  }
  if (Err e = git::ForcePushWithLease(c, st.runner, remote, branch, m.Data, m.Expected)) return classify(c, op, e);
  for (const auto& ref : keepRefNames(store.backupRef(m.ID), "refs/fernquill/backup/" + m.ID)) {
    (void)git::DeleteRef(c, st.runner, ref);
  }
  return nullptr;
}

// The deleted refs come back only where nothing took their place: a ref
// fetched again at another value stops the whole restore.
Err restoreRefs(const ctx::Context& c, repoState& st, const Recovery& store, const snapshotMeta& m) {
  constexpr std::string_view op = "git.restore.refs";
  if (!m.Submodule.empty() && !snapfs::safeRelative(m.Submodule)) return apperr::New(apperr::Kind::GitSnapshot, op, "unknown submodule");
  // A submodule's refs are its own repository's; one that is not checked out
  // any more has nowhere to take them.
  struct stat sb {};
  if (!m.Submodule.empty() && ::lstat((st.repo.Root + "/" + m.Submodule + "/.git").c_str(), &sb) != 0) {
    return apperr::New(apperr::Kind::GitSnapshot, op, "submodule " + m.Submodule + " is not checked out; update it first");
  }
  const git::Runner runner = m.Submodule.empty() ? st.runner : submoduleRunner(st, m.Submodule);
  std::vector<git::RefValue> refs;
  for (std::string_view line : base::Split(m.Data, '\n')) {
    line = base::TrimSpace(line);
    if (line.empty()) continue;
    const size_t sp = line.find(' ');
    git::RefValue v{std::string(line.substr(0, sp == std::string_view::npos ? line.size() : sp)),
                    sp == std::string_view::npos ? std::string() : std::string(line.substr(sp + 1))};
    if (git::CheckRefName("ref", v.Ref) || !base::HasPrefix(v.Ref, "refs/") || !git::IsObjectID(v.OID)) {
      return apperr::New(apperr::Kind::GitSnapshot, op, "unknown ref");
    }
    refs.push_back(std::move(v));
  }
  auto listed = git::RefValuesBeside(c, runner, refs);
  if (!listed.ok()) return classify(c, op, listed.error());
  const std::map<std::string, std::string>& now = *listed;
  std::string create, drop, dropLegacy;
  for (const auto& v : refs) {
    const auto it = now.find(v.Ref);
    const std::string current = it == now.end() ? std::string() : it->second;
    if (!current.empty() && current != v.OID) {
      return apperr::New(apperr::Kind::GitSnapshot, op, v.Ref + " changed since it was removed; resolve it manually");
    }
    if (current.empty()) create += "create " + v.Ref + " " + v.OID + "\n";
    // One transaction per naming: a delete of a ref that is not there fails its whole transaction.
    const std::string legacy = "refs/fernquill/removed/" + m.ID + "/" + v.Ref.substr(5);
    if (auto own = store.removedKeepRef(m.ID, v.Ref); own.ok()) drop += "delete " + *own + " " + v.OID + "\n";
    dropLegacy += "delete " + legacy + " " + v.OID + "\n";
  }
  if (!create.empty()) {
    if (Err e = git::UpdateRefs(c, runner, create)) return classify(c, op, e);
  }
  if (!drop.empty()) (void)git::UpdateRefs(c, runner, drop);
  (void)git::UpdateRefs(c, runner, dropLegacy);
  return nullptr;
}

// Copies a snapshot's bytes into the work tree and reads them back: a
// restore that reports success has put back exactly what was kept.
Err copyVerified(const std::string& data, const std::string& root, const std::string& rel) {
  if (Err e = snapfs::copyIntoTree(data, root, rel, "git.restore.mkdir", "git.restore.write")) return e;
  auto want = snapfs::pathState(data);
  auto got = snapfs::pathState(root + "/" + rel);
  if (!want.ok()) return apperr::New(apperr::Kind::GitSnapshot, "git.restore.read", "", want.error());
  if (!got.ok() || *got != *want) {
    return apperr::New(apperr::Kind::GitRestore, "git.restore.verify",
                       rel + " does not hold the snapshot's bytes after the restore; the snapshot was kept");
  }
  return nullptr;
}

Err restoreFile(repoState& st, const snapshotMeta& m, const std::string& data) {
  if (data.empty()) return apperr::New(apperr::Kind::GitSnapshot, "git.restore.read", "", NewError("snapshot data is outside the snapshot folder"));
  struct stat sb {};
  if (::lstat(data.c_str(), &sb) != 0) return apperr::New(apperr::Kind::GitSnapshot, "git.restore.read", "", NewError("snapshot data is missing"));
  if (!S_ISLNK(sb.st_mode)) {
    auto bytes = snapfs::readFile(data);
    if (!bytes.ok()) return apperr::New(apperr::Kind::GitSnapshot, "git.restore.read", "", bytes.error());
  }
  if (!snapfs::safeRelative(m.Path)) {
    return apperr::New(apperr::Kind::GitSnapshot, "git.restore", "", NewError("unsafe path " + base::Quote(m.Path)));
  }
  const std::string target = st.repo.Root + "/" + m.Path;
  if (!m.Expected.empty()) {
    auto state = snapfs::pathState(target);
    if (!state.ok()) return apperr::New(apperr::Kind::GitRestore, "git.restore.check", "", state.error());
    if (*state != m.Expected && *state != "absent") {
      return apperr::New(apperr::Kind::GitRestore, "git.restore.stale", "the file changed since the snapshot was taken");
    }
  } else {
    struct stat tb {};
    if (::lstat(target.c_str(), &tb) == 0 && !m.Overwrite) {
      return apperr::New(apperr::Kind::GitRestore, "git.restore", "file already exists");
    }
  }
  return copyVerified(data, st.repo.Root, m.Path);
}

// The pre-image goes back over whatever git left when git never finished
// (no state was recorded after it), when the file is as git left it, or when
// it is gone. A file changed since git finished keeps those changes: the
// patch goes onto it, or the restore is refused.
Err restorePatch(const ctx::Context& c, repoState& st, const snapshotMeta& m, const std::string& data,
                 const std::string& pre) {
  if (data.empty()) return apperr::New(apperr::Kind::GitSnapshot, "git.restore.read", "", NewError("snapshot data is outside the snapshot folder"));
  auto patch = snapfs::readFile(data);
  if (!patch.ok()) return apperr::New(apperr::Kind::GitSnapshot, "git.restore.read", "", patch.error());
  if (!pre.empty() && snapfs::safeRelative(m.Path)) {
    const std::string target = st.repo.Root + "/" + m.Path;
    auto now = snapfs::pathState(target);
    if (!now.ok()) return apperr::New(apperr::Kind::GitRestore, "git.restore.check", "", now.error());
    if (*now == m.PreimageState) return nullptr;
    if (m.Expected.empty() || *now == m.Expected || *now == "absent") return copyVerified(pre, st.repo.Root, m.Path);
  }
  if (Err e = git::CheckWorktree(c, st.runner, *patch, false)) {
    return apperr::New(apperr::Kind::GitRestore, "git.restore.check", "current changes conflict with this snapshot", e);
  }
  if (Err e = classify(c, "git.restore.apply", git::ApplyWorktree(c, st.runner, *patch, false))) return e;
  // Applied whole: the reverse applies now.
  if (Err e = git::CheckWorktree(c, st.runner, *patch, true)) {
    return apperr::New(apperr::Kind::GitRestore, "git.restore.verify", "the file does not hold the snapshot's change after the restore", e);
  }
  return nullptr;
}

// Refuses, before anything is written, when a saved file was changed since
// the action left it.
Err checkAbortStates(const std::map<std::string, std::string>& states, const std::string& root) {
  for (const auto& [rel, want] : states) {
    if (!snapfs::safeRelative(rel)) {
      return apperr::New(apperr::Kind::GitRestore, "git.restore.abort.check", "", NewError("unsafe path " + base::Quote(rel)));
    }
    auto now = snapfs::pathState(root + "/" + rel);
    if (!now.ok()) return apperr::New(apperr::Kind::GitRestore, "git.restore.abort.check", "", now.error());
    if (*now != want && *now != "absent") {
      return apperr::New(apperr::Kind::GitRestore, "git.restore.abort.stale", "a file changed since the snapshot was taken");
    }
  }
  return nullptr;
}

}  // namespace

Err Recovery::restoreAbortTree(const ctx::Context& c, const git::Runner& runner, const std::string& root,
                               const std::string& folder, bool* skippedIndex, bool checkStates) {
  bool torn = false;
  auto states = readAbortSnapshotStates(folder, &torn);
  if (!states.ok()) return apperr::New(apperr::Kind::GitRestore, "git.restore.abort.check", "", states.error());
  if (torn) logger_.Warn("abort snapshot state unreadable; restoring without a check", {{"folder", folder}});
  if (checkStates) {
    if (Err e = checkAbortStates(*states, root)) return e;
  }
  std::vector<std::string> files;
  if (Err e = snapfs::walkFiles(folder, files)) return apperr::New(apperr::Kind::GitSnapshot, "git.restore.abort", "", e);
  std::vector<std::string> todo;
  for (const auto& rel : files) {
    if (snapfs::abortOwnFile(rel)) continue;
    // A damaged folder is refused whole before anything is written.
    if (!snapfs::safeRelative(rel)) {
      return apperr::New(apperr::Kind::GitSnapshot, "git.restore.abort", "", NewError("unsafe path " + base::Quote(rel)));
    }
    todo.push_back(rel);
  }
  auto patch = snapfs::readFile(folder + "/index.patch");
  // A conflicted path's staged diff is only a "* Unmerged path" note: there
  // is nothing to put back for it.
  const bool staged = patch.ok() && patch->find("diff --git ") != std::string::npos;
  // The saved files are the work tree's own bytes, which need not carry what
  // was staged (a change staged, then taken out of the file again). The staged
  // part goes to the work tree first, for the paths no copy holds (a file
  // staged for deletion is gone again), and the copies land over it.
  if (staged && !git::ApplyPatch(c, runner, *patch, {.Check = true})) {
    if (Err e = git::ApplyPatch(c, runner, *patch, {})) {
      return apperr::New(apperr::Kind::GitSnapshot, "git.restore.index", "", e);
    }
  }
  for (const auto& rel : todo) {
    if (Err e = snapfs::copyIntoTree(folder + "/" + rel, root, rel, "git.restore.mkdir", "git.restore.write")) return e;
  }
  // A removed submodule comes back registered: its gitlink in the index and
  // its entry in the configuration, over the .gitmodules and the git link
  // just copied back.
  auto sub = snapfs::readSubmoduleRegistration(folder);
  if (!sub.ok()) return apperr::New(apperr::Kind::GitSnapshot, "git.restore.submodule", "", sub.error());
  if (!sub->Path.empty()) {
    if (!git::IsObjectID(sub->Commit) || (!sub->Modules.empty() && !git::IsObjectID(sub->Modules))) {
      return apperr::New(apperr::Kind::GitSnapshot, "git.restore.submodule", "unknown object");
    }
    if (Err e = git::RegisterSubmodule(c, runner, sub->Path, sub->Commit, sub->Modules)) {
      return classify(c, "git.restore.submodule", e);
    }
  }
  if (!staged) return nullptr;
  // The staged part also goes back into the index when the index still is
  // where the operation left it, so a reset or abort is undone whole.
  bool inIndex = false;
  if (!git::ApplyPatch(c, runner, *patch, {.Cached = true, .Check = true})) {
    if (Err e = git::ApplyPatch(c, runner, *patch, {.Cached = true})) {
      return apperr::New(apperr::Kind::GitSnapshot, "git.restore.index", "", e);
    }
    inIndex = true;
  }
  // Kept nowhere else, the staged change keeps the snapshot unless the files carry it.
  if (!inIndex && skippedIndex && git::ApplyPatch(c, runner, *patch, {.Check = true, .Reverse = true})) {
    *skippedIndex = true;
  }
  return nullptr;
}

Err Recovery::restoreLinkedWorktree(const ctx::Context& c, repoState& st, const snapshotMeta& m,
                                    const std::string& folder, bool* skippedIndex) {
  constexpr std::string_view op = "git.restore.worktree";
  const LinkedWorktree& w = m.Worktree;
  if (w.Path.empty() || w.Path[0] != '/' || base::CleanPath(w.Path) != w.Path || !git::IsObjectID(w.Head) ||
      looksLikeOption(w.Branch)) {
    return apperr::New(apperr::Kind::GitSnapshot, op, "unknown worktree");
  }
  auto list = git::Worktrees(c, st.runner);
  if (!list.ok()) return classify(c, op, list.error());
  const git::WorktreeInfo* listed = nullptr;
  bool branchOut = false;
  for (const git::WorktreeInfo& t : *list) {
    if (base::CleanPath(t.Path) == w.Path) listed = &t;
    if (!w.Branch.empty() && t.Branch == w.Branch) branchOut = true;
  }
  std::error_code ec;
  const bool present = fs::exists(fs::symlink_status(w.Path, ec));
  // Only into a worktree of this repository: never over a folder that took
  // the place of the removed one.
  if (present && (!listed || listed->Stale)) {
    return apperr::New(apperr::Kind::GitRestore, op, "another folder is at " + w.Path + " now; move it away to restore");
  }
  if (!present) {
    // The branch again when it still points where the saved changes start;
    // otherwise the saved commit, detached.
    std::string tip;
    if (!w.Branch.empty() && !branchOut) {
      auto out = git::VerifyRevision(c, st.runner, "refs/heads/" + w.Branch, {.quiet = true});
      if (out.ok()) tip = *out;
    }
    Err e = tip == w.Head ? git::AddWorktree(c, st.runner, w.Path, w.Branch, false, "")
                          : git::AddWorktree(c, st.runner, w.Path, "", false, w.Head);
    if (e) return classify(c, op, e);
  }
  git::Runner in = st.runner;
  in.Dir = w.Path;
  in.GitDir.clear();
  in.WorkTree.clear();
  return restoreAbortTree(c, in, w.Path, folder, skippedIndex, present);
}

Err Recovery::restoreHardReset(const ctx::Context& c, repoState& st, const snapshotMeta& m, const std::string& folder,
                                bool* skippedIndex) {
  constexpr std::string_view op = "git.restore.reset";
  const ResetHead& h = m.Reset;
  if (!git::IsObjectID(h.Head) || !git::IsObjectID(h.Target) || looksLikeOption(h.Branch)) {
    return apperr::New(apperr::Kind::GitSnapshot, op, "unknown reset");
  }
  // Only from where the reset left HEAD: a commit made since, or another
  // branch checked out, would be what the move back drops.
  std::string branch, now;
  if (auto b = git::SymbolicTarget(c, st.runner, "HEAD"); b.ok()) branch = *b;
  if (auto head = git::HeadCommit(c, st.runner); head.ok()) now = *head;
  bool torn = false;
  auto states = readAbortSnapshotStates(folder, &torn);
  if (!states.ok()) return apperr::New(apperr::Kind::GitRestore, "git.restore.abort.check", "", states.error());
  // A reset whose git died or failed before it moved HEAD left the index and
  // the files part-way between the two commits, and recorded no state of its
  // own: they go back to the old tip whole, then the saved changes over it.
  const bool unfinished =
      states->empty() && !torn && branch == h.Branch && base::ToLowerASCII(now) == base::ToLowerASCII(h.Head);
  if (unfinished && base::ToLowerASCII(h.Head) != base::ToLowerASCII(h.Target)) {
    // Going back to the old tip overwrites what the dead git left and any
    // edit made since, which no state tells apart: all of it is kept first,
    // as a hard reset to that tip keeps it, so this restore can be undone.
    auto kept = snapshotHardReset(c, st, m.RepoID, "fernquill: hard reset " + h.Head, {h.Head, h.Head, h.Branch});
    if (!kept.ok()) return kept.error();
    if (Err e = classify(c, op, git::ResetHard(c, st.runner, h.Head))) {
      if (refusedAtIndexLock(e) && !kept->Snap.ID.empty()) (void)DeleteSnapshot(m.RepoID, kept->Snap.ID);
      return e;
    }
    if (Err e = restoreAbortTree(c, st.runner, st.repo.Root, folder, skippedIndex, /*checkStates=*/false)) return e;
    recordAbortSnapshotState(st.repo.Root, kept->Folder);
    if (auto keep = backupRef(m.ID); keep.ok()) (void)git::DeleteRef(c, st.runner, *keep);
    return nullptr;
  }
  if (branch != h.Branch || base::ToLowerASCII(now) != base::ToLowerASCII(h.Target)) {
    return apperr::New(apperr::Kind::GitRestore, op,
                       h.Branch.empty() ? "HEAD moved since the hard reset; check out the commit it left to restore"
                                        : "HEAD moved since the hard reset; check out " + h.Branch +
                                              " where the reset left it to restore");
  }
  if (Err e = checkAbortStates(*states, st.repo.Root)) return e;
  // The branch tip, the index entries and the files the two commits differ
  // in go back first; a change made since to one of those files stops it
  // before anything moved.
  if (Err e = git::ResetKeep(c, st.runner, h.Head)) {
    return apperr::New(apperr::Kind::GitRestore, op, "files changed since the hard reset are in the way", classify(c, op, e));
  }
  // Then the saved files and the staged part, over the tree of the old tip.
  if (Err e = restoreAbortTree(c, st.runner, st.repo.Root, folder, skippedIndex, /*checkStates=*/false)) return e;
  if (auto keep = backupRef(m.ID); keep.ok()) (void)git::DeleteRef(c, st.runner, *keep);
  return nullptr;
}

Err Recovery::Restore(Git& g, const ctx::Context& c, const std::string& repoID, const std::string& snapshotID) {
  auto held = g.begin(repoID, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  held->lockWrite();
  auto m = readSnapshot(snapshotID);
  if (!m.ok()) return apperr::New(apperr::Kind::GitSnapshot, "git.restore", "", m.error());
  if (m->RepoID != repoID) return apperr::New(apperr::Kind::GitSnapshot, "git.restore", "snapshot belongs to another repository");
  // A git of the action that died (killed, or the disk full) may have left
  // its locks; nothing of git's can run under them.
  const bool refs = m->Kind == "ref" || m->Kind == "refs" || m->Kind == "stash";
  for (const auto& lock : clearDeadGitLocks(st.repo.GitDir, st.repo.Root,
                                            refs ? DeadGitLocks::IndexAndRefs : DeadGitLocks::Index)) {
    logger_.Info("lock of a git that died removed before a restore", {{"lock", lock}});
  }
  Err e;
  bool skippedIndex = false;
  if (m->Kind == "ref") {
    e = restoreRef(c, st, *this, *m);
  } else if (m->Kind == "refs") {
    e = restoreRefs(c, st, *this, *m);
  } else if (m->Kind == "file") {
    e = restoreFile(st, *m, confinedData(*m));
  } else if (m->Kind == "abort") {
    const std::string folder = confinedData(*m);
    e = folder.empty() ? apperr::New(apperr::Kind::GitSnapshot, "git.restore.abort", "",
                                     NewError("snapshot data is outside the snapshot folder"))
                       : !m->Worktree.Path.empty() ? restoreLinkedWorktree(c, st, *m, folder, &skippedIndex)
                       : !m->Reset.Head.empty()    ? restoreHardReset(c, st, *m, folder, &skippedIndex)
                                                   : restoreAbortTree(c, st.runner, st.repo.Root, folder, &skippedIndex);
  } else if (m->Kind == "patch") {
    e = restorePatch(c, st, *m, confinedData(*m), confinedPreimage(*m));
  } else if (m->Kind == "stash") {
    if (looksLikeOption(m->Data)) return apperr::New(apperr::Kind::GitSnapshot, "git.restore.stash", "invalid stash commit");
    const std::string label(base::TrimSpace(m->Path));
    e = classify(c, "git.restore.stash", storeStashBack(c, st.runner, label, m->Data));
  } else {
    return apperr::New(apperr::Kind::GitSnapshot, "git.restore", "unknown snapshot kind");
  }
  if (e) return e;
  if (skippedIndex) {
    // The staged part did not come back; the snapshot stays so it is not lost.
    logger_.Warn("snapshot staged diff skipped", {{"snapshot", m->ID}});
    return nullptr;
  }
  removeSnapshot(*m);
  return nullptr;
}

}  // namespace fq::service
