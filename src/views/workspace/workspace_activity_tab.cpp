// The workspace page's Activity tab: the commit feed of every catalogued
// folder, grouped by local day, and opening a commit in History.
#include <cstdio>
#include <ctime>
#include <imgui.h>

#include "apperr/error.h"
#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/history/commit_detail_face.h"
#include "views/ui/format.h"
#include "views/ui/glyphs.h"
#include "views/ui/icons.h"
#include "views/repos/repo_rail_face.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"
#include "views/workspace/workspace_page.h"
#include "ports/services.h"

namespace fq::views {

// [SECTION] Rules

namespace {

// Loads commits of the catalogued folders in the background and draws them as rows under local-day
// headings. Each load takes a new workspaceActivitySeq, and a result whose number is no longer
// current is dropped, so the loading flag, the error and the commits follow the newest request.
// Clicking a row opens the commit at once if its repository is already shown. Otherwise the commit
// waits in pendingActivityCommit while the repository opens, and applyPendingActivityCommit has to
// be called with the opened path to finish. Grouping merges neighbours only, so it relies on the
// commits arriving in time order.
std::tm localDay(std::chrono::system_clock::time_point t) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm out{};
  localtime_r(&tt, &out);
  return out;
}

}  // namespace

// Compares local dates, not elapsed time: 23:59 and 00:01 are two minutes apart but on different
// days. The year is needed because tm_yday starts again each January.
bool sameCalendarDay(std::chrono::system_clock::time_point a, std::chrono::system_clock::time_point b) {
  const std::tm x = localDay(a), y = localDay(b);
  return x.tm_year == y.tm_year && x.tm_yday == y.tm_yday;
}

std::string workspaceActivityDayLabel(std::chrono::system_clock::time_point t,
                                      std::chrono::system_clock::time_point now) {
  // A default time_point means the time is unknown. Without this test it would be printed as a
  // date at the clock's epoch.
  if (t == std::chrono::system_clock::time_point{}) return "—";
  if (sameCalendarDay(t, now)) return locales::WorkspaceActivityToday();
  // One calendar day back from now's local date, whatever the length of that
  // day (a clock change makes it 23 or 25 hours).
  std::tm y = localDay(now);
  // This may give day 0, which mktime normalises: 1 March becomes the last day of February, and 1
  // January becomes 31 December.
  y.tm_mday -= 1;
  // Noon stays inside the intended day even if a clock change moves the result by an hour;
  // midnight could slip into the neighbouring day.
  y.tm_hour = 12;
  y.tm_min = y.tm_sec = 0;
  // A negative flag makes mktime work out daylight saving for yesterday's date instead of reusing
  // today's setting.
  y.tm_isdst = -1;
  const std::time_t yt = std::mktime(&y);
  // mktime reports failure as -1, and the commit then gets the dated label below.
  if (yt != -1 && sameCalendarDay(t, std::chrono::system_clock::from_time_t(yt)))
    return locales::WorkspaceActivityYesterday();
  const std::tm d = localDay(t);
  char buf[40];
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 print as 2024-03. Three ints of at
  // most 11 characters, two dashes and the terminator need 36 bytes, which fits the buffer.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.tm_year + 1900, d.tm_mon + 1, d.tm_mday);
  return buf;
}

std::vector<workspaceActivityDay> workspaceActivityDays(const std::vector<model::WorkspaceActivityCommit>& commits,
                                                        std::chrono::system_clock::time_point now) {
  std::vector<workspaceActivityDay> out;
  for (const auto& c : commits) {
    std::string label = workspaceActivityDayLabel(c.Time, now);
    // Only the last section is checked, so labels Today, Today, Yesterday give two sections, while
    // Today, Yesterday, Today would give three. The label is moved only after the comparison has
    // used it.
    if (out.empty() || out.back().Label != label) out.push_back({std::move(label), {}});
    // Commits are copied, so the sections stay valid if the source list is replaced.
    out.back().Commits.push_back(c);
  }
  return out;
}

