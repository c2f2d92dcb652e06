// The sparse-checkout commands.
#include "git/sparse.h"

namespace fq::git {

Result<std::string> SparsePatternList(const ctx::Context& c, const Runner& r) {
  return r.Output(c, {"sparse-checkout", "list"});
}

Err SetSparsePatterns(const ctx::Context& c, const Runner& r, const std::vector<std::string>& patterns, bool cone) {
  // After "--" a pattern that starts with "-" is still a pattern.
  std::vector<std::string> args = {"sparse-checkout", "set", cone ? "--cone" : "--no-cone", "--"};
  args.insert(args.end(), patterns.begin(), patterns.end());
  return r.RunOK(c, args);
}

Err DisableSparseCheckout(const ctx::Context& c, const Runner& r) { return r.RunOK(c, {"sparse-checkout", "disable"}); }

}  // namespace fq::git
