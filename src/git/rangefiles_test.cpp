// A range's files: the argument lists, the readers of the NUL-separated records, and a real range.
#include "git/rangefiles.h"

#include <gtest/gtest.h>

#include "testing/fakerunner.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

// Each row holds a name, the call with its checks, the exact arguments git must receive and the
// output to read; the last row adds a failing exit code. The s suffix on the outputs keeps the
// bytes after the first NUL.
TEST(RangeFilesTest, ArgumentListsAndReaders) {
  using namespace std::string_literals;
  fq::testing::RunCommandTable({
      {"letters",
       [](auto& c, auto& r) {
         // The two empty fields in the middle are skipped as a pair, and "T100" is cut to "T".
         EXPECT_EQ(RangeStatusLetters(c, r, "b", "h").value(),
                   (std::map<std::string, std::string>{{"a.txt", "M"}, {"t", "T"}}));
       },
       {"diff", "--name-status", "-z", "--no-renames", "--no-ext-diff", "--no-textconv", "--end-of-options", "b", "h"},
       "M\0a.txt\0\0\0T100\0t\0"s},
      {"counts",
       [](auto& c, auto& r) {
         auto files = RangeFileCounts(c, r, "b", "h").value();
         // The record "broken" has no tabs and is left out, so three records give two files.
         ASSERT_EQ(files.size(), 2u);
         EXPECT_EQ(files[0].Added, "3");
         EXPECT_EQ(files[0].Deleted, "1");
         EXPECT_EQ(files[0].Path, "a\tb.txt");
         EXPECT_EQ(files[1].Added, "-");
         EXPECT_EQ(files[1].Path, "bin");
       },
       {"diff", "--numstat", "-z", "--no-renames", "--no-ext-diff", "--no-textconv", "--end-of-options", "b", "h"},
       "3\t1\ta\tb.txt\0broken\0-\t-\tbin\0"s},
      {"tree paths",
       [](auto& c, auto& r) {
         // The extra NUL at the end must not add an empty path.
         EXPECT_EQ(TreeDiffPaths(c, r, "t1", "t2").value(), (std::vector<std::string>{"a", "d/b"}));
       },
       {"diff-tree", "-r", "--name-only", "-z", "--no-renames", "t1", "t2"}, "a\0d/b\0\0"s},
      {"counts failure", [](auto& c, auto& r) { EXPECT_FALSE(RangeFileCounts(c, r, "b", "h").ok()); },
       {"diff", "--numstat", "-z", "--no-renames", "--no-ext-diff", "--no-textconv", "--end-of-options", "b", "h"},
       "", 128},
  });
}

// The rename keeps the content as it is, so git could detect it; both readers must still show two
// separate files.
TEST(RangeFilesTest, RealRangeCountsRenamesAsDeleteAndAdd) {
  fq::testing::GitRepo repo;
  repo.Init();
  std::string first = repo.CommitFile("old.txt", "one\ntwo\n", "first");
  repo.Git({"mv", "old.txt", "new.txt"});
  repo.Git({"commit", "-q", "-m", "rename"});
  std::string head = repo.CommitFile("more.txt", "x\n", "add");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto c = ctx::Background();
  EXPECT_EQ(RangeStatusLetters(c, r, first, head).value(),
            (std::map<std::string, std::string>{{"more.txt", "A"}, {"new.txt", "A"}, {"old.txt", "D"}}));
  auto files = RangeFileCounts(c, r, first, head);
  ASSERT_OK(files);
  ASSERT_EQ(files->size(), 3u);
  // Git lists the paths in name order, more.txt, new.txt, old.txt, so the deleted file comes last,
  // with both of its lines counted.
  EXPECT_EQ(files->at(2).Path, "old.txt");
  EXPECT_EQ(files->at(2).Deleted, "2");
}

}  // namespace
}  // namespace fq::git
