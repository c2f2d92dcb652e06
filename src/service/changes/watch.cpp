// The repository watcher: one debounced change notice per burst of relevant file events.
#include "service/changes/watch.h"

#include <array>
#include <cassert>
#include <string_view>

#include "base/text.h"
#include "service/core/git.h"

namespace fq::service {

namespace {

// Build and tool folders whose churn never concerns the user's changes.
constexpr std::array<std::string_view, 16> kIgnoredTreeNames = {
    ".hg",   ".svn",   "dist",   "venv",   ".venv",   "build",  ".idea",       ".next",
    ".nuxt", ".cache", ".turbo", "target", "vendor", ".vscode", "__pycache__", "node_modules"};

std::string_view lastElement(std::string_view p) {
  auto slash = p.rfind('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

// Matches whole path elements only: "objects" covers "objects" and "objects/ab" but not
// "objectsx", whose next character is no slash. The size test comes first and keeps p[name.size()]
// in range.
bool underOrIs(std::string_view p, std::string_view name) {
  return p == name || (p.size() > name.size() && p.substr(0, name.size()) == name && p[name.size()] == '/');
}

}  // namespace

// [SECTION] filters

std::string cleanWatchPath(const std::string& path) {
  std::string s = path;
  for (char& ch : s) {
    if (ch == '\\') ch = '/';
  }
  return base::CleanPath(s);
}

bool watchWorktreeIgnored(const std::string& path, bool isDir) {
  const std::string p = cleanWatchPath(path);
  if (underOrIs(p, ".git")) return true;
  return watchTreeIgnored(p, isDir);
}

// Compares every element exactly and with case, the last one included, so a plain file named
// "build" is ignored too. For "src/build/out.o" it tries "src", then stops at "build". The path
// must already use forward slashes.
bool watchTreeIgnored(const std::string& path, bool isDir) {
  if (path.empty() || path == ".") return false;
  if (!isDir && lastElement(path) == ".DS_Store") return true;
  std::string_view rest = path;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string_view elem = rest.substr(0, slash);
    for (auto name : kIgnoredTreeNames) {
      if (elem == name) return true;
    }
    // Must come before the removal below: npos + 1 wraps to 0, which would remove nothing and loop
    // for ever.
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return false;
}

// Paths are relative to the git folder, and the three names count only at its top: "logs/HEAD" is
// ignored, "refs/heads/main" is not.
bool watchGitIgnored(const std::string& path, bool isDir) {
  const std::string p = cleanWatchPath(path);
  if (p.empty() || p == ".") return false;
  if (!isDir && lastElement(p) == ".DS_Store") return true;
  return underOrIs(p, "objects") || underOrIs(p, "lfs") || underOrIs(p, "logs");
}

bool watchEventIgnored(const std::string& fullPath, const std::string& /*op*/) {
  const auto name = lastElement(fullPath);
  // A lock file's own life is noise: a read that takes and drops the index
  // lock changed nothing, and a committed lock arrives as an event on the
  // file it was renamed to (index, HEAD), which is not ignored.
  return name == "index.lock" || name == "HEAD.lock";
}

// [SECTION] the watch

Result<std::shared_ptr<repoWatch>> repoWatch::newRepoWatch(const std::string& root, const std::string& gitDir,
                                                           const std::string& repoID,
                                                           std::function<void(const std::string&)> callback,
                                                           const WatchFilesFunc& watchFiles) {
  auto wt = watchFiles(root, watchWorktreeIgnored, /*hint=*/true);
  if (!wt.ok()) return wt.error();
  auto gd = watchFiles(gitDir, watchGitIgnored, /*hint=*/false);
  // The work tree's watcher already exists, so it is closed and waited for before the error goes
  // back.
  if (!gd.ok()) {
    (*wt)->Close();
    (*wt)->WaitDone();
    return gd.error();
  }
  // The constructor is private, which rules out make_shared. All fields the loop reads are set
  // before its thread starts.
  std::shared_ptr<repoWatch> w(new repoWatch());
  w->repoID_ = repoID;
  w->root_ = root;
  w->gitDir_ = gitDir;
  w->worktree_ = *wt;
  w->git_ = *gd;
  w->onChange_ = std::move(callback);
  {
    std::lock_guard lock(w->doneMu_);
    w->thread_ = std::thread([raw = w.get()] { raw->loop(); });
  }
  return w;
}

repoWatch::~repoWatch() {
  assert(!onWatchThread() && "a repository watch was destroyed from its own change callback");
  stop();
}

bool repoWatch::onWatchThread() {
  std::lock_guard lock(mu_);
  return timerThread_ == std::this_thread::get_id();
}

void repoWatch::setOnChange(std::function<void(const std::string&)> callback) {
  std::lock_guard lock(mu_);
  onChange_ = std::move(callback);
}

void repoWatch::stop() {
  // stop() and loop() share this flag, so the watchers are closed once, whoever comes first.
  std::call_once(stopOnce_, [this] {
    if (worktree_) worktree_->Close();
    if (git_) git_->Close();
  });
  // The loop joins the timer thread, so joining the loop from the callback would deadlock. thread_
  // stays in place for a later stop() or the destructor.
  if (onWatchThread()) return;
  std::unique_lock lock(doneMu_);
  // One caller gets the joinable handle. It must release doneMu_ before joining, because the loop
  // takes that mutex to set done_ just before it ends.
  std::thread t = std::move(thread_);
  if (t.joinable()) {
    lock.unlock();
    t.join();
    return;
  }
  // Another caller holds the handle: it returns once the loop has ended.
  doneCv_.wait(lock, [this] { return done_; });
}

// Winds down in a fixed order: readers first, then the watchers, then the timer. With the readers
// gone nothing in the loop can schedule again, and joining the timer waits for a callback still
// running.
void repoWatch::loop() {
  std::thread timer([this] {
    {
      std::lock_guard lock(mu_);
      timerThread_ = std::this_thread::get_id();
    }
    timerLoop();
  });
  std::thread a([this] { readWorktree(); });
  std::thread b([this] { readGit(); });
  a.join();
  b.join();
  // Readers also end when Next fails by itself, with no stop() called; the watchers still have to
  // be closed before WaitDone.
  std::call_once(stopOnce_, [this] {
    worktree_->Close();
    git_->Close();
  });
  worktree_->WaitDone();
  git_->WaitDone();
  {
    std::lock_guard lock(mu_);
    windDown_ = true;
    timerArmed_ = false;
    pending_ = false;
  }
  timerCv_.notify_all();
  timer.join();
  {
    std::lock_guard lock(doneMu_);
    done_ = true;
  }
  doneCv_.notify_all();
}

// One relevant event is enough to schedule, so the rest of its batch is skipped. An error from
// Next is the only way out, and stop() relies on Close bringing it about.
void repoWatch::readWorktree() {
  const ctx::Context c = ctx::Background();
  for (;;) {
    auto batch = worktree_->Next(c);
    if (!batch.ok()) return;
    for (const auto& ev : *batch) {
      if (!watchWorktreeIgnored(cleanWatchPath(ev.Path), ev.IsDir)) {
        schedule();
        break;
      }
    }
  }
}

void repoWatch::readGit() {
  const ctx::Context c = ctx::Background();
  auto ignored = [this](const std::string& raw, bool isDir, const std::string& op) {
    const std::string p = cleanWatchPath(raw);
    return watchGitIgnored(p, isDir) || watchEventIgnored(gitDir_ + "/" + p, op);
  };
  for (;;) {
    auto batch = git_->Next(c);
    if (!batch.ok()) return;
    for (const auto& ev : *batch) {
      bool skip = ignored(ev.Path, ev.IsDir, ev.Op);
      // A rename counts if either end is relevant: HEAD moved to "logs/x" schedules, "objects/y"
      // moved to "logs/x" does not.
      if (skip && ev.Op == "rename" && !ev.OldPath.empty()) skip = ignored(ev.OldPath, ev.IsDir, ev.Op);
      if (!skip) {
        schedule();
        break;
      }
    }
  }
}

// Each call pushes the deadline back: batches at 0, 150 and 300 ms give one notice at about 600
// ms.
void repoWatch::schedule() {
  {
    std::lock_guard lock(mu_);
    if (windDown_) return;
    pending_ = true;
    timerArmed_ = true;
    fireAt_ = std::chrono::steady_clock::now() + kQuiet;
  }
  timerCv_.notify_all();
}

// The one-shot timer: every schedule moves the deadline; `pending` makes a
// deadline reached after a wind-down deliver nothing.
void repoWatch::timerLoop() {
  std::unique_lock lock(mu_);
  for (;;) {
    timerCv_.wait(lock, [this] { return windDown_ || timerArmed_; });
    if (windDown_) return;
    // The copy shows whether schedule() moved the deadline during the wait.
    const auto at = fireAt_;
    // Woken early by a new deadline, a disarm or the wind-down: look again.
    if (timerCv_.wait_until(lock, at, [this, at] { return windDown_ || !timerArmed_ || fireAt_ != at; })) continue;
    timerArmed_ = false;
    if (!pending_) continue;
    pending_ = false;
    // Copied under the lock and called without it, since the callback may itself call
    // setOnChange() or stop(), which both take mu_. A schedule() arriving meanwhile arms the next
    // round.
    auto cb = onChange_;
    const std::string id = repoID_;
    lock.unlock();
    if (cb) cb(id);
    lock.lock();
  }
}

// [SECTION] the service's side

void Git::SetOnRepoChange(std::function<void(const std::string&)> callback) {
  std::lock_guard lock(mu_);
  onRepoChange_ = callback;
  if (activeWatch_) activeWatch_->setOnChange(std::move(callback));
}

void Git::startRepoWatch(const std::string& root, const std::string& gitDir, const std::string& repoID) {
  {
    std::lock_guard lock(mu_);
    if (!activeID_.empty() && activeID_ != repoID) return;
  }
  requestRepoWatch({root, gitDir, repoID});
}

// An empty repoID asks for no watch: applyRepoWatch stops the running one and returns.
void Git::stopRepoWatch() { requestRepoWatch({}); }

// Holds only the latest request: one arriving while the armer is busy replaces any still waiting.
// The armer thread starts with the first request.
void Git::requestRepoWatch(watchRequest r) {
  std::lock_guard lock(armMu_);
  if (armClosing_) return;
  armWanted_ = std::move(r);
  if (!armer_.joinable()) armer_ = std::thread([this] { armRepoWatches(); });
  armCv_.notify_all();
}

void Git::waitRepoWatch() {
  std::unique_lock lock(armMu_);
  armCv_.wait(lock, [this] { return armClosing_ || (!armWanted_ && !armBusy_); });
}

void Git::armRepoWatches() {
  std::unique_lock lock(armMu_);
  for (;;) {
    armCv_.wait(lock, [this] { return armClosing_ || armWanted_; });
    if (armClosing_) return;
    const watchRequest r = std::move(*armWanted_);
    armWanted_.reset();
    // Set under the same lock that clears armWanted_, so waitRepoWatch cannot take the gap between
    // them for idleness.
    armBusy_ = true;
    lock.unlock();
    applyRepoWatch(r);
    lock.lock();
    armBusy_ = false;
    armCv_.notify_all();
  }
}

void Git::applyRepoWatch(const watchRequest& r) {
  std::shared_ptr<repoWatch> running;
  {
    std::lock_guard lock(mu_);
    // Another repository became active after the request: its own request follows.
    if (!r.repoID.empty() && !activeID_.empty() && activeID_ != r.repoID) return;
    if (!r.repoID.empty() && activeWatch_ && activeWatch_->repoID() == r.repoID) return;
    // Taken out under mu_ but stopped after its release: stop() waits for a running callback,
    // which would deadlock if it called SetOnRepoChange.
    running = std::move(activeWatch_);
    activeWatch_ = nullptr;
  }
  if (running) running->stop();
  if (r.repoID.empty()) return;
  auto w = repoWatch::newRepoWatch(r.root, r.gitDir, r.repoID, nullptr,
                                   deps_.watchFiles ? deps_.watchFiles : platformWatchFiles());
  // Held over both setting the callback and publishing the watch, so a concurrent SetOnRepoChange
  // is either read here or reaches activeWatch_.
  std::lock_guard lock(mu_);
  if (!w.ok()) {
    logger_.Warn("repo watch unavailable", {{"root", r.root}, {"err", w.error()}});
    return;
  }
  // The callback as it is now: one set while the tree was being walked is the one that counts.
  (*w)->setOnChange(onRepoChange_);
  activeWatch_ = *w;
}

// Waits for an arming in progress: no watch may outlive the service's close.
void Git::closeRepoWatch() {
  std::thread armer;
  {
    std::lock_guard lock(armMu_);
    armClosing_ = true;
    armWanted_.reset();
    armer = std::move(armer_);
  }
  armCv_.notify_all();
  // Joined before activeWatch_ is taken, because an arming in progress may still store a watch
  // there.
  if (armer.joinable()) armer.join();
  std::shared_ptr<repoWatch> running;
  {
    std::lock_guard lock(mu_);
    running = std::move(activeWatch_);
    activeWatch_ = nullptr;
  }
  if (running) running->stop();
  std::lock_guard lock(armMu_);
  // Requests are accepted again from here; the next one starts a new armer, as the old handle was
  // moved out.
  armClosing_ = false;
  armCv_.notify_all();
}

}  // namespace fq::service
