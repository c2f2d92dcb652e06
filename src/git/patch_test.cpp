// Tests of the hunk and line patch builder, alone and applied by real git.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "base/text.h"
#include "git/diff.h"
#include "git/index.h"
#include "testing/difflines.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

// The text must outlive the hunk the line is handed to.
DiffLine line(char kind, std::string_view text, int oldNo, int newNo) {
  return {.Kind = kind, .Text = text, .OldNo = oldNo, .NewNo = newNo};
}

// The diff of one path as the staging commands read it.
Diff readDiff(const Runner& r, const std::string& path, bool staged = false, int context = -1) {
  DiffOptions o;
  o.Path = path;
  o.Staged = staged;
  o.Context = context;
  auto d = ReadDiff(ctx::Background(), r, o);
  EXPECT_TRUE(d.ok()) << (d.ok() ? std::string() : d.error().Text());
  return d.ok() ? *d : Diff{};
}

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
  auto onlyC = PartialHunk(d, 0, {2});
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

  auto onlyB = PartialHunk(d, 0, {1, 1});
  ASSERT_OK(onlyB);
  EXPECT_EQ(onlyB->OldLines, 3);
  EXPECT_EQ(onlyB->NewLines, 2);
  EXPECT_EQ(onlyB->Header, "@@ -10,3 +10,2 @@ void f()");

  auto rev = PartialHunkForReverse(d, 0, {2});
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
    auto h = PartialHunk(d, c.hunk, c.lines);
    ASSERT_FALSE(h.ok()) << c.err;
    EXPECT_EQ(h.error().Text(), c.err);
  }
  // The one kind besides the three a hunk can hold: a line with none.
  testing::EditLine(d.Hunks[0], 0, [](DiffLine& l) { l.Kind = '\0'; });
  EXPECT_THAT(PartialHunk(d, 0, {1}).error().Text(), ::testing::StartsWith("unknown line kind"));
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
  auto p = HunksPatch(d, {2, 0});
  ASSERT_OK(p);
  // Hunk 0 first; hunk 2 placed as if hunk 1 were not part of the patch.
  EXPECT_THAT(*p, ::testing::HasSubstr("@@ -10,3 +10,4 @@ void f()\n a\n-b\n+c\n+d\n e\n@@ -50,3 +51,4 @@\n"));
  EXPECT_EQ(HunksPatch(d, {1, 1}).error().Text(), "hunk 1 selected twice");
  EXPECT_EQ(HunksPatch(d, {}).error().Text(), "no hunks selected");
  EXPECT_EQ(HunksPatch(d, {3, 3}).error().Text(), "hunk 3 out of range");
  EXPECT_EQ(HunkPatch(d, 3).error().Text(), "hunk 3 out of range");
  // The whole diff keeps git's own numbers.
  EXPECT_THAT(*FilePatch(d), ::testing::HasSubstr("@@ -30,3 +31,4 @@"));
  EXPECT_THAT(*FilePatch(d), ::testing::HasSubstr("@@ -50,3 +52,4 @@"));
}

// Counts that each fit a line number can still sum past one across hunks, or
// place a later hunk before the file's start; the writer refuses rather than
// write a header git would misread.
TEST(HunksPatch, CountsNearTheLimitAreRefusedNotWrapped) {
  Diff d = ParseDiff(
      "diff --git a/f b/f\n--- a/f\n+++ b/f\n"
      "@@ -1,2000000000 +1,0 @@\n-x\n"
      "@@ -1,2000000000 +1,0 @@\n-y\n");
  ASSERT_EQ(d.Hunks.size(), 2u);
  EXPECT_FALSE(FilePatch(d).ok());
  EXPECT_FALSE(FilePatchForReverse(d).ok());
  EXPECT_FALSE(HunksPatch(d, {0, 1}).ok());
  EXPECT_FALSE(HunksPatchForReverse(d, {0, 1}).ok());
  // Alone, each hunk still has a place.
  auto one = HunkPatch(d, 1);
  ASSERT_OK(one);
  EXPECT_THAT(*one, ::testing::HasSubstr("@@ -1,2000000000 +0,0 @@\n-y\n"));
}

