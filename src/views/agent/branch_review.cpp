// The branch review: base labels and places, the bases, receipt and scope
// loads, the review run with its streamed events, the freshness check, the
// links into the compare dialog and the commit detail, and the dialog.
#include "views/agent/branch_review.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <optional>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/agent/ai_rail_face.h"
#include "views/history/commit_detail_face.h"
#include "views/history/compare_panel_face.h"
#include "views/ui/format.h"
#include "views/frame/palette_command.h"
#include "views/settings/settings_window_face.h"
#include "views/ui/widgets.h"
#include "views/ui/popup.h"
#include "ports/agent.h"

namespace fq::views {

// [SECTION] Rules

std::string branchReviewOptionLabel(const model::BranchReviewBase& option) {
  // The kind is matched by exact text. An unknown or empty kind falls through to the local
  // wording, so such an option still gets a label naming its ref.
  if (option.Kind == "default") return locales::WorkbenchBranchReviewBaseDefault(option.Ref);
  if (option.Kind == "upstream") return locales::WorkbenchBranchReviewBaseUpstream(option.Ref);
  if (option.Kind == "remote") return locales::WorkbenchBranchReviewBaseRemote(option.Ref);
  return locales::WorkbenchBranchReviewBaseLocal(option.Ref);
}

std::string branchReviewFindingPlace(const model::BranchReviewFinding& f) {
  std::string out = f.Path + ":" + std::to_string(f.Line);
  if (f.EndLine > f.Line) out += "-" + std::to_string(f.EndLine);
  return out;
}

std::string shortOID(const std::string& oid, size_t n) {
  // Trimming comes before the cut, so leading blanks don't use up any of the n characters. An id
  // shorter than n comes back whole.
  const std::string t = base::TrimSpaceCopy(oid);
  return t.substr(0, std::min(n, t.size()));
}

std::string branchReviewReceiptLine(const model::BranchReviewReceipt& r) {
  std::string who = r.Agent;
  if (!r.Model.empty()) who += " \xC2\xB7 " + r.Model;
  // "ACP" stands in when both the agent and the model are empty; a model alone is enough to keep
  // it out.
  if (who.empty()) who = "ACP";
  // The digest is cut to eight characters, or left whole if shorter. The explicit size_t is needed
  // because 8 is an int and std::min can't deduce one type from both arguments.
  return locales::WorkbenchBranchReviewReceipt(r.Base, r.Head, r.Digest.substr(0, std::min<size_t>(8, r.Digest.size())),
                                               who);
}

std::string BranchReviewDialog::branchReviewBaseLabelFor(const std::string& ref) const {
  for (const model::BranchReviewBase& o : branchReviewBases.Options)
    if (o.Ref == ref) return branchReviewOptionLabel(o);
  // A ref that no option carries is its own label, so a base missing from the list stays readable
  // and an empty ref gives an empty label.
  return ref;
}

std::string BranchReviewDialog::branchReviewRefForLabel(const std::string& label) const {
  // The way back from branchReviewOptionLabel: each option's label is built again and compared,
  // and the first match wins. No match gives an empty string, which the base row takes as nothing
  // picked.
  for (const model::BranchReviewBase& o : branchReviewBases.Options)
    if (branchReviewOptionLabel(o) == label) return o.Ref;
  return {};
}

// [SECTION] Opening and the loads

std::shared_ptr<ports::AIBranchReviewAPI> BranchReviewDialog::api() const {
  // Null both when there is no AI service and when the service doesn't offer branch reviews, so
  // callers must test the result. The background work captures the shared pointer, which keeps the
  // service alive until that work is done.
  return std::dynamic_pointer_cast<ports::AIBranchReviewAPI>(win->svc().AI);
}

bool BranchReviewDialog::current(uint64_t seq, const std::string& repoID) const {
  // Used by the bases and scope loads, whose results matter just while the dialog is open. The
  // receipt load, the review and the freshness check leave out the open test, so they still land
  // while the dialog is hidden.
  return seq == branchReviewSeq && branchReviewOpen && win->shownRepo().ID == repoID;
}

void BranchReviewDialog::openBranchReview() {
  if (!win->repoReady() || win->shownRepo().Bare) return;
  branchReviewOpen = true;
  const std::string& repoID = win->shownRepo().ID;
  // Another repository drops the chosen base, the answer and the receipt. Reopening on the same
  // one keeps them, so the last review is there again once the bases and the scope have loaded.
  if (branchReviewRepoID != repoID) {
    branchReviewRepoID = repoID;
    branchReviewBase.clear();
    branchReviewBaseLabel.clear();
    branchReviewScope = {};
    branchReviewOutput.clear();
    branchReviewStream.clear();
    branchReviewTextSelection.clear();
    branchReviewReceipt = {};
    branchReviewFindings.clear();
    branchReviewUnverified = 0;
    branchReviewStale = false;
  }
  // A run still going from before is left to end on its own; the new number
  // makes its events and its result land on nothing.
  ++branchReviewSeq;
  branchReviewLoading = true;
  branchReviewLoadErr.clear();
  // The superseded run's completion returns at its number test before it resets any of this, so it
  // has to be reset here. Otherwise the dialog would stay busy with a Cancel that belongs to the
  // old run.
  branchReviewBusy = false;
  branchReviewStatus.clear();
  branchReviewCancel = nullptr;
  branchReviewChecking = false;
  branchReviewErrCode.clear();
  branchReviewErrText.clear();
  if (auto review = api()) {
    loadBranchReviewBases(review);
  } else {
    // The body tests loading before the error, so the flag must fall for the message to show.
    branchReviewLoading = false;
    branchReviewLoadErr = locales::WorkbenchReviewUnavailable();
  }
  win->redraw();
}

void BranchReviewDialog::closeBranchReview() {
  // The number isn't raised here, so the cancelled run's completion still arrives, clears the busy
  // state and stores what the outcome holds. Without a run this call does nothing.
  cancelBranchReview();
  branchReviewOpen = false;
  win->redraw();
}

void BranchReviewDialog::loadBranchReviewBases(const std::shared_ptr<ports::AIBranchReviewAPI>& review) {
  // Copies taken at the start are what the completion compares with the members later; by then the
  // members may describe a newer opening or another repository.
  const uint64_t seq = branchReviewSeq;
  const std::string repoID = branchReviewRepoID;
  win->background<model::BranchReviewBases>(
      "ai.branch-review.bases", {},
      [review, repoID](const ctx::Context& c) { return review->ReviewBranchBases(c, repoID); },
      [this, seq, repoID, review](Result<model::BranchReviewBases> r) {
        // Returns before the loading flag is touched, since a newer opening may have raised it for
        // its own load.
        if (!current(seq, repoID)) return;
        branchReviewLoading = false;
        if (!r.ok()) {
          branchReviewLoadErr = errorText(r.error());
          branchReviewErrCode = apperr::CodeOf(r.error());
          win->reportError(r.error());
          win->redraw();
          return;
        }
        branchReviewBases = *r;
        // Asked for before the base is selected, and both loads then run side by side. A receipt
        // that is already held makes this call return at once.
        loadBranchReviewReceipt(review);
        // The service's choice is the default. A base picked earlier wins if it is still offered:
        // with choice "main" and an earlier "dev" in the options, "dev" stays; if "dev" is gone,
        // "main" is taken.
        std::string choice = branchReviewBases.Choice;
        if (!branchReviewBase.empty()) {
          for (const model::BranchReviewBase& o : branchReviewBases.Options)
            if (o.Ref == branchReviewBase) choice = branchReviewBase;
        }
        if (!choice.empty()) {
          // Raises the loading flag again, now for the scope, so the spinner goes on without a
          // gap.
          selectBranchReviewBase(choice);
        } else {
          // With no base selected the footer keeps its ask button disabled.
          branchReviewBase.clear();
          branchReviewBaseLabel.clear();
        }
        win->redraw();
      });
}

void BranchReviewDialog::loadBranchReviewReceipt(const std::shared_ptr<ports::AIBranchReviewAPI>& review) {
  // A receipt held from a finished run, or from an earlier load, isn't replaced by the stored one.
  if (!branchReviewReceipt.Digest.empty()) return;
  const uint64_t seq = branchReviewSeq;
  const std::string repoID = branchReviewRepoID;
  win->background<std::optional<model::BranchReviewReceipt>>(
      "ai.branch-review.receipt", {},
      [review, repoID](const ctx::Context& c) -> Result<std::optional<model::BranchReviewReceipt>> {
        return review->ReviewBranchReceipt(c, repoID);
      },
      [this, seq, repoID](Result<std::optional<model::BranchReviewReceipt>> r) {
        // A review started meanwhile has raised the number, so the stored receipt is dropped then
        // too. A failed load or an empty optional is passed over without a report, and the receipt
        // stays blank.
        if (seq != branchReviewSeq || win->shownRepo().ID != repoID) return;
        // A review that finished meanwhile holds the newer receipt.
        if (!r.ok() || !*r || !branchReviewReceipt.Digest.empty()) return;
        branchReviewReceipt = **r;
        win->redraw();
        // The scope load may have landed first and found no receipt to check, so the check is
        // started from here as well. If both start one, the checking flag lets a single check
        // through.
        checkBranchReviewFreshness(false);
      });
}

void BranchReviewDialog::loadBranchReviewScope() {
  auto review = api();
  if (!review) return;
  // While this is set the body shows just the spinner and the base list is disabled.
  branchReviewLoading = true;
  branchReviewLoadErr.clear();
  branchReviewErrCode.clear();
  branchReviewErrText.clear();
  const uint64_t seq = branchReviewSeq;
  const std::string repoID = branchReviewRepoID;
  const std::string base = branchReviewBase;
  // The service fills this object in the background and the completion reads it afterwards. Shared
  // ownership keeps it alive for both, whichever lambda is destroyed first.
  auto out = std::make_shared<model::BranchReviewScope>();
  win->background(
      "ai.branch-review.scope", {},
      [review, repoID, base, out](const ctx::Context& c) { return review->ReviewBranchScope(c, repoID, base, *out); },
      [this, seq, repoID, base, out](Err err) {
        // Selecting a base doesn't raise the number, so the base is compared as well. Without
        // that, a slow answer for the earlier base would overwrite the scope of the later one.
        if (!current(seq, repoID) || branchReviewBase != base) return;
        branchReviewLoading = false;
        if (err) {
          // The scope of the previous base is still held at this point; clearing it keeps the base
          // row from showing that range beside the error.
          branchReviewScope = {};
          branchReviewLoadErr = errorText(err);
          branchReviewErrCode = apperr::CodeOf(err);
          win->redraw();
          return;
        }
        branchReviewScope = *out;
        win->redraw();
        checkBranchReviewFreshness(false);
      });
}

void BranchReviewDialog::selectBranchReviewBase(const std::string& ref) {
  branchReviewBase = ref;
  branchReviewBaseLabel = branchReviewBaseLabelFor(ref);
  // Answer, findings and receipt belong to one base, and the finding links use the commit ids in
  // the receipt, so they are dropped together. Selecting the receipt's own base, as a reopening
  // does, keeps them all.
  if (!branchReviewReceipt.Digest.empty() && branchReviewReceipt.Base != ref) {
    branchReviewOutput.clear();
    branchReviewTextSelection.clear();
    branchReviewReceipt = {};
    branchReviewFindings.clear();
    branchReviewUnverified = 0;
    branchReviewStale = false;
  }
  // Comes last because the load takes its base from branchReviewBase.
  loadBranchReviewScope();
}

// [SECTION] The review

void BranchReviewDialog::sendBranchReview() {
  if (branchReviewBusy || branchReviewBase.empty()) return;
  auto review = api();
  if (!review) {
    branchReviewLoadErr = locales::WorkbenchReviewUnavailable();
    win->redraw();
    return;
  }
  // The new number also drops the result of a receipt load or freshness check that is still under
  // way, so neither can write over what this run brings.
  const uint64_t seq = ++branchReviewSeq;
  const std::string repoID = branchReviewRepoID;
  const std::string base = branchReviewBase;
  branchReviewBusy = true;
  // Everything the last review left is cleared before the run starts. The scope stays, so its size
  // and range remain visible until the outcome brings its own.
  branchReviewOutput.clear();
  branchReviewStream.clear();
  branchReviewTextSelection.clear();
  branchReviewStatus.clear();
  branchReviewFindings.clear();
  branchReviewUnverified = 0;
  branchReviewReceipt = {};
  branchReviewStale = false;
  branchReviewErrCode.clear();
  branchReviewErrText.clear();
  auto onEvent = branchReviewStreamHandler(seq);
  auto out = std::make_shared<model::BranchReviewOutcome>();
  CancelFunc cancel = win->background(
      "ai.branch-review", {},
      [review, repoID, base, onEvent, out](const ctx::Context& c) {
        return review->ReviewBranchStream(c, repoID, base, onEvent, *out);
      },
      [this, seq, repoID, out](Err err) {
        // A run an opening superseded must not take the newer run's busy
        // flag and Cancel with it.
        if (seq != branchReviewSeq) return;
        // The busy state is released before the repository test below. A run that ends while
        // another repository is shown thus gives up its busy flag and Cancel, and just its results
        // are dropped.
        branchReviewBusy = false;
        branchReviewStream.clear();
        // The output replaces the stream the selection was made in.
        branchReviewTextSelection.clear();
        branchReviewStatus.clear();
        branchReviewCancel = nullptr;
        if (win->shownRepo().ID != repoID) return;
        // A failed run may come back with parts of its outcome blank. Scope and receipt are taken
        // over when they are filled in, so a run that fails early keeps the scope loaded before
        // it.
        if (!out->Scope.Base.empty()) branchReviewScope = out->Scope;
        if (!out->Receipt.Digest.empty()) {
          branchReviewReceipt = out->Receipt;
          branchReviewStale = false;
        }
        // Findings and text are taken on failure too, so whatever the outcome holds of a cut-off
        // answer is shown below the error.
        branchReviewFindings = out->Findings;
        branchReviewUnverified = out->Unverified;
        branchReviewOutput = base::TrimSpaceCopy(out->Text);
        if (err) {
          branchReviewErrCode = apperr::CodeOf(err);
          branchReviewErrText = errorText(err);
          win->reportError(err);
        } else {
          branchReviewErrCode.clear();
          branchReviewErrText.clear();
          win->clearError();
        }
        win->redraw();
      });
  // The completion may have run before background returned. Busy is then already false, and
  // storing the function would leave a Cancel for a run that has ended.
  if (branchReviewBusy && seq == branchReviewSeq) branchReviewCancel = cancel;
  win->redraw();
}

std::function<void(const model::AIEvent&)> BranchReviewDialog::branchReviewStreamHandler(uint64_t seq) {
  // Runs on the agent's reader task: only the copy of the event crosses to
  // the interface thread, and the poster does nothing once the window is gone.
  std::function<void(Step)> post = win->mainPoster();
  return [this, post, seq](const model::AIEvent& e) { post([this, seq, e] { applyBranchReviewEvent(seq, e); }); };
}

void BranchReviewDialog::applyBranchReviewEvent(uint64_t seq, const model::AIEvent& e) {
  // Events are posted, so some can still be queued when a newer run or opening begins; the number
  // they carry keeps them out of its stream.
  if (seq != branchReviewSeq) return;
  // Message texts are pieces of one answer and are joined in order of arrival. Other kinds can
  // change the status line, and one without a status text leaves the last status standing.
  if (e.Kind == model::AIEventKind::Message)
    branchReviewStream += e.Text;
  else if (std::string status = agentEventStatus(e); !status.empty())
    branchReviewStatus = std::move(status);
  win->redraw();
}

void BranchReviewDialog::cancelBranchReview() {
  if (!branchReviewCancel) return;
  // This asks the run to stop but doesn't end the busy state; that waits for the completion, which
  // also clears the cancelling status set here.
  branchReviewCancel();
  branchReviewStatus = locales::WorkbenchAICancelling();
  win->redraw();
}

void BranchReviewDialog::checkBranchReviewFreshness(bool announce) {
  // The receipt is empty while a review runs, and one check at a time is enough, so the loads can
  // call this freely.
  if (branchReviewBusy || branchReviewChecking || branchReviewReceipt.Digest.empty()) return;
  auto review = api();
  if (!review) return;
  // A receipt for another base needs no question to the service: made against "main" while
  // "develop" is selected, it is stale at once.
  if (branchReviewReceipt.Base != branchReviewBase) {
    branchReviewStale = true;
    win->redraw();
    return;
  }
  // The completion compares the fingerprint with this copy, the receipt the check was started for,
  // and not with whatever the member holds by then.
  const model::BranchReviewReceipt receipt = branchReviewReceipt;
  branchReviewChecking = true;
  win->redraw();
  const uint64_t seq = branchReviewSeq;
  const std::string repoID = branchReviewRepoID;
  const std::string base = branchReviewBase;
  win->background<model::BranchReviewFingerprint>(
      "ai.branch-review.fingerprint", {},
      [review, repoID, base](const ctx::Context& c) { return review->ReviewBranchFingerprint(c, repoID, base); },
      [this, seq, repoID, base, receipt, announce](Result<model::BranchReviewFingerprint> r) {
        // Lowered before the tests below, since a dropped result would otherwise leave the check
        // button disabled.
        branchReviewChecking = false;
        if (seq != branchReviewSeq || win->shownRepo().ID != repoID || branchReviewBase != base) return;
        // A check that could not run cannot vouch for the receipt.
        branchReviewStale = !r.ok() || r->Stale(receipt);
        // The footer button asks for a toast. The checks that follow a load pass false and just
        // update the stale note.
        if (announce)
          win->ShowToast(branchReviewStale ? locales::WorkbenchBranchReviewStaleToast()
                                           : locales::WorkbenchReviewFreshToast());
        win->redraw();
      });
}

// [SECTION] Links out of the dialog

void BranchReviewDialog::openBranchReviewFinding(const model::BranchReviewFinding& finding) {
  if (!finding.Verified || finding.Path.empty()) return;
  // The ids recorded in the receipt are used, not the ref names, so the comparison shows the
  // reviewed commits even after a branch has moved. If either is blank there is nothing to compare
  // and the dialog stays open.
  const std::string from = base::TrimSpaceCopy(branchReviewReceipt.BaseOID);
  const std::string to = base::TrimSpaceCopy(branchReviewReceipt.HeadOID);
  if (from.empty() || to.empty()) return;
  // Just hidden: answer, findings and receipt stay for the next opening on this repository.
  branchReviewOpen = false;
  compareFace->openCompareRange(from, shortOID(from, 7), to, shortOID(to, 7), finding.Path);
  win->redraw();
}

void BranchReviewDialog::openBranchReviewCommit(const std::string& oid) {
  const std::string id = base::TrimSpaceCopy(oid);
  if (id.empty()) return;
  branchReviewOpen = false;
  win->showWorkbenchTab(WorkbenchTab::History);
  commitDetailFace->loadCommitDetail(id);
  win->redraw();
}

// [SECTION] Drawing

namespace {

void spinnerRow(const std::string& text, float size, const designPalette& p) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float h = ImGui::GetTextLineHeight();
  spinner(ImVec2(at.x + 6, at.y + h / 2 + 1), 5, p.TextMuted);
  // Reserves the spinner's place in the layout. With the gap after it, the text starts 12 + 8 = 20
  // pixels from the left edge of the row.
  ImGui::Dummy(ImVec2(12, h));
  ImGui::SameLine(0, 8);
  drawText(text, size, p.TextMuted);
}

// The error codes for which the body adds a link to the AI settings, for load errors and run
// errors alike.
bool aiSettingsCode(const std::string& code) { return code == "ai_unconfigured" || code == "ai_auth"; }

}  // namespace

