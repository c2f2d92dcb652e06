// The workspace page: its folder list, the overview tab, the bulk bar and the
// sync result dialog.
#include "views/workspace/workspace_page.h"
#include "views/frame/shown_repo.h"

#include <algorithm>
#include <tuple>
#include <imgui.h>

#include "apperr/error.h"
#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/ui/format.h"
#include "views/ui/glyphs.h"
#include "views/ui/icons.h"
#include "views/repos/repo_rail_face.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"
#include "ports/services.h"

namespace fq::views {

// [SECTION] Rules

std::vector<std::string> workspaceCatalogPaths(std::string_view openRoot, const std::vector<model::RecentRepo>& recent,
                                               const std::vector<std::string>& projectRepos) {
  // The order of the sources matters: the open repository comes first, then the recent ones, then
  // the project repositories. When two entries name the same folder the earlier spelling stays,
  // and when the list is full the later sources lose out.
  std::vector<std::string> out;
  const std::string root = base::TrimSpaceCopy(openRoot);
  if (!root.empty()) out.push_back(root);
  auto add = [&](std::string_view raw) {
    const std::string p = base::TrimSpaceCopy(raw);
    // Blank paths are dropped, and so is whatever arrives once kWorkspaceFolders entries are held.
    // The cap also bounds the duplicate scan below, which compares with projectPathsEqual rather
    // than by plain string equality.
    if (p.empty() || out.size() >= kWorkspaceFolders) return;
    for (const auto& have : out)
      if (projectPathsEqual(have, p)) return;
    out.push_back(p);
  };
  for (const auto& r : recent) add(r.Path);
  for (const auto& p : projectRepos) add(p);
  return out;
}

// Builds one string that stands for a whole folder list, so a later list can be compared with the
// one that was loaded. Order counts: the same folders in another order give another key, and an
// empty list gives an empty key.
std::string workspacePathsKey(const std::vector<std::string>& paths) {
  std::string key;
  for (size_t i = 0; i < paths.size(); ++i) {
    // A path cannot contain a NUL, so the separator keeps different lists apart: {"a", "bc"} and
    // {"ab", "c"} would both read "abc" without it.
    if (i) key.push_back('\0');
    key += paths[i];
  }
  return key;
}

// Keeps the rows in which every word of the text occurs somewhere in the name, path or branch.
// Only ASCII letters are folded, so other letters must match in case.
std::vector<model::WorkspaceRepo> workspaceFilter(const std::vector<model::WorkspaceRepo>& rows,
                                                  std::string_view text) {
  const std::string q = base::ToLowerASCII(base::TrimSpace(text));
  if (q.empty()) return rows;
  std::vector<std::string> terms;
  // Runs of spaces yield empty pieces, which are skipped. "api  main" becomes the two terms "api"
  // and "main", and they may match in different fields.
  for (std::string_view t : base::Split(q, ' '))
    if (!base::TrimSpace(t).empty()) terms.emplace_back(base::TrimSpace(t));
  std::vector<model::WorkspaceRepo> out;
  for (const auto& r : rows) {
    // The newlines keep a term from matching across two fields: with name "app" and branch "dev",
    // the term "appdev" does not match by joining them.
    const std::string hay = base::ToLowerASCII(r.Name + "\n" + r.Path + "\n" + r.Branch);
    if (std::all_of(terms.begin(), terms.end(), [&](const auto& t) { return hay.find(t) != std::string::npos; }))
      out.push_back(r);
  }
  return out;
}

// Mode 1 sorts by name, mode 2 by the number of changes with the largest first, and other values
// by last commit with the newest first. Ties fall through to the lower-cased name and then the
// path, so the order does not shift between frames.
std::vector<model::WorkspaceRepo> workspaceSortRows(std::vector<model::WorkspaceRepo> rows, workspaceSortMode mode) {
  std::stable_sort(rows.begin(), rows.end(), [mode](const auto& a, const auto& b) {
    const std::string an = base::ToLowerASCII(a.Name), bn = base::ToLowerASCII(b.Name);
    if (mode == 1 && an != bn) return an < bn;
    if (mode == 2) {
      // The three counts are simply added: 1 staged, 2 dirty and 3 untracked weigh 6 and go above
      // a row with 5 untracked files.
      const int64_t sa = a.Staged + a.Dirty + a.Untracked, sb = b.Staged + b.Dirty + b.Untracked;
      if (sa != sb) return sa > sb;
    }
    // A row without a commit time holds the default time point, so it lands after rows with a
    // later one.
    if (mode != 1 && mode != 2 && a.LastAt != b.LastAt) return a.LastAt > b.LastAt;
    if (an == bn) return a.Path < b.Path;
    return an < bn;
  });
  return rows;
}

// Makes one chip for each count above zero, in the order staged, dirty, untracked. The number
// beside each text is the kind from which workspaceRepoRow picks the colour: 0 success, 1 warning,
// 2 muted.
std::vector<workspaceCountChip> workspaceCountLabels(const model::WorkspaceRepo& row) {
  std::vector<workspaceCountChip> out;
  if (row.Staged > 0) out.push_back({locales::WorkspaceStaged(std::to_string(row.Staged)), 0});
  if (row.Dirty > 0) {
    const std::string n = std::to_string(row.Dirty);
    // The approximate wording applies to the dirty count alone; the other two chips read the same
    // either way.
    out.push_back({row.Approximate ? locales::WorkspaceDirtyApprox(n) : locales::WorkspaceDirty(n), 1});
  }
  if (row.Untracked > 0) out.push_back({locales::WorkspaceUntracked(std::to_string(row.Untracked)), 2});
  return out;
}

std::string workspaceErrorText(std::string_view code) {
  const std::string c = base::TrimSpaceCopy(code);
  // No code means no error, so the text stays empty rather than falling back to the internal kind.
  if (c.empty()) return "";
  // Stored rows keep the kind by its name; one no kind has any more reads as internal.
  return errorText(apperr::New(apperr::KindNamed(c).value_or(apperr::Kind::Internal), "git.workspace"));
}

bool workspaceIsStale(std::chrono::system_clock::time_point at, std::chrono::system_clock::time_point now,
                      const std::string& shownKey, const std::string& currentKey) {
  // A default time point means no load has succeeded yet, so there is nothing on show that could
  // be out of date.
  if (at == std::chrono::system_clock::time_point{}) return false;
  // The limit is strict: at exactly 300 seconds the rows still count as fresh, just beyond it they
  // are stale whatever the folders are.
  if (now - at > std::chrono::seconds(300)) return true;
  // With an empty shown key the folder comparison is skipped and only the age test above can mark
  // the rows stale.
  if (shownKey.empty()) return false;
  return currentKey != shownKey;
}

std::string workspaceBulkProgressLabel(std::string_view op, size_t n) {
  const auto count = static_cast<std::int64_t>(n);
  // Only "pull" is tested for; every other value reads as a fetch, here and in
  // workspaceBulkOpLabel.
  return op == "pull" ? locales::WorkspaceBulkPulling(count) : locales::WorkspaceBulkFetching(count);
}

std::string workspaceBulkOpLabel(std::string_view op) {
  return op == "pull" ? locales::WorkspaceBulkPullAction() : locales::WorkspaceBulkFetchAction();
}

std::string workspaceBulkSummary(const model::BulkSyncReport& report) {
  return locales::WorkspaceBulkResultSummary(workspaceBulkOpLabel(report.Op), std::to_string(report.OK),
                                             std::to_string(report.Skipped), std::to_string(report.Failed));
}

std::string workspaceBulkReasonText(std::string_view reason) {
  if (reason == "non_repo") return locales::WorkspaceBulkReasonNonRepo();
  if (reason == "bare") return locales::WorkspaceBulkReasonBare();
  if (reason == "detached") return locales::WorkspaceBulkReasonDetached();
  if (reason == "dirty") return locales::WorkspaceBulkReasonDirty();
  if (reason == "no_upstream") return locales::WorkspaceBulkReasonNoUpstream();
  if (reason == "no_remote") return locales::WorkspaceBulkReasonNoRemote();
  if (reason == "not_opened") return locales::WorkspaceBulkReasonNotOpened();
  if (reason == "unborn") return locales::WorkspaceBulkReasonUnborn();
  if (reason == "diverged") return locales::WorkspaceBulkReasonDiverged();
  if (reason == "cancelled") return locales::WorkspaceBulkReasonCancelled();
  // An unknown or empty reason gives no text, and workspaceBulkRowDetail then leaves that part out
  // instead of showing a raw code.
  return "";
}

std::string workspaceBulkRowDetail(const model::BulkSyncResult& r) {
  const std::string reason = workspaceBulkReasonText(r.Reason);
  // A skipped row shows its reason alone; the error field is not consulted.
  if (r.Skipped) return reason;
  std::string out = reason;
  // The code a diverged pull carries is a push's; the pull says what to do itself.
  const std::string err = r.Reason == "diverged"               ? locales::WorkspaceBulkPullDiverged()
                          : base::TrimSpace(r.Error).empty() ? ""
                                                             : workspaceErrorText(r.Error);
  // The dot goes in only when both halves exist. A diverged row shows the reason and then the pull
  // advice, while a row with just an error shows that error without a leading dot.
  if (!err.empty()) out += (out.empty() ? "" : " · ") + err;
  return out;
}

// Sorts the results into three lists, keeping report order within each. The lists point into
// report.Results, so the report must outlive the groups and must not be changed while they are in
// use.
workspaceBulkGroups groupWorkspaceBulk(const model::BulkSyncReport& report) {
  workspaceBulkGroups g;
  for (const auto& r : report.Results) {
    // OK is tested before Skipped, so a row with both flags set lands in one list only, the
    // successful one.
    if (r.OK)
      g.ok.push_back(&r);
    else if (r.Skipped)
      g.skipped.push_back(&r);
    else
      g.failed.push_back(&r);
  }
  return g;
}

// Builds the plain text for the clipboard from the same groups, titles and row details as the
// result dialog, so the two should be kept in step.
std::string workspaceBulkSummaryText(const model::BulkSyncReport& report) {
  std::string out = workspaceBulkSummary(report);
  if (report.Cancelled) out += "\n" + locales::WorkspaceBulkResultCancelled();
  const auto groups = groupWorkspaceBulk(report);
  const std::pair<const std::vector<const model::BulkSyncResult*>*, std::string> sections[] = {
      {&groups.ok, locales::WorkspaceBulkGroupOK()},
      {&groups.skipped, locales::WorkspaceBulkGroupSkipped()},
      {&groups.failed, locales::WorkspaceBulkGroupFailed()}};
  for (const auto& [list, title] : sections) {
    if (list->empty()) continue;
    out += "\n\n" + title;
    for (const auto* r : *list) {
      // Fields are parted by tabs, but empty ones are left out, so the columns after the path are
      // not at fixed positions.
      out += "\n" + r->Name + "\t" + r->Path;
      const std::string detail = workspaceBulkRowDetail(*r);
      if (!detail.empty()) out += "\t" + detail;
      // Once either count is above zero both are written: 2 ahead and 0 behind gives "+2/-0".
      if (r->Ahead > 0 || r->Behind > 0) out += "\t+" + std::to_string(r->Ahead) + "/-" + std::to_string(r->Behind);
      if (!r->Message.empty()) out += "\t" + r->Message;
    }
  }
  return out;
}

std::vector<std::string> workspaceBulkTicked(const std::vector<model::WorkspaceRepo>& rows,
                                             const std::map<std::string, bool>& selected) {
  std::vector<std::string> out;
  // Walking the rows instead of the map gives the paths in row order and passes over ticks for
  // folders that are no longer listed.
  for (const auto& r : rows) {
    auto it = selected.find(r.Path);
    if (it != selected.end() && it->second) out.push_back(r.Path);
  }
  return out;
}

// [SECTION] Loads and actions

namespace {

// Cancels a stored task at most once; an empty handle is a no-op.
void cancelStored(CancelFunc& c) {
  if (!c) return;
  // The handle is emptied before the call, so code that runs during the cancel and looks at the
  // member finds it already cleared. The local keeps the function alive until it returns.
  CancelFunc f = std::move(c);
  c = nullptr;
  f();
}

}  // namespace

std::vector<std::string> WorkspacePage::workspaceCatalogPaths() const {
  // The views:: prefix is needed because this method has the same name as the free function and
  // would hide it.
  return views::workspaceCatalogPaths(win->shownRepo().Root, win->shown().recent(), projectRepos);
}

void WorkspacePage::cancelWorkspaceReads() {
  // Only the page's reads stop here; a bulk sync has its own handle and runs on. The overview's
  // loading flag is not touched, since its completion callback clears it.
  cancelStored(workspaceCancel);
  cancelStored(workspaceActivityCancel);
  cancelStored(workspaceCodeCancel);
}

// Starts a background read of the folder list and returns at once. A call made while a read is
// running is dropped, so there is one overview read at a time.
void WorkspacePage::loadWorkspaceOverview() {
  if (!win->svc().Workspace || workspaceLoading) return;
  auto paths = workspaceCatalogPaths();
  std::string key = views::workspacePathsKey(paths);
  // The number identifies this read. The callback compares it with workspaceSeq and ignores a
  // result that belongs to an earlier one.
  const uint64_t seq = ++workspaceSeq;
  workspaceLoading = true;
  workspaceErr.clear();
  // The task gets its own copies of the service handle and the paths, so its work does not touch
  // page members.
  auto svc = win->svc().Workspace;
  CancelFunc cancel = win->background<std::vector<model::WorkspaceRepo>>(
      "workspace.overview", {.quiet = true},
      [svc, paths](const ctx::Context& c) { return svc->WorkspaceOverview(c, paths, 30); },
      [this, seq, key](Result<std::vector<model::WorkspaceRepo>> r) {
        if (seq != workspaceSeq) return;
        workspaceLoading = false;
        workspaceCancel = nullptr;
        // This is set on failure too. workspacePage starts a load in any frame where the overview
        // is neither loading nor loaded, so a failing read would otherwise restart over and over.
        workspaceLoaded = true;
        if (!r.ok()) {
          if (apperr::Is(r.error(), apperr::Kind::Cancelled)) {
            // A cancelled read counts as not done and shows no error, which lets the overview load
            // again when its tab is next drawn.
            workspaceLoaded = false;
          } else {
            // The rows, their time and their key are left as they were, so the last good list
            // stays on screen beside the error.
            workspaceErr = errorText(r.error());
          }
          win->redraw();
          return;
        }
        workspaceRows = std::move(*r);
        workspaceAt = win->clocks().Wall();
        // The key is the one taken when the read began. If the folder list changed meanwhile,
        // workspaceIsStale sees the difference.
        workspacePathsKey = key;
        win->redraw();
      });
  // If the callback has already run by the time background returns, the loading flag is down and
  // the handle is dropped instead of being stored for a finished task.
  if (seq == workspaceSeq && workspaceLoading) workspaceCancel = std::move(cancel);
}

void WorkspacePage::refreshWorkspaceOverview() {
  if (!win->svc().Workspace || workspaceLoading) return;
  // Clearing only the flag keeps the old rows visible while the new read runs; the status line
  // then says refreshing instead of loading.
  workspaceLoaded = false;
  loadWorkspaceOverview();
  win->redraw();
}

bool WorkspacePage::workspaceIsStale() const {
  // The current folder list is rebuilt on each call, so a newly opened repository can make the
  // rows stale without any event being sent.
  return views::workspaceIsStale(workspaceAt, win->clocks().Wall(), workspacePathsKey,
                                 views::workspacePathsKey(workspaceCatalogPaths()));
}

std::vector<model::WorkspaceRepo> WorkspacePage::workspaceVisibleRows() const {
  return workspaceSortRows(workspaceFilter(workspaceRows, workspaceQuery), workspaceSort);
}

void WorkspacePage::openWorkspaceRepo(const std::string& path) {
  win->navigate("/workbench");
  win->openRepo(path);
  win->redraw();
}

// Stops the reads that belong to the other tabs and starts this tab's own if it has no result yet.
// It reads workspaceTab, so the caller must set the new tab first.
void WorkspacePage::onWorkspaceTabChange() {
  const bool hasService = static_cast<bool>(win->svc().Workspace);
  if (workspaceTab == WorkspaceTab::Activity) {
    cancelStored(workspaceCancel);
    cancelStored(workspaceCodeCancel);
    if (hasService && !workspaceActivityLoading && !workspaceActivityLoaded) loadWorkspaceActivity();
  } else if (workspaceTab == WorkspaceTab::Code) {
    cancelStored(workspaceCancel);
    cancelStored(workspaceActivityCancel);
  } else {
    cancelStored(workspaceActivityCancel);
    cancelStored(workspaceCodeCancel);
    // After a quick switch away and back, the cancelled read may not have reported yet and
    // workspaceLoading still blocks a new one. workspacePage makes the same test each frame and
    // starts the load once the callback has lowered the flags.
    if (hasService && !workspaceLoading && !workspaceLoaded) loadWorkspaceOverview();
  }
  win->redraw();
}

void WorkspacePage::startWorkspaceBulk(const std::string& op) {
  // The paths come from the full row list, not the filtered one, so ticked folders hidden by the
  // search text take part as well.
  auto paths = workspaceBulkTicked(workspaceRows, bulkSyncSelected);
  if (!win->svc().Workspace || bulkSyncBusy || paths.empty()) return;
  if (op == "pull") {
    // A pull waits for the user. The paths are parked here for confirmEntry, which takes both the
    // count in its message and the list to run from them; a fetch skips this and starts at once.
    bulkSyncPending = std::move(paths);
    win->requestConfirm(WorkspaceBulkPullConfirm{});
    win->redraw();
    return;
  }
  runWorkspaceBulk(op, paths);
}

void WorkspacePage::runWorkspaceBulk(const std::string& op, const std::vector<std::string>& paths) {
  // The checks are repeated because a confirmed pull arrives here later, without passing through
  // startWorkspaceBulk again, and another sync may have begun by then.
  if (!win->svc().Workspace || bulkSyncBusy || paths.empty()) return;
  const uint64_t seq = ++bulkSyncSeq;
  bulkSyncBusy = true;
  bulkSyncOp = op;
  // While the sync runs, the size of this list is the number in the progress label.
  bulkSyncPending = paths;
  // The previous report is dropped and its dialog closed, so an old result is not shown next to a
  // running sync.
  bulkSyncReport.reset();
  bulkSyncOpen = false;
  auto svc = win->svc().Workspace;
  // The report comes back beside its error (a cancellation keeps what finished).
  struct outcome {
    model::BulkSyncReport report;
    Err err;
  };
  CancelFunc cancel = win->background<outcome>(
      "workspace.bulk", {.quiet = true},
      [svc, paths, op](const ctx::Context& c) -> Result<outcome> {
        outcome o;
        // The error travels inside the outcome and the task itself returns success. Returning the
        // error instead would lose the partly filled report.
        o.err = svc->BulkSync(c, paths, op, o.report);
        return o;
      },
      [this, seq](Result<outcome> r) {
        if (seq != bulkSyncSeq) return;
        bulkSyncBusy = false;
        bulkSyncOp.clear();
        bulkSyncPending.clear();
        bulkSyncCancel = nullptr;
        if (!r.ok()) {
          // The task itself ended before its work ran.
          if (!apperr::Is(r.error(), apperr::Kind::Cancelled)) win->reportError(r.error());
        } else {
          if (r->err && !apperr::Is(r->err, apperr::Kind::Cancelled)) win->reportError(r->err);
          const auto& rep = r->report;
          // The dialog opens only if there is something to tell. With a total of 5 and no counted
          // rows, it opens after a cancellation, but stays shut if the sync just failed; that
          // error has been reported above.
          if (rep.Total > 0 && (rep.Cancelled || rep.OK + rep.Skipped + rep.Failed > 0)) {
            bulkSyncReport = std::make_shared<const model::BulkSyncReport>(rep);
            bulkSyncOpen = true;
          }
        }
        // The sync may have changed branches and counts, so the rows are read again however it
        // ended.
        workspaceLoaded = false;
        loadWorkspaceOverview();
        win->redraw();
      });
  if (seq == bulkSyncSeq && bulkSyncBusy) bulkSyncCancel = std::move(cancel);
}

void WorkspacePage::cancelWorkspaceBulk() {
  if (!bulkSyncCancel) return;
  // Busy stays set until the callback arrives, so the bar keeps showing progress for a moment.
  // Further clicks find no handle and do nothing.
  cancelStored(bulkSyncCancel);
  win->redraw();
}

void WorkspacePage::copyWorkspaceBulkSummary() {
  if (!bulkSyncReport) return;
  win->copyToClipboard(workspaceBulkSummaryText(*bulkSyncReport));
  win->ShowToast(locales::WorkspaceBulkCopied());
  win->redraw();
}

// [SECTION] Drawing

namespace {

// Takes the rectangle of the last ImGui item, so it has to follow its widget before another item
// is submitted.
void probeLast(const std::string& label, bool enabled = true) {
  probeItem(label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), enabled);
}

}  // namespace

