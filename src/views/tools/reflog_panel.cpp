// The reflog panel: its filter, the load, the entry actions and the dialog.
#include "views/tools/reflog_panel.h"

#include <algorithm>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/ui/format.h"
#include "views/frame/palette_command.h"
#include "views/ui/widgets.h"

namespace fq::views {

namespace {

// The count handed to each load. The filter works on the loaded entries alone and never asks for
// more, so a search cannot reach entries beyond them.
constexpr int kReflogEntries = 40;

}  // namespace

// Returns ascending indexes into `list`, so the log's order is kept. Search and fields are both
// lower-cased, so "head@{2}" finds the selector "HEAD@{2}", and a pasted full hash finds its entry
// although the row shows the short one.
std::vector<int> filterReflog(const std::vector<model::ReflogEntry>& list, const std::string& search) {
  const std::string q = base::ToLowerASCII(base::TrimSpace(search));
  std::vector<int> out;
  out.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const model::ReflogEntry& e = list[i];
    auto has = [&q](const std::string& field) { return base::ToLowerASCII(field).find(q) != std::string::npos; };
    if (q.empty() || has(e.Selector) || has(e.Short) || has(e.Message) || has(e.Hash))
      out.push_back(static_cast<int>(i));
  }
  return out;
}

const std::vector<int>& ReflogPanel::filteredReflogIndexes() const {
  // As the rows are cached, each change to gitReflog has to raise listGen_ with it, or the old
  // indexes would be used on the new entries.
  return filtered_.get(listGen_, gitReflog.size(), gitReflogSearch,
                      [this] { return filterReflog(gitReflog, gitReflogSearch); });
}

// The pointer goes into gitReflog and is valid only until the next load replaces the entries.
const model::ReflogEntry* ReflogPanel::selectedReflogEntry() const {
  return FilteredRows::pick(gitReflog, filteredReflogIndexes(), gitReflogSelected);
}

void ReflogPanel::reflogSearchChanged() {
  gitReflogSelected = lowerToFiltered(gitReflogSelected, filteredReflogIndexes().size());
}

void ReflogPanel::openReflog() {
  if (win->shownRepo().Root.empty() || !win->svc().History) return;
  const std::string repoID = win->shownRepo().ID;
  reflogOpen = true;
  // Nothing is chosen until the load lands or the user picks a row, which keeps the copy and reset
  // buttons off.
  gitReflogSelected = -1;
  gitReflogSearch.clear();
  // Entries of another repository would reset this one to a commit it may
  // also hold (a linked worktree shares the objects): they go before they show.
  if (gitReflogRepo != repoID) {
    gitReflog.clear();
    ++listGen_;
    gitReflogRepo = repoID;
  }
  win->redraw();
  auto git = win->svc().History;
  win->background<std::vector<model::ReflogEntry>>(
      "git.reflog", {.repo = repoID},
      [git, repoID](const ctx::Context& c) { return git->Reflog(c, repoID, kReflogEntries); },
      [this, repoID](Result<std::vector<model::ReflogEntry>> list) {
        // After a failure the entries already held stay in the list; they belong to the same
        // repository, since another's were cleared above.
        if (!list.ok()) {
          win->reportError(list.error());
          win->redraw();
          return;
        }
        gitReflog = std::move(*list);
        // Set again because the panel may have been opened for another repository while this load
        // ran. The name must follow the entries: if a late answer for A arrives after B was
        // opened, the reset requests see A, compare it with the shown repository and refuse.
        gitReflogRepo = repoID;
        ++listGen_;
        // The search may have been typed while the load ran, so the first row is chosen and then
        // fitted to what the filter leaves.
        if (!gitReflog.empty()) gitReflogSelected = 0;
        reflogSearchChanged();
        win->redraw();
      });
}

void ReflogPanel::copyReflogEntry() {
  const model::ReflogEntry* e = selectedReflogEntry();
  if (!e) return;
  // The copy says so itself.
  win->copyToClipboard(e->Hash);
}

void ReflogPanel::requestReflogSoftReset() {
  const model::ReflogEntry* e = selectedReflogEntry();
  // The dialog can stay open while the window turns to another repository. A reset is raised only
  // when the entries came from the one shown now; copying a hash has no such test, as it changes
  // nothing.
  if (!e || gitReflogRepo != win->shownRepo().ID) return;
  // The short hash is preferred and the full one stands in when it is missing. The text travels in
  // the request, so a later change of row does not change the target.
  const std::string target = e->Short.empty() ? e->Hash : e->Short;
  if (base::IsBlank(target)) return;
  win->requestConfirm(ReflogSoftResetConfirm{target});
  win->redraw();
}

void ReflogPanel::requestReflogMixedReset() {
  const model::ReflogEntry* e = selectedReflogEntry();
  if (!e || gitReflogRepo != win->shownRepo().ID) return;
  // Cut from the full hash, so an entry without a short one still has a target: 40 characters
  // become the first 12. An empty hash gives an empty target and no confirmation.
  const std::string target = revPrefix(e->Hash, 12);
  if (target.empty()) return;
  win->requestConfirm(HistoryMixedResetConfirm{target});
  win->redraw();
}

void ReflogPanel::requestReflogHardReset() {
  const model::ReflogEntry* e = selectedReflogEntry();
  if (!e || gitReflogRepo != win->shownRepo().ID) return;
  const std::string target = revPrefix(e->Hash, 12);
  if (target.empty()) return;
  win->requestConfirm(HistoryHardResetConfirm{target});
  win->redraw();
}

