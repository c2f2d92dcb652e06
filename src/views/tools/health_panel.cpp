// The repository health panel: the findings' texts and report, the scan with
// its cancel and sequence guard, statistics, gc and fsck, the finding actions,
// and the dialog.
//
// Index:
//   [SECTION] Findings as text
//   [SECTION] Scan and maintenance
//   [SECTION] Dialog
#include "views/tools/health_panel.h"
#include "views/frame/shown_repo.h"

#include <algorithm>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/ui/format.h"
#include "views/ui/icons.h"
#include "views/conflicts/operation_commands_face.h"
#include "views/frame/palette_command.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"

namespace fq::views {

namespace {

// A report older than this asks for a rescan.
constexpr auto kDoctorFresh = std::chrono::seconds(300);
// Room for the hint, the statistics, the findings' list and fsck's output.
constexpr float kMaintenanceBodyHeight = 440;

}  // namespace

// [SECTION] Findings as text

const std::vector<std::string>& doctorCheckOrder() {
  // The dialog walks this list to draw its groups, so a new check id needs a place here as well as
  // a label in doctorCheckLabel.
  static const std::vector<std::string> order = {"fsck",  "objects", "largest",   "branches", "refs",
                                                  "clone", "lfs",     "untracked", "worktrees"};
  return order;
}

// An unknown id is returned as it is, so a heading or report line still names the check.
std::string doctorCheckLabel(const std::string& id) {
  if (id == "fsck") return locales::WorkbenchDoctorGroupFSCK();
  if (id == "objects") return locales::WorkbenchDoctorGroupObjects();
  if (id == "largest") return locales::WorkbenchDoctorGroupLargest();
  if (id == "branches") return locales::WorkbenchDoctorGroupBranches();
  if (id == "refs") return locales::WorkbenchDoctorGroupRefs();
  if (id == "clone") return locales::WorkbenchDoctorGroupClone();
  if (id == "lfs") return locales::WorkbenchDoctorGroupLFS();
  if (id == "untracked") return locales::WorkbenchDoctorGroupUntracked();
  if (id == "worktrees") return locales::WorkbenchDoctorGroupWorktrees();
  return id;
}

std::string doctorSeverityLabel(const std::string& severity) {
  if (severity == "danger") return locales::WorkbenchDoctorSeverityDanger();
  if (severity == "warning") return locales::WorkbenchDoctorSeverityWarning();
  if (severity == "info") return locales::WorkbenchDoctorSeverityInfo();
  return locales::WorkbenchDoctorSeverityOK();
}

// Higher is worse. An unknown severity ranks 0, in step with the label and the colour, which also
// treat it as ok.
int doctorSeverityRank(const std::string& severity) {
  if (severity == "danger") return 3;
  if (severity == "warning") return 2;
  if (severity == "info") return 1;
  return 0;
}

Color doctorSeverityColor(const std::string& severity, const Theme& theme) {
  if (severity == "danger") return theme.Danger;
  if (severity == "warning") return theme.Warning;
  if (severity == "info") return (theme.Dark ? darkPalette() : lightPalette()).Accent;
  return theme.Success;
}

// An empty result means no button: doctorFinding draws one only for a label. The ids here must
// match those doctorAction handles, or a button would do nothing.
std::string doctorActionLabel(const std::string& action) {
  if (action == "gc") return locales::WorkbenchDoctorActionGC();
  if (action == "fsck") return locales::WorkbenchDoctorActionFSCK();
  if (action == "prune-remote") return locales::WorkbenchDoctorActionPrune();
  if (action == "delete-merged") return locales::WorkbenchDoctorActionDeleteMerged();
  if (action == "lfs-pull") return locales::WorkbenchDoctorActionLFSPull();
  return "";
}

std::string doctorPruneList(const std::vector<std::string>& refs) {
  constexpr size_t kShown = 20;
  // The minimum keeps the end iterator inside a short list. With 23 refs, 20 names are joined and
  // the message is given "3" for the rest; with 20 or fewer the plain list is returned.
  std::vector<std::string> shown(refs.begin(), refs.begin() + std::min(refs.size(), kShown));
  const std::string list = base::Join(shown, ", ");
  if (refs.size() <= kShown) return list;
  return locales::WorkbenchDoctorPruneMore(list, std::to_string(refs.size() - kShown));
}

// Turns a finding's code into a sentence, mostly with its count. An unknown code comes back
// unchanged, so the finding still shows. For a failed check only the check is named here; its
// detail is printed separately by the dialog and the report.
std::string doctorFindingText(const model::DoctorFinding& f) {
  const std::string n = std::to_string(f.Count);
  const std::string& c = f.Code;
  if (c == "fsck.problems") return locales::WorkbenchDoctorFSCKProblems(n);
  if (c == "objects.garbage") return locales::WorkbenchMaintenanceGarbage(n);
  if (c == "objects.packable") return locales::WorkbenchDoctorPackable(n);
  if (c == "objects.loose") return locales::WorkbenchDoctorLooseObjects(n, f.Detail);
  if (c == "objects.large") return locales::WorkbenchDoctorLargeObjects(n);
  if (c == "branches.merged") return locales::WorkbenchDoctorMergedBranches(n);
  if (c == "refs.gone") return locales::WorkbenchDoctorGoneRefs(n);
  if (c == "refs.stale") return locales::WorkbenchDoctorStaleRefs(n);
  if (c == "clone.shallow") return locales::WorkbenchDoctorShallow();
  if (c == "clone.partial") return locales::WorkbenchDoctorPartial();
  if (c == "lfs.missing") return locales::WorkbenchDoctorLFSMissing();
  if (c == "lfs.pending") return locales::WorkbenchDoctorLFSPending(n);
  if (c == "lfs.used") return locales::WorkbenchDoctorLFSUsed();
  if (c == "worktree.untracked-large") return locales::WorkbenchDoctorUntrackedLarge(n);
  if (c == "worktree.stale-lock") return locales::WorkbenchDoctorStaleLocks(n);
  if (c == "worktree.missing") return locales::WorkbenchDoctorMissingWorktrees(n);
  if (c == "check.failed") return locales::WorkbenchDoctorCheckFailed(doctorCheckLabel(f.Check));
  return c;
}

// A size of zero or less counts as not given and leaves the name alone.
std::string doctorItemText(const model::DoctorItem& item) {
  return item.Size > 0 ? formatBytes(item.Size) + "  " + item.Name : item.Name;
}

// Starts from "ok", which is also the answer for an empty list, and moves up only on a strictly
// higher rank: info, danger, warning goes to info (1), then danger (3), and stays there.
std::string doctorGroupSeverity(const std::vector<model::DoctorFinding>& findings) {
  std::string worst = "ok";
  for (const model::DoctorFinding& f : findings)
    if (doctorSeverityRank(f.Severity) > doctorSeverityRank(worst)) worst = f.Severity;
  return worst;
}

std::string doctorReportText(const model::DoctorReport& report, const std::string& repoName,
                             std::chrono::system_clock::time_point at) {
  std::vector<std::string> lines;
  lines.push_back(locales::WorkbenchDoctorReportTitle(repoName));
  lines.push_back(locales::WorkbenchDoctorReportScanned(formatTime(at)));
  if (report.Limited) lines.push_back(locales::WorkbenchDoctorLimited(std::to_string(report.Scanned)));
  if (report.Findings.empty()) lines.push_back(locales::WorkbenchDoctorReportClean());
  // Findings keep the report's own order here, while the dialog groups them by doctorCheckOrder.
  // One finding with two items adds three lines, so with the title and the scan time an unlimited
  // report has five.
  for (const model::DoctorFinding& f : report.Findings) {
    lines.push_back(locales::WorkbenchDoctorReportLine(doctorSeverityLabel(f.Severity), doctorCheckLabel(f.Check),
                                                       doctorFindingText(f)));
    for (const model::DoctorItem& item : f.Items) lines.push_back(locales::WorkbenchDoctorReportItem(doctorItemText(item)));
    if (f.Code == "check.failed" && !f.Detail.empty()) lines.push_back(locales::WorkbenchDoctorReportItem(f.Detail));
  }
  return base::Join(std::span<const std::string>(lines), "\n");
}

// [SECTION] Scan and maintenance

void HealthPanel::Reset() {
  maintenanceOpen = maintenanceBusy = false;
  maintenanceStats = {};
  maintenanceOutput.clear();
  maintenanceFailed = maintenanceRan = false;
  // The scan is cancelled while its handle is still held; after the next line there would be
  // nothing left to call.
  if (doctorCancel) doctorCancel();
  doctorCancel = nullptr;
  // Makes a late answer fail the sequence check even if the same repository is shown again by
  // then, when comparing ids alone would let it through.
  ++doctorSeq;
  doctorBusy = false;
  doctorReport = {};
  doctorLoaded = false;
  doctorErr.clear();
  doctorAt = {};
  doctorStale = false;
}

void HealthPanel::openMaintenance() {
  if (win->shownRepo().Root.empty() || win->repoOpening() || !win->svc().RepoTools) return;
  maintenanceOpen = true;
  // Clears what the last visit left, fsck's output and the scan error, but keeps the last report,
  // so the dialog has findings to show while the new scan runs.
  maintenanceOutput.clear();
  maintenanceFailed = maintenanceRan = false;
  doctorErr.clear();
  doctorStale = false;
  // This marks maintenance as busy and the scan marks itself as busy, so gc and fsck stay disabled
  // until both have answered.
  loadRepoStats();
  loadRepoDoctor();
  win->redraw();
}

void HealthPanel::loadRepoDoctor() {
  if (!win->svc().RepoTools || win->shownRepo().ID.empty()) return;
  // Only one scan is current: a new one cancels the one before, and the new sequence number below
  // shuts out its answer should it still arrive.
  if (doctorCancel) doctorCancel();
  doctorCancel = nullptr;
  const std::string repoID = win->shownRepo().ID;
  const uint64_t seq = ++doctorSeq;
  doctorBusy = true;
  auto git = win->svc().RepoTools;
  CancelFunc cancel = win->background<model::DoctorReport>(
      "git.doctor.scan", {}, [git, repoID](const ctx::Context& c) { return git->RepoDoctor(c, repoID); },
      [this, repoID, seq](Result<model::DoctorReport> report) {
        // An outdated answer must leave before touching anything, because doctorBusy and
        // doctorCancel now belong to a newer scan. If scan 4 is replaced by scan 5, the answer of
        // 4 finds doctorSeq at 5 and returns. The id check covers a repository switch.
        if (repoID != win->shownRepo().ID || seq != doctorSeq) return;
        doctorBusy = false;
        doctorCancel = nullptr;
        if (!report.ok()) {
          const Err& err = report.error();
          // A cancelled scan arrives as an error too, in either of two forms, and gets its own
          // wording instead of the error's text.
          const bool cancelled = apperr::Is(err, apperr::Kind::Cancelled) || ctx::IsCanceled(err);
          doctorErr = cancelled ? locales::WorkbenchDoctorCancelled() : errorText(err);
          // The earlier report stays on screen after a failure, marked stale so that the header
          // stops presenting it as current.
          if (doctorLoaded) doctorStale = true;
        } else {
          doctorErr.clear();
          doctorReport = std::move(*report);
          doctorLoaded = true;
          // A report without a check time is dated by its arrival; otherwise its age would be
          // counted from the clock's epoch.
          doctorAt = doctorReport.CheckedAt != std::chrono::system_clock::time_point{} ? doctorReport.CheckedAt
                                                                                         : win->clocks().Wall();
          doctorStale = false;
        }
        win->redraw();
      });
  // A host that ran the scan already has no scan left to cancel.
  if (doctorBusy && doctorSeq == seq) doctorCancel = std::move(cancel);
}

void HealthPanel::cancelDoctorScan() {
  // Dropping the handle makes a second call do nothing. doctorBusy is left set: the sequence
  // number is unchanged, so the scan's own answer passes the guard, clears the flag and puts up
  // the cancelled text.
  if (!doctorCancel) return;
  doctorCancel();
  doctorCancel = nullptr;
  win->redraw();
}

// Leaves doctorErr alone, so after a failure the error card stays until a scan succeeds or a new
// error replaces it.
void HealthPanel::refreshDoctor() {
  loadRepoStats();
  loadRepoDoctor();
  win->redraw();
}

bool HealthPanel::doctorIsStale() const {
  // With no report there is nothing to call stale. A failed rescan marks the report at once;
  // otherwise its age decides, and 300 seconds exactly is still fresh. The header asks in each
  // frame, so the warning appears without a new scan.
  if (!doctorLoaded) return false;
  if (doctorStale) return true;
  return doctorAt != std::chrono::system_clock::time_point{} && win->clocks().Wall() - doctorAt > kDoctorFresh;
}

void HealthPanel::loadRepoStats() {
  if (!win->svc().RepoTools) return;
  // The statistics share this flag with gc and fsck, so neither can start while the numbers load.
  maintenanceBusy = true;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().RepoTools;
  win->background<model::RepoStats>(
      "git.maintenance.stats", {.repo = repoID}, [git, repoID](const ctx::Context& c) { return git->RepoStats(c, repoID); },
      [this](Result<model::RepoStats> stats) {
        maintenanceBusy = false;
        // On failure the earlier numbers stay and the error goes to the window's banner.
        if (!stats.ok())
          win->reportError(stats.error());
        else
          maintenanceStats = *stats;
        win->redraw();
      });
}

void HealthPanel::requestRepoGC() {
  if (!win->svc().RepoTools || maintenanceBusy) return;
  win->requestConfirm(RunGCConfirm{});
  win->redraw();
}

void HealthPanel::runRepoGC() {
  // Checked again although requestRepoGC did so: other maintenance may have started while the
  // confirmation was open.
  if (!win->svc().RepoTools || maintenanceBusy) return;
  maintenanceBusy = true;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().RepoTools;
  win->background(
      "git.maintenance.gc", {.repo = repoID}, [git, repoID](const ctx::Context& c) { return git->RunGC(c, repoID); },
      [this, repoID](Err err) {
        // The busy flag is handed over by address for finish to deal with; the reloads below
        // depend on its result.
        if (!win->shown().finish(
                err, {.repo = repoID, .busy = &maintenanceBusy, .toast = locales::WorkbenchMaintenanceGCDone()}))
          return;
        // gc changes the object and pack counts, so they are read again. The scan is repeated only
        // while the dialog is open to show it.
        loadRepoStats();
        if (maintenanceOpen) loadRepoDoctor();
      });
}

void HealthPanel::runRepoFSCK() {
  if (!win->svc().RepoTools || maintenanceBusy) return;
  maintenanceBusy = true;
  maintenanceFailed = false;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().RepoTools;
  // The output is needed even when fsck returns an error, so it travels beside the result. Worker
  // and completion share ownership, which keeps the string alive for whichever ends last.
  auto text = std::make_shared<std::string>();
  win->background(
      "git.maintenance.fsck", {.repo = repoID},
      [git, repoID, text](const ctx::Context& c) { return git->FSCK(c, repoID, *text); },
      [this, text](Err err) {
        maintenanceBusy = false;
        // Lets the dialog tell an fsck that printed nothing from one that has not been run; both
        // leave maintenanceOutput empty.
        maintenanceRan = true;
        maintenanceOutput = *text;
        if (err) {
          maintenanceFailed = true;
          // What fsck printed says more than the banner would; the banner only when it printed nothing.
          if (base::IsBlank(*text)) win->reportError(err);
        } else {
          win->clearError();
        }
        win->redraw();
      });
}

void HealthPanel::doctorAction(const std::string& action, const std::string& reference,
                                const std::vector<std::string>& items) {
  // Finding actions also wait for the scan, since its answer replaces the findings they were taken
  // from.
  if (!win->svc().RepoTools || doctorBusy || maintenanceBusy) return;
  if (action == "gc") {
    win->requestConfirm(RunGCConfirm{});
  } else if (action == "fsck") {
    runRepoFSCK();
    return;
  } else if (action == "lfs-pull") {
    workbenchFace->pullLFS();
    return;
  } else if (action == "prune-remote") {
    // Pruning needs both the remote and the refs to name in the confirmation; without either, no
    // dialog opens.
    if (reference.empty() || items.empty()) return;
    win->requestConfirm(DoctorPruneRemoteConfirm{reference, items});
  } else if (action == "delete-merged") {
    // The items are not passed on: only the request is made here, and the list shown with the
    // finding plays no part in it.
    operationFace->requestDeleteMergedBranches();
  } else {
    return;
  }
  win->redraw();
}

std::string HealthPanel::doctorReportText() const {
  // The qualifier is needed: inside this class the bare name finds the member, which takes no
  // arguments and hides the free function.
  return views::doctorReportText(doctorReport, win->shownRepo().Name, doctorAt);
}

void HealthPanel::copyDoctorReport() {
  // A stale report may still be copied; its text carries the time of its own scan.
  if (!doctorLoaded || !win->windowHost()) return;
  win->windowHost()->Copy(doctorReportText());
  win->ShowToast(locales::WorkbenchDoctorCopied());
  win->redraw();
}

// [SECTION] Dialog

void HealthPanel::doctorHeader() {
  const designPalette& p = frame().pal;
  const Theme& th = frame().theme;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float w = ImGui::GetContentRegionAvail().x;
  const std::string refresh = locales::WorkbenchRefresh(), copy = locales::WorkbenchDoctorCopy();
  // The button's width is worked out before it is drawn, as its text plus 28, because the
  // right-hand pair is placed from the right edge.
  const float copyW = textSize(copy, 12.5f).x + 28;
  // The order sets which state wins: a running scan hides staleness, and staleness hides the scan
  // time. With no report and no scan the left side stays empty.
  if (doctorBusy) {
    spinner(ImVec2(at.x + 7, at.y + 13), 6, p.TextMuted);
    ImGui::SetCursorScreenPos(ImVec2(at.x + 20, at.y + 5));
    drawText(locales::WorkbenchDoctorLoading(), 12, p.TextMuted);
    ImGui::SameLine(0, 10);
    // The text was drawn 5 below the top of the row, so only the x that SameLine gives is kept and
    // the button goes back to the top.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, at.y));
    ImGui::PushID("doctor-cancel");
    if (ghostButton(locales::WorkbenchDoctorCancel())) cancelDoctorScan();
    ImGui::PopID();
  } else if (doctorIsStale()) {
    drawIcon(dl, "iconWarning", ImVec2(at.x, at.y + 6), 14, col(th.Warning));
    ImGui::SetCursorScreenPos(ImVec2(at.x + 20, at.y + 5));
    drawText(locales::WorkbenchDoctorStale(), 12, th.Warning);
  } else if (doctorLoaded) {
    dl->AddCircleFilled(ImVec2(at.x + 5, at.y + 13), 4, col(th.Success));
    ImGui::SetCursorScreenPos(ImVec2(at.x + 16, at.y + 5));
    drawText(locales::WorkbenchDoctorScanned(formatRelativeTime(doctorAt, win->clocks().Wall())), 12, p.TextMuted);
  }
  // Counts back from the right edge: the copy button, a gap of 8 and 24 for the icon. With w at
  // 700 and copyW at 100 the icon starts 568 from the left.
  ImGui::SetCursorScreenPos(ImVec2(at.x + w - copyW - 8 - 24, at.y));
  ImGui::PushID("doctor-head");
  if (iconAction("iconRefresh", refresh, false, !doctorBusy)) refreshDoctor();
  ImGui::SameLine(0, 8);
  if (secondaryButton(copy, false, false, doctorLoaded)) copyDoctorReport();
  ImGui::PopID();
  // Whatever was drawn, the header ends 30 below its start, so what follows does not shift when
  // the state changes. The dummy makes that space count as content, which moving the cursor alone
  // does not.
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + 30));
  ImGui::Dummy(ImVec2(w, 0));
}

