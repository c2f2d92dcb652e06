// Recorded conflict resolutions of a repository with a working tree: the two
// settings, the path lists, replaying and forgetting, and the rerere diff.
#include "base/text.h"
#include "git/rerere.h"
#include "git/runner.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/tools/repotools.h"

namespace fq::service {

namespace {

constexpr std::string_view kRerereGateOp = "git.rerere";
constexpr std::string_view kRerereForgetOp = "git.rerere.forget";

// A git without the rerere command gets its own code; everything else is
// read from git's text.
Err rerereError(const ctx::Context& c, std::string_view op, const Err& err) {
  if (!err) return nullptr;
  if (ErrIs(err, git::ErrRerereUnsupported())) return apperr::New(apperr::Kind::GitRerere, op, "", err);
  return classify(c, op, err);
}

// Every operation needs the repository open with a git folder and a work tree.
Result<repoOp> rerereGate(Result<repoOp> held) {
  if (!held.ok()) return held.error();
  const repoState& st = held->st();
  if (!st.hasGit()) return apperr::New(apperr::Kind::GitNotRepo, kRerereGateOp, "repository is not open");
  if (st.repo.Bare) return apperr::New(apperr::Kind::GitBare, kRerereGateOp, "rerere needs a working tree");
  return held;
}

}  // namespace

Result<std::string> cleanRererePath(std::string_view raw) {
  const std::string_view trimmed = base::TrimSpace(raw);
  if (trimmed.empty()) return apperr::New(apperr::Kind::Validation, kRerereForgetOp, "missing path");
  std::string clean = base::CleanPath(trimmed);
  if (clean == "." || clean == ".." || base::HasPrefix(clean, "../") || base::HasPrefix(clean, "/")) {
    return apperr::New(apperr::Kind::Validation, kRerereForgetOp, "path escapes the repository");
  }
  return clean;
}

Result<model::RerereStatus> RepoTools::RerereStatus(const ctx::Context& c, const std::string& id) {
  auto held = rerereGate(begin(id, {}, {}, opLock::none));
  if (!held.ok()) return held.error();
  auto state = git::ReadRerereState(c, held->st().runner);
  if (!state.ok()) return rerereError(c, "git.rerere.status", state.error());
  return state;
}

Err RepoTools::SetRerereEnabled(const ctx::Context& c, const std::string& id, bool enabled, bool autoUpdate) {
  auto held = rerereGate(begin(id, {}, {}, opLock::none));
  if (!held.ok()) return held.error();
  held->lockWrite();
  if (Err e = git::SetRerereConfig(c, held->st().runner, enabled, autoUpdate)) {
    return rerereError(c, "git.rerere.config", e);
  }
  logger_.Info("rerere configuration updated", {{"enabled", enabled}, {"autoupdate", autoUpdate}, {"repo", id}});
  return nullptr;
}

Err RepoTools::ApplyRerere(const ctx::Context& c, const std::string& id) {
  auto held = rerereGate(begin(id, {}, {}, opLock::none));
  if (!held.ok()) return held.error();
  held->lockWrite();
  return rerereError(c, "git.rerere.apply", git::ApplyRerere(c, held->st().runner));
}

Result<bool> RepoTools::ForgetRererePath(const ctx::Context& c, const std::string& id, const std::string& rawPath) {
  auto held = rerereGate(begin(id, {}, {}, opLock::none));
  if (!held.ok()) return held.error();
  auto path = cleanRererePath(rawPath);
  if (!path.ok()) return path.error();
  held->lockWrite();
  // git reads a pathspec after "--": a recorded name holding "*" or "?"
  // would forget every path it matches.
  auto forgotten = git::ForgetRerere(c, held->st().runner.Literal(), *path);
  if (!forgotten.ok()) return rerereError(c, std::string(kRerereForgetOp), forgotten.error());
  if (*forgotten) logger_.Info("rerere resolution forgotten", {{"path", *path}, {"repo", id}});
  return *forgotten;
}

Result<std::string> RepoTools::RerereDiff(const ctx::Context& c, const std::string& id) {
  auto held = rerereGate(begin(id, {}, {}, opLock::none));
  if (!held.ok()) return held.error();
  auto text = git::RerereDiff(c, held->st().runner);
  if (!text.ok()) return rerereError(c, "git.rerere.diff", text.error());
  return text;
}

}  // namespace fq::service
