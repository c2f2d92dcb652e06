// The Files tab's queue column: the search field with its mode chip, the
// debounced search with its counters, the hits, the toolbar and the tree.
#include "views/files/files_browser.h"

#include <algorithm>

#include <imgui.h>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/ui/icons.h"
#include "views/ui/row_menu.h"
#include "views/ui/select_list.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"
#include "views/ui/popup.h"

namespace fq::views {

// [SECTION] Search state

void FilesBrowser::onFilesQueryChanged() {
  // Each edit restarts the pause: maybeRunFilesSearch() counts from this time, so only the last
  // keystroke of a burst leads to a search.
  filesSearchAt = win->clocks().Steady();
  // A wanted count ahead of filesSearchDone is what marks a search as pending.
  ++filesSearchWanted;
  // The member is emptied before the call, so one cancel function is never called twice.
  if (CancelFunc c = std::exchange(filesSearchCancel, nullptr)) c();
  const bool blank = base::TrimSpace(filesQuery).empty();
  // Loading starts with the edit, not with the request, so the pane shows the spinner during the
  // pause instead of the "no matches" state.
  filesSearchLoading = !blank;
  filesSearchFailed = false;
  filesSearchError.clear();
  filesMatches.clear();
  filesMatchSelected = -1;
  filesSearchFiles = 0;
  filesSearchTruncated = false;
  if (blank) {
    // Nothing is searched for a blank query, so the counters are levelled here to leave no search
    // pending.
    filesSearchDone = filesSearchWanted;
    filesSearchWake.reset();
  }
}

// Called by filesQueue() on each draw. It starts the pending search once the pause is over, or
// else sets the time at which another frame is needed.
void FilesBrowser::maybeRunFilesSearch() {
  if (base::TrimSpace(filesQuery).empty()) {
    filesSearchDone = filesSearchWanted;
    filesSearchLoading = false;
    filesSearchWake.reset();
    return;
  }
  if (filesSearchDone == filesSearchWanted) return;
  const auto due = filesSearchAt + std::chrono::milliseconds(kFilesSearchDebounceMs);
  if (win->clocks().Steady() >= due) {
    filesSearchWake.reset();
    runFilesSearch();
    return;
  }
  // One frame when the pause is over, without polling.
  filesSearchWake = due;
}

// Starts a search at once, without looking at the pause. Besides maybeRunFilesSearch(), the search
// field and the failed state's refresh button call it directly.
void FilesBrowser::runFilesSearch() {
  std::shared_ptr<ports::FilesAPI> files = win->svc().Files;
  const model::Repo& repo = win->shownRepo();
  // Returning before filesSearchDone is touched keeps the search pending, so maybeRunFilesSearch()
  // tries again on a later frame, for example once the repository has finished opening.
  if (!files || repo.Root.empty() || win->repoOpening()) return;
  filesSearchWake.reset();
  const std::string query = base::TrimSpaceCopy(filesQuery);
  if (query.empty()) {
    filesSearchDone = filesSearchWanted;
    filesSearchLoading = false;
    filesMatches.clear();
    win->redraw();
    return;
  }
  if (CancelFunc c = std::exchange(filesSearchCancel, nullptr)) c();
  // Levelled at the start of the work, not at its end. Otherwise maybeRunFilesSearch() would see a
  // pending search on each frame and restart it while it runs.
  filesSearchDone = filesSearchWanted;
  // Numbers this run so that its reply can be matched to it. If run 5 starts while run 4 is still
  // out, the reply of run 4 compares 4 with 5 and is dropped.
  const uint64_t seq = ++filesSearchSeq;
  const std::string id = repo.ID;
  filesSearchLoading = true;
  filesSearchFailed = false;
  filesSearchError.clear();
  model::FileSearchRequest req;
  req.RepoID = id;
  req.Query = query;
  req.Content = filesSearchContent;
  req.MaxResults = kFilesSearchMax;
  // The work lambda holds only copies and a shared_ptr that keeps the service alive. It reads no
  // browser members; those are left to the reply lambda.
  filesSearchCancel = win->background<model::FileSearchResult>(
      "files.search", {.quiet = true},
      [files, req](const ctx::Context& c) { return files->Search(c, req); },
      [this, seq, id](Result<model::FileSearchResult> got) {
        // The run number rejects replies overtaken by a newer search, and the ID rejects those for
        // a repository that is no longer shown.
        if (seq != filesSearchSeq || id != win->shownRepo().ID) return;
        // The current search ends here even when it was cancelled.
        filesSearchLoading = false;
        filesSearchCancel = nullptr;
        if (!got.ok()) {
          // A cancelled search is not a failure to the user, so no error is set.
          if (apperr::Is(got.error(), apperr::Kind::Cancelled)) return;
          filesSearchFailed = true;
          filesSearchError = errorText(got.error());
          filesMatches.clear();
          win->redraw();
          return;
        }
        filesMatches = std::move(got->Matches);
        filesSearchFiles = got->Files;
        filesSearchTruncated = got->Truncated;
        // The old index pointed into the previous hits and would pick an unrelated row in the new
        // ones.
        filesMatchSelected = -1;
        filesMatchScrollTop = true;
        win->redraw();
      });
}

void FilesBrowser::openFilesSearchHit(const model::FileMatch& hit) {
  filesSelectedPath = hit.Path;
  filesSelectedDir = false;
  loadFilesPreviewFrom(hit.Path, hit.Line, false);
  workbenchFace->closeCompactQueue();
  win->redraw();
}

// Stores the mode as 1 for contents and 0 for names. The value is copied into the lambda, which
// therefore needs nothing from the browser.
void FilesBrowser::persistFilesSearchMode() {
  const int64_t mode = filesSearchContent ? 1 : 0;
  win->updateSettings([mode](config::Settings& s) -> Err {
    s.Git.FilesSearchMode = mode;
    return nullptr;
  });
}

// [SECTION] Drawing

void FilesBrowser::filesSearchModeChip() {
  const designPalette& p = frame().pal;
  const std::string label = locales::WorkbenchFilesSearchContents();
  ButtonStyle st;
  if (filesSearchContent) st.fill = p.ChromeAlt;
  st.hover = p.ChromeAlt;
  st.pressed = p.ChromeAlt;
  st.height = 22;
  st.padX = 7;
  st.padY = 0;
  st.radius = 5;
  const Color text = filesSearchContent ? p.Text : p.TextMuted;
  // The callback serves for both measuring and painting: it always returns the label's size but
  // draws only when asked. Its height of 22 has to match st.height for the text to sit centred.
  const bool clicked = buttonBox(
      "##files-search-mode", label, st, true,
      [&](ImVec2 o, bool draw) {
        const ImVec2 sz = textSize(label, 10.5f, Stack::UI, Weight::Medium);
        if (draw) drawTextAt(ImGui::GetWindowDrawList(), ImVec2(o.x, o.y + (22 - sz.y) / 2), label, 10.5f, text,
                             Stack::UI, Weight::Medium);
        return ImVec2(sz.x, 22);
      },
      label.c_str());
  if (!clicked) return;
  filesSearchContent = !filesSearchContent;
  persistFilesSearchMode();
  // Runs after the flip and drops the other mode's hits. It also sets filesSearchAt to now, so the
  // backdating below has to come after it.
  onFilesQueryChanged();
  // The next frame searches the query again in the new mode, without the pause.
  filesSearchAt = win->clocks().Steady() - std::chrono::seconds(1);
  win->redraw();
}

void FilesBrowser::filesQueue() {
  const model::Repo& repo = win->shownRepo();
  if (repo.Bare) return emptyState(locales::WorkbenchFilesBare(), "");
  ensureFilesState();
  // A change of repository is noticed here by ID. The reload waits until the opening is over, and
  // later frames repeat the test until then.
  if (filesRepoID != repo.ID && !win->repoOpening()) reloadFilesRoot();
  ensureFilesBadges();
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 6));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));
  ImGui::BeginChild("##files-queue", ImVec2(0, 0), false,
                    ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
  const float w = ImGui::GetContentRegionAvail().x;
  const std::string placeholder = filesSearchContent ? locales::WorkbenchFilesContentPlaceholder()
                                                     : locales::WorkbenchFilesSearchPlaceholder();
  // Taken before the field is drawn, because drawing moves the cursor and the chip is placed
  // relative to the field's corner.
  const ImVec2 fieldAt = ImGui::GetCursorScreenPos();
  // ImGui gives the focus to the next widget, so this has to stay directly before the field. The
  // exchange makes the request last one frame; otherwise the field would keep taking the focus
  // back.
  if (std::exchange(workbenchFace->workbenchFocus().searchWant, false)) ImGui::SetKeyboardFocusHere();
  queueSearchField(
      filesQuery, placeholder, [this] { onFilesQueryChanged(); }, [this] { runFilesSearch(); },
      {[this, fieldAt, w] {
        // The chip sits inside the field, over the input's right end.
        ImGui::SetItemAllowOverlap();
        // The 14 is the chip's padX of 7 on both sides. With a label 50 wide in a field of 300,
        // the chip is 64 wide, starts at 233 and ends 3 short of the right edge.
        const float chipW = textSize(locales::WorkbenchFilesSearchContents(), 10.5f, Stack::UI, Weight::Medium).x + 14;
        ImGui::SetCursorScreenPos(ImVec2(fieldAt.x + w - chipW - 3, fieldAt.y + 3));
        filesSearchModeChip();
      }},
      w);
  // Comes after the field so that an edit made in this frame has already restarted the pause and
  // cleared the old hits before the pane is chosen.
  maybeRunFilesSearch();
  if (filesSearchLoading || !base::TrimSpace(filesQuery).empty()) {
    filesSearchPane();
  } else {
    filesQueueToolbar();
    filesTree();
  }
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
}

