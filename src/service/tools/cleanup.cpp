// Housekeeping under the write lock: deleting merged branches, and removing
// untracked files after a recovery snapshot of exactly those files.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "base/text.h"
#include "git/branches.h"
#include "git/index.h"
#include "git/revisions.h"
#include "git/status.h"
#include "git/sync.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/tools/repotools.h"
#include "service/recovery/snapfs.h"
#include "service/recovery/snapshots.h"

namespace fq::service {

namespace {

bool present(const std::string& path) {
  struct stat sb {};
  return ::lstat(path.c_str(), &sb) == 0;
}

// Removes the folder when nothing but empty folders is left in it, deepest
// first. A folder that holds anything else, or gains something meanwhile,
// stays (rmdir refuses it). Links are never followed.
bool removeEmptyTree(const std::string& path) {
  struct stat sb {};
  if (::lstat(path.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) return false;
  DIR* d = ::opendir(path.c_str());
  if (!d) return false;
  std::vector<std::string> subdirs;
  bool other = false;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat es {};
    const std::string child = path + "/" + name;
    if (::lstat(child.c_str(), &es) == 0 && S_ISDIR(es.st_mode)) {
      subdirs.push_back(child);
    } else {
      other = true;
    }
  }
  ::closedir(d);
  for (const auto& s : subdirs) {
    if (!removeEmptyTree(s)) other = true;
  }
  return !other && ::rmdir(path.c_str()) == 0;
}

// The untracked folders git still lists once the files are gone: those left
// empty are removed.
Err removeEmptyUntrackedFolders(const ctx::Context& c, const repoState& st) {
  auto out = git::UntrackedEntries(c, st.runner);
  if (!out.ok()) return out.error();
  for (std::string rel : *out) {
    if (rel.back() != '/') continue;
    while (!rel.empty() && rel.back() == '/') rel.pop_back();
    if (!snapfs::safeRelative(rel)) continue;
    removeEmptyTree(st.repo.Root + "/" + rel);
  }
  return nullptr;
}

}  // namespace

Result<std::vector<std::string>> RepoTools::DeleteMergedBranches(const ctx::Context& c, const std::string& id,
                                                           const std::vector<model::Branch>& confirmed) {
  auto held = begin(id);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  auto cur = git::SymbolicTarget(c, st.runner, "HEAD");
  const std::string current = cur.ok() ? *cur : std::string();
  if (current.empty()) return apperr::New(apperr::Kind::Validation, "git.branch.cleanup", "detached HEAD");
  auto merged = git::MergedBranchTips(c, st.runner);
  if (!merged.ok()) return classify(c, "git.branch.cleanup", merged.error());
  // Only what the user confirmed goes, and only while it still points where
  // it pointed then: a branch started or moved since would be lost unseen.
  std::map<std::string, std::string> shown;
  for (const auto& b : confirmed) {
    if (!b.Remote && !b.Name.empty() && !b.Hash.empty()) shown[b.Name] = b.Hash;
  }
  auto checkedOut = git::CheckedOutBranches(c, st.runner);
  if (!checkedOut.ok()) return classify(c, "git.branch.cleanup", checkedOut.error());
  std::vector<git::RefValue> doomed;
  for (const git::BranchTip& b : *merged) {
    if (b.Name == current) continue;
    const auto it = shown.find(b.Name);
    if (it == shown.end() || it->second != b.OID) continue;
    // A branch another worktree has checked out is that worktree's HEAD.
    const std::string ref = "refs/heads/" + b.Name;
    if (std::find(checkedOut->begin(), checkedOut->end(), ref) != checkedOut->end()) continue;
    doomed.push_back({ref, b.OID});
  }
  std::vector<std::string> deleted;
  if (doomed.empty()) return deleted;
  // Every tip is recorded first, as a single delete records its one: the
  // branches' reflogs go with them.
  auto* store = recoveryStore();
  if (!store) return apperr::New(apperr::Kind::NotConfigured, "git.branch.cleanup", "no snapshot store");
  auto snap = store->snapshotRemovedRefs(c, st, id, "delete-branches", std::to_string(doomed.size()), doomed);
  if (!snap.ok()) return snap.error();
  for (const auto& v : doomed) {
    const std::string name = v.Ref.substr(11);
    // Git's safe delete still has the last word; a branch it refuses stays,
    // and the restore leaves a ref that is still there alone.
    if (git::DeleteBranch(c, st.runner, name, false)) continue;
    deleted.push_back(name);
  }
  if (deleted.empty()) {
    (void)store->DeleteSnapshot(id, snap->ID);
    store->sweepSnapshotRefs(c, st.runner);
  }
  if (!deleted.empty()) logger_.Info("merged branches deleted", {{"count", static_cast<int64_t>(deleted.size())}});
  return deleted;
}

Err RepoTools::CleanUntracked(const ctx::Context& c, const std::string& id, model::Snapshot& snap, int& count) {
  snap = {};
  count = 0;
  auto held = begin(id);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  auto status = git::ReadStatus(c, st.runner);
  if (!status.ok()) return classify(c, "git.clean", status.error());
  std::vector<std::string> paths;
  for (const auto& f : status->Files) {
    if (f.Untracked && !f.Path.empty()) paths.push_back(f.Path);
  }
  if (paths.empty()) return nullptr;
  auto saved = deps_.recovery->SnapshotWorktree(c, st, id, "clean untracked", false, "clean untracked", paths);
  if (!saved.ok()) return saved.error();
  if (saved->Snap.ID.empty()) {
    return apperr::New(apperr::Kind::GitSnapshot, "git.clean", "untracked files could not be snapshotted");
  }
  snap = saved->Snap;
  // Only what the snapshot holds is deleted: a file that an editor or a build
  // wrote after the snapshot has no copy and stays.
  std::vector<std::string> copied;
  for (std::string p : paths) {
    while (!p.empty() && p.back() == '/') p.pop_back();
    if (!p.empty() && present(saved->Folder + "/" + p)) copied.push_back(p);
  }
  Err e = git::CleanPaths(c, st.runner, copied);
  if (!e) e = removeEmptyUntrackedFolders(c, st);
  // Restoring later must not overwrite a file the user made again meanwhile.
  deps_.recovery->RecordSnapshotState(st.repo.Root, saved->Folder);
  if (e) return classify(c, "git.clean", e);
  count = static_cast<int>(paths.size());
  logger_.Info("untracked files cleaned", {{"count", static_cast<int64_t>(count)}, {"snapshot", snap.ID}});
  return nullptr;
}

}  // namespace fq::service
