// Exports: the argument lists of format-patch, the portable patch, archive and am, and a patch that applies again.
#include "git/exports.h"

#include <gtest/gtest.h>

#include "testing/fakerunner.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

// Compares the argument lists of the exports with table rows on a scripted runner, then uses real
// git in temporary repositories to show that patches keep their prefixes and apply again. This
// helper and diffWith spell out the fixed options a second time instead of taking them from the
// code under test, so a change to the options there needs the same change here.
std::vector<std::string> formatPatchWith(std::vector<std::string> tail) {
  std::vector<std::string> args = {"format-patch",   "--stdout",        "--no-color",
                                   "--no-signature", "--src-prefix=a/", "--dst-prefix=b/"};
  args.insert(args.end(), tail.begin(), tail.end());
  return args;
}

TEST(ExportsTest, ArgumentLists) {
  const std::vector<std::string> diff = {"diff",          "--no-color",      "--binary",       "--no-ext-diff",
                                         "--no-textconv", "--src-prefix=a/", "--dst-prefix=b/"};
  auto diffWith = [&](std::vector<std::string> tail) {
    std::vector<std::string> args = diff;
    args.insert(args.end(), tail.begin(), tail.end());
    return args;
  };
  // After the expected arguments a row may give git's output, its exit status, the standard input
  // it should receive and, last, environment entries. The path "-a" must come after "--", or git
  // would take it for an option. The last row turns exit status 128 into a failed result.
  fq::testing::RunCommandTable({
      {"one commit", [](auto& c, auto& r) { EXPECT_EQ(FormatCommitPatch(c, r, "abc").value(), "P"); },
       formatPatchWith({"-1", "abc"}), "P"},
      {"range", [](auto& c, auto& r) { EXPECT_OK(FormatRangePatch(c, r, "a..b")); }, formatPatchWith({"a..b"})},
      {"from the root", [](auto& c, auto& r) { EXPECT_OK(FormatPatchFromRoot(c, r, "b")); },
       formatPatchWith({"--root", "b"})},
      {"changes", [](auto& c, auto& r) { EXPECT_OK(ChangesPatch(c, r, false, "")); }, diffWith({"HEAD"})},
      {"changes before the first commit", [](auto& c, auto& r) { EXPECT_OK(ChangesPatch(c, r, true, "")); },
       diffWith({"--cached"})},
      {"changes of one path", [](auto& c, auto& r) { EXPECT_OK(ChangesPatch(c, r, false, "-a")); },
       diffWith({"HEAD", "--", "-a"})},
      {"staged patch, literally", [](auto& c, auto& r) { EXPECT_OK(StagedPatch(c, r, {"a*.txt", "b"})); },
       {"diff", "--cached", "--binary", "--no-color", "--no-ext-diff", "--", "a*.txt", "b"}, "", 0, std::nullopt, "",
       {std::string(kLiteralPathspecsEnv)}},
      {"archive", [](auto& c, auto& r) { EXPECT_OK(ArchiveZip(c, r, "abc", "/t/x.zip")); },
       {"archive", "--format=zip", "--output=/t/x.zip", "abc"}},
      {"mailbox", [](auto& c, auto& r) { EXPECT_OK(ApplyMailbox(c, r, "From x")); }, {"am"}, "", 0, "From x"},
      {"mailbox conflict", [](auto& c, auto& r) { EXPECT_FALSE(ApplyMailbox(c, r, "From x").ok()); }, {"am"}, "", 128},
  });
}

TEST(ExportsTest, RealPatchesApplyElsewhere) {
  fq::testing::GitRepo repo;
  repo.Init();
  std::string first = repo.CommitFile("f.txt", "one\n", "first");
  std::string second = repo.CommitFile("f.txt", "one\ntwo\n", "second");
  // With this setting git leaves out a/ and b/ by default, so the prefix checks below hold only
  // because the commands ask for the prefixes.
  repo.Git({"config", "diff.noprefix", "true"});
  // This edit stays uncommitted: it belongs in the ChangesPatch result and not in the mailbox made
  // from the second commit.
  repo.Write("f.txt", "one\ntwo\nthree\n");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto c = ctx::Background();
  auto mail = FormatCommitPatch(c, r, second);
  ASSERT_OK(mail);
  EXPECT_NE(mail->find("--- a/f.txt"), std::string::npos);
  auto changes = ChangesPatch(c, r, false, "f.txt");
  ASSERT_OK(changes);
  EXPECT_NE(changes->find("+three"), std::string::npos);
  EXPECT_NE(changes->find("+++ b/f.txt"), std::string::npos);

  // -f drops the uncommitted edit, which would otherwise block the switch. Starting at the first
  // commit leaves "one\n" in the file, the text the mailed patch expects to find.
  repo.Git({"checkout", "-q", "-f", "-b", "other", first});
  ASSERT_OK(ApplyMailbox(c, r, *mail));
  EXPECT_EQ(repo.Read("f.txt"), "one\ntwo\n");
  // am has recorded the patch as a commit, so the new branch holds two and the first is numbered
  // 1/2.
  auto all = FormatPatchFromRoot(c, r, "HEAD");
  ASSERT_OK(all);
  EXPECT_NE(all->find("Subject: [PATCH 1/2] first"), std::string::npos);
}

TEST(ExportsTest, RevisionPatchOfChosenPaths) {
  fq::testing::RunCommandTable({
      {"paths",
       [](auto& c, auto& r) { EXPECT_EQ(RevisionPatch(c, r, "p", "h", {"new", "old"}).value(), "diff --git\n"); },
       {"diff", "--binary", "--full-index", "--no-color", "--no-ext-diff", "--no-textconv", "--submodule=short",
        "--src-prefix=a/", "--dst-prefix=b/", "p", "h", "--", "new", "old"},
       "diff --git\n", 0, std::nullopt, "", {"GIT_LITERAL_PATHSPECS=1"}},
  });
  // Either end is refused if it reads as an option, and that happens before git runs, so nothing
  // is scripted.
  fq::testing::FakeGit none;
  EXPECT_FALSE(RevisionPatch(ctx::Background(), none.Runner(), "--output=x", "h", {"a"}).ok());
  EXPECT_FALSE(RevisionPatch(ctx::Background(), none.Runner(), "p", "-R", {"a"}).ok());
}

TEST(ExportsTest, RealRevisionPatchKeepsPrefixesUnderNoPrefix) {
  fq::testing::GitRepo repo;
  repo.Init();
  const std::string parent = repo.CommitFile("a.txt", "one\n", "first");
  repo.Write("a.txt", "two\n");
  // The star is part of a real file name. Read as a pattern it would match bx.txt too, and both
  // are added in the second commit, so the absence of bx.txt from the patch shows that paths are
  // taken literally.
  repo.Write("b*.txt", "b\n");
  repo.Write("bx.txt", "x\n");
  const std::string head = repo.Commit("second");
  repo.Git({"config", "diff.noprefix", "true"});
  auto patch = RevisionPatch(ctx::Background(), fq::testing::RunnerFor<Runner>(repo), parent, head, {"a.txt", "b*.txt"});
  ASSERT_OK(patch);
  EXPECT_NE(patch->find("diff --git a/a.txt b/a.txt"), std::string::npos);
  EXPECT_NE(patch->find("b/b*.txt"), std::string::npos);
  EXPECT_EQ(patch->find("bx.txt"), std::string::npos);
}

}  // namespace
}  // namespace fq::git
