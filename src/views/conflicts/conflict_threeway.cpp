// The three-way conflict editor: one conflicted file's blocks against its three
// index stages, per-block choices and edited results, staging, and whole-file
// sides for binary and unmerged files.
//
// Index:
//   [SECTION] rules (pure)
//   [SECTION] state and actions
//   [SECTION] drawing
#include "views/conflicts/conflicts.h"
#include "views/frame/shown_repo.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/diff/diff_view_face.h"
#include "views/ui/modal.h"
#include "views/frame/palette_command.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"

namespace fq::views {

// [SECTION] rules (pure)

void ThreeWayEditor::Close() {
  // With this flag down, threeWayStale drops the result of a task that is still running, so a
  // closed editor is not filled in behind the user's back.
  threeWayOpen = false;
  threeWayBlockOnly = false;
  threeWayJump = false;
}

// The order of the tests decides. Busy counts only while there are no blocks, so a write on a file
// with blocks on screen keeps them there instead of swapping in the spinner card. Binary comes
// before Blocks, so a binary file gets whole-file sides even if blocks were parsed. Unmerged is
// what remains: no blocks, yet not resolved.
ThreeWayMode threeWayMode(const ThreeWayEditor& e) {
  if (e.threeWayBusy && e.threeWayBlocks.empty()) return ThreeWayMode::Busy;
  if (e.threeWayResolved) return ThreeWayMode::Resolved;
  if (e.threeWaySides.Binary) return ThreeWayMode::Binary;
  if (!e.threeWayBlocks.empty()) return ThreeWayMode::Blocks;
  return ThreeWayMode::Unmerged;
}

// Finds the selected block's lines within one stage by text alone. It walks the blocks from the
// first up to the selected one and starts each search where the previous match ended, so repeated
// text is told apart by order. With lines a, x, b, x and two blocks whose side is the line x,
// block 0 matches at 1 and moves the cursor to 2; block 1 then matches at 3, giving the half-open
// range 3 to 4.
ThreeWayRange threeWaySelectedRange(const std::vector<std::string>& lines,
                                    const std::vector<model::ConflictBlock>& blocks, int selected,
                                    const std::function<const std::string&(const model::ConflictBlock&)>& side) {
  ThreeWayRange out;
  // An index outside the blocks gives the default range, as does a block whose text is empty or
  // not in the stage.
  if (selected < 0 || static_cast<size_t>(selected) >= blocks.size()) return out;
  size_t cursor = 0;
  for (size_t b = 0; b <= static_cast<size_t>(selected); ++b) {
    const std::string& text = side(blocks[b]);
    // An empty side has nothing to search for; the cursor stays put for the next block.
    if (text.empty()) continue;
    const std::vector<std::string> needle = splitConflictLines(text);
    const size_t n = needle.size();
    // The bound keeps the whole needle inside lines, so std::equal does not read past the end. A
    // block without a match leaves the cursor where it was.
    for (size_t d = cursor; d + n <= lines.size(); ++d) {
      if (!std::equal(needle.begin(), needle.end(), lines.begin() + static_cast<std::ptrdiff_t>(d))) continue;
      cursor = d + n;
      if (b == static_cast<size_t>(selected)) out = {d, d + n, true};
      break;
    }
  }
  return out;
}

namespace {

// Side numbers are 0 for ours, 1 for theirs and anything else for base. The columns array, the
// titles and the present flags in threeWayBlocksView follow the same order.
const std::string& sideOf(const model::ConflictBlock& b, int side) {
  if (side == 0) return b.Ours;
  return side == 1 ? b.Theirs : b.Base;
}

// Joins the half-open range from..to with newlines between lines and none at the end; an empty
// range gives an empty string.
std::string joinRange(const std::vector<std::string>& lines, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    if (i > from) out += '\n';
    out += lines[i];
  }
  // Only the text to be drawn is made valid UTF-8. The search in threeWaySelectedRange compares
  // the lines before this conversion, so stray bytes don't spoil a match.
  return base::ToValidUTF8(out);
}

}  // namespace