void FilesBrowser::filesQueueToolbar() {
  const designPalette& p = frame().pal;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3, 6));
  const float w = ImGui::GetContentRegionAvail().x;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  if (toolButton("iconFile", "", "", false, locales::WorkbenchFilesNewFile().c_str())) openFilesPathDialog("new-file");
  ImGui::SameLine();
  if (toolButton("iconFolder", "", "", false, locales::WorkbenchFilesNewFolder().c_str()))
    openFilesPathDialog("new-folder");
  ImGui::SameLine();
  // Leaves room for two buttons of 26 and the gap of 3 set above. In a width of 300, refresh
  // starts at 245 and the menu button at 274, ending flush right.
  const float stripX = ImGui::GetCursorScreenPos().x + 6, rightX = at.x + w - 26 * 2 - 3;
  ImGui::SetCursorScreenPos(ImVec2(rightX, at.y));
  if (toolButton("iconRefresh", "", "", false, locales::WorkbenchRefresh().c_str())) reloadFilesRoot();
  ImGui::SameLine();
  if (toolButton("iconMore", "", "", false, locales::WorkbenchMoreActions().c_str()))
    openPopupFromItem("##files-more-menu");
  // Popped before the menu opens, so that the menu gets the queue's item spacing and not the
  // toolbar's narrow one.
  ImGui::PopStyleVar();
  if (beginPopupInWindow("##files-more-menu")) {
    auto item = [this](const std::string& label, const char* id) {
      // ImGui takes the item's ID from the part starting at "###", so the ID stays the same when
      // the translated label changes.
      const bool hit = ImGui::MenuItem((label + "###" + id).c_str());
      if (win->probing()) probeItem(label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      return hit;
    };
    // Paste works without a selected path; the other entries act only when there is one.
    const bool chosen = !filesSelectedPath.empty();
    if (item(locales::WorkbenchFilesRename(), "more-rename") && chosen) openFilesPathDialog("rename");
    if (item(locales::WorkbenchFilesDuplicate(), "more-duplicate") && chosen) duplicateSelectedFile();
    if (item(locales::WorkbenchFilesCopy(), "more-copy") && chosen) copySelectedFiles();
    if (item(locales::WorkbenchFilesCut(), "more-cut") && chosen) cutSelectedFiles();
    if (item(locales::WorkbenchFilesPaste(), "more-paste")) pasteFilesClipboard();
    ImGui::Separator();
    if (item(locales::WorkbenchFilesDelete(), "more-delete") && chosen) requestDeleteSelectedFile();
    ImGui::EndPopup();
  }
  // Remembers where the tree starts. The clipboard strip moves the cursor back up into the button
  // row, and the last line of this method restores it.
  const ImVec2 below = ImGui::GetCursorScreenPos();
  if (filesClipboard.empty()) return;
  // What is held sits between the toolbar's buttons, in a row that is there
  // anyway: a row of its own would push the tree down under the pointer.
  const auto n = static_cast<int64_t>(filesClipboard.size());
  const std::string text = filesClipboardCut ? locales::WorkbenchFilesClipboardCut(n) : locales::WorkbenchFilesClipboard(n);
  const std::string clear = locales::WorkbenchFilesClearClipboard();
  const float clearW = textSize(clear, 11.5f).x + 12;
  const float clearX = rightX - 6 - clearW;
  // In a narrow column the strip is left out altogether. The cursor has not been moved yet, so the
  // tree still starts below the buttons.
  if (clearX <= stripX) return;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float textY = at.y + (26 - textSize(text, 10).y) / 2;
  // Cuts a long text off 4 short of the clear action, so that the two never overlap.
  dl->PushClipRect(ImVec2(stripX, at.y), ImVec2(clearX - 4, at.y + 26), true);
  drawTextAt(dl, ImVec2(stripX, textY), text, 10, p.TextFaint);
  dl->PopClipRect();
  probeItem(text, ImVec2(stripX, at.y), ImVec2(clearX - 4, at.y + 26));
  ImGui::SetCursorScreenPos(ImVec2(clearX, at.y));
  if (queueAction(clear)) {
    filesClipboard.clear();
    filesClipboardCut = false;
    win->redraw();
  }
  ImGui::SetCursorScreenPos(below);
}

