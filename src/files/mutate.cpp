// Changes to the work tree: create, rename, copy, move, delete, import and
// pasted files. Every path passes both gates and work continues on the
// checked, resolved location; nothing is ever created over an existing path.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/os.h"
#include "base/text.h"
#include "files/files.h"
#include "files/internal.h"

namespace fq::files {

namespace {

// Turns requests to change the tree into checked system calls: each operation resolves its paths
// through the gates, looks at what is there, and then creates, renames or removes. Copy and Import
// work item by item, picking a free name and handing a failed item to dropPartial. Move and Delete
// check their whole list before the first change. Nothing already finished is rolled back when a
// later item fails, and `made` tells the caller of Copy, Move and Import which entries those are.
constexpr size_t kChunk = 128 << 10;
// Both modes are still narrowed by the process umask: under 077 a new file gets 0600 and a new
// folder 0700.
constexpr mode_t kFileMode = 0644;
constexpr mode_t kDirMode = 0755;

bool isNotExist(const Err& e) { return base::IsNotExist(e); }

// A folder cannot go into its own subtree (or onto itself).
Err refuseOwnSubtree(bool isDir, const std::string& src, const std::string& dest) {
  if (!isDir) return nullptr;
  // Equal paths count as inside too. With src /r/a, both /r/a and /r/a/b are refused as
  // destinations; a recursive copy there would walk into its own output.
  auto holds = pathInside(src, dest);
  if (!holds.ok()) return holds.error();
  return *holds ? ErrInvalidPath : nullptr;
}

Err removeAll(const std::string& path) {
  std::error_code ec;
  // remove_all removes links themselves and never descends through them.
  std::filesystem::remove_all(path, ec);
  // A path that is already gone is no error for remove_all, so Delete can be given a folder
  // together with one of its children.
  if (ec) return base::NewPathError("remove", path, ec.value());
  return nullptr;
}

// The target was looked at before, but another writer may put a file there
// since: the kernel is asked to refuse one rather than replace it.
Err renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return nullptr;
  if (errno == EEXIST) return ErrPathExists;
  // EINVAL comes from a file system that lacks the flag and ENOSYS from a kernel that lacks the
  // call. Other errors must stop here, because the plain rename below replaces an existing file.
  if (errno != EINVAL && errno != ENOSYS) return base::NewPathError("rename", from, errno);
  // A file system without the flag: the look before is all there is.
  if (::rename(from.c_str(), to.c_str()) != 0) return base::NewPathError("rename", from, errno);
  return nullptr;
}

Err createExclusive(const std::string& path, mode_t mode, base::UniqueFd& out) {
  // O_CREAT with O_EXCL makes the kernel fail with EEXIST for whatever holds the name, even a
  // dangling link, which closes the gap between the caller's look and this call. O_CLOEXEC keeps
  // the descriptor from leaking into child programs.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return base::NewPathError("open", path, errno);
  out.reset(fd);
  return nullptr;
}

Err closeFile(base::UniqueFd& fd, const std::string& path) {
  // Ownership is given up before the close, so the destructor cannot close the same number again
  // after another thread has been handed it. The result is checked because some file systems
  // report a failed write only at close.
  int raw = fd.release();
  if (::close(raw) != 0) return base::NewPathError("close", path, errno);
  return nullptr;
}

Err writeAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::NewPathError("write", path, errno);
    // write may take fewer bytes than asked; the loop goes on with the rest.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return nullptr;
}

// Copies the bytes of an open file in chunks, testing the context before each.
Err copyBytes(const ctx::Context& c, int in, int out, const std::string& src, const std::string& dst) {
  std::string buf(kChunk, '\0');
  while (true) {
    // Testing here means a cancelled copy of a huge file stops after at most one more chunk of 128
    // KiB.
    if (Err e = c.Error()) return e;
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::NewPathError("read", src, errno);
    if (n == 0) return nullptr;
    if (Err e = writeAll(out, std::string_view(buf.data(), static_cast<size_t>(n)), dst)) return e;
  }
}

Err setTimes(const std::string& path, const struct stat& src) {
  // The source's modification time is used for the access time as well.
  const timespec times[2] = {src.st_mtim, src.st_mtim};
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    return base::NewPathError("chtimes", path, errno);
  }
  return nullptr;
}

