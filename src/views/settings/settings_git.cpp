// The Git tab of the settings window: identity, the executable, the runtime
// preferences, the first remote, signing and the default diff.
#include "views/settings/settings_window.h"
#include "views/frame/shown_repo.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/diff/diff_view_face.h"
#include "views/history/remotes_panel_face.h"
#include "views/sync/sync_face.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"

namespace fq::views {

// [SECTION] Labels

std::string pullModeLabel(const std::string& value) {
  // An empty or unknown stored value falls through to merge, so the select always has a valid
  // entry to show.
  if (value == "rebase") return locales::SettingsPullRebase();
  if (value == "ff-only") return locales::SettingsPullFFOnly();
  return locales::SettingsPullMerge();
}

// The inverse of pullModeLabel. It compares against the translated texts, so the label has to come
// from the same language the select was filled in, and the three texts must differ. Anything else
// becomes merge.
std::string pullModeValue(const std::string& label) {
  if (label == locales::SettingsPullRebase()) return "rebase";
  if (label == locales::SettingsPullFFOnly()) return "ff-only";
  return "merge";
}

// Everything other than ssh shows as OpenPGP, the same fallback loadGitSigning and saveGitSigning
// apply to the value.
std::string signingFormatLabel(const std::string& value) {
  return value == "ssh" ? locales::SettingsGitSigningSSH() : locales::SettingsGitSigningOpenPGP();
}

// [SECTION] Executable and runtime preferences

void SettingsWindow::saveGitSettings() {
  const std::string binary = base::TrimSpaceCopy(win->settingsView().gitBinary);
  // Both ways out of this method share this step: straight away for an empty path, or from the
  // probe's callback. The runtime settings step is fetched here, before any probe starts, and
  // travels with the lambda.
  auto save = [this, runtime = diffFace->persistGitRuntimeSettings()](const std::string& path) {
    win->updateSettings(
        [path, runtime](config::Settings& s) -> Err {
          // An error from the runtime preferences ends the update before the path is assigned.
          if (Err e = runtime(s)) return e;
          s.Git.Binary = path;
          return nullptr;
        },
        [this](const config::Settings&) { win->postToast(locales::SettingsGitSaved()); });
  };
  // An empty path names no executable to try, so it skips the probe and is stored as it is.
  if (binary.empty()) {
    save(binary);
    return;
  }
  // A stored path that is no git would leave the next start on another git
  // without a word, so the path is tried before anything is written.
  probeGitBinary(binary, [save](const model::GitBinary& found) { save(found.Path); });
}

// Besides testing, a successful probe puts the found path in the text field and stores it, without
// touching the other preferences. Unlike saveGitSettings, it sends an empty field to the probe
// too.
void SettingsWindow::testGitBinary() {
  probeGitBinary(base::TrimSpaceCopy(win->settingsView().gitBinary), [this](const model::GitBinary& found) {
    win->settingsView().gitBinary = found.Path;
    win->updateSettings([path = found.Path](config::Settings& s) -> Err {
      s.Git.Binary = path;
      return nullptr;
    });
  });
}

// Runs the detection in the background and leaves the outcome in gitBinaryProbe and
// gitBinaryProbeOK, which settingsGit draws beside the test button. found is called only after a
// successful detection; a failure, a missing service or a probe already under way means it does
// not run, so callers can put their write in it.
void SettingsWindow::probeGitBinary(const std::string& path, std::function<void(const model::GitBinary&)> found) {
  if (gitBinaryTesting) return;
  auto tools = win->svc().RepoTools;
  if (!tools) {
    gitBinaryProbeOK = false;
    gitBinaryProbe = errorText(ports::NotConfigured("git.detect"));
    return;
  }
  gitBinaryTesting = true;
  // Clears the last outcome so that an old result does not stand next to a path still being tried.
  gitBinaryProbe.clear();
  gitBinaryProbeOK = false;
  win->redraw();
  win->background<model::GitBinary>(
      "git.detect", {}, [tools, path](const ctx::Context& c) { return tools->DetectBinary(c, path); },
      [this, found = std::move(found)](Result<model::GitBinary> r) {
        gitBinaryTesting = false;
        if (!r.ok()) {
          gitBinaryProbeOK = false;
          gitBinaryProbe = errorText(r.error());
          win->reportError(r.error());
          return;
        }
        win->clearError();
        gitBinaryProbeOK = true;
        gitBinaryProbe = locales::SettingsGitBinaryOK(r->Path, r->Version);
        // Comes last, when the busy flag is down and the result text is set, so what the caller
        // does next starts from a finished probe.
        found(*r);
      });
}

// Takes the label picked in the select, not the stored value. The persisting step is given no
// argument, so the new mode has to be in the settings view before that step is asked for; the
// setters below keep the same order.
void SettingsWindow::setPullMode(const std::string& label) {
  win->settingsView().gitPullMode = pullModeValue(label);
  win->updateSettings(diffFace->persistGitRuntimeSettings());
}

void SettingsWindow::setShowUntracked(bool on) {
  win->settingsView().gitShowUntracked = on;
  win->updateSettings(diffFace->persistGitRuntimeSettings());
  // The workbench rows depend on this choice, so they are brought in line at once instead of
  // waiting for another refresh.
  workbenchFace->syncGitRows();
}

void SettingsWindow::setStageAllByDefault(bool on) {
  win->settingsView().gitStageAllByDefault = on;
  win->updateSettings(diffFace->persistGitRuntimeSettings());
}

void SettingsWindow::setAutoFetchMinutes(int64_t minutes) {
  win->settingsView().gitAutoFetchMinutes = minutes;
  win->updateSettings(diffFace->persistGitRuntimeSettings());
  // A running timer would keep to the old interval, so it is armed again after the new one is in
  // the settings view.
  syncFace->rearmAutoFetch();
}

void SettingsWindow::setPushLargeFileMB(int64_t mb) {
  win->settingsView().gitPushLargeFileMB = mb;
  win->updateSettings(diffFace->persistGitRuntimeSettings());
}

void SettingsWindow::setDiffSplit(bool split) {
  win->settingsView().gitDiffSplit = split;
  win->updateSettings(diffFace->persistGitRuntimeSettings());
}

// Unlike the other setters, this one passes a second callback, because its follow-up has to wait
// for the write.
void SettingsWindow::setDiffContext(int64_t lines) {
  win->settingsView().gitDiffContext = lines;
  // The git service reads the context from the stored settings: the shown
  // diff is asked for again once they hold the new value.
  win->updateSettings(diffFace->persistGitRuntimeSettings(), [this](const config::Settings&) { diffFace->loadGitDiff(); });
}

// [SECTION] Identity

void SettingsWindow::loadGitIdentity() {
  auto tools = win->svc().RepoTools;
  const model::Repo& repo = win->shownRepo();
  // A window without the service or without an open repository has no identity to read, and the
  // fields are left as they are.
  if (!tools || repo.Root.empty()) return;
  // Copied as a value, because repo refers to the window's current repository and the work runs
  // later.
  const std::string id = repo.ID;
  gitIdentityBusy = true;
  win->background<model::GitIdentity>(
      "git.identity", {.repo = id}, [tools, id](const ctx::Context& c) { return tools->Identity(c, id); },
      [this, id](Result<model::GitIdentity> r) {
        gitIdentityBusy = false;
        if (!r.ok()) {
          // A window whose git service offers no identity has nothing to show;
          // that is not a failure of the open.
          if (!apperr::Is(r.error(), apperr::Kind::NotConfigured)) win->reportError(r.error());
          return;
        }
        gitIdentityName = r->Name;
        gitIdentityEmail = r->Email;
        // Set only after a successful read; until then identityIncomplete cannot tell a missing
        // identity from one not yet read.
        gitIdentityLoaded = true;
      });
}

// Stays false until the identity has been loaded, so nobody is warned about fields that are merely
// unread. After that, one blank field is enough: a name with an email of only spaces gives true.
// It looks at the text fields, so unsaved edits count.
bool SettingsWindow::identityIncomplete() const {
  return gitIdentityLoaded && (base::IsBlank(gitIdentityName) || base::IsBlank(gitIdentityEmail));
}

void SettingsWindow::saveGitIdentity() {
  auto tools = win->svc().RepoTools;
  const model::Repo& repo = win->shownRepo();
  // Refuses while a load is running, since its reply would overwrite the fields being saved, and
  // while an earlier save is still out.
  if (!tools || repo.Root.empty() || gitIdentityBusy || gitIdentitySaveBusy) return;
  const std::string id = repo.ID;
  const std::string name = base::TrimSpaceCopy(gitIdentityName);
  const std::string email = base::TrimSpaceCopy(gitIdentityEmail);
  // Taken now along with the trimmed texts, so changing the checkbox or the fields during the save
  // does not affect what is written.
  const bool global = gitIdentityGlobal;
  gitIdentitySaveBusy = true;
  win->redraw();
  win->background(
      "git.identity.save", {},
      [tools, id, name, email, global](const ctx::Context& c) { return tools->SetIdentity(c, id, name, email, global); },
      [this, id](Err err) {
        // The busy flag is handed over by address along with the repository the save was for;
        // nothing else in this method lowers it.
        win->shown().finish(err, {.repo = id, .busy = &gitIdentitySaveBusy, .toast = locales::SettingsIdentitySaved()});
      });
}

// [SECTION] Signing

void SettingsWindow::loadGitSigning() {
  auto tools = win->svc().RepoTools;
  const model::Repo& repo = win->shownRepo();
  if (!tools || repo.Root.empty()) return;
  const std::string id = repo.ID;
  gitSigningBusy = true;
  win->background<model::CommitSigning>(
      "git.signing", {.repo = id}, [tools, id](const ctx::Context& c) { return tools->SigningConfig(c, id); },
      [this, id](Result<model::CommitSigning> r) {
        gitSigningBusy = false;
        // A failed read is shown under the signing form instead of as a window error, and the
        // fields keep their earlier values.
        if (!r.ok()) {
          gitSigningError = errorText(r.error());
          return;
        }
        gitSigningEnabled = r->Sign;
        gitSigningKeyPath = r->Key;
        // Folds every format but ssh into openpgp, so the select and the key hints have just two
        // cases to handle.
        win->settingsView().gitSigningFormat = r->Format == "ssh" ? "ssh" : "openpgp";
        gitSigningError.clear();
        gitSigningLoaded = true;
      });
}

// Writes the git configuration first and the application's own SigningFormat setting only once
// that succeeded, so a refused change leaves the stored format alone.
void SettingsWindow::saveGitSigning() {
  auto tools = win->svc().RepoTools;
  const model::Repo& repo = win->shownRepo();
  if (!tools || repo.Root.empty() || gitSigningBusy || gitSigningSaveBusy) return;
  model::CommitSigning signing;
  signing.Format = win->settingsView().gitSigningFormat == "ssh" ? "ssh" : "openpgp";
  signing.Key = base::TrimSpaceCopy(gitSigningKeyPath);
  signing.Sign = gitSigningEnabled;
  // A key is required only when signing is on. With signing off, an empty key is accepted, which
  // lets the user switch signing off and clear the key in one save.
  if (signing.Sign && signing.Key.empty()) {
    gitSigningError = locales::SettingsGitSigningKeyRequired();
    win->redraw();
    return;
  }
  const std::string id = repo.ID;
  const bool global = gitSigningGlobal;
  gitSigningSaveBusy = true;
  gitSigningError.clear();
  win->redraw();
  win->background(
      "git.signing.save", {},
      [tools, id, signing, global](const ctx::Context& c) { return tools->SetSigningConfig(c, id, signing, global); },
      [this, id, signing](Err err) {
        // Lowered before the repository check; if it came after, switching repositories during a
        // save would leave the button busy for good.
        gitSigningSaveBusy = false;
        // The form may already show another repository's signing settings, which this reply must
        // not overwrite.
        if (win->shownRepo().ID != id) return;
        if (err) {
          gitSigningError = errorText(err);
          return;
        }
        const std::string format = signing.Format;
        win->updateSettings([format](config::Settings& s) -> Err {
          s.Git.SigningFormat = format;
          return nullptr;
        });
        // The fields take the values that were saved, so a key typed with surrounding spaces now
        // shows trimmed.
        gitSigningEnabled = signing.Sign;
        gitSigningKeyPath = signing.Key;
        win->settingsView().gitSigningFormat = format;
        gitSigningError.clear();
        win->postToast(locales::SettingsGitSigningSaved());
      });
}

// [SECTION] Drawing

namespace {

// A whole-number input 28 high; returns the new value when it changed.
bool numberInput(const char* id, const std::string& probe, int64_t& value, int64_t lo, int64_t hi, float width) {
  ImGui::SetNextItemWidth(width);
  FontScope font(Stack::UI, 12.5f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, (28 - ImGui::GetFontSize()) / 2));
  // ImGui edits an int here, so the value is narrowed for the widget. The ranges used in this file
  // end at 2048 at most and fit easily.
  int v = static_cast<int>(value);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The buttons step by 1, or by 10 with Ctrl held.
  const bool changed = ImGui::InputInt(id, &v, 1, 10);
  ImGui::PopStyleVar();
  probeItem(probe, at, ImVec2(at.x + width, at.y + 28));
  if (!changed) return false;
  // Typed numbers can lie outside the range, so they are clamped after the edit. With a range of 0
  // to 240, typing 500 stores 240.
  const int64_t clamped = std::clamp<int64_t>(v, lo, hi);
  // If clamping lands on the value already held, nothing is reported and the caller does not write
  // settings: typing 500 when the value is 240 returns false.
  if (clamped == value) return false;
  value = clamped;
  return true;
}

// ImGui flips value in place and reports true only in the frame of the click, so callers can act
// on the result without comparing. The probe runs after the flip and reports the new state.
bool checkbox(const std::string& label, bool& value) {
  FontScope font(Stack::UI, 12.5f);
  const bool changed = ImGui::Checkbox(label.c_str(), &value);
  probeItem(label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), true, value ? "on" : "off");
  return changed;
}

}  // namespace

