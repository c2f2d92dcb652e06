// Headless tests of the submodules panel over a scripted repository service:
// its row texts, the load (a failure shown for any repository), the add form,
// removal through the confirmation, the address sync and the busy flag it
// shares with the diff viewer's updates.
#include "views/tools/submodules_panel.h"

#include <gtest/gtest.h>

#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/frame/testbench.h"
#include "views/tools/toolpanels_testing.h"

namespace fq::views::submodules_panel_test {
namespace {

using testing::ToolPanelGit;

// Drives the submodules panel without a window, through the App and a scripted git service. A
// panel call queues a named task, finish() runs the waiting task of that name, and the tests then
// compare the recorded service calls, the panel's fields, the toast, the error and the raised
// confirmation. Failures are scripted in git->fail by command and stay until they are removed,
// while git->clear() empties the recorded calls. Most tests begin with opened(), which shows /r
// and lands a list of two submodules, so exact call lists start at the test's own action.
struct Bench : testing::AppBench<ToolPanelGit> {
  Bench() { finishAll("git.recent"); }
  void show(const std::string& path) {
    AppBench::show(path);
    // These loads come with opening a repository. Left waiting, they would mix with the tasks a
    // test starts itself.
    for (const char* t : {"git.history", "git.commit-detail", "git.branches", "git.stashes", "git.remotes",
                          "git.worktrees", "git.stats", "git.pending-batch", "git.lfs"})
      drop(t);
    git->clear();
  }
  SubmodulesPanel& p() { return app->submodules; }
  // The assertion ends this helper alone, not the calling test, so a listing that never started
  // also skips the final clear().
  void opened() {
    show("/r");
    git->submodules = {{"libs/core", "0123456789abcdef0123456789abcdef01234567", "current"},
                       {"libs/new", "", "uninitialized"}};
    app->submodules.openSubmodules();
    ASSERT_TRUE(finish("git.submodules"));
    git->clear();
  }
};

TEST(SubmoduleRules, RowTextsAndButtonsFollowTheState) {
  struct Case {
    std::string status, label;
    bool update, open;
  };
  // Update is offered for modified and uninitialized; Open is withheld for uninitialized alone. A
  // state the panel does not know reads as current: something-new gets that label, no Update, and
  // Open.
  const Case cases[] = {
      {"current", locales::WorkbenchSubmoduleCurrent(), false, true},
      {"modified", locales::WorkbenchSubmoduleModified(), true, true},
      {"uninitialized", locales::WorkbenchSubmoduleUninitialized(), true, false},
      {"conflict", locales::WorkbenchSubmoduleConflict(), false, true},
      {"changed", locales::WorkbenchSubmoduleChanged(), false, true},
      {"something-new", locales::WorkbenchSubmoduleCurrent(), false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(submoduleStatusLabel(c.status), c.label) << c.status;
    EXPECT_EQ(submoduleOffersUpdate(c.status), c.update) << c.status;
    EXPECT_EQ(submoduleOffersOpen(c.status), c.open) << c.status;
  }
  // The 40-character id is cut to its first 12. " 01234 " is trimmed to five characters, fewer
  // than the limit, and stays whole.
  EXPECT_EQ(submoduleCommitLabel("0123456789abcdef0123456789abcdef01234567"), "0123456789ab");
  EXPECT_EQ(submoduleCommitLabel(" 01234 "), "01234");
  EXPECT_EQ(submoduleCommitLabel(""), "");
}

TEST(SubmodulesPanel, OpensOnlyOnAShownRepositoryAndLoadsBusy) {
  Bench b;
  b.app->submodules.openSubmodules();
  EXPECT_FALSE(b.p().submodulesOpen) << "no repository";
  b.opened();
  EXPECT_TRUE(b.p().submodulesOpen);
  EXPECT_FALSE(b.p().submodulesBusy);
  EXPECT_EQ(b.p().gitSubmodules.size(), 2u);
  // The busy flag rises when the load is started, before any answer, and falls when the load
  // lands.
  b.app->submodules.reloadSubmodules();
  EXPECT_TRUE(b.p().submodulesBusy);
  ASSERT_TRUE(b.finish("git.submodules"));
  // opened() cleared its own listing from the record, so exactly one call must be there.
  EXPECT_EQ(b.git->calls, std::vector<std::string>{"submodules /r"});
  EXPECT_FALSE(b.p().submodulesBusy);
}

TEST(SubmodulesPanel, ALoadForAnotherRepositoryShowsItsFailureButNotItsList) {
  Bench b;
  b.opened();
  // The listing pass goes first because it expects an empty error code; after the failing pass the
  // code would still read "git".
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failing" : "listing");
    b.git->fail["submodules"] = fails ? apperr::New(apperr::Kind::Git, "git.submodules") : nullptr;
    b.git->submodules = {{"elsewhere", "", "current"}};
    b.app->submodules.reloadSubmodules();
    // The id is changed by hand after the load started. A real switch would also close the panel
    // and empty its list, hiding whether the completion compares repositories itself.
    b.app->shown().gitRepo.ID = "/other";
    ASSERT_TRUE(b.finish("git.submodules"));
    EXPECT_FALSE(b.p().submodulesBusy);
    EXPECT_EQ(b.app->errorCode, fails ? "git" : "");
    // The two submodules from opened() must survive both passes: the one-entry list for /r is
    // dropped, and a failure replaces nothing.
    EXPECT_EQ(b.p().gitSubmodules.size(), 2u);
    // Put back so that the next pass starts its load for /r again.
    b.app->shown().gitRepo.ID = "/r";
  }
}

TEST(SubmodulesPanel, AddingChecksTheFormAndEmptiesItOnlyOnSuccess) {
  Bench b;
  b.opened();
  // Counting the waiting tasks catches a task of any name, not just an add.
  const size_t waiting = b.host->tasks.size();
  // Two blanks trim to an empty address, which is refused although the path is filled.
  b.p().gitSubmoduleURL = "  ";
  b.p().gitSubmodulePath = "libs/x";
  b.p().addSubmodule();
  EXPECT_EQ(b.app->errorMsg, locales::ErrorsValidation());
  EXPECT_EQ(b.host->tasks.size(), waiting) << "nothing runs";

  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "succeeding" : "failing");
    // A null entry means the command succeeds, so one line scripts both passes.
    b.git->fail["submodule-add"] = ok ? nullptr : apperr::New(apperr::Kind::Validation, "git.submodule.add", "path escapes");
    b.git->clear();
    b.app->toastMsg.clear();
    // The blanks around the address and path must be gone in the recorded call, and the blank
    // branch must arrive empty, printed there as [].
    b.p().gitSubmoduleURL = " https://example.com/lib.git ";
    b.p().gitSubmodulePath = " libs/x ";
    b.p().gitSubmoduleBranch = "   ";  // blanks are no branch
    b.p().addSubmodule();
    EXPECT_TRUE(b.p().submodulesBusy);
    ASSERT_TRUE(b.finish("git.submodule.add"));
    EXPECT_EQ(b.git->calls, std::vector<std::string>{"submodule-add /r https://example.com/lib.git libs/x []"});
    // After a failure the fields keep what was typed, so it can be corrected and sent again.
    EXPECT_EQ(b.p().gitSubmoduleURL.empty(), ok);
    EXPECT_EQ(b.p().gitSubmodulePath.empty(), ok);
    EXPECT_EQ(b.app->toastMsg, ok ? locales::WorkbenchSubmoduleAdded() : "");
    // A successful add changes files as well as the list, so both reads start; a failed one starts
    // neither.
    EXPECT_EQ(b.started("git.submodules"), ok);
    EXPECT_EQ(b.started("git.status"), ok);
    // Lands the reads of the successful pass; after the failing pass there is nothing to land.
    b.finishAll("git.submodules");
    b.finishAll("git.status");
  }
}

