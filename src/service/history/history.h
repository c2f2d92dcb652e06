// How long the history keeps its log process waiting for the next page, and
// what its pages cost in stats of the ref storage.
#pragma once

#include <chrono>
#include <cstdint>

namespace fq::ctx {
class Context;
}

namespace fq::service {

struct repoState;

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
// How many ref folders the pages have listed so far in this process.
uint64_t historyRefFolderReadCount();

// Starts the log the window's first history page reads (the whole history
// from HEAD, or of every ref with `all`, unfiltered), so that git walks it
// while the window is still being made; the page then reads on from this
// cursor as from its own. Does nothing while a page holds the cursor.
void primeHistory(const ctx::Context& c, repoState& st, bool all);

// Starts HEAD's count as the repository opens, when its commit-graph lists a
// long history: the History tab asks for that count once its first page has
// come, and would otherwise only start it then (a second at a million
// commits). Its git runs on its own until the tab's count reads it
// (repoState::primedCount).
void primeHistoryCount(const ctx::Context& c, repoState& st);

}  // namespace fq::service
