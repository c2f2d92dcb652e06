// The repository doctor's nine checks. Each bounds its own work and runs
// every command under the caller's context.
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <unordered_map>

#include "base/text.h"
#include "git/branches.h"
#include "git/config.h"
#include "git/lockfiles.h"
#include "git/worktree.h"
#include "git/maintenance.h"
#include "git/objects.h"
#include "git/remotes.h"
#include "git/revisions.h"
#include "git/status.h"
#include "git/sync.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/tools/repotools.h"

namespace fq::service {

namespace {

using Findings = std::vector<model::DoctorFinding>;

// These bound the fsck check in steps: up to 64 lines are kept, each cut to 300 bytes, the first
// 10 become items, and the joined text is cut to 8192 bytes. The last cut can still apply after
// the others, as 64 lines of 300 bytes make over 19,000.
constexpr size_t kFsckLines = 64;
constexpr size_t kFsckLineBytes = 300;
constexpr size_t kFsckItems = 10;
constexpr size_t kFsckDetailBytes = 8192;
constexpr size_t kObjectCap = 50000;
// Both size checks use this as an inclusive limit: a file of exactly 1,048,576 bytes counts as
// large.
constexpr int64_t kLargeBytes = 1 << 20;
constexpr size_t kTopItems = 20;
// Counts paths looked at, large or not, so a tree full of small untracked files ends the walk as
// well.
constexpr int kUntrackedPaths = 2000;
constexpr int64_t kLooseObjects = 1000;
// git holds a lock for a command's length; one this old outlived its command
// (a git that was killed or crashed), and every command that needs it fails.
constexpr auto kStaleLockAge = std::chrono::minutes(10);

// An empty action means the finding offers no fix. Callers that gather items first pass a count of
// 0 and set it once the items are known.
model::DoctorFinding finding(std::string check, std::string severity, std::string code, int64_t count,
                             model::DoctorAction action = {}) {
  model::DoctorFinding f;
  f.Check = std::move(check);
  f.Severity = std::move(severity);
  f.Code = std::move(code);
  f.Count = count;
  f.Action = std::move(action);
  return f;
}

Err doctorGit(const ctx::Context& c, const Err& e) { return classify(c, "git.doctor", e); }

}  // namespace

// Works from the text fsck printed as well as from its exit: output with a non-zero exit is a
// finding, and the check itself fails on a cancelled context or on a failure with no output at
// all.
Result<Findings> doctorFSCK(const ctx::Context& c, repoState& st) {
  git::RunResult r = git::Fsck(c, st.runner);
  // Must come before the output is judged: a run cut short by a cancel also counts as failed, and
  // its partial output would be reported as damage.
  if (Err e = doctorContext(c)) return e;
  // The newline between the streams keeps an unterminated last line of stdout from merging with
  // the first line of stderr. Trimming makes two silent streams an empty text.
  const std::string text(base::TrimSpace(r.Stdout + "\n" + r.Stderr));
  const bool failed = !r.ok();
  if (failed && text.empty()) return doctorGit(c, r.Err);
  int errors = 0, warnings = 0, problems = 0;
  std::vector<std::string> kept;
  for (std::string_view raw : base::Split(text, '\n')) {
    const std::string_view line = base::TrimSpace(raw);
    if (line.empty()) continue;
    // Matching ignores case, so "WARNING" counts, while the kept line stays as git wrote it.
    const std::string lower = base::ToLowerASCII(line);
    if (base::HasPrefix(lower, "error")) {
      ++errors;
    } else if (base::HasPrefix(lower, "warning")) {
      ++warnings;
    }
    // A line beginning with "error" adds to both errors and problems; "missing", "broken" and "bad
    // " add to problems alone. The space in "bad " keeps a word such as "badger" from matching,
    // and the break counts a line once.
    for (std::string_view p : {"error", "warning", "missing", "broken", "bad "}) {
      if (base::HasPrefix(lower, p)) {
        ++problems;
        break;
      }
    }
    // Lines that name no problem are kept too, as context for the detail. Counting goes on past
    // the cap: 100 "broken" lines give 100 problems, 64 kept lines and 10 items.
    if (kept.size() < kFsckLines) kept.push_back(doctorTruncate(line, kFsckLineBytes));
  }
  // A zero exit does not clear the result by itself: printed warnings still make a finding.
  if (problems == 0 && !failed) return Findings{};
  auto f = finding("fsck", errors > 0 || failed ? "danger" : "warning", "fsck.problems", 0, "fsck");
  // The count is that of the gravest class present, not a sum: 3 errors and 5 warnings give 3.
  // When fsck failed without a recognised line, the kept lines are counted, so a lone "notice"
  // gives 1.
  f.Count = errors > 0 ? errors : warnings > 0 ? warnings : problems > 0 ? problems : static_cast<int64_t>(kept.size());
  for (size_t i = 0; i < kept.size() && i < kFsckItems; ++i) f.Items.push_back({kept[i], 0});
  f.Detail = doctorTruncate(base::Join(kept, "\n"), kFsckDetailBytes);
  return Findings{std::move(f)};
}

// One reading of git's object counts feeds three independent findings, so a repository can have
// all of them at once; each offers the same gc.
Result<Findings> RepoTools::doctorObjects(const ctx::Context& c, repoState& st) {
  auto out = git::CountObjects(c, st.runner);
  if (!out.ok()) return doctorGit(c, out.error());
  const model::RepoStats s = ParseRepoStats(*out);
  Findings list;
  if (s.Garbage >= 1) list.push_back(finding("objects", "warning", "objects.garbage", s.Garbage, "gc"));
  if (s.PrunePackable >= 1) list.push_back(finding("objects", "info", "objects.packable", s.PrunePackable, "gc"));
  if (s.Count >= kLooseObjects) {
    list.push_back(finding("objects", "info", "objects.loose", s.Count, "gc"));
    // The size goes in as the text git printed, such as "48.00 KiB", with no conversion.
    list.back().Detail = s.Size;
  }
  return list;
}

// Joins two git answers on the object id: the listing of reachable objects gives paths, the batch
// query gives types and sizes. It also writes the scan's extent into the report, which the other
// checks here do not receive.
Result<Findings> RepoTools::doctorLargest(const ctx::Context& c, repoState& st, model::DoctorReport& report) {
  std::vector<std::pair<std::string, std::string>> objects;
  objects.reserve(4096);
  bool limited = false;
  Err e = git::StreamReachableObjects(
      c, st.runner,
      [&](std::string_view raw) {
        // The callback returns true to go on and false to end the listing; lines that do not fit
        // are passed over.
        const std::string_view line = base::TrimSpace(raw);
        if (line.empty()) return true;
        const size_t sp = line.find(' ');
        const std::string_view oid = line.substr(0, sp);
        // The lengths of a SHA-1 and a SHA-256 id in hex.
        if (oid.size() != 40 && oid.size() != 64) return true;
        // An object without a path has no space in its line. Without the npos case, sp + 1 would
        // wrap to 0 and the id would be taken for the path. Splitting at the first space keeps
        // spaces inside a path.
        objects.emplace_back(oid, sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1));
        // The object that reaches the cap is still kept, so a limited scan reports exactly 50,000.
        if (objects.size() >= kObjectCap) {
          limited = true;
          return false;
        }
        return true;
      });
  if (e) return doctorGit(c, e);
  // Set before the early returns, so the report tells how far the scan went even when it finds
  // nothing large.
  report.Scanned = static_cast<int>(objects.size());
  report.Limited = report.Limited || limited;
  if (objects.empty()) return Findings{};
  std::unordered_map<std::string, std::string> pathOf;
  pathOf.reserve(objects.size());
  std::string input;
  // Room for 40 hex digits and a newline per id; longer ids just make the string grow.
  input.reserve(objects.size() * 41);
  for (auto& [oid, path] : objects) {
    input += oid;
    input += '\n';
    pathOf[oid] = path;
  }
  auto sizes = git::BatchCheck(c, st.runner, input, "%(objectname) %(objecttype) %(objectsize)");
  if (!sizes.ok()) return doctorGit(c, sizes.error());
  std::vector<model::DoctorItem> blobs;
  blobs.reserve(16);
  for (std::string_view line : base::Split(*sizes, '\n')) {
    std::vector<std::string_view> fields;
    size_t pos = 0;
    while (pos < line.size() && fields.size() < 3) {
      while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\r')) ++pos;
      size_t end = pos;
      while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
      if (end > pos) fields.push_back(line.substr(pos, end - pos));
      pos = end;
    }
    // An id git cannot find is answered with two fields, "<id> missing", and drops out here, as do
    // commits, trees and tags.
    if (fields.size() < 3 || fields[1] != "blob") continue;
    int64_t size = 0;
    auto [end, ec] = std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), size);
    // The number must fill the whole field; from_chars alone would accept "12x" as 12.
    if (ec != std::errc() || end != fields[2].data() + fields[2].size() || size < kLargeBytes) continue;
    auto it = pathOf.find(std::string(fields[0]));
    blobs.push_back({it == pathOf.end() ? std::string() : it->second, size});
  }
  if (blobs.empty()) return Findings{};
  // Largest first, with the name settling ties so that equal sizes keep one order between runs.
  // The sort has to precede the cut to 20.
  std::sort(blobs.begin(), blobs.end(), [](const model::DoctorItem& a, const model::DoctorItem& b) {
    if (a.Size != b.Size) return a.Size > b.Size;
    return a.Name < b.Name;
  });
  if (blobs.size() > kTopItems) blobs.resize(kTopItems);
  // Counts the blobs listed, so it stops at 20 however many large ones exist.
  auto f = finding("largest", "info", "objects.large", static_cast<int64_t>(blobs.size()));
  f.Items = std::move(blobs);
  return Findings{std::move(f)};
}

