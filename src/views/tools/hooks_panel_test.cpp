// Headless tests of the hooks panel and the hook editor over a scripted
// repository service: the loads, the toggle and install with their busy
// rule, the editor that replaces the list, and the save's late results.
#include <gtest/gtest.h>

#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/frame/testbench.h"
#include "views/tools/toolpanels_testing.h"

namespace fq::views::hooks_panel_test {
namespace {

using testing::ToolPanelGit;

struct Bench : testing::AppBench<ToolPanelGit> {
  Bench() {
    finishAll("git.recent");
    git->hooks = {{"post-merge", "/r/.git/hooks/post-merge", false}, {"pre-commit", "/r/.git/hooks/pre-commit", true}};
    git->hookSamples = {"pre-push.sample", "update.sample"};
    git->hookTexts["pre-commit"] = "#!/bin/sh\nexit 0\n";
  }
  void show(const std::string& path) {
    AppBench::show(path);
    for (const char* t : {"git.history", "git.commit-detail", "git.branches", "git.stashes", "git.remotes",
                          "git.worktrees", "git.stats", "git.pending-batch", "git.lfs"})
      drop(t);
    git->clear();
  }
  HooksPanel& hp() { return app->hooksPanel; }
  // The list open and loaded.
  void opened() {
    hp().openHooks();
    ASSERT_TRUE(finish("git.hooks"));
    git->clear();
  }
  // The editor open on pre-commit.
  void editing() {
    opened();
    hp().openHookEditor("pre-commit", "/r/.git/hooks/pre-commit", true);
    ASSERT_TRUE(finish("git.hooks.read"));
    ASSERT_TRUE(hp().hookEditorOpen);
    git->clear();
  }
};

TEST(HooksPanel, LoadsBothListsAndAFailureKeepsThem) {
  Bench b;
  b.show("/r");
  b.hp().openHooks();
  EXPECT_TRUE(b.hp().hooksOpen);
  EXPECT_TRUE(b.hp().hooksBusy);
  ASSERT_TRUE(b.finish("git.hooks"));
  EXPECT_FALSE(b.hp().hooksBusy);
  EXPECT_EQ(b.git->calls, (std::vector<std::string>{"hooks /r", "hook-samples /r"}));
  EXPECT_EQ(b.hp().gitHooks.size(), 2u);
  EXPECT_EQ(b.hp().gitHookSamples, b.git->hookSamples);
  EXPECT_EQ(hookSampleLabel("pre-push.sample"), "pre-push");

  // Either half failing keeps both lists; the first failing skips the second.
  for (const char* failing : {"hooks", "hook-samples"}) {
    b.git->clear();
    b.git->fail = {{failing, apperr::New(apperr::Kind::IO, "git.hooks")}};
    b.git->hooks.clear();
    b.git->hookSamples.clear();
    b.hp().reloadHooks();
    ASSERT_TRUE(b.finish("git.hooks"));
    EXPECT_EQ(b.app->errorCode, "io") << failing;
    EXPECT_EQ(b.hp().gitHooks.size(), 2u) << failing;
    EXPECT_EQ(b.hp().gitHookSamples.size(), 2u) << failing;
    EXPECT_FALSE(b.hp().hooksBusy);
    EXPECT_EQ(b.git->calls.size(), std::string(failing) == "hooks" ? 1u : 2u);
  }

  // Switched away while loading: the new repository's panel stays empty.
  b.git->fail.clear();
  b.git->hooks = {{"pre-rebase", "/r/.git/hooks/pre-rebase", true}};
  b.hp().reloadHooks();
  b.show("/other");
  EXPECT_FALSE(b.hp().hooksOpen);
  EXPECT_TRUE(b.hp().gitHooks.empty());
  b.finish("git.hooks");
  EXPECT_TRUE(b.hp().gitHooks.empty());
  EXPECT_FALSE(b.hp().hooksBusy);
}

TEST(HooksPanel, ToggleAndInstallWaitForTheListAndReloadIt) {
  Bench b;
  b.show("/r");
  b.hp().openHooks();
  // The load is running: the row actions wait.
  b.hp().toggleHook("pre-commit", "", true);
  b.hp().installHookSample("pre-push.sample");
  EXPECT_FALSE(b.started("git.hooks.toggle"));
  EXPECT_FALSE(b.started("git.hooks.install"));
  ASSERT_TRUE(b.finish("git.hooks"));

  struct Case {
    std::function<void()> act;
    std::string task, call, toast;
  };
  const Case cases[] = {
      {[&] { b.hp().toggleHook("pre-commit", "", true); }, "git.hooks.toggle", "hook-enable /r pre-commit off",
       locales::WorkbenchHookDisabled("pre-commit")},
      {[&] { b.hp().toggleHook("post-merge", "", false); }, "git.hooks.toggle", "hook-enable /r post-merge on",
       locales::WorkbenchHookEnabled("post-merge")},
      // The toast names what the service installed.
      {[&] { b.hp().installHookSample("pre-push.sample"); }, "git.hooks.install", "hook-install /r pre-push.sample",
       locales::WorkbenchHookInstalled("pre-push")},
  };
  for (const Case& c : cases) {
    b.git->clear();
    c.act();
    EXPECT_TRUE(b.hp().hooksBusy);
    ASSERT_TRUE(b.finish(c.task)) << c.task;
    EXPECT_EQ(b.git->calls, std::vector<std::string>{c.call});
    EXPECT_EQ(b.app->toastMsg, c.toast);
    ASSERT_TRUE(b.finish("git.hooks")) << "the list is read again after " << c.call;
  }

  // A failed toggle: the banner, the list as it was, nothing reloaded.
  b.git->fail["hook-enable"] = apperr::New(apperr::Kind::GitHookScript, "git.hooks");
  b.hp().toggleHook("pre-commit", "", true);
  ASSERT_TRUE(b.finish("git.hooks.toggle"));
  EXPECT_EQ(b.app->errorCode, "git_hook_script");
  EXPECT_FALSE(b.hp().hooksBusy);
  EXPECT_FALSE(b.started("git.hooks"));
}

TEST(HookEditor, ReplacesTheListOnlyWhileTheListIsShown) {
  Bench b;
  b.show("/r");
  b.editing();
  EXPECT_FALSE(b.hp().hooksOpen) << "the editor replaces the list";
  EXPECT_EQ(b.hp().hookEditorName, "pre-commit");
  EXPECT_EQ(b.hp().hookEditorText, "#!/bin/sh\nexit 0\n");

  // Cancel brings the list back, read again.
  b.hp().cancelHookEditor();
  EXPECT_FALSE(b.hp().hookEditorOpen);
  EXPECT_EQ(b.hp().hookEditorText, "");
  EXPECT_TRUE(b.hp().hooksOpen);
  ASSERT_TRUE(b.finish("git.hooks"));

  // The list closed before the text arrived: no editor.
  b.hp().openHookEditor("pre-commit", "", true);
  b.hp().hooksOpen = false;
  ASSERT_TRUE(b.finish("git.hooks.read"));
  EXPECT_FALSE(b.hp().hookEditorOpen);
  EXPECT_FALSE(b.hp().hooksBusy);

  // Without the list shown there is nothing to edit from.
  b.hp().openHookEditor("pre-commit", "", true);
  EXPECT_FALSE(b.started("git.hooks.read"));

  // A hook that cannot be read: the banner, the list stays.
  b.hp().openHooks();
  ASSERT_TRUE(b.finish("git.hooks"));
  b.git->fail["hook-read"] = apperr::New(apperr::Kind::GitHookScript, "git.hooks.content");
  b.hp().openHookEditor("pre-commit", "", true);
  ASSERT_TRUE(b.finish("git.hooks.read"));
  EXPECT_EQ(b.app->errorCode, "git_hook_script");
  EXPECT_TRUE(b.hp().hooksOpen);
  EXPECT_FALSE(b.hp().hookEditorOpen);
}

// A refused Edit (a hook that is a link) used to go only to the banner under
// the dialog, so the press seemed to do nothing: the dialog says why.
TEST(HookEditor, ARefusalIsShownInTheDialog) {
  testing::Windowed<Bench> b;
  b.show("/r");
  b.opened();
  b.git->fail["hook-read"] = apperr::New(apperr::Kind::GitHookScript, "git.hooks.content", "hook is not a regular file");
  b.hp().openHookEditor("pre-commit", "", true);
  ASSERT_TRUE(b.finish("git.hooks.read"));
  b.app->clearError();  // only the dialog may say it
  b.frames();
  EXPECT_TRUE(b.probe(locales::ErrorsGitHookScript()));
  // Reopened, the list starts without the old refusal.
  b.hp().hooksOpen = false;
  b.frames(1);
  b.hp().openHooks();
  ASSERT_TRUE(b.finish("git.hooks"));
  b.frames();
  EXPECT_FALSE(b.probe(locales::ErrorsGitHookScript()));
}

TEST(HookEditor, SavesOnceAndShowsTheListAgain) {
  Bench b;
  b.show("/r");
  b.editing();
  b.hp().hookEditorText = "#!/bin/sh\necho hi\n";
  b.hp().saveHookEditor();
  b.hp().saveHookEditor();
  EXPECT_EQ(b.count("git.hooks.save"), 1) << "the second press finds the save running";
  ASSERT_TRUE(b.finish("git.hooks.save"));
  EXPECT_EQ(b.git->calls, std::vector<std::string>{"hook-save /r pre-commit [#!/bin/sh\necho hi\n]"});
  EXPECT_FALSE(b.hp().hookEditorOpen);
  EXPECT_EQ(b.hp().hookEditorName, "");
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchHookSaved("pre-commit"));
  EXPECT_TRUE(b.hp().hooksOpen);
  EXPECT_TRUE(b.started("git.hooks"));

