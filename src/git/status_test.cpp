// Tests of the status and numstat parsers and of the status read on real git.
#include "git/status.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "git/diff.h"
#include "git/index.h"
#include "testing/fakerunner.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

using namespace std::string_literals;

// Each row gives raw output and the whole branch state expected of it. The s suffix matters: a
// plain literal turned into a string would end at its first NUL. The "+x -2" row shows that a bad
// word leaves Ahead at 0 without stopping Behind from being read.
TEST(ParseStatus, HeadersSetBranchState) {
  struct Case {
    std::string out;
    std::string branch, upstream, oid;
    int ahead, behind;
    bool detached, unborn;
  } cases[] = {
      {""s, "", "", "", 0, 0, false, false},
      {"# branch.oid (initial)\0# branch.head main\0"s, "main", "", "", 0, 0, false, true},
      {"# branch.oid abc\0# branch.head (detached)\0"s, "", "", "abc", 0, 0, true, false},
      {"# branch.oid abc\0# branch.head dev\0# branch.upstream origin/dev\0# branch.ab +3 -2\0"s, "dev",
       "origin/dev", "abc", 3, 2, false, false},
      {"# branch.ab +x -2\0"s, "", "", "", 0, 2, false, false},
      {"# branch.unknown value\0#nospace\0"s, "", "", "", 0, 0, false, false},
  };
  for (const auto& c : cases) {
    Status st = ParseStatus(c.out);
    EXPECT_EQ(st.Branch, c.branch) << c.out;
    EXPECT_EQ(st.Upstream, c.upstream);
    EXPECT_EQ(st.Head, c.oid);
    EXPECT_EQ(st.Ahead, c.ahead);
    EXPECT_EQ(st.Behind, c.behind);
    EXPECT_EQ(st.Detached, c.detached);
    EXPECT_EQ(st.Unborn, c.unborn);
    // Headers alone must not create rows, not even "#nospace", which lacks the blank of a header
    // and falls to the unknown records.
    EXPECT_TRUE(st.Files.empty());
  }
}

TEST(ParseStatus, EntriesOfEveryKind) {
  // Ten records plus one old path. "1 short" has too few fields and "X unknown" no known kind, so
  // eight rows are left. The suffix on any one piece applies to the whole joined literal.
  std::string out =
      "1 .M N... 100644 100644 100644 aaa bbb dir/a file.txt\0"s
      "2 R. N... 100644 100644 100644 ccc ddd R100 new name.txt\0old name.txt\0"s
      "1 M. S.M. 160000 160000 160000 eee fff sub\0"s
      "1 .M N... 160000 100644 100644 eee fff gitlink\0"s
      "u UU N... 100644 100644 100644 100644 o1 o2 o3 conflict me.txt\0"s
      "? untracked file.txt\0"s
      "! ignored.log\0"s
      "1 short\0"s
      "X unknown\0"s
      "2 R. N... 100644 100644 100644 ccc ddd R090 last.txt\0"s;
  Status st = ParseStatus(out);
  ASSERT_EQ(st.Files.size(), 8u);
  const FileStatus& m = st.Files[0];
  // The blank in the name must survive the split at blanks.
  EXPECT_EQ(m.Path, "dir/a file.txt");
  EXPECT_EQ(m.Index, U'.');
  EXPECT_EQ(m.Worktree, U'M');
  EXPECT_EQ(m.OIDIndex, "aaa");
  EXPECT_EQ(m.OIDWorktree, "bbb");
  EXPECT_FALSE(m.Submodule);
  const FileStatus& r = st.Files[1];
  EXPECT_EQ(r.Path, "new name.txt");
  // The old name came as a record of its own and must not show up as a row, which the count of
  // eight above also checks.
  EXPECT_EQ(r.OrigPath, "old name.txt");
  EXPECT_EQ(r.Score, "R100");
  EXPECT_EQ(r.Index, U'R');
  EXPECT_EQ(r.Worktree, U'.');
  // This row is marked by its "S.M." field as well as its modes; the next says "N..." and is known
  // by the single mode 160000.
  EXPECT_TRUE(st.Files[2].Submodule);
  EXPECT_TRUE(st.Files[3].Submodule);
  const FileStatus& u = st.Files[4];
  EXPECT_TRUE(u.Conflict);
  EXPECT_EQ(u.Path, "conflict me.txt");
  EXPECT_EQ(u.Index, U'U');
  EXPECT_EQ(u.Worktree, U'U');
  EXPECT_EQ(u.ModeIndex, "100644");
  // A conflict has three ids, one per stage, and the parser keeps none of them.
  EXPECT_TRUE(u.OIDIndex.empty());
  EXPECT_TRUE(st.Files[5].Untracked);
  EXPECT_EQ(st.Files[5].Path, "untracked file.txt");
  EXPECT_EQ(st.Files[5].Index, U'?');
  EXPECT_TRUE(st.Files[6].Ignored);
  EXPECT_EQ(st.Files[6].Worktree, U'!');
  // Follows the two dropped records, so it also shows that they did not put the parser out of
  // step.
  EXPECT_EQ(st.Files[7].Path, "last.txt");
  EXPECT_EQ(st.Files[7].OrigPath, "");  // the empty piece after the final NUL
}

