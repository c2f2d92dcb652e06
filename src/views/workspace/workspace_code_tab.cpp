// The workspace page's Code tab: a search of every catalogued folder's
// tracked files, its matches grouped by repository and file, and opening one.
#include <imgui.h>

#include "apperr/error.h"
#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/ui/glyphs.h"
#include "views/ui/icons.h"
#include "views/files/files_browser_face.h"
#include "views/repos/repo_rail_face.h"
#include "views/ui/widgets.h"
#include "views/workspace/workspace_page.h"
#include "ports/services.h"

namespace fq::views {

namespace {

// Runs a text search over the catalogued folders in the background and draws the matches as one
// list of repository headings, file headings and lines. startWorkspaceCodeSearch snapshots the
// controls, cancels the previous search and takes a new workspaceCodeSeq, which lets late results
// be recognised and dropped. The body then picks what to show from the loading, searched and error
// state and the held matches. A clicked match opens directly in the shown repository, or waits in
// pendingCodeMatch until applyPendingCodeMatch is called with the matching path. The minimum query
// length is shared by the search, its button and the hint, so the three agree.
constexpr size_t kCodeMinQuery = 2;

}  // namespace

// [SECTION] Rules

std::vector<workspaceCodeRepoGroup> workspaceCodeGroups(const std::vector<model::WorkspaceCodeMatch>& matches) {
  std::vector<workspaceCodeRepoGroup> out;
  for (const auto& m : matches) {
    // Only the last group is compared, so matches must arrive with each repository's entries
    // together, or a repository appears twice.
    if (out.empty() || out.back().Path != m.RepoPath)
      out.push_back({m.RepoPath, m.RepoName, m.AvatarSeed.empty() ? m.RepoName : m.AvatarSeed, {}});
    auto& files = out.back().Files;
    // A new repository starts with no files, so equal file names never merge across repositories:
    // a/x, a/x, b/x gives two groups with one file each, holding 2 and 1 matches.
    if (files.empty() || files.back().File != m.File) files.push_back({m.File, {}});
    files.back().Matches.push_back(m);
  }
  return out;
}

std::string workspaceCodeFailedTip(const std::vector<model::WorkspaceCodeError>& errors) {
  std::string out;
  for (size_t i = 0; i < errors.size(); ++i) {
    // Two errors give two lines with one break between them, and an empty list gives an empty
    // string.
    if (i) out += "\n";
    out += errors[i].Name + ": " + workspaceErrorText(errors[i].Code);
  }
  return out;
}

// [SECTION] Search and opening

void WorkspacePage::startWorkspaceCodeSearch() {
  const std::string query = base::TrimSpaceCopy(workspaceCodeQuery);
  // The length is measured after trimming, so " a " counts as 1 and is refused. Clearing
  // workspaceCodeSearched brings the introductory text back in place of earlier matches.
  if (!win->svc().Workspace || base::RuneCount(query) < kCodeMinQuery) {
    workspaceCodeSearched = false;
    workspaceCodeErr.clear();
    win->redraw();
    return;
  }
  if (workspaceCodeCancel) {
    // Clearing the member before the call lets a callback that runs during cancellation reset it
    // without destroying the function being executed.
    CancelFunc f = std::move(workspaceCodeCancel);
    workspaceCodeCancel = nullptr;
    f();
  }
  auto paths = workspaceCatalogPaths();
  // The options are copied into the task, so toggles changed during a search take effect only at
  // the next one.
  model::WorkspaceCodeSearchOptions opts;
  opts.Regex = workspaceCodeRegex;
  opts.CaseSensitive = workspaceCodeCase;
  opts.PathFilter = base::TrimSpaceCopy(workspaceCodePath);
  const uint64_t seq = ++workspaceCodeSeq;
  workspaceCodeLoading = true;
  // Set at the start, not on arrival, so the body leaves the introductory text at once.
  workspaceCodeSearched = true;
  workspaceCodeErr.clear();
  auto svc = win->svc().Workspace;
  CancelFunc cancel = win->background<model::WorkspaceCodeSearch>(
      "workspace.code.search", {.quiet = true},
      [svc, paths, query, opts](const ctx::Context& c) { return svc->WorkspaceCodeSearch(c, paths, query, opts); },
      [this, seq](Result<model::WorkspaceCodeSearch> r) {
        // A superseded search must not touch the flags, handle or matches, which by now belong to
        // a newer one.
        if (seq != workspaceCodeSeq) return;
        workspaceCodeLoading = false;
        workspaceCodeCancel = nullptr;
        if (!r.ok()) {
          // Cancelling is not an error to report, so the earlier matches stay. If the callback
          // runs inside the cancel call above, the number has not yet advanced and it ends here;
          // if it runs after that, the check on the number stops it.
          if (apperr::Is(r.error(), apperr::Kind::Cancelled)) return;
          // The held matches answer a different search, so a failure discards them. This also
          // resets the truncation note and the skipped repositories shown in the status line.
          workspaceCode = {};
          workspaceCodeErr = errorText(r.error());
          win->redraw();
          return;
        }
        workspaceCode = std::move(*r);
        workspaceCodeErr.clear();
        win->redraw();
      });
  // Keeps the handle only while this search is current and unfinished; if the callback already ran
  // inside background, there is nothing left to cancel.
  if (seq == workspaceCodeSeq && workspaceCodeLoading) workspaceCodeCancel = std::move(cancel);
  win->redraw();
}

void WorkspacePage::openWorkspaceCodeMatch(const model::WorkspaceCodeMatch& match) {
  if (match.RepoPath.empty() || match.File.empty()) return;
  win->navigate("/workbench");
  const std::string& root = win->shownRepo().Root;
  if (!root.empty() && projectPathsEqual(root, match.RepoPath)) {
    // An older match waiting for another repository would otherwise open later, over this one.
    pendingCodeMatch.reset();
    filesFace->openFilesPathAt(match.File, static_cast<int>(match.Line));
  } else {
    // Stored before openRepo, so the target is found even if the opening is reported during that
    // call.
    pendingCodeMatch = std::make_shared<workspaceCodeTarget>(
        workspaceCodeTarget{match.RepoPath, match.File, match.Line, win->clocks().Steady()});
    win->openRepo(match.RepoPath);
  }
  win->redraw();
}

void WorkspacePage::applyPendingCodeMatch(const std::string& path) {
  if (!pendingCodeMatch) return;
  // An opening that takes too long loses its target, so a later visit to the repository does not
  // jump to an old match. Steady time makes the limit immune to changes of the system clock.
  if (win->clocks().Steady() - pendingCodeMatch->At > kWorkspacePendingOpenLife) {
    pendingCodeMatch.reset();
    return;
  }
  // When some other repository opens, the target is kept and goes on waiting.
  if (path.empty() || !projectPathsEqual(path, pendingCodeMatch->Path)) return;
  // Copied whole, because the reset may free the object that holds the file and line.
  const workspaceCodeTarget t = *pendingCodeMatch;
  pendingCodeMatch.reset();
  filesFace->openFilesPathAt(t.File, static_cast<int>(t.Line));
}

std::string WorkspacePage::workspaceCodeEmptyBody() const {
  const std::string q = base::TrimSpaceCopy(workspaceCodeQuery);
  // Only a query that is present but too short gets the length hint; an empty field gets the
  // general text.
  if (!q.empty() && base::RuneCount(q) < kCodeMinQuery) return locales::WorkspaceCodeMinQuery();
  return locales::WorkspaceCodeEmptyBody();
}

// [SECTION] Drawing

void WorkspacePage::workspaceCodeToggle(const std::string& label, const std::string& hint, bool& state) {
  const designPalette& p = frame().pal;
  ButtonStyle st;
  if (state) st.fill = p.ChromeAlt;
  st.height = 26;
  st.padX = 9;
  st.radius = 5;
  // Colours are chosen from the state before the click, so the redraw requested below is what
  // shows the new look.
  const Color c = state ? p.Text : p.TextMuted;
  const std::string id = "workspace-code-toggle-" + label;
  if (buttonBox(id.c_str(), label, st, true,
                [&](ImVec2 o, bool draw) {
                  // The size is returned whether or not draw is set, so buttonBox can measure the
                  // label without painting it.
                  const ImVec2 ts = textSize(label, 11);
                  if (draw) drawTextAt(ImGui::GetWindowDrawList(), o, label, 11, c);
                  return ts;
                },
                hint.c_str())) {
    // Flips the caller's option but starts no search; the matches on screen still reflect the
    // previous setting.
    state = !state;
    win->redraw();
  }
  probeItem(label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

void WorkspacePage::workspaceCodeControls() {
  const designPalette& p = frame().pal;
  ImGui::BeginGroup();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The frame is painted by hand so that the icon can sit inside it. The input goes on top with a
  // transparent background and a width of 284, leaving 28 on the left for the icon and 8 on the
  // right.
  dl->AddRectFilled(at, ImVec2(at.x + 320, at.y + 28), col(p.Surface), 6);
  dl->AddRect(at, ImVec2(at.x + 320, at.y + 28), col(p.BorderStrong), 6);
  drawIcon(dl, "iconSearch", ImVec2(at.x + 8, at.y + 7), 14, col(p.TextMuted));
  ImGui::SetCursorScreenPos(ImVec2(at.x + 28, at.y + 3));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
  const bool enter = textField("##workspace-code-query", workspaceCodeQuery, locales::WorkspaceCodeSearchPlaceholder(),
                               320 - 36, Stack::UI, 11.5f);
  ImGui::PopStyleColor();
  ImGui::SetCursorScreenPos(ImVec2(at.x + 320 + 8, at.y + 1));
  workspaceCodeToggle(locales::WorkspaceCodeRegex(), locales::WorkspaceCodeRegexHint(), workspaceCodeRegex);
  ImGui::SameLine(0, 8);
  workspaceCodeToggle(locales::WorkspaceCodeCase(), locales::WorkspaceCodeCaseHint(), workspaceCodeCase);
  ImGui::SameLine(0, 8);
  const bool pathEnter = textField("##workspace-code-path", workspaceCodePath, locales::WorkspaceCodePathPlaceholder(),
                                   190, Stack::Mono, 11);
  ImGui::SameLine(0, 8);
  const std::string action = locales::WorkspaceCodeSearchAction();
  // Aligns the button right without letting it slide over the path field: with the edge at 700 and
  // a button 90 wide it starts at 610, or further right if the fields already reach past that.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - primaryButtonWidth(action)));
  const bool longEnough = base::RuneCount(base::TrimSpace(workspaceCodeQuery)) >= kCodeMinQuery;
  ImGui::BeginDisabled(!longEnough);
  const bool pressed = actionButton(action, true);
  ImGui::EndDisabled();
  probeItem(action, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), longEnough);
  ImGui::EndGroup();
  // Enter in either field gets here even while the button is disabled, which is why
  // startWorkspaceCodeSearch checks the length itself. Starting after EndGroup leaves the layout
  // complete.
  if (enter || pathEnter || pressed) startWorkspaceCodeSearch();
}

void WorkspacePage::workspaceCodeStatusLine() {
  const designPalette& p = frame().pal;
  bool any = false;
  auto text = [&](const std::string& t, float size, Color c) {
    if (any) ImGui::SameLine(0, 8);
    any = true;
    drawText(t, size, c);
    probeItem(t, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  };
  if (workspaceCodeLoading) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    spinner(ImVec2(at.x + 6, at.y + 9), 5, p.TextMuted);
    ImGui::Dummy(ImVec2(12, 18));
    // Needed here because any is still false, so the text helper would start a new line below the
    // spinner.
    ImGui::SameLine(0, 8);
    text(locales::WorkspaceCodeSearching(), 11, p.TextMuted);
  }
  if (!workspaceCodeErr.empty()) text(workspaceCodeErr, 11, p.Danger);
  // Held matches are not counted while a search runs, after a failure or once the query was
  // refused, since they would not describe the current search.
  if (!workspaceCodeLoading && workspaceCodeErr.empty() && workspaceCodeSearched && !workspaceCode.Matches.empty())
    text(locales::WorkspaceCodeCount(std::to_string(workspaceCode.Matches.size()),
                                     std::to_string(workspaceCodeGroups(workspaceCode.Matches).size())),
         11, p.TextMuted);
  if (workspaceCode.Truncated)
    text(locales::WorkspaceCodeCapNote(std::to_string(workspaceCode.Matches.size()), "20", "300"), 10.5f, p.Warning);
  if (!workspaceCode.Errors.empty()) {
    text(locales::WorkspaceCodeReposSkipped(static_cast<std::int64_t>(workspaceCode.Errors.size())), 11, p.Warning);
    listRowTooltip(workspaceCodeFailedTip(workspaceCode.Errors));
  }
  // Holds the line's height when it is empty, so the content below stays put.
  if (!any) ImGui::Dummy(ImVec2(0, 18));
}

void WorkspacePage::workspaceCodeBody() {
  const designPalette& p = frame().pal;
  workspaceCodeControls();
  gapY(6);
  workspaceCodeStatusLine();
  gapY(6);
  if (workspaceCatalogPaths().empty()) {
    workspaceEmpty();
    return;
  }
  // The large spinner appears only with nothing to show; earlier matches stay listed while a new
  // search runs.
  if (workspaceCodeLoading && workspaceCode.Matches.empty()) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    spinner(ImVec2(at.x + ImGui::GetContentRegionAvail().x / 2, at.y + 40), 8, p.TextMuted);
    ImGui::Dummy(ImVec2(0, 56));
    drawText(locales::WorkspaceCodeSearching(), 11.5f, p.TextMuted);
    return;
  }
  if (!workspaceCodeErr.empty()) {
    emptyState(locales::WorkspaceCodeErrorTitle(), workspaceCodeErr);
    return;
  }
  // Comes before the matches, because a refused query leaves the old ones in memory and they must
  // not be drawn.
  if (!workspaceCodeSearched) {
    emptyState(locales::WorkspaceCodeEmptyTitle(), workspaceCodeEmptyBody());
    return;
  }
  if (!workspaceCode.Matches.empty()) {
    ImGui::BeginChild("##workspace-code", ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground);
    // The groups are a temporary that lives until this call returns, long enough for the pointers
    // the list keeps into them.
    workspaceCodeList(workspaceCodeGroups(workspaceCode.Matches));
    ImGui::EndChild();
    return;
  }
  emptyState(locales::WorkspaceCodeNoMatchesTitle(), locales::WorkspaceCodeNoMatchesBody());
}

void WorkspacePage::workspaceCodeList(const std::vector<workspaceCodeRepoGroup>& groups) {
  const designPalette& p = frame().pal;
  // One clipped list of same-height lines: repository headings, file headings
  // and matches (at most 300).
  struct line {
    // The null pointers tell the kind of line: no file means a repository heading, a file without
    // a match means a file heading, and all three set means a match.
    const workspaceCodeRepoGroup* repo;
    const workspaceCodeFileGroup* file;
    const model::WorkspaceCodeMatch* match;
  };
  std::vector<line> lines;
  for (const auto& g : groups) {
    lines.push_back({&g, nullptr, nullptr});
    for (const auto& f : g.Files) {
      lines.push_back({&g, &f, nullptr});
      for (const auto& m : f.Matches) lines.push_back({&g, &f, &m});
    }
  }
  const float h = 24;
  ListClipper clip;
  // The step is given rather than measured, so each branch below must submit exactly one item of
  // height h: with a spacing of 4, lines are 28 apart.
  clip.Begin(static_cast<int>(lines.size()), h + ImGui::GetStyle().ItemSpacing.y);
  const std::string& root = win->shownRepo().Root;
  while (clip.Step())
    for (int i = clip.DisplayStart; i < clip.DisplayEnd; ++i) {
      const line& l = lines[static_cast<size_t>(i)];
      const float w = ImGui::GetContentRegionAvail().x;
      const ImVec2 at = ImGui::GetCursorScreenPos();
      ImDrawList* dl = ImGui::GetWindowDrawList();
      // Match lines share one button name, and the index keeps their ids distinct.
      ImGui::PushID(i);
      if (!l.file) {
        ImGui::Dummy(ImVec2(w, h));
        const ImVec2 av(at.x + 4, at.y + 2);
        const std::string seed = l.repo->AvatarSeed.empty() ? l.repo->Name : l.repo->AvatarSeed;
        projectAvatar(*repoRailFace, dl, av, seed, !root.empty() && projectPathsEqual(root, l.repo->Path), 20);
        const std::string name = base::ToValidUTF8(l.repo->Name);
        drawTextAt(dl, ImVec2(av.x + 28, at.y + 4), name, 12.5f, p.Text, Stack::UI, Weight::SemiBold);
        size_t n = 0;
        // Adds up the files, so a repository with 3 and 4 matches in two files shows 7.
        for (const auto& f : l.repo->Files) n += f.Matches.size();
        drawTextAt(dl, ImVec2(av.x + 28 + textSize(name, 12.5f, Stack::UI, Weight::SemiBold).x + 8, at.y + 6),
                   std::to_string(n), 10, p.TextFaint, Stack::Mono);
        probeItem(name, at, ImVec2(at.x + w, at.y + h));
      } else if (!l.match) {
        ImGui::Dummy(ImVec2(w, h));
        drawIcon(dl, "iconDocument", ImVec2(at.x + 26, at.y + 6), 13, col(p.TextFaint));
        const std::string file = base::ToValidUTF8(l.file->File);
        drawTextAt(dl, ImVec2(at.x + 45, at.y + 5), file, 11, p.Text, Stack::Mono);
        drawTextAt(dl, ImVec2(at.x + 45 + textSize(file, 11, Stack::Mono).x + 6, at.y + 6),
                   std::to_string(l.file->Matches.size()), 9.5f, p.TextFaint, Stack::Mono);
        probeItem(l.repo->Name + "/" + file, at, ImVec2(at.x + w, at.y + h));
      } else {
        const model::WorkspaceCodeMatch& m = *l.match;
        const bool clicked = ImGui::InvisibleButton("##code-match", ImVec2(w, h));
        if (ImGui::IsItemHovered()) dl->AddRectFilled(at, ImVec2(at.x + w, at.y + h), col(p.Hover), 5);
        const std::string tip = locales::WorkspaceCodeOpenPreview(m.File, std::to_string(m.Line));
        listRowTooltip(tip);
        probeItem(tip, at, ImVec2(at.x + w, at.y + h));
        const std::string no = std::to_string(m.Line);
        // Right-aligns the number so that it ends at 72, 10 short of the preview: a number 18 wide
        // starts at 54.
        drawTextAt(dl, ImVec2(at.x + 26 + 46 - textSize(no, 10, Stack::Mono).x, at.y + 6), no, 10, p.TextFaint,
                   Stack::Mono);
        // Cuts long previews 8 before the right edge and keeps them clear of the line number.
        dl->PushClipRect(ImVec2(at.x + 82, at.y), ImVec2(at.x + w - 8, at.y + h), true);
        drawTextAt(dl, ImVec2(at.x + 82, at.y + 6), base::ToValidUTF8(m.Preview), 10, p.TextMuted, Stack::Mono);
        dl->PopClipRect();
        // The match lives in the caller's groups, not in workspaceCode, so opening it cannot leave
        // this reference dangling if the page's results change.
        if (clicked) openWorkspaceCodeMatch(m);
      }
      ImGui::PopID();
    }
}

}  // namespace fq::views
