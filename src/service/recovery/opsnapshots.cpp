// Snapshots taken by whole-repository operations: the abort folder of changed
// work-tree files with the staged diff, the backup ref of a forced push and
// the record of a dropped stash.
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "base/text.h"
#include "config/atomicfile.h"
#include "git/exports.h"
#include "git/refvalues.h"
#include "git/revisions.h"
#include "git/status.h"
#include "git/stash.h"
#include "git/sync.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/recovery/snapfs.h"
#include "service/recovery/snapshots.h"

namespace fq::service {

namespace fs = std::filesystem;

namespace {

// Git's porcelain v2 status prints '.' for an unmodified side; a 0 counts as unchanged too.
bool changedLetter(char32_t code) { return code != '.' && code != 0; }


// Copies a folder file by file; returns how many were copied before a failure.
Result<int> copySnapshotDir(const std::string& src, const std::string& dst, int* copied) {
  std::vector<std::string> files;
  // A walk error is held back until the files found so far are copied, then returned, so a partly
  // read folder still ends as a failure.
  Err walkErr = snapfs::walkFiles(src, files);
  for (const auto& rel : files) {
    const fs::path to = fs::path(dst) / rel;
    if (Err e = snapfs::makeDirs(to.parent_path().string(), 0700)) return e;
    if (Err e = snapfs::copyFile(src + "/" + rel, to.string())) return e;
    ++*copied;
  }
  if (walkErr) return walkErr;
  // The counter belongs to the caller and is never reset here, so this is a running total: with 3
  // on entry and 2 files in the folder it returns 5.
  return *copied;
}

// Whether a stash entry names `oid`; a list git cannot give counts as no.
bool stashListed(const ctx::Context& c, const git::Runner& runner, const std::string& oid) {
  auto list = git::Stashes(c, runner);
  if (!list.ok()) return false;
  for (const auto& s : *list) {
    // Entries are compared by commit id because positions shift: once stash@{0} is dropped, the
    // old stash@{1} answers to that name. An entry whose id cannot be read is passed over.
    auto at = git::StashOID(c, runner, s.Ref);
    if (at.ok() && *at == oid) return true;
  }
  return false;
}

}  // namespace

// Works on a copy of the repository's runner. With GitDir and WorkTree cleared, git finds the
// repository from Dir instead of staying bound to the outer one. The path is joined unchecked, so
// callers check it first, as snapshotRemovedRefs does.
git::Runner submoduleRunner(const repoState& st, const std::string& path) {
  git::Runner in = st.runner;
  in.Dir = st.repo.Root + "/" + path;
  in.GitDir.clear();
  in.WorkTree.clear();
  return in;
}

Result<WorktreeSnapshot> Recovery::snapshotWorktreeMode(const ctx::Context& c, repoState& st,
                                                        const std::string& repoID, const std::string& label,
                                                        bool includeListed, const std::string& action,
                                                        const std::vector<std::string>& paths) {
  // A null runner stands for a folder without git; snapshotTree then reads no status and no staged
  // diff and relies on the listed paths.
  return snapshotTree(c, st.hasGit() ? &st.runner : nullptr, st.repo.Root, repoID, label, includeListed, action,
                      paths, {});
}

Result<WorktreeSnapshot> Recovery::snapshotLinkedWorktree(const ctx::Context& c, repoState& st,
                                                          const std::string& repoID, const LinkedWorktree& tree,
                                                          const std::vector<std::string>& paths) {
  git::Runner in = st.runner;
  in.Dir = tree.Path;
  in.GitDir.clear();
  in.WorkTree.clear();
  // Listed paths are included even when status does not report them as changed. The tree goes
  // along for the record, and its KeepHead decides whether its Head gets a keep ref.
  return snapshotTree(c, &in, tree.Path, repoID, "fernquill: remove worktree " + tree.Path, true, "remove-worktree",
                      paths, tree);
}

Result<WorktreeSnapshot> Recovery::snapshotHardReset(const ctx::Context& c, repoState& st, const std::string& repoID,
                                                     const std::string& label, const ResetHead& head) {
  // Only a reset that leaves the current commit needs that commit kept. From A to B the head is
  // passed on; from A to A it is null, and a clean tree then gives NothingToSave. The ids are
  // compared as text, so both must be in the same form.
  const bool moves = !head.Head.empty() && head.Head != head.Target;
  return snapshotTree(c, st.hasGit() ? &st.runner : nullptr, st.repo.Root, repoID, label, false, "reset-hard", {},
                      {}, moves ? &head : nullptr);
}

// Picks the paths, checks their size, copies them into a new folder, adds the staged diff, syncs,
// and only then writes the record and the keep ref. Call it before the action that overwrites the
// files. Failures up to the record remove the folder, so an error should stop the action. With
// nothing to save it returns ok with NothingToSave set and no ID.
Result<WorktreeSnapshot> Recovery::snapshotTree(const ctx::Context& c, const git::Runner* runner,
                                                const std::string& root, const std::string& repoID,
                                                const std::string& label, bool includeListed,
                                                const std::string& action, const std::vector<std::string>& paths,
                                                const LinkedWorktree& tree, const ResetHead* reset) {
  // A head that holds commits no ref may hold once the action ran: the
  // snapshot is made even without files and keeps it from gc.
  const bool keepHead = tree.KeepHead || reset;
  const std::string& keptHead = reset ? reset->Head : tree.Head;
  // A folder without git has no status: only the listed files are copied.
  git::Status status;
  if (runner) {
    auto read = git::ReadStatus(c, *runner);
    // Without a status the changed files are unknown, so the whole snapshot fails rather than
    // being taken with files left out.
    if (!read.ok()) return classify(c, "git.operation.abort", read.error());
    status = std::move(*read);
  }
  // An empty list means no filter: every changed file is taken. Otherwise only changed files whose
  // path matches an entry exactly pass.
  const std::set<std::string> wanted(paths.begin(), paths.end());
  std::vector<std::string> chosen;
  std::set<std::string> seen;
  for (const auto& f : status.Files) {
    const std::string& p = f.Path;
    if (p.empty() || seen.count(p) || (!wanted.empty() && !wanted.count(p))) continue;
    if (!(f.Conflict || f.Untracked || changedLetter(f.Index) || changedLetter(f.Worktree))) continue;
    seen.insert(p);
    chosen.push_back(p);
  }
  if (includeListed) {
    for (const auto& p : paths) {
      if (seen.count(p) || !snapfs::safeRelative(p)) continue;
      struct stat sb {};
      // lstat does not follow links, so a link to a folder is kept as a link. Missing paths and
      // real folders are skipped here; a deletion gets in only through the status above.
      if (::lstat((root + "/" + p).c_str(), &sb) != 0 || S_ISDIR(sb.st_mode)) continue;
      seen.insert(p);
      chosen.push_back(p);
    }
  }
  WorktreeSnapshot out;
  if (chosen.empty() && !keepHead) {
    out.NothingToSave = true;
    return out;
  }
  // Refused before anything is copied: retention keeps every young copy, so
  // one the store's share could never hold would have to be lost or kept
  // over it.
  int64_t bytes = 0;
  for (const auto& p : chosen) {
    std::string rel = p;
    while (!rel.empty() && rel.back() == '/') rel.pop_back();
    if (snapfs::safeRelative(rel)) bytes += snapfs::treeSize(root + "/" + rel);
  }
  // Nothing has been created yet, so this error needs no cleanup.
  if (Err e = checkFitsStore("git.snapshot.copy", bytes)) return e;
  if (Err e = snapfs::makeDirs(snapshotDir(), 0700)) return apperr::New(apperr::Kind::GitSnapshot, "git.snapshot.mkdir", "", e);
  std::string id, folder;
  // An id is free only if it has neither a record nor a folder. The mkdir is what claims it, since
  // it fails if another process made the folder first. EEXIST is retried with a new id through
  // attempt 8 and gives up on attempt 9; any other error ends the loop at once.
  for (int attempt = 0;; ++attempt) {
    id = nextSnapshotID();
    folder = snapshotDir() + "/" + id + ".abort";
    struct stat sb {};
    if (::lstat(snapshotPath(id).c_str(), &sb) == 0) continue;
    if (::mkdir(folder.c_str(), 0700) == 0) break;
    if (errno != EEXIST || attempt > 8) {
      return apperr::New(apperr::Kind::GitSnapshot, "git.snapshot.mkdir", "", NewError("mkdir " + folder + ": failed"));
    }
  }
  // For failures between creating the folder and writing the record: removes the partial copy, so
  // no folder is left without a record.
  auto fail = [&](std::string_view op, Err e) -> Err {
    std::error_code ec;
    fs::remove_all(folder, ec);
    return apperr::New(apperr::Kind::GitSnapshot, op, "", std::move(e));
  };
  int copied = 0;
  // Taken by value because the trailing slash is trimmed off; the names in chosen stay as status
  // gave them for StagedPatch below.
  for (std::string p : chosen) {
    // A nested repository is listed as one path with a trailing "/".
    while (!p.empty() && p.back() == '/') p.pop_back();
    if (!snapfs::safeRelative(p)) continue;
    const std::string src = root + "/" + p;
    struct stat sb {};
    if (::lstat(src.c_str(), &sb) != 0) {
      // Nothing to copy, but a rollback must not leave the file brought back.
      if (errno == ENOENT) out.Deleted.push_back(p);
      continue;
    }
    const fs::path to = fs::path(folder) / p;
    if (Err e = snapfs::makeDirs(to.parent_path().string(), 0700)) return fail("git.snapshot.mkdir", e);
    if (S_ISDIR(sb.st_mode)) {
      // Made before the walk, so the folder exists in the snapshot even if no file is found in it.
      if (Err e = snapfs::makeDirs(to.string(), 0700)) return fail("git.snapshot.mkdir", e);
      auto n = copySnapshotDir(src, to.string(), &copied);
      if (!n.ok()) return fail("git.snapshot.copy", n.error());
      continue;
    }
    if (Err e = snapfs::copyFile(src, to.string())) return fail("git.snapshot.copy", e);
    ++copied;
  }
  // Starts as ok and empty, so without a runner the diff step below is skipped.
  Result<std::string> staged = std::string();
  if (runner) staged = git::StagedPatch(c, *runner, chosen);
  bool keptDiff = false;
  if (staged.ok() && !staged->empty()) {
    if (Err e = snapfs::writeFile(folder + "/index.patch", *staged, 0600)) return fail("git.snapshot.write", e);
    keptDiff = true;
  }
  // Chosen paths can still yield nothing, for example one unstaged deletion: copied is 0 and the
  // staged diff is empty. The folder goes and out is reset, which also clears its Deleted list.
  // With a head to keep, the snapshot continues with zero files.
  if (copied == 0 && !keptDiff && !keepHead) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    out = WorktreeSnapshot{};
    out.NothingToSave = true;
    return out;
  }
  // The record may name only copies that are on the disk.
  if (Err e = snapfs::syncTree(folder)) return fail("git.snapshot.write", e);
  snapshotMeta m;
  m.ID = id;
  m.RepoID = repoID;
  m.Path = label;
  m.Kind = "abort";
  m.Action = action;
  m.Data = folder;
  // Counts copied files, including each one inside a nested repository, but not index.patch.
  m.Files = copied;
  m.CreatedAt = std::chrono::system_clock::now();
  m.Worktree = tree;
  if (reset) m.Reset = *reset;
  if (Err e = writeSnapshotMeta(m)) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    return e;
  }
  // After the record, so that the sweep never sees a keep ref without one.
  if (keepHead) {
    auto keep = backupRef(id);
    // The keep ref needs both a valid name and a runner; otherwise one of the two errors is
    // chosen. In git's update-ref input "create" fails if the ref already exists, so an older keep
    // ref is never overwritten.
    Err e = keep.ok() && runner ? git::UpdateRefs(c, *runner, "create " + *keep + " " + keptHead + "\n")
                                : keep.ok() ? NewError("no git to keep the head with") : keep.error();
    if (e) {
      // The record is already on disk here, so removing the folder alone would leave an entry
      // whose head nothing protects from gc.
      removeSnapshot(m);
      return apperr::New(apperr::Kind::GitSnapshot, "git.snapshot.keep", "", e);
    }
  }
  out.Folder = folder;
  out.Snap.ID = id;
  out.Snap.RepoID = repoID;
  out.Snap.Path = label;
  out.Snap.Kind = "abort";
  out.Snap.Action = action;
  out.Snap.Files = copied;
  // Taken from the record, so the caller sees the same time that was stored.
  out.Snap.CreatedAt = m.CreatedAt;
  return out;
}

