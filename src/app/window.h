// What the core asks of the windowing layer: window specs and handles, the
// window factory, menus as data, and the tray.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apperr/error.h"

namespace fq::app {

// How many pictures were uploaded to the windows' GL contexts so far: a frame
// built after one is not the frame before it, even where it draws the same
// texture name.
uint64_t textureUploads();

// One item of a menu as the window layer draws it.
struct menuItem {
  std::string label;
  std::string accelerator;  // "CmdOrCtrl+N"; empty for none
  std::string role;         // a standard item the window layer supplies ("quit", "minimize", ...)
  bool separator = false;
  // The accelerator also fires while a text field has the keyboard; others
  // would open something over the half-typed text.
  bool whileTyping = false;
  // A top-level menu: the letter (A to Z) that opens it with Alt; 0 for none.
  char mnemonic = 0;
  std::vector<menuItem> submenu;
  std::function<void()> click;
};
using menuList = std::vector<menuItem>;

inline menuItem item(std::string label, std::function<void()> click, std::string accelerator = {}) {
  menuItem m;
  m.label = std::move(label);
  m.click = std::move(click);
  m.accelerator = std::move(accelerator);
  return m;
}
inline menuItem typingItem(menuItem m) {
  m.whileTyping = true;
  return m;
}
inline menuItem role(std::string name, std::function<void()> click = {}) {
  menuItem m;
  m.role = std::move(name);
  m.click = std::move(click);
  return m;
}
inline menuItem separator() {
  menuItem m;
  m.separator = true;
  return m;
}
inline menuItem submenu(std::string label, menuList items, char mnemonic = 0) {
  menuItem m;
  m.label = std::move(label);
  m.submenu = std::move(items);
  m.mnemonic = mnemonic;
  return m;
}

struct windowSpec {
  std::string title;
  int width = 0, height = 0, minWidth = 0, minHeight = 0;
  std::string stateKey;
  int x = 0, y = 0;  // both 0 centres the window
  void* parent = nullptr;
  std::function<void()> content;  // draws one frame into the window's interface context
  // When the window must be drawn again without input; an empty answer (or
  // none given) lets it sleep until input or a queued step arrives.
  std::function<std::optional<std::chrono::steady_clock::time_point>()> nextWake;
};

class windowHandle {
 public:
  virtual ~windowHandle() = default;
  virtual void close() = 0;
  virtual void focus() = 0;
  virtual void hide() = 0;
  virtual bool isDestroyed() const = 0;
  virtual bool isFocused() const = 0;
  virtual bool isVisible() const = 0;
  virtual void* native() const = 0;
  // The handler returns false to prevent the close.
  virtual void onClose(std::function<bool()> handler) = 0;
  virtual void onClosed(std::function<void()> handler) = 0;
  virtual void onFocus(std::function<void()> handler) = 0;
  // The window lost the keyboard focus to another window or program.
  virtual void onBlur(std::function<void()> handler) = 0;
  virtual void setTitle(const std::string& title) = 0;
  virtual void show() = 0;
  // Queues fn to the event loop without waiting; the window is redrawn after it.
  virtual void update(std::function<void()> fn) = 0;
};

class windowBackend {
 public:
  virtual ~windowBackend() = default;
  virtual std::shared_ptr<windowHandle> open(const windowSpec& spec) = 0;
  // The application menu every window draws; replaced whole.
  virtual void setMenu(menuList menu) = 0;
};

// The status-area icon.
class trayIcon {
 public:
  virtual ~trayIcon() = default;
  virtual void setMenu(menuList menu) = 0;
  virtual void setTooltip(const std::string& text) = 0;
};

}  // namespace fq::app
