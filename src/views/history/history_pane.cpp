// The history tab: first and next pages with their sequence rules, parking a
// page in another repository's memory, the branch filter, the lane graph and
// the rows with their context menu.
//
// Index:
//   [SECTION] Loading
//   [SECTION] Branch filter
//   [SECTION] Drawing
//   [SECTION] Row menu
//   [SECTION] File history and commits shown from other screens
#include "views/history/history_pane.h"
#include "views/frame/shown_repo.h"

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "model/graph.h"
#include "views/history/commit_detail.h"
#include "views/ui/format.h"
#include "views/ui/icons.h"
#include "views/diff/patch_actions_face.h"
#include "views/history/remotes_panel.h"
#include "views/ui/row_menu.h"
#include "views/rewriting/split_commit_face.h"
#include "views/stashes/stashes_pane_face.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"
#include "views/tools/worktrees_panel_face.h"
#include "views/ui/popup.h"

namespace fq::views {

namespace {

// Sent as the limit of first and next pages alike. A next page skips by the rows already loaded,
// so a page shorter than this leaves no gap.
constexpr int kHistoryPage = 50;
// Tall enough for the two text lines historyRow places at fixed offsets, the subject at 6 and the
// hash line at 25; change them together.
constexpr float kHistoryRowHeight = 44;

// One page of the history into `page`, for both page tasks.
TaskWork<model::HistoryPage> historyWork(std::shared_ptr<ports::HistoryAPI> git, model::HistoryRequest req) {
  // The closure owns the request and shares the service, so the task reads nothing of the pane
  // while it runs.
  return [git = std::move(git), req = std::move(req)](const ctx::Context& c) { return git->History(c, req); };
}

// Error codes whose own banner says more than the general stale-history one; reloadHistory leaves
// such a banner standing.
bool keepsOwnHistoryBanner(std::string_view code) {
  return code == "git_locked" || code == "git_missing" || code == "git_auth";
}

// The memory still says a reload runs; left so, the tab shown again would wait
// for an answer that has already come and gone.
void parkFailedHistory(WindowContext& w, const std::string& repoID) {
  w.patchSession(repoID, [](repoSessionMemory& m) {
    m.HistoryReloading = false;
    m.HistoryStale = true;
  });
}

}  // namespace

// [SECTION] Loading

model::HistoryRequest HistoryPane::historyRequest(int skip) const {
  // Reads the filter as it stands now, for first and next pages alike, so that a next page goes on
  // in the same list. Only `skip` differs between the two.
  model::HistoryRequest req;
  req.Limit = kHistoryPage;
  req.RepoID = win->shownRepo().ID;
  req.Branch = historyBranchFor(gitHistoryRef, gitHistoryBranch);
  req.Path = gitHistoryPath;
  req.All = win->settingsView().gitHistoryAll;
  req.Skip = skip;
  historyFilter f = splitHistoryFilter(gitHistorySearch);
  req.Grep = std::move(f.Grep);
  req.Author = std::move(f.Author);
  req.Content = std::move(f.Content);
  req.Since = std::move(f.Since);
  req.Until = std::move(f.Until);
  return req;
}

// Starts a first page. The old rows stay on screen until the answer lands, and raising the
// sequence makes any earlier page or count of this repository answer in vain. Without a ready
// repository or a history service nothing changes.
void HistoryPane::reloadHistory() {
  if (!win->repoReady() || !win->svc().History) return;
  gitHistoryReloading = true;
  // A next page still running will be dropped by its sequence check without clearing its flag.
  // Left set, that flag would make loadMoreHistory return early from then on.
  gitHistoryLoadingMore = gitHistoryLoadMoreFailed = false;
  // The old total belongs to the old filter; countHistory fills it in again if the new page leaves
  // more to load.
  gitHistoryTotal = -1;
  // fetch_add returns the value before the addition, so the one added here gives the number this
  // load owns: a counter at 4 becomes 5, and seq is 5.
  const uint64_t seq = gitHistorySeq.fetch_add(1) + 1;
  const model::HistoryRequest req = historyRequest(0);
  auto git = win->svc().History;
  win->background<model::HistoryPage>(
      "git.history", {.quiet = true}, historyWork(git, req),
      [this, seq, req, read = win->shown().reading(Scope::History)](Result<model::HistoryPage> page) {
        // Comes before all the checks, so an answer that is then dropped, parked or failed has
        // still reported its read as landed.
        const auto landed = win->shown().landed(read);
        // Tested before the sequence: a page for a repository that is no longer shown is still
        // good for that repository's memory, and must not reach the rows on screen.
        if (req.RepoID != win->shownRepo().ID) {
          if (page.ok()) stashRepoHistory(req.RepoID, *page);
          else parkFailedHistory(*win, req.RepoID);
          return;
        }
        // A newer reload owns the flags and the rows by now, so this answer leaves without
        // touching either.
        if (seq != gitHistorySeq.load()) return;
        gitHistoryReloading = false;
        // Taken out before the failure check, so a wanted commit counts for one answer only and
        // cannot steer the selection of a later reload.
        const std::string focus = std::exchange(gitCommitFocus, {});
        if (!page.ok()) {
          gitHistoryStale = true;
          win->reportError(page.error());
          // Looks at the banner after reportError, so a lock, missing git or sign-in message is
          // not covered by the general one.
          if (!keepsOwnHistoryBanner(win->banner().code)) win->setBanner(locales::WorkbenchHistoryStale(), "git");
          win->redraw();
          return;
        }
        gitHistoryStale = false;
        gitHistory = std::move(page->Commits);
        // Row 0 starts with no open lanes. The annotation leaves in gitHistoryLanes the lanes open
        // after the last row, which loadMoreHistory continues from.
        gitHistoryLanes.Reset();
        model::AnnotateCommitGraph(gitHistory, gitHistoryLanes, 0);
        gitHistoryHasMore = page->HasMore;
        // Must follow the assignment of gitHistoryHasMore, which countHistory reads to decide
        // whether a count is needed.
        countHistory(req, seq);
        // Stays at -1 when a wanted commit is not in this page: no row is selected, and the detail
        // pane keeps what showCommit asked for.
        gitCommitSelected = -1;
        if (!focus.empty()) {
          // Its detail is already on its way; the row is selected when this page holds it.
          for (size_t i = 0; i < gitHistory.size(); ++i)
            if (gitHistory[i].Hash == focus) gitCommitSelected = static_cast<int>(i);
        } else if (!gitHistory.empty()) {
          gitCommitSelected = 0;
          commitDetailFace->wantCommitDetail(gitHistory.front().Hash);
        } else {
          commitDetailFace->clearCommitDetail();
        }
        // The chosen rows go with the list they were chosen in: kept, the row
        // chosen before (a cherry-pick's source) would look selected beside the new one.
        gitCommitSelection.clear();
        // The selection holds hashes while the selected row and the anchor are row numbers, so all
        // three are set again together for the new list.
        if (gitCommitSelected >= 0) gitCommitSelection.insert(gitHistory[static_cast<size_t>(gitCommitSelected)].Hash);
        gitCommitAnchor = gitCommitSelected;
        if (!gitHistory.empty() && !req.Path.empty())
          win->ShowToast(locales::WorkbenchFileHistoryToast(std::to_string(gitHistory.size())));
        win->redraw();
      });
}

// Does for a repository in the background what the landing of a first page does for the shown one:
// rows, lane graph, flags and selection, all written to its session memory. The page is copied,
// since the caller only lends it.
void HistoryPane::stashRepoHistory(const std::string& repoID, const model::HistoryPage& page) {
  win->patchSession(repoID, [&page](repoSessionMemory& m) {
    m.History = page.Commits;
    model::AnnotateCommitGraph(m.History);
    m.HistoryHasMore = page.HasMore;
    m.HistoryReloading = false;
    m.HistoryStale = false;
    if (!m.History.empty()) {
      m.CommitSelected = 0;
      return;
    }
    // With no rows left there is no commit for the parked detail to describe, so it goes along
    // with the selection.
    m.CommitSelected = -1;
    m.CommitDetail = {};
    m.CommitRows = {};
  });
}

// Appends the page after the loaded rows. With 50 rows loaded it skips 50 and asks for up to 50
// more. A failure keeps the rows and gitHistoryHasMore, so the footer can offer another try.
void HistoryPane::loadMoreHistory() {
  if (!win->repoReady() || !win->svc().History) return;
  // One page at a time: a second request made before the first lands would skip the same number of
  // rows and append the same commits twice.
  if (gitHistoryLoadingMore || gitHistoryReloading || !gitHistoryHasMore || gitHistory.empty()) return;
  const model::HistoryRequest req = historyRequest(static_cast<int>(gitHistory.size()));
  // Read, not raised: this page belongs to the list the last reload started, and a reload begun
  // meanwhile makes it out of date.
  const uint64_t seq = gitHistorySeq.load();
  gitHistoryLoadingMore = true;
  gitHistoryLoadMoreFailed = false;
  auto git = win->svc().History;
  win->background<model::HistoryPage>(
      "git.history.more", {.quiet = true, .repo = req.RepoID}, historyWork(git, req),
      [this, seq](Result<model::HistoryPage> page) {
        // The loading flag is left alone here. The reload that raised the sequence has cleared it,
        // and it may already stand for a newer next page.
        if (seq != gitHistorySeq.load()) return;
        gitHistoryLoadingMore = false;
        if (!page.ok()) {
          gitHistoryLoadMoreFailed = true;
          win->reportError(page.error());
          win->redraw();
          return;
        }
        // Taken before the append, so it is the index of the first new row. The graph is worked
        // out from there on and the rows above keep theirs.
        const size_t from = gitHistory.size();
        gitHistory.reserve(from + page->Commits.size());
        for (model::CommitInfo& c : page->Commits) gitHistory.push_back(std::move(c));
        // The new rows go on from the lanes the shown rows left open.
        model::AnnotateCommitGraph(gitHistory, gitHistoryLanes, from);
        gitHistoryHasMore = page->HasMore;
        win->redraw();
      });
}

// Asks for the full number of commits behind the first page. It is skipped when that page was the
// last one or when a filter makes one count of the revision meaningless; gitHistoryTotal then
// stays at -1.
void HistoryPane::countHistory(const model::HistoryRequest& req, uint64_t seq) {
  if (!gitHistoryHasMore || !countableHistory(req) || !win->svc().History) return;
  auto git = win->svc().History;
  // A request without a branch means the current one, which the count has to be given as a
  // revision.
  const std::string rev = req.Branch.empty() ? "HEAD" : req.Branch;
  win->background<int64_t>(
      "git.history.count", {.quiet = true, .repo = req.RepoID},
      [git, id = req.RepoID, rev](const ctx::Context& c) { return git->BranchCount(c, id, rev); },
      [this, seq](Result<int64_t> n) {
        // A count that cannot be read leaves the badge saying only that more remain.
        if (seq != gitHistorySeq.load() || !n.ok()) return;
        gitHistoryTotal = *n;
        win->redraw();
      });
}

// Runs on each frame that draws rows, with whether the end of the list is in view. A stale list is
// not paged: its next page would be cut from a history that may have moved under the loaded rows.
void HistoryPane::maybeLoadMoreHistory(bool endInView) {
  if (win->shownRepo().Root.empty() || gitHistory.empty() || gitHistoryStale) return;
  if (!gitHistoryHasMore && !gitHistoryLoadMoreFailed) return;
  // Scrolling away from the end re-arms the automatic paging a failure held.
  if (gitHistoryLoadMoreFailed && !endInView) gitHistoryLoadMoreFailed = false;
  // A failure with the end still in view holds paging, so a broken repository is not asked again
  // on every frame. Once the end leaves the view the flag drops, and scrolling back down tries
  // again.
  if (gitHistoryHasMore && !gitHistoryLoadingMore && !gitHistoryReloading && !gitHistoryLoadMoreFailed &&
      endInView)
    loadMoreHistory();
}

// Asks again only for lists that have something to renew; empty branch and worktree lists are left
// alone.
void HistoryPane::reloadRefViews() {
  // A reload already running is started over, since it may have read the refs before they moved;
  // its answer then fails the sequence check.
  if (!gitHistory.empty() || gitHistoryReloading || gitHistoryStale) reloadHistory();
  if (!branchesFace->shownBranches().empty()) branchesFace->reloadBranches();
  // Each worktree's row names its branch: a switch (or a branch from a stash)
  // changes this one's.
  if (!worktreesFace->shownWorktrees().empty()) worktreesFace->reloadWorktrees();
}

// The scroll flag outlives this call: historyPane holds it until the reload is done, because the
// old rows are still shown until then.
void HistoryPane::historySearchChanged() {
  gitHistoryScrollTop = true;
  reloadHistory();
}

// [SECTION] Branch filter

std::vector<std::string> HistoryPane::historyBranchLabels() const {
  // The first entry is a translated label and not a branch name. historyHeader relies on it
  // standing at index 0, where it means no branch filter.
  std::vector<std::string> out{locales::WorkbenchHistoryCurrentBranch()};
  for (const model::Branch& b : branchesFace->shownBranches())
    if (!b.Remote) out.push_back(b.Name);
  return out;
}

// Drops the filter when its branch is no longer among the local ones, as after a delete or a
// rename, and loads the unfiltered list. Name and label are cleared together, so the combo box
// goes back to its first entry.
void HistoryPane::reconcileHistoryBranchFilter() {
  if (gitHistoryBranch.empty()) return;
  for (const model::Branch& b : branchesFace->shownBranches())
    if (!b.Remote && b.Name == gitHistoryBranch) return;
  gitHistoryBranch.clear();
  gitHistoryBranchLabel.clear();
  reloadHistory();
}

// [SECTION] Drawing

SelectListBinding HistoryPane::historyListBinding() {
  // Hands out pointers to the pane's own fields, so the list widget changes the selection in place
  // and historyPane reads the result from them afterwards.
  return {&gitCommitSelected, &gitCommitSelection, &gitCommitAnchor};
}

// The key is the commit hash, the same value gitCommitSelection holds. The callbacks refer to
// gitHistory itself, so the result is for use within the frame and must not outlive the pane.
SelectListRows HistoryPane::historyListRows() const {
  SelectListRows rows;
  const auto& list = gitHistory;
  rows.count = list.size();
  rows.key = [&list](size_t i) { return i < list.size() ? list[i].Hash : std::to_string(i); };
  rows.label = [&list](size_t i) { return i < list.size() ? list[i].Subject : std::string(); };
  return rows;
}

// The string has one character for each lane, with a filler character between two lanes. Each
// glyph is drawn as lines between the row's top, its middle, where the commit dot sits, and its
// bottom. The width returned tells historyRow where the subject starts.
float HistoryPane::historyGraphRich(const std::string& graph, ImVec2 min, float height, float maxWidth) {
  const designPalette& p = frame().pal;
  const bool dark = frame().theme.Dark;
  // Read in place (glyph i at 2i): rows are drawn every frame, and an idle frame allocates nothing.
  std::string_view text = graph;
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // Counts the characters at even places once trailing blanks are gone: "| * |" has 5 characters,
  // so (5 + 1) / 2 gives 3 lanes.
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
  const graphFit fit = historyGraphFit(lanes, maxWidth, kLane);
  // Without a node character this ends equal to `lanes`, and the check before the circle below
  // then draws no dot.
  size_t node = 0;
  while (node < lanes && !model::isGraphNode(cell(node))) ++node;
  // Lanes past the shown ones all stand at the marker's place.
  auto place = [&](size_t lane) { return fit.elided ? std::min(lane, fit.shown) : lane; };
  // The centre of a lane's place. With 4 lanes shown and the rest elided, lane 6 is placed at 4,
  // so its x is 12 * 4 + 6 = 54 from the left edge.
  auto xOf = [&](size_t lane) { return min.x + kLane * static_cast<float>(place(lane)) + kLane / 2; };
  const float top = min.y, mid = min.y + height / 2, bottom = min.y + height;
  const float nodeX = xOf(node);
  // Both control points lie at half height, straight above or below the ends, so a curve leaves
  // and arrives vertically and meets the straight lines without a kink.
  auto curve = [&](ImVec2 a, ImVec2 b, ImU32 c) {
    dl->AddBezierCubic(a, ImVec2(a.x, (a.y + b.y) / 2), ImVec2(b.x, (a.y + b.y) / 2), b, c, 1.5f);
  };
  for (size_t i = 0; i < lanes; ++i) {
    const char g = cell(i);
    // An elided lane is skipped unless it holds the node: the commit's own dot is drawn even when
    // it has to share the marker's place.
    if (g == ' ' || (fit.elided && i >= fit.shown && i != node)) continue;
    const ImU32 c = col(historyLaneColor(static_cast<int>(i), dark));
    const float x = xOf(i);
    // A slash means different things on the two sides of the node. Right of it, '/' comes down
    // from the row's top into the node and '\' goes from the node to the bottom; on the left they
    // swap. 'X' does both.
    const bool right = i > node;
    const bool endsHere = g == 'X' || (g == '/' && right) || (g == '\\' && !right);
    const bool opensHere = g == 'X' || (g == '\\' && right) || (g == '/' && !right);
    if (g == '|' || g == '+') dl->AddLine(ImVec2(x, top), ImVec2(x, bottom), c, 1.5f);
    // '+' is a lane that passes through and is also joined from this commit, as with a merge whose
    // other parent is already on an open lane: the straight line and the curve are both drawn.
    if (g == '+') curve(ImVec2(nodeX, mid), ImVec2(x, bottom), c);
    if (endsHere) curve(ImVec2(x, top), ImVec2(nodeX, mid), c);
    if (opensHere) curve(ImVec2(nodeX, mid), ImVec2(x, bottom), c);
    if (i != node) continue;
    // The node's own lane is drawn in halves: '*' joins the rows above and below, '^' only the one
    // above, 'v' only the one below.
    if (g == '*' || g == '^') dl->AddLine(ImVec2(x, top), ImVec2(x, mid), c, 1.5f);
    if (g == '*' || g == 'v') dl->AddLine(ImVec2(x, mid), ImVec2(x, bottom), c, 1.5f);
  }
  // Edges into elided lanes end at the marker, so the dot is drawn over them.
  if (fit.elided) {
    const float x = xOf(fit.shown);
    drawTextAt(dl, ImVec2(x - textSize("\u2026", 11, Stack::Mono).x / 2, top + 1), "\u2026", 11, p.TextMuted,
               Stack::Mono);
  }
  if (node < lanes) dl->AddCircleFilled(ImVec2(nodeX, mid), 4, col(historyLaneColor(static_cast<int>(node), dark)));
  // The marker takes one place of its own: 4 shown lanes with others elided give 5 places, 60
  // wide, while 3 lanes that all fit give 36.
  const size_t drawn = fit.elided ? fit.shown + 1 : lanes;
  return kLane * static_cast<float>(drawn);
}

namespace {

// A small chip with text; returns its width.
float chipAt(ImDrawList* dl, ImVec2 pos, const std::string& text, Color fg, Color bg, Stack stack) {
  // The width returned includes 4 of padding on each side but no gap after the chip, which callers
  // add: text 20 wide returns 28, and the next item starts 34 further on.
  const ImVec2 ts = textSize(text, 8.5f, stack);
  dl->AddRectFilled(pos, ImVec2(pos.x + ts.x + 8, pos.y + ts.y + 2), col(bg), 2);
  drawTextAt(dl, ImVec2(pos.x + 4, pos.y + 1), text, 8.5f, fg, stack);
  return ts.x + 8;
}

}  // namespace

void HistoryPane::historyRow(const SelectListRow& lr) {
  if (lr.index >= gitHistory.size()) return;
  const model::CommitInfo& c = gitHistory[lr.index];
  const designPalette& p = frame().pal;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  rowBackground(dl, lr.min, lr.max, lr.selected || lr.chosen, lr.hovered, 5);
  // Keeps a long subject or author inside its row. The pop comes before the tooltip, and there
  // must be no return between the two.
  dl->PushClipRect(lr.min, lr.max, true);
  float x = lr.min.x + 6;
  if (!c.Graph.empty()) {
    const float graphW = historyGraphRich(c.Graph, ImVec2(x, lr.min.y), lr.max.y - lr.min.y, lr.max.x - lr.min.x);
    if (win->probing()) probeItem("history-graph:" + c.Short, ImVec2(x, lr.min.y), ImVec2(x + graphW, lr.max.y));
    x += graphW + 6;
  }
  if (win->probing()) probeItem("history-subject:" + c.Short, ImVec2(x, lr.min.y), lr.max);
  drawTextAt(dl, ImVec2(x, lr.min.y + 6), c.Subject, 12.5f, p.Text, Stack::UI, Weight::Medium);
  float cx = x;
  const float y2 = lr.min.y + 25;
  drawTextAt(dl, ImVec2(cx, y2), c.Short, 9.5f, p.Accent, Stack::Mono);
  cx += textSize(c.Short, 9.5f, Stack::Mono).x + 6;
  if (c.Parents.size() > 1)
    cx += chipAt(dl, ImVec2(cx, y2), locales::WorkbenchMergeCommit(), p.Accent, p.AccentSoft, Stack::UI) + 6;
  else if (c.Parents.empty())
    cx += chipAt(dl, ImVec2(cx, y2), locales::WorkbenchRootCommit(), p.TextMuted, p.ChromeAlt, Stack::UI) + 6;
  // Two refs at most get a chip, so that many tags cannot push the author and time out of the row;
  // the tooltip below lists them all.
  for (size_t i = 0; i < c.Refs.size() && i < 2; ++i)
    cx += chipAt(dl, ImVec2(cx, y2), c.Refs[i], p.TextMuted, p.ChromeAlt, Stack::Mono) + 6;
  const std::string when = formatRelativeTime(c.Time, win->clocks().Wall());
  const float whenW = textSize(when, 10).x;
  drawTextAt(dl, ImVec2(cx, y2), c.Author, 10, p.TextMuted);
  // The time sits at the right edge unless the author reaches that far. With the edge at 400 and a
  // time 50 wide it starts at 344, but an author ending at 360 moves it to 366, where the clip may
  // cut it.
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
  if (win->probing()) probeItem("history:" + c.Short + " " + c.Subject, lr.min, lr.max);
}

void HistoryPane::historyHeader() {
  const designPalette& p = frame().pal;
  ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + 12, ImGui::GetCursorPosY() + 8));
  bool all = win->settingsView().gitHistoryAll;
  // ImGui takes the ID from "###" onward, so the box keeps its identity when the language changes
  // the label before it.
  if (ImGui::Checkbox((locales::WorkbenchHistoryAllBranches() + "###history-all").c_str(), &all)) {
    // Set at once, because historyRequest reads this field in the reload just below;
    // updateSettings then puts the same value into the stored settings.
    win->settingsView().gitHistoryAll = all;
    win->updateSettings([all](config::Settings& s) -> Err {
      s.Git.HistoryAll = all;
      return nullptr;
    });
    reloadHistory();
  }
  const std::vector<std::string> labels = historyBranchLabels();
  // The choice of a branch has no place when all branches are listed, in a file's history, or when
  // the current-branch label is the only entry.
  if (!win->settingsView().gitHistoryAll && gitHistoryPath.empty() && labels.size() >= 2) {
    // Also covers the first draw, when no label has been set, and a change of language, after
    // which the old first label is no longer in the list.
    if (gitHistoryBranchLabel.empty() || std::find(labels.begin(), labels.end(), gitHistoryBranchLabel) == labels.end()) {
      gitHistoryBranchLabel = labels.front();
      gitHistoryBranch.clear();
    }
    ImGui::SameLine(0, 8);
    ImGui::SetNextItemWidth(std::clamp(ImGui::GetContentRegionAvail().x - 12, 90.f, 220.f));
    if (beginComboInWindow("###history-branch", gitHistoryBranchLabel.c_str())) {
      for (size_t i = 0; i < labels.size(); ++i) {
        if (ImGui::Selectable(labels[i].c_str(), labels[i] == gitHistoryBranchLabel)) {
          gitHistoryBranchLabel = labels[i];
          // Index 0 is the translated label, so it is stored as an empty name; any other entry is
          // a real branch name.
          gitHistoryBranch = i == 0 ? "" : labels[i];
          reloadHistory();
          win->redraw();
        }
      }
      ImGui::EndCombo();
    }
  }
  if (!gitHistoryPath.empty()) {
    std::string label = gitHistoryPath;
    if (!base::TrimSpace(gitHistoryRef).empty()) label += " @ " + revPrefix(gitHistoryRef, 12);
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
      // Both go together: a revision left behind would still win over the chosen branch in
      // historyRequest, though no path is shown any more.
      gitHistoryPath.clear();
      gitHistoryRef.clear();
      reloadHistory();
      win->redraw();
    }
    listRowTooltip(locales::WorkbenchClearFileHistory());
  }
  // After a failed reload the old rows stay usable below this line; the button asks again, and a
  // page that lands clears the flag.
  if (gitHistoryStale) {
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
  if (!gitCompareBase.empty()) {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 12);
    const std::string hash =
        gitCompareBaseShort.empty() ? revPrefix(gitCompareBase, 7) : gitCompareBaseShort;
    const std::string text = locales::WorkbenchCompareMarked(hash);
    const ImVec2 s = ImGui::GetCursorScreenPos();
    const ImVec2 ts = textSize(text, 10.5f, Stack::Mono);
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(s.x, s.y + 2), ImVec2(s.x + ts.x + 12, s.y + ts.y + 6),
                                              col(p.ChromeAlt), 3);
    drawTextAt(ImGui::GetWindowDrawList(), ImVec2(s.x + 6, s.y + 4), text, 10.5f, p.Accent, Stack::Mono);
    // The chip was painted through the draw list, which does not move ImGui's cursor, so this
    // reserves its space for the button that follows.
    ImGui::Dummy(ImVec2(ts.x + 12, ts.y + 8));
    ImGui::SameLine(0, 8);
    ImGui::PushID("clear-compare-mark");
    if (ghostButton(locales::WorkbenchClearCompareMark())) {
      gitCompareBase.clear();
      gitCompareBaseShort.clear();
      win->redraw();
    }
    ImGui::PopID();
  }
  ImGui::Dummy(ImVec2(0, 2));
}

