// The conflict pane the diff view shows for a conflicted file: what the
// conflict is, and the file with git's markers as it lies in the work tree.
#include "views/conflicts/conflicts.h"
#include "views/frame/shown_repo.h"

#include <imgui.h>

#include <algorithm>

#include "locales/catalog_gen.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"

namespace fq::views {
namespace {

// What the pane's task read of the file: the stages, and the lines with git's markers.
struct conflictPaneRead {
  model::ConflictInfo info;
  std::vector<std::string> lines;
  size_t totalLines = 0;
  bool hasMarkers = false;
  bool binary = false;
};

}  // namespace

// A conflicted file has no diff to review: the pane shows what the conflict
// is, the file with git's markers as it lies in the work tree, or which side
// deleted it when there is nothing to mark.
void ConflictPane::diffConflictBody(const model::Change& c) {
  ConflictPane& cp = *this;
  if (!conflictPaneCurrent(cp, win->shownRepo().ID, c)) loadConflictPane(c);
  const designPalette& p = frame().pal;
  const float left = ImGui::GetCursorScreenPos().x;
  const float width = ImGui::GetContentRegionAvail().x;
  gapY(10);
  ImGui::SetCursorScreenPos(ImVec2(left + 14, ImGui::GetCursorScreenPos().y));
  static const std::string none;
  const std::string& note = cp.loaded ? conflictStageNote(cp.info, cp.hasMarkers) : none;
  const std::string& open = locales::WorkbenchOpenExternal();
  const float openW = textSize(open, 12.5f).x + 40;
  const float rowY = ImGui::GetCursorScreenPos().y;
  // The header above already carries the hint; this row says what the
  // stages mean when the markers cannot.
  ImGui::BeginGroup();
  if (!note.empty()) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size = drawText(note, 11.5f, p.Warning, Stack::UI, Weight::Regular, width - openW - 42);
    if (frame().probe) probeItem(note, at, ImVec2(at.x + size.x, at.y + size.y), true, "Warning");
  }
  if (cp.loaded && cp.binary)
    drawText(locales::WorkbenchConflictSidesBinary(), 11, p.TextMuted, Stack::UI, Weight::Regular, width - openW - 42);
  ImGui::EndGroup();
  const float belowText = ImGui::GetCursorScreenPos().y;
  ImGui::SetCursorScreenPos(ImVec2(left + width - openW - 14, rowY));
  if (secondaryButton(open, true)) win->shown().openOutside(c.Path);
  ImGui::SetCursorScreenPos(ImVec2(left, std::max(belowText, rowY + 30)));
  gapY(8);
  if (cp.loading) {
    paneSpinner();
    return;
  }
  if (!cp.loaded || cp.lines.empty()) return;
  const float lineH = textSize("M", 11, Stack::Mono).y + 4;
  const bool cut = cp.totalLines > cp.lines.size();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::BeginChild("##conflictText", ImVec2(0, cut ? -24.f : 0.f), false, ImGuiWindowFlags_HorizontalScrollbar);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ListClipper clipper;
  clipper.Begin(static_cast<int>(cp.lines.size()), lineH);
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const std::string& line = cp.lines[static_cast<size_t>(i)];
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const float rowW = std::max(ImGui::GetContentRegionAvail().x, textSize(line, 11, Stack::Mono).x + 28);
      const bool marker = conflictMarkerLine(line);
      if (marker) dl->AddRectFilled(at, ImVec2(at.x + rowW, at.y + lineH), col(p.WarnWash));
      drawTextAt(dl, ImVec2(at.x + 14, at.y + 2), line, 11, marker ? p.Warning : p.Text, Stack::Mono);
      if (frame().probe) probeItem(line, at, ImVec2(at.x + rowW, at.y + lineH), true, marker ? "Warning" : "Text");
      ImGui::Dummy(ImVec2(rowW, lineH));
    }
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
  if (cut) {
    ImGui::SetCursorScreenPos(ImVec2(left + 14, ImGui::GetCursorScreenPos().y + 4));
    drawText(locales::WorkbenchThreeWayTruncated(std::to_string(cp.lines.size()), std::to_string(cp.totalLines)), 10,
             p.TextFaint);
  }
}

void ConflictPane::loadConflictPane(const model::Change& change) {
  ConflictPane& cp = *this;
  if (win->shownRepo().Root.empty() || !win->svc().Operations) return;
  cp.repoID = win->shownRepo().ID;
  cp.path = change.Path;
  cp.index = change.Index;
  cp.worktree = change.Worktree;
  cp.modTime = change.ModTime;
  cp.loading = true;
  cp.loaded = false;
  const uint64_t seq = ++cp.seq;
  const std::string repoID = cp.repoID, path = cp.path;
  auto git = win->svc().Operations;
  win->background<conflictPaneRead>(
      "git.conflict.preview", {.quiet = true},
      [git, repoID, path](const ctx::Context& c) -> Result<conflictPaneRead> {
        auto info = git->ConflictInfo(c, repoID, path);
        if (!info.ok()) return info.error();
        conflictPaneRead read;
        read.info = *info;
        // A side that deleted the file can leave nothing in the work tree;
        // the stages still say what happened.
        auto text = git->ConflictFile(c, repoID, path);
        if (!text.ok()) return read;
        if (text->find('\0') != std::string::npos) {
          read.binary = true;
          return read;
        }
        std::vector<std::string> lines = splitConflictLines(base::ToValidUTF8(*text));
        if (!lines.empty() && lines.back().empty()) lines.pop_back();
        read.totalLines = lines.size();
        if (lines.size() > kConflictPaneLines) lines.resize(kConflictPaneLines);
        for (const std::string& l : lines) read.hasMarkers = read.hasMarkers || conflictMarkerLine(l);
        read.lines = std::move(lines);
        return read;
      },
      [this, seq](Result<conflictPaneRead> r) {
        ConflictPane& cp = *this;
        if (seq != cp.seq) return;
        // A failed read shows an empty pane.
        conflictPaneRead read = r.ok() ? std::move(*r) : conflictPaneRead{};
        cp.loading = false;
        cp.loaded = r.ok();
        cp.info = read.info;
        cp.lines = std::move(read.lines);
        cp.totalLines = read.totalLines;
        cp.hasMarkers = read.hasMarkers;
        cp.binary = read.binary;
      });
}

}  // namespace fq::views
