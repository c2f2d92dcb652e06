// The about page: the build card, the project's links and the Data card.
#include "views/pages/about_page.h"

#include <algorithm>

#include <imgui.h>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/pages/data_actions.h"
#include "views/ui/format.h"
#include "views/ui/icons.h"
#include "views/settings/settings_window_face.h"
#include "views/ui/widgets.h"

namespace fq::views {

std::string platformText(const model::SystemInfo& info) {
  if (info.OS.empty()) return {};
  return info.OS + "/" + info.Arch;
}

aboutLinks aboutLinksFor(const std::string& productURL) {
  if (!base::HasPrefix(productURL, "https://") && !base::HasPrefix(productURL, "http://")) return {};
  std::string base = productURL;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return {productURL, productURL, base + "/issues"};
}

void AboutPage::aboutPage() {
  const Theme& th = frame().theme;
  const designPalette& p = frame().pal;
  const DataActionsFace& data = *dataActionsFace;
  ImGui::BeginChild("##about-page", ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground);
  ImGui::SetCursorPos(ImVec2(24, 24));
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 16));
  const float width = std::max(0.f, ImGui::GetContentRegionAvail().x - 24);
  pageHeader(locales::AboutTitle(), locales::AboutTagline());

  card(locales::AboutTitle(), [&] {
    gapY(6);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    dl->AddRectFilled(at, ImVec2(at.x + 56, at.y + 56), col(th.Accent), 14);
    drawIcon(dl, "iconBrandMark", ImVec2(at.x + 14, at.y + 14), 28, col(p.AccentText));
    ImGui::Dummy(ImVec2(56, 56));
    ImGui::SameLine(0, 14);
    ImGui::BeginGroup();
    const float textWidth = std::max(120.f, width - 32 - 56 - 14);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 6);
    drawText(locales::AppName(), 20, p.Text, Stack::UI, Weight::Bold);
    drawText(locales::AboutBuiltWith(), 12, p.TextMuted, Stack::UI, Weight::Regular, textWidth);
    ImGui::EndGroup();
    gapY(10);
    // The card's group has no width of its own yet: the divider takes the card's.
    const ImVec2 d = ImGui::GetCursorScreenPos();
    dl->AddRectFilled(d, ImVec2(d.x + width - 32, d.y + 1), col(th.Border));
    ImGui::Dummy(ImVec2(width - 32, 1));
    gapY(6);
    // Each row is probed with its value, which tests and screenshot checks read.
    auto row = [](const std::string& key, const std::string& value) {
      const ImVec2 min = ImGui::GetCursorScreenPos();
      keyValueRow(key, value);
      probeItem(key, min, ImGui::GetItemRectMax(), true, value);
    };
    row(locales::SettingsAboutVersion(), win->windowMeta().Version);
    if (!data.systemInfo().Commit.empty()) row(locales::SettingsAboutCommit(), data.systemInfo().Commit);
    if (!data.systemInfo().BuildDate.empty()) row(locales::SettingsAboutBuild(), data.systemInfo().BuildDate);
    if (!data.systemInfo().OS.empty()) row(buildToolchain(), platformText(data.systemInfo()));
  });

  const aboutLinks links = aboutLinksFor(win->windowMeta().ProductURL);
  if (!links.Website.empty()) {
    card(locales::SettingsAboutLinks(), [&] {
      settingsActionRow([&] {
        auto open = [this](const std::string& url) {
          if (ports::Host* host = win->windowHost()) (void)host->OpenURL(url);
        };
        if (settingsButton("iconGlobe", locales::AboutWebsite(), false)) open(links.Website);
        if (settingsButton("iconDocument", locales::AboutDocs(), false)) open(links.Docs);
        if (settingsButton("iconWarning", locales::SettingsAboutIssues(), false)) open(links.Issues);
        ImGui::NewLine();
      });
    });
  }

  card(locales::SettingsData(), [&] {
    settingsActionRow([&] {
      if (settingsButton("iconFolder", locales::SettingsOpenDataFolder(), false)) dataActionsFace->openDataFolder();
      if (settingsButton("iconLines", locales::SettingsOpenLogs(), false)) dataActionsFace->openLogFolder();
      ImGui::NewLine();
    });
  });
  ImGui::PopStyleVar();
  ImGui::EndGroup();
  ImGui::Dummy(ImVec2(0, 24));
  ImGui::EndChild();
}

}  // namespace fq::views
