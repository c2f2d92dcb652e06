// The pull-request detail dialog: one load of detail, commits, checks and
// comments, and the merge and review sections that act under the user's token.
//
// Index:
//   [SECTION] Rules
//   [SECTION] Detail loads
//   [SECTION] Merge
//   [SECTION] Review
//   [SECTION] Dialog
#include "views/forge/pull_requests.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/forge/forge_error_box.h"
#include "views/ui/format.h"
#include "views/ui/glyphs.h"
#include "views/ui/icons.h"
#include "views/settings/settings_window_face.h"
#include "views/ui/widgets.h"
#include "views/ui/popup.h"

namespace fq::views {

// [SECTION] Rules

std::string mergeMethodLabel(const std::string& method) {
  // The empty string for an unknown word is a signal to the callers: canMergePullRequest refuses a
  // method without a label, and the method combo leaves such an entry out. A new method needs its
  // line here before it can be picked.
  if (method == "merge") return locales::WorkbenchPullRequestMergeMethodMerge();
  if (method == "squash") return locales::WorkbenchPullRequestMergeMethodSquash();
  if (method == "rebase") return locales::WorkbenchPullRequestMergeMethodRebase();
  return "";
}

// Builds the toast from what the forge answered first and what the user asked second. A failed
// deletion wins over a done one, and deleteAsked counts only when the answer has neither flag:
// number 12 with both flags false and deleteAsked true gives the done text for 12, a space and the
// "requested" text.
std::string mergeDoneText(int64_t number, const model::PullRequestMergeResult& result, bool deleteAsked) {
  std::string out = locales::WorkbenchPullRequestMergeDone(std::to_string(number));
  if (result.BranchDeleteFailed)
    out += " " + locales::WorkbenchPullRequestMergeBranchDeleteFailed();
  else if (result.BranchDeleted)
    out += " " + locales::WorkbenchPullRequestMergeBranchDeleted();
  else if (deleteAsked)
    out += " " + locales::WorkbenchPullRequestMergeBranchDeleteRequested();
  return out;
}

// Blanks at both ends are cut before counting, so a text of blanks alone has length 0 and counts
// as no text in reviewBodyValid. The counter under the field uses the same number, which keeps
// display and rule in step.
int reviewBodyLength(const std::string& text) {
  return static_cast<int>(base::RuneCount(base::TrimSpace(text)));
}

// The limit holds for every action and is itself allowed, since the test is "greater than". Only
// "comment" and "request_changes" need text: an empty body passes for "approve" and fails for
// "comment".
bool reviewBodyValid(const std::string& action, const std::string& text) {
  const int n = reviewBodyLength(text);
  if (n > kReviewBodyLimit) return false;
  if ((action == "comment" || action == "request_changes") && n == 0) return false;
  return true;
}

// Keeps the user's choice while the forge still offers it, else falls back on the first offer:
// "merge" against squash and rebase gives "squash", while "rebase" stays. With no offers the
// result is empty, which has no label and so turns merging off.
std::string settleMergeMethod(const std::string& current, const std::vector<std::string>& offered) {
  if (offered.empty()) return "";
  if (std::find(offered.begin(), offered.end(), current) != offered.end()) return current;
  return offered.front();
}

// [SECTION] Detail loads

void PullRequestScreens::openPullRequestDetail(int64_t number) {
  // These cases return without a message. Numbers start at 1, because 0 and below mean "no pull
  // request" in the later guards too.
  if (!win->svc().Forge || number < 1 || win->shownRepo().Root.empty() || win->repoOpening()) return;
  // The reset runs only for a closed dialog or another number. Asking again for the pull request
  // already on screen skips it, so a half-written review and the chosen merge method survive and
  // only the reload below is tried.
  if (!forgeDetailOpen || forgeDetailFor != number) {
    // Raised before the fields change, so a load still under way for the former pull request no
    // longer matches and its answer is dropped.
    ++forgeDetailSeq;
    forgeDetailOpen = true;
    forgeDetailFor = number;
    forgeDetail = {};
    forgeDetail.Number = number;
    // Fills the header from the list row, so title, branches and badges show while the load runs.
    // Body, merge state, merge methods and review events are not copied and stay at their defaults
    // until the answer comes. For a number not in the list, only the number is known.
    for (const model::PullRequest& pr : forgeInfo.Items) {
      if (pr.Number != number) continue;
      forgeDetail.Title = pr.Title;
      forgeDetail.Source = pr.Source;
      forgeDetail.Target = pr.Target;
      forgeDetail.URL = pr.URL;
      forgeDetail.Draft = pr.Draft;
      forgeDetail.State = pr.State;
      forgeDetail.Author = pr.Author;
      break;
    }
    forgeCommits.clear();
    forgeComments.clear();
    forgeDetailChecks = {};
    forgeDetailErr.clear();
    forgeDetailErrCode.clear();
    clearDetailParts();
    // Must be off before loadPullRequestDetail, which returns while it is set. A former load may
    // still be running, but the raised sequence already shuts its answer out.
    forgeDetailBusy = false;
    // Together with the busy flag this picks the loading row: with nothing loaded yet for this
    // number, the sections would show empty lists as if they were facts.
    forgeDetailLoaded = false;
    // Only a starting value. When the detail arrives, settleMergeMethod replaces it if the forge
    // does not offer "merge".
    forgeMergeMethod = "merge";
    // Deleting the source branch has to be ticked anew for each pull request; the tick does not
    // carry over from the one shown before.
    forgeMergeDelete = false;
    forgeMergeBusy = false;
    forgeMergeErr.clear();
    forgeMergeErrScroll = false;
    forgeReviewBody.clear();
    forgeReviewEvent.clear();
    forgeReviewBusy = false;
    forgeReviewErr.clear();
  }
  loadPullRequestDetail();
  win->redraw();
}

// These three texts stand apart from forgeDetailErr because a load can succeed as a whole while
// one part fails. Opening and closing both clear them, so a failure never shows under another pull
// request.
void PullRequestScreens::clearDetailParts() {
  forgeCommitsErr.clear();
  forgeDetailChecksErr.clear();
  forgeCommentsErr.clear();
}

// Also called when no detail is open, by openPullRequests and by the list's Close button, so it
// must not rely on a loaded pull request. forgeDetailFor keeps its number; since
// openPullRequestDetail tests the open flag as well, reopening the same number still gets the full
// reset.
void PullRequestScreens::closePullRequestDetail() {
  forgeDetailOpen = false;
  forgeDetail = {};
  forgeCommits.clear();
  forgeComments.clear();
  forgeDetailChecks = {};
  forgeDetailErr.clear();
  forgeDetailErrCode.clear();
  clearDetailParts();
  forgeMergeErr.clear();
  forgeReviewBody.clear();
  forgeReviewEvent.clear();
  forgeReviewBusy = false;
  forgeReviewErr.clear();
  forgeDetailBusy = false;
  forgeDetailLoaded = false;
  forgeMergeErrScroll = false;
  // Disowns a load still under way. Its completion returns before it touches a field, which is why
  // the busy flag had to be cleared by hand above.
  ++forgeDetailSeq;
  win->redraw();
}

void PullRequestScreens::loadPullRequestDetail() {
  // One load at a time: a second request while one runs is ignored, not queued. Opening another
  // pull request gets past this because it clears the flag first.
  if (forgeDetailBusy || forgeDetailFor < 1 || !canLoad()) return;
  const std::string repoID = win->shownRepo().ID;
  const int64_t number = forgeDetailFor;
  // Repository, number and sequence are copied into the completion, which compares them with the
  // members as they are when the answer comes. The raised sequence makes this the only load whose
  // answer counts.
  const uint64_t seq = ++forgeDetailSeq;
  forgeDetailBusy = true;
  // With the old error gone, a retry after a failed first load shows the loading row, and a retry
  // after an earlier success shows the old sections again until the answer is in.
  forgeDetailErr.clear();
  forgeDetailErrCode.clear();
  auto forge = win->svc().Forge;
  // The work lambda captures copies and not this, so it reads no dialog fields while they may
  // change; only the completion lambda writes to them.
  win->background<model::PullRequestDetailParts>(
      "forge.pull_request", {},
      [forge, repoID, number](const ctx::Context& c) { return forge->PullRequestDetailParts(c, repoID, number); },
      [this, seq, repoID, number](Result<model::PullRequestDetailParts> r) {
        // A stale answer leaves even the busy flag alone, since a newer load may have set it.
        // Clearing it here would turn Refresh on while that load still runs.
        if (seq != forgeDetailSeq.load() || !forgeDetailOpen || forgeDetailFor != number) return;
        // Dropped for another repository, the flag still goes: else the
        // loading row would stay and Refresh stay off until a reopening.
        forgeDetailBusy = false;
        if (win->shownRepo().ID != repoID) return;
        if (!r.ok()) {
          // Detail and lists keep their old values on a failure, but the dialog draws the error
          // box in place of the sections. The code is kept beside the text because
          // forgeDetailErrAction picks the button from it.
          forgeDetailErr = errorText(r.error());
          forgeDetailErrCode = apperr::CodeOf(r.error());
        } else {
          model::PullRequestDetailParts got = std::move(r).value();
          // Only these four members are moved out of the answer. Its three part errors are read
          // right after, so they must stay untouched until then.
          forgeDetail = std::move(got.Detail);
          forgeCommits = std::move(got.Commits);
          forgeDetailChecks = std::move(got.Checks);
          forgeComments = std::move(got.Comments);
          // A part that failed says so in its own section, never as an empty list.
          forgeCommitsErr = got.CommitsErr ? locales::WorkbenchPullRequestDetailCommitsFailed(errorText(got.CommitsErr)) : "";
          // Storing an empty text when the part went well also wipes a failure left by an earlier
          // load, so the section returns to its rows.
          forgeDetailChecksErr =
              got.ChecksErr ? locales::WorkbenchPullRequestDetailChecksFailed(errorText(got.ChecksErr)) : "";
          forgeCommentsErr =
              got.CommentsErr ? locales::WorkbenchPullRequestDetailCommentsFailed(errorText(got.CommentsErr)) : "";
          // Set only on success. Reloads then keep the sections on screen, while a failed first
          // load leaves it off and the next try shows the loading row again.
          forgeDetailLoaded = true;
          // Must follow the move of the detail, whose methods it reads. A picked "squash" survives
          // a reload that still offers it; if it is gone, the first offered method takes its
          // place.
          forgeMergeMethod = settleMergeMethod(forgeMergeMethod, forgeDetail.MergeMethods);
        }
        win->redraw();
      });
}

// The label returned is more than a caption: pullRequestDetailError compares it with the Refresh
// text to decide what a press does.
std::string PullRequestScreens::forgeDetailErrAction() const { return forgeErrActionFor(forgeDetailErrCode); }

// [SECTION] Merge

bool PullRequestScreens::canMergePullRequest() const {
  // Names the states that stop a merge, not the ones that permit it: "unknown", or a word not
  // listed here, still lets the button work while a method is offered. The busy flags keep merge,
  // review and load from overlapping, so a merge is not started on a detail being replaced.
  const std::string& st = forgeDetail.MergeState;
  return win->svc().Forge && forgeDetailOpen && !forgeMergeBusy && !forgeReviewBusy && !forgeDetailBusy &&
         forgeDetailFor >= 1 && !forgeDetail.MergeMethods.empty() && !mergeMethodLabel(forgeMergeMethod).empty() &&
         st != "merged" && st != "blocked" && st != "conflict";
}

void PullRequestScreens::requestMergePullRequest() {
  // The button is drawn with the same test; repeating it here holds the rule for any other caller
  // too.
  if (!canMergePullRequest()) return;
  forgeMergeErr.clear();
  forgeMergeErrScroll = false;
  // The confirmation carries no values. confirmEntry reads title, number, target and the delete
  // choice from the members when it builds the wording, and submitMergePullRequest reads number,
  // method and choice once confirmed.
  win->requestConfirm(MergePullRequestConfirm{});
  win->redraw();
}

void PullRequestScreens::submitMergePullRequest() {
  auto forge = win->svc().Forge;
  // Runs after the confirmation and tests again what the request cannot do without. The busy flag
  // also stops a second confirmation from sending the merge twice.
  if (!forge || forgeMergeBusy || forgeDetailFor < 1 || forgeMergeMethod.empty()) return;
  const std::string repoID = win->shownRepo().ID;
  // A snapshot of the choices. The completion takes number and delete choice from it for the
  // toast, so the message tells what was sent even if the members have changed since.
  model::MergePullRequestRequest req;
  req.Number = forgeDetailFor;
  req.Method = forgeMergeMethod;
  req.DeleteSourceBranch = forgeMergeDelete;
  forgeMergeBusy = true;
  win->background<model::PullRequestMergeResult>(
      "forge.merge", {},
      [forge, repoID, req](const ctx::Context& c) { return forge->MergePullRequest(c, repoID, req); },
      [this, repoID, req](Result<model::PullRequestMergeResult> r) {
        // Released before the repository test, so an answer that comes after a switch to another
        // repository still frees the buttons. Its result, good or bad, is then not shown there.
        forgeMergeBusy = false;
        if (win->shownRepo().ID != repoID) return;
        if (!r.ok()) {
          forgeMergeErr = errorText(r.error());
          // The error appears below the merge row, possibly out of view. The flag asks the merge
          // section to scroll the body until the error can be read.
          forgeMergeErrScroll = true;
          win->reportError(r.error());
          win->redraw();
          // Leaving here keeps the dialog open with method and delete choice as they were, so the
          // user can try again.
          return;
        }
        win->clearError();
        win->ShowToast(mergeDoneText(req.Number, r.value(), req.DeleteSourceBranch));
        // After a merge the loaded detail is out of date, so the dialog closes and the list is
        // read again to show the new state.
        closePullRequestDetail();
        reloadPullRequests();
      });
  win->redraw();
}

// The state is tested before the method list, so a merged pull request that offers no methods
// reads "already merged" and not "unsupported". An empty text means there is nothing to say, and
// the caller then draws no line.
std::pair<std::string, Color> PullRequestScreens::mergeStateNote() const {
  const designPalette& p = frame().pal;
  const std::string& st = forgeDetail.MergeState;
  if (st == "blocked") return {locales::WorkbenchPullRequestMergeBlocked(), p.Warning};
  if (st == "conflict") return {locales::WorkbenchPullRequestMergeConflict(), p.Danger};
  if (st == "merged") return {locales::WorkbenchPullRequestMergeAlreadyMerged(), p.TextMuted};
  if (st == "unknown") return {locales::WorkbenchPullRequestMergeUnknown(), p.TextMuted};
  if (forgeDetail.MergeMethods.empty()) return {locales::WorkbenchPullRequestMergeUnsupported(), p.TextMuted};
  return {"", p.TextMuted};
}

// [SECTION] Review

std::string PullRequestScreens::reviewUnavailableNote() const {
  // Called when the review form cannot be shown. If the pull request is open, its state cannot be
  // the reason, so the missing service or the empty list of events is what the note has to cover.
  return forgeDetail.State == "open" ? locales::WorkbenchPullRequestReviewUnsupported()
                                     : locales::WorkbenchPullRequestReviewClosed();
}

// Tested per button on every frame, so the buttons follow the typing: with an empty body and both
// events offered, "approve" is on and "comment" is off until a character that is not a blank is
// typed.
bool PullRequestScreens::canSubmitReview(const std::string& action) const {
  const std::vector<std::string>& offered = forgeDetail.ReviewEvents;
  return win->svc().Forge && forgeDetailOpen && !forgeDetailBusy && !forgeMergeBusy && !forgeReviewBusy &&
         forgeDetailFor >= 1 && forgeDetail.State == "open" &&
         std::find(offered.begin(), offered.end(), action) != offered.end() &&
         reviewBodyValid(action, forgeReviewBody);
}

void PullRequestScreens::requestPullRequestReview(const std::string& action) {
  if (!canSubmitReview(action)) return;
  forgeReviewErr.clear();
  // Set before the confirmation is asked for, because its wording and the later submit both read
  // the event from here. It also tells which of the buttons is the one at work.
  forgeReviewEvent = action;
  win->requestConfirm(ReviewPullRequestConfirm{});
  win->redraw();
}

void PullRequestScreens::submitPullRequestReview() {
  auto forge = win->svc().Forge;
  // The body is checked again because it is read now, not when the confirmation was raised. A text
  // that has become empty or too long in between stops the review.
  if (!forge || forgeReviewBusy || forgeDetailFor < 1 || forgeReviewEvent.empty() ||
      !reviewBodyValid(forgeReviewEvent, forgeReviewBody))
    return;
  const std::string repoID = win->shownRepo().ID;
  model::PullRequestReviewRequest req;
  req.Number = forgeDetailFor;
  req.Event = forgeReviewEvent;
  // Sent as typed: trimming serves only the length rule.
  req.Body = forgeReviewBody;
  // While set, it locks the text field and, through canMergePullRequest, the merge button.
  forgeReviewBusy = true;
  forgeReviewErr.clear();
  win->background<model::PullRequestReviewResult>(
      "forge.review", {},
      [forge, repoID, req](const ctx::Context& c) { return forge->SubmitPullRequestReview(c, repoID, req); },
      [this, repoID, req](Result<model::PullRequestReviewResult> r) {
        forgeReviewBusy = false;
        if (win->shownRepo().ID != repoID) return;
        if (!r.ok()) {
          // Text and event are kept on a failure, so nothing typed is lost and the same review can
          // be sent again.
          forgeReviewErr = errorText(r.error());
          win->reportError(r.error());
        } else {
          win->clearError();
          forgeReviewBody.clear();
          forgeReviewEvent.clear();
          // The event the forge reports wins over the one asked for. If "approve" was asked and
          // the answer leaves its event empty, the toast names "approve".
          const std::string event = r.value().Event.empty() ? req.Event : r.value().Event;
          win->ShowToast(locales::WorkbenchPullRequestReviewDone(reviewEventLabel(event), std::to_string(req.Number)));
          // Reads the pull request again, since a review can change its comments and merge state.
          // forgeDetailLoaded stays on, so the sections do not give way to the loading row.
          loadPullRequestDetail();
        }
        win->redraw();
      });
  win->redraw();
}

// [SECTION] Dialog

namespace {

// The space above is the caller's choice because the first section needs none: the description
// passes 0, later ones 8 or 10.
void sectionTitle(const std::string& text, float above) {
  gapY(above);
  drawText(text, 10.5f, frame().pal.TextMuted, Stack::UI, Weight::Bold);
  gapY(2);
}

// A pill with a short word, at the cursor, on the same line.
void pillBadge(const std::string& text, const std::string& probe) {
  const designPalette& p = frame().pal;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The 14 is 7 of padding on each side, matching the text offset below. The header adds up its
  // badge widths with the same 14, so both must change together.
  const float bw = textSize(text, 10).x + 14;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(at.x, at.y + 1), ImVec2(at.x + bw, at.y + 19), col(p.ChromeAlt), 9);
  drawTextAt(dl, ImVec2(at.x + 7, at.y + 3), text, 10, p.TextSoft);
  probeItem(probe, at, ImVec2(at.x + bw, at.y + 20));
  // Drawing into the draw list does not move the cursor. The Dummy reserves the pill's space,
  // which the caller's SameLine builds on.
  ImGui::Dummy(ImVec2(bw, 20));
}

}  // namespace

