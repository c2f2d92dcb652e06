// Line authorship of one file, in the work tree or at a revision.
#include <filesystem>
#include <system_error>

#include "base/text.h"
#include "git/blame.h"
#include "service/classify.h"
#include "service/git.h"

namespace fq::service {

namespace {

constexpr const char* kIgnoreRevsFile = ".git-blame-ignore-revs";

// Only a regular file counts: a folder or a link of that name is not read by
// git as a list of revisions.
Result<bool> blameIgnoreRevsAt(const std::string& root) {
  std::error_code ec;
  auto st = std::filesystem::symlink_status(std::filesystem::path(root) / kIgnoreRevsFile, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return false;
    return apperr::New("io", "git.blame", {}, NewError(ec.message()));
  }
  return st.type() == std::filesystem::file_type::regular;
}

}  // namespace

Result<bool> Git::BlameIgnoreRevs(const ctx::Context& c, const std::string& id) {
  (void)c;
  auto found = state(id);
  if (!found.ok()) return found.error();
  return blameIgnoreRevsAt((*found)->repo.Root);
}

Result<std::vector<model::BlameLine>> Git::Blame(const ctx::Context& c, const std::string& id,
                                                 const std::string& path, bool ignoreWhitespace, bool useIgnoreRevs) {
  return blame(c, id, "", path, ignoreWhitespace, useIgnoreRevs);
}

Result<std::vector<model::BlameLine>> Git::BlameAt(const ctx::Context& c, const std::string& id,
                                                   const std::string& revision, const std::string& path,
                                                   bool ignoreWhitespace, bool useIgnoreRevs) {
  std::string rev(base::TrimSpace(revision));
  if (rev.empty() || rev.front() == '-') return apperr::New("validation", "git.blame", "invalid revision");
  return blame(c, id, rev, path, ignoreWhitespace, useIgnoreRevs);
}

Result<std::vector<model::BlameLine>> Git::blame(const ctx::Context& c, const std::string& id,
                                                 const std::string& revision, const std::string& path,
                                                 bool ignoreWhitespace, bool useIgnoreRevs) {
  auto found = state(id);
  if (!found.ok()) return found.error();
  repoState& st = **found;
  std::string p(base::TrimSpace(path));
  if (p.empty()) return apperr::New("validation", "git.blame", "missing path");
  if (useIgnoreRevs) {
    auto present = blameIgnoreRevsAt(st.repo.Root);
    if (!present.ok()) return present.error();
    if (!*present) return apperr::New("validation", "git.blame", ".git-blame-ignore-revs is missing");
  }
  auto lines = revision.empty() ? git::Blame(c, st.runner, p, ignoreWhitespace, useIgnoreRevs)
                                : git::BlameRev(c, st.runner, revision, p, ignoreWhitespace, useIgnoreRevs);
  if (!lines.ok()) return classify(c, "git.blame", lines.error());
  std::vector<model::BlameLine> out;
  out.reserve(lines->size());
  for (const git::BlameLine& l : *lines) out.push_back({l.Line, l.Hash, l.Author, l.Email, l.Time, l.Summary, l.Text});
  return out;
}

}  // namespace fq::service
