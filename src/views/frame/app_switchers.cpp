// The repository and branch switchers under the toolbar chips, and closing
// the shown repository.
#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/ui/icons.h"
#include "views/ui/widgets.h"
#include "views/ui/popup.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include "base/text.h"

namespace fq::views {
namespace {

void sectionLabel(const std::string& text, float top, float bottom) {
  ImGui::Dummy(ImVec2(0, top));
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 7);
  drawText(text, 10, frame().pal.TextFaint, Stack::UI, Weight::SemiBold);
  ImGui::Dummy(ImVec2(0, bottom));
}

// The position is read before the first spacer, so the line lies 4 below the point where the
// cursor stood, is 1 high, and spans the width that is left.
void popoverDivider() {
  ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(0, 4));
  float w = ImGui::GetContentRegionAvail().x;
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(pos.x, pos.y + 4), ImVec2(pos.x + w, pos.y + 5),
                                            col(frame().pal.Border));
  ImGui::Dummy(ImVec2(0, 5));
}

// Opens a popover 320 wide whose height follows its content. The caller must call EndPopup when
// this returns true, and must not when it returns false.
bool beginPopover(const char* id) {
  const designPalette& p = frame().pal;
  ImGui::SetNextWindowSize(ImVec2(320, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(5, 5));
  ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 10);
  ImGui::PushStyleColor(ImGuiCol_PopupBg, ImVec4(p.Surface.R / 255.f, p.Surface.G / 255.f, p.Surface.B / 255.f, 1));
  ImGui::PushStyleColor(ImGuiCol_Border,
                        ImVec4(p.BorderStrong.R / 255.f, p.BorderStrong.G / 255.f, p.BorderStrong.B / 255.f, 1));
  bool open = beginPopupInWindow(id);
  // The colours and paddings are needed only while the window begins. They are popped whether or
  // not it opened, so the style stack stays balanced on the early return too.
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(2);
  return open;
}

}  // namespace

// One row of a switcher: icon, name over an optional sub-line, trailing text, check mark.
void popoverRow(const char* icon, const std::string& name, const std::string& sub, const std::string& trailing,
                bool active, const std::function<void()>& action) {
  const designPalette& p = frame().pal;
  ButtonStyle s;
  s.padX = 8;
  s.padY = 7;
  s.radius = 4;
  s.minWidth = ImGui::GetContentRegionAvail().x;
  // The content's width is the row without its padding of 8 on either side: a row 310 wide leaves
  // 294.
  const float full = s.minWidth - 16;
  // Serves for measuring and for painting: the size is worked out and returned in both cases, and
  // only draw puts anything on screen. Both uses must agree on the size, or the text would not fit
  // its box.
  auto content = [&](ImVec2 o, bool draw) {
    ImVec2 ns = textSize(name, 12);
    ImVec2 ss = sub.empty() ? ImVec2() : textSize(sub, 9.5f, Stack::Mono);
    ImVec2 tsz = trailing.empty() ? ImVec2() : textSize(trailing, 10, Stack::Mono);
    float colH = ns.y + (sub.empty() ? 0 : 1 + ss.y);
    if (draw) {
      ImDrawList* dl = ImGui::GetWindowDrawList();
      float x = o.x;
      if (icon) {
        drawIcon(dl, icon, ImVec2(x, o.y + (colH - 13) / 2), 13, col(p.TextMuted));
        x += 13 + 9;
      }
      // The right edge moves inwards as parts are placed: first the check mark, then the trailing
      // text, each followed by a gap of 9. With 294 of width and a check mark 8 wide, the trailing
      // text ends at 277. What lies left of the final edge belongs to the name.
      float right = o.x + full;
      if (active) {
        ImVec2 cs = textSize("✓", 11);
        right -= cs.x;
        drawTextAt(dl, ImVec2(right, o.y + (colH - cs.y) / 2), "✓", 11, p.Accent);
        right -= 9;
      }
      if (!trailing.empty()) {
        right -= tsz.x;
        drawTextAt(dl, ImVec2(right, o.y + (colH - tsz.y) / 2), trailing, 10, p.TextFaint, Stack::Mono);
        right -= 9;
      }
      // A long name or sub-line is cut off here instead of running into the trailing text.
      dl->PushClipRect(ImVec2(x, o.y), ImVec2(right, o.y + colH), true);
      drawTextAt(dl, ImVec2(x, o.y), name, 12, p.TextSoft);
      if (!sub.empty()) drawTextAt(dl, ImVec2(x, o.y + ns.y + 1), sub, 9.5f, p.TextFaint, Stack::Mono);
      dl->PopClipRect();
    }
    return ImVec2(full, colH);
  };
  // The sub-line is part of the identifier, so two repositories of the same name in different
  // folders remain separate rows.
  std::string id = name + "|" + sub;
  if (buttonBox(id.c_str(), name + (active ? " ✓" : ""), s, true, content) && action) action();
}

