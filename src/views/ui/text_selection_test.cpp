// Tests of the text selection's rules and the layout of runs by display cells.
#include "views/ui/text_selection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "testing/activity.h"
#include "views/ui/headless.h"
#include "views/ui/widgets.h"

namespace fq::views::text_selection_test {
namespace {

TextRows rowsOf(const std::vector<std::string>& lines, std::string_view eol = "\n") {
  return TextRows{static_cast<int>(lines.size()),
                  [&lines](int r, int, std::string_view& t) {
                    t = lines[static_cast<size_t>(r)];
                    return true;
                  },
                  eol};
}

TEST(TextSelection, WordAtPicksWordsBlanksAndSingleMarks) {
  struct Case {
    std::string text;
    size_t byte;
    size_t from, to;
  } cases[] = {
      {"int foo_bar = 1;", 5, 4, 11},   // inside an identifier
      {"int foo_bar = 1;", 4, 4, 11},   // at its start
      {"int foo_bar = 1;", 12, 12, 13}, // a mark alone
      {"a    b", 3, 1, 5},              // a run of blanks
      {"x\tyz", 1, 1, 2},               // a tab is a blank
      {"héllo wörld", 8, 7, 13},         // multi-byte letters belong to the word
      {"end", 99, 0, 3},                // past the end: the last word
      {"", 0, 0, 0},
  };
  for (const Case& c : cases) {
    const auto [from, to] = wordAt(c.text, c.byte);
    EXPECT_EQ(from, c.from) << c.text << " @" << c.byte;
    EXPECT_EQ(to, c.to) << c.text << " @" << c.byte;
  }
}

TEST(TextSelection, CharStepsNeverLandInsideACharacter) {
  const std::string t = "aé中b";  // 1, 2, 3, 1 bytes
  EXPECT_EQ(nextChar(t, 0), 1u);
  EXPECT_EQ(nextChar(t, 1), 3u);
  EXPECT_EQ(nextChar(t, 3), 6u);
  EXPECT_EQ(prevChar(t, 6), 3u);
  EXPECT_EQ(prevChar(t, 3), 1u);
  EXPECT_EQ(prevChar(t, 0), 0u);
  EXPECT_EQ(nextChar(t, t.size()), t.size());
}

TEST(TextSelection, CopiesTheOrderedRangeWithTheRowsOwnEnding) {
  const std::vector<std::string> lines = {"first\tline", "second", "", "fourth"};
  RowTextSelection s;
  // Dragged upwards: the caret before the anchor.
  s.place({3, 3}, 0);
  s.extend({0, 6});
  EXPECT_EQ(selectedText(s, rowsOf(lines)), "line\nsecond\n\nfou");
  EXPECT_EQ(selectedText(s, rowsOf(lines, "\r\n")), "line\r\nsecond\r\n\r\nfou");
  // Within one row, and a caret alone selects nothing.
  s.place({1, 1}, 0);
  s.extend({1, 4});
  EXPECT_EQ(selectedText(s, rowsOf(lines)), "eco");
  s.place({1, 2}, 0);
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(selectedText(s, rowsOf(lines)), "");
}

std::pair<size_t, size_t> range(size_t from, size_t to) { return {from, to}; }

TEST(TextSelection, RowRangesAndTheEndsOfRows) {
  RowTextSelection s;
  s.place({2, 4}, 0);
  s.extend({4, 1});
  EXPECT_EQ(s.rowRange(1, 10), range(0, 0));
  EXPECT_EQ(s.rowRange(2, 10), range(4, 10));
  EXPECT_EQ(s.rowRange(3, 7), range(0, 7));
  EXPECT_EQ(s.rowRange(4, 7), range(0, 1));
  // A byte past a row that changed under the selection is clamped.
  EXPECT_EQ(s.rowRange(2, 2), range(2, 2));
  EXPECT_TRUE(s.continuesAfter(2));
  EXPECT_TRUE(s.continuesAfter(3));
  EXPECT_FALSE(s.continuesAfter(4));
}

TEST(TextSelection, SkipsRowsWithoutTextInTheColumnAndWordAndLineGestures) {
  // Column 1 of a split view: row 1 has nothing on that side.
  const std::vector<std::string> right = {"r0", "", "r2"};
  TextRows rows{3, [&](int r, int col, std::string_view& t) {
                  if (col != 1 || r == 1) return false;
                  t = right[static_cast<size_t>(r)];
                  return true;
                }};
  RowTextSelection s;
  s.place({0, 0}, 1);
  s.extend({2, 2});
  EXPECT_EQ(selectedText(s, rows), "r0\nr2");

  s.selectWord(5, 0, "call(argument)", 7);
  EXPECT_EQ(s.ordered().first, (TextPos{5, 5}));
  EXPECT_EQ(s.ordered().second, (TextPos{5, 13}));
  s.selectLine(6, 0, "whole line");
  EXPECT_EQ(s.ordered().first, (TextPos{6, 0}));
  EXPECT_EQ(s.ordered().second, (TextPos{6, 10}));
}

TEST(TextSelection, LaysOutByDisplayCellsWithWraps) {
  RunLayout l;
  l.cell = 10;
  l.size = 12;
  l.lineHeight = 20;
  const ImVec2 o(100, 50);
  // "a\tb": the tab takes 8 cells, so b starts at cell 9.
  EXPECT_EQ(runByteAt("a\tb", l, o, ImVec2(104, 55)), 0u);
  EXPECT_EQ(runByteAt("a\tb", l, o, ImVec2(106, 55)), 1u);
  EXPECT_EQ(runByteAt("a\tb", l, o, ImVec2(192, 55)), 2u);
  EXPECT_EQ(runByteAt("a\tb", l, o, ImVec2(196, 55)), 3u);
  EXPECT_EQ(runByteAt("a\tb", l, o, ImVec2(500, 55)), 3u);  // right of the text: its end
  EXPECT_EQ(runByteAt("a\tb", l, o, ImVec2(0, 55)), 0u);    // left of it: its start
  // A wide character takes two cells.
  EXPECT_EQ(runByteAt("中x", l, o, ImVec2(121, 55)), 3u);
  // Wrapped every 4 cells: the second line starts at byte 4.
  l.wrapCols = 4;
  EXPECT_EQ(runByteAt("abcdefgh", l, o, ImVec2(101, 75)), 4u);
  EXPECT_EQ(runByteAt("abcdefgh", l, o, ImVec2(500, 75)), 8u);
  EXPECT_EQ(runByteAt("abcdefgh", l, o, ImVec2(101, 500)), 8u);  // below: the end

  std::vector<std::pair<ImVec2, ImVec2>> rects;
  runRects("abcdefgh", l, o, 2, 6, [&](ImVec2 a, ImVec2 b) { rects.push_back({a, b}); });
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_FLOAT_EQ(rects[0].first.x, 120);
  EXPECT_FLOAT_EQ(rects[0].second.x, 140);
  EXPECT_FLOAT_EQ(rects[0].first.y, 50);
  EXPECT_FLOAT_EQ(rects[1].first.x, 100);
  EXPECT_FLOAT_EQ(rects[1].second.x, 120);
  EXPECT_FLOAT_EQ(rects[1].first.y, 70);
}

// A block of prose drawn in a headless window, `body` around it.
struct Block {
  testing::Headless gui{800, 600};
  TextSelector sel;
  std::vector<std::string> copies;
  std::string text;
  ImVec2 origin;
  RunLayout layout;
  void frame() {
    gui.Frame([&] {
      beginWidgetFrame(Theme{}, nullptr, 0);
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(800, 600));
      ImGui::Begin("##w", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::SetCursorScreenPos(ImVec2(20, 20));
      origin = ImGui::GetCursorScreenPos();
      layout = textLayout(Stack::UI, 13, 300);
      selectableBlock(sel, "##block", text, layout, IM_COL32_WHITE, 200, [&](std::string t) { copies.push_back(t); });
      ImGui::End();
    });
  }
};

TEST(TextSelection, ABlockOfProseSelectsByDragAndCopiesWithCtrlC) {
  Block b;
  b.text = "first line\nsecond line that is long enough to wrap at three hundred pixels of width\nlast";
  b.frame();
  const float lh = b.layout.size;
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_C] = 'C';
  // From inside "first" to right of the first line's end: the caret stops
  // before the line break.
  io.MousePos = ImVec2(b.origin.x + 1, b.origin.y + lh / 2);
  b.frame();
  io.MouseDown[0] = true;
  b.frame();
  io.MousePos = ImVec2(b.origin.x + 290, b.origin.y + lh / 2);
  io.MouseDown[0] = true;
  b.frame();
  b.frame();
  EXPECT_EQ(b.sel.text(TextRows{1, [&](int, int, std::string_view& t) {
                                  t = b.text;
                                  return true;
                                }}),
            "first line");
  b.gui.Press('C', true);
  b.frame();
  ASSERT_EQ(b.copies.size(), 1u);
  EXPECT_EQ(b.copies[0], "first line");

