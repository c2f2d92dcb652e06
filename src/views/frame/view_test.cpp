// Tests of the frame drawn in a headless ImGui context: routes, layout, bars,
// the confirmation dialog, prompts and switchers, read back through the probe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#include <imgui_internal.h>

#include "locales/catalog_gen.h"
#include "testing/testing.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/ui/icons.h"
#include "views/ui/modal.h"
#include "views/frame/testhost.h"
#include "views/ui/widgets.h"

namespace fq::views::view_test {
namespace {

using testing::FindProbe;
using testing::Headless;
using testing::MemorySettings;
using testing::TestHost;

// Stands in for the repository service and overrides just the registration of the change callback.
// The callback lands in a public field, so a test can play the watcher itself and call it at a
// chosen moment, from the test's thread or another one.
class FakeGit : public ports::RepositoriesAPI {
 public:
  // The callback is moved into the field, so a second registration replaces the first. A test that
  // uses it should assert that it is set, because calling an empty std::function throws
  // std::bad_function_call.
  void SetOnRepoChange(std::function<void(const std::string&)> cb) override { onChange = std::move(cb); }
  std::function<void(const std::string&)> onChange;
};

// One App with its host, its settings and a headless gui, driven frame by frame. `app` stays null
// until the constructor body has run. A test may reset `app` early while `host` lives on, which is
// how steps that outlive their window are tested. The host is shared, so a test can keep its own
// pointer of a derived host type.
struct Window {
  std::shared_ptr<TestHost> host;
  std::shared_ptr<MemorySettings> settings = std::make_shared<MemorySettings>();
  std::unique_ptr<App> app;
  Headless gui;
  // The default host is built anew for each call, so two windows in one test don't share tasks or
  // posted steps. The height is fixed at 800, on which the status bar band in DotColor relies;
  // only the width can be chosen.
  explicit Window(ports::Services s = {}, std::shared_ptr<TestHost> h = std::make_shared<TestHost>(), float w = 1280)
      : host(std::move(h)), gui(w, 800) {
    // The catalogue is loaded ahead of App::New and of the msg::T calls that tests make once they
    // have a window. `s` is a copy, so storing the settings in it leaves the caller's services
    // alone and replaces any Settings passed in.
    testing::LoadCatalogue();
    s.Settings = settings;
    app = App::New(host, ports::Meta{"1.0.0", false, true}, s);
    // Has, ColorOf and Click read what the probe recorded, so it is switched on before a test can
    // draw its first frame.
    app->probeEnabled = true;
  }
  void Frame() {
    gui.Frame([&] { app->View(); });
  }
  // Presses and releases the pointer over the widget drawn with that label.
  bool Click(std::string_view label) {
    // Auto-sized panels take their size on their second frame.
    Frame();
    Frame();
    const ProbeItem* p = FindProbe(*app, label);
    if (!p) return false;
    // The centre is copied out now because `p` points into app->probe, which the frames below fill
    // again. For an item at X 100 with W 40 the pointer goes to X 120.
    ImVec2 at(p->X + p->W / 2, p->Y + p->H / 2);
    ImGuiIO& io = ImGui::GetIO();
    // The press needs three frames: one with the pointer resting on the widget, one with the
    // button down and one with it up again. An ImGui button fires by default on the release, and
    // only if the press began on it, so dropping a frame loses the click.
    io.MousePos = at;
    Frame();
    io.MousePos = at;
    io.MouseDown[0] = true;
    Frame();
    io.MousePos = at;
    io.MouseDown[0] = false;
    Frame();
    // True means that the label was found and pressed, not that something reacted. A disabled
    // widget gives true as well, so callers check the effect themselves.
    return true;
  }
  // Looks at the last drawn frame. After a change of state a test has to call Frame first, or it
  // reads the picture from before the change.
  bool Has(std::string_view label) const { return FindProbe(*app, label) != nullptr; }
  std::string ColorOf(std::string_view label) const {
    const ProbeItem* p = FindProbe(*app, label);
    return p ? p->Color : "<none>";
  }
  // The dot drawn at the given vertical band (title bar at the top, status bar at the bottom).
  std::string DotColor(bool top) const {
    // The search runs through the whole probe and keeps the last match, so of several dots in one
    // band the one drawn last counts. A dot at Y 12 is in the top band, one at Y 760 in the bottom
    // band, and one at Y 400 is in neither.
    std::string found = "<none>";
    for (const ProbeItem& p : app->probe)
      if (p.Label == "dot" && ((top && p.Y < 38) || (!top && p.Y > 700))) found = p.Color;
    return found;
  }
};

// ---- routes and layout ----

TEST(Routes, NavigateAndNotFound) {
  // An empty path leads to /home. A settings path opens the settings window and leaves the current
  // path as it was, so the main window still shows /home behind it. An unknown path is kept as a
  // route and drawn as the not-found page.
  Window w;
  App& a = *w.app;
  a.Navigate("");
  EXPECT_EQ(a.currentPath(), "/home");
  a.Navigate("/settings/ai");
  EXPECT_TRUE(a.settingsWindow.settingsOpen);
  EXPECT_EQ(w.host->settingsShown, 1);
  EXPECT_EQ(a.currentPath(), "/home");
  a.Navigate("/nowhere");
  w.Frame();
  EXPECT_EQ(a.routeTitle, msg::T("errorsNotFound"));
  int titles = 0;
  // The comparison adds 1 for each item whose label equals the text and 0 for the others. Has
  // could not tell one occurrence from two.
  for (const ProbeItem& p : a.probe) titles += p.Label == msg::T("errorsNotFound");
  EXPECT_EQ(titles, 2) << "title and message are both the not-found text";
  EXPECT_TRUE(a.routeChanged);
  w.Frame();
  EXPECT_FALSE(a.routeChanged) << "true for exactly one frame";
}

// Both cancel functions raise the same counter. The frame on /workspace must leave it at 0, and
// leaving must bring it to 2, one for each load. The second frame on /logs would bring it to 4 if
// the functions were called again instead of being dropped.
TEST(Routes, LeavingTheWorkspaceCancelsItsLoadsOnce) {
  Window w;
  App& a = *w.app;
  int cancels = 0;
  a.Navigate("/workspace");
  a.workspace.workspaceCancel = [&] { ++cancels; };
  a.workspace.workspaceCodeCancel = [&] { ++cancels; };
  w.Frame();
  EXPECT_EQ(cancels, 0);
  a.Navigate("/logs");
  w.Frame();
  w.Frame();
  EXPECT_EQ(cancels, 2);
  EXPECT_FALSE(a.workspace.workspaceCancel);
}

// Overrides nothing. What matters to the tests is that Services::Projects is set: with it the
// window has the project rail, whose width then counts in the layout, and the recent repositories
// leave the switcher.
class NoProjects : public ports::ProjectsAPI {};

TEST(Routes, CompactLayoutFollowsTheRail) {
  ports::Services s;
  s.Projects = std::make_shared<NoProjects>();
  Window w(s, std::make_shared<TestHost>(), 1100);
  w.Frame();
  EXPECT_TRUE(w.app->workbench.compactLayout) << "1100 - 220 < 900";
  w.app->rail.projRailCollapsed = true;
  w.Frame();
  EXPECT_FALSE(w.app->workbench.compactLayout) << "1100 - 52 >= 900";
  // Without a Projects service there is no rail to subtract, so the full 1100 stays above the
  // limit of 900 and the layout is not compact, although the window is as wide as the first one.
  Window plain({}, std::make_shared<TestHost>(), 1100);
  plain.Frame();
  EXPECT_FALSE(plain.app->workbench.compactLayout);
}

// A change notice takes two steps: the callback posts to the main thread, and the posted step
// decides there whether to refresh. DrainMain returns how many steps it ran, so the 1 for "/r/two"
// shows that the notice arrived, while the refresh count of 0 shows that it was dropped for naming
// another repository.
TEST(Routes, RepoChangeNoticeRefreshesOnlyTheShownRepo) {
  auto git = std::make_shared<FakeGit>();
  ports::Services s;
  testing::UseGit(s, git);
  Window w(s);
  App& a = *w.app;
  a.shown().gitRepo.ID = a.shown().gitRepo.Root = "/r/one";
  ASSERT_TRUE(git->onChange);
  // Counts the started tasks by name over the whole list of the host. The list is not emptied
  // between the steps, so the expected numbers are running totals.
  auto refreshes = [&] {
    return std::count_if(w.host->tasks.begin(), w.host->tasks.end(),
                         [](const auto& t) { return t->name == "git.status"; });
  };
  // Calls the callback from a thread other than the one that draws. The join guarantees that the
  // step is posted before DrainMain looks for it.
  std::thread([&] { git->onChange("/r/two"); }).join();
  EXPECT_EQ(w.host->DrainMain(), 1);
  EXPECT_EQ(refreshes(), 0);
  // While a repository is still being opened, a notice for that same repository is ignored too.
  // Once the flag is cleared, the same call starts the refresh.
  a.shown().gitOpening = true;
  git->onChange("/r/one");
  w.host->DrainMain();
  EXPECT_EQ(refreshes(), 0);
  a.shown().gitOpening = false;
  git->onChange("/r/one");
  w.host->DrainMain();
  EXPECT_EQ(refreshes(), 1);

  // A step posted before the window went away does nothing.
  git->onChange("/r/one");
  // The App is destroyed while its step still waits in the host's queue. DrainMain counts that
  // step as run, so it has to notice that its window is gone; touching the App there would be a
  // use after free.
  w.app.reset();
  EXPECT_EQ(w.host->DrainMain(), 1);
}

TEST(Routes, WindowHostOperations) {
  auto host = std::make_shared<testing::TestWindowHost>();
  Window w({}, host);
  App& a = *w.app;
  EXPECT_TRUE(a.WindowHostAvailable());
  a.shown().gitRepo.Root = "/r/open";
  // An empty result without an error stands for a cancelled picker, which opens nothing. An error
  // from the picker is the other case, and it ends up in errorCode.
  host->pickResult = "";
  a.NewWindowWithRepository();
  EXPECT_TRUE(host->openedInNew.empty()) << "a cancelled picker opens nothing";
  EXPECT_EQ(host->pickTitles.back(), msg::T("workbenchOpenRepo"));
  host->pickErr = apperr::New(apperr::Kind::IO, "host.pick");
  a.NewWindowWithRepository();
  EXPECT_EQ(a.errorCode, "io");
  // A path of nothing but blanks counts as no path, so the repository shown in this window,
  // "/r/open", is opened instead. The exact list also shows that the cancelled and the failed pick
  // before it added no entry.
  a.OpenRepoInNewWindow("  ");
  EXPECT_EQ(host->openedInNew, std::vector<std::string>{"/r/open"});
  a.NewWindow();
  EXPECT_EQ(host->newWindows, 1);

  Window plain;
  EXPECT_FALSE(plain.app->WindowHostAvailable());
  // With a host that can't open windows, the call has to stop before the picker. Otherwise the
  // user would choose a folder that nothing can then open.
  plain.app->NewWindowWithRepository();
  EXPECT_TRUE(plain.host->pickTitles.empty());
}

TEST(Routes, ShortcutsLeaveImGuiNavigationAlone) {
  Window w;
  App& a = *w.app;
  // The second argument of Press holds Ctrl and the third Shift. Each press is followed by a
  // frame, since shortcuts are read while a frame is drawn.
  w.gui.Press('K', true);
  w.Frame();
  EXPECT_TRUE(a.cmdPalette.paletteOpen);
  w.gui.Press('3', true);
  w.Frame();
  // The palette opened by Ctrl+K is still open here, and Ctrl+3 switches the tab all the same.
  // Ctrl+, below behaves differently.
  EXPECT_EQ(a.workbench.workbenchTab, WorkbenchTab::History);
  // Ctrl+, waits while a field has the keyboard: the palette's query is closed first.
  a.cmdPalette.paletteOpen = false;
  w.Frame();
  w.Frame();
  w.gui.Press(',', true);
  w.Frame();
  EXPECT_TRUE(a.settingsWindow.settingsOpen);
  a.workbench.openRepoTabs = {"/r/a", "/r/b"};
  // The test has shown no repository so far, so Ctrl+Tab lands on the first of the two tabs,
  // "/r/a".
  w.gui.Press(258, true);  // Ctrl+Tab goes to the repository tabs, not ImGui's window switcher
  w.Frame();
  EXPECT_EQ(a.shown().gitRepo.Root, "/r/a");
  // With the framework's keyboard navigation on, its window switcher never
  // takes the press (it would move the focus when Ctrl comes up).
  EXPECT_TRUE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard);
  EXPECT_EQ(ImGui::GetCurrentContext()->NavWindowingTarget, nullptr);
}

// ---- bars ----

TEST(Bars, NoRepositoryOpen) {
  Window w;
  w.Frame();
  EXPECT_TRUE(w.Has(msg::T("workbenchNoRepo")));
  // Without a repository the texts and both dots take the muted or faint colours, not the one for
  // success. Sync and the fetch time are left out altogether, as they would have nothing to refer
  // to.
  EXPECT_EQ(w.ColorOf(msg::T("workbenchNoRepo")), "TextMuted");
  EXPECT_TRUE(w.Has("—"));
  EXPECT_FALSE(w.Has(msg::T("workbenchSync")));
  EXPECT_EQ(w.DotColor(true), "TextFaint");
  EXPECT_EQ(w.DotColor(false), "TextFaint");
  int noRepo = 0;
  for (const ProbeItem& p : w.app->probe) noRepo += p.Label == msg::T("statusNoRepo");
  EXPECT_EQ(noRepo, 2) << "title bar and status bar";
  EXPECT_FALSE(w.Has(msg::T("statusFetched")));
}

TEST(Bars, RepositoryChromeBusyAndErrors) {
  Window w;
  App& a = *w.app;
  a.shown().gitRepo.Root = "/r/demo";
  a.shown().gitRepo.Name = "demo";
  a.shown().gitRepo.GitDir = "/r/demo/.git";
  a.shown().gitRepo.Branch = "main";
  a.shown().gitRepo.GitVersion = "2.39.5";
  a.shown().gitStatus.edit().Ahead = 3;
  w.Frame();
  EXPECT_TRUE(w.Has("main"));
  EXPECT_TRUE(w.Has(msg::T("workbenchSync")));
  // A count above zero is drawn in the muted colour and a count of zero in the faint one, so with
  // 3 ahead and 0 behind the two differ within the same frame.
  EXPECT_EQ(w.ColorOf("ahead 3"), "TextMuted");
  EXPECT_EQ(w.ColorOf("behind 0"), "TextFaint");
  EXPECT_TRUE(w.Has("git 2.39.5"));
  EXPECT_EQ(w.DotColor(true), "Success");

  // The test host keeps a started task unfinished until Finish is called on it, so the window
  // stays busy over the next frames. That lets the test look at the busy state without timing or a
  // second thread.
  a.background("git.stage", {}, nullptr, nullptr);
  w.Frame();
  EXPECT_EQ(w.DotColor(true), "Warning");
  EXPECT_TRUE(w.Has("spinner"));
  EXPECT_TRUE(w.Has(msg::T("statusBusy")));
  const ProbeItem* sync = FindProbe(a, msg::T("workbenchSync"));
  ASSERT_NE(sync, nullptr);
  EXPECT_FALSE(sync->Enabled);

  // The stage task is still running. The fetch joins the Sync cancel group, and that alone moves
  // the spinner from the title bar to the sync button and turns the button's text into the cancel
  // text.
  a.background("git.fetch", {.cancel = CancelGroup::Sync}, nullptr, nullptr);
  w.Frame();
  EXPECT_FALSE(w.Has("spinner")) << "the sync button carries the spinner";
  EXPECT_TRUE(w.Has(msg::T("workbenchSyncCancel")));

  // The unfinished merge and the error are set together, so the frame has to choose between them.
  // With only one of them set, the order of precedence would go unchecked.
  a.shown().gitStatus.edit().Operation.Kind = "merge";
  a.reportError(apperr::New(apperr::Kind::GitLocked, "git.status"));
  w.Frame();
  EXPECT_EQ(w.DotColor(false), "Danger") << "a banner error wins over the operation";
  EXPECT_GE(std::count_if(a.probe.begin(), a.probe.end(),
                          [&](const ProbeItem& p) { return p.Label == msg::T("errorsGitLocked"); }),
            1);

  // The repository is still open and both tasks still run. What hides the branch and the sync
  // button is the route alone.
  a.Navigate("/logs");
  w.Frame();
  EXPECT_FALSE(w.Has("main"));
  EXPECT_FALSE(w.Has(msg::T("workbenchSyncCancel")));
}

TEST(Bars, TheSyncWordSaysSyncedOnlyWhenLevelWithTheUpstream) {
  const std::string ahead = msg::T("workbenchAhead"), behind = msg::T("workbenchBehind");
  struct tc {
    int ahead, behind;
    std::string want;
  };
  // A side with a count of zero is left out, and ahead comes before behind when both are shown: 2
  // and 3 give both words joined by a dot, 0 and 1 give the behind word alone. The synced text is
  // kept for the case where both are zero.
  const tc cases[] = {
      {0, 0, msg::T("statusSynced")},
      {1, 0, ahead + " 1"},
      {0, 1, behind + " 1"},
      {2, 3, ahead + " 2 · " + behind + " 3"},
  };
  for (const tc& c : cases) EXPECT_EQ(syncIndicatorText(c.ahead, c.behind), c.want) << c.ahead << "/" << c.behind;

  // The table above checks the function by itself. This part checks that the status bar shows its
  // result and follows the counts from one frame to the next.
  Window w;
  App& a = *w.app;
  a.shown().gitRepo.Root = "/r/demo";
  a.shown().gitRepo.Branch = "main";
  a.shown().gitStatus.edit().Behind = 1;
  w.Frame();
  EXPECT_TRUE(w.Has(behind + " 1"));
  EXPECT_FALSE(w.Has(msg::T("statusSynced")));
  a.shown().gitStatus.edit().Behind = 0;
  w.Frame();
  EXPECT_TRUE(w.Has(msg::T("statusSynced")));
}

TEST(Bars, CountsReadRightForOneAndLabelsAreNotPlaceholders) {
  Window w;
  App& a = *w.app;
  a.shown().gitRepo.Root = a.shown().gitRepo.ID = "/r/demo";
  a.shown().gitRepo.Branch = "main";
  a.Navigate("/workbench");
  for (int i = 0; i < 7; ++i) {
    model::CommitInfo c;
    // Each commit gets its own hash of 40 equal letters, "aaa…" up to "ggg…", so no two rows share
    // a hash. The short form is the first seven letters, "ccccccc" for i = 2.
    c.Hash = std::string(40, static_cast<char>('a' + i));
    c.Short = c.Hash.substr(0, 7);
    c.Subject = "commit " + std::to_string(i);
    a.history.gitHistory.push_back(c);
  }
  a.workbench.workbenchTab = WorkbenchTab::History;
  w.Frame();
  EXPECT_TRUE(w.Has("tab " + msg::T("workbenchHistory") + " 7")) << "the tab counts the listed commits";
  EXPECT_TRUE(w.Has("7 · main")) << "and so does the footer";

  // One default entry is enough, because the tab needs just the length of the list. The branch
  // list stays empty in this test, hence the 0 in front of the local count further down.
  a.stashes.gitStashes.resize(1);
  a.workbench.workbenchTab = WorkbenchTab::Stashes;
  w.Frame();
  EXPECT_TRUE(w.Has(msg::T("workbenchStashes") + " 1"));
  a.worktrees.gitWorktrees.resize(1);
  a.workbench.workbenchTab = WorkbenchTab::Branches;
  w.Frame();
  EXPECT_TRUE(w.Has("0 " + msg::T("workbenchLocal") + " · " + msg::T("workbenchWorktrees") + " 1"));

  a.workbench.workbenchTab = WorkbenchTab::Changes;
  a.shown().gitStatus.edit().Operation.Kind = "merge";
  a.shown().gitStatus.edit().Operation.Conflicts = 1;
  w.Frame();
  EXPECT_TRUE(w.Has(msg::T("workbenchPreviewMergeConflicts", {msg::Arg("count", int64_t{1})})));
  EXPECT_FALSE(w.Has("1 " + msg::T("workbenchConflicts")));

  // The merge is taken away before HEAD is detached. Its conflict notice would otherwise still be
  // on the page when the branch button is checked.
  a.shown().gitStatus.edit().Operation = {};
  a.shown().gitStatus.edit().Detached = true;
  a.shown().gitRepo.Head = std::string(40, 'f');
  w.Frame();
  EXPECT_TRUE(w.Has(msg::T("workbenchBranchFromCommit"))) << "the detached HEAD's button names its action";
  EXPECT_FALSE(w.Has(msg::T("workbenchNewBranch")));
}

TEST(Bars, UndoNoticeAndRestoreToastSayWhatWasDiscarded) {
  auto batch = [](int files) {
    model::Snapshot s;
    s.ID = "s1";
    // The Path of a batch is a label made up for the record, not the path of a file. A toast that
    // printed Path, as it rightly does for a single file, would show this internal text, so for a
    // batch the wording has to come from Files.
    s.Path = "fernquill: discard " + std::to_string(files) + " files";
    s.Kind = "patch";
    s.Action = "discard-batch";
    s.Files = files;
    return s;
  };
  model::Snapshot file;
  file.Path = "src/a.txt";
  file.Kind = "patch";
  file.Action = "discard";
  struct tc {
    model::Snapshot snap;
    std::string want;
  };
  // One file and several files use different catalogue texts, so a batch of 1 has to read as one
  // file and a batch of 3 names the number. The last case has no count and falls back to its path.
  const tc cases[] = {
      {batch(1), locales::WorkbenchRestored(locales::WorkbenchHistoryFiles(1))},
      {batch(3), locales::WorkbenchRestored(locales::WorkbenchRecoveryFiles("3"))},
      {file, locales::WorkbenchRestored("src/a.txt")},
  };
  for (const tc& c : cases) {
    EXPECT_EQ(restoredSnapshotToast(c.snap), c.want) << c.snap.Path;
    EXPECT_EQ(restoredSnapshotToast(c.snap).find("fernquill:"), std::string::npos);
  }

  Window w;
  App& a = *w.app;
  a.shown().gitRepo.Root = a.shown().gitRepo.ID = "/r/demo";
  a.shown().gitRepo.Branch = "main";
  // One changed file is added so that the Changes tab has something to list while the undo notice
  // is looked for.
  a.shown().gitStatus.edit().Changes.push_back({});
  a.shown().gitStatus.edit().Changes.back().Path = "b.txt";
  a.Navigate("/workbench");
  a.workbench.workbenchTab = WorkbenchTab::Changes;
  a.shown().keepSnapshot(batch(1));
  w.Frame();
  EXPECT_TRUE(w.Has(locales::WorkbenchDiscarded(locales::WorkbenchHistoryFiles(1))));
  EXPECT_FALSE(w.Has(locales::WorkbenchBatchDiscardSaved("1")));
  // The second snapshot takes over the notice of the first. With one file the plain discard text
  // was used and the batch text had to be missing; with two files the batch text appears.
  a.shown().keepSnapshot(batch(2));
  w.Frame();
  EXPECT_TRUE(w.Has(locales::WorkbenchBatchDiscardSaved("2")));
}

TEST(Bars, StartNoticeStaysUntilItsCloseButton) {
  Window w;
  App& a = *w.app;
  a.startNotice = "settings could not be read";
  w.Frame();
  EXPECT_TRUE(w.Has("banner:settings could not be read"));
  a.clearError();  // as opening a repository does
  a.shown().gitRepo.Root = "/r/demo";
  w.Frame();
  EXPECT_TRUE(w.Has("banner:settings could not be read"));
  a.reportError(apperr::New(apperr::Kind::GitLocked, "git.status"));
  w.Frame();
  EXPECT_FALSE(w.Has("banner:settings could not be read")) << "an error takes the banner's place";
  a.clearError();
  w.Frame();
  EXPECT_TRUE(w.Has("banner:settings could not be read")) << "and gives it back";
  ASSERT_TRUE(w.Click(msg::T("actionClose")));
  // The button empties startNotice itself. Hiding the banner for a frame would not do, because the
  // notice returns whenever no error covers it, as the steps above show.
  EXPECT_TRUE(a.startNotice.empty());
  w.Frame();
  EXPECT_FALSE(w.Has("banner:settings could not be read"));
}

TEST(Bars, SyncMenuLanguageAndNotices) {
  Window w;
  App& a = *w.app;
  a.remotes.gitRemotes = {{"origin", "", ""}};
  auto items = a.syncMenuItems();
  EXPECT_EQ(items[0].first, msg::T("workbenchFetch"));
  EXPECT_EQ(items[1].first, "");
  // With more than one remote the menu starts with an entry for all of them, followed by one per
  // remote in list order: 0 is all, 1 origin, 2 fork, 3 backup. The empty label that ends the
  // group therefore moves from index 1 to index 4.
  a.remotes.gitRemotes = {{"origin", "", ""}, {"fork", "", ""}, {"backup", "", ""}};
  items = a.syncMenuItems();
  EXPECT_EQ(items[0].first, msg::T("workbenchFetchAll"));
  EXPECT_EQ(items[3].first, msg::T("workbenchFetchRemote", {msg::Arg("remote", "backup")}));
  EXPECT_EQ(items[4].first, "");

  a.shown().gitRepo.Root = "/r";
  a.shown().gitPendingBatch.ID = "b1";
  a.shown().gitPendingBatch.Paths = {"a", "b", "c", "d", "e"};
  // A failed path counts as done, since it has been tried: a and e succeeded and b failed, which
  // makes 3 of 5. The two pending ones are what the interruption left over.
  a.shown().gitPendingBatch.Status = {
      {"a", "succeeded"}, {"b", "failed"}, {"c", "pending"}, {"d", "pending"}, {"e", "succeeded"}};
  w.Frame();
  EXPECT_TRUE(w.Has(msg::T("statusBatchInterrupted", {msg::Arg("done", "3"), msg::Arg("total", "5")})));

  w.host->locale = "en";
  a.toggleLocale();
  EXPECT_EQ(w.host->locales.back(), "zh-Hans");
  EXPECT_EQ(a.settings.Language, "zh-Hans");
  // From a language that is neither of the two, the toggle goes to English. With a single language
  // on offer there is nothing to switch to, so the host must not be called, which is why the
  // number of recorded locales is compared.
  w.host->locale = "fr";
  a.toggleLocale();
  EXPECT_EQ(w.host->locales.back(), "en");
  w.host->languages = {"en"};
  size_t before = w.host->locales.size();
  a.toggleLocale();
  EXPECT_EQ(w.host->locales.size(), before);
  auto [labels, codes] = a.settingsWindow.languageOptions();
  EXPECT_EQ(codes.front(), "");
  EXPECT_EQ(labels.front(), msg::T("settingsLanguageSystem"));
  w.host->languages = {"en", "zh-Hans"};
  std::tie(labels, codes) = a.settingsWindow.languageOptions();
  // The first choice has an empty code and means the system language. The languages of the host
  // follow it, so two languages give three rows, and labels and codes share their indexes.
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels[1], "English");
  EXPECT_NE(labels[2].find("中文"), std::string::npos) << labels[2];
}

