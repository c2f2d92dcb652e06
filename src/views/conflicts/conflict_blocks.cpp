// The conflict blocks dialog and the whole-file editor: loading a conflicted
// file's blocks, writing per-block, all-block and hand-written results,
// resolving an unmerged file without markers, and editing the whole text.
//
// Index:
//   [SECTION] rules (pure)
//   [SECTION] blocks dialog operations
//   [SECTION] whole-file editor operations
//   [SECTION] drawing
#include "views/conflicts/conflicts.h"
#include "views/frame/shown_repo.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <map>
#include <memory>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/diff/diff_view_face.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"

namespace fq::views {

// [SECTION] rules (pure)

void ConflictDialog::Close() {
  conflictOpen = false;
  // Background completions compare the path they were started with to this one. Emptying it makes
  // a result that arrives after closing fail that test and be dropped.
  conflictPath.clear();
  conflictBlocks.clear();
  conflictDrafts.clear();
  conflictInfo = {};
  conflictEditorOpen = false;
  conflictEditorText.clear();
  conflictEditorBusy = false;
  conflictSides = {};
  conflictCardHeights.clear();
}

// Carries typed drafts over to a new block list by matching block IDs, not positions. With old
// blocks A, B, C, drafts "", "x", "" and new blocks B, C, the result is "x", "": B's draft moves
// from index 1 to index 0. A new block without a match starts with an empty draft, and the draft
// of a block that is gone is dropped.
std::vector<std::string> remapConflictDrafts(const std::vector<model::ConflictBlock>& oldBlocks,
                                             const std::vector<std::string>& drafts,
                                             const std::vector<model::ConflictBlock>& newBlocks) {
  std::vector<std::string> out(newBlocks.size());
  // The two lists can differ in length, so the search stops at the shorter one and does not read
  // past the drafts.
  const size_t usable = std::min(oldBlocks.size(), drafts.size());
  for (size_t n = 0; n < newBlocks.size(); ++n) {
    for (size_t o = 0; o < usable; ++o) {
      if (oldBlocks[o].ID != newBlocks[n].ID) continue;
      out[n] = drafts[o];
      break;
    }
  }
  return out;
}

// Returns owned strings, so the lines stay valid after the text they were cut from is gone.
// Splitting is at '\n' alone, so a '\r' stays at the end of its line.
std::vector<std::string> splitConflictLines(std::string_view text) {
  const auto pieces = base::Split(text, '\n');
  return {pieces.begin(), pieces.end()};
}

// Shortens text to at most n lines for display. Cut text gets the ellipsis as an extra line, so n
// = 4 can yield five lines. Blank text becomes a dash, which keeps the place from looking empty.
std::string conflictPreview(const std::string& text, size_t n) {
  if (base::TrimSpace(text).empty()) return "—";
  std::vector<std::string> lines = splitConflictLines(text);
  if (lines.size() > n) {
    lines.resize(n);
    lines.push_back("…");
  }
  return base::Join(lines, "\n");
}

// Like conflictPreview with a fixed limit of eight, but keeps the lines apart so that each can
// have its own button. Eight lines come back unchanged at indexes 0 to 7; nine or more give those
// eight plus the ellipsis at index 8. conflictBlockCard recognises the ellipsis by that index, so
// the limit here and the test there must change together.
std::vector<std::string> conflictSidePickerLines(const std::string& text) {
  if (base::TrimSpace(text).empty()) return {"—"};
  std::vector<std::string> lines = splitConflictLines(text);
  if (lines.size() > 8) {
    lines.resize(8);
    lines.push_back("…");
  }
  return lines;
}

float conflictBlockListHeight(size_t blocks) {
  if (blocks <= 1) return 360;
  return blocks == 2 ? 460 : 500;
}

// Picks the message and buttons from which sides still have the file. The label and the choice
// sent to git are separate: when ours alone exists, "keep deletion" sends "theirs", because taking
// the side that has no file is what keeps it deleted. With neither side present there is one
// outcome, so one button.
UnmergedCard conflictUnmergedChoices(const model::ConflictInfo& info) {
  const std::string ours = locales::WorkbenchUseOurs(), theirs = locales::WorkbenchUseTheirs(),
                    keep = locales::WorkbenchConflictKeepDeletion();
  if (info.Ours && info.Theirs) return {locales::WorkbenchConflictNoMarkers(), {{ours, "ours"}, {theirs, "theirs"}}};
  if (info.Ours) return {locales::WorkbenchConflictDeletedTheirs(), {{ours, "ours"}, {keep, "theirs"}}};
  if (info.Theirs) return {locales::WorkbenchConflictDeletedOurs(), {{keep, "ours"}, {theirs, "theirs"}}};
  return {locales::WorkbenchConflictBothDeleted(), {{keep, "ours"}}};
}

void ConflictPane::Reset() {
  // The counter stays, so a read still under way cannot land in the next one.
  const uint64_t next = seq + 1;
  resetKeepingLinks<ConflictPaneLinks>(*this);
  // Set after the reset so that the reset cannot overwrite it. A counter at 4 goes to 5, and does
  // not start again from a number already used.
  seq = next;
}

// The pane counts as current when repository, path, both status fields and modification time all
// match. An edit made elsewhere that alters just the modification time is therefore enough to make
// it stale.
bool conflictPaneCurrent(const ConflictPane& cp, const std::string& repoID, const model::Change& c) {
  return cp.repoID == repoID && cp.path == c.Path && cp.index == c.Index && cp.worktree == c.Worktree &&
         cp.modTime == c.ModTime;
}

// Recognises a conflict marker: exactly seven equal characters, then the end of the line or an
// allowed character. "<<<<<<< HEAD" and "=======" pass; "========" fails because its eighth
// character is another '=', and "<<<<<<<x" fails because no space follows. Expects the line
// without its '\n'; a trailing '\r' is accepted so that files with CRLF line ends work too.
bool conflictMarkerLine(std::string_view line) {
  if (line.size() < 7) return false;
  const char c = line[0];
  if (c != '<' && c != '>' && c != '=' && c != '|') return false;
  if (line.substr(0, 7).find_first_not_of(c) != std::string_view::npos) return false;
  if (line.size() == 7) return true;
  // The separator stands alone on its line; the others carry a label.
  const char next = line[7];
  if (c == '=') return next == '\r';
  return next == ' ' || next == '\r';
}

const std::string& conflictStageNote(const model::ConflictInfo& info, bool hasMarkers) {
  // The function returns a reference, so the empty answer needs storage that outlives the call.
  static const std::string none;
  if (!info.Unmerged) return none;
  // With both sides present, the note appears just when the file has no markers. The cases below
  // have one side or none, and there the markers make no difference.
  if (info.Ours && info.Theirs) return hasMarkers ? none : locales::WorkbenchConflictNoMarkers();
  if (info.Ours) return locales::WorkbenchConflictDeletedTheirs();
  if (info.Theirs) return locales::WorkbenchConflictDeletedOurs();
  return locales::WorkbenchConflictBothDeleted();
}

// [SECTION] blocks dialog operations

Result<ConflictLoad> loadConflict(const ctx::Context& c, ports::OperationsAPI& git, const std::string& repoID,
                                  const std::string& path, bool withSides) {
  // Blocks are read first, then the info, then the sides if wanted. The first failure ends the
  // load and its error is returned, so a caller gets either a complete result or none.
  auto b = git.ConflictBlocks(c, repoID, path);
  if (!b.ok()) return b.error();
  auto i = git.ConflictInfo(c, repoID, path);
  if (!i.ok()) return i.error();
  ConflictLoad loaded;
  loaded.blocks = std::move(*b);
  loaded.info = *i;
  // The sides are not read for a file without blocks, even when asked for; the result then carries
  // them empty.
  if (!withSides || loaded.blocks.empty()) return loaded;
  auto s = git.ConflictSides(c, repoID, path);
  if (!s.ok()) return s.error();
  loaded.sides = std::move(*s);
  return loaded;
}

void ConflictDialog::openConflictBlocks(const std::string& rawPath) {
  const std::string path(base::TrimSpace(rawPath));
  // A blank path, a missing repository or a missing service leaves the dialog exactly as it was,
  // since nothing has been changed yet.
  if (path.empty() || win->shownRepo().Root.empty() || !win->svc().Operations) return;
  // The dialog opens before the load starts and shows its spinner while conflictBusy is set. The
  // old blocks, drafts and info are emptied first, so nothing from the previous file appears under
  // the new path.
  conflictOpen = true;
  conflictPath = path;
  conflictBlocks.clear();
  conflictDrafts.clear();
  conflictInfo = {};
  conflictBusy = true;
  conflictResolved = false;
  conflictAIFace->prepareConflictAI(path);
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().Operations;
  win->background<ConflictLoad>(
      "git.conflict.blocks", {},
      [git, repoID, path](const ctx::Context& c) { return loadConflict(c, *git, repoID, path, false); },
      [this, repoID, path](Result<ConflictLoad> loaded) {
        // This check has to come before loaded is dereferenced: it returns false on an error, when
        // there is no value to read.
        if (!conflictWriteLanded(repoID, path, loaded.error())) return;
        conflictBlocks = std::move(loaded->blocks);
        conflictInfo = loaded->info;
        // One empty draft per block, in block order. The drawing and write code address a draft by
        // its block's index.
        conflictDrafts.assign(conflictBlocks.size(), std::string());
        // Having no blocks is not enough to be resolved. A file that one side deleted has no
        // markers but is still unmerged, and conflictModal then offers the card with the side
        // buttons.
        conflictResolved = conflictBlocks.empty() && !conflictInfo.Unmerged;
        conflictAIFace->recheckConflictAI(path);
      });
}

// Shared ending of the block load, the block writes and the side choice. True means the result
// still belongs to the open dialog and succeeded, so the caller may apply it. The staleness test
// comes before the error test, so a failure for a file no longer shown is dropped without being
// reported.
bool ConflictDialog::conflictWriteLanded(const std::string& repoID, const std::string& path, const Err& err) {
  conflictBusy = false;
  // A completion for another repository, file or a closed dialog changes nothing.
  if (repoID != win->shownRepo().ID || path != conflictPath || !conflictOpen) return false;
  if (err) {
    win->reportError(err);
    return false;
  }
  win->clearError();
  return true;
}

// Runs one write in the background and applies its result. The conflictBusy test lets a single
// write run at a time; a call made during another is ignored, not queued. The service pointer is
// also tested here, so callers can build their work without testing it first.
void ConflictDialog::runConflictUpdate(ConflictWork work) {
  if (conflictBusy || conflictPath.empty() || !win->svc().Operations) return;
  conflictBusy = true;
  const std::string repoID = win->shownRepo().ID, path = conflictPath;
  // The drafts line up with the blocks as they are now. The result brings a new list, so this copy
  // is kept to match drafts to blocks by ID when the write ends.
  auto before = std::make_shared<const std::vector<model::ConflictBlock>>(conflictBlocks);
  win->background<model::ConflictResult>(
      "git.conflict.update", {},
      [work = std::move(work), repoID, path](const ctx::Context& c) { return work(c, repoID, path); },
      [this, repoID, path, before](Result<model::ConflictResult> result) {
        if (!conflictWriteLanded(repoID, path, result.error())) return;
        applyConflictWriteResult(*result, *before);
      });
}

void ConflictDialog::applyConflictWriteResult(const model::ConflictResult& result,
                                              const std::vector<model::ConflictBlock>& before) {
  conflictBlocks = result.Blocks;
  conflictResolved = result.Resolved;
  if (conflictResolved) {
    // With no blocks left, an info still marked unmerged would make conflictModal draw the side
    // buttons for a file that is already settled.
    conflictInfo = {};
    win->ShowToast(locales::WorkbenchConflictResolved());
  }
  // Uses the drafts as they are now, not as they were when the write began, so text typed into
  // another block meanwhile is kept as long as that block is still in the result.
  conflictDrafts = remapConflictDrafts(before, conflictDrafts, conflictBlocks);
  conflictAIFace->markConflictAIStale(conflictPath);
  // The write changed both the file and its state, so the repository view and the diff are
  // reloaded along with the dialog.
  win->shown().refresh();
  diffFace->loadGitDiff();
}

void ConflictDialog::chooseConflictBlock(const model::ConflictBlock& block, const std::string& choice) {
  auto git = win->svc().Operations;
  // The work runs later in the background, when the block reference may no longer be valid, so the
  // ID is copied into it.
  const std::string id = block.ID;
  runConflictUpdate([git, id, choice](const ctx::Context& c, const std::string& repoID, const std::string& path) {
    return git->ApplyConflictChoices(c, repoID, path, {{id, choice}});
  });
}

// Sends the choice for all blocks in one call. Separate calls to chooseConflictBlock would not do:
// the first would set conflictBusy and the rest would be ignored.
void ConflictDialog::chooseAllConflictBlocks(const std::string& choice) {
  if (conflictBusy || conflictBlocks.empty() || conflictPath.empty()) return;
  std::map<std::string, std::string> choices;
  for (const model::ConflictBlock& b : conflictBlocks) choices[b.ID] = choice;
  auto git = win->svc().Operations;
  runConflictUpdate([git, choices](const ctx::Context& c, const std::string& repoID, const std::string& path) {
    return git->ApplyConflictChoices(c, repoID, path, choices);
  });
}

// The index finds the typed text and the block's ID tells git where to put it, so both must come
// from the same position in the list. A draft of nothing but whitespace writes nothing.
void ConflictDialog::applyConflictDraft(int index, const model::ConflictBlock& block) {
  if (index < 0 || static_cast<size_t>(index) >= conflictDrafts.size()) return;
  const std::string text(base::TrimSpace(conflictDrafts[static_cast<size_t>(index)]));
  if (text.empty()) return;
  auto git = win->svc().Operations;
  const std::string id = block.ID;
  runConflictUpdate([git, id, text](const ctx::Context& c, const std::string& repoID, const std::string& path) {
    return git->ApplyConflictResult(c, repoID, path, id, text);
  });
}

// Adds a picked line to the end of a block's draft, putting the newline before it and not after.
// Picking "a" and then "b" gives "a\nb". A list that is too short grows to hold the index.
void ConflictDialog::appendConflictLine(int index, const std::string& line) {
  if (index < 0) return;
  std::vector<std::string>& drafts = conflictDrafts;
  if (drafts.size() <= static_cast<size_t>(index)) drafts.resize(static_cast<size_t>(index) + 1);
  std::string& draft = drafts[static_cast<size_t>(index)];
  draft = draft.empty() ? line : draft + "\n" + line;
  win->redraw();
}

// Settles a file that has no blocks by taking one side whole. It does not go through
// runConflictUpdate because the work returns a snapshot, not a new block list, but it follows the
// same busy rule and uses the same landing check.
void ConflictDialog::resolveConflictFromModal(const std::string& choice) {
  if (conflictBusy || conflictPath.empty() || !win->svc().Operations) return;
  conflictBusy = true;
  const std::string repoID = win->shownRepo().ID, path = conflictPath;
  auto git = win->svc().Operations;
  auto changes = win->svc().Changes;
  win->background<model::Snapshot>(
      "git.conflict.resolve", {},
      [git, changes, repoID, path, choice](const ctx::Context& c) {
        return ports::ResolveConflictKeepingFile(c, git.get(), changes.get(), {repoID, path, choice});
      },
      [this, repoID, path](Result<model::Snapshot> snap) {
        if (!conflictWriteLanded(repoID, path, snap.error())) return;
        // The file the side replaced may hold what the user typed: its undo.
        if (!snap->ID.empty()) win->shown().keepSnapshot(*snap);
        // Reached after success alone. On an error the dialog stays open, so the user can choose
        // again.
        conflictOpen = false;
        conflictInfo = {};
        conflictResolved = true;
        conflictAIFace->markConflictAIStale(path);
        win->ShowToast(locales::WorkbenchConflictResolved());
        win->shown().refresh();
        diffFace->loadGitDiff();
        win->redraw();
      });
}

// [SECTION] whole-file editor operations

void ConflictDialog::openConflictEditor() {
  // Refused while a block write or load is running, so the editor does not read the file in the
  // middle of a change.
  if (conflictPath.empty() || conflictBusy || !win->svc().Operations) return;
  conflictEditorBusy = true;
  // Emptied so that previews from an earlier load are not shown beside the new text.
  conflictSides = {};
  const std::string repoID = win->shownRepo().ID, path = conflictPath;
  auto git = win->svc().Operations;
  struct Loaded {
    std::string text;
    model::ConflictSides sides;
  };
  win->background<Loaded>(
      "git.conflict.file", {},
      [git, repoID, path](const ctx::Context& c) -> Result<Loaded> {
        auto t = git->ConflictFile(c, repoID, path);
        if (!t.ok()) return t.error();
        Loaded loaded{std::move(*t), {}};
        // Without the stages the editor still opens, only without previews.
        if (auto s = git->ConflictSides(c, repoID, path); s.ok()) loaded.sides = std::move(*s);
        return loaded;
      },
      [this, repoID, path](Result<Loaded> loaded) {
        conflictEditorBusy = false;
        // Close empties conflictPath, so a load that ends after it stops here and does not open
        // the editor.
        if (repoID != win->shownRepo().ID || path != conflictPath) return;
        if (!loaded.ok()) {
          win->reportError(loaded.error());
          return;
        }
        win->clearError();
        conflictEditorText = std::move(loaded->text);
        conflictSides = std::move(loaded->sides);
        // The editor opens once its text has arrived, and the blocks dialog closes in the same
        // step. Until then, and after a failed load, the blocks dialog stays as it is.
        conflictEditorOpen = true;
        conflictOpen = false;
        win->redraw();
      });
}

void ConflictDialog::saveConflictEditor() {
  if (conflictPath.empty() || conflictEditorBusy || !win->svc().Operations) return;
  // Copied before the save for the same reason as in runConflictUpdate: the drafts typed in the
  // blocks dialog are matched to the new blocks by ID.
  auto before = std::make_shared<const std::vector<model::ConflictBlock>>(conflictBlocks);
  conflictEditorBusy = true;
  // The text is copied at the moment of saving, so later keystrokes do not change what is written.
  const std::string repoID = win->shownRepo().ID, path = conflictPath, text = conflictEditorText;
  auto git = win->svc().Operations;
  win->background<model::ConflictResult>(
      "git.conflict.file.save", {},
      [git, repoID, path, text](const ctx::Context& c) { return git->SaveConflictFile(c, repoID, path, text); },
      [this, repoID, path, before](Result<model::ConflictResult> result) {
        conflictEditorBusy = false;
        if (repoID != win->shownRepo().ID || path != conflictPath) return;
        // On an error the editor stays open with its text, so nothing typed is lost and the save
        // can be repeated.
        if (!result.ok()) {
          win->reportError(result.error());
          return;
        }
        win->clearError();
        conflictBlocks = std::move(result->Blocks);
        conflictResolved = result->Resolved;
        if (conflictResolved) conflictInfo = {};
        conflictDrafts = remapConflictDrafts(*before, conflictDrafts, conflictBlocks);
        conflictAIFace->markConflictAIStale(path);
        // Saving leads back to the blocks dialog whether or not conflicts remain. If two blocks
        // are left, the toast gives that number and the dialog lists them.
        conflictEditorOpen = false;
        conflictOpen = true;
        win->ShowToast(conflictResolved
                           ? locales::WorkbenchConflictResolved()
                           : locales::WorkbenchConflictEditorPartial(std::to_string(conflictBlocks.size())));
        win->shown().refresh();
        diffFace->loadGitDiff();
      });
}

// Goes back without writing. Blocks and drafts were not touched while the editor was open, so the
// dialog returns with them; the abandoned text is replaced the next time the editor loads.
void ConflictDialog::cancelConflictEditor() {
  conflictEditorOpen = false;
  conflictOpen = true;
  win->redraw();
}

// [SECTION] drawing

namespace {

void wrappedText(const std::string& text, float size, Color c, Stack stack = Stack::UI) {
  drawText(base::ToValidUTF8(text), size, c, stack, Weight::Regular, ImGui::GetContentRegionAvail().x);
}

// Moves the cursor down by want. ImGui adds the item spacing after the dummy, so the dummy is made
// shorter by that amount: want 12 with spacing 8 gives a dummy of 4. When want is below the
// spacing, the height stops at 0 and the move is the spacing itself.
void gapTo(float want) { ImGui::Dummy(ImVec2(0, std::max(0.f, want - ImGui::GetStyle().ItemSpacing.y))); }

}  // namespace

// Draws body inside a padded, rounded box. The box's height is known only after the body has been
// laid out, yet its background must lie beneath. The body therefore goes to channel 1, the
// background is drawn afterwards to channel 0, and the merge puts channel 0 first.
void conflictCard(const char* id, float pad, const std::function<void()>& body) {
  const designPalette& p = frame().pal;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // A splitter of its own: the modal around the card has split the window's.
  ImDrawListSplitter split;
  split.Split(dl, 2);
  split.SetCurrentChannel(dl, 1);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  // Cards contain widgets with identical labels, such as "##result". The card's ID keeps ImGui
  // from treating them as one widget.
  ImGui::PushID(id);
  ImGui::SetCursorScreenPos(ImVec2(pos.x + pad, pos.y + pad));
  ImGui::BeginGroup();
  ImGui::PushTextWrapPos(pos.x + w - pad);
  ImGui::Dummy(ImVec2(w - 2 * pad, 0));
  body();
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  ImGui::PopID();
  // EndGroup makes the whole group the last item, so this is the bottom of the body. It must be
  // read before another item is submitted.
  const float bottom = ImGui::GetItemRectMax().y + pad;
  split.SetCurrentChannel(dl, 0);
  dl->AddRectFilled(pos, ImVec2(pos.x + w, bottom), col(p.Chrome), 6);
  dl->AddRect(pos, ImVec2(pos.x + w, bottom), col(p.BorderSoft), 6);
  split.Merge(dl);
  // The cursor returns to the card's corner and one dummy takes up the full box. Without it, the
  // next item would start at the end of the body and ignore the lower padding.
  ImGui::SetCursorScreenPos(pos);
  ImGui::Dummy(ImVec2(w, bottom - pos.y));
}

void ConflictDialog::conflictBlockCard(size_t i) {
  // A copy, so the card's buttons work with the block that was drawn and do not depend on the list
  // staying unchanged.
  const model::ConflictBlock block = conflictBlocks[i];
  // Done before the body runs, because it holds a reference to this draft and the arrow buttons
  // append to it by index.
  if (conflictDrafts.size() <= i) conflictDrafts.resize(i + 1);
  const int index = static_cast<int>(i);
  conflictCard(block.ID.c_str(), 14, [&] {
    const designPalette& p = frame().pal;
    drawText(locales::WorkbenchConflictBlock(std::to_string(i + 1), std::to_string(block.StartLine)), 12.5f, p.Text,
             Stack::UI, Weight::SemiBold);
    gapTo(12);
    const float gap = 10;
    const float colW = (ImGui::GetContentRegionAvail().x - gap) / 2;
    struct Side {
      const char* id;
      std::string title, label, text;
    };
    const Side sides[2] = {{"ours", locales::WorkbenchConflictOursSide(), block.OursLabel, block.Ours},
                           {"theirs", locales::WorkbenchConflictTheirsSide(), block.TheirsLabel, block.Theirs}};
    for (int s = 0; s < 2; ++s) {
      if (s == 1) ImGui::SameLine(0, gap);
      ImGui::BeginGroup();
      ImGui::PushID(sides[s].id);
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + colW);
      // Holds the column at its full width even when its lines are short, so the second column
      // starts at the same place on all cards.
      ImGui::Dummy(ImVec2(colW, 0));
      drawText(sides[s].title, 11, p.TextMuted, Stack::UI, Weight::SemiBold);
      if (!base::TrimSpace(sides[s].label).empty()) {
        ImGui::SameLine(0, 6);
        drawText(base::ToValidUTF8(sides[s].label), 10.5f, p.TextFaint, Stack::Mono);
      }
      const std::vector<std::string> lines = conflictSidePickerLines(sides[s].text);
      const bool pickable = !base::TrimSpace(sides[s].text).empty();
      for (size_t l = 0; l < lines.size(); ++l) {
        ImGui::PushID(static_cast<int>(l));
        // Index 8 exists only when conflictSidePickerLines cut the text, and is then the ellipsis.
        // It gets no arrow button, and neither does the dash of a blank side, since neither is
        // text from the file.
        const bool more = pickable && l == 8;
        if (pickable && !more) {
          // Appends the line as it was read. The UTF-8 repair below is for drawing alone.
          if (ghostButton("→")) appendConflictLine(index, lines[l]);
          listRowTooltip(locales::WorkbenchConflictAppendLine());
          ImGui::SameLine(0, 4);
        }
        drawText(base::ToValidUTF8(lines[l]), 11, p.Text, Stack::Mono, Weight::Regular, colW - 34);
        ImGui::PopID();
      }
      ImGui::PopTextWrapPos();
      ImGui::PopID();
      ImGui::EndGroup();
    }
    if (!base::TrimSpace(block.Base).empty()) {
      gapTo(12);
      drawText(locales::WorkbenchConflictBase(block.BaseLabel.empty() ? "base" : base::ToValidUTF8(block.BaseLabel)),
               11, p.TextMuted, Stack::UI, Weight::SemiBold);
      wrappedText(conflictPreview(block.Base, 4), 11, p.TextSoft, Stack::Mono);
    }
    gapTo(12);
    if (ghostButton(locales::WorkbenchUseOurs(), !conflictBusy)) chooseConflictBlock(block, "ours");
    ImGui::SameLine(0, 6);
    if (ghostButton(locales::WorkbenchUseTheirs(), !conflictBusy)) chooseConflictBlock(block, "theirs");
    ImGui::SameLine(0, 6);
    if (ghostButton(locales::WorkbenchUseBoth(), !conflictBusy)) chooseConflictBlock(block, "both");
    gapTo(12);
    std::string& draft = conflictDrafts[i];
    const std::string hint = locales::WorkbenchConflictResultPlaceholder();
    // ImGui's multiline input has no placeholder of its own, so its corner is remembered here and
    // the hint is painted there while the draft is empty.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImGui::InputTextMultiline("##result", &draft, ImVec2(w, 72));
    if (draft.empty()) {
      ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + 6, at.y + 4), col(p.TextFaint), hint.c_str());
    }
    probeItem(hint, at, ImVec2(at.x + w, at.y + 72));
    const std::string apply = locales::WorkbenchConflictApplyResult();
    // Pushes the button to the right edge. With w = 400 and a label 100 wide, the shift is 400 -
    // 100 - 28 = 272; a narrow card stops at 0 and does not move the button left.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.f, w - textSize(apply, 12.5f).x - 28));
    const bool canApply = !conflictBusy && !base::TrimSpace(draft).empty();
    if (ghostButton(apply, canApply)) applyConflictDraft(index, block);
  });
}

