// The "workspace" group of `make bench`: the overview of 30 small
// repositories beside the git commands it stands on, run bare four folders at
// a time; the repository rail over a catalogue of 5,000 repositories in 100
// folders, in list and folder view, with a search typed and with the hidden
// filter; the workspace page's Activity tab with 300 commits and Code tab
// with 300 matches; each drawn as the window draws it.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "config/store.h"
#include "git/refs.h"
#include "git/unattended.h"
#include "locales/catalog_gen.h"
#include "rooms_bench.h"
#include "screens.h"
#include "service/core/git.h"
#include "service/workspace/workspace.h"
#include "ports/projects.h"
#include "ports/workspace.h"

namespace fq::bench {
namespace {

using namespace screens;

// These sizes fix the expected counts: 100 * 50 gives 5,000 repositories, and the 20 hidden
// folders take out 1,000, which leaves 4,000 visible. workspaceRows derives its checks and row
// texts from them.
constexpr int kFolders = 100, kPerFolder = 50, kHiddenFolders = 20;

// A catalogue whose scans do nothing: the bench hands the rail its snapshot.
class StillProjects : public ports::ProjectsAPI {};

// The page's checks compare against kFeed, but the row texts for the two tabs spell out 300 and
// 30, so a change here has to be made there too.
constexpr int kFeed = 300, kFeedRepos = 30;

// The workspace's reads over a feed of 300 commits and 300 code matches, in
// 30 repositories of the catalogue.
class FeedWorkspace : public ports::WorkspaceAPI {
 public:
  // The paths must not be empty, since the repository is picked modulo their number. The limit is
  // honoured, so a caller asking for fewer than kFeed commits gets fewer, and the Activity check
  // in workspaceRows then fails.
  Result<model::WorkspaceActivity> WorkspaceActivity(const ctx::Context&, const std::vector<std::string>& paths,
                                                     const std::string&, int limit) override {
    model::WorkspaceActivity a;
    const auto now = std::chrono::system_clock::now();
    for (int i = 0; i < std::min(kFeed, limit); ++i) {
      model::WorkspaceActivityCommit c;
      // Commits go round the first 30 paths, so commit 31 belongs to paths[1]. With fewer paths
      // than that the second modulus wraps the index back into range.
      c.RepoPath = paths[static_cast<size_t>(i % kFeedRepos) % paths.size()];
      c.RepoName = c.RepoPath.substr(c.RepoPath.rfind('/') + 1);
      c.AvatarSeed = c.RepoName;
      char hash[41];
      // Zero padding brings the value to 40 hex digits, the length of a SHA-1 commit id, and the
      // buffer's last byte holds the terminator.
      std::snprintf(hash, sizeof hash, "%040x", 0x5eed000 + i);
      c.Hash = hash;
      c.Short = c.Hash.substr(0, 7);
      c.Subject = "Commit " + std::to_string(i) + " of the feed: tighten the handling of the rail's folder rows";
      c.Author = "author" + std::to_string(i % 9);
      // Newest first, 47 minutes apart: the last of 300 commits is 299 * 47 = 14,053 minutes old,
      // a little under ten days, so the feed spreads over many day headers.
      c.Time = now - std::chrono::minutes(i * 47);
      if (i % 10 == 0) c.Refs = {"HEAD -> main", "origin/main", "tag: v1." + std::to_string(i)};
      a.Commits.push_back(std::move(c));
    }
    a.Repos = kFeedRepos;
    a.Total = kFeed;
    return a;
  }
  // The options are ignored and the full kFeed matches come back for whatever query is given. As
  // with the activity feed, the paths must not be empty.
  Result<model::WorkspaceCodeSearch> WorkspaceCodeSearch(const ctx::Context&, const std::vector<std::string>& paths,
                                                         const std::string& query,
                                                         const model::WorkspaceCodeSearchOptions&) override {
    model::WorkspaceCodeSearch out;
    for (int i = 0; i < kFeed; ++i) {
      model::WorkspaceCodeMatch m;
      m.RepoPath = paths[static_cast<size_t>(i / 10) % paths.size()];
      m.RepoName = m.RepoPath.substr(m.RepoPath.rfind('/') + 1);
      m.AvatarSeed = m.RepoName;
      m.File = "src/module" + std::to_string(i / 2 % 5) + "/file" + std::to_string(i / 2) + ".cpp";
      m.Line = 10 + i * 3;
      // The query is written into the preview, so the line really contains the text that was
      // searched for.
      m.Preview = "  const auto " + query + " = findTheValue(input, " + std::to_string(i) + ");  // the match";
      out.Matches.push_back(std::move(m));
    }
    out.Repos = kFeedRepos;
    return out;
  }
  Result<std::vector<model::WorkspaceRepo>> WorkspaceOverview(const ctx::Context&, const std::vector<std::string>&,
                                                              int) override {
    // An empty success is enough here, because overviewRows measures the overview with the real
    // service on real repositories.
    return std::vector<model::WorkspaceRepo>{};
  }
};

model::ProjectSnapshot catalogue() {
  model::ProjectSnapshot snap;
  snap.Version = 1;
  snap.Roots = {"/home/me/src"};
  const char* branches[] = {"main", "dev", "feature/rail", ""};
  for (int f = 0; f < kFolders; ++f) {
    char folder[64];
    std::snprintf(folder, sizeof folder, "/home/me/src/group%03d", f);
    // Only the folder's path is listed as hidden, not its repositories. The count check on the
    // rail's list relies on everything below a hidden folder being left out.
    if (f < kHiddenFolders) snap.Hidden.push_back(folder);
    for (int r = 0; r < kPerFolder; ++r) {
      model::ProjectRepo repo;
      char name[32];
      std::snprintf(name, sizeof name, "project%03d-%02d", f, r);
      repo.Name = name;
      repo.Path = std::string(folder) + "/" + name;
      // Every fourth repository has an empty branch name, so the rail also draws rows without one.
      repo.Branch = branches[r % 4];
      repo.Remote = "https://forge.example.org/me/" + repo.Name + ".git";
      // Each repository gets its own second, f * 50 + r after the base, so no two tie on time;
      // ordering by time follows the order of creation.
      repo.Mtime = base::SysTime(std::chrono::seconds(1700000000 + f * kPerFolder + r));
      // The stats are keyed by path and must be stored before the next line moves the repository
      // away. The different divisors vary the combinations: r = 13 gives true, 3, 6, 2, true,
      // false.
      snap.Stats[repo.Path] = {r % 3 != 0, r % 5, r % 7, r % 11, r % 13 == 0, false};
      snap.Repos.push_back(std::move(repo));
    }
  }
  return snap;
}

model::Repo benchRepo() {
  model::Repo r;
  // This is repository 7 of folder 50 in catalogue(), which lies past the 20 hidden folders, so
  // the open repository is one the rail lists.
  r.ID = r.Root = r.GitRoot = "/home/me/src/group050/project050-07";
  r.GitDir = r.Root + "/.git";
  r.Name = "project050-07";
  r.Branch = "main";
  return r;
}

// [SECTION] the overview beside bare git

constexpr int kOverviewRepos = 30;

// Repository i of the overview's set: three to six commits of five files on
// "work", a branch or two, and by turns a stash (two in some), an untracked
// file, a modified file, a staged one, and an upstream one or more commits behind.
std::string makeOverviewRepo(int i) {
  // The first commit writes all five files and each later one rewrites two: k = 2 touches files 2
  // and 4, k = 3 touches 3 and 0. Marks 1 and 2 always exist, as n is at least 3. With origin/work
  // at mark 2, "work" is n - 2 commits ahead, from 1 (i = 0) to 4 (i = 3). Times are computed from
  // i and k, so the history is the same on every run.
  const std::string stream = "i = " + std::to_string(i) + R"PY(
n = 3 + i % 4
for k in range(1, n + 1):
    t = 1700000000 + i * 1000 + k * 10
    out.write(b"commit refs/heads/work\nmark :%d\n" % k)
    out.write(b"author Bench <bench@example.com> %d +0000\ncommitter Bench <bench@example.com> %d +0000\n" % (t, t))
    data(b"change %d of repository %d" % (k, i))
    if k > 1: out.write(b"from :%d\n" % (k - 1))
    for f in range(5) if k == 1 else (k % 5, (k + 2) % 5):
        out.write(b"M 100644 inline src/file%d.txt\n" % f)
        data(b"".join(b"repository %d file %d line %d revision %d\n" % (i, f, l, k) for l in range(20)))
out.write(b"reset refs/heads/topic\nfrom :2\n")
if i % 5 == 0: out.write(b"reset refs/heads/fix\nfrom :1\n")
if i % 3 == 0: out.write(b"reset refs/remotes/origin/work\nfrom :2\n")
)PY";
  std::vector<std::string> then = {"config user.name Bench", "config user.email bench@example.com"};
  // This must use the same condition as the stream, which writes refs/remotes/origin/work for
  // these repositories. The ref already exists locally, so the upstream resolves without a fetch
  // from the remote's path.
  if (i % 3 == 0) {
    for (const char* t : {"remote add origin /nonexistent/origin.git", "config branch.work.remote origin",
                          "config branch.work.merge refs/heads/work"})
      then.emplace_back(t);
  }
  char name[32];
  std::snprintf(name, sizeof name, "workspace/repo%02d", i);
  const std::string dir = makeRepo(name, stream, then);
  git::Runner r;
  r.Dir = dir;
  // The temporary stream closes at the end of the statement, so the line is on disk before the
  // next git command runs.
  auto append = [&](const std::string& file, const std::string& line) {
    std::ofstream(dir + "/" + file, std::ios::app) << line << "\n";
  };
  // Stashing has to come before the edits below, because a stash takes all tracked changes and
  // would sweep them up too. Each push restores file0.txt, so the second starts from a clean file.
  // Repositories 1, 7, 13, 19 and 25 get two stashes; 4, 10, 16, 22 and 28 get one.
  if (i % 3 == 1) {
    for (int s = 0; s < (i % 6 == 1 ? 2 : 1); ++s) {
      append("src/file0.txt", "stashed change " + std::to_string(s));
      (void)screens::output(r, {"stash", "push", "-q", "-m", "bench stash " + std::to_string(s)});
    }
  }
  if (i % 2 == 1) append("notes.txt", "an untracked note");
  // Divisible by four means an unstaged change and a remainder of two a staged one, so no
  // repository has both, and odd ones have only the untracked note.
  if (i % 4 == 0) append("src/file1.txt", "a change not staged");
  if (i % 4 == 2) {
    append("src/file2.txt", "a staged change");
    (void)screens::output(r, {"add", "src/file2.txt"});
  }
  return dir;
}

// The overview's folders, each with the runner the service makes for it and
// the git commands the overview's read runs there, recorded from that read.
struct BareFolder {
  git::Runner runner;
  screens::Commands cmds;
};

// The same commands run bare as the overview fans them out: four threads,
// each taking the next folder and running its commands one after another.
void fourAtATime(const std::vector<BareFolder>& folders) {
  // The shared counter hands out each index once, so no folder is run twice. Every thread stops at
  // its first index past the end; with 30 folders the counter finishes at 34.
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (int w = 0; w < 4; ++w) {
    pool.emplace_back([&] {
      for (size_t i; (i = next.fetch_add(1)) < folders.size();)
        for (const auto& a : folders[i].cmds) bareGit(folders[i].runner, a);
    });
  }
  // Joining keeps the slowest thread inside the timed call, and keeps the captured counter and
  // folders alive until all threads are done.
  for (auto& t : pool) t.join();
}

// Builds the repositories, records which git commands a read of each one runs, then times the
// service against those same commands run bare. The recording happens once, before any timing.
void overviewRows(std::vector<Row>& rows) {
  std::vector<std::string> dirs;
  for (int i = 0; i < kOverviewRepos; ++i) dirs.push_back(makeOverviewRepo(i));
  // The store's path lies in a folder that is not there, so the figures do not depend on settings
  // saved on this machine.
  auto cfg = std::make_shared<config::Store>("/nonexistent/settings.json", logging::Logger{});
  auto git = std::make_shared<service::Git>(cfg, service::GitDeps{}, logging::Logger{});
  service::Workspace workspace(git);
  auto bin = git->binary(ctx::Background());
  if (!bin.ok()) screens::fail(bin.error().Text());

  std::vector<BareFolder> folders;
  size_t commands = 0;
  for (const std::string& dir : dirs) {
    // Recorded as the overview reads a folder: the read of its filter drivers
    // first, then the state with the environment that read gives.
    BareFolder f;
    git::Runner recording = service::workspaceRunner(bin->Path, dir);
    // The callback holds a reference to this turn's f, so it may only be used until f is moved
    // into the list below.
    recording.Record = [&f](const git::CommandRecord& rec) { f.cmds.push_back(rec.Args); };
    auto safe = git::Unattended(ctx::Background(), recording);
    if (!safe.ok()) screens::fail("the filter drivers of " + dir + ": " + safe.error().Text());
    if (auto st = git::ReadWorkspaceState(ctx::Background(), *safe); !st.ok())
      screens::fail("the state of " + dir + ": " + st.error().Text());
    f.runner = std::move(*safe);
    // Without this, a callback still on the runner would write to an f that no longer exists once
    // the bare runs begin, and from several threads at once.
    f.runner.Record = nullptr;
    commands += f.cmds.size();
    folders.push_back(std::move(f));
  }

  int64_t stashes = 0, untracked = 0;
  auto overview = [&] {
    auto out = workspace.WorkspaceOverview(ctx::Background(), dirs, kOverviewRepos);
    if (!out.ok()) screens::fail("WorkspaceOverview: " + out.error().Text());
    if (out->size() != dirs.size())
      screens::fail("the overview gave " + std::to_string(out->size()) + " of " + std::to_string(dirs.size()) +
                    " folders");
    // Reset on every run, since the lambda runs many times and the row text should give the totals
    // of one run.
    stashes = untracked = 0;
    for (size_t i = 0; i < out->size(); ++i) {
      const model::WorkspaceRepo& r = (*out)[i];
      // Results are compared by position, so the overview must return the folders in the order it
      // was given them. Every repository has at least three commits, so an empty last hash means
      // its state was not read.
      if (r.Path != dirs[i] || !r.Error.empty() || r.LastHash.empty())
        screens::fail("the overview has no result for " + dirs[i] + (r.Error.empty() ? "" : ": " + r.Error));
      stashes += r.StashCount;
      untracked += r.Untracked;
    }
  };
  // One run outside the measured rounds checks the results and fills in the totals before timing
  // starts.
  overview();
  const Pair p = measurePair(9, overview, [&] { fourAtATime(folders); });
  // Sorted copies put the worst round at the back, while p keeps its rounds paired for pairRow.
  std::vector<double> ours = p.ours, bare = p.git;
  std::sort(ours.begin(), ours.end());
  std::sort(bare.begin(), bare.end());
  char tail[96];
  std::snprintf(tail, sizeof tail, "; %zu rounds, worst %.1f / %.1f ms", ours.size(), ours.back(), bare.back());
  Row r = pairRow("workspace, overview",
                           "WorkspaceOverview of " + std::to_string(dirs.size()) + " small repositories (" +
                               std::to_string(stashes) + " stashes, " + std::to_string(untracked) +
                               " untracked files) vs its " + std::to_string(commands) +
                               " git commands (config --get-regexp of the filter drivers, status, rev-parse --absolute-git-dir, log --max-count=1, "
                               "rev-list --walk-reflogs --count) "
                               "run bare four folders at a time" +
                               tail,
                           p);
  r.limit = 1.15;
  rows.push_back(r);
}

}  // namespace