void WorkspacePage::workspacePage() {
  repoRailFace->ensureProjectCatalog();
  const bool hasService = static_cast<bool>(win->svc().Workspace);
  // An out-of-range value is put back to the overview before it chooses a load or a body.
  if (static_cast<int>(workspaceTab) >= kWorkspaceTabs || static_cast<int>(workspaceTab) < 0)
    workspaceTab = WorkspaceTab::Overview;
  // This runs every frame and also covers the first visit, when no tab change has taken place. The
  // loading and loaded flags keep it from starting a read twice.
  if (workspaceTab == WorkspaceTab::Activity) {
    if (hasService && !workspaceActivityLoading && !workspaceActivityLoaded) loadWorkspaceActivity();
  } else if (workspaceTab == WorkspaceTab::Overview && hasService && !workspaceLoading && !workspaceLoaded) {
    loadWorkspaceOverview();
  }
  ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + 20, ImGui::GetCursorPosY() + 20));
  ImGui::BeginChild("##workspace-page", ImVec2(ImGui::GetContentRegionAvail().x - 20, 0), false,
                    ImGuiWindowFlags_NoBackground);
  // The header is drawn first, then the cursor returns to its top so that the tab strip sits on
  // the same line at the right.
  const float top = ImGui::GetCursorPosY();
  ImGui::BeginGroup();
  pageHeader(locales::WorkspaceTitle(), locales::WorkspaceSubtitle());
  ImGui::EndGroup();
  ImGui::SetCursorPosY(top);
  workspaceTabs();
  gapY(12);
  if (workspaceTab == WorkspaceTab::Overview)
    workspaceOverviewBody();
  else if (workspaceTab == WorkspaceTab::Activity)
    workspaceActivityBody();
  else
    workspaceCodeBody();
  ImGui::EndChild();
}

