// Status and diff reading: the status with its counts, line counts and LFS
// flags, display diffs with their line cap and fingerprint, image sides and
// revision comparisons.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <sstream>

#include "base/text.h"
#include "git/commitdetail.h"
#include "git/config.h"
#include "git/diff.h"
#include "git/index.h"
#include "git/opstate.h"
#include "git/revisions.h"
#include "git/status.h"
#include "model/files.h"
#include "service/core/classify.h"
#include "service/changes/filecheck.h"
#include "service/changes/changes.h"
#include "service/core/git.h"
#include "service/history/historyarea.h"
#include "service/recovery/snapfs.h"
#include "service/changes/status.h"

namespace fq::service {

namespace {

// Bounds the stat and LFS checks in EnrichChangeStats. Rows past it keep the ModTime and LFS they
// came with, but still get their line counts.
constexpr size_t kEnrichFileLimit = 4000;
// Up to this many changes are counted by naming their paths: the rows a
// window shows first cost what they hold, not what the whole status does.
constexpr size_t kNumStatPathLimit = 256;
constexpr size_t kUntrackedHintLimit = 20000;
// 8 MiB, or 8388608 bytes, applied to the two sides of an image separately.
constexpr int64_t kImageLimit = 8 * 1024 * 1024;

std::string letter(char32_t code) {
  std::string s;
  base::AppendUTF8(s, code);
  return s;
}

// Git's status writes '.' for a side without changes; zero is treated the same way, as a code that
// was not set.
bool changed(char32_t code) { return code != '.' && code != 0; }

std::string joinRoot(const repoState& st, const std::string& path) { return st.repo.Root + "/" + path; }

}  // namespace

// [SECTION] the shown diff

model::Diff displayDiff(model::Diff&& d, int cap) {
  // Counted before the cut: the lines past it, and those a bounded parse read
  // without keeping, still belong to the file.
  std::tie(d.Additions, d.Deletions) = d.ChangedLineCount();
  // A negative cap means no limit.
  if (cap >= 0) capDiffLines(d, cap);
  return std::move(d);
}

// Keeps the first `cap` lines counted across the hunks, in order. With a cap of 10 and hunks of 6
// and 7 lines, the first is kept whole, the second is cut to 4, and any later hunks are dropped.
// Hunk headers are not counted.
void capDiffLines(model::Diff& d, int cap) {
  int total = 0;
  for (size_t i = 0; i < d.Hunks.size(); ++i) {
    auto& lines = d.Hunks[i].Lines;
    const int n = static_cast<int>(lines.size());
    if (total + n > cap) {
      lines.truncate(static_cast<size_t>(cap - total));
      d.Hunks.resize(i + 1);
      d.Truncated = true;
      return;
    }
    total += n;
    // The budget ran out exactly at the end of a hunk. With a cap of 10 and hunks of 6, 4 and 3
    // lines, going on would cut the third to zero lines and leave an empty hunk behind. When this
    // was the last hunk, nothing is lost and Truncated stays unset.
    if (total == cap && i + 1 < d.Hunks.size()) {
      d.Hunks.resize(i + 1);
      d.Truncated = true;
      return;
    }
  }
}

namespace {

// The rows in path order. Git lists the changed entries in path order and the
// untracked ones after them, again in order, so the usual list is one or two
// sorted runs: merged in one pass, as a stable sort would order them.
void sortByPath(std::vector<model::Change>& changes) {
  auto byPath = [](const model::Change& a, const model::Change& b) { return a.Path < b.Path; };
  auto firstBreak = std::is_sorted_until(changes.begin(), changes.end(), byPath);
  if (firstBreak == changes.end()) return;
  // Tracked a, c followed by untracked b, d breaks at b, and the merge gives a, b, c, d. A list
  // with more than two runs falls through to the full sort.
  if (std::is_sorted(firstBreak, changes.end(), byPath)) {
    std::inplace_merge(changes.begin(), firstBreak, changes.end(), byPath);
    return;
  }
  std::stable_sort(changes.begin(), changes.end(), byPath);
}

// One body for both buildWorktree overloads. An lvalue deduces Status as a reference and its paths
// are copied; an rvalue deduces a plain type and its paths are moved out, which spares a string
// copy per row in a large status.
template <class Status>
model::Worktree worktreeOf(const std::string& repoID, Status&& s, const model::Operation& op, bool bare) {
  constexpr bool owned = !std::is_lvalue_reference_v<Status>;
  model::Worktree w;
  static_cast<model::BranchState&>(w) = static_cast<const model::BranchState&>(s);
  w.RepoID = repoID;
  w.Bare = bare;
  w.Changes.reserve(s.Files.size());
  for (auto& f : s.Files) {
    // A conflict counts as neither staged nor unstaged. An ordinary file changed on both sides
    // adds one to each counter, so the counters can add up to more than the number of rows.
    if (f.Conflict) {
      ++w.Conflicts;
    } else if (f.Untracked) {
      ++w.Unstaged;
    } else {
      w.Staged += changed(f.Index);
      w.Unstaged += changed(f.Worktree);
    }
    model::Change& ch = w.Changes.emplace_back();
    if constexpr (owned) {
      ch.Path = std::move(f.Path);
      ch.OldPath = std::move(f.OrigPath);
    } else {
      ch.Path = f.Path;
      ch.OldPath = f.OrigPath;
    }
    ch.Index = letter(f.Index);
    ch.Worktree = letter(f.Worktree);
    // These flags follow the codes even for a conflicted row, which the counters above leave out.
    // Code that acts on them has to test Conflict first, as EnrichChangeStats does.
    ch.Staged = !f.Untracked && changed(f.Index);
    ch.Unstaged = f.Untracked || changed(f.Worktree);
    ch.Untracked = f.Untracked;
    ch.Conflict = f.Conflict;
    ch.Submodule = f.Submodule;
    // Conflict and untracked come first, then the index code before the work-tree code: a file
    // modified in the index and deleted in the work tree shows "M".
    ch.StatusLetter = f.Conflict ? "U" : f.Untracked ? "?" : ch.Staged ? ch.Index : ch.Worktree;
  }
  w.Operation = op;
  // Replaces any count the operation brought with it, so the two conflict numbers in the result
  // agree.
  w.Operation.Conflicts = w.Conflicts;
  sortByPath(w.Changes);
  return w;
}

}  // namespace

model::Worktree buildWorktree(const std::string& repoID, const git::Status& s, const model::Operation& op, bool bare) {
  return worktreeOf(repoID, s, op, bare);
}

model::Worktree buildWorktree(const std::string& repoID, git::Status&& s, const model::Operation& op, bool bare) {
  return worktreeOf(repoID, std::move(s), op, bare);
}

// [SECTION] status

model::Operation readOperation(const ctx::Context& c, repoState& st) { return git::ReadOperation(c, st.runner); }


Changes::Changes(std::shared_ptr<Git> git) : gitArea(std::move(git)) {}

// Reads afresh instead of using a primed result. Discarding that result waits for its read if it
// is still running, and keeps a later OpenedStatus from returning something older than this
// answer.
Result<model::Worktree> Changes::Status(const ctx::Context& c, const std::string& id) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  // A status the open started and nobody took is older than this question.
  (void)takePrimedStatus(held->st().filesDir());
  return readWorktree(c, held->st());
}