// Stores, for each file in the snapshot folder, the state its counterpart under root has now, not
// the state of the copy. Call it after the operation has finished: a restore uses these states to
// tell later edits from what the operation left. Failures are not returned, since the operation is
// already done.
void Recovery::recordAbortSnapshotState(const std::string& root, const std::string& folder) {
  if (folder.empty()) return;
  std::vector<std::string> files;
  (void)snapfs::walkFiles(folder, files);
  std::map<std::string, std::string> states;
  for (const auto& rel : files) {
    if (snapfs::abortOwnFile(rel) || !snapfs::safeRelative(rel)) continue;
    auto s = snapfs::pathState(root + "/" + rel);
    // A path whose state cannot be read is left out of the map instead of failing the rest.
    if (s.ok()) states[rel] = *s;
  }
  if (states.empty()) return;
  std::string text;
  try {
    // dump throws on strings that are not valid UTF-8, which file names on disk can be; no state
    // file is written then.
    text = nlohmann::json(states).dump();
  } catch (const std::exception&) {
    return;
  }
  // Whole or not at all: a torn state file would block the restore.
  if (Err e = config::WriteFileAtomic(folder + "/expected.json", text, 0600, "git.snapshot.state")) {
    logger_.Warn("abort snapshot state not written", {{"error", e}});
  }
}

