// Finding repositories below scan roots: the breadth-first walk, reading
// branch and origin from git's own files, merging a scan into the catalogue,
// and the path helpers the catalogue compares folders with.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "projects/index.h"

namespace fq::projects {

// Limits of one walk and of one scan.
inline constexpr size_t kRootRepoLimit = 2000;
inline constexpr int kRootFolderLimit = 8000;
inline constexpr int kListDepth = 6;  // folders at this depth are examined, never listed
inline constexpr size_t kScanRepoLimit = 5000;
inline constexpr size_t kCatalogLimit = 5000;
inline constexpr int kFirstRepoFolderLimit = 2000;

// The user's home folder, or empty when unknown.
std::string homeDir();

// Path helpers. Paths are compared exactly: on a case-sensitive file system
// two names that differ only in case are two folders.
std::string expandHome(const std::string& p);
std::string realpath(const std::string& p);
std::string normPath(const std::string& p);
bool samePath(const std::string& a, const std::string& b);
bool containsPath(const std::vector<std::string>& list, const std::string& p);
bool dirExists(const std::string& p);
bool isGitRepo(const std::string& p);
bool skipDir(const std::string& name);

std::vector<std::string> DefaultRoots(const std::string& home);

// The repositories below the roots and, when the context ended during the
// scan, its error (the list then holds what was found until then).
// `gitExe` is the git the user chose; empty: the one the program would start
// without a choice (FERNQUILL_GIT, then the search path).
std::pair<std::vector<Repo>, Err> Scan(const ctx::Context& ctx, const std::vector<std::string>& roots,
                                       const std::string& gitExe = "");
std::vector<Repo> walkRoot(const ctx::Context& ctx, const std::string& root, const std::string& gitExe = "");

// The new catalogue and the number of earlier entries kept only because their
// folder still exists.
std::pair<std::vector<Repo>, int> mergeCatalog(const std::vector<Repo>& previous, const std::vector<Repo>& scanned);

std::string FirstRepo(const std::string& folder);
std::string GitToplevel(const std::string& folder, const std::string& gitExe = "");

// The origin of each common git folder one scan has read: the worktrees of one
// repository share its config, and a folder of hundreds of them would parse
// the same file once each.
using RemoteCache = std::unordered_map<std::string, std::string>;
Repo inspect(const std::string& path, const std::string& gitExe = "", RemoteCache* remotes = nullptr);
struct GitMeta {
  std::string branch;
  std::string remote;
  bool ok = false;
};
GitMeta readGitMeta(const std::string& p, RemoteCache* remotes = nullptr);
std::string originURL(std::string_view configText);

// What tells, without running git, whether a repository may have changed
// since it was last read: the size and modification time of its index, HEAD,
// the branch HEAD names and its origin counterpart, packed-refs and
// FETCH_HEAD. Equal stamps mean a status would tell nothing new, as far as
// git's own files can say (an edit in the working tree alone changes none).
std::string repoStamp(const std::string& path);

// The git an empty choice stands for.
std::string defaultGit();

// Runs defaultGit() in `folder` through git::Runner (its
// environment rules included) as an unattended read: these folders were
// never opened, so nothing their configuration names runs and nothing of
// theirs is written.
Result<std::string> git(const ctx::Context& ctx, const std::string& folder, const std::vector<std::string>& args);
// The same with another executable (the statistics use the configured git).
Result<std::string> runGit(const ctx::Context& ctx, const std::string& exe, const std::string& folder,
                           const std::vector<std::string>& args);

}  // namespace fq::projects