void WorkspacePage::workspaceTabs() {
  const designPalette& p = frame().pal;
  // The index is cast straight to WorkspaceTab below, so the entries must follow the enum's order
  // and there must be at least kWorkspaceTabs of them.
  const std::pair<const char*, std::string> tabs[] = {{"iconLayers", locales::WorkspaceTabOverview()},
                                                      {"iconList", locales::WorkspaceTabActivity()},
                                                      {"iconSearch", locales::WorkspaceTabCode()}};
  // Three tabs of 96, two gaps of 3 and a margin of 3 at each end: 288 + 6 + 6 = 300.
  const float stripW = 3 * 96 + 2 * 3 + 6;
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - stripW));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + stripW, at.y + 32), col(p.ChromeAlt), 8);
  ImGui::SetCursorScreenPos(ImVec2(at.x + 3, at.y + 3));
  for (int i = 0; i < kWorkspaceTabs; ++i) {
    if (i) ImGui::SameLine(0, 3);
    const WorkspaceTab tab = static_cast<WorkspaceTab>(i);
    const bool chosen = workspaceTab == tab;
    ButtonStyle st;
    if (chosen) st.fill = p.Surface;
    if (chosen) st.border = p.Border;
    st.height = 26;
    st.minWidth = 96;
    st.radius = 6;
    const std::string& label = tabs[i].second;
    const char* icon = tabs[i].first;
    const Color c = chosen ? p.Text : p.TextMuted;
    const std::string id = "workspace-tab-" + std::to_string(i);
    if (buttonBox(id.c_str(), label, st, true, [&](ImVec2 o, bool draw) {
          const ImVec2 ts = textSize(label, 11.5f);
          // The 13 wide icon and a gap of 6 put the label at 19, the offset used when drawing. The
          // size is returned whether or not draw is set, so measuring and drawing agree.
          const ImVec2 size(13 + 6 + ts.x, std::max(13.f, ts.y));
          if (draw) {
            drawIcon(ImGui::GetWindowDrawList(), icon, ImVec2(o.x, o.y + (size.y - 13) / 2), 13, col(c));
            drawTextAt(ImGui::GetWindowDrawList(), ImVec2(o.x + 19, o.y + (size.y - ts.y) / 2), label, 11.5f, c);
          }
          return size;
        })) {
      // A click on the chosen tab is ignored; otherwise it would cancel and restart work for no
      // change.
      if (!chosen) {
        workspaceTab = tab;
        onWorkspaceTabChange();
      }
    }
    probeLast(label);
  }
  // The buttons end inside the strip, so the cursor is moved to its lower edge. The empty item
  // makes ImGui count that position in the layout.
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + 32));
  ImGui::Dummy(ImVec2(0, 0));
}

