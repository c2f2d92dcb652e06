// The split's plan checks against the commit's diff, and the patches of its
// new commits and of the remainder.
#include <unordered_map>
#include <unordered_set>

#include "base/text.h"
#include "git/commitdetail.h"
#include "git/exports.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/rewriting/rewriting.h"
#include "service/rewriting/split.h"

namespace fq::service {

namespace {

// The limits on the plan are inclusive, since validatePlan refuses only what is above them: 20
// groups and a message of 65536 bytes pass, 21 groups or 65537 bytes do not.
constexpr size_t kMaxGroups = 20;
constexpr size_t kMaxMessageBytes = 65536;
// Counted over all groups of the plan together, not per group.
constexpr size_t kMaxSelections = 10000;

Err planError(std::string_view msg) { return apperr::New(apperr::Kind::GitSplitPlan, "git.commit.split", msg); }


bool blank(std::string_view s) { return base::TrimSpace(s).empty(); }

// What the groups take of each file: whole by path, hunk positions by path.
struct taken {
  // The value in both maps is the index of the group that took the file or hunk; the paths are
  // trimmed.
  std::unordered_map<std::string, size_t> whole;
  std::unordered_map<std::string, std::unordered_map<int, size_t>> hunks;
};

// Checks nothing itself and expects a plan that validatePlan accepts. Paths are trimmed the same
// way as there, so the keys match the paths of the diff. If something were listed twice, emplace
// would keep the first group.
taken takenBy(const std::vector<model::SplitGroup>& groups) {
  taken t;
  for (size_t g = 0; g < groups.size(); ++g) {
    for (const auto& sel : groups[g].Selections) {
      const std::string path = base::TrimSpaceCopy(sel.Path);
      if (sel.Whole) {
        t.whole.emplace(path, g);
        continue;
      }
      auto& h = t.hunks[path];
      for (int i : sel.HunkIndexes) h.emplace(i, g);
    }
  }
  return t;
}

// Something of the commit is left when a file not taken whole is whole-only or
// keeps a hunk.
bool leavesRemainder(const git::CommitDetail& detail, const taken& t) {
  for (const auto& d : detail.Diffs) {
    if (t.whole.count(d.Path)) continue;
    if (splitWholeOnly(d)) return true;
    auto it = t.hunks.find(d.Path);
    const size_t used = it == t.hunks.end() ? 0 : it->second.size();
    // Comparing counts is enough because validatePlan lets in only distinct positions within
    // range. With three hunks, {0, 2} gives 2 < 3, so hunk 1 remains.
    if (used < d.Hunks.size()) return true;
  }
  return false;
}

// Returns the first broken rule, or null when the plan holds. It works on the loaded diff alone
// and runs no git command, so a bad plan is refused before a patch is built. The order of the
// checks decides which message the user sees when several rules are broken.
Err validatePlan(const git::CommitDetail& detail, const std::vector<model::SplitGroup>& groups) {
  if (groups.empty()) return planError("the plan needs at least one commit");
  if (groups.size() > kMaxGroups) return planError("the plan has too many commits");
  std::unordered_map<std::string, const git::Diff*> byPath;
  byPath.reserve(detail.Diffs.size());
  // The pointers lead into detail.Diffs, so the map must not outlive detail.
  for (const auto& d : detail.Diffs) byPath.emplace(d.Path, &d);
  if (byPath.empty()) return planError("the commit has no changes");

  taken t;
  size_t count = 0;
  for (size_t g = 0; g < groups.size(); ++g) {
    const model::SplitGroup& group = groups[g];
    if (blank(group.Message)) return planError("each new commit needs a message");
    if (group.Message.size() > kMaxMessageBytes) return planError("a commit message is too long");
    if (group.Selections.empty()) return planError("each new commit needs a selection");
    std::unordered_set<std::string> seen;
    for (const auto& sel : group.Selections) {
      if (++count > kMaxSelections) return planError("the plan has too many selections");
      const std::string path = base::TrimSpaceCopy(sel.Path);
      if (path.empty() || path.find('\0') != std::string::npos) return planError("a selection has no valid path");
      auto file = byPath.find(path);
      if (file == byPath.end()) return planError("a selection does not belong to the HEAD commit");
      // The set is new for each group: one commit names a path once, but a later commit may name
      // it again to take other hunks, such as {0, 2} first and {1} after.
      if (!seen.insert(path).second) return planError("a path is selected twice in one commit");
      const git::Diff& d = *file->second;
      if (sel.Whole) {
        if (!sel.HunkIndexes.empty()) return planError("a whole-file selection cannot list hunks");
        auto h = t.hunks.find(path);
        // This catches a whole selection that follows hunks or another whole one; the check
        // further down catches hunks that follow a whole selection. Both are needed because groups
        // may come in either order.
        if (t.whole.count(path) || (h != t.hunks.end() && !h->second.empty())) {
          return planError("a file is selected in more than one commit");
        }
        t.whole.emplace(path, g);
        continue;
      }
      if (sel.HunkIndexes.empty()) return planError("a hunk selection is empty");
      if (splitWholeOnly(d)) return planError("this file can only be selected whole");
      if (t.whole.count(path)) return planError("a file is selected in more than one commit");
      auto& hunks = t.hunks[path];
      std::unordered_set<int> inSelection;
      for (int i : sel.HunkIndexes) {
        // Positions count from 0, so a file with three hunks accepts 0 to 2.
        if (i < 0 || static_cast<size_t>(i) >= d.Hunks.size()) return planError("a hunk index is out of range");
        // Tested before the plan-wide map, which would refuse the repeat too but blame another
        // commit for it.
        if (!inSelection.insert(i).second) return planError("a hunk is selected twice");
        if (!hunks.emplace(i, g).second) return planError("a hunk is selected in more than one commit");
      }
    }
  }
  // Has to come last, as it needs what every group took. Without a remainder, no commit would be
  // left to carry the original message.
  if (!leavesRemainder(detail, t)) return planError("leave at least one change for the original message");
  return nullptr;
}

Err patchFailure(const Err& cause) { return apperr::New(apperr::Kind::GitSplitPlan, "git.commit.split.patch", "", cause); }

}  // namespace

bool splitWholeOnly(const git::Diff& d) {
  // Both sides must be set to count as a rename; a file with only one path is left to the new and
  // deleted flags.
  const bool renamed = !d.OldPath.empty() && !d.NewPath.empty() && d.OldPath != d.NewPath;
  const bool modeChanged = !d.OldMode.empty() && !d.NewMode.empty() && d.OldMode != d.NewMode;
  // A file without hunks has no position to select, so it can move only whole.
  return d.Binary || d.Submodule || d.NewFile || d.DeletedFile || renamed || modeChanged || d.Hunks.empty();
}

Result<std::string> splitWholeFilePatch(const ctx::Context& c, repoState& st, const std::string& parent,
                                        const std::string& commit, const std::vector<const git::Diff*>& files) {
  // Callers append the result without looking at the list, so an empty one must give an empty
  // patch and not the error below.
  if (files.empty()) return std::string();
  // One diff for all of them: a commit that adds thousands of files would
  // otherwise cost thousands of git processes. Literal pathspecs, so a file
  // named "a*.txt" brings no other file along.
  std::vector<std::string> paths;
  for (const git::Diff* d : files) {
    paths.push_back(d->Path);
    // A rename needs both names: limited to the new one, git would show an added file and leave
    // the old one in place.
    if (!d->OldPath.empty() && d->OldPath != d->Path) paths.push_back(d->OldPath);
  }
  auto out = git::RevisionPatch(c, st.runner, parent, commit, paths);
  if (!out.ok()) return classify(c, "git.commit.split.patch", out.error());
  // An empty patch here would silently drop files that the caller counts on.
  if (blank(*out)) return apperr::New(apperr::Kind::GitSplitPlan, "git.commit.split.patch", "a whole-file selection has no patch");
  return std::move(*out);
}

// Gives one step per group in plan order, each with its trimmed message and a patch of hunk
// selections first, whole files after. Nothing is committed here.
Result<std::vector<splitCommitStep>> Rewriting::prepareSplitSteps(const ctx::Context& c, repoState& st,
                                                            const std::string& parent, const std::string& commit,
                                                            const git::CommitDetail& detail,
                                                            const std::vector<model::SplitGroup>& groups) {
  if (Err e = validatePlan(detail, groups)) return e;
  std::unordered_map<std::string, const git::Diff*> byPath;
  byPath.reserve(detail.Diffs.size());
  for (const auto& d : detail.Diffs) byPath.emplace(d.Path, &d);

  std::vector<splitCommitStep> steps;
  steps.reserve(groups.size());
  for (const auto& group : groups) {
    std::string patch;
    std::vector<const git::Diff*> whole;
    for (const auto& sel : group.Selections) {
      // at() throws on an unknown path, so validatePlan must run first and trim in the same way.
      const git::Diff* d = byPath.at(base::TrimSpaceCopy(sel.Path));
      if (sel.Whole) {
        whole.push_back(d);
        continue;
      }
      // Positions refer to the commit's own diff, whatever earlier groups took.
      auto p = git::HunksPatch(*d, sel.HunkIndexes);
      if (!p.ok()) return patchFailure(p.error());
      patch += *p;
    }
    auto w = splitWholeFilePatch(c, st, parent, commit, whole);
    if (!w.ok()) return w.error();
    patch += *w;
    if (blank(patch)) return planError("a commit has an empty patch");
    steps.push_back({base::TrimSpaceCopy(group.Message), std::move(patch)});
  }
  return steps;
}

// Builds the complement of the groups' patches. It walks the commit's files and not the plan, so
// files no group mentions end up here too.
Result<std::string> Rewriting::splitRemainderPatch(const ctx::Context& c, repoState& st, const std::string& parent,
                                             const std::string& commit, const git::CommitDetail& detail,
                                             const std::vector<model::SplitGroup>& groups) {
  const taken t = takenBy(groups);
  std::string patch;
  std::vector<const git::Diff*> whole;
  for (const auto& d : detail.Diffs) {
    if (t.whole.count(d.Path)) continue;
    // Reached only when no group took the file whole, and its hunks cannot be taken singly, so all
    // of it remains.
    if (splitWholeOnly(d)) {
      whole.push_back(&d);
      continue;
    }
    auto it = t.hunks.find(d.Path);
    std::vector<int> left;
    // With three hunks and {0, 2} taken, left becomes {1}; a file no group touched keeps all its
    // positions.
    for (int i = 0; i < static_cast<int>(d.Hunks.size()); ++i) {
      if (it == t.hunks.end() || !it->second.count(i)) left.push_back(i);
    }
    if (left.empty()) continue;
    auto p = git::HunksPatch(d, left);
    if (!p.ok()) return patchFailure(p.error());
    patch += *p;
  }
  auto w = splitWholeFilePatch(c, st, parent, commit, whole);
  if (!w.ok()) return w.error();
  patch += *w;
  if (blank(patch)) return planError("the remainder is empty");
  return patch;
}

}  // namespace fq::service
