// Tests of the short-status parser and of readings from real repositories.
#include "projects/stats.h"

#include "projects/scan.h"
#include "testing/gitrepo.h"
#include "testing/planted.h"
#include "testing/testing.h"

namespace fq::projects {
namespace {

// Checks the status parser on fixed texts, then statOf on real repositories, including ones it
// cannot read. The last test reads and inspects a planted repository and requires that no program
// named in its configuration runs and that its index keeps its bytes.
TEST(ParsePorcelainBranch, Headers) {
  struct Case {
    std::string out;
    bool upstream;
    int ahead, behind, dirty;
    bool detached;
  };
  const Case cases[] = {
      {"## main...origin/main [ahead 2, behind 1]\n M a\n?? b\nUU c\n", true, 2, 1, 3, false},
      {"## main...origin/main [gone]\n", true, 0, 0, 0, false},
      {"## main...origin/main [behind 7]\n", true, 0, 7, 0, false},
      {"## main...origin/main [ahead x]\n", true, 0, 0, 0, false},
      {"## main\n M a\n", false, 0, 0, 1, false},
      {"## No commits yet on main\n", false, 0, 0, 0, false},
      {"## HEAD (no branch)\n M a\n D b\n", false, 0, 0, 2, true},
      {" M a\n## main...o/main [ahead 1]\n", false, 0, 0, 0, false},
      {"## main\n\n \n", false, 0, 0, 0, false},
      {"", false, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    RepoStat st = parsePorcelainBranch(c.out);
    EXPECT_EQ(st.Upstream, c.upstream) << c.out;
    EXPECT_EQ(st.Ahead, c.ahead) << c.out;
    EXPECT_EQ(st.Behind, c.behind) << c.out;
    EXPECT_EQ(st.Dirty, c.dirty) << c.out;
    EXPECT_EQ(st.DetachedHead, c.detached) << c.out;
    EXPECT_FALSE(st.NotRepo);
  }
}

TEST(StatOf, ReadsARealRepository) {
  testing::GitRepo origin;
  origin.InitBare("main");
  testing::GitRepo repo;
  repo.Init("main");
  repo.CommitFile("a.txt", "a\n", "first");
  repo.Git({"remote", "add", "origin", origin.Str()});
  // The -u option sets the upstream; without it the header would carry no "..." part and no
  // counts. The commit made afterwards is the one ahead.
  repo.Git({"push", "-u", "origin", "main"});
  repo.CommitFile("b.txt", "b\n", "second");
  repo.Write("a.txt", "changed\n");
  repo.Write("new file.txt", "n\n");

  auto before = std::chrono::system_clock::now();
  auto [st, ok] = statOf(ctx::Background(), "git", repo.Str());
  ASSERT_TRUE(ok);
  EXPECT_TRUE(st.Upstream);
  EXPECT_EQ(st.Ahead, 1);
  EXPECT_EQ(st.Behind, 0);
  // The changed a.txt and the untracked file; b.txt is committed and does not count.
  EXPECT_EQ(st.Dirty, 2);
  EXPECT_FALSE(st.DetachedHead);
  EXPECT_GE(st.Read, before);

  repo.Git({"checkout", "--detach", "HEAD"});
  auto [detached, ok2] = statOf(ctx::Background(), "git", repo.Str());
  ASSERT_TRUE(ok2);
  EXPECT_TRUE(detached.DetachedHead);
}

// Covers a folder that is no repository, a git binary that does not exist and a context cancelled
// beforehand.
TEST(StatOf, FailuresMakeNoReading) {
  testing::TempDir dir;
  EXPECT_FALSE(statOf(ctx::Background(), "git", dir.str()).second);
  EXPECT_FALSE(statOf(ctx::Background(), (dir / "no-such-git").string(), dir.str()).second);
  testing::GitRepo repo;
  repo.Init("main");
  auto c = ctx::WithCancel(ctx::Background());
  c.Cancel();
  EXPECT_FALSE(statOf(c, "git", repo.Str()).second);
}

// A repository found under a scanned folder was never opened: reading it for
// the catalogue runs none of the programs its configuration names and leaves
// its index as it was.
TEST(StatOf, AnUnopenedRepositoryRunsNothingAndKeepsItsIndex) {
  testing::PlantedRepo planted;
  // Kept from before the first reading because git status may rewrite the index to refresh its
  // file times.
  const std::string index = planted.IndexBytes();
  auto [st, ok] = statOf(ctx::Background(), "git", planted.Str());
  EXPECT_TRUE(ok);
  EXPECT_EQ(st.Dirty, 0);
  planted.Touch();
  Repo r = inspect(planted.Str());
  EXPECT_EQ(r.Branch, "main");
  EXPECT_EQ(GitToplevel(planted.Str()), r.Path);
  // An empty list means that none of the planted programs left a trace during the reading, inspect
  // or GitToplevel.
  EXPECT_EQ(planted.Canaries(), std::vector<std::string>{});
  EXPECT_EQ(planted.IndexBytes(), index);
}

}  // namespace
}  // namespace fq::projects
