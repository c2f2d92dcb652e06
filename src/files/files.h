// The confined view of one work tree: every path from the interface or from an
// automation client passes a lexical gate and a symlink gate before anything
// is read, listed, created, moved or removed.
//
// Index:
//   root.cpp     Open, the two gates, path helpers, List
//   preview.cpp  Preview and the line reader
//   mutate.cpp   Create, Rename, Copy, Move, Delete, Import, WriteFile
//   search.cpp   QuickFiles and Search through git
//   reader.*     buffered reading of files and child output
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"
#include "model/files.h"

namespace fq::files {

// Refusals, recognised by identity anywhere in a chain (fq::ErrIs).
extern const Err ErrInvalidPath;        // "invalid path"
extern const Err ErrIsFolder;           // "path is a folder": a preview asked of one
extern const Err ErrOutsideRepository;  // "path is outside the repository"
extern const Err ErrInsideGit;          // "path is inside .git"
extern const Err ErrPathExists;         // "path already exists"
extern const Err ErrPathNotFound;       // "path not found"
extern const Err ErrPasteTooLarge;      // "clipboard payload too large"

inline constexpr int kListCap = 2000;
inline constexpr int64_t kMaxPaste = 8 << 20;
// Paths quick open holds. The ranking runs off the interface thread, where
// 100,000 paths rank in well under a second per keystroke; past the cap the
// dialog says it searches only the first paths.
inline constexpr int kQuickCap = 200000;
inline constexpr int kSearchCap = 500;

// One listed child of a folder.
struct Entry {
  std::string Path;  // root-relative with "/" ("src/main.c"; a child of the root: its name)
  std::string Name;
  bool Dir = false;      // a folder, or a link whose target is a folder
  bool Symlink = false;  // the entry itself is a link
  int64_t Size = 0;      // for a link, the link's own size
  std::chrono::system_clock::time_point ModTime{};
};

struct Listing {
  std::string Path;  // cleanRel form; "" for the root
  std::vector<Entry> Entries;
  bool Truncated = false;
};

// One search hit.
struct Match {
  std::string Path;  // root-relative as git prints it
  int Line = 0;      // 0 for a name hit
  int Column = 0;    // 0 for a name hit
  std::string Text;  // the matching line; for a name hit the path
};

struct SearchResult {
  std::vector<Match> Matches;
  int Files = 0;
  bool Truncated = false;
};

// A folder and the same folder with its links resolved. Immutable and cheap:
// make one per operation.
class Root {
 public:
  // Fails on a blank or missing folder, or one that is not a folder.
  static Result<Root> Open(std::string_view folder);

  const std::string& dir() const { return dir_; }
  const std::string& real() const { return real_; }

  // [SECTION] reads
  Result<Listing> List(const ctx::Context& c, std::string_view rel, int limit) const;
  // A window of text around the 1-based `line` (0: the top), an image, or the
  // verdict "binary". Language and Tokens are left empty.
  Result<model::FilePreview> Preview(const ctx::Context& c, std::string_view rel, int line, int maxLines,
                                     int64_t maxBytes) const;

  // [SECTION] mutations; none overwrites an existing path. Create makes the
  // missing folders above the new entry. Operations that make
  // several entries fill `made` with the new root-relative paths, also those
  // made before a failure.
  Err Create(const ctx::Context& c, std::string_view rel, bool folder) const;
  Result<std::string> Rename(const ctx::Context& c, std::string_view from, std::string_view to) const;
  Err Copy(const ctx::Context& c, const std::vector<std::string>& paths, std::string_view dest,
           std::vector<std::string>& made) const;
  Err Move(const ctx::Context& c, const std::vector<std::string>& paths, std::string_view dest,
           std::vector<std::string>& made) const;
  Err Delete(const ctx::Context& c, const std::vector<std::string>& paths) const;
  // Sources are absolute paths anywhere on the machine.
  Err Import(const ctx::Context& c, const std::vector<std::string>& sources, std::string_view dest,
             std::vector<std::string>& made) const;
  Result<std::string> WriteFile(const ctx::Context& c, std::string_view dest, std::string_view name,
                                std::string_view data) const;

  // [SECTION] git-backed lists, run through `git` in the root's folder.
  // Tracked and untracked-but-not-ignored files, sorted by bytes, at most
  // `limit` (1..kQuickCap, else kQuickCap). A cut at the cap is no failure;
  // `capped`, when given, tells whether git had more paths than were kept.
  Result<std::vector<std::string>> QuickFiles(const ctx::Context& c, const git::Runner& git, int limit,
                                              bool* capped = nullptr) const;
  // Name search (ranked) or content search (git's order), at most `limit`
  // (1..500, else 500) matches. A blank query gives an empty result.
  Result<SearchResult> Search(const ctx::Context& c, const git::Runner& git, const std::string& query, bool content,
                              bool regex, bool caseSensitive, int limit) const;

  // [SECTION] gates, public for the tests that pin them down.
  // The lexical gate: the absolute path of a root-relative path.
  Result<std::string> abs(std::string_view rel) const;
  // The symlink gate on the path itself (`self`) or on its parent. Gives the
  // checked location with links resolved (for !self: the resolved parent joined
  // with the last name, which is not followed); work continues on that.
  Result<std::string> ensureWithin(const std::string& absPath, bool self) const;
  struct Target {
    std::string Abs;  // resolved and checked
    std::string Rel;  // cleanRel form
  };
  // An existing folder inside the root.
  Result<Target> dirTarget(std::string_view rel) const;

 private:
  Root(std::string dir, std::string real) : dir_(std::move(dir)), real_(std::move(real)) {}
  // abs + the gate on the parent: the checked location of an entry that is
  // looked at without following its last name.
  Result<std::string> entryTarget(std::string_view rel) const;
  // entryTarget of an entry that must exist, with its own (unfollowed) stat.
  Result<std::string> existingEntry(std::string_view rel, struct ::stat& st) const;
  Err makeParents(std::string_view rel) const;

  std::string dir_;
  std::string real_;
};

// [SECTION] path helpers
// Whether absolute `target` is `base` or lies below it (both are cleaned).
// Fails when only one of them is absolute.
Result<bool> pathInside(std::string_view base, std::string_view target);
// The relative form of every result: "/" separators, no leading "./", "" for the root.
std::string cleanRel(std::string_view rel);
// Every link of an absolute path resolved; the system's error for a missing
// path passes through (base::IsNotExist tells it).
Result<std::string> evalSymlinks(const std::string& path);
// The last element of a "/"-separated path.
std::string_view baseName(std::string_view path);

// [SECTION] search rules
// Lower scores rank first; -1 is no match. `query` is lower-cased already.
int nameScore(std::string_view path, std::string_view query);
// The extension (".md") that "ext:md" or "*.md" filters by, or "".
std::string extensionFilter(std::string_view query);
// Whether any character is an upper-case letter.
bool hasUpper(std::string_view text);

// [SECTION] mutation helpers
// The first free name among name, "stem copy.ext", "stem copy 2.ext", ... in
// the resolved folder `folder`, skipping names in `taken`.
Result<std::string> uniqueDestination(const std::string& folder, const std::string& name, bool isFolder,
                                      const std::set<std::string>& taken);
Err validatePasteName(std::string_view name);

}  // namespace fq::files
