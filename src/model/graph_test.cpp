// Tests of the commit graph lanes.
#include "model/graph.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "testing/gitrepo.h"

namespace fq::model {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(GraphGlyphs, LanesOfTypicalShapes) {
  EXPECT_THAT(GraphGlyphs({"c", "b", "a"}, {{"b"}, {"a"}, {}}), ElementsAre("*", "*", "*"));
  // A merge and its two sides meeting again at a root.
  EXPECT_THAT(GraphGlyphs({"M", "A", "B", "C"}, {{"A", "B"}, {"C"}, {"C"}, {}}),
              ElementsAre("* |", "* |", "| *", "* *"));
  // Two unrelated tips.
  EXPECT_THAT(GraphGlyphs({"x", "y", "px"}, {{"px"}, {"py"}, {}}), ElementsAre("*", "| *", "* |"));
  // Missing parent lists: every commit stands alone.
  EXPECT_THAT(GraphGlyphs({"a", "b"}, {{"b"}}), ElementsAre("*", "*"));
  EXPECT_THAT(GraphGlyphs({}, {}), IsEmpty());
  // A parent outside the list keeps its lane to the end.
  EXPECT_THAT(GraphGlyphs({"a", "b", "c"}, {{"elsewhere"}, {"c"}, {}}), ElementsAre("*", "| *", "| *"));
  // An emptied middle slot draws blank until the slots right of it empty too.
  EXPECT_THAT(GraphGlyphs({"m", "r1", "t", "x"}, {{"r1", "t"}, {}, {"x"}, {}}),
              ElementsAre("* |", "* |", "  *", "  *"));
}

TEST(GraphGlyphs, ParentListedBeforeItsChildEndsTheLane) {
  // Rows as git's default order gives them when commit times tie: A is listed
  // before its child B, so B's lane has nothing left to lead to.
  EXPECT_THAT(GraphGlyphs({"M", "A", "B", "X"}, {{"A", "B"}, {"X"}, {"A"}, {}}),
              ElementsAre("* |", "* |", "| *", "*"));
  // A further parent drawn already opens no lane either.
  EXPECT_THAT(GraphGlyphs({"P", "M", "Q"}, {{"Q"}, {"Q", "P"}, {}}), ElementsAre("*", "| *", "* *"));
}

TEST(GraphGlyphs, BranchLineTakesLeftmostFreeLane) {
  // q frees the middle lane; the merge p1's second parent u reuses it.
  EXPECT_THAT(GraphGlyphs({"T1", "T2", "q", "p1", "u", "r", "s"},
                          {{"p1"}, {"q", "r"}, {}, {"s", "u"}, {}, {}, {}}),
              ElementsAre("*", "| * |", "| * |", "* | |", "| * |", "|   *", "*"));
}

// A real history whose commits all carry one time: git lists a parent before
// its child, and the page's graph must still close every lane.
TEST(GraphGlyphs, RealHistoryWithTiedCommitTimes) {
  fq::testing::GitRepo repo;
  repo.Init();
  auto commit = [&](const std::string& msg) {
    auto out = repo.Try({"commit", "-q", "--allow-empty", "-m", msg});
    EXPECT_EQ(out.Exit, 0) << out.Stderr;
    return repo.Head();
  };
  commit("X");
  std::string a = commit("A");
  commit("B");
  repo.Git({"checkout", "-q", a});
  repo.Git({"merge", "-q", "--no-ff", "-m", "M", "main"});
  std::vector<std::string> ids;
  std::vector<std::vector<std::string>> parents;
  std::string subjects;
  // One line per commit: id, blank, parent ids, blank, one-letter subject.
  std::istringstream log(repo.Git({"log", "--format=%H %s %P"}));
  for (std::string line; std::getline(log, line);) {
    std::istringstream words(line);
    std::string id, subject;
    words >> id >> subject;
    ids.push_back(id);
    subjects += subject;
    parents.emplace_back();
    for (std::string p; words >> p;) parents.back().push_back(p);
  }
  ASSERT_EQ(subjects, "MABX");  // A before its child B
  auto rows = GraphGlyphs(ids, parents);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows.back(), "*");
  EXPECT_EQ(rows[2], "| *");
}

TEST(AnnotateCommitGraph, FillsRowsInPlace) {
  std::vector<CommitInfo> rows(2);
  rows[0].Hash = "b";
  rows[0].Parents = {"a"};
  rows[1].Hash = "a";
  AnnotateCommitGraph(rows);
  EXPECT_EQ(rows[0].Graph, "*");
  EXPECT_EQ(rows[1].Graph, "*");
  std::vector<CommitInfo> none;
  AnnotateCommitGraph(none);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(padGraph({}), "*");
}

}  // namespace
}  // namespace fq::model
