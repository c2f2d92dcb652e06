// The welcome page, the rules of the operation banner and its rebase plan
// editor, and the first-run onboarding dialog.
//
// Index:
//   [SECTION] rules (pure)
//   [SECTION] welcome page
//   [SECTION] onboarding
#include "views/repos/welcome.h"
#include "views/frame/shown_repo.h"

#include <algorithm>
#include <cctype>

#include <imgui.h>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/ui/catalog.h"
#include "views/ui/format.h"
#include "views/ui/icons.h"
#include "views/repos/repo_create.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"
#include "views/ui/popup.h"

namespace fq::views {

// [SECTION] rules (pure)

std::string operationHint(const model::Operation& op, const std::string& head, bool bisectRunRunning) {
  // The order of the checks decides the hint: no operation gives no text, and a bisect is answered
  // before conflicts are looked at.
  if (op.Kind.empty()) return {};
  if (op.Kind == "bisect")
    return bisectRunRunning ? locales::WorkbenchBisectRunBannerHint() : locales::WorkbenchOperationHintBisect();
  // Conflicts outrank the step hints below, so a rebase stopped with conflicts asks for those
  // first.
  if (op.Conflicts > 0) return locales::WorkbenchOperationHintConflicts();
  if (op.Kind != "rebase" && op.Kind != "am") return locales::WorkbenchOperationHintContinue();
  const std::string stopped = base::TrimSpaceCopy(op.Stopped);
  const std::string detail = base::TrimSpaceCopy(op.Detail);
  // The edit hint holds only while HEAD is still the commit the rebase stopped at. Once HEAD has
  // moved, for example after an amend, the step hint below takes over. The full texts are
  // compared, blanks and letter case aside, so a shortened hash would not match.
  if (op.EditStop && !stopped.empty() && base::ToLowerASCII(stopped) == base::ToLowerASCII(base::TrimSpace(head))) {
    // Without a description the first 12 characters of the commit stand in for it; a shorter text
    // is taken whole.
    const std::string step = detail.empty() ? base::TrimSpaceCopy(stopped.substr(0, 12)) : detail;
    return locales::WorkbenchOperationHintEditStop(step);
  }
  if (!detail.empty()) return locales::WorkbenchOperationHintRebaseStep(detail);
  return locales::WorkbenchOperationHintContinue();
}

std::string operationBannerLabel(const std::string& name, const model::Operation& op) {
  // Without a known total the name stands alone; otherwise step 2 of 5 reads "name 2/5".
  if (op.Total <= 0) return name;
  return name + " " + std::to_string(op.Step) + "/" + std::to_string(op.Total);
}

// Returns the first word in lower case: "  Pick 1a2b fix" gives "pick". A line of one word is
// returned whole, as substr accepts npos, and a blank line gives an empty verb.
std::string rebaseTodoVerb(const std::string& line) {
  const std::string_view t = base::TrimSpace(line);
  const size_t end = t.find_first_of(" \t");
  return base::ToLowerASCII(t.substr(0, end));
}

namespace {

bool rebaseEditVerb(std::string_view v) { return v == "edit" || v == "e"; }

}  // namespace

// Each entry pairs a catalogue key for the label with the verb to write. The verb the line already
// has is left out, in its long and its short form: "s 1a2b" offers drop, reword, edit, fixup and
// pick. An unknown or empty verb gets all six.
std::vector<RebaseTodoAction> rebaseTodoActions(const std::string& line, bool rewordQueued) {
  std::string v = rebaseTodoVerb(line);
  // A queued reword stands in the plan as an edit. Treating it as a reword here makes the menu
  // offer "edit" again and leave "reword" out, in step with what rebasePlanLineShown displays.
  if (rewordQueued && rebaseEditVerb(v)) v = "reword";
  // A dropped line can only be kept, which turns it back into a pick; its short form counts as
  // well.
  if (v == "drop" || v == "d") return {{"workbenchRebaseTodoKeep", "pick"}};
  std::vector<RebaseTodoAction> out = {{"workbenchRebaseTodoDrop", "drop"}};
  if (v != "squash" && v != "s") out.push_back({"workbenchRebaseTodoSquash", "squash"});
  if (v != "reword" && v != "r") out.push_back({"workbenchRebaseTodoReword", "reword"});
  if (v != "edit" && v != "e") out.push_back({"workbenchRebaseTodoEdit", "edit"});
  if (v != "fixup" && v != "f") out.push_back({"workbenchRebaseTodoFixup", "fixup"});
  if (v != "pick" && v != "p") out.push_back({"workbenchRebaseTodoPick", "pick"});
  return out;
}

std::string rebasePlanLineShown(const std::string& line, bool rewordQueued) {
  if (!rewordQueued || !rebaseEditVerb(rebaseTodoVerb(line))) return line;
  // Only the verb is replaced, so indentation and the rest survive: "  e 1a2b fix" becomes "
  // reword 1a2b fix". The start is always found, since a blank line has no edit verb and has
  // already returned.
  const size_t start = line.find_first_not_of(" \t");
  const size_t end = line.find_first_of(" \t", start);
  return line.substr(0, start) + "reword" + (end == std::string::npos ? std::string() : line.substr(end));
}

// Draws `body` over a filled, bordered rectangle that grows with what it draws.
void filledBlock(Color fill, Color border, bool borderBottom, float radius, float width,
                 const std::function<void()>& body) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  // The height is known only after the body has run, but the fill must lie beneath it. The body
  // therefore goes to channel 1 and the fill later to channel 0, which the merge puts first. ImGui
  // does not nest such splits on one draw list, so the body must not split this list itself.
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::BeginGroup();
  // An item without height makes the group at least `width` wide even when the body draws less.
  ImGui::Dummy(ImVec2(width, 0));
  body();
  ImGui::EndGroup();
  const ImVec2 max(pos.x + width, ImGui::GetItemRectMax().y);
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(pos, max, col(fill), radius);
  if (borderBottom) {
    dl->AddLine(ImVec2(pos.x, max.y - 0.5f), ImVec2(max.x, max.y - 0.5f), col(border));
  } else {
    dl->AddRect(pos, max, col(border), radius);
  }
  dl->ChannelsMerge();
}

