// The window interface's service record filled from a service container.
#pragma once

#include <memory>

#include "ports/services.h"

namespace fq::service {
struct Container;
}

namespace fq::app {

// Each member is present exactly when the container holds that service; the
// services implement the window's interfaces themselves.
ports::Services servicesFor(const std::shared_ptr<service::Container>& c);

}  // namespace fq::app
