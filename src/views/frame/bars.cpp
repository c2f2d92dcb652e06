// The title bar, toolbar and status bar, and the two language operations.
#include <algorithm>


#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/ui/format.h"
#include "views/ui/icons.h"
#include "views/ui/widgets.h"
#include "views/ui/popup.h"

namespace fq::views {
namespace {

// Items of a row drawn at fixed heights: each starts at the row's top plus its
// own vertical offset, so children can be centred in a bar.
void rowItem(float rowTop, float rowHeight, float itemHeight) {
  // The horizontal position is kept and only y is replaced, so this can follow sameLine(). A 26
  // high button in the 48 high toolbar lands 11 below the row's top.
  ImVec2 c = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(c.x, rowTop + (rowHeight - itemHeight) / 2));
}

void dot(float rowTop, float rowHeight, Color c, const char* token) {
  rowItem(rowTop, rowHeight, 6);
  ImVec2 p = ImGui::GetCursorScreenPos();
  // A corner radius of 3, half the side, turns the 6 by 6 square into a circle.
  ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + 6, p.y + 6), col(c), 3);
  probeItem("dot", p, ImVec2(p.x + 6, p.y + 6), true, token);
  // Draw-list calls don't move the layout cursor. The dummy claims the 6 by 6 area, so that a
  // following sameLine() continues from the dot's right edge.
  ImGui::Dummy(ImVec2(6, 6));
}

// An offset of 0 continues after the previous item, and the explicit gap replaces the style's own
// item spacing.
void sameLine(float gap) { ImGui::SameLine(0, gap); }

// Paints the strip without moving the cursor and opens an ID scope that endBar() must close.
// Callers store the cursor position beforehand, because endBar() needs the same origin and height
// to step past the bar.
void beginBar(const char* id, float height, Color fill, bool borderBottom) {
  ImVec2 pos = ImGui::GetCursorScreenPos();
  float w = ImGui::GetContentRegionAvail().x;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(pos, ImVec2(pos.x + w, pos.y + height), col(fill));
  const Color border = frame().pal.Border;
  // The line is centred half a pixel inside the edge, so a one pixel stroke stays within the bar's
  // own height. The title bar and toolbar draw it at the bottom, the status bar at the top.
  if (borderBottom)
    dl->AddLine(ImVec2(pos.x, pos.y + height - 0.5f), ImVec2(pos.x + w, pos.y + height - 0.5f), col(border));
  else
    dl->AddLine(ImVec2(pos.x, pos.y + 0.5f), ImVec2(pos.x + w, pos.y + 0.5f), col(border));
  ImGui::PushID(id);
}

void endBar(ImVec2 start, float height) {
  ImGui::PopID();
  // The cursor goes to the bar's lower left corner wherever the last item ended, since the items
  // are placed out of order. The empty dummy then submits an item there, which lets ImGui count
  // the moved cursor towards the window's extent.
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + height));
  ImGui::Dummy(ImVec2(0, 0));
}

}  // namespace

// A root path alone does not count as loaded: at least one further fact must be present, be it a
// git directory, a branch, a head, or the bare or detached flag. The toolbar shows the branch chip
// and the sync button on this condition.
bool App::repoLoaded() const {
  const model::Repo& r = shownState.gitRepo;
  if (r.Root.empty()) return false;
  return !r.GitDir.empty() || r.Bare || !r.Branch.empty() || !r.Head.empty() || r.Detached;
}

// These are prefix tests, so deeper paths such as "/workbench/x" count as well.
bool App::toolbarShowsRepoChrome() const {
  std::string p = currentPath();
  return base::HasPrefix(p, "/workbench") || base::HasPrefix(p, "/home");
}

