// The confined root: opening it, the lexical and the symlink gates, the path
// helpers every result goes through, and folder listings.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/uchar.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/os.h"
#include "base/text.h"
#include "files/files.h"
#include "files/internal.h"

namespace fq::files {

// Turns a relative path sent by a client into an absolute one under a single folder, or into one
// of these errors. Root::Open fixes two spellings of that folder: dir_ as it was named and real_
// with its links resolved. A path then passes abs, which works on the text and joins to dir_, and
// ensureWithin, which resolves links on disk and compares with real_. entryTarget and dirTarget
// chain the two in that order, and List reads names from the path dirTarget returns. The helpers
// in the first half are plain string or system-call wrappers without shared state.
const Err ErrInvalidPath = NewError("invalid path");
const Err ErrIsFolder = NewError("path is a folder");
const Err ErrOutsideRepository = NewError("path is outside the repository");
const Err ErrInsideGit = NewError("path is inside .git");
const Err ErrPathExists = NewError("path already exists");
const Err ErrPathNotFound = NewError("path not found");
const Err ErrPasteTooLarge = NewError("clipboard payload too large");

// [SECTION] path helpers

std::string lowerText(std::string_view s) {
  // ASCII takes the short path; other text is decoded and mapped one code point at a time, so "Ä"
  // becomes "ä". The result can differ in byte length from the input, so offsets into one don't
  // carry over to the other.
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c));
      ++i;
      continue;
    }
    base::Rune r = base::DecodeRune(s, i);
    // The size tells a byte that failed to decode from a real U+FFFD in the text, which takes
    // three bytes.
    if (r.cp == 0xFFFD && r.size == 1) {
      out.push_back(s[i]);  // an invalid byte stays as it is
    } else {
      base::AppendUTF8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(r.cp))));
    }
    i += static_cast<size_t>(r.size);
  }
  return out;
}

