// The git grep command line.
#include "git/grep.h"

#include "base/text.h"

namespace fq::git {

Err StreamGrep(const ctx::Context& c, const Runner& r, const GrepQuery& q, const LineFunc& line) {
  std::vector<std::string> args = {"grep", "--null", "-n", "-I", "--no-color", "--no-textconv", q.Regex ? "-E" : "-F"};
  if (!q.CaseSensitive) args.push_back("-i");
  // The pattern after -e and the filter after --: neither can read as an option.
  args.push_back("-e");
  args.push_back(q.Pattern);
  const std::string filter = base::TrimSpaceCopy(q.PathFilter);
  if (!filter.empty()) {
    args.push_back("--");
    args.push_back(filter);
  }
  return r.StreamStdout(c, line, args);
}

}  // namespace fq::git
