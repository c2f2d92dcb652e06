// Repository discovery: which repository holds a path, and what kind it is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"

namespace fq::git {

struct Repo {
  std::string Root;
  std::string GitDir;
  std::string CommonDir;
  std::string Name;
  std::string Branch;
  std::string Head;
  bool Bare = false;
  bool Shallow = false;
  bool Worktree = false;
  bool Unborn = false;
};

// "not a git repository"; compared by identity through the error chain.
const Err& ErrNotRepository();

// The repository that holds `path` (a folder or file of a work tree, a bare
// repository, a linked worktree). Only the runner's Path is used.
Result<Repo> Discover(const ctx::Context& c, const Runner& r, const std::string& path);
// Where git keeps `name` of the git folder ("hooks", ...), trimmed: relative
// to the work tree's top unless git answers with an absolute path.
Result<std::string> GitPath(const ctx::Context& c, const Runner& r, const std::string& name);
Result<Repo> discoverAt(const ctx::Context& c, const Runner& r, const std::string& dir);

// The one rev-parse of discoverAt and what its output says. `complete`: git
// answered every question (it exited 0). A bare repository's head is not in
// that answer (headUnread); an unborn branch's name is asked separately.
const std::vector<std::string>& discoveryArgs();
struct discovered {
  bool found = false;  // false: not a repository (or only its git folder)
  bool headUnread = false;
  Repo repo;
};
discovered parseDiscovery(std::string_view out, bool complete, const std::string& dir);
bool gitMarkerExists(const std::string& dir);
std::string cleanGitPath(std::string_view out);

}  // namespace fq::git
