// The lists' row menus: opened by the pointer or the keyboard's menu keys,
// walked with the arrows, and never taller than the window.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "views/ui/select_list.h"

namespace fq::views {

// One entry of a context menu; an empty label is a separator.
struct MenuEntry {
  std::string Label;
  std::function<void()> Action;
};

// Opens the popup for the row the list named: at the pointer after a right
// click, below the row when a menu key asked.
void openRowMenu(const char* id, const SelectListResult& res);
// BeginPopup for a menu: sized to its entries but never past the window's
// work area, where it scrolls; opened by the keyboard, its first entry has
// the focus.
bool beginRowMenu(const char* id);
// One entry: chosen by the pointer, or by Space or Enter on the focused entry.
bool rowMenuEntry(const std::string& label, bool enabled = true);
// The entries (an empty label is a separator) with their probes; what the
// chosen one runs, for after the popup ends: it may open a dialog of its own.
std::function<void()> drawMenuEntries(const std::vector<MenuEntry>& entries, const std::string& probePrefix = "");
// A whole row menu: while the popup `id` is open, the entries `entries` makes
// (none closes it); what the chosen one runs, for after the popup ends.
std::function<void()> rowMenu(const char* id, const std::function<std::vector<MenuEntry>()>& entries,
                              const std::string& probePrefix = "");

}  // namespace fq::views
