// The content scan's diffs: their argument lists, which no user diff setting may change, and a real range.
#include "git/contentscan.h"

#include <gtest/gtest.h>

#include "testing/fakerunner.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

// Runs one streaming call and gathers its lines. The callback copies each view into an owned
// string, so the list outlives the stream, and a failed stream fails the test.
std::vector<std::string> scanLines(const std::function<Err(const LineFunc&)>& stream) {
  std::vector<std::string> lines;
  EXPECT_OK(stream([&](std::string_view l) {
    lines.emplace_back(l);
    return true;
  }));
  return lines;
}

TEST(ContentScanTest, ArgumentListsAndAnswers) {
  using namespace std::string_literals;
  // Spelled out again instead of shared with the code under test, so that dropping or reordering
  // an option there fails the table.
  const std::vector<std::string> opts = {"--text", "--no-ext-diff", "--no-textconv", "--no-color", "--no-renames",
                                         "--unified=0", "--diff-filter=AM", "--src-prefix=a/", "--dst-prefix=b/"};
  auto with = [&](std::vector<std::string> head, std::vector<std::string> tail) {
    head.insert(head.end(), opts.begin(), opts.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  fq::testing::RunCommandTable({
      {"added files",
       [](auto& c, auto& r) {
         // The canned output holds an empty name between two NULs and ends with one; both empty
         // pieces are dropped. The blank in "a b.txt" does not split the name. The "s" suffix on
         // the literal keeps the NULs inside it.
         EXPECT_EQ(AddedFiles(c, r, "b", "h").value(), (std::vector<std::string>{"a b.txt", "c"}));
       },
       {"diff", "--no-ext-diff", "--no-textconv", "--no-color", "--no-renames", "--name-only", "-z",
        "--diff-filter=A", "b", "h"},
       "a b.txt\0\0c\0"s},
      {"added files failure",
       [](auto& c, auto& r) { EXPECT_FALSE(AddedFiles(c, r, "b", "h").ok()); },
       {"diff", "--no-ext-diff", "--no-textconv", "--no-color", "--no-renames", "--name-only", "-z",
        "--diff-filter=A", "b", "h"},
       "", 128},
      {"range diff",
       [](auto& c, auto& r) {
         EXPECT_EQ(scanLines([&](const LineFunc& f) { return StreamScanDiff(c, r, "b", "h", f); }),
                   (std::vector<std::string>{"+x", "+y"}));
       },
       with({"diff"}, {"b", "h"}), "+x\n+y\n"},
      {"commit patches",
       [](auto& c, auto& r) {
         EXPECT_EQ(scanLines([&](const LineFunc& f) { return StreamScanPatches(c, r, "b..h", 7, f); }).size(), 1u);
       },
       with({"log", "-p", "--format=%H", "--diff-merges=first-parent", "--max-count=7"}, {"b..h"}), "h\n"},
  });
}

TEST(ContentScanTest, RealRangeIgnoresDiffSettings) {
  fq::testing::GitRepo repo;
  repo.Init();
  std::string first = repo.CommitFile("a.txt", "one\n", "first");
  // Without --text this attribute would make git report b.txt as binary, and the "+secret" line
  // expected below would be missing.
  repo.Write(".gitattributes", "*.txt -diff\n");
  repo.CommitFile("b.txt", "secret\n", "second");
  std::string head = repo.CommitFile("a.txt", "one\ntwo\n", "third");
  // This setting would remove the "b/" from the "+++" header if the command did not pass its own
  // prefixes.
  repo.Git({"config", "diff.noprefix", "true"});
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto c = ctx::Background();
  // a.txt existed in the first commit and was merely modified, so it is not among the added files,
  // though its "+two" does appear in the diff.
  EXPECT_EQ(AddedFiles(c, r, first, head).value(), (std::vector<std::string>{".gitattributes", "b.txt"}));
  auto diff = scanLines([&](const LineFunc& f) { return StreamScanDiff(c, r, first, head, f); });
  EXPECT_NE(std::find(diff.begin(), diff.end(), "+++ b/b.txt"), diff.end());
  EXPECT_NE(std::find(diff.begin(), diff.end(), "+secret"), diff.end());
  EXPECT_NE(std::find(diff.begin(), diff.end(), "+two"), diff.end());
  // A maximum of 1 selects the newest commit. Its id comes first, and "+secret" must be absent
  // because the commit before it added that line.
  auto patches = scanLines([&](const LineFunc& f) { return StreamScanPatches(c, r, first + ".." + head, 1, f); });
  ASSERT_FALSE(patches.empty());
  EXPECT_EQ(patches.front(), head);
  EXPECT_EQ(std::find(patches.begin(), patches.end(), "+secret"), patches.end());
}

}  // namespace
}  // namespace fq::git
