// Commit graph glyphs for the history list: one column per lane.
#pragma once

#include <string>
#include <vector>

#include "model/commit.h"

namespace fq::model {

// Fills Graph of every row from the ids and parents of the whole list.
void AnnotateCommitGraph(std::vector<CommitInfo>& commits);
// One row text per id: "*" for the commit, "|" for a passing lane, " " for an
// empty slot, joined by single blanks.
std::vector<std::string> GraphGlyphs(const std::vector<std::string>& ids,
                                     const std::vector<std::vector<std::string>>& parents);
std::string padGraph(const std::vector<char>& glyphs);

}  // namespace fq::model
