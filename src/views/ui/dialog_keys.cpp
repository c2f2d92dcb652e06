// The keyboard of every dialog: its stops, Tab, Enter and the focus ring.
#include "views/ui/dialog_keys.h"

#include <imgui_internal.h>

#include <unordered_map>
#include <vector>

#include "views/ui/widgets.h"

namespace fq::views {

// [SECTION] Rules

namespace {
bool takes(const KeyStop& s) { return s.enabled; }
}  // namespace

int firstKeyStop(std::span<const KeyStop> stops) {
  for (size_t i = 0; i < stops.size(); ++i)
    if (takes(stops[i]) && stops[i].kind == KeyStopKind::Input && !stops[i].filled) return static_cast<int>(i);
  for (KeyStopKind want : {KeyStopKind::Input, KeyStopKind::Default, KeyStopKind::Button})
    for (size_t i = 0; i < stops.size(); ++i)
      if (takes(stops[i]) && stops[i].kind == want) return static_cast<int>(i);
  for (size_t i = 0; i < stops.size(); ++i)
    if (takes(stops[i])) return static_cast<int>(i);
  return -1;
}

int nextKeyStop(std::span<const KeyStop> stops, int from, bool backwards) {
  const int n = static_cast<int>(stops.size());
  if (n == 0) return -1;
  if (from < 0 || from >= n) from = backwards ? n : -1;
  for (int step = 1; step <= n; ++step) {
    const int i = ((from + (backwards ? -step : step)) % n + n) % n;
    if (takes(stops[static_cast<size_t>(i)])) return i;
  }
  return -1;
}

EnterStep enterStep(std::span<const KeyStop> stops, int input) {
  if (input < 0) return {};
  if (static_cast<size_t>(input) >= stops.size()) return {};
  const uint8_t form = stops[static_cast<size_t>(input)].form;
  for (size_t i = static_cast<size_t>(input) + 1; i < stops.size(); ++i) {
    const KeyStop& s = stops[i];
    if (s.form != form) continue;
    if (s.kind == KeyStopKind::Input && takes(s)) return {EnterStep::Kind::Focus, static_cast<int>(i)};
    // A default button that cannot be pressed yet still ends the walk: Enter
    // does nothing rather than skip past it to the next form's button.
    if (s.kind == KeyStopKind::Default) return {EnterStep::Kind::Press, static_cast<int>(i)};
  }
  return {};
}

// [SECTION] The frame's side

namespace {

// Where a stop was drawn this frame, for the ring drawn once the keyboard's
// place for the frame is known.
struct StopSeen {
  ImDrawList* dl = nullptr;
  ImVec2 min, max;
  float radius = 0;
  std::string label;
};

struct DialogState {
  std::vector<KeyStop> last, cur;  // the stops of the last frame and of this one so far
  std::vector<StopSeen> seenAt;    // this frame's, beside `cur`
  ImGuiWindow* root = nullptr;     // the dialog's panel: a list opened from it registers nothing
  int focus = -1;                  // the stop holding the keyboard
  int takeFocus = -1;              // a field to take the toolkit's keyboard when drawn
  int press = -1;                  // a button to press when drawn
  int asked = -1;                  // a field the dialog focused itself this frame
  int active = -1;                 // the stop the toolkit had active this frame (a click)
  ImGuiID activeId = 0;            // its toolkit id
  bool fieldHeld = false;          // the toolkit held an item as the frame began: Enter is that field's
  bool listHeld = false;           // a list inside the dialog has the keyboard: its Enter opens its row
  bool fresh = true;               // the keyboard has not been placed yet
  // The keyboard is where the dialog starts it, not where the user put it: on
  // a fallback button it moves on to the default once that can be pressed (a
  // confirmation measuring what it will send).
  bool placed = false;
  bool top = false, live = false, wasTop = false, seen = false;
  bool kindSet = false;
  KeyStopKind kind = KeyStopKind::Button;
  uint8_t form = 0;

  void restart() {
    focus = takeFocus = press = -1;
    fresh = true;
    placed = false;
  }
  bool inputAt(int i) const {
    return i >= 0 && i < static_cast<int>(last.size()) && last[static_cast<size_t>(i)].kind == KeyStopKind::Input;
  }
};

// Each window's toolkit context keeps its dialogs' states; a context made
// anew at a freed one's address starts its frames again from none.
struct DialogBook {
  int frame = -1;
  std::unordered_map<ImGuiID, DialogState> dialogs;
};
std::unordered_map<const ImGuiContext*, DialogBook> gBooks;
DialogState* gCurrent = nullptr;

DialogBook& book() { return gBooks[ImGui::GetCurrentContext()]; }

bool keyPressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false); }
bool plainKeys() {
  const ImGuiIO& io = ImGui::GetIO();
  return !io.KeyCtrl && !io.KeyAlt && !io.KeySuper;
}

