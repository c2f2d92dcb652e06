// The conflict screens (the blocks dialog with its whole-file editor, and the
// three-way editor): their state, their operations and the pure rules they
// are drawn and updated by.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ctx/context.h"
#include "model/ai.h"
#include "model/change.h"
#include "model/conflict.h"
#include "views/frame/window_context.h"
#include "views/conflicts/conflicts_face.h"

namespace fq::views {

class PaletteSink;
struct WorkbenchFace;
struct DiffFace;

// One write of a conflict screen, run on a task for the repository and path it started with.
using ConflictWork =
    std::function<Result<model::ConflictResult>(const ctx::Context&, const std::string& repoID, const std::string& path)>;

struct ConflictDialogLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
  Link<DiffFace> diffFace;
  Link<ConflictAIFace> conflictAIFace;
};

// The blocks dialog and the whole-file editor of one conflicted file. No
// sequence counter: a completion applies while the repository id and the
// path it started with are still the shown ones.
struct ConflictDialog : ConflictsFace, ConflictDialogLinks {
  explicit ConflictDialog(const ConflictDialogLinks& links) : ConflictDialogLinks(links) {}

  bool conflictOpen = false;
  std::string conflictPath;
  std::vector<model::ConflictBlock> conflictBlocks;
  std::vector<std::string> conflictDrafts;  // by position in conflictBlocks; may be shorter
  model::ConflictInfo conflictInfo;
  bool conflictBusy = false;
  bool conflictResolved = false;
  bool conflictEditorOpen = false;
  std::string conflictEditorText;
  bool conflictEditorBusy = false;
  model::ConflictSides conflictSides;
  std::vector<float> conflictCardHeights;  // last drawn height of each card, for skipping hidden ones

  // A repository switch: both dialogs close and their contents go, the
  // editor's busy flag with them; the blocks dialog's busy and resolved flags
  // stay for the completions still under way to clear.
  void Close();

  // For other screens: the blocks dialog on a conflicted path.
  void openConflictBlocks(const std::string& path) override;
  // The window's dialog pass.
  void conflictModal();
  void conflictEditorModal();

  void runConflictUpdate(ConflictWork work);
  // A block write's result: blocks, resolved flag, drafts carried over by
  // block id from `before`, suggestions made stale, status and diff read again.
  void applyConflictWriteResult(const model::ConflictResult& result, const std::vector<model::ConflictBlock>& before);
  // Ends a conflict task: busy cleared; true when its result still belongs to
  // the open dialog and the task succeeded (an error is reported).
  bool conflictWriteLanded(const std::string& repoID, const std::string& path, const Err& err);
  void chooseConflictBlock(const model::ConflictBlock& block, const std::string& choice);
  void chooseAllConflictBlocks(const std::string& choice);
  void applyConflictDraft(int index, const model::ConflictBlock& block);
  void appendConflictLine(int index, const std::string& line);
  void resolveConflictFromModal(const std::string& choice);
  void openConflictEditor();
  void saveConflictEditor();
  void cancelConflictEditor();
  void conflictBlockCard(size_t index);
  void conflictUnmergedCard();
};

// Where the selected block's lines lie inside one stage's text.
struct ThreeWayRange {
  size_t start = 0, end = 0;  // 0-based lines, end exclusive
  bool found = false;
};

// One side column, split, located and made valid UTF-8 once per change of
// the blocks, the sides or the selection rather than every frame.
struct ThreeWayColumn {
  size_t totalLines = 0;  // of the whole stage
  ThreeWayRange range;
  bool split = false;     // before, highlighted and after hold the shown lines; else plain does
  std::string plain, before, highlighted, after;
  std::string blockText;  // the selected block's side, at most kThreeWayMaxLines lines
  size_t blockLines = 0;
};

struct ThreeWayEditorLinks {
  // The window it lives in and the blocks dialog it hands files to and takes
  // them from, given when the window is made.
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
  Link<DiffFace> diffFace;
  Link<ConflictDialog> conflictDialog;
  Link<ConflictAIFace> conflictAIFace;
};

struct ThreeWayEditor : ThreeWayFace, ThreeWayEditorLinks {
  explicit ThreeWayEditor(const ThreeWayEditorLinks& links) : ThreeWayEditorLinks(links) {}

  bool threeWayOpen = false;
  std::string threeWayPath;
  std::vector<model::ConflictBlock> threeWayBlocks;
  std::vector<std::string> threeWayDrafts;
  model::ConflictInfo threeWayInfo;
  model::ConflictSides threeWaySides;
  bool threeWayBusy = false;
  bool threeWayResolved = false;
  bool threeWayReadOnly = false;
  int threeWaySelected = 0;
  bool threeWayBlockOnly = false;
  bool threeWayJump = false;          // lives one frame
  bool threeWayFocusResult = false;   // until the result editor took focus