TEST(FilePatch, HeadersModesCrlfQuotingAndRefusals) {
  Diff d = sampleDiff();
  d.CRLF = true;
  for (int i : {0, 2, 4}) testing::EditLine(d.Hunks[0], static_cast<size_t>(i), [](DiffLine& l) { l.CRLF = true; });
  testing::EditLine(d.Hunks[0], 4, [](DiffLine& l) { l.NoNewline = true; });
  auto p = FilePatch(d);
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
  EXPECT_EQ(*FilePatch(added),
            "diff --git \"a/new\\tname.txt\" \"b/new\\tname.txt\"\nnew file mode 100644\n--- /dev/null\n"
            "+++ \"b/new\\tname.txt\"\n@@ -0,0 +1 @@\n+x\n");

  Diff gone;
  gone.Path = gone.OldPath = "caf\xC3\xA9.txt";
  gone.DeletedFile = true;
  gone.OldMode = "100644";
  gone.Hunks.push_back({"@@ -1 +0,0 @@", 1, 1, 0, 0, {line('-', "x", 1, 0)}});
  EXPECT_EQ(*FilePatch(gone),
            "diff --git a/caf\xC3\xA9.txt b/caf\xC3\xA9.txt\ndeleted file mode 100644\n--- a/caf\xC3\xA9.txt\n"
            "+++ /dev/null\n@@ -1 +0,0 @@\n-x\n");

  Diff mode;
  mode.Path = "run.sh";
  mode.OldMode = "100644";
  mode.NewMode = "100755";
  EXPECT_EQ(*FilePatch(mode), "diff --git a/run.sh b/run.sh\nold mode 100644\nnew mode 100755\n");

  Diff empty;
  empty.Path = "x";
  EXPECT_EQ(FilePatch(empty).error().Text(), "empty diff");
  mode.Binary = true;
  EXPECT_EQ(FilePatch(mode).error().Text(), "binary diff cannot be applied as text");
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
  Diff diff(bool staged) { return readDiff(r, "f.txt", staged, 0); }
  std::string indexText() { return repo.Git({"show", ":f.txt"}); }
};

TEST_F(ThreeHunks, StagingOneHunkWithoutContextLandsInPlace) {
  Diff d = diff(false);
  ASSERT_EQ(d.Hunks.size(), 3u);
  ASSERT_OK(ApplyCached(ctx::Background(), r, *HunkPatch(d, 2), false));
  std::string want = base;
  replace(want, "line 25\n", "line 25\nadded after 25\n");
  EXPECT_EQ(indexText(), want);

  ASSERT_OK(ApplyCached(ctx::Background(), r, *HunksPatch(d, {1, 0}), false));
  EXPECT_EQ(indexText(), changed);
}

TEST_F(ThreeHunks, UnstagingAndDiscardingHunksInReverse) {
  repo.Git({"add", "f.txt"});
  Diff staged = diff(true);
  ASSERT_EQ(staged.Hunks.size(), 3u);
  ASSERT_OK(ApplyCached(ctx::Background(), r, *HunkPatchForReverse(staged, 1), true));
  std::string want = changed;
  replace(want, "line 14\n", "line 14\nline 15\n");
  EXPECT_EQ(indexText(), want);

  repo.Git({"reset", "-q"});
  Diff work = diff(false);
  ASSERT_OK(ApplyWorktree(ctx::Background(), r, *HunksPatchForReverse(work, {0, 1}), true));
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
  const Diff work = readDiff(r, "f.txt");
  ASSERT_EQ(work.Hunks.size(), 1u);
  // Lines: a, -b, +B1, +B2, c, -d, +D.
  const auto& lines = work.Hunks[0].Lines;
  ASSERT_EQ(lines.size(), 7u);
  ASSERT_OK(ApplyCached(ctx::Background(), r, *LinePatch(work, 0, {3}), false));
  EXPECT_EQ(repo.Git({"show", ":f.txt"}), "a\nb\nB2\nc\nd\n");

  // Unstage it again from the index diff; the mirrored cut applies in reverse.
  const Diff staged = readDiff(r, "f.txt", true);
  int added = -1;
  for (size_t i = 0; i < staged.Hunks[0].Lines.size(); ++i)
    if (staged.Hunks[0].Lines[i].Kind == '+') added = static_cast<int>(i);
  ASSERT_OK(ApplyCached(ctx::Background(), r, *LinePatchForReverse(staged, 0, {added}), true));
  EXPECT_EQ(repo.Git({"show", ":f.txt"}), "a\nb\nc\nd\n");

  // Discard only the "+B1" line from the work tree, keeping every other change.
  ASSERT_OK(ApplyWorktree(ctx::Background(), r, *LinePatchForReverse(work, 0, {2}), true));
  EXPECT_EQ(repo.Read("f.txt"), "a\nB2\nc\nD\n");
}

