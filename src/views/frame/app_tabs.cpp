// Repository tabs: the list of repositories a window has opened, kept in the
// settings, the close and cycle operations, and the strip at the top of the
// repository rail with its rows, context menu and splitter.
#include <algorithm>

#include <imgui.h>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/ui/icons.h"
#include "views/ui/widgets.h"
#include "views/ui/popup.h"

namespace fq::views {
namespace {

// The upper limit is exactly eight rows with their gaps: 8 * 36 + 7 * 2 = 302. A press of an arrow
// key moves the splitter by 18, half a row.
constexpr float kTabRow = 36, kTabGap = 2, kTabsMin = 40, kTabsMax = 302, kTabsStep = 18;

bool hasTab(const std::vector<std::string>& tabs, const std::string& root) {
  return std::find(tabs.begin(), tabs.end(), root) != tabs.end();
}

}  // namespace

// Reads the saved height. Zero or less counts as never set and gives the default. The number of
// tabs plays no part here; clampRepoTabsHeight takes it into account when the list is drawn.
float repoTabsHeightFromSettings(float stored) {
  if (stored <= 0) return kRepoTabsDefaultHeight;
  return std::clamp(stored, kTabsMin, kTabsMax);
}

// Limits the height to what the tabs can fill, so that no empty space is left under the last row.
// Three tabs need 3 * 36 + 2 * 2 = 112: a wish of 150 gives 112, and one of 20 gives 40. An empty
// list is measured as one tab.
float clampRepoTabsHeight(float h, size_t tabs) {
  const float n = static_cast<float>(std::clamp<size_t>(tabs, 1, kMaxRepoTabs));
  const float most = std::min(n * kTabRow + (n - 1) * kTabGap, kTabsMax);
  if (h < kTabsMin) return kTabsMin;
  return h > most ? most : h;
}

// Names a tab after the last part of its path, with trailing separators dropped first. If no
// usable name is left, the whole path is the label. Only an empty path therefore gives an empty
// label, which repoTabs relies on to show its text for no repository.
std::string repoTabLabel(const std::string& path) {
  std::string p = path;
  while (!p.empty() && (p.back() == '\\' || p.back() == '/')) p.pop_back();
  std::string last = repoName(p);
  if (last.empty() || last == "." || last == "\\") return path;
  return last;
}

// [SECTION] The tab list

void App::rememberRepoTab(const std::string& root) {
  const std::string r(base::TrimSpace(root));
  std::vector<std::string>& tabs = workbench.openRepoTabs;
  // A repository that already has a tab keeps its place, and nothing is saved again. This also
  // keeps the list free of duplicates, which the rows need because their ImGui identifiers come
  // from the root.
  if (r.empty() || hasTab(tabs, r)) return;
  tabs.push_back(r);
  // The oldest leave from the front; their memory stays until the window closes.
  if (tabs.size() > kMaxRepoTabs) tabs.erase(tabs.begin(), tabs.end() - kMaxRepoTabs);
  persistRepoTabs();
}

// Takes the tab out without switching the shown repository, unlike closeRepoTab. The session is
// forgotten even if the path had no tab.
void App::removeRepoTab(const std::string& path) {
  std::vector<std::string>& tabs = workbench.openRepoTabs;
  if (auto it = std::find(tabs.begin(), tabs.end(), path); it != tabs.end()) {
    tabs.erase(it);
    persistRepoTabs();
  }
  forgetRepoSession(path);
}

void App::persistRepoTabs() {
  // Without a settings service the list simply lasts as long as the window. Going on would make
  // updateSettings report an error and show a toast for each opened tab.
  if (!services.Settings) return;
  // The edit carries its own copy of the list, so it does not depend on openRepoTabs staying
  // unchanged.
  updateSettings([tabs = workbench.openRepoTabs](config::Settings& s) -> Err {
    s.Git.OpenRepos = tabs;
    return nullptr;
  });
}

// Closes one tab and, if it was the shown one, moves to a neighbour. root is still read after the
// erase, so it must not refer to an element of openRepoTabs; the strip passes strings from its own
// copy.
void App::closeRepoTab(const std::string& root) {
  Workbench& wb = workbench;
  std::vector<std::string>& tabs = wb.openRepoTabs;
  auto it = std::find(tabs.begin(), tabs.end(), root);
  if (it == tabs.end()) return;
  // The position is kept as a number because the erase makes the iterator invalid.
  const size_t at = static_cast<size_t>(it - tabs.begin());
  tabs.erase(it);
  persistRepoTabs();
  forgetRepoSession(root);
  if (root == wb.shown().gitRepo.Root) {
    if (!tabs.empty()) {
      // The tab that moved into the gap is opened, or the new last one if there is none. With A, B
      // and C, closing B (index 1) opens C, and closing C (index 2) gives min(2, 1) = 1 and opens
      // B.
      const std::string next = tabs[std::min(at, tabs.size() - 1)];
      // Emptied first so that the switch does not store the closed repository again.
      wb.shown().gitRepo = {};
      wb.shown().gitOpening = false;
      openRepo(next);
      return;
    }
    // That was the last tab: there is nothing to switch to, so the session is reset and the window
    // goes to its home page.
    resetRepoSession();
    push("/home");
  }
  if (host) host->Refresh();
}

void App::closeOtherRepoTabs(const std::string& root) {
  Workbench& wb = workbench;
  // Does nothing when there is no other tab to close, or when root has no tab itself.
  if (wb.openRepoTabs.size() < 2 || !hasTab(wb.openRepoTabs, root)) return;
  wb.openRepoTabs = {root};
  persistRepoTabs();
  forgetRepoSessionsExcept(root);
  // If the kept repository is the one on screen, the view stays as it is. Otherwise the shown
  // repository has just lost its tab, and the window moves to root, emptying the old one first as
  // closeRepoTab does.
  if (root == wb.shown().gitRepo.Root) {
    if (host) host->Refresh();
    return;
  }
  wb.shown().gitRepo = {};
  wb.shown().gitOpening = false;
  openRepo(root);
}

void App::closeRepoTabsToRight(const std::string& root) {
  Workbench& wb = workbench;
  std::vector<std::string>& tabs = wb.openRepoTabs;
  auto it = std::find(tabs.begin(), tabs.end(), root);
  // An unknown tab or the last one has nothing to its right, so neither the settings nor the
  // sessions are touched.
  if (it == tabs.end() || it + 1 == tabs.end()) return;
  tabs.erase(it + 1, tabs.end());
  persistRepoTabs();
  forgetRepoSessionsNotIn(tabs);
  // The shown repository may be among the closed ones. If it still has a tab it stays; otherwise
  // the last remaining tab is opened, which is root itself because everything after it has been
  // erased.
  if (hasTab(tabs, wb.shown().gitRepo.Root)) {
    if (host) host->Refresh();
    return;
  }
  wb.shown().gitRepo = {};
  wb.shown().gitOpening = false;
  openRepo(tabs.back());
}

// Goes step tabs forwards, or backwards for a negative step, and wraps round at both ends. The
// order of the tabs does not change.
void App::cycleRepoTab(int step) {
  const std::vector<std::string>& tabs = workbench.openRepoTabs;
  const int n = static_cast<int>(tabs.size());
  if (n < 2) return;
  auto it = std::find(tabs.begin(), tabs.end(), shownState.gitRepo.Root);
  // The shown repository may have no tab. Going forwards then starts at the first tab, going
  // backwards at the last.
  if (it == tabs.end()) {
    openRepo(step >= 0 ? tabs.front() : tabs.back());
    return;
  }
  const int at = static_cast<int>(it - tabs.begin());
  // In C++ the remainder of a negative number is negative or zero, so n is added and the remainder
  // taken again. From the first of three tabs, a step of -1 gives -1, then 2, which is the last
  // tab.
  const int target = ((at + step) % n + n) % n;
  // A step that is a multiple of n comes back to the same tab, which is not opened again.
  if (target == at) return;
  openRepo(tabs[static_cast<size_t>(target)]);
}

// Sets the height within the limits for the present number of tabs. A drag passes false for
// persist, so settings are not written for each movement of the mouse; the splitter saves once on
// release.
void App::setRepoTabsHeight(bool persist, float height) {
  workbench.repoTabsHeight = clampRepoTabsHeight(height, workbench.openRepoTabs.size());
  // A height equal to the saved one needs no write.
  if (!persist || workbench.repoTabsHeight == settings.Git.RepoTabsHeight) return;
  updateSettings([h = workbench.repoTabsHeight](config::Settings& s) -> Err {
    s.Git.RepoTabsHeight = h;
    return nullptr;
  });
}

void App::setRepoTabsCollapsed(bool collapsed) {
  // The flag changes at once, before the save. After a successful save updateSettings copies the
  // stored value back into the same flag.
  workbench.repoTabsCollapsed = collapsed;
  updateSettings([collapsed](config::Settings& s) -> Err {
    s.Git.RepoTabsCollapsed = collapsed;
    return nullptr;
  });
}

// [SECTION] The strip

void App::repoTabs() {
  const designPalette& p = frame().pal;
  Workbench& wb = workbench;
  ImGui::PushID("repo-tabs");
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;

  // Header: title, count and the collapse control.
  ImGui::BeginGroup();
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 4);
  drawText(locales::WorkbenchRecent(), 10.5f, p.TextMuted);
  ImGui::SameLine(0, 4);
  drawText(std::to_string(wb.openRepoTabs.size()), 9.5f, p.TextFaint, Stack::Mono);
  ImGui::EndGroup();
  ImGui::SameLine(std::max(0.f, width - 26));
  const std::string toggleLabel = wb.repoTabsCollapsed ? locales::WorkbenchExpandTabs() : locales::WorkbenchCollapseTabs();
  if (toolButton(wb.repoTabsCollapsed ? "iconChevronDown" : "iconChevronUp", "", "", false, toggleLabel.c_str()))
    setRepoTabsCollapsed(!wb.repoTabsCollapsed);

