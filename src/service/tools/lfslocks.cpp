// Git LFS locks on the repository's LFS server: listing, locking and
// unlocking through git-lfs, the lock-path check and the failure classifier
// (the JSON readers are in lfslockjson.cpp). None of it takes the write lock:
// a lock changes nothing in the repository's files or refs.
#include "service/tools/lfslocks.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <optional>

#include "base/text.h"
#include "git/lfs.h"
#include "git/runner.h"
#include "service/core/git.h"
#include "service/tools/repotools.h"

namespace fq::service {

namespace {

constexpr size_t kLFSLockPathMax = 1024;

// A deadline on top of the caller's context, released on every way out.
class lfsLimited {
 public:
  lfsLimited(const ctx::Context& parent, std::chrono::steady_clock::duration d) : c(ctx::WithTimeout(parent, d)) {}
  ~lfsLimited() { c.Cancel(); }
  lfsLimited(const lfsLimited&) = delete;
  lfsLimited& operator=(const lfsLimited&) = delete;
  const ctx::Context c;
};

bool lfsDriveAbsolute(std::string_view p) {
  return p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' && p[2] == '/';
}

// The text git-lfs printed for a failed command, else the error's own text.
std::string lfsFailureText(const Err& err) {
  if (const auto* ce = err.As<git::CommandError>()) return ce->Stderr + "\n" + ce->Stdout;
  return err.Text();
}

}  // namespace

Result<std::string> lfsLockPath(const repoState& st, std::string_view path) {
  const std::string_view p = base::TrimSpace(path);
  if (p.empty() || p.size() > kLFSLockPathMax || p.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos ||
      p.front() == '-')
    return apperr::New(apperr::Kind::Validation, "git.lfs.lock", "invalid lock path");
  std::string slashed(p);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  // A share ("//host/share") cleans to "/host/share" and is caught as rooted.
  const std::string clean = base::CleanPath(slashed);
  if (clean == "." || clean == ".." || base::HasPrefix(clean, "../") || base::HasPrefix(clean, "/") ||
      lfsDriveAbsolute(clean))
    return apperr::New(apperr::Kind::Validation, "git.lfs.lock", "path escapes the repository");
  for (std::string_view part : base::Split(clean, '/')) {
    if (base::ToLowerASCII(part) == ".git") return apperr::New(apperr::Kind::Validation, "git.lfs.lock", "path targets git metadata");
  }
  auto full = worktreePath(st, clean);
  if (!full.ok()) return full.error();
  return clean;
}

namespace {

// Whether git-lfs's words hold `phrase`. A status code counts only as a number
// of its own: the server's address in the same text ("127.0.0.1:40915") holds
// every code as digits of its port.
bool saysPhrase(std::string_view text, std::string_view phrase) {
  const auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
  const bool number = std::all_of(phrase.begin(), phrase.end(), digit);
  for (size_t at = text.find(phrase); at != std::string_view::npos; at = text.find(phrase, at + 1)) {
    if (!number) return true;
    const size_t end = at + phrase.size();
    if ((at == 0 || !digit(text[at - 1])) && (end == text.size() || !digit(text[end]))) return true;
  }
  return false;
}

}  // namespace

Err classifyLFSLock(const ctx::Context& caller, std::string_view op, const Err& err) {
  if (!err) return nullptr;
  if (ctx::IsContextError(err)) {
    // Only the task's own end is silent; a server that never answers is news.
    if (caller.IsDone()) return apperr::New(apperr::Kind::Cancelled, op, "", err);
    return apperr::New(apperr::Kind::GitTimeout, op, "", err);
  }
  const std::string text = base::ToLowerASCII(lfsFailureText(err));
  struct group {
    std::vector<std::string_view> phrases;
    apperr::Kind code;
  };
  static const group groups[] = {
      {{"unknown command", "not a git command", "unknown flag", "unknown option"}, apperr::Kind::GitLFS},
      {{"not supported", "not enabled", "unsupported", "unimplemented", "does not support", "locking is not", "501"},
       apperr::Kind::GitLFSUnsupported},
      {{"already locked", "already exists", "locked by", "lock already", "409"}, apperr::Kind::GitLFSLocked},
      {{"authentication", "unauthorized", "forbidden", "permission denied", "credentials", "401", "403"}, apperr::Kind::GitAuth},
      {{"could not resolve host", "connection", "network is unreachable", "no such host", "tls"}, apperr::Kind::GitNetwork},
  };
  for (const group& g : groups) {
    for (std::string_view phrase : g.phrases) {
      if (saysPhrase(text, phrase)) return apperr::New(g.code, op, "", err);
    }
  }
  return apperr::New(apperr::Kind::GitLFSFailed, op, "", err);
}

void RepoTools::SetLFSTimeLimits(const LFSTimeLimits& limits) {
  std::lock_guard lock(lfsLimitsMu_);
  lfsLimits_ = limits;
}

LFSTimeLimits RepoTools::lfsTimeLimits() const {
  std::lock_guard lock(lfsLimitsMu_);
  return lfsLimits_;
}

Err RepoTools::requireLFSOp(const ctx::Context& c, repoState& st, std::string_view op) const {
  lfsLimited probe(c, lfsTimeLimits().Probe);
  auto out = git::LFSVersion(probe.c, st.runner);
  if (out.ok()) return nullptr;
  if (Err done = c.Error()) return apperr::New(apperr::Kind::Cancelled, op, "", done);
  if (ctx::IsContextError(out.error())) return apperr::New(apperr::Kind::GitTimeout, op, "", out.error());
  return apperr::New(apperr::Kind::GitLFS, op, "git-lfs is not installed");
}

Result<std::vector<model::LFSLock>> RepoTools::LFSLocks(const ctx::Context& c, const std::string& id) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  std::vector<model::LFSLock> locks;
  if (!st.hasGit()) return locks;
  if (Err e = requireLFSOp(c, st, "git.lfs.locks")) return e;
  const auto limit = lfsTimeLimits().Command;
  // Which locks are ours is the server's answer: the owner's display name
  // may differ from user.name for our own locks and match it for another's.
  // A server that cannot verify gets the plain list, with none ours.
  std::optional<std::string> verified;
  {
    lfsLimited run(c, limit);
    auto out = git::LFSLocksVerified(run.c, st.runner);
    if (out.ok()) {
      verified = std::move(*out);
    } else {
      Err e = classifyLFSLock(c, "git.lfs.locks", out.error());
      if (!apperr::Is(e, apperr::Kind::GitLFSUnsupported) && !apperr::Is(e, apperr::Kind::GitLFSFailed)) return e;
    }
  }
  if (verified) {
    auto parsed = ParseLFSVerifyJSON(*verified);
    if (!parsed.ok()) return apperr::New(apperr::Kind::GitLFSProtocol, "git.lfs.locks", "", parsed.error());
    locks = std::move(*parsed);
  } else {
    lfsLimited run(c, limit);
    auto out = git::LFSLocksJSON(run.c, st.runner);
    if (!out.ok()) return classifyLFSLock(c, "git.lfs.locks", out.error());
    auto parsed = ParseLFSLocksJSON(*out);
    if (!parsed.ok()) return apperr::New(apperr::Kind::GitLFSProtocol, "git.lfs.locks", "", parsed.error());
    locks = std::move(*parsed);
  }
  if (locks.empty()) {
    // git-lfs prints "[]" and succeeds also when the server refused the list
    // or could not be reached; the plain listing fails for those.
    lfsLimited check(c, limit);
    auto plain = git::LFSLocksPlain(check.c, st.runner);
    if (!plain.ok() && base::ToLowerASCII(lfsFailureText(plain.error())).find("missing protocol") == std::string::npos)
      return classifyLFSLock(c, "git.lfs.locks", plain.error());
  }
  logger_.Info("lfs locks listed", {{"count", static_cast<int64_t>(locks.size())}});
  return locks;
}

