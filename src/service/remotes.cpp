// The repository's remotes, the branches that contain a commit, and branch
// upstreams.
#include "base/text.h"
#include "git/refs.h"
#include "service/classify.h"
#include "service/git.h"

namespace fq::service {

namespace {


// Lists and changes a repository's remotes, finds the branches containing a commit, and sets or
// clears a branch's upstream, all by running git. The repository id is resolved to its repoState,
// whose runner executes the commands. Caller strings are trimmed and checked before git gets them,
// so a bad value never starts a command. Changes hold the state's write lock while git runs; the
// two queries take no lock. Git errors go through classify together with an operation name.
bool holdsSpace(std::string_view s) { return s.find_first_of(" \t\r\n") != std::string_view::npos; }

}  // namespace

Result<std::vector<model::Remote>> Git::Remotes(const ctx::Context& c, const std::string& id) {
  auto found = state(id);
  if (!found.ok()) return found.error();
  repoState& st = **found;
  // A folder without git has no remotes, which is an empty list rather than an error.
  if (!st.hasGit()) return std::vector<model::Remote>{};
  auto list = git::Remotes(c, st.runner);
  if (!list.ok()) return classify(c, "git.remotes", list.error());
  std::vector<model::Remote> out;
  out.reserve(list->size());
  for (const auto& r : *list) {
    // Both addresses lose their credentials here, so a password kept in the git configuration does
    // not reach the caller.
    out.push_back({r.Name, git::StripURLCredentials(r.FetchURL), git::StripURLCredentials(r.PushURL)});
  }
  return out;
}

Err Git::Remote(const ctx::Context& c, model::RemoteRequest req) {
  auto found = state(req.RepoID);
  if (!found.ok()) return found.error();
  repoState& st = **found;
  const std::string name = base::TrimSpaceCopy(req.Name);
  if (name.empty()) return apperr::New("validation", "git.remote", "remote name is required");
  if (looksLikeOption(name)) return apperr::New("validation", "git.remote", "invalid remote name");
  std::string url;
  // Deleting needs only the name, so a missing or malformed URL is ignored then.
  if (!req.Delete) {
    // Stripped before the checks, so the text that is checked is exactly what git stores.
    url = git::StripURLCredentials(base::TrimSpaceCopy(req.URL));
    if (url.empty()) return apperr::New("validation", "git.remote", "remote URL is required");
    if (looksLikeOption(url)) return apperr::New("validation", "git.remote", "invalid remote URL");
  }
  // The listing that picks set-url over add is read under the same lock as
  // the change, so the choice cannot go stale.
  std::lock_guard lock(st.write);
  if (req.Delete) return classify(c, "git.remote.remove", git::RemoveRemote(c, st.runner, name));
  auto list = git::Remotes(c, st.runner);
  if (!list.ok()) return classify(c, "git.remote.list", list.error());
  // Names must match exactly: with "origin" listed, "origin" changes its URL while "Origin" goes
  // on to be added.
  for (const auto& r : *list) {
    if (r.Name == name) return classify(c, "git.remote.update", git::SetRemoteURL(c, st.runner, name, url));
  }
  return classify(c, "git.remote.add", git::AddRemote(c, st.runner, name, url));
}

Err Git::RenameRemote(const ctx::Context& c, const std::string& id, const std::string& rawOld,
                      const std::string& rawNew) {
  auto found = state(id);
  if (!found.ok()) return found.error();
  repoState& st = **found;
  const std::string from = base::TrimSpaceCopy(rawOld), to = base::TrimSpaceCopy(rawNew);
  if (from.empty() || to.empty()) return apperr::New("validation", "git.remote.rename", "remote names are required");
  // Trimming has removed outer whitespace, so this catches inner whitespace such as in "my fork".
  // Only the new name is tested for it.
  if (looksLikeOption(from) || looksLikeOption(to) || holdsSpace(to)) {
    return apperr::New("validation", "git.remote.rename", "invalid remote name");
  }
  // Compared after trimming, so "origin " to "origin" succeeds without running git or taking the
  // lock.
  if (from == to) return nullptr;
  std::lock_guard lock(st.write);
  if (Err e = git::RenameRemote(c, st.runner, from, to)) return classify(c, "git.remote.rename", e);
  logger_.Info("remote renamed", {{"from", from}, {"to", to}});
  return nullptr;
}

Result<std::vector<std::string>> Git::ContainingBranches(const ctx::Context& c, const std::string& id,
                                                         const std::string& rawCommit) {
  auto found = state(id);
  if (!found.ok()) return found.error();
  repoState& st = **found;
  const std::string commit = base::TrimSpaceCopy(rawCommit);
  // Checked before hasGit, so a bad commit is an error even in a folder without git.
  if (commit.empty() || looksLikeOption(commit)) {
    return apperr::New("validation", "git.branch.containing", "invalid commit");
  }
  if (!st.hasGit()) return std::vector<std::string>{};
  auto list = git::BranchesContaining(c, st.runner, commit);
  if (!list.ok()) return classify(c, "git.branch.containing", list.error());
  // Moves the names out of the local result instead of copying each string.
  return std::move(*list);
}

Err Git::SetUpstream(const ctx::Context& c, const std::string& id, const std::string& rawBranch,
                     const std::string& rawUpstream) {
  const std::string branch = base::TrimSpaceCopy(rawBranch), upstream = base::TrimSpaceCopy(rawUpstream);
  // Runs before the repository lookup, so bad names are reported even when the id is unknown.
  if (branch.empty() || upstream.empty() || looksLikeOption(branch) || looksLikeOption(upstream)) {
    return apperr::New("validation", "git.branch.upstream", "invalid branch or upstream");
  }
  auto found = state(id);
  if (!found.ok()) return found.error();
  repoState& st = **found;
  std::lock_guard lock(st.write);
  // The upstream is joined to its option with "=", but the branch is an argument of its own, where
  // a leading dash would make git read it as an option.
  return classify(c, "git.branch.upstream", st.runner.RunOK(c, {"branch", "--set-upstream-to=" + upstream, branch}));
}

Err Git::UnsetUpstream(const ctx::Context& c, const std::string& id, const std::string& rawBranch) {
  const std::string branch = base::TrimSpaceCopy(rawBranch);
  // The branch is a separate argument here too, so it gets the same check as in SetUpstream.
  if (branch.empty() || looksLikeOption(branch)) {
    return apperr::New("validation", "git.branch.upstream", "invalid branch");
  }
  auto found = state(id);
  if (!found.ok()) return found.error();
  repoState& st = **found;
  std::lock_guard lock(st.write);
  return classify(c, "git.branch.upstream", st.runner.RunOK(c, {"branch", "--unset-upstream", branch}));
}

}  // namespace fq::service
