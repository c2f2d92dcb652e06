// Tests of the commit log reader.
#include "git/log.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/text.h"
#include "testing/fakerunner.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Checks the commit log code in two ways: against a FakeGit that is told which arguments to expect
// and what output to give back, and against real repositories built by GitRepo. Raw records go
// straight into ParseLog, the one-shot Log and LogPath calls are compared with the paged
// LogReader, and the children-first order is driven row by row before it is run through a reader.
// Argument lists that carry the log format are built by logCmd, which puts the verb and the format
// before the options under test. The commit-graph checks ask the same questions of several file
// layouts on disk.
std::vector<std::string> logCmd(std::vector<std::string> tail) {
  std::vector<std::string> a = {"log", std::string(kLogFormat)};
  a.insert(a.end(), tail.begin(), tail.end());
  return a;
}

TEST(ParseLog, RecordsRefsAndBadFields) {
  // The literals are split wherever a hex digit follows \x1f, because a hex escape in C++ takes in
  // every hex digit after it: "\x1fA" would be one escape, not a separator and an A.
  auto entries = ParseLog(
      "h1\x1fs1\x1f" "A\x1f" "a@x\x1f" "1700000000\x1fp1 p2\x1fMerge it\x1fHEAD -> main, origin/main, tag: v1\x1e\n"
      "h2\x1fs2\x1f" "B\x1f" "b@x\x1fnot-a-time\x1f\x1fRoot\x1f\x1f" "1700000060\x1e\n"
      "short\x1frecord\x1e\n\x1e");
  // The first record has eight fields and the second has nine. The two-field record and the empty
  // text before the last \x1e are dropped without an error.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_THAT(entries[0].Parents, ElementsAre("p1", "p2"));
  // "HEAD -> main" is taken apart into two refs, while "tag: v1" keeps its prefix.
  EXPECT_THAT(entries[0].Refs, ElementsAre("HEAD", "main", "origin/main", "tag: v1"));
  EXPECT_EQ(entries[0].Time, base::SysTime(std::chrono::seconds(1700000000)));
  EXPECT_THAT(entries[1].Parents, IsEmpty());
  EXPECT_THAT(entries[1].Refs, IsEmpty());
  EXPECT_EQ(entries[1].Time, base::SysTime{});
  EXPECT_EQ(entries[1].Subject, "Root");
  // The commit time is the ninth field. The first record ends after the refs, so the value stays
  // at its default, and the second record's commit time is read although its author time is
  // unreadable.
  EXPECT_EQ(entries[0].Committed, base::SysTime{});
  EXPECT_EQ(entries[1].Committed, base::SysTime(std::chrono::seconds(1700000060)));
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
      .Expect(logCmd({"--topo-order", "--skip=2", "--max-count=5", "--all"}))
      .Expect(logCmd({"--topo-order", "--follow", "--skip=0", "--max-count=50", "--", "a.txt"}))
      .Expect({"log", "-n20", "--format=%B%x00"},
              std::string("first\n\n\0   \n\0", 13) + std::string(5000, 'x') + std::string("\0", 1));
  auto r = git.Runner();
  // A skip of -3 becomes 0 and a count of 0 becomes 50. Filters made only of blanks add no option.
  EXPECT_OK(Log(ctx::Background(), r, "", -3, 0, false, {" ", "  ", "", "\t", " "}));
  // When all refs are asked for, --all stands in for the revision, which does not reach git. The
  // search text loses its outer blanks, so " fix " becomes --grep=fix.
  EXPECT_OK(Log(ctx::Background(), r, "ignored", 5, 10, true, {" fix ", "Ann", "needle", "2024-01-01", "yesterday"}));
  // The revision stands behind --end-of-options and the path behind --, so neither can be taken
  // for an option or for the other. A count of -1 becomes 50, as 0 does.
  EXPECT_OK(LogPath(ctx::Background(), r, "main..topic", "a*.txt", 0, -1, false, {}));
  EXPECT_OK(Log(ctx::Background(), r, "", 2, 5, true, {}, LogOrder::Topo));
  EXPECT_OK(LogPath(ctx::Background(), r, "", "a.txt", 0, 0, false, {}, LogOrder::Topo));
  // A request for 21 messages is sent as -n20. The first 13 bytes hold "first" and a message of
  // blanks, which is dropped, and the message of 5000 letters is cut to 4096 bytes. The length is
  // passed with the literal because the string would otherwise end at the first NUL.
  auto msgs = RecentMessages(ctx::Background(), r, 21);
  ASSERT_OK(msgs);
  ASSERT_EQ(msgs->size(), 2u);
  EXPECT_EQ((*msgs)[0], "first");
  EXPECT_EQ((*msgs)[1].size(), 4096u);

  // No command is expected for this call: a leading dash is refused with its own error text, since
  // git would read such a revision as an option.
  auto bad = Log(ctx::Background(), r, "--output=/tmp/pwned", 0, 0, false, {});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text(), "revision must not start with \"-\"");
}

