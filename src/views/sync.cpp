// Fetch, pull and automatic fetch: the window's side of the exchanges that
// bring changes in, and the pull-from dialog.
//
// Index:
//   [SECTION] rules (pure)
//   [SECTION] fetch and automatic fetch
//   [SECTION] prune and tags
//   [SECTION] pull and pull-from
//   [SECTION] drawing
#include "views/sync.h"

#include <algorithm>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/app.h"
#include "views/widgets.h"

namespace fq::views {

using namespace std::chrono_literals;

// [SECTION] rules (pure)

void SyncState::CloseDialogs() {
  // The busy flags fall together with the open flags, but a pull that is already running goes on.
  // Its completion in runPullFrom compares repository ids before it touches the banner or the
  // dialog.
  pullFromOpen = pullFromBusy = pushAsOpen = pushAsBusy = false;
  pullFromRemote.clear();
  pullFromBranch.clear();
  pushAsRemote.clear();
  pushAsBranch.clear();
}

// The preflight calls this with false when a scan lands, which only releases the form. A finished
// push calls it with true when HEAD was pushed to a chosen branch.
void SyncState::pushAsEnded(bool closeDialog) {
  pushAsBusy = false;
  if (closeDialog) pushAsOpen = false;
}

// How long the next wake may sleep, between 1 and 30 seconds for an interval of at least a second.
// The cap means a long interval is covered in short hops, each one measured again against the wall
// clock.
std::chrono::milliseconds autoFetchWait(std::chrono::system_clock::duration interval,
                                        std::chrono::system_clock::time_point ref,
                                        std::chrono::system_clock::time_point now) {
  auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(interval);
  // A default time point means there is no reference yet, so the whole interval counts as
  // remaining.
  if (ref != std::chrono::system_clock::time_point{}) {
    // With a 10 minute interval and a reference 9 min 50 s old, 10 s remain. With a reference 2
    // minutes old, 8 minutes remain and the cap below turns them into 30 s.
    rest = std::chrono::duration_cast<std::chrono::milliseconds>(interval - (now - ref));
    // An overdue fetch gives zero or less here. One second keeps the wake from firing again at
    // once in a tight loop.
    if (rest <= 0ms) rest = 1s;
  }
  return std::min<std::chrono::milliseconds>(rest, 30s);
}

std::vector<std::string> remoteNames(const std::vector<model::Remote>& remotes) {
  std::vector<std::string> out;
  out.reserve(remotes.size());
  for (const model::Remote& r : remotes) out.push_back(r.Name);
  return out;
}

// Keeps the selection on a remote that exists: "fork" against origin and upstream becomes origin.
// An empty list leaves the choice alone, as there is no first name to fall back on.
void keepKnownRemote(std::string& choice, const std::vector<std::string>& names) {
  if (names.empty()) return;
  if (std::find(names.begin(), names.end(), choice) == names.end()) choice = names.front();
}

// A cancellation can arrive as an application error of kind "cancelled" or as a plain context
// error, and both must miss the error banner.
bool isCancellation(const Err& err) { return apperr::Is(err, "cancelled") || ctx::IsContextError(err); }

// A cancelled exchange is no failure: the banner goes and a toast says so.
void App::syncCanceled() {
  clearError();
  toastMsg = locales::WorkbenchSyncCanceled();
}

// [SECTION] fetch and automatic fetch

std::chrono::system_clock::duration App::autoFetchInterval() const {
  // A preference of zero or less means "use the setting", not "off": preference 0 with setting 15
  // gives 15 minutes. If the setting is negative too, the result is clamped to 0, which the
  // callers read as automatic fetch disabled.
  const int64_t minutes = prefs.gitAutoFetchMinutes > 0 ? prefs.gitAutoFetchMinutes : settings.Git.AutoFetchMinutes;
  return std::chrono::minutes(std::max<int64_t>(minutes, 0));
}

// An empty name leaves the request without a remote and selects the general toast instead of the
// one that names a remote.
void App::syncFetch() { syncFetchRemote(""); }

void App::syncFetchRemote(const std::string& remote) { startFetch(remote, false); }

// Shared by manual and automatic fetches. The flag changes one thing only: a failed automatic
// fetch sets a hold on the next automatic one, while a failed manual fetch does not.
void App::startFetch(const std::string& remote, bool automatic) {
  const Workbench& wb = workbench;
  if (wb.gitRepo.Root.empty() || wb.gitOpening || !services.Sync) return;
  const std::string name = base::TrimSpaceCopy(remote);
  // The task works on its own copies of the service handle and the request, so it reads no window
  // state while it runs.
  auto git = services.Sync;
  model::SyncRequest req;
  req.RepoID = wb.gitRepo.ID;
  req.Remote = name;
  // Never dropped for a repository switch: the fetch happened, and the
  // automatic fetch's bookkeeping must end with it.
  background(
      "git.fetch", {.cancel = CancelGroup::Sync},
      [git, req](const ctx::Context& c) -> Err { return git->Fetch(c, req); },
      [this, name, automatic](Err err) {
        sync.autoFetchInflight = false;
        // Any failure of an automatic fetch, a cancellation included, holds the next one back for
        // a full interval. With 10 minutes and a failure at 12:00, no automatic attempt starts
        // before 12:10. lastFetchAt stays as it was, because nothing was fetched.
        if (err && automatic) sync.autoFetchHeldUntil = clock.Wall() + autoFetchInterval();
        if (err && isCancellation(err)) {
          syncCanceled();
        } else if (err) {
          reportError(err);
        } else {
          clearError();
          // Manual fetches and fetches of a single remote move this time too, so they also
          // postpone the next automatic fetch.
          sync.lastFetchAt = clock.Wall();
          toastMsg = name.empty() ? locales::WorkbenchFetchDone() : locales::WorkbenchFetchRemoteDone(name);
          refreshGit();
        }
        if (host) host->Refresh();
        // Comes last because the wait is computed from lastFetchAt and autoFetchHeldUntil, which
        // this completion may just have changed.
        armAutoFetchWake();
      });
}

// Either starts a due fetch or makes sure a wake is pending for a later check. It may be called as
// often as wanted: an inflight fetch ends it early and armAutoFetchWake accepts one wake at a
// time.
void App::maybeAutoFetch() {
  const auto interval = autoFetchInterval();
  Workbench& wb = workbench;
  if (interval <= std::chrono::system_clock::duration::zero() || wb.gitRepo.Root.empty() || wb.gitOpening ||
      sync.autoFetchInflight)
    return;
  // Without remotes there is nothing to fetch, yet the wake is still armed below, so remotes added
  // later are picked up.
  if (!gitRemotes.empty()) {
    const auto now = clock.Wall();
    auto ref = sync.lastFetchAt;
    if (ref == std::chrono::system_clock::time_point{}) {
      // Until the first successful fetch the interval runs from the opening of the repository. A
      // missing opening time is stamped now, which makes the first automatic fetch wait one full
      // interval rather than start at once.
      if (wb.repoOpenedAt == std::chrono::system_clock::time_point{}) wb.repoOpenedAt = now;
      ref = wb.repoOpenedAt;
    }
    // Both conditions must hold. After a failure the interval is usually still exceeded, and only
    // the hold keeps the next check from fetching again immediately.
    if (now - ref >= interval && now >= sync.autoFetchHeldUntil) {
      sync.autoFetchInflight = true;
      startFetch("", true);
      // No wake is armed on this path, since the completion of the fetch arms the next one.
      return;
    }
  }
  armAutoFetchWake();
}

// Arms a single timer for the next look at the automatic fetch. It returns without arming when the
// interval is zero, no repository is shown, a wake is already pending or there is no host to
// refresh.
void App::armAutoFetchWake() {
  const auto interval = autoFetchInterval();
  if (interval <= std::chrono::system_clock::duration::zero() || workbench.gitRepo.Root.empty() ||
      sync.autoFetchWakeArmed || !host)
    return;
  const auto now = clock.Wall();
  const auto ref = sync.lastFetchAt != std::chrono::system_clock::time_point{} ? sync.lastFetchAt
                                                                              : workbench.repoOpenedAt;
  auto wait = autoFetchWait(interval, ref, now);
  // While a failed fetch holds the next attempt back, waking every second
  // for an attempt that cannot start would only spin.
  if (sync.autoFetchHeldUntil > now) {
    auto held = std::chrono::duration_cast<std::chrono::milliseconds>(sync.autoFetchHeldUntil - now);
    // The hold can only lengthen the wait. An overdue fetch gives 1 s: with 12 s of hold left it
    // becomes 12 s, with 5 minutes left it becomes 30 s.
    wait = std::max(wait, std::min<std::chrono::milliseconds>(held, 30s));
  }
  // Set before the task starts and cleared when it ends, so repeated calls in between do not pile
  // up timers.
  sync.autoFetchWakeArmed = true;
  sync.autoFetchWakeWait = wait;
  // Quiet and in no cancel group: a timer is neither busy work nor something
  // the toolbar's cancel should stop.
  background(
      "git.autofetch.wake", {.quiet = true},
      [wait](const ctx::Context& c) -> Err {
        // A sleep that is cut short returns the context's error, and the completion then skips the
        // refresh.
        if (!c.Sleep(wait)) return c.Error();
        return nullptr;
      },
      [this, life = lifeToken()](Err err) {
        // The timer may end after the window object is gone, so the token is tested before any
        // member is touched.
        if (life.expired()) return;
        sync.autoFetchWakeArmed = false;
        // The wake fetches nothing itself. It only asks for a refresh; whether a fetch is due is
        // decided in maybeAutoFetch.
        if (!err && host) host->Refresh();
      });
}

// [SECTION] prune and tags

// Ends a prune or tag fetch: nothing for a repository no longer shown, else
// the banner or the toast and a status refresh. True when it succeeded.
bool App::remoteTaskLanded(const std::string& repoID, const Err& err, const std::string& toast) {
  // Tested first, so a late answer cannot put its banner or toast on another repository.
  if (repoID != workbench.gitRepo.ID) return false;
  if (host) host->Refresh();
  if (err) {
    reportError(err);
    return false;
  }
  clearError();
  toastMsg = toast;
  refreshGit();
  return true;
}

void App::pruneRemoteNamed(const std::string& remote) {
  const Workbench& wb = workbench;
  // A blank name is refused here because pruning needs one definite remote, unlike a fetch, where
  // an empty name is allowed.
  if (wb.gitRepo.Root.empty() || wb.gitOpening || !services.Sync || base::IsBlank(remote)) return;
  auto git = services.Sync;
  const std::string repoID = wb.gitRepo.ID, name = remote;
  background(
      "git.remote.prune", {},
      [git, repoID, name](const ctx::Context& c) -> Err { return git->PruneRemote(c, repoID, name); },
      [this, repoID, name](Err err) {
        // Only a successful prune of the repository still shown reloads the branches, since
        // pruning can remove remote-tracking ones.
        if (remoteTaskLanded(repoID, err, locales::WorkbenchRemotePruned(name))) reloadBranches();
      });
}

void App::fetchTags(const std::string& remote) {
  const Workbench& wb = workbench;
  if (wb.gitRepo.Root.empty() || wb.gitOpening || !services.Sync) return;
  auto git = services.Sync;
  // The name is trimmed but may stay empty, and it is then passed on as empty.
  const std::string repoID = wb.gitRepo.ID, name = base::TrimSpaceCopy(remote);
  background(
      "git.fetch-tags", {},
      [git, repoID, name](const ctx::Context& c) -> Err { return git->FetchTags(c, repoID, name); },
      [this, repoID](Err err) { remoteTaskLanded(repoID, err, locales::WorkbenchFetchTagsDone()); });
}

// [SECTION] pull and pull-from

void App::syncPull() {
  const Workbench& wb = workbench;
  if (wb.gitRepo.Root.empty() || wb.gitOpening || !services.Sync) return;
  // Without an upstream nothing is started. The banner text is set directly, with its code cleared
  // and noUpstreamBlock raised to mark this case; the next pull that finds an upstream lowers the
  // mark again.
  if (wb.gitStatus->Upstream.empty()) {
    errorMsg = locales::WorkbenchNoUpstream();
    errorCode.clear();
    noUpstreamBlock = true;
    if (host) host->Refresh();
    return;
  }
  noUpstreamBlock = false;
  auto git = services.Sync;
  model::SyncRequest req;
  req.RepoID = wb.gitRepo.ID;
  background(
      "git.pull", {.cancel = CancelGroup::Sync}, [git, req](const ctx::Context& c) -> Err { return git->Pull(c, req); },
      [this](Err err) {
        if (err && isCancellation(err)) {
          syncCanceled();
        } else if (err) {
          gitOpFailed(err);
        } else {
          clearError();
          toastMsg = locales::WorkbenchPullDone();
          refreshGit();
        }
        if (host) host->Refresh();
      });
}

void App::openPullFrom() {
  const Workbench& wb = workbench;
  if (wb.gitRepo.Root.empty() || wb.gitOpening || gitRemotes.empty()) return;
  const upstreamParts split = splitUpstream(wb.gitStatus->Upstream);
  // Remote and branch fall back separately: a usable half of the upstream is kept while the other
  // half comes from the first remote or the current branch. The gitRemotes check above is what
  // makes front() valid.
  sync.pullFromRemote = split.ok && !split.remote.empty() ? split.remote : gitRemotes.front().Name;
  sync.pullFromBranch = split.ok && !split.branch.empty() ? split.branch : wb.gitStatus->Branch;
  sync.pullFromOpen = true;
  sync.pullFromBusy = false;
  if (host) host->Refresh();
}

// Runs from the button or from Enter. The fields are trimmed into copies, so the text in the
// dialog stays as typed.
void App::runPullFrom() {
  const Workbench& wb = workbench;
  if (sync.pullFromBusy || wb.gitRepo.Root.empty() || wb.gitOpening || !services.Sync) return;
  const std::string remote = base::TrimSpaceCopy(sync.pullFromRemote);
  const std::string branch = base::TrimSpaceCopy(sync.pullFromBranch);
  if (remote.empty() || branch.empty()) {
    reportError(apperr::New("validation", "git.pull.remote", "missing remote or branch"));
    if (host) host->Refresh();
    return;
  }
  // Raised before the task starts. It disables the form and makes a second call return at the top
  // until the completion lowers it.
  sync.pullFromBusy = true;
  auto git = services.Sync;
  model::SyncRequest req;
  req.RepoID = wb.gitRepo.ID;
  req.Remote = remote;
  req.Branch = branch;
  background(
      "git.pull.remote", {}, [git, req](const ctx::Context& c) -> Err { return git->Pull(c, req); },
      [this, req](Err err) {
        // Lowered before the repository is compared, so an answer for a repository no longer shown
        // still releases the form.
        sync.pullFromBusy = false;
        if (req.RepoID == workbench.gitRepo.ID) {
          if (err && isCancellation(err)) {
            syncCanceled();
          } else if (err) {
            gitOpFailed(err);
          } else {
            clearError();
            // Only success closes the dialog. After an error or a cancellation it stays open with
            // its values, ready for another try.
            sync.pullFromOpen = false;
            toastMsg = locales::WorkbenchPullFromDone(req.Remote + "/" + req.Branch);
            refreshGit();
            reloadHistory();
          }
        }
        if (host) host->Refresh();
      });
}

// [SECTION] drawing

// The pull-from and push-as dialogs are one form: a remote drop-down and a
// branch field under a hint.
void App::remoteBranchForm(const RemoteBranchForm& f) {
  const std::vector<std::string> names = remoteNames(gitRemotes);
  // The last remote can disappear while the dialog is open. The form then closes, since it has
  // nothing to choose from.
  if (names.empty()) {
    *f.open = false;
    return;
  }
  keepKnownRemote(*f.remote, names);
  designModal(
      *f.open, f.title,
      [&] {
        const designPalette& p = frame().pal;
        const float gap = ImGui::GetStyle().ItemSpacing.y;
        drawText(f.hint, 10.5f, p.TextMuted, Stack::UI, Weight::Regular, ImGui::GetContentRegionAvail().x);
        // ImGui adds ItemSpacing.y after each item. Subtracting it makes that spacing and the
        // dummy 14 pixels together, whatever the style.
        ImGui::Dummy(ImVec2(0, 14 - gap));
        fieldLabel(f.remoteLabel);
        ImGui::SetNextItemWidth(-1);
        // Read once for the frame, because f.run() below may raise the flag while the rest of the
        // form is still being drawn.
        const bool busy = *f.busy;
        ImGui::BeginDisabled(busy);
        if (ImGui::BeginCombo((std::string("##") + f.id + "Remote").c_str(), f.remote->c_str())) {
          for (const std::string& n : names) {
            if (ImGui::Selectable(n.c_str(), n == *f.remote)) {
              *f.remote = n;
              if (host) host->Refresh();
            }
          }
          ImGui::EndCombo();
        }
        probeItem(f.remoteLabel + ":" + *f.remote, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), !busy);
        ImGui::Dummy(ImVec2(0, 10 - gap));
        fieldLabel(f.branchLabel);
        ImGui::EndDisabled();
        const bool enter = textField((std::string("##") + f.id + "Branch").c_str(), *f.branch, f.placeholder, -1,
                                     Stack::Mono, 11.5f, !busy, ImGui::IsWindowAppearing());
        // Enter is not held back for a blank branch as the button is. The run callback checks the
        // fields itself and reports the missing value.
        if (enter) f.run();
        ImGui::Dummy(ImVec2(0, 16 - gap));
        const std::string cancel = locales::ActionCancel();
        const float w = ImGui::GetContentRegionAvail().x;
        // Each button counts as its text plus 28, with 8 between them. Texts of 40 and 60 give 68
        // + 8 + 88 = 164, so 400 available pixels shift the row by 236.
        const float total = textSize(cancel, 12.5f).x + 28 + 8 + textSize(f.action, 12.5f).x + 28;
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.f, w - total));
        if (ghostButton(cancel, !busy)) {
          *f.open = false;
          if (host) host->Refresh();
        }
        ImGui::SameLine(0, 8);
        if (primaryActionButton(f.action, busy, !base::IsBlank(*f.branch))) f.run();
      },
      460, 0, f.id);
}

void App::pullFromModal() {
  if (!sync.pullFromOpen) return;
  // The form receives pointers to the dialog's own state, so what is typed or chosen is at once
  // what runPullFrom reads.
  remoteBranchForm({"pullFrom", &sync.pullFromOpen, &sync.pullFromBusy, &sync.pullFromRemote, &sync.pullFromBranch,
                    locales::WorkbenchPullFromTitle(), locales::WorkbenchPullFromHint(),
                    locales::WorkbenchPullFromRemote(), locales::WorkbenchPullFromBranch(),
                    locales::WorkbenchPullFromBranchHint(), locales::WorkbenchPullFromAction(),
                    [this] { runPullFrom(); }});
}

}  // namespace fq::views
