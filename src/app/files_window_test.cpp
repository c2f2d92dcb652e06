// The Files tab over the real repository and file services, drawn whole in a
// real window (under Xvfb in the test run) in both themes: the lazy tree with
// status letters, numbered and coloured lines, pictures, the binary note,
// rendered and deleted markdown, the search pane, a subfolder opened as the
// repository, and files made and removed by other programs.
#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/adapters.h"
#include "app/core.h"
#include "config/store.h"
#include "locales/catalog_gen.h"
#include "service/assembly/container.h"
#include "service/tools/files.h"
#include "service/core/git.h"
#include "service/assembly/gitareas.h"
#include "service/recovery/snapshots.h"
#include "testing/gitrepo.h"
#include "testing/testing.h"
#include "views/frame/app.h"
#include "views/frame/testhost.h"
#include "views/frame/testwindow.h"

namespace fq::app {
namespace {

using views::testing::FindProbe;

// Joins the test host's tasks with real GL textures, so that a picture the tab previews is
// uploaded and shows up in the screenshots.
class GLHost : public views::testing::TestHost, public views::TextureHost {
 public:
  uintptr_t CreateTexture(int w, int h, const uint8_t* rgba) override { return uploadTexture(w, h, rgba); }
  void DestroyTexture(uintptr_t t) override { releaseTexture(t); }
};

// Builds an RGB picture in memory and returns it encoded as PNG: a disc of radius h / 3 over a
// gradient. At 180 by 120 the centre is (90, 60) and the radius 40, so (90, 21) lies inside with
// 1521 < 1600, while (90, 20) gives 1600 and stays outside.
std::string picture(int w, int h) {
  // The cast comes first so that the whole product is worked out in size_t; 180 by 120 takes 64800
  // bytes.
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 3];
      const bool disc = (x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) < (h / 3) * (h / 3);
      // The gradient stays within a byte: at 180 by 120 red ends at 40 + 99 = 139 and blue at 160
      // + 79 = 239.
      p[0] = static_cast<uint8_t>(disc ? 240 : 40 + x * 100 / w);
      p[1] = static_cast<uint8_t>(disc ? 170 : 90);
      p[2] = static_cast<uint8_t>(disc ? 30 : 160 + y * 80 / h);
    }
  std::string out;
  // The encoder hands its output to the callback, which appends to `out` through the context
  // pointer, so several pieces would join in order. The stride is w * 3 because the rows have no
  // padding.
  stbi_write_png_to_func([](void* c, void* d, int n) { static_cast<std::string*>(c)->append(static_cast<char*>(d), n); },
                         &out, w, h, 3, px.data(), w * 3);
  return out;
}

class FilesWindow : public ::testing::Test {
 protected:
  // Skipping here leaves the test body unrun, but TearDown still runs, with `container` empty. The
  // steps build on each other: the repository first, then the services over it, then the app, and
  // the window last.
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    repo.Init();
    std::string source = "#include <stdio.h>\n\n// Parses the arguments.\nint parse(int argc, char** argv) {\n";
    for (int i = 0; i < 60; ++i) source += "  if (argc > " + std::to_string(i) + ") puts(argv[0]);\n";
    source += "  return 0;\n}\n";
    repo.Write("src/main.c", source);
    repo.Write("src/lib/util.h", "#pragma once\nint util(void);\n");
    repo.Write("README.md", "# Demo\n\nSee [the guide](docs/guide.md).\n");
    repo.Write("docs/guide.md", "# Guide\n\nA **bold** step and `code`.\n\n![logo](../logo.png)\n\n- one\n- two\n");
    repo.Write("docs/old.md", "# Old notes\n\nkept in HEAD only\n");
    repo.Write("logo.png", picture(180, 120));
    repo.Write("icon.webp", "RIFF\x1a\x00\x00\x00WEBPVP8L");
    repo.Write("empty.txt", "");
    // Everything up to here is in HEAD. The changes after it must stay uncommitted: they give the
    // tests one edited, one deleted and one untracked file.
    repo.Commit("base");
    repo.Write("src/main.c", source + "// edited\n");
    std::filesystem::remove(std::filesystem::path(repo.Str()) / "docs/old.md");
    repo.Write("notes.txt", "untracked\n");