// The history has five commits: root, side work, main work, the merge and the rename. --no-ff asks
// for a merge commit in any case, and the clean merge leaves a.txt as main had it.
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
  // Parents keep git's order: first the branch that was checked out, then the one merged into it.
  EXPECT_THAT((*all)[1].Parents, ElementsAre(mainC, side));
  EXPECT_THAT(all->back().Parents, IsEmpty());
  EXPECT_EQ(all->back().Author, "Test Author");

  auto path = LogPath(ctx::Background(), r, "", "renamed.txt", 0, 0, false, {});
  ASSERT_OK(path);
  ASSERT_EQ(path->size(), 3u);  // follows the rename back to the root
  EXPECT_EQ(path->back().Hash, root);

  // main~1 is the merge, which already contains side, so nothing is left in the range. That is a
  // success with an empty list, not an error.
  auto range = Log(ctx::Background(), r, "main~1..side", 0, 0, false, {});
  ASSERT_OK(range);
  EXPECT_TRUE(range->empty());
  // "SIDE" finds "side work" because the search ignores case. The merge does not match, as its
  // message is just "merge".
  auto grep = Log(ctx::Background(), r, "", 0, 0, true, {"SIDE", "", "", "", ""});
  ASSERT_OK(grep);
  ASSERT_EQ(grep->size(), 1u);
  EXPECT_EQ((*grep)[0].Hash, side);
  auto msgs = RecentMessages(ctx::Background(), r, 2);
  ASSERT_OK(msgs);
  EXPECT_THAT(*msgs, ElementsAre("rename", "merge"));

  // HEAD points to a branch without a commit here, and git fails on that, so the caller gets an
  // error and not an empty log.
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
  // This stash consists of a WIP commit, an index commit and a commit for the untracked file. A
  // plain --all would list all three.
  repo.Git({"stash", "push", "-q", "--include-untracked"});
  fq::testing::FakeGit git;
  // --exclude has to come before --all, because git applies it to the next such option and not to
  // an earlier one.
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

// Reduces entries to their ids, so that two lists are compared by content and order.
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
  // The expected list has no --max-count: the reader leaves the end open and takes rows as they
  // are asked for.
  git.Expect(logCmd({"--skip=4", "--regexp-ignore-case", "--grep=x", std::string(kEndOfOptions), "main"}), out);
  LogFilter f;
  f.Grep = "x";
  auto reader = LogReader::Start(ctx::Background(), git.Runner(), "main", nullptr, 4, false, f);
  ASSERT_OK(reader);
  auto first = (*reader)->Next(ctx::Background(), 1);
  ASSERT_OK(first);
  EXPECT_THAT(hashes(*first), ElementsAre("h1"));
  // The position counts from the top of the log with the skipped rows included: 4 skipped and 1
  // returned give 5.
  EXPECT_EQ((*reader)->Position(), 5);
  auto rest = (*reader)->Next(ctx::Background(), 10);
  ASSERT_OK(rest);
  auto all = ParseLog(out);
  // Ten rows are asked for and two are left. The "bad" record does not count as a row, and h3 is
  // still returned although the output ends without its separator.
  EXPECT_EQ(hashes(*rest), hashes(std::vector<LogEntry>(all.begin() + 1, all.end())));
  // Past the end a read succeeds with an empty list, which is what the paging loops below stop on.
  EXPECT_THAT(*(*reader)->Next(ctx::Background(), 10), IsEmpty());

  fq::testing::FakeGit failing;
  failing.Expect(logCmd({"--follow", "--skip=0", "--", "a.txt"}), "", 128, "fatal: bad revision");
  const std::string path = "a.txt";
  auto broken = LogReader::Start(ctx::Background(), failing.Runner(), "", &path, -3, false, {});
  // Start succeeds even though git will exit with 128. The failure shows only at the first read,
  // with git's own message in it, so callers must check Next as well.
  ASSERT_OK(broken);
  auto none = (*broken)->Next(ctx::Background(), 5);
  ASSERT_FALSE(none.ok());
  EXPECT_NE(none.error().Text().find("bad revision"), std::string::npos);
}