// Draws something under the same two conditions for which historyPane sets 30 aside; change both
// together, or the footer has no room or leaves a gap.
void HistoryPane::historyLoadMoreFooter() {
  const designPalette& p = frame().pal;
  if (gitHistoryLoadingMore) {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 12);
    const ImVec2 s = ImGui::GetCursorScreenPos();
    spinner(ImVec2(s.x + 6, s.y + 10), 5, p.TextMuted);
    ImGui::SetCursorScreenPos(ImVec2(s.x + 20, s.y + 4));
    drawText(locales::WorkbenchHistoryLoadingMore(), 10.5f, p.TextMuted);
  } else if (gitHistoryLoadMoreFailed && gitHistoryHasMore) {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 12);
    ImGui::AlignTextToFramePadding();
    drawText(locales::WorkbenchHistoryLoadMoreFailed(), 10.5f, p.Danger);
    ImGui::SameLine(0, 8);
    ImGui::PushID("history-load-more");
    // loadMoreHistory clears the failure flag itself, so the spinner replaces this line from the
    // next frame on.
    if (ghostButton(locales::WorkbenchLoadMore())) loadMoreHistory();
    ImGui::PopID();
  }
}

void HistoryPane::historyPane() {
  historyHeader();
  if (gitHistory.empty()) {
    // Tested first, so a list that is still loading is not reported as a search without matches or
    // a repository without commits.
    if (win->repoOpening() || gitHistoryReloading) {
      paneSpinner();
    } else if (!base::TrimSpace(gitHistorySearch).empty()) {
      emptyState(locales::WorkbenchHistorySearchEmpty(), gitHistorySearch);
    } else {
      const bool unborn = win->shownRepo().Unborn || win->shown().status().Unborn;
      emptyStateActions(locales::WorkbenchNoHistory(),
                        unborn ? locales::WorkbenchUnbornHistoryHint() : locales::WorkbenchNoHistoryHint(), [this] {
                          if (secondaryButton(locales::WorkbenchCreateFirstCommit(), false)) win->showWorkbenchTab(WorkbenchTab::Changes);
                        });
    }
    return;
  }
  const auto restore = softSelection();
  SelectListOptions opts;
  opts.rowHeight = kHistoryRowHeight;
  opts.padding = ImVec4(0, 8, 4, 8);
  const float footer = (gitHistoryLoadingMore || (gitHistoryLoadMoreFailed && gitHistoryHasMore)) ? 30 : 0;
  opts.size = ImVec2(0, std::max(ImGui::GetContentRegionAvail().y - footer, 40.f));
  // A new filter's rows open at the top, not at the old list's scroll depth.
  if (gitHistoryScrollTop && !gitHistoryReloading) {
    opts.reveal = 0;
    gitHistoryScrollTop = false;
  }
  WorkbenchFocus& focus = workbenchFace->workbenchFocus();
  opts.takeFocus = focus.take(FocusRegion::History);
  const SelectListResult res = selectList("##history-list", historyListBinding(), historyListRows(), opts,
                                          [this](const SelectListRow& r) { historyRow(r); });
  restore();
  if (res.focused && findKeyPressed()) {
    focus.askSearch();
    win->redraw();
  }
  if (res.context >= 0 && static_cast<size_t>(res.context) < gitHistory.size()) {
    menuRow = res.context;
    // The menu acts on this commit even when the list is reloaded under it.
    menuCommit = gitHistory[static_cast<size_t>(res.context)];
    openRowMenu("##history-row-menu", res);
  }
  historyRowMenu();
  // Only a change made in the list during this frame loads a detail here; the selection a reload
  // makes asks for its own.
  if (res.selectionChanged && gitCommitSelected >= 0 && static_cast<size_t>(gitCommitSelected) < gitHistory.size()) {
    commitDetailFace->loadCommitDetail(gitHistory[static_cast<size_t>(gitCommitSelected)].Hash);
    workbenchFace->closeCompactQueue();
  }
  historyLoadMoreFooter();
  // Comes after the footer, so a loading flag raised here first shows in the next frame, when the
  // list has left room for it.
  maybeLoadMoreHistory(res.endInView);
}

