// The default of the recovery-store seam for a process without a store.
#include "service/core/seams.h"

#include "base/text.h"
#include "git/stash.h"
#include "service/core/classify.h"
#include "service/core/git.h"

namespace fq::service {

namespace {


}  // namespace

Result<model::Snapshot> NoRecoveryStore::DropStashWithSnapshot(const ctx::Context& c, repoState& st,
                                                               const std::string&, const std::string& ref) {
  const std::string r = base::TrimSpaceCopy(ref);
  if (r.empty()) return apperr::New(apperr::Kind::Validation, "git.stash.drop", "missing stash ref");
  if (Err e = git::DropStash(c, st.runner, r)) return classify(c, "git.stash.drop", e);
  return model::Snapshot{};
}

}  // namespace fq::service
