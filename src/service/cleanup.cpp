// Housekeeping under the write lock: deleting merged branches, and removing
// untracked files after a recovery snapshot of exactly those files.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "base/text.h"
#include "git/status.h"
#include "service/classify.h"
#include "service/git.h"
#include "service/repotools.h"
#include "service/snapfs.h"

namespace fq::service {

namespace {

// Keeps each clean command far below the system's argument-length limit.
constexpr size_t kCleanBatchBytes = 64 * 1024;


std::vector<std::string> nonEmptyLines(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view piece : base::Split(text, '\n')) {
    std::string line = base::TrimSpaceCopy(piece);
    if (!line.empty()) out.push_back(std::move(line));
  }
  return out;
}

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

// Deletes exactly the given untracked paths, read literally.
Err cleanPaths(const ctx::Context& c, const repoState& st, const std::vector<std::string>& paths) {
  const git::Runner literal = st.runner.Literal();
  size_t i = 0;
  while (i < paths.size()) {
    std::vector<std::string> args = {"clean", "-f", "--"};
    size_t bytes = 0;
    while (i < paths.size() && (args.size() == 3 || bytes + paths[i].size() < kCleanBatchBytes)) {
      bytes += paths[i].size() + 1;
      args.push_back(paths[i++]);
    }
    if (Err e = literal.RunOK(c, args)) return e;
  }
  return nullptr;
}

// The untracked folders git still lists once the files are gone: those left
// empty are removed.
Err removeEmptyUntrackedFolders(const ctx::Context& c, const repoState& st) {
  auto out = st.runner.Output(c, {"ls-files", "-z", "--others", "--directory", "--exclude-standard"});
  if (!out.ok()) return out.error();
  const std::string_view text = *out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nul = text.find('\0', pos);
    if (nul == std::string_view::npos) nul = text.size();
    std::string rel(text.substr(pos, nul - pos));
    pos = nul + 1;
    if (rel.empty() || rel.back() != '/') continue;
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
  auto cur = st.runner.Output(c, {"symbolic-ref", "--short", "-q", "HEAD"});
  const std::string current = cur.ok() ? base::TrimSpaceCopy(*cur) : std::string();
  if (current.empty()) return apperr::New("validation", "git.branch.cleanup", "detached HEAD");
  auto merged = st.runner.Output(c, {"branch", "--merged", "HEAD", "--format=%(refname:short)%00%(objectname)"});
  if (!merged.ok()) return classify(c, "git.branch.cleanup", merged.error());
  // Only what the user confirmed goes, and only while it still points where
  // it pointed then: a branch started or moved since would be lost unseen.
  std::map<std::string, std::string> shown;
  for (const auto& b : confirmed) {
    if (!b.Remote && !b.Name.empty() && !b.Hash.empty()) shown[b.Name] = b.Hash;
  }
  std::vector<std::string> deleted;
  for (const std::string& line : nonEmptyLines(*merged)) {
    const size_t nul = line.find('\0');
    if (nul == std::string::npos) continue;
    const std::string name = line.substr(0, nul), tip = line.substr(nul + 1);
    if (name == current) continue;
    const auto it = shown.find(name);
    if (it == shown.end() || it->second != tip) continue;
    // Git's safe delete refuses a branch another worktree has checked out;
    // that one is simply left.
    if (st.runner.RunOK(c, {"branch", "-d", name})) continue;
    deleted.push_back(name);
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
    return apperr::New("git_snapshot", "git.clean", "untracked files could not be snapshotted");
  }
  snap = saved->Snap;
  // Only what the snapshot holds is deleted: a file that an editor or a build
  // wrote after the snapshot has no copy and stays.
  std::vector<std::string> copied;
  for (std::string p : paths) {
    while (!p.empty() && p.back() == '/') p.pop_back();
    if (!p.empty() && present(saved->Folder + "/" + p)) copied.push_back(p);
  }
  Err e = cleanPaths(c, st, copied);
  if (!e) e = removeEmptyUntrackedFolders(c, st);
  // Restoring later must not overwrite a file the user made again meanwhile.
  deps_.recovery->RecordSnapshotState(st.repo.Root, saved->Folder);
  if (e) return classify(c, "git.clean", e);
  count = static_cast<int>(paths.size());
  logger_.Info("untracked files cleaned", {{"count", static_cast<int64_t>(count)}, {"snapshot", snap.ID}});
  return nullptr;
}

}  // namespace fq::service