  // Collapsed, the strip is a single button with the shown repository's name and the number of
  // tabs; neither the list nor its splitter is drawn.
  if (wb.repoTabsCollapsed) {
    std::string name = repoTabLabel(wb.shown().gitRepo.Root);
    if (name.empty()) name = locales::WorkbenchNoRepo();
    if (ghostButton(locales::WorkbenchRepoTabsSummary(name, std::to_string(wb.openRepoTabs.size()))))
      setRepoTabsCollapsed(false);
    if (ImGui::IsItemHovered()) listRowTooltip(locales::WorkbenchExpandTabs());
  } else {
    // The stored height is limited again for drawing, because tabs may have been opened or closed
    // since it was set. The stored value is left alone, so the list can grow back when more tabs
    // arrive.
    const float shown = clampRepoTabsHeight(wb.repoTabsHeight, wb.openRepoTabs.size());
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild("##repo-tab-list", ImVec2(width, shown), false, ImGuiWindowFlags_NoNav);
    ImGui::PopStyleVar();
    // With the theme's spacing added to each gap the last row ran past the
    // list's height, which counts only the gaps.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, kTabGap));
    // Closing a tab changes the list; draw from a copy of this frame's list.
    const std::vector<std::string> tabs = wb.openRepoTabs;
    for (size_t i = 0; i < tabs.size(); ++i) repoTabRow(tabs[i], i);
    ImGui::PopStyleVar();
    ImGui::EndChild();
    repoTabsSplitter(shown);
  }
  ImGui::Dummy(ImVec2(0, 2));
  const ImVec2 end = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddLine(ImVec2(start.x, end.y), ImVec2(start.x + width, end.y), col(p.Border));
  ImGui::Dummy(ImVec2(0, 1));
  ImGui::PopID();
}

