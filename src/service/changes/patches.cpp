// Patches and archives: a commit or a range as a patch, the working tree's
// changes as a patch file, a commit's tree as a ZIP archive, one file at a
// commit, and patches and mailboxes applied back; and the destination check
// and temporary-file write every export shares.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <filesystem>
#include <random>

#include "base/os.h"
#include "base/text.h"
#include "git/bisect.h"
#include "git/exports.h"
#include "git/index.h"
#include "git/objects.h"
#include "git/revisions.h"
#include "service/core/classify.h"
#include "service/changes/exportfile.h"
#include "service/core/git.h"
#include "service/tools/repotools.h"
#include "service/recovery/snapfs.h"

namespace fq::service {

namespace {

namespace fs = std::filesystem;

// [SECTION] export destinations

// Letter case is ignored throughout: on a file system that ignores it,
// ".GIT/config" is the repository's configuration.
std::string exportFolded(const fs::path& p) { return base::ToLowerASCII(p.lexically_normal().string()); }

// Compares whole components, so "/r/.github/x" passes while "/r/.GIT/x" is caught. It does the
// folding itself because it gets the unfolded path, and it knows nothing of the open repository: a
// ".git" folder belonging to another repository is refused as well.
bool exportHasGitPart(const fs::path& p) {
  for (const fs::path& part : p) {
    if (base::ToLowerASCII(part.string()) == ".git") return true;
  }
  return false;
}

// A prefix test that stops at component borders: with dir "/r/.git", "/r/.git/config" is inside
// but "/r/.gitx" is not, because a slash is added before comparing. Both arguments must be folded
// already, since letters are compared as they stand here.
bool exportWithin(const std::string& path, std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // Without this an empty dir would turn into the prefix "/" below and every absolute path would
  // count as inside it.
  if (dir.empty()) return false;
  if (path == dir) return true;
  return base::HasPrefix(path, dir == "/" ? dir : dir + "/");
}

// The repository's own git folder and the common one, as written and as
// resolved through links, folded.
std::vector<std::string> exportGitFolders(const repoState& st) {
  std::vector<std::string> out;
  for (const std::string& dir : {st.repo.GitDir, st.repo.CommonDir}) {
    if (dir.empty()) continue;
    out.push_back(exportFolded(dir));
    std::error_code ec;
    // Works for folders whose last parts do not exist. If resolving fails, the form as written is
    // still in the list, so the folder keeps at least one entry to compare with.
    const fs::path resolved = fs::weakly_canonical(dir, ec);
    if (!ec) out.push_back(exportFolded(resolved));
  }
  return out;
}

// Used both by the early check in exportDestination and by writeExport when the name appears
// later, so the user reads the same message in either case.
Err exportExists(std::string_view op) { return apperr::New(apperr::Kind::Validation, op, "destination already exists"); }

// A name no other export picks: the process, a counter and a random part.
std::string exportTempSuffix() {
  // The counter is shared by all threads and therefore atomic; the generator is one per thread and
  // needs no lock. A suffix looks like "4711-0-83921".
  static std::atomic<uint64_t> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + "-" + std::to_string(rng() % 1000000);
}

// The limits are inclusive, as every check uses ">": exactly 64 MiB passes and one byte more is
// refused. This one covers exported patches, files the user picks to read, and files taken from a
// commit.
constexpr size_t kPatchFileLimit = 64u * 1024 * 1024;
constexpr size_t kClipboardLimit = 4u * 1024 * 1024;
constexpr size_t kPreviewLimit = 512u * 1024;
constexpr int64_t kRangeCommitLimit = 200;

// Judges only the form of the text, so that something like "-x" never reaches git where an option
// could stand. An unknown commit passes here and fails later in git. Callers trim first, otherwise
// a leading blank could hide the dash.
Err commitCheck(std::string_view commit, std::string_view op) {
  if (commit.empty() || looksLikeOption(commit)) return apperr::New(apperr::Kind::Validation, op, "invalid commit");
  return nullptr;
}

// Standard patches whatever the user's diff settings: a/ and b/ prefixes
// (diff.noprefix and diff.mnemonicPrefix change them otherwise).
// The bytes of an export, written through a temporary file beside the target.
Err writeForUser(const exportTarget& target, bool replace, std::string_view data, std::string_view op) {
  // The data is complete before this is called, so a failure of git never leaves a file behind. A
  // failed write comes back through writeExport, which removes the temporary file.
  return writeExport(target, replace, op, [&](const std::string& tmp) -> Err {
    if (Err e = snapfs::writeFile(tmp, data, 0644)) return apperr::New(apperr::Kind::IO, op, "", e);
    return nullptr;
  });
}

// What a refusal of a file the user picked says: its kind and message.
struct refusal {
  apperr::Kind kind;
  // A view, not a copy: it must point at text that outlives the call. The callers pass literals.
  std::string_view msg;
};

// A file the user picked to read: links followed, regular, at most the limit.
Result<std::string> readUserFile(const std::string& path, std::string_view op, refusal notRegular, refusal tooLarge) {
  struct stat info {};
  // A path that cannot be examined, such as a missing file, is a validation error because the user
  // gave it; a read that fails after these checks is an IO error.
  if (::stat(path.c_str(), &info) != 0) {
    return apperr::New(apperr::Kind::Validation, op, "", base::NewPathError("stat", path, errno));
  }
  if (!S_ISREG(info.st_mode)) return apperr::New(notRegular.kind, op, notRegular.msg);
  // Tested on the reported size before reading, so an oversized file is never loaded into memory.
  if (static_cast<uint64_t>(info.st_size) > kPatchFileLimit) return apperr::New(tooLarge.kind, op, tooLarge.msg);
  auto data = snapfs::readFile(path);
  if (!data.ok()) return apperr::New(apperr::Kind::IO, op, "", data.error());
  return data;
}

// "commit:path" and its size, refused above the file limit.
Result<std::string> commitObject(const ctx::Context& c, repoState& st, const std::string& commit,
                                 const std::string& path, int64_t& size) {
  // git's own spelling for the object at a path in a commit's tree, for example "HEAD:a.txt". The
  // size is asked for first and the content second, with the limit between them.
  const std::string object = commit + ":" + path;
  auto out = git::ObjectSize(c, st.runner, object);
  if (!out.ok()) return classify(c, "git.file.commit", out.error());
  const std::string_view text = base::TrimSpace(*out);
  // from_chars accepts neither leading blanks nor a stated end, hence the trim before and the
  // comparison with the end after: "12x" would parse as 12 but stop at the "x" and is refused.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
    return apperr::New(apperr::Kind::Git, "git.file.commit", "", NewError("invalid size " + base::Quote(text)));
  }
  // Must stay ahead of ShowObject, which brings the whole content into memory.
  if (size > static_cast<int64_t>(kPatchFileLimit))
    return apperr::New(apperr::Kind::FilesTooLarge, "git.file.commit", "file is too large");
  auto body = git::ShowObject(c, st.runner, object);
  if (!body.ok()) return classify(c, "git.file.commit", body.error());
  return body;
}

// An empty path would make the object name "commit:", which git reads as the commit's top folder,
// and a NUL would end the argument early when it is passed on as a C string.
bool badPath(std::string_view path) { return path.empty() || path.find('\0') != std::string_view::npos; }

}  // namespace

