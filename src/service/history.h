// How long the history keeps its log process waiting for the next page.
#pragma once

#include <chrono>

namespace fq::service {

// A history page leaves its log process blocked on a full pipe so that the
// next page reads on; a cursor unread this long ends that process, and the
// next page starts a fresh log.
inline constexpr std::chrono::milliseconds kHistoryCursorIdle{30'000};

// The idle period in force (tests shorten it); applies to cursors started
// after the call.
std::chrono::milliseconds historyCursorIdle();
void setHistoryCursorIdle(std::chrono::milliseconds idle);

}  // namespace fq::service
