// Error messages by code, the error banner state and its recovery buttons.
#include <algorithm>
#include <array>

#include "locales/catalog_gen.h"
#include "model/batch.h"
#include "model/forge.h"
#include "views/frame/app.h"
#include "views/frame/error_kinds.h"
#include "views/ui/catalog.h"
#include "views/ui/modal.h"

#include "base/text.h"

namespace fq::views {
namespace {

using K = apperr::Kind;

// What the window does with each kind of error: the catalogue text it shows,
// whether its banner outlives a successful status refresh (the user still has
// something to do about it), and what the banner offers, in the banner's order.
// Every kind has its row: a kind added to the list without one fails the
// frame's tests.
const std::vector<ErrorKindRow> kKindRows = {
    {K::Internal, "errorsInternal", false, {Offer::Terminal}},
    {K::AIAuth, "errorsAIAuth", true, {Offer::AISettings, Offer::AISignIn}},
    {K::AIDenied, "errorsAIDenied", true, {Offer::AISettings}},
    {K::AIExited, "errorsAIExited", true, {Offer::AISettings}},
    {K::AIProtocol, "errorsAIProtocol", true, {Offer::AISettings}},
    {K::AISecret, "errorsAISecret", false, {}},
    {K::AITimeout, "errorsAIProtocol", true, {Offer::AISettings}},
    {K::AIUnconfigured, "errorsAIUnconfigured", true, {Offer::AISettings}},
    {K::AIUnsupported, "errorsAIUnsupported", false, {}},
    {K::Cancelled, "errorsCancelled", false, {}},
    {K::Conflict, "errorsConflict", false, {Offer::Terminal}},
    {K::Database, "errorsDatabase", false, {Offer::Terminal}},
    {K::Dialog, "errorsDialog", false, {Offer::Terminal}},
    {K::Editor, "errorsEditor", false, {Offer::Terminal}},
    {K::ExportInsideGit, "errorsExportInsideGit", false, {Offer::Terminal}},
    {K::Files, "errorsFiles", false, {Offer::Terminal}},
    {K::FilesExists, "errorsFilesExists", false, {Offer::Terminal}},
    {K::FilesFolder, "errorsFilesFolder", false, {Offer::Terminal}},
    {K::FilesOutside, "errorsFilesOutside", false, {Offer::Terminal}},
    {K::FilesSearch, "errorsFilesSearch", false, {Offer::Terminal}},
    {K::FilesTooLarge, "errorsFilesTooLarge", false, {Offer::Terminal}},
    {K::Forge, "errorsForge", true, {Offer::Terminal}},
    {K::ForgeAuth, "errorsForgeAuth", true, {Offer::ForgeSettings, Offer::Terminal}},
    {K::ForgeBranch, "errorsForgeBranch", true, {Offer::Terminal}},
    {K::ForgeDraftUnsupported, "errorsForgeDraftUnsupported", true, {Offer::Terminal}},
    {K::ForgeForbidden, "errorsForgeForbidden", true, {Offer::ForgeSettings, Offer::Terminal}},
    {K::ForgeMergeBlocked, "errorsForgeMergeBlocked", true, {Offer::Terminal}},
    {K::ForgeMergeConflict, "errorsForgeMergeConflict", true, {Offer::Terminal}},
    {K::ForgeMergeUnsupported, "errorsForgeMergeUnsupported", true, {Offer::Terminal}},
    {K::ForgeNetwork, "errorsForgeNetwork", true, {Offer::Terminal}},
    {K::ForgeNoRemote, "errorsForgeNoRemote", true, {Offer::Terminal}},
    {K::ForgeNoToken, "errorsForgeNoToken", true, {Offer::ForgeSettings, Offer::Terminal}},
    {K::ForgeNotFound, "errorsForgeNotFound", true, {Offer::Terminal}},
    {K::ForgeRateLimit, "errorsForgeRateLimit", true, {Offer::Terminal}},
    {K::ForgeRejected, "errorsForgeRejected", true, {Offer::Terminal}},
    {K::ForgeReviewBodyRequired, "errorsForgeReviewBody", false, {Offer::Terminal}},
    {K::ForgeReviewBodyTooLong, "errorsForgeReviewBodyLong", false, {Offer::Terminal}},
    {K::ForgeReviewClosed, "errorsForgeReviewClosed", false, {Offer::Terminal}},
    {K::ForgeReviewUnsupported, "errorsForgeReviewUnsupported", false, {Offer::Terminal}},
    {K::ForgeTLS, "errorsForgeTLS", true, {Offer::Terminal}},
    {K::ForgeToken, "errorsForgeToken", true, {Offer::ForgeSettings}},
    {K::ForgeUnsupported, "errorsForgeUnsupported", true, {Offer::ForgeSettings, Offer::Terminal}},
    {K::Git, "errorsGit", true, {Offer::GitOutput, Offer::Terminal}},
    {K::GitAuth, "errorsGitAuth", true, {Offer::GitSettings, Offer::CopySSHCheck, Offer::GitOutput, Offer::Terminal}},
    {K::GitBare, "errorsGitBare", true, {Offer::Terminal}},
    {K::GitBinaryMissing, "errorsGitBinaryMissing", false, {Offer::Terminal}},
    {K::GitBinaryNotExecutable, "errorsGitBinaryNotExecutable", false, {Offer::Terminal}},
    {K::GitBinaryNotGit, "errorsGitBinaryNotGit", false, {Offer::Terminal}},
    {K::GitBisect, "errorsGitBisect", false, {Offer::Terminal}},
    {K::GitBisectBusy, "errorsGitBisectBusy", false, {Offer::Terminal}},
    {K::GitBisectCommand, "errorsGitBisectCommand", false, {Offer::Terminal}},
    {K::GitBisectRange, "errorsGitBisectRange", false, {Offer::Terminal}},
    {K::GitBisectRev, "errorsGitBisectRev", false, {Offer::Terminal}},
    {K::GitBisectShell, "errorsGitBisectShell", false, {Offer::Terminal}},
    {K::GitBundleInvalid, "errorsGitBundleInvalid", false, {Offer::Terminal}},
    {K::GitBundleTooLarge, "errorsGitBundleTooLarge", false, {Offer::Terminal}},
    {K::GitConflict, "errorsGitConflict", true, {Offer::Conflicts, Offer::Terminal}},
    {K::GitDirty, "errorsGitDirty", true, {Offer::Terminal}},
    {K::GitFileTransport, "errorsGitFileTransport", false, {Offer::Terminal}},
    {K::GitHook, "errorsGitHook", true, {Offer::GitOutput, Offer::HookRetry, Offer::Terminal}},
    {K::GitHookScript, "errorsGitHookScript", false, {Offer::Terminal}},
    {K::GitIdentity, "errorsGitIdentity", true, {Offer::CopyIdentity, Offer::Terminal}},
    {K::GitLFS, "errorsGitLFS", false, {Offer::Terminal}},
    {K::GitLFSFailed, "errorsGitLFSFailed", false, {Offer::Terminal}},
    {K::GitLFSLocked, "errorsGitLFSLocked", false, {Offer::Terminal}},
    {K::GitLFSProtocol, "errorsGitLFSProtocol", false, {Offer::Terminal}},
    {K::GitLFSUnsupported, "errorsGitLFSUnsupported", false, {Offer::Terminal}},
    {K::GitLockBusy, "errorsGitLockBusy", true, {Offer::Refresh, Offer::Terminal}},
    {K::GitLocked, "errorsGitLocked", true, {Offer::ClearLocks, Offer::Terminal}},
    {K::GitMergeTree, "errorsGitMergeTree", true, {Offer::Terminal}},
    {K::GitMissing, "errorsGitMissing", true, {Offer::GitSettings, Offer::Terminal}},
    {K::GitMixedEndings, "errorsGitMixedEndings", false, {Offer::Terminal}},
    {K::GitNetwork, "errorsGitNetwork", true, {Offer::GitOutput, Offer::Fetch, Offer::Terminal}},
    {K::GitNotRepo, "errorsGitNotRepo", true, {Offer::OtherFolder, Offer::Terminal}},
    {K::GitPatch, "errorsGitPatch", false, {Offer::Terminal}},
    {K::GitRangeDiffUnsupported, "errorsGitRangeDiff", false, {Offer::Terminal}},
    {K::GitRejected, "errorsGitRejected", true, {Offer::Terminal}},
    {K::GitRemoteCommand, "errorsGitRemoteCommand", false, {Offer::Terminal}},
    {K::GitRemoteOption, "errorsGitRemoteOption", false, {Offer::Terminal}},
    {K::GitRerere, "errorsGitRerere", true, {Offer::Terminal}},
    {K::GitRestore, "errorsGitRestore", true, {Offer::Recovery, Offer::RevealSnapshot, Offer::Terminal}},
    {K::GitSigning, "errorsGitSigning", true, {Offer::SigningSettings, Offer::Terminal}},
    {K::GitSigningFormat, "errorsGitSigningFormat", false, {Offer::Terminal}},
    {K::GitSigningKeyInvalid, "errorsGitSigningKeyInvalid", false, {Offer::Terminal}},
    {K::GitSigningKeyMissing, "errorsGitSigningKeyMissing", false, {Offer::Terminal}},
    {K::GitSigningKeyOutside, "errorsGitSigningKeyOutside", false, {Offer::Terminal}},
    {K::GitSigningUnsupported, "errorsGitSigningUnsupported", false, {Offer::Terminal}},
    {K::GitSnapshot, "errorsGitSnapshot", true, {Offer::Recovery, Offer::RevealSnapshot, Offer::Terminal}},
    {K::GitSnapshotKept, "errorsGitSnapshotKept", true, {Offer::Recovery, Offer::Terminal}},
    {K::GitSplitDirty, "errorsGitSplitDirty", true, {Offer::Terminal}},
    {K::GitSplitPlan, "errorsGitSplitPlan", true, {Offer::Terminal}},
    {K::GitSplitRebaseMerge, "errorsGitSplitRebaseMerge", true, {Offer::Terminal}},
    {K::GitSplitRebaseMoved, "errorsGitSplitRebaseMoved", true, {Offer::Terminal}},
    {K::GitSplitUnsupported, "errorsGitSplitUnsupported", true, {Offer::Terminal}},
    {K::GitSplitVerify, "errorsGitSplitVerify", true, {Offer::Terminal}},
    // The diff's own words for the same refusal.
    {K::GitStageWhitespace, "workbenchDiffWSStageOff", false, {Offer::Terminal}},
    {K::GitStale, "errorsGitStale", false, {Offer::Terminal}},
    {K::GitStashFailed, "errorsGitStashFailed", false, {Offer::Terminal}},
    {K::GitStashIndex, "errorsGitStashIndex", false, {Offer::Terminal}},
    {K::GitStashUnsupported, "errorsGitStashUnsupported", false, {Offer::Terminal}},
    {K::GitStrandedCommits, "errorsGitStrandedCommits", false, {Offer::Terminal}},
    {K::GitTimeout, "errorsGitTimeout", false, {Offer::Terminal}},
    {K::GitUndo, "errorsGitUndo", true, {Offer::CopyUndoReset, Offer::GitOutput, Offer::Terminal}},
    {K::GitUnmergedBranch, "errorsGitUnmergedBranch", true, {Offer::Terminal}},
    {K::GitUnrelated, "errorsGitUnrelated", true, {Offer::Terminal}},
    {K::GitWorktreeLocked, "errorsGitWorktreeLocked", false, {Offer::Terminal}},
    {K::IO, "errorsIO", false, {Offer::Terminal}},
    {K::MCP, "errorsMCP", false, {Offer::Terminal}},
    {K::MCPApproval, "errorsMCPApproval", false, {Offer::Terminal}},
    {K::MCPPort, "errorsMCPPort", false, {Offer::Terminal}},
    {K::MCPPortRange, "errorsMCPPortRange", false, {}},
    {K::NoChooser, "errorsNoChooser", false, {Offer::Terminal}},
    {K::NotConfigured, "errorsInternal", false, {Offer::Terminal}},
    {K::NotFound, "errorsNotFound", false, {Offer::Terminal}},
    {K::PushPreflightBlocked, "errorsPushPreflightBlocked", true, {Offer::Terminal}},
    {K::PushPreflightConfirm, "errorsPushPreflightConfirm", true, {Offer::Terminal}},
    {K::PushPreflightRef, "errorsPushPreflightRef", true, {Offer::Terminal}},
    {K::PushPreflightRemote, "errorsPushPreflightRemote", true, {Offer::Terminal}},
    {K::PushPreflightRequired, "errorsPushPreflightRequired", true, {Offer::Terminal}},
    {K::PushPreflightUnsupported, "errorsPushPreflightUnsupported", true, {Offer::Terminal}},
    {K::QuickOpen, "errorsQuickOpen", false, {Offer::Terminal}},
    {K::ReviewBase, "errorsReviewBase", false, {Offer::Terminal}},
    {K::ReviewEmpty, "errorsReviewEmpty", false, {Offer::Terminal}},
    {K::ReviewUnsupported, "errorsReviewUnsupported", false, {Offer::Terminal}},
    {K::RewriteMissing, "errorsRewriteMissing", false, {Offer::Terminal}},
    {K::Shortcut, "errorsShortcut", false, {Offer::Terminal}},
    {K::Update, "errorsUpdate", false, {Offer::Terminal}},
    {K::Validation, "errorsValidation", false, {}},
    {K::WorkspaceSearchInvalid, "errorsWorkspaceSearchInvalid", false, {Offer::Terminal}},
    {K::WorkspaceSearchRegex, "errorsWorkspaceSearchRegex", false, {Offer::Terminal}},
};

// Looks the row up through an index built once, on the first call, so a lookup costs one array
// access instead of a walk over the table. The index holds pointers into kKindRows, which stay
// valid because that table is const and never grows. A kind's numeric value is its slot, so the
// values must run from 0 to below the size of AllKinds(); nothing here checks the range.
const ErrorKindRow& rowOf(apperr::Kind kind) {
  static const std::vector<const ErrorKindRow*> byKind = [] {
    // Slots start out null, so a kind without a row can be told apart from one that has it. If two
    // rows named the same kind, the later one would take the slot.
    std::vector<const ErrorKindRow*> v(apperr::AllKinds().size(), nullptr);
    for (const ErrorKindRow& r : kKindRows) v[static_cast<size_t>(r.Kind)] = &r;
    return v;
  }();
  const ErrorKindRow* r = byKind[static_cast<size_t>(kind)];
  // A kind without a row is shown as the table's first row, so Internal has to stay at the front
  // of kKindRows.
  return r ? *r : kKindRows.front();
}

// The texts of forge failures that name the host or quote the answer; empty
// where the kind's own text says it all.
std::string forgeFailureText(apperr::Kind kind, const Err& err) {
  // Null when the error carries no forge failure record, which ends the matter for kinds that have
  // nothing to do with a forge.
  const auto* f = err.As<model::ForgeFailure>();
  if (!f) return "";
  // The row of this kind has the same catalogue key, but only this path fills in the host.
  if (kind == K::ForgeTLS) return msg::T("errorsForgeTLS", {msg::Arg("host", f->Host)});
  // Only the general Forge kind quotes the answer; kinds such as ForgeAuth or ForgeRateLimit keep
  // their own text even when a status is at hand. A status of 0 gives nothing to quote, so the
  // general text stands.
  if (kind != K::Forge || f->Status == 0) return "";
  const std::string status = std::to_string(f->Status);
  // Redirects are sorted out before the message is looked at: a 302 gets the redirect text with
  // host and "302", and whatever message came with it is not shown.
  if (f->Status >= 300 && f->Status < 400)
    return msg::T("errorsForgeRedirect", {msg::Arg("host", f->Host), msg::Arg("status", status)});
  // A 500 without a message shows host and status; the same status with a message falls to the
  // next return, which quotes it too.
  if (f->Message.empty()) return msg::T("errorsForgeStatus", {msg::Arg("host", f->Host), msg::Arg("status", status)});
  return msg::T("errorsForgeStatusMessage",
                {msg::Arg("host", f->Host), msg::Arg("status", status), msg::Arg("message", f->Message)});
}

}  // namespace

const std::vector<ErrorKindRow>& errorKindRows() { return kKindRows; }

const ErrorKindRow& errorKindRow(apperr::Kind kind) { return rowOf(kind); }

// The banner keeps its error as a stored name (errorCode), so keepsErrorBanner and bannerButtons
// come in here, while errorText has the error itself and looks up by kind.
const ErrorKindRow& errorKindRow(std::string_view storedName) {
  return rowOf(apperr::KindNamed(storedName).value_or(apperr::Kind::Internal));
}

// Words an error in the language in force at the time of the call. The switch handles kinds whose
// text depends on more than the kind, such as the operation or the message; a case that breaks
// falls through to the table's key. reportError stores the result, and rewordBanner calls this
// again with the kept error after a change of language, so the text must depend on nothing but the
// error and the language.
std::string errorText(const Err& err) {
  if (!err) return "";
  const apperr::Kind kind = apperr::KindOf(err);
  switch (kind) {
    // Two situations share this kind, and only the error's words tell them apart: files still
    // holding conflict markers, or a conflict as such. The search is for that exact English
    // phrase, so rewording it where the error is made would silently bring back the general text.
    case K::GitConflict:
      return msg::T(err.Text().find("conflict markers remain") != std::string::npos ? "errorsGitMarkers"
                                                                                     : "errorsGitConflict");
    case K::GitDirty: {
      // Only a switch is retried by switching; a pop, merge or pull onto the
      // same changes is simply run again.
      const std::string& op = apperr::AsError(err)->Op;
      // Matched as part of the operation's name, so an op containing ".switch" or "checkout" gets
      // errorsGitDirty and another op gets errorsGitDirtyRetry. Renaming an operation can
      // therefore change the text the user reads.
      const bool switching = op.find(".switch") != std::string::npos || op.find("checkout") != std::string::npos;
      // A submodule's removal names the work it would lose, not a switch.
      if (op == "git.submodule.remove") return msg::T("errorsGitDirtySubmodule");
      return msg::T(switching ? "errorsGitDirty" : "errorsGitDirtyRetry");
    }
    case K::GitLocked:
      // A lock that no git holds any more: the banner's Clear locks is the way on.
      if (apperr::AsError(err)->Msg.find(model::kLockLeftOver) != std::string::npos)
        return msg::T("errorsGitLockedLeftOver");
      // A lock without the left-over marker in its message keeps the row's general text.
      break;
    case K::GitStashFailed: {
      // A restore of stash parts puts nothing back when a write fails, unlike
      // the partial stash, whose rollback the shared text promises.
      const std::string& op = apperr::AsError(err)->Op;
      // Compared whole, unlike the switch test above: other stash operations that fail with this
      // kind keep the shared text.
      if (op == "git.stash.restore-selection.apply" || op == "git.stash.restore-selection.restore")
        return msg::T("errorsGitStashRestorePartial");
      break;
    }
    // This case returns in every run, so the row's key for AIExited is never used here without its
    // detail.
    case K::AIExited:
      // How the agent ended and its last words are all the user has to go on.
      return msg::T("errorsAIExited", {msg::Arg("detail", apperr::AsError(err)->Msg)});
    default:
      // The remaining kinds are offered to the forge wording first. Only an empty answer goes on
      // to the table, so a forge text wins over the row's key.
      if (std::string text = forgeFailureText(kind, err); !text.empty()) return text;
      break;
  }
  // The key need not be unique to the kind: AITimeout shows the text of AIProtocol, and
  // GitStageWhitespace borrows one from the diff.
  const std::string_view key = rowOf(kind).Key;
  // The generic text alone leaves the user nothing to act on; the operation's
  // own words say what failed.
  if (key == "errorsInternal") return msg::T(std::string(key)) + " " + err.Text();
  return msg::T(std::string(key));
}

// Puts an error on the banner, replacing the one before. A null error changes nothing: it does not
// clear what is shown, which is clearError's work. Callers that want extra buttons raise them
// after this call, because it drops forgetRecentPath and the missing-upstream block; the diverged
// block, the batch banner and the abort command are left as they were.
void App::reportError(const Err& err) {
  if (!err) return;
  errorMsg = errorText(err);
  errorCode = apperr::CodeOf(err);
  // The error itself is kept beside its text so that rewordBanner can word it again; errorLanguage
  // records which language the text is in and keeps that from happening on every frame.
  errorErr = err;
  errorLanguage = msg::Language();
  errorInSettings = settingsActing;
  // Remembers which overlay was on top when the error came, which is 0 again once clearError has
  // run.
  errorDialog = topOverlay();
  // Assigned both ways, so the Pull and Force push buttons of a rejected push disappear as soon as
  // a different kind of error is reported.
  pushRejected = apperr::Is(err, apperr::Kind::GitRejected);
  forgetRecentPath.clear();
  // A GitDirty error does not raise this block, it only leaves one that is already up;
  // setBannerBlock raises it. With GitDirty the two calls may therefore come in either order,
  // while another kind of error takes the block down.
  if (!apperr::Is(err, apperr::Kind::GitDirty)) branchDirtyBlock = false;
  noUpstreamBlock = false;
}

// The status is read again even though the operation failed, since git can stop half-way with
// files or refs already changed. With a null error the refresh still runs.
void App::gitOpFailed(const Err& err) {
  reportError(err);
  workbench.refreshGit();
}

// Takes down the message together with the extra state that adds buttons or keeps the banner up.
// Button actions call it before they start their work, so that an error raised by that work is not
// wiped by its own button.
void App::clearError() {
  abortCopyCmd.clear();
  errorMsg.clear();
  errorCode.clear();
  // Has to go with the text: while an error is still held, rewordBanner would bring its message
  // back at the next change of language. errorLanguage may keep its old value, as it is read only
  // while an error is held.
  errorErr = nullptr;
  errorInSettings = false;
  errorDialog = 0;
  forgetRecentPath.clear();
  pushRejected = divergedBlock = branchDirtyBlock = noUpstreamBlock = gitBatchBanner = false;
}

// Says whether the banner must survive a status refresh that succeeds. Anything that still offers
// the user a way on, such as a block, a command to copy, a path to forget or a batch, keeps it
// whatever the error's kind.
bool App::keepsErrorBanner() const {
  if (pushRejected || branchDirtyBlock || noUpstreamBlock || divergedBlock) return true;
  if (!abortCopyCmd.empty() || !forgetRecentPath.empty() || gitBatchBanner) return true;
  // Without such state the kind's row decides: GitAuth stays, GitTimeout goes. Text the window
  // worded itself has no code and is not kept.
  return !errorCode.empty() && errorKindRow(errorCode).Kept;
}

// Raises or lowers one extra state of the banner. Two of the blocks only add to the message
// already there; the other three bring their own message and replace it. A new block must either
// return from the switch or set `flag`, because the last line writes through that pointer.
void App::setBannerBlock(BannerBlock block, bool on, const std::string& text) {
  bool* flag = nullptr;
  switch (block) {
    // Only adds its buttons, so the message of the error that led here stays; `text` is not used.
    case BannerBlock::BranchDirty:
      branchDirtyBlock = on;
      return;
    // Here `text` is the command to be copied, not a message. Lowering the block empties it, and
    // an empty command is what bannerButtons takes for "no button".
    case BannerBlock::AbortCommand:
      abortCopyCmd = on ? text : std::string();
      return;
    case BannerBlock::NoUpstream:
      flag = &noUpstreamBlock;
      break;
    case BannerBlock::Diverged:
      flag = &divergedBlock;
      break;
    case BannerBlock::Batch:
      flag = &gitBatchBanner;
      break;
  }
  // The new message takes the place of the error, so code and error are emptied: otherwise the old
  // kind's buttons would stand beside it and a change of language would bring the old text back.
  // Having no error behind it, this message is not reworded either. Lowering a block leaves the
  // message alone and only drops the flag.
  if (on) {
    errorMsg = text;
    errorCode.clear();
    errorErr = nullptr;
    errorInSettings = settingsActing;
  }
  *flag = on;
}

// Builds the banner's buttons from the current state on each call; errorBanner hands them to
// bannerRow, which runs the clicked one after drawing. The order here is the order on screen:
// blocks first, then the kind's offers, then what stale data, an aborted operation or a batch
// adds, with the terminal and Close at the end. Actions run after this function has returned, so
// they capture `this` and copies, never references to locals.
std::vector<BannerButton> App::bannerButtons() {
  std::vector<BannerButton> rows;
  const std::string& code = errorCode;
  const bool repo = !shownState.gitRepo.Root.empty();
  auto redraw = [this] {
    if (host) host->Refresh();
  };
  // Returns an action instead of copying at once. The text is held by value, so it is still there
  // at the click even if the member it came from has been emptied.
  auto copy = [this, redraw](std::string text) {
    return [this, text, redraw] {
      if (host) host->Copy(text);
      toastMsg = locales::WorkbenchIdentityCopied();
      redraw();
    };
  };
  auto gitOutput = [this] {
    clearError();
    outputPanel.openOutput();
  };
  // A push refused by the remote and a branch known to have diverged leave the same two ways on.
  if (pushRejected || divergedBlock) {
    rows.push_back({"workbenchPull", [this] {
                      clearError();
                      sync.syncPull();
                    }});
    // Does not clear the banner, unlike Pull, so the choice between the two is still on screen
    // after the request.
    rows.push_back({"workbenchForcePush", [this] { sync.requestForcePush(); }});
  }
  // Both buttons only lead to a tab, where the user commits or stashes; nothing is stashed by the
  // click itself.
  if (branchDirtyBlock) {
    rows.push_back({"workbenchChanges", [this] {
                      clearError();
                      showWorkbenchTab(WorkbenchTab::Changes);
                    }});
    rows.push_back({"workbenchStashCreate", [this] {
                      clearError();
                      showWorkbenchTab(WorkbenchTab::Stashes);
                    }});
  }
  if (noUpstreamBlock)
    rows.push_back({"workbenchSetUpstreamAction", [this, redraw] {
                      clearError();
                      // The push is not started here: the click raises the confirmation, and
                      // clearError before it has already lowered the block.
                      requestConfirm(PushUpstreamConfirm{});
                      redraw();
                    }});
  // A banner without a code ends up with the row for unknown names, Internal's, whose single offer
  // is the terminal; the test near the end decides whether that one is shown.
  const ErrorKindRow& row = errorKindRow(code);
  // Only noted in the loop and added after it, so the terminal comes behind the buttons that do
  // not depend on the error's kind.
  bool terminal = false;
  for (Offer offer : row.Offers) {
    switch (offer) {
      case Offer::GitSettings:
        rows.push_back({"workbenchAuthOpenSettings", [this] { settingsWindow.openGitSettings(); }});
        break;
      case Offer::OtherFolder:
        rows.push_back({"workbenchChooseOtherFolder", [this] {
                          clearError();
                          welcome.openRepoDialog();
                        }});
        // "View help" opens the project's pages, which a build without an address has not.
        if (!meta.ProductURL.empty())
          rows.push_back({"workbenchOpenHelp", [this] {
                            // The outcome is dropped on purpose with the cast: a page that does
                            // not open leaves no new error.
                            if (host) (void)host->OpenURL(meta.ProductURL);
                          }});
        break;
      case Offer::AISettings:
        rows.push_back({"workbenchAIOpenSettings", [this] { settingsWindow.openAISettings(); }});
        break;
      case Offer::CopySSHCheck:
        rows.push_back({"workbenchAuthCopySSH", [this, redraw] {
                          if (host) host->Copy("ssh-add -l");
                          // Written out rather than made with `copy`, because it shows a different
                          // toast.
                          toastMsg = locales::WorkbenchAuthSSHCopied();
                          redraw();
                        }});
        break;
      case Offer::GitOutput:
        if (repo) rows.push_back({"workbenchGitOutput", gitOutput});
        break;
      case Offer::Fetch:
        if (repo)
          rows.push_back({"workbenchFetch", [this] {
                            clearError();
                            sync.syncFetchRemote("");
                          }});
        break;
      case Offer::Refresh:
        if (repo)
          rows.push_back({"workbenchRefresh", [this] {
                            clearError();
                            workbench.refreshGit();
                          }});
        break;
      case Offer::ClearLocks:
        // Leaves the switch, not the loop. Inside a repository a GitLocked error gives Clear
        // locks, Refresh, Git output, Terminal and Close, in that order, when no other state adds
        // a button; without one only Close is left.
        if (!repo) break;
        rows.push_back({"workbenchLockClear", [this] { batchDialog.openLockRecovery(); }});
        rows.push_back({"workbenchRefresh", [this] {
                          clearError();
                          workbench.refreshGit();
                        }});
        rows.push_back({"workbenchGitOutput", gitOutput});
        break;
      case Offer::Conflicts:
        rows.push_back({"workbenchConflicts", [this] {
                          clearError();
                          showWorkbenchTab(WorkbenchTab::Changes);
                        }});
        break;
      case Offer::CopyIdentity:
        // The commands are copied, not run, because the name and address in them are placeholders
        // the user has to fill in first.
        rows.push_back({"workbenchIdentityCopyName", copy("git config --global user.name \"Your Name\"")});
        rows.push_back({"workbenchIdentityCopyEmail", copy("git config --global user.email \"you@example.com\"")});
        break;
      case Offer::HookRetry:
        rows.push_back({"workbenchHookRetry", [this] {
                          clearError();
                          workbench.commitWithOptions(false);
                        }});
        // Retrying commits at once, but leaving the hooks out asks first. The banner stays up
        // meanwhile, so cancelling the question loses neither the message nor the retry.
        rows.push_back({"workbenchHookSkip", [this, redraw] {
                          requestConfirm(SkipHooksConfirm{});
                          redraw();
                        }});
        break;
      case Offer::CopyUndoReset:
        // A soft reset moves the branch back by one commit and leaves the index and the files as
        // they are, so the undone commit's changes end up staged.
        rows.push_back({"workbenchUndoCopyReset", copy("git reset --soft HEAD^1")});
        break;
      case Offer::Recovery:
        rows.push_back({"workbenchRecovery", [this] {
                          clearError();
                          recoveryPanel.openRecovery();
                        }});
        break;
      case Offer::SigningSettings:
        rows.push_back({"settingsGit", [this] {
                          clearError();
                          settingsWindow.openGitSettings();
                        }});
        break;
      case Offer::AISignIn:
        rows.push_back({"settingsAISignIn", [this] {
                          clearError();
                          settingsWindow.openAISettings();
                        }});
        break;
      case Offer::ForgeSettings:
        rows.push_back({"settingsGit", [this] {
                          clearError();
                          settingsWindow.openForgeSettings();
                        }});
        break;
      case Offer::RevealSnapshot:
        // The path comes from the last snapshot in the shown state, not from the error; without
        // one the button is left out.
        if (shownState.gitLastSnapshot.Path.empty()) break;
        rows.push_back({"workbenchRevealSnapshot", [this, path = shownState.gitLastSnapshot.Path] {
                          if (!host) return;
                          // Snapshot paths are stored relative to the repository with forward slashes.
                          std::string p = path;
                          // With the root "/work/repo", a stored "a/b.patch" is revealed as
                          // "/work/repo/a/b.patch", while a path that starts with a slash is used
                          // as it is.
                          if (!p.empty() && p[0] != '/') p = shownState.gitRepo.Root + "/" + p;
                          host->Reveal(p);
                        }});
        break;
      case Offer::Terminal:
        terminal = repo;  // last but Close, after the rows below
        break;
    }
  }
  if (!forgetRecentPath.empty())
    rows.push_back({"workbenchForgetRecent", [this, path = forgetRecentPath] {
                      clearError();
                      workbench.forgetRecent(path);
                    }});
  // These three refreshes depend on stale or failed data and not on the error's kind. Each reloads
  // its own part (status, history, diff), so more than one can show at once under the same label.
  if (shownState.gitStatusStale && repo) rows.push_back({"workbenchRefresh", [this] { workbench.refreshGit(); }});
  if (history.gitHistoryStale && repo) rows.push_back({"workbenchRefresh", [this] { history.reloadHistory(); }});
  if (diffView.gitDiffFailed && !shownState.gitSelectedPath.empty())
    rows.push_back({"workbenchRefresh", [this] { diffView.loadGitDiff(); }});
  if (!abortCopyCmd.empty()) rows.push_back({"workbenchAbortCopyCommand", copy(abortCopyCmd)});
  // The outcome is tested before it is read, as the batch banner can be up without one. Preparing
  // the retry is offered only when the outcome reports locks.
  if (gitBatchBanner && batchDialog.gitBatchOutcome && batchDialog.gitBatchOutcome->Locked)
    rows.push_back({"workbenchBatchFixLocks", [this] { batchDialog.prepareBatchRetry(); }});
  if (gitBatchBanner)
    rows.push_back({"workbenchBatchDetails", [this, redraw] {
                      // Only sets the flag; the details dialog is drawn with the other screen
                      // dialogs, hence the redraw.
                      batchDialog.gitBatchOpen = true;
                      redraw();
                    }});
  // A refusal worded by the window itself ("Write a commit message first.")
  // has no code and nothing a shell could do about it.
  const bool windowsOwnWords = code.empty() && !branchDirtyBlock && !noUpstreamBlock && !divergedBlock &&
                               abortCopyCmd.empty() && !gitBatchBanner;
  // A diverged branch has no code but does have a block, so inside a repository it still gets the
  // terminal: Pull, Force push, Terminal, Close.
  if (terminal && !windowsOwnWords)
    rows.push_back({"workbenchTerminal", [this, redraw] {
                      if (!host) return;
                      // A terminal that does not open replaces the current banner with its own
                      // error.
                      if (Err err = host->OpenTerminal(shownState.gitRepo.Root)) reportError(err);
                      redraw();
                    }});
  // Added without a condition, so the list is never empty and the banner can be dismissed whatever
  // it shows.
  rows.push_back({"actionClose", [this, redraw] {
                    clearError();
                    redraw();
                  }});
  return rows;
}

}  // namespace fq::views
