// The reword dialog: a message queued for a line of a paused rebase's plan and
// applied when git stops there, or any commit of the branch reworded directly.
#include "views/rewriting/reword.h"
#include "views/frame/shown_repo.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <optional>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/history/history_pane_face.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"

namespace fq::views {

// Serves one dialog with two ways to save: either a message is stored under a commit while its
// plan line becomes an edit stop, or the commit is rewritten at once. Opening fills the dialog
// fields, then starts a background read that may replace the opening text. Both saves pass through
// beginRewordSend, which checks the fields and marks the dialog busy. Service calls work on
// captured copies, while their completions change the dialog and the queue. A queued message
// leaves rebaseRewordPending when it is applied, when a direct reword of that commit succeeds, or
// when its line is dropped.
std::optional<rewordLine> splitRewordLine(std::string_view line) {
  constexpr std::string_view kBlanks = " \t\r\n\v\f";
  const size_t first = line.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return std::nullopt;
  // For "pick 0123abcd # Fix", first is 0, gap 4, second 5 and end 13, so the commit is the 8
  // characters from position 5.
  const size_t gap = line.find_first_of(kBlanks, first);
  if (gap == std::string_view::npos) return std::nullopt;
  const size_t second = line.find_first_not_of(kBlanks, gap);
  // Trailing blanks are no second field: "pick   " has a gap but ends here.
  if (second == std::string_view::npos) return std::nullopt;
  const size_t end = line.find_first_of(kBlanks, second);
  rewordLine out;
  // A commit that ends the line has no blank after it; end is then npos and the rest of the line
  // is taken.
  out.commit = std::string(line.substr(second, end == std::string_view::npos ? std::string_view::npos : end - second));
  // The search starts at the beginning of the line, so a "#" inside the commit field counts too:
  // "pick 0123abcd#glued" gives the commit "0123abcd#glued" and the text "glued".
  if (const size_t hash = line.find('#'); hash != std::string_view::npos)
    out.text = base::TrimSpaceCopy(line.substr(hash + 1));
  return out;
}

namespace {

struct rewordSend {
  std::string commit, message;
};

// What the dialog's button sends: its commit and trimmed message, the dialog
// turned busy. Nothing while a send is in flight or when either is missing.
std::optional<rewordSend> beginRewordSend(RewordDialog& d, bool connected) {
  // The trimming works on a copy. The box keeps what was typed, so a failed send leaves the text
  // as it was.
  rewordSend out{d.rebaseRewordHash, base::TrimSpaceCopy(d.rebaseRewordText)};
  if (d.rebaseRewordBusy || out.commit.empty() || !connected || out.message.empty()) return std::nullopt;
  // Set after the checks, because a refused send starts no task and no completion would come to
  // clear the flag.
  d.rebaseRewordBusy = true;
  return out;
}

}  // namespace

// [SECTION] Queue form

void RewordDialog::openRebaseReword(int index, const std::string& line) {
  const std::optional<rewordLine> parts = splitRewordLine(line);
  // A line such as "break" names no commit; the dialog's state is left as it was.
  if (!parts) return;
  rebaseRewordHash = parts->commit;
  rebaseRewordText = parts->text;
  rebaseRewordDirect = false;
  rebaseRewordIndex = index;
  rebaseRewordOpen = true;
  // Has to come after the fields are set: the current text is taken as the baseline that tells
  // later whether anything was typed.
  loadRewordMessage(parts->commit);
  win->redraw();
}

// Compares commits as plain strings, so a short and a full hash of the same commit are two
// different keys.
bool RewordDialog::rewordQueuedAt(const std::string& line) const {
  const std::optional<rewordLine> parts = splitRewordLine(line);
  return parts && rebaseRewordPending.count(parts->commit) > 0;
}

void RewordDialog::dropQueuedReword(const std::string& line) {
  if (const std::optional<rewordLine> parts = splitRewordLine(line)) rebaseRewordPending.erase(parts->commit);
}

// Reads the stored message in the background and puts it in the box if the dialog still stands as
// it did at the start. The opening text is usable meanwhile and stays if the read fails.
void RewordDialog::loadRewordMessage(const std::string& commit) {
  auto git = win->svc().Rewriting;
  if (!git || commit.empty()) return;
  const std::string repoID = win->shownRepo().ID, opened = rebaseRewordText;
  win->background<std::string>(
      "git.commit-message", {.quiet = true, .repo = repoID},
      [git, repoID, commit](const ctx::Context& c) { return git->CommitMessage(c, repoID, commit); },
      [this, commit, opened](Result<std::string> message) {
        // The dialog may have closed, moved to another commit, begun a send or been typed in
        // during the read. In those cases, or when the stored message is blank, the box is left
        // alone.
        if (!message.ok() || !rebaseRewordOpen || rebaseRewordBusy || rebaseRewordHash != commit ||
            rebaseRewordText != opened || base::TrimSpace(*message).empty())
          return;
        // Stored untrimmed, so that line breaks and trailing blanks show as they are in the
        // commit; trimming waits for the send.
        rebaseRewordText = *message;
        win->redraw();
      });
}

void RewordDialog::saveRebaseReword() {
  // Both forms share one button, and the flag set on opening picks the path.
  if (rebaseRewordDirect) return saveCommitReword();
  const std::optional<rewordSend> send = beginRewordSend(*this, win->svc().Rewriting != nullptr);
  if (!send) return;
  const std::string commit = send->commit, message = send->message;
  auto git = win->svc().Rewriting;
  const std::string repoID = win->shownRepo().ID;
  const int index = rebaseRewordIndex;
  win->background(
      "git.rebase.todo.edit", {.repo = repoID},
      // The line becomes an edit stop, so that git pauses where the message goes.
      [git, repoID, index](const ctx::Context& c) { return git->SetRebaseTodo(c, repoID, index, "edit"); },
      [this, repoID, commit, message](Err err) {
        // False covers a failed edit as well as a result for a repository that is no longer shown.
        // The message is then not queued and the dialog stays open.
        if (!win->shown().finish(err, {.repo = repoID,
                                       .busy = &rebaseRewordBusy,
                                       .toast = locales::WorkbenchRewordQueued(),
                                       .refresh = Scope::Status}))
          return;
        // Queued after the line has become an edit stop; before that, git could pass the commit
        // without pausing for the message. A message already held for the commit is replaced.
        rebaseRewordPending[commit] = message;
        rebaseRewordOpen = false;
        rebaseRewordHash.clear();
        rebaseRewordText.clear();
      });
}

// The commit serves as the queue key here. The service call gets just the repository and the
// message, so the caller has to wait until git has stopped at that commit.
void RewordDialog::applyRebaseReword(const std::string& commit) {
  const auto it = rebaseRewordPending.find(commit);
  // A missing entry becomes an empty message and so leaves by the same exit as a blank one.
  const std::string message =
      it == rebaseRewordPending.end() ? std::string() : base::TrimSpaceCopy(it->second);
  if (message.empty() || !win->svc().Rewriting) return;
  auto git = win->svc().Rewriting;
  const std::string repoID = win->shownRepo().ID;
  win->background(
      "git.rebase.reword", {.repo = repoID},
      [git, repoID, message](const ctx::Context& c) -> Err {
        auto r = git->RewordRebaseHead(c, repoID, message);
        return r.ok() ? nullptr : r.error();
      },
      [this, repoID, commit](Err err) {
        // A failure keeps the message queued for another try.
        if (!win->shown().finish(err, {.repo = repoID,
                                       .toast = locales::WorkbenchRewordApplied(),
                                       .refresh = Scope::Status | Scope::History,
                                       .refreshFailed = Scope::Status}))
          return;
        // Erased by key instead of through the iterator found above, since the map can change
        // while the task runs.
        rebaseRewordPending.erase(commit);
      });
}

// [SECTION] Direct form

void RewordDialog::openCommitReword(const std::string& hash, const std::string& subject) {
  const std::string h = base::TrimSpaceCopy(hash);
  // A non-empty kind means that an operation such as a merge or rebase is under way; the direct
  // form does not open then.
  if (h.empty() || !win->shown().status().Operation.Kind.empty()) return;
  rebaseRewordDirect = true;
  rebaseRewordHash = h;
  rebaseRewordIndex = 0;
  // The subject fills the box until the full message has been read.
  rebaseRewordText = base::TrimSpaceCopy(subject);
  rebaseRewordOpen = true;
  rebaseRewordBusy = false;
  loadRewordMessage(h);
  win->redraw();
}

void RewordDialog::saveCommitReword() {
  const std::optional<rewordSend> send = beginRewordSend(*this, win->svc().Rewriting != nullptr);
  if (!send) return;
  const std::string commit = send->commit, message = send->message;
  auto git = win->svc().Rewriting;
  const std::string repoID = win->shownRepo().ID;
  win->background(
      "git.commit.reword", {.repo = repoID},
      [git, repoID, commit, message](const ctx::Context& c) -> Err {
        auto r = git->RewordCommit(c, repoID, commit, message);
        return r.ok() ? nullptr : r.error();
      },
      [this, commit, message](Err err) {
        rebaseRewordBusy = false;
        if (err) {
          win->reportError(err);
          // Needed on failure too, because the attempt can leave a rebase stopped halfway and the
          // status has to show it.
          win->shown().refresh();
          // The rebase stopped on the way to the commit and is left to the
          // user; the message waits for git to reach it.
          const std::string code = apperr::CodeOf(err);
          // Other errors, such as a commit that is not an ancestor of HEAD, leave the dialog open
          // with its text for another try.
          if (code == "conflict" || code == "git_conflict") {
            rebaseRewordPending[commit] = message;
            closeRewordModal();
          }
        } else {
          win->clearError();
          // An earlier attempt that met a conflict may have queued a message for this commit,
          // which is now out of date.
          rebaseRewordPending.erase(commit);
          Close();
          win->ShowToast(locales::WorkbenchRewordCommitDone());
          win->shown().refresh();
          // Rewording gives the commit and its descendants new hashes, so the loaded history no
          // longer matches.
          historyFace->reloadHistory();
        }
        win->redraw();
      });
}

void RewordDialog::closeRewordModal() {
  Close();
  win->redraw();
}

// [SECTION] Dialog

void RewordDialog::rebaseRewordModal() {
  if (!rebaseRewordOpen) return;
  // Copied for the whole frame: Cancel clears the flag while the body is still being drawn.
  const bool direct = rebaseRewordDirect;
  win->designModal(
      rebaseRewordOpen, direct ? locales::WorkbenchRewordCommitTitle() : locales::WorkbenchRewordTitle(),
      [this, direct] {
        const designPalette& p = frame().pal;
        const float w = ImGui::GetContentRegionAvail().x;
        drawText(direct ? locales::WorkbenchRewordCommitHint() : locales::WorkbenchRewordHint(), 10.5f, p.TextMuted,
                 Stack::UI, Weight::Regular, w);
        ImGui::Dummy(ImVec2(0, 6));
        // The multi-line box is a child window whose own fill would hide the
        // placeholder, so the fill is painted first, below both.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImGuiStyle& style = ImGui::GetStyle();
        ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + w, at.y + 120),
                                                  ImGui::GetColorU32(ImGuiCol_FrameBg), style.FrameRounding);
        ImGui::BeginDisabled(rebaseRewordBusy);
        ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
        // Focus goes to the next widget, so this has to stand right before the box. Asking on
        // later frames as well would pull the focus back from the buttons.
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        if (ImGui::InputTextMultiline("##reword-message", &rebaseRewordText, ImVec2(w, 120))) win->redraw();
        ImGui::PopStyleColor();
        ImGui::EndDisabled();
        probeItem("reword-message", at, ImVec2(at.x + w, at.y + 120), !rebaseRewordBusy);
        // Typed blanks hide the placeholder, although the action button stays disabled for them.
        if (rebaseRewordText.empty()) {
          drawTextAt(ImGui::GetWindowDrawList(), ImVec2(at.x + style.FramePadding.x, at.y + style.FramePadding.y),
                     locales::WorkbenchRewordPlaceholder(), 11.5f, p.TextFaint);
        }
        ImGui::Dummy(ImVec2(0, 12));
        const std::string cancel = locales::ActionCancel();
        const std::string action = direct ? locales::WorkbenchRewordCommitAction() : locales::WorkbenchRewordSave();
        // The same trimmed test as in beginRewordSend, so the button does not offer a blank
        // message.
        const bool ready = !base::TrimSpace(rebaseRewordText).empty();
        const bool busy = rebaseRewordBusy;
        // The spacer takes what the two buttons leave.
        const float buttons = textSize(cancel, 12.5f).x + 28 + 8 +
                              textSize(action, 12.5f, Stack::UI, Weight::Medium).x + 7 * frame().theme.Spacing;
        // Clamped for narrow boxes: with w at 200 and buttons at 240 the spacer is 0, not -40.
        ImGui::Dummy(ImVec2(std::max(0.f, w - buttons), 1));
        ImGui::SameLine(0, 0);
        if (ghostButton(cancel, !busy)) closeRewordModal();
        ImGui::SameLine(0, 8);
        if (primaryActionButton(action, busy, ready)) saveRebaseReword();
      },
      520, 0, "rebaseReword");
}

}  // namespace fq::views
