// Repository scan: path helpers, the breadth-first walk, git file reading,
// the direct git commands and the catalogue merge.
#include "projects/scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <deque>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_set>

#include "base/text.h"
#include "git/runner.h"
#include "git/unattended.h"

namespace fq::projects {

namespace {

// Names are matched exactly and with their case, so "Build" is not skipped though "build" is.
const std::set<std::string, std::less<>>& skipSet() {
  static const std::set<std::string, std::less<>> s = {
      "node_modules", ".Trash", "Library",     ".git",         "vendor", "dist",  "build",
      ".cache",       "DerivedData", "Pods", "Applications", "Movies", "Music", "Pictures",
  };
  return s;
}

// Built before any walk starts so that walks only read it.
[[maybe_unused]] const auto& kSkipInit = skipSet();

// Paths relative to the home folder; "go/src" reaches two levels down. Their order here is the
// order of the list DefaultRoots returns.
const char* const kDefaultRootNames[] = {"my",        "help",      "dev",    "code",      "src",     "work",
                                         "projects",  "Developer", "go/src", "Documents", "Desktop"};

std::string clean(const std::string& p) { return base::CleanPath(p); }

// An absolute `b` does not replace `a` but lands beneath it, which is why gitDirOf and commonDirOf
// test for a leading slash before they join.
std::string join(const std::string& a, const std::string& b) { return clean(a + "/" + b); }

// Expects a cleaned path: "/a/b" gives "b", but a trailing slash would give an empty name.
std::string baseName(const std::string& p) {
  auto slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Reads a path that must be a regular file; anything else (a folder, a FIFO,
// a device) is reported as unreadable. The open does not block, so a FIFO put
// where a repository's HEAD belongs cannot hold the scan.
bool readRegular(const std::string& p, std::string& out) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // The type is checked on the open descriptor, not on the path, so the file tested is the file
  // read even if the path is replaced in between.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  std::string text;
  char buf[8192];
  while (ok) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal that interrupts the read is no failure; the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // `out` is set only after a read that reached the end of the file, so a failure leaves the
  // caller's string as it was.
  if (ok) out = std::move(text);
  return ok;
}

std::string trim(std::string_view s) { return std::string(base::TrimSpace(s)); }

base::SysTime mtimeOf(const std::string& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return {};
  // The seconds are widened to 64 bits before the multiplication so that it cannot overflow a
  // narrower time type: 5 s and 7 ns give 5000000007.
  return base::FromUnixNanos(static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec);
}

struct Entry {
  std::string name;
  bool isDir;
};

// The folder's entries in ascending byte order, typed by the entry itself so
// that links are never followed.
bool listDir(const std::string& dir, std::vector<Entry>& out) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool isDir;
    // Some file systems do not report an entry's type. Then lstat decides, which does not follow
    // links either, and a failing lstat counts as no folder.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      isDir = ::lstat(join(dir, name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    } else {
      isDir = e->d_type == DT_DIR;
    }
    out.push_back({std::move(name), isDir});
  }
  ::closedir(d);
  // A fixed order makes walks repeatable, which matters when a limit cuts one short: the same
  // repositories are then kept.
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return true;
}

struct item {
  std::string path;
  int depth;
};

// `ctx` may be null, as FirstRepo passes it, and then nothing cancels the listing. A folder that
// cannot be opened adds no children.
void enqueueChildren(const ctx::Context* ctx, const item& it, std::deque<item>& queue) {
  std::vector<Entry> entries;
  if (!listDir(it.path, entries)) return;
  for (const auto& e : entries) {
    if (ctx && ctx->IsDone()) return;
    // Linked folders are not marked as folders by listDir, so they are left out here and a link
    // back to a parent cannot send the walk round in circles.
    if (skipDir(e.name) || !e.isDir) continue;
    queue.push_back({join(it.path, e.name), it.depth + 1});
  }
}

}  // namespace

