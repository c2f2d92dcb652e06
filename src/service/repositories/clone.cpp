// Clone and init: a repository made on disk, then opened like any other.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "base/os.h"
#include "base/text.h"
#include "git/refs.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/repositories/repositories.h"

namespace fq::service {

namespace {

namespace fs = std::filesystem;


// Whether the folder holds any entry; an error when it cannot be listed.
Result<bool> hasEntries(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return base::NewPathError("open", dir, errno);
  bool any = false;
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    any = true;
    break;
  }
  const int readErr = errno;
  ::closedir(d);
  if (!any && readErr != 0) return base::NewPathError("readdir", dir, readErr);
  return any;
}

// The clone itself succeeded when the command that failed came after it
// (the address rewrite that drops user information).
bool cloneCommandFailed(const Err& e) {
  const auto* ce = e.As<git::CommandError>();
  return !ce || ce->Args.empty() || ce->Args.front() == "clone";
}

}  // namespace

Result<model::Repo> Repositories::Clone(const ctx::Context& c, const model::CloneRequest& req) {
  const std::string url = base::TrimSpaceCopy(req.URL), dir = base::TrimSpaceCopy(req.Dir);
  if (url.empty() || dir.empty()) return apperr::New(apperr::Kind::Validation, "git.clone", "url and destination are required");
  // The clone keeps the address without its user information; where that
  // cannot be told from the host, nothing is cloned or stored.
  if (Err e = checkRemoteAddress("git.clone", url)) return e;
  if (!git::URLAuthorityReadable(url)) return apperr::New(apperr::Kind::Validation, "git.clone", "invalid clone URL");
  auto bin = git_->binary(c);
  if (!bin.ok()) return bin.error();
  auto listed = hasEntries(dir);
  if (listed.ok() && *listed) return apperr::New(apperr::Kind::Validation, "git.clone", "destination is not empty");
  struct stat sb {};
  const bool existed = ::lstat(dir.c_str(), &sb) == 0;

  // No repository folder and no record callback: nothing of a clone is in a
  // repository's command log, and the URL is never logged as typed.
  git::Runner r;
  r.Path = bin->Path;
  git::CloneOptions opts;
  opts.Depth = req.Depth;
  opts.RecurseSubmodules = req.RecurseSubmodules;
  opts.Partial = req.Partial;
  opts.SingleBranch = req.SingleBranch;
  opts.Branch = req.Branch;
  if (Err e = git::Clone(c, r, url, dir, nullptr, opts)) {
    if (cloneCommandFailed(e)) {
      // A folder the clone made goes; one that was there stays, emptied again
      // of what the failed clone wrote (a killed git cleans up nothing), so
      // that a retry is not refused as not empty.
      std::error_code ec;
      const fs::path target = fs::absolute(dir, ec);
      if (!existed) {
        fs::remove_all(target, ec);
      } else {
        for (const fs::directory_entry& entry : fs::directory_iterator(target, ec)) fs::remove_all(entry.path(), ec);
      }
    }
    return classify(c, "git.clone", e);
  }
  return Open(c, dir);
}

Result<model::Repo> Repositories::Init(const ctx::Context& c, const std::string& rawPath) {
  const std::string path = base::TrimSpaceCopy(rawPath);
  if (path.empty()) return apperr::New(apperr::Kind::Validation, "git.init", "missing directory");
  struct stat sb {};
  if (::stat(path.c_str(), &sb) != 0) {
    if (errno != ENOENT) return apperr::New(apperr::Kind::IO, "git.init", "", base::NewPathError("stat", path, errno));
  } else if (!S_ISDIR(sb.st_mode)) {
    return apperr::New(apperr::Kind::Validation, "git.init", "destination is not a directory");
  } else {
    auto listed = hasEntries(path);
    if (!listed.ok()) return apperr::New(apperr::Kind::IO, "git.init", "", listed.error());
    if (*listed) return apperr::New(apperr::Kind::Validation, "git.init", "destination is not empty");
  }
  auto bin = git_->binary(c);
  if (!bin.ok()) return bin.error();
  if (Err e = base::MkdirAll(path, 0755)) return apperr::New(apperr::Kind::IO, "git.init", "", e);
  git::Runner r;
  r.Path = bin->Path;
  r.Dir = path;
  if (Err e = git::InitRepository(c, r, "main")) return classify(c, "git.init", e);
  auto opened = Open(c, path);
  if (!opened.ok()) return opened;
  // Git made the repository in the link's target and names that as its root:
  // the result says so rather than showing the link as if it were the folder.
  std::error_code ec;
  const fs::path given = fs::absolute(path, ec).lexically_normal();
  if (!ec && opened->Root != given.string()) {
    opened->LinkedFrom = given.string();
  }
  return opened;
}

}  // namespace fq::service
