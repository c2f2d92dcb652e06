// `make bench`: one measurement per performance goal, each ours beside the
// bare git command it stands on, on the repository scripts/bench.sh generates
// (FQ_BENCH_REPO; FQ_BENCH_DIFF names a saved 200,000-line diff text).
//   fq_bench                       every goal, printed as one table
//   fq_bench --first-parse FILE    one parse of FILE in this fresh process (MB/s)
//   fq_bench --commit-detail REV   the service's detail of REV, for a peak-memory figure
//   fq_bench push|split|conflict|blame   one group on a repository (or screen) of its own
//   fq_bench workbench             the changes queue's interface-thread figures and stage all
//   fq_bench detailpane|panels     the commit detail pane and batch outcome, the tool panels
//   fq_bench stashes               the stash pane's file list, on a repository of its own
//   fq_bench bisect                the bisect dialog while its command's output streams
//   fq_bench files|ai|forge|settings  the Files tab and quick open, the AI screens, the
//                                  pull-request screens, the settings window
//   fq_bench palette               pinyin matching, the command palette and the logs page
//   fq_bench workspace             the overview of 30 small repositories beside bare git, the
//                                  repository rail over a 5,000-repository catalogue
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "blame_bench.h"
#include "detailpane_bench.h"
#include "frames_bench.h"
#include <imgui.h>

#include "config/store.h"
#include "git/commitdetail.h"
#include "git/diff.h"
#include "git/log.h"
#include "git/refs.h"
#include "git/status.h"
#include "harness.h"
#include "model/graph.h"
#include "panels_bench.h"
#include "rooms_bench.h"
#include "service/changes/changes.h"
#include "service/sync/pushscan.h"
#include "service/core/git.h"
#include "service/history/historyarea.h"
#include "service/operations/operations.h"
#include "service/repositories/repositories.h"
#include "service/tools/repotools.h"
#include "service/rewriting/rewriting.h"
#include "service/changes/status.h"
#include "service/sync/sync.h"
#include "views/frame/testhost.h"
#include "workbench_bench.h"