// Turns what the user typed into a full path plus its resolved folder, and creates nothing. The
// git folder test comes before the test that the folder exists, so a path in a missing
// ".git/hooks" is still reported as inside the git folder. The returned path is the resolved one
// that was checked, and writeExport must be given that rather than the typed text.
Result<exportTarget> exportDestination(const repoState& st, std::string_view raw, std::string_view op,
                                       bool replace) {
  const std::string typed = base::TrimSpaceCopy(raw);
  if (typed.empty()) return apperr::New(apperr::Kind::Validation, op, "missing destination");
  if (typed.find('\0') != std::string::npos) return apperr::New(apperr::Kind::Validation, op, "invalid destination");
  // One base for every export: the top level, where git itself runs.
  fs::path p(typed);
  if (p.is_relative()) p = fs::path(st.repo.Root.empty() ? st.filesDir() : st.repo.Root) / p;
  // A trailing slash leaves an empty filename, so "out/" is refused here, as are "out/." and
  // "out/..", before the name is joined to the resolved folder.
  const fs::path name = p.filename();
  if (name.empty() || name == "." || name == "..") return apperr::New(apperr::Kind::Validation, op, "destination is a folder");
  // The folder through its links, as the kernel will walk it; a missing part
  // is kept as typed so the check below still sees it.
  std::error_code ec;
  const fs::path folder = fs::weakly_canonical(p.parent_path(), ec);
  if (ec) return apperr::New(apperr::Kind::IO, op, "destination folder is not available");
  // The last part is deliberately left unresolved. If it is a symbolic link, a replacing rename
  // swaps the link itself and leaves the file it points to alone.
  const fs::path full = folder / name;
  const std::string folded = exportFolded(full);
  // Two tests are needed: the first finds any part called ".git", the second finds this
  // repository's git folders even when they have another name, as with a separate git directory.
  bool inGit = exportHasGitPart(full);
  for (const std::string& dir : exportGitFolders(st)) inGit = inGit || exportWithin(folded, dir);
  if (inGit) return apperr::New(apperr::Kind::ExportInsideGit, op, "destination is inside the repository's git folder");
  struct stat info {};
  // weakly_canonical accepts missing parts, so existence has to be asked for separately.
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return apperr::New(apperr::Kind::IO, op, "destination folder is not available");
  }
  // stat follows links, so a link to a folder is refused like the folder itself, whatever replace
  // says.
  if (::stat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    return apperr::New(apperr::Kind::Validation, op, "destination is a folder");
  }
  // lstat does not follow links, so a dangling link also counts as an existing name. This is only
  // the early answer, given before git does any work; writeExport decides again when the file is
  // put in place.
  if (!replace && ::lstat(full.c_str(), &info) == 0) return exportExists(op);
  return exportTarget{full.string(), folder.string()};
}

