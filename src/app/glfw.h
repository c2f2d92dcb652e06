// The native window layer over GLFW, OpenGL 3 and Dear ImGui: one ImGui
// context per window over the shared font atlas, the in-window menu bar, the
// event loop and the shell's small modal message box.
#pragma once

#include "ctx/context.h"
#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include "app/loop.h"
#include "app/window.h"

namespace fq::app {

class glfwShell {
 public:
  // `stateFile` keeps each window's position and size by state key.
  glfwShell(std::shared_ptr<mainQueue> loop, std::string stateFile);
  ~glfwShell();

  // Reads the windows' kept places. The window system itself starts with the
  // first window (or at the loop's first turn without one).
  Err init();
  std::shared_ptr<windowBackend> backend();
  // Runs until a quit request ended it, or fails when the window system does
  // not start. `onQuitRequested` runs first on a quit
  // request (it may close windows), `onLastWindowClosed` when the last window
  // went away.
  Err run(const std::function<void()>& onQuitRequested, const std::function<void()>& onLastWindowClosed);
  // Thread-safe.
  void requestQuit();
  void wake();
  void messageBox(const std::string& title, const std::string& text);
  void windowRole(const std::string& role);

  struct impl;

 private:
  std::shared_ptr<impl> p_;
};

// The menu's accelerators as GLFW keys (Ctrl held) with their clicks; while a
// text field has the keyboard only the items marked to fire while typing.
std::vector<std::pair<int, std::function<void()>>> acceleratorsOf(const menuList& menu, bool typing);
// The label a top-level menu shows in the bar: its own when it holds its Alt
// letter, else with the letter after it in brackets ("文件(F)"), so that the
// letter is there to be read in every language.
std::string menuBarLabel(const menuItem& m);
// The top-level menu that Alt with the GLFW key `key` opens; -1 for none.
int menuForAltKey(const menuList& menu, int key);

// A folder dialog through the desktop: its chooser portal, else a chooser program
// (zenity or kdialog); kNoChooser when it has none. The
// call waits for the chooser, so it belongs on a background task; when c ends the
// chooser is ended too and the call returns c's error.
Result<std::string> pickFolderWithDesktop(const std::string& title, const ctx::Context& c = ctx::Background());
// File dialogs through the same programs; extensions make one "Files" filter.
Result<std::string> pickFileWithDesktop(const std::string& title, const std::vector<std::string>& extensions,
                                        const ctx::Context& c = ctx::Background());
Result<std::string> saveFileWithDesktop(const std::string& title, const std::string& defaultPath,
                                        const std::vector<std::string>& extensions,
                                        const ctx::Context& c = ctx::Background());

}  // namespace fq::app
