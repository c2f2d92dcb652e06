// Error messages by code, the error banner state and its recovery buttons.
#include <algorithm>
#include <array>

#include "locales/catalog_gen.h"
#include "model/batch.h"
#include "model/forge.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/ui/modal.h"

#include "base/text.h"

namespace fq::views {
namespace {

const std::vector<std::string> kKnownCodes = {
    // general
    "cancelled", "conflict", "database", "editor", "io", "not_found", "quick_open", "rewrite_missing", "shortcut",
    "export_inside_git", "update", "validation",
    // desktop
    "dialog", "no_chooser",
    // git
    "git", "git_auth", "git_bare", "git_binary_missing", "git_binary_not_executable", "git_binary_not_git",
    "git_bisect", "git_bisect_busy", "git_bisect_command", "git_bisect_range",
    "git_bisect_rev", "git_bisect_shell", "git_bundle_invalid", "git_bundle_too_large", "git_conflict", "git_dirty",
    "git_file_transport", "git_hook", "git_hook_script", "git_identity", "git_lfs", "git_lfs_failed", "git_lfs_locked",
    "git_lfs_protocol",
    "git_lfs_unsupported", "git_lock_busy", "git_locked", "git_merge_tree", "git_missing", "git_mixed_endings", "git_network",
    "git_not_repo", "git_patch", "git_range_diff_unsupported", "git_rejected", "git_remote_command",
    "git_remote_option", "git_rerere", "git_restore",
    "git_signing", "git_signing_format", "git_signing_key_invalid", "git_signing_key_missing",
    "git_signing_key_outside", "git_signing_unsupported", "git_snapshot", "git_snapshot_kept", "git_split_dirty",
    "git_split_plan", "git_split_rebase_merge", "git_split_rebase_moved", "git_split_unsupported", "git_split_verify", "git_stage_whitespace", "git_stale",
    "git_stash_failed", "git_stash_index", "git_stash_unsupported", "git_timeout", "git_undo", "git_unmerged_branch",
    "git_unrelated", "git_worktree_locked",
    // agent
    "ai_auth", "ai_denied", "ai_exited", "ai_protocol", "ai_secret", "ai_timeout", "ai_unconfigured", "ai_unsupported",
    // automation server
    "mcp", "mcp_approval", "mcp_port",
    // forge
    "forge", "forge_auth", "forge_branch", "forge_draft_unsupported", "forge_forbidden", "forge_merge_blocked",
    "forge_merge_conflict", "forge_merge_unsupported", "forge_network", "forge_no_remote", "forge_no_token",
    "forge_not_found", "forge_rate_limit", "forge_rejected", "forge_review_body_required",
    "forge_review_body_too_long", "forge_review_closed", "forge_review_unsupported", "forge_tls", "forge_token",
    "forge_unsupported",
    // files
    "files", "files_exists", "files_folder", "files_outside", "files_search", "files_too_large",
    // push preflight
    "push_preflight_blocked", "push_preflight_confirm", "push_preflight_ref", "push_preflight_remote",
    "push_preflight_required", "push_preflight_unsupported",
    // review
    "review_base", "review_empty", "review_unsupported",
    // workspace search
    "workspace_search_invalid", "workspace_search_regex"};

// Codes whose banner survives a successful status refresh: the user still has
// something to do about them.
constexpr std::array<std::string_view, 57> kKept = {
    "git", "git_auth", "git_bare", "git_conflict", "git_dirty", "git_hook", "git_identity", "git_lock_busy", "git_locked",
    "git_merge_tree", "git_missing", "git_network", "git_not_repo", "git_rejected", "git_rerere", "git_restore",
    "git_signing", "git_snapshot", "git_snapshot_kept", "git_split_dirty", "git_split_plan", "git_split_rebase_merge",
    "git_split_rebase_moved", "git_split_unsupported", "git_split_verify", "git_undo", "git_unmerged_branch",
    "git_unrelated", "ai_auth", "ai_denied", "ai_exited", "ai_protocol", "ai_timeout", "ai_unconfigured", "forge",
    "forge_auth", "forge_branch",
    "forge_draft_unsupported", "forge_forbidden", "forge_merge_blocked", "forge_merge_conflict",
    "forge_merge_unsupported", "forge_network", "forge_no_remote", "forge_no_token", "forge_not_found",
    "forge_rate_limit", "forge_rejected", "forge_tls", "forge_token", "forge_unsupported", "push_preflight_blocked",
    "push_preflight_confirm", "push_preflight_ref", "push_preflight_remote", "push_preflight_required",
    "push_preflight_unsupported"};

bool isKnown(std::string_view code) {
  return std::find(kKnownCodes.begin(), kKnownCodes.end(), code) != kKnownCodes.end();
}

bool oneOf(std::string_view code, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), code) != set.end();
}

