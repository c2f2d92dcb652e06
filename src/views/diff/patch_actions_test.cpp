// Headless tests of the patch, archive and mailbox actions over a scripted
// repository service: the names the save dialogs offer, what each export and
// copy sends and says, the applies behind their confirmations, and results
// that land for another repository.
#include <gtest/gtest.h>

#include <functional>

#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/ui/format.h"
#include "views/frame/testbench.h"
#include "views/tools/toolpanels_testing.h"

namespace fq::views::patch_actions_test {
namespace {

using testing::ToolPanelGit;

// Runs the patch actions against a scripted host and git service. A test shows a repository, sets
// what the chooser or clipboard will answer, calls an action, then completes the started task by
// name and reads the logged calls, toast, error code and clipboard. Tasks stay pending until
// finish is called, which lets a test check what has started, or switch repository before a result
// lands. Showing a repository drops leftover reads and empties the call log, so each later
// comparison sees what the action itself did. accept stands for the confirm button and needs an
// open confirmation.
struct Bench : testing::AppBench<ToolPanelGit> {
  Bench() { finishAll("git.recent"); }
  void show(const std::string& path) {
    AppBench::show(path);
    // The mailbox test later takes a started git.history as proof of a reload, so the one begun by
    // showing the repository must not linger.
    for (const char* t : {"git.history", "git.commit-detail", "git.branches", "git.stashes", "git.remotes",
                          "git.worktrees", "git.stats", "git.pending-batch", "git.lfs"})
      drop(t);
    // Tests compare the whole log with a single call, so whatever was logged while showing has to
    // go.
    git->clear();
  }
  PatchActions& pa() { return app->patchActions; }
  void accept() {
    // The entry is built from the payload while the confirmation is still open and kept in a
    // local, so its action can run after the close.
    std::optional<ConfirmEntry> e = app->confirmEntry(app->confirmPayload);
    ASSERT_TRUE(e);
    app->closeConfirm();
    e->Action();
  }
};

TEST(PatchNames, WhatTheSaveDialogsOffer) {
  struct Case {
    std::string shortHash, extension, want;
  };
  // A short hash of blanks counts as none, just like the empty one.
  for (const Case& c : {Case{"abc1234", ".patch", "abc1234.patch"}, Case{"", ".patch", "commit.patch"},
                        Case{"  ", ".zip", "commit.zip"}, Case{"abc1234", ".zip", "abc1234.zip"}})
    EXPECT_EQ(commitExportName(c.shortHash, c.extension), c.want) << "[" << c.shortHash << "]";

  struct FileCase {
    std::string path, want;
  };
  // The path is not resolved: "src/.." has ".." as its last element, which names no file, so the
  // result is "file" and not "src". The trailing slash of "docs/" is ignored, which leaves "docs".
  for (const FileCase& c : {FileCase{"src/a.txt", "a.txt"}, FileCase{"a.txt", "a.txt"}, FileCase{".", "file"},
                            FileCase{"", "file"}, FileCase{"\\", "file"}, FileCase{"src/..", "file"},
                            FileCase{"docs/", "docs"}, FileCase{"src/.", "file"},
                            // Only "/" separates: a backslash is part of the name.
                            FileCase{"dir\\x.txt", "dir\\x.txt"}})
    EXPECT_EQ(commitFileSaveName(c.path), c.want) << c.path;
}

// Every save: its dialog, the call it makes with the chosen path, its toast.
TEST(PatchActions, SavesAskForADestinationThenRun) {
  struct Case {
    // Takes the bench as an argument because each case gets its own, made after this table.
    std::function<void(Bench&)> act;
    std::string title, offered;
    std::vector<std::string> extensions;
    std::string task, call, toast;
  };
  const Case cases[] = {
      {[](Bench& b) { b.pa().exportCommitPatch("c0ffee00", "c0ffee0"); }, locales::WorkbenchSavePatchTitle(),
       "c0ffee0.patch", {"patch", "diff"}, "git.patch.export", "patch-export /r c0ffee00 /out/x replace",
       locales::WorkbenchPatchSaved()},
      {[](Bench& b) { b.pa().exportCommitArchive("c0ffee00", ""); }, locales::WorkbenchExportArchiveTitle(),
       "commit.zip", {"zip"}, "git.patch.archive", "archive /r c0ffee00 /out/x replace",
       locales::WorkbenchArchiveSaved()},
      // The toast names the offered file, not the one chosen.
      {[](Bench& b) { b.pa().saveCommitFile("c0ffee00", "src/main.c"); }, locales::WorkbenchSaveFileAtCommitTitle(),
       "main.c", {}, "git.file.commit", "file-commit /r c0ffee00 src/main.c /out/x",
       locales::WorkbenchFileVersionSaved("main.c")},
      {[](Bench& b) {
         // With a path selected the call lists just that path; the next case selects nothing and
         // sends an empty list, which stands for every change.
         b.app->shown().gitSelectedPath = "src/main.c";
         b.pa().saveWorktreeDiff();
       },
       locales::WorkbenchSaveDiffTitle(), "changes.patch", {"patch", "diff"}, "git.patch.worktree",
       "patch-worktree /r [src/main.c] /out/x replace", locales::WorkbenchDiffSaved()},
      {[](Bench& b) { b.pa().saveWorktreeDiff(); }, locales::WorkbenchSaveDiffTitle(), "changes.patch",
       {"patch", "diff"}, "git.patch.worktree", "patch-worktree /r [] /out/x replace", locales::WorkbenchDiffSaved()},
  };
  for (const Case& c : cases) {
    // A new bench for each case keeps the path selected by one case out of the next, and keeps the
    // call log at one entry.
    Bench b;
    b.show("/r");
    // The chooser answers during the action itself, so its result has to be set first.
    b.host->pickResult = "/out/x";
    c.act(b);
    // Stops the test here if no dialog was shown, since back() on an empty vector is undefined.
    ASSERT_FALSE(b.host->pickTitles.empty()) << c.task;
    EXPECT_EQ(b.host->pickTitles.back(), c.title);
    EXPECT_EQ(b.host->saveDefaults.back(), c.offered);
    EXPECT_EQ(b.host->fileExtensions.back(), c.extensions) << c.task;
    ASSERT_TRUE(b.finish(c.task)) << c.task;
    EXPECT_EQ(b.git->calls, std::vector<std::string>{c.call});
    EXPECT_EQ(b.app->toastMsg, c.toast);
    EXPECT_EQ(b.app->errorMsg, "");
  }
}

// The steps share one bench, so their order matters: the chooser's answer, the scripted failure
// and the error shown carry over until a step changes them.
TEST(PatchActions, CancelledDialogsFailuresAndOtherRepositories) {
  Bench b;
  b.show("/r");
  // Cancelled: nothing runs, nothing is said.
  b.pa().exportCommitPatch("c0ffee00", "c0ffee0");
  EXPECT_FALSE(b.started("git.patch.export"));
  EXPECT_EQ(b.app->errorMsg, "");
  // The chooser could not be shown.
  b.host->pickErr = apperr::New(apperr::Kind::IO, "dialog");
  // The chooser's own error reaches the banner with its kind as the code, and unlike a cancel it
  // is not silent.
  b.pa().exportCommitArchive("c0ffee00", "c0ffee0");
  EXPECT_EQ(b.app->errorCode, "io");
  EXPECT_FALSE(b.started("git.patch.archive"));
  b.host->pickErr = nullptr;
  b.app->clearError();

  // A failed save: the banner, no toast.
  b.host->pickResult = "/out/x";
  b.git->fail["patch-export"] = apperr::New(apperr::Kind::GitPatch, "git.patch.export");
  b.pa().exportCommitPatch("c0ffee00", "c0ffee0");
  ASSERT_TRUE(b.finish("git.patch.export"));
  EXPECT_EQ(b.app->errorCode, "git_patch");
  EXPECT_EQ(b.app->toastMsg, "");

  // Switched away while saving: neither the error nor a toast.
  b.app->clearError();
  // This export and the copy below are both still pending when the repository changes.
  b.pa().exportCommitPatch("c0ffee00", "c0ffee0");
  b.git->fail.clear();
  b.pa().copyCommitPatch("c0ffee00");
  b.show("/other");
  // The tasks outlive the switch and still complete; it is their outcome that is dropped, because
  // it belongs to /r and /other is now shown.
  ASSERT_TRUE(b.finish("git.patch.export"));
  ASSERT_TRUE(b.finish("git.patch.copy"));
  EXPECT_EQ(b.app->errorMsg, "");
  EXPECT_EQ(b.app->toastMsg, "");
  // The copied patch must not reach the clipboard either, or it would replace the user's text
  // after they had moved on.
  EXPECT_TRUE(b.host->copied.empty());

  // Blank hashes and paths start nothing.
  b.pa().exportCommitPatch(" ", "x");
  b.pa().copyCommitPatch("");
  b.pa().saveCommitFile("c0ffee00", "  ");
  // One hash is no range, as there is no second end to send.
  b.pa().copyCommitRangePatch({"c0ffee00"});
  // Exports and a copy have already run on this bench, so these checks hold only because finish
  // takes a completed task off the list.
  for (const char* t : {"git.patch.export", "git.patch.copy", "git.file.commit", "git.patch.range"})
    EXPECT_FALSE(b.started(t)) << t;
}

TEST(PatchActions, CopiesPutThePatchOnTheClipboard) {
  Bench b;
  b.show("/r");
  b.git->patchText = "From c0ffee00 Mon Sep 17 00:00:00 2001\n";
  b.pa().copyCommitPatch("c0ffee00");
  ASSERT_TRUE(b.finish("git.patch.copy"));
  EXPECT_EQ(b.host->copied, std::vector<std::string>{b.git->patchText});
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchPatchCopied());

