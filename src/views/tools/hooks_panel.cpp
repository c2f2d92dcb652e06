// The hooks panel and the hook editor: the loads, the toggle, the install,
// the editor's read and save with their late-result rules, and both dialogs.
//
// Index:
//   [SECTION] Loading and actions
//   [SECTION] Editor
//   [SECTION] Drawing
#include "views/tools/hooks_panel.h"
#include "views/frame/shown_repo.h"

#include <algorithm>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/ui/icons.h"
#include "views/frame/palette_command.h"
#include "views/ui/widgets.h"

namespace fq::views {

namespace {

// Drives two dialogs that take turns on screen, the hook list and the hook editor. An action
// checks its preconditions, raises a busy flag, hands the git call to win->background with copied
// values, and finishes in a result callback that updates the panel. hooksBusy is shared by the
// list load, the toggle, the install and the editor's read, while hookEditorBusy belongs to the
// save alone. Most buttons only store a closure in run, which the dialog function calls once
// drawing is over. After a toggle, install or save the lists are loaded again instead of being
// edited in place.
constexpr std::string_view kHookSampleSuffix = ".sample";

// Carries both lists in one result, so the panel replaces them together or, when either call
// fails, not at all.
struct hookLists {
  std::vector<model::Hook> hooks;
  std::vector<std::string> samples;
};

// The editor's buffer grows with the text up to the limit; past it the
// toolkit keeps what fits, so a paste cannot make a script the save refuses.
int hookTextResize(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag != ImGuiInputTextFlags_CallbackResize) return 0;
  auto* text = static_cast<std::string*>(data->UserData);
  const int limit = static_cast<int>(kHookEditorLimit);
  // Were the limit 100, a paste growing the text to 130 would give a size of 100: the string is
  // cut to 100, BufSize becomes at most 101 and BufTextLen 100.
  const int size = std::min(data->BufTextLen, limit);
  text->resize(static_cast<size_t>(size));
  // The resize may have moved the string's storage, so the toolkit must be given the pointer
  // again; the old one could dangle.
  data->Buf = text->data();
  // The extra one is for the terminating zero, which BufSize counts and BufTextLen does not.
  data->BufSize = std::min(data->BufSize, limit + 1);
  data->BufTextLen = size;
  return 0;
}

// The room never exceeds the string's capacity, so the room + 1 bytes handed to the toolkit,
// terminator included, fit its allocation. With a limit of 100, a text of 20 with capacity 31 gets
// 31, one with capacity 240 gets 100. Growth beyond that goes through hookTextResize, which
// receives the string as user data.
bool hookTextArea(const char* id, std::string& text, ImVec2 size) {
  // Room up to the limit without a callback, never past it; a longer text
  // (none comes from the service) keeps its length.
  const size_t room = std::max(text.size(), std::min(text.capacity(), kHookEditorLimit));
  text.reserve(room);
  return ImGui::InputTextMultiline(id, text.data(), room + 1, size, ImGuiInputTextFlags_CallbackResize,
                                   hookTextResize, &text);
}

}  // namespace

// For display only: "pre-commit.sample" is 17 characters, less 7 for the suffix, giving
// "pre-commit". A name without the suffix comes back unchanged.
std::string hookSampleLabel(const std::string& sample) {
  return base::HasSuffix(sample, kHookSampleSuffix) ? sample.substr(0, sample.size() - kHookSampleSuffix.size())
                                                    : sample;
}

// [SECTION] Loading and actions

bool HooksPanel::ready() const { return win->repoReady() && win->svc().RepoTools; }

// Shows the dialog before its data is there; the load fills it in later. The editor also comes
// back to the list through here, after a save or a cancel, which is why an old error is cleared
// first.
void HooksPanel::openHooks() {
  if (!ready()) return;
  hooksOpen = true;
  hooksErr.clear();
  reloadHooks();
}

