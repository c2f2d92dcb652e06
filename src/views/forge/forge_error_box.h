// The failure box the pull-request list and detail draw in place of what
// failed to load.
#pragma once

#include <string>

namespace fq::views {

// The error on the danger wash with its icon, the action's button at its
// right when there is one; the cursor is left below the box. True when the
// button was pressed.
bool forgeErrorBox(const std::string& err, const std::string& action, const char* id);

}  // namespace fq::views