void WorkspacePage::workspaceEmpty() {
  emptyStateActions(locales::WorkspaceEmptyTitle(), locales::WorkspaceEmptyBody(), [this] {
    if (actionButton(locales::WorkspaceEmptyAction(), true)) repoRailFace->addProjectFolder();
    probeLast(locales::WorkspaceEmptyAction());
  });
}

void WorkspacePage::workspaceSortChip(workspaceSortMode mode, const std::string& label) {
  const designPalette& p = frame().pal;
  const bool on = workspaceSort == mode;
  ButtonStyle st;
  if (on) st.fill = p.ChromeAlt;
  st.height = 26;
  st.padX = 10;
  st.radius = 5;
  const Color c = on ? p.Text : p.TextMuted;
  const std::string id = "workspace-sort-" + std::to_string(mode);
  if (buttonBox(id.c_str(), label, st, true,
                [&](ImVec2 o, bool draw) {
                  const ImVec2 ts = textSize(label, 11);
                  if (draw) drawTextAt(ImGui::GetWindowDrawList(), o, label, 11, c);
                  return ts;
                },
                label.c_str())) {
    workspaceSort = mode;
    win->redraw();
  }
  probeLast(label);
}

void WorkspacePage::workspaceStatusLine() {
  const designPalette& p = frame().pal;
  bool any = false;
  // Called before each part of the line, it adds spacing only from the second part on, so
  // whichever part comes first starts at the left edge.
  auto next = [&] {
    if (any) ImGui::SameLine(0, 8);
    any = true;
  };
  if (workspaceLoading) {
    next();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    spinner(ImVec2(at.x + 6, at.y + 9), 5, p.TextMuted);
    ImGui::Dummy(ImVec2(12, 18));
    ImGui::SameLine(0, 8);
    drawText(workspaceRows.empty() ? locales::WorkspaceLoading() : locales::WorkspaceRefreshing(), 11, p.TextMuted);
  } else if (workspaceAt != std::chrono::system_clock::time_point{}) {
    next();
    drawText(locales::WorkspaceUpdated(formatRelativeTime(workspaceAt, win->clocks().Wall())), 11, p.TextMuted);
  }
  // The stale note is held back during a load, since the refresh it would call for is already
  // running.
  if (!workspaceLoading && workspaceIsStale()) {
    next();
    drawText(locales::WorkspaceStale(), 11, p.Warning);
    probeLast(locales::WorkspaceStale());
  }
  if (!workspaceErr.empty()) {
    next();
    drawIcon(ImGui::GetWindowDrawList(), "iconWarning", ImGui::GetCursorScreenPos(), 13, col(p.Danger));
    ImGui::Dummy(ImVec2(13, 13));
    ImGui::SameLine(0, 6);
    drawText(workspaceErr, 11, p.Danger);
    probeLast(workspaceErr);
  }
  // An empty line still takes 18 pixels, so the content below does not jump when a status appears.
  if (!any) ImGui::Dummy(ImVec2(0, 18));
}

