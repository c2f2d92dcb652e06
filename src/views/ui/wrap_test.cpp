// Tests of where wrapped text breaks its lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "views/ui/wrap.h"

namespace fq::views::wrap_test {
namespace {

// The lines of `s` at `width`, every character one unit wide.
std::vector<std::string> lines(std::string_view s, float width) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < s.size()) {
    const std::string_view rest = s.substr(at);
    const size_t end = wrapLineEnd(rest, width, [](char32_t) { return 1.f; });
    out.emplace_back(rest.substr(0, end));
    at += wrapNextLine(rest, end);
  }
  return out;
}

TEST(Wrap, LinesBreakWhereTheLanguageAllows) {
  struct Case {
    const char* text;
    float width;
    std::vector<std::string> want;
  } cases[] = {
      // Latin text breaks at blanks and drops them at the break.
      {"one two three", 8, {"one two", "three"}},
      {"one two three", 3, {"one", "two", "thr", "ee"}},
      // A word wider than the line breaks where it runs out.
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"a\nb c", 10, {"a", "b c"}},
      // Chinese breaks between any two characters, filling each line.
      {"没有找到任何仓库文件", 4, {"没有找到", "任何仓库", "文件"}},
      // No line starts with a closing mark; it goes down with the character before it.
      {"打开仓库，然后提交", 4, {"打开仓", "库，然后", "提交"}},
      // No line ends on an opening mark, nor starts with a closing one.
      {"请看「说明」", 3, {"请看", "「说", "明」"}},
      // A count stays with what it counts: "3" is never alone on its line.
      {"将丢弃全部 3 个文件的更改", 7, {"将丢弃全部", "3 个文件的更", "改"}},
      {"将丢弃全部 3 个文件的更改", 6, {"将丢弃全部", "3 个文件的", "更改"}},
      {"共12个文件", 3, {"共", "12个", "文件"}},
      // Latin inside Chinese keeps its word, and the Chinese after it fills the line.
      {"还没有 Git 仓库可以打开", 8, {"还没有 Git", "仓库可以打开"}},
      {"还没有 Git 仓库可以打开", 9, {"还没有 Git 仓", "库可以打开"}},
      {"还没有 Git 仓库可以打开", 12, {"还没有 Git 仓库可以", "打开"}},
  };
  for (const Case& c : cases) EXPECT_EQ(lines(c.text, c.width), c.want) << c.text << " at " << c.width;
}

}  // namespace
}  // namespace fq::views::wrap_test
