// The answer of an interface whose service is not wired.
#include "ports/host.h"

namespace fq::ports {

Err NotConfigured(std::string_view op) { return apperr::New(apperr::Kind::NotConfigured, op, "not configured"); }

}  // namespace fq::ports
