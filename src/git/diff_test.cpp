// Tests of the unified diff reader, untracked diffs and name-status compare.
#include "git/diff.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "git/index.h"
#include "testing/fakerunner.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

using ::testing::ElementsAre;

// Numbering is checked across both hunks, including the short header form, a bare empty line and
// the markers for a missing final newline.
TEST(ParseDiff, HeaderFieldsAndNumberedLines) {
  Diff d = ParseDiff(
      "diff --git a/f.txt b/f.txt\n"
      "index 1111111..2222222 100644\n"
      "--- a/f.txt\n"
      "+++ b/f.txt\n"
      "@@ -5 +5,2 @@ int main() {\n"
      "-old\n"
      "+new\n"
      "+more\n"
      "@@ -20,3 +21,3 @@\n"
      " a\n"
      "\n"
      "-b\n"
      "\\ No newline at end of file\n"
      "+c\n"
      "\\ No newline at end of file\n");
  EXPECT_EQ(d.Path, "f.txt");
  EXPECT_EQ(d.OldOID, "1111111");
  EXPECT_EQ(d.NewOID, "2222222");
  ASSERT_EQ(d.Hunks.size(), 2u);
  const Hunk& h = d.Hunks[0];
  EXPECT_EQ(h.Header, "@@ -5 +5,2 @@ int main() {");
  EXPECT_EQ(h.OldStart, 5);
  // "-5" carries no count, which the unified format reads as one line.
  EXPECT_EQ(h.OldLines, 1);
  EXPECT_EQ(h.NewStart, 5);
  EXPECT_EQ(h.NewLines, 2);
  ASSERT_EQ(h.Lines.size(), 3u);
  // 0 stands for no line on that side. The removed line takes old number 5 and leaves the new
  // side's count alone, so "+new" is 5 and "+more" is 6.
  EXPECT_EQ(h.Lines[0].OldNo, 5);
  EXPECT_EQ(h.Lines[0].NewNo, 0);
  EXPECT_EQ(h.Lines[2].NewNo, 6);
  const Hunk& g = d.Hunks[1];
  ASSERT_EQ(g.Lines.size(), 4u);
  EXPECT_EQ(g.Lines[1].Kind, ' ');  // a context line that lost its blank
  EXPECT_EQ(g.Lines[1].Text, "");
  // The bare empty line counts on both sides, so it follows " a" (20 and 21) as 21 and 22.
  EXPECT_EQ(g.Lines[1].OldNo, 21);
  EXPECT_EQ(g.Lines[1].NewNo, 22);
  EXPECT_TRUE(g.Lines[2].NoNewline);
  EXPECT_TRUE(g.Lines[3].NoNewline);
  EXPECT_FALSE(d.CRLF);
  // The pair is added, then removed: new, more and c against old and b.
  EXPECT_EQ(d.ChangedLineCount(), std::make_pair(3, 2));
}

TEST(ParseDiff, HunkClosingRules) {
  Diff d = ParseDiff(
      "diff --git a/x b/x\n"
      "@@ -1 +1 @@\n"
      "-a\n"
      "+b\n"
      "+beyond the counts\n"
      "some header\n"
      "diff --git a/y b/y\n");
  ASSERT_EQ(d.Hunks.size(), 1u);
  // The header's counts do not close a hunk: "-a" and "+b" already fill "-1 +1", yet the next "+"
  // line is still kept. "some header" has no line prefix and is not stored.
  EXPECT_EQ(d.Hunks[0].Lines.size(), 3u);
  // A second "diff --git" line does not start a new record here. The same Diff goes on and takes
  // the later paths; splitting is left to ParseDiffFiles.
  EXPECT_EQ(d.NewPath, "y");
}

