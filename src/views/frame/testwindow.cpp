// The test window: GLFW and OpenGL 3 set-up, per-window ImGui contexts, frames
// and screenshots.
#include "views/frame/testwindow.h"

#include "views/frame/focus.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stb_image_write.h>

#include <cstdarg>
#include <cstdio>
#include <exception>
#include <utility>

#include "views/ui/design.h"
#include "views/ui/font_atlas.h"
#include "views/ui/glyphs.h"

namespace fq::views {
namespace {

void recordError(void* user, const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  static_cast<std::vector<std::string>*>(user)->push_back(buf);
}

}  // namespace

Result<std::unique_ptr<TestWindow>> TestWindow::Open(int width, int height, const std::string& title) {
  if (!glfwInit()) return apperr::New(apperr::Kind::Internal, "testwindow.open", "glfwInit failed");
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  std::unique_ptr<TestWindow> w(new TestWindow());
  w->win_ = glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr);
  if (!w->win_) return apperr::New(apperr::Kind::Internal, "testwindow.open", "glfwCreateWindow failed");
  w->width_ = width;
  w->height_ = height;
  glfwMakeContextCurrent(w->win_);
  w->ctx_ = ImGui::CreateContext(SharedFontAtlas());
  w->fontGeneration_ = FontGeneration();
  ImGui::SetCurrentContext(w->ctx_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  enableKeyboardNavigation(io);
  ImGui_ImplGlfw_InitForOpenGL(w->win_, true);
  ImGui_ImplOpenGL3_Init("#version 330");
  return w;
}

TestWindow::~TestWindow() {
  if (ctx_) {
    ImGui::SetCurrentContext(ctx_);
    glfwMakeContextCurrent(win_);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext(ctx_);
  }
  if (win_) glfwDestroyWindow(win_);
}

Err TestWindow::Frame(const std::function<void()>& draw) {
  ImGui::SetCurrentContext(ctx_);
  glfwMakeContextCurrent(win_);
  glfwPollEvents();
  // The test windows of a run share one display, and each takes the focus
  // when it opens; ImGui would then clear the keys a test holds down for this
  // frame, so a window losing the focus to another test's keeps them.
  ImGui::GetIO().AppFocusLost = false;
  GrowFonts(ImGui::GetIO().Fonts);
  if (fontGeneration_ != FontGeneration()) {
    if (textureMade_) {
      ImGui_ImplOpenGL3_DestroyFontsTexture();
      ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    fontGeneration_ = FontGeneration();
  }
  ImGui_ImplOpenGL3_NewFrame();
  textureMade_ = true;
  ImGui_ImplGlfw_NewFrame();
  ImGui::NewFrame();
  BeginLabelCapture();
  Err failed;
  try {
    draw();
    FlushLabelCapture();
  } catch (const std::exception& e) {
    failed = apperr::New(apperr::Kind::Internal, "testwindow.frame", std::string("frame threw: ") + e.what());
  } catch (...) {
    failed = apperr::New(apperr::Kind::Internal, "testwindow.frame", "frame threw");
  }
  size_t before = errors_.size();
  ImGui::ErrorCheckEndFrameRecover(recordError, &errors_);
  ImGui::Render();
  int fw, fh;
  glfwGetFramebufferSize(win_, &fw, &fh);
  glViewport(0, 0, fw, fh);
  // As the program's window does: the frame starts in the theme's background.
  const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
  glClearColor(bg.x, bg.y, bg.z, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  glFinish();
  if (failed) return failed;
  if (errors_.size() > before) return apperr::New(apperr::Kind::Internal, "testwindow.frame", "ImGui: " + errors_[before]);
  return nullptr;
}

bool WriteScreenshotPNG(const std::string& path, int width, int height, int channels, const void* pixels, int stride,
                        bool bottomUp) {
  stbi_flip_vertically_on_write(bottomUp ? 1 : 0);
  // No row filters tried and a short match search: a fifth of the default's
  // time for a file no larger, and the suite writes hundreds of them.
  const int level = std::exchange(stbi_write_png_compression_level, 1);
  const int filter = std::exchange(stbi_write_force_png_filter, 0);
  const int wrote = stbi_write_png(path.c_str(), width, height, channels, pixels, stride);
  stbi_write_png_compression_level = level;
  stbi_write_force_png_filter = filter;
  return wrote != 0;
}

bool LandLanguageGlyphs(std::string_view language) {
  SharedFontAtlas();
  bool shown = false;
  WhenGlyphsHold(language, [&] { shown = true; });
  for (int turn = 0; turn < 4 && !shown; ++turn) {
    GrowFonts(SharedFontAtlas());
    WaitFontGrowth();
  }
  return shown;
}

Err TestWindow::Screenshot(const std::string& path) const {
  glfwMakeContextCurrent(win_);
  int fw, fh;
  glfwGetFramebufferSize(win_, &fw, &fh);
  std::vector<unsigned char> px(static_cast<size_t>(fw) * fh * 4);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, fw, fh, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  // GL rows start at the bottom.
  if (!WriteScreenshotPNG(path, fw, fh, 4, px.data(), fw * 4, true))
    return apperr::New(apperr::Kind::IO, "testwindow.screenshot", "could not write " + path);
  return nullptr;
}

}  // namespace fq::views