// git writes a whole buffer at a time only for a log without a filter or a
// followed path: a search can keep git long between two matches, and the
// matches found meanwhile must not wait in its buffer.
TEST(LogReader, WholeBuffersOnlyWithoutAFilterOrAPath) {
  struct Case {
    std::string name;
    LogFilter filter;
    bool followPath;
    std::vector<std::string> args;
    bool whole;
  };
  LogFilter grep, since;
  grep.Grep = "fix";
  since.Since = "yesterday";
  const std::vector<Case> cases = {
      {"plain", {}, false, logCmd({"--skip=0"}), true},
      {"search", grep, false, logCmd({"--skip=0", "--regexp-ignore-case", "--grep=fix"}), false},
      {"date bound", since, false, logCmd({"--skip=0", "--since=yesterday"}), false},
      {"followed path", {}, true, logCmd({"--follow", "--skip=0", "--", "a.txt"}), false},
  };
  const std::string path = "a.txt";
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fq::testing::FakeGit git;
    git.Expect(k.args);
    auto reader = LogReader::Start(ctx::Background(), git.Runner(), "", k.followPath ? &path : nullptr, 0, false,
                                   k.filter);
    ASSERT_OK(reader);
    // GIT_FLUSH=0 tells git not to flush its output after each commit. The variable must be there
    // for the plain log and missing in the other three cases.
    const auto& env = git.At(0).Env;
    EXPECT_EQ(std::find(env.begin(), env.end(), "GIT_FLUSH=0") != env.end(), k.whole);
  }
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
  // Forty rows in pages of 7 make five full pages and one of 5. A short page does not end the
  // loop, only an empty one does.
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
  // The cancelled context is given to Next alone. Start got another one, so giving up this read
  // does not end the process.
  ctx::Context cancelled = ctx::WithCancel(ctx::Background());
  cancelled.Cancel();
  EXPECT_FALSE((*open)->Next(cancelled, 3).ok());
  auto later = (*open)->Next(ctx::Background(), 3);
  ASSERT_OK(later);
  EXPECT_EQ(later->size(), 3u);
}

}  // namespace
}  // namespace fq::git

