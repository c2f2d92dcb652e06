// The pull-request list with the checks of one pull request, and the create
// dialog opened from its footer.
//
// Index:
//   [SECTION] Rules
//   [SECTION] List loads
//   [SECTION] Create
//   [SECTION] List dialog
//   [SECTION] Create dialog
#include "views/forge/pull_requests.h"
#include "views/frame/shown_repo.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <set>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/forge/forge_error_box.h"
#include "views/ui/format.h"
#include "views/ui/glyphs.h"
#include "views/ui/icons.h"
#include "views/frame/palette_command.h"
#include "views/ui/select_list.h"
#include "views/settings/settings_window_face.h"
#include "views/sync/sync_face.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"

namespace fq::views {

// [SECTION] Rules

std::string checksSummary(const std::string& state, int passed, int total) {
  // The counts are used only by the two states that show them. In both the first number is the
  // passed runs: "failing" with 3 of 5 passes 3 and 5, not the 2 that did not pass. An empty or
  // new state word reads as unknown.
  if (state == "passing") return locales::WorkbenchPullRequestsChecksPassing(std::to_string(passed), std::to_string(total));
  if (state == "failing") return locales::WorkbenchPullRequestsChecksFailing(std::to_string(passed), std::to_string(total));
  if (state == "pending") return locales::WorkbenchPullRequestsChecksPending();
  if (state == "none") return locales::WorkbenchPullRequestsChecksNone();
  return locales::WorkbenchPullRequestsChecksUnknown();
}
std::string checksSummary(const model::PullRequest& pr) {
  return checksSummary(pr.Checks.State, pr.Checks.Passed, pr.Checks.Total);
}
std::string checksSummary(const model::PullRequestChecks& checks) {
  return checksSummary(checks.State, checks.Passed, checks.Total);
}

// Matches the state words of checksSummary. "none" and unknown words stay muted, so a missing
// result looks neither good nor bad.
Color checksSummaryColor(const std::string& state) {
  const designPalette& p = frame().pal;
  if (state == "failing") return p.Danger;
  if (state == "passing") return p.Success;
  if (state == "pending") return p.Warning;
  return p.TextMuted;
}

Color checkRunColor(const std::string& conclusion) {
  const designPalette& p = frame().pal;
  // Built once on the first call, since the colour is looked up for each drawn row on each frame.
  // All words are lower case because the conclusion is lowered before the lookup.
  static const std::set<std::string> bad = {"error", "failed", "failure", "canceled", "cancelled", "timed-out",
                                            "timed_out"};
  // A skipped or neutral run counts as good. A run still going has no conclusion, is in neither
  // set and gets the muted colour.
  static const std::set<std::string> good = {"passed", "success", "skipped", "neutral"};
  const std::string c = base::ToLowerASCII(conclusion);
  if (bad.count(c)) return p.Danger;
  if (good.count(c)) return p.Success;
  return p.TextMuted;
}

std::string checkRunLabel(const std::string& word) {
  // Accepts conclusions and progress words alike, because checkRunRows passes whichever the run
  // has. Case, outer blanks and spelling variants are evened out: "Timed-Out " becomes "timed-out"
  // and gets the same label as "timed_out".
  const std::string w = base::ToLowerASCII(base::TrimSpace(word));
  if (w == "success" || w == "passed") return locales::WorkbenchPullRequestsCheckSuccess();
  if (w == "failure" || w == "failed" || w == "error") return locales::WorkbenchPullRequestsCheckFailure();
  if (w == "cancelled" || w == "canceled") return locales::WorkbenchPullRequestsCheckCancelled();
  if (w == "timed_out" || w == "timed-out") return locales::WorkbenchPullRequestsCheckTimedOut();
  if (w == "skipped") return locales::WorkbenchPullRequestsCheckSkipped();
  if (w == "neutral") return locales::WorkbenchPullRequestsCheckNeutral();
  if (w == "action_required" || w == "manual") return locales::WorkbenchPullRequestsCheckActionRequired();
  if (w == "stale") return locales::WorkbenchPullRequestsCheckStale();
  if (w == "in_progress" || w == "running") return locales::WorkbenchPullRequestsCheckInProgress();
  if (w == "queued" || w == "pending" || w == "waiting" || w == "requested" || w == "created" ||
      w == "waiting_for_resource" || w == "preparing" || w == "scheduled")
    return locales::WorkbenchPullRequestsCheckQueued();
  if (w == "completed") return locales::WorkbenchPullRequestsCheckCompleted();
  return locales::WorkbenchPullRequestsCheckUnknown();
}

std::string pullRequestStateLabel(const std::string& state) {
  // An empty result for an unknown word means "no badge": the list row and the detail header both
  // skip it.
  if (state == "open") return locales::WorkbenchPullRequestsStateOpen();
  if (state == "closed") return locales::WorkbenchPullRequestsStateClosed();
  if (state == "merged") return locales::WorkbenchPullRequestsStateMerged();
  return "";
}

namespace {

std::string providerName(const std::string& provider) {
  // An unknown provider gives an empty name. The callers rely on that to leave the name and its
  // separator out.
  if (provider == "github") return "GitHub";
  if (provider == "gitlab") return "GitLab";
  if (provider == "gitea") return "Gitea";
  if (provider == "bitbucket") return "Bitbucket";
  return "";
}

// Strips "/", " ·" and blanks from both ends, so a missing part leaves no separator.
std::string stripSeparators(std::string s) {
  auto strip = [](char c) { return c == '/' || c == ' ' || c == '\t'; };
  // Repeats until a pass removes nothing, because cutting a dot can bring a new blank to the edge.
  // " · octo/app" loses its blank and the dot in the first pass and the next blank in the second;
  // the third changes nothing and returns. It must end, since the text only gets shorter.
  for (;;) {
    const size_t before = s.size();
    while (!s.empty() && strip(s.front())) s.erase(s.begin());
    while (!s.empty() && strip(s.back())) s.pop_back();
    // The dot is two bytes in UTF-8, so the test on single characters above cannot match it and it
    // is removed as a string.
    constexpr std::string_view dot = "\xC2\xB7";
    if (base::HasPrefix(s, dot)) s.erase(0, dot.size());
    if (base::HasSuffix(s, dot)) s.erase(s.size() - dot.size());
    if (s.size() == before) return s;
  }
}

}  // namespace

std::string forgeProviderLabel(const std::string& provider, const std::string& detected) {
  // A provider set by hand wins, and the detected one is then not mentioned. With an empty setting
  // and "github" detected, the result is the automatic text followed by " · GitHub".
  if (!provider.empty()) return providerName(provider);
  std::string out = locales::SettingsForgeProviderAuto();
  if (const std::string d = providerName(detected); !d.empty()) out += " \xC2\xB7 " + d;
  return out;
}

std::string forgeRepoTitle(const model::ForgePullRequests& info) {
  // "github", "octo" and "app" give "GitHub · octo/app". With all three empty the slash and the
  // dot are stripped as well, so the result is empty and the list header draws no title.
  const std::string path = base::TrimSpaceCopy(info.Owner) + "/" + base::TrimSpaceCopy(info.Repo);
  return stripSeparators(providerName(info.Provider) + " \xC2\xB7 " + stripSeparators(path));
}

std::string forgeErrActionFor(const std::string& code) {
  // Sorts the codes by what can help: sign-in, token and support problems lead to the settings,
  // branch and remote problems get no button, and the rest, an empty code included, can be tried
  // again. The dialogs compare this label to choose what a press does.
  if (code == "forge_auth" || code == "forge_token" || code == "forge_no_token" || code == "forge_forbidden" ||
      code == "forge_unsupported")
    return locales::SettingsGit();
  if (code == "forge_branch" || code == "forge_no_remote") return "";
  return locales::WorkbenchRefresh();
}

void appendPullRequestPage(model::ForgePullRequests& into, const model::ForgePullRequests& page) {
  std::set<int64_t> listed;
  for (const model::PullRequest& pr : into.Items) listed.insert(pr.Number);
  // Pull requests can move between pages while the list is read, so a number already listed is
  // skipped and its first row stays. With 1, 2, 3 listed, a page of 3 and 4 adds only 4. The
  // insert also catches a repeat within the page itself.
  for (const model::PullRequest& pr : page.Items)
    if (listed.insert(pr.Number).second) into.Items.push_back(pr);
  // Moves on even if the page brought no new row, so the next load asks for the following page and
  // not the same one again.
  into.Page = page.Page;
  into.HasMore = page.HasMore;
  into.Capped = page.Capped;
  // A page that names no cap leaves the known one in place, as the dialog prints it under the
  // list.
  if (page.Cap > 0) into.Cap = page.Cap;
}

bool PullRequestScreens::canLoad() const {
  // The common condition for list and detail loads: a forge service, and a repository that is open
  // and not just being opened.
  return win->svc().Forge && !win->shownRepo().Root.empty() && !win->repoOpening();
}

void PullRequestScreens::openWeb(const std::string& url) {
  // Forge answers carry only web addresses; anything else was emptied on the way.
  if (base::IsBlank(url)) return;
  // Without a host window nothing happens; an error from the host is reported to the user.
  if (ports::Host* h = win->windowHost())
    if (Err err = h->OpenURL(url)) win->reportError(err);
}

// [SECTION] List loads

void PullRequestScreens::openPullRequests() {
  // A missing service is reported as an error, while a missing or still opening repository below
  // only makes the call do nothing.
  if (!win->svc().Forge) {
    win->reportError(apperr::New(apperr::Kind::Forge, "forge.open", "forge service is unavailable"));
    win->redraw();
    return;
  }
  if (win->shownRepo().Root.empty() || win->repoOpening()) return;
  forgeOpen = true;
  forgeLoadErr.clear();
  forgeErrCode.clear();
  // Rows, selection and checks may belong to the repository shown before, so they go before the
  // dialog is first drawn. The number 0 keeps the checks panel hidden.
  forgeInfo = {};
  forgeSelected = 0;
  forgeChecks = {};
  forgeChecksFor = 0;
  forgeMoreBusy = false;
  // A detail dialog left open would refer to a row of the old list.
  closePullRequestDetail();
  reloadPullRequests();
  win->redraw();
}

void PullRequestScreens::reloadPullRequests() {
  // A second reload while one runs is ignored. The buttons are already off then; the guard is for
  // callers such as a finished merge or create.
  if (forgeBusy || !canLoad()) return;
  const std::string repoID = win->shownRepo().ID;
  // Raising the number also disowns a page load under way, because loadMorePullRequests compares
  // against the same sequence.
  const uint64_t seq = ++forgeSeq;
  forgeBusy = true;
  // The error of the last load is history once the next one starts.
  forgeLoadErr.clear();
  forgeErrCode.clear();
  auto forge = win->svc().Forge;
  // No repository option: a completion for a repository no longer shown must
  // still run, to release the busy flag.
  win->background<model::ForgePullRequests>(
      "forge.pull_requests", {},
      [forge, repoID](const ctx::Context& c) { return forge->ListPullRequests(c, repoID); },
      [this, seq, repoID](Result<model::ForgePullRequests> r) {
        if (seq != forgeSeq.load()) return;
        forgeBusy = false;
        // A page load overtaken by this reload returns without clearing its own flag, so the flag
        // is cleared here. Otherwise "Load more" would stay off.
        forgeMoreBusy = false;
        if (win->shownRepo().ID != repoID) return;
        if (!r.ok()) {
          forgeLoadErr = errorText(r.error());
          forgeErrCode = apperr::CodeOf(r.error());
          // The rows of the last load may no longer be true: none stay under the error.
          forgeInfo = {};
          forgeSelected = 0;
          forgeChecks = {};
          forgeChecksFor = 0;
          // The checks being loaded belong to a row that is gone, so their answer is disowned.
          // That answer will then not clear the busy flag, which is why the next line does.
          ++forgeChecksSeq;
          forgeChecksBusy = false;
        } else {
          forgeLoadErr.clear();
          forgeErrCode.clear();
          forgeInfo = std::move(r).value();
          // The selection returns to the first row because the checks loaded below are those of
          // that row; highlight and panel have to name the same pull request.
          forgeSelected = 0;
          forgeChecks = {};
          forgeChecksFor = 0;
          if (!forgeInfo.Items.empty()) loadForgeChecks(forgeInfo.Items.front().Number);
        }
        win->redraw();
      });
}

void PullRequestScreens::loadMorePullRequests() {
  // A page is asked for only when the forge has more and the cap is not reached, and never beside
  // a reload, which would replace the rows the page is meant to extend.
  if (!win->svc().Forge || forgeMoreBusy || forgeBusy || !forgeInfo.HasMore || forgeInfo.Capped) return;
  const std::string repoID = win->shownRepo().ID;
  // Read without raising it: a reload can overtake a page load, but a page load must not disown a
  // reload.
  const uint64_t seq = forgeSeq.load();
  // Fixed before the work starts. With page 1 shown it asks for 2, and forgeInfo.Page moves only
  // when that page has been added.
  const int page = forgeInfo.Page + 1;
  forgeMoreBusy = true;
  auto forge = win->svc().Forge;
  win->background<model::ForgePullRequests>(
      "forge.pull_requests.more", {},
      [forge, repoID, page](const ctx::Context& c) { return forge->ListPullRequestsPage(c, repoID, page); },
      [this, seq, repoID](Result<model::ForgePullRequests> r) {
        // A reload started meanwhile owns the flags now.
        if (seq != forgeSeq.load()) return;
        forgeMoreBusy = false;
        if (win->shownRepo().ID != repoID) return;
        if (!r.ok()) {
          // Reported to the window and not stored in forgeLoadErr, so the rows stay without an
          // error box over them. Page and HasMore are unchanged, so the same page can be asked for
          // again.
          win->reportError(r.error());
        } else {
          appendPullRequestPage(forgeInfo, r.value());
        }
        win->redraw();
      });
}

void PullRequestScreens::loadForgeChecks(int64_t number) {
  if (!win->svc().Forge || number <= 0) return;
  const std::string repoID = win->shownRepo().ID;
  // The checks have a sequence of their own, apart from the list's: pressing Checks on another row
  // replaces the load under way, and the earlier answer is dropped however late it comes.
  const uint64_t seq = ++forgeChecksSeq;
  forgeChecksBusy = true;
  // Number and empty result are set at once, so the panel names the new pull request right away
  // and never shows the runs of the last one under it.
  forgeChecksFor = number;
  forgeChecks = {};
  auto forge = win->svc().Forge;
  // The row already carries its head commit: the pull request is not read again for it.
  std::string head;
  // If the number is not among the rows, the head stays empty and is passed on as such.
  for (const model::PullRequest& pr : forgeInfo.Items)
    if (pr.Number == number) head = pr.HeadSHA;
  win->background<model::PullRequestChecks>(
      "forge.checks", {},
      [forge, repoID, number, head](const ctx::Context& c) {
        return forge->PullRequestChecksAt(c, repoID, number, head);
      },
      [this, seq, repoID](Result<model::PullRequestChecks> r) {
        // An overtaken answer must not clear the busy flag, which now belongs to the newer load.
        if (seq != forgeChecksSeq.load()) return;
        forgeChecksBusy = false;
        if (win->shownRepo().ID != repoID) return;
        // On a failure the checks stay as emptied at the start, so the panel shows no runs from
        // before.
        if (!r.ok())
          win->reportError(r.error());
        else
          forgeChecks = std::move(r).value();
        win->redraw();
      });
}

std::string PullRequestScreens::forgeErrAction() const { return forgeErrActionFor(forgeErrCode); }

// [SECTION] Create

std::string PullRequestScreens::forgeBranch() const {
  // The live status comes first, and the repository record stands in while the status has no
  // branch.
  std::string b = base::TrimSpaceCopy(win->shown().status().Branch);
  if (b.empty()) b = base::TrimSpaceCopy(win->shownRepo().Branch);
  return b;
}

bool PullRequestScreens::canCreatePullRequest() const {
  // A detached or unborn HEAD has no branch to propose. The provider is filled by a list load and
  // emptied when one fails, so Create stays off until a load has succeeded.
  const model::Worktree& st = win->shown().status();
  return win->svc().Forge && !forgeInfo.Provider.empty() && !st.Detached && !st.Unborn && !forgeBranch().empty();
}

void PullRequestScreens::openCreatePullRequest() {
  if (!canCreatePullRequest()) return;
  // Taken once at opening. The dialog shows the source as plain text, so the proposal keeps this
  // branch even if another one is checked out later.
  forgeCreateSource = forgeBranch();
  // The forge's default branch is the proposed target, with "main" as the fallback; the user can
  // change it in the dialog.
  forgeCreateTarget = base::TrimSpaceCopy(forgeInfo.DefaultBranch);
  if (forgeCreateTarget.empty()) forgeCreateTarget = "main";
  forgeCreateTitle.clear();
  forgeCreateBody.clear();
  forgeCreateErr.clear();
  forgeCreateDraft = false;
  forgeCreateOpen = true;
  win->redraw();
  // Runs after the title is cleared and the dialog marked open, because the completion fills the
  // title only if it finds the dialog open and the title blank.
  loadForgeDefaultTitle();
}

void PullRequestScreens::loadForgeDefaultTitle() {
  auto git = win->svc().History;
  const std::string repoID = win->shownRepo().ID;
  if (!git || win->shownRepo().Root.empty()) return;
  model::HistoryRequest req;
  req.RepoID = repoID;
  // One commit is enough: its subject becomes the proposed title.
  req.Limit = 1;
  // Bound to the repository, unlike the forge loads above. No busy flag hangs on this completion,
  // so nothing stays locked if it does not run.
  win->background<model::HistoryPage>(
      "forge.default_title", {.repo = repoID},
      [git, req](const ctx::Context& c) { return git->History(c, req); },
      [this, repoID](Result<model::HistoryPage> r) {
        // A failed read, another repository, a closed dialog or a history without commits all
        // leave the title blank for the user to fill in. None of them is worth an error, as the
        // title is only a suggestion.
        if (!r.ok() || win->shownRepo().ID != repoID || !forgeCreateOpen || r.value().Commits.empty()) return;
        // The user may have typed a title while the history was read.
        if (!base::IsBlank(forgeCreateTitle)) return;
        forgeCreateTitle = r.value().Commits.front().Subject;
        win->redraw();
      });
}

void PullRequestScreens::requestCreatePullRequest() {
  // The checks work on trimmed copies, the same trimming submitCreatePullRequest applies: source
  // "main" against target " main " counts as the same branch.
  const std::string title = base::TrimSpaceCopy(forgeCreateTitle);
  const std::string source = base::TrimSpaceCopy(forgeCreateSource);
  const std::string target = base::TrimSpaceCopy(forgeCreateTarget);
  std::string problem;
  // Only the first problem is shown: title, then missing branches, then equal ones. The equality
  // test comes last because two empty names would be equal too.
  if (title.empty())
    problem = locales::WorkbenchCreatePullRequestTitleMissing();
  else if (source.empty() || target.empty())
    problem = locales::WorkbenchCreatePullRequestBranchMissing();
  else if (source == target)
    problem = locales::WorkbenchCreatePullRequestSameBranch();
  if (!problem.empty()) {
    forgeCreateErr = problem;
    win->redraw();
    return;
  }
  forgeCreateErr.clear();
  auto forge = win->svc().Forge;
  if (!forge || forgeCreateChecking || forgeCreateBusy) return;
  const std::string repoID = win->shownRepo().ID;
  // Turns the Create button off during the check, so repeated presses do not raise several
  // confirmations.
  forgeCreateChecking = true;
  win->background<model::ForgeSourceBranch>(
      "forge.source_branch", {},
      [forge, repoID, source](const ctx::Context& c) { return forge->SourceBranch(c, repoID, source); },
      [this, repoID, source](Result<model::ForgeSourceBranch> r) {
        forgeCreateChecking = false;
        // The answer is about one branch of one repository. If either has changed, or the dialog
        // was closed, no question is raised.
        if (win->shownRepo().ID != repoID || !forgeCreateOpen || base::TrimSpaceCopy(forgeCreateSource) != source)
          return;
        // A check that could not run holds nothing back: the forge itself
        // refuses a branch it does not have.
        CreatePullRequestConfirm ask;
        // Pushing is offered only if the check ran, found the branch missing and named a remote.
        // In all other cases UnpushedRemote stays empty, and the confirmation offers the plain
        // create.
        if (r.ok() && !r->Pushed && !r->Remote.empty()) ask.UnpushedRemote = r->Remote;
        win->requestConfirm(ask);
        win->redraw();
      });
  win->redraw();
}

void PullRequestScreens::pushThenCreatePullRequest(const std::string& remote) {
  if (remote.empty() || !forgeCreateOpen) return;
  // Set before the push starts, because pushEnded does nothing unless it finds this flag.
  forgeCreateAfterPush = true;
  syncFace->pushToRemote(remote);
  win->redraw();
}

void PullRequestScreens::pushEnded() {
  auto forge = win->svc().Forge;
  // Without a create waiting, a finished push has no meaning here.
  if (!forgeCreateAfterPush || !forge) return;
  // The user closed the dialog during the push, so the waiting create is given up and a later push
  // cannot set it off.
  if (!forgeCreateOpen) {
    forgeCreateAfterPush = false;
    return;
  }
  const std::string repoID = win->shownRepo().ID;
  const std::string source = base::TrimSpaceCopy(forgeCreateSource);
  // Also called when only the scan ended: the create waits for the branch.
  win->background<model::ForgeSourceBranch>(
      "forge.source_branch", {},
      [forge, repoID, source](const ctx::Context& c) { return forge->SourceBranch(c, repoID, source); },
      [this, repoID, source](Result<model::ForgeSourceBranch> r) {
        // The create goes ahead only when the forge side confirms the branch for the same
        // repository and source. In the other cases the flag is left as it is, so a later call can
        // check again.
        if (!forgeCreateAfterPush || !forgeCreateOpen || win->shownRepo().ID != repoID ||
            base::TrimSpaceCopy(forgeCreateSource) != source || !r.ok() || !r->Pushed)
          return;
        // Cleared before submitting, so another call of pushEnded does not send the create a
        // second time.
        forgeCreateAfterPush = false;
        submitCreatePullRequest();
      });
}

void PullRequestScreens::submitCreatePullRequest() {
  auto forge = win->svc().Forge;
  // Both the confirmation and the end of a push lead here; the busy flag lets only one of them
  // through at a time.
  if (!forge || forgeCreateBusy) return;
  model::CreatePullRequestRequest req;
  req.Title = base::TrimSpaceCopy(forgeCreateTitle);
  req.Body = base::TrimSpaceCopy(forgeCreateBody);
  req.Source = base::TrimSpaceCopy(forgeCreateSource);
  req.Target = base::TrimSpaceCopy(forgeCreateTarget);
  // A tick counts only where the forge has drafts: with DraftSupported off, a ticked box still
  // sends false.
  req.Draft = forgeInfo.DraftSupported && forgeCreateDraft;
  const std::string repoID = win->shownRepo().ID;
  forgeCreateBusy = true;
  // Sent once: a failure waits for the user to press the button again.
  win->background<model::PullRequest>(
      "forge.create", {},
      [forge, repoID, req](const ctx::Context& c) { return forge->CreatePullRequest(c, repoID, req); },
      [this](Result<model::PullRequest> r) {
        forgeCreateBusy = false;
        if (!r.ok()) {
          win->reportError(r.error());
          // The dialog stays open with title, text and branches, and shows the error at its top as
          // well as in the window.
          forgeCreateErr = errorText(r.error());
        } else {
          win->clearError();
          forgeCreateOpen = false;
          // The wait for a push ends with the pull request it was meant for, so the next push does
          // not create another one.
          forgeCreateAfterPush = false;
          forgeCreateErr.clear();
          win->ShowToast(locales::WorkbenchCreatePullRequestDone(std::to_string(r.value().Number)));
          // The new pull request enters the list through a fresh load and is not inserted by hand,
          // so order and checks come from the forge.
          reloadPullRequests();
        }
        win->redraw();
      });
  win->redraw();
}

// [SECTION] List dialog


void PullRequestScreens::pullRequestsModal() {
  if (!forgeOpen) return;
  win->designModal(
      forgeOpen, locales::WorkbenchPullRequestsTitle(),
      [this] {
        const designPalette& p = frame().pal;
        ImDrawList* dl = ImGui::GetWindowDrawList();
        // Header: provider and repository, host, refresh.
        {
          const ImVec2 at = ImGui::GetCursorScreenPos();
          drawIcon(dl, "iconCloud", ImVec2(at.x, at.y + 3), 14, col(p.TextMuted));
          ImGui::SetCursorScreenPos(ImVec2(at.x + 22, at.y + 2));
          const std::string title = forgeRepoTitle(forgeInfo);
          if (!title.empty()) {
            drawText(title, 11.5f, p.TextSoft);
            ImGui::SameLine(0, 8);
          }
          if (!forgeInfo.Host.empty()) drawText(forgeInfo.Host, 10.5f, p.TextFaint, Stack::Mono);
          const std::string refresh = locales::WorkbenchPullRequestsRefresh();
          const float right = at.x + ImGui::GetContentRegionAvail().x;
          // A reload over rows already shown says so here; the rows stay.
          if (forgeBusy && !forgeInfo.Items.empty()) {
            spinner(ImVec2(right - 28 - 14, at.y + 9), 6, p.TextMuted);
            probeItem("pr-list-refreshing", ImVec2(right - 48, at.y), ImVec2(right - 34, at.y + 18));
          }
          ImGui::SetCursorScreenPos(ImVec2(right - 28, at.y - 2));
          ImGui::PushID("pr-header");
          // The icon alone fits the corner; the word is its tooltip.
          if (toolButton("iconRefresh", "", "", false, refresh.c_str(), !forgeBusy)) reloadPullRequests();
          ImGui::PopID();
          gapY(8);
        }
        // Load error.
        if (!forgeLoadErr.empty()) {
          const std::string action = forgeErrAction();
          if (forgeErrorBox(forgeLoadErr, action, "pr-err")) {
            // The label stands for the action: Refresh loads the list again, and the other label
            // that has a button opens the forge settings.
            if (action == locales::WorkbenchRefresh())
              reloadPullRequests();
            else
              settingsWindowFace->openForgeSettings();
          }
          gapY(8);
        }
        // Body.
        if (forgeBusy && forgeInfo.Items.empty()) {
          gapY(18);
          const ImVec2 at = ImGui::GetCursorScreenPos();
          spinner(ImVec2(at.x + 7, at.y + 8), 6, p.TextMuted);
          ImGui::SetCursorScreenPos(ImVec2(at.x + 22, at.y));
          drawText(locales::WorkbenchPullRequestsLoading(), 10.5f, p.TextMuted);
          gapY(18);
        } else if (!forgeInfo.Items.empty()) {
          // At most the forge's cap of rows, each with its own buttons. The
          // highlight is the checks panel's row, which only Checks moves: the
          // list is handed a copy of it.
          int cursor = forgeSelected;
          std::set<std::string> chosen;
          SelectListRows rows;
          rows.count = forgeInfo.Items.size();
          // Rows are keyed by pull-request number and not by position, so a key keeps its meaning
          // when a reload changes the order.
          rows.key = [this](size_t i) { return std::to_string(forgeInfo.Items[i].Number); };
          SelectListOptions opts;
          // Two more than the 42 that pullRequestRow fills, which leaves a narrow gap between
          // highlighted rows.
          opts.rowHeight = 44;
          opts.size = ImVec2(0, 300);
          const SelectListResult res =
              selectList("##pull-requests", SelectListBinding{&cursor, &chosen}, rows, opts,
                         [this](const SelectListRow& row) {
                           pullRequestRow(static_cast<int>(row.index), forgeInfo.Items[row.index]);
                         });
          int64_t open = 0;
          // The click is read after the list has been drawn, and the index is turned into a number
          // at once. The negative value stands for no click.
          if (res.clicked >= 0) open = forgeInfo.Items[static_cast<size_t>(res.clicked)].Number;
          if (open > 0) openPullRequestDetail(open);
          if (forgeInfo.HasMore || forgeInfo.Capped) {
            gapY(6);
            if (forgeInfo.HasMore) {
              ImGui::PushID("pr-more");
              if (ghostButton(locales::WorkbenchPullRequestsLoadMore(), !forgeMoreBusy && !forgeBusy))
                loadMorePullRequests();
              ImGui::PopID();
              ImGui::SameLine(0, 10);
            }
            if (forgeMoreBusy) {
              const ImVec2 at = ImGui::GetCursorScreenPos();
              spinner(ImVec2(at.x + 7, at.y + 12), 6, p.TextMuted);
              ImGui::Dummy(ImVec2(14, 24));
              ImGui::SameLine(0, 10);
            }
            const std::string cap = locales::WorkbenchPullRequestsCap(std::to_string(forgeInfo.Cap));
            const float cw = textSize(cap, 10.5f).x;
            // Puts the cap text at the right edge, but never left of the button or spinner already
            // on the line.
            ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - cw));
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 5);
            drawText(cap, 10.5f, p.TextFaint);
          }
        } else if (forgeLoadErr.empty()) {
          gapY(14);
          drawWrapped(locales::WorkbenchPullRequestsEmpty(), 11.5f, p.TextMuted);
          gapY(14);
        }
        if (forgeChecksFor > 0) forgeChecksDetail();
        // Footer.
        gapY(10);
        ImGui::PushID("pr-footer");
        if (ghostButton(locales::WorkbenchPullRequestsRefresh(), !forgeBusy)) reloadPullRequests();
        const std::string create = locales::WorkbenchCreatePullRequest(), close = locales::WorkbenchClose();
        // Width of Create, the gap of 8 and Close. The 24 is added to the ghost width because
        // Create is drawn as a secondary button: 120 and 60 give 120 + 24 + 8 + 60 = 212 kept free
        // at the right.
        const float right = ghostButtonWidth(create) + 24 + 8 + ghostButtonWidth(close);
        ImGui::SameLine(0, 8);
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - right));
        if (secondaryButton(create, false, false, canCreatePullRequest())) openCreatePullRequest();
        ImGui::SameLine(0, 8);
        if (ghostButton(close)) {
          forgeOpen = false;
          forgeChecksFor = 0;
          // The detail dialog is opened from this list and does not outlive it.
          closePullRequestDetail();
        }
        ImGui::PopID();
      },
      760, 0, "pull-requests");
  // Closed during this very frame, the dialog is still on screen; one more frame is needed to
  // remove it.
  if (!forgeOpen) win->redraw();
}

