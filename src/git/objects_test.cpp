// Object reads: their argument lists, what they are given to read, and how their answers are read.
#include "git/objects.h"

#include <gtest/gtest.h>

#include "testing/fakerunner.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

// Checks the object readers twice over: against scripted git replies, which pin the exact
// arguments, stdin and environment, and against real repositories, which show that git accepts
// those commands and answers in the expected form. The scripted rows also cover failing exit codes
// and names that begin with a dash. The real ones cover content without a final newline, missing
// objects and paths that look like patterns.
TEST(ObjectsTest, ArgumentListsAndAnswers) {
  using namespace std::string_literals;
  // A row holds a name, the call, the arguments git must receive, then its output, exit code and
  // expected stdin. The "s" suffix on the LFS strings keeps their embedded NULs, where a plain
  // literal would end at the first one.
  fq::testing::RunCommandTable({
      {"batch check",
       [](auto& c, auto& r) { EXPECT_EQ(BatchCheck(c, r, "h:a\nh:b\n").value(), "x blob 3\nh:b missing\n"); },
       {"cat-file", "--batch-check"}, "x blob 3\nh:b missing\n", 0, "h:a\nh:b\n"},
      {"batch check with a format",
       [](auto& c, auto& r) { EXPECT_OK(BatchCheck(c, r, "x\n", "%(objectname) %(objecttype) %(objectsize)")); },
       {"cat-file", "--batch-check=%(objectname) %(objecttype) %(objectsize)"}, "", 0, "x\n"},
      {"batch check failure",
       [](auto& c, auto& r) { EXPECT_FALSE(BatchCheck(c, r, "h\n").ok()); },
       {"cat-file", "--batch-check"}, "", 128},
      {"size", [](auto& c, auto& r) { EXPECT_EQ(ObjectSize(c, r, "h:a").value(), "12\n"); },
       {"cat-file", "-s", "h:a"}, "12\n"},
      {"show", [](auto& c, auto& r) { EXPECT_EQ(ShowObject(c, r, "h:a").value(), "body"); },
       {"show", "h:a"}, "body"},
      {"empty tree",
       [](auto& c, auto& r) { EXPECT_EQ(EmptyTree(c, r).value(), "4b82"); },
       {"hash-object", "-t", "tree", "--stdin"}, "4b82\n", 0, ""},
      {"blob lines",
       [](auto& c, auto& r) {
         std::vector<std::string> lines;
         EXPECT_OK(StreamBlob(c, r, "t", [&](std::string_view l) { lines.emplace_back(l); return true; }));
         // The newline that ends "two" does not produce a third, empty line.
         EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
       },
       {"cat-file", "blob", "t"}, "one\ntwo\n"},
      {"lfs paths",
       [](auto& c, auto& r) {
         // The reply for b.txt has an empty value that still counts as a field. Were it dropped,
         // the groups after it would shift by one and c.bin would be lost.
         EXPECT_EQ(LFSFilteredPaths(c, r, {"a.bin", "b.txt", "c.bin"}).value(),
                   (std::vector<std::string>{"a.bin", "c.bin"}));
       },
       {"check-attr", "-z", "--stdin", "filter"},
       "a.bin\0filter\0lfs\0b.txt\0filter\0\0c.bin\0filter\0lfs\0"s, 0, "a.bin\0b.txt\0c.bin\0"s},
      {"attributes unreadable",
       [](auto& c, auto& r) { EXPECT_FALSE(LFSFilteredPaths(c, r, {"a"}).ok()); },
       {"check-attr", "-z", "--stdin", "filter"}, "", 128},
  });
}

