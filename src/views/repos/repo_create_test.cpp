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

// Drives the dialogs through a real window with a fake git service behind it. A test calls a
// dialog method or sends keys, which queues a task; finish then runs that task by name, and the
// test checks the recorded requests, the dialog's fields and the toast or error. Drawn controls
// are found by label through probes, which need frames to have run first. State carries over
// within a test, so the order of its steps matters.
model::Repo repo(const std::string& root, const std::string& name) {
  model::Repo r;
  r.ID = r.Root = root;
  r.Name = name;
  return r;
}

// Records each request before it answers, so a failed call is counted as well. A cancelled context
// is the exception: Clone returns before recording. The error stays in force for later calls until
// a test replaces or clears it.
class FakeGit : public ports::RepositoriesAPI {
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
  // Tasks queued while the window was made are dropped, so started and finish deal with those of
  // the test.
  Window() : Windowed(1280, 900) { host->tasks.clear(); }
  RepoCreateDialogs& d() { return app->create; }
  void Frames(int n = 3) { frames(n); }
  // A key seen pressed in one frame, then the frames the keyboard's move takes.
  void Key(int key, bool shift = false) {
    gui.Press(key, false, shift);
    frames(3);
  }
  // The characters are queued for the field that has the keyboard; the frames let it take them in
  // before the test looks.
  void Type(const char* text) {
    ImGui::GetIO().AddInputCharactersUTF8(text);
    frames(2);
  }
};

constexpr int kTab = 258, kEnter = 257, kEscape = 256, kSpace = 32;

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
  // "c:repo" has no separator but is refused for its drive prefix, and "app/" is refused although
  // cloneFolderName would strip the slash.
  for (const char* no : {"", ".", "..", "a/b", "a\\b", "C:", "c:repo", "app/"}) EXPECT_FALSE(plainFolderName(no)) << no;
}

// Takes the picker through its endings: a folder, a blank answer and an error. The first pick
// comes before any URL is set, so the name falls back to "repository".
TEST(CloneDialog, ChoosingAFolderJoinsTheDerivedName) {
  Window w;
  w.host->pickResult = "/home/me/src";
  w.d().chooseCloneDir();
  EXPECT_EQ(w.d().cloneDir, "/home/me/src/repository") << "no URL yet";
  w.d().cloneURL = "https://host/team/app.git/";
  w.d().chooseCloneDir();
  EXPECT_EQ(w.d().cloneDir, "/home/me/src/app");
  // A blank answer must leave the path from the previous pick alone.
  w.host->pickResult = "  ";
  w.d().chooseCloneDir();
  EXPECT_EQ(w.d().cloneDir, "/home/me/src/app");
  w.host->pickErr = apperr::New(apperr::Kind::NoChooser, "host.pick-folder", "no picker");
  w.d().chooseCloneDir();
  EXPECT_EQ(w.app->errorCode, "no_chooser") << "reported for the clone folder";
  w.app->clearError();
  // The picker still fails here with the same error; the two dialogs differ in whether they report
  // it.
  w.d().chooseInitParent();
  EXPECT_EQ(w.app->errorMsg, "") << "ignored for the parent folder";
}

// One window goes through cancellation, a sign-in failure, a validation failure, success and a
// start with empty fields. Each step relies on what the one before left in the form, so they
// cannot be reordered freely.
TEST(CloneDialog, EachEndingLeavesTheDialogAsItShould) {
  Window w;
  RepoCreateDialogs& d = w.d();
  d.cloneOpen = true;
  // The spaces around the URL are there to show that the dialog passes it on unchanged.
  d.cloneURL = " file:///srv/app.git ";
  d.cloneDir = "/src/app";
  d.cloneBranch = "dev";
  d.cloneShallow = d.clonePartial = true;
  w.d().startClone();
  EXPECT_TRUE(d.cloneBusy);
  // Refused, since the first clone is still marked as running.
  w.d().startClone();
  w.Frames();
  EXPECT_TRUE(FindProbe(*w.app, msg::T("workbenchCloneBusy")));
  EXPECT_TRUE(FindProbe(*w.app, msg::T("workbenchCloneCancel")));
  // The options are drawn but disabled during a clone, so the probe exists and reports it.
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
  // The fields were not filled in again: the cancellation kept them, and the request checked below
  // is built from them.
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

  // Opened again by hand, because the sign-in failure closed it. The next error is of a kind that
  // must not.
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

  // The success above emptied the URL and the folder, so this start stops at the blank check and
  // queues nothing.
  w.d().startClone();
  EXPECT_FALSE(w.started("git.clone"));
  EXPECT_EQ(w.app->errorMsg, msg::T("errorsValidation"));
}

