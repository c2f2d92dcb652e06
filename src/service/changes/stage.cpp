// Staging by file, hunk, line and plan: the refusals in their order, the
// patch built from a fresh diff, and its application to the index.
#include <algorithm>
#include <future>
#include <map>
#include <set>

#include "base/text.h"
#include "git/diff.h"
#include "git/index.h"
#include "git/objects.h"
#include "service/core/classify.h"
#include "service/changes/filecheck.h"
#include "service/changes/changes.h"
#include "service/core/git.h"
#include "service/changes/status.h"

namespace fq::service {

namespace {

Err whitespaceRefusal(std::string_view op) {
  return apperr::New(apperr::Kind::GitStageWhitespace, op, "hunk and line staging is unavailable while white space is ignored");
}

// Markers, then mixed line ends, then staleness: a request failing several
// tests reports the first. Staleness is judged by the caller, on the diff its
// patch is built from.
Err refusePartial(Git& g, const ctx::Context& c, repoState& st, const std::string& path, bool unstage,
                  bool checkMarkers, bool checkMixed, std::string_view mixedOp) {
  if (checkMarkers && !unstage && fileHasConflictMarkers(st.repo.Root + "/" + path)) {
    return apperr::New(apperr::Kind::GitConflict, "git.stage", "conflict markers remain");
  }
  if (checkMixed) {
    auto mixed = unstage ? g.indexMixed(c, st, path) : g.worktreeMixed(st, path);
    if (!mixed.ok()) return mixed.error();
    if (*mixed) return apperr::New(apperr::Kind::GitMixedEndings, mixedOp, "mixed line endings cannot be staged by hunk");
  }
  return nullptr;
}

// The diff a partial stage builds its patch from, refused when it is no
// longer the one shown (an empty `expected` asks for no check).
Result<git::Diff> shownDiff(Git& g, const ctx::Context& c, repoState& st, const std::string& path, bool unstage,
                            const std::string& expected, std::string_view op) {
  std::string fingerprint;
  auto diff = g.planDiff(c, st, path, unstage, expected.empty() ? nullptr : &fingerprint, op);
  if (!diff.ok()) return diff.error();
  if (!expected.empty() && fingerprint != expected)
    return apperr::New(apperr::Kind::GitStale, "git.stage.stale", "the diff changed since it was shown");
  return diff;
}

}  // namespace

Result<bool> Git::worktreeMixed(repoState& st, const std::string& path) {
  auto full = worktreePath(st, path);
  if (!full.ok()) return full.error();
  auto mixed = fileMixedLineEndings(*full);
  if (!mixed.ok()) return apperr::New(apperr::Kind::GitMixedEndings, "git.mixed", "", mixed.error());
  return *mixed;
}

Result<bool> Git::indexMixed(const ctx::Context& c, repoState& st, const std::string& path) {
  auto blob = git::BlobContent(c, st.runner, ":" + path);
  if (!blob.ok()) return classify(c, "git.mixed", blob.error());
  lineEndingScan scan;
  scan.feed(blob->data(), blob->size());
  return scan.mixed();
}

Result<git::Diff> Git::planDiff(const ctx::Context& c, repoState& st, const std::string& path, bool indexSide,
                                std::string* fingerprint, std::string_view op) {
  git::DiffOptions opts;
  opts.Staged = indexSide;
  opts.Context = static_cast<int>(settings().Git.DiffContext);
  opts.Path = path;
  // The fingerprint hashes the path's raw records and its patch in git's
  // configured context. Where git reads the path the same way for both, one
  // process writes the raw records and the patch, and the patch is hashed
  // too when its context is the configured one: the diff is read once.
  const bool together = fingerprint && pathReadsTheSame(st, opts);
  std::future<bool> sameContext;
  if (together) sameContext = std::async(std::launch::async, [&] { return configuredContextIs(c, st, opts.Context); });
  auto out = git::ReadDiffText(c, st.runner, opts, together);
  if (!out.ok()) return classify(c, op, out.error());
  std::string_view raw, text = *out;
  const bool split = together && splitRawAndPatch(*out, raw, text);
  if (fingerprint) {
    const bool reuseText = split && sameContext.get();
    auto fp = fileFingerprint(c, st, path, indexSide, reuseText ? &text : nullptr, split ? &raw : nullptr);
    if (!fp.ok()) return fp.error();
    *fingerprint = std::move(*fp);
  }
  git::Diff d = git::ParseDiff(text);
  d.Path = path;
  if (!indexSide && d.Empty() && git::IsUntracked(c, st.runner, path)) {
    auto [synthetic, ok] = git::UntrackedDiff(st.repo.Root, path);
    if (ok) return synthetic;
  }
  return d;
}

Result<std::string> planPatch(const std::vector<model::DiffOp>& ops, const git::Diff& diff, bool reverse) {
  std::set<int> whole;
  std::map<int, std::set<int>> lines;
  const int hunks = static_cast<int>(diff.Hunks.size());
  for (const auto& op : ops) {
    if (op.Hunk < 0 || op.Hunk >= hunks) return NewError("hunk " + std::to_string(op.Hunk) + " out of range");
    if (op.Lines.empty()) {
      whole.insert(op.Hunk);
      lines.erase(op.Hunk);
      continue;
    }
    if (whole.count(op.Hunk)) continue;
    lines[op.Hunk].insert(op.Lines.begin(), op.Lines.end());
  }
  std::set<int> chosen = whole;
  for (const auto& [h, ls] : lines) chosen.insert(h);
  git::Diff out = diff;
  out.Hunks.clear();
  for (int h : chosen) {
    if (whole.count(h)) {
      out.Hunks.push_back(diff.Hunks[static_cast<size_t>(h)]);
      continue;
    }
    const std::vector<int> picked(lines[h].begin(), lines[h].end());
    auto partial = reverse ? git::PartialHunkForReverse(diff, h, picked) : git::PartialHunk(diff, h, picked);
    if (!partial.ok()) return partial.error();
    out.Hunks.push_back(*partial);
  }
  return reverse ? git::FilePatchForReverse(out) : git::FilePatch(out);
}

Err Changes::Stage(const ctx::Context& c, const model::StageRequest& req) {
  auto held = begin(req.RepoID);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (base::TrimSpace(req.Path).empty()) return apperr::New(apperr::Kind::Validation, "git.stage", "missing path");
  const std::string& path = req.Path;
  const bool partial = req.Hunk >= 0;
  if (Err e = refusePartial(*git_, c, st, path, req.Unstage, true, partial, "git.stage")) return e;

  if (!partial) {
    if (!req.Lines.empty()) return apperr::New(apperr::Kind::Validation, "git.stage", "line staging requires a hunk");
    Err e = req.Unstage ? git::UnstageFile(c, st.runner, path) : git::StageFile(c, st.runner, path);
    return classify(c, "git.stage", e);
  }
  // Staleness is refused before white space is; a request with nothing to
  // compare reads no diff it would refuse.
  if (req.IgnoreWhitespace && req.Expected.empty()) return whitespaceRefusal("git.stage");
  auto diff = shownDiff(*git_, c, st, path, req.Unstage, req.Expected, "git.stage.diff");
  if (!diff.ok()) return diff.error();
  if (req.IgnoreWhitespace) return whitespaceRefusal("git.stage");
  Result<std::string> patch = std::string();
  if (!req.Lines.empty()) {
    patch = req.Unstage ? git::LinePatchForReverse(*diff, req.Hunk, req.Lines)
                        : git::LinePatch(*diff, req.Hunk, req.Lines);
    if (!patch.ok()) return apperr::New(apperr::Kind::Validation, "git.stage.lines", "", patch.error());
  } else {
    patch = req.Unstage ? git::HunkPatchForReverse(*diff, req.Hunk) : git::HunkPatch(*diff, req.Hunk);
    if (!patch.ok()) return apperr::New(apperr::Kind::Validation, "git.stage.hunk", "", patch.error());
  }
  return classify(c, "git.apply", git::ApplyCached(c, st.runner, *patch, req.Unstage));
}

Err Changes::StagePlan(const ctx::Context& c, const std::string& id, const std::string& rawPath,
                   const std::vector<model::DiffOp>& ops, bool unstage, const std::string& expected,
                   bool ignoreWhitespace) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  const std::string path(base::TrimSpace(rawPath));
  if (path.empty() || ops.empty()) return apperr::New(apperr::Kind::Validation, "git.stage.plan", "missing path or operations");
  if (ignoreWhitespace) return whitespaceRefusal("git.stage.plan");
  held->lockWrite();
  if (Err e = refusePartial(*git_, c, st, path, unstage, true, true, "git.stage.plan")) return e;
  auto diff = shownDiff(*git_, c, st, path, unstage, expected, "git.diff");
  if (!diff.ok()) return diff.error();
  auto patch = planPatch(ops, *diff, unstage);
  if (!patch.ok()) return apperr::New(apperr::Kind::Validation, "git.stage.plan", "", patch.error());
  return classify(c, "git.apply", git::ApplyCached(c, st.runner, *patch, unstage));
}

}  // namespace fq::service