// Moves the cursor `dx` right of the block's left edge for the next item.
void indent(float left, float dx) { ImGui::SetCursorScreenPos(ImVec2(left + dx, ImGui::GetCursorScreenPos().y)); }

void iconText(const char* icon, const std::string& text, float size, Color c) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  drawIcon(ImGui::GetWindowDrawList(), icon, ImVec2(pos.x, pos.y + 1), 14, col(c));
  ImGui::SetCursorScreenPos(ImVec2(pos.x + 14 + 10, pos.y));
  drawText(text, size, c);
}

// Places the next buttons from the right edge: `widths` of ghost buttons with the given labels.
float ghostWidth(const std::string& label) { return textSize(label, 12.5f).x + 28; }

// [SECTION] welcome page

void WelcomePage::welcomeRecentEntry(const model::RecentRepo& r, float width) {
  const designPalette& p = frame().pal;
  // Every entry uses the same "##recent" label, so the path keeps their ids apart; two entries
  // with equal paths would share one.
  ImGui::PushID(r.Path.c_str());
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const float h = 28 + 16;
  // The button claims the whole row first and sets its layout size. What follows is painted over
  // it through the draw list and does not move the cursor.
  const bool pressed = ImGui::InvisibleButton("##recent", ImVec2(width, h));
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (hovered) dl->AddRectFilled(pos, ImVec2(pos.x + width, pos.y + h), col(p.Hover), 6);
  const ImVec2 box(pos.x + 10, pos.y + 8);
  dl->AddRectFilled(box, ImVec2(box.x + 28, box.y + 28), col(p.ChromeAlt), 6);
  drawIcon(dl, "iconBranch", ImVec2(box.x + 7.5f, box.y + 7.5f), 13, col(p.TextMuted));
  // The right limit for the texts; a branch chip moves it to 10 px left of itself, so a long name
  // or path is cut before the chip.
  float right = pos.x + width - 10;
  if (!r.Branch.empty()) {
    const ImVec2 bs = textSize(r.Branch, 10, Stack::Mono);
    const ImVec2 chip(right - bs.x - 14, pos.y + (h - bs.y - 4) / 2);
    dl->AddRectFilled(chip, ImVec2(right, chip.y + bs.y + 4), col(p.ChromeAlt), 3);
    drawTextAt(dl, ImVec2(chip.x + 7, chip.y + 2), r.Branch, 10, p.TextSoft, Stack::Mono);
    right = chip.x - 10;
  }
  const float textX = box.x + 28 + 10;
  // The maximum keeps the clip rectangle from turning inside out when a wide branch chip reaches
  // past the start of the text.
  ImGui::PushClipRect(ImVec2(textX, pos.y), ImVec2(std::max(textX, right), pos.y + h), true);
  const ImVec2 ns = textSize(r.Name, 13);
  const ImVec2 ps = textSize(r.Path, 10, Stack::Mono);
  // Centres both lines and the 1 px between them as one block: heights of 16 and 12 in the 44 px
  // row leave 7.5 px above.
  const float top = pos.y + (h - ns.y - 1 - ps.y) / 2;
  drawTextAt(dl, ImVec2(textX, top), r.Name, 13, p.Text);
  drawTextAt(dl, ImVec2(textX, top + ns.y + 1), r.Path, 10, p.TextMuted, Stack::Mono);
  ImGui::PopClipRect();
  probeItem("recent:" + r.Path, pos, ImVec2(pos.x + width, pos.y + h));
  if (pressed) win->openRepo(r.Path);
  if (beginContextItemInWindow("##recentMenu")) {
    const std::string forget = locales::WorkbenchForgetRecent();
    if (ImGui::MenuItem(forget.c_str())) win->shown().forgetRecent(r.Path);
    probeItem("menu:" + forget, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImGui::EndPopup();
  }
  ImGui::PopID();
}

void WelcomePage::workbenchWelcome() {
  const designPalette& p = frame().pal;
  const ImVec2 page = ImGui::GetContentRegionAvail();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddRectFilled(origin, ImVec2(origin.x + page.x, origin.y + page.y), col(p.Background));
  // With a project catalogue the window has the rail, so the card is narrower and leaves out its
  // own list of recent repositories.
  const bool rail = static_cast<bool>(win->svc().Projects);
  // 92% of the page less 56 px, up to the limit: a page 400 px wide gives about 316 px, one of 800
  // px reaches the limit of 440 or 520.
  const float cardW = std::min(rail ? 440.f : 520.f, std::max(0.f, page.x - 56) * 0.92f);
  // The card is centred on the height it had last frame; the first frame
  // measures it.
  const float top = std::max(origin.y + 24, origin.y + (page.y - cardHeight) / 2);
  const float left = origin.x + std::max(28.f, (page.x - cardW) / 2);
  ImGui::SetCursorScreenPos(ImVec2(left, top));
  ImGui::BeginGroup();
  // No vertical item spacing, so the gapY calls alone set the distances inside the card.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
  filledBlock(p.Surface, p.BorderStrong, false, 10, cardW, [&] {
    // Header: brand, wordmark and the two actions.
    gapY(12);
    indent(left, 14);
    const float rowY = ImGui::GetCursorScreenPos().y;
    brandLogo(frame().theme.Dark, 22, p.Accent);
    ImGui::SameLine(0, 8);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, rowY + 3));
    wordmark(13, p.TextSoft);
    const std::string open = locales::WorkbenchOpenRepo(), clone = locales::WorkbenchClone();
    const float openW = textSize(open, 12.5f).x + 28;
    ImGui::SameLine(0, 8);
    // Both buttons are placed from the right edge: 14 px margin, the clone button, 8 px gap, the
    // open button. The widths are text plus 28 px and have to agree with what actionButton draws,
    // or the pair misses the margin.
    ImGui::SetCursorScreenPos(ImVec2(left + cardW - 14 - ghostWidth(clone) - 8 - openW, rowY - 2));
    if (actionButton(open, true)) openRepoDialog();
    ImGui::SameLine(0, 8);
    if (actionButton(clone, false)) repoCreateFace->OpenClone();
    gapY(12);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float lineY = ImGui::GetCursorScreenPos().y;
    dl->AddLine(ImVec2(left, lineY), ImVec2(left + cardW, lineY), col(p.Border));
    // Body.
    const std::vector<model::RecentRepo>& recent = win->shown().recent();
    // The prose also stands in for an empty list, so the heading for recent repositories never
    // appears with nothing under it.
    if (rail || recent.empty()) {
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
      for (const model::RecentRepo& r : recent) {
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
    drawText(locales::WelcomeOpenHint(shortcut({"⌘", "⇧", "G"}), shortcut({"⌘", "K"})), 10.5f, p.TextMuted, Stack::UI,
             Weight::Regular, cardW - 28);
    gapY(12);
  });
  ImGui::PopStyleVar();
  ImGui::EndGroup();
  probeItem("welcomeCard", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  cardHeight = ImGui::GetItemRectSize().y;
}

void WelcomePage::openRepoDialog() {
  // The callback keeps a bare `this`, so the page must still exist when the picker answers.
  win->pickFolder(locales::WorkbenchOpenRepo(), [this](Result<std::string> picked) {
    if (!picked.ok()) {
      win->reportError(picked.error());
      win->redraw();
      return;
    }
    const std::string path = base::TrimSpaceCopy(*picked);
    // A blank answer opens nothing and reports nothing.
    if (!path.empty()) win->openRepo(path);
  });
}

// [SECTION] onboarding

void Onboarding::MaybeShowOnboarding() {
  // Shown only when it was never finished, was not closed in this window, is not open already and
  // no repository is open. This makes repeated calls harmless to an open dialog.
  if (win->storedSettings().OnboardingDone || onboardingClosed || onboardingOpen || !win->shownRepo().Root.empty())
    return;
  onboardingOpen = true;
  win->redraw();
}

void Onboarding::dismissOnboarding(bool openPicker) {
  // Closed in this window even when the settings cannot be written.
  onboardingOpen = false;
  onboardingClosed = true;
  // onboardingClosed lasts as long as this window's object, while this stored flag keeps the
  // dialog away from later windows.
  win->updateSettings([](config::Settings& s) -> Err {
    s.OnboardingDone = true;
    return nullptr;
  });
  // The picker starts after the flags are set, so the dialog already counts as closed when a
  // folder comes back.
  if (openPicker) welcomeFace->openRepoDialog();
  win->redraw();
}

void Onboarding::onboardingModal() {
  if (!onboardingOpen) return;
  win->designModal(
      onboardingOpen, locales::OnboardingTitle(),
      [&] {
        const designPalette& p = frame().pal;
        // Measured before anything is drawn; the points below wrap at this width less the 25 px
        // column of their icons.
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
          ImGui::SetCursorScreenPos(ImVec2(pos.x + 25, pos.y));
          // Title and body form one group, so the next point starts below the whole text and not
          // beside the icon.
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
          // The onboarding is closed first, so it is no longer marked open when the next dialog is
          // asked for. The clone button keeps the same order.
          dismissOnboarding(false);
          repoCreateFace->NewRepository();
        }
        ImGui::SameLine(0, 8);
        if (ghostButton(locales::OnboardingClone())) {
          dismissOnboarding(false);
          repoCreateFace->OpenClone();
        }
        const std::string open = locales::OnboardingOpenRepo();
        ImGui::SameLine(0, 8);
        // Moves the main button to the right edge by the free width less its own: 300 px free and
        // a 120 px button give a shift of 180. The maximum keeps it from sliding back over the
        // previous button when space is short.
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x -
                                                                  textSize(open, 12.5f).x - 28));
        // The keyboard starts on this first step; Tab walks back to the others.
        if (actionButton(open, true)) dismissOnboarding(true);
      },
      560, 0, "onboarding");
}

}  // namespace fq::views
