// The welcome page, the bare and operation banners with the rebase plan
// editor, and the first-run onboarding dialog.
//
// Index:
//   [SECTION] rules (pure)
//   [SECTION] welcome page
//   [SECTION] banners
//   [SECTION] onboarding
#include "views/welcome.h"

#include <algorithm>
#include <cctype>

#include <imgui.h>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/app.h"
#include "views/catalog.h"
#include "views/format.h"
#include "views/icons.h"
#include "views/widgets.h"

namespace fq::views {

// [SECTION] rules (pure)

std::string operationHint(const model::Operation& op, const std::string& head, bool bisectRunRunning) {
  // The checks run from the most specific state to the least: no operation gives an empty hint, a
  // bisect returns before conflicts are looked at, and conflicts outrank anything said about a
  // rebase step. Only "rebase" and "am" go past the fourth check, so a merge with no conflicts
  // gets the plain continue hint.
  if (op.Kind.empty()) return {};
  if (op.Kind == "bisect")
    return bisectRunRunning ? locales::WorkbenchBisectRunBannerHint() : locales::WorkbenchOperationHintBisect();
  if (op.Conflicts > 0) return locales::WorkbenchOperationHintConflicts();
  if (op.Kind != "rebase" && op.Kind != "am") return locales::WorkbenchOperationHintContinue();
  const std::string stopped = base::TrimSpaceCopy(op.Stopped);
  const std::string detail = base::TrimSpaceCopy(op.Detail);
  // An edit stop counts only while HEAD is still the commit git stopped at. Once the user commits
  // or amends there, the ids differ and the step hint below is used. The empty check keeps a blank
  // id from matching a blank head.
  if (op.EditStop && !stopped.empty() && base::ToLowerASCII(stopped) == base::ToLowerASCII(base::TrimSpace(head))) {
    // With no detail to show, the commit id is cut to 12 characters: "0123456789abcdef" becomes
    // "0123456789ab".
    const std::string step = detail.empty() ? base::TrimSpaceCopy(stopped.substr(0, 12)) : detail;
    return locales::WorkbenchOperationHintEditStop(step);
  }
  if (!detail.empty()) return locales::WorkbenchOperationHintRebaseStep(detail);
  return locales::WorkbenchOperationHintContinue();
}

// Appends progress when there is a total: name "Rebase" with Step 2 and Total 5 gives "Rebase
// 2/5".
std::string operationBannerLabel(const std::string& name, const model::Operation& op) {
  // Without a positive total the name stands alone, so no "0/0" is ever shown.
  if (op.Total <= 0) return name;
  return name + " " + std::to_string(op.Step) + "/" + std::to_string(op.Total);
}

// Takes the first word of a plan line in lower case, so "  Pick abc123 Fix" gives "pick". A line
// of one word has no blank to find, and substr then takes it whole; a blank line gives an empty
// verb.
std::string rebaseTodoVerb(const std::string& line) {
  const std::string_view t = base::TrimSpace(line);
  const size_t end = t.find_first_of(" \t");
  return base::ToLowerASCII(t.substr(0, end));
}

// Offers the verbs a line does not already have, knowing git's one-letter forms as well: "s
// abc123" gives drop, reword, edit and fixup. A verb not named here, such as "pick", gets all
// five. The order of this list is the order of the buttons in rebasePlanEditor.
std::vector<RebaseTodoAction> rebaseTodoActions(const std::string& line) {
  const std::string v = rebaseTodoVerb(line);
  // A dropped line can only be brought back first; the other verbs are offered again once it is a
  // pick.
  if (v == "drop" || v == "d") return {{"workbenchRebaseTodoKeep", "pick"}};
  std::vector<RebaseTodoAction> out = {{"workbenchRebaseTodoDrop", "drop"}};
  if (v != "squash" && v != "s") out.push_back({"workbenchRebaseTodoSquash", "squash"});
  if (v != "reword" && v != "r") out.push_back({"workbenchRebaseTodoReword", "reword"});
  if (v != "edit" && v != "e") out.push_back({"workbenchRebaseTodoEdit", "edit"});
  if (v != "fixup" && v != "f") out.push_back({"workbenchRebaseTodoFixup", "fixup"});
  return out;
}

namespace {

// Draws `body` over a filled, bordered rectangle that grows with what it draws.
void filledBlock(Color fill, Color border, bool borderBottom, float radius, float width,
                 const std::function<void()>& body) {
  // The height is known only after `body` has run, yet the fill must lie under it. So the body is
  // drawn into channel 1, the background into channel 0 afterwards, and the merge puts channel 0
  // first. ImGui does not nest splits of one draw list, so `body` must not split this one again.
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::BeginGroup();
  // An empty item of the full width makes the group at least as wide as the block, whatever the
  // body draws.
  ImGui::Dummy(ImVec2(width, 0));
  body();
  ImGui::EndGroup();
  const ImVec2 max(pos.x + width, ImGui::GetItemRectMax().y);
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(pos, max, col(fill), radius);
  if (borderBottom) {
    // Half a pixel up keeps the one-pixel line inside the block's bottom edge.
    dl->AddLine(ImVec2(pos.x, max.y - 0.5f), ImVec2(max.x, max.y - 0.5f), col(border));
  } else {
    dl->AddRect(pos, max, col(border), radius);
  }
  dl->ChannelsMerge();
}

// Moves the cursor `dx` right of the block's left edge for the next item.
void indent(float left, float dx) { ImGui::SetCursorScreenPos(ImVec2(left + dx, ImGui::GetCursorScreenPos().y)); }

// The text starts 24 pixels in: 14 for the icon and 10 of gap. It is drawn last, so a caller's
// SameLine continues after the text.
void iconText(const char* icon, const std::string& text, float size, Color c) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  drawIcon(ImGui::GetWindowDrawList(), icon, ImVec2(pos.x, pos.y + 1), 14, col(c));
  ImGui::SetCursorScreenPos(ImVec2(pos.x + 14 + 10, pos.y));
  drawText(text, size, c);
}

// Places the next buttons from the right edge: `widths` of ghost buttons with the given labels.
float ghostWidth(const std::string& label) { return textSize(label, 12.5f).x + 28; }

}  // namespace

