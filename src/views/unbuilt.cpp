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
void App::reloadSubmodules() { unbuiltCalls.push_back("reloadSubmodules"); }
void App::loadFilesRoot() { unbuiltCalls.push_back("loadFilesRoot"); }
void App::loadGitIdentity() { unbuiltCalls.push_back("loadGitIdentity"); }
void App::loadGitSigning() { unbuiltCalls.push_back("loadGitSigning"); }
void App::toggleAIRail() { unbuilt("toggleAIRail"); }
void App::openQuickOpen() { unbuilt("openQuickOpen"); }
void App::exportDiagnostics() { unbuilt("exportDiagnostics"); }
void App::generateAISuggestion() { unbuilt("generateAISuggestion"); }
void App::requestAICommit() { unbuilt("requestAICommit"); }
void App::useAISuggestion() { unbuilt("useAISuggestion"); }
void App::discardAISuggestion() { unbuilt("discardAISuggestion"); }
void App::cancelAITurn() { unbuilt("cancelAITurn"); }
void App::openWorktrees() { unbuilt("openWorktrees"); }
void App::aiExplainConfirmed() { unbuilt("aiExplainConfirmed"); }
void App::aiExplain() { unbuilt("aiExplain"); }
void App::saveWorktreeDiff() { unbuilt("saveWorktreeDiff"); }
void App::clearNotes() { unbuilt("clearNotes"); }
void App::deleteAIProfile() { unbuilt("deleteAIProfile"); }
void App::removeWorktree(const std::string&) { unbuilt("removeWorktree"); }
void App::removeWorktrees(const std::vector<std::string>&) { unbuilt("removeWorktrees"); }
void App::removeSubmodule(const std::string&) { unbuilt("removeSubmodule"); }
void App::unlockLFSLock(const LFSLock&, bool) { unbuilt("unlockLFSLock"); }
void App::forgetRerere(const std::string&) { unbuilt("forgetRerere"); }
void App::runSparseApply() { unbuilt("runSparseApply"); }
void App::runSparseDisable() { unbuilt("runSparseDisable"); }
void App::runApplyMailbox() { unbuilt("runApplyMailbox"); }
void App::runApplyClipboardPatch() { unbuilt("runApplyClipboardPatch"); }
void App::deleteFiles(const std::vector<std::string>&) { unbuilt("deleteFiles"); }
void App::submitCreatePullRequest() { unbuilt("submitCreatePullRequest"); }
void App::submitMergePullRequest() { unbuilt("submitMergePullRequest"); }
void App::submitPullRequestReview() { unbuilt("submitPullRequestReview"); }
void App::runWorkspaceBulk(const std::string&, const std::vector<std::string>&) { unbuilt("runWorkspaceBulk"); }
void App::prepareConflictAI(const std::string&) { unbuiltCalls.push_back("prepareConflictAI"); }
void App::recheckConflictAI(const std::string&) { unbuiltCalls.push_back("recheckConflictAI"); }
void App::suggestConflictWithAI() { unbuilt("suggestConflictWithAI"); }
void App::cancelBisectRun() { unbuilt("cancelBisectRun"); }
void App::openRerere() { unbuilt("openRerere"); }
void App::copyCommitRangePatch(const std::vector<std::string>&) { unbuilt("copyCommitRangePatch"); }
void App::openCreatePullRequest(const std::string&) { unbuilt("openCreatePullRequest"); }

// ---- Stand-ins of the tool panels reached from the commit detail's menus ----
void App::openWorktreeAt(const std::string&) { unbuilt("openWorktreeAt"); }
void App::exportCommitPatch(const std::string&, const std::string&) { unbuilt("exportCommitPatch"); }
void App::copyCommitPatch(const std::string&) { unbuilt("copyCommitPatch"); }
void App::exportCommitArchive(const std::string&, const std::string&) { unbuilt("exportCommitArchive"); }
void App::saveCommitFile(const std::string&, const std::string&) { unbuilt("saveCommitFile"); }

// Pages not built yet show their route title as an empty state; panes of
// the workbench still being built draw nothing or a plain empty state.
void App::aiRail() {}
void App::filesQueue() {}
void App::workspacePage() { emptyState(locales::WorkspaceTitle(), ""); }
void App::logsPage() { emptyState(locales::LogsTitle(), ""); }
void App::aboutPage() { emptyState(locales::AboutTitle(), meta.Version); }

std::string App::aiScopeNote() const { return ""; }
std::vector<std::string> App::splitSparsePatterns(const std::string& text) const {
  std::vector<std::string> out;
  for (std::string_view piece : base::Split(text, '\n')) {
    std::string line(piece);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    size_t b = line.find_first_not_of(" \t");
    if (b != std::string::npos && line[b] != '#') out.push_back(line.substr(b));
  }
  return out;
}

}  // namespace fq::views
