// Records of conflicted files that cross between the services and the interface.
#pragma once

#include <string>

namespace fq::model {

// A whole-file resolution of one conflicted path.
struct ResolveRequest {
  std::string RepoID;
  std::string Path;
  std::string Choice;  // "ours", "theirs" or "both"
};

}  // namespace fq::model