void HooksPanel::reloadHooks() {
  if (!ready()) return;
  // No busy test: Refresh stays pressable, and each answer replaces the lists.
  hooksBusy = true;
  // The repository is fixed when the job starts. The job works on its own copies and does not
  // touch the panel; only the result callback uses this.
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().RepoTools;
  win->background<hookLists>(
      "git.hooks", {.repo = repoID},
      [git, repoID](const ctx::Context& c) -> Result<hookLists> {
        auto hooks = git->Hooks(c, repoID);
        if (!hooks.ok()) return hooks.error();
        // A failure here discards the hooks already read, so the panel keeps its previous lists.
        auto samples = git->HookSamples(c, repoID);
        if (!samples.ok()) return samples.error();
        return hookLists{std::move(*hooks), std::move(*samples)};
      },
      [this](Result<hookLists> lists) {
        hooksBusy = false;
        if (!lists.ok()) {
          // A failed load is reported through the window and leaves hooksErr as it was, unlike a
          // failed toggle.
          win->reportError(lists.error());
          win->redraw();
          return;
        }
        gitHooks = std::move(lists->hooks);
        gitHookSamples = std::move(lists->samples);
        win->redraw();
      });
  win->redraw();
}

// The enabled argument is the state the row showed, and the request is its opposite: a row drawn
// as enabled sends false and the toast then says disabled. The hook is addressed by name, so path
// goes unused.
void HooksPanel::toggleHook(const std::string& name, const std::string& path, bool enabled) {
  (void)path;
  if (!ready() || hooksBusy) return;
  hooksBusy = true;
  const bool on = !enabled;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().RepoTools;
  win->background(
      "git.hooks.toggle", {.repo = repoID},
      [git, repoID, name, on](const ctx::Context& c) { return git->SetHookEnabled(c, repoID, name, on); },
      [this, name, on](Err err) {
        // Lowered before the reload below, which raises it again for its own job.
        hooksBusy = false;
        if (err) {
          hooksErr = errorText(err);
          win->reportError(err);
          win->redraw();
          return;
        }
        hooksErr.clear();
        win->ShowToast(on ? locales::WorkbenchHookEnabled(name) : locales::WorkbenchHookDisabled(name));
        // The new state is read back from the service and not flipped locally, so the row shows
        // what the repository really holds.
        reloadHooks();
      });
}

void HooksPanel::installHookSample(const std::string& sample) {
  if (!ready() || hooksBusy) return;
  hooksBusy = true;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().RepoTools;
  win->background<std::string>(
      "git.hooks.install", {.repo = repoID},
      [git, repoID, sample](const ctx::Context& c) { return git->InstallHookSample(c, repoID, sample); },
      [this, repoID](Result<std::string> name) {
        // finish is given the busy flag and the panel's error text to work on, so neither is
        // handled here. The installed name is read only after it has returned true.
        if (!win->shown().finish(name.error(), {.repo = repoID, .busy = &hooksBusy, .panel = &hooksErr})) return;
        win->ShowToast(locales::WorkbenchHookInstalled(*name));
        reloadHooks();
      });
}

// [SECTION] Editor

void HooksPanel::openHookEditor(const std::string& name, const std::string& path, bool enabled) {
  (void)path, (void)enabled;
  // The editor can only be opened from a visible list, because the two replace each other.
  if (!ready() || hooksBusy || !hooksOpen) return;
  hooksBusy = true;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().RepoTools;
  win->background<std::string>(
      "git.hooks.read", {.repo = repoID},
      [git, repoID, name](const ctx::Context& c) { return git->HookContent(c, repoID, name); },
      [this, name](Result<std::string> text) {
        hooksBusy = false;
        if (!text.ok()) {
          // On failure the list stays open and shows the error above its rows.
          hooksErr = errorText(text.error());
          win->reportError(text.error());
          win->redraw();
          return;
        }
        hooksErr.clear();
        // The list was closed while the text was read: nothing opens.
        if (!hooksOpen) return;
        win->clearError();
        // Name, text and both open flags change together, so the next frame draws the editor with
        // its content and no longer draws the list.
        hookEditorName = name;
        hookEditorText = std::move(*text);
        hookEditorOpen = true;
        hooksOpen = false;
        win->redraw();
      });
}