  // Below the block's text: to its end, across the wrapped line.
  io.MousePos = ImVec2(b.origin.x + 1, b.origin.y + lh * 1.5f);
  b.frame();
  io.MouseDown[0] = true;
  b.frame();
  io.MousePos = ImVec2(b.origin.x + 100, b.origin.y + 190);
  io.MouseDown[0] = true;
  b.frame();
  b.frame();
  b.gui.Press('C', true);
  b.frame();
  ASSERT_EQ(b.copies.size(), 2u);
  EXPECT_EQ(b.copies[1], b.text.substr(b.text.find("second")));
}

// Rows 24 high with their text 12 high in the middle, by display cells of
// 10: the row is where a press picks its text, the gaps above and below the
// text included.
struct GappedRows {
  static constexpr float kRowH = 24, kTextTop = 6, kLeft = 40, kTop = 20;
  testing::Headless gui{800, 600};
  TextSelector sel;
  std::vector<std::string> lines = {"abcdef", "ghijkl", "mnopqr"};
  RunLayout layout;
  GappedRows() {
    layout.cell = 10;
    layout.size = 12;
    layout.lineHeight = 12;
  }
  // A point `dy` below the top of row `row`, `cells` cells into its text.
  static ImVec2 at(int row, float dy, float cells) {
    return ImVec2(kLeft + cells * 10, kTop + static_cast<float>(row) * kRowH + dy);
  }
  void frame() {
    gui.Frame([&] {
      beginWidgetFrame(Theme{}, nullptr, 0);
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(800, 600));
      ImGui::Begin("##rows", nullptr, ImGuiWindowFlags_NoDecoration);
      for (size_t i = 0; i < lines.size(); ++i) {
        const float top = kTop + static_cast<float>(i) * kRowH;
        sel.run(static_cast<int>(i), 0, ImVec2(kLeft, top + kTextTop), ImVec2(kLeft - 2, top),
                ImVec2(kLeft + 300, top + kRowH), lines[i], layout);
      }
      ImGui::SetCursorScreenPos(ImVec2(kLeft - 2, kTop));
      ImGui::InvisibleButton("##under", ImVec2(302, kRowH * static_cast<float>(lines.size())));
      sel.finish(true, rowsOf(lines), nullptr);
      ImGui::End();
    });
  }
  void press(ImVec2 p, bool hold = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = p;
    frame();
    io.MouseDown[0] = true;
    frame();
    if (hold) return;
    frame();
  }
};

