/*
 * Checks the rebase plan editor on two levels. The first tests hand plan text straight to the pure
 * functions and compare the returned text or refusal message, with no repository involved. The
 * later ones go through the functions that take a runner: a fake git with no expected calls shows
 * which refusals come early, and a real repository is paused in a rebase, edited step by step and
 * then continued. In that last test each step builds on the plan left by the one before, so the
 * indexes depend on the order of the calls.
 */
#include "git/rebasetodo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "git/opstate.h"
#include "testing/fakerunner.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

// Ends each entry with a newline, the last one too, so expected plans compare byte for byte with
// the edited text.
std::string plan(std::initializer_list<const char*> entries) {
  std::string out;
  for (const char* e : entries) out += std::string(e) + "\n";
  return out;
}

// The comment lines and the blank one take no index, so the entries are a1 = 0, b2 = 1, c3 = 2,
// break = 3 and d4 = 4.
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
  // A one-word entry has nothing after its command, so the new command replaces the whole line.
  EXPECT_EQ(*oneWord, "drop\n");
  EXPECT_EQ(rewriteTodoCommand(text, 9, "pick").error().Text(), "todo index out of range");
  EXPECT_EQ(rewriteTodoCommand(text, -1, "pick").error().Text(), "todo index out of range");
  EXPECT_EQ(normalizeTodoCommand("exec"), "");
  EXPECT_EQ(normalizeTodoCommand("F"), "f");
}

// The two entries swap places while the note between them keeps its line.
TEST(RebaseTodoTest, StepMove) {
  const std::string text = "pick a A\n# note\npick b B\n";
  EXPECT_EQ(*moveTodoAt(text, 0, 1), "pick b B\n# note\npick a A\n");
  EXPECT_EQ(moveTodoAt(text, 0, -1).error().Text(), "todo move out of range");
  EXPECT_EQ(moveTodoAt(text, 0, 2).error().Text(), "todo move out of range");
  // Index 2 is past the two entries, and that is reported as a bad index before the step is
  // considered.
  EXPECT_EQ(moveTodoAt(text, 2, 1).error().Text(), "todo index out of range");
}

TEST(RebaseTodoTest, ReorderTable) {
  const std::string abcd = plan({"pick 1 A", "pick 2 B", "pick 3 C", "pick 4 D"});
  struct Case {
    int from, to;
    std::string want;
  };
  // The target is a slot counted before the entry is taken out: 0 to 3 puts A in front of D, and 0
  // to 4 puts it last. Moving 1 to 2 names the slot right behind the entry itself, so nothing
  // changes. Targets beyond either end are pulled in, 9 to the end and -1 to the front.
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
  // The text is rebuilt from the entries alone, so the blank line and the comment are gone, and
  // the moved pick has become a fixup.
  EXPECT_EQ(r.text, "pick a1 A subject\nfixup c3 fixup! A subject\npick b2 B subject\n");

  auto nested = autosquashTodo("pick a1 Target\npick b2 Squash!fixup! Target\npick c3 fixup! Target\n");
  EXPECT_EQ(nested.moved, 2);
  // Stacked prefixes are peeled off, whatever their case, until the target's subject is left. The
  // outermost one picks the command, hence squash for b2, and both entries keep their order behind
  // the target.
  EXPECT_EQ(nested.text, "pick a1 Target\nsquash b2 Squash!fixup! Target\nfixup c3 fixup! Target\n");

  EXPECT_EQ(autosquashTodo("pick a1 fixup! later\npick b2 later\n").moved, 0);  // above its target
  EXPECT_EQ(autosquashTodo("pick a1 Target\npick b2 fixup! target\n").moved, 0);  // case matters
  EXPECT_EQ(autosquashTodo("pick a1 T\nfixup b2 fixup! T\n").moved, 0);  // already a fixup
}

TEST(RebaseTodoFileTest, ReplaceKeepsModeAndCleansUpOnFailure) {
  namespace fs = std::filesystem;
  fq::testing::TempDir dir;
  std::string file = (dir / "plan").string();
  fq::testing::WriteFile(file, "old\n");
  ::chmod(file.c_str(), 0600);
  ASSERT_OK(replaceFile(file, "new\n"));
  EXPECT_EQ(fq::testing::ReadFile(file), "new\n");
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The rename cannot replace a folder: the folder stays and no temp file is left.
  fs::create_directories(dir / "busy/inner");
  EXPECT_FALSE(replaceFile((dir / "busy").string(), "x").ok());
  EXPECT_TRUE(fs::is_directory(dir / "busy/inner"));
  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path())) ++entries;
  // The plan file and the busy folder make two; a leftover temporary file would make three.
  EXPECT_EQ(entries, 2);
}