// Keeps the commit that a force push is about to replace on the remote branch. Must run before the
// push, while the remote-tracking ref still names the old tip. A snapshot with an empty ID means
// there was nothing to keep, which is not an error.
Result<model::Snapshot> Recovery::snapshotForcePush(const ctx::Context& c, repoState& st, const std::string& repoID,
                                                    const std::string& remote, const std::string& branch) {
  if (looksLikeOption(remote) || looksLikeOption(branch)) {
    return apperr::New(apperr::Kind::Validation, "git.push.snapshot", "invalid remote or branch");
  }
  auto tip = git::VerifyRevision(c, st.runner, "refs/remotes/" + remote + "/" + branch);
  // The tip comes from the local remote-tracking ref, so it is what the last fetch or push saw.
  // Without that ref there is no known old commit to hold.
  if (!tip.ok() || tip->empty()) return model::Snapshot{};
  const std::string old = *tip;
  auto head = git::HeadID(c, st.runner);
  if (!head.ok()) return classify(c, "git.push.snapshot", head.error());
  const std::string pushed = *head;
  // HEAD is taken as the commit being pushed. If it equals the old tip, the push replaces nothing.
  if (pushed.empty() || pushed == old) return model::Snapshot{};
  const std::string id = nextSnapshotID();
  auto backup = backupRef(id);
  if (!backup.ok()) return apperr::New(apperr::Kind::GitSnapshot, "git.push.snapshot", "", backup.error());
  const std::string ref = *backup;
  if (Err e = git::SetRef(c, st.runner, ref, old)) return classify(c, "git.push.snapshot", e);
  // The backup ref is set before the record here, so each later failure has to drop it again.
  auto dropRef = [&] { (void)git::DeleteRef(c, st.runner, ref); };
  if (Err e = snapfs::makeDirs(snapshotDir(), 0700)) {
    dropRef();
    return apperr::New(apperr::Kind::GitSnapshot, "git.push.snapshot", "", e);
  }
  snapshotMeta m;
  m.ID = id;
  m.RepoID = repoID;
  m.Path = remote + "/" + branch;
  m.Kind = "ref";
  m.Action = "force-push";
  // Data is the commit to bring back and Expected the one the push should leave on the branch.
  m.Data = old;
  m.Expected = pushed;
  m.Files = 1;
  m.CreatedAt = std::chrono::system_clock::now();
  if (Err e = writeSnapshotMeta(m)) {
    dropRef();
    return e;
  }
  return snapshotModel(m);
}