void WorkspacePage::workspaceOverviewBody() {
  const designPalette& p = frame().pal;
  ImGui::BeginGroup();
  const ImVec2 row = ImGui::GetCursorPos();
  queueSearchField(workspaceQuery, locales::WorkspaceSearch(), [this] { win->redraw(); }, {}, {}, 210);
  // The field ends its line; the chips sit beside it.
  ImGui::SetCursorPos(ImVec2(row.x + 210 + 8, row.y + 1));
  // The chips are shown as recent, dirty, name, which is not numeric order; the numbers are the
  // modes workspaceSortRows tests for.
  workspaceSortChip(0, locales::WorkspaceSortRecent());
  ImGui::SameLine(0, 8);
  workspaceSortChip(2, locales::WorkspaceSortDirty());
  ImGui::SameLine(0, 8);
  workspaceSortChip(1, locales::WorkspaceSortName());
  ImGui::SameLine(0, 8);
  const float refreshW = 30;
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - refreshW));
  if (toolButton("iconRefresh", "", "", workspaceLoading, locales::WorkspaceRefresh().c_str(), !workspaceLoading))
    refreshWorkspaceOverview();
  probeLast(locales::WorkspaceRefresh(), !workspaceLoading);
  ImGui::EndGroup();
  gapY(6);
  workspaceStatusLine();
  gapY(6);

  // This comes before the rows are looked at, so with no folders left the page offers to add one
  // even if rows from an earlier read remain.
  if (workspaceCatalogPaths().empty()) {
    workspaceEmpty();
    return;
  }
  // One filtered and sorted list serves both the bar and the rows, so the select-all box acts on
  // exactly what is listed.
  const auto rows = workspaceVisibleRows();
  if (!rows.empty()) {
    workspaceBulkBar(rows);
    gapY(8);
    ImGui::BeginChild("##workspace-rows", ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground);
    // Only rows in view are submitted. The clipper works from a uniform row height, so a row must
    // not grow with its content.
    ListClipper clip;
    clip.Begin(static_cast<int>(rows.size()));
    while (clip.Step())
      for (int i = clip.DisplayStart; i < clip.DisplayEnd; ++i) {
        // Each row uses the same button name, so the path is what keeps their ImGui IDs apart.
        ImGui::PushID(rows[static_cast<size_t>(i)].Path.c_str());
        workspaceSelectableRepoRow(rows[static_cast<size_t>(i)]);
        ImGui::PopID();
      }
    ImGui::EndChild();
    return;
  }
  // Reached when no row is visible: during the first read, or when the search matches none of the
  // old rows while a refresh runs.
  if (workspaceLoading) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    spinner(ImVec2(at.x + ImGui::GetContentRegionAvail().x / 2, at.y + 40), 8, p.TextMuted);
    ImGui::Dummy(ImVec2(0, 56));
    drawText(locales::WorkspaceLoading(), 11.5f, p.TextMuted);
    return;
  }
  emptyState(locales::WorkspaceTitle(), locales::WorkspaceNoMatches());
}