Result<Findings> RepoTools::doctorBranches(const ctx::Context& c, repoState& st) {
  // The full ref name tells branches from the "(HEAD detached at …)" entry
  // that git lists first when HEAD is detached.
  auto merged = git::BranchesMergedIntoHead(c, st.runner);
  if (!merged.ok()) return doctorGit(c, merged.error());
  // A failed lookup is not an error here: a detached HEAD names no branch, and an empty current
  // then excludes nothing.
  auto cur = git::SymbolicTarget(c, st.runner, "HEAD");
  const std::string current = cur.ok() ? *cur : std::string();
  auto checkedOut = git::CheckedOutBranches(c, st.runner);
  if (!checkedOut.ok()) return doctorGit(c, checkedOut.error());
  auto f = finding("branches", "info", "branches.merged", 0, "delete-merged");
  for (std::string_view ref : *merged) {
    if (!base::HasPrefix(ref, "refs/heads/")) continue;
    // A worktree's checked-out branch is not for deleting.
    if (std::find(checkedOut->begin(), checkedOut->end(), ref) != checkedOut->end()) continue;
    // 11 is the length of "refs/heads/", checked above.
    const std::string name(ref.substr(11));
    if (name.empty() || (!current.empty() && name == current)) continue;
    f.Items.push_back({name, 0});
  }
  if (f.Items.empty()) return Findings{};
  f.Count = static_cast<int64_t>(f.Items.size());
  return Findings{std::move(f)};
}

