// The shown repository's one switch, drawn headless: whichever way the user
// goes from one repository to another and back, each keeps its own commit
// draft and Files search, and the next start shows the one the user left.
#include "views/frame/shown_repo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>

#include "views/frame/app.h"
#include "views/frame/testbench.h"

namespace fq::views::shown_repo_test {
namespace {

// What outlives a window: the recent list and the unsent messages.
struct Store {
  std::vector<model::RecentRepo> recent;
  std::map<std::string, std::string> drafts;
};

class FakeGit : public ports::RepositoriesAPI, public ports::ChangesAPI {
 public:
  std::shared_ptr<Store> store = std::make_shared<Store>();

  Result<model::Repo> Open(const ctx::Context& c, const std::string& path) override {
    model::Repo r = testing::RepoAt(path);
    r.Name = repoName(path);
    (void)RememberRecent(c, path, r.Branch);
    return r;
  }
  Result<model::Worktree> Status(const ctx::Context&, const std::string& id) override {
    return testing::CleanStatus(id);
  }
  Result<std::vector<model::RecentRepo>> Recent(const ctx::Context&) override { return store->recent; }
  Err RememberRecent(const ctx::Context&, const std::string& path, const std::string& branch) override {
    std::erase_if(store->recent, [&](const model::RecentRepo& r) { return r.Path == path; });
    store->recent.insert(store->recent.begin(), model::RecentRepo{path, repoName(path), branch, {}});
    return nullptr;
  }
  Result<std::string> CommitDraft(const ctx::Context&, const std::string& path) override {
    auto it = store->drafts.find(path);
    return it == store->drafts.end() ? std::string() : it->second;
  }
  Err SaveCommitDraft(const ctx::Context&, const std::string& path, const std::string& message) override {
    store->drafts[path] = message;
    return nullptr;
  }
};

using Bench = testing::AppBench<FakeGit>;

constexpr const char* kA = "/r/alpha";
constexpr const char* kB = "/r/beta";

// Made before the window that is handed them.
struct WithServices {
  std::shared_ptr<ports::ProjectsAPI> projects = std::make_shared<ports::ProjectsAPI>();
  std::shared_ptr<testing::FakeFiles> files = std::make_shared<testing::FakeFiles>();
  ports::Services services() {
    ports::Services s;
    s.Projects = projects;
    s.Files = files;
    return s;
  }
};

struct Window : WithServices, testing::Windowed<Bench> {
  Window() : Windowed(1280, 800, Bench::Clocks::Held, services()) {
    files->list("", testing::FakeFiles::listing("", {}));
    model::ProjectSnapshot snap;
    snap.Version = 1;
    for (const char* path : {kA, kB}) {
      model::ProjectRepo r;
      r.Path = path;
      r.Name = repoName(path) + " in the rail";
      snap.Repos.push_back(r);
    }
    app->ApplyProjectSnapshot(snap);
  }
  Workbench& wb() { return app->workbench; }
  // Lets every task the switch and the frames start land, a few rounds deep.
  void settle() {
    for (int round = 0; round < 5; ++round) {
      frames(2);
      if (host->tasks.empty()) break;
      while (!host->tasks.empty()) host->Finish(0);
    }
    frames(2);
  }
  // Typed into the message box of the Changes tab, as the keys do.
  void type(const std::string& text) {
    app->showWorkbenchTab(WorkbenchTab::Changes);
    frames(2);
    ASSERT_TRUE(click("commit-message"));
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
    frames(2);
  }
  // A search of the Files tab that has answered with one hit.
  void searchFiles(const std::string& query, const std::string& hit) {
    model::FileSearchResult r;
    model::FileMatch m;
    m.Path = hit;
    r.Matches = {m};
    r.Files = 1;
    files->searchResult = r;
    app->files.filesQuery = query;
    app->files.onFilesQueryChanged();
    now += std::chrono::seconds(1);
    app->files.maybeRunFilesSearch();
    ASSERT_TRUE(finish("files.search"));
  }
};

struct Way {
  const char* name;
  std::function<void(Window&, const std::string&)> go;
};

const Way kWays[] = {
    {"open",
     [](Window& w, const std::string& path) {
       w.host->pickResult = path;
       w.app->welcome.openRepoDialog();
     }},
    {"recent list", [](Window& w, const std::string& path) { w.app->OpenRecent(path); }},
    {"tab", [](Window& w, const std::string& path) { ASSERT_TRUE(w.click(repoTabLabel(path))); }},
    {"rail", [](Window& w, const std::string& path) { ASSERT_TRUE(w.click(repoName(path) + " in the rail")); }},
    {"Ctrl+Tab",
     [](Window& w, const std::string&) {
       w.gui.Press(258, true);
       w.frames(2);
     }},
};

TEST(ShownRepo, EachRepositoryKeepsItsDraftAndSearchWhicheverWayTheUserGoes) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    std::shared_ptr<Store> store;
    {
      Window w;
      w.wb().openRepoTabs = {kA, kB};
      w.app->openRepo(kA);
      w.settle();
      w.type("for alpha");
      w.searchFiles("needle", "only-in-alpha.txt");

      // Each way both to a repository not yet open and to one the window kept;
      // the box keeps the keyboard across the switch.
      way.go(w, kB);
      w.settle();
      ASSERT_EQ(w.wb().shown().gitRepo.Root, kB);
      EXPECT_EQ(w.wb().gitCommitMessage, "") << "alpha's draft shows in beta";
      EXPECT_EQ(w.app->files.filesQuery, "");
      EXPECT_TRUE(w.app->files.filesMatches.empty()) << "alpha's hits show in beta";
      w.type("for beta");
      EXPECT_EQ(w.wb().gitCommitMessage, "for beta");

      way.go(w, kA);
      w.settle();
      ASSERT_EQ(w.wb().shown().gitRepo.Root, kA);
      EXPECT_EQ(w.wb().gitCommitMessage, "for alpha");
      EXPECT_EQ(w.app->files.filesQuery, "needle");
      ASSERT_EQ(w.app->files.filesMatches.size(), 1u);
      EXPECT_EQ(w.app->files.filesMatches[0].Path, "only-in-alpha.txt");

      way.go(w, kB);
      w.settle();
      ASSERT_EQ(w.wb().shown().gitRepo.Root, kB);
      EXPECT_EQ(w.wb().gitCommitMessage, "for beta");
      EXPECT_TRUE(w.app->files.filesMatches.empty());
      way.go(w, kA);
      w.settle();
      ASSERT_EQ(w.wb().shown().gitRepo.Root, kA);
      EXPECT_EQ(w.wb().gitCommitMessage, "for alpha");

      // The window's close writes what the store may lack.
      for (const auto& [path, message] : w.wb().unstoredCommitDrafts()) w.git->store->drafts[path] = message;
      store = w.git->store;
    }
    EXPECT_EQ(store->drafts[kA], "for alpha");
    EXPECT_EQ(store->drafts[kB], "for beta");
    ASSERT_FALSE(store->recent.empty());
    EXPECT_EQ(store->recent.front().Path, kA) << "the recent list does not follow the shown repository";

