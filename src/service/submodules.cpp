// Submodules: listing, add, remove, address sync and the two updates.
#include <cctype>

#include "base/text.h"
#include "git/worktree.h"
#include "service/classify.h"
#include "service/git.h"

namespace fq::service {

namespace {

// The path git receives: "\" read as a separator too (a path typed on
// another system), cleaned, and refused when it leaves the work tree.
Result<std::string> submodulePath(std::string_view raw, std::string_view op) {
  std::string p = base::TrimSpaceCopy(raw);
  for (char& ch : p)
    if (ch == '\\') ch = '/';
  const bool share = base::HasPrefix(p, "//");
  p = base::CleanPath(p);
  const bool drive =
      p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' && (p.size() == 2 || p[2] == '/');
  if (p == "." || p == ".." || base::HasPrefix(p, "../") || base::HasPrefix(p, "/") || share || drive) {
    return apperr::New("validation", op, "path escapes the repository");
  }
  return p;
}

}  // namespace

Result<std::vector<model::Submodule>> Git::Submodules(const ctx::Context& c, const std::string& id) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit()) return std::vector<model::Submodule>{};
  auto list = git::Submodules(c, st.runner);
  if (!list.ok()) return classify(c, "git.submodules", list.error());
  std::vector<model::Submodule> out;
  out.reserve(list->size());
  for (const git::Submodule& s : *list) out.push_back({s.Path, s.SHA, s.Status});
  return out;
}

Err Git::AddSubmodule(const ctx::Context& c, const std::string& id, const std::string& rawURL,
                      const std::string& rawPath, const std::string& rawBranch) {
  auto found = state(id);
  if (!found.ok()) return found.error();
  repoState& st = **found;
  if (!st.hasGit()) return nullptr;
  // No user name or password is ever written into the submodule's configuration.
  const std::string url = git::StripURLCredentials(base::TrimSpace(rawURL));
  if (url.empty() || base::IsBlank(rawPath)) {
    return apperr::New("validation", "git.submodule.add", "url and path are required");
  }
  auto path = submodulePath(rawPath, "git.submodule.add");
  if (!path.ok()) return path.error();
  const std::string branch = base::TrimSpaceCopy(rawBranch);
  std::lock_guard lock(st.write);
  std::vector<std::string> args = {"submodule", "add"};
  if (!branch.empty()) args.insert(args.end(), {"-b", branch});
  args.insert(args.end(), {"--", url, *path});
  if (Err e = st.runner.RunOK(c, args)) return classify(c, "git.submodule.add", e);
  logger_.Info("submodule added", {{"path", *path}, {"url", url}});
  return nullptr;
}

Err Git::RemoveSubmodule(const ctx::Context& c, const std::string& id, const std::string& rawPath) {
  auto found = state(id);
  if (!found.ok()) return found.error();
  repoState& st = **found;
  if (!st.hasGit()) return nullptr;
  if (base::IsBlank(rawPath)) return apperr::New("validation", "git.submodule.remove", "missing path");
  auto path = submodulePath(rawPath, "git.submodule.remove");
  if (!path.ok()) return path.error();
  // One hold over both commands: nothing may come between the deinit and the removal.
  std::lock_guard lock(st.write);
  if (Err e = st.runner.RunOK(c, {"submodule", "deinit", "-f", "--", *path})) {
    return classify(c, "git.submodule.remove", e);
  }
  if (Err e = st.runner.RunOK(c, {"rm", "-f", "--", *path})) return classify(c, "git.submodule.remove", e);
  logger_.Info("submodule removed", {{"path", *path}});
  return nullptr;
}

Err Git::SyncSubmodules(const ctx::Context& c, const std::string& id) {
  auto held = begin(id);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit()) return nullptr;
  if (Err e = st.runner.RunOK(c, {"submodule", "sync", "--recursive"})) return classify(c, "git.submodule.sync", e);
  logger_.Info("submodule urls synced", {});
  return nullptr;
}

Err Git::UpdateSubmodules(const ctx::Context& c, const std::string& id, const std::string& rawPath) {
  std::string path = rawPath;
  auto held = begin(id, "git.submodule.update", {{path, {}}});
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit()) return nullptr;
  std::vector<std::string> args = {"submodule", "update", "--init", "--recursive"};
  if (!path.empty()) args.insert(args.end(), {"--", path});
  if (Err e = st.runner.RunOK(c, args)) return classify(c, "git.submodule.update", e);
  logger_.Info("submodules updated", {{"scoped", !path.empty()}});
  return nullptr;
}

Err Git::UpdateSubmodulesRemote(const ctx::Context& c, const std::string& id, const std::string& rawPath, bool merge) {
  std::string path = rawPath;
  auto held = begin(id, "git.submodule.update-remote", {{path, {}}});
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit()) return nullptr;
  std::vector<std::string> args = {"submodule", "update", "--init", "--recursive", "--remote"};
  if (merge) args.push_back("--merge");
  if (!path.empty()) args.insert(args.end(), {"--", path});
  if (Err e = st.runner.RunOK(c, args)) return classify(c, "git.submodule.update-remote", e);
  logger_.Info("submodules updated to remote", {{"scoped", !path.empty()}, {"merge", merge}});
  return nullptr;
}

}  // namespace fq::service
