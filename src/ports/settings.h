// The window's settings: the record as stored, and its edits.
#pragma once

#include <functional>
#include <utility>

#include "apperr/error.h"
#include "config/settings.h"

namespace fq::ports {

class SettingsAPI {
 public:
  virtual ~SettingsAPI() = default;
  virtual config::Settings Snapshot() const = 0;
  virtual std::pair<config::Settings, Err> Update(const std::function<Err(config::Settings&)>& edit) = 0;
  virtual std::pair<config::Settings, Err> Reset() = 0;
};

}  // namespace fq::ports