TEST(ParseStatus, CountsFollowEntryKinds) {
  // One record per kind: the conflict counts only as conflicted, "? u" as unstaged, "MM" on both
  // sides and "A." as staged. That makes 1 conflicted, 2 staged and 2 unstaged.
  Status st = ParseStatus(
      "u UU N... 100644 100644 100644 100644 o1 o2 o3 c\0"
      "? u\0"
      "1 MM N... 100644 100644 100644 a b both\0"
      "1 A. N... 000000 100644 100644 a b added\0"s);
  auto n = st.Counts();
  EXPECT_EQ(n.Conflicted, 1);
  EXPECT_EQ(n.Staged, 2);
  EXPECT_EQ(n.Unstaged, 2);
  // ParseStatus gives a missing letter '.', so a zero letter has to be set by hand to reach that
  // case in Counts.
  FileStatus zero;
  zero.Index = 0;
  zero.Worktree = 'M';
  st.Files = {zero};
  EXPECT_EQ(st.Counts().Staged, 0);
  EXPECT_EQ(st.Counts().Unstaged, 1);
}

TEST(ParseNumStat, CountsBinaryAndRenames) {
  // Holds a plain record, a binary one, one with a bad number, a rename, a rename onto the same
  // name, and a second record for a.txt.
  auto m = ParseNumStat("3\t1\ta.txt\0-\t-\timg.png\0x\t2\tbad.txt\0"
                        "5\t0\t\0old.txt\0new.txt\0"
                        "1\t1\t\0same\0same\0"
                        "2\t2\ta.txt\0"s);
  EXPECT_EQ(m["a.txt"].Additions, 2);  // the later record wins
  EXPECT_TRUE(m["img.png"].Binary);
  EXPECT_EQ(m["img.png"].Additions, 0);
  // "x" is no number and gives 0, while the deletions beside it are still read.
  EXPECT_EQ(m["bad.txt"].Additions, 0);
  EXPECT_EQ(m["bad.txt"].Deletions, 2);
  EXPECT_EQ(m["new.txt"].Additions, 5);
  EXPECT_EQ(m["old.txt"].Additions, 5);
  EXPECT_EQ(m["same"].Additions, 1);
  // operator[] adds a missing key, so checking the size after the lookups also proves that none of
  // those names was absent.
  EXPECT_EQ(m.size(), 6u);
  // A rename record without its two path pieces stores nothing.
  EXPECT_TRUE(ParseNumStat("9\t9\t\0only-one"s).empty());
}

TEST(ReadStatus, RealRepositoryWithRenameConflictAndUntracked) {
  fq::testing::GitRepo repo;
  repo.Init();
  repo.CommitFile("old name.txt", "one\ntwo\nthree\n", "base");
  // git mv stages the rename, so it shows as one row with both names. notes.txt is staged and then
  // changed again, which gives it a letter on each side.
  repo.Git({"mv", "old name.txt", "new name.txt"});
  repo.Write("sub dir/untracked file.txt", "x\n");
  repo.Write("notes.txt", "n\n");
  repo.Git({"add", "notes.txt"});
  repo.Write("notes.txt", "changed\n");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto st = ReadStatus(ctx::Background(), r);
  ASSERT_OK(st);
  EXPECT_EQ(st->Branch, "main");
  EXPECT_EQ(st->Head, repo.Head());
  // Three rows: the rename, notes.txt and the untracked file, which is listed itself instead of
  // its folder.
  ASSERT_EQ(st->Files.size(), 3u);
  EXPECT_EQ(st->Files[0].Path, "new name.txt");
  EXPECT_EQ(st->Files[0].OrigPath, "old name.txt");
  EXPECT_EQ(st->Files[1].Path, "notes.txt");
  EXPECT_EQ(st->Files[1].Index, U'A');
  EXPECT_EQ(st->Files[1].Worktree, U'M');
  EXPECT_TRUE(st->Files[2].Untracked);
  EXPECT_EQ(st->Files[2].Path, "sub dir/untracked file.txt");

  auto staged = NumStat(ctx::Background(), r, true);
  ASSERT_OK(staged);
  // The index adds the one line "n"; the work tree then replaces it, which is the one deletion
  // checked further down.
  EXPECT_EQ((*staged)["notes.txt"].Additions, 1);
  // count() is used because operator[] would insert the name it is asked about.
  EXPECT_EQ(staged->count("new name.txt"), 1u);
  EXPECT_EQ(staged->count("old name.txt"), 1u);
  auto work = NumStat(ctx::Background(), r, false);
  ASSERT_OK(work);
  EXPECT_EQ((*work)["notes.txt"].Deletions, 1);
}