// A local path git refused says what git said and offers file transport for
// that one add; only the user's choice sends it, and a plain add never does.
TEST(SubmodulesPanel, ALocalPathGitRefusedOffersFileTransportForThatAdd) {
  Bench b;
  b.opened();
  // Git's own words travel as the wrapped cause, while the error kind is what selects the offer
  // checked below.
  b.git->fail["submodule-add"] =
      apperr::New(apperr::Kind::GitFileTransport, "git.submodule.add", "", NewError("fatal: transport 'file' not allowed"));
  b.p().gitSubmoduleURL = "/src/lib";
  b.p().gitSubmodulePath = "libs";
  b.p().addSubmodule();
  ASSERT_TRUE(b.finish("git.submodule.add"));
  EXPECT_EQ(b.git->calls, std::vector<std::string>{"submodule-add /r /src/lib libs []"});
  EXPECT_EQ(b.p().submodulesErr, locales::ErrorsGitFileTransport());
  ASSERT_EQ(b.app->confirmKindName(), "allow-file-transport");
  // The entry is fetched while the confirmation is still up. Its Action is run after
  // closeConfirm(), so it must carry the address and path with it.
  std::optional<ConfirmEntry> e = b.app->confirmEntry(b.app->confirmPayload);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message, locales::WorkbenchSubmoduleFileTransportMessage("/src/lib"));
  // The note must name the git option literally; the wording around it is left free.
  EXPECT_NE(e->Note.find("-c protocol.file.allow=always"), std::string::npos);
  EXPECT_EQ(b.p().gitSubmoduleURL, "/src/lib") << "the form stays until an add succeeds";

  b.git->clear();
  b.app->closeConfirm();
  e->Action();
  ASSERT_TRUE(b.finish("git.submodule.add"));
  // The different command name proves that the permission reached the service; the plain add above
  // was recorded as submodule-add.
  EXPECT_EQ(b.git->calls, std::vector<std::string>{"submodule-add-file /r /src/lib libs []"});
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchSubmoduleAdded());
  EXPECT_TRUE(b.p().gitSubmoduleURL.empty());
  EXPECT_EQ(b.p().submodulesErr, "");
}

