// Reads of stored objects: sizes and types, blob contents, the empty tree, and
// the attribute that says a path's content is kept in LFS.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"

namespace fq::git {

// cat-file's line for each object name of `names` (one per line), in order:
// "<id> <type> <size>" unless `format` gives another, "<name> missing" for
// an unknown one.
Result<std::string> BatchCheck(const ctx::Context& c, const Runner& r, const std::string& names,
                               std::string_view format = {});
// cat-file's size of an object, untrimmed, as git prints it.
Result<std::string> ObjectSize(const ctx::Context& c, const Runner& r, const std::string& object);
// An object as git show prints it.
Result<std::string> ShowObject(const ctx::Context& c, const Runner& r, const std::string& object);
// The id of the empty tree in the repository's hash, trimmed.
Result<std::string> EmptyTree(const ctx::Context& c, const Runner& r);
// Hands the blob's content to `line` one line at a time.
Err StreamBlob(const ctx::Context& c, const Runner& r, const std::string& object, const LineFunc& line);
// A full object id as git prints one: 40 (SHA-1) or 64 (SHA-256) lowercase hex digits.
bool IsObjectID(std::string_view s);
// Whether `spec` ("rev:path", ":path", an id) names a stored object.
bool ObjectExists(const ctx::Context& c, const Runner& r, const std::string& spec);
// The bytes of the blob `spec` names.
Result<std::string> BlobContent(const ctx::Context& c, const Runner& r, const std::string& spec);
// Whether the tree of `revision` holds `path`, read literally; false when git fails.
bool TreeHasPath(const ctx::Context& c, const Runner& r, const std::string& revision, const std::string& path);
// The paths among `paths` whose filter attribute is "lfs".
Result<std::vector<std::string>> LFSFilteredPaths(const ctx::Context& c, const Runner& r,
                                                  const std::vector<std::string>& paths);

}  // namespace fq::git
