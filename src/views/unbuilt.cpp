// Operations of the workbench and tool screens that are still being built.
// Each records its name; user actions also report that they are not available,
// loads triggered by the frame itself stay quiet. A screen's own file replaces
// its entries here when it lands.
#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/app.h"
#include "views/widgets.h"
#include "views/catalog.h"

namespace fq::views {

void App::unbuilt(const char* op) {
  unbuiltCalls.push_back(op);
  reportError(window::NotConfigured(op));
  if (host) host->Refresh();
}

void App::reloadDiagnostics() { unbuiltCalls.push_back("reloadDiagnostics"); }
void App::reloadLogs() { unbuiltCalls.push_back("reloadLogs"); }
void App::loadFilesRoot() { unbuiltCalls.push_back("loadFilesRoot"); }
void App::toggleAIRail() { unbuilt("toggleAIRail"); }
void App::openQuickOpen() { unbuilt("openQuickOpen"); }
void App::exportDiagnostics() { unbuilt("exportDiagnostics"); }
void App::generateAISuggestion() { unbuilt("generateAISuggestion"); }
void App::requestAICommit() { unbuilt("requestAICommit"); }
void App::useAISuggestion() { unbuilt("useAISuggestion"); }
void App::discardAISuggestion() { unbuilt("discardAISuggestion"); }
void App::cancelAITurn() { unbuilt("cancelAITurn"); }
void App::aiExplainConfirmed() { unbuilt("aiExplainConfirmed"); }
void App::aiExplain() { unbuilt("aiExplain"); }
void App::clearNotes() { unbuilt("clearNotes"); }
void App::deleteAIProfile() { unbuilt("deleteAIProfile"); }
void App::deleteFiles(const std::vector<std::string>&) { unbuilt("deleteFiles"); }
void App::submitCreatePullRequest() { unbuilt("submitCreatePullRequest"); }
void App::submitMergePullRequest() { unbuilt("submitMergePullRequest"); }
void App::submitPullRequestReview() { unbuilt("submitPullRequestReview"); }
void App::runWorkspaceBulk(const std::string&, const std::vector<std::string>&) { unbuilt("runWorkspaceBulk"); }
void App::prepareConflictAI(const std::string&) { unbuiltCalls.push_back("prepareConflictAI"); }
void App::recheckConflictAI(const std::string&) { unbuiltCalls.push_back("recheckConflictAI"); }
void App::suggestConflictWithAI() { unbuilt("suggestConflictWithAI"); }
void App::openCreatePullRequest(const std::string&) { unbuilt("openCreatePullRequest"); }

// ---- Stand-ins of the tool panels reached from the commit detail's menus ----

// Pages not built yet show their route title as an empty state; panes of
// the workbench still being built draw nothing or a plain empty state.
void App::aiRail() {}
void App::filesQueue() {}
void App::workspacePage() { emptyState(locales::WorkspaceTitle(), ""); }
void App::logsPage() { emptyState(locales::LogsTitle(), ""); }
void App::aboutPage() { emptyState(locales::AboutTitle(), meta.Version); }

std::string App::aiScopeNote() const { return ""; }

}  // namespace fq::views
