// The Advanced tab of the settings window: Logging, the local automation
// server and Data.
#include "views/settings/settings_window.h"

#include <cstdlib>

#include <imgui.h>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/pages/data_actions_face.h"
#include "views/ui/format.h"
#include "views/ui/widgets.h"

namespace fq::views {

// [SECTION] Logging

namespace {

// Draws the tab's three sections and holds the actions behind their controls. The sections read
// the stored settings on each draw, and a changed control calls a setter that hands
// win->updateSettings a small edit function; the logging setters add a second function that passes
// the outcome to the logger. Server calls go through win->background as a pair: work that captures
// the service by value, then a completion that updates the window's fields. Among those, mcpBusy
// holds back the Apply, copy and rotate buttons during a stop, start, restart or rotation, and
// mcpToken is filled only on demand.
Choices levelChoices() {
  return {{locales::LogLevelDebug(), locales::LogLevelInfo(), locales::LogLevelWarn(), locales::LogLevelError()},
          {"debug", "info", "warn", "error"}};
}

// The running logger follows the stored section at once.
void applyLogging(WindowContext& w, const config::Settings& s) {
  // All four logging values go to the host together, so a change to one also resends the other
  // three. With no window host the call is skipped.
  if (ports::Host* host = w.windowHost())
    host->ApplyLogging(s.Logging.Level, s.Logging.MaxSizeMB, s.Logging.MaxFiles, s.Logging.ExportPath);
}

}  // namespace

void SettingsWindow::setLogLevel(const std::string& level) {
  win->updateSettings(
      [level](config::Settings& s) -> Err {
        s.Logging.Level = level;
        return nullptr;
      },
      [this](const config::Settings& s) { applyLogging(*win, s); });
}

void SettingsWindow::setLogMaxSize(int64_t mb) {
  win->updateSettings(
      [mb](config::Settings& s) -> Err {
        s.Logging.MaxSizeMB = mb;
        return nullptr;
      },
      [this](const config::Settings& s) { applyLogging(*win, s); });
}

void SettingsWindow::setLogMaxFiles(int64_t files) {
  win->updateSettings(
      [files](config::Settings& s) -> Err {
        s.Logging.MaxFiles = files;
        return nullptr;
      },
      [this](const config::Settings& s) { applyLogging(*win, s); });
}

void SettingsWindow::settingsLogging() {
  const config::Settings& s = win->storedSettings();
  settingsIconSection("iconLines", locales::SettingsLogging(), [&] {
    settingsGroups([&] {
      settingsGroup([&] {
        const Choices level = levelChoices();
        // The select works with translated labels while the settings keep an untranslated value.
        // With "warn" stored, choiceLabel gives the third label to show, and picking the first
        // label makes choiceValue return "debug" for setLogLevel. The handler captures its own
        // copy of the lists, so it does not depend on this local.
        settingsIconSelect("iconLines", locales::SettingsLogLevel(), "", choiceLabel(level, s.Logging.Level),
                           [this, level](const std::string& l) { setLogLevel(choiceValue(level, l)); }, level.labels);
        // Labels carry a unit but the lookup goes by plain digits: a stored 25 is looked up as
        // "25" and shown as "25 MB", and choosing that label gives back "25", which strtoll turns
        // into 25.
        const Choices size = intOptions({5, 10, 25, 50, 100}, s.Logging.MaxSizeMB, "%d MB");
        settingsIconSelect("iconDatabase", locales::SettingsLogMaxSize(), "",
                           choiceLabel(size, std::to_string(s.Logging.MaxSizeMB)),
                           [this, size](const std::string& l) {
                             setLogMaxSize(std::strtoll(choiceValue(size, l).c_str(), nullptr, 10));
                           },
                           size.labels);
        const Choices files = intOptions({3, 5, 10, 20}, s.Logging.MaxFiles, "%d");
        settingsIconSelect("iconDocument", locales::SettingsLogMaxFiles(), "",
                           choiceLabel(files, std::to_string(s.Logging.MaxFiles)),
                           [this, files](const std::string& l) {
                             setLogMaxFiles(std::strtoll(choiceValue(files, l).c_str(), nullptr, 10));
                           },
                           files.labels);
      });
      settingsGroup([&] {
        settingsActionRow([&] {
          DataActionsFace& data = *dataActionsFace;
          if (settingsButton("iconFolder", locales::SettingsOpenLogs(), false)) data.openLogFolder();
          if (settingsButton("iconDownload", locales::SettingsExportLogs(), false)) data.exportDiagnostics();
          if (settingsButton("iconTerminal", locales::SettingsPathCheck(), false, false, !data.pathChecking()))
            data.checkGUIPath();
          ImGui::NewLine();
        });
        const designPalette& p = frame().pal;
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 4);
        drawText(locales::LogsCount(static_cast<int64_t>(dataActionsFace->systemInfo().LogFiles.size())), 10.5f,
                 p.TextMuted);
        pathCheckResult();
        gapY(4);
      });
    });
  });
}