// Zero and negative counts are left out, and with neither side positive the synced text is
// returned. For ahead 2 and behind 1 the result is the ahead word, "2", the separator, the behind
// word and "1"; for behind 1 alone there is no separator.
std::string syncIndicatorText(int ahead, int behind) {
  if (ahead <= 0 && behind <= 0) return locales::StatusSynced();
  std::string text;
  if (ahead > 0) text = locales::WorkbenchAhead() + " " + std::to_string(ahead);
  if (behind > 0) text += (text.empty() ? "" : " · ") + locales::WorkbenchBehind() + " " + std::to_string(behind);
  return text;
}

std::string App::operationLabel() const { return workspaceOperationLabel(shownState.gitStatus->Operation.Kind); }

void App::titleBar() {
  const designPalette& p = frame().pal;
  ImVec2 start = ImGui::GetCursorScreenPos();
  const float h = 38, w = ImGui::GetContentRegionAvail().x;
  beginBar("titlebar", h, p.Chrome, true);
  // The brand group sits in the middle: the spacer before it grows as much as the
  // sync group after it.
  std::string name = shownState.gitRepo.Name.empty() ? "—" : shownState.gitRepo.Name;
  // This sum must match the items and 5 wide gaps drawn below, with the same fonts and sizes.
  // Changing one without the other moves the group off centre.
  float groupW = 16 + 5 + textSize("fernquill", 12.5f, Stack::Display, Weight::Medium).x + 5 + textSize("/", 10.5f).x +
                 5 + textSize(name, 11, Stack::Mono).x;
  // With a width of 1000 and a group of 200 the group starts at 400. A group too wide to be
  // centred starts 14 from the left edge instead of running off it.
  ImGui::SetCursorScreenPos(ImVec2(start.x + std::max(14.f, (w - groupW) / 2), start.y));
  rowItem(start.y, h, 16);
  ImVec2 lp = ImGui::GetCursorScreenPos();
  // The fallback mark takes the logo's own colours: the light page colour on
  // dark themes, the light accent otherwise.
  bool image = brandLogo(theme.Dark, 16, theme.Dark ? lightPalette().Background : lightPalette().Accent);
  probeItem(image ? "brandLogo:image" : "brandLogo:mark", lp, ImVec2(lp.x + 16, lp.y + 16));
  sameLine(5);
  rowItem(start.y, h, textSize("fernquill", 12.5f).y);
  wordmark(12.5f, p.TextSoft);
  sameLine(5);
  rowItem(start.y, h, textSize("/", 10.5f).y);
  drawText("/", 10.5f, p.TextFaint);
  sameLine(5);
  rowItem(start.y, h, textSize(name, 11, Stack::Mono).y);
  drawText(name, 11, p.TextMuted, Stack::Mono);
  if (!workbench.compactLayout) {
    std::string text;
    Color dc;
    const char* token;
    if (shownState.gitRepo.Root.empty()) {
      dc = p.TextFaint;
      token = "TextFaint";
      text = locales::StatusNoRepo();
    } else {
      // The success colour stands for an open repository, not for being in sync: it stays the same
      // when the text reports commits ahead or behind.
      dc = p.Success;
      token = "Success";
      text = syncIndicatorText(shownState.gitStatus->Ahead, shownState.gitStatus->Behind);
      // A default-constructed time point means no fetch time is known, so no relative time is
      // added.
      if (sync.lastFetchAt != std::chrono::system_clock::time_point{})
        text += " " + formatRelativeTime(sync.lastFetchAt, clock.Wall());
    }
    // Running work changes the dot's colour and leaves the text alone. It comes after both
    // branches, so it applies without a repository too.
    if (busy.load() > 0) {
      dc = p.Warning;
      token = "Warning";
    }
    float tw = textSize(text, 10.5f).x;
    // Measured from the right: a margin of 14, the text, a gap of 5 and the 6 wide dot. With a
    // width of 1000 and a text of 100 the dot starts at 875 and the text covers 886 to 986.
    ImGui::SetCursorScreenPos(ImVec2(start.x + w - 14 - tw - 5 - 6, start.y));
    dot(start.y, h, dc, token);
    sameLine(5);
    rowItem(start.y, h, textSize(text, 10.5f).y);
    drawText(text, 10.5f, p.TextMuted);
  }
  // The bar drags the window; the shell reads this rectangle as its drag region.
  probeItem("titleBarDrag", start, ImVec2(start.x + w, start.y + h));
  endBar(start, h);
}

