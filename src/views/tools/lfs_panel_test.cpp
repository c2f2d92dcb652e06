// Headless tests of the LFS panel over the scripted repository service: its
// two halves' loads and actions, the completions that land late, for another
// repository or after a newer load, the unlock confirmations, the file
// picker, and the dialog drawn in its states.
#include <gtest/gtest.h>

#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/frame/testbench.h"
#include "views/tools/toolpanels_testing.h"

namespace fq::views::lfs_panel_test {
namespace {

using testing::ToolPanelGit;

// The window's file list for the lock picker.
class PickerFiles : public ports::FilesAPI {
 public:
  // The request is recorded before the outcome is chosen, so a failed one counts too: the picker
  // test reads two "/r" entries although its second answer is an error.
  Result<std::vector<std::string>> QuickFiles(const ctx::Context&, const std::string& repoID) override {
    calls.push_back(repoID);
    if (fail) return fail;
    return files;
  }
  std::vector<std::string> files;
  // While this is empty QuickFiles answers with `files`; once set it wins over them.
  Err fail;
  std::vector<std::string> calls;
};

// Only Files is filled in; the other members keep their defaults.
ports::Services withFiles(const std::shared_ptr<PickerFiles>& files) {
  ports::Services s;
  s.Files = files;
  return s;
}

// Path and owner are stored as given, blanks included, so a test can see whether the panel trims
// them.
model::LFSLock lock(const std::string& id, const std::string& path, const std::string& owner, bool mine) {
  model::LFSLock l;
  l.ID = id;
  l.Path = path;
  l.Owner = owner;
  l.Mine = mine;
  return l;
}

struct Bench : testing::AppBench<ToolPanelGit> {
  // The base is built before the member, so withFiles(f) has copied the pointer by the time
  // std::move empties it. App and test then share one PickerFiles, and setting files->fail in a
  // test changes what the app is answered.
  explicit Bench(std::shared_ptr<PickerFiles> f = std::make_shared<PickerFiles>())
      : AppBench(Clocks::Real, withFiles(f)), files(std::move(f)) {
    finishAll("git.recent");
  }
  // Opens the repository and leaves no task of the opening waiting.
  void show(const std::string& path) {
    AppBench::show(path);
    // The waiting tasks are dropped, not run, so started() and count() in a test see only what the
    // panel itself starts afterwards.
    host->tasks.clear();
    // This forgets the recorded calls but not the scripted answers: tests set lfsPatterns before
    // openOn and still get them from the loads.
    git->clear();
  }
  // Opens the panel on `path` with both loads landed.
  void openOn(const std::string& path) {
    show(path);
    // One entry starts both loads, so each of them is landed here; left waiting, they would keep
    // both halves busy and the guarded actions would refuse to start.
    app->lfsPanel.openLFSLocks();
    finish("git.lfs.patterns");
    finish("git.lfs.locks");
    git->clear();
  }
  LFSPanel& lfs() { return app->lfsPanel; }
  std::string kind() const { return std::string(app->confirmKindName()); }
  // The entry is built from the payload first and held by value, so closing the confirmation does
  // not take the action away. A failed ASSERT_TRUE leaves only this helper, not the test that
  // called it.
  void accept() {
    std::optional<ConfirmEntry> e = app->confirmEntry(app->confirmPayload);
    ASSERT_TRUE(e);
    app->closeConfirm();
    e->Action();
  }
  std::shared_ptr<PickerFiles> files;
};

TEST(LFSPanel, OpensOnlyOverARepositoryAndLoadsBothHalves) {
  Bench b;
  b.app->lfsPanel.openLFSPatterns();
  EXPECT_FALSE(b.lfs().lfsPanelOpen) << "no repository";
  b.show("/r");
  b.git->lfsPatterns = {"*.psd", "*.bin"};
  b.git->lfsLocks = {lock("1", "a.psd", "Ada", false)};
  // Both messages are seeded to tell two kinds of clearing apart: opening through the locks entry
  // wipes only the locks message, while the patterns message stays until a patterns load succeeds.
  b.lfs().lfsPanelError = "old patterns failure";
  b.lfs().lfsLocksError = "old locks failure";
  b.app->lfsPanel.openLFSLocks();
  EXPECT_TRUE(b.lfs().lfsPanelOpen);
  EXPECT_EQ(b.lfs().lfsLocksError, "") << "the locks entry clears its own half's message";
  EXPECT_EQ(b.lfs().lfsPanelError, "old patterns failure");
  EXPECT_TRUE(b.lfs().lfsPanelBusy);
  EXPECT_TRUE(b.lfs().lfsLocksBusy);
  ASSERT_TRUE(b.finish("git.lfs.patterns"));
  ASSERT_TRUE(b.finish("git.lfs.locks"));
  EXPECT_EQ(b.lfs().lfsPatterns, (std::vector<std::string>{"*.psd", "*.bin"}));
  EXPECT_EQ(b.lfs().lfsPanelError, "") << "a successful load clears it";
  ASSERT_EQ(b.lfs().lfsLocks.size(), 1u);
  EXPECT_FALSE(b.lfs().lfsPanelBusy || b.lfs().lfsLocksBusy);
  // No call was recorded for the refused opening, and the order here is the order in which the
  // tasks were finished.
  EXPECT_EQ(b.git->calls, (std::vector<std::string>{"lfs-patterns /r", "lfs-locks /r"}));

  // The patterns entry clears its message at once, before its new load lands.
  b.lfs().lfsPanelError = "stale";
  b.app->lfsPanel.openLFSPatterns();
  EXPECT_EQ(b.lfs().lfsPanelError, "");
}

TEST(LFSPanel, LoadFailuresStayInTheirHalf) {
  Bench b;
  b.git->lfsPatterns = {"*.psd"};
  b.openOn("/r");
  // Failures are keyed by the service's call name, "lfs-patterns", while finish() takes the task
  // name, "git.lfs.patterns". The panel shows the catalog text for the error's kind, so the detail
  // given here does not appear in lfsPanelError.
  b.git->fail["lfs-patterns"] = apperr::New(apperr::Kind::GitLFS, "git.lfs.track", "git-lfs is not installed");
  b.lfs().loadLFSPatterns();
  b.finish("git.lfs.patterns");
  EXPECT_EQ(b.lfs().lfsPanelError, locales::ErrorsGitLFS());
  EXPECT_EQ(b.lfs().lfsPatterns, std::vector<std::string>{"*.psd"}) << "the list stays";
  EXPECT_EQ(b.app->errorMsg, "") << "a load failure is not the banner's";

  // Each case gives the kind the locks load fails with, the text the locks half must show, and
  // whether the half must count as unsupported.
  struct Case {
    apperr::Kind code;
    std::string message;
    bool unsupported;
  };
  const Case cases[] = {
      {apperr::Kind::GitLFSUnsupported, locales::ErrorsGitLFSUnsupported(), true},
      {apperr::Kind::GitLFSFailed, locales::ErrorsGitLFSFailed(), false},
      // A server that never answered is said so, not left as a stale list.
      {apperr::Kind::GitTimeout, locales::ErrorsGitTimeout(), false},
  };
  for (const Case& c : cases) {
    // Each round first lands a good load, so the later check for an empty list proves that the
    // failure emptied it. This is the opposite of the patterns half, which keeps its list on a
    // failed load.
    b.git->lfsLocks = {lock("1", "a.psd", "Ada", false)};
    b.git->fail.erase("lfs-locks");
    b.lfs().loadLFSLocks();
    b.finish("git.lfs.locks");
    ASSERT_EQ(b.lfs().lfsLocks.size(), 1u);
    b.git->fail["lfs-locks"] = apperr::New(c.code, "git.lfs.locks");
    b.lfs().loadLFSLocks();
    b.finish("git.lfs.locks");
    EXPECT_EQ(b.lfs().lfsLocksError, c.message) << c.code;
    EXPECT_EQ(b.lfs().lfsLocksUnsupported, c.unsupported) << c.code;
    EXPECT_TRUE(b.lfs().lfsLocks.empty()) << c.code;
    EXPECT_FALSE(b.lfs().lfsLocksBusy) << c.code;
    EXPECT_EQ(b.app->errorMsg, "") << c.code;
  }
  // A later success leaves the unsupported state.
  b.git->fail["lfs-locks"] = apperr::New(apperr::Kind::GitLFSUnsupported, "git.lfs.locks");
  b.lfs().loadLFSLocks();
  b.finish("git.lfs.locks");
  // Without this check the false flag after the next load would prove nothing.
  ASSERT_TRUE(b.lfs().lfsLocksUnsupported);
  b.git->fail.clear();
  b.lfs().loadLFSLocks();
  b.finish("git.lfs.locks");
  EXPECT_FALSE(b.lfs().lfsLocksUnsupported);
  EXPECT_EQ(b.lfs().lfsLocksError, "");
}

TEST(LFSPanel, ANewerLocksLoadSupersedesTheOlderOne) {
  Bench b;
  b.git->lfsLocks = {lock("1", "a.psd", "Ada", false)};
  b.openOn("/r");
  // This marker shows whether the superseded completion writes to the message: it must survive the
  // first finish below.
  b.lfs().lfsLocksError = "kept";
  b.git->lfsLocks = {lock("2", "b.psd", "Bo", false)};
  b.lfs().loadLFSLocks();
  b.lfs().loadLFSLocks();
  // Cancelling does not remove the older task: both wait, and finish() lands the oldest one first.
  ASSERT_EQ(b.count("git.lfs.locks"), 2);
  // The first was cancelled; its completion changes nothing, not even the
  // busy flag the second load holds.
  b.finish("git.lfs.locks");
  EXPECT_TRUE(b.lfs().lfsLocksBusy);
  // The stored cancel now belongs to the second load, so the first completion must leave it in
  // place.
  EXPECT_TRUE(b.lfs().lfsLockCancel);
  EXPECT_EQ(b.lfs().lfsLocks[0].Path, "a.psd");
  EXPECT_EQ(b.lfs().lfsLocksError, "kept");
  b.finish("git.lfs.locks");
  EXPECT_FALSE(b.lfs().lfsLocksBusy);
  EXPECT_FALSE(b.lfs().lfsLockCancel);
  EXPECT_EQ(b.lfs().lfsLocks[0].Path, "b.psd");

  // The footer's Close cancels a load silently; the header's leaves it running.
  b.lfs().loadLFSLocks();
  // Closing this way ends the load's hold on the half; when its task lands later, it must raise no
  // error and leave the list as it was.
  b.lfs().closeLFSPanel();
  EXPECT_FALSE(b.lfs().lfsPanelOpen);
  b.finish("git.lfs.locks");
  EXPECT_EQ(b.lfs().lfsLocks[0].Path, "b.psd");
  EXPECT_EQ(b.lfs().lfsLocksError, "");
  EXPECT_FALSE(b.lfs().lfsLocksBusy);
  b.app->lfsPanel.openLFSLocks();
  b.finishAll("git.lfs.patterns");
  // The scripted answer is read when the task is finished, not when the load starts, so setting it
  // after the opening still decides what this load returns.
  b.git->lfsLocks = {lock("3", "c.psd", "Cy", false)};
  // Writing the flag directly skips closeLFSPanel and its cancel, so the load stays the current
  // one and its result is kept.
  b.lfs().lfsPanelOpen = false;
  b.finish("git.lfs.locks");
  EXPECT_EQ(b.lfs().lfsLocks[0].Path, "c.psd") << "stored though the panel was closed";
}

TEST(LFSPanel, TrackAndUntrack) {
  Bench b;
  b.openOn("/r");
  b.lfs().lfsPatternInput = "   ";
  b.lfs().trackLFSPattern();
  EXPECT_FALSE(b.started("git.lfs.track")) << "only blanks";

  // The blanks around the pattern are trimmed before the command: "  *.psd " is sent as "*.psd",
  // and the toast names it the same way.
  b.lfs().lfsPatternInput = "  *.psd ";
  b.lfs().trackLFSPattern();
  EXPECT_TRUE(b.lfs().lfsPanelBusy);
  // Tracking and untracking share one busy flag, so while the first track runs both of these calls
  // are dropped, not queued.
  b.lfs().trackLFSPattern();
  b.lfs().untrackLFSPattern("*.bin");
  EXPECT_EQ(b.count("git.lfs.track"), 1) << "the patterns half is busy";
  EXPECT_FALSE(b.started("git.lfs.untrack"));
  // An old banner message is planted to show that a successful track clears it.
  b.app->errorMsg = "old";
  b.finish("git.lfs.track");
  EXPECT_EQ(b.git->calls, std::vector<std::string>{"lfs-track /r *.psd"});
  EXPECT_EQ(b.lfs().lfsPatternInput, "");
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchLFSTracked("*.psd"));
  EXPECT_EQ(b.app->errorMsg, "");
  EXPECT_TRUE(b.started("git.lfs.patterns"));
  // git lfs track writes to .gitattributes, so the working tree changes and the status is read
  // again along with the patterns.
  EXPECT_TRUE(b.started("git.status"));
  b.finishAll("git.lfs.patterns");

