// Ref reads and writes by name: argument lists, the folder listing's reader and a real transaction.
#include "git/refvalues.h"

#include <gtest/gtest.h>

#include "git/revisions.h"
#include "testing/fakerunner.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

// Checks each ref helper against a scripted git and against a real one. A table row pairs one call
// with the exact argument list it must issue, then the output git answers with and, where needed,
// an exit code and the standard input it must receive. The real-repository test follows one branch
// through creation, a failed transaction, deletion and re-creation, so its steps depend on their
// order.
TEST(RefValuesTest, ArgumentListsAndAnswers) {
  fq::testing::RunCommandTable({
      {"branch tip", [](auto& c, auto& r) { EXPECT_EQ(VerifyRevision(c, r, "refs/heads/x", {.quiet = true}).value(), "abc"); },
       {"rev-parse", "--verify", "--quiet", "refs/heads/x"}, "abc\n"},
      {"no such ref", [](auto& c, auto& r) { EXPECT_FALSE(VerifyRevision(c, r, "refs/heads/x", {.quiet = true}).ok()); },
       {"rev-parse", "--verify", "--quiet", "refs/heads/x"}, "", 1},
      {"values under folders",
       [](auto& c, auto& r) {
         // The canned listing ends its first line with a carriage return and has a line without a
         // tab. The value must still be "1", and "broken" must add no entry.
         EXPECT_EQ(RefValuesUnder(c, r, {"refs/heads/", "refs/tags/"}).value(),
                   (std::map<std::string, std::string>{{"refs/heads/a", "1"}, {"refs/tags/v", "2"}}));
       },
       {"for-each-ref", "--format=%(refname)%09%(objectname)", "refs/heads/", "refs/tags/"},
       "refs/heads/a\t1\r\nbroken\nrefs/tags/v\t2\n"},
      {"create", [](auto& c, auto& r) { EXPECT_OK(CreateRef(c, r, "refs/fernquill/split/1", "abc")); },
       {"update-ref", "refs/fernquill/split/1", "abc", ""}},
      {"set", [](auto& c, auto& r) { EXPECT_OK(SetRef(c, r, "refs/fernquill/backup/1", "abc")); },
       {"update-ref", "refs/fernquill/backup/1", "abc"}},
      {"delete at", [](auto& c, auto& r) { EXPECT_OK(DeleteRefAt(c, r, "refs/x", "abc")); },
       {"update-ref", "-d", "refs/x", "abc"}},
      {"refs under prefixes",
       [](auto& c, auto& r) {
         // The trailing space after "x" is trimmed and the tabless line is skipped. Comparing
         // vectors also pins the order git listed the refs in.
         EXPECT_EQ(RefsUnder(c, r, {"refs/a/", "refs/b/"}).value(),
                   (std::vector<RefValue>{{"refs/a/1", "x"}, {"refs/b/2", "y"}}));
       },
       {"for-each-ref", "--format=%(refname)%09%(objectname)", "refs/a/", "refs/b/"}, "refs/a/1\tx \nbroken\nrefs/b/2\ty\n"},
      {"delete", [](auto& c, auto& r) { EXPECT_OK(DeleteRef(c, r, "refs/fernquill/backup/1")); },
       {"update-ref", "-d", "refs/fernquill/backup/1"}},
      {"transaction", [](auto& c, auto& r) { EXPECT_OK(UpdateRefs(c, r, "create refs/heads/a 1\n")); },
       {"update-ref", "--stdin"}, "", 0, "create refs/heads/a 1\n"},
      {"failed transaction", [](auto& c, auto& r) { EXPECT_FALSE(UpdateRefs(c, r, "delete refs/x 1\n").ok()); },
       {"update-ref", "--stdin"}, "", 128},
  });
}

TEST(RefValuesTest, RealTransactionIsWholeOrNothing) {
  fq::testing::GitRepo repo;
  repo.Init();
  std::string head = repo.CommitFile("f.txt", "x\n", "first");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto c = ctx::Background();
  // Each command ends in its own newline, which is how update-ref tells them apart on standard
  // input.
  ASSERT_OK(UpdateRefs(c, r, "create refs/heads/a " + head + "\ncreate refs/tags/t " + head + "\n"));
  EXPECT_EQ(VerifyRevision(c, r, "refs/heads/a", {.quiet = true}).value(), head);
  // The first delete would succeed alone; the second names a branch that does not exist. The whole
  // transaction must fail, so refs/heads/a is still found below.
  EXPECT_FALSE(UpdateRefs(c, r, "delete refs/heads/a " + head + "\ndelete refs/heads/gone " + head + "\n").ok());
  EXPECT_EQ(RefValuesUnder(c, r, {"refs/heads/"}).value().count("refs/heads/a"), 1u);
  // The empty old value CreateRef passes means "must not exist yet", so this fails even though the
  // branch already has the same id. After the delete, the same call succeeds.
  EXPECT_FALSE(CreateRef(c, r, "refs/heads/a", head).ok());
  ASSERT_OK(DeleteRef(c, r, "refs/heads/a"));
  EXPECT_FALSE(VerifyRevision(c, r, "refs/heads/a", {.quiet = true}).ok());
  ASSERT_OK(CreateRef(c, r, "refs/heads/a", head));
  EXPECT_EQ(RefValuesUnder(c, r, {"refs/tags/"}).value(), (std::map<std::string, std::string>{{"refs/tags/t", head}}));
}

TEST(RefValuesTest, BranchOrTag) {
  // One ref is enough for the answer, hence the count of 1. The rows below keep three outcomes
  // apart: a name, a blank line that counts as no ref, and a failed command that stays an error.
  const std::vector<std::string> args = {"for-each-ref", "--count=1", "--format=%(refname)", "refs/heads", "refs/tags"};
  fq::testing::RunCommandTable({
      {"some", [](auto& c, auto& r) { EXPECT_TRUE(HasBranchOrTag(c, r).value()); }, args, "refs/tags/v1\n"},
      {"none", [](auto& c, auto& r) { EXPECT_FALSE(HasBranchOrTag(c, r).value()); }, args, "\n"},
      {"fails", [](auto& c, auto& r) { EXPECT_FALSE(HasBranchOrTag(c, r).ok()); }, args, "", 128},
  });
}

}  // namespace
}  // namespace fq::git
