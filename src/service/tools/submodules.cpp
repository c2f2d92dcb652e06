// Submodules: listing, add, remove, address sync and the two updates.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "base/text.h"
#include "git/discovery.h"
#include "git/status.h"
#include "git/submodules.h"
#include "git/worktree.h"
#include "git/revisions.h"
#include "git/objects.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/recovery/snapfs.h"
#include "service/recovery/snapshots.h"
#include "service/tools/repotools.h"

namespace fq::service {

namespace {

namespace fs = std::filesystem;

// A part named ".git" in any letter case: git's own folder, or a gitfile.
bool submodulePathHasGitPart(std::string_view p) {
  for (std::string_view part : base::Split(p, '/')) {
    if (base::ToLowerASCII(part) == ".git") return true;
  }
  return false;
}

// The path git receives: "\" read as a separator too (a path typed on
// another system), cleaned, and refused when it leaves the work tree.
Result<std::string> submodulePath(std::string_view raw, std::string_view op) {
  std::string p = base::TrimSpaceCopy(raw);
  for (char& ch : p)
    if (ch == '\\') ch = '/';
  const bool share = base::HasPrefix(p, "//");
  p = base::CleanPath(p);
  const bool drive =
      p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' && (p.size() == 2 || p[2] == '/');
  if (p == "." || p == ".." || base::HasPrefix(p, "../") || base::HasPrefix(p, "/") || share || drive ||
      submodulePathHasGitPart(p)) {
    return apperr::New(apperr::Kind::Validation, op, "path escapes the repository");
  }
  return p;
}

// What only the submodule's work tree holds, and commits that no
// remote-tracking branch of it has.
struct submoduleWork {
  treeWork files;
  int64_t unpushed = 0;
  bool none() const { return files.none() && unpushed == 0; }
};

Result<submoduleWork> submoduleWorkAt(const ctx::Context& c, const repoState& st, const std::string& path) {
  submoduleWork out;
  const std::string dir = st.repo.Root + "/" + path;
  // Not checked out: nothing of its own, and git started in the empty folder
  // would read the superproject instead.
  struct stat sb {};
  if (::lstat((dir + "/.git").c_str(), &sb) != 0) return out;
  git::Runner in = st.runner;
  in.Dir = dir;
  in.GitDir.clear();
  in.WorkTree.clear();
  auto files = readTreeWork(c, in);
  if (!files.ok()) return files.error();
  out.files = std::move(*files);
  if (out.files.unborn) return out;
  auto count = git::CountUnpushedCommits(c, in);
  if (!count.ok()) return count.error();
  out.unpushed = *count;
  return out;
}

// What a submodule add creates before it can fail: the folders of its path
// and git's own copy of the submodule's repository. Only what was not there
// before the add is named.
struct addLeftovers {
  std::vector<fs::path> folders;  // deepest first
  std::string modules;            // its highest new folder; empty when it was there already or cannot be named
};

addLeftovers addLeftoversOf(const ctx::Context& c, const repoState& st, const std::string& path) {
  addLeftovers out;
  std::error_code ec;
  const fs::path root(st.repo.Root);
  for (fs::path p = root / path; p != root && p.has_relative_path(); p = p.parent_path()) {
    if (fs::exists(fs::symlink_status(p, ec))) break;
    out.folders.push_back(p);
  }
  // A submodule's name is its path unless .gitmodules says otherwise, and a
  // new one's is its path.
  auto modules = git::GitPath(c, st.runner, "modules/" + path);
  if (!modules.ok() || modules->empty()) return out;
  fs::path m(*modules);
  if (m.is_relative()) m = root / m;
  m = m.lexically_normal();
  if (fs::exists(fs::symlink_status(m, ec))) return out;
  // The highest folder of it that is not there yet: "modules/libs" for "libs/core".
  while (m.has_relative_path() && m.parent_path() != root && !fs::exists(fs::symlink_status(m.parent_path(), ec))) {
    m = m.parent_path();
  }
  out.modules = m.string();
  return out;
}

void removeAddLeftovers(const addLeftovers& made) {
  std::error_code ec;
  if (!made.modules.empty()) fs::remove_all(made.modules, ec);
  // Only empty folders go: whatever the failed add left inside one is git's
  // half clone, which the lines above took, or something else, which stays.
  for (const fs::path& p : made.folders) {
    if (fs::is_directory(fs::symlink_status(p, ec)) && fs::is_empty(p, ec)) fs::remove(p, ec);
  }
}

// "a.txt, b.txt and 3 more".
std::string namedFileList(const std::vector<std::string>& files) {
  constexpr size_t kNamed = 5;
  std::string out;
  for (size_t i = 0; i < files.size() && i < kNamed; ++i) out += (i ? ", " : "") + files[i];
  if (files.size() > kNamed) out += " and " + std::to_string(files.size() - kNamed) + " more";
  return out;
}

// A submodule checked out at a detached HEAD with commits that no ref of its
// own repository holds (and, for the recorded commit's update, that the
// commit it goes to does not contain).
struct strandedHead {
  std::string path;
  std::string head;
  std::vector<std::string> commits;  // "abc1234 subject", newest first
};

Result<std::vector<strandedHead>> strandedSubmoduleCommits(const ctx::Context& c, const repoState& st,
                                                           const std::string& only, bool remote) {
  std::vector<strandedHead> out;
  // The submodules the update itself will move: git's own pathspec picks them,
  // so a folder of submodules and the nested ones under each are checked too.
  auto list = git::Submodules(c, st.runner, base::TrimSpaceCopy(only));
  if (!list.ok()) return list.error();
  for (const model::Submodule& s : *list) {
    struct stat sb {};
    if (!snapfs::safeRelative(s.Path) || ::lstat((st.repo.Root + "/" + s.Path + "/.git").c_str(), &sb) != 0) continue;
    const git::Runner in = submoduleRunner(st, s.Path);
    // On a branch, the branch keeps them.
    if (git::SymbolicTarget(c, in, "HEAD").ok()) continue;
    auto head = git::VerifyRevision(c, in, "HEAD", {.quiet = true});
    if (!head.ok() || !git::IsObjectID(*head)) continue;
    std::string goesTo;
    if (!remote) {
      auto target = git::VerifyRevision(c, st.runner, ":" + s.Path, {.quiet = true});
      if (target.ok() && git::IsObjectID(*target) && git::ObjectExists(c, in, *target + "^{commit}")) goesTo = *target;
    }
    auto commits = git::CommitsOnNoRef(c, in, *head, goesTo);
    if (!commits.ok()) return commits.error();
    if (!commits->empty()) out.push_back({s.Path, *head, std::move(*commits)});
  }
  return out;
}

}  // namespace

std::vector<std::string> treeWork::all() const {
  std::vector<std::string> out;
  for (const auto* list : {&changed, &untracked, &ignored}) out.insert(out.end(), list->begin(), list->end());
  return out;
}

Result<treeWork> readTreeWork(const ctx::Context& c, const git::Runner& in) {
  treeWork out;
  auto status = git::ReadStatus(c, in);
  if (!status.ok()) return status.error();
  out.unborn = status->Unborn;
  for (const git::FileStatus& f : status->Files) {
    if (f.Ignored) continue;
    (f.Untracked ? out.untracked : out.changed).push_back(f.Path);
  }
  auto ignored = git::IgnoredFiles(c, in);
  if (!ignored.ok()) return ignored.error();
  out.ignored = std::move(*ignored);
  return out;
}

std::string treeLossText(std::string_view what, const treeWork& w, std::vector<std::string> extra) {
  std::vector<std::string> parts;
  if (!w.changed.empty()) parts.push_back("uncommitted changes in " + namedFileList(w.changed));
  if (!w.untracked.empty()) parts.push_back("untracked files " + namedFileList(w.untracked));
  if (!w.ignored.empty()) parts.push_back("ignored files " + namedFileList(w.ignored));
  parts.insert(parts.end(), extra.begin(), extra.end());
  return "removing " + std::string(what) + " would lose " + base::Join(parts, "; ");
}

Result<std::vector<model::Submodule>> RepoTools::Submodules(const ctx::Context& c, const std::string& id) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit()) return std::vector<model::Submodule>{};
  auto list = git::Submodules(c, st.runner);
  if (!list.ok()) return classify(c, "git.submodules", list.error());
  std::vector<model::Submodule>& out = *list;
  std::vector<std::string> current;
  for (const model::Submodule& s : out)
    if (s.Status == "current") current.push_back(s.Path);
  // At the recorded commit but edited in place: not up to date to the user.
  auto edited = git::SubmodulesWithLocalChanges(c, st.runner, current);
  if (!edited.ok()) return classify(c, "git.submodules", edited.error());
  for (model::Submodule& s : out)
    if (s.Status == "current" && std::find(edited->begin(), edited->end(), s.Path) != edited->end())
      s.Status = "changed";
  return list;
}

