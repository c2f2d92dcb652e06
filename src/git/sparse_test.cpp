// The sparse-checkout commands: their argument lists, and a cone set and turned off in a real repository.
#include "git/sparse.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/fakerunner.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

// Checks the sparse-checkout functions against a fake git, where each table row fixes the exact
// arguments and the answer, then in a real repository. The rows cover both cone modes, a pattern
// with a leading dash, and exit code 128 turning into an error. The real run sets a cone, disables
// it and watches the files on disk.
TEST(SparseTest, ArgumentLists) {
  fq::testing::RunCommandTable({
      {"list", [](auto& c, auto& r) { EXPECT_EQ(SparsePatternList(c, r).value(), "src\n"); },
       {"sparse-checkout", "list"}, "src\n"},
      {"not sparse", [](auto& c, auto& r) { EXPECT_FALSE(SparsePatternList(c, r).ok()); },
       {"sparse-checkout", "list"}, "", 128},
      {"cone", [](auto& c, auto& r) { EXPECT_OK(SetSparsePatterns(c, r, {"src", "-docs"}, true)); },
       {"sparse-checkout", "set", "--cone", "--", "src", "-docs"}},
      {"patterns", [](auto& c, auto& r) { EXPECT_OK(SetSparsePatterns(c, r, {"/*", "!/big/"}, false)); },
       {"sparse-checkout", "set", "--no-cone", "--", "/*", "!/big/"}},
      {"disable", [](auto& c, auto& r) { EXPECT_OK(DisableSparseCheckout(c, r)); }, {"sparse-checkout", "disable"}},
  });
}

TEST(SparseTest, RealConeAndDisable) {
  fq::testing::GitRepo repo;
  repo.Init();
  repo.Write("src/a.txt", "a\n");
  repo.Write("docs/b.txt", "b\n");
  // Both folders must be committed, since sparse checkout takes only tracked files out of the work
  // tree.
  repo.Commit("both");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto c = ctx::Background();
  ASSERT_OK(SetSparsePatterns(c, r, {"src"}, true));
  EXPECT_EQ(SparsePatternList(c, r).value(), "src\n");
  EXPECT_FALSE(std::filesystem::exists(repo / "docs/b.txt"));
  ASSERT_OK(DisableSparseCheckout(c, r));
  // Disabling writes the left-out file back with its committed content.
  EXPECT_EQ(repo.Read("docs/b.txt"), "b\n");
}

}  // namespace
}  // namespace fq::git
