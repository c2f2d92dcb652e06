// The diff viewer, its state and its operations: the loaded diff of the
// selected change, its rows and folds, the diff list's cursor and chosen rows,
// and the caches that keep frames independent of the diff's size.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <imgui.h>

#include "model/batch.h"
#include "model/change.h"
#include "model/diff.h"
#include "views/ui/diff_find.h"
#include "views/diff/diff_media.h"
#include "views/ui/diff_rows.h"
#include "views/ui/text_selection.h"
#include "views/workbench/workbench_face.h"
#include "views/frame/window_context.h"
#include "views/diff/diff_view_face.h"

namespace fq::views {

struct BlameFace;
struct HistoryFace;
struct PatchActionsFace;

struct ConflictsFace;
struct StashesFace;
struct SyncFace;
struct ThreeWayFace;

inline constexpr float kDiffHeaderSize = 11;
inline constexpr size_t kWordCacheLines = 1024;

struct AIRailFace;
struct OutputFace;
struct RerereFace;
struct SubmodulesFace;

struct ConflictPaneFace;

struct DiffViewLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
  Link<ConflictPaneFace> conflictPaneFace;
  Link<BlameFace> blameFace;
  Link<HistoryFace> historyFace;
  Link<PatchActionsFace> patchActionsFace;
  Link<SyncFace> syncFace;
  Link<ConflictsFace> conflictsFace;
  Link<ThreeWayFace> threeWayFace;
  Link<StashesFace> stashesFace;
  Link<AIRailFace> aiRailFace;
  Link<OutputFace> outputFace;
  Link<RerereFace> rerereFace;
  Link<SubmodulesFace> submodulesFace;
};

struct DiffView : DiffFace, DiffViewLinks {
  explicit DiffView(const DiffViewLinks& links) : DiffViewLinks(links) {}

  std::atomic<uint64_t> gitSeq{0};  // raised by every load; completions compare it
  bool gitDiffLoading = false;
  // The selection's diff waits for the Changes tab, the only one that shows
  // it: a status refresh on another tab reads no diff, and the tab's first
  // frame starts the load.
  bool gitDiffDeferred = false;
  bool gitDiffFailed = false;
  bool gitDiffLoadAll = false;
  bool gitDiffShownIgnoreWS = false;  // the shown diff was loaded ignoring white space
  Shared<model::Diff> gitDiff;
  Shared<diffRows> gitDiffRows;
  Shared<diffExtras> gitDiffExtras;  // belongs to gitDiff
  hunkFolds gitCollapsedHunks;
  uint64_t gitCollapsedHunksSeq = 0;
  int gitDiffSelected = -1;
  std::set<std::string> gitDiffChosen;  // decimal row positions of the shown layout
  int gitDiffAnchor = -1;
  int gitDiffMenuHunk = -1, gitDiffMenuLine = -1;  // the row whose menu is open
  bool gitDiffMenuOnText = false;                  // opened on its code text

  // Raised whenever gitDiff or its rows are replaced; the caches below key on it.
  uint64_t gitDiffRev = 0;
  // Row widths of the unified list, measured once per shown diff.
  uint64_t gitDiffWidthSeq = UINT64_MAX;
  float gitDiffLineWidth = 0, gitDiffHunkWidth = 0;
  // Side-by-side rows for (gitDiffRev, gitCollapsedHunksSeq).
  splitRows splitCache;
  uint64_t splitCacheRev = UINT64_MAX, splitCacheFolds = UINT64_MAX;
  // Running row tops of the wrapped list for one layout, text width and rows.
  std::vector<float> wrapTops;
  uint64_t wrapRev = UINT64_MAX, wrapFolds = UINT64_MAX;
  bool wrapSplit = false;
  float wrapWidth = -1;
  float drawRowHeight = kDiffRowHeight;  // of the row being drawn
  // The list row being drawn and its side (0 left or unified, 1 right); -1
  // outside the diff list, where the code text is not selectable.
  int drawRow = -1, drawColumn = 0;
  // The selection over the code text and headers of the shown rows, for the
  // rows, folds and layout it was made on.
  TextSelector codeSelection;
  struct codeSelectionKey {
    uint64_t rev = 0, folds = 0;
    bool split = false;
    friend bool operator==(const codeSelectionKey&, const codeSelectionKey&) = default;
  } codeSelectionMadeOn;
  // Word spans of drawn lines by hunk (high half) and line, for gitDiffRev.
  std::unordered_map<uint64_t, model::WordRanges> wordCache;

