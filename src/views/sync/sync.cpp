// Fetch, pull and automatic fetch: the window's side of the exchanges that
// bring changes in, and the pull-from dialog.
//
// Index:
//   [SECTION] rules (pure)
//   [SECTION] fetch and automatic fetch
//   [SECTION] prune and tags
//   [SECTION] pull and pull-from
//   [SECTION] drawing
#include "views/sync/sync.h"
#include "views/frame/shown_repo.h"

#include <algorithm>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/tools/health_panel_face.h"
#include "views/history/history_pane_face.h"
#include "views/frame/palette_command.h"
#include "views/forge/pull_requests_face.h"
#include "views/history/remotes_panel_face.h"
#include "views/history/tags_panel_face.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"
#include "views/ui/popup.h"

namespace fq::views {

using namespace std::chrono_literals;

// [SECTION] rules (pure)

void SyncState::CloseDialogs() {
  // Stops no running task. A pull-from that lands later clears its own busy flag and compares
  // repositories before it reports anything.
  pullFromOpen = pullFromBusy = pushAsOpen = pushAsBusy = false;
  pullFromRemote.clear();
  pullFromBranch.clear();
  pushAsRemote.clear();
  pushAsBranch.clear();
}

// The busy flag falls on every outcome, while the dialog closes just when the caller asks, so a
// failed push-as can keep its form. The pull requests side is told in both cases.
void SyncState::pushAsEnded(bool closeDialog) {
  pushAsBusy = false;
  if (closeDialog) pushAsOpen = false;
  pullRequestsFace->pushEnded();
}

// Tells how long the wake timer sleeps: the time left until the next fetch is due, at least 1 s
// once overdue and at most 30 s. With a 10 minute interval, a fetch 9 min 50 s ago gives 10 s, one
// 12 minutes ago gives 1 s, and one 2 minutes ago gives 8 minutes, cut to 30 s.
std::chrono::milliseconds autoFetchWait(std::chrono::system_clock::duration interval,
                                        std::chrono::system_clock::time_point ref,
                                        std::chrono::system_clock::time_point now) {
  auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(interval);
  // The zero time point stands for "no reference yet"; subtracting it would make the fetch look
  // decades overdue.
  if (ref != std::chrono::system_clock::time_point{}) {
    rest = std::chrono::duration_cast<std::chrono::milliseconds>(interval - (now - ref));
    // A zero or negative rest would make the timer fire at once, over and over, while the fetch is
    // overdue but cannot start.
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

// Keeps the choice while it is still among the names, else takes the first one: "up" against
// origin and fork becomes "origin". An empty list leaves the choice alone, as there is nothing to
// replace it with.
void keepKnownRemote(std::string& choice, const std::vector<std::string>& names) {
  if (names.empty()) return;
  if (std::find(names.begin(), names.end(), choice) == names.end()) choice = names.front();
}

// A cancelled task can come back as the application's own Cancelled kind or as a plain context
// error, so both are tested.
bool isCancellation(const Err& err) { return apperr::Is(err, apperr::Kind::Cancelled) || ctx::IsContextError(err); }

// A cancelled exchange is no failure: the banner goes and a toast says so.
void SyncState::syncCanceled() {
  win->clearError();
  win->ShowToast(locales::WorkbenchSyncCanceled());
}

// [SECTION] fetch and automatic fetch

std::chrono::system_clock::duration SyncState::autoFetchInterval() const {
  // A positive value in the settings view wins; otherwise the stored setting decides. Negative
  // minutes become 0, which the callers read as automatic fetch being off. View 0 with stored 15
  // gives 15 minutes; view 0 with stored -5 gives 0.
  const int64_t fromView = win->settingsView().gitAutoFetchMinutes;
  const int64_t minutes = fromView > 0 ? fromView : win->storedSettings().Git.AutoFetchMinutes;
  return std::chrono::minutes(std::max<int64_t>(minutes, 0));
}

// The empty name stands for a fetch without a chosen remote, and it also selects the general
// toast.
void SyncState::syncFetch() { syncFetchRemote(""); }

void SyncState::syncFetchRemote(const std::string& remote) { startFetch(remote, false); }

// Shared by the user's fetch and the automatic one. They run the same task; `automatic` matters
// just when it fails, where it holds back the next attempt.
void SyncState::startFetch(const std::string& remote, bool automatic) {
  if (!win->repoReady() || !win->svc().Sync) return;
  const std::string name = base::TrimSpaceCopy(remote);
  // The task body captures copies of the service handle and the request, not `this`, so it reads
  // no window state while it runs. The other exchanges below follow the same split: work on
  // copies, then window changes in the completion.
  auto git = win->svc().Sync;
  model::SyncRequest req;
  req.RepoID = win->shownRepo().ID;
  req.Remote = name;
  // Never dropped for a repository switch: the fetch happened, and the
  // automatic fetch's bookkeeping must end with it. Its outcome is told
  // wherever the user is.
  win->background(
      "git.fetch", {.cancel = CancelGroup::Sync},
      [git, req](const ctx::Context& c) -> Err { return git->Fetch(c, req); },
      [this, name, automatic](Err err) {
        autoFetchInflight = false;
        // lastFetchAt does not move on failure, so without this hold the fetch would still count
        // as due and be tried again straight away. With a 10 minute interval, a failure at 12:00
        // blocks automatic attempts until 12:10. A cancelled automatic fetch is held back too, as
        // this runs before the cancellation is sorted out.
        if (err && automatic) autoFetchHeldUntil = win->clocks().Wall() + autoFetchInterval();
        if (err && isCancellation(err)) {
          syncCanceled();
        } else if (win->shown().finish(err, {.repo = ActionRepo::anyShown(),
                                             .toast = name.empty() ? locales::WorkbenchFetchDone()
                                                                   : locales::WorkbenchFetchRemoteDone(name),
                                             .refresh = Scope::Status})) {
          // Set on success alone, and by manual fetches as well, so a fetch by hand pushes the
          // next automatic one a full interval away.
          lastFetchAt = win->clocks().Wall();
        }
        win->redraw();
        // The due time or the hold may just have changed, and maybeAutoFetch left the arming to
        // this point when it started the fetch.
        armAutoFetchWake();
      });
}

// Starts the automatic fetch when it is due, else makes sure a timer will wake the window later.
// It can be called often: the in-flight flag and the armed flag keep it from starting a second
// fetch or timer.
void SyncState::maybeAutoFetch() {
  const auto interval = autoFetchInterval();
  if (interval <= std::chrono::system_clock::duration::zero() || !win->repoReady() || autoFetchInflight) return;
  // Without remotes there is nothing to fetch, but the timer below is still armed, so a remote
  // added later is noticed.
  if (!remotesFace->shownRemotes().empty()) {
    const auto now = win->clocks().Wall();
    auto ref = lastFetchAt;
    // Before the first successful fetch the interval counts from when the repository was opened,
    // and that moment is stamped here if it is missing. Opening a repository therefore does not
    // fetch at once.
    if (ref == std::chrono::system_clock::time_point{}) {
      if (win->shown().openedAt() == std::chrono::system_clock::time_point{}) win->shown().setOpenedAt(now);
      ref = win->shown().openedAt();
    }
    // Both must hold: the interval has passed since the reference, and no earlier failure still
    // holds the attempt back.
    if (now - ref >= interval && now >= autoFetchHeldUntil) {
      // Raised before the start, so a further call made while the fetch runs turns back at the
      // top.
      autoFetchInflight = true;
      startFetch("", true);
      return;
    }
  }
  armAutoFetchWake();
}

// Starts a sleeping task whose end redraws the window. One timer runs at a time; while it is
// armed, further calls return without changing its wait.
void SyncState::armAutoFetchWake() {
  const auto interval = autoFetchInterval();
  if (interval <= std::chrono::system_clock::duration::zero() || win->shownRepo().Root.empty() ||
      autoFetchWakeArmed || !win->windowHost())
    return;
  const auto now = win->clocks().Wall();
  // The same reference maybeAutoFetch uses, but nothing is stamped here. If both times are still
  // unset, autoFetchWait gets the zero time point and starts from the full interval.
  const auto ref = lastFetchAt != std::chrono::system_clock::time_point{} ? lastFetchAt : win->shown().openedAt();
  auto wait = autoFetchWait(interval, ref, now);
  // While a failed fetch holds the next attempt back, waking every second
  // for an attempt that cannot start would only spin.
  if (autoFetchHeldUntil > now) {
    auto held = std::chrono::duration_cast<std::chrono::milliseconds>(autoFetchHeldUntil - now);
    // An overdue fetch gives a wait of 1 s; with 5 minutes of hold left this becomes max(1 s,
    // min(300 s, 30 s)) = 30 s. With 10 s of hold left it becomes 10 s.
    wait = std::max(wait, std::min<std::chrono::milliseconds>(held, 30s));
  }
  autoFetchWakeArmed = true;
  autoFetchWakeWait = wait;
  // Quiet and in no cancel group: a timer is neither busy work nor something
  // the toolbar's cancel should stop.
  win->background(
      "git.autofetch.wake", {.quiet = true},
      [wait](const ctx::Context& c) -> Err {
        // Sleep gives false when the context ends first; the error then tells the completion that
        // the wait was cut short.
        if (!c.Sleep(wait)) return c.Error();
        return nullptr;
      },
      [this, life = win->lifeToken()](Err err) {
        // The timer can outlast the window, so the life token must be looked at before any member
        // is touched.
        if (life.expired()) return;
        // Cleared whether or not the sleep was cut short, since otherwise no later timer could be
        // armed.
        autoFetchWakeArmed = false;
        if (!err) win->redraw();
      });
}

// [SECTION] prune and tags

// Ends a prune or tag fetch: nothing for a repository no longer shown, else
// the banner or the toast and a status refresh. True when it succeeded.
bool SyncState::remoteTaskLanded(const std::string& repoID, const Err& err, const std::string& toast) {
  return win->shown().finish(err, {.repo = repoID, .toast = toast, .refresh = Scope::Status});
}

// Refuses a blank name but does not trim a usable one; it reaches the service as given, unlike in
// startFetch.
void SyncState::pruneRemoteNamed(const std::string& remote) {
  if (!win->repoReady() || !win->svc().Sync || base::IsBlank(remote)) return;
  auto git = win->svc().Sync;
  const std::string repoID = win->shownRepo().ID, name = remote;
  win->background(
      "git.remote.prune", {},
      [git, repoID, name](const ctx::Context& c) -> Err { return git->PruneRemote(c, repoID, name); },
      [this, repoID, name](Err err) {
        // On a failure or a switched repository the lists are left alone, since they would show
        // another repository or nothing new.
        if (!remoteTaskLanded(repoID, err, locales::WorkbenchRemotePruned(name))) return;
        // Pruning removes remote-tracking refs, so the branch list is out of date. The health
        // check is rerun just while its panel is shown.
        branchesFace->reloadBranches();
        if (healthFace->maintenanceShown()) healthFace->loadRepoDoctor();
      });
}

// Prunes the named refs alone instead of whatever is stale on the remote. An empty list is
// refused, so it cannot turn into a wider prune.
void SyncState::pruneRemoteRefs(const std::string& remote, const std::vector<std::string>& refs) {
  if (!win->repoReady() || !win->svc().Sync || base::IsBlank(remote) || refs.empty()) return;
  auto git = win->svc().Sync;
  const std::string repoID = win->shownRepo().ID, name = remote;
  std::vector<std::string> full;
  // Callers pass short names that include the remote; "origin/old" becomes
  // "refs/remotes/origin/old".
  for (const auto& r : refs) full.push_back("refs/remotes/" + r);
  win->background(
      "git.remote.prune", {},
      [git, repoID, name, full](const ctx::Context& c) -> Err { return git->PruneRemoteRefs(c, repoID, name, full); },
      [this, repoID, name](Err err) {
        if (!remoteTaskLanded(repoID, err, locales::WorkbenchRemotePruned(name))) return;
        branchesFace->reloadBranches();
        if (healthFace->maintenanceShown()) healthFace->loadRepoDoctor();
      });
}

void SyncState::pruneRemote() {
  // Without a chosen remote nothing happens, whereas fetchTags below goes on with an empty name.
  if (const std::optional<model::Remote> r = remotesFace->chosenRemote()) pruneRemoteNamed(r->Name);
}

void SyncState::fetchTags() {
  const std::optional<model::Remote> r = remotesFace->chosenRemote();
  fetchTags(r ? r->Name : "");
}

void SyncState::fetchTags(const std::string& remote) {
  if (!win->repoReady() || !win->svc().Sync) return;
  auto git = win->svc().Sync;
  const std::string repoID = win->shownRepo().ID, name = base::TrimSpaceCopy(remote);
  // Carries no cancel group, unlike "git.fetch" and "git.pull".
  win->background(
      "git.fetch-tags", {},
      [git, repoID, name](const ctx::Context& c) -> Err { return git->FetchTags(c, repoID, name); },
      [this, repoID](Err err) {
        if (remoteTaskLanded(repoID, err, locales::WorkbenchFetchTagsDone())) tagsFace->reloadTags();
      });
}

// [SECTION] pull and pull-from

void SyncState::syncPull() {
  if (!win->repoReady() || !win->svc().Sync) return;
  // A plain pull needs an upstream, so without one the banner explains it and no task starts. The
  // block is lifted below once a pull finds an upstream.
  if (win->shown().status().Upstream.empty()) {
    win->setBannerBlock(BannerBlock::NoUpstream, true, locales::WorkbenchNoUpstream());
    win->redraw();
    return;
  }
  win->setBannerBlock(BannerBlock::NoUpstream, false);
  auto git = win->svc().Sync;
  model::SyncRequest req;
  req.RepoID = win->shownRepo().ID;
  win->background(
      "git.pull", {.cancel = CancelGroup::Sync}, [git, req](const ctx::Context& c) -> Err { return git->Pull(c, req); },
      [this, id = req.RepoID](Err err) {
        // Handled before finish(), so a cancelled pull is announced even if the user has moved to
        // another repository.
        if (err && isCancellation(err)) {
          syncCanceled();
          win->redraw();
          return;
        }
        // The status is refreshed after a failure too, because a pull that stops on conflicts has
        // already changed the working tree.
        win->shown().finish(err, {.repo = id,
                                  .toast = locales::WorkbenchPullDone(),
                                  .refresh = Scope::Status,
                                  .refreshFailed = Scope::Status});
      });
}

// Opens the form prefilled from the upstream: with "origin/main" it offers origin and main. Each
// half has its own fallback, the first remote and the current branch. The check for empty remotes
// has to come first, since front() needs an element.
void SyncState::openPullFrom() {
  const std::vector<model::Remote>& remotes = remotesFace->shownRemotes();
  if (!win->repoReady() || remotes.empty()) return;
  const model::Worktree& st = win->shown().status();
  const upstreamParts split = splitUpstreamWith(remotes, st.Upstream);
  pullFromRemote = split.ok && !split.remote.empty() ? split.remote : remotes.front().Name;
  pullFromBranch = split.ok && !split.branch.empty() ? split.branch : st.Branch;
  pullFromOpen = true;
  pullFromBusy = false;
  win->redraw();
}

void SyncState::runPullFrom() {
  // Enter and the button both lead here, possibly in the same frame, so the busy flag has to be
  // tested in this method and not just by the widgets.
  if (pullFromBusy || !win->repoReady() || !win->svc().Sync) return;
  const std::string remote = base::TrimSpaceCopy(pullFromRemote);
  const std::string branch = base::TrimSpaceCopy(pullFromBranch);
  if (remote.empty() || branch.empty()) {
    win->reportError(apperr::New(apperr::Kind::Validation, "git.pull.remote", "missing remote or branch"));
    win->redraw();
    return;
  }
  // Raised after the checks, so a refused input leaves the form usable.
  pullFromBusy = true;
  auto git = win->svc().Sync;
  model::SyncRequest req;
  req.RepoID = win->shownRepo().ID;
  req.Remote = remote;
  req.Branch = branch;
  win->background(
      "git.pull.remote", {}, [git, req](const ctx::Context& c) -> Err { return git->Pull(c, req); },
      [this, req](Err err) {
        // Cleared before the repositories are compared; otherwise a switch during the pull would
        // leave the form locked.
        pullFromBusy = false;
        if (req.RepoID == win->shownRepo().ID) {
          if (err && isCancellation(err)) {
            syncCanceled();
          } else if (err) {
            // The dialog stays open with its values, so the user can correct them and try again.
            win->gitOpFailed(err);
          } else {
            win->clearError();
            pullFromOpen = false;
            win->ShowToast(locales::WorkbenchPullFromDone(req.Remote + "/" + req.Branch));
            // The pull may have brought commits in, so both the status and the history are read
            // again.
            win->shown().refresh();
            historyFace->reloadHistory();
          }
        }
        win->redraw();
      });
}

// [SECTION] drawing

// The pull-from and push-as dialogs are one form: a remote drop-down and a
// branch field under a hint.
void SyncState::remoteBranchForm(const RemoteBranchForm& f) {
  // The form keeps no state: it reads and writes the caller's fields through the pointers in `f`.
  // With no remotes it closes itself, as the drop-down would be empty.
  const std::vector<std::string> names = remoteNames(remotesFace->shownRemotes());
  if (names.empty()) {
    *f.open = false;
    return;
  }
  // Done on each drawing, because a remote can vanish or be renamed while the dialog is open.
  keepKnownRemote(*f.remote, names);
  win->designModal(
      *f.open, f.title,
      [&] {
        const designPalette& p = frame().pal;
        // ImGui puts this spacing between items by itself, so every spacer below takes it off
        // once.
        const float gap = ImGui::GetStyle().ItemSpacing.y;
        drawText(f.hint, 10.5f, p.TextMuted, Stack::UI, Weight::Regular, ImGui::GetContentRegionAvail().x);
        ImGui::Dummy(ImVec2(0, 14 - gap));
        fieldLabel(f.remoteLabel);
        ImGui::SetNextItemWidth(-1);
        // Read once, because f.run() can raise the flag in the middle of drawing and the widgets
        // should agree for the whole frame.
        const bool busy = *f.busy;
        ImGui::BeginDisabled(busy);
        if (beginComboInWindow((std::string("##") + f.id + "Remote").c_str(), f.remote->c_str())) {
          for (const std::string& n : names) {
            if (ImGui::Selectable(n.c_str(), n == *f.remote)) {
              *f.remote = n;
              win->redraw();
            }
          }
          // ImGui wants EndCombo just when the combo was opened, hence its place inside the
          // branch.
          ImGui::EndCombo();
        }
        probeItem(f.remoteLabel + ":" + *f.remote, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), !busy);
        ImGui::Dummy(ImVec2(0, 10 - gap));
        fieldLabel(f.branchLabel);
        ImGui::EndDisabled();
        const bool enter = textField((std::string("##") + f.id + "Branch").c_str(), *f.branch, f.placeholder, -1,
                                     Stack::Mono, 11.5f, !busy, ImGui::IsWindowAppearing());
        // Enter is not held back by a blank branch as the button is, so the run itself must check
        // its input.
        if (enter) f.run();
        ImGui::Dummy(ImVec2(0, 16 - gap));
        const std::string cancel = locales::ActionCancel();
        const float w = ImGui::GetContentRegionAvail().x;
        // Width of the two buttons: each text plus 28 of padding, with 8 between them. Texts of 40
        // and 30 give 134, so in a width of 420 the row moves 286 to the right and ends at the
        // edge. The max keeps it from moving left when space is short.
        const float total = textSize(cancel, 12.5f).x + 28 + 8 + textSize(f.action, 12.5f).x + 28;
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.f, w - total));
        if (ghostButton(cancel, !busy)) {
          *f.open = false;
          win->redraw();
        }
        ImGui::SameLine(0, 8);
        if (primaryActionButton(f.action, busy, !base::IsBlank(*f.branch))) f.run();
      },
      460, 0, f.id);
}

