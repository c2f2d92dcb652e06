// The git output panel: its filter, the load and the dialog.
#include "views/tools/output_panel.h"

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/frame/palette_command.h"
#include "views/ui/widgets.h"

namespace fq::views {

namespace {

// This is the limit passed to the repository service, and it also bounds how many blocks the
// dialog draws.
constexpr int kOutputRecords = 50;

// The arguments are joined without quoting, so one that contains a space looks the same as two.
std::string joinArgs(const model::CommandRecord& r) {
  return base::Join(std::span<const std::string>(r.Args), " ");
}

}  // namespace

std::string outputCommandLine(const model::CommandRecord& r) { return "git " + joinArgs(r); }

// An exit code of 1 after 42 milliseconds reads "exit 1 · 42ms".
std::string outputStatusText(const model::CommandRecord& r) {
  return "exit " + std::to_string(r.ExitCode) + " · " + std::to_string(r.DurationMS) + "ms";
}

// The search is trimmed and compared without regard to ASCII case, so " PUSH " finds "push origin
// main". The "git " shown before each command is not searched. A blank search keeps every record,
// and the indexes stay in list order.
std::vector<int> filterOutput(const std::vector<model::CommandRecord>& list, const std::string& search) {
  const std::string q = base::ToLowerASCII(base::TrimSpace(search));
  std::vector<int> out;
  out.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const model::CommandRecord& r = list[i];
    if (q.empty() || base::ToLowerASCII(joinArgs(r)).find(q) != std::string::npos ||
        base::ToLowerASCII(r.Stderr).find(q) != std::string::npos)
      out.push_back(static_cast<int>(i));
  }
  return out;
}

const std::vector<int>& OutputPanel::filteredOutputIndexes() const {
  // Size and search text alone would miss a reload that brings as many records as before, so each
  // landed load also counts listGen_ up. filteredGen_ starts at the largest value, so the first
  // call always computes.
  if (filteredGen_ != listGen_ || filteredSize_ != gitOutput.size() || filteredFor_ != gitOutputSearch) {
    filtered_ = filterOutput(gitOutput, gitOutputSearch);
    filteredGen_ = listGen_;
    filteredSize_ = gitOutput.size();
    filteredFor_ = gitOutputSearch;
  }
  return filtered_;
}

void OutputPanel::openOutput() {
  outputOpen = true;
  loadOutput();
  win->redraw();
}

void OutputPanel::loadOutput() {
  if (win->shownRepo().Root.empty() || !win->svc().Repositories) return;
  // The ID and the service are copied for the background work, which therefore reads nothing from
  // the panel; only the completion touches its state.
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().Repositories;
  win->background<std::vector<model::CommandRecord>>(
      "git.output", {.quiet = true},
      [git, repoID](const ctx::Context& c) { return git->Output(c, repoID, kOutputRecords); },
      [this](Result<std::vector<model::CommandRecord>> list) {
        // The last load to land wins; a switch closes the panel anyway.
        if (!list.ok()) {
          // A failed load leaves the earlier records on show.
          win->reportError(list.error());
        } else {
          gitOutput = std::move(*list);
          ++listGen_;
          scrollToNewest_ = true;
        }
        win->redraw();
      });
}

void OutputPanel::outputModal() {
  if (!outputOpen) return;
  // A clicked button only stores its action here. It runs after the dialog is drawn, so the state
  // being drawn does not change halfway.
  std::function<void()> run;
  win->designModal(
      outputOpen, locales::WorkbenchGitOutput(),
      [&] {
        const designPalette& p = frame().pal;
        ImGui::PushID("output-head");
        const std::string refresh = locales::WorkbenchRefresh(), close = locales::WorkbenchClose();
        // This is the room kept for the refresh icon, the gap and the Close button. If the Close
        // text is 40 wide the tail is 100, and of 700 available the search gets 592.
        const float tail = 24 + 8 + textSize(close, 12.5f).x + 28;
        const float searchW = std::max(80.f, ImGui::GetContentRegionAvail().x - tail - 8);
        const float y = ImGui::GetCursorPosY();
        if (!gitOutput.empty())
          queueSearchField(gitOutputSearch, locales::WorkbenchOutputSearchPlaceholder(), {}, {}, {}, searchW);
        // The cursor goes back to the row's top so that the buttons sit in the same place whether
        // or not the search field was drawn.
        ImGui::SetCursorPosY(y);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + searchW + 8);
        if (iconAction("iconRefresh", refresh, false)) run = [this] { loadOutput(); };
        ImGui::SameLine(0, 8);
        if (ghostButton(close)) run = [this] {
          outputOpen = false;
          win->redraw();
        };
        ImGui::PopID();
        gapY(8);
        const std::vector<int>& rows = filteredOutputIndexes();
        if (gitOutput.empty()) {
          drawWrapped(locales::WorkbenchNoOutput(), 11.5f, p.TextMuted);
          return;
        }
        if (rows.empty()) {
          drawWrapped(locales::WorkbenchOutputSearchEmpty(), 11.5f, p.TextMuted);
          return;
        }
        ImGui::BeginChild("##output-list", ImVec2(0, 440), false);
        // At most 50 blocks of their own heights: drawn whole, no clipper needed.
        for (size_t k = 0; k < rows.size(); ++k) {
          const model::CommandRecord& r = gitOutput[static_cast<size_t>(rows[k])];
          // The row number serves as the ID because the same command can appear more than once.
          ImGui::PushID(static_cast<int>(k));
          const std::string line = outputCommandLine(r), status = outputStatusText(r);
          const float statusW = textSize(status, 10).x;
          const ImVec2 at = ImGui::GetCursorScreenPos();
          const float w = ImGui::GetContentRegionAvail().x;
          ImDrawList* dl = ImGui::GetWindowDrawList();
          // A long command is cut 12 pixels before the status text instead of running under it.
          dl->PushClipRect(at, ImVec2(at.x + w - statusW - 12, at.y + 18), true);
          drawTextAt(dl, ImVec2(at.x, at.y + 2), line, 11, p.Text, Stack::Mono);
          dl->PopClipRect();
          drawTextAt(dl, ImVec2(at.x + w - statusW, at.y + 3), status, 10, p.TextMuted);
          probeItem(line, at, ImVec2(at.x + w, at.y + 18));
          ImGui::Dummy(ImVec2(w, 18));
          if (!r.Stderr.empty()) drawWrapped(r.Stderr, 10, p.TextMuted);
          gapY(6);
          ImGui::PopID();
        }
        // The records run oldest first: the command the user just ran is the
        // last, below the fold of a full list.
        if (std::exchange(scrollToNewest_, false)) ImGui::SetScrollHereY(1.0f);
        ImGui::EndChild();
      },
      760, 0, "output");
  if (run) run();
}

void OutputPanel::paletteCommands(PaletteSink& sink) {
  if (sink.facts().inRepo)
    sink.add(paletteSlot::Output, locales::WorkbenchGitOutput(), "", "iconList", [this] { openOutput(); });
}

}  // namespace fq::views