  // The whole-file bodies: image, binary, submodule and markdown preview.
  DiffMedia media;

  // The find bar. Its query and open state outlive selections, loads, folds
  // and layout switches; the stored result is recomputed when its key changes.
  bool gitDiffFindOpen = false;
  std::string gitDiffFindQuery;
  int gitDiffFindAt = 0;
  std::optional<std::vector<int>> gitDiffFindRows;  // none: nothing stored
  bool gitDiffFindReveal = false;
  bool gitDiffFindFocus = false;  // the field takes the keyboard on the next frame
  diffFindCacheKey gitDiffFindCache;

  // A new shown diff: the caches measure again.
  void Shown();
  // What a repository switch or a lost selection empties.
  void Reset();

  // What other screens ask of the diff view (DiffFace).
  void loadGitDiffFromStart() override {
    gitDiffLoadAll = false;
    loadGitDiff();
  }
  void forgetFileDiffState() override {
    gitDiffLoadAll = false;
    gitCollapsedHunks.reset();
  }
  void clearDiffFailed() override { gitDiffFailed = false; }
  const model::Diff& shownDiff() const override { return *gitDiff; }
  size_t diffChosenCount() const override { return gitDiffChosen.size(); }
  void clearDiffChosen() override { gitDiffChosen.clear(); }
  void drawDiffLine(char kind, std::string_view text, int oldNo, int newNo, int hunk,
                    const model::WordRanges& words, int line, float width) override {
    diffLineOfRow(kind, text, oldNo, newNo, hunk, words, line, width);
  }

  // Loading and folding (diff_load.cpp).
  void loadGitDiff() override;
  void loadDeferredGitDiff() override {
    if (gitDiffDeferred) loadGitDiff();
  }
  void loadFullDiff();
  bool handleStaleDiff(const Err& err) override;
  void toggleHunkCollapsed(int hunk);
  void clearShownDiff() override;
  void releaseShownDiff();
  // The side-by-side rows, off screen once the unified layout is shown: built
  // again when that layout comes back.
  void releaseSplitRows();
  void setDiffSplit(bool split);
  // The rows of the layout on screen, as what each stands for.
  size_t shownDiffRowCount();
  rowTarget shownDiffRowTarget(size_t row);
  const splitRows& shownSplitRows();
  std::function<Err(config::Settings&)> persistGitRuntimeSettings() const override;

  // Body and line rendering (diff_body.cpp, diff_text.cpp).
  void diffPane() override;
  void diffBody();
  void diffList();
  void diffNoSelection();
  void diffTruncatedFooter();
  // The word spans of a drawn line, computed when it is first drawn.
  const model::WordRanges& shownLineWords(int hunk, int line);
  void diffLineWords(char kind, std::string_view text, int oldNo, int newNo, int hunk,
                     const model::WordRanges& words, int line, float width);
  // The same for a row of another list, one standard row high.
  void diffLineOfRow(char kind, std::string_view text, int oldNo, int newNo, int hunk,
                     const model::WordRanges& words, int line, float width);
  void diffCodeText(char kind, std::string_view text, const model::WordRanges& words, float size, int hunk,
                    int line, ImVec2 min, float width);
  void hunkHeader(const std::string& header, int hunk, float width);
  void splitDiffLine(const splitRow& row, float width);
  // One side of a side-by-side row: `l` is null for an empty side.
  void splitCell(const std::optional<model::DiffLine>& l, bool left, int hunk, int line, ImVec2 min, float width, float height);
  void hunkHeaderMenu(int hunk);
  void copyDiffLine(int hunk, int line);
  // The shown rows' original texts, as the code text's selection copies them.
  TextRows diffTextRows();
  void copyDiffSelection();
  // The selectable code text's menu entries.
  void diffTextMenu();
  float diffRowWidth();
  float diffWrappedRowHeight(size_t row, float width);
  void diffLayoutSegmented();
  void wrapChip() override;
  void diffIgnoreWSChip();

