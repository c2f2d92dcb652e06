// The file-browser service: a confined root per call over the window's
// repositories, the service limits, the write lock around every change, the
// short-lived quick-open cache and the error codes.
#include "service/tools/files.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "base/os.h"
#include "base/text.h"
#include "git/status.h"
#include "highlight/highlight.h"
#include "service/core/git.h"
#include "service/recovery/snapfs.h"

namespace fq::service {

namespace {

// Resolves a repository id to its state through the shared Git object, opens a files::Root on one
// of its folders, lets that root do the disk work, and turns failures into coded records that name
// the operation. Reads take no lock of their own. Each change opens its root first and then holds
// write_ while it runs. A delete also works out which files git could not restore and has the
// recovery store save them before anything is removed. The quick-open list is the one result kept
// between calls, under a separate mutex that is released before git starts.
constexpr auto kQuickTTL = std::chrono::seconds(3);
constexpr int kTopLines = 5000;
constexpr int kWindowLines = 600;
// 512 << 10 is 524288 bytes. Previews carry this cap beside the line limit, so a file with few but
// very long lines is bounded too.
constexpr int64_t kPreviewBytes = 512 << 10;

Err bareError(std::string_view op) { return apperr::New(apperr::Kind::GitBare, op, "bare repository"); }

// A failure of a git child: cancellation, or the operation's own code.
Err childError(apperr::Kind code, std::string_view op, const Err& failure) {
  // Checked before the operation's own code, so a child stopped by the caller is reported as
  // cancelled and not as a failed search or listing.
  if (ctx::IsContextError(failure)) return apperr::New(apperr::Kind::Cancelled, op, "", failure);
  return apperr::New(code, op, "", failure);
}

// The values are given by position, so their order has to match the fields of model::FileEntry.
model::FileEntry toEntry(const files::Entry& e) { return {e.Path, e.Name, e.Dir, e.Symlink, e.Size, e.ModTime}; }

// Compares whole path components. With the top "docs", "docs/new.txt" matches because the
// character after the prefix is a slash, while "docs2/x" does not. Trailing slashes are dropped
// first, so "docs/" equals the top itself.
bool atOrUnder(std::string_view path, const std::vector<std::string>& tops) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  for (const std::string& t : tops) {
    if (path == t || (path.size() > t.size() && base::HasPrefix(path, t) && path[t.size()] == '/')) return true;
  }
  return false;
}

// Where each entry about to be deleted lies, relative to the repository's
// top folder (links on the way resolved, as the delete resolves them).
Result<std::vector<std::string>> repoRelativeTargets(const files::Root& r, const repoState& st,
                                                     const std::vector<std::string>& paths) {
  // The top is resolved as well, because the targets below are compared with it as text. A
  // repository reached through a link would otherwise look as if its files lay outside it.
  std::error_code ec;
  const std::filesystem::path top = std::filesystem::weakly_canonical(st.repo.Root, ec);
  if (ec) return apperr::New(apperr::Kind::GitSnapshot, "files.delete", "", NewError("cannot resolve " + st.repo.Root));
  auto self = r.abs(".");
  if (!self.ok()) return self.error();
  std::vector<std::string> out;
  for (const std::string& p : paths) {
    auto a = r.abs(p);
    if (!a.ok()) return a.error();
    // Naming the opened folder itself, for example with ".", is refused, so a delete cannot take
    // away the root it works in.
    if (*a == *self) return files::ErrInvalidPath;
    auto target = r.ensureWithin(*a, false);
    if (!target.ok()) return target.error();
    // A missing entry fails the whole delete: nothing is saved for it either.
    struct stat sb {};
    // lstat looks at the entry and not at what a link points to, so a dangling link still counts
    // as present.
    if (::lstat(target->c_str(), &sb) != 0) return base::NewPathError("lstat", *target, errno);
    // Turns a window path into the form git reports. With the top /r and a window opened on
    // /r/docs, "edited.md" has the target /r/docs/edited.md and becomes "docs/edited.md".
    const std::string rel = std::filesystem::path(*target).lexically_relative(top).generic_string();
    // Empty means no relative path could be formed, "." is the top itself, and a leading ".." lies
    // above it. The test for "../" includes the slash, so a file named "..x" is still accepted.
    if (rel.empty() || rel == "." || base::HasPrefix(rel, "../") || rel == "..") {
      return apperr::New(apperr::Kind::GitSnapshot, "files.delete", "", NewError(*target + " is outside the repository"));
    }
    out.push_back(rel);
  }
  return out;
}

// What of the entries git could not bring back once they are gone: changed,
// untracked and ignored files under them; every file without git. Unchanged
// tracked files come back from git.
Result<std::vector<std::string>> filesGitCannotRestore(const ctx::Context& c, repoState& st,
                                                       const std::vector<std::string>& tops) {
  // The tops are relative to the repository's top folder, as repoRelativeTargets returns them, and
  // so are the results. Without git there is no history to fall back on, so folders are walked and
  // their files all listed.
  std::vector<std::string> out;
  if (!st.hasGit()) {
    for (const std::string& t : tops) {
      struct stat sb {};
      const std::string at = st.repo.Root + "/" + t;
      if (::lstat(at.c_str(), &sb) != 0) continue;
      // The mode comes from lstat, so a link to a folder is listed as one entry and its target is
      // not walked.
      if (!S_ISDIR(sb.st_mode)) {
        out.push_back(t);
        continue;
      }
      std::vector<std::string> inside;
      if (Err e = snapfs::walkFiles(at, inside)) return e;
      // The walk yields paths relative to the folder it started in, so the top is put back in
      // front: "a.txt" under "notes" becomes "notes/a.txt".
      for (const std::string& f : inside) out.push_back(t + "/" + f);
    }
    return out;
  }
  auto status = git::ReadStatus(c, st.runner);
  if (!status.ok()) return status.error();
  for (const git::FileStatus& f : status->Files) {
    // The status covers the whole repository, so it is narrowed to the chosen entries here. The
    // ignored files below are already asked for by those tops.
    if (atOrUnder(f.Path, tops)) out.push_back(f.Path);
  }
  auto ignored = git::IgnoredFilesUnder(c, st.runner, tops);
  if (!ignored.ok()) return ignored.error();
  out.insert(out.end(), std::make_move_iterator(ignored->begin()), std::make_move_iterator(ignored->end()));
  return out;
}

}  // namespace

