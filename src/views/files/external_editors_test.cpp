// External editors over a bench: one detection per window, the preferred
// editor, the remembered choice, the menu and where a file goes.
#include "views/files/external_editors.h"

#include <gtest/gtest.h>

#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/frame/testbench.h"

namespace fq::views {
namespace {

// Runs the editor choice of a test window against a fake editors service that counts detections
// and records what it was asked to open. EditorBench puts the fake into a window whose repository
// stands at /repo. The tests finish background tasks by name, so they can look at the state before
// and after a detection or an opening. Files for the default application show up in the host's
// list instead of the fake's.
class FakeEditors : public ports::EditorsAPI {
 public:
  std::vector<model::Editor> Detect() override {
    ++detections;
    return found;
  }
  Err Open(const ctx::Context&, const std::string& id, const std::string& path, int line) override {
    // One string per call, such as "vscode /repo/a.txt:3", recorded before the failure is decided,
    // so a refused opening is listed too.
    opened.push_back(id + " " + path + ":" + std::to_string(line));
    return fail ? apperr::New(apperr::Kind::Editor, "editors.open", "", NewError("exit status 1")) : nullptr;
  }
  // The order matters: the first entry is the one expected when no remembered editor matches.
  std::vector<model::Editor> found{{"vscode", "Visual Studio Code"}, {"zed", "Zed"}};
  std::vector<std::string> opened;
  int detections = 0;
  bool fail = false;
};

struct EditorBench : testing::AppBench<testing::OpeningGit> {
  static ports::Services with(std::shared_ptr<FakeEditors> e) {
    ports::Services s;
    s.Editors = e;
    return s;
  }
  // The base is built before the member, so with(e) copies the pointer first and the move into
  // fake comes last.
  explicit EditorBench(std::shared_ptr<FakeEditors> e = std::make_shared<FakeEditors>())
      : AppBench(Clocks::Real, with(e)), fake(std::move(e)) {
    standIn("/repo");
  }
  ExternalEditors& ed() { return app->files.editorChoice; }
  std::shared_ptr<FakeEditors> fake;
};

TEST(ExternalEditors, DetectedOncePerWindowInAQuietTask) {
  EditorBench b;
  b.ed().ensureEditors();
  // The task is still out here, so the loading flag has to stop this second call.
  b.ed().ensureEditors();
  EXPECT_EQ(b.count("editors.detect"), 1);
  // A quiet task must not raise the window's busy count.
  EXPECT_EQ(b.app->busy.load(), 0);
  ASSERT_TRUE(b.finish("editors.detect"));
  EXPECT_TRUE(b.ed().editorsLoaded);
  EXPECT_EQ(b.ed().editors.size(), 2u);
  // Now the loaded flag has to stop the call, with no task running.
  b.ed().ensureEditors();
  EXPECT_FALSE(b.started("editors.detect"));
  EXPECT_EQ(b.fake->detections, 1);

  // Without an editors service the detection is settled at once and no task starts.
  testing::AppBench<testing::OpeningGit> without;
  without.app->files.editorChoice.ensureEditors();
  EXPECT_TRUE(without.app->files.editorChoice.editorsLoaded);
  EXPECT_FALSE(without.started("editors.detect"));
}

TEST(ExternalEditors, BeforeDetectionEndsTheSystemDefaultOpensTheFile) {
  EditorBench b;
  b.ed().ensureEditors();
  // The list is still empty before the task is finished, so the id is empty and the file goes to
  // the host.
  EXPECT_EQ(b.app->files.editorChoice.preferredEditorID(), "");
  b.app->files.editorChoice.openPathInEditor("docs/a.md", b.app->files.editorChoice.preferredEditorID(), 0);
  ASSERT_EQ(b.host->openedPaths.size(), 1u);
  EXPECT_EQ(b.host->openedPaths[0], "/repo/docs/a.md");
  ASSERT_TRUE(b.finish("editors.detect"));
  EXPECT_EQ(b.app->files.editorChoice.preferredEditorID(), "vscode");
}

TEST(ExternalEditors, TheMenuFollowsTheRememberedChoiceAndStoresIt) {
  EditorBench b;
  b.ed().ensureEditors();
  ASSERT_TRUE(b.finish("editors.detect"));
  // Set directly on the field, which leaves the settings untouched until an entry is chosen below.
  b.app->files.editorChoice.gitExternalEditor = "zed";
  auto menu = b.ed().editorMenu("a.txt", 3);
  // Two detected editors and the default application make three entries.
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[0].Label, locales::WorkbenchOpenInEditor("Visual Studio Code"));
  EXPECT_FALSE(menu[0].Checked);
  EXPECT_TRUE(menu[1].Checked);
  EXPECT_EQ(menu[2].Label, locales::WorkbenchOpenSystemDefault());
  EXPECT_FALSE(menu[2].Checked);

