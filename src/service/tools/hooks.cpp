// Hook scripts of the repository's hooks folder: listing, samples, install,
// enabling by the execute bits, and the editor's read and save.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "base/os.h"
#include "base/text.h"
#include "git/discovery.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/tools/repotools.h"
#include "service/recovery/snapfs.h"

namespace fq::service {

namespace {

// Lists, installs, switches, reads and rewrites hook scripts directly in the folder git names for
// them. Each RepoTools method here first calls begin for the repository, then gets the folder from
// hooksDir. Work on one existing hook goes through hookFile, which records what lstat saw under
// the name, and then openSame, which opens the file and compares it with that record, so later
// steps act on the descriptor and not on the name. Installing a sample builds the same record
// itself. Script text is held to kHookLimit both when read and when saved.
constexpr size_t kHookLimit = 256 * 1024;
constexpr std::string_view kSample = ".sample";

// One execute bit of the three is enough: 0654 counts through its group bit, 0644 does not.
bool executable(mode_t mode) { return (mode & 0111) != 0; }
// Device and inode together identify a file. Only b's type is tested, since the callers have
// already required a to be a regular file.
bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && S_ISREG(b.st_mode);
}
// Without a slash the name stays a direct entry of the folder it is appended to. ".." passes here,
// so callers add their own rule: no leading dot, or the sample suffix.
bool plainName(std::string_view name) { return !name.empty() && name.find('/') == std::string_view::npos; }

Err ioErr(std::string_view op, std::string_view call, const std::string& path, int errnum) {
  return apperr::New(apperr::Kind::IO, op, "", base::NewPathError(call, path, errnum));
}

// Git is asked for the folder instead of assuming .git/hooks. A relative answer is joined to the
// repository root, so ".git/hooks" under "/w/repo" becomes "/w/repo/.git/hooks"; an absolute one
// is returned unchanged.
Result<std::string> hooksDir(const ctx::Context& c, repoState& st) {
  auto out = git::GitPath(c, st.runner, "hooks");
  if (!out.ok()) return classify(c, "git.hooks", out.error());
  const std::string& dir = *out;
  // Must come before front(), which is undefined on an empty string.
  if (dir.empty()) return apperr::New(apperr::Kind::Git, "git.hooks", "hooks path is empty");
  if (dir.front() == '/') return dir;
  return (std::filesystem::path(st.repo.Root) / dir).string();
}

// A path with the lstat result taken for it; openSame needs both to tell whether the name still
// leads to the same file.
struct hookPath {
  std::string path;
  struct stat info {};
};

// The name is trimmed before it is checked, and plainName rules out the empty string before
// front() reads it. Refusing a leading dot covers ".." as well as hidden files.
Result<hookPath> hookFile(const ctx::Context& c, repoState& st, std::string_view rawName) {
  const std::string name = base::TrimSpaceCopy(rawName);
  if (!plainName(name) || name.front() == '.') return apperr::New(apperr::Kind::Validation, "git.hooks", "invalid hook name");
  auto dir = hooksDir(c, st);
  if (!dir.ok()) return dir.error();
  hookPath out{*dir + "/" + name};
  // lstat describes a link itself and not its target, so the regular-file test below refuses a
  // link even when it points to a regular script.
  if (::lstat(out.path.c_str(), &out.info) != 0) {
    return apperr::New(apperr::Kind::GitHookScript, "git.hooks", "", base::NewPathError("lstat", out.path, errno));
  }
  if (!S_ISREG(out.info.st_mode)) return apperr::New(apperr::Kind::GitHookScript, "git.hooks", "hook is not a regular file");
  return out;
}

// Opens the file `hookFile` saw, never a link or a file put in its place since.
Err openSame(const hookPath& h, int flags, std::string_view op, base::UniqueFd& fd) {
  // With O_NOFOLLOW a link as the last path component makes open fail with ELOOP, which is
  // reported as a change because lstat had seen a regular file there.
  fd.reset(::open(h.path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.open()) {
    if (errno == ELOOP) return apperr::New(apperr::Kind::GitHookScript, op, "hook changed while opening");
    return ioErr(op, "open", h.path, errno);
  }
  // O_NOFOLLOW does not notice another regular file moved to the same name; comparing the
  // descriptor's device and inode with the earlier record does.
  struct stat now {};
  if (::fstat(fd.get(), &now) != 0) return ioErr(op, "fstat", h.path, errno);
  if (!sameFile(h.info, now)) return apperr::New(apperr::Kind::GitHookScript, op, "hook changed while opening");
  return nullptr;
}

// The folder's entries; a missing folder has none.
Result<std::vector<std::string>> folderNames(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    if (errno == ENOENT) return names;
    return apperr::New(apperr::Kind::Git, "git.hooks", "", base::NewPathError("open", dir, errno));
  }
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  // readdir promises no order; sorting by bytes gives both listings a stable one.
  std::sort(names.begin(), names.end());
  return names;
}

// The size is tested first, so the UTF-8 check runs on at most 262144 bytes. A text of exactly
// that size passes, one byte more is refused.
Err checkHookText(std::string_view text, std::string_view op) {
  if (text.size() > kHookLimit) return apperr::New(apperr::Kind::GitHookScript, op, "hook script is too large");
  if (!base::ValidUTF8(text)) return apperr::New(apperr::Kind::GitHookScript, op, "hook script is not UTF-8");
  return nullptr;
}

}  // namespace

