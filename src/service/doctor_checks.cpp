// The repository doctor's eight checks. Each bounds its own work and runs
// every command under the caller's context.
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <unordered_map>

#include "base/text.h"
#include "git/sync.h"
#include "service/classify.h"
#include "service/git.h"
#include "service/repotools.h"

namespace fq::service {

namespace {

using Findings = std::vector<model::DoctorFinding>;

// Turns the text output of git commands into doctor findings, one function for each check. A check
// takes the open repository state, parses what git prints line by line and returns a list, which
// is empty when there is nothing to report, or an error passed through doctorGit. The checks do
// not call one another, so their order does not matter here; doctorLargest alone also writes to
// the shared report. The limits below cap how much is read, kept and shown.
constexpr size_t kFsckLines = 64;
constexpr size_t kFsckLineBytes = 300;
constexpr size_t kFsckItems = 10;
constexpr size_t kFsckDetailBytes = 8192;
// Reaching this number stops the object listing, so a repository with exactly 50000 objects is
// also reported as limited.
constexpr size_t kObjectCap = 50000;
// 1048576 bytes. The bound is inclusive: a file or blob of exactly this size counts as large, in
// history and in the work tree alike.
constexpr int64_t kLargeBytes = 1 << 20;
constexpr size_t kTopItems = 20;
constexpr int kUntrackedPaths = 2000;
constexpr int64_t kLooseObjects = 1000;

// Items, Detail and ActionRef stay at their defaults for the caller to fill. With no action given,
// the finding carries an empty one.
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

// Gives a failure from any check the same operation name, "git.doctor".
Err doctorGit(const ctx::Context& c, const Err& e) { return classify(c, "git.doctor", e); }

}  // namespace

// A failed exit is not an error by itself, because fsck also exits non-zero when it finds damage.
// Only a failure without any output is returned as an error; otherwise the output becomes the
// finding.
Result<Findings> doctorFSCK(const ctx::Context& c, repoState& st) {
  git::RunResult r = st.runner.Run(c, {"fsck", "--no-progress", "--no-dangling"});
  // Checked before the output is judged, so that a run cut short by its context is not reported as
  // a damaged repository.
  if (Err e = doctorContext(c)) return e;
  const std::string text(base::TrimSpace(r.Stdout + "\n" + r.Stderr));
  const bool failed = !r.ok();
  if (failed && text.empty()) return doctorGit(c, r.Err);
  int errors = 0, warnings = 0, problems = 0;
  std::vector<std::string> kept;
  for (std::string_view raw : base::Split(text, '\n')) {
    const std::string_view line = base::TrimSpace(raw);
    if (line.empty()) continue;
    const std::string lower = base::ToLowerASCII(line);
    if (base::HasPrefix(lower, "error")) {
      ++errors;
    } else if (base::HasPrefix(lower, "warning")) {
      ++warnings;
    }
    // Wider than the two counters above: "missing blob ..." adds to problems but to neither errors
    // nor warnings. The break counts a line once at most.
    for (std::string_view p : {"error", "warning", "missing", "broken", "bad "}) {
      if (base::HasPrefix(lower, p)) {
        ++problems;
        break;
      }
    }
    // The cap limits only what is kept for display. Counting goes on past it, so the totals cover
    // the whole output.
    if (kept.size() < kFsckLines) kept.push_back(doctorTruncate(line, kFsckLineBytes));
  }
  if (problems == 0 && !failed) return Findings{};
  auto f = finding("fsck", errors > 0 || failed ? "danger" : "warning", "fsck.problems", 0, "fsck");
  // Takes the first non-zero of errors, warnings and problems, then the number of kept lines. A
  // failed run that prints only "fatal: x" matches no prefix, so it gets danger with a count of 1.
  f.Count = errors > 0 ? errors : warnings > 0 ? warnings : problems > 0 ? problems : static_cast<int64_t>(kept.size());
  for (size_t i = 0; i < kept.size() && i < kFsckItems; ++i) f.Items.push_back({kept[i], 0});
  f.Detail = doctorTruncate(base::Join(kept, "\n"), kFsckDetailBytes);
  return Findings{std::move(f)};
}

// Up to three independent findings from one count-objects call. Garbage and packable objects are
// reported from the first one, loose objects only from 1000, since some are normal in daily work.
Result<Findings> RepoTools::doctorObjects(const ctx::Context& c, repoState& st) {
  auto out = st.runner.Output(c, {"count-objects", "-vH"});
  if (!out.ok()) return doctorGit(c, out.error());
  const model::RepoStats s = ParseRepoStats(*out);
  Findings list;
  if (s.Garbage >= 1) list.push_back(finding("objects", "warning", "objects.garbage", s.Garbage, "gc"));
  if (s.PrunePackable >= 1) list.push_back(finding("objects", "info", "objects.packable", s.PrunePackable, "gc"));
  if (s.Count >= kLooseObjects) {
    list.push_back(finding("objects", "info", "objects.loose", s.Count, "gc"));
    // The -H flag makes git print sizes in readable units, so this text is for display and not for
    // arithmetic.
    list.back().Detail = s.Size;
  }
  return list;
}

// Works in two passes: rev-list names the reachable objects with their paths, then a single
// cat-file process gives type and size for all of them. The report is updated only once the
// listing has succeeded.
Result<Findings> RepoTools::doctorLargest(const ctx::Context& c, repoState& st, model::DoctorReport& report) {
  std::vector<std::pair<std::string, std::string>> objects;
  objects.reserve(4096);
  bool limited = false;
  Err e = st.runner.StreamStdout(
      c,
      [&](std::string_view raw) {
        const std::string_view line = base::TrimSpace(raw);
        if (line.empty()) return true;
        const size_t sp = line.find(' ');
        // Commits are listed as a bare id without a space. find then returns npos, and substr(0,
        // npos) yields the whole line.
        const std::string_view oid = line.substr(0, sp);
        // Object ids are 40 hex digits with SHA-1 and 64 with SHA-256; a line starting with
        // anything else is skipped.
        if (oid.size() != 40 && oid.size() != 64) return true;
        objects.emplace_back(oid, sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1));
        if (objects.size() >= kObjectCap) {
          limited = true;
          return false;
        }
        return true;
      },
      {"rev-list", "--objects", "--all"});
  if (e) return doctorGit(c, e);
  report.Scanned = static_cast<int>(objects.size());
  // Combined with the old value so that a limit already noted in the report is not cleared.
  report.Limited = report.Limited || limited;
  if (objects.empty()) return Findings{};
  // The cat-file reply carries no paths, so they are looked up again by object id.
  std::unordered_map<std::string, std::string> pathOf;
  pathOf.reserve(objects.size());
  std::string input;
  input.reserve(objects.size() * 41);
  for (auto& [oid, path] : objects) {
    input += oid;
    input += '\n';
    pathOf[oid] = path;
  }
  git::RunResult r = st.runner.RunStdin(
      c, input, {"cat-file", "--batch-check=%(objectname) %(objecttype) %(objectsize)"});
  if (r.Err) return doctorGit(c, r.Err);
  std::vector<model::DoctorItem> blobs;
  blobs.reserve(16);
  for (std::string_view line : base::Split(r.Stdout, '\n')) {
    std::vector<std::string_view> fields;
    size_t pos = 0;
    // Splits off at most three fields on blanks. A reply such as "<id> missing" gives only two and
    // is dropped below, as are commits, trees and tags.
    while (pos < line.size() && fields.size() < 3) {
      while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\r')) ++pos;
      size_t end = pos;
      while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
      if (end > pos) fields.push_back(line.substr(pos, end - pos));
      pos = end;
    }
    if (fields.size() < 3 || fields[1] != "blob") continue;
    int64_t size = 0;
    auto [end, ec] = std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), size);
    // The number must fill the entire field: from_chars would otherwise accept "12x" as 12.
    if (ec != std::errc() || end != fields[2].data() + fields[2].size() || size < kLargeBytes) continue;
    auto it = pathOf.find(std::string(fields[0]));
    blobs.push_back({it == pathOf.end() ? std::string() : it->second, size});
  }
  if (blobs.empty()) return Findings{};
  // Largest first, with equal sizes ordered by name so that the result is the same on every run.
  // It must come before the cut to kTopItems, or large blobs could be lost.
  std::sort(blobs.begin(), blobs.end(), [](const model::DoctorItem& a, const model::DoctorItem& b) {
    if (a.Size != b.Size) return a.Size > b.Size;
    return a.Name < b.Name;
  });
  if (blobs.size() > kTopItems) blobs.resize(kTopItems);
  // Counted after the cut, so the count is the number of items shown, 20 at most, and not the
  // number of large blobs found.
  auto f = finding("largest", "info", "objects.large", static_cast<int64_t>(blobs.size()));
  f.Items = std::move(blobs);
  return Findings{std::move(f)};
}

