// Tests of the commit graph lanes.
#include "model/graph.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "base/text.h"
#include "testing/gitrepo.h"

namespace fq::model {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each case: rows as git lists them (id, parents) and the glyph row of each.
struct graphShapeCase {
  std::string name;
  std::vector<std::string> ids;
  std::vector<std::vector<std::string>> parents;
  std::vector<std::string> rows;
};

TEST(GraphGlyphs, EdgesOfSmallHistories) {
  const std::vector<graphShapeCase> cases = {
      {"linear", {"c", "b", "a"}, {{"b"}, {"a"}, {}}, {"v", "*", "^"}},
      // B's lane joins A's lane towards C below B instead of running on past it.
      {"four-commit merge", {"M", "A", "B", "C"}, {{"A", "B"}, {"C"}, {"C"}, {}}, {"v \\", "* |", "+ ^", "^"}},
      {"merge, side listed first", {"M", "B", "A", "C"}, {{"A", "B"}, {"C"}, {"C"}, {}},
       {"v \\", "| *", "^ +", "  ^"}},
      {"octopus", {"O", "A", "B", "C", "R"}, {{"A", "B", "C"}, {"R"}, {"R"}, {"R"}, {}},
       {"v \\ \\", "* | |", "+ ^ |", "+   ^", "^"}},
      // Two merges of the same two commits: the second joins both lanes of the first.
      {"criss-cross", {"M1", "M2", "A", "B", "R"}, {{"A", "B"}, {"B", "A"}, {"R"}, {"R"}, {}},
       {"v \\", "+ + o", "* |", "+ ^", "^"}},
      {"unrelated tips", {"x", "y", "px"}, {{"px"}, {"py"}, {}}, {"v", "| v", "^ |"}},
      // q frees the middle lane; p1's second parent u takes it again.
      {"freed lane reused",
       {"T1", "T2", "q", "p1", "u", "r", "s"},
       {{"p1"}, {"q", "r"}, {}, {"s", "u"}, {}, {}, {}},
       {"v", "| v \\", "| ^ |", "* \\ |", "| ^ |", "|   ^", "^"}},
      // A merge whose first parent is awaited already: its second parent keeps its lane.
      {"first parent awaited", {"A", "M", "P", "Q"}, {{"P"}, {"P", "Q"}, {"Q"}, {}},
       {"v", "+ v", "^ +", "  ^"}},
      // A parent outside the list keeps its lane to the end.
      {"parent outside", {"a", "b", "c"}, {{"elsewhere"}, {"c"}, {}}, {"v", "| v", "| ^"}},
      // Missing parent lists: every commit stands alone.
      {"no parent lists", {"a", "b"}, {{"b"}}, {"o", "o"}},
      {"empty", {}, {}, {}},
  };
  for (const graphShapeCase& c : cases)
    EXPECT_THAT(GraphGlyphs(c.ids, c.parents), ::testing::ElementsAreArray(c.rows)) << c.name;
}

TEST(GraphGlyphs, ParentListedBeforeItsChildEndsTheLane) {
  // Rows as git's default order gives them when commit times tie: A is listed
  // before its child B, so B's lane has nothing left to lead to.
  EXPECT_THAT(GraphGlyphs({"M", "A", "B", "X"}, {{"A", "B"}, {"X"}, {"A"}, {}}),
              ElementsAre("v \\", "* |", "| ^", "^"));
  // A further parent drawn already opens no lane either.
  EXPECT_THAT(GraphGlyphs({"P", "M", "Q"}, {{"Q"}, {"Q", "P"}, {}}), ElementsAre("v", "+ o", "^"));
}

TEST(GraphGlyphs, LanesCarryAcrossPages) {
  // The rows of a list annotated page by page equal those of one walk over it.
  std::vector<CommitInfo> whole(6), paged;
  const std::vector<std::pair<std::string, std::vector<std::string>>> rows = {
      {"M", {"A", "B"}}, {"A", {"C"}}, {"B", {"D"}}, {"C", {"D"}}, {"D", {"E"}}, {"E", {}}};
  for (size_t i = 0; i < rows.size(); ++i) {
    whole[i].Hash = rows[i].first;
    whole[i].Parents = rows[i].second;
  }
  AnnotateCommitGraph(whole);
  GraphLanes lanes;
  for (size_t from = 0; from < whole.size(); from += 2) {
    for (size_t i = from; i < from + 2; ++i) {
      paged.emplace_back();
      paged.back().Hash = whole[i].Hash;
      paged.back().Parents = whole[i].Parents;
    }
    AnnotateCommitGraph(paged, lanes, from);
  }
  for (size_t i = 0; i < whole.size(); ++i) EXPECT_EQ(paged[i].Graph, whole[i].Graph) << i;
  EXPECT_TRUE(lanes.Slots.empty());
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
  EXPECT_EQ(rows.back(), "^");
  EXPECT_EQ(rows[2], "| ^");
}

// The widest row of `git log --graph` over a revision, in columns: its graph
// draws two characters a column, and lines that only hold edges count too.
size_t gitGraphWidthOf(const fq::testing::GitRepo& repo, const std::string& rev, const std::string& order) {
  std::istringstream log(repo.Git({"log", "--graph", order, "--format=format:@", rev}));
  size_t widest = 0;
  for (std::string line; std::getline(log, line);) {
    const size_t at = line.find('@');
    std::string graph = line.substr(0, at);
    while (!graph.empty() && graph.back() == ' ') graph.pop_back();
    widest = std::max(widest, (graph.size() + 1) / 2);
  }
  return widest;
}

// Many topics forked from older points of main, growing side by side and
// merged in an order of their own: the shape of a busy project's history.
void buildMergeHeavyHistory(fq::testing::GitRepo& repo, int steps) {
  std::ostringstream in;
  int mark = 0, time = 1700000000;
  uint32_t seed = 12345;
  auto rnd = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  auto commit = [&](const std::vector<int>& parents) {
    ++mark;
    in << "commit refs/heads/main\nmark :" << mark << "\ncommitter T <t@example.com> " << time++
       << " +0000\ndata 1\nx\n";
    if (!parents.empty()) in << "from :" << parents[0] << "\n";
    for (size_t k = 1; k < parents.size(); ++k) in << "merge :" << parents[k] << "\n";
    in << "\n";
    return mark;
  };
  std::vector<int> mainline{commit({})};
  std::vector<int> topics;
  for (int step = 0; step < steps; ++step) {
    const uint32_t what = rnd(10);
    if (what < 2 || topics.empty()) {
      const size_t back = rnd(std::min<uint32_t>(static_cast<uint32_t>(mainline.size()), 12));
      topics.push_back(commit({mainline[mainline.size() - 1 - back]}));
    } else if (what < 6) {
      int& tip = topics[rnd(static_cast<uint32_t>(topics.size()))];
      tip = commit({tip});
    } else if (what < 8) {
      const size_t k = rnd(static_cast<uint32_t>(topics.size()));
      mainline.push_back(commit({mainline.back(), topics[k]}));
      topics.erase(topics.begin() + static_cast<std::ptrdiff_t>(k));
    } else {
      mainline.push_back(commit({mainline.back()}));
    }
  }
  // fast-import moves the branch to each commit it writes; main ends on the mainline.
  in << "reset refs/heads/main\nfrom :" << mainline.back() << "\n\n";
  auto out = repo.Try({"fast-import", "--quiet"}, in.str());
  ASSERT_EQ(out.Exit, 0) << out.Stderr;
}

TEST(GraphGlyphs, MergeHeavyHistoryStaysWithinGitsWidth) {
  fq::testing::GitRepo repo;
  repo.Init();
  buildMergeHeavyHistory(repo, 400);
  // The rows in the order git's own graph draws them (topological, and the
  // date order the history list reads): lanes are one per awaited commit, so
  // with the same order the width must be git's or less.
  for (const std::string order : {"--topo-order", "--date-order"}) {
    SCOPED_TRACE(order);
    std::vector<std::string> ids;
    std::vector<std::vector<std::string>> parents;
    std::istringstream log(repo.Git({"log", order, "--format=%H %P", "main"}));
    for (std::string line; std::getline(log, line);) {
      std::istringstream words(line);
      std::string id;
      words >> id;
      ids.push_back(id);
      parents.emplace_back();
      for (std::string p; words >> p;) parents.back().push_back(p);
    }
    ASSERT_GT(ids.size(), 300u);
    size_t merges = 0;
    for (const auto& p : parents) merges += p.size() > 1;
    ASSERT_GT(merges, 50u);
    const std::vector<std::string> rows = GraphGlyphs(ids, parents);
    size_t widest = 0;
    for (const std::string& r : rows) widest = std::max(widest, (r.size() + 1) / 2);
    const size_t git = gitGraphWidthOf(repo, "main", order);
    EXPECT_LE(widest, git) << "git's graph needs " << git << " columns";
    EXPECT_EQ(base::TrimSpaceCopy(rows.back()), "^") << "every lane has ended at the root";
  }
}

TEST(AnnotateCommitGraph, FillsRowsInPlace) {
  std::vector<CommitInfo> rows(2);
  rows[0].Hash = "b";
  rows[0].Parents = {"a"};
  rows[1].Hash = "a";
  AnnotateCommitGraph(rows);
  EXPECT_EQ(rows[0].Graph, "v");
  EXPECT_EQ(rows[1].Graph, "^");
  std::vector<CommitInfo> none;
  AnnotateCommitGraph(none);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(padGraph({}), "*");
}

}  // namespace
}  // namespace fq::model
