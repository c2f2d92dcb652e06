// The kinds of application error. The enumeration is what code compares and
// tables key on; the snake_case name is the form logs and stored records keep.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace fq::apperr {

// X(enumerator, stored name), one line per kind, "internal" first.
#define FQ_APPERR_KINDS(X) \
  X(Internal, "internal") \
  X(AIAuth, "ai_auth") \
  X(AIDenied, "ai_denied") \
  X(AIExited, "ai_exited") \
  X(AIProtocol, "ai_protocol") \
  X(AISecret, "ai_secret") \
  X(AITimeout, "ai_timeout") \
  X(AIUnconfigured, "ai_unconfigured") \
  X(AIUnsupported, "ai_unsupported") \
  X(Cancelled, "cancelled") \
  X(Conflict, "conflict") \
  X(Database, "database") \
  X(Dialog, "dialog") \
  X(Editor, "editor") \
  X(ExportInsideGit, "export_inside_git") \
  X(Files, "files") \
  X(FilesExists, "files_exists") \
  X(FilesFolder, "files_folder") \
  X(FilesOutside, "files_outside") \
  X(FilesSearch, "files_search") \
  X(FilesTooLarge, "files_too_large") \
  X(Forge, "forge") \
  X(ForgeAuth, "forge_auth") \
  X(ForgeBranch, "forge_branch") \
  X(ForgeDraftUnsupported, "forge_draft_unsupported") \
  X(ForgeForbidden, "forge_forbidden") \
  X(ForgeMergeBlocked, "forge_merge_blocked") \
  X(ForgeMergeConflict, "forge_merge_conflict") \
  X(ForgeMergeUnsupported, "forge_merge_unsupported") \
  X(ForgeNetwork, "forge_network") \
  X(ForgeNoRemote, "forge_no_remote") \
  X(ForgeNoToken, "forge_no_token") \
  X(ForgeNotFound, "forge_not_found") \
  X(ForgeRateLimit, "forge_rate_limit") \
  X(ForgeRejected, "forge_rejected") \
  X(ForgeReviewBodyRequired, "forge_review_body_required") \
  X(ForgeReviewBodyTooLong, "forge_review_body_too_long") \
  X(ForgeReviewClosed, "forge_review_closed") \
  X(ForgeReviewUnsupported, "forge_review_unsupported") \
  X(ForgeTLS, "forge_tls") \
  X(ForgeToken, "forge_token") \
  X(ForgeUnsupported, "forge_unsupported") \
  X(Git, "git") \
  X(GitAuth, "git_auth") \
  X(GitBare, "git_bare") \
  X(GitBinaryMissing, "git_binary_missing") \
  X(GitBinaryNotExecutable, "git_binary_not_executable") \
  X(GitBinaryNotGit, "git_binary_not_git") \
  X(GitBisect, "git_bisect") \
  X(GitBisectBusy, "git_bisect_busy") \
  X(GitBisectCommand, "git_bisect_command") \
  X(GitBisectRange, "git_bisect_range") \
  X(GitBisectRev, "git_bisect_rev") \
  X(GitBisectShell, "git_bisect_shell") \
  X(GitBundleInvalid, "git_bundle_invalid") \
  X(GitBundleTooLarge, "git_bundle_too_large") \
  X(GitConflict, "git_conflict") \
  X(GitDirty, "git_dirty") \
  X(GitFileTransport, "git_file_transport") \
  X(GitHook, "git_hook") \
  X(GitHookScript, "git_hook_script") \
  X(GitIdentity, "git_identity") \
  X(GitLFS, "git_lfs") \
  X(GitLFSFailed, "git_lfs_failed") \
  X(GitLFSLocked, "git_lfs_locked") \
  X(GitLFSProtocol, "git_lfs_protocol") \
  X(GitLFSUnsupported, "git_lfs_unsupported") \
  X(GitLockBusy, "git_lock_busy") \
  X(GitLocked, "git_locked") \
  X(GitMergeTree, "git_merge_tree") \
  X(GitMissing, "git_missing") \
  X(GitMixedEndings, "git_mixed_endings") \
  X(GitNetwork, "git_network") \
  X(GitNotRepo, "git_not_repo") \
  X(GitPatch, "git_patch") \
  X(GitRangeDiffUnsupported, "git_range_diff_unsupported") \
  X(GitRejected, "git_rejected") \
  X(GitRemoteCommand, "git_remote_command") \
  X(GitRemoteOption, "git_remote_option") \
  X(GitRerere, "git_rerere") \
  X(GitRestore, "git_restore") \
  X(GitSigning, "git_signing") \
  X(GitSigningFormat, "git_signing_format") \
  X(GitSigningKeyInvalid, "git_signing_key_invalid") \
  X(GitSigningKeyMissing, "git_signing_key_missing") \
  X(GitSigningKeyOutside, "git_signing_key_outside") \
  X(GitSigningUnsupported, "git_signing_unsupported") \
  X(GitSnapshot, "git_snapshot") \
  X(GitSnapshotKept, "git_snapshot_kept") \
  X(GitSplitDirty, "git_split_dirty") \
  X(GitSplitPlan, "git_split_plan") \
  X(GitSplitRebaseMerge, "git_split_rebase_merge") \
  X(GitSplitRebaseMoved, "git_split_rebase_moved") \
  X(GitSplitUnsupported, "git_split_unsupported") \
  X(GitSplitVerify, "git_split_verify") \
  X(GitStageWhitespace, "git_stage_whitespace") \
  X(GitStale, "git_stale") \
  X(GitStashFailed, "git_stash_failed") \
  X(GitStashIndex, "git_stash_index") \
  X(GitStashUnsupported, "git_stash_unsupported") \
  X(GitStrandedCommits, "git_stranded_commits") \
  X(GitTimeout, "git_timeout") \
  X(GitUndo, "git_undo") \
  X(GitUnmergedBranch, "git_unmerged_branch") \
  X(GitUnrelated, "git_unrelated") \
  X(GitWorktreeLocked, "git_worktree_locked") \
  X(IO, "io") \
  X(MCP, "mcp") \
  X(MCPApproval, "mcp_approval") \
  X(MCPPort, "mcp_port") \
  X(MCPPortRange, "mcp_port_range") \
  X(NoChooser, "no_chooser") \
  X(NotConfigured, "not_configured") \
  X(NotFound, "not_found") \
  X(PushPreflightBlocked, "push_preflight_blocked") \
  X(PushPreflightConfirm, "push_preflight_confirm") \
  X(PushPreflightRef, "push_preflight_ref") \
  X(PushPreflightRemote, "push_preflight_remote") \
  X(PushPreflightRequired, "push_preflight_required") \
  X(PushPreflightUnsupported, "push_preflight_unsupported") \
  X(QuickOpen, "quick_open") \
  X(ReviewBase, "review_base") \
  X(ReviewEmpty, "review_empty") \
  X(ReviewUnsupported, "review_unsupported") \
  X(RewriteMissing, "rewrite_missing") \
  X(Shortcut, "shortcut") \
  X(Update, "update") \
  X(Validation, "validation") \
  X(WorkspaceSearchInvalid, "workspace_search_invalid") \
  X(WorkspaceSearchRegex, "workspace_search_regex")

// Takes the enumerator from each list line and drops the name. Values count up from 0 in list
// order: Internal is 0, AIAuth 1, AIDenied 2. Name uses that number as a table index, so no
// enumerator may be given an explicit value or be added outside the list. One new line in the list
// extends the enum and both lookup tables together. Inserting a line in the middle renumbers the
// kinds after it, so numbers must not be stored in place of names. Changing a name string leaves
// KindNamed unable to read records kept under the old one.
enum class Kind : uint16_t {
#define FQ_APPERR_KIND_ENUM(kind, name) kind,
  FQ_APPERR_KINDS(FQ_APPERR_KIND_ENUM)
#undef FQ_APPERR_KIND_ENUM
};

// The stored name of a kind.
std::string_view Name(Kind kind);
// The kind a stored name stands for; none for a name no kind has.
std::optional<Kind> KindNamed(std::string_view name);
// Every kind, in the order of the list above.
std::span<const Kind> AllKinds();

}  // namespace fq::apperr
