// Blame over the real repository service and real git: the work tree and a
// revision, the ".git-blame-ignore-revs" switch appearing, skipping a
// formatting commit and going away with the file, and a blamed line's commit
// opened in the history.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/real_window_test.h"

namespace fq::app {
namespace {

struct BlameRepo : RealWindow {
  std::string first, reformat;
  BlameRepo() {
    first = repo.CommitFile("f.txt", "alpha\nbeta\n", "add f");
    reformat = repo.CommitFile("f.txt", "alpha  \nbeta\ngamma\n", "reformat");
    repo.CommitFile("README.md", "more\n", "readme");
    showRepo(*this);
    for (const char* t : {"git.history", "git.commit-detail", "git.branches", "git.remotes", "git.worktrees"})
      finishAll(t);
  }
  std::vector<std::string> hashes() const {
    std::vector<std::string> out;
    for (const model::BlameLine& l : app->blame.blameLines) out.push_back(l.Hash);
    return out;
  }
};

TEST(BlameGit, WithAndWithoutTheIgnoreRevsFile) {
  BlameRepo w;
  views::BlameView& b = w.app->blame;
  w.repo.Write("f.txt", "alpha  \nbeta\ngamma\ndelta\n");
  w.app->blame.openBlameRev("f.txt", "");
  ASSERT_TRUE(w.finish("git.blame"));
  ASSERT_TRUE(b.blameOpen) << w.app->errorMsg;
  EXPECT_FALSE(b.blameHasIgnoreRevs);
  ASSERT_EQ(b.blameLines.size(), 4u);
  EXPECT_EQ(w.hashes(), (std::vector<std::string>{w.reformat, w.first, w.reformat, std::string(40, '0')}))
      << "the uncommitted line belongs to no commit";
  EXPECT_EQ(b.blameLines[1].Author, "Test Author");
  EXPECT_EQ(b.blameLines[1].Summary, "add f");
  EXPECT_EQ(b.blameLines[3].Text, "delta");

  // At a revision, white space ignored: the reformatted line goes back to its first commit.
  b.blameIgnoreWS = true;
  w.app->blame.openBlameRev("f.txt", "HEAD");
  ASSERT_TRUE(w.finish("git.blame"));
  EXPECT_EQ(w.hashes(), (std::vector<std::string>{w.first, w.first, w.reformat}));
  b.blameIgnoreWS = false;

  // The ignore file appears: the next load shows its switch; on, the listed commit is skipped.
  w.repo.Write(".git-blame-ignore-revs", w.reformat + "\n");
  w.app->blame.reloadBlame();
  ASSERT_TRUE(w.finish("git.blame"));
  EXPECT_TRUE(b.blameHasIgnoreRevs);
  EXPECT_EQ(w.hashes()[0], w.reformat) << "the switch is still off";
  b.blameIgnoreRevs = true;
  w.app->blame.reloadBlame();
  ASSERT_TRUE(w.finish("git.blame"));
  ASSERT_TRUE(b.blameOpen) << w.app->errorMsg;
  EXPECT_EQ(w.hashes()[0], w.first);
  EXPECT_EQ(w.hashes()[1], w.first);

  // Gone again: the load still succeeds, and the switch turns off and hides.
  std::filesystem::remove(w.repo / ".git-blame-ignore-revs");
  w.app->blame.reloadBlame();
  ASSERT_TRUE(w.finish("git.blame"));
  ASSERT_TRUE(b.blameOpen) << w.app->errorMsg;
  EXPECT_FALSE(b.blameHasIgnoreRevs);
  EXPECT_FALSE(b.blameIgnoreRevs);
  EXPECT_EQ(w.hashes()[0], w.reformat);

  // A path git cannot blame closes the dialog with the error.
  w.app->blame.openBlameRev("missing.txt", "HEAD");
  ASSERT_TRUE(w.finish("git.blame"));
  EXPECT_FALSE(b.blameOpen);
  EXPECT_FALSE(w.app->errorMsg.empty());
}

TEST(BlameGit, OpeningABlamedCommitShowsItInTheHistory) {
  BlameRepo w;
  w.app->blame.openBlameRev("f.txt", "");
  ASSERT_TRUE(w.finish("git.blame"));
  ASSERT_EQ(w.app->blame.blameLines.size(), 3u);
  const std::string hash = w.app->blame.blameLines[1].Hash;
  ASSERT_EQ(hash, w.first);
  w.app->blame.openCommitFromBlame(hash);
  EXPECT_FALSE(w.app->blame.blameOpen);
  EXPECT_EQ(w.app->workbench.workbenchTab, views::WorkbenchTab::History);
  w.finishAll("git.history");
  w.finishAll("git.commit-detail");
  EXPECT_EQ(w.app->commitDetail.gitCommitDetail->Hash, w.first);
  EXPECT_EQ(w.app->commitDetail.gitCommitDetail->Subject, "add f");
  const auto& rows = w.app->history.gitHistory;
  ASSERT_GE(w.app->history.gitCommitSelected, 0);
  EXPECT_EQ(rows[static_cast<size_t>(w.app->history.gitCommitSelected)].Hash, w.first);
}

}  // namespace
}  // namespace fq::app
