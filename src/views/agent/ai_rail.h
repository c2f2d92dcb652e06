// The AI rail: the workbench's side panel through which the window's agent
// drafts a commit message and explains a diff, its turns with their streamed
// progress, the explanation dialog, and the check that asks first before a
// diff that looks like it holds secrets goes to the agent.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/ai.h"
#include "model/diff.h"
#include "views/ui/text_selection.h"
#include "views/ui/widgets.h"
#include "views/frame/window_context.h"
#include "views/agent/ai_rail_face.h"

namespace fq::views {

class PaletteSink;
struct WorkbenchFace;
struct DiffFace;

struct HistoryFace;

using AIEventHandler = std::function<void(const model::AIEvent&)>;

// The wrapped height of a text that grows at its end, as an answer streams
// in: what lies up to its last line break is measured once, so a frame
// measures only the line still arriving instead of the whole answer. Any
// other change of the text, or of its size, font stack or width, measures it
// again from the start.
class grownTextHeight {
 public:
  float measure(const std::string& text, float size, Stack stack, float wrap);

 private:
  std::string measured_;  // the text up to its last line break, as measured
  float height_ = 0;      // of measured_
  float size_ = 0, wrap_ = -1;
  Stack stack_ = Stack::UI;
};

struct BranchReviewFace;
struct SettingsWindowFace;

struct AIRailLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
  Link<DiffFace> diffFace;
  Link<HistoryFace> historyFace;
  Link<SettingsWindowFace> settingsWindowFace;
  Link<BranchReviewFace> branchReviewFace;
};

struct AIRail : AIRailFace, AIRailLinks {
  explicit AIRail(const AIRailLinks& links) : AIRailLinks(links) {}

  bool aiRailOpen = false;
  bool aiBusy = false;          // a draft or explanation turn runs
  CancelFunc aiCancel;          // cancels the running turn; empty when none
  std::string aiStatus;         // the agent's latest status line, or the cancelling text
  std::vector<std::string> aiStreamChunks;  // one per "message" event
  bool aiStreamDirty = false;   // chunks arrived since aiStream was last built
  std::string aiStream;         // the chunks joined, built when drawn
  std::string aiPreview;        // the drafted message waiting for Use or Discard
  bool aiOpen = false;          // the explanation dialog
  std::string aiOutput;         // the finished explanation
  // How the last turn ended when it did not succeed: "Cancelled" after the
  // user's cancel, else the failure's text; shown where the turn was asked for.
  std::string aiNotice;
  bool aiNoticeFailed = false;
  bool aiCancelRequested = false;  // the running turn was cancelled by the user
  model::AIScope aiScope;       // what the commit-message prompt sends
  bool aiScopeReady = false;    // aiScope holds the measurement for the open confirmation
  // The running turn's number: events of an earlier turn are dropped.
  uint64_t aiTurn = 0;
  // The heights of the rail's box and of the dialog's text, kept between frames.
  grownTextHeight aiBoxHeight, aiDialogHeight;
  // What the user selected in the rail's stream, in its suggestion and in the
  // explanation: each text has its own, so a selection never shows in another.
  TextSelector aiStreamSelection, aiSuggestionSelection, aiDialogSelection;

  // A repository switch: the explanation goes, the scope confirmation's
  // measurement with it; a running turn ends on its own completion.
  void CloseForRepo() {
    aiOpen = false;
    aiOutput.clear();
    aiNotice.clear();
    aiScopeReady = false;
  }

  bool aiRailShown() const override { return aiRailOpen; }
  void closeAIRail() override { aiRailOpen = false; }
  const std::string& aiSuggestion() const override { return aiPreview; }
  bool aiTurnRunning() const override { return aiBusy; }
  void toggleAIRail();
  void generateAISuggestion();
  void cancelAITurn() override;
  void useAISuggestion() override;
  void discardAISuggestion() override;
  void requestAICommit() override;
  // The "ai-commit" confirmation's action: nothing until the scope is measured.
  void aiGenerateCommit();
  void aiExplain() override;
  // Also the action of the "ai-explain-secret" confirmation.
  void aiExplainConfirmed();
  // The callback the streaming operations are handed: it only posts each
  // event to the interface thread, where it lands while the turn still runs.
  AIEventHandler aiStreamHandler();
  // The streamed text; the chunks that arrived since the last call are appended first.
  const std::string& aiStreamText();

  void aiRail() override;
  void aiModal();

  // The entries of the confirmations this screen raises; App::confirmEntry dispatches to them.
  ConfirmEntry confirmEntry(const AICommitConfirm& p);
  ConfirmEntry confirmEntry(const AIExplainSecretConfirm& p);
  // Its commands in the window's command palette.
  void paletteCommands(PaletteSink& sink);

 private:
  // The preconditions every turn shares; false (error reported) when the
  // window has no configured agent.
  bool aiReady(const char* op);
  // The count a draft sends: the staged one, else the unstaged one.
  int aiChangeCount() const;
  void beginTurn();
  void endTurn();
  void applyAIEvent(uint64_t turn, const model::AIEvent& e);
  // A turn's failure: quiet after the user's cancel, in `here` when it still
  // shows, else in the window's banner.
  void endedWith(const Err& err, bool here);
  size_t aiStreamJoined = 0;  // chunks already in aiStream
};

// The note under the "ai-commit" confirmation's message.
std::string aiScopeNote(const model::AIScope& scope);
// A diff holds a secret marker on an added or context line, or in its path.
bool diffLooksSecretive(const model::Diff& diff);
// The text, lower-cased, holds one of the secret markers anywhere.
bool textLooksSecretive(std::string_view text);

}  // namespace fq::views
