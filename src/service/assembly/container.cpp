// The service container: the process-wide services and each window's own
// repository-scoped set built over them.
#include "service/assembly/container.h"

#include <chrono>
#include <filesystem>
#include <set>

#include "logging/setup.h"
#include "platform/http.h"
#include "platform/secrets.h"
#include "service/process/diagnostics.h"
#include "service/process/editors.h"
#include "service/tools/files.h"
#include "service/sync/forge.h"
#include "service/process/notes.h"
#include "service/process/notifications.h"
#include "service/repositories/projects.h"
#include "service/process/settings.h"
#include "service/process/shortcuts.h"
#include "service/recovery/snapshots.h"
#include "service/process/updates.h"
#include "store/db.h"
#include "version/version.h"

namespace fq::service {

namespace {

// Builds the service objects over the configuration store, the database and the log, and decides
// which of them windows share. NewContainer makes the process-wide container, and
// NewWindowContainer copies it and then replaces the git areas, Files, AI and Forge, so the copy
// still points at the same settings, database, snapshot store and record of opened repositories.
// Both take the replaced part from newRepoScoped, which builds it over one fresh Git object. Two
// adapters put the database behind the key/value and rewrite-log interfaces. RouteMCP picks the
// set the automation server works on, through a binding that the container copies share.
constexpr std::chrono::seconds kForgeTimeout{20};
constexpr size_t kMaxScanRoots = 20;

class dbKV : public KVStore {
 public:
  explicit dbKV(std::shared_ptr<store::DB> db) : db_(std::move(db)) {}
  Result<std::optional<std::string>> GetKV(const ctx::Context& c, const std::string& key) override {
    auto v = db_->GetKV(c, key);
    if (!v.ok()) return v.error();
    // A missing key is a success with an empty optional, which keeps it apart from a stored empty
    // string and from a failed read.
    if (!v->Found) return std::optional<std::string>{};
    return std::optional<std::string>{v->Value};
  }
  Err SetKV(const ctx::Context& c, const std::string& key, const std::string& value) override {
    return db_->SetKV(c, key, value);
  }
  std::string FilePath() const override { return db_->Path(); }

 private:
  std::shared_ptr<store::DB> db_;
};

class dbRewriteLog : public RewriteLog {
 public:
  explicit dbRewriteLog(std::shared_ptr<store::DB> db) : db_(std::move(db)) {}
  Err Record(const ctx::Context& c, const std::string& repoID, const std::string& kind, const std::string& oldBase,
             const std::string& oldTip, const std::string& newBase, const std::string& newTip) override {
    model::Rewrite r;
    r.RepoID = repoID;
    r.Kind = kind;
    r.OldBase = oldBase;
    r.OldTip = oldTip;
    r.NewBase = newBase;
    r.NewTip = newTip;
    return db_->SaveRewrite(c, r);
  }
  Result<std::vector<model::Rewrite>> List(const ctx::Context& c, const std::string& repoID, int limit) override {
    return db_->ListRewrites(c, repoID, limit);
  }
  Result<model::Rewrite> Get(const ctx::Context& c, const std::string& repoID, int64_t id) override {
    return db_->GetRewrite(c, repoID, id);
  }
  Err Delete(const ctx::Context& c, const std::string& repoID, int64_t id) override {
    return db_->DeleteRewrite(c, repoID, id);
  }

