// The logger handle: builds the record and hands it to the shared handler.
#include "logging/logging.h"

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

}  // namespace fq::logging
