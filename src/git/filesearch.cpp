// The command lines of the work tree's file list and text search.
#include "git/filesearch.h"

#include "base/text.h"

namespace fq::git {

Result<std::unique_ptr<Stream>> StartFileList(const ctx::Context& c, const Runner& r) {
  return r.Start(c, {"ls-files", "-z", "--cached", "--others", "--exclude-standard"});
}

Result<std::unique_ptr<Stream>> StartTextSearch(const ctx::Context& c, const Runner& r, const GrepQuery& q) {
  std::vector<std::string> args = {"grep", "--untracked", "-n", "-I",        "-z",
                                   "--column", "--no-color", q.Regex ? "-E" : "-F"};
  if (!q.CaseSensitive) args.emplace_back("-i");
  // The pattern after -e and the filter after --: neither can read as an option.
  args.emplace_back("-e");
  args.push_back(q.Pattern);
  const std::string filter = base::TrimSpaceCopy(q.PathFilter);
  if (!filter.empty()) {
    args.emplace_back("--");
    args.push_back(filter);
  }
  return r.Start(c, args);
}

}  // namespace fq::git
