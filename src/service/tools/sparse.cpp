// Sparse checkout: its state, setting its patterns, and turning it off.
#include <unordered_set>

#include "base/text.h"
#include "git/config.h"
#include "git/sparse.h"
#include "git/status.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/tools/repotools.h"

namespace fq::service {

namespace {

std::vector<std::string> sparseLines(std::string_view text) {
  std::vector<std::string> pieces;
  for (std::string_view line : base::Split(text, '\n')) pieces.emplace_back(line);
  return CleanSparsePatterns(pieces);
}

// A query's trimmed output is exactly "true"; a failure reads as false.
bool configTrue(const ctx::Context& c, repoState& st, const std::string& key) {
  auto out = git::ConfigIsTrue(c, st.runner, key);
  return out.ok() && *out;
}

constexpr size_t kNamedFiles = 10;

// Whether a cone keeps a work-tree file: files at the top level and in the
// folders on the way to a cone folder stay, and so does all below one.
bool coneKeeps(std::string_view file, const std::vector<std::string>& cones) {
  const size_t slash = file.rfind('/');
  if (slash == std::string_view::npos) return true;
  const std::string dir(file.substr(0, slash));
  for (const std::string& cone : cones) {
    if (dir == cone || base::HasPrefix(dir, cone + "/") || base::HasPrefix(cone, dir + "/")) return true;
  }
  return false;
}

// The untracked and ignored files a cone change would take with their folders:
// git deletes a folder that leaves the cone when nothing but ignored files is
// left in it, and git has no copy of those to bring back.
Result<std::vector<std::string>> filesLeavingCone(const ctx::Context& c, repoState& st,
                                                  const std::vector<std::string>& patterns) {
  std::vector<std::string> cones;
  for (const std::string& p : patterns) {
    std::string_view v = p;
    while (!v.empty() && v.front() == '/') v.remove_prefix(1);
    while (!v.empty() && v.back() == '/') v.remove_suffix(1);
    if (!v.empty()) cones.emplace_back(v);
  }
  auto out = git::UntrackedAndIgnoredFiles(c, st.runner);
  if (!out.ok()) return out.error();
  std::vector<std::string> leaving;
  for (std::string& path : *out) {
    if (!coneKeeps(path, cones)) leaving.push_back(std::move(path));
  }
  return leaving;
}

std::string namedFiles(const std::vector<std::string>& files) {
  std::string out;
  for (size_t i = 0; i < files.size() && i < kNamedFiles; ++i) out += (i ? ", " : "") + files[i];
  if (files.size() > kNamedFiles) out += " and " + std::to_string(files.size() - kNamedFiles) + " more";
  return out;
}

}  // namespace

std::vector<std::string> CleanSparsePatterns(const std::vector<std::string>& patterns) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const std::string& raw : patterns) {
    std::string p = base::TrimSpaceCopy(raw);
    if (p.empty() || !seen.insert(p).second) continue;
    out.push_back(std::move(p));
  }
  return out;
}

Result<model::SparseCheckout> RepoTools::SparseCheckout(const ctx::Context& c, const std::string& id) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  model::SparseCheckout out;
  if (!st.hasGit()) return out;
  auto list = git::SparsePatternList(c, st.runner);
  if (list.ok()) {
    out.Enabled = true;
    out.Patterns = sparseLines(*list);
    out.Cone = configTrue(c, st, "core.sparseCheckoutCone");
    return out;
  }
  // git refuses the list when the work tree is not sparse; only a repository
  // that says it is sparse makes the refusal an error.
  if (configTrue(c, st, "core.sparseCheckout")) return classify(c, "git.sparse", list.error());
  return out;
}

Result<model::SparseCheckout> RepoTools::SetSparseCheckout(const ctx::Context& c, const std::string& id,
                                                     const std::vector<std::string>& patterns, bool cone) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  model::SparseCheckout out{true, cone, CleanSparsePatterns(patterns)};
  if (out.Patterns.empty()) return apperr::New(apperr::Kind::Validation, "git.sparse", "at least one pattern is required");
  held->lockWrite();
  repoState& st = held->st();
  // Only a cone removes folders with what git does not track; outside one git
  // leaves untracked and ignored files where they are.
  WorktreeSnapshot saved;
  if (cone && st.hasGit() && !st.repo.Bare) {
    auto leaving = filesLeavingCone(c, st, out.Patterns);
    if (!leaving.ok()) return classify(c, "git.sparse", leaving.error());
    if (!leaving->empty()) {
      auto snap = deps_.recovery->SnapshotWorktree(c, st, id, "sparse checkout", true, "sparse-checkout", *leaving);
      if (!snap.ok()) return snap.error();
      if (snap->Snap.ID.empty() && !snap->NothingToSave) {
        return apperr::New(apperr::Kind::GitSnapshot, "git.sparse",
                           "these untracked or ignored files would be removed with their folders and could not be "
                           "snapshotted: " +
                               namedFiles(*leaving));
      }
      saved = *snap;
    }
  }
  Err e = git::SetSparsePatterns(c, st.runner, out.Patterns, cone);
  // A restore must not overwrite what git kept or what the user makes again.
  if (!saved.Folder.empty()) deps_.recovery->RecordSnapshotState(st.repo.Root, saved.Folder);
  if (e) return classify(c, "git.sparse", e);
  if (!saved.Snap.ID.empty()) logger_.Info("sparse checkout snapshot", {{"snapshot", saved.Snap.ID}});
  return out;
}

Err RepoTools::DisableSparseCheckout(const ctx::Context& c, const std::string& id) {
  auto held = begin(id);
  if (!held.ok()) return held.error();
  return classify(c, "git.sparse", git::DisableSparseCheckout(c, held->st().runner));
}

}  // namespace fq::service