// The readers add and compare starts and counts as int, so a header whose
// numbers or end do not fit must not be read as a hunk at all.
TEST(ParseDiff, HunkRangesBeyondALineNumberAreNoHunk) {
  // The limit is on start plus count: 2147483646 + 1 still fits an int, 2147483647 + 1 does not.
  // Text that is no number, as in "-x,y", reads as 0 and the header is still accepted, while a
  // negative count refuses it.
  const struct {
    const char* header;
    bool read;
    int oldStart, oldLines, newStart, newLines;
  } cases[] = {
      {"@@ -1,3 +1,4 @@ f()", true, 1, 3, 1, 4},
      {"@@ -2147483646 +1,0 @@", true, 2147483646, 1, 1, 0},
      {"@@ -1,2000000000 +1,0 @@", true, 1, 2000000000, 1, 0},
      {"@@ -x,y +1 @@", true, 0, 0, 1, 1},
      {"@@ -2147483647 +1 @@", false, 0, 0, 0, 0},
      {"@@ -1,2147483648 +1 @@", false, 0, 0, 0, 0},
      {"@@ -1 +99999999999999999999,2 @@", false, 0, 0, 0, 0},
      {"@@ -1 +1,-5 @@", false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    Hunk h;
    EXPECT_EQ(parseHunkHeader(c.header, h), c.read);
    // One bad range clears both sides: in "@@ -1 +99999999999999999999,2 @@" the old side would
    // fit, yet it must come out as zero too.
    EXPECT_EQ(h.OldStart, c.oldStart);
    EXPECT_EQ(h.OldLines, c.oldLines);
    EXPECT_EQ(h.NewStart, c.newStart);
    EXPECT_EQ(h.NewLines, c.newLines);
  }

  // The body under a refused header has no hunk to go to and must be dropped, not added to another
  // one. The next good header then opens a hunk as usual.
  Diff d = ParseDiff(
      "diff --git a/x b/x\n"
      "@@ -1,2147483648 +1,2147483648 @@\n"
      " kept out\n"
      "-gone\n"
      "@@ -9 +9 @@\n"
      "-a\n"
      "+b\n");
  ASSERT_EQ(d.Hunks.size(), 1u);
  EXPECT_EQ(d.Hunks[0].Header, "@@ -9 +9 @@");
  EXPECT_EQ(d.Hunks[0].Lines.size(), 2u);
}

TEST(ParseDiff, CrlfModesNewDeletedRenameSubmodule) {
  // The CR is taken off Text and kept as a flag. One CR LF line is enough to set the flag of the
  // whole diff, even though "+b" ends in a plain LF.
  Diff crlf = ParseDiff("diff --git a/w b/w\r\n@@ -1 +1 @@\r\n-a\r\n+b\n");
  EXPECT_TRUE(crlf.CRLF);
  EXPECT_EQ(crlf.Hunks[0].Lines[0].Text, "a");
  // Each line keeps its own ending.
  EXPECT_TRUE(crlf.Hunks[0].Lines[0].CRLF);
  EXPECT_FALSE(crlf.Hunks[0].Lines[1].CRLF);

  // A created file has a mode on the new side only, and a deleted one, below, on the old side
  // only. The missing side stays empty.
  Diff added = ParseDiff("diff --git a/n b/n\nnew file mode 100755\nindex 0000000..abc\n--- /dev/null\n+++ b/n\n@@ -0,0 +1 @@\n+x\n");
  EXPECT_TRUE(added.NewFile);
  EXPECT_EQ(added.OldMode, "");
  EXPECT_EQ(added.NewMode, "100755");

  Diff gone = ParseDiff("diff --git a/n b/n\ndeleted file mode 100644\n");
  EXPECT_TRUE(gone.DeletedFile);
  EXPECT_EQ(gone.OldMode, "100644");
  EXPECT_EQ(gone.NewMode, "");

  // The rename lines win over the "old" and "new" of the first line. An unquoted name is taken
  // with its blanks, a quoted one has its escapes decoded, so \t becomes a tab.
  Diff ren = ParseDiff("diff --git a/old b/new\nsimilarity index 87%\nrename from old dir/x\nrename to \"new\\tdir/x\"\n");
  EXPECT_EQ(ren.Similarity, 87);
  EXPECT_EQ(ren.OldPath, "old dir/x");
  EXPECT_EQ(ren.NewPath, "new\tdir/x");

  Diff bin = ParseDiff("diff --git a/i.png b/i.png\nBinary files a/i.png and b/i.png differ\n");
  EXPECT_TRUE(bin.Binary);
  EXPECT_TRUE(bin.Hunks.empty());
  // A binary change has no hunks but is still a change, so Empty() must not go by the hunks alone.
  EXPECT_FALSE(bin.Empty());

  Diff sub = ParseDiff(
      "diff --git a/lib b/lib\nindex 1234567..89abcde 160000\n--- a/lib\n+++ b/lib\n@@ -1 +1 @@\n"
      "-Subproject commit 1111111111111111111111111111111111111111\n"
      "+Subproject commit 2222222222222222222222222222222222222222\n");
  // Mode 160000 is git's mode for a submodule entry. It stands on the index line here, since the
  // mode itself did not change.
  EXPECT_TRUE(sub.Submodule);
  EXPECT_EQ(sub.OldMode, "160000");
  // The full ids of the "Subproject commit" lines replace the short ones of the index line,
  // 1234567 and 89abcde.
  EXPECT_EQ(sub.OldOID, "1111111111111111111111111111111111111111");
  EXPECT_EQ(sub.NewOID, "2222222222222222222222222222222222222222");
}

// The lines are read into each hunk's own buffer: written back as a patch,
// a parsed diff gives git's text byte for byte, CR LF and missing final
// newlines line by line, long and short lines, after the diffs have moved
// and been copied.
TEST(ParseDiff, PatchOfAParsedDiffIsItsText) {
  const std::string longLine(300, 'L');
  const std::string text =
      "diff --git a/m.txt b/m.txt\n--- a/m.txt\n+++ b/m.txt\n"
      "@@ -1,4 +1,4 @@ head\n a\r\n-" + longLine + "\n+" + longLine + "!\r\n b\n-c\n\\ No newline at end of file\n"
      "+c\r\n\\ No newline at end of file\n"
      "@@ -10 +10,2 @@\n-\n+\r\n+short\n";
  std::vector<Diff> diffs;
  diffs.push_back(ParseDiff(text));
  // Growing to seventeen elements makes the vector move its diffs to new storage along the way,
  // and each new element is a copy of the first.
  for (int i = 0; i < 16; ++i) diffs.push_back(diffs.front());
  // The copy must stand by itself: clear() destroys the diff it was made from, so lines pointing
  // into that diff's buffers would dangle.
  const Diff d = diffs.back();
  diffs.clear();
  ASSERT_EQ(d.Hunks.size(), 2u);
  EXPECT_EQ(d.Hunks[0].Lines[2].Text, longLine + "!");
  EXPECT_TRUE(d.Hunks[0].Lines[4].NoNewline && d.Hunks[0].Lines[5].NoNewline && d.Hunks[0].Lines[5].CRLF);
  auto p = FilePatch(d);
  ASSERT_OK(p);
  EXPECT_EQ(*p, text);
}

// A bound on the kept lines changes nothing but the lines kept: the headers,
// the hunks, the line endings and the submodule marks past the bound come out
// as from the whole parse, and the kept lines are its first ones.
TEST(ParseDiff, BoundKeepsTheFirstLinesAndEverythingElse) {
  // Each text puts something that matters late: a second hunk with a marker, a CR LF on the last
  // line only, submodule lines after a context line, and a type change written as a deletion and a
  // creation of one path.
  const std::vector<std::string> texts = {
      "diff --git a/x b/x\n@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n@@ -10,2 +10,2 @@\n-y\n\\ No newline at end of file\n+Y\n z\n",
      "diff --git a/w b/w\n@@ -1,2 +1,2 @@\n-a\n-b\n+a\n+b\r\n",
      "diff --git a/s b/s\n@@ -1,3 +1,3 @@\n x\n-Subproject commit 1111\n+Subproject commit 2222\n",
      "diff --git a/t b/t\ndeleted file mode 100644\n@@ -1,2 +0,0 @@\n-a\n-b\n"
      "diff --git a/t b/t\nnew file mode 120000\n@@ -0,0 +1 @@\n+target\n",
  };
  for (const std::string& text : texts) {
    const Diff whole = ParseDiff(text);
    size_t total = 0;
    for (const auto& h : whole.Hunks) total += h.Lines.size();
    // Bound 0 keeps no line and the bound equal to the total keeps all, so both ends are covered;
    // the first text, with 4 + 3 lines, runs from 0 to 7.
    for (size_t bound = 0; bound <= total; ++bound) {
      SCOPED_TRACE(text + " bound " + std::to_string(bound));
      const Diff cut = ParseDiff(text, bound);
      EXPECT_EQ(std::tie(cut.Path, cut.OldPath, cut.NewPath, cut.OldMode, cut.NewMode, cut.OldOID, cut.NewOID),
                std::tie(whole.Path, whole.OldPath, whole.NewPath, whole.OldMode, whole.NewMode, whole.OldOID,
                         whole.NewOID));
      EXPECT_EQ(std::tie(cut.CRLF, cut.NewFile, cut.DeletedFile, cut.Submodule, cut.Binary),
                std::tie(whole.CRLF, whole.NewFile, whole.DeletedFile, whole.Submodule, whole.Binary));
      EXPECT_EQ(cut.ChangedLineCount(), whole.ChangedLineCount()) << "the counts include the lines not kept";
      ASSERT_EQ(cut.Hunks.size(), whole.Hunks.size());
      size_t seen = 0;
      for (size_t i = 0; i < whole.Hunks.size(); ++i) {
        const Hunk &c = cut.Hunks[i], &w = whole.Hunks[i];
        EXPECT_EQ(std::tie(c.Header, c.OldStart, c.OldLines, c.NewStart, c.NewLines),
                  std::tie(w.Header, w.OldStart, w.OldLines, w.NewStart, w.NewLines));
        // The bound is shared by the hunks in order. With bound 5 and hunks of 4 and 3 lines, the
        // first keeps 4 and the second 1. The comparison before the subtraction matters because
        // size_t would wrap once seen passes the bound.
        const size_t keep = std::min(w.Lines.size(), bound > seen ? bound - seen : 0);
        ASSERT_EQ(c.Lines.size(), keep) << "hunk " << i;
        for (size_t j = 0; j < keep; ++j) {
          const DiffLine cl = c.Lines[j], wl = w.Lines[j];
          EXPECT_EQ(std::tie(cl.Kind, cl.Text, cl.OldNo, cl.NewNo, cl.CRLF),
                    std::tie(wl.Kind, wl.Text, wl.OldNo, wl.NewNo, wl.CRLF));
          // With bound 4 in the first text, the last kept line is " c" and the marker belongs to
          // the dropped "-y"; it must not land on " c".
          EXPECT_EQ(c.Lines[j].NoNewline, w.Lines[j].NoNewline) << "a marker after a line past the bound is not its";
        }
        // Counts the whole hunk, not the kept part, since the bound is a position in the uncut
        // sequence of lines.
        seen += w.Lines.size();
      }
    }
  }
}

TEST(ParseDiff, DiffGitPaths) {
  // An unquoted pair is ambiguous when a name holds " b/". The split that gives two equal names is
  // preferred, as in "dir b/x"; failing that, the first " b/" divides them, so "a/a b/c b/d" gives
  // "a" and "c b/d". Text with no such split gives two empty names.
  struct Case {
    std::string rest, oldPath, newPath;
  } cases[] = {
      {"a/x b/x", "x", "x"},
      {"a/dir b/x b/dir b/x", "dir b/x", "dir b/x"},
      {"a/one b/two", "one", "two"},
      {"a/a b/c b/d", "a", "c b/d"},
      {"\"a/t\\tab\" \"b/t\\tab\"", "t\tab", "t\tab"},
      {"\"a/\\303\\251\" \"b/\\303\\251\"", "\xC3\xA9", "\xC3\xA9"},
      // Names ending or starting in a blank keep it.
      {"a/f  b/f ", "f ", "f "},
      {"a/ lead b/ lead", " lead", " lead"},
      {"\"a/a\\033b\" \"b/a\\033b\"", "a\x1b" "b", "a\x1b" "b"},
      {"lonely", "", ""},
  };
  for (const auto& c : cases) {
    auto [o, n] = parseDiffGitPaths(c.rest);
    EXPECT_EQ(o, c.oldPath) << c.rest;
    EXPECT_EQ(n, c.newPath) << c.rest;
  }
  // One unknown escape leaves the whole string as it was, quotes included, instead of decoding
  // half of it.
  EXPECT_EQ(unquoteGitPath("\"bad\\q\""), "\"bad\\q\"");
  EXPECT_EQ(unquoteGitPath("\"\\x41\\u00e9\""), "A\xC3\xA9");
  EXPECT_EQ(unquoteGitPath("plain"), "plain");
}

TEST(ParseDiffFiles, SplitsAtEachFile) {
  auto files = ParseDiffFiles(
      "diff --git a/a b/a\n@@ -1 +1 @@\n-x\n+y\n"
      "diff --git a/b b/b\nnew file mode 100644\n@@ -0,0 +1 @@\n+z\n");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].Path, "a");
  EXPECT_EQ(files[1].Path, "b");
  EXPECT_TRUE(files[1].NewFile);
  // No text means no files, not one empty Diff.
  EXPECT_TRUE(ParseDiffFiles("").empty());
}