void PullRequestScreens::pullRequestDetailModal() {
  if (!forgeDetailOpen) return;
  win->designModal(
      forgeDetailOpen, locales::WorkbenchPullRequestDetailTitle(std::to_string(forgeDetailFor)),
      [this] {
        const designPalette& p = frame().pal;
        // Height kept free for the footer, which is drawn after the scrolling body. With 500
        // available the body gets 456; with 120 it gets the minimum of 100, not 76.
        const float footerH = 44;
        ImGui::BeginChild("##pr-detail-body", ImVec2(0, std::max(100.f, ImGui::GetContentRegionAvail().y - footerH)),
                          false);
        // Drawn before the choice between loading, error and sections, so Refresh and Open are
        // there in all three.
        pullRequestDetailHeader();
        // A reload (after a review, or by Refresh) keeps the sections and the
        // scroll; the header's spinner says it runs.
        if (forgeDetailBusy && !forgeDetailLoaded) {
          gapY(14);
          const ImVec2 at = ImGui::GetCursorScreenPos();
          spinner(ImVec2(at.x + 7, at.y + 8), 6, p.TextMuted);
          ImGui::SetCursorScreenPos(ImVec2(at.x + 22, at.y));
          drawText(locales::WorkbenchPullRequestDetailLoading(), 10.5f, p.TextMuted);
          gapY(14);
        } else if (!forgeDetailErr.empty()) {
          // An error takes the place of all sections, including those of an earlier good load, so
          // outdated data never stands beside it.
          pullRequestDetailError();
        } else {
          pullRequestDescription();
          pullRequestCommits();
          pullRequestDetailChecksSection();
          pullRequestComments();
          pullRequestReviewSection();
          pullRequestMergeSection();
        }
        ImGui::EndChild();
        // Outside the child window, so the Close button stays put while the body scrolls.
        pullRequestDetailFooter();
      },
      760, 780, "pull-request-detail");
}