void BranchReviewDialog::branchReviewModal() {
  // Hidden, not closed, while another repository is shown.
  if (!branchReviewOpen || branchReviewRepoID != win->shownRepo().ID) return;
  // The frame gets a local copy to clear, so its own dismissal can be told apart from a button or
  // link inside that lowers the member.
  bool open = branchReviewOpen;
  // Sized by the viewport the frame draws into, as the overlay caps it.
  const ImVec2 vp = ImGui::GetMainViewport()->Size;
  // A viewport 1000 high gives min(720, 880) = 720, one 700 high gives 616. The width passed below
  // follows the same pattern: 1000 wide gives 860, 800 wide gives 752.
  const float ww = vp.x, height = std::min(720.f, vp.y * 0.88f);
  win->designModal(
      open, locales::WorkbenchBranchReviewTitle(),
      [this, height] {
        const designPalette& p = frame().pal;
        branchReviewBaseRow();
        gapY(4);
        drawWrapped(locales::WorkbenchBranchReviewDisclosure(), 9, p.TextFaint);
        gapY(4);
        // The title bar, the rows above and the footer take the rest.
        const float bodyH = std::max(ImGui::GetWindowPos().y + height - ImGui::GetCursorScreenPos().y - 70, 120.f);
        ImGui::BeginChild("##branch-review-body", ImVec2(0, bodyH), false);
        // Pushed and popped here because the body has early returns, which would otherwise leave
        // the style stack unbalanced.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 8));
        branchReviewBody();
        ImGui::PopStyleVar();
        ImGui::EndChild();
        gapY(10);
        branchReviewFooter();
      },
      std::min(860.f, ww * 0.94f), height, "branch-review");
  // The frame's own dismissal only hides the dialog; the next opening forgets a running review.
  if (!open) {
    branchReviewOpen = false;
    win->redraw();
  }
}