// [SECTION] Local automation

void SettingsWindow::setMCPEnabled(bool on) {
  // Turning off and turning on work in opposite orders. Off stops the server first and stores the
  // change only when the stop succeeded; on stores the flag and port first and then starts.
  // Without a service nothing is changed or reported.
  auto mcp = win->svc().MCP;
  if (!mcp) return;
  if (!on) {
    mcpBusy = true;
    win->redraw();
    win->background(
        "mcp.stop", {}, [mcp](const ctx::Context& c) { return mcp->Stop(c); },
        [this](Err err) {
          // Cleared before the error is looked at, so a failed stop does not leave the buttons
          // held back. The early return below then leaves the stored flag as it was, and the
          // switch is drawn from that flag.
          mcpBusy = false;
          if (err) {
            win->reportError(err);
            return;
          }
          win->updateSettings([](config::Settings& s) -> Err {
            s.MCP.Enabled = false;
            return nullptr;
          });
        });
    return;
  }
  auto port = checkedMCPPort(mcpPortDraft);
  if (!port.ok()) {
    win->reportError(port.error());
    win->redraw();
    return;
  }
  const int64_t p = *port;
  // The start follows whether or not the write took: the switch says what the user asked for.
  win->updateSettings([p](config::Settings& s) -> Err {
    s.MCP.Enabled = true;
    s.MCP.Port = p;
    return nullptr;
  });
  mcpBusy = true;
  win->redraw();
  win->background(
      "mcp.start", {},
      [mcp](const ctx::Context& c) -> Err {
        auto st = mcp->Start(c);
        return st.ok() ? nullptr : st.error();
      },
      [this](Err err) {
        mcpBusy = false;
        if (err) win->reportError(err);
      });
}

// Stores the draft port and, when the settings say the server is on, restarts it. With the server
// off only the stored number changes. A draft that checkedMCPPort refuses touches neither the
// settings nor the server.
void SettingsWindow::applyMCPPort() {
  auto mcp = win->svc().MCP;
  if (!mcp) return;
  auto port = checkedMCPPort(mcpPortDraft);
  if (!port.ok()) {
    win->reportError(port.error());
    win->redraw();
    return;
  }
  const int64_t p = *port;
  win->updateSettings([p](config::Settings& s) -> Err {
    s.MCP.Port = p;
    return nullptr;
  });
  if (!win->storedSettings().MCP.Enabled) return;
  // mcpBusy holds back the other server buttons too, while mcpApplyBusy marks Apply as the one at
  // work. The completion clears both before it reports an error.
  mcpBusy = mcpApplyBusy = true;
  win->redraw();
  win->background(
      "mcp.restart", {},
      [mcp](const ctx::Context& c) -> Err {
        // A failed stop ends the job here, so Start is not called while the old instance may still
        // be running.
        if (Err e = mcp->Stop(c)) return e;
        auto st = mcp->Start(c);
        return st.ok() ? nullptr : st.error();
      },
      [this](Err err) {
        mcpBusy = mcpApplyBusy = false;
        if (err) win->reportError(err);
      });
}

void SettingsWindow::setMCPTokenRevealed(bool on) {
  mcpTokenReveal = on;
  // Hiding drops the held text, so the next reveal fetches it again. Showing fetches only if
  // nothing is held, since copyMCPToken or rotateMCPToken may have filled mcpToken while the
  // switch was off.
  if (!on) mcpToken.clear();
  if (on && mcpToken.empty()) loadMCPToken();
  win->redraw();
}

void SettingsWindow::loadMCPToken() {
  auto mcp = win->svc().MCP;
  if (!mcp) return;
  win->background<std::string>(
      "mcp.token", {}, [mcp](const ctx::Context& c) { return mcp->Token(c); },
      [this](Result<std::string> r) {
        if (!r.ok()) {
          win->reportError(r.error());
          return;
        }
        // A token that arrives after the window left is not kept.
        if (settingsOpen) mcpToken = *r;
      });
}

