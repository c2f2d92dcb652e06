// The shared multi-select list: one virtualised list widget for the changes,
// diff, history, branches and stashes lists and the tool panels.
//
// Bound to a selected index, a set of chosen row keys and an anchor, with
// per-row key, label and header functions. Click selects and chooses exactly
// that row, Ctrl+click toggles, Shift+click and Shift+arrows extend from the
// anchor, Up/Down/Home/End/PageUp/PageDown move, Ctrl+A chooses all, header
// rows are skipped; with `reorder` a row can be dragged onto another. The
// gestures are plain functions (tested without a window); `selectList` draws
// through ListClipper and calls them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

namespace fq::views {

// The rows of a list its filter keeps, as indexes into the list, made again
// only when the list was loaded again, changed size or the filter changed:
// never per frame.
class FilteredRows {
 public:
  template <class Make>
  const std::vector<int>& get(uint64_t loads, size_t size, const std::string& filter, Make&& make) {
    if (!valid_ || loads_ != loads || size_ != size || filter_ != filter) {
      rows_ = make();
      loads_ = loads;
      size_ = size;
      filter_ = filter;
      valid_ = true;
    }
    return rows_;
  }
  // What `get` made last.
  const std::vector<int>& rows() const { return rows_; }
  // The element of `list` behind filtered row `row`; null outside the rows.
  template <class T>
  static const T* pick(const std::vector<T>& list, const std::vector<int>& rows, int row) {
    if (row < 0 || row >= static_cast<int>(rows.size())) return nullptr;
    return &list[static_cast<size_t>(rows[static_cast<size_t>(row)])];
  }

 private:
  std::vector<int> rows_;
  std::string filter_;
  uint64_t loads_ = 0;
  size_t size_ = 0;
  bool valid_ = false;
};

// The current row after a filter edit: lowered to the last filtered row
// (-1 when none is left), never raised.
inline int lowerToFiltered(int selected, size_t filtered) {
  const int n = static_cast<int>(filtered);
  return selected >= n ? n - 1 : selected;
}

// The rows as the list sees them.
struct SelectListRows {
  size_t count = 0;
  std::function<std::string(size_t)> key;
  std::function<std::string(size_t)> label;
  std::function<bool(size_t)> header;  // skipped by the cursor, never chosen
};

// A choice of rows by key for lists of very many rows. A run chosen by a
// gesture (Shift+End, Ctrl+A) is kept as its two ends and turned into keys
// only when the keys are first read, so that choosing 100,000 rows costs what
// choosing one does; drawing asks by row and reads no keys. The rows' key and
// header functions must keep answering for the rows of that moment (hold
// their own copy of them) for as long as the run is unread.
class ListChoice {
 public:
  using Keys = std::set<std::string>;
  using value_type = std::string;
  using const_iterator = Keys::const_iterator;
  using iterator = const_iterator;
  using size_type = size_t;

  ListChoice() = default;
  ListChoice(Keys keys) : keys_(std::move(keys)) {}
  ListChoice(std::initializer_list<std::string> keys) : keys_(keys) {}
  ListChoice& operator=(Keys keys);
  ListChoice& operator=(std::initializer_list<std::string> keys) { return *this = Keys(keys); }

  // Every item row from `first` to `last` (both items, first <= last).
  void chooseRun(const SelectListRows& rows, int first, int last);
  bool isRun(int first, int last) const { return ends_ && ends_->first == first && ends_->second == last; }
  // Whether `key` alone is chosen, reading no run.
  bool isOnly(const std::string& key) const { return !run_ && keys_.size() == 1 && keys_.count(key) > 0; }
  // Whether row `index`, of key `key`, is chosen, reading no other row.
  bool chosenRow(size_t index, const std::string& key) const;

  const Keys& keys() const;
  operator const Keys&() const { return keys(); }
  bool empty() const { return !run_ && keys_.empty(); }  // a run holds its two items at least
  size_t size() const { return keys().size(); }
  size_t count(const std::string& key) const { return keys().count(key); }
  const_iterator begin() const { return keys().begin(); }
  const_iterator end() const { return keys().end(); }
  void clear();
  void insert(const std::string& key);
  size_t erase(const std::string& key);

