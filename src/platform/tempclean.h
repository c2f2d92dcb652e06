// Sweeping old files out of the program's temporary folders.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "apperr/error.h"

namespace fq::platform {

// Removes the regular files directly in `folder` (not below it) whose
// modification time is `maxAge` old or older and whose name starts with one of
// `prefixes` (any name when there are none). A missing folder removes nothing;
// maxAge of zero or less means 24 hours. Returns how many were removed.
Result<int> CleanTemp(const std::string& folder, const std::vector<std::string>& prefixes,
                      std::chrono::system_clock::duration maxAge);

}  // namespace fq::platform