void PullRequestScreens::pullRequestRow(int index, const model::PullRequest& pr) {
  const designPalette& p = frame().pal;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  const float h = 42;
  if (index == forgeSelected) dl->AddRectFilled(at, ImVec2(at.x + w, at.y + h), col(p.SurfaceWarm), 4);
  // The three buttons carry the same labels in each row, so the number is what tells their ids
  // apart.
  ImGui::PushID(static_cast<int>(pr.Number));
  const std::string details = locales::WorkbenchPullRequestDetailAction();
  const std::string checks = locales::WorkbenchPullRequestsChecks();
  const std::string open = locales::WorkbenchPullRequestsOpen();
  // Three buttons and the two gaps of 9 between them. The sum fixes both the text width and the
  // place where the buttons start, so a fourth button must be added here too.
  const float buttons = ghostButtonWidth(details) + ghostButtonWidth(checks) + ghostButtonWidth(open) + 2 * 9;
  const float checksW = 160;
  std::vector<std::string> badges;
  if (const std::string s = pullRequestStateLabel(pr.State); !s.empty()) badges.push_back(s);
  if (pr.Draft) badges.push_back(locales::WorkbenchPullRequestsDraft());
  float badgesW = 0;
  for (const std::string& b : badges) badgesW += textSize(b, 10).x + 14 + 6;
  // What remains for title and meta after number, badges, checks summary, buttons and gaps: 700
  // wide with 60 of badges and 220 of buttons leaves 177. The floor of 40 keeps the clip area from
  // turning negative in a narrow list.
  const float textW = std::max(40.f, w - 7 - 44 - 9 - badgesW - checksW - 9 - buttons - 14);
  dl->PushClipRect(at, ImVec2(at.x + w, at.y + h), true);
  drawTextAt(dl, ImVec2(at.x + 7, at.y + 7), "#" + std::to_string(pr.Number), 10.5f, p.TextFaint, Stack::Mono);
  const float tx = at.x + 7 + 44 + 9;
  // Nested in the clip of the whole row, so a long title ends before the badges.
  dl->PushClipRect(ImVec2(tx, at.y), ImVec2(tx + textW, at.y + h), true);
  drawTextAt(dl, ImVec2(tx, at.y + 5), pr.Title, 11.5f, p.Text);
  std::string meta = locales::WorkbenchPullRequestsMeta(pr.Author, pr.Source, pr.Target);
  if (pr.UpdatedAt != model::ForgeTime{})
    meta += " \xC2\xB7 " + formatRelativeTime(pr.UpdatedAt, win->clocks().Wall());
  drawTextAt(dl, ImVec2(tx, at.y + 23), meta, 10.5f, p.TextMuted);
  dl->PopClipRect();
  float bx = tx + textW + 9;
  for (const std::string& b : badges) {
    const float bw = textSize(b, 10).x + 14;
    dl->AddRectFilled(ImVec2(bx, at.y + 8), ImVec2(bx + bw, at.y + 26), col(p.ChromeAlt), 9);
    drawTextAt(dl, ImVec2(bx + 7, at.y + 10), b, 10, p.TextSoft);
    probeItem("pr-badge:" + std::to_string(pr.Number) + ":" + b, ImVec2(bx, at.y + 8), ImVec2(bx + bw, at.y + 26));
    bx += bw + 6;
  }
  const std::string summary = checksSummary(pr);
  const float sw = textSize(summary, 10.5f).x;
  // Ends the summary 23 left of the buttons while it is at most 160 wide. With a row of 700 and
  // 220 of buttons, a text of 100 starts at 357, and one of 200 is treated as 160 and starts at
  // 297.
  const float sx = at.x + w - buttons - 14 - 9 - std::min(checksW, sw);
  drawTextAt(dl, ImVec2(sx, at.y + 8), summary, 10.5f, checksSummaryColor(pr.Checks.State));
  dl->PopClipRect();
  if (win->probing()) {
    probeItem("pr-row:" + std::to_string(pr.Number), at, ImVec2(at.x + w, at.y + h));
    probeItem("pr-checks-summary:" + std::to_string(pr.Number) + ":" + summary, ImVec2(sx, at.y + 8),
              ImVec2(sx + sw, at.y + 22));
  }
  ImGui::SetCursorScreenPos(ImVec2(at.x + w - buttons - 7, at.y + 8));
  if (ghostButton(details)) openPullRequestDetail(pr.Number);
  if (win->probing())
    probeItem("pr-details:" + std::to_string(pr.Number), ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  ImGui::SameLine(0, 9);
  // Off only for the row whose checks are being loaded. Other rows stay on, and pressing one
  // replaces that load.
  if (ghostButton(checks, !(forgeChecksBusy && forgeChecksFor == pr.Number))) {
    // The highlight marks the row shown in the checks panel, so it moves here and not when the
    // details are opened.
    forgeSelected = index;
    loadForgeChecks(pr.Number);
    win->redraw();
  }
  ImGui::SameLine(0, 9);
  if (ghostButton(open, !base::IsBlank(pr.URL))) openWeb(pr.URL);
  ImGui::PopID();
}

void PullRequestScreens::forgeChecksDetail() {
  const designPalette& p = frame().pal;
  gapY(10);
  drawText(locales::WorkbenchPullRequestsChecksFor(std::to_string(forgeChecksFor)), 10.5f, p.TextMuted, Stack::UI,
           Weight::Bold);
  ImGui::SameLine(0, 8);
  // The checks were emptied when the load began, so a summary now would describe nothing; the
  // spinner takes its place.
  if (forgeChecksBusy) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    spinner(ImVec2(at.x + 7, at.y + 7), 6, p.TextMuted);
    ImGui::Dummy(ImVec2(14, 14));
  } else {
    drawText(checksSummary(forgeChecks), 10.5f, p.TextMuted);
  }
  gapY(2);
  // With no runs the summary line above says all there is, and no empty box is drawn.
  if (forgeChecksBusy || forgeChecks.Runs.empty()) return;
  checkRunRows("##pr-check-runs", forgeChecks.Runs, 110);
}