    // The next start opens the front of the recent list, as the shell does.
    Window again;
    again.git->store = store;
    again.app->RestoreRecent(store->recent);
    again.settle();
    EXPECT_EQ(again.wb().shown().gitRepo.Root, kA) << "the start shows another repository than the one left";
    EXPECT_EQ(again.wb().gitCommitMessage, "for alpha");
    again.app->openRepo(kB);
    again.settle();
    EXPECT_EQ(again.wb().gitCommitMessage, "for beta");
  }
}

// [SECTION] Reading again

// A bench showing kA with every read its open started landed.
struct Shown : WithServices, testing::AppBench<testing::OpeningGit> {
  Shown() : AppBench(Clocks::Real, services()) {
    files->list("", testing::FakeFiles::listing("", {}));
    show(kA);
    app->showWorkbenchTab(WorkbenchTab::Files);
    settle();
  }
  void settle() {
    for (int round = 0; round < 8 && !host->tasks.empty(); ++round)
      while (!host->tasks.empty()) host->Finish(0);
  }
};

struct ScopeRead {
  Scope scope;
  const char* task;
};
const ScopeRead kScopeReads[] = {
    {Scope::Status, "git.status"},   {Scope::History, "git.history"},     {Scope::Branches, "git.branches"},
    {Scope::Stashes, "git.stashes"}, {Scope::Remotes, "git.remotes"},     {Scope::Worktrees, "git.worktrees"},
    {Scope::Files, "files.list"},    {Scope::Tags, "git.tags"},
};

// Asks made while a scope's read runs are one more read after it, and each
// screen that asked is told once a read begun after its ask has landed.
TEST(ShownRepo, EachScopeReadsOnceAtATimeAndTellsWhoAskedWhenItsReadLands) {
  for (const ScopeRead& s : kScopeReads) {
    SCOPED_TRACE(s.task);
    Shown b;
    ShownRepo& shown = b.app->shown();
    int first = 0, second = 0;
    shown.refresh(s.scope, [&] { ++first; });
    shown.refresh(s.scope, [&] { ++second; });
    shown.refresh(s.scope);
    EXPECT_EQ(b.count(s.task), 1) << "an ask made while a read runs starts one of its own";
    EXPECT_EQ(first + second, 0) << "told before anything was read";

    ASSERT_TRUE(b.finish(s.task));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0) << "told by a read that began before its ask";
    EXPECT_EQ(b.count(s.task), 1) << "the asks made meanwhile are one more read";

    ASSERT_TRUE(b.finish(s.task));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(b.count(s.task), 0) << "the asks made meanwhile are read more than once";
  }
}

