// Tests of the commit log reader.
#include "git/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/fakerunner.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> logCmd(std::vector<std::string> tail) {
  std::vector<std::string> a = {"log", std::string(kLogFormat)};
  a.insert(a.end(), tail.begin(), tail.end());
  return a;
}

TEST(ParseLog, RecordsRefsAndBadFields) {
  auto entries = ParseLog(
      "h1\x1fs1\x1f" "A\x1f" "a@x\x1f" "1700000000\x1fp1 p2\x1fMerge it\x1fHEAD -> main, origin/main, tag: v1\x1e\n"
      "h2\x1fs2\x1f" "B\x1f" "b@x\x1fnot-a-time\x1f\x1fRoot\x1f\x1e\n"
      "short\x1frecord\x1e\n\x1e");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_THAT(entries[0].Parents, ElementsAre("p1", "p2"));
  EXPECT_THAT(entries[0].Refs, ElementsAre("HEAD", "main", "origin/main", "tag: v1"));
  EXPECT_EQ(entries[0].Time, base::SysTime(std::chrono::seconds(1700000000)));
  EXPECT_THAT(entries[1].Parents, IsEmpty());
  EXPECT_THAT(entries[1].Refs, IsEmpty());
  EXPECT_EQ(entries[1].Time, base::SysTime{});
  EXPECT_EQ(entries[1].Subject, "Root");
  EXPECT_THAT(ParseLog(""), IsEmpty());
  // Beyond the clock's range the time is unknown rather than wrapped.
  EXPECT_EQ(ParseLog("h\x1fs\x1f" "a\x1f" "e\x1f" "99999999999999\x1f\x1fS\x1e")[0].Time, base::SysTime{});
  EXPECT_THAT(parseRefs("HEAD"), ElementsAre("HEAD"));
}

TEST(Log, ArgumentsClampsFiltersAndRefusals) {
  fq::testing::FakeGit git;
  git.Expect(logCmd({"--skip=0", "--max-count=50"}))
      .Expect(logCmd({"--skip=5", "--max-count=10", "--regexp-ignore-case", "--grep=fix", "--author=Ann", "-Sneedle",
                      "--since=2024-01-01", "--until=yesterday", "--all"}))
      .Expect(logCmd({"--follow", "--skip=0", "--max-count=50", "--end-of-options", "main..topic", "--", "a*.txt"}))
      .Expect({"log", "-n20", "--format=%B%x00"},
              std::string("first\n\n\0   \n\0", 13) + std::string(5000, 'x') + std::string("\0", 1));
  auto r = git.Runner();
  EXPECT_OK(Log(ctx::Background(), r, "", -3, 0, false, {" ", "  ", "", "\t", " "}));
  EXPECT_OK(Log(ctx::Background(), r, "ignored", 5, 10, true, {" fix ", "Ann", "needle", "2024-01-01", "yesterday"}));
  EXPECT_OK(LogPath(ctx::Background(), r, "main..topic", "a*.txt", 0, -1, false, {}));
  auto msgs = RecentMessages(ctx::Background(), r, 21);
  ASSERT_OK(msgs);
  ASSERT_EQ(msgs->size(), 2u);
  EXPECT_EQ((*msgs)[0], "first");
  EXPECT_EQ((*msgs)[1].size(), 4096u);

  auto bad = Log(ctx::Background(), r, "--output=/tmp/pwned", 0, 0, false, {});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text(), "revision must not start with \"-\"");
}

TEST(Log, RealHistoryWithMergeAndPath) {
  fq::testing::GitRepo repo;
  repo.Init();
  std::string root = repo.CommitFile("a.txt", "1\n", "root");
  repo.Git({"checkout", "-q", "-b", "side"});
  std::string side = repo.CommitFile("b.txt", "b\n", "side work");
  repo.Git({"checkout", "-q", "main"});
  std::string mainC = repo.CommitFile("a.txt", "2\n", "main work");
  repo.Git({"merge", "-q", "--no-ff", "-m", "merge", "side"});
  repo.Git({"mv", "a.txt", "renamed.txt"});
  repo.Commit("rename");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto all = Log(ctx::Background(), r, "", 0, 0, false, {});
  ASSERT_OK(all);
  ASSERT_EQ(all->size(), 5u);
  EXPECT_EQ((*all)[0].Subject, "rename");
  EXPECT_THAT((*all)[0].Refs, ElementsAre("HEAD", "main"));
  EXPECT_THAT((*all)[1].Parents, ElementsAre(mainC, side));
  EXPECT_THAT(all->back().Parents, IsEmpty());
  EXPECT_EQ(all->back().Author, "Test Author");

  auto path = LogPath(ctx::Background(), r, "", "renamed.txt", 0, 0, false, {});
  ASSERT_OK(path);
  ASSERT_EQ(path->size(), 3u);  // follows the rename back to the root
  EXPECT_EQ(path->back().Hash, root);

  auto range = Log(ctx::Background(), r, "main~1..side", 0, 0, false, {});
  ASSERT_OK(range);
  EXPECT_TRUE(range->empty());
  auto grep = Log(ctx::Background(), r, "", 0, 0, true, {"SIDE", "", "", "", ""});
  ASSERT_OK(grep);
  ASSERT_EQ(grep->size(), 1u);
  EXPECT_EQ((*grep)[0].Hash, side);
  auto msgs = RecentMessages(ctx::Background(), r, 2);
  ASSERT_OK(msgs);
  EXPECT_THAT(*msgs, ElementsAre("rename", "merge"));

  fq::testing::GitRepo empty;
  empty.Init();
  EXPECT_FALSE(Log(ctx::Background(), fq::testing::RunnerFor<Runner>(empty), "", 0, 0, false, {}).ok());
}