 private:
  std::shared_ptr<store::DB> db_;
};

}  // namespace

std::shared_ptr<RewriteLog> DatabaseRewriteLog(std::shared_ptr<store::DB> db) {
  // Without a database the result is null, because an adapter around a null pointer would
  // dereference it on its first call. Users of the log must therefore accept null.
  if (!db) return nullptr;
  return std::make_shared<dbRewriteLog>(std::move(db));
}

std::shared_ptr<KVStore> DatabaseKV(std::shared_ptr<store::DB> db) {
  if (!db) return nullptr;
  return std::make_shared<dbKV>(std::move(db));
}

// Const because it changes the shared binding and not this container. Called on a window's copy,
// it still redirects the one automation server that the copies have in common.
void Container::RouteMCP(GitAreas git, std::shared_ptr<::fq::service::Files> files) const {
  if (!mcpBinding) return;
  mcpBinding->set(std::move(git), std::move(files));
}

RepoScoped newRepoScoped(std::shared_ptr<config::Store> cfg, std::shared_ptr<KVStore> kv,
                         std::shared_ptr<RecoveryStore> recovery, logging::Logger logger, std::string appVersion,
                         std::shared_ptr<platform::Secrets> secrets, std::shared_ptr<RewriteLog> rewrites,
                         std::shared_ptr<OpenedRepos> opened) {
  RepoScoped s;
  GitDeps deps;
  deps.kv = kv;
  deps.opened = std::move(opened);
  deps.recovery = std::move(recovery);
  deps.rewrites = std::move(rewrites);
  // The Git object and its areas come first, since Files, AI and Forge below are all built over
  // them. A new Git on each call is what keeps one window's open repositories apart from
  // another's.
  s.areas = NewGitAreas(std::make_shared<::fq::service::Git>(cfg, deps, logger));
  const GitAreas& areas = s.areas;
  s.Files = std::make_shared<::fq::service::Files>(areas.Git, logger);
  s.AI = NewAI(cfg, areas, logger, appVersion);
  // Passed as a copy, because the Forge construction below moves the pointer away.
  s.AI->SetSecretStore(secrets);
  s.AI->SetBranchReviewStore(kv);
  // Read on every request, so a changed host map applies without a restart.
  auto providers = [cfg]() -> std::map<std::string, std::string> {
    // The closure holds its own reference to the configuration store, so it stays usable after
    // this function returns. A null store gives an empty map.
    return cfg ? cfg->Snapshot().Git.ForgeProviders : std::map<std::string, std::string>{};
  };
  platform::HTTPOptions http;
  http.Timeout = kForgeTimeout;
  s.Forge = std::make_shared<::fq::service::Forge>(areas, std::move(secrets), logger, platform::NewHTTPClient(http),
                                                   kForgeTimeout, providers);
  return s;
}

// Repositories at /w/one/a, /w/one/b, /top and /w/two/c give /w/one and /w/two: the second parent
// is a repeat, and the parent of /top is the file system root, which is skipped.
std::vector<std::string> extraScanRoots(::fq::service::Repositories& repositories) {
  auto recent = repositories.Recent(ctx::Background());
  // A recent list that cannot be read costs the extra roots only; the caller gets an empty list
  // and no error.
  if (!recent.ok()) return {};
  std::vector<std::string> roots;
  std::set<std::string> seen;
  for (const auto& r : *recent) {
    const std::string parent = std::filesystem::path(r.Path).parent_path().string();
    // The insert stands last in the condition, so only usable parents enter the set, and a parent
    // already there is skipped.
    if (parent.empty() || parent == "." || parent == "/" || !seen.insert(parent).second) continue;
    roots.push_back(parent);
    // The cap counts distinct parents kept, not repositories looked at, so thirty repositories in
    // one folder use up a single place.
    if (roots.size() >= kMaxScanRoots) break;
  }
  return roots;
}

std::shared_ptr<Container> NewContainer(std::shared_ptr<config::Store> cfg, std::shared_ptr<store::DB> db,
                                        std::shared_ptr<logging::AppLogger> logs,
                                        std::shared_ptr<task::Runner> tasks, std::string appVersion,
                                        std::function<std::string()> locale, std::function<std::string()> region,
                                        platform::Paths paths) {
  auto c = std::make_shared<Container>();
  c->mcpBinding = std::make_shared<mcpSourceBinding>();
  const logging::Logger logger = logs ? logging::Logger(*logs) : logging::Logger{};
  c->Settings = std::make_shared<::fq::service::Settings>(cfg);
  c->Notes = std::make_shared<::fq::service::Notes>(db, logger);
  c->Editors = std::make_shared<::fq::service::Editors>(logger);
  auto diag = std::make_shared<::fq::service::Diagnostics>();
  diag->Paths = std::move(paths);
  diag->Logs = logs;
  diag->Config = cfg;
  diag->DB = db;
  diag->Version = version::Current();
  diag->AppVersion = appVersion;
  diag->Locale = std::move(locale);
  diag->Region = std::move(region);
  c->Diagnostics = diag;
  // No update manifest is configured for this build; checks report that.
  c->Updates = std::make_shared<::fq::service::Updates>(
      logger, std::make_shared<ManifestUpdater>([] { return std::string(); }, appVersion, logger));
  c->Shortcuts = std::make_shared<::fq::service::Shortcuts>(logger);
  c->Notifications = std::make_shared<::fq::service::Notifications>();
  c->Tasks = std::move(tasks);
  if (logs) c->Logger = *logs;
  c->cfg = cfg;
  c->db = db;
  // Null when there is no database, which is why the file path for the recovery store below falls
  // back to an empty string.
  c->kv = DatabaseKV(db);
  c->logs = std::move(logs);
  c->appVersion = appVersion;
  c->Secrets = std::make_shared<platform::Secrets>();

  // The snapshot store and the record of opened repositories must exist before newRepoScoped runs,
  // since it hands both to the Git object. Windows later receive these same two objects.
  c->recovery = Recovery::ForDatabase(c->kv ? c->kv->FilePath() : "", c->Logger);
  c->opened = std::make_shared<OpenedRepos>();
  RepoScoped scoped = newRepoScoped(cfg, c->kv, c->recovery, c->Logger, appVersion, c->Secrets,
                                    DatabaseRewriteLog(db), c->opened);
  c->setGitAreas(scoped.areas);
  c->Files = scoped.Files;
  c->AI = scoped.AI;
  c->Forge = scoped.Forge;

  // Held weakly, so the catalogue's callback does not keep the repositories service alive. Once
  // that service is gone, lock() gives null and the scan gets no extra roots.
  std::weak_ptr<::fq::service::Repositories> repositories = c->Repositories;
  c->Projects = NewProjects(
      db, cfg, c->Logger,
      [repositories]() -> std::vector<std::string> {
        auto r = repositories.lock();
        return r ? extraScanRoots(*r) : std::vector<std::string>{};
      },
      [opened = c->opened](const std::string& path) { return opened->Has(path); });
  // Until a window calls RouteMCP, the automation server works on this container's own set.
  c->RouteMCP(c->gitAreas(), c->Files);
  // The source holds the binding and not the services behind it, so a later RouteMCP takes effect
  // without a new MCP object.
  c->MCP = std::make_shared<::fq::service::MCP>(cfg, std::make_shared<mcpGitSource>(c->mcpBinding), c->Secrets,
                                                c->Logger, appVersion);
  return c;
}

std::shared_ptr<Container> NewWindowContainer(const std::shared_ptr<Container>& parent) {
  if (!parent) return nullptr;
  // The copy duplicates pointers, not services, and at first it also carries the parent's git
  // areas. The assignments below must replace all four repository-scoped parts, or the window
  // would work on the parent's repositories. The binding is left alone: making a window does not
  // redirect the automation server.
  auto c = std::make_shared<Container>(*parent);
  RepoScoped scoped = newRepoScoped(parent->cfg, parent->kv, parent->recovery, parent->Logger,
                                    parent->appVersion, parent->Secrets, DatabaseRewriteLog(parent->db), parent->opened);
  c->setGitAreas(scoped.areas);
  c->Files = scoped.Files;
  c->AI = scoped.AI;
  c->Forge = scoped.Forge;
  return c;
}

}  // namespace fq::service