void App::repoTabRow(const std::string& root, size_t index) {
  const designPalette& p = frame().pal;
  // The tab counts as current if its path matches either the repository's ID or its root.
  const bool current =
      projectPathsEqual(root, shownState.gitRepo.ID) || projectPathsEqual(root, shownState.gitRepo.Root);
  // Every row has an "open" and a "close" button; the root in the identifier stack keeps those of
  // different rows apart.
  ImGui::PushID(root.c_str());
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const ImVec2 max(min.x + width, min.y + kTabRow);
  const float closeW = 22;
  // Covers the whole row including the close button, while hovered below is about the open button
  // alone. The × is shown by this one, so it does not vanish when the mouse reaches it.
  const bool rowHovered = ImGui::IsMouseHoveringRect(min, max) && ImGui::IsWindowHovered();

  // The open button covers the row but the close button.
  ImGui::InvisibleButton("open", ImVec2(std::max(1.f, width - closeW - 2), kTabRow));
  // ImGui's item queries speak of the item submitted last, so the click, the hover and the context
  // menu are asked for before the close button is added.
  const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
  const bool hovered = ImGui::IsItemHovered();
  if (beginContextItemInWindow("##tab-menu")) {
    repoTabContextMenu(root, index);
    ImGui::EndPopup();
  }
  if (current)
    dl->AddRectFilled(min, max, col(p.Selection), 6);
  else if (hovered)
    dl->AddRectFilled(ImVec2(min.x + 4, min.y + 1), ImVec2(max.x - closeW - 2, max.y - 1), col(p.Hover), 4);
  if (hovered) listRowTooltip(root);

  // The avatar tile: the generated picture scaled onto 28 by 28.
  const ImVec2 tile(min.x + 4, min.y + (kTabRow - 28) / 2);
  projectAvatar(rail, dl, tile, repoTabLabel(root), current);

  const std::string label = repoTabLabel(root);
  const float textX = tile.x + 28 + 8;
  ImGui::PushClipRect(ImVec2(textX, min.y), ImVec2(max.x - closeW - 2, max.y), true);
  drawTextAt(dl, ImVec2(textX, min.y + (kTabRow - 11.5f) / 2 - 1), label, 11.5f, p.Text, Stack::UI,
             current ? Weight::Medium : Weight::Regular);
  ImGui::PopClipRect();
  probeItem(label, min, max, true, current ? "Selection" : "");

  // The close button stays clickable while it is invisible.
  ImGui::SameLine(0, 2);
  const ImVec2 cmin = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("close", ImVec2(closeW, 26));
  const bool closeClicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
  const bool closeHovered = ImGui::IsItemHovered();
  if (closeHovered) {
    dl->AddRectFilled(cmin, ImVec2(cmin.x + closeW, cmin.y + 26), col(p.Hover), 4);
    listRowTooltip(locales::WorkbenchCloseTab());
  }
  if (rowHovered) {
    ImVec2 ts = textSize("×", 13);
    drawTextAt(dl, ImVec2(cmin.x + (closeW - ts.x) / 2, cmin.y + (26 - ts.y) / 2), "×", 13, p.TextMuted);
  }
  probeItem(locales::WorkbenchCloseTab() + ":" + label, cmin, ImVec2(cmin.x + closeW, cmin.y + 26));
  // The list's item spacing is the gap between rows (repoTabs sets it), so the
  // rows take exactly the height the list is sized for.
  ImGui::SetCursorScreenPos(ImVec2(min.x, max.y));
  // After the cursor has been moved by hand, this empty item makes ImGui count the row's end as
  // part of the list's content and add the gap for the next row.
  ImGui::Dummy(ImVec2(0, 0));
  ImGui::PopID();

  // The click is acted on last, when the row is drawn and its identifier popped, because closing
  // or opening changes the state that the drawing above reads.
  if (closeClicked) {
    closeRepoTab(root);
  } else if (clicked) {
    openRepo(root);
  }
}

