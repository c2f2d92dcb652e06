// Whole files put back into the work tree from a stash entry (its work-tree
// state or its untracked-files commit) or from a commit, each overwritten
// file saved in a recovery snapshot first. The index is left alone.
#include <sys/stat.h>

#include <algorithm>

#include "base/text.h"
#include "git/index.h"
#include "git/objects.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/stashes/stashes.h"
#include "service/recovery/snapfs.h"
#include "service/recovery/snapshots.h"
#include "service/stashes/stashselection.h"

namespace fq::service {

namespace {

constexpr size_t kRestorePaths = 200;

bool hasNul(const std::string& s) { return s.find('\0') != std::string::npos; }

// The stash itself, or its untracked-files commit when only that holds the path.
std::string stashSource(const ctx::Context& c, const git::Runner& r, const std::string& stash,
                        const std::string& path) {
  if (git::ObjectExists(c, r, stash + ":" + path)) return stash;
  if (git::ObjectExists(c, r, stash + "^3:" + path)) return stash + "^3";
  return stash;
}

// What a restore overwrites and must save first: a regular file or a link
// (the store keeps links as links). Folders, devices, pipes and sockets are
// not file content. A parent folder that leads outside the work tree through
// a link is refused, so no read follows it.
Result<bool> needsSnapshot(const repoState& st, const std::string& path, const std::string& abs) {
  struct stat sb {};
  if (::lstat(abs.c_str(), &sb) != 0) return false;
  if (!S_ISREG(sb.st_mode) && !S_ISLNK(sb.st_mode)) return false;
  if (!snapfs::insideTree(st.repo.Root, path)) {
    return apperr::New(apperr::Kind::Validation, "git.path", "path escapes the repository");
  }
  return true;
}

}  // namespace

std::vector<std::pair<std::string, std::vector<std::string>>> groupBySource(
    const std::vector<std::pair<std::string, std::string>>& pathSources) {
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  for (const auto& [path, source] : pathSources) {
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == source; });
    if (it == groups.end()) {
      groups.push_back({source, {}});
      it = groups.end() - 1;
    }
    it->second.push_back(path);
  }
  return groups;
}

Err restoreFromSource(const ctx::Context& c, const git::Runner& r, const std::string& source,
                      const std::vector<std::string>& paths) {
  return git::RestoreFromSource(c, r, source, paths);
}

Result<model::Snapshot> StashesArea::RestoreStashPath(const ctx::Context& c, const std::string& id, const std::string& ref,
                                              const std::string& path) {
  return restorePathFrom(c, id, ref, path, "git.stash.restore-path", "restore-stash-file", true);
}

Result<model::Snapshot> StashesArea::RestoreRevisionPath(const ctx::Context& c, const std::string& id,
                                                 const std::string& rev, const std::string& path) {
  return restorePathFrom(c, id, rev, path, "git.commit.restore-path", "restore-commit-file", false);
}

Result<model::Snapshot> StashesArea::restorePathFrom(const ctx::Context& c, const std::string& id, const std::string& rawRev,
                                             const std::string& rawPath, const std::string& op,
                                             const std::string& action, bool fromStash) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  const std::string rev(base::TrimSpace(rawRev)), path(base::TrimSpace(rawPath));
  // A path may begin with "-" here: it always follows "--".
  if (rev.empty() || looksLikeOption(rev) || path.empty() || hasNul(path)) {
    return apperr::New(apperr::Kind::Validation, op, "invalid revision or path");
  }
  auto abs = worktreePath(st, path);
  if (!abs.ok()) return abs.error();
  Recovery* store = recoveryStore();
  if (!store) return apperr::New(apperr::Kind::NotConfigured, op, "no snapshot store");

  held->lockWrite();
  auto save = needsSnapshot(st, path, *abs);
  if (!save.ok()) return save.error();
  model::Snapshot snap;
  if (*save) {
    auto s = store->saveFileSnapshot(id, path, action, *abs, false);
    if (!s.ok()) return s.error();
    snap = *s;
  }
  const std::string source = fromStash ? stashSource(c, st.runner, rev, path) : rev;
  if (Err e = restoreFromSource(c, st.runner, source, {path})) return classify(c, op, e);
  store->recordSnapshotState(*abs, snap);
  return snap;
}

Result<std::vector<model::Snapshot>> StashesArea::RestoreStashPaths(const ctx::Context& c, const std::string& id,
                                                            const std::string& rawRef,
                                                            const std::vector<std::string>& rawPaths) {
  constexpr std::string_view op = "git.stash.restore-paths";
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  const std::string ref(base::TrimSpace(rawRef));
  if (ref.empty() || looksLikeOption(ref)) return apperr::New(apperr::Kind::Validation, op, "invalid stash");
  std::vector<std::string> paths;
  for (const auto& raw : rawPaths) {
    std::string p(base::TrimSpace(raw));
    if (p.empty() || looksLikeOption(p) || hasNul(p)) return apperr::New(apperr::Kind::Validation, op, "invalid path");
    if (std::find(paths.begin(), paths.end(), p) == paths.end()) paths.push_back(std::move(p));
  }
  if (paths.empty()) return apperr::New(apperr::Kind::Validation, op, "no paths");
  if (paths.size() > kRestorePaths) return apperr::New(apperr::Kind::Validation, op, "too many paths");
  std::vector<std::string> abs;
  for (const auto& p : paths) {
    auto a = worktreePath(st, p);
    if (!a.ok()) return a.error();
    abs.push_back(std::move(*a));
  }
  Recovery* store = recoveryStore();
  if (!store) return apperr::New(apperr::Kind::NotConfigured, op, "no snapshot store");

  held->lockWrite();
  // Every path is checked before the first snapshot, so a refusal leaves
  // nothing in the store.
  std::vector<bool> save;
  for (size_t i = 0; i < paths.size(); ++i) {
    auto need = needsSnapshot(st, paths[i], abs[i]);
    if (!need.ok()) return need.error();
    save.push_back(*need);
  }
  std::vector<model::Snapshot> snaps;
  std::vector<std::string> snapAbs;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!save[i]) continue;
    auto s = store->saveFileSnapshot(id, paths[i], "restore-stash-files", abs[i], false);
    if (!s.ok()) return s.error();
    snaps.push_back(*s);
    snapAbs.push_back(abs[i]);
  }
  std::vector<std::pair<std::string, std::string>> sources;
  for (const auto& p : paths) sources.emplace_back(p, stashSource(c, st.runner, ref, p));
  for (const auto& [source, group] : groupBySource(sources)) {
    if (Err e = restoreFromSource(c, st.runner, source, group)) return classify(c, op, e);
  }
  for (size_t i = 0; i < snaps.size(); ++i) store->recordSnapshotState(snapAbs[i], snaps[i]);
  return snaps;
}

}  // namespace fq::service
