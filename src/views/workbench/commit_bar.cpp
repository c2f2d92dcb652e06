// The commit bar: the message box with its template, recent messages and
// amend prefill, the commit checks and the commit itself, the notice of the
// commit just made and the undo of the last destructive action.
#include "views/workbench/workbench.h"
#include "views/frame/shown_repo.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/agent/ai_rail_face.h"
#include "views/ui/format.h"
#include "views/history/history_pane_face.h"
#include "views/tools/recovery_panel_face.h"
#include "views/settings/settings_window_face.h"
#include "views/sync/sync_face.h"
#include "views/ui/widgets.h"
#include "views/ui/popup.h"

namespace fq::views {

// While the counts are still being made, both numbers show as an ellipsis, so a partial sum isn't
// shown. Otherwise only staged changes are added up: staged files of +3 −1 and +10 −0 beside an
// unstaged one of +7 give "+13 −1". With nothing staged the result is "+0 −0".
std::string stagedLineTotals(const model::Worktree& st, bool counting) {
  if (counting) return "+\u2026 \u2212\u2026";
  int add = 0, del = 0;
  for (const model::Change& c : st.Changes)
    if (c.Staged) add += c.Additions, del += c.Deletions;
  return "+" + std::to_string(add) + " \u2212" + std::to_string(del);
}

namespace {

// Shared through recent() by the notice of the commit just made and by the undo notice. The
// comparison there is strict, so at exactly 60 seconds a notice is gone.
constexpr auto kNoticeTime = std::chrono::seconds(60);
// Counted in code points, not bytes, and without the leading number or the ellipsis.
constexpr size_t kRecentEntryRunes = 64;
// A subject of 72 code points is still drawn faint and one of 73 in the warning colour; the length
// doesn't block a commit. The "/72" of the counter and the "888/72" that measures its slot are
// written out separately and must change with this value.
constexpr size_t kSubjectRunes = 72;

bool blank(const std::string& s) { return base::TrimSpace(s).empty(); }

// A default time point stands for "nothing happened yet". It needs its own test, because on a
// steady clock less than a minute past its epoch the difference alone would make an unset stamp
// look fresh.
bool recent(std::chrono::steady_clock::time_point at, std::chrono::steady_clock::time_point now) {
  return at != std::chrono::steady_clock::time_point{} && now - at < kNoticeTime;
}

// The first `n` code points of `s`.
std::string firstRunes(const std::string& s, size_t n) {
  // `i` is a byte offset moved on by whole decoded code points, so the cut doesn't split a UTF-8
  // sequence: for "éa" and n = 1 it stops at 2. A string shorter than n comes back whole.
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); ++k) i += static_cast<size_t>(base::DecodeRune(s, i).size);
  return s.substr(0, i);
}

// A notice on the line of the bar's switches, centred in their frame's
// height as their labels are.
void barLineText(const std::string& text, float size, Color c, Stack stack = Stack::UI) {
  // The position is read before anything is submitted and serves for the drawing, the item and the
  // probe. Text 11 high in a frame 23 high starts 6 below it.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 ts = textSize(text, size, stack);
  const float h = ImGui::GetFrameHeight();
  drawTextAt(ImGui::GetWindowDrawList(), ImVec2(at.x, at.y + (h - ts.y) / 2), text, size, c, stack);
  // Makes the text an item of full frame height, which callers rely on: SameLine continues after
  // it, and the subject counter asks for its hover state and rectangle.
  ImGui::Dummy(ImVec2(ts.x, h));
  probeItem(text, ImVec2(at.x, at.y + (h - ts.y) / 2), ImVec2(at.x + ts.x, at.y + (h + ts.y) / 2));
}

}  // namespace