TEST(Bars, RepoChipWithACollapsedRailExpandsIt) {
  ports::Services s;
  s.Projects = std::make_shared<NoProjects>();
  testing::UseGit(s, std::make_shared<FakeGit>());
  Window w(s);
  App& a = *w.app;
  a.shown().gitRepo.ID = a.shown().gitRepo.Root = "/r";
  a.rail.projRailCollapsed = true;
  // The first call finds the rail collapsed and expands it instead of opening the popover. The
  // second finds it expanded and opens the popover. The two calls are the same; just the state of
  // the rail decides.
  a.revealRepoSwitcher();
  EXPECT_FALSE(a.repoPopoverOpen);
  EXPECT_FALSE(a.rail.projRailCollapsed);
  EXPECT_FALSE(w.settings->cur.Git.RepoRailCollapsed);
  a.revealRepoSwitcher();
  EXPECT_TRUE(a.repoPopoverOpen);
  a.branchPopoverOpen = false;
  // Opening the branch popover closes the repository popover, so the two are not open together. An
  // empty branch list also starts its load here, so that the popover has something to fill itself
  // with.
  a.toggleBranchPopover();
  EXPECT_TRUE(a.branchPopoverOpen);
  EXPECT_FALSE(a.repoPopoverOpen);
  EXPECT_TRUE(std::any_of(w.host->tasks.begin(), w.host->tasks.end(),
                          [](const auto& t) { return t->name == "git.branches"; }))
      << "the empty branch list is loaded on open";
}