void ReflogPanel::reflogRow(const SelectListRow& lr) {
  const std::vector<int>& rows = filteredReflogIndexes();
  if (lr.index >= rows.size()) return;
  const model::ReflogEntry& e = gitReflog[static_cast<size_t>(rows[lr.index])];
  const designPalette& p = frame().pal;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  rowBackground(dl, lr.min, lr.max, lr.selected || lr.chosen, lr.hovered, 6);
  dl->PushClipRect(lr.min, lr.max, true);
  const float x = lr.min.x + 10, right = lr.max.x - 10;
  // The selector's width is measured for each row, so the short hash follows 8 pixels after it
  // however long the selector is.
  const float selW = textSize(e.Selector, 10, Stack::Mono).x;
  drawTextAt(dl, ImVec2(x, lr.min.y + 7), e.Selector, 10, p.Accent, Stack::Mono);
  drawTextAt(dl, ImVec2(x + selW + 8, lr.min.y + 7), e.Short, 10, p.TextSoft, Stack::Mono);
  // A default time point means the entry has no time. It is left blank, as it would otherwise be
  // shown as an age counted from the clock's epoch.
  if (e.Time != std::chrono::system_clock::time_point{}) {
    const std::string when = formatRelativeTime(e.Time, win->clocks().Wall());
    drawTextAt(dl, ImVec2(right - textSize(when, 9).x, lr.min.y + 8), when, 9, p.TextFaint);
  }
  drawTextAt(dl, ImVec2(x, lr.min.y + 23), e.Message, 11.5f, p.Text);
  dl->PopClipRect();
  if (lr.hovered) listRowTooltip(e.Message);
}

void ReflogPanel::reflogModal() {
  if (!reflogOpen) return;
  // Actions run after the dialog is drawn: a confirmation raised from them lies above it.
  std::function<void()> run;
  win->designModal(
      reflogOpen, locales::WorkbenchReflog(),
      [&] {
        const designPalette& p = frame().pal;
        drawWrapped(locales::WorkbenchReflogResetNote(), 11, p.TextMuted);
        gapY(8);
        // Depends on the loaded entries, not the filtered rows, so the field stays for clearing a
        // search that matches nothing.
        if (!gitReflog.empty()) {
          ImGui::PushID("reflog-search");
          queueSearchField(gitReflogSearch, locales::WorkbenchReflogSearchPlaceholder(),
                           [this] { reflogSearchChanged(); }, {});
          ImGui::PopID();
          gapY(8);
        }
        const std::vector<int>& rows = filteredReflogIndexes();
        if (gitReflog.empty()) {
          drawWrapped(locales::WorkbenchReflogEmpty(), 11.5f, p.TextMuted);
        } else if (rows.empty()) {
          drawWrapped(locales::WorkbenchReflogSearchEmpty(), 11.5f, p.TextMuted);
        } else {
          SelectListRows list;
          list.count = rows.size();
          // The hash alone would not do as a key: a reflog can hold the same commit several times,
          // for example at HEAD@{0} and HEAD@{3}. The selector in front tells them apart.
          list.key = [this](size_t i) {
            const std::vector<int>& r = filteredReflogIndexes();
            if (i >= r.size()) return std::to_string(i);
            const model::ReflogEntry& e = gitReflog[static_cast<size_t>(r[i])];
            return e.Selector + ":" + e.Hash;
          };
          if (win->probing())
            list.label = [this](size_t i) {
              const std::vector<int>& r = filteredReflogIndexes();
              return i < r.size() ? gitReflog[static_cast<size_t>(r[i])].Message : std::string();
            };
          SelectListOptions opts;
          opts.rowHeight = 42;
          opts.size = ImVec2(0, 280);
          const auto restore = softSelection();
          selectList("##reflog-list", {&gitReflogSelected, &chosen_, &anchor_}, list, opts,
                     [this](const SelectListRow& r) { reflogRow(r); });
          restore();
        }
        gapY(8);
        const bool chosen = selectedReflogEntry() != nullptr;
        ImGui::PushID("reflog-actions");
        const std::string labels[] = {locales::WorkbenchReflogCopy(), locales::WorkbenchReflogSoftReset(),
                                      locales::WorkbenchMixedReset(), locales::WorkbenchHardReset(),
                                      locales::WorkbenchClose()};
        float width = 0;
        // Estimates the row's width so it can be set to the right: each label takes its text plus
        // 28 for the button and 8 for the gap. Five labels with 300 pixels of text come to 480.
        for (const std::string& l : labels) width += textSize(l, 12.5f).x + 28 + 8;
        // With 650 pixels available and 480 needed, the buttons start 170 further right. In a
        // narrower dialog the shift is 0 and they start at the left.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.f, ImGui::GetContentRegionAvail().x - width));
        if (secondaryButton(labels[0], false, false, chosen)) run = [this] { copyReflogEntry(); };
        ImGui::SameLine(0, 8);
        if (secondaryButton(labels[1], true, false, chosen)) run = [this] { requestReflogSoftReset(); };
        ImGui::SameLine(0, 8);
        if (secondaryButton(labels[2], false, false, chosen)) run = [this] { requestReflogMixedReset(); };
        ImGui::SameLine(0, 8);
        if (secondaryButton(labels[3], false, false, chosen)) run = [this] { requestReflogHardReset(); };
        ImGui::SameLine(0, 8);
        if (ghostButton(labels[4])) run = [this] {
          reflogOpen = false;
          win->redraw();
        };
        ImGui::PopID();
      },
      680, 0, "reflog");
  // At most one button's action is waiting here. The stored functions capture only `this`, so they
  // do not depend on locals of the dialog body, which has ended by now.
  if (run) run();
}

void ReflogPanel::paletteCommands(PaletteSink& sink) {
  if (sink.facts().inRepo)
    sink.add(paletteSlot::Reflog, locales::WorkbenchReflog(), "", "iconUndo", [this] { openReflog(); });
}

}  // namespace fq::views
