// The logs page: the file list, the tail of the chosen file, its filter, the
// short form of a record and the page's layout.
#include "views/pages/logs_page.h"

#include <algorithm>
#include <cstdio>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/pages/data_actions.h"
#include "views/ui/format.h"
#include "views/ui/widgets.h"

namespace fq::views {

// [SECTION] Rules

std::string prettyLogLine(const std::string& line) {
  // With exceptions turned off, bad JSON gives a discarded value that is not an object. Plain text
  // such as a panic message and an empty line therefore come back unchanged, as does a JSON array.
  const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
  if (!j.is_object()) return line;
  std::string parts[3];
  const char* keys[3] = {"time", "level", "msg"};
  for (int i = 0; i < 3; ++i) {
    auto it = j.find(keys[i]);
    // A missing or null member leaves its part empty. Without a time, {"level":"error","msg":"no
    // time"} becomes " ERROR no time", with the separating space kept in front.
    if (it == j.end() || it->is_null()) continue;
    // A member of another type does not decode as a record of ours.
    if (!it->is_string()) return line;
    parts[i] = it->get<std::string>();
  }
  // Covers a missing, null and empty message alike: the raw line tells more than a bare time and
  // level would.
  if (parts[2].empty()) return line;
  std::string level = parts[1];
  // Only ASCII letters change, whatever the locale is.
  for (char& c : level)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // "warn" becomes "WARN " and the separator adds a second space, so messages line up after the
  // usual levels. A longer level such as "CRITICAL" is not cut.
  if (level.size() < 5) level.append(5 - level.size(), ' ');
  return parts[0] + " " + level + " " + parts[2];
}

std::vector<int> filterLogLines(const std::vector<std::string>& lines, const std::string& filter) {
  std::vector<int> out;
  out.reserve(lines.size());
  // The filter is lowered once, ahead of the loop. The resulting indexes rise in file order and
  // fit both the raw lines and their short forms, which callers rely on.
  const std::string needle = base::ToLowerASCII(filter);
  for (size_t i = 0; i < lines.size(); ++i)
    if (needle.empty() || base::ToLowerASCII(lines[i]).find(needle) != std::string::npos)
      out.push_back(static_cast<int>(i));
  return out;
}

// [SECTION] Loads

void LogsPage::reloadLogs() {
  // The task captures its own copy of the service handle and does not touch the page; page state
  // changes only in the callback.
  auto d = win->svc().Diagnostics;
  if (!d) return;
  win->background<std::vector<model::LogFile>>(
      "logs.list", {.quiet = true}, [d](const ctx::Context&) { return d->LogFiles(); },
      [this](Result<std::vector<model::LogFile>> r) {
        // A failed listing returns before anything is replaced, so the earlier files and selection
        // stay usable.
        if (!r.ok()) {
          win->reportError(r.error());
          return;
        }
        logs = std::move(*r);
        // The chosen file is found again by name, since positions shift when a new log appears. If
        // "app-1.log" was chosen and the list is now app-3, app-2, app-1, the selection becomes 2.
        // If the name is gone, the first file is taken, and its name replaces selectedLog.
        logSelected = -1;
        for (size_t i = 0; i < logs.size() && logSelected < 0; ++i)
          if (logs[i].Name == selectedLog) logSelected = static_cast<int>(i);
        if (logSelected < 0 && !logs.empty()) {
          logSelected = 0;
          selectedLog = logs[0].Name;
        }
        // With nothing listed, a file chosen earlier is asked for again: its
        // failure says what became of it.
        if (!selectedLog.empty()) loadTail(selectedLog);
        win->redraw();
      });
}

void LogsPage::loadTail(const std::string& name) {
  auto d = win->svc().Diagnostics;
  if (!d) return;
  // Set at once, so the viewer names the new file while logLines still holds the previous tail
  // until the answer lands.
  selectedLog = name;
  // fetch_add returns the old value, so adding one gives this request its own number. Two quick
  // choices get, say, 2 and 3; when the answer to 2 arrives, logSeq is 3 and it is dropped, even
  // if it is an error. Without this, a slow read could overwrite the file chosen last.
  const uint64_t seq = logSeq.fetch_add(1) + 1;
  win->background<std::vector<std::string>>(
      "logs.tail", {.quiet = true}, [d, name](const ctx::Context&) { return d->Tail(name, kLogTailLines); },
      [this, seq](Result<std::vector<std::string>> r) {
        if (logSeq.load() != seq) return;
        if (!r.ok()) {
          win->reportError(r.error());
          return;
        }
        logLines = std::move(*r);
        // pretty_ must stay parallel to logLines, one entry per line, because filtered indexes are
        // used on both.
        pretty_.clear();
        pretty_.reserve(logLines.size());
        for (const std::string& l : logLines) pretty_.push_back(prettyLogLine(l));
        // Marks the content as new for the cached rows and the text selection, which could not
        // tell two tails of equal length apart.
        ++tailLoads_;
        // Chosen rows are remembered by position, which means nothing in another tail.
        lineSelected_ = lineAnchor_ = -1;
        lineChosen_.clear();
        win->redraw();
      });
}

const std::vector<int>& LogsPage::shownRows() {
  // The load count is passed along with the size because two full tails both have 500 lines. The
  // filter runs over the raw lines, so a hit may lie in a field the short form leaves out.
  return shown_.get(tailLoads_, logLines.size(), logFilter, [&] { return filterLogLines(logLines, logFilter); });
}

// Filters afresh instead of using the rows cached for drawing, so it is right even before a frame
// has been drawn with the current filter.
std::vector<std::string> LogsPage::filteredLogLines() const {
  std::vector<std::string> out;
  for (int i : filterLogLines(logLines, logFilter)) out.push_back(logLines[static_cast<size_t>(i)]);
  return out;
}

void LogsPage::copyLogLines() {
  const std::vector<std::string> lines = filteredLogLines();
  if (ports::Host* host = win->windowHost()) host->Copy(base::Join(lines, "\n"));
  win->postToast(locales::LogsCopied());
  win->redraw();
}

// [SECTION] Drawing

void LogsPage::logsPage() {
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + 20, ImGui::GetCursorPosY() + 20));
  ImGui::BeginChild("##logs-page", ImVec2(std::max(0.f, avail.x - 40), std::max(0.f, avail.y - 40)), false,
                    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  // Header: the title on the left, the three actions on the right.
  const float top = ImGui::GetCursorPosY();
  pageHeader(locales::LogsTitle(), locales::LogsLines());
  const float headerBottom = ImGui::GetCursorPosY();
  const std::string refresh = locales::LogsRefresh(), folder = locales::LogsOpenFolder(),
                    exportLabel = locales::LogsExport();
  // ImGui lays items out from left to right, so the width of the buttons is added up beforehand to
  // place them at the right edge. The last 8 in the sum is the gap passed to SameLine below.
  float buttons = 0;
  for (const std::string* l : {&refresh, &folder, &exportLabel}) buttons += textSize(*l, 11).x + 14 + 6 + 12 + 8;
  // Goes back up beside the title. The lower of the title's and the buttons' ends then decides
  // where the content starts.
  ImGui::SetCursorPos(ImVec2(std::max(0.f, ImGui::GetContentRegionAvail().x - buttons), top + 8));
  if (toolButton("iconRefresh", refresh, "", false, refresh.c_str())) reloadLogs();
  ImGui::SameLine(0, 8);
  if (toolButton("iconFolder", folder, "", false, folder.c_str())) dataActionsFace->openLogFolder();
  ImGui::SameLine(0, 8);
  if (toolButton("iconDownload", exportLabel, "", false, exportLabel.c_str())) dataActionsFace->exportDiagnostics();
  ImGui::SetCursorPosY(std::max(headerBottom, ImGui::GetCursorPosY()) + 12);

  const float height = std::max(0.f, ImGui::GetContentRegionAvail().y);
  const float fullWidth = ImGui::GetContentRegionAvail().x;
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires. At a full width of 1000 the list may take 160 to 720; at 400 the bound would be 120,
  // so it is raised to 160 and the list is fixed there.
  logsWidth = std::clamp(logsWidth, 160.f, std::max(160.f, fullWidth - 280));
  ImGui::BeginChild("##log-files", ImVec2(logsWidth, height), false, ImGuiWindowFlags_NoBackground);
  logFileList();
  ImGui::EndChild();
  ImGui::SameLine(0, 0);
  splitter(height);
  ImGui::SameLine(0, 0);
  logViewer();
  ImGui::EndChild();
}