void BranchReviewDialog::branchReviewBaseRow() {
  const designPalette& p = frame().pal;
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 5);
  drawText(locales::WorkbenchBranchReviewBase(), 10, p.TextMuted);
  ImGui::SameLine(0, 8);
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() - 5);
  if (branchReviewBases.Options.empty()) {
    // The warning waits until the load is over, since the list is empty before that too. The new
    // line ends the row that SameLine opened.
    if (!branchReviewLoading) drawWrapped(locales::WorkbenchBranchReviewNoBase(), 10, p.Warning);
    else ImGui::NewLine();
    return;
  }
  bool known = false;
  if (!branchReviewBaseLabel.empty())
    for (const model::BranchReviewBase& o : branchReviewBases.Options)
      if (branchReviewOptionLabel(o) == branchReviewBaseLabel) known = true;
  // A stored label that no current option produces is built again from the ref, which remains the
  // real selection.
  if (!known) branchReviewBaseLabel = branchReviewBaseLabelFor(branchReviewBase);
  ImGui::SetNextItemWidth(300);
  ImGui::BeginDisabled(branchReviewBusy || branchReviewLoading);
  // The pick is just noted inside the list and acted on after EndDisabled. Begin and end calls
  // stay paired, and the label the loop compares with doesn't change halfway.
  std::string picked;
  if (beginComboInWindow("###branch-review-base", branchReviewBaseLabel.c_str())) {
    for (const model::BranchReviewBase& o : branchReviewBases.Options) {
      const std::string label = branchReviewOptionLabel(o);
      if (ImGui::Selectable(label.c_str(), label == branchReviewBaseLabel)) picked = label;
      if (win->probing()) probeItem("branch-review-option:" + o.Ref, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    }
    ImGui::EndCombo();
  }
  if (win->probing())
    probeItem("branch-review-base:" + branchReviewBaseLabel, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
              !branchReviewBusy && !branchReviewLoading);
  ImGui::EndDisabled();
  // Picking the current base again starts no new load.
  if (!picked.empty() && picked != branchReviewBaseLabel) {
    const std::string ref = branchReviewRefForLabel(picked);
    if (!ref.empty()) selectBranchReviewBase(ref);
  }
  if (!branchReviewScope.Base.empty()) {
    const std::string range = locales::WorkbenchBranchReviewRange(branchReviewScope.Base, branchReviewScope.Head);
    const float w = textSize(range, 10, Stack::Mono).x;
    ImGui::SameLine(0, 8);
    // Aligned right without running into the list: with the content edge at 800 and a text 180
    // wide it starts at 620, unless the cursor is already further right.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - w));
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 5);
    drawText(range, 10, p.Accent, Stack::Mono);
  }
}