// Copies one entry of the work tree: links as links, folders with their
// bits and times, regular files with their bits and times. `created` tells
// the caller whether `dst` now exists because of this call.
Err copyEntry(const ctx::Context& c, const std::string& src, const std::string& dst, bool& created) {
  // Cleared first, so an early failure never leaves the caller with an old true and a reason to
  // delete something this call did not make.
  created = false;
  if (Err e = c.Error()) return e;
  struct stat st {};
  if (Err e = lstatPath(src, st)) return e;
  if (S_ISLNK(st.st_mode)) {
    // Some file systems report a link size of 0, so 256 bytes stand in for it. The link's text is
    // copied as it is, so a relative link is read from its new place afterwards.
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
    ssize_t n = ::readlink(src.c_str(), target.data(), target.size());
    if (n < 0) return base::NewPathError("readlink", src, errno);
    target.resize(static_cast<size_t>(n));
    if (::symlink(target.c_str(), dst.c_str()) != 0) return base::NewPathError("symlink", dst, errno);
    created = true;
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) {
    // Owner write first, so that a read-only source still takes its children;
    // the source's own bits come last.
    if (::mkdir(dst.c_str(), 0700) != 0) return base::NewPathError("mkdir", dst, errno);
    created = true;
    auto names = readNames(src);
    if (!names.ok()) return names.error();
    for (const std::string& name : *names) {
      if (Err e = c.Error()) return e;
      bool child = false;
      // The child's flag is not needed: this folder is already marked as created, and the caller's
      // cleanup removes it with everything below it.
      if (Err e = copyEntry(c, joinPath(src, name), joinPath(dst, name), child)) return e;
    }
    // Bits and times wait until the children are in. A source folder with 0500 would refuse new
    // entries if its bits were set earlier, and each new child would change the folder's
    // modification time.
    if (::chmod(dst.c_str(), st.st_mode & 0777) != 0) return base::NewPathError("chmod", dst, errno);
    return setTimes(dst, st);
  }
  // Pipes, sockets and devices fail the copy, whereas importEntry passes over them.
  if (!S_ISREG(st.st_mode)) return ErrInvalidPath;
  auto in = openRegularFile(src);
  if (!in.ok()) return in.error();
  base::UniqueFd inFd(*in);
  base::UniqueFd out;
  const mode_t bits = st.st_mode & 0777;  // set-id bits are not carried over
  if (Err e = createExclusive(dst, bits, out)) return e;
  created = true;
  // open applied the umask to the bits: a 0666 source under umask 022 was created as 0644. This
  // puts 0666 back.
  if (::fchmod(out.get(), bits) != 0) return base::NewPathError("chmod", dst, errno);
  if (Err e = copyBytes(c, inFd.get(), out.get(), src, dst)) return e;
  if (Err e = closeFile(out, dst)) return e;
  // Comes after the writes, which would otherwise set the modification time to now.
  return setTimes(dst, st);
}

// Copies a file or tree from anywhere, following links; `visited` holds the
// resolved paths already taken, which ends link cycles.
Err importEntry(const ctx::Context& c, const std::string& src, const std::string& dst,
                std::set<std::string>& visited, bool& created) {
  created = false;
  if (Err e = c.Error()) return e;
  auto resolved = evalSymlinks(src);
  if (!resolved.ok()) {
    if (isNotExist(resolved.error())) return nullptr;  // a dangling link
    return resolved.error();
  }
  // Keyed by the resolved path, so a folder holding a link to itself is entered once. It also
  // means that two links to the same file within one source give one imported file, not two.
  if (!visited.insert(*resolved).second) return nullptr;
  struct stat st {};
  // Follows links, so from here on a link is treated as the file or folder it leads to.
  if (Err e = statPath(src, st)) return e;
  if (S_ISDIR(st.st_mode)) {
    // Unlike copyEntry, an import takes over neither the source's bits nor its times; new entries
    // get the default modes.
    if (::mkdir(dst.c_str(), kDirMode) != 0) return base::NewPathError("mkdir", dst, errno);
    created = true;
    auto names = readNames(src);
    if (!names.ok()) return names.error();
    for (const std::string& name : *names) {
      if (Err e = c.Error()) return e;
      // A repository nested in the source loses its .git at any depth and in any letter case,
      // while the rest of it is imported.
      if (equalFoldASCII(name, ".git")) continue;
      bool child = false;
      if (Err e = importEntry(c, joinPath(src, name), joinPath(dst, name), visited, child)) return e;
    }
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) return nullptr;  // devices, pipes and sockets are not imported
  // The resolved path is needed here, because openRegularFile refuses a final link and `src` may
  // be one.
  auto in = openRegularFile(*resolved);
  if (!in.ok()) return in.error();
  base::UniqueFd inFd(*in);
  base::UniqueFd out;
  if (Err e = createExclusive(dst, kFileMode, out)) return e;
  created = true;
  Err e = copyBytes(c, inFd.get(), out.get(), *resolved, dst);
  if (!e) e = closeFile(out, dst);
  if (e) {
    out.reset();
    ::unlink(dst.c_str());
    // The file is removed on the spot, so the caller must not try to drop it again. Folders are
    // left to dropPartial.
    created = false;
  }
  return e;
}