void PullRequestScreens::pullRequestDetailHeader() {
  const designPalette& p = frame().pal;
  const float w = ImGui::GetContentRegionAvail().x;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  std::vector<std::string> badges;
  if (const std::string s = pullRequestStateLabel(forgeDetail.State); !s.empty()) badges.push_back(s);
  if (forgeDetail.Draft) badges.push_back(locales::WorkbenchPullRequestsDraft());
  // Width taken at the right end: two tool buttons of 36, 22 for the spinner, and per badge its
  // text plus 14 of padding and an 8 gap. A single badge with 30 of text during a load gives 72 +
  // 22 + 30 + 14 + 8 = 146, and the title is clipped to what remains.
  float right = 2 * 36 + (forgeDetailBusy ? 22 : 0);
  for (const std::string& b : badges) right += textSize(b, 10).x + 14 + 8;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect(at, ImVec2(at.x + w - right, at.y + 26), true);
  drawTextAt(dl, ImVec2(at.x, at.y + 4), forgeDetail.Title, 11.5f, p.Text);
  dl->PopClipRect();
  probeItem("pr-detail-title:" + forgeDetail.Title, at, ImVec2(at.x + w - right, at.y + 22));
  ImGui::SetCursorScreenPos(ImVec2(at.x + w - right + 8, at.y + 2));
  for (const std::string& b : badges) {
    pillBadge(b, "pr-detail-badge:" + b);
    ImGui::SameLine(0, 8);
  }
  if (forgeDetailBusy) {
    const ImVec2 s = ImGui::GetCursorScreenPos();
    spinner(ImVec2(s.x + 7, s.y + 10), 6, p.TextMuted);
    // The 14 and the 8 of the SameLine make up the 22 reserved for the spinner above.
    ImGui::Dummy(ImVec2(14, 20));
    ImGui::SameLine(0, 8);
  }
  // Placed from the right edge and not after the badges, so the two buttons do not shift when the
  // spinner comes and goes.
  ImGui::SetCursorScreenPos(ImVec2(at.x + w - 2 * 36 + 8, at.y - 2));
  const std::string refresh = locales::WorkbenchPullRequestsRefresh(), open = locales::WorkbenchPullRequestsOpen();
  ImGui::PushID("pr-detail-header");
  // Refresh is off during a merge or a review as well, so the detail is not swapped while one of
  // them is under way.
  if (toolButton("iconRefresh", "", "", false, refresh.c_str(),
                 !forgeDetailBusy && !forgeMergeBusy && !forgeReviewBusy))
    loadPullRequestDetail();
  ImGui::SameLine(0, 4);
  if (toolButton("iconCloud", "", "", false, open.c_str(), !base::IsBlank(forgeDetail.URL))) openWeb(forgeDetail.URL);
  ImGui::PopID();
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + 28));
  // Without a list row to copy from, author and source are both empty until the load ends, and the
  // line is left out.
  if (!forgeDetail.Author.empty() || !forgeDetail.Source.empty()) {
    std::string meta = locales::WorkbenchPullRequestsMeta(forgeDetail.Author, forgeDetail.Source, forgeDetail.Target);
    // A default time means no date is known. The list row's date is not copied on opening, so the
    // age appears only once the detail has loaded.
    if (forgeDetail.UpdatedAt != model::ForgeTime{})
      meta += " \xC2\xB7 " + formatRelativeTime(forgeDetail.UpdatedAt, win->clocks().Wall());
    drawText(meta, 10.5f, p.TextMuted);
    gapY(6);
  }
}

