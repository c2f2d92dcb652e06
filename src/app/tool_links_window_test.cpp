// The remotes, tags and compare panels over the real repository service and
// real git, in a real window (under Xvfb in the test run): remotes added,
// edited, renamed and deleted as git lists them, tags created, signed and
// verified, renamed, deleted singly and several at once and pushed to a
// bare remote through the preflight, and a comparison's files and diff,
// with a screenshot of each panel in both themes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/realapp_test.h"
#include "base/text.h"
#include "testing/gitrepo.h"
#include "testing/testing.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"

namespace fq::app {
namespace {

class ToolLinksWindow : public testsupport::ServiceWindowTest {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    origin.InitBare();
    repo.Init();
    repo.CommitFile("a.txt", "one\n", "base");
    repo.Git({"remote", "add", "origin", "file://" + origin.Str()});
    repo.Git({"push", "-q", "-u", "origin", "main"});
    repo.CommitFile("a.txt", "one\ntwo\n", "second");
    repo.CommitFile("b.txt", "bee\n", "third");
    // A tag delete keeps its tag in the recovery store first, so the window has one.
    Start("fernquill tool panels", true);
    app->openRepo(repo.Str());
    drain();
    ASSERT_EQ(app->shown().gitRepo.Root, repo.Str());
  }
  std::string git(std::initializer_list<std::string> args) { return repo.Git(args); }
  // Both themes, one screenshot each.
  void shots(const std::string& name) {
    for (bool dark : {false, true}) {
      app->SetDarkTheme(dark);
      frames(name + (dark ? "-dark.png" : "-light.png"));
    }
    app->SetDarkTheme(false);
  }