// ---- switchers ----

TEST(Switchers, BranchListAndCreate) {
  Window w;
  App& a = *w.app;
  a.shown().gitRepo.Root = "/r";
  a.shown().gitRepo.GitDir = "/r/.git";
  a.shown().gitRepo.Branch = "b3";
  auto branch = [](std::string name, bool remote, bool current, int ahead) {
    model::Branch b;
    b.Name = std::move(name);
    b.Remote = remote;
    b.Current = current;
    b.Ahead = ahead;
    return b;
  };
  // The two remote branches come first in the list on purpose. The popover shows five local ones,
  // b0 to b4. If the limit were applied before the remote ones are dropped, just b0 to b2 would be
  // left and the checks for b3 and b4 would fail.
  for (int i = 0; i < 2; ++i) a.branches.gitBranches.push_back(branch("origin/r" + std::to_string(i), true, false, 0));
  for (int i = 0; i < 8; ++i) a.branches.gitBranches.push_back(branch("b" + std::to_string(i), false, i == 3, i));
  a.branchPopoverOpen = true;
  w.Frame();
  w.Frame();
  EXPECT_TRUE(w.Has("b0"));
  EXPECT_TRUE(w.Has("b3 ✓"));
  EXPECT_TRUE(w.Has("b4"));
  EXPECT_FALSE(w.Has("b5"));
  EXPECT_FALSE(w.Has("origin/r0"));
  const ProbeItem* create = FindProbe(a, msg::T("workbenchCreateBranch"));
  ASSERT_NE(create, nullptr);
  EXPECT_FALSE(create->Enabled);
  // The create button looks at the trimmed name: blanks alone keep it disabled, as the empty text
  // did, and "topic" enables it.
  a.branches.gitNewBranch = "   ";
  w.Frame();
  EXPECT_FALSE(FindProbe(a, msg::T("workbenchCreateBranch"))->Enabled);
  a.branches.gitNewBranch = "topic";
  w.Frame();
  EXPECT_TRUE(FindProbe(a, msg::T("workbenchCreateBranch"))->Enabled);

  // Cuts the list down to the two remote branches. It is not empty, yet the popover has to say
  // that there are no local branches.
  a.branches.gitBranches.resize(2);
  w.Frame();
  EXPECT_TRUE(w.Has(msg::T("workbenchNoLocalBranches")));
}