// A HOME that is unset or empty falls back to the user's password entry; the result is empty when
// that names no folder either.
std::string homeDir() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  return {};
}

// Applied to the children of a walked folder, not to the starting folder, so a root that is itself
// hidden or named "vendor" is still walked.
bool skipDir(const std::string& name) {
  return name.empty() || name[0] == '.' || skipSet().count(name) > 0;
}

std::string expandHome(const std::string& p) {
  // Only "~" alone or followed by a separator is expanded; "~name" stays as it is. With the home
  // "/home/u", "~/x" becomes "/home/u/x".
  if (p != "~" && !base::HasPrefix(p, "~/") && !base::HasPrefix(p, "~\\")) return p;
  std::string home = homeDir();
  if (home.empty()) return p;
  if (p == "~") return home;
  return join(home, p.substr(2));
}

// Resolves links when the path exists and otherwise settles for the cleaned text, so missing
// folders can still be compared. Inside this namespace the name hides the C function, hence the
// leading "::" in the call.
std::string realpath(const std::string& p) {
  char buf[PATH_MAX];
  if (::realpath(p.c_str(), buf) != nullptr) return buf;
  return clean(p);
}

// The tilde must be expanded first, as neither the cleaning nor the file system knows its meaning.
std::string normPath(const std::string& p) { return clean(realpath(clean(expandHome(p)))); }

bool samePath(const std::string& a, const std::string& b) { return realpath(a) == realpath(b); }

bool containsPath(const std::vector<std::string>& list, const std::string& p) {
  std::string n = normPath(p);
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& e) { return normPath(e) == n || samePath(e, n); });
}

