// Drawing of the error banner, of the confirmation dialog and of the screens'
// dialogs in their stacking order.
#include <algorithm>

#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/ui/dialog_keys.h"
#include "views/ui/icons.h"
#include "views/ui/modal.h"
#include "views/ui/widgets.h"

namespace fq::views {

void App::rewordBanner() {
  // Worded again after a change of language, never every frame.
  if (errorErr && msg::Language() != errorLanguage) {
    errorMsg = errorText(errorErr);
    errorLanguage = msg::Language();
  }
}

void App::dialogErrorNotice() {
  rewordBanner();
  // The dialogs' own inset, on both sides, under whatever the body drew.
  constexpr float kInset = 20;
  gapY(4);
  ImGui::Indent(kInset);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  drawText(errorMsg, 11, frame().pal.Danger, Stack::UI, Weight::Regular,
           std::max(40.f, ImGui::GetContentRegionAvail().x - kInset));
  if (probeEnabled) probeItem("dialog-error:" + errorMsg, at, ImGui::GetItemRectMax(), true, "Danger");
  ImGui::Unindent(kInset);
  gapY(16);
}

void App::errorBanner() {
  rewordBanner();
  bannerRow(errorMsg, bannerButtons(), "banner");
}

void App::startNoticeBanner() {
  bannerRow(startNotice, {{"actionClose", [this] {
                             startNotice.clear();
                             if (host) host->Refresh();
                           }}},
            "startNotice");
}

void App::bannerRow(const std::string& text, const std::vector<BannerButton>& buttons, const char* id) {
  const designPalette& p = frame().pal;
  ImVec2 start = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Buttons take their natural widths at the end; the message wraps in the rest.
  float buttonsW = 0;
  const float spacing = frame().theme.Spacing;
  for (const BannerButton& b : buttons) buttonsW += textSize(msg::T(b.Key), 12.5f).x + 7 * spacing + 10;
  float msgW = std::max(120.f, w - 32 - 14 - 10 - buttonsW);
  ImVec2 ms = textSize(text, 11.5f, Stack::UI, Weight::Regular, msgW);
  float rowH = std::max(ms.y * 1.1f, 12.5f + 3 * spacing);
  float h = rowH + 18;
  dl->AddRectFilled(start, ImVec2(start.x + w, start.y + h), col(p.DangerWash));
  dl->AddLine(ImVec2(start.x, start.y + h - 0.5f), ImVec2(start.x + w, start.y + h - 0.5f), col(p.Border));
  drawIcon(dl, "iconWarning", ImVec2(start.x + 16, start.y + 9), 14, col(p.Danger));
  drawTextAt(dl, ImVec2(start.x + 16 + 14 + 10, start.y + 9), text, 11.5f, p.Danger, Stack::UI, Weight::Regular,
             msgW);
  probeItem("banner:" + text, start, ImVec2(start.x + w, start.y + h), true, "Danger");
  float x = start.x + 16 + 14 + 10 + msgW + 10;
  ImGui::PushID(id);
  std::function<void()> clicked;
  for (size_t i = 0; i < buttons.size(); ++i) {
    ImGui::SetCursorScreenPos(ImVec2(x, start.y + 9 - 3));
    ImGui::PushID(static_cast<int>(i));
    std::string label = msg::T(buttons[i].Key);
    if (ghostButton(label)) clicked = buttons[i].OnClick;
    ImGui::PopID();
    x = ImGui::GetItemRectMax().x + 10;
  }
  ImGui::PopID();
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + h));
  ImGui::Dummy(ImVec2(0, 0));
  // Run after drawing: the action may clear the very state the row was built from.
  if (clicked) clicked();
}