TEST(Switchers, RecentRowsOnlyWithoutACatalogue) {
  Window w;
  App& a = *w.app;
  a.shown().gitRepo.Root = "/r/one";
  a.workbench.gitRecent.resize(2);
  a.workbench.gitRecent[0].Path = "/r/one";
  a.workbench.gitRecent[0].Name = "one";
  a.workbench.gitRecent[1].Path = "/r/two";
  a.workbench.gitRecent[1].Name = "two";
  a.repoPopoverOpen = true;
  w.Frame();
  w.Frame();
  EXPECT_TRUE(w.Has("one ✓"));
  EXPECT_TRUE(w.Has("two"));

  ports::Services s;
  s.Projects = std::make_shared<NoProjects>();
  Window c(s);
  // The second window gets the same recent list, so the Projects service is the difference that
  // removes the rows. The entry for closing the repository stays, which shows that the popover was
  // drawn at all.
  c.app->workbench.gitRecent = a.workbench.gitRecent;
  c.app->repoPopoverOpen = true;
  c.Frame();
  c.Frame();
  EXPECT_FALSE(c.Has("two"));
  EXPECT_TRUE(c.Has(msg::T("workbenchCloseRepo")));
}

TEST(Switchers, CloseRepoDropsAPendingOpen) {
  Window w;
  App& a = *w.app;
  bool canceled = false;
  a.shown().gitRepo.Root = a.shown().gitRepo.ID = "/r/opening";
  a.shown().gitOpening = true;
  a.workbench.gitOpenCancel = [&] { canceled = true; };
  a.repoPopoverOpen = a.branchPopoverOpen = true;
  a.branchDetail.gitBranchTotal = 40;
  // The counter is read before the close so that the step can be checked as a difference. Closing
  // cancels the pending open, drops its cancel function, raises the counter by one and empties the
  // repository. The second close finds nothing open and must leave the counter alone.
  uint64_t seq = a.gitOpenSeq.load();
  a.closeRepo();
  EXPECT_TRUE(canceled);
  EXPECT_EQ(a.gitOpenSeq.load(), seq + 1);
  EXPECT_FALSE(a.workbench.gitOpenCancel);
  EXPECT_FALSE(a.repoPopoverOpen || a.branchPopoverOpen);
  EXPECT_EQ(a.branchDetail.gitBranchTotal, 0);
  EXPECT_TRUE(a.shown().gitRepo.Root.empty());
  EXPECT_FALSE(a.shown().gitOpening);
  a.closeRepo();
  EXPECT_EQ(a.gitOpenSeq.load(), seq + 1);
}

// ---- confirmation ----

// A payload of kind `P` as a raise fills it: two entries in a list of names
// and a lock for the lock kinds, so the counts and paths reach the texts.
template <class List>
void twoNames(List& list) {
  // A list of another element type is left empty. The test is made at compile time, because the
  // assignment of two strings would not compile for such a list.
  if constexpr (std::is_same_v<List, std::vector<std::string>>) list = {"a", "b"};
}

// Builds a payload from whichever of the known fields the kind has. Each requires clause is
// checked at compile time, so a kind without the field skips that line. A kind whose list has
// another name gets an empty one, so a new field name needs a line here.
template <class P>
ConfirmPayload sampleConfirm() {
  P p{};
  if constexpr (requires { p.Paths; }) twoNames(p.Paths);
  if constexpr (requires { p.Hashes; }) twoNames(p.Hashes);
  if constexpr (requires { p.Branches; }) twoNames(p.Branches);
  if constexpr (requires { p.Refs; }) twoNames(p.Refs);
  if constexpr (requires { p.Tags; }) twoNames(p.Tags);
  if constexpr (requires { p.Lock; }) p.Lock = {"1", "x.bin", "someone"};
  return p;
}

template <size_t... I>
std::vector<ConfirmPayload> everyConfirm(std::index_sequence<I...>) {
  // Alternative 0 is std::monostate, which stands for no question, so the index is shifted by one.
  // The pack expands in order: entry i of the result is alternative i + 1 of the variant, which
  // the test below compares with entry i of confirmKinds().
  return {sampleConfirm<std::variant_alternative_t<I + 1, ConfirmPayload>>()...};
}

TEST(Confirm, EveryKindHasItsTextsAndAction) {
  Window w;
  App& a = *w.app;
  // Some entries depend on the App as well as on their payload. Until aiScopeReady is set, for
  // example, the AI commit entry is disabled and shows a text about measuring.
  a.aiPane.aiScopeReady = true;
  a.pullRequests.forgeReviewEvent = "approve";
  // A fixed number, so adding or removing a kind fails here first and has to be confirmed by hand.
  // With 70 kinds the variant has 71 alternatives, the empty one included.
  EXPECT_EQ(confirmKinds().size(), 70u);
  EXPECT_EQ(std::set<std::string>(confirmKinds().begin(), confirmKinds().end()).size(), confirmKinds().size())
      << "each kind has a name of its own";
  const std::vector<ConfirmPayload> payloads =
      everyConfirm(std::make_index_sequence<std::variant_size_v<ConfirmPayload> - 1>());
  // Asserted and not just expected, because the loop uses the same index for both lists and would
  // read past the end of the shorter one.
  ASSERT_EQ(payloads.size(), confirmKinds().size());
  for (size_t i = 0; i < payloads.size(); ++i) {
    const std::string kind = std::string(confirmKindName(payloads[i]));
    EXPECT_EQ(kind, confirmKinds()[i]);
    auto e = a.confirmEntry(payloads[i]);
    ASSERT_TRUE(e) << kind;
    EXPECT_FALSE(e->Title.empty()) << kind;
    EXPECT_FALSE(e->Label.empty()) << kind;
    EXPECT_TRUE(e->Action) << kind;
    EXPECT_NE(iconByName(e->Icon), nullptr) << kind;
    for (const std::string* text : {&e->Title, &e->Message, &e->Note, &e->Label}) {
      // A brace left in the text means that a placeholder got no value, so a missing argument
      // shows up for whichever kind forgot it.
      EXPECT_EQ(text->find('{'), std::string::npos) << kind << ": " << *text;
      for (const char* prefix : {"workbench", "settings", "modal", "action"}) {
        size_t at = text->find(prefix);
        // A catalogue key is a prefix with a capital letter straight after it, as in
        // "workbenchDiscard". Ordinary text such as "settings are" has a blank there and passes.
        // The length is checked first so that a text ending in the prefix isn't read past its end,
        // and the cast is needed because isupper is undefined for negative values.
        bool key = at != std::string::npos && at + std::strlen(prefix) < text->size() &&
                   std::isupper(static_cast<unsigned char>((*text)[at + std::strlen(prefix)]));
        EXPECT_FALSE(key) << kind << ": a key was shown as text: " << *text;
      }
    }
  }
  EXPECT_FALSE(a.confirmEntry(ConfirmPayload{})) << "no entry while nothing is asked";
  EXPECT_EQ(confirmKindName(ConfirmPayload{}), "");
}

// Two frames of the confirmation `e`, after a press of `key` when one is
// given: a key is seen pressed only after a frame that saw it up.
void drawConfirm(Window& w, const ConfirmEntry& e, int key = -1) {
  App& a = *w.app;
  if (key >= 0) w.gui.Press(key);
  for (int i = 0; i < 2; ++i)
    w.gui.Frame([&] {
      // The dialog is drawn directly, not through View, so that the caller's own entry with its
      // replaced action is the one pressed. confirmOpen is asked again in each frame: if the first
      // frame closes the dialog, the second draws nothing.
      beginWidgetFrame(a.theme, &a.probe, 0);
      a.probe.clear();
      beginOverlays();
      if (a.confirmOpen()) a.confirmDialog(e);
    });
}