Err RepoTools::AddSubmodule(const ctx::Context& c, const std::string& id, const std::string& url,
                            const std::string& path, const std::string& branch) {
  return addSubmodule(c, id, url, path, branch, false);
}

Err RepoTools::AddSubmoduleAllowingFileTransport(const ctx::Context& c, const std::string& id,
                                                 const std::string& url, const std::string& path,
                                                 const std::string& branch) {
  return addSubmodule(c, id, url, path, branch, true);
}

Err RepoTools::addSubmodule(const ctx::Context& c, const std::string& id, const std::string& rawURL,
                            const std::string& rawPath, const std::string& rawBranch, bool allowFile) {
  auto found = state(id);
  if (!found.ok()) return found.error();
  repoState& st = **found;
  if (!st.hasGit()) return nullptr;
  // No user name or password is ever written into the submodule's configuration.
  const std::string url = git::StripURLCredentials(base::TrimSpace(rawURL));
  if (url.empty() || base::IsBlank(rawPath)) {
    return apperr::New(apperr::Kind::Validation, "git.submodule.add", "url and path are required");
  }
  if (Err e = checkRemoteAddress("git.submodule.add", base::TrimSpace(rawURL))) return e;
  if (!git::URLAuthorityReadable(base::TrimSpace(rawURL))) {
    return apperr::New(apperr::Kind::Validation, "git.submodule.add", "invalid submodule URL");
  }
  auto path = submodulePath(rawPath, "git.submodule.add");
  if (!path.ok()) return path.error();
  const std::string branch = base::TrimSpaceCopy(rawBranch);
  std::lock_guard lock(st.write);
  const addLeftovers before = addLeftoversOf(c, st, *path);
  if (Err e = git::AddSubmodule(c, st.runner, url, *path, branch, allowFile)) {
    removeAddLeftovers(before);
    return classify(c, "git.submodule.add", e);
  }
  logger_.Info("submodule added", {{"path", *path}, {"url", url}, {"fileTransport", allowFile}});
  return nullptr;
}

