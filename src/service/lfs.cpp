// LFS health and the lock files git leaves behind.
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "base/text.h"
#include "git/lockfiles.h"
#include "service/classify.h"
#include "service/filecheck.h"
#include "service/git.h"

namespace fq::service {

namespace {

// Works out whether a repository uses LFS and how many of its files are still pointers, pulls LFS
// content, and lists or removes git's lock files. The public methods open the repository through
// begin without an operation lock and work on the state it holds. LFSPull and ClearLocks change
// something, so they take the write lock themselves just before the changing step. When hasGit is
// false, the pull and both lock methods succeed without doing anything.
constexpr int kPointerScanLines = 200;

// Returns false when the file cannot be opened or the read breaks. An empty file counts as read
// and gives an empty string: the failed insertion marks ss, not in.
bool readWhole(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return !in.bad();
}

model::GitLock toModelLock(const git::LockFile& l) { return {l.Rel, l.ModTime, l.Size}; }

}  // namespace

// Fills the answer in stages, Used, then Installed, then Pending, and returns early with what is
// known so far. Failures are not reported: if the listing fails, Pending stays 0 with Installed
// set.
model::LFSHealth lfsHealth(const ctx::Context& c, repoState& st) {
  model::LFSHealth h;
  std::string attrs;
  bool used = false;
  if (readWhole(st.repo.Root + "/.gitattributes", &attrs)) {
    const std::string lower = base::ToLowerASCII(attrs);
    used = lower.find("filter=lfs") != std::string::npos || lower.find("diff=lfs") != std::string::npos ||
           lower.find("merge=lfs") != std::string::npos;
  }
  struct stat sb {};
  // Only whether .lfsconfig exists matters here; the stat data is not read.
  if (!used) used = ::stat((st.repo.Root + "/.lfsconfig").c_str(), &sb) == 0;
  if (!used) return h;
  h.Used = true;
  if (st.runner.RunOK(c, {"lfs", "version"})) return h;
  h.Installed = true;
  auto listing = st.runner.Output(c, {"lfs", "ls-files", "-n"});
  if (!listing.ok()) return h;
  std::string text = *listing;
  std::string lf;
  lf.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lf.push_back(text[i]);
  }
  std::istringstream in(lf);
  std::string line;
  // Blank lines count towards the limit too, so Pending covers at most the first 200 lines of the
  // listing.
  for (int n = 0; n < kPointerScanLines && std::getline(in, line); ++n) {
    const std::string p(base::TrimSpace(line));
    if (p.empty()) continue;
    auto full = worktreePath(st, p);
    std::string content;
    if (full.ok() && readWhole(*full, &content) && isLFSPointer(content)) ++h.Pending;
  }
  return h;
}

Result<model::LFSHealth> Git::LFSHealth(const ctx::Context& c, const std::string& id) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  return lfsHealth(c, held->st());
}

Err Git::LFSPull(const ctx::Context& c, const std::string& id) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit()) return nullptr;
  // RunOK gives an error on failure, so a true condition means git-lfs did not run. Checking
  // before lockWrite spares a wait for the lock when the pull cannot work.
  if (st.runner.RunOK(c, {"lfs", "version"})) {
    return apperr::New("git_lfs", "git.lfs.pull", "git-lfs is not installed");
  }
  held->lockWrite();
  if (Err e = st.runner.RunOK(c, {"lfs", "pull"})) return classify(c, "git.lfs.pull", e);
  logger_.Info("lfs pulled");
  return nullptr;
}

Result<std::vector<model::GitLock>> Git::Locks(const ctx::Context&, const std::string& id) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit()) return std::vector<model::GitLock>{};
  auto scan = git::LockFiles(st.repo.GitDir);
  if (!scan.ok()) return apperr::New("io", "git.locks", "", scan.error());
  std::vector<model::GitLock> out;
  for (const auto& l : *scan) out.push_back(toModelLock(l));
  return out;
}

Err Git::ClearLocks(const ctx::Context&, const std::string& id, std::vector<model::GitLock>* removed) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit()) return nullptr;
  // Waiting for this window's own writer means none of its git commands loses
  // a lock it still holds.
  held->lockWrite();
  git::RemovedLocks r = git::RemoveLockFiles(st.repo.GitDir);
  // Comes before the error check, so the caller learns which files are gone even when a later one
  // failed. Entries are appended, and a null pointer means the caller does not want them.
  if (removed) {
    for (const auto& l : r.Removed) removed->push_back(toModelLock(l));
  }
  if (r.Error) return apperr::New("io", "git.locks.clear", "", r.Error);
  if (!r.Removed.empty()) {
    logger_.Info("git lock files cleared", {{"count", static_cast<int64_t>(r.Removed.size())}, {"repo", id}});
  }
  return nullptr;
}

}  // namespace fq::service