// Enter takes only a confirmation that can be taken back; on the others the
// keyboard starts on Cancel and Tab reaches the action.
TEST(Confirm, EnterTakesOnlyWhatCanBeTakenBack) {
  Window w;
  App& a = *w.app;
  a.aiPane.aiScopeReady = true;
  a.pullRequests.forgeReviewEvent = "approve";
  // These two lists pin the kinds whose class must not change unnoticed. Kinds in neither list are
  // still pressed below, but they are held only to what their own Undo says, so a new kind belongs
  // in one of them if its class matters.
  const std::set<std::string> dangerous = {"delete-snapshot",        "purge-snapshots",   "delete-remote-branch",
                                           "delete-remote-branches", "delete-remote-tag", "force-push",
                                           "remove-worktree",        "reset-settings",    "clear-notes",
                                           "ai-explain-secret",      "delete-files-without-copy"};
  // A deleted branch, a removed remote's tracking refs and the merged-branch
  // cleanup's tips are kept under recovery records.
  const std::set<std::string> undoable = {"discard",         "discard-unstaged",   "drop-stash",
                                          "drop-stashes",    "history-hard-reset", "clean-untracked",
                                          "delete-tag",      "undo-commit",        "restore-stash-file",
                                          "abort-operation", "delete-files",       "delete-branch",
                                          "delete-remote",   "delete-merged-branches", "keep-submodule-commits",
                                          "delete-branches"};
  const std::vector<ConfirmPayload> payloads =
      everyConfirm(std::make_index_sequence<std::variant_size_v<ConfirmPayload> - 1>());
  constexpr int kEnter = 257, kTab = 258, kSpace = 32;
  for (const ConfirmPayload& payload : payloads) {
    const std::string kind(confirmKindName(payload));
    ConfirmEntry e = *a.confirmEntry(payload);
    if (dangerous.count(kind)) {
      EXPECT_TRUE(confirmDangerous(e.Undo)) << kind;
    }
    if (undoable.count(kind)) {
      EXPECT_FALSE(confirmDangerous(e.Undo)) << kind;
    }
    // A disabled action can't be pressed, so neither Enter nor Tab could be judged for it. The
    // test of the delayed action covers that state.
    if (e.ConfirmDisabled) continue;
    int ran = 0;
    // The real action is replaced by a counter, so no kind starts work, and the number shows
    // exactly how often the button fired.
    e.Action = [&] { ++ran; };
    auto frame = [&] {
      w.gui.Frame([&] {
        beginWidgetFrame(a.theme, &a.probe, 0);
        a.probe.clear();
        beginOverlays();
        if (a.confirmOpen()) a.confirmDialog(e);
      });
    };
    // A key is seen pressed only after a frame that saw it up: each press gets a frame of its own after it.
    auto draw = [&](int key = -1) {
      if (key >= 0) w.gui.Press(key);
      frame();
      if (key >= 0) frame();
    };
    // The Enter that raised it is drawn in its first frame and takes nothing.
    draw();
    a.requestConfirm(payload);
    draw(kEnter);
    EXPECT_EQ(ran, 0) << kind;
    ASSERT_TRUE(a.confirmOpen()) << kind;
    // The second Enter is the one that counts. For an undoable kind it runs the action. For a
    // dangerous one it presses Cancel, so the dialog closes while the counter stays at 0.
    draw(kEnter);
    if (!confirmDangerous(e.Undo)) {
      EXPECT_EQ(ran, 1) << kind << ": Enter confirms what can be undone";
      EXPECT_FALSE(a.confirmOpen()) << kind;
      continue;
    }
    EXPECT_EQ(ran, 0) << kind << ": Enter on a dangerous confirmation presses Cancel";
    EXPECT_FALSE(a.confirmOpen()) << kind << ": and closes it";
    // Tab moves to the action, Tab again back to Cancel; Enter or Space presses the one it is on.
    draw();
    a.requestConfirm(payload);
    draw();
    EXPECT_TRUE(w.Has("keyFocus:" + msg::T("actionCancel"))) << kind;
    EXPECT_TRUE(w.Has("default:" + msg::T("actionCancel"))) << kind << ": Cancel is drawn as what Enter presses";
    EXPECT_FALSE(w.Has("default:" + e.Label)) << kind;
    draw(kTab);
    EXPECT_TRUE(w.Has("keyFocus:" + e.Label)) << kind;
    // The focus is on the action after the first Tab. These two take it to Cancel and back, which
    // shows that it goes round, and the Enter that follows must then run the action.
    draw(kTab);
    draw(kTab);
    draw(kEnter);
    EXPECT_EQ(ran, 1) << kind << ": Tab then Enter confirms";
    EXPECT_FALSE(a.confirmOpen()) << kind;
    draw();
    a.requestConfirm(payload);
    draw();
    draw(kTab);
    draw(kSpace);
    // The counter carries on from the Enter before, so 2 means that Space fired exactly once more.
    EXPECT_EQ(ran, 2) << kind << ": Space presses the focused action too";
  }
}

// A confirmation with an undo starts on its action and says what takes it
// back; Tab moves to Cancel, where Enter cancels. One without an undo says none.
TEST(Confirm, TheUndoIsNamedAndTabLeavesTheAction) {
  Window w;
  App& a = *w.app;
  constexpr int kEnter = 257, kTab = 258;
  struct Case {
    ConfirmPayload payload;
    std::string undo;  // the text naming it; empty: none drawn
  } cases[] = {
      {DiscardConfirm{"x.txt", {"x.txt"}}, msg::T("workbenchConfirmUndoRecovery")},
      {DropStashConfirm{"stash@{0}"}, msg::T("workbenchConfirmUndoRecovery")},
      {ForcePushConfirm{}, ""},
  };
  for (const Case& c : cases) {
    ConfirmEntry e = *a.confirmEntry(c.payload);
    int ran = 0;
    e.Action = [&] { ++ran; };
    auto draw = [&](int key = -1) { drawConfirm(w, e, key); };
    draw();
    a.requestConfirm(c.payload);
    draw();
    // The name is read while the dialog is open, because closing it empties the payload and the
    // failure texts below would then name nothing.
    const std::string kind(a.confirmKindName());
    // Compares two truth values: the recovery text has to be drawn exactly when the case asks for
    // it. Force push asks for none, so there it must be absent.
    EXPECT_EQ(w.Has(msg::T("workbenchConfirmUndoRecovery")), c.undo == msg::T("workbenchConfirmUndoRecovery")) << kind;
    EXPECT_EQ(w.Has(msg::T("workbenchConfirmUndoReflog")), false) << kind;
    if (confirmDangerous(e.Undo)) continue;
    EXPECT_TRUE(w.Has("keyFocus:" + e.Label)) << kind << ": Enter would press the action, and shows it";
    draw(kTab);
    EXPECT_TRUE(w.Has("keyFocus:" + msg::T("actionCancel"))) << kind;
    draw(kEnter);
    EXPECT_EQ(ran, 0) << kind << ": Enter on Cancel cancels";
    EXPECT_FALSE(a.confirmOpen()) << kind;
  }
}

// A confirmation that measures what it will send opens with its action
// disabled: the keyboard waits on Cancel and moves to the action once it can
// be pressed, so the Enter that follows sends; a Tab the user gave stays put.
TEST(Confirm, TheKeyboardMovesToTheActionOnceItCanBePressed) {
  Window w;
  App& a = *w.app;
  constexpr int kEnter = 257, kTab = 258;
  for (bool userTabbed : {false, true}) {
    ConfirmEntry e = *a.confirmEntry(AICommitConfirm{});
    int ran = 0;
    e.Action = [&] { ++ran; };
    // Set by hand so that the entry starts out disabled whatever the App says, and cleared further
    // down to stand for the end of the measuring. The same entry is drawn throughout, so the
    // dialog sees the change in mid-life.
    e.ConfirmDisabled = true;
    auto draw = [&](int key = -1) { drawConfirm(w, e, key); };
    draw();
    a.requestConfirm(AICommitConfirm{});
    draw();
    EXPECT_TRUE(w.Has("keyFocus:" + msg::T("actionCancel"))) << "nothing else can be pressed yet";
    if (userTabbed) {
      // This Tab doesn't move the focus, but the dialog has to remember it. That memory is what
      // keeps the keyboard on Cancel later, when the action becomes available.
      draw(kTab);
      EXPECT_TRUE(w.Has("keyFocus:" + msg::T("actionCancel"))) << "the action cannot take it yet";
    }
    e.ConfirmDisabled = false;
    draw();
    // One line for both rounds. Without a Tab the action must have the focus, with a Tab it must
    // not. The Enter that follows runs the action once in the first round and cancels in the
    // second.
    EXPECT_TRUE(w.Has("keyFocus:" + e.Label) != userTabbed) << userTabbed;
    draw(kEnter);
    EXPECT_EQ(ran, userTabbed ? 0 : 1) << userTabbed;
    EXPECT_FALSE(a.confirmOpen());
    draw();
  }
}

// A confirmation that an action raises starts on Cancel again, though the
// one before was confirmed from its action button.
TEST(Confirm, ARaisedConfirmationStartsOnCancel) {
  Window w;
  App& a = *w.app;
  // Each press gets a frame of its own after it, so the next press of that key is seen.
  auto draw = [&](const ConfirmEntry& e, int key) {
    for (bool down : {true, false}) {
      if (down) w.gui.Press(key);
      w.gui.Frame([&] {
        beginWidgetFrame(a.theme, &a.probe, 0);
        beginOverlays();
        if (a.confirmOpen()) a.confirmDialog(e);
      });
    }
  };
  a.requestConfirm(DeleteSnapshotConfirm{});
  ConfirmEntry first = *a.confirmEntry(a.confirmPayload);
  // The action asks the next question from inside the press of the first. Tab and Enter below run
  // it from the action button, so the focus is on that button at the moment the second
  // confirmation takes over.
  first.Action = [&] { a.requestConfirm(PurgeSnapshotsConfirm{}); };
  draw(first, 0);
  draw(first, 258);
  draw(first, 257);
  ASSERT_EQ(a.confirmKindName(), "purge-snapshots");
  bool purged = false;
  ConfirmEntry second = *a.confirmEntry(a.confirmPayload);
  EXPECT_TRUE(confirmDangerous(second.Undo));
  second.Action = [&] { purged = true; };
  // One Enter without a Tab. Had the focus carried over from the first dialog, this would purge at
  // once; starting on Cancel, it closes the dialog and leaves `purged` false.
  draw(second, 257);
  EXPECT_FALSE(purged) << "the focus of the first dialog is not the second's";
  EXPECT_FALSE(a.confirmOpen());
}