// Removes what a failed item made, and only that. Copied folders may carry a
// read-only source's bits already, so they get owner write back first.
void dropPartial(const std::string& path, bool created) {
  // Without the flag, a failure such as mkdir finding the name taken would delete an entry that
  // belongs to someone else.
  if (!created) return;
  std::error_code ec;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    ::chmod(path.c_str(), (st.st_mode & 0777) | 0700);
    // Adding 0700 turns 0555 into 0755. Each folder gets it while the iterator stands on it,
    // before the next step opens it, so unreadable folders can be entered. Errors are dropped
    // here, since the caller reports the failure that led to the cleanup.
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (::lstat(it->path().c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        ::chmod(it->path().c_str(), (st.st_mode & 0777) | 0700);
      }
    }
  }
  (void)removeAll(path);
}

}  // namespace

// [SECTION] names

Result<std::string> uniqueDestination(const std::string& folder, const std::string& name, bool isFolder,
                                      const std::set<std::string>& taken) {
  std::string stem = name, ext;
  if (!isFolder) {
    size_t dot = name.rfind('.');
    // The last dot splits the name: "a.tar.gz" gives "a.tar copy.gz". A leading dot starts no
    // extension, so ".profile" gives ".profile copy", and a folder "v1.2" becomes "v1.2 copy".
    if (dot != std::string::npos && dot > 0) {
      stem = name.substr(0, dot);
      ext = name.substr(dot);
    }
  }
  for (int n = 0;; ++n) {
    std::string candidate = n == 0   ? name
                            : n == 1 ? stem + " copy" + ext
                                     : stem + " copy " + std::to_string(n) + ext;
    if (taken.count(candidate)) continue;
    struct stat st {};
    Err e = lstatPath(joinPath(folder, candidate), st);
    // lstat does not follow links, so a dangling link also counts as a name in use.
    if (!e) continue;
    if (isNotExist(e)) return candidate;
    // An error other than "not found" would likely repeat for the next names, so it ends the
    // search instead of letting the loop run on.
    return e;
  }
}

