// The settings window's AI tab and its agent half: detection of the known
// agent programs as cards, the connection test, sign-in, the commit style and
// the advanced fields. The profiles, secrets and models are in
// settings_ai_profiles.cpp, the rules in settings_ai_rules.cpp.
#include "views/settings/settings_window.h"

#include <algorithm>

#include <imgui.h>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/ui/icons.h"
#include "views/ui/widgets.h"

namespace fq::views {

namespace {

// Finds agent programs, asks the chosen one what it offers and draws the answer. detectAgents
// fills aiDetected; selectAgent, called by a card click or for a sole find, copies the candidate
// into aiCommand and aiArgs, saves and calls probeAgent, whose answer lands in aiProbe for the
// cards, the model row and the sign-in rows. A candidate counts as chosen when agentMatches says
// it fits the two command fields, so editing them by hand can leave no card marked. Background
// completions change this shared state, which is why the card and sign-in lists are copied before
// they are looped over.
Color toneColour(const std::string& tone) {
  const designPalette& p = frame().pal;
  if (tone == "danger") return p.Danger;
  if (tone == "success") return p.Success;
  return p.TextMuted;
}

// A note of the tab: small muted text, indented, wrapping at the row's edge.
void tabNote(const std::string& text, Color c, float insetX = 4, float insetY = 0) {
  gapY(insetY);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + insetX);
  settingsWrapped(text, 10.5f, c, Stack::UI, insetX);
  gapY(insetY);
}

// Any one filled field counts as an answer, so afterAIDetect does not ask again when a probe has
// said only that sign-in is needed.
bool probeEmpty(const model::AgentProbe& p) {
  return p.Name.empty() && p.Title.empty() && p.Version.empty() && p.Models.empty() && p.Auth.empty() &&
         !p.NeedsAuth;
}

}  // namespace

// [SECTION] Detection, probe and sign-in

void SettingsWindow::detectAgents() {
  if (aiDetecting) return;
  aiDetecting = true;
  aiDetectFailed = false;
  auto ai = win->svc().AI;
  win->background<std::vector<model::AgentCandidate>>(
      "ai.detect", {.quiet = true},
      [ai](const ctx::Context&) -> Result<std::vector<model::AgentCandidate>> {
        // A missing service counts as a successful search with no finds, so the tab shows its
        // none-detected text rather than an error.
        if (!ai) return std::vector<model::AgentCandidate>{};
        return ai->DetectAgents();
      },
      [this](Result<std::vector<model::AgentCandidate>> r) {
        aiDetecting = false;
        if (!r.ok()) {
          // The detection error goes into the probe's error field, so agentProbeResult draws it.
          // aiDetectFailed then keeps settingsAI from starting detection again on the next draw.
          aiProbeErr = errorText(r.error());
          aiDetectFailed = true;
          win->redraw();
          return;
        }
        aiDetected = std::move(*r);
        aiDetectedSet = true;
        afterAIDetect();
        win->redraw();
      });
}

void SettingsWindow::afterAIDetect() {
  // With no command set, a single find is selected without asking, while two or more wait for a
  // click. With a command set, the agent is probed only if nothing is known yet: no probe running
  // or tried, no answer and no error. A rescan therefore does not repeat a finished probe.
  const bool noCommand = base::TrimSpaceCopy(aiCommand).empty();
  if (noCommand && aiDetected.size() == 1) {
    selectAgent(aiDetected.front());
    return;
  }
  if (!noCommand && !aiProbing && !aiProbeAttempted && probeEmpty(aiProbe) && aiProbeErr.empty()) probeAgent();
}

void SettingsWindow::selectAgent(const model::AgentCandidate& candidate) {
  // The argument may refer to an element of aiDetected, so it is copied before anything here can
  // replace that list.
  const model::AgentCandidate c = candidate;
  aiCommand = c.Command;
  aiArgs = joinArgs(c.Args);
  // The old agent's answer, error and model label are cleared before saving. The command fields
  // must be set by now, because probeAgent reads them rather than taking the candidate.
  setAIProbe({});
  aiProbeErr.clear();
  aiModelLabel.clear();
  aiProbeAttempted = false;
  persistAISettings(false);
  probeAgent();
}