namespace {

// filesSearchHit() paints with these heights and filesSearchPane() lays the rows out with them.
// Both must choose by the same test, Line > 0, or rows would overlap or leave gaps.
constexpr float kHitNameHeight = 26, kHitContentHeight = 41;

// Splits at the last slash, which neither part keeps: "src/ui/a.cpp" gives "src/ui" and "a.cpp",
// while "README" gives an empty folder and "README".
std::pair<std::string, std::string> splitHitPath(const std::string& path) {
  const size_t at = path.rfind('/');
  if (at == std::string::npos) return {"", path};
  return {path.substr(0, at), path.substr(at + 1)};
}

}  // namespace

std::string filesHitTail(const model::FileMatch& hit) {
  const std::string folder = splitHitPath(hit.Path).first;
  // A content hit's second line is the matching text, so its folder rides
  // beside the line number: two files of one name are told apart by it.
  if (hit.Line > 0) return (folder.empty() ? "" : folder + "/ \u00b7 ") + std::to_string(hit.Line);
  return folder.empty() ? "" : folder + "/";
}

// Paints one row through the draw list only, starting at the cursor and without advancing it; the
// select list does the layout.
void FilesBrowser::filesSearchHit(const model::FileMatch& hit, bool selected, float width) {
  const designPalette& p = frame().pal;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const bool content = hit.Line > 0;
  const ImVec2 max(min.x + width, min.y + (content ? kHitContentHeight : kHitNameHeight));
  if (selected) dl->AddRectFilled(min, max, col(p.Hover), 4);
  const auto [folder, base] = splitHitPath(hit.Path);
  const float top = min.y + 5;
  drawIcon(dl, "iconFile", ImVec2(min.x + 6, top + 1.5f), 13, col(p.TextFaint));
  const std::string tail = filesHitTail(hit);
  // The tail gets at most 45% of the row, 135 of 300, so a deep folder can't squeeze out the file
  // name.
  const float tailW = tail.empty() ? 0 : std::min(textSize(tail, 9.5f, Stack::Mono).x, width * 0.45f);
  // With a row of 300 and a tail of 60, the name may run from 25 to 228. The max() keeps the clip
  // rectangle from turning inside out in a very narrow row.
  const float nameX = min.x + 6 + 13 + 6, nameEnd = std::max(nameX, max.x - 6 - tailW - (tail.empty() ? 0 : 6));
  dl->PushClipRect(ImVec2(nameX, min.y), ImVec2(nameEnd, max.y), true);
  drawTextAt(dl, ImVec2(nameX, top), base, 11.5f, p.Text);
  dl->PopClipRect();
  if (!tail.empty()) {
    dl->PushClipRect(ImVec2(max.x - 6 - tailW, min.y), ImVec2(max.x - 6, max.y), true);
    drawTextAt(dl, ImVec2(max.x - 6 - tailW, top + 1.5f), tail, 9.5f, p.TextFaint, Stack::Mono);
    dl->PopClipRect();
  }
  if (!content) return;
  const float x = min.x + 6 + 19, y = top + 17;
  dl->PushClipRect(ImVec2(x, min.y), ImVec2(max.x - 6, max.y), true);
  drawTextAt(dl, ImVec2(x, y), hit.Text, 10, p.TextMuted, Stack::Mono);
  dl->PopClipRect();
}

