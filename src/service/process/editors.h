// The editors service: the installed external editors and opening a file in one.
#pragma once

#include <string>
#include <vector>

#include "logging/logging.h"
#include "model/editor.h"
#include "ports/desktop.h"

namespace fq::service {

class Editors : public ports::EditorsAPI {
 public:
  explicit Editors(logging::Logger logger) : logger_(std::move(logger)) {}

  std::vector<model::Editor> Detect() override;
  // Every failure, an unknown or vanished editor and a failed start among
  // them, is an "editor" error whose cause says which.
  Err Open(const ctx::Context& c, const std::string& id, const std::string& path, int line) override;

 private:
  logging::Logger logger_;
};

}  // namespace fq::service