bool dirExists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A linked worktree or submodule has a ".git" file instead of a folder, so both count. The lstat
// means that a ".git" that is a link does not.
bool isGitRepo(const std::string& p) {
  struct stat st;
  if (::lstat(join(p, ".git").c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) || S_ISREG(st.st_mode);
}

std::vector<std::string> DefaultRoots(const std::string& home) {
  std::string h = home.empty() ? homeDir() : home;
  std::vector<std::string> out;
  if (h.empty()) return out;
  for (const char* name : kDefaultRootNames) {
    std::string p = join(h, name);
    if (dirExists(p)) out.push_back(p);
  }
  return out;
}

std::vector<Repo> walkRoot(const ctx::Context& ctx, const std::string& root, const std::string& gitExe) {
  std::vector<Repo> found;
  // Taking from the front and adding at the back visits shallow folders first, so when a limit
  // ends the walk it is the deeper repositories that are missing.
  std::deque<item> queue{{root, 0}};
  // Local to this walk, so the threads Scan starts share no cache and need no lock.
  RemoteCache remotes;
  int examined = 0;
  while (!queue.empty()) {
    if (ctx.IsDone() || found.size() >= kRootRepoLimit) break;
    if (examined + 1 > kRootFolderLimit) break;
    ++examined;
    item it = std::move(queue.front());
    queue.pop_front();
    // The inside of a repository is never walked.
    if (isGitRepo(it.path)) {
      found.push_back(inspect(it.path, gitExe, &remotes));
      continue;
    }
    // A folder at the depth limit has been tested as a repository by now; just its children are
    // left out.
    if (it.depth >= kListDepth) continue;
    enqueueChildren(&ctx, it, queue);
  }
  return found;
}

std::pair<std::vector<Repo>, Err> Scan(const ctx::Context& ctx, const std::vector<std::string>& roots,
                                       const std::string& gitExe) {
  std::vector<std::string> cleaned;
  for (const auto& r : roots) {
    std::string c = clean(r);
    // An empty or "." root would stand for the process's working folder, which is not a place to
    // scan.
    if (r.empty() || c == ".") continue;
    cleaned.push_back(c);
  }
  // Sized before the threads start and not resized afterwards: each walk writes its own element,
  // so no lock is needed.
  std::vector<std::vector<Repo>> slots(cleaned.size());
  {
    // The jthreads join when this block ends, so the merge below reads the slots only after all
    // walks have finished. Without the inner block it would race with them.
    std::vector<std::jthread> walks;
    for (size_t i = 0; i < cleaned.size(); ++i)
      walks.emplace_back([&, i] { slots[i] = walkRoot(ctx, cleaned[i], gitExe); });
  }
  std::vector<Repo> out;
  std::unordered_set<std::string> taken;
  for (auto& slot : slots) {
    for (auto& r : slot) {
      // Leaves the inner loop only, but later slots meet the same test at their first repository,
      // so nothing more is added.
      if (out.size() >= kScanRepoLimit) break;
      // inspect has resolved the paths, so a repository reached through two overlapping roots
      // appears once, at the place of the earlier root.
      if (!taken.insert(r.Path).second) continue;
      out.push_back(std::move(r));
    }
  }
  // After a cancellation the caller gets both the repositories found so far and the context's
  // error.
  return {std::move(out), ctx.Error()};
}

std::string originURL(std::string_view text) {
  bool inOrigin = false;
  size_t pos = 0;
  // The last line may lack a newline; `pos` then moves past the size and ends the loop. For
  // "a\nb", of size 3, `pos` goes 0, 2, 4.
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view raw = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    std::string line = trim(raw);
    if (!line.empty() && line[0] == '[') {
      std::string_view s = line;
      while (!s.empty() && (s.front() == '[' || s.front() == ']')) s.remove_prefix(1);
      while (!s.empty() && (s.back() == '[' || s.back() == ']')) s.remove_suffix(1);
      // Rejoining the words with single spaces lets a header with extra blanks still match. Any
      // other section header switches `inOrigin` off again.
      std::istringstream words{std::string(s)};
      std::string w, joined;
      while (words >> w) joined += (joined.empty() ? "" : " ") + w;
      inOrigin = joined == "remote \"origin\"";
      continue;
    }
    if (!inOrigin) continue;
    // Splitting at the first "=" keeps later ones as part of the address. The whole key is
    // compared, so "pushurl" is not taken for "url".
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (base::ToLowerASCII(trim(std::string_view(line).substr(0, eq))) != "url") continue;
    std::string v = trim(std::string_view(line).substr(eq + 1));
    std::string_view q = v;
    while (!q.empty() && q.front() == '"') q.remove_prefix(1);
    while (!q.empty() && q.back() == '"') q.remove_suffix(1);
    return std::string(q);
  }
  return {};
}

namespace {

// The repository's own git folder: ".git" itself, or the folder a ".git"
// file names (a linked worktree, a submodule); empty when neither reads.
std::string gitDirOf(const std::string& p) {
  std::string g = join(p, ".git");
  std::string dotgit;
  // The read fails when ".git" is a folder, the ordinary case, and the path is returned without a
  // check that it exists.
  if (!readRegular(g, dotgit)) return g;
  std::string t = trim(dotgit);
  if (!base::HasPrefix(t, "gitdir:")) return {};
  std::string rest = trim(std::string_view(t).substr(7));
  // A relative target counts from the repository folder: "gitdir: ../.git/modules/sub" in "/r/sub"
  // gives "/r/.git/modules/sub".
  return !rest.empty() && rest[0] == '/' ? clean(rest) : join(p, rest);
}

// The folder shared by all worktrees (refs, config), from "commondir".
std::string commonDirOf(const std::string& g) {
  std::string common;
  if (!readRegular(join(g, "commondir"), common)) return g;
  std::string cd = trim(common);
  // A relative entry counts from the git folder itself: "../.." in "/r/.git/worktrees/w" gives
  // "/r/.git".
  return !cd.empty() && cd[0] == '/' ? clean(cd) : join(g, cd);
}

// Appends the name with time and size, such as "HEAD=5000000007:41;", or "HEAD=-;" when the file
// cannot be read by stat, so a file that appears or vanishes changes the stamp too.
void stampFile(std::string& out, const char* name, const std::string& p) {
  struct stat st;
  out += name;
  if (::stat(p.c_str(), &st) != 0) {
    out += "=-;";
    return;
  }
  out += "=" + std::to_string(static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec) + ":" +
         std::to_string(static_cast<int64_t>(st.st_size)) + ";";
}

}  // namespace

