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
// The paths among `paths` whose filter attribute is "lfs".
Result<std::vector<std::string>> LFSFilteredPaths(const ctx::Context& c, const Runner& r,
                                                  const std::vector<std::string>& paths);

}  // namespace fq::git
