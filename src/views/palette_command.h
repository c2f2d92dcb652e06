// One entry of the command palette's table. The table itself is built by
// the window (it reads every screen's state); screens that add entries of
// their own, such as the repository rail's project commands, return these.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace fq::views {

// The group a command is listed under; the values are the display order:
// 0 Repository, 1 Git, 2 Branch, 3 Stash, 4 View, 5 AI, 6 Preferences.
struct paletteGroup {
  std::uint8_t value = 0;
  // The group's name in the current language; empty for any other value.
  std::string label() const;
};

struct paletteCommand {
  paletteGroup group;
  // Also the command's identity in the recent list.
  std::string label;
  // A shortcut or a folder path, shown at the right of the row.
  std::string hint;
  // Why the command is disabled, shown in place of the hint.
  std::string reason;
  // An icon name of the design system; empty for none.
  std::string icon;
  // A command without an action is disabled.
  std::function<void()> run;

  bool enabled() const { return static_cast<bool>(run); }
  // The query is trimmed and lower-cased by the caller.
  bool matches(const std::string& query) const;
};

}  // namespace fq::views
