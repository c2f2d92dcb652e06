// Headless tests of the health, recovery, reflog and git output panels over a
// scripted repository service: their text rules, loads and the completions
// that land late, for another repository or after a newer request, their
// actions through the confirmation, and every panel drawn in its states.
//
// Index:
//   [SECTION] Recovery texts and filter
//   [SECTION] Recovery panel
//   [SECTION] Reflog panel
//   [SECTION] Git output panel
//   [SECTION] Health texts and report
//   [SECTION] Health panel
//   [SECTION] Drawing
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <set>
#include <string_view>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/ui/format.h"
#include "views/frame/testbench.h"
#include "views/tools/toolpanels_testing.h"

namespace fq::views::tool_panels_test {
namespace {

using testing::ToolPanelGit;
using SysTime = std::chrono::system_clock::time_point;

// Tests the tool panels through the App with a scripted git service, with small builders for
// snapshots, reflog entries, command records and health findings. A test scripts the service's
// answers, calls a panel, and lands the queued tasks by name with finish(), which makes late,
// superseded and failed results repeatable. It then compares recorded calls, panel fields, the
// error, the toast and the confirmation. The text rules are checked as plain functions over
// tables. Tests of layout and drawing use a windowed bench, which draws frames and finds items by
// their label.
model::Snapshot snap(const std::string& id, const std::string& kind, const std::string& action,
                     const std::string& path, int files = 1, int64_t bytes = 10) {
  model::Snapshot s;
  s.ID = id;
  // The defaults of one file and 10 bytes explain the "10 B" and the absent file count in many
  // expected texts below.
  s.RepoID = "/r";
  s.Kind = kind;
  s.Action = action;
  s.Path = path;
  s.Files = files;
  s.Bytes = bytes;
  return s;
}

// Landing "git.recent" at once leaves the tests with the tasks they start themselves. The short
// accessors reach the panels owned by the App.
struct Bench : testing::AppBench<ToolPanelGit> {
  Bench() { finishAll("git.recent"); }
  void show(const std::string& path) {
    AppBench::show(path);
    // The loads an opening starts answer the fake's defaults; none is under test here.
    for (const char* t : {"git.history", "git.commit-detail", "git.branches", "git.stashes", "git.remotes",
                          "git.worktrees", "git.stats", "git.pending-batch", "git.lfs"})
      drop(t);
    // Empties the calls recorded while opening, so that exact call lists begin with the test's own
    // action.
    git->clear();
  }
  RecoveryPanel& rec() { return app->recoveryPanel; }
  ReflogPanel& ref() { return app->reflogPanel; }
  OutputPanel& out() { return app->outputPanel; }
  HealthPanel& health() { return app->healthPanel; }
  // The confirmation's accept, as its button would run it.
  void accept() {
    // The entry is taken before the confirmation closes and run after it, so Action must not
    // depend on the open confirmation. With nothing to confirm, the assertion leaves this helper
    // but not the test.
    std::optional<ConfirmEntry> e = app->confirmEntry(app->confirmPayload);
    ASSERT_TRUE(e);
    app->closeConfirm();
    e->Action();
  }
};

// [SECTION] Recovery texts and filter

TEST(RecoveryText, LabelsReadTheStoredPathForTheUser) {
  struct Case {
    model::Snapshot s;
    std::string label, meta;
  };
  // The stored subject is stripped of its prefix and trimmed: "fernquill: hard reset  HEAD~2 "
  // leaves HEAD~2 after the action's label. A known operation such as rebase gets its own label,
  // while frobnicate is shown as stored. A file count appears from two files on, and one file
  // takes the singular form.
  const Case cases[] = {
      {snap("1", "patch", "discard", "  src/a.txt "), "src/a.txt",
       locales::WorkbenchRecoveryKindPatch() + " · 10 B"},
      {snap("2", "abort", "discard-batch", "fernquill: discard 3 files", 3, 2048),
       locales::WorkbenchRecoveryFiles("3"),
       locales::WorkbenchRecoveryKindAbort() + " · 2.0 KB · " + locales::WorkbenchRecoveryFiles("3")},
      {snap("3", "abort", "reset-hard", "fernquill: hard reset  HEAD~2 "),
       locales::WorkbenchRecoveryActionResetHard() + " HEAD~2", locales::WorkbenchRecoveryKindAbort() + " · 10 B"},
      {snap("4", "abort", "abort", "fernquill: abort rebase"),
       locales::WorkbenchRecoveryActionAbort() + " · " + workspaceOperationLabel("rebase"),
       locales::WorkbenchRecoveryKindAbort() + " · 10 B"},
      {snap("5", "abort", "abort", "fernquill: abort  frobnicate "),
       locales::WorkbenchRecoveryActionAbort() + " · frobnicate", locales::WorkbenchRecoveryKindAbort() + " · 10 B"},
      {snap("6", "ref", "force-push", "origin/main", 1, 0), "origin/main", locales::WorkbenchRecoveryKindRef()},
      {snap("7", "odd", "discard", "x", 2, 0), "x", "odd · 0 B · " + locales::WorkbenchRecoveryFiles("2")},
      {snap("8", "abort", "discard-batch", "fernquill: discard 1 files", 1, 0), locales::WorkbenchHistoryFiles(1),
       locales::WorkbenchRecoveryKindAbort() + " · 0 B"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(recoverySnapshotLabel(c.s), c.label) << c.s.Path;
    // The size is left out for the ref snapshot of 0 bytes but kept as "0 B" for the others. The
    // unknown kind "odd" is printed as it stands.
    EXPECT_EQ(recoveryMetaLine(c.s), c.meta) << c.s.Path;
  }
  // The undo notice's toast reads the same label.
  EXPECT_EQ(restoredSnapshotToast(cases[1].s), locales::WorkbenchRestored(locales::WorkbenchRecoveryFiles("3")));

  // An action without a label of its own reads as a discard, as something-new shows.
  EXPECT_EQ(recoveryActionLabel("discard"), locales::WorkbenchRecoveryActionDiscard());
  EXPECT_EQ(recoveryActionLabel("something-new"), locales::WorkbenchRecoveryActionDiscard());
  EXPECT_EQ(recoveryActionLabel("stash-drop"), locales::WorkbenchRecoveryActionStash());
  // A prune has its own name; one file through the batch path reads as a discard.
  EXPECT_EQ(recoveryActionLabel("prune-remote"), locales::WorkbenchRecoveryActionPruneRemote());
  // The overload that takes a snapshot also looks at the number of files: discard-batch with one
  // file is a discard, with three files a batch.
  EXPECT_EQ(recoveryActionLabel(cases[7].s), locales::WorkbenchRecoveryActionDiscard());
  EXPECT_EQ(recoveryActionLabel(cases[1].s), locales::WorkbenchRecoveryActionBatch());
  EXPECT_EQ(recoveryKindLabel("stash"), locales::WorkbenchRecoveryKindStash());

  // The count and the size come from the list: two snapshots of 1024 bytes give "2" and "2.0 KB".
  // The other two figures do not depend on it.
  EXPECT_EQ(recoveryNote({snap("1", "patch", "discard", "a", 1, 1024), snap("2", "file", "discard", "b", 1, 1024)}),
            locales::WorkbenchRecoveryNote("2", "200", "2.0 KB", "512.0 MB"));
}

// Each kind of snapshot says what was done and to what, in the catalogue's
// words and plural forms, never as the raw subject or kind written for the records.
TEST(RecoveryText, EveryActionHasItsOwnLabelAndSubject) {
  // The expected texts are literal English with plural forms, such as "1 reference" and "3
  // references", and this test has no bench, so it loads the catalogue itself.
  testing::LoadCatalogue();
  struct Case {
    model::Snapshot s;
    std::string action, label, meta;
  };
  const std::string tree = locales::WorkbenchRecoveryKindAbort();
  // The label and the meta line may count different things: deleting 3 items that held 5 files
  // gives "3 items" and "5 files". Snapshots of kind refs show no size and count references even
  // when there is one. For delete-branches the stored path is itself the number, so "1" becomes "1
  // branch".
  const Case cases[] = {
      {snap("1", "abort", "remove-worktree", "fernquill: remove worktree /w/feature", 2, 0),
       locales::WorkbenchRecoveryActionRemoveWorktree(), "/w/feature", tree + " · 0 B · 2 files"},
      {snap("2", "abort", "remove-submodule", "fernquill: remove submodule lib/dep"),
       locales::WorkbenchRecoveryActionRemoveSubmodule(), "lib/dep", tree + " · 10 B"},
      {snap("3", "abort", "files-delete", "fernquill: delete docs/old.md"), locales::WorkbenchRecoveryActionFilesDelete(),
       "docs/old.md", tree + " · 10 B"},
      {snap("4", "abort", "files-delete", "fernquill: delete 3 items", 5), locales::WorkbenchRecoveryActionFilesDelete(),
       "3 items", tree + " · 10 B · 5 files"},
      {snap("5", "abort", "sparse-checkout", "sparse checkout", 1), locales::WorkbenchRecoveryActionSparse(), "1 file",
       tree + " · 10 B"},
      {snap("6", "abort", "clean untracked", "clean untracked", 4), locales::WorkbenchRecoveryActionCleanUntracked(),
       "4 files", tree + " · 10 B · 4 files"},
      {snap("7", "refs", "delete-tag", "v1.0", 1, 0), locales::WorkbenchRecoveryActionDeleteTag(), "v1.0",
       "references · 1 reference"},
      {snap("8", "refs", "prune-remote", "origin", 3, 0), locales::WorkbenchRecoveryActionPruneRemote(), "origin",
       "references · 3 references"},
      {snap("9", "refs", "delete-branch", "topic", 2, 0), locales::WorkbenchRecoveryActionDeleteBranch(), "topic",
       "references · 2 references"},
      {snap("10", "refs", "delete-branches", "1", 1, 0), locales::WorkbenchRecoveryActionDeleteBranches(), "1 branch",
       "references · 1 reference"},
      {snap("11", "refs", "remove-remote", "upstream", 2, 0), locales::WorkbenchRecoveryActionRemoveRemote(), "upstream",
       "references · 2 references"},
      {snap("12", "abort", "discard-batch", "fernquill: discard 1 files", 1, 0),
       locales::WorkbenchRecoveryActionDiscard(), "1 file", tree + " · 0 B"},
  };
  for (const Case& c : cases) {
    // Names the action and path of the failing row, since the three checks below share their lines
    // among all rows.
    SCOPED_TRACE(c.s.Action + " " + c.s.Path);
    EXPECT_EQ(recoveryActionLabel(c.s), c.action);
    EXPECT_EQ(recoverySnapshotLabel(c.s), c.label);
    EXPECT_EQ(recoveryMetaLine(c.s), c.meta);
  }
  // No action of these reads as a plain discard, and no two share a label.
  std::set<std::string> actions, labels;
  for (const Case& c : cases) {
    // A batch with one file is meant to read as a discard, so it is left out of the uniqueness
    // check.
    if (c.s.Action == "discard-batch") continue;
    EXPECT_NE(c.action, locales::WorkbenchRecoveryActionDiscard()) << c.s.Action;
    actions.insert(c.s.Action);
    labels.insert(c.action);
  }
  // Sets are compared because files-delete has two rows: the eleven rows left give ten actions and
  // must give ten labels.
  EXPECT_EQ(labels.size(), actions.size());

  // The same snapshots in Chinese: each label is the catalogue's, none falls back to English.
  msg::SetLanguage("zh-Hans");
  // Literal Chinese is compared here, so a text that fell back to English would fail. The rows are
  // the removed worktree, the 3 items and the 3 pruned references.
  EXPECT_EQ(recoveryActionLabel(cases[0].s), "已移除工作树");
  EXPECT_EQ(recoverySnapshotLabel(cases[3].s), "3 个项目");
  EXPECT_EQ(recoveryMetaLine(cases[7].s), "引用 · 3 个引用");
  // The language is shared by the whole process; later tests expect English.
  msg::SetLanguage("en");
}

TEST(RecoveryText, FilterSearchesFieldsButNotTheKindLabel) {
  // The three entries differ in kind, action, path and file count, so a match shows which field
  // was searched.
  const std::vector<model::Snapshot> list = {
      snap("111", "ref", "force-push", "origin/main"),
      snap("222", "abort", "discard-batch", "fernquill: discard 3 files", 3),
      snap("333", "patch", "discard-hunk", "src/Parser.c"),
  };
  struct Case {
    std::string q;
    std::vector<int> want;
  };
  // The wanted numbers are positions in the unfiltered list. That is why a panel has to map a
  // filtered row back before it acts on a snapshot.
  const Case cases[] = {
      {"", {0, 1, 2}},
      {"  ", {0, 1, 2}},
      {"ref", {0}},       // the kind
      {"force", {0}},     // the action and its label
      {"remote", {}},     // the kind's label is not searched
      {" PARSER ", {2}},  // trimmed, any case
      {"3 files", {1}},   // the label read for the user
      {"hunk", {2}},
      {"222", {1}},  // the id
  };
  for (const Case& c : cases) EXPECT_EQ(filterRecovery(list, c.q), c.want) << "'" << c.q << "'";
}

TEST(RecoveryText, ExportNameIsThePathsLastElement) {
  struct Case {
    std::string kind, path, want;
  };
  // Both kinds of slash split the path, so src\win\b.bin gives b.bin. A trailing slash, a lone dot
  // and an empty path leave no usable name and fall back to "snapshot". Kind patch adds .patch to
  // whichever name results.
  const Case cases[] = {
      {"patch", "src/a.txt", "a.txt.patch"}, {"file", "src\\win\\b.bin", "b.bin"}, {"patch", "dir/", "snapshot.patch"},
      {"file", ".", "snapshot"},             {"patch", "", "snapshot.patch"},
  };
  for (const Case& c : cases) EXPECT_EQ(recoveryExportName(snap("1", c.kind, "discard", c.path)), c.want) << c.path;
}

// [SECTION] Recovery panel

TEST(RecoveryPanel, OpensChoosesTheNewestAndLoadsItsDetailOnce) {
  Bench b;
  // Without a repository there is no store to list, so the call must leave the panel closed.
  b.app->recoveryPanel.openRecovery();
  EXPECT_FALSE(b.rec().recoveryOpen) << "no repository";
  b.show("/r");
  // The service lists the newest first, so choosing the newest means choosing row 0.
  b.git->snapshots = {snap("2", "patch", "discard", "b.txt"), snap("1", "file", "discard-file", "a.txt")};
  // A search left from an earlier visit would hide rows of the new list; opening has to empty it.
  b.rec().recoverySearch = "stale";
  b.app->recoveryPanel.openRecovery();
  EXPECT_TRUE(b.rec().recoveryOpen);
  EXPECT_EQ(b.rec().recoverySearch, "");
  // Nothing is chosen until the list lands, so no action can reach a snapshot of an earlier list.
  EXPECT_EQ(b.rec().recoverySelected, -1);
  ASSERT_TRUE(b.finish("git.snapshots"));
  EXPECT_EQ(b.rec().recoverySelected, 0);
  // Landing the list already started this load for the chosen row; the test never asks for it.
  ASSERT_TRUE(b.finish("git.snapshot.detail"));
  EXPECT_EQ(b.rec().recoveryDetail.ID, "2");
  // Exactly two calls: the detail was asked for once although both the list and the choice
  // changed.
  EXPECT_EQ(b.git->calls, (std::vector<std::string>{"snapshots /r", "detail /r 2"}));

  // A failed detail is reported once, not asked for again every frame.
  b.rec().recoverySelected = 1;
  b.git->fail["detail"] = apperr::New(apperr::Kind::GitSnapshot, "git.snapshot.read");
  // This is the check a drawn frame would make: it compares the chosen row with the detail held
  // and starts a load if they differ.
  b.rec().ensureRecoveryDetail();
  ASSERT_TRUE(b.finish("git.snapshot.detail"));
  EXPECT_EQ(b.app->errorCode, "git_snapshot");
  EXPECT_EQ(b.rec().recoveryDetail.ID, "2") << "the earlier detail stays";
  // The detail held is still snapshot 2 while row 1 is chosen. Comparing the two alone would start
  // the failed load again, so the failure has to be remembered.
  b.rec().ensureRecoveryDetail();
  EXPECT_FALSE(b.started("git.snapshot.detail"));
  // Another choice asks again.
  b.git->fail.clear();
  // Goes to another row and back through a changed search. After that, row 1 may be asked for
  // again although it failed before.
  b.rec().recoverySelected = 0;
  b.rec().recoverySearchChanged();
  b.rec().recoverySelected = 1;
  b.rec().ensureRecoveryDetail();
  EXPECT_TRUE(b.finish("git.snapshot.detail"));
  EXPECT_EQ(b.rec().recoveryDetail.ID, "1");
}

TEST(RecoveryPanel, ChangingTheChoiceWhileADetailLoadsShowsTheEarlierOneUntilItLands) {
  Bench b;
  b.show("/r");
  b.git->snapshots = {snap("2", "patch", "discard", "b.txt"), snap("1", "patch", "discard", "a.txt")};
  b.app->recoveryPanel.openRecovery();
  b.finish("git.snapshots");
  // The load for row 0 is still waiting when the choice moves, and the next line must not start a
  // second one beside it.
  b.rec().recoverySelected = 1;
  b.rec().ensureRecoveryDetail();
  EXPECT_EQ(b.count("git.snapshot.detail"), 1) << "one load at a time";
  ASSERT_TRUE(b.finish("git.snapshot.detail"));
  // The detail is stored under its own id, not under the row now chosen, so the panel can see that
  // it belongs to another snapshot.
  EXPECT_EQ(b.rec().recoveryDetail.ID, "2") << "stored though the choice moved";
  // With the first load gone, the mismatch between detail 2 and chosen snapshot 1 starts the
  // second load.
  b.rec().ensureRecoveryDetail();
  ASSERT_TRUE(b.finish("git.snapshot.detail"));
  EXPECT_EQ(b.rec().recoveryDetail.ID, "1");
}

TEST(RecoveryPanel, TheConfirmationNamesAndActsOnTheFilteredChoice) {
  Bench b;
  b.show("/r");
  // All three are needed: with the batch in the third place, its filtered row and its listed row
  // differ.
  b.git->snapshots = {snap("3", "patch", "discard", "a.txt"), snap("2", "patch", "discard", "b.txt"),
                      snap("1", "abort", "discard-batch", "fernquill: discard 4 files", 4)};
  b.app->recoveryPanel.openRecovery();
  b.finish("git.snapshots");
  b.finishAll("git.snapshot.detail");
  // Only the batch is left; its row is the first filtered one but the third listed.
  b.rec().recoverySearch = "4 files";
  b.rec().recoverySearchChanged();
  // The choice counts within the filtered rows: 0 now means the third listed snapshot, whose id is
  // 1.
  EXPECT_EQ(b.rec().recoverySelected, 0);
  b.rec().requestRestoreSnapshot();
  std::optional<ConfirmEntry> e = b.app->confirmEntry(b.app->confirmPayload);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message, locales::WorkbenchRecoveryRestoreMessage(locales::WorkbenchRecoveryFiles("4")));
  // Restoring is not marked as dangerous; deleting, checked below, is.
  EXPECT_FALSE(e->Danger);
  b.git->clear();
  b.accept();
  ASSERT_TRUE(b.finish("git.snapshot.restore"));
  // Using the row as an index into the full list would restore snapshot 3. The first call is
  // compared so that reads following the restore do not matter.
  EXPECT_EQ(b.git->calls.front(), "restore /r 1");

  // The list read after the restore has not landed yet, so the same filtered row is still chosen
  // and can be asked about.
  b.rec().requestDeleteSnapshot();
  e = b.app->confirmEntry(b.app->confirmPayload);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message, locales::WorkbenchRecoveryDeleteMessage(locales::WorkbenchRecoveryFiles("4")));
  EXPECT_TRUE(e->Danger);