TEST(Log, EveryRefButTheStash) {
  fq::testing::GitRepo repo;
  repo.Init();
  repo.CommitFile("a.txt", "1\n", "root");
  repo.Git({"checkout", "-q", "-b", "side"});
  repo.CommitFile("b.txt", "b\n", "side work");
  repo.Git({"checkout", "-q", "main"});
  repo.Write("a.txt", "dirty\n");
  repo.Write("new.txt", "untracked\n");
  repo.Git({"stash", "push", "-q", "--include-untracked"});
  fq::testing::FakeGit git;
  git.Expect(logCmd({"--skip=0", "--max-count=7", "--exclude=refs/stash", "--all"}));
  EXPECT_OK(LogAllRefsButStash(ctx::Background(), git.Runner(), 7));

  auto log = LogAllRefsButStash(ctx::Background(), fq::testing::RunnerFor<Runner>(repo), 50);
  ASSERT_OK(log);
  std::vector<std::string> subjects;
  for (const auto& e : *log) subjects.push_back(e.Subject);
  EXPECT_THAT(subjects, ::testing::UnorderedElementsAre("root", "side work")) << "no WIP, index or untracked commits";
}

}  // namespace
}  // namespace fq::git

namespace fq::git {
namespace {

std::vector<std::string> hashes(const std::vector<LogEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.Hash);
  return out;
}

TEST(LogReader, ReadsWithoutACountAndCutsRecordsAsParseLog) {
  // The last record lacks its separator; a short record in between is skipped.
  const std::string out =
      "h1\x1fs\x1f" "A\x1f" "a@x\x1f" "1\x1f\x1fone\x1f\x1e\n"
      "bad\x1e\n"
      "h2\x1fs\x1f" "A\x1f" "a@x\x1f" "2\x1fh1\x1ftwo\x1f\x1e\n"
      "h3\x1fs\x1f" "A\x1f" "a@x\x1f" "3\x1fh2\x1fthree\x1f";
  fq::testing::FakeGit git;
  git.Expect(logCmd({"--skip=4", "--regexp-ignore-case", "--grep=x", std::string(kEndOfOptions), "main"}), out);
  LogFilter f;
  f.Grep = "x";
  auto reader = LogReader::Start(ctx::Background(), git.Runner(), "main", nullptr, 4, false, f);
  ASSERT_OK(reader);
  auto first = (*reader)->Next(ctx::Background(), 1);
  ASSERT_OK(first);
  EXPECT_THAT(hashes(*first), ElementsAre("h1"));
  EXPECT_EQ((*reader)->Position(), 5);
  auto rest = (*reader)->Next(ctx::Background(), 10);
  ASSERT_OK(rest);
  auto all = ParseLog(out);
  EXPECT_EQ(hashes(*rest), hashes(std::vector<LogEntry>(all.begin() + 1, all.end())));
  EXPECT_THAT(*(*reader)->Next(ctx::Background(), 10), IsEmpty());

  fq::testing::FakeGit failing;
  failing.Expect(logCmd({"--follow", "--skip=0", "--", "a.txt"}), "", 128, "fatal: bad revision");
  const std::string path = "a.txt";
  auto broken = LogReader::Start(ctx::Background(), failing.Runner(), "", &path, -3, false, {});
  ASSERT_OK(broken);
  auto none = (*broken)->Next(ctx::Background(), 5);
  ASSERT_FALSE(none.ok());
  EXPECT_NE(none.error().Text().find("bad revision"), std::string::npos);
}

TEST(LogReader, PagesOfTheKeptProcessEqualOneWholeLog) {
  fq::testing::GitRepo repo;
  repo.Init();
  for (int i = 0; i < 40; ++i) repo.CommitFile("f.txt", std::to_string(i) + "\n", "c" + std::to_string(i));
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto whole = Log(ctx::Background(), r, "", 0, 1000, false, {});
  ASSERT_OK(whole);
  auto reader = LogReader::Start(ctx::Background(), r, "", nullptr, 0, false, {});
  ASSERT_OK(reader);
  std::vector<LogEntry> paged;
  for (;;) {
    auto page = (*reader)->Next(ctx::Background(), 7);
    ASSERT_OK(page);
    if (page->empty()) break;
    paged.insert(paged.end(), page->begin(), page->end());
  }
  EXPECT_EQ(hashes(paged), hashes(*whole));
  EXPECT_EQ(paged.back().Subject, "c0");

  // A cancelled read leaves the process for a later read.
  auto open = LogReader::Start(ctx::Background(), r, "", nullptr, 0, false, {});
  ASSERT_OK(open);
  ctx::Context cancelled = ctx::WithCancel(ctx::Background());
  cancelled.Cancel();
  EXPECT_FALSE((*open)->Next(cancelled, 3).ok());
  auto later = (*open)->Next(ctx::Background(), 3);
  ASSERT_OK(later);
  EXPECT_EQ(later->size(), 3u);
}

}  // namespace
}  // namespace fq::git