Result<model::Worktree> Changes::OpenedStatus(const ctx::Context& c, const std::string& id) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  // A primed read that failed is dropped and the status is read again here, so its error does not
  // reach the caller.
  if (auto primed = takePrimedStatus(held->st().filesDir()); primed && primed->ok()) return std::move(**primed);
  return readWorktree(c, held->st());
}

// Hands out a primed status at most once: the entry is erased under the lock, so a second caller
// gets nullopt and reads for itself.
std::optional<Result<model::Worktree>> Git::takePrimedStatus(const std::string& id) {
  std::shared_future<Result<model::Worktree>> f;
  {
    std::lock_guard lock(primedMu_);
    auto it = primed_.find(id);
    if (it == primed_.end()) return std::nullopt;
    f = std::move(it->second);
    primed_.erase(it);
  }
  // Waits after the lock is released, so a slow scan does not block callers asking about other
  // repositories.
  return f.get();
}

// Without git the result holds just the id and the time, and a bare repository adds its branch and
// head, having no work tree to scan. Both return before rememberPaths, so they leave the path
// hints as they were.
Result<model::Worktree> Git::readWorktree(const ctx::Context& c, repoState& st) {
  const std::string repoID = st.filesDir();
  if (!st.hasGit()) {
    model::Worktree w;
    w.RepoID = repoID;
    w.ScannedAt = std::chrono::system_clock::now();
    return w;
  }
  if (st.repo.Bare) {
    model::Worktree w;
    w.RepoID = repoID;
    w.Branch = st.repo.Branch;
    w.Head = st.repo.Head;
    w.Bare = true;
    w.ScannedAt = std::chrono::system_clock::now();
    return w;
  }
  // The operation's files are read while git scans the work tree, not after it.
  auto operation = std::async(std::launch::async, [&c, &st] { return readOperation(c, st); });
  auto s = git::ReadStatus(c, st.runner);
  // The task borrows c and st by reference, so it is joined here while both are alive, before the
  // error test can return.
  model::Operation op = operation.get();
  if (!s.ok()) return classify(c, "git.status", s.error());
  model::Worktree w = buildWorktree(repoID, std::move(*s), std::move(op), st.repo.Bare);
  w.ScannedAt = std::chrono::system_clock::now();
  rememberPaths(st, w.Changes);
  return w;
}