// An empty name means no hook is being edited, and the busy test keeps a second save from starting
// while one is running.
void HooksPanel::saveHookEditor() {
  if (hookEditorName.empty() || hookEditorBusy || !win->svc().RepoTools) return;
  hookEditorBusy = true;
  const std::string repoID = win->shownRepo().ID;
  // The job gets copies, so it writes the text as it stood when the save began, even if the buffer
  // is changed or cleared meanwhile.
  const std::string name = hookEditorName, text = hookEditorText;
  auto git = win->svc().RepoTools;
  // No repository option: the busy flag clears even for a result that is
  // dropped, so the tests come inside.
  win->background(
      "git.hooks.save", {},
      [git, repoID, name, text](const ctx::Context& c) { return git->SaveHookContent(c, repoID, name, text); },
      [this, repoID, name](Err err) {
        hookEditorBusy = false;
        // An editor closed or opened on another hook meanwhile has moved on.
        if (!hookEditorOpen || hookEditorName != name) return;
        // When this returns false the editor stays open with its text, so nothing typed is lost
        // and the save can be tried again.
        if (!win->shown().finish(err, {.repo = repoID})) return;
        hookEditorOpen = false;
        hookEditorName.clear();
        hookEditorText.clear();
        win->ShowToast(locales::WorkbenchHookSaved(name));
        openHooks();
      });
}

// Drops the text without asking and returns to the list. A save result arriving later finds the
// editor closed and stops before its toast.
void HooksPanel::cancelHookEditor() {
  hookEditorOpen = false;
  hookEditorName.clear();
  hookEditorText.clear();
  openHooks();
  // openHooks returns without a redraw when the repository is not ready, so the closed editor
  // needs this one.
  win->redraw();
}

void HooksPanel::Reset() {
  hooksOpen = false;
  gitHooks.clear();
  gitHookSamples.clear();
  // Both busy flags must fall here: a flag left raised would block toggling, installing and
  // editing, or saving, in the next repository.
  hooksBusy = false;
  hookEditorOpen = false;
  hookEditorName.clear();
  hookEditorText.clear();
  hookEditorBusy = false;
}

// [SECTION] Drawing

void HooksPanel::hookRow(const SelectListRow& r, std::function<void()>& run) {
  // The row index comes from the list widget, so it is checked against the current list before
  // use.
  if (r.index >= gitHooks.size()) return;
  const model::Hook& h = gitHooks[r.index];
  const designPalette& p = frame().pal;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (r.hovered) dl->AddRectFilled(r.min, r.max, col(p.Hover), 6);
  const float midY = (r.min.y + r.max.y) / 2;
  drawIcon(dl, "iconTerminal", ImVec2(r.min.x + 8, midY - 7), 14, col(p.TextMuted));

  // The buttons from the right end; the name takes what they leave.
  const std::string reveal = locales::WorkbenchReveal(), edit = locales::WorkbenchHookEdit();
  const std::string toggle = h.Enabled ? locales::WorkbenchHookDisable() : locales::WorkbenchHookEnable();
  const std::string state = h.Enabled ? locales::WorkbenchHookEnabledLabel() : locales::WorkbenchHookDisabledLabel();
  // Three buttons have two gaps of 4 between them, the same 4 that SameLine uses below.
  const float buttons = ghostButtonWidth(reveal) + ghostButtonWidth(edit) + ghostButtonWidth(toggle) + 2 * 4;
  const float badgeW = textSize(state, 10, Stack::Mono).x + 12;
  const float right = r.max.x - 6;
  // With a right edge of 574, buttons 200 wide and a badge of 60, the name is clipped at 298, the
  // badge starts at 306 and the buttons at 374, leaving 8 on each side of the badge.
  const float nameX = r.min.x + 30, nameRight = right - buttons - badgeW - 16;
  // In a row too narrow for the name the maximum gives an empty clip area instead of an inverted
  // one.
  dl->PushClipRect(ImVec2(nameX, r.min.y), ImVec2(std::max(nameX, nameRight), r.max.y), true);
  drawTextAt(dl, ImVec2(nameX, midY - 7), h.Name, 11.5f, p.Text, Stack::Mono);
  dl->PopClipRect();

  ImGui::SetCursorScreenPos(ImVec2(right - buttons - badgeW - 8, midY - 8));
  badge(state);
  ImGui::SetCursorScreenPos(ImVec2(right - buttons, midY - 12));
  // Reveal runs at once and stays usable while busy, since it neither changes the hooks nor swaps
  // dialogs.
  if (ghostButton(reveal)) win->revealPath(h.Path);
  ImGui::SameLine(0, 4);
  // The closure copies the hook, so the strings it passes on do not refer into gitHooks, which a
  // reload replaces.
  if (ghostButton(edit, !hooksBusy)) run = [this, h] { openHookEditor(h.Name, h.Path, h.Enabled); };
  ImGui::SameLine(0, 4);
  if (ghostButton(toggle, !hooksBusy)) run = [this, h] { toggleHook(h.Name, h.Path, h.Enabled); };
}

