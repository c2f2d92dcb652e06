// State of the batch outcome dialog and of the recovery from git lock files
// left in the git folder, with the plain rules the dialog is drawn by.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/batch.h"
#include "views/ui/format.h"
#include "views/frame/window_context.h"
#include "views/workbench/batch_outcome_face.h"

namespace fq::views {

struct WorkbenchFace;

// One box of a section: the reason shown above it (possibly empty) and its paths.
struct reasonGroup {
  std::string reason;
  std::vector<std::string> paths;
  bool operator==(const reasonGroup&) const = default;
};
// Paths grouped by reason text in one pass: groups stand in the order of their
// first path and paths keep their order inside a group.
std::vector<reasonGroup> groupByReason(const std::vector<std::string>& paths,
                                       const std::function<std::string(const std::string&)>& reason);
// The user text of a skip code; empty for a code it does not know.
std::string batchSkipText(std::string_view code);
// One line per lock, "Rel · age", at most 6, then a line of "…" when more remain.
std::string lockNote(const std::vector<model::GitLock>& locks, SysTime now);

// One drawn line of the dialog's scroll area, measured once per width.
struct batchRow {
  enum class Kind { Title, Reason, Path } kind = Kind::Path;
  std::string text;
  int section = 0;         // 0 failed, 1 skipped, 2 done
  bool groupStart = false, groupEnd = false;
  float height = 0;
};
// The sections' rows for an outcome: failed, skipped, done, each left out when empty.
std::vector<batchRow> batchRows(const model::BatchOutcome& o);

struct BatchOutcomeDialogLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
};

struct BatchOutcomeDialog : BatchOutcomeFace, BatchOutcomeDialogLinks {
  explicit BatchOutcomeDialog(const BatchOutcomeDialogLinks& links) : BatchOutcomeDialogLinks(links) {}

  bool gitBatchOpen = false;
  // The last batch's outcome, for the dialog, the banner and the retry's confirmation.
  std::shared_ptr<const model::BatchOutcome> gitBatchOutcome;
  // The lock files the open lock confirmation shows, and the repository they were read in.
  std::vector<model::GitLock> gitLocks;
  std::string gitLocksRepo;

  // What a repository switch empties.
  void Reset() {
    gitBatchOpen = false;
    gitBatchOutcome.reset();
    gitLocks.clear();
    gitLocksRepo.clear();
    shown_.reset();
    rows_.clear();
  }
  // The overlays of a repository close.
  void Close() { gitBatchOpen = false; }

  std::shared_ptr<const model::BatchOutcome> batchOutcome() const override { return gitBatchOutcome; }
  void setBatchOutcome(const model::BatchOutcome& o) override {
    gitBatchOutcome = std::make_shared<model::BatchOutcome>(o);
  }
  void openBatchDetails() override { gitBatchOpen = true; }

  // For the banner: reads the locks and asks before clearing them.
  void openLockRecovery();
  // The confirmation's action: removes the confirmed locks still as they were shown.
  void clearGitLocks();
  // For the dialog and the banner: reads the locks of the outcome's repository and asks.
  void prepareBatchRetry();
  // The confirmation's action: the confirmed locks go, then the failed paths run again.
  void retryBatchFailed();

  // The window's dialog pass.
  void gitBatchDetailsModal();

  // The entries of the confirmations this screen raises; App::confirmEntry dispatches to them.
  ConfirmEntry confirmEntry(const ClearGitLocksConfirm& p);
  ConfirmEntry confirmEntry(const RetryBatchLocksConfirm& p);
 private:
  // The outcome the rows were built for; held so that its address stays its own.
  std::shared_ptr<const model::BatchOutcome> shown_;
  std::vector<batchRow> rows_;
  float rowsWidth_ = 0;
  std::vector<float> rowTops_;
  // The repository a retry runs in: the outcome's, else the shown one.
  std::string retryRepo(const model::BatchOutcome& o) const;
  void batchScrollArea(float width);
};

}  // namespace fq::views