// Publishes two summaries of the latest status: the untracked paths, which Diff uses as a hint,
// and the changed paths under each folder, which numStatPathspecs weighs. Both are built without
// the lock and then swapped in, so a reader that copied the old pointer keeps a complete table.
void Git::rememberPaths(repoState& st, const std::vector<model::Change>& changes) {
  auto seen = std::make_shared<std::unordered_set<std::string>>();
  auto folders = std::make_shared<std::unordered_map<std::string, size_t>>();
  // Counts a path in every folder above it: "a/b/c.txt" adds one to "a" and one to "a/b", and a
  // file at the root adds nothing.
  auto countFolders = [&folders](std::string_view path) {
    for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
      ++(*folders)[std::string(path.substr(0, slash))];
  };
  for (const auto& ch : changes) {
    if (!ch.Untracked) {
      countFolders(ch.Path);
      // A rename counts at both ends because EnrichChangeStats names both paths too; a rename
      // inside one folder therefore adds two to it.
      if (!ch.OldPath.empty()) countFolders(ch.OldPath);
      continue;
    }
    // A bound on the memory a huge untracked tree costs: the paths past it
    // only miss the shortcut.
    if (seen->size() < kUntrackedHintLimit) seen->insert(ch.Path);
  }
  std::lock_guard lock(st.untrackedMu);
  st.untracked = std::move(seen);
  st.changedInFolder = std::move(folders);
}

// Shortens the list given to git by replacing the names in a folder with the folder itself where
// that costs little. The result may cover more paths than were asked for, so the caller looks its
// own paths up in the counts.
std::vector<std::string> numStatPathspecs(const std::vector<std::string>& paths,
                                          const std::unordered_map<std::string, size_t>* changedInFolder) {
  // No status has been remembered yet, so there is nothing to weigh the folders by.
  if (!changedInFolder) return paths;
  // The paths of each folder, in the order the folders first come.
  std::vector<std::pair<std::string_view, std::vector<const std::string*>>> byFolder;
  // The keys are views, and byFolder holds pointers, into `paths`, which must stay unchanged until
  // `out` is built.
  std::unordered_map<std::string_view, size_t> slot;
  for (const std::string& p : paths) {
    const size_t slash = p.rfind('/');
    const std::string_view folder = slash == std::string::npos ? std::string_view() : std::string_view(p).substr(0, slash);
    auto [it, added] = slot.emplace(folder, byFolder.size());
    if (added) byFolder.emplace_back(folder, std::vector<const std::string*>{});
    byFolder[it->second].second.push_back(&p);
  }
  // A folder costs git one pathspec instead of one per name, and counts its
  // other changes too: worth it while those are at most as many as the names.
  std::vector<bool> folded(byFolder.size());
  std::vector<std::string_view> foldedFolders;
  for (size_t i = 0; i < byFolder.size(); ++i) {
    const auto& [folder, named] = byFolder[i];
    // Files at the root have an empty folder name and stay listed by name, since folding them
    // would mean the whole tree.
    const auto held = folder.empty() ? changedInFolder->end() : changedInFolder->find(std::string(folder));
    // The held count includes the named paths and those in subfolders. Three names fold when the
    // folder holds 6 changes, but not when it holds 7. A single name gains nothing from folding.
    folded[i] = named.size() >= 2 && held != changedInFolder->end() && held->second <= 2 * named.size();
    if (folded[i]) foldedFolders.push_back(folder);
  }
  auto inFolded = [&foldedFolders](std::string_view path) {
    return std::any_of(foldedFolders.begin(), foldedFolders.end(), [path](std::string_view f) {
      // The slash test stops "src" from covering "srcx/a", and the size test before it keeps the
      // index in range.
      return path.size() > f.size() && path[f.size()] == '/' && path.starts_with(f);
    });
  };
  std::vector<std::string> out;
  for (size_t i = 0; i < byFolder.size(); ++i) {
    const auto& [folder, named] = byFolder[i];
    if (folded[i]) {
      // If both "src" and "src/ui" are folded, "src/" already covers the inner one.
      if (!inFolded(folder)) out.push_back(std::string(folder) + "/");
      continue;
    }
    for (const std::string* p : named)
      if (!inFolded(*p)) out.push_back(*p);
  }
  return out;
}

