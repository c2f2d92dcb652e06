// Repository discovery.
#include "git/discovery.h"

#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <vector>

#include "base/text.h"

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

std::string trimmed(const Result<std::string>& r) { return std::string(base::TrimSpace(*r)); }

}  // namespace

Result<Repo> discoverAt(const ctx::Context& c, const Runner& base, const std::string& dir) {
  Runner r = base;
  r.Dir = dir;
  // Four independent questions, asked at once: what rev-parse answers for any
  // repository (one line per option, in order), the work tree's top (which a
  // bare repository refuses), the branch and the head (which an unborn branch
  // refuses). Run one after another they were most of an open's time.
  auto ask = [&c, &r](std::vector<std::string> args) {
    return std::async(std::launch::async, [&c, &r, args = std::move(args)] { return r.Output(c, args); });
  };
  auto facts = ask({"rev-parse", "--absolute-git-dir", "--git-common-dir", "--is-bare-repository",
                    "--is-shallow-repository"});
  auto top = ask({"rev-parse", "--show-toplevel"});
  auto branch = ask({"symbolic-ref", "--short", "-q", "HEAD"});
  auto head = ask({"rev-parse", "--verify", "HEAD"});
  Result<std::string> factsOut = facts.get(), topOut = top.get(), branchOut = branch.get(), headOut = head.get();

  Repo repo;
  std::vector<std::string> lines;
  if (factsOut) {
    std::string_view rest = *factsOut;
    while (!rest.empty()) {
      const size_t nl = rest.find('\n');
      lines.emplace_back(rest.substr(0, nl));
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    }
  }
  auto line = [&lines](size_t i) { return i < lines.size() ? std::string(base::TrimSpace(lines[i])) : std::string(); };
  if (lines.size() >= 4) repo.GitDir = cleanGitPath(line(0));
  if (topOut) repo.Root = cleanGitPath(*topOut);
  if (repo.Root.empty()) {
    repo.Bare = line(2) == "true";
    if (repo.Bare && !repo.GitDir.empty()) repo.Root = repo.GitDir;
  }
  if (repo.Root.empty()) return ErrNotRepository();
  if (std::string common = line(1); !common.empty()) {
    fs::path p(common);
    if (!p.is_absolute()) p = fs::path(dir) / p;
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    if (!ec) repo.CommonDir = base::CleanPath(abs.string());
  }
  if (repo.CommonDir.empty()) repo.CommonDir = repo.GitDir;
  repo.Worktree = repo.CommonDir != repo.GitDir;
  repo.Shallow = line(3) == "true";
  if (branchOut) repo.Branch = trimmed(branchOut);
  if (headOut)
    repo.Head = trimmed(headOut);
  else
    repo.Unborn = true;
  repo.Name = fs::path(repo.Root).filename().string();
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

}  // namespace fq::git
