// The automated bisect dialog: the good and bad revisions and the user's
// command, the confirmation before it runs, the streamed output while git
// bisects, and the first bad commit or why none was found.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/commit.h"
#include "model/repoadmin.h"
#include "views/frame/window_context.h"
#include "views/conflicts/bisect_run_face.h"

namespace fq::views {

class PaletteSink;
struct HistoryFace;
struct WorkbenchFace;

// The output the dialog keeps: the newest lines, oldest first.
struct BisectOutputRing {
  std::deque<std::string> lines;
  size_t bytes = 0;  // each line counts one more byte for its line break

  // Adds the line, then drops the oldest while more than one line is held
  // and there are more than 200 of them or more than 24,576 bytes.
  void append(std::string line);
  void clear();
};

// Why the form cannot be sent: the kind whose text the form shows, or none.
std::optional<apperr::Kind> bisectRunFormCheck(std::string_view good, std::string_view bad, std::string_view command);

struct BisectRunDialogLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
  Link<HistoryFace> historyFace;
};

struct BisectRunDialog : BisectRunFace, BisectRunDialogLinks {
  explicit BisectRunDialog(const BisectRunDialogLinks& links) : BisectRunDialogLinks(links) {}

  bool bisectRunOpen = false;
  bool bisectRunConfirm = false;
  // A run is in flight, in `bisectRunRepo`. The manual bisect marks and the
  // banner's abort stay away from that repository meanwhile.
  bool bisectRunRunning = false;
  bool bisectRunFinished = false;
  std::string bisectRunGood, bisectRunBad, bisectRunCommand;
  std::vector<model::CommitInfo> bisectRunRecent;
  bool bisectRunRecentBusy = false;
  BisectOutputRing bisectRunOutput;
  model::BisectRunResult bisectRunResult;
  // The inline message: a check, the stopping or paused notice, or a failure.
  std::string bisectRunError;
  CancelFunc bisectRunCancel;
  // Output lines and completions of another run are dropped.
  std::atomic<uint64_t> bisectRunSeq{0};
  std::string bisectRunRepo;

  // The command palette; tests.
  void openBisectRun();
  void loadBisectRunRecent();
  void requestBisectRun();
  void backBisectRun();
  void startBisectRun();
  void appendBisectRunOutput(std::string line);
  // The dialog's button and the operation banner's.
  void cancelBisectRun();
  void requestAbortBisectRun();
  void openBisectRunCommit();
  // The window's dialog pass.
  void bisectRunModal();
  // Another repository is shown: the dialog closes; a run in flight goes on
  // and its completion still ends it.
  void Close();

  // A run is in flight in the shown repository.
  bool runningHere() const override;
  // The ring as one text, valid UTF-8; joined again only after the ring changed.
  const std::string& shownOutput();

  // Its commands in the window's command palette.
  void paletteCommands(PaletteSink& sink);

 private:
  std::string shownOutput_;
  bool shownOutputStale_ = false;
  void formPanel(std::function<void()>& run);
  void confirmPanel(std::function<void()>& run);
  void runningPanel(std::function<void()>& run);
  void resultPanel(std::function<void()>& run);
  void outputBlock();
};

}  // namespace fq::views
