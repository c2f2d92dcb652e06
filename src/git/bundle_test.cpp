// Tests of the bundle commands and the head listing reader.
#include "git/bundle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/fakerunner.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

using ::testing::HasSubstr;

// Tests the head reader on made-up lines, the argument checks with a fake git, and a bundle
// carried from one real repository into another. The round trip uses the output of creating as the
// input of verifying, listing and fetching, so its steps depend on their order.
TEST(BundleParseTest, Heads) {
  const std::string a(40, 'a'), b(64, 'B');
  // Of seven lines four stay: the second main is a duplicate, 39 digits are too short for a hash,
  // and the last line has four fields.
  auto heads = ParseBundleHeads(a + " HEAD\r\n" + a + " refs/heads/main\n" + b + " refs/tags/v1\n" + a +
                                " refs/heads/main\n" + std::string(39, 'c') + " refs/heads/short\n" + a +
                                " refs/notes/x\n" + a + " too many fields\n");
  ASSERT_EQ(heads.size(), 4u);
  EXPECT_EQ(heads[0].Kind, "head");
  EXPECT_EQ(heads[1].Kind, "branch");
  EXPECT_EQ(heads[2].Kind, "tag");
  EXPECT_EQ(heads[2].SHA, b);
  EXPECT_EQ(heads[3].Kind, "other");
  // The length is right, but "g" is no hex digit.
  EXPECT_FALSE(bundleSHA(std::string(40, 'g')));
}

TEST(BundleArgsTest, ChecksBeforeGit) {
  fq::testing::FakeGit git;
  git.Expect({"bundle", "create", "--", "/b.bundle", "main", "v1"})
      .Expect({"bundle", "create", "--", "-b.bundle", "--all"})
      .Expect({"fetch", "--no-tags", "--", "/b.bundle", "refs/heads/*:refs/remotes/b/*"});
  auto r = git.Runner();
  auto c = ctx::Background();
  EXPECT_OK(CreateBundle(c, r, " /b.bundle ", {"main", "v1"}));
  // A file name may start with a dash, since it follows "--".
  EXPECT_OK(CreateBundleAll(c, r, " -b.bundle "));
  EXPECT_OK(FetchBundle(c, r, "/b.bundle", {}));  // nothing to fetch, nothing runs
  EXPECT_OK(FetchBundle(c, r, " /b.bundle", {"refs/heads/*:refs/remotes/b/*"}));
  EXPECT_EQ(CreateBundle(c, r, " ", {"main"}).Text(), "bundle destination is required");
  EXPECT_EQ(CreateBundle(c, r, "/b", {}).Text(), "bundle requires at least one ref");
  EXPECT_EQ(CreateBundleAll(c, r, " ").Text(), "bundle destination is required");
  EXPECT_EQ(FetchBundle(c, r, "  ", {"x"}).Text(), "bundle path is required");
  // A caller's "--all" is refused as a ref, although CreateBundleAll passes that word itself.
  EXPECT_THAT(CreateBundle(c, r, "/b", {"--all"}).Text(), HasSubstr("must not start with"));
}

TEST(BundleRepoTest, RoundTrip) {
  fq::testing::GitRepo repo;
  repo.Init();
  repo.CommitFile("a.txt", "a\n", "first");
  std::string tip = repo.CommitFile("b.txt", "b\n", "second");
  repo.Git({"tag", "v1"});
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto c = ctx::Background();
  fq::testing::TempDir out;
  std::string file = (out / "repo.bundle").string();
  ASSERT_OK(CreateBundle(c, r, file, {"main", "v1"}));
  ASSERT_OK(VerifyBundle(c, r, file));
  auto heads = BundleHeads(c, r, file);
  ASSERT_OK(heads);
  ASSERT_EQ(heads->size(), 2u);
  // The bundle was asked for "main" but lists the full ref name.
  EXPECT_EQ(heads->at(0).Ref, "refs/heads/main");
  EXPECT_EQ(heads->at(0).SHA, tip);

  // Nothing is committed here, so the fetch succeeds only if the bundle carries the whole history.
  fq::testing::GitRepo other;
  other.Init();
  auto o = fq::testing::RunnerFor<Runner>(other);
  // Stores the bundle's main under another name. The tag v1 points at the same commit, so git
  // would follow it by default.
  ASSERT_OK(FetchBundle(c, o, file, {"refs/heads/main:refs/heads/imported"}));
  EXPECT_EQ(other.Git({"rev-parse", "refs/heads/imported"}), tip + "\n");
  EXPECT_EQ(other.Git({"tag", "--list"}), "");  // no tags come along

  fq::testing::WriteFile(out / "junk.bundle", "not a bundle\n");
  EXPECT_FALSE(VerifyBundle(c, r, (out / "junk.bundle").string()).ok());
}

}  // namespace
}  // namespace fq::git
