// The repository's configured remotes and its tags.
#include "git/refs.h"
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
  for (const auto& r : *list) {
    out.push_back({r.Name, git::StripURLCredentials(r.FetchURL), git::StripURLCredentials(r.PushURL)});
  }
  return out;
}

Result<std::vector<model::Tag>> Git::Tags(const ctx::Context& c, const std::string& id) {
  auto found = state(id);
  if (!found.ok()) return found.error();
  auto list = git::Tags(c, (*found)->runner);
  if (!list.ok()) return classify(c, "git.tags", list.error());
  std::vector<model::Tag> out;
  out.reserve(list->size());
  for (const git::Tag& t : *list) {
    // A creator date git could not give stays the zero instant.
    model::Tag m{t.Name, t.Target, t.Object, t.Message, t.Tagger, t.Annotated, {}};
    if (t.Time != 0) m.Time = std::chrono::system_clock::time_point(std::chrono::seconds(t.Time));
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace fq::service