void SettingsWindow::copyMCPToken() {
  // A token already held is copied at once. Otherwise it is fetched first, and both the copy and
  // the toast wait for the completion, so no toast follows a failed fetch.
  if (!mcpToken.empty()) {
    if (ports::Host* host = win->windowHost()) host->Copy(mcpToken);
    win->postToast(locales::SettingsMCPCopied());
    win->redraw();
    return;
  }
  auto mcp = win->svc().MCP;
  if (!mcp) return;
  win->background<std::string>(
      "mcp.token", {}, [mcp](const ctx::Context& c) { return mcp->Token(c); },
      [this](Result<std::string> r) {
        if (!r.ok()) {
          win->reportError(r.error());
          return;
        }
        // The copy goes ahead even if the settings window has closed meanwhile; only keeping the
        // token in mcpToken depends on settingsOpen.
        if (ports::Host* host = win->windowHost()) host->Copy(*r);
        if (settingsOpen) mcpToken = *r;
        win->postToast(locales::SettingsMCPCopied());
      });
}

// The new token replaces the old one but the reveal switch stays as the user
// left it: a rotation while someone looks over the shoulder shows only the
// last four characters.
void SettingsWindow::rotateMCPToken() {
  auto mcp = win->svc().MCP;
  if (!mcp) return;
  mcpBusy = mcpRotateBusy = true;
  win->redraw();
  win->background<std::string>(
      "mcp.token.rotate", {}, [mcp](const ctx::Context& c) { return mcp->RotateToken(c); },
      [this](Result<std::string> r) {
        mcpBusy = mcpRotateBusy = false;
        if (!r.ok()) {
          win->reportError(r.error());
          return;
        }
        if (settingsOpen) mcpToken = *r;
        win->postToast(locales::SettingsMCPTokenRotated());
      });
}

void SettingsWindow::copyMCPEndpoint() {
  if (ports::Host* host = win->windowHost()) host->Copy(mcpEndpoint(mcpStatus));
  win->postToast(locales::SettingsMCPCopied());
  win->redraw();
}

void SettingsWindow::settingsMCP() {
  auto mcp = win->svc().MCP;
  if (!mcp) return;
  // The status is taken once per draw and kept in the member, so the state row, the endpoint row
  // and copyMCPEndpoint all work from one snapshot.
  mcpStatus = mcp->Status();
  const config::Settings& s = win->storedSettings();
  const designPalette& p = frame().pal;
  settingsIconSection("iconTerminal", locales::SettingsMCP(), [&] {
    settingsGroups([&] {
      settingsGroup([&] {
        settingsIconSwitch("iconTerminal", locales::SettingsMCPEnabled(), locales::SettingsMCPEnabledHint(),
                           s.MCP.Enabled, [this](bool on) { setMCPEnabled(on); });
        settingsIconRow("iconTerminal", locales::SettingsMCPPort(), locales::SettingsMCPPortHint(), 120, [&] {
          ImGui::SetNextItemWidth(120);
          FontScope font(Stack::UI, 12.5f);
          // The padding is worked out from the current font, so FontScope has to come first. ImGui
          // makes a framed field as high as the font plus twice the vertical padding: a 12.5 font
          // gets 7.75 above and below, which gives the 28 that probeItem is told.
          ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, (28 - ImGui::GetFontSize()) / 2));
          const ImVec2 at = ImGui::GetCursorScreenPos();
          // Edits only the draft, shown without decimals. Nothing reaches the settings until
          // checkedMCPPort has accepted it in applyMCPPort or setMCPEnabled.
          ImGui::InputDouble("##mcp-port", &mcpPortDraft, 1, 100, "%.0f");
          ImGui::PopStyleVar();
          probeItem(locales::SettingsMCPPort(), at, ImVec2(at.x + 120, at.y + 28));
        });
        settingsActionRow([&] {
          if (settingsButton("iconCheck", locales::SettingsMCPApply(), false, mcpApplyBusy, !mcpBusy)) applyMCPPort();
          ImGui::NewLine();
        });
      });
      settingsGroup([&] {
        settingsValueRow(locales::SettingsMCPStatus(), mcpStateText(mcpStatus));
        settingsValueRow(locales::SettingsMCPEndpoint(), mcpEndpoint(mcpStatus));
        settingsActionRow([&] {
          if (settingsButton("iconCopy", locales::SettingsMCPCopyEndpoint(), false)) copyMCPEndpoint();
          ImGui::NewLine();
        });
      });
      settingsGroup([&] {
        settingsIconSwitch("iconKey", locales::SettingsMCPShowToken(), locales::SettingsMCPTokenHint(), mcpTokenReveal,
                           [this](bool on) { setMCPTokenRevealed(on); });
        gapY(28);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 4);
        settingsWrapped(mcpTokenText(mcpToken, mcpTokenReveal), 10, p.TextMuted, Stack::Mono);
        settingsActionRow([&] {
          if (settingsButton("iconCopy", locales::SettingsMCPCopyToken(), false, false, !mcpBusy)) copyMCPToken();
          if (settingsButton("iconRefresh", locales::SettingsMCPRotateToken(), false, mcpRotateBusy, !mcpBusy))
            rotateMCPToken();
          ImGui::NewLine();
        });
      });
      settingsGroup([&] {
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 4);
        settingsWrapped(locales::SettingsMCPSecurityNote(), 10.5f, p.TextMuted);
      });
    });
  });
}

