// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "views/frame/window_context.h"

namespace fq::views {

// What other screens may ask of the patch, archive and mailbox actions: a
// commit's patch saved or copied, its tree as a ZIP archive, one of its files
// as it was; `hashes` top (newest) row first.
struct PatchActionsFace {
  virtual void exportCommitPatch(const std::string& hash, const std::string& shortHash) = 0;
  virtual void copyCommitPatch(const std::string& hash) = 0;
  virtual void copyCommitRangePatch(const std::vector<std::string>& hashes) = 0;
  virtual void exportCommitArchive(const std::string& hash, const std::string& shortHash) = 0;
  virtual void saveCommitFile(const std::string& hash, const std::string& path) = 0;
  // The working tree's diff: the selected file's, or every change's without one.
  virtual void saveWorktreeDiff() = 0;

 protected:
  ~PatchActionsFace() = default;
};

}  // namespace fq::views