// The texts of forge failures that name the host or quote the answer; empty
// where the code's own text says it all.
std::string forgeFailureText(std::string_view code, const Err& err) {
  const auto* f = err.As<model::ForgeFailure>();
  if (!f) return "";
  if (code == "forge_tls") return msg::T("errorsForgeTLS", {msg::Arg("host", f->Host)});
  if (code != "forge" || f->Status == 0) return "";
  const std::string status = std::to_string(f->Status);
  if (f->Status >= 300 && f->Status < 400)
    return msg::T("errorsForgeRedirect", {msg::Arg("host", f->Host), msg::Arg("status", status)});
  if (f->Message.empty()) return msg::T("errorsForgeStatus", {msg::Arg("host", f->Host), msg::Arg("status", status)});
  return msg::T("errorsForgeStatusMessage",
                {msg::Arg("host", f->Host), msg::Arg("status", status), msg::Arg("message", f->Message)});
}

}  // namespace

const std::vector<std::string>& knownErrorCodes() { return kKnownCodes; }

bool terminalHelps(std::string_view code) {
  // A cancel asks nothing of the user, and neither an agent nor the system's
  // credential store is reached from a shell in the repository.
  if (code == "cancelled" || code == "forge_token") return false;
  return !code.starts_with("ai_");
}

bool keptBannerCode(std::string_view code) { return std::find(kKept.begin(), kKept.end(), code) != kKept.end(); }

std::string errorKeyForCode(std::string_view code) {
  if (code == "ai_timeout") return "errorsAIProtocol";
  if (code == "git_range_diff_unsupported") return "errorsGitRangeDiff";
  if (code == "forge_review_body_required") return "errorsForgeReviewBody";
  if (code == "forge_review_body_too_long") return "errorsForgeReviewBodyLong";
  // The diff's own words for the same refusal.
  if (code == "git_stage_whitespace") return "workbenchDiffWSStageOff";
  if (!isKnown(code)) return "errorsInternal";
  std::string key = "errors";
  size_t start = 0;
  while (start <= code.size()) {
    size_t end = code.find('_', start);
    if (end == std::string_view::npos) end = code.size();
    std::string word(code.substr(start, end - start));
    if (word == "ai" || word == "lfs" || word == "mcp" || word == "io" || word == "tls") {
      for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      key += word;
    } else if (!word.empty()) {
      word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
      key += word;
    }
    start = end + 1;
  }
  return key;
}

std::string errorCodeOf(const Err& err) {
  if (!err) return "";
  const apperr::Error* e = apperr::AsError(err);
  if (!e || e->Code.empty()) return "internal";
  return e->Code;
}

std::string errorText(const Err& err) {
  if (!err) return "";
  std::string code = errorCodeOf(err);
  if (code == "git_conflict") {
    return msg::T(err.Text().find("conflict markers remain") != std::string::npos ? "errorsGitMarkers"
                                                                                   : "errorsGitConflict");
  }
  if (code == "git_dirty") {
    // Only a switch is retried by switching; a pop, merge or pull onto the
    // same changes is simply run again.
    const std::string& op = apperr::AsError(err)->Op;
    const bool switching = op.find(".switch") != std::string::npos || op.find("checkout") != std::string::npos;
    // A submodule's removal names the work it would lose, not a switch.
    if (op == "git.submodule.remove") return msg::T("errorsGitDirtySubmodule");
    return msg::T(switching ? "errorsGitDirty" : "errorsGitDirtyRetry");
  }
  // A lock that no git holds any more: the banner's Clear locks is the way on.
  if (code == "git_locked" && apperr::AsError(err)->Msg.find(model::kLockLeftOver) != std::string::npos) {
    return msg::T("errorsGitLockedLeftOver");
  }
  if (code == "git_stash_failed") {
    // A restore of stash parts puts nothing back when a write fails, unlike
    // the partial stash, whose rollback the shared text promises.
    const std::string& op = apperr::AsError(err)->Op;
    if (op == "git.stash.restore-selection.apply" || op == "git.stash.restore-selection.restore") {
      return msg::T("errorsGitStashRestorePartial");
    }
  }
  if (code.starts_with("forge")) {
    if (std::string text = forgeFailureText(code, err); !text.empty()) return text;
  }
  // How the agent ended and its last words are all the user has to go on.
  if (code == "ai_exited") return msg::T("errorsAIExited", {msg::Arg("detail", apperr::AsError(err)->Msg)});
  const std::string key = errorKeyForCode(code);
  // The generic text alone leaves the user nothing to act on; the operation's
  // own words say what failed.
  if (key == "errorsInternal") return msg::T(key) + " " + err.Text();
  return msg::T(key);
}