  // A filter that matches nothing leaves nothing to ask about.
  b.app->closeConfirm();
  b.rec().recoverySearch = "nothing";
  b.rec().recoverySearchChanged();
  // -1 is the choice when no row matches; both requests below have to refuse it instead of
  // indexing the list.
  EXPECT_EQ(b.rec().recoverySelected, -1);
  b.rec().requestRestoreSnapshot();
  b.rec().requestDeleteSnapshot();
  EXPECT_FALSE(b.app->confirmOpen());
}

TEST(RecoveryPanel, RestoreOutcomes) {
  Bench b;
  b.show("/r");
  b.git->snapshots = {snap("9", "file", "discard-file", "a.txt")};
  b.app->recoveryPanel.openRecovery();
  b.finish("git.snapshots");
  b.finishAll("git.snapshot.detail");

  // Refused: the banner offers the panel and the saved copy, the list is read again.
  b.git->fail["restore"] = apperr::New(apperr::Kind::GitRestore, "git.restore.stale", "the file changed since the snapshot was taken");
  // Called directly, without the confirmation, to check how the restore itself runs and ends.
  b.app->recoveryPanel.restoreSnapshot();
  EXPECT_TRUE(b.rec().recoveryBusy);
  EXPECT_EQ(b.app->shown().gitLastSnapshot.ID, "9") << "recorded before the restore runs";
  ASSERT_TRUE(b.finish("git.snapshot.restore"));
  EXPECT_FALSE(b.rec().recoveryBusy);
  EXPECT_EQ(b.app->errorCode, "git_restore");
  EXPECT_EQ(b.app->errorMsg, locales::ErrorsGitRestore());
  std::vector<std::string> keys;
  // Just the keys are collected, so the test depends neither on the order of the banner's buttons
  // nor on their labels.
  for (const BannerButton& bb : b.app->bannerButtons()) keys.push_back(bb.Key);
  EXPECT_NE(std::find(keys.begin(), keys.end(), "workbenchRecovery"), keys.end());
  EXPECT_NE(std::find(keys.begin(), keys.end(), "workbenchRevealSnapshot"), keys.end());
  // The list is read again even after a refusal.
  EXPECT_TRUE(b.started("git.snapshots"));
  b.finishAll("git.snapshots");

  // Done: toast, list, status and history read again. An undo notice still up
  // would offer the snapshot just restored, whose undo can only fail: it goes.
  b.git->fail.clear();
  // The store is emptied before the restore, so the list read afterwards comes back without the
  // restored snapshot.
  b.git->snapshots.clear();
  // Sets up an undo notice for another snapshot, 8, shown just now, to see whether the restore
  // takes it down.
  b.app->shown().gitLastSnapshot = snap("8", "patch", "discard", "b.txt");
  b.app->shown().gitSnapshotAt = std::chrono::steady_clock::now();
  b.app->recoveryPanel.restoreSnapshot();
  // A zero time means that no notice is up. It is checked before the task lands, so the notice has
  // to go when the restore starts.
  EXPECT_EQ(b.app->shown().gitSnapshotAt, std::chrono::steady_clock::time_point{});
  ASSERT_TRUE(b.finish("git.snapshot.restore"));
  EXPECT_EQ(b.app->errorMsg, "");
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchRecoveryRestored("a.txt"));
  // The detail belonged to the restored snapshot; keeping it would show a preview for a row that
  // has gone.
  EXPECT_TRUE(b.rec().recoveryDetail.ID.empty());
  EXPECT_TRUE(b.started("git.status"));
  EXPECT_TRUE(b.started("git.history"));
  ASSERT_TRUE(b.finish("git.snapshots"));
  EXPECT_TRUE(b.rec().recovery.empty());
  // An empty list gives no choice, as it does when the panel opens on an empty store.
  EXPECT_EQ(b.rec().recoverySelected, -1);
}