// The first trim drops leading blank lines, so the line taken has text if the message has any; the
// second drops spaces left before the line break. "\n\nFix bug  \nDetails" gives "Fix bug".
// Without a line break the whole trimmed text is the line, and a blank message gives an empty
// string.
std::string firstMessageLine(const std::string& text) {
  const std::string_view t = base::TrimSpace(text);
  return std::string(base::TrimSpace(t.substr(0, t.find('\n'))));
}

// `n` is the number shown to the user, counted from 1 by the caller. A line of 64 code points
// stays as it is; one of 65 is cut to 64 and gets the ellipsis.
std::string recentMessageEntry(int n, const std::string& message) {
  std::string line = firstMessageLine(message);
  if (base::RuneCount(line) > kRecentEntryRunes) line = firstRunes(line, kRecentEntryRunes) + "…";
  return std::to_string(n) + ". " + line;
}

// Remembers the box as it was when amend was ticked. `filled` is emptied because no message has
// landed yet; what an earlier tick left there must not pass for this one's prefill.
void amendTicked(AmendDraft& d, const std::string& box) {
  d.held = true;
  d.before = box;
  d.filled.clear();
}

// Accepts the loaded message only if the box still holds what it held at the tick, so text typed
// during the load wins. With "wip" in the box at the tick, "Fix typo" replaces it; if the box has
// become "wip 2", nothing changes and the result is false. A blank message is refused too.
bool amendMessageLanded(AmendDraft& d, std::string& box, const std::string& message) {
  if (!d.held || box != d.before || blank(message)) return false;
  box = d.filled = message;
  return true;
}

// The old draft comes back only if the prefill was left unedited. Once the user has changed the
// text, it stays in the box as their own. Either way the amend state is dropped, so a message that
// lands later finds `held` false.
void amendUnticked(AmendDraft& d, std::string& box) {
  if (d.held && (box == d.filled || box == d.before)) box = d.before;
  d = {};
}

// Emptying the two repository keys is what makes ensureCommitTemplate and ensureRecentMessages
// load again at the next draw. The zeroed time hides the commit notice. The message box and the
// amend tick are not touched here.
void Workbench::ResetCommitBar() {
  gitAmendDraft = {};
  commitTemplateRepo.clear();
  commitTemplateFilled.clear();
  gitRecentMessages.clear();
  gitRecentMessageRepo.clear();
  gitLastCommit = {};
  gitLastCommitAt = {};
}

// [SECTION] Loads once per repository

void Workbench::ensureCommitTemplate() {
  const model::Repo& repo = shown().gitRepo;
  // Runs on each draw of a bar that isn't bare, so it must be cheap once the key matches. While a
  // repository is still opening no key is stored, and the attempt is made on a later draw.
  if (repo.Root.empty() || shown().gitOpening || !win->svc().Changes || commitTemplateRepo == repo.ID) return;
  // One attempt per repository, whether or not it succeeds.
  commitTemplateRepo = shown().gitRepo.ID;
  const std::string id = shown().gitRepo.ID;
  auto git = win->svc().Changes;
  win->background<std::string>(
      "git.commit-template", {.repo = id}, [git, id](const ctx::Context& c) { return git->CommitTemplate(c, id); },
      [this](Result<std::string> text) {
        // The box is looked at again on arrival, since a message may have been typed during the
        // load; the template fills only a blank box.
        if (!text.ok() || blank(*text) || !blank(gitCommitMessage)) return;
        // The copy in commitTemplateFilled lets a finished amend tell the untouched template from
        // a draft worth putting back.
        gitCommitMessage = commitTemplateFilled = *text;
        win->redraw();
      });
}

