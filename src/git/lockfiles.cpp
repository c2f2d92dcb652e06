// Lock-file scan of a git folder and removal of what it finds.
#include "git/lockfiles.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string_view>

namespace fq::git {

namespace {

// Walks a git folder for files ending in ".lock" and unlinks them on request. The scan makes the
// path absolute, then descends folder by folder into one shared list whose size also stops the
// walk; removal runs that scan first and joins its relative paths to the root again. Folders with
// a name in this set are passed over at whatever level they occur.
const std::set<std::string, std::less<>>& skippedFolders() {
  static const std::set<std::string, std::less<>> names = {"objects", "logs",    "lfs",          "modules",     "worktrees",
                                                           "hooks",   "info",    "rebase-merge", "rebase-apply"};
  return names;
}

Err sysError(std::string_view op, const std::string& path, int errnum) {
  return NewError(std::string(op) + " " + path + ": " + std::strerror(errnum));
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Entry names of a folder in byte order; false when it cannot be read.
bool readNames(const std::string& dir, std::vector<std::string>& names, int& err) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    err = errno;
    return false;
  }
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    names.emplace_back(n);
  }
  ::closedir(d);
  // readdir has no fixed order; sorting here makes the walk, and so the files kept when the limit
  // cuts it short, repeatable.
  std::sort(names.begin(), names.end());
  return true;
}

struct scanner {
  std::string root;
  std::vector<LockFile> found;

  // Only the root's failure to open is an error; a deeper folder that can't be read is skipped and
  // the scan goes on.
  Err walk(const std::string& rel, int depth) {
    std::string dir = rel.empty() ? root : root + "/" + rel;
    std::vector<std::string> names;
    int err = 0;
    if (!readNames(dir, names, err)) return depth == 0 ? sysError("open", dir, err) : nullptr;
    for (const std::string& name : names) {
      if (found.size() >= kMaxLockFiles) return nullptr;
      std::string childRel = rel.empty() ? name : rel + "/" + name;
      struct stat st;
      // lstat doesn't follow links, so a linked folder is never entered. An entry that vanished
      // since the listing is skipped.
      if (::lstat((root + "/" + childRel).c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        // The root is depth 0, so a/b/c/d/e/f is read at depth 6 and its subfolders are not.
        if (depth < kLockScanDepth && !skippedFolders().count(name)) (void)walk(childRel, depth + 1);
        continue;
      }
      if (!endsWith(name, ".lock")) continue;
      LockFile f;
      f.Rel = childRel;
      f.ModTime = base::FromUnixNanos(static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
      f.Size = static_cast<int64_t>(st.st_size);
      found.push_back(std::move(f));
    }
    return nullptr;
  }
};

Result<std::string> absoluteFolder(const std::string& gitDir) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(gitDir.empty() ? "." : gitDir, ec);
  if (ec) return NewError("abs " + gitDir + ": " + ec.message());
  return abs.lexically_normal().string();
}

}  // namespace

Result<std::vector<LockFile>> LockFiles(const std::string& gitDir) {
  auto root = absoluteFolder(gitDir);
  if (!root) return root.error();
  std::string r = *root;
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  struct stat st;
  if (::stat(r.c_str(), &st) != 0) return sysError("stat", r, errno);
  if (!S_ISDIR(st.st_mode)) return std::vector<LockFile>{};
  scanner s{r, {}};
  if (Err e = s.walk("", 0)) return e;
  // The walk sorts names within a folder, which differs from sorting whole paths: it meets
  // "a/x.lock" before "a-b.lock", yet "-" sorts before "/".
  std::sort(s.found.begin(), s.found.end(), [](const LockFile& a, const LockFile& b) { return a.Rel < b.Rel; });
  return std::move(s.found);
}

RemovedLocks RemoveLockFiles(const std::string& gitDir) {
  RemovedLocks out;
  auto found = LockFiles(gitDir);
  if (!found) {
    out.Error = found.error();
    return out;
  }
  auto root = absoluteFolder(gitDir);
  if (!root) {
    out.Error = root.error();
    return out;
  }
  for (const LockFile& f : *found) {
    std::string p = *root + "/" + f.Rel;
    if (::unlink(p.c_str()) == 0) {
      out.Removed.push_back(f);
      continue;
    }
    // A lock its owner released after the scan is neither a failure nor counted as removed. Other
    // failures don't stop the loop; the first is kept.
    if (errno == ENOENT) continue;
    if (!out.Error) out.Error = sysError("remove", p, errno);
  }
  return out;
}

}  // namespace fq::git