void SettingsWindow::setAIProbe(model::AgentProbe p) {
  // Replacements go through here so that the counter moves with each one, even when the new probe
  // is empty. Assigning aiProbe directly would leave the counter behind.
  aiProbe = std::move(p);
  ++aiProbeGeneration;
}

void SettingsWindow::aiCommandEdited() {
  // Drops the old agent's answer but saves nothing, and does not cancel a running probe: that one
  // still finishes, clears aiProbing and is then discarded if the fields no longer match what it
  // asked.
  setAIProbe({});
  aiProbeErr.clear();
  aiModelLabel.clear();
  aiProbeAttempted = false;
}

// Probes may overlap (a card clicked while one runs, a sign-in's probe): only
// the newest one's answer is taken, and only while the form still names the
// agent it asked, so one agent's models are never saved into another's profile.
void SettingsWindow::probeAgent() {
  auto ai = win->svc().AI;
  const std::string command = base::TrimSpaceCopy(aiCommand);
  const std::vector<std::string> args = splitArgs(aiArgs);
  aiProbeAttempted = true;
  aiProbing = true;
  aiProbeErr.clear();
  const uint64_t seq = ++aiProbeSeq;
  win->redraw();
  win->background<model::AgentProbe>(
      "ai.probe", {},
      [ai, command, args](const ctx::Context& c) -> Result<model::AgentProbe> {
        if (!ai) return ports::NotConfigured("ai.probe");
        return ai->Probe(c, command, args);
      },
      [this, seq, command, args](Result<model::AgentProbe> r) {
        // If probe 5 starts while 4 is running, the answer to 4 finds aiProbeSeq at 5 and leaves
        // at once. aiProbing stays true, since 5 is still out. The newest probe clears it before
        // comparing the form, so an edit made meanwhile cannot leave the tab stuck in its testing
        // state.
        if (seq != aiProbeSeq) return;
        aiProbing = false;
        if (base::TrimSpaceCopy(aiCommand) != command || splitArgs(aiArgs) != args) return;
        if (!r.ok()) {
          setAIProbe({});
          aiProbeErr = errorText(r.error()) + " · " + r.error().Text();
          return;
        }
        setAIProbe(std::move(*r));
        aiProbeErr.clear();
        // While sign-in is needed the chosen model is left alone. Otherwise probeModel gets the
        // answer and the present aiModel and settles which one to use. The settings are saved in
        // both cases.
        if (!aiProbe.NeedsAuth) {
          aiModelLabel.clear();
          aiModel = probeModel(aiProbe, aiModel);
        }
        persistAISettings(false);
      });
}

void SettingsWindow::authenticateAgent(const model::AgentAuthMethod& method) {
  if (aiAuthBusy) return;
  auto ai = win->svc().AI;
  const std::string command = base::TrimSpaceCopy(aiCommand), id = method.ID;
  const std::vector<std::string> args = splitArgs(aiArgs);
  aiAuthBusy = true;
  aiAuthErr.clear();
  win->redraw();
  win->background(
      "ai.authenticate", {},
      [ai, command, args, id](const ctx::Context& c) -> Err {
        if (!ai) return ports::NotConfigured("ai.authenticate");
        return ai->Authenticate(c, command, args, id);
      },
      [this](Err err) {
        aiAuthBusy = false;
        if (err) {
          aiAuthErr = errorText(err);
          win->reportError(err);
          return;
        }
        aiAuthErr.clear();
        win->clearError();
        win->postToast(locales::SettingsAISignedIn());
        // The earlier answer dates from before the sign-in, so the agent is asked again.
        // probeAgent reads the form as it is now, so if the user has switched agents meanwhile,
        // the new one is probed.
        probeAgent();
      });
}

// [SECTION] Drawing