// One pending confirmation is shared by both windows, and each draws the kinds that belong to it.
// confirm(true) is the pass of the settings window. The pass a kind does not belong to must
// neither draw nor clear it, or the question would vanish before its own window could show it.
TEST(Confirm, WindowsDrawOnlyTheirKinds) {
  Window w;
  App& a = *w.app;
  a.requestConfirm(ResetSettingsConfirm{});
  w.Frame();
  EXPECT_FALSE(w.Has("overlay:confirm"));
  EXPECT_TRUE(a.confirmOpen());
  EXPECT_EQ(a.confirmKindName(), "reset-settings") << "the main window clears nothing";
  w.gui.Frame([&] { a.confirm(true); });
  // The AI tab asks in the settings window, so that window draws its deletion.
  a.requestConfirm(DeleteAIProfileConfirm{});
  w.Frame();
  EXPECT_FALSE(w.Has("overlay:confirm"));
  EXPECT_EQ(a.confirmKindName(), "delete-ai-profile");
  a.requestConfirm(DiscardConfirm{"x.txt", {"x.txt"}});
  w.gui.Frame([&] { a.confirm(true); });
  EXPECT_EQ(a.confirmKindName(), "discard");
  w.Frame();
  EXPECT_TRUE(w.Has("overlay:confirm"));
}

TEST(Confirm, ClosesBeforeTheActionAndEmptiesThePayload) {
  Window w;
  App& a = *w.app;
  a.requestConfirm(DiscardConfirm{"x.txt", {"a.txt", "b.txt"}});
  a.shown().gitRepo.ID = a.shown().gitRepo.Root = "/r";
  auto e = a.confirmEntry(a.confirmPayload);
  // The payload names one path and also carries two in its list. The list decides, so the message
  // speaks of 2 files and not of "x.txt".
  EXPECT_EQ(e->Message, msg::T("workbenchDiscardManyMessage", {msg::Arg("n", int64_t{2})}));
  w.Frame();
  ASSERT_TRUE(w.Click(msg::T("workbenchDiscard")));
  EXPECT_FALSE(a.confirmOpen());
  ASSERT_FALSE(w.host->tasks.empty());
  EXPECT_EQ(w.host->tasks.back()->name, "git.discard") << "the action ran once the dialog had closed";
  EXPECT_EQ(a.confirmKindName(), "");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(a.confirmPayload)) << "nothing of the payload is left";

  // An action that raises the next confirmation leaves it open.
  a.reportError(apperr::New(apperr::Kind::GitHook, "git.commit"));
  a.requestConfirm(SkipHooksConfirm{});
  ConfirmEntry chain = *a.confirmEntry(a.confirmPayload);
  chain.Action = [&] { a.requestConfirm(ForcePushConfirm{}); };
  // The press empties the payload before it runs the action. In the other order the force push
  // question raised by the action would be wiped by the cleanup of the first one.
  a.confirmPress(chain);
  w.Frame();
  EXPECT_TRUE(a.confirmOpen());
  EXPECT_EQ(a.confirmKindName(), "force-push");

  // Escape closes it like Cancel, and the kind is emptied in that frame.
  w.gui.Press(256);
  w.Frame();
  EXPECT_FALSE(a.confirmOpen());
  EXPECT_EQ(a.confirmKindName(), "");
}

TEST(Confirm, PayloadDrivenTexts) {
  Window w;
  App& a = *w.app;
  auto msgOf = [&](const ConfirmPayload& p) { return a.confirmEntry(p)->Message; };
  auto noteOf = [&](const ConfirmPayload& p) { return a.confirmEntry(p)->Note; };

  EXPECT_EQ(msgOf(DiscardConfirm{"one.txt", {}}), msg::T("workbenchDiscardMessage", {msg::Arg("path", "one.txt")}));
  // Conflicts add a second sentence to the note. With 0 the snapshot note stands alone, with 3 the
  // conflict text follows after a blank.
  EXPECT_EQ(noteOf(DiscardUnstagedConfirm{{"a"}, 0}), msg::T("modalSnapshotNote"));
  EXPECT_EQ(noteOf(DiscardUnstagedConfirm{{"a"}, 3}),
            msg::T("modalSnapshotNote") + " " + msg::T("workbenchDiscardUnstagedConflicts", {msg::Arg("n", "3")}));

  auto ai = a.confirmEntry(AICommitConfirm{});
  EXPECT_TRUE(ai->ConfirmDisabled);
  EXPECT_EQ(ai->Message, msg::T("workbenchAIScopeMeasuring"));
  a.requestConfirm(AICommitConfirm{});
  // The check for a disabled entry is in confirmPress itself, so it holds for a direct call too
  // and does not depend on the button being greyed out.
  a.confirmPress(*ai);
  EXPECT_TRUE(a.confirmOpen()) << "a disabled confirm does nothing";
  a.aiPane.aiScopeReady = true;
  a.aiPane.aiScope.Files = 1;
  a.aiPane.aiScope.Bytes = 2048;
  // 2048 bytes divided by 1024 are shown with one decimal as "2.0 KB".
  EXPECT_NE(msgOf(AICommitConfirm{}).find("2.0 KB"), std::string::npos);

  // The blanks around the upstream have to be trimmed in the note. With 0 commits ahead, the
  // commit to undo is already part of the upstream, so the note warns that it was pushed; with 1
  // ahead it is local and the plain note is used.
  a.shown().gitStatus.edit().Upstream = " origin/main ";
  a.shown().gitStatus.edit().Ahead = 0;
  EXPECT_EQ(noteOf(UndoCommitConfirm{}),
            msg::T("workbenchUndoCommitPushedNote", {msg::Arg("upstream", "origin/main")}));
  a.shown().gitStatus.edit().Ahead = 1;
  EXPECT_EQ(noteOf(UndoCommitConfirm{}), msg::T("workbenchUndoCommitNote"));

  a.operation.rebaseStartBase = " 0123456789abcdef0123456789abcdef01234567 ";
  // The base is trimmed and cut to its first 12 characters, so the 40 characters above become
  // "0123456789ab". When the rebase starts at the root, that text wins even though the base is
  // still filled in.
  EXPECT_EQ(msgOf(InteractiveRebaseConfirm{}),
            msg::T("workbenchInteractiveRebaseMessage", {msg::Arg("rev", "0123456789ab")}));
  a.operation.rebaseStartRoot = true;
  EXPECT_EQ(msgOf(InteractiveRebaseConfirm{}), msg::T("workbenchInteractiveRebaseRootMessage"));

  // The upstream is still origin/main from above, so deleting "origin" gets a note other than the
  // general one. "orig" is a mere prefix of that name and must get the general note, which a plain
  // prefix comparison would get wrong.
  EXPECT_NE(noteOf(DeleteRemoteConfirm{"origin"}), locales::WorkbenchDeleteRemoteRefsNote());
  EXPECT_EQ(noteOf(DeleteRemoteConfirm{"orig"}), locales::WorkbenchDeleteRemoteRefsNote());

  EXPECT_EQ(msgOf(RetryBatchLocksConfirm{}), locales::WorkbenchBatchRetryNoLocks(0));

  // The entry is made before it is selected, because the confirmation finds its snapshot through
  // the index recoverySelected. The kind of that snapshot then picks the title: "ref" has its own,
  // "discard" the general one.
  a.recoveryPanel.recovery.resize(1);
  a.recoveryPanel.recovery[0].Path = "snap";
  a.recoveryPanel.recovery[0].Kind = "ref";
  a.recoveryPanel.recoverySelected = 0;
  EXPECT_EQ(a.confirmEntry(RestoreSnapshotConfirm{})->Title, msg::T("workbenchRecoveryRefRestoreTitle"));
  a.recoveryPanel.recovery[0].Kind = "discard";
  EXPECT_EQ(a.confirmEntry(RestoreSnapshotConfirm{})->Title, msg::T("workbenchRecoveryRestoreTitle"));

  // An owner of blanks counts as unknown, so the message says so and doesn't print an empty name.
  EXPECT_EQ(msgOf(LFSUnlockForceConfirm{{"1", "x.bin", "   "}}),
            msg::T("workbenchLFSForceUnlockUnknownOwner", {msg::Arg("path", "x.bin")}));

  a.workspace.bulkSyncPending = {"/r/one"};
  EXPECT_EQ(msgOf(WorkspaceBulkPullConfirm{}), msg::T("workspaceBulkPullMessage", {msg::Arg("n", int64_t{1})}));
  // Guards the line above it: if the text ignored its number, both comparisons would give the same
  // string and this one would fail.
  EXPECT_NE(msgOf(WorkspaceBulkPullConfirm{}), msg::T("workspaceBulkPullMessage", {msg::Arg("n", int64_t{2})}));

  a.requestConfirm(ResetSettingsConfirm{});
  a.errorMsg = "old";
  a.confirmPress(*a.confirmEntry(a.confirmPayload));
  EXPECT_EQ(a.errorMsg, "") << "its action is the settings reset";
}

// ---- toasts ----

