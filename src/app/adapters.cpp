// Adapters from the service container's types to the interfaces the window's
// interface is given.
#include "app/adapters.h"

#include "service/container.h"
#include "service/diagnostics.h"
#include "service/files.h"
#include "service/forge.h"
#include "service/git.h"
#include "service/mcp.h"
#include "service/settings.h"
#include "service/snapshots.h"

namespace fq::app {
namespace {

class settingsAdapter final : public views::SettingsAPI {
 public:
  explicit settingsAdapter(std::shared_ptr<service::Settings> s) : s_(std::move(s)) {}
  config::Settings Snapshot() override { return s_->Snapshot(); }
  std::pair<config::Settings, Err> Update(std::function<Err(config::Settings&)> edit) override {
    return s_->Update(edit);
  }
  std::pair<config::Settings, Err> Reset() override { return s_->Reset(); }

 private:
  std::shared_ptr<service::Settings> s_;
};

class gitAdapter final : public views::GitAPI {
 public:
  explicit gitAdapter(std::shared_ptr<service::Git> g) : g_(std::move(g)) {}
  void SetOnRepoChange(std::function<void(const std::string&)> cb) override { g_->SetOnRepoChange(std::move(cb)); }
  void Activate(const std::string& id) override { g_->Activate(id); }
  Result<model::Repo> Open(const ctx::Context& c, const std::string& path) override { return g_->Open(c, path); }
  Result<model::Worktree> Status(const ctx::Context& c, const std::string& id) override { return g_->Status(c, id); }
  Result<model::Worktree> OpenedStatus(const ctx::Context& c, const std::string& id) override {
    return g_->OpenedStatus(c, id);
  }
  Result<std::vector<model::RecentRepo>> Recent(const ctx::Context& c) override { return g_->Recent(c); }
  Err ForgetRecent(const ctx::Context& c, const std::string& path) override { return g_->ForgetRecent(c, path); }
  Err ClearRecent(const ctx::Context& c) override { return g_->ClearRecent(c); }
  Err Fetch(const ctx::Context& c, const model::SyncRequest& r) override { return g_->Fetch(c, r); }
  Err Pull(const ctx::Context& c, const model::SyncRequest& r) override { return g_->Pull(c, r); }
  Err FetchTags(const ctx::Context& c, const std::string& id, const std::string& remote) override {
    return g_->FetchTags(c, id, remote);
  }
  Err PruneRemote(const ctx::Context& c, const std::string& id, const std::string& remote) override {
    return g_->PruneRemote(c, id, remote);
  }
  Err Push(const ctx::Context& c, const model::SyncRequest& r) override { return g_->Push(c, r); }
  Result<model::PushPlan> PreparePush(const ctx::Context& c, const std::string& id,
                                      const model::PushTarget& t) override {
    return g_->PreparePush(c, id, t);
  }
  Result<model::PushApproval> ConfirmPush(const ctx::Context& c, const model::PushPlan& plan,
                                          const model::PushConfirm& confirm) override {
    return g_->ConfirmPush(c, plan, confirm);
  }
  Err PushBranch(const ctx::Context& c, const std::string& id, const std::string& remote, const std::string& branch,
                 const model::PushApproval& approval) override {
    return g_->PushBranch(c, id, remote, branch, approval);
  }
  Err Stage(const ctx::Context& c, const model::StageRequest& r) override { return g_->Stage(c, r); }
  Result<model::Diff> Diff(const ctx::Context& c, const model::DiffRequest& r) override { return g_->Diff(c, r); }
  Err StagePlan(const ctx::Context& c, const std::string& id, const std::string& path,
                const std::vector<model::DiffOp>& ops, bool unstage, const std::string& expected,
                bool ignoreWhitespace) override {
    return g_->StagePlan(c, id, path, ops, unstage, expected, ignoreWhitespace);
  }
  Result<model::Commit> Commit(const ctx::Context& c, const model::CommitRequest& r) override {
    return g_->Commit(c, r);
  }
  Result<model::BatchOutcome> BatchStage(const ctx::Context& c, const std::string& id,
                                         const std::vector<std::string>& paths, bool unstage) override {
    return g_->BatchStage(c, id, paths, unstage);
  }
  Result<views::DiscardBatch> BatchDiscard(const ctx::Context& c, const std::string& id,
                                           const std::vector<std::string>& paths) override {
    auto r = g_->BatchDiscard(c, id, paths);
    if (!r.ok()) return r.error();
    return views::DiscardBatch{std::move(r->Outcome), std::move(r->Snapshots)};
  }
  Err Restore(const ctx::Context& c, const std::string& id, const std::string& snapshotID) override {
    return g_->RestoreSnapshot(c, id, snapshotID);
  }
  Result<model::Snapshot> DiscardHunk(const ctx::Context& c, const std::string& id, const std::string& path, int hunk,
                                      const std::string& expected) override {
    return g_->DiscardHunk(c, id, path, hunk, expected);
  }
  Result<model::Snapshot> DiscardPlan(const ctx::Context& c, const std::string& id, const std::string& path,
                                      const std::vector<model::DiffOp>& ops, const std::string& expected) override {
    return g_->DiscardPlan(c, id, path, ops, expected);
  }
  Result<std::string> CommitTemplate(const ctx::Context& c, const std::string& id) override {
    return g_->CommitTemplate(c, id);
  }
  Result<std::vector<std::string>> RecentMessages(const ctx::Context& c, const std::string& id, int limit) override {
    return g_->RecentMessages(c, id, limit);
  }
  Result<model::CommitDetail> CommitDetail(const ctx::Context& c, const std::string& id,
                                           const std::string& rev) override {
    return g_->CommitDetail(c, id, rev);
  }
  Result<std::vector<model::Branch>> Branches(const ctx::Context& c, const std::string& id) override {
    return g_->Branches(c, id);
  }
  Result<model::LFSHealth> LFSHealth(const ctx::Context& c, const std::string& id) override {
    return g_->LFSHealth(c, id);
  }
  Err LFSPull(const ctx::Context& c, const std::string& id) override { return g_->LFSPull(c, id); }
  Result<std::vector<model::Change>> EnrichChangeStats(const ctx::Context& c, const std::string& id,
                                                       const std::vector<model::Change>& changes) override {
    return g_->EnrichChangeStats(c, id, changes);
  }
  Result<std::optional<model::BatchJournal>> PendingBatch(const std::string& id) override {
    auto found = g_->PendingBatch(id);
    if (!found.ok()) return found.error();
    if (!found->Pending) return std::optional<model::BatchJournal>{};
    return std::optional<model::BatchJournal>{std::move(found->Journal)};
  }
  Err ClearBatchJournal(const std::string& id) override { return g_->ClearBatchJournal(id); }
  Result<std::vector<model::Remote>> Remotes(const ctx::Context& c, const std::string& id) override {
    return g_->Remotes(c, id);
  }
  Result<std::vector<model::WorktreeInfo>> Worktrees(const ctx::Context& c, const std::string& id) override {
    return g_->Worktrees(c, id);
  }
  Result<model::Repo> Clone(const ctx::Context& c, const model::CloneRequest& req) override {
    return g_->Clone(c, req);
  }
  Result<model::Repo> Init(const ctx::Context& c, const std::string& path) override { return g_->Init(c, path); }
  Result<model::RepoStats> RepoStats(const ctx::Context& c, const std::string& id) override {
    return g_->RepoStats(c, id);
  }
  Err RunGC(const ctx::Context& c, const std::string& id) override { return g_->RunGC(c, id); }
  Err FSCK(const ctx::Context& c, const std::string& id, std::string& text) override {
    return g_->FSCK(c, id, text);
  }
  Result<model::DoctorReport> RepoDoctor(const ctx::Context& c, const std::string& id) override {
    return g_->RepoDoctor(c, id);
  }
  Result<std::vector<std::string>> DeleteMergedBranches(const ctx::Context& c, const std::string& id,
                                                        const std::vector<model::Branch>& confirmed) override {
    return g_->DeleteMergedBranches(c, id, confirmed);
  }
  Err CleanUntracked(const ctx::Context& c, const std::string& id, model::Snapshot& snap, int& count) override {
    return g_->CleanUntracked(c, id, snap, count);
  }
  Result<bool> BlameIgnoreRevs(const ctx::Context& c, const std::string& id) override {
    return g_->BlameIgnoreRevs(c, id);
  }
  Result<std::vector<model::BlameLine>> Blame(const ctx::Context& c, const std::string& id, const std::string& path,
                                              bool ignoreWhitespace, bool useIgnoreRevs) override {
    return g_->Blame(c, id, path, ignoreWhitespace, useIgnoreRevs);
  }
  Result<std::vector<model::BlameLine>> BlameAt(const ctx::Context& c, const std::string& id, const std::string& rev,
                                                const std::string& path, bool ignoreWhitespace,
                                                bool useIgnoreRevs) override {
    return g_->BlameAt(c, id, rev, path, ignoreWhitespace, useIgnoreRevs);
  }
  Err Remote(const ctx::Context& c, const model::RemoteRequest& req) override { return g_->Remote(c, req); }
  Err RenameRemote(const ctx::Context& c, const std::string& id, const std::string& oldName,
                   const std::string& newName) override {
    return g_->RenameRemote(c, id, oldName, newName);
  }
  Result<std::vector<std::string>> ContainingBranches(const ctx::Context& c, const std::string& id,
                                                      const std::string& commit) override {
    return g_->ContainingBranches(c, id, commit);
  }
  Err SetUpstream(const ctx::Context& c, const std::string& id, const std::string& branch,
                  const std::string& upstream) override {
    return g_->SetUpstream(c, id, branch, upstream);
  }
  Err UnsetUpstream(const ctx::Context& c, const std::string& id, const std::string& branch) override {
    return g_->UnsetUpstream(c, id, branch);
  }
  Result<std::vector<model::Tag>> Tags(const ctx::Context& c, const std::string& id) override {
    return g_->Tags(c, id);
  }
  Result<std::string> ReleaseNotes(const ctx::Context& c, const std::string& id, const std::string& rev) override {
    return g_->ReleaseNotes(c, id, rev);
  }
  Err Tag(const ctx::Context& c, const model::TagRequest& req) override { return g_->Tag(c, req); }
  Err RenameTag(const ctx::Context& c, const std::string& id, const std::string& oldName,
                const std::string& newName) override {
    return g_->RenameTag(c, id, oldName, newName);
  }
  Err PushTag(const ctx::Context& c, const std::string& id, const std::string& tag, const std::string& remote,
              const model::PushApproval& approval) override {
    return g_->PushTag(c, id, tag, remote, approval);
  }
  Err PushAllTags(const ctx::Context& c, const std::string& id, const std::string& remote,
                  const model::PushApproval& approval) override {
    return g_->PushAllTags(c, id, remote, approval);
  }
  Err DeleteRemoteTag(const ctx::Context& c, const std::string& id, const std::string& tag,
                      const std::string& remote) override {
    return g_->DeleteRemoteTag(c, id, tag, remote);
  }
  Result<model::TagVerification> VerifyTag(const ctx::Context& c, const std::string& id,
                                           const std::string& tag) override {
    return g_->VerifyTag(c, id, tag);
  }
  Err Worktree(const ctx::Context& c, const model::WorktreeRequest& req) override { return g_->Worktree(c, req); }
  Err RepairWorktree(const ctx::Context& c, const std::string& repoID, const std::string& path) override {
    return g_->RepairWorktree(c, repoID, path);
  }
  Result<std::vector<model::Submodule>> Submodules(const ctx::Context& c, const std::string& repoID) override {
    return g_->Submodules(c, repoID);
  }
  Err AddSubmodule(const ctx::Context& c, const std::string& repoID, const std::string& url, const std::string& path,
                   const std::string& branch) override {
    return g_->AddSubmodule(c, repoID, url, path, branch);
  }
  Err RemoveSubmodule(const ctx::Context& c, const std::string& repoID, const std::string& path,
                      bool force) override {
    return g_->RemoveSubmodule(c, repoID, path, force);
  }
  Err SyncSubmodules(const ctx::Context& c, const std::string& repoID) override {
    return g_->SyncSubmodules(c, repoID);
  }
  Err UpdateSubmodules(const ctx::Context& c, const std::string& repoID, const std::string& path) override {
    return g_->UpdateSubmodules(c, repoID, path);
  }
  Err UpdateSubmodulesRemote(const ctx::Context& c, const std::string& repoID, const std::string& path,
                             bool merge) override {
    return g_->UpdateSubmodulesRemote(c, repoID, path, merge);
  }
  Err ExportCommitPatch(const ctx::Context& c, const std::string& repoID, const std::string& commit,
                        const std::string& destination, bool replace) override {
    return g_->ExportCommitPatch(c, repoID, commit, destination, replace);
  }
  Err ExportCommitArchive(const ctx::Context& c, const std::string& repoID, const std::string& commit,
                          const std::string& destination, bool replace) override {
    return g_->ExportCommitArchive(c, repoID, commit, destination, replace);
  }
  Err ApplyPatch(const ctx::Context& c, const std::string& repoID, const std::string& patchFile) override {
    return g_->ApplyPatch(c, repoID, patchFile);
  }
  Err ApplyPatchText(const ctx::Context& c, const std::string& repoID, const std::string& text) override {
    return g_->ApplyPatchText(c, repoID, text);
  }
  Err SaveCommitFile(const ctx::Context& c, const std::string& repoID, const std::string& commit,
                     const std::string& path, const std::string& destination) override {
    return g_->SaveCommitFile(c, repoID, commit, path, destination);
  }
  Result<std::string> CommitPatch(const ctx::Context& c, const std::string& repoID,
                                  const std::string& commit) override {
    return g_->CommitPatch(c, repoID, commit);
  }
  Result<std::string> CommitRangePatch(const ctx::Context& c, const std::string& repoID, const std::string& start,
                                       const std::string& end) override {
    return g_->CommitRangePatch(c, repoID, start, end);
  }
  Result<model::CommitFilePreview> CommitFilePreview(const ctx::Context& c, const std::string& repoID,
                                                     const std::string& commit, const std::string& path) override {
    return g_->CommitFilePreview(c, repoID, commit, path);
  }
  Err ApplyMailbox(const ctx::Context& c, const std::string& repoID, const std::string& mailboxFile) override {
    return g_->ApplyMailbox(c, repoID, mailboxFile);
  }
  Err ExportWorktreePatch(const ctx::Context& c, const std::string& repoID, const std::string& path,
                          const std::string& destination, bool replace) override {
    return g_->ExportWorktreePatch(c, repoID, path, destination, replace);
  }
  Result<model::GitIdentity> Identity(const ctx::Context& c, const std::string& repoID) override {
    return g_->Identity(c, repoID);
  }
  Err SetIdentity(const ctx::Context& c, const std::string& repoID, const std::string& name, const std::string& email,
                  bool global) override {
    return g_->SetIdentity(c, repoID, name, email, global);
  }
  Result<model::CommitSignature> CommitSignature(const ctx::Context& c, const std::string& repoID,
                                                 const std::string& commit) override {
    return g_->CommitSignature(c, repoID, commit);
  }
  Result<model::CommitSigning> SigningConfig(const ctx::Context& c, const std::string& repoID) override {
    return g_->SigningConfig(c, repoID);
  }
  Err SetSigningConfig(const ctx::Context& c, const std::string& repoID, const model::CommitSigning& signing,
                       bool global) override {
    return g_->SetSigningConfig(c, repoID, signing, global);
  }
  Result<std::vector<model::Hook>> Hooks(const ctx::Context& c, const std::string& repoID) override {
    return g_->Hooks(c, repoID);
  }
  Result<std::vector<std::string>> HookSamples(const ctx::Context& c, const std::string& repoID) override {
    return g_->HookSamples(c, repoID);
  }
  Result<std::string> InstallHookSample(const ctx::Context& c, const std::string& repoID,
                                        const std::string& sample) override {
    return g_->InstallHookSample(c, repoID, sample);
  }
  Err SetHookEnabled(const ctx::Context& c, const std::string& repoID, const std::string& name, bool enabled) override {
    return g_->SetHookEnabled(c, repoID, name, enabled);
  }
  Result<std::string> HookContent(const ctx::Context& c, const std::string& repoID, const std::string& name) override {
    return g_->HookContent(c, repoID, name);
  }
  Err SaveHookContent(const ctx::Context& c, const std::string& repoID, const std::string& name,
                      const std::string& text) override {
    return g_->SaveHookContent(c, repoID, name, text);
  }
  Result<model::SparseCheckout> SparseCheckout(const ctx::Context& c, const std::string& repoID) override {
    return g_->SparseCheckout(c, repoID);
  }
  Result<model::SparseCheckout> SetSparseCheckout(const ctx::Context& c, const std::string& repoID,
                                                  const std::vector<std::string>& patterns, bool cone) override {
    return g_->SetSparseCheckout(c, repoID, patterns, cone);
  }
  Err DisableSparseCheckout(const ctx::Context& c, const std::string& repoID) override {
    return g_->DisableSparseCheckout(c, repoID);
  }
  Result<std::vector<model::GitConfigEntry>> ConfigEntries(const ctx::Context& c, const std::string& repoID) override {
    return g_->ConfigEntries(c, repoID);
  }
  Result<model::BundleInfo> ExportBundle(const ctx::Context& c, const std::string& repoID,
                                         const std::string& destination, const model::BundleSpec& spec,
                                         bool replace) override {
    return g_->ExportBundle(c, repoID, destination, spec, replace);
  }
  Result<std::vector<model::BundleRef>> InspectBundle(const ctx::Context& c, const std::string& repoID,
                                                      const std::string& path) override {
    return g_->InspectBundle(c, repoID, path);
  }
  Result<model::BundleImport> ImportBundle(const ctx::Context& c, const std::string& repoID, const std::string& path,
                                           const std::string& prefix) override {
    return g_->ImportBundle(c, repoID, path, prefix);
  }
  Err BisectRun(const ctx::Context& c, const std::string& repoID, const std::string& good, const std::string& bad,
                const std::string& command, const std::function<void(const model::BisectEvent&)>& onEvent,
                model::BisectRunResult& out) override {
    return g_->BisectRun(c, repoID, good, bad, command, onEvent, out);
  }
  Err ContinueOperation(const ctx::Context& c, const std::string& id) override { return g_->ContinueOperation(c, id); }
  Err SkipOperation(const ctx::Context& c, const std::string& id) override { return g_->SkipOperation(c, id); }
  Result<model::Snapshot> AbortOperation(const ctx::Context& c, const std::string& id) override {
    return g_->AbortOperation(c, id);
  }
  Err StartBisect(const ctx::Context& c, const std::string& id, const std::string& bad) override {
    return g_->StartBisect(c, id, bad);
  }
  Err BisectMark(const ctx::Context& c, const std::string& id, const std::string& mark) override {
    return g_->BisectMark(c, id, mark);
  }
  Err BisectMarkRev(const ctx::Context& c, const std::string& id, const std::string& rev,
                    const std::string& mark) override {
    return g_->BisectMarkRev(c, id, rev, mark);
  }
  Result<std::vector<model::Rewrite>> Rewrites(const ctx::Context& c, const std::string& id) override {
    return g_->Rewrites(c, id);
  }
  Result<model::RangeDiff> RangeDiffFor(const ctx::Context& c, const std::string& id, int64_t rewriteID) override {
    return g_->RangeDiffFor(c, id, rewriteID);
  }
  Err DeleteRewrite(const ctx::Context& c, const std::string& id, int64_t rewriteID) override {
    return g_->DeleteRewrite(c, id, rewriteID);
  }
  Err SplitHeadCommit(const ctx::Context& c, const std::string& id, const model::SplitPlan& plan,
                      model::SplitResult& out) override {
    return g_->SplitHeadCommit(c, id, plan, out);
  }
  Err StartInteractiveRebase(const ctx::Context& c, const std::string& id, const std::string& base,
                             bool root) override {
    return g_->StartInteractiveRebase(c, id, base, root);
  }
  Err SetRebaseTodo(const ctx::Context& c, const std::string& id, int index, const std::string& action) override {
    return g_->SetRebaseTodo(c, id, index, action);
  }
  Err MoveRebaseTodo(const ctx::Context& c, const std::string& id, int index, int step) override {
    return g_->MoveRebaseTodo(c, id, index, step);
  }
  Err ReorderRebaseTodo(const ctx::Context& c, const std::string& id, int from, int target) override {
    return g_->ReorderRebaseTodo(c, id, from, target);
  }
  Result<int> AutosquashRebaseTodo(const ctx::Context& c, const std::string& id) override {
    return g_->AutosquashRebaseTodo(c, id);
  }
  Result<std::string> RewordRebaseHead(const ctx::Context& c, const std::string& id,
                                       const std::string& message) override {
    return g_->RewordRebaseHead(c, id, message);
  }
  Result<std::string> RewordCommit(const ctx::Context& c, const std::string& id, const std::string& commit,
                                   const std::string& message) override {
    return g_->RewordCommit(c, id, commit, message);
  }
  Result<std::string> SquashCommits(const ctx::Context& c, const std::string& id,
                                    const std::vector<std::string>& commits) override {
    return g_->SquashCommits(c, id, commits);
  }
  Result<model::ImageDiff> ImageDiff(const ctx::Context& c, const model::DiffRequest& req) override {
    return g_->ImageDiff(c, req);
  }
  Result<model::HistoryPage> History(const ctx::Context& c, const model::HistoryRequest& req) override {
    return g_->History(c, req);
  }
  Err Branch(const ctx::Context& c, const model::BranchRequest& req) override { return g_->Branch(c, req); }
  Err CheckoutDetached(const ctx::Context& c, const std::string& id, const std::string& rev) override {
    return g_->CheckoutDetached(c, id, rev);
  }
  Err DeleteRemoteBranch(const ctx::Context& c, const std::string& id, const std::string& remote,
                         const std::string& branch) override {
    return g_->DeleteRemoteBranch(c, id, remote, branch);
  }
  Result<std::vector<model::CommitCompareFile>> CompareCommits(const ctx::Context& c, const std::string& id,
                                                               const std::string& oldRev,
                                                               const std::string& newRev) override {
    return g_->CompareCommits(c, id, oldRev, newRev);
  }
  Result<model::CompareStats> CompareStats(const ctx::Context& c, const std::string& id, const std::string& oldRev,
                                           const std::string& newRev) override {
    return g_->CompareStats(c, id, oldRev, newRev);
  }
  Err ResetSoft(const ctx::Context& c, const std::string& id, const std::string& t) override {
    return g_->ResetSoft(c, id, t);
  }
  Err ResetMixed(const ctx::Context& c, const std::string& id, const std::string& t) override {
    return g_->ResetMixed(c, id, t);
  }
  Result<model::Snapshot> ResetHard(const ctx::Context& c, const std::string& id, const std::string& t) override {
    return g_->ResetHard(c, id, t);
  }
  Err UndoCommit(const ctx::Context& c, const std::string& id) override { return g_->UndoCommit(c, id); }
  Err UndoAmend(const ctx::Context& c, const std::string& id, const std::string& amended,
                const std::string& previous) override {
    return g_->UndoAmend(c, id, amended, previous);
  }
  Err CherryPick(const ctx::Context& c, const std::string& id, const std::string& commit) override {
    return g_->CherryPick(c, id, commit);
  }
  Err CherryPickMany(const ctx::Context& c, const std::string& id, const std::vector<std::string>& commits) override {
    return g_->CherryPickMany(c, id, commits);
  }
  Err Revert(const ctx::Context& c, const std::string& id, const std::string& commit) override {
    return g_->Revert(c, id, commit);
  }
  Err RevertMany(const ctx::Context& c, const std::string& id, const std::vector<std::string>& commits) override {
    return g_->RevertMany(c, id, commits);
  }
  Err RevertMerge(const ctx::Context& c, const std::string& id, const std::string& commit, int parent) override {
    return g_->RevertMerge(c, id, commit, parent);
  }
  Result<std::vector<model::Stash>> Stashes(const ctx::Context& c, const std::string& id) override {
    return g_->Stashes(c, id);
  }
  Result<std::vector<model::CommitFile>> StashFiles(const ctx::Context& c, const std::string& id,
                                                    const std::string& ref) override {
    return g_->StashFiles(c, id, ref);
  }
  Result<int> StashFileCount(const ctx::Context& c, const std::string& id, const std::string& ref) override {
    return g_->StashFileCount(c, id, ref);
  }
  Err Stash(const ctx::Context& c, const model::StashRequest& req) override { return g_->Stash(c, req); }
  Result<std::vector<model::Snapshot>> Snapshots(const std::string& id) override { return g_->Snapshots(id); }
  Result<model::Snapshot> RestoreStashPath(const ctx::Context& c, const std::string& id, const std::string& ref,
                                           const std::string& path) override {
    return g_->RestoreStashPath(c, id, ref, path);
  }
  Result<model::Snapshot> RestoreRevisionPath(const ctx::Context& c, const std::string& id, const std::string& rev,
                                              const std::string& path) override {
    return g_->RestoreRevisionPath(c, id, rev, path);
  }
  Result<std::vector<model::Snapshot>> RestoreStashPaths(const ctx::Context& c, const std::string& id,
                                                         const std::string& ref,
                                                         const std::vector<std::string>& paths) override {
    return g_->RestoreStashPaths(c, id, ref, paths);
  }
  Result<model::Diff> StashDiff(const ctx::Context& c, const std::string& id, const std::string& ref,
                                const std::string& path) override {
    return g_->StashDiff(c, id, ref, path);
  }
  Err RestoreStashSelection(const ctx::Context& c, const std::string& id, const std::string& ref,
                            const model::RestoreStashSelectionRequest& req,
                            model::RestoreStashSelectionResult& out) override {
    return g_->RestoreStashSelection(c, id, ref, req, out);
  }
  Result<std::string> ConflictFile(const ctx::Context& c, const std::string& id, const std::string& path) override {
    return g_->ConflictFile(c, id, path);
  }
  Result<model::ConflictResult> SaveConflictFile(const ctx::Context& c, const std::string& id, const std::string& path,
                                                 const std::string& text) override {
    return g_->SaveConflictFile(c, id, path, text);
  }
  Result<model::ConflictSides> ConflictSides(const ctx::Context& c, const std::string& id,
                                             const std::string& path) override {
    return g_->ConflictSides(c, id, path);
  }
  Result<std::vector<model::ConflictBlock>> ConflictBlocks(const ctx::Context& c, const std::string& id,
                                                          const std::string& path) override {
    return g_->ConflictBlocks(c, id, path);
  }
  Result<model::ConflictInfo> ConflictInfo(const ctx::Context& c, const std::string& id,
                                           const std::string& path) override {
    return g_->ConflictInfo(c, id, path);
  }
  Result<model::ConflictResult> ApplyConflictChoices(const ctx::Context& c, const std::string& id,
                                                     const std::string& path,
                                                     const std::map<std::string, std::string>& choices) override {
    return g_->ApplyConflictChoices(c, id, path, choices);
  }
  Result<model::ConflictResult> ApplyConflictResult(const ctx::Context& c, const std::string& id,
                                                    const std::string& path, const std::string& block,
                                                    const std::string& text) override {
    return g_->ApplyConflictResult(c, id, path, block, text);
  }
  Err ResolveConflict(const ctx::Context& c, const model::ResolveRequest& req) override {
    return g_->ResolveConflict(c, req);
  }
  Result<model::StashSelectionResult> StashSelection(const ctx::Context& c, const std::string& id,
                                                     const model::StashSelectionRequest& req) override {
    return g_->StashSelection(c, id, req);
  }

