// Repository discovery.
#include "git/discovery.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "base/text.h"
#include "git/objects.h"

namespace fq::git {

namespace fs = std::filesystem;

const Err& ErrNotRepository() {
  static const Err e = NewError("not a git repository");
  return e;
}

bool gitMarkerExists(const std::string& dir) {
  struct stat st;
  return ::lstat((fs::path(dir) / ".git").c_str(), &st) == 0;
}

// Paths stay "/"-separated on this platform.
std::string cleanGitPath(std::string_view out) {
  std::string_view t = base::TrimSpace(out);
  if (t.empty()) return {};
  return base::CleanPath(t);
}

namespace {

std::vector<std::string> outputLines(std::string_view out) {
  std::vector<std::string> lines;
  while (!out.empty()) {
    const size_t nl = out.find('\n');
    lines.emplace_back(base::TrimSpace(out.substr(0, nl)));
    out = nl == std::string_view::npos ? std::string_view() : out.substr(nl + 1);
  }
  return lines;
}

std::string branchOf(std::string_view fullName) {
  constexpr std::string_view kHeads = "refs/heads/";
  return base::HasPrefix(fullName, kHeads) ? std::string(fullName.substr(kHeads.size())) : std::string();
}

// The branch HEAD names, for a HEAD that rev-parse cannot resolve (an unborn branch).
void readUnbornBranch(const ctx::Context& c, const Runner& r, Repo& repo) {
  repo.Unborn = true;
  if (auto ref = r.Output(c, {"symbolic-ref", "-q", "HEAD"}); ref.ok()) repo.Branch = branchOf(base::TrimSpace(*ref));
}

}  // namespace

const std::vector<std::string>& discoveryArgs() {
  // rev-parse prints each answer as it reaches its option and stops at the
  // first it cannot give: the work tree's top comes after what every
  // repository answers (a bare one has none), the head last (an unborn
  // branch has none).
  static const std::vector<std::string> args = {"rev-parse",   "--absolute-git-dir",   "--git-common-dir",
                                                "--is-bare-repository", "--is-shallow-repository",
                                                "--show-toplevel", "HEAD", "--symbolic-full-name", "HEAD"};
  return args;
}

discovered parseDiscovery(std::string_view out, bool complete, const std::string& dir) {
  discovered d;
  const std::vector<std::string> lines = outputLines(out);
  if (lines.size() < 4) return d;
  Repo& repo = d.repo;
  repo.GitDir = cleanGitPath(lines[0]);
  if (lines.size() >= 5) repo.Root = cleanGitPath(lines[4]);
  if (repo.Root.empty()) {
    repo.Bare = lines[2] == "true";
    if (repo.Bare && !repo.GitDir.empty()) repo.Root = repo.GitDir;
    d.headUnread = repo.Bare;
  }
  if (repo.Root.empty()) return d;
  d.found = true;
  if (!lines[1].empty()) {
    fs::path p(lines[1]);
    if (!p.is_absolute()) p = fs::path(dir) / p;
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    if (!ec) repo.CommonDir = base::CleanPath(abs.string());
  }
  if (repo.CommonDir.empty()) repo.CommonDir = repo.GitDir;
  repo.Worktree = repo.CommonDir != repo.GitDir;
  repo.Shallow = lines[3] == "true";
  repo.Name = fs::path(repo.Root).filename().string();
  if (d.headUnread) return d;
  // An unresolvable HEAD is echoed as it was given before git gives up.
  if (complete && lines.size() >= 7 && IsObjectID(lines[5])) {
    repo.Head = lines[5];
    repo.Branch = branchOf(lines[6]);
  } else {
    repo.Unborn = true;
  }
  return d;
}

Result<Repo> discoverAt(const ctx::Context& c, const Runner& base, const std::string& dir) {
  Runner r = base;
  r.Dir = dir;
  // One question for everything an open needs: each git started here was a
  // process start and a repository setup of its own before the status began.
  RunResult res = r.Run(c, discoveryArgs());
  if (c.IsDone()) return c.Error();
  discovered d = parseDiscovery(res.Stdout, res.ok(), dir);
  if (!d.found) return ErrNotRepository();
  Repo& repo = d.repo;
  if (d.headUnread) {
    // A bare repository: its head is asked once its top is known to be its own folder.
    RunResult head = r.Run(c, {"rev-parse", "HEAD", "--symbolic-full-name", "HEAD"});
    const std::vector<std::string> lines = outputLines(head.Stdout);
    if (head.ok() && lines.size() >= 2 && IsObjectID(lines[0])) {
      repo.Head = lines[0];
      repo.Branch = branchOf(lines[1]);
      return repo;
    }
  }
  if (repo.Unborn || d.headUnread) readUnbornBranch(c, r, repo);
  if (c.IsDone()) return c.Error();
  return repo;
}

Result<Repo> Discover(const ctx::Context& c, const Runner& r, const std::string& path) {
  std::error_code ec;
  auto st = fs::status(path, ec);
  if (ec) return NewError("stat " + path + ": " + ec.message());
  fs::path start(path);
  if (!fs::is_directory(st)) start = start.parent_path();
  if (start.empty()) start = ".";
  fs::path abs = fs::absolute(start, ec);
  if (ec) return NewError("abs " + start.string() + ": " + ec.message());
  fs::path resolved = fs::canonical(abs, ec);
  if (ec) resolved = abs;
  std::string dir = base::CleanPath(resolved.string());
  bool first = true;
  for (;;) {
    if (first || gitMarkerExists(dir)) {
      auto repo = discoverAt(c, r, dir);
      if (repo) return repo;
      if (!ErrIs(repo.error(), ErrNotRepository())) return repo.error();
    }
    first = false;
    std::string parent = base::CleanPath(fs::path(dir).parent_path().string());
    if (parent == dir || parent.empty()) return ErrNotRepository();
    dir = parent;
  }
}

Result<std::string> GitPath(const ctx::Context& c, const Runner& r, const std::string& name) {
  if (Err e = CheckNotOption("name", name)) return e;
  auto out = r.Output(c, {"rev-parse", "--git-path", name});
  if (!out) return out.error();
  return base::TrimSpaceCopy(*out);
}

}  // namespace fq::git
