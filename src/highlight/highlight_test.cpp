// Languages by file name and the spans of a few common languages.
#include "highlight/highlight.h"

#include <gtest/gtest.h>

#include "highlight/lexer.h"

namespace fq::highlight {
namespace {

using K = model::SyntaxKind;
using Spans = std::vector<model::SyntaxSpan>;

// Lets a test write its expected spans as pairs of text and kind; both sides then go through dump,
// so a mismatch prints as readable text.
Spans S(std::initializer_list<std::pair<const char*, K>> l) {
  Spans out;
  for (const auto& [t, k] : l) out.push_back({t, k});
  return out;
}

// Writes a span as its text, a bar and the numeric value of its kind. The literal strings in
// CommonLanguages therefore depend on the enumerator values of SyntaxKind, while expectations
// built with S follow a renumbering by themselves.
std::string dump(const Spans& spans) {
  std::string s;
  for (const auto& sp : spans) s += "[" + sp.Text + "|" + std::to_string(static_cast<int>(sp.Kind)) + "]";
  return s;
}

// Besides plain matches, the table pins the edge cases of matchLexer: backslashes count as
// separators, "index.HTML" fails because matching is case-sensitive, "dir.c/" leaves an empty file
// name, and "readme.txt" hits the plain-text entry, which counts as no language.
TEST(Highlight, LanguageByFileNameOnly) {
  struct {
    const char *path, *want;
  } cases[] = {
      {"main.c", "C"},           {"src/x.hpp", "C++"},        {"a\\b\\tool.py", "Python"}, {"CMakeLists.txt", "CMake"},
      {"notes", ""},             {"readme.txt", ""},          {"LICENSE", ""},             {"Makefile", "Makefile"},
      {"web/index.HTML", ""},    {"app.ts", "TypeScript"},    {"Dockerfile", "Docker"},    {"x.yml", "YAML"},
      {"dir.c/", ""},            {"pkg/main.go", "Go"},       {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Language(c.path), c.want) << c.path;
  for (const auto& info : Languages()) EXPECT_FALSE(info.Patterns.empty()) << info.Name;
}

// Each way to get nothing is tried with otherwise usable input: no pattern for "notes", a
// plain-text match for "a.txt", no lines for "a.c", and a context cancelled before the call.
TEST(Highlight, NothingForUnknownEmptyOrCancelled) {
  EXPECT_TRUE(LineTokens("notes", {"int x;"}).Lines.empty());
  EXPECT_TRUE(LineTokens("notes", {"int x;"}).Language.empty());
  EXPECT_TRUE(LineTokens("a.txt", {"int x;"}).Lines.empty());
  EXPECT_TRUE(LineTokens("a.c", {}).Lines.empty());
  auto c = ctx::WithCancel(ctx::Background());
  c.Cancel();
  auto r = LineTokens(c, "a.c", {"int x;"});
  EXPECT_TRUE(r.Language.empty());
  EXPECT_TRUE(r.Lines.empty());
}

// The comment opens on the third line and closes on the fifth, so "two" holds no marker of its
// own. It can be a comment only if the state carries over from the line before, which tokenising
// line by line would lose.
TEST(Highlight, BlockCommentColoursEveryLine) {
  auto r = LineTokens("main.c", {"#include <stdio.h>", "int main(void) {", "  /* one", "two", "three */ return 0;",
                                 "}", ""});
  EXPECT_EQ(r.Language, "C");
  ASSERT_EQ(r.Lines.size(), 7u);
  // The whole directive is one Comment span, including the header name in angle brackets.
  EXPECT_EQ(dump(r.Lines[0]), dump(S({{"#include <stdio.h>", K::Comment}})));
  EXPECT_EQ(dump(r.Lines[1]), dump(S({{"int", K::Keyword},
                                      {" ", K::Other},
                                      {"main", K::Function},
                                      {"(", K::Operator},
                                      {"void", K::Keyword},
                                      {")", K::Operator},
                                      {" ", K::Other},
                                      {"{", K::Operator}})));
  EXPECT_EQ(dump(r.Lines[2]), dump(S({{"  ", K::Other}, {"/* one", K::Comment}})));
  EXPECT_EQ(dump(r.Lines[3]), dump(S({{"two", K::Comment}})));
  EXPECT_EQ(dump(r.Lines[4]), dump(S({{"three */", K::Comment},
                                      {" ", K::Other},
                                      {"return", K::Keyword},
                                      {" ", K::Other},
                                      {"0", K::Number},
                                      {";", K::Operator}})));
  // An empty line still has its entry, which keeps indexes aligned with the input, but it holds no
  // span because empty pieces are not stored.
  EXPECT_TRUE(r.Lines[6].empty());
}

// Merging goes by kind and not by token: the blank and the x are both Other and become " x", while
// ")" and "{" stay apart because a blank of another kind lies between them.
TEST(Highlight, NeighboursOfOneKindMerge) {
  auto r = LineTokens("a.go", {"} else if x=(0x1F) {"});
  ASSERT_EQ(r.Lines.size(), 1u);
  // Two keywords apart give three spans; an operator and punctuation side by side give one.
  EXPECT_EQ(dump(r.Lines[0]), dump(S({{"}", K::Operator},
                                      {" ", K::Other},
                                      {"else", K::Keyword},
                                      {" ", K::Other},
                                      {"if", K::Keyword},
                                      {" x", K::Other},
                                      {"=(", K::Operator},
                                      {"0x1F", K::Number},
                                      {")", K::Operator},
                                      {" ", K::Other},
                                      {"{", K::Operator}})));
}

// Each case tokenises all its lines but compares just the one picked by the line index, so a case
// can check text whose colour depends on earlier lines, such as the end of a Go raw string.
TEST(Highlight, CommonLanguages) {
  struct {
    const char* path;
    std::vector<std::string> lines;
    size_t line;
    std::string want;
  } cases[] = {
      {"x.py", {"class Foo:", "    def run(self):", "        '''doc", "        more'''"}, 0, "[class|1][ |0][Foo|5][:|7]"},
      {"x.py", {"class Foo:", "    def run(self):", "        '''doc", "        more'''"}, 1,
       "[    |0][def|1][ |0][run|6][(|7][self|5][):|7]"},
      {"x.py", {"class Foo:", "    def run(self):", "        '''doc", "        more'''"}, 3, "[        more'''|2]"},
      {"p.json", {R"({"name": "fq", "n": 1.5e3, "ok": true})"}, 0,
       R"([{|7]["name"|6][:|7][ |0]["fq"|2][,|7][ |0]["n"|6][:|7][ |0][1.5e3|4][,|7][ |0]["ok"|6][:|7][ |0][true|1][}|7])"},
      {"i.html", {R"(<a href="x">t</a><!-- c -->)"}, 0,
       R"([<|7][a|6][ |0][href|6][=|7]["x"|2][>|7][t|0][</|7][a|6][>|7][<!-- c -->|3])"},
      {"r.go", {"s := `raw", "still raw`"}, 1, "[still raw`|2]"},
      {"run.sh", {"if [ -n \"$X\" ]; then echo $HOME # note"}, 0,
       "[if|1][ |0][[|7][ |0][-|7][n |0][\"$X\"|2][ |0][];|7][ |0][then|1][ |0][echo|5][ $HOME |0][# note|3]"},
      {"q.sql", {"SELECT id FROM t -- all"}, 0, "[SELECT|1][ id |0][FROM|1][ t |0][-- all|3]"},
      {"c.yaml", {"name: value # c"}, 0, "[name|6][:|7][ value |0][# c|3]"},
      {"s.ini", {"[core]", "editor = vim"}, 1, "[editor|6][ |0][=|7][ vim|0]"},
  };
  for (const auto& c : cases) {
    auto r = LineTokens(c.path, c.lines);
    // This must stop the test on failure, since the next statement indexes Lines with a position
    // that is valid only for the full count.
    ASSERT_EQ(r.Lines.size(), c.lines.size()) << c.path;
    EXPECT_EQ(dump(r.Lines[c.line]), c.want) << c.path << " line " << c.line;
  }
}

// Runs awkward input through ten languages, most of which it was not written for: carriage
// returns, escaped quotes, two-byte characters, an unclosed quote and an unclosed comment. What is
// checked is that no text is lost or changed, not which colours come out.
TEST(Highlight, SpansAlwaysRebuildTheirLine) {
  const std::vector<std::string> lines = {"a\rb = \"x\\\"y\"; // c\r", "\t\xC3\xA9t\xC3\xA9 = 'q", "/* open",
                                          "  std::string s{R\"(x)\"};", "#define X \\", "  1"};
  for (const char* path : {"a.c", "a.cpp", "a.py", "a.js", "a.rs", "a.sh", "a.html", "a.json", "a.toml", "a.md"}) {
    auto r = LineTokens(path, lines);
    ASSERT_EQ(r.Lines.size(), lines.size()) << path;
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string joined;
      for (const auto& s : r.Lines[i]) {
        // Line feeds separate the lines in the joined text and must not end up inside a span.
        EXPECT_EQ(s.Text.find('\n'), std::string::npos);
        joined += s.Text;
      }
      // No spans is an allowed result, because highlight clears a line whose spans do not join
      // back to it.
      if (!r.Lines[i].empty()) {
        EXPECT_EQ(joined, lines[i]) << path << " line " << i;
      }
    }
  }
}

}  // namespace
}  // namespace fq::highlight
