// The hooks, sparse checkout and git configuration panels over the real
// repository service and real git: a hook installed from a sample, toggled
// and edited in place; sparse checkout applied in cone and non-cone mode and
// turned off; the configuration listed, filtered and copied without secrets.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "app/real_window_test.h"
#include "locales/catalog_gen.h"
#include "testing/testing.h"

namespace fq::app {
namespace hookssparseconfiggit {
namespace {

namespace fs = std::filesystem;

void drainAll(RealWindow& w) {
  for (int i = 0; i < 500 && !w.host->tasks.empty(); ++i) w.host->Finish(0);
}

void acceptShown(views::App& a) {
  std::optional<views::ConfirmEntry> e = a.confirmEntry(a.confirmPayload);
  ASSERT_TRUE(e);
  a.closeConfirm();
  e->Action();
}

struct stat statOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st;
}

const model::Hook* hookNamed(const views::HooksPanel& p, const std::string& name) {
  for (const model::Hook& h : p.gitHooks)
    if (h.Name == name) return &h;
  return nullptr;
}

TEST(HooksPanelGit, InstalledFromASampleToggledAndEditedInPlace) {
  RealWindow w;
  const fs::path hooks = fs::path(w.repo.Str()) / ".git" / "hooks";
  fs::remove_all(hooks);
  fs::create_directories(hooks);
  fq::testing::WriteFile(hooks / "pre-commit.sample", "#!/bin/sh\nexit 0\n");
  fs::permissions(hooks / "pre-commit.sample", fs::perms::owner_read | fs::perms::owner_write);
  showRepo(w);
  drainAll(w);
  views::App& a = *w.app;
  views::HooksPanel& p = a.hooksPanel;

  p.openHooks();
  drainAll(w);
  ASSERT_EQ(a.errorMsg, "");
  EXPECT_TRUE(p.gitHooks.empty());
  EXPECT_EQ(p.gitHookSamples, std::vector<std::string>{"pre-commit.sample"});

  p.installHookSample("pre-commit.sample");
  drainAll(w);
  ASSERT_EQ(a.errorMsg, "");
  EXPECT_EQ(a.toastMsg, locales::WorkbenchHookInstalled("pre-commit"));
  ASSERT_TRUE(hookNamed(p, "pre-commit"));
  EXPECT_TRUE(hookNamed(p, "pre-commit")->Enabled);
  EXPECT_NE(statOf(hooks / "pre-commit").st_mode & 0100, 0u) << "installed executable";

  p.toggleHook("pre-commit", hookNamed(p, "pre-commit")->Path, true);
  drainAll(w);
  ASSERT_EQ(a.errorMsg, "");
  EXPECT_EQ(statOf(hooks / "pre-commit").st_mode & 0111, 0u);
  ASSERT_TRUE(hookNamed(p, "pre-commit"));
  EXPECT_FALSE(hookNamed(p, "pre-commit")->Enabled) << "the list was read again";

  const ino_t inode = statOf(hooks / "pre-commit").st_ino;
  p.openHookEditor("pre-commit", "", false);
  drainAll(w);
  ASSERT_TRUE(p.hookEditorOpen);
  EXPECT_EQ(p.hookEditorText, "#!/bin/sh\nexit 0\n");
  p.hookEditorText = "#!/bin/sh\necho checked\nexit 0\n";
  p.saveHookEditor();
  drainAll(w);
  ASSERT_EQ(a.errorMsg, "");
  EXPECT_EQ(a.toastMsg, locales::WorkbenchHookSaved("pre-commit"));
  EXPECT_EQ(fq::testing::ReadFile(hooks / "pre-commit"), "#!/bin/sh\necho checked\nexit 0\n");
  EXPECT_EQ(statOf(hooks / "pre-commit").st_ino, inode) << "rewritten in place";
  EXPECT_EQ(statOf(hooks / "pre-commit").st_mode & 0111, 0u) << "still disabled";
  EXPECT_FALSE(p.hookEditorOpen);
  EXPECT_TRUE(p.hooksOpen) << "the list again";

  // A link put in its place is not followed by the editor.
  fs::remove(hooks / "pre-commit");
  fs::create_symlink(hooks / "pre-commit.sample", hooks / "pre-commit");
  p.reloadHooks();
  drainAll(w);
  p.openHookEditor("pre-commit", "", true);
  drainAll(w);
  EXPECT_EQ(a.errorCode, "git_hook_script");
  EXPECT_FALSE(p.hookEditorOpen);
}

TEST(SparsePanelGit, BothModesAndOff) {
  RealWindow w;
  w.repo.Write("src/a.c", "a\n");
  w.repo.Write("docs/guide.md", "guide\n");
  w.repo.Write("top.txt", "top\n");
  w.repo.Git({"add", "."});
  w.repo.Commit("tree");
  showRepo(w);
  drainAll(w);
  views::App& a = *w.app;
  views::SparsePanel& p = a.sparsePanel;
  auto has = [&](const std::string& rel) { return fs::exists(fs::path(w.repo.Str()) / rel); };

  p.openSparseCheckout();
  drainAll(w);
  ASSERT_EQ(a.errorMsg, "");
  EXPECT_FALSE(p.sparseEnabled);
  EXPECT_EQ(p.sparseText, "");

  // Cone mode keeps the folder and the files at the top.
  p.sparseText = " src \n\nsrc\n";
  p.sparseCone = true;
  p.requestSparseApply();
  ASSERT_EQ(a.confirmKindName(), "apply-sparse");
  EXPECT_EQ(a.confirmEntry(a.confirmPayload)->Message, locales::WorkbenchSparseApplyMessage("1"));
  acceptShown(a);
  drainAll(w);
  ASSERT_EQ(a.errorMsg, "");
  EXPECT_EQ(a.toastMsg, locales::WorkbenchSparseApplied());
  EXPECT_TRUE(has("src/a.c"));
  EXPECT_TRUE(has("top.txt"));
  EXPECT_FALSE(has("docs/guide.md"));
  EXPECT_TRUE(p.sparseEnabled);
  EXPECT_TRUE(p.sparseCone);
  EXPECT_EQ(p.sparseText, "src") << "read back from git";

  // Non-cone patterns are gitignore-style: only what they name stays.
  p.sparseText = "/docs/\n";
  p.sparseCone = false;
  p.runSparseApply();
  drainAll(w);
  ASSERT_EQ(a.errorMsg, "");
  EXPECT_TRUE(has("docs/guide.md"));
  EXPECT_FALSE(has("src/a.c"));
  EXPECT_FALSE(has("top.txt"));
  EXPECT_FALSE(p.sparseCone);
  EXPECT_EQ(p.sparseText, "/docs/");

  p.requestSparseDisable();
  ASSERT_EQ(a.confirmKindName(), "disable-sparse");
  acceptShown(a);
  drainAll(w);
  ASSERT_EQ(a.errorMsg, "");
  EXPECT_EQ(a.toastMsg, locales::WorkbenchSparseDisabledToast());
  for (const char* f : {"src/a.c", "docs/guide.md", "top.txt"}) EXPECT_TRUE(has(f)) << f;
  EXPECT_FALSE(p.sparseEnabled);
  EXPECT_EQ(p.sparseText, "");
}

TEST(ConfigPanelGit, ListedFilteredAndCopiedWithoutSecrets) {
  RealWindow w;
  w.repo.Git({"config", "user.name", "Config Tester"});
  w.repo.Git({"config", "remote.origin.url", "https://ann:hunter2@example.com/r.git"});
  w.repo.Git({"config", "http.extraHeader", "AUTHORIZATION: basic c2VjcmV0"});
  w.repo.Git({"config", "alias.st", ""});
  showRepo(w);
  drainAll(w);
  views::App& a = *w.app;
  views::ConfigPanel& p = a.configPanel;

  p.openGitConfig();
  drainAll(w);
  ASSERT_EQ(a.errorMsg, "");
  EXPECT_FALSE(p.gitConfigBusy);
  bool sawName = false;
  for (const model::GitConfigEntry& e : p.gitConfigEntries) {
    sawName |= e.Key == "user.name" && e.Value == "Config Tester";
    EXPECT_EQ(e.Value.find("hunter2"), std::string::npos) << e.Key;
    EXPECT_EQ(e.Value.find("c2VjcmV0"), std::string::npos) << e.Key;
  }
  EXPECT_TRUE(sawName);

  // The filter finds entries by their origin too.
  p.gitConfigSearch = ".GIT/CONFIG";
  const size_t local = p.filteredGitConfigEntries().size();
  EXPECT_GE(local, 4u);
  p.gitConfigSearch = "alias.st";
  p.copyGitConfig();
  EXPECT_EQ(w.host->copied.back(), "alias.st") << "an empty value copies as its key";

  p.gitConfigSearch.clear();
  p.copyGitConfig();
  const std::string all = w.host->copied.back();
  EXPECT_NE(all.find("user.name=Config Tester"), std::string::npos) << all;
  EXPECT_EQ(all.find("hunter2"), std::string::npos) << all;
  EXPECT_EQ(all.find("c2VjcmV0"), std::string::npos) << all;
  EXPECT_EQ(a.toastMsg, locales::WorkbenchCopied());
}

}  // namespace
}  // namespace hookssparseconfiggit
}  // namespace fq::app
