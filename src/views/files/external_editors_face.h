// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "model/editor.h"
#include "views/frame/window_context.h"

namespace fq::views {

// What other screens may ask of the editor choice.
struct ExternalEditorsFace {
  // The editors are detected once per window, on first need.
  virtual void ensureEditors() = 0;
  // The editor a file opens in without asking; empty for the system's default application.
  virtual std::string preferredEditorID() const = 0;
  // An empty editor id hands the file to the system's default application.
  virtual void openPathInEditor(const std::string& path, const std::string& editorID, int line) = 0;
  // An absolute path in the preferred editor, else the desktop's default application.
  virtual void openPathExternal(const std::string& path) = 0;

 protected:
  ~ExternalEditorsFace() = default;
};

}  // namespace fq::views