// Prepares one column for drawing: the stage split into before, highlighted and after around the
// selected block, or one plain text when the block can't be shown in place. The block's own text
// is filled in either way, for the block-only view.
ThreeWayColumn threeWayColumn(const std::string& stage, const std::vector<model::ConflictBlock>& blocks,
                              int selected, int side) {
  ThreeWayColumn c;
  const std::vector<std::string> lines = splitConflictLines(stage);
  c.totalLines = lines.size();
  c.range = threeWaySelectedRange(lines, blocks, selected,
                                  [side](const model::ConflictBlock& b) -> const std::string& { return sideOf(b, side); });
  const size_t shown = std::min(lines.size(), kThreeWayMaxLines);
  // A block that starts past the line cap falls back to plain text, but its range is kept:
  // threeWaySideColumn reads it to offer the jump to the block.
  if (!c.range.found || c.range.start >= shown) {
    c.plain = joinRange(lines, 0, shown);
  } else {
    c.split = true;
    // A block that straddles the cap is cut there. Were the cap 100, a block at 90 to 120 would
    // highlight 90 to 100 and leave after empty.
    const size_t end = std::min(c.range.end, shown);
    c.before = joinRange(lines, 0, c.range.start);
    c.highlighted = joinRange(lines, c.range.start, end);
    c.after = joinRange(lines, end, shown);
  }
  // Read from the block itself and not from the stage, so it is there even when the search found
  // no range.
  if (selected >= 0 && static_cast<size_t>(selected) < blocks.size()) {
    const std::vector<std::string> own = splitConflictLines(sideOf(blocks[static_cast<size_t>(selected)], side));
    c.blockLines = own.size();
    c.blockText = joinRange(own, 0, std::min(own.size(), kThreeWayMaxLines));
  }
  return c;
}

// [SECTION] state and actions

const model::ConflictBlock* ThreeWayEditor::threeWayBlock() const {
  // The pointer goes into threeWayBlocks and lasts only until that vector is replaced, which a
  // finished load or write does.
  if (threeWaySelected < 0 || static_cast<size_t>(threeWaySelected) >= threeWayBlocks.size()) return nullptr;
  return &threeWayBlocks[static_cast<size_t>(threeWaySelected)];
}

// Grows the drafts up to the selected slot, so the text field has a string to edit. The reference
// holds only until the vector is resized or replaced. threeWayDraftValue is the reading
// counterpart that leaves the vector alone.
std::string& ThreeWayEditor::threeWayDraft() {
  const size_t i = static_cast<size_t>(std::max(0, threeWaySelected));
  if (threeWayDrafts.size() <= i) threeWayDrafts.resize(i + 1);
  return threeWayDrafts[i];
}

std::string ThreeWayEditor::threeWayDraftValue() const {
  if (threeWaySelected < 0 || static_cast<size_t>(threeWaySelected) >= threeWayDrafts.size()) return {};
  return threeWayDrafts[static_cast<size_t>(threeWaySelected)];
}

// Empty blocks alone are not enough: a file can have no markers and still have unmerged stages,
// and then a side must be picked instead.
bool ThreeWayEditor::threeWayCanStage() const {
  return !threeWayBusy && !threeWayPath.empty() && threeWayBlocks.empty() && !threeWayInfo.Unmerged;
}

// Tells a finished task whether its result still belongs to the open file. It also clears the busy
// flag before comparing, so the completion handlers call it first, ahead of their error checks;
// otherwise a failed task would leave the buttons disabled.
bool ThreeWayEditor::threeWayStale(const std::string& repoID, const std::string& path) {
  threeWayBusy = false;
  return repoID != win->shownRepo().ID || path != threeWayPath || !threeWayOpen;
}

// Opens the editor at once in an empty, busy state and fills it when the background load returns.
// The old blocks, drafts and sides are cleared first, so nothing of the previous file is drawn
// meanwhile.
void ThreeWayEditor::openThreeWay(const std::string& rawPath, ConflictDialog& blocks) {
  const std::string path(base::TrimSpace(rawPath));
  if (path.empty() || win->shownRepo().Root.empty() || !win->svc().Operations) return;
  // The blocks dialog gives way, so the two conflict dialogs are not open together.
  blocks.conflictOpen = false;
  blocks.conflictEditorOpen = false;
  threeWayOpen = true;
  threeWayPath = path;
  threeWayBlocks.clear();
  threeWayDrafts.clear();
  threeWayInfo = {};
  threeWaySides = {};
  threeWayResolved = threeWayReadOnly = threeWayBlockOnly = threeWayJump = threeWayFocusResult = false;
  threeWaySelected = 0;
  // Busy with no blocks is what threeWayMode shows as the loading state.
  threeWayBusy = true;
  columnsStale = true;
  conflictAIFace->prepareConflictAI(path);
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().Operations;
  win->background<ConflictLoad>(
      "git.conflict.threeway", {},
      [git, repoID, path](const ctx::Context& c) { return loadConflict(c, *git, repoID, path, true); },
      [this, repoID, path](Result<ConflictLoad> loaded) {
        // The user may have closed the editor, picked another file or switched repositories while
        // the load ran; the captured repoID and path reveal that.
        if (threeWayStale(repoID, path)) return;
        if (!loaded.ok()) {
          // Without loaded blocks and stages there is nothing to show, so a failed load closes the
          // editor and leaves the error to the window.
          threeWayOpen = false;
          win->reportError(loaded.error());
          return;
        }
        win->clearError();
        threeWayBlocks = std::move(loaded->blocks);
        threeWayInfo = loaded->info;
        threeWaySides = std::move(loaded->sides);
        // One empty draft per block, so that a draft and its block share an index.
        threeWayDrafts.assign(threeWayBlocks.size(), std::string());
        // Resolved needs both: no blocks left in the file and no unmerged stages in the index.
        threeWayResolved = threeWayBlocks.empty() && !threeWayInfo.Unmerged;
        // Read-only blocks the per-block edits only. resolveThreeWaySide doesn't test it, since
        // its buttons appear in just the binary and unmerged modes.
        threeWayReadOnly = threeWayBlocks.empty() || threeWaySides.Binary;
        threeWaySelected = 0;
        threeWayJump = !threeWayBlocks.empty();
        columnsStale = true;
        conflictAIFace->recheckConflictAI(path);
        win->redraw();
      });
}