TEST(RecoveryPanel, ExportOffersTheNameAndOnlyForFilesAndPatches) {
  Bench b;
  b.show("/r");
  b.git->snapshots = {snap("2", "patch", "discard", "src/a.txt"), snap("1", "abort", "abort", "fernquill: abort merge")};
  b.app->recoveryPanel.openRecovery();
  b.finish("git.snapshots");
  b.finish("git.snapshot.detail");
  // The fake file dialog answers with this path; an empty one stands for a cancelled dialog.
  b.host->pickResult = "/tmp/out.patch";
  b.rec().exportSnapshot();
  // The offered name is the last part of src/a.txt with .patch added, because the snapshot is a
  // patch.
  EXPECT_EQ(b.host->saveDefaults, (std::vector<std::string>{"a.txt.patch"}));
  EXPECT_EQ(b.host->fileExtensions.back(), (std::vector<std::string>{"patch"}));
  EXPECT_TRUE(b.rec().recoveryBusy);
  // The busy flag must be checked before the dialog opens, or the user would pick a file for an
  // export that cannot run.
  b.rec().exportSnapshot();
  EXPECT_EQ(b.host->saveDefaults.size(), 1u) << "one action at a time";
  ASSERT_TRUE(b.finish("git.snapshot.export"));
  EXPECT_EQ(b.git->calls.back(), "export /r 2 /tmp/out.patch");
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchRecoveryExported());

  // Cancelled: nothing runs.
  b.host->pickResult.clear();
  // The dialog is shown this time too, which makes the second recorded default name, but the empty
  // answer starts no task.
  b.rec().exportSnapshot();
  EXPECT_FALSE(b.started("git.snapshot.export"));
  EXPECT_FALSE(b.rec().recoveryBusy);

  // A work-tree copy has no file to export.
  b.rec().recoverySelected = 1;
  // Loads the detail of the second row, so that the refusal below comes from the snapshot's kind
  // and not from an absent detail.
  b.rec().ensureRecoveryDetail();
  b.finish("git.snapshot.detail");
  b.host->pickResult = "/tmp/x";
  b.rec().exportSnapshot();
  // Still two, from the first export and the cancelled one: for this kind the dialog is never
  // opened.
  EXPECT_EQ(b.host->saveDefaults.size(), 2u);
}