    cfg = std::make_shared<config::Store>((tmp.path() / "settings.json").string(), logging::Logger{});
    auto c = std::make_shared<service::Container>();
    service::GitDeps deps;
    deps.recovery = std::make_shared<service::Recovery>((tmp.path() / "trash").string(),
                                                        (tmp.path() / "journal").string(), logging::Logger{});
    // Git areas go in before Files is made, since Files is constructed with c->Git; servicesFor
    // then gets the finished container.
    c->setGitAreas(service::NewGitAreas(std::make_shared<service::Git>(cfg, deps, logging::Logger{})));
    c->Files = std::make_shared<service::Files>(c->Git, logging::Logger{});
    container = c;
    ports::Services services = servicesFor(c);
    // Settings are swapped for an in-memory store before the app receives its services.
    services.Settings = std::make_shared<views::testing::MemorySettings>();
    views::testing::LoadCatalogue();
    app = views::App::New(host, ports::Meta{"1.0.0", false, true}, services);
    app->probeEnabled = true;
    auto win = views::TestWindow::Open(1280, 800, "fernquill files");
    ASSERT_OK(win);
    window = std::move(*win);
    std::filesystem::create_directories("screenshots");
  }
  // Both pointers are checked because SetUp may have stopped before filling them. Git is closed
  // here, while the fixture's directories still exist.
  void TearDown() override {
    if (container && container->Git) container->Git->Close();
  }
  // Finishes the oldest task until none is left, since finishing one may queue the next. The limit
  // of 500 keeps a chain that never ends from hanging the test.
  void drain() {
    for (int i = 0; i < 500 && !host->tasks.empty(); ++i) host->Finish(0);
  }
  // A failed ASSERT_OK leaves only this helper, not the test that called it; the failure is still
  // recorded.
  void frames(int n = 4) {
    for (int i = 0; i < n; ++i) ASSERT_OK(window->Frame([&] { app->View(); }));
    EXPECT_TRUE(window->ImGuiErrors().empty());
  }
  // The same screen in both themes.
  void shots(const std::string& name) {
    for (bool dark : {false, true}) {
      app->SetDarkTheme(dark);
      frames();
      ASSERT_OK(window->Screenshot("screenshots/" + name + (dark ? "-dark.png" : "-light.png")));
    }
    // Later checks in the same test go on in the light theme, whichever was drawn last.
    app->SetDarkTheme(false);
    frames(2);
  }
  // Finds a path among the rows the tree has now, or returns -1. An index is good only until the
  // rows change, so the tests ask again after each expansion or refresh.
  int row(const std::string& path) {
    const auto& rows = app->files.filesRows;
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].Path == path) return static_cast<int>(i);
    return -1;
  }
  void open(const std::string& path) {
    app->openRepo(path);
    drain();
    // Drawing can itself ask for more work, hence a second drain after the frames.
    frames(2);
    drain();
  }

  // Members are destroyed in reverse order, so the app and the services go before the repository
  // and the temporary directory they work on. `repoEnv` is built from `repo` and has to follow it.
  fq::testing::TempDir tmp;
  fq::testing::GitRepo repo;
  fq::testing::ProcessGitEnv repoEnv{repo};
  std::shared_ptr<config::Store> cfg;
  std::shared_ptr<service::Container> container;
  std::shared_ptr<GLHost> host = std::make_shared<GLHost>();
  std::unique_ptr<views::App> app;
  std::unique_ptr<views::TestWindow> window;
};

