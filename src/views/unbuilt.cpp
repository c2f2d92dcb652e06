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
void App::exportDiagnostics() { unbuilt("exportDiagnostics"); }
void App::clearNotes() { unbuilt("clearNotes"); }
void App::deleteAIProfile() { unbuilt("deleteAIProfile"); }
void App::openBranchReview() { unbuilt("openBranchReview"); }
void App::openReview() { unbuilt("openReview"); }
std::vector<paletteCommand> App::projectPaletteCommands(const std::string&) { return {}; }

// ---- Stand-ins of the tool panels reached from the commit detail's menus ----

// Pages not built yet show their route title as an empty state; panes of
// the workbench still being built draw nothing or a plain empty state.
void App::logsPage() { emptyState(locales::LogsTitle(), ""); }
void App::aboutPage() { emptyState(locales::AboutTitle(), meta.Version); }

}  // namespace fq::views