void HooksPanel::sampleRow(const SelectListRow& r, std::function<void()>& run) {
  if (r.index >= gitHookSamples.size()) return;
  const std::string& sample = gitHookSamples[r.index];
  const designPalette& p = frame().pal;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (r.hovered) dl->AddRectFilled(r.min, r.max, col(p.Hover), 6);
  const float midY = (r.min.y + r.max.y) / 2;
  const std::string install = locales::WorkbenchHookInstall();
  const float right = r.max.x - 6, buttonX = right - ghostButtonWidth(install);
  dl->PushClipRect(r.min, ImVec2(std::max(r.min.x, buttonX - 8), r.max.y), true);
  drawTextAt(dl, ImVec2(r.min.x + 10, midY - 7), hookSampleLabel(sample), 11, p.TextSoft, Stack::Mono);
  dl->PopClipRect();
  ImGui::SetCursorScreenPos(ImVec2(buttonX, midY - 12));
  // Installs by the full sample name, suffix included; the shortened label is only drawn.
  if (ghostButton(install, !hooksBusy)) run = [this, sample] { installHookSample(sample); };
}

void HooksPanel::hooksModal() {
  if (!hooksOpen) return;
  // Actions run after the dialog is drawn: the editor they open replaces it.
  std::function<void()> run;
  win->designModal(
      hooksOpen, locales::WorkbenchHooks(),
      [&] {
        const designPalette& p = frame().pal;
        const std::string refresh = locales::WorkbenchRefresh();
        if (hooksBusy) {
          const ImVec2 at = ImGui::GetCursorScreenPos();
          spinner(ImVec2(at.x + 7, at.y + 12), 6, p.TextMuted);
          ImGui::Dummy(ImVec2(14, 24));
          ImGui::SameLine(0, 8);
        }
        if (iconAction("iconRefresh", refresh, false)) run = [this] { reloadHooks(); };
        gapY(4);
        if (!hooksErr.empty()) {
          drawText(hooksErr, 11, p.Danger, Stack::UI, Weight::Regular, ImGui::GetContentRegionAvail().x);
          gapY(4);
        }
        // The loading text appears only when there are no rows yet. During a later reload the old
        // rows stay visible and the small spinner beside Refresh shows the work.
        if (hooksBusy && gitHooks.empty()) {
          const ImVec2 at = ImGui::GetCursorScreenPos();
          spinner(ImVec2(at.x + 7, at.y + 8), 6, p.TextMuted);
          ImGui::Dummy(ImVec2(14, 16));
          ImGui::SameLine(0, 8);
          drawText(locales::WorkbenchHooksLoading(), 11.5f, p.TextMuted);
        } else if (gitHooks.empty()) {
          drawText(locales::WorkbenchNoHooks(), 11.5f, p.TextMuted);
        } else {
          SelectListRows rows;
          rows.count = gitHooks.size();
          rows.key = [this](size_t i) { return i < gitHooks.size() ? gitHooks[i].Name : std::to_string(i); };
          rows.label = [this](size_t i) { return i < gitHooks.size() ? "hook:" + gitHooks[i].Name : std::string(); };
          SelectListOptions opts;
          opts.rowHeight = 34;
          // The list grows with its rows up to 320 and scrolls beyond that: 3 hooks give 104,
          // while 10 would need 342 and get 320.
          opts.size = ImVec2(0, std::min(320.f, 34.f * static_cast<float>(rows.count) + 2));
          selectList("##hook-list", SelectListBinding{&hookRow_, &hookChosen_, nullptr}, rows, opts,
                     [&](const SelectListRow& r) { hookRow(r, run); });
        }
        if (!gitHookSamples.empty()) {
          gapY(8);
          drawText(locales::WorkbenchHookSamples(), 12, p.Text, Stack::UI, Weight::Medium);
          SelectListRows rows;
          rows.count = gitHookSamples.size();
          rows.key = [this](size_t i) { return i < gitHookSamples.size() ? gitHookSamples[i] : std::to_string(i); };
          rows.label = [this](size_t i) {
            return i < gitHookSamples.size() ? "sample:" + gitHookSamples[i] : std::string();
          };
          SelectListOptions opts;
          opts.rowHeight = 30;
          // Same rule with a lower ceiling: 3 samples give 92, while 5 would need 152 and get 140.
          opts.size = ImVec2(0, std::min(140.f, 30.f * static_cast<float>(rows.count) + 2));
          selectList("##hook-samples", SelectListBinding{&sampleRow_, &sampleChosen_, nullptr}, rows, opts,
                     [&](const SelectListRow& r) { sampleRow(r, run); });
        }
        gapY(8);
        const std::string close = locales::WorkbenchClose();
        // An invisible spacer pushes Close to the right edge; the maximum keeps its width from
        // going negative in a narrow dialog.
        ImGui::Dummy(ImVec2(std::max(0.f, ImGui::GetContentRegionAvail().x - ghostButtonWidth(close)), 1));
        ImGui::SameLine(0, 0);
        if (ghostButton(close)) {
          hooksOpen = false;
          win->redraw();
        }
      },
      620, 0, "hooks");
  if (run) run();
}