// [SECTION] welcome page

void App::welcomeRecentEntry(const model::RecentRepo& r, float width) {
  const designPalette& p = frame().pal;
  // The entries share the ids "##recent" and "##recentMenu"; the path keeps them apart, which
  // needs each path to be listed once.
  ImGui::PushID(r.Path.c_str());
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const float h = 28 + 16;
  // The invisible button is the entry's only layout item. The rest is painted over it at absolute
  // positions through the draw list, so it does not move the cursor. The hover test and the
  // context menu below both refer to the last item, so no other item may come between.
  const bool pressed = ImGui::InvisibleButton("##recent", ImVec2(width, h));
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (hovered) dl->AddRectFilled(pos, ImVec2(pos.x + width, pos.y + h), col(p.Hover), 6);
  const ImVec2 box(pos.x + 10, pos.y + 8);
  dl->AddRectFilled(box, ImVec2(box.x + 28, box.y + 28), col(p.ChromeAlt), 6);
  drawIcon(dl, "iconBranch", ImVec2(box.x + 7.5f, box.y + 7.5f), 13, col(p.TextMuted));
  // `right` is the edge the name and path may reach. With a branch 40 wide in an entry 420 wide it
  // starts at 410, the chip begins at 356, and the text ends at 346.
  float right = pos.x + width - 10;
  if (!r.Branch.empty()) {
    const ImVec2 bs = textSize(r.Branch, 10, Stack::Mono);
    const ImVec2 chip(right - bs.x - 14, pos.y + (h - bs.y - 4) / 2);
    dl->AddRectFilled(chip, ImVec2(right, chip.y + bs.y + 4), col(p.ChromeAlt), 3);
    drawTextAt(dl, ImVec2(chip.x + 7, chip.y + 2), r.Branch, 10, p.TextSoft, Stack::Mono);
    right = chip.x - 10;
  }
  const float textX = box.x + 28 + 10;
  // In a narrow entry the chip can reach left of the text; the max then gives an empty clip
  // rectangle rather than an inverted one.
  ImGui::PushClipRect(ImVec2(textX, pos.y), ImVec2(std::max(textX, right), pos.y + h), true);
  const ImVec2 ns = textSize(r.Name, 13);
  const ImVec2 ps = textSize(r.Path, 10, Stack::Mono);
  // Name, one pixel of gap and path are centred as one block in the 44 pixels of the entry.
  const float top = pos.y + (h - ns.y - 1 - ps.y) / 2;
  drawTextAt(dl, ImVec2(textX, top), r.Name, 13, p.Text);
  drawTextAt(dl, ImVec2(textX, top + ns.y + 1), r.Path, 10, p.TextMuted, Stack::Mono);
  ImGui::PopClipRect();
  probeItem("recent:" + r.Path, pos, ImVec2(pos.x + width, pos.y + h));
  if (pressed) openRepo(r.Path);
  if (ImGui::BeginPopupContextItem("##recentMenu")) {
    const std::string forget = locales::WorkbenchForgetRecent();
    if (ImGui::MenuItem(forget.c_str())) forgetRecent(r.Path);
    probeItem("menu:" + forget, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImGui::EndPopup();
  }
  ImGui::PopID();
}

void App::workbenchWelcome() {
  const designPalette& p = frame().pal;
  const Workbench& wb = workbench;
  const ImVec2 page = ImGui::GetContentRegionAvail();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddRectFilled(origin, ImVec2(origin.x + page.x, origin.y + page.y), col(p.Background));
  // With a project service the card is narrower and never lists recent repositories, even when
  // there are some.
  const bool rail = static_cast<bool>(services.Projects);
  // The page's width limits the card too: at 400 wide it gets (400 - 56) * 0.92, about 316,
  // instead of 440 or 520.
  const float cardW = std::min(rail ? 440.f : 520.f, std::max(0.f, page.x - 56) * 0.92f);
  // The card is centred on the height it had last frame; the first frame
  // measures it.
  const float top = std::max(origin.y + 24, origin.y + (page.y - welcome.cardHeight) / 2);
  const float left = origin.x + std::max(28.f, (page.x - cardW) / 2);
  ImGui::SetCursorScreenPos(ImVec2(left, top));
  ImGui::BeginGroup();
  // With no vertical spacing, the items of the card are separated only by the explicit gapY calls.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
  filledBlock(p.Surface, p.BorderStrong, false, 10, cardW, [&] {
    // Header: brand, wordmark and the two actions.
    gapY(12);
    indent(left, 14);
    const float rowY = ImGui::GetCursorScreenPos().y;
    brandLogo(theme.Dark, 22, p.Accent);
    ImGui::SameLine(0, 8);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, rowY + 3));
    wordmark(13, p.TextSoft);
    const std::string open = locales::WorkbenchOpenRepo(), clone = locales::WorkbenchClone();
    const float openW = textSize(open, 12.5f).x + 28;
    ImGui::SameLine(0, 8);
    // Both buttons are placed from the right edge, so their widths must be known before they are
    // drawn. In a card of 520 with buttons 88 and 68 wide the first starts at 342 and the second
    // ends at 506, which leaves the 14 pixel margin.
    ImGui::SetCursorScreenPos(ImVec2(left + cardW - 14 - ghostWidth(clone) - 8 - openW, rowY - 2));
    if (actionButton(open, true)) openRepoDialog();
    ImGui::SameLine(0, 8);
    if (actionButton(clone, false)) {
      // Only the flag is raised here; the refresh asks for a frame that takes it into account.
      create.cloneOpen = true;
      if (host) host->Refresh();
    }
    gapY(12);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float lineY = ImGui::GetCursorScreenPos().y;
    dl->AddLine(ImVec2(left, lineY), ImVec2(left + cardW, lineY), col(p.Border));
    // Body.
    if (rail || wb.gitRecent.empty()) {
      gapY(20);
      indent(left, 16);
      displayTitle(locales::WelcomeOpenTitle(), 18, p.Text);
      gapY(8);
      indent(left, 16);
      drawText(rail ? locales::WelcomeRailBody() : locales::WelcomeOpenBody(), 13, p.TextMuted, Stack::UI,
               Weight::Regular, std::min(400.f, cardW - 32));
      gapY(20);
    } else {
      gapY(10);
      indent(left, 14);
      drawText(locales::WorkbenchRecent(), 10, p.TextMuted, Stack::UI, Weight::SemiBold);
      gapY(6);
      for (const model::RecentRepo& r : wb.gitRecent) {
        indent(left, 10);
        welcomeRecentEntry(r, cardW - 20);
        gapY(2);
      }
      gapY(6);
    }
    const float footY = ImGui::GetCursorScreenPos().y;
    dl->AddLine(ImVec2(left, footY), ImVec2(left + cardW, footY), col(p.Border));
    gapY(8);
    indent(left, 14);
    drawText(locales::WelcomeOpenHint(), 10.5f, p.TextMuted, Stack::UI, Weight::Regular, cardW - 28);
    gapY(12);
  });
  ImGui::PopStyleVar();
  ImGui::EndGroup();
  probeItem("welcomeCard", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  // Read after EndGroup, when the last item is the whole card; the next frame centres with it. A
  // card that changes height is therefore off centre for one frame.
  welcome.cardHeight = ImGui::GetItemRectSize().y;
}