// Moves the selection, ignoring an index out of range. The cached columns are split around the
// selected block, so they have to be rebuilt; drafts stay with their own blocks.
void ThreeWayEditor::selectThreeWayBlock(int index) {
  if (index < 0 || static_cast<size_t>(index) >= threeWayBlocks.size()) return;
  threeWaySelected = index;
  threeWayJump = true;
  threeWayFocusResult = false;
  columnsStale = true;
  win->redraw();
}

// Wraps around: with three blocks, next from index 2 gives 3, which is out of range, so it returns
// to 0. threeWayPrev does the reverse, from 0 to 2.
void ThreeWayEditor::threeWayNext() {
  const int n = static_cast<int>(threeWayBlocks.size());
  if (n == 0) return;
  const int next = threeWaySelected + 1;
  selectThreeWayBlock(next < n ? next : 0);
}

void ThreeWayEditor::threeWayPrev() {
  const int n = static_cast<int>(threeWayBlocks.size());
  if (n == 0) return;
  const int prev = threeWaySelected - 1;
  selectThreeWayBlock(prev >= 0 ? prev : n - 1);
}

// Takes over the blocks as they stand after a write. The caller passes the blocks from before it,
// because the drafts are still lined up with those and have to be carried over to the new list.
void ThreeWayEditor::applyThreeWayWriteResult(const model::ConflictResult& result,
                                   const std::vector<model::ConflictBlock>& before) {
  win->clearError();
  threeWayBlocks = result.Blocks;
  threeWayResolved = result.Resolved;
  columnsStale = true;
  if (result.Resolved) {
    // threeWayCanStage reads the Unmerged flag from this info, so the old stage flags must go
    // before the resolved file can be staged.
    threeWayInfo = {};
    threeWayReadOnly = true;
    threeWayBlockOnly = false;
    threeWayDrafts.clear();
    threeWaySelected = 0;
    win->ShowToast(locales::WorkbenchConflictResolved());
  } else {
    // Drafts as they stand now, so that text typed while the write ran stays.
    threeWayDrafts = remapConflictDrafts(before, threeWayDrafts, threeWayBlocks);
    const int n = static_cast<int>(threeWayBlocks.size());
    // The index is kept, so after a block disappears the selection falls on the one that took its
    // place. When the last of three goes, index 2 no longer fits two blocks and becomes 1.
    if (threeWaySelected >= n) threeWaySelected = std::max(0, n - 1);
    threeWayJump = true;
  }
  conflictAIFace->markConflictAIStale(threeWayPath);
  win->shown().refresh();
  diffFace->loadGitDiff();
}

// The common path of both per-block writes: mark busy, run the work in the background, then apply
// the result if the same file is still open. On an error the blocks and drafts stay as they were,
// so the user can try again.
void ThreeWayEditor::runThreeWayWrite(const char* task, ConflictWork work) {
  threeWayBusy = true;
  const std::string repoID = win->shownRepo().ID, path = threeWayPath;
  // A snapshot taken before the write starts; applyThreeWayWriteResult needs it to match old
  // drafts to new blocks.
  auto before = std::make_shared<const std::vector<model::ConflictBlock>>(threeWayBlocks);
  win->background<model::ConflictResult>(
      task, {}, [work = std::move(work), repoID, path](const ctx::Context& c) { return work(c, repoID, path); },
      [this, repoID, path, before](Result<model::ConflictResult> result) {
        if (threeWayStale(repoID, path)) return;
        if (!result.ok()) {
          win->reportError(result.error());
          return;
        }
        applyThreeWayWriteResult(*result, *before);
      });
}

void ThreeWayEditor::chooseThreeWayBlock(const std::string& choice) {
  const model::ConflictBlock* block = threeWayBlock();
  if (threeWayBusy || threeWayReadOnly || !block || !win->svc().Operations) return;
  // An empty BaseLabel means the block offers no base choice; threeWayBlocksView hides the button
  // on the same test.
  if (choice == "base" && block->BaseLabel.empty()) return;
  auto git = win->svc().Operations;
  // The ID and not the index goes to the task, since the selection can move while it runs.
  const std::string id = block->ID;
  runThreeWayWrite("git.conflict.threeway.choice",
                   [git, id, choice](const ctx::Context& c, const std::string& repoID, const std::string& path) {
                     return git->ApplyConflictChoices(c, repoID, path, {{id, choice}});
                   });
}

