// HEAD's reflog: the record reader, the count git is asked for, and a real repository's reflog.
#include "git/reflog.h"

#include <gtest/gtest.h>

#include "testing/fakerunner.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

TEST(ReflogTest, ParsesRecordsAndSkipsShortOnes) {
  // A skipped record still holds its place: the third record is HEAD@{2}.
  const std::string out =
      "h1\x1fs1\x1fHEAD@{1700000000}\x1f" "commit: one\x1e\n"
      "h2\x1fs2\x1fHEAD@{not-a-number}\x1freset: moving\x1e\n"
      "short\x1fpiece\x1e\n"
      "h3\x1fs3\x1fHEAD@{1600000000}\x1f" "checkout: moving\x1e\n";
  auto entries = ParseReflog(out);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].Selector, "HEAD@{0}");
  EXPECT_EQ(entries[0].Message, "commit: one");
  EXPECT_EQ(base::UnixMillis(entries[0].Time), 1700000000000LL);
  EXPECT_EQ(entries[1].Selector, "HEAD@{1}");
  EXPECT_EQ(entries[1].Time, base::SysTime{});
  EXPECT_EQ(entries[2].Selector, "HEAD@{3}");
  EXPECT_EQ(base::UnixMillis(entries[2].Time), 1600000000000LL);
  EXPECT_EQ(clampReflogCount(0), 40);
  EXPECT_EQ(clampReflogCount(500), 200);
  EXPECT_EQ(clampReflogCount(7), 7);
}

TEST(ReflogTest, CommandAsksForTheClampedCount) {
  fq::testing::FakeGit git;
  const std::string format(kReflogFormat), date(kReflogDate);
  git.Expect({"reflog", format, date, "-n40"})
      .Expect({"reflog", format, date, "-n200"})
      .Expect({"reflog", format, date, "-n7"}, "h\x1fs\x1fHEAD@{5}\x1fmsg\x1e")
      .Expect({"reflog", format, date, "-n40"}, "", 128, "fatal: bad\n");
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

// An entry's time is when HEAD moved, as the reflog file records it, not the
// date of the commit it moved to (the fixture dates each commit a minute apart
// and every other git command at its start).
TEST(ReflogTest, RealRepositoryGivesEachEntryItsOwnTime) {
  fq::testing::GitRepo repo;
  repo.Init();
  std::string first = repo.CommitFile("f.txt", "one\n", "first");
  std::string second = repo.CommitFile("f.txt", "two\n", "second");
  repo.Git({"checkout", "-q", first});
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto log = Reflog(ctx::Background(), r, 0);
  ASSERT_OK(log);
  ASSERT_EQ(log->size(), 3u);
  EXPECT_EQ(log->at(0).Hash, first);
  EXPECT_EQ(log->at(0).Selector, "HEAD@{0}");
  EXPECT_EQ(log->at(1).Hash, second);
  EXPECT_EQ(log->at(1).Selector, "HEAD@{1}");
  // "<old> <new> Name <email> <seconds> <zone>\t<message>": the last line is the checkout's.
  const std::string file = fq::testing::ReadFile(repo.Root() / ".git" / "logs" / "HEAD");
  const std::string last = file.substr(file.rfind('\n', file.size() - 2) + 1);
  const std::string who = last.substr(0, last.find('\t'));
  const size_t zone = who.rfind(' ');
  const long long written = std::stoll(who.substr(who.rfind(' ', zone - 1) + 1, zone));
  EXPECT_EQ(base::UnixMillis(log->at(0).Time), written * 1000);
  EXPECT_NE(log->at(0).Time, log->at(1).Time);
  const long long committed = std::stoll(repo.Git({"log", "-1", "--format=%ct", first}));
  EXPECT_NE(written, committed) << "the fixture's checkout must be dated apart from the commit";
}

}  // namespace
}  // namespace fq::git