// Has two ways to show the repositories. If the projects service exists and its rail is collapsed,
// the rail is expanded and both popovers are closed; otherwise the repository popover is toggled.
void App::revealRepoSwitcher() {
  if (services.Projects && rail.projRailCollapsed) {
    repoPopoverOpen = branchPopoverOpen = false;
    rail.setRepoRailCollapsed(false);
    return;
  }
  repoPopoverOpen = !repoPopoverOpen;
  branchPopoverOpen = false;
  if (host) host->Refresh();
}

// Opening one popover closes the other. Branches are loaded on opening if the list is empty, so a
// filled list is shown as it is, while a repository without branches asks again at each opening.
void App::toggleBranchPopover() {
  branchPopoverOpen = !branchPopoverOpen;
  repoPopoverOpen = false;
  if (branchPopoverOpen && branches.gitBranches.empty()) branches.reloadBranches();
  if (host) host->Refresh();
}

void App::toggleQueue() {
  workbench.queueOpen = !workbench.queueOpen;
  // Opening the queue closes the AI rail; closing the queue does not bring the rail back.
  if (workbench.queueOpen) aiPane.aiRailOpen = false;
  if (host) host->Refresh();
}

// Builds label and action pairs in menu order. An empty label marks a separator and carries a null
// action, so a caller must test the label before calling the action.
std::vector<std::pair<std::string, std::function<void()>>> App::syncMenuItems() {
  std::vector<std::pair<std::string, std::function<void()>>> items;
  if (remotes.gitRemotes.size() < 2) {
    items.push_back({locales::WorkbenchFetch(), [this] { sync.syncFetch(); }});
  } else {
    items.push_back({locales::WorkbenchFetchAll(), [this] { sync.syncFetch(); }});
    // The remote's name is copied into the action, which therefore does not depend on the remotes
    // list staying unchanged.
    for (const model::Remote& r : remotes.gitRemotes)
      items.push_back({locales::WorkbenchFetchRemote(r.Name), [this, name = r.Name] { sync.syncFetchRemote(name); }});
  }
  items.push_back({"", nullptr});
  items.push_back({locales::WorkbenchPull(), [this] { sync.syncPull(); }});
  items.push_back({locales::WorkbenchPullFrom(), [this] { sync.openPullFrom(); }});
  items.push_back({"", nullptr});
  items.push_back({locales::WorkbenchPushAs(), [this] { sync.openPushAs(); }});
  items.push_back({locales::WorkbenchPush(), [this] { sync.runPush({}); }});
  return items;
}

