// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/change.h"
#include "model/files.h"
#include "model/repo.h"
#include "views/ui/markdown.h"
#include "views/ui/textures.h"
#include "views/frame/window_context.h"

namespace fq::views {

// What other screens may ask of the Files tab.
struct FilesFace {
  virtual void reloadFilesRoot() = 0;
  // The tab's two columns, which the workbench page lays out.
  virtual void filesQueue() = 0;
  virtual void filesPreviewPane() = 0;
  // Shows a file of the shown repository's top level at `line` (0 for none).
  virtual void openFilesPathAt(const std::string& path, int line) = 0;

 protected:
  ~FilesFace() = default;
};

// One visible row of the tree; `Path` is its key everywhere.
struct fileTreeRow {
  std::string Path;
  std::string Name;
  bool Dir = false;
  int Depth = 0;
  bool Symlink = false;

  friend bool operator==(const fileTreeRow&, const fileTreeRow&) = default;
};

using filesChildrenMap = std::map<std::string, std::vector<model::FileEntry>>;

}  // namespace fq::views