void PullRequestScreens::pullRequestDetailError() {
  const std::string action = forgeDetailErrAction();
  // True only on the frame of the press. With an empty action the box has no button, so neither
  // branch below can run. A label other than Refresh leads to the forge settings.
  if (forgeErrorBox(forgeDetailErr, action, "pr-detail-err")) {
    if (action == locales::WorkbenchRefresh())
      loadPullRequestDetail();
    else
      settingsWindowFace->openForgeSettings();
  }
  // The error box ends by setting the cursor. ImGui lets the window grow to a position only once
  // an item is placed there, so this empty item counts the box's height into the scroll range.
  ImGui::Dummy(ImVec2(0, 0));
}

void PullRequestScreens::pullRequestDescription() {
  const designPalette& p = frame().pal;
  sectionTitle(locales::WorkbenchPullRequestDetailDescription(), 0);
  if (base::IsBlank(forgeDetail.Body)) {
    drawText(locales::WorkbenchPullRequestDetailNoDescription(), 10.5f, p.TextFaint);
    gapY(6);
    return;
  }
  // A fixed height of 60 with its own scrolling keeps a long description from pushing commits,
  // checks and merge far down.
  ImGui::BeginChild("##pr-description", ImVec2(0, 60), false);
  drawWrapped(forgeDetail.Body, 11.5f, p.TextSoft);
  ImGui::EndChild();
}

