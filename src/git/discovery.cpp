// Repository discovery.
#include "git/discovery.h"

#include <sys/stat.h>

#include <filesystem>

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
  Repo repo;
  if (auto out = r.Output(c, {"rev-parse", "--absolute-git-dir"})) repo.GitDir = cleanGitPath(*out);
  if (auto out = r.Output(c, {"rev-parse", "--show-toplevel"})) repo.Root = cleanGitPath(*out);
  if (repo.Root.empty()) {
    auto out = r.Output(c, {"rev-parse", "--is-bare-repository"});
    repo.Bare = out && trimmed(out) == "true";
    if (repo.Bare && !repo.GitDir.empty()) repo.Root = repo.GitDir;
  }
  if (repo.Root.empty()) return ErrNotRepository();
  if (auto out = r.Output(c, {"rev-parse", "--git-common-dir"})) {
    std::string common = trimmed(out);
    if (!common.empty()) {
      fs::path p(common);
      if (!p.is_absolute()) p = fs::path(dir) / p;
      std::error_code ec;
      fs::path abs = fs::absolute(p, ec);
      if (!ec) repo.CommonDir = base::CleanPath(abs.string());
    }
  }
  if (repo.CommonDir.empty()) repo.CommonDir = repo.GitDir;
  repo.Worktree = repo.CommonDir != repo.GitDir;
  if (auto out = r.Output(c, {"rev-parse", "--is-shallow-repository"})) repo.Shallow = trimmed(out) == "true";
  if (auto out = r.Output(c, {"symbolic-ref", "--short", "-q", "HEAD"})) repo.Branch = trimmed(out);
  if (auto out = r.Output(c, {"rev-parse", "--verify", "HEAD"}))
    repo.Head = trimmed(out);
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
