// The work tree's file list and text search: their command lines and the records a stream hands on.
#include "git/filesearch.h"

#include <gtest/gtest.h>

#include "testing/fakerunner.h"

namespace fq::git {
namespace {

// Checks the two stream starters against a scripted runner, one table row for each command line.
// Each row's callback starts the stream and drains it here: Read is repeated until it reports no
// more, and only then is Finish called, which must succeed.
std::string readAll(const ctx::Context& c, Stream& s) {
  std::string out;
  while (true) {
    auto more = s.Read(c, [&](std::string_view b) { out.append(b); });
    EXPECT_TRUE(more.ok());
    if (!more.ok() || !*more) break;
  }
  EXPECT_OK(s.Finish(c));
  return out;
}

TEST(FileSearchTest, ArgumentLists) {
  const auto list = [](const ctx::Context& c, const Runner& r) {
    auto s = StartFileList(c, r);
    ASSERT_OK(s);
    // The length is explicit because the text contains NULs, at which a plain literal would be cut
    // short.
    EXPECT_EQ(readAll(c, **s), std::string("a\0b\0", 4));
  };
  const auto search = [](GrepQuery q) {
    // The query is captured by value, since the returned callback outlives this call.
    return [q](const ctx::Context& c, const Runner& r) {
      auto s = StartTextSearch(c, r, q);
      ASSERT_OK(s);
      (void)readAll(c, **s);
    };
  };
  const std::vector<std::string> grep = {"grep", "--untracked", "-n", "-I", "-z", "--column", "--no-color"};
  auto with = [&](std::vector<std::string> tail) {
    std::vector<std::string> args = grep;
    args.insert(args.end(), tail.begin(), tail.end());
    return args;
  };
  // The second query field picks -E over -F, a false third adds -i, and the folder " src " is
  // trimmed. -e keeps "-x" a pattern.
  fq::testing::RunCommandTable({
      {"file list", list, {"ls-files", "-z", "--cached", "--others", "--exclude-standard"}, std::string("a\0b\0", 4)},
      {"a fixed string that reads as an option", search({"-x", false, true, ""}), with({"-F", "-e", "-x"})},
      {"a regular expression in any case, under a folder", search({"a+", true, false, " src "}),
       with({"-E", "-i", "-e", "a+", "--", "src"})},
  });
}

}  // namespace
}  // namespace fq::git
