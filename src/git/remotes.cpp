// ls-remote and the leased force push.
#include "git/remotes.h"

#include <sstream>

#include "base/text.h"

namespace fq::git {

Result<std::vector<std::string>> RemoteNames(const ctx::Context& c, const Runner& r) {
  auto out = r.Output(c, {"remote"});
  if (!out) return out.error();
  std::vector<std::string> names;
  for (std::string_view line : base::Split(*out, '\n')) {
    if (std::string name = base::TrimSpaceCopy(line); !name.empty()) names.push_back(std::move(name));
  }
  return names;
}

Result<std::string> RemoteBranchTip(const ctx::Context& c, const Runner& r, const std::string& remote,
                                    const std::string& branch) {
  auto out = r.Output(c, {"ls-remote", remote, "refs/heads/" + branch});
  if (!out) return out.error();
  std::istringstream words(*out);
  std::string first;
  words >> first;
  return first;
}

Err ForcePushWithLease(const ctx::Context& c, const Runner& r, const std::string& remote, const std::string& branch,
                       const std::string& commit, const std::string& expected) {
  // Like every push of ours, only the named ref: a push.recurseSubmodules of the
  // user's would otherwise push or refuse on the submodules' account.
  return r.RunOK(c, {"push", "--recurse-submodules=no", "--force-with-lease=refs/heads/" + branch + ":" + expected,
                     remote, commit + ":refs/heads/" + branch});
}

}  // namespace fq::git
