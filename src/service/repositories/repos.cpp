// Repository sessions: opening, activation, the git executable and command records.
#include <chrono>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "base/text.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/repositories/repositories.h"
#include "service/changes/watch.h"

namespace fq::service {

namespace fs = std::filesystem;

namespace {

// Holds the open repositories in a map guarded by mu_, and gives operations their way in: begin
// checks the values, looks the repository up by id and hands back a repoOp that carries the write
// lock if one was asked for. Each repository's state keeps its latest command records under a lock
// of its own, which Output reads. The detected git is cached together with the setting it was
// found for. Activation moves the one repository watch to another repository or stops it, and
// Close ends the watch before it empties the map.
constexpr size_t kRingSize = 100;

// The runner records what it measured (nanoseconds, the exit value as the
// process gave it); the output panel shows whole milliseconds.
model::CommandRecord toModelRecord(const git::CommandRecord& r) {
  model::CommandRecord m;
  m.Args = r.Args;
  m.ExitCode = static_cast<int>(r.ExitCode);
  m.Stderr = r.Stderr;
  // The cast cuts off the fraction: 1.9 ms shows as 1, and anything under a millisecond as 0.
  m.DurationMS = std::chrono::duration_cast<std::chrono::milliseconds>(r.Duration).count();
  m.At = r.At;
  return m;
}

// Snapshots go beside the database file, so /data/app.db gives /data/trash. A store with no file,
// in memory or without a path, falls back to the temporary folder.
std::string defaultSnapshotDir(const std::shared_ptr<KVStore>& kv) {
  if (kv) {
    std::string p = kv->FilePath();
    if (!p.empty() && p != ":memory:") return (fs::path(p).parent_path() / "trash").string();
  }
  std::error_code ec;
  // The error_code form reports a missing temporary folder instead of throwing, so the Git
  // constructor that calls this does not fail over it.
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  return (tmp / "fernquill-trash").string();
}

}  // namespace

// [SECTION] command ring

repoState::~repoState() = default;

// Appends first and trims afterwards, so the 101st record pushes out the first and the ring keeps
// the newest.
void repoState::addRecord(const git::CommandRecord& r) {
  std::lock_guard lock(outputMu_);
  outputs_.push_back(r);
  while (outputs_.size() > kRingSize) outputs_.pop_front();
}

// Zero, a negative n or one beyond the count gives all records. Otherwise the last n are copied,
// oldest first: with 0 to 99 held, n = 5 gives 95 to 99. The copy is made under the lock, so later
// records do not disturb it.
std::vector<git::CommandRecord> repoState::recentOutput(int n) const {
  std::lock_guard lock(outputMu_);
  size_t count = outputs_.size();
  if (n > 0 && static_cast<size_t>(n) < count) count = static_cast<size_t>(n);
  return std::vector<git::CommandRecord>(outputs_.end() - static_cast<std::ptrdiff_t>(count), outputs_.end());
}

// [SECTION] construction

Git::Git(std::shared_ptr<config::Store> cfg, GitDeps deps, logging::Logger logger)
    : cfg_(std::move(cfg)), deps_(std::move(deps)), logger_(std::move(logger)) {
  if (!deps_.recovery) deps_.recovery = std::make_shared<NoRecoveryStore>();
  snapshotDir_ = defaultSnapshotDir(deps_.kv);
}

// Close may already have been called; a second run finds the maps empty.
Git::~Git() { Close(); }

config::Settings Git::settings() const { return cfg_ ? cfg_->Snapshot() : config::Defaults(); }

// [SECTION] lookups

Result<StatePtr> Git::state(const std::string& id) const {
  // The id is compared as it stands, without trimming, so an id with a trailing space is not
  // found.
  std::lock_guard lock(mu_);
  auto it = repos_.find(id);
  if (it == repos_.end()) return apperr::New(apperr::Kind::GitNotRepo, "git.repo", "repository is not open");
  return it->second;
}

// An empty missing text allows a blank value, and an empty invalid text allows a leading dash.
// Both checks run on one argument before the next is looked at, so the first bad argument decides
// the error.
Result<repoOp> Git::begin(const std::string& id, std::string_view op, std::initializer_list<opArg> args,
                          opLock lock) const {
  // The values first: a refused value is refused whatever the repository's state.
  for (const opArg& a : args) {
    // Trimmed before both checks, so " --all " is recognised as an option despite its leading
    // space.
    a.value = std::string(base::TrimSpace(a.value));
    if (a.value.empty() && !a.missing.empty()) return apperr::New(apperr::Kind::Validation, op, std::string(a.missing));
    if (!a.invalid.empty() && looksLikeOption(a.value)) return apperr::New(apperr::Kind::Validation, op, std::string(a.invalid));
  }
  auto found = state(id);
  if (!found.ok()) return found.error();
  repoOp out{std::move(*found), {}};
  // Taken after the lookup and moved out with the result, so the write lock lasts as long as the
  // caller keeps the repoOp. A second write on the same repository waits here.
  if (lock == opLock::write) out.lock = std::unique_lock(out.state->write);
  return out;
}

// The cache counts only while the setting equals the one it was filled for. Detection runs with
// mu_ released, so lookups are not held up by it; two callers may both detect, and the later one's
// result stays.
Result<git::Info> Git::binary(const ctx::Context& c) {
  std::string want(base::TrimSpace(settings().Git.Binary));
  {
    std::lock_guard lock(mu_);
    if (!bin_.Path.empty() && binValue_ == want) return bin_;
  }
  std::vector<std::string> preferred;
  if (!want.empty()) preferred.push_back(want);
  auto info = git::Detect(c, preferred);
  // A task cancelled before its git ran is cancelled, not a missing git.
  if (!info.ok() && c.IsDone()) return classify(c, "git.detect", c.Error());
  if (!info.ok()) return apperr::New(apperr::Kind::GitMissing, "git.detect", "", info.error());
  std::lock_guard lock(mu_);
  bin_ = *info;
  // Keyed by the wanted value, not by the path found: if the setting does not work and another git
  // is used, the next call still hits the cache.
  binValue_ = want;
  return bin_;
}

// Answers from the cache when it fits the setting, and otherwise asks for a likely path without
// storing it, so binary still does its own detection.
std::string Git::likelyBinary() const {
  std::string want(base::TrimSpace(settings().Git.Binary));
  {
    std::lock_guard lock(mu_);
    if (!bin_.Path.empty() && binValue_ == want) return bin_.Path;
  }
  std::vector<std::string> preferred;
  if (!want.empty()) preferred.push_back(want);
  return git::LikelyGit(preferred);
}

// Neither reads nor fills the cache that binary keeps. A blank path asks for detection without a
// preference.
Result<model::GitBinary> Git::DetectBinary(const ctx::Context& c, const std::string& path) {
  const std::string p(base::TrimSpace(path));
  if (p.empty()) {
    auto info = git::Detect(c, {});
    if (!info.ok()) return apperr::New(apperr::Kind::GitMissing, "git.detect", "", info.error());
    return model::GitBinary{info->Path, info->Version};
  }
  // A typed path is tested alone: another git that happens to work would be
  // reported and stored in its place.
  std::error_code ec;
  const fs::path file(p);
  // A bare name such as git is refused here even if one can be found on the search path, because
  // only an absolute path names one definite file.
  if (!file.is_absolute() || !fs::exists(file, ec))
    return apperr::New(apperr::Kind::GitBinaryMissing, "git.detect", "no file at " + base::Quote(p));
  // A folder passes the existence check and is stopped here, as is a file without execute
  // permission for this process.
  if (!fs::is_regular_file(file, ec) || ::access(p.c_str(), X_OK) != 0)
    return apperr::New(apperr::Kind::GitBinaryNotExecutable, "git.detect", base::Quote(p) + " cannot be run");
  // Detection with no other source of candidates: only the typed path runs.
  git::detail::DetectSources none;
  // Both lookups answer with nothing, which leaves the typed path as the single candidate handed
  // to detectFrom.
  none.getenv = [](const std::string&) { return std::string(); };
  none.lookPath = [](const std::string&) { return std::string(); };
  auto info = git::detail::detectFrom(c, {p}, none);
  // Tested before the not-git answer, so a cancelled probe does not blame the file.
  if (!info.ok() && c.IsDone()) return classify(c, "git.detect", c.Error());
  if (!info.ok())
    return apperr::New(apperr::Kind::GitBinaryNotGit, "git.detect", base::Quote(p) + " is not git", info.error());
  return model::GitBinary{info->Path, info->Version};
}

// Asks for no write lock, so the records can be read while a write on the repository is still
// running.
Result<std::vector<model::CommandRecord>> Repositories::Output(const ctx::Context&, const std::string& id, int n) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  std::vector<model::CommandRecord> out;
  for (const auto& r : held->st().recentOutput(n)) out.push_back(toModelRecord(r));
  return out;
}

