// Clearing what a git that died left: the lock files nobody holds any more.
#include "service/core/lockowner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include "base/text.h"
#include "git/lockfiles.h"

namespace fq::service {

namespace {

bool refLock(const std::string& rel) {
  return rel == "HEAD.lock" || rel == "packed-refs.lock" || base::HasPrefix(rel, "refs/") ||
         base::HasPrefix(rel, "logs/");
}

std::string absoluteDir(const std::string& dir) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(dir, ec);
  return ec ? dir : abs.lexically_normal().string();
}

}  // namespace

std::vector<std::string> clearDeadGitLocks(const std::string& rawGitDir, const std::string& root,
                                           DeadGitLocks which) {
  std::vector<std::string> removed;
  if (rawGitDir.empty()) return removed;
  const std::string gitDir = absoluteDir(rawGitDir);
  std::vector<model::GitLock> locks;
  if (which == DeadGitLocks::Index) {
    // Only the one file: no scan of the whole folder for it.
    struct stat sb {};
    const std::string path = gitDir + "/index.lock";
    if (::lstat(path.c_str(), &sb) != 0) return removed;
    model::GitLock l;
    l.Rel = "index.lock";
    l.ModTime = base::FromUnixNanos(static_cast<int64_t>(sb.st_mtim.tv_sec) * 1000000000 + sb.st_mtim.tv_nsec);
    locks.push_back(l);
  } else {
    auto scan = git::LockFiles(gitDir);
    if (!scan.ok()) return removed;
    for (auto& l : *scan) {
      if (l.Rel == "index.lock" || refLock(l.Rel)) locks.push_back(std::move(l));
    }
  }
  for (const auto& l : locks) {
    const std::string path = gitDir + "/" + l.Rel;
    if (lockMayBeHeld(path, gitDir, root, l.ModTime)) continue;
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) removed.push_back(l.Rel);
  }
  return removed;
}

namespace {

void lockFilesBelow(const std::string& gitDir, const std::string& prefix, int depth, std::set<std::string>& out) {
  // The keep refs lie deeper than one scan reaches; the sparse patterns'
  // lock is in info/, which the scan leaves out.
  for (const char* folder : {"", "logs/", "refs/fernquill/", "info/"}) {
    auto scan = git::LockFiles(gitDir + "/" + folder);
    if (!scan.ok()) continue;
    for (const auto& l : *scan) out.insert(prefix + folder + l.Rel);
  }
  if (depth <= 0) return;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(gitDir + "/modules", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code dec;
    if (it->is_symlink(dec) || !it->is_directory(dec)) continue;
    lockFilesBelow(it->path().string(), prefix + "modules/" + it->path().filename().string() + "/", depth - 1, out);
  }
}

}  // namespace

std::vector<std::string> gitLockFiles(const std::string& gitDir, const std::string& root) {
  std::set<std::string> found;
  const std::string dir = absoluteDir(gitDir);
  // A submodule's own submodules sit one level further down.
  if (!gitDir.empty()) lockFilesBelow(dir, "", 2, found);
  std::vector<std::string> out;
  for (const auto& rel : found) out.push_back(dir + "/" + rel);
  struct stat sb {};
  const std::string modules = root + "/.gitmodules.lock";
  if (!root.empty() && ::lstat(modules.c_str(), &sb) == 0 && S_ISREG(sb.st_mode)) out.push_back(modules);
  return out;
}

std::vector<std::string> clearLocksOfKilledGit(const std::string& rawGitDir, const std::string& root,
                                               std::chrono::system_clock::time_point since) {
  std::vector<std::string> removed;
  if (rawGitDir.empty()) return removed;
  const std::string gitDir = absoluteDir(rawGitDir);
  for (const auto& path : gitLockFiles(gitDir, root)) {
    struct stat sb {};
    if (::lstat(path.c_str(), &sb) != 0) continue;
    const auto modTime = base::FromUnixNanos(static_cast<int64_t>(sb.st_mtim.tv_sec) * 1000000000 + sb.st_mtim.tv_nsec);
    // The file system's clock may trail ours a little.
    if (modTime + std::chrono::seconds(1) < since || lockMayBeHeld(path, gitDir, root, modTime)) continue;
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) removed.push_back(path);
  }
  return removed;
}

bool indexLockLeftOver(const std::string& rawGitDir, const std::string& root) {
  if (rawGitDir.empty()) return false;
  const std::string gitDir = absoluteDir(rawGitDir);
  const std::string path = gitDir + "/index.lock";
  struct stat sb {};
  if (::lstat(path.c_str(), &sb) != 0) return false;
  const auto modTime = base::FromUnixNanos(static_cast<int64_t>(sb.st_mtim.tv_sec) * 1000000000 + sb.st_mtim.tv_nsec);
  return !lockMayBeHeld(path, gitDir, root, modTime);
}

}  // namespace fq::service