std::vector<std::string> workspaceActivityRefChips(const std::vector<std::string>& refs) {
  std::vector<std::string> out;
  for (const auto& r : refs) {
    std::string t = base::TrimSpaceCopy(r);
    // Skipped entries do not use up the limit of two: "HEAD", " main ", "", "v1", "v2" gives main
    // and v1. Only a bare HEAD is dropped; a longer ref containing that word is kept.
    if (t.empty() || t == "HEAD") continue;
    out.push_back(std::move(t));
    if (out.size() == 2) break;
  }
  return out;
}

std::string workspaceActivityFailedTip(const std::vector<model::WorkspaceActivityError>& errors) {
  std::string out;
  for (size_t i = 0; i < errors.size(); ++i) {
    // The break goes before each entry but the first, so the tooltip has no blank last line.
    if (i) out += "\n";
    out += errors[i].Name + ": " + workspaceErrorText(errors[i].Code);
  }
  return out;
}

// [SECTION] Loads and opening

void WorkspacePage::loadWorkspaceActivity() {
  if (!win->svc().Workspace) return;
  auto paths = workspaceCatalogPaths();
  // The key is taken when the load starts, so it describes the folders that were asked for even if
  // the catalogue changes before the answer arrives.
  std::string key = views::workspacePathsKey(paths);
  std::string query = base::TrimSpaceCopy(workspaceActivityQuery);
  // Taking a new number makes the callbacks of earlier loads ignore their results.
  const uint64_t seq = ++workspaceActivitySeq;
  workspaceActivityLoading = true;
  workspaceActivityErr.clear();
  auto svc = win->svc().Workspace;
  CancelFunc cancel = win->background<model::WorkspaceActivity>(
      "workspace.activity", {.quiet = true},
      [svc, paths, query](const ctx::Context& c) { return svc->WorkspaceActivity(c, paths, query, 300); },
      [this, seq, key](Result<model::WorkspaceActivity> r) {
        // This must come first: a late answer would otherwise clear the loading flag and the
        // cancel handle that belong to a newer load.
        if (seq != workspaceActivitySeq) return;
        workspaceActivityLoading = false;
        workspaceActivityCancel = nullptr;
        // A failed load also counts as loaded; only a cancelled one takes this back below.
        workspaceActivityLoaded = true;
        if (r.ok()) {
          workspaceActivity = std::move(*r);
          workspaceActivityAt = win->clocks().Wall();
          // Commits, time and folder key change together, and only on success. After a failure the
          // previous commits stay on screen with their own age, next to the error.
          workspaceActivityPathsKey = key;
        } else if (apperr::Is(r.error(), apperr::Kind::Cancelled)) {
          workspaceActivityLoaded = false;
        } else {
          workspaceActivityErr = errorText(r.error());
        }
        win->redraw();
      });
  // The callback may already have run, or a newer load begun, before background returned. Storing
  // the handle then would leave one for a finished load or overwrite the newer one.
  if (seq == workspaceActivitySeq && workspaceActivityLoading) workspaceActivityCancel = std::move(cancel);
}

void WorkspacePage::reloadWorkspaceActivity() {
  if (!win->svc().Workspace) return;
  if (workspaceActivityCancel) {
    // The handle is moved out and the member cleared before the call, so a callback that runs
    // during cancellation and resets the member does not destroy the function being executed.
    CancelFunc f = std::move(workspaceActivityCancel);
    workspaceActivityCancel = nullptr;
    f();
  }
  loadWorkspaceActivity();
}

void WorkspacePage::refreshWorkspaceActivity() {
  if (!win->svc().Workspace) return;
  workspaceActivityLoaded = false;
  reloadWorkspaceActivity();
  win->redraw();
}

void WorkspacePage::clearWorkspaceActivityQuery() {
  // A blank query already loads the unfiltered feed, because loads trim it, so there is nothing to
  // fetch again.
  if (base::TrimSpace(workspaceActivityQuery).empty()) return;
  workspaceActivityQuery.clear();
  reloadWorkspaceActivity();
  win->redraw();
}

bool WorkspacePage::workspaceActivityIsStale() const {
  // The time and key come from the last successful load, so a failed attempt does not make old
  // commits look fresh.
  return views::workspaceIsStale(workspaceActivityAt, win->clocks().Wall(), workspaceActivityPathsKey,
                                 views::workspacePathsKey(workspaceCatalogPaths()));
}