// A repository without git gives an empty list, not an error. Links are listed, and Enabled then
// reflects the link's own mode bits, not those of its target.
Result<std::vector<model::Hook>> RepoTools::Hooks(const ctx::Context& c, const std::string& id) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  std::vector<model::Hook> out;
  if (!st.hasGit()) return out;
  auto dir = hooksDir(c, st);
  if (!dir.ok()) return dir.error();
  auto names = folderNames(*dir);
  if (!names.ok()) return names.error();
  for (const std::string& name : *names) {
    if (name.front() == '.' || base::HasSuffix(name, kSample)) continue;
    const std::string path = *dir + "/" + name;
    struct stat info {};
    // An entry that vanished after the folder was read is skipped and does not fail the whole
    // listing.
    if (::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
    out.push_back({name, path, executable(info.st_mode)});
  }
  return out;
}

Result<std::vector<std::string>> RepoTools::HookSamples(const ctx::Context& c, const std::string& id) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  auto dir = hooksDir(c, held->st());
  if (!dir.ok()) return dir.error();
  auto names = folderNames(*dir);
  if (!names.ok()) return names.error();
  std::vector<std::string> out;
  for (const std::string& name : *names) {
    struct stat info {};
    if (!base::HasSuffix(name, kSample)) continue;
    // Only an entry seen to be a folder is dropped; a sample whose lstat fails stays listed.
    if (::lstat((*dir + "/" + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    out.push_back(name);
  }
  return out;
}

// Copies a sample to the same name without its suffix and returns that name. The sample name is
// checked before begin, so a bad one is reported even for a repository that is not open.
Result<std::string> RepoTools::InstallHookSample(const ctx::Context& c, const std::string& id, const std::string& rawSample) {
  const std::string sample = base::TrimSpaceCopy(rawSample);
  if (!plainName(sample) || !base::HasSuffix(sample, kSample)) {
    return apperr::New(apperr::Kind::Validation, "git.hooks", "invalid hook sample");
  }
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  auto dir = hooksDir(c, held->st());
  if (!dir.ok()) return dir.error();
  hookPath src{*dir + "/" + sample};
  if (::lstat(src.path.c_str(), &src.info) != 0) {
    return apperr::New(apperr::Kind::GitHookScript, "git.hooks", "", base::NewPathError("lstat", src.path, errno));
  }
  if (!S_ISREG(src.info.st_mode)) return apperr::New(apperr::Kind::GitHookScript, "git.hooks", "sample is not a regular file");
  if (static_cast<uint64_t>(src.info.st_size) > kHookLimit) {
    return apperr::New(apperr::Kind::GitHookScript, "git.hooks", "sample is too large");
  }
  // "pre-commit.sample" has 17 characters and the suffix 7, which leaves the 10 of "pre-commit".
  const std::string name = sample.substr(0, sample.size() - kSample.size());
  const std::string dest = *dir + "/" + name;
  struct stat existing {};
  if (::lstat(dest.c_str(), &existing) == 0) return apperr::New(apperr::Kind::Validation, "git.hooks", "hook already exists");
  // ENOENT is the one failure that means the name is free; after another error nothing is known
  // about it.
  if (errno != ENOENT) return ioErr("git.hooks", "lstat", dest, errno);

  base::UniqueFd in;
  if (Err e = openSame(src, O_RDONLY, "git.hooks", in)) return e;
  std::string body;
  // Reading one byte past the limit tells a full-size sample from a larger one, even if the file
  // grew after lstat recorded its size.
  if (int err = base::ReadAll(in.get(), body, kHookLimit + 1)) return ioErr("git.hooks", "read", src.path, err);
  if (body.size() > kHookLimit) return apperr::New(apperr::Kind::GitHookScript, "git.hooks", "sample is too large");
  // Created exclusively: whatever appeared at the name since the check above
  // (a link most of all) is refused, never followed or overwritten.
  base::UniqueFd out(::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.open()) {
    if (errno == EEXIST) return apperr::New(apperr::Kind::Validation, "git.hooks", "hook already exists");
    return ioErr("git.hooks", "open", dest, errno);
  }
  // Set explicitly, so the umask cannot take the execute bits away.
  if (::fchmod(out.get(), (src.info.st_mode & 0777) | 0111) != 0) return ioErr("git.hooks", "chmod", dest, errno);
  if (Err e = snapfs::writeAll(out.get(), body, dest)) return apperr::New(apperr::Kind::IO, "git.hooks", "", e);
  // release gives up ownership so the descriptor is not closed twice, and the result is checked
  // because close can still report a failed write.
  if (::close(out.release()) != 0) return ioErr("git.hooks", "close", dest, errno);
  logger_.Info("hook installed", {{"hook", name}});
  return name;
}

Err RepoTools::SetHookEnabled(const ctx::Context& c, const std::string& id, const std::string& name, bool enabled) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  auto h = hookFile(c, held->st(), name);
  if (!h.ok()) return h.error();
  // From 0654, enabling gives 0755 and disabling gives 0644. Both masks also drop the set-id and
  // sticky bits.
  const mode_t mode = enabled ? ((h->info.st_mode & 0777) | 0111) : (h->info.st_mode & 0666);
  // fchmodat cannot refuse links on Linux; the file opened without following
  // one, and checked to be the one seen by name, is what changes.
  base::UniqueFd fd;
  // Read access is enough, because fchmod depends on who owns the file and not on how it was
  // opened.
  if (Err e = openSame(*h, O_RDONLY, "git.hooks", fd)) return e;
  if (::fchmod(fd.get(), mode) != 0) {
    return apperr::New(apperr::Kind::Git, "git.hooks", "", base::NewPathError("chmod", h->path, errno));
  }
  return nullptr;
}

Result<std::string> RepoTools::HookContent(const ctx::Context& c, const std::string& id, const std::string& name) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  auto h = hookFile(c, held->st(), name);
  if (!h.ok()) return h.error();
  base::UniqueFd fd;
  if (Err e = openSame(*h, O_RDONLY, "git.hooks.content", fd)) return e;
  // Uses the size lstat recorded to refuse a big file before reading it; the bounded read and
  // checkHookText catch one that has grown since.
  if (static_cast<uint64_t>(h->info.st_size) > kHookLimit) {
    return apperr::New(apperr::Kind::GitHookScript, "git.hooks.content", "hook script is too large");
  }
  std::string text;
  if (int err = base::ReadAll(fd.get(), text, kHookLimit + 1)) {
    return ioErr("git.hooks.content", "read", h->path, err);
  }
  if (Err e = checkHookText(text, "git.hooks.content")) return e;
  return text;
}

