// Headless tests of the git configuration panel over a scripted repository
// service: the filter and copy rules, the load and its late results.
#include <gtest/gtest.h>

#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/frame/testbench.h"
#include "views/tools/toolpanels_testing.h"

namespace fq::views::config_panel_test {
namespace {

using testing::ToolPanelGit;

const std::vector<model::GitConfigEntry> kEntries = {
    {"/home/ann/.gitconfig", "user.name", "Ann Lee"},
    {".git/config", "core.bare", "false"},
    {"command line:", "alias.empty", ""},
    {".git/config", "remote.origin.url", "https://example.com/r.git"},
};

struct Bench : testing::AppBench<ToolPanelGit> {
  Bench() {
    finishAll("git.recent");
    git->config = kEntries;
  }
  void show(const std::string& path) {
    AppBench::show(path);
    for (const char* t : {"git.history", "git.commit-detail", "git.branches", "git.stashes", "git.remotes",
                          "git.worktrees", "git.stats", "git.pending-batch", "git.lfs"})
      drop(t);
    git->clear();
  }
  ConfigPanel& cp() { return app->configPanel; }
};

TEST(GitConfigRules, FilterCoversKeyValueAndOriginAndCopyLines) {
  struct Case {
    std::string search;
    std::vector<int> want;
  };
  const Case cases[] = {
      {"", {0, 1, 2, 3}},
      {"  ANN ", {0}},            // the value, letter case aside
      {"gitconfig", {0}},         // the origin alone
      {"GIT/CONFIG", {1, 3}},     // the origin, in list order
      {"Remote.Origin", {3}},     // the key
      {"command line", {2}},
      {"nothing like it", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(filterGitConfigEntries(kEntries, c.search), c.want) << c.search;

  EXPECT_EQ(gitConfigCopyText(kEntries, {0, 1, 2}), "user.name=Ann Lee\ncore.bare=false\nalias.empty")
      << "an empty value copies as its key alone, and the last line has no line feed";
  EXPECT_EQ(gitConfigCopyText(kEntries, {}), "");
}

TEST(ConfigPanel, OpensFreshAndCopiesWhatTheFilterShows) {
  Bench b;
  b.show("/r");
  b.cp().gitConfigSearch = "left from before";
  const int busyBefore = b.app->busy.load();
  b.cp().openGitConfig();
  EXPECT_TRUE(b.cp().gitConfigOpen);
  EXPECT_TRUE(b.cp().gitConfigBusy);
  EXPECT_EQ(b.cp().gitConfigSearch, "");
  EXPECT_EQ(b.app->busy.load(), busyBefore + 1) << "the load counts as busy work";
  ASSERT_TRUE(b.finish("git.config.list"));
  EXPECT_EQ(b.git->calls, std::vector<std::string>{"config /r"});
  EXPECT_FALSE(b.cp().gitConfigBusy);
  EXPECT_EQ(b.cp().filteredGitConfigEntries().size(), 4u);

  b.cp().gitConfigSearch = "user";
  b.cp().copyGitConfig();
  EXPECT_EQ(b.host->copied, std::vector<std::string>{"user.name=Ann Lee"});
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchCopied());

  // A filter that hides everything copies nothing and says nothing.
  b.app->toastMsg.clear();
  b.cp().gitConfigSearch = "zzz";
  b.cp().copyGitConfig();
  EXPECT_EQ(b.host->copied.size(), 1u);
  EXPECT_EQ(b.app->toastMsg, "");

  // Refresh keeps the filter; a failure keeps the entries.
  b.git->fail["config"] = apperr::New(apperr::Kind::Git, "git.config.list");
  b.git->config.clear();
  b.cp().loadGitConfig();
  ASSERT_TRUE(b.finish("git.config.list"));
  EXPECT_EQ(b.app->errorCode, "git");
  EXPECT_EQ(b.cp().gitConfigSearch, "zzz");
  EXPECT_EQ(b.cp().gitConfigEntries.size(), 4u);
  EXPECT_FALSE(b.cp().gitConfigBusy);
}

TEST(ConfigPanel, ALateLoadForAnotherRepositoryChangesNothing) {
  Bench b;
  b.show("/r");
  b.cp().openGitConfig();
  b.show("/other");
  EXPECT_FALSE(b.cp().gitConfigOpen);
  EXPECT_FALSE(b.cp().gitConfigBusy);
  b.cp().openGitConfig();
  EXPECT_TRUE(b.cp().gitConfigBusy);
  ASSERT_TRUE(b.finish("git.config.list"));  // the first, for /r
  EXPECT_TRUE(b.cp().gitConfigEntries.empty());
  EXPECT_TRUE(b.cp().gitConfigBusy) << "not even the busy flag: the new load still runs";
  ASSERT_TRUE(b.finish("git.config.list"));
  EXPECT_EQ(b.cp().gitConfigEntries.size(), 4u);
  EXPECT_FALSE(b.cp().gitConfigBusy);

  // With no repository shown the service is asked for an empty id, and says so.
  Bench none;
  none.git->fail["config"] = apperr::New(apperr::Kind::GitNotRepo, "git.config.list");
  none.cp().openGitConfig();
  ASSERT_TRUE(none.finish("git.config.list"));
  EXPECT_EQ(none.git->calls.back(), "config ");
  EXPECT_EQ(none.app->errorCode, "git_not_repo");
}

}  // namespace
}  // namespace fq::views::config_panel_test