void HealthPanel::doctorStatsCard() {
  const designPalette& p = frame().pal;
  const model::RepoStats& s = maintenanceStats;
  drawText(locales::WorkbenchMaintenanceSize(std::to_string(s.Count), s.Size), 11, p.Text, Stack::Mono);
  drawText(locales::WorkbenchMaintenancePacks(std::to_string(s.InPack), std::to_string(s.Packs), s.SizePack), 11,
           p.Text, Stack::Mono);
  if (s.Garbage > 0)
    drawText(locales::WorkbenchMaintenanceGarbage(std::to_string(s.Garbage)), 11, frame().theme.Warning, Stack::Mono);
}

void HealthPanel::doctorErrorCard() {
  const designPalette& p = frame().pal;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  drawIcon(ImGui::GetWindowDrawList(), "iconWarning", ImVec2(at.x, at.y + 1), 14, col(p.Danger));
  ImGui::SetCursorScreenPos(ImVec2(at.x + 20, at.y));
  // The group holds the left edge at the cursor, so the wrapped message and the button line up
  // with the title instead of running under the icon.
  ImGui::BeginGroup();
  drawText(locales::WorkbenchDoctorErrorTitle(), 12, p.Danger, Stack::UI, Weight::SemiBold);
  drawWrapped(doctorErr, 11, p.TextMuted);
  ImGui::PushID("doctor-retry");
  if (secondaryButton(locales::WorkbenchDoctorRetry(), false, false, !doctorBusy)) refreshDoctor();
  ImGui::PopID();
  ImGui::EndGroup();
}