void ThreeWayEditor::applyThreeWayDraft() {
  const model::ConflictBlock* block = threeWayBlock();
  if (threeWayBusy || threeWayReadOnly || !block || !win->svc().Operations) return;
  if (static_cast<size_t>(threeWaySelected) >= threeWayDrafts.size()) return;
  // A copy, so the task writes the text as it was on the click, whatever is typed afterwards.
  const std::string draft = threeWayDrafts[static_cast<size_t>(threeWaySelected)];
  // A blank result is refused, so this path can't be used to empty a block. The Apply button is
  // disabled on the same test.
  if (base::TrimSpace(draft).empty()) return;
  auto git = win->svc().Operations;
  const std::string id = block->ID;
  runThreeWayWrite("git.conflict.threeway.result",
                   [git, id, draft](const ctx::Context& c, const std::string& repoID, const std::string& path) {
                     return git->ApplyConflictResult(c, repoID, path, id, draft);
                   });
}

// Stages the file once no conflict is left in it. Unlike resolveThreeWaySide, it leaves the dialog
// open on success.
void ThreeWayEditor::stageThreeWayFile() {
  if (!threeWayCanStage() || !win->svc().Changes) return;
  const std::string repoID = win->shownRepo().ID, path = threeWayPath;
  threeWayBusy = true;
  auto git = win->svc().Changes;
  win->background(
      "git.conflict.threeway.stage", {},
      [git, repoID, path](const ctx::Context& c) -> Err {
        model::StageRequest req;
        req.RepoID = repoID;
        req.Path = path;
        return git->Stage(c, req);
      },
      [this, repoID, path](Err err) {
        if (threeWayStale(repoID, path)) return;
        if (err) {
          win->reportError(err);
          return;
        }
        win->clearError();
        win->ShowToast(locales::WorkbenchConflictResolved());
        win->shown().refresh();
        diffFace->loadGitDiff();
      });
}

// Settles the whole file with one side. The result is a snapshot, which is kept when it has an ID,
// and the editor closes because no blocks remain to work on.
void ThreeWayEditor::resolveThreeWaySide(const std::string& side) {
  if (threeWayBusy || threeWayPath.empty() || !win->svc().Operations) return;
  const std::string repoID = win->shownRepo().ID, path = threeWayPath;
  threeWayBusy = true;
  auto git = win->svc().Operations;
  auto changes = win->svc().Changes;
  win->background<model::Snapshot>(
      "git.conflict.threeway.side", {},
      [git, changes, repoID, path, side](const ctx::Context& c) {
        return ports::ResolveConflictKeepingFile(c, git.get(), changes.get(), {repoID, path, side});
      },
      [this, repoID, path](Result<model::Snapshot> snap) {
        if (threeWayStale(repoID, path)) return;
        if (!snap.ok()) {
          win->reportError(snap.error());
          return;
        }
        win->clearError();
        // The file the side replaced may hold what the user typed: its undo.
        if (!snap->ID.empty()) win->shown().keepSnapshot(*snap);
        threeWayOpen = false;
        threeWayResolved = true;
        conflictAIFace->markConflictAIStale(path);
        win->ShowToast(locales::WorkbenchConflictResolved());
        win->shown().refresh();
        diffFace->loadGitDiff();
      });
}

// Hands the same path to the blocks dialog. threeWayPath survives the closing of this editor, so
// it can still be passed on.
void ThreeWayEditor::openThreeWayBlocks(ConflictDialog& blocks) {
  threeWayOpen = false;
  blocks.openConflictBlocks(threeWayPath);
  win->redraw();
}

void ThreeWayEditor::closeThreeWay() {
  Close();
  win->redraw();
}

void ThreeWayEditor::threeWayEditResult() {
  if (threeWayReadOnly || threeWayBlocks.empty()) return;
  // A one-time request: threeWayBlocksView reads it just before it draws the result field, then
  // clears it.
  threeWayFocusResult = true;
  win->redraw();
}

// [SECTION] drawing