// Draws the tab from top to bottom in one pass. Workflow and diff choices are stored as soon as
// they change, while identity, executable path and signing are edited in place and written by
// their own buttons.
void SettingsWindow::settingsGit() {
  const designPalette& p = frame().pal;
  // A reference to the live settings view, so a change made by a setter during this pass is
  // visible to the code below it.
  WindowSettings& prefs = win->settingsView();
  const bool repoOpen = !win->shownRepo().Root.empty();
  settingsIconSection("iconBranch", locales::SettingsGit(), [&] {
    settingsGroups([&] {
      // Identity.
      settingsGroup([&] {
        // The name and email fields are locked during a load or a save, so a reply does not land
        // on text the user is typing.
        const bool loading = gitIdentityBusy || gitIdentitySaveBusy;
        settingsIconRow("iconPencil", locales::SettingsIdentity(), locales::SettingsIdentityHint(), 260, [&] {
          textField("##identity-name", gitIdentityName, locales::SettingsIdentityName(), 260, Stack::UI, 12.5f,
                    !loading);
          textField("##identity-email", gitIdentityEmail, locales::SettingsIdentityEmail(), 260, Stack::UI,
                    12.5f, !loading);
        });
        settingsActionRow([&] {
          // The part after ## is not displayed but counts towards the widget id. The signing group
          // uses the same text with another suffix, which keeps the two checkboxes apart.
          checkbox(locales::SettingsIdentityGlobal() + "##identity", gitIdentityGlobal);
          // Requires both fields to hold more than spaces. A running save is not part of this
          // test, as it goes to the button as a separate argument.
          const bool ready = !gitIdentityBusy && !base::TrimSpaceCopy(gitIdentityName).empty() &&
                             !base::TrimSpaceCopy(gitIdentityEmail).empty();
          settingsAlignRight(primaryButtonWidth(locales::SettingsIdentitySave()));
          if (primaryActionButton(locales::SettingsIdentitySave(), gitIdentitySaveBusy, ready && repoOpen))
            saveGitIdentity();
        });
      });
      // Executable.
      settingsGroup([&] {
        settingsIconRow("iconTerminal", locales::SettingsGitBinary(), locales::SettingsGitBinaryHint(), 300, [&] {
          textField("##git-binary", prefs.gitBinary, locales::SettingsGitBinaryPlaceholder(), 300, Stack::UI, 12.5f);
        });
        settingsActionRow([&] {
          if (settingsButton("iconCheck", locales::SettingsGitBinaryTest(), false, gitBinaryTesting)) testGitBinary();
          // The result line appears once a probe has finished; probeGitBinary empties the text
          // when it starts a new one.
          if (!gitBinaryProbe.empty()) {
            ImGui::AlignTextToFramePadding();
            drawText(gitBinaryProbe, 10.5f, gitBinaryProbeOK ? frame().theme.Success : frame().theme.Danger);
            probeItem(gitBinaryProbe, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), true,
                      gitBinaryProbeOK ? "success" : "danger");
            ImGui::SameLine();
          }
          settingsAlignRight(primaryButtonWidth(locales::SettingsGitSave()));
          if (primaryActionButton(locales::SettingsGitSave(), false, true)) saveGitSettings();
        });
      });
      // Workflow.
      settingsGroup([&] {
        settingsIconSelect("iconArrowDown", locales::SettingsGitPullMode(), locales::SettingsGitPullModeHint(),
                           pullModeLabel(prefs.gitPullMode), [this](const std::string& l) { setPullMode(l); },
                           {locales::SettingsPullMerge(), locales::SettingsPullRebase(), locales::SettingsPullFFOnly()});
        // A copy goes to the checkbox, and the setter does the real change: it updates the
        // settings view, stores the value and refreshes what depends on it. The rows below work
        // the same way.
        bool untracked = prefs.gitShowUntracked;
        settingsIconRow("iconFile", locales::SettingsGitShowUntracked(), locales::SettingsGitShowUntrackedHint(), 120,
                        [&] {
                          if (checkbox(locales::WorkbenchShowUntracked(), untracked)) setShowUntracked(untracked);
                        });
        bool stageAll = prefs.gitStageAllByDefault;
        settingsIconRow("iconPlusSquare", locales::SettingsGitStageAllByDefault(),
                        locales::SettingsGitStageAllByDefaultHint(), 120, [&] {
                          if (checkbox(locales::WorkbenchStageAll(), stageAll)) setStageAllByDefault(stageAll);
                        });
        int64_t fetch = prefs.gitAutoFetchMinutes;
        settingsIconRow("iconClock", locales::SettingsGitAutoFetch(), locales::SettingsGitAutoFetchHint(), 120, [&] {
          // Zero is within the allowed range here, while the large file limit below starts at 1.
          if (numberInput("##auto-fetch", locales::SettingsGitAutoFetch(), fetch, 0, 240, 120))
            setAutoFetchMinutes(fetch);
        });
        int64_t large = prefs.gitPushLargeFileMB;
        settingsIconRow("iconShield", locales::SettingsGitPushPreflight(), locales::SettingsGitPushPreflightHint(),
                        120, [&] {
                          if (numberInput("##push-large", locales::SettingsGitPushPreflight(), large, 1, 2048, 120))
                            setPushLargeFileMB(large);
                        });
        const std::vector<model::Remote>& remotes = remotesFace->shownRemotes();
        // Shows just the first remote of the list, and no row at all when the repository has none.
        if (!remotes.empty())
          settingsValueRow(locales::PrefsRemote(), remoteRowText(remotes.front().Name, remotes.front().FetchURL));
      });
      // Signing.
      settingsGroup([&] {
        settingsIconSelect("iconKey", locales::SettingsGitSigningFormat(), locales::SettingsGitSigningFormatHint(),
                           signingFormatLabel(prefs.gitSigningFormat),
                           [this](const std::string& l) {
                             // Picking a format changes only the settings view; nothing is stored
                             // until saveGitSigning runs. The old error is cleared because it may
                             // not apply to the new format.
                             win->settingsView().gitSigningFormat =
                                 l == locales::SettingsGitSigningSSH() ? "ssh" : "openpgp";
                             gitSigningError.clear();
                           },
                           {locales::SettingsGitSigningOpenPGP(), locales::SettingsGitSigningSSH()});
        // Read after the select, so the hint and placeholder below use the format the view holds
        // at that point.
        const bool ssh = prefs.gitSigningFormat == "ssh";
        settingsIconRow("iconKey", locales::SettingsGitSigningKey(),
                        ssh ? locales::SettingsGitSigningSSHKeyHint() : locales::SettingsGitSigningGPGKeyHint(), 300,
                        [&] {
                          // The text before drawing is kept to notice an edit: a message such as
                          // the one about a missing key goes away as soon as the user types.
                          const std::string before = gitSigningKeyPath;
                          textField("##signing-key", gitSigningKeyPath,
                                    ssh ? locales::SettingsGitSigningSSHKeyPlaceholder()
                                        : locales::SettingsGitSigningGPGKeyPlaceholder(),
                                    300, Stack::UI, 12.5f);
                          if (gitSigningKeyPath != before) gitSigningError.clear();
                        });
        // The result of the checkbox is ignored on purpose of the form: the flag is edited in
        // place and takes effect with the save button.
        settingsIconRow("iconShield", locales::SettingsGitCommitSign(), locales::SettingsGitCommitSignHint(), 200,
                        [&] { checkbox(locales::SettingsGitCommitSignToggle(), gitSigningEnabled); });
        settingsActionRow([&] {
          checkbox(locales::SettingsIdentityGlobal() + "##signing", gitSigningGlobal);
          settingsAlignRight(primaryButtonWidth(locales::SettingsGitSigningSave()));
          if (primaryActionButton(locales::SettingsGitSigningSave(), gitSigningSaveBusy, !gitSigningBusy && repoOpen))
            saveGitSigning();
        });
        // Holds failures from loading and saving as well as the missing key message, so the row
        // appears only when there is something to tell.
        if (!gitSigningError.empty()) {
          settingsWrapped(gitSigningError, 10.5f, frame().theme.Danger);
          probeItem(gitSigningError, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), true, "danger");
        }
      });
    });
  });
  (void)p;
  // Drawn as a section of its own between the Git groups and the default diff; it adds nothing
  // when the window has no forge service.
  forgeSettingsSection();
  settingsIconSection("iconSplit", locales::PrefsDefaultDiff(), [&] {
    settingsIconSelect("iconSplit", locales::PrefsDefaultDiff(), "",
                       prefs.gitDiffSplit ? locales::WorkbenchDiffSplit() : locales::WorkbenchDiffUnified(),
                       [this](const std::string& l) { setDiffSplit(l == locales::WorkbenchDiffSplit()); },
                       {locales::WorkbenchDiffUnified(), locales::WorkbenchDiffSplit()});
    // Edited as a copy, from 0 to 20 lines. setDiffContext runs only when the clamped number
    // really changed, which spares a settings write and a diff reload in every other frame.
    int64_t context = prefs.gitDiffContext;
    settingsIconRow("iconLines", locales::SettingsGitDiffContext(), locales::SettingsGitDiffContextHint(), 120, [&] {
      if (numberInput("##diff-context", locales::SettingsGitDiffContext(), context, 0, 20, 120))
        setDiffContext(context);
    });
  });
}

}  // namespace fq::views
