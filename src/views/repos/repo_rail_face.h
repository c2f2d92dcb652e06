// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "avatar/avatar.h"
#include "model/project.h"
#include "model/repo.h"
#include "views/frame/palette_command.h"
#include "views/frame/window_context.h"

namespace fq::views {

// What other screens may ask of the repository rail.
struct RepoRailFace {
  // A stale scan of the catalogue, asked at most once per 300 s.
  virtual void ensureProjectCatalog() = 0;
  // Asks for a folder, catalogues it and opens its first repository.
  virtual void addProjectFolder() = 0;
  // A seed's avatar picture and its fill, from the window's cache.
  virtual std::pair<const avatar::Image*, Color> projectAvatarSprite(const std::string& seed) = 0;
  // The width the window lays out for the rail; 0 without a catalogue.
  virtual float width() const = 0;

 protected:
  ~RepoRailFace() = default;
};

// A repository avatar tile at `at`: the cached picture of the seed on its
// colour, with the accent border when selected. Also drawn by the workspace
// page's rows and the repository tabs.
void projectAvatar(RepoRailFace& rail, ImDrawList* dl, ImVec2 at, const std::string& seed, bool selected,
                   float size = 28);

}  // namespace fq::views
