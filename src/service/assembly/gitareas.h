// The git areas of one window, each its own object over one shared repository
// service, and their wiring into a window's service record.
#pragma once

#include <memory>
#include <type_traits>

#include "service/changes/changes.h"
#include "service/core/git.h"
#include "service/history/historyarea.h"
#include "service/operations/operations.h"
#include "service/repositories/repositories.h"
#include "service/tools/repotools.h"
#include "service/rewriting/rewriting.h"
#include "service/stashes/stashes.h"
#include "service/sync/sync.h"
#include "service/workspace/workspace.h"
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

// Calls `f` with each area's member and its slot in a window's service
// record: the one place that lists the areas after their declaration.
template <class F>
void forEachGitArea(F&& f) {
  f(&GitAreas::History, &window::Services::History);
  f(&GitAreas::Sync, &window::Services::Sync);
  f(&GitAreas::Rewriting, &window::Services::Rewriting);
  f(&GitAreas::Changes, &window::Services::Changes);
  f(&GitAreas::Stashes, &window::Services::Stashes);
  f(&GitAreas::Operations, &window::Services::Operations);
  f(&GitAreas::RepoTools, &window::Services::RepoTools);
  f(&GitAreas::Repositories, &window::Services::Repositories);
  f(&GitAreas::Workspace, &window::Services::Workspace);
}

// The areas over `git` (none when it is null).
inline GitAreas NewGitAreas(std::shared_ptr<::fq::service::Git> git) {
  GitAreas a;
  if (!git) return a;
  forEachGitArea([&](auto area, auto) {
    using Area = typename std::remove_reference_t<decltype(a.*area)>::element_type;
    a.*area = std::make_shared<Area>(git);
  });
  a.Git = std::move(git);
  return a;
}

// Points every git area of `s` at its object (none when the areas are empty).
inline void SetGitAreas(window::Services& s, const GitAreas& a) {
  forEachGitArea([&](auto area, auto slot) { s.*slot = a.*area; });
}

}  // namespace fq::service