// Creates an empty temporary file, lets the callback fill it by name, then moves it into place in
// one step, so the destination never shows half an export. The callback gets a path and not a
// descriptor because git may write the file itself. Each failure after creation removes the
// temporary file before returning.
Err writeExport(const exportTarget& target, bool replace, std::string_view op,
                const std::function<Err(const std::string& tmp)>& write) {
  // Hidden, beside the target (a rename never crosses file systems), and
  // short enough for the file system's name limit.
  std::string stem = fs::path(target.path).filename().string();
  // With the dots, the suffix and ".tmp" added, the name stays below 150 bytes, under the usual
  // limit of 255, with room left for ".lock".
  if (stem.size() > 100) stem.resize(100);
  std::string tmp;
  int fd = -1;
  // Only a name that is already taken is worth another try with a new suffix. Any other error,
  // such as a folder without write permission, ends the loop at once and is reported below.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    tmp = target.folder + "/." + stem + "." + exportTempSuffix() + ".tmp";
    // O_EXCL makes creation fail if the name exists in any form, a link included, so the file
    // filled later is one created here. The umask still narrows the 0644.
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return apperr::New(apperr::Kind::IO, op, "", base::NewPathError("create", tmp, errno));
  ::close(fd);
  // git's own lock file beside it, should git have been stopped mid-write.
  auto discard = [&] {
    ::unlink(tmp.c_str());
    ::unlink((tmp + ".lock").c_str());
  };
  // The destination has not been touched yet, so an existing file survives a failed export
  // unchanged. The callback's error is passed on as it is.
  if (Err e = write(tmp)) {
    discard();
    return e;
  }
  if (replace) {
    if (::rename(tmp.c_str(), target.path.c_str()) == 0) return nullptr;
    // Saved first because the unlink calls in discard may overwrite errno. The same is done after
    // the link and the second rename below.
    const int err = errno;
    discard();
    return apperr::New(apperr::Kind::IO, op, "", base::NewPathError("rename", target.path, err));
  }
  // A hard link never replaces a name, so a file that appeared since the
  // check stays as it is.
  if (::link(tmp.c_str(), target.path.c_str()) == 0) {
    // Both names now refer to the same file; removing the temporary one leaves the export under
    // its real name.
    discard();
    return nullptr;
  }
  const int err = errno;
  struct stat info {};
  // The link may fail for another reason while the name has come into being, so its existence is
  // asked for as well. Without that, the rename below would overwrite the file.
  if (err == EEXIST || ::lstat(target.path.c_str(), &info) == 0) {
    discard();
    return exportExists(op);
  }
  // A file system without hard links: checked above, moved now.
  if (::rename(tmp.c_str(), target.path.c_str()) == 0) return nullptr;
  const int renameErr = errno;
  discard();
  return apperr::New(apperr::Kind::IO, op, "", base::NewPathError("rename", target.path, renameErr));
}