// [SECTION] Search-path result and Data

void SettingsWindow::pathCheckResult() {
  // The branches below are ordered and the first match wins: a running check hides an older
  // result, and an error hides whatever shownPathCheck still holds. If none matches, as with a
  // result whose paths and missing list are empty, nothing is drawn.
  const DataActionsFace& data = *dataActionsFace;
  const designPalette& p = frame().pal;
  const model::PathCheck& pc = data.shownPathCheck();
  auto line = [&](const std::string& text, Color c, bool wrap) {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 4);
    if (!wrap) {
      drawText(text, 10.5f, c);
      return;
    }
    // The wrap position is an x inside the window, not a width, so the cursor position is added to
    // the space left. With the cursor at 20 and 300 available, text wraps at 312, 8 short of the
    // edge.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 8);
    drawWrapped(text, 10.5f, c);
    ImGui::PopTextWrapPos();
  };
  if (data.pathChecking()) {
    line(locales::SettingsPathChecking(), p.TextMuted, false);
  } else if (!data.pathCheckError().empty()) {
    line(data.pathCheckError(), p.Danger, true);
  } else if (!pc.Supported && !pc.AppPath.empty()) {
    line(locales::SettingsPathUnsupported(), p.TextMuted, true);
  } else if (!pc.Missing.empty()) {
    line(locales::SettingsPathMissing(std::to_string(pc.Missing.size())), p.Warning, true);
    // The line above gives the full count but at most five entries are listed: with 8 missing it
    // says 8 and shows the first 5. The copy link calls copyMissingPath and takes nothing from
    // this shortened list.
    for (size_t i = 0; i < pc.Missing.size() && i < 5; ++i) {
      ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 4);
      drawText(pc.Missing[i], 10, p.TextFaint, Stack::Mono);
    }
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 4);
    if (linkButton(locales::SettingsPathCopy())) dataActionsFace->copyMissingPath();
  } else if (!pc.LoginPath.empty()) {
    line(locales::SettingsPathOK(), p.Success, true);
  }
}

void SettingsWindow::settingsData() {
  const config::Settings& s = win->storedSettings();
  DataActionsFace& data = *dataActionsFace;
  settingsIconSection("iconDatabase", locales::SettingsData(), [&] {
    settingsGroups([&] {
      settingsGroup([&] {
        auto userData = data.systemInfo().Paths.find("userData");
        settingsValueRow(locales::SettingsDataPath(), userData == data.systemInfo().Paths.end() ? "" : userData->second);
        settingsValueRow(locales::SettingsDatabaseSize(), formatBytes(data.systemInfo().DatabaseSize));
        settingsValueRow(locales::SettingsSchemaVersion(), std::to_string(data.systemInfo().SchemaVersion));
        if (s.Version > 0) settingsValueRow("settings.json", "v" + std::to_string(s.Version));
      });
      settingsGroup([&] {
        settingsActionRow([&] {
          if (settingsButton("iconFolder", locales::SettingsOpenDataFolder(), false)) data.openDataFolder();
          if (settingsButton("iconDatabase", locales::SettingsBackupNow(), false)) data.backupNow();
          if (settingsButton("iconRefresh", locales::LogsRefresh(), false)) data.reloadDiagnostics();
          ImGui::NewLine();
        });
      });
      if (!data.shownBackups().empty()) {
        settingsGroup([&] {
          settingsSubhead(locales::HomeBackup());
          // Draws at most three entries in the order shownBackups gives them. Nothing is sorted
          // here, so which ones count as first is decided there.
          for (size_t i = 0; i < data.shownBackups().size() && i < 3; ++i)
            settingsValueRow(formatTime(data.shownBackups()[i].ModTime), formatBytes(data.shownBackups()[i].Size));
        });
      }
      settingsGroup([&] {
        settingsActionRow([&] {
          // Pressing either button only hands a confirmation request to the window, so nothing is
          // cleared or reset by the drawing code itself.
          if (settingsButton("iconTrash", locales::SettingsClearNotes(), false)) win->requestConfirm(ClearNotesConfirm{});
          if (settingsButton("iconWarning", locales::SettingsResetSettings(), false))
            win->requestConfirm(ResetSettingsConfirm{});
          ImGui::NewLine();
        });
      });
    });
  });
}

}  // namespace fq::views