TEST(ShownRepo, AScreenAskingForSeveralScopesIsToldOnceTheLastLands) {
  Shown b;
  int told = 0;
  b.app->shown().refresh(Scope::Stashes | Scope::Branches | Scope::Tags, [&] { ++told; });
  ASSERT_TRUE(b.finish("git.tags"));
  ASSERT_TRUE(b.finish("git.stashes"));
  EXPECT_EQ(told, 0);
  ASSERT_TRUE(b.finish("git.branches", apperr::New(apperr::Kind::Git, "git.branches")));
  EXPECT_EQ(told, 1) << "a failed read lands too";
  b.settle();
  EXPECT_EQ(told, 1);
}

// A read whose completion never runs (a task the host let go) holds no later
// ask back.
TEST(ShownRepo, AReadDroppedUnrunHoldsNoLaterReadBack) {
  Shown b;
  b.app->shown().refresh(Scope::Stashes);
  b.drop("git.stashes");
  b.app->shown().refresh(Scope::Stashes);
  EXPECT_EQ(b.count("git.stashes"), 1);
}

// A read of the repository left lands for nobody: who asked is not told, and
// the arriving repository's asks are not held back behind it.
TEST(ShownRepo, ASwitchDropsWhatWaitedForTheLeftRepositorysReads) {
  Shown b;
  int told = 0;
  b.app->shown().refresh(Scope::Stashes, [&] { ++told; });
  ASSERT_EQ(b.count("git.stashes"), 1);
  const auto* alphas = b.host->tasks[static_cast<size_t>(b.task("git.stashes"))].get();
  b.app->shown().switchTo(kB);
  // Beta opens and reads everything while alpha's stashes are still read.
  for (int step = 0; step < 100; ++step) {
    size_t i = 0;
    while (i < b.host->tasks.size() && b.host->tasks[i].get() == alphas) ++i;
    if (i == b.host->tasks.size()) break;
    b.host->Finish(i);
  }
  ASSERT_EQ(b.count("git.stashes"), 1);
  b.app->shown().refresh(Scope::Stashes);
  EXPECT_EQ(b.count("git.stashes"), 2) << "beta's read waits for alpha's";
  b.settle();
  EXPECT_EQ(told, 0) << "told by another repository's read";
}

// [SECTION] The end of a git action

// Every screen's git action ends through the frame: an answer for a repository
// no longer shown is dropped whole, the screen's busy flag included (the one
// up now is an action's started in the shown repository); a failure reaches
// the banner and the dialog's own line, a success clears the banner and says
// so, and what the action changed is read again. An outcome told wherever the
// user is ends in the repository shown.
TEST(ActionEnd, TheFrameEndsEveryScreensActionTheSameWay) {
  const Err refused = apperr::New(apperr::Kind::GitLocked, "git.tag");
  struct Case {
    const char* name;
    Err outcome;
    std::string repo;  // empty: told wherever the user is
    bool banner;
    bool wantDone, wantBusy;
    std::string wantCode, wantPanel, wantToast;
    std::vector<std::string> wantReads;
  } cases[] = {
      {"went through", nullptr, kA, true, true, false, "", "", "done", {"git.status", "git.stashes", "git.branches"}},
      {"failed", refused, kA, true, false, false, "git_locked", errorText(refused), "", {"git.status"}},
      {"failed in its dialog alone", refused, kA, false, false, false, "git_rejected", errorText(refused), "",
       {"git.status"}},
      {"landed after a switch", refused, kB, true, false, true, "git_rejected", "before", "", {}},
      {"went through after a switch", nullptr, kB, true, false, true, "git_rejected", "before", "", {}},
      {"told wherever the user is", nullptr, "", true, true, false, "", "", "done",
       {"git.status", "git.stashes", "git.branches"}},
  };
  const std::vector<std::string> reads = {"git.status", "git.stashes", "git.branches", "git.history"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::AppBench<testing::OpeningGit> b;
    b.show(kA);
    // The open's own reads landed: an ask while they ran would wait for them.
    while (!b.host->tasks.empty()) b.host->Finish(0);
    App& a = *b.app;
    a.reportError(apperr::New(apperr::Kind::GitRejected, "git.push"));
    a.toastMsg.clear();
    std::map<std::string, int> before;
    for (const std::string& r : reads) before[r] = b.count(r);
    bool busy = true;
    std::string panel = "before";
    const bool done = a.shown().finish(c.outcome, {.repo = c.repo.empty() ? ActionRepo::anyShown() : c.repo,
                                                   .busy = &busy,
                                                   .panel = &panel,
                                                   .banner = c.banner,
                                                   .toast = "done",
                                                   .refresh = Scope::Status | Scope::Stashes | Scope::Branches,
                                                   .refreshFailed = Scope::Status});
    EXPECT_EQ(done, c.wantDone);
    EXPECT_EQ(busy, c.wantBusy) << "the screen's flag goes off however the action ends, on its own repository alone";
    EXPECT_EQ(a.errorCode, c.wantCode);
    EXPECT_EQ(panel, c.wantPanel);
    EXPECT_EQ(a.toastMsg, c.wantToast);
    std::vector<std::string> started;
    for (const std::string& r : reads)
      if (b.count(r) > before[r]) started.push_back(r);
    EXPECT_EQ(started, c.wantReads);
  }
}

}  // namespace
}  // namespace fq::views::shown_repo_test
