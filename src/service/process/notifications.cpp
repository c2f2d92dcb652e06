// Desktop notifications through the platform layer.
#include "service/process/notifications.h"

#include "platform/desktop.h"

namespace fq::service {

Err Notifications::Show(std::string_view title, std::string_view body, std::function<void()> onClick) {
  return platform::Notify(title, body, std::move(onClick));
}

}  // namespace fq::service
