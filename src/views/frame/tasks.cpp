// The background task protocol: busy counting, the cancel groups, the
// completion wrapper, steps posted from other tasks and the toolbar's cancel
// of a sync.
#include "views/frame/tasks.h"

#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"

namespace fq::views {

bool blocksSync(std::string_view taskName) {
  for (std::string_view area : {"git.", "lfs.", "repo."})
    if (taskName.starts_with(area)) return true;
  return false;
}

CancelFunc App::background(const std::string& name, const TaskOptions& opts, WorkFunc work, DoneFunc done) {
  const bool counted = !opts.quiet;
  const bool blocking = counted && blocksSync(name);
  const CancelGroup group = opts.cancel;
  if (counted) busy.fetch_add(1);
  if (blocking) syncBlockers.fetch_add(1);
  DoneFunc wrapper = [this, counted, blocking, group, repo = opts.repo, done = std::move(done)](Err err) {
    if (counted) busy.fetch_sub(1);
    if (blocking) syncBlockers.fetch_sub(1);
    if (group == CancelGroup::Clone) {
      create.cloneBusy = false;
      create.cloneCancel = nullptr;
    }
    if (group == CancelGroup::Sync) {
      sync.syncCancel = nullptr;
      sync.syncOp.clear();
    }
    if (repo && *repo != shownState.gitRepo.ID) return;
    if (done) done(std::move(err));
  };
  CancelFunc cancel = host ? host->Background(name, std::move(work), std::move(wrapper), {.awaited = opts.awaited}) : CancelFunc{};
  if (group == CancelGroup::Clone) {
    create.cloneBusy = true;
    create.cloneCancel = cancel;
  }
  if (group == CancelGroup::Sync && cancel) {
    sync.syncCancel = cancel;
    sync.syncOp = name;
  }
  if (counted && host) host->Refresh();
  return cancel;
}

std::function<void(Step)> App::mainPoster() const {
  std::weak_ptr<ports::Host> weakHost = host;
  std::weak_ptr<int> alive = life_;
  return [weakHost, alive](Step step) {
    auto h = weakHost.lock();
    if (!h || !step) return;
    // What a step brings is drawn at once, whether or not the step asks: the
    // window sleeps until input, so an answer that lands just after the last
    // frame would wait for the next event to be seen.
    h->OnMain([weakHost, alive, step = std::move(step)] {
      if (alive.expired()) return;
      step();
      if (auto h = weakHost.lock()) h->Refresh();
    });
  };
}

void App::cancelSync() {
  if (!sync.syncCancel) return;
  sync.syncCancel();
  toastMsg = locales::WorkbenchSyncCanceled();
  if (host) host->Refresh();
}

}  // namespace fq::views