void LogsPage::splitter(float height) {
  const designPalette& p = frame().pal;
  // Read before the button is submitted, because that moves the cursor; the grip is drawn around
  // this point.
  const ImVec2 min = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("##logs-split", ImVec2(8, height));
  const bool active = ImGui::IsItemActive(), hovered = ImGui::IsItemHovered();
  if (hovered || active) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  // The file list of this frame is already drawn, so the new width shows in the next one, where
  // logsPage clamps it first.
  if (active && ImGui::GetIO().MouseDelta.x != 0) logsWidth += ImGui::GetIO().MouseDelta.x;
  if (hovered || active) {
    const ImVec2 c(min.x + 4, min.y + height / 2);
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(c.x - 1.5f, c.y - 14), ImVec2(c.x + 1.5f, c.y + 14),
                                              col(active ? p.TextMuted : p.TextFaint), 1.5f);
  }
}

void LogsPage::logFileList() {
  const designPalette& p = frame().pal;
  if (logs.empty()) {
    ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + 8, ImGui::GetCursorPosY() + 8));
    drawText(locales::LogsEmpty(), 12, p.TextMuted);
    return;
  }
  SelectListRows rows;
  rows.count = logs.size();
  // The name serves as both key and label; an index past the end gives an empty string instead of
  // reading outside `logs`.
  rows.key = [this](size_t i) { return i < logs.size() ? logs[i].Name : std::string(); };
  rows.label = rows.key;
  SelectListOptions opts;
  // Comes to 44 and must agree with the offsets drawn below: the name starts at 8, the second line
  // at 8 + 14 + 2 = 24, and its 12 end at 36, leaving 8 underneath.
  opts.rowHeight = 16 + 14 + 2 + 12;
  opts.size = ImVec2(std::max(0.f, ImGui::GetContentRegionAvail().x - 8), 0);
  const auto restore = softSelection();
  const SelectListResult res =
      selectList("##log-file-list", {&logSelected, &fileChosen_, &fileAnchor_}, rows, opts, [&](const SelectListRow& r) {
        const model::LogFile& f = logs[r.index];
        ImDrawList* dl = ImGui::GetWindowDrawList();
        if (r.hovered) listRowTooltip(f.Name);
        drawTextAt(dl, ImVec2(r.min.x + 10, r.min.y + 8), f.Name, 12, p.Text);
        drawTextAt(dl, ImVec2(r.min.x + 10, r.min.y + 8 + 14 + 2), formatBytes(f.Size) + " · " + formatTime(f.ModTime),
                   10, p.TextMuted);
      });
  restore();
  // Reads the tail only when the selection changes, not on every frame, and checks the index
  // before using it.
  if (res.selectionChanged && logSelected >= 0 && logSelected < static_cast<int>(logs.size()))
    loadTail(logs[static_cast<size_t>(logSelected)].Name);
}

