// Tests of the clone and new-repository dialogs: the folder-name rules, the
// requests sent, and how each ending leaves the dialog.
#include "views/repos/repo_create.h"

#include <gtest/gtest.h>

#include "testing/testing.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/frame/testbench.h"
#include "views/frame/testhost.h"

namespace fq::views::repo_create_test {
namespace {

using testing::FindProbe;

model::Repo repo(const std::string& root, const std::string& name) {
  model::Repo r;
  r.ID = r.Root = root;
  r.Name = name;
  return r;
}

class FakeGit : public window::RepositoriesAPI {
 public:
  Result<model::Repo> Clone(const ctx::Context& c, const model::CloneRequest& req) override {
    if (c.IsDone()) return c.Error();
    clones.push_back(req);
    if (err) return err;
    return repo("/src/app", "app");
  }
  Result<model::Repo> Init(const ctx::Context&, const std::string& path) override {
    inits.push_back(path);
    if (err) return err;
    return repo(path, "fresh");
  }
  Err err;
  std::vector<model::CloneRequest> clones;
  std::vector<std::string> inits;
};

struct Window : testing::Windowed<testing::AppBench<FakeGit>> {
  Window() : Windowed(1280, 900) { host->tasks.clear(); }
  RepoCreateDialogs& d() { return app->create; }
  void Frames(int n = 3) { frames(n); }
};

TEST(RepoCreateRules, FolderNames) {
  struct Case {
    std::string url, want;
  } cases[] = {
      {"https://host/team/app.git", "app"},  {"https://host/team/app.git///", "app"},
      {"git@host:team/app", "app"},          {"https://host/team/APP.GIT", "APP.GIT"},
      {"C:\\src\\tool.git", "tool"},         {"", "repository"},
      {".git", "repository"},                {"/", "repository"},
      {"x.git", "x"},                        {"https://host/team/", "team"},
  };
  for (const Case& c : cases) EXPECT_EQ(cloneFolderName(c.url), c.want) << c.url;
  for (const char* ok : {"app", "my repo", "a.b", "...x"}) EXPECT_TRUE(plainFolderName(ok)) << ok;
  for (const char* no : {"", ".", "..", "a/b", "a\\b", "C:", "c:repo", "app/"}) EXPECT_FALSE(plainFolderName(no)) << no;
}

TEST(CloneDialog, ChoosingAFolderJoinsTheDerivedName) {
  Window w;
  w.host->pickResult = "/home/me/src";
  w.d().chooseCloneDir();
  EXPECT_EQ(w.d().cloneDir, "/home/me/src/repository") << "no URL yet";
  w.d().cloneURL = "https://host/team/app.git/";
  w.d().chooseCloneDir();
  EXPECT_EQ(w.d().cloneDir, "/home/me/src/app");
  w.host->pickResult = "  ";
  w.d().chooseCloneDir();
  EXPECT_EQ(w.d().cloneDir, "/home/me/src/app");
  w.host->pickErr = apperr::New(apperr::Kind::NoChooser, "host.pick-folder", "no picker");
  w.d().chooseCloneDir();
  EXPECT_EQ(w.app->errorCode, "no_chooser") << "reported for the clone folder";
  w.app->clearError();
  w.d().chooseInitParent();
  EXPECT_EQ(w.app->errorMsg, "") << "ignored for the parent folder";
}

TEST(CloneDialog, EachEndingLeavesTheDialogAsItShould) {
  Window w;
  RepoCreateDialogs& d = w.d();
  d.cloneOpen = true;
  d.cloneURL = " file:///srv/app.git ";
  d.cloneDir = "/src/app";
  d.cloneBranch = "dev";
  d.cloneShallow = d.clonePartial = true;
  w.d().startClone();
  EXPECT_TRUE(d.cloneBusy);
  w.d().startClone();
  w.Frames();
  EXPECT_TRUE(FindProbe(*w.app, msg::T("workbenchCloneBusy")));
  EXPECT_TRUE(FindProbe(*w.app, msg::T("workbenchCloneCancel")));
  EXPECT_FALSE(FindProbe(*w.app, msg::T("workbenchCloneShallow"))->Enabled);

  // Cancelled: the values stay for another try.
  w.d().cancelClone();
  ASSERT_TRUE(w.finish("git.clone"));
  ASSERT_EQ(w.git->clones.size(), 0u) << "the cancelled task never ran its work";
  EXPECT_FALSE(d.cloneBusy);
  EXPECT_TRUE(d.cloneOpen);
  EXPECT_EQ(d.cloneURL, " file:///srv/app.git ");
  EXPECT_EQ(w.app->toastMsg, msg::T("workbenchCloneCanceled"));

  w.git->err = apperr::New(apperr::Kind::GitAuth, "git.clone", "denied");
  w.d().startClone();
  ASSERT_TRUE(w.finish("git.clone"));
  ASSERT_EQ(w.git->clones.size(), 1u);
  EXPECT_EQ(w.git->clones[0].URL, " file:///srv/app.git ") << "sent as typed; the service trims";
  EXPECT_EQ(w.git->clones[0].Depth, 1);
  EXPECT_TRUE(w.git->clones[0].Partial);
  EXPECT_FALSE(w.git->clones[0].SingleBranch);
  EXPECT_EQ(w.git->clones[0].Branch, "dev");
  EXPECT_FALSE(d.cloneOpen) << "the banner's actions come into view";
  EXPECT_EQ(w.app->errorCode, "git_auth");

  d.cloneOpen = true;
  w.git->err = apperr::New(apperr::Kind::Validation, "git.clone", "destination is not empty");
  w.d().startClone();
  ASSERT_TRUE(w.finish("git.clone"));
  EXPECT_TRUE(d.cloneOpen);

  w.git->err = nullptr;
  w.d().startClone();
  ASSERT_TRUE(w.finish("git.clone"));
  EXPECT_FALSE(d.cloneOpen);
  EXPECT_EQ(d.cloneURL, "");
  EXPECT_EQ(d.cloneDir, "");
  EXPECT_EQ(d.cloneBranch, "");
  EXPECT_TRUE(d.cloneShallow && d.clonePartial) << "the options stay";
  EXPECT_EQ(w.app->toastMsg, "Cloned app");
  EXPECT_TRUE(w.started("git.open"));

  w.d().startClone();
  EXPECT_FALSE(w.started("git.clone"));
  EXPECT_EQ(w.app->errorMsg, msg::T("errorsValidation"));
}

TEST(NewRepository, RefusesNonFolderNamesAndOpensTheNewOne) {
  Window w;
  RepoCreateDialogs& d = w.d();
  d.initRepoParent = "/prev";
  w.app->create.NewRepository();
  EXPECT_TRUE(d.initRepoOpen);
  EXPECT_EQ(d.initRepoParent, "/prev") << "no repository open: the previous parent stays";
  w.app->workbench.gitRepo.Root = "/home/me/src/current";
  w.app->create.NewRepository();
  EXPECT_EQ(d.initRepoParent, "/home/me/src");
  w.Frames();
  EXPECT_TRUE(FindProbe(*w.app, msg::T("workbenchNewRepositoryHint")));
  EXPECT_FALSE(FindProbe(*w.app, msg::T("workbenchNewRepositoryCreate"))->Enabled);
  w.app->workbench.gitRepo.Root.clear();

  for (const char* bad : {"a/b", "..", "c:x", "a\\b"}) {
    d.initRepoName = bad;
    w.d().createRepository();
    EXPECT_EQ(w.app->errorCode, "validation") << bad;
    EXPECT_FALSE(w.started("git.init")) << bad;
  }
  d.initRepoName = " ";
  w.d().createRepository();
  EXPECT_FALSE(w.started("git.init"));

  d.initRepoName = "  fresh ";
  w.d().createRepository();
  EXPECT_TRUE(d.initRepoBusy);
  w.git->err = apperr::New(apperr::Kind::Validation, "git.init", "destination is not empty");
  ASSERT_TRUE(w.finish("git.init"));
  EXPECT_EQ(w.git->inits, (std::vector<std::string>{"/home/me/src/fresh"}));
  EXPECT_TRUE(d.initRepoOpen);
  EXPECT_FALSE(d.initRepoBusy);
  w.git->err = nullptr;
  w.d().createRepository();
  ASSERT_TRUE(w.finish("git.init"));
  EXPECT_FALSE(d.initRepoOpen);
  EXPECT_EQ(d.initRepoParent, "");
  EXPECT_EQ(w.app->toastMsg, "Repository created: fresh");
  EXPECT_TRUE(w.started("git.open"));
}

}  // namespace
}  // namespace fq::views::repo_create_test
