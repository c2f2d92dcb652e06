// Registration of the "fernquill" link scheme with the desktop, so that
// xdg-open hands such links to this program.
#pragma once

#include <string>

#include "apperr/error.h"

namespace fq::app {

// The desktop entry text that starts `exe` with a link.
std::string desktopEntryText(const std::string& exe);

// Writes the entry into the user's applications folder (only when it changed)
// and starts xdg-mime to make it the scheme's handler; returns the helper's
// process id (0 when none was started), to be reaped with reapHelper.
Result<int> registerScheme(const std::string& home);
void reapHelper(int pid);

}  // namespace fq::app