void WorkspacePage::workspaceBulkBar(const std::vector<model::WorkspaceRepo>& shown) {
  const designPalette& p = frame().pal;
  // Counts ticks over all rows, to match what startWorkspaceBulk will run. With 5 folders ticked
  // and 2 of them matching the search, it says 5.
  const int64_t selected = static_cast<int64_t>(workspaceBulkTicked(workspaceRows, bulkSyncSelected).size());
  bool allShown = !shown.empty();
  // The box is checked only if every listed row is ticked; one missing or false entry clears it.
  for (const auto& r : shown) {
    auto it = bulkSyncSelected.find(r.Path);
    if (it == bulkSyncSelected.end() || !it->second) allShown = false;
  }
  ImGui::BeginDisabled(bulkSyncBusy);
  bool all = allShown;
  if (ImGui::Checkbox((locales::WorkspaceBulkSelectAll() + "###workspace-bulk-all").c_str(), &all)) {
    // Only the listed rows change, so ticks on rows hidden by the search survive. Unticking erases
    // the entry, which readers of the map treat the same as false.
    for (const auto& r : shown) {
      if (all)
        bulkSyncSelected[r.Path] = true;
      else
        bulkSyncSelected.erase(r.Path);
    }
    win->redraw();
  }
  ImGui::EndDisabled();
  probeLast(locales::WorkspaceBulkSelectAll(), !bulkSyncBusy);
  ImGui::SameLine(0, 10);
  drawText(locales::WorkspaceBulkSelectedCount(selected), 11, p.TextMuted);
  probeLast(locales::WorkspaceBulkSelectedCount(selected));
  ImGui::SameLine(0, 10);
  if (bulkSyncBusy) {
    const std::string progress = workspaceBulkProgressLabel(bulkSyncOp, bulkSyncPending.size());
    // Adds up the pieces drawn below: spinner, gap, text, gap, button. The sum must follow any
    // change to that layout, or the group no longer ends at the right edge.
    const float w = 12 + 8 + textSize(progress, 11).x + 8 + ghostButtonWidth(locales::WorkspaceBulkCancel());
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - w));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    spinner(ImVec2(at.x + 6, at.y + 9), 5, p.TextMuted);
    ImGui::Dummy(ImVec2(12, 18));
    ImGui::SameLine(0, 8);
    drawText(progress, 11, p.TextMuted);
    probeLast(progress);
    ImGui::SameLine(0, 8);
    if (ghostButton(locales::WorkspaceBulkCancel())) cancelWorkspaceBulk();
    probeLast(locales::WorkspaceBulkCancel());
    // The fetch and pull buttons are not drawn during a sync; cancel takes their place.
    return;
  }
  const std::string fetch = locales::WorkspaceBulkFetchSelected(), pull = locales::WorkspaceBulkPullSelected();
  // Each button is allowed 48 beyond its text, plus the gap of 8 between the two.
  const float w = textSize(fetch, 12).x + textSize(pull, 12).x + 2 * 48 + 8;
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - w));
  if (toolButton("iconDownload", fetch, "", false, fetch.c_str(), selected > 0)) startWorkspaceBulk("fetch");
  probeLast(fetch, selected > 0);
  ImGui::SameLine(0, 8);
  if (toolButton("iconCloud", pull, "", false, pull.c_str(), selected > 0)) startWorkspaceBulk("pull");
  probeLast(pull, selected > 0);
}

