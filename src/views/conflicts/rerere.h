// The conflict memory dialog: git's recorded resolutions of the shown
// repository, its two settings, the paths still waiting and those recorded,
// the rerere diff, reusing the recordings and forgetting one.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "model/conflict.h"
#include "views/frame/window_context.h"
#include "views/conflicts/rerere_face.h"

namespace fq::views {

class PaletteSink;

struct RerereDialogLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
};

struct RerereDialog : RerereFace, RerereDialogLinks {
  explicit RerereDialog(const RerereDialogLinks& links) : RerereDialogLinks(links) {}

  bool rerereOpen = false;
  // A load or a write runs; one at a time.
  bool rerereBusy = false;
  // Kept after closing until the next opening. The switches show what the
  // last write asked for until the reload after it lands.
  model::RerereStatus rerereStatus;
  std::string rerereDiff;

  // The conflicted diff's menu, the operation banner and the palette.
  void openRerere() override;
  // Reads the state and then the diff; `followUp` runs after a load that stored both.
  void loadRerere(std::function<void()> followUp = {});
  void setRerereEnabled(bool on);
  void setRerereAutoUpdate(bool on);
  void applyRerere();
  void requestForgetRerere(const std::string& path);
  // What the "rerere-forget" confirmation runs.
  void forgetRerere(const std::string& path);
  // The window's dialog pass, before the confirmation.
  void rerereModal();
  // Another repository: the dialog closes and forgets what it loaded.
  void Close();

  // Stores the diff with its shown form: trimmed and valid UTF-8, as a cut
  // at 256 KiB may end inside a character.
  void storeDiff(std::string text);
  const std::string& shownDiff() const { return shownDiff_; }

  // The entries of the confirmations this screen raises; App::confirmEntry dispatches to them.
  ConfirmEntry confirmEntry(const RerereForgetConfirm& p);
  // Its commands in the window's command palette.
  void paletteCommands(PaletteSink& sink);

 private:
  void switchDone(const Err& err);
  std::string shownDiff_;
};

// Heights of the two scrolling lists for that many paths.
float rerereRemainingHeight(size_t paths);
float rerereRecordedHeight(size_t paths);

}  // namespace fq::views