void HealthPanel::doctorFinding(const model::DoctorFinding& f) {
  const designPalette& p = frame().pal;
  ImGui::BeginGroup();
  const std::string label = doctorActionLabel(f.Action);
  const float w = ImGui::GetContentRegionAvail().x;
  // The button's width is taken off the text's wrap position, with 8 between them. With w at 700
  // and a label of 84 the button gets 120 and the text wraps at 572; without a label only the 8 is
  // lost.
  const float buttonW = label.empty() ? 0 : textSize(label, 12.5f).x + 36;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w - buttonW - 8);
  drawWrapped(doctorFindingText(f), 11.5f, p.Text);
  ImGui::PopTextWrapPos();
  if (!label.empty()) {
    // The button is drawn beside the text, after it, so the cursor then goes to the lower of the
    // two ends. Otherwise the items of a one-line finding would run into the button.
    const ImVec2 back = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(at.x + w - buttonW, at.y));
    // Scoped by the finding's code, so that equal labels in different findings remain separate
    // widgets to ImGui.
    ImGui::PushID(f.Code.c_str());
    if (secondaryButton(label, false, false, !doctorBusy && !maintenanceBusy)) {
      std::vector<std::string> items;
      for (const model::DoctorItem& item : f.Items) items.push_back(item.Name);
      doctorAction(f.Action, f.ActionRef, items);
    }
    ImGui::PopID();
    ImGui::SetCursorScreenPos(ImVec2(back.x, std::max(back.y, ImGui::GetCursorScreenPos().y)));
  }
  for (const model::DoctorItem& item : f.Items) drawText(doctorItemText(item), 10, p.TextSoft, Stack::Mono);
  if (f.Code == "check.failed" && !f.Detail.empty()) drawWrapped(f.Detail, 9.5f, p.TextMuted, Stack::Mono);
  ImGui::EndGroup();
  // The frame can be drawn only now, because its height depends on how the text wrapped and how
  // many items there were.
  const ImVec2 mn = ImGui::GetItemRectMin(), mx = ImGui::GetItemRectMax();
  ImGui::GetWindowDrawList()->AddRect(ImVec2(mn.x - 8, mn.y - 6), ImVec2(mn.x + w, mx.y + 6), col(p.Border), 6);
  // The frames reach 6 below this finding and 6 above the next, which uses 12 of these 14.
  gapY(14);
}

