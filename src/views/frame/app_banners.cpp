// The banners over the workbench that follow the repository's state: a bare
// repository, and a running operation with the paused rebase's plan.
#include <algorithm>

#include <imgui.h>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/repos/welcome.h"
#include "views/ui/widgets.h"

namespace fq::views {

// Does nothing unless the repository is bare. The early return comes before the style push, so the
// push and pop stay paired on both paths.
void App::bareBanner() {
  if (!shownState.gitRepo.Bare) return;
  const designPalette& p = frame().pal;
  const float w = ImGui::GetContentRegionAvail().x;
  const float left = ImGui::GetCursorScreenPos().x;
  // With vertical item spacing at zero, the gaps between rows come from the gapY calls alone.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10, 0));
  filledBlock(p.InfoWash, p.Border, true, 0, w, [&] {
    gapY(9);
    indent(left, 16);
    // Kept before the title is drawn, because drawing moves the cursor and the buttons must return
    // to this same row.
    const float rowY = ImGui::GetCursorScreenPos().y;
    iconText("iconWarning", locales::WorkbenchBareTitle(), 11.5f, p.Accent);
    const std::string history = locales::WorkbenchHistory(), worktrees = locales::WorkbenchWorktrees();
    // Both widths are measured first so the pair can end 16 px from the right edge. With w 800 and
    // widths of 90 and 70, History starts at left + 614 and ends at 704, and Worktrees runs from
    // 714 to 784.
    ImGui::SetCursorScreenPos(ImVec2(left + w - 16 - ghostWidth(worktrees) - 10 - ghostWidth(history), rowY - 4));
    if (ghostButton(history)) showWorkbenchTab(WorkbenchTab::History);
    ImGui::SameLine(0, 10);
    // The local string of the same name hides the member, so this-> is needed to reach it.
    if (ghostButton(worktrees)) this->worktrees.openWorktrees();
    gapY(4);
    indent(left, 40);
    // The wrap width is what remains after the 40 px indent and a 16 px right margin.
    drawText(locales::WorkbenchBareHint(), 11, p.TextMuted, Stack::UI, Weight::Regular, w - 56);
    gapY(10);
  });
  ImGui::PopStyleVar();
}

// Shows a row with the operation's label and its actions, then a hint, then the rebase plan if
// there is one. A status must be present, since gitStatus is dereferenced before anything else; an
// empty Kind means no operation and draws nothing.
void App::operationBanner() {
  const model::Operation& op = shownState.gitStatus->Operation;
  if (op.Kind.empty()) return;
  const designPalette& p = frame().pal;
  const float w = ImGui::GetContentRegionAvail().x;
  const float left = ImGui::GetCursorScreenPos().x;
  const bool bisect = op.Kind == "bisect";
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10, 0));
  filledBlock(p.WarnWash, p.Border, true, 0, w, [&] {
    gapY(9);
    indent(left, 16);
    const float rowY = ImGui::GetCursorScreenPos().y;
    iconText("iconWarning", operationBannerLabel(operationLabel(), op), 11.5f, p.Warning);
    if (op.Conflicts > 0) {
      ImGui::SameLine(0, 10);
      drawText(locales::WorkbenchPreviewMergeConflicts(op.Conflicts), 11, p.Warning);
      ImGui::SameLine(0, 10);
      // Keeps the x that SameLine gave and only lifts the buttons 4 px above the text's top.
      ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, rowY - 4));
      if (ghostButton(locales::WorkbenchConflicts())) showWorkbenchTab(WorkbenchTab::Changes);
      ImGui::SameLine(0, 10);
      if (ghostButton(locales::WorkbenchRerereOpen())) rerere.openRerere();
    }
    // The buttons at the end of the row, laid out right to left.
    std::vector<std::pair<std::string, std::function<void()>>> buttons;
    // Both stay empty unless their case fills them: runText during a bisect run, continueLabel
    // outside a bisect.
    std::string runText;
    std::string continueLabel;
    if (bisect && bisectRun.runningHere()) {
      runText = locales::WorkbenchBisectRunBanner();
      buttons.push_back({locales::WorkbenchBisectRunCancel(), [this] { bisectRun.cancelBisectRun(); }});
    } else if (bisect) {
      buttons.push_back({locales::WorkbenchBisectGood(), [this] { operation.bisectMark("good"); }});
      buttons.push_back({locales::WorkbenchBisectBad(), [this] { operation.bisectMark("bad"); }});
      buttons.push_back({locales::WorkbenchBisectSkip(), [this] { operation.bisectMark("skip"); }});
    } else {
      // Copied so that the callbacks capture their own string instead of a reference into
      // shownState.
      const std::string stopped = op.Stopped;
      if (reword.rebaseRewordPending.count(stopped))
        buttons.push_back({locales::WorkbenchRewordApply(), [this, stopped] { reword.applyRebaseReword(stopped); }});
      if (split.canSplitRebaseHead(stopped))
        buttons.push_back(
            {locales::WorkbenchSplitRebaseAction(), [this, stopped] { split.requestSplitCommit(stopped); }});
      // git has no skip for a merge: a button there would do nothing.
      if (op.Kind != "merge")
        buttons.push_back({locales::WorkbenchOperationSkip(), [this] { operation.skipOperation(); }});
      continueLabel = locales::WorkbenchContinue();
      buttons.push_back({continueLabel, [this] { operation.continueOperation(); }});
    }
    // While a bisect run is going, its cancel button is the only one offered, so Abort is left
    // out.
    if (!(bisect && bisectRun.runningHere())) {
      buttons.push_back({locales::WorkbenchAbort(), [this] {
                           requestConfirm(AbortOperationConfirm{});
                           if (host) host->Refresh();
                         }});
    }
    // Each item adds its width plus a 10 px gap, the last one too, and the + 10 below takes that
    // surplus back. Widths 60, 80 and 50 give 220, so the row starts at left + w - 226 and ends at
    // left + w - 16. The first button pushed is leftmost and the last ends at the margin.
    float total = 0;
    for (const auto& b : buttons) total += ghostWidth(b.first) + 10;
    if (!runText.empty()) total += textSize(runText, 11).x + 10;
    ImGui::SetCursorScreenPos(ImVec2(left + w - 16 - total + 10, rowY));
    if (!runText.empty()) {
      drawText(runText, 11, p.Warning);
      ImGui::SameLine(0, 10);
    }
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, rowY - 4));
    for (size_t i = 0; i < buttons.size(); ++i) {
      if (i) ImGui::SameLine(0, 10);
      // Continue is recognised by its label and is disabled while conflicts remain; the other
      // buttons stay enabled.
      const bool enabled = buttons[i].first != continueLabel || op.Conflicts <= 0;
      if (ghostButton(buttons[i].first, enabled)) buttons[i].second();
    }
    gapY(4);
    const std::string hint = operationHint(op, shownState.gitStatus->Head, bisectRun.runningHere());
    if (!hint.empty()) {
      indent(left, 40);
      drawText(hint, 11, p.TextMuted, Stack::UI, Weight::Regular, w - 56);
      gapY(10);
    }
    // Drawn inside the block so the banner's background covers the plan too, aligned with the
    // hint.
    if (op.Kind == "rebase" && !op.Todos.empty()) rebasePlanEditor(left + 40, w - 56);
  });
  ImGui::PopStyleVar();
}