// Index entry names, NUL-separated so that any byte of a name survives.
std::vector<std::string> indexNames(const fq::testing::GitRepo& repo) {
  std::vector<std::string> names;
  std::string out = repo.Git({"ls-files", "-z"});
  for (size_t pos = 0, z; (z = out.find('\0', pos)) != std::string::npos; pos = z + 1)
    names.push_back(out.substr(pos, z - pos));
  return names;
}

// Hunks and lines of files whose names end in a blank or hold control
// characters are staged, unstaged and discarded under their own names.
TEST(PatchNames, OddNamesStageUnstageAndDiscardInPlace) {
  std::vector<std::string> names = {"f ",      " lead",           "a\x1b" "b", "d\x7f" "l",
                                    "c\x01x", "nel\xc2\x85" "end", "sp ace\tt", "q\"uo\\te"};
  std::sort(names.begin(), names.end());
  fq::testing::GitRepo repo;
  repo.Init();
  for (const auto& n : names) repo.Write(n, "1\n2\n3\n");
  repo.Commit("base");
  for (const auto& n : names) repo.Write(n, "1\nX\n3\n");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  for (const auto& n : names) {
    SCOPED_TRACE(base::Quote(n));
    const Diff work = readDiff(r, n);
    EXPECT_EQ(work.OldPath, n);
    EXPECT_EQ(work.NewPath, n);
    ASSERT_EQ(work.Hunks.size(), 1u);
    ASSERT_OK(ApplyCached(ctx::Background(), r, *HunkPatch(work, 0), false));
    EXPECT_EQ(repo.Git({"show", ":" + n}), "1\nX\n3\n");
    auto staged = readDiff(r, n, true);
    ASSERT_OK(ApplyCached(ctx::Background(), r, *LinePatchForReverse(staged, 0, {1, 2}), true));
    EXPECT_EQ(repo.Git({"show", ":" + n}), "1\n2\n3\n");
    ASSERT_OK(ApplyWorktree(ctx::Background(), r, *HunkPatchForReverse(work, 0), true));
    EXPECT_EQ(repo.Read(n), "1\n2\n3\n");
  }
  EXPECT_EQ(indexNames(repo), names);
  EXPECT_EQ(repo.Git({"status", "--porcelain"}), "");

  // A new file of such a name is staged whole from its untracked diff.
  repo.Write("new ", "x\ny\n");
  auto [added, ok] = UntrackedDiff(repo.Str(), "new ");
  ASSERT_TRUE(ok);
  ASSERT_OK(ApplyCached(ctx::Background(), r, *FilePatch(added), false));
  EXPECT_EQ(repo.Git({"show", ":new "}), "x\ny\n");
}