// Typed into by keys alone: the URL has the keyboard when the dialog opens,
// Tab and Enter go on to the destination and the branch, Enter in the last
// field starts the clone.
TEST(CloneDialog, KeysAloneFillEveryFieldAndStartTheClone) {
  Window w;
  w.d().OpenClone();
  w.Frames();
  EXPECT_TRUE(FindProbe(*w.app, "keyFocus:https://…")) << "the URL field shows it has the keyboard";
  w.Type("https://host/team/app.git");
  w.Key(kTab);
  w.Type("/src/dest");
  EXPECT_EQ(w.d().cloneURL, "https://host/team/app.git");
  EXPECT_EQ(w.d().cloneDir, "/src/dest") << "Tab left the URL";
  // Shift+Tab back to the URL and Tab again, as a reader walks the form; a
  // field reached so has its text selected, to be typed over.
  w.Key(kTab, true);
  EXPECT_TRUE(FindProbe(*w.app, "keyFocus:https://…"));
  // Replaces the selected URL instead of adding to it, which is why the result is "app2.git"
  // alone.
  w.Type("https://host/team/app2.git");
  EXPECT_EQ(w.d().cloneURL, "https://host/team/app2.git");
  w.Key(kTab);
  EXPECT_TRUE(FindProbe(*w.app, "keyFocus:" + msg::T("workbenchCloneDir")));
  w.Key(kEnter);
  EXPECT_FALSE(w.started("git.clone")) << "Enter in the destination moves on to the branch";
  w.Type("dev");
  EXPECT_EQ(w.d().cloneBranch, "dev");
  // The branch is the last field, so this Enter starts the clone, with all three typed values in
  // the request.
  w.Key(kEnter);
  ASSERT_TRUE(w.finish("git.clone"));
  ASSERT_EQ(w.git->clones.size(), 1u);
  EXPECT_EQ(w.git->clones[0].URL, "https://host/team/app2.git");
  EXPECT_EQ(w.git->clones[0].Dir, "/src/dest");
  EXPECT_EQ(w.git->clones[0].Branch, "dev");
}

// Tab walks past the fields to the buttons, with the ring on each; Enter on
// Cancel closes, Escape does too.
TEST(CloneDialog, TabReachesTheButtonsAndEnterPressesTheOneItIsOn) {
  Window w;
  w.d().OpenClone();
  w.Frames();
  const std::string cancel = msg::T("actionCancel"), shallow = msg::T("workbenchCloneShallow");
  int tabs = 0;
  // Presses Tab until the label has the keyboard. The count runs on across calls, and its limit of
  // 20 ends the loop if the label is never reached. A failed ASSERT leaves just the lambda, not
  // the test.
  auto tabTo = [&](const std::string& label) {
    while (!FindProbe(*w.app, "keyFocus:" + label) && tabs < 20) {
      w.Key(kTab);
      ++tabs;
    }
    ASSERT_TRUE(FindProbe(*w.app, "keyFocus:" + label)) << "Tab never reached " << label;
  };
  tabTo(shallow);
  // The URL has the keyboard from the start, so it costs no Tab: destination, Choose…, branch and
  // first option make 4.
  EXPECT_EQ(tabs, 4) << "the URL, the destination, its Choose…, the branch, then the first option";
  w.Key(kSpace);
  EXPECT_TRUE(w.d().cloneShallow) << "Space ticks the option the keyboard is on";
  w.Key(kEnter);
  EXPECT_TRUE(w.d().cloneShallow) << "Enter is the Clone button's, which has no URL to clone yet";
  EXPECT_TRUE(w.d().cloneOpen);
  tabTo(cancel);
  // Four more from the first option: the other three options, then Cancel.
  EXPECT_EQ(tabs, 8) << "past the other three options";
  w.Type("zz");
  EXPECT_EQ(w.d().cloneBranch, "") << "nothing typed lands in the field left";
  w.Key(kEnter);
  EXPECT_FALSE(w.d().cloneOpen);
  w.d().OpenClone();
  w.Frames();
  EXPECT_TRUE(FindProbe(*w.app, "keyFocus:https://…")) << "opened again, it starts afresh";
  w.Key(kEscape);
  EXPECT_FALSE(w.d().cloneOpen);
}