TEST_F(FilesWindow, TreePreviewAndNotesOnARealRepository) {
  open(repo.Str());
  views::FilesBrowser& f = app->files;
  ASSERT_EQ(app->workbench.workbenchTab, views::WorkbenchTab::Files);
  // Also guards the next line: a row found means filesRows[0] exists.
  ASSERT_GE(row("src"), 0) << app->errorMsg;
  EXPECT_EQ(f.filesRows[0].Path, "docs") << "folders first";
  // Folders carry the letter of what changed below them: src has the edited main.c, docs the
  // removed old.md.
  EXPECT_EQ(f.filesBadge("src"), "M");
  EXPECT_EQ(f.filesBadge("notes.txt"), "?");
  EXPECT_EQ(f.filesBadge("docs"), "D");

  // The children of src have no rows until the folder is expanded and its listing has been
  // drained.
  f.toggleFilesDir("src");
  drain();
  ASSERT_GE(row("src/main.c"), 0);
  f.selectFilesRow(row("src/main.c"));
  drain();
  // 66 committed lines and the appended "// edited" one.
  ASSERT_EQ(f.filesPreview.Lines.size(), 67u);
  EXPECT_EQ(f.filesPreview.Language, "C");
  EXPECT_FALSE(f.filesPreview.Tokens.empty()) << "colours after the text";
  shots("files-source");
  EXPECT_TRUE(FindProbe(*app, "file:src/main.c"));
  EXPECT_TRUE(FindProbe(*app, "line:1"));
  EXPECT_TRUE(FindProbe(*app, locales::WorkbenchDiff())) << "a changed file links to its diff";

  // A search hit at a line: the chip, and the line centred.
  f.openFilesSearchHit({"src/main.c", 40, 3, "  if (argc > 35)"});
  drain();
  frames();
  EXPECT_TRUE(FindProbe(*app, locales::WorkbenchFilesMatchAt("40")));
  EXPECT_TRUE(FindProbe(*app, "line:40"));
  // Only lines in view leave a probe, so a missing first line shows that the preview really
  // scrolled.
  EXPECT_FALSE(FindProbe(*app, "line:1"));

  f.selectFilesRow(row("logo.png"));
  drain();
  ASSERT_TRUE(f.filesImage);
  shots("files-image");
  EXPECT_TRUE(FindProbe(*app, "files-image"));

  f.selectFilesRow(row("icon.webp"));
  drain();
  frames();
  EXPECT_TRUE(FindProbe(*app, locales::WorkbenchFilesBinary()));
  EXPECT_TRUE(FindProbe(*app, locales::WorkbenchOpenExternal()));

  f.selectFilesRow(row("empty.txt"));
  drain();
  frames();
  EXPECT_TRUE(FindProbe(*app, locales::WorkbenchFilesEmptyFile()));

  f.selectFilesRow(row("docs"));
  // No drain before these frames: the folder note has to appear without waiting for a task.
  frames();
  EXPECT_TRUE(FindProbe(*app, locales::WorkbenchFilesDirectory()));
}

TEST_F(FilesWindow, MarkdownRendersAndADeletedOneComesFromHead) {
  open(repo.Str());
  views::FilesBrowser& f = app->files;
  f.toggleFilesDir("docs");
  drain();
  f.selectFilesRow(row("docs/guide.md"));
  drain();
  frames();
  ASSERT_TRUE(FindProbe(*app, locales::WorkbenchFilesMarkdownRendered()));
  // Switching to the rendered view only sets a flag. The frame drawn next requests the picture,
  // the drain completes it, and the screenshots then include it.
  f.filesMarkdownRendered = true;
  frames();
  drain();  // the renderer's image request
  shots("files-markdown");
  EXPECT_TRUE(FindProbe(*app, "markdown image ../logo.png"));
  EXPECT_TRUE(FindProbe(*app, locales::WorkbenchFilesMarkdownSource()));

  // Gone from the work tree, still tracked: its last committed text.
  f.loadFilesPreviewFrom("docs/old.md", 0, false);
  drain();
  ASSERT_TRUE(f.filesPreviewDeleted) << app->errorMsg;
  // Undoes the switch made above, so the deleted file is drawn as source.
  f.filesMarkdownRendered = false;
  frames();
  EXPECT_TRUE(FindProbe(*app, locales::WorkbenchFilesMarkdownDeleted()));
  EXPECT_EQ(f.filesPreview.Lines.front(), "# Old notes");
}