void Workbench::ensureRecentMessages() {
  const model::Repo& repo = shown().gitRepo;
  if (repo.Root.empty() || shown().gitOpening || !win->svc().Changes || gitRecentMessageRepo == repo.ID) return;
  // Stored before the load starts, so neither a running nor a failed load is repeated on each
  // draw. A successful commit empties the key to have the list fetched again.
  gitRecentMessageRepo = shown().gitRepo.ID;
  // Emptied at once, so that messages of the previous repository aren't offered while the new ones
  // load; the bar hides its link while the list is empty.
  gitRecentMessages.clear();
  const std::string id = shown().gitRepo.ID;
  auto git = win->svc().Changes;
  win->background<std::vector<std::string>>(
      "git.recent-messages", {.repo = id},
      [git, id](const ctx::Context& c) { return git->RecentMessages(c, id, kRecentMessageLimit); },
      [this](Result<std::vector<std::string>> list) {
        if (!list.ok()) return;
        gitRecentMessages = std::move(*list);
      });
}

void Workbench::prefillAmendMessage() {
  // The draft is saved before the load, and even without a repository, so that unticking can
  // restore the box whether or not a message arrives.
  amendTicked(gitAmendDraft, gitCommitMessage);
  if (shown().gitRepo.Root.empty()) return;
  const std::string id = shown().gitRepo.ID;
  auto git = win->svc().Changes;
  win->background<std::string>(
      "git.amend-prefill", {.repo = id},
      [git, id](const ctx::Context& c) -> Result<std::string> {
        if (!git) return ports::NotConfigured("git.amend-prefill");
        return git->AmendMessage(c, id);
      },
      [this](Result<std::string> message) {
        // Amend may have been unticked while the message was loading; the late answer is then
        // dropped. A failed load is passed over as well, leaving the box as it is.
        if (!message.ok() || !gitAmend) return;
        if (amendMessageLanded(gitAmendDraft, gitCommitMessage, *message)) win->redraw();
      });
}

// [SECTION] Committing

void Workbench::commitUndone(const std::string& subject) {
  gitLastCommit = {};
  gitLastCommitAt = {};
  // The subject of the undone commit is put back for another try, but only into a blank box, so a
  // message already begun isn't lost.
  if (base::TrimSpace(gitCommitMessage).empty()) gitCommitMessage = subject;
}

void Workbench::commit() {
  if (shown().gitRepo.Root.empty() || win->shown().rejectIfBare()) return;
  const model::Worktree& st = *shown().gitStatus;
  // These three refusals only word the banner; the error code stays as it was.
  auto refuse = [this](const std::string& text) { win->ShowError(text); };
  if (!st.Operation.Kind.empty()) return refuse(locales::WorkbenchOperationBusy());
  if (blank(gitCommitMessage)) return refuse(locales::WorkbenchCommitEmpty());
  // An amend may go ahead with nothing staged, as it can change the message alone. Stage-all
  // passes too, because the request itself asks for the staging.
  if (st.Staged == 0 && !gitStageAll && !gitAmend) return refuse(locales::WorkbenchNothingStaged());
  for (const model::Change& c : st.Changes) {
    // One LFS file that would enter the commit is enough to ask first; with stage-all, unstaged
    // ones count as well. The commit then starts from the confirmation, through commitWithOptions.
    if (c.LFS && (c.Staged || gitStageAll)) {
      win->requestConfirm(CommitLFSConfirm{});
      win->redraw();
      return;
    }
  }
  commitWithOptions(false);
}

