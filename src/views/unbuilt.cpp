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


}  // namespace fq::views
