// HEAD's reflog: the record reader, the count git is asked for, and a real repository's reflog.
#include "git/reflog.h"

#include <gtest/gtest.h>

#include "testing/fakerunner.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

TEST(ReflogTest, ParsesRecordsAndSkipsShortOnes) {
  const std::string out =
      "h1\x1fs1\x1fHEAD@{0}\x1f" "commit: one\x1f" "1700000000\x1e\n"
      "h2\x1fs2\x1fHEAD@{1}\x1freset: moving\x1fnot-a-number\x1e\n"
      "short\x1fpiece\x1e\n";
  auto entries = ParseReflog(out);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Selector, "HEAD@{0}");
  EXPECT_EQ(entries[0].Message, "commit: one");
  EXPECT_EQ(base::UnixMillis(entries[0].Time), 1700000000000LL);
  EXPECT_EQ(entries[1].Time, base::SysTime{});
  EXPECT_EQ(clampReflogCount(0), 40);
  EXPECT_EQ(clampReflogCount(500), 200);
  EXPECT_EQ(clampReflogCount(7), 7);
}

TEST(ReflogTest, CommandAsksForTheClampedCount) {
  fq::testing::FakeGit git;
  git.Expect({"reflog", std::string(kReflogFormat), "-n40"})
      .Expect({"reflog", std::string(kReflogFormat), "-n200"})
      .Expect({"reflog", std::string(kReflogFormat), "-n7"}, "h\x1fs\x1fHEAD@{0}\x1fmsg\x1f" "5\x1e")
      .Expect({"reflog", std::string(kReflogFormat), "-n40"}, "", 128, "fatal: bad\n");
  auto r = git.Runner();
  auto c = ctx::Background();
  EXPECT_OK(Reflog(c, r, 0));
  EXPECT_OK(Reflog(c, r, 500));
  auto one = Reflog(c, r, 7);
  ASSERT_OK(one);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ(one->at(0).Message, "msg");
  EXPECT_FALSE(Reflog(c, r, -3).ok());
}

TEST(ReflogTest, RealRepository) {
  fq::testing::GitRepo repo;
  repo.Init();
  repo.CommitFile("f.txt", "one\n", "first");
  std::string second = repo.CommitFile("f.txt", "two\n", "second");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto log = Reflog(ctx::Background(), r, 0);
  ASSERT_OK(log);
  ASSERT_EQ(log->size(), 2u);
  EXPECT_EQ(log->at(0).Hash, second);
  EXPECT_EQ(log->at(0).Selector, "HEAD@{0}");
  EXPECT_NE(log->at(0).Time, base::SysTime{});
}

}  // namespace
}  // namespace fq::git
