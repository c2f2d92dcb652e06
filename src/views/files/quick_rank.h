// The ranking of quick open: which of a repository's files a typed query
// finds, and in what order. Pure functions over the file list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fq::views {

struct quickRow {
  std::string Path;     // as the file list gives it
  bool Recent = false;  // one of the repository's recently opened files
  bool operator==(const quickRow&) const = default;
};

// The score of `path` for `query` and whether it matches at all; counts are
// in code points after simple lower-casing of both sides.
std::pair<int64_t, bool> quickMatchScore(std::string_view query, std::string_view path);
// Some segment of `path` (its start, or right after a separator) begins with `query`.
bool quickSegmentPrefix(const std::u32string& path, const std::u32string& query);
// The rows for `query` over `files` (sorted, without duplicates), counting
// `recents` (newest first); at most `limit` rows, 100 when outside 1..100.
// `stopped`, when given, is asked now and then and ends the ranking early
// (with rows nobody should use) once it says so.
std::vector<quickRow> rankQuickFiles(const std::vector<std::string>& files, std::string_view query,
                                     const std::vector<std::string>& recents, int limit,
                                     const std::function<bool()>& stopped = {});

}  // namespace fq::views