void PullRequestScreens::pullRequestCommits() {
  const designPalette& p = frame().pal;
  sectionTitle(locales::WorkbenchPullRequestDetailCommits(), 8);
  // The failure is tested before the empty list: a part that failed may well have no rows, and "no
  // commits" would then be a false statement.
  if (!forgeCommitsErr.empty()) {
    drawWrapped(forgeCommitsErr, 10.5f, p.Warning);
    gapY(4);
    return;
  }
  if (forgeCommits.empty()) {
    drawText(locales::WorkbenchPullRequestDetailCommitsEmpty(), 10.5f, p.TextFaint);
    gapY(4);
    return;
  }
  ImGui::BeginChild("##pr-commits", ImVec2(0, 80), false);
  ListClipper clip;
  // The clipper places rows by this height, and each row reserves the same 23 with its Dummy. If
  // only one of them changes, rows and scroll position drift apart.
  clip.Begin(static_cast<int>(forgeCommits.size()), 23);
  const model::ForgeTime now = win->clocks().Wall();
  while (clip.Step()) {
    for (int i = clip.DisplayStart; i < clip.DisplayEnd; ++i) {
      const model::PullRequestCommit& c = forgeCommits[static_cast<size_t>(i)];
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const float w = ImGui::GetContentRegionAvail().x;
      ImDrawList* dl = ImGui::GetWindowDrawList();
      // At most the first 7 characters of the hash are shown; a shorter one is drawn whole.
      drawTextAt(dl, ImVec2(at.x + 6, at.y + 5), c.SHA.substr(0, std::min<size_t>(7, c.SHA.size())), 10, p.TextFaint,
                 Stack::Mono);
      std::string tail = c.Author;
      if (c.CreatedAt != model::ForgeTime{})
        tail += (tail.empty() ? "" : "  ") + formatRelativeTime(c.CreatedAt, now);
      // Author and age are measured first, and the title gets the rest. In a row of 600 with a
      // tail of 120, the title is clipped between 74 and 466 and the tail starts at 474.
      const float tw = textSize(tail, 10.5f).x;
      dl->PushClipRect(ImVec2(at.x + 74, at.y), ImVec2(at.x + w - tw - 14, at.y + 22), true);
      drawTextAt(dl, ImVec2(at.x + 74, at.y + 4), c.Title, 10.5f, p.TextSoft);
      dl->PopClipRect();
      drawTextAt(dl, ImVec2(at.x + w - tw - 6, at.y + 4), tail, 10.5f, p.TextMuted);
      ImGui::Dummy(ImVec2(w, 23));
    }
  }
  ImGui::EndChild();
}