void App::confirmDialog(const ConfirmEntry& e) {
  const designPalette& p = frame().pal;
  OverlayStyle st;
  st.width = 460;
  st.padTop = st.padLeft = st.padRight = 20;
  st.padBottom = 16;
  // The backdrop and Escape close it like Cancel.
  bool open = true;
  overlay("confirm", open, st, [&] {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float w = ImGui::GetContentRegionAvail().x;
    ImVec2 pos = ImGui::GetCursorScreenPos();
    Color wash = e.Danger ? p.DangerWash : p.WarnWash;
    Color tint = e.Danger ? p.Danger : p.Warning;
    dl->AddCircleFilled(ImVec2(pos.x + 15, pos.y + 15), 15, col(wash));
    drawIcon(dl, e.Icon, ImVec2(pos.x + 7.5f, pos.y + 7.5f), 15, col(tint));
    probeItem("confirmIcon:" + e.Icon, pos, ImVec2(pos.x + 30, pos.y + 30), true, e.Danger ? "Danger" : "Warning");
    const float textX = pos.x + 30 + 11, textW = w - 30 - 11;
    ImGui::SetCursorScreenPos(ImVec2(textX, pos.y));
    ImGui::BeginGroup();
    displayTitle(e.Title, 20, p.Text, textW);
    if (!e.Message.empty()) {
      ImGui::Dummy(ImVec2(0, 4));
      drawText(e.Message, 12, p.TextMuted, Stack::UI, Weight::Regular, textW);
    }
    if (const std::string undo = confirmUndoText(e.Undo); !undo.empty()) {
      ImGui::Dummy(ImVec2(0, 4));
      drawText(undo, 12, p.TextMuted, Stack::UI, Weight::Regular, textW);
    }
    ImGui::EndGroup();
    float y = std::max(ImGui::GetItemRectMax().y, pos.y + 30);
    ImGui::SetCursorScreenPos(ImVec2(pos.x, y));
    if (!e.Note.empty()) {
      ImGui::Dummy(ImVec2(0, 12));
      ImVec2 np = ImGui::GetCursorScreenPos();
      ImVec2 ns = textSize(e.Note, 10, Stack::Mono, Weight::Regular, w - 18);
      dl->AddRectFilled(np, ImVec2(np.x + w, np.y + ns.y + 14), col(p.Chrome), 4);
      drawTextAt(dl, ImVec2(np.x + 9, np.y + 7), e.Note, 10, p.TextFaint, Stack::Mono, Weight::Regular, w - 18);
      probeItem("note:" + e.Note, np, ImVec2(np.x + w, np.y + ns.y + 14));
      ImGui::Dummy(ImVec2(w, ns.y + 14));
    }
    ImGui::Dummy(ImVec2(0, 16));
    std::string cancel = locales::ActionCancel();
    float cancelW = textSize(cancel, 11.5f, Stack::UI, Weight::Medium).x + 18;
    float confirmW = textSize(e.Label, e.Danger ? 11.f : 12.5f, Stack::UI, Weight::Medium).x +
                     (e.Danger ? 24 : 7 * frame().theme.Spacing);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.f, w - cancelW - 8 - confirmW));
    // A new confirmation in the same frame starts where the keyboard starts,
    // not on the button the last one's keys chose.
    if (confirmFresh) {
      restartDialogKeys();
      confirmFresh = false;
    }
    // Nothing takes a dangerous one back: the keyboard starts on Cancel, so
    // Enter cancels; one with an undo starts on its action.
    const bool dangerous = confirmDangerous(e.Undo);
    if (dangerous) nextKeyStopKind(KeyStopKind::Default);
    bool doCancel = secondaryButton(cancel, false);
    ImGui::SameLine(0, 8);
    if (dangerous) nextKeyStopKind(KeyStopKind::Button);
    bool doConfirm = e.Danger ? dangerButton(e.Label) : primaryActionButton(e.Label, false, !e.ConfirmDisabled);
    if (doCancel) {
      closeConfirm();
      if (host) host->Refresh();
    } else if (doConfirm) {
      confirmPress(e);
    }
  });
  if (!open) closeConfirm();
}

void App::screenDialogs() {
  rewriteJournal.rewritesModal();
  create.cloneModal();
  create.newRepoModal();
  onboarding.onboardingModal();
  sync.pullFromModal();
  sync.pushAsModal();
  pushPreflight.pushPreflightModal();
  conflicts.conflictModal();
  conflicts.conflictEditorModal();
  threeWay.threeWayModal(conflicts);
  conflictAI.conflictAIModal();
  aiPane.aiModal();
  split.splitCommitModal();
  branches.newBranchModal();
  branchDetail.branchRenameModal();
  stashDetail.stashBranchModal();
  stashDetail.stashHunksModal();
  bundles.bundleExportModal();
  bundles.bundleImportModal();
  bundles.bundleImportResultModal();
  workspace.workspaceBulkResultModal();
  files.filesPathDialog();
  batchDialog.gitBatchDetailsModal();
  // The tool panels, each rename dialog right above its panel.
  tags.tagsModal();
  tags.tagRenameModal();
  reflogPanel.reflogModal();
  recoveryPanel.recoveryModal();
  compare.compareModal();
  remotes.remotesModal();
  remotes.remoteRenameModal();
  worktrees.worktreesModal();
  submodules.submodulesModal();
  mergeDialog.mergePreviewModal();
  hooksPanel.hooksModal();
  hooksPanel.hookEditorModal();
  sparsePanel.sparseModal();
  healthPanel.maintenanceModal();
  configPanel.gitConfigModal();
  worktrees.worktreeRepairModal();
  commitDetail.commitFileModal();
  commitDetail.containingBranchesModal();
  reword.rebaseRewordModal();
  blame.blameModal();
  lfsPanel.lfsPanelModal();
  outputPanel.outputModal();
  // The list first: its detail and create dialogs open above it.
  pullRequests.pullRequestsModal();
  pullRequests.pullRequestDetailModal();
  pullRequests.createPullRequestModal();
  changeReview.reviewModal();
  branchReview.branchReviewModal();
  // Below the confirmation App::View draws last: a forget asks above the dialog.
  rerere.rerereModal();
  bisectRun.bisectRunModal();
}

}  // namespace fq::views
