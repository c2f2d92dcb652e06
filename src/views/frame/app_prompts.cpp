// The agent permission prompt and the automation approval prompt: the bridges
// from other tasks to the interface thread and their dialogs.
#include <algorithm>

#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/ui/dialog_keys.h"
#include "views/ui/widgets.h"

namespace fq::views {

using msg::T;

// An action without a wording of its own is returned as its raw identifier, so the approval dialog
// still names what is asked for.
std::string mcpActionLabel(const std::string& action) {
  if (action == "index.stage") return locales::SettingsMCPApprovalActionStage();
  if (action == "index.unstage") return locales::SettingsMCPApprovalActionUnstage();
  if (action == "git.fetch") return locales::SettingsMCPApprovalActionFetch();
  return action;
}

// Blocks the calling task until the user answers, the time-out passes or the context ends, so it
// belongs on a task other than the interface thread. The result is the chosen option's ID; an
// empty string is a valid answer and means that no choice was made.
Result<std::string> App::AskPermission(const std::string& title, const std::string& kind,
                                       const std::vector<std::string>& locations,
                                       const std::vector<ports::PermissionOption>& options, const ctx::Context& c) {
  // The asker and the posted closure share the slot, so either may finish first without leaving
  // the other a dangling reference.
  auto wait = std::make_shared<ReplySlot<std::string>>();
  PermissionRequest req{title, kind, locations, options};
  // The closure holds a bare this and may run after the App is gone. It tests this token before it
  // touches a member.
  std::weak_ptr<int> alive = lifeToken();
  if (host)
    host->OnMain([this, alive, wait, req] {
      if (alive.expired()) return;
      // A replaced question is answered at once with "no choice", so its asker
      // does not sit out the whole time-out behind a dialog it can no longer get.
      if (permissionWait && permissionWait != wait) permissionWait->TryPut("");
      // There is one place for a question and no queue: the newest takes the dialog. Approvals, by
      // contrast, wait their turn.
      permissionReq = req;
      permissionWait = wait;
      permissionOpen = true;
      if (host) host->Refresh();
    });
  // An answer is looked at before the context, so a choice that has arrived is returned even if
  // the context ends at the same moment.
  if (auto answer = wait->WaitFor(permissionTimeout, c.Done())) return *answer;
  if (c.IsDone()) return NewError("permission request withdrawn");
  return NewError("permission request timed out");
}

// Ends the shown question for the buttons and for a closed dialog alike. The slot is moved out
// first and the state cleared before the asker is woken; with no question waiting, only the
// clearing and the refresh remain.
void App::answerPermission(const std::string& id) {
  auto wait = std::move(permissionWait);
  permissionWait = nullptr;
  permissionOpen = false;
  permissionReq = {};
  if (wait) wait->TryPut(id);
  if (host) host->Refresh();
}

// Asks for a yes or no and blocks like AskPermission, but keeps several requests in order of
// arrival. Without a host nobody can be asked, and the answer is a refusal at once.
Result<bool> App::AskMCPApproval(const MCPApprovalRequest& req, const ctx::Context& c) {
  auto wait = std::make_shared<ReplySlot<bool>>();
  // Cancelling and denying both put false into the slot; this flag is what tells them apart
  // afterwards.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  std::weak_ptr<int> alive = lifeToken();
  if (!host) return false;
  host->OnMain([this, alive, wait, req] {
    if (alive.expired()) return;
    // Only one approval is shown at a time. A queued request's time-out is already running, since
    // its asker began waiting when it posted the request.
    if (mcpApprovalOpen) {
      mcpApprovalQueue.push_back({req, wait});
      return;
    }
    mcpApprovalReq = req;
    mcpApprovalWait = wait;
    mcpApprovalOpen = true;
    if (host) host->Refresh();
  });
  std::optional<bool> answer;
  {
    // The asker gave up (its server stopped): no answer is taken any more.
    std::stop_callback onEnd(c.Done(), [wait, ended] {
      // The flag is set before the slot is filled, so the asker woken by that false already sees
      // that the request was cancelled.
      ended->store(true);
      wait->TryPut(false);
    });
    // The callback is registered for this wait only. Leaving the block removes it and waits for a
    // run in progress on another thread, so the flag no longer changes when it is read below.
    answer = wait->WaitFor(approvalTimeout);
  }
  // An approval that arrives together with the cancellation is dropped: the flag outweighs the
  // answer.
  if (answer && !ended->load()) return *answer;
  host->OnMain([this, alive, wait] {
    if (alive.expired()) return;
    // The slot's address identifies the request, so a late withdrawal cannot close somebody else's
    // dialog. Answering also brings up the next request in line.
    if (mcpApprovalWait == wait) answerMCPApproval(false);
    // Covers the request that timed out or was cancelled before it was ever shown.
    std::erase_if(mcpApprovalQueue, [&](const mcpApprovalPending& p) { return p.wait == wait; });
  });
  if (ended->load()) return WrapText("approval request cancelled", c.Error());
  return WrapText("approval request timed out", nullptr);
}

// Answers the shown request and moves the queue on. With A shown and B and C waiting, answering A
// puts B into the dialog and leaves C queued. The open flag then ends up true again, so the dialog
// carries on with B.
void App::answerMCPApproval(bool approved) {
  auto wait = std::move(mcpApprovalWait);
  mcpApprovalWait = nullptr;
  mcpApprovalOpen = false;
  mcpApprovalReq = {};
  if (wait) wait->TryPut(approved);
  if (!mcpApprovalQueue.empty()) {
    mcpApprovalPending next = std::move(mcpApprovalQueue.front());
    mcpApprovalQueue.erase(mcpApprovalQueue.begin());
    mcpApprovalReq = std::move(next.req);
    mcpApprovalWait = std::move(next.wait);
    mcpApprovalOpen = true;
  }
  if (host) host->Refresh();
}

void App::permissionModal() {
  if (permissionOpen) {
    // Drawn from a copy, because a button calls answerPermission, which empties permissionReq
    // while the loop below is still walking the options.
    const PermissionRequest req = permissionReq;
    designModal(
        permissionOpen, locales::WorkbenchPermissionTitle(),
        [&] {
          const designPalette& p = frame().pal;
          float wrap = ImGui::GetContentRegionAvail().x;
          if (!req.Title.empty()) drawText(req.Title, 13, p.Text, Stack::UI, Weight::Regular, wrap);
          if (!req.Kind.empty()) badge(req.Kind);
          for (const std::string& loc : req.Locations) drawText(loc, 10.5f, p.TextMuted, Stack::Mono);
          drawText(locales::WorkbenchPermissionMessage(), 11, p.TextMuted, Stack::UI, Weight::Regular, wrap);
          ImGui::Dummy(ImVec2(0, 8));
          // The agent's own refusal, when it offers one, is the Reject button;
          // ours is only for an agent that offers none.
          const bool offersReject = std::any_of(req.Options.begin(), req.Options.end(), [](const ports::PermissionOption& o) {
            return o.Kind.starts_with("reject");
          });
          // Works out the width of the button row: 28 of padding for each button and 8 between
          // neighbours. Starting at -8 cancels the gap counted before the first option. Two
          // options with texts 40 and 60 wide give -8 + 76 + 96 = 164, which is 68 + 8 + 88.
          float total = offersReject ? -8.f : textSize(locales::WorkbenchPermissionReject(), 12.5f).x + 28;
          for (const ports::PermissionOption& o : req.Options) total += 8 + textSize(o.Name, 12.5f).x + 28;
          // Pushes the row to the right edge; a row wider than the dialog starts at the left
          // instead of at a negative offset.
          ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.f, wrap - total));
          // The keyboard starts on a refusal, so an Enter meant for the page allows nothing.
          if (!offersReject) nextKeyStopKind(KeyStopKind::Default);
          if (!offersReject && ghostButton(locales::WorkbenchPermissionReject())) answerPermission("");
          // With our own Reject button already drawn, the first option has to join its line;
          // without it, the first option starts the line.
          bool first = offersReject;
          for (const ports::PermissionOption& o : req.Options) {
            if (!first) ImGui::SameLine(0, 8);
            first = false;
            // Options may share a name, so the ID keeps their buttons apart for ImGui.
            ImGui::PushID(o.ID.c_str());
            if (o.Kind.starts_with("reject")) nextKeyStopKind(KeyStopKind::Default);
            if (ghostButton(o.Name)) answerPermission(o.ID);
            ImGui::PopID();
          }
        },
        620, 0, "permission");
  }
  // The flag went down without a button being pressed, so the asker is still waiting and gets the
  // empty answer. After a button the slot is already gone and nothing is sent twice.
  if (!permissionOpen && permissionWait) answerPermission("");
}

