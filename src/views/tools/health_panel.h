// The repository health panel: object statistics, the doctor's findings and
// their report text, gc and fsck, and the actions findings suggest.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "model/records.h"
#include "model/repotools.h"
#include "views/ui/design.h"
#include "views/frame/window_context.h"
#include "views/tools/health_panel_face.h"

namespace fq::views {

class PaletteSink;
struct WorkbenchFace;

struct OperationFace;

// [SECTION] Findings as text

// The checks in the order their groups are shown.
const std::vector<std::string>& doctorCheckOrder();
std::string doctorCheckLabel(const std::string& id);
std::string doctorSeverityLabel(const std::string& severity);
int doctorSeverityRank(const std::string& severity);
Color doctorSeverityColor(const std::string& severity, const Theme& theme);
// Empty for an action without a button.
std::string doctorActionLabel(const std::string& action);
std::string doctorFindingText(const model::DoctorFinding& f);
std::string doctorItemText(const model::DoctorItem& item);
// The worst severity among the findings; "ok" for none.
std::string doctorGroupSeverity(const std::vector<model::DoctorFinding>& findings);
// What "Copy report" puts on the clipboard: lines joined by line feeds, none at the end.
std::string doctorReportText(const model::DoctorReport& report, const std::string& repoName,
                             std::chrono::system_clock::time_point at);

// [SECTION] The panel

struct HealthPanelLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
  Link<OperationFace> operationFace;
};

struct HealthPanel : HealthFace, HealthPanelLinks {
  explicit HealthPanel(const HealthPanelLinks& links) : HealthPanelLinks(links) {}

  bool maintenanceOpen = false;
  // One flag for the statistics load, gc and fsck.
  bool maintenanceBusy = false;
  model::RepoStats maintenanceStats;
  std::string maintenanceOutput;
  bool maintenanceFailed = false;
  bool maintenanceRan = false;
  bool doctorBusy = false;
  model::DoctorReport doctorReport;
  bool doctorLoaded = false;
  std::string doctorErr;
  std::chrono::system_clock::time_point doctorAt{};
  bool doctorStale = false;
  uint64_t doctorSeq = 0;
  CancelFunc doctorCancel;

  bool maintenanceShown() const override { return maintenanceOpen; }
  void openMaintenance();
  void loadRepoDoctor() override;
  void cancelDoctorScan();
  void refreshDoctor();
  bool doctorIsStale() const;
  void loadRepoStats();
  void requestRepoGC();
  void runRepoGC();
  void runRepoFSCK();
  // `items`: the finding's, what a prune is confined to.
  void doctorAction(const std::string& action, const std::string& reference,
                    const std::vector<std::string>& items = {});
  void copyDoctorReport();
  std::string doctorReportText() const;
  // A repository switch: the panel closes, the running scan is cancelled and
  // its result dropped, and what was loaded goes.
  void Reset();

  // The window's dialog pass.
  void maintenanceModal();

  // The entries of the confirmations this screen raises; App::confirmEntry dispatches to them.
  ConfirmEntry confirmEntry(const RunGCConfirm& p);
  // Its commands in the window's command palette.
  void paletteCommands(PaletteSink& sink);

 private:
  void doctorHeader();
  void doctorStatsCard();
  void doctorErrorCard();
  void doctorBody();
  void doctorGroup(const std::string& id, const std::vector<model::DoctorFinding>& findings);
  void doctorFinding(const model::DoctorFinding& f);
};

}  // namespace fq::views