void BranchReviewDialog::branchReviewBody() {
  const designPalette& p = frame().pal;
  if (branchReviewLoading) {
    gapY(12);
    spinnerRow(locales::WorkbenchBranchReviewLoading(), 10, p);
    gapY(12);
    return;
  }
  // A load error hides everything else in the body. A run error, further down, is shown above the
  // answer and the receipt instead.
  if (!branchReviewLoadErr.empty()) {
    drawWrapped(branchReviewLoadErr, 10.5f, p.Danger);
    if (win->probing()) probeItem("branch-review-error", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    if (aiSettingsCode(branchReviewErrCode) && linkButton(locales::WorkbenchAIOpenSettings())) settingsWindowFace->openAISettings();
    return;
  }
  const model::BranchReviewScope& s = branchReviewScope;
  if (!s.Base.empty()) {
    drawWrapped(locales::WorkbenchBranchReviewScope(std::to_string(s.Commits), std::to_string(s.Files),
                                                    formatBytes(s.Bytes)),
                10, p.TextMuted);
    // Warns when the service cut the content and also when it listed fewer files than it counted,
    // such as 40 of 55.
    if (s.Truncated || s.FilesListed < s.Files) drawWrapped(locales::WorkbenchBranchReviewTruncated(), 9, p.Warning);
  }
  if (!branchReviewErrCode.empty()) {
    if (!branchReviewErrText.empty()) drawWrapped(branchReviewErrText, 10, p.Danger);
    ImGui::PushID("review-error");
    if (aiSettingsCode(branchReviewErrCode) && linkButton(locales::WorkbenchAIOpenSettings())) settingsWindowFace->openAISettings();
    ImGui::PopID();
  }
  if (branchReviewBusy) {
    const std::string status = base::TrimSpaceCopy(branchReviewStatus);
    spinnerRow(status.empty() ? locales::WorkbenchBranchReviewBusy() : status, 10, p);
    if (!base::IsBlank(branchReviewStream)) {
      ImGui::BeginChild("##branch-review-stream", ImVec2(0, 200), false);
      selectableWrapped(branchReviewTextSelection, "##branch-review-stream-text", branchReviewStream, 10, p.TextMuted,
                        Stack::Mono, [this](std::string t) { win->copyToClipboard(t); });
      ImGui::EndChild();
      // After EndChild the last item is the child itself, so the probe gets the rectangle of the
      // whole pane.
      if (win->probing()) probeItem("branch-review-stream", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    }
  } else if (!branchReviewOutput.empty()) {
    ImGui::BeginChild("##branch-review-output", ImVec2(0, 240), false);
    agentAnswerMarkdown(*win, branchReviewMarkdown, branchReviewOutput,
                        std::max(40.f, ImGui::GetContentRegionAvail().x - 8));
    ImGui::EndChild();
    if (win->probing()) probeItem("branch-review-output", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    branchReviewFindingsPane();
  } else {
    drawWrapped(locales::WorkbenchBranchReviewPlaceholder(), 11, p.TextMuted);
  }
  // Drawn beneath a finished answer and beneath the placeholder alike; during a run the receipt is
  // empty, so the pane is absent.
  if (!branchReviewReceipt.Digest.empty()) branchReviewReceiptPane();
}

void BranchReviewDialog::branchReviewFindingsPane() {
  if (branchReviewFindings.empty()) return;
  const designPalette& p = frame().pal;
  drawText(locales::WorkbenchBranchReviewFindings(), 10, p.TextFaint, Stack::UI, Weight::SemiBold);
  // The clicked index is kept until the loop is done, so the pushed ids and style are popped
  // before the dialog is hidden.
  std::optional<size_t> open;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 3));
  for (size_t i = 0; i < branchReviewFindings.size(); ++i) {
    const model::BranchReviewFinding& f = branchReviewFindings[i];
    const std::string place = branchReviewFindingPlace(f);
    // Two findings can point to the same place and so have the same link text; the index keeps
    // their ids apart.
    ImGui::PushID(static_cast<int>(i));
    const float y = ImGui::GetCursorPosY();
    if (f.Verified) {
      if (linkButton(place)) open = i;
    } else {
      drawText(place, 9.5f, p.TextFaint, Stack::Mono);
    }
    if (win->probing())
      probeItem("branch-review-finding:" + place, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), f.Verified);
    ImGui::SameLine(0, 8);
    ImGui::SetCursorPosY(y + 2);
    const std::string text = base::TrimSpaceCopy(f.Text);
    // Room kept for the chip on the same row: its text, 8 for the padding inside the box and 8 for
    // the gap before it.
    const float chipW = f.Verified ? 0 : textSize(locales::WorkbenchBranchReviewUnverified(), 8.5f).x + 16;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(ImGui::GetContentRegionAvail().x - chipW, 60.f));
    drawText(text, 9, p.TextFaint, Stack::UI, Weight::Regular, std::max(ImGui::GetContentRegionAvail().x - chipW, 60.f));
    ImGui::PopTextWrapPos();
    if (!f.Verified) {
      ImGui::SameLine(0, 8);
      const std::string chip = locales::WorkbenchBranchReviewUnverified();
      const ImVec2 s = textSize(chip, 8.5f);
      const ImVec2 at = ImGui::GetCursorScreenPos();
      ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + s.x + 8, at.y + s.y + 2), col(p.WarnWash), 2);
      ImGui::SetCursorScreenPos(ImVec2(at.x + 4, at.y + 1));
      drawText(chip, 8.5f, p.Warning);
    }
    ImGui::PopID();
  }
  ImGui::PopStyleVar();
  // The number comes from the outcome and isn't counted from the rows above.
  if (branchReviewUnverified >= 1)
    drawWrapped(locales::WorkbenchBranchReviewUnverifiedCount(std::to_string(branchReviewUnverified)), 9, p.Warning);
  if (open) openBranchReviewFinding(branchReviewFindings[*open]);
}