// [SECTION] Row menu

std::vector<MenuEntry> HistoryPane::historyRowMenuEntries(int row) {
  if (row < 0 || static_cast<size_t>(row) >= gitHistory.size()) return {};
  return historyMenuEntriesFor(gitHistory[static_cast<size_t>(row)]);
}

// Asks which branches contain the commit and runs `step` only if the shown branch is still the one
// noted at the call and is among them. With no branch name, as on a detached HEAD, an answer
// without an error is enough.
void HistoryPane::guardHistoryStep(const model::CommitInfo& c, std::function<void()> step) {
  if (!win->repoReady() || !win->svc().History) return;
  const std::string repoID = win->shownRepo().ID, branch = win->shown().status().Branch, hash = c.Hash;
  auto git = win->svc().History;
  win->background<std::vector<std::string>>(
      "git.history.check", {.repo = repoID},
      [git, repoID, hash](const ctx::Context& ctx) { return git->ContainingBranches(ctx, repoID, hash); },
      [this, branch, step = std::move(step)](Result<std::vector<std::string>> containing) {
        // A commit gone from the branch the list showed it on (amended,
        // reset or rebased meanwhile) is not what the user chose.
        const bool gone = !containing.ok() ||
                          (!branch.empty() && (branch != win->shown().status().Branch ||
                                               std::find(containing->begin(), containing->end(), branch) ==
                                                   containing->end()));
        if (gone) {
          if (!containing.ok()) win->reportError(containing.error());
          win->setBanner(locales::ErrorsNotFound(), win->banner().code);
          // The list that offered the commit is out of date, so it is loaded again for the user to
          // choose anew.
          reloadHistory();
          win->redraw();
          return;
        }
        step();
      });
}

