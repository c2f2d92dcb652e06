// The history tab: first and next pages with their sequence rules, parking a
// page in another repository's memory, the branch filter, the lane graph, the
// rows with their context menu, and the commit detail beside the list.
//
// Index:
//   [SECTION] Loading
//   [SECTION] Branch filter
//   [SECTION] Drawing
//   [SECTION] Row menu
//   [SECTION] Commit detail
//   [SECTION] File history and commits shown from other screens
#include <algorithm>
#include <utility>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "model/graph.h"
#include "views/app.h"
#include "views/format.h"
#include "views/icons.h"
#include "views/widgets.h"

namespace fq::views {

namespace {

// The limit sent with each request. The offset of a next page comes from the number of rows
// loaded, not from multiples of this value, so a short page leaves no gap.
constexpr int kHistoryPage = 50;
// Holds the two text lines historyRow places at offsets 6 and 25; a change here has to be matched
// there.
constexpr float kHistoryRowHeight = 44;

// One page of the history into `page`, for both page tasks.
TaskWork<model::HistoryPage> historyWork(std::shared_ptr<window::HistoryAPI> git, model::HistoryRequest req) {
  // The closure owns both the service pointer and the request, so they last as long as the task
  // does.
  return [git = std::move(git), req = std::move(req)](const ctx::Context& c) { return git->History(c, req); };
}

// For these codes the specific message stays on screen after a failed reload. Other codes are
// replaced by the general note that the list is stale.
bool keepsOwnHistoryBanner(std::string_view code) {
  return code == "git_locked" || code == "git_missing" || code == "git_auth";
}

}  // namespace

// [SECTION] Loading

model::HistoryRequest App::historyRequest(int skip) const {
  // Both the first page and the next ones are built here from the filters in force, so a next page
  // continues the same query with only Skip changed.
  const HistoryPane& h = history;
  model::HistoryRequest req;
  req.Limit = kHistoryPage;
  req.RepoID = workbench.gitRepo.ID;
  req.Branch = historyBranchFor(h.gitHistoryRef, h.gitHistoryBranch);
  req.Path = h.gitHistoryPath;
  req.All = prefs.gitHistoryAll;
  req.Skip = skip;
  // One search text can hold several conditions; it is split into message, author, content and
  // date fields, which travel separately in the request.
  historyFilter f = splitHistoryFilter(workbench.gitHistorySearch);
  req.Grep = std::move(f.Grep);
  req.Author = std::move(f.Author);
  req.Content = std::move(f.Content);
  req.Since = std::move(f.Since);
  req.Until = std::move(f.Until);
  return req;
}

// Loads the first page again while the present rows stay on screen. The reply replaces them, or
// marks them stale if it failed.
void App::reloadHistory() {
  if (!repoReady() || !services.History) return;
  HistoryPane& h = history;
  h.gitHistoryReloading = true;
  // Raising the sequence below makes a running next page drop its reply before it clears its own
  // flag. Without this reset the loading flag would stay set and block further paging.
  h.gitHistoryLoadingMore = h.gitHistoryLoadMoreFailed = false;
  // Gives this reload its own number: a counter at 7 becomes 8 and seq is 8. A second reload makes
  // it 9, and reply 8 is then ignored.
  const uint64_t seq = h.gitHistorySeq.fetch_add(1) + 1;
  const model::HistoryRequest req = historyRequest(0);
  auto git = services.History;
  background<model::HistoryPage>(
      "git.history", {.quiet = true}, historyWork(git, req),
      [this, seq, req](Result<model::HistoryPage> page) {
        HistoryPane& h = history;
        // Tested before the sequence, because a page for a repository the user has left is still
        // useful there: it is parked in that repository's memory. A failure for it is dropped
        // silently.
        if (req.RepoID != workbench.gitRepo.ID) {
          if (page.ok()) stashRepoHistory(req.RepoID, *page);
          return;
        }
        if (seq != h.gitHistorySeq.load()) return;
        h.gitHistoryReloading = false;
        // Takes the requested commit and clears the field in one step, before the outcome is
        // looked at, so a failed reload cannot pass it on to a later one.
        const std::string focus = std::exchange(h.gitCommitFocus, {});
        if (!page.ok()) {
          // The rows on screen are kept but marked stale; the header then offers a refresh, and
          // maybeLoadMoreHistory stops extending them.
          h.gitHistoryStale = true;
          reportError(page.error());
          if (!keepsOwnHistoryBanner(errorCode)) {
            errorMsg = locales::WorkbenchHistoryStale();
            errorCode = "git";
          }
          if (host) host->Refresh();
          return;
        }
        h.gitHistoryStale = false;
        h.gitHistory = std::move(page->Commits);
        // The lane state belongs to the rows just replaced, so it starts afresh. Annotating from
        // row 0 fills it again, and the next page continues from there.
        h.gitHistoryLanes.Reset();
        model::AnnotateCommitGraph(h.gitHistory, h.gitHistoryLanes, 0);
        h.gitHistoryHasMore = page->HasMore;
        // No row is selected until one of the branches below picks it; a requested commit that is
        // not on this page leaves it that way.
        h.gitCommitSelected = -1;
        if (!focus.empty()) {
          // Its detail is already on its way; the row is selected when this page holds it.
          for (size_t i = 0; i < h.gitHistory.size(); ++i)
            if (h.gitHistory[i].Hash == focus) h.gitCommitSelected = static_cast<int>(i);
        } else if (!h.gitHistory.empty()) {
          h.gitCommitSelected = 0;
          // Only notes which detail is needed. commitDetailPane starts the load when it is drawn,
          // so nothing is fetched while that pane is out of sight.
          h.commitDetailWanted = h.gitHistory.front().Hash;
        } else {
          // With no rows, a detail still on its way must not appear. Raising the number makes its
          // reply be ignored, and since that reply will then not clear the loading flag, it is
          // cleared here.
          h.commitDetailSeq.fetch_add(1);
          h.commitDetailLoading = false;
          h.gitCommitDetail = {};
          h.commitDetailWanted.clear();
        }
        if (!h.gitHistory.empty() && !req.Path.empty())
          ShowToast(locales::WorkbenchFileHistoryToast(std::to_string(h.gitHistory.size())));
        if (host) host->Refresh();
      });
}

void App::stashRepoHistory(const std::string& repoID, const model::HistoryPage& page) {
  // Writes into the stored session what a successful reload writes into the live pane: rows,
  // graph, paging flag and a selected first row. The stored detail is emptied only when the page
  // has no commits.
  patchSession(repoID, [&page](repoSessionMemory& m) {
    m.History = page.Commits;
    model::AnnotateCommitGraph(m.History);
    m.HistoryHasMore = page.HasMore;
    m.HistoryReloading = false;
    m.HistoryStale = false;
    if (!m.History.empty()) {
      m.CommitSelected = 0;
      return;
    }
    m.CommitSelected = -1;
    m.CommitDetail = {};
  });
}

// Appends one page to the loaded rows. It is reached both from the automatic paging and from the
// button in the footer.
void App::loadMoreHistory() {
  HistoryPane& h = history;
  if (!repoReady() || !services.History) return;
  if (h.gitHistoryLoadingMore || h.gitHistoryReloading || !h.gitHistoryHasMore || h.gitHistory.empty()) return;
  // The rows already loaded are the offset: with 50 rows on screen, the request skips 50 and asks
  // for the next 50.
  const model::HistoryRequest req = historyRequest(static_cast<int>(h.gitHistory.size()));
  // Reads the number without raising it. A later reload therefore cancels this page, while this
  // page cancels nothing.
  const uint64_t seq = h.gitHistorySeq.load();
  h.gitHistoryLoadingMore = true;
  h.gitHistoryLoadMoreFailed = false;
  auto git = services.History;
  background<model::HistoryPage>(
      "git.history.more", {.quiet = true, .repo = req.RepoID}, historyWork(git, req),
      [this, seq](Result<model::HistoryPage> page) {
        HistoryPane& h = history;
        // After a reload the list may hold another query's rows, and appending to those would mix
        // two histories.
        if (seq != h.gitHistorySeq.load()) return;
        h.gitHistoryLoadingMore = false;
        if (!page.ok()) {
          // Holds the automatic paging, which would otherwise repeat the failing request on each
          // frame that shows the end of the list.
          h.gitHistoryLoadMoreFailed = true;
          reportError(page.error());
          if (host) host->Refresh();
          return;
        }
        // The index of the first new row, taken before appending. With 50 rows loaded it is 50,
        // and the graph is computed from there on, leaving the rows above as they are.
        const size_t from = h.gitHistory.size();
        h.gitHistory.reserve(from + page->Commits.size());
        for (model::CommitInfo& c : page->Commits) h.gitHistory.push_back(std::move(c));
        // The new rows go on from the lanes the shown rows left open.
        model::AnnotateCommitGraph(h.gitHistory, h.gitHistoryLanes, from);
        h.gitHistoryHasMore = page->HasMore;
        if (host) host->Refresh();
      });
}

// Called on each frame that draws the list, so every test here has to be cheap, and the flags must
// rule out a second request while one is running.
void App::maybeLoadMoreHistory(bool endInView) {
  HistoryPane& h = history;
  if (workbench.gitRepo.Root.empty() || h.gitHistory.empty() || h.gitHistoryStale) return;
  if (!h.gitHistoryHasMore && !h.gitHistoryLoadMoreFailed) return;
  // Scrolling away from the end re-arms the automatic paging a failure held.
  if (h.gitHistoryLoadMoreFailed && !endInView) h.gitHistoryLoadMoreFailed = false;
  if (h.gitHistoryHasMore && !h.gitHistoryLoadingMore && !h.gitHistoryReloading && !h.gitHistoryLoadMoreFailed &&
      endInView)
    loadMoreHistory();
}

void App::reloadRefViews() {
  // The history is reloaded only if it has been loaded, is loading or has failed, and the branches
  // only if some are known; a view not opened yet costs nothing.
  if (!history.gitHistory.empty() || history.gitHistoryReloading || history.gitHistoryStale) reloadHistory();
  if (!branches.gitBranches.empty()) reloadBranches();
}

void App::historySearchChanged() {
  // Set before the reload, and used by historyPane only when the reload has ended.
  history.gitHistoryScrollTop = true;
  reloadHistory();
}

// [SECTION] Branch filter

std::vector<std::string> App::historyBranchLabels() const {
  // Index 0 stands for the current branch and is not a branch name; historyHeader turns it into an
  // empty filter. Remote branches are left out.
  std::vector<std::string> out{locales::WorkbenchHistoryCurrentBranch()};
  for (const model::Branch& b : branches.gitBranches)
    if (!b.Remote) out.push_back(b.Name);
  return out;
}

// Drops a filter whose local branch has disappeared, for example after a delete or rename, and
// loads the current branch instead. An empty filter already means the current branch and needs no
// check.
void App::reconcileHistoryBranchFilter() {
  HistoryPane& h = history;
  if (h.gitHistoryBranch.empty()) return;
  for (const model::Branch& b : branches.gitBranches)
    if (!b.Remote && b.Name == h.gitHistoryBranch) return;
  h.gitHistoryBranch.clear();
  h.gitHistoryBranchLabel.clear();
  reloadHistory();
}

// [SECTION] Drawing

SelectListBinding App::historyListBinding() {
  // Hands the list widget pointers to the pane's own fields, so its clicks change the selection
  // directly and the other commands see it at once.
  return {&history.gitCommitSelected, &history.gitCommitSelection, &history.gitCommitAnchor};
}

SelectListRows App::historyListRows() const {
  SelectListRows rows;
  const auto& list = history.gitHistory;
  rows.count = list.size();
  // Rows are keyed by hash, so the selection can survive a reload that moves them to other
  // positions. Both callbacks refer to the live vector and must not be kept beyond the drawing of
  // the list.
  rows.key = [&list](size_t i) { return i < list.size() ? list[i].Hash : std::to_string(i); };
  rows.label = [&list](size_t i) { return i < list.size() ? list[i].Subject : std::string(); };
  return rows;
}

// Draws one row's part of the graph and returns the width used, which tells historyRow where the
// text begins.
float App::historyGraphRich(const std::string& graph, ImVec2 min, float height, float maxWidth) {
  const designPalette& p = frame().pal;
  // Read in place (glyph i at 2i): rows are drawn every frame, and an idle frame allocates nothing.
  std::string_view text = graph;
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // Glyphs sit at even positions with a filler between them: a text of five characters has (5 + 1)
  // / 2 = 3 lanes, read at 0, 2 and 4. Trailing blanks are cut first so that they do not count as
  // lanes.
  const size_t lanes = (text.size() + 1) / 2;
  auto cell = [&text](size_t i) { return text[2 * i]; };
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (lanes == 0) {
    drawTextAt(dl, ImVec2(min.x, min.y + 3), graph, 11, p.Accent, Stack::Mono);
    return textSize(graph, 11, Stack::Mono).x;
  }
  // The glyphs are drawn as shapes: the box-drawing characters are not in
  // every font, and lines through the whole row join the lanes of adjacent rows.
  constexpr float kLane = 12;
  // Decides whether the lanes fit into the width. If not, only the first fit.shown are drawn, and
  // the slot after them holds the ellipsis.
  const graphFit fit = historyGraphFit(lanes, maxWidth, kLane);
  // Finds the lane of this commit's dot. If there is none, node ends up equal to lanes, and no dot
  // is drawn below.
  size_t node = 0;
  while (node < lanes && !model::isGraphNode(cell(node))) ++node;
  // Lanes past the shown ones all stand at the marker's place.
  auto place = [&](size_t lane) { return fit.elided ? std::min(lane, fit.shown) : lane; };
  // The centre of a lane: with min.x at 100, lane 2 lies at 100 + 24 + 6 = 130.
  auto xOf = [&](size_t lane) { return min.x + kLane * static_cast<float>(place(lane)) + kLane / 2; };
  const float top = min.y, mid = min.y + height / 2, bottom = min.y + height;
  const float nodeX = xOf(node);
  // Both control points lie at half height, so a curve leaves and arrives vertically and joins the
  // straight lines of the neighbouring rows without a kink.
  auto curve = [&](ImVec2 a, ImVec2 b, ImU32 c) {
    dl->AddBezierCubic(a, ImVec2(a.x, (a.y + b.y) / 2), ImVec2(b.x, (a.y + b.y) / 2), b, c, 1.5f);
  };
  for (size_t i = 0; i < lanes; ++i) {
    const char g = cell(i);
    // Hidden lanes are skipped, except the one with the commit itself, which is drawn at the
    // marker's place so that each commit keeps its dot.
    if (g == ' ' || (fit.elided && i >= fit.shown && i != node)) continue;
    const ImU32 c = col(historyLaneColor(static_cast<int>(i), theme.Dark));
    const float x = xOf(i);
    const bool right = i > node;
    const bool endsHere = g == 'X' || (g == '/' && right) || (g == '\\' && !right);
    const bool opensHere = g == 'X' || (g == '\\' && right) || (g == '/' && !right);
    if (g == '|' || g == '+') dl->AddLine(ImVec2(x, top), ImVec2(x, bottom), c, 1.5f);
    // A + lane runs through the whole row and also takes a branch from the dot, so it gets this
    // curve on top of its straight line.
    if (g == '+') curve(ImVec2(nodeX, mid), ImVec2(x, bottom), c);
    if (endsHere) curve(ImVec2(x, top), ImVec2(nodeX, mid), c);
    if (opensHere) curve(ImVec2(nodeX, mid), ImVec2(x, bottom), c);
    if (i != node) continue;
    // The dot's own lane may be half a line: * continues both ways, ^ only upwards and v only
    // downwards.
    if (g == '*' || g == '^') dl->AddLine(ImVec2(x, top), ImVec2(x, mid), c, 1.5f);
    if (g == '*' || g == 'v') dl->AddLine(ImVec2(x, mid), ImVec2(x, bottom), c, 1.5f);
  }
  // Edges into elided lanes end at the marker, so the dot is drawn over them.
  if (fit.elided) {
    const float x = xOf(fit.shown);
    drawTextAt(dl, ImVec2(x - textSize("\u2026", 11, Stack::Mono).x / 2, top + 1), "\u2026", 11, p.TextMuted,
               Stack::Mono);
  }
  if (node < lanes) dl->AddCircleFilled(ImVec2(nodeX, mid), 4, col(historyLaneColor(static_cast<int>(node), theme.Dark)));
  // The ellipsis takes a lane of its own: 5 shown lanes give 6 * 12 = 72 pixels, while 3 lanes
  // that all fit give 36.
  const size_t drawn = fit.elided ? fit.shown + 1 : lanes;
  return kLane * static_cast<float>(drawn);
}

namespace {

// A small chip with text; returns its width.
float chipAt(ImDrawList* dl, ImVec2 pos, const std::string& text, Color fg, Color bg, Stack stack) {
  // The box is 4 pixels wider than the text on each side. The returned width includes that but not
  // the gap to the next item, which the callers add.
  const ImVec2 ts = textSize(text, 8.5f, stack);
  dl->AddRectFilled(pos, ImVec2(pos.x + ts.x + 8, pos.y + ts.y + 2), col(bg), 2);
  drawTextAt(dl, ImVec2(pos.x + 4, pos.y + 1), text, 8.5f, fg, stack);
  return ts.x + 8;
}

}  // namespace

void App::historyRow(const SelectListRow& lr) {
  const HistoryPane& h = history;
  // The index comes from the list widget, so it is checked against the rows before use.
  if (lr.index >= h.gitHistory.size()) return;
  const model::CommitInfo& c = h.gitHistory[lr.index];
  const designPalette& p = frame().pal;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (lr.selected || lr.chosen)
    dl->AddRectFilled(lr.min, lr.max, col(p.Selection), 5);
  else if (lr.hovered)
    dl->AddRectFilled(lr.min, lr.max, col(p.Hover), 5);
  // Subject, chips and date can be wider than the row; the clip keeps them from running into what
  // lies beside it.
  dl->PushClipRect(lr.min, lr.max, true);
  float x = lr.min.x + 6;
  if (!c.Graph.empty()) {
    const float graphW = historyGraphRich(c.Graph, ImVec2(x, lr.min.y), lr.max.y - lr.min.y, lr.max.x - lr.min.x);
    // The probe names are built only when probing is on, since these strings would otherwise be
    // allocated for each visible row on every frame.
    if (probeEnabled) probeItem("history-graph:" + c.Short, ImVec2(x, lr.min.y), ImVec2(x + graphW, lr.max.y));
    x += graphW + 6;
  }
  if (probeEnabled) probeItem("history-subject:" + c.Short, ImVec2(x, lr.min.y), lr.max);
  drawTextAt(dl, ImVec2(x, lr.min.y + 6), c.Subject, 12.5f, p.Text, Stack::UI, Weight::Medium);
  float cx = x;
  const float y2 = lr.min.y + 25;
  drawTextAt(dl, ImVec2(cx, y2), c.Short, 9.5f, p.Accent, Stack::Mono);
  cx += textSize(c.Short, 9.5f, Stack::Mono).x + 6;
  // Two or more parents mark a merge and none a root commit; an ordinary commit gets no chip.
  if (c.Parents.size() > 1)
    cx += chipAt(dl, ImVec2(cx, y2), locales::WorkbenchMergeCommit(), p.Accent, p.AccentSoft, Stack::UI) + 6;
  else if (c.Parents.empty())
    cx += chipAt(dl, ImVec2(cx, y2), locales::WorkbenchRootCommit(), p.TextMuted, p.ChromeAlt, Stack::UI) + 6;
  // At most two refs fit into the row; the tooltip lists the full set.
  for (size_t i = 0; i < c.Refs.size() && i < 2; ++i)
    cx += chipAt(dl, ImVec2(cx, y2), c.Refs[i], p.TextMuted, p.ChromeAlt, Stack::Mono) + 6;
  const std::string when = formatRelativeTime(c.Time, clock.Wall());
  const float whenW = textSize(when, 10).x;
  drawTextAt(dl, ImVec2(cx, y2), c.Author, 10, p.TextMuted);
  // The date is right-aligned but may not cover the author. If the author ends at 280 and the
  // right edge allows 344, it goes to 344; if the edge allows only 264, it goes to 286 and the
  // clip cuts the rest.
  drawTextAt(dl, ImVec2(std::max(cx + textSize(c.Author, 10).x + 6, lr.max.x - whenW - 6), y2), when, 10, p.TextFaint);
  dl->PopClipRect();
  if (lr.hovered) {
    std::string tip = c.Subject;
    if (!c.Refs.empty()) {
      tip += "\n";
      tip += base::Join(c.Refs, " \u00B7 ");
    }
    listRowTooltip(tip);
  }
  if (probeEnabled) probeItem("history:" + c.Short + " " + c.Subject, lr.min, lr.max);
}

void App::historyHeader() {
  HistoryPane& h = history;
  const designPalette& p = frame().pal;
  ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + 12, ImGui::GetCursorPosY() + 8));
  bool all = prefs.gitHistoryAll;
  // The part after ### alone forms the widget's ID, so the checkbox stays the same widget when the
  // translated label changes.
  if (ImGui::Checkbox((locales::WorkbenchHistoryAllBranches() + "###history-all").c_str(), &all)) {
    // The preference in memory has to change before reloadHistory, which builds its request from
    // it; updateSettings records the same value in the settings.
    prefs.gitHistoryAll = all;
    updateSettings([all](config::Settings& s) -> Err {
      s.Git.HistoryAll = all;
      return nullptr;
    });
    reloadHistory();
  }
  const std::vector<std::string> labels = historyBranchLabels();
  // The branch choice makes sense only for a history that is not already across all branches or
  // bound to one file. Fewer than two labels means there is no local branch to choose.
  if (!prefs.gitHistoryAll && h.gitHistoryPath.empty() && labels.size() >= 2) {
    // A label that is not among the present ones, such as that of a deleted branch, falls back to
    // the current branch.
    if (h.gitHistoryBranchLabel.empty() || std::find(labels.begin(), labels.end(), h.gitHistoryBranchLabel) == labels.end()) {
      h.gitHistoryBranchLabel = labels.front();
      h.gitHistoryBranch.clear();
    }
    ImGui::SameLine(0, 8);
    ImGui::SetNextItemWidth(std::clamp(ImGui::GetContentRegionAvail().x - 12, 90.f, 220.f));
    if (ImGui::BeginCombo("###history-branch", h.gitHistoryBranchLabel.c_str())) {
      for (size_t i = 0; i < labels.size(); ++i) {
        if (ImGui::Selectable(labels[i].c_str(), labels[i] == h.gitHistoryBranchLabel)) {
          h.gitHistoryBranchLabel = labels[i];
          // Decided by index and not by text, because the first label is translated; it is stored
          // as an empty filter.
          h.gitHistoryBranch = i == 0 ? "" : labels[i];
          reloadHistory();
          if (host) host->Refresh();
        }
      }
      ImGui::EndCombo();
    }
  }
  if (!h.gitHistoryPath.empty()) {
    std::string label = h.gitHistoryPath;
    if (!base::TrimSpace(h.gitHistoryRef).empty()) label += " @ " + revPrefix(h.gitHistoryRef, 12);
    ImGui::SameLine(0, 8);
    ImGui::AlignTextToFramePadding();
    ImGui::PushClipRect(ImGui::GetCursorScreenPos(),
                        ImVec2(ImGui::GetCursorScreenPos().x + 180, ImGui::GetCursorScreenPos().y + 30), true);
    drawText(label, 10.5f, p.TextMuted, Stack::Mono);
    ImGui::PopClipRect();
    ImGui::SameLine(0, 6);
    ImGui::PushID("clear-file-history");
    const bool clearPath = ghostButton("\u00D7");
    ImGui::PopID();
    if (clearPath) {
      // The revision was set together with the path, so both are cleared before the reload builds
      // its request.
      h.gitHistoryPath.clear();
      h.gitHistoryRef.clear();
      reloadHistory();
      if (host) host->Refresh();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", locales::WorkbenchClearFileHistory().c_str());
  }
  if (h.gitHistoryStale) {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 12);
    const ImVec2 s = ImGui::GetCursorScreenPos();
    drawIcon(ImGui::GetWindowDrawList(), "iconWarning", ImVec2(s.x, s.y + 6), 12, col(p.Danger));
    ImGui::SetCursorScreenPos(ImVec2(s.x + 18, s.y));
    ImGui::AlignTextToFramePadding();
    drawText(locales::WorkbenchHistoryStaleShort(), 10.5f, p.Danger);
    ImGui::SameLine(0, 6);
    ImGui::PushID("history-refresh");
    if (ghostButton(locales::WorkbenchRefresh())) reloadHistory();
    ImGui::PopID();
  }
  if (!h.gitCompareBase.empty()) {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 12);
    // The chip shows the stored label, or seven characters of the revision if there is none.
    const std::string hash =
        h.gitCompareBaseShort.empty() ? revPrefix(h.gitCompareBase, 7) : h.gitCompareBaseShort;
    const std::string text = locales::WorkbenchCompareMarked(hash);
    const ImVec2 s = ImGui::GetCursorScreenPos();
    const ImVec2 ts = textSize(text, 10.5f, Stack::Mono);
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(s.x, s.y + 2), ImVec2(s.x + ts.x + 12, s.y + ts.y + 6),
                                              col(p.ChromeAlt), 3);
    drawTextAt(ImGui::GetWindowDrawList(), ImVec2(s.x + 6, s.y + 4), text, 10.5f, p.Accent, Stack::Mono);
    // Drawing through the draw list does not move the cursor, so this reserves the chip's space
    // for the layout and lets the button follow on the same line.
    ImGui::Dummy(ImVec2(ts.x + 12, ts.y + 8));
    ImGui::SameLine(0, 8);
    ImGui::PushID("clear-compare-mark");
    if (ghostButton(locales::WorkbenchClearCompareMark())) {
      h.gitCompareBase.clear();
      h.gitCompareBaseShort.clear();
      if (host) host->Refresh();
    }
    ImGui::PopID();
  }
  ImGui::Dummy(ImVec2(0, 2));
}