// Quick open lists a tracked markdown file gone from the work tree: its row is
// gone too, and the pane still draws its committed text by its path.
TEST_F(FilesWindow, ADeletedMarkdownFileOpenedByPathIsDrawn) {
  open(repo.Str());
  views::FilesBrowser& f = app->files;
  app->files.openFilesPathAt("docs/old.md", 0);
  drain();
  frames();
  ASSERT_TRUE(f.filesPreviewDeleted) << app->errorMsg;
  EXPECT_EQ(row("docs/old.md"), -1);
  // No row is selected, so the pane has to draw from the preview's path alone and must not fall
  // back to the "select a file" text.
  EXPECT_EQ(f.filesSelected, -1);
  shots("files-deleted-markdown-by-path");
  EXPECT_FALSE(FindProbe(*app, locales::WorkbenchFilesSelectFile()));
  EXPECT_TRUE(FindProbe(*app, "docs/old.md"));
  EXPECT_TRUE(FindProbe(*app, locales::WorkbenchFilesMarkdownDeleted()));
  EXPECT_TRUE(FindProbe(*app, "line:1"));
  EXPECT_TRUE(FindProbe(*app, locales::WorkbenchCopyPath()));
}

TEST_F(FilesWindow, SearchPaneInNamesAndContents) {
  open(repo.Str());
  views::FilesBrowser& f = app->files;
  f.filesQuery = "util";
  f.onFilesQueryChanged();
  f.runFilesSearch();
  drain();
  ASSERT_FALSE(f.filesMatches.empty()) << f.filesSearchError;
  frames();
  // src was never expanded in this test, so the hit cannot come from the tree's loaded rows.
  EXPECT_TRUE(FindProbe(*app, "hit:src/lib/util.h"));
  f.filesSearchContent = true;
  f.filesQuery = "argc > 5";
  f.onFilesQueryChanged();
  f.runFilesSearch();
  drain();
  ASSERT_FALSE(f.filesMatches.empty()) << f.filesSearchError;
  // A content hit carries a line number counted from 1, which the opened preview must then take
  // over.
  EXPECT_GT(f.filesMatches[0].Line, 0);
  shots("files-search");
  EXPECT_TRUE(FindProbe(*app, "hit:src/main.c"));
  EXPECT_TRUE(FindProbe(*app, locales::WorkbenchFilesMatches(static_cast<int64_t>(f.filesMatches.size())) + " · " +
                                  locales::WorkbenchFilesMatchedFiles(f.filesSearchFiles)));
  f.openFilesSearchHit(f.filesMatches[0]);
  drain();
  EXPECT_EQ(f.filesPreviewLine, f.filesMatches[0].Line);
}

TEST_F(FilesWindow, ADeletedUntrackedFileComesBackFromRecovery) {
  open(repo.Str());
  // The selection is set by path, without a row; the delete request works from these two fields.
  app->files.filesSelectedPath = "notes.txt";
  app->files.filesSelectedDir = false;
  app->files.requestDeleteSelectedFile();
  ASSERT_EQ(app->confirmKindName(), "delete-files");
  frames();
  EXPECT_TRUE(FindProbe(*app, locales::WorkbenchFilesDeleteMessage("notes.txt")));
  // The entry is looked up from confirmPayload before the dialog closes and is held by value, so
  // its action can run afterwards.
  std::optional<views::ConfirmEntry> e = app->confirmEntry(app->confirmPayload);
  ASSERT_TRUE(e);
  app->closeConfirm();
  e->Action();
  drain();
  ASSERT_EQ(app->errorMsg, "");
  EXPECT_FALSE(std::filesystem::exists(repo / "notes.txt"));

  app->recoveryPanel.openRecovery();
  drain();
  frames();
  // The recovery store lives in this test's own temporary directory, so the one snapshot is the
  // deletion just made.
  ASSERT_EQ(app->recoveryPanel.recovery.size(), 1u);
  app->recoveryPanel.recoverySelected = 0;
  app->recoveryPanel.requestRestoreSnapshot();
  e = app->confirmEntry(app->confirmPayload);
  ASSERT_TRUE(e);
  app->closeConfirm();
  e->Action();
  drain();
  EXPECT_EQ(app->errorMsg, "");
  // notes.txt was never committed, so its text can only have come back from the snapshot.
  EXPECT_EQ(repo.Read("notes.txt"), "untracked\n");
}

