// The partial stash on real repositories (whole files, whole hunks, single
// lines through the fallback, every failure rolled back) and its selection
// steps on their own.
#include <gtest/gtest.h>

#include "git/diff.h"
#include "service/assembly/fixture_test.h"
#include "service/stashes/stashselection.h"

namespace fq::service {
namespace {

using namespace std::string_literals;
using testsupport::hunks;
using testsupport::numbered;
using testsupport::whole;

class StashSelectionTest : public testsupport::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    repo.Write("a.txt", numbered(20));
    repo.Write("b.txt", "bee\n");
    repo.Write("c.txt", "sea\n");
    repo.Commit("base");
    // Two hunks in a.txt: lines 2-3 and line 16.
    repo.Write("a.txt", numbered(20, {{2, "two"}, {3, "three"}, {16, "sixteen"}}));
    repo.Write("b.txt", "bee\r\nbuzz\n");
    repo.Write("c.txt", "sea changed\n");
    repo.Git({"stash", "push", "-m", "older", "--", "c.txt"});
    id = open();
  }
  std::string fingerprint(const std::string& path) {
    model::DiffRequest req;
    req.RepoID = id;
    req.Path = path;
    auto d = changes->Diff(c, req);
    EXPECT_OK(d);
    return d.ok() ? d->Fingerprint : "";
  }
  void reopen() {
    rebuild();
    id = open();
  }
  std::string id;
};

TEST_F(StashSelectionTest, WholeFilesAndWholeHunks) {
  model::StashSelectionRequest req;
  req.Message = "  mine  ";
  req.Paths = {whole("b.txt"), hunks("a.txt", {{1, {}}}, fingerprint("a.txt"))};
  auto r = stashes->StashSelection(c, id, req);
  ASSERT_OK(r);
  EXPECT_EQ(r->Ref, "stash@{0}");
  EXPECT_EQ(r->Message, "mine");
  EXPECT_EQ(r->Files, 2);
  EXPECT_EQ(r->Hunks, 2);
  EXPECT_EQ(r->Additions, 3);
  EXPECT_EQ(r->Deletions, 2);
  EXPECT_EQ(r->Snapshot.Action, "stash-selection");
  EXPECT_EQ(repo.Git({"stash", "list", "--format=%gs"}), "On main: mine\nOn main: older\n");
  EXPECT_EQ(repo.Git({"show", "stash@{0}:a.txt"}), numbered(20, {{16, "sixteen"}}));
  EXPECT_EQ(repo.Git({"show", "stash@{0}:b.txt"}), "bee\r\nbuzz\n");
  EXPECT_EQ(repo.Git({"diff", "--cached"}), "");
  EXPECT_EQ(repo.Read("a.txt"), numbered(20, {{2, "two"}, {3, "three"}}));
  EXPECT_EQ(repo.Read("b.txt"), "bee\n");
}

TEST_F(StashSelectionTest, LinesInsideOneHunkGoThroughTheFallback) {
  // Hunk 0 reads " line 1", "-line 2", "-line 3", "+two", "+three", " line 4"...
  model::StashSelectionRequest req;
  req.Paths = {hunks("a.txt", {{0, {1, 3}}})};
  auto r = stashes->StashSelection(c, id, req);
  ASSERT_OK(r);
  EXPECT_EQ(r->Message, "Partial stash");
  EXPECT_EQ(r->Hunks, 1);
  EXPECT_EQ(r->Additions, 1);
  EXPECT_EQ(r->Deletions, 1);
  // The unchosen removed line stays as context ahead of the chosen addition,
  // as in staging by line.
  EXPECT_EQ(repo.Git({"show", "stash@{0}:a.txt"}), numbered(20, {{2, "line 3"}, {3, "two"}}));
  EXPECT_EQ(repo.Git({"stash", "list", "--format=%gs"}), "On main: Partial stash\nOn main: older\n");
  EXPECT_EQ(repo.Git({"diff", "--cached"}), "");
  EXPECT_EQ(repo.Read("a.txt"), numbered(20, {{3, "three"}, {16, "sixteen"}}));
  // The snapshot still gives the file back as it was.
  ASSERT_OK(changes->RestoreSnapshot(c, id, r->Snapshot.ID));
  EXPECT_EQ(repo.Read("a.txt"), numbered(20, {{2, "two"}, {3, "three"}, {16, "sixteen"}}));
}