// Shows either the spinner of a running page or the message and button after a failed one;
// otherwise it draws nothing and takes no height.
void App::historyLoadMoreFooter() {
  const HistoryPane& h = history;
  const designPalette& p = frame().pal;
  if (h.gitHistoryLoadingMore) {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 12);
    const ImVec2 s = ImGui::GetCursorScreenPos();
    spinner(ImVec2(s.x + 6, s.y + 10), 5, p.TextMuted);
    ImGui::SetCursorScreenPos(ImVec2(s.x + 20, s.y + 4));
    drawText(locales::WorkbenchHistoryLoadingMore(), 10.5f, p.TextMuted);
  } else if (h.gitHistoryLoadMoreFailed && h.gitHistoryHasMore) {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 12);
    ImGui::AlignTextToFramePadding();
    drawText(locales::WorkbenchHistoryLoadMoreFailed(), 10.5f, p.Danger);
    ImGui::SameLine(0, 8);
    ImGui::PushID("history-load-more");
    // Calls the load directly, past the hold that a failure puts on automatic paging. The load
    // clears the failure flag, so the hold ends as well.
    if (ghostButton(locales::WorkbenchLoadMore())) loadMoreHistory();
    ImGui::PopID();
  }
}

void App::historyPane() {
  HistoryPane& h = history;
  historyHeader();
  if (h.gitHistory.empty()) {
    // Loading is tested before the empty messages, so a history still on its way is not reported
    // as missing.
    if (workbench.gitOpening || h.gitHistoryReloading) {
      paneSpinner();
    } else if (!base::TrimSpace(workbench.gitHistorySearch).empty()) {
      emptyState(locales::WorkbenchHistorySearchEmpty(), workbench.gitHistorySearch);
    } else {
      // A repository without a first commit gets its own hint; either of the two records is enough
      // to tell.
      const bool unborn = workbench.gitRepo.Unborn || workbench.gitStatus->Unborn;
      emptyStateActions(locales::WorkbenchNoHistory(),
                        unborn ? locales::WorkbenchUnbornHistoryHint() : locales::WorkbenchNoHistoryHint(), [this] {
                          if (secondaryButton(locales::WorkbenchCreateFirstCommit(), false)) showWorkbenchTab(1);
                        });
    }
    return;
  }
  // Changes the selection style for the list and returns the call that puts it back, which has to
  // run right after the list is drawn.
  const auto restore = softSelection();
  SelectListOptions opts;
  opts.rowHeight = kHistoryRowHeight;
  opts.padding = ImVec4(0, 8, 4, 8);
  // The same conditions as in historyLoadMoreFooter; if they differed, the footer would be cut off
  // or a gap left. With 500 pixels available and a footer shown, the list gets 470.
  const float footer = (h.gitHistoryLoadingMore || (h.gitHistoryLoadMoreFailed && h.gitHistoryHasMore)) ? 30 : 0;
  opts.size = ImVec2(0, std::max(ImGui::GetContentRegionAvail().y - footer, 40.f));
  // A new filter's rows open at the top, not at the old list's scroll depth.
  if (h.gitHistoryScrollTop && !h.gitHistoryReloading) {
    // Waits until the reload has ended, since before that the rows are still those of the previous
    // filter. The flag is then cleared so that later frames leave the scroll position alone.
    opts.reveal = 0;
    h.gitHistoryScrollTop = false;
  }
  const SelectListResult res = selectList("##history-list", historyListBinding(), historyListRows(), opts,
                                          [this](const SelectListRow& r) { historyRow(r); });
  restore();
  if (res.context >= 0 && static_cast<size_t>(res.context) < h.gitHistory.size()) {
    h.menuRow = res.context;
    // The menu acts on this commit even when the list is reloaded under it.
    h.menuCommit = h.gitHistory[static_cast<size_t>(res.context)];
    ImGui::OpenPopup("##history-row-menu");
  }
  // Runs on every frame that draws the list, not just on the click, because an ImGui popup has to
  // be submitted for as long as it is open.
  historyRowMenu();
  // The index is checked again, since the selection may be -1 or lie outside the rows.
  if (res.selectionChanged && h.gitCommitSelected >= 0 && static_cast<size_t>(h.gitCommitSelected) < h.gitHistory.size()) {
    loadCommitDetail(h.gitHistory[static_cast<size_t>(h.gitCommitSelected)].Hash);
    if (compactLayout) queueOpen = false;
  }
  historyLoadMoreFooter();
  maybeLoadMoreHistory(res.endInView);
}