TEST(RebaseTodoFileTest, RefusalsBeforeTheFolderIsLookedUp) {
  fq::testing::FakeGit git;  // no git call is expected
  auto r = git.Runner();
  auto c = ctx::Background();
  EXPECT_EQ(SetRebaseTodoCommand(c, r, 0, "exec").Text(), "unsupported rebase todo command");
  EXPECT_EQ(MoveRebaseTodo(c, r, 0, 2).Text(), "todo move out of range");
  // A negative index gets the move refusal here, while drop and keep answer with the index one.
  EXPECT_EQ(MoveRebaseTodo(c, r, -1, 1).Text(), "todo move out of range");
  EXPECT_EQ(DropRebaseTodo(c, r, -1).Text(), "todo index out of range");
  EXPECT_EQ(KeepRebaseTodo(c, r, -2).Text(), "todo index out of range");
}

TEST(RebaseTodoFileTest, NoInteractiveRebase) {
  fq::testing::GitRepo repo;
  repo.Init();
  repo.CommitFile("a", "a\n", "a");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  EXPECT_EQ(ReorderRebaseTodo(ctx::Background(), r, 0, 1).Text(), "no interactive rebase todo");
  EXPECT_EQ(AutosquashRebaseTodo(ctx::Background(), r).error().Text(), "no interactive rebase todo");
}

TEST(RebaseTodoFileTest, PausedRebaseIsEditedAndAutosquashed) {
  fq::testing::GitRepo repo;
  repo.Init();
  std::string base = repo.CommitFile("base.txt", "b\n", "base");
  repo.CommitFile("a.txt", "a\n", "Add A");
  repo.CommitFile("b.txt", "b\n", "Add B");
  repo.CommitFile("a.txt", "a fixed\n", "fixup! Add A");
  repo.CommitFile("c.txt", "c\n", "Add C");
  // Pause before the first entry, as a user editing the plan would.
  auto started = repo.Try({"rebase", "-i", base}, "", {}, {"GIT_SEQUENCE_EDITOR=sed -i '1i break'"});
  ASSERT_EQ(started.Exit, 0) << started.Stderr;
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto c = ctx::Background();
  Operation op = ReadOperation(c, r);
  ASSERT_EQ(op.Kind, "rebase");
  // The break line has already run and left the plan, so the four picks remain.
  ASSERT_EQ(op.Todos.size(), 4u);

  auto moved = AutosquashRebaseTodo(c, r);
  ASSERT_OK(moved);
  EXPECT_EQ(*moved, 1);
  op = ReadOperation(c, r);
  ASSERT_EQ(op.Todos.size(), 4u);
  EXPECT_NE(op.Todos[0].find("Add A"), std::string::npos);
  EXPECT_EQ(op.Todos[1].rfind("fixup ", 0), 0u) << op.Todos[1];
  EXPECT_NE(op.Todos[2].find("Add B"), std::string::npos);
  // A second run finds the entry already marked as fixup and moves nothing.
  EXPECT_EQ(*AutosquashRebaseTodo(c, r), 0);

  ASSERT_OK(ReorderRebaseTodo(c, r, 3, 2));  // C before B
  ASSERT_OK(SetRebaseTodoCommand(c, r, 3, " Drop "));  // B dropped
  EXPECT_EQ(ReadOperation(c, r).Todos[3].rfind("drop ", 0), 0u);
  // Index 4 does not exist, while index 3 does but has no place to step down to.
  EXPECT_EQ(MoveRebaseTodo(c, r, 4, 1).Text(), "todo index out of range");
  EXPECT_EQ(MoveRebaseTodo(c, r, 3, 1).Text(), "todo move out of range");

  auto cont = repo.Try({"rebase", "--continue"}, "", {}, {"GIT_EDITOR=true"});
  ASSERT_EQ(cont.Exit, 0) << cont.Stderr;
  // The log is newest first: the fixup has melted into Add A, and Add B was dropped.
  EXPECT_EQ(repo.Git({"log", "--format=%s", base + "..HEAD"}), "Add C\nAdd A\n");
  EXPECT_EQ(repo.Read("a.txt"), "a fixed\n");
}

}  // namespace
}  // namespace fq::git