void ConflictDialog::conflictUnmergedCard() {
  const UnmergedCard card = conflictUnmergedChoices(conflictInfo);
  const bool busy = conflictBusy;
  conflictCard("unmerged", 12, [&] {
    wrappedText(card.message, 12, frame().pal.TextMuted);
    gapTo(10);
    for (size_t b = 0; b < card.buttons.size(); ++b) {
      if (b > 0) ImGui::SameLine(0, 6);
      if (ghostButton(card.buttons[b].label, !busy)) resolveConflictFromModal(card.buttons[b].choice);
    }
  });
}

void ConflictDialog::conflictModal() {
  if (!conflictOpen) return;
  win->designModal(
      conflictOpen, locales::WorkbenchConflictBlocks(),
      [&] {
        const designPalette& p = frame().pal;
        drawText(base::ToValidUTF8(conflictPath), 11.5f, p.TextMuted, Stack::Mono);
        gapTo(12);
        // While a file is loading, neither line appears: the resolved flag is false and the list
        // is still empty.
        if (conflictResolved) {
          drawText(locales::WorkbenchConflictResolved(), 12, p.Success);
          gapTo(12);
        } else if (!conflictBlocks.empty()) {
          drawText(locales::WorkbenchConflictRemaining(std::to_string(conflictBlocks.size())), 12, p.Warning);
          gapTo(12);
        }
        wrappedText(locales::WorkbenchConflictBlocksHint(), 11, p.TextFaint);
        gapTo(12);
        if (conflictBusy) {
          const ImVec2 at = ImGui::GetCursorScreenPos();
          spinner(ImVec2(at.x + 7, at.y + 8), 6, p.TextMuted);
          ImGui::Dummy(ImVec2(14, 16));
          ImGui::SameLine(0, 8);
          drawText(locales::WorkbenchReviewBusy(), 11.5f, p.TextMuted);
          gapTo(12);
        }
        if (!conflictBlocks.empty()) {
          const float height = conflictBlockListHeight(conflictBlocks.size());
          const ImVec2 at = ImGui::GetCursorScreenPos();
          probeItem("conflictBlockList", at, ImVec2(at.x + ImGui::GetContentRegionAvail().x, at.y + height));
          ImGui::BeginChild("##conflictBlocks", ImVec2(0, height), false);
          // Cards differ in height, so the clipper's fixed row step does not
          // fit: a card outside the visible part keeps the height it had when
          // it was last drawn and is not laid out. One never drawn stands in
          // with the height of the card drawn last until it comes into view:
          // laying every card out once would overflow the list's draw list
          // (16-bit vertex indexes) on a file with thousands of blocks.
          std::vector<float>& heights = conflictCardHeights;
          // A changed count means the heights no longer belong to the same positions, so all are
          // forgotten. Going from five blocks to four leaves four zeros, and those cards use the
          // guess until drawn.
          if (heights.size() != conflictBlocks.size()) heights.assign(conflictBlocks.size(), 0);
          // Both edges are in content coordinates, like GetCursorPosY below, which includes the
          // scroll offset. The two can therefore be compared directly.
          const float top = ImGui::GetScrollY(), bottom = top + ImGui::GetWindowHeight();
          const float spacing = ImGui::GetStyle().ItemSpacing.y;
          float guess = 200;
          for (size_t i = 0; i < conflictBlocks.size(); ++i) {
            if (i > 0) gapTo(10);
            const float y = ImGui::GetCursorPosY();
            const float h = heights[i] > 0 ? heights[i] : guess;
            // Scrolled to 1000 in a window 500 high, the visible part is 1000 to 1500. A card at
            // 700 with height 250 ends at 950 and is skipped; one at 900 ends at 1150 and is
            // drawn.
            if (y + h < top || y > bottom) {
              // The stored height was measured between cursor positions and so includes the item
              // spacing. ImGui adds that again after the dummy, so it is taken off here; otherwise
              // the list would change length as cards scroll out of view.
              ImGui::Dummy(ImVec2(1, h - spacing));
              continue;
            }
            conflictBlockCard(i);
            // Measured again on each draw, so a card whose content changes height corrects its
            // entry while it is visible.
            heights[i] = guess = ImGui::GetCursorPosY() - y;
          }
          ImGui::EndChild();
          gapTo(12);
        } else if (!conflictBusy && conflictInfo.Unmerged) {
          conflictUnmergedCard();
          gapTo(12);
        }
        // With a single block, the buttons on its own card already do the same.
        if (conflictBlocks.size() > 1) {
          const bool enabled = !conflictBusy;
          if (ghostButton(locales::WorkbenchConflictAllOurs(), enabled)) chooseAllConflictBlocks("ours");
          ImGui::SameLine(0, 8);
          if (ghostButton(locales::WorkbenchConflictAllTheirs(), enabled)) chooseAllConflictBlocks("theirs");
          ImGui::SameLine(0, 8);
          if (ghostButton(locales::WorkbenchConflictAllBoth(), enabled)) chooseAllConflictBlocks("both");
          ImGui::SameLine(0, 8);
        }
        if (iconAction("iconSparkles", locales::WorkbenchConflictAISuggest(), false,
                       conflictAIFace->conflictAISuggestEnabled(conflictBusy, !conflictBlocks.empty())))
          conflictAIFace->suggestConflictWithAI();
        ImGui::SameLine(0, 8);
        if (iconAction("iconPencil", locales::WorkbenchConflictEditFile(), false,
                       !conflictBusy && !conflictPath.empty()))
          openConflictEditor();
      },
      860, 0, "conflictBlocks");
}