void LogsPage::logViewer() {
  const Theme& th = frame().theme;
  const designPalette& p = frame().pal;
  // BeginChild takes these colours and sizes when it opens the viewer, so they are popped right
  // after it and do not reach the widgets inside. The pop counts must match the pushes: three
  // variables and two colours.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::ColorConvertU32ToFloat4(col(th.Surface)));
  ImGui::PushStyleColor(ImGuiCol_Border, ImGui::ColorConvertU32ToFloat4(col(th.Border)));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, th.Radius);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16, 16));
  ImGui::BeginChild("##log-viewer", ImVec2(0, ImGui::GetContentRegionAvail().y), true,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
  // BeginChild needs its EndChild on every path, so both early returns call it first.
  if (selectedLog.empty()) {
    emptyState(locales::LogsTitle(), locales::LogsSelectFile());
    ImGui::EndChild();
    return;
  }
  // The row: the name, the filter field and Copy.
  const std::string copy = locales::ActionCopy();
  const float copyW = textSize(copy, 11).x + 14 + 6 + 12;
  const float rowW = ImGui::GetContentRegionAvail().x;
  // The name gets what the 200 wide filter, the Copy button and two gaps of 8 leave over. With a
  // row of 600 and a button of 80 that is 304; a longer name is clipped instead of running under
  // the filter.
  const float nameW = std::max(0.f, rowW - 200 - copyW - 16);
  const float rowY = ImGui::GetCursorPosY();
  ImGui::PushClipRect(ImGui::GetCursorScreenPos(),
                      ImVec2(ImGui::GetCursorScreenPos().x + nameW, ImGui::GetCursorScreenPos().y + 28), true);
  ImGui::SetCursorPosY(rowY + 6);
  drawText(selectedLog, 12.5f, p.Text, Stack::UI, Weight::Bold);
  ImGui::PopClipRect();
  ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + nameW + 8, rowY));
  ImGui::PushID("logs-filter");
  queueSearchField(logFilter, locales::LogsSearchPlaceholder(), [] {}, {}, {}, 200);
  ImGui::PopID();
  ImGui::SameLine(0, 8);
  ImGui::SetCursorPosY(rowY + 1);
  if (toolButton("iconCopy", copy, "", false, copy.c_str())) copyLogLines();
  ImGui::SetCursorPosY(rowY + 28 + 10);

  const std::vector<int>& rows = shownRows();
  // Checked after the header row is drawn, so the filter that hides every line can still be
  // edited.
  if (rows.empty()) {
    drawText(locales::LogsNoMatches(), 12, p.TextMuted);
    ImGui::EndChild();
    return;
  }
  // One line per row, never wrapped: the list scrolls sideways to the widest.
  float widest = 0;
  // Counts bytes, so multi-byte characters make the estimate larger than the character count, not
  // smaller.
  for (int i : rows) widest = std::max(widest, static_cast<float>(pretty_[static_cast<size_t>(i)].size()));
  SelectListRows list;
  list.count = rows.size();
  // Keys are positions among the shown rows, not line numbers in the file; the copy at the end of
  // this function builds the same keys.
  list.key = [this](size_t i) { return std::to_string(i); };
  // Labels are only needed by a probe, so normal drawing does not copy strings for them.
  if (win->probing())
    list.label = [this](size_t i) {
      const std::vector<int>& r = shown_.rows();
      return i < r.size() ? pretty_[static_cast<size_t>(r[i])] : std::string();
    };
  SelectListOptions opts;
  opts.rowHeight = 17;
  opts.contentWidth = widest * textSize("M", 11, Stack::Mono).x + 16;
  // The selection refers to shown rows by position. It has to be cleared before the rows are
  // drawn, or it would cover unrelated text after a new tail or filter.
  if (selectionLoads_ != tailLoads_ || selectionFilter_ != logFilter) {
    textSelection_.clear();
    selectionLoads_ = tailLoads_;
    selectionFilter_ = logFilter;
  }
  opts.textKeys = textSelection_.holdsCaret();
  const RunLayout lineLayout = textLayout(Stack::Mono, 11);
  const auto restore = softSelection();
  const SelectListResult res =
      selectList("##log-lines", {&lineSelected_, &lineChosen_, &lineAnchor_}, list, opts, [&](const SelectListRow& r) {
        const std::vector<int>& shown = shown_.rows();
        if (r.index >= shown.size()) return;
        const std::string& line = pretty_[static_cast<size_t>(shown[r.index])];
        const ImVec2 at(r.min.x + 4, r.min.y + 2);
        // The selection gets the same origin, text and layout as the drawing call below; if they
        // differ, a click picks the wrong character.
        textSelection_.run(static_cast<int>(r.index), 0, at, r.min, r.max, line, lineLayout);
        drawTextAt(ImGui::GetWindowDrawList(), at, line, 11, p.Text, Stack::Mono);
      });
  restore();
  // Selected text copies as shown; without it Ctrl+C copies the chosen lines as they stand in the file.
  textSelection_.finish(res.focused,
                        TextRows{static_cast<int>(rows.size()),
                                 [this, &rows](int r, int, std::string_view& t) {
                                   t = pretty_[static_cast<size_t>(rows[static_cast<size_t>(r)])];
                                   return true;
                                 }},
                        [this](std::string text) {
                          if (ports::Host* host = win->windowHost()) host->Copy(text);
                          win->postToast(locales::LogsCopied());
                        });
  if (res.focused && ImGui::GetIO().KeyCtrl && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_C)) &&
      !textSelection_.hasSelection() && !lineChosen_.empty()) {
    std::vector<std::string> picked;
    // Walks the rows instead of the chosen keys, since a set of strings puts "10" before "2". This
    // way the raw lines are copied in file order.
    for (size_t i = 0; i < rows.size(); ++i)
      if (lineChosen_.count(std::to_string(i))) picked.push_back(logLines[static_cast<size_t>(rows[i])]);
    if (ports::Host* host = win->windowHost()) host->Copy(base::Join(picked, "\n"));
    win->postToast(locales::LogsCopied());
  }
  ImGui::EndChild();
}

}  // namespace fq::views