  // Untrack acts at once and leaves what is typed.
  b.lfs().lfsPatternInput = "*.zip";
  b.lfs().untrackLFSPattern(" *.psd ");
  EXPECT_FALSE(b.app->confirmOpen());
  b.finish("git.lfs.untrack");
  // The last call is checked, not the first, because the earlier track and the loads after it are
  // still in the record.
  EXPECT_EQ(b.git->calls.back(), "lfs-untrack /r *.psd");
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchLFSUntracked("*.psd"));
  EXPECT_EQ(b.lfs().lfsPatternInput, "*.zip");
  EXPECT_TRUE(b.started("git.lfs.patterns"));
  b.finishAll("git.lfs.patterns");

  // A failure goes to the banner and keeps the input.
  b.git->fail["lfs-track"] = apperr::New(apperr::Kind::Validation, "git.lfs.track", "invalid pattern");
  // This submits the "*.zip" that the untrack left in the field.
  b.lfs().trackLFSPattern();
  b.finish("git.lfs.track");
  EXPECT_EQ(b.app->errorMsg, locales::ErrorsValidation());
  EXPECT_EQ(b.lfs().lfsPatternInput, "*.zip");
  EXPECT_FALSE(b.lfs().lfsPanelBusy);
  // A refused command reloads nothing, so the half is free again at once.
  EXPECT_FALSE(b.started("git.lfs.patterns"));
}

