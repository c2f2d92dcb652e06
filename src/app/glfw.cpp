// The native window layer: GLFW windows, each with its own ImGui context over
// the shared font atlas, input routed to the window it belongs to, the menu
// bar, remembered window geometry, the event loop and the message box.
#include "app/glfw.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stop_token>

#include "app/idle.h"
#include "app/keys.h"
#include "app/placement.h"
#include "app/portal.h"
#include "app/texts.h"
#include "base/os.h"
#include "config/atomicfile.h"
#include "platform/spawn.h"
#include "views/frame/focus.h"
#include "views/ui/design.h"
#include "views/ui/font_atlas.h"
#include "views/ui/frame_print.h"
#include "views/ui/glyphs.h"

namespace fq::app {

namespace {

constexpr int kFramesAfterInput = 3;

struct geometry {
  int x = 0, y = 0, w = 0, h = 0;
  bool maximized = false;
};

}  // namespace

class nativeWindow;

struct glfwShell::impl : std::enable_shared_from_this<glfwShell::impl> {
  std::shared_ptr<mainQueue> loop;
  std::string stateFile;
  std::map<std::string, geometry> states;
  std::vector<std::shared_ptr<nativeWindow>> windows;
  menuList menu;
  std::atomic<bool> quit{false};
  // Set on the loop's thread once glfwInit has run; other threads read it to wake the loop.
  std::atomic<bool> inited{false};
  Err initErr;
  std::vector<std::function<void()>> deferred;  // menu clicks, run between frames

  Err ensureInit();
  void loadStates();
  void saveStates();
};

class nativeWindow final : public windowHandle, public std::enable_shared_from_this<nativeWindow> {
 public:
  nativeWindow(std::weak_ptr<glfwShell::impl> shell, windowSpec spec) : shell_(std::move(shell)), spec_(std::move(spec)) {}

  bool create(GLFWwindow* parentWin);
  void destroy();
  void frame();
  void processClose();

  void close() override { closeRequested_ = true; wakeLoop(); }
  void focus() override {
    if (win_) glfwFocusWindow(win_);
  }
  void hide() override {
    if (win_) glfwHideWindow(win_);
  }
  bool isDestroyed() const override { return win_ == nullptr; }
  bool isFocused() const override { return win_ && glfwGetWindowAttrib(win_, GLFW_FOCUSED); }
  bool isVisible() const override { return win_ && glfwGetWindowAttrib(win_, GLFW_VISIBLE); }
  void* native() const override { return win_; }
  void onClose(std::function<bool()> h) override { closeHandlers_.push_back(std::move(h)); }
  void onClosed(std::function<void()> h) override { closedHandlers_.push_back(std::move(h)); }
  void onFocus(std::function<void()> h) override { focusHandlers_.push_back(std::move(h)); }
  void onBlur(std::function<void()> h) override { blurHandlers_.push_back(std::move(h)); }
  void setTitle(const std::string& title) override {
    if (win_) glfwSetWindowTitle(win_, title.c_str());
  }
  void show() override {
    if (!win_) return;
    glfwShowWindow(win_);
    exposed();
  }
  void update(std::function<void()> fn) override {
    auto shell = shell_.lock();
    if (!shell) return;
    std::weak_ptr<nativeWindow> self = weak_from_this();
    auto step = [self, fn] {
      if (fn) fn();
      if (auto w = self.lock()) w->dirty();
    };
    if (!fn && shell->loop->onLoopThread()) {
      dirty();
      return;
    }
    shell->loop->post(step);
  }

  void dirty() {
    frames_ = kFramesAfterInput;
    wakeLoop();
  }
  // The window's pixels are gone (an expose, a new size): the next frame is
  // put on screen even when it draws what the last one did.
  void exposed() {
    gate_.Lost();
    dirty();
  }
  bool wantsFrame() const { return win_ && frames_ > 0; }
  // A wanted frame is drawn once a display refresh has passed since the last:
  // the software GL's raster threads cost as much per frame as a real one.
  std::optional<wakeTime> frameAt() const {
    if (!wantsFrame()) return std::nullopt;
    return lastFrame_ + interval_;
  }
  bool frameTurn(wakeTime now) const { return wantsFrame() && now >= lastFrame_ + interval_; }
  // The moment this window asks to be drawn at without input, kept for the
  // turn the loop wakes in.
  std::optional<wakeTime> nextWake() {
    if (!win_ || !spec_.nextWake) return wake_.ask(std::nullopt);
    return wake_.ask(spec_.nextWake());
  }
  // A window whose own moment has come gets one frame.
  void wakeIfDue(wakeTime now) {
    if (wake_.due(now)) frames_ = std::max(frames_, 1);
  }
  // The shaders and the font texture, made once before the first frame.
  bool needsGLObjects() const { return win_ && !tex_; }
  void makeGLObjects();
  bool closeRequested() const { return closeRequested_; }
  GLFWwindow* glfw() const { return win_; }
  ImGuiContext* context() const { return ctx_; }
  const windowSpec& spec() const { return spec_; }
  void focused() {
    for (auto& h : focusHandlers_) h();
  }
  void blurred() {
    for (auto& h : blurHandlers_) h();
  }
  keyReleases keys;

