// The service container: the process-wide services and each window's own
// repository-scoped set built over them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/store.h"
#include "logging/logging.h"
#include "platform/paths.h"
#include "service/core/git.h"
#include "service/assembly/gitareas.h"
#include "service/repositories/neighbours.h"

namespace fq::logging {
class AppLogger;
}
namespace fq::platform {
class Secrets;
}
namespace fq::store {
class DB;
}
namespace fq::task {
class Runner;
}

namespace fq::service {

// The application services of the store's subsystem.
class Settings;
class Notes;
class Editors;
class Projects;
class Diagnostics;
class Updates;
class Shortcuts;
class Notifications;
class Forge;

// The git areas are a window's own (a process-wide container has none).
struct Container : GitAreas {
  std::shared_ptr<::fq::service::Settings> Settings;
  std::shared_ptr<::fq::service::Notes> Notes;
  std::shared_ptr<::fq::service::Files> Files;
  std::shared_ptr<::fq::service::Editors> Editors;
  std::shared_ptr<::fq::service::Projects> Projects;
  std::shared_ptr<::fq::service::AI> AI;
  std::shared_ptr<::fq::service::Forge> Forge;
  std::shared_ptr<::fq::service::MCP> MCP;
  std::shared_ptr<::fq::service::Diagnostics> Diagnostics;
  std::shared_ptr<::fq::service::Updates> Updates;
  std::shared_ptr<::fq::service::Shortcuts> Shortcuts;
  std::shared_ptr<::fq::service::Notifications> Notifications;
  std::shared_ptr<platform::Secrets> Secrets;
  std::shared_ptr<task::Runner> Tasks;
  logging::Logger Logger;

  std::shared_ptr<config::Store> cfg;
  std::shared_ptr<store::DB> db;
  std::shared_ptr<KVStore> kv;
  // One snapshot store for every window: snapshot ids come from one generator.
  std::shared_ptr<RecoveryStore> recovery;
  std::shared_ptr<logging::AppLogger> logs;
  std::string appVersion;
  std::shared_ptr<mcpSourceBinding> mcpBinding;
  // Every window announces here what it opened; the catalogue reads it.
  std::shared_ptr<OpenedRepos> opened;

  // Points the automation server at a window's services.
  void RouteMCP(GitAreas git, std::shared_ptr<::fq::service::Files> files) const;
  // Takes every git area from `a` (tests build them over a Git of their own).
  void setGitAreas(const GitAreas& a) { static_cast<GitAreas&>(*this) = a; }
  // The window's git areas, each from its own object.
  GitAreas gitAreas() const { return *this; }
};

struct RepoScoped {
  GitAreas areas;
  std::shared_ptr<::fq::service::Files> Files;
  std::shared_ptr<::fq::service::AI> AI;
  std::shared_ptr<::fq::service::Forge> Forge;
};

std::shared_ptr<Container> NewContainer(std::shared_ptr<config::Store> cfg, std::shared_ptr<store::DB> db,
                                        std::shared_ptr<logging::AppLogger> logs,
                                        std::shared_ptr<task::Runner> tasks, std::string appVersion,
                                        std::function<std::string()> locale, std::function<std::string()> region,
                                        platform::Paths paths);
// A window's container over the process-wide one; none for none.
std::shared_ptr<Container> NewWindowContainer(const std::shared_ptr<Container>& parent);

RepoScoped newRepoScoped(std::shared_ptr<config::Store> cfg, std::shared_ptr<KVStore> kv,
                         std::shared_ptr<RecoveryStore> recovery, logging::Logger logger, std::string appVersion,
                         std::shared_ptr<platform::Secrets> secrets, std::shared_ptr<RewriteLog> rewrites,
                         std::shared_ptr<OpenedRepos> opened = nullptr);

// Parent folders of the recent repositories for the project catalogue's
// scan, newest first, without repeats, at most 20.
std::vector<std::string> extraScanRoots(::fq::service::Repositories& repositories);

// The database's key/value table behind the core's seam.
std::shared_ptr<KVStore> DatabaseKV(std::shared_ptr<store::DB> db);
// The database's table "git_rewrites" behind the rewrite log's seam; none for none.
std::shared_ptr<RewriteLog> DatabaseRewriteLog(std::shared_ptr<store::DB> db);

}  // namespace fq::service
