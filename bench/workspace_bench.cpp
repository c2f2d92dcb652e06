// The "workspace" group of `make bench`: the repository rail over a
// catalogue of 5,000 repositories in 100 folders, in list and folder view,
// with a search typed and with the hidden filter; the workspace page's
// Activity tab with 300 commits and Code tab with 300 matches; each drawn as
// the window draws it.
#include <algorithm>
#include <cstdio>

#include "locales/catalog_gen.h"
#include "rooms_bench.h"
#include "screens.h"
#include "window/projects.h"
#include "window/workspace.h"

namespace fq::bench {
namespace {

using namespace screens;

constexpr int kFolders = 100, kPerFolder = 50, kHiddenFolders = 20;

// A catalogue whose scans do nothing: the bench hands the rail its snapshot.
class StillProjects : public window::ProjectsAPI {};

constexpr int kFeed = 300, kFeedRepos = 30;

// The workspace's reads over a feed of 300 commits and 300 code matches, in
// 30 repositories of the catalogue.
class FeedWorkspace : public window::WorkspaceAPI {
 public:
  Result<model::WorkspaceActivity> WorkspaceActivity(const ctx::Context&, const std::vector<std::string>& paths,
                                                     const std::string&, int limit) override {
    model::WorkspaceActivity a;
    const auto now = std::chrono::system_clock::now();
    for (int i = 0; i < std::min(kFeed, limit); ++i) {
      model::WorkspaceActivityCommit c;
      c.RepoPath = paths[static_cast<size_t>(i % kFeedRepos) % paths.size()];
      c.RepoName = c.RepoPath.substr(c.RepoPath.rfind('/') + 1);
      c.AvatarSeed = c.RepoName;
      char hash[41];
      std::snprintf(hash, sizeof hash, "%040x", 0x5eed000 + i);
      c.Hash = hash;
      c.Short = c.Hash.substr(0, 7);
      c.Subject = "Commit " + std::to_string(i) + " of the feed: tighten the handling of the rail's folder rows";
      c.Author = "author" + std::to_string(i % 9);
      c.Time = now - std::chrono::minutes(i * 47);
      if (i % 10 == 0) c.Refs = {"HEAD -> main", "origin/main", "tag: v1." + std::to_string(i)};
      a.Commits.push_back(std::move(c));
    }
    a.Repos = kFeedRepos;
    a.Total = kFeed;
    return a;
  }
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
      m.Preview = "  const auto " + query + " = findTheValue(input, " + std::to_string(i) + ");  // the match";
      out.Matches.push_back(std::move(m));
    }
    out.Repos = kFeedRepos;
    return out;
  }
  Result<std::vector<model::WorkspaceRepo>> WorkspaceOverview(const ctx::Context&, const std::vector<std::string>&,
                                                              int) override {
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
    if (f < kHiddenFolders) snap.Hidden.push_back(folder);
    for (int r = 0; r < kPerFolder; ++r) {
      model::ProjectRepo repo;
      char name[32];
      std::snprintf(name, sizeof name, "project%03d-%02d", f, r);
      repo.Name = name;
      repo.Path = std::string(folder) + "/" + name;
      repo.Branch = branches[r % 4];
      repo.Remote = "https://forge.example.org/me/" + repo.Name + ".git";
      repo.Mtime = base::SysTime(std::chrono::seconds(1700000000 + f * kPerFolder + r));
      snap.Stats[repo.Path] = {r % 3 != 0, r % 5, r % 7, r % 11, r % 13 == 0, false};
      snap.Repos.push_back(std::move(repo));
    }
  }
  return snap;
}

model::Repo benchRepo() {
  model::Repo r;
  r.ID = r.Root = r.GitRoot = "/home/me/src/group050/project050-07";
  r.GitDir = r.Root + "/.git";
  r.Name = "project050-07";
  r.Branch = "main";
  return r;
}

}  // namespace

void workspaceRows(std::vector<Row>& rows) {
  window::Services s;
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
    w.settle(between);
    if (rail.projRows.empty()) fail(std::string(goal) + ": the rail drew no rows");
    const std::string first = rail.projRows.front().Name;
    const std::optional<views::ProbeItem> row = w.probe(first, between);
    if (!row) fail(std::string(goal) + ": the rail drew no row " + first);
    checkScrolls(w, centre(*row), *row, between);
    rows.push_back(frameRow(goal, what, scrollFrames(w, centre(*row), 200, 5, between)));
  };

  rail.projTree = false;
  scrollRow("rail, list", "App::View, the rail's list of the " + count(visible) + " visible repositories of a " +
                              count(total) + "-repository catalogue, scrolling by wheel, 5 lines a frame");
  if (rail.projRows.size() != visible)
    fail("the rail listed " + std::to_string(rail.projRows.size()) + " of " + std::to_string(visible) + " repositories");

  rail.projTree = true;
  scrollRow("rail, folders", "App::View, the rail's folder view of the " + count(visible) +
                                 " visible repositories in their folders, scrolling by wheel, 5 lines a frame");

  rail.projTree = false;
  rail.projHiddenFilter = true;
  scrollRow("rail, hidden", "App::View, the rail's hidden filter over the " + count(total - visible) +
                                " hidden repositories, scrolling by wheel, 5 lines a frame");
  rail.projHiddenFilter = false;

  w.settle(between);
  const std::optional<views::ProbeItem> field = w.probe(locales::ProjectsSearch(), between);
  if (!field) fail("the rail drew no search");
  w.click(centre(*field).x, centre(*field).y, between);
  rows.push_back(frameRow("rail, search",
                          "App::View, \"project07\" typed into the rail's search over " + count(total) +
                              " repositories and taken back, a key a frame",
                          filterFrames(w, "project07", 3, [&] { return rail.projQuery; }, between)));

  rail.projQuery.clear();

  // The workspace page: each tab's feed landed once; a frame starts no read.
  views::WorkspacePage& page = w.app->workspace;
  auto land = [&w] {
    for (int i = 0; i < 4; ++i) {
      w.finish("workspace.overview");
      w.finish("workspace.activity");
      w.finish("workspace.code.search");
      w.host->DrainMain();
    }
  };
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
  page.workspaceTab = 1;
  page.onWorkspaceTabChange();
  for (int i = 0; i < 4; ++i) {
    w.frame();
    land();
  }
  if (page.workspaceActivity.Commits.size() != static_cast<size_t>(kFeed))
    fail("the Activity tab held " + std::to_string(page.workspaceActivity.Commits.size()) + " commits");
  w.settle(still);
  const std::optional<views::ProbeItem> commit = w.probe(page.workspaceActivity.Commits.front().Subject, still);
  if (!commit) fail("the Activity tab drew no first commit");
  checkScrolls(w, centre(*commit), *commit, still);
  rows.push_back(frameRow("workspace, activity",
                          "App::View, the Activity tab's 300 commits of 30 repositories under their day headers, "
                          "scrolling by wheel, 5 lines a frame",
                          scrollFrames(w, centre(*commit), 200, 5, still)));

  page.workspaceTab = 2;
  page.onWorkspaceTabChange();
  page.workspaceCodeQuery = "needle";
  page.startWorkspaceCodeSearch();
  for (int i = 0; i < 4; ++i) {
    w.frame();
    land();
  }
  if (page.workspaceCode.Matches.size() != static_cast<size_t>(kFeed))
    fail("the Code tab held " + std::to_string(page.workspaceCode.Matches.size()) + " matches");
  w.settle(still);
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