Err filesError(std::string_view op, const Err& failure) {
  if (!failure) return nullptr;
  // A record made deeper down, such as the bare-repository one, keeps its own code and operation,
  // even when other errors wrap it.
  if (apperr::AsError(failure) != nullptr) return failure;
  apperr::Kind code = apperr::Kind::Files;
  if (ctx::IsContextError(failure)) {
    code = apperr::Kind::Cancelled;
  } else if (ErrIs(failure, files::ErrOutsideRepository) || ErrIs(failure, files::ErrInsideGit)) {
    code = apperr::Kind::FilesOutside;
  } else if (ErrIs(failure, files::ErrPathExists)) {
    code = apperr::Kind::FilesExists;
  } else if (ErrIs(failure, files::ErrPathNotFound) || base::IsNotExist(failure)) {
    // Accepts both the package's own error and a system error for a missing path. ENOENT becomes
    // not_found, while EACCES matches no branch and keeps the general files code.
    code = apperr::Kind::NotFound;
  } else if (ErrIs(failure, files::ErrPasteTooLarge)) {
    code = apperr::Kind::FilesTooLarge;
  } else if (ErrIs(failure, files::ErrIsFolder)) {
    code = apperr::Kind::FilesFolder;
  } else if (ErrIs(failure, files::ErrInvalidPath)) {
    code = apperr::Kind::Validation;
  }
  return apperr::New(code, op, "", failure);
}

Files::Files(std::shared_ptr<Git> git, logging::Logger logger) : git_(std::move(git)), logger_(std::move(logger)) {}

// [SECTION] roots and reads

Result<files::Root> Files::root(const std::string& repoID) {
  // Bare repositories are refused here, before a folder is opened, so callers of root need no
  // check of their own. They pass the error on as it is, which is why its operation reads
  // "files.root".
  auto st = git_->state(repoID);
  if (!st.ok()) return st.error();
  if ((*st)->repo.Bare) return bareError("files.root");
  // filesDir is the folder the window opened, which can lie below the repository's top.
  // RepoPreview and QuickFileList open repo.Root instead.
  auto r = files::Root::Open((*st)->filesDir());
  if (!r.ok()) return filesError("files.root", r.error());
  return r;
}

