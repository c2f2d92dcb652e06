// The background task protocol: busy counting, the sync and clone task
// bookkeeping and the completion wrapper.
#include <algorithm>
#include <array>
#include <string_view>

#include "locales/catalog_gen.h"
#include "views/app.h"
#include "views/catalog.h"

namespace fq::views {
namespace {

// Frequent loads that neither count as busy nor ask for a redraw when they start.
constexpr std::array<std::string_view, 36> kQuiet = {
    "git.diff",          "git.open",          "git.tags",           "ai.detect",          "git.stats",
    "logs.list",         "logs.tail",         "files.list",         "notes.list",         "git.output",
    "git.recent",        "git.status",        "git.history",        "git.remotes",        "git.stashes",
    "editors.open",      "files.search",      "git.branches",       "files.preview",      "git.worktrees",
    "editors.detect",    "git.branch-log",    "workspace.bulk",     "files.highlight",    "git.stash.files",
    "diagnostics.info",  "git.history.more",  "git.status.watch",   "git.bisect.recent",  "git.commit-detail",
    "git.autofetch.wake", "workspace.activity", "workspace.overview", "workspace.code.search",
    "git.diff.release", "git.conflict.preview"};

// Names in this list have their cancel function and name held in the sync state while they run,
// which cancelSync and the completion wrapper rely on.
constexpr std::array<std::string_view, 6> kSync = {"git.pull",       "git.push",          "git.fetch",
                                                   "git.push.force", "git.push.upstream", "git.push.preflight"};
constexpr std::string_view kClone = "git.clone";

}  // namespace

bool isQuietTask(std::string_view name) { return std::find(kQuiet.begin(), kQuiet.end(), name) != kQuiet.end(); }
bool isSyncTask(std::string_view name) { return std::find(kSync.begin(), kSync.end(), name) != kSync.end(); }

// Counts a task that is not quiet before the host gets it, so a completion that comes back quickly
// has an increment to undo. The decision is taken once and captured, so the wrapper subtracts
// exactly when this added.
CancelFunc App::background(const std::string& name, WorkFunc work, DoneFunc done) {
  const bool counted = !isQuietTask(name);
  if (counted) busy.fetch_add(1);
  // Counter and flags are reset before the caller's done runs. If done starts another sync or
  // clone, that task's new state then stays in place instead of being wiped by this one's cleanup.
  DoneFunc wrapper = [this, name, counted, done = std::move(done)](Err err) {
    if (counted) busy.fetch_sub(1);
    if (name == kClone) {
      create.cloneBusy = false;
      create.cloneCancel = nullptr;
    }
    if (isSyncTask(name)) {
      sync.syncCancel = nullptr;
      sync.syncOp.clear();
    }
    if (done) done(std::move(err));
  };
  CancelFunc cancel = host ? host->Background(name, std::move(work), std::move(wrapper)) : CancelFunc{};
  if (name == kClone) {
    create.cloneBusy = true;
    create.cloneCancel = cancel;
  }
  // An empty cancel function records nothing, so syncOp is set here only together with something
  // that can stop the task.
  if (isSyncTask(name) && cancel) {
    sync.syncCancel = cancel;
    sync.syncOp = name;
  }
  if (counted && host) host->Refresh();
  return cancel;
}

// Leaves the sync state alone: the wrapper from background clears it when the task completes. With
// no sync to cancel there is no toast either.
void App::cancelSync() {
  if (!sync.syncCancel) return;
  sync.syncCancel();
  toastMsg = locales::WorkbenchSyncCanceled();
  if (host) host->Refresh();
}

}  // namespace fq::views