// The check runs of a pull request, one clipped row each: name, verdict and Open.
void PullRequestScreens::checkRunRows(const char* id, const std::vector<model::PullRequestCheck>& runs, float height) {
  const designPalette& p = frame().pal;
  ImGui::BeginChild(id, ImVec2(0, height), false);
  ListClipper clip;
  // Must equal the 27 by which each row moves the cursor at its end, since the clipper works out
  // from it which rows are in view.
  clip.Begin(static_cast<int>(runs.size()), 27);
  while (clip.Step()) {
    for (int i = clip.DisplayStart; i < clip.DisplayEnd; ++i) {
      const model::PullRequestCheck& run = runs[static_cast<size_t>(i)];
      ImGui::PushID(i);
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const float w = ImGui::GetContentRegionAvail().x;
      const std::string open = locales::WorkbenchPullRequestsOpen();
      // The conclusion counts once there is one, else the status: "in_progress" without a
      // conclusion reads as in progress. The colour below looks at the conclusion alone, so such a
      // run stays muted.
      const std::string word = checkRunLabel(run.Conclusion.empty() ? run.Status : run.Conclusion);
      const float ow = ghostButtonWidth(open), ww = textSize(word, 10.5f).x;
      ImDrawList* dl = ImGui::GetWindowDrawList();
      // Verdict and button are measured first, and the name gets the rest. In a row of 500 with a
      // button of 60 and a word of 80, the name is clipped at 338, the word starts at 346 and the
      // button at 434.
      dl->PushClipRect(at, ImVec2(at.x + w - ow - ww - 22, at.y + 26), true);
      drawTextAt(dl, ImVec2(at.x + 6, at.y + 6), run.Name, 10.5f, p.TextSoft);
      dl->PopClipRect();
      drawTextAt(dl, ImVec2(at.x + w - ow - ww - 14, at.y + 6), word, 10.5f, checkRunColor(run.Conclusion));
      ImGui::SetCursorScreenPos(ImVec2(at.x + w - ow - 6, at.y));
      if (ghostButton(open, !base::IsBlank(run.URL))) openWeb(run.URL);
      ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + 27));
      // The cursor was only set, not moved by an item; the empty item makes the child window count
      // the row's height.
      ImGui::Dummy(ImVec2(0, 0));
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
}

