// The project's public web address, which the Help menu, the tray and the
// about page open; the build sets it.
#pragma once

#include <string>

namespace fq::app {

// Empty when the build names no address: the entries that would open it are
// left out rather than pointing somewhere that is not the project's.
const std::string& ProductURL();

}  // namespace fq::app