// [SECTION] banners

void App::bareBanner() {
  // Draws nothing and takes no room for a repository with a work tree.
  if (!workbench.gitRepo.Bare) return;
  const designPalette& p = frame().pal;
  const float w = ImGui::GetContentRegionAvail().x;
  const float left = ImGui::GetCursorScreenPos().x;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10, 0));
  filledBlock(p.InfoWash, p.Border, true, 0, w, [&] {
    gapY(9);
    indent(left, 16);
    const float rowY = ImGui::GetCursorScreenPos().y;
    iconText("iconWarning", locales::WorkbenchBareTitle(), 11.5f, p.Accent);
    const std::string history = locales::WorkbenchHistory(), worktrees = locales::WorkbenchWorktrees();
    // Lifted 4 pixels because the buttons are taller than the title, so their labels sit on its
    // line.
    ImGui::SetCursorScreenPos(ImVec2(left + w - 16 - ghostWidth(worktrees) - 10 - ghostWidth(history), rowY - 4));
    if (ghostButton(history)) showWorkbenchTab(2);
    ImGui::SameLine(0, 10);
    if (ghostButton(worktrees)) openWorktrees();
    gapY(4);
    // 40 is the 16 of margin plus the 24 that iconText puts before its text, so the hint lines up
    // under the title. The wrap width takes off the same 40 and a right margin of 16.
    indent(left, 40);
    drawText(locales::WorkbenchBareHint(), 11, p.TextMuted, Stack::UI, Weight::Regular, w - 56);
    gapY(10);
  });
  ImGui::PopStyleVar();
}

