// Conflicted-file operations: the work-tree file's marker blocks, its index
// stages, block and whole-file writes, and the staging step after each write.
//
// Every read and write of the file goes through the git layer's confined
// access, which resolves the parent folder inside the work tree and refuses a
// symlink: git leaves a conflicted symlink as a symlink, and following it would
// read or write a file outside the repository.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/text.h"
#include "git/conflicts.h"
#include "git/index.h"
#include "git/objects.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/operations/operations.h"
#include "service/recovery/snapshots.h"

namespace fq::service {

namespace {

constexpr int64_t kConflictFileLimit = 4194304;

// The window shows each side of a block as one text; the git layer keeps the
// lines, and the raw block the ID is hashed from, for writing resolutions.
std::vector<model::ConflictBlock> toModelBlocks(const std::vector<git::ConflictBlock>& in) {
  std::vector<model::ConflictBlock> out;
  out.reserve(in.size());
  for (const git::ConflictBlock& b : in) {
    out.push_back({b.ID, b.StartLine, base::Join(b.Ours, "\n"), base::Join(b.Theirs, "\n"), base::Join(b.Base, "\n"),
                   b.OursLabel, b.TheirsLabel, b.BaseLabel});
  }
  return out;
}

// The git layer's refusal of a path that resolves outside the work tree reads
// as the service's own path refusal; a symlink or a file that cannot be
// opened stays a failure of the operation.
Err fileFailure(const Err& cause, std::string_view op) {
  if (cause.Text().find("outside the work tree") != std::string::npos)
    return apperr::New(apperr::Kind::Validation, "git.path", "path escapes the repository");
  return apperr::New(apperr::Kind::GitConflict, std::string(op), "", cause);
}

enum class Entry { Missing, Symlink, Present };

Entry entryAt(const std::string& abs) {
  struct stat sb {};
  if (::lstat(abs.c_str(), &sb) != 0) return errno == ENOENT || errno == ENOTDIR ? Entry::Missing : Entry::Present;
  return S_ISLNK(sb.st_mode) ? Entry::Symlink : Entry::Present;
}

Result<std::string> readConfined(const repoState& st, const std::string& path, std::string_view op) {
  auto content = git::ReadConflictFile(st.repo.Root, path);
  if (!content.ok()) return fileFailure(content.error(), op);
  return content;
}

Err writeConfined(const repoState& st, const std::string& path, std::string_view data, std::string_view op) {
  if (Err e = git::WriteConflictFile(st.repo.Root, path, data)) return fileFailure(e, op);
  return nullptr;
}

}  // namespace

Result<std::string> Operations::ConflictFile(const ctx::Context&, const std::string& id, const std::string& rawPath) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  const repoState& st = held->st();
  auto abs = worktreePath(st, rawPath);
  if (!abs.ok()) return abs.error();
  const std::string path(base::TrimSpace(rawPath));
  // By size first, so that a huge file is not read whole only to be refused.
  auto file = git::conflictFilePath(st.repo.Root, path);
  if (!file.ok()) return fileFailure(file.error(), "git.conflict.file");
  struct stat sb {};
  if (::stat(file->c_str(), &sb) != 0)
    return apperr::New(apperr::Kind::GitConflict, "git.conflict.file", "", NewError(std::strerror(errno)));
  if (sb.st_size > kConflictFileLimit)
    return apperr::New(apperr::Kind::GitConflict, "git.conflict.file", "file is too large to edit in place");
  auto content = readConfined(st, path, "git.conflict.file");
  if (!content.ok()) return content.error();
  if (static_cast<int64_t>(content->size()) > kConflictFileLimit)
    return apperr::New(apperr::Kind::GitConflict, "git.conflict.file", "file is too large to edit in place");
  return content;
}

Result<model::ConflictResult> Operations::SaveConflictFile(const ctx::Context& c, const std::string& id,
                                                    const std::string& rawPath, const std::string& text) {
  std::string path = rawPath;
  auto held = begin(id);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  auto abs = worktreePath(st, path);
  if (!abs.ok()) return abs.error();
  path = std::string(base::TrimSpace(path));
  if (Err e = writeConfined(st, path, text, "git.conflict.file")) return e;
  model::ConflictResult out;
  if (Err e = finishConflictWrite(c, st, path, text, out)) return e;
  return out;
}

Result<model::ConflictSides> Operations::ConflictSides(const ctx::Context& c, const std::string& id,
                                                const std::string& path) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  const repoState& st = held->st();
  auto abs = worktreePath(st, path);
  if (!abs.ok()) return abs.error();
  std::string texts[3];
  int failed = 0;
  for (int stage = 1; stage <= 3; ++stage) {
    auto out = git::ShowObject(c, st.runner, ":" + std::to_string(stage) + ":" + path);
    if (!out.ok()) {
      ++failed;
      continue;
    }
    texts[stage - 1] = std::move(*out);
  }
  if (failed == 3) return apperr::New(apperr::Kind::GitConflict, "git.conflict.sides", "conflict stages are unavailable");
  model::ConflictSides sides;
  for (const std::string& t : texts) {
    // A NUL beyond the cut still makes the stage binary.
    if (t.find('\0') != std::string::npos) {
      sides.Binary = true;
      return sides;
    }
    if (t.size() > model::kConflictSideLimit) sides.Truncated = true;
  }
  sides.Base = texts[0].substr(0, model::kConflictSideLimit);
  sides.Ours = texts[1].substr(0, model::kConflictSideLimit);
  sides.Theirs = texts[2].substr(0, model::kConflictSideLimit);
  return sides;
}