// Folds A to Z and nothing else, so ".GIT" equals ".git". Comparing lengths first keeps
// ".gitignore" apart from ".git".
bool equalFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Trailing slashes are dropped first, so "a/b//" gives "b"; a lone "/" gives an empty name. The
// view points into the caller's text and must not outlive it.
std::string_view baseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Expects a cleaned path: "/a/b" gives "/a" and "/x" gives "/", but a trailing slash would count
// as the separator and "/a/b/" would give "/a/b".
std::string parentDir(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// An empty dir yields an absolute path, "" and "x" making "/x". Paths relative to the root go
// through relJoin instead, which gives "x".
std::string joinPath(std::string_view dir, std::string_view name) {
  if (name.empty()) return std::string(dir);
  if (!dir.empty() && dir.back() == '/') return std::string(dir) + std::string(name);
  return std::string(dir) + "/" + std::string(name);
}

std::string relJoin(std::string_view relDir, std::string_view name) {
  return relDir.empty() ? std::string(name) : std::string(relDir) + "/" + std::string(name);
}

// Compares cleaned text without touching the disk, so links must be resolved beforehand if they
// matter. Mixing an absolute and a relative path is an error, not a plain false.
Result<bool> pathInside(std::string_view base, std::string_view target) {
  const std::string b = base::CleanPath(base);
  const std::string t = base::CleanPath(target);
  if ((b[0] == '/') != (t[0] == '/')) {
    return NewError("Rel: can't make " + std::string(target) + " relative to " + std::string(base));
  }
  // "/" needs its own case: it already ends in the separator, so the test below would look for a
  // second slash in "/x" and fail.
  if (b == t || b == "/") return true;
  // The slash check keeps siblings out: "/a/bc" starts with "/a/b", but the character after it is
  // "c".
  return t.size() > b.size() && t.compare(0, b.size(), b) == 0 && t[b.size()] == '/';
}

// The root comes back as an empty string, whether it was sent as ".", "./" or "a/..". A leading
// ".." survives cleaning, so dirTarget calls this after abs has refused such paths.
std::string cleanRel(std::string_view rel) {
  std::string s(rel);
  std::replace(s.begin(), s.end(), '\\', '/');
  if (base::HasPrefix(s, "./")) s.erase(0, 2);
  if (s.empty() || s == ".") return {};
  std::string c = base::CleanPath(s);
  return c == "." ? std::string() : c;
}

// realpath needs each component to exist, so a dangling link fails like a missing name. errno
// stays in the error, which lets ensureWithin tell "not found" from other failures.
Result<std::string> evalSymlinks(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return base::NewPathError("lstat", path, errno);
  return std::string(buf);
}

Err lstatPath(const std::string& path, struct stat& st) {
  if (::lstat(path.c_str(), &st) != 0) return base::NewPathError("lstat", path, errno);
  return nullptr;
}

Err statPath(const std::string& path, struct stat& st) {
  if (::stat(path.c_str(), &st) != 0) return base::NewPathError("stat", path, errno);
  return nullptr;
}

std::chrono::system_clock::time_point modTime(const struct stat& st) {
  // The sum is in nanoseconds; the cast brings it to the clock's own tick, which may be coarser.
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

Result<std::vector<std::string>> readNames(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return base::NewPathError("open", dir, errno);
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure, and errno alone tells them apart, so it
  // is cleared first.
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string_view n(e->d_name);
    if (n != "." && n != "..") names.emplace_back(n);
  }
  // Saved before closedir, which may overwrite errno.
  const int err = errno;
  ::closedir(d);
  if (err != 0) return base::NewPathError("readdirent", dir, err);
  std::sort(names.begin(), names.end());
  return names;
}

// [SECTION] root and gates

Result<Root> Root::Open(std::string_view folder) {
  std::string f(base::TrimSpace(folder));
  if (f.empty()) return ErrInvalidPath;
  if (f[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return base::NewPathError("getwd", f, errno);
    // A relative folder is fixed against the working directory now, so a later chdir doesn't move
    // the root.
    f = joinPath(cwd, f);
  }
  f = base::CleanPath(f);
  struct stat st {};
  // stat follows links, so a link to a folder is accepted as a root.
  if (Err e = statPath(f, st)) return e;
  if (!S_ISDIR(st.st_mode)) return ErrInvalidPath;
  auto real = evalSymlinks(f);
  if (!real.ok()) return real.error();
  return Root(f, *real);
}

Result<std::string> Root::abs(std::string_view rel) const {
  // C calls stop at a NUL, so the path opened would be shorter than the one checked here.
  if (rel.find('\0') != std::string_view::npos) return ErrInvalidPath;
  std::string p(rel);
  // Backslashes are turned before the checks below, so "..\x" is judged as "../x".
  std::replace(p.begin(), p.end(), '\\', '/');
  // There are no volume names here, but "C:\x" is a Windows absolute path that
  // a client may send; it is refused rather than read as a folder named "C:".
  const bool volume = p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
  if ((!p.empty() && p[0] == '/') || volume) return ErrOutsideRepository;
  std::string clean = base::CleanPath(p);
  if (clean == ".") return dir_;
  // Cleaning folds inner ".." parts, so one that is left stands at the front and climbs out:
  // "a/../../x" becomes "../x". A name such as "..x" passes.
  if (clean == ".." || base::HasPrefix(clean, "../")) return ErrOutsideRepository;
  // Tests whole components of the cleaned path. "a/.GIT/x" is refused at its second part, while
  // ".git/../a" has already become "a".
  for (size_t start = 0; start <= clean.size();) {
    size_t end = clean.find('/', start);
    if (end == std::string::npos) end = clean.size();
    if (equalFoldASCII(std::string_view(clean).substr(start, end - start), ".git")) return ErrInsideGit;
    start = end + 1;
  }
  std::string joined = joinPath(dir_, clean);
  auto inside = pathInside(dir_, joined);
  if (!inside.ok()) return inside.error();
  if (!*inside) return ErrOutsideRepository;
  return joined;
}

// With self, the path itself is resolved and must exist. Without it, the parent alone is resolved,
// so the last name may be missing or be a link that is not followed.
Result<std::string> Root::ensureWithin(const std::string& absPath, bool self) const {
  const std::string target = self ? absPath : parentDir(absPath);
  auto resolved = evalSymlinks(target);
  if (!resolved.ok()) {
    if (base::IsNotExist(resolved.error())) return ErrPathNotFound;
    return resolved.error();
  }
  // The resolved path is link-free, so it is measured against real_. For a root opened through a
  // link, dir_ would reject its own children.
  auto inside = pathInside(real_, *resolved);
  if (!inside.ok()) return inside.error();
  if (!*inside) return ErrOutsideRepository;
  if (self) return *resolved;
  return joinPath(*resolved, baseName(absPath));
}

Result<std::string> Root::entryTarget(std::string_view rel) const {
  auto a = abs(rel);
  if (!a.ok()) return a.error();
  // abs returns dir_ for "", "." and "a/..". The root is no entry of itself, and its parent would
  // fall outside.
  if (*a == dir_) return ErrInvalidPath;
  return ensureWithin(*a, false);
}

Result<Root::Target> Root::dirTarget(std::string_view rel) const {
  auto a = abs(rel);
  if (!a.ok()) return a.error();
  auto checked = ensureWithin(*a, true);
  if (!checked.ok()) return checked.error();
  struct stat st {};
  if (Err e = statPath(*checked, st)) return e;
  if (!S_ISDIR(st.st_mode)) return ErrInvalidPath;
  // Abs is the resolved folder while Rel keeps the client's route: for a link "inlink" to "in",
  // Abs ends in "in" and Rel is "inlink".
  return Target{*checked, cleanRel(rel)};
}

// [SECTION] listing

Result<Listing> Root::List(const ctx::Context& c, std::string_view rel, int limit) const {
  if (Err e = c.Error()) return e;
  auto target = dirTarget(rel);
  if (!target.ok()) return target.error();
  auto names = readNames(target->Abs);
  if (!names.ok()) return names.error();
  Listing out;
  out.Path = target->Rel;
  out.Entries.reserve(names->size());
  for (const std::string& name : *names) {
    if (Err e = c.Error()) return e;
    // An exact match: a folder named ".Git" is listed, though abs refuses to open it.
    if (name == ".git") continue;
    const std::string full = joinPath(target->Abs, name);
    struct stat st {};
    // A name may vanish after readNames saw it; it is left out and the listing goes on.
    if (::lstat(full.c_str(), &st) != 0) continue;
    Entry en;
    en.Path = relJoin(out.Path, name);
    en.Name = name;
    en.Dir = S_ISDIR(st.st_mode);
    en.Symlink = S_ISLNK(st.st_mode);
    en.Size = static_cast<int64_t>(st.st_size);
    en.ModTime = modTime(st);
    // lstat described the link itself. A link to a folder is marked as Dir too and sorts with the
    // folders; a dangling one keeps Dir false.
    if (en.Symlink) {
      struct stat ts {};
      if (::stat(full.c_str(), &ts) == 0) en.Dir = S_ISDIR(ts.st_mode);
    }
    out.Entries.push_back(std::move(en));
  }
  // Lowered names are built once per entry instead of in each comparison; keys[i] belongs to
  // Entries[i].
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(out.Entries.size());
  for (size_t i = 0; i < out.Entries.size(); ++i) keys.emplace_back(lowerText(out.Entries[i].Name), i);
  std::vector<size_t> order(out.Entries.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts indexes, so entries stay in place while the comparator reads them. Names equal after
  // lowering fall back to byte order, putting "Readme" before "readme".
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const Entry& x = out.Entries[a];
    const Entry& y = out.Entries[b];
    if (x.Dir != y.Dir) return x.Dir;
    if (keys[a].first != keys[b].first) return keys[a].first < keys[b].first;
    return x.Name < y.Name;
  });
  // A limit of zero, below zero or above kListCap means kListCap, not an error.
  const size_t cap = static_cast<size_t>(limit >= 1 && limit <= kListCap ? limit : kListCap);
  std::vector<Entry> sorted;
  sorted.reserve(std::min(cap, order.size()));
  // The cut comes after sorting, so the first entries in display order are kept. Moving empties
  // the old entries, so nothing may compare them afterwards.
  for (size_t i = 0; i < order.size() && i < cap; ++i) sorted.push_back(std::move(out.Entries[order[i]]));
  out.Truncated = order.size() > cap;
  out.Entries = std::move(sorted);
  return out;
}

}  // namespace fq::files