void SettingsWindow::settingsAI() {
  // This runs on every draw, so all three flags are needed to keep detection from restarting: one
  // for a search under way, one for a finished one and one for a failed one.
  if (!aiDetecting && !aiDetectedSet && !aiDetectFailed) detectAgents();
  settingsIconSection("iconSparkles", locales::SettingsAI(), [&] {
    settingsGroups([&] {
      settingsGroup([&] {
        settingsIconSwitch("iconSparkles", locales::SettingsAIEnabled(), locales::SettingsAIEnabledHint(), aiEnabled,
                           [this](bool on) { setAIEnabled(on); });
      });
      settingsGroup([&] {
        agentDetection();
        agentProbeResult();
      });
      settingsGroup([&] { aiProfiles(); });
      settingsGroup([&] {
        const Choices style{{locales::SettingsAICommitStyleConventional(), locales::SettingsAICommitStylePlain()},
                            {"conventional", "plain"}};
        settingsIconSelect("iconPencil", locales::SettingsAICommitStyle(), locales::SettingsAICommitStyleHint(),
                           choiceLabel(style, aiCommitStyle == "plain" ? "plain" : "conventional"),
                           [this, style](const std::string& l) { setAICommitStyle(choiceValue(style, l)); },
                           style.labels);
      });
      settingsGroup([&] { aiAdvanced(); });
    });
  });
}

void SettingsWindow::agentDetection() {
  const designPalette& p = frame().pal;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  {
    const float w = settingsRowWidth();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const std::string& title = locales::SettingsAIAgent();
    const ImVec2 ts = textSize(title, 10.5f, Stack::UI, Weight::SemiBold);
    constexpr float lineH = 20;
    drawTextAt(dl, ImVec2(at.x + 4, at.y + 8 + (lineH - ts.y) / 2), title, 10.5f, p.TextMuted, Stack::UI,
               Weight::SemiBold);
    bool rescan = false;
    if (aiDetecting) {
      const std::string& note = locales::SettingsAIDetecting();
      const ImVec2 ns = textSize(note, 10.5f);
      const ImVec2 n0(at.x + w - 4 - ns.x, at.y + 8 + (lineH - ns.y) / 2);
      drawTextAt(dl, n0, note, 10.5f, p.TextMuted);
      probeItem(note, n0, ImVec2(n0.x + ns.x, n0.y + ns.y));
    } else if (aiDetectedSet) {
      const std::string& label = locales::SettingsAIDetect();
      // The link is placed from the right edge: its text width plus 8, then a margin of 4. With a
      // row of 400 and text 52 wide it starts 336 in and ends at 396.
      const float lw = textSize(label, 11.5f).x + 8;
      ImGui::SetCursorScreenPos(ImVec2(at.x + w - 4 - lw, at.y + 8));
      rescan = linkButton(label);
    }
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(w, 8 + lineH + 8));
    if (rescan) {
      // Dropping the flag first hides the old cards, through the return just below, until the new
      // list arrives.
      aiDetectedSet = false;
      detectAgents();
    }
  }
  if (!aiDetectedSet) return;
  if (aiDetected.empty()) {
    gapY(4);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 4);
    drawText(locales::SettingsAINoneDetected(), 12.5f, p.Text, Stack::UI, Weight::Medium);
    probeItem(locales::SettingsAINoneDetected(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    gapY(4);
    tabNote(locales::SettingsAINoneHint(), p.TextMuted);
    gapY(8);
    return;
  }
  if (aiDetected.size() >= 2) {
    tabNote(locales::SettingsAIPickHint(), p.TextMuted);
    gapY(8);
  }
  // The list is copied: choosing a card writes settings and starts a probe,
  // neither of which may change what is being drawn.
  const std::vector<model::AgentCandidate> cards = aiDetected;
  for (size_t i = 0; i < cards.size(); ++i) {
    if (i) gapY(6);
    agentCard(cards[i]);
  }
  const bool matched = std::any_of(aiDetected.begin(), aiDetected.end(),
                                   [&](const model::AgentCandidate& c) { return agentMatches(c, aiCommand, aiArgs); });
  if (!base::TrimSpaceCopy(aiCommand).empty() && !matched) {
    gapY(8);
    tabNote(locales::SettingsAICustomActive(), p.TextMuted);
  }
  gapY(8);
}

