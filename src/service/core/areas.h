// The record of one window's git areas over its repository sessions, with the
// areas only declared: a user of the record includes the areas it calls.
#pragma once

#include <memory>

namespace fq::service {

// Each git area as its member in the record and its class. The one list the
// record's members, the making of the areas and their slots in a window's
// service record come from: an area added here is made and handed out.
#define FQ_GIT_AREAS(X)     \
  X(History, HistoryArea)   \
  X(Sync, Sync)             \
  X(Rewriting, Rewriting)   \
  X(Changes, Changes)       \
  X(Stashes, StashesArea)   \
  X(Operations, Operations) \
  X(RepoTools, RepoTools)   \
  X(Repositories, Repositories) \
  X(Workspace, Workspace)

class Git;
#define FQ_DECLARE_GIT_AREA(member, type) class type;
FQ_GIT_AREAS(FQ_DECLARE_GIT_AREA)
#undef FQ_DECLARE_GIT_AREA

struct GitAreas {
  // The repository sessions every area works on.
  std::shared_ptr<::fq::service::Git> Git;
#define FQ_GIT_AREA_MEMBER(member, type) std::shared_ptr<::fq::service::type> member;
  FQ_GIT_AREAS(FQ_GIT_AREA_MEMBER)
#undef FQ_GIT_AREA_MEMBER
};

}  // namespace fq::service
