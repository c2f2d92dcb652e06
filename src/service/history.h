// How long the history keeps its log process waiting for the next page, and
// what its pages cost in stats of the ref storage.
#pragma once

#include <chrono>
#include <cstdint>

namespace fq::service {

// A history page leaves its log process blocked on a full pipe so that the
// next page reads on; a cursor unread this long ends that process, and the
// next page starts a fresh log.
inline constexpr std::chrono::milliseconds kHistoryCursorIdle{30'000};

// The idle period in force (tests shorten it); applies to cursors started
// after the call.
std::chrono::milliseconds historyCursorIdle();
void setHistoryCursorIdle(std::chrono::milliseconds idle);

// How many paths of the ref storage the pages have stat'ed so far in this
// process (tests count that a page does not stat every ref).
uint64_t historyRefStatCount();

}  // namespace fq::service
