// Adapters from the service container's types to the interfaces the window's
// interface is given.
#include "app/adapters.h"

#include "service/container.h"
#include "service/diagnostics.h"
#include "service/files.h"
#include "service/forge.h"
#include "service/git.h"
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
  Result<std::vector<model::RecentRepo>> Recent(const ctx::Context& c) override { return g_->Recent(c); }
  Err ForgetRecent(const ctx::Context& c, const std::string& path) override { return g_->ForgetRecent(c, path); }
  Err ClearRecent(const ctx::Context& c) override { return g_->ClearRecent(c); }
  Err Fetch(const ctx::Context& c, const model::SyncRequest& r) override { return g_->Fetch(c, r); }
  Err Pull(const ctx::Context& c, const model::SyncRequest& r) override { return g_->Pull(c, r); }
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
  Result<model::Commit> Commit(const ctx::Context& c, const model::CommitRequest& r) override {
    return g_->Commit(c, r);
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
  Result<model::CommitDetail> CommitDetail(const ctx::Context& c, const std::string& id,
                                           const std::string& rev) override {
    return g_->CommitDetail(c, id, rev);
  }
  Err ContinueOperation(const ctx::Context& c, const std::string& id) override { return g_->ContinueOperation(c, id); }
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

class aiAdapter final : public views::AIAPI {
 public:
  explicit aiAdapter(std::shared_ptr<service::AI> a) : a_(std::move(a)) {}
  bool Configured() override { return a_->Available().ok(); }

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
  s.MCP = presence<views::MCPAPI>(c->MCP);
  return s;
}

}  // namespace fq::app