// Builds a text to compare for equality from file times and sizes, without running git. An empty
// stamp means that no git folder was found. Edits in the working tree that leave these files alone
// do not change it.
std::string repoStamp(const std::string& path) {
  const std::string g = gitDirOf(path);
  if (g.empty()) return {};
  const std::string c = commonDirOf(g);
  std::string out;
  stampFile(out, "index", join(g, "index"));
  stampFile(out, "HEAD", join(g, "HEAD"));
  std::string head;
  // HEAD and the index belong to the single worktree and are read from `g`, while branches and
  // packed refs are shared and come from `c`.
  if (readRegular(join(g, "HEAD"), head)) {
    head = trim(head);
    if (base::HasPrefix(head, "ref:")) {
      const std::string ref = trim(std::string_view(head).substr(4));
      out += ref + ";";
      stampFile(out, "ref", join(c, ref));
      if (base::HasPrefix(ref, "refs/heads/"))
        stampFile(out, "upstream", join(c, "refs/remotes/origin/" + ref.substr(11)));
    }
  }
  // A packed branch may have no file of its own, so its stamp above reads "-" and a change to it
  // shows here.
  stampFile(out, "packed-refs", join(c, "packed-refs"));
  stampFile(out, "FETCH_HEAD", join(g, "FETCH_HEAD"));
  stampFile(out, "common-FETCH_HEAD", join(c, "FETCH_HEAD"));
  return out;
}

GitMeta readGitMeta(const std::string& p, RemoteCache* remotes) {
  GitMeta m;
  const std::string g = gitDirOf(p);
  if (g.empty()) return m;
  std::string head;
  if (!readRegular(join(g, "HEAD"), head)) return m;
  head = trim(head);
  if (base::HasPrefix(head, "ref:")) {
    std::string ref = trim(std::string_view(head).substr(4));
    // A branch loses the 11 characters of "refs/heads/"; a ref outside that folder keeps its full
    // name.
    if (base::HasPrefix(ref, "refs/heads/")) ref = ref.substr(11);
    m.branch = ref;
  } else {
    m.branch = "HEAD";
  }
  const std::string c = commonDirOf(g);
  // Set once HEAD was read, before the remote is known: a missing config then means an empty
  // remote and does not make inspect run git.
  m.ok = true;
  // Keyed by the common folder, so worktrees of one repository read its config once. An empty
  // address is cached as well, an unreadable config is not.
  if (remotes)
    if (auto it = remotes->find(c); it != remotes->end()) {
      m.remote = it->second;
      return m;
    }
  std::string config;
  if (!readRegular(join(c, "config"), config)) return m;
  m.remote = originURL(config);
  if (remotes) remotes->emplace(c, m.remote);
  return m;
}

Repo inspect(const std::string& path, const std::string& gitExe, RemoteCache* remotes) {
  Repo r;
  r.Path = clean(realpath(clean(path)));
  r.Name = baseName(r.Path);
  r.Mtime = mtimeOf(r.Path);
  GitMeta m = readGitMeta(r.Path, remotes);
  r.Branch = m.branch;
  r.Remote = m.remote;
  if (!m.ok) {
    // One deadline of two seconds covers both commands together, so an unresponsive repository
    // holds up the walk for a bounded time. A command that fails leaves its field empty.
    ctx::Context limited = ctx::WithTimeout(ctx::Background(), std::chrono::seconds(2));
    const std::string exe = gitExe.empty() ? defaultGit() : gitExe;
    if (auto b = runGit(limited, exe, r.Path, {"rev-parse", "--abbrev-ref", "HEAD"}); b.ok()) r.Branch = trim(*b);
    if (auto u = runGit(limited, exe, r.Path, {"config", "--get", "remote.origin.url"}); u.ok()) r.Remote = trim(*u);
  }
  // Comes last so that it covers the address read from the config as well as the one git printed.
  r.Remote = git::StripURLCredentials(r.Remote);
  return r;
}