 private:
  void wakeLoop() { glfwPostEmptyEvent(); }
  void rememberGeometry();
  void drawMenuBar(const menuList& menu);
  void drawMenu(const menuList& menu, bool top);
  // F10 and Alt with a menu's letter open the bar's menus; the arrows walk
  // them and Escape gives the keys back.
  void menuBarKeys(const menuList& menu);
  void leaveMenuBar();
  int openBarMenu() const;  // the top-level menu open now, or -1

  std::weak_ptr<glfwShell::impl> shell_;
  windowSpec spec_;
  GLFWwindow* win_ = nullptr;
  ImGuiContext* ctx_ = nullptr;
  ImTextureID tex_ = nullptr;
  uint64_t fontGeneration_ = 0;  // of the atlas tex_ was made from
  int frames_ = kFramesAfterInput;
  views::FrameGate gate_;
  wakeTime lastFrame_{};
  askedWake wake_;  // the moment asked for when the loop last went to sleep
  std::chrono::nanoseconds interval_ = frameInterval(0);
  bool closeRequested_ = false;
  bool menuWalk_ = false;           // the bar has the keys, since F10 or Alt with a letter
  int menuOpen_ = -1;               // the top-level menu opening in this frame
  unsigned menuReturn_ = 0;         // the window that had the keys before the bar
  std::vector<unsigned> menuHeaders_;  // the titles' ids, by top-level index (0: none)
  std::set<unsigned> submenuHeaders_;  // the entries that open a menu of their own
  std::vector<std::function<bool()>> closeHandlers_;
  std::vector<std::function<void()>> closedHandlers_;
  std::vector<std::function<void()>> focusHandlers_;
  std::vector<std::function<void()>> blurHandlers_;
};

namespace {

// Input arrives for one window while another window's context may be
// current; every callback switches to the context of the window it is for.
struct contextSwitch {
  ImGuiContext* prev;
  explicit contextSwitch(GLFWwindow* w) : prev(ImGui::GetCurrentContext()) {
    auto* nw = static_cast<nativeWindow*>(glfwGetWindowUserPointer(w));
    if (nw && nw->context()) ImGui::SetCurrentContext(nw->context());
  }
  ~contextSwitch() { ImGui::SetCurrentContext(prev); }
};

nativeWindow* of(GLFWwindow* w) { return static_cast<nativeWindow*>(glfwGetWindowUserPointer(w)); }

void installCallbacks(GLFWwindow* w) {
  glfwSetWindowFocusCallback(w, [](GLFWwindow* w, int focused) {
    {
      contextSwitch cs(w);
      ImGui_ImplGlfw_WindowFocusCallback(w, focused);
    }
    if (auto* nw = of(w)) {
      nw->dirty();
      if (focused)
        nw->focused();
      else
        nw->blurred();
    }
  });
  glfwSetCursorEnterCallback(w, [](GLFWwindow* w, int entered) {
    contextSwitch cs(w);
    ImGui_ImplGlfw_CursorEnterCallback(w, entered);
    if (auto* nw = of(w)) nw->dirty();
  });
  glfwSetCursorPosCallback(w, [](GLFWwindow* w, double, double) {
    if (auto* nw = of(w)) nw->dirty();
  });
  glfwSetMouseButtonCallback(w, [](GLFWwindow* w, int b, int a, int m) {
    contextSwitch cs(w);
    ImGui_ImplGlfw_MouseButtonCallback(w, b, a, m);
    if (auto* nw = of(w)) nw->dirty();
  });
  glfwSetScrollCallback(w, [](GLFWwindow* w, double x, double y) {
    contextSwitch cs(w);
    ImGui_ImplGlfw_ScrollCallback(w, x, y);
    if (auto* nw = of(w)) nw->dirty();
  });
  glfwSetKeyCallback(w, [](GLFWwindow* w, int k, int s, int a, int m) {
    auto* nw = of(w);
    if (nw) nw->dirty();
    if (nw && !nw->keys.pass(k, s, a, m)) return;
    contextSwitch cs(w);
    ImGui_ImplGlfw_KeyCallback(w, k, s, a, m);
  });
  glfwSetCharCallback(w, [](GLFWwindow* w, unsigned int c) {
    contextSwitch cs(w);
    ImGui_ImplGlfw_CharCallback(w, c);
    if (auto* nw = of(w)) nw->dirty();
  });
  glfwSetWindowSizeCallback(w, [](GLFWwindow* w, int, int) {
    if (auto* nw = of(w)) nw->exposed();
  });
  glfwSetWindowRefreshCallback(w, [](GLFWwindow* w) {
    if (auto* nw = of(w)) nw->exposed();
  });
  glfwSetWindowCloseCallback(w, [](GLFWwindow* w) {
    // The window is destroyed between frames, never inside a callback.
    glfwSetWindowShouldClose(w, GLFW_FALSE);
    if (auto* nw = of(w)) nw->close();
  });
}

// The work areas of the connected monitors, the primary one first.
std::vector<screenRect> workAreas() {
  std::vector<screenRect> out;
  GLFWmonitor* primary = glfwGetPrimaryMonitor();
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  for (int i = 0; i < count; ++i) {
    screenRect r;
    glfwGetMonitorWorkarea(monitors[i], &r.x, &r.y, &r.w, &r.h);
    out.insert(monitors[i] == primary ? out.begin() : out.end(), r);
  }
  return out;
}

// "CmdOrCtrl+N" as a GLFW key with Ctrl; 0 for anything else.
int acceleratorKey(const std::string& acc) {
  const std::string prefix = "CmdOrCtrl+";
  if (acc.rfind(prefix, 0) != 0 || acc.size() != prefix.size() + 1) return 0;
  char c = acc.back();
  if (c >= 'A' && c <= 'Z') return GLFW_KEY_A + (c - 'A');
  if (c == ',') return GLFW_KEY_COMMA;
  return 0;
}

std::string acceleratorText(const std::string& acc) {
  if (acc.rfind("CmdOrCtrl+", 0) == 0) return "Ctrl+" + acc.substr(10);
  return acc;
}

void collectAccelerators(const menuList& menu, bool typing, std::vector<std::pair<int, std::function<void()>>>& out) {
  for (const auto& m : menu) {
    if (int k = acceleratorKey(m.accelerator); k && m.click && (!typing || m.whileTyping)) out.emplace_back(k, m.click);
    collectAccelerators(m.submenu, typing, out);
  }
}

}  // namespace

std::vector<std::pair<int, std::function<void()>>> acceleratorsOf(const menuList& menu, bool typing) {
  std::vector<std::pair<int, std::function<void()>>> out;
  collectAccelerators(menu, typing, out);
  return out;
}

namespace {

// An entry of the bar's menus: chosen by the pointer, Space, or Enter on the
// entry the keys reached (the framework takes only Space).
bool menuEntry(const char* label, const char* shortcut) {
  bool chosen = ImGui::MenuItem(label, shortcut);
  if (!chosen && ImGui::IsItemFocused() && !ImGui::GetCurrentContext()->NavDisableHighlight &&
      (ImGui::IsKeyPressed(GLFW_KEY_ENTER, false) || ImGui::IsKeyPressed(GLFW_KEY_KP_ENTER, false))) {
    chosen = true;
    ImGui::CloseCurrentPopup();
  }
  return chosen;
}

}  // namespace

std::string menuBarLabel(const menuItem& m) {
  if (m.mnemonic == 0) return m.label;
  for (char c : m.label)
    if (std::toupper(static_cast<unsigned char>(c)) == m.mnemonic) return m.label;
  return m.label + "(" + std::string(1, m.mnemonic) + ")";
}

int menuForAltKey(const menuList& menu, int key) {
  if (key < GLFW_KEY_A || key > GLFW_KEY_Z) return -1;
  const char letter = static_cast<char>('A' + (key - GLFW_KEY_A));
  for (size_t i = 0; i < menu.size(); ++i)
    if (!menu[i].submenu.empty() && menu[i].mnemonic == letter) return static_cast<int>(i);
  return -1;
}

bool nativeWindow::create(GLFWwindow* parentWin) {
  (void)parentWin;
  auto shell = shell_.lock();
  if (!shell || shell->ensureInit()) return false;
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  // A window larger than the screen would open partly out of reach, so the
  // first size and any remembered geometry are fitted into the work area of
  // the monitor the window opens on.
  const std::vector<screenRect> areas = workAreas();
  screenRect r{spec_.x, spec_.y, spec_.width, spec_.height};
  bool maximized = false;
  bool placed = r.x != 0 || r.y != 0;
  if (shell) {
    auto it = shell->states.find(spec_.stateKey);
    if (it != shell->states.end() && it->second.w > 0 && it->second.h > 0) {
      const geometry& g = it->second;
      const screenRect saved{g.x, g.y, g.w, g.h};
      // Geometry left from a monitor that is gone is forgotten.
      if (workAreaOf(saved, areas) >= 0) {
        r = saved;
        maximized = g.maximized;
        placed = true;
      }
    }
  }
  if (!areas.empty()) {
    if (!placed) {
      r = centreInWorkArea(r.w, r.h, areas.front());
    } else {
      const int on = workAreaOf(r, areas);
      r = fitIntoWorkArea(r, areas[on >= 0 ? static_cast<size_t>(on) : 0]);
    }
  }
  GLFWwindow* prevGL = glfwGetCurrentContext();
  ImGuiContext* prevCtx = ImGui::GetCurrentContext();
  win_ = glfwCreateWindow(r.w, r.h, spec_.title.c_str(), nullptr, nullptr);
  if (!win_) return false;
  glfwSetWindowUserPointer(win_, this);
  glfwSetWindowSizeLimits(win_, spec_.minWidth, spec_.minHeight, GLFW_DONT_CARE, GLFW_DONT_CARE);
  glfwSetWindowPos(win_, r.x, r.y);
  if (maximized) glfwMaximizeWindow(win_);
  glfwMakeContextCurrent(win_);
  glfwSwapInterval(1);
  const GLFWvidmode* mode = glfwGetPrimaryMonitor() ? glfwGetVideoMode(glfwGetPrimaryMonitor()) : nullptr;
  interval_ = frameInterval(mode ? mode->refreshRate : 0);
  ctx_ = ImGui::CreateContext(views::SharedFontAtlas());
  fontGeneration_ = views::FontGeneration();
  ImGui::SetCurrentContext(ctx_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  // The frame keeps Ctrl+Tab for the repository tabs and the lists keep
  // their own keys (their windows take no navigation input).
  views::enableKeyboardNavigation(io);
  ImGui_ImplGlfw_InitForOpenGL(win_, false);
  ImGui_ImplOpenGL3_Init("#version 330");
  installCallbacks(win_);
  ImGui::SetCurrentContext(prevCtx);
  glfwMakeContextCurrent(prevGL);
  return true;
}

void nativeWindow::rememberGeometry() {
  auto shell = shell_.lock();
  if (!shell || !win_ || spec_.stateKey.empty()) return;
  geometry g;
  g.maximized = glfwGetWindowAttrib(win_, GLFW_MAXIMIZED);
  glfwGetWindowPos(win_, &g.x, &g.y);
  glfwGetWindowSize(win_, &g.w, &g.h);
  shell->states[spec_.stateKey] = g;
  shell->saveStates();
}

void nativeWindow::destroy() {
  if (!win_) return;
  rememberGeometry();
  GLFWwindow* prevGL = glfwGetCurrentContext();
  ImGuiContext* prevCtx = ImGui::GetCurrentContext();
  glfwMakeContextCurrent(win_);
  ImGui::SetCurrentContext(ctx_);
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext(ctx_);
  ctx_ = nullptr;
  glfwDestroyWindow(win_);
  win_ = nullptr;
  ImGui::SetCurrentContext(prevCtx == ctx_ ? nullptr : prevCtx);
  glfwMakeContextCurrent(prevGL == win_ ? nullptr : prevGL);
  if (prevGL != nullptr && prevGL != glfwGetCurrentContext()) glfwMakeContextCurrent(nullptr);
  for (auto& h : closedHandlers_) h();
}

void nativeWindow::processClose() {
  if (!closeRequested_) return;
  closeRequested_ = false;
  if (!win_) return;
  for (auto& h : closeHandlers_)
    if (!h()) return;
  destroy();
}

void nativeWindow::menuBarKeys(const menuList& menu) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiIO& io = ImGui::GetIO();
  // A dialog keeps the keys; the bar opens over none.
  if (ImGui::GetTopMostPopupModal() != nullptr) return;
  auto isMenu = [&](int i) { return i >= 0 && static_cast<size_t>(i) < menu.size() && !menu[static_cast<size_t>(i)].submenu.empty(); };
  const bool noMods = !io.KeyCtrl && !io.KeyShift && !io.KeyAlt && !io.KeySuper;
  int open = -1;
  if (noMods && ImGui::IsKeyPressed(GLFW_KEY_F10, false)) {
    if (menuWalk_) {
      leaveMenuBar();
      return;
    }
    for (int i = 0; static_cast<size_t>(i) < menu.size() && open < 0; ++i)
      if (isMenu(i)) open = i;
  } else if (io.KeyAlt && !io.KeyCtrl && !io.KeySuper) {
    for (int k = GLFW_KEY_A; k <= GLFW_KEY_Z && open < 0; ++k)
      if (ImGui::IsKeyPressed(k, false)) open = menuForAltKey(menu, k);
  } else if (menuWalk_ && noMods && g.OpenPopupStack.Size == 1) {
    // Left and Right in an open menu of the bar go to the menu beside it; Right
    // on an entry with a menu of its own opens that one instead.
    const int shown = openBarMenu();
    const bool right = ImGui::IsKeyPressed(GLFW_KEY_RIGHT, true) && !submenuHeaders_.count(g.NavId);
    const bool left = ImGui::IsKeyPressed(GLFW_KEY_LEFT, true);
    if (shown >= 0 && (left || right)) {
      const int n = static_cast<int>(menu.size());
      for (int step = 1; step < n && open < 0; ++step) {
        const int i = ((shown + (right ? step : -step)) % n + n) % n;
        if (isMenu(i)) open = i;
      }
      ImGui::NavMoveRequestCancel();
    }
  }
  if (open < 0) return;
  if (!menuWalk_) menuReturn_ = g.NavWindow ? g.NavWindow->ID : 0;
  menuWalk_ = true;
  menuOpen_ = open;
}

int nativeWindow::openBarMenu() const {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  if (g.OpenPopupStack.Size == 0) return -1;
  for (size_t i = 0; i < menuHeaders_.size(); ++i)
    if (menuHeaders_[i] != 0 && menuHeaders_[i] == g.OpenPopupStack[0].PopupId) return static_cast<int>(i);
  return -1;
}

void nativeWindow::leaveMenuBar() {
  menuWalk_ = false;
  menuOpen_ = -1;
  ImGuiContext& g = *ImGui::GetCurrentContext();
  if (openBarMenu() >= 0 && g.OpenPopupStack.Size > 0) ImGui::ClosePopupToLevel(0, false);
  // The keys go back where they were before the bar took them.
  ImGuiWindow* back = menuReturn_ ? ImGui::FindWindowByID(menuReturn_) : nullptr;
  if (back && back->WasActive) ImGui::FocusWindow(back);
  menuReturn_ = 0;
}

void nativeWindow::drawMenuBar(const menuList& menu) {
  menuBarKeys(menu);
  if (!ImGui::BeginMainMenuBar()) return;
  // The interface's theme has no window padding of its own; a menu gets the
  // item spacing around its entries, so none sits on the popup's edge.
  const ImGuiStyle& st = ImGui::GetStyle();
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(st.ItemSpacing.x, st.ItemSpacing.x));
  menuHeaders_.assign(menu.size(), 0);
  submenuHeaders_.clear();
  drawMenu(menu, true);
  ImGui::PopStyleVar();
  ImGui::EndMainMenuBar();
  menuOpen_ = -1;
  // The walk lasts while one of the bar's menus is open; Escape, a chosen
  // entry or a click elsewhere closes it, and the keys go back.
  if (!menuWalk_) return;
  if (openBarMenu() >= 0) {
    // The focus shows on the entry the keys are on until the pointer moves.
    const ImVec2 moved = ImGui::GetIO().MouseDelta;
    if (moved.x == 0 && moved.y == 0) ImGui::GetCurrentContext()->NavDisableHighlight = false;
    return;
  }
  if (ImGui::IsMouseClicked(0)) {
    menuWalk_ = false;
    menuReturn_ = 0;
    return;
  }
  leaveMenuBar();
  dirty();
}