// Counting named paths counts those alone, each taken as written (a name
// with a glob's star is not a pattern), and a rename by both its names.
TEST(NumStat, NamedPathsOnly) {
  fq::testing::GitRepo repo;
  repo.Init();
  repo.CommitFile("a.txt", "1\n", "base");
  // A file really named "*.txt": read as a pattern, that name would match a.txt too.
  repo.CommitFile("*.txt", "1\n", "star");
  repo.CommitFile("old.txt", "one\ntwo\nthree\n", "old");
  repo.Write("a.txt", "2\n");
  repo.Write("*.txt", "2\n3\n");
  repo.Git({"mv", "old.txt", "new.txt"});
  repo.Write("new.txt", "one\ntwo\nthree\nfour\n");
  // Staging new.txt leaves it equal to the index, so only a.txt and "*.txt" differ in the work
  // tree. The last check of this test counts on those two.
  repo.Git({"add", "new.txt"});
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto work = NumStat(ctx::Background(), r, false, {"*.txt"});
  ASSERT_OK(work);
  EXPECT_EQ(work->size(), 1u) << "the star names one file, not every .txt";
  EXPECT_EQ((*work)["*.txt"].Additions, 2);
  // With both names git can pair the rename and counts only the added "four". Given new.txt alone,
  // it would see a new file with 4 additions.
  auto staged = NumStat(ctx::Background(), r, true, {"new.txt", "old.txt"});
  ASSERT_OK(staged);
  EXPECT_EQ((*staged)["new.txt"].Additions, 1) << "counted as the rename, not as a new file";
  EXPECT_EQ(NumStat(ctx::Background(), r, false, {})->size(), 2u) << "no names: every change";
}

TEST(NumStat, AFolderNameCountsWhatItHoldsAtAnyDepth) {
  fq::testing::GitRepo repo;
  repo.Init();
  // "dx/" shares its first letter with "d/" and must stay out, e.txt is asked for by its own name,
  // and d/sub/b.txt tests the depth.
  for (const char* p : {"d/a.txt", "d/sub/b.txt", "dx/c.txt", "e.txt"}) repo.CommitFile(p, "1\n", p);
  for (const char* p : {"d/a.txt", "d/sub/b.txt", "dx/c.txt", "e.txt"}) repo.Write(p, "2\n");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto work = NumStat(ctx::Background(), r, false, {"d/", "e.txt"});
  ASSERT_OK(work);
  std::vector<std::string> counted;
  for (const auto& [path, s] : *work) counted.push_back(path);
  // The map has no fixed order, so the names are sorted before the comparison.
  std::sort(counted.begin(), counted.end());
  EXPECT_EQ(counted, (std::vector<std::string>{"d/a.txt", "d/sub/b.txt", "e.txt"})) << "not dx/, whose name only starts the same";
}

// With NUL-terminated records a line feed is part of the name.
TEST(ReadStatus, NamesEndingInALineFeed) {
  // Each name ends in a line feed right before its NUL; a parser that trimmed line ends would lose
  // it.
  Status parsed = ParseStatus("1 .M N... 100644 100644 100644 1111 2222 m\n\0? n\n\0"s);
  ASSERT_EQ(parsed.Files.size(), 2u);
  EXPECT_EQ(parsed.Files[0].Path, "m\n");
  EXPECT_EQ(parsed.Files[1].Path, "n\n");
  EXPECT_EQ(ParseNumStat("1\t0\tm\n\0"s).count("m\n"), 1u);

  fq::testing::GitRepo repo;
  repo.Init();
  repo.CommitFile("m\n", "1\n", "base");
  repo.Write("m\n", "2\n");
  repo.Write("n\n", "x\n");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto st = ReadStatus(ctx::Background(), r);
  ASSERT_OK(st);
  ASSERT_EQ(st->Files.size(), 2u);
  EXPECT_EQ(st->Files[0].Path, "m\n");
  EXPECT_EQ(st->Files[1].Path, "n\n");
  EXPECT_TRUE(st->Files[1].Untracked);
  auto work = NumStat(ctx::Background(), r, false);
  ASSERT_OK(work);
  EXPECT_EQ((*work)["m\n"].Additions, 1);
  // The parsed path goes straight back to git, which finds the file only if the line feed is still
  // in the name.
  ASSERT_OK(StageFile(ctx::Background(), r, st->Files[1].Path));
  // The "?" matches one character, here the line feed, and -z makes git print the name unquoted.
  EXPECT_EQ(repo.Git({"ls-files", "-z", "--", "n?"}), "n\n"s + '\0');
}

