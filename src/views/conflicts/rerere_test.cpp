// Tests of the conflict memory dialog over a fake service: loading, the two
// switches, reuse and its toasts, forgetting through the confirmation, late
// completions, the list heights and the dialog as drawn.
#include "views/conflicts/rerere.h"

#include <gtest/gtest.h>

#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/frame/testbench.h"
#include "views/frame/testhost.h"

namespace fq::views::rerere_test {
namespace {

// Stands in for the git service: each call is logged in `calls` before its error field is looked
// at, so refused calls show in the log too. A successful write changes `status`, which the dialog
// then sees only through its next load.
class FakeRerere : public testing::OpeningGit, public ports::RepoToolsAPI {
 public:
  Result<model::RerereStatus> RerereStatus(const ctx::Context&, const std::string& repoID) override {
    calls.push_back("status " + repoID);
    if (statusErr) return statusErr;
    return status;
  }
  // The error returns before the settings change, so a load after a failed write still gives the
  // old ones.
  Err SetRerereEnabled(const ctx::Context&, const std::string& repoID, bool enabled, bool autoUpdate) override {
    calls.push_back("set " + repoID + " " + (enabled ? "true" : "false") + " " + (autoUpdate ? "true" : "false"));
    if (setErr) return setErr;
    status.Enabled = enabled;
    status.AutoUpdate = autoUpdate;
    return nullptr;
  }
  Err ApplyRerere(const ctx::Context&, const std::string& repoID) override {
    calls.push_back("apply " + repoID);
    if (applyErr) return applyErr;
    status.Remaining = afterApply;
    return nullptr;
  }
  // False is an answer, not an error: nothing was recorded for the path. The brackets in the log
  // make blanks around a path visible.
  Result<bool> ForgetRererePath(const ctx::Context&, const std::string& repoID, const std::string& path) override {
    calls.push_back("forget " + repoID + " [" + path + "]");
    if (forgetErr) return forgetErr;
    return forgets;
  }
  Result<std::string> RerereDiff(const ctx::Context&, const std::string& repoID) override {
    calls.push_back("diff " + repoID);
    if (diffErr) return diffErr;
    return diff;
  }

  model::RerereStatus status = conflicted();
  std::vector<std::string> afterApply = {"b.txt"};
  std::string diff = "--- a/a.txt\n+++ b/a.txt\n";
  bool forgets = true;
  // Null means success. A set error holds for every later call until the test puts null back.
  Err statusErr, setErr, applyErr, forgetErr, diffErr;
  std::vector<std::string> calls;