 private:
  std::shared_ptr<service::Git> g_;
};

class filesAdapter final : public views::FilesAPI {
 public:
  explicit filesAdapter(std::shared_ptr<service::Files> f) : f_(std::move(f)) {}
  Err Copy(const ctx::Context& c, const std::string& id, const std::vector<std::string>& paths,
           const std::string& dest, std::vector<std::string>& made) override {
    return f_->Copy(c, id, paths, dest, made);
  }
  Err Create(const ctx::Context& c, const std::string& id, const std::string& path, bool folder) override {
    return f_->Create(c, id, path, folder);
  }
  Err Delete(const ctx::Context& c, const std::string& id, const std::vector<std::string>& paths) override {
    return f_->Delete(c, id, paths);
  }
  std::pair<std::string, model::SyntaxLines> Highlight(const ctx::Context& c, const std::string& path,
                                                       const std::vector<std::string>& lines) override {
    return f_->Highlight(c, path, lines);
  }
  Err Import(const ctx::Context& c, const std::string& id, const std::vector<std::string>& sources,
             const std::string& dest, std::vector<std::string>& made) override {
    return f_->Import(c, id, sources, dest, made);
  }
  void InvalidateQuickFiles(const std::string& id) override { f_->InvalidateQuickFiles(id); }
  Result<model::FileListing> List(const ctx::Context& c, const std::string& id, const std::string& path) override {
    return f_->List(c, id, path);
  }
  Err Move(const ctx::Context& c, const std::string& id, const std::vector<std::string>& paths,
           const std::string& dest, std::vector<std::string>& made) override {
    return f_->Move(c, id, paths, dest, made);
  }
  Result<model::FilePreview> Preview(const ctx::Context& c, const std::string& id, const std::string& path,
                                     int line) override {
    return f_->Preview(c, id, path, line);
  }
  Result<std::vector<std::string>> QuickFiles(const ctx::Context& c, const std::string& id) override {
    return f_->QuickFiles(c, id);
  }
  Result<std::string> Rename(const ctx::Context& c, const std::string& id, const std::string& from,
                             const std::string& to) override {
    return f_->Rename(c, id, from, to);
  }
  Result<model::FilePreview> RepoPreview(const ctx::Context& c, const std::string& id, const std::string& path,
                                         int line) override {
    return f_->RepoPreview(c, id, path, line);
  }
  Result<model::FileSearchResult> Search(const ctx::Context& c, const model::FileSearchRequest& req) override {
    return f_->Search(c, req);
  }
  Result<std::string> WriteFile(const ctx::Context& c, const std::string& id, const std::string& dest,
                                const std::string& name, const std::string& data) override {
    return f_->WriteFile(c, id, dest, name, data);
  }

