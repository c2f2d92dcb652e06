// Registration of the "fernquill" link scheme with the desktop, so that
// xdg-open hands such links to this program.
#pragma once

#include <string>

#include "apperr/error.h"
#include "platform/spawn.h"

namespace fq::app {

// The desktop entry text that starts `exe` with a link.
std::string desktopEntryText(const std::string& exe);

// Writes the entry into the user's applications folder (only when it changed)
// and starts xdg-mime to make it the scheme's handler; returns the running
// helper, to be waited for with reapHelper.
Result<platform::Process> registerScheme(const std::string& home);
void reapHelper(platform::Process& helper);

}  // namespace fq::app