// [SECTION] Create dialog

void PullRequestScreens::createPullRequestModal() {
  if (!forgeCreateOpen) return;
  win->designModal(
      forgeCreateOpen, locales::WorkbenchCreatePullRequestTitle(),
      [this] {
        const designPalette& p = frame().pal;
        const float w = ImGui::GetContentRegionAvail().x;
        if (!forgeCreateErr.empty()) {
          drawWrapped(forgeCreateErr, 10.5f, p.Danger);
          gapY(6);
        }
        drawText(locales::WorkbenchCreatePullRequestTitleLabel(), 10.5f, p.TextMuted);
        textField("##pr-create-title", forgeCreateTitle, locales::WorkbenchCreatePullRequestTitlePlaceholder(), -1,
                  Stack::UI, 12, !forgeCreateBusy, ImGui::IsWindowAppearing());
        gapY(8);
        // Two columns with 10 between them: a width of 520 gives 255 each.
        const float half = (w - 10) / 2;
        const ImVec2 row = ImGui::GetCursorScreenPos();
        drawText(locales::WorkbenchCreatePullRequestSource(), 10.5f, p.TextMuted);
        ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + 24));
        // Text and not a field, because the source is the branch taken when the dialog was opened.
        drawText(forgeCreateSource, 11.5f, p.TextSoft, Stack::Mono);
        probeItem("pr-create-source:" + forgeCreateSource, ImVec2(row.x, row.y + 22), ImVec2(row.x + half, row.y + 40));
        ImGui::SetCursorScreenPos(ImVec2(row.x + half + 10, row.y));
        drawText(locales::WorkbenchCreatePullRequestTarget(), 10.5f, p.TextMuted);
        ImGui::SetCursorScreenPos(ImVec2(row.x + half + 10, row.y + 18));
        textField("##pr-create-target", forgeCreateTarget, locales::WorkbenchCreatePullRequestTarget(), half,
                  Stack::Mono, 11.5f, !forgeCreateBusy);
        gapY(8);
        drawText(locales::WorkbenchCreatePullRequestBody(), 10.5f, p.TextMuted);
        {
          ImGui::BeginDisabled(forgeCreateBusy);
          const ImVec2 at = ImGui::GetCursorScreenPos();
          ImGui::InputTextMultiline("##pr-create-body", &forgeCreateBody, ImVec2(w, 90));
          if (forgeCreateBody.empty())
            drawTextAt(ImGui::GetWindowDrawList(), ImVec2(at.x + 8, at.y + 6),
                       locales::WorkbenchCreatePullRequestBodyPlaceholder(), 11.5f, p.TextFaint);
          probeItem(locales::WorkbenchCreatePullRequestBodyPlaceholder(), at, ImVec2(at.x + w, at.y + 90),
                    !forgeCreateBusy);
          ImGui::EndDisabled();
        }
        gapY(8);
        const bool drafts = forgeInfo.DraftSupported;
        // Locked for a forge without drafts, while the hint beside it says why.
        // submitCreatePullRequest applies the same rule to the request.
        ImGui::BeginDisabled(forgeCreateBusy || !drafts);
        ImGui::Checkbox((locales::WorkbenchCreatePullRequestDraft() + "###pr-create-draft").c_str(), &forgeCreateDraft);
        probeItem(locales::WorkbenchCreatePullRequestDraft(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                  !forgeCreateBusy && drafts);
        ImGui::EndDisabled();
        ImGui::SameLine(0, 8);
        drawText(drafts ? locales::WorkbenchCreatePullRequestDraftHint()
                        : locales::WorkbenchCreatePullRequestDraftUnsupported(),
                 10.5f, drafts ? p.TextMuted : p.TextFaint, Stack::UI, Weight::Regular,
                 ImGui::GetContentRegionAvail().x);
        gapY(12);
        const std::string cancel = locales::ActionCancel(), create = locales::WorkbenchCreatePullRequest();
        const float buttons = ghostButtonWidth(cancel) + 8 + primaryButtonWidth(create);
        ImGui::Dummy(ImVec2(std::max(0.f, w - buttons), 1));
        ImGui::SameLine(0, 0);
        ImGui::PushID("pr-create-footer");
        // Cancel is off while the create is being sent, since it can no longer be taken back.
        // Otherwise it also drops the wait for a push, so that the push ends without creating
        // anything.
        if (ghostButton(cancel, !forgeCreateBusy)) {
          forgeCreateOpen = false;
          forgeCreateAfterPush = false;
          forgeCreateErr.clear();
          win->redraw();
        }
        ImGui::SameLine(0, 8);
        const bool working = forgeCreateBusy || forgeCreateChecking;
        // Only a blank title turns the button off. Problems with the branches are found on the
        // press and explained in the dialog.
        if (primaryActionButton(create, working, !working && !base::IsBlank(forgeCreateTitle)))
          requestCreatePullRequest();
        ImGui::PopID();
      },
      560, 0, "create-pull-request");
}