Result<std::vector<model::ConflictBlock>> Operations::ConflictBlocks(const ctx::Context&, const std::string& id,
                                                             const std::string& rawPath) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  const repoState& st = held->st();
  auto abs = worktreePath(st, rawPath);
  if (!abs.ok()) return abs.error();
  // A side that deleted the file leaves nothing to parse; a conflicted
  // symlink is resolved whole, so it offers no blocks either.
  if (entryAt(*abs) != Entry::Present) return std::vector<model::ConflictBlock>{};
  auto content = readConfined(st, std::string(base::TrimSpace(rawPath)), "git.conflict.blocks");
  if (!content.ok()) return content.error();
  auto blocks = git::ParseConflictBlocks(*content);
  if (!blocks.ok()) return apperr::New(apperr::Kind::GitConflict, "git.conflict.blocks", "", blocks.error());
  return toModelBlocks(*blocks);
}

Result<model::ConflictInfo> Operations::ConflictInfo(const ctx::Context& c, const std::string& id,
                                              const std::string& rawPath) {
  std::string path = rawPath;
  auto held = begin(id, "git.conflict.info", {{path, {}, "missing path"}}, opLock::none);
  if (!held.ok()) return held.error();
  const repoState& st = held->st();
  auto abs = worktreePath(st, path);
  if (!abs.ok()) return abs.error();
  auto stages = git::ReadConflictStages(c, st.runner.Literal(), path);
  if (!stages.ok()) return classify(c, "git.conflict.info", stages.error());
  return model::ConflictInfo{stages->Unmerged, stages->Base, stages->Ours, stages->Theirs};
}

Result<model::ConflictResult> Operations::ApplyConflictChoices(const ctx::Context& c, const std::string& id,
                                                        const std::string& rawPath,
                                                        const std::map<std::string, std::string>& choices) {
  if (choices.empty()) return apperr::New(apperr::Kind::Validation, "git.conflict.blocks", "missing path or choices");
  std::string path = rawPath;
  auto held = begin(id, "git.conflict.blocks", {{path, {}, "missing path or choices"}});
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  auto abs = worktreePath(st, path);
  if (!abs.ok()) return abs.error();
  auto content = readConfined(st, path, "git.conflict.blocks");
  if (!content.ok()) return content.error();
  auto next = git::ApplyConflictChoices(*content, choices);
  if (!next.ok()) return apperr::New(apperr::Kind::GitConflict, "git.conflict.blocks", "", next.error());
  if (Err e = writeConfined(st, path, *next, "git.conflict.blocks")) return e;
  model::ConflictResult out;
  if (Err e = finishConflictWrite(c, st, path, *next, out)) return e;
  return out;
}

Result<model::ConflictResult> Operations::ApplyConflictResult(const ctx::Context& c, const std::string& id,
                                                       const std::string& rawPath, const std::string& rawBlock,
                                                       const std::string& text) {
  std::string path = rawPath, block = rawBlock;
  auto held = begin(id, "git.conflict.result",
                    {{path, {}, "missing path or block"}, {block, {}, "missing path or block"}});
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  auto abs = worktreePath(st, path);
  if (!abs.ok()) return abs.error();
  auto content = readConfined(st, path, "git.conflict.result");
  if (!content.ok()) return content.error();
  auto next = git::ApplyConflictResult(*content, block, text);
  if (!next.ok()) return apperr::New(apperr::Kind::GitConflict, "git.conflict.result", "", next.error());
  if (Err e = writeConfined(st, path, *next, "git.conflict.result")) return e;
  model::ConflictResult out;
  if (Err e = finishConflictWrite(c, st, path, *next, out)) return e;
  return out;
}

Err Operations::ResolveConflict(const ctx::Context& c, const model::ResolveRequest& req) {
  std::string path = req.Path;
  if (base::TrimSpace(path).empty()) return apperr::New(apperr::Kind::Validation, "git.conflict", "missing path");
  if (req.Choice != "ours" && req.Choice != "theirs" && req.Choice != "both")
    return apperr::New(apperr::Kind::Validation, "git.conflict", "unknown conflict choice");
  auto held = begin(req.RepoID, "git.conflict", {{path, {}, "missing path"}});
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  auto abs = worktreePath(st, path);
  if (!abs.ok()) return abs.error();
  // The work-tree file may hold the user's own resolution, typed between the
  // markers: it is kept before a side replaces it, and the restore puts it
  // back only while the file is still as the choice left it.
  auto* store = recoveryStore();
  model::Snapshot snap;
  struct stat sb {};
  if (store && ::lstat(abs->c_str(), &sb) == 0) {
    auto saved = store->saveFileSnapshot(req.RepoID, path, "resolve-conflict", *abs, true);
    if (!saved.ok()) return saved.error();
    snap = *saved;
  }
  // Literal pathspecs: a conflicted file named "*" stages or checks out only itself.
  Err e = git::ResolveConflict(c, st.runner.Literal(), path, req.Choice);
  // Kept on a failure too: the checkout may have replaced the file before the add failed.
  if (store) store->recordSnapshotState(*abs, snap);
  if (e) {
    if (e.Text().find("outside the work tree") != std::string::npos) return fileFailure(e, "git.conflict");
    return classify(c, "git.conflict", e);
  }
  return nullptr;
}

Err Operations::finishConflictWrite(const ctx::Context& c, repoState& st, const std::string& path,
                             std::string_view written, model::ConflictResult& out) {
  out = {};
  auto blocks = git::ParseConflictBlocks(written);
  if (!blocks.ok()) return apperr::New(apperr::Kind::GitConflict, "git.conflict.blocks", "", blocks.error());
  out.Blocks = toModelBlocks(*blocks);
  out.Resolved = out.Blocks.empty();
  if (!out.Resolved) return nullptr;
  if (Err e = git::StageFile(c, st.runner, path)) return classify(c, "git.conflict.stage", e);
  return nullptr;
}

}  // namespace fq::service