// [SECTION] Row menu

std::vector<MenuEntry> App::historyRowMenuEntries(int row) {
  const HistoryPane& h = history;
  if (row < 0 || static_cast<size_t>(row) >= h.gitHistory.size()) return {};
  return historyMenuEntriesFor(h.gitHistory[static_cast<size_t>(row)]);
}

// Runs the step only after the repository confirms that the commit is still on the branch shown
// when the user clicked. The step therefore runs later, from the completion, and must own what it
// uses.
void App::guardHistoryStep(const model::CommitInfo& c, std::function<void()> step) {
  if (!repoReady() || !services.History) return;
  // The branch is read now and compared again in the completion, so a checkout in between stops
  // the step too. With no branch, as on a detached head, a successful query is enough.
  const std::string repoID = workbench.gitRepo.ID, branch = workbench.gitStatus->Branch, hash = c.Hash;
  auto git = services.History;
  background<std::vector<std::string>>(
      "git.history.check", {.repo = repoID},
      [git, repoID, hash](const ctx::Context& ctx) { return git->ContainingBranches(ctx, repoID, hash); },
      [this, branch, step = std::move(step)](Result<std::vector<std::string>> containing) {
        // A commit gone from the branch the list showed it on (amended,
        // reset or rebased meanwhile) is not what the user chose.
        const bool gone = !containing.ok() ||
                          (!branch.empty() && (branch != workbench.gitStatus->Branch ||
                                               std::find(containing->begin(), containing->end(), branch) ==
                                                   containing->end()));
        if (gone) {
          if (!containing.ok()) reportError(containing.error());
          // Replaces the message in both cases: the user learns that the commit was not found, and
          // the reload shows what is there now.
          errorMsg = locales::ErrorsNotFound();
          reloadHistory();
          if (host) host->Refresh();
          return;
        }
        step();
      });
}