TEST(TextSelection, APressInARowsGapPicksTheTextAtItsX) {
  struct Case {
    const char* where;
    float dy;
  } cases[] = {
      {"on the text", GappedRows::kTextTop + 6},
      {"in the gap above the text", 2},
      {"in the gap below the text", GappedRows::kRowH - 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    GappedRows r;
    r.frame();
    r.press(GappedRows::at(1, c.dy, 2.2f));
    EXPECT_TRUE(r.sel.sel.active);
    EXPECT_EQ(r.sel.sel.caret, (TextPos{1, 2})) << "the byte under the pointer, not the text's start or end";
    // A drag from there into the gap of the next row ends at its x there too.
    r.press(GappedRows::at(0, c.dy, 1.2f), true);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = GappedRows::at(1, c.dy, 4.2f);
    io.MouseDown[0] = true;
    r.frame();
    EXPECT_EQ(r.sel.sel.anchor, (TextPos{0, 1}));
    EXPECT_EQ(r.sel.sel.caret, (TextPos{1, 4}));
    EXPECT_EQ(r.sel.text(rowsOf(r.lines)), "bcdef\nghij");
  }
}

TEST(TextSelection, SelectAllAndCopyOfManyRowsIsOnePass) {
  std::vector<std::string> lines(200000, "    const int value = compute(left, right); // a typical line");
  const TextRows rows = rowsOf(lines);
  RowTextSelection s;
  const double t0 = fq::testing::ThreadCpuMs();
  s.selectAll(rows);
  const std::string text = selectedText(s, rows);
  const double ms = fq::testing::ThreadCpuMs() - t0;
  EXPECT_EQ(text.size(), lines.size() * (lines[0].size() + 1) - 1);
  EXPECT_EQ(text.substr(0, lines[0].size() + 1), lines[0] + "\n");
  // A generous bound for a sanitised debug build, in this thread's own
  // processor time; quadratic growth takes seconds.
  EXPECT_LT(ms, 3000.0);
}

}  // namespace
}  // namespace fq::views::text_selection_test