namespace fq::git {
namespace {

// One row to feed in. The time goes into Committed only and Time keeps its default, so the
// expected orders can rest on nothing but the commit time.
struct heldRowCase {
  std::string id;
  int time;
  std::vector<std::string> parents;
};

// Feeds rows in git's order; the ids as they go out, and after each row how
// many have gone out so far.
std::pair<std::string, std::vector<size_t>> childrenFirst(const std::vector<heldRowCase>& rows, size_t window) {
  ChildrenFirst order(window);
  std::string ids;
  std::vector<size_t> outAfter;
  // Out is emptied after each row, so every count shows what had been released by that point.
  auto drain = [&] {
    for (; !order.Out().empty(); order.Out().pop_front()) ids += order.Out().front().Hash;
  };
  for (const heldRowCase& r : rows) {
    LogEntry e;
    e.Hash = r.id;
    e.Committed = base::SysTime(std::chrono::seconds(r.time));
    e.Parents = r.parents;
    order.Add(std::move(e));
    drain();
    // This counts characters, which equals rows only while the ids released before End are one
    // letter long. B2 and t1 in the cases below go out at End.
    outAfter.push_back(ids.size());
  }
  // End releases the rows still waiting for older ones. After it nothing may be held, or rows
  // would be missing from the log.
  order.End();
  drain();
  EXPECT_EQ(order.Held(), 0u);
  return {ids, outAfter};
}

TEST(ChildrenFirst, NoParentBeforeItsChild) {
  struct Case {
    std::string name;
    std::vector<heldRowCase> rows;
    std::string want;
    // One count for each row fed in, taken before End. With falling times the last count is 2, and
    // "a" follows at End.
    std::vector<size_t> outAfter;
    // How many older rows must be listed before a row may go out. With a window of 3, x at time 10
    // leaves once y (9), m (5) and r (1) have come. A listed child still holds its parent back
    // beyond that.
    size_t window = 1;
  };
  const std::vector<Case> cases = {
      // Falling times: each row goes out as soon as an older one is listed.
      {"falling times", {{"c", 3, {"b"}}, {"b", 2, {"a"}}, {"a", 1, {}}}, "cba", {0, 1, 2}},
      // git lists A before its child B when their times are equal.
      {"equal times", {{"M", 5, {"A", "B"}}, {"A", 5, {"X"}}, {"B", 5, {"A"}}, {"X", 1, {}}}, "MBAX", {0, 0, 0, 3}},
      // Of rows with one time the line freed last goes on first: the side
      // line runs to its end before the main line goes on.
      {"a line as a run",
       {{"M", 5, {"A", "B"}}, {"A", 5, {"R"}}, {"B", 5, {"B2"}}, {"B2", 5, {"R"}}, {"R", 5, {}}},
       "MBB2AR",
       {0, 0, 0, 0, 0}},
      // The newer of two free rows goes first, whatever git's order.
      {"newest first", {{"x", 9, {"p"}}, {"y", 9, {"p"}}, {"p", 4, {}}}, "xyp", {0, 0, 2}},
      // A child whose clock ran behind, listed right after its parent, still goes first.
      {"skewed child next", {{"P", 100, {"R"}}, {"C", 50, {"P"}}, {"R", 40, {}}}, "CPR", {0, 0, 2}},
      // Parents outside the listed rows hold nothing back.
      {"parent outside", {{"a", 2, {"gone"}}, {"b", 1, {"gone"}}}, "ab", {0, 1}},
      // A merge dated before the tip it merges and listed after older rows:
      // the window of older rows keeps the tip back until the merge came.
      {"skewed child in the window",
       {{"t1", 20, {"r"}}, {"x", 10, {"r"}}, {"y", 9, {"r"}}, {"m", 5, {"t1"}}, {"r", 1, {}}},
       "xymt1r",
       {0, 0, 0, 0, 1},
       3},
      {"falling times, window of two", {{"c", 3, {"b"}}, {"b", 2, {"a"}}, {"a", 1, {}}}, "cba", {0, 0, 1}, 2},
  };
  for (const Case& k : cases) {
    auto [ids, outAfter] = childrenFirst(k.rows, k.window);
    EXPECT_EQ(ids, k.want) << k.name;
    EXPECT_EQ(outAfter, k.outAfter) << k.name;
  }
}

// Builds a raw record of nine fields. The id serves as the subject too, the refs are empty, and
// the one time is used for author and commit alike.
std::string record(const std::string& id, int time, const std::string& parents) {
  return id + "\x1fs\x1f" "A\x1f" "a@x\x1f" + std::to_string(time) + "\x1f" + parents + "\x1f" + id + "\x1f\x1f" +
         std::to_string(time) + "\x1e\n";
}

// git's "--skip" counts rows of git's own order, so the held order asks git
// for everything and skips its own rows.
TEST(LogReader, HeldOrderSkipsItsOwnRows) {
  const std::string out =
      record("M", 5, "A B") + record("A", 5, "X") + record("B", 5, "A") + record("X", 4, "") + record("Y", 3, "");
  fq::testing::FakeGit git;
  // The first call asks for skip 1 and count 2, yet git is given --skip=0 and no count. The plain
  // call passes its count of 5 on.
  git.Expect(logCmd({"--skip=0", "--all"}), out).Expect(logCmd({"--skip=0", "--max-count=5"}), out);
  auto r = git.Runner();
  auto page = Log(ctx::Background(), r, "", 1, 2, true, {}, LogOrder::ChildrenFirst);
  ASSERT_OK(page);
  // The held order is M, B, A, X, Y. Leaving out one row and taking two gives B and A.
  EXPECT_THAT(hashes(*page), ElementsAre("B", "A"));
  // git's own order, for comparison, lists A before its child B.
  auto plain = Log(ctx::Background(), r, "", 0, 5, false, {});
  ASSERT_OK(plain);
  EXPECT_THAT(hashes(*plain), ElementsAre("M", "A", "B", "X", "Y"));
}

TEST(LogReader, HeldPagesOfTheKeptProcessEqualOneWholeLog) {
  fq::testing::GitRepo repo;
  repo.Init();
  // One time for every commit: git's order lists parents before children.
  // Rounds of three topics of two commits each, forked from main and merged.
  std::string in;
  int mark = 0;
  // Appends one commit to the fast-import stream and returns its mark. Marks start at 1, so 0 can
  // mean "no parent" for both from and merge. The message is the mark's number, and its length
  // must match the data line, or the stream would be misread.
  auto commit = [&](const std::string& ref, int from, int merge) {
    const std::string msg = std::to_string(++mark);
    in += "commit " + ref + "\nmark :" + msg + "\ncommitter C <c@example.com> 1700000000 +0000\ndata " +
          std::to_string(msg.size()) + "\n" + msg + "\n";
    // from names the first parent and has to precede merge in the stream.
    if (from) in += "from :" + std::to_string(from) + "\n";
    if (merge) in += "merge :" + std::to_string(merge) + "\n";
    in += "\n";
    return mark;
  };
  int main = commit("refs/heads/main", 0, 0);
  // Each round adds six topic commits and three merges, so 16 rounds and the root make 145
  // commits.
  for (int round = 0; round < 16; ++round) {
    std::vector<int> tips;
    for (int t = 0; t < 3; ++t) {
      const std::string ref = "refs/heads/t" + std::to_string(t);
      // The inner call forks a commit from main and the outer one builds on it. The explicit from
      // matters after the first round: without it fast-import would go on from the topic's old
      // tip.
      tips.push_back(commit(ref, commit(ref, main, 0), 0));
    }
    for (int tip : tips) main = commit("refs/heads/main", main, tip);
  }
  in += "reset refs/heads/main\nfrom :" + std::to_string(main) + "\n\n";
  ASSERT_EQ(repo.Try({"fast-import", "--quiet"}, in).Exit, 0);
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto whole = Log(ctx::Background(), r, "", 0, 1000, true, {}, LogOrder::ChildrenFirst);
  ASSERT_OK(whole);
  // Guards the size of the test: if the window grew so far that two of them held this history, the
  // test would fail here.
  ASSERT_GT(whole->size(), 2 * ChildrenFirst::kWindow);
  // The row number of each id. All 145 commits fit in the count of 1000, so the lookup of a parent
  // finds its row.
  std::map<std::string, size_t> at;
  for (size_t i = 0; i < whole->size(); ++i) at[(*whole)[i].Hash] = i;
  for (const LogEntry& e : *whole)
    for (const std::string& p : e.Parents) EXPECT_LT(at.at(e.Hash), at.at(p)) << "a parent above its child " << e.Subject;
  // The skips cover the top, a place inside a page of 4, and a start deep in the history with 45
  // rows left.
  for (int skip : {0, 5, 100}) {
    auto reader = LogReader::Start(ctx::Background(), r, "", nullptr, skip, true, {}, LogOrder::ChildrenFirst);
    ASSERT_OK(reader);
    std::vector<LogEntry> paged;
    for (;;) {
      auto page = (*reader)->Next(ctx::Background(), 4);
      ASSERT_OK(page);
      if (page->empty()) break;
      paged.insert(paged.end(), page->begin(), page->end());
    }
    EXPECT_EQ(hashes(paged), hashes(std::vector<LogEntry>(whole->begin() + skip, whole->end()))) << skip;
    // Skipped rows count towards the position, so it ends at 145 for every skip.
    EXPECT_EQ((*reader)->Position(), static_cast<int>(whole->size()));
  }
}

TEST(HasCommitGraph, OneFileOrAChainInTheCommonDir) {
  fq::testing::GitRepo repo;
  repo.Init();
  repo.CommitFile("a", "1", "one");
  const std::string common = (repo / ".git").string();
  Repo main, worktree;
  main.GitDir = common;
  // This directory is never created, so a true answer for the worktree has to come from CommonDir.
  // The main repository leaves CommonDir empty and is found by GitDir.
  worktree.GitDir = common + "/worktrees/w";
  worktree.CommonDir = common;
  EXPECT_FALSE(HasCommitGraph(main));
  repo.Git({"commit-graph", "write", "--reachable"});
  EXPECT_TRUE(HasCommitGraph(main));
  EXPECT_TRUE(HasCommitGraph(worktree));
  // With the single file gone, only the chain can make the next answer true.
  std::filesystem::remove(repo / ".git/objects/info/commit-graph");
  repo.Git({"commit-graph", "write", "--reachable", "--split"});
  ASSERT_TRUE(std::filesystem::exists(repo / ".git/objects/info/commit-graphs/commit-graph-chain"));
  EXPECT_TRUE(HasCommitGraph(worktree));
  // With neither directory set the answer is false.
  EXPECT_FALSE(HasCommitGraph(Repo{}));
}

// Git's own files, one and a chain of layers, and files git did not write.
TEST(CommitGraphCommits, CountsTheFanOutOfEveryLayer) {
  fq::testing::GitRepo repo;
  repo.Init();
  for (int i = 0; i < 5; ++i) repo.CommitFile("a", std::to_string(i), "c" + std::to_string(i));
  Repo r;
  r.GitDir = (repo / ".git").string();
  EXPECT_EQ(CommitGraphCommits(r), 0u);
  repo.Git({"commit-graph", "write", "--reachable"});
  EXPECT_EQ(CommitGraphCommits(r), 5u);
  std::filesystem::remove(repo / ".git/objects/info/commit-graph");
  repo.Git({"commit-graph", "write", "--reachable", "--split"});
  for (int i = 5; i < 8; ++i) repo.CommitFile("a", std::to_string(i), "c" + std::to_string(i));
  // no-merge keeps the new layer separate, so the count must add 5 commits from the first and 3
  // from the second.
  repo.Git({"commit-graph", "write", "--reachable", "--split=no-merge"});
  ASSERT_EQ(base::Split(repo.Read(".git/objects/info/commit-graphs/commit-graph-chain"), '\n').size(), 3u)
      << "two layers and the last line's end";
  EXPECT_EQ(CommitGraphCommits(r), 8u);

  // A chain line that is a path and not the id of a layer yields a count of 0.
  fq::testing::WriteFile(repo / ".git/objects/info/commit-graphs/commit-graph-chain", "../../../../etc/passwd\n");
  EXPECT_EQ(CommitGraphCommits(r), 0u);
  // The chain file keeps its bad line during this loop, so an unreadable single file leaves no
  // other source for a count.
  for (const std::string bad : {"", "CGPH", "CGPH\x01\x01\x05\x00short", "PACK\x01\x01\x00\x00"}) {
    fq::testing::WriteFile(repo / ".git/objects/info/commit-graph", bad);
    EXPECT_EQ(CommitGraphCommits(r), 0u) << bad.size();
  }
}

TEST(Log, SubjectListOfARange) {
  fq::testing::RunCommandTable({
      {"range", [](auto& c, auto& r) { EXPECT_EQ(SubjectList(c, r, "v1..HEAD").value(), "- b (2)\n- a (1)"); },
       {"log", "--no-merges", "-n", "500", "--pretty=format:- %s (%h)", "v1..HEAD"}, "- b (2)\n- a (1)\n"},
  });
  // No command is expected here: "--all" is refused as a range, since git would take it for an
  // option.
  fq::testing::FakeGit none;
  EXPECT_FALSE(SubjectList(ctx::Background(), none.Runner(), "--all").ok());
}

}  // namespace
}  // namespace fq::git