TEST(ToastLayer, TakesClicksOnTheStackOnly) {
  // While a toast shows, a click elsewhere reaches the window below it; the
  // toast's own action still takes its click.
  Window w;
  App& a = *w.app;
  bool ran = false;
  a.toastMsg = "Discarded b.txt";
  a.toastActionLabel = "Undo";
  a.toastAction = [&] { ran = true; };
  // The message, label and action are set first, since this call turns them into a queued toast.
  a.postPendingToast();
  w.Frame();
  w.Frame();
  const ProbeItem* toast = FindProbe(a, "toast:Discarded b.txt");
  ASSERT_TRUE(toast);
  ImGuiIO& io = ImGui::GetIO();
  // Two points lie far from the toast, one 40 to the left of it at the same height and one 30
  // below it. The near ones would fail if the layer took the mouse over more than its stack.
  for (ImVec2 at : {ImVec2(640, 600), ImVec2(40, 400), ImVec2(toast->X - 40, toast->Y + toast->H / 2),
                    ImVec2(toast->X + toast->W / 2, toast->Y + toast->H + 30)}) {
    io.MousePos = at;
    // ImGui works out the hovered window at the start of a frame, so each new pointer position
    // needs a frame before it can be read.
    w.Frame();
    const ImGuiWindow* hovered = ImGui::GetCurrentContext()->HoveredWindow;
    ASSERT_TRUE(hovered);
    EXPECT_STRNE(hovered->Name, "##toasts") << at.x << "," << at.y;
  }
  io.MousePos = ImVec2(toast->X + toast->W / 2, toast->Y + toast->H / 2);
  w.Frame();
  ASSERT_TRUE(ImGui::GetCurrentContext()->HoveredWindow);
  EXPECT_STREQ(ImGui::GetCurrentContext()->HoveredWindow->Name, "##toasts");
  EXPECT_TRUE(w.Click("Undo"));
  EXPECT_TRUE(ran);
}

// ---- prompts ----

TEST(Prompts, ApprovalsQueueInOrder) {
  Window w;
  App& a = *w.app;
  // The vector has its full size before the first thread starts and each thread fills its own
  // element, so nothing moves while they write. The elements are read after the joins.
  std::vector<std::optional<Result<bool>>> answers(3);
  std::vector<std::thread> askers;
  for (int i = 0; i < 3; ++i) {
    // AskMCPApproval blocks until it is answered, so each asker needs its own thread while the
    // test plays the main thread. The next one starts once the last has posted, which fixes the
    // order 0, 1, 2.
    askers.emplace_back([&, i] {
      MCPApprovalRequest r;
      r.ID = std::to_string(i);
      r.Action = "index.stage";
      answers[static_cast<size_t>(i)].emplace(a.AskMCPApproval(r));
    });
    while (w.host->PostedCount() < static_cast<size_t>(i + 1)) std::this_thread::yield();
  }
  w.host->DrainMain();
  EXPECT_TRUE(a.mcpApprovalOpen);
  EXPECT_EQ(a.mcpApprovalReq.ID, "0");
  EXPECT_EQ(a.mcpApprovalQueue.size(), 2u);
  // Each answer goes to the request shown at that moment and brings up the next one in the queue.
  // The results at the end, true, false and false, show that no answer reached the wrong asker.
  a.answerMCPApproval(true);
  EXPECT_EQ(a.mcpApprovalReq.ID, "1") << "the next one shows at once";
  a.answerMCPApproval(false);
  EXPECT_EQ(a.mcpApprovalReq.ID, "2");
  // Escape denies the shown request.
  w.Frame();
  w.gui.Press(256);
  w.Frame();
  EXPECT_FALSE(a.mcpApprovalOpen);
  for (auto& t : askers) t.join();
  ASSERT_TRUE(answers[0]->ok());
  EXPECT_TRUE(answers[0]->value());
  EXPECT_FALSE(answers[1]->value());
  EXPECT_FALSE(answers[2]->value());
}

TEST(Prompts, ApprovalDetailsAndTimeout) {
  Window w;
  App& a = *w.app;
  // An action without a text of its own is shown under its raw name, so the user still sees what
  // is being asked for.
  EXPECT_EQ(mcpActionLabel("git.push"), "git.push");
  EXPECT_EQ(mcpActionLabel("git.fetch"), msg::T("settingsMCPApprovalActionFetch"));
  a.mcpApprovalOpen = true;
  a.mcpApprovalReq = {"1", "git.fetch", "/r", "", "origin", ""};
  // The prompt is set up by hand here, without an asker. It still needs a reply slot for the
  // answer given further down.
  a.mcpApprovalWait = std::make_shared<ReplySlot<bool>>();
  w.Frame();
  EXPECT_TRUE(w.Has(msg::T("settingsMCPApprovalRemote")));
  a.mcpApprovalReq = {"1", "index.stage", "/r", "a.txt", "origin", "summary"};
  w.Frame();
  EXPECT_TRUE(w.Has(msg::T("settingsMCPApprovalPath")));
  // The second request also carries "origin", yet the remote row must be missing: the action
  // decides which details are shown, not just which fields are filled.
  EXPECT_FALSE(w.Has(msg::T("settingsMCPApprovalRemote")));
  EXPECT_FALSE(w.Has("summary"));
  a.answerMCPApproval(false);

  a.approvalTimeout = std::chrono::milliseconds(20);
  Result<bool> r = true;
  std::thread t([&] { r = a.AskMCPApproval({"9", "git.fetch", "", "", "", ""}); });
  while (w.host->PostedCount() < 1) std::this_thread::yield();
  w.host->DrainMain();
  t.join();
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error().Text(), "approval request timed out");
  // The asker gives up on its own thread and can't touch the window from there. The prompt closes
  // when the main thread runs the step posted for it, hence the second drain.
  w.host->DrainMain();
  EXPECT_FALSE(a.mcpApprovalOpen) << "the shown request is denied when it times out";
}

// An approval is answered by keys: it starts on Deny, so Return denies, as
// Escape does; only Tab over to Approve and Return approve.
TEST(Prompts, ApprovalKeysStartOnDenyAndNeverApproveByReturnAlone) {
  Window w;
  App& a = *w.app;
  constexpr int kEnter = 257, kTab = 258, kEscape = 256, kSpace = 32;
  struct Case {
    std::vector<std::pair<int, bool>> keys;  // key, with Shift
    bool approved;
  } cases[] = {
      {{{kEnter, false}}, false},
      {{{kEscape, false}}, false},
      {{{kSpace, false}}, false},
      {{{kTab, false}, {kEnter, false}}, true},
      {{{kTab, true}, {kSpace, false}}, true},
      {{{kTab, false}, {kTab, false}, {kEnter, false}}, false},
  };
  for (const Case& c : cases) {
    // A new slot for each case, so an answer left from the case before can't be mistaken for this
    // one.
    auto slot = std::make_shared<ReplySlot<bool>>();
    a.mcpApprovalReq = {"1", "index.stage", "/r", "a.txt", "", ""};
    a.mcpApprovalWait = slot;
    a.mcpApprovalOpen = true;
    // Idle frames before the keys let the prompt appear and take its starting focus, which is
    // checked before the first press.
    for (int i = 0; i < 3; ++i) w.Frame();
    EXPECT_TRUE(w.Has("keyFocus:" + msg::T("settingsMCPApprovalDeny")));
    for (auto [key, shift] : c.keys) {
      w.gui.Press(key, false, shift);
      w.Frame();
      w.Frame();
    }
    EXPECT_FALSE(a.mcpApprovalOpen) << c.keys.size();
    // A wait of zero only looks whether the answer is there. It must have been given during the
    // frames above, when the prompt closed.
    const std::optional<bool> answer = slot->WaitFor(std::chrono::milliseconds(0));
    ASSERT_TRUE(answer.has_value()) << c.keys.size();
    EXPECT_EQ(*answer, c.approved) << c.keys.size() << " keys, first " << c.keys.front().first;
    w.Frame();
  }
}

TEST(Prompts, ApprovalClosesWhenItsAskerEnds) {
  // The server stopping ends the asker's context: the shown prompt and a
  // queued one go away, and neither waits out its two minutes.
  Window w;
  App& a = *w.app;
  ctx::Context c = ctx::WithCancel(ctx::Background());
  std::vector<std::optional<Result<bool>>> answers(2);
  std::vector<std::thread> askers;
  for (int i = 0; i < 2; ++i) {
    askers.emplace_back([&, i] {
      answers[static_cast<size_t>(i)].emplace(a.AskMCPApproval({std::to_string(i), "git.fetch", "", "", "", ""}, c));
    });
    while (w.host->PostedCount() < static_cast<size_t>(i + 1)) std::this_thread::yield();
  }
  w.host->DrainMain();
  ASSERT_TRUE(a.mcpApprovalOpen);
  ASSERT_EQ(a.mcpApprovalQueue.size(), 1u);
  // Both askers share this context, so one Cancel ends both waits. They are joined before the
  // drain, which shows that they return without the main thread; the drain then removes the shown
  // prompt and the queued one.
  c.Cancel();
  for (auto& t : askers) t.join();
  w.host->DrainMain();
  EXPECT_FALSE(a.mcpApprovalOpen);
  EXPECT_TRUE(a.mcpApprovalQueue.empty());
  for (auto& r : answers) {
    ASSERT_FALSE(r->ok());
    EXPECT_EQ(r->error().Text(), "approval request cancelled");
  }
}

// The position of an overlay in the frame's stack, bottom first; -1 when absent.
int stackIndex(const App& a, const std::string& id) {
  // Only overlay labels are counted, and rfind with position 0 tests whether the label starts with
  // that prefix. With the overlays a, confirm and permission drawn in this order, confirm is at 1
  // and permission at 2.
  int n = 0;
  for (const ProbeItem& p : a.probe) {
    if (p.Label.rfind("overlay:", 0) != 0) continue;
    if (p.Label == "overlay:" + id) return n;
    ++n;
  }
  return -1;
}

