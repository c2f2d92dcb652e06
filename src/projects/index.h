// Catalogued repository records and the persistence seam of the project catalogue.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "apperr/error.h"
#include "base/text.h"
#include "ctx/context.h"
#include "model/project.h"
#include "projects/stats.h"

namespace fq::projects {

// One catalogued repository, the record the screens read as well.
using Repo = model::ProjectRepo;

// The persisted form of the catalogue.
struct Index {
  std::vector<Repo> Repos;
  std::vector<std::string> Roots;
  std::vector<std::string> Hidden;
  base::SysTime ScannedAt{};
  // The last reading of each repository with the stamp it was taken at, so a
  // start shows them without running git and reads again only what changed.
  std::map<std::string, RepoStat> Stats;
};

// Where the catalogue is loaded from and saved to.
class IndexStore {
 public:
  virtual ~IndexStore() = default;
  virtual Result<Index> LoadIndex(const ctx::Context& ctx) = 0;
  virtual Err SaveIndex(const ctx::Context& ctx, const Index& index) = 0;
};

}  // namespace fq::projects