void ConflictDialog::conflictEditorModal() {
  if (!conflictEditorOpen) return;
  win->designModal(
      conflictEditorOpen, locales::WorkbenchConflictEditFile(),
      [&] {
        const designPalette& p = frame().pal;
        const model::ConflictSides& s = conflictSides;
        drawText(base::ToValidUTF8(conflictPath), 11.5f, p.TextMuted, Stack::Mono);
        if (conflictEditorBusy) {
          ImGui::SameLine(0, 8);
          const ImVec2 at = ImGui::GetCursorScreenPos();
          spinner(ImVec2(at.x + 7, at.y + 8), 6, p.TextMuted);
          ImGui::Dummy(ImVec2(14, 16));
        }
        wrappedText(locales::WorkbenchConflictEditorHint(), 11, p.TextFaint);
        gapTo(10);
        bool previews = false;
        if (s.Binary) {
          wrappedText(locales::WorkbenchConflictSidesBinary(), 11.5f, p.Warning);
        } else if (!s.Base.empty() || !s.Ours.empty() || !s.Theirs.empty()) {
          previews = true;
          const float gap = 10;
          const float colW = (ImGui::GetContentRegionAvail().x - 2 * gap) / 3;
          // The column holds pointers to the texts, which stay in conflictSides, so whole files
          // are not copied on every frame.
          const std::pair<std::string, const std::string*> cols[3] = {
              {locales::WorkbenchConflictBaseSide(), &s.Base},
              {locales::WorkbenchConflictOursSide(), &s.Ours},
              {locales::WorkbenchConflictTheirsSide(), &s.Theirs}};
          for (int c = 0; c < 3; ++c) {
            if (c > 0) ImGui::SameLine(0, gap);
            ImGui::BeginGroup();
            drawText(cols[c].first, 11, p.TextMuted, Stack::UI, Weight::SemiBold);
            // The three child windows share the name "##side"; the column number keeps their IDs
            // and scroll positions apart.
            ImGui::PushID(c);
            ImGui::BeginChild("##side", ImVec2(colW, 160), true);
            const std::string& text = *cols[c].second;
            const std::string shown = base::TrimSpace(text).empty() ? std::string("—") : base::ToValidUTF8(text);
            drawText(shown, 10.5f, p.Text, Stack::Mono, Weight::Regular, ImGui::GetContentRegionAvail().x);
            ImGui::EndChild();
            ImGui::PopID();
            ImGui::EndGroup();
          }
          if (s.Truncated) wrappedText(locales::WorkbenchConflictSidesTruncated(), 10.5f, p.TextFaint);
        }
        gapTo(10);
        // Without previews the editor takes over most of the room they would have used.
        const float h = previews ? 340 : 520;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::InputTextMultiline("##conflictEditor", &conflictEditorText,
                                  ImVec2(ImGui::GetContentRegionAvail().x, h));
        probeItem("conflictEditorText", at, ImVec2(at.x + ImGui::GetItemRectSize().x, at.y + h));
        gapTo(10);
        const bool enabled = !conflictEditorBusy;
        if (conflictResolved) {
          drawText(locales::WorkbenchConflictResolved(), 12, p.Success);
          ImGui::SameLine(0, 8);
        }
        if (!s.Ours.empty()) {
          if (ghostButton(locales::WorkbenchUseOurs(), enabled)) conflictEditorText = s.Ours;
          ImGui::SameLine(0, 8);
        }
        if (!s.Theirs.empty()) {
          if (ghostButton(locales::WorkbenchUseTheirs(), enabled)) conflictEditorText = s.Theirs;
          ImGui::SameLine(0, 8);
        }
        const std::string cancel = locales::ActionCancel(), save = locales::WorkbenchConflictEditorSave();
        const float right = textSize(cancel, 12.5f).x + 28 + 8 + textSize(save, 12.5f).x + 40;
        const float avail = ImGui::GetContentRegionAvail().x;
        // Right-aligns the pair of buttons. With labels 50 and 40 wide, right is 50 + 28 + 8 + 40
        // + 40 = 166, so 600 available gives a shift of 434. If the buttons already placed on this
        // line leave too little room, the shift is 0.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.f, avail - right));
        if (ghostButton(cancel, enabled)) cancelConflictEditor();
        ImGui::SameLine(0, 8);
        if (secondaryButton(save, true, conflictEditorBusy, enabled)) saveConflictEditor();
      },
      900, 0, "conflictEditor");
}

}  // namespace fq::views
