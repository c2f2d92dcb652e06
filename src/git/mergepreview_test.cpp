// Tests of the merge preview.
#include "git/mergepreview.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/fakerunner.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

using ::testing::ElementsAre;

// Tests the preview from the inside out: the parser on handmade output, the argument lists and
// refusals with a FakeGit, and whole merges in a real repository. The fixture builds branches that
// merge cleanly or clash with main, and the tests also check that a preview leaves HEAD, the files
// and the status as they were.
const std::string kOID(40, 'a');

TEST(ParseMergeTreeTest, Cases) {
  auto clean = ParseMergeTree(kOID + std::string(1, '\0'));
  ASSERT_OK(clean);
  EXPECT_EQ(clean->TreeOID, kOID);
  EXPECT_TRUE(clean->Conflicts.empty());

  // The length of 40 keeps the NULs, as the string would otherwise be empty. The message after the
  // empty record must not turn up among the conflicts.
  auto conflicted = ParseMergeTree(kOID + std::string("\0a.txt\0dir/b c.txt\0\0Auto-merging a.txt\0", 40));
  ASSERT_OK(conflicted);
  EXPECT_THAT(conflicted->Conflicts, ElementsAre("a.txt", "dir/b c.txt"));

  // An id of 64 upper-case digits passes, and the newline after it is trimmed.
  EXPECT_OK(ParseMergeTree(std::string(64, 'F') + "\n"));
  EXPECT_EQ(ParseMergeTree(std::string(39, 'a')).error().Text(), "unexpected merge-tree OID \"" + std::string(39, 'a') + "\"");
  EXPECT_EQ(ParseMergeTree("").error().Text(), "empty merge-tree output");
  // Of the 600 letters the error shows 500 and an ellipsis.
  std::string longText(600, 'z');
  EXPECT_EQ(ParseMergeTree(longText).error().Text(),
            "unexpected merge-tree OID \"" + std::string(500, 'z') + "\xE2\x80\xA6\"");
}

TEST(MergePreviewArgsTest, RefusalsAndCounts) {
  fq::testing::FakeGit git;
  auto c = ctx::Background();
  EXPECT_EQ(MergePreview(c, git.Runner(), "main", "  ").error().Text(), "merge preview requires two revisions");
  EXPECT_EQ(MergePreview(c, git.Runner(), "-x", "main").error().Text(),
            "merge preview does not accept option-like revisions");
  git.Expect({"rev-parse", "--verify", "--end-of-options", "main^{commit}"}, "x\n")
      .Expect({"rev-parse", "--verify", "--end-of-options", "dev^{commit}"}, "y\n")
      .Expect({"merge-base", "--end-of-options", "main", "dev"}, "base\n")
      .Expect({"rev-list", "--left-right", "--count", "--end-of-options", "main...dev"}, "x y\n")
      .Expect({"merge-tree", "--write-tree", "--name-only", "-z", "main", "dev"}, kOID + std::string(1, '\0'));
  auto res = MergePreview(c, git.Runner(), " main", "dev ");
  ASSERT_OK(res);
  // "x y" is not a pair of numbers, so both counts stay 0 and the preview still succeeds.
  EXPECT_EQ(res->Ahead, 0);
  EXPECT_EQ(res->Behind, 0);
  EXPECT_EQ(res->Base, "base");
}

// clean adds two commits to the base. clash is created while main is still at the base, and then
// both change f.txt, which makes them conflict.
struct PreviewRepo : ::testing::Test {
  fq::testing::GitRepo repo;
  ctx::Context c = ctx::Background();
  Runner r;
  void SetUp() override {
    repo.Init();
    repo.CommitFile("f.txt", "base\n", "base");
    repo.Git({"tag", "v0"});
    repo.Git({"switch", "-q", "-c", "clean"});
    repo.CommitFile("other.txt", "x\n", "clean 1");
    repo.CommitFile("other2.txt", "y\n", "clean 2");
    repo.Git({"switch", "-q", "-c", "clash", "main"});
    repo.CommitFile("f.txt", "clash\n", "clash");
    repo.Git({"switch", "-q", "main"});
    repo.CommitFile("f.txt", "main\n", "main change");
    r = fq::testing::RunnerFor<Runner>(repo);
  }
};

TEST_F(PreviewRepo, CleanAndConflictingMerges) {
  std::string head = repo.Head();
  auto clean = MergePreview(c, r, "main", "clean");
  ASSERT_OK(clean);
  EXPECT_TRUE(clean->Conflicts.empty());
  EXPECT_EQ(clean->TreeOID.size(), 40u);
  // Two commits are only on clean and one is only on main.
  EXPECT_EQ(clean->Ahead, 2);
  EXPECT_EQ(clean->Behind, 1);
  EXPECT_EQ(clean->Base, repo.Git({"rev-parse", "v0"}).substr(0, 40));

  auto clash = MergePreview(c, r, "main", "clash");
  ASSERT_OK(clash);
  EXPECT_THAT(clash->Conflicts, ElementsAre("f.txt"));
  EXPECT_EQ(repo.Head(), head);  // nothing moved
  EXPECT_EQ(repo.Read("f.txt"), "main\n");
  EXPECT_EQ(repo.Git({"status", "--porcelain"}), "");

  EXPECT_OK(MergePreview(c, r, "main", "v0"));  // a tag passes the commit check
  // A tree id names a real object, but it cannot be peeled to a commit, so it is refused.
  std::string tree = repo.Git({"rev-parse", "HEAD^{tree}"}).substr(0, 40);
  EXPECT_FALSE(MergePreview(c, r, "main", tree).ok());
}

TEST_F(PreviewRepo, UnrelatedHistoriesAndOlderGit) {
  // An orphan branch starts without a parent, so it has no merge base with main.
  repo.Git({"switch", "-q", "--orphan", "alone"});
  repo.CommitFile("z.txt", "z\n", "alone");
  repo.Git({"switch", "-q", "main"});
  auto res = MergePreview(c, r, "main", "alone");
  ASSERT_FALSE(res.ok());
  EXPECT_TRUE(ErrIs(res.error(), ErrNoCommonHistory()));

  fq::testing::TempDir bin;
  std::string path = (bin / "git").string();
  // The script stands in for a git without --write-tree: it answers that option with a usage text
  // and exit code 129. Other commands go on to the git on PATH, so the earlier steps of the
  // preview succeed and only merge-tree fails.
  fq::testing::WriteFile(path,
                         "#!/bin/sh\nfor a in \"$@\"; do\n  if [ \"$a\" = --write-tree ]; then\n"
                         "    echo 'usage: git merge-tree <base-tree> <branch1> <branch2>' >&2\n    exit 129\n"
                         "  fi\ndone\nexec git \"$@\"\n");
  ::chmod(path.c_str(), 0755);
  r.Path = path;
  res = MergePreview(c, r, "main", "clean");
  ASSERT_FALSE(res.ok());
  EXPECT_TRUE(ErrIs(res.error(), ErrMergeTreeUnsupported()));
}

}  // namespace
}  // namespace fq::git
