// The AI tab's form and the settings section behind it: loading and writing
// the form, the agent profiles, the profile secrets in the credential store
// and the model select.
#include "views/settings/settings_window.h"

#include <algorithm>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/ui/glyphs.h"
#include "views/ui/widgets.h"
#include "views/ui/popup.h"

namespace fq::views {

// [SECTION] Settings into form and back

void SettingsWindow::applyAISettings(const config::Settings& s) {
  const config::AISettings& ai = s.AI;
  // Kept because aiProfileID is overwritten below; the comparison at the end needs the profile the
  // form showed until now.
  const std::string before = aiProfileID;
  aiEnabled = ai.Enabled;
  // An empty stored style counts as "conventional", so the form holds a real choice.
  aiCommitStyle = ai.CommitStyle.empty() ? "conventional" : ai.CommitStyle;
  std::string model, profileID;
  auto [profile, ok] = ai.ActiveAgent();
  // With an active profile the form shows that profile's own values; otherwise it falls back to
  // the top-level command, arguments and model.
  if (ok) {
    profileID = profile.ID;
    aiProfileName = profile.Name;
    aiCommand = profile.Command;
    aiArgs = joinArgs(profile.Args);
    // Cleared first because the loop appends: keys A and B give "A, B", which envKeyNames can
    // split again.
    aiEnvKeys.clear();
    for (size_t i = 0; i < profile.EnvKeys.size(); ++i) aiEnvKeys += (i ? ", " : "") + profile.EnvKeys[i];
    // A profile that names no model takes the top-level one, so model may differ from what the
    // profile itself stores.
    model = profile.Model.empty() ? ai.Model : profile.Model;
  } else {
    aiProfileName.clear();
    aiCommand = ai.Command;
    // Args can be unset in the settings, which the form shows as an empty field.
    aiArgs = ai.Args ? joinArgs(*ai.Args) : "";
    aiEnvKeys.clear();
    model = ai.Model;
  }
  // An emptied label makes modelSelect look it up again from aiModel. Without this the old label
  // would win there and write the previous model back over the new one.
  if (model != aiModel) aiModelLabel.clear();
  aiModel = model;
  aiProfileID = profileID;
  // The stored-value answers belong to one profile, and the select follows
  // a profile chosen elsewhere instead of choosing its old one again.
  if (aiProfileID != before) {
    aiSecretSig.clear();
    aiSecretSet.clear();
    aiProfileLabel.clear();
  }
}

// Takes a snapshot of the edit buffers and leaves them as typed: text is trimmed and arguments
// split in the copy only. envKeys holds just the acceptable names, and envRefused records that
// something in the field was not one.
SettingsWindow::aiForm SettingsWindow::readAIForm() const {
  aiForm f;
  f.enabled = aiEnabled;
  f.id = aiProfileID;
  f.command = base::TrimSpaceCopy(aiCommand);
  f.args = splitArgs(aiArgs);
  f.model = base::TrimSpaceCopy(aiModel);
  f.envKeys = envKeyNames(aiEnvKeys);
  f.envRefused = !envKeysNamesOnly(aiEnvKeys);
  f.name = base::TrimSpaceCopy(aiProfileName);
  f.commitStyle = aiCommitStyle;
  return f;
}

// Writes the whole form in one settings update. The result is true only if the second callback
// ran; that callback sets a local by reference, so this relies on updateSettings calling it, if at
// all, before it returns.
bool SettingsWindow::writeAIForm(const aiForm& f, bool toast) {
  bool written = false;
  win->updateSettings(
      [f](config::Settings& s) -> Err {
        config::AISettings& ai = s.AI;
        ai.Enabled = f.enabled;
        ai.Command = f.command;
        ai.Args = f.args;
        ai.Model = f.model;
        ai.CommitStyle = f.commitStyle;
        // With no profile in the form, only the top-level keys change and the update ends here.
        if (f.id.empty()) return nullptr;
        // The top-level keys keep mirroring the active profile.
        ai.ActiveProfile = f.id;
        for (config::AgentProfile& p : ai.Profiles) {
          // Only the entry with the form's ID is touched; the other profiles keep their values.
          if (p.ID != f.id) continue;
          p.Name = f.name;
          p.Command = f.command;
          p.Args = f.args;
          p.Model = f.model;
          // Refused environment text leaves the stored names as they were, while the other fields
          // of the profile are still written.
          if (!f.envRefused) p.EnvKeys = f.envKeys;
          break;
        }
        return nullptr;
      },
      [this, toast, f, &written](const config::Settings&) {
        written = true;
        // The refusal text takes the place of the saved message, as the write itself went through
        // without the variable names.
        if (toast) win->postToast(f.envRefused ? envRefusalText(f.envKeys) : locales::SettingsAISaved());
      });
  return written;
}

bool SettingsWindow::persistAISettings(bool toast) { return writeAIForm(readAIForm(), toast); }

// Goes through the full form, so text typed in the other fields is written along with the switch.
// aiEnabled itself is not set here.
void SettingsWindow::setAIEnabled(bool on) {
  aiForm f = readAIForm();
  f.enabled = on;
  writeAIForm(f, false);
}

void SettingsWindow::setAICommitStyle(const std::string& style) {
  aiForm f = readAIForm();
  // Anything other than "plain" is stored as "conventional", so no third value gets in from here.
  f.commitStyle = style == "plain" ? "plain" : "conventional";
  writeAIForm(f, false);
}

// [SECTION] Profiles

void SettingsWindow::selectAIProfile(const std::string& id) {
  // Choosing the active profile again causes no settings write.
  if (id == aiProfileID) return;
  win->updateSettings([id](config::Settings& s) -> Err {
    s.AI.ActiveProfile = id;
    return nullptr;
  });
  // The next modelSelect then derives its label from the model held by the form instead of the
  // label picked for the former profile.
  aiModelLabel.clear();
}

// Starts the new profile as a copy of the command, arguments, model and variable names now in the
// form, and makes it active in the same update. Secrets are not copied.
void SettingsWindow::newAIProfile() {
  config::AgentProfile p;
  p.ID = newAIProfileID();
  // The default name is numbered one above the current count: with two profiles stored, the new
  // one gets 3.
  p.Name = locales::SettingsAIProfileDefaultName(std::to_string(win->storedSettings().AI.Profiles.size() + 1));
  p.Command = base::TrimSpaceCopy(aiCommand);
  p.Args = splitArgs(aiArgs);
  p.Model = base::TrimSpaceCopy(aiModel);
  p.EnvKeys = envKeyNames(aiEnvKeys);
  win->updateSettings(
      [p](config::Settings& s) -> Err {
        s.AI.Profiles.push_back(p);
        s.AI.ActiveProfile = p.ID;
        return nullptr;
      },
      [this](const config::Settings&) { win->postToast(locales::SettingsAISaved()); });
  aiModelLabel.clear();
}

void SettingsWindow::requestDeleteAIProfile() {
  // Without an active profile there is nothing to confirm. The removal itself runs from the
  // confirmation entry, through deleteAIProfile.
  if (aiProfileID.empty()) return;
  win->requestConfirm(DeleteAIProfileConfirm{});
  win->redraw();
}

void SettingsWindow::deleteAIProfile() {
  // A copy, since the update may change aiProfileID while the lambda still needs the ID being
  // removed.
  const std::string id = aiProfileID;
  if (id.empty()) return;
  win->updateSettings(
      [id](config::Settings& s) -> Err {
        auto& list = s.AI.Profiles;
        list.erase(std::remove_if(list.begin(), list.end(), [&](const config::AgentProfile& p) { return p.ID == id; }),
                   list.end());
        // Runs after the erase so that front() is a surviving profile. Deleting B from A, B, C
        // while B is active makes A active; deleting the last one leaves the ID empty, meaning no
        // profile.
        if (s.AI.ActiveProfile == id) s.AI.ActiveProfile = list.empty() ? "" : list.front().ID;
        return nullptr;
      },
      [this](const config::Settings&) { win->postToast(locales::SettingsAIProfileDeleted()); });
  aiModelLabel.clear();
}

// [SECTION] Profile secrets

void SettingsWindow::ensureAISecretStatus() {
  // Called on each draw, so the signature of profile and names decides whether the store has to be
  // asked: an unchanged pair returns at once.
  const std::vector<std::string> names = envKeyNames(aiEnvKeys);
  const std::string sig = aiSecretSignature(aiProfileID, names);
  if (sig == aiSecretSig) return;
  // Recorded before the request starts, so later frames do not start it again. A failed answer
  // leaves it in place too, which keeps an error from being retried every frame.
  aiSecretSig = sig;
  // Nothing can be stored without a profile or a name, so the answers are emptied without a
  // request.
  if (aiProfileID.empty() || names.empty()) {
    aiSecretSet.clear();
    return;
  }
  auto ai = win->svc().AI;
  if (!ai) return;
  aiSecretBusy = true;
  const std::string id = aiProfileID;
  // The work captures copies of the ID and names, as the form can be edited while it runs.
  win->background<std::map<std::string, bool>>(
      "ai.secret.status", {},
      [ai, id, names](const ctx::Context&) -> Result<std::map<std::string, bool>> { return ai->SecretStatus(id, names); },
      [this, sig](Result<std::map<std::string, bool>> r) {
        aiSecretBusy = false;
        // An answer for a profile or list of names that has since changed is dropped; otherwise it
        // would replace the states of the newer pair.
        if (!r.ok() || aiSecretSig != sig) return;
        aiSecretSet = std::move(*r);
      });
}

void SettingsWindow::saveAISecret() {
  // Fixed here because both the field and the active profile can change before the background call
  // reports back.
  const std::string id = aiProfileID, name = base::TrimSpaceCopy(aiSecretKey);
  // The emptiness test is on the raw value, which is also passed on untrimmed.
  if (id.empty() || name.empty() || aiSecretValue.empty()) return;
  auto ai = win->svc().AI;
  if (!ai) {
    win->reportError(ports::NotConfigured("ai.secret"));
    return;
  }
  // The service takes a value only for a variable the stored profile lists,
  // and the name may have just been typed.
  persistAISettings(false);
  const std::string value = aiSecretValue;
  aiSecretBusy = true;
  win->redraw();
  win->background(
      "ai.secret.set", {}, [ai, id, name, value](const ctx::Context&) { return ai->SetEnvSecret(id, name, value); },
      [this, id, name](Err err) {
        aiSecretBusy = false;
        if (err) {
          win->reportError(err);
          return;
        }
        // The typed secret is wiped only after success, so a failed save leaves it in the field
        // for another try.
        aiSecretValue.clear();
        // An empty signature matches none that aiSecretSignature builds, so the next draw asks the
        // store again.
        aiSecretSig.clear();
        // The user may have switched profiles meanwhile; aiSecretSet then describes another
        // profile and must not take this name.
        if (aiProfileID == id) aiSecretSet[name] = true;
        win->postToast(locales::SettingsAIProfileSecretSaved());
      });
}

void SettingsWindow::deleteAISecret() {
  const std::string id = aiProfileID, name = base::TrimSpaceCopy(aiSecretKey);
  if (id.empty() || name.empty()) return;
  auto ai = win->svc().AI;
  if (!ai) {
    win->reportError(ports::NotConfigured("ai.secret"));
    return;
  }
  // Turns off both secret buttons in aiProfiles until the reply, so a save and a delete cannot be
  // started from there at the same time.
  aiSecretBusy = true;
  win->redraw();
  win->background(
      "ai.secret.delete", {}, [ai, id, name](const ctx::Context&) { return ai->DeleteEnvSecret(id, name); },
      [this, id, name](Err err) {
        aiSecretBusy = false;
        if (err) {
          win->reportError(err);
          return;
        }
        // Marked as absent in place, so the note and the delete button change without another
        // status request.
        if (aiProfileID == id) aiSecretSet[name] = false;
        win->postToast(locales::SettingsAIProfileSecretDeleted());
      });
}

// [SECTION] Drawing: profiles and the model select

namespace {

// A drop-down of a fixed size over a list that may be long; true when an
// entry was picked, `current` then holding it.
bool longCombo(const char* id, const std::string& probe, std::string& current, const std::vector<std::string>& labels,
               float width) {
  bool picked = false;
  // Read before drawing moves the cursor; the probe rectangle below starts from it.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  {
    FontScope font(Stack::UI, 12.5f);
    // Splits what the font leaves of 28 pixels between top and bottom: a font size of 12 gives a
    // padding of 8. The probe rectangle uses the same height.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, (28 - ImGui::GetFontSize()) / 2));
    ImGui::SetNextItemWidth(width);
    if (beginComboInWindow(id, current.c_str(), ImGuiComboFlags_HeightLarge)) {
      ListClipper clip;
      clip.Begin(static_cast<int>(labels.size()));
      // Only the rows in view are submitted, so a long list stays cheap to draw; rows outside it
      // get no probe entry either.
      while (clip.Step())
        for (int i = clip.DisplayStart; i < clip.DisplayEnd; ++i) {
          const std::string& l = labels[static_cast<size_t>(i)];
          // The index keeps the ImGui IDs of two rows with equal text apart.
          ImGui::PushID(i);
          if (ImGui::Selectable(l.c_str(), l == current)) {
            current = l;
            picked = true;
          }
          ImGui::PopID();
          probeItem(probe + " · " + l, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        }
      ImGui::EndCombo();
    }
    ImGui::PopStyleVar();
  }
  probeItem(probe, at, ImVec2(at.x + width, at.y + 28), true, current);
  return picked;
}

// Returns the list's size when the text is absent, so callers must compare the result before
// indexing.
size_t positionOf(const std::vector<std::string>& list, const std::string& s) {
  auto it = std::find(list.begin(), list.end(), s);
  return it == list.end() ? list.size() : static_cast<size_t>(it - list.begin());
}

}  // namespace

void SettingsWindow::aiProfiles() {
  const designPalette& p = frame().pal;
  settingsSubhead(locales::SettingsAIProfiles());
  const Choices choices = aiProfileChoices(win->storedSettings().AI);
  // Looks the label up again when it was cleared or when a rename or removal took it off the list.
  // It then follows aiProfileID, with the first entry as fallback; aiProfileChoices gives at least
  // one entry, so front() is valid.
  if (aiProfileLabel.empty() || positionOf(choices.labels, aiProfileLabel) == choices.labels.size()) {
    aiProfileLabel = choices.labels.front();
    if (const size_t at = positionOf(choices.values, aiProfileID); at < choices.values.size())
      aiProfileLabel = choices.labels[at];
  }
  // The clicks are only noted while the row is drawn and acted on afterwards, since both actions
  // change state the row is reading.
  bool created = false, removing = false;
  settingsActionRow([&] {
    ImGui::PushID("settings.ai.profile");
    longCombo("##profile", locales::SettingsAIProfile(), aiProfileLabel, choices.labels, 220);
    ImGui::PopID();
    ImGui::SameLine();
    created = settingsButton("iconPlus", locales::SettingsAIProfileNew(), false);
    removing = settingsButton("iconTrash", locales::SettingsAIProfileDelete(), true, false, !aiProfileID.empty());
  });
  {
    const size_t at = positionOf(choices.labels, aiProfileLabel);
    const std::string id = at < choices.values.size() ? choices.values[at] : choices.values.front();
    // Compares IDs rather than relying on the combo's return value, so a label that stands for
    // another profile leads to a switch as well.
    if (id != aiProfileID) {
      selectAIProfile(id);
      // A refused write: the select goes back to the active profile rather
      // than asking again every frame.
      if (id != aiProfileID) aiProfileLabel.clear();
    }
  }
  if (created) newAIProfile();
  if (removing) requestDeleteAIProfile();
  if (aiProfileID.empty()) return;

  settingsIconRow("iconPencil", locales::SettingsAIProfileName(), "", 300, [&] {
    textField("##ai-profile-name", aiProfileName, locales::SettingsAIProfileName(), 300, Stack::UI, 12.5f);
  });
  settingsIconRow("iconKey", locales::SettingsAIProfileEnv(), locales::SettingsAIProfileEnvHint(), 300, [&] {
    textField("##ai-profile-env", aiEnvKeys, locales::SettingsAIProfileEnvPlaceholder(), 300, Stack::UI, 12.5f);
  });
  // Read after the text field, so the rows below follow this frame's typing.
  const std::vector<std::string> names = envKeyNames(aiEnvKeys);
  if (!envKeysNamesOnly(aiEnvKeys)) {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 4);
    // The secret field is drawn only for a name that can be read: without one
    // the text cannot send the user to it.
    settingsWrapped(envRefusalText(names), 10.5f, frame().theme.Danger, Stack::UI, 4);
  }
  // Keeps the chosen variable while it is still listed, else moves to the first one. Editing "A,
  // B" down to "B" with A chosen selects B.
  if (aiSecretKey.empty() || std::find(names.begin(), names.end(), aiSecretKey) == names.end())
    aiSecretKey = names.empty() ? "" : names.front();
  if (names.empty()) return;
  ensureAISecretStatus();
  auto stored = aiSecretSet.find(aiSecretKey);
  // A name with no answer yet counts as not stored, which keeps its delete button off until the
  // status arrives.
  const bool isStored = stored != aiSecretSet.end() && stored->second;
  bool save = false, del = false;
  settingsActionRow([&] {
    std::string key = aiSecretKey;
    if (longCombo("##ai-secret-key", locales::SettingsAIProfileSecretKey(), key, names, 180)) aiSecretKey = key;
    ImGui::SameLine();
    {
      const ImVec2 at = ImGui::GetCursorScreenPos();
      FontScope font(Stack::UI, 12.5f);
      ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, (28 - ImGui::GetFontSize()) / 2));
      ImGui::SetNextItemWidth(220);
      ImGui::InputTextWithHint("##ai-secret-value", locales::SettingsAIProfileSecretPlaceholder().c_str(),
                               &aiSecretValue, ImGuiInputTextFlags_Password);
      ImGui::PopStyleVar();
      probeItem(locales::SettingsAIProfileSecretPlaceholder(), at, ImVec2(at.x + 220, at.y + 28));
    }
    ImGui::SameLine();
    save = settingsButton("iconCheck", locales::SettingsAIProfileSecretSave(), true, false,
                          !aiSecretBusy && !base::TrimSpaceCopy(aiSecretValue).empty());
    del = settingsButton("iconTrash", locales::SettingsAIProfileSecretDelete(), true, false,
                         !aiSecretBusy && isStored);
  });
  const std::string& note = isStored ? locales::SettingsAIProfileSecretStored() : locales::SettingsAIProfileSecretMissing();
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 4);
  settingsWrapped(note, 10.5f, p.TextMuted, Stack::UI, 4);
  gapY(4);
  // Run last, after the row and note have been drawn from one consistent state.
  if (save) saveAISecret();
  if (del) deleteAISecret();
}