Err RepoTools::RemoveSubmodule(const ctx::Context& c, const std::string& id, const std::string& rawPath, bool force) {
  constexpr std::string_view op = "git.submodule.remove";
  auto found = state(id);
  if (!found.ok()) return found.error();
  repoState& st = **found;
  if (!st.hasGit()) return nullptr;
  if (base::IsBlank(rawPath)) return apperr::New(apperr::Kind::Validation, op, "missing path");
  auto path = submodulePath(rawPath, op);
  if (!path.ok()) return path.error();
  // One hold over the check and both commands: nothing may come between
  // them, and no change made meanwhile escapes the check.
  std::lock_guard lock(st.write);
  // The deinit below is forced (git's own refusal does not know the
  // snapshot), so the work it would throw away is looked at here.
  auto work = submoduleWorkAt(c, st, *path);
  if (!work.ok()) return classify(c, op, work.error());
  if (!work->none() && !force) {
    std::vector<std::string> commits;
    if (work->unpushed > 0) {
      commits.push_back(std::to_string(work->unpushed) + (work->unpushed == 1 ? " commit" : " commits") +
                        " on no remote-tracking branch");
    }
    return apperr::New(apperr::Kind::GitDirty, op, treeLossText("submodule " + *path, work->files, std::move(commits)));
  }
  std::string snapFolder;
  if (!work->files.none()) {
    // Everything the folder holds (its git link, its ignored files, the
    // files only its own repository has) and .gitmodules, with the gitlink's
    // commit: a restore makes it a submodule again, not a plain folder.
    std::vector<std::string> files = {".gitmodules"};
    std::vector<std::string> inside;
    if (Err e = snapfs::walkFiles(st.repo.Root + "/" + *path, inside)) {
      return apperr::New(apperr::Kind::GitSnapshot, "git.snapshot.copy", "", e);
    }
    for (const std::string& f : inside) files.push_back(*path + "/" + f);
    auto commit = git::VerifyRevision(c, st.runner, ":" + *path, {.quiet = true});
    auto modules = git::VerifyRevision(c, st.runner, ":.gitmodules", {.quiet = true});
    auto snap = deps_.recovery->SnapshotWorktree(c, st, id, "fernquill: remove submodule " + *path, true,
                                                 "remove-submodule", files);
    if (!snap.ok()) return snap.error();
    if (!deps_.recovery->Available()) {
      logger_.Warn("no recovery snapshot taken", {{"action", "remove-submodule"}, {"reason", "no snapshot store"}});
    }
    snapFolder = snap->Folder;
    if (!snapFolder.empty() && commit.ok() && git::IsObjectID(*commit)) {
      snapfs::SubmoduleRegistration reg{*path, *commit, modules.ok() && git::IsObjectID(*modules) ? *modules : ""};
      if (Err e = snapfs::writeSubmoduleRegistration(snapFolder, reg)) {
        (void)deps_.recovery->DeleteSnapshot(id, snap->Snap.ID);
        return apperr::New(apperr::Kind::GitSnapshot, "git.snapshot.write", "", e);
      }
    }
  }
  if (Err e = git::RemoveSubmodule(c, st.runner, *path)) return classify(c, op, e);
  deps_.recovery->RecordSnapshotState(st.repo.Root, snapFolder);
  logger_.Info("submodule removed", {{"path", *path}, {"forced", force}});
  return nullptr;
}