Result<Findings> RepoTools::doctorBranches(const ctx::Context& c, repoState& st) {
  // The full ref name tells branches from the "(HEAD detached at …)" entry
  // that git lists first when HEAD is detached.
  auto merged = st.runner.Output(c, {"branch", "--merged", "HEAD", "--format=%(refname)"});
  if (!merged.ok()) return doctorGit(c, merged.error());
  auto cur = st.runner.Output(c, {"symbolic-ref", "--short", "-q", "HEAD"});
  // symbolic-ref fails when HEAD is detached. That is no error here: the name stays empty and no
  // branch is held back as the current one.
  const std::string current = cur.ok() ? base::TrimSpaceCopy(*cur) : std::string();
  auto f = finding("branches", "info", "branches.merged", 0, "delete-merged");
  for (std::string_view raw : base::Split(*merged, '\n')) {
    std::string_view ref = base::TrimSpace(raw);
    if (!base::HasPrefix(ref, "refs/heads/")) continue;
    // 11 is the length of "refs/heads/", so "refs/heads/topic/a" becomes "topic/a".
    const std::string name(ref.substr(11));
    // The current branch is always merged into HEAD, so without this test it would be offered for
    // deletion.
    if (name.empty() || (!current.empty() && name == current)) continue;
    f.Items.push_back({name, 0});
  }
  if (f.Items.empty()) return Findings{};
  f.Count = static_cast<int64_t>(f.Items.size());
  return Findings{std::move(f)};
}