void BranchReviewDialog::branchReviewReceiptPane() {
  const designPalette& p = frame().pal;
  const model::BranchReviewReceipt& r = branchReviewReceipt;
  drawWrapped(branchReviewReceiptLine(r), 9, p.TextFaint, Stack::Mono);
  if (win->probing()) probeItem("branch-review-receipt:" + branchReviewReceiptLine(r), ImGui::GetItemRectMin(),
                                ImGui::GetItemRectMax());
  std::string commit;
  ImGui::PushID("receipt-commits");
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));
  if (ghostButton(shortOID(r.BaseOID, 7))) commit = r.BaseOID;
  listRowTooltip(locales::WorkbenchBlameOpenCommit());
  ImGui::SameLine(0, 6);
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 5);
  drawText("\xE2\x86\x92", 9, p.TextFaint);
  ImGui::SameLine(0, 6);
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() - 5);
  if (ghostButton(shortOID(r.HeadOID, 7))) commit = r.HeadOID;
  listRowTooltip(locales::WorkbenchBlameOpenCommit());
  ImGui::PopStyleVar();
  ImGui::PopID();
  // A receipt loaded from the store brings no answer text, so a blank output beside a receipt
  // calls for the note that it was restored.
  if (base::IsBlank(branchReviewOutput)) drawWrapped(locales::WorkbenchBranchReviewReceiptRestored(), 9, p.TextFaint);
  if (branchReviewStale) {
    drawWrapped(locales::WorkbenchBranchReviewStale(), 9, p.Warning);
    if (win->probing()) probeItem("branch-review-stale", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  }
  if (!commit.empty()) openBranchReviewCommit(commit);
}