// Draws the error with an optional button and returns true on the frame it is pressed. It only
// reports the press; the caller decides what the action does. The id keeps the buttons of
// different boxes apart, as their labels can be equal.
bool forgeErrorBox(const std::string& err, const std::string& action, const char* id) {
  const designPalette& p = frame().pal;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float w = ImGui::GetContentRegionAvail().x;
  const float bw = action.empty() ? 0 : ghostButtonWidth(action) + 10;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The text wraps in what is left after 32 for the icon, 10 at the right and the button: 600 wide
  // with a button of 80 leaves 600 - 42 - 90 = 468. Measuring and drawing have to use the same
  // width, or the box would not fit its text.
  const ImVec2 ts = textSize(err, 10.5f, Stack::UI, Weight::Regular, w - 42 - bw);
  // At least 26 plus 16 of padding, so the button fits beside a short message: text 14 high gives
  // a box of 42, text 60 high one of 76.
  const float h = std::max(ts.y, 26.f) + 16;
  dl->AddRectFilled(at, ImVec2(at.x + w, at.y + h), col(p.DangerWash), 6);
  drawIcon(dl, "iconWarning", ImVec2(at.x + 10, at.y + 9), 14, col(p.Danger));
  drawTextAt(dl, ImVec2(at.x + 32, at.y + 8), err, 10.5f, p.Danger, Stack::UI, Weight::Regular, w - 42 - bw);
  probeItem(err, at, ImVec2(at.x + w, at.y + h), true, "Danger");
  bool pressed = false;
  if (!action.empty()) {
    ImGui::SetCursorScreenPos(ImVec2(at.x + w - bw, at.y + (h - 26) / 2));
    ImGui::PushID(id);
    pressed = ghostButton(action);
    ImGui::PopID();
  }
  // Drawing went through the draw list, so the cursor is set below the box by hand. No item
  // follows here; callers add their own gap or empty item.
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + h));
  return pressed;
}