void App::rebasePlanEditor(float left, float width) {
  const designPalette& p = frame().pal;
  const model::Operation& op = shownState.gitStatus->Operation;
  const std::vector<std::string>& todos = op.Todos;
  // Only the first shown lines get rows, while n stays the full count for the Down button and the
  // line about the rest.
  const size_t n = todos.size(), shown = std::min(n, kRebasePlanRows);
  indent(left, 0);
  const float rowY = ImGui::GetCursorScreenPos().y;
  drawText(locales::WorkbenchRebaseTodos(), 10.5f, p.TextFaint);
  const std::string autosquash = locales::WorkbenchRebaseAutosquash();
  ImGui::SetCursorScreenPos(ImVec2(left + width - ghostWidth(autosquash), rowY - 4));
  if (ghostButton(autosquash)) rebasePlan.autosquashRebaseTodos();
  gapY(2);
  indent(left, 0);
  // The binding is rebuilt on each call, so it points at selection state in rebasePlan, which
  // outlives the call.
  SelectListBinding b{&rebasePlan.selected, &rebasePlan.chosen, &rebasePlan.anchor};
  SelectListRows rows;
  rows.count = shown;
  // The index keeps equal lines apart: "exec make" at rows 2 and 5 becomes "exec make:2" and "exec
  // make:5".
  rows.key = [&todos](size_t i) { return todos[i] + ":" + std::to_string(i); };
  rows.label = [&todos](size_t i) { return todos[i]; };
  SelectListOptions opts;
  opts.rowHeight = 28;
  // Tall enough for exactly the shown rows: 5 rows take 140 px.
  opts.size = ImVec2(width, 28.f * static_cast<float>(shown));
  opts.reorder = true;
  const SelectListResult r = selectList("##rebasePlan", b, rows, opts, [&](const SelectListRow& row) {
    const int i = static_cast<int>(row.index);
    const std::string& raw = todos[row.index];
    // A queued reword waits at an edit stop: the row shows the reword chosen.
    const bool queued = reword.rewordQueuedAt(raw);
    const std::string line = rebasePlanLineShown(raw, queued);
    // Rows repeat the same button labels, so the index goes into the ImGui ID to tell them apart.
    ImGui::PushID(i);
    // The buttons sit at the row's end; the line takes what is left.
    std::vector<std::pair<std::string, std::function<void()>>> acts;
    // Up and Down must stay first in acts, because the enabled checks below go by positions 0 and
    // 1.
    acts.push_back({locales::WorkbenchRebaseTodoUp(), [this, i] { rebasePlan.moveRebaseTodo(i, -1); }});
    acts.push_back({locales::WorkbenchRebaseTodoDown(), [this, i] { rebasePlan.moveRebaseTodo(i, +1); }});
    for (const RebaseTodoAction& a : rebaseTodoActions(raw, queued)) {
      if (a.verb == "reword") {
        acts.push_back({msg::T(a.key), [this, i, raw] { reword.openRebaseReword(i, raw); }});
      } else {
        // Another action replaces the reword: its queued message goes once git's plan has it.
        acts.push_back({msg::T(a.key), [this, i, raw, verb = a.verb] {
                          rebasePlan.setRebaseTodo(i, verb, [this, raw] { reword.dropQueuedReword(raw); });
                        }});
      }
    }
    float total = 0;
    // With a right edge at 700 and widths 30, 40 and 50, total is 144: the line must end by 548,
    // and the buttons run from 556 to 692.
    for (const auto& a : acts) total += ghostWidth(a.first) + 8;
    const float lineRight = row.max.x - total - 8;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 ls = textSize(line, 10, Stack::Mono);
    // Cuts a long line off before the buttons. The max keeps the rectangle from inverting when the
    // buttons are wider than the row.
    dl->PushClipRect(row.min, ImVec2(std::max(row.min.x, lineRight), row.max.y), true);
    drawTextAt(dl, ImVec2(row.min.x + 4, row.min.y + (row.max.y - row.min.y - ls.y) / 2), line, 10, p.TextMuted,
               Stack::Mono);
    dl->PopClipRect();
    probeItem("todo:" + line, row.min, ImVec2(lineRight, row.max.y));
    ImGui::SetCursorScreenPos(ImVec2(lineRight + 8, row.min.y + 1));
    for (size_t k = 0; k < acts.size(); ++k) {
      if (k) ImGui::SameLine(0, 8);
      bool enabled = true;
      if (k == 0) enabled = i > 0;
      // Compares with n, not shown, so the last visible line can still move down among the lines
      // not listed.
      if (k == 1) enabled = static_cast<size_t>(i) + 1 < n;
      if (ghostButton(acts[k].first, enabled)) acts[k].second();
    }
    // The row may show the line clipped, so hovering anywhere on it, buttons included, gives the
    // whole text.
    if (ImGui::IsMouseHoveringRect(row.min, row.max)) listRowTooltip(line);
    ImGui::PopID();
  });
  // The list reports the row a line was dropped on; the plan wants the
  // position it goes before, which lies past that row when the line moves down.
  if (r.moved) {
    // Dragging row 1 of A B C D onto row 3 passes position 4 and gives A C D B; dragging row 3
    // onto row 1 passes 1 and gives A D B C.
    const auto [from, onto] = *r.moved;
    rebasePlan.reorderRebaseTodo(from, onto > from ? onto + 1 : onto);
  }
  if (n > kRebasePlanRows) {
    indent(left, 0);
    drawText(locales::WorkbenchRebaseTodosMore(std::to_string(n - kRebasePlanRows)), 10, p.TextFaint);
  }
  gapY(10);
}

}  // namespace fq::views