// Built anew on each frame while the menu is open. Each action captures its own copy of the
// commit, so it stays valid after the entries are gone.
std::vector<MenuEntry> App::historyMenuEntriesFor(const model::CommitInfo& c) {
  const HistoryPane& h = history;
  std::vector<MenuEntry> out;
  if (c.Hash.empty()) return out;
  const std::vector<std::string> selected = history.selectedCommitHashes();
  const std::string count = std::to_string(selected.size());
  auto add = [&out](std::string label, std::function<void()> action) {
    out.push_back({std::move(label), std::move(action)});
  };
  // A separator is an entry with an empty label and no action; historyRowMenu recognises it by the
  // label.
  auto separator = [&out] { out.push_back({"", nullptr}); };
  add(locales::WorkbenchMarkCompare(), [this, c] { history.markCompareBase(c.Hash, c.Short); });
  add(locales::WorkbenchCompareWithMarked(), [this, c] { history.openCompareWith(c.Hash, c.Short); });
  add(locales::WorkbenchOpenCommit(), [this, c] { openCommitOnRemote(c.Hash); });
  separator();
  add(locales::WorkbenchBranchFromCommit(), [this, c] { openCreateBranchFrom(c.Hash); });
  add(locales::WorkbenchCheckoutDetach(), [this, c] { requestCheckoutDetach(c.Hash); });
  if (canSplitCommit(c.Hash)) add(locales::WorkbenchSplitCommitMenu(), [this, c] { requestSplitCommit(c.Hash); });
  separator();
  // The resets and the undo move the branch: each asks the repository first
  // whether the commit is still where the list showed it.
  if (history.canUndoHead(c.Hash))
    add(locales::WorkbenchUndoCommitMenu(),
        [this, c] { guardHistoryStep(c, [this, c] { history.requestUndoCommit(c.Hash, c.Short, c.Subject); }); });
  add(locales::WorkbenchReflogSoftReset(), [this, c] { guardHistoryStep(c, [this, c] { history.requestSoftReset(c.Hash); }); });
  add(locales::WorkbenchMixedReset(), [this, c] { guardHistoryStep(c, [this, c] { history.requestMixedReset(c.Hash); }); });
  add(locales::WorkbenchHardReset(), [this, c] { guardHistoryStep(c, [this, c] { history.requestHardReset(c.Hash); }); });
  // With fewer than two selected rows the commands act on the clicked commit. From two on they act
  // on the whole selection, whether or not the clicked commit is part of it.
  if (selected.size() < 2) {
    add(locales::WorkbenchCherryPick(), [this, c] { history.cherryPickCommit(c.Hash); });
    for (MenuEntry& e : history.revertMenu(c.Hash, c.Parents)) out.push_back(std::move(e));
  } else {
    add(locales::WorkbenchSquashSelected(count), [this, selected] { history.requestSquashCommits(selected); });
    add(locales::WorkbenchCherryPickSelected(count), [this] { history.cherryPickSelected(); });
    add(locales::WorkbenchRevertSelected(count), [this] { history.revertSelected(); });
    if (selected.size() == 2) add(locales::WorkbenchCompareSelected(), [this] { history.compareSelectedCommits(); });
    // Offered only if the chosen rows form an unbroken range. The hashes are copied into the
    // action, so it exports the range counted in the label.
    if (auto range = history.selectedContiguousHashes())
      add(locales::WorkbenchCopyRangePatch(std::to_string(range->size())),
          [this, hashes = *range] { copyCommitRangePatch(hashes); });
  }
  separator();
  add(locales::WorkbenchCopyMessage(), [this, c] {
    copyToClipboard(c.Subject);
    ShowToast(locales::WorkbenchCopied());
  });
  const std::string path = base::TrimSpaceCopy(h.gitHistoryPath);
  // Restoring a file needs a path, which exists only while the history is limited to one file.
  if (!path.empty())
    add(locales::WorkbenchRestoreCommitFile(), [this, c, path] { requestRestoreCommitFile(c.Hash, path); });
  add(locales::WorkbenchCopySHA(), [this, c] {
    copyToClipboard(c.Hash);
    ShowToast(locales::WorkbenchCopied());
  });
  add(locales::WorkbenchCopyCommitLink(), [this, c] { copyCommitLink(c.Hash); });
  return out;
}

