// Commit graph lanes.
#include "model/graph.h"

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

std::vector<std::string> GraphGlyphs(const std::vector<std::string>& ids,
                                     const std::vector<std::vector<std::string>>& parents) {
  std::vector<std::string> rows;
  if (ids.empty()) return rows;
  rows.reserve(ids.size());
  static const std::vector<std::string> kNone;
  const bool haveParents = parents.size() == ids.size();
  // An empty string is an empty slot; commit ids are never empty.
  std::vector<std::string> slots;
  std::vector<size_t> matches;
  std::vector<char> glyphs;
  for (size_t row = 0; row < ids.size(); ++row) {
    const std::string& h = ids[row];
    const auto& P = haveParents ? parents[row] : kNone;
    matches.clear();
    for (size_t i = 0; i < slots.size(); ++i)
      if (!slots[i].empty() && slots[i] == h) matches.push_back(i);
    if (matches.empty()) {
      slots.push_back(h);
      matches.push_back(slots.size() - 1);
    }
    size_t column = matches.front();
    for (size_t k = 1; k < P.size(); ++k) {
      bool held = false;
      for (const auto& s : slots)
        if (s == P[k]) {
          held = true;
          break;
        }
      if (!held) slots.push_back(P[k]);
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
    if (!P.empty()) slots[column] = P.front();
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
