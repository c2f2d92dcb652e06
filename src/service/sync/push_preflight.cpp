// What a push would publish, read from local objects and refs only: the base
// of the outgoing range, its commits and new files, large files, tags, and the
// added lines of every outgoing commit.
#include <algorithm>
#include <charconv>
#include <climits>

#include "base/text.h"
#include "git/config.h"
#include "git/contentscan.h"
#include "git/objects.h"
#include "git/revisions.h"
#include "git/sync.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/sync/pushscan.h"
#include "service/sync/sync.h"

namespace fq::service {

namespace {


// Returns null while the work may go on. The long steps below call it between git commands, so a
// cancelled scan ends with an error and not with a partial report.
Err cancelled(const ctx::Context& c) {
  if (Err e = c.Error()) return apperr::New(apperr::Kind::Cancelled, kPreflightOp, "", e);
  return nullptr;
}

// The whole trimmed text must be one number: "12a", an empty string and a value beyond int64 all
// give no value.
std::optional<int64_t> parseCount(std::string_view s) {
  s = base::TrimSpace(s);
  int64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return n;
}

// Both fields are empty when no base was found; callers test the name to tell whether the commit
// is a real base.
struct baseChoice {
  std::string commit;
  std::string name;
};

// The nearest point where the head's history meets a remote-tracking ref of
// the target remote. Another remote's refs say nothing of what the target
// has: a commit that only a backup remote holds still goes out.
baseChoice preflightRemoteBase(const ctx::Context& c, const git::Runner& r, const std::string& head,
                               const std::string& remote) {
  // The closing slash keeps the remote "origin" from matching the refs of "origin2".
  const std::string prefix = "refs/remotes/" + remote + "/";
  auto refs = git::RemoteTrackingRefNames(c, r);
  // Without refs there is no base, which widens the scan to the full history instead of failing
  // it.
  if (!refs.ok()) return {};
  baseChoice best;
  int64_t bestCount = INT64_MAX;
  int examined = 0;
  for (const std::string& ref : *refs) {
    // Bounds the git calls made in a repository with many refs. Only refs of this remote count
    // towards the 64, and the best one found so far is used.
    if (examined >= 64) break;
    if (base::HasSuffix(ref, "/HEAD") || !base::HasPrefix(ref, prefix)) continue;
    ++examined;
    // The empty result carries no error; the cancellation surfaces in scanPushRange, which the
    // callers run next.
    if (c.IsDone()) return {};
    auto mb = git::MergeBase(c, r, head, ref);
    const std::string m = mb.ok() ? *mb : std::string();
    // No merge base means unrelated history. A merge base equal to head would make an empty range,
    // so that ref is not used as the base.
    if (m.empty() || m == head) continue;
    auto count = git::CountCommits(c, r, m + ".." + head);
    // The fewest outgoing commits win: if head is 12 commits past its meeting point with main and
    // 3 past that with dev, dev becomes the base. On a tie the earlier ref stays.
    if (!count.ok() || *count >= bestCount) continue;
    bestCount = *count;
    best.commit = m;
    // Keeps the remote in the name, so refs/remotes/origin/main is shown as origin/main.
    best.name = ref.substr(std::string_view("refs/remotes/").size());
  }
  return best;
}

// Published means on the target remote as far as its tracking refs tell.
Result<bool> preflightCommitPublished(const ctx::Context& c, const git::Runner& r, const std::string& commit,
                                      const std::string& remote) {
  // False is the cautious answer, since the callers then scan the commit.
  if (commit.empty()) return false;
  // A name with glob characters is no configured remote and would match others' refs.
  if (remote.empty() || remote.find_first_of("*?[\\") != std::string::npos) return false;
  auto reachable = git::ReachableFromRemote(c, r, commit, remote);
  if (!reachable.ok()) return classify(c, kPreflightOp, reachable.error());
  return *reachable;
}

// Added files of the range that are at least the threshold and not stored through LFS.
Result<std::vector<preflightBlob>> preflightLargeFiles(const ctx::Context& c, const git::Runner& r,
                                                       const std::string& head,
                                                       const std::vector<std::string>& paths, int64_t threshold) {
  // Holds the paths in the order of the request lines, so answer i belongs to asked[i]. The
  // pointers refer into paths, which must not change meanwhile.
  std::vector<const std::string*> asked;
  std::string input;
  for (const auto& p : paths) {
    // A line break inside a path would split one request into two and shift every later answer
    // onto the wrong file. The explicit length 3 is needed to include the NUL in the search set.
    if (p.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos) continue;
    asked.push_back(&p);
    // Names the blob through the tree of head, so the size is that of the pushed version and not
    // of the working copy.
    input += head + ":" + p + "\n";
  }
  if (input.empty()) return std::vector<preflightBlob>{};
  if (Err e = cancelled(c)) return e;
  auto sizes = git::BatchCheck(c, r, input);
  if (!sizes.ok()) return classify(c, kPreflightOp, sizes.error());
  std::string_view out = *sizes;
  if (!out.empty() && out.back() == '\n') out.remove_suffix(1);
  std::vector<preflightBlob> candidates;
  size_t pos = 0;
  // Reads one answer line per request. The test on pos ends the loop if there are fewer lines than
  // requests.
  for (size_t i = 0; i < asked.size() && pos <= out.size(); ++i) {
    size_t nl = out.find('\n', pos);
    if (nl == std::string_view::npos) nl = out.size();
    std::string_view line = out.substr(pos, nl - pos);
    pos = nl + 1;
    std::vector<std::string_view> f;
    size_t s = 0;
    while (s < line.size()) {
      while (s < line.size() && (line[s] == ' ' || line[s] == '\t')) ++s;
      size_t e = s;
      while (e < line.size() && line[e] != ' ' && line[e] != '\t') ++e;
      if (e > s) f.push_back(line.substr(s, e - s));
      s = e;
    }
    // Expects an id, a type and a size, as in "<id> blob 2048". Answers with fewer fields or
    // another type name no file to measure.
    if (f.size() <= 2 || f[1] != "blob") continue;
    auto size = parseCount(f[2]);
    // The threshold itself counts as large.
    if (size && *size >= threshold) candidates.push_back({*asked[i], *size});
  }
  if (candidates.empty()) return candidates;
  std::vector<std::string> candidatePaths;
  for (const auto& b : candidates) candidatePaths.push_back(b.path);
  // Asked only about files already over the threshold, so the usual push skips this lookup. A
  // failure stops the scan, because the report could not tell LFS files from plain ones.
  auto lfs = git::LFSFilteredPaths(c, r, candidatePaths);
  if (!lfs.ok()) return apperr::New(apperr::Kind::PushPreflightUnsupported, kPreflightOp, "", lfs.error());
  std::vector<preflightBlob> large;
  for (auto& b : candidates)
    if (std::find(lfs->begin(), lfs->end(), b.path) == lfs->end()) large.push_back(std::move(b));
  return large;
}

// Feeds the scanner one streamed command's lines; `stream` runs the command.
template <class StreamFn>
Err streamInto(const ctx::Context& c, preflightLineScanner& scanner, StreamFn stream) {
  // Finish runs only after the stream ended without error; on failure the error goes up and the
  // scanner is left unfinished.
  Err e = stream([&scanner](std::string_view line) { return scanner.Line(line); });
  if (e) return classify(c, kPreflightOp, e);
  scanner.Finish();
  return nullptr;
}

// The added lines of base..head, then every outgoing commit's own patch: a
// secret added in one commit and removed in a later one is still in what the
// push publishes.
Err preflightScanContent(const ctx::Context& c, const git::Runner& r, const std::string& base,
                         const std::string& head, bool hasBase, int commits, model::PushPreflight& report) {
  // One map serves both passes, so the per-path counts of the first carry over into the second.
  std::map<std::string, int> perPath;
  {
    preflightLineScanner ends(report, perPath, false);
    auto diff = [&](const git::LineFunc& line) { return git::StreamScanDiff(c, r, base, head, line); };
    if (Err e = streamInto(c, ends, diff)) return e;
  }
  if (Err e = cancelled(c)) return e;
  // A tagged tree has no history and passes 0, so only its content is scanned.
  if (commits > 0) {
    preflightLineScanner each(report, perPath, true);
    // Without a base, the variable base holds the empty tree, which is no commit and cannot start
    // a commit range. Naming head alone walks its whole history.
    const std::string range = hasBase ? base + ".." + head : head;
    auto patches = [&](const git::LineFunc& line) { return git::StreamScanPatches(c, r, range, commits, line); };
    if (Err e = streamInto(c, each, patches)) return e;
  }
  return cancelled(c);
}

// The files `head` adds over `base`, at most the scan's file limit: past it
// the report says the scan is incomplete instead of passing over them silently.
Result<std::vector<std::string>> preflightAddedFiles(const ctx::Context& c, const git::Runner& r,
                                                     const std::string& base, const std::string& head,
                                                     model::PushPreflight& report) {
  auto names = git::AddedFiles(c, r, base, head);
  if (!names.ok()) return classify(c, kPreflightOp, names.error());
  std::vector<std::string> added = std::move(*names);
  // Exactly the limit is still complete; one file more cuts the list and adds the warning. Callers
  // count and measure only the files that remain.
  if (added.size() > static_cast<size_t>(kPreflightMaxFiles)) {
    added.resize(kPreflightMaxFiles);
    report.Truncated = true;
    addPreflightIssue(report, {"warn", "push_preflight_incomplete", "", 0, "files", 0});
  }
  return added;
}

// The id depends on the repository's hash format, so it is obtained through git. An empty answer
// is an error here, because callers use the id as the base of a diff.
Result<std::string> emptyTree(const ctx::Context& c, const git::Runner& r) {
  auto tree = git::EmptyTree(c, r);
  if (!tree.ok()) return classify(c, kPreflightOp, tree.error());
  std::string id = std::move(*tree);
  if (id.empty()) return apperr::New(apperr::Kind::PushPreflightUnsupported, kPreflightOp, "cannot resolve the empty tree");
  return id;
}

// A tag that names a blob or a tree publishes that object with no commit
// around it: all of it is new content. A blob has no path of its own, so its
// findings name the tag.
Err scanTagObject(const ctx::Context& c, const git::Runner& r, const preflightTagRef& tag, int64_t threshold,
                  model::PushPreflight& report) {
  if (Err e = cancelled(c)) return e;
  if (tag.type == "tree") {
    // Compared with the empty tree, every file in the tagged tree shows up as added.
    auto empty = emptyTree(c, r);
    if (!empty.ok()) return empty.error();
    auto listed = preflightAddedFiles(c, r, *empty, tag.commit, report);
    if (!listed.ok()) return listed.error();
    std::vector<std::string> added = std::move(*listed);
    report.Files = static_cast<int>(added.size());
    // A tree id works before the colon just as a commit id does, so the same lookup serves.
    auto large = preflightLargeFiles(c, r, tag.commit, added, threshold);
    if (!large.ok()) return large.error();
    for (const auto& b : *large) {
      addPreflightIssue(report, {"warn", "push_preflight_large_file", b.path, 0, preflightMiB(b.size), b.size});
    }
    return preflightScanContent(c, r, *empty, tag.commit, false, 0, report);
  }
  const std::string path = "refs/tags/" + tag.name;
  report.Files = 1;
  // A single request gives a single line, whose last field is the size. If that field is no
  // number, the size warning is left out and the content is still scanned.
  auto size = git::BatchCheck(c, r, tag.commit + "\n");
  if (!size.ok()) return classify(c, kPreflightOp, size.error());
  std::string_view line = base::TrimSpace(*size);
  if (auto sp = line.rfind(' '); sp != std::string_view::npos) {
    auto n = parseCount(line.substr(sp + 1));
    if (n && *n >= threshold) {
      addPreflightIssue(report, {"warn", "push_preflight_large_file", path, 0, preflightMiB(*n), *n});
    }
  }
  std::map<std::string, int> perPath;
  preflightLineScanner scanner(report, perPath, false);
  // A raw blob has no diff headers, so the path is announced here and each line goes in through
  // AddedLine instead of Line.
  scanner.BeginAddedFile(path);
  Err e = git::StreamBlob(c, r, tag.commit, [&scanner](std::string_view l) { return scanner.AddedLine(l); });
  if (e) return classify(c, kPreflightOp, e);
  scanner.Finish();
  return cancelled(c);
}

}  // namespace

// Reads the configuration on each call, so a changed setting applies to the next lookup; without a
// configuration the limit is 10 MB.
int64_t Git::preflightLargeFileBytes() const {
  return preflightThresholdBytes(cfg_ ? cfg_->Snapshot().Git.PushLargeFileMB : 10);
}

// Fills the report for one outgoing range: counts, large files, then content. An empty base must
// come with hasBase false; it is replaced by the empty tree, which suits the diffs, while the
// commit walks use head alone.
Err Git::scanPushRange(const ctx::Context& c, repoState& st, std::string base, const std::string& head, bool hasBase,
                       bool shallow, model::PushPreflight& report) {
  const git::Runner& r = st.runner;
  if (shallow) {
    // A shallow clone lacks part of its history, so the commits and the base found here may not be
    // the whole picture.
    report.Incomplete = true;
    addPreflightIssue(report, {"warn", "push_preflight_incomplete", "", 0, "shallow", 0});
  }
  if (base.empty()) {
    auto tree = emptyTree(c, r);
    if (!tree.ok()) return tree.error();
    base = std::move(*tree);
  }
  if (Err e = cancelled(c)) return e;
  // Counting to one past the limit is enough to tell a full range from an overlong one, without
  // walking all of a long history.
  auto count = git::CountCommits(c, r, hasBase ? base + ".." + head : head, kPreflightMaxCommits + 1);
  if (!count.ok()) return classify(c, kPreflightOp, count.error());
  report.Commits = static_cast<int>(*count);
  if (*count > kPreflightMaxCommits) {
    // Only the newest commits' own patches are read below: what an older one
    // added and a later one removed was not seen.
    report.Commits = kPreflightMaxCommits;
    report.Truncated = true;
    addPreflightIssue(report, {"warn", "push_preflight_incomplete", "", 0, "commits", 0});
  }
  if (Err e = cancelled(c)) return e;
  auto listed = preflightAddedFiles(c, r, base, head, report);
  if (!listed.ok()) return listed.error();
  std::vector<std::string> added = std::move(*listed);
  report.Files = static_cast<int>(added.size());
  if (Err e = cancelled(c)) return e;
  // Sizes are read at head, so a large file added and removed again within the range is not among
  // them.
  auto large = preflightLargeFiles(c, r, head, added, preflightLargeFileBytes());
  if (!large.ok()) return large.error();
  for (const auto& b : *large) {
    addPreflightIssue(report, {"warn", "push_preflight_large_file", b.path, 0, preflightMiB(b.size), b.size});
  }
  if (Err e = cancelled(c)) return e;
  // Passes the capped count, which limits how many patches are read. At 0 the patch pass is
  // skipped and only the end-to-end diff runs.
  if (Err e = preflightScanContent(c, r, base, head, hasBase, report.Commits, report)) return e;
  return cancelled(c);
}

// Looks for the base in three steps, from the most specific to the widest: the upstream of the
// checked-out branch, the tracking ref of the same name, then the nearest meeting point with any
// ref of the remote. A later step runs only while the commit is still empty.
Err Git::preflightBranchReport(const ctx::Context& c, repoState& st, const model::PushTarget& t,
                               const std::string& head, bool shallow, model::PushPreflight& report) {
  const git::Runner& r = st.runner;
  report.Kind = t.Kind;
  report.Remote = t.Remote;
  report.Branch = t.Branch;
  baseChoice base;
  if (model::ParsePushKind(t.Kind) == model::PushKind::Branch) {
    auto cur = git::SymbolicTarget(c, r, "HEAD");
    const std::string current = cur.ok() ? *cur : std::string();
    // The lookups below concern the checked-out branch, so they say nothing about another branch
    // being pushed. When HEAD names no branch, current is empty.
    if (t.Branch == current) {
      const git::UpstreamInfo up = git::Upstream(c, r);
      // An upstream on another remote does not show what the target remote already has.
      if (up.Exists && !up.Branch.empty() && up.Remote == t.Remote) {
        base.commit = preflightCommit(c, r, "@{upstream}");
        if (!base.commit.empty()) base.name = up.Remote + "/" + up.Branch;
      }
    }
  }
  if (base.commit.empty()) {
    base.commit = preflightCommit(c, r, "refs/remotes/" + t.Remote + "/" + t.Branch);
    base.name = base.commit.empty() ? std::string() : t.Remote + "/" + t.Branch;
  }
  // Typical for a new branch: with no ref of its own on the remote, a branch cut from origin/main
  // is measured from where it left main.
  if (base.commit.empty()) base = preflightRemoteBase(c, r, head, t.Remote);
  report.Base = base.name;
  // The name stands for the base here: an empty one tells the scan that there is no base commit.
  return scanPushRange(c, st, base.commit, head, !base.name.empty(), shallow, report);
}

namespace {

// The cast assigns only the PushScan part of the report, leaving out its tag list, so an entry
// never nests other entries. Call it after the scan, since it copies the results as they stand.
model::PushPreflightTag tagEntry(const preflightTagRef& tag, const model::PushPreflight& r) {
  model::PushPreflightTag e;
  static_cast<model::PushScan&>(e) = r;
  e.Name = tag.name;
  e.Commit = tag.commit;
  return e;
}

}  // namespace

Err Git::preflightTagReport(const ctx::Context& c, repoState& st, const model::PushTarget& t, const std::string& head,
                            bool shallow, model::PushPreflight& report) {
  report.Kind = "tag";
  report.Remote = t.Remote;
  report.Tag = t.Tag;
  report.TagsScanned = 1;
  auto [object, type] = preflightObject(c, st.runner, head);
  // Such an object has no commits, so neither the published check nor a base applies to it.
  if (type == "blob" || type == "tree") {
    const preflightTagRef ref{t.Tag, head, type};
    if (Err e = scanTagObject(c, st.runner, ref, preflightLargeFileBytes(), report)) return e;
    report.Tags.push_back(tagEntry(ref, report));
    return nullptr;
  }
  auto published = preflightCommitPublished(c, st.runner, head, t.Remote);
  if (!published.ok()) return published.error();
  // The remote's tracking refs already reach this commit, so nothing is scanned and the entry
  // carries no findings.
  if (*published) {
    model::PushPreflightTag e;
    e.Name = t.Tag;
    e.Commit = head;
    e.Published = true;
    report.Tags.push_back(std::move(e));
    return nullptr;
  }
  baseChoice base = preflightRemoteBase(c, st.runner, head, t.Remote);
  report.Base = base.name;
  if (Err e = scanPushRange(c, st, base.commit, head, !base.name.empty(), shallow, report)) return e;
  // Added last, so that the entry repeats the finished counts of the report.
  report.Tags.push_back(tagEntry({t.Tag, head}, report));
  return nullptr;
}

// Scans each unpublished tag into a report of its own and adds up the results afterwards. Tags
// that share unpublished commits each report the findings in them, so the totals count such
// findings once per tag.
Err Git::preflightAllTagsReport(const ctx::Context& c, repoState& st, const model::PushTarget& t, bool shallow,
                                model::PushPreflight& report) {
  report.Kind = "tags";
  report.Remote = t.Remote;
  auto tags = preflightTagList(c, st.runner);
  if (!tags.ok()) return tags.error();
  report.Incomplete = shallow;
  if (shallow) addPreflightIssue(report, {"warn", "push_preflight_incomplete", "", 0, "shallow", 0});
  for (const auto& tag : *tags) {
    if (Err e = cancelled(c)) return e;
    // A blob or a tree is no commit any remote-tracking ref is known to hold.
    const bool commit = tag.type == "commit";
    auto published = commit ? preflightCommitPublished(c, st.runner, tag.commit, t.Remote) : Result<bool>(false);
    if (!published.ok()) return published.error();
    if (*published) {
      model::PushPreflightTag e;
      e.Name = tag.name;
      e.Commit = tag.commit;
      e.Published = true;
      report.Tags.push_back(std::move(e));
      continue;
    }
    // Published tags were listed above without this test, but they do fill the 100 entries. With
    // 25 unpublished tags and no others, 20 are scanned, 5 are counted as skipped and the report
    // is marked truncated.
    if (report.TagsScanned >= 20 || report.Tags.size() >= 100) {
      ++report.TagsSkipped;
      report.Truncated = true;
      continue;
    }
    // Fresh for every tag, so the counts of one do not leak into the entry of the next.
    model::PushPreflight own;
    if (!commit) {
      if (Err e = scanTagObject(c, st.runner, tag, preflightLargeFileBytes(), own)) return e;
      report.Tags.push_back(tagEntry(tag, own));
      ++report.TagsScanned;
      continue;
    }
    baseChoice base = preflightRemoteBase(c, st.runner, tag.commit, t.Remote);
    own.Base = base.name;
    if (Err e = scanPushRange(c, st, base.commit, tag.commit, !base.name.empty(), shallow, own)) return e;
    report.Tags.push_back(tagEntry(tag, own));
    ++report.TagsScanned;
  }
  // Only findings and the two flags are summed up; commit and file counts stay with each entry.
  // The flags are or-ed to keep what was set before this loop.
  for (const auto& e : report.Tags) {
    report.Blocking += e.Blocking;
    report.Warnings += e.Warnings;
    report.Truncated = report.Truncated || e.Truncated;
    report.Incomplete = report.Incomplete || e.Incomplete;
  }
  // One warning covers all skipped tags, whatever their number, so a push that leaves tags
  // unscanned does not pass without notice.
  if (report.TagsSkipped > 0) addPreflightIssue(report, {"warn", "push_preflight_incomplete", "", 0, "tags", 0});
  logger_.Info("push preflight scanned tags", {{"remote", report.Remote},
                                               {"scanned", report.TagsScanned},
                                               {"skipped", report.TagsSkipped},
                                               {"blocking", report.Blocking},
                                               {"warnings", report.Warnings},
                                               {"truncated", report.Truncated}});
  return nullptr;
}

// The one scan behind preparing, confirming and the gate, so their reports can be compared by
// digest. It picks the report by kind, and whatever is neither a single tag nor all tags is
// handled as a branch.
Result<preflightScan> Git::pushPreflightReport(const ctx::Context& c, repoState& st, const model::PushTarget& target) {
  if (Err e = cancelled(c)) return e;
  const git::Runner& r = st.runner;
  auto promisor = git::HasPromisorRemote(c, r);
  if (!promisor.ok()) return classify(c, kPreflightOp, promisor.error());
  // Reading a missing object in a partial clone would make git fetch it, while this scan is meant
  // to use local data only. The check therefore comes before any object is read.
  if (*promisor) {
    return apperr::New(apperr::Kind::PushPreflightUnsupported, kPreflightOp,
                       "partial clone needs network access to read missing objects");
  }
  auto resolved = preflightResolveTarget(c, r, target);
  if (!resolved.ok()) return resolved.error();
  if (Err e = cancelled(c)) return e;
  auto shallowOut = git::IsShallow(c, r);
  if (!shallowOut.ok()) return classify(c, kPreflightOp, shallowOut.error());
  const bool shallow = *shallowOut;

  preflightScan scan;
  // Branch and single-tag scans work from this commit id and not from the name, so a ref that
  // moves during the scan does not change what is read.
  scan.head = resolved->Commit;
  scan.target = resolved->Target;
  const model::PushTarget& t = scan.target;
  const model::PushKind kind = model::ParsePushKind(t.Kind);
  if (kind == model::PushKind::Tag) {
    if (Err e = preflightTagReport(c, st, t, scan.head, shallow, scan.report)) return e;
    return scan;
  }
  if (kind == model::PushKind::Tags) {
    if (Err e = preflightAllTagsReport(c, st, t, shallow, scan.report)) return e;
    return scan;
  }
  if (Err e = preflightBranchReport(c, st, t, scan.head, shallow, scan.report)) return e;
  const model::PushPreflight& rep = scan.report;
  logger_.Info("push preflight scanned", {{"kind", rep.Kind},
                                          {"remote", rep.Remote},
                                          {"branch", rep.Branch},
                                          {"commits", rep.Commits},
                                          {"files", rep.Files},
                                          {"blocking", rep.Blocking},
                                          {"warnings", rep.Warnings},
                                          {"truncated", rep.Truncated}});
  return scan;
}

// A clean report gets its token at once. Otherwise the token is left unset and the caller has to
// go through ConfirmPush with this plan.
Result<model::PushPlan> Sync::PreparePush(const ctx::Context& c, const std::string& id,
                                         const model::PushTarget& target) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit()) return apperr::New(apperr::Kind::GitNotRepo, kPreflightOp, "no git repository");
  auto scan = git_->pushPreflightReport(c, st, target);
  if (!scan.ok()) return scan.error();
  model::PushPlan plan;
  plan.RepoID = id;
  // Stores the resolved target, not the requested one, because ConfirmPush compares it with a
  // freshly resolved target.
  plan.Target = scan->target;
  plan.Report = std::move(scan->report);
  plan.Head = scan->head;
  // Uses the plan's copy, since the report was moved out of the scan above.
  if (plan.Report.Clean()) {
    auto token = git_->mintPushApproval(id, plan.Head, "clean", plan.Target, plan.Report);
    if (!token.ok()) return token.error();
    plan.Approval.Token = *token;
  }
  return plan;
}

// Offers only the report of a branch push. Any token that PreparePush minted is dropped with the
// plan, so this result cannot approve a push.
Result<model::PushPreflight> Sync::PushPreflight(const ctx::Context& c, const std::string& id,
                                                const std::string& remote, const std::string& branch) {
  model::PushTarget t;
  t.Kind = "branch";
  t.Remote = remote;
  t.Branch = branch;
  auto plan = PreparePush(c, id, t);
  if (!plan.ok()) return plan.error();
  return std::move(plan->Report);
}

}  // namespace fq::service