TEST_F(StashSelectionTest, RefusalsBeforeStagingLeaveEverythingAsItWas) {
  const std::string before = picture();
  struct Case {
    std::vector<model::StashPathSelection> paths;
    apperr::Kind code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{hunks("a.txt", {{0, {0}}})}, apperr::Kind::Validation, "selection contains no changed lines"},
      {{hunks("a.txt", {{0, {}}, {7, {}}})}, apperr::Kind::Validation, "hunk 7 out of range"},
      {{hunks("b.txt", {{0, {}}})}, apperr::Kind::GitMixedEndings, "mixed line endings cannot be stashed by hunk"},
      {{whole("c.txt")}, apperr::Kind::Validation, "path has no unstaged changes"},
      {{hunks("a.txt", {{0, {}}}, "stale")}, apperr::Kind::GitStale, "the diff changed since it was shown"},
  };
  for (const auto& k : cases) {
    model::StashSelectionRequest req;
    req.Paths = k.paths;
    auto r = stashes->StashSelection(c, id, req);
    ASSERT_FALSE(r.ok()) << k.message;
    EXPECT_TRUE(apperr::Is(r.error(), k.code)) << r.error().Text();
    EXPECT_NE(r.error().Text().find(k.message), std::string::npos) << r.error().Text();
  }
  repo.Write("new.txt", "n\n");
  model::StashSelectionRequest req;
  req.Paths = {whole("new.txt")};
  auto untracked = stashes->StashSelection(c, id, req);
  ASSERT_FALSE(untracked.ok());
  EXPECT_NE(untracked.error().Text().find("untracked paths need a pathspec stash"), std::string::npos);
  std::filesystem::remove(repo / "new.txt");
  // A staged change anywhere refuses the call, also in a file not chosen.
  repo.Write("c.txt", "staged\n");
  repo.Git({"add", "c.txt"});
  req.Paths = {whole("b.txt")};
  auto staged = stashes->StashSelection(c, id, req);
  ASSERT_FALSE(staged.ok());
  EXPECT_TRUE(apperr::Is(staged.error(), apperr::Kind::GitStashIndex)) << staged.error().Text();
  repo.Git({"reset", "-q", "--hard"});
  repo.Write("a.txt", numbered(20, {{2, "two"}, {3, "three"}, {16, "sixteen"}}));
  repo.Write("b.txt", "bee\r\nbuzz\n");
  EXPECT_EQ(picture(), before);
  auto listed = changes->Snapshots(id);
  ASSERT_OK(listed);
  EXPECT_TRUE(listed->empty()) << "no refusal before staging saves anything";
}

TEST_F(StashSelectionTest, AFailureFromStagingOnIsRolledBack) {
  const std::string before = picture();
  struct Case {
    std::string wrapper;
    std::vector<model::StashPathSelection> paths;
    std::string op, message;
  };
  const std::string failApply = R"(case "$*" in *"apply --cached"*) exit 1;; esac)";
  const std::string failPush = R"(case "$*" in *"stash push"*) exit 1;; esac)";
  const std::string failCheckout = R"(case "$*" in *"stash push"*|*checkout-index*) exit 1;; esac)";
  const std::string failRemainder = R"(case "$*" in *"stash push"*) [ -e "$0.pushed" ] && exec git "$@"; touch "$0.pushed"; exit 1;; *"apply --unidiff-zero"*) exit 1;; esac)";
  const std::vector<Case> cases = {
      {failApply, {whole("b.txt"), hunks("a.txt", {{1, {}}})}, "git.stash.selection.apply", ""},
      {failPush, {whole("b.txt"), hunks("a.txt", {{1, {}}})}, "git.stash.selection.push", ""},
      {failPush, {hunks("a.txt", {{0, {1, 3}}})}, "git.stash.selection.push", "partial-line fallback failed: "},
      {failCheckout, {hunks("a.txt", {{0, {1, 3}}})}, "git.stash.selection.push", "partial-line fallback failed: "},
      {failRemainder, {hunks("a.txt", {{0, {1, 3}}})}, "git.stash.selection.push", "partial-line fallback failed: "},
  };
  size_t snapshots = 0;
  for (const auto& k : cases) {
    wrapGit(k.wrapper);
    reopen();
    std::filesystem::remove(tmp.path() / "git-wrapper.pushed");
    model::StashSelectionRequest req;
    req.Paths = k.paths;
    auto r = stashes->StashSelection(c, id, req);
    ASSERT_FALSE(r.ok()) << k.wrapper;
    const apperr::Error* e = apperr::AsError(r.error());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Code, "git_stash_failed");
    EXPECT_EQ(e->Op, k.op) << r.error().Text();
    EXPECT_NE(e->Msg.find(k.message), std::string::npos) << r.error().Text();
    EXPECT_EQ(picture(), before) << k.wrapper;
    auto listed = changes->Snapshots(id);
    ASSERT_OK(listed);
    EXPECT_EQ(listed->size(), ++snapshots) << "a rollback keeps the snapshot";
  }
}