TEST(Confirm, LiesAboveTheDialogsAndBelowThePrompts) {
  Window w;
  App& a = *w.app;
  a.permissionOpen = true;
  a.permissionReq.Title = "Run tests";
  a.requestConfirm(DeleteTagConfirm{"v1"});
  w.Frame();
  w.Frame();
  const int confirmAt = stackIndex(a, "confirm"), promptAt = stackIndex(a, "permission");
  ASSERT_GE(confirmAt, 0);
  ASSERT_GE(promptAt, 0);
  EXPECT_LT(confirmAt, promptAt);
  // Nothing drawn after the confirmation but the prompts.
  int last = -1;
  // Starts at -1 and rises once per overlay, so it ends as the index of the topmost one: with
  // three overlays it is 2. The prompt must be at that index and the confirmation directly below.
  for (const ProbeItem& p : a.probe)
    if (p.Label.rfind("overlay:", 0) == 0) ++last;
  EXPECT_EQ(promptAt, last);
  EXPECT_EQ(confirmAt, last - 1);
}

TEST(Prompts, PermissionAnswersAndReplacement) {
  Window w;
  App& a = *w.app;
  // Filled with a text that is no possible answer, so a result that was never written can't pass
  // for the empty string, which means that no choice was made.
  Result<std::string> first = std::string("unset"), second = std::string("unset");
  std::thread t1([&] { first = a.AskPermission("Run tests", "execute", {"/r/x"}, {{"o1", "Allow", "allow_once"}}); });
  while (w.host->PostedCount() < 1) std::this_thread::yield();
  w.host->DrainMain();
  EXPECT_TRUE(a.permissionOpen);
  // Just one permission dialog is shown at a time, with no queue as the approvals have. The second
  // request takes the place of the first, whose asker gets an empty answer.
  std::thread t2([&] {
    second = a.AskPermission("Edit", "edit", {}, {{"a", "Allow", "allow_once"}, {"b", "Always", "allow_always"}});
  });
  while (w.host->PostedCount() < 1) std::this_thread::yield();
  w.host->DrainMain();
  t1.join();  // the replaced asker is answered at once, not after its time-out
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, "");
  w.Frame();
  std::vector<std::string> labels = testing::ProbeLabels(a);
  // Captures `labels` by reference, so after the list is read again further down the same lambda
  // searches the new frame.
  auto at = [&](const std::string& l) { return std::find(labels.begin(), labels.end(), l) - labels.begin(); };
  EXPECT_LT(at(msg::T("workbenchPermissionReject")), at("Allow"));
  EXPECT_LT(at("Allow"), at("Always"));
  // Closing the flag without an answer stands for a dismissed dialog. The next frame notices it
  // and releases the waiting thread with an empty answer; without that frame the join would wait
  // for the time-out.
  a.permissionOpen = false;  // closed by the frame
  w.Frame();
  t2.join();
  EXPECT_EQ(*second, "");

  // An agent that offers its own refusal gets one Reject button, its own.
  Result<std::string> third = std::string("unset");
  std::thread asker([&] {
    third = a.AskPermission("Read", "read", {}, {{"y", "Allow", "allow_once"}, {"n", "Reject", "reject_once"}});
  });
  while (w.host->PostedCount() < 1) std::this_thread::yield();
  w.host->DrainMain();
  w.Frame();
  labels = testing::ProbeLabels(a);
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "Reject"), 1) << "one button per choice the agent offers";
  EXPECT_LT(at("Allow"), at("Reject"));
  a.answerPermission("n");
  asker.join();
  ASSERT_TRUE(third.ok());
  EXPECT_EQ(*third, "n");

  a.permissionTimeout = std::chrono::milliseconds(20);
  Result<std::string> late = std::string("unset");
  std::thread t3([&] { late = a.AskPermission("Slow", "", {}, {}); });
  while (w.host->PostedCount() < 1) std::this_thread::yield();
  w.host->DrainMain();
  t3.join();
  EXPECT_EQ(late.error().Text(), "permission request timed out");
  // Unlike an approval, a permission dialog that times out is not closed: the asker gets its error
  // while the dialog stays on the screen.
  EXPECT_TRUE(a.permissionOpen) << "the dialog stays until the user acts";

  // The asking agent went away: the wait ends then, not at the time-out.
  a.permissionTimeout = std::chrono::seconds(300);
  auto gone = ctx::WithCancel(ctx::Background());
  Result<std::string> withdrawn = std::string("unset");
  std::thread t4([&] { withdrawn = a.AskPermission("Gone", "", {}, {}, gone); });
  while (w.host->PostedCount() < 1) std::this_thread::yield();
  w.host->DrainMain();
  // The time-out was raised to 300 seconds just above, so a quick join can come from nothing but
  // the cancelled context. The error text differs from that of a time-out.
  gone.Cancel();
  t4.join();
  EXPECT_EQ(withdrawn.error().Text(), "permission request withdrawn");
}

// ---- toasts and modals ----

TEST(Frame, ToastStackSitsRightOfTheRail) {
  // Gives the middle of the toast, or -1 when none was drawn, which is far from each expected
  // value and so fails the comparison.
  auto centreOf = [](Window& w) {
    w.app->ShowToast("Saved");
    w.Frame();
    const ProbeItem* t = FindProbe(*w.app, "toast:Saved");
    return t ? t->X + t->W / 2 : -1.f;
  };
  Window plain;
  // The stack is centred in the space between the rail and the right edge, with a margin of 16 on
  // both sides: 640 without a rail, 666 with the collapsed rail of 52 and 750 with the expanded
  // one of 220.
  EXPECT_NEAR(centreOf(plain), (16 + 1280 - 16) / 2.f, 1);
  ports::Services s;
  s.Projects = std::make_shared<NoProjects>();
  Window railed(s);
  railed.app->rail.projRailCollapsed = true;
  EXPECT_NEAR(centreOf(railed), (16 + 52 + 1280 - 16) / 2.f, 1);
  Window expanded(s);
  EXPECT_NEAR(centreOf(expanded), (16 + 220 + 1280 - 16) / 2.f, 1);
}

// An idle window asks for no frame; a spinner asks for its next step only
// while it is drawn, so a finished task lets the window sleep again.
TEST(Frame, WakesOnlyWhileSomethingMoves) {
  Window w;
  App& a = *w.app;
  auto now = std::chrono::steady_clock::now();
  // The clock is replaced by a variable that the test alone moves, so the wake time can be
  // compared exactly with the time of the frame.
  a.clock.Steady = [&] { return now; };
  a.shown().gitRepo.Root = "/r/demo";
  a.shown().gitRepo.Name = "demo";
  w.Frame();
  EXPECT_FALSE(a.NextWake()) << "nothing timed, nothing moving";

  a.background("git.stage", {}, nullptr, nullptr);
  w.Frame();
  ASSERT_TRUE(w.Has("spinner"));
  auto wake = a.NextWake();
  ASSERT_TRUE(wake);
  // The wake must lie in the future, or the window would redraw without a pause, and no more than
  // 50 ms away, or the spinner would visibly stutter.
  EXPECT_GT(*wake, now);
  EXPECT_LE(*wake - now, std::chrono::milliseconds(50));

  for (size_t i = 0; i < w.host->tasks.size(); ++i)
    if (w.host->tasks[i]->name == "git.stage") w.host->Finish(i);
  w.Frame();
  ASSERT_FALSE(w.Has("spinner"));
  EXPECT_FALSE(a.NextWake()) << "the spinner is gone and so is its wake";
}

// A toast shown while the window is in the background waits there for the
// user: its clock runs only while the window has the focus.
TEST(Frame, ToastsWaitWhileTheWindowIsUnfocused) {
  Window w({}, std::make_shared<TestHost>(), 800);
  App& a = *w.app;
  auto now = std::chrono::steady_clock::now();
  a.clock.Steady = [&] { return now; };
  a.ShowToast("Saved");
  w.Frame();
  ASSERT_TRUE(w.Has("toast:Saved"));
  a.windowFocused = false;
  // Three steps of 4100 ms make 12.3 seconds, about three times the default life of 4 seconds, and
  // none of it may count. After the focus returns, a single such step is enough to use the toast
  // up.
  for (int i = 0; i < 3; ++i) {
    now += std::chrono::milliseconds(4100);
    w.Frame();
  }
  EXPECT_TRUE(w.Has("toast:Saved")) << "the toast's time ran out in the background";
  a.windowFocused = true;
  now += std::chrono::milliseconds(4100);
  w.Frame();
  w.Frame();
  EXPECT_FALSE(w.Has("toast:Saved"));
}

TEST(Frame, ToastsAndModalWidths) {
  Window w({}, std::make_shared<TestHost>(), 800);
  App& a = *w.app;
  auto now = std::chrono::steady_clock::now();
  a.clock.Steady = [&] { return now; };
  a.ShowToast("Saved");
  w.Frame();
  EXPECT_TRUE(w.Has("toast:Saved"));
  EXPECT_EQ(w.ColorOf("toastDot"), "Success");
  // 4100 ms is just over the default life of 4000 ms, so the toast is used up without the test
  // having to wait.
  now += std::chrono::milliseconds(4100);
  w.Frame();
  w.Frame();
  EXPECT_FALSE(w.Has("toast:Saved"));

  bool open = true;
  w.gui.Frame([&] {
    beginWidgetFrame(a.theme, &a.probe, 0);
    a.probe.clear();
    a.designModal(open, "Wide", [] {}, 900, 0, "wide");
  });
  const ProbeItem* panel = FindProbe(a, "overlay:wide");
  ASSERT_NE(panel, nullptr);
  // The window is 800 wide and the dialog asks for 900, so it is held to 736, which leaves 64 for
  // both sides together.
  EXPECT_NEAR(panel->W, 736, 1);
  bool closed = false;
  // Emptied by hand because this frame calls designModal alone. Whatever the probe holds
  // afterwards was recorded by that call, and a closed dialog must record nothing.
  a.probe.clear();
  w.gui.Frame([&] { a.designModal(closed, "None", [] { FAIL() << "the body of a closed dialog runs"; }, 420, 0, "none"); });
  EXPECT_EQ(FindProbe(a, "overlay:none"), nullptr);
}

}  // namespace
}  // namespace fq::views::view_test