TEST(UntrackedDiff, SizesContentAndConfinement) {
  fq::testing::TempDir dir;
  std::string root = (dir / "wt").string();
  fq::testing::WriteFile(dir / "wt/three.txt", "a\r\nb\r\nc");
  // 2097151 bytes and a newline make 2097152, exactly 2 MiB, the largest size still shown.
  // over.txt is one byte past it.
  fq::testing::WriteFile(dir / "wt/exact.txt", std::string(2097151, 'x') + "\n");
  fq::testing::WriteFile(dir / "wt/over.txt", std::string(2097153, 'x'));
  // The length is given because a plain C string would end at the NUL that makes this file binary.
  fq::testing::WriteFile(dir / "wt/nul.txt", std::string("a\0b", 3));
  // Not zero bytes but a lone newline, which also counts as nothing to show.
  fq::testing::WriteFile(dir / "wt/empty.txt", "\n");
  fq::testing::WriteFile(dir / "outside.txt", "secret\n");
  ::mkfifo((dir / "wt/fifo").c_str(), 0600);
  std::filesystem::create_symlink(dir / "outside.txt", dir / "wt/link.txt");
  // Leads to the parent of the work tree, so "up/outside.txt" leaves it through a linked directory
  // without any ".." in the path.
  std::filesystem::create_directory_symlink(dir.path(), dir / "wt/up");

  auto [d, ok] = UntrackedDiff(root, "three.txt");
  ASSERT_TRUE(ok);
  EXPECT_TRUE(d.NewFile);
  EXPECT_TRUE(d.CRLF);
  EXPECT_EQ(d.NewMode, "100644");
  ASSERT_EQ(d.Hunks.size(), 1u);
  // The old side is "0,0" because the file does not exist there.
  EXPECT_EQ(d.Hunks[0].Header, "@@ -0,0 +1,3 @@");
  ASSERT_EQ(d.Hunks[0].Lines.size(), 3u);
  EXPECT_EQ(d.Hunks[0].Lines[0].Text, "a");
  EXPECT_TRUE(d.Hunks[0].Lines[2].NoNewline);
  EXPECT_FALSE(d.Hunks[0].Lines[1].NoNewline);
  EXPECT_TRUE(d.Hunks[0].Lines[1].CRLF);
  EXPECT_FALSE(d.Hunks[0].Lines[2].CRLF);
  fq::testing::WriteFile(dir / "wt/mixed.txt", "lf\ncrlf\r\nlf\nend\r");
  auto mixed = UntrackedDiff(root, "mixed.txt").first;
  ASSERT_EQ(mixed.Hunks.size(), 1u);
  std::string ends;
  for (const auto& l : mixed.Hunks[0].Lines) ends += l.CRLF ? 'C' : 'L';
  EXPECT_EQ(ends, "LCLL");
  EXPECT_EQ(mixed.Hunks[0].Lines[3].Text, "end\r");  // a lone CR at the end is content
  EXPECT_TRUE(mixed.Hunks[0].Lines[3].NoNewline);
  // The patch needs a LF after "+end\r", and the marker tells git that this LF is not in the file.
  // Without the marker the file would come back ending in CR LF.
  EXPECT_EQ(*FilePatch(mixed), "diff --git a/mixed.txt b/mixed.txt\nnew file mode 100644\n--- /dev/null\n"
                                "+++ b/mixed.txt\n@@ -0,0 +1,4 @@\n+lf\n+crlf\r\n+lf\n+end\r\n"
                                "\\ No newline at end of file\n");

  EXPECT_TRUE(UntrackedDiff(root, "exact.txt").second);
  // The fifo must be refused before a blocking open: opening one for reading waits for a writer,
  // and the test would hang.
  for (const char* p : {"over.txt", "nul.txt", "empty.txt", "missing.txt", "fifo", "../outside.txt",
                        "sub/../../outside.txt", "link.txt", "up/outside.txt", "."})
    EXPECT_FALSE(UntrackedDiff(root, p).second) << p;
  // The count without the diff agrees with the diff, nothing to show included.
  fq::testing::WriteFile(dir / "wt/one.txt", "only\n");
  for (const char* p : {"three.txt", "mixed.txt", "exact.txt", "one.txt", "over.txt", "nul.txt", "empty.txt",
                        "missing.txt", "fifo", "link.txt", "../outside.txt"}) {
    auto [u, shown] = UntrackedDiff(root, p);
    // Compares against NewLines of the single hunk, so three.txt must give 3 although its last
    // line has no newline.
    EXPECT_EQ(UntrackedLineCount(root, p), shown ? u.Hunks[0].NewLines : 0) << p;
  }
  ::chmod((dir / "wt/three.txt").c_str(), 0755);
  EXPECT_EQ(UntrackedDiff(root, "three.txt").first.NewMode, "100755");
}

