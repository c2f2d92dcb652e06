// The logger handle: builds the record and hands it to the shared handler.
#include "logging/logging.h"

#include <mutex>

namespace fq::logging {

void Logger::Log(Level level, std::string_view msg, const Attrs& attrs, std::source_location loc) const {
  if (!handler_ || !handler_->Enabled(level)) return;
  Record r;
  r.level = level;
  r.source = loc;
  r.msg = std::string(msg);
  r.attrs = attrs;
  (void)handler_->Handle(r);
}

namespace {

std::mutex& defaultMu() {
  static std::mutex mu;
  return mu;
}

Logger& defaultLogger() {
  // Never destroyed: tasks abandoned at shutdown may still log during exit.
  static auto* l = new Logger();
  return *l;
}

}  // namespace

Logger Default() {
  std::lock_guard lock(defaultMu());
  return defaultLogger();
}

void SetDefault(Logger logger) {
  std::lock_guard lock(defaultMu());
  defaultLogger() = std::move(logger);
}

}  // namespace fq::logging
