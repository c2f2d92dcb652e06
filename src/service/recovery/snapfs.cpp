// Link-aware, confined file operations of the recovery store.
#include "service/recovery/snapfs.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

#include "base/text.h"
#include "config/atomicfile.h"

namespace fq::service::snapfs {

namespace fs = std::filesystem;

namespace {

// Gives the recovery store its file primitives: hashing path states, reading and writing files,
// copying them with links kept as links, walking and flushing trees, and storing a submodule
// registration. Links are examined with lstat and files are opened with O_NOFOLLOW, so a link is
// handled as itself and not as what it points to. Copies into a work tree go through copyIntoTree,
// which checks the relative path, resolves its parent folders inside the root and then leaves the
// bytes and permissions to copyFile. No state is shared between calls; failures come back as
// errors built from errno or a message.
constexpr std::string_view kSubmoduleFile = ".git/submodule";

// Reads errno at the moment it runs, so call it straight after the failing call, before a cleanup
// call can overwrite the cause.
Err errnoErr(const std::string& what) { return NewError(what + ": " + std::strerror(errno)); }

Result<std::string> readLink(const std::string& path) {
  std::string buf(PATH_MAX, '\0');
  ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
  if (n < 0) return errnoErr("readlink " + path);
  // readlink adds no terminator; the returned count alone marks where the link text ends.
  buf.resize(static_cast<size_t>(n));
  return buf;
}

// Reads from the descriptor's current position until read returns 0, starting over when a signal
// interrupts it. The descriptor stays open: closing it is the caller's job.
Result<std::string> readFd(int fd, const std::string& path) {
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errnoErr("read " + path);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// An empty result means the path could not be resolved, for instance because it is missing or a
// dangling link; callers test for that before comparing.
std::string realPath(const std::string& p) {
  char* r = ::realpath(p.c_str(), nullptr);
  if (!r) return {};
  std::string s(r);
  std::free(r);
  return s;
}

bool under(const std::string& path, const std::string& root) {
  if (path == root) return true;
  // The added slash keeps siblings apart: with root "/work", "/work/a" matches but "/workshop"
  // does not. The root "/" already ends in one, and "//" would match no resolved path.
  const std::string prefix = root == "/" ? root : root + "/";
  return base::HasPrefix(path, prefix);
}

}  // namespace

Err writeAll(int fd, std::string_view data, const std::string& path) { return config::WriteAll(fd, data, path); }

std::string sha256Hex(std::string_view data) { return sha256Hex(std::span<const std::string_view>(&data, 1)); }

std::string sha256Hex(std::span<const std::string_view> pieces) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  for (std::string_view piece : pieces) EVP_DigestUpdate(ctx, piece.data(), piece.size());
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    // High half first, then low half: the byte 0xAF gives 10 and 15, so "af".
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

Result<std::string> readFile(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the check below then
  // turns it away.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errnoErr("open " + path);
  struct stat sb {};
  // Checks the opened descriptor, not the path, so what is tested is exactly what gets read even
  // if the name is replaced meanwhile.
  if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
    ::close(fd);
    return NewError("open " + path + ": not a regular file");
  }
  auto data = readFd(fd, path);
  ::close(fd);
  return data;
}

Result<std::string> pathState(const std::string& path) {
  struct stat sb {};
  if (::lstat(path.c_str(), &sb) != 0) {
    // ENOTDIR means a parent in the path is not a folder, so nothing can exist at this path and it
    // counts as absent too.
    if (errno == ENOENT || errno == ENOTDIR) return std::string("absent");
    return errnoErr("stat " + path);
  }
  if (S_ISLNK(sb.st_mode)) {
    auto target = readLink(path);
    if (!target.ok()) return target.error();
    // The prefix keeps a link apart from a file with the same text: a link to "a.txt" hashes
    // "symlink\na.txt", while a file containing "a.txt" hashes those five bytes alone.
    return "sha256:" + sha256Hex("symlink\n" + *target);
  }
  auto data = readFile(path);
  if (!data.ok()) return data.error();
  return "sha256:" + sha256Hex(*data);
}

bool safeRelative(const std::string& rel) {
  if (rel.empty() || rel.front() == '/' || rel.find('\0') != std::string::npos) return false;
  if (rel.find('\\') != std::string::npos) return false;
  size_t start = 0;
  bool first = true;
  // The bound includes the end so that a trailing slash is caught: for "a/", start reaches 2, the
  // size, and the empty last part is refused.
  while (start <= rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    std::string_view part(rel.data() + start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    // Compared without regard to case, and for the first part alone: ".GIT/config" is refused,
    // "sub/.git" passes.
    if (first && base::ToLowerASCII(part) == ".git") return false;
    first = false;
    start = end + 1;
  }
  return true;
}

Err makeDirs(const std::string& path, mode_t mode) {
  std::error_code ec;
  fs::path p(path);
  std::vector<fs::path> missing;
  // Climbs from the wanted folder to the nearest one that exists. For "/a/b/c" with "/a" present
  // it collects c, then b, and the loop below makes them in reverse, parents first.
  for (fs::path cur = p; !cur.empty() && !fs::exists(cur, ec); cur = cur.parent_path()) {
    missing.push_back(cur);
    if (cur == cur.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), mode) != 0 && errno != EEXIST) return errnoErr("mkdir " + it->string());
  }
  struct stat sb {};
  // EEXIST was let through above, so this last look is what catches a plain file standing at the
  // path.
  if (::stat(path.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) return NewError("mkdir " + path + ": not a folder");
  return nullptr;
}

Err writeFile(const std::string& path, std::string_view data, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return errnoErr("open " + path);
  Err e = writeAll(fd, data, path);
  // A close can report a late write failure, so it counts, but an earlier write error takes
  // precedence.
  if (::close(fd) != 0 && !e) e = errnoErr("close " + path);
  return e;
}

Err createFileExclusive(const std::string& path, std::string_view data, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return errnoErr("create " + path);
  Err e = writeAll(fd, data, path);
  if (::close(fd) != 0 && !e) e = errnoErr("close " + path);
  // Reached only after O_EXCL made the file here, so this cannot remove one that was there before.
  if (e) ::unlink(path.c_str());
  return e;
}

Err copyFile(const std::string& src, const std::string& dst) {
  struct stat sb {};
  if (::lstat(src.c_str(), &sb) != 0) return errnoErr("stat " + src);
  if (S_ISLNK(sb.st_mode)) {
    auto target = readLink(src);
    if (!target.ok()) return target.error();
    struct stat db {};
    // symlink never replaces an existing name, so it is cleared first. A folder is left in place,
    // and the symlink call then fails.
    if (::lstat(dst.c_str(), &db) == 0 && !S_ISDIR(db.st_mode)) ::unlink(dst.c_str());
    if (::symlink(target->c_str(), dst.c_str()) != 0) return errnoErr("symlink " + dst);
    return nullptr;
  }
  auto data = readFile(src);
  if (!data.ok()) return data.error();
  const mode_t bits = sb.st_mode & 07777;
  // A copy this call created goes again when it fails: a half-written copy
  // must neither take space nor pass for a saved file.
  bool created = true;
  int fd = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits);
  if (fd < 0 && errno == EEXIST) {
    created = false;
    fd = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, bits);
  }
  if (fd < 0) return errnoErr("open " + dst);
  Err e = writeAll(fd, *data, dst);
  // The mode given to open is cut by the umask and ignored for an existing file. Bits 0775 under
  // umask 022 would otherwise end up as 0755.
  if (!e && ::fchmod(fd, bits) != 0) e = errnoErr("chmod " + dst);
  if (::close(fd) != 0 && !e) e = errnoErr("close " + dst);
  if (e && created) ::unlink(dst.c_str());
  return e;
}