void WorkspacePage::openWorkspaceActivityCommit(const model::WorkspaceActivityCommit& commit) {
  if (commit.Hash.empty() || commit.RepoPath.empty()) return;
  win->navigate("/workbench");
  const std::string& root = win->shownRepo().Root;
  if (!root.empty() && projectPathsEqual(root, commit.RepoPath)) {
    // Drops a commit still waiting for another repository, which would otherwise replace this one
    // when that repository opens.
    pendingActivityCommit.reset();
    win->showWorkbenchTab(WorkbenchTab::History);
    commitDetailFace->loadCommitDetail(commit.Hash);
  } else {
    // The target is stored before openRepo, so it is in place even if the opening is reported
    // during that call. The steady clock keeps its age independent of changes to the system time.
    pendingActivityCommit = std::make_shared<workspaceActivityTarget>(
        workspaceActivityTarget{commit.RepoPath, commit.Hash, win->clocks().Steady()});
    win->openRepo(commit.RepoPath);
  }
  win->redraw();
}

void WorkspacePage::applyPendingActivityCommit(const std::string& path) {
  if (!pendingActivityCommit) return;
  // Expiry is checked before the path, so a repository opened much later by hand does not jump to
  // a forgotten commit.
  if (win->clocks().Steady() - pendingActivityCommit->At > kWorkspacePendingOpenLife) {
    pendingActivityCommit.reset();
    return;
  }
  // Another repository being opened leaves the target waiting until it matches, expires or is
  // replaced.
  if (path.empty() || !projectPathsEqual(path, pendingActivityCommit->Path)) return;
  // The hash is copied because the reset below may free the target that holds it.
  const std::string hash = pendingActivityCommit->Hash;
  pendingActivityCommit.reset();
  workbenchFace->setShownWorkbenchTab(WorkbenchTab::History);
  commitDetailFace->loadCommitDetail(hash);
}

// [SECTION] Drawing

