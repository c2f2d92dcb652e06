// The conflict memory dialog: loading, the two switches, reuse and forget,
// and the modal.
#include "views/conflicts/rerere.h"
#include "views/frame/shown_repo.h"

#include <imgui.h>

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/frame/palette_command.h"
#include "views/ui/glyphs.h"
#include "views/ui/widgets.h"

namespace fq::views {

namespace {

constexpr float kRerereWidth = 680;
// Each row height is used three times: for the height of the list, for the clipper and for the row
// drawn. They have to agree, or the clipper would place rows wrongly while scrolling.
constexpr float kRerereRemainingRow = 18;
constexpr float kRerereRecordedRow = 24;
constexpr float kRerereListMax = 160;
constexpr float kRerereDiffHeight = 150;

// Status and diff travel together, so the dialog takes over both from one load or neither.
struct rerereLoad {
  model::RerereStatus status;
  std::string diff;
};

// The height grows with the rows, from one row up to the maximum. With rows of 24, three paths
// give 72 and seven would give 168, which is cut to 160 and scrolls. No paths give the height of
// one row. The row must not be higher than the maximum, as std::clamp needs its bounds in order.
float rerereListHeight(size_t paths, float row) {
  return std::clamp(row * static_cast<float>(paths), row, kRerereListMax);
}

// A settings row: label and description at the left, the switch at the
// right. Returns true with the new value in `value` when it was flipped.
bool rerereSwitchRow(const char* id, const std::string& label, const std::string& hint, bool& value, bool enabled) {
  const designPalette& p = frame().pal;
  const float w = ImGui::GetContentRegionAvail().x;
  constexpr float trackW = 34, trackH = 18;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Both texts wrap in what is left beside the 34 wide track and a gap of 16.
  const float textW = w - trackW - 16;
  const ImVec2 ls = textSize(label, 12.5f, Stack::UI, Weight::Medium, textW);
  const ImVec2 hs = textSize(hint, 11, Stack::UI, Weight::Regular, textW);
  // The row is as high as the two texts with 2 between them, or as the track if that is higher,
  // plus 4 above and below. It is never lower than 26.
  const float h = std::max(ls.y + 2 + hs.y, trackH) + 8;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  drawTextAt(dl, ImVec2(at.x, at.y + 4), label, 12.5f, enabled ? p.Text : p.TextFaint, Stack::UI, Weight::Medium,
             textW);
  drawTextAt(dl, ImVec2(at.x, at.y + 6 + ls.y), hint, 11, p.TextMuted, Stack::UI, Weight::Regular, textW);
  const ImVec2 track(at.x + w - trackW, at.y + (h - trackH) / 2);
  ImGui::SetCursorScreenPos(track);
  ImGui::PushID(id);
  bool pressed = false;
  // A disabled switch takes no press but keeps its place and its on or off look.
  ImGui::BeginDisabled(!enabled);
  pressed = ImGui::InvisibleButton("switch", ImVec2(trackW, trackH));
  ImGui::EndDisabled();
  ImGui::PopID();
  const Color on = value ? p.Accent : p.BorderStrong;
  dl->AddRectFilled(track, ImVec2(track.x + trackW, track.y + trackH), col(on), trackH / 2);
  // The knob's centre sits half the track's height from one end: 25 from the left when on, 9 when
  // off.
  const float knobX = value ? track.x + trackW - trackH / 2 : track.x + trackH / 2;
  dl->AddCircleFilled(ImVec2(knobX, track.y + trackH / 2), trackH / 2 - 3, col(p.Surface));
  probeItem(label, track, ImVec2(track.x + trackW, track.y + trackH), enabled, value ? "on" : "off");
  // The button has moved the cursor to the right end. Going back and reserving the whole row lets
  // the next item start below the texts.
  ImGui::SetCursorScreenPos(at);
  ImGui::Dummy(ImVec2(w, h));
  // The flip comes after the drawing, so this frame still shows the old value; the caller receives
  // the new one.
  if (!pressed) return false;
  value = !value;
  return true;
}

// A section title with the count at the right, faint and monospace.
void rerereSectionHeader(const std::string& title, size_t count, float above) {
  const designPalette& p = frame().pal;
  gapY(above);
  const float w = ImGui::GetContentRegionAvail().x;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  drawTextAt(dl, at, title, 12, p.Text, Stack::UI, Weight::SemiBold);
  const std::string n = std::to_string(count);
  // Measured first, so that the number ends exactly at the right edge however many digits it has.
  const float nw = textSize(n, 11, Stack::Mono).x;
  drawTextAt(dl, ImVec2(at.x + w - nw, at.y + 1), n, 11, p.TextFaint, Stack::Mono);
  probeItem(title + " " + n, at, ImVec2(at.x + w, at.y + 16));
  ImGui::Dummy(ImVec2(w, 16));
  gapY(4);
}

// One path on one line, cut at the width, with the whole path as tooltip.
void rerereLine(const std::string& path, float width, float height, bool probing) {
  const designPalette& p = frame().pal;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Git paths are bytes and need not be valid UTF-8, so the drawn text, the tooltip and the probe
  // share a cleaned copy. The path itself stays untouched for the caller.
  const std::string shown = base::ToValidUTF8(path);
  dl->PushClipRect(at, ImVec2(at.x + width, at.y + height), true);
  // Centres a line taken as 14 high: 2 from the top in a row of 18, 5 in a row of 24.
  drawTextAt(dl, ImVec2(at.x, at.y + (height - 14) / 2), shown, 11.5f, p.Text, Stack::Mono);
  dl->PopClipRect();
  ImGui::Dummy(ImVec2(width, height));
  listRowTooltip(shown);
  if (probing) probeItem("rerere-path:" + shown, at, ImVec2(at.x + width, at.y + height));
}

}  // namespace

float rerereRemainingHeight(size_t paths) { return rerereListHeight(paths, kRerereRemainingRow); }
float rerereRecordedHeight(size_t paths) { return rerereListHeight(paths, kRerereRecordedRow); }

// Keeps the diff as it was loaded and, beside it, the copy that is drawn. Changing the diff only
// through here keeps the two in step and does the cleaning once per load instead of every frame. A
// diff of blanks alone leaves the drawn copy empty, which hides its section.
void RerereDialog::storeDiff(std::string text) {
  rerereDiff = std::move(text);
  shownDiff_ = base::ToValidUTF8(base::TrimSpace(rerereDiff));
}

// [SECTION] Loading and the writes

void RerereDialog::openRerere() {
  // Without the service or a repository nothing happens at all; a bare repository gets an error
  // instead, as there is no working tree to resolve conflicts in.
  const model::Repo& repo = win->shownRepo();
  if (!win->svc().RepoTools || repo.ID.empty()) return;
  if (repo.Bare) {
    win->reportError(apperr::New(apperr::Kind::GitBare, "git.rerere", "rerere needs a working tree"));
    win->redraw();
    return;
  }
  rerereOpen = true;
  // Emptied before loading, so the dialog does not open on the lists and diff of an earlier visit.
  rerereStatus = {};
  storeDiff({});
  loadRerere();
}

// Resets everything the dialog holds, including the busy flag. The modal's own close button only
// lowers rerereOpen and leaves the rest for openRerere to clear.
void RerereDialog::Close() {
  rerereOpen = false;
  rerereBusy = false;
  rerereStatus = {};
  storeDiff({});
}

// Reads status and diff in the background and stores them on completion. followUp runs only after
// a successful load, when rerereStatus already holds the new state; after a failed one it is
// dropped.
void RerereDialog::loadRerere(std::function<void()> followUp) {
  auto git = win->svc().RepoTools;
  const std::string repoID = win->shownRepo().ID;
  if (!git || repoID.empty()) return;
  // A load does not ask whether the dialog is busy, unlike the writes. It raises the flag itself,
  // which blocks the switches and buttons until the answer is in.
  rerereBusy = true;
  // A completion for a repository no longer shown does not run; the switch
  // that showed another one closed the dialog and cleared the busy flag.
  win->background<rerereLoad>(
      "git.rerere.status", {.repo = repoID},
      [git, repoID](const ctx::Context& c) -> Result<rerereLoad> {
        // If the status fails, the diff is not asked for, and an error from either one fails the
        // whole load.
        auto status = git->RerereStatus(c, repoID);
        if (!status.ok()) return status.error();
        auto diff = git->RerereDiff(c, repoID);
        if (!diff.ok()) return diff.error();
        return rerereLoad{std::move(*status), std::move(*diff)};
      },
      [this, followUp = std::move(followUp)](Result<rerereLoad> load) {
        // Lowered before the outcome is looked at, so that a failed load does not leave the
        // controls disabled. The status and diff from before it then stay on show.
        rerereBusy = false;
        if (!load.ok()) {
          win->reportError(load.error());
          win->redraw();
          return;
        }
        rerereStatus = std::move(load->status);
        storeDiff(std::move(load->diff));
        if (followUp) followUp();
        win->redraw();
      });
}

// The shared end of both switch writes. The setters change rerereStatus before git has answered,
// so a failed write leaves a wrong value there until the reload replaces it. loadRerere raises the
// busy flag again at once.
void RerereDialog::switchDone(const Err& err) {
  rerereBusy = false;
  if (err) {
    win->reportError(err);
  } else {
    win->clearError();
  }
  // Either way the switches go back to what the repository holds.
  loadRerere();
}

void RerereDialog::setRerereEnabled(bool on) {
  auto git = win->svc().RepoTools;
  const std::string repoID = win->shownRepo().ID;
  // One write at a time: while a load or another write is under way the request is dropped, not
  // queued.
  if (!git || repoID.empty() || rerereBusy) return;
  // Changed ahead of the answer so the switch moves at once; switchDone reloads and corrects it if
  // the write fails.
  rerereStatus.Enabled = on;
  // The service call sets both switches together, so the current automatic update value is sent
  // along. Turning memory off with automatic update on sends false and true.
  const bool autoUpdate = rerereStatus.AutoUpdate;
  rerereBusy = true;
  win->background(
      "git.rerere.enable", {.repo = repoID},
      [git, repoID, on, autoUpdate](const ctx::Context& c) { return git->SetRerereEnabled(c, repoID, on, autoUpdate); },
      [this](Err err) { switchDone(err); });
}

void RerereDialog::setRerereAutoUpdate(bool on) {
  auto git = win->svc().RepoTools;
  const std::string repoID = win->shownRepo().ID;
  // Automatic update counts only while the memory itself is on, so it cannot be changed otherwise.
  if (!git || repoID.empty() || rerereBusy || !rerereStatus.Enabled) return;
  rerereStatus.AutoUpdate = on;
  rerereBusy = true;
  win->background(
      "git.rerere.autoupdate", {.repo = repoID},
      [git, repoID, on](const ctx::Context& c) { return git->SetRerereEnabled(c, repoID, true, on); },
      [this](Err err) { switchDone(err); });
}

void RerereDialog::applyRerere() {
  auto git = win->svc().RepoTools;
  const std::string repoID = win->shownRepo().ID;
  // Nothing can be reused without a conflict. An empty Remaining is not refused here; the modal
  // disables its button for that case.
  if (!git || repoID.empty() || rerereBusy || !rerereStatus.Enabled || !rerereStatus.HasConflict) return;
  // Counted now because the reload after the call replaces the list, and the toast needs the
  // number from before.
  const size_t before = rerereStatus.Remaining.size();
  rerereBusy = true;
  win->background(
      "git.rerere.apply", {.repo = repoID},
      [git, repoID](const ctx::Context& c) { return git->ApplyRerere(c, repoID); },
      [this, repoID, before](Err err) {
        // When finish says no, neither the reload nor the toast follows.
        if (!win->shown().finish(err, {.repo = repoID, .busy = &rerereBusy})) return;
        // The files it wrote reach the workbench through the repository watch.
        loadRerere([this, before] {
          // The call itself does not say whether anything was reused, so the counts decide: three
          // files before and one after announce a success, three and three say that nothing was
          // applied. It waits for the reload, so if that fails no toast appears.
          win->ShowToast(rerereStatus.Remaining.size() < before ? locales::WorkbenchRerereApplied()
                                                                 : locales::WorkbenchRerereAppliedNone());
        });
      });
}

void RerereDialog::requestForgetRerere(const std::string& raw) {
  // Trimmed only to see it is there: the recorded path goes back as git listed it.
  if (base::TrimSpace(raw).empty()) return;
  // Only asks. The entry built by confirmEntry carries the path on to forgetRerere once the user
  // agrees.
  win->requestConfirm(RerereForgetConfirm{raw});
  win->redraw();
}

// Passes the path to git exactly as it was recorded, since a cleaned or trimmed one might no
// longer match.
void RerereDialog::forgetRerere(const std::string& path) {
  auto git = win->svc().RepoTools;
  const std::string repoID = win->shownRepo().ID;
  if (!git || repoID.empty() || rerereBusy) return;
  rerereBusy = true;
  win->background<bool>(
      "git.rerere.forget", {.repo = repoID},
      [git, repoID, path](const ctx::Context& c) { return git->ForgetRererePath(c, repoID, path); },
      [this, repoID, path](Result<bool> forgotten) {
        if (!win->shown().finish(forgotten.error(), {.repo = repoID, .busy = &rerereBusy})) return;
        // The result tells whether there was anything to forget. Either answer is a success and
        // reloads; the path is cleaned only for the message.
        win->ShowToast(*forgotten ? locales::WorkbenchRerereForgetDone()
                                  : locales::WorkbenchRerereForgetNone(base::ToValidUTF8(path)));
        loadRerere();
      });
}

// [SECTION] The modal

void RerereDialog::rerereModal() {
  if (!rerereOpen) return;
  // Clicks only store what to do; it runs after the modal has been drawn. The body reads
  // rerereStatus by reference, and an action such as setRerereEnabled changes it, which could
  // leave one frame half in the old state and half in the new.
  std::function<void()> run;
  win->designModal(
      rerereOpen, locales::WorkbenchRerereTitle(),
      [&] {
        const designPalette& p = frame().pal;
        const float w = ImGui::GetContentRegionAvail().x;
        const model::RerereStatus& st = rerereStatus;
        drawWrapped(locales::WorkbenchRerereHint(), 11.5f, p.TextMuted);
        drawWrapped(locales::WorkbenchRerereOnlyConflicts(), 11, p.TextFaint);
        gapY(6);
        if (rerereBusy) {
          const ImVec2 s = ImGui::GetCursorScreenPos();
          // The spinner is painted at a position and moves no cursor, so the text is set 20 to the
          // right by hand.
          spinner(ImVec2(s.x + 7, s.y + 8), 6, p.TextMuted);
          ImGui::SetCursorScreenPos(ImVec2(s.x + 20, s.y));
          drawText(locales::StatusBusy(), 11, p.TextMuted);
          gapY(4);
        }

        // A copy, so that the flip does not touch the status; the setter changes that once the
        // drawing is over.
        bool enabled = st.Enabled;
        if (rerereSwitchRow("rerere-enable", locales::WorkbenchRerereEnable(), locales::WorkbenchRerereEnableHint(),
                            enabled, !rerereBusy))
          run = [this, enabled] { setRerereEnabled(enabled); };
        // Hidden while the memory is off, when setRerereAutoUpdate would refuse the change anyway.
        if (st.Enabled) {
          bool autoUpdate = st.AutoUpdate;
          if (rerereSwitchRow("rerere-autoupdate", locales::WorkbenchRerereAutoUpdate(),
                              locales::WorkbenchRerereAutoUpdateHint(), autoUpdate, !rerereBusy))
            run = [this, autoUpdate] { setRerereAutoUpdate(autoUpdate); };
        }

        rerereSectionHeader(locales::WorkbenchRerereRemaining(), st.Remaining.size(), 8);
        if (!st.Remaining.empty()) {
          ImGui::BeginChild("##rerere-remaining", ImVec2(w, rerereRemainingHeight(st.Remaining.size())), false);
          // Rows of exactly their height, as the clipper counts them.
          ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
          ListClipper clip;
          clip.Begin(static_cast<int>(st.Remaining.size()), kRerereRemainingRow);
          while (clip.Step()) {
            // Only the rows in view are drawn; the clipper works out the rest from their fixed
            // height.
            for (int i = clip.DisplayStart; i < clip.DisplayEnd; ++i) {
              ImGui::PushID(i);
              rerereLine(st.Remaining[static_cast<size_t>(i)], ImGui::GetContentRegionAvail().x, kRerereRemainingRow,
                         win->probing());
              ImGui::PopID();
            }
          }
          ImGui::PopStyleVar();
          ImGui::EndChild();
        } else {
          // An empty list has two meanings: with a conflict present its files are all resolved,
          // without one there was nothing to resolve.
          drawWrapped(st.HasConflict ? locales::WorkbenchRerereResolvedHint() : locales::WorkbenchRerereNoRemaining(),
                      11, p.TextFaint);
        }

        rerereSectionHeader(locales::WorkbenchRerereRecorded(), st.Recorded.size(), 10);
        if (!st.Recorded.empty()) {
          ImGui::BeginChild("##rerere-recorded", ImVec2(w, rerereRecordedHeight(st.Recorded.size())), false);
          // Without vertical spacing a row takes up exactly the 24 the clipper reckons with.
          ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
          const std::string forget = locales::WorkbenchRerereForget();
          ListClipper clip;
          clip.Begin(static_cast<int>(st.Recorded.size()), kRerereRecordedRow);
          while (clip.Step()) {
            for (int i = clip.DisplayStart; i < clip.DisplayEnd; ++i) {
              const std::string& path = st.Recorded[static_cast<size_t>(i)];
              // The forget buttons share one label, so the row number has to tell them apart for
              // ImGui.
              ImGui::PushID(i);
              const ImVec2 at = ImGui::GetCursorScreenPos();
              const float rowW = ImGui::GetContentRegionAvail().x;
              const float buttonW = ghostButtonWidth(forget);
              // The path gives way to the button and a gap of 8. In a very narrow list its width
              // stops at 0 instead of going negative.
              rerereLine(path, std::max(0.f, rowW - buttonW - 8), kRerereRecordedRow, win->probing());
              ImGui::SetCursorScreenPos(ImVec2(at.x + rowW - buttonW, at.y - 1));
              // The lambda holds its own copy of the path, so it does not depend on the list still
              // being there when it runs.
              if (ghostButton(forget, !rerereBusy)) run = [this, path] { requestForgetRerere(path); };
              // The next row starts from the row's height, not from wherever the button left the
              // cursor. The empty item after it makes ImGui count the moved cursor in the size of
              // the list.
              ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + kRerereRecordedRow));
              ImGui::Dummy(ImVec2(0, 0));
              ImGui::PopID();
            }
          }
          ImGui::PopStyleVar();
          ImGui::EndChild();
        } else {
          drawWrapped(locales::WorkbenchRerereNoRecorded(), 11, p.TextFaint);
        }

        if (!shownDiff_.empty()) {
          gapY(10);
          drawText(locales::WorkbenchRerereDiff(), 12, p.Text, Stack::UI, Weight::SemiBold);
          gapY(4);
          const ImVec2 b = ImGui::GetCursorScreenPos();
          constexpr float padY = 8, padX = 10;
          const float boxH = kRerereDiffHeight + 2 * padY;
          // The background is painted before the child window so that the text lies on top. It is
          // 166 high: 150 for the diff and 8 above and below.
          ImGui::GetWindowDrawList()->AddRectFilled(b, ImVec2(b.x + w, b.y + boxH), col(p.Chrome), 4);
          ImGui::SetCursorScreenPos(ImVec2(b.x + padX, b.y + padY));
          ImGui::BeginChild("##rerere-diff", ImVec2(w - 2 * padX, kRerereDiffHeight), false);
          {
            FontScope mono(Stack::Mono, 11);
            // A wrap position of 0 wraps at the right edge of the child window, so long diff lines
            // need no sideways scrolling.
            ImGui::PushTextWrapPos(0);
            // Drawn without formatting, so a percent sign in the diff stays plain text, and no
            // second copy of it is made.
            ImGui::TextUnformatted(shownDiff_.data(), shownDiff_.data() + shownDiff_.size());
            ImGui::PopTextWrapPos();
          }
          ImGui::EndChild();
          probeItem("rerere-diff", b, ImVec2(b.x + w, b.y + boxH));
          // Moves past the padded box, since the child window ended 8 above its lower edge.
          ImGui::SetCursorScreenPos(ImVec2(b.x, b.y + boxH));
          ImGui::Dummy(ImVec2(w, 0));
        }

        gapY(12);
        const std::string close = locales::ActionClose(), apply = locales::WorkbenchRerereApply();
        const bool canApply = !rerereBusy && st.Enabled && st.HasConflict && !st.Remaining.empty();
        const float buttons = ghostButtonWidth(close) + 8 + primaryButtonWidth(apply);
        // The empty item pushes both buttons to the right edge: with 600 free and 200 of buttons
        // it is 400 wide. If they do not fit it shrinks to 0 and they start at the left.
        ImGui::Dummy(ImVec2(std::max(0.f, w - buttons), 1));
        ImGui::SameLine(0, 0);
        if (ghostButton(close)) run = [this] {
            rerereOpen = false;
            win->redraw();
          };
        ImGui::SameLine(0, 8);
        if (primaryActionButton(apply, false, canApply)) run = [this] { applyRerere(); };
      },
      kRerereWidth, 0, "rerere");
  if (run) run();
}

// The confirmations raised here: their wording, and what each runs once confirmed.

ConfirmEntry RerereDialog::confirmEntry(const RerereForgetConfirm& p) {
  // Forgetting offers no undo, which is why it asks first. The action owns a copy of the path
  // because p need not outlive this call.
  return confirmEntryOf("iconWarning", true, ConfirmUndo::None, locales::WorkbenchRerereForgetTitle(),
                        locales::WorkbenchRerereForgetMessage(p.Path), "", locales::WorkbenchRerereForgetAction(),
                        [this, path = p.Path] { forgetRerere(path); });
}

void RerereDialog::paletteCommands(PaletteSink& sink) {
  // Outside a repository the command is not listed. In a bare one it is listed but disabled with
  // the reason, in line with the refusal in openRerere.
  if (!sink.facts().inRepo) return;
  paletteCommand& c =
      sink.add(paletteSlot::Rerere, locales::WorkbenchRerereOpen(), "", "iconBranch", [this] { openRerere(); });
  if (sink.facts().bare) disablePaletteCommand(c, locales::ErrorsGitBare());
}

}  // namespace fq::views