Result<model::FilePreview> Files::previewFromRoot(const ctx::Context& c, const files::Root& r,
                                                  const std::string& path, int line, std::string_view op) {
  auto p = r.Preview(c, path, line, line <= 0 ? kTopLines : kWindowLines, kPreviewBytes);
  if (!p.ok()) return filesError(op, p.error());
  // The language is chosen from the path alone, and binary content keeps it empty.
  if (!p->Binary) p->Language = highlight::Language(path);
  return p;
}

Result<model::FileListing> Files::List(const ctx::Context& c, const std::string& repoID, const std::string& path) {
  auto r = root(repoID);
  if (!r.ok()) return r.error();
  auto l = r->List(c, path, files::kListCap);
  if (!l.ok()) return filesError("files.list", l.error());
  model::FileListing out;
  out.Path = l->Path;
  out.Truncated = l->Truncated;
  out.Entries.reserve(l->Entries.size());
  for (const auto& e : l->Entries) out.Entries.push_back(toEntry(e));
  return out;
}

Result<model::FilePreview> Files::Preview(const ctx::Context& c, const std::string& repoID, const std::string& path,
                                          int line) {
  auto r = root(repoID);
  if (!r.ok()) return r.error();
  return previewFromRoot(c, *r, path, line, "files.preview");
}

Result<model::FilePreview> Files::RepoPreview(const ctx::Context& c, const std::string& repoID,
                                              const std::string& path, int line) {
  // Does not go through root, because its paths count from the repository's top even when the
  // window opened a subfolder. The bare check is therefore repeated here.
  auto st = git_->state(repoID);
  if (!st.ok()) return st.error();
  if ((*st)->repo.Bare) return bareError("files.repo-preview");
  auto r = files::Root::Open((*st)->repo.Root);
  if (!r.ok()) return filesError("files.repo-preview", r.error());
  return previewFromRoot(c, *r, path, line, "files.repo-preview");
}

std::pair<std::string, model::SyntaxLines> Files::Highlight(const ctx::Context& c, const std::string& path,
                                                            const std::vector<std::string>& lines) {
  if (c.IsDone() || lines.empty()) return {};
  auto h = highlight::LineTokens(c, path, lines);
  return {std::move(h.Language), std::move(h.Lines)};
}

// [SECTION] quick list and search

Result<std::vector<std::string>> Files::QuickFiles(const ctx::Context& c, const std::string& repoID) {
  // The plain list keeps the size its readers (the LFS lock picker) filter
  // within a frame; quick open takes the whole list and ranks it off the frame.
  constexpr size_t kPlainCap = 20000;
  auto list = QuickFileList(c, repoID);
  if (!list.ok()) return list.error();
  // The list is this call's own copy, so cutting it to 20000 paths leaves the cached one whole for
  // QuickFileList.
  if (list->Paths.size() > kPlainCap) list->Paths.resize(kPlainCap);
  return std::move(list->Paths);
}

// Answers from the cache when the entry is young enough, and otherwise runs git and stores the
// result. Two calls that both miss may each run git, and the later store wins.
Result<model::QuickFileList> Files::QuickFileList(const ctx::Context& c, const std::string& repoID) {
  constexpr std::string_view op = "files.quick";
  // The trimmed id is the cache key. InvalidateQuickFiles trims the same way, so " id " and "id"
  // reach one entry.
  const std::string id(base::TrimSpace(repoID));
  if (id.empty()) return apperr::New(apperr::Kind::Validation, op, "missing repository");
  // Comes before the cache lookup, so a cancelled call fails even when a fresh list is at hand.
  if (Err e = c.Error()) return apperr::New(apperr::Kind::Cancelled, op, "", e);
  {
    std::lock_guard lock(quickMu_);
    auto it = quickCache_.find(id);
    // The comparison is strict: an entry 2.9 seconds old is served and one of exactly 3 seconds is
    // listed again. The clock runs under quickMu_, so a replacement for it must not call back into
    // the cache.
    if (it != quickCache_.end() && now() - it->second.at < kQuickTTL) return it->second.files;
  }
  auto st = git_->state(id);
  if (!st.ok()) return st.error();
  if (!(*st)->hasGit()) return apperr::New(apperr::Kind::GitNotRepo, op, "repository is not a Git work tree");
  if ((*st)->repo.Bare) return bareError(op);
  auto bin = git_->binary(c);
  if (!bin.ok()) return bin.error();
  auto r = files::Root::Open((*st)->repo.Root);
  if (!r.ok()) return filesError(op, r.error());
  // Works on a copy of the runner, so setting the binary path does not alter the state other calls
  // share.
  git::Runner runner = (*st)->runner;
  runner.Path = bin->Path;
  model::QuickFileList out;
  auto list = r->QuickFiles(c, runner, files::kQuickCap, &out.Capped);
  if (!list.ok()) return childError(apperr::Kind::QuickOpen, op, list.error());
  out.Paths = std::move(*list);
  {
    std::lock_guard lock(quickMu_);
    // Reached only after a successful listing, so failures are not cached. The age counts from the
    // end of the listing, not its start.
    quickCache_[id] = quickFilesEntry{out, now()};
  }
  return out;
}