  // The history menu's entry for two neighbouring rows passes the older one as the start.
  std::vector<model::CommitInfo> rows(3);
  // Gives the rows hashes of forty "c", "b" and "a", newest first, so the expected call below
  // shows which row became which end.
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].Hash = std::string(40, static_cast<char>('c' - i));
    rows[i].Short = rows[i].Hash.substr(0, 7);
  }
  b.app->history.gitHistory = rows;
  // Selects the two older rows; the menu is then opened on one of them, so its entry counts 2
  // commits.
  b.app->history.gitCommitSelection = {rows[1].Hash, rows[2].Hash};
  const std::string entry = locales::WorkbenchCopyRangePatch("2");
  bool ran = false;
  // The entry is found by its label, and `ran` tells a missing entry apart from one that did
  // nothing.
  for (const MenuEntry& e : b.app->history.historyMenuEntriesFor(rows[1]))
    if (e.Label == entry) e.Action(), ran = true;
  ASSERT_TRUE(ran) << "no entry " << entry;
  ASSERT_TRUE(b.finish("git.patch.range"));
  // The range starts at rows[2], the older commit, although the selection lists it last.
  EXPECT_EQ(b.git->calls.back(), "patch-range /r " + rows[2].Hash + " " + rows[1].Hash);
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchPatchRangeCopied("2"));
  // One text from the single commit and one from the range.
  EXPECT_EQ(b.host->copied.size(), 2u);

  // A refused range: the banner, the clipboard as it was.
  b.git->fail["patch-range"] = apperr::New(apperr::Kind::Validation, "git.patch.range");
  // Only the ends are sent: the last hash, c1, as the start and the first, c3, as the end. c2 lies
  // between them and does not appear in the call.
  b.pa().copyCommitRangePatch({"c3", "c2", "c1"});
  ASSERT_TRUE(b.finish("git.patch.range"));
  EXPECT_EQ(b.git->calls.back(), "patch-range /r c1 c3");
  EXPECT_EQ(b.app->errorCode, "validation");
  EXPECT_EQ(b.host->copied.size(), 2u);
}

