#include "git/rebasetodo.h"

#include <gtest/gtest.h>

namespace fq::git {
namespace {

std::string plan(std::initializer_list<const char*> entries) {
  std::string out;
  for (const char* e : entries) out += std::string(e) + "\n";
  return out;
}

TEST(RebaseTodoTest, CommandChangeCountsEntriesNotLines) {
  const std::string text = "# comment\n# more\n\npick a1 one\npick b2 two\n  pick c3 three\nbreak\npick d4 four\n";
  auto r = rewriteTodoCommand(text, 4, normalizeTodoCommand("  EDIT "));
  ASSERT_TRUE(r.ok());
  EXPECT_NE(r->find("\nedit d4 four\n"), std::string::npos) << *r;
  auto fourth = rewriteTodoCommand(text, 3, "edit");  // the fourth entry is the break line
  EXPECT_NE(fourth->find("three\nedit\npick d4"), std::string::npos) << *fourth;
  auto indented = rewriteTodoCommand(text, 2, "fix");
  ASSERT_TRUE(indented.ok());
  EXPECT_NE(indented->find("\nfix c3 three\n"), std::string::npos);  // indentation dropped
  auto oneWord = rewriteTodoCommand("break\n", 0, "drop");
  EXPECT_EQ(*oneWord, "drop\n");
  EXPECT_EQ(rewriteTodoCommand(text, 9, "pick").error().Text(), "todo index out of range");
  EXPECT_EQ(rewriteTodoCommand(text, -1, "pick").error().Text(), "todo index out of range");
  EXPECT_EQ(normalizeTodoCommand("exec"), "");
  EXPECT_EQ(normalizeTodoCommand("F"), "f");
}

TEST(RebaseTodoTest, StepMove) {
  const std::string text = "pick a A\n# note\npick b B\n";
  EXPECT_EQ(*moveTodoAt(text, 0, 1), "pick b B\n# note\npick a A\n");
  EXPECT_EQ(moveTodoAt(text, 0, -1).error().Text(), "todo move out of range");
  EXPECT_EQ(moveTodoAt(text, 0, 2).error().Text(), "todo move out of range");
  EXPECT_EQ(moveTodoAt(text, 2, 1).error().Text(), "todo index out of range");
}

TEST(RebaseTodoTest, ReorderTable) {
  const std::string abcd = plan({"pick 1 A", "pick 2 B", "pick 3 C", "pick 4 D"});
  struct Case {
    int from, to;
    std::string want;
  };
  const Case cases[] = {
      {0, 3, plan({"pick 2 B", "pick 3 C", "pick 1 A", "pick 4 D"})},
      {0, 4, plan({"pick 2 B", "pick 3 C", "pick 4 D", "pick 1 A"})},
      {3, 0, plan({"pick 4 D", "pick 1 A", "pick 2 B", "pick 3 C"})},
      {1, 2, abcd},
      {0, 9, plan({"pick 2 B", "pick 3 C", "pick 4 D", "pick 1 A"})},
      {3, -1, plan({"pick 4 D", "pick 1 A", "pick 2 B", "pick 3 C"})},
  };
  for (const auto& c : cases) {
    auto r = reorderTodoAt(abcd, c.from, c.to);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, c.want) << c.from << "->" << c.to;
  }
  EXPECT_EQ(reorderTodoAt(abcd, 4, 0).error().Text(), "todo index out of range");
}

TEST(RebaseTodoTest, AutosquashMovesFixupsAfterTargets) {
  auto r = autosquashTodo("pick a1 A subject\npick b2 B subject\npick c3 fixup! A subject\n\n# Rebase ...\n");
  EXPECT_EQ(r.moved, 1);
  EXPECT_EQ(r.text, "pick a1 A subject\nfixup c3 fixup! A subject\npick b2 B subject\n");

  auto nested = autosquashTodo("pick a1 Target\npick b2 Squash!fixup! Target\npick c3 fixup! Target\n");
  EXPECT_EQ(nested.moved, 2);
  EXPECT_EQ(nested.text, "pick a1 Target\nsquash b2 Squash!fixup! Target\nfixup c3 fixup! Target\n");

  EXPECT_EQ(autosquashTodo("pick a1 fixup! later\npick b2 later\n").moved, 0);  // above its target
  EXPECT_EQ(autosquashTodo("pick a1 Target\npick b2 fixup! target\n").moved, 0);  // case matters
  EXPECT_EQ(autosquashTodo("pick a1 T\nfixup b2 fixup! T\n").moved, 0);  // already a fixup
}

}  // namespace
}  // namespace fq::git