TEST(LFSPanel, LockAndItsFailures) {
  Bench b;
  b.openOn("/r");
  b.lfs().lfsLockInput = " art\\hero.psd ";
  // The picker is marked open so that the successful lock can be seen closing it.
  b.lfs().lfsLockFilesOpen = true;
  // The service's answer differs from what was typed, one having a slash and the other a
  // backslash, which shows that the toast uses the returned lock and not the input.
  b.git->lockedPath = "art/hero.psd";
  b.lfs().lockLFSPath();
  EXPECT_TRUE(b.lfs().lfsLocksBusy);
  b.lfs().lockLFSPath();
  EXPECT_EQ(b.count("git.lfs.lock"), 1) << "the locks half is busy";
  b.finish("git.lfs.lock");
  EXPECT_EQ(b.git->calls[0], "lfs-lock /r art\\hero.psd") << "the service cleans the path";
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchLFSLockCreated("art/hero.psd")) << "the lock's own path";
  EXPECT_EQ(b.lfs().lfsLockInput, "");
  EXPECT_FALSE(b.lfs().lfsLockFilesOpen);
  EXPECT_TRUE(b.started("git.lfs.locks"));
  b.finishAll("git.lfs.locks");

  // With `banner` true the failure goes to the window's error message; with it false the locks
  // half shows the failure and becomes unsupported. Exactly one of the two places is written.
  struct Case {
    apperr::Kind code;
    bool banner;
  };
  const Case cases[] = {{apperr::Kind::GitLFSLocked, true}, {apperr::Kind::GitTimeout, true}, {apperr::Kind::GitLFSUnsupported, false}};
  for (const Case& c : cases) {
    // The earlier round leaves its message behind, so all three places are reset, or a round could
    // pass on the previous one's result.
    b.app->errorMsg.clear();
    b.lfs().lfsLocksError.clear();
    b.lfs().lfsLocksUnsupported = false;
    b.git->fail["lfs-lock"] = apperr::New(c.code, "git.lfs.lock");
    b.lfs().lfsLockInput = "a.psd";
    b.lfs().lockLFSPath();
    b.finish("git.lfs.lock");
    EXPECT_FALSE(b.lfs().lfsLocksBusy);
    // The typed path survives a failure, so the user can try again without retyping it.
    EXPECT_EQ(b.lfs().lfsLockInput, "a.psd") << c.code;
    EXPECT_EQ(!b.app->errorMsg.empty(), c.banner) << c.code;
    EXPECT_EQ(b.lfs().lfsLocksUnsupported, !c.banner) << c.code;
    EXPECT_EQ(b.lfs().lfsLocksError.empty(), c.banner) << c.code;
    EXPECT_FALSE(b.started("git.lfs.locks")) << c.code;
  }
  // This reads what the last round left, so the unsupported case has to stay at the end of the
  // table.
  EXPECT_EQ(b.lfs().lfsLocksError, locales::ErrorsGitLFSUnsupported());
}