void HooksPanel::hookEditorModal() {
  if (!hookEditorOpen) return;
  std::function<void()> run;
  // The dialog's own Close only hides the editor: the list does not come back.
  win->designModal(
      hookEditorOpen, locales::WorkbenchHookEditorTitle(hookEditorName),
      [&] {
        const designPalette& p = frame().pal;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        drawIcon(ImGui::GetWindowDrawList(), "iconTerminal", ImVec2(at.x, at.y + 1), 14, col(p.TextMuted));
        ImGui::Dummy(ImVec2(18, 16));
        ImGui::SameLine(0, 4);
        drawText(hookEditorName, 12, p.Text, Stack::Mono);
        gapY(4);
        drawWrapped(locales::WorkbenchHookEditorHint(), 10, p.TextMuted);
        gapY(6);
        {
          FontScope mono(Stack::Mono, 11);
          const ImVec2 box = ImGui::GetCursorScreenPos();
          // The dialog sizes itself to its body: a box sized from the room
          // left would grow it frame after frame.
          hookTextArea("##hook-editor-text", hookEditorText, ImVec2(-1, 480));
          if (win->probing()) probeItem("hook-editor-text", box, ImGui::GetItemRectMax());
        }
        gapY(10);
        const std::string cancel = locales::ActionCancel(), save = locales::WorkbenchConflictEditorSave();
        // Estimates the width of both buttons, with the 8 between them and 40 around the save
        // text, so the spacer can push them to the right.
        const float right = ghostButtonWidth(cancel) + 8 + textSize(save, 11.5f).x + 40;
        ImGui::Dummy(ImVec2(std::max(0.f, ImGui::GetContentRegionAvail().x - right), 1));
        ImGui::SameLine(0, 0);
        // Cancel is disabled while a save runs, so this button cannot close the editor under it.
        if (ghostButton(cancel, !hookEditorBusy)) run = [this] { cancelHookEditor(); };
        ImGui::SameLine(0, 8);
        if (secondaryButton(save, true, hookEditorBusy)) run = [this] { saveHookEditor(); };
      },
      780, 0, "hookEditor");
  // Both actions can clear the name and text the dialog was just drawn from, so they wait until
  // drawing has finished.
  if (run) run();
}

// The command is offered only inside a repository; openHooks still makes its own readiness test
// when it is chosen.
void HooksPanel::paletteCommands(PaletteSink& sink) {
  if (sink.facts().inRepo)
    sink.add(paletteSlot::Hooks, locales::WorkbenchHooks(), "", "iconTerminal", [this] { openHooks(); });
}

}  // namespace fq::views
