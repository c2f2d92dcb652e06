// Headless tests of the remotes panel and the link actions over a fake
// repository service: the list's reload and its clamping, parking a late
// list into another repository's memory, the filter, the form, delete with
// its upstream note, rename with its stale-result rule, the tag fetch and
// prune of the chosen remote, and where each link goes.
#include "views/history/remotes_panel.h"

#include <gtest/gtest.h>

#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/frame/testbench.h"
#include "views/frame/testhost.h"

namespace fq::views::remotes_panel_test {
namespace {

// A task's work runs when the bench finishes it, not when the panel starts it. The answers below
// are therefore read at finish() time, and a test may change them in between. Calls are recorded
// in plain vectors for the tests to compare.
class FakeGit : public testing::OpeningGit, public ports::SyncAPI, public ports::HistoryAPI {
 public:
  Result<model::Worktree> Status(const ctx::Context&, const std::string& id) override {
    model::Worktree w = testing::CleanStatus(id);
    w.Upstream = upstream;
    return w;
  }
  // The id is recorded before the error check, so a failed read is listed too. An id with no entry
  // in the map answers with an empty list.
  Result<std::vector<model::Remote>> Remotes(const ctx::Context&, const std::string& id) override {
    listedFor.push_back(id);
    if (remotesErr) return remotesErr;
    return lists[id];
  }
  // Saving and deleting both come through here, told apart by the request's Delete flag. The lists
  // are left as they are, so a reload after a save returns the same remotes unless the test
  // changes them.
  Err Remote(const ctx::Context&, model::RemoteRequest req) override {
    requests.push_back(req);
    return remoteErr;
  }
  // One string holds the whole call: renaming origin to fork in /r is recorded as
  // "/r:origin>fork".
  Err RenameRemote(const ctx::Context&, const std::string& id, const std::string& from,
                   const std::string& to) override {
    renames.push_back(id + ":" + from + ">" + to);
    return renameErr;
  }
  // An empty remote name is recorded as it comes; the tag fetch sends one when no remote is
  // chosen.
  Err FetchTags(const ctx::Context&, const std::string&, const std::string& remote) override {
    tagFetches.push_back(remote);
    return nullptr;
  }
  Err PruneRemote(const ctx::Context&, const std::string&, const std::string& remote) override {
    pruned.push_back(remote);
    return nullptr;
  }
  Result<std::vector<model::Tag>> Tags(const ctx::Context&, const std::string&) override {
    ++tagLoads;
    return std::vector<model::Tag>{};
  }