TEST(LFSPanel, UnlockAsksTheRightConfirmation) {
  Bench b;
  b.openOn("/r");
  // A path of blanks trims to nothing, so there is no lock to ask about.
  b.lfs().requestUnlockLFSLock(lock("1", "  ", "Ada", false));
  EXPECT_FALSE(b.app->confirmOpen()) << "no path";

  b.lfs().requestUnlockLFSLock(lock("1", " mine.psd ", "me", true));
  EXPECT_EQ(b.kind(), "lfs-unlock");
  // The entry is read here because accept() closes the confirmation before it runs the action.
  std::optional<ConfirmEntry> e = b.app->confirmEntry(b.app->confirmPayload);
  ASSERT_TRUE(e);
  EXPECT_FALSE(e->Danger);
  EXPECT_EQ(e->Message, locales::WorkbenchLFSUnlockMessage("mine.psd"));
  b.accept();
  b.finish("git.lfs.unlock");
  EXPECT_EQ(b.git->calls[0], "lfs-unlock /r mine.psd");
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchLFSLockReleased("mine.psd"));
  b.finishAll("git.lfs.locks");

  struct Case {
    std::string owner, message;
  };
  // The owner is trimmed too: " Ada " is named as "Ada", while a blank owner selects the wording
  // for an unknown one.
  const Case cases[] = {
      {" Ada ", locales::WorkbenchLFSForceUnlockMessage("theirs.psd", "Ada")},
      {"  ", locales::WorkbenchLFSForceUnlockUnknownOwner("theirs.psd")},
  };
  for (const Case& c : cases) {
    // Emptying the record makes the unlock the first call of each round; the reload after the
    // previous unlock has left one of its own.
    b.git->clear();
    b.lfs().requestUnlockLFSLock(lock("2", "theirs.psd", c.owner, false));
    EXPECT_EQ(b.kind(), "lfs-unlock-force");
    e = b.app->confirmEntry(b.app->confirmPayload);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->Danger);
    EXPECT_EQ(e->Message, c.message);
    EXPECT_EQ(e->Note, "theirs.psd");
    b.accept();
    b.finish("git.lfs.unlock");
    // The forced mark comes from the confirmation raised for someone else's lock; the user's own
    // lock above was released without it.
    EXPECT_EQ(b.git->calls[0], "lfs-unlock /r theirs.psd forced");
    b.finishAll("git.lfs.locks");
  }

  // Refused as unsupported: the locks half says so; anything else is the banner's.
  b.git->fail["lfs-unlock"] = apperr::New(apperr::Kind::GitLFSUnsupported, "git.lfs.unlock");
  // Calling the action directly skips the confirmation, which is not what these two failures test.
  b.lfs().unlockLFSLock(lock("1", "mine.psd", "me", true), false);
  b.finish("git.lfs.unlock");
  EXPECT_TRUE(b.lfs().lfsLocksUnsupported);
  EXPECT_EQ(b.app->errorMsg, "");
  b.git->fail["lfs-unlock"] = apperr::New(apperr::Kind::GitAuth, "git.lfs.unlock");
  // The half is still marked unsupported from the failure before, and the unlock runs all the
  // same: only the busy flag holds it back.
  b.lfs().unlockLFSLock(lock("1", "mine.psd", "me", true), false);
  b.finish("git.lfs.unlock");
  EXPECT_EQ(b.app->errorCode, "git_auth");
  EXPECT_FALSE(b.started("git.lfs.locks"));

  // Nothing starts while the locks half is busy.
  b.lfs().loadLFSLocks();
  // The load just started stays unfinished and keeps the half busy. Closing any confirmation first
  // means that an open one afterwards could only come from the request below.
  b.app->closeConfirm();
  b.lfs().requestUnlockLFSLock(lock("1", "mine.psd", "me", true));
  EXPECT_FALSE(b.app->confirmOpen());
  b.lfs().unlockLFSLock(lock("1", "mine.psd", "me", true), false);
  EXPECT_FALSE(b.started("git.lfs.unlock"));
}

