// The git grep command line.
#include "git/grep.h"

#include "base/text.h"

namespace fq::git {

// Builds the git grep argument list and streams its matches. The path filter is trimmed first, so
// "  src " becomes the pathspec "src", and a filter of blanks adds nothing and leaves the search
// unrestricted.
std::vector<std::string> GrepArgs(std::vector<std::string> head, const GrepQuery& q) {
  head.emplace_back(q.Regex ? "-E" : "-F");
  if (!q.CaseSensitive) head.emplace_back("-i");
  head.emplace_back("-e");
  head.push_back(q.Pattern);
  const std::string filter = base::TrimSpaceCopy(q.PathFilter);
  if (!filter.empty()) {
    head.emplace_back("--");
    head.push_back(filter);
  }
  return head;
}

Err StreamGrep(const ctx::Context& c, const Runner& r, const GrepQuery& q, const LineFunc& line) {
  return r.StreamStdout(c, line, GrepArgs({"grep", "--null", "-n", "-I", "--no-color", "--no-textconv"}, q));
}

}  // namespace fq::git