Err syncTree(const std::string& path) {
  struct stat sb {};
  if (::lstat(path.c_str(), &sb) != 0) return errnoErr("stat " + path);
  if (S_ISDIR(sb.st_mode)) {
    std::vector<std::string> files;
    if (Err e = walkFiles(path, files)) return e;
    // A set, so a folder holding many files is flushed once.
    std::set<std::string> dirs = {path};
    for (const auto& f : files) {
      const std::string abs = path + "/" + f;
      dirs.insert(fs::path(abs).parent_path().string());
      struct stat fb {};
      // A link's text lives in its folder, which is flushed below.
      if (::lstat(abs.c_str(), &fb) == 0 && S_ISREG(fb.st_mode)) {
        if (Err e = config::SyncPath(abs)) return e;
      }
    }
    for (const auto& d : dirs) {
      if (Err e = config::SyncPath(d)) return e;
    }
  } else if (S_ISREG(sb.st_mode)) {
    if (Err e = config::SyncPath(path)) return e;
  }
  return config::SyncPath(fs::path(path).parent_path().string());
}

bool insideTree(const std::string& root, const std::string& rel) {
  const std::string realRoot = realPath(root);
  if (realRoot.empty()) return false;
  const std::string parent = (fs::path(root) / rel).parent_path().string();
  struct stat sb {};
  // The lstat succeeds on a dangling link, which then fails to resolve and counts as outside,
  // unlike a parent that is simply missing.
  if (::lstat(parent.c_str(), &sb) != 0) return true;
  const std::string resolved = realPath(parent);
  return !resolved.empty() && under(resolved, realRoot);
}