Result<model::LFSLock> RepoTools::LockLFS(const ctx::Context& c, const std::string& id, const std::string& rawPath) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (st.repo.Bare) return apperr::New(apperr::Kind::GitBare, "git.lfs.lock", "locks need a working tree");
  auto path = lfsLockPath(st, rawPath);
  if (!path.ok()) return path.error();
  if (!st.hasGit()) return model::LFSLock{};
  if (Err e = requireLFSOp(c, st, "git.lfs.lock")) return e;
  std::string text;
  {
    lfsLimited run(c, lfsTimeLimits().Command);
    auto out = git::LFSLock(run.c, st.runner, *path);
    if (!out.ok()) return classifyLFSLock(c, "git.lfs.lock", out.error());
    text = std::move(*out);
  }
  auto lock = parseLFSLockJSON(text, *path);
  if (!lock.ok()) return apperr::New(apperr::Kind::GitLFSProtocol, "git.lfs.lock", "", lock.error());
  lock->Mine = true;
  logger_.Info("lfs lock created", {{"path", *path}});
  return std::move(*lock);
}

Err RepoTools::UnlockLFS(const ctx::Context& c, const std::string& id, const std::string& rawPath, bool force) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (st.repo.Bare) return apperr::New(apperr::Kind::GitBare, "git.lfs.unlock", "locks need a working tree");
  auto path = lfsLockPath(st, rawPath);
  if (!path.ok()) return path.error();
  if (!st.hasGit()) return nullptr;
  if (Err e = requireLFSOp(c, st, "git.lfs.unlock")) return e;
  {
    lfsLimited run(c, lfsTimeLimits().Command);
    if (Err e = git::LFSUnlock(run.c, st.runner, *path, force)) return classifyLFSLock(c, "git.lfs.unlock", e);
  }
  logger_.Info("lfs lock released", {{"path", *path}, {"forced", force}});
  return nullptr;
}

}  // namespace fq::service