void App::toolbar() {
  const designPalette& p = frame().pal;
  ImVec2 start = ImGui::GetCursorScreenPos();
  const float h = 48, w = ImGui::GetContentRegionAvail().x;
  beginBar("toolbar", h, p.Background, true);
  ImGui::SetCursorScreenPos(ImVec2(start.x + 12, start.y));
  const bool chrome = toolbarShowsRepoChrome();
  if (chrome) {
    if (workbench.compactLayout) {
      rowItem(start.y, h, 26);
      if (toolButton("iconLines", "", "", false, locales::WorkbenchChanges().c_str())) toggleQueue();
      sameLine(10);
    }
    // Repository chip.
    {
      std::string name = shownState.gitRepo.Name;
      ButtonStyle s;
      s.height = 28;
      s.padX = 7;
      s.radius = 4;
      std::string label = locales::WorkbenchOpenRepo() + ": " + name;
      std::string shown = name.empty() ? locales::WorkbenchNoRepo() : name;
      Color nameColor = name.empty() ? p.TextMuted : p.Text;
      bool compact = workbench.compactLayout;
      // The size is returned whether or not draw is set, so one lambda serves both measuring and
      // painting. The offsets in the two parts must agree: with a prefix of 70 and a name of 80,
      // the name starts at 76, the chevron at 162, and the width is 174.
      auto content = [&](ImVec2 o, bool draw) {
        float x = 0;
        ImVec2 pre = compact ? ImVec2() : textSize("fernquill /", 10.5f, Stack::Mono);
        ImVec2 ns = textSize(shown, 12.5f);
        float ch = std::max({pre.y, ns.y, 12.f});
        if (draw) {
          ImDrawList* dl = ImGui::GetWindowDrawList();
          if (!compact) drawTextAt(dl, ImVec2(o.x, o.y + (ch - pre.y) / 2), "fernquill /", 10.5f, p.TextFaint, Stack::Mono);
          float nx = compact ? 0 : pre.x + 6;
          drawTextAt(dl, ImVec2(o.x + nx, o.y + (ch - ns.y) / 2), shown, 12.5f, nameColor);
          probeItem(shown, ImVec2(o.x + nx, o.y), ImVec2(o.x + nx + ns.x, o.y + ns.y), true,
                    name.empty() ? "TextMuted" : "Text");
          drawIcon(dl, "iconChevronDown", ImVec2(o.x + nx + ns.x + 6, o.y + (ch - 12) / 2), 12, col(p.TextFaint));
        }
        x = (compact ? 0 : pre.x + 6) + ns.x + 6 + 12;
        return ImVec2(x, ch);
      };
      rowItem(start.y, h, 28);
      if (buttonBox("repoChip", label, s, true, content, locales::WorkbenchOpenRepo().c_str())) revealRepoSwitcher();
      // The open flag, not the click, drives the popup, so revealRepoSwitcher() can open it from
      // elsewhere too. The call stands right after the chip, while the chip is still the last
      // item.
      if (repoPopoverOpen) {
        openPopupFromItem("##repoPopover");
      }
      repoPopover();
    }
    if (repoLoaded()) {
      sameLine(10);
      ButtonStyle s;
      s.fill = p.Surface;
      s.border = p.BorderStrong;
      s.height = 26;
      s.padX = 9;
      s.radius = 6;
      std::string pill = workbench.branchPillLabel();
      // The text starts at 19, which is the 13 wide icon and a gap of 6. A label 60 wide puts the
      // chevron at 85 and makes the content 97 wide.
      auto content = [&](ImVec2 o, bool draw) {
        ImVec2 bs = textSize(pill, 11, Stack::Mono);
        float ch = std::max(bs.y, 13.f);
        if (draw) {
          ImDrawList* dl = ImGui::GetWindowDrawList();
          drawIcon(dl, "iconBranch", ImVec2(o.x, o.y + (ch - 13) / 2), 13, col(p.TextMuted));
          drawTextAt(dl, ImVec2(o.x + 19, o.y + (ch - bs.y) / 2), pill, 11, p.TextSoft, Stack::Mono);
          drawIcon(dl, "iconChevronDown", ImVec2(o.x + 19 + bs.x + 6, o.y + (ch - 12) / 2), 12, col(p.TextFaint));
        }
        return ImVec2(19 + bs.x + 6 + 12, ch);
      };
      rowItem(start.y, h, 26);
      if (buttonBox("branchChip", pill, s, true, content, locales::WorkbenchBranches().c_str())) toggleBranchPopover();
      if (branchPopoverOpen) {
        openPopupFromItem("##branchPopover");
      }
      branchPopover();
      if (!workbench.compactLayout) {
        // The counts are left out while the status is awaited.
        if (!shownState.gitStatusWait) {
          sameLine(10);
          rowItem(start.y, h, 14);
          aheadBehind(shownState.gitStatus->Ahead, shownState.gitStatus->Behind);
        }
        if (shownState.gitRepo.Shallow) {
          sameLine(10);
          rowItem(start.y, h, 16);
          badge(locales::WorkbenchShallow());
        }
        const model::Repo& r = shownState.gitRepo;
        // Either source is enough: the status says so, or the repository has a head but no branch.
        // A bare repository is excluded from the second test, though not from the first.
        bool detached = shownState.gitStatus->Detached || (r.Branch.empty() && !r.Head.empty() && !r.Bare);
        if (detached) {
          sameLine(10);
          rowItem(start.y, h, 16);
          badge(locales::WorkbenchDetached());
          sameLine(10);
          rowItem(start.y, h, 26);
          if (ghostButton(locales::WorkbenchBranchFromCommit())) {
            branches.branchCreateOpen = true;
            if (host) host->Refresh();
          }
        }
      }
    }
  }
  // Right-hand group, laid out from the end.
  std::vector<std::function<void()>> right;
  float x = start.x + w - 12;
  // Here x is the right edge of the free space. Each call takes its width from it, draws there and
  // leaves a gap of 10, so the calls run from right to left. In a bar of 1000 starting at 0, the
  // gear sits at 962 and the next item must end at 952. The width is not measured, so it has to
  // match what draw produces.
  auto place = [&](float width, float itemH, const std::function<void()>& draw) {
    x -= width;
    ImGui::SetCursorScreenPos(ImVec2(x, start.y + (h - itemH) / 2));
    draw();
    x -= 10;
  };
  place(26, 26, [&] {
    if (toolButton("iconGear", "", "", false, locales::SettingsTitle().c_str())) settingsWindow.Preferences();
  });
  std::string aiLabel = workbench.compactLayout ? "" : "AI";
  // Without its label in the compact layout the button shrinks to 26, the same width as the gear.
  place(12 + 14 + (aiLabel.empty() ? 0 : 5 + textSize("AI", 11).x), 26, [&] {
    if (toolButton("iconSparkles", aiLabel, "", false, "AI")) aiPane.toggleAIRail();
  });
  std::string hint = shortcut({"⌘", "K"});
  place(12 + 14 + 5 + textSize(locales::ToolbarCommand(), 11).x + 5 + textSize(hint, 9.5f, Stack::Mono).x, 26, [&] {
    if (toolButton("iconSearch", locales::ToolbarCommand(), hint)) {
      cmdPalette.openPalette();
    }
  });
  // A sync that can be cancelled gets no spinner; where the repository controls are shown, the
  // sync button below turns into a cancel button instead.
  if (busy.load() > 0 && !sync.syncCancel)
    place(16, 16, [&] {
      ImVec2 c = ImGui::GetCursorScreenPos();
      spinner(ImVec2(c.x + 8, c.y + 8), 6, p.TextMuted);
      probeItem("spinner", c, ImVec2(c.x + 16, c.y + 16));
      ImGui::Dummy(ImVec2(16, 16));
    });
  if (chrome && repoLoaded()) {
    if (sync.syncCancel) {
      std::string l = locales::WorkbenchSyncCancel();
      place(12 + 14 + 5 + textSize(l, 11).x, 26, [&] {
        if (toolButton("iconRefresh", l, "", true)) cancelSync();
      });
    } else {
      std::string l = locales::WorkbenchSync();
      bool enabled = syncBlockers.load() <= 0 && !shownState.gitOpening;
      place(12 + 14 + 5 + textSize(l, 11).x, 26, [&] {
        if (toolButton("iconRefresh", l, "", false, nullptr, enabled)) sync.syncFetch();
        // The context menu belongs to the item before it, so this must directly follow the sync
        // button.
        if (beginContextItemInWindow("##syncMenu")) {
          // The list is rebuilt in each frame the menu is open, so it follows changes to the
          // remotes. The temporary lives until the loop ends, which keeps the references to label
          // and action valid.
          for (auto& [label, action] : syncMenuItems()) {
            if (label.empty()) {
              ImGui::Separator();
              continue;
            }
            if (ImGui::MenuItem(label.c_str())) action();
          }
          ImGui::EndPopup();
        }
      });
    }
  }
  endBar(start, h);
}

