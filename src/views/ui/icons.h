// The line icons: 24 by 24 drawings, stroke 1.6, round caps and joins, tinted
// by the colour of the element that shows them.
#pragma once

#include <string_view>
#include <vector>

struct ImDrawList;
struct ImVec2;

namespace fq::views {

struct IconShape {
  enum Kind { Polyline, Closed, Circle, Arc, Dot, RoundRect } kind;
  std::vector<float> v;  // points (x, y, …); circle: cx, cy, r; arc: cx, cy, r, a0, a1 (radians); rect: x, y, w, h, r
};

struct IconDef {
  const char* name;
  float stroke;
  std::vector<IconShape> shapes;
};

// The icon of that name (second names included), or none.
const IconDef* iconByName(std::string_view name);
const std::vector<IconDef>& allIcons();
// Draws the icon with its top-left corner at `pos`, `size` pixels square.
void drawIcon(ImDrawList* dl, std::string_view name, ImVec2 pos, float size, unsigned int color);

}  // namespace fq::views