void App::historyRowMenu() {
  if (!ImGui::BeginPopup("##history-row-menu")) return;
  std::vector<MenuEntry> entries = historyMenuEntriesFor(history.menuCommit);
  // A commit without a hash gives no entries, and an empty popup would otherwise stay open.
  if (entries.empty()) ImGui::CloseCurrentPopup();
  std::function<void()> run;
  for (size_t k = 0; k < entries.size(); ++k) {
    if (entries[k].Label.empty()) {
      ImGui::Separator();
      continue;
    }
    // The position serves as ID, so two entries with the same label remain separate items.
    ImGui::PushID(static_cast<int>(k));
    // Copies the action, because the entries are local and the call happens after the popup has
    // ended.
    if (ImGui::MenuItem(entries[k].Label.c_str())) run = entries[k].Action;
    ImGui::PopID();
  }
  ImGui::EndPopup();
  // The entry runs after the menu closes: it may open a dialog of its own.
  if (run) run();
}

// [SECTION] Commit detail

void App::loadCommitDetail(const std::string& hash) {
  if (!repoReady() || !services.History || base::TrimSpace(hash).empty()) return;
  HistoryPane& h = history;
  // An explicit load replaces whatever detail was still waiting. The early return above leaves the
  // field set, so a waiting load is tried again on a later frame.
  h.commitDetailWanted.clear();
  // Quick moves through the list start several loads; only the reply with the latest number is
  // shown, in whatever order they arrive.
  const uint64_t seq = h.commitDetailSeq.fetch_add(1) + 1;
  h.commitDetailLoading = true;
  const std::string repoID = workbench.gitRepo.ID;
  auto git = services.History;
  background<model::CommitDetail>(
      "git.commit-detail", {.quiet = true, .repo = repoID},
      [git, repoID, hash](const ctx::Context& c) { return git->CommitDetail(c, repoID, hash); },
      [this, seq](Result<model::CommitDetail> detail) {
        HistoryPane& h = history;
        if (seq != h.commitDetailSeq.load()) return;
        h.commitDetailLoading = false;
        // A detail that cannot be read leaves the pane empty; the list row stays usable.
        h.gitCommitDetail = detail.ok() ? std::move(*detail) : model::CommitDetail{};
        if (host) host->Refresh();
      });
}

