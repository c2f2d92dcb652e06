// The window's copies to the clipboard, each confirmed by a toast.
#include "locales/catalog_gen.h"
#include "views/frame/app.h"

namespace fq::views {

void App::copyToClipboard(const std::string& text) {
  if (!host) return;
  host->Copy(text);
  toastMsg = locales::WorkbenchCopied();
  host->Refresh();
}

void App::copyImageToClipboard(const std::vector<uint8_t>& bytes) {
  if (!host || bytes.empty()) return;
  host->CopyImage(bytes);
  toastMsg = locales::WorkbenchCopied();
  host->Refresh();
}

}  // namespace fq::views