  // What the blocks view and the footer drew below the columns on the last
  // frame, so the columns leave them room on a short screen; 0 before the first.
  float belowColumns = 0;
  float columnsBottom = 0;  // screen y where the columns ended, this frame

  // Derived columns (ours, theirs, base) and what they were built from.
  ThreeWayColumn columns[3];  // ours, theirs, base
  bool columnsStale = true;    // set by every change of blocks, sides or selection

  void Close();

  // For other screens: the editor on a conflicted path; it takes the place of
  // the blocks dialog and its whole-file editor.
  void openThreeWay(const std::string& path, ConflictDialog& blocks);
  void openThreeWay(const std::string& path) override { openThreeWay(path, *conflictDialog); }
  // The window's dialog pass; the editor hands a file over to the blocks dialog.
  void threeWayModal(ConflictDialog& blocks);

  void selectThreeWayBlock(int index);
  void threeWayNext();
  void threeWayPrev();
  void chooseThreeWayBlock(const std::string& choice);
  void applyThreeWayDraft();
  void stageThreeWayFile();
  void resolveThreeWaySide(const std::string& side);
  void openThreeWayBlocks(ConflictDialog& blocks);
  void closeThreeWay();
  void threeWayEditResult();
  // One block write, its result applied while still current.
  void runThreeWayWrite(const char* task, ConflictWork work);
  const model::ConflictBlock* threeWayBlock() const;
  std::string& threeWayDraft();
  std::string threeWayDraftValue() const;
  bool threeWayCanStage() const;
  // The first step of every completion: busy goes, and true means drop.
  bool threeWayStale(const std::string& repoID, const std::string& path);
  void applyThreeWayWriteResult(const model::ConflictResult& result, const std::vector<model::ConflictBlock>& before);
  void threeWayBody(ConflictDialog& blocks);
  void threeWayBlocksView();
  void threeWaySideColumn(int side, const std::string& title, bool present, float scrollHeight);

  // Its commands in the window's command palette.
  void paletteCommands(PaletteSink& sink, ConflictDialog& blocks);
};

// The agent's suggestions for the conflict blocks of one file of one
// repository, the dialog that shows them, and the edited suggestion written
// through the open editor. The state survives a repository switch and is
// drawn only while that repository is shown.
struct SettingsWindowFace;

// The window the suggestions live in and the two editors they read and, after
// an apply, update, given when the window is made.
struct ConflictAILinks {
  Link<WindowContext> win;
  Link<SettingsWindowFace> settingsWindowFace;
  Link<ConflictDialog> blocks;
  Link<ThreeWayEditor> threeWay;
  bool operator==(const ConflictAILinks&) const = default;
};

struct ConflictAI : ConflictAIFace, ConflictAILinks {
  explicit ConflictAI(const ConflictAILinks& links) : ConflictAILinks(links) {}

  bool conflictAIOpen = false;
  std::string conflictAIPath;
  std::string conflictAIRepoID;
  bool conflictAIBusy = false;      // a suggestion request runs
  bool conflictAIApplying = false;  // a suggestion is being written
  CancelFunc conflictAICancel;
  std::string conflictAIStream;
  std::string conflictAIStatus;
  model::ConflictAIScope conflictAIScope;
  model::ConflictAIReceipt conflictAIReceipt;
  std::vector<model::ConflictSuggestion> conflictAISuggestions;
  std::vector<std::string> conflictAIEdits;  // by position in conflictAISuggestions
  std::vector<std::string> conflictAIUnparsed, conflictAIUnknown, conflictAIDuplicates;
  bool conflictAIUnterminated = false;
  bool conflictAIEmpty = false;
  std::string conflictAIRaw;
  bool conflictAIStale = false;
  std::string conflictAIErrCode;
  std::string conflictAIErrText;
  // The current request's number: raised by each request, never reset.
  uint64_t conflictAISeq = 0;

  // For the conflict screens: the state bound to the file an editor opens
  // (kept for the same file), read again once it has loaded, made stale by a
  // write, and asked for.
  void prepareConflictAI(const std::string& path) override;
  void recheckConflictAI(const std::string& path) override;
  void markConflictAIStale(const std::string& path) override;
  bool conflictAISuggestEnabled(bool busy, bool hasBlocks) const override;
  void suggestConflictWithAI() override;
  // The window's dialog pass, above both editors.
  void conflictAIModal();

  void resetConflictAI();
  void applyConflictAIOutcome(const Err& err, const model::ConflictAIOutcome& out);
  void cancelConflictAISuggest();
  void applyConflictAISuggestion(size_t index);
  std::string conflictAIScopeLine() const;
  std::string conflictAIReceiptLine() const;
  void conflictAIBody();
  void conflictAIResponse();
  void conflictAISuggestionCard(size_t index);
  void conflictAIDiffPreview(const model::ConflictBlock* block, const std::string& edit);