// The index's own file, to tell whether a read wrote it: git writes a new
// index beside the old one and renames it over.
struct indexFile {
  // A file renamed into place normally has another inode. The time is compared as well because a
  // freed inode number can be used again.
  ino_t ino = 0;
  int64_t mtimeNs = 0;
  friend bool operator==(const indexFile&, const indexFile&) = default;
};
indexFile indexOf(const fq::testing::GitRepo& repo) {
  // Zeroed first, so a failed stat reports a failure and returns zeros rather than stray values.
  struct stat st {};
  EXPECT_EQ(::stat((repo / ".git/index").c_str(), &st), 0);
  // Seconds and nanoseconds are joined in one 64-bit number, so two writes within the same second
  // can still differ.
  return {st.st_ino, static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// The reads a change list and its shown diff make leave the index alone
// when files were touched without a change: a write there is a change the
// repository watch reloads for.
TEST(ReadStatus, ReadsOfATouchedTreeLeaveTheIndexAsItWas) {
  namespace fs = std::filesystem;
  fq::testing::GitRepo repo;
  repo.Init();
  repo.CommitFile("a.txt", "one\n", "first");
  repo.CommitFile("b.txt", "two\n", "second");
  // A real change beside the touched file, so the reads have something to report and to show.
  repo.Write("b.txt", "two\nchanged\n");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  // Same content, a newer time: the index's file times no longer match.
  fs::last_write_time(repo / "a.txt", fs::last_write_time(repo / "a.txt") + std::chrono::seconds(5));
  // Taken after the setup, whose commits write the index themselves.
  const indexFile before = indexOf(repo);
  DiffOptions shown;
  shown.Path = "b.txt";
  // The lambdas hold `r` and `shown` by reference and run only in the loop below, while both are
  // still alive.
  const std::vector<std::pair<const char*, std::function<bool()>>> reads = {
      {"status", [&] { return ReadStatus(ctx::Background(), r).ok(); }},
      {"numstat", [&] { return NumStat(ctx::Background(), r, false).ok(); }},
      {"staged numstat", [&] { return NumStat(ctx::Background(), r, true).ok(); }},
      {"shown diff", [&] { return ReadDiffText(ctx::Background(), r, shown, false).ok(); }},
      {"shown diff with records", [&] { return ReadDiffText(ctx::Background(), r, shown, true).ok(); }},
      {"file patch", [&] { return FilePatchText(ctx::Background(), r, "b.txt", false).ok(); }},
  };
  for (const auto& [name, read] : reads) {
    EXPECT_TRUE(read()) << name;
    // Every read is compared with the same first state, so once one of them writes the index,
    // those after it fail too. The first name reported is the one to look at.
    EXPECT_TRUE(indexOf(repo) == before) << "the index was written by the " << name;
  }
  // The touched file still reads as unchanged, the changed one as changed.
  auto work = NumStat(ctx::Background(), r, false);
  ASSERT_OK(work);
  EXPECT_EQ(work->count("a.txt"), 0u);
  EXPECT_EQ(work->count("b.txt"), 1u);
  // A command that writes refreshes the index as before.
  EXPECT_OK(r.RunOK(ctx::Background(), {"add", "a.txt"}));
  // The counter-check: it proves that indexOf can see a write. Without it the loop would pass even
  // if the comparison noticed nothing.
  EXPECT_FALSE(indexOf(repo) == before);
}

TEST(ReadStatus, UnbornAndFailure) {
  fq::testing::GitRepo repo;
  // No commit is made, so git reports "(initial)" as the id; Head has to stay empty while the
  // branch name is already known.
  repo.Init("trunk");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto st = ReadStatus(ctx::Background(), r);
  ASSERT_OK(st);
  EXPECT_TRUE(st->Unborn);
  EXPECT_EQ(st->Branch, "trunk");
  EXPECT_TRUE(st->Head.empty());

  fq::testing::TempDir plain;
  r.Dir = plain.str();
  // Stops git from searching the folders above the temporary one, where a repository would make
  // the status succeed.
  r.Env.push_back("GIT_CEILING_DIRECTORIES=" + plain.path().parent_path().string());
  auto bad = ReadStatus(ctx::Background(), r);
  ASSERT_FALSE(bad.ok());
  auto* ce = bad.error().As<CommandError>();
  ASSERT_NE(ce, nullptr);
  // 128 is the code git exits with on a fatal error, here for a folder outside a repository.
  EXPECT_EQ(ce->ExitCode, 128);
}

TEST(IgnoredFiles, ArgumentsAndNestedRepository) {
  {
    fq::testing::FakeGit git;
    // The canned output has an empty piece in the middle, which must not become a path.
    git.Expect({"--no-optional-locks", "ls-files", "-z", "--others", "--ignored", "--exclude-standard"},
               "a.log\0\0b/\0"s);
    EXPECT_EQ(IgnoredFiles(ctx::Background(), git.Runner()).value(), (std::vector<std::string>{"a.log", "b/"}));
  }
  fq::testing::GitRepo repo;
  repo.Init();
  repo.Write(".gitignore", "*.log\nnested/\n");
  repo.CommitFile("kept.txt", "x\n", "first");
  repo.Write("a.log", "x");
  // A repository inside an ignored folder: git names it once as "nested/" and does not list
  // inner.txt.
  repo.Git({"init", "-q", "nested"});
  repo.Write("nested/inner.txt", "x");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto ignored = IgnoredFiles(ctx::Background(), r);
  ASSERT_OK(ignored);
  EXPECT_THAT(*ignored, ::testing::UnorderedElementsAre("a.log", "nested/"));
}

TEST(IgnoredFiles, UnderPathsReadLiterally) {
  fq::testing::GitRepo repo;
  repo.Init();
  repo.Write(".gitignore", "*.log\n");
  repo.CommitFile("kept.txt", "x\n", "first");
  repo.Write("a*.log", "x");
  repo.Write("ab.log", "x");
  repo.Write("d/c.log", "x");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  // "a*.log" must find only the file with the star in its name, not ab.log, while the folder "d"
  // stands for what it holds.
  auto ignored = IgnoredFilesUnder(ctx::Background(), r, {"a*.log", "d"});
  ASSERT_OK(ignored);
  EXPECT_THAT(*ignored, ::testing::UnorderedElementsAre("a*.log", "d/c.log"));
}

TEST(StreamUntrackedFiles, FullNamesFromTheTop) {
  fq::testing::GitRepo repo;
  repo.Init();
  repo.Write(".gitignore", "*.log\n");
  repo.CommitFile("sub/kept.txt", "x\n", "first");
  repo.Write("sub/new.txt", "x");
  repo.Write("sub/skip.log", "x");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  // Run from the subfolder, where git would print "new.txt" without --full-name; the expected
  // "sub/new.txt" shows that the option is passed.
  r.Dir = repo.Str() + "/sub";
  std::vector<std::string> lines;
  ASSERT_OK(StreamUntrackedFiles(ctx::Background(), r, [&](std::string_view l) {
    lines.emplace_back(l);
    return true;
  }));
  EXPECT_EQ(lines, std::vector<std::string>{"sub/new.txt"});
}

TEST(UntrackedEntries, FoldersAsOneEntryAndIgnoredFiles) {
  // These rows check the exact arguments against canned output. Its length is given (7 and 6
  // bytes) because a string built from the bare literal would end at the first NUL.
  fq::testing::RunCommandTable({
      {"entries", [](auto& c, auto& r) {
         EXPECT_EQ(UntrackedEntries(c, r).value(), (std::vector<std::string>{"a", "dir/"}));
       },
       {"ls-files", "-z", "--others", "--directory", "--exclude-standard"}, std::string("a\0dir/\0", 7)},
      {"ignored too", [](auto& c, auto& r) { EXPECT_EQ(UntrackedAndIgnoredFiles(c, r).value().size(), 1u); },
       {"ls-files", "-z", "--others"}, std::string("x.log\0", 6)},
  });
  fq::testing::GitRepo repo;
  repo.Init();
  repo.Write(".gitignore", "*.log\n");
  repo.Commit("ignore");
  repo.Write("new/a.txt", "a\n");
  repo.Write("b.log", "b\n");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto c = ctx::Background();
  // new/ holds no tracked file and comes as one entry; b.log is ignored and left out. The call
  // after it lists both files by name.
  EXPECT_EQ(UntrackedEntries(c, r).value(), std::vector<std::string>{"new/"});
  auto all = UntrackedAndIgnoredFiles(c, r).value();
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{"b.log", "new/a.txt"}));
}

}  // namespace
}  // namespace fq::git