void App::repoTabContextMenu(const std::string& root, size_t index) {
  const size_t n = workbench.openRepoTabs.size();
  if (WindowHostAvailable() && ImGui::MenuItem(locales::WorkbenchOpenInNewWindow().c_str())) OpenRepoInNewWindow(root);
  if (ImGui::MenuItem(locales::WorkbenchCloseTab().c_str())) closeRepoTab(root);
  // The entries that would have nothing to close are left out: this one with a single tab, the
  // next one on the last tab.
  if (n > 1 && ImGui::MenuItem(locales::WorkbenchCloseOtherTabs().c_str())) closeOtherRepoTabs(root);
  if (index + 1 < n && ImGui::MenuItem(locales::WorkbenchCloseTabsToRight().c_str())) closeRepoTabsToRight(root);
}

// A strip 8 high under the list changes its height by dragging, by a double click back to the
// default, or by the arrow keys while it has the focus.
void App::repoTabsSplitter(float shown) {
  const designPalette& p = frame().pal;
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  ImGui::InvisibleButton("repo-tabs-height", ImVec2(width, 8));
  const bool active = ImGui::IsItemActive(), hovered = ImGui::IsItemHovered(), focused = ImGui::IsItemFocused();
  if (hovered || active) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
  if (hovered && !active) listRowTooltip(locales::WorkbenchRepoTabsSplitterHint());
  probeItem(locales::WorkbenchRepoTabsSplitter(), min, ImVec2(min.x + width, min.y + 8));

  const ImGuiIO& io = ImGui::GetIO();
  // The movement is added to the height on screen, not to the stored one. With 200 stored and
  // three tabs the list shows 112; moving up by 10 gives 102 at once, instead of first using up
  // the hidden part.
  if (active && io.MouseDelta.y != 0) setRepoTabsHeight(false, shown + io.MouseDelta.y);
  // True only in the frame in which the button is let go, so a finished drag is saved once, and a
  // click that changed nothing is not.
  if (ImGui::IsItemDeactivated() && workbench.repoTabsHeight != settings.Git.RepoTabsHeight)
    setRepoTabsHeight(true, workbench.repoTabsHeight);
  if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) setRepoTabsHeight(true, kRepoTabsDefaultHeight);
  if (focused && !io.KeyCtrl && !io.KeyShift && !io.KeyAlt) {
    // Each key press is a finished change and is saved straight away, unlike the steps of a drag.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_UpArrow))) setRepoTabsHeight(true, shown - kTabsStep);
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow))) setRepoTabsHeight(true, shown + kTabsStep);
  }
  // The grip is also drawn for keyboard focus, so it is visible when the arrow keys apply.
  if (active || hovered || focused) {
    const ImVec2 c(min.x + width / 2, min.y + 4);
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(c.x - 14, c.y - 1.5f), ImVec2(c.x + 14, c.y + 1.5f),
                                              col(active ? p.TextMuted : p.TextFaint), 1.5f);
  }
}

}  // namespace fq::views