  menu[0].Action();
  EXPECT_EQ(b.app->files.editorChoice.gitExternalEditor, "vscode");
  EXPECT_EQ(b.settings->Snapshot().Git.ExternalEditor, "vscode");
  ASSERT_TRUE(b.finish("editors.open"));
  EXPECT_EQ(b.fake->opened, std::vector<std::string>{"vscode /repo/a.txt:3"});

  // The default application's entry goes through the host: no "editors.open" task, and the path
  // arrives without a line.
  menu[2].Action();
  EXPECT_EQ(b.settings->Snapshot().Git.ExternalEditor, "system");
  EXPECT_EQ(b.host->openedPaths, std::vector<std::string>{"/repo/a.txt"});
  EXPECT_FALSE(b.started("editors.open"));
  // The stored "system" yields an empty preferred id, so the last entry is ticked in a menu built
  // anew.
  EXPECT_TRUE(b.ed().editorMenu("a.txt", 0)[2].Checked);

  // An editor no longer installed falls back to the first one found.
  b.app->files.editorChoice.gitExternalEditor = "gone";
  EXPECT_EQ(b.app->files.editorChoice.preferredEditorID(), "vscode");
}

TEST(ExternalEditors, WithoutEditorsTheMenuHasTheSystemDefaultAlone) {
  auto none = std::make_shared<FakeEditors>();
  // Emptied before the detection runs, since Detect returns the list as it stands at that time.
  none->found.clear();
  EditorBench b(none);
  b.ed().ensureEditors();
  ASSERT_TRUE(b.finish("editors.detect"));
  auto menu = b.ed().editorMenu("/abs/x.txt", 0);
  ASSERT_EQ(menu.size(), 1u);
  EXPECT_EQ(menu[0].Label, locales::WorkbenchOpenExternal());
  menu[0].Action();
  // An absolute path is not joined to /repo.
  EXPECT_EQ(b.host->openedPaths, std::vector<std::string>{"/abs/x.txt"});
}

TEST(ExternalEditors, AFailedOpenShowsTheEditorMessage) {
  EditorBench b;
  b.fake->fail = true;
  // No detection is needed first, because the id is handed over directly.
  b.app->files.editorChoice.openPathInEditor("a.txt", "zed", 0);
  ASSERT_TRUE(b.finish("editors.open"));
  EXPECT_EQ(b.app->errorCode, "editor");
  // The user sees the catalog's text for the error kind, not the "exit status 1" underneath.
  EXPECT_EQ(b.app->errorMsg, locales::ErrorsEditor());
}

TEST(ExternalEditors, TheChangesQueueOpensInTheDetectedEditor) {
  EditorBench b;
  b.ed().ensureEditors();
  ASSERT_TRUE(b.finish("editors.detect"));
  b.app->shown().openOutside("src/a.c");
  ASSERT_TRUE(b.finish("editors.open"));
  ASSERT_EQ(b.fake->opened.size(), 1u);
  EXPECT_EQ(b.fake->opened[0].substr(0, 7), "vscode ");
  EXPECT_NE(b.fake->opened[0].find("src/a.c:0"), std::string::npos);
}

}  // namespace
}  // namespace fq::views