namespace {

// The column group at its tallest, its scroll area and the room its title
// and truncation note take above and below that area; and the fewest pixels
// a column keeps however short the window.
constexpr float kColumnHeight = 384, kColumnScroll = 330, kColumnChrome = kColumnHeight - kColumnScroll;
constexpr float kColumnMinHeight = 150;
// A first guess at what lies below the columns, before it was measured.
constexpr float kBelowColumnsGuess = 230;
// Used both as the overlay's bottom padding and in the measured height below the columns; the two
// must agree or the columns would be sized for the wrong room.
constexpr float kDialogPadBottom = 14;

// ImGui adds its item spacing after the Dummy, so that part is taken off. With a spacing of 4, a
// gap of 10 is a Dummy of 6 plus 4; a gap of 2 still moves the cursor by 4.
void gap(float want) { ImGui::Dummy(ImVec2(0, std::max(0.f, want - ImGui::GetStyle().ItemSpacing.y))); }

void busyRow(const designPalette& p) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  spinner(ImVec2(at.x + 7, at.y + 8), 6, p.TextMuted);
  // Reserves the spinner's place in the layout: a circle of radius 6 centred at 7, 8 fits this 14
  // by 16 box.
  ImGui::Dummy(ImVec2(14, 16));
  ImGui::SameLine(0, 8);
  drawText(locales::WorkbenchReviewBusy(), 11.5f, p.TextMuted);
}

}  // namespace

// Draws one side as a title, then a scroll area holding either the block alone, the capped stage
// as plain text, or the stage with the block highlighted. It reads the cached column, so
// threeWayBlocksView must refresh the cache first.
void ThreeWayEditor::threeWaySideColumn(int side, const std::string& title, bool present, float scrollHeight) {
  const designPalette& p = frame().pal;
  const ThreeWayColumn& c = columns[side];
  const std::string& stage = side == 0 ? threeWaySides.Ours : side == 1 ? threeWaySides.Theirs : threeWaySides.Base;
  const model::ConflictBlock* block = threeWayBlock();
  drawText(title, 10, p.TextFaint, Stack::UI, Weight::SemiBold);
  if (threeWayBlockOnly) {
    ImGui::SameLine(0, 6);
    drawText(locales::WorkbenchThreeWayBlockOnly(), 9, p.TextFaint);
  }
  const bool hasText = !base::TrimSpace(stage).empty() || (block && !sideOf(*block, side).empty());
  // This return comes before PushID and BeginChild, so nothing is left open on ImGui's stacks.
  if (!present || !hasText) {
    drawText(locales::WorkbenchThreeWayDeletedSide(), 10, p.TextFaint, Stack::Mono);
    return;
  }
  ImGui::PushID(side);
  ImGui::BeginChild("##column", ImVec2(0, scrollHeight), true);
  const float wrap = ImGui::GetContentRegionAvail().x;
  if (threeWayBlockOnly) {
    drawText(base::TrimSpace(c.blockText).empty() ? std::string("—") : c.blockText, 10, p.Text, Stack::Mono,
             Weight::Regular, wrap);
  } else if (!c.split) {
    drawText(base::TrimSpace(c.plain).empty() ? std::string("—") : c.plain, 10, p.Text, Stack::Mono, Weight::Regular,
             wrap);
  } else {
    // When the stage begins with a single empty line before the block, before is an empty string
    // although a line is there; the test on start covers that case.
    if (!c.before.empty() || c.range.start > 0) drawText(c.before, 10, p.Text, Stack::Mono, Weight::Regular, wrap);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Measured ahead of drawing, with the same font size and wrap width, because the wash has to
    // enter the draw list before the text it lies under.
    const ImVec2 size = textSize(c.highlighted, 10, Stack::Mono, Weight::Regular, wrap);
    ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + wrap, at.y + size.y), col(p.WarnWash), 2);
    drawText(c.highlighted, 10, p.Text, Stack::Mono, Weight::Regular, wrap);
    // Scrolls to the current cursor position, so it must come right after the highlighted text.
    // The ratio 0.2 puts that spot near the top of the area and leaves room for what follows.
    if (threeWayJump) ImGui::SetScrollHereY(0.2f);
    if (!c.after.empty()) drawText(c.after, 10, p.Text, Stack::Mono, Weight::Regular, wrap);
  }
  ImGui::EndChild();
  ImGui::PopID();
  const size_t total = threeWayBlockOnly ? c.blockLines : c.totalLines;
  if (total > kThreeWayMaxLines) {
    drawWrapped(locales::WorkbenchThreeWayTruncated(std::to_string(kThreeWayMaxLines), std::to_string(total)), 9,
            p.TextFaint);
    // The block lies beyond the lines shown, so no scrolling could reach it; the button switches
    // to the block-only view, which takes its text from the block.
    if (!threeWayBlockOnly && c.range.found && c.range.start >= kThreeWayMaxLines) {
      if (ghostButton(locales::WorkbenchThreeWayJumpToBlock())) {
        threeWayBlockOnly = true;
        threeWayJump = true;
        win->redraw();
      }
    }
  }
}