void BranchReviewDialog::branchReviewFooter() {
  ImGui::PushID("branch-review-footer");
  const std::string ask = locales::WorkbenchBranchReviewAsk(), cancel = locales::WorkbenchAICancel();
  if (branchReviewBusy) {
    if (ghostButton(cancel)) cancelBranchReview();
  } else {
    // An error from the last run doesn't block asking again; a load error does, as the scope for
    // the base is then unknown.
    const bool can = !branchReviewBase.empty() && !branchReviewLoading && branchReviewLoadErr.empty() &&
                     win->svc().AI != nullptr;
    if (primaryActionButton(ask, false, can)) sendBranchReview();
  }
  if (!branchReviewReceipt.Digest.empty() && !branchReviewBusy) {
    ImGui::SameLine(0, 8);
    if (ghostButton(locales::WorkbenchReviewCheck(), !branchReviewChecking)) checkBranchReviewFreshness(true);
  }
  if (!branchReviewOutput.empty()) {
    ImGui::SameLine(0, 8);
    if (ghostButton(locales::WorkbenchBranchReviewCopy())) win->copyToClipboard(branchReviewOutput);
  }
  const std::string close = locales::WorkbenchClose();
  ImGui::SameLine(0, 8);
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - ghostButtonWidth(close)));
  // Unlike the frame's own dismissal, this button cancels a running review.
  if (ghostButton(close)) closeBranchReview();
  ImGui::PopID();
}

void BranchReviewDialog::paletteCommands(PaletteSink& sink) {
  // Offered for any open repository; openBranchReview itself turns away one that isn't ready or is
  // bare.
  if (sink.facts().inRepo)
    sink.add(paletteSlot::BranchReview, locales::WorkbenchBranchReview(), "", "iconSparkles",
             [this] { openBranchReview(); });
}

}  // namespace fq::views
