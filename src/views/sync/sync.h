// State of the window's exchanges with remotes: the sync task the toolbar can
// stop, automatic fetch and its wake, and the pull-from and push-as dialogs.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/repo.h"
#include "model/sync.h"
#include "views/frame/interfaces.h"
#include "views/frame/window_context.h"
#include "views/sync/sync_face.h"

namespace fq::views {

struct HealthFace;

class PaletteSink;
struct WorkbenchFace;

struct BranchesFace;
struct HistoryFace;
struct RemotesFace;
struct TagsFace;

struct PullRequestsFace;
struct PushPreflightFace;

struct SyncStateLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
  Link<BranchesFace> branchesFace;
  Link<HistoryFace> historyFace;
  Link<RemotesFace> remotesFace;
  Link<TagsFace> tagsFace;
  Link<PushPreflightFace> pushPreflightFace;
  Link<PullRequestsFace> pullRequestsFace;
  Link<HealthFace> healthFace;
};

struct SyncState : SyncFace, SyncStateLinks {
  explicit SyncState(const SyncStateLinks& links) : SyncStateLinks(links) {}

  // The running fetch, pull or push that the toolbar's cancel stops.
  std::string syncOp;
  CancelFunc syncCancel;

  // Automatic fetch.
  std::chrono::system_clock::time_point lastFetchAt{};  // zero: none since the repository opened
  bool autoFetchInflight = false;
  bool autoFetchWakeArmed = false;
  // After a failed or cancelled automatic fetch no automatic attempt starts
  // before this moment, so an unreachable remote is not fetched every frame.
  std::chrono::system_clock::time_point autoFetchHeldUntil{};
  std::chrono::milliseconds autoFetchWakeWait{0};  // what the last armed wake waits

  // Pull from a chosen remote branch.
  bool pullFromOpen = false, pullFromBusy = false;
  std::string pullFromRemote, pullFromBranch;

  // Push HEAD to a chosen remote branch.
  bool pushAsOpen = false, pushAsBusy = false;
  std::string pushAsRemote, pushAsBranch;

  // A repository switch: the two dialogs belong to the repository left.
  void CloseDialogs();
  // The push-as dialog's scan or push ended (and with it a pull request
  // waiting for the push); `closeDialog` when HEAD was pushed.
  void pushAsEnded(bool closeDialog) override;
  std::chrono::system_clock::time_point lastFetchTime() const override { return lastFetchAt; }

  // Fetch, pull and automatic fetch (sync.cpp).
  void syncPull();
  void syncFetch() override;
  void syncFetchRemote(const std::string& remote) override;
  void startFetch(const std::string& remote, bool automatic);
  void maybeAutoFetch();
  void armAutoFetchWake();
  void rearmAutoFetch() override {
    autoFetchWakeArmed = false;
    armAutoFetchWake();
  }
  std::chrono::system_clock::duration autoFetchInterval() const;
  void pruneRemoteNamed(const std::string& remote);
  // Only `refs` (short names, "origin/gone"), the ones the user was shown.
  void pruneRemoteRefs(const std::string& remote, const std::vector<std::string>& refs);
  // The remote chosen in the remotes panel; nothing without one.
  void pruneRemote() override;
  // The chosen remote's tags, or every remote's without a choice.
  void fetchTags() override;
  void fetchTags(const std::string& remote);
  bool remoteTaskLanded(const std::string& repoID, const Err& err, const std::string& toast);
  void syncCanceled() override;
  void openPullFrom();
  void runPullFrom();
  void pullFromModal();
  // The one form of the pull-from and push-as dialogs.
  struct RemoteBranchForm {
    const char* id;
    bool* open;
    bool* busy;
    std::string* remote;
    std::string* branch;
    std::string title, hint, remoteLabel, branchLabel, placeholder, action;
    std::function<void()> run;
  };
  void remoteBranchForm(const RemoteBranchForm& f);

  // Pushes (push.cpp).
  void runPush(const model::SyncRequest& req) override;
  void pushToRemote(const std::string& remote) override;
  void syncForcePush();
  void requestForcePush();
  void openPushAs();
  void runPushAs();
  void pushAsModal();

  // The entries of the confirmations this screen raises; App::confirmEntry dispatches to them.
  ConfirmEntry confirmEntry(const ForcePushConfirm& p);
  ConfirmEntry confirmEntry(const PushUpstreamConfirm& p);
  ConfirmEntry confirmEntry(const DoctorPruneRemoteConfirm& p);

  // Its commands in the window's command palette.
  void paletteCommands(PaletteSink& sink);
};

// How long the wake waits: the rest of the interval from `ref` (the whole
// interval without one), 1 s once overdue, never more than 30 s.
std::chrono::milliseconds autoFetchWait(std::chrono::system_clock::duration interval,
                                        std::chrono::system_clock::time_point ref,
                                        std::chrono::system_clock::time_point now);

// The remote names of a dialog, and the choice made one of them (the first
// when it names none). Empty when there are no remotes.
std::vector<std::string> remoteNames(const std::vector<model::Remote>& remotes);
void keepKnownRemote(std::string& choice, const std::vector<std::string>& names);

}  // namespace fq::views
