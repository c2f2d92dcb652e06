// The rewrite log: listing and deleting its rows, and git's range-diff of a
// row's old and new range.
#include "git/rangediff.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/rewriting/rewriting.h"

namespace fq::service {

namespace {

Err noDatabase(std::string_view op) { return apperr::New(apperr::Kind::Database, op, "database unavailable"); }

// The store's "not_found" is this log's "rewrite_missing"; other failures pass unchanged.
Err rowMissing(const Err& e, std::string_view op) {
  // DeleteRewrite hands its result here even when the delete succeeded, so a null error has to
  // come back as null.
  if (apperr::Is(e, apperr::Kind::NotFound)) return apperr::New(apperr::Kind::RewriteMissing, op, "rewrite not found");
  return e;
}

}  // namespace

Rewriting::Rewriting(std::shared_ptr<Git> git) : gitArea(std::move(git)) {}

Result<std::vector<model::Rewrite>> Rewriting::Rewrites(const ctx::Context& c, const std::string& id) {
  // Listing asks for no operation lock, as it only reads rows. The rows are looked up by the work
  // tree path, not by `id`.
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  if (!deps_.rewrites) return noDatabase("git.rewrites");
  if (!held->st().hasGit()) return apperr::New(apperr::Kind::GitNotRepo, "git.rewrites", "not a git repository");
  return deps_.rewrites->List(c, held->st().workDir, 0);
}

Result<model::RangeDiff> Rewriting::RangeDiffFor(const ctx::Context& c, const std::string& id, int64_t rewriteID) {
  constexpr std::string_view kOp = "git.range-diff";
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!deps_.rewrites) return noDatabase(kOp);
  if (rewriteID <= 0) return apperr::New(apperr::Kind::Validation, kOp, "missing rewrite");
  auto row = deps_.rewrites->Get(c, st.workDir, rewriteID);
  if (!row.ok()) return rowMissing(row.error(), kOp);
  // The four revisions come from a stored row, so each is checked before it becomes an argument to
  // git. One bad value fails the whole call as a validation error, with the reason attached as its
  // cause.
  for (const std::string* rev : {&row->OldBase, &row->OldTip, &row->NewBase, &row->NewTip}) {
    if (Err e = git::ValidateRangeRev(*rev)) return apperr::New(apperr::Kind::Validation, kOp, "", e);
  }
  auto diff = git::RunRangeDiff(c, st.runner, row->OldBase, row->OldTip, row->NewBase, row->NewTip);
  if (!diff.ok()) {
    // This one error is recognised by comparing it with a fixed error value and gets its own kind,
    // so callers can tell an old Git from a failed diff. Everything else goes through the general
    // classification.
    if (diff.error() == git::ErrRangeDiffUnsupported()) {
      return apperr::New(apperr::Kind::GitRangeDiffUnsupported, kOp, "git range-diff requires Git 2.19 or newer");
    }
    return classify(c, kOp, diff.error());
  }
  return diff;
}

Err Rewriting::DeleteRewrite(const ctx::Context& c, const std::string& id, int64_t rewriteID) {
  constexpr std::string_view kOp = "git.rewrite.delete";
  // A zero or negative ID and an absent store are turned down before the repository is opened.
  // Unlike Rewrites, there is no check for a git repository, so rows can still be deleted when the
  // folder has stopped being one.
  if (rewriteID <= 0) return apperr::New(apperr::Kind::Validation, kOp, "missing rewrite");
  if (!deps_.rewrites) return noDatabase(kOp);
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  return rowMissing(deps_.rewrites->Delete(c, held->st().workDir, rewriteID), kOp);
}

}  // namespace fq::service
