// The git areas of one window, each its own object over one shared repository
// service, and their wiring into a window's service record.
#pragma once

#include <memory>

#include "service/changes.h"
#include "service/git.h"
#include "service/historyarea.h"
#include "service/operations.h"
#include "service/repositories.h"
#include "service/repotools.h"
#include "service/rewriting.h"
#include "service/stashes.h"
#include "service/sync.h"
#include "service/workspace.h"
#include "window/services.h"

namespace fq::service {

struct GitAreas {
  // The repository sessions every area works on.
  std::shared_ptr<::fq::service::Git> Git;
  std::shared_ptr<::fq::service::HistoryArea> History;
  std::shared_ptr<::fq::service::Sync> Sync;
  std::shared_ptr<::fq::service::Rewriting> Rewriting;
  std::shared_ptr<::fq::service::Changes> Changes;
  std::shared_ptr<::fq::service::StashesArea> Stashes;
  std::shared_ptr<::fq::service::Operations> Operations;
  std::shared_ptr<::fq::service::RepoTools> RepoTools;
  std::shared_ptr<::fq::service::Repositories> Repositories;
  std::shared_ptr<::fq::service::Workspace> Workspace;
};

// The areas over `git` (none when it is null).
inline GitAreas NewGitAreas(std::shared_ptr<::fq::service::Git> git) {
  GitAreas a;
  if (!git) return a;
  a.History = std::make_shared<::fq::service::HistoryArea>(git);
  a.Sync = std::make_shared<::fq::service::Sync>(git);
  a.Rewriting = std::make_shared<::fq::service::Rewriting>(git);
  a.Changes = std::make_shared<::fq::service::Changes>(git);
  a.Stashes = std::make_shared<::fq::service::StashesArea>(git);
  a.Operations = std::make_shared<::fq::service::Operations>(git);
  a.RepoTools = std::make_shared<::fq::service::RepoTools>(git);
  a.Repositories = std::make_shared<::fq::service::Repositories>(git);
  a.Workspace = std::make_shared<::fq::service::Workspace>(git);
  a.Git = std::move(git);
  return a;
}

// Points every git area of `s` at its object (none when the areas are empty).
inline void SetGitAreas(window::Services& s, const GitAreas& a) {
  s.Repositories = a.Repositories;
  s.Changes = a.Changes;
  s.History = a.History;
  s.Sync = a.Sync;
  s.Stashes = a.Stashes;
  s.Operations = a.Operations;
  s.Rewriting = a.Rewriting;
  s.RepoTools = a.RepoTools;
  s.Workspace = a.Workspace;
}

}  // namespace fq::service