void SyncState::pullFromModal() {
  if (!pullFromOpen) return;
  // The values are matched by position, and the pointers lead to this object's own fields, so what
  // the user types is what runPullFrom reads.
  remoteBranchForm({"pullFrom", &pullFromOpen, &pullFromBusy, &pullFromRemote, &pullFromBranch,
                    locales::WorkbenchPullFromTitle(), locales::WorkbenchPullFromHint(),
                    locales::WorkbenchPullFromRemote(), locales::WorkbenchPullFromBranch(),
                    locales::WorkbenchPullFromBranchHint(), locales::WorkbenchPullFromAction(),
                    [this] { runPullFrom(); }});
}

// The confirmations raised here: their wording, and what each runs once confirmed.

ConfirmEntry SyncState::confirmEntry(const DoctorPruneRemoteConfirm& p) {
  // The action holds copies of the remote and refs because it runs later, after the user agrees,
  // and it prunes the same refs the message listed.
  return confirmEntryOf("iconRefresh", false, ConfirmUndo::Snapshot, locales::WorkbenchDoctorPruneTitle(),
                        locales::WorkbenchDoctorPruneMessage(p.Remote, doctorPruneList(p.Refs)),
                        locales::WorkbenchDoctorPruneNote(), locales::WorkbenchDoctorPruneAction(),
                        [this, r = p.Remote, refs = p.Refs] { pruneRemoteRefs(r, refs); });
}