void HealthPanel::doctorGroup(const std::string& id, const std::vector<model::DoctorFinding>& findings) {
  const designPalette& p = frame().pal;
  const Theme& th = frame().theme;
  const std::string severity = doctorGroupSeverity(findings);
  const Color c = doctorSeverityColor(severity, th);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(at.x + 4, at.y + 8), 3.5f, col(c));
  ImGui::SetCursorScreenPos(ImVec2(at.x + 14, at.y));
  drawText(doctorCheckLabel(id), 12, p.Text, Stack::UI, Weight::SemiBold);
  ImGui::SameLine(0, 8);
  drawText(doctorSeverityLabel(severity), 11, c);
  ImGui::SameLine(0, 8);
  drawText(std::to_string(findings.size()), 11, p.TextMuted, Stack::Mono);
  gapY(8);
  // Leaves room for the findings' frames, which start 8 to the left of their text.
  ImGui::Indent(8);
  for (const model::DoctorFinding& f : findings) doctorFinding(f);
  ImGui::Unindent(8);
}

void HealthPanel::doctorBody() {
  const designPalette& p = frame().pal;
  // The spinner takes the body only for a first scan. On a rescan the old findings stay readable
  // and the header shows the progress.
  if (doctorBusy && !doctorLoaded) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    spinner(ImVec2(at.x + 7, at.y + 8), 6, p.TextMuted);
    ImGui::SetCursorScreenPos(ImVec2(at.x + 20, at.y));
    drawText(locales::WorkbenchDoctorLoading(), 11.5f, p.TextMuted);
    return;
  }
  if (doctorLoaded && !doctorReport.Findings.empty()) {
    if (doctorReport.Limited)
      drawWrapped(locales::WorkbenchDoctorLimited(std::to_string(doctorReport.Scanned)), 11, frame().theme.Warning);
    ImGui::BeginChild("##doctor-findings", ImVec2(0, 260), false);
    // Grouped in the fixed order, so groups keep their relative places from scan to scan; checks
    // with no findings are left out.
    for (const std::string& id : doctorCheckOrder()) {
      const std::vector<model::DoctorFinding> group = doctorReport.FindingsFor(id);
      if (!group.empty()) doctorGroup(id, group);
    }
    ImGui::EndChild();
    return;
  }
  // Reached only by a loaded report without findings, as the branch above returns for the others.
  if (doctorLoaded) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddCircleFilled(ImVec2(at.x + 14, at.y + 16), 14, col(p.AddWash));
    drawIcon(dl, "iconCheck", ImVec2(at.x + 7, at.y + 9), 14, col(frame().theme.Success));
    ImGui::SetCursorScreenPos(ImVec2(at.x + 38, at.y));
    ImGui::BeginGroup();
    drawText(locales::WorkbenchDoctorCleanTitle(), 12.5f, p.Text, Stack::UI, Weight::SemiBold);
    drawWrapped(locales::WorkbenchDoctorCleanMessage(), 11, p.TextMuted);
    ImGui::EndGroup();
    return;
  }
  // With no report and an error, the error card above has already spoken, so nothing is added.
  if (doctorErr.empty()) drawText(locales::WorkbenchDoctorLoading(), 11.5f, p.TextMuted);
}

