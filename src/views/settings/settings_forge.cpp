// The forge tokens section of the Git tab: the hosts of the open
// repository's remotes, a provider choice and a stored token for each.
#include "views/settings/settings_window.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/ui/icons.h"
#include "views/forge/pull_requests_face.h"
#include "views/history/remotes_panel_face.h"
#include "views/ui/widgets.h"
#include "views/ui/popup.h"

namespace fq::views {

namespace {

// Pairs the provider id kept in settings with the name shown for it: value is what
// setForgeProvider stores, label is what providerDisplay returns.
struct providerName {
  const char* value;
  const char* label;
};
// The order matters: forgeTokenRow lists the same names after its automatic entry and maps list
// position i to kProviders[i - 1]. A provider added or moved here has to be added or moved there
// as well.
constexpr providerName kProviders[] = {
    {"github", "GitHub"}, {"gitlab", "GitLab"}, {"gitea", "Gitea"}, {"bitbucket", "Bitbucket"}};

// Falls back to the id itself, so a provider the table does not know still shows as text instead
// of a blank.
std::string providerDisplay(const std::string& value) {
  for (const providerName& p : kProviders)
    if (value == p.value) return p.label;
  return value;
}

}  // namespace

// Builds a string that changes when a remote is added, removed, reordered, renamed or given
// another fetch URL. ensureForgeHosts compares it to decide whether the hosts must be asked for
// again. The NUL after each entry keeps neighbouring entries from running together.
std::string forgeRemotesSig(const std::vector<model::Remote>& remotes) {
  std::string sig;
  for (const model::Remote& r : remotes) {
    sig += r.Name;
    sig += '=';
    sig += r.FetchURL;
    sig += '\0';
  }
  return sig;
}

// Called on each draw of the section, so it has to be cheap when nothing changed: it builds a key
// from the repository id and its remotes and starts background work only when that key differs
// from the last one asked for.
void SettingsWindow::ensureForgeHosts() {
  auto forge = win->svc().Forge;
  if (!forge) return;
  const std::string id = win->shownRepo().ID;
  // With no repository open, the signature is dropped along with the rows, so opening the same
  // repository again counts as a change and fetches its hosts anew.
  if (id.empty()) {
    forgeHosts.clear();
    forgeHostSig.clear();
    return;
  }
  std::string key = id;
  key += '\0';
  key += forgeRemotesSig(remotesFace->shownRemotes());
  if (key == forgeHostSig) return;
  // Stored before the work starts; otherwise the next frame would see the old key and start the
  // same request again.
  forgeHostSig = key;
  forgeHostBusy = true;
  win->background<std::vector<model::ForgeHost>>(
      "forge.hosts", {}, [forge, id](const ctx::Context& c) { return forge->Hosts(c, id); },
      [this, key, id](Result<std::vector<model::ForgeHost>> r) {
        forgeHostBusy = false;
        // A reply for an earlier repository or an earlier set of remotes is dropped, since its
        // hosts would replace rows that belong to another key.
        if (forgeHostSig != key || win->shownRepo().ID != id) return;
        if (!r.ok()) {
          win->reportError(r.error());
          return;
        }
        // The rows are rebuilt from scratch with an empty token field, so text typed into an old
        // row does not carry over. It is also why the other callbacks check the host and not just
        // the index.
        forgeHosts.clear();
        for (const model::ForgeHost& h : *r)
          forgeHosts.push_back(forgeHostRow{h.Host, h.Detected, h.Provider, h.Override, h.Configured, {}});
      });
}

// An empty provider means automatic: the stored override for the host is erased and the row goes
// back to its detected provider. The row changes only after the stored settings are seen to hold
// the requested value.
void SettingsWindow::setForgeProvider(size_t index, const std::string& provider) {
  if (index >= forgeHosts.size()) return;
  // Copied out of the row, because the settings update needs the host by value and the row is
  // looked up afresh afterwards.
  const std::string host = forgeHosts[index].Host;
  win->updateSettings([host, provider](config::Settings& s) -> Err {
    if (provider.empty())
      s.Git.ForgeProviders.erase(host);
    else
      s.Git.ForgeProviders[host] = provider;
    return nullptr;
  });
  // The write path already reported a refused write; the row stays as it was.
  const auto& stored = win->storedSettings().Git.ForgeProviders;
  auto it = stored.find(host);
  // A missing entry reads as the empty string, the same value that stands for automatic, so one
  // comparison covers both setting and erasing an override.
  const std::string now = it == stored.end() ? "" : it->second;
  if (now != provider || index >= forgeHosts.size() || forgeHosts[index].Host != host) return;
  forgeHostRow& row = forgeHosts[index];
  row.Override = provider;
  // Provider is the effective choice, the override if there is one and the detected value
  // otherwise. forgeTokenRow disables the token controls while it is empty.
  row.Provider = provider.empty() ? row.Detected : provider;
  win->redraw();
}

// The token goes only to the service, for a host the service listed; the
// row keeps it in memory until the save lands.
void SettingsWindow::saveForgeToken(size_t index) {
  auto forge = win->svc().Forge;
  // One busy flag covers saving and deleting for all rows, so a second token operation cannot
  // start until the first has replied.
  if (!forge || forgeTokenBusy || index >= forgeHosts.size()) return;
  // Pasted tokens often bring spaces or a line break; a field holding nothing else counts as empty
  // and is not sent.
  const std::string token = base::TrimSpaceCopy(forgeHosts[index].Token);
  if (token.empty()) return;
  const std::string host = forgeHosts[index].Host;
  forgeTokenBusy = true;
  win->redraw();
  win->background(
      "forge.token.set", {}, [forge, host, token](const ctx::Context& c) { return forge->SetToken(c, host, token); },
      [this, index, host](Err err) {
        forgeTokenBusy = false;
        // On failure the typed token stays in the row, so the user can try again without pasting
        // it a second time.
        if (err) {
          win->reportError(err);
          return;
        }
        // The rows may have been rebuilt while the save ran, so the index alone could now point at
        // another host.
        if (index < forgeHosts.size() && forgeHosts[index].Host == host) {
          forgeHosts[index].Token.clear();
          forgeHosts[index].Configured = true;
        }
        win->postToast(locales::SettingsForgeTokenSaved(host));
      });
}

// Follows the same path as saveForgeToken, with the same shared busy flag and the same host check
// in the reply. On success it also empties the field, so a half-typed token goes too.
void SettingsWindow::deleteForgeToken(size_t index) {
  auto forge = win->svc().Forge;
  if (!forge || forgeTokenBusy || index >= forgeHosts.size()) return;
  const std::string host = forgeHosts[index].Host;
  forgeTokenBusy = true;
  win->redraw();
  win->background(
      "forge.token.delete", {}, [forge, host](const ctx::Context& c) { return forge->DeleteToken(c, host); },
      [this, index, host](Err err) {
        forgeTokenBusy = false;
        if (err) {
          win->reportError(err);
          return;
        }
        if (index < forgeHosts.size() && forgeHosts[index].Host == host) {
          forgeHosts[index].Configured = false;
          forgeHosts[index].Token.clear();
        }
        win->postToast(locales::SettingsForgeTokenDeleted(host));
      });
}

// Fits a row by shrinking the token field first, down to 90, and then the host column, down to
// 100. For example, with a host of 200, a field of 150 and 80 too much, the field gives 60 and
// ends at 90, and the host gives the other 20 and ends at 180. If both floors are reached, the row
// stays wider than asked.
ForgeTokenRowWidths forgeTokenRowWidths(float rowWidth, float buttonsWidth, float statusWidth) {
  constexpr float kIcon = 16 + 10, kGap = 10, kProvider = 160, kMinHost = 100, kMinField = 90;
  ForgeTokenRowWidths w;
  // The fixed parts must match what forgeTokenRow draws: 26 for the icon and its gap, 160 for the
  // provider combo and a gap of 10 after the host, the combo and the field.
  float over = kIcon + w.host + kGap + kProvider + kGap + w.field + kGap + buttonsWidth + statusWidth - rowWidth;
  if (over <= 0) return w;
  const float field = std::min(over, w.field - kMinField);
  w.field -= field;
  over -= field;
  w.host -= std::min(over, w.host - kMinHost);
  return w;
}

// Draws one host at fixed positions measured from the row's top left corner, remembers what was
// clicked, and acts on it only after the row is finished.
void SettingsWindow::forgeTokenRow(size_t index) {
  const designPalette& p = frame().pal;
  forgeHostRow& row = forgeHosts[index];
  const bool supported = !row.Provider.empty();
  // The combo and the token input use the same ids in every row; the host on the id stack keeps
  // them apart.
  ImGui::PushID(row.Host.c_str());
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  constexpr float h = 28 + 16;
  const std::string& status = row.Configured ? locales::SettingsForgeTokenStored() : locales::SettingsForgeTokenMissing();
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float buttonsW = settingsButtonWidth(locales::SettingsForgeTokenSave()) + spacing +
                         settingsButtonWidth(locales::SettingsForgeTokenDelete()) + spacing;
  // Measured at the size the status is drawn with below, so the width set aside matches the text.
  const float statusW = textSize(status, 10.5f).x;
  const ForgeTokenRowWidths widths = forgeTokenRowWidths(settingsRowWidth(), buttonsW, statusW);
  drawIcon(dl, "iconKey", ImVec2(at.x + 1, at.y + (h - 14) / 2), 14, col(p.TextMuted));
  const float colX = at.x + 16 + 10;
  // A host name longer than its column is cut here instead of running under the provider combo.
  dl->PushClipRect(ImVec2(colX, at.y), ImVec2(colX + widths.host, at.y + h), true);
  drawTextAt(dl, ImVec2(colX, at.y + 8), row.Host, 13, p.TextSoft);
  drawTextAt(dl, ImVec2(colX, at.y + 8 + 17), supported ? providerDisplay(row.Provider) : locales::SettingsForgeUnsupported(),
             10.5f, supported ? p.TextFaint : frame().theme.Warning);
  dl->PopClipRect();
  float x = colX + widths.host + 10;
  // Provider choice.
  ImGui::SetCursorScreenPos(ImVec2(x, at.y + 8));
  const std::vector<std::string> labels{locales::SettingsForgeProviderAuto(), "GitHub", "GitLab", "Gitea", "Bitbucket"};
  const std::string shown = forgeProviderLabel(row.Override, row.Detected);
  std::string picked;
  {
    FontScope font(Stack::UI, 12.5f);
    // The padding brings the frame to a height of 28 whatever the font size: at a size of 14 it is
    // 7 above and 7 below.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, (28 - ImGui::GetFontSize()) / 2));
    ImGui::SetNextItemWidth(160);
    if (beginComboInWindow("##provider", shown.c_str())) {
      for (const std::string& l : labels)
        if (ImGui::Selectable(l.c_str(), l == shown)) picked = l;
      ImGui::EndCombo();
    }
    ImGui::PopStyleVar();
  }
  probeItem(locales::SettingsForgeProvider() + " · " + row.Host, ImVec2(x, at.y + 8), ImVec2(x + 160, at.y + 36), true,
            shown);
  x += 160 + 10;
  // Token field: a password input, never filled from the store.
  ImGui::SetCursorScreenPos(ImVec2(x, at.y + 8));
  {
    // Without a known provider the host cannot take a token, so the field is closed; it is also
    // closed while a token operation runs.
    ImGui::BeginDisabled(forgeTokenBusy || !supported);
    FontScope font(Stack::UI, 12.5f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, (28 - ImGui::GetFontSize()) / 2));
    ImGui::SetNextItemWidth(widths.field);
    ImGui::InputTextWithHint("##token", locales::SettingsForgeTokenPlaceholder().c_str(), &row.Token,
                             ImGuiInputTextFlags_Password);
    ImGui::PopStyleVar();
    ImGui::EndDisabled();
  }
  probeItem(locales::SettingsForgeTokenPlaceholder() + " · " + row.Host, ImVec2(x, at.y + 8),
            ImVec2(x + widths.field, at.y + 36), !forgeTokenBusy && supported);
  x += widths.field + 10;
  ImGui::SetCursorScreenPos(ImVec2(x, at.y + 8));
  const bool save = settingsButton("iconCheck", locales::SettingsForgeTokenSave(), true, forgeTokenBusy,
                                   supported && !base::TrimSpaceCopy(row.Token).empty());
  const bool del = settingsButton("iconTrash", locales::SettingsForgeTokenDelete(), true, forgeTokenBusy,
                                  supported && row.Configured);
  const ImVec2 sAt = ImGui::GetCursorScreenPos();
  drawTextAt(dl, ImVec2(sAt.x, at.y + (h - 14) / 2), status, 10.5f, row.Configured ? frame().theme.Success : p.TextFaint);
  probeItem(status + " · " + row.Host, ImVec2(sAt.x, at.y), ImVec2(sAt.x + statusW, at.y + h));
  ImGui::NewLine();
  // The pieces above were placed by hand, so the cursor returns to the start and one item of the
  // full row size is laid down. The next row then begins 44 below, whatever the widgets did to the
  // cursor.
  ImGui::SetCursorScreenPos(at);
  ImGui::Dummy(ImVec2(settingsRowWidth(), h));
  ImGui::PopID();
  if (!picked.empty()) {
    // Turns the picked label back into a stored value. Picking GitLab stops at i = 2 and gives
    // kProviders[1], which is gitlab; position 0 is the automatic entry and gives the empty
    // string.
    size_t i = 0;
    for (; i < labels.size() && labels[i] != picked; ++i) {
    }
    if (i == labels.size()) i = 0;
    setForgeProvider(index, i == 0 ? "" : kProviders[i - 1].value);
  }
  // Runs after drawing, so the row is not changed halfway through a frame.
  if (save) saveForgeToken(index);
  if (del) deleteForgeToken(index);
}