TEST(ReadDiff, CommandArguments) {
  fq::testing::FakeGit git;
  // The commands stand in the order of the calls below. Paths come after "--" with their blanks
  // kept, and "--end-of-options" keeps a revision from being read as a switch. Only the work tree
  // read carries the index refresh setting.
  git.Expect({"-c", "diff.autoRefreshIndex=false", "diff", "--no-color", "--no-ext-diff", "--unified=3", "--", " p "})
      .Expect({"diff", "--no-color", "--no-ext-diff", "--unified=0", "-w", "--cached", "--", "p"})
      .Expect({"diff", "--no-color", "--no-ext-diff", "--unified=3", "--end-of-options", "v1", "v2", "--", "p"})
      .Expect({"diff", "--no-color", "--no-ext-diff", "--no-textconv", "--no-renames", "--binary", "--cached", "--",
               "p q "});
  auto r = git.Runner();
  DiffOptions o;
  o.Path = " p ";
  EXPECT_OK(ReadDiff(ctx::Background(), r, o));
  o.Path = "p";
  // 0 is a real choice of no context lines; only a negative value falls back to 3.
  o.Context = 0;
  o.IgnoreWhitespace = true;
  o.Staged = true;
  EXPECT_OK(ReadDiff(ctx::Background(), r, o));
  // One revision alone would be answered with another diff: refused before git runs.
  for (auto [oldRev, newRev] : {std::pair{"v1", ""}, std::pair{" ", "v2"}}) {
    // A revision made of blanks counts as missing, just like an empty one.
    o.OldRev = oldRev;
    o.NewRev = newRev;
    EXPECT_EQ(ReadDiff(ctx::Background(), r, o).error().Text(), "a diff between revisions needs both revisions");
  }
  // Starting afresh drops Staged, Context and IgnoreWhitespace, which is why the third command has
  // no "--cached" or "-w" and is back at "--unified=3".
  o = DiffOptions{};
  o.Path = "p";
  // Revisions are trimmed before use, unlike paths, whose blanks may be part of the name.
  o.OldRev = " v1";
  o.NewRev = "v2 ";
  auto d = ReadDiff(ctx::Background(), r, o);
  ASSERT_OK(d);
  EXPECT_EQ(d->Path, "p");

  o.OldRev = "--output=/tmp/x";
  EXPECT_EQ(ReadDiff(ctx::Background(), r, o).error().Text(), "invalid revision");
  // OldRev is still the refused one, so this also fixes the order: the path is checked before the
  // revisions.
  o.Path = "  ";
  EXPECT_EQ(ReadDiff(ctx::Background(), r, o).error().Text(), "diff path is empty");
  EXPECT_OK(FilePatchText(ctx::Background(), r, "p q ", true));
  EXPECT_EQ(FilePatchText(ctx::Background(), r, " ", false).error().Text(), "diff path is empty");
}