void App::operationBanner() {
  // The status must be loaded before this is called, as it is dereferenced ahead of the check for
  // an operation.
  const model::Operation& op = workbench.gitStatus->Operation;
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
      ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, rowY - 4));
      if (ghostButton(locales::WorkbenchConflicts())) showWorkbenchTab(1);
      ImGui::SameLine(0, 10);
      if (ghostButton(locales::WorkbenchRerereOpen())) openRerere();
    }
    // The buttons at the end of the row, laid out right to left.
    std::vector<std::pair<std::string, std::function<void()>>> buttons;
    std::string runText;
    std::string continueLabel;
    // Three sets of buttons: a running bisect script can only be cancelled, a manual bisect is
    // marked good, bad or skip, and other operations are skipped or continued, with reword and
    // split added where the stopped commit allows them.
    if (bisect && operation.bisectRunRunning) {
      runText = locales::WorkbenchBisectRunBanner();
      buttons.push_back({locales::WorkbenchBisectRunCancel(), [this] { cancelBisectRun(); }});
    } else if (bisect) {
      buttons.push_back({locales::WorkbenchBisectGood(), [this] { bisectMark("good"); }});
      buttons.push_back({locales::WorkbenchBisectBad(), [this] { bisectMark("bad"); }});
      buttons.push_back({locales::WorkbenchBisectSkip(), [this] { bisectMark("skip"); }});
    } else {
      // A copy, which the callbacks below capture by value, so they do not depend on the status it
      // came from.
      const std::string stopped = op.Stopped;
      if (reword.rebaseRewordPending.count(stopped))
        buttons.push_back({locales::WorkbenchRewordApply(), [this, stopped] { reword.applyRebaseReword(stopped); }});
      if (canSplitRebaseHead(stopped))
        buttons.push_back({locales::WorkbenchSplitRebaseAction(), [this, stopped] { requestSplitCommit(stopped); }});
      // git has no skip for a merge: a button there would do nothing.
      if (op.Kind != "merge") buttons.push_back({locales::WorkbenchOperationSkip(), [this] { skipOperation(); }});
      continueLabel = locales::WorkbenchContinue();
      buttons.push_back({continueLabel, [this] { continueOperation(); }});
    }
    // A running bisect script has its own cancel button, so abort is left out until it ends.
    if (!(bisect && operation.bisectRunRunning)) {
      buttons.push_back({locales::WorkbenchAbort(), [this] {
                           // Nothing is aborted by the press itself; it only asks for the
                           // confirmation.
                           requestConfirm(AbortOperationConfirm{});
                           if (host) host->Refresh();
                         }});
    }
    // The row is measured first, then drawn left to right from where it must start to end 16
    // pixels before the edge. Buttons of 60 and 80 give a total of 160, the last gap included;
    // adding 10 back starts the row 166 before the edge, and 60 + 10 + 80 ends it at 16. This
    // relies on ghostWidth matching what ghostButton draws.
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
      // The continue button is known by its label and is disabled while conflicts remain. During a
      // bisect `continueLabel` stays empty, so no button is held back.
      const bool enabled = buttons[i].first != continueLabel || op.Conflicts <= 0;
      if (ghostButton(buttons[i].first, enabled)) buttons[i].second();
    }
    gapY(4);
    const std::string hint = operationHint(op, workbench.gitStatus->Head, operation.bisectRunRunning);
    if (!hint.empty()) {
      indent(left, 40);
      drawText(hint, 11, p.TextMuted, Stack::UI, Weight::Regular, w - 56);
      gapY(10);
    }
    // An "am" has hints like a rebase's but no plan to edit here.
    if (op.Kind == "rebase" && !op.Todos.empty()) rebasePlanEditor(left + 40, w - 56);
  });
  ImGui::PopStyleVar();
}

