// The index journal: the index's tree before an operation that changes the
// index in several git commands, kept beside the batch journal while it runs,
// and the recovery at the next open that puts the index back when the process
// died before the operation ended.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "config/atomicfile.h"
#include "git/commits.h"
#include "git/index.h"
#include "git/lockfiles.h"
#include "git/rangefiles.h"
#include "git/revisions.h"
#include "git/runner.h"
#include "platform/proc.h"
#include "service/core/git.h"
#include "service/core/lockowner.h"
#include "service/recovery/snapfs.h"
#include "service/recovery/snapshots.h"

namespace fq::service {

namespace fs = std::filesystem;

namespace {

struct indexJournal {
  std::string RepoID;
  std::string Action;
  std::string Tree;  // `git write-tree` before the first change; empty until it is known
  std::string Head;  // the commit HEAD named then; empty on an unborn branch
  std::vector<std::string> Paths;
  int64_t Pid = 0;
  std::string ProcessStart;  // with Pid, names the owner across pid reuse; empty when unknown
  base::SysTime CreatedAt{};
};

// The start time in clock ticks after boot.
std::string indexJournalProcessStart(int64_t pid) {
  platform::ProcessStat st;
  return platform::ReadProcessStat(pid, &st) ? st.StartTicks : std::string();
}

// Alive unless the process is gone or another process now has its id; when
// /proc cannot tell the two apart, an existing id counts as the owner.
bool indexJournalOwnerAlive(const indexJournal& j) {
  if (j.Pid <= 0) return false;
  if (::kill(static_cast<pid_t>(j.Pid), 0) != 0 && errno == ESRCH) return false;
  const std::string now = indexJournalProcessStart(j.Pid);
  if (now.empty() || j.ProcessStart.empty()) return true;
  return now == j.ProcessStart;
}

std::string encodeIndexJournal(const indexJournal& j) {
  nlohmann::ordered_json o;
  o["repoId"] = j.RepoID;
  o["action"] = j.Action;
  o["tree"] = j.Tree;
  o["head"] = j.Head;
  o["paths"] = j.Paths;
  o["pid"] = j.Pid;
  o["processStart"] = j.ProcessStart;
  o["createdAt"] = base::FormatRFC3339Nano(j.CreatedAt, true);
  return o.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<indexJournal> decodeIndexJournal(std::string_view text) {
  try {
    auto o = nlohmann::json::parse(text);
    if (!o.is_object()) return NewError("index journal is not an object");
    indexJournal j;
    j.RepoID = o.value("repoId", "");
    j.Action = o.value("action", "");
    j.Tree = o.value("tree", "");
    j.Head = o.value("head", "");
    if (o.contains("paths") && !o["paths"].is_null()) j.Paths = o["paths"].get<std::vector<std::string>>();
    j.Pid = o.value("pid", int64_t{0});
    j.ProcessStart = o.value("processStart", "");
    auto t = base::ParseRFC3339(o.value("createdAt", ""));
    if (!t) return NewError("index journal has a bad createdAt");
    j.CreatedAt = *t;
    return j;
  } catch (const std::exception& e) {
    return NewError(std::string("decode index journal: ") + e.what());
  }
}

std::string trimmedOutput(Result<std::string> out) { return out.ok() ? std::string(base::TrimSpace(*out)) : ""; }

// A path the operation was given, or one below it (a folder it staged).
bool coveredByJournal(const indexJournal& j, std::string_view changed) {
  for (const auto& p : j.Paths) {
    if (changed == p) return true;
    if (changed.size() > p.size() && changed.substr(0, p.size()) == p && changed[p.size()] == '/') return true;
  }
  return false;
}

}  // namespace

std::string Recovery::indexJournalPath(const std::string& repoID) const {
  return journalDir_ + "/" + snapfs::sha256Hex(repoID).substr(0, 16) + ".index.json";
}

Err Recovery::BeginIndexJournal(const ctx::Context& c, repoState& st, const std::string& repoID,
                                const std::string& action, const std::vector<std::string>& paths) {
  indexJournal j;
  j.RepoID = repoID;
  j.Action = action;
  j.Paths = paths;
  j.Pid = ::getpid();
  j.ProcessStart = indexJournalProcessStart(j.Pid);
  j.CreatedAt = std::chrono::system_clock::now();
  auto write = [&]() -> Err {
    if (Err e = snapfs::makeDirs(journalDir_, 0700)) return apperr::New(apperr::Kind::IO, "git.journal.mkdir", "", e);
    std::string text;
    try {
      text = encodeIndexJournal(j);
    } catch (const std::exception& e) {
      return apperr::New(apperr::Kind::IO, "git.journal.encode", "", NewError(e.what()));
    }
    if (Err e = config::WriteFileAtomic(indexJournalPath(repoID), text, 0600, "git.journal")) {
      return apperr::New(apperr::Kind::IO, "git.journal.write", "", e);
    }
    return nullptr;
  };
  // Written once without the tree: "git write-tree" takes the index lock too,
  // and a kill during it must find a journal that owns the lock it left.
  if (Err e = write()) return e;
  auto tree = git::WriteTree(c, st.runner);
  if (!tree.ok()) {
    // Unmerged entries: no tree holds them, and putting one back would lose them.
    logger_.Warn("index journal not started", {{"action", action}, {"error", tree.error()}});
    EndIndexJournal(repoID);
    return nullptr;
  }
  j.Tree = std::move(*tree);
  j.Head = trimmedOutput(git::HeadCommit(c, st.runner));
  if (Err e = write()) {
    EndIndexJournal(repoID);
    return e;
  }
  return nullptr;
}

void Recovery::EndIndexJournal(const std::string& repoID) {
  std::error_code ec;
  fs::remove(indexJournalPath(repoID), ec);
  if (ec) logger_.Warn("index journal not removed", {{"error", NewError(ec.message())}});
}

void Recovery::clearLocksOfInterruptedActions(repoState& st, const std::string& repoID) {
  if (!st.hasGit()) return;
  std::error_code ec;
  const std::string gitDir = fs::absolute(st.repo.GitDir, ec).lexically_normal().string();
  const std::vector<std::string> found = gitLockFiles(gitDir, st.repo.Root);
  if (found.empty()) return;
  // Ours when made while one of this store's destructive actions of this
  // repository ran: its record is written right before its git starts. The
  // keep refs are this program's own, whatever made them; the git writing one
  // may die before the action's record exists.
  auto mine = Snapshots(repoID);
  if (!mine.ok()) return;
  std::vector<base::SysTime> starts;
  for (const auto& s : *mine) starts.push_back(s.CreatedAt);
  struct stat sb {};
  for (const auto& lock : found) {
    if (::lstat(lock.c_str(), &sb) != 0) continue;
    const auto modTime = base::FromUnixNanos(static_cast<int64_t>(sb.st_mtim.tv_sec) * 1000000000 + sb.st_mtim.tv_nsec);
    const bool during = base::HasPrefix(lock, gitDir + "/refs/fernquill/") ||
                        std::any_of(starts.begin(), starts.end(), [&](base::SysTime t) {
                          return modTime + std::chrono::seconds(1) >= t && modTime <= t + std::chrono::minutes(10);
                        });
    if (!during || lockMayBeHeld(lock, gitDir, st.repo.Root, modTime)) continue;
    if (::unlink(lock.c_str()) == 0) logger_.Info("lock of an interrupted operation removed", {{"lock", lock}});
  }
}

model::IndexRecovery Recovery::RecoverIndex(const ctx::Context& c, repoState& st, const std::string& repoID) {
  clearLocksOfInterruptedActions(st, repoID);
  const std::string path = indexJournalPath(repoID);
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return {};
  auto text = snapfs::readFile(path);
  if (!text.ok()) {
    logger_.Warn("index journal unreadable", {{"error", text.error()}});
    return {};
  }
  auto j = decodeIndexJournal(*text);
  if (!j.ok()) {
    logger_.Warn("index journal unreadable", {{"error", j.error()}});
    return {};
  }
  // Another window of a live process may be running the operation right now.
  if (j->RepoID != repoID || indexJournalOwnerAlive(*j)) return {};
  if (!st.hasGit() || st.repo.Bare) {
    EndIndexJournal(repoID);
    return {};
  }

  const std::string gitDir = fs::absolute(st.repo.GitDir, ec).lexically_normal().string();
  const std::string lock = gitDir + "/index.lock";
  struct stat sb {};
  if (::lstat(lock.c_str(), &sb) == 0) {
    const auto modTime = base::FromUnixNanos(static_cast<int64_t>(sb.st_mtim.tv_sec) * 1000000000 + sb.st_mtim.tv_nsec);
    if (lockMayBeHeld(lock, gitDir, st.repo.Root, modTime)) {
      // Tried again at the next open, once that git is done.
      logger_.Info("index recovery waits for a running git", {{"action", j->Action}});
      return {};
    }
    // Made while the operation ran (the file system's clock may trail ours a
    // little): the lock of one of its own git commands, killed with it. An
    // older one is someone else's and stays; the index cannot be written then.
    if (modTime + std::chrono::seconds(1) >= j->CreatedAt) {
      if (::unlink(lock.c_str()) == 0) logger_.Info("index lock of an interrupted operation removed");
    }
  }

  if (j->Tree.empty()) {
    // Killed before the tree was known: nothing had changed the index yet.
    EndIndexJournal(repoID);
    return {};
  }
  model::IndexRecovery out;
  out.Action = j->Action;
  auto notRestored = [&](std::string_view why, const Err& err) {
    logger_.Warn("index of an interrupted operation not put back",
                 {{"action", j->Action}, {"reason", std::string(why)}, {"error", err ? err.Text() : ""}});
    EndIndexJournal(repoID);
    return out;
  };
  const std::string head = trimmedOutput(git::HeadCommit(c, st.runner));
  if (head != j->Head) return notRestored("HEAD moved since", nullptr);
  auto now = git::WriteTree(c, st.runner);
  if (!now.ok()) return notRestored("the index cannot be read as a tree", now.error());
  const std::string current = std::move(*now);
  if (current == j->Tree) {
    // The operation had changed nothing yet, or had ended all but the journal.
    EndIndexJournal(repoID);
    return {};
  }
  auto changed = git::TreeDiffPaths(c, st.runner, j->Tree, current);
  if (!changed.ok()) return notRestored("the index cannot be compared", changed.error());
  for (const auto& p : *changed) {
    // What someone else staged since is theirs to keep.
    if (!coveredByJournal(*j, p)) return notRestored("paths outside the operation changed", nullptr);
  }
  if (Err e = git::ResetIndexToTree(c, st.runner, j->Tree)) return notRestored("git failed", e);
  logger_.Warn("index of an interrupted operation put back", {{"action", j->Action}});
  EndIndexJournal(repoID);
  out.Restored = true;
  return out;
}

}  // namespace fq::service