void ThreeWayEditor::threeWayBlocksView() {
  const model::ConflictBlock* selected = threeWayBlock();
  if (!selected) return;
  // A copy, so the buttons below can change the selection or the blocks without altering or
  // invalidating what this frame is drawing.
  const model::ConflictBlock block = *selected;
  const designPalette& p = frame().pal;
  // Splitting and searching whole stages is too much work for each frame, so the columns are
  // cached. Code that changes the blocks, the sides or the selection has to set columnsStale.
  if (columnsStale) {
    columns[0] = threeWayColumn(threeWaySides.Ours, threeWayBlocks, threeWaySelected, 0);
    columns[1] = threeWayColumn(threeWaySides.Theirs, threeWayBlocks, threeWaySelected, 1);
    columns[2] = threeWayColumn(threeWaySides.Base, threeWayBlocks, threeWaySelected, 2);
    columnsStale = false;
  }
  // Navigator: one chip per block.
  ImGui::BeginChild("##threeWayNav", ImVec2(0, 34), false, ImGuiWindowFlags_HorizontalScrollbar);
  for (size_t i = 0; i < threeWayBlocks.size(); ++i) {
    if (i > 0) ImGui::SameLine(0, 5);
    ImGui::PushID(static_cast<int>(i));
    const bool on = static_cast<int>(i) == threeWaySelected;
    ButtonStyle st;
    st.fill = on ? p.AccentSoft : p.Chrome;
    st.border = on ? p.Accent : p.BorderSoft;
    st.height = 24;
    st.padX = 8;
    st.radius = 4;
    const std::string label = std::to_string(i + 1);
    const bool clicked = buttonBox("chip", "threeWayChip" + label, st, true, [&](ImVec2 o, bool draw) {
      const ImVec2 ts = textSize(label, 10, Stack::Mono);
      // A chip that isn't selected gets 10 extra pixels on the left for its dot. The returned size
      // includes them whether or not this call draws.
      const float dot = on ? 0 : 10;
      if (draw) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        if (!on) dl->AddCircleFilled(ImVec2(o.x + 2.5f, o.y + ts.y / 2), 2.5f, col(p.Warning));
        drawTextAt(dl, ImVec2(o.x + dot, o.y), label, 10, p.Text, Stack::Mono);
      }
      return ImVec2(ts.x + dot, ts.y);
    });
    if (clicked) selectThreeWayBlock(static_cast<int>(i));
    ImGui::PopID();
  }
  ImGui::EndChild();
  gap(10);
  // Columns.
  const bool hasBase = !block.BaseLabel.empty() || threeWayInfo.Base;
  // The base column appears when either the block or the index has a base. The width is shared
  // after the 10-pixel gaps: 1000 pixels give two columns of 495, or three of about 326.7.
  const int n = hasBase ? 3 : 2;
  const float w = (ImGui::GetContentRegionAvail().x - 10 * static_cast<float>(n - 1)) / static_cast<float>(n);
  const std::string titles[3] = {locales::WorkbenchConflictOursSide(), locales::WorkbenchConflictTheirsSide(),
                                 locales::WorkbenchConflictBase("base")};
  const bool present[3] = {threeWayInfo.Ours, threeWayInfo.Theirs, threeWayInfo.Base};
  // The columns give up height before the rows below them leave the dialog.
  const float below = belowColumns > 0 ? belowColumns : kBelowColumnsGuess;
  // With 230 pixels needed below, 500 available give a column of 270, 700 are capped at 384, and
  // 300 would leave 70 but are raised to 150.
  const float columnH = std::clamp(ImGui::GetContentRegionAvail().y - below, kColumnMinHeight, kColumnHeight);
  for (int s = 0; s < n; ++s) {
    if (s > 0) ImGui::SameLine(0, 10);
    ImGui::BeginGroup();
    ImGui::PushItemWidth(w);
    ImGui::BeginChild(s == 0 ? "##oursCol" : s == 1 ? "##theirsCol" : "##baseCol", ImVec2(w, columnH), false);
    // Takes off the 54 pixels for title and note, so a 384-pixel column scrolls in 330 and a
    // 150-pixel one in 96.
    threeWaySideColumn(s, titles[s], present[s], columnH - kColumnChrome);
    ImGui::EndChild();
    ImGui::PopItemWidth();
    ImGui::EndGroup();
  }
  // Cleared only after the last column, so each one gets to scroll to the block; left set, it
  // would pull the user's own scrolling back on the next frame.
  threeWayJump = false;
  // The start of the stretch that threeWayBody measures once the footer is drawn.
  columnsBottom = ImGui::GetCursorScreenPos().y;
  gap(10);
  // Actions.
  drawText(locales::WorkbenchConflictBlock(std::to_string(threeWaySelected + 1), std::to_string(block.StartLine)),
           10, p.TextMuted, Stack::UI, Weight::SemiBold);
  if (threeWayBlockOnly) {
    ImGui::SameLine(0, 8);
    if (ghostButton(locales::WorkbenchThreeWayWholeFile())) {
      threeWayBlockOnly = false;
      threeWayJump = true;
      win->redraw();
    }
  }
  const bool enabled = !threeWayBusy;
  ImGui::SameLine(0, 8);
  if (ghostButton(locales::WorkbenchUseOurs(), enabled)) chooseThreeWayBlock("ours");
  ImGui::SameLine(0, 8);
  if (ghostButton(locales::WorkbenchUseTheirs(), enabled)) chooseThreeWayBlock("theirs");
  ImGui::SameLine(0, 8);
  if (ghostButton(locales::WorkbenchUseBoth(), enabled)) chooseThreeWayBlock("both");
  if (!block.BaseLabel.empty()) {
    ImGui::SameLine(0, 8);
    if (ghostButton(locales::WorkbenchThreeWayUseBase(), enabled)) chooseThreeWayBlock("base");
  }
  gap(10);
  // Result.
  drawText(locales::WorkbenchThreeWayResult(), 10, p.TextFaint, Stack::UI, Weight::SemiBold);
  ImGui::SameLine(0, 8);
  drawText(locales::WorkbenchThreeWayResultHint(), 10, p.TextFaint);
  ImGui::SameLine(0, 8);
  if (ghostButton(locales::WorkbenchThreeWayEditResult(), enabled)) threeWayEditResult();
  const std::string apply = locales::WorkbenchConflictApplyResult();
  const float applyW = textSize(apply, 12.5f).x + 40;
  if (threeWayFocusResult) {
    // ImGui gives the focus to the next widget submitted, so no other widget may come between this
    // call and the result field.
    ImGui::SetKeyboardFocusHere();
    threeWayFocusResult = false;
  }
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float fieldW = ImGui::GetContentRegionAvail().x - applyW - 8;
  std::string& draft = threeWayDraft();
  ImGui::InputTextMultiline("##threeWayResult", &draft, ImVec2(fieldW, 78));
  if (draft.empty()) {
    const std::string hint = locales::WorkbenchConflictResultPlaceholder();
    ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + 6, at.y + 4), col(p.TextFaint), hint.c_str());
  }
  probeItem("threeWayResultEditor", at, ImVec2(at.x + fieldW, at.y + 78));
  ImGui::SameLine(0, 8);
  // Lowers the button by 52 pixels, so that a height of 26 ends level with the bottom of the
  // 78-pixel field.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 78 - 26);
  if (secondaryButton(apply, true, false, enabled && !base::TrimSpace(threeWayDraftValue()).empty()))
    applyThreeWayDraft();
}