// Reports two different states: branches whose upstream is gone, read from local data, and
// remote-tracking refs a prune would remove, for which each remote is asked.
Result<Findings> RepoTools::doctorRefs(const ctx::Context& c, repoState& st) {
  auto out = git::BranchUpstreams(c, st.runner);
  if (!out.ok()) return doctorGit(c, out.error());
  std::map<std::string, std::vector<model::DoctorItem>> byRemote;  // byte order of names
  for (const git::BranchUpstream& b : *out) {
    const std::string& branch = b.Branch;
    const std::string& upstream = b.Upstream;
    if (branch.empty() || upstream.empty()) continue;
    if (base::ToLowerASCII(b.Track).find("gone") == std::string::npos) continue;
    // "origin/feature" is grouped under "origin", giving one finding per remote.
    const std::string remote = upstream.substr(0, upstream.find('/'));
    if (remote.empty()) continue;
    byRemote[remote].push_back({branch, 0});
  }
  // A branch whose upstream is gone has no remote-tracking ref left to
  // prune: the prune is offered where it acts, on the refs its dry run names.
  Findings list;
  for (auto& [remote, items] : byRemote) {
    auto f = finding("refs", "warning", "refs.gone", static_cast<int64_t>(items.size()));
    f.Items = std::move(items);
    list.push_back(std::move(f));
  }
  auto remotes = git::RemoteNames(c, st.runner);
  if (!remotes.ok()) return doctorGit(c, remotes.error());
  std::vector<std::string> names;
  for (std::string& name : *remotes) {
    // Such a name could be read as an option on the git command line of the dry run.
    if (!looksLikeOption(name)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  for (const std::string& remote : names) {
    // The dry run asks the remote; one that cannot be reached has nothing
    // to say about its refs, and the other checks go on.
    auto stale = git::PrunableRefs(c, st.runner, remote);
    // Tested before the result, since a cancel also makes the dry run fail and would pass for an
    // unreachable remote.
    if (Err e = doctorContext(c)) return e;
    if (!stale.ok()) {
      logger_.Warn("stale remote-tracking refs not listed", {{"remote", remote}, {"error", stale.error()}});
      continue;
    }
    if (stale->empty()) continue;
    auto f = finding("refs", "warning", "refs.stale", static_cast<int64_t>(stale->size()), "prune-remote");
    // Relies on each ref starting with this prefix: "refs/remotes/origin/stale1" is shown as
    // "origin/stale1".
    for (const auto& v : *stale) f.Items.push_back({v.Ref.substr(std::string_view("refs/remotes/").size()), 0});
    // Tells the offered prune which remote it is for.
    f.ActionRef = remote;
    list.push_back(std::move(f));
  }
  return list;
}

Result<Findings> RepoTools::doctorClone(const ctx::Context& c, repoState& st) {
  // The stored flag is a fallback for when git gives no answer; a failed promisor query, in
  // contrast, fails the check.
  bool shallow = st.repo.Shallow;
  if (auto out = git::IsShallow(c, st.runner); out.ok()) shallow = *out;
  auto promisor = git::HasPromisorRemote(c, st.runner);
  if (!promisor.ok()) return doctorGit(c, promisor.error());
  const bool partial = *promisor;
  Findings list;
  if (shallow) list.push_back(finding("clone", "info", "clone.shallow", 1));
  if (partial) list.push_back(finding("clone", "info", "clone.partial", 1));
  return list;
}

// Yields at most one finding, by order of the tests: a missing LFS program hides pending files,
// and plain use is reported as information when neither applies.
Result<Findings> RepoTools::doctorLFS(const ctx::Context& c, repoState& st) {
  const model::LFSHealth h = lfsHealth(c, st);
  if (!h.Used) return Findings{};
  if (!h.Installed) return Findings{finding("lfs", "warning", "lfs.missing", 1)};
  if (h.Pending > 0) return Findings{finding("lfs", "warning", "lfs.pending", h.Pending, "lfs-pull")};
  return Findings{finding("lfs", "info", "lfs.used", 1)};
}

Result<Findings> RepoTools::doctorUntracked(const ctx::Context& c, repoState& st) {
  if (st.repo.Bare) return Findings{};
  git::Runner r = st.runner;
  // Running a copy of the runner at the root makes the listed paths relative to it, as the join
  // with Root below needs.
  r.Dir = st.repo.Root;
  std::vector<model::DoctorItem> items;
  int seen = 0;
  Err e = git::StreamUntrackedFiles(
      c, r,
      [&](std::string_view raw) {
        const std::string_view line = base::TrimSpace(raw);
        if (line.empty()) return true;
        if (++seen > kUntrackedPaths) return false;
        const std::string full = st.repo.Root + "/" + std::string(line);
        struct stat sb {};
        // lstat does not follow links, so a symlink to a large file is not counted. A file that
        // vanished since the listing is passed over.
        if (::lstat(full.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode) || sb.st_size < kLargeBytes) return true;
        items.push_back({std::string(line), static_cast<int64_t>(sb.st_size)});
        // Ends at the twentieth large file, so these are the first ones met in git's order, not
        // the largest.
        return items.size() < kTopItems;
      });
  if (e) return doctorGit(c, e);
  if (items.empty()) return Findings{};
  auto f = finding("untracked", "warning", "worktree.untracked-large", static_cast<int64_t>(items.size()));
  f.Items = std::move(items);
  return Findings{std::move(f)};
}

// Looks for locks in the git directory itself and asks git for the worktrees. The caller supplies
// the time against which lock ages are measured.
Result<Findings> RepoTools::doctorWorktrees(const ctx::Context& c, repoState& st,
                                            std::chrono::system_clock::time_point now) {
  Findings list;
  auto locks = git::LockFiles(st.repo.GitDir);
  if (!locks.ok()) return apperr::New(apperr::Kind::IO, "git.doctor", "", locks.error());
  auto stale = finding("worktrees", "warning", "worktree.stale-lock", 0);
  for (const git::LockFile& l : *locks) {
    // A lock exactly ten minutes old counts as stale; one dated in the future has a negative age
    // and does not.
    if (now - l.ModTime >= kStaleLockAge) stale.Items.push_back({l.Rel, 0});
  }
  if (!stale.Items.empty()) {
    stale.Count = static_cast<int64_t>(stale.Items.size());
    list.push_back(std::move(stale));
  }
  auto trees = git::Worktrees(c, st.runner);
  if (!trees.ok()) return doctorGit(c, trees.error());
  auto gone = finding("worktrees", "warning", "worktree.missing", 0);
  for (const git::WorktreeInfo& w : *trees) {
    // The bare entry and the worktree in use are left out even if marked stale.
    if (w.Stale && !w.Bare && !w.Current) gone.Items.push_back({w.Path, 0});
  }
  if (!gone.Items.empty()) {
    gone.Count = static_cast<int64_t>(gone.Items.size());
    list.push_back(std::move(gone));
  }
  return list;
}

}  // namespace fq::service
