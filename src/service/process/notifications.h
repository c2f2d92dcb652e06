// The notifications service: one desktop notification with a click action.
#pragma once

#include <functional>
#include <string_view>

#include "apperr/error.h"

namespace fq::service {

class Notifications {
 public:
  // The platform's error, including the one for desktops without notifications.
  Err Show(std::string_view title, std::string_view body, std::function<void()> onClick);
};

}  // namespace fq::service