TEST(PatchActions, ClipboardPatchIsConfirmedThenApplied) {
  Bench b;
  b.show("/r");
  // Text of nothing but white space counts as a blank clipboard and is refused before a
  // confirmation is raised.
  b.host->clipText = " \n\t";
  b.pa().ApplyPatchFromClipboard();
  EXPECT_EQ(b.app->errorCode, "validation") << "a blank clipboard";
  EXPECT_FALSE(b.app->confirmOpen());
  b.app->clearError();

  // The leading line break is there to show up any trimming, both in the pending text and in the
  // call.
  const std::string text = "\ndiff --git a/x b/x\n";
  b.host->clipText = text;
  b.pa().ApplyPatchFromClipboard();
  ASSERT_EQ(b.app->confirmKindName(), "apply-clipboard-patch");
  EXPECT_EQ(b.pa().pendingPatchText, text) << "kept untrimmed";
  // The size shown is that of the untrimmed text: 18 characters and two line breaks, so 20 bytes.
  EXPECT_EQ(b.app->confirmEntry(b.app->confirmPayload)->Message,
            locales::WorkbenchApplyClipboardMessage(formatBytes(static_cast<int64_t>(text.size()))));
  // Cancelled: the text waits for the next request.
  b.app->closeConfirm();
  EXPECT_EQ(b.pa().pendingPatchText, text);
  // The request reads the clipboard again and raises a new confirmation, with the same text
  // waiting.
  b.pa().ApplyPatchFromClipboard();
  b.accept();
  // Checked before finish, so it shows that the action itself empties the field and does not leave
  // that to the completion.
  EXPECT_EQ(b.pa().pendingPatchText, "") << "taken before the task starts";
  ASSERT_TRUE(b.finish("git.patch.apply"));
  EXPECT_EQ(b.git->calls, std::vector<std::string>{"apply-text /r [" + text + "]"});
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchPatchApplied());
  EXPECT_TRUE(b.started("git.status")) << "the status is read again";

  // A failed patch is only reported.
  b.host->tasks.clear();
  b.app->toastMsg.clear();
  b.git->fail["apply"] = apperr::New(apperr::Kind::GitPatch, "git.patch.apply");
  b.pa().ApplyPatchFromClipboard();
  b.accept();
  ASSERT_TRUE(b.finish("git.patch.apply"));
  EXPECT_EQ(b.app->errorCode, "git_patch");
  EXPECT_EQ(b.app->toastMsg, "");
  // Nothing is read again after a failed patch, unlike a failed mailbox.
  EXPECT_FALSE(b.started("git.status"));
}