// Draws the header, the body for the current mode and the footer. The keys are handled before the
// body, so the newly selected block is already drawn in the same frame.
void ThreeWayEditor::threeWayBody(ConflictDialog& blocks) {
  const designPalette& p = frame().pal;
  const ThreeWayMode mode = threeWayMode(*this);
  const bool any = !threeWayBlocks.empty();
  // The arrows switch blocks only while no text field wants the keyboard; in the result field they
  // move the text cursor.
  if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && !ImGui::GetIO().WantTextInput) {
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_UpArrow))) threeWayPrev();
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow))) threeWayNext();
  }
  // Zero means that no columns were drawn this frame. Only threeWayBlocksView sets it, so the
  // other modes skip the measuring at the end.
  columnsBottom = 0;
  // Header.
  ImGui::BeginGroup();
  displayTitle(locales::WorkbenchThreeWay(), 19, p.Text);
  drawText(base::ToValidUTF8(threeWayPath), 10, p.TextMuted, Stack::Mono);
  ImGui::EndGroup();
  ImGui::SameLine(0, 10);
  if ((!threeWayReadOnly || threeWayBusy) && any) {
    drawText(locales::WorkbenchThreeWayProgress(std::to_string(threeWaySelected + 1),
                                                std::to_string(threeWayBlocks.size())),
             10, p.TextMuted);
    ImGui::SameLine(0, 10);
    drawText(locales::WorkbenchConflictRemaining(std::to_string(threeWayBlocks.size())), 10, p.Warning);
  }
  if (threeWayReadOnly && !threeWayBusy) {
    ImGui::SameLine(0, 10);
    drawText(locales::WorkbenchThreeWayReadOnly(), 10, p.TextFaint);
  }
  if (threeWayBusy) {
    ImGui::SameLine(0, 10);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    spinner(ImVec2(at.x + 7, at.y + 8), 6, p.TextMuted);
    ImGui::Dummy(ImVec2(14, 16));
  }
  gap(10);
  // Shared by the binary and unmerged cards, where there are no single blocks to choose from.
  auto sideButtons = [&] {
    gap(10);
    if (ghostButton(locales::WorkbenchUseOurs(), !threeWayBusy)) resolveThreeWaySide("ours");
    ImGui::SameLine(0, 6);
    if (ghostButton(locales::WorkbenchUseTheirs(), !threeWayBusy)) resolveThreeWaySide("theirs");
    ImGui::SameLine(0, 6);
    if (ghostButton(locales::WorkbenchConflictBlocks(), !threeWayBusy)) openThreeWayBlocks(blocks);
  };
  switch (mode) {
    case ThreeWayMode::Busy:
      busyRow(p);
      break;
    case ThreeWayMode::Resolved:
      conflictCard("resolved", 14, [&] { drawWrapped(locales::WorkbenchThreeWayResolvedNote(), 11.5f, p.TextMuted); });
      break;
    case ThreeWayMode::Binary:
      conflictCard("binary", 14, [&] {
        drawWrapped(locales::WorkbenchConflictSidesBinary(), 11.5f, p.Warning);
        sideButtons();
      });
      break;
    case ThreeWayMode::Blocks:
      threeWayBlocksView();
      break;
    case ThreeWayMode::Unmerged:
      conflictCard("unmerged", 14, [&] {
        drawWrapped(locales::WorkbenchConflictNoMarkers(), 11.5f, p.TextMuted);
        sideButtons();
      });
      break;
  }
  gap(10);
  // Footer.
  drawText(locales::WorkbenchThreeWayKeyboardHint(), 9, p.TextFaint);
  if (!threeWayResolved && threeWayBlocks.size() > 1) {
    ImGui::SameLine(0, 8);
    if (ghostButton(locales::WorkbenchThreeWayPrev(), !threeWayBusy)) threeWayPrev();
    ImGui::SameLine(0, 8);
    if (ghostButton(locales::WorkbenchThreeWayNext(), !threeWayBusy)) threeWayNext();
  }
  if (!threeWayResolved && any) {
    ImGui::SameLine(0, 8);
    if (iconAction("iconSparkles", locales::WorkbenchConflictAISuggest(), false,
                   conflictAIFace->conflictAISuggestEnabled(threeWayBusy, any)))
      conflictAIFace->suggestConflictWithAI();
  }
  const bool canStage = threeWayCanStage();
  const std::string stage = canStage ? locales::WorkbenchThreeWayStage() : locales::WorkbenchThreeWayStageBlocked();
  const std::string close = locales::WorkbenchClose();
  // The width of the right-aligned buttons has to be known before they are drawn. Close counts
  // only when it will be shown.
  float right = textSize(stage, 12.5f).x + 40;
  if (threeWayResolved) right += 8 + textSize(close, 12.5f).x + 40;
  ImGui::SameLine(0, 8);
  // The larger of the two positions wins, so in a narrow dialog the buttons follow the items on
  // their left instead of covering them.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - right));
  if (secondaryButton(stage, canStage, false, canStage)) stageThreeWayFile();
  if (threeWayResolved) {
    ImGui::SameLine(0, 8);
    if (secondaryButton(close, false)) closeThreeWay();
  }
  if (columnsBottom > 0) {
    // The height used from the columns' bottom to here, padding included, becomes the next frame's
    // reserve. It doesn't depend on the column height, so it settles after one more frame; the
    // half-pixel tolerance below keeps rounding from causing endless redraws.
    const float measured = ImGui::GetCursorScreenPos().y - columnsBottom + kDialogPadBottom;
    // Redrawn once more when the rows moved, so the columns follow at once.
    if (std::abs(measured - belowColumns) > 0.5f) win->redraw();
    belowColumns = measured;
  }
}

