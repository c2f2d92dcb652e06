// Tests of the whole-file resolution of a conflicted path against real merges.
#include <gtest/gtest.h>

#include "service/fixture_test.h"

namespace fq::service {
namespace {

using testsupport::ServiceTest;

// Builds a real merge conflict in f.txt, resolves it through the service, then reads the worktree
// and the index back with git. The helper returns the id under which the service opened the
// repository, and both tests start from it.
class ConflictsTest : public ServiceTest {
 protected:
  // Leaves f.txt conflicted: main says "ours", the merged branch "theirs".
  std::string conflicted(fq::testing::GitRepo& r) {
    r.CommitFile("f.txt", "base\n", "base");
    r.Git({"checkout", "-q", "-b", "other"});
    r.CommitFile("f.txt", "theirs\n", "theirs");
    r.Git({"checkout", "-q", "main"});
    // This commit changes the same line as "theirs", from the same base. Without it the merge
    // would fast-forward and leave no conflict.
    r.CommitFile("f.txt", "ours\n", "ours");
    (void)r.Try({"merge", "-q", "other"});
    return open(r.Str());
  }
};

TEST_F(ConflictsTest, WholeFileChoicesStageTheResult) {
  struct row {
    const char* choice;
    const char* content;
  };
  for (const row& r : {row{"ours", "ours\n"}, row{"theirs", "theirs\n"}, row{"both", "ours\ntheirs\n"}}) {
    SCOPED_TRACE(r.choice);
    // Resolving uses up the conflict, so a row cannot reuse the repository of the row before.
    fq::testing::GitRepo fresh;
    fresh.Init();
    const std::string id = conflicted(fresh);
    ASSERT_NE(fresh.Git({"diff", "--name-only", "--diff-filter=U"}), "");
    ASSERT_OK(svc->ResolveConflict(c, {id, "f.txt", r.choice}));
    EXPECT_EQ(fresh.Read("f.txt"), r.content);
    EXPECT_EQ(fresh.Git({"diff", "--name-only", "--diff-filter=U"}), "") << "the path is staged, no longer unmerged";
    // ":f.txt" names the stage 0 entry, which git lacks while the path is unmerged.
    EXPECT_EQ(fresh.Git({"show", ":f.txt"}), r.content);
  }
}

TEST_F(ConflictsTest, RefusalsBeforeAnyWrite) {
  const std::string id = conflicted(repo);
  struct row {
    std::string path, choice, code, text;
  };
  // The blank path is trimmed to nothing and refused first; "base" fails before the path is
  // checked against the worktree.
  for (const row& r : {row{"  ", "ours", "validation", "missing path"},
                       row{"f.txt", "base", "validation", "unknown conflict choice"},
                       row{"../f.txt", "ours", "validation", "path escapes the repository"}}) {
    SCOPED_TRACE(r.path + " " + r.choice);
    Err e = svc->ResolveConflict(c, {id, r.path, r.choice});
    ASSERT_TRUE(e);
    EXPECT_TRUE(apperr::Is(e, r.code));
    EXPECT_NE(e.Text().find(r.text), std::string::npos) << e.Text();
  }
  EXPECT_TRUE(apperr::Is(svc->ResolveConflict(c, {"nowhere", "f.txt", "ours"}), "git_not_repo"));
  EXPECT_NE(repo.Read("f.txt").find("<<<<<<<"), std::string::npos) << "nothing was written";
}

}  // namespace
}  // namespace fq::service
