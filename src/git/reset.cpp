// Soft, mixed and hard resets.
#include "git/reset.h"

#include "base/text.h"

namespace fq::git {

namespace {

// Builds and runs a git reset from fixed mode flags and a caller's target. Each public function
// supplies its flags and leaves the rest to resetTo, which trims the target, refuses an empty or
// option-like one before git runs, and appends it last. A soft reset to " HEAD~1 " thus runs reset
// --soft HEAD~1.
Err resetTo(const ctx::Context& c, const Runner& r, std::vector<std::string> args, const std::string& target) {
  std::string t(base::TrimSpace(target));
  if (t.empty()) return NewError("empty reset target");
  if (Err e = CheckNotOption("reset target", t)) return e;
  args.push_back(std::move(t));
  return r.RunOK(c, args);
}

}  // namespace

Err ResetSoft(const ctx::Context& c, const Runner& r, const std::string& target) {
  return resetTo(c, r, {"reset", "--soft"}, target);
}
Err ResetMixed(const ctx::Context& c, const Runner& r, const std::string& target) {
  return resetTo(c, r, {"reset", "--mixed"}, target);
}
Err ResetHard(const ctx::Context& c, const Runner& r, const std::string& target) {
  return resetTo(c, r, {"reset", "--hard"}, target);
}
Err ResetKeep(const ctx::Context& c, const Runner& r, const std::string& target) {
  return resetTo(c, r, {"reset", "--keep", "-q"}, target);
}
Err ResetMixedQuiet(const ctx::Context& c, const Runner& r, const std::string& target) {
  return resetTo(c, r, {"reset", "--mixed", "-q"}, target);
}

}  // namespace fq::git
