// LFS health and the lock files git leaves behind.
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/os.h"
#include "base/text.h"
#include "git/lfs.h"
#include "git/lockfiles.h"
#include "platform/proc.h"
#include "service/changes/changes.h"
#include "service/core/classify.h"
#include "service/changes/filecheck.h"
#include "service/core/git.h"
#include "service/core/lockowner.h"
#include "service/tools/repotools.h"

namespace fq::service {

namespace {

constexpr int kPointerScanLines = 200;
// Past this, the patterns that matter are in the part read.
constexpr size_t kAttributesLimit = 1 << 20;

bool readWhole(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return !in.bad();
}

constexpr auto kLockQuietAge = std::chrono::minutes(1);

std::string linkTarget(const std::string& path) {
  std::error_code ec;
  auto t = std::filesystem::read_symlink(path, ec);
  return ec ? std::string() : t.string();
}

bool below(const std::string& path, const std::string& folder) {
  return !folder.empty() && (path == folder || base::HasPrefix(path, folder + "/"));
}

// A git this process started that takes none of the locks a user may clear:
// a query (the service runs every one with --no-optional-locks), as the
// history's log reader waiting idle long after its page was read, or the
// background commit-graph write, which locks only the commit-graph's own file
// and may run for seconds on a big history. One that held a lock file open
// would still show in its descriptors.
bool ownLockFreeGit(int64_t pid, const std::string& proc) {
  platform::ProcessStat st;
  std::string cmdline;
  if (!platform::ReadProcessStat(pid, &st) || st.Parent != ::getpid() || !readWhole(proc + "/cmdline", &cmdline))
    return false;
  const auto args = base::Split(cmdline, '\0');
  // git's own options come before its command; "-c" takes the next word.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--no-optional-locks") return true;
    if (arg == "-c" || arg == "-C") {
      ++i;
      continue;
    }
    if (!base::HasPrefix(arg, "-")) return arg == "commit-graph";
  }
  return false;
}

}  // namespace

bool lockMayBeHeld(const std::string& lockPath, const std::string& gitDir, const std::string& root,
                   std::chrono::system_clock::time_point modTime) {
  std::error_code ec;
  std::filesystem::directory_iterator procs("/proc", ec);
  if (ec) return std::chrono::system_clock::now() - modTime < kLockQuietAge;
  const std::string self = std::to_string(::getpid());
  for (std::filesystem::directory_iterator end; procs != end; procs.increment(ec)) {
    if (ec) break;
    const std::string pid = procs->path().filename().string();
    if (pid.empty() || pid == self || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string base = "/proc/" + pid;
    std::string comm;
    (void)readWhole(base + "/comm", &comm);
    if (base::TrimSpace(comm) == "git") {
      const std::string cwd = linkTarget(base + "/cwd");
      if ((below(cwd, gitDir) || below(cwd, root)) && !ownLockFreeGit(std::atoll(pid.c_str()), base)) return true;
    }
    std::error_code fec;
    std::filesystem::directory_iterator fds(base + "/fd", fec);
    for (std::filesystem::directory_iterator fend; !fec && fds != fend; fds.increment(fec)) {
      if (linkTarget(fds->path().string()) == lockPath) return true;
    }
  }
  return false;
}

model::LFSHealth lfsHealth(const ctx::Context& c, repoState& st) {
  model::LFSHealth h;
  std::string attrs;
  bool used = false;
  if (readSmallRegularFile(st.repo.Root + "/.gitattributes", kAttributesLimit, &attrs)) {
    const std::string lower = base::ToLowerASCII(attrs);
    used = lower.find("filter=lfs") != std::string::npos || lower.find("diff=lfs") != std::string::npos ||
           lower.find("merge=lfs") != std::string::npos;
  }
  struct stat sb {};
  if (!used) used = ::stat((st.repo.Root + "/.lfsconfig").c_str(), &sb) == 0;
  if (!used) return h;
  h.Used = true;
  if (!git::LFSVersion(c, st.runner).ok()) return h;
  h.Installed = true;
  auto listing = git::LFSFileNames(c, st.runner);
  if (!listing.ok()) return h;
  std::string text = *listing;
  std::string lf;
  lf.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lf.push_back(text[i]);
  }
  // The empty piece after a final line feed is skipped below like any blank line.
  const auto lines = base::Split(lf, '\n');
  for (size_t n = 0; n < lines.size() && n < static_cast<size_t>(kPointerScanLines); ++n) {
    const std::string p(base::TrimSpace(lines[n]));
    if (p.empty()) continue;
    auto full = worktreePath(st, p);
    // A tracked path may hold anything: a FIFO would block the check and a
    // large file would be read whole, on every open of the repository.
    if (full.ok() && fileLooksLikeLFSPointer(*full)) ++h.Pending;
  }
  return h;
}

