// The window interface's service record filled from a service container.
#pragma once

#include <memory>

#include "views/services.h"

namespace fq::service {
struct Container;
class Git;
}

namespace fq::app {

// Each member is present exactly when the container holds that service; the
// Workspace role is the window's Git service again.
views::Services servicesFor(const std::shared_ptr<service::Container>& c);
// The window's Git interface over one repository service.
std::shared_ptr<views::GitAPI> gitAPIFor(std::shared_ptr<service::Git> git);

}  // namespace fq::app
