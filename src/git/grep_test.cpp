// git grep: the command line for each kind of query, and the lines a real search hands on.
#include "git/grep.h"

#include <gtest/gtest.h>

#include "testing/fakerunner.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

// Checks the argument list against scripted answers and then runs one real search. The scripted
// rows each yield a single record, so the callback must fire exactly once per row.
TEST(GrepTest, ArgumentLists) {
  const auto search = [](GrepQuery q) {
    return [q](const ctx::Context& c, const Runner& r) {
      std::vector<std::string> lines;
      EXPECT_OK(StreamGrep(c, r, q, [&](std::string_view l) {
        lines.emplace_back(l);
        return true;
      }));
      EXPECT_EQ(lines.size(), 1u);
    };
  };
  const std::vector<std::string> fixed = {"grep", "--null", "-n", "-I", "--no-color", "--no-textconv", "-F"};
  auto with = [&](std::vector<std::string> tail, bool regex = false) {
    std::vector<std::string> args = fixed;
    // The mode switch is the last fixed argument, so replacing it turns "-F" into "-E" without
    // moving the rest.
    if (regex) args.back() = "-E";
    args.insert(args.end(), tail.begin(), tail.end());
    return args;
  };
  // The output literals are split after "a\0" because "\01" would be read as one octal escape. The
  // length 7 keeps the NULs: a, NUL, 1, NUL, two text characters, newline.
  fq::testing::RunCommandTable({
      {"fixed string", search({"-x", false, true, ""}), with({"-e", "-x"}), std::string("a\0" "1\0-x\n", 7)},
      {"regular expression, any case", search({"a+", true, false, " src "}),
       with({"-i", "-e", "a+", "--", "src"}, true), std::string("a\0" "1\0aa\n", 7)},
  });
}

TEST(GrepTest, RealSearchSkipsBinaryFiles) {
  fq::testing::GitRepo repo;
  repo.Init();
  repo.Write("a.txt", "one\nneedle here\n");
  repo.Write("b.bin", std::string("needle\0", 7));
  repo.Commit("files");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  std::vector<std::string> lines;
  ASSERT_OK(StreamGrep(ctx::Background(), r, {"needle", false, true, ""}, [&](std::string_view l) {
    lines.emplace_back(l);
    return true;
  }));
  // 19 bytes: 5 for "a.txt", a NUL, 1 for "2", a NUL and 11 for the text, with the newline gone.
  EXPECT_EQ(lines, std::vector<std::string>{std::string("a.txt\0" "2\0needle here", 19)});
}

}  // namespace
}  // namespace fq::git