Err RepoTools::SyncSubmodules(const ctx::Context& c, const std::string& id) {
  auto held = begin(id);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit()) return nullptr;
  if (Err e = git::SyncSubmodules(c, st.runner)) return classify(c, "git.submodule.sync", e);
  logger_.Info("submodule urls synced", {});
  return nullptr;
}

Err RepoTools::UpdateSubmodules(const ctx::Context& c, const std::string& id, const std::string& path) {
  return updateSubmodules(c, id, path, false, false, false);
}

Err RepoTools::UpdateSubmodulesRemote(const ctx::Context& c, const std::string& id, const std::string& path, bool merge) {
  return updateSubmodules(c, id, path, true, merge, false);
}

Err RepoTools::UpdateSubmodulesKeepingCommits(const ctx::Context& c, const std::string& id, const std::string& path,
                                              bool remote, bool merge) {
  return updateSubmodules(c, id, path, remote, merge, true);
}

Err RepoTools::updateSubmodules(const ctx::Context& c, const std::string& id, const std::string& rawPath, bool remote,
                                bool merge, bool keep) {
  const std::string op = remote ? "git.submodule.update-remote" : "git.submodule.update";
  std::string path = rawPath;
  auto held = begin(id, op, {{path, {}}});
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit()) return nullptr;
  // The update checks out another commit in each submodule; commits made on
  // a detached HEAD there would then be held by nothing but its reflog.
  auto stranded = strandedSubmoduleCommits(c, st, path, remote);
  if (!stranded.ok()) return classify(c, op, stranded.error());
  if (!stranded->empty() && !keep) {
    std::vector<std::string> parts;
    for (const strandedHead& h : *stranded) {
      parts.push_back("submodule " + h.path + " would leave " + std::to_string(h.commits.size()) +
                      (h.commits.size() == 1 ? " commit" : " commits") + " on no branch (" +
                      namedFileList(h.commits) + ")");
    }
    return apperr::New(apperr::Kind::GitStrandedCommits, op, "updating " + base::Join(parts, "; "));
  }
  std::vector<std::string> kept;
  if (!stranded->empty()) {
    auto* store = recoveryStore();
    if (!store) return apperr::New(apperr::Kind::NotConfigured, op, "no snapshot store");
    for (const strandedHead& h : *stranded) {
      // The restore gives them a branch of their own in the submodule.
      const std::vector<git::RefValue> refs = {{"refs/heads/detached-" + h.head.substr(0, 12), h.head}};
      auto snap = store->snapshotRemovedRefs(c, st, id, "update-submodule", h.path, refs, h.path);
      if (!snap.ok()) return snap.error();
      kept.push_back(snap->ID);
    }
  }
  Err e = remote ? git::UpdateSubmodulesRemote(c, st.runner, path, merge) : git::UpdateSubmodules(c, st.runner, path);
  // A failed update keeps its snapshots: git may have moved some HEADs first.
  if (e) return classify(c, op, e);
  logger_.Info(remote ? "submodules updated to remote" : "submodules updated",
               {{"scoped", !path.empty()}, {"merge", merge}, {"kept", static_cast<int64_t>(kept.size())}});
  return nullptr;
}

}  // namespace fq::service
