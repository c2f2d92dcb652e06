// The answer of an interface whose service is not wired.
#include "window/host.h"

namespace fq::window {

Err NotConfigured(std::string_view op) { return apperr::New(apperr::Kind::NotConfigured, op, "not configured"); }

}  // namespace fq::window
