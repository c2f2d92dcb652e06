// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/change.h"
#include "model/commit.h"
#include "model/diff.h"
#include "model/sync.h"
#include "views/ui/select_list.h"
#include "views/frame/window_context.h"

namespace fq::views {

// What other screens may ask of the Stash tab.
struct StashesFace {
  virtual void reloadStashes() = 0;
  // The search text of the queue card's Stash tab, which the workbench draws.
  virtual std::string& stashSearchText() = 0;
  virtual void stashSearchChanged() = 0;
  // The tab as the workbench draws it.
  virtual void stashesPane() = 0;
  virtual void createStashPath(const std::string& path) = 0;
  virtual const std::vector<model::Stash>& shownStashes() const = 0;
  // The entry selected in the filtered list (none without one) and the
  // multi-selection's refs in list order.
  virtual std::optional<model::Stash> selectedStash() const = 0;
  virtual std::vector<std::string> selectedStashRefs() const = 0;
  virtual void applyStash(bool pop) = 0;
  virtual void requestDropStash(const std::string& ref) = 0;
  virtual void requestDropStashes(const std::vector<std::string>& refs) = 0;
  virtual void requestRestoreStashFile(const std::string& ref, const std::string& path) = 0;
  virtual void requestRestoreStashFiles(const std::string& ref, const std::vector<std::string>& paths) = 0;
  // The chosen rows of the shown diff stashed, or one hunk, or the given
  // operations of `path` after a confirmation.
  virtual void stashSelectedHunks() = 0;
  virtual void stashHunk(int hunk) = 0;
  virtual void requestStashSelection(const std::string& path, const std::vector<model::DiffOp>& ops) = 0;
  // A file put back as it was at a commit, after a confirmation.
  virtual void requestRestoreCommitFile(const std::string& commit, const std::string& path) = 0;

 protected:
  ~StashesFace() = default;
};

}  // namespace fq::views