void SettingsWindow::agentCard(const model::AgentCandidate& c) {
  const designPalette& p = frame().pal;
  const Theme& th = frame().theme;
  const bool matched = agentMatches(c, aiCommand, aiArgs);
  const agentLine line = agentCardLine(matched, aiProbing, aiProbeErr, aiProbe, c.Name);
  const std::string label = agentCommandLabel(c.Command, c.Args);
  const float w = settingsRowWidth();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 ns = textSize(c.Name, 13, Stack::UI, Weight::Medium);
  const ImVec2 ls = textSize(label, 10, Stack::Mono);
  const ImVec2 ss = line.text.empty() ? ImVec2(0, 0) : textSize(line.text, 10);
  const float h = 8 + ns.y + 4 + std::max(ls.y, ss.y) + 8;
  const std::string key = "ai-agent-" + c.ID + "-" + c.Command;
  ImGui::PushID(key.c_str());
  // The button claims the space and takes the click first. The card is then painted over the same
  // rectangle, since its fill depends on the hover state read from that button.
  const bool pressed = ImGui::InvisibleButton("card", ImVec2(w, h));
  const bool hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 end(at.x + w, at.y + h);
  dl->AddRectFilled(at, end, col(matched ? p.AccentSoft : (hovered ? p.Hover : p.Background)), th.Radius);
  dl->AddRect(at, end, col(matched ? p.Accent : p.BorderStrong), th.Radius);
  // Room for the check mark is taken off the text's clip edge: on a chosen card text stops 12 + 25
  // = 37 short of the right side, on the others 12, so a long command is cut rather than running
  // under the icon.
  const float markW = matched ? 13 + 12 : 0;
  const float textR = end.x - 12 - markW;
  dl->PushClipRect(at, ImVec2(textR, end.y), true);
  drawTextAt(dl, ImVec2(at.x + 12, at.y + 8), c.Name, 13, p.Text, Stack::UI, Weight::Medium);
  const float rowY = at.y + 8 + ns.y + 4;
  const float rowH = std::max(ls.y, ss.y);
  drawTextAt(dl, ImVec2(at.x + 12, rowY + (rowH - ls.y) / 2), label, 10, p.TextFaint, Stack::Mono);
  if (!line.text.empty())
    drawTextAt(dl, ImVec2(at.x + 12 + ls.x + 8, rowY + (rowH - ss.y) / 2), line.text, 10, toneColour(line.tone));
  dl->PopClipRect();
  if (matched) drawIcon(dl, "iconCheck", ImVec2(end.x - 12 - 13, at.y + (h - 13) / 2), 13, col(p.Accent));
  std::string state = matched ? "matched" : "";
  if (!line.text.empty()) state += " · " + line.text;
  probeItem(key, at, end, true, state);
  if (!pressed) return;
  // Clicking the chosen card does nothing while a probe runs or once an answer with a name is
  // held. A failed probe leaves the name empty, so the same click then selects the card again and
  // acts as a retry.
  if (matched && (aiProbing || !aiProbe.Name.empty())) return;
  selectAgent(c);
}

void SettingsWindow::agentProbeResult() {
  const designPalette& p = frame().pal;
  // When a card matches, its own line carries the probe's state, so the testing and failure notes
  // here are drawn only for a command without a card. After a failure a matching card still gets
  // the retry button.
  const bool matched = std::any_of(aiDetected.begin(), aiDetected.end(),
                                   [&](const model::AgentCandidate& c) { return agentMatches(c, aiCommand, aiArgs); });
  if (aiProbing && !matched) {
    tabNote(locales::SettingsAITesting(), p.TextMuted, 4, 8);
    return;
  }
  if (!aiProbeErr.empty()) {
    bool retry = false;
    if (!matched) {
      gapY(8);
      tabNote(locales::SettingsAIProbeFailed() + " · " + aiProbeErr, p.Danger, 0);
      gapY(8);
      retry = settingsButton("iconRefresh", locales::SettingsAIRetry(), true, aiProbing);
      ImGui::NewLine();
      gapY(8);
      if (retry) probeAgent();
      return;
    }
    settingsActionRow([&] { retry = settingsButton("iconRefresh", locales::SettingsAIRetry(), true, aiProbing); });
    if (retry) probeAgent();
  }
  if (!aiProbe.Auth.empty()) agentAuth();
  // The sign-in rows come before this check, so they still show for an answer without a name,
  // while the model row does not.
  if (aiProbe.Name.empty()) return;
  if (!aiProbe.Models.empty()) {
    settingsIconRow("iconSparkles", locales::SettingsAIModel(), locales::SettingsAIModelHint(), 320,
                    [&] { modelSelect([this] { persistAISettings(false); }); });
    return;
  }
  if (aiProbe.Auth.empty()) tabNote(locales::SettingsAINoModels(), p.TextMuted, 4, 8);
}

