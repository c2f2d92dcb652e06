// Headless tests of the sparse checkout panel over a scripted repository
// service: the pattern rule, the load that replaces typed text, and apply and
// disable behind their confirmations.
#include <gtest/gtest.h>

#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/frame/testbench.h"
#include "views/tools/toolpanels_testing.h"

namespace fq::views::sparse_panel_test {
namespace {

using testing::ToolPanelGit;
using Patterns = std::vector<std::string>;

struct Bench : testing::AppBench<ToolPanelGit> {
  Bench() { finishAll("git.recent"); }
  void show(const std::string& path) {
    AppBench::show(path);
    for (const char* t : {"git.history", "git.commit-detail", "git.branches", "git.stashes", "git.remotes",
                          "git.worktrees", "git.stats", "git.pending-batch", "git.lfs"})
      drop(t);
    git->clear();
  }
  SparsePanel& sp() { return app->sparsePanel; }
  void opened() {
    sp().openSparseCheckout();
    ASSERT_TRUE(finish("git.sparse"));
    git->clear();
  }
  void accept() {
    std::optional<ConfirmEntry> e = app->confirmEntry(app->confirmPayload);
    ASSERT_TRUE(e);
    app->closeConfirm();
    e->Action();
  }
};

TEST(SparsePatterns, TrimmedWithoutBlanksOrRepeatsInFirstSeenOrder) {
  struct Case {
    std::string text;
    Patterns want;
  };
  const Case cases[] = {
      {"", {}},
      {" \n\t\n\n", {}},
      {"\n  src/ \n\nsrc/\n docs\n", {"src/", "docs"}},
      {"b\na\nb\na", {"b", "a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      // A line is a pattern as written: "#" and "!" are git's to read.
      {"#keep\n!tmp/\n", {"#keep", "!tmp/"}},
      {"a b\n", {"a b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitSparsePatterns(c.text), c.want) << "[" << c.text << "]";
}

TEST(SparsePanel, TheLoadShowsGitsStateOverTypedText) {
  Bench b;
  b.show("/r");
  b.sp().openSparseCheckout();
  EXPECT_TRUE(b.sp().sparseOpen);
  EXPECT_TRUE(b.sp().sparseBusy);
  b.sp().sparseText = "typed before the load";
  b.sp().sparseCone = true;
  ASSERT_TRUE(b.finish("git.sparse"));
  EXPECT_FALSE(b.sp().sparseBusy);
  EXPECT_FALSE(b.sp().sparseEnabled);
  EXPECT_FALSE(b.sp().sparseCone);
  EXPECT_EQ(b.sp().sparseText, "");

  b.git->sparse = {true, true, {"src", "docs/api"}};
  b.sp().loadSparseCheckout();
  ASSERT_TRUE(b.finish("git.sparse"));
  EXPECT_TRUE(b.sp().sparseEnabled);
  EXPECT_TRUE(b.sp().sparseCone);
  EXPECT_EQ(b.sp().sparseText, "src\ndocs/api");

  // A failed load leaves what is shown.
  b.git->fail["sparse"] = apperr::New(apperr::Kind::Git, "git.sparse");
  b.sp().sparseText = "edited";
  b.sp().loadSparseCheckout();
  ASSERT_TRUE(b.finish("git.sparse"));
  EXPECT_EQ(b.app->errorCode, "git");
  EXPECT_EQ(b.sp().sparseText, "edited");
  EXPECT_TRUE(b.sp().sparseEnabled);
  EXPECT_FALSE(b.sp().sparseBusy);
}

TEST(SparsePanel, ApplySendsWhatTheConfirmationCounted) {
  Bench b;
  b.show("/r");
  b.opened();
  b.sp().sparseText = "\n  src/ \n\nsrc/\n docs\n";
  b.sp().sparseCone = true;  // ticked after the load: the mode Apply sends
  b.sp().requestSparseApply();
  ASSERT_EQ(b.app->confirmKindName(), "apply-sparse");
  const std::string asked = b.app->confirmEntry(b.app->confirmPayload)->Message;
  EXPECT_EQ(asked, locales::WorkbenchSparseApplyMessage("2"));
  // A cone takes ignored files away with their folders: the question says so, and where they are kept.
  EXPECT_NE(asked.find("ignored files"), std::string::npos) << asked;
  EXPECT_NE(asked.find(locales::WorkbenchRecovery()), std::string::npos) << asked;
  // Closed while the apply runs: the success brings the panel back.
  b.sp().sparseOpen = false;
  b.accept();
  EXPECT_TRUE(b.sp().sparseBusy);
  ASSERT_TRUE(b.finish("git.sparse.set"));
  EXPECT_EQ(b.git->calls, std::vector<std::string>{"sparse-set /r cone src/|docs"});
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchSparseApplied());
  EXPECT_TRUE(b.sp().sparseOpen);
  EXPECT_TRUE(b.started("git.sparse")) << "the panel reads git's state again";
  EXPECT_TRUE(b.started("git.status"));

  // A failed apply keeps the panel as it is.
  b.host->tasks.clear();
  b.sp().sparseBusy = false;
  b.git->fail["sparse-set"] = apperr::New(apperr::Kind::Git, "git.sparse");
  b.sp().sparseText = "lib";
  b.sp().sparseCone = false;
  b.sp().runSparseApply();
  ASSERT_TRUE(b.finish("git.sparse.set"));
  EXPECT_EQ(b.git->calls.back(), "sparse-set /r plain lib");
  EXPECT_EQ(b.app->errorCode, "git");
  EXPECT_EQ(b.sp().sparseText, "lib");
  EXPECT_FALSE(b.started("git.sparse"));
}

TEST(SparsePanel, AnEmptyListIsRefusedBeforeAnyConfirmation) {
  Bench b;
  b.show("/r");
  b.opened();
  b.sp().sparseText = " \n\n\t";
  b.sp().requestSparseApply();
  EXPECT_EQ(b.app->errorCode, "validation");
  EXPECT_FALSE(b.app->confirmOpen());
  b.app->clearError();
  b.sp().runSparseApply();
  EXPECT_EQ(b.app->errorCode, "validation") << "the action refuses it too";
  EXPECT_FALSE(b.started("git.sparse.set"));

  // Busy: neither request opens anything.
  b.sp().sparseText = "src";
  b.sp().loadSparseCheckout();
  b.sp().requestSparseApply();
  b.sp().requestSparseDisable();
  EXPECT_FALSE(b.app->confirmOpen());
}

TEST(SparsePanel, DisableAndResultsForAnotherRepository) {
  Bench b;
  b.show("/r");
  b.git->sparse = {true, false, {"/docs/"}};
  b.opened();
  b.sp().requestSparseDisable();
  ASSERT_EQ(b.app->confirmKindName(), "disable-sparse");
  b.accept();
  ASSERT_TRUE(b.finish("git.sparse.disable"));
  EXPECT_EQ(b.git->calls, std::vector<std::string>{"sparse-disable /r"});
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchSparseDisabledToast());
  EXPECT_TRUE(b.sp().sparseOpen);
  ASSERT_TRUE(b.finish("git.sparse"));

  // Switched away while a disable runs: the other repository's panel is untouched.
  b.sp().runSparseDisable();
  b.show("/other");
  EXPECT_FALSE(b.sp().sparseOpen);
  EXPECT_FALSE(b.sp().sparseBusy);
  ASSERT_TRUE(b.finish("git.sparse.disable"));
  EXPECT_FALSE(b.sp().sparseOpen);
  EXPECT_FALSE(b.started("git.sparse"));
  EXPECT_EQ(b.sp().sparseText, "");
}

}  // namespace
}  // namespace fq::views::sparse_panel_test
