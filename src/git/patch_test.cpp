// Tests of the hunk and line patch builder, alone and applied by real git.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "git/diff.h"
#include "git/index.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

DiffLine line(char kind, std::string text, int oldNo, int newNo) { return {kind, std::move(text), oldNo, newNo, false}; }

// Context a, removed b, added c, added d, context e at line 10.
Diff sampleDiff() {
  Diff d;
  d.Path = d.OldPath = d.NewPath = "f.txt";
  d.OldMode = d.NewMode = "100644";
  Hunk h;
  h.Header = "@@ -10,3 +10,4 @@ void f()";
  h.OldStart = h.NewStart = 10;
  h.OldLines = 3;
  h.NewLines = 4;
  h.Lines = {line(' ', "a", 10, 10), line('-', "b", 11, 0), line('+', "c", 0, 11), line('+', "d", 0, 12),
             line(' ', "e", 12, 13)};
  d.Hunks.push_back(h);
  return d;
}

TEST(PartialHunk, ForwardCutKeepsRemovedLinesAsContext) {
  Diff d = sampleDiff();
  auto onlyC = d.PartialHunk(0, {2});
  ASSERT_OK(onlyC);
  EXPECT_EQ(onlyC->OldLines, 3);
  EXPECT_EQ(onlyC->NewLines, 4);
  EXPECT_EQ(onlyC->OldStart, 10);
  EXPECT_EQ(onlyC->NewStart, 10);
  EXPECT_EQ(onlyC->Header, "@@ -10,3 +10,4 @@ void f()");
  std::string kinds;
  for (const auto& l : onlyC->Lines) kinds += l.Kind;
  EXPECT_EQ(kinds, "  + ");
  EXPECT_EQ(onlyC->Lines[1].NewNo, 11);  // b as context keeps its old number

  auto onlyB = d.PartialHunk(0, {1, 1});
  ASSERT_OK(onlyB);
  EXPECT_EQ(onlyB->OldLines, 3);
  EXPECT_EQ(onlyB->NewLines, 2);
  EXPECT_EQ(onlyB->Header, "@@ -10,3 +10,2 @@ void f()");

  auto rev = d.ReversePartialHunk(0, {2});
  ASSERT_OK(rev);
  kinds.clear();
  for (const auto& l : rev->Lines) kinds += l.Kind;
  EXPECT_EQ(kinds, " +  ");  // b left out, d kept as context
  EXPECT_EQ(rev->OldLines, 3);
  EXPECT_EQ(rev->NewLines, 4);
}

TEST(PartialHunk, Refusals) {
  Diff d = sampleDiff();
  struct Case {
    int hunk;
    std::vector<int> lines;
    std::string err;
  } cases[] = {
      {1, {0}, "hunk 1 out of range"},    {-1, {0}, "hunk -1 out of range"},
      {0, {}, "no lines selected"},       {0, {0, 5}, "line 5 out of range"},
      {0, {0, 4}, "no change lines selected"},
  };
  for (const auto& c : cases) {
    auto h = d.PartialHunk(c.hunk, c.lines);
    ASSERT_FALSE(h.ok()) << c.err;
    EXPECT_EQ(h.error().Text(), c.err);
  }
  d.Hunks[0].Lines[0].Kind = '?';
  EXPECT_EQ(d.PartialHunk(0, {1}).error().Text(), "unknown line kind '?'");
}

TEST(HunkHeader, RangesAndFunctionContext) {
  EXPECT_EQ(formatHunkHeader(5, 1, 5, 0, "@@ -5 +5 @@  ctx\r"), "@@ -5 +5,0 @@  ctx");
  EXPECT_EQ(formatHunkHeader(0, 0, 1, 2, "@@ -0,0 +1,2"), "@@ -0,0 +1,2 @@");
}