void App::mcpApprovalModal() {
  if (mcpApprovalOpen) {
    // A copy again: an answer replaces mcpApprovalReq with the next request, or empties it, while
    // this body is still being drawn.
    const MCPApprovalRequest req = mcpApprovalReq;
    designModal(
        mcpApprovalOpen, locales::SettingsMCPApprovalTitle(),
        [&] {
          const designPalette& p = frame().pal;
          float wrap = ImGui::GetContentRegionAvail().x;
          drawText(mcpActionLabel(req.Action), 13, p.Text, Stack::UI, Weight::Medium, wrap);
          // Draws a small heading over its value. An empty value drops both, so no heading stands
          // alone.
          auto detail = [&](const char* key, const std::string& value) {
            if (value.empty()) return;
            ImGui::Dummy(ImVec2(0, 6));
            drawText(T(key), 10, p.TextFaint);
            ImGui::Dummy(ImVec2(0, 2));
            drawText(value, 11, p.TextMuted, Stack::Mono, Weight::Regular, wrap);
          };
          detail("settingsMCPApprovalRepo", req.RepoID);
          detail("settingsMCPApprovalPath", req.Path);
          // The remote is shown only for a request without a path.
          if (req.Path.empty()) detail("settingsMCPApprovalRemote", req.Remote);
          ImGui::Dummy(ImVec2(0, 12));
          ImVec2 pos = ImGui::GetCursorScreenPos();
          std::string note = locales::SettingsMCPApprovalNote();
          // The note is measured at the width it is drawn with: 9 of margin on each side, and 7
          // above and below. At a width of 500 the text wraps at 482, and the box is the text's
          // height plus 14.
          ImVec2 ns = textSize(note, 10.5f, Stack::UI, Weight::Regular, wrap - 18);
          ImGui::GetWindowDrawList()->AddRectFilled(pos, ImVec2(pos.x + wrap, pos.y + ns.y + 14), col(p.Chrome), 4);
          drawTextAt(ImGui::GetWindowDrawList(), ImVec2(pos.x + 9, pos.y + 7), note, 10.5f, p.TextFaint, Stack::UI,
                     Weight::Regular, wrap - 18);
          probeItem(note, pos, ImVec2(pos.x + wrap, pos.y + ns.y + 14));
          // Painting through the draw list does not move the cursor; this reserves the box's space
          // so that the buttons come below it.
          ImGui::Dummy(ImVec2(wrap, ns.y + 14));
          ImGui::Dummy(ImVec2(0, 16));
          float total = textSize(locales::SettingsMCPApprovalDeny(), 12.5f).x + 28 + 8 +
                        textSize(locales::SettingsMCPApprovalApprove(), 12.5f).x + 28;
          ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.f, wrap - total));
          // Return never approves: the keyboard starts on Deny, and Escape denies too.
          nextKeyStopKind(KeyStopKind::Default);
          if (ghostButton(locales::SettingsMCPApprovalDeny())) answerMCPApproval(false);
          ImGui::SameLine(0, 8);
          nextKeyStopKind(KeyStopKind::Button);
          if (primaryActionButton(locales::SettingsMCPApprovalApprove(), false, true)) answerMCPApproval(true);
        },
        560, 0, "mcpApproval");
  }
  // Catches a dialog closed without a button and counts it as a denial. If a button has just
  // brought up the next request, the flag is true again and that request is left alone.
  if (!mcpApprovalOpen && mcpApprovalWait) answerMCPApproval(false);
}

}  // namespace fq::views