TEST(ReadDiff, RealGitWorkTreeIndexAndRevisions) {
  fq::testing::GitRepo repo;
  repo.Init();
  std::string a = repo.CommitFile("my file.txt", "1\n2\n3\n", "one");
  std::string b = repo.CommitFile("my file.txt", "1\ntwo\n3\n", "two");
  repo.Write("my file.txt", "1\ntwo\n3\n4\n");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  DiffOptions o;
  o.Path = "my file.txt";
  auto work = ReadDiff(ctx::Background(), r, o);
  ASSERT_OK(work);
  ASSERT_EQ(work->Hunks.size(), 1u);
  EXPECT_EQ(work->Hunks[0].Lines.back().Text, "4");
  o.Staged = true;
  EXPECT_TRUE(ReadDiff(ctx::Background(), r, o)->Hunks.empty());
  // Staged is still set from above, but with two revisions given it must have no effect. The
  // result is the one line changed between them, "2" to "two".
  o.OldRev = a;
  o.NewRev = b;
  auto between = ReadDiff(ctx::Background(), r, o);
  ASSERT_OK(between);
  EXPECT_EQ(between->ChangedLineCount(), std::make_pair(1, 1));

  repo.Write("dir/with space.txt", "x\n");
  repo.Commit("three");
  auto cmp = CompareNameStatus(ctx::Background(), r, a, "HEAD");
  ASSERT_OK(cmp);
  ASSERT_EQ(cmp->size(), 2u);
  // git lists paths in sorted order, so "dir/" comes before "my file.txt".
  EXPECT_EQ((*cmp)[0].Path, "dir/with space.txt");
  EXPECT_EQ((*cmp)[0].Status, "A");
  EXPECT_EQ((*cmp)[1].Status, "M");
  EXPECT_EQ(CompareNameStatus(ctx::Background(), r, "", "HEAD").error().Text(), "compare requires two revs");
  EXPECT_FALSE(CompareNameStatus(ctx::Background(), r, "-x", "HEAD").ok());
}