  // The find bar (diff_find.cpp).
  void openDiffFind();
  void closeDiffFind();
  void findAdjacentDiffMatch(int step);
  // The matching row positions of the shown layout, searched once per cache key.
  const std::vector<int>& diffFindMatches();
  std::vector<int> computeDiffFindMatches(const std::string& query);
  void diffFindBar();
  // The row the list should scroll to this frame, or -1; clears the pending reveal.
  int takeDiffFindReveal();

  // The header (diff_header.cpp).
  void diffHeader();
  void diffFileBar();
  void diffSummaryBar();
  void diffConflictBar(const model::Change& change);
  void diffMoreActionsMenu();
  void diffReloadBar();

  // Discarding from the diff (diff_discard.cpp).
  void discardDiffSelection();
  void discardHunk(int hunk);
  void discardLine(int hunk, int line);
  void discardLinesGrouped(const std::vector<stageHunkOp>& ops);
  void discardDiffChosenRows();
  // The one completion of every discard from the diff.
  void discardDiffDone(const Err& err, const model::Snapshot& snap, const std::string& path, bool plan);

  // Staging from the diff (diff_stage.cpp).
  std::vector<stageHunkOp> collectStageOpsFromChosen() override;
  // What the diff cursor's row stands for; nothing when the cursor is off the rows.
  rowTarget cursorDiffRowTarget();
  void stageDiffSelection();
  void stageDiff(int hunk, const std::vector<int>& lines);
  void stageDiffChosenRows();
  void stageDiffDone(const Err& err, bool plan);
  void diffLineStageMenu(int hunk, int line);
  void diffStageButton();
  // Why hunk and line staging is off for the shown diff; empty when it is on.
  std::string diffPartialStageBlock() const override;

  // The whole-file bodies (diff_media*.cpp); each takes what it shows.
  void diffSubmoduleBody(const model::Diff& diff, const std::string& selectedPath);
  void copySelectedDiff(const model::Diff& diff);
  // After every successful diff load: the image state empties and, for an
  // image, both sides are asked for. `currentDiffSeq` reads the diff's own
  // sequence counter, which a late image result must still match.
  void onGitDiffLoaded(const model::Diff& diff, const std::string& repoID, bool staged, uint64_t diffSeq,
                       std::function<uint64_t()> currentDiffSeq);
  void loadGitImageDiff(const std::string& repoID, const std::string& path, bool staged, uint64_t diffSeq,
                        std::function<uint64_t()> currentDiffSeq);
  void diffBinaryBody(const std::string& selectedPath);
  void imageDiffModeChip(bool overlay, const std::string& label);
  void diffImagePane(const std::string& title, const ImageRef& img, const std::vector<uint8_t>& bytes);
  void diffImageOnionStack();
  void toggleGitMarkdownPreview(const std::string& selectedPath, bool staged);
  void loadGitMarkdownPreview(const std::string& selectedPath, bool staged);
  void gitMarkdownPreviewPane(const std::string& selectedPath, bool staged);
  MarkdownImageLoader gitMarkdownImageLoader(const std::string& markdownPath, const std::string& repoID);
  void openMarkdownLink(const std::string& href);

  // Its commands in the window's command palette.
};

}  // namespace fq::views
