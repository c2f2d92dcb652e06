// How a room is handed the window and the faces of the rooms it reaches: links
// given when the window is made, and the reset that keeps them.
#pragma once

#include <concepts>
#include <memory>

namespace fq::views {

// A room's link to the window or to another room's face. It is given when the
// room is made and is never null, so a room made without one of its links does
// not compile. The window's rooms are its members and implement each other's
// faces, some of them in cycles; a link made from a room the window has not
// constructed yet keeps only that room's address and turns it into the face
// when it is used, after the window is made, never before the room exists.
template <class T>
class Link {
 public:
  template <class R>
    requires std::derived_from<R, T>
  Link(R& r) : obj_(std::addressof(r)), get_(&as<R>) {}  // NOLINT: a room's link is made from the room
  // The face of a room that is a member of another (`&FilesBrowser::editorChoice`),
  // named only when used.
  template <auto Member, class R>
  static Link member(R& owner) {
    return Link(std::addressof(owner), [](void* p) -> T& { return static_cast<R*>(p)->*Member; });
  }
  T* operator->() const { return &get_(obj_); }
  T& operator*() const { return get_(obj_); }
  friend bool operator==(const Link& a, const Link& b) { return &*a == &*b; }

 private:
  Link(void* obj, T& (*get)(void*)) : obj_(obj), get_(get) {}
  template <class R>
  static T& as(void* p) {
    return *static_cast<R*>(p);
  }
  void* obj_;
  T& (*get_)(void*);
};

// Puts a screen back as first made but for its links: the window and the faces
// it was handed when the window was made live in a base of their own, `Links`,
// from which the screen is made again, so no link can be left out of a reset.
template <class Links, class Screen>
void resetKeepingLinks(Screen& screen) {
  const Links keep = screen;
  screen = Screen(keep);
}

}  // namespace fq::views