void ThreeWayEditor::threeWayModal(ConflictDialog& blocks) {
  if (!threeWayOpen) return;
  OverlayStyle st;
  const auto [windowWidth, windowHeight] = win->windowSize();
  // A window of 1000 by 700 gives a dialog of 960 by 644. At a width of 1600 the 1240 cap applies,
  // and an unknown size of zero falls back to the caps.
  st.width = std::min(1240.f, windowWidth > 0 ? windowWidth * 0.96f : 1240.f);
  st.height = std::min(880.f, windowHeight > 0 ? windowHeight * 0.92f : 880.f);
  st.padTop = 16;
  st.padRight = st.padLeft = 20;
  st.padBottom = kDialogPadBottom;
  overlay("threeWay", threeWayOpen, st, [&] { threeWayBody(blocks); });
  // The dialog can be closed while it is being drawn, also by ways that don't go through Close, so
  // the view flags are reset here as well.
  if (!threeWayOpen) {
    threeWayBlockOnly = false;
    threeWayJump = false;
  }
}

void ThreeWayEditor::paletteCommands(PaletteSink& sink, ConflictDialog& blocks) {
  const paletteFacts& f = sink.facts();
  if (!f.inRepo) return;
  // The path is captured by value, so the command opens the file that was selected when the list
  // was built. The dialog is held by reference and must outlive the command.
  paletteCommand& c = sink.add(paletteSlot::ThreeWay, locales::WorkbenchThreeWay(), "", "iconBranch",
                               [this, &blocks, path = f.selectedPath] { openThreeWay(path, blocks); });
  // Without a selected file the command stays listed but disabled, with the reason beside it.
  if (f.selectedPath.empty()) disablePaletteCommand(c, locales::WorkbenchSelectFile());
}

}  // namespace fq::views