void Files::InvalidateQuickFiles(const std::string& repoID) {
  const std::string id(base::TrimSpace(repoID));
  std::lock_guard lock(quickMu_);
  if (id.empty()) {
    quickCache_.clear();
    return;
  }
  quickCache_.erase(id);
}

Result<model::FileSearchResult> Files::Search(const ctx::Context& c, const model::FileSearchRequest& req) {
  auto r = root(req.RepoID);
  if (!r.ok()) return r.error();
  // The root carries only the folder, so the state is fetched again for its git runner. Bare
  // repositories have already been turned away by root.
  auto st = git_->state(req.RepoID);
  if (!st.ok()) return st.error();
  auto bin = git_->binary(c);
  if (!bin.ok()) return bin.error();
  git::Runner runner = (*st)->runner;
  runner.Path = bin->Path;
  auto found = r->Search(c, runner, req.Query, req.Content, req.Regex, req.CaseSensitive, req.MaxResults);
  if (!found.ok()) return childError(apperr::Kind::FilesSearch, "files.search", found.error());
  model::FileSearchResult out;
  out.Files = found->Files;
  out.Truncated = found->Truncated;
  out.Matches.reserve(found->Matches.size());
  // Path and text are moved out of the result, which must not be read for them afterwards.
  for (auto& m : found->Matches) out.Matches.push_back({std::move(m.Path), m.Line, m.Column, std::move(m.Text)});
  logger_.Debug("file search", {{"content", req.Content},
                                {"results", static_cast<int64_t>(out.Matches.size())},
                                {"truncated", out.Truncated}});
  return out;
}

// [SECTION] changes to the work tree

Err Files::Create(const ctx::Context& c, const std::string& repoID, const std::string& path, bool folder) {
  auto r = root(repoID);
  if (!r.ok()) return r.error();
  // Taken after the root is opened, so an unknown or bare repository fails without waiting for a
  // change in progress.
  std::lock_guard lock(write_);
  if (Err e = r->Create(c, path, folder)) return filesError("files.create", e);
  logger_.Info("file created", {{"path", path}, {"dir", folder}});
  return nullptr;
}

Result<std::string> Files::Rename(const ctx::Context& c, const std::string& repoID, const std::string& from,
                                  const std::string& to) {
  auto r = root(repoID);
  if (!r.ok()) return r.error();
  std::lock_guard lock(write_);
  auto moved = r->Rename(c, from, to);
  if (!moved.ok()) return filesError("files.rename", moved.error());
  // Logs and returns the path the root reports, not the caller's text.
  logger_.Info("file renamed", {{"from", from}, {"to", *moved}});
  return moved;
}

Err Files::Copy(const ctx::Context& c, const std::string& repoID, const std::vector<std::string>& paths,
                const std::string& dest, std::vector<std::string>& made) {
  // Emptied before any early return, so a caller who reuses the vector never sees paths of an
  // earlier call. Import and Move do the same.
  made.clear();
  auto r = root(repoID);
  if (!r.ok()) return r.error();
  std::lock_guard lock(write_);
  if (Err e = r->Copy(c, paths, dest, made)) return filesError("files.copy", e);
  logger_.Info("files copied", {{"count", static_cast<int64_t>(made.size())}, {"dest", dest}});
  return nullptr;
}

Err Files::Import(const ctx::Context& c, const std::string& repoID, const std::vector<std::string>& sources,
                  const std::string& dest, std::vector<std::string>& made) {
  made.clear();
  auto r = root(repoID);
  if (!r.ok()) return r.error();
  std::lock_guard lock(write_);
  // Sources are paths outside the repository's own addressing and have to be absolute; a relative
  // one ends in the validation code.
  if (Err e = r->Import(c, sources, dest, made)) return filesError("files.import", e);
  logger_.Info("files imported", {{"count", static_cast<int64_t>(made.size())}, {"dest", dest}});
  return nullptr;
}