void SettingsWindow::modelSelect(const std::function<void()>& onChange) {
  // The list is rebuilt only when the probe generation moves, so whoever replaces aiProbe must
  // also change aiProbeGeneration.
  if (aiModelChoicesFor != aiProbeGeneration) {
    aiModelChoices = modelChoices(aiProbe.Models);
    aiModelChoicesFor = aiProbeGeneration;
  }
  const Choices& c = aiModelChoices;
  if (aiModelLabel.empty() || positionOf(c.labels, aiModelLabel) == c.labels.size()) {
    // With values "", "a" and "b", a form model "x" is not found, so the label becomes the first
    // one and the value below is "", which replaces "x".
    const size_t at = positionOf(c.values, aiModel);
    aiModelLabel = at < c.labels.size() ? c.labels[at] : c.labels.front();
  }
  ImGui::PushID("settings.ai.model");
  longCombo("##model", locales::SettingsAIModel(), aiModelLabel, c.labels, 320);
  ImGui::PopID();
  // Reconciled on every draw: a model the probe did not list becomes the
  // agent's default and is written at once.
  const size_t at = positionOf(c.labels, aiModelLabel);
  const std::string value = at < c.values.size() ? c.values[at] : c.values.front();
  // The usual frame ends here, so onChange runs only when the model really changed, with aiModel
  // already updated.
  if (value == aiModel) return;
  aiModel = value;
  if (onChange) onChange();
}

// The confirmations raised here: their wording, and what each runs once confirmed.

ConfirmEntry SettingsWindow::confirmEntry(const DeleteAIProfileConfirm&) {
  // The message names the profile as the form has it, while deleteAIProfile reads the active ID at
  // the moment of confirming. The action holds this window's pointer and must not outlive it.
  return confirmEntryOf("iconTrash", true, ConfirmUndo::None, locales::SettingsAIProfileDeleteTitle(),
                        locales::SettingsAIProfileDeleteMessage(aiProfileName), "", locales::SettingsAIProfileDelete(),
                        [this] { deleteAIProfile(); });
}

}  // namespace fq::views