// A file deleted in the work tree and stashed whole has no copy in the
// snapshot folder. A stash push that did its work and still failed brought
// it back; the rollback must leave it deleted.
TEST_F(StashSelectionTest, RollbackKeepsAWholeStashedDeletionDeleted) {
  repo.Write("gone.txt", "was here\n");
  repo.Git({"add", "gone.txt"});
  repo.Git({"commit", "-q", "-m", "gone"});
  std::filesystem::remove(repo / "gone.txt");
  wrapGit(R"(case "$*" in *"stash push"*) git "$@"; exit 1;; esac)");
  reopen();
  const std::string before = picture();
  model::StashSelectionRequest req;
  req.Paths = {whole("gone.txt"), hunks("a.txt", {{1, {}}})};
  auto r = stashes->StashSelection(c, id, req);
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(std::filesystem::exists(repo / "gone.txt"));
  EXPECT_EQ(picture(), before);
}

TEST_F(StashSelectionTest, VersionGatesComeBeforeTheIndexIsLookedAt) {
  repo.Write("c.txt", "staged\n");
  repo.Git({"add", "c.txt"});
  wrapGit(R"(if [ "$1" = "--version" ]; then echo "git version 2.22.0"; exit 0; fi)");
  reopen();
  model::StashSelectionRequest req;
  req.Paths = {whole("b.txt")};
  auto r = stashes->StashSelection(c, id, req);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(apperr::Is(r.error(), apperr::Kind::GitStashUnsupported));
  EXPECT_NE(r.error().Text().find("partial stash requires Git 2.35 or newer; found 2.22.0"), std::string::npos)
      << r.error().Text();
  model::RestoreStashSelectionResult out;
  Err e = stashes->RestoreStashSelection(c, id, "stash@{0}", {{whole("c.txt")}}, out);
  EXPECT_NE(e.Text().find("stash restore requires Git 2.23 or newer; found 2.22.0"), std::string::npos) << e.Text();
  auto d = stashes->StashDiff(c, id, "stash@{0}", "c.txt");
  ASSERT_FALSE(d.ok());
  EXPECT_TRUE(apperr::Is(d.error(), apperr::Kind::GitStashUnsupported));

  wrapGit(R"(if [ "$1" = "--version" ]; then echo "git version 2.35.0"; exit 0; fi)");
  reopen();
  r = stashes->StashSelection(c, id, req);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(apperr::Is(r.error(), apperr::Kind::GitStashIndex)) << "2.35.0 passes the gate";
}

TEST(StashSelectionSteps, VersionComparison) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"2.35.0", true}, {" 2.43.0.windows.1 ", true}, {"3.0", true}, {"2.35", true},
      {"2.34.1", false}, {"2", false},  {"", false},   {"2.x", false}, {"v2.40", false}};
  for (const auto& [v, want] : cases) EXPECT_EQ(gitVersionAtLeast(v, 2, 35), want) << v;
}