Result<std::string> Files::WriteFile(const ctx::Context& c, const std::string& repoID, const std::string& dest,
                                     const std::string& name, const std::string& data) {
  auto r = root(repoID);
  if (!r.ok()) return r.error();
  std::lock_guard lock(write_);
  // The written path can differ from the requested name: "a.txt" pasted where one exists becomes
  // "a copy.txt". Callers should use the returned path.
  auto written = r->WriteFile(c, dest, name, data);
  if (!written.ok()) return filesError("files.write", written.error());
  logger_.Info("file written", {{"path", *written}, {"bytes", static_cast<int64_t>(data.size())}});
  return written;
}

Err Files::Move(const ctx::Context& c, const std::string& repoID, const std::vector<std::string>& paths,
                const std::string& dest, std::vector<std::string>& made) {
  made.clear();
  auto r = root(repoID);
  if (!r.ok()) return r.error();
  std::lock_guard lock(write_);
  if (Err e = r->Move(c, paths, dest, made)) return filesError("files.move", e);
  logger_.Info("files moved", {{"count", static_cast<int64_t>(made.size())}, {"dest", dest}});
  return nullptr;
}

Err Files::Delete(const ctx::Context& c, const std::string& repoID, const std::vector<std::string>& paths) {
  return deleteItems(c, repoID, paths, true);
}

Err Files::DeleteWithoutCopy(const ctx::Context& c, const std::string& repoID, const std::vector<std::string>& paths) {
  return deleteItems(c, repoID, paths, false);
}

// Saves first and deletes second, so a failed save returns while the entries are still in place.
// With keepCopy false the saving part is skipped and the rest is the same.
Err Files::deleteItems(const ctx::Context& c, const std::string& repoID, const std::vector<std::string>& paths,
                       bool keepCopy) {
  auto r = root(repoID);
  if (!r.ok()) return r.error();
  auto st = git_->state(repoID);
  if (!st.ok()) return st.error();
  // This lock comes first and the repository's second. Code that needs both must take them in this
  // order, or two threads could block each other.
  std::lock_guard lock(write_);
  // The repository's own lock too: the snapshot and the delete are one
  // change, and no discard or checkout comes between them.
  std::lock_guard repoLock((*st)->write);
  WorktreeSnapshot saved;
  // An empty selection skips the snapshot and goes on to the root's Delete, which rejects it with
  // the validation code.
  if (!paths.empty() && keepCopy) {
    auto tops = repoRelativeTargets(*r, **st, paths);
    if (!tops.ok()) return filesError("files.delete", tops.error());
    auto keep = filesGitCannotRestore(c, **st, *tops);
    if (!keep.ok()) return apperr::New(apperr::Kind::GitSnapshot, "files.delete", "", keep.error());
    // Unchanged tracked files alone leave this list empty, and the delete then goes ahead without
    // a snapshot.
    if (!keep->empty()) {
      // One path is named in the label, as in "delete docs"; three paths give "delete 3 items".
      const std::string label = "fernquill: delete " + (paths.size() == 1 ? paths[0] : std::to_string(paths.size()) + " items");
      auto snap = git_->deps().recovery->SnapshotWorktree(c, **st, repoID, label, true, "files-delete", *keep);
      if (!snap.ok()) return snap.error();
      // A snapshot without an id stops the delete only if the store is available and did not say
      // there was nothing to save.
      if (snap->Snap.ID.empty() && !snap->NothingToSave && git_->deps().recovery->Available()) {
        return apperr::New(apperr::Kind::GitSnapshot, "files.delete", "the files could not be saved before the delete");
      }
      saved = *snap;
    }
  }
  // The error is held back instead of returned at once, because the snapshot's state has to be
  // recorded after a partial delete too.
  Err e = r->Delete(c, paths);
  // What was deleted before a failure stays deleted, and its copies stay restorable.
  if (!saved.Folder.empty()) git_->deps().recovery->RecordSnapshotState((*st)->repo.Root, saved.Folder);
  if (e) return filesError("files.delete", e);
  logger_.Info("files deleted",
               {{"count", static_cast<int64_t>(paths.size())}, {"snapshot", saved.Snap.ID}, {"copy", keepCopy}});
  return nullptr;
}

}  // namespace fq::service