void SettingsWindow::agentAuth() {
  const designPalette& p = frame().pal;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  gapY(8);
  {
    const float w = settingsRowWidth();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    constexpr float lineH = 16;
    drawIcon(dl, "iconKey", ImVec2(at.x, at.y + (lineH - 13) / 2), 13, col(p.TextMuted));
    const std::string& title = locales::SettingsAISignInTitle();
    const ImVec2 ts = textSize(title, 10.5f, Stack::UI, Weight::SemiBold);
    drawTextAt(dl, ImVec2(at.x + 13 + 8, at.y + (lineH - ts.y) / 2), title, 10.5f, p.TextMuted, Stack::UI,
               Weight::SemiBold);
    if (aiAuthBusy) {
      const std::string& note = locales::SettingsAISigningIn();
      const ImVec2 ns = textSize(note, 10);
      const float x = at.x + w - ns.x;
      drawTextAt(dl, ImVec2(x, at.y + (lineH - ns.y) / 2), note, 10, p.TextMuted);
      spinner(ImVec2(x - 8 - 6, at.y + lineH / 2), 6, p.TextMuted);
      probeItem(note, ImVec2(x, at.y), ImVec2(x + ns.x, at.y + lineH));
    }
    ImGui::Dummy(ImVec2(w, lineH));
  }
  if (aiProbe.NeedsAuth) {
    gapY(6);
    tabNote(locales::SettingsAISignInNeeded(), frame().theme.Warning, 0);
  }
  // Copied: a sign-in's completion may replace the probe while this runs.
  const std::vector<model::AgentAuthMethod> methods = aiProbe.Auth;
  for (const model::AgentAuthMethod& m : methods) {
    gapY(6);
    authMethodRow(m);
  }
  if (!aiAuthErr.empty()) {
    gapY(6);
    tabNote(aiAuthErr, p.Danger, 0);
  }
  gapY(8);
}