// Starts the load a reload has asked for. loadCommitDetail clears the field, so this happens once
// per request and not on each frame.
void App::loadWantedCommitDetail() {
  if (history.commitDetailWanted.empty()) return;
  // A copy: the load clears the field its argument would otherwise point at.
  const std::string hash = history.commitDetailWanted;
  loadCommitDetail(hash);
}

void App::commitDetailPane() {
  loadWantedCommitDetail();
  const HistoryPane& h = history;
  const designPalette& p = frame().pal;
  const model::CommitDetail& d = h.gitCommitDetail;
  // The spinner appears only when there is no detail at all. While another one loads, the previous
  // detail stays visible, which avoids flicker.
  if (d.Hash.empty()) {
    if (h.commitDetailLoading) paneSpinner();
    return;
  }
  ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + 16, ImGui::GetCursorPosY() + 14));
  ImGui::BeginGroup();
  // The wrap width follows the pane but does not go below 80 pixels, so a very narrow pane still
  // gets readable lines.
  const float wrap = std::max(ImGui::GetContentRegionAvail().x - 16, 80.f);
  drawText(d.Subject, 15, p.Text, Stack::UI, Weight::SemiBold, wrap);
  drawText(d.Hash, 10.5f, p.Accent, Stack::Mono);
  drawText(d.Author + " <" + d.Email + "> \u00B7 " + formatTime(d.Time), 11, p.TextMuted, Stack::UI, Weight::Regular,
           wrap);
  if (!base::TrimSpace(d.Body).empty()) {
    ImGui::Dummy(ImVec2(0, 6));
    drawText(base::TrimSpace(d.Body), 12, p.TextSoft, Stack::UI, Weight::Regular, wrap);
  }
  ImGui::Dummy(ImVec2(0, 8));
  for (const model::CommitFile& f : d.Files) {
    drawText(f.Status, 10.5f, p.TextMuted, Stack::Mono);
    ImGui::SameLine(0, 8);
    drawText(f.Path, 11.5f, p.Text, Stack::Mono);
    ImGui::SameLine(0, 8);
    drawText("+" + std::to_string(f.Additions) + " \u2212" + std::to_string(f.Deletions), 10.5f, p.TextFaint,
             Stack::Mono);
  }
  ImGui::EndGroup();
}