void App::rebasePlanEditor(float left, float width) {
  const designPalette& p = frame().pal;
  const model::Operation& op = workbench.gitStatus->Operation;
  const std::vector<std::string>& todos = op.Todos;
  // Only the first `kRebasePlanRows` lines are drawn; a line below the list counts the others. `n`
  // stays the full length, which the move buttons need.
  const size_t n = todos.size(), shown = std::min(n, kRebasePlanRows);
  indent(left, 0);
  const float rowY = ImGui::GetCursorScreenPos().y;
  drawText(locales::WorkbenchRebaseTodos(), 10.5f, p.TextFaint);
  const std::string autosquash = locales::WorkbenchRebaseAutosquash();
  ImGui::SetCursorScreenPos(ImVec2(left + width - ghostWidth(autosquash), rowY - 4));
  if (ghostButton(autosquash)) autosquashRebaseTodos();
  gapY(2);
  indent(left, 0);
  // The selection lives in `rebasePlan`, outside this call, so it lasts from frame to frame.
  SelectListBinding b{&rebasePlan.selected, &rebasePlan.chosen, &rebasePlan.anchor};
  SelectListRows rows;
  rows.count = shown;
  // Two plan lines may have the same text; the index keeps their keys apart, as in "pick a:0" and
  // "pick a:2". It also means that a line's key changes when it moves.
  rows.key = [&todos](size_t i) { return todos[i] + ":" + std::to_string(i); };
  rows.label = [&todos](size_t i) { return todos[i]; };
  SelectListOptions opts;
  opts.rowHeight = 28;
  // Exactly as high as its rows, 140 for five, so the list fits them without scrolling of its own.
  opts.size = ImVec2(width, 28.f * static_cast<float>(shown));
  opts.reorder = true;
  const SelectListResult r = selectList("##rebasePlan", b, rows, opts, [&](const SelectListRow& row) {
    const int i = static_cast<int>(row.index);
    const std::string& line = todos[row.index];
    // The rows repeat the same button labels, so the row number has to be part of their ids.
    ImGui::PushID(i);
    // The buttons sit at the row's end; the line takes what is left.
    std::vector<std::pair<std::string, std::function<void()>>> acts;
    // Up and down must stay first and second: the loop that draws the buttons decides by position
    // which of them to disable.
    acts.push_back({locales::WorkbenchRebaseTodoUp(), [this, i] { moveRebaseTodo(i, -1); }});
    acts.push_back({locales::WorkbenchRebaseTodoDown(), [this, i] { moveRebaseTodo(i, +1); }});
    for (const RebaseTodoAction& a : rebaseTodoActions(line)) {
      if (a.verb == "reword") {
        // Reword goes through its own step with the line's text instead of setting the verb at
        // once as the others do.
        acts.push_back({msg::T(a.key), [this, i, line] { reword.openRebaseReword(i, line); }});
      } else {
        // The verb is copied because `a` refers into a temporary list that is gone after this
        // loop, while the callback runs later.
        acts.push_back({msg::T(a.key), [this, i, verb = a.verb] { setRebaseTodo(i, verb); }});
      }
    }
    float total = 0;
    for (const auto& a : acts) total += ghostWidth(a.first) + 8;
    // Each button counts with a gap of 8. Widths of 50 and 60 give a total of 126, so the text
    // stops 134 before the row's right edge, the buttons start at 126 and the last one ends 8
    // short of the edge.
    const float lineRight = row.max.x - total - 8;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 ls = textSize(line, 10, Stack::Mono);
    // When the buttons need more than the row's width, the max leaves an empty clip rectangle and
    // the text is not drawn.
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
      // Compared with the whole plan, not the rows shown, so the last visible line can still move
      // down among the hidden ones.
      if (k == 1) enabled = static_cast<size_t>(i) + 1 < n;
      if (ghostButton(acts[k].first, enabled)) acts[k].second();
    }
    if (ImGui::IsMouseHoveringRect(row.min, row.max)) listRowTooltip(line);
    ImGui::PopID();
  });
  // The list reports the row a line was dropped on; the plan wants the
  // position it goes before, which lies past that row when the line moves down.
  if (r.moved) {
    const auto [from, onto] = *r.moved;
    // Dragging row 1 onto row 3 passes 4, before which it belongs; dragging row 3 onto row 1
    // passes 1 unchanged.
    reorderRebaseTodo(from, onto > from ? onto + 1 : onto);
  }
  if (n > kRebasePlanRows) {
    indent(left, 0);
    drawText(locales::WorkbenchRebaseTodosMore(std::to_string(n - kRebasePlanRows)), 10, p.TextFaint);
  }
  gapY(10);
}