void SettingsWindow::forgeSettingsSection() {
  if (!win->svc().Forge) return;
  ensureForgeHosts();
  const designPalette& p = frame().pal;
  // The scroll request is repeated for as many frames as the counter holds, each time bringing
  // this point to the top of the view.
  if (forgeScrollFrames > 0) {
    --forgeScrollFrames;
    ImGui::SetScrollHereY(0.0f);
  }
  probeItem("settings-forge-section", ImGui::GetCursorScreenPos(), ImGui::GetCursorScreenPos());
  settingsIconSection("iconKey", locales::SettingsForge(), [&] {
    settingsGroup([&] {
      gapY(8);
      settingsWrapped(locales::SettingsForgeHint(), 10.5f, p.TextMuted);
      gapY(8);
      // The spinner shows only while there is nothing else to show; during a later fetch the
      // existing rows stay on screen.
      if (forgeHostBusy && forgeHosts.empty()) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        spinner(ImVec2(at.x + 7, at.y + 15), 6, p.TextMuted);
        ImGui::SetCursorScreenPos(ImVec2(at.x + 22, at.y + 8));
        drawText(locales::SettingsForgeLoading(), 10.5f, p.TextMuted);
      } else if (!forgeHosts.empty()) {
        for (size_t i = 0; i < forgeHosts.size(); ++i) forgeTokenRow(i);
      } else {
        settingsWrapped(locales::SettingsForgeNoHosts(), 10.5f, p.TextMuted);
        probeItem(locales::SettingsForgeNoHosts(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      }
    });
  });
}

}  // namespace fq::views