TEST(RecoveryPanel, PurgeAndDelete) {
  Bench b;
  b.show("/r");
  b.app->recoveryPanel.openRecovery();
  b.finish("git.snapshots");
  EXPECT_EQ(b.rec().recoverySelected, -1) << "an empty store";
  // A purge acts on the whole store, so it may be asked for with no row chosen.
  b.rec().requestPurgeSnapshots();
  EXPECT_EQ(b.app->confirmKindName(), "purge-snapshots");
  b.accept();
  ASSERT_TRUE(b.finish("git.snapshots.purge"));
  // The toast shows the number of purged snapshots, which is 0 for this empty store.
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchRecoveryPurged("0"));
  EXPECT_TRUE(b.started("git.snapshots"));
  b.finishAll("git.snapshots");

  b.git->snapshots = {snap("5", "stash", "stash-drop", "WIP on main", 0, 0)};
  // The list has to be read again before the delete, because landing it chooses row 0 and gives
  // the delete its target.
  b.app->recoveryPanel.reloadRecovery();
  b.finish("git.snapshots");
  b.git->fail["delete"] = apperr::New(apperr::Kind::GitSnapshot, "git.snapshot.delete");
  b.rec().deleteSnapshot();
  ASSERT_TRUE(b.finish("git.snapshot.delete"));
  EXPECT_FALSE(b.rec().recoveryBusy);
  EXPECT_EQ(b.app->errorCode, "git_snapshot");
  // The snapshot is still in the store after a failure, so there is nothing new to read.
  EXPECT_FALSE(b.started("git.snapshots")) << "a failed delete leaves the list";
}

// [SECTION] Reflog panel

model::ReflogEntry entry(int n, const std::string& msg) {
  // The number picks the letter that fills the 40-character id: 0 gives a's, 1 gives b's. Ids of
  // different entries therefore differ from the first character, and the short id is the first
  // seven.
  model::ReflogEntry e;
  e.Hash = std::string(40, static_cast<char>('a' + n));
  e.Short = e.Hash.substr(0, 7);
  e.Selector = "HEAD@{" + std::to_string(n) + "}";
  e.Message = msg;
  return e;
}

