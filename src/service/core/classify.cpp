// Turning git failures into application error codes.
#include "service/core/classify.h"

#include <sys/stat.h>

#include <initializer_list>

#include "base/text.h"
#include "git/discovery.h"
#include "git/runner.h"
#include "git/status.h"
#include "service/core/git.h"
#include "service/core/lockowner.h"

namespace fq::service {

namespace {

struct Row {
  std::initializer_list<std::string_view> phrases;
  apperr::Kind code = apperr::Kind::Git;
};

// Order matters: the first row whose phrases all occur wins. A remote hook's
// refusal prints both "[remote rejected]" and "hook declined" and must read
// as a rejected push; "not a git repository" outranks everything.
//
// The searched text also holds the names git quotes back (refs, remotes,
// paths), so a phrase is git's own wording, never a lone word a branch can
// be called: each holds a space, a colon or a bracket, which a ref name
// cannot hold ("unmerged" alone would make a branch of that name a conflict).
const Row kRows[] = {
    {{"not a git repository"}, apperr::Kind::GitNotRepo},
    {{"transport 'file' not allowed"}, apperr::Kind::GitFileTransport},
    {{"unable to create '", ".lock': "}, apperr::Kind::GitLocked},
    {{"unable to create '", ".lock'"}, apperr::Kind::GitLocked},
    {{"another git process seems to be running"}, apperr::Kind::GitLocked},
    {{"authentication failed"}, apperr::Kind::GitAuth},
    {{"could not read username"}, apperr::Kind::GitAuth},
    {{"permission denied (publickey)"}, apperr::Kind::GitAuth},
    {{"terminal prompts disabled"}, apperr::Kind::GitAuth},
    {{"could not resolve host"}, apperr::Kind::GitNetwork},
    {{"network is unreachable"}, apperr::Kind::GitNetwork},
    {{"connection timed out"}, apperr::Kind::GitNetwork},
    // curl's words for a refused or failed connection to the remote's host.
    {{"failed to connect to"}, apperr::Kind::GitNetwork},
    {{"[rejected]"}, apperr::Kind::GitRejected},
    {{"[remote rejected]"}, apperr::Kind::GitRejected},
    {{"updates were rejected"}, apperr::Kind::GitRejected},
    {{"(fetch first)"}, apperr::Kind::GitRejected},
    {{"protected branch"}, apperr::Kind::GitRejected},
    {{"your local changes to the following files would be overwritten"}, apperr::Kind::GitDirty},
    {{"your local changes would be overwritten"}, apperr::Kind::GitDirty},
    {{"please commit your changes or stash them"}, apperr::Kind::GitDirty},
    {{"you have unstaged changes"}, apperr::Kind::GitDirty},
    {{"you have uncommitted changes"}, apperr::Kind::GitDirty},
    {{"cannot switch branch while"}, apperr::Kind::GitDirty},
    // git's safe branch delete refusing a branch its upstream or HEAD lacks.
    {{"is not fully merged"}, apperr::Kind::GitUnmergedBranch},
    {{"have unmerged files"}, apperr::Kind::GitConflict},
    {{"is unmerged"}, apperr::Kind::GitConflict},
    {{"unmerged paths"}, apperr::Kind::GitConflict},
    {{"needs merge"}, apperr::Kind::GitConflict},
    {{"resolve your current index first"}, apperr::Kind::GitConflict},
    {{"unresolved conflict"}, apperr::Kind::GitConflict},
    {{"conflict ("}, apperr::Kind::GitConflict},
    {{"merge conflict in"}, apperr::Kind::GitConflict},
    {{"fix conflicts and then commit"}, apperr::Kind::GitConflict},
    {{"resolve all conflicts manually"}, apperr::Kind::GitConflict},
    {{"after resolving the conflicts"}, apperr::Kind::GitConflict},
    {{"with conflicts."}, apperr::Kind::GitConflict},
    {{"conflicts in index"}, apperr::Kind::GitConflict},
    {{"patch does not apply"}, apperr::Kind::GitPatch},
    {{"corrupt patch"}, apperr::Kind::GitPatch},
    {{"unrecognized input"}, apperr::Kind::GitPatch},
    {{"patch fragment without header"}, apperr::Kind::GitPatch},
    {{"no valid patches in input"}, apperr::Kind::GitPatch},
    {{"only garbage was found in the patch input"}, apperr::Kind::GitPatch},
    {{"author identity unknown"}, apperr::Kind::GitIdentity},
    {{"please tell me who you are"}, apperr::Kind::GitIdentity},
    {{"empty ident name"}, apperr::Kind::GitIdentity},
    {{"unable to auto-detect email address"}, apperr::Kind::GitIdentity},
    {{"failed to sign"}, apperr::Kind::GitSigning},
    {{"gpg failed"}, apperr::Kind::GitSigning},
    {{"signing failed"}, apperr::Kind::GitSigning},
    {{"no signing key"}, apperr::Kind::GitSigning},
    {{"gpg: skipped"}, apperr::Kind::GitSigning},
    {{"hook declined"}, apperr::Kind::GitHook},
    {{"hook failure"}, apperr::Kind::GitHook},
    {{"pre-commit hook", "failed"}, apperr::Kind::GitHook},
    {{"commit-msg hook"}, apperr::Kind::GitHook},
};

// A hook script that fails prints its own path. Only a path git wrote
// counts: ".git/hooks/" at the start of a word or after a "/" (a ref name
// cannot have a component that starts with "."), not inside "x.git/hooks/".
bool mentionsHookPath(std::string_view text) {
  constexpr std::string_view kHooks = ".git/hooks/";
  for (size_t at = text.find(kHooks); at != std::string_view::npos; at = text.find(kHooks, at + 1)) {
    if (at == 0) return true;
    const char before = text[at - 1];
    if (before == '/' || before == ' ' || before == '\t' || before == '\n' || before == '\'' || before == '"') return true;
  }
  return false;
}

bool containsAll(std::string_view text, std::initializer_list<std::string_view> phrases) {
  for (auto p : phrases) {
    if (text.find(p) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

apperr::Kind codeForText(std::string_view lowered, std::string_view op) {
  for (const Row& r : kRows) {
    if (containsAll(lowered, r.phrases)) return r.code;
  }
  // Only a commit runs the hooks whose path is printed.
  if (mentionsHookPath(lowered) && op.find("commit") != std::string_view::npos) {
    return apperr::Kind::GitHook;
  }
  return apperr::Kind::Git;
}

namespace {

// The lock git could not create, as its text names it ("Unable to create
// '<path>.lock': File exists"); empty when it names none.
std::string lockNamed(std::string_view stderrText) {
  constexpr std::string_view kStart = "Unable to create '";
  const size_t at = stderrText.find(kStart);
  if (at == std::string_view::npos) return {};
  const size_t from = at + kStart.size();
  const size_t end = stderrText.find(".lock'", from);
  if (end == std::string_view::npos) return {};
  return std::string(stderrText.substr(from, end + 5 - from));
}

// The lock git could not create, when it names one ("Unable to create
// '<path>.lock': File exists") and no process holds it while no git works in
// its repository: a git that died left it.
std::string leftOverLock(std::string_view stderrText) {
  const std::string lock = lockNamed(stderrText);
  if (lock.empty() || lock[0] != '/') return {};
  struct stat sb {};
  if (::lstat(lock.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) return {};
  // The git folder is the one that holds the lock, or holds the refs folder it is in.
  std::string gitDir = lock.substr(0, lock.rfind('/'));
  if (const size_t refs = lock.find("/refs/"); refs != std::string::npos) gitDir = lock.substr(0, refs);
  const std::string root = base::HasSuffix(gitDir, "/.git") ? gitDir.substr(0, gitDir.size() - 5) : gitDir;
  const auto modTime = base::FromUnixNanos(static_cast<int64_t>(sb.st_mtim.tv_sec) * 1000000000 + sb.st_mtim.tv_nsec);
  return lockMayBeHeld(lock, gitDir, root, modTime) ? std::string() : lock;
}

}  // namespace

Err classify(const ctx::Context&, std::string_view op, const Err& err) {
  if (!err) return nullptr;
  apperr::Kind code = apperr::Kind::Git;
  std::string msg;
  if (ctx::IsContextError(err)) {
    code = apperr::Kind::Cancelled;
  } else if (ErrIs(err, git::ErrNotRepository())) {
    code = apperr::Kind::GitNotRepo;
  } else if (const auto* ce = err.As<git::CommandError>()) {
    code = codeForText(base::ToLowerASCII(ce->Stderr + "\n" + ce->Stdout), op);
    if (code == apperr::Kind::GitLocked) {
      if (std::string lock = leftOverLock(ce->Stderr); !lock.empty()) {
        msg = lock + " was " + std::string(model::kLockLeftOver) + "; Clear locks removes it";
      }
    }
  } else {
    code = apperr::Kind::Git;
  }
  return apperr::New(code, op, msg, err);
}

bool refusedAtIndexLock(const Err& err) {
  const auto* ce = err.As<git::CommandError>();
  if (!ce) return false;
  const std::string lock = lockNamed(ce->Stderr);
  return (lock == "index.lock" || base::HasSuffix(lock, "/index.lock")) &&
         ce->Stderr.find("File exists") != std::string::npos;
}

Err classifyWithStatus(const ctx::Context& c, repoState& st, std::string_view op, const Err& err) {
  if (!err) return nullptr;
  auto status = git::ReadStatus(c, st.runner);
  if (status.ok()) {
    for (const auto& f : status->Files) {
      if (f.Conflict) return apperr::New(apperr::Kind::GitConflict, op, "", err);
    }
  }
  return classify(c, op, err);
}

bool isEmptyHistory(const Err& err) {
  const auto* ce = err.As<git::CommandError>();
  return ce && base::ToLowerASCII(ce->Stderr).find("does not have any commits yet") != std::string::npos;
}

int countRecords(std::string_view output) {
  int n = 0;
  size_t start = 0;
  while (start <= output.size()) {
    size_t end = output.find('\0', start);
    if (end == std::string_view::npos) end = output.size();
    if (!base::TrimSpace(output.substr(start, end - start)).empty()) ++n;
    start = end + 1;
  }
  return n;
}

}  // namespace fq::service