  // The open editor (the three-way editor before the blocks dialog): its path and blocks.
  const std::string& editorPath() const;
  const std::vector<model::ConflictBlock>& editorBlocks() const;

 private:
  // A request that could not start or failed: its code and text for the dialog, and the banner.
  void conflictAIFail(const Err& err);
};

// One column of a suggestion's preview: at most `limit` lines of `text`, each
// behind `prefix`, then "…"; "—" for a blank text.
void conflictAIPreviewColumn(const std::string& label, const std::string& text, const char* prefix, size_t limit,
                             Color tint);

// The window the conflict pane lives in and the face it reads, given when
// the window is made.
struct ConflictPaneLinks {
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
  bool operator==(const ConflictPaneLinks&) const = default;
};

struct ConflictPane : ConflictPaneFace, ConflictPaneLinks {
  explicit ConflictPane(const ConflictPaneLinks& links) : ConflictPaneLinks(links) {}

  std::string repoID, path;
  // The change of the status it was read for, as far as its content goes.
  std::string index, worktree;
  std::chrono::system_clock::time_point modTime{};
  uint64_t seq = 0;
  bool loading = false;
  bool loaded = false;
  bool binary = false;  // the work-tree file holds a NUL; no lines are kept
  model::ConflictInfo info;
  std::vector<std::string> lines;  // at most kConflictPaneLines of the work-tree file
  size_t totalLines = 0;
  bool hasMarkers = false;

  // A repository switch: the text goes and a read still under way is dropped.
  void Reset();
  // The diff viewer's body for a conflicted change, and the read behind it.
  void diffConflictBody(const model::Change& c) override;
  void loadConflictPane(const model::Change& c);
};

inline constexpr size_t kConflictPaneLines = 5000;

// [SECTION] rules (pure)

// Whether the pane was read for this change of this repository as the
// status now reports it; compared field by field, so a frame allocates nothing.
bool conflictPaneCurrent(const ConflictPane& cp, const std::string& repoID, const model::Change& c);
// Whether a line of a conflicted file is one of git's conflict markers.
bool conflictMarkerLine(std::string_view line);
// The sentence that tells what a conflicted path's stages mean: which side
// deleted it, or that Git still holds it unmerged without markers; empty
// when both sides changed it and its markers show how.
// The words are the unmerged card's.
const std::string& conflictStageNote(const model::ConflictInfo& info, bool hasMarkers);

// One empty draft per new block; each takes the draft of the first old block
// with its id whose position lies inside `drafts` as they stand now.
std::vector<std::string> remapConflictDrafts(const std::vector<model::ConflictBlock>& oldBlocks,
                                             const std::vector<std::string>& drafts,
                                             const std::vector<model::ConflictBlock>& newBlocks);
// "—" for a blank text; otherwise at most n lines and a line "…" after them.
std::string conflictPreview(const std::string& text, size_t n);
// The rows of a side picker: at most 8 lines, then "…"; "—" alone for a blank side.
std::vector<std::string> conflictSidePickerLines(const std::string& text);
float conflictBlockListHeight(size_t blocks);

// What the unmerged card offers for the stages a path has.
struct UnmergedChoice {
  std::string label, choice;
};
struct UnmergedCard {
  std::string message;
  std::vector<UnmergedChoice> buttons;
};
UnmergedCard conflictUnmergedChoices(const model::ConflictInfo& info);

enum class ThreeWayMode { Busy, Resolved, Binary, Blocks, Unmerged };
ThreeWayMode threeWayMode(const ThreeWayEditor& e);

std::vector<std::string> splitConflictLines(std::string_view text);

// What the blocks dialog and the three-way editor read of one conflicted file;
// the sides only when asked for and the file has blocks.
struct ConflictLoad {
  std::vector<model::ConflictBlock> blocks;
  model::ConflictInfo info;
  model::ConflictSides sides;
};
Result<ConflictLoad> loadConflict(const ctx::Context& c, ports::OperationsAPI& git, const std::string& repoID,
                                  const std::string& path, bool withSides);
// The selected block's lines inside one stage, searched forward past the
// blocks before it (byte-exact, carriage returns included).
ThreeWayRange threeWaySelectedRange(const std::vector<std::string>& lines,
                                    const std::vector<model::ConflictBlock>& blocks, int selected,
                                    const std::function<const std::string&(const model::ConflictBlock&)>& side);

inline constexpr size_t kThreeWayMaxLines = 2000;

// [SECTION] drawing shared by the conflict screens

// A bordered card on Chrome around `body`, as wide as the column.
void conflictCard(const char* id, float pad, const std::function<void()>& body);

// One column of the selected block against its stage text (0 ours, 1 theirs, 2 base).
ThreeWayColumn threeWayColumn(const std::string& stage, const std::vector<model::ConflictBlock>& blocks,
                              int selected, int side);

}  // namespace fq::views