void PullRequestScreens::pullRequestDetailChecksSection() {
  const designPalette& p = frame().pal;
  gapY(8);
  drawText(locales::WorkbenchPullRequestDetailChecks(), 10.5f, p.TextMuted, Stack::UI, Weight::Bold);
  const std::string summary = checksSummary(forgeDetailChecks);
  ImGui::SameLine(0, 8);
  // Right-aligns the summary, but never left of where the line already is, so in a narrow window
  // it follows the title and does not cover it.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - textSize(summary, 10.5f).x));
  drawText(summary, 10.5f, p.TextMuted);
  gapY(2);
  if (!forgeDetailChecksErr.empty()) {
    drawWrapped(forgeDetailChecksErr, 10.5f, p.Warning);
    gapY(4);
    return;
  }
  if (forgeDetailChecks.Runs.empty()) {
    drawText(locales::WorkbenchPullRequestDetailChecksEmpty(), 10.5f, p.TextFaint);
    gapY(4);
    return;
  }
  // Same rows as in the list's checks panel, with an id of their own and a lower height.
  checkRunRows("##pr-detail-runs", forgeDetailChecks.Runs, 72);
}

void PullRequestScreens::pullRequestComments() {
  const designPalette& p = frame().pal;
  sectionTitle(locales::WorkbenchPullRequestDetailComments(), 8);
  if (!forgeCommentsErr.empty()) {
    drawWrapped(forgeCommentsErr, 10.5f, p.Warning);
    gapY(4);
    return;
  }
  if (forgeComments.empty()) {
    drawText(locales::WorkbenchPullRequestDetailCommentsEmpty(), 10.5f, p.TextFaint);
    gapY(4);
    return;
  }
  ImGui::BeginChild("##pr-comments", ImVec2(0, 80), false);
  const model::ForgeTime now = win->clocks().Wall();
  // No clipper here, because the cards differ in height with their wrapped text. Each one is
  // measured, and only those in view are drawn.
  for (size_t i = 0; i < forgeComments.size(); ++i) {
    const model::PullRequestComment& c = forgeComments[i];
    // The Open buttons of all cards share one label, so the index keeps their ImGui ids apart.
    ImGui::PushID(static_cast<int>(i));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    // Cards out of view are only measured.
    const ImVec2 bs = textSize(c.Body, 10.5f, Stack::UI, Weight::Regular, w - 12);
    // Top padding, head line, gap, body and bottom padding. The body starts at 5 + 20 + 2 = 27,
    // the offset used when it is drawn; a body 30 high makes a card of 62, with 4 more to the
    // next.
    const float h = 5 + 20 + 2 + bs.y + 5;
    if (!ImGui::IsRectVisible(at, ImVec2(at.x + w, at.y + h))) {
      // Reserves as much as a drawn card takes, so the scroll range does not jump when cards enter
      // or leave the view. The id has to be popped before the early continue.
      ImGui::Dummy(ImVec2(w, h + 4));
      ImGui::PopID();
      continue;
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(at, ImVec2(at.x + w, at.y + h), col(p.Chrome), 4);
    std::string head = c.Author;
    if (!c.Path.empty()) head += " \xC2\xB7 " + c.Path;
    if (c.CreatedAt != model::ForgeTime{}) head += " \xC2\xB7 " + formatRelativeTime(c.CreatedAt, now);
    drawTextAt(dl, ImVec2(at.x + 6, at.y + 7), head, 10, p.TextFaint);
    if (!base::IsBlank(c.URL)) {
      const std::string open = locales::WorkbenchPullRequestsOpen();
      ImGui::SetCursorScreenPos(ImVec2(at.x + w - ghostButtonWidth(open) - 6, at.y + 2));
      if (ghostButton(open)) openWeb(c.URL);
    }
    drawTextAt(dl, ImVec2(at.x + 6, at.y + 27), c.Body, 10.5f, p.TextSoft, Stack::UI, Weight::Regular, w - 12);
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + h + 4));
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::PopID();
  }
  ImGui::EndChild();
}

