// Services of a window whose screens are not built yet: the record still says
// which of them the window has.
#pragma once

#include <string>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "model/editor.h"
#include "window/host.h"

namespace fq::window {

class NotesAPI {
 public:
  virtual ~NotesAPI() = default;
};

// The external editors installed on this machine.
class EditorsAPI {
 public:
  virtual ~EditorsAPI() = default;
  // The installed editors in the order of the known-editor table; never fails.
  virtual std::vector<model::Editor> Detect() { return {}; }
  // Starts the editor on the absolute `path` at `line` (0 for none).
  virtual Err Open(const ctx::Context&, const std::string& id, const std::string& path, int line) {
    (void)id, (void)path, (void)line;
    return NotConfigured("editors.open");
  }
};

class UpdatesAPI {
 public:
  virtual ~UpdatesAPI() = default;
};

class ShortcutsAPI {
 public:
  virtual ~ShortcutsAPI() = default;
};

}  // namespace fq::window
