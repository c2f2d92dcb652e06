// The git configuration panel: its filter and copy rules, the load and the dialog.
#include "views/tools/config_panel.h"

#include <algorithm>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/frame/palette_command.h"
#include "views/ui/select_list.h"
#include "views/ui/widgets.h"

namespace fq::views {

// Returns positions rather than copies, so a result is valid only for the list it was made from. A
// filter of spaces trims to empty and keeps every row. Only ASCII letters are folded: "  ANN "
// becomes "ann", which is found in the lowered value "ann lee".
std::vector<int> filterGitConfigEntries(const std::vector<model::GitConfigEntry>& entries, std::string_view search) {
  const std::string q = base::ToLowerASCII(base::TrimSpace(search));
  std::vector<int> out;
  out.reserve(entries.size());
  auto has = [&q](const std::string& field) { return base::ToLowerASCII(field).find(q) != std::string::npos; };
  for (size_t i = 0; i < entries.size(); ++i) {
    const model::GitConfigEntry& e = entries[i];
    if (q.empty() || has(e.Key) || has(e.Value) || has(e.Origin)) out.push_back(static_cast<int>(i));
  }
  return out;
}

std::string gitConfigCopyText(const std::vector<model::GitConfigEntry>& entries, const std::vector<int>& rows) {
  std::string out;
  for (int i : rows) {
    // Rows outside the list are skipped rather than read, so a row list made for a longer set of
    // entries costs lines, not a bad access.
    if (i < 0 || static_cast<size_t>(i) >= entries.size()) continue;
    const model::GitConfigEntry& e = entries[static_cast<size_t>(i)];
    if (!out.empty()) out += '\n';
    out += e.Key;
    if (!e.Value.empty()) out += "=" + e.Value;
  }
  return out;
}

const std::vector<int>& ConfigPanel::filteredGitConfigEntries() {
  // The cache is keyed by the entries' revision and the exact filter text. shownRev_ starts at
  // UINT64_MAX and entriesRev_ at 0, so the first call filters. The returned reference is to
  // shown_, which the next call with a changed key overwrites.
  if (shownRev_ != entriesRev_ || shownSearch_ != gitConfigSearch) {
    shown_ = filterGitConfigEntries(gitConfigEntries, gitConfigSearch);
    shownRev_ = entriesRev_;
    shownSearch_ = gitConfigSearch;
  }
  return shown_;
}

// Opening starts with an empty filter but leaves entries from an earlier load in place, so they
// stay listed until the new answer replaces them.
void ConfigPanel::openGitConfig() {
  if (!win->svc().RepoTools) return;
  gitConfigOpen = true;
  gitConfigSearch.clear();
  loadGitConfig();
  win->redraw();
}

void ConfigPanel::loadGitConfig() {
  if (!win->svc().RepoTools) return;
  // Without a repository the id is empty and the service says none is open.
  const std::string repoID = win->shownRepo().ID;
  gitConfigBusy = true;
  // The worker gets its own copies of the service handle and the id, so it reads nothing from the
  // panel while it runs.
  auto git = win->svc().RepoTools;
  // A late answer for another repository changes nothing, the busy flag
  // included: the switch has already cleared it.
  win->background<std::vector<model::GitConfigEntry>>(
      "git.config.list", {.repo = repoID}, [git, repoID](const ctx::Context& c) { return git->ConfigEntries(c, repoID); },
      [this](Result<std::vector<model::GitConfigEntry>> entries) {
        // Cleared before the outcome is looked at, so a failure also stops the spinner. A failed
        // load leaves the entries and their revision as they were.
        gitConfigBusy = false;
        if (!entries.ok()) {
          win->reportError(entries.error());
          win->redraw();
          return;
        }
        gitConfigEntries = std::move(*entries);
        // Must go with each change of gitConfigEntries: without it the cached indexes of the old
        // list would be used on the new one, and could point past its end.
        ++entriesRev_;
        win->redraw();
      });
}

void ConfigPanel::copyGitConfig() {
  // Uses the same cached rows the dialog draws, so the text follows the filter as typed. With no
  // rows it returns before the toast, and the clipboard keeps what it had.
  const std::vector<int>& rows = filteredGitConfigEntries();
  if (rows.empty()) return;
  // Values are copied as listed: the service has already masked credentials.
  if (ports::Host* host = win->windowHost()) host->Copy(gitConfigCopyText(gitConfigEntries, rows));
  win->ShowToast(locales::WorkbenchCopied());
  win->redraw();
}

void ConfigPanel::Reset() {
  gitConfigOpen = false;
  gitConfigBusy = false;
  gitConfigEntries.clear();
  gitConfigSearch.clear();
  // Retires the indexes still held in shown_, which point into the list just cleared.
  ++entriesRev_;
}

void ConfigPanel::gitConfigModal() {
  if (!gitConfigOpen) return;
  // A click on refresh or copy is only noted here and run after designModal returns, so neither
  // changes the entries while the rows below still refer to them.
  std::function<void()> run;
  win->designModal(
      gitConfigOpen, locales::WorkbenchGitConfig(),
      [&] {
        const designPalette& p = frame().pal;
        const std::string refresh = locales::WorkbenchRefresh(), copyAll = locales::WorkbenchCopyAll();
        if (gitConfigBusy) {
          const ImVec2 at = ImGui::GetCursorScreenPos();
          spinner(ImVec2(at.x + 7, at.y + 12), 6, p.TextMuted);
          ImGui::Dummy(ImVec2(14, 24));
          ImGui::SameLine(0, 8);
        }
        // Room for the icon (24), the gap (8) and the copy button. With 700 left and a button of
        // 90, right is 122 and the cursor moves on by 578. The spinner has already taken its share
        // of the line, so the buttons keep their place with or without it.
        const float right = 24 + 8 + ghostButtonWidth(copyAll);
        const float x = ImGui::GetCursorPosX() + std::max(0.f, ImGui::GetContentRegionAvail().x - right);
        ImGui::SetCursorPosX(x);
        if (iconAction("iconRefresh", refresh, false)) run = [this] { loadGitConfig(); };
        ImGui::SameLine(0, 8);
        // The filter does not count: a filter that hides everything copies nothing.
        if (ghostButton(copyAll, !gitConfigEntries.empty())) run = [this] { copyGitConfig(); };
        gapY(4);
        queueSearchField(gitConfigSearch, locales::WorkbenchGitConfigSearchPlaceholder(), {}, {});
        gapY(4);
        drawWrapped(locales::WorkbenchGitConfigHint(), 10, p.TextFaint);
        gapY(4);
        // Taken after the search field, so a letter typed in this frame already filters this
        // frame's rows. The reference stays good through the list because nothing in between
        // changes the entries or the filter.
        const std::vector<int>& idx = filteredGitConfigEntries();
        if (idx.empty()) {
          drawText(locales::WorkbenchGitConfigEmpty(), 11.5f, p.TextMuted);
        } else {
          SelectListRows rows;
          rows.count = idx.size();
          // Keys repeat (one per origin, multi-valued keys): rows are told apart by place.
          rows.key = [](size_t i) { return std::to_string(i); };
          rows.label = [this, &idx](size_t i) {
            return i < idx.size() ? gitConfigEntries[static_cast<size_t>(idx[i])].Key : std::string();
          };
          SelectListOptions opts;
          opts.rowHeight = 22;
          opts.size = ImVec2(0, 380);
          selectList("##git-config-list", SelectListBinding{&listRow_, &listChosen_, nullptr}, rows, opts,
                     [&](const SelectListRow& r) {
                       if (r.index >= idx.size()) return;
                       const model::GitConfigEntry& e = gitConfigEntries[static_cast<size_t>(idx[r.index])];
                       const designPalette& pal = frame().pal;
                       ImDrawList* dl = ImGui::GetWindowDrawList();
                       if (r.hovered) dl->AddRectFilled(r.min, r.max, col(pal.Hover), 4);
                       const float w = r.max.x - r.min.x;
                       // The key gets at most 40% of the row and the origin at most 180; the value
                       // has what lies between. In a row 700 wide starting at 0, a key of 400 is
                       // cut to 280, the value starts at 300, a long origin starts at 512, and the
                       // value is clipped at 500.
                       const float keyW = std::min(textSize(e.Key, 10.5f, Stack::Mono).x, w * 0.4f);
                       const float originW = std::min(textSize(e.Origin, 9, Stack::Mono).x, 180.f);
                       const float keyX = r.min.x + 8, valueX = keyX + keyW + 12;
                       const float originX = r.max.x - 8 - originW;
                       const float y = r.min.y + 4;
                       dl->PushClipRect(ImVec2(keyX, r.min.y), ImVec2(keyX + keyW, r.max.y), true);
                       drawTextAt(dl, ImVec2(keyX, y), e.Key, 10.5f, pal.TextSoft, Stack::Mono);
                       dl->PopClipRect();
                       // In a narrow row the origin can start left of the value; the maximum then
                       // gives an empty clip rather than one with its right edge before its left.
                       dl->PushClipRect(ImVec2(valueX, r.min.y), ImVec2(std::max(valueX, originX - 12), r.max.y), true);
                       drawTextAt(dl, ImVec2(valueX, y + 1), e.Value, 10, pal.TextMuted, Stack::Mono);
                       dl->PopClipRect();
                       dl->PushClipRect(ImVec2(originX, r.min.y), ImVec2(r.max.x - 8, r.max.y), true);
                       drawTextAt(dl, ImVec2(originX, y + 2), e.Origin, 9, pal.TextFaint, Stack::Mono);
                       dl->PopClipRect();
                       // Gives the whole entry, since all three columns may be clipped.
                       if (r.hovered) listRowTooltip(e.Key + "=" + e.Value + "\n" + e.Origin);
                     });
        }
        gapY(8);
        const std::string close = locales::WorkbenchClose();
        ImGui::Dummy(ImVec2(std::max(0.f, ImGui::GetContentRegionAvail().x - ghostButtonWidth(close)), 1));
        ImGui::SameLine(0, 0);
        if (ghostButton(close)) {
          gitConfigOpen = false;
          win->redraw();
        }
      },
      760, 0, "gitConfig");
  if (run) run();
}

void ConfigPanel::paletteCommands(PaletteSink& sink) {
  sink.add(paletteSlot::GitConfig, locales::WorkbenchGitConfig(), "", "iconSliders", [this] { openGitConfig(); });
}

}  // namespace fq::views
