// The diff viewer's image and markdown bodies over the real repository and
// file services, drawn in a real window (under Xvfb in the test run).
#include <gtest/gtest.h>

#include <imgui.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <filesystem>

#include "app/adapters.h"
#include "app/core.h"
#include "config/store.h"
#include "service/assembly/container.h"
#include "service/tools/files.h"
#include "service/core/git.h"
#include "testing/gitrepo.h"
#include "testing/testing.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/frame/testhost.h"
#include "views/frame/testwindow.h"
#include "views/ui/widgets.h"

namespace fq::app {
namespace {

using views::testing::FindProbe;

// A test host whose textures are real ones of the window's GL context.
class GLHost : public views::testing::TestHost, public views::TextureHost {
 public:
  // The upload goes to the current GL context, so a window has to be open before anything is drawn
  // through this host.
  uintptr_t CreateTexture(int w, int h, const uint8_t* rgba) override {
    ++made;
    return uploadTexture(w, h, rgba);
  }
  void DestroyTexture(uintptr_t t) override {
    ++destroyed;
    releaseTexture(t);
  }
  // The tests compare these totals to show that a picture is uploaded once and not again on each
  // frame, and that its texture is given back.
  int made = 0, destroyed = 0;
};

// A picture: a diagonal gradient in one hue with a disc in another.
std::string picture(int w, int h, int hue) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 3];
      // The gradient runs from 0 at the top left to just under 255 at the bottom right: for
      // 160x120 the last pixel gives 278 * 255 / 280 = 253, so the byte casts below lose nothing.
      const int g = (x + y) * 255 / (w + h);
      // Squared distances avoid a root. The radius is a third of the height, 40 pixels for a
      // height of 120.
      const bool disc = (x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) < (h / 3) * (h / 3);
      // Hue 0 keeps red high and blue low, and any other hue swaps the two, so the before and
      // after pictures are easy to tell apart in a screenshot.
      p[0] = static_cast<uint8_t>(hue == 0 ? 255 - g / 2 : g / 3);
      p[1] = static_cast<uint8_t>(disc ? (hue == 0 ? 40 : 220) : g / 2);
      p[2] = static_cast<uint8_t>(hue == 0 ? g / 3 : 255 - g / 2);
    }
  std::string out;
  // The encoder hands over its output in pieces, which the callback appends to the string passed
  // as context. The lambda captures nothing because it has to convert to a plain function pointer.
  // The last argument is the row stride in bytes, three per pixel without padding.
  stbi_write_png_to_func([](void* c, void* d, int n) { static_cast<std::string*>(c)->append(static_cast<char*>(d), n); },
                         &out, w, h, 3, px.data(), w * 3);
  return out;
}

// Each test gets a fresh repository whose working tree differs from its only commit, an app over
// the real services and a real window. Tests load a diff or preview, call drain to finish the
// queued work, then draw with frames and look up what was drawn through the probe.
class DiffMediaWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running, so the tests can rely on the window
    // being there.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    repo.Init();
    repo.Write("logo.png", picture(160, 120, 0));
    // This picture is committed and never changed; it is there for the new README to point at.
    repo.Write("art/diagram.png", picture(240, 90, 1));
    repo.Write("icon.webp", "RIFF\x1a\x00\x00\x00WEBPVP8L");
    repo.Write("README.md", "# Demo\n\nold text\n");
    repo.Commit("base");
    repo.Write("logo.png", picture(160, 120, 1));
    repo.Write("icon.webp", "RIFF\x1b\x00\x00\x00WEBPVP8L!");
    repo.Write("README.md",
               "# Demo project\n\nA **small** demo with *emphasis*, `inline code` and a "
               "[link](https://example.com).\n\n![diagram](./art/diagram.png)\n\n## Steps\n\n"
               "1. Clone it\n2. Build it\n   - with `make`\n\n> A quoted note.\n\n"
               "```\nmake test\n```\n\n| Tool | Use |\n|---|---|\n| git | history |\n| make | builds |\n\n---\n"
               "![outside](../../etc/x.png)\n");
    cfg = std::make_shared<config::Store>((tmp.path() / "settings.json").string(), logging::Logger{});
    svc = std::make_shared<service::Git>(cfg, service::GitDeps{}, logging::Logger{});
    auto opened = service::Repositories(svc).Open(ctx::Background(), repo.Str());
    ASSERT_OK(opened);
    views::msg::SetLanguage("en");
    auto c = std::make_shared<service::Container>();
    c->Git = svc;
    c->Changes = std::make_shared<service::Changes>(svc);
    c->Stashes = std::make_shared<service::StashesArea>(svc);
    c->Files = std::make_shared<service::Files>(svc, logging::Logger{});
    ports::Services services = servicesFor(c);
    // Assigned after servicesFor so that it takes the place of whatever settings service that call
    // supplied.
    services.Settings = std::make_shared<views::testing::MemorySettings>();
    app = views::App::New(host, ports::Meta{"0.1.0", false, true}, services);
    app->probeEnabled = true;
    app->shown().gitRepo = *opened;
    auto win = views::TestWindow::Open(1000, 640, "fernquill diff media");
    ASSERT_OK(win);
    window = std::move(*win);
    std::filesystem::create_directories("screenshots");
  }
  // Runs until the queue is empty, so tasks queued while another one finishes are completed as
  // well.
  void drain() {
    while (!host->tasks.empty()) host->Finish(0);
  }
  // The body alone in a window, as the diff pane places it.
  void frames(const std::function<void()>& body, const std::string& shot = {}) {
    for (int i = 0; i < 3; ++i)
      ASSERT_OK(window->Frame([&] {
        // The probe is emptied at the start of every frame, so after the loop it describes the
        // last frame alone. The theme has to be applied before beginWidgetFrame, which receives it
        // together with the probe.
        app->probe.clear();
        app->theme = views::applyTheme(app->theme, app->settings);
        views::beginWidgetFrame(app->theme, &app->probe, 0);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1000, 640));
        ImGui::Begin("diff", nullptr, ImGuiWindowFlags_NoDecoration);
        body();
        ImGui::End();
      }));
    EXPECT_TRUE(window->ImGuiErrors().empty());
    if (!shot.empty()) ASSERT_OK(window->Screenshot("screenshots/" + shot));
  }

  fq::testing::TempDir tmp;
  fq::testing::GitRepo repo;
  // Built from repo, so it must stay declared after it: members are initialised in the order they
  // are declared.
  fq::testing::ProcessGitEnv repoEnv{repo};
  std::shared_ptr<config::Store> cfg;
  std::shared_ptr<service::Git> svc;
  std::shared_ptr<GLHost> host = std::make_shared<GLHost>();
  std::unique_ptr<views::App> app;
  std::unique_ptr<views::TestWindow> window;
};