Err RepoTools::ExportCommitPatch(const ctx::Context& c, const std::string& id, const std::string& rawCommit,
                           const std::string& rawDest, bool replace) {
  constexpr std::string_view op = "git.patch.export";
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  const std::string commit = base::TrimSpaceCopy(rawCommit);
  // Answered separately only to give a clearer message; commitCheck would refuse an empty commit
  // too, as "invalid commit".
  if (commit.empty()) return apperr::New(apperr::Kind::Validation, op, "missing commit");
  if (Err e = commitCheck(commit, op)) return e;
  // Settled before git runs, so a bad destination is reported without building a patch for
  // nothing.
  auto dest = exportDestination(held->st(), rawDest, op, replace);
  if (!dest.ok()) return dest.error();
  auto out = git::FormatCommitPatch(c, held->st().runner, commit);
  if (!out.ok()) return classify(c, op, out.error());
  if (out->size() > kPatchFileLimit) return apperr::New(apperr::Kind::GitPatch, op, "patch is too large");
  return writeForUser(*dest, replace, *out, op);
}

// Unlike the patch exports, git writes the ZIP straight into the temporary file, so the archive is
// not held in memory here and no size limit applies. An unknown commit fails inside the callback,
// after the temporary file exists, and writeExport cleans up.
Err RepoTools::ExportCommitArchive(const ctx::Context& c, const std::string& id, const std::string& rawCommit,
                             const std::string& rawDest, bool replace) {
  constexpr std::string_view op = "git.patch.archive";
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  const std::string commit = base::TrimSpaceCopy(rawCommit);
  if (Err e = commitCheck(commit, op)) return e;
  auto dest = exportDestination(held->st(), rawDest, op, replace);
  if (!dest.ok()) return dest.error();
  return writeExport(*dest, replace, op, [&](const std::string& tmp) {
    return classify(c, op, git::ArchiveZip(c, held->st().runner, commit, tmp));
  });
}

// The common end of ApplyPatch and ApplyPatchText. It takes st.write itself and holds it for the
// whole git call, so callers must not hold that lock already. The blank test comes first and needs
// no lock.
Err RepoTools::applyPatchData(const ctx::Context& c, repoState& st, std::string_view data) {
  if (base::IsBlank(data)) return apperr::New(apperr::Kind::GitPatch, "git.patch.apply", "patch is empty");
  std::lock_guard lock(st.write);
  return classify(c, "git.patch.apply", git::ApplyPatch(c, st.runner, data, {}));
}

Err RepoTools::ApplyPatch(const ctx::Context& c, const std::string& id, const std::string& rawPath) {
  constexpr std::string_view op = "git.patch.apply";
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  const std::string path = base::TrimSpaceCopy(rawPath);
  if (path.empty()) return apperr::New(apperr::Kind::Validation, op, "missing patch file");
  // The path goes to the system as typed, so a relative one counts from the process's folder, not
  // from the repository's top level as export destinations do. Reading ends before applyPatchData
  // takes the write lock.
  auto data =
      readUserFile(path, op, {apperr::Kind::Validation, "patch is not a regular file"},
                   {apperr::Kind::GitPatch, "patch is too large"});
  if (!data.ok()) return data.error();
  return applyPatchData(c, held->st(), *data);
}

Err RepoTools::ApplyPatchText(const ctx::Context& c, const std::string& id, const std::string& text) {
  // Tested before begin, so blank text gets this answer even when the id names no open repository.
  // applyPatchData repeats the test for patches read from files.
  if (base::IsBlank(text)) return apperr::New(apperr::Kind::GitPatch, "git.patch.apply", "patch is empty");
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  return applyPatchData(c, held->st(), text);
}