// One window serves all the rail and page rows, so flags, query and tab carry over from one
// measurement to the next. Each step sets or clears what the previous one left, and reordering
// them changes what is drawn.
void workspaceRows(std::vector<Row>& rows) {
  overviewRows(rows);
  ports::Services s;
  s.Projects = std::make_shared<StillProjects>();
  s.Workspace = std::make_shared<FeedWorkspace>();
  PanelWindow w(s, benchRepo());
  auto between = [&w] { w.drop(); };
  views::RepoRail& rail = w.app->rail;
  w.app->ApplyProjectSnapshot(catalogue());
  w.settle(between);
  if (rail.width() <= 0) fail("the window laid out no rail");
  const size_t total = static_cast<size_t>(kFolders * kPerFolder);
  const size_t visible = static_cast<size_t>((kFolders - kHiddenFolders) * kPerFolder);

  // The list's first row, under the wheel: the view must scroll.
  auto scrollRow = [&](const char* goal, const std::string& what) {
    // The flags were changed just before the call, so the rail needs frames to rebuild projRows
    // before its first row is read.
    w.settle(between);
    if (rail.projRows.empty()) fail(std::string(goal) + ": the rail drew no rows");
    // Copied by value, so the name stays valid if the rail rebuilds its rows while the frames run.
    const std::string first = rail.projRows.front().Name;
    rows.push_back(listScrollRow(w, first, std::string(goal) + ": the rail drew no row ", goal, what, 5, between));
  };

  rail.projTree = false;
  scrollRow("rail, list", "App::View, the rail's list of the " + count(visible) + " visible repositories of a " +
                              count(total) + "-repository catalogue, scrolling by wheel, 5 lines a frame");
  // Proves that the hidden folders were left out and nothing else was: 80 folders of 50 make 4,000
  // rows.
  if (rail.projRows.size() != visible)
    fail("the rail listed " + std::to_string(rail.projRows.size()) + " of " + std::to_string(visible) + " repositories");

  rail.projTree = true;
  scrollRow("rail, folders", "App::View, the rail's folder view of the " + count(visible) +
                                 " visible repositories in their folders, scrolling by wheel, 5 lines a frame");

  rail.projTree = false;
  rail.projHiddenFilter = true;
  scrollRow("rail, hidden", "App::View, the rail's hidden filter over the " + count(total - visible) +
                                " hidden repositories, scrolling by wheel, 5 lines a frame");
  // Switched off before the search, which would otherwise run with only the hidden repositories
  // shown.
  rail.projHiddenFilter = false;

  w.settle(between);
  const std::optional<views::ProbeItem> field = w.probe(locales::ProjectsSearch(), between);
  if (!field) fail("the rail drew no search");
  w.click(centre(*field).x, centre(*field).y, between);
  // The text begins the names of folders 70 to 79, which is 500 repositories, none of them hidden.
  // The lambda lets filterFrames read the query the rail actually holds.
  rows.push_back(frameRow("rail, search",
                          "App::View, \"project07\" typed into the rail's search over " + count(total) +
                              " repositories and taken back, a key a frame",
                          filterFrames(w, "project07", 3, [&] { return rail.projQuery; }, between)));

  // The rail belongs to the same window as the page, so a leftover query would carry into the
  // frames measured below.
  rail.projQuery.clear();

  // The workspace page: each tab's feed landed once; a frame starts no read.
  views::WorkspacePage& page = w.app->workspace;
  // Finishes the page's reads by name, then drains the main queue so that their results can
  // arrive. The passes repeat because a result that lands may lead to another read.
  auto land = [&w] {
    for (int i = 0; i < 4; ++i) {
      w.finish("workspace.overview");
      w.finish("workspace.activity");
      w.finish("workspace.code.search");
      w.host->DrainMain();
    }
  };
  // The task list has to be examined before drop(). A read started by a measured frame would mean
  // the figure is no longer for drawing alone, so it counts as a failure.
  auto still = [&w] {
    for (const auto& t : w.host->tasks)
      if (std::string_view(t->name).starts_with("workspace.")) fail("a frame of the page started " + t->name);
    w.drop();
  };
  w.app->Navigate("/workspace");
  for (int i = 0; i < 4; ++i) {
    w.frame();
    land();
  }
  page.workspaceTab = views::WorkspaceTab::Activity;
  // Assigning the field only changes the value; the handler is called by hand to do what a change
  // of tab does, and the frames after it let the feed land.
  page.onWorkspaceTabChange();
  for (int i = 0; i < 4; ++i) {
    w.frame();
    land();
  }
  if (page.workspaceActivity.Commits.size() != static_cast<size_t>(kFeed))
    fail("the Activity tab held " + std::to_string(page.workspaceActivity.Commits.size()) + " commits");
  w.settle(still);
  // The front commit is number 0, the newest, and its subject carries that number, so the probe
  // cannot match another commit.
  const std::optional<views::ProbeItem> commit = w.probe(page.workspaceActivity.Commits.front().Subject, still);
  if (!commit) fail("the Activity tab drew no first commit");
  checkScrolls(w, centre(*commit), *commit, still);
  rows.push_back(frameRow("workspace, activity",
                          "App::View, the Activity tab's 300 commits of 30 repositories under their day headers, "
                          "scrolling by wheel, 5 lines a frame",
                          scrollFrames(w, centre(*commit), 200, 5, still)));

  page.workspaceTab = views::WorkspaceTab::Code;
  page.onWorkspaceTabChange();
  // The query has to be in place before the search is started on the next line; the fake also
  // copies it into every preview.
  page.workspaceCodeQuery = "needle";
  page.startWorkspaceCodeSearch();
  for (int i = 0; i < 4; ++i) {
    w.frame();
    land();
  }
  if (page.workspaceCode.Matches.size() != static_cast<size_t>(kFeed))
    fail("the Code tab held " + std::to_string(page.workspaceCode.Matches.size()) + " matches");
  w.settle(still);
  // A reference into the page's results, valid only while they are not replaced. The probe looks
  // for repository name and file joined by a slash, here ending in src/module0/file0.cpp.
  const model::WorkspaceCodeMatch& m = page.workspaceCode.Matches.front();
  const std::optional<views::ProbeItem> file = w.probe(m.RepoName + "/" + m.File, still);
  if (!file) fail("the Code tab drew no first file");
  checkScrolls(w, centre(*file), *file, still);
  rows.push_back(frameRow("workspace, code",
                          "App::View, the Code tab's 300 matches grouped by repository and file, scrolling by wheel, "
                          "5 lines a frame",
                          scrollFrames(w, centre(*file), 200, 5, still)));
}

}  // namespace fq::bench
