// Submodule commands through git submodule, rm and rev-list.
#include "git/submodules.h"

#include <charconv>

#include "base/text.h"
#include "git/status.h"

namespace fq::git {

// Turns submodule operations into git argument lists and hands them to a Runner. Commands that
// only have to succeed go through RunOK; the three queries read git's text through Output and
// parse it. No state is kept between calls. Paths given as their own argument follow "--", so one
// beginning with "-" is still a path, while commit names that must stand among the options pass
// CheckNotOption first. Removal and registration run two commands each, in a fixed order, and stop
// when the first fails.
Err AddSubmodule(const ctx::Context& c, const Runner& r, const std::string& url, const std::string& path,
                 const std::string& branch, bool allowFile) {
  std::vector<std::string> args = {"submodule", "add"};
  // "-c" is an option of git itself, so the pair has to stand before the subcommand; it holds for
  // this one process and writes no configuration.
  if (allowFile) args.insert(args.begin(), {"-c", "protocol.file.allow=always"});
  if (!branch.empty()) args.insert(args.end(), {"-b", branch});
  args.insert(args.end(), {"--", url, path});
  return r.RunOK(c, args);
}

Err RemoveSubmodule(const ctx::Context& c, const Runner& r, const std::string& path) {
  // deinit looks the path up in the index, so it must run before rm takes the entry out.
  if (Err e = r.RunOK(c, {"submodule", "deinit", "-f", "--", path})) return e;
  return r.RunOK(c, {"rm", "-f", "--", path});
}

Err RegisterSubmodule(const ctx::Context& c, const Runner& r, const std::string& path, const std::string& commit,
                      const std::string& modules) {
  // Mode 160000 marks a gitlink. The path is the last comma-separated field, so it may hold commas
  // itself. --add is needed because a removed path has no index entry to update.
  std::vector<std::string> args = {"update-index", "--add", "--cacheinfo", "160000," + commit + "," + path};
  if (!modules.empty()) args.insert(args.end(), {"--cacheinfo", "100644," + modules + ",.gitmodules"});
  if (Err e = r.RunOK(c, args)) return e;
  // init finds the submodule through its index entry, hence the second place.
  return r.RunOK(c, {"submodule", "init", "--", path});
}

Result<std::vector<std::string>> SubmodulesWithLocalChanges(const ctx::Context& c, const Runner& r,
                                                            const std::vector<std::string>& paths) {
  // With nothing after "--", git status would report on the whole repository.
  if (paths.empty()) return std::vector<std::string>{};
  std::vector<std::string> args = {"--no-optional-locks", "status", "--porcelain=v2", "-z",
                                   "--ignore-submodules=none", "--"};
  args.insert(args.end(), paths.begin(), paths.end());
  auto out = r.Output(c, args);
  if (!out.ok()) return out.error();
  std::vector<std::string> changed;
  // '.' in the work tree column means unchanged there, so a submodule with only staged changes is
  // left out.
  for (const FileStatus& f : ParseStatus(*out).Files)
    if (f.Submodule && f.Worktree != '.') changed.push_back(f.Path);
  return changed;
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

Result<std::vector<std::string>> CommitsOnNoRef(const ctx::Context& c, const Runner& r, const std::string& head,
                                                const std::string& without) {
  if (Err e = CheckNotOption("commit", head)) return e;
  if (Err e = CheckNotOption("commit", without)) return e;
  // Everything after --not is excluded, `without` with the refs.
  std::vector<std::string> args = {"log", "--format=%h %s", head, "--not", "--glob=refs/*"};
  if (!without.empty()) args.push_back(without);
  auto out = r.Output(c, args);
  if (!out) return out.error();
  std::vector<std::string> commits;
  for (std::string_view line : base::Split(*out, '\n')) {
    // The piece after the last newline is empty and must not count as a commit.
    if (!base::TrimSpace(line).empty()) commits.emplace_back(base::TrimSpace(line));
  }
  return commits;
}

Result<int64_t> CountUnpushedCommits(const ctx::Context& c, const Runner& r) {
  auto out = r.Output(c, {"rev-list", "--count", "HEAD", "--branches", "--not", "--remotes"});
  if (!out) return out.error();
  const std::string_view n = base::TrimSpace(*out);
  int64_t count = 0;
  // from_chars skips no leading blanks, which is why the text is trimmed first, and it leaves
  // count at 0 when no digits match.
  std::from_chars(n.data(), n.data() + n.size(), count);
  return count;
}

}  // namespace fq::git
