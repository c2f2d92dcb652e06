// Remote listing.
#include "git/refs.h"
#include "git/runner.h"
#include "service/classify.h"
#include "service/git.h"

namespace fq::service {

Result<std::vector<model::Remote>> Git::Remotes(const ctx::Context& c, const std::string& id) {
  auto found = state(id);
  if (!found.ok()) return found.error();
  repoState& st = **found;
  if (!st.hasGit()) return std::vector<model::Remote>{};
  auto list = git::Remotes(c, st.runner);
  if (!list.ok()) return classify(c, "git.remotes", list.error());
  std::vector<model::Remote> out;
  out.reserve(list->size());
  // Addresses may carry a user and password; none of that leaves the service.
  for (const git::Remote& r : *list)
    out.push_back({r.Name, git::StripURLCredentials(r.FetchURL), git::StripURLCredentials(r.PushURL)});
  return out;
}

}  // namespace fq::service