// The toolkit's own keyboard navigation is walking a part of the dialog that
// takes it (a combo box and its neighbours), or a list opened from the dialog
// is up: those keys are theirs.
bool toolkitHasTheKeys() {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) return true;
  return g.NavWindow && !(g.NavWindow->Flags & ImGuiWindowFlags_NoNavInputs) && g.NavId != 0 &&
         !g.NavDisableHighlight;
}

// The stop registered now belongs to the dialog drawn, not to a popup over it.
DialogState* current() {
  if (!gCurrent) return nullptr;
  const ImGuiWindow* w = ImGui::GetCurrentWindow();
  return w && w->RootWindow == gCurrent->root ? gCurrent : nullptr;
}

}  // namespace

DialogKeysScope::DialogKeysScope(ImGuiID dialog, bool top) : prev_(gCurrent) {
  auto [it, made] = book().dialogs.try_emplace(dialog);
  DialogState& s = it->second;
  gCurrent = &s;
  const bool appearing = made;
  if (appearing) top = true;
  s.seen = true;
  s.root = ImGui::GetCurrentWindow()->RootWindow;
  s.cur.clear();
  s.form = 0;
  for (StopSeen& at : s.seenAt) at.dl = nullptr;
  s.asked = s.active = -1;
  const ImGuiID stopHeld = s.activeId;
  s.activeId = 0;
  s.fieldHeld = ImGui::GetActiveID() != 0;
  const ImGuiWindow* nav = ImGui::GetCurrentContext()->NavWindow;
  s.listHeld = nav && nav != s.root && nav->RootWindow == s.root;
  if (appearing) {
    s.restart();
    s.last.clear();
  }
  // Back on top after a dialog opened over it: its field takes the keys again.
  if (top && !s.wasTop && !appearing && s.inputAt(s.focus)) s.takeFocus = s.focus;
  s.wasTop = top;
  s.top = top;
  s.live = top && !appearing && !toolkitHasTheKeys();
  if (!s.live || !plainKeys() || !keyPressed(ImGuiKey_Tab)) return;
  // A field no stop knows keeps Tab, and so does one that completes with it.
  if (ImGui::GetActiveID() != 0 && ImGui::GetActiveID() != stopHeld) return;
  if (s.inputAt(s.focus) && s.last[static_cast<size_t>(s.focus)].ownTab) return;
  const int to = nextKeyStop(s.last, s.focus, ImGui::GetIO().KeyShift);
  if (to < 0) return;
  s.focus = to;
  s.placed = false;
  s.takeFocus = s.inputAt(to) ? to : -1;
  // A button holds the keyboard: what is typed goes nowhere, not into the field
  // left, and a list left keeps no keys.
  if (s.inputAt(to)) return;
  if (ImGui::GetActiveID() != 0) ImGui::ClearActiveID();
  if (s.listHeld) {
    ImGui::FocusWindow(s.root);
    s.listHeld = false;
  }
}

DialogKeysScope::~DialogKeysScope() {
  DialogState& s = *gCurrent;
  s.last.swap(s.cur);
  if (s.asked >= 0) {
    s.focus = s.asked;
    s.takeFocus = -1;
    s.fresh = s.placed = false;
  } else if (s.active >= 0 && s.active != s.focus) {
    s.focus = s.active;
    s.fresh = s.placed = false;
  }
  if (s.fresh || s.focus >= static_cast<int>(s.last.size())) {
    s.focus = firstKeyStop(s.last);
    s.fresh = s.focus < 0;
    s.placed = !s.fresh;
    if (s.inputAt(s.focus)) s.takeFocus = s.focus;
  } else if (s.placed && !s.inputAt(s.focus)) {
    if (const int first = firstKeyStop(s.last); first >= 0 && first != s.focus) {
      s.focus = first;
      if (s.inputAt(first)) s.takeFocus = first;
    }
  }
  // The keyboard lands in the next frame, which must come without input.
  if (s.takeFocus >= 0 || s.press >= 0) frame().animated = true;
  if (s.top && !s.listHeld && s.focus >= 0 && s.focus < static_cast<int>(s.seenAt.size())) {
    const StopSeen& at = s.seenAt[static_cast<size_t>(s.focus)];
    if (at.dl) {
      at.dl->AddRect(ImVec2(at.min.x - 2, at.min.y - 2), ImVec2(at.max.x + 2, at.max.y + 2), col(frame().pal.Focus),
                     at.radius + 2, 0, 2);
      if (frame().probe) probeItem("keyFocus:" + at.label, at.min, at.max);
    }
  }
  gCurrent = static_cast<DialogState*>(prev_);
}

