// The repository rail: its tree, filter, order and hidden rules as tables, and
// the rail drawn headless over a fake catalogue (scan throttle, collapse,
// menus, palette entries, adding a folder, the keyboard).
#include "views/repos/repo_rail.h"

#include <gtest/gtest.h>

#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/frame/testbench.h"

namespace fq::views::repo_rail_test {
namespace {

using namespace std::chrono_literals;

// Checks the rail in two layers. The pure rules are called directly on small hand-made repository
// lists, and their results are flattened to strings so that one comparison covers both content and
// order. The rest drives a whole window without a screen: the fixture hands it a recording
// catalogue and a first snapshot, a test then clicks, types or moves the held clock, and reads the
// rail's state, the probed items or the recorded calls. Rows are built while drawing, so a frame
// has to be drawn between a change and a look at them.
model::ProjectRepo repo(const std::string& path, const std::string& name = "", const std::string& branch = "",
                        const std::string& remote = "") {
  model::ProjectRepo r;
  r.Path = path;
  // Without a name the last path segment is used: "/home/me/src/alpha" gives "alpha". With no
  // slash at all, npos + 1 wraps to 0 and the whole path becomes the name.
  r.Name = name.empty() ? path.substr(path.rfind('/') + 1) : name;
  r.Branch = branch;
  r.Remote = remote;
  return r;
}

// The paths here must not end in "/", since the derived name would then be empty; such a case
// calls repo() with a name of its own.
std::vector<model::ProjectRepo> repos(std::initializer_list<const char*> paths) {
  std::vector<model::ProjectRepo> out;
  for (const char* p : paths) out.push_back(repo(p));
  return out;
}

// Order is kept, so comparing the result checks the sorting as well as the selection.
std::vector<std::string> names(const std::vector<model::ProjectRepo>& list) {
  std::vector<std::string> out;
  for (const auto& r : list) out.push_back(r.Name);
  return out;
}

// Each row as "depth:name", a folder's name ending in "/".
std::vector<std::string> shape(const std::vector<projectRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(std::to_string(r.Depth) + ":" + r.Name + (r.Dir ? "/" : ""));
  return out;
}

// [SECTION] Rules

TEST(ProjectTree, Shapes) {
  struct Case {
    const char* name;
    std::vector<model::ProjectRepo> in;
    std::vector<std::string> want;
  };
  // In the first case all three paths share /home/me, so "me" becomes the top row at depth 0,
  // "home" gets no row, and "src" and "work" follow at depth 1. With "/a/one" and "/b/two" nothing
  // but the root is shared, so the root stays as a row.
  const std::vector<Case> cases = {
      {"the deepest shared folder is the top",
       repos({"/home/me/src/alpha", "/home/me/src/beta", "/home/me/work/gamma"}),
       {"0:me/", "1:src/", "2:alpha", "2:beta", "1:work/", "2:gamma"}},
      {"compaction stops at a folder whose only child is a repository", repos({"/x/repo"}), {"0:x/", "1:repo"}},
      {"repositories on no shared folder keep the root", repos({"/a/one", "/b/two"}),
       {"0://", "1:a/", "2:one", "1:b/", "2:two"}},
      {"a name going on with a character below / sorts before the folder, a digit after",
       repos({"/r/a/x", "/r/a0", "/r/a.old", "/r/a-b"}),
       {"0:r/", "1:a-b", "1:a.old", "1:a/", "2:x", "1:a0"}},
      {"keys sort by lower case", repos({"/s/Beta", "/s/alpha", "/s/Gamma"}), {"0:s/", "1:alpha", "1:Beta", "1:Gamma"}},
      {"an unclean path is the cleaned key, the later of two equal keys stays",
       {repo("/s/one/../two", "first"), repo("/s/two/", "second"), repo("/s/three")},
       {"0:s/", "1:three", "1:second"}},
      {"empty and dot paths are left out", {repo("", "blank"), repo(".", "dot"), repo("/q/r")}, {"0:q/", "1:r"}},
      {"compaction only at the top: a lone folder lower down stays",
       repos({"/t/a/deep/one", "/t/b"}), {"0:t/", "1:a/", "2:deep/", "3:one", "1:b"}},
  };
  // The empty fold map leaves every folder open, so each case sees its complete tree.
  for (const auto& c : cases) EXPECT_EQ(shape(flattenProjectTree(c.in, {})), c.want) << c.name;
}

// Fold entries are looked up by folder key, so the paths in these maps need their final "/".
TEST(ProjectTree, FoldingHidesWhatIsBelowAndKeepsInnerFolds) {
  const auto list = repos({"/h/src/a", "/h/src/lib/b", "/h/work/c"});
  const std::vector<std::string> all = {"0:h/", "1:src/", "2:a", "2:lib/", "3:b", "1:work/", "2:c"};
  EXPECT_EQ(shape(flattenProjectTree(list, {})), all);
  // Folding removes what lies below the folder but not its own row: "2:lib/" stays and "3:b" goes.
  EXPECT_EQ(shape(flattenProjectTree(list, {{"/h/src/lib/", true}})),
            (std::vector<std::string>{"0:h/", "1:src/", "2:a", "2:lib/", "1:work/", "2:c"}));
  // With the outer folder folded, "a", "lib" and "b" all disappear, and the entry for "lib" has
  // nothing left to show.
  EXPECT_EQ(shape(flattenProjectTree(list, {{"/h/src/lib/", true}, {"/h/src/", true}})),
            (std::vector<std::string>{"0:h/", "1:src/", "1:work/", "2:c"}));
  // Unfolding the outer folder shows the inner one still folded; a false entry is open.
  EXPECT_EQ(shape(flattenProjectTree(list, {{"/h/src/lib/", true}, {"/h/src/", false}})),
            (std::vector<std::string>{"0:h/", "1:src/", "2:a", "2:lib/", "1:work/", "2:c"}));
  const auto rows = flattenProjectTree(list, {});
  // A folder row's path ends in "/" and a repository's does not; that is how the two kinds of key
  // are told apart.
  EXPECT_EQ(rows[1].Path, "/h/src/");
  EXPECT_EQ(rows[2].Path, "/h/src/a");
  EXPECT_EQ(rows[2].Repo.Path, "/h/src/a");
  EXPECT_EQ(projectFolderPath(rows[1].Path), "/h/src");
  // The root keeps its slash, because stripping it would leave an empty path.
  EXPECT_EQ(projectFolderPath("/"), "/");
}

// Each case is put to both rules. Where nothing hides the path, the expected key is the path
// itself, cleaned.
TEST(ProjectHidden, EntriesAndKeys) {
  struct Case {
    std::string path;
    std::vector<std::string> hidden;
    bool want;
    std::string key;
  };
  // Besides equal paths, an entry covers what lies below it, but only at a separator:
  // "/home/me/Work" covers "Work/api" and not "Workshop". An entry for the root hides nothing, as
  // the "/a" case pins down.
  const std::vector<Case> cases = {
      {"/home/me/Work", {"/home/me/Work"}, true, "/home/me/Work"},
      {"/home/me/Work/api", {"/home/me/Work"}, true, "/home/me/Work"},
      // Letter case counts, in equality as in the prefix test: two folders.
      {"/home/me/Work", {"/home/me/work"}, false, "/home/me/Work"},
      {"/home/me/Work/api", {"/home/me/work"}, false, "/home/me/Work/api"},
      // A prefix must end at a separator.
      {"/home/me/Workshop", {"/home/me/Work"}, false, "/home/me/Workshop"},
      {"/home/me/Work/api/", {"/home/me/./Work/"}, true, "/home/me/Work"},
      {"/p/x", {}, false, "/p/x"},
      // Unclean and non-ASCII paths compare as cleaned ones.
      {"/home/me//Work/./api", {"/home/me/Work"}, true, "/home/me/Work"},
      {"/home/me/Ärger", {"/home/me/Ärger/"}, true, "/home/me/Ärger"},
      {"/home/me/Ärger", {"/home/me/ärger/"}, false, "/home/me/Ärger"},
      {"/home/me/Ärger/x", {"/home/me/Ärger"}, true, "/home/me/Ärger"},
      {"/home/me/Ärger/x", {"/home/me/ärger"}, false, "/home/me/Ärger/x"},
      {"/a", {"/"}, false, "/a"},
      // The first entry that hides the path is its key.
      {"/p/x/y", {"/q", "/p/x/y", "/p"}, true, "/p/x/y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(projectPathHidden(c.path, c.hidden), c.want) << c.path;
    EXPECT_EQ(projectHideKey(c.path, c.hidden), c.key) << c.path;
  }
  const auto list = repos({"/w/a", "/w/b/c", "/v/d"});
  // "/w/b" is no repository itself but hides "/w/b/c" below it. The visible and the hidden list
  // split the input between them and keep its order.
  EXPECT_EQ(names(projectVisible(list, {"/w/b"})), (std::vector<std::string>{"a", "d"}));
  EXPECT_EQ(names(projectHiddenOnly(list, {"/w/b"})), (std::vector<std::string>{"c"}));
  EXPECT_EQ(names(projectVisible(list, {})), (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_TRUE(projectHiddenOnly(list, {}).empty());
}

TEST(ProjectMatch, Terms) {
  const std::vector<model::ProjectRepo> list = {
      repo("/s/api-server", "api-server", "main"), repo("/s/api", "api", "dev"),
      repo("/s/Web", "Web", "release", "git@example.com:team/frontend.git"), repo("/s/Überall", "Überall", "main")};
  struct Case {
    std::string query;
    std::vector<std::string> want;
  };
  // All terms must match, though each may do so in a different field: "api main" takes "api" from
  // the name and "main" from the branch, so the repository on "dev" drops out. "repo:api" is plain
  // text and not a field filter, hence no result. "über" finds "Überall", so lower-casing reaches
  // beyond ASCII.
  const std::vector<Case> cases = {
      {"api main", {"api-server"}},
      {"  ", {"api-server", "api", "Web", "Überall"}},
      {"API", {"api-server", "api"}},
      {"frontend", {"Web"}},
      {"/s/ web", {"Web"}},
      {"\tmain\n", {"api-server", "Überall"}},
      {"über", {"Überall"}},
      {"repo:api", {}},
      {"api-server main dev", {}},
  };
  // The brackets make a blank query visible in the failure text.
  for (const auto& c : cases) EXPECT_EQ(names(projectMatch(list, c.query)), c.want) << "[" << c.query << "]";
}

TEST(ProjectOrder, RecentFirstThenByLowerCaseName) {
  // Only the path is filled in, because the order is expected to depend on nothing else in a
  // recent entry.
  auto recent = [](std::initializer_list<const char*> paths) {
    std::vector<model::RecentRepo> out;
    for (const char* p : paths) out.push_back({p, "", "", {}});
    return out;
  };
  const std::vector<model::ProjectRepo> list = {repo("/r/A", "A"), repo("/r/B", "B"), repo("/r/d", "d"),
                                                repo("/r/C", "C")};
  // B was opened last, then A. The others follow by lower-cased name, "c" before "d", although "d"
  // comes first in the catalogue.
  EXPECT_EQ(names(projectOrderRecent(list, recent({"/r/B", "/r/A"}))), (std::vector<std::string>{"B", "A", "C", "d"}));
  // A recent entry under another spelling, twice, and one not catalogued.
  EXPECT_EQ(names(projectOrderRecent(list, recent({"/r/c/", "/gone", "/r/C"}))),
            (std::vector<std::string>{"C", "A", "B", "d"}));
  // Without recent entries the input comes back unsorted: "d" stays ahead of "C", which a sort by
  // name would swap.
  EXPECT_EQ(names(projectOrderRecent(list, {})), (std::vector<std::string>{"A", "B", "d", "C"}));
  // Equal names keep their catalogue order.
  const std::vector<model::ProjectRepo> twins = {repo("/x/2", "same"), repo("/x/1", "Same"), repo("/x/0", "a")};
  // "/elsewhere" matches no repository, but it makes the recent list non-empty, and an empty one
  // would skip the sort by name that is tested here.
  const auto got = projectOrderRecent(twins, recent({"/elsewhere"}));
  EXPECT_EQ(got[0].Path, "/x/0");
  // "same" and "Same" are equal once lower-cased, so /x/2 stays ahead of /x/1 as in the input.
  EXPECT_EQ(got[1].Path, "/x/2");
  EXPECT_EQ(got[2].Path, "/x/1");
}

TEST(ProjectRows, KeyText) {
  // The query enters the key untrimmed, so typing a trailing blank already gives another key and
  // with it a rebuild of the rows.
  EXPECT_EQ(projectRowsKey(7, false, true, "api ", 2), "7|false|true|api |2");
  EXPECT_EQ(projectRowsKey(0, true, false, "", 0), "0|true|false||0");
}

// [SECTION] The rail in a window

class FakeProjects : public ports::ProjectsAPI {
 public:
  void Scan() override { calls.push_back("scan"); }
  void ScanIfStale(std::chrono::seconds maxAge) override { calls.push_back("stale:" + std::to_string(maxAge.count())); }
  void AddRoot(const std::string& p) override { calls.push_back("root:" + p); }
  void AddRepo(const std::string& p) override { calls.push_back("repo:" + p); }
  // Answers by formula and is not recorded, as the method is const; a call to it leaves no trace
  // in the list.
  std::string FirstRepo(const std::string& p) const override { return p + "/first"; }
  void Hide(const std::string& p) override { calls.push_back("hide:" + p); }
  void Unhide(const std::string& p) override { calls.push_back("unhide:" + p); }
  // Searching from position 0 tests for a prefix only, so "stale:" counts those requests whatever
  // age they carry.
  int count(const std::string& prefix) const {
    int n = 0;
    for (const auto& c : calls) n += c.rfind(prefix, 0) == 0;
    return n;
  }
  // One "kind:argument" entry per recorded call, oldest first; tests compare the whole list to
  // show that nothing else was asked.
  std::vector<std::string> calls;
};

using Bench = testing::AppBench<testing::OpeningGit, testing::TestWindowHost>;

// The catalogue is made before the window that is handed it.
struct WithProjects {
  std::shared_ptr<FakeProjects> projects = std::make_shared<FakeProjects>();
};

// The order of the bases matters: they are initialised from left to right, and services() runs as
// an argument to the second one, reading the pointer the first one has made.
struct Rail : WithProjects, testing::Windowed<Bench> {
  // The clock is held, so time passes only when a test adds to `now`; the throttle test depends on
  // this.
  explicit Rail(float w = 1280, float h = 800) : Windowed(w, h, Bench::Clocks::Held, services()) {
    msg::SetLanguage("en");
    model::ProjectSnapshot snap;
    snap.Version = 1;
    snap.Repos = {repo("/home/me/src/alpha", "alpha", "main"), repo("/home/me/src/beta", "beta"),
                  repo("/home/me/work/gamma", "gamma", "dev")};
    // This entry hides gamma through its folder, which leaves two visible repositories and one
    // hidden.
    snap.Hidden = {"/home/me/work"};
    app->ApplyProjectSnapshot(snap);
  }
  ports::Services services() {
    ports::Services s;
    s.Projects = projects;
    return s;
  }
  // Each delivery gets a higher version than the one before, starting with 2 after the
  // constructor's 1. The version is part of the rows' key, so rows built for an earlier snapshot
  // cannot pass for current.
  void deliver(model::ProjectSnapshot snap) {
    snap.Version = ++version;
    app->ApplyProjectSnapshot(std::move(snap));
  }
  // These are the rows as last built, so draw a frame after changing the query, the filter or the
  // view.
  std::vector<std::string> rows() const { return shape(app->rail.projRows); }
  uint64_t version = 1;
};

TEST(RepoRail, ListsTheVisibleRepositoriesWithCountsAndSwitchesFilterAndView) {
  Rail w;
  w.frames();
  EXPECT_EQ(w.rows(), (std::vector<std::string>{"0:alpha", "0:beta"}));
  // The heading counts hidden repositories too: 3, while the list shows 2.
  EXPECT_TRUE(w.probe(msg::T("projectsCatalogTitle") + " 3"));
  ASSERT_TRUE(w.click(msg::T("projectsHidden")));
  w.frame();
  EXPECT_TRUE(w.app->rail.projHiddenFilter);
  EXPECT_EQ(w.rows(), (std::vector<std::string>{"0:gamma"}));
  ASSERT_TRUE(w.click(msg::T("projectsVisible")));
  ASSERT_TRUE(w.click(msg::T("projectsTree")));
  w.frame();
  // The tree is built from the visible repositories alone, so "src" is the deepest shared folder
  // and gamma's "work" has no row.
  EXPECT_EQ(w.rows(), (std::vector<std::string>{"0:src/", "1:alpha", "1:beta"}));
  // A folder row folds with a click and opens with another.
  ASSERT_TRUE(w.click("src"));
  w.frame();
  EXPECT_EQ(w.rows(), (std::vector<std::string>{"0:src/"}));
  ASSERT_TRUE(w.click("src"));
  w.frame();
  EXPECT_EQ(w.rows(), (std::vector<std::string>{"0:src/", "1:alpha", "1:beta"}));
  w.app->rail.projQuery = "zzz";
  w.frames();
  EXPECT_TRUE(w.probe(msg::T("projectsEmptySearch")));
  w.app->rail.projQuery.clear();
  // With the query cleared, an empty catalogue shows its own message instead of the one for a
  // search without results.
  w.deliver({});
  w.frames();
  EXPECT_TRUE(w.rows().empty());
  EXPECT_TRUE(w.probe(msg::T("projectsEmpty")));
}

TEST(RepoRail, AClickOpensTheRowAndTheOpenRepositoryIsSelected) {
  Rail w;
  w.frames();
  ASSERT_TRUE(w.click("beta"));
  ASSERT_TRUE(w.finish("git.open"));
  w.finish("git.status");
  w.frames();
  EXPECT_EQ(w.app->shown().gitRepo.Root, "/home/me/src/beta");
  // The selection is an index into the current rows: alpha is 0, beta 1, and -1 means that the
  // open repository has no row.
  EXPECT_EQ(w.app->rail.projSelected, 1);
  // Opened elsewhere, the selection follows; a repository not listed selects none.
  w.show("/home/me/src/alpha");
  w.frames();
  EXPECT_EQ(w.app->rail.projSelected, 0);
  w.show("/home/me/src/../src/beta/");
  w.frames();
  EXPECT_EQ(w.app->rail.projSelected, 1) << "the same folder in an unclean spelling";
  // Letter case names another folder here, as it does for the file system.
  w.show("/home/me/src/BETA");
  w.frames();
  EXPECT_EQ(w.app->rail.projSelected, -1);
  w.show("/elsewhere");
  w.frames();
  EXPECT_EQ(w.app->rail.projSelected, -1);
}

TEST(RepoRail, TheSearchHandsTheKeyboardToTheListWhoseEnterOpensTheRow) {
  Rail w;
  w.frames();
  ASSERT_TRUE(w.click(msg::T("projectsSearch")));
  ImGui::GetIO().AddInputCharactersUTF8("be");
  w.frames(2);
  EXPECT_EQ(w.app->rail.projQuery, "be");
  // "be" leaves one row, so beta is now row 0 and not 1 as in the full list; the cursor checked
  // below refers to these filtered rows.
  EXPECT_EQ(w.rows(), (std::vector<std::string>{"0:beta"}));
  w.gui.Press(264);  // Down
  // The search only asks for the list to take the keyboard, which happens in a later frame, so
  // several are drawn before the cursor is checked.
  w.frames(3);
  EXPECT_EQ(w.app->rail.projCursor, 0);
  w.gui.Press(257);  // Enter
  w.frames(2);
  ASSERT_TRUE(w.finish("git.open"));
  EXPECT_EQ(w.app->shown().gitRepo.Root, "/home/me/src/beta");
}

TEST(RepoRail, AStaleScanIsAskedAtMostOncePer300Seconds) {
  Rail w;
  w.frames(5);
  // Five frames make a single request, and it carries the 300 s of kProjectScanAge as the accepted
  // age.
  EXPECT_EQ(w.projects->calls, (std::vector<std::string>{"stale:300"}));
  w.now += 299s;
  w.frames();
  EXPECT_EQ(w.projects->count("stale:"), 1);
  // 299 + 1 gives exactly 300 s, and the limit is inclusive: the second request goes out now.
  w.now += 1s;
  w.frames();
  EXPECT_EQ(w.projects->count("stale:"), 2);

  // With a repository open, the rail collapsed and no search: no request.
  w.show("/home/me/src/alpha");
  w.app->rail.projRailCollapsed = true;
  // More than 300 s pass here, so age alone would allow a request; the collapsed rail is what
  // holds it back.
  w.now += 400s;
  w.frames();
  EXPECT_EQ(w.projects->count("stale:"), 2);
  // Expanding asks at once, since the last request is older than 300 s.
  w.app->rail.projRailCollapsed = false;
  w.frames();
  EXPECT_EQ(w.projects->count("stale:"), 3);
  // A second window asks for itself.
  Rail other;
  other.frames();
  EXPECT_EQ(other.projects->count("stale:"), 1);
}

TEST(RepoRail, CollapsingIsStoredAndANewWindowStartsCollapsed) {
  Rail w;
  // The tree view is switched on to show that the collapsed rail ignores it: the rows below are
  // flat, at depth 0, with no folder among them.
  w.app->rail.projTree = true;
  w.frames();
  ASSERT_TRUE(w.click(msg::T("projectsCollapse")));
  // State, stored setting and width are checked before another frame is drawn, so all three have
  // to change with the click itself.
  EXPECT_TRUE(w.app->rail.projRailCollapsed);
  EXPECT_TRUE(w.settings->cur.Git.RepoRailCollapsed);
  EXPECT_EQ(w.app->rail.width(), kRailCollapsedWidth);
  w.frames();
  // Avatars only: no search, no filters, no folder rows, the footer's button without its text.
  EXPECT_FALSE(w.probe(msg::T("projectsSearch")));
  EXPECT_FALSE(w.probe(msg::T("projectsVisible")));
  EXPECT_FALSE(w.probe("src"));
  EXPECT_EQ(w.rows(), (std::vector<std::string>{"0:alpha", "0:beta"}));
  EXPECT_TRUE(w.probe("alpha"));
  ASSERT_TRUE(w.probe(msg::T("projectsAddRepo")));
  EXPECT_LE(w.probe(msg::T("projectsAddRepo"))->W, kRailCollapsedWidth);

  // The second window is built from the first one's services, which is how it gets to see the
  // stored setting.
  auto again = App::New(std::make_shared<testing::TestHost>(), ports::Meta{"1.0.0", false, true}, w.app->services);
  EXPECT_TRUE(again->rail.projRailCollapsed);
  ASSERT_TRUE(w.click(msg::T("projectsExpand")));
  EXPECT_FALSE(w.app->rail.projRailCollapsed);
  EXPECT_FALSE(w.settings->cur.Git.RepoRailCollapsed);
}

TEST(RepoRail, MenusHideShowRevealAndCopy) {
  Rail w;
  w.frames();
  // The 1 is ImGui's right mouse button, which opens the row's menu.
  ASSERT_TRUE(w.click("beta", 1));
  ASSERT_TRUE(w.probe("menu:" + msg::T("workbenchOpenInNewWindow")));
  EXPECT_FALSE(w.probe("menu:" + msg::T("workbenchWorktrees"))) << "only for the open repository";
  ASSERT_TRUE(w.click("menu:" + msg::T("projectsHide")));
  EXPECT_EQ(w.projects->calls.back(), "hide:/home/me/src/beta");

  // A repository hidden through its folder: Show takes the folder's entry away.
  w.app->rail.projHiddenFilter = true;
  // A cleared key equals none that projectRowsKey makes, so the next frame has to rebuild the rows
  // after the fields were set directly.
  w.app->rail.projListKey.clear();
  ASSERT_TRUE(w.click("gamma", 1));
  ASSERT_TRUE(w.click("menu:" + msg::T("projectsUnhide")));
  EXPECT_EQ(w.projects->calls.back(), "unhide:/home/me/work");

  // The fake only records the call and delivers no new snapshot, so gamma is still listed under
  // the hidden filter for the next steps.
  ASSERT_TRUE(w.click("gamma", 1));
  ASSERT_TRUE(w.click("menu:" + msg::T("workbenchCopyPath")));
  EXPECT_EQ(w.host->copied.back(), "/home/me/work/gamma");
  ASSERT_TRUE(w.click("gamma", 1));
  ASSERT_TRUE(w.click("menu:" + msg::T("workbenchOpenInNewWindow")));
  EXPECT_EQ(w.host->openedInNew, (std::vector<std::string>{"/home/me/work/gamma"}));

  // A folder row reveals and copies its folder, without the key's final "/".
  w.app->rail.projHiddenFilter = false;
  w.app->rail.projTree = true;
  w.app->rail.projListKey.clear();
  ASSERT_TRUE(w.click("src", 1));
  ASSERT_TRUE(w.click("menu:" + msg::T("workbenchReveal")));
  EXPECT_EQ(w.host->revealed.back(), "/home/me/src");
}

TEST(RepoRail, PaletteEntries) {
  Rail w;
  model::ProjectSnapshot snap;
  for (int i = 0; i < 12; ++i) snap.Repos.push_back(repo("/m/api-" + std::to_string(i)));
  snap.Repos.push_back(repo("/m/web"));
  // Matches "api" as well but is hidden by the entry below, so it must not turn up among the
  // results.
  snap.Repos.push_back(repo("/hidden/api-x"));
  snap.Hidden = {"/hidden"};
  w.deliver(snap);
  auto labels = [&](const std::string& q) {
    std::vector<std::string> out;
    for (const auto& c : w.app->rail.projectPaletteCommands(q)) out.push_back(c.label);
    return out;
  };
  const std::string scan = msg::T("projectsPaletteScan"), add = msg::T("projectsPaletteAdd");
  // An empty query lists no repositories, just the two fixed commands.
  EXPECT_EQ(labels(""), (std::vector<std::string>{scan, add}));
  // Twelve repositories match and kProjectPaletteRepos cuts them to 8. They come in catalogue
  // order; sorted by name, "api-10" would stand before "api-2".
  EXPECT_EQ(labels("api"), (std::vector<std::string>{scan, add, "api-0", "api-1", "api-2", "api-3", "api-4", "api-5",
                                                     "api-6", "api-7"}));
  // A blank is not the empty query: it matches every visible repository, so 2 commands and 8
  // repositories make 10.
  EXPECT_EQ(labels(" ").size(), 10u);
  EXPECT_EQ(labels("web"), (std::vector<std::string>{scan, add, "web"}));
  auto cmds = w.app->rail.projectPaletteCommands("web");
  EXPECT_EQ(cmds[2].icon, "iconBranch");
  EXPECT_EQ(cmds[2].group, paletteGroup::Repository);
  cmds[2].run();
  EXPECT_TRUE(w.started("git.open"));
  cmds[0].run();
  EXPECT_EQ(w.projects->calls.back(), "scan");

  // This window is given no catalogue, and then even the scan and add commands are missing.
  testing::AppBench<testing::OpeningGit> none;
  EXPECT_TRUE(none.app->rail.projectPaletteCommands("api").empty());
}

// The folder becomes a root whose scan lists its repositories; none is
// opened (its configuration would run), and the folder is no row of its own.
TEST(RepoRail, AddingAFolderCataloguesItAndOpensNothing) {
  Rail w;
  w.host->pickResult = "  /home/me/code  ";
  w.app->rail.addProjectFolder();
  EXPECT_EQ(w.host->pickTitles.back(), msg::T("projectsAdd"));
  // The picked path arrives trimmed, and the root is the only call. No frame was drawn before, so
  // not even a stale scan has been asked for.
  EXPECT_EQ(w.projects->calls, (std::vector<std::string>{"root:/home/me/code"}));
  EXPECT_FALSE(w.started("git.open"));
  EXPECT_TRUE(w.app->shown().gitRepo.Root.empty());

  // Cancelled or failed: nothing is added.
  w.projects->calls.clear();
  // A result that is blank after trimming counts as a cancelled dialog.
  w.host->pickResult = " ";
  w.app->rail.addProjectFolder();
  w.host->pickErr = apperr::New(apperr::Kind::IO, "dialog", "no portal");
  w.app->rail.addProjectFolder();
  EXPECT_TRUE(w.projects->calls.empty());
  EXPECT_FALSE(w.started("git.open"));

  // With nothing open, recent or catalogued, the workspace's empty state adds a folder the same way.
  Rail empty;
  empty.host->pickResult = "/home/me/more";
  empty.deliver({});
  empty.app->openWorkspace();
  ASSERT_TRUE(empty.click(msg::T("workspaceEmptyAction")));
  // Counted by prefix instead of comparing the whole list, because drawing this window may ask for
  // a stale scan too.
  EXPECT_EQ(empty.projects->count("root:/home/me/more"), 1);
}

// The filter bar's counts are kept from the snapshot they were counted on.
TEST(RepoRail, TheCountsFollowEachSnapshot) {
  Rail w;
  w.frames();
  EXPECT_EQ(w.app->rail.projectRepoCounts(), std::make_pair(2, 1));
  model::ProjectSnapshot snap;
  snap.Repos = {repo("/a/one"), repo("/a/two"), repo("/b/three")};
  // "/a" hides two of the three, so the expected pair, visible first, is (1, 2).
  snap.Hidden = {"/a"};
  w.deliver(snap);
  w.frames();
  EXPECT_EQ(w.app->rail.projectRepoCounts(), std::make_pair(1, 2));
  snap.Hidden = {};
  w.deliver(snap);
  // No frame lies between the delivery and this check: the counts are taken when the snapshot is
  // applied, not while drawing.
  EXPECT_EQ(w.app->rail.projectRepoCounts(), std::make_pair(3, 0));
  w.deliver({});
  EXPECT_EQ(w.app->rail.projectRepoCounts(), std::make_pair(0, 0));
}

TEST(RepoRail, SnapshotsFeedTheWorkspaceFolderList) {
  Rail w;
  // The workspace gets the paths of visible repositories only, and gets them with the snapshot,
  // before anything is drawn.
  EXPECT_EQ(w.app->workspace.projectRepos, (std::vector<std::string>{"/home/me/src/alpha", "/home/me/src/beta"}));
  // Any text will do here; it only has to be gone after the delivery, which proves that a snapshot
  // invalidates the rows.
  w.app->rail.projListKey = "kept";
  model::ProjectSnapshot snap;
  snap.Repos = {repo("/n/one")};
  w.deliver(snap);
  EXPECT_TRUE(w.app->rail.projListKey.empty());
  EXPECT_EQ(w.app->workspace.projectRepos, (std::vector<std::string>{"/n/one"}));
}

TEST(RepoRail, TooltipsAndTheTabStrip) {
  Rail w;
  // Two tabs are the least that shows the strip, since it stays empty with one.
  w.app->workbench.openRepoTabs = {"/home/me/src/alpha", "/home/me/src/beta"};
  w.show("/home/me/src/alpha");
  w.frames();
  // The tab strip sits in the rail, above the catalogue's heading.
  const ProbeItem* tab = w.probe("beta");
  const ProbeItem* heading = w.probe(msg::T("projectsCatalogTitle") + " 3");
  ASSERT_TRUE(tab && heading);
  EXPECT_LT(tab->Y, heading->Y);
  EXPECT_LT(tab->X + tab->W, kRailWidth);
}

// The list is sized for its rows and the gaps between them: the last name is
// drawn whole inside it, not cut off at its bottom edge.
TEST(RepoRail, TheTabListHoldsItsLastRowWhole) {
  Rail w;
  w.app->workbench.openRepoTabs = {"/home/me/src/alpha", "/home/me/src/beta", "/home/me/src/gamma"};
  w.show("/home/me/src/alpha");
  w.frames();
  const ProbeItem* first = w.probe("alpha");
  // The catalogue's own gamma is hidden and lies under "work", so this name can only come from the
  // tab list.
  const ProbeItem* last = w.probe("gamma");
  ASSERT_TRUE(first && last);
  const float shown = clampRepoTabsHeight(w.app->workbench.repoTabsHeight, 3);
  // Half a pixel is allowed for rounding in the layout.
  EXPECT_LE(last->Y + last->H, first->Y + shown + 0.5f) << "the list ends at " << first->Y + shown;
}

}  // namespace
}  // namespace fq::views::repo_rail_test