void PullRequestScreens::pullRequestMergeSection() {
  const designPalette& p = frame().pal;
  sectionTitle(locales::WorkbenchPullRequestMergeSection(), 10);
  // Drawn before the return for an empty method list: for a forge that offers no method, this note
  // is all the section has to say.
  if (const auto [note, color] = mergeStateNote(); !note.empty()) drawWrapped(note, 10.5f, color);
  const std::vector<std::string>& methods = forgeDetail.MergeMethods;
  if (methods.empty()) return;
  const bool allowed = canMergePullRequest();
  ImGui::PushID("pr-merge");
  ImGui::SetNextItemWidth(180);
  const std::string shown = mergeMethodLabel(forgeMergeMethod);
  // ImGui takes the id from the part after "###" alone, so the combo keeps its state when the
  // translated label changes.
  if (beginComboInWindow((locales::WorkbenchPullRequestMergeMethod() + "###pr-merge-method").c_str(), shown.c_str())) {
    for (const std::string& m : methods) {
      const std::string label = mergeMethodLabel(m);
      // A method without a label could not be merged with, since canMergePullRequest refuses it,
      // so it is not offered.
      if (label.empty()) continue;
      const bool current = m == forgeMergeMethod;
      bool picked = ImGui::Selectable(label.c_str(), current);
      // Return takes the entry under the keyboard as Space does.
      if (!picked && ImGui::IsItemFocused() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false)) {
        picked = true;
        // A Selectable closes its popup when it reports the press itself. On this path it did not,
        // so the popup is closed by hand.
        ImGui::CloseCurrentPopup();
      }
      if (picked) {
        forgeMergeMethod = m;
        win->redraw();
      }
      // The keyboard starts on the method in force.
      if (current) ImGui::SetItemDefaultFocus();
      probeItem("pr-merge-option:" + m, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    }
    ImGui::EndCombo();
  }
  probeItem("pr-merge-method:" + shown, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  ImGui::SameLine(0, 10);
  // The method combo above stays usable when merging is not allowed; only the delete choice is
  // locked. Changing the method during a merge does not alter it, because the request was copied.
  ImGui::BeginDisabled(forgeMergeBusy || !allowed);
  ImGui::Checkbox((locales::WorkbenchPullRequestMergeDeleteBranch() + "###pr-merge-delete").c_str(), &forgeMergeDelete);
  probeItem(locales::WorkbenchPullRequestMergeDeleteBranch(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
            !forgeMergeBusy && allowed);
  ImGui::EndDisabled();
  const std::string action = locales::WorkbenchPullRequestMergeAction();
  ImGui::SameLine(0, 10);
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(),
                                ImGui::GetWindowContentRegionMax().x - primaryButtonWidth(action) - 4));
  if (secondaryButton(action, true, forgeMergeBusy, allowed)) requestMergePullRequest();
  ImGui::PopID();
  // Under the row it is about, which stays in view: the body scrolls down to
  // the error once when it comes.
  if (!forgeMergeErr.empty()) {
    gapY(4);
    const ImVec2 from = ImGui::GetCursorScreenPos();
    drawWrapped(forgeMergeErr, 10.5f, p.Danger);
    const float to = ImGui::GetCursorScreenPos().y;
    probeItem("pr-merge-error", from, ImVec2(from.x + ImGui::GetContentRegionAvail().x, to), true, "Danger");
    // The body knows its new height only a frame later: it scrolls until the
    // error's last line is in view.
    if (forgeMergeErrScroll) {
      // Once the last line lies within the window the flag falls, and the user can scroll freely
      // again. In a window from 100 to 600, an error ending at 640 scrolls on, and one ending at
      // 595 stops it.
      if (to <= ImGui::GetWindowPos().y + ImGui::GetWindowHeight())
        forgeMergeErrScroll = false;
      else
        ImGui::SetScrollHereY(1.0f);
    }
  }
}

