// The bounds of one push preflight scan, which a report cut at one names.
#pragma once

namespace fq::model {

inline constexpr int kPushPreflightMaxCommits = 5000;
inline constexpr int kPushPreflightMaxFiles = 20000;

}  // namespace fq::model