TEST(StashSelectionSteps, NormalisationMergesAndRefuses) {
  stashNormalizeRules rules;
  rules.op = "git.stash.selection";
  rules.conflictingExpected = [](const std::string& p) { return apperr::New(apperr::Kind::GitStale, "x", "stale " + p); };
  auto merged = normalizeStashSelections({hunks("a", {{2, {5, 1}}, {0, {}}}, "fp"),
                                          hunks(" a ", {{2, {3, 1}}, {0, {9}}}),
                                          hunks("b", {{1, {}}}), whole("b")},
                                         rules);
  ASSERT_OK(merged);
  ASSERT_EQ(merged->size(), 2u);
  const auto& a = (*merged)[0];
  EXPECT_EQ(a.expected, "fp");
  ASSERT_EQ(a.ops.size(), 2u);
  EXPECT_EQ(a.ops[0].Hunk, 0);
  EXPECT_TRUE(a.ops[0].Lines.empty()) << "a whole hunk absorbs later lines";
  EXPECT_EQ(a.ops[1].Lines, (std::vector<int>{1, 3, 5}));
  EXPECT_TRUE((*merged)[1].whole);
  EXPECT_TRUE((*merged)[1].ops.empty());

  std::vector<model::StashPathSelection> many(201, whole("x"));
  std::vector<model::StashPathSelection> ops2001 = {hunks("x", std::vector<model::DiffOp>(2000, {0, {}})),
                                                    hunks("x", {{0, {}}})};
  struct Case {
    std::vector<model::StashPathSelection> in;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{}, "no paths selected"},
      {many, "too many paths"},
      {{hunks(" -a", {{0, {}}})}, "invalid path"},
      {{hunks("a\0b"s, {{0, {}}})}, "invalid path"},
      {{{"a", true, {{0, {}}}, ""}}, "invalid selection"},
      {ops2001, "too many hunks"},
      {{hunks("a", {{-1, {}}})}, "invalid hunk"},
      {{hunks("a", {{0, {-2}}})}, "invalid line"},
      {{hunks("a", {})}, "no hunks selected"},
      {{hunks("a", {{0, {}}}, "one"), hunks("a", {{1, {}}}, "two")}, "stale a"},
  };
  for (const auto& k : cases) {
    auto r = normalizeStashSelections(k.in, rules);
    ASSERT_FALSE(r.ok()) << k.message;
    EXPECT_NE(r.error().Text().find(k.message), std::string::npos) << r.error().Text();
  }
  many.pop_back();
  EXPECT_OK(normalizeStashSelections(many, rules));
  ops2001.pop_back();
  EXPECT_OK(normalizeStashSelections(ops2001, rules));
  rules.opFailureIsInvalidHunk = true;
  auto line = normalizeStashSelections({hunks("a", {{0, {-2}}})}, rules);
  ASSERT_FALSE(line.ok());
  EXPECT_NE(line.error().Text().find("invalid hunk"), std::string::npos);
}

TEST(StashSelectionSteps, CountsAndComplement) {
  git::Diff d;
  git::Hunk h0, h1, h2;
  h0.Lines = {{.Kind = ' ', .Text = "a"}, {.Kind = '-', .Text = "b"}, {.Kind = '+', .Text = "B"},
              {.Kind = '+', .Text = "C"}};
  h1.Lines = {{.Kind = '-', .Text = "x"}};
  h2.Lines = {{.Kind = ' ', .Text = "y"}, {.Kind = '+', .Text = "z"}};
  d.Hunks = {h0, h1, h2};
  const stashSelectionPath p{"f", false, {{0, {0, 2}}, {1, {}}, {9, {}}}, ""};
  const auto n = stashSelectionStats(p, d);
  EXPECT_EQ(n.hunks, 2);
  EXPECT_EQ(n.additions, 1);
  EXPECT_EQ(n.deletions, 1);
  const auto rest = complementStashOps(p, d);
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0].Hunk, 0);
  EXPECT_EQ(rest[0].Lines, (std::vector<int>{1, 3}));
  EXPECT_EQ(rest[1].Hunk, 2);
  EXPECT_EQ(rest[1].Lines, (std::vector<int>{1}));
  const auto all = stashSelectionStats({"f", true, {}, ""}, d);
  EXPECT_EQ(all.hunks, 3);
  EXPECT_EQ(all.additions, 3);
  EXPECT_EQ(all.deletions, 2);
  EXPECT_TRUE(complementStashOps({"f", true, {}, ""}, d).empty());
}

}  // namespace
}  // namespace fq::service
