// Line authorship of a file in the work tree or at a revision.
#include <sys/stat.h>

#include <cerrno>

#include "base/os.h"
#include "base/text.h"
#include "git/blame.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/tools/repotools.h"

namespace fq::service {

namespace {

// Finds the commit behind each line of a file, in the work tree or at a revision. Blame and
// BlameAt both end in blame(), where an empty revision stands for the work tree. The file named
// here lists commits that blame should look past; it is searched for at the repository root, both
// for BlameIgnoreRevs and before a blame that asks for it.
constexpr const char* kIgnoreRevsFile = ".git-blame-ignore-revs";


// Present only as a regular file; a folder or link of that name counts as absent.
Result<bool> blameIgnoreRevsAt(const std::string& root) {
  const std::string path = root + "/" + kIgnoreRevsFile;
  struct stat sb {};
  // lstat looks at the name itself; stat would follow a link and report its target as a regular
  // file.
  if (::lstat(path.c_str(), &sb) == 0) return S_ISREG(sb.st_mode);
  // Only these two codes mean absent. Others, such as a denied permission, are returned, so that
  // "false" is never a guess.
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return apperr::New(apperr::Kind::IO, "git.blame", "", base::NewPathError("lstat", path, errno));
}

}  // namespace

Result<bool> RepoTools::BlameIgnoreRevs(const ctx::Context&, const std::string& id) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  return blameIgnoreRevsAt(held->st().repo.Root);
}

Result<std::vector<model::BlameLine>> RepoTools::Blame(const ctx::Context& c, const std::string& id, const std::string& path,
                                                 bool ignoreWhitespace, bool useIgnoreRevs) {
  return blame(c, id, "", path, ignoreWhitespace, useIgnoreRevs);
}

Result<std::vector<model::BlameLine>> RepoTools::BlameAt(const ctx::Context& c, const std::string& id,
                                                   const std::string& revision, const std::string& path,
                                                   bool ignoreWhitespace, bool useIgnoreRevs) {
  const std::string rev = base::TrimSpaceCopy(revision);
  // An empty revision must stop here, since blame() would take it for the work tree and answer a
  // different question.
  if (rev.empty() || looksLikeOption(rev)) return apperr::New(apperr::Kind::Validation, "git.blame", "invalid revision");
  return blame(c, id, rev, path, ignoreWhitespace, useIgnoreRevs);
}

Result<std::vector<model::BlameLine>> RepoTools::blame(const ctx::Context& c, const std::string& id,
                                                 const std::string& revision, const std::string& rawPath,
                                                 bool ignoreWhitespace, bool useIgnoreRevs) {
  std::string path = rawPath;
  auto held = begin(id, "git.blame", {{path, {}, "missing path"}}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (useIgnoreRevs) {
    auto present = blameIgnoreRevsAt(st.repo.Root);
    if (!present.ok()) return present.error();
    // Tested before git runs, so the caller gets a clear validation error and not a failed
    // command.
    if (!*present) return apperr::New(apperr::Kind::Validation, "git.blame", ".git-blame-ignore-revs is missing");
  }
  // The ignore-revs file is named relative to the runner's folder.
  git::Runner r = st.runner;
  // Changes a copy only; the session's runner keeps its own folder.
  r.Dir = st.repo.Root;
  auto lines = revision.empty() ? git::Blame(c, r, path, ignoreWhitespace, useIgnoreRevs)
                                : git::BlameRev(c, r, revision, path, ignoreWhitespace, useIgnoreRevs);
  if (!lines.ok()) return classify(c, "git.blame", lines.error());
  return lines;
}

}  // namespace fq::service