void nativeWindow::drawMenu(const menuList& menu, bool top) {
  auto shell = shell_.lock();
  for (size_t i = 0; i < menu.size(); ++i) {
    const menuItem& m = menu[i];
    ImGui::PushID(static_cast<int>(i));
    if (m.separator) {
      ImGui::Separator();
    } else if (!m.submenu.empty()) {
      const std::string label = top ? menuBarLabel(m) : m.label;
      if (!top) submenuHeaders_.insert(ImGui::GetID(label.c_str()));
      if (top) {
        const ImGuiID id = ImGui::GetID(label.c_str());
        menuHeaders_[i] = id;
        if (menuOpen_ == static_cast<int>(i)) {
          // Opened by a key: its first entry shows the focus at once.
          ImGuiContext& g = *ImGui::GetCurrentContext();
          ImGui::OpenPopup(label.c_str());
          g.NavDisableHighlight = false;
          g.NavDisableMouseHover = true;
        }
      }
      if (ImGui::BeginMenu(label.c_str())) {
        drawMenu(m.submenu, false);
        ImGui::EndMenu();
      }
    } else if (!m.role.empty()) {
      static const std::map<std::string, std::string> labels{{"hide", "roleHide"},
                                                             {"quit", "roleQuit"},
                                                             {"minimize", "roleMinimize"},
                                                             {"zoom", "roleZoom"},
                                                             {"togglefullscreen", "roleToggleFullScreen"}};
      auto it = labels.find(m.role);
      // Roles without meaning on this desktop are left out.
      if (it != labels.end() && menuEntry(shellText(it->second).c_str(), nullptr)) {
        std::function<void()> click = m.click;
        std::string role = m.role;
        GLFWwindow* target = win_;
        if (shell)
          shell->deferred.push_back([click, role, target, shell] {
            if (click) {
              click();
              return;
            }
            for (auto& w : shell->windows)
              if (w->glfw() == target) {
                if (role == "minimize") glfwIconifyWindow(target);
                if (role == "zoom") {
                  if (glfwGetWindowAttrib(target, GLFW_MAXIMIZED))
                    glfwRestoreWindow(target);
                  else
                    glfwMaximizeWindow(target);
                }
                if (role == "togglefullscreen") {
                  if (glfwGetWindowMonitor(target)) {
                    glfwSetWindowMonitor(target, nullptr, 100, 100, 1300, 900, GLFW_DONT_CARE);
                  } else if (GLFWmonitor* mon = glfwGetPrimaryMonitor()) {
                    const GLFWvidmode* mode = glfwGetVideoMode(mon);
                    glfwSetWindowMonitor(target, mon, 0, 0, mode->width, mode->height, mode->refreshRate);
                  }
                }
              }
          });
      }
    } else {
      const std::string shortcut = acceleratorText(m.accelerator);
      if (menuEntry(m.label.c_str(), shortcut.empty() ? nullptr : shortcut.c_str()) && m.click && shell)
        shell->deferred.push_back(m.click);
    }
    ImGui::PopID();
  }
}