// The text is checked before the repository is looked up or the file touched, so a refused text
// leaves the hook as it was.
Err RepoTools::SaveHookContent(const ctx::Context& c, const std::string& id, const std::string& name,
                         const std::string& text) {
  if (Err e = checkHookText(text, "git.hooks.save")) return e;
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  auto h = hookFile(c, held->st(), name);
  if (!h.ok()) return h.error();
  // Rewritten in place so the hook keeps its identity, owner and mode.
  base::UniqueFd fd;
  // Opened for reading too, as the old script is read through the same descriptor before it is
  // overwritten.
  if (Err e = openSame(*h, O_RDWR, "git.hooks.save", fd)) return e;
  const int f = fd.get();
  // The current script, so a write that fails half-way (a full disk) does
  // not leave the user's hook empty. A script over the limit is not kept.
  std::string previous;
  if (int err = base::ReadAll(f, previous, kHookLimit + 1)) return ioErr("git.hooks.save", "read", h->path, err);
  // For a longer script previous holds only its beginning, and putting that back would pass off a
  // cut script as the whole one.
  const bool keep = previous.size() <= kHookLimit;
  // Replaces the whole content, for the new text and for the restore alike. ftruncate does not
  // move the offset, which the read left at the old end; without the seek the new text would
  // follow a run of zero bytes. fsync brings delayed write errors out while the old script can
  // still be put back.
  auto put = [&](std::string_view data) -> Err {
    if (::ftruncate(f, 0) != 0) return base::NewPathError("truncate", h->path, errno);
    if (::lseek(f, 0, SEEK_SET) != 0) return base::NewPathError("seek", h->path, errno);
    if (Err e = snapfs::writeAll(f, data, h->path)) return e;
    if (::fsync(f) != 0) return base::NewPathError("sync", h->path, errno);
    return nullptr;
  };
  if (Err e = put(text)) {
    // The restore is a best effort: its own error is dropped, and the caller gets the one that
    // stopped the save.
    if (keep) (void)put(previous);
    return apperr::New(apperr::Kind::IO, "git.hooks.save", "", e);
  }
  if (::close(fd.release()) != 0) return ioErr("git.hooks.save", "close", h->path, errno);
  logger_.Info("hook saved", {{"hook", base::TrimSpaceCopy(name)}});
  return nullptr;
}

}  // namespace fq::service
