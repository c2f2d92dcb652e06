// Helpers of the batch operations: request clean-up and per-path failure texts.
#pragma once

#include <string>
#include <vector>

#include "apperr/error.h"

namespace fq::service {

// Trimmed, blanks dropped, each path once at its first place.
std::vector<std::string> uniquePaths(const std::vector<std::string>& paths);
// Git's own words for a failed path: its error output, else its standard
// output, else the error's text; at most 400 code points plus "…".
std::string failureReason(const Err& err);

}  // namespace fq::service