TEST(SubmodulesPanel, RemovalIsConfirmedAndSyncReadsTheListAgain) {
  Bench b;
  b.opened();
  // A blank path names no submodule, so no question is raised.
  b.p().requestRemoveSubmodule("  ");
  EXPECT_FALSE(b.app->confirmOpen());
  // The blanks are trimmed once here: the message and the later service call both read libs/core.
  b.p().requestRemoveSubmodule(" libs/core ");
  std::optional<ConfirmEntry> e = b.app->confirmEntry(b.app->confirmPayload);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->Danger);
  EXPECT_EQ(e->Message, locales::WorkbenchRemoveSubmoduleMessage("libs/core"));
  b.app->closeConfirm();
  e->Action();
  ASSERT_TRUE(b.finish("git.submodule.remove"));
  // The service's own check refuses to throw away the submodule's work.
  EXPECT_EQ(b.git->calls, std::vector<std::string>{"submodule-remove /r libs/core"});
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchSubmoduleRemoved());
  EXPECT_TRUE(b.started("git.submodules"));
  EXPECT_TRUE(b.started("git.status"));
  // Both reads must land here, or the check after the sync would find the removal's status read
  // still waiting and take it for the sync's.
  b.finishAll("git.submodules");
  b.finishAll("git.status");

  b.git->clear();
  b.p().syncSubmodules();
  ASSERT_TRUE(b.finish("git.submodule.sync"));
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchSubmodulesSynced());
  EXPECT_TRUE(b.started("git.submodules"));
  EXPECT_FALSE(b.started("git.status")) << "addresses change no file";
}