void nativeWindow::makeGLObjects() {
  if (!win_) return;
  auto shell = shell_.lock();
  glfwMakeContextCurrent(win_);
  ImGui::SetCurrentContext(ctx_);
  if (fontGeneration_ != views::FontGeneration()) {
    // The atlas grew since this context made its texture.
    if (tex_) {
      ImGui_ImplOpenGL3_DestroyFontsTexture();
      ImGui_ImplOpenGL3_CreateFontsTexture();
      tex_ = nullptr;
    }
    fontGeneration_ = views::FontGeneration();
  }
  ImGui_ImplOpenGL3_NewFrame();
  // Each GL context made its own font texture; the shared atlas points at
  // the one of the window being drawn.
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  if (!tex_) {
    tex_ = atlas->TexID;
    // The texture is on the GPU now. The colour copy the back end uploaded
    // from is four times the atlas's own alpha pixels; it goes once every
    // window made its texture from it (a grown atlas comes with it, made off
    // this thread), and a window made later makes it again from the alpha.
    const uint64_t generation = fontGeneration_;
    const bool allMade = !shell || std::all_of(shell->windows.begin(), shell->windows.end(), [generation](const auto& w) {
                           return w->tex_ && w->fontGeneration_ == generation;
                         });
    if (allMade && atlas->TexPixelsAlpha8 && atlas->TexPixelsRGBA32) {
      IM_FREE(atlas->TexPixelsRGBA32);
      atlas->TexPixelsRGBA32 = nullptr;
    }
  } else {
    atlas->SetTexID(tex_);
  }
}

