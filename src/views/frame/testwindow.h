// A real GLFW + OpenGL 3 window with its own ImGui context over the shared
// font atlas, for tests that draw the frame and save screenshots.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"

struct GLFWwindow;
struct ImGuiContext;

namespace fq::views {

// Writes a test's screenshot as a PNG: `channels` bytes a pixel, rows `stride`
// bytes apart, the first at the bottom when `bottomUp`. False when it failed.
bool WriteScreenshotPNG(const std::string& path, int width, int height, int channels, const void* pixels, int stride,
                        bool bottomUp);

// Grows the shared atlas by `language`'s glyphs and lands it, as the program's
// loop does over its next turns before a switch to that language shows; false
// when they did not land.
bool LandLanguageGlyphs(std::string_view language);

class TestWindow {
 public:
  static Result<std::unique_ptr<TestWindow>> Open(int width, int height, const std::string& title);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  // One frame: starts growing the shared atlas when glyphs are due and lands
  // (and uploads again) a grown atlas that is ready, as the shell does,
  // polls events, calls `draw` between NewFrame and Render, renders and swaps. A frame that throws or leaves ImGui's stacks unbalanced fails.
  Err Frame(const std::function<void()>& draw);
  // Reads the back buffer of the last frame and writes it as a PNG.
  Err Screenshot(const std::string& path) const;
  // Problems ImGui reported while recovering from unbalanced frames.
  const std::vector<std::string>& ImGuiErrors() const { return errors_; }
  ImGuiContext* Context() const { return ctx_; }

 private:
  TestWindow() = default;
  GLFWwindow* win_ = nullptr;
  ImGuiContext* ctx_ = nullptr;
  int width_ = 0, height_ = 0;
  std::vector<std::string> errors_;
  // The atlas's generation this window's texture was made from, once made.
  uint64_t fontGeneration_ = 0;
  bool textureMade_ = false;
};

}  // namespace fq::views