// Fresh records go first and win over older ones; a previous record stays if its folder exists,
// and the number returned counts those. With A and B scanned and B, C and a deleted D before, the
// result is A, B, C and 1.
std::pair<std::vector<Repo>, int> mergeCatalog(const std::vector<Repo>& previous, const std::vector<Repo>& scanned) {
  std::vector<Repo> out;
  std::unordered_set<std::string> taken;
  for (const auto& r : scanned) {
    if (out.size() >= kCatalogLimit) break;
    if (!taken.insert(normPath(r.Path)).second) continue;
    out.push_back(r);
  }
  int pinned = 0;
  for (const auto& r : previous) {
    if (out.size() >= kCatalogLimit) break;
    if (!dirExists(r.Path)) continue;
    if (!taken.insert(normPath(r.Path)).second) continue;
    out.push_back(r);
    ++pinned;
  }
  return {std::move(out), pinned};
}

// Returns the nearest repository breadth-first, or the normalised folder itself when none turns up
// within the limits, so a non-empty result is no proof of a repository.
std::string FirstRepo(const std::string& folder) {
  if (base::TrimSpace(folder).empty()) return {};
  std::string n = normPath(folder);
  if (n.empty() || n == ".") return folder;
  std::deque<item> queue{{n, 0}};
  int examined = 0;
  while (!queue.empty() && examined < kFirstRepoFolderLimit) {
    ++examined;
    item it = std::move(queue.front());
    queue.pop_front();
    if (isGitRepo(it.path)) return it.path;
    if (it.depth >= kListDepth) continue;
    enqueueChildren(nullptr, it, queue);
  }
  return n;
}

// Lets git search upwards from the folder; an empty result stands for any failure, the timeout
// included.
std::string GitToplevel(const std::string& folder, const std::string& gitExe) {
  ctx::Context limited = ctx::WithTimeout(ctx::Background(), std::chrono::seconds(2));
  auto out = runGit(limited, gitExe.empty() ? defaultGit() : gitExe, folder, {"rev-parse", "--show-toplevel"});
  if (!out.ok()) return {};
  return trim(*out);
}

Result<std::string> git(const ctx::Context& ctx, const std::string& folder, const std::vector<std::string>& args) {
  return runGit(ctx, defaultGit(), folder, args);
}

std::string defaultGit() {
  std::string exe = git::LikelyGit({});
  return exe.empty() ? "git" : exe;
}

// Through the git runner, so these children get the same environment rules
// as every other git command: a GIT_DIR or GIT_WORK_TREE the program was
// started with would otherwise make every scanned folder read one
// repository, and a translated git would answer in another language. Every
// folder here is one the user has not opened: listing it must not run what
// its configuration names (filters, hooks, fsmonitor) nor write its files.
Result<std::string> runGit(const ctx::Context& ctx, const std::string& exe, const std::string& folder,
                           const std::vector<std::string>& args) {
  if (Err e = ctx.Error()) return e;
  git::Runner runner;
  runner.Path = exe;
  runner.Dir = folder;
  auto unattended = git::Unattended(ctx, std::move(runner));
  // If the unattended setup fails, the error is returned and the command is not run at all.
  if (!unattended.ok()) return unattended.error();
  // A global option, so it has to stand before the subcommand. It keeps git from taking locks for
  // side work such as refreshing the index.
  std::vector<std::string> argv = {"--no-optional-locks"};
  argv.insert(argv.end(), args.begin(), args.end());
  return unattended->Output(ctx, argv);
}

}  // namespace fq::projects