void WorkspacePage::workspaceSelectableRepoRow(const model::WorkspaceRepo& row) {
  auto it = bulkSyncSelected.find(row.Path);
  bool ticked = it != bulkSyncSelected.end() && it->second;
  const std::string label = locales::WorkspaceBulkSelectRepo(row.Name);
  if (ImGui::Checkbox(("###workspace-bulk:" + row.Path).c_str(), &ticked)) {
    if (ticked)
      bulkSyncSelected[row.Path] = true;
    else
      bulkSyncSelected.erase(row.Path);
    win->redraw();
  }
  probeLast(label);
  ImGui::SameLine(0, 8);
  workspaceRepoRow(row);
}

void WorkspacePage::workspaceRepoRow(const model::WorkspaceRepo& row) {
  const designPalette& p = frame().pal;
  const float w = ImGui::GetContentRegionAvail().x;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float h = 58;
  // This one item takes the clicks and reserves the space. The rest of the row is painted through
  // the draw list and adds no items, so the hover test must come directly after it.
  const bool clicked = ImGui::InvisibleButton("##workspace-row", ImVec2(w, h));
  const bool hovered = ImGui::IsItemHovered();
  listRowTooltip(row.Path);
  probeItem(row.Name, at, ImVec2(at.x + w, at.y + h));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(at, ImVec2(at.x + w, at.y + h), col(hovered ? p.Hover : p.Surface), 8);
  dl->AddRect(at, ImVec2(at.x + w, at.y + h), col(p.Border), 8);
  // The check for an empty root keeps a row from being marked as current when no repository is
  // open.
  const bool current = projectPathsEqual(row.Path, win->shownRepo().Root) && !win->shownRepo().Root.empty();
  const std::string seed = row.AvatarSeed.empty() ? row.Name : row.AvatarSeed;
  const ImVec2 av(at.x + 12, at.y + (h - 28) / 2);
  projectAvatar(*repoRailFace, dl, av, seed, current);

  // x is the pen for the first line: each optional piece is drawn there and moves it on, so absent
  // pieces leave no gap.
  float x = av.x + 28 + 12;
  const float line1 = at.y + 12, line2 = at.y + 32;
  // Names, branches and commit texts may hold bytes that are not valid UTF-8, so they are
  // converted before being measured and drawn.
  const std::string name = base::ToValidUTF8(row.Name);
  drawTextAt(dl, ImVec2(x, line1), name, 13.5f, p.Text, Stack::UI, Weight::Medium);
  x += textSize(name, 13.5f, Stack::UI, Weight::Medium).x + 8;
  if (!row.Branch.empty()) {
    const std::string branch = base::ToValidUTF8(row.Branch);
    drawTextAt(dl, ImVec2(x, line1 + 2), branch, 10.5f, p.TextMuted, Stack::Mono);
    x += textSize(branch, 10.5f, Stack::Mono).x + 8;
  }
  if (row.Detached) {
    drawTextAt(dl, ImVec2(x, line1 + 2), locales::WorkbenchDetached(), 10.5f, p.Warning);
    x += textSize(locales::WorkbenchDetached(), 10.5f).x + 8;
  }
  const std::string op = workspaceOperationLabel(row.Operation);
  // Draws a chip and moves cx past it by its width plus 6. The position is taken by reference, so
  // a caller that wants to keep its own must pass a copy.
  auto chipAt = [&](float& cx, float cy, const std::string& text, Color c) {
    const ImVec2 ts = textSize(text, 10);
    dl->AddRectFilled(ImVec2(cx, cy), ImVec2(cx + ts.x + 12, cy + 18), col(p.ChromeAlt), 4);
    drawTextAt(dl, ImVec2(cx + 6, cy + (18 - ts.y) / 2), text, 10, c);
    cx += ts.x + 12 + 6;
  };
  if (!op.empty()) chipAt(x, line1, op, p.Warning);
  if (row.StashCount > 0) chipAt(x, line1, locales::WorkspaceStashes(std::to_string(row.StashCount)), p.TextMuted);

  const float textX = av.x + 28 + 12;
  // The second line shows one thing: a read error first, otherwise the last commit, otherwise the
  // note for a branch without commits.
  if (!row.Error.empty()) {
    const std::string text = locales::WorkspaceReadFailed(workspaceErrorText(row.Error));
    drawTextAt(dl, ImVec2(textX, line2), text, 11, p.Danger);
    if (win->probing()) probeItem(text, ImVec2(textX, line2), ImVec2(textX + textSize(text, 11).x, line2 + 14));
  } else if (!row.LastSubject.empty()) {
    const std::string subject = base::ToValidUTF8(row.LastSubject);
    const std::string meta = base::ToValidUTF8(row.LastAuthor) + " · " + formatRelativeTime(row.LastAt, win->clocks().Wall());
    // The subject may reach 55% of the row width, measured from the row's left edge. With w = 800
    // the text starts at 52, so the room is 440 - 52 = 388.
    const float room = std::max(0.f, w * 0.55f - (textX - at.x));
    dl->PushClipRect(ImVec2(textX, line2), ImVec2(textX + room, line2 + 16), true);
    drawTextAt(dl, ImVec2(textX, line2), subject, 11, p.TextMuted);
    dl->PopClipRect();
    // The author and time follow the end of the subject, or the clip edge if the subject was cut
    // off.
    drawTextAt(dl, ImVec2(textX + std::min(room, textSize(subject, 11).x) + 6, line2), meta, 10.5f, p.TextFaint);
  } else {
    drawTextAt(dl, ImVec2(textX, line2), locales::WorkbenchUnborn(), 11, p.TextFaint);
  }

  // Counts and ahead/behind at the right end.
  float rx = at.x + w - 12;
  const std::string when =
      row.LastAt == std::chrono::system_clock::time_point{} ? "" : formatRelativeTime(row.LastAt, win->clocks().Wall());
  if (!when.empty()) {
    rx -= textSize(when, 10.5f, Stack::Mono).x;
    drawTextAt(dl, ImVec2(rx, line2), when, 10.5f, p.TextFaint, Stack::Mono);
    rx -= 10;
  }
  if (row.Ahead > 0 || row.Behind > 0) {
    const std::string ab = "↑" + std::to_string(row.Ahead) + " ↓" + std::to_string(row.Behind);
    rx -= textSize(ab, 10.5f, Stack::Mono).x;
    drawTextAt(dl, ImVec2(rx, line2), ab, 10.5f, p.TextMuted, Stack::Mono);
    if (win->probing()) probeItem(row.Name + " " + ab, ImVec2(rx, line2), ImVec2(rx + 40, line2 + 14));
  }
  float cx = at.x + w - 12;
  const auto chips = workspaceCountLabels(row);
  // The chips are placed from the right edge inwards, so they are walked backwards to read staged,
  // dirty, untracked from left to right.
  for (auto it = chips.rbegin(); it != chips.rend(); ++it) {
    const ImVec2 ts = textSize(it->text, 10);
    cx -= ts.x + 12;
    const Color c = it->kind == 0 ? p.Success : it->kind == 1 ? p.Warning : p.TextMuted;
    // chipAt moves its argument to the right, while cx has to keep moving left, so it gets a copy.
    float px = cx;
    chipAt(px, line1 - 2, it->text, c);
    cx -= 6;
  }
  // Opening comes last, after all drawing that depends on the row and on the repository shown now.
  if (clicked) openWorkspaceRepo(row.Path);
}