  std::string upstream;
  std::map<std::string, std::vector<model::Remote>> lists;
  // A null error means success. A set one fails each later call of its kind until the test puts it
  // back to nullptr.
  Err remotesErr, remoteErr, renameErr;
  std::vector<std::string> listedFor, renames, tagFetches, pruned;
  std::vector<model::RemoteRequest> requests;
  int tagLoads = 0;
};

// Starts with /r shown and its remotes already loaded, so a test can act on the rows at once.
struct Bench : testing::AppBench<FakeGit> {
  Bench() {
    // The three addresses cover the kinds the link code must tell apart: an https address, an ssh
    // one with a separate push address, and a plain path that has no web page.
    git->lists["/r"] = {{"origin", "https://github.com/o/r.git", ""},
                        {"fork", "git@github.com:me/r.git", "git@github.com:me/push.git"},
                        {"local", "/srv/git/r.git", ""}};
    show("/r");
    EXPECT_TRUE(finish("git.remotes"));
    // Drops the tasks started by showing /r, so count() and started() speak only of what the test
    // itself does.
    host->tasks.clear();
  }
  RemotesPanel& panel() { return app->remotes; }
};

TEST(RemotesPanel, ReloadClampsAgainstTheWholeListAndKeepsItOnFailure) {
  Bench b;
  ASSERT_EQ(b.panel().gitRemotes.size(), 3u);
  b.panel().gitRemoteSearch = "origin";  // one row passes; the clamp reads the whole list
  b.panel().gitRemoteSelected = 2;
  b.panel().reloadRemotes();
  ASSERT_TRUE(b.finish("git.remotes"));
  // Row 2 lies beyond the single filtered row but within the three remotes, so the reload keeps
  // it.
  EXPECT_EQ(b.panel().gitRemoteSelected, 2);
  // Two remotes remain, whose last row is 1, so a selection of 2 has to come down to 1.
  b.git->lists["/r"].pop_back();
  b.panel().reloadRemotes();
  ASSERT_TRUE(b.finish("git.remotes"));
  EXPECT_EQ(b.panel().gitRemoteSelected, 1);

  b.git->remotesErr = apperr::New(apperr::Kind::Git, "git.remotes", "boom");
  b.panel().reloadRemotes();
  ASSERT_TRUE(b.finish("git.remotes"));
  EXPECT_EQ(b.panel().gitRemotes.size(), 2u) << "a failed load keeps the list";
  EXPECT_EQ(b.app->errorCode, "git");

  b.git->remotesErr = nullptr;
  // An empty list has no last row: the selection becomes -1 and no remote is selected, unlike the
  // failed load above, which kept the old rows.
  b.git->lists["/r"].clear();
  b.panel().reloadRemotes();
  ASSERT_TRUE(b.finish("git.remotes"));
  EXPECT_EQ(b.panel().gitRemoteSelected, -1);
  EXPECT_FALSE(b.panel().selectedRemote());
}

TEST(RemotesPanel, ALateListGoesToItsRepositorysMemory) {
  Bench b;
  b.panel().reloadRemotes();
  // Changed after the read was asked for but before its work runs, so this is the list the read
  // for /r brings back.
  b.git->lists["/r"] = {{"late", "https://h/late", ""}};
  b.show("/other");  // parks /r's tab, then asks for /other's remotes
  ASSERT_TRUE(b.finish("git.remotes"));  // /r's answer lands after the switch
  EXPECT_TRUE(b.panel().gitRemotes.empty() || b.panel().gitRemotes[0].Name != "late")
      << "the shown list is not another repository's";
  // The second pending read belongs to /other and has not run yet, so it still picks this list up.
  b.git->lists["/other"] = {{"o2", "https://h/o2", ""}};
  ASSERT_TRUE(b.finish("git.remotes"));
  ASSERT_EQ(b.panel().gitRemotes.size(), 1u);
  EXPECT_EQ(b.panel().gitRemotes[0].Name, "o2");
  b.show("/r");
  ASSERT_EQ(b.panel().gitRemotes.size(), 1u) << "the tab came back with the parked list";
  EXPECT_EQ(b.panel().gitRemotes[0].Name, "late");
  // Coming back must be served from the parked list alone; a new read here would mean the late
  // answer had been lost.
  EXPECT_EQ(b.count("git.remotes"), 0) << "a tab with remotes is not read again";
}

TEST(RemotesPanel, FilterMatchesAnyFieldInAnyCaseAndLowersTheRow) {
  const std::vector<model::Remote> rs = {{"origin", "https://github.com/o/r.git", ""},
                                         {"fork", "git@host:me/r.git", "git@host:me/PUSH.git"},
                                         {"Backup", "/srv/r.git", ""}};
  // The cases cover trimming and case ("  GITHUB " finds row 0), a match in the push address only
  // ("push" finds row 1), a match in the name only ("backup") and a filter that finds nothing.
  struct Case {
    const char* search;
    std::vector<int> want;
  } cases[] = {{"", {0, 1, 2}}, {"  GITHUB ", {0}}, {"push", {1}}, {"backup", {2}}, {"r.git", {0, 1, 2}}, {"zzz", {}}};
  for (const Case& c : cases) EXPECT_EQ(filterRemoteIndexes(rs, c.search), c.want) << c.search;

  Bench b;
  b.panel().gitRemoteSelected = 2;
  // Only fork has an address with "git@" in it, so one row is left and the selection falls from 2
  // to 0.
  b.panel().gitRemoteSearch = "GIT@";
  b.panel().remoteSearchChanged();
  EXPECT_EQ(b.panel().gitRemoteSelected, 0);
  ASSERT_TRUE(b.panel().selectedRemote());
  EXPECT_EQ(b.panel().selectedRemote()->Name, "fork");
  b.panel().gitRemoteSearch.clear();
  b.panel().remoteSearchChanged();
  EXPECT_EQ(b.panel().gitRemoteSelected, 0) << "a wider filter never raises the row";
}

TEST(RemotesPanel, SaveChecksTheFormAndEmptiesTheAddressOnSuccess) {
  Bench b;
  b.panel().gitRemoteName = "mirror";
  // An address of blanks counts as missing, so the save is refused before a task is started.
  b.panel().gitRemoteURL = "   ";
  b.panel().saveRemote();
  EXPECT_EQ(b.count("git.remote.save"), 0);
  EXPECT_EQ(b.app->errorCode, "validation");

  b.panel().gitRemoteSelected = 1;
  // Choosing the row copies the name and the fetch address into the form; the separate push
  // address of fork is not what the form shows.
  b.panel().remoteRowChosen();
  EXPECT_EQ(b.panel().gitRemoteName, "fork");
  EXPECT_EQ(b.panel().gitRemoteURL, "git@github.com:me/r.git");
  // The blanks around the address must be gone by the time the request reaches the service.
  b.panel().gitRemoteURL = " https://h/new.git ";
  b.panel().saveRemote();
  ASSERT_TRUE(b.finish("git.remote.save"));
  ASSERT_EQ(b.git->requests.size(), 1u);
  EXPECT_EQ(b.git->requests[0].Name, "fork");
  EXPECT_EQ(b.git->requests[0].URL, "https://h/new.git");
  EXPECT_FALSE(b.git->requests[0].Delete);
  EXPECT_EQ(b.panel().gitRemoteURL, "");
  EXPECT_EQ(b.panel().gitRemoteName, "fork");
  EXPECT_TRUE(b.started("git.remotes"));
  EXPECT_TRUE(b.started("git.status"));

  // Without this the reload started by the successful save would still be listed, and the check
  // that a failure starts none would not hold.
  b.host->tasks.clear();
  b.git->remoteErr = apperr::New(apperr::Kind::Git, "git.remote", "exists");
  b.panel().gitRemoteURL = "https://h/x";
  b.panel().saveRemote();
  ASSERT_TRUE(b.finish("git.remote.save"));
  EXPECT_EQ(b.panel().gitRemoteURL, "https://h/x") << "a failed save keeps the form";
  EXPECT_FALSE(b.started("git.remotes"));
}

TEST(RemotesPanel, DeleteNotesTheUpstreamOnlyForItsWholeRemoteName) {
  // "orig" is the telling case: it begins "origin/main" but is not followed by the slash, so it
  // must not count as the upstream's remote. Blanks around the upstream are ignored.
  struct Case {
    const char* remote;
    const char* upstream;
    bool note;
  } cases[] = {{"origin", "origin/main", true}, {"orig", "origin/main", false}, {"fork", "origin/main", false},
               {"origin", "", false}, {"origin", "  origin/main ", true}};
  for (const Case& c : cases) {
    Bench b;
    b.app->shown().gitStatus.edit().Upstream = c.upstream;
    // The padded name checks the trimming: the request recorded at the end must hold the bare
    // name.
    b.panel().requestDeleteRemote(std::string(" ") + c.remote + " ");
    ASSERT_EQ(b.app->confirmKindName(), "delete-remote");
    const std::optional<ConfirmEntry> e = b.app->confirmEntry(b.app->confirmPayload);
    ASSERT_TRUE(e);
    // Every removal says its tracking refs are kept; the upstream note follows only for its own remote.
    EXPECT_EQ(e->Note.rfind(locales::WorkbenchDeleteRemoteRefsNote(), 0), 0u) << e->Note;
    EXPECT_EQ(e->Note != locales::WorkbenchDeleteRemoteRefsNote(), c.note) << c.remote << " under " << c.upstream;
    EXPECT_FALSE(confirmDangerous(e->Undo));
    e->Action();
    ASSERT_TRUE(b.finish("git.remote.delete"));
    ASSERT_EQ(b.git->requests.size(), 1u);
    EXPECT_EQ(b.git->requests[0].Name, c.remote);
    EXPECT_TRUE(b.git->requests[0].Delete);
    EXPECT_TRUE(b.started("git.remotes"));
  }
}

TEST(RemotesPanel, RenameRunsOnceAndDropsAResultForAnotherRepository) {
  Bench b;
  // With no row chosen there is nothing to rename, so the dialog must stay closed.
  b.panel().gitRemoteSelected = -1;
  b.panel().openRemoteRename();
  EXPECT_FALSE(b.panel().remoteRenameOpen);
  b.panel().gitRemoteSelected = 0;
  b.panel().openRemoteRename();
  ASSERT_TRUE(b.panel().remoteRenameOpen);
  EXPECT_EQ(b.panel().remoteRenameTo, "origin");

  b.panel().remoteRenameTo = " ";
  b.panel().saveRemoteRename();
  EXPECT_EQ(b.app->errorCode, "validation");
  EXPECT_EQ(b.count("git.remote.rename"), 0);

  // The same name: the service runs nothing, the dialog still closes with its toast.
  b.panel().remoteRenameTo = "origin";
  // Puts the renamed remote in the form as well, so the test can see that the rename empties a
  // form that still holds the old name.
  b.panel().gitRemoteName = "origin";
  b.panel().saveRemoteRename();
  b.panel().saveRemoteRename();
  EXPECT_EQ(b.count("git.remote.rename"), 1) << "a second save waits for the first";
  ASSERT_TRUE(b.finish("git.remote.rename"));
  EXPECT_FALSE(b.panel().remoteRenameOpen);
  EXPECT_EQ(b.panel().gitRemoteName, "");
  EXPECT_EQ(b.app->toastMsg, "Renamed origin → origin");

  b.git->renameErr = apperr::New(apperr::Kind::Git, "git.remote.rename", "exists");
  b.panel().openRemoteRename();
  b.panel().remoteRenameTo = "fork";
  b.panel().saveRemoteRename();
  ASSERT_TRUE(b.finish("git.remote.rename"));
  EXPECT_TRUE(b.panel().remoteRenameOpen) << "a failure keeps the dialog with its name";
  EXPECT_EQ(b.panel().remoteRenameTo, "fork");
  EXPECT_FALSE(b.panel().remoteRenameBusy);

  b.git->renameErr = nullptr;
  b.app->toastMsg.clear();
  b.panel().saveRemoteRename();
  // Only the shown repository's id changes while the rename is pending, which makes its result one
  // for another repository.
  b.app->shown().gitRepo.ID = "/elsewhere";
  ASSERT_TRUE(b.finish("git.remote.rename"));
  // The busy flag staying set shows that the result was dropped whole, before it could touch the
  // dialog or raise a toast.
  EXPECT_TRUE(b.panel().remoteRenameBusy) << "nothing of the result lands";
  EXPECT_TRUE(b.panel().remoteRenameOpen);
  EXPECT_EQ(b.app->toastMsg, "");
}

TEST(RemotesPanel, FetchTagsAndPruneUseTheChosenRemote) {
  Bench b;
  // Without a chosen row the two actions differ: prune does nothing, while the tag fetch goes
  // ahead with an empty remote name.
  b.panel().gitRemoteSelected = -1;
  b.app->sync.pruneRemote();
  EXPECT_EQ(b.count("git.remote.prune"), 0) << "prune needs a chosen remote";
  b.app->sync.fetchTags();
  ASSERT_TRUE(b.finish("git.fetch-tags"));
  EXPECT_EQ(b.git->tagFetches, (std::vector<std::string>{""})) << "every remote without a choice";
  EXPECT_TRUE(b.started("git.tags")) << "the tag list follows a fetch";

  b.panel().gitRemoteSelected = 1;
  b.app->sync.fetchTags();
  ASSERT_TRUE(b.finish("git.fetch-tags"));
  b.app->sync.pruneRemote();
  ASSERT_TRUE(b.finish("git.remote.prune"));
  // The first fetch left an empty name in the list, so only the last entry is compared. The prune
  // list holds a single entry because the earlier attempt never reached the service.
  EXPECT_EQ(b.git->tagFetches.back(), "fork");
  EXPECT_EQ(b.git->pruned, (std::vector<std::string>{"fork"}));
}

TEST(RemotesPanel, LinksGoToThePreferredRemoteThroughTheHost) {
  Bench b;
  b.app->shown().gitStatus.edit().Upstream = "fork/topic";
  b.app->remotes.openCommitOnRemote(" abc ");
  b.app->remotes.openPullRequestForBranch("topic");
  b.app->remotes.copyBranchLink("feature/x");
  EXPECT_EQ(b.host->urls,
            (std::vector<std::string>{"https://github.com/me/r/commit/abc", "https://github.com/me/r/compare/topic?expand=1"}));
  // The slash in the branch name is escaped as %2F.
  EXPECT_EQ(b.host->copied, (std::vector<std::string>{"https://github.com/me/r/tree/feature%2Fx"}));
  EXPECT_EQ(b.app->toastMsg, "Copied");

  // The preferred remote is now a path on disk, so no link can be made: nothing opens, and the
  // clipboard still holds only the earlier copy.
  b.app->shown().gitStatus.edit().Upstream = "local/main";
  b.host->urls.clear();
  b.app->remotes.openBranchOnRemote("main");
  b.app->remotes.copyCommitLink("abc");
  EXPECT_TRUE(b.host->urls.empty());
  EXPECT_EQ(b.host->copied.size(), 1u);
  EXPECT_EQ(b.app->toastMsg, "No browsable remote URL for this repository.");

  // The remote's own page: only for a browsable address.
  b.panel().gitRemoteSelected = 2;
  b.panel().openSelectedRemoteInBrowser();
  EXPECT_TRUE(b.host->urls.empty());
  b.panel().gitRemoteSelected = 0;
  b.panel().openSelectedRemoteInBrowser();
  // The page address is the fetch address without its ".git" ending.
  EXPECT_EQ(b.host->urls, (std::vector<std::string>{"https://github.com/o/r"}));
}

TEST(RemotesPanel, ABranchMenusPullRequestOpensTheForgePage) {
  Bench b;
  // The branch is placed in the list by hand, so the rows must be rebuilt before a menu can be
  // asked for.
  b.app->branches.gitBranches = {model::Branch{}};
  b.app->branches.gitBranches[0].Name = "topic";
  b.app->branches.rebuildBranchRows();
  std::vector<MenuEntry> entries;
  // Header rows have no branch behind them, so the menu is taken from the branch row.
  for (size_t i = 0; i < b.app->branches.gitBranchRows.size(); ++i)
    if (!b.app->branches.gitBranchRows[i].isHeader()) entries = b.app->branches.branchRowMenuEntries(static_cast<int>(i));
  // Tells a missing or disabled menu entry apart from one that ran but opened the wrong page.
  bool ran = false;
  for (const MenuEntry& e : entries)
    if (e.Label == "Create pull request" && e.Action) {
      e.Action();
      ran = true;
    }
  ASSERT_TRUE(ran);
  EXPECT_EQ(b.host->urls, (std::vector<std::string>{"https://github.com/o/r/compare/topic?expand=1"}));
}

}  // namespace
}  // namespace fq::views::remotes_panel_test