TEST(ReflogPanel, LoadsFortyChoosesTheNewestAndFilters) {
  Bench b;
  b.show("/r");
  // The fake keeps one reflog for each repository path, which the test about switching
  // repositories relies on.
  b.git->reflogs["/r"] = {entry(0, "commit: second"), entry(1, "commit (initial): first")};
  b.app->reflogPanel.openReflog();
  EXPECT_TRUE(b.ref().reflogOpen);
  EXPECT_EQ(b.ref().gitReflogSelected, -1);
  ASSERT_TRUE(b.finish("git.reflog"));
  // The panel passes a limit of 40 to the service; the fake's two entries are simply fewer.
  EXPECT_EQ(b.git->calls, (std::vector<std::string>{"reflog /r 40"}));
  EXPECT_EQ(b.ref().gitReflogSelected, 0);

  struct Case {
    std::string q;
    std::vector<int> want;
  };
  // Twenty b's are longer than the seven-character short id, so that case matches only if the full
  // id is searched. INITIAL shows that the message is matched in any case, and HEAD@{1} that the
  // selector is searched.
  const Case cases[] = {
      {"", {0, 1}}, {"HEAD@{1}", {1}}, {std::string(20, 'b'), {1}}, {"INITIAL", {1}}, {"nope", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(filterReflog(b.ref().gitReflog, c.q), c.want) << c.q;

  b.ref().gitReflogSearch = "nope";
  b.ref().reflogSearchChanged();
  // The choice is dropped with the last matching row, so the reset below has no hidden entry to
  // act on.
  EXPECT_EQ(b.ref().gitReflogSelected, -1);
  b.ref().requestReflogSoftReset();
  EXPECT_FALSE(b.app->confirmOpen()) << "nothing chosen";
}

TEST(ReflogPanel, ResetsOfferTheirIdsAndOnlyTheSoftOneCloses) {
  Bench b;
  b.show("/r");
  b.git->reflogs["/r"] = {entry(0, "commit: second"), entry(1, "commit: first")};
  b.app->reflogPanel.openReflog();
  b.finish("git.reflog");
  // The second entry is chosen to show that a reset takes the chosen row and not simply the
  // newest.
  b.ref().gitReflogSelected = 1;
  const model::ReflogEntry e = b.git->reflogs["/r"][1];

  b.ref().requestReflogMixedReset();
  // The mixed and hard resets carry the first 12 characters of the id, the soft one the
  // seven-character short id. std::get throws if the payload is of another type, so each line also
  // checks which question was raised.
  EXPECT_EQ(std::get<HistoryMixedResetConfirm>(b.app->confirmPayload).Hash, e.Hash.substr(0, 12));
  b.ref().requestReflogHardReset();
  EXPECT_EQ(std::get<HistoryHardResetConfirm>(b.app->confirmPayload).Hash, e.Hash.substr(0, 12));
  // Each request replaces the question before it. The soft one comes last, so accept() below runs
  // the soft reset.
  b.ref().requestReflogSoftReset();
  EXPECT_EQ(std::get<ReflogSoftResetConfirm>(b.app->confirmPayload).Hash, e.Short);

  // A failed soft reset leaves the panel open.
  b.git->fail["reset-soft"] = apperr::New(apperr::Kind::Git, "git.reset.soft");
  b.accept();
  ASSERT_TRUE(b.finish("git.reset.soft"));
  // The panel closes in the completion and only on success, which leaves the entry at hand for
  // another try.
  EXPECT_TRUE(b.ref().reflogOpen);
  EXPECT_EQ(b.app->errorCode, "git");

  b.git->fail.clear();
  b.ref().requestReflogSoftReset();
  b.accept();
  ASSERT_TRUE(b.finish("git.reset.soft"));
  EXPECT_EQ(b.git->calls.back(), "reset-soft /r " + e.Short);
  EXPECT_FALSE(b.ref().reflogOpen);
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchReflogDone(e.Short));
}

TEST(ReflogPanel, EntriesOfAnotherRepositoryAreNeverOffered) {
  Bench b;
  b.show("/a");
  b.git->reflogs["/a"] = {entry(0, "commit: in a")};
  b.git->reflogs["/b"] = {entry(1, "commit: in b")};
  b.app->reflogPanel.openReflog();
  // The window switches before the load lands: its result is dropped.
  b.show("/b");
  EXPECT_FALSE(b.ref().reflogOpen) << "a switch closes the panel";
  // True means the late load did run; the next check shows that its entries were not taken over.
  EXPECT_TRUE(b.finish("git.reflog"));
  EXPECT_TRUE(b.ref().gitReflog.empty()) << "the late list is dropped";

  b.app->reflogPanel.openReflog();
  b.finish("git.reflog");
  ASSERT_EQ(b.ref().gitReflog.size(), 1u);
  // This time the list of /b has landed before the switch, so there are old entries to get rid of.
  b.show("/a");
  b.app->reflogPanel.openReflog();
  EXPECT_TRUE(b.ref().gitReflog.empty()) << "the other repository's entries went at the opening";
  EXPECT_EQ(b.ref().gitReflogSelected, -1);
  // Asked between the opening and the landing, when an entry of /b would otherwise be offered for
  // a reset in /a.
  b.ref().requestReflogSoftReset();
  EXPECT_FALSE(b.app->confirmOpen());
  b.finish("git.reflog");
  EXPECT_EQ(b.ref().gitReflog.at(0).Message, "commit: in a");
}

// [SECTION] Git output panel

model::CommandRecord record(std::vector<std::string> args, int code, std::string err = {}) {
  // The duration is fixed at 12 ms, which the status text and the filter cases below count on.
  model::CommandRecord r;
  r.Args = std::move(args);
  r.ExitCode = code;
  r.Stderr = std::move(err);
  r.DurationMS = 12;
  return r;
}

TEST(OutputPanel, QuietLoadLastWinsAndTheFilter) {
  Bench b;
  b.show("/r");
  b.git->output = {record({"fetch", "origin"}, 0), record({"push", "origin", "main"}, 1, "rejected: non-fast-forward")};
  // A quiet task must not change the App's busy count, so the value is taken before the panel
  // opens.
  const int busy = b.app->busy.load();
  b.app->outputPanel.openOutput();
  EXPECT_TRUE(b.out().outputOpen);
  EXPECT_EQ(b.app->busy.load(), busy) << "a quiet task";
  // A second load is started while the first waits; neither cancels the other.
  b.app->outputPanel.loadOutput();
  ASSERT_TRUE(b.finish("git.output"));
  EXPECT_EQ(b.out().gitOutput.size(), 2u);
  // The record is removed between the two landings, so the first load answers with two records and
  // the second with one.
  b.git->output.pop_back();
  ASSERT_TRUE(b.finish("git.output"));
  EXPECT_EQ(b.out().gitOutput.size(), 1u) << "the last to land wins";
  // Each load passes a limit of 50 and replaces the list instead of adding to it.
  EXPECT_EQ(b.git->calls, (std::vector<std::string>{"output /r 50", "output /r 50"}));

  const std::vector<model::CommandRecord> list = {record({"fetch", "origin"}, 0),
                                                  record({"push", "origin", "main"}, 1, "Rejected: non-fast-forward")};
  // The search is trimmed and ignores case. It covers the arguments and, as non-fast shows, what
  // git wrote to its error output.
  EXPECT_EQ(filterOutput(list, " FETCH "), (std::vector<int>{0}));
  EXPECT_EQ(filterOutput(list, "non-fast"), (std::vector<int>{1}));
  EXPECT_EQ(filterOutput(list, "12"), (std::vector<int>{})) << "the duration is not searched";
  // The records hold the arguments without the program's name, so the line puts git in front.
  EXPECT_EQ(outputCommandLine(list[1]), "git push origin main");
  EXPECT_EQ(outputStatusText(list[1]), "exit 1 · 12ms");

  // A failure keeps the records shown.
  b.git->fail["output"] = apperr::New(apperr::Kind::GitNotRepo, "git.repo");
  // The load fails over a filled list: the one record must stay and the error goes to the banner.
  b.app->outputPanel.loadOutput();
  b.finish("git.output");
  EXPECT_EQ(b.out().gitOutput.size(), 1u);
  EXPECT_EQ(b.app->errorCode, "git_not_repo");
}

// The records run oldest first; the newest, the command just run, is what
// the panel shows when a full list lands, not the oldest fifty's top.
TEST(OutputPanel, AFullListOpensAtTheNewestCommand) {
  testing::Windowed<Bench> w;
  w.show("/r");
  // 49 fillers and the command below make 50, exactly the number the panel asks for, and enough
  // rows to make it scroll.
  for (int i = 0; i < 49; ++i) w.git->output.push_back(record({"status", std::to_string(i)}, 0));
  w.git->output.push_back(record({"submodule", "add", "--", "/src/lib", "libs/core"}, 128,
                                 "fatal: transport 'file' not allowed"));
  w.app->outputPanel.openOutput();
  ASSERT_TRUE(w.finish("git.output"));
  // More than one frame is drawn because ImGui applies a requested scroll position when the window
  // begins again in a later frame.
  w.frames(3);
  const ProbeItem* newest = w.probe("git submodule add -- /src/lib libs/core");
  ASSERT_NE(newest, nullptr);
  const ImGuiWindow* list = nullptr;
  // ImGui builds a child window's name from its parent's name and more, so the list is found by a
  // part of its name.
  for (const ImGuiWindow* win : GImGui->Windows)
    if (std::string_view(win->Name).find("##output-list") != std::string_view::npos) list = win;
  ASSERT_NE(list, nullptr);
  // Both edges are compared, so the whole row must lie inside the visible area and not just touch
  // it.
  EXPECT_GE(newest->Y, list->InnerRect.Min.y);
  EXPECT_LE(newest->Y + newest->H, list->InnerRect.Max.y) << "the newest command is in view";
}

TEST(OutputPanel, TheBannerOpensIt) {
  Bench b;
  b.show("/r");
  b.app->reportError(apperr::New(apperr::Kind::Git, "git.fetch"));
  // Finds the button by its key, which stays the same in any language, and runs it as a click
  // would.
  for (const BannerButton& bb : b.app->bannerButtons())
    if (bb.Key == "workbenchGitOutput") bb.OnClick();
  EXPECT_TRUE(b.out().outputOpen);
  // The button also takes the error down; the banner would otherwise stay up behind the panel it
  // opened.
  EXPECT_EQ(b.app->errorMsg, "");
  EXPECT_TRUE(b.started("git.output"));
}

// [SECTION] Health texts and report

model::DoctorFinding finding(const std::string& check, const std::string& severity, const std::string& code,
                             int64_t count = 0) {
  model::DoctorFinding f;
  f.Check = check;
  f.Severity = severity;
  f.Code = code;
  f.Count = count;
  return f;
}

TEST(HealthText, FindingItemAndGroupTexts) {
  // A loose-objects finding is built from two fields: the count 12 and the size text in Detail.
  model::DoctorFinding loose = finding("objects", "info", "objects.loose", 12);
  loose.Detail = "48.00 KiB";
  EXPECT_EQ(doctorFindingText(loose), locales::WorkbenchDoctorLooseObjects("12", "48.00 KiB"));
  // For a check that could not run, the text names the check's group, here the references, instead
  // of the code.
  model::DoctorFinding failed = finding("refs", "warning", "check.failed");
  EXPECT_EQ(doctorFindingText(failed), locales::WorkbenchDoctorCheckFailed(locales::WorkbenchDoctorGroupRefs()));
  // A code or check without a text of its own is shown as it stands, so new findings stay
  // readable.
  EXPECT_EQ(doctorFindingText(finding("x", "info", "new.code")), "new.code");
  EXPECT_EQ(doctorCheckLabel("new-check"), "new-check");
  // 5242880 bytes are 5 times 1024 times 1024, shown as 5.0 MB before the name. A size of 0 means
  // that there is none to show, and the name stands alone.
  EXPECT_EQ(doctorItemText({"big.bin", 5242880}), "5.0 MB  big.bin");
  EXPECT_EQ(doctorItemText({"feature", 0}), "feature");
  EXPECT_EQ(doctorActionLabel(""), "");
  // An unknown severity reads as OK and not as a warning.
  EXPECT_EQ(doctorSeverityLabel("whatever"), locales::WorkbenchDoctorSeverityOK());
  EXPECT_EQ(doctorFindingText(finding("refs", "warning", "refs.stale", 3)), locales::WorkbenchDoctorStaleRefs("3"));

  // A prune's list names every ref up to twenty, then counts the rest.
  std::vector<std::string> refs;
  for (int i = 1; i <= 22; ++i) refs.push_back("o/r" + std::to_string(i));
  // Exactly twenty names are still written out in full, without a count of the rest.
  EXPECT_EQ(doctorPruneList({refs.begin(), refs.begin() + 20}),
            base::Join(std::vector<std::string>(refs.begin(), refs.begin() + 20), ", "));
  // With 22 references the first twenty are listed and the last two become the number "2".
  EXPECT_EQ(doctorPruneList(refs),
            locales::WorkbenchDoctorPruneMore(doctorPruneList({refs.begin(), refs.begin() + 20}), "2"));

  // A group takes the worst severity among its findings wherever it stands: a warning between two
  // infos, a danger before a warning. A group without findings is ok.
  EXPECT_EQ(doctorGroupSeverity({}), "ok");
  EXPECT_EQ(doctorGroupSeverity({finding("objects", "info", "objects.loose"),
                                 finding("objects", "warning", "objects.garbage"),
                                 finding("objects", "info", "objects.packable")}),
            "warning");
  EXPECT_EQ(doctorGroupSeverity({finding("fsck", "danger", "fsck.problems"), finding("fsck", "warning", "x")}),
            "danger");
}

TEST(HealthText, ReportText) {
  // The time is passed in, so the expected text can be formatted from the same value instead of a
  // second reading of the clock.
  const SysTime at = std::chrono::system_clock::now();
  // A report without findings has three lines: the title, the time of the scan and the sentence
  // that nothing was found.
  model::DoctorReport clean;
  EXPECT_EQ(doctorReportText(clean, "demo", at),
            locales::WorkbenchDoctorReportTitle("demo") + "\n" + locales::WorkbenchDoctorReportScanned(formatTime(at)) +
                "\n" + locales::WorkbenchDoctorReportClean());

  model::DoctorReport r;
  // A limited scan adds a line with the number scanned, 50000 here, before the findings.
  r.Limited = true;
  r.Scanned = 50000;
  model::DoctorFinding merged = finding("branches", "info", "branches.merged", 1);
  merged.Items = {{"feature", 0}};
  model::DoctorFinding failed = finding("refs", "warning", "check.failed");
  failed.Detail = "fatal: bad ref";
  model::DoctorFinding fsck = finding("fsck", "danger", "fsck.problems", 2);
  fsck.Items = {{"missing blob 1", 0}};
  fsck.Detail = "every fsck line";  // only a failed check's detail is written out
  // The order danger, info, warning is not sorted by severity; the report has to keep it as given.
  r.Findings = {fsck, merged, failed};
  // Each finding is one line followed by its items. The text has no line break at its end, and the
  // detail of the fsck finding must not appear in it.
  const std::string want =
      locales::WorkbenchDoctorReportTitle("demo") + "\n" + locales::WorkbenchDoctorReportScanned(formatTime(at)) + "\n" +
      locales::WorkbenchDoctorLimited("50000") + "\n" +
      locales::WorkbenchDoctorReportLine(locales::WorkbenchDoctorSeverityDanger(), locales::WorkbenchDoctorGroupFSCK(),
                                         locales::WorkbenchDoctorFSCKProblems("2")) +
      "\n" + locales::WorkbenchDoctorReportItem("missing blob 1") + "\n" +
      locales::WorkbenchDoctorReportLine(locales::WorkbenchDoctorSeverityInfo(),
                                         locales::WorkbenchDoctorGroupBranches(),
                                         locales::WorkbenchDoctorMergedBranches("1")) +
      "\n" + locales::WorkbenchDoctorReportItem("feature") + "\n" +
      locales::WorkbenchDoctorReportLine(locales::WorkbenchDoctorSeverityWarning(), locales::WorkbenchDoctorGroupRefs(),
                                         doctorFindingText(failed)) +
      "\n" + locales::WorkbenchDoctorReportItem("fatal: bad ref");
  EXPECT_EQ(doctorReportText(r, "demo", at), want);
}

// [SECTION] Health panel

TEST(HealthPanel, ScansAreCancelledBySupersedingOnesAndLateResultsDropped) {
  Bench b;
  b.show("/r");
  b.git->report.Findings = {finding("objects", "info", "objects.loose", 3)};
  // Opening starts two loads at once, the scan and the statistics, each with its own busy flag.
  b.app->healthPanel.openMaintenance();
  EXPECT_TRUE(b.health().maintenanceOpen);
  EXPECT_TRUE(b.health().doctorBusy);
  EXPECT_TRUE(b.health().maintenanceBusy);
  ASSERT_TRUE(b.health().doctorCancel);
  // Refresh twice: each scan cancels the one before; only the last result counts.
  b.health().refreshDoctor();
  b.health().refreshDoctor();
  // The opening's scan and two refreshes. A cancelled scan stays in the queue until it answers, so
  // it still counts.
  EXPECT_EQ(b.count("git.doctor.scan"), 3);
  EXPECT_TRUE(b.host->tasks[static_cast<size_t>(b.task("git.doctor.scan"))]->canceled);
  // The two superseded scans land first. They must not store a report, lower the busy flag or
  // leave a "cancelled" message, because the newest scan still runs.
  b.finish("git.doctor.scan");
  b.finish("git.doctor.scan");
  EXPECT_TRUE(b.health().doctorBusy) << "superseded scans change nothing";
  EXPECT_EQ(b.health().doctorErr, "");
  ASSERT_TRUE(b.finish("git.doctor.scan"));
  EXPECT_FALSE(b.health().doctorBusy);
  EXPECT_TRUE(b.health().doctorLoaded);
  // The handle for cancelling goes with its scan, so a later cancel cannot reach a finished one.
  EXPECT_FALSE(b.health().doctorCancel);
  EXPECT_NE(b.health().doctorAt, SysTime{}) << "the arrival time for a report without one";

  // Statistics loads share one flag; every completion clears it.
  b.finishAll("git.maintenance.stats");
  EXPECT_FALSE(b.health().maintenanceBusy);

  // A rescan runs while the window switches: dropped, and the panel closed.
  b.health().loadRepoDoctor();
  // The scan is still running at the switch, so its result arrives for a repository that is no
  // longer shown.
  b.show("/other");
  EXPECT_FALSE(b.health().maintenanceOpen);
  EXPECT_FALSE(b.health().doctorLoaded);
  // The late report must not mark /other as scanned, and the busy flag must be down although its
  // result was dropped.
  b.finishAll("git.doctor.scan");
  EXPECT_FALSE(b.health().doctorLoaded);
  EXPECT_FALSE(b.health().doctorBusy);
}

// The scan and the statistics land while the dialog is open; what they add
// scrolls above the buttons, which stay where the pointer went for them.
TEST(HealthPanel, TheButtonsHoldStillWhileTheScanLands) {
  testing::Windowed<Bench> w;
  w.show("/r");
  w.git->report.Findings = {finding("objects", "info", "objects.loose", 3),
                            finding("refs", "warning", "refs.stale", 2),
                            finding("branches", "info", "branches.merged", 1)};
  w.app->healthPanel.openMaintenance();
  w.frames();
  const std::string gc = locales::WorkbenchMaintenanceRunGC();
  const ProbeItem* first = w.probe(gc);
  ASSERT_TRUE(first);
  // The position is copied, so the comparisons do not lean on a pointer held while later frames
  // are drawn.
  const ImVec2 at(first->X, first->Y);
  const char* landing[] = {"git.maintenance.stats", "git.doctor.scan"};
  // Each landing is drawn and compared by itself, so a failure names the result that moved the
  // button.
  for (const char* task : landing) {
    ASSERT_TRUE(w.finish(task)) << task;
    w.frames();
    const ProbeItem* now = w.probe(gc);
    ASSERT_TRUE(now) << task;
    EXPECT_EQ(now->X, at.x) << task;
    EXPECT_EQ(now->Y, at.y) << task;
  }
  // A forced output of two lines, added as a third thing that grows the dialog's contents.
  w.git->fsckText = std::string(40, 'x') + "\nmissing blob 0123\n";
  w.health().runRepoFSCK();
  ASSERT_TRUE(w.finish("git.maintenance.fsck"));
  w.frames();
  ASSERT_TRUE(w.probe(gc));
  EXPECT_EQ(w.probe(gc)->Y, at.y) << "fsck's output";
  // The first click takes.
  ASSERT_TRUE(w.click(gc));
  EXPECT_EQ(w.app->confirmKindName(), "run-gc");
}

TEST(HealthPanel, CancelledScansAndStaleness) {
  Bench b;
  b.show("/r");
  SysTime wall = std::chrono::system_clock::now();
  // The clock reads the local variable at each call, so changing it moves the App's time without
  // waiting.
  b.app->clock.Wall = [&wall] { return wall; };
  b.app->healthPanel.openMaintenance();
  b.health().cancelDoctorScan();
  // Cancelling is a request: the flag falls when the task answers, which finish() does on the next
  // line.
  EXPECT_TRUE(b.health().doctorBusy) << "busy until the cancelled scan answers";
  ASSERT_TRUE(b.finish("git.doctor.scan"));
  EXPECT_EQ(b.health().doctorErr, locales::WorkbenchDoctorCancelled());
  EXPECT_FALSE(b.health().doctorLoaded);
  EXPECT_FALSE(b.health().doctorIsStale()) << "no report to be stale";

  // The report carries the time it was checked, and its age is measured from that time.
  b.git->report.CheckedAt = wall;
  b.health().loadRepoDoctor();
  ASSERT_TRUE(b.finish("git.doctor.scan"));
  EXPECT_EQ(b.health().doctorErr, "");
  // The limit itself still counts as fresh: 300 seconds are not stale, 301 are.
  wall += std::chrono::seconds(300);
  EXPECT_FALSE(b.health().doctorIsStale()) << "exactly five minutes";
  wall += std::chrono::seconds(1);
  EXPECT_TRUE(b.health().doctorIsStale());
  // Goes back to the time of the report, so the staleness found below can come from the failed
  // rescan alone and not from age.
  wall -= std::chrono::seconds(301);

  // A failed rescan keeps the report and marks it stale.
  b.git->fail["doctor"] = apperr::New(apperr::Kind::Git, "git.doctor");
  b.health().loadRepoDoctor();
  ASSERT_TRUE(b.finish("git.doctor.scan"));
  // The old findings stay on screen with the error beside them; a failure does not empty the
  // panel.
  EXPECT_TRUE(b.health().doctorLoaded);
  EXPECT_TRUE(b.health().doctorIsStale());
  EXPECT_EQ(b.health().doctorErr, locales::ErrorsGit());
}

TEST(HealthPanel, FsckGcAndFindingActions) {
  Bench b;
  b.show("/r");
  b.app->healthPanel.openMaintenance();
  // Both of the opening's loads must land first, because the actions refuse while one of them
  // runs.
  b.finishAll("git.maintenance.stats");
  b.finishAll("git.doctor.scan");

  // fsck that printed its complaints: shown, no banner; no rescan.
  b.git->fsckText = "missing blob 0123\n";
  // The fake returns the text and the error together, like an fsck that prints what it found and
  // then ends with a failure.
  b.git->fail["fsck"] = apperr::New(apperr::Kind::Git, "git.maintenance.fsck");
  b.health().runRepoFSCK();
  ASSERT_TRUE(b.finish("git.maintenance.fsck"));
  EXPECT_TRUE(b.health().maintenanceFailed);
  EXPECT_TRUE(b.health().maintenanceRan);
  EXPECT_EQ(b.health().maintenanceOutput, "missing blob 0123\n");
  // The output already explains the failure in the panel, so a banner would say it twice.
  EXPECT_EQ(b.app->errorMsg, "");
  EXPECT_FALSE(b.started("git.doctor.scan"));
  // One that printed nothing: the banner.
  b.git->fsckText = "  \n";
  // The failure is still scripted, but now the output is blank. Trimmed, it says nothing, so the
  // error has to be shown in the banner.
  b.health().runRepoFSCK();
  ASSERT_TRUE(b.finish("git.maintenance.fsck"));
  EXPECT_EQ(b.app->errorCode, "git");

  // gc through its confirmation: toast, statistics and a rescan.
  b.health().requestRepoGC();
  EXPECT_EQ(b.app->confirmKindName(), "run-gc");
  b.accept();
  ASSERT_TRUE(b.finish("git.maintenance.gc"));
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchMaintenanceGCDone());
  // The error left by the failed fsck is gone once the collection succeeds.
  EXPECT_EQ(b.app->errorMsg, "");
  EXPECT_TRUE(b.started("git.maintenance.stats"));
  EXPECT_TRUE(b.started("git.doctor.scan"));

  // Actions refuse while a scan or maintenance task runs.
  b.health().doctorAction("gc", "");
  // The scan and the statistics started by the collection are still waiting here, so the same
  // action that works below raises no question.
  EXPECT_FALSE(b.app->confirmOpen());
  b.finishAll("git.maintenance.stats");
  b.finishAll("git.doctor.scan");

  struct Case {
    std::string action, ref;
    std::vector<std::string> items;
    std::string kind;
  };
  // A prune needs both a remote and at least one reference to remove; without either it raises
  // nothing. An empty kind means that no confirmation is open.
  const Case cases[] = {
      {"gc", "", {}, "run-gc"},
      {"prune-remote", "origin", {"origin/gone"}, "doctor-prune-remote"},
      {"prune-remote", "", {"origin/gone"}, ""},
      {"prune-remote", "origin", {}, ""},
      {"unknown", "x", {}, ""},
  };
  for (const Case& c : cases) {
    // A question left from the row before would otherwise answer for this one.
    b.app->closeConfirm();
    b.health().doctorAction(c.action, c.ref, c.items);
    EXPECT_EQ(b.app->confirmKindName(), c.kind) << c.action << " " << c.ref;
  }
  // The prune names the refs it will remove, removes only those, and
  // rescans while the panel is open.
  b.app->closeConfirm();
  b.health().doctorAction("prune-remote", "origin", {"origin/a", "origin/b"});
  EXPECT_EQ(b.app->confirmEntry(b.app->confirmPayload)->Message,
            locales::WorkbenchDoctorPruneMessage("origin", "origin/a, origin/b"));
  b.accept();
  ASSERT_TRUE(b.finish("git.remote.prune"));
  // The message shows the short names, while the service gets the full ones, so origin/a becomes
  // refs/remotes/origin/a. The words after "only" limit the prune to the references that were
  // confirmed.
  EXPECT_EQ(b.git->calls.back(), "prune /r origin only refs/remotes/origin/a refs/remotes/origin/b");
  EXPECT_TRUE(b.started("git.doctor.scan"));
  b.finishAll("git.doctor.scan");
  // Fetching the large files removes nothing, so this action starts without a confirmation.
  b.health().doctorAction("lfs-pull", "");
  ASSERT_TRUE(b.finish("git.lfs.pull"));
  EXPECT_TRUE(b.started("git.doctor.scan"));
}