Err validatePasteName(std::string_view name) {
  std::string_view n = base::TrimSpace(name);
  if (n.empty() || n == "." || n == "..") return ErrInvalidPath;
  // The length 3 is spelled out so that the NUL byte is part of the refused set; a view built from
  // the bare literal would end before it.
  if (n.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return ErrInvalidPath;
  if (equalFoldASCII(n, ".git")) return ErrInsideGit;
  return nullptr;
}

// [SECTION] single entries

// Makes each missing folder above `rel`, one level at a time so that every new
// folder's parent has passed the symlink gate before anything is made in it.
Err Root::makeParents(std::string_view rel) const {
  const std::string clean = cleanRel(rel);
  // For "a/b/c.txt" the loop visits "a" and then "a/b"; the last name is left to the caller.
  // Folders made before a failure stay.
  for (size_t slash = clean.find('/'); slash != std::string::npos; slash = clean.find('/', slash + 1)) {
    auto at = entryTarget(std::string_view(clean).substr(0, slash));
    if (!at.ok()) return at.error();
    struct stat st {};
    Err look = lstatPath(*at, st);
    if (look) {
      if (!isNotExist(look)) return look;
      // EEXIST means another writer made the entry after the look; the following steps check what
      // it is.
      if (::mkdir(at->c_str(), kDirMode) != 0 && errno != EEXIST) return base::NewPathError("mkdir", *at, errno);
      continue;
    }
    // Something is there already: it must be a folder, or a link to one (the
    // next level's gate judges where that link leads).
    if (statPath(*at, st) || !S_ISDIR(st.st_mode)) return ErrPathNotFound;
  }
  return nullptr;
}

Err Root::Create(const ctx::Context& c, std::string_view rel, bool folder) const {
  if (Err e = c.Error()) return e;
  // Comes before makeParents, so that a refused path leaves no new folders behind. The root itself
  // is not an entry that can be created.
  if (auto a = abs(rel); !a.ok() || *a == dir_) return a.ok() ? ErrInvalidPath : a.error();
  if (Err e = makeParents(rel)) return e;
  // The gate resolves the parent folder, which may not have existed until makeParents ran.
  auto target = entryTarget(rel);
  if (!target.ok()) return target.error();
  struct stat st {};
  if (Err e = statPath(parentDir(*target), st)) return e;
  if (!S_ISDIR(st.st_mode)) return ErrPathNotFound;
  Err look = lstatPath(*target, st);
  if (!look) return ErrPathExists;
  if (!isNotExist(look)) return look;
  if (folder) {
    if (::mkdir(target->c_str(), kDirMode) != 0) {
      return errno == EEXIST ? ErrPathExists : base::NewPathError("mkdir", *target, errno);
    }
    return nullptr;
  }
  base::UniqueFd fd;
  if (Err e = createExclusive(*target, kFileMode, fd)) {
    const auto* pe = e.As<base::PathError>();
    // Someone may create the name between the look and the open; the caller gets the same answer
    // as if the look had found it.
    return pe != nullptr && pe->Errno == EEXIST ? ErrPathExists : e;
  }
  return closeFile(fd, *target);
}

Result<std::string> Root::Rename(const ctx::Context& c, std::string_view from, std::string_view to) const {
  if (Err e = c.Error()) return e;
  auto fromAbs = abs(from);
  if (!fromAbs.ok()) return fromAbs.error();
  auto toAbs = abs(to);
  if (!toAbs.ok()) return toAbs.error();
  if (*fromAbs == dir_ || *toAbs == dir_) return ErrInvalidPath;
  // The gate is on the parent, so a link is renamed itself and its target stays untouched.
  auto src = ensureWithin(*fromAbs, false);
  if (!src.ok()) return src.error();
  struct stat srcSt {};
  if (Err e = lstatPath(*src, srcSt)) return e;
  auto dst = ensureWithin(*toAbs, false);
  if (!dst.ok()) return dst.error();
  struct stat parent {};
  if (Err e = statPath(parentDir(*dst), parent)) return e;
  if (!S_ISDIR(parent.st_mode)) return ErrPathNotFound;
  // Two spellings can lead to one location, for example through a linked folder. Nothing is to be
  // done then, and the call succeeds.
  if (*fromAbs != *toAbs && *src != *dst) {
    if (S_ISDIR(srcSt.st_mode)) {
      // Moving /r/a to /r/a/b/c would put the folder below itself.
      auto inside = pathInside(*src, *dst);
      if (!inside.ok()) return inside.error();
      if (*inside) return ErrInvalidPath;
    }
    struct stat dstSt {};
    Err look = lstatPath(*dst, dstSt);
    if (!look) {
      // The same file under another letter case is what a case-insensitive
      // file system reports; a hard link under another name is not that, and
      // rename(2) would quietly do nothing for it.
      const bool sameFile = dstSt.st_dev == srcSt.st_dev && dstSt.st_ino == srcSt.st_ino;
      // Changing "Readme" to "README" on a case-insensitive file system passes here, and needs the
      // plain rename because the no-replace form would find the name taken.
      if (!sameFile || !equalFoldASCII(*src, *dst)) return ErrPathExists;
      if (::rename(src->c_str(), dst->c_str()) != 0) return base::NewPathError("rename", *src, errno);
    } else if (!isNotExist(look)) {
      return look;
    } else if (Err e = renameNoReplace(*src, *dst)) {
      return e;
    }
  }
  // The result keeps the path as the caller gave it, in clean form, without resolving linked
  // folders in it.
  return cleanRel(to);
}

// [SECTION] batches

Result<std::string> Root::existingEntry(std::string_view rel, struct stat& st) const {
  auto target = entryTarget(rel);
  if (!target.ok()) return target.error();
  // The stat describes the entry itself, so callers see a link to a folder as a link and do not
  // apply their folder rules to it.
  if (Err e = lstatPath(*target, st)) return e;
  return target;
}

Err Root::Copy(const ctx::Context& c, const std::vector<std::string>& paths, std::string_view dest,
               std::vector<std::string>& made) const {
  made.clear();
  if (paths.empty()) return ErrInvalidPath;
  auto folder = dirTarget(dest);
  if (!folder.ok()) return folder.error();
  std::set<std::string> taken;
  for (const std::string& p : paths) {
    if (Err e = c.Error()) return e;
    struct stat st {};
    auto src = existingEntry(p, st);
    // Items are checked one at a time, so a bad third path leaves the first two copies in place
    // and listed in `made`.
    if (!src.ok()) return src.error();
    const bool isDir = S_ISDIR(st.st_mode);
    if (Err e = refuseOwnSubtree(isDir, *src, folder->Abs)) return e;
    // Copying a/x.txt and b/x.txt into an empty folder gives "x.txt" and "x copy.txt". Copying an
    // entry into its own folder works the same way.
    auto name = uniqueDestination(folder->Abs, std::string(baseName(*src)), isDir, taken);
    if (!name.ok()) return name.error();
    taken.insert(*name);
    const std::string target = joinPath(folder->Abs, *name);
    bool created = false;
    if (Err e = copyEntry(c, *src, target, created)) {
      dropPartial(target, created);
      return e;
    }
    made.push_back(relJoin(folder->Rel, *name));
  }
  return nullptr;
}

Err Root::Move(const ctx::Context& c, const std::vector<std::string>& paths, std::string_view dest,
               std::vector<std::string>& made) const {
  made.clear();
  if (paths.empty()) return ErrInvalidPath;
  auto folder = dirTarget(dest);
  if (!folder.ok()) return folder.error();
  struct planned {
    std::string src, target, absTo;
  };
  std::vector<planned> plan;
  std::set<std::string> names;
  for (const std::string& p : paths) {
    if (Err e = c.Error()) return e;
    struct stat st {};
    auto src = existingEntry(p, st);
    if (!src.ok()) return src.error();
    if (Err e = refuseOwnSubtree(S_ISDIR(st.st_mode), *src, folder->Abs)) return e;
    std::string name(baseName(*src));
    // a/x and b/x would both become x in the destination. Looking at the disk cannot show this
    // clash, because neither has moved yet.
    if (!names.insert(name).second) return ErrPathExists;
    std::string absTo = joinPath(folder->Abs, name);
    // The entry is already in that folder, so there is nowhere to move it.
    if (absTo == *src) return ErrPathExists;
    Err look = lstatPath(absTo, st);
    if (!look) return ErrPathExists;
    if (!isNotExist(look)) return look;
    plan.push_back({*src, name, absTo});
  }
  for (const planned& m : plan) {
    if (Err e = c.Error()) return e;
    // The plan may be out of date by now, so the rename itself still refuses a taken name. Moves
    // done before an error remain and are in `made`.
    if (Err e = renameNoReplace(m.src, m.absTo)) return e;
    made.push_back(relJoin(folder->Rel, m.target));
  }
  return nullptr;
}

Err Root::Delete(const ctx::Context& c, const std::vector<std::string>& paths) const {
  if (paths.empty()) return ErrInvalidPath;
  std::vector<std::string> plan;
  for (const std::string& p : paths) {
    if (Err e = c.Error()) return e;
    struct stat st {};
    auto target = existingEntry(p, st);
    if (!target.ok()) return target.error();
    plan.push_back(*target);
  }
  // Removal starts once every path has passed the gates and been found, so one mistyped path
  // deletes nothing.
  for (const std::string& target : plan) {
    if (Err e = c.Error()) return e;
    if (Err e = removeAll(target)) return e;
  }
  return nullptr;
}

Err Root::Import(const ctx::Context& c, const std::vector<std::string>& sources, std::string_view dest,
                 std::vector<std::string>& made) const {
  made.clear();
  if (sources.empty()) return ErrInvalidPath;
  auto folder = dirTarget(dest);
  if (!folder.ok()) return folder.error();
  std::set<std::string> taken;
  for (const std::string& raw : sources) {
    if (Err e = c.Error()) return e;
    // A NUL would cut the path short in system calls, which would then act on another path than
    // the one checked here.
    if (raw.find('\0') != std::string::npos || raw.empty()) return ErrInvalidPath;
    const std::string src = base::CleanPath(raw);
    if (src[0] != '/') return ErrInvalidPath;
    struct stat st {};
    // Follows links, so a link to a folder is imported as a folder.
    if (Err e = statPath(src, st)) return e;
    const bool isDir = S_ISDIR(st.st_mode);
    if (!isDir && !S_ISREG(st.st_mode)) return ErrInvalidPath;
    auto resolved = evalSymlinks(src);
    if (!resolved.ok()) return resolved.error();
    // The resolved source is compared, which also catches a link that leads to a folder above the
    // destination.
    if (Err e = refuseOwnSubtree(isDir, *resolved, folder->Abs)) return e;
    // The name comes from the path as given: an imported link keeps its own name, not that of its
    // target.
    const std::string base(baseName(src));
    if (base.empty() || base == "." || base == ".." || base == "/") return ErrInvalidPath;
    if (equalFoldASCII(base, ".git")) return ErrInsideGit;
    auto name = uniqueDestination(folder->Abs, base, isDir, taken);
    if (!name.ok()) return name.error();
    taken.insert(*name);
    auto target = ensureWithin(joinPath(folder->Abs, *name), false);
    if (!target.ok()) return target.error();
    auto inside = pathInside(real_, *resolved);
    if (!inside.ok()) return inside.error();
    bool created = false;
    Err e;
    // A source that already lies in the tree is copied like any other entry, with inner links,
    // bits and times kept. One from elsewhere has its links followed, so that the tree receives
    // contents and not links leading out.
    if (*inside) {
      e = copyEntry(c, *resolved, *target, created);
    } else {
      // A new set for each source, so a file listed twice is imported twice, the second time under
      // a "copy" name.
      std::set<std::string> visited;
      e = importEntry(c, src, *target, visited, created);
    }
    if (e) {
      dropPartial(*target, created);
      return e;
    }
    made.push_back(relJoin(folder->Rel, *name));
  }
  return nullptr;
}

Result<std::string> Root::WriteFile(const ctx::Context& c, std::string_view dest, std::string_view name,
                                    std::string_view data) const {
  if (Err e = c.Error()) return e;
  // 8 << 20 is 8,388,608 bytes; a payload of exactly that size is still accepted.
  if (static_cast<int64_t>(data.size()) > kMaxPaste) return ErrPasteTooLarge;
  if (Err e = validatePasteName(name)) return e;
  auto folder = dirTarget(dest);
  if (!folder.ok()) return folder.error();
  // A taken name is no failure: pasting "image.png" beside an existing one writes "image
  // copy.png".
  auto chosen = uniqueDestination(folder->Abs, std::string(name), false, {});
  if (!chosen.ok()) return chosen.error();
  auto target = ensureWithin(joinPath(folder->Abs, *chosen), false);
  if (!target.ok()) return target.error();
  base::UniqueFd fd;
  if (Err e = createExclusive(*target, kFileMode, fd)) return e;
  Err e = writeAll(fd.get(), data, *target);
  if (!e) e = closeFile(fd, *target);
  if (e) {
    // The descriptor may still be open if the write failed. The half-written file is then removed,
    // so a failed paste leaves nothing under the chosen name.
    fd.reset();
    ::unlink(target->c_str());
    return e;
  }
  // Callers must use this path, since the name may differ from the one they asked for.
  return relJoin(folder->Rel, *chosen);
}

}  // namespace fq::files