void WorkspacePage::workspaceBulkResultModal() {
  if (!bulkSyncOpen || !bulkSyncReport) return;
  // The groups below point into the report. Holding a share of it here keeps them valid even if
  // bulkSyncReport is reset while the dialog is being drawn.
  const std::shared_ptr<const model::BulkSyncReport> shown = bulkSyncReport;
  win->designModal(
      bulkSyncOpen, locales::WorkspaceBulkResultTitle(),
      [this, &shown] {
        const designPalette& p = frame().pal;
        const float w = ImGui::GetContentRegionAvail().x;
        const std::string summary = workspaceBulkSummary(*shown);
        drawText(summary, 11.5f, p.TextMuted, Stack::UI, Weight::Regular, w);
        probeLast(summary);
        if (shown->Cancelled) {
          drawText(locales::WorkspaceBulkResultCancelled(), 11, p.Warning, Stack::UI, Weight::Regular, w);
          probeLast(locales::WorkspaceBulkResultCancelled());
        }
        gapY(8);
        // The list scrolls within a fixed height, so the summary above and the buttons below stay
        // in view however many folders there are.
        ImGui::BeginChild("##workspace-bulk-results", ImVec2(0, 340), false, ImGuiWindowFlags_NoBackground);
        const auto groups = groupWorkspaceBulk(*shown);
        // The flag marks the failed section, whose details are drawn in the danger colour.
        const std::tuple<const std::vector<const model::BulkSyncResult*>*, std::string, bool> sections[] = {
            {&groups.ok, locales::WorkspaceBulkGroupOK(), false},
            {&groups.skipped, locales::WorkspaceBulkGroupSkipped(), false},
            {&groups.failed, locales::WorkspaceBulkGroupFailed(), true}};
        for (const auto& [list, title, failed] : sections) {
          if (list->empty()) continue;
          drawText(title, 10, p.TextFaint);
          probeLast(title);
          for (const auto* r : *list) {
            ImGui::PushID(r->Path.c_str());
            drawText(base::ToValidUTF8(r->Name), 11.5f, p.Text);
            probeLast(r->Name);
            ImGui::SameLine(0, 8);
            drawText(base::ToValidUTF8(r->Path), 9.5f, p.TextFaint, Stack::Mono);
            if (r->Ahead > 0 || r->Behind > 0) {
              ImGui::SameLine(0, 8);
              aheadBehind(static_cast<int>(r->Ahead), static_cast<int>(r->Behind));
            }
            const std::string detail = workspaceBulkRowDetail(*r);
            if (!detail.empty()) {
              // Its own line, wrapped: a sentence does not fit beside the name and path.
              drawText(detail, 10.5f, failed ? p.Danger : r->Skipped ? p.Warning : p.TextMuted, Stack::UI,
                       Weight::Regular, ImGui::GetContentRegionAvail().x);
              probeLast(r->Name + ": " + detail);
            }
            if (!r->Message.empty()) drawText(r->Message, 9, p.TextFaint, Stack::Mono);
            ImGui::PopID();
            gapY(2);
          }
          gapY(10);
        }
        ImGui::EndChild();
        gapY(12);
        if (ghostButton(locales::WorkspaceBulkCopySummary())) copyWorkspaceBulkSummary();
        probeLast(locales::WorkspaceBulkCopySummary());
        ImGui::SameLine();
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(),
                                      ImGui::GetContentRegionMax().x - primaryButtonWidth(locales::ActionClose())));
        if (actionButton(locales::ActionClose(), true)) {
          // Closing lowers only the flag; the report stays in memory until the next sync resets
          // it.
          bulkSyncOpen = false;
          win->redraw();
        }
        probeLast(locales::ActionClose());
      },
      620, 0, "workspaceBulkResult");
}

// The confirmations raised here: their wording, and what each runs once confirmed.

ConfirmEntry WorkspacePage::confirmEntry(const WorkspaceBulkPullConfirm&) {
  // The action holds its own copy of the paths, so what runs is the list counted in this message
  // even if bulkSyncPending changes before the user confirms.
  return confirmEntryOf("iconCloud", false, ConfirmUndo::Reflog, locales::WorkspaceBulkPullTitle(),
                        locales::WorkspaceBulkPullMessage(static_cast<std::int64_t>(bulkSyncPending.size())),
                        locales::WorkspaceBulkPullNote(), locales::WorkspaceBulkPullAction(),
                        [this, p = bulkSyncPending] { runWorkspaceBulk("pull", p); });
}

}  // namespace fq::views