void WorkspacePage::workspaceActivityBody() {
  const designPalette& p = frame().pal;
  ImGui::BeginGroup();
  const ImVec2 row = ImGui::GetCursorPos();
  queueSearchField(workspaceActivityQuery, locales::WorkspaceActivitySearch(), [this] { reloadWorkspaceActivity(); },
                   {}, {}, 300);
  if (!base::TrimSpace(workspaceActivityQuery).empty()) {
    // Placed by hand just past the 300-wide search field and a gap of 8.
    ImGui::SetCursorPos(ImVec2(row.x + 300 + 8, row.y));
    if (ghostButton(locales::WorkspaceActivityClear())) clearWorkspaceActivityQuery();
    probeItem(locales::WorkspaceActivityClear(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  }
  // Keeps the button 30 from the right edge but never over the field: with row.x at 8 and the edge
  // at 320 it sits at 316, not 290.
  ImGui::SetCursorPos(ImVec2(std::max(row.x + 300 + 8, ImGui::GetContentRegionMax().x - 30), row.y));
  if (toolButton("iconRefresh", "", "", workspaceActivityLoading, locales::WorkspaceActivityRefresh().c_str(),
                 !workspaceActivityLoading))
    refreshWorkspaceActivity();
  probeItem(locales::WorkspaceActivityRefresh(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
            !workspaceActivityLoading);
  ImGui::EndGroup();
  gapY(6);
  workspaceActivityStatusLine();
  gapY(6);
  if (workspaceCatalogPaths().empty()) {
    workspaceEmpty();
    return;
  }
  // Tested before loading and error, so existing commits stay visible during a refresh or after a
  // failed one; the status line reports both.
  if (!workspaceActivity.Commits.empty()) {
    ImGui::BeginChild("##workspace-activity", ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground);
    workspaceActivityList(workspaceActivity.Commits);
    ImGui::EndChild();
    return;
  }
  if (workspaceActivityLoading) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    spinner(ImVec2(at.x + ImGui::GetContentRegionAvail().x / 2, at.y + 40), 8, p.TextMuted);
    ImGui::Dummy(ImVec2(0, 56));
    drawText(locales::WorkspaceActivityLoading(), 11.5f, p.TextMuted);
    return;
  }
  if (!workspaceActivityErr.empty()) {
    emptyState(locales::WorkspaceActivityEmptyTitle(), workspaceActivityErr);
    return;
  }
  if (!base::TrimSpace(workspaceActivityQuery).empty()) {
    emptyState(locales::WorkspaceActivityNoMatchesTitle(), locales::WorkspaceActivityNoMatchesBody());
    return;
  }
  emptyState(locales::WorkspaceActivityEmptyTitle(), locales::WorkspaceActivityEmptyBody());
}

void WorkspacePage::workspaceActivityStatusLine() {
  const designPalette& p = frame().pal;
  bool any = false;
  auto next = [&] {
    if (any) ImGui::SameLine(0, 8);
    any = true;
  };
  auto text = [&](const std::string& t, Color c) {
    next();
    drawText(t, 11, c);
    probeItem(t, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  };
  // False until a load has succeeded, which selects the first-load wording and hides the age.
  const bool shown = workspaceActivityAt != std::chrono::system_clock::time_point{};
  if (workspaceActivityLoading) {
    next();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    spinner(ImVec2(at.x + 6, at.y + 9), 5, p.TextMuted);
    ImGui::Dummy(ImVec2(12, 18));
    any = false;
    text(shown ? locales::WorkspaceActivityRefreshing() : locales::WorkspaceActivityLoading(), p.TextMuted);
  } else if (shown) {
    text(locales::WorkspaceActivityUpdated(formatRelativeTime(workspaceActivityAt, win->clocks().Wall())),
         p.TextMuted);
  }
  if (!workspaceActivity.Commits.empty())
    text(locales::WorkspaceActivityCount(std::to_string(workspaceActivity.Commits.size())), p.TextMuted);
  if (workspaceActivity.Truncated) text(locales::WorkspaceActivityTruncated("300"), p.TextMuted);
  // Left out during a load, since that load is already renewing the feed.
  if (!workspaceActivityLoading && workspaceActivityIsStale()) text(locales::WorkspaceActivityStale(), p.Warning);
  if (!workspaceActivityErr.empty()) text(workspaceActivityErr, p.Danger);
  if (!workspaceActivity.Errors.empty()) {
    text(locales::WorkspaceActivityReposFailed(static_cast<std::int64_t>(workspaceActivity.Errors.size())), p.Warning);
    listRowTooltip(workspaceActivityFailedTip(workspaceActivity.Errors));
  }
  // Reserves the line's height when there is nothing to say, so the content below does not jump.
  if (!any) ImGui::Dummy(ImVec2(0, 18));
}

void WorkspacePage::workspaceActivityList(const std::vector<model::WorkspaceActivityCommit>& commits) {
  const designPalette& p = frame().pal;
  // Headings and rows as one clipped list: at most 300 commits, each row of one height.
  const auto days = workspaceActivityDays(commits, win->clocks().Wall());
  struct item {
    // These point into days, which therefore has to stay alive and unchanged while the list is
    // drawn. A null commit marks a heading.
    const workspaceActivityDay* day;
    const model::WorkspaceActivityCommit* commit;
  };
  std::vector<item> items;
  // One item per commit plus one per day: 3 commits over 2 days need 5.
  items.reserve(commits.size() + days.size());
  for (const auto& d : days) {
    items.push_back({&d, nullptr});
    for (const auto& c : d.Commits) items.push_back({&d, &c});
  }
  ListClipper clip;
  clip.Begin(static_cast<int>(items.size()));
  while (clip.Step())
    for (int i = clip.DisplayStart; i < clip.DisplayEnd; ++i) {
      const item& it = items[static_cast<size_t>(i)];
      if (!it.commit) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // As tall as a commit row, so the clipper steps over both alike.
        ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, 52));
        // Matches the trailing gap in workspaceActivityRow; without it a heading would advance
        // less than a commit row and throw off the clipper's positions.
        ImGui::Dummy(ImVec2(0, 4));
        ImDrawList* dl = ImGui::GetWindowDrawList();
        drawTextAt(dl, ImVec2(at.x, at.y + 30), it.day->Label, 10.5f, p.TextMuted, Stack::UI, Weight::SemiBold);
        const float lw = textSize(it.day->Label, 10.5f, Stack::UI, Weight::SemiBold).x;
        drawTextAt(dl, ImVec2(at.x + lw + 8, at.y + 31), std::to_string(it.day->Commits.size()), 9.5f, p.TextFaint,
                   Stack::Mono);
        probeItem(it.day->Label, ImVec2(at.x, at.y + 28), ImVec2(at.x + lw, at.y + 44));
        continue;
      }
      // Rows share one button name, so the index keeps their ImGui ids apart.
      ImGui::PushID(i);
      workspaceActivityRow(*it.commit);
      ImGui::PopID();
    }
}