namespace fq::bench {
namespace {

const char* env(const char* name) { return std::getenv(name); }

struct Session {
  std::shared_ptr<config::Store> cfg;
  std::shared_ptr<service::Git> git;
  std::shared_ptr<service::Changes> changes;
  std::shared_ptr<service::HistoryArea> history;
  std::shared_ptr<service::Sync> sync;
  std::string id;
  git::Runner runner;
};

std::unique_ptr<Session> openSession(const std::string& repo) {
  auto s = std::make_unique<Session>();
  s->cfg = std::make_shared<config::Store>("/nonexistent/settings.json", logging::Logger{});
  s->git = std::make_shared<service::Git>(s->cfg, service::GitDeps{}, logging::Logger{});
  s->changes = std::make_shared<service::Changes>(s->git);
  s->history = std::make_shared<service::HistoryArea>(s->git);
  s->sync = std::make_shared<service::Sync>(s->git);
  auto opened = service::Repositories(s->git).Open(ctx::Background(), repo);
  if (!opened.ok()) {
    std::fprintf(stderr, "bench: %s\n", opened.error().Text().c_str());
    std::exit(1);
  }
  s->id = opened->ID;
  auto st = s->git->state(s->id);
  if (st.ok()) s->runner = (*st)->runner;
  s->runner.Record = nullptr;
  return s;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string rootCommit(const git::Runner& r) {
  auto out = r.Output(ctx::Background(), {"rev-list", "--max-parents=0", "main"});
  return out.ok() ? std::string(base::TrimSpace(*out)) : std::string();
}

// [SECTION] fresh-process modes

int firstParse(const std::string& path) {
  const std::string text = readFile(path);
  auto t0 = Clock::now();
  git::Diff d = git::ParseDiff(text);
  const double ms = millisSince(t0);
  size_t lines = 0;
  for (const auto& h : d.Hunks) lines += h.Lines.size();
  std::printf("%.3f %zu\n", static_cast<double>(text.size()) / 1e3 / ms, lines);
  return 0;
}

// The peak of this process's own memory since its exec. Not getrusage's
// ru_maxrss: a child spawned through vfork starts that figure from its
// parent's peak, so every side would read the bench process's own.
double peakMiB() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

int commitDetailOnce(const std::string& rev) {
  auto s = openSession(env("FQ_BENCH_REPO"));
  auto d = s->history->CommitDetail(ctx::Background(), s->id, rev);
  if (!d.ok()) return 1;
  // This process's own peak: the git children it ran are not counted.
  std::printf("%.1f %zu\n", peakMiB(), d->Files.size());
  return 0;
}

// git's peak the same way: a small process runs it and reports its largest
// child's figure, which starts from that small process's peak, not ours.
double gitPeakMiB(const git::Runner& r, const std::vector<std::string>& args) {
  static const std::string kPeak =
      "import resource, subprocess, sys\n"
      "subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)\n"
      "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n";
  std::vector<std::string> argv = {"-c", kPeak, r.Path.empty() ? "git" : r.Path};
  for (const auto& a : r.commandLine(args)) argv.push_back(a);
  return std::atof(runProgram(r, "python3", argv).head.c_str()) / 1024.0;
}

// [SECTION] goals

const std::vector<std::string> kStatusArgs = {"--no-optional-locks", "status", "--porcelain=v2", "--branch",
                                              "-z", "--untracked-files=all", "--find-renames"};

Row row(const std::string& goal, const std::string& what, const Pair& p, double limit) {
  return pairRow(goal, what, p, limit);
}

void statusRows(Session& s, std::vector<Row>& rows) {
  auto p = measurePair(
      7, [&] { (void)git::ReadStatus(ctx::Background(), s.runner); }, [&] { bareGit(s.runner, kStatusArgs); });
  rows.push_back(row("status (git layer)", "ReadStatus vs git status, 11,000 rows", p, 1.1));
  // 100,000 rows: an index made from the root commit's tree differs from HEAD
  // and from the work tree in nearly every file.
  git::Runner wide = s.runner;
  const std::string index = std::string(env("FQ_BENCH_DATA")) + "/root.index";
  wide.Env.push_back("GIT_INDEX_FILE=" + index);
  (void)wide.RunOK(ctx::Background(), {"read-tree", rootCommit(s.runner)});
  auto warm = git::ReadStatus(ctx::Background(), wide);
  const size_t n = warm.ok() ? warm->Files.size() : 0;
  // git's own CPU time on this status is about a second and moves from round
  // to round with the machine's load: more rounds than the lighter rows.
  p = measurePair(
      9,
      [&] {
        auto out = wide.Output(ctx::Background(), kStatusArgs);
        if (!out.ok()) return;
        git::Status st = git::ParseStatus(*out);
        model::Worktree w = service::buildWorktree("bench", std::move(st), {}, false);
      },
      [&] { bareGit(wide, kStatusArgs); });
  rows.push_back(row("status + records", "ParseStatus and records vs git status, " + std::to_string(n) + " rows", p,
                     1.1));
  // Our share alone: the same output parsed and made into records, in process.
  if (auto out = wide.Output(ctx::Background(), kStatusArgs); out.ok()) {
    const Side ownShare = measureSide(9, [&] {
      git::Status st = git::ParseStatus(*out);
      model::Worktree w = service::buildWorktree("bench", std::move(st), {}, false);
    });
    Row r{"status + records, in process", "ParseStatus and records of the " + std::to_string(n) + " rows alone",
          median(ownShare.cpu), 0, "ms CPU", 0};
    r.oursWall = median(ownShare.wall);
    rows.push_back(r);
  }
  // Its figure sits near 1.0 against a limit of 1.1, and five rounds let one
  // slow stretch of the machine move the median past it.
  p = measurePair(
      9, [&] { (void)s.changes->Status(ctx::Background(), s.id); }, [&] { bareGit(s.runner, kStatusArgs); });
  rows.push_back(row("first rows (service Status)", "changes without line counts vs git status", p, 1.1));
  p = measurePair(
      3,
      [&] {
        auto w = s.changes->Status(ctx::Background(), s.id);
        if (w.ok()) (void)s.changes->EnrichChangeStats(ctx::Background(), s.id, w->Changes);
      },
      [&] {
        bareGit(s.runner, kStatusArgs);
        bareGit(s.runner, {"diff", "--numstat", "-z", "--find-renames"});
      });
  rows.push_back(row("status + line counts", "Status+EnrichChangeStats vs status+numstat", p, 0));
}

void diffRows(Session& s, std::vector<Row>& rows) {
  auto shown = [](const std::string& path) {
    return std::vector<std::string>{"diff", "--no-color", "--no-ext-diff", "--unified=3", "--", path};
  };
  model::DiffRequest big;
  big.RepoID = s.id;
  big.Path = "d000/f00";
  auto p = measurePair(
      7, [&] { (void)s.changes->Diff(ctx::Background(), big); }, [&] { bareGit(s.runner, shown(big.Path)); });
  rows.push_back(row("diff, 200,000-line file", "service Diff (5,000 lines kept, fingerprint) vs git diff", p, 1.3));
  model::DiffRequest untracked = big;
  untracked.Path = "d000/untracked-0.txt";
  // The changes list that offers the row comes from a status first.
  (void)s.changes->Status(ctx::Background(), s.id);
  p = measurePair(
      9, [&] { (void)s.changes->Diff(ctx::Background(), untracked); },
      [&] { bareGit(s.runner, shown(untracked.Path)); });
  rows.push_back(row("diff, untracked one-line file", "service Diff vs git diff of the path", p, 1.5));

  const std::string text = readFile(env("FQ_BENCH_DIFF"));
  std::vector<double> warm;
  for (int i = 0; i < 9; ++i) {
    auto t0 = Clock::now();
    git::Diff d = git::ParseDiff(text);
    warm.push_back(static_cast<double>(text.size()) / 1e3 / millisSince(t0));
  }
  rows.push_back({"diff reader, warm", "ParseDiff of the 200,000-line diff, same process", median(warm), 0, "MB/s", 0});
  std::vector<double> fresh;
  const std::string self = env("FQ_BENCH_SELF");
  for (int i = 0; i < 5; ++i) {
    // The figure comes back on standard output; run it through a pipe.
    std::string cmd = "'" + self + "' --first-parse '" + env("FQ_BENCH_DIFF") + "'";
    FILE* f = ::popen(cmd.c_str(), "r");
    double mbps = 0;
    if (f && std::fscanf(f, "%lf", &mbps) == 1) fresh.push_back(mbps);
    if (f) ::pclose(f);
  }
  rows.push_back({"diff reader, first parse", "ParseDiff once in a fresh process", median(fresh), 0, "MB/s", 0});
}

// The first page without and with a commit-graph, each beside the
// topological log: without one git walks the whole history before its first
// topological row, which the page held back for children does not wait for.
// The repository is left with the commit-graph it had (the generated one has none).
void firstPageOrderRows(Session& s, const model::HistoryRequest& req, std::vector<Row>& rows) {
  namespace fs = std::filesystem;
  const fs::path graph = fs::path(env("FQ_BENCH_REPO")) / ".git/objects/info/commit-graph";
  const fs::path aside = graph.string() + ".bench";
  std::error_code ec;
  const bool had = fs::exists(graph);
  if (had) fs::rename(graph, aside, ec);
  const std::vector<std::string> topo = {"log", std::string(git::kLogFormat), "--topo-order", "--skip=0",
                                         "--max-count=51"};
  auto p = measurePair(
      5, [&] { (void)s.history->History(ctx::Background(), req); }, [&] { bareGit(s.runner, topo); });
  rows.push_back(row("first history page, no commit-graph",
                     "History of 50 rows held back for their children vs git log --topo-order -n 51", p, 1.1));
  bareGit(s.runner, {"commit-graph", "write", "--reachable"});
  p = measurePair(
      9, [&] { (void)s.history->History(ctx::Background(), req); }, [&] { bareGit(s.runner, topo); });
  rows.push_back(row("first history page, commit-graph",
                     "History of 50 rows in topological order vs git log --topo-order -n 51", p, 1.1));
  fs::remove(graph, ec);
  if (had) fs::rename(aside, graph, ec);
}

void historyRows(Session& s, std::vector<Row>& rows) {
  const std::vector<std::string> first = {"log", std::string(git::kLogFormat), "--skip=0", "--max-count=51"};
  model::HistoryRequest req;
  req.RepoID = s.id;
  req.Limit = 50;
  auto p = measurePair(
      9, [&] { (void)s.history->History(ctx::Background(), req); }, [&] { bareGit(s.runner, first); });
  rows.push_back(row("first history page", "History of 50 rows with graph vs git log -n 51", p, 1.1));
  firstPageOrderRows(s, req, rows);
  size_t pages = 0, commits = 0;
  p = measurePair(
      3,
      [&] {
        model::HistoryRequest all = req;
        pages = commits = 0;
        for (;;) {
          auto page = s.history->History(ctx::Background(), all);
          if (!page.ok()) break;
          ++pages;
          commits += page->Commits.size();
          if (!page->HasMore) break;
          all.Skip += static_cast<int>(page->Commits.size());
        }
      },
      [&] { bareGit(s.runner, {"log", std::string(git::kLogFormat)}); });
  rows.push_back(row("every history page",
                     "all " + std::to_string(pages) + " pages (" + std::to_string(commits) +
                         " commits) vs one git log of all",
                     p, 1.2));

  // Page 100 on the interface thread: 50 rows appended to 4,950 and their
  // lanes continued from the rows before, as the history pane applies a next page.
  model::HistoryRequest upTo = req;
  upTo.Limit = 4950;
  auto loaded = s.history->History(ctx::Background(), upTo);
  upTo.Skip = 4950;
  upTo.Limit = 50;
  auto page100 = s.history->History(ctx::Background(), upTo);
  if (loaded.ok() && page100.ok()) {
    std::vector<double> apply;
    model::GraphLanes shown;
    std::vector<model::CommitInfo> first = loaded->Commits;
    model::AnnotateCommitGraph(first, shown, 0);
    for (int i = 0; i < 9; ++i) {
      std::vector<model::CommitInfo> list = first;
      std::vector<model::CommitInfo> more = page100->Commits;
      model::GraphLanes lanes = shown;
      const auto t0 = Clock::now();
      const size_t from = list.size();
      for (model::CommitInfo& c : more) list.push_back(std::move(c));
      model::AnnotateCommitGraph(list, lanes, from);
      apply.push_back(millisSince(t0));
    }
    rows.push_back({"history page 100", "append page 100 and continue its lanes (interface thread)",
                    median(apply), 0, "ms", 0});
  }
}

// The branch list of a repository with 1,000 tracking branches (scripts/bench.sh
// adds them) beside the one for-each-ref it stands on.
void branchRows(Session& s, std::vector<Row>& rows) {
  const std::vector<std::string> bare = {"for-each-ref", std::string(git::kBranchFormat), "refs/heads", "refs/remotes"};
  size_t n = 0;
  auto p = measurePair(
      7,
      [&] {
        auto list = s.history->Branches(ctx::Background(), s.id);
        n = list.ok() ? list->size() : 0;
      },
      [&] { bareGit(s.runner, bare); });
  Row r = row("branch list", "Branches with ahead/behind, " + std::to_string(n) + " branches vs git for-each-ref", p,
              0);
  r.budget = 300;
  rows.push_back(r);
}

void commitDetailRows(Session& s, std::vector<Row>& rows) {
  const std::string root = rootCommit(s.runner);
  const std::vector<std::string> meta = {"show", "-s", std::string(git::kCommitMetaFormat),
                                         std::string(git::kEndOfOptions), root};
  const std::vector<std::string> patch = {"show", "--format=", "--patch", "--no-color", "--no-ext-diff",
                                          "--find-renames", "--diff-merges=first-parent",
                                          std::string(git::kEndOfOptions), root};
  double gitRss = 0, ourRss = 0;
  std::vector<double> ourRssAll, gitRssAll;
  const std::string self = env("FQ_BENCH_SELF");
  auto p = measurePair(
      3, [&] { (void)s.history->CommitDetail(ctx::Background(), s.id, root); },
      [&] {
        bareGit(s.runner, meta);
        bareGit(s.runner, patch);
      });
  for (int i = 0; i < 3; ++i) {
    ourRssAll.push_back(std::atof(runProgram(s.runner, self, {"--commit-detail", root}).head.c_str()));
    gitRssAll.push_back(gitPeakMiB(s.runner, patch));
  }
  ourRss = median(ourRssAll);
  gitRss = median(gitRssAll);
  rows.push_back(row("commit detail, time", "CommitDetail of the 100,000-file root vs git show (meta + patch)",
                     p, 1.5));
  rows.push_back({"commit detail, peak memory", "peak resident memory: a fresh process of ours vs git show", ourRss, gitRss, "MiB",
                  2.0});
}

// A 1,000-commit branch on one base commit of 100 files: each commit rewrites
// ten files of 40 lines and every tenth adds one. refs/remotes/origin/work
// marks the base; the same branch under "loose" has no base on the remote
// once that ref is gone, so the whole history is scanned.
std::string makePushRepo() {
  const std::string stream = R"PY(
def body(path, k):
    return b"".join(b"%s line %d revision %d value %d\n" % (path, i, k, (i * 7919 + k) % 100003) for i in range(40))
paths = [b"src%02d/file%03d.txt" % (i // 10, i) for i in range(100)]
t = 1700000000
def commit(mark, parent, files):
    global t
    t += 10
    out.write(b"commit refs/heads/work\nmark :%d\n" % mark)
    out.write(b"author Bench <bench@example.com> %d +0000\n" % t)
    out.write(b"committer Bench <bench@example.com> %d +0000\n" % t)
    data(b"change %d" % mark)
    if parent: out.write(b"from :%d\n" % parent)
    for p, c in files:
        out.write(b"M 100644 inline %s\n" % p); data(c)
commit(1, 0, [(p, body(p, 0)) for p in paths])
for k in range(1, 1001):
    files = [(paths[(k * 10 + j) % 100], body(paths[(k * 10 + j) % 100], k)) for j in range(10)]
    if k % 10 == 0: files.append((b"added/new%04d.txt" % k, body(b"new", k)))
    commit(k + 1, k, files)
out.write(b"reset refs/remotes/origin/work\nfrom :1\n")
out.write(b"reset refs/heads/loose\nfrom :1001\n")
)PY";
  return makeRepo("push", stream, {"remote add origin '" + std::string(env("FQ_BENCH_DATA")) + "/push/none.git'"});
}

// One commit on the base adding a text file of kContentMiB in lines of code
// of 64 bytes: the content scan reads it twice (the range's added lines, then the
// commit's own patch), so its throughput is what sets the scan's budget. Both
// passes read it whole.
constexpr int kContentMiB = 96;
constexpr int64_t kContentLines = int64_t{kContentMiB} * 1048576 / 64;
// Each line costs a pass 65 bytes (its "+" and its newline); the headers fit in what is left.
static_assert(kContentLines <= service::kPreflightMaxStreamLines - 100 &&
                  kContentLines * 65 <= service::kPreflightMaxStreamBytes - 4096,
              "both passes read the whole file");

std::string makePushContentRepo() {
  const std::string stream = "mib = " + std::to_string(kContentMiB) + R"PY(
out.write(b"commit refs/heads/work\nmark :1\n")
out.write(b"author Bench <bench@example.com> 1700000000 +0000\ncommitter Bench <bench@example.com> 1700000000 +0000\n")
data(b"base")
out.write(b"M 100644 inline README\n"); data(b"base\n")
lines = mib * 1048576 // 64
body = b"".join(b"    entry_%08d = lookup(\"key-%08x\", %9d)  # table\n" % (i, i * 2654435761 % 4294967296, i % 1000000000) for i in range(lines))
out.write(b"commit refs/heads/work\nmark :2\n")
out.write(b"author Bench <bench@example.com> 1700000010 +0000\ncommitter Bench <bench@example.com> 1700000010 +0000\n")
data(b"generated table")
out.write(b"from :1\n")
out.write(b"M 100644 inline data/table.py\n"); data(body)
out.write(b"reset refs/remotes/origin/work\nfrom :1\n")
)PY";
  return makeRepo("push-content", stream,
                  {"remote add origin '" + std::string(env("FQ_BENCH_DATA")) + "/push-content/none.git'"});
}

// One PreparePush with the service's runner recording, then the same command
// lines replayed bare; the standard inputs the service feeds are rebuilt from
// what git answers to the same commands. Returns the plan's report.
model::PushPreflight measurePreflight(Session& s, const std::string& goal, const model::PushTarget& target,
                                      int rounds, std::vector<Row>& rows) {
  auto st = s.git->state(s.id);
  if (!st.ok()) return {};
  git::Runner& live = (*st)->runner;
  std::vector<std::vector<std::string>> cmds;
  auto keep = live.Record;
  live.Record = [&](const git::CommandRecord& rec) { cmds.push_back(rec.Args); };
  auto plan = s.sync->PreparePush(ctx::Background(), s.id, target);
  live.Record = keep;
  if (!plan.ok()) {
    std::fprintf(stderr, "bench: %s\n", plan.error().Text().c_str());
    return {};
  }
  std::vector<std::string> inputs(cmds.size());
  std::vector<bool> hasInput(cmds.size(), false);
  std::string names;
  for (size_t i = 0; i < cmds.size(); ++i) {
    const auto& a = cmds[i];
    if (std::find(a.begin(), a.end(), "--name-only") != a.end()) {
      auto out = s.runner.Output(ctx::Background(), a);
      if (out.ok()) names = *out;
    }
    if (a[0] == "hash-object") hasInput[i] = true;
    if (a[0] == "cat-file") {
      hasInput[i] = true;
      for (size_t at = 0; at < names.size();) {
        size_t end = names.find('\0', at);
        if (end == std::string::npos) end = names.size();
        if (end > at) inputs[i] += plan->Head + ":" + names.substr(at, end - at) + "\n";
        at = end + 1;
      }
    }
    if (a[0] == "check-attr") hasInput[i] = true;  // no candidates at 40 lines; never reached here
  }
  auto p = measurePair(
      rounds, [&] { (void)s.sync->PreparePush(ctx::Background(), s.id, target); },
      [&] {
        for (size_t i = 0; i < cmds.size(); ++i) bareGit(s.runner, cmds[i], hasInput[i] ? &inputs[i] : nullptr);
      });
  rows.push_back(row(goal,
                     "PreparePush, " + std::to_string(plan->Report.Commits) + " commits vs its " +
                         std::to_string(cmds.size()) + " git commands" +
                         (plan->Report.Truncated ? " (scan cut at its budget)" : ""),
                     p, 1.25));
  return plan->Report;
}

void pushRows(std::vector<Row>& rows) {
  {
    auto s = openSession(makePushRepo());
    model::PushTarget work{"branch", "origin", "work", "", false, false};
    // A side's CPU moves by a sixth from one round to the next here, more than
    // in most pairs: eight rounds.
    measurePreflight(*s, "push preflight, known base", work, 8, rows);
    (void)s->runner.RunOK(ctx::Background(), {"update-ref", "-d", "refs/remotes/origin/work"});
    model::PushTarget loose{"branch", "origin", "loose", "", false, false};
    measurePreflight(*s, "push preflight, no known base", loose, 8, rows);
  }
  auto s = openSession(makePushContentRepo());
  const size_t before = rows.size();
  model::PushTarget work{"branch", "origin", "work", "", false, false};
  const model::PushPreflight report =
      measurePreflight(*s, "push preflight, " + std::to_string(kContentMiB) + " MiB added", work, 3, rows);
  if (rows.size() == before) return;
  // Both passes read the file: twice its bytes, and its lines of 64 bytes, per wall-clock second.
  auto size = s->runner.Output(ctx::Background(), {"cat-file", "-s", "work:data/table.py"});
  const double bytes = 2.0 * (size.ok() ? std::atof(size->c_str()) : 0);
  const double seconds = rows.back().oursWall / 1e3;
  const std::string whole = report.Truncated ? ", cut at the budget" : ", read whole";
  rows.push_back({"push preflight, content rate", "added bytes read per second of PreparePush (wall clock)" + whole,
                  bytes / 1e6 / seconds, 0, "MB/s", 0});
  rows.push_back({"push preflight, line rate", "added lines read per second of PreparePush (wall clock)" + whole,
                  bytes / 64 / seconds, 0, "lines/s", 0});
}

// The repository doctor's scan against the git commands it ran, replayed
// bare: the object listing cut at the same 50,000 lines (through head), and
// cat-file fed the same ids.
void doctorRows(Session& s, std::vector<Row>& rows) {
  service::RepoTools tools(s.git);
  auto st = s.git->state(s.id);
  if (!st.ok()) return;
  git::Runner& live = (*st)->runner;
  std::vector<std::vector<std::string>> cmds;
  auto keep = live.Record;
  live.Record = [&](const git::CommandRecord& rec) { cmds.push_back(rec.Args); };
  auto report = tools.RepoDoctor(ctx::Background(), s.id);
  live.Record = keep;
  if (!report.ok()) {
    std::fprintf(stderr, "bench: %s\n", report.error().Text().c_str());
    return;
  }
  std::string ids;
  int listed = 0;
  (void)s.runner.StreamStdout(
      ctx::Background(),
      [&](std::string_view line) {
        const std::string_view oid = line.substr(0, line.find(' '));
        if (oid.size() != 40 && oid.size() != 64) return true;
        ids.append(oid);
        ids += '\n';
        return ++listed < 50000;
      },
      {"rev-list", "--objects", "--all"});
  auto replay = [&] {
    for (const auto& a : cmds) {
      if (a[0] == "rev-list") {
        std::vector<std::string> line = {"-c", "\"$0\" \"$@\" | head -n 50000", s.runner.Path};
        for (const auto& arg : s.runner.commandLine(a)) line.push_back(arg);
        runProgram(s.runner, "sh", line);
      } else if (a[0] == "cat-file") {
        bareGit(s.runner, a, &ids);
      } else {
        bareGit(s.runner, a);
      }
    }
  };
  auto p = measurePair(3, [&] { (void)tools.RepoDoctor(ctx::Background(), s.id); }, replay);
  rows.push_back(row("repository doctor",
                     "RepoDoctor, " + std::to_string(report->Scanned) + " objects sized" +
                         (report->Limited ? " (cap reached)" : "") + " vs its " + std::to_string(cmds.size()) +
                         " git commands",
                     p, 1.1));
}

// [SECTION] groups on data of their own

// A base commit of 2,000 files of 40 lines in 20 folders, and on it one commit
// that changes two lines of every file.
std::string makeSplitRepo() {
  const std::string stream = R"PY(
paths = [b"dir%02d/file%04d.txt" % (i // 100, i) for i in range(2000)]
def body(p, changed):
    return b"".join(b"%s line %d%s\n" % (p, i, b" changed" if changed and i in (5, 35) else b"") for i in range(40))
for mark, msg, changed in ((1, b"base", False), (2, b"one large change", True)):
    out.write(b"commit refs/heads/work\nmark :%d\n" % mark)
    out.write(b"author Bench <bench@example.com> %d +0000\n" % (1700000000 + mark))
    out.write(b"committer Bench <bench@example.com> %d +0000\n" % (1700000000 + mark))
    data(msg)
    if mark > 1: out.write(b"from :1\n")
    for p in paths:
        out.write(b"M 100644 inline %s\n" % p); data(body(p, changed))
)PY";
  return makeRepo("split", stream, {"config user.name Bench", "config user.email bench@example.com"});
}

// The service's split of HEAD (`original`) by `plan` against the same split
// made by hand with git: reset to the parent, add and commit each group's
// files, then the remainder. Every side starts from the original commit
// again. `made` receives how many commits the service made.
Pair measureSplit(Session& s, const std::string& original, const model::SplitPlan& plan,
                  const std::vector<std::vector<std::string>>& groupFiles, size_t& made) {
  auto restore = [&] { (void)s.runner.RunOK(ctx::Background(), {"reset", "-q", "--hard", original}); };
  service::Rewriting rewriting(s.git);
  const Pair p = measurePair(
      5,
      [&] {
        model::SplitResult out;
        if (Err e = rewriting.SplitHeadCommit(ctx::Background(), s.id, plan, out)) {
          std::fprintf(stderr, "bench: %s\n", e.Text().c_str());
          std::exit(1);
        }
        made = out.Commits.size();
      },
      [&] {
        bareGit(s.runner, {"reset", "--soft", original + "^"});
        bareGit(s.runner, {"reset", "-q"});
        for (size_t g = 0; g < groupFiles.size(); ++g) {
          std::vector<std::string> add = {"add", "--"};
          add.insert(add.end(), groupFiles[g].begin(), groupFiles[g].end());
          bareGit(s.runner, add);
          bareGit(s.runner, {"commit", "-q", "-m", plan.Groups[g].Message});
        }
        bareGit(s.runner, {"add", "-A"});
        bareGit(s.runner, {"commit", "-q", "-C", original});
      },
      restore);
  restore();
  return p;
}

// The split of the large commit into four: three groups of 500 whole files
// each and the remainder.
void splitRows(std::vector<Row>& rows) {
  const std::string dir = makeSplitRepo();
  auto s = openSession(dir);
  const std::string original = base::TrimSpaceCopy(*s->runner.Output(ctx::Background(), {"rev-parse", "HEAD"}));
  model::SplitPlan plan;
  std::vector<std::vector<std::string>> groupFiles(3);
  for (int g = 0; g < 3; ++g) {
    model::SplitGroup group;
    group.Message = "part " + std::to_string(g + 1);
    for (int i = g * 500; i < (g + 1) * 500; ++i) {
      char path[32];
      std::snprintf(path, sizeof path, "dir%02d/file%04d.txt", i / 100, i);
      group.Selections.push_back({path, true, {}});
      groupFiles[static_cast<size_t>(g)].push_back(path);
    }
    plan.Groups.push_back(std::move(group));
  }
  size_t made = 0;
  const Pair p = measureSplit(*s, original, plan, groupFiles, made);
  rows.push_back(row("split of a large commit",
                     "SplitHeadCommit of 2,000 changed files into " + std::to_string(made) +
                         " commits vs reset + add + commit by hand",
                     p, 0));
}

// An App over a fake repository service, drawn as the window draws it
// (App::View in a headless 1400 x 1000 ImGui frame, no GPU), standing in
// /repo with no task waiting.
struct HeadlessApp {
  std::shared_ptr<views::testing::TestHost> host = std::make_shared<views::testing::TestHost>();
  views::testing::Headless gui{1400, 1000};
  std::unique_ptr<views::App> app;

  template <class G>
  explicit HeadlessApp(std::shared_ptr<G> git) {
    views::testing::LoadCatalogue();
    ports::Services services;
    services.Settings = std::make_shared<views::testing::MemorySettings>();
    views::testing::UseGit(services, git);
    app = views::App::New(host, ports::Meta{"bench", false, true}, services);
    app->shownState.gitRepo.ID = app->shownState.gitRepo.Root = "/repo";
    host->tasks.clear();
  }
  // Runs the waiting tasks of that name on this thread.
  void finish(const std::string& name) {
    for (size_t i = 0; i < host->tasks.size(); ++i) {
      if (host->tasks[i]->name == name) host->Finish(i);
    }
  }
  void frame() {
    gui.Frame([&] { app->View(); });
  }
};

// The conflict blocks dialog over a file of 2,000 conflict blocks, drawn as
// the window draws it (App::View in a headless ImGui frame, no GPU). The
// blocks come through the dialog's own load, from a service that answers at
// once.
class ConflictFile : public ports::OperationsAPI {
 public:
  explicit ConflictFile(size_t n) {
    for (size_t i = 0; i < n; ++i) {
      char id[17];
      std::snprintf(id, sizeof id, "%016zx", i + 1);
      const std::string k = std::to_string(i);
      blocks.push_back({id, static_cast<int>(i * 12 + 1), "ours " + k + "\nsecond\nthird\n",
                        "theirs " + k + "\nsecond\n", "base " + k + "\n", "HEAD", "feature", "merged common ancestors"});
    }
  }
  Result<std::vector<model::ConflictBlock>> ConflictBlocks(const ctx::Context&, const std::string&,
                                                           const std::string&) override {
    return blocks;
  }
  Result<model::ConflictInfo> ConflictInfo(const ctx::Context&, const std::string&, const std::string&) override {
    return model::ConflictInfo{true, true, true, true};
  }
  std::vector<model::ConflictBlock> blocks;
};

void conflictRows(std::vector<Row>& rows) {
  constexpr size_t kBlocks = 2000;
  constexpr int kFrames = 30;
  HeadlessApp w(std::make_shared<ConflictFile>(kBlocks));
  views::App* app = w.app.get();
  app->conflicts.openConflictBlocks("conflicted.txt");
  w.finish("git.conflict.blocks");
  if (app->conflicts.conflictBlocks.size() != kBlocks) {
    std::fprintf(stderr, "bench: the conflict dialog did not load its blocks\n");
    std::exit(1);
  }
  auto frame = [&] { w.frame(); };
  app->probeEnabled = true;
  frame();
  if (!views::testing::FindProbe(*app, "conflictBlockList")) {
    std::fprintf(stderr, "bench: the conflict dialog drew no block list\n");
    std::exit(1);
  }
  app->probeEnabled = false;
  // The frame right after the blocks arrive: no card has a known height yet,
  // so this is the one that lays cards out. Forgetting the heights brings it
  // back without reloading.
  std::vector<double> opened;
  for (int i = 0; i < 7; ++i) {
    app->conflicts.conflictCardHeights.clear();
    opened.push_back(measureSide(1, frame).cpu.front());
  }
  // Per frame, from runs of kFrames: one settled frame is too short for the CPU clock.
  const Side idle = measureSide(9, [&] {
    for (int i = 0; i < kFrames; ++i) frame();
  });
  char what[200];
  std::snprintf(what, sizeof what,
                "App::View, blocks dialog on 2,000 blocks: the frame after they load (settled frame %.0f us)",
                median(idle.cpu) * 1000 / kFrames);
  Row r{"conflict dialog frame", what, median(opened) * 1000, 0, "us CPU", 0};
  rows.push_back(r);
}

// The frames of a scrolling list: the mouse over (x, y) and the wheel turned
// `notches` every frame, down for half the frames and back up for the rest.
void scrollFrames(views::testing::Headless& gui, views::App& app, float x, float y, int frames, float notches) {
  // The mouse comes to rest first, so that the wheel goes to the list under it.
  for (int i = 0; i < 2; ++i) {
    ImGui::GetIO().MousePos = ImVec2(x, y);
    gui.Frame([&] { app.View(); });
  }
  for (int i = 0; i < frames; ++i) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, y);
    io.MouseWheel = i < frames / 2 ? -notches : notches;
    gui.Frame([&] { app.View(); });
  }
}

// The blocks dialog over 1,000 blocks while its list scrolls: every frame
// brings other cards into view, some never laid out before.
void conflictScrollRows(std::vector<Row>& rows) {
  constexpr size_t kBlocks = 1000;
  constexpr int kFrames = 40;
  HeadlessApp w(std::make_shared<ConflictFile>(kBlocks));
  views::App* app = w.app.get();
  views::testing::Headless& gui = w.gui;
  app->conflicts.openConflictBlocks("conflicted.txt");
  w.finish("git.conflict.blocks");
  app->probeEnabled = true;
  w.frame();
  const views::ProbeItem* list = views::testing::FindProbe(*app, "conflictBlockList");
  if (app->conflicts.conflictBlocks.size() != kBlocks || !list) {
    std::fprintf(stderr, "bench: the conflict dialog drew no block list\n");
    std::exit(1);
  }
  const float x = list->X + list->W / 2, y = list->Y + list->H / 2;
  app->probeEnabled = false;
  scrollFrames(gui, *app, x, y, kFrames, 3);
  const auto drawn = std::count_if(app->conflicts.conflictCardHeights.begin(),
                                   app->conflicts.conflictCardHeights.end(), [](float h) { return h > 0; });
  if (drawn < 8) {
    std::fprintf(stderr, "bench: the blocks list did not scroll (%ld cards drawn)\n", static_cast<long>(drawn));
    std::exit(1);
  }
  const Side s = measureSide(7, [&] {
    app->conflicts.conflictCardHeights.clear();
    scrollFrames(gui, *app, x, y, kFrames, 3);
  });
  Row r{"conflict dialog scroll", "App::View, blocks dialog on 1,000 blocks, scrolling (mean frame of 40)",
        median(s.cpu) / kFrames, 0, "ms CPU", 0, 16};
  rows.push_back(r);
}

// A conflicted file of 10,000 blocks and 4 MiB, read and parsed by the
// service's ConflictBlocks.
void conflictParseRows(std::vector<Row>& rows) {
  const std::string dir = std::string(env("FQ_BENCH_DATA")) + "/conflict";
  if (std::system(("rm -rf '" + dir + "' && git init -q '" + dir + "'").c_str()) != 0) {
    std::fprintf(stderr, "bench: cannot make the conflict repository\n");
    std::exit(1);
  }
  std::string text;
  for (int i = 0; text.size() < 4194304 - 600; ++i) {
    const std::string k = std::to_string(i);
    if (i < 10000) {
      text += "<<<<<<< HEAD\nours " + k + " first line of the block with some words in it\nours " + k +
              " second line of the block with more words in it\n||||||| base\nbase " + k +
              " the line both sides changed from\n=======\ntheirs " + k +
              " first line of the other side of the block\n>>>>>>> feature\n";
    }
    text += "context line " + k + " that neither side changed, long enough to look like source code\n";
  }
  text.resize(4194304, '.');
  text.back() = '\n';
  {
    std::ofstream out(dir + "/big.txt", std::ios::binary);
    out << text;
  }
  auto s = openSession(dir);
  service::Operations operations(s->git);
  size_t found = 0;
  const Side side = measureSide(7, [&] {
    auto b = operations.ConflictBlocks(ctx::Background(), s->id, "big.txt");
    if (!b.ok()) {
      std::fprintf(stderr, "bench: %s\n", b.error().Text().c_str());
      std::exit(1);
    }
    found = b->size();
  });
  rows.push_back(Row{"conflict blocks of a 4 MiB file",
                     "ConflictBlocks of a 4 MiB file holding " + std::to_string(found) + " blocks",
                     median(side.cpu), 0, "ms CPU", 0, 100});
}

// The three-way editor over three 256 KiB stages and 500 blocks, switching
// to the next block every frame (the columns are rebuilt each time), then
// settled frames on one block.
class ThreeWayFile : public ConflictFile {
 public:
  ThreeWayFile() : ConflictFile(0) {
    std::string stage[3];
    for (int i = 0; stage[0].size() < model::kConflictSideLimit - 1024; ++i) {
      const std::string k = std::to_string(i);
      for (int l = 0; l < 8; ++l) {
        for (std::string& st : stage) st += "    shared line " + k + "." + std::to_string(l) + " of the file body;\n";
      }
      if (i < 500) {
        char id[17];
        std::snprintf(id, sizeof id, "%016x", i + 1);
        const std::string ours = "    ours " + k + " changed this line", theirs = "    theirs " + k + " changed it",
                          base = "    base " + k + " line";
        blocks.push_back({id, i * 10 + 1, ours, theirs, base, "HEAD", "feature", "base"});
        stage[0] += ours + "\n";
        stage[1] += theirs + "\n";
        stage[2] += base + "\n";
      }
    }
    sides.Ours = stage[0].substr(0, model::kConflictSideLimit);
    sides.Theirs = stage[1].substr(0, model::kConflictSideLimit);
    sides.Base = stage[2].substr(0, model::kConflictSideLimit);
  }
  Result<model::ConflictSides> ConflictSides(const ctx::Context&, const std::string&, const std::string&) override {
    return sides;
  }
  model::ConflictSides sides;
};

void threeWayRows(std::vector<Row>& rows) {
  constexpr int kFrames = 30;
  HeadlessApp w(std::make_shared<ThreeWayFile>());
  views::App* app = w.app.get();
  // As the window's OpenGL 3 renderer does: draw lists past 64K vertices.
  ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  app->threeWay.openThreeWay("conflicted.txt", app->conflicts);
  w.finish("git.conflict.threeway");
  if (app->threeWay.threeWayBlocks.size() != 500 || app->threeWay.threeWaySides.Ours.size() < 200000) {
    std::fprintf(stderr, "bench: the three-way editor did not load its blocks\n");
    std::exit(1);
  }
  auto frame = [&] { w.frame(); };
  frame();
  const Side switching = measureSide(7, [&] {
    for (int i = 0; i < kFrames; ++i) {
      app->threeWay.threeWayNext();
      frame();
    }
  });
  app->threeWay.selectThreeWayBlock(250);
  frame();
  const Side settled = measureSide(7, [&] {
    for (int i = 0; i < kFrames; ++i) frame();
  });
  char what[200];
  std::snprintf(what, sizeof what,
                "App::View, three-way editor on 500 blocks and 3 x 256 KiB: a frame switching blocks (settled %.2f ms)",
                median(settled.cpu) / kFrames);
  rows.push_back(Row{"three-way editor frame", what, median(switching.cpu) / kFrames, 0, "ms CPU", 0, 16});
}

// The split composer of a commit with 20,000 rows (2,000 files of nine
// hunks each, and their headers), its row list scrolling.
class SplitDetail : public ports::HistoryAPI {
 public:
  Result<model::CommitDetail> CommitDetail(const ctx::Context&, const std::string&, const std::string& rev) override {
    model::CommitDetail d;
    d.Hash = rev;
    d.Subject = "one large change";
    d.Parents = {"p"};
    for (int f = 0; f < 2000; ++f) {
      model::Diff diff;
      char path[40];
      std::snprintf(path, sizeof path, "dir%02d/file%04d.txt", f / 100, f);
      diff.Path = diff.OldPath = diff.NewPath = path;
      for (int h = 0; h < 9; ++h) {
        model::Hunk hunk;
        hunk.Header = "@@ -" + std::to_string(h * 40 + 1) + ",7 +" + std::to_string(h * 40 + 1) + ",7 @@";
        hunk.Lines = {{.Kind = '-', .Text = "old"}, {.Kind = '+', .Text = "new"}};
        diff.Hunks.push_back(std::move(hunk));
      }
      d.Diffs.push_back(std::move(diff));
    }
    return d;
  }
};

void composerRows(std::vector<Row>& rows) {
  constexpr int kFrames = 40;
  HeadlessApp w(std::make_shared<SplitDetail>());
  views::App* app = w.app.get();
  views::testing::Headless& gui = w.gui;
  app->shownState.gitRepo.GitDir = "/repo/.git";
  app->shownState.gitStatus.edit().Head = "0123456789abcdef";
  app->split.requestSplitCommit("0123456789abcdef");
  w.finish("git.commit.split.load");
  app->probeEnabled = true;
  w.frame();
  const views::ProbeItem* row = nullptr;
  for (const views::ProbeItem& p : app->probe) {
    if (p.Label.rfind("split:", 0) == 0) {
      row = &p;
      break;
    }
  }
  if (app->split.splitRows.size() != 20000 || !row) {
    std::fprintf(stderr, "bench: the split composer drew no rows (%zu)\n", app->split.splitRows.size());
    std::exit(1);
  }
  const float x = row->X + 300, y = row->Y + row->H / 2 + 60;
  scrollFrames(gui, *app, x, y, 2, 5);
  for (int i = 0; i < 10; ++i) {
    ImGui::GetIO().MouseWheel = -5;
    gui.Frame([&] { app->View(); });
  }
  bool scrolled = false;
  for (const views::ProbeItem& p : app->probe) {
    if (p.Label.rfind("split:", 0) != 0) continue;
    scrolled = p.Label.rfind("split:dir00/file0000.txt#", 0) != 0;
    break;
  }
  if (!scrolled) {
    std::fprintf(stderr, "bench: the split composer's rows did not scroll\n");
    std::exit(1);
  }
  app->probeEnabled = false;
  const Side s = measureSide(7, [&] { scrollFrames(gui, *app, x, y, kFrames, 5); });
  rows.push_back(Row{"split composer scroll", "App::View, split composer of 20,000 rows, scrolling (mean frame of 40)",
                     median(s.cpu) / kFrames, 0, "ms CPU", 0, 16});
}

// A commit that adds 2,000 files, split into one group taking 1,000 of them
// whole and the remainder, against the same split by hand.
void splitAddRows(std::vector<Row>& rows) {
  const std::string stream = R"PY(
paths = [b"new%02d/file%04d.txt" % (i // 100, i) for i in range(2000)]
out.write(b"commit refs/heads/work\nmark :1\n")
out.write(b"author Bench <bench@example.com> 1700000001 +0000\ncommitter Bench <bench@example.com> 1700000001 +0000\n")
data(b"base")
out.write(b"M 100644 inline README\n"); data(b"readme\n")
out.write(b"commit refs/heads/work\nmark :2\n")
out.write(b"author Bench <bench@example.com> 1700000002 +0000\ncommitter Bench <bench@example.com> 1700000002 +0000\n")
data(b"add many files")
out.write(b"from :1\n")
for p in paths:
    out.write(b"M 100644 inline %s\n" % p); data(b"".join(b"%s line %d\n" % (p, i) for i in range(20)))
)PY";
  const std::string dir =
      makeRepo("split-add", stream, {"config user.name Bench", "config user.email bench@example.com"});
  auto s = openSession(dir);
  const std::string original = base::TrimSpaceCopy(*s->runner.Output(ctx::Background(), {"rev-parse", "HEAD"}));
  model::SplitPlan plan;
  model::SplitGroup group;
  group.Message = "first half";
  std::vector<std::string> files;
  for (int i = 0; i < 1000; ++i) {
    char path[32];
    std::snprintf(path, sizeof path, "new%02d/file%04d.txt", i / 100, i);
    group.Selections.push_back({path, true, {}});
    files.push_back(path);
  }
  plan.Groups.push_back(std::move(group));
  size_t made = 0;
  const Pair p = measureSplit(*s, original, plan, {files}, made);
  Row r = row("split of an adding commit",
              "SplitHeadCommit of a commit adding 2,000 files, 1,000 taken whole, vs reset + add + commit by hand", p,
              0);
  r.budget = 3000;
  rows.push_back(r);
}

// The groups in the order a full run takes them; a group that makes its own
// repository (or none) is marked so.
struct Group {
  const char* name;
  bool ownData;
  void (*run)(Session* s, std::vector<Row>& rows);
};

const std::vector<Group>& groups() {
  static const std::vector<Group> list = {
      {"diff", false, [](Session* s, std::vector<Row>& r) { diffRows(*s, r); }},
      {"status", false, [](Session* s, std::vector<Row>& r) { statusRows(*s, r); }},
      {"history", false, [](Session* s, std::vector<Row>& r) { historyRows(*s, r); }},
      {"branches", false, [](Session* s, std::vector<Row>& r) { branchRows(*s, r); }},
      {"detail", false, [](Session* s, std::vector<Row>& r) { commitDetailRows(*s, r); }},
      {"detailpane", false, [](Session* s, std::vector<Row>& r) { detailPaneRows(s->git, s->id, r); }},
      {"frames", false,
       [](Session* s, std::vector<Row>& r) {
         auto status = s->changes->Status(ctx::Background(), s->id);
         if (!status.ok()) {
           std::fprintf(stderr, "bench: %s\n", status.error().Text().c_str());
           return;
         }
         frameFillRows(s->git, s->id, *status, r);
       }},
      {"panels", false, [](Session* s, std::vector<Row>& r) { panelRows(s->git, s->id, r); }},
      {"doctor", false, [](Session* s, std::vector<Row>& r) { doctorRows(*s, r); }},
      {"workbench", false, [](Session* s, std::vector<Row>& r) { workbenchRows(*s->changes, s->id, s->runner, r); }},
      // Stage all alone (it is part of "workbench" too).
      {"stage", false, [](Session* s, std::vector<Row>& r) { stageAllBenchRows(*s->changes, s->id, s->runner, r); }},
      {"push", true, [](Session*, std::vector<Row>& r) { pushRows(r); }},
      {"split", true,
       [](Session*, std::vector<Row>& r) {
         splitRows(r);
         splitAddRows(r);
         composerRows(r);
       }},
      {"conflict", true,
       [](Session*, std::vector<Row>& r) {
         conflictRows(r);
         conflictScrollRows(r);
         threeWayRows(r);
         if (env("FQ_BENCH_DATA")) conflictParseRows(r);
       }},
      {"blame", true, [](Session*, std::vector<Row>& r) { blameRows(r); }},
      {"stashes", true, [](Session*, std::vector<Row>& r) { stashRows(r); }},
      {"bisect", true, [](Session*, std::vector<Row>& r) { bisectRows(r); }},
      {"files", false, [](Session* s, std::vector<Row>& r) { filesRoomRows(s->git, s->id, r); }},
      {"ai", false, [](Session* s, std::vector<Row>& r) { aiRows(s->git, s->id, r); }},
      {"forge", true, [](Session*, std::vector<Row>& r) { forgeRows(r); }},
      {"settings", true, [](Session*, std::vector<Row>& r) { settingsRows(r); }},
      {"palette", true, [](Session*, std::vector<Row>& r) { paletteRows(r); }},
      {"workspace", true, [](Session*, std::vector<Row>& r) { workspaceRows(r); }},
      {"list", true, [](Session*, std::vector<Row>& r) { listBenchRows(r); }},
  };
  return list;
}

}  // namespace
}  // namespace fq::bench

int main(int argc, char** argv) {
  using namespace fq::bench;
  if (argc == 3 && std::string(argv[1]) == "--first-parse") return firstParse(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "--commit-detail") return commitDetailOnce(argv[2]);
  // No argument: every group but "list" and "stage" (their rows are part of "workbench");
  // otherwise one group or several, comma-separated.
  std::vector<const Group*> chosen;
  if (argc > 1) {
    std::stringstream names(argv[1]);
    for (std::string name; std::getline(names, name, ',');) {
      auto it = std::find_if(groups().begin(), groups().end(), [&](const Group& g) { return name == g.name; });
      if (it == groups().end()) {
        std::fprintf(stderr, "bench: no group %s\n", name.c_str());
        return 2;
      }
      chosen.push_back(&*it);
    }
  } else {
    for (const Group& g : groups())
      if (std::string_view(g.name) != "list" && std::string_view(g.name) != "stage") chosen.push_back(&g);
  }
  const bool needsRepo = std::any_of(chosen.begin(), chosen.end(), [](const Group* g) { return !g->ownData; });
  const bool needsData = std::any_of(chosen.begin(), chosen.end(), [](const Group* g) {
    return std::string_view(g->name) != "conflict" && std::string_view(g->name) != "list";
  });
  std::vector<const char*> required;
  if (needsData) required.push_back("FQ_BENCH_DATA");
  if (needsRepo) {
    for (const char* name : {"FQ_BENCH_REPO", "FQ_BENCH_DIFF", "FQ_BENCH_SELF"}) required.push_back(name);
  }
  for (const char* name : required) {
    if (!env(name)) {
      std::fprintf(stderr, "bench: %s is not set (run scripts/bench.sh)\n", name);
      return 2;
    }
  }
  std::unique_ptr<Session> s;
  if (needsRepo) s = openSession(env("FQ_BENCH_REPO"));
  std::vector<Row> rows;
  std::vector<std::string> ran;
  for (const Group* g : chosen) {
    const size_t first = rows.size();
    g->run(s.get(), rows);
    for (size_t i = first; i < rows.size(); ++i) rows[i].group = g->name;
    ran.emplace_back(g->name);
  }
  printRows(rows);
  // scripts/bench.sh turns this file into the README's table.
  if (const char* path = env("FQ_BENCH_ROWS")) writeRows(path, ran, rows);
  return 0;
}