  fq::testing::GitRepo origin;
};

TEST_F(ToolLinksWindow, RemotesAreAddedEditedRenamedAndDeletedAsGitListsThem) {
  views::RemotesPanel& p = app->remotes;
  app->remotes.openRemotes();
  drain();
  ASSERT_EQ(p.gitRemotes.size(), 1u);
  p.gitRemoteName = "mirror";
  p.gitRemoteURL = "https://example.com/team/mirror.git";
  p.saveRemote();
  drain();
  EXPECT_NE(git({"remote", "-v"}).find("mirror\thttps://example.com/team/mirror.git (fetch)"), std::string::npos);
  ASSERT_EQ(p.gitRemotes.size(), 2u);
  p.gitRemoteURL = "git@example.com:team/other.git";
  p.saveRemote();
  drain();
  EXPECT_NE(git({"remote", "-v"}).find("mirror\tgit@example.com:team/other.git (fetch)"), std::string::npos);

  p.gitRemoteSearch = "MIRROR";
  p.remoteSearchChanged();
  p.gitRemoteSelected = 0;
  p.remoteRowChosen();
  shots("remotes");
  EXPECT_TRUE(probe("remote:mirror"));
  const views::ProbeItem* open = probe("Open in browser");
  ASSERT_TRUE(open);
  EXPECT_TRUE(open->Enabled);
  p.openSelectedRemoteInBrowser();
  EXPECT_EQ(host->urls.back(), "https://example.com/team/other");

  p.openRemoteRename();
  p.remoteRenameTo = "backup";
  shots("remote-rename");
  p.saveRemoteRename();
  drain();
  EXPECT_EQ(app->toastMsg, "Renamed mirror → backup");
  EXPECT_NE(git({"remote"}).find("backup"), std::string::npos);
  EXPECT_EQ(git({"remote"}).find("mirror"), std::string::npos);

  p.requestDeleteRemote("backup");
  ASSERT_EQ(app->confirmKindName(), "delete-remote");
  app->confirmEntry(app->confirmPayload)->Action();
  drain();
  EXPECT_EQ(base::TrimSpaceCopy(git({"remote"})), "origin");
  EXPECT_EQ(p.gitRemotes.size(), 1u);
}

TEST_F(ToolLinksWindow, TagsAreCreatedVerifiedRenamedDeletedAndPushed) {
  fq::testing::SigningKeys keys;
  keys.UseGPG(repo);
  views::TagsPanel& t = app->tags;
  app->tags.openTags();
  drain();
  EXPECT_TRUE(t.gitTags.empty());
  // A lightweight, an annotated and a signed tag.
  for (const auto& [name, annotate, sign] :
       std::vector<std::tuple<std::string, bool, bool>>{{"v1", false, false}, {"v2", true, false}, {"v3", true, true}}) {
    t.gitTagName = name;
    t.gitTagAnnotate = annotate;
    t.gitTagSign = sign;
    t.gitTagMessage = annotate ? "Release " + name : "";
    t.createTag();
    drain();
    ASSERT_EQ(app->errorMsg, "") << name;
  }
  EXPECT_EQ(base::TrimSpaceCopy(git({"tag", "--list"})), "v1\nv2\nv3");
  ASSERT_EQ(t.gitTags.size(), 3u);
  t.gitTagSelected = 2;
  ASSERT_EQ(t.selectedTag()->Name, "v3");
  t.verifySelectedTag();
  drain();
  EXPECT_EQ(t.tagVerify.Status, "G") << t.tagVerify.Output;
  shots("tags");
  EXPECT_TRUE(probe("tag:v2"));
  EXPECT_TRUE(probe("Verified signature"));

  // Through the preflight to the bare remote: one tag, then all.
  t.gitTagSelected = 0;
  t.pushSelectedTag();
  drain();
  EXPECT_NE(origin.Git({"tag", "--list"}).find("v1"), std::string::npos) << app->errorMsg;
  t.pushAllTags();
  drain();
  EXPECT_EQ(base::TrimSpaceCopy(origin.Git({"tag", "--list"})), "v1\nv2\nv3") << app->errorMsg;
  t.requestDeleteRemoteTag();
  app->confirmEntry(app->confirmPayload)->Action();
  drain();
  EXPECT_EQ(base::TrimSpaceCopy(origin.Git({"tag", "--list"})), "v2\nv3");

  t.openTagRename();
  t.tagRenameTo = "v1.0";
  shots("tag-rename");
  t.saveTagRename();
  drain();
  EXPECT_EQ(base::TrimSpaceCopy(git({"tag", "--list"})), "v1.0\nv2\nv3");

  t.gitTagSelected = 0;
  t.requestDeleteTag(t.selectedTag()->Name);
  app->confirmEntry(app->confirmPayload)->Action();
  drain();
  EXPECT_EQ(base::TrimSpaceCopy(git({"tag", "--list"})), "v2\nv3") << app->errorMsg;
  t.gitTagSelection = {"v2", "v3"};
  t.requestDeleteTags(t.selectedTagNames());
  app->confirmEntry(app->confirmPayload)->Action();
  drain();
  EXPECT_EQ(base::TrimSpaceCopy(git({"tag", "--list"})), "");
  EXPECT_EQ(app->toastMsg, "Deleted 2 tags");
}

TEST_F(ToolLinksWindow, AComparisonListsFilesAndDiffs) {
  const std::string base = base::TrimSpaceCopy(git({"rev-parse", "HEAD~2"}));
  app->compare.openCompareRange(base, "", "HEAD", "HEAD", "");
  drain();
  views::ComparePanel& c = app->compare;
  ASSERT_TRUE(c.compareOpen) << app->errorMsg;
  ASSERT_EQ(c.compareFiles.size(), 2u);
  EXPECT_EQ(c.compareStats.NewOnly, 2);
  EXPECT_EQ(c.compareDiffPath, "a.txt");
  EXPECT_FALSE(c.compareDiffRows.empty());
  shots("compare");
  EXPECT_TRUE(probe("compare-file:b.txt"));
  c.loadCompareDiff("b.txt");
  drain();
  EXPECT_EQ(c.compareDiff.Path, "b.txt");
}

}  // namespace
}  // namespace fq::app
