// Discards from the diff over the real repository service, its snapshot store
// and real git: a hunk, a line, chosen rows as a plan with lines and as whole
// hunks, each leaving exactly the expected bytes and brought back byte for
// byte by the undo; a stale diff discards nothing.
#include <gtest/gtest.h>

#include <functional>

#include "app/diffsession_test.h"
#include "config/store.h"
#include "service/core/git.h"
#include "service/recovery/snapshots.h"
#include "testing/gitrepo.h"
#include "testing/testing.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/frame/testhost.h"

namespace fq::app {
// Named: the test files of this folder are built as one unit.
namespace discardgit {
namespace {

using testsupport::editedLines;
using testsupport::kTwelveLines;

struct Session : testsupport::DiffSession {
  explicit Session(const std::string& eol) : DiffSession({eol, 3, true}) {}
  std::string shown() const { return text(editedLines()); }
  // Delete on the diff list with these rows chosen (the cursor alone for one).
  void del(const std::vector<int>& rows) {
    app->diffView.gitDiffChosen.clear();
    for (int r : rows) {
      EXPECT_GE(r, 0);
      if (rows.size() > 1) app->diffView.gitDiffChosen.insert(std::to_string(r));
    }
    app->diffView.gitDiffSelected = rows.front();
    app->diffView.discardDiffSelection();
    drain();
  }
  std::string file() const { return repo.Read("f.txt"); }
};

TEST(DiffDiscardGit, EachDiscardLeavesTheExpectedBytesAndTheUndoBringsThemBack) {
  struct tc {
    const char* name;
    std::function<std::vector<int>(const Session&)> rows;
    std::vector<std::string> want;
    std::string action;
  };
  std::vector<std::string> firstHunkBack = editedLines();
  firstHunkBack[1] = "two";
  firstHunkBack[2] = "three";
  // Taking the added "ELEVEN" out alone leaves its removed partner removed.
  std::vector<std::string> elevenGone = editedLines();
  elevenGone.erase(elevenGone.begin() + 10);
  std::vector<std::string> mixed = firstHunkBack;
  mixed.erase(mixed.begin() + 10);
  const std::vector<tc> cases = {
      {"a hunk", [](const Session& s) { return std::vector<int>{s.headerOf(0)}; }, firstHunkBack, "discard-hunk"},
      {"a line", [](const Session& s) { return std::vector<int>{s.rowOf('+', "ELEVEN")}; }, elevenGone,
       "discard-lines"},
      {"a hunk and a line as one plan",
       [](const Session& s) { return std::vector<int>{s.headerOf(0), s.rowOf('+', "ELEVEN")}; }, mixed,
       "discard-lines"},
      {"every hunk", [](const Session& s) { return std::vector<int>{s.headerOf(1), s.headerOf(0)}; }, kTwelveLines,
       "discard-hunk"},
  };
  for (const char* eol : {"\n", "\r\n"}) {
    for (const tc& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (eol == std::string("\n") ? " LF" : " CRLF"));
      Session s(eol);
      s.del(c.rows(s));
      EXPECT_EQ(s.app->errorMsg, "");
      EXPECT_EQ(s.file(), s.text(c.want));
      const model::Snapshot snap = s.app->shown().gitLastSnapshot;
      EXPECT_FALSE(snap.ID.empty());
      EXPECT_EQ(snap.Action, c.action);
      EXPECT_EQ(snap.Kind, "patch");
      EXPECT_EQ(s.app->toastMsg, "Discarded f.txt");
      EXPECT_TRUE(s.app->diffView.gitDiffChosen.empty());

      s.app->workbench.restoreLastSnapshot();
      s.drain();
      EXPECT_EQ(s.app->errorMsg, "");
      EXPECT_EQ(s.file(), s.shown()) << "the undo puts back every byte";
      EXPECT_TRUE(s.app->shown().gitLastSnapshot.ID.empty());
      EXPECT_EQ(s.repo.Git({"diff", "--cached"}), "") << "the index is never touched";
    }
  }
}

TEST(DiffDiscardGit, AStaleDiffDiscardsNothing) {
  Session s("\n");
  const std::string changed = s.shown() + "tail\n";
  s.repo.Write("f.txt", changed);
  s.app->diffView.gitDiffSelected = s.headerOf(0);
  s.app->diffView.discardDiffSelection();
  ASSERT_FALSE(s.host->tasks.empty());
  s.host->Finish(0);
  EXPECT_EQ(s.app->errorCode, "git_stale");
  EXPECT_EQ(s.file(), changed);
  EXPECT_TRUE(s.app->shown().gitLastSnapshot.ID.empty());
  s.drain();
  EXPECT_NE(s.rowOf('+', "tail"), -1) << "the diff reloaded";
}

}  // namespace
}  // namespace discardgit
}  // namespace fq::app