TEST(LFSPanel, PickerAsksAfreshAtEveryOpening) {
  Bench b;
  b.openOn("/r");
  b.files->files = {"a.psd", "b.psd"};
  b.lfs().toggleLFSLockFiles();
  EXPECT_TRUE(b.lfs().lfsLockFilesOpen);
  EXPECT_TRUE(b.lfs().lfsLockFilesBusy);
  b.finish("files.lfs-lock-picker");
  EXPECT_FALSE(b.lfs().lfsLockFilesBusy);
  EXPECT_EQ(b.lfs().lfsLockFiles, (std::vector<std::string>{"a.psd", "b.psd"}));
  // The second toggle only closes the picker; the file list is asked for on opening.
  b.lfs().toggleLFSLockFiles();
  EXPECT_FALSE(b.lfs().lfsLockFilesOpen);
  EXPECT_FALSE(b.started("files.lfs-lock-picker"));

  b.files->fail = apperr::New(apperr::Kind::QuickOpen, "files.quick");
  b.lfs().toggleLFSLockFiles();
  b.finish("files.lfs-lock-picker");
  EXPECT_EQ(b.app->errorCode, "quick_open");
  EXPECT_EQ(b.lfs().lfsLockFiles.size(), 2u) << "the earlier list stays";
  // Three toggles made two requests, one for each opening.
  EXPECT_EQ(b.files->calls, (std::vector<std::string>{"/r", "/r"}));
}