// Records refs together with their ids and holds the commits through keep refs. Both texts are
// built and checked in full before anything is written, so one bad ref rejects the whole list. An
// empty list is not rejected here and would still write a record, so callers pass at least one
// ref.
Result<model::Snapshot> Recovery::snapshotRemovedRefs(const ctx::Context& c, repoState& st,
                                                      const std::string& repoID, const std::string& action,
                                                      const std::string& label,
                                                      const std::vector<git::RefValue>& refs,
                                                      const std::string& submodule) {
  constexpr std::string_view op = "git.snapshot.refs";
  if (!submodule.empty() && !snapfs::safeRelative(submodule)) return apperr::New(apperr::Kind::Validation, op, "invalid submodule path");
  const git::Runner runner = submodule.empty() ? st.runner : submoduleRunner(st, submodule);
  std::string data, keep;
  const std::string id = nextSnapshotID();
  for (const auto& v : refs) {
    if (Err e = git::CheckRefName("ref", v.Ref)) return apperr::New(apperr::Kind::Validation, op, "", e);
    // Both texts below are split by spaces and line ends, so an id containing either would change
    // the fields or add a line.
    if (v.OID.empty() || v.OID.find_first_of(" \t\n") != std::string::npos || looksLikeOption(v.OID)) {
      return apperr::New(apperr::Kind::Validation, op, "invalid ref value");
    }
    auto kept = removedKeepRef(id, v.Ref);
    if (!kept.ok()) return apperr::New(apperr::Kind::GitSnapshot, op, "", kept.error());
    // For refs/remotes/origin/feat at id X, data gets the line "refs/remotes/origin/feat X", and
    // keep gets a create line for the keep ref at the same id.
    data += v.Ref + " " + v.OID + "\n";
    keep += "create " + *kept + " " + v.OID + "\n";
  }
  if (Err e = snapfs::makeDirs(snapshotDir(), 0700)) return apperr::New(apperr::Kind::GitSnapshot, op, "", e);
  snapshotMeta m;
  m.ID = id;
  m.RepoID = repoID;
  m.Path = label;
  m.Kind = "refs";
  m.Action = action;
  m.Data = std::move(data);
  m.Submodule = submodule;
  m.Files = static_cast<int>(refs.size());
  m.CreatedAt = std::chrono::system_clock::now();
  // The record first, so that the sweep never sees keep refs without one.
  if (Err e = writeSnapshotMeta(m)) return e;
  // All keep refs go in as one update-ref command list, which git applies as a whole or not at
  // all, so on failure only the record has to be removed.
  if (Err e = git::UpdateRefs(c, runner, keep)) {
    std::error_code ec;
    fs::remove(snapshotPath(id), ec);
    return apperr::New(apperr::Kind::GitSnapshot, op, "", e);
  }
  return snapshotModel(m);
}

