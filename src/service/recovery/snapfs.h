// File helpers of the recovery store: path states, link-aware copies, sorted
// walks and writes confined to a work tree.
#pragma once

#include <sys/types.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"

namespace fq::service::snapfs {

// "sha256:" and the digest of the file's bytes (of the link text for a
// symbolic link), or "absent"; an error when something is there but cannot be read.
Result<std::string> pathState(const std::string& path);

// A repository-relative path a record may name: not empty, not absolute, no
// "." or ".." part, no NUL, not inside the top-level ".git".
bool safeRelative(const std::string& rel);

// Whether the parent folder of `rel` resolves inside `root` (links
// followed); a parent that does not exist yet counts as inside.
bool insideTree(const std::string& root, const std::string& rel);

// Copies one file; a symbolic link is copied as a link. The destination ends
// with the source's permission bits; one this call created is removed again
// when the copy fails.
Err copyFile(const std::string& src, const std::string& dst);

// Copies into the work tree `root`: creates the parent folders of `rel`
// (mode 0755) refusing any that resolve outside the root, replaces a link at
// the target instead of writing through it. `mkdirOp`/`writeOp` name failures.
Err copyIntoTree(const std::string& src, const std::string& root, const std::string& rel, std::string_view mkdirOp,
                 std::string_view writeOp);

// Regular files and links under `dir`, relative with "/" separators, in
// lexical order at every level; links to folders are not followed. The first
// error stops the walk and is returned with what was found so far.
Err walkFiles(const std::string& dir, std::vector<std::string>& out);

// Sum of the sizes of the regular files under `path` (or of the file itself).
int64_t treeSize(const std::string& path);

Result<std::string> readFile(const std::string& path);
// Writes every byte at the descriptor's position, retrying interrupted writes.
Err writeAll(int fd, std::string_view data, const std::string& path);
// Creates or truncates with `mode` (an existing file keeps its mode); no link is followed.
Err writeFile(const std::string& path, std::string_view data, mode_t mode);
// Fails when the name exists.
Err createFileExclusive(const std::string& path, std::string_view data, mode_t mode);
Err makeDirs(const std::string& path, mode_t mode);
// Flushes a file, or a folder with everything under it, and the folder that
// holds it: what a record is about to name must be on the disk first.
Err syncTree(const std::string& path);

std::string sha256Hex(std::string_view data);
// The digest of the pieces one after another, as if joined: a large piece is
// hashed where it lies instead of being copied.
std::string sha256Hex(std::span<const std::string_view> pieces);

// Files an abort folder holds for itself rather than for the work tree, at
// its top level: the staged diff, the state file and the state file's
// temporary (left by a crash while it was written).
bool abortOwnFile(const std::string& rel);

// A removed submodule's registration an abort folder keeps beside its files:
// where it was and the commit its gitlink named. Kept under ".git/" of the
// folder, a name no work-tree file of a snapshot can have.
struct SubmoduleRegistration {
  std::string Path;
  std::string Commit;
  std::string Modules;  // the index's .gitmodules blob then; empty when it had none
};
Err writeSubmoduleRegistration(const std::string& folder, const SubmoduleRegistration& r);
// None (an empty Path) when the folder holds no registration.
Result<SubmoduleRegistration> readSubmoduleRegistration(const std::string& folder);

}  // namespace fq::service::snapfs