// Draws the repository switcher while its popup is open. The rows only lower repoPopoverOpen, and
// the popup itself is closed in one place at the end.
void App::repoPopover() {
  if (!beginPopover("##repoPopover")) {
    // ImGui can close a popup by itself, for instance after a click outside it. The flag then
    // follows, so that the two do not disagree.
    if (repoPopoverOpen && !ImGui::IsPopupOpen("##repoPopover")) repoPopoverOpen = false;
    return;
  }
  const designPalette& p = frame().pal;
  sectionLabel(locales::WorkbenchCurrentRepo(), 6, 2);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 7);
  ImVec2 pos = ImGui::GetCursorScreenPos();
  drawIcon(ImGui::GetWindowDrawList(), "iconFolder", pos, 13, col(p.TextMuted));
  ImGui::Dummy(ImVec2(13, 13));
  ImGui::SameLine(0, 6);
  drawText(shownState.gitRepo.Root, 9.5f, p.TextMuted, Stack::Mono);
  ImGui::Dummy(ImVec2(0, 8));
  // The recent list appears only when there is no project service.
  if (!services.Projects) {
    sectionLabel(locales::WorkbenchRecent(), 8, 3);
    for (const model::RecentRepo& r : workbench.gitRecent) {
      // The action gets its own copy of the path and so holds no reference into the list being
      // walked.
      std::string path = r.Path;
      popoverRow("iconFolder", r.Name, r.Path, r.Branch, r.Path == shownState.gitRepo.Root, [this, path] {
        repoPopoverOpen = false;
        openRepo(path);
      });
    }
  }
  popoverDivider();
  popoverRow("iconPlus", locales::WorkbenchOpenRepo(), "", "", false, [this] {
    repoPopoverOpen = false;
    welcome.openRepoDialog();
  });
  popoverRow("iconDownload", locales::WorkbenchClone(), "", "", false, [this] {
    repoPopoverOpen = false;
    create.cloneOpen = true;
    if (host) host->Refresh();
  });
  popoverRow("iconArrowLeft", locales::WorkbenchCloseRepo(), "", "", false, [this] { closeRepo(); });
  // CloseCurrentPopup works on the popup being drawn, so it has to come before EndPopup. This also
  // covers the close row, since closeRepo lowers the flag.
  if (!repoPopoverOpen) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// The branch switcher follows the same pattern as repoPopover: the flag follows ImGui on the early