TEST(ChangesDiffText, CommandArguments) {
  // No "--unified" is passed, unlike in ReadDiff, so the configured context applies. The "--" is
  // added only when there is a path.
  fq::testing::RunCommandTable({
      {"work tree text", [](auto& c, auto& r) { EXPECT_OK(ChangesDiffText(c, r, {})); },
       {"diff", "--no-ext-diff", "--no-color"}},
      {"staged raw", [](auto& c, auto& r) { EXPECT_OK(ChangesDiffText(c, r, {.Staged = true, .Raw = true})); },
       {"diff", "--raw", "-z", "--no-ext-diff", "--no-color", "--cached"}},
      {"one path without refreshing the index",
       [](auto& c, auto& r) { EXPECT_OK(ChangesDiffText(c, r, {.Raw = true, .NoIndexRefresh = true, .Path = "a"})); },
       {"-c", "diff.autoRefreshIndex=false", "diff", "--raw", "-z", "--no-ext-diff", "--no-color", "--", "a"}},
      {"staged path ignores the refresh switch",
       [](auto& c, auto& r) { EXPECT_OK(ChangesDiffText(c, r, {.Staged = true, .NoIndexRefresh = true, .Path = "a"})); },
       {"diff", "--no-ext-diff", "--no-color", "--cached", "--", "a"}},
  });
}