// [SECTION] paths

Result<std::string> worktreePath(const repoState& st, const std::string& path) {
  // The path is always joined below the root, so /etc/passwd becomes /r/repo/etc/passwd. Cleaning
  // then resolves the dots: a/../../x under /r/repo gives /r/x, which lacks the prefix and is
  // refused.
  std::string p(base::TrimSpace(path));
  if (p.empty()) return apperr::New(apperr::Kind::Validation, "git.path", "missing path");
  const std::string root = base::CleanPath(st.repo.Root);
  std::string joined = base::CleanPath(root + "/" + p);
  // The root itself has no trailing slash and would fail the prefix test below, so it is accepted
  // here.
  if (joined == root) return joined;
  // The slash keeps /r/repo2 from counting as inside /r/repo. A root of "/" already ends in one,
  // and a second would match nothing.
  const std::string prefix = root == "/" ? root : root + "/";
  if (!base::HasPrefix(joined, prefix)) return apperr::New(apperr::Kind::Validation, "git.path", "path escapes the repository");
  return joined;
}

// Git takes an argument with a leading dash as an option. The empty test must come first, since
// front() on an empty view is undefined.
bool looksLikeOption(std::string_view value) { return !value.empty() && value.front() == '-'; }

// Returns null for an address with no problem. The kind is chosen by looking for "::" in the
// problem's text, so rewording that text in RemoteAddressProblem can change the kind reported
// here.
Err checkRemoteAddress(std::string_view op, std::string_view url) {
  const std::string problem = git::RemoteAddressProblem(url);
  if (problem.empty()) return nullptr;
  // Two reasons the window words apart: a transport that runs commands, and
  // an address or host that git or ssh would read as an option.
  const bool transport = problem.find("::") != std::string::npos;
  return apperr::New(transport ? apperr::Kind::GitRemoteCommand : apperr::Kind::GitRemoteOption, op, problem);
}