 private:
  std::shared_ptr<service::Files> f_;
};

class aiAdapter final : public views::AIAPI, public views::AIStreamAPI {
 public:
  explicit aiAdapter(std::shared_ptr<service::AI> a) : a_(std::move(a)) {}
  bool Configured() override { return a_->Configured(); }
  Result<model::AIScope> PrepareCommitMessage(const ctx::Context& c, const std::string& id) override {
    return a_->PrepareCommitMessage(c, id);
  }
  Err GenerateCommitMessage(const ctx::Context& c, const std::string& id, views::CommitSuggestion& out) override {
    service::AIReply r;
    Err err = a_->GenerateCommitMessage(c, id, r);
    out = {std::move(r.Text), r.Files};
    return err;
  }
  Err GenerateCommitMessageStream(const ctx::Context& c, const std::string& id,
                                  const std::function<void(const model::AIEvent&)>& onEvent,
                                  views::CommitSuggestion& out) override {
    service::AIReply r;
    Err err = a_->GenerateCommitMessageStream(c, id, onEvent, r);
    out = {std::move(r.Text), r.Files};
    return err;
  }
  Err SetEnvSecret(const std::string& profileID, const std::string& key, const std::string& value) override {
    return a_->SetEnvSecret(profileID, key, value);
  }
  Err DeleteEnvSecret(const std::string& profileID, const std::string& key) override {
    return a_->DeleteEnvSecret(profileID, key);
  }
  std::map<std::string, bool> SecretStatus(const std::string& profileID,
                                           const std::vector<std::string>& keys) override {
    return a_->SecretStatus(profileID, keys);
  }