// Tree paths are relative to the opened folder while git's are relative to the repository root:
// main.c here is src/main.c there. The untracked notes.txt lies above the opened folder and gets
// no letter.
TEST_F(FilesWindow, ASubfolderOpenedAsTheRepositoryGetsItsLetters) {
  open(repo.Str() + "/src");
  views::FilesBrowser& f = app->files;
  ASSERT_GE(row("main.c"), 0) << app->errorMsg;
  EXPECT_EQ(f.filesBadge("main.c"), "M");
  EXPECT_EQ(f.filesBadge("notes.txt"), "");
  EXPECT_EQ(views::gitPathFromTree(app->shown().gitRepo, "main.c"), "src/main.c");
  frames();
  EXPECT_TRUE(FindProbe(*app, "file:lib"));
}

TEST_F(FilesWindow, FilesMadeAndRemovedOutsideAppearAndGo) {
  using namespace std::chrono_literals;
  open(repo.Str());
  views::FilesBrowser& f = app->files;
  f.toggleFilesDir("src");
  drain();
  f.selectFilesRow(row("src/main.c"));
  drain();
  ASSERT_EQ(f.filesSelectedPath, "src/main.c") << app->errorMsg;
  ASSERT_GE(row("empty.txt"), 0);
  // The watch is waited for before the first write, so that the churn below happens while it is
  // running.
  container->Git->waitRepoWatch();
  // Churn from another program, ending with two new files at the top level.
  for (int i = 0; i < 5; ++i) {
    repo.Write("scratch.tmp", std::to_string(i));
    std::this_thread::sleep_for(20ms);
  }
  std::filesystem::remove(repo / "scratch.tmp");
  std::filesystem::remove(repo / "empty.txt");
  repo.Write("src/extra.c", "int extra;\n");
  repo.Write("late.txt", "a\n");
  repo.Write("later.txt", "b\n");
  // The letter is part of the condition because a row can appear before its status does.
  auto settled = [&] {
    return row("late.txt") >= 0 && row("later.txt") >= 0 && row("src/extra.c") >= 0 && row("empty.txt") < 0 &&
           row("scratch.tmp") < 0 && f.filesBadge("later.txt") == "?";
  };
  // The loop ends as soon as the tree settles; the bound is for a loaded machine.
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (!settled() && std::chrono::steady_clock::now() < end) {
    // Changes are noticed in real time by other threads, so each turn runs what was posted to the
    // main thread, finishes the tasks that follow, and draws once.
    host->DrainMain();
    drain();
    frames(1);
    std::this_thread::sleep_for(20ms);
  }
  // Repeats the parts of `settled` one by one, so a timeout reports which of them did not hold.
  EXPECT_GE(row("late.txt"), 0);
  EXPECT_GE(row("later.txt"), 0);
  EXPECT_GE(row("src/extra.c"), 0) << "an expanded folder follows too";
  EXPECT_EQ(row("empty.txt"), -1);
  EXPECT_EQ(row("scratch.tmp"), -1);
  EXPECT_EQ(f.filesBadge("later.txt"), "?");
  EXPECT_EQ(f.filesSelectedPath, "src/main.c");
  // Rows come and go around the selected file, so its index may move; the selection must follow
  // the path, not keep the old number.
  EXPECT_EQ(f.filesSelected, row("src/main.c"));
  EXPECT_EQ(app->errorMsg, "");
}

}  // namespace
}  // namespace fq::app