TEST(LFSPanel, ARepositorySwitchClosesItEmptyAndDropsLateResults) {
  Bench b;
  b.git->lfsPatterns = {"*.psd"};
  b.git->lfsLocks = {lock("1", "a.psd", "Ada", false)};
  b.openOn("/r");
  b.lfs().lfsPatternInput = "*.bin";
  b.lfs().lfsLockInput = "a.psd";
  // A track and a locks load are both left in flight, so the switch meets each half while it is
  // busy.
  b.lfs().trackLFSPattern();
  b.lfs().loadLFSLocks();
  ASSERT_TRUE(b.started("git.lfs.track") && b.started("git.lfs.locks"));
  b.app->openRepo("/other");
  b.finish("git.open");
  b.finish("git.status");
  const LFSPanel& p = b.lfs();
  EXPECT_FALSE(p.lfsPanelOpen || p.lfsPanelBusy || p.lfsLocksBusy || p.lfsLocksUnsupported);
  EXPECT_TRUE(p.lfsPatterns.empty() && p.lfsLocks.empty() && p.lfsPatternInput.empty() && p.lfsLockInput.empty());
  EXPECT_FALSE(p.lfsLockCancel);
  // Toast and calls are cleared so that what the checks below see can only come from the two late
  // completions.
  b.app->toastMsg.clear();
  b.git->clear();
  // The old repository's tasks still run to their end; their completions have to find out for
  // themselves that the repository has changed.
  ASSERT_TRUE(b.finish("git.lfs.track"));
  ASSERT_TRUE(b.finish("git.lfs.locks"));
  EXPECT_EQ(b.app->toastMsg, "");
  EXPECT_TRUE(p.lfsLocks.empty());
  EXPECT_FALSE(p.lfsPanelBusy || p.lfsLocksBusy);
  // A successful track normally reloads the patterns; this late one must not start that load for
  // the new repository.
  EXPECT_FALSE(b.started("git.lfs.patterns"));
}