 private:
  std::shared_ptr<service::AI> a_;
};

class diagnosticsAdapter final : public views::DiagnosticsAPI {
 public:
  explicit diagnosticsAdapter(std::shared_ptr<service::Diagnostics> d) : d_(std::move(d)) {}
  Err OpenLogFolder() override { return d_->OpenLogFolder(); }
  Err ClearNotes(const ctx::Context& c) override {
    auto n = d_->ClearNotes(c);
    return n.ok() ? Err() : n.error();
  }

 private:
  std::shared_ptr<service::Diagnostics> d_;
};

class forgeAdapter final : public views::ForgeAPI {
 public:
  explicit forgeAdapter(std::shared_ptr<service::Forge> f) : f_(std::move(f)) {}
  Err SetToken(const ctx::Context&, const std::string& host, const std::string& token) override {
    return f_->SetToken(host, token);
  }
  Err DeleteToken(const ctx::Context&, const std::string& host) override { return f_->DeleteToken(host); }
  bool TokenStatus(const ctx::Context&, const std::string& host) override { return f_->TokenStatus(host); }
  Result<std::vector<model::ForgeHost>> Hosts(const ctx::Context& c, const std::string& id) override {
    return f_->Hosts(c, id);
  }
  Result<model::ForgePullRequests> ListPullRequests(const ctx::Context& c, const std::string& id) override {
    return f_->ListPullRequests(c, id);
  }
  Result<model::ForgePullRequests> ListPullRequestsPage(const ctx::Context& c, const std::string& id,
                                                        int page) override {
    return f_->ListPullRequestsPage(c, id, page);
  }
  Result<model::PullRequestChecks> PullRequestChecks(const ctx::Context& c, const std::string& id,
                                                     int64_t number) override {
    return f_->PullRequestChecks(c, id, number);
  }
  Result<model::PullRequest> CreatePullRequest(const ctx::Context& c, const std::string& id,
                                               const model::CreatePullRequestRequest& req) override {
    return f_->CreatePullRequest(c, id, req);
  }
  Result<model::PullRequestDetail> PullRequestDetail(const ctx::Context& c, const std::string& id,
                                                     int64_t number) override {
    return f_->PullRequestDetail(c, id, number);
  }
  Result<std::vector<model::PullRequestCommit>> PullRequestCommits(const ctx::Context& c, const std::string& id,
                                                                   int64_t number) override {
    return f_->PullRequestCommits(c, id, number);
  }
  Result<std::vector<model::PullRequestComment>> PullRequestComments(const ctx::Context& c, const std::string& id,
                                                                     int64_t number) override {
    return f_->PullRequestComments(c, id, number);
  }
  Result<model::PullRequestMergeResult> MergePullRequest(const ctx::Context& c, const std::string& id,
                                                         const model::MergePullRequestRequest& req) override {
    return f_->MergePullRequest(c, id, req);
  }
  Result<model::PullRequestReviewResult> SubmitPullRequestReview(
      const ctx::Context& c, const std::string& id, const model::PullRequestReviewRequest& req) override {
    return f_->SubmitPullRequestReview(c, id, req);
  }

