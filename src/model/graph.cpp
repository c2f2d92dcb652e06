// Commit graph lanes.
#include "model/graph.h"

#include <algorithm>

namespace fq::model {

// Turns commits, taken one at a time in list order, into rows of lane glyphs. GraphGlyphs and
// AnnotateCommitGraph feed GraphLanes::Next, which finds the commit's lane, hands lanes on to its
// parents, then picks a glyph per slot for padGraph to join. Slots and Drawn carry over from row
// to row, so the rows must come in order, and a list of its own needs fresh or Reset lanes.
std::string padGraph(const std::vector<char>& glyphs) {
  if (glyphs.empty()) return "*";
  std::string s;
  s.reserve(glyphs.size() * 2);
  for (size_t i = 0; i < glyphs.size(); ++i) {
    if (i) s += ' ';
    s += glyphs[i];
  }
  return s;
}

bool isGraphNode(char glyph) { return glyph == '*' || glyph == 'v' || glyph == '^' || glyph == 'o'; }

namespace {

// The leftmost free slot, or a new one at the right end: a freed lane is taken
// again before the graph grows wider.
size_t freeSlot(std::vector<std::string>& slots) {
  for (size_t i = 0; i < slots.size(); ++i)
    if (slots[i].empty()) return i;
  slots.emplace_back();
  return slots.size() - 1;
}

// The slot awaiting `id`, or npos.
size_t slotOf(const std::vector<std::string>& slots, const std::string& id) {
  const auto it = std::find(slots.begin(), slots.end(), id);
  return it == slots.end() ? std::string::npos : static_cast<size_t>(it - slots.begin());
}

char nodeGlyph(bool above, bool below) {
  if (above) return below ? '*' : '^';
  return below ? 'v' : 'o';
}

}  // namespace

void GraphLanes::Reset() {
  Slots.clear();
  // Ids left here would count as drawn in the next list, and lanes towards them would not open.
  Drawn.clear();
}

std::string GraphLanes::Next(const std::string& id, const std::vector<std::string>& parents) {
  Drawn.insert(id);
  std::vector<bool> topHeld(Slots.size()), ending(Slots.size());
  size_t column = std::string::npos;
  for (size_t i = 0; i < Slots.size(); ++i) {
    topHeld[i] = !Slots[i].empty();
    if (Slots[i] != id) continue;
    if (column == std::string::npos) column = i;
    ending[i] = true;
    Slots[i].clear();
  }
  const bool above = column != std::string::npos;
  if (!above) column = freeSlot(Slots);
  std::vector<bool> opened, joined;
  auto mark = [](std::vector<bool>& v, size_t i) {
    if (v.size() <= i) v.resize(i + 1);
    v[i] = true;
  };
  // Stays false when the first parent is awaited in another lane: with A and B both leading to C,
  // A's row in "^ +" ends its lane and joins B's.
  bool below = false;
  for (size_t k = 0; k < parents.size(); ++k) {
    const std::string& p = parents[k];
    // An empty string marks a free slot, so an empty parent id would match one in slotOf.
    if (p.empty() || Drawn.count(p)) continue;
    const size_t held = slotOf(Slots, p);
    if (held != std::string::npos) {
      // Two children of one commit share its lane: the later one joins it
      // rather than opening a second lane to the same place.
      if (held != column) mark(joined, held);
      continue;
    }
    // The first parent keeps the commit's own lane when it is still free.
    const size_t at = Slots[column].empty() ? column : freeSlot(Slots);
    // Stored before the next parent is looked up, so a parent named twice finds its lane held. For
    // a tip with parents A and B, A takes slot 0 and B opens slot 1: "v \".
    Slots[at] = p;
    if (at == column)
      below = true;
    else
      mark(opened, at);
  }
  // Slots may have grown since topHeld and ending were sized, and the marked vectors reach only to
  // their last mark, so an index past the end reads as false.
  auto has = [](const std::vector<bool>& v, size_t i) { return i < v.size() && v[i]; };
  std::vector<char> glyphs(Slots.size(), ' ');
  for (size_t i = 0; i < Slots.size(); ++i) {
    const bool ends = has(ending, i) && i != column, opens = has(opened, i);
    const bool right = i > column;
    if (i == column)
      glyphs[i] = nodeGlyph(above, below);
    else if (ends && opens)
      glyphs[i] = 'X';
    else if (ends)
      glyphs[i] = right ? '/' : '\\';
    else if (opens)
      glyphs[i] = right ? '\\' : '/';
    else if (has(topHeld, i) && !Slots[i].empty())
      glyphs[i] = has(joined, i) ? '+' : '|';
  }
  while (!glyphs.empty() && glyphs.back() == ' ') glyphs.pop_back();
  while (!Slots.empty() && Slots.back().empty()) Slots.pop_back();
  return padGraph(glyphs);
}

std::vector<std::string> GraphGlyphs(const std::vector<std::string>& ids,
                                     const std::vector<std::vector<std::string>>& parents) {
  std::vector<std::string> rows;
  rows.reserve(ids.size());
  static const std::vector<std::string> kNone;
  // Lists of unequal length cannot be paired by row, so all parents are dropped: two ids with one
  // parent list give "o" and "o".
  const bool haveParents = parents.size() == ids.size();
  GraphLanes lanes;
  for (size_t row = 0; row < ids.size(); ++row) rows.push_back(lanes.Next(ids[row], haveParents ? parents[row] : kNone));
  return rows;
}

// `lanes` must have taken in exactly the rows before `from`; a `from` at or past the end changes
// nothing.
void AnnotateCommitGraph(std::vector<CommitInfo>& commits, GraphLanes& lanes, size_t from) {
  for (size_t i = from; i < commits.size(); ++i) commits[i].Graph = lanes.Next(commits[i].Hash, commits[i].Parents);
}

void AnnotateCommitGraph(std::vector<CommitInfo>& commits) {
  GraphLanes lanes;
  AnnotateCommitGraph(commits, lanes, 0);
}

}  // namespace fq::model