// Commands that cannot run are listed as disabled with a reason instead of being left out. Outside
// a repository none are added.
void SyncState::paletteCommands(PaletteSink& sink) {
  const paletteFacts& f = sink.facts();
  if (!f.inRepo) return;
  sink.addChanging(paletteSlot::Pull, locales::WorkbenchFetch(), "", "iconRefresh", [this] { syncFetch(); });
  sink.addChanging(paletteSlot::Pull, locales::WorkbenchFetchTags(), "", "iconRefresh", [this] { fetchTags(); });
  {
    paletteCommand& c =
        sink.addChanging(paletteSlot::Pull, locales::WorkbenchPull(), "", "iconRefresh", [this] { syncPull(); });
    if (base::TrimSpace(f.upstream).empty()) disablePaletteCommand(c, locales::WorkbenchNoUpstream());
  }
  {
    // Uses add, not addChanging: this command just opens the form, and the repository changes when
    // the form is run.
    paletteCommand& c =
        sink.add(paletteSlot::Pull, locales::WorkbenchPullFrom(), "", "iconRefresh", [this] { openPullFrom(); });
    if (!f.hasRemotes) disablePaletteCommand(c, locales::WorkbenchNoRemotes());
  }
  {
    paletteCommand& c =
        sink.add(paletteSlot::Pull, locales::WorkbenchPushAs(), "", "iconRefresh", [this] { openPushAs(); });
    if (!f.hasRemotes) disablePaletteCommand(c, locales::WorkbenchNoRemotes());
  }
  sink.addChanging(paletteSlot::Push, locales::WorkbenchPush(), paletteKeys({"⌘", "⇧", "P"}), "iconRefresh",
                   [this] { runPush({}); });
  // Takes the path through requestForcePush, not the runPush of the ordinary command.
  sink.addChanging(paletteSlot::Push, locales::WorkbenchForcePush(), "", "iconWarning", [this] { requestForcePush(); });
}

}  // namespace fq::views