// [SECTION] open, activate, close

StatePtr Git::makeActive(const std::string& id, std::string& watching) {
  // Sets the active id, reads which repository is watched and looks up the state under one lock,
  // so the three belong to the same moment. The id is stored even if it is not open; the result is
  // then null.
  std::lock_guard lock(mu_);
  activeID_ = id;
  if (activeWatch_) watching = activeWatch_->repoID();
  auto it = repos_.find(id);
  return it == repos_.end() ? nullptr : it->second;
}

void Repositories::Activate(const std::string& rawID) {
  const std::string id(base::TrimSpace(rawID));
  std::string watching;
  StatePtr st = git_->makeActive(id, watching);
  if (id.empty()) {
    git_->stopRepoWatch();
    return;
  }
  // An id that is not open leaves a running watch as it is, and one already watched is not started
  // again. A bare repository or a plain folder gets past this line and ends up stopping the watch.
  if (!st || watching == id) return;
  if (st->hasGit() && !st->repo.Bare) {
    git_->startRepoWatch(st->repo.Root, st->repo.GitDir, id);
    logger_.Info("repo.activate", {{"name", st->repo.Name}, {"watch", true}});
    return;
  }
  git_->stopRepoWatch();
}

void Git::Close() {
  std::map<std::string, std::shared_future<Result<model::Worktree>>> primed;
  {
    std::lock_guard lock(primedMu_);
    // The futures are moved out under primedMu_ and released after it is unlocked, so the wait
    // does not hold that lock.
    primed.swap(primed_);
  }
  primed.clear();  // waits for a status an open started
  // Called before mu_ is taken below.
  closeRepoWatch();
  std::lock_guard lock(mu_);
  if (deps_.opened) {
    for (const auto& [id, st] : repos_) {
      deps_.opened->Remove(id);
      // A repository opened from a subfolder is listed under its id and its top folder, so both
      // go. When the two are equal a second removal is skipped, as it could take away another
      // window's entry.
      if (st && !st->repo.Root.empty() && st->repo.Root != id) deps_.opened->Remove(st->repo.Root);
    }
  }
  repos_.clear();
  activeID_.clear();
  onRepoChange_ = nullptr;
}

}  // namespace fq::service