 private:
  std::shared_ptr<service::Forge> f_;
};

class mcpAdapter final : public views::MCPAPI {
 public:
  explicit mcpAdapter(std::shared_ptr<service::MCP> m) : m_(std::move(m)) {}
  views::MCPStatus Status() override { return toView(m_->Status()); }
  Result<views::MCPStatus> Start(const ctx::Context& c) override {
    auto st = m_->Start(c);
    if (!st.ok()) return st.error();
    return toView(*st);
  }
  Err Stop(const ctx::Context& c) override { return m_->Stop(c); }
  Result<std::string> Token(const ctx::Context& c) override { return m_->Token(c); }
  Result<std::string> RotateToken(const ctx::Context& c) override { return m_->RotateToken(c); }

 private:
  static views::MCPStatus toView(const model::MCPStatus& s) {
    return {s.Enabled, s.Running, s.Endpoint, s.Port, s.LastError, s.HasToken};
  }
  std::shared_ptr<service::MCP> m_;
};

// The screens over these services are not built yet; the record still says
// which services the window has.
template <class API, class S>
std::shared_ptr<API> presence(const std::shared_ptr<S>& svc) {
  if (!svc) return nullptr;
  struct holder final : API {
    std::shared_ptr<S> s;
  };
  auto h = std::make_shared<holder>();
  h->s = svc;
  return h;
}

}  // namespace

std::shared_ptr<views::GitAPI> gitAPIFor(std::shared_ptr<service::Git> git) {
  return std::make_shared<gitAdapter>(std::move(git));
}

views::Services servicesFor(const std::shared_ptr<service::Container>& c) {
  views::Services s;
  if (!c) return s;
  if (c->Settings) s.Settings = std::make_shared<settingsAdapter>(c->Settings);
  if (c->Git) s.Git = gitAPIFor(c->Git);
  if (c->Files) s.Files = std::make_shared<filesAdapter>(c->Files);
  if (c->AI) s.AI = std::make_shared<aiAdapter>(c->AI);
  if (c->Forge) s.Forge = std::make_shared<forgeAdapter>(c->Forge);
  s.Projects = presence<views::ProjectsAPI>(c->Projects);
  if (c->Diagnostics) s.Diagnostics = std::make_shared<diagnosticsAdapter>(c->Diagnostics);
  s.Notes = presence<views::NotesAPI>(c->Notes);
  s.Editors = presence<views::EditorsAPI>(c->Editors);
  s.Updates = presence<views::UpdatesAPI>(c->Updates);
  s.Shortcuts = presence<views::ShortcutsAPI>(c->Shortcuts);
  if (c->MCP) s.MCP = std::make_shared<mcpAdapter>(c->MCP);
  return s;
}

}  // namespace fq::app
