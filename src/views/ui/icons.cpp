// The icon table, each drawing written once, and its stroking with the draw list.
#include "views/ui/icons.h"

#include <imgui.h>

#include <cmath>

namespace fq::views {
namespace {

// Turns an icon name into strokes on an ImGui draw list. Each icon is a stroke width and a list of
// shapes on a 24 by 24 grid with y pointing down, built by the one-letter helpers and kept in one
// table that is filled on first use. drawIcon resolves the name through iconByName, which tries
// the second names first, then scales each shape to the asked size. Open and closed paths and arcs
// go through strokePath, which gives open ends their round look, while circles, dots and rounded
// rectangles go straight to the draw list.
constexpr float kPi = 3.14159265f;

// These helpers fix the number and order of values that drawIcon later reads by index without
// checking: x, y pairs for paths, three values for circles and dots, five for arcs and rounded
// rectangles. A change to one of them needs the matching case in drawIcon changed too.
IconShape L(std::initializer_list<float> v) { return {IconShape::Polyline, v}; }
IconShape P(std::initializer_list<float> v) { return {IconShape::Closed, v}; }
IconShape C(float cx, float cy, float r) { return {IconShape::Circle, {cx, cy, r}}; }
// Angles are written in degrees and stored in radians. With y pointing down they turn clockwise on
// screen from the right: A(12, 9, 6, 0, 90) runs from (18, 9) to (12, 15). They are not wrapped,
// so 270 to 450 is a half turn through 0, and -60 to 250 sweeps 310 degrees.
IconShape A(float cx, float cy, float r, float a0deg, float a1deg) {
  return {IconShape::Arc, {cx, cy, r, a0deg * kPi / 180, a1deg * kPi / 180}};
}
IconShape D(float cx, float cy, float r) { return {IconShape::Dot, {cx, cy, r}}; }
// Takes the top left corner, width, height and corner radius; drawIcon works out the opposite
// corner.
IconShape R(float x, float y, float w, float h, float r) { return {IconShape::RoundRect, {x, y, w, h, r}}; }

// The rows sit at y 7, 12 and 17 and start at x 4; a short last row ends at x 14 instead of 20.
std::vector<IconShape> lines3(bool lastShort) {
  return {L({4, 7, 20, 7}), L({4, 12, 20, 12}), L({4, 17, lastShort ? 14.f : 20.f, 17})};
}

const std::vector<IconDef>& table() {
  // Built once, on the first call, and never changed afterwards, so the pointers iconByName hands
  // out stay good while the program runs. Shapes are painted in the order listed.
  static const std::vector<IconDef> t = {
      {"iconBrandMark", 2.8f, {L({6, 18, 9, 12, 13, 8, 18, 5.5f}), L({18, 5.5f, 15, 11, 10, 15}), D(17.5f, 17.5f, 2)}},
      {"iconHome", 1.6f, {L({4, 11, 12, 4, 20, 11}), L({6, 9.5f, 6, 20, 18, 20, 18, 9.5f}), L({10, 20, 10, 14, 14, 14, 14, 20})}},
      {"iconBranch", 1.6f, {C(6, 5, 2), C(6, 19, 2), C(18, 7, 2), L({6, 7, 6, 17}), A(12, 9, 6, 0, 90), L({12, 15, 8, 15, 6, 17})}},
      {"iconDocument", 1.6f, {L({6, 3, 14, 3, 19, 8, 19, 21, 6, 21, 6, 3}), L({14, 3, 14, 8, 19, 8}), L({9, 13, 16, 13}), L({9, 17, 16, 17})}},
      {"iconLines", 1.6f, lines3(true)},
      {"iconSliders", 1.6f, {L({4, 6, 20, 6}), L({4, 12, 20, 12}), L({4, 18, 20, 18}), D(9, 6, 2), D(15, 12, 2), D(7, 18, 2)}},
      {"iconInfo", 1.6f, {C(12, 12, 9), L({12, 11, 12, 16.5f}), D(12, 7.8f, 1)}},
      {"iconPlus", 1.6f, {L({12, 5, 12, 19}), L({5, 12, 19, 12})}},
      {"iconTrash", 1.6f, {L({4, 7, 20, 7}), L({9, 7, 9, 4, 15, 4, 15, 7}), L({6, 7, 7, 20, 17, 20, 18, 7}), L({10, 11, 10, 16}), L({14, 11, 14, 16})}},
      {"iconRefresh", 1.6f, {A(12, 12, 7.5f, -60, 250), L({15.8f, 3.5f, 15.8f, 5.5f, 17.8f, 5.5f})}},
      {"iconFolder", 1.6f, {L({3, 7, 3, 19, 21, 19, 21, 9, 11, 9, 9, 6, 3, 6, 3, 7})}},
      {"iconDownload", 1.6f, {L({12, 4, 12, 15}), L({7, 10, 12, 15, 17, 10}), L({5, 20, 19, 20})}},
      {"iconSearch", 1.6f, {C(10.5f, 10.5f, 6), L({15, 15, 20, 20})}},
      {"iconSun", 1.6f, {C(12, 12, 4), L({12, 2.5f, 12, 4.5f}), L({12, 19.5f, 12, 21.5f}), L({2.5f, 12, 4.5f, 12}),
                          L({19.5f, 12, 21.5f, 12}), L({5.3f, 5.3f, 6.7f, 6.7f}), L({17.3f, 17.3f, 18.7f, 18.7f}),
                          L({5.3f, 18.7f, 6.7f, 17.3f}), L({17.3f, 6.7f, 18.7f, 5.3f})}},
      {"iconMoon", 1.6f, {A(12, 12, 8, 60, 330), A(16, 8, 6.2f, 105, 225)}},
      {"iconMonitor", 1.6f, {R(3, 4, 18, 12, 2), L({12, 16, 12, 20}), L({8, 20, 16, 20})}},
      {"iconCheck", 1.6f, {L({5, 12.5f, 10, 17.5f, 19, 7})}},
      {"iconWarning", 1.6f, {P({12, 3.5f, 21.5f, 20, 2.5f, 20}), L({12, 9.5f, 12, 14}), D(12, 17, 1)}},
      {"iconExternal", 1.6f, {L({18, 13, 18, 20, 4, 20, 4, 6, 11, 6}), L({14, 4, 20, 4, 20, 10}), L({20, 4, 11, 13})}},
      {"iconChevronRight", 1.6f, {L({9, 6, 15, 12, 9, 18})}},
      {"iconChevronDown", 1.6f, {L({6, 9, 12, 15, 18, 9})}},
      {"iconChevronUp", 1.6f, {L({6, 15, 12, 9, 18, 15})}},
      {"iconMore", 1.6f, {D(5, 12, 1.6f), D(12, 12, 1.6f), D(19, 12, 1.6f)}},
      {"iconFile", 1.6f, {L({6, 3, 14, 3, 19, 8, 19, 21, 6, 21, 6, 3}), L({14, 3, 14, 8, 19, 8})}},
      {"iconArrowUp", 1.6f, {L({12, 19, 12, 5}), L({6, 11, 12, 5, 18, 11})}},
      {"iconArrowDown", 1.6f, {L({12, 5, 12, 19}), L({6, 13, 12, 19, 18, 13})}},
      {"iconArrowLeft", 1.6f, {L({19, 12, 5, 12}), L({11, 6, 5, 12, 11, 18})}},
      {"iconDatabase", 1.6f, {A(12, 6, 7, 0, 360), L({5, 6, 5, 18}), L({19, 6, 19, 18}), A(12, 18, 7, 0, 180), A(12, 12, 7, 0, 180)}},
      {"iconShield", 1.6f, {L({12, 3, 19, 6, 19, 11, 17, 16, 12, 21, 7, 16, 5, 11, 5, 6, 12, 3})}},
      {"iconKey", 1.6f, {C(8, 15, 4), L({11, 12, 20, 3}), L({16, 7, 19, 10}), L({18, 5, 20, 7})}},
      {"iconCopy", 1.6f, {R(8, 8, 12, 12, 2), L({16, 8, 16, 6, 14, 4, 6, 4, 4, 6, 4, 14, 6, 16, 8, 16})}},
      {"iconSparkles", 1.6f, {P({10, 3, 12, 9, 18, 11, 12, 13, 10, 19, 8, 13, 2, 11, 8, 9}), P({18, 15, 19, 17.5f, 21.5f, 18.5f, 19, 19.5f, 18, 22, 17, 19.5f, 14.5f, 18.5f, 17, 17.5f})}},
      {"iconGear", 1.6f, {C(12, 12, 3), P({10.5f, 3, 13.5f, 3, 14.2f, 5.6f, 16.5f, 6.9f, 19, 6.1f, 20.5f, 8.7f, 18.6f, 10.6f, 18.6f, 13.4f, 20.5f, 15.3f, 19, 17.9f, 16.5f, 17.1f, 14.2f, 18.4f, 13.5f, 21, 10.5f, 21, 9.8f, 18.4f, 7.5f, 17.1f, 5, 17.9f, 3.5f, 15.3f, 5.4f, 13.4f, 5.4f, 10.6f, 3.5f, 8.7f, 5, 6.1f, 7.5f, 6.9f, 9.8f, 5.6f})}},
      {"iconCloud", 1.6f, {A(8, 14, 4, 90, 270), A(12.5f, 10.5f, 5, 200, 340), A(17, 14.5f, 3.5f, 270, 450), L({8, 18, 17, 18})}},
      {"iconUndo", 1.6f, {L({9, 5, 4, 10, 9, 15}), L({4, 10, 14, 10}), A(14, 14.5f, 4.5f, -90, 90), L({14, 19, 8, 19})}},
      {"iconPencil", 1.6f, {P({4, 20, 5, 15, 16, 4, 20, 8, 9, 19}), L({13.5f, 6.5f, 17.5f, 10.5f})}},
      {"iconGlobe", 1.6f, {C(12, 12, 9), L({3, 12, 21, 12}), A(12, 12, 4.2f, -90, 90), A(12, 12, 4.2f, 90, 270)}},
      {"iconTerminal", 1.6f, {L({5, 7, 10, 12, 5, 17}), L({12, 18, 19, 18})}},
      {"iconDocuments", 1.6f, {L({8, 3, 15, 3, 19, 7, 19, 18, 8, 18, 8, 3}), L({5, 6, 5, 21, 16, 21}), L({11, 10, 16, 10}), L({11, 14, 16, 14})}},
      {"iconClock", 1.6f, {C(12, 12, 9), L({12, 7, 12, 12, 15, 14})}},
      {"iconArchive", 1.6f, {R(3, 4, 18, 5, 1), L({5, 9, 5, 20, 19, 20, 19, 9}), L({10, 13, 14, 13})}},
      {"iconUnified", 1.6f, lines3(true)},
      {"iconSplit", 1.6f, {R(3, 4, 18, 16, 2), L({12, 4, 12, 20})}},
      {"iconWrap", 1.6f, {L({4, 6, 20, 6}), L({4, 12, 17, 12}), A(17, 15, 3, -90, 90), L({17, 18, 12, 18}), L({14, 16, 12, 18, 14, 20}), L({4, 18, 8, 18})}},
      {"iconWhitespace", 1.6f, {L({4, 17, 20, 17}), L({4, 14, 4, 17}), L({20, 14, 20, 17}), L({8, 20, 16, 6})}},
      {"iconSortPath", 1.6f, {L({4, 7, 13, 7}), L({4, 12, 13, 12}), L({4, 17, 13, 17}), L({16, 9, 19, 12, 16, 15})}},
      {"iconSortStatus", 1.6f, {R(4, 5, 5, 5, 1), R(4, 14, 5, 5, 1), L({12, 7.5f, 20, 7.5f}), L({12, 16.5f, 20, 16.5f})}},
      {"iconSortTime", 1.6f, {C(12, 12, 9), L({12, 5.5f, 12, 12, 16, 14.5f})}},
      {"iconList", 1.6f, lines3(false)},
      {"iconTree", 1.6f, {L({12, 21, 12, 5}), L({12, 12, 7, 7}), L({12, 9, 17, 4}), D(7, 7, 1.2f), D(17, 4, 1.2f)}},
      {"iconPlusCircle", 1.6f, {C(12, 12, 9), L({12, 8, 12, 16}), L({8, 12, 16, 12})}},
      {"iconPlusSquare", 1.6f, {R(4, 4, 16, 16, 3), L({12, 8, 12, 16}), L({8, 12, 16, 12})}},
      {"iconMinusSquare", 1.6f, {R(4, 4, 16, 16, 3), L({8, 12, 16, 12})}},
      {"iconEye", 1.6f, {A(12, 19, 11, 220, 320), A(12, 5, 11, 40, 140), C(12, 12, 3)}},
      {"iconEyeOff", 1.6f, {A(12, 19, 11, 220, 320), A(12, 5, 11, 40, 140), C(12, 12, 3), L({4, 4, 20, 20})}},
      {"iconKeyboard", 1.6f, {R(2.5f, 6, 19, 12, 2), L({6, 10, 7, 10}), L({10, 10, 11, 10}), L({14, 10, 15, 10}), L({18, 10, 18, 10}), L({8, 14, 16, 14})}},
      {"iconCircles", 1.6f, {C(9, 9, 5), C(15, 9, 5), C(12, 15, 5)}},
      {"iconPulse", 1.6f, {L({3, 12, 8, 12, 10, 6, 14, 18, 16, 12, 21, 12})}},
      {"iconClose", 1.6f, {L({6, 6, 18, 18}), L({18, 6, 6, 18})}},
      {"iconLayers", 1.6f, {P({12, 4, 21, 8.5f, 12, 13, 3, 8.5f}), L({3, 12.5f, 12, 17, 21, 12.5f}), L({3, 16.5f, 12, 21, 21, 16.5f})}},
  };
  return t;
}

// Second names used by the workbench's tab row.
const char* aliasOf(std::string_view name) {
  // The result has to be a name in the table itself, as iconByName applies this mapping only once.
  if (name == "iconFilesTab") return "iconFolder";
  if (name == "iconBranchesTab") return "iconBranch";
  return nullptr;
}

// `pts` is the caller's scratch list: its two ends move.
void strokePath(ImDrawList* dl, std::vector<ImVec2>& pts, bool closed, unsigned int col, float w) {
  // With no direction to stroke along, a single point becomes a disc as wide as the stroke, and an
  // empty list draws nothing.
  if (pts.size() < 2) {
    if (pts.size() == 1) dl->AddCircleFilled(pts[0], w / 2, col, 12);
    return;
  }
  // ImGui mitres a stroke's joins, which holds any round join, and ends it
  // square at its points. The ends are round: a disc of the stroke's width,
  // or, for a stroke of two pixels or less, the line drawn on by half its
  // width, which covers the same pixels but for a few hundredths of one at
  // each corner. A disc at every point was some 9,000 of the 19,000
  // triangles of a Changes frame.
  const float r = w / 2;
  // A closed path has no ends to extend. An icon of stroke 1.6 drawn at size 24 has r 0.8, so a
  // line from x 4 to x 20 is drawn from 3.2 to 20.8; at size 48 r is 1.6 and the discs below are
  // used instead.
  if (!closed && r <= 1) {
    auto extend = [r](ImVec2& end, ImVec2 from) {
      const float dx = end.x - from.x, dy = end.y - from.y, len = std::sqrt(dx * dx + dy * dy);
      // Coinciding points give no direction, and dividing by their zero length would make the end
      // NaN.
      if (len > 0) end = ImVec2(end.x + dx / len * r, end.y + dy / len * r);
    };
    extend(pts.front(), pts[1]);
    // In a two-point path this reads the front point already moved. It moved along the same line,
    // away from the back, so the direction is unchanged.
    extend(pts.back(), pts[pts.size() - 2]);
  }
  // The closed flag adds the edge from the last point to the first, so a closed shape lists each
  // corner once.
  dl->AddPolyline(pts.data(), static_cast<int>(pts.size()), col, closed ? ImDrawFlags_Closed : ImDrawFlags_None, w);
  if (closed || r <= 1) return;
  dl->AddCircleFilled(pts.front(), r, col, 12);
  dl->AddCircleFilled(pts.back(), r, col, 12);
}

}  // namespace

const std::vector<IconDef>& allIcons() { return table(); }

// Names must match exactly, including case; an unknown name gives nullptr, which callers have to
// check.
const IconDef* iconByName(std::string_view name) {
  if (const char* a = aliasOf(name)) name = a;
  for (const IconDef& d : table())
    if (name == d.name) return &d;
  return nullptr;
}

void drawIcon(ImDrawList* dl, std::string_view name, ImVec2 pos, float size, unsigned int col) {
  const IconDef* def = iconByName(name);
  if (!def || !dl) return;
  // At size 16, k is 2/3 and a 1.6 stroke becomes about 1.07 pixels. Below size 15 the same stroke
  // would fall under one pixel, so the width is held at 1.
  const float k = size / 24.f;
  const float w = std::max(1.f, def->stroke * k);
  // Maps positions only; radii are lengths and are multiplied by k separately.
  auto at = [&](float x, float y) { return ImVec2(pos.x + x * k, pos.y + y * k); };
  std::vector<ImVec2> pts;
  for (const IconShape& s : def->shapes) {
    // The list is shared by all the shapes, and strokePath may have moved its ends, so it starts
    // empty for each one.
    pts.clear();
    switch (s.kind) {
      case IconShape::Polyline:
      case IconShape::Closed:
        // The bound i + 1 keeps a stray last value without a partner from being read as a point.
        for (size_t i = 0; i + 1 < s.v.size(); i += 2) pts.push_back(at(s.v[i], s.v[i + 1]));
        strokePath(dl, pts, s.kind == IconShape::Closed, col, w);
        break;
      case IconShape::Circle:
        // A segment count of 0 lets ImGui choose one from the radius in pixels.
        dl->AddCircle(at(s.v[0], s.v[1]), s.v[2] * k, col, 0, w);
        break;
      case IconShape::Dot:
        dl->AddCircleFilled(at(s.v[0], s.v[1]), s.v[2] * k, col, 0);
        break;
      case IconShape::Arc: {
        const int n = 24;
        // Both ends are included, giving 25 points and 24 segments whatever the sweep: a quarter
        // turn steps by 3.75 degrees, a full one by 15. Points are computed in grid units, and
        // at() scales them.
        for (int i = 0; i <= n; ++i) {
          float a = s.v[3] + (s.v[4] - s.v[3]) * static_cast<float>(i) / n;
          pts.push_back(at(s.v[0] + std::cos(a) * s.v[2], s.v[1] + std::sin(a) * s.v[2]));
        }
        strokePath(dl, pts, false, col, w);
        break;
      }
      case IconShape::RoundRect:
        dl->AddRect(at(s.v[0], s.v[1]), at(s.v[0] + s.v[2], s.v[1] + s.v[3]), col, s.v[4] * k, 0, w);
        break;
    }
  }
}

}  // namespace fq::views
