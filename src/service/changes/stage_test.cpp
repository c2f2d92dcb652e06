// Tests of staging by file, hunk, line and plan, checked against the index content.
#include <gtest/gtest.h>

#include <algorithm>

#include "service/assembly/fixture_test.h"

namespace fq::service {
namespace {

using testsupport::ServiceTest;

class StageTest : public ServiceTest {
 protected:
  model::StageRequest req(const std::string& path, int hunk = -1, std::vector<int> lines = {}, bool unstage = false) {
    model::StageRequest r;
    r.RepoID = id;
    r.Path = path;
    r.Hunk = hunk;
    r.Lines = std::move(lines);
    r.Unstage = unstage;
    return r;
  }
  std::string msgOf(const Err& e) {
    const auto* a = apperr::AsError(e);
    return a ? a->Msg : std::string();
  }
  std::string opOf(const Err& e) {
    const auto* a = apperr::AsError(e);
    return a ? a->Op : std::string();
  }
  std::string id;
};

// Two hunks far apart: lines 2 and 19 change.
const char* kBase = "l1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9\nl10\nl11\nl12\nl13\nl14\nl15\nl16\nl17\nl18\nl19\nl20\n";
const char* kEdit = "l1\nL2\nl3\nl4\nl5\nl6\nl7\nl8\nl9\nl10\nl11\nl12\nl13\nl14\nl15\nl16\nl17\nl18\nL19\nl20\n";

TEST_F(StageTest, WholeFileAndRefusalOrder) {
  repo.CommitFile("f.txt", "a\n", "first");
  repo.CommitFile("gone.txt", "g\n", "second");
  repo.Write("f.txt", "<<<<<<< HEAD\nx\n=======\ny\n>>>>>>> other\n");
  std::filesystem::remove(repo / "gone.txt");
  id = open();

  Err e = changes->Stage(c, req("f.txt"));
  EXPECT_TRUE(apperr::Is(e, apperr::Kind::GitConflict));
  EXPECT_EQ(msgOf(e), "conflict markers remain");
  // Markers are tested before the lines-without-hunk refusal.
  EXPECT_TRUE(apperr::Is(changes->Stage(c, req("f.txt", -1, {1})), apperr::Kind::GitConflict));
  EXPECT_EQ(msgOf(changes->Stage(c, req("  "))), "missing path");

  repo.Write("f.txt", "b\n");
  EXPECT_EQ(msgOf(changes->Stage(c, req("f.txt", -1, {1}))), "line staging requires a hunk");
  ASSERT_OK(changes->Stage(c, req("f.txt")));
  EXPECT_EQ(indexCopy("f.txt"), "b\n");
  ASSERT_OK(changes->Stage(c, req("gone.txt")));
  EXPECT_EQ(repo.Git({"diff", "--cached", "--name-status"}), "M\tf.txt\nD\tgone.txt\n");
  ASSERT_OK(changes->Stage(c, req("f.txt", -1, {}, true)));
  EXPECT_EQ(indexCopy("f.txt"), "a\n");
}

TEST_F(StageTest, HunkAndLinesBothWays) {
  repo.CommitFile("f.txt", kBase, "first");
  repo.Write("f.txt", kEdit);
  id = open();

  ASSERT_OK(changes->Stage(c, req("f.txt", 1)));
  std::string idx = indexCopy("f.txt");
  EXPECT_NE(idx.find("L19"), std::string::npos);
  EXPECT_EQ(idx.find("L2\n"), std::string::npos);

  // Hunk 0 of the work-tree diff is now the only one left: lines are
  // " l1", "-l2", "+L2", " l3"... choose only the removal.
  ASSERT_OK(changes->Stage(c, req("f.txt", 0, {1})));
  idx = indexCopy("f.txt");
  EXPECT_EQ(idx.find("l2\n"), std::string::npos);
  EXPECT_EQ(idx.find("L2\n"), std::string::npos);

  // Unstage only the "+L19" line of the staged hunk: the "-l19" stays staged.
  // Staged diff: hunk 0 "-l2" (index 1), hunk 1 "-l19", "+L19".
  auto staged = changes->Diff(c, [&] {
    model::DiffRequest r;
    r.RepoID = id;
    r.Path = "f.txt";
    r.Staged = true;
    return r;
  }());
  ASSERT_OK(staged);
  ASSERT_EQ(staged->Hunks.size(), 2u);
  int plus = -1;
  for (size_t i = 0; i < staged->Hunks[1].Lines.size(); ++i) {
    if (staged->Hunks[1].Lines[i].Kind == '+') plus = static_cast<int>(i);
  }
  ASSERT_GE(plus, 0);
  ASSERT_OK(changes->Stage(c, req("f.txt", 1, {plus}, true)));
  idx = indexCopy("f.txt");
  EXPECT_EQ(idx.find("L19"), std::string::npos);
  EXPECT_EQ(idx.find("l19"), std::string::npos);
  EXPECT_NE(idx.find("l18\nl20\n"), std::string::npos);

  Err range = changes->Stage(c, req("f.txt", 7));
  EXPECT_TRUE(apperr::Is(range, apperr::Kind::Validation));
  EXPECT_EQ(opOf(range), "git.stage.hunk");
}

TEST_F(StageTest, StalenessMixedEndingsAndWhitespace) {
  repo.CommitFile("f.txt", kBase, "first");
  repo.CommitFile("crlf.txt", "a\r\nb\r\n", "crlf");
  repo.Write("f.txt", kEdit);
  repo.Write("crlf.txt", "a\r\nB\n");
  id = open();

  auto r = req("f.txt", 0);
  r.Expected = std::string(64, '0');
  Err stale = changes->Stage(c, r);
  EXPECT_TRUE(apperr::Is(stale, apperr::Kind::GitStale));
  EXPECT_EQ(opOf(stale), "git.stage.stale");
  // A whole-file request never looks at the fingerprint.
  auto whole = req("f.txt");
  whole.Expected = r.Expected;
  model::DiffRequest dr;
  dr.RepoID = id;
  dr.Path = "f.txt";
  r.Expected = changes->Diff(c, dr)->Fingerprint;
  ASSERT_OK(changes->Stage(c, r));

  Err mixed = changes->Stage(c, req("crlf.txt", 0));
  EXPECT_TRUE(apperr::Is(mixed, apperr::Kind::GitMixedEndings));
  EXPECT_OK(changes->Stage(c, req("crlf.txt")));

  auto ws = req("f.txt", 0);
  ws.IgnoreWhitespace = true;
  EXPECT_TRUE(apperr::Is(changes->Stage(c, ws), apperr::Kind::GitStageWhitespace));
  EXPECT_TRUE(apperr::Is(changes->StagePlan(c, id, "f.txt", {{0, {}}}, false, "", true), apperr::Kind::GitStageWhitespace));
  ASSERT_OK(changes->Stage(c, whole));

  // Unstaging a hunk of a path the index does not hold fails at the mixed test.
  Err unknown = changes->Stage(c, req("nothere.txt", 0, {}, true));
  EXPECT_EQ(opOf(unknown), "git.mixed");
}

// A hunk staged against the shown diff reads the path's diff once: the
// fingerprint that proves it is still the shown one comes from the same git
// process as the patch, unless git's configured context differs from the
// shown one, when only the fingerprint's patch is read on its own.
TEST_F(StageTest, AStageAgainstTheShownDiffReadsItOnce) {
  repo.CommitFile("f.txt", kBase, "first");
  struct Case {
    std::string contextConfig;
    bool plan;
    size_t diffs;
  };
  for (const Case& k : std::vector<Case>{{"", false, 1}, {"", true, 1}, {"5", false, 2}, {"5", true, 2}}) {
    SCOPED_TRACE("config " + k.contextConfig + (k.plan ? " plan" : " stage"));
    if (!k.contextConfig.empty()) repo.Git({"config", "diff.context", k.contextConfig});
    repo.Git({"reset", "-q"});
    repo.Write("f.txt", kEdit);
    // A fresh service per case: its record of commands holds this case's alone.
    rebuild();
    id = open();
    model::DiffRequest dr;
    dr.RepoID = id;
    dr.Path = "f.txt";
    const std::string shown = changes->Diff(c, dr)->Fingerprint;
    ASSERT_EQ(shown.size(), 64u);
    const size_t before = stateOf(id)->recentOutput(0).size();
    if (k.plan) {
      ASSERT_OK(changes->StagePlan(c, id, "f.txt", {{1, {}}}, false, shown));
    } else {
      auto r = req("f.txt", 1);
      r.Expected = shown;
      ASSERT_OK(changes->Stage(c, r));
    }
    EXPECT_NE(indexCopy("f.txt").find("L19"), std::string::npos);
    const auto records = stateOf(id)->recentOutput(0);
    size_t diffs = 0;
    for (size_t i = before; i < records.size(); ++i)
      diffs += std::find(records[i].Args.begin(), records[i].Args.end(), "diff") != records[i].Args.end();
    EXPECT_EQ(diffs, k.diffs);
  }
}

TEST_F(StageTest, UntrackedLinesAndPlans) {
  repo.CommitFile("f.txt", kBase, "first");
  repo.Write("f.txt", kEdit);
  repo.Write("new.txt", "a\nb\nc\n");
  id = open();

  ASSERT_OK(changes->Stage(c, req("new.txt", 0, {0, 2})));
  EXPECT_EQ(indexCopy("new.txt"), "a\nc\n");

  EXPECT_EQ(msgOf(changes->StagePlan(c, id, " ", {{0, {}}}, false, "")), "missing path or operations");
  Err ctxOnly = changes->StagePlan(c, id, "f.txt", {{0, {0}}}, false, "");
  EXPECT_EQ(opOf(ctxOnly), "git.stage.plan");
  EXPECT_EQ(repo.Git({"diff", "--cached", "--name-only", "--", "f.txt"}), "");
  Err outOfRange = changes->StagePlan(c, id, "f.txt", {{2, {}}}, false, "");
  EXPECT_NE(outOfRange.Text().find("hunk 2 out of range"), std::string::npos);

  // Hunk 1 whole wins over its line choices; only the added line of hunk 0.
  ASSERT_OK(changes->StagePlan(c, id, "f.txt", {{1, {1}}, {0, {2}}, {1, {}}}, false, ""));
  const std::string idx = indexCopy("f.txt");
  EXPECT_EQ(idx.rfind("l1\nl2\nL2\nl3\n", 0), 0u);
  EXPECT_NE(idx.find("l18\nL19\nl20\n"), std::string::npos);

  ASSERT_OK(changes->StagePlan(c, id, "f.txt", {{1, {}}}, true, ""));
  EXPECT_EQ(indexCopy("f.txt").find("L19"), std::string::npos);
}

}  // namespace
}  // namespace fq::service