TEST(ObjectsTest, RealRepository) {
  fq::testing::GitRepo repo;
  repo.Init();
  // check-attr reads this file from the work tree and matches names only, so x.bin below needs no
  // file of its own.
  repo.Write(".gitattributes", "*.bin filter=lfs\n");
  // The content is 3 + 1 + 3 = 7 bytes with no final newline, which is the size expected from both
  // ObjectSize and BatchCheck.
  std::string head = repo.CommitFile("a.txt", "one\ntwo", "first");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto c = ctx::Background();
  // This is the well-known SHA-1 id of the empty tree, so the check relies on the test repository
  // using SHA-1.
  EXPECT_EQ(EmptyTree(c, r).value(), "4b825dc642cb6eb9a060e54bf8d69288fbee4904");
  EXPECT_EQ(base::TrimSpaceCopy(ObjectSize(c, r, head + ":a.txt").value()), "7");
  EXPECT_EQ(ShowObject(c, r, head + ":a.txt").value(), "one\ntwo");
  // An unknown name does not fail the batch: the call succeeds and the name gets its own "missing"
  // line.
  auto sizes = BatchCheck(c, r, head + ":a.txt\n" + head + ":gone\n");
  ASSERT_OK(sizes);
  EXPECT_NE(sizes->find(" blob 7\n"), std::string::npos);
  EXPECT_NE(sizes->find(":gone missing"), std::string::npos);
  std::vector<std::string> lines;
  EXPECT_OK(StreamBlob(c, r, head + ":a.txt", [&](std::string_view l) { lines.emplace_back(l); return true; }));
  // The last line arrives although no newline ends it.
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(LFSFilteredPaths(c, r, {"x.bin", "a.txt"}).value(), std::vector<std::string>{"x.bin"});
}

TEST(ObjectsTest, ExistenceBlobsAndTreePaths) {
  // The explicit lengths 3 and 2 keep the NUL bytes in the replies. A reply of only NUL and
  // newline is trimmed to nothing and so counts as not in the tree, as does exit code 128.
  fq::testing::RunCommandTable({
      {"exists", [](auto& c, auto& r) { EXPECT_TRUE(ObjectExists(c, r, "s^3:a")); }, {"cat-file", "-e", "s^3:a"}},
      {"missing", [](auto& c, auto& r) { EXPECT_FALSE(ObjectExists(c, r, "s:a")); }, {"cat-file", "-e", "s:a"}, "", 1},
      {"blob", [](auto& c, auto& r) { EXPECT_EQ(BlobContent(c, r, ":a").value(), "x\r\n"); },
       {"cat-file", "blob", ":a"}, "x\r\n"},
      {"in tree", [](auto& c, auto& r) { EXPECT_TRUE(TreeHasPath(c, r, "HEAD", "a*")); },
       {"ls-tree", "--name-only", "-z", "HEAD", "--", "a*"}, std::string("a*\0", 3), 0, std::nullopt, "",
       {"GIT_LITERAL_PATHSPECS=1"}},
      {"not in tree", [](auto& c, auto& r) { EXPECT_FALSE(TreeHasPath(c, r, "HEAD", "a")); },
       {"ls-tree", "--name-only", "-z", "HEAD", "--", "a"}, std::string("\0\n", 2)},
      {"unborn", [](auto& c, auto& r) { EXPECT_FALSE(TreeHasPath(c, r, "HEAD", "a")); },
       {"ls-tree", "--name-only", "-z", "HEAD", "--", "a"}, "", 128},
  });
  // This fake has no commands scripted, since names with a leading dash must be refused before git
  // is run.
  fq::testing::FakeGit none;
  EXPECT_FALSE(ObjectExists(ctx::Background(), none.Runner(), "--batch"));
  EXPECT_FALSE(BlobContent(ctx::Background(), none.Runner(), "--batch").ok());
  EXPECT_FALSE(TreeHasPath(ctx::Background(), none.Runner(), "-r", "a"));
}

TEST(ObjectsTest, RealTreePathsReadLiterally) {
  fq::testing::GitRepo repo;
  repo.Init();
  repo.Write("a1.txt", "x\n");
  repo.Commit("one");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto c = ctx::Background();
  EXPECT_TRUE(TreeHasPath(c, r, "HEAD", "a1.txt"));
  // Read as a glob, "a*.txt" would match a1.txt, so false shows the path is taken as a plain name.
  EXPECT_FALSE(TreeHasPath(c, r, "HEAD", "a*.txt"));
  EXPECT_TRUE(ObjectExists(c, r, "HEAD:a1.txt"));
  EXPECT_FALSE(ObjectExists(c, r, "HEAD:b.txt"));
  // The ":" form reads the blob from the index, which still matches the commit here.
  EXPECT_EQ(BlobContent(c, r, ":a1.txt").value(), "x\n");
}

}  // namespace
}  // namespace fq::git