// A submodule holding work of its own (an ignored file alone, say) is kept by
// the plain removal; the refusal turns into the saving removal, which names
// that work and is the only one that forces.
TEST(SubmodulesPanel, WorkThePlainRemovalKeptIsNamedAndRemovedAnywayOnlyWhenAsked) {
  Bench b;
  b.opened();
  // The service's message is compared with the confirmation's note as a whole, so the panel must
  // pass it on unchanged.
  const std::string loss = "removing submodule libs/core would lose ignored files local.env";
  b.git->fail["submodule-remove"] = apperr::New(apperr::Kind::GitDirty, "git.submodule.remove", loss);
  // Calls the removal directly, without the first confirmation, since the refusal is handled in
  // its completion.
  b.p().removeSubmodule("libs/core");
  ASSERT_TRUE(b.finish("git.submodule.remove"));
  EXPECT_EQ(b.git->calls, std::vector<std::string>{"submodule-remove /r libs/core"});
  EXPECT_EQ(b.app->errorCode, "") << "the refusal is a question, not a failure";
  EXPECT_EQ(b.p().submodulesErr, "");
  ASSERT_EQ(b.app->confirmKindName(), "force-remove-submodule");
  std::optional<ConfirmEntry> e = b.app->confirmEntry(b.app->confirmPayload);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->Danger);
  EXPECT_EQ(e->Message, locales::WorkbenchSubmoduleForceRemoveMessage("libs/core"));
  EXPECT_EQ(e->Note, loss);
  EXPECT_EQ(e->Label, locales::WorkbenchSubmoduleForceRemove());

  // Removing the scripted refusal is separate from clearing the calls; without this the forced
  // removal would be refused too.
  b.git->fail.clear();
  b.git->clear();
  b.app->closeConfirm();
  e->Action();
  ASSERT_TRUE(b.finish("git.submodule.remove"));
  // The trailing word "force" comes from the second confirmation's Action; the first removal was
  // recorded without it.
  EXPECT_EQ(b.git->calls, std::vector<std::string>{"submodule-remove /r libs/core force"});
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchSubmoduleRemoved());
  b.finishAll("git.submodules");
  b.finishAll("git.status");

  // A forced removal that is still refused says so; it never asks again.
  b.git->fail["submodule-remove"] = apperr::New(apperr::Kind::GitDirty, "git.submodule.remove", loss);
  // The same refusal as before, but with force already set: it must end as an error, or the user
  // could be asked in a loop.
  b.p().removeSubmodule("libs/core", true);
  ASSERT_TRUE(b.finish("git.submodule.remove"));
  EXPECT_FALSE(b.app->confirmOpen());
  EXPECT_EQ(b.app->errorCode, "git_dirty");
}

// An update that would leave commits a detached HEAD alone holds is a
// question naming them; only the user's Keep runs the keeping update, with
// the same target (the recorded commit or the remote's) as the asked one.
TEST(SubmodulesPanel, AnUpdateThatWouldStrandDetachedCommitsAsksAndKeepsThem) {
  const std::string loss = "updating submodule libs/core would leave 1 commit on no branch (abc1234 wip)";
  struct tc {
    const char* name;
    bool remote;
    std::string asked, kept;
  };
  // Each row pairs the update asked for with the one that Keep must run. The "remote" suffix in
  // the second row shows that the target survives the question.
  const std::vector<tc> cases = {
      {"recorded commit", false, "submodule-update /r [libs/core]", "submodule-update-keeping /r [libs/core]"},
      {"remote", true, "submodule-remote /r [libs/core]", "submodule-update-keeping /r [libs/core] remote"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    Bench b;
    b.opened();
    // One scripted key refuses both kinds of update; the task names differ and are chosen by
    // t.remote.
    b.git->fail["submodule-update"] = apperr::New(apperr::Kind::GitStrandedCommits, t.remote ? "git.submodule.update-remote" : "git.submodule.update", loss);
    t.remote ? b.p().updateSubmoduleRemote("libs/core") : b.p().updateSubmodule("libs/core");
    const char* task = t.remote ? "git.submodule.update-remote" : "git.submodule.update";
    ASSERT_TRUE(b.finish(task));
    EXPECT_EQ(b.git->calls, std::vector<std::string>{t.asked});
    EXPECT_EQ(b.app->errorCode, "") << "the refusal is a question, not a failure";
    ASSERT_EQ(b.app->confirmKindName(), "keep-submodule-commits");
    std::optional<ConfirmEntry> e = b.app->confirmEntry(b.app->confirmPayload);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Undo, ConfirmUndo::Snapshot);
    EXPECT_EQ(e->Message, locales::WorkbenchSubmoduleKeepCommitsMessage());
    EXPECT_EQ(e->Note, loss);

    b.git->fail.clear();
    b.git->clear();
    b.app->closeConfirm();
    e->Action();
    ASSERT_TRUE(b.finish(task));
    EXPECT_EQ(b.git->calls, std::vector<std::string>{t.kept});
    EXPECT_FALSE(b.app->confirmOpen());
    // The toast follows the target too, so a kept remote update still reports as a remote one.
    EXPECT_EQ(b.app->toastMsg, t.remote ? locales::WorkbenchSubmodulesRemoteDone() : locales::WorkbenchSubmodulesUpdated());
  }
}

