// The LFS panel: the patterns Git LFS tracks in the shown repository and the
// locks its LFS server holds, with tracking, locking (from a typed path or
// the repository's file list) and unlocking, forced after a warning for
// someone else's lock.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "model/repoadmin.h"
#include "views/ui/select_list.h"
#include "views/frame/window_context.h"

namespace fq::views {

class PaletteSink;
struct WorkbenchFace;

// How many of the repository's files the lock picker lists.
inline constexpr size_t kLFSPickerShown = 200;

struct LFSPanelLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
};

struct LFSPanel : LFSPanelLinks {
  explicit LFSPanel(const LFSPanelLinks& links) : LFSPanelLinks(links) {}

  bool lfsPanelOpen = false;
  // The patterns half: a load, track or untrack runs.
  bool lfsPanelBusy = false;
  std::vector<std::string> lfsPatterns;
  std::string lfsPatternInput;
  std::string lfsPanelError;  // the last failed patterns load
  std::vector<model::LFSLock> lfsLocks;
  // The locks half: a load, lock or unlock runs.
  bool lfsLocksBusy = false;
  // The last failed locks load, or a lock or unlock refused as unsupported.
  std::string lfsLocksError;
  // The server cannot lock: the list and the lock form are hidden.
  bool lfsLocksUnsupported = false;
  std::string lfsLockInput;
  std::vector<std::string> lfsLockFiles;
  bool lfsLockFilesOpen = false;
  bool lfsLockFilesBusy = false;
  // Cancels the locks load in flight; empty when none runs.
  CancelFunc lfsLockCancel;
  // Only the latest locks load may end the half's busy state: a superseded
  // one is cancelled and its completion changes nothing.
  uint64_t lfsLocksSeq = 0;

  void openLFSPatterns();
  void openLFSLocks();
  void loadLFSPatterns();
  void loadLFSLocks();
  void trackLFSPattern();
  void untrackLFSPattern(const std::string& pattern);
  void lockLFSPath();
  void requestUnlockLFSLock(const model::LFSLock& lock);
  void unlockLFSLock(const model::LFSLock& lock, bool force);
  void toggleLFSLockFiles();
  // The footer's Close: a locks load in flight is cancelled too.
  void closeLFSPanel();
  // A repository switch: the panel closes empty and its locks load ends.
  void Reset();

  // The window's dialog pass.
  void lfsPanelModal();


  // The entries of the confirmations this screen raises; App::confirmEntry dispatches to them.
  ConfirmEntry confirmEntry(const LFSUnlockConfirm& p);
  ConfirmEntry confirmEntry(const LFSUnlockForceConfirm& p);
  // Its commands in the window's command palette.
  void paletteCommands(PaletteSink& sink);

 private:
  // Tracking and untracking differ only in the command and the toast.
  void changeLFSPattern(bool track, const std::string& raw);
  void patternsSection(std::function<void()>& run);
  void locksSection(std::function<void()>& run);
  void pickerSection(std::function<void()>& run);
  // A finished lock or unlock: refused as unsupported, the locks half says
  // so; any other failure goes to the banner.
  void lockActionFailed(const Err& err);

  struct listState {
    int selected = -1;
    std::set<std::string> chosen;
    int anchor = -1;
  };
  listState patternList_, lockList_, fileList_;
};

}  // namespace fq::views