// Each entry holds its own copy of the commit, so it acts on the right one even if the rows are
// replaced before it runs. A commit without a hash gets no entries.
std::vector<MenuEntry> HistoryPane::historyMenuEntriesFor(const model::CommitInfo& c) {
  std::vector<MenuEntry> out;
  if (c.Hash.empty()) return out;
  const std::vector<std::string> selected = selectedCommitHashes();
  const std::string count = std::to_string(selected.size());
  auto add = [&out](std::string label, std::function<void()> action) {
    out.push_back({std::move(label), std::move(action)});
  };
  // An empty label with no action stands for a dividing line.
  auto separator = [&out] { out.push_back({"", nullptr}); };
  add(locales::WorkbenchMarkCompare(), [this, c] { markCompareBase(c.Hash, c.Short); });
  add(locales::WorkbenchCompareWithMarked(), [this, c] { openCompareWith(c.Hash, c.Short); });
  add(locales::WorkbenchOpenCommit(), [this, c] { remotesFace->openCommitOnRemote(c.Hash); });
  separator();
  add(locales::WorkbenchBranchFromCommit(), [this, c] { branchesFace->openCreateBranchFrom(c.Hash); });
  add(locales::WorkbenchCheckoutDetach(), [this, c] { branchesFace->requestCheckoutDetach(c.Hash); });
  if (splitCommitFace->canSplitCommit(c.Hash))
    add(locales::WorkbenchSplitCommitMenu(), [this, c] { splitCommitFace->requestSplitCommit(c.Hash); });
  separator();
  // The resets and the undo move the branch: each asks the repository first
  // whether the commit is still where the list showed it.
  if (canUndoHead(c.Hash))
    add(locales::WorkbenchUndoCommitMenu(),
        [this, c] { guardHistoryStep(c, [this, c] { requestUndoCommit(c.Hash, c.Short, c.Subject); }); });
  add(locales::WorkbenchReflogSoftReset(), [this, c] { guardHistoryStep(c, [this, c] { requestSoftReset(c.Hash); }); });
  add(locales::WorkbenchMixedReset(), [this, c] { guardHistoryStep(c, [this, c] { requestMixedReset(c.Hash); }); });
  add(locales::WorkbenchHardReset(), [this, c] { guardHistoryStep(c, [this, c] { requestHardReset(c.Hash); }); });
  // With two or more rows chosen, picking and reverting act on the whole selection instead of the
  // row under the menu; the entries above keep to that row.
  if (selected.size() < 2) {
    add(locales::WorkbenchCherryPick(), [this, c] { cherryPickCommit(c.Hash); });
    for (MenuEntry& e : revertMenu(c.Hash, c.Parents)) out.push_back(std::move(e));
  } else {
    // Squashing gets the hashes as they were when the menu was built, the same ones its label
    // counts.
    add(locales::WorkbenchSquashSelected(count), [this, selected] { requestSquashCommits(selected); });
    add(locales::WorkbenchCherryPickSelected(count), [this] { cherryPickSelected(); });
    add(locales::WorkbenchRevertSelected(count), [this] { revertSelected(); });
    if (selected.size() == 2) add(locales::WorkbenchCompareSelected(), [this] { compareSelectedCommits(); });
    // Offered only when the chosen rows are adjacent; with a gap between them there is no range
    // and the result is empty.
    if (auto range = selectedContiguousHashes())
      add(locales::WorkbenchCopyRangePatch(std::to_string(range->size())),
          [this, hashes = *range] { patchActionsFace->copyCommitRangePatch(hashes); });
  }
  separator();
  add(locales::WorkbenchCopyMessage(), [this, c] {
    win->copyToClipboard(c.Subject);
    win->ShowToast(locales::WorkbenchCopied());
  });
  // Set only in a file's history, the one case where there is a single file to restore from the
  // commit.
  const std::string path = base::TrimSpaceCopy(gitHistoryPath);
  if (!path.empty())
    add(locales::WorkbenchRestoreCommitFile(), [this, c, path] { stashesFace->requestRestoreCommitFile(c.Hash, path); });
  add(locales::WorkbenchCopySHA(), [this, c] {
    win->copyToClipboard(c.Hash);
    win->ShowToast(locales::WorkbenchCopied());
  });
  add(locales::WorkbenchCopyCommitLink(), [this, c] { remotesFace->copyCommitLink(c.Hash); });
  return out;
}