Err copyIntoTree(const std::string& src, const std::string& root, const std::string& rel, std::string_view mkdirOp,
                 std::string_view writeOp) {
  if (!safeRelative(rel)) return apperr::New(apperr::Kind::GitSnapshot, writeOp, "", NewError("unsafe path " + base::Quote(rel)));
  const std::string realRoot = realPath(root);
  if (realRoot.empty()) return apperr::New(apperr::Kind::GitSnapshot, mkdirOp, "", errnoErr("resolve " + root));
  // Folder by folder, so that no folder is ever made through a link that
  // leads out of the work tree.
  std::string cur = realRoot;
  const fs::path parent = fs::path(rel).parent_path();
  for (const auto& part : parent) {
    cur += "/" + part.string();
    struct stat sb {};
    if (::lstat(cur.c_str(), &sb) != 0) {
      if (::mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST)
        return apperr::New(apperr::Kind::GitSnapshot, mkdirOp, "", errnoErr("mkdir " + cur));
      continue;
    }
    if (S_ISLNK(sb.st_mode)) {
      const std::string resolved = realPath(cur);
      if (resolved.empty() || !under(resolved, realRoot))
        return apperr::New(apperr::Kind::GitSnapshot, mkdirOp, "", NewError(cur + " leads outside the work tree"));
      // Carries on from the resolved folder: with root "/w" and "/w/link" pointing to "sub", the
      // path "link/x/f" continues at "/w/sub" and then "/w/sub/x".
      cur = resolved;
      continue;
    }
    if (!S_ISDIR(sb.st_mode)) return apperr::New(apperr::Kind::GitSnapshot, mkdirOp, "", NewError(cur + " is not a folder"));
  }
  // Resolves the finished parent once more, because a folder step that met EEXIST went on without
  // looking at what had appeared there.
  const std::string resolvedParent = realPath(cur);
  if (resolvedParent.empty() || !under(resolvedParent, realRoot))
    return apperr::New(apperr::Kind::GitSnapshot, mkdirOp, "", NewError(cur + " leads outside the work tree"));
  const std::string target = resolvedParent + "/" + fs::path(rel).filename().string();
  struct stat tb {};
  struct stat sb {};
  // copyFile opens with O_NOFOLLOW and would fail on a link here, so the link itself is removed;
  // what it points to stays untouched.
  if (::lstat(target.c_str(), &tb) == 0 && S_ISLNK(tb.st_mode)) ::unlink(target.c_str());
  if (::lstat(src.c_str(), &sb) == 0 && S_ISLNK(sb.st_mode) && ::lstat(target.c_str(), &tb) == 0 &&
      !S_ISDIR(tb.st_mode)) {
    ::unlink(target.c_str());
  }
  if (Err e = copyFile(src, target)) return apperr::New(apperr::Kind::GitSnapshot, writeOp, "", e);
  return nullptr;
}

