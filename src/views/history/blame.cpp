// The blame dialog: the blame load with its guard, the dialog with its rows
// and menu, and opening a blamed line's commit in the history.
//
// Index:
//   [SECTION] Loading
//   [SECTION] Dialog
//   [SECTION] Opening a commit
#include "views/history/blame.h"

#include <algorithm>
#include <memory>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/ui/format.h"
#include "views/history/history_pane.h"
#include "views/ui/row_menu.h"
#include "views/ui/widgets.h"

namespace fq::views {

namespace {

constexpr float kBlameRowHeight = 20;
// Room for 18 rows of 20 before any padding; longer files scroll.
constexpr float kBlameListHeight = 360;

// What the task hands its completion.
struct blameResult {
  std::vector<model::BlameLine> lines;
  // Travels with the lines so that the ignore-revisions switch is shown or hidden by the same load
  // that fills the list.
  bool hasIgnoreRevs = false;
};

}  // namespace

// Must run whenever blameLines is replaced: the selected, anchor and menu values are row indexes,
// with -1 for none, and the chosen keys are line numbers, so old ones would point at unrelated
// lines.
void BlameView::ResetList() {
  blameSelected = -1;
  blameChosen.clear();
  blameAnchor = -1;
  menuRow = -1;
  textSelection.clear();
}

void BlameView::CloseForRepo() {
  blameOpen = false;
  // An empty path also turns away a load still running: its completion compares its own path with
  // this one, finds them different and returns before it touches the dialog.
  blamePath.clear();
  blameRev.clear();
  blameIgnoreRevs = blameHasIgnoreRevs = false;
  // Reset here because the completion of a load that was turned away does not reach the line that
  // clears it.
  blameLoading = false;
  // Another repository's lines are never shown again; their memory goes now.
  blameLines = {};
  ResetList();
}

// [SECTION] Loading

void BlameView::openBlameAt(const std::string& path, const std::string& rev) {
  openBlameRev(path, base::TrimSpaceCopy(rev));
}

void BlameView::openBlameRev(const std::string& path, const std::string& rev) {
  const std::string p = base::TrimSpaceCopy(path);
  // A path of nothing but blanks counts as empty and leaves an open dialog as it was.
  if (!win->repoReady() || p.empty()) return;
  blamePath = p;
  blameRev = base::TrimSpaceCopy(rev);
  // The path, revision and open flag are set before reloadBlame, which reads the first two and
  // raises the loading flag, so the dialog can show its spinner at once.
  blameOpen = true;
  reloadBlame();
  win->redraw();
}

// Shared by opening the dialog and by changing a switch. It empties the list, runs the blame as a
// background task and lets the completion fill the list again.
void BlameView::reloadBlame() {
  if (!win->repoReady() || !win->svc().RepoTools || blamePath.empty()) return;
  blameLoading = true;
  blameLines = {};
  ResetList();
  // The task gets copies of everything it needs, because the dialog may move to another file or
  // flip a switch while it runs.
  const std::string repoID = win->shownRepo().ID;
  const std::string path = blamePath, rev = blameRev;
  const bool ignoreWS = blameIgnoreWS, ignoreRevs = blameIgnoreRevs;
  auto git = win->svc().RepoTools;
  win->background<blameResult>(
      "git.blame", {.repo = repoID},
      [git, repoID, path, rev, ignoreWS, ignoreRevs](const ctx::Context& c) -> Result<blameResult> {
        // The ignore file is asked for first: a switch left on after the file
        // went would otherwise fail the whole blame.
        auto has = git->BlameIgnoreRevs(c, repoID);
        if (!has.ok()) return has.error();
        blameResult out;
        out.hasIgnoreRevs = *has;
        // With the switch on and the file gone this is true && false, so the blame runs without
        // the file.
        const bool useIgnoreRevs = ignoreRevs && *has;
        auto lines = rev.empty() ? git->Blame(c, repoID, path, ignoreWS, useIgnoreRevs)
                                 : git->BlameAt(c, repoID, rev, path, ignoreWS, useIgnoreRevs);
        if (!lines.ok()) return lines.error();
        out.lines = std::move(*lines);
        return out;
      },
      [this, path, rev](Result<blameResult> out) {
        // No sequence counter: loads of the same file and revision land in
        // turn, whatever the switches were when each started.
        if (path != blamePath || rev != blameRev) return;
        // A load turned away above leaves this flag alone, as the newer load for another file or
        // revision is still running and will clear it itself.
        blameLoading = false;
        if (!out.ok()) {
          blameOpen = false;
          win->reportError(out.error());
          win->redraw();
          return;
        }
        blameHasIgnoreRevs = out->hasIgnoreRevs;
        // The dialog hides this switch when there is no ignore file, so a value left on could not
        // be turned off by the user.
        if (!out->hasIgnoreRevs) blameIgnoreRevs = false;
        blameLines = std::move(out->lines);
        // Needed again although the load began with a reset: when two loads of one file overlap,
        // rows can be selected after the first lands and before the second replaces them.
        ResetList();
        win->redraw();
      });
}

// [SECTION] Dialog

std::vector<MenuEntry> BlameView::blameRowMenuEntries(int row) {
  std::vector<MenuEntry> out;
  // menuRow is -1 after a reset, and an index may outlast the list it came from; both give an
  // empty menu.
  if (row < 0 || static_cast<size_t>(row) >= blameLines.size()) return out;
  // The hash and text are copied into the actions, which run after the dialog is drawn and must
  // not depend on blameLines staying the same.
  const std::string hash = blameLines[static_cast<size_t>(row)].Hash;
  const std::string text = blameLines[static_cast<size_t>(row)].Text;
  out.push_back({locales::WorkbenchBlameOpenCommit(), [this, hash] { openCommitFromBlame(hash); }});
  out.push_back({locales::WorkbenchBlameCopyHash(), [this, hash] {
                   win->copyToClipboard(hash);
                   win->ShowToast(locales::WorkbenchCopied());
                   win->redraw();
                 }});
  out.push_back({locales::WorkbenchBlameCopyLine(), [this, text] {
                   win->copyToClipboard(text);
                   win->ShowToast(locales::WorkbenchCopied());
                   win->redraw();
                 }});
  return out;
}

void BlameView::blameRow(const SelectListRow& lr) {
  if (lr.index >= blameLines.size()) return;
  const model::BlameLine& l = blameLines[lr.index];
  const designPalette& p = frame().pal;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  rowBackground(dl, lr.min, lr.max, lr.selected || lr.chosen, lr.hovered, 4);
  const float h = lr.max.y - lr.min.y;
  // Centres on the height of "0" rather than of the cell's own text, so cells of one font and size
  // line up across rows. A 12 high digit in a 20 high row starts 4 down.
  auto cellY = [&](float size, Stack stack) { return lr.min.y + (h - textSize("0", size, stack).y) / 2; };
  // Cells: padding 4 at the sides, 8 between them.
  float x = lr.min.x + 4;
  // Draws one clipped cell and moves x on by its width plus 8, so the calls below must stay in
  // column order. From the row's left edge the line number starts at 4, the hash at 48, the author
  // at 114 and the text at 212.
  auto cell = [&](float width, const std::string& text, float size, Color c, Stack stack, bool right,
                  bool selectable = false) {
    const ImVec2 cmin(x, lr.min.y), cmax(x + width, lr.max.y);
    dl->PushClipRect(cmin, cmax, true);
    const float tx = right ? cmax.x - textSize(text, size, stack).x : x;
    const ImVec2 at(tx, cellY(size, stack));
    // Registers the text at the same position, clip and layout as it is drawn with, so that a
    // selection matches the letters on screen.
    if (selectable) textSelection.run(static_cast<int>(lr.index), 0, at, cmin, cmax, text, textLayout(stack, size));
    drawTextAt(dl, at, text, size, c, stack);
    dl->PopClipRect();
    x += width + 8;
  };
  cell(36, std::to_string(l.Line), 10, p.TextFaint, Stack::Mono, true);
  // The commit column is the row's link to its commit; the text beside it is
  // for selecting, where a double click takes a word.
  const ImVec2 hashMin(x, lr.min.y), hashMax(x + 58, lr.max.y);
  if (lr.hovered && ImGui::IsMouseHoveringRect(hashMin, hashMax)) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const float base = cellY(10, Stack::Mono) + textSize("0", 10, Stack::Mono).y;
    dl->AddLine(ImVec2(x, base), ImVec2(x + textSize(revPrefix(l.Hash, 7), 10, Stack::Mono).x, base), col(p.Accent));
    // Ctrl and Shift clicks are left to the list for choosing rows. A plain click only records the
    // hash; blameModal acts on it once the list is drawn.
    if (ImGui::IsMouseClicked(0) && !ImGui::GetIO().KeyCtrl && !ImGui::GetIO().KeyShift) blameOpenHash = l.Hash;
  }
  cell(58, revPrefix(l.Hash, 7), 10, p.Accent, Stack::Mono, false);
  cell(90, l.Author, 10, p.TextMuted, Stack::UI, false);
  // Takes what is left of the row up to its right padding, at least 1 wide so that a narrow dialog
  // cannot give a negative width. It is the only selectable cell.
  cell(std::max(lr.max.x - 4 - x, 1.f), l.Text, 11, p.Text, Stack::Mono, false, true);
  if (lr.hovered) listRowTooltip(l.Text);
}

