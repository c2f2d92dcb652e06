// The command palette: row layout, recent picks, selection moves and the dialog.
#include "views/pages/palette.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>

#include "base/text.h"
#include "config/settings.h"
#include "locales/catalog_gen.h"
#include "pinyin/pinyin.h"
#include "views/ui/diff_find.h"
#include "views/ui/icons.h"
#include "views/ui/modal.h"
#include "views/ui/select_list.h"
#include "views/ui/widgets.h"

namespace fq::views {

// [SECTION] Rows

std::vector<paletteCommand> recentPaletteCommands(const std::vector<paletteCommand>& commands,
                                                  const std::vector<std::string>& recent, int limit) {
  std::vector<paletteCommand> out;
  // A limit of zero or less gives nothing, so the size check after each push below can rely on a
  // limit of at least 1.
  if (limit <= 0 || commands.empty() || recent.empty()) return out;
  // Later entries overwrite earlier ones: the last command of a label is found.
  std::map<std::string_view, const paletteCommand*> byLabel;
  // The keys are views into the labels of `commands`, and the values point at its elements, so the
  // vector must stay untouched while the map is in use.
  for (const paletteCommand& c : commands) byLabel[c.label] = &c;
  std::set<std::string_view> taken;
  for (const std::string& label : recent) {
    auto it = byLabel.find(label);
    // Labels without a command and repeats are skipped without using up the limit: with limit 2,
    // recent A, Gone, A, B gives A and B as long as both are in the table.
    if (it == byLabel.end() || !taken.insert(it->first).second) continue;
    out.push_back(*it->second);
    if (static_cast<int>(out.size()) >= limit) break;
  }
  return out;
}

std::vector<paletteRow> layoutPaletteRows(const std::vector<paletteCommand>& commands,
                                          const std::vector<std::string>& recent, const std::string& query) {
  // A query of nothing but blanks is trimmed to an empty one, so it shows the Recent section and
  // the groups in their plain order.
  const std::string q = lowerText(base::TrimSpace(query));
  // A group's name reads the same for each of its commands.
  std::array<bool, kPaletteGroups> groupMatches{};
  if (!q.empty())
    for (int g = 0; g < kPaletteGroups; ++g)
      groupMatches[static_cast<size_t>(g)] = pinyin::Match(paletteGroupLabel(static_cast<paletteGroup>(g)), q);
  // Pointers into `commands`, so that sorting moves small records and a command is copied only
  // once it becomes a row.
  struct kept {
    const paletteCommand* cmd;
    paletteMatch match;
  };
  std::vector<kept> keep;
  // The group's own match is handed in, so a command can be judged by its group's name as well as
  // by its own text; None drops it.
  for (const paletteCommand& c : commands)
    if (const paletteMatch m = c.matchOf(q, groupMatches[static_cast<size_t>(c.group)]); m != paletteMatch::None)
      keep.push_back({&c, m});
  std::vector<paletteRow> rows;
  if (keep.empty()) return rows;
  std::set<std::string> shown;
  if (q.empty()) {
    // Recent picks are looked up among the kept commands only, so a command that was dropped above
    // can't come back through the recent list.
    std::vector<paletteCommand> keptCopy;
    keptCopy.reserve(keep.size());
    for (const kept& k : keep) keptCopy.push_back(*k.cmd);
    std::vector<paletteCommand> picked = recentPaletteCommands(keptCopy, recent, kPaletteRecentShown);
    if (!picked.empty()) {
      rows.push_back({locales::WorkbenchPaletteGroupRecent(), {}});
      for (paletteCommand& c : picked) {
        // The label has to be read before the next line moves the command away.
        shown.insert(c.label);
        rows.push_back({"", std::move(c)});
      }
    }
  }
  // A label that says what was typed leads, and its group with it; the rest
  // keep their table order behind it.
  std::stable_sort(keep.begin(), keep.end(), [](const kept& a, const kept& b) { return a.match < b.match; });
  // Each group that kept a command is listed once, so every group sorted below has at least one
  // entry in `keep`.
  std::vector<paletteGroup> groups;
  for (const kept& k : keep)
    if (std::find(groups.begin(), groups.end(), k.cmd->group) == groups.end()) groups.push_back(k.cmd->group);
  std::stable_sort(groups.begin(), groups.end(), [&](paletteGroup a, paletteGroup b) {
    if (q.empty()) return a < b;
    // `keep` is already sorted by match, so the first entry of a group is its best one. The search
    // can't hit the end, because the groups were collected from `keep`; sorting the groups before
    // `keep` would break this.
    auto best = [&](paletteGroup g) {
      return std::find_if(keep.begin(), keep.end(), [g](const kept& k) { return k.cmd->group == g; })->match;
    };
    // Groups with an equal best match fall back to enum order. If one group holds an exact label
    // and an earlier one only loose matches, the exact one goes first.
    return best(a) != best(b) ? best(a) < best(b) : a < b;
  });
  for (paletteGroup g : groups) {
    // The header waits for the first row that is really shown, so a group whose commands all sit
    // under Recent leaves no empty section.
    bool headed = false;
    for (const kept& k : keep) {
      // `shown` is filled for an empty query only. It compares labels, so several commands sharing
      // a label under Recent are all left out here.
      if (k.cmd->group != g || shown.count(k.cmd->label)) continue;
      if (!headed) {
        rows.push_back({paletteGroupLabel(g), {}});
        headed = true;
      }
      // The match travels with the row, because paletteEnterRuns later decides by it whether one
      // Enter is enough.
      rows.push_back({"", *k.cmd, k.match});
    }
  }
  return rows;
}

bool paletteEnterRuns(const paletteRow& row, bool moved) {
  if (row.isHeader() || !row.cmd.enabled()) return false;
  // Only one combination holds Enter back: a repository-changing command, matched loosely, with
  // the selection not moved. Any one of the three being otherwise lets it run.
  return moved || !row.cmd.changesRepository || row.match != paletteMatch::Loose;
}

paletteEnterNote paletteEnterNoteFor(const paletteRow& row, bool moved, bool armed) {
  // A moved selection needs no note, since Enter runs the row then; a header or disabled row gets
  // none because Enter does nothing there.
  if (row.isHeader() || !row.cmd.enabled() || moved) return paletteEnterNote::None;
  if (armed) return paletteEnterNote::Again;
  return paletteEnterRuns(row, false) ? paletteEnterNote::None : paletteEnterNote::Twice;
}

namespace {

// The callbacks hold `rows` by reference: the vector must outlive the result, and a new layout in
// between changes what they answer.
SelectListRows listRowsOf(const std::vector<paletteRow>& rows) {
  SelectListRows r;
  r.count = rows.size();
  // The prefixes keep a header and a command with the same text from sharing a key.
  r.key = [&rows](size_t i) {
    if (i >= rows.size()) return std::to_string(i);
    return rows[i].isHeader() ? "h:" + rows[i].header : "c:" + rows[i].cmd.label;
  };
  r.label = [&rows](size_t i) {
    if (i >= rows.size()) return std::string();
    return rows[i].isHeader() ? rows[i].header : rows[i].cmd.label;
  };
  r.header = [&rows](size_t i) { return i < rows.size() && rows[i].isHeader(); };
  return r;
}

// Walks from `from` in the direction of `step` (1 or -1) and gives the first command row, or -1
// when it runs off either end. A start outside the rows is allowed and also gives -1.
int firstCommandRow(const std::vector<paletteRow>& rows, int from, int step) {
  for (int i = from; i >= 0 && i < static_cast<int>(rows.size()); i += step)
    if (!rows[static_cast<size_t>(i)].isHeader()) return i;
  return -1;
}

}  // namespace

void snapPaletteSelection(int& selected, const std::vector<paletteRow>& rows) {
  const int n = static_cast<int>(rows.size());
  if (n == 0) {
    selected = 0;
    return;
  }
  // An index left over from a longer list goes back to the first command rather than to the
  // nearest row.
  if (selected < 0 || selected >= n) {
    selected = std::max(firstCommandRow(rows, 0, 1), 0);
    return;
  }
  if (!rows[static_cast<size_t>(selected)].isHeader()) return;
  // From a header the search goes down first, into the section it heads, and up only if nothing
  // follows. With header, command, header, command, a selection of 2 becomes 3.
  int at = firstCommandRow(rows, selected + 1, 1);
  if (at < 0) at = firstCommandRow(rows, selected - 1, -1);
  selected = std::max(at, 0);
}

int movePaletteRowSelection(int& selected, const std::vector<paletteRow>& rows, int steps) {
  if (rows.empty()) {
    selected = 0;
    return selected;
  }
  // Starts from a command row even if the rows changed since the last move; with `steps` 0 this is
  // all that happens.
  snapPaletteSelection(selected, rows);
  // The list's own gestures, so the field's arrows and the list's agree.
  const SelectListRows list = listRowsOf(rows);
  // A throwaway set for the binding, so these moves leave the palette's own `paletteChosen` alone.
  std::set<std::string> chosen;
  const SelectListBinding b{&selected, &chosen, nullptr};
  for (int i = 0; i < std::abs(steps); ++i)
    if (!listMove(b, list, steps > 0 ? ListMove::Down : ListMove::Up, 1, false)) break;
  return selected;
}

float paletteListHeight(const std::vector<paletteRow>& rows) {
  // The 12 is the list's padding, 6 above and 6 below, as set in commandPalette. One header and
  // three commands give 12 + 22 + 108 = 142; two headers and ten commands would give 416 and are
  // held at 340.
  float h = 12;
  for (const paletteRow& r : rows) h += r.isHeader() ? kPaletteHeaderHeight : kPaletteRowHeight;
  return std::min(kPaletteListMaxHeight, h);
}

std::pair<float, float> palettePanelBox(float windowWidth) {
  // A window 1280 wide gives left 360 and width 560. At 400 the centred edge would be -80, so left
  // is 16 and the width 344. The same limits are set in the OverlayStyle of commandPalette and
  // must change together.
  return {std::max(16.f, (windowWidth - kPaletteWidth) / 2), std::min(kPaletteWidth, windowWidth * 0.86f)};
}

paletteCounts countPaletteChanges(const std::vector<model::Change>& changes, bool stagedOnly, bool includeUntracked) {
  paletteCounts n;
  for (const model::Change& c : changes) {
    // Counted before the conflict test, so an untracked change counts here even when it conflicts;
    // conflicts enter neither of the other two counts.
    if (c.Untracked) ++n.untracked;
    if (c.Conflict) continue;
    if (c.Unstaged) ++n.unstaged;
    // With `stagedOnly` the untracked option plays no part. A change both staged and unstaged adds
    // to `unstaged` and `stashable` alike.
    if (stagedOnly ? c.Staged : (includeUntracked || !c.Untracked)) ++n.stashable;
  }
  return n;
}

// [SECTION] State

void CommandPalette::openPalette() {
  // Only state is set here; the rows are laid out again when the dialog is next drawn.
  paletteOpen = true;
  paletteQuery.clear();
  // Row 0 may be a header; the snap in commandPalette moves the selection on to the first command.
  paletteSelected = 0;
  paletteMoved = false;
  paletteArmed = false;
  paletteFocus = true;
  win->redraw();
}

const paletteCounts& CommandPalette::countsFor(const model::Worktree& status, bool stagedOnly, bool includeUntracked) {
  // The status is told apart by address, number of changes and scan time, not by content. Code
  // that alters a status in place must change one of these, or the old counts are returned.
  const countsKey key{&status, status.Changes.size(), status.ScannedAt.time_since_epoch().count(), stagedOnly,
                      includeUntracked};
  if (!countsValid_ || !(key == countsFor_)) {
    counts_ = countPaletteChanges(status.Changes, stagedOnly, includeUntracked);
    countsFor_ = key;
    countsValid_ = true;
  }
  // The reference is to the single cached result, so a later call with another status or other
  // options overwrites it. Copy the counts to compare two sets.
  return counts_;
}

void CommandPalette::layOutRows() {
  const paletteTableView table = paletteTableFace->paletteTable();
  const std::vector<std::string>& recent = win->storedSettings().General.PaletteRecent;
  // `laidOut_` covers the first call, when a generation of 0, an empty query and an empty recent
  // list would equal the initial values and leave the rows unbuilt.
  if (laidOut_ && table.generation == laidGeneration_ && paletteQuery == laidQuery_ && recent == laidRecent_) return;
  rows = layoutPaletteRows(table.commands, recent, paletteQuery);
  // The tops are made together with the rows and must use the same two heights as
  // paletteListHeight, or the drawn list and its size drift apart.
  rowTops_ = rowTops(rows.size(), [this](size_t i) {
    return rows[i].isHeader() ? kPaletteHeaderHeight : kPaletteRowHeight;
  });
  ++rowLayouts;
  laidOut_ = true;
  laidGeneration_ = table.generation;
  laidQuery_ = paletteQuery;
  laidRecent_ = recent;
}

void CommandPalette::recordPaletteRecent(const std::string& label) {
  const std::string v = base::TrimSpaceCopy(label);
  if (v.empty()) return;
  // The label is captured by value, so the update doesn't depend on the caller's string.
  win->updateSettings([v](config::Settings& s) -> Err {
    s.General.PaletteRecent = config::RememberPaletteRecent(s.General.PaletteRecent, v);
    return nullptr;
  });
}

bool CommandPalette::runSelectedCommand() {
  if (paletteSelected < 0 || paletteSelected >= static_cast<int>(rows.size())) return false;
  const paletteRow& row = rows[static_cast<size_t>(paletteSelected)];
  if (row.isHeader() || !row.cmd.enabled()) return false;
  // The row goes with the next layout: keep what runs.
  const std::string label = row.cmd.label;
  const std::function<void()> run = row.cmd.run;
  // Closed before the command runs, so a command that opens the palette again finds its opening
  // kept.
  paletteOpen = false;
  paletteQuery.clear();
  recordPaletteRecent(label);
  run();
  win->redraw();
  return true;
}

// [SECTION] Drawing

namespace {

// A key chip such as "Esc" or a shortcut: monospace text on the chrome colour.
void keyChip(ImDrawList* dl, ImVec2 at, const std::string& text, Color c) {
  const ImVec2 ts = textSize(text, 9.5f, Stack::Mono);
  // The text sits 4 in from each side and 1 from top and bottom. keyChipWidth adds the same 8, and
  // callers place the chip by it.
  dl->AddRectFilled(at, ImVec2(at.x + ts.x + 8, at.y + ts.y + 2), col(frame().pal.Chrome), 3);
  drawTextAt(dl, ImVec2(at.x + 4, at.y + 1), text, 9.5f, c, Stack::Mono);
}

float keyChipWidth(const std::string& text) { return textSize(text, 9.5f, Stack::Mono).x + 8; }

}  // namespace

void CommandPalette::commandPalette() {
  if (!paletteOpen) return;
  const designPalette& p = frame().pal;
  const softAccent soft(frame().theme, p);

  OverlayStyle st;
  st.width = kPaletteWidth;
  st.maxWidthShare = 0.86f;
  st.top = kPaletteTop;
  st.minLeft = 16;
  st.radius = 10;
  st.shadowDY = 18;
  st.shadowBlur = 48;
  st.shadowSpread = -12;
  overlay("commandPalette", paletteOpen, st, [&] {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    const ImGuiIO& io = ImGui::GetIO();
    const bool plain = !io.KeyCtrl && !io.KeyShift && !io.KeyAlt && !io.KeySuper;
    auto pressed = [](ImGuiKey k, bool repeat) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(k), repeat); };

    // Search row: magnifier, field, the Esc chip, a bottom border.
    const std::string esc = "Esc";
    const float chipW = keyChipWidth(esc);
    const float rowH = 10 + 18 + 10;
    drawIcon(dl, "iconSearch", ImVec2(origin.x + 12, origin.y + (rowH - 14) / 2), 14, col(p.TextMuted));
    ImGui::SetCursorScreenPos(ImVec2(origin.x + 12 + 14 + 8, origin.y + 10));
    bool edited = false, down = false, up = false, enter = false;
    {
      FontScope font(Stack::UI, 13);
      ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
      ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
      // What is left beside the margins, the icon and the chip: with w 560 and a chip 30 wide, 560
      // - 54 - 30 = 476. It never goes under 40.
      ImGui::SetNextItemWidth(std::max(40.f, w - 12 - 14 - 8 - 8 - chipW - 12));
      if (paletteFocus) {
        // A field still active keeps its own copy of the text: an opening
        // while it edits must start from the cleared query.
        ImGui::ClearActiveID();
        // Applies to the next widget submitted, so it has to come before the input field.
        ImGui::SetKeyboardFocusHere();
        paletteFocus = false;
      }
      // The field reverts its text on Escape; the query stays until the next opening.
      const bool escape = pressed(ImGuiKey_Escape, false);
      const std::string before = escape ? paletteQuery : std::string();
      const std::string& hint = locales::WorkbenchCommandSearch();
      ImGui::InputTextWithHint("##palette-query", hint.c_str(), &paletteQuery);
      if (escape) paletteQuery = before;
      // These item queries ask about the last widget, so nothing may be submitted between the
      // field and them.
      edited = ImGui::IsItemEdited();
      // Enter deactivates the field in the very frame it is pressed; testing only for an active
      // field would lose that key.
      const bool active = ImGui::IsItemActive() || ImGui::IsItemDeactivated();
      if (active && plain) {
        down = pressed(ImGuiKey_DownArrow, true);
        up = pressed(ImGuiKey_UpArrow, true);
        // No key repeat, unlike the arrows: holding Enter down must not count as both the first
        // and the second press.
        enter = pressed(ImGuiKey_Enter, false) || pressed(ImGuiKey_KeyPadEnter, false);
      }
      // Enter ends the field's edit: it keeps the focus while the palette stays.
      if (ImGui::IsItemDeactivated() && !ImGui::IsMouseClicked(0)) paletteFocus = true;
      ImGui::PopStyleVar();
      ImGui::PopStyleColor();
      if (win->probing())
        probeItem(locales::WorkbenchCommandPalette(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    }
    const float chipH = textSize(esc, 9.5f, Stack::Mono).y + 2;
    keyChip(dl, ImVec2(origin.x + w - 12 - chipW, origin.y + (rowH - chipH) / 2), esc, p.TextFaint);
    dl->AddLine(ImVec2(origin.x, origin.y + rowH - 0.5f), ImVec2(origin.x + w, origin.y + rowH - 0.5f), col(p.Border));
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + rowH));
    ImGui::Dummy(ImVec2(w, 0));

    // Comes after the field, so this frame's typing is already in the rows that the selection and
    // Enter work on.
    layOutRows();
    // Typing starts over at the first command and takes back an earlier move or first Enter, which
    // belonged to the old rows.
    if (edited) {
      paletteSelected = std::max(firstCommandRow(rows, 0, 1), 0);
      paletteMoved = false;
      paletteArmed = false;
    }
    if (down) movePaletteRowSelection(paletteSelected, rows, 1);
    if (up) movePaletteRowSelection(paletteSelected, rows, -1);
    if (down || up) paletteMoved = true;
    // Needed in frames without a key too, since the table or the recent list may have changed the
    // rows under the selection.
    snapPaletteSelection(paletteSelected, rows);
    // Without rows the snap leaves 0, which this bound rejects.
    if (enter && paletteSelected < static_cast<int>(rows.size())) {
      const paletteRow& row = rows[static_cast<size_t>(paletteSelected)];
      // A first Enter counts like a move. On a loosely matched, repository-changing row the first
      // press gives false and arms it, the second gives true and runs it.
      if (paletteEnterRuns(row, paletteMoved || paletteArmed)) {
        runSelectedCommand();
        // The palette can be open again here if the command reopened it; then drawing goes on.
        if (!paletteOpen) return;
      } else if (paletteEnterNoteFor(row, paletteMoved, false) == paletteEnterNote::Twice) {
        // The first Enter takes the row the query reached loosely; the row says the next one runs it.
        paletteArmed = true;
      }
    }
    const paletteRow* selectedRow =
        paletteSelected >= 0 && paletteSelected < static_cast<int>(rows.size()) ? &rows[static_cast<size_t>(paletteSelected)]
                                                                                : nullptr;
    // Worked out after Enter was handled, so the row changes from Twice to Again in the same frame
    // as the first press.
    const paletteEnterNote note =
        selectedRow ? paletteEnterNoteFor(*selectedRow, paletteMoved, paletteArmed) : paletteEnterNote::None;
    const std::string noteText = note == paletteEnterNote::Twice   ? locales::WorkbenchPaletteEnterTwice()
                                 : note == paletteEnterNote::Again ? locales::WorkbenchPaletteEnterAgain()
                                                                   : std::string();

    if (rows.empty()) {
      const std::string& text = locales::WorkbenchNoCommands();
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const ImVec2 ts = textSize(text, 12);
      const ImVec2 pos(at.x + std::max(10.f, (w - ts.x) / 2), at.y + 22);
      drawTextAt(dl, pos, text, 12, p.TextMuted);
      if (win->probing()) probeItem(text, pos, ImVec2(pos.x + ts.x, pos.y + ts.y));
      // Reserves the text with 22 above, where it was drawn, and 22 below.
      ImGui::Dummy(ImVec2(w, ts.y + 44));
      return;
    }

    const SelectListRows list = listRowsOf(rows);
    SelectListOptions opts;
    opts.rowHeight = kPaletteRowHeight;
    opts.tops = &rowTops_;
    opts.size = ImVec2(w, paletteListHeight(rows));
    opts.padding = ImVec4(6, 6, 6, 6);
    // A row is named only in a frame where typing or an arrow set the selection; otherwise -1, so
    // scrolling by hand isn't pulled back.
    opts.reveal = edited || down || up ? paletteSelected : -1;
    const SelectListResult res =
        selectList("##palette-list", {&paletteSelected, &paletteChosen, nullptr}, list, opts,
                   [&](const SelectListRow& r) {
                     ImDrawList* rdl = ImGui::GetWindowDrawList();
                     const paletteRow& row = rows[r.index];
                     if (row.isHeader()) {
                       // Later headers sit 4 lower within the same height, which sets their
                       // section apart without a second header size.
                       const float padTop = r.index == 0 ? 6 : 10;
                       drawTextAt(rdl, ImVec2(r.min.x + 10, r.min.y + padTop), row.header, 11, p.TextMuted, Stack::UI,
                                  Weight::SemiBold);
                       return;
                     }
                     const paletteCommand& c = row.cmd;
                     const bool on = c.enabled();
                     if (!on) {
                       // Takes the row's clicks, so a disabled command is neither selected nor run.
                       ImGui::InvisibleButton("##off", ImVec2(r.max.x - r.min.x, r.max.y - r.min.y));
                     }
                     // A disabled command doesn't light up under the mouse, but it does when
                     // selected, because the arrows can reach it.
                     if (r.selected || (r.hovered && on))
                       rdl->AddRectFilled(r.min, r.max, col(r.selected ? p.AccentSoft : p.SurfaceWarm), 6);
                     const Color primary = on ? p.Text : p.TextFaint, secondary = on ? p.TextMuted : p.TextFaint;
                     const float midY = (r.min.y + r.max.y) / 2;
                     float x = r.min.x + 8;
                     if (!c.icon.empty()) {
                       drawIcon(rdl, c.icon.c_str(), ImVec2(x, midY - 7), 14, col(secondary));
                     } else {
                       // The fallback glyph is centred in the same 14 wide slot as an icon, so the
                       // labels line up.
                       const ImVec2 gs = textSize("\u2726", 11);
                       drawTextAt(rdl, ImVec2(x + (14 - gs.x) / 2, midY - gs.y / 2), "\u2726", 11, secondary);
                     }
                     x += 14 + 9;
                     // `right` is the edge up to which the label may run. One item at most is
                     // placed there, in the order note, reason, hint, and each moves the edge left
                     // by its width and a gap of 9.
                     float right = r.max.x - 8;
                     if (r.selected && !noteText.empty()) {
                       const ImVec2 ns = textSize(noteText, 10.5f, Stack::UI, Weight::Medium);
                       // Capped at 60% of the free width and clipped, so the label keeps some
                       // room: with 500 free, a note of 400 is cut at 300.
                       const float nw = std::min(ns.x, (right - x) * 0.6f);
                       const ImVec2 at(right - nw, midY - ns.y / 2);
                       rdl->PushClipRect(ImVec2(right - nw, r.min.y), ImVec2(right, r.max.y), true);
                       drawTextAt(rdl, at, noteText, 10.5f, p.Text, Stack::UI, Weight::Medium);
                       rdl->PopClipRect();
                       if (win->probing()) probeItem("palette-note:" + noteText, at, ImVec2(at.x + nw, at.y + ns.y));
                       right -= nw + 9;
                     } else if (!c.reason.empty()) {
                       const ImVec2 rs = textSize(c.reason, 10);
                       const float rw = std::min(rs.x, (right - x) * 0.6f);
                       rdl->PushClipRect(ImVec2(right - rw, r.min.y), ImVec2(right, r.max.y), true);
                       drawTextAt(rdl, ImVec2(right - rw, midY - rs.y / 2), c.reason, 10, p.TextFaint);
                       rdl->PopClipRect();
                       right -= rw + 9;
                     } else if (!c.hint.empty()) {
                       const float hw = std::min(keyChipWidth(c.hint), (right - x) * 0.5f);
                       const float hh = textSize(c.hint, 9.5f, Stack::Mono).y + 2;
                       rdl->PushClipRect(ImVec2(right - hw, r.min.y), ImVec2(right, r.max.y), true);
                       keyChip(rdl, ImVec2(right - hw, midY - hh / 2), c.hint, secondary);
                       rdl->PopClipRect();
                       right -= hw + 9;
                     }
                     const ImVec2 ls = textSize(c.label, 12.5f);
                     // The max keeps the clip rectangle from turning inside out when the row is
                     // too narrow for its label.
                     rdl->PushClipRect(ImVec2(x, r.min.y), ImVec2(std::max(x, right), r.max.y), true);
                     drawTextAt(rdl, ImVec2(x, midY - ls.y / 2), c.label, 12.5f, primary);
                     rdl->PopClipRect();
                     if (win->probing()) probeItem("palette:" + c.label, r.min, r.max, on);
                   });
    if (res.clicked >= 0 && res.clicked < static_cast<int>(rows.size())) {
      const paletteRow& row = rows[static_cast<size_t>(res.clicked)];
      if (row.isHeader() || !row.cmd.enabled()) return;
      // runSelectedCommand works from `paletteSelected`, so the clicked row has to become the
      // selection first. A click runs at once, without the wait that Enter in the field may have.
      paletteSelected = res.clicked;
      runSelectedCommand();
      return;
    }
    if (res.submitted) runSelectedCommand();
  });
}

}  // namespace fq::views