  // `a.txt` stands in both lists, and `x*.txt` holds a pattern character to show that a path is
  // passed on literally.
  static model::RerereStatus conflicted() {
    model::RerereStatus s;
    s.Enabled = true;
    s.Remaining = {"a.txt", "b.txt"};
    s.Recorded = {"a.txt", "x*.txt"};
    s.HasConflict = true;
    return s;
  }
};

struct Bench : testing::Windowed<testing::AppBench<FakeRerere>> {
  Bench() : Windowed(1280, 900) { standIn("/repo"); }
  RerereDialog& d() { return app->rerere; }
  // Completes a pending task by name. A name that isn't pending fails the test but lets it run on,
  // so later checks still report.
  void finish(std::string_view name, Err forced = nullptr) {
    if (!AppBench::finish(name, forced)) ADD_FAILURE() << "no task " << name;
  }
  void openLoaded() {
    d().openRerere();
    finish("git.rerere.status");
  }
  // Confirms what the confirmation dialog shows, as its button does.
  void confirmNow() {
    // The entry is a local copy, so its action can still run once the confirmation is closed.
    // ASSERT_TRUE leaves only this helper, not the test that called it.
    std::optional<ConfirmEntry> e = app->confirmEntry(app->confirmPayload);
    ASSERT_TRUE(e);
    app->closeConfirm();
    e->Action();
  }
};

// The Git kind is what the tests later read as the error code "git"; `op` only labels the error.
Err failure(const char* op) { return apperr::New(apperr::Kind::Git, op, "boom"); }

TEST(RerereDialog, OpensAndLoadsTheStateThenTheDiff) {
  Bench b;
  b.d().openRerere();
  EXPECT_TRUE(b.d().rerereOpen);
  EXPECT_TRUE(b.d().rerereBusy);
  b.finish("git.rerere.status");
  EXPECT_FALSE(b.d().rerereBusy);
  // One finished task made both calls: the status and the diff are read in the same background
  // job, in this order.
  EXPECT_EQ(b.git->calls, (std::vector<std::string>{"status /repo", "diff /repo"}));
  EXPECT_EQ(b.d().rerereStatus.Remaining.size(), 2u);
  EXPECT_EQ(b.d().rerereDiff, "--- a/a.txt\n+++ b/a.txt\n");

  b.frames();
  for (const std::string& label :
       {std::string("rerere-path:a.txt"), std::string("rerere-path:x*.txt"),
        locales::WorkbenchRerereRemaining() + " 2", locales::WorkbenchRerereRecorded() + " 2",
        std::string("rerere-diff"), locales::WorkbenchRerereAutoUpdate()})
    EXPECT_TRUE(b.probe(label)) << label;
  // Reuse is offered because rerere is on, the tree is conflicted and two paths remain.
  EXPECT_TRUE(b.probe(locales::WorkbenchRerereApply())->Enabled);
  EXPECT_EQ(b.probe(locales::WorkbenchRerereEnable())->Color, "on");

  // Closing keeps what was loaded; opening again starts empty.
  ASSERT_TRUE(b.click(locales::ActionClose()));
  EXPECT_FALSE(b.d().rerereOpen);
  EXPECT_EQ(b.d().rerereStatus.Recorded.size(), 2u);
  // This second load is never finished, so the empty fields below come from opening itself and not
  // from a result.
  b.d().openRerere();
  EXPECT_TRUE(b.d().rerereStatus.Recorded.empty());
  EXPECT_TRUE(b.d().rerereDiff.empty());
}

TEST(RerereDialog, RefusedWithoutAWorkTreeARepositoryOrTheService) {
  Bench b;
  // A bare repository is the one refusal here that tells the user why; the two further down stay
  // silent.
  b.app->shown().gitRepo.Bare = true;
  b.d().openRerere();
  EXPECT_FALSE(b.d().rerereOpen);
  EXPECT_EQ(b.app->errorCode, "git_bare");
  EXPECT_EQ(b.app->errorMsg, locales::ErrorsGitBare());
  EXPECT_TRUE(b.host->tasks.empty());

  // Cleared so that the last check of `errorMsg` speaks for the next two refusals alone.
  b.app->clearError();
  b.app->shown().gitRepo = {};
  b.d().openRerere();
  // With a usable repository back, the null service is the only reason left to refuse.
  b.standIn("/repo");
  b.app->services.RepoTools = nullptr;
  b.d().openRerere();
  b.d().setRerereEnabled(true);
  b.d().forgetRerere("a.txt");
  EXPECT_FALSE(b.d().rerereOpen);
  EXPECT_TRUE(b.host->tasks.empty());
  EXPECT_TRUE(b.app->errorMsg.empty());
}

TEST(RerereDialog, AFailedLoadStoresNothing) {
  Bench b;
  b.openLoaded();
  const model::RerereStatus shown = b.d().rerereStatus;
  // The first pass fails the status read, the second only the diff. In the second the changed
  // status was read successfully and must still be dropped: a load stores both parts or neither.
  for (Err FakeRerere::*which : {&FakeRerere::statusErr, &FakeRerere::diffErr}) {
    b.git->status.Remaining = {"changed.txt"};
    b.git->diff = "changed";
    (*b.git).*which = failure("git.rerere.status");
    b.d().loadRerere([&] { ADD_FAILURE() << "a failed load runs no follow-up"; });
    b.finish("git.rerere.status");
    EXPECT_EQ(b.d().rerereStatus.Remaining, shown.Remaining);
    EXPECT_EQ(b.d().rerereDiff, "--- a/a.txt\n+++ b/a.txt\n");
    EXPECT_EQ(b.app->errorCode, "git");
    EXPECT_FALSE(b.d().rerereBusy);
    (*b.git).*which = nullptr;
  }
}

TEST(RerereDialog, CompletionsApplyOnlyToTheRepositoryTheyStartedIn) {
  Bench b;
  b.openLoaded();
  // A load landing after the dialog closed still stores its result.
  b.d().rerereOpen = false;
  // A value the dialog hasn't seen yet, so the check can tell a stored result from the earlier
  // one.
  b.git->status.Recorded = {"late.txt"};
  b.d().loadRerere();
  b.finish("git.rerere.status");
  EXPECT_EQ(b.d().rerereStatus.Recorded, (std::vector<std::string>{"late.txt"}));

  // Another repository: the dialog closes and forgets; what was under way is dropped.
  b.d().openRerere();
  b.app->shown().gitRepo.ID = b.app->shown().gitRepo.Root = "/other";
  // Busy falls at once though the load for `/repo` is still pending, so the new repository need
  // not wait for it.
  b.app->closeRepoOverlays();
  EXPECT_FALSE(b.d().rerereOpen);
  EXPECT_FALSE(b.d().rerereBusy);
  // The old load lands now and would bring `late.txt`; the empty list below shows that its result
  // was dropped.
  b.finish("git.rerere.status");
  EXPECT_TRUE(b.d().rerereStatus.Recorded.empty());
  EXPECT_TRUE(b.d().rerereDiff.empty());
  EXPECT_FALSE(b.d().rerereBusy);
}

TEST(RerereDialog, SwitchesWriteBothSettingsAndAlwaysReload) {
  Bench b;
  b.git->status = {};
  b.openLoaded();
  // Drops the calls of the opening load, so the log compared below starts with the first write.
  b.git->calls.clear();

  // Off, autoupdate cannot change and is not drawn.
  b.d().setRerereAutoUpdate(true);
  EXPECT_FALSE(b.started("git.rerere.autoupdate"));
  b.frames();
  EXPECT_FALSE(b.probe(locales::WorkbenchRerereAutoUpdate()));

  b.d().setRerereEnabled(true);
  EXPECT_TRUE(b.d().rerereStatus.Enabled) << "the switch shows the new value at once";
  // Ignored because the first write is still pending; the count stays at 1 instead of queueing the
  // opposite value.
  b.d().setRerereEnabled(false);
  EXPECT_EQ(b.count("git.rerere.enable"), 1) << "one write at a time";
  b.finish("git.rerere.enable");
  EXPECT_TRUE(b.started("git.rerere.status"));
  b.finish("git.rerere.status");

  b.d().setRerereAutoUpdate(true);
  b.finish("git.rerere.autoupdate");
  b.finish("git.rerere.status");
  // Each write sends both settings, the untouched one as the dialog holds it: enabling sends true
  // and false, then autoupdate sends true and true. A status and diff read follows each.
  EXPECT_EQ(b.git->calls, (std::vector<std::string>{"set /repo true false", "status /repo", "diff /repo",
                                                    "set /repo true true", "status /repo", "diff /repo"}));

  // A failed write reports and still brings the switches back to the repository.
  b.git->setErr = failure("git.rerere.config");
  b.d().setRerereEnabled(false);
  // The switch already shows off while the write is pending. The fake refuses it and keeps true,
  // which the reload then brings back.
  EXPECT_FALSE(b.d().rerereStatus.Enabled);
  b.finish("git.rerere.enable");
  EXPECT_EQ(b.app->errorCode, "git");
  b.finish("git.rerere.status");
  EXPECT_TRUE(b.d().rerereStatus.Enabled);
  EXPECT_TRUE(b.d().rerereStatus.AutoUpdate);

  // A success clears the banner.
  b.git->setErr = nullptr;
  b.d().setRerereAutoUpdate(false);
  b.finish("git.rerere.autoupdate");
  EXPECT_TRUE(b.app->errorMsg.empty());
}

TEST(RerereDialog, ReuseToastsByTheRemainingCount) {
  struct reuseCase {
    const char* name;
    std::vector<std::string> after;
    Err reloadErr;
    std::string toast;
  };
  // Every case starts from two remaining paths. Down to one counts as applied, still two as
  // nothing applied. In the last the list would fall to zero, but the failed reload gives no count
  // to compare, so no toast appears.
  const reuseCase cases[] = {
      {"one fewer", {"b.txt"}, nullptr, locales::WorkbenchRerereApplied()},
      {"unchanged", {"a.txt", "b.txt"}, nullptr, locales::WorkbenchRerereAppliedNone()},
      {"reload failed", {}, failure("git.rerere.status"), ""},
  };
  for (const reuseCase& t : cases) {
    SCOPED_TRACE(t.name);
    Bench b;
    b.openLoaded();
    b.git->afterApply = t.after;
    b.d().applyRerere();
    b.d().applyRerere();
    EXPECT_EQ(b.count("git.rerere.apply"), 1);
    b.finish("git.rerere.apply");
    // Set only after the reuse has finished, so it is the reload that fails and not the reuse or
    // the opening load.
    b.git->statusErr = t.reloadErr;
    b.finish("git.rerere.status");
    EXPECT_EQ(b.app->toastMsg, t.toast);
  }

  // A failed reuse leaves the status as it was.
  Bench b;
  b.openLoaded();
  b.git->applyErr = failure("git.rerere.apply");
  b.d().applyRerere();
  b.finish("git.rerere.apply");
  EXPECT_EQ(b.app->errorCode, "git");
  EXPECT_FALSE(b.started("git.rerere.status"));
  EXPECT_FALSE(b.d().rerereBusy);

  // Nothing to reuse without rerere on or without a conflict.
  for (bool enabled : {false, true}) {
    // Each pass turns off just one condition: first rerere is off with a conflict, then it is on
    // without one. Two paths remain both times, so an empty list can't be the reason for the
    // refusal.
    b.d().rerereStatus.Enabled = enabled;
    b.d().rerereStatus.HasConflict = !enabled;
    b.d().applyRerere();
  }
  EXPECT_FALSE(b.started("git.rerere.apply"));
}

TEST(RerereDialog, ForgetAsksFirstAndSendsThePathAsListed) {
  Bench b;
  b.openLoaded();
  // A path of blanks alone is refused before any confirmation opens.
  b.d().requestForgetRerere("  ");
  EXPECT_FALSE(b.app->confirmOpen());

  b.d().requestForgetRerere("x*.txt");
  ASSERT_EQ(b.app->confirmKindName(), "rerere-forget");
  std::optional<ConfirmEntry> shown = b.app->confirmEntry(b.app->confirmPayload);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->Danger);
  EXPECT_EQ(shown->Message, locales::WorkbenchRerereForgetMessage("x*.txt"));
  EXPECT_EQ(shown->Label, locales::WorkbenchRerereForgetAction());