// Returns a copy of the rows in the same order with counts, times and LFS flags filled in. Git
// counts the lines in up to two background reads while this thread stats the files.
Result<std::vector<model::Change>> Changes::EnrichChangeStats(const ctx::Context& c, const std::string& id,
                                                          const std::vector<model::Change>& changes) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  bool anyStaged = false, anyUnstaged = false;
  for (const auto& ch : changes) {
    if (ch.Untracked || ch.Conflict) continue;
    anyStaged |= ch.Staged;
    anyUnstaged |= ch.Unstaged;
  }
  std::vector<std::string> paths;
  // Past the limit `paths` stays empty and no path is named to NumStat.
  if (changes.size() <= kNumStatPathLimit) {
    for (const auto& ch : changes) {
      if (ch.Untracked || ch.Conflict) continue;
      paths.push_back(ch.Path);
      // Git needs both ends of a rename in the pathspecs to pair them; with the new path alone it
      // would report a whole added file.
      if (!ch.OldPath.empty()) paths.push_back(ch.OldPath);
    }
    std::shared_ptr<const std::unordered_map<std::string, size_t>> folders;
    {
      std::lock_guard lock(st.untrackedMu);
      folders = st.changedInFolder;
    }
    paths = numStatPathspecs(paths, folders.get());
  }
  using Table = std::unordered_map<std::string, git::Stat>;
  // A failed count gives an empty table, so the rows show zero instead of the request failing. The
  // tasks read `paths` by reference, so it must not change once they start.
  auto read = [&c, &st, &paths](bool index) -> Table {
    auto t = git::NumStat(c, st.runner, index, paths);
    return t.ok() ? std::move(*t) : Table{};
  };
  std::future<Table> indexStats, worktreeStats;
  if (anyStaged) indexStats = std::async(std::launch::async, read, true);
  if (anyUnstaged) worktreeStats = std::async(std::launch::async, read, false);

  std::vector<model::Change> out = changes;
  for (size_t i = 0; i < out.size() && i < kEnrichFileLimit; ++i) {
    auto& ch = out[i];
    struct stat sb {};
    // Deleted files and directories, such as submodules, are skipped and keep the values they came
    // with.
    if (::stat(joinRoot(st, ch.Path).c_str(), &sb) != 0 || S_ISDIR(sb.st_mode)) continue;
    ch.ModTime = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(sb.st_mtim.tv_sec) + std::chrono::nanoseconds(sb.st_mtim.tv_nsec)));
    // An LFS pointer is a small text file of less than 1024 bytes, so larger files are not opened
    // to look for one.
    if (!ch.Submodule && S_ISREG(sb.st_mode) && sb.st_size >= 1 && sb.st_size <= 1023) {
      ch.LFS = fileLooksLikeLFSPointer(joinRoot(st, ch.Path));
    }
  }
  // Calling get() on a future that was not started is undefined, so the flags that started the
  // reads guard it here too.
  const Table indexTable = anyStaged ? indexStats.get() : Table{};
  const Table worktreeTable = anyUnstaged ? worktreeStats.get() : Table{};
  for (auto& ch : out) {
    if (ch.Untracked || ch.Conflict) continue;
    // A row changed on both sides gets its index counts, matching the preference in StatusLetter:
    // 3 lines added in the index and 2 more in the work tree show as 3.
    const Table& t = ch.Staged ? indexTable : worktreeTable;
    auto it = t.find(ch.Path);
    const git::Stat s = it == t.end() ? git::Stat{} : it->second;
    ch.Additions = s.Additions;
    ch.Deletions = s.Deletions;
    ch.Binary = s.Binary;
    // Git's verdict on the content overrides the guess made from the file's size and look.
    if (ch.Binary) ch.LFS = false;
  }
  return out;
}