TEST(HealthPanel, CopyReport) {
  Bench b;
  b.show("/r");
  b.app->healthPanel.openMaintenance();
  // The scan has been started but has not landed, so there is no report and the clipboard must
  // stay as it was.
  b.health().copyDoctorReport();
  EXPECT_TRUE(b.host->copied.empty()) << "no report yet";
  b.finishAll("git.doctor.scan");
  b.health().copyDoctorReport();
  ASSERT_EQ(b.host->copied.size(), 1u);
  // The copied text is the one the panel builds itself, so the copy cannot differ from it.
  EXPECT_EQ(b.host->copied[0], b.health().doctorReportText());
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchDoctorCopied());
}

// [SECTION] Drawing

// Every panel in its states, in both themes and languages: frames stay
// balanced and the texts each state owes are drawn.
TEST(ToolPanelsDraw, EveryPanelInItsStates) {
  for (const char* lang : {"en", "zh-Hans"}) {
    for (bool dark : {false, true}) {
      // Each of the four combinations gets its own window and App, so no panel state passes from
      // one to the next.
      testing::Windowed<Bench> w;
      msg::SetLanguage(lang);  // after the bench, which starts in English
      w.app->SetDarkTheme(dark);
      w.show("/r");
      const std::string where = std::string(lang) + (dark ? " dark" : " light");
      // True if an item with this label was recorded in the last drawn frame, so frames() must
      // come between a change and a check.
      auto has = [&](const std::string& label) { return w.probe(label) != nullptr; };
      // A button is drawn after a title that may read the same ("Recovery" and "Restore" in Chinese).
      auto button = [&](const std::string& label) {
        // Keeps the last match, since the items are recorded in the order they were drawn. The
        // pointer is used at once and looked up again after further frames.
        const ProbeItem* last = nullptr;
        for (const ProbeItem& p : w.app->probe)
          if (p.Label == label) last = &p;
        return last;
      };

      // Recovery: empty, then listed with a preview.
      w.app->recoveryPanel.openRecovery();
      // Frames are drawn before the list lands too, so the waiting state passes through the
      // drawing code as well.
      w.frames(2);
      w.finish("git.snapshots");
      w.frames(2);
      EXPECT_TRUE(has(locales::WorkbenchRecovery())) << where;
      ASSERT_TRUE(button(locales::WorkbenchRecoveryRestore())) << where;
      // With no snapshot chosen there is nothing to restore; the purge concerns the whole store
      // and stays enabled.
      EXPECT_FALSE(button(locales::WorkbenchRecoveryRestore())->Enabled) << where;
      EXPECT_TRUE(button(locales::WorkbenchRecoveryPurge())->Enabled) << where;
      w.git->snapshots = {snap("2", "patch", "discard", "src/a.txt"), snap("1", "ref", "force-push", "origin/main")};
      w.git->details = {};
      w.app->recoveryPanel.reloadRecovery();
      w.finish("git.snapshots");
      w.frames(2);
      // The row shows as soon as the list lands, while its detail is still being read.
      EXPECT_TRUE(has("src/a.txt")) << where;
      w.finish("git.snapshot.detail");
      w.frames(2);
      EXPECT_TRUE(button(locales::WorkbenchRecoveryRestore())->Enabled) << where;
      // Closed by its flag, so that its labels cannot satisfy a check meant for the next panel.
      w.app->recoveryPanel.recoveryOpen = false;

      // Reflog: empty, loaded.
      w.app->reflogPanel.openReflog();
      w.frames(2);
      EXPECT_TRUE(has(locales::WorkbenchReflog())) << where;
      // Set before either load is run. The second opening queues another load, which is why two
      // are finished below.
      w.git->reflogs["/r"] = {entry(0, "commit: drawn")};
      w.app->reflogPanel.openReflog();
      w.finish("git.reflog");
      w.finish("git.reflog");
      w.frames(2);
      EXPECT_TRUE(has("commit: drawn")) << where;
      w.app->reflogPanel.reflogOpen = false;

      // Output: empty, loaded.
      w.app->outputPanel.openOutput();
      w.frames(2);
      // The first load is still waiting here and answers with these records, since the fake is
      // asked when the task runs.
      w.git->output = {record({"status"}, 0), record({"fetch", "origin"}, 128, "fatal: no remote")};
      w.finish("git.output");
      w.app->outputPanel.loadOutput();
      w.finish("git.output");
      w.frames(2);
      EXPECT_TRUE(has("git fetch origin")) << where;
      w.app->outputPanel.outputOpen = false;

      // Health: scanning, failed, loaded with findings, busy.
      w.app->healthPanel.openMaintenance();
      w.frames(2);
      EXPECT_TRUE(has(locales::WorkbenchDoctorCancel())) << where;
      // Scripted after the scan was started but before it lands, which turns this same scan into
      // the failed one.
      w.git->fail["doctor"] = apperr::New(apperr::Kind::Git, "git.doctor");
      w.finish("git.doctor.scan");
      w.frames(2);
      EXPECT_TRUE(has(locales::WorkbenchDoctorRetry())) << where;
      w.git->fail.clear();
      model::DoctorFinding merged = finding("branches", "info", "branches.merged", 1);
      // The finding's action is what puts the button for deleting merged branches in its row.
      merged.Action = "delete-merged";
      merged.Items = {{"feature", 0}};
      w.git->report.Findings = {merged};
      w.health().refreshDoctor();
      w.finishAll("git.doctor.scan");
      w.finishAll("git.maintenance.stats");
      w.frames(2);
      ASSERT_TRUE(w.probe(locales::WorkbenchDoctorActionDeleteMerged())) << where;
      EXPECT_TRUE(w.probe(locales::WorkbenchDoctorActionDeleteMerged())->Enabled) << where;
      w.health().runRepoFSCK();
      w.frames(2);
      // While fsck runs, the finding's button is drawn but disabled, matching doctorAction(),
      // which refuses in that state.
      EXPECT_FALSE(w.probe(locales::WorkbenchDoctorActionDeleteMerged())->Enabled) << "busy: " << where;
      w.finishAll("git.maintenance.fsck");
      w.frames(2);
      w.health().maintenanceOpen = false;

      // LFS: both halves loaded, then a server that cannot lock.
      w.git->lfsPatterns = {"*.blend"};
      model::LFSLock theirs;
      theirs.ID = "1";
      theirs.Path = "art/a.psd";
      // The lock has another owner, and the panel offers the forced unlock for it.
      theirs.Owner = "Ada";
      w.git->lfsLocks = {theirs};
      w.app->lfsPanel.openLFSLocks();
      w.frames(2);
      // Opening starts two separate loads, the patterns and the locks, and both must land before
      // the full panel can be checked.
      w.finish("git.lfs.patterns");
      w.finish("git.lfs.locks");
      w.frames(2);
      EXPECT_TRUE(has(locales::WorkbenchLFS())) << where;
      EXPECT_TRUE(has("*.blend")) << where;
      EXPECT_TRUE(has(locales::WorkbenchLFSForceUnlock())) << where;
      w.git->fail["lfs-locks"] = apperr::New(apperr::Kind::GitLFSUnsupported, "git.lfs.locks");
      w.app->lfsPanel.loadLFSLocks();
      w.finish("git.lfs.locks");
      w.frames(2);
      EXPECT_TRUE(has(locales::ErrorsGitLFSUnsupported())) << where;
      // The lock from the earlier load has to go when the server turns out not to support locking,
      // or it would stand beside the message.
      EXPECT_FALSE(has("art/a.psd")) << where;
      w.git->fail.clear();
      w.app->lfsPanel.lfsPanelOpen = false;

      // Hooks: loading, listed with a sample, the editor in its place.
      w.git->hooks = {{"pre-commit", "/r/.git/hooks/pre-commit", true}};
      w.git->hookSamples = {"pre-push.sample"};
      w.git->hookTexts["pre-commit"] = "#!/bin/sh\n";
      w.app->hooksPanel.openHooks();
      w.frames(2);
      EXPECT_TRUE(has(locales::WorkbenchHooksLoading())) << where;
      w.finish("git.hooks");
      w.frames(2);
      // Rows are recorded with a prefix, so a hook and its sample can be told apart even if the
      // file names are alike.
      EXPECT_TRUE(has("hook:pre-commit")) << where;
      EXPECT_TRUE(has("sample:pre-push.sample")) << where;
      ASSERT_TRUE(button(locales::WorkbenchHookDisable())) << where;
      EXPECT_TRUE(button(locales::WorkbenchHookDisable())->Enabled) << where;
      // Opening the editor first reads the hook's text. Until that lands the list stays up with
      // its buttons disabled.
      w.app->hooksPanel.openHookEditor("pre-commit", "/r/.git/hooks/pre-commit", true);
      w.frames(2);
      EXPECT_FALSE(button(locales::WorkbenchHookDisable())->Enabled) << "busy: " << where;
      w.finish("git.hooks.read");
      w.frames(2);
      EXPECT_TRUE(has("hook-editor-text")) << where;
      EXPECT_FALSE(has("hook:pre-commit")) << "the editor replaces the list: " << where;
      w.app->hooksPanel.hookEditorOpen = false;

      // Sparse checkout: off, then on with its Disable.
      w.git->sparse = {};
      w.app->sparsePanel.openSparseCheckout();
      w.finish("git.sparse");
      w.frames(2);
      EXPECT_TRUE(has(locales::WorkbenchSparseDisabled())) << where;
      // Disable is not drawn at all while sparse checkout is off, so the check is for its absence
      // and not for a disabled button.
      EXPECT_FALSE(button(locales::WorkbenchSparseDisable())) << where;
      w.git->sparse = {true, true, {"src"}};
      w.app->sparsePanel.loadSparseCheckout();
      w.finish("git.sparse");
      w.frames(2);
      EXPECT_TRUE(has(locales::WorkbenchSparseEnabled())) << where;
      EXPECT_TRUE(button(locales::WorkbenchSparseDisable())) << where;
      w.app->sparsePanel.sparseOpen = false;

      // Configuration: nothing yet, then listed.
      w.git->config = {{".git/config", "core.bare", "false"}};
      w.app->configPanel.openGitConfig();
      w.frames(2);
      // Before the load lands this panel already reads as empty, and there is nothing to copy yet.
      EXPECT_TRUE(has(locales::WorkbenchGitConfigEmpty())) << where;
      EXPECT_FALSE(button(locales::WorkbenchCopyAll())->Enabled) << where;
      w.finish("git.config.list");
      w.frames(2);
      EXPECT_TRUE(has("core.bare")) << where;
      EXPECT_TRUE(button(locales::WorkbenchCopyAll())->Enabled) << where;
      w.app->configPanel.gitConfigOpen = false;

      // Worktrees: listed, a missing one chosen with two others ticked, then its repair dialog above.
      auto tree = [](const std::string& path, bool current, bool stale) {
        // The branch is taken from the last part of the path, so /wt/a is on branch a.
        model::WorktreeInfo t;
        t.Path = path;
        t.Branch = path.substr(path.rfind('/') + 1);
        t.Current = current;
        t.Stale = stale;
        return t;
      };
      // The current worktree comes first and the missing one last, at index 3, which is chosen by
      // number below.
      w.git->worktrees["/r"] = {tree("/r", true, false), tree("/wt/a", false, false), tree("/wt/b", false, false),
                                tree("/gone/c", false, true)};
      w.app->worktrees.openWorktrees();
      w.finish("git.worktrees");
      w.frames(2);
      EXPECT_TRUE(has(locales::WorkbenchWorktrees())) << where;
      EXPECT_TRUE(has("worktree-row:/wt/a")) << where;
      EXPECT_TRUE(has(locales::WorkbenchWorktreeStale())) << where;
      EXPECT_FALSE(has(locales::WorkbenchRemoveWorktrees("2"))) << where;
      ASSERT_TRUE(button(locales::WorkbenchWorktreeRemove())) << where;
      // Row 0, the current worktree, is chosen after the load, and it cannot be removed from
      // within itself.
      EXPECT_FALSE(button(locales::WorkbenchWorktreeRemove())->Enabled) << "the current one: " << where;
      // Three paths are ticked, but /r is the current worktree and does not count, so the button
      // speaks of 2.
      w.app->worktrees.gitWorktreeSelection = {"/wt/a", "/wt/b", "/r"};
      w.app->worktrees.gitWorktreeSelected = 3;
      w.frames(2);
      EXPECT_TRUE(has(locales::WorkbenchRemoveWorktrees("2"))) << where;
      EXPECT_TRUE(button(locales::WorkbenchWorktreeRepair())->Enabled) << where;
      EXPECT_FALSE(button(locales::WorkbenchOpenWorktree())->Enabled) << "a missing one: " << where;
      w.app->worktrees.openWorktreeRepair();
      w.frames(2);
      EXPECT_TRUE(has(locales::WorkbenchWorktreeRepairPlaceholder())) << where;
      // The list below has a button with the same label. button() returns the one drawn last,
      // which belongs to the dialog on top.
      ASSERT_TRUE(button(locales::WorkbenchWorktreeRepair())) << where;
      EXPECT_FALSE(button(locales::WorkbenchWorktreeRepair())->Enabled) << "no path yet: " << where;
      w.app->worktrees.worktreeRepairOpen = false;
      w.app->worktrees.worktreesOpen = false;

      // Submodules: loading, then listed; the merge box's value at the click counts.
      w.git->submodules = {};
      w.app->submodules.openSubmodules();
      w.frames(2);
      EXPECT_TRUE(has(locales::WorkbenchSubmodulesLoading())) << where;
      // The fake is filled after the loading text was checked and before the task runs, so one
      // load shows both states.
      w.git->submodules = {{"libs/core", "0123456789abcdef0123456789abcdef01234567", "current"},
                           {"libs/new", "", "uninitialized"}};
      w.finish("git.submodules");
      w.frames(2);
      EXPECT_TRUE(has("submodule:libs/core")) << where;
      EXPECT_TRUE(has(locales::WorkbenchSubmoduleUninitialized())) << where;
      w.app->submodules.gitSubmoduleRemoteMerge = true;
      w.git->clear();
      // A real click on the button for all submodules: the recorded path is empty and the merge
      // box is read at that moment.
      w.click(locales::WorkbenchSubmoduleRemoteAll());
      ASSERT_TRUE(w.finish("git.submodule.update-remote")) << where;
      EXPECT_EQ(w.git->calls, std::vector<std::string>{"submodule-remote /r [] merge"}) << where;
      w.finishAll("git.submodules");
      w.finishAll("git.status");
      w.app->submodules.submodulesOpen = false;
    }
  }
  // The last pass leaves the shared language in Chinese; tests that run later expect English.
  msg::SetLanguage("en");
}

}  // namespace
}  // namespace fq::views::tool_panels_test
