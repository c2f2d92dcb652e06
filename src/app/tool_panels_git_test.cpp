// The recovery, reflog, git output and health panels over the real repository
// service, its snapshot store and real git: real discards, a hard reset and a
// clean leave snapshots the panel lists, restores byte for byte, refuses when
// stale, exports and purges; the reflog soft-resets; the output lists the
// commands run; the doctor scans and fsck and gc run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "app/real_window_test.h"
#include "locales/catalog_gen.h"
#include "testing/testing.h"

namespace fq::app {
namespace toolpanelsgit {
namespace {

void drain(RealWindow& w) {
  for (int i = 0; i < 500 && !w.host->tasks.empty(); ++i) w.host->Finish(0);
}

// The confirmation's accept, as its button would run it.
void accept(views::App& a) {
  std::optional<views::ConfirmEntry> e = a.confirmEntry(a.confirmPayload);
  ASSERT_TRUE(e);
  a.closeConfirm();
  e->Action();
}

// A row as the panel names it: what was done, then what it saved.
std::string rowLabel(const model::Snapshot& s) {
  return views::recoveryActionLabel(s) + " · " + views::recoverySnapshotLabel(s);
}

// Chooses the listed snapshot whose label is `label`; false when none is.
bool choose(views::RecoveryPanel& p, const std::string& label) {
  p.recoverySearch.clear();
  const std::vector<int>& rows = p.filteredRecoveryIndexes();
  for (size_t i = 0; i < rows.size(); ++i)
    if (rowLabel(p.recovery[static_cast<size_t>(rows[i])]) == label) {
      p.recoverySelected = static_cast<int>(i);
      return true;
    }
  return false;
}

std::vector<std::string> labels(const views::RecoveryPanel& p) {
  std::vector<std::string> out;
  for (const model::Snapshot& s : p.recovery) out.push_back(rowLabel(s));
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ToolPanelsGit, DestructiveActionsLeaveSnapshotsTheRecoveryPanelRestores) {
  RealWindow w(true);
  w.repo.CommitFile("a.txt", "one\r\nkeep\n", "a");
  w.repo.Write("a.txt", "two\r\nkeep\n");
  w.repo.Write("junk.txt", "junk\n");
  showRepo(w);
  drain(w);
  views::App& a = *w.app;
  views::RecoveryPanel& p = a.recoveryPanel;

  a.workbench.discardFiles({"a.txt"});
  drain(w);
  ASSERT_EQ(a.errorMsg, "");
  EXPECT_EQ(w.repo.Read("a.txt"), "one\r\nkeep\n");
  a.operation.runCleanUntracked();
  drain(w);
  ASSERT_EQ(a.errorMsg, "");
  EXPECT_FALSE(std::filesystem::exists(w.repo.Str() + "/junk.txt"));
  w.repo.Write("README.md", "dirty\n");
  a.history.resetHardTo("HEAD");
  drain(w);
  ASSERT_EQ(a.errorMsg, "");
  EXPECT_EQ(w.repo.Read("README.md"), "hello\n");

  a.recoveryPanel.openRecovery();
  drain(w);
  ASSERT_TRUE(p.recoveryOpen);
  // One discarded file is a discard of one file, not a batch; the clean names
  // the files it took; each row says its action first.
  const std::string discarded = locales::WorkbenchRecoveryActionDiscard() + " · " + locales::WorkbenchHistoryFiles(1);
  const std::string cleaned = views::recoveryActionLabel("clean untracked") + " · " + locales::WorkbenchHistoryFiles(1);
  std::vector<std::string> want = {discarded, cleaned,
                                   views::recoveryActionLabel("reset-hard") + " · " +
                                       locales::WorkbenchRecoveryActionResetHard() + " HEAD"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(labels(p), want);
  EXPECT_EQ(p.recoverySelected, 0);
  EXPECT_FALSE(p.recoveryDetail.ID.empty()) << "the newest's preview";

  // The discarded edit comes back byte for byte.
  ASSERT_TRUE(choose(p, discarded));
  a.recoveryPanel.requestRestoreSnapshot();
  accept(a);
  drain(w);
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(w.repo.Read("a.txt"), "two\r\nkeep\n");
  EXPECT_EQ(a.toastMsg, locales::WorkbenchRecoveryRestored(locales::WorkbenchHistoryFiles(1)));
  EXPECT_EQ(p.recovery.size(), 2u) << "a restored snapshot is used up";

  // Discarded again, then edited: the snapshot no longer fits and nothing is written.
  a.workbench.discardFiles({"a.txt"});
  drain(w);
  w.repo.Write("a.txt", "three\n");
  a.recoveryPanel.reloadRecovery();
  drain(w);
  ASSERT_TRUE(choose(p, discarded));
  a.recoveryPanel.restoreSnapshot();
  drain(w);
  EXPECT_EQ(a.errorCode, "git_restore");
  EXPECT_EQ(w.repo.Read("a.txt"), "three\n");
  std::vector<std::string> buttons;
  for (const views::BannerButton& b : a.bannerButtons()) buttons.push_back(b.Key);
  EXPECT_NE(std::find(buttons.begin(), buttons.end(), "workbenchRecovery"), buttons.end());
  EXPECT_NE(std::find(buttons.begin(), buttons.end(), "workbenchRevealSnapshot"), buttons.end());
  EXPECT_EQ(p.recovery.size(), 3u) << "the refused snapshot stays listed";

  // Nothing is a day old yet.
  p.requestPurgeSnapshots();
  accept(a);
  drain(w);
  EXPECT_EQ(a.toastMsg, locales::WorkbenchRecoveryPurged("0"));
  EXPECT_EQ(p.recovery.size(), 3u);

  // Deleted for good.
  ASSERT_TRUE(choose(p, cleaned));
  p.requestDeleteSnapshot();
  accept(a);
  drain(w);
  EXPECT_EQ(a.toastMsg, locales::WorkbenchRecoveryDeleted());
  EXPECT_EQ(p.recovery.size(), 2u);
}

TEST(ToolPanelsGit, ReflogSoftResetOutputAndHealth) {
  RealWindow w(true);
  w.repo.CommitFile("a.txt", "one\n", "second");
  w.repo.CommitFile("a.txt", "two\n", "third");
  const std::string second = w.repo.Git({"rev-parse", "HEAD~1"}).substr(0, 40);
  showRepo(w);
  drain(w);
  views::App& a = *w.app;

  a.reflogPanel.openReflog();
  drain(w);
  views::ReflogPanel& r = a.reflogPanel;
  ASSERT_GE(r.gitReflog.size(), 3u);
  EXPECT_EQ(r.gitReflogSelected, 0);
  r.gitReflogSearch = second.substr(10, 12);  // a piece of the full id finds it
  r.reflogSearchChanged();
  ASSERT_EQ(r.filteredReflogIndexes().size(), 1u);
  r.gitReflogSelected = 0;
  r.requestReflogSoftReset();
  accept(a);
  drain(w);
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(w.repo.Git({"rev-parse", "HEAD"}).substr(0, 40), second);
  EXPECT_EQ(w.repo.Git({"diff", "--cached", "--name-only"}), "a.txt\n") << "a soft reset keeps the index";
  EXPECT_FALSE(r.reflogOpen);

  a.outputPanel.openOutput();
  drain(w);
  const views::OutputPanel& o = a.outputPanel;
  ASSERT_FALSE(o.gitOutput.empty());
  EXPECT_LE(o.gitOutput.size(), 50u);
  bool sawReset = false;
  for (const model::CommandRecord& rec : o.gitOutput)
    sawReset |= views::outputCommandLine(rec).rfind("git reset --soft", 0) == 0 && rec.ExitCode == 0;
  EXPECT_TRUE(sawReset);

  views::HealthPanel& h = a.healthPanel;
  a.healthPanel.openMaintenance();
  drain(w);
  EXPECT_TRUE(h.doctorLoaded);
  EXPECT_EQ(h.doctorErr, "");
  EXPECT_GT(h.maintenanceStats.Count + h.maintenanceStats.InPack, 0);
  h.runRepoFSCK();
  drain(w);
  EXPECT_TRUE(h.maintenanceRan);
  EXPECT_FALSE(h.maintenanceFailed) << h.maintenanceOutput;
  h.requestRepoGC();
  accept(a);
  drain(w);
  EXPECT_EQ(a.toastMsg, locales::WorkbenchMaintenanceGCDone());
  EXPECT_GT(h.maintenanceStats.InPack, 0) << "gc packed the loose objects";
  EXPECT_NE(h.doctorReportText().find(locales::WorkbenchDoctorReportTitle(a.shown().gitRepo.Name)),
            std::string::npos);
}

}  // namespace
}  // namespace toolpanelsgit
}  // namespace fq::app