void HealthPanel::maintenanceModal() {
  if (!maintenanceOpen) return;
  win->designModal(
      maintenanceOpen, locales::WorkbenchMaintenance(),
      [&] {
        const designPalette& p = frame().pal;
        // Drawn outside the scrolling body, so refresh and cancel stay in reach however far the
        // findings are scrolled.
        doctorHeader();
        // The scan, the statistics and fsck land while the dialog is open and
        // take more or less room: they scroll in a body of fixed height, so the
        // buttons below hold still under the pointer.
        ImGui::BeginChild("##maintenance-body", ImVec2(0, kMaintenanceBodyHeight), false);
        drawWrapped(locales::WorkbenchDoctorHint(), 10.5f, p.TextMuted);
        gapY(8);
        doctorStatsCard();
        gapY(10);
        // Shown above the findings, not in their place: a failed rescan leaves the earlier report
        // below it.
        if (!doctorErr.empty()) {
          doctorErrorCard();
          gapY(10);
        }
        doctorBody();
        gapY(10);
        if (maintenanceFailed) drawWrapped(locales::WorkbenchMaintenanceFSCKFailed(), 11, frame().theme.Warning);
        if (!maintenanceOutput.empty()) {
          drawText(locales::WorkbenchMaintenanceFSCKOutput(), 11, p.TextMuted);
          ImGui::BeginChild("##fsck-output", ImVec2(0, 120), true);
          {
            // Popped before the child ends: a font pushed in a window is the window's to pop.
            FontScope mono(Stack::Mono, 10.5f);
            // Passed as an argument to "%s": a percent sign in fsck's output would otherwise be
            // read as a format.
            ImGui::TextWrapped("%s", maintenanceOutput.c_str());
          }
          ImGui::EndChild();
        } else if (maintenanceRan && !maintenanceBusy) {
          drawText(locales::WorkbenchMaintenanceFSCKEmpty(), 11, p.TextMuted);
        }
        ImGui::EndChild();
        gapY(10);
        ImGui::PushID("maintenance-footer");
        // Taken once for both buttons, so they are enabled and disabled together.
        const bool idle = !maintenanceBusy && !doctorBusy;
        if (secondaryButton(locales::WorkbenchMaintenanceRunGC(), true, false, idle)) requestRepoGC();
        ImGui::SameLine(0, 8);
        if (secondaryButton(locales::WorkbenchMaintenanceFSCK(), false, false, idle)) runRepoFSCK();
        ImGui::SameLine(0, 8);
        const std::string close = locales::WorkbenchClose();
        // Pushes the close button to the right edge by the space left over; the maximum keeps a
        // narrow line from moving it back over the others.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() +
                             std::max(0.f, ImGui::GetContentRegionAvail().x - (textSize(close, 12.5f).x + 28)));
        if (ghostButton(close)) {
          maintenanceOpen = false;
          win->redraw();
        }
        ImGui::PopID();
      },
      780, 0, "maintenance");
}

// The confirmations raised here: their wording, and what each runs once confirmed.

ConfirmEntry HealthPanel::confirmEntry(const RunGCConfirm&) {
  // Confirming leads to runRepoGC, not back to requestRepoGC, which would only ask again.
  return confirmEntryOf("iconRefresh", false, ConfirmUndo::None, locales::WorkbenchMaintenanceGCTitle(),
                        locales::WorkbenchMaintenanceGCMessage(), locales::WorkbenchMaintenanceNote(),
                        locales::WorkbenchMaintenanceRunGC(), [this] { runRepoGC(); });
}

void HealthPanel::paletteCommands(PaletteSink& sink) {
  // The command is offered only inside a repository; openMaintenance still checks for itself, as
  // one may be in the middle of opening.
  if (sink.facts().inRepo)
    sink.add(paletteSlot::Maintenance, locales::WorkbenchMaintenance(), "", "iconRefresh",
             [this] { openMaintenance(); });
}

}  // namespace fq::views