void App::reportError(const Err& err) {
  if (!err) return;
  errorMsg = errorText(err);
  errorCode = errorCodeOf(err);
  errorErr = err;
  errorLanguage = msg::Language();
  errorInSettings = settingsActing;
  errorDialog = topOverlay();
  pushRejected = apperr::Is(err, "git_rejected");
  forgetRecentPath.clear();
  if (!apperr::Is(err, "git_dirty")) branchDirtyBlock = false;
  noUpstreamBlock = false;
}

void App::gitOpFailed(const Err& err) {
  reportError(err);
  workbench.refreshGit();
}

void App::clearError() {
  abortCopyCmd.clear();
  errorMsg.clear();
  errorCode.clear();
  errorErr = nullptr;
  errorInSettings = false;
  errorDialog = 0;
  forgetRecentPath.clear();
  pushRejected = divergedBlock = branchDirtyBlock = noUpstreamBlock = gitBatchBanner = false;
}

bool App::keepsErrorBanner() const {
  if (pushRejected || branchDirtyBlock || noUpstreamBlock || divergedBlock) return true;
  if (!abortCopyCmd.empty() || !forgetRecentPath.empty() || gitBatchBanner) return true;
  return keptBannerCode(errorCode);
}

void App::setBannerBlock(BannerBlock block, bool on, const std::string& text) {
  bool* flag = nullptr;
  switch (block) {
    case BannerBlock::BranchDirty:
      branchDirtyBlock = on;
      return;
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
  if (on) {
    errorMsg = text;
    errorCode.clear();
    errorErr = nullptr;
    errorInSettings = settingsActing;
  }
  *flag = on;
}

std::vector<BannerButton> App::bannerButtons() {
  std::vector<BannerButton> rows;
  const std::string& code = errorCode;
  const bool repo = !workbench.gitRepo.Root.empty();
  auto redraw = [this] {
    if (host) host->Refresh();
  };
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
  if (pushRejected || divergedBlock) {
    rows.push_back({"workbenchPull", [this] {
                      clearError();
                      sync.syncPull();
                    }});
    rows.push_back({"workbenchForcePush", [this] { sync.requestForcePush(); }});
  }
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
                      requestConfirm(PushUpstreamConfirm{});
                      redraw();
                    }});
  if (code == "git_missing" || code == "git_auth") rows.push_back({"workbenchAuthOpenSettings", [this] { settingsWindow.openGitSettings(); }});
  if (code == "git_not_repo") {
    rows.push_back({"workbenchChooseOtherFolder", [this] {
                      clearError();
                      welcome.openRepoDialog();
                    }});
    // "View help" opens the project's pages, which a build without an address has not.
    if (!meta.ProductURL.empty())
      rows.push_back({"workbenchOpenHelp", [this] {
                        if (host) (void)host->OpenURL(meta.ProductURL);
                      }});
  }
  if (!forgetRecentPath.empty())
    rows.push_back({"workbenchForgetRecent", [this, path = forgetRecentPath] {
                      clearError();
                      workbench.forgetRecent(path);
                    }});
  if (oneOf(code, {"ai_unconfigured", "ai_protocol", "ai_exited", "ai_timeout", "ai_denied", "ai_auth"}))
    rows.push_back({"workbenchAIOpenSettings", [this] { settingsWindow.openAISettings(); }});
  if (code == "git_auth")
    rows.push_back({"workbenchAuthCopySSH", [this, redraw] {
                      if (host) host->Copy("ssh-add -l");
                      toastMsg = locales::WorkbenchAuthSSHCopied();
                      redraw();
                    }});
  if (oneOf(code, {"git_auth", "git_network", "git"}) && repo) rows.push_back({"workbenchGitOutput", gitOutput});
  if (workbench.gitStatusStale && repo) rows.push_back({"workbenchRefresh", [this] { workbench.refreshGit(); }});
  if (history.gitHistoryStale && repo) rows.push_back({"workbenchRefresh", [this] { history.reloadHistory(); }});
  if (diffView.gitDiffFailed && !workbench.gitSelectedPath.empty()) rows.push_back({"workbenchRefresh", [this] { diffView.loadGitDiff(); }});
  if (code == "git_network" && repo)
    rows.push_back({"workbenchFetch", [this] {
                      clearError();
                      sync.syncFetchRemote("");
                    }});
  if (code == "git_lock_busy" && repo)
    rows.push_back({"workbenchRefresh", [this] {
                      clearError();
                      workbench.refreshGit();
                    }});
  if (code == "git_locked" && repo) {
    rows.push_back({"workbenchLockClear", [this] { batchDialog.openLockRecovery(); }});
    rows.push_back({"workbenchRefresh", [this] {
                      clearError();
                      workbench.refreshGit();
                    }});
    rows.push_back({"workbenchGitOutput", gitOutput});
  }
  if (code == "git_conflict")
    rows.push_back({"workbenchConflicts", [this] {
                      clearError();
                      showWorkbenchTab(WorkbenchTab::Changes);
                    }});
  if (code == "git_identity") {
    rows.push_back({"workbenchIdentityCopyName", copy("git config --global user.name \"Your Name\"")});
    rows.push_back({"workbenchIdentityCopyEmail", copy("git config --global user.email \"you@example.com\"")});
  }
  if (code == "git_hook" && repo) rows.push_back({"workbenchGitOutput", gitOutput});
  if (code == "git_hook") {
    rows.push_back({"workbenchHookRetry", [this] {
                      clearError();
                      workbench.commitWithOptions(false);
                    }});
    rows.push_back({"workbenchHookSkip", [this, redraw] {
                      requestConfirm(SkipHooksConfirm{});
                      redraw();
                    }});
  }
  if (code == "git_undo") rows.push_back({"workbenchUndoCopyReset", copy("git reset --soft HEAD^1")});
  if (code == "git_undo" && repo) rows.push_back({"workbenchGitOutput", gitOutput});
  if (code == "git_snapshot" || code == "git_restore" || code == "git_snapshot_kept")
    rows.push_back({"workbenchRecovery", [this] {
                      clearError();
                      recoveryPanel.openRecovery();
                    }});
  if (code == "git_signing")
    rows.push_back({"settingsGit", [this] {
                      clearError();
                      settingsWindow.openGitSettings();
                    }});
  if (code == "ai_auth")
    rows.push_back({"settingsAISignIn", [this] {
                      clearError();
                      settingsWindow.openAISettings();
                    }});
  if (oneOf(code, {"forge_no_token", "forge_auth", "forge_forbidden", "forge_token", "forge_unsupported"}))
    rows.push_back({"settingsGit", [this] {
                      clearError();
                      settingsWindow.openForgeSettings();
                    }});
  if ((code == "git_snapshot" || code == "git_restore") && !workbench.gitLastSnapshot.Path.empty())
    rows.push_back({"workbenchRevealSnapshot", [this, path = workbench.gitLastSnapshot.Path] {
                      if (!host) return;
                      // Snapshot paths are stored relative to the repository with forward slashes.
                      std::string p = path;
                      if (!p.empty() && p[0] != '/') p = workbench.gitRepo.Root + "/" + p;
                      host->Reveal(p);
                    }});
  if (!abortCopyCmd.empty()) rows.push_back({"workbenchAbortCopyCommand", copy(abortCopyCmd)});
  if (gitBatchBanner && batchDialog.gitBatchOutcome && batchDialog.gitBatchOutcome->Locked)
    rows.push_back({"workbenchBatchFixLocks", [this] { batchDialog.prepareBatchRetry(); }});
  if (gitBatchBanner)
    rows.push_back({"workbenchBatchDetails", [this, redraw] {
                      batchDialog.gitBatchOpen = true;
                      redraw();
                    }});
  // A refusal worded by the window itself ("Write a commit message first.")
  // has no code and nothing a shell could do about it.
  const bool windowsOwnWords = code.empty() && !branchDirtyBlock && !noUpstreamBlock && !divergedBlock &&
                               abortCopyCmd.empty() && !gitBatchBanner;
  if (repo && !windowsOwnWords && terminalHelps(code))
    rows.push_back({"workbenchTerminal", [this, redraw] {
                      if (!host) return;
                      if (Err err = host->OpenTerminal(workbench.gitRepo.Root)) reportError(err);
                      redraw();
                    }});
  rows.push_back({"actionClose", [this, redraw] {
                    clearError();
                    redraw();
                  }});
  return rows;
}

}  // namespace fq::views