// [SECTION] File history and commits shown from other screens

void App::showFileHistory(const std::string& path) {
  const std::string p = base::TrimSpaceCopy(path);
  if (p.empty()) return;
  HistoryPane& h = history;
  h.gitHistoryPath = p;
  // A revision left from showFileHistoryAt would start this history at that commit, so it is
  // cleared.
  h.gitHistoryRef.clear();
  // The tab field alone: the route stays where it is.
  workbenchTab = 2;
  h.gitCommitSelected = 0;
  reloadHistory();
  if (host) host->Refresh();
}

// Like showFileHistory, but the history starts at the given revision. Both values are required; if
// either is blank, the pane stays as it is.
void App::showFileHistoryAt(const std::string& path, const std::string& rev) {
  const std::string p = base::TrimSpaceCopy(path);
  const std::string r = base::TrimSpaceCopy(rev);
  if (p.empty() || r.empty()) return;
  HistoryPane& h = history;
  h.gitHistoryPath = p;
  h.gitHistoryRef = r;
  workbenchTab = 2;
  h.gitCommitSelected = 0;
  reloadHistory();
  if (host) host->Refresh();
}

void App::showCommit(const std::string& hash) {
  // The history reload that the tab starts would put its first commit in the
  // detail pane over this one; it selects this commit's row instead.
  history.gitCommitFocus = hash;
  // The focus has to be stored before this call, since the tab change can start the reload that
  // reads it.
  showWorkbenchTab(2);
  // Loads the detail directly, so it appears even if the commit is not on the first page, and
  // clears a waiting request that would have replaced it.
  loadCommitDetail(hash);
  if (host) host->Refresh();
}

}  // namespace fq::views