// return, and a lowered flag closes the popup at the end.
void App::branchPopover() {
  if (!beginPopover("##branchPopover")) {
    if (branchPopoverOpen && !ImGui::IsPopupOpen("##branchPopover")) branchPopoverOpen = false;
    return;
  }
  const designPalette& p = frame().pal;
  sectionLabel(locales::WorkbenchSwitchBranchTitle(), 6, 2);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 7);
  ImVec2 pos = ImGui::GetCursorScreenPos();
  drawIcon(ImGui::GetWindowDrawList(), "iconBranch", pos, 13, col(p.TextMuted));
  ImGui::Dummy(ImVec2(13, 13));
  ImGui::SameLine(0, 6);
  drawText(workbench.branchPillLabel(), 10, p.TextSoft, Stack::Mono);
  ImGui::Dummy(ImVec2(0, 4));
  sectionLabel(locales::WorkbenchBranches(), 8, 3);
  int drawn = 0;
  for (const model::Branch& b : branches.gitBranches) {
    if (b.Remote) continue;
    // At most five local branches are listed, in the order of gitBranches. Remote ones are skipped
    // before counting and take up no place; the row at the bottom leads to the full list.
    if (drawn == 5) break;
    ++drawn;
    std::string name = b.Name;
    // A branch two commits ahead and one behind shows ↑2 ↓1. Without an upstream these counts have
    // nothing to refer to, so a short text takes their place.
    const std::string track = base::TrimSpace(b.Upstream).empty()
                                  ? locales::WorkbenchNoUpstreamShort()
                                  : "↑" + std::to_string(b.Ahead) + " ↓" + std::to_string(b.Behind);
    popoverRow("iconBranch", b.Name, b.LastSubject, track, b.Current, [this, name] {
                 branchPopoverOpen = false;
                 branches.switchBranch(name);
               });
  }
  // Reached with an empty list, and also when it holds nothing but remote branches.
  if (drawn == 0) {
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 8);
    drawText(locales::WorkbenchNoLocalBranches(), 11, p.TextMuted);
    ImGui::Dummy(ImVec2(0, 6));
  }
  popoverDivider();
  sectionLabel(locales::WorkbenchNewBranch(), 4, 6);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 7);
  std::string create = locales::WorkbenchCreateBranch();
  float btnW = textSize(create, 11.5f, Stack::UI, Weight::Medium).x + 18;
  // The field takes what the button leaves, less the gap of 6 between them and a right margin of
  // 7.
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - btnW - 6 - 7);
  const bool submitted = ImGui::InputTextWithHint("##newBranch", locales::WorkbenchNewBranch().c_str(),
                                                  &branches.gitNewBranch, ImGuiInputTextFlags_EnterReturnsTrue);
  probeItem("new-branch-name", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  ImGui::SameLine(0, 6);
  // A name git would refuse keeps the popover open with it, and says why.
  const std::string refused = branches.newBranchProblem(base::TrimSpaceCopy(branches.gitNewBranch));
  // True whenever the name cannot be used, whether it is empty or refused. The button and the
  // Enter key both go by it.
  bool blank = base::TrimSpace(branches.gitNewBranch).empty() || !refused.empty();
  // Enter creates as the button does, and only when the button could.
  if (secondaryButton(create, true, false, !blank) || (submitted && !blank)) {
    branchPopoverOpen = false;
    branches.createBranch();
  }
  if (!refused.empty()) {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 7);
    fieldError(refused);
  }
  ImGui::Dummy(ImVec2(0, 7));
  popoverDivider();
  // The number counts the whole list, remote branches included, so it can be larger than the
  // number of rows above.
  popoverRow("iconBranch", locales::WorkbenchViewAllBranches(), "", "×" + std::to_string(branches.gitBranches.size()), false, [this] {
    branchPopoverOpen = false;
    showWorkbenchTab(WorkbenchTab::Branches);
  });
  if (!branchPopoverOpen) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void App::closeRepo() {
  // An opening still under way is given up first: the sequence number moves on, then the cancel
  // function is called and cleared so that it cannot run a second time.
  if (workbench.gitOpenCancel) {
    gitOpenSeq.fetch_add(1);
    workbench.gitOpenCancel();
    workbench.gitOpenCancel = nullptr;
  }
  resetRepoSession();
  branchDetail.gitBranchTotal = 0;
  // Lowering the flags is enough to close the popovers: each one closes its popup when it finds
  // its flag down.
  repoPopoverOpen = branchPopoverOpen = false;
  if (host) host->Refresh();
}

}  // namespace fq::views
