// Previews against real files: windows, budgets, cut lines, binary verdicts,
// images and files that must not be read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "files/fixture_test.h"

namespace fq::files {
namespace {

using Previews = treeFixture;

// Writes files into the fixture's tree and checks what Root::Preview reports for them: the line
// window, the limits, the binary verdict, image bytes and refusals. Successful cases go through
// the preview helper; refusals call Preview directly to read the error. numbered puts each line's
// number into its text, so the first line shown proves where a window starts. A 0 for the line or
// a limit means the top of the file or the built-in limit.
std::string numbered(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + "\n";
  return s;
}

// After a failed call an empty preview goes back so the test can run on. The error is read only
// when the check fails.
model::FilePreview preview(const Root& r, const std::string& rel, int line = 0, int maxLines = 0,
                           int64_t maxBytes = 0) {
  auto p = r.Preview(ctx::Background(), rel, line, maxLines, maxBytes);
  EXPECT_TRUE(p.ok()) << rel << ": " << p.error().Text();
  return p.ok() ? *p : model::FilePreview{};
}

TEST_F(Previews, Windows) {
  write("empty", "");
  write("ten", numbered(10));
  write("k2", numbered(2000));
  write("k5", numbered(5000));
  write("k5p", numbered(5001));
  write("nofinal", "a\nb");
  struct {
    const char* file;
    int line, maxLines;
    int start;
    size_t lines;
    bool truncated;
  } cases[] = {
      {"empty", 0, 0, 1, 0, false},   {"ten", 500, 0, 1, 10, false},   {"k2", 150, 600, 50, 600, true},
      {"k2", 101, 600, 1, 600, true}, {"k2", 102, 600, 2, 600, true},  {"k5", 0, 0, 1, 5000, false},
      {"k5p", 0, 0, 1, 5000, true},   {"k5p", 0, 9000, 1, 5000, true}, {"nofinal", 0, 0, 1, 2, false},
  };
  for (const auto& c : cases) {
    auto p = preview(root(), c.file, c.line, c.maxLines);
    EXPECT_FALSE(p.Binary) << c.file;
    EXPECT_EQ(p.StartLine, c.start) << c.file << "@" << c.line;
    EXPECT_EQ(p.Lines.size(), c.lines) << c.file << "@" << c.line;
    EXPECT_EQ(p.Truncated, c.truncated) << c.file << "@" << c.line;
    if (!p.Lines.empty() && std::string(c.file) != "nofinal") {
      EXPECT_EQ(p.Lines[0], "line " + std::to_string(c.start));
    }
  }
  auto last = preview(root(), "nofinal");
  EXPECT_EQ(last.Lines, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(last.FinalNewline);
  EXPECT_TRUE(preview(root(), "ten").FinalNewline);
  EXPECT_EQ(last.Path, "nofinal");
  EXPECT_EQ(preview(root(), "./ten").Path, "ten");
  EXPECT_EQ(preview(root(), "ten").Size, static_cast<int64_t>(numbered(10).size()));
}

TEST_F(Previews, LineCapsAndLineEnds) {
  write("long", std::string(5000, 'x') + "\n");
  // Both bytes of the line end fall past the 4096-byte cap. They don't count as a cut, but the \r
  // is never kept, so CRLF stays false.
  write("exact", std::string(4096, 'y') + "\r\n");
  // Here \r is the 4096th byte and is kept, so only \n falls past the cap and CRLF is seen.
  write("crlf", std::string(4095, 'z') + "\r\nnext\n");
  // 4095 ASCII bytes then a two-byte character: the cut splits it.
  write("split", std::string(4095, 'a') + "\xC3\xA9" + "tail\n");
  auto cut = preview(root(), "long");
  ASSERT_EQ(cut.Lines.size(), 1u);
  EXPECT_EQ(cut.Lines[0], std::string(4096, 'x') + "\xE2\x80\xA6");
  EXPECT_TRUE(cut.Truncated);

  auto exact = preview(root(), "exact");
  ASSERT_EQ(exact.Lines.size(), 1u);
  EXPECT_EQ(exact.Lines[0], std::string(4096, 'y'));
  EXPECT_FALSE(exact.Truncated);
  EXPECT_FALSE(exact.CRLF);

  auto crlf = preview(root(), "crlf");
  ASSERT_EQ(crlf.Lines.size(), 2u);
  EXPECT_EQ(crlf.Lines[0], std::string(4095, 'z'));
  EXPECT_TRUE(crlf.CRLF);
  EXPECT_FALSE(crlf.Truncated);

  auto split = preview(root(), "split");
  ASSERT_FALSE(split.Binary);
  ASSERT_EQ(split.Lines.size(), 1u);
  // Only \xC3 fits under the cap. Invalid text in a cut line is repaired instead of making the
  // file binary.
  EXPECT_EQ(split.Lines[0], std::string(4095, 'a') + "\xEF\xBF\xBD" + "\xE2\x80\xA6");
  EXPECT_TRUE(split.Truncated);
}

TEST_F(Previews, ByteBudgetLeavesOutTheLineThatPassesIt) {
  std::string body;
  for (int i = 0; i < 20; ++i) body += "123456789\n";  // 10 bytes counted per line
  write("budget", body);
  auto p = preview(root(), "budget", 0, 0, 100);
  EXPECT_EQ(p.Lines.size(), 10u);
  EXPECT_TRUE(p.Truncated);
  auto all = preview(root(), "budget", 0, 0, 200);
  EXPECT_EQ(all.Lines.size(), 20u);
  EXPECT_FALSE(all.Truncated);
}

TEST_F(Previews, BinaryVerdicts) {
  write("latin1", "one\ntwo\nthree\nfour\nfive\nsix\ncaf\xE9\n");
  write("nul", std::string("abc\0def", 7));
  std::string png = "\x89PNG\r\n\x1a\n" + std::string(92, '\0');
  write("small.png", png);
  // 9 MiB is over the 8 MiB image limit, so the bytes stay out; the NULs in the first 8192 bytes
  // still make it binary.
  write("big.png", "\x89PNG" + std::string((9 << 20) - 4, '\0'));
  write("big.svg", std::string(9 << 20, 'x'));
  write("empty.png", "");

  auto latin = preview(root(), "latin1");
  EXPECT_TRUE(latin.Binary);
  EXPECT_TRUE(latin.Lines.empty());
  EXPECT_TRUE(preview(root(), "nul").Binary);

  auto img = preview(root(), "small.png");
  EXPECT_TRUE(img.Binary);
  EXPECT_EQ(img.Image.size(), 100u);
  EXPECT_EQ(std::string(img.Image.begin(), img.Image.end()), png);

  auto big = preview(root(), "big.png");
  EXPECT_TRUE(big.Binary);
  EXPECT_TRUE(big.Image.empty());

  auto svg = preview(root(), "big.svg");
  EXPECT_FALSE(svg.Binary);
  EXPECT_TRUE(svg.Image.empty());
  EXPECT_EQ(svg.Lines.size(), 1u);
  EXPECT_TRUE(svg.Truncated);

  // An image needs at least one byte, so an empty file takes the text path and has no lines.
  auto none = preview(root(), "empty.png");
  EXPECT_FALSE(none.Binary);
  EXPECT_TRUE(none.Lines.empty());
}

TEST_F(Previews, RefusesWhatItMustNotRead) {
  mkdir("folder");
  fq::testing::WriteFile(outside() / "secret.txt", "secret");
  link(outside() / "secret.txt", "outfile");
  link(outside(), "outdir");
  link(tree() / "gone", "dangling");
  // Preview turns the fifo away after the stat, before opening it.
  ASSERT_EQ(::mkfifo((tree() / "fifo").c_str(), 0644), 0);
  struct {
    const char* rel;
    Err want;
  } cases[] = {
      {"folder", ErrIsFolder},              {"fifo", ErrInvalidPath},         {"outfile", ErrOutsideRepository},
      {"outdir/secret.txt", ErrOutsideRepository}, {"dangling", ErrPathNotFound}, {"../outside/secret.txt", ErrOutsideRepository},
      {".git/config", ErrInsideGit},
  };
  for (const auto& c : cases) {
    auto p = root().Preview(ctx::Background(), c.rel, 0, 0, 0);
    ASSERT_FALSE(p.ok()) << c.rel;
    EXPECT_TRUE(ErrIs(p.error(), c.want)) << c.rel << ": " << p.error().Text();
  }
  write("t", "x\n");
  auto stopped = root().Preview(cancelled(), "t", 0, 0, 0);
  ASSERT_FALSE(stopped.ok());
  EXPECT_TRUE(ctx::IsCanceled(stopped.error()));
}

}  // namespace
}  // namespace fq::files
