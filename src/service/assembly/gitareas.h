// The making of one window's git areas, each its own object over one shared
// repository service, and their wiring into a window's service record.
#pragma once

#include <memory>
#include <type_traits>

#include "service/changes/changes.h"
#include "service/core/areas.h"
#include "service/core/git.h"
#include "service/history/historyarea.h"
#include "service/operations/operations.h"
#include "service/repositories/repositories.h"
#include "service/rewriting/rewriting.h"
#include "service/stashes/stashes.h"
#include "service/sync/sync.h"
#include "service/tools/repotools.h"
#include "service/workspace/workspace.h"
#include "ports/services.h"

namespace fq::service {

// Calls `f` with each area's member and its slot in a window's service record.
template <class F>
void forEachGitArea(F&& f) {
#define FQ_VISIT_GIT_AREA(member, type) f(&GitAreas::member, &ports::Services::member);
  FQ_GIT_AREAS(FQ_VISIT_GIT_AREA)
#undef FQ_VISIT_GIT_AREA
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
inline void SetGitAreas(ports::Services& s, const GitAreas& a) {
  forEachGitArea([&](auto area, auto slot) { s.*slot = a.*area; });
}

}  // namespace fq::service