TEST(HunksPatch, OrderRepeatsAndWriterRules) {
  Diff d = sampleDiff();
  Hunk second = d.Hunks[0];
  second.OldStart = 30;
  second.NewStart = 31;
  second.Header = "@@ -30,3 +31,4 @@";
  Hunk third = second;
  third.OldStart = 50;
  third.NewStart = 52;
  third.Header = "@@ -50,3 +52,4 @@";
  d.Hunks = {d.Hunks[0], second, third};
  auto p = d.HunksPatch({2, 0});
  ASSERT_OK(p);
  // Hunk 0 first; hunk 2 placed as if hunk 1 were not part of the patch.
  EXPECT_THAT(*p, ::testing::HasSubstr("@@ -10,3 +10,4 @@ void f()\n a\n-b\n+c\n+d\n e\n@@ -50,3 +51,4 @@\n"));
  EXPECT_EQ(d.HunksPatch({1, 1}).error().Text(), "hunk 1 selected twice");
  EXPECT_EQ(d.HunksPatch({}).error().Text(), "no hunks selected");
  EXPECT_EQ(d.HunksPatch({3, 3}).error().Text(), "hunk 3 out of range");
  EXPECT_EQ(d.HunkPatch(3).error().Text(), "hunk 3 out of range");
  // The whole diff keeps git's own numbers.
  EXPECT_THAT(*d.FilePatch(), ::testing::HasSubstr("@@ -30,3 +31,4 @@"));
  EXPECT_THAT(*d.FilePatch(), ::testing::HasSubstr("@@ -50,3 +52,4 @@"));
}

TEST(FilePatch, HeadersModesCrlfQuotingAndRefusals) {
  Diff d = sampleDiff();
  d.CRLF = true;
  for (int i : {0, 2, 4}) d.Hunks[0].Lines[i].CRLF = true;
  d.Hunks[0].Lines[4].NoNewline = true;
  auto p = d.FilePatch();
  ASSERT_OK(p);
  // Each line keeps its own ending; header lines always end in LF.
  EXPECT_EQ(*p,
            "diff --git a/f.txt b/f.txt\n--- a/f.txt\n+++ b/f.txt\n@@ -10,3 +10,4 @@ void f()\n"
            " a\r\n-b\n+c\r\n+d\n e\r\n\\ No newline at end of file\n");

  Diff added;
  added.Path = added.NewPath = "new\tname.txt";
  added.NewFile = true;
  added.NewMode = "100644";
  added.Hunks.push_back({"@@ -0,0 +1 @@", 0, 0, 1, 1, {line('+', "x", 0, 1)}});
  EXPECT_EQ(*added.FilePatch(),
            "diff --git \"a/new\\tname.txt\" \"b/new\\tname.txt\"\nnew file mode 100644\n--- /dev/null\n"
            "+++ \"b/new\\tname.txt\"\n@@ -0,0 +1 @@\n+x\n");

  Diff gone;
  gone.Path = gone.OldPath = "caf\xC3\xA9.txt";
  gone.DeletedFile = true;
  gone.OldMode = "100644";
  gone.Hunks.push_back({"@@ -1 +0,0 @@", 1, 1, 0, 0, {line('-', "x", 1, 0)}});
  EXPECT_EQ(*gone.FilePatch(),
            "diff --git a/caf\xC3\xA9.txt b/caf\xC3\xA9.txt\ndeleted file mode 100644\n--- a/caf\xC3\xA9.txt\n"
            "+++ /dev/null\n@@ -1 +0,0 @@\n-x\n");

  Diff mode;
  mode.Path = "run.sh";
  mode.OldMode = "100644";
  mode.NewMode = "100755";
  EXPECT_EQ(*mode.FilePatch(), "diff --git a/run.sh b/run.sh\nold mode 100644\nnew mode 100755\n");

  Diff empty;
  empty.Path = "x";
  EXPECT_EQ(empty.FilePatch().error().Text(), "empty diff");
  mode.Binary = true;
  EXPECT_EQ(mode.FilePatch().error().Text(), "binary diff cannot be applied as text");
  // Only the escapes git reads back: C letters and three-digit octal bytes.
  EXPECT_EQ(quoteGitPath("a/q\"\x01\xff"), "\"a/q\\\"\\001\\377\"");
  EXPECT_EQ(quoteGitPath("a/e\x1b\x7f\xc2\x85\xc3\xa9\\"), "\"a/e\\033\\177\\302\\205\xc3\xa9\\\\\"");
}

// A file of 30 numbered lines: two lines added after line 5, line 15 removed
// and one line added after line 25. Without context, pure additions (and pure
// removals applied in reverse) are placed by their start line alone.
struct ThreeHunks : ::testing::Test {
  fq::testing::GitRepo repo;
  Runner r;
  std::string base, changed;

