// The keyboard of every dialog: which field or button holds it, where Tab,
// Shift+Tab and Enter move it, and the ring that shows it. The overlay frame
// opens a scope around each dialog's body; the shared text field and buttons
// register themselves in it as stops, in the order they are drawn, which is
// the order they are read in.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include <imgui.h>

namespace fq::views {

// A text field, a button, or the button Enter presses from the fields above it
// (a primary or confirming button unless the dialog says otherwise). A toggle
// (a check box, a radio button) is pressed by Space alone: Enter still goes
// to the default button. None is a button the keys pass over: the close
// cross, whose work Escape does.
enum class KeyStopKind : uint8_t { Input, Button, Default, Toggle, None };

struct KeyStop {
  KeyStopKind kind = KeyStopKind::Button;
  bool enabled = true;
  bool ownTab = false;  // a field that completes with Tab: Tab stays its own
  bool filled = false;  // a field that holds text already
  uint8_t form = 0;     // the form of a dialog that holds several; Enter stays in its own
};

// [SECTION] Rules

// Where the keyboard starts: the first empty field (a prefilled one has its
// answer), else the first field, else the default button, else the first
// button; -1 when no stop can take it.
int firstKeyStop(std::span<const KeyStop> stops);
// Where Tab (Shift+Tab with `backwards`) goes from `from`, over the stops that
// can take the keyboard, round from the last to the first; from none (-1) the
// first forwards and the last backwards.
int nextKeyStop(std::span<const KeyStop> stops, int from, bool backwards);

// What Enter in the field at `input` does: it moves to the next field of its
// form, or it presses the form's default button that comes first after it;
// with neither, the dialog handles the Enter itself.
struct EnterStep {
  enum class Kind : uint8_t { Keep, Focus, Press };
  Kind kind = Kind::Keep;
  int to = -1;
  friend bool operator==(const EnterStep&, const EnterStep&) = default;
};
EnterStep enterStep(std::span<const KeyStop> stops, int input);

// [SECTION] The frame's side

// Opened by the overlay around its body. `top`: the dialog was over every
// other one in the last frame, the only one the keys reach. In its first
// frame a dialog rises above the rest and ignores the keys (the Enter that
// opened it).
class DialogKeysScope {
 public:
  DialogKeysScope(ImGuiID dialog, bool top);
  ~DialogKeysScope();
  DialogKeysScope(const DialogKeysScope&) = delete;
  DialogKeysScope& operator=(const DialogKeysScope&) = delete;

 private:
  void* prev_;
};
// Forgets the keyboard state of the dialogs not drawn in the last frame, so
// one opened again starts afresh. Called once per frame before any overlay.
void dialogKeysNewFrame();
// The dialog being drawn starts again where the keyboard starts, as on its
// first frame: for a dialog whose content is replaced under the same frame (the
// next confirmation raised by the last one's action).
void restartDialogKeys();
// The stops registered from now on in the dialog being drawn belong to this
// form (0, the dialog's one form, until then): a panel with a form beside
// another keeps each form's Enter to its own fields and button.
void keyStopForm(uint8_t form);
// The next stop registered is of this kind instead of its widget's own: a
// dangerous confirmation makes Cancel its default button.
void nextKeyStopKind(KeyStopKind kind);

// A widget's turn as a stop of the dialog being drawn.
struct KeyStopTurn {
  int index = -1;          // -1: drawn outside any dialog
  bool takeFocus = false;  // a field: it is to take the keyboard now
  bool press = false;      // a button: the keyboard pressed it
};
KeyStopTurn keyStopBegin(KeyStopKind kind, bool enabled, bool ownTab = false, bool filled = false);
// After the item is drawn: it took the keyboard when `active`; draws the ring
// on the stop that holds the keyboard, probed as "keyFocus:<label>".
void keyStopEnd(const KeyStopTurn& turn, bool active, const std::string& label, float radius);
// A field the dialog focused itself: it holds the keyboard from now on.
void keyStopAsked(const KeyStopTurn& turn);
// A field's Enter: true when the dialog is to handle it, false when the
// keyboard moved on or pressed the default button.
bool keyStopEnter(const KeyStopTurn& turn);

}  // namespace fq::views