void BlameView::blameModal() {
  if (!blameOpen) return;
  const std::string title = blameRev.empty()
                                ? locales::WorkbenchBlameTitle(blamePath)
                                : locales::WorkbenchBlameTitleAt(blamePath, revPrefix(blameRev, 12));
  // Row actions run after the dialog is drawn: they close it or open others.
  std::function<void()> run;
  win->designModal(
      blameOpen, title,
      [&] {
        const designPalette& p = frame().pal;
        bool reload = false;
        auto option = [&](const std::string& label, const char* id, bool& value) {
          // The compound |= calls Checkbox on each pass, so a change to one switch does not stop
          // the other from being drawn. The ### in the id keeps the checkbox's identity when the
          // translated label changes.
          reload |= ImGui::Checkbox((label + id).c_str(), &value);
          probeItem(label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        };
        option(locales::WorkbenchBlameIgnoreWhitespace(), "###blame-ws", blameIgnoreWS);
        if (blameHasIgnoreRevs) {
          ImGui::SameLine(0, 8);
          option(locales::WorkbenchBlameIgnoreRevs(), "###blame-revs", blameIgnoreRevs);
        }
        ImGui::Dummy(ImVec2(0, 8));
        // Put off until the dialog is done, because reloadBlame empties the lines that the list
        // below still reads in this frame.
        if (reload) run = [this] {
          reloadBlame();
          win->redraw();
        };
        if (blameLoading) {
          ImGui::Dummy(ImVec2(0, 24));
          const ImVec2 at = ImGui::GetCursorScreenPos();
          spinner(ImVec2(at.x + ImGui::GetContentRegionAvail().x / 2, at.y + 8), 8, p.TextMuted);
          ImGui::Dummy(ImVec2(0, 16 + 24));
          // Returns from the content callback only; a reload stored in run is still carried out at
          // the end.
          return;
        }
        if (blameLines.empty()) {
          ImGui::Dummy(ImVec2(0, 12));
          drawText(locales::WorkbenchBlameEmpty(), 11.5f, p.TextMuted);
          ImGui::Dummy(ImVec2(0, 12));
          return;
        }
        SelectListRows rows;
        const auto& lines = blameLines;
        rows.count = lines.size();
        // These keys fill blameChosen, so a choice is held by line number and not by row index.
        rows.key = [&lines](size_t i) { return std::to_string(i < lines.size() ? lines[i].Line : -1); };
        // Probe labels only when probing: every visible row would build one per frame.
        if (win->probing())
          rows.label = [&lines](size_t i) {
            return i < lines.size() ? "blame:" + std::to_string(lines[i].Line) + " " + revPrefix(lines[i].Hash, 7)
                                    : std::string();
          };
        SelectListOptions opts;
        opts.rowHeight = kBlameRowHeight;
        opts.size = ImVec2(0, kBlameListHeight);
        opts.textKeys = textSelection.holdsCaret();
        opts.doubleClickSubmits = false;
        // Cleared before the rows are drawn, so what is found afterwards is a click from this
        // frame.
        blameOpenHash.clear();
        const auto restore = softSelection();
        const SelectListResult res =
            selectList("##blame-list", {&blameSelected, &blameChosen, &blameAnchor}, rows, opts,
                       [this](const SelectListRow& r) { blameRow(r); });
        restore();
        textSelection.finish(res.focused,
                             TextRows{static_cast<int>(lines.size()),
                                      [&lines](int r, int, std::string_view& t) {
                                        // Hands out a view into blameLines without a copy, which
                                        // holds because nothing replaces the lines until run is
                                        // called.
                                        t = lines[static_cast<size_t>(r)].Text;
                                        return true;
                                      }},
                             [this](std::string text) { win->copyToClipboard(text); });
        // A click on the text only selects the line; Enter or a click on the commit column opens its commit.
        if (res.submitted && blameSelected >= 0 && static_cast<size_t>(blameSelected) < lines.size())
          run = [this, hash = lines[static_cast<size_t>(blameSelected)].Hash] { openCommitFromBlame(hash); };
        else if (!blameOpenHash.empty())
          run = [this, hash = blameOpenHash] { openCommitFromBlame(hash); };
        if (res.context >= 0 && static_cast<size_t>(res.context) < lines.size()) {
          // Kept in a member because the menu stays open over later frames, in which res.context
          // no longer names the row.
          menuRow = res.context;
          openRowMenu("##blame-row-menu", res);
        }
        // Comes last, so an action chosen in the menu replaces one stored earlier in the same
        // frame.
        if (auto chosen = rowMenu("##blame-row-menu", [this] { return blameRowMenuEntries(menuRow); }, "menu:"))
          run = std::move(chosen);
        ImGui::Dummy(ImVec2(0, 8));
        const std::string close = locales::WorkbenchClose();
        const float w = ImGui::GetContentRegionAvail().x;
        // Pushes the button to the right edge: with 740 available and a label 32 wide it moves by
        // 740 - 60 = 680. The lower bound of 0 keeps it from moving left when space is short.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.f, w - (textSize(close, 12.5f).x + 28)));
        ImGui::PushID("blame-close");
        if (ghostButton(close)) {
          blameOpen = false;
          win->redraw();
        }
        ImGui::PopID();
      },
      780, 0, "blame");
  if (run) run();
}

// [SECTION] Opening a commit

void BlameView::openCommitFromBlame(const std::string& hash) {
  const std::string h = base::TrimSpaceCopy(hash);
  // A line without a hash leaves the dialog open, as there is no commit to go to.
  if (h.empty()) return;
  blameOpen = false;
  historyFace->showCommit(h);
}

}  // namespace fq::views