Err RepoTools::SaveCommitFile(const ctx::Context& c, const std::string& id, const std::string& rawCommit,
                        const std::string& rawPath, const std::string& rawDest) {
  constexpr std::string_view op = "git.file.commit";
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  const std::string commit = base::TrimSpaceCopy(rawCommit);
  std::string path = base::TrimSpaceCopy(rawPath);
  if (Err e = commitCheck(commit, op)) return e;
  if (badPath(path)) return apperr::New(apperr::Kind::Validation, op, "invalid path");
  // Must come before the checks below: "dir\..\..\a.txt" shows its parent parts only once the
  // separators are slashes.
  for (char& ch : path)
    if (ch == '\\') ch = '/';
  // front() needs a non-empty path, which badPath has ensured.
  if (path.front() == '/') return apperr::New(apperr::Kind::Validation, op, "absolute paths are not allowed");
  // The four forms cover "..", "../a", "a/.." and "a/../b". Names that merely contain dots, such
  // as "..a" or "a..b", stay allowed.
  if (path == ".." || base::HasPrefix(path, "../") || base::HasSuffix(path, "/..") ||
      path.find("/../") != std::string::npos) {
    return apperr::New(apperr::Kind::Validation, op, "parent paths are not allowed");
  }
  // The file's bytes are the repository's, not the user's: they never land
  // in a git folder either. Replacing stays as the save dialog asked.
  auto dest = exportDestination(held->st(), rawDest, op, /*replace=*/true);
  if (!dest.ok()) return dest.error();
  int64_t size = 0;
  auto body = commitObject(c, held->st(), commit, path, size);
  if (!body.ok()) return body.error();
  return writeForUser(*dest, /*replace=*/true, *body, op);
}

// Asks git for the same patch as ExportCommitPatch but returns the text, and with the smaller
// clipboard limit: a 5 MiB patch can be exported to a file yet not copied.
Result<std::string> RepoTools::CommitPatch(const ctx::Context& c, const std::string& id, const std::string& rawCommit) {
  constexpr std::string_view op = "git.patch.copy";
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  const std::string commit = base::TrimSpaceCopy(rawCommit);
  if (Err e = commitCheck(commit, op)) return e;
  auto out = git::FormatCommitPatch(c, held->st().runner, commit);
  if (!out.ok()) return classify(c, op, out.error());
  if (out->size() > kClipboardLimit) return apperr::New(apperr::Kind::GitPatch, op, "patch is too large for the clipboard");
  return out;
}

// Both ends belong to the patch. The names are first resolved to hashes, then the order is
// checked, the commits are counted, and only then is the patch built, so the costly step comes
// last.
Result<std::string> RepoTools::CommitRangePatch(const ctx::Context& c, const std::string& id, const std::string& rawStart,
                                          const std::string& rawEnd) {
  constexpr std::string_view op = "git.patch.range";
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  const std::string start = base::TrimSpaceCopy(rawStart), end = base::TrimSpaceCopy(rawEnd);
  if (start.empty() || end.empty() || looksLikeOption(start) || looksLikeOption(end)) {
    return apperr::New(apperr::Kind::Validation, op, "invalid commit range");
  }
  // "^{commit}" follows an annotated tag to its commit and refuses names that lead to a tree or a
  // file.
  auto from = git::VerifyRevision(c, st.runner, start + "^{commit}");
  if (!from.ok()) return apperr::New(apperr::Kind::Validation, op, "unknown start commit");
  auto to = git::VerifyRevision(c, st.runner, end + "^{commit}");
  if (!to.ok()) return apperr::New(apperr::Kind::Validation, op, "unknown end commit");
  // The hashes are used from here on, so a branch that moves in the meantime cannot change the
  // range halfway through.
  const std::string startHash = *from, endHash = *to;
  if (startHash == endHash) return apperr::New(apperr::Kind::Validation, op, "range needs at least two commits");
  // Any failure of the question counts as no chain.
  if (auto chained = git::IsAncestor(c, st.runner, startHash, endHash); !chained.ok() || !*chained) {
    return apperr::New(apperr::Kind::Validation, op, "commits are not in one chain");
  }
  // git's "A..B" leaves A out, so the range has to begin at the start's first parent to keep the
  // start itself. For commits 1-2-3 with start 2 and end 3 it is "1..3", two commits. A root
  // commit has no parent; the end hash alone then stands for everything reachable from it, and
  // fromRoot selects the matching call below.
  std::string range = endHash;
  bool fromRoot = true;
  if (auto parent = git::VerifyRevision(c, st.runner, startHash + "^"); parent.ok()) {
    range = *parent + ".." + endHash;
    fromRoot = false;
  }
  auto count = git::CountCommits(c, st.runner, range);
  if (!count.ok()) return classify(c, op, count.error());
  // Exactly 200 commits pass and 201 are refused, before any patch text is produced.
  if (*count > kRangeCommitLimit) return apperr::New(apperr::Kind::Validation, op, "range has too many commits");
  auto out = fromRoot ? git::FormatPatchFromRoot(c, st.runner, endHash) : git::FormatRangePatch(c, st.runner, range);
  if (!out.ok()) return classify(c, op, out.error());
  if (out->size() > kClipboardLimit) return apperr::New(apperr::Kind::GitPatch, op, "patch is too large for the clipboard");
  return out;
}

