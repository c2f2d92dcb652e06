// Diagnostics: the log folder and the stored data's upkeep.
#pragma once

#include <cstdint>

#include "apperr/error.h"
#include "ctx/context.h"
#include "window/host.h"

namespace fq::window {

class DiagnosticsAPI {
 public:
  virtual ~DiagnosticsAPI() = default;
  virtual Err OpenLogFolder() const { return NotConfigured("diagnostics.logs"); }
  // How many notes it removed.
  virtual Result<int64_t> ClearNotes(const ctx::Context&) const { return NotConfigured("data.clear-notes"); }
};

}  // namespace fq::window