// [SECTION] diffs

Result<model::Diff> Changes::Diff(const ctx::Context& c, const model::DiffRequest& req) {
  auto held = begin(req.RepoID, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  git::DiffOptions opts;
  opts.Staged = req.Staged;
  // Zero is a real request for no context lines; a negative value asks for the configured setting.
  opts.Context = req.Context < 0 ? static_cast<int>(settings().Git.DiffContext) : req.Context;
  opts.Path = req.Path;
  opts.OldRev = req.OldRev;
  opts.NewRev = req.NewRev;
  opts.IgnoreWhitespace = req.IgnoreWhitespace;
  const bool revPair = !base::TrimSpace(req.OldRev).empty() && !base::TrimSpace(req.NewRev).empty();
  if (!revPair && (!base::TrimSpace(req.OldRev).empty() || !base::TrimSpace(req.NewRev).empty())) {
    return apperr::New(apperr::Kind::Validation, "git.diff", std::string(git::kDiffNeedsBothRevisions));
  }
  // Git would read a revision that begins like an option as one.
  if (revPair && (looksLikeOption(base::TrimSpace(req.OldRev)) || looksLikeOption(base::TrimSpace(req.NewRev)))) {
    return apperr::New(apperr::Kind::Validation, "git.diff", "invalid revision");
  }
  // Comparisons of revisions get no fingerprint; it serves to check a later stage or unstage of
  // the index or work tree.
  const bool fingerprinted = req.OldRev.empty() && req.NewRev.empty();
  // The fingerprint needs the raw form of the same path; when git reads the
  // shown diff's path the same way, one process writes both, the raw records
  // first ("diff --raw -p" with -z puts a NUL between the two).
  const bool together = fingerprinted && pathReadsTheSame(st, opts);
  // A path the last status listed as untracked is asked about first: when git
  // confirms it is untracked with nothing in the index at it, its diff would
  // be empty and need not be read, and one git process loads the index
  // instead of two.
  const bool knownUntracked =
      together && !req.Staged && untrackedHint(st, req.Path) && git::UntrackedAndUnindexed(c, st.runner, req.Path);
  std::future<bool> sameContext;
  if (together && !knownUntracked)
    sameContext = std::async(std::launch::async, [&] { return configuredContextIs(c, st, opts.Context); });
  std::string out;
  if (!knownUntracked) {
    auto read = git::ReadDiffText(c, st.runner, opts, together);
    if (!read.ok()) return classify(c, "git.diff", read.error());
    out = std::move(*read);
  }
  // Both are views into `out`, which must outlive them. Unless the split succeeds, `text` remains
  // the whole output.
  std::string_view raw, text = out;
  const bool split = together && splitRawAndPatch(out, raw, text);
  const int cap = req.NoTruncate ? -1 : kDiffLineCap;
  // One line past the cap tells the cut apart from a diff that fits.
  model::Diff d = displayDiff(git::ParseDiff(text, cap < 0 ? SIZE_MAX : static_cast<size_t>(cap) + 1), cap);
  d.Path = opts.Path;
  // An untracked file has an empty git diff, so one is built from the file itself. The checks on
  // `d` come first to avoid asking git about a path that already has a diff.
  if (!d.Binary && !d.Submodule && d.Hunks.empty() && !req.Staged &&
      (knownUntracked || git::IsUntracked(c, st.runner, req.Path))) {
    auto [synthetic, ok] = git::UntrackedDiff(st.repo.Root, req.Path);
    if (ok) {
      d = displayDiff(std::move(synthetic), cap);
    } else if (model::IsImagePath(req.Path)) {
      // No text diff could be built for this image, so it is reported as a new binary file instead
      // of as no change.
      d = model::Diff{};
      d.Path = req.Path;
      d.NewPath = req.Path;
      d.Binary = true;
      d.NewFile = true;
    }
  }
  // Any diff of a path with no index entry is empty, whatever its context.
  const bool sameText = knownUntracked || (together && sameContext.get());
  // The patch is reusable just when its context matches git's configured one. The raw records
  // carry no context, so a successful split is enough for them.
  const bool reuseText = split && sameText;
  // The hash takes the whole patch text, so the line cap does not affect it. If it fails,
  // Fingerprint stays empty and the diff is still returned.
  if (fingerprinted && !d.Path.empty()) {
    auto fp = fileFingerprint(c, st, d.Path, req.Staged, reuseText ? &text : nullptr, split ? &raw : nullptr);
    if (fp.ok()) d.Fingerprint = *fp;
  }
  return d;
}

// True when the last status listed the path as untracked. The list can be stale or cut short, so
// Diff has git confirm a hit, and a miss just takes the longer way.
bool Changes::untrackedHint(repoState& st, const std::string& path) {
  std::shared_ptr<const std::unordered_set<std::string>> seen;
  {
    std::lock_guard lock(st.untrackedMu);
    seen = st.untracked;
  }
  return seen && seen->count(path) > 0;
}

// Splits the output of a joint raw and patch read. A record is ":<modes, ids> M", NUL, path, NUL;
// one more NUL separates the last record from the patch. Returns false when the text does not have
// that form, and then `raw` may already be set, so callers must go by the result.
bool splitRawAndPatch(std::string_view out, std::string_view& raw, std::string_view& patch) {
  size_t pos = 0;
  while (pos < out.size() && out[pos] == ':') {
    const size_t metaEnd = out.find('\0', pos);
    if (metaEnd == std::string_view::npos) return false;
    const std::string_view meta = out.substr(pos, metaEnd - pos);
    const size_t blank = meta.rfind(' ');
    // The status is the first character after the last blank, so "R100" gives 'R'. Renames and
    // copies are followed by two paths, the other statuses by one.
    const char status = blank == std::string_view::npos || blank + 1 >= meta.size() ? 0 : meta[blank + 1];
    pos = metaEnd + 1;
    for (int paths = status == 'R' || status == 'C' ? 2 : 1; paths > 0; --paths) {
      const size_t end = out.find('\0', pos);
      if (end == std::string_view::npos) return false;
      pos = end + 1;
    }
  }
  raw = out.substr(0, pos);
  // Records without a patch, or no output at all, still count as a successful split with an empty
  // patch.
  if (pos == out.size()) {
    patch = {};
    return true;
  }
  if (pos == 0 || out[pos] != '\0') return false;
  patch = out.substr(pos + 1);
  return true;
}

// Tells whether one git process can serve both the shown diff and the fingerprint. A false answer
// costs extra reads and does not change the result.
bool Git::pathReadsTheSame(repoState& st, const git::DiffOptions& opts) {
  // The fingerprint's patch keeps white space changes, so a patch that ignores them cannot stand
  // in for it.
  if (opts.IgnoreWhitespace) return false;
  // The shown diff reads its path literally, the fingerprint's as a pathspec:
  // they agree only for a path without pathspec magic.
  if (opts.Path.empty() || opts.Path[0] == ':' || opts.Path.find_first_of("*?[\\") != std::string::npos) return false;
  // These variables change how git interprets pathspecs, so the presence of one, whatever its
  // value, rules out sharing.
  for (const std::string& e : st.runner.env()) {
    for (std::string_view name : {"GIT_GLOB_PATHSPECS=", "GIT_NOGLOB_PATHSPECS=", "GIT_ICASE_PATHSPECS=",
                                  "GIT_LITERAL_PATHSPECS="}) {
      if (base::HasPrefix(e, name)) return false;
    }
  }
  return true;
}

bool Git::configuredContextIs(const ctx::Context& c, repoState& st, int context) {
  // The fingerprint's diff has git's configured context, the shown one an explicit one.
  auto configured = git::ConfigInt(c, st.runner, "diff.context", 3);
  // An unreadable setting counts as different, so the fingerprint reads its own patch.
  if (!configured.ok()) return false;
  // A negative context stands for git's default of 3. With diff.context set to 5 and 3 lines
  // shown, this is false and a second diff is read.
  return *configured == (context < 0 ? 3 : context);
}

// Diff and planDiff both come here, and Stage compares their results, so any change to the fields
// or their order must apply to both or unchanged diffs will be refused as stale. Text passed in
// must equal what this method would read itself.
Result<std::string> Git::fileFingerprint(const ctx::Context& c, repoState& st, const std::string& path, bool staged,
                                         const std::string_view* shownText, const std::string_view* rawText) {
  // As the shown diff reads it (ReadDiffText), so the two fingerprints agree.
  const git::FingerprintDiff text{.Staged = staged, .NoIndexRefresh = true, .Path = path};
  const git::FingerprintDiff raw{.Staged = staged, .Raw = true, .NoIndexRefresh = true, .Path = path};
  std::string ownText;
  if (!shownText) {
    auto textOut = git::ChangesDiffText(c, st.runner, text);
    if (!textOut.ok()) return classify(c, "git.fingerprint", textOut.error());
    ownText = std::move(*textOut);
  }
  const std::string_view diffText = shownText ? *shownText : std::string_view(ownText);
  std::string ownRaw;
  if (!rawText) {
    auto rawOut = git::ChangesDiffText(c, st.runner, raw);
    if (!rawOut.ok()) return classify(c, "git.fingerprint", rawOut.error());
    ownRaw = std::move(*rawOut);
  }
  const std::string_view rawDiff = rawText ? *rawText : std::string_view(ownRaw);
  // Hashed in pieces: the diff text can be large and is not copied.
  const std::string_view nul("\0", 1);
  // The NULs keep neighbouring fields apart, so moving characters from one to the next changes the
  // hash.
  std::vector<std::string_view> pieces{path, nul, staged ? "true" : "false", nul, rawDiff, nul, diffText};
  // Declared outside the block because `pieces` keeps views of them until the hash is taken.
  std::string size, mtime;
  struct stat sb {};
  // An untracked file has neither raw records nor a patch, so its size and time are what reveal an
  // edit. An index diff does not depend on the work-tree file and leaves them out. A missing file
  // adds nothing.
  if (!staged && ::stat(joinRoot(st, path).c_str(), &sb) == 0) {
    size = std::to_string(static_cast<int64_t>(sb.st_size));
    // Whole nanoseconds: 5 s and 7 ns become 5000000007.
    mtime = std::to_string(static_cast<int64_t>(sb.st_mtim.tv_sec) * 1000000000 + sb.st_mtim.tv_nsec);
    pieces.insert(pieces.end(), {nul, size, nul, mtime});
  }
  return snapfs::sha256Hex(pieces);
}

Result<model::ImageDiff> Changes::ImageDiff(const ctx::Context& c, const model::DiffRequest& req) {
  auto held = begin(req.RepoID, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  model::ImageDiff out;
  out.Path = std::string(base::TrimSpace(req.Path));
  out.OldMissing = true;
  out.NewMissing = true;
  // A path that is not an image is no error: both sides are reported missing.
  if (out.Path.empty() || !model::IsImagePath(out.Path)) return out;
  // A staged comparison sets HEAD against the index, an unstaged one the index against the work
  // tree. ":path" names the index entry.
  auto old = git::Blob(c, st.runner, (req.Staged ? "HEAD:" : ":") + out.Path, kImageLimit);
  if (!old.ok()) {
    if (ErrIs(old.error(), git::ErrBlobTooLarge())) {
      out.TooLarge = true;
      return out;
    }
    return classify(c, "git.image-diff", old.error());
  }
  if (!old->Missing) {
    out.Old.assign(old->Data.begin(), old->Data.end());
    out.OldMissing = false;
  }
  auto side = req.Staged ? git::Blob(c, st.runner, ":" + out.Path, kImageLimit)
                         : git::WorktreeBytes(st.runner, out.Path, kImageLimit);
  if (!side.ok()) {
    if (ErrIs(side.error(), git::ErrBlobTooLarge())) {
      // The old side, if it was found, stays filled in here.
      out.TooLarge = true;
      return out;
    }
    return classify(c, "git.image-diff", side.error());
  }
  if (!side->Missing) {
    out.New.assign(side->Data.begin(), side->Data.end());
    out.NewMissing = false;
  }
  return out;
}

// [SECTION] revision comparisons

Result<std::string> Git::RefDiff(const ctx::Context& c, const std::string& id, const std::string& from,
                                 const std::string& to) {
  std::string a = from, b = to;
  auto held = begin(id, "git.diff-refs",
                    {{a, "invalid revision", "two revisions are required"},
                     {b, "invalid revision", "two revisions are required"}},
                    opLock::none);
  if (!held.ok()) return held.error();
  auto out = git::RevisionDiffText(c, held->st().runner, a, b);
  if (!out.ok()) return classify(c, "git.diff-refs", out.error());
  return *out;
}

Result<std::vector<model::CommitCompareFile>> HistoryArea::CompareCommits(const ctx::Context& c, const std::string& id,
                                                                  const std::string& base, const std::string& head) {
  std::string a = base, b = head;
  auto held = begin(id, "git.compare", {{a, "invalid revision"}, {b, "invalid revision"}}, opLock::none);
  if (!held.ok()) return held.error();
  auto files = git::CompareNameStatus(c, held->st().runner, a, b);
  if (!files.ok()) return classify(c, "git.compare", files.error());
  return files;
}

Result<model::CompareStats> HistoryArea::CompareStats(const ctx::Context& c, const std::string& id, const std::string& base,
                                              const std::string& head) {
  std::string a = base, b = head;
  auto held = begin(id, "git.compare.stats",
                    {{a, "invalid revision", "missing revisions"}, {b, "invalid revision", "missing revisions"}},
                    opLock::none);
  if (!held.ok()) return held.error();
  auto out = git::LeftRightCounts(c, held->st().runner, a, b);
  if (!out.ok()) return classify(c, "git.compare.stats", out.error());
  auto parsed = parseCompareCounts(*out);
  // Git itself succeeded here; output that cannot be parsed is still reported as a git error.
  if (!parsed.ok()) return apperr::New(apperr::Kind::Git, "git.compare.stats", "", parsed.error());
  return *parsed;
}

// Expects exactly two numbers: "3\t5" gives OldOnly 3 and NewOnly 5.
Result<model::CompareStats> parseCompareCounts(std::string_view out) {
  std::istringstream in{std::string(base::TrimSpace(out))};
  model::CompareStats s;
  std::string rest;
  // The last read has to fail: "3 5 7" leaves a third word and is refused, as is a lone "3".
  if (!(in >> s.OldOnly >> s.NewOnly) || (in >> rest)) {
    return NewError("unexpected rev-list output " + base::Quote(base::TrimSpace(out)));
  }
  return s;
}

// Fingerprints the whole repository: the raw records and patch of one side, then the branch, head
// and status entries. Its layout differs from fileFingerprint, so the two hashes cannot be
// compared.
Result<std::string> Git::diffFingerprint(const ctx::Context& c, const std::string& id, bool staged) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& rs = held->st();
  auto rawOut = git::ChangesDiffText(c, rs.runner, {.Staged = staged, .Raw = true});
  if (!rawOut.ok()) return classify(c, "git.fingerprint", rawOut.error());
  auto textOut = git::ChangesDiffText(c, rs.runner, {.Staged = staged});
  if (!textOut.ok()) return classify(c, "git.fingerprint", textOut.error());
  std::string data = std::move(*rawOut);
  const char nul = '\0';
  data += nul;
  data += *textOut;
  auto field = [&](std::string_view v) {
    data += nul;
    data.append(v);
  };
  auto status = git::ReadStatus(c, rs.runner);
  // A failed status does not fail the call; the hash then covers the diffs alone.
  if (status.ok()) {
    field("branch");
    field(status->Branch);
    field("head");
    field(status->Head);
    field(status->Detached ? "true" : "false");
    // Untracked files are listed here although the diffs omit them, so adding or editing one
    // changes the hash.
    for (const auto& f : status->Files) {
      field(f.Path);
      std::string ch;
      base::AppendUTF8(ch, f.Index);
      field(ch);
      ch.clear();
      base::AppendUTF8(ch, f.Worktree);
      field(ch);
      struct stat sb {};
      // lstat describes a symbolic link itself, not its target. A deleted file adds its path and
      // codes but no size or time.
      if (::lstat((rs.repo.Root + "/" + f.Path).c_str(), &sb) == 0) {
        field(std::to_string(sb.st_size));
        field(std::to_string(static_cast<int64_t>(sb.st_mtim.tv_sec) * 1000000000 + sb.st_mtim.tv_nsec));
      }
    }
  }
  return snapfs::sha256Hex(data);
}

}  // namespace fq::service
