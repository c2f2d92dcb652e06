// One commit's parts and the verbatim commit: argument lists, readers, and a real commit made and read back.
#include "git/commits.h"

#include <gtest/gtest.h>

#include "testing/fakerunner.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

// The s suffix keeps the sample outputs whole, since a plain literal turned into a string would
// stop at its first NUL. The date stands in a literal of its own because "\0" followed directly by
// "20" would be read as one octal escape.
TEST(CommitsTest, ArgumentListsAndReaders) {
  using namespace std::string_literals;
  const std::vector<std::string> author = {"log", "-1", "--format=%an%x00%ae%x00%aI", "abc"};
  // A row gives a name, the call to make and the argument list it should produce, then where
  // needed git's output, its exit status and the expected standard input.
  fq::testing::RunCommandTable({
      {"author",
       [](auto& c, auto& r) {
         auto a = ReadCommitAuthor(c, r, "abc").value();
         EXPECT_EQ(a.Name, "Ann Lee");
         EXPECT_EQ(a.Email, "");
         EXPECT_EQ(a.Date, "2024-01-02T03:04:05+01:00");
       },
       author, "Ann Lee \0 \0" "2024-01-02T03:04:05+01:00\n\n"s},
      {"author too short", [](auto& c, auto& r) { EXPECT_FALSE(ReadCommitAuthor(c, r, "abc").ok()); }, author,
       "Ann\0a@x\n"s},
      {"message", [](auto& c, auto& r) { EXPECT_EQ(CommitMessage(c, r, "abc").value(), "Subject\n\nBody\n\n"); },
       {"log", "-1", "--format=%B", "abc"}, "Subject\n\nBody\n\n"},
      {"parents",
       [](auto& c, auto& r) { EXPECT_EQ(CommitParents(c, r, "m").value(), (std::vector<std::string>{"p1", "p2"})); },
       {"rev-list", "--parents", "-n", "1", "m"}, "m p1 p2\n"},
      {"root", [](auto& c, auto& r) { EXPECT_TRUE(CommitParents(c, r, "m").value().empty()); },
       {"rev-list", "--parents", "-n", "1", "m"}, "m\n"},
      {"reword", [](auto& c, auto& r) { EXPECT_OK(RewordHead(c, r, "-m new")); },
       {"commit", "--amend", "--only", "-m", "-m new"}},
      {"write tree", [](auto& c, auto& r) { EXPECT_EQ(WriteTree(c, r).value(), "t"); }, {"write-tree"}, "t\n"},
      {"verbatim commit", [](auto& c, auto& r) { EXPECT_OK(CommitVerbatim(c, r, "# kept\n")); },
       {"commit", "-F", "-", "--cleanup=verbatim", "--allow-empty-message"}, "", 0, "# kept\n"},
  });
}

TEST(CommitsTest, RealCommitKeepsItsMessageVerbatim) {
  fq::testing::GitRepo repo;
  repo.Init();
  std::string first = repo.CommitFile("f.txt", "1\n", "first");
  repo.Write("f.txt", "2\n");
  // The new content is staged but not committed, so WriteTree and CommitVerbatim both have to take
  // it from the index.
  repo.Git({"add", "f.txt"});
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto c = ctx::Background();
  auto tree = WriteTree(c, r);
  ASSERT_OK(tree);
  ASSERT_OK(CommitVerbatim(c, r, "second\n\n# not a comment\n"));
  const std::string head = repo.Head();
  // git log ends its output with a newline of its own, hence one more than the message that was
  // committed.
  EXPECT_EQ(CommitMessage(c, r, head).value(), "second\n\n# not a comment\n\n");
  EXPECT_EQ(CommitParents(c, r, head).value(), std::vector<std::string>{first});
  EXPECT_TRUE(CommitParents(c, r, first).value().empty());
  // WriteTree ran before the commit, so an equal id shows that the commit took exactly the staged
  // tree. WriteTree trims its answer and rev-parse does not, which is why a newline is added.
  EXPECT_EQ(repo.Git({"rev-parse", "HEAD^{tree}"}), *tree + "\n");
  auto author = ReadCommitAuthor(c, r, head);
  ASSERT_OK(author);
  EXPECT_EQ(author->Email, "author@example.com");
  EXPECT_FALSE(author->Date.empty());
}

}  // namespace
}  // namespace fq::git