void Workbench::commitWithOptions(bool skipHooks) {
  // The confirmations call this directly, some time after commit() made its checks, so the
  // repository and the message are tested again. The busy flag stops a second commit from starting
  // while one is running.
  if (shown().gitRepo.Root.empty() || gitCommitBusy || blank(gitCommitMessage)) return;
  // The request is a copy of the box and the switches as they stand now. Edits made while the
  // commit runs don't reach it.
  model::CommitRequest req;
  req.RepoID = shown().gitRepo.ID;
  req.Message = std::string(base::TrimSpace(gitCommitMessage));
  req.Amend = gitAmend;
  req.Signoff = gitSignoff;
  req.StageAll = gitStageAll;
  req.NoVerify = skipHooks;
  gitCommitBusy = true;
  win->redraw();
  auto git = win->svc().Changes;
  win->background<model::Commit>(
      "git.commit", {},
      [git, req](const ctx::Context& c) -> Result<model::Commit> {
        if (!git) return ports::NotConfigured("git.commit");
        return git->Commit(c, req);
      },
      [this](Result<model::Commit> made) {
        // Cleared before the result is examined, so that a failure frees the bar as well;
        // otherwise the guard at the top would turn away the retry.
        gitCommitBusy = false;
        if (!made.ok()) {
          // The message stays in the box for a retry (a failing hook offers one in the banner).
          win->gitOpFailed(made.error());
          return;
        }
        win->clearError();
        gitLastCommit = *made;
        gitLastCommitAt = win->clocks().Steady();
        gitCommitMessage.clear();
        // The stored draft goes together with the text in the box, or the message just committed
        // could come back as a draft.
        commitDrafts.erase(commitDraftKey);
        storeCommitDraft(commitDraftKey, "");
        // No longer matches the repository, so the next draw loads the recent messages again, now
        // after this commit.
        gitRecentMessageRepo.clear();
        // An amend's box goes back to the draft it replaced, which was not committed.
        if (gitAmend && gitAmendDraft.held && !blank(gitAmendDraft.before) &&
            gitAmendDraft.before != commitTemplateFilled) {
          gitCommitMessage = gitAmendDraft.before;
        }
        // The restore above still reads the draft and the amend tick, so both are reset only after
        // it.
        gitAmendDraft = {};
        gitAmend = false;
        focus.want = FocusRegion::List;
        win->postToast(locales::WorkbenchCommitDone(made->Files, made->Short));
        refreshGit();
      });
}

// [SECTION] Drawing

void Workbench::undoNotice() {
  // Once the snapshot's minute has passed, nothing is drawn and the cursor stays where the
  // caller's last SameLine left it.
  if (!recent(shown().gitSnapshotAt, win->clocks().Steady())) return;
  const model::Snapshot& s = shown().gitLastSnapshot;
  // The first match decides the wording, so order matters: the batch of one file must come before
  // the general batch, and some cases test the action while others test the kind. A snapshot that
  // fits none of them is worded as a discard of its path.
  std::string text, button;
  if (s.Action == "reset-hard") {
    text = locales::WorkbenchResetSaved();
    button = locales::WorkbenchUndoHardReset();
  } else if (s.Action == "discard-batch" && s.Files == 1) {
    // The path of a batch snapshot is its label, so one file is counted, not named.
    text = locales::WorkbenchDiscarded(locales::WorkbenchHistoryFiles(1));
    button = locales::WorkbenchUndoDiscard();
  } else if (s.Action == "discard-batch") {
    text = locales::WorkbenchBatchDiscardSaved(std::to_string(s.Files));
    button = locales::WorkbenchUndoReset();
  } else if (s.Kind == "abort") {
    text = locales::WorkbenchAbortSaved();
    button = locales::WorkbenchUndoAbort();
  } else if (s.Kind == "stash") {
    text = locales::WorkbenchStashDropped(s.Path);
    button = locales::WorkbenchUndoDropStash();
  } else if (s.Action == "delete-tag") {
    text = locales::WorkbenchTagDeleted(s.Path);
    button = locales::WorkbenchUndoDeleteTag();
  } else if (s.Action == "resolve-conflict") {
    text = locales::WorkbenchConflictSideTaken(s.Path);
    button = locales::WorkbenchUndoConflictSide();
  } else if (s.Action == "delete-branch") {
    text = locales::WorkbenchBranchDeleted(s.Path);
    button = locales::WorkbenchUndoDeleteBranch();
  } else if (s.Action == "delete-branches") {
    text = locales::WorkbenchMergedBranchesDeleted(std::to_string(s.Files));
    button = locales::WorkbenchUndoDeleteBranch();
  } else if (s.Action == "remove-remote") {
    text = locales::WorkbenchRemoteRemoved(s.Path);
    button = locales::WorkbenchRestoreRemoteBranches();
  } else {
    text = locales::WorkbenchDiscarded(s.Path);
    button = locales::WorkbenchUndoDiscard();
  }
  const designPalette& p = frame().pal;
  barLineText(text, 11, p.TextMuted);
  ImGui::SameLine(0, 8);
  // Undo is reported as drawn for the keyboard focus only on the Changes tab, the same condition
  // under which its focus ring is painted.
  if (shownWorkbenchTab() == WorkbenchTab::Changes) focus.drawn |= focusBit(FocusRegion::Undo);
  if (ghostButton(button, true, ImGui::GetFrameHeight())) restoreLastSnapshot();
  // The ring is painted around the last item's rectangle, so this has to stay ahead of the
  // recovery link, which becomes the last item next.
  if (focus.onUndo && shownWorkbenchTab() == WorkbenchTab::Changes)
    ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), col(p.Focus), 5, 0, 2);
  ImGui::SameLine(0, 4);
  if (linkButton(locales::WorkbenchRecovery(), false, ImGui::GetFrameHeight())) recoveryFace->openRecovery();
  // Keeps the row open, so the commit button that follows lands on the same line.
  ImGui::SameLine(0, 8);
}