// [SECTION] onboarding

void App::MaybeShowOnboarding() {
  // Opens the dialog only for a user who has not finished it, in a window that has not closed it,
  // with no repository open. The check for an already open dialog makes repeated calls harmless,
  // without a refresh for each.
  if (settings.OnboardingDone || onboarding.onboardingClosed || onboarding.onboardingOpen ||
      !workbench.gitRepo.Root.empty())
    return;
  onboarding.onboardingOpen = true;
  if (host) host->Refresh();
}

void App::dismissOnboarding(bool openPicker) {
  // Closed in this window even when the settings cannot be written.
  onboarding.onboardingOpen = false;
  // MaybeShowOnboarding checks this flag beside the saved setting, so a failed write cannot bring
  // the dialog back in this window.
  onboarding.onboardingClosed = true;
  updateSettings([](config::Settings& s) -> Err {
    s.OnboardingDone = true;
    return nullptr;
  });
  // The picker comes after the onboarding flag is cleared, so the two dialogs are not both marked
  // open.
  if (openPicker) openRepoDialog();
  if (host) host->Refresh();
}

void App::onboardingModal() {
  if (!onboarding.onboardingOpen) return;
  // The dialog gets the open flag itself, and the buttons in the body clear that same flag through
  // dismissOnboarding.
  designModal(
      onboarding.onboardingOpen, locales::OnboardingTitle(),
      [&] {
        const designPalette& p = frame().pal;
        const float w = ImGui::GetContentRegionAvail().x;
        drawText(locales::OnboardingIntro(), 12, p.TextMuted, Stack::UI, Weight::Regular, w);
        const struct {
          const char* icon;
          std::string title, body;
        } points[] = {
            {"iconFolder", locales::OnboardingOpenTitle(), locales::OnboardingOpenBody()},
            {"iconCheck", locales::OnboardingLoopTitle(),
             locales::OnboardingLoopBody(shortcutFor("windows", {"⌘", "⏎"}))},
            {"iconSparkles", locales::OnboardingAITitle(), locales::OnboardingAIBody()},
            {"iconUndo", locales::OnboardingRecoveryTitle(), locales::OnboardingRecoveryBody()},
        };
        for (const auto& pt : points) {
          gapY(12);
          const ImVec2 pos = ImGui::GetCursorScreenPos();
          drawIcon(ImGui::GetWindowDrawList(), pt.icon, ImVec2(pos.x, pos.y + 1), 15, col(p.TextMuted));
          // 25 is the 15 of the icon plus a gap of 10, and the body's wrap width is reduced by the
          // same amount.
          ImGui::SetCursorScreenPos(ImVec2(pos.x + 25, pos.y));
          // The group makes this column its left edge, so the body starts under the title and not
          // under the icon.
          ImGui::BeginGroup();
          drawText(pt.title, 12, p.Text, Stack::UI, Weight::Medium);
          gapY(2);
          drawText(pt.body, 11, p.TextMuted, Stack::UI, Weight::Regular, w - 25);
          ImGui::EndGroup();
        }
        gapY(16);
        if (ghostButton(locales::OnboardingSkip())) dismissOnboarding(false);
        ImGui::SameLine(0, 8);
        if (ghostButton(locales::WorkbenchNewRepository())) {
          // Passing false closes the dialog without the repository picker, since this button leads
          // to a different step. The clone button below does the same.
          dismissOnboarding(false);
          NewRepository();
        }
        ImGui::SameLine(0, 8);
        if (ghostButton(locales::OnboardingClone())) {
          dismissOnboarding(false);
          create.cloneOpen = true;
          if (host) host->Refresh();
        }
        const std::string open = locales::OnboardingOpenRepo();
        ImGui::SameLine(0, 8);
        // Pushes the main button to the right edge: with 200 left and a label 70 wide it moves 102
        // right, past what the button needs. If too little room is left, the max keeps it where it
        // is rather than over the buttons before it.
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x -
                                                                  textSize(open, 12.5f).x - 28));
        if (actionButton(open, true)) dismissOnboarding(true);
      },
      560, 0, "onboarding");
}

}  // namespace fq::views