Err walkFiles(const std::string& dir, std::vector<std::string>& out) {
  // Depth first with names sorted at every level, so the order is lexical.
  std::function<Err(const std::string&, const std::string&)> visit = [&](const std::string& abs,
                                                                         const std::string& rel) -> Err {
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(abs, ec), end; !ec && it != end; it.increment(ec)) {
      names.push_back(it->path().filename().string());
    }
    if (ec) return NewError("list " + abs + ": " + ec.message());
    // Sorting by level differs from sorting whole paths: "a/b" comes before "a.txt" because the
    // name "a" sorts first, although '.' is less than '/'.
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
      const std::string a = abs + "/" + n;
      const std::string r = rel.empty() ? n : rel + "/" + n;
      struct stat sb {};
      if (::lstat(a.c_str(), &sb) != 0) return errnoErr("stat " + a);
      if (S_ISDIR(sb.st_mode)) {
        if (Err e = visit(a, r)) return e;
        continue;
      }
      // Sockets, devices and FIFOs are passed over, and an empty folder leaves no entry.
      if (S_ISREG(sb.st_mode) || S_ISLNK(sb.st_mode)) out.push_back(r);
    }
    return nullptr;
  };
  return visit(dir, "");
}

bool abortOwnFile(const std::string& rel) {
  if (rel == "index.patch" || rel == "expected.json" || rel == kSubmoduleFile) return true;
  // The slash test limits the match to the top level: ".expected.json-7.tmp" is the folder's own,
  // ".expected.json-7/a.tmp" is not.
  return base::HasPrefix(rel, ".expected.json-") && base::HasSuffix(rel, ".tmp") && rel.find('/') == std::string::npos;
}

// A best-effort figure: what cannot be examined adds 0, links add nothing, and a walk that stops
// early still yields the sum of the files found so far.
int64_t treeSize(const std::string& path) {
  struct stat sb {};
  if (::lstat(path.c_str(), &sb) != 0) return 0;
  if (S_ISREG(sb.st_mode)) return static_cast<int64_t>(sb.st_size);
  if (!S_ISDIR(sb.st_mode)) return 0;
  std::vector<std::string> files;
  (void)walkFiles(path, files);
  int64_t total = 0;
  for (const auto& f : files) {
    struct stat fb {};
    if (::lstat((path + "/" + f).c_str(), &fb) == 0 && S_ISREG(fb.st_mode)) total += static_cast<int64_t>(fb.st_size);
  }
  return total;
}

Err writeSubmoduleRegistration(const std::string& folder, const SubmoduleRegistration& r) {
  if (Err e = makeDirs(folder + "/.git", 0700)) return e;
  // The "-" keeps the line at three fields when there is no blob, and the path goes last because
  // it may contain spaces.
  const std::string text = r.Commit + " " + (r.Modules.empty() ? "-" : r.Modules) + " " + r.Path + "\n";
  return config::WriteFileAtomic(folder + "/" + std::string(kSubmoduleFile), text, 0600, "git.snapshot.submodule");
}

Result<SubmoduleRegistration> readSubmoduleRegistration(const std::string& folder) {
  const std::string file = folder + "/" + std::string(kSubmoduleFile);
  struct stat sb {};
  if (::lstat(file.c_str(), &sb) != 0) return SubmoduleRegistration{};
  auto text = readFile(file);
  if (!text.ok()) return text.error();
  std::string line = *text;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  const size_t sp = line.find(' ');
  // Splits at the first two spaces only. For "abc - lib/x y" they are at 3 and 5, giving commit
  // "abc", modules "-", which is cleared below, and path "lib/x y".
  const size_t sp2 = sp == std::string::npos ? sp : line.find(' ', sp + 1);
  if (sp2 == std::string::npos) return NewError("unreadable submodule registration");
  SubmoduleRegistration r{line.substr(sp2 + 1), line.substr(0, sp), line.substr(sp + 1, sp2 - sp - 1)};
  if (r.Modules == "-") r.Modules.clear();
  // The path comes from a file on disk, so it must pass the same rule as other recorded paths
  // before a caller gets it.
  if (!safeRelative(r.Path)) return NewError("unsafe path " + base::Quote(r.Path));
  return r;
}

}  // namespace fq::service::snapfs