// Called on every frame that draws rows, with the same ID that openRowMenu was given. The entries
// come from menuCommit and not from menuRow, which may point at another commit after a reload.
void HistoryPane::historyRowMenu() {
  // The entry runs after the menu closes: it may open a dialog of its own.
  if (auto run = rowMenu("##history-row-menu", [this] { return historyMenuEntriesFor(menuCommit); }, "menu:")) run();
}

// [SECTION] File history and commits shown from other screens

void HistoryPane::showFileHistory(const std::string& path) {
  // A blank path leaves the tab and the filter as they are.
  const std::string p = base::TrimSpaceCopy(path);
  if (p.empty()) return;
  gitHistoryPath = p;
  // Without a revision the file's history follows the chosen branch; one left from an earlier call
  // would win over it.
  gitHistoryRef.clear();
  // The tab field alone: the route stays where it is.
  workbenchFace->setShownWorkbenchTab(WorkbenchTab::History);
  gitCommitSelected = 0;
  reloadHistory();
  win->redraw();
}

// Like showFileHistory, but starting from a given revision. A blank path or revision does nothing,
// so the list never falls back silently to the branch.
void HistoryPane::showFileHistoryAt(const std::string& path, const std::string& rev) {
  const std::string p = base::TrimSpaceCopy(path);
  const std::string r = base::TrimSpaceCopy(rev);
  if (p.empty() || r.empty()) return;
  gitHistoryPath = p;
  gitHistoryRef = r;
  workbenchFace->setShownWorkbenchTab(WorkbenchTab::History);
  gitCommitSelected = 0;
  reloadHistory();
  win->redraw();
}

void HistoryPane::showCommit(const std::string& hash) {
  // The history reload that the tab starts would put its first commit in the
  // detail pane over this one; it selects this commit's row instead.
  gitCommitFocus = hash;
  win->showWorkbenchTab(WorkbenchTab::History);
  // Asked for by hash and not through the list, so the detail can show a commit that the first
  // page does not hold.
  commitDetailFace->loadCommitDetail(hash);
  win->redraw();
}

}  // namespace fq::views
