// The shared multi-select list: its gestures and its virtualised drawing.
#include "views/ui/select_list.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include <imgui_internal.h>

#include "views/ui/glyphs.h"
#include "views/ui/widgets.h"

namespace fq::views {

// [SECTION] ListChoice

ListChoice& ListChoice::operator=(Keys keys) {
  // A pending run would hide the new keys, because keys() and chosenRow() look at run_ before
  // keys_.
  run_.reset();
  ends_.reset();
  keys_ = std::move(keys);
  return *this;
}

// Builds no keys: it copies the two row functions for keys() to call later. ends_ holds the same
// two numbers as the run but outlives it, so isRun() still recognises the range once the keys have
// been read.
void ListChoice::chooseRun(const SelectListRows& rows, int first, int last) {
  keys_.clear();
  run_ = run{first, last, rows.key, rows.header};
  ends_ = std::make_pair(first, last);
}

// While a run is pending only the index counts, and afterwards only the key. With a run 2..5 and a
// header at 4, row 5 is chosen and row 4 is not.
bool ListChoice::chosenRow(size_t index, const std::string& key) const {
  if (!run_) return keys_.count(key) > 0;
  const int i = static_cast<int>(index);
  return i >= run_->first && i <= run_->last && !(run_->header && run_->header(index));
}

// Const for callers, yet the first read after chooseRun() fills the mutable keys_ and drops the
// run; later reads return keys_ at once. ends_ stays, as the choice itself is unchanged.
const ListChoice::Keys& ListChoice::keys() const {
  if (!run_) return keys_;
  // Rows usually come in key order; a set built from a sorted run takes each
  // key at the end in constant time instead of searching for its place.
  std::vector<std::string> all;
  all.reserve(static_cast<size_t>(run_->last - run_->first + 1));
  for (int i = run_->first; i <= run_->last; ++i) {
    const size_t idx = static_cast<size_t>(i);
    if (!(run_->header && run_->header(idx))) all.push_back(run_->key(idx));
  }
  if (!std::is_sorted(all.begin(), all.end())) std::sort(all.begin(), all.end());
  keys_ = Keys(std::make_move_iterator(all.begin()), std::make_move_iterator(all.end()));
  run_.reset();
  return keys_;
}

// All three go together: a run left behind would keep empty() false, and ends_ left behind would
// make isRun() claim a range that is no longer chosen.
void ListChoice::clear() {
  run_.reset();
  ends_.reset();
  keys_.clear();
}

// A pending run is turned into keys first; otherwise the next keys() would overwrite keys_ and
// lose the inserted key.
void ListChoice::insert(const std::string& key) {
  (void)keys();
  // The keys may no longer match the run, so isRun() has to fail and the next range gesture has to
  // build its run anew.
  ends_.reset();
  keys_.insert(key);
}

// Returns 1 when the key was chosen and 0 when it was not, which listClick's toggle uses to decide
// whether to insert.
size_t ListChoice::erase(const std::string& key) {
  (void)keys();
  ends_.reset();
  return keys_.erase(key);
}

// [SECTION] gestures

namespace {

bool valid(const SelectListRows& rows, int i) { return i >= 0 && static_cast<size_t>(i) < rows.count; }
// Without a header function every row in range is an item. The range test comes first, so the
// header function is never asked about a row outside the list.
bool item(const SelectListRows& rows, int i) {
  return valid(rows, i) && !(rows.header && rows.header(static_cast<size_t>(i)));
}

// The nearest item from `from` walking by `step`, `from` included; -1 when none.
int nearestItem(const SelectListRows& rows, int from, int step) {
  // A start outside the rows ends the walk at once with -1; this is how Up from row 0 finds no
  // target.
  for (int i = from; valid(rows, i); i += step)
    if (item(rows, i)) return i;
  return -1;
}

// Takes the ends in either order and includes both: a = 5, b = 2 walks rows 2 to 5 and leaves out
// the headers among them.
std::set<std::string> rangeKeys(const SelectListRows& rows, int a, int b) {
  // Rows usually come in key order; a set built from a sorted run takes each
  // key at the end in constant time instead of searching for its place.
  std::vector<std::string> keys;
  keys.reserve(static_cast<size_t>(std::max(a, b) - std::min(a, b) + 1));
  for (int i = std::min(a, b); i <= std::max(a, b); ++i)
    if (item(rows, i)) keys.push_back(rows.key(static_cast<size_t>(i)));
  if (!std::is_sorted(keys.begin(), keys.end())) std::sort(keys.begin(), keys.end());
  return std::set<std::string>(std::make_move_iterator(keys.begin()), std::make_move_iterator(keys.end()));
}

// Prefers the stored anchor, then the current row, then `fallback`. Each stored index must still
// be an item, so an anchor of -1, on a header or past the end of a shortened list is passed over.
int anchorOf(const SelectListBinding& b, const SelectListRows& rows, int fallback) {
  if (b.anchor && item(rows, *b.anchor)) return *b.anchor;
  if (item(rows, *b.selected)) return *b.selected;
  return fallback;
}

// Selects `target`, extending from the anchor or choosing it alone.
bool moveTo(const SelectListBinding& b, const SelectListRows& rows, int target, bool extend) {
  const int before = *b.selected;
  std::set<std::string> next;
  if (extend && b.choice) {
    // Has to run before *b.selected is overwritten, because without a usable anchor the old
    // current row starts the range.
    const int a = anchorOf(b, rows, target);
    // Stored so that the next extension starts from the same row: from anchor 2, a target of 6
    // gives 2..6, and a following target of 4 shrinks it to 2..4.
    if (b.anchor) *b.anchor = a;
    const int first = std::min(a, target), last = std::max(a, target);
    const bool same = b.choice->isRun(first, last);
    // A repeated gesture on the same range keeps the keys already read instead of building them
    // again.
    if (!same) b.choice->chooseRun(rows, first, last);
    *b.selected = target;
    return before != target || !same;
  }
  // Only a binding with `chosen` gets here; extending a `choice` has returned above.
  if (extend) {
    const int a = anchorOf(b, rows, target);
    if (b.anchor) *b.anchor = a;
    next = rangeKeys(rows, a, target);
  } else {
    if (b.anchor) *b.anchor = target;
    next = {rows.key(static_cast<size_t>(target))};
  }
  *b.selected = target;
  if (b.choice) {
    // `next` holds exactly one key here, since a `choice` reaches this point only without extend.
    // The comparison must come before the move below empties `next`.
    const bool changed = before != target || !b.choice->isOnly(*next.begin());
    *b.choice = std::move(next);
    return changed;
  }
  // Compared before the swap, so a large choice is never copied.
  const bool changed = before != target || next != *b.chosen;
  *b.chosen = std::move(next);
  return changed;
}

}  // namespace

bool listClick(const SelectListBinding& b, const SelectListRows& rows, int index, bool ctrl, bool shift) {
  if (!item(rows, index)) return false;
  // Shift wins when both modifiers are held; only Ctrl alone goes on to the toggle.
  if (shift || !ctrl) return moveTo(b, rows, index, shift);
  const std::string key = rows.key(static_cast<size_t>(index));
  // `auto&` lets one body serve both ListChoice and std::set. With nothing chosen and row 2
  // current, Ctrl+click on row 5 chooses 2 and 5; a second one on row 5 leaves 2.
  auto toggle = [&](auto& chosen) {
    // A Ctrl+click after a plain selection keeps that row chosen beside the new one.
    if (chosen.empty() && item(rows, *b.selected) && *b.selected != index)
      chosen.insert(rows.key(static_cast<size_t>(*b.selected)));
    if (!chosen.erase(key)) chosen.insert(key);
  };
  if (b.choice) {
    toggle(*b.choice);
  } else {
    toggle(*b.chosen);
  }
  *b.selected = index;
  // The anchor moves even when the click removed the row, so a following Shift gesture extends
  // from here.
  if (b.anchor) *b.anchor = index;
  return true;
}

bool listMove(const SelectListBinding& b, const SelectListRows& rows, ListMove move, int page, bool shift) {
  const int n = static_cast<int>(rows.count);
  if (n == 0) return false;
  // A current row outside the list counts as -1, from which Down starts its search at row 0.
  const int from = valid(rows, *b.selected) ? *b.selected : -1;
  page = std::max(page, 1);
  int target = -1;
  switch (move) {
    case ListMove::Up: target = from < 0 ? nearestItem(rows, 0, 1) : nearestItem(rows, from - 1, -1); break;
    case ListMove::Down: target = nearestItem(rows, from + 1, 1); break;
    case ListMove::Home: target = nearestItem(rows, 0, 1); break;
    case ListMove::End: target = nearestItem(rows, n - 1, -1); break;
    case ListMove::PageUp: {
      const int at = std::max(from - page, 0);
      target = nearestItem(rows, at, 1);
      // The first search walks down from the landing row, back towards the current one. If that
      // finds nothing, or overshoots a current row that is not an item, the search goes up
      // instead. The from >= 0 test keeps the first result when there is no current row.
      if (target < 0 || (from >= 0 && target > from)) target = nearestItem(rows, at, -1);
      break;
    }
    case ListMove::PageDown: {
      // From row 3 with page 10 in 20 rows this lands on 13; if 13 is a header, the upward search
      // settles on 12 when that is an item.
      const int at = std::min(from + page, n - 1);
      target = nearestItem(rows, at, -1);
      if (target < 0 || target < from) target = nearestItem(rows, at, 1);
      break;
    }
  }
  if (target < 0) return false;
  return moveTo(b, rows, target, shift);
}

// Changes only what is chosen: the current row and the anchor stay where they are.
bool listChooseAll(const SelectListBinding& b, const SelectListRows& rows) {
  if (b.choice) {
    const int first = nearestItem(rows, 0, 1), last = nearestItem(rows, static_cast<int>(rows.count) - 1, -1);
    // No rows, or headers only: choosing all then means choosing nothing, which is a change only
    // if something was chosen.
    if (first < 0) {
      if (b.choice->empty()) return false;
      b.choice->clear();
      return true;
    }
    if (b.choice->isRun(first, last)) return false;
    b.choice->chooseRun(rows, first, last);
    return true;
  }
  std::set<std::string> all = rows.count ? rangeKeys(rows, 0, static_cast<int>(rows.count) - 1) : std::set<std::string>{};
  if (all == *b.chosen) return false;
  *b.chosen = std::move(all);
  return true;
}

// Heights 20, 30 and 10 give 0, 20, 50, 60; no rows give the single entry 0.
std::vector<float> rowTops(size_t count, const std::function<float(size_t)>& height) {
  std::vector<float> tops(count + 1, 0.f);
  for (size_t i = 0; i < count; ++i) tops[i + 1] = tops[i] + height(i);
  return tops;
}

size_t rowAt(const std::vector<float>& tops, float y) {
  if (tops.size() < 2) return 0;
  // Finds the first row whose end lies beyond y, so a boundary belongs to the row below it. With
  // tops 0, 20, 50, 60, y = 20 gives row 1 and y = 60 is clamped to row 2. The tops must not
  // decrease.
  auto it = std::upper_bound(tops.begin() + 1, tops.end(), y);
  return std::min(static_cast<size_t>(it - tops.begin()) - 1, tops.size() - 2);
}

bool menuKeyPressed() {
  const ImGuiIO& io = ImGui::GetIO();
  // Ctrl is not tested here; selectList checks it before calling.
  if (io.KeyAlt || io.KeySuper) return false;
  if (ImGui::IsKeyPressed(kKeyMenu, false) && !io.KeyShift) return true;
  return io.KeyShift && ImGui::IsKeyPressed(kKeyF10, false);
}

SelectListResult selectList(const char* id, const SelectListBinding& b, const SelectListRows& rows,
                            const SelectListOptions& opts, const std::function<void(const SelectListRow&)>& drawRow) {
  SelectListResult res;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  // The list's own keys, not ImGui's navigation, move through it.
  const bool tall = opts.tops && opts.tops->size() == rows.count + 1;
  ImGui::BeginChild(id, opts.size, false,
                    ImGuiWindowFlags_NoNavInputs | (opts.contentWidth > 0 ? ImGuiWindowFlags_HorizontalScrollbar : 0));
  if (opts.takeFocus) {
    // A text box of a sibling pane stays active across a change of focus
    // inside one window: the keys would still type into it.
    if (ImGui::GetActiveID() != 0) ImGui::ClearActiveID();
    ImGui::SetWindowFocus();
  }
  ImGuiIO& io = ImGui::GetIO();
  ImGuiStorage* store = ImGui::GetStateStorage();
  // Taken outside the rows' PushID, so the row that starts a drag and the code that ends it share
  // one slot. It stores index + 1, leaving the default 0 to mean no drag.
  const ImGuiID dragKey = ImGui::GetID("##drag-from");
  const float rowH = opts.rowHeight;
  const float padTop = opts.padding.x, padRight = opts.padding.y, padBottom = opts.padding.z, padLeft = opts.padding.w;
  const float width = std::max(std::max(ImGui::GetContentRegionAvail().x, opts.contentWidth) - padLeft - padRight, 1.f);
  // `tall` holds only when there are count + 1 tops, so heightOf can read i + 1 for the last row;
  // tops of another size are ignored in favour of rowHeight.
  auto rowTop = [&](int i) { return tall ? (*opts.tops)[static_cast<size_t>(i)] : static_cast<float>(i) * rowH; };
  auto heightOf = [&](int i) { return tall ? rowTop(i + 1) - rowTop(i) : rowH; };
  if (padTop > 0) ImGui::Dummy(ImVec2(0, padTop));
  const ImVec2 top = ImGui::GetCursorScreenPos();

  // Rows of one height go through the clipper; rows of their own heights are
  // found by their running tops, which is the same work per frame.
  ListClipper clipper;
  int tallStart = 0, tallEnd = 0;
  bool tallStep = false;
  if (tall && rows.count > 0) {
    // Scroll positions include the top padding but tops do not: with padding 8 and scroll 108, the
    // view starts at 100.
    const float y0 = ImGui::GetScrollY() - padTop, y1 = y0 + ImGui::GetWindowHeight();
    tallStart = static_cast<int>(rowAt(*opts.tops, std::max(y0, 0.f)));
    tallEnd = std::min(static_cast<int>(rowAt(*opts.tops, std::max(y1, 0.f))) + 1, static_cast<int>(rows.count));
    ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + rowTop(tallStart)));
  } else if (!tall) {
    clipper.Begin(static_cast<int>(rows.count), rowH);
  }
  // Gives tall rows the clipper's loop shape with a single pass: true the first time, false the
  // second.
  auto step = [&]() {
    if (!tall) return clipper.Step();
    tallStep = !tallStep;
    return tallStep;
  };
  while (step()) {
    const int first = tall ? tallStart : clipper.DisplayStart, last = tall ? tallEnd : clipper.DisplayEnd;
    if (first < last) {
      // The clipper may hand out several ranges, which are merged into one span. The first is
      // taken as it is, because a minimum with the initial 0 would always give 0.
      res.firstShown = res.endShown > res.firstShown ? std::min(res.firstShown, first) : first;
      res.endShown = std::max(res.endShown, last);
    }
    for (int i = first; i < last; ++i) {
      const float rowH = heightOf(i);
      const size_t idx = static_cast<size_t>(i);
      const ImVec2 start = ImGui::GetCursorScreenPos();
      const ImVec2 min(start.x + padLeft, start.y);
      const ImVec2 max(min.x + width, min.y + rowH);
      // Identified by key rather than index, so a pressed row keeps its ImGui state when rows
      // shift; keys therefore need to be unique.
      ImGui::PushID(rows.key(idx).c_str());
      const ImGuiID rowID = ImGui::GetID("##row");
      ImGui::SetCursorScreenPos(min);
      ImGui::InvisibleButton("##row", ImVec2(width, rowH), ImGuiButtonFlags_MouseButtonLeft);
      ImGui::SetItemAllowOverlap();
      if (opts.reorder && ImGui::IsItemActivated()) store->SetInt(dragKey, i + 1);
      // Read before drawRow, whose widgets would replace the button as ImGui's last item.
      const bool deactivated = ImGui::IsItemDeactivated();
      SelectListRow row;
      row.index = idx;
      row.min = min;
      row.max = max;
      row.selected = *b.selected == i;
      row.chosen = b.choice ? b.choice->chosenRow(idx, rows.key(idx)) : b.chosen->count(rows.key(idx)) > 0;
      row.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenOverlapped);
      ImGui::SetCursorScreenPos(min);
      if (drawRow) drawRow(row);
      // Widgets drawn inside the row come later and take the click first.
      const bool rowHot = ImGui::GetHoveredID() == rowID || (row.hovered && ImGui::GetHoveredID() == 0);
      if (rowHot && ImGui::IsMouseClicked(0)) {
        const bool ctrl = io.KeyCtrl, shift = io.KeyShift;
        if (!ctrl && !shift) res.clicked = i;
        res.selectionChanged |= listClick(b, rows, i, ctrl, shift);
      }
      if (opts.doubleClickSubmits && rowHot && ImGui::IsMouseDoubleClicked(0) && item(rows, i)) res.submitted = true;
      if (row.hovered && ImGui::IsMouseClicked(1)) res.context = i;
      if (opts.reorder && deactivated) {
        const int from = store->GetInt(dragKey, 0) - 1;
        // Tall rows clamp a drop outside the list to the first or last row. Equal rows use floor,
        // so 5 pixels above the top gives -1, which valid() rejects, where truncation would give
        // row 0.
        const int to = tall ? static_cast<int>(rowAt(*opts.tops, io.MousePos.y - top.y))
                            : static_cast<int>(std::floor((io.MousePos.y - top.y) / rowH));
        if (from >= 0 && valid(rows, to) && to != from) res.moved = std::make_pair(from, to);
        store->SetInt(dragKey, 0);
      }
      if (rows.label) probeItem(rows.label(idx), min, max);
      ImGui::PopID();
      // Set from the row's own start, so the next row's place does not depend on where drawRow
      // left the cursor.
      ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + rowH));
    }
    if (last >= static_cast<int>(rows.count)) res.endInView = true;
  }
  if (tall) {
    // Only visible rows were submitted; ending at the total height gives the scrollbar its full
    // range.
    ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + rowTop(static_cast<int>(rows.count))));
    ImGui::Dummy(ImVec2(opts.contentWidth, 0));
  } else {
    clipper.End();
    if (opts.contentWidth > 0) ImGui::Dummy(ImVec2(opts.contentWidth, 0));
  }
  if (padBottom > 0) ImGui::Dummy(ImVec2(0, padBottom));

  auto scrollTo = [&](int i) {
    const float y = padTop + rowTop(i), h = heightOf(i);
    if (y < ImGui::GetScrollY()) ImGui::SetScrollY(y);
    else if (y + h > ImGui::GetScrollY() + ImGui::GetWindowHeight())
      ImGui::SetScrollY(y + h - ImGui::GetWindowHeight());
  };
  res.focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_ChildWindows);
  if (res.focused && !io.KeyAlt) {
    auto pressed = [](ImGuiKey k) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(k), true); };
    // One row less than fits, so a page move keeps a row in common: height 240 with rows of 24
    // gives 9. Tall rows use rowHeight as an estimate.
    const int page = std::max(static_cast<int>(ImGui::GetWindowHeight() / rowH) - 1, 1);
    const bool shift = io.KeyShift;
    std::optional<ListMove> move;
    const bool textArrows = shift && opts.textKeys;
    if (!io.KeyCtrl) {
      if (!textArrows && pressed(ImGuiKey_UpArrow)) move = ListMove::Up;
      else if (!textArrows && pressed(ImGuiKey_DownArrow)) move = ListMove::Down;
      else if (pressed(ImGuiKey_Home)) move = ListMove::Home;
      else if (pressed(ImGuiKey_End)) move = ListMove::End;
      else if (pressed(ImGuiKey_PageUp)) move = ListMove::PageUp;
      else if (pressed(ImGuiKey_PageDown)) move = ListMove::PageDown;
      // Enter submits once per press: a held key must not open a row, or
      // toggle a folder, again with every repeat.
      auto pressedOnce = [](ImGuiKey k) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(k), false); };
      if (!shift && (pressedOnce(ImGuiKey_Enter) || pressedOnce(ImGuiKey_KeyPadEnter)) && item(rows, *b.selected))
        res.submitted = true;
    } else if (!shift && !opts.textKeys && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_A), false)) {
      res.selectionChanged |= listChooseAll(b, rows);
    }
    if (move && listMove(b, rows, *move, page, shift)) {
      res.selectionChanged = true;
      scrollTo(*b.selected);
    }
    if (!io.KeyCtrl && menuKeyPressed() && item(rows, *b.selected)) {
      const int i = *b.selected;
      res.context = i;
      // Below the row where the scroll that brings it into view leaves it.
      const float y = padTop + rowTop(i), h = heightOf(i), winH = ImGui::GetWindowHeight();
      // SetScrollY takes effect on a later frame, so the coming scroll is worked out here. In a
      // window 100 high at scroll 0, a row at 120 of height 24 leads to scroll 44, and its bottom
      // lands at 100.
      float scroll = ImGui::GetScrollY();
      if (y < scroll) scroll = y;
      else if (y + h > scroll + winH) scroll = y + h - winH;
      scrollTo(i);
      res.contextAt = ImVec2(top.x + padLeft + 12, ImGui::GetWindowPos().y + y + h - scroll);
      res.contextHeight = h;
    }
  }
  // Comes after the keys, so its scroll request replaces theirs when both make one in the same
  // frame.
  if (opts.reveal >= 0 && static_cast<size_t>(opts.reveal) < rows.count) scrollTo(opts.reveal);
  // ImGui requires EndChild whatever BeginChild returned. The style variables were pushed before
  // the child began, so they are popped after it ends.
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  return res;
}

}  // namespace fq::views
