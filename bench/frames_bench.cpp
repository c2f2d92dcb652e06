// The "frames" group of `make bench`. A software renderer pays for each pixel
// a triangle covers (its shading, its texture read and its blend) whether or
// not a later triangle covers it again, so the area a frame's triangles fill
// is what its GL time follows; the window's clear comes before and is cheap.
#include "frames_bench.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "screens.h"

namespace fq::bench {
namespace {

using namespace screens;

struct Fill {
  double area = 0;  // pixels covered, inside each command's clip rectangle
  size_t triangles = 0;
  size_t commands = 0;  // draws the back end issues, one per clip rectangle and texture
  std::map<std::string, double> byWindow;
  std::map<std::string, size_t> trianglesByWindow;
};

// A triangle's area, cut down by the share of its bounding box outside the
// clip rectangle: exact for the rectangles most fills are, close for the rest.
double clippedArea(const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c, const ImVec4& clip) {
  const double area = std::fabs((b.pos.x - a.pos.x) * (c.pos.y - a.pos.y) - (c.pos.x - a.pos.x) * (b.pos.y - a.pos.y)) / 2;
  const float x0 = std::min({a.pos.x, b.pos.x, c.pos.x}), x1 = std::max({a.pos.x, b.pos.x, c.pos.x});
  const float y0 = std::min({a.pos.y, b.pos.y, c.pos.y}), y1 = std::max({a.pos.y, b.pos.y, c.pos.y});
  const double box = static_cast<double>(x1 - x0) * (y1 - y0);
  if (box <= 0) return 0;
  const double inX = std::max(0.f, std::min(x1, clip.z) - std::max(x0, clip.x));
  const double inY = std::max(0.f, std::min(y1, clip.w) - std::max(y0, clip.y));
  return area * (inX * inY / box);
}

// The window whose draw list this is, by the name ImGui gave it ("##window/##shell_1234/...").
std::string ownerName(const ImDrawList* dl) {
  for (ImGuiWindow* win : ImGui::GetCurrentContext()->Windows)
    if (win->DrawList == dl) {
      std::string name = win->Name;
      // Child windows carry their parent's name and an id; the last part says what it is.
      const size_t slash = name.find_last_of('/');
      if (slash != std::string::npos) name = name.substr(slash + 1);
      const size_t id = name.find_last_of('_');
      if (id != std::string::npos && id > 0 && name.find_first_not_of("0123456789ABCDEF", id + 1) == std::string::npos)
        name.erase(id);
      return name;
    }
  return "(other)";
}

Fill measure(const ImDrawData& d) {
  Fill f;
  for (int l = 0; l < d.CmdListsCount; ++l) {
    const ImDrawList& dl = *d.CmdLists[l];
    double listArea = 0;
    const size_t before = f.triangles;
    for (const ImDrawCmd& cmd : dl.CmdBuffer) {
      if (cmd.UserCallback) continue;
      ++f.commands;
      for (unsigned e = 0; e + 2 < cmd.ElemCount; e += 3) {
        const ImDrawIdx* i = dl.IdxBuffer.Data + cmd.IdxOffset + e;
        const ImDrawVert* v = dl.VtxBuffer.Data + cmd.VtxOffset;
        listArea += clippedArea(v[i[0]], v[i[1]], v[i[2]], cmd.ClipRect);
        ++f.triangles;
      }
    }
    f.area += listArea;
    f.byWindow[ownerName(&dl)] += listArea;
    f.trianglesByWindow[ownerName(&dl)] += f.triangles - before;
  }
  return f;
}

// Frames of the wheel over `at`, `notches` a frame down then up, each
// frame's fill measured after it is built.
void fillRows(PanelWindow& w, ImVec2 at, float notches, const std::string& goal, const std::string& what,
              std::vector<Row>& rows) {
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  const double window = static_cast<double>(size.x) * size.y;
  std::vector<double> areas, triangles;
  Fill last;
  ImGuiIO& io = ImGui::GetIO();
  for (int i = 0; i < 40; ++i) {
    io.MousePos = at;
    io.MouseWheel = i < 20 ? -notches : notches;
    w.frame();
    w.drop();
    last = measure(*ImGui::GetDrawData());
    areas.push_back(last.area / window);
    triangles.push_back(static_cast<double>(last.triangles));
  }
  io.MouseWheel = 0;
  std::vector<std::pair<double, std::string>> shares;
  for (const auto& [name, area] : last.byWindow) shares.emplace_back(area / window, name);
  std::sort(shares.rbegin(), shares.rend());
  std::fprintf(stderr, "bench: %s, %zu draws of %d lists; window areas filled by window:", goal.c_str(), last.commands,
               ImGui::GetDrawData()->CmdListsCount);
  for (const auto& [share, name] : shares)
    if (share >= 0.005) std::fprintf(stderr, " %s %.2f", name.c_str(), share);
  std::fprintf(stderr, "; triangles by window:");
  for (const auto& [name, n] : last.trianglesByWindow)
    if (n >= 100) std::fprintf(stderr, " %s %zu", name.c_str(), n);
  std::fprintf(stderr, "\n");
  rows.push_back({goal + ", filled", what + ": the pixels its triangles cover, in areas of the window", median(areas), 0,
                  "areas", 0});
  rows.push_back({goal + ", triangles", what + ": the triangles it draws", median(triangles), 0, "triangles", 0});
}

}  // namespace

void frameFillRows(const std::shared_ptr<service::Git>& git, const std::string& id, const model::Worktree& status,
                   std::vector<Row>& rows) {
  PanelWindow w(realServices(git), repoRecord(*git, id));
  auto between = [&w] { w.drop(); };
  showHistoryTab(w);
  w.settle(between);
  fillRows(w, ImVec2(420, 300), 3, "History frame", "App::View at 1280 x 800, the History tab scrolling by wheel", rows);

  // The changes list of the repository's work tree.
  w.app->showWorkbenchTab(views::WorkbenchTab::Changes);
  w.app->workbench.applyWorktree(status, false);
  w.drop();
  w.settle(between);
  fillRows(w, ImVec2(150, 400), 3, "changes frame", "App::View at 1280 x 800, the changes list scrolling by wheel",
           rows);
}

}  // namespace fq::bench
