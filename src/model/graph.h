// Commit graph glyphs for the history list: one column per lane.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "model/commit.h"

namespace fq::model {

// Row glyphs, one per lane, joined by single blanks:
//   ' '  empty lane
//   '|'  a lane that passes by
//   '*'  the row's commit, its lane coming from above and going on below
//   'v'  the row's commit opening its lane (a branch tip): only below
//   '^'  the row's commit ending its lane (a root, or a parent drawn elsewhere): only above
//   'o'  the row's commit with no lane above or below
//   '/' '\'  an edge between the commit and this lane, slanted as git draws it: right of
//        the commit '/' is a lane that ends in the commit (a merge into it) and '\' a lane
//        that the commit opens (a further parent); left of it the other way round
//   'X'  a lane that ends in the commit and is opened again by it for a further parent
//   '+'  a lane that passes by and that the commit joins below (its parent is already awaited there)
// Lanes that end leave their slot free for the next branch, so the width is the
// number of commits awaited at once, as in git's own graph.
struct GraphLanes {
  // Each slot holds the id the lane leads to next; empty is free.
  std::vector<std::string> Slots;
  // Ids already drawn: git's default order can list a parent before a child
  // when commit times tie or skew, and a lane towards it would never end.
  std::unordered_set<std::string> Drawn;

  // The glyph row of the next commit, advancing the lanes past it.
  std::string Next(const std::string& id, const std::vector<std::string>& parents);
  void Reset();
};

// Fills Graph of every row from the ids and parents of the whole list.
void AnnotateCommitGraph(std::vector<CommitInfo>& commits);
// Fills Graph of the rows from `from` on, continuing the lanes of the rows before
// them, so a page appended to a list needs no walk over the pages already shown.
void AnnotateCommitGraph(std::vector<CommitInfo>& commits, GraphLanes& lanes, size_t from);
std::vector<std::string> GraphGlyphs(const std::vector<std::string>& ids,
                                     const std::vector<std::vector<std::string>>& parents);
std::string padGraph(const std::vector<char>& glyphs);
// Whether a glyph marks the row's own commit.
bool isGraphNode(char glyph);

}  // namespace fq::model
