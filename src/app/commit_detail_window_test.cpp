// The commit detail pane in a real window (under Xvfb in the test run) over
// real git: commits signed with real GnuPG and SSH keys and the strip's
// verdict for each, a merge's parents and word-highlighted lines, the
// "Ignore WS" reload, a failed load that keeps the commit, and the two
// dialogs over binary, truncated and empty files; screenshots in both themes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/realapp_test.h"
#include "locales/catalog_gen.h"
#include "testing/gitrepo.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"

namespace fq::app {
namespace {

namespace fs = std::filesystem;

class CommitDetailWindow : public testsupport::ServiceWindowTest {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    repo.Init();
    repo.CommitFile("a.txt", "alpha beta\nsecond line\n", "first");
  }
  // The History tab on the repository, its first page and the top commit's detail landed.
  void openHistory() {
    app->openRepo(repo.Str());
    drain();
    app->showWorkbenchTab(views::WorkbenchTab::History);
    drain();
    frames();
    // The pane's rows are built on a task its first frame starts.
    drain();
    frames();
  }
  // `hash` in the pane, its detail and signature landed.
  void show(const std::string& hash) {
    app->commitDetail.loadCommitDetail(hash);
    drain();
    frames();
  }
  std::string signedCommit(const std::string& message) {
    repo.Git({"commit", "-q", "-S", "--allow-empty", "-m", message});
    return repo.Head();
  }
  const views::CommitDetailPane& pane() const { return app->commitDetail; }
  // Frames and a screenshot in both themes, named `name`-light/-dark.
  void shots(const std::string& name) {
    for (bool dark : {false, true}) {
      app->SetDarkTheme(dark);
      frames(name + (dark ? "-dark" : "-light") + ".png");
    }
    app->SetDarkTheme(false);
  }
};

TEST_F(CommitDetailWindow, SignatureStripVerdicts) {
  fq::testing::SigningKeys keys;
  const std::string unsignedHash = repo.Head();
  keys.UseGPG(repo);
  const std::string gpg = signedCommit("gpg signed");
  std::string object = repo.Git({"cat-file", "commit", gpg});
  object.replace(object.find("gpg signed"), 10, "gpg forged");
  const std::string forged = repo.Try({"hash-object", "-t", "commit", "-w", "--stdin"}, object).Stdout.substr(0, 40);
  keys.UseSSH(repo);
  const std::string ssh = signedCommit("ssh signed");
  Start("fernquill commit detail");
  openHistory();

  struct Case {
    std::string hash, label, shot;
    bool copy;
  } cases[] = {
      {unsignedHash, views::msg::T("workbenchSignatureUnsigned"), "", false},
      {gpg, views::msg::T("workbenchSignatureGood"), "commit-detail-gpg", true},
      {forged, views::msg::T("workbenchSignatureBad"), "commit-detail-bad-signature", true},
      {ssh, views::msg::T("workbenchSignatureGood"), "commit-detail-ssh", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label + " " + c.hash);
    show(c.hash);
    EXPECT_EQ(pane().gitCommitDetail->Hash, c.hash);
    EXPECT_TRUE(probe("signature:" + c.label)) << pane().gitCommitSignature.Raw;
    EXPECT_EQ(probe(views::msg::T("workbenchSignatureCopy")) != nullptr, c.copy);
    if (!c.shot.empty()) shots(c.shot);
  }
  EXPECT_TRUE(probe(views::msg::T("workbenchRootCommit")) == nullptr) << "the SSH commit has a parent";

  // The same SSH signature against an allowed-signers file naming another key.
  keys.UseSSH(repo, keys.StrangerSigners());
  show(ssh);
  const std::string status = pane().gitCommitSignature.Status;
  EXPECT_NE(status, "G");
  const views::commitSignatureBadge badge = views::commitSignatureLabel(pane().gitCommitSignature);
  ASSERT_TRUE(badge.known) << status;
  EXPECT_TRUE(probe("signature:" + badge.text));
  EXPECT_FALSE(views::commitSignatureHint(pane().gitCommitSignature).empty()) << "an untrusted signer is explained";
  const std::string raw = pane().gitCommitSignature.Raw;
  if (!raw.empty()) {
    EXPECT_FALSE(probe(raw)) << "the raw output is never shown";
  }
  shots("commit-detail-untrusted");
}

TEST_F(CommitDetailWindow, MergeParentsWordsWhitespaceAndAFailedLoad) {
  repo.Git({"checkout", "-q", "-b", "side"});
  repo.CommitFile("side.txt", "side\n", "side work");
  repo.Git({"checkout", "-q", "main"});
  repo.CommitFile("a.txt", "alpha  gamma\nsecond line\n", "change words\n\nThe body explains.");
  const std::string words = repo.Head();
  repo.Git({"merge", "-q", "--no-ff", "-m", "Merge side", "side"});
  const std::string merge = repo.Head();
  Start("fernquill commit detail");
  openHistory();
  EXPECT_EQ(pane().gitCommitDetail->Hash, merge) << "the first page's top commit";
  const std::vector<std::string> parents = pane().gitCommitDetail->Parents;
  ASSERT_EQ(parents.size(), 2u);
  for (const std::string& p : parents) EXPECT_TRUE(probe(p.substr(0, 7))) << p;

  // A parent link loads it here; the history keeps its row selected.
  const int selected = app->history.gitCommitSelected;
  app->commitDetail.loadCommitDetail(parents[0]);
  drain();
  EXPECT_EQ(pane().gitCommitDetail->Hash, words);
  EXPECT_EQ(app->history.gitCommitSelected, selected);
  frames();
  EXPECT_TRUE(probe("The body explains."));
  EXPECT_TRUE(probe("commit-file:a.txt"));
  EXPECT_TRUE(probe("-alpha beta"));
  EXPECT_TRUE(probe("+alpha  gamma"));
  bool paired = false;
  for (const views::commitDetailRow& r : pane().gitCommitRows->Rows)
    paired |= r.Kind == views::commitRowKind::Line && !r.Words.empty();
  EXPECT_TRUE(paired) << "the changed pair carries word spans";
  shots("commit-detail");

  // "Ignore WS" reads the commit again without whitespace-only changes.
  repo.CommitFile("a.txt", "alpha  gamma \nsecond line\n", "trailing blank");
  const std::string blank = repo.Head();
  show(blank);
  EXPECT_EQ(pane().gitCommitRows->Files.size(), 1u);
  app->commitDetail.toggleIgnoreWS();
  drain();
  EXPECT_TRUE(pane().gitCommitIgnoreWS);
  EXPECT_EQ(pane().gitCommitDetail->Hash, blank);
  for (const views::commitDetailRow& r : pane().gitCommitRows->Rows)
    EXPECT_NE(r.Kind, views::commitRowKind::Line) << "no line is left";

  // A commit that cannot be read: the banner says so, the pane keeps its commit.
  app->commitDetail.loadCommitDetail("0123456789012345678901234567890123456789");
  drain();
  frames();
  EXPECT_EQ(pane().gitCommitDetail->Hash, blank);
  EXPECT_FALSE(app->errorMsg.empty());
}

TEST_F(CommitDetailWindow, ContainingBranchesAndFileAtCommit) {
  repo.Git({"checkout", "-q", "-b", "topic"});
  std::string binary("\x89PNG\r\n\x1a\n", 8);
  binary += std::string(64, '\0');
  repo.Write("logo.png", binary);
  repo.Write("empty.txt", "");
  // Over 512 KiB with a three-byte character across the cut.
  std::string big(512 * 1024 - 1, 'x');
  big += "\xE4\xB8\xAD tail\n";
  repo.Write("big.txt", big);
  repo.Git({"add", "-A"});
  repo.Git({"commit", "-q", "-m", "files"});
  const std::string files = repo.Head();
  repo.Git({"checkout", "-q", "main"});
  repo.Git({"branch", "other", files});
  Start("fernquill commit detail");
  openHistory();

  app->commitDetail.openContainingBranches(files);
  drain();
  frames();
  EXPECT_EQ(pane().containingBranches, (std::vector<std::string>{"other", "topic"}));
  EXPECT_TRUE(probe(views::msg::T("workbenchContainingBranchesHint")));
  shots("commit-containing-branches");
  app->commitDetail.containingOpen = false;
  repo.Git({"commit", "-q", "--allow-empty", "-m", "main only"});
  app->commitDetail.openContainingBranches(repo.Head());
  drain();
  frames();
  EXPECT_EQ(pane().containingBranches, (std::vector<std::string>{"main"}));
  app->commitDetail.containingOpen = false;

  app->commitDetail.openCommitFile(files, "big.txt");
  drain();
  frames();
  EXPECT_TRUE(pane().commitFilePreview.Truncated);
  EXPECT_EQ(pane().commitFilePreview.Content.size(), 512u * 1024);
  EXPECT_TRUE(probe(views::msg::T("workbenchCommitFileTruncated")));
  const views::ProbeItem* copy = probe(views::msg::T("workbenchCopyAll"));
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->Enabled);
  shots("commit-file-truncated");

  app->commitDetail.openCommitFile(files, "logo.png");
  drain();
  frames();
  EXPECT_TRUE(pane().commitFilePreview.Binary);
  EXPECT_TRUE(probe(views::msg::T("workbenchCommitFileBinaryHint")));
  copy = probe(views::msg::T("workbenchCopyAll"));
  ASSERT_TRUE(copy);
  EXPECT_FALSE(copy->Enabled);
  shots("commit-file-binary");

  app->commitDetail.openCommitFile(files, "empty.txt");
  drain();
  frames();
  EXPECT_TRUE(probe(views::msg::T("workbenchCommitFileEmpty")));
  copy = probe(views::msg::T("workbenchCopyAll"));
  ASSERT_TRUE(copy);
  EXPECT_FALSE(copy->Enabled);
}

}  // namespace
}  // namespace fq::app
