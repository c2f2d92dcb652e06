// The desktop's file chooser portal over the session bus, the first chooser a window tries.
#pragma once

#include <string>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"

namespace fq::app {

// The code of a chooser that is not there: the next one is tried, and after
// the last the window's own path prompt answers.
inline constexpr apperr::Kind kNoChooser = apperr::Kind::NoChooser;

struct portalRequest {
  enum Kind { Folder, File, Save } kind = Folder;
  std::string title;
  std::string currentName;    // a save's proposed name
  std::string currentFolder;  // a save's folder, when the proposal had one
  // "png", ".png" or "*.png": one filter named "Files".
  std::vector<std::string> extensions;
};

// Shows the portal's dialog and waits for its answer: the chosen path, empty
// when the user cancelled, kNoChooser when no portal with a file chooser is
// on the bus (found out without waiting), or c's error when c ended first,
// which closes the dialog. `busAddress` empty: the session bus.
Result<std::string> askPortal(const portalRequest& req, const ctx::Context& c, const std::string& busAddress = {});

}  // namespace fq::app