// The parent is filled from the shown repository: the name, the first empty
// field, has the keyboard, and Enter creates.
TEST(NewRepository, TheNameHasTheKeyboardAndEnterCreates) {
  Window w;
  w.app->shown().gitRepo.Root = "/home/me/src/current";
  w.d().NewRepository();
  // The root is needed just while NewRepository derives the parent from it, so it can go before
  // the frames are drawn.
  w.app->shown().gitRepo.Root.clear();
  w.Frames();
  EXPECT_TRUE(FindProbe(*w.app, "keyFocus:" + msg::T("workbenchNewRepositoryName")));
  w.Type("fresh");
  EXPECT_EQ(w.d().initRepoName, "fresh");
  EXPECT_EQ(w.d().initRepoParent, "/home/me/src");
  w.Key(kEnter);
  ASSERT_TRUE(w.finish("git.init"));
  EXPECT_EQ(w.git->inits, (std::vector<std::string>{"/home/me/src/fresh"}));
}

// Covers where the parent comes from, the names that are refused, and a failed attempt followed by
// a good one with the same values.
TEST(NewRepository, RefusesNonFolderNamesAndOpensTheNewOne) {
  Window w;
  RepoCreateDialogs& d = w.d();
  d.initRepoParent = "/prev";
  w.app->create.NewRepository();
  EXPECT_TRUE(d.initRepoOpen);
  EXPECT_EQ(d.initRepoParent, "/prev") << "no repository open: the previous parent stays";
  w.app->shown().gitRepo.Root = "/home/me/src/current";
  w.app->create.NewRepository();
  EXPECT_EQ(d.initRepoParent, "/home/me/src");
  w.Frames();
  EXPECT_TRUE(FindProbe(*w.app, msg::T("workbenchNewRepositoryHint")));
  // The parent is filled but the name is blank, so Create is disabled.
  EXPECT_FALSE(FindProbe(*w.app, msg::T("workbenchNewRepositoryCreate"))->Enabled);
  w.app->shown().gitRepo.Root.clear();

  // Each name is refused before a task is queued, so the fake service never sees it.
  for (const char* bad : {"a/b", "..", "c:x", "a\\b"}) {
    d.initRepoName = bad;
    w.d().createRepository();
    EXPECT_EQ(w.app->errorCode, "validation") << bad;
    EXPECT_FALSE(w.started("git.init")) << bad;
  }
  // A lone space is trimmed to nothing and caught as a missing name, ahead of the folder-name
  // rule.
  d.initRepoName = " ";
  w.d().createRepository();
  EXPECT_FALSE(w.started("git.init"));

  d.initRepoName = "  fresh ";
  w.d().createRepository();
  EXPECT_TRUE(d.initRepoBusy);
  // Setting the error after the start still works, because the fake is not called until finish
  // runs the task.
  w.git->err = apperr::New(apperr::Kind::Validation, "git.init", "destination is not empty");
  ASSERT_TRUE(w.finish("git.init"));
  EXPECT_EQ(w.git->inits, (std::vector<std::string>{"/home/me/src/fresh"}));
  EXPECT_TRUE(d.initRepoOpen);
  EXPECT_FALSE(d.initRepoBusy);
  w.git->err = nullptr;
  // Nothing is typed again: the failure left the parent and the name in place, and cleared the
  // busy flag that would have refused this call.
  w.d().createRepository();
  ASSERT_TRUE(w.finish("git.init"));
  EXPECT_FALSE(d.initRepoOpen);
  EXPECT_EQ(d.initRepoParent, "");
  // The fake leaves LinkedFrom empty, so the toast shows the name; with a link it would show the
  // root.
  EXPECT_EQ(w.app->toastMsg, "Repository created: fresh");
  EXPECT_TRUE(w.started("git.open"));
}

}  // namespace
}  // namespace fq::views::repo_create_test