TEST(RevisionDiffText, CommandArgumentsAndRefusals) {
  // GIT_LITERAL_PATHSPECS=1 makes git take "f*" as a file name; without it the star would match
  // other paths. The names "a\0" are built with a length so that the ending NUL is part of the
  // comparison.
  fq::testing::RunCommandTable({
      {"all paths", [](auto& c, auto& r) { EXPECT_EQ(RevisionDiffText(c, r, "a", "b").value(), "d"); },
       {"diff", "--no-ext-diff", "--no-color", "--no-renames", "a", "b"}, "d"},
      {"one path, raw", [](auto& c, auto& r) { EXPECT_OK(RevisionDiffText(c, r, "s^1", "s", "f*", true)); },
       {"diff", "--raw", "-z", "--no-ext-diff", "--no-color", "--no-renames", "s^1", "s", "--", "f*"}, "", 0,
       std::nullopt, "", {"GIT_LITERAL_PATHSPECS=1"}},
      {"renames found", [](auto& c, auto& r) { EXPECT_OK(NameStatusWithRenames(c, r, "s^1", "s")); },
       {"diff", "--name-status", "-z", "--find-renames", "s^1", "s"}},
      {"staged names", [](auto& c, auto& r) { EXPECT_EQ(StagedNames(c, r).value(), std::string("a\0", 2)); },
       {"diff", "--cached", "--name-only", "-z", "--no-ext-diff", "--no-color", "--"}, std::string("a\0", 2)},
      {"a commit's names", [](auto& c, auto& r) { EXPECT_OK(CommitChangedNames(c, r, "HEAD")); },
       {"diff-tree", "-r", "--root", "--no-commit-id", "--name-only", "-z", "HEAD"}},
  });
  // No command is expected from here on: each call must be refused before git runs. A leading "-"
  // would turn the argument into an option, such as "--output=x" writing a file.
  fq::testing::FakeGit none;
  auto r = none.Runner();
  auto c = ctx::Background();
  EXPECT_FALSE(RevisionDiffText(c, r, "--output=x", "b").ok());
  EXPECT_FALSE(RevisionDiffText(c, r, "a", "-R").ok());
  EXPECT_FALSE(NameStatusWithRenames(c, r, "a", "--output=x").ok());
  EXPECT_FALSE(CommitChangedNames(c, r, "--stdin").ok());
}