void nativeWindow::frame() {
  if (!win_) return;
  auto shell = shell_.lock();
  if (frames_ > 0) --frames_;
  lastFrame_ = std::chrono::steady_clock::now();
  makeGLObjects();
  ImGui_ImplGlfw_NewFrame();
  ImGui::NewFrame();
  views::BeginLabelCapture();
  const bool withMenu = spec_.parent == nullptr && shell && !shell->menu.empty();
  ImGuiViewport* vp = ImGui::GetMainViewport();
  const ImVec2 fullPos = vp->Pos, fullSize = vp->Size;
  if (withMenu) {
    // The window's content sits below the menu bar: one framed line, in
    // whole pixels as ImGui sizes the bar's window.
    const float h = std::floor(ImGui::GetFrameHeight());
    vp->Pos.y += h;
    vp->Size.y -= h;
    vp->WorkPos = vp->Pos;
    vp->WorkSize = vp->Size;
    ImGuiIO& io = ImGui::GetIO();
    if (io.KeyCtrl && !io.KeyShift && !io.KeyAlt) {
      // The text field active in the last frame still has the keyboard.
      for (auto& [key, click] : acceleratorsOf(shell->menu, io.WantTextInput))
        if (ImGui::IsKeyPressed(key, false)) shell->deferred.push_back(click);
    }
  }
  if (spec_.content) spec_.content();
  if (withMenu) {
    // After the content, which installs this frame's theme: the bar and its
    // menus take the theme's colours and spacing from the style it left.
    vp->Pos = vp->WorkPos = fullPos;
    vp->Size = vp->WorkSize = fullSize;
    drawMenuBar(shell->menu);
  }
  views::FlushLabelCapture();
  ImGui::Render();
  // The keys this frame saw pressed and that were let go before it: up for the next.
  if (const std::vector<keyEvent> released = keys.frameBuilt(); !released.empty()) {
    for (const keyEvent& e : released) ImGui_ImplGlfw_KeyCallback(win_, e.key, e.scancode, GLFW_RELEASE, e.mods);
    dirty();
  }
  int fw, fh;
  glfwGetFramebufferSize(win_, &fw, &fh);
  // Where nothing is drawn (a resize before the next frame) the theme's
  // background shows, not a light one under a dark theme.
  const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
  // Most frames built draw what the window shows already (the frames after
  // input, a completion that changed nothing in view); those are not drawn.
  // The font texture and pictures are made again under names GL may reuse,
  // so what was uploaded counts too.
  const uint64_t print =
      views::DrawPrint(*ImGui::GetDrawData(), {static_cast<uint64_t>(fw), static_cast<uint64_t>(fh),
                                               ImGui::ColorConvertFloat4ToU32(bg), fontGeneration_, textureUploads()});
  if (!gate_.Show(print)) return;
  glViewport(0, 0, fw, fh);
  glClearColor(bg.x, bg.y, bg.z, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  glfwSwapBuffers(win_);
}

// [SECTION] Backend

namespace {

class nativeBackend final : public windowBackend {
 public:
  explicit nativeBackend(std::shared_ptr<glfwShell::impl> shell) : shell_(std::move(shell)) {}
  std::shared_ptr<windowHandle> open(const windowSpec& spec) override {
    auto w = std::make_shared<nativeWindow>(shell_, spec);
    if (!w->create(static_cast<GLFWwindow*>(spec.parent))) return nullptr;
    shell_->windows.push_back(w);
    return w;
  }
  void setMenu(menuList menu) override {
    shell_->menu = std::move(menu);
    for (auto& w : shell_->windows) w->dirty();
  }

 private:
  std::shared_ptr<glfwShell::impl> shell_;
};

}  // namespace

void glfwShell::impl::loadStates() {
  std::ifstream in(stateFile);
  if (!in) return;
  try {
    auto j = nlohmann::json::parse(in);
    for (auto it = j.begin(); it != j.end(); ++it) {
      geometry g;
      g.x = it.value().value("x", 0);
      g.y = it.value().value("y", 0);
      g.w = it.value().value("width", 0);
      g.h = it.value().value("height", 0);
      g.maximized = it.value().value("maximized", false);
      states[it.key()] = g;
    }
  } catch (const std::exception&) {
    // A damaged file only costs the remembered geometry.
    states.clear();
  }
}

void glfwShell::impl::saveStates() {
  if (stateFile.empty()) return;
  nlohmann::json j = nlohmann::json::object();
  for (auto& [k, g] : states)
    j[k] = {{"x", g.x}, {"y", g.y}, {"width", g.w}, {"height", g.h}, {"maximized", g.maximized}};
  // Whole or not at all: a full disk keeps the geometry saved last time.
  (void)config::WriteFileAtomic(stateFile, j.dump(2) + "\n", 0600, "app.window-state");
}

glfwShell::glfwShell(std::shared_ptr<mainQueue> loop, std::string stateFile) : p_(std::make_shared<impl>()) {
  p_->loop = std::move(loop);
  p_->stateFile = std::move(stateFile);
}

glfwShell::~glfwShell() {
  // A grown atlas finishing after this wakes no loop.
  views::SetFontGrowthWake(nullptr);
  for (auto& w : p_->windows) w->destroy();
  p_->windows.clear();
  if (p_->inited) glfwTerminate();
}

// glfwInit runs as the first window is made, not before the loop's first
// steps: under a UTF-8 locale it reads the input method's compose table, some
// 40 ms, and the start's first steps (the repository's open) run meanwhile.
Err glfwShell::impl::ensureInit() {
  if (inited || initErr) return initErr;
  if (!glfwInit()) return initErr = NewError("the window system is not available (no display?)");
  inited = true;
  loop->setWake([] { glfwPostEmptyEvent(); });
  // A grown atlas ready on its worker lands at the loop's next turn.
  views::SetFontGrowthWake([] { glfwPostEmptyEvent(); });
  // A step queued before the wake was set lands at the loop's next turn.
  glfwPostEmptyEvent();
  return nullptr;
}

Err glfwShell::init() {
  glfwSetErrorCallback([](int, const char*) {});
  p_->loadStates();
  return nullptr;
}

std::shared_ptr<windowBackend> glfwShell::backend() { return std::make_shared<nativeBackend>(p_); }

void glfwShell::requestQuit() {
  p_->quit = true;
  if (p_->inited) glfwPostEmptyEvent();
}

void glfwShell::wake() {
  if (p_->inited) glfwPostEmptyEvent();
}

Err glfwShell::run(const std::function<void()>& onQuitRequested, const std::function<void()>& onLastWindowClosed) {
  bool hadWindows = false;
  bool drew = false;  // the last turn of the loop drew a frame
  std::vector<std::optional<wakeTime>> wakes;
  for (;;) {
    // A new window's shaders and font texture are made before its first frame
    // whatever it shows: made first, they give the tasks the start-up's steps
    // began (the history's first page, read from the log the open started)
    // the time to finish, and their completions are drawn in that frame, not
    // in the next, which waits for the first frame's draw, the software GL's
    // longest step.
    runBeforeFrames(*p_->loop, [this] {
      bool made = false;
      for (auto& w : p_->windows)
        if (w->needsGLObjects()) {
          w->makeGLObjects();
          made = true;
        }
      return made;
    });
    if (p_->quit) {
      if (onQuitRequested) onQuitRequested();
      for (auto& w : std::vector(p_->windows)) {
        w->close();
        w->processClose();
      }
      p_->windows.clear();
      p_->loop->stop();
      return nullptr;
    }
    // The first steps have made the first window, which started the window
    // system; without a window it starts here, before the loop waits on it.
    if (Err e = p_->ensureInit()) return e;
    // Glyphs the last frames noted start a build of the grown atlas here, and
    // an atlas built meanwhile lands here, between frames, never inside one;
    // the windows draw again with it. The rebuilds are counted
    // in drawn frames, not in the turns that wait for the display between
    // them, unless no window will draw.
    const bool framesWanted =
        std::any_of(p_->windows.begin(), p_->windows.end(), [](const auto& w) { return w->wantsFrame(); });
    if (!p_->windows.empty() && (drew || !framesWanted) && views::GrowFonts(views::SharedFontAtlas()))
      for (auto& w : p_->windows) w->dirty();
    drew = false;
    const auto now = std::chrono::steady_clock::now();
    for (auto& w : std::vector(p_->windows)) {
      w->wakeIfDue(now);
      if (w->frameTurn(now)) {
        w->frame();
        drew = true;
      }
      while (!p_->deferred.empty()) {
        auto actions = std::move(p_->deferred);
        p_->deferred.clear();
        for (auto& a : actions) a();
      }
    }
    for (auto& w : std::vector(p_->windows)) w->processClose();
    std::erase_if(p_->windows, [](const std::shared_ptr<nativeWindow>& w) { return w->isDestroyed(); });
    if (!p_->windows.empty()) hadWindows = true;
    if (hadWindows && p_->windows.empty() && !p_->quit) {
      hadWindows = false;
      if (onLastWindowClosed) onLastWindowClosed();
      continue;
    }
    // An idle window draws nothing: the loop sleeps until input, a queued step
    // (each posts an empty event) or the soonest moment a window asked for.
    const auto after = std::chrono::steady_clock::now();
    std::optional<wakeTime> frameAt;
    wakes.clear();
    for (auto& w : p_->windows) {
      if (auto at = w->frameAt(); at && (!frameAt || *at < *frameAt)) frameAt = at;
      wakes.push_back(w->nextWake());
    }
    // Glyphs still to settle with no frame coming: the next turn settles them.
    // While an atlas is being built they wait for it, whose end wakes the loop.
    if (!frameAt && !p_->windows.empty() && views::FontGlyphs().Pending() && !views::FontsGrowing()) frameAt = after;
    const std::optional<double> wait = idleWait(after, frameAt, wakes);
    if (!wait)
      glfwWaitEvents();
    else if (*wait <= 0)
      glfwPollEvents();
    else
      glfwWaitEventsTimeout(*wait);
  }
}

void glfwShell::windowRole(const std::string&) {}

void glfwShell::messageBox(const std::string& title, const std::string& text) {
  windowSpec spec;
  spec.title = title;
  spec.width = 460;
  spec.height = 180;
  spec.minWidth = 320;
  spec.minHeight = 140;
  bool done = false;
  spec.content = [&] {
    ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::Begin("##message", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::TextUnformatted(title.c_str());
    ImGui::Separator();
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::Spacing();
    if (ImGui::Button(shellText("ok").c_str()) || ImGui::IsKeyPressed(GLFW_KEY_ENTER) ||
        ImGui::IsKeyPressed(GLFW_KEY_ESCAPE))
      done = true;
    ImGui::End();
  };
  auto w = std::make_shared<nativeWindow>(p_, spec);
  if (!w->create(nullptr)) return;
  w->onClosed([&] { done = true; });
  w->show();
  while (!done && !p_->quit && !w->isDestroyed()) {
    w->frame();
    w->processClose();
    if (w->isDestroyed()) break;
    glfwWaitEventsTimeout(0.25);
    w->dirty();
  }
  w->destroy();
}

// [SECTION] Folder and file dialogs

namespace {

// Runs the first chooser program that is installed and returns what it printed,
// without the line end. A cancelled chooser exits non-zero with no output. The
// chooser gets its own process group, so ending c ends it together with anything
// it started (a wrapper script's real chooser holds the pipe open otherwise).
Result<std::string> runChooser(std::vector<std::vector<std::string>> candidates, const char* op,
                               const ctx::Context& c) {
  for (auto& args : candidates) {
    if (Err err = c.Error()) return err;
    platform::SpawnSpec spec;
    spec.Argv = args;
    spec.Stdin = platform::Stdio::Inherit;
    spec.Stdout = platform::Stdio::Pipe;
    spec.Stderr = platform::Stdio::Inherit;
    auto child = platform::Spawn(spec);
    if (!child.ok()) {
      const auto* pe = child.error().As<base::PathError>();
      if (pe != nullptr && pe->Op == "pipe") return NewError(std::string("pipe: ") + std::strerror(pe->Errno));
      continue;
    }
    platform::Process& p = *child;
    std::string text;
    {
      std::stop_callback end(c.Done(), [&p] { p.Kill(SIGTERM); });
      char buf[4096];
      ssize_t n;
      while ((n = ::read(p.Stdout().get(), buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) text.append(buf, static_cast<size_t>(n));
    }
    p.Stdout().reset();
    // Until the chooser is reaped its group id cannot be reused, so this reaches
    // only what is left of the chooser's own processes.
    if (c.IsDone()) p.Kill(SIGKILL);
    const platform::ExitStatus status = p.Wait();
    if (Err err = c.Error()) return err;
    if (status.Exited() && status.Code == 127) continue;  // not installed
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }
  return apperr::New(kNoChooser, op, "no file chooser (zenity or kdialog) is installed");
}

// "png", ".png" and "*.png" all mean the pattern "*.png".
std::string filterPatterns(const std::vector<std::string>& extensions) {
  std::string out;
  for (std::string e : extensions) {
    while (!e.empty() && (e.front() == '*' || e.front() == '.')) e.erase(e.begin());
    if (e.empty()) continue;
    if (!out.empty()) out += ' ';
    out += "*." + e;
  }
  return out;
}

// kdialog reads an argument starting with "-" as an option.
std::string plainArg(const std::string& path) { return !path.empty() && path.front() == '-' ? "./" + path : path; }

// The portal first: it is the desktop's own dialog; a chooser program is
// tried only when no portal answers.
bool portalAbsent(const Result<std::string>& r) { return !r.ok() && apperr::Is(r.error(), kNoChooser); }

}  // namespace

Result<std::string> pickFolderWithDesktop(const std::string& title, const ctx::Context& c) {
  portalRequest req;
  req.kind = portalRequest::Folder;
  req.title = title;
  if (auto r = askPortal(req, c); !portalAbsent(r)) return r;
  return runChooser({{"zenity", "--file-selection", "--directory", "--title=" + title},
                     {"kdialog", "--getexistingdirectory", ".", "--title", title}},
                    "dialog.folder", c);
}

Result<std::string> pickFileWithDesktop(const std::string& title, const std::vector<std::string>& extensions,
                                        const ctx::Context& c) {
  portalRequest req;
  req.kind = portalRequest::File;
  req.title = title;
  req.extensions = extensions;
  if (auto r = askPortal(req, c); !portalAbsent(r)) return r;
  const std::string patterns = filterPatterns(extensions);
  std::vector<std::string> zenity{"zenity", "--file-selection", "--title=" + title};
  std::vector<std::string> kdialog{"kdialog", "--getopenfilename", "."};
  if (!patterns.empty()) {
    zenity.push_back("--file-filter=Files | " + patterns);
    kdialog.push_back("Files (" + patterns + ")");
  }
  kdialog.insert(kdialog.end(), {"--title", title});
  return runChooser({zenity, kdialog}, "dialog.file", c);
}

Result<std::string> saveFileWithDesktop(const std::string& title, const std::string& defaultPath,
                                        const std::vector<std::string>& extensions, const ctx::Context& c) {
  portalRequest req;
  req.kind = portalRequest::Save;
  req.title = title;
  req.extensions = extensions;
  const std::filesystem::path proposed(defaultPath);
  req.currentName = proposed.filename().string();
  if (proposed.is_absolute()) req.currentFolder = proposed.parent_path().string();
  if (auto r = askPortal(req, c); !portalAbsent(r)) return r;
  const std::string patterns = filterPatterns(extensions);
  std::vector<std::string> zenity{"zenity", "--file-selection", "--save", "--confirm-overwrite", "--title=" + title};
  if (!defaultPath.empty()) zenity.push_back("--filename=" + defaultPath);
  std::vector<std::string> kdialog{"kdialog", "--getsavefilename", defaultPath.empty() ? "." : plainArg(defaultPath)};
  if (!patterns.empty()) {
    zenity.push_back("--file-filter=Files | " + patterns);
    kdialog.push_back("Files (" + patterns + ")");
  }
  kdialog.insert(kdialog.end(), {"--title", title});
  return runChooser({zenity, kdialog}, "dialog.save", c);
}

}  // namespace fq::app