RepoTools::RepoTools(std::shared_ptr<Git> git) : gitArea(std::move(git)) {}

Result<model::LFSHealth> RepoTools::LFSHealth(const ctx::Context& c, const std::string& id) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  return lfsHealth(c, held->st());
}

Err RepoTools::LFSPull(const ctx::Context& c, const std::string& id) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit()) return nullptr;
  if (!git::LFSVersion(c, st.runner).ok()) {
    return apperr::New(apperr::Kind::GitLFS, "git.lfs.pull", "git-lfs is not installed");
  }
  held->lockWrite();
  if (Err e = git::LFSPull(c, st.runner)) return classify(c, "git.lfs.pull", e);
  logger_.Info("lfs pulled");
  return nullptr;
}

Result<std::vector<model::GitLock>> Changes::Locks(const ctx::Context&, const std::string& id) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit()) return std::vector<model::GitLock>{};
  auto scan = git::LockFiles(st.repo.GitDir);
  if (!scan.ok()) return apperr::New(apperr::Kind::IO, "git.locks", "", scan.error());
  return scan;
}

Err Changes::ClearLocks(const ctx::Context&, const std::string& id, const std::vector<model::GitLock>& confirmed,
                        std::vector<model::GitLock>* removed) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit()) return nullptr;
  // Waiting for this window's own writer means none of its git commands loses
  // a lock it still holds.
  held->lockWrite();
  auto scan = git::LockFiles(st.repo.GitDir);
  if (!scan.ok()) return apperr::New(apperr::Kind::IO, "git.locks.clear", "", scan.error());
  std::error_code ec;
  const std::string gitDir = std::filesystem::absolute(st.repo.GitDir, ec).lexically_normal().string();
  std::vector<std::string> busy;
  Err failure;
  int count = 0;
  for (const model::GitLock& want : confirmed) {
    // Only the lock the user saw: a lock made again since is another command's.
    const git::LockFile* now = nullptr;
    for (const auto& l : *scan) {
      if (l.Rel == want.Rel && l.Size == want.Size && l.ModTime == want.ModTime) now = &l;
    }
    if (!now) continue;
    const std::string path = gitDir + "/" + now->Rel;
    if (lockMayBeHeld(path, gitDir, st.repo.Root, now->ModTime)) {
      busy.push_back(now->Rel);
      continue;
    }
    if (::unlink(path.c_str()) != 0) {
      if (errno != ENOENT && !failure) failure = base::NewPathError("remove", path, errno);
      continue;
    }
    ++count;
    if (removed) removed->push_back(*now);
  }
  if (count > 0) logger_.Info("git lock files cleared", {{"count", static_cast<int64_t>(count)}, {"repo", id}});
  if (failure) return apperr::New(apperr::Kind::IO, "git.locks.clear", "", failure);
  if (!busy.empty()) {
    // A lock's Rel ends in ".lock", so no name is empty and each takes its separator.
    const std::string names = base::Join(busy, ", ");
    return apperr::New(apperr::Kind::GitLockBusy, "git.locks.clear",
                       "a git command seems to be running in this repository; its lock was left: " + names);
  }
  return nullptr;
}

}  // namespace fq::service
