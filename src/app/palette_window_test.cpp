// The command palette drawn in a real window (under Xvfb in the test run) over
// the real repository service on a throw-away repository: the Recent section,
// a filtered list, a disabled row with its reason, a Chinese query matched by
// its readings, and two destructive commands run through their confirmations;
// screenshots in both themes.
#include <imgui.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/realapp_test.h"
#include "locales/catalog_gen.h"

namespace fq::app {
namespace palettewindow {
namespace {

class PaletteWindow : public testsupport::ServiceWindowTest {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    repo.Init();
    repo.CommitFile("README.md", "hello\n", "first");
    repo.Git({"branch", "done"});
    repo.Write("scratch.txt", "draft\n");
    Start("fernquill command palette", true, 1180, 760);
    app->openRepo(repo.Str());
    drain();
    ASSERT_EQ(app->errorMsg, "");
    app->branches.reloadBranches();
    drain();
  }
  // The palette opened with `query` typed, laid out over a few frames.
  void show(const std::string& query) {
    app->cmdPalette.openPalette();
    app->cmdPalette.paletteQuery = query;
    frames();
  }
  const views::paletteRow* row(const std::string& label) {
    for (const views::paletteRow& r : app->cmdPalette.rows)
      if (!r.isHeader() && r.cmd.label == label) return &r;
    return nullptr;
  }
  void accept() {
    std::optional<views::ConfirmEntry> e = app->confirmEntry(app->confirmPayload);
    ASSERT_TRUE(e);
    app->closeConfirm();
    e->Action();
    drain();
  }
};

TEST_F(PaletteWindow, RecentFilteredAndChineseInBothThemes) {
  views::CommandPalette& p = app->cmdPalette;
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const std::string theme = dark ? "-dark" : "-light";
    app->SetDarkTheme(dark);
    views::msg::SetLanguage("en");
    p.recordPaletteRecent(locales::WorkbenchRefresh());
    p.recordPaletteRecent(locales::WorkbenchFetch());

    show("");
    ASSERT_TRUE(p.paletteOpen);
    ASSERT_GE(p.rows.size(), 3u);
    EXPECT_EQ(p.rows[0].header, locales::WorkbenchPaletteGroupRecent());
    EXPECT_EQ(p.rows[1].cmd.label, locales::WorkbenchFetch());
    EXPECT_EQ(p.rows[2].cmd.label, locales::WorkbenchRefresh());
    EXPECT_EQ(p.paletteSelected, 1);
    const views::ProbeItem* field = probe(locales::WorkbenchCommandPalette());
    ASSERT_NE(field, nullptr);
    const views::ProbeItem* panel = probe("overlay:commandPalette");
    ASSERT_NE(panel, nullptr);
    EXPECT_NEAR(panel->X, (1180 - 560) / 2.f, 1);
    EXPECT_NEAR(panel->Y, 72, 1);
    EXPECT_NEAR(panel->W, 560, 1);
    frames("palette-recent" + theme + ".png");

    // Nothing to pull from: the row shows why, and is drawn disabled.
    show("pull");
    const views::paletteRow* pull = row(locales::WorkbenchPull());
    ASSERT_NE(pull, nullptr);
    EXPECT_FALSE(pull->cmd.enabled());
    EXPECT_EQ(pull->cmd.reason, locales::WorkbenchNoUpstream());
    const views::ProbeItem* drawn = probe("palette:" + locales::WorkbenchPull());
    if (!drawn) {
      std::string seen;
      for (const std::string& l : views::testing::ProbeLabels(*app))
        if (l.find("alette") != std::string::npos || l.find("overlay") != std::string::npos || l.find("Pull") != std::string::npos) seen += l + " | ";
      ADD_FAILURE() << seen << " rows " << p.rows.size() << " open " << p.paletteOpen;
    }
    ASSERT_NE(drawn, nullptr);
    EXPECT_FALSE(drawn->Enabled);
    frames("palette-filtered" + theme + ".png");

    // A label typed in full leads, ahead of the longer labels holding it.
    show("Tags");
    ASSERT_GE(p.rows.size(), 2u);
    EXPECT_EQ(p.rows[static_cast<size_t>(p.paletteSelected)].cmd.label, locales::WorkbenchTags());
    frames("palette-exact" + theme + ".png");

    // In the Chinese interface a typed reading finds a command by its characters.
    views::msg::SetLanguage("zh-Hans");
    show("Tags");
    ASSERT_GE(p.rows.size(), 2u);
    EXPECT_EQ(p.rows[static_cast<size_t>(p.paletteSelected)].cmd.label, locales::WorkbenchTags());
    frames("palette-exact-zh" + theme + ".png");
    show("shezhi");
    EXPECT_NE(row(locales::SettingsTitle()), nullptr) << locales::SettingsTitle();
    frames("palette-pinyin" + theme + ".png");
    show("qingchu");
    EXPECT_NE(row(locales::WorkbenchCleanUntracked()), nullptr) << locales::WorkbenchCleanUntracked();
    p.paletteOpen = false;
    views::msg::SetLanguage("en");
  }
}

TEST_F(PaletteWindow, CleanUntrackedAndDeleteMergedRunThroughTheirConfirmations) {
  views::CommandPalette& p = app->cmdPalette;
  ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(repo.Str()) / "scratch.txt"));
  show("clean");
  ASSERT_EQ(p.rows.size(), 2u);
  ASSERT_EQ(p.rows[1].cmd.label, locales::WorkbenchCleanUntracked());
  ASSERT_TRUE(p.runSelectedCommand());
  EXPECT_FALSE(p.paletteOpen);
  ASSERT_EQ(app->confirmKindName(), "clean-untracked");
  frames("palette-clean-confirm-light.png");
  accept();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(repo.Str()) / "scratch.txt")) << app->errorMsg;

  show("delete merged");
  ASSERT_GE(p.rows.size(), 2u);
  ASSERT_EQ(p.rows[1].cmd.label, locales::WorkbenchDeleteMerged());
  ASSERT_TRUE(p.runSelectedCommand());
  ASSERT_EQ(app->confirmKindName(), "delete-merged-branches");
  accept();
  EXPECT_EQ(repo.Git({"branch", "--list", "done"}), "");

  // Both were recorded, newest first.
  const auto& recent = app->storedSettings().General.PaletteRecent;
  ASSERT_GE(recent.size(), 2u);
  EXPECT_EQ(recent[0], locales::WorkbenchDeleteMerged());
  EXPECT_EQ(recent[1], locales::WorkbenchCleanUntracked());
}

}  // namespace
}  // namespace palettewindow
}  // namespace fq::app