// Collects two kinds of findings: local branches whose upstream has gone, grouped by remote, and
// then stale remote-tracking refs, one finding for each remote that has some.
Result<Findings> RepoTools::doctorRefs(const ctx::Context& c, repoState& st) {
  auto out = st.runner.Output(
      c, {"for-each-ref", "refs/heads", "--format=%(refname:short)%09%(upstream:short)%09%(upstream:track)"});
  if (!out.ok()) return doctorGit(c, out.error());
  std::map<std::string, std::vector<model::DoctorItem>> byRemote;  // byte order of names
  for (std::string_view line : base::Split(*out, '\n')) {
    std::vector<std::string_view> f;
    size_t pos = 0;
    // Cuts at tabs and keeps empty fields, since a branch without an upstream leaves them empty.
    // "topic, origin/topic, [gone]" gives three fields; a blank line gives one and is skipped.
    for (;;) {
      const size_t tab = line.find('\t', pos);
      f.push_back(line.substr(pos, tab == std::string_view::npos ? std::string_view::npos : tab - pos));
      if (tab == std::string_view::npos) break;
      pos = tab + 1;
    }
    if (f.size() < 3) continue;
    const std::string branch = base::TrimSpaceCopy(f[0]), upstream = base::TrimSpaceCopy(f[1]);
    if (branch.empty() || upstream.empty()) continue;
    if (base::ToLowerASCII(base::TrimSpace(f[2])).find("gone") == std::string::npos) continue;
    // The upstream is in short form, so "origin/topic" is filed under "origin".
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
  auto remotes = st.runner.Output(c, {"remote"});
  if (!remotes.ok()) return doctorGit(c, remotes.error());
  std::vector<std::string> names;
  for (std::string_view line : base::Split(*remotes, '\n')) {
    // A name that looks like an option is dropped here and never reaches the git command of the
    // dry run.
    if (std::string name = base::TrimSpaceCopy(line); !name.empty() && !looksLikeOption(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& remote : names) {
    // The dry run asks the remote; one that cannot be reached has nothing
    // to say about its refs, and the other checks go on.
    auto stale = git::PrunableRefs(c, st.runner, remote);
    // Comes before the test of stale, so that an ended context stops the check instead of being
    // logged as a failure of each remaining remote.
    if (Err e = doctorContext(c)) return e;
    if (!stale.ok()) {
      logger_.Warn("stale remote-tracking refs not listed", {{"remote", remote}, {"error", stale.error()}});
      continue;
    }
    if (stale->empty()) continue;
    auto f = finding("refs", "warning", "refs.stale", static_cast<int64_t>(stale->size()), "prune-remote");
    // Every Ref has to start with "refs/remotes/"; "refs/remotes/origin/old" is shown as
    // "origin/old".
    for (const auto& v : *stale) f.Items.push_back({v.Ref.substr(std::string_view("refs/remotes/").size()), 0});
    f.ActionRef = remote;
    list.push_back(std::move(f));
  }
  return list;
}

Result<Findings> RepoTools::doctorClone(const ctx::Context& c, repoState& st) {
  // The value stored with the session is only the fallback for when git does not answer the
  // question below.
  bool shallow = st.repo.Shallow;
  if (auto out = st.runner.Output(c, {"rev-parse", "--is-shallow-repository"}); out.ok()) {
    shallow = base::TrimSpaceCopy(*out) == "true";
  }
  bool partial = false;
  auto promisor = st.runner.Output(c, {"config", "--get-regexp", "^remote\\..*\\.promisor$"});
  if (promisor.ok()) {
    const std::string keys = base::TrimSpaceCopy(*promisor);
    for (std::string_view line : base::Split(keys, '\n')) {
      // git prints key and value on one line, as in "remote.origin.promisor true". One such remote
      // is enough to make the clone partial.
      if (base::HasSuffix(base::ToLowerASCII(base::TrimSpace(line)), " true")) partial = true;
    }
  } else {
    const auto* ce = promisor.error().As<git::CommandError>();
    // git config exits with 1 when no key matches, which simply means no promisor remote. Any
    // other failure is returned.
    if (!ce || ce->ExitCode != 1) return doctorGit(c, promisor.error());
  }
  Findings list;
  if (shallow) list.push_back(finding("clone", "info", "clone.shallow", 1));
  if (partial) list.push_back(finding("clone", "info", "clone.partial", 1));
  return list;
}

// Yields one finding at most, and the order of the tests sets its priority: a missing installation
// hides pending files, and plain use is noted only when neither applies.
Result<Findings> RepoTools::doctorLFS(const ctx::Context& c, repoState& st) {
  const model::LFSHealth h = lfsHealth(c, st);
  if (!h.Used) return Findings{};
  if (!h.Installed) return Findings{finding("lfs", "warning", "lfs.missing", 1)};
  if (h.Pending > 0) return Findings{finding("lfs", "warning", "lfs.pending", h.Pending, "lfs-pull")};
  return Findings{finding("lfs", "info", "lfs.used", 1)};
}

Result<Findings> RepoTools::doctorUntracked(const ctx::Context& c, repoState& st) {
  // A bare repository has no work tree, so there is nothing to list.
  if (st.repo.Bare) return Findings{};
  git::Runner r = st.runner;
  // Set on a copy, so the session's runner keeps its folder. ls-files lists only below the folder
  // it runs in, and the paths are joined to the root further down.
  r.Dir = st.repo.Root;
  std::vector<model::DoctorItem> items;
  int seen = 0;
  Err e = r.StreamStdout(
      c,
      [&](std::string_view raw) {
        const std::string_view line = base::TrimSpace(raw);
        if (line.empty()) return true;
        if (++seen > kUntrackedPaths) return false;
        const std::string full = st.repo.Root + "/" + std::string(line);
        struct stat sb {};
        // lstat does not follow links, so a link to a large file is not counted. A file that
        // vanished since it was listed is skipped.
        if (::lstat(full.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode) || sb.st_size < kLargeBytes) return true;
        items.push_back({std::string(line), static_cast<int64_t>(sb.st_size)});
        // Stops at the twentieth hit: these are the first large files in git's order, not the
        // largest ones.
        return items.size() < kTopItems;
      },
      {"ls-files", "--full-name", "--others", "--exclude-standard"});
  if (e) return doctorGit(c, e);
  if (items.empty()) return Findings{};
  auto f = finding("untracked", "warning", "worktree.untracked-large", static_cast<int64_t>(items.size()));
  f.Items = std::move(items);
  return Findings{std::move(f)};
}

}  // namespace fq::service
