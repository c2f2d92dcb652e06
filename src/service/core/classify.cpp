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
  std::string_view code;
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
    {{"not a git repository"}, "git_not_repo"},
    {{"transport 'file' not allowed"}, "git_file_transport"},
    {{"unable to create '", ".lock': "}, "git_locked"},
    {{"unable to create '", ".lock'"}, "git_locked"},
    {{"another git process seems to be running"}, "git_locked"},
    {{"authentication failed"}, "git_auth"},
    {{"could not read username"}, "git_auth"},
    {{"permission denied (publickey)"}, "git_auth"},
    {{"terminal prompts disabled"}, "git_auth"},
    {{"could not resolve host"}, "git_network"},
    {{"network is unreachable"}, "git_network"},
    {{"connection timed out"}, "git_network"},
    // curl's words for a refused or failed connection to the remote's host.
    {{"failed to connect to"}, "git_network"},
    {{"[rejected]"}, "git_rejected"},
    {{"[remote rejected]"}, "git_rejected"},
    {{"updates were rejected"}, "git_rejected"},
    {{"(fetch first)"}, "git_rejected"},
    {{"protected branch"}, "git_rejected"},
    {{"your local changes to the following files would be overwritten"}, "git_dirty"},
    {{"your local changes would be overwritten"}, "git_dirty"},
    {{"please commit your changes or stash them"}, "git_dirty"},
    {{"you have unstaged changes"}, "git_dirty"},
    {{"you have uncommitted changes"}, "git_dirty"},
    {{"cannot switch branch while"}, "git_dirty"},
    // git's safe branch delete refusing a branch its upstream or HEAD lacks.
    {{"is not fully merged"}, "git_unmerged_branch"},
    {{"have unmerged files"}, "git_conflict"},
    {{"is unmerged"}, "git_conflict"},
    {{"unmerged paths"}, "git_conflict"},
    {{"needs merge"}, "git_conflict"},
    {{"resolve your current index first"}, "git_conflict"},
    {{"unresolved conflict"}, "git_conflict"},
    {{"conflict ("}, "git_conflict"},
    {{"merge conflict in"}, "git_conflict"},
    {{"fix conflicts and then commit"}, "git_conflict"},
    {{"resolve all conflicts manually"}, "git_conflict"},
    {{"after resolving the conflicts"}, "git_conflict"},
    {{"with conflicts."}, "git_conflict"},
    {{"conflicts in index"}, "git_conflict"},
    {{"patch does not apply"}, "git_patch"},
    {{"corrupt patch"}, "git_patch"},
    {{"unrecognized input"}, "git_patch"},
    {{"patch fragment without header"}, "git_patch"},
    {{"no valid patches in input"}, "git_patch"},
    {{"only garbage was found in the patch input"}, "git_patch"},
    {{"author identity unknown"}, "git_identity"},
    {{"please tell me who you are"}, "git_identity"},
    {{"empty ident name"}, "git_identity"},
    {{"unable to auto-detect email address"}, "git_identity"},
    {{"failed to sign"}, "git_signing"},
    {{"gpg failed"}, "git_signing"},
    {{"signing failed"}, "git_signing"},
    {{"no signing key"}, "git_signing"},
    {{"gpg: skipped"}, "git_signing"},
    {{"hook declined"}, "git_hook"},
    {{"hook failure"}, "git_hook"},
    {{"pre-commit hook", "failed"}, "git_hook"},
    {{"commit-msg hook"}, "git_hook"},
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

std::string codeForText(std::string_view lowered, std::string_view op) {
  for (const Row& r : kRows) {
    if (containsAll(lowered, r.phrases)) return std::string(r.code);
  }
  // Only a commit runs the hooks whose path is printed.
  if (mentionsHookPath(lowered) && op.find("commit") != std::string_view::npos) {
    return "git_hook";
  }
  return "git";
}

namespace {

// The lock git could not create, when it names one ("Unable to create
// '<path>.lock': File exists") and no process holds it while no git works in
// its repository: a git that died left it.
std::string leftOverLock(std::string_view stderrText) {
  constexpr std::string_view kStart = "Unable to create '";
  const size_t at = stderrText.find(kStart);
  if (at == std::string_view::npos) return {};
  const size_t from = at + kStart.size();
  const size_t end = stderrText.find(".lock'", from);
  if (end == std::string_view::npos) return {};
  const std::string lock(stderrText.substr(from, end + 5 - from));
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
  std::string code;
  std::string msg;
  if (ctx::IsContextError(err)) {
    code = "cancelled";
  } else if (ErrIs(err, git::ErrNotRepository())) {
    code = "git_not_repo";
  } else if (const auto* ce = err.As<git::CommandError>()) {
    code = codeForText(base::ToLowerASCII(ce->Stderr + "\n" + ce->Stdout), op);
    if (code == "git_locked") {
      if (std::string lock = leftOverLock(ce->Stderr); !lock.empty()) {
        msg = lock + " was " + std::string(model::kLockLeftOver) + "; Clear locks removes it";
      }
    }
  } else {
    code = "git";
  }
  return apperr::New(code, op, msg, err);
}


Err classifyWithStatus(const ctx::Context& c, repoState& st, std::string_view op, const Err& err) {
  if (!err) return nullptr;
  auto status = git::ReadStatus(c, st.runner);
  if (status.ok()) {
    for (const auto& f : status->Files) {
      if (f.Conflict) return apperr::New("git_conflict", op, "", err);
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