// Later choices override earlier ones: an error beats a running operation, which beats busy, which
// beats ready or no repository. Busy replaces the text but keeps the dot's token.
std::pair<std::string, std::string> App::statusState() const {
  std::string text = shownState.gitRepo.Root.empty() ? locales::StatusNoRepo() : locales::StatusReady();
  std::string dotToken = shownState.gitRepo.Root.empty() ? "TextFaint" : "Success";
  if (std::string op = operationLabel(); !op.empty()) {
    text = op;
    dotToken = "Warning";
  } else if (busy.load() > 0 && errorMsg.empty()) {
    text = locales::StatusBusy();
  }
  if (!errorMsg.empty()) {
    text = errorMsg;
    dotToken = "Danger";
  }
  return {text, dotToken};
}

void App::statusBar() {
  const designPalette& p = frame().pal;
  ImVec2 start = ImGui::GetCursorScreenPos();
  const float h = 27, w = ImGui::GetContentRegionAvail().x;
  beginBar("statusbar", h, p.Chrome, false);
  ImGui::SetCursorScreenPos(ImVec2(start.x + 16, start.y));
  auto [text, token] = statusState();
  // Turns the token from statusState() back into a colour. A token added there needs a case here,
  // or it is drawn in the faint text colour.
  Color dc = token == "Danger" ? p.Danger : token == "Warning" ? p.Warning : token == "Success" ? p.Success : p.TextFaint;
  dot(start.y, h, dc, token.c_str());
  sameLine(10);
  // One line: the state text is cut at the first line break.
  std::string line = text.substr(0, text.find('\n'));
  rowItem(start.y, h, textSize(line, 10.5f).y);
  drawText(line, 10.5f, p.TextMuted);
  // Adds its own leading gap and returns whether the button was pressed. The label doubles as the
  // ID, so two of these buttons need different labels.
  auto plainButton = [&](const std::string& label, const std::string& tip) {
    sameLine(10);
    ButtonStyle s;
    auto content = [&](ImVec2 o, bool draw) {
      ImVec2 ts = textSize(label, 10);
      if (draw) drawTextAt(ImGui::GetWindowDrawList(), o, label, 10, p.Warning);
      return ts;
    };
    rowItem(start.y, h, textSize(label, 10).y);
    return buttonBox(label.c_str(), label, s, true, content, tip.c_str());
  };
  if (workbench.lfsUsed) {
    if (!workbench.lfsInstalled) {
      sameLine(10);
      std::string l = locales::StatusLFSMissing();
      rowItem(start.y, h, textSize(l, 10).y);
      drawText(l, 10, p.Warning);
      listRowTooltip(locales::StatusLFSMissingHint());
    } else if (workbench.lfsPending > 0) {
      if (plainButton(locales::StatusLFSPending(std::to_string(workbench.lfsPending)), locales::StatusLFSPullHint()))
        workbench.pullLFS();
    }
  }
  if (!shownState.gitPendingBatch.ID.empty()) {
    size_t done = 0;
    // Whatever is not "pending" counts as done, whatever its outcome. With five paths and two
    // still pending in a full status map, the text gets 3 and 5; the total comes from the path
    // list, not from this map.
    for (auto& [_, state] : shownState.gitPendingBatch.Status)
      if (state != "pending") ++done;
    std::string l =
        locales::StatusBatchInterrupted(std::to_string(done), std::to_string(shownState.gitPendingBatch.Paths.size()));
    if (plainButton(l, locales::StatusBatchInterruptedHint())) workbench.acknowledgePendingBatch();
  }
  // Right-hand group from the end: language button, git version, fetch time.
  float x = start.x + w - 16 - 24;
  ImGui::SetCursorScreenPos(ImVec2(x, start.y + (h - 24) / 2));
  {
    ButtonStyle s;
    s.height = 24;
    s.minWidth = 24;
    s.radius = 4;
    bool hovered = false;
    auto content = [&](ImVec2 o, bool draw) {
      if (draw) drawIcon(ImGui::GetWindowDrawList(), "iconGlobe", o, 13, col(p.TextFaint));
      return ImVec2(13, 13);
    };
    ImVec2 bpos = ImGui::GetCursorScreenPos();
    // Hover is tested against the 24 by 24 area beforehand, because the fill must be in the style
    // before buttonBox() receives it.
    hovered = ImGui::IsMouseHoveringRect(bpos, ImVec2(bpos.x + 24, bpos.y + 24));
    if (hovered) s.fill = p.Hover;
    if (buttonBox("language", locales::SettingsLanguage(), s, true, content, locales::SettingsLanguage().c_str()))
      openPopupFromItem("##languageMenu");
    if (beginPopupInWindow("##languageMenu")) {
      // The two lists run in parallel: labels[i] is shown and codes[i] is compared and stored, so
      // they must have the same length and order.
      auto [labels, codes] = settingsWindow.languageOptions();
      for (size_t i = 0; i < labels.size(); ++i)
        if (ImGui::MenuItem(labels[i].c_str(), nullptr, codes[i] == settings.Language)) settingsWindow.setLanguage(codes[i]);
      ImGui::EndPopup();
    }
  }
  x -= 10;
  // The version takes space only when it is known; otherwise the fetch text moves right. In a bar
  // of 1000 starting at 0, x is 950 here: a version 60 wide is drawn at 890, and a fetch text of
  // 100 then starts at 780.
  if (!shownState.gitRepo.GitVersion.empty()) {
    std::string v = "git " + shownState.gitRepo.GitVersion;
    ImVec2 vs = textSize(v, 10, Stack::Mono);
    x -= vs.x;
    ImGui::SetCursorScreenPos(ImVec2(x, start.y + (h - vs.y) / 2));
    drawText(v, 10, p.TextFaint, Stack::Mono);
    x -= 10;
  }
  if (!shownState.gitRepo.Root.empty()) {
    std::string f = locales::StatusFetched();
    if (sync.lastFetchAt != std::chrono::system_clock::time_point{}) f += " " + formatRelativeTime(sync.lastFetchAt, clock.Wall());
    ImVec2 fs = textSize(f, 10.5f);
    x -= fs.x;
    ImGui::SetCursorScreenPos(ImVec2(x, start.y + (h - fs.y) / 2));
    drawText(f, 10.5f, p.TextFaint);
    // Makes room for the 11 wide cloud icon and a gap of 5 to the left of the text.
    x -= 5 + 11;
    drawIcon(ImGui::GetWindowDrawList(), "iconCloud", ImVec2(x, start.y + (h - 11) / 2), 11, col(p.TextFaint));
  }
  endBar(start, h);
}

// Steps to the next language in the host's order and hands it to the settings window. Without a
// host, or with fewer than two languages, nothing happens.
void App::toggleLocale() {
  if (!host) return;
  std::vector<std::string> langs = host->Languages();
  if (langs.size() < 2) return;
  std::string cur = host->Locale();
  auto it = std::find(langs.begin(), langs.end(), cur);
  // The last language wraps round to the first, and a current language missing from the list also
  // leads to the first. With a, b and c, b gives c and c gives a.
  std::string next = it == langs.end() ? langs.front() : (it + 1 == langs.end() ? langs.front() : *(it + 1));
  settingsWindow.setLanguage(next);
}

}  // namespace fq::views