void Workbench::commitBar() {
  restoreSnapshotNotice();
  const designPalette& p = frame().pal;
  const model::Worktree& st = *shown().gitStatus;
  const bool bare = shown().gitRepo.Bare;
  // A bare repository needs one row for its note and the history button. The compact layout gets
  // 32 more for its additional row.
  const float h = bare ? 44 : (compactLayout ? 148 : 116);
  // Two colours and three style variables are pushed before the child opens; the pops at the end
  // of the method must match these counts.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::ColorConvertU32ToFloat4(col(p.Surface)));
  ImGui::PushStyleColor(ImGuiCol_Border, ImGui::ColorConvertU32ToFloat4(col(p.Border)));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 6);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12, 8));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 8));
  ImGui::BeginChild("##commit-bar", ImVec2(0, h), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_AlwaysUseWindowPadding);
  if (bare) {
    ImGui::AlignTextToFramePadding();
    drawText(locales::WorkbenchBareReadonly(), 11.5f, p.TextMuted);
    const std::string history = locales::WorkbenchHistory();
    // Right-aligns the button by measuring its label and allowing 24 for the rest: with the
    // content ending at 600 and a label 50 wide it starts at 526.
    ImGui::SameLine(ImGui::GetContentRegionMax().x - textSize(history, 11.5f).x - 24);
    if (ghostButton(history)) win->showWorkbenchTab(WorkbenchTab::History);
  } else {
    ensureCommitTemplate();
    // The suggestion gets a line here only while the AI rail is hidden.
    if (!aiRailFace->aiRailShown() && !aiRailFace->aiSuggestion().empty()) {
      drawText("✦ " + aiRailFace->aiSuggestion(), 10.5f, p.Text, Stack::Mono);
      ImGui::SameLine();
      if (ghostButton(locales::WorkbenchAIUse())) aiRailFace->useAISuggestion();
      ImGui::SameLine();
      if (ghostButton(locales::WorkbenchAIDiscard())) aiRailFace->discardAISuggestion();
    }
    // The message box; Ctrl+Enter leaves it, and the page's shortcut commits.
    // The multi-line box is a child window drawn over this one: its own fill
    // would hide the placeholder, so the fill is painted here, below both.
    const ImVec2 boxPos = ImGui::GetCursorScreenPos();
    const float boxW = ImGui::GetContentRegionAvail().x;
    const ImGuiStyle& style = ImGui::GetStyle();
    // On the bar's own colour that fill would only paint its area once more.
    if (ImGui::GetColorU32(ImGuiCol_FrameBg) != col(p.Surface))
      ImGui::GetWindowDrawList()->AddRectFilled(boxPos, ImVec2(boxPos.x + boxW, boxPos.y + 64),
                                                ImGui::GetColorU32(ImGuiCol_FrameBg), style.FrameRounding);
    // Makes the box's own fill transparent, leaving the one painted above to show through. Popped
    // straight after the box so the checkboxes keep their normal background.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
    const bool changesTab = shownWorkbenchTab() == WorkbenchTab::Changes;
    if (commitBoxKey != commitDraftKey) {
      // Another repository came while the box had the keyboard: the box's own
      // copy of the text is the one left behind and would be written into the
      // arriving repository's message. The keyboard comes back on its text.
      commitBoxKey = commitDraftKey;
      // The ID is hashed from the label and the current ID stack. This label must therefore stay
      // the same as the one given to the input below, and the test must run in the same window.
      if (ImGui::GetActiveID() == ImGui::GetID("##commit-message")) {
        ImGui::ClearActiveID();
        // Picked up by the next condition within this same frame. A focus already asked for
        // elsewhere is left to win.
        if (changesTab && focus.want == FocusRegion::None) focus.want = FocusRegion::Message;
      }
    }
    if (changesTab && focus.want == FocusRegion::Message) {
      // The wish is used up here, or the box would seize the keyboard on each frame.
      // SetKeyboardFocusHere applies to the next widget, so no other may come between it and the
      // input.
      focus.want = FocusRegion::None;
      ImGui::SetKeyboardFocusHere();
    } else if (focus.want != FocusRegion::None && ImGui::GetActiveID() == ImGui::GetID("##commit-message")) {
      // The focus is asked elsewhere (after a commit, the list): typing must stop going here.
      ImGui::ClearActiveID();
    }
    // The std::string overload edits gitCommitMessage in place and grows it as needed, so the
    // counter and the commit button below see a keystroke in the same frame.
    ImGui::InputTextMultiline("##commit-message", &gitCommitMessage, ImVec2(-1, 64));
    if (changesTab) {
      focus.drawn |= focusBit(FocusRegion::Message);
      if (ImGui::IsItemActive()) focus.held = FocusRegion::Message;
    }
    ImGui::PopStyleColor();
    probeItem("commit-message", boxPos, ImVec2(boxPos.x + ImGui::GetItemRectSize().x, boxPos.y + 64));
    // The hint gives way as soon as the box is active, even before a character is typed.
    // IsItemActive refers to the last item, so this must stay ahead of the summary's items.
    if (gitCommitMessage.empty() && !ImGui::IsItemActive()) {
      const std::string hint = locales::WorkbenchCommitPlaceholderShort(shortcutFor("windows", {"⌘", "⏎"}));
      drawTextAt(ImGui::GetWindowDrawList(), ImVec2(boxPos.x + style.FramePadding.x, boxPos.y + style.FramePadding.y),
                 hint, 11.5f, p.TextFaint);
    }

    // Summary group.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 dot = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(6, 20));
    // A 6 by 6 square with a corner radius of 3 is a circle; starting 7 down, it is centred in the
    // 20 high item.
    dl->AddRectFilled(ImVec2(dot.x, dot.y + 7), ImVec2(dot.x + 6, dot.y + 13), col(st.Staged > 0 ? p.Success : p.TextMuted), 3);
    ImGui::SameLine(0, 8);
    std::string summary = locales::WorkbenchStaged() + " " + locales::WorkbenchHistoryFiles(st.Staged);
    if (st.Staged > 0) summary += " · " + stagedLineTotals(st, gitStatsCounting); else if (gitStageAll) {
      int n = 0;
      // Adds one for each change that is neither staged nor in conflict: five unstaged changes,
      // two of them in conflict, give 3. At zero the plain "staged" summary remains.
      for (const model::Change& c : st.Changes) n += !c.Staged && !c.Conflict;
      if (n > 0) summary = locales::WorkbenchStageAllWillInclude(std::to_string(n));
    }
    // The summary and the subject's counter keep slots as wide as they
    // usually grow: the switches after them stay under the pointer while
    // files are staged and the subject is typed.
    const float slotX = ImGui::GetCursorPosX();
    barLineText(summary, 10.5f, p.TextMuted);
    // Takes the widest of the present text and two samples with three-digit numbers. A summary
    // that outgrows the samples pushes the switches along instead of running under them.
    const float summarySlot = std::max(
        {textSize(summary, 10.5f).x,
         textSize(locales::WorkbenchStaged() + " " + locales::WorkbenchHistoryFiles(888) + " · +8888 −8888", 10.5f).x,
         textSize(locales::WorkbenchStageAllWillInclude("888"), 10.5f).x});
    const float counterX = slotX + summarySlot + 8;
    // Computed whether or not a counter is drawn, so the switches don't jump when the first
    // character of a subject is typed.
    const float switchesX = counterX + textSize("888/72", 9, Stack::Mono).x + 12;
    if (const std::string first = firstMessageLine(gitCommitMessage); !first.empty()) {
      const size_t n = base::RuneCount(first);
      ImGui::SameLine(counterX);
      const std::string counter = std::to_string(n) + "/72";
      barLineText(counter, 9, n > kSubjectRunes ? p.Warning : p.TextFaint, Stack::Mono);
      probeItem("subject " + counter, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), true,
                n > kSubjectRunes ? "Warning" : "TextFaint");
      if (ImGui::IsItemHovered()) listRowTooltip(locales::WorkbenchCommitSubjectHint());
    }
    ImGui::SameLine(std::max(switchesX, ImGui::GetCursorPosX()));
    ImGui::Checkbox(locales::WorkbenchSignoff().c_str(), &gitSignoff);
    probeItem(locales::WorkbenchSignoff(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImGui::SameLine(0, 12);
    // Checkbox returns true only on the frame of the click, when gitAmend already holds the new
    // value. The prefill or its withdrawal thus runs once per change.
    if (ImGui::Checkbox(locales::WorkbenchAmend().c_str(), &gitAmend)) {
      if (gitAmend) {
        prefillAmendMessage();
      } else {
        amendUnticked(gitAmendDraft, gitCommitMessage);
      }
    }
    probeItem(locales::WorkbenchAmend(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    // With an upstream and nothing ahead of it, the last commit is already part of that upstream,
    // and amending would replace a commit others may have. An unborn branch has no commit to
    // amend.
    if (gitAmend && !base::TrimSpace(st.Upstream).empty() && st.Ahead == 0 && !st.Unborn) {
      ImGui::SameLine(0, 12);
      barLineText(locales::WorkbenchAmendPushedWarn(), 10, p.Warning);
    }

    // Action group: a row of its own only in the compact layout, whose bar is taller for it.
    if (!compactLayout) ImGui::SameLine(0, 12);
    ensureRecentMessages();
    const bool identityIncomplete = settingsWindowFace->identityIncomplete();
    if (identityIncomplete) {
      if (ghostButton(locales::WorkbenchIdentitySet(), true, ImGui::GetFrameHeight())) settingsWindowFace->Preferences();
      ImGui::SameLine(0, 8);
    }
    if (!gitRecentMessages.empty()) {
      if (linkButton(locales::WorkbenchRecentMessages(), false, ImGui::GetFrameHeight()))
        openPopupFromItem("##recent-messages");
      if (beginPopupInWindow("##recent-messages")) {
        for (size_t i = 0; i < gitRecentMessages.size(); ++i) {
          // The index gives each entry an ID of its own, whatever its text.
          ImGui::PushID(static_cast<int>(i));
          if (ImGui::Selectable(recentMessageEntry(static_cast<int>(i) + 1, gitRecentMessages[i]).c_str())) {
            // Puts in the full message rather than the shortened entry, replacing whatever the box
            // held.
            gitCommitMessage = gitRecentMessages[i];
            win->redraw();
          }
          ImGui::PopID();
        }
        ImGui::EndPopup();
      }
      ImGui::SameLine(0, 8);
    }
    const bool aiBusy = aiRailFace->aiTurnRunning();
    if (linkButton("✦ " + locales::WorkbenchAIDraftShort(), aiBusy, ImGui::GetFrameHeight())) aiRailFace->requestAICommit();
    if (aiBusy) {
      ImGui::SameLine(0, 8);
      barLineText(locales::WorkbenchAIWorking(), 11, p.TextMuted);
      ImGui::SameLine(0, 8);
      if (ghostButton(locales::WorkbenchAICancel(), true, ImGui::GetFrameHeight())) aiRailFace->cancelAITurn();
    }
    ImGui::SameLine(0, 12);
    // For a minute after a commit the row offers to undo or push it. An undo through commitUndone
    // zeroes the time and so ends this early.
    if (recent(gitLastCommitAt, win->clocks().Steady())) {
      barLineText(locales::WorkbenchCommitDone(gitLastCommit.Files, gitLastCommit.Short), 11, p.Success);
      ImGui::SameLine(0, 8);
      if (ghostButton(locales::WorkbenchUndoCommit(), true, ImGui::GetFrameHeight())) historyFace->undoLastCommit();
      ImGui::SameLine(0, 4);
      if (ghostButton(locales::WorkbenchPush() + "  " + shortcutFor("windows", {"⌘", "⇧", "P"}), true,
                      ImGui::GetFrameHeight()))
        syncFace->runPush({});
      ImGui::SameLine(0, 8);
    }
    undoNotice();
    // Mirrors the refusals in commit() so the button looks disabled where that method would
    // refuse, and adds the incomplete identity. A new refusal there belongs here as well.
    const bool canCommit = !identityIncomplete && !blank(gitCommitMessage) &&
                           (st.Staged > 0 || gitStageAll || gitAmend) && st.Operation.Kind.empty();
    const std::string label = locales::WorkbenchCommit() + "  " + shortcutFor("windows", {"⌘", "⏎"});
    const float bw = textSize(label, 12).x + 32;
    // Places the button at the right edge, but not left of what is already on the row. With the
    // content ending at 800 and a button 120 wide it starts at 680; if the row already reaches
    // 700, it starts there.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - bw));
    if (primaryActionButton(label, gitCommitBusy, canCommit)) commit();
  }
  // Dear ImGui wants EndChild whatever BeginChild returned, so there is no early return between
  // the two.
  ImGui::EndChild();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
}

// The confirmations raised here: their wording, and what each runs once confirmed.

ConfirmEntry Workbench::confirmEntry(const CommitLFSConfirm&) {
  // Goes to commitWithOptions rather than commit(), which would find the same LFS file and ask
  // again.
  return confirmEntryOf("iconWarning", true, ConfirmUndo::Reflog, locales::WorkbenchCommitLFSTitle(),
                        locales::WorkbenchCommitLFSMessage(), "", locales::WorkbenchCommit(),
                        [this] { commitWithOptions(false); });
}

ConfirmEntry Workbench::confirmEntry(const SkipHooksConfirm&) {
  return confirmEntryOf("iconWarning", true, ConfirmUndo::Reflog, locales::WorkbenchHookSkipTitle(),
                        locales::WorkbenchHookSkipMessage(), "", locales::WorkbenchHookSkipConfirm(), [this] {
                          // Takes down the error banner before the new attempt. This is the one
                          // caller that passes true, which sets NoVerify on the request; message,
                          // amend and the other switches are read afresh from the bar.
                          win->clearError();
                          commitWithOptions(true);
                        });
}

}  // namespace fq::views