// Shows exactly one state, tested in this order: loading, failed, no hits, hits. Loading comes
// first because the hits are already cleared while a new query waits.
void FilesBrowser::filesSearchPane() {
  const designPalette& p = frame().pal;
  const Theme& th = frame().theme;
  if (filesSearchLoading) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    spinner(ImVec2(at.x + 4 + 6, at.y + 8 + 7), 6, p.TextMuted);
    ImGui::SetCursorScreenPos(ImVec2(at.x + 4 + 12 + 8, at.y + 8));
    drawText(locales::WorkbenchFilesSearching(), 11, p.TextMuted);
    frame().animated = true;
    return;
  }
  if (filesSearchFailed) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    const std::string refresh = locales::WorkbenchRefresh();
    const float bw = ghostButtonWidth(refresh);
    drawIcon(ImGui::GetWindowDrawList(), "iconWarning", ImVec2(at.x, at.y + 6), 12, col(th.Danger));
    ImGui::SetCursorScreenPos(ImVec2(at.x + 12 + 8, at.y + 4));
    // The message wraps in what the icon and button leave over: 212 of 300 for a button of 60, and
    // never less than 40.
    drawText(filesSearchError, 10.5f, th.Danger, Stack::UI, Weight::Regular, std::max(w - 12 - 8 - bw - 8, 40.f));
    // Read before the button is drawn, since ImGui reports only the last item. The content below
    // then starts under the taller of message and button.
    const float bottom = ImGui::GetItemRectMax().y;
    ImGui::SetCursorScreenPos(ImVec2(at.x + w - bw, at.y));
    // Calls the search directly: after a failure the counters are level, so maybeRunFilesSearch()
    // would not start it again.
    if (ghostButton(refresh)) runFilesSearch();
    ImGui::SetCursorScreenPos(ImVec2(at.x, std::max(bottom, ImGui::GetItemRectMax().y) + 4));
    return;
  }
  if (filesMatches.empty()) return emptyState(locales::WorkbenchFilesNoMatches(), filesQuery);

  std::string summary = locales::WorkbenchFilesMatches(static_cast<int64_t>(filesMatches.size()));
  if (filesSearchContent) summary += " · " + locales::WorkbenchFilesMatchedFiles(filesSearchFiles);
  drawText(summary, 10, p.TextFaint);
  if (filesSearchTruncated)
    drawText(locales::WorkbenchFilesSearchTruncated(std::to_string(filesMatches.size())), 9.5f, th.Warning);

  // The offsets are kept between frames. The run number catches new results that happen to have
  // the same count; the size test catches a list that changed within one run.
  if (filesMatchTops.size() != filesMatches.size() + 1 || filesMatchTopsSeq != filesSearchSeq) {
    filesMatchTops = rowTops(filesMatches.size(), [this](size_t i) {
      return filesMatches[i].Line > 0 ? kHitContentHeight : kHitNameHeight;
    });
    filesMatchTopsSeq = filesSearchSeq;
  }
  SelectListRows rows;
  rows.count = filesMatches.size();
  // The line number keeps several hits in one file apart, as in "src/a.cpp:12" and "src/a.cpp:40".
  rows.key = [this](size_t i) {
    if (i >= filesMatches.size()) return std::to_string(i);
    return filesMatches[i].Path + ":" + std::to_string(filesMatches[i].Line);
  };
  rows.label = [this](size_t i) { return i < filesMatches.size() ? "hit:" + filesMatches[i].Path : std::string(); };
  SelectListOptions opts;
  opts.tops = &filesMatchTops;
  opts.rowHeight = kHitNameHeight;
  // Used up in one frame, so new results start at the top but later frames don't pull the user's
  // scrolling back.
  if (std::exchange(filesMatchScrollTop, false)) opts.reveal = 0;
  // Emptied on each frame, so no multiple selection builds up and filesMatchSelected alone decides
  // which hit is opened.
  filesChosen.clear();
  const SelectListResult res = selectList("##files-hits", SelectListBinding{&filesMatchSelected, &filesChosen, nullptr},
                                          rows, opts, [this](const SelectListRow& r) {
                                            if (r.index >= filesMatches.size()) return;
                                            filesSearchHit(filesMatches[r.index], r.selected, r.max.x - r.min.x);
                                            if (r.hovered) listRowTooltip(filesMatches[r.index].Path);
                                          });
  if (res.context >= 0 && static_cast<size_t>(res.context) < filesMatches.size()) {
    // A copy, because the menu stays open over many frames and a new search may replace
    // filesMatches meanwhile.
    filesMenuHit = filesMatches[static_cast<size_t>(res.context)];
    openRowMenu("##files-hit-menu", res);
  }
  if (beginRowMenu("##files-hit-menu")) {
    auto item = [this](const std::string& label, const char* id) {
      const bool hit = ImGui::MenuItem((label + "###" + id).c_str());
      if (win->probing()) probeItem(label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      return hit;
    };
    if (item(locales::WorkbenchCopyPath(), "hit-copy-path")) copyFilesPath(filesMenuHit.Path);
    if (item(locales::WorkbenchReveal(), "hit-reveal")) revealFilesPath(filesMenuHit.Path);
    // The editor entries are offered only for name hits, which carry no line number.
    if (filesMenuHit.Line <= 0) fillEditorMenu(filesMenuHit.Path, 0);
    ImGui::EndPopup();
  }
  // A submit opens the hit even when the selection did not change, so the current row can be
  // opened again. The bounds are tested because the index is kept apart from the list.
  if ((res.selectionChanged || res.submitted) && filesMatchSelected >= 0 &&
      static_cast<size_t>(filesMatchSelected) < filesMatches.size())
    openFilesSearchHit(filesMatches[static_cast<size_t>(filesMatchSelected)]);
}

}  // namespace fq::views