TEST(RevisionDiffText, RealRenameAndRootCommit) {
  fq::testing::GitRepo repo;
  repo.Init();
  const std::string first = repo.CommitFile("a.txt", "one\ntwo\nthree\n", "first");
  repo.Git({"mv", "a.txt", "b.txt"});
  const std::string second = repo.Commit("moved");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto c = ctx::Background();
  // The status starts with R and is followed by a similarity score, so only the letter is
  // compared.
  EXPECT_EQ(NameStatusWithRenames(c, r, first, second).value().substr(0, 1), "R");
  const std::string plain = RevisionDiffText(c, r, first, second).value();
  // The same move, read without rename detection, is a deletion of a.txt and a creation of b.txt.
  EXPECT_NE(plain.find("deleted file"), std::string::npos);
  EXPECT_EQ(RevisionDiffText(c, r, first, second, "b.txt").value().find("a.txt"), std::string::npos);
  // The first commit has no parent to compare with, so its whole content is listed. Length 6 is
  // the five characters of the name and its NUL.
  EXPECT_EQ(CommitChangedNames(c, r, first).value(), std::string("a.txt\0", 6));
  repo.Write("c.txt", "c\n");
  repo.Git({"add", "c.txt"});
  EXPECT_EQ(StagedNames(c, r).value(), std::string("c.txt\0", 6));
}

}  // namespace
}  // namespace fq::git