// One file mixing LF and CR LF lines: each hunk and each line applies with
// its own ending, and the index holds exactly the expected bytes.
TEST(PatchLineEndings, MixedEndingsApplyPerLine) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 14; ++i) lines.push_back("l" + std::to_string(i) + (i == 3 || i == 4 ? "\r\n" : "\n"));
  auto join = [](const std::vector<std::string>& v) {
    std::string s;
    for (const auto& l : v) s += l;
    return s;
  };
  fq::testing::GitRepo repo;
  repo.Init();
  const std::string base = join(lines);
  repo.CommitFile("m.txt", base, "base");
  std::vector<std::string> changed = lines;
  changed[1] = "L2\n";
  changed[3] = "L4\r\n";
  changed[11] = "L12\n";
  repo.Write("m.txt", join(changed));
  auto r = fq::testing::RunnerFor<Runner>(repo);
  const Diff work = readDiff(r, "m.txt");
  ASSERT_EQ(work.Hunks.size(), 2u);
  EXPECT_TRUE(work.CRLF);

  // The second hunk holds LF lines only.
  ASSERT_OK(ApplyCached(ctx::Background(), r, *HunkPatch(work, 1), false));
  std::vector<std::string> want = lines;
  want[11] = "L12\n";
  EXPECT_EQ(repo.Git({"show", ":m.txt"}), join(want));

  // Only the CR LF line of the first hunk: "-l4", "+L4".
  std::vector<int> pick;
  const auto& first = work.Hunks[0].Lines;
  for (size_t i = 0; i < first.size(); ++i)
    if (first[i].Kind != ' ' && (first[i].Text == "l4" || first[i].Text == "L4")) pick.push_back(static_cast<int>(i));
  ASSERT_EQ(pick.size(), 2u);
  ASSERT_OK(ApplyCached(ctx::Background(), r, *LinePatch(work, 0, pick), false));
  want[3] = "L4\r\n";
  EXPECT_EQ(repo.Git({"show", ":m.txt"}), join(want));

  // Discarding the LF hunk from the work tree leaves the CR LF lines alone.
  ASSERT_OK(ApplyWorktree(ctx::Background(), r, *HunkPatchForReverse(work, 1), true));
  want = changed;
  want[11] = "l12\n";
  EXPECT_EQ(repo.Read("m.txt"), join(want));
}

// A line appended after a last line that had no newline takes that line's
// newline along; a cut that would strand a line without its newline before
// another is refused.
TEST(PatchNoNewline, ChosenLinesAroundAMissingFinalNewline) {
  struct Case {
    std::string base, changed;
    std::vector<std::string> chosen;  // kind and text of the chosen lines
    std::string index;
  } cases[] = {
      {"a\nb", "a\nb\nc\n", {"+c"}, "a\nb\nc\n"},
      {"a\nb", "a\nb\nc", {"+c"}, "a\nb\nc"},
      {"a\nb", "a\nX\nc\n", {"+c"}, "a\nb\nc\n"},
      {"p\na\nb", "P\na\nX", {"-p", "+P"}, "P\na\nb"},
      {"p\na\nb", "P\na\nX", {"-b", "+X"}, "p\na\nX"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(base::Quote(c.base) + " -> " + base::Quote(c.changed));
    fq::testing::GitRepo repo;
    repo.Init();
    repo.CommitFile("n", c.base, "base");
    repo.Write("n", c.changed);
    auto r = fq::testing::RunnerFor<Runner>(repo);
    const Diff work = readDiff(r, "n");
    ASSERT_EQ(work.Hunks.size(), 1u);
    std::vector<int> pick;
    const auto& ls = work.Hunks[0].Lines;
    for (size_t i = 0; i < ls.size(); ++i)
      for (const auto& want : c.chosen)
        if (ls[i].Kind == want[0] && ls[i].Text == want.substr(1)) pick.push_back(static_cast<int>(i));
    ASSERT_EQ(pick.size(), c.chosen.size());
    auto patch = LinePatch(work, 0, pick);
    ASSERT_OK(patch);
    ASSERT_OK(ApplyCached(ctx::Background(), r, *patch, false));
    EXPECT_EQ(repo.Git({"show", ":n"}), c.index);
  }

  // Staged "a\nb" -> "a\nb\nc\n": unstaging only the "-b" would put b back
  // without its newline before the next line.
  fq::testing::GitRepo repo;
  repo.Init();
  repo.CommitFile("n", "a\nb", "base");
  repo.Write("n", "a\nb\nc\n");
  repo.Git({"add", "n"});
  auto r = fq::testing::RunnerFor<Runner>(repo);
  const Diff staged = readDiff(r, "n", true);
  ASSERT_EQ(staged.Hunks.size(), 1u);
  ASSERT_EQ(staged.Hunks[0].Lines.size(), 4u);
  ASSERT_EQ(staged.Hunks[0].Lines[1].Kind, '-');
  auto refused = LinePatchForReverse(staged, 0, {1});
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error().Text(), ::testing::HasSubstr("without its final newline"));
  // Unstaging the appended line alone works.
  ASSERT_OK(ApplyCached(ctx::Background(), r, *LinePatchForReverse(staged, 0, {3}), true));
  EXPECT_EQ(repo.Git({"show", ":n"}), "a\nb\n");
}

}  // namespace
}  // namespace fq::git