TEST(PatchActions, PatchFileAppliesWithoutAConfirmation) {
  Bench b;
  b.show("/r");
  b.host->pickResult = "/in/fix.diff";
  b.pa().ApplyPatch();
  EXPECT_EQ(b.host->pickTitles.back(), locales::WorkbenchApplyPatchTitle());
  // A mailbox file can be chosen here too; it then goes through the plain apply call.
  EXPECT_EQ(b.host->fileExtensions.back(), (std::vector<std::string>{"patch", "diff", "mbox"}));
  EXPECT_FALSE(b.app->confirmOpen());
  ASSERT_TRUE(b.finish("git.patch.apply"));
  EXPECT_EQ(b.git->calls, std::vector<std::string>{"apply /r /in/fix.diff"});
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchPatchApplied());

  // Without a repository the applies ask for nothing.
  Bench none;
  none.host->pickResult = "/in/fix.diff";
  none.host->clipText = "diff";
  none.pa().ApplyPatch();
  none.pa().ApplyMailbox();
  none.pa().ApplyPatchFromClipboard();
  EXPECT_TRUE(none.host->pickTitles.empty());
  EXPECT_FALSE(none.app->confirmOpen());
  EXPECT_FALSE(none.started("git.patch.apply"));
}

TEST(PatchActions, MailboxIsConfirmedAndReloadsEvenWhenItFails) {
  for (bool fails : {false, true}) {
    Bench b;
    b.show("/r");
    if (fails) b.git->fail["am"] = apperr::New(apperr::Kind::GitConflict, "git.patch.am");
    b.host->pickResult = "/in/series.mbox";
    b.pa().ApplyMailbox();
    EXPECT_EQ(b.host->pickTitles.back(), locales::WorkbenchApplyMailboxTitle());
    ASSERT_EQ(b.app->confirmKindName(), "apply-mailbox");
    // The message names just the file, while the call below gets the full path.
    EXPECT_EQ(b.app->confirmEntry(b.app->confirmPayload)->Message,
              locales::WorkbenchApplyMailboxMessage("series.mbox"));
    EXPECT_FALSE(b.started("git.patch.am")) << "nothing runs before the confirmation";
    b.accept();
    EXPECT_EQ(b.pa().pendingMailboxPath, "");
    ASSERT_TRUE(b.finish("git.patch.am"));
    EXPECT_EQ(b.git->calls, std::vector<std::string>{"am /r /in/series.mbox"});
    EXPECT_EQ(b.app->toastMsg, fails ? "" : locales::WorkbenchMailboxApplied());
    EXPECT_EQ(b.app->errorCode, fails ? "git_conflict" : "");
    // Git commits a mailbox patch by patch, so a run that stops at a conflict may already have
    // added commits. Status and history are therefore read again after a failure as well.
    EXPECT_TRUE(b.started("git.status")) << fails;
    EXPECT_TRUE(b.started("git.history")) << fails;
  }
}

TEST(PatchActions, ARepositorySwitchForgetsWhatWaited) {
  Bench b;
  b.show("/r");
  b.host->pickResult = "/in/series.mbox";
  b.pa().ApplyMailbox();
  b.host->clipText = "diff";
  // Closes the mailbox confirmation so that the clipboard's can be raised; that one is still open
  // at the switch.
  b.app->closeConfirm();
  b.pa().ApplyPatchFromClipboard();
  b.show("/other");
  EXPECT_FALSE(b.app->confirmOpen());
  EXPECT_EQ(b.pa().pendingMailboxPath, "");
  EXPECT_EQ(b.pa().pendingPatchText, "");
  // A confirmation's action with nothing waiting does nothing.
  b.pa().runApplyMailbox();
  b.pa().runApplyClipboardPatch();
  EXPECT_FALSE(b.started("git.patch.am"));
  EXPECT_FALSE(b.started("git.patch.apply"));
}

}  // namespace
}  // namespace fq::views::patch_actions_test