Result<model::CommitFilePreview> RepoTools::CommitFilePreview(const ctx::Context& c, const std::string& id,
                                                        const std::string& rawCommit, const std::string& rawPath) {
  constexpr std::string_view op = "git.file.commit";
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  const std::string commit = base::TrimSpaceCopy(rawCommit);
  model::CommitFilePreview out;
  out.Path = base::TrimSpaceCopy(rawPath);
  if (Err e = commitCheck(commit, op)) return e;
  if (badPath(out.Path)) return apperr::New(apperr::Kind::Validation, op, "invalid path");
  // Fills out.Size with the size of the whole file, which stays true even when the content is cut
  // below. Files above 64 MiB are refused although only 512 KiB would be shown.
  auto body = commitObject(c, held->st(), commit, out.Path, out.Size);
  if (!body.ok()) return body.error();
  // One NUL anywhere in the file, not just in the part shown, makes it binary. The result then
  // carries the path and size but no content.
  if (body->find('\0') != std::string::npos) {
    out.Binary = true;
    return out;
  }
  // Recorded before the resize, which would erase the difference. A file of 524,298 bytes gives
  // 524,288 bytes of content, Truncated set, and Size 524,298.
  out.Truncated = body->size() > kPreviewLimit;
  if (out.Truncated) body->resize(kPreviewLimit);
  out.Content = std::move(*body);
  return out;
}

Err RepoTools::ApplyMailbox(const ctx::Context& c, const std::string& id, const std::string& rawPath) {
  constexpr std::string_view op = "git.patch.am";
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  const std::string path = base::TrimSpaceCopy(rawPath);
  if (path.empty()) return apperr::New(apperr::Kind::Validation, op, "missing mailbox file");
  auto data = readUserFile(path, op, {apperr::Kind::GitPatch, "invalid mailbox file"},
                           {apperr::Kind::GitPatch, "invalid mailbox file"});
  if (!data.ok()) return data.error();
  if (base::IsBlank(*data)) return apperr::New(apperr::Kind::GitPatch, op, "mailbox is empty");
  // Taken only once the file is read and known not to be blank, so a slow disk or a wrong choice
  // does not hold up other writers.
  held->lockWrite();
  // A conflict leaves the am in progress for the operation banner.
  return classifyWithStatus(c, held->st(), op, git::ApplyMailbox(c, held->st().runner, *data));
}

Err RepoTools::ExportWorktreePatch(const ctx::Context& c, const std::string& id, const std::string& rawPath,
                             const std::string& rawDest, bool replace) {
  constexpr std::string_view op = "git.patch.worktree";
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  const std::string path = base::TrimSpaceCopy(rawPath);
  auto dest = exportDestination(st, rawDest, op, replace);
  if (!dest.ok()) return dest.error();
  if (path.find('\0') != std::string::npos) return apperr::New(apperr::Kind::Validation, op, "invalid path");
  // Before the first commit HEAD names nothing, so there is no commit to compare with and
  // ChangesPatch has to be told.
  const bool unborn = !git::VerifyRevision(c, st.runner, "HEAD").ok();
  auto out = git::ChangesPatch(c, st.runner, unborn, path);
  if (!out.ok()) return classify(c, op, out.error());
  if (out->size() > kPatchFileLimit) return apperr::New(apperr::Kind::GitPatch, op, "patch is too large");
  // A clean tree, or a path without changes, is an error rather than an empty patch file. An empty
  // path asks for the changes of the whole tree.
  if (base::IsBlank(*out)) return apperr::New(apperr::Kind::Validation, op, "no changes to export");
  return writeForUser(*dest, replace, *out, op);
}

}  // namespace fq::service
