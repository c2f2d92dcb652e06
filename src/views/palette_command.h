// One entry of the command palette's table. The table itself is built by
// the window (it reads every screen's state); screens that add entries of
// their own, such as the repository rail's project commands, return these.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fq::views {

// The group a command is listed under; the values are the display order:
// 0 Repository, 1 Git, 2 Branch, 3 Stash, 4 View, 5 AI, 6 Preferences.
struct paletteGroup {
  std::uint8_t value = 0;
  // The group's name in the current language; empty for any other value.
  std::string label() const;
};

// How a command's label answers a typed query, best first.
enum class paletteMatch : std::uint8_t {
  Exact,   // the label in some language, ignoring case, or an empty query
  Prefix,  // the label in some language begins with the query
  Loose,   // only the fuzzy, pinyin or group-name match
};

struct paletteCommand {
  paletteGroup group;
  // Also the command's identity in the recent list.
  std::string label;
  // The label in the catalogue's other languages: typed in full or as a
  // beginning, it finds the command too.
  std::vector<std::string> otherLabels;
  // A shortcut or a folder path, shown at the right of the row.
  std::string hint;
  // Why the command is disabled, shown in place of the hint.
  std::string reason;
  // An icon name of the design system; empty for none.
  std::string icon;
  // A command without an action is disabled.
  std::function<void()> run;
  // Running it changes the repository (directly or after a confirmation), so
  // a loose match alone never runs it from Enter.
  bool changesRepository = false;

  bool enabled() const { return static_cast<bool>(run); }
  // The query is trimmed and lower-cased by the caller.
  bool matches(const std::string& query) const;
  // How well a trimmed, lower-cased query names it; Loose also when it does
  // not match at all.
  paletteMatch matchOf(const std::string& query) const;
};

}  // namespace fq::views