void dialogKeysNewFrame() {
  DialogBook& b = book();
  const int frame = ImGui::GetFrameCount();
  if (frame <= b.frame) b.dialogs.clear();
  b.frame = frame;
  std::erase_if(b.dialogs, [](const auto& kv) { return !kv.second.seen; });
  for (auto& kv : b.dialogs) kv.second.seen = false;
}

void restartDialogKeys() {
  if (gCurrent) gCurrent->restart();
}

void keyStopForm(uint8_t form) {
  if (gCurrent) gCurrent->form = form;
}

void nextKeyStopKind(KeyStopKind kind) {
  if (!gCurrent) return;
  gCurrent->kind = kind;
  gCurrent->kindSet = true;
}

KeyStopTurn keyStopBegin(KeyStopKind kind, bool enabled, bool ownTab, bool filled) {
  if (!gCurrent) return {};
  if (gCurrent->kindSet) {
    kind = gCurrent->kind;
    gCurrent->kindSet = false;
  }
  DialogState* s = current();
  if (!s) return {};
  if (kind == KeyStopKind::None) return {};
  KeyStopTurn t;
  t.index = static_cast<int>(s->cur.size());
  s->cur.push_back({kind, enabled, ownTab, filled, s->form});
  if (!s->top) return t;
  // A press Enter asked of a button that cannot take it is dropped, not kept
  // for when the button can.
  if (s->press == t.index) {
    t.press = enabled;
    s->press = -1;
    return t;
  }
  if (!enabled) return t;
  if (kind == KeyStopKind::Input) {
    if (s->takeFocus == t.index) {
      t.takeFocus = true;
      s->takeFocus = -1;
    }
    return t;
  }
  // A field the toolkit holds (one no stop knows, a text area) keeps its keys.
  if (!s->live || s->focus != t.index || s->fieldHeld || s->listHeld || ImGui::GetActiveID() != 0 || !plainKeys() ||
      ImGui::GetIO().KeyShift)
    return t;
  const bool enter = keyPressed(ImGuiKey_Enter) || keyPressed(ImGuiKey_KeyPadEnter);
  t.press = keyPressed(ImGuiKey_Space) || (enter && kind != KeyStopKind::Toggle);
  if (enter && kind == KeyStopKind::Toggle)
    for (size_t i = static_cast<size_t>(t.index) + 1; i < s->last.size(); ++i)
      if (s->last[i].kind == KeyStopKind::Default && s->last[i].form == s->form) {
        s->press = static_cast<int>(i);
        break;
      }
  return t;
}

void keyStopEnd(const KeyStopTurn& turn, bool active, const std::string& label, float radius) {
  DialogState* s = current();
  if (!s || turn.index < 0) return;
  if (active) {
    s->active = turn.index;
    s->activeId = ImGui::GetItemID();
  }
  if (!s->top) return;
  const size_t i = static_cast<size_t>(turn.index);
  if (s->seenAt.size() <= i) s->seenAt.resize(i + 1);
  StopSeen& at = s->seenAt[i];
  at.dl = ImGui::GetWindowDrawList();
  at.min = ImGui::GetItemRectMin();
  at.max = ImGui::GetItemRectMax();
  at.radius = radius;
  at.label = label;
}

void keyStopAsked(const KeyStopTurn& turn) {
  if (DialogState* s = current(); s && turn.index >= 0) s->asked = turn.index;
}

bool keyStopEnter(const KeyStopTurn& turn) {
  DialogState* s = current();
  if (!s || turn.index < 0 || !s->live) return true;
  const EnterStep step = enterStep(s->last, turn.index);
  switch (step.kind) {
    case EnterStep::Kind::Keep:
      return true;
    case EnterStep::Kind::Focus:
      s->focus = s->takeFocus = step.to;
      s->placed = false;
      return false;
    case EnterStep::Kind::Press:
      // The field keeps the keyboard: a refused press leaves the text to mend.
      s->press = step.to;
      s->takeFocus = turn.index;
      return false;
  }
  return true;
}

}  // namespace fq::views