  b.git->calls.clear();
  b.confirmNow();
  b.finish("git.rerere.forget");
  // The toast comes with the answer to the forget itself, before the reload has finished.
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchRerereForgetDone());
  b.finish("git.rerere.status");
  EXPECT_EQ(b.git->calls, (std::vector<std::string>{"forget /repo [x*.txt]", "status /repo", "diff /repo"}));

  // Nothing was recorded there: git's answer is told, and the lists reload.
  b.git->forgets = false;
  // Called directly, which skips the confirmation; the question is asked only by
  // `requestForgetRerere`.
  b.d().forgetRerere("b.txt");
  b.finish("git.rerere.forget");
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchRerereForgetNone("b.txt"));
  EXPECT_TRUE(b.started("git.rerere.status"));
  b.finish("git.rerere.status");

  // A failure leaves the lists as they are.
  b.git->forgetErr = apperr::New(apperr::Kind::Validation, "git.rerere.forget", "path escapes the repository");
  b.d().forgetRerere("../a");
  b.finish("git.rerere.forget");
  EXPECT_EQ(b.app->errorCode, "validation");
  EXPECT_FALSE(b.started("git.rerere.status"));
}

TEST(RerereDialog, ListHeights) {
  struct heightCase {
    size_t paths;
    float remaining, recorded;
  };
  // A remaining row takes 18 and a recorded one 24, with room for at least one row and at most
  // 160. Seven paths give 7 * 18 = 126, but 7 * 24 = 168 is cut to 160; ten give 180, also cut.
  const heightCase cases[] = {{0, 18, 24}, {1, 18, 24}, {6, 108, 144}, {7, 126, 160}, {8, 144, 160}, {10, 160, 160},
                              {1000, 160, 160}};
  for (const heightCase& c : cases) {
    EXPECT_EQ(rerereRemainingHeight(c.paths), c.remaining) << c.paths;
    EXPECT_EQ(rerereRecordedHeight(c.paths), c.recorded) << c.paths;
  }
}

