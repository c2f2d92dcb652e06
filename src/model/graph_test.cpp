// Tests of the commit graph lanes.
#include "model/graph.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
