// Submodule commands through git submodule, rm and rev-list.
#include "git/submodules.h"

#include <charconv>

#include "base/text.h"

namespace fq::git {

Err AddSubmodule(const ctx::Context& c, const Runner& r, const std::string& url, const std::string& path,
                 const std::string& branch) {
  std::vector<std::string> args = {"submodule", "add"};
  if (!branch.empty()) args.insert(args.end(), {"-b", branch});
  args.insert(args.end(), {"--", url, path});
  return r.RunOK(c, args);
}

Err RemoveSubmodule(const ctx::Context& c, const Runner& r, const std::string& path) {
  if (Err e = r.RunOK(c, {"submodule", "deinit", "-f", "--", path})) return e;
  return r.RunOK(c, {"rm", "-f", "--", path});
}

Err SyncSubmodules(const ctx::Context& c, const Runner& r) { return r.RunOK(c, {"submodule", "sync", "--recursive"}); }

Err UpdateSubmodules(const ctx::Context& c, const Runner& r, const std::string& path) {
  std::vector<std::string> args = {"submodule", "update", "--init", "--recursive"};
  if (!path.empty()) args.insert(args.end(), {"--", path});
  return r.RunOK(c, args);
}

Err UpdateSubmodulesRemote(const ctx::Context& c, const Runner& r, const std::string& path, bool merge) {
  std::vector<std::string> args = {"submodule", "update", "--init", "--recursive", "--remote"};
  if (merge) args.push_back("--merge");
  if (!path.empty()) args.insert(args.end(), {"--", path});
  return r.RunOK(c, args);
}

Result<int64_t> CountUnpushedCommits(const ctx::Context& c, const Runner& r) {
  auto out = r.Output(c, {"rev-list", "--count", "HEAD", "--branches", "--not", "--remotes"});
  if (!out) return out.error();
  const std::string_view n = base::TrimSpace(*out);
  int64_t count = 0;
  std::from_chars(n.data(), n.data() + n.size(), count);
  return count;
}

}  // namespace fq::git