// The confirmations raised here: their wording, and what each runs once confirmed.

ConfirmEntry PullRequestScreens::confirmEntry(const CreatePullRequestConfirm& p) {
  // Two questions share one type. A named remote means the branch is not pushed yet, so confirming
  // pushes first and creates afterwards. The remote is copied into the action, because the
  // reference need not outlive this call.
  if (!p.UnpushedRemote.empty())
    return confirmEntryOf("iconCloud", false, ConfirmUndo::NothingLost, locales::WorkbenchCreatePullRequestTitle(),
                          locales::WorkbenchCreatePullRequestUnpushedMessage(forgeCreateSource, p.UnpushedRemote),
                          locales::WorkbenchCreatePullRequestUnpushedNote(),
                          locales::WorkbenchCreatePullRequestPushAndCreate(),
                          [this, remote = p.UnpushedRemote] { pushThenCreatePullRequest(remote); });
  return confirmEntryOf("iconCloud", false, ConfirmUndo::NothingLost, locales::WorkbenchCreatePullRequestTitle(),
                        locales::WorkbenchCreatePullRequestConfirmMessage(forgeCreateSource, forgeCreateTarget),
                        locales::WorkbenchCreatePullRequestNote(), locales::WorkbenchCreatePullRequest(),
                        [this] { submitCreatePullRequest(); });
}

void PullRequestScreens::paletteCommands(PaletteSink& sink) {
  // Outside a repository the command is not listed at all; inside one without a forge service it
  // is listed but disabled, with the reason beside it.
  if (!sink.facts().inRepo) return;
  paletteCommand& c = sink.add(paletteSlot::PullRequests, locales::WorkbenchPullRequests(), "", "iconCloud",
                               [this] { openPullRequests(); });
  if (!win->svc().Forge) disablePaletteCommand(c, locales::WorkbenchPullRequestsUnavailable());
}

}  // namespace fq::views