 private:
  struct run {
    int first = 0, last = 0;
    std::function<std::string(size_t)> key;
    std::function<bool(size_t)> header;
  };
  mutable std::optional<run> run_;
  // The ends of the run the keys are, read or not, until they change.
  std::optional<std::pair<int, int>> ends_;
  mutable Keys keys_;
};

// What the list is bound to; the fields live in the screen's own struct.
struct SelectListBinding {
  int* selected = nullptr;
  std::set<std::string>* chosen = nullptr;
  int* anchor = nullptr;  // where Shift extends from; -1 for the selected row
  ListChoice* choice = nullptr;  // in place of `chosen`, for lists of very many rows
};

// One row as drawn this frame.
struct SelectListRow {
  size_t index = 0;
  ImVec2 min, max;
  bool selected = false, chosen = false, hovered = false;
};

struct SelectListOptions {
  float rowHeight = 24;
  ImVec2 size{0, 0};  // 0: fill the available space
  bool reorder = false;
  ImVec4 padding{0, 0, 0, 0};  // top, right, bottom, left
  // Rows of their own heights: tops[i] is where row i starts and tops.back()
  // the total (count + 1 entries); the visible rows are found from these.
  const std::vector<float>* tops = nullptr;
  float contentWidth = 0;  // rows wider than the list scroll sideways; 0: the list's width
  int reveal = -1;         // a row to scroll into view with the least movement
  bool takeFocus = false;  // the list takes the keyboard focus this frame
  // Selectable text in the rows holds a caret: Ctrl+A and Shift+arrows are
  // its keys, not the list's.
  bool textKeys = false;
  // A double click on a row submits it, unless the rows hold selectable text,
  // whose double click takes a word.
  bool doubleClickSubmits = true;
};

struct SelectListResult {
  bool selectionChanged = false;
  bool submitted = false;  // Enter, or a double-click on a row where that submits
  bool endInView = false;  // the last row was drawn (load the next page)
  bool focused = false;    // keyboard input goes to the list this frame
  int firstShown = 0, endShown = 0;  // the rows drawn this frame: [firstShown, endShown)
  int clicked = -1;        // a row clicked without a modifier, headers included
  int context = -1;        // a row right-clicked, or the selected one for a menu key
  // Below that row when a menu key asked (the pointer may be anywhere).
  std::optional<ImVec2> contextAt;
  float contextHeight = 0;  // of that row, which ends at contextAt
  std::optional<std::pair<int, int>> moved;  // reorder: from, to
};

// The context-menu key (GLFW's numbers, which the back end passes on) and
// Shift+F10 open the focused row's menu, as in desktop lists.
inline constexpr int kKeyF10 = 299;
inline constexpr int kKeyMenu = 348;
bool menuKeyPressed();

// The gestures, as plain state changes. Each returns whether the selection changed.
enum class ListMove { Up, Down, Home, End, PageUp, PageDown };
bool listClick(const SelectListBinding& b, const SelectListRows& rows, int index, bool ctrl, bool shift);
bool listMove(const SelectListBinding& b, const SelectListRows& rows, ListMove move, int page, bool shift);
bool listChooseAll(const SelectListBinding& b, const SelectListRows& rows);

// Running tops of rows of their own heights: tops[i] is where row i starts
// and tops.back() the total height.
std::vector<float> rowTops(size_t count, const std::function<float(size_t)>& height);
// The row under y (the last one below the end, the first one above the start).
size_t rowAt(const std::vector<float>& tops, float y);

// Draws the list; `drawRow` paints one row inside its rectangle (widgets it
// adds there take clicks before the row does).
SelectListResult selectList(const char* id, const SelectListBinding& b, const SelectListRows& rows,
                            const SelectListOptions& opts, const std::function<void(const SelectListRow&)>& drawRow);

}  // namespace fq::views