TEST_F(DiffMediaWindow, ChangedPNGSideBySideAndOverlaid) {
  model::Diff d;
  d.Path = "logo.png";
  d.Binary = true;
  // The diff is handed over directly instead of being loaded. The number and the callback's result
  // agree, 1 here and 2 for the second diff below. The two pictures then arrive through the queued
  // tasks.
  app->diffView.onGitDiffLoaded(d, app->shown().gitRepo.ID, false, 1, [] { return uint64_t{1}; });
  drain();
  ASSERT_TRUE(app->diffView.media.gitImageOld && app->diffView.media.gitImageNew) << app->diffView.media.gitImageFailed;
  auto body = [&] { app->diffView.diffBinaryBody("logo.png"); };
  frames(body, "diff-image-side-by-side.png");
  EXPECT_TRUE(FindProbe(*app, "Before image 160x120"));
  EXPECT_TRUE(FindProbe(*app, "After image 160x120"));
  // One texture for each side, although three frames were drawn.
  EXPECT_EQ(host->made, 2);

  app->diffView.media.gitImageOnion = true;
  frames(body, "diff-image-overlay.png");
  // The test has not set an opacity yet, so 55 is the value the viewer starts with.
  EXPECT_TRUE(FindProbe(*app, "overlay 55"));
  app->diffView.media.gitImageOpacity = 100;
  frames(body);
  EXPECT_TRUE(FindProbe(*app, "overlay 100"));

  // Another change selected: the textures of the old pictures go at the next draw.
  model::Diff webp;
  webp.Path = "icon.webp";
  webp.Binary = true;
  app->diffView.onGitDiffLoaded(webp, app->shown().gitRepo.ID, false, 2, [] { return uint64_t{2}; });
  drain();
  EXPECT_TRUE(app->diffView.media.gitImageFailed) << "the decoder reads no WebP";
  frames([&] { app->diffView.diffBinaryBody("icon.webp"); }, "diff-image-webp.png");
  EXPECT_TRUE(FindProbe(*app, views::msg::T("workbenchBinary")));
  EXPECT_TRUE(FindProbe(*app, views::msg::T("workbenchOpenExternal")));
  // Both PNG textures are gone, and the count is read only after frames because the release
  // happens while drawing.
  EXPECT_EQ(host->destroyed, 2);
}

TEST_F(DiffMediaWindow, ChangedReadmeRendersWithItsRelativeImage) {
  app->diffView.toggleGitMarkdownPreview("README.md", false);
  drain();
  ASSERT_FALSE(app->diffView.media.gitMarkdown.Lines.empty()) << app->errorMsg;
  auto body = [&] { app->diffView.gitMarkdownPreviewPane("README.md", false); };
  // The first drawing discovers the images the text refers to and queues their loading; only the
  // drawing after the drain can show them.
  frames(body);
  drain();  // the renderer's image requests
  frames(body, "diff-markdown.png");
  EXPECT_TRUE(FindProbe(*app, "markdown image ./art/diagram.png"));
  // The README lies at the repository root, so ./art/diagram.png resolves inside it while
  // ../../etc/x.png climbs out and is not drawn as an image.
  EXPECT_FALSE(FindProbe(*app, "markdown image ../../etc/x.png"));
  EXPECT_TRUE(FindProbe(*app, "make test"));
  // The one entry belongs to the diagram; the outside path does not get one.
  EXPECT_EQ(app->diffView.media.gitMarkdownImages->size(), 1u);
}

}  // namespace
}  // namespace fq::app