void WorkspacePage::workspaceActivityRow(const model::WorkspaceActivityCommit& commit) {
  const designPalette& p = frame().pal;
  const float w = ImGui::GetContentRegionAvail().x;
  const float h = 52;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton("##activity-row", ImVec2(w, h));
  // Read before the next Dummy, which becomes the last item and would be tested instead.
  const bool hovered = ImGui::IsItemHovered();
  ImGui::Dummy(ImVec2(0, 4));
  const std::string tip = locales::WorkspaceActivityOpenCommit(commit.RepoName, commit.Short);
  listRowTooltip(tip);
  probeItem(commit.Subject, at, ImVec2(at.x + w, at.y + h));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(at, ImVec2(at.x + w, at.y + h), col(hovered ? p.Hover : p.Surface), 8);
  dl->AddRect(at, ImVec2(at.x + w, at.y + h), col(p.Border), 8);
  const std::string seed = commit.AvatarSeed.empty() ? commit.RepoName : commit.AvatarSeed;
  const ImVec2 av(at.x + 12, at.y + (h - 28) / 2);
  const std::string& root = win->shownRepo().Root;
  projectAvatar(*repoRailFace, dl, av, seed, !root.empty() && projectPathsEqual(root, commit.RepoPath));

  const float x0 = av.x + 28 + 10;
  const std::string when = formatRelativeTime(commit.Time, win->clocks().Wall());
  const float whenW = textSize(when, 10.5f).x;
  // Leaves room for the time, its 12 margin and a gap of 10: with w 600 and a time 60 wide, text
  // stops at 518 and the time starts at 528.
  const float right = at.x + w - 12 - whenW - 10;
  auto chip = [&](float& x, float y, const std::string& text) {
    const ImVec2 ts = textSize(text, 10);
    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + ts.x + 12, y + 18), col(p.ChromeAlt), 4);
    drawTextAt(dl, ImVec2(x + 6, y + (18 - ts.y) / 2), text, 10, p.TextMuted);
    // Moves the caller's x past the chip: text 40 wide gets a box of 52 and advances x by 60.
    x += ts.x + 12 + 8;
  };
  float x = x0;
  const float y1 = at.y + 8, y2 = at.y + 30;
  // Long subjects and refs are cut off before the time. The max keeps the rectangle from inverting
  // in a very narrow window.
  dl->PushClipRect(ImVec2(x0, at.y), ImVec2(std::max(x0, right), at.y + h), true);
  chip(x, y1, base::ToValidUTF8(commit.RepoName));
  drawTextAt(dl, ImVec2(x, y1 + 1), base::ToValidUTF8(commit.Subject), 12.5f, p.Text, Stack::UI, Weight::Medium);
  x = x0;
  const std::string author = base::ToValidUTF8(commit.Author);
  drawTextAt(dl, ImVec2(x, y2), author, 10.5f, p.TextMuted);
  x += textSize(author, 10.5f).x + 8;
  drawTextAt(dl, ImVec2(x, y2 + 1), commit.Short, 10, p.TextFaint, Stack::Mono);
  x += textSize(commit.Short, 10, Stack::Mono).x + 8;
  for (const auto& ref : workspaceActivityRefChips(commit.Refs)) chip(x, y2 - 2, base::ToValidUTF8(ref));
  dl->PopClipRect();
  drawTextAt(dl, ImVec2(at.x + w - 12 - whenW, at.y + (h - 14) / 2), when, 10.5f, p.TextFaint);
  // The commit belongs to the day sections held by workspaceActivityList, so it stays valid even
  // if opening it changes the page's own feed.
  if (clicked) openWorkspaceActivityCommit(commit);
}

}  // namespace fq::views