// Resolves the stash's commit, saves the snapshot, then drops the entry. In this order a failed
// snapshot leaves the stash untouched, and the id is read while ref still points at the right
// entry.
Result<model::Snapshot> Recovery::dropStashWithSnapshot(const ctx::Context& c, repoState& st,
                                                        const std::string& repoID, const std::string& rawRef) {
  const std::string ref = base::TrimSpaceCopy(rawRef);
  if (ref.empty()) return apperr::New(apperr::Kind::Validation, "git.stash.drop", "missing stash ref");
  if (looksLikeOption(ref)) return apperr::New(apperr::Kind::Validation, "git.stash.drop", "invalid stash ref");
  auto oid = git::StashOID(c, st.runner, ref);
  if (!oid.ok()) return classify(c, "git.stash.drop", oid.error());
  std::string label = ref;
  // The label is only for display: if the list cannot be read or the message is blank, the ref
  // itself is used and the drop goes on.
  if (auto list = git::Stashes(c, st.runner); list.ok()) {
    for (const auto& s : *list) {
      if (s.Ref == ref && !base::TrimSpace(s.Message).empty()) label = s.Message;
      if (s.Ref == ref) break;
    }
  }
  auto snap = saveStashSnapshot(c, st.runner, repoID, label, *oid);
  if (!snap.ok()) return snap.error();
  if (Err e = git::DropStash(c, st.runner, ref)) {
    // Git rewrites the stash's log and then its ref, and may fail or die
    // between the two: the snapshot goes only once the entry is read back
    // in the list.
    if (stashListed(c, st.runner, *oid)) {
      // The entry is still in git's list, so the snapshot is redundant. Its record goes before its
      // keep ref, so that no record is left without the ref holding its commit.
      std::error_code ec;
      fs::remove(snapshotPath(snap->ID), ec);
      if (auto kept = stashKeepRef(snap->ID); kept.ok()) (void)git::DeleteRef(c, st.runner, *kept);
      return classify(c, "git.stash.drop", e);
    }
    // Reached also when the list could not be read, since stashListed then says no. The snapshot
    // stays, and the message carries its ID so the entry can be restored.
    return apperr::New(apperr::Kind::GitSnapshotKept, "git.stash.drop",
                       "git stopped part-way and the entry is gone; snapshot " + snap->ID + " brings it back",
                       classify(c, "git.stash.drop", e));
  }
  return *snap;
}

}  // namespace fq::service
