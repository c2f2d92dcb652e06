// The patch, archive and mailbox actions over the real repository service
// and real git: a commit's patch, archive and file version saved, patches
// copied, the working tree's diff saved, and a patch file, a clipboard patch
// and a mailbox applied back after their confirmations.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/real_window_test.h"
#include "locales/catalog_gen.h"
#include "testing/testing.h"

namespace fq::app {
namespace patchactionsgit {
namespace {

namespace fs = std::filesystem;

void drainAll(RealWindow& w) {
  for (int i = 0; i < 500 && !w.host->tasks.empty(); ++i) w.host->Finish(0);
}

void acceptShown(views::App& a) {
  std::optional<views::ConfirmEntry> e = a.confirmEntry(a.confirmPayload);
  ASSERT_TRUE(e);
  a.closeConfirm();
  e->Action();
}

size_t countOf(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

TEST(PatchActionsGit, ExportsWriteWhatGitHas) {
  RealWindow w;
  w.repo.CommitFile("src/a.txt", "one\n", "add a");
  w.repo.CommitFile("src/a.txt", "two\n", "change a");
  const std::string older = w.repo.Git({"rev-parse", "HEAD~1"}).substr(0, 40);
  const std::string head = w.repo.Head();
  showRepo(w);
  drainAll(w);
  views::App& a = *w.app;
  views::PatchActions& pa = a.patchActions;
  const fs::path out = w.tmp.path();

  w.host->pickResult = (out / "head.patch").string();
  pa.exportCommitPatch(head, head.substr(0, 7));
  drainAll(w);
  ASSERT_EQ(a.errorMsg, "");
  EXPECT_EQ(w.host->saveDefaults.back(), head.substr(0, 7) + ".patch");
  EXPECT_EQ(a.toastMsg, locales::WorkbenchPatchSaved());
  const std::string patch = fq::testing::ReadFile(out / "head.patch");
  EXPECT_NE(patch.find("Subject: [PATCH] change a"), std::string::npos) << patch;
  EXPECT_NE(patch.find("+two"), std::string::npos);
  // The save dialog asked before replacing: saving again over it succeeds.
  pa.exportCommitPatch(head, head.substr(0, 7));
  drainAll(w);
  EXPECT_EQ(a.errorMsg, "");

  w.host->pickResult = (out / "tree.zip").string();
  pa.exportCommitArchive(older, "");
  drainAll(w);
  ASSERT_EQ(a.errorMsg, "");
  EXPECT_EQ(w.host->saveDefaults.back(), "commit.zip");
  EXPECT_EQ(fq::testing::ReadFile(out / "tree.zip").substr(0, 2), "PK");

  w.host->pickResult = (out / "chosen-name.txt").string();
  pa.saveCommitFile(older, "src/a.txt");
  drainAll(w);
  ASSERT_EQ(a.errorMsg, "");
  EXPECT_EQ(fq::testing::ReadFile(out / "chosen-name.txt"), "one\n");
  EXPECT_EQ(a.toastMsg, locales::WorkbenchFileVersionSaved("a.txt"));

  // Copies: one commit, then the two history rows as one series.
  pa.copyCommitPatch(older);
  drainAll(w);
  ASSERT_EQ(a.errorMsg, "");
  EXPECT_NE(w.host->copied.back().find("Subject: [PATCH] add a"), std::string::npos);
  pa.copyCommitRangePatch({head, older});
  drainAll(w);
  ASSERT_EQ(a.errorMsg, "");
  const std::string series = w.host->copied.back();
  EXPECT_EQ(countOf(series, "\nSubject: [PATCH "), 2u) << series;
  EXPECT_LT(series.find("add a"), series.find("change a")) << "oldest first";
  EXPECT_EQ(a.toastMsg, locales::WorkbenchPatchRangeCopied("2"));

  // A path that is no file at that commit: the banner, no toast, no file.
  a.toastMsg.clear();
  w.host->pickResult = (out / "missing.txt").string();
  pa.saveCommitFile(older, "src/none.txt");
  drainAll(w);
  EXPECT_NE(a.errorMsg, "");
  EXPECT_EQ(a.toastMsg, "");
  EXPECT_FALSE(fs::exists(out / "missing.txt"));
}

TEST(PatchActionsGit, PatchesAndAMailboxApplyBack) {
  RealWindow w;
  w.repo.Git({"config", "user.name", "Patch Tester"});
  w.repo.Git({"config", "user.email", "patch@example.com"});
  w.repo.CommitFile("a.txt", "one\n", "add a");
  w.repo.CommitFile("b.txt", "bee\n", "add b");
  showRepo(w);
  drainAll(w);
  views::App& a = *w.app;
  views::PatchActions& pa = a.patchActions;
  const fs::path out = w.tmp.path();

  // The working tree's diff, saved, undone and applied from the file.
  w.repo.Write("a.txt", "one\nmore\n");
  w.host->pickResult = (out / "changes.patch").string();
  pa.saveWorktreeDiff();
  drainAll(w);
  ASSERT_EQ(a.errorMsg, "");
  EXPECT_EQ(w.host->saveDefaults.back(), "changes.patch");
  w.repo.Git({"checkout", "--", "a.txt"});
  pa.ApplyPatch();
  EXPECT_FALSE(a.confirmOpen()) << "a chosen patch file applies at once";
  drainAll(w);
  ASSERT_EQ(a.errorMsg, "");
  EXPECT_EQ(w.repo.Read("a.txt"), "one\nmore\n");
  EXPECT_EQ(a.toastMsg, locales::WorkbenchPatchApplied());
  EXPECT_TRUE(w.hasChange("a.txt")) << "the status was read again";

  // The same patch from the clipboard: it no longer applies, and says so.
  w.host->clipText = fq::testing::ReadFile(out / "changes.patch");
  pa.ApplyPatchFromClipboard();
  ASSERT_EQ(a.confirmKindName(), "apply-clipboard-patch");
  acceptShown(a);
  drainAll(w);
  EXPECT_EQ(a.errorCode, "git_patch");
  w.repo.Git({"checkout", "--", "a.txt"});
  pa.ApplyPatchFromClipboard();
  acceptShown(a);
  drainAll(w);
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(w.repo.Read("a.txt"), "one\nmore\n");
  w.repo.Git({"checkout", "--", "a.txt"});

  // Both commits as a mailbox, taken off the branch and applied back by am.
  const std::string head = w.repo.Head();
  const std::string before = w.repo.Git({"log", "-2", "--format=%s %an <%ae>"});
  pa.copyCommitRangePatch({head, w.repo.Git({"rev-parse", "HEAD~1"}).substr(0, 40)});
  drainAll(w);
  ASSERT_EQ(a.errorMsg, "");
  fq::testing::WriteFile(out / "series.mbox", w.host->copied.back());
  w.repo.Git({"reset", "-q", "--hard", "HEAD~2"});
  w.host->pickResult = (out / "series.mbox").string();
  pa.ApplyMailbox();
  ASSERT_EQ(a.confirmKindName(), "apply-mailbox");
  EXPECT_EQ(a.confirmEntry(a.confirmPayload)->Message, locales::WorkbenchApplyMailboxMessage("series.mbox"));
  acceptShown(a);
  drainAll(w);
  ASSERT_EQ(a.errorMsg, "");
  EXPECT_EQ(a.toastMsg, locales::WorkbenchMailboxApplied());
  EXPECT_EQ(w.repo.Git({"log", "-2", "--format=%s %an <%ae>"}), before) << "the commits keep their authors";
  EXPECT_EQ(w.repo.Read("b.txt"), "bee\n");
  ASSERT_FALSE(a.history.gitHistory.empty());
  EXPECT_EQ(a.history.gitHistory.front().Subject, "add b") << "the history was read again";
}

}  // namespace
}  // namespace patchactionsgit
}  // namespace fq::app