TEST(RerereDialog, WhatTheDialogShowsForEachState) {
  Bench b;
  // Off: the remaining list holds the work tree's conflicts; no reuse.
  b.git->status.Enabled = false;
  b.git->diff = " \n\n\t\n";
  b.openLoaded();
  b.frames();
  EXPECT_EQ(b.probe(locales::WorkbenchRerereEnable())->Color, "off");
  EXPECT_FALSE(b.probe(locales::WorkbenchRerereAutoUpdate()));
  EXPECT_TRUE(b.probe("rerere-path:a.txt"));
  // Two paths remain and the tree is conflicted, so it is the setting alone that disables reuse.
  EXPECT_FALSE(b.probe(locales::WorkbenchRerereApply())->Enabled);
  EXPECT_FALSE(b.probe("rerere-diff")) << "a diff of blank lines shows no section";

  // On, nothing left though the tree is still conflicted: the resolved hint.
  b.git->status.Enabled = true;
  b.git->status.Remaining.clear();
  b.git->status.Recorded.clear();
  // Five bytes, the last of which opens a two-byte UTF-8 character that never ends. `rerereDiff`
  // keeps them as read, and only the shown form is repaired.
  b.git->diff = std::string("+caf\xc3", 5);  // cut inside a character
  b.d().loadRerere();
  b.finish("git.rerere.status");
  b.frames();
  EXPECT_TRUE(b.probe(locales::WorkbenchRerereResolvedHint()));
  EXPECT_TRUE(b.probe(locales::WorkbenchRerereNoRecorded()));
  EXPECT_FALSE(b.probe(locales::WorkbenchRerereApply())->Enabled);
  EXPECT_EQ(b.d().shownDiff(), base::ToValidUTF8(b.d().rerereDiff));
  EXPECT_TRUE(b.probe("rerere-diff"));

  // No conflict at all.
  b.git->status.HasConflict = false;
  b.d().loadRerere();
  b.finish("git.rerere.status");
  b.frames();
  EXPECT_TRUE(b.probe(locales::WorkbenchRerereNoRemaining()));

  // While busy the switches and the forget buttons wait.
  b.git->status = FakeRerere::conflicted();
  // Left unfinished on purpose: the frames are drawn while the load is pending, with the dialog
  // still holding the state loaded before.
  b.d().loadRerere();
  b.frames();
  EXPECT_TRUE(b.probe(locales::StatusBusy()));
  EXPECT_FALSE(b.probe(locales::WorkbenchRerereEnable())->Enabled);
}

}  // namespace
}  // namespace fq::views::rerere_test
