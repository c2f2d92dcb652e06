// Opening a repository: resolving the target, discovery, the runner, the
// recovery of an interrupted index operation and the watch.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <system_error>

#include "base/text.h"
#include "git/discovery.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/core/lockowner.h"
#include "service/history/history.h"
#include "service/repositories/repositories.h"

namespace fq::service {

namespace fs = std::filesystem;

namespace {

std::string lastElement(const std::string& p) {
  std::string clean = base::CleanPath(p);
  if (clean == "/") return clean;
  auto slash = clean.rfind('/');
  return slash == std::string::npos ? clean : clean.substr(slash + 1);
}

}  // namespace

Result<OpenTarget> resolveOpenTarget(const std::string& path) {
  std::string p(base::TrimSpace(path));
  if (p.empty()) return apperr::New(apperr::Kind::Validation, "git.open", "missing repository path");
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) return apperr::New(apperr::Kind::IO, "git.open", "", NewError(ec.message()));
  struct stat sb {};
  if (::stat(abs.c_str(), &sb) != 0) {
    int e = errno;
    Err cause = NewError("stat " + abs.string() + ": " + std::generic_category().message(e));
    return apperr::New(e == ENOENT || e == ENOTDIR ? apperr::Kind::NotFound : apperr::Kind::IO, "git.open", "", cause);
  }
  OpenTarget t;
  fs::path folder = abs.lexically_normal();
  if (!S_ISDIR(sb.st_mode)) {
    t.File = true;
    folder = folder.parent_path();
  }
  fs::path real = fs::canonical(folder, ec);
  std::string s = ec ? folder.string() : real.string();
  if (s.size() > 1 && s.back() == '/') s.pop_back();
  t.Folder = s;
  return t;
}

std::string Git::addSession(const std::string& id, StatePtr st) {
  std::lock_guard lock(mu_);
  auto& slot = repos_[id];
  // The catalogue knows a repository by its top folder; a window may have
  // opened a folder inside it.
  if (!slot && deps_.opened) {
    deps_.opened->Add(id);
    if (!st->repo.Root.empty() && st->repo.Root != id) deps_.opened->Add(st->repo.Root);
  }
  slot = std::move(st);
  return activeID_;
}

void Git::primeStatus(const ctx::Context& c, const std::string& id, StatePtr st) {
  auto primed = std::async(std::launch::async, [this, st, c] { return readWorktree(c, *st); }).share();
  std::lock_guard lock(primedMu_);
  primed_[id] = std::move(primed);
}

Repositories::Repositories(std::shared_ptr<Git> git) : gitArea(std::move(git)) {}

Result<model::Repo> Repositories::Open(const ctx::Context& c, const std::string& path) {
  auto target = resolveOpenTarget(path);
  if (!target.ok()) return target.error();
  const auto started = std::chrono::steady_clock::now();

  // The version check and the discovery start together, the discovery with
  // the git the check most likely settles on; a check that settles on
  // another git discovers again with that one.
  const std::string likely = git_->likelyBinary();
  auto checked = std::async(std::launch::async, [this, &c] { return git_->binary(c); });
  git::Runner discoverer;
  discoverer.Dir = target->Folder;
  auto discover = [&](const std::string& gitPath) {
    discoverer.Path = gitPath;
    return git::Discover(c, discoverer, target->Folder);
  };
  std::optional<Result<git::Repo>> early;
  if (!likely.empty()) early.emplace(discover(likely));
  auto bin = checked.get();
  if (!bin.ok()) return bin.error();

  git::Repo repo;
  auto found = early && bin->Path == likely ? std::move(*early) : discover(bin->Path);
  if (found.ok()) {
    repo = std::move(*found);
  } else if (ErrIs(found.error(), git::ErrNotRepository())) {
    repo.Root = target->Folder;
    repo.Name = lastElement(target->Folder);
  } else {
    return classify(c, "git.open", found.error());
  }
  const bool hasGit = !repo.GitDir.empty();
  const std::string id = target->File && hasGit ? repo.Root : target->Folder;

  auto st = std::make_shared<repoState>();
  st->repo = repo;
  st->workDir = id;
  st->runner.Path = bin->Path;
  st->runner.Dir = repo.Root.empty() ? id : repo.Root;
  if (hasGit) {
    st->runner.GitDir = repo.GitDir;
    if (!repo.Bare) st->runner.WorkTree = repo.Root;
  }
  std::weak_ptr<repoState> weak = st;
  st->runner.Record = [weak, logger = logger_](const git::CommandRecord& r) {
    auto s = weak.lock();
    if (!s) return;
    s->addRecord(r);
    // A git killed from outside leaves its locks, and every later git of the
    // repository would stop on them.
    if (r.Signal == 0) return;
    const auto since = r.At - std::chrono::duration_cast<std::chrono::system_clock::duration>(r.Duration);
    for (const auto& lock : clearLocksOfKilledGit(s->repo.GitDir, s->repo.Root, since)) {
      logger.Info("lock of a killed git removed", {{"lock", lock}, {"signal", static_cast<int64_t>(r.Signal)}});
    }
  };

  // Before any git of this open starts, so none is taken for the holder of
  // the lock an interrupted operation left.
  model::IndexRecovery interrupted;
  if (hasGit && !repo.Bare) interrupted = deps_.recovery->RecoverIndex(c, *st, id);

  const std::string active = git_->addSession(id, st);
  // The start-up's reads begin now, beside the recent list, the retention
  // sweep and the arming of the watch. Those whose git starts on this thread
  // go first: the first thread the open makes waits while the window's thread
  // loads the GL driver, which at the start takes some 30 ms.
  // History's tab counts HEAD after its first page; the count of a long
  // history starts now.
  if (hasGit && !repo.Unborn && !git_->settings().Git.HistoryAll) primeHistoryCount(c, *st);
  // The window's first history page: git walks the history from now, and the
  // page reads on from this log when the window asks.
  if (hasGit && !repo.Unborn) primeHistory(c, *st, git_->settings().Git.HistoryAll);
  // The window asks for the status as soon as the open returns. The watch, on
  // a large tree as long as a status, is armed after it (the open does not
  // wait for it); a change made while it is still being armed, after git read
  // that file, waits for the next notice.
  if (hasGit && !repo.Bare) git_->primeStatus(c, id, st);
  remember(c, id, lastElement(id), repo.Branch);
  deps_.recovery->ApplyRetention(c, *st, id);

  if (Err e = c.Error()) return classify(c, "git.open", e);

  if (active.empty() || active == id) {
    if (hasGit && !repo.Bare) {
      git_->startRepoWatch(repo.Root, repo.GitDir, id);
    } else {
      git_->stopRepoWatch();
    }
  }

  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  logger_.Info("repository opened", {{"name", lastElement(id)},
                                     {"worktree", repo.Worktree},
                                     {"bare", repo.Bare},
                                     {"git", hasGit},
                                     {"inherited", hasGit && id != repo.Root},
                                     {"ms", static_cast<int64_t>(ms.count())}});

  model::Repo out;
  out.ID = id;
  out.Root = id;
  out.GitRoot = repo.Root;
  out.GitDir = repo.GitDir;
  out.Name = lastElement(id);
  out.Branch = repo.Branch;
  out.Head = repo.Head;
  out.GitVersion = bin->Version;
  out.Bare = repo.Bare;
  out.Shallow = repo.Shallow;
  out.Worktree = repo.Worktree;
  out.Unborn = repo.Unborn;
  out.Detached = repo.Branch.empty() && !repo.Head.empty();
  out.Interrupted = std::move(interrupted);
  return out;
}

}  // namespace fq::service
