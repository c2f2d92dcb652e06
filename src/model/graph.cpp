// Commit graph lanes.
#include "model/graph.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace fq::model {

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

namespace {

// The first empty slot, or a new one at the right end.
size_t freeSlot(std::vector<std::string>& slots) {
  for (size_t i = 0; i < slots.size(); ++i)
    if (slots[i].empty()) return i;
  slots.emplace_back();
  return slots.size() - 1;
}

bool held(const std::vector<std::string>& slots, const std::string& id) {
  return std::find(slots.begin(), slots.end(), id) != slots.end();
}

}  // namespace

std::vector<std::string> GraphGlyphs(const std::vector<std::string>& ids,
                                     const std::vector<std::vector<std::string>>& parents) {
  std::vector<std::string> rows;
  if (ids.empty()) return rows;
  rows.reserve(ids.size());
  static const std::vector<std::string> kNone;
  const bool haveParents = parents.size() == ids.size();
  // git's default order can list a parent before a child when commit times
  // tie; a lane towards a commit already drawn would never end, so none opens.
  std::unordered_set<std::string_view> drawn;
  drawn.reserve(ids.size());
  // An empty string is an empty slot; commit ids are never empty.
  std::vector<std::string> slots;
  std::vector<size_t> matches;
  std::vector<char> glyphs;
  for (size_t row = 0; row < ids.size(); ++row) {
    const std::string& h = ids[row];
    const auto& P = haveParents ? parents[row] : kNone;
    drawn.insert(h);
    matches.clear();
    for (size_t i = 0; i < slots.size(); ++i)
      if (!slots[i].empty() && slots[i] == h) matches.push_back(i);
    if (matches.empty()) {
      slots.push_back(h);
      matches.push_back(slots.size() - 1);
    }
    size_t column = matches.front();
    // A further parent's branch line takes the leftmost free lane, so a long
    // page does not grow wider with every merge.
    for (size_t k = 1; k < P.size(); ++k) {
      if (P[k].empty() || drawn.count(P[k]) || held(slots, P[k])) continue;
      size_t at = freeSlot(slots);
      slots[at] = P[k];
    }
    glyphs.assign(slots.size(), ' ');
    size_t m = 0;
    for (size_t i = 0; i < slots.size(); ++i) {
      bool match = m < matches.size() && matches[m] == i;
      if (match) ++m;
      if (match)
        glyphs[i] = '*';
      else if (!slots[i].empty())
        glyphs[i] = '|';
    }
    rows.push_back(padGraph(glyphs));
    for (size_t i : matches) slots[i].clear();
    if (!P.empty() && !drawn.count(P.front())) slots[column] = P.front();
    while (!slots.empty() && slots.back().empty()) slots.pop_back();
  }
  return rows;
}

void AnnotateCommitGraph(std::vector<CommitInfo>& commits) {
  if (commits.empty()) return;
  std::vector<std::string> ids;
  std::vector<std::vector<std::string>> parents;
  ids.reserve(commits.size());
  parents.reserve(commits.size());
  for (const auto& c : commits) {
    ids.push_back(c.Hash);
    parents.push_back(c.Parents);
  }
  auto rows = GraphGlyphs(ids, parents);
  for (size_t i = 0; i < commits.size(); ++i) commits[i].Graph = std::move(rows[i]);
}

}  // namespace fq::model
