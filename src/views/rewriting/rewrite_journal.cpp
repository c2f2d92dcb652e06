// The rewrite journal dialog: the list of logged rewrites, the range-diff of
// the selected one, forgetting a record and opening a commit of either range.
#include "views/rewriting/rewrite_journal.h"
#include "views/frame/shown_repo.h"

#include <imgui.h>

#include <algorithm>
#include <functional>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/ui/format.h"
#include "views/history/history_pane_face.h"
#include "views/ui/glyphs.h"
#include "views/ui/icons.h"
#include "views/frame/palette_command.h"
#include "views/ui/widgets.h"

namespace fq::views {

namespace {

// Draws the journal dialog and runs its loads as background tasks of the window. Opening resets
// the old state and reads the list; when the list lands, row 0 is selected and its range-diff is
// requested, and that result fills the entry list on the right. Completions write the members that
// the next drawn frame reads, so a sequence counter drops a range-diff that a newer request, a
// reopening or a close has overtaken. While the dialog is being drawn, a click only records one
// deferred action, which runs once drawing is over.
constexpr float kRewriteListWidth = 300;
constexpr float kRewriteListHeight = 340;
// Fits the two text lines rewriteRow places at offsets 5 and 23; those offsets have to move with
// this height.
constexpr float kRewriteRowHeight = 42;
constexpr float kRewriteEntriesHeight = 320;
constexpr float kRewriteEntryRowHeight = 24;
// With a changed pair selected, the entry list gives up room for its comparison.
constexpr float kRewriteEntriesWithDiffHeight = 150;
// The shortened list (150), the gap above the box (8) and this box (162) add up to the 320 of the
// full entry list, so the right column takes about the same room with and without a comparison.
// Change one and the others should follow.
constexpr float kRewriteDiffHeight = 162;
// One height for all lines: the clipper computes the visible range from it, and each line submits
// a dummy item of exactly this height.
constexpr float kRewriteDiffLineHeight = 15;

// Trims before cutting, so leading blanks do not use up any of the 12 characters: "
// 0123456789abcdef " becomes "0123456789ab". Shorter text is returned whole.
std::string head12(std::string_view s) {
  std::string t = base::TrimSpaceCopy(s);
  if (t.size() > 12) t.resize(12);
  return t;
}

// Uses the stored kind, not the catalogue text of rewriteKindLabel, so a row's label stays the
// same whatever the catalogue says.
std::string rewriteRowLabel(const model::Rewrite& r) { return r.Kind + " " + head12(r.NewTip); }

}  // namespace

std::string rewriteKindLabel(const model::Rewrite& r) {
  switch (r.Type) {
    case model::RewriteKind::Amend:
      return locales::WorkbenchRewriteKindAmend();
    case model::RewriteKind::Rebase:
      return locales::WorkbenchRewriteKindRebase();
    case model::RewriteKind::Reword:
      return locales::WorkbenchRewriteKindReword();
    case model::RewriteKind::Squash:
      return locales::WorkbenchRewriteKindSquash();
    case model::RewriteKind::Split:
      return locales::WorkbenchRewriteKindSplit();
    // Leaves the switch for the stored text below. Having no default label lets a compiler warn
    // when a new kind is added without a case here.
    case model::RewriteKind::Other:
      break;
  }
  return r.Kind;
}

// Both ids are trimmed first, so a new id made of blanks counts as missing. When both are empty
// the result is empty too, which disables the row's open button and makes openRewriteCommit do
// nothing.
std::string rewriteEntryCommit(const model::RangeDiffEntry& e) {
  const std::string n = base::TrimSpaceCopy(e.NewHash);
  return n.empty() ? base::TrimSpaceCopy(e.OldHash) : n;
}

std::string rewriteRangeLabel(const std::string& base, const std::string& tip) {
  return head12(base) + ".." + head12(tip);
}

// Only the first column decides: "-+three" is Old although its second column is a plus, and "
// +both" is Context. The test for an empty line has to come before front(), which is undefined on
// an empty view.
RangeDiffTone rangeDiffLineTone(std::string_view line) {
  if (base::HasPrefix(line, "@@")) return RangeDiffTone::Header;
  if (line.empty()) return RangeDiffTone::Context;
  if (line.front() == '-') return RangeDiffTone::Old;
  if (line.front() == '+') return RangeDiffTone::New;
  return RangeDiffTone::Context;
}

// [SECTION] Loading

void RewriteJournal::openRewrites() {
  if (!win->repoReady() || !win->svc().Rewriting) return;
  rewritesOpen = true;
  // A range-diff still on its way holds an older number and will be dropped when it lands. A
  // dropped completion returns before it touches the loading flag, so the flag has to be lowered
  // here.
  rewriteDiffSeq.fetch_add(1);
  rewriteDiffLoading = false;
  rewrites.clear();
  rewriteSelected = -1;
  rewriteChosen.clear();
  rewriteAnchor = -1;
  clearRewriteDetail();
  loadRewrites();
  win->redraw();
}

// Goes further than the dialog's close button, which only lowers rewritesOpen: the rows and the
// comparison are emptied as well, so nothing of the former repository is left to draw.
void RewriteJournal::Close() {
  rewritesOpen = false;
  rewriteDiffSeq.fetch_add(1);
  rewriteDiffLoading = false;
  rewrites.clear();
  rewriteSelected = -1;
  rewriteChosen.clear();
  rewriteAnchor = -1;
  clearRewriteDetail();
}

// Resets the comparison together with the entry selection and the cached lines, which are
// meaningless without it. The sequence number and the loading flag are not touched; openRewrites
// and Close change those themselves before calling this.
void RewriteJournal::clearRewriteDetail() {
  rewriteDetail = {};
  rewriteDetailID = 0;
  rewriteEntrySelected = -1;
  rewriteEntryChosen.clear();
  rewriteEntryAnchor = -1;
  rewriteEntryDiff.clear();
  rewriteEntryDiffOf = -1;
}

const std::vector<std::string>& RewriteJournal::selectedEntryDiff() {
  // The cache is keyed by the entry's index alone. Whoever replaces rewriteDetail must therefore
  // set rewriteEntryDiffOf back to -1, or the lines of the former comparison would be returned for
  // the same index.
  if (rewriteEntryDiffOf == rewriteEntrySelected) return rewriteEntryDiff;
  // Recorded before the early returns below, so an entry without a comparison is remembered as
  // empty instead of being looked at again on each frame.
  rewriteEntryDiffOf = rewriteEntrySelected;
  rewriteEntryDiff.clear();
  const auto& entries = rewriteDetail.Entries;
  if (rewriteEntrySelected < 0 || static_cast<size_t>(rewriteEntrySelected) >= entries.size())
    return rewriteEntryDiff;
  std::string_view diff = entries[static_cast<size_t>(rewriteEntrySelected)].Diff;
  // Drops the final line end, which would otherwise yield an empty last line: "a\nb\n" gives two
  // lines, not three.
  if (!diff.empty() && diff.back() == '\n') diff.remove_suffix(1);
  if (diff.empty()) return rewriteEntryDiff;
  // The pieces are views into the entry's text; copying them into strings lets the cache own what
  // it holds.
  for (std::string_view line : base::Split(diff, '\n')) rewriteEntryDiff.emplace_back(line);
  return rewriteEntryDiff;
}

void RewriteJournal::loadRewrites() {
  if (!win->repoReady() || !win->svc().Rewriting) return;
  // The worker gets its own copies of the service handle and the repository id and reads no member
  // of the journal; only the completion writes to them.
  auto git = win->svc().Rewriting;
  const std::string repoID = win->shownRepo().ID;
  win->background<std::vector<model::Rewrite>>(
      "git.rewrites", {.repo = repoID}, [git, repoID](const ctx::Context& c) { return git->Rewrites(c, repoID); },
      [this, repoID](Result<std::vector<model::Rewrite>> rows) {
        // The rows are judged together with the repository they were read for. On false the
        // journal stays as it is, and *rows is not read, since it may hold an error.
        if (!win->shown().finish(rows.error(), {.repo = repoID})) return;
        rewrites = std::move(*rows);
        rewriteChosen.clear();
        rewriteAnchor = -1;
        if (rewrites.empty()) {
          rewriteSelected = -1;
          clearRewriteDetail();
        } else {
          // Set here because selectRewrite only loads the comparison; it does not move the
          // selection.
          rewriteSelected = 0;
          selectRewrite(0);
        }
        win->redraw();
      });
}

// An index outside the list clears the comparison instead of loading one, so -1 may be passed.
void RewriteJournal::selectRewrite(int index) {
  if (index >= 0 && static_cast<size_t>(index) < rewrites.size()) {
    // A copy: the load may outlive a list the completion of a forget rewrites.
    const model::Rewrite row = rewrites[static_cast<size_t>(index)];
    loadRewriteDiff(row);
    return;
  }
  clearRewriteDetail();
}

void RewriteJournal::loadRewriteDiff(const model::Rewrite& row) {
  if (row.ID == 0 || !win->repoReady() || !win->svc().Rewriting) return;
  // fetch_add returns the value before the addition, so the +1 yields this request's own number.
  // With the counter at 4 this request is 5; a second one makes it 6, and the first completion
  // then finds 5 against 6 and gives up.
  const uint64_t seq = rewriteDiffSeq.fetch_add(1) + 1;
  rewriteDiffLoading = true;
  rewriteDetail = {};
  // Set when the load starts, not when it lands, so the dialog can tell whether the comparison it
  // holds belongs to the selected row.
  rewriteDetailID = row.ID;
  rewriteEntrySelected = -1;
  rewriteEntryChosen.clear();
  rewriteEntryAnchor = -1;
  rewriteEntryDiff.clear();
  rewriteEntryDiffOf = -1;
  auto git = win->svc().Rewriting;
  const std::string repoID = win->shownRepo().ID;
  const int64_t id = row.ID;
  win->background<model::RangeDiff>(
      "git.range-diff", {.repo = repoID},
      [git, repoID, id](const ctx::Context& c) { return git->RangeDiffFor(c, repoID, id); },
      [this, seq](Result<model::RangeDiff> diff) {
        // Has to stay the first step: an overtaken completion must not lower the loading flag,
        // which by now belongs to the newer request.
        if (seq != rewriteDiffSeq.load()) return;
        rewriteDiffLoading = false;
        // rewriteDetailID keeps the row's id after a failure, so the dialog shows the range line
        // and an empty comparison rather than a spinner that never ends.
        if (!diff.ok()) {
          rewriteDetail = {};
          win->reportError(diff.error());
          return;
        }
        win->clearError();
        rewriteDetail = std::move(*diff);
        rewriteEntryDiffOf = -1;
        // With no entries the selection stays at -1, which the open button and selectedEntryDiff
        // both check for.
        if (!rewriteDetail.Entries.empty()) rewriteEntrySelected = 0;
        win->redraw();
      });
}

void RewriteJournal::deleteRewrite(int64_t id) {
  if (id == 0 || !win->repoReady() || !win->svc().Rewriting) return;
  auto git = win->svc().Rewriting;
  const std::string repoID = win->shownRepo().ID;
  win->background(
      "git.rewrite.delete", {.repo = repoID},
      [git, repoID, id](const ctx::Context& c) { return git->DeleteRewrite(c, repoID, id); },
      [this, repoID, id](Err err) {
        if (!win->shown().finish(err, {.repo = repoID})) return;
        // Removes by id, since the index may have shifted while the task ran. The list is not read
        // again from the service.
        std::erase_if(rewrites, [id](const model::Rewrite& r) { return r.ID == id; });
        // The chosen set may still name the removed row, and the anchor is an index into the
        // longer list.
        rewriteChosen.clear();
        rewriteAnchor = -1;
        if (rewrites.empty()) {
          rewriteSelected = -1;
          clearRewriteDetail();
        } else {
          // The same index now names the row that followed the removed one. If the last of three
          // rows went, index 2 is clamped to 1. The empty list is handled above because clamp
          // needs its lower bound not to exceed the upper one.
          rewriteSelected = std::clamp(rewriteSelected, 0, static_cast<int>(rewrites.size()) - 1);
          selectRewrite(rewriteSelected);
        }
        win->ShowToast(locales::WorkbenchRewritesDeleted());
        win->redraw();
      });
}

// An empty id is ignored and leaves the dialog open. Otherwise the dialog is closed first and the
// history view is asked to show the commit.
void RewriteJournal::openRewriteCommit(const std::string& commit) {
  const std::string c = base::TrimSpaceCopy(commit);
  if (c.empty()) return;
  rewritesOpen = false;
  historyFace->showCommit(c);
}

// Also true after a failed load, as the row's id is kept and the flag is lowered. The buttons
// therefore check separately that there is raw text or an entry to work with.
bool RewriteJournal::rewriteLoaded() const {
  return rewriteSelected >= 0 && rewriteDetailID != 0 && !rewriteDiffLoading;
}

// [SECTION] Rows

void RewriteJournal::rewriteRow(const SelectListRow& lr) {
  if (lr.index >= rewrites.size()) return;
  const model::Rewrite& r = rewrites[lr.index];
  const designPalette& p = frame().pal;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  rowBackground(dl, lr.min, lr.max, lr.selected, lr.hovered, 5);
  dl->PushClipRect(lr.min, lr.max, true);
  const std::string kind = rewriteKindLabel(r);
  const float x = lr.min.x + 10;
  drawTextAt(dl, ImVec2(x, lr.min.y + 5), kind, 12, p.Text, Stack::UI, Weight::Medium);
  const float y2 = lr.min.y + 23;
  float cx = x;
  const std::string oldTip = head12(r.OldTip), newTip = head12(r.NewTip);
  drawTextAt(dl, ImVec2(cx, y2), oldTip, 10, p.TextMuted, Stack::Mono);
  // Each piece starts where the measured width of the one before ends, plus a gap of 4, so tips
  // shorter than 12 characters leave no hole.
  cx += textSize(oldTip, 10, Stack::Mono).x + 4;
  drawTextAt(dl, ImVec2(cx, y2), "\u2192", 10, p.TextFaint);
  cx += textSize("\u2192", 10).x + 4;
  drawTextAt(dl, ImVec2(cx, y2), newTip, 10, p.Accent, Stack::Mono);
  const std::string when = formatRelativeTime(r.CreatedAt, win->clocks().Wall());
  // Right-aligned by subtracting the measured width from the row's right edge less a margin of 8.
  drawTextAt(dl, ImVec2(lr.max.x - 8 - textSize(when, 10).x, y2), when, 10, p.TextFaint);
  dl->PopClipRect();
  if (lr.hovered) listRowTooltip(kind + " \u00B7 " + when);
}

// The button on the row does not open the commit itself; it writes the id to open, and the dialog
// acts on it after drawing. Opening here would change the state the dialog is still drawing from.
void RewriteJournal::rewriteEntryRow(const SelectListRow& lr, std::string& open) {
  const auto& entries = rewriteDetail.Entries;
  if (lr.index >= entries.size()) return;
  const model::RangeDiffEntry& e = entries[lr.index];
  const designPalette& p = frame().pal;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  rowBackground(dl, lr.min, lr.max, lr.selected, lr.hovered, 4);
  // "!" marks a changed pair, "<" and ">" a commit found in only one range; other statuses, such
  // as "=", stay muted.
  const Color marker = e.Status == "!" ? p.Warning : (e.Status == "<" || e.Status == ">") ? p.Accent : p.TextMuted;
  // Positions count from 1, and 0 stands for a side without the commit, so 2 and 0 are shown as "2
  // → -".
  auto pos = [](int n) { return n == 0 ? std::string("-") : std::to_string(n); };
  const float y = lr.min.y + 5;
  const float buttonW = 22;
  // The clip ends 4 pixels before the button, so a long subject cannot run under it.
  dl->PushClipRect(lr.min, ImVec2(lr.max.x - buttonW - 4, lr.max.y), true);
  float x = lr.min.x + 6;
  drawTextAt(dl, ImVec2(x, y), e.Status, 11, marker, Stack::Mono);
  // Advances by the width of a fixed "!", not of the actual status, which keeps the positions
  // aligned from row to row.
  x += textSize("!", 11, Stack::Mono).x + 8;
  const std::string places = pos(e.OldIndex) + " \u2192 " + pos(e.NewIndex);
  drawTextAt(dl, ImVec2(x, y), places, 11, p.TextMuted, Stack::Mono);
  x += textSize(places, 11, Stack::Mono).x + 10;
  drawTextAt(dl, ImVec2(x, y), e.Subject, 11, p.Text, Stack::Mono);
  dl->PopClipRect();
  // Before the button: the tooltip belongs to the last item, the row itself.
  if (lr.hovered) listRowTooltip(e.Subject);
  const std::string commit = rewriteEntryCommit(e);
  ImGui::SetCursorScreenPos(ImVec2(lr.max.x - buttonW - 2, lr.min.y + 1));
  ImGui::PushID("open");
  ButtonStyle st;
  st.hoverFill = true;
  st.hover = p.Hover;
  st.pressed = p.Hover;
  // Together with the offset of 1 above, a height of 22 in a row of 24 leaves one pixel free at
  // the top and the bottom.
  st.height = kRewriteEntryRowHeight - 2;
  st.minWidth = buttonW;
  st.radius = 4;
  const std::string tip = locales::WorkbenchRewritesOpenCommit();
  const bool clicked = buttonBox(
      "##open", "rewrite-open:" + e.Raw, st, !commit.empty(),
      [&](ImVec2 o, bool draw) {
        const ImVec2 s = textSize("\u2197", 12);
        if (draw) drawTextAt(ImGui::GetWindowDrawList(), o, "\u2197", 12, p.Accent);
        return s;
      },
      tip.c_str());
  ImGui::PopID();
  if (clicked) open = commit;
}

void RewriteJournal::rewriteEntryDiffBox(float width) {
  // Asks again rather than taking the caller's result, since the entry list drawn just before may
  // have moved the selection in between. The lines can then be empty for this frame.
  const std::vector<std::string>& lines = selectedEntryDiff();
  const designPalette& p = frame().pal;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImDrawList* outer = ImGui::GetWindowDrawList();
  // The box is painted on the parent's draw list because the child below is opened without a
  // background.
  outer->AddRectFilled(at, ImVec2(at.x + width, at.y + kRewriteDiffHeight), col(p.Chrome), 4);
  probeItem("rewrite-diff", at, ImVec2(at.x + width, at.y + kRewriteDiffHeight));
  // Without zero spacing each line would take more than its 15 pixels and drift away from the
  // positions the clipper assumes.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 6));
  // A child without a border ignores the window padding unless AlwaysUseWindowPadding is set, so
  // the flag is what makes the 8 by 6 padding apply.
  ImGui::BeginChild("##rewrite-entry-diff", ImVec2(width, kRewriteDiffHeight), false,
                    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_HorizontalScrollbar |
                        ImGuiWindowFlags_AlwaysUseWindowPadding);
  ListClipper clip;
  clip.Begin(static_cast<int>(lines.size()), kRewriteDiffLineHeight);
  while (clip.Step()) {
    for (int i = clip.DisplayStart; i < clip.DisplayEnd; ++i) {
      const std::string& line = lines[static_cast<size_t>(i)];
      const ImVec2 pos = ImGui::GetCursorScreenPos();
      ImDrawList* dl = ImGui::GetWindowDrawList();
      const RangeDiffTone tone = rangeDiffLineTone(line);
      const Color ink = tone == RangeDiffTone::Old   ? p.Danger
                        : tone == RangeDiffTone::New ? p.Success
                        : tone == RangeDiffTone::Header ? p.Accent
                                                        : p.TextSoft;
      // The wash spans at least the box, and a line wider than the box is covered to its end, so
      // the colour does not stop short when scrolled sideways.
      if (tone == RangeDiffTone::Old || tone == RangeDiffTone::New)
        dl->AddRectFilled(pos, ImVec2(pos.x + std::max(width, textSize(line, 10.5f, Stack::Mono).x + 16),
                                      pos.y + kRewriteDiffLineHeight),
                          col(tone == RangeDiffTone::Old ? p.DelWash : p.AddWash));
      drawTextAt(dl, ImVec2(pos.x, pos.y + 1), line, 10.5f, ink, Stack::Mono);
      const float lineW = textSize(line, 10.5f, Stack::Mono).x;
      if (win->probing()) probeItem("rewrite-diff-line:" + line, pos, ImVec2(pos.x + lineW, pos.y + kRewriteDiffLineHeight));
      // Drawing on the draw list does not move the cursor. This item does, and its width is what
      // gives the horizontal scrollbar its range.
      ImGui::Dummy(ImVec2(lineW, kRewriteDiffLineHeight));
    }
  }
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
}

// [SECTION] Dialog

void RewriteJournal::rewritesModal() {
  if (!rewritesOpen) return;
  // What a button or a row asks for runs after the dialog is drawn: it may
  // close the dialog or change the lists being drawn.
  std::function<void()> run;
  win->designModal(
      rewritesOpen, locales::WorkbenchRewrites(),
      [&] {
        const designPalette& p = frame().pal;
        const float w = ImGui::GetContentRegionAvail().x;
        // The window's error message is repeated inside the dialog, where a failed load or a
        // failed forget can be read without closing it.
        const std::string& banner = win->banner().message;
        if (!banner.empty()) {
          const ImVec2 at = ImGui::GetCursorScreenPos();
          drawIcon(ImGui::GetWindowDrawList(), "iconWarning", ImVec2(at.x, at.y + 1), 13, col(p.Danger));
          ImGui::SetCursorScreenPos(ImVec2(at.x + 19, at.y));
          drawText(banner, 11.5f, p.Danger, Stack::UI, Weight::Regular, w - 19);
          // The bottom edge is taken from the last item, since the height of the wrapped message
          // is known only after it has been drawn.
          probeItem("rewrites-error:" + banner, at, ImVec2(at.x + w, ImGui::GetItemRectMax().y), true, "Danger");
          ImGui::Dummy(ImVec2(0, 8));
        }
        const std::string close = locales::WorkbenchClose();
        auto closeButton = [&] {
          ImGui::PushID("rewrites-close");
          if (secondaryButton(close, false)) run = [this] {
              rewritesOpen = false;
              win->redraw();
            };
          ImGui::PopID();
        };
        // An estimate of the close button's width, needed before the button is drawn in order to
        // push it to the right edge.
        const float closeW = textSize(close, 12.5f).x + 7 * frame().theme.Spacing + 2;
        if (rewrites.empty()) {
          // A band of its own: the empty state fills what it is given, and an
          // automatic-height dialog would give it ever more.
          ImGui::BeginChild("##rewrites-empty", ImVec2(w, 180), false, ImGuiWindowFlags_NoScrollbar);
          emptyState(locales::WorkbenchRewritesEmpty(), locales::WorkbenchRewritesEmptyHint());
          ImGui::EndChild();
          ImGui::Dummy(ImVec2(0, 8));
          ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.f, w - closeW));
          closeButton();
          // Ends the dialog's body here: without rows there is nothing to copy, open or forget, so
          // those buttons are not drawn at all.
          return;
        }

        // Left: the rows.
        const ImVec2 top = ImGui::GetCursorScreenPos();
        SelectListRows rows;
        rows.count = rewrites.size();
        rows.key = [this](size_t i) { return i < rewrites.size() ? std::to_string(rewrites[i].ID) : std::string(); };
        rows.label = [this](size_t i) { return i < rewrites.size() ? rewriteRowLabel(rewrites[i]) : std::string(); };
        SelectListOptions opts;
        opts.rowHeight = kRewriteRowHeight;
        opts.size = ImVec2(kRewriteListWidth, kRewriteListHeight);
        // Returns the function that undoes it, called further down once both lists are drawn.
        const auto restore = softSelection();
        const SelectListResult res = selectList("##rewrite-list", {&rewriteSelected, &rewriteChosen, &rewriteAnchor},
                                                rows, opts, [this](const SelectListRow& r) { rewriteRow(r); });
        // Loading now would clear the comparison that the right column is about to draw in this
        // same frame, so it waits.
        if (res.selectionChanged && rewriteSelected >= 0) run = [this] { selectRewrite(rewriteSelected); };

        // Right: the comparison of the selected row.
        const float rightX = top.x + kRewriteListWidth + 16;
        const float rightW = std::max(w - kRewriteListWidth - 16, 120.f);
        ImGui::SetCursorScreenPos(ImVec2(rightX, top.y));
        // Grouped so that GetItemRectMax after EndGroup gives the bottom of the whole right
        // column, whichever branch was drawn.
        ImGui::BeginGroup();
        std::string open;
        const bool selected = rewriteSelected >= 0 && static_cast<size_t>(rewriteSelected) < rewrites.size();
        // In the frame of a click the selection has moved but the deferred load has not run. The
        // spinner then stands in for the former row's entries, which would otherwise appear under
        // the new row's range.
        const bool otherRow = selected && rewriteDetailID != rewrites[static_cast<size_t>(rewriteSelected)].ID;
        if (!selected) {
          drawText(locales::WorkbenchRewritesSelect(), 11.5f, p.TextMuted, Stack::UI, Weight::Regular, rightW);
        } else if (rewriteDiffLoading || otherRow) {
          const ImVec2 at = ImGui::GetCursorScreenPos();
          spinner(ImVec2(at.x + rightW / 2, at.y + 60), 8, p.TextMuted);
          probeItem("rewrites-loading", at, ImVec2(at.x + rightW, at.y + 120));
          ImGui::Dummy(ImVec2(rightW, 120));
        } else {
          const model::Rewrite& r = rewrites[static_cast<size_t>(rewriteSelected)];
          const std::string range = locales::WorkbenchRewritesRange(rewriteRangeLabel(r.OldBase, r.OldTip),
                                                                    rewriteRangeLabel(r.NewBase, r.NewTip));
          const ImVec2 at = ImGui::GetCursorScreenPos();
          ImDrawList* dl = ImGui::GetWindowDrawList();
          dl->PushClipRect(at, ImVec2(at.x + rightW, at.y + 20), true);
          drawTextAt(dl, at, range, 11, p.TextSoft, Stack::Mono);
          dl->PopClipRect();
          probeItem(range, at, ImVec2(at.x + rightW, at.y + 18));
          ImGui::Dummy(ImVec2(rightW, 20));
          ImGui::Dummy(ImVec2(0, 4));
          const auto& entries = rewriteDetail.Entries;
          if (entries.empty()) {
            drawText(locales::WorkbenchRewritesNoChanges(), 11.5f, p.TextMuted, Stack::UI, Weight::Regular, rightW);
          } else {
            SelectListRows er;
            er.count = entries.size();
            // Entries have no id of their own, and the list is replaced as a whole, so the index
            // is enough as a key.
            er.key = [](size_t i) { return std::to_string(i); };
            // The labels are built only while probing; drawing the rows does not need them.
            if (win->probing())
              er.label = [&entries](size_t i) { return i < entries.size() ? "rewrite-entry:" + entries[i].Raw : ""; };
            // Needed before the list is drawn, because it decides the list's height.
            const bool withDiff = !selectedEntryDiff().empty();
            SelectListOptions eo;
            eo.rowHeight = kRewriteEntryRowHeight;
            eo.size = ImVec2(rightW, withDiff ? kRewriteEntriesWithDiffHeight : kRewriteEntriesHeight);
            selectList("##rewrite-entries", {&rewriteEntrySelected, &rewriteEntryChosen, &rewriteEntryAnchor}, er,
                       eo, [&](const SelectListRow& row) { rewriteEntryRow(row, open); });
            if (withDiff) {
              ImGui::Dummy(ImVec2(0, 8));
              rewriteEntryDiffBox(rightW);
            }
          }
        }
        ImGui::EndGroup();
        restore();
        // Assigned after the row list's action, so opening a commit replaces a selection change
        // recorded in the same frame.
        if (!open.empty()) run = [this, open] { openRewriteCommit(open); };
        // Below the taller column: with the top at 100 the row list ends at 440, and a right
        // column ending at 470 puts the buttons at 482.
        ImGui::SetCursorScreenPos(
            ImVec2(top.x, std::max(top.y + kRewriteListHeight, ImGui::GetItemRectMax().y) + 12));

        // The buttons under both columns.
        const bool loaded = rewriteLoaded();
        const auto& entries = rewriteDetail.Entries;
        ImGui::PushID("rewrites-copy");
        if (secondaryButton(locales::WorkbenchRewritesCopyRaw(), false, false, loaded && !rewriteDetail.Raw.empty()))
          run = [this] { win->copyToClipboard(rewriteDetail.Raw); };
        ImGui::PopID();
        ImGui::SameLine(0, 8);
        ImGui::PushID("rewrites-open");
        if (secondaryButton(locales::WorkbenchRewritesOpenCommit(), false, false, loaded && !entries.empty())) {
          const int at = rewriteEntrySelected;
          if (at >= 0 && static_cast<size_t>(at) < entries.size())
            run = [this, c = rewriteEntryCommit(entries[static_cast<size_t>(at)])] { openRewriteCommit(c); };
        }
        ImGui::PopID();
        ImGui::SameLine(0, 8);
        ImGui::PushID("rewrites-delete");
        // Needs only a selected row, not a loaded comparison, so a rewrite can be forgotten while
        // its range-diff is loading or after it failed.
        if (secondaryButton(locales::WorkbenchRewritesDelete(), false, false, selected))
          run = [this, id = rewrites[static_cast<size_t>(rewriteSelected)].ID] { deleteRewrite(id); };
        ImGui::PopID();
        ImGui::SameLine(0, 0);
        // The room between the last button and the place where the close button starts. If the
        // buttons already reach that far there is no spacer and the close button simply follows.
        const float left = top.x + w - closeW - ImGui::GetCursorScreenPos().x;
        if (left > 0) ImGui::Dummy(ImVec2(left, 1));
        ImGui::SameLine(0, 0);
        closeButton();
      },
      900, 0, "rewrites");
  // Runs after designModal has returned, when the references into rewrites and rewriteDetail taken
  // while drawing are no longer used.
  if (run) run();
}

// Offered only inside a repository; openRewrites still checks for the service itself when the
// command is run.
void RewriteJournal::paletteCommands(PaletteSink& sink) {
  if (sink.facts().inRepo)
    sink.add(paletteSlot::Rewrites, locales::WorkbenchRewrites(), "", "iconClock", [this] { openRewrites(); });
}

}  // namespace fq::views