// Git's own "local changes would be overwritten" from the update is a
// failure in its words, never the question about detached commits.
TEST(SubmodulesPanel, AnUpdateGitRefusesOverLocalChangesSaysSoAndAsksNothing) {
  Bench b;
  b.opened();
  // The kind is GitDirty, not GitStrandedCommits. For a removal GitDirty raises a question, but
  // for an update it has to stay an error.
  b.git->fail["submodule-update"] =
      apperr::New(apperr::Kind::GitDirty, "git.submodule.update",
                  "error: Your local changes to the following files would be overwritten by checkout: s.txt");
  b.p().updateSubmodule("libs/core");
  ASSERT_TRUE(b.finish("git.submodule.update"));
  EXPECT_EQ(b.git->calls, std::vector<std::string>{"submodule-update /r [libs/core]"});
  EXPECT_FALSE(b.app->confirmOpen());
  EXPECT_EQ(b.app->errorCode, "git_dirty");
  EXPECT_EQ(b.app->errorMsg, locales::ErrorsGitDirtyRetry());
}

TEST(SubmodulesPanel, TheBusyFlagHoldsBackTheDiffViewersUpdates) {
  Bench b;
  b.opened();
  // The sync is deliberately left waiting, so the update below meets a raised busy flag.
  b.p().syncSubmodules();
  b.app->submodules.updateSubmodule("libs/core");
  EXPECT_FALSE(b.started("git.submodule.update")) << "refused silently while the panel works";
  EXPECT_EQ(b.app->errorMsg, "");
  // Landing the sync starts a list read. Both must finish before the flag is down and the next
  // update can start.
  b.finish("git.submodule.sync");
  b.finishAll("git.submodules");

  // An update from the open panel takes the flag and reads the list again.
  b.p().gitSubmoduleRemoteMerge = true;
  // An empty path stands for all submodules and is recorded as []; the merge choice set above adds
  // the word merge.
  b.app->submodules.updateSubmoduleRemote("");
  EXPECT_TRUE(b.p().submodulesBusy);
  // Clearing after the start loses nothing, because the service is called when finish() runs the
  // task.
  b.git->clear();
  ASSERT_TRUE(b.finish("git.submodule.update-remote"));
  EXPECT_EQ(b.git->calls, std::vector<std::string>{"submodule-remote /r [] merge"});
  ASSERT_TRUE(b.finish("git.submodules"));
  EXPECT_FALSE(b.p().submodulesBusy);

  // Reveal shows the first submodule's folder.
  b.p().revealFirstSubmodule();
  // The folder is the repository's path joined with the first listed submodule's: /r and
  // libs/core.
  EXPECT_EQ(b.host->revealed, std::vector<std::string>{"/r/libs/core"});
}

TEST(SubmodulesPanel, ARepositorySwitchClosesAndEmptiesIt) {
  Bench b;
  b.opened();
  b.p().gitSubmoduleURL = "u";
  b.p().gitSubmodulePath = "p";
  b.p().gitSubmoduleBranch = "b";
  b.p().gitSubmoduleRemoteMerge = true;
  // Raised by hand with no task behind it, so no completion can lower it and the switch has to.
  b.p().submodulesBusy = true;
  // No load is finished after this call, so the panel must be closed and emptied by the switch
  // itself.
  b.app->openRepo("/other");
  EXPECT_FALSE(b.p().submodulesOpen);
  EXPECT_FALSE(b.p().submodulesBusy);
  EXPECT_FALSE(b.p().gitSubmoduleRemoteMerge);
  EXPECT_TRUE(b.p().gitSubmodules.empty());
  EXPECT_TRUE(b.p().gitSubmoduleURL.empty() && b.p().gitSubmodulePath.empty() && b.p().gitSubmoduleBranch.empty());
}

}  // namespace
}  // namespace fq::views::submodules_panel_test