void PullRequestScreens::pullRequestReviewSection() {
  const designPalette& p = frame().pal;
  sectionTitle(locales::WorkbenchPullRequestReviewSection(), 10);
  const std::vector<std::string>& events = forgeDetail.ReviewEvents;
  // The counterpart of reviewUnavailableNote: the note explains these three cases, so a further
  // condition here needs its own wording there.
  if (!win->svc().Forge || events.empty() || forgeDetail.State != "open") {
    drawWrapped(reviewUnavailableNote(), 10.5f, p.TextMuted);
    return;
  }
  drawWrapped(locales::WorkbenchPullRequestReviewRemote(), 10.5f, p.TextFaint);
  if (!forgeReviewErr.empty()) drawWrapped(forgeReviewErr, 10.5f, p.Danger);
  const float w = ImGui::GetContentRegionAvail().x;
  {
    // Locked while a review is being sent, so text typed meanwhile is not wiped when success
    // clears the field.
    ImGui::BeginDisabled(forgeReviewBusy);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    if (ImGui::InputTextMultiline("##pr-review-body", &forgeReviewBody, ImVec2(w, 64))) win->redraw();
    // The multi-line input has no placeholder of its own, so the text is drawn over it. The test
    // is for a truly empty field: a single blank hides the placeholder although the counter still
    // says 0.
    if (forgeReviewBody.empty())
      drawTextAt(ImGui::GetWindowDrawList(), ImVec2(at.x + 8, at.y + 6), locales::WorkbenchPullRequestReviewPlaceholder(),
                 11.5f, p.TextFaint);
    probeItem(locales::WorkbenchPullRequestReviewPlaceholder(), at, ImVec2(at.x + w, at.y + 64), !forgeReviewBusy);
    ImGui::EndDisabled();
  }
  const int n = reviewBodyLength(forgeReviewBody);
  std::string hint;
  Color hintColor = p.TextFaint;
  if (n > kReviewBodyLimit) {
    hint = locales::WorkbenchPullRequestReviewBodyTooLong(std::to_string(kReviewBodyLimit));
    hintColor = p.Danger;
  } else if (n > 0) {
    // The hint covers the events as a whole: with text present none asks for more, and with none
    // "comment" and "request_changes" still need some while "approve" does not.
    hint = locales::WorkbenchPullRequestReviewBodyOptional();
  } else {
    hint = locales::WorkbenchPullRequestReviewBodyRequired();
  }
  char counter[48];
  // Two ints take at most 11 characters each, and with the separator and the end mark that makes
  // 26, so 48 is enough.
  std::snprintf(counter, sizeof counter, "%d / %d", n, kReviewBodyLimit);
  const float cw = textSize(counter, 10).x;
  const ImVec2 row = ImGui::GetCursorScreenPos();
  drawText(hint, 10, hintColor, Stack::UI, Weight::Regular, w - cw - 8);
  const float after = ImGui::GetCursorScreenPos().y;
  ImGui::SetCursorScreenPos(ImVec2(row.x + w - cw, row.y));
  drawText(counter, 10, p.TextFaint);
  // The hint may wrap to more lines than the counter, so the row ends at the lower of the two and
  // the buttons never overlap it.
  ImGui::SetCursorScreenPos(ImVec2(row.x, std::max(after, ImGui::GetCursorScreenPos().y)));
  float buttons = 0;
  for (const std::string& e : events) buttons += primaryButtonWidth(reviewEventLabel(e)) + 8;
  // Pushes the buttons to the right edge: with a width of 600 and 320 of buttons and gaps, 280 is
  // filled. The 8 per button stands for the SameLine gap in the loop below.
  ImGui::Dummy(ImVec2(std::max(0.f, w - buttons), 1));
  ImGui::PushID("pr-review");
  for (const std::string& e : events) {
    const std::string label = reviewEventLabel(e);
    if (label.empty()) continue;
    ImGui::SameLine(0, 8);
    ImGui::PushID(e.c_str());
    // Only the button whose event is being sent is marked as at work. The others go off by
    // canSubmitReview, which refuses while a review runs.
    if (secondaryButton(label, e == "approve", forgeReviewBusy && forgeReviewEvent == e, canSubmitReview(e)))
      requestPullRequestReview(e);
    ImGui::PopID();
  }
  ImGui::PopID();
}

void PullRequestScreens::pullRequestDetailFooter() {
  const designPalette& p = frame().pal;
  gapY(10);
  const std::string close = locales::WorkbenchClose();
  const float w = ImGui::GetContentRegionAvail().x;
  const float bw = ghostButtonWidth(close);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect(at, ImVec2(at.x + w - bw - 8, at.y + 26), true);
  drawTextAt(dl, ImVec2(at.x, at.y + 6), locales::WorkbenchPullRequestDetailReviewHint(), 10.5f, p.TextFaint);
  dl->PopClipRect();
  ImGui::SetCursorScreenPos(ImVec2(at.x + w - bw, at.y));
  ImGui::PushID("pr-detail-footer");
  // Goes through closePullRequestDetail instead of only dropping the open flag, so texts are
  // cleared and a running load is disowned.
  if (ghostButton(close)) closePullRequestDetail();
  ImGui::PopID();
}

// The confirmations raised here: their wording, and what each runs once confirmed.

ConfirmEntry PullRequestScreens::confirmEntry(const MergePullRequestConfirm&) {
  std::string message = locales::WorkbenchPullRequestMergeConfirmMessage(
      forgeDetail.Title, std::to_string(forgeDetailFor), forgeDetail.Target);
  // The deletion is named only when it was asked for, together with the source branch it would
  // remove.
  if (forgeMergeDelete) message += " " + locales::WorkbenchPullRequestMergeConfirmDeleteBranch(forgeDetail.Source);
  return confirmEntryOf("iconCloud", false, ConfirmUndo::None, locales::WorkbenchPullRequestMergeConfirmTitle(),
                        message, locales::WorkbenchPullRequestMergeNote(), locales::WorkbenchPullRequestMergeConfirmAction(),
                        [this] { submitMergePullRequest(); });
}

ConfirmEntry PullRequestScreens::confirmEntry(const ReviewPullRequestConfirm&) {
  // One label serves both the message and the confirm button. It comes from the event stored by
  // requestPullRequestReview, which therefore has to be set before this runs.
  std::string action = reviewEventLabel(forgeReviewEvent);
  return confirmEntryOf(
      "iconCloud", false, ConfirmUndo::None, locales::WorkbenchPullRequestReviewConfirmTitle(),
      locales::WorkbenchPullRequestReviewConfirmMessage(action, forgeDetail.Title, std::to_string(forgeDetailFor)),
      locales::WorkbenchPullRequestReviewNote(), action, [this] { submitPullRequestReview(); });
}

}  // namespace fq::views