void SettingsWindow::authMethodRow(const model::AgentAuthMethod& m) {
  const designPalette& p = frame().pal;
  enum class action { none, signIn, copy, link };
  action kind = action::none;
  const char* icon = nullptr;
  std::string label;
  // The kind is settled first because the button's width decides how much room the text gets. An
  // unknown type, or an env_var method whose link webSignInLink turns down, stays at none and is
  // drawn without a button.
  if (m.Type == "agent") {
    kind = action::signIn;
    icon = "iconKey";
    label = locales::SettingsAISignIn();
  } else if (m.Type == "terminal") {
    kind = action::copy;
    icon = "iconCopy";
    label = locales::SettingsAIAuthCopy();
  } else if (m.Type == "env_var" && webSignInLink(m.Link)) {
    kind = action::link;
    icon = "iconExternal";
    label = locales::SettingsAIAuthLink();
  }
  const float w = settingsRowWidth();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float bw = kind == action::none ? 0 : settingsButtonWidth(label);
  // With a row of 400 and a button of 90, the text gets 400 - 98 = 302. The floor of 40 keeps the
  // wrap width positive in a very narrow window.
  const float textW = std::max(40.f, w - (bw > 0 ? bw + 8 : 0));
  const std::string detail = authMethodDetail(m);
  const ImVec2 ns = textSize(m.Name, 10.5f);
  const ImVec2 ds = detail.empty() ? ImVec2(0, 0) : textSize(detail, 10, Stack::UI, Weight::Regular, textW);
  const float textH = ns.y + (detail.empty() ? 0 : 2 + ds.y);
  const float h = std::max(textH, 28.f) + 8;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float ty = at.y + (h - textH) / 2;
  dl->PushClipRect(at, ImVec2(at.x + textW, at.y + h), true);
  drawTextAt(dl, ImVec2(at.x, ty), m.Name, 10.5f, p.Text);
  dl->PopClipRect();
  if (!detail.empty())
    drawTextAt(dl, ImVec2(at.x, ty + ns.y + 2), detail, 10, p.TextMuted, Stack::UI, Weight::Regular, textW);
  probeItem(m.Name, at, ImVec2(at.x + textW, at.y + h), true, detail);
  bool pressed = false;
  if (kind != action::none) {
    ImGui::SetCursorScreenPos(ImVec2(at.x + w - bw, at.y + (h - 28) / 2));
    ImGui::PushID(m.ID.c_str());
    pressed = settingsButton(icon, label, true, kind == action::signIn && aiAuthBusy);
    ImGui::PopID();
  }
  ImGui::SetCursorScreenPos(at);
  ImGui::Dummy(ImVec2(w, h));
  if (!pressed) return;
  switch (kind) {
    case action::signIn:
      authenticateAgent(m);
      break;
    case action::copy:
      win->copyToClipboard(authCommand(aiCommand, m));
      break;
    case action::link:
      // Checked again where it is used: the method row is all that stands
      // between an agent's text and the desktop's URL handler.
      if (!webSignInLink(m.Link)) break;
      if (ports::Host* host = win->windowHost())
        if (Err err = host->OpenURL(m.Link)) win->reportError(err);
      break;
    case action::none:
      break;
  }
}

void SettingsWindow::aiAdvanced() {
  const designPalette& p = frame().pal;
  gapY(8);
  if (linkButton(aiAdvancedOpen ? locales::SettingsAIHideAdvanced() : locales::SettingsAIShowAdvanced())) {
    aiAdvancedOpen = !aiAdvancedOpen;
    win->redraw();
  }
  gapY(8);
  if (!aiAdvancedOpen) return;
  settingsSubhead(locales::SettingsAIAdvanced());
  bool edited = false;
  settingsIconRow("iconTerminal", locales::SettingsAICommand(), locales::SettingsAICommandHint(), 300, [&] {
    // Comparing the text before and after the field shows whether this frame changed it. Both rows
    // feed one flag, so aiCommandEdited runs at most once per draw.
    const std::string before = aiCommand;
    textField("##ai-command", aiCommand, locales::SettingsAICommandPlaceholder(), 300, Stack::UI, 12.5f);
    edited = edited || aiCommand != before;
  });
  settingsIconRow("iconList", locales::SettingsAIArgs(), "", 300, [&] {
    const std::string before = aiArgs;
    textField("##ai-args", aiArgs, locales::SettingsAIArgsPlaceholder(), 300, Stack::UI, 12.5f);
    edited = edited || aiArgs != before;
  });
  if (edited) aiCommandEdited();
  bool rescan = false, test = false, save = false;
  settingsActionRow([&] {
    if (aiDetecting) {
      ImGui::AlignTextToFramePadding();
      drawText(locales::SettingsAIDetecting(), 10.5f, p.TextMuted);
      probeItem(locales::SettingsAIDetecting(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      ImGui::SameLine();
    } else {
      rescan = settingsButton("iconRefresh", locales::SettingsAIDetect(), false);
    }
    test = settingsButton("iconCheck", locales::SettingsAITest(), true, false,
                          !aiProbing && !base::TrimSpaceCopy(aiCommand).empty());
    settingsAlignRight(primaryButtonWidth(locales::SettingsAISave()));
    save = primaryActionButton(locales::SettingsAISave(), false, true);
  });
  tabNote(locales::SettingsAITestHint(), p.TextMuted);
  // The presses are collected inside the row and acted on here, once it is drawn. A rescan takes
  // the same steps as the link in agentDetection: flag off first, then the search.
  if (rescan) {
    aiDetectedSet = false;
    detectAgents();
  }
  if (test) probeAgent();
  if (save) persistAISettings(true);
}

}  // namespace fq::views