  void SetUp() override {
    repo.Init();
    for (int i = 1; i <= 30; ++i) base += "line " + std::to_string(i) + "\n";
    repo.CommitFile("f.txt", base, "base");
    changed = base;
    replace(changed, "line 5\n", "line 5\nadded a\nadded b\n");
    replace(changed, "line 15\n", "");
    replace(changed, "line 25\n", "line 25\nadded after 25\n");
    repo.Write("f.txt", changed);
    r = fq::testing::RunnerFor<Runner>(repo);
  }
  static void replace(std::string& s, const std::string& from, const std::string& to) {
    s.replace(s.find(from), from.size(), to);
  }
  Diff diff(bool staged) {
    DiffOptions o;
    o.Path = "f.txt";
    o.Context = 0;
    o.Staged = staged;
    auto d = ReadDiff(ctx::Background(), r, o);
    EXPECT_TRUE(d.ok());
    return d.ok() ? *d : Diff{};
  }
  std::string indexText() { return repo.Git({"show", ":f.txt"}); }
};

TEST_F(ThreeHunks, StagingOneHunkWithoutContextLandsInPlace) {
  Diff d = diff(false);
  ASSERT_EQ(d.Hunks.size(), 3u);
  ASSERT_OK(ApplyCached(ctx::Background(), r, *d.HunkPatch(2), false));
  std::string want = base;
  replace(want, "line 25\n", "line 25\nadded after 25\n");
  EXPECT_EQ(indexText(), want);

  ASSERT_OK(ApplyCached(ctx::Background(), r, *d.HunksPatch({1, 0}), false));
  EXPECT_EQ(indexText(), changed);
}

TEST_F(ThreeHunks, UnstagingAndDiscardingHunksInReverse) {
  repo.Git({"add", "f.txt"});
  Diff staged = diff(true);
  ASSERT_EQ(staged.Hunks.size(), 3u);
  ASSERT_OK(ApplyCached(ctx::Background(), r, *staged.ReverseHunkPatch(1), true));
  std::string want = changed;
  replace(want, "line 14\n", "line 14\nline 15\n");
  EXPECT_EQ(indexText(), want);

  repo.Git({"reset", "-q"});
  Diff work = diff(false);
  ASSERT_OK(ApplyWorktree(ctx::Background(), r, *work.ReverseHunksPatch({0, 1}), true));
  std::string wantFile = base;
  replace(wantFile, "line 25\n", "line 25\nadded after 25\n");
  EXPECT_EQ(repo.Read("f.txt"), wantFile);
}

TEST(LinePatch, ChosenLinesStagedUnstagedAndDiscarded) {
  fq::testing::GitRepo repo;
  repo.Init();
  repo.CommitFile("f.txt", "a\nb\nc\nd\n", "base");
  repo.Write("f.txt", "a\nB1\nB2\nc\nD\n");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  DiffOptions o;
  o.Path = "f.txt";
  auto work = ReadDiff(ctx::Background(), r, o);
  ASSERT_OK(work);
  ASSERT_EQ(work->Hunks.size(), 1u);
  // Lines: a, -b, +B1, +B2, c, -d, +D.
  const auto& lines = work->Hunks[0].Lines;
  ASSERT_EQ(lines.size(), 7u);
  ASSERT_OK(ApplyCached(ctx::Background(), r, *work->LinePatch(0, {3}), false));
  EXPECT_EQ(repo.Git({"show", ":f.txt"}), "a\nb\nB2\nc\nd\n");

  // Unstage it again from the index diff; the mirrored cut applies in reverse.
  o.Staged = true;
  auto staged = ReadDiff(ctx::Background(), r, o);
  ASSERT_OK(staged);
  int added = -1;
  for (size_t i = 0; i < staged->Hunks[0].Lines.size(); ++i)
    if (staged->Hunks[0].Lines[i].Kind == '+') added = static_cast<int>(i);
  ASSERT_OK(ApplyCached(ctx::Background(), r, *staged->ReverseLinePatch(0, {added}), true));
  EXPECT_EQ(repo.Git({"show", ":f.txt"}), "a\nb\nc\nd\n");

  // Discard only the "+B1" line from the work tree, keeping every other change.
  ASSERT_OK(ApplyWorktree(ctx::Background(), r, *work->ReverseLinePatch(0, {2}), true));
  EXPECT_EQ(repo.Read("f.txt"), "a\nB2\nc\nD\n");
}

}  // namespace
}  // namespace fq::git