  // A failed save keeps the editor and the text.
  b.finish("git.hooks");
  b.editing();
  b.hp().hookEditorText = "edited";
  b.git->fail["hook-save"] = apperr::New(apperr::Kind::GitHookScript, "git.hooks.save");
  b.hp().saveHookEditor();
  ASSERT_TRUE(b.finish("git.hooks.save"));
  EXPECT_EQ(b.app->errorCode, "git_hook_script");
  EXPECT_TRUE(b.hp().hookEditorOpen);
  EXPECT_EQ(b.hp().hookEditorText, "edited");
  EXPECT_FALSE(b.hp().hookEditorBusy);
}

TEST(HookEditor, LateSavesClearTheBusyFlagAndNothingElse) {
  struct Case {
    const char* name;
    std::function<void(Bench&)> meanwhile;
  };
  const Case cases[] = {
      {"closed with the dialog's own Close", [](Bench& b) { b.hp().hookEditorOpen = false; }},
      {"another hook in the editor", [](Bench& b) { b.hp().hookEditorName = "post-merge"; }},
      {"another repository", [](Bench& b) { b.show("/other"); }},
  };
  for (const Case& c : cases) {
    Bench b;
    b.show("/r");
    b.editing();
    b.app->toastMsg.clear();
    b.hp().saveHookEditor();
    c.meanwhile(b);
    ASSERT_TRUE(b.finish("git.hooks.save")) << c.name;
    EXPECT_FALSE(b.hp().hookEditorBusy) << c.name;
    EXPECT_EQ(b.app->toastMsg, "") << c.name;
    EXPECT_FALSE(b.hp().hooksOpen) << c.name << ": the list does not come back";
    EXPECT_FALSE(b.started("git.hooks")) << c.name;
  }
}

// The text area takes typing up to the limit the service writes and no more.
TEST(HookEditor, TextAreaStopsAtTheLimit) {
  testing::Windowed<Bench> w;
  w.show("/r");
  w.git->hookTexts["pre-commit"] = std::string(kHookEditorLimit - 2, 'a');
  w.editing();
  ASSERT_TRUE(w.click("hook-editor-text"));
  w.gui.Press(269, true);  // Ctrl+End: type at the end of the text
  w.frame();
  ImGui::GetIO().AddInputCharactersUTF8("bcdef");
  w.frames(2);
  ASSERT_EQ(w.hp().hookEditorText.size(), kHookEditorLimit);
  EXPECT_EQ(w.hp().hookEditorText.substr(kHookEditorLimit - 3), "abc");
}

}  // namespace
}  // namespace fq::views::hooks_panel_test