TEST(LFSPanelDraw, BothHalvesAndThePicker) {
  auto files = std::make_shared<PickerFiles>();
  // 250 files are more than the 200 of kLFSPickerShown, so the picker has to cut its list and show
  // the line that says so.
  for (int i = 0; i < 250; ++i) files->files.push_back("assets/file" + std::to_string(i) + ".psd");
  for (bool dark : {false, true}) {
    // Tall enough that the open picker fits without scrolling the dialog.
    testing::Windowed<Bench> w(1280, 1000, files);
    w.app->SetDarkTheme(dark);
    w.git->lfsPatterns = {"*.blend"};
    // The second lock has an empty owner, and the helper sets no time on either, so its row must
    // fall back to the unknown owner and a dash.
    w.git->lfsLocks = {lock("1", "art/mine.psd", "Test Author", true), lock("2", "art/theirs.psd", "", false)};
    w.openOn("/r");
    w.frames(2);
    EXPECT_TRUE(w.probe("*.blend"));
    EXPECT_TRUE(w.probe(locales::WorkbenchLFSUntrack()));
    EXPECT_TRUE(w.probe("art/mine.psd"));
    EXPECT_TRUE(w.probe(locales::WorkbenchLFSLockOwnerLine(locales::WorkbenchLFSLockUnknownOwner(), "—")))
        << "a lock without owner or time";
    ASSERT_TRUE(w.probe(locales::WorkbenchLFSLock()));
    // The button is drawn but disabled, unlike in the unsupported state below, where it is not
    // drawn at all.
    EXPECT_FALSE(w.probe(locales::WorkbenchLFSLock())->Enabled) << "nothing typed";

    // Someone else's lock asks the danger confirmation from its row.
    ASSERT_TRUE(w.click(locales::WorkbenchLFSForceUnlock()));
    EXPECT_EQ(w.kind(), "lfs-unlock-force");
    w.app->closeConfirm();

    ASSERT_TRUE(w.click(locales::WorkbenchLFSLockChoose()));
    w.finish("files.lfs-lock-picker");
    w.frames(2);
    EXPECT_TRUE(w.probe("assets/file0.psd"));
    EXPECT_TRUE(w.probe(locales::WorkbenchLFSLockFilesCapped("200")));
    ASSERT_TRUE(w.click(locales::WorkbenchLFSLockUse()));
    // Using a row only fills the field and closes the picker; locking remains a separate click.
    EXPECT_EQ(w.lfs().lfsLockInput, "assets/file0.psd");
    EXPECT_FALSE(w.lfs().lfsLockFilesOpen);
    w.frames(2);
    EXPECT_TRUE(w.probe(locales::WorkbenchLFSLock())->Enabled);

    // Busy, then the unsupported state hides the list and the form.
    w.lfs().loadLFSLocks();
    w.frames(2);
    // The path is still filled in, so it is the running load that disables the button here.
    EXPECT_FALSE(w.probe(locales::WorkbenchLFSLock())->Enabled);
    w.git->fail["lfs-locks"] = apperr::New(apperr::Kind::GitLFSUnsupported, "git.lfs.locks");
    w.finish("git.lfs.locks");
    w.frames(2);
    EXPECT_TRUE(w.probe(locales::ErrorsGitLFSUnsupported()));
    EXPECT_FALSE(w.probe(locales::WorkbenchLFSLock()));
    EXPECT_FALSE(w.probe("art/mine.psd"));

    // The locks half is still unsupported at this point, and the patterns half goes on loading and
    // drawing on its own.
    w.git->lfsPatterns.clear();
    w.lfs().loadLFSPatterns();
    w.finish("git.lfs.patterns");
    w.frames(2);
    EXPECT_FALSE(w.probe("*.blend"));
    EXPECT_TRUE(w.probe(locales::WorkbenchLFSNoPatterns()));
  }
}

}  // namespace
}  // namespace fq::views::lfs_panel_test
