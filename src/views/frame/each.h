// One command per item of a multiple choice (delete these tags, remove these
// worktrees...), going on after a refusal, and the report of how it went.
#pragma once

#include <vector>

#include "apperr/error.h"
#include "views/frame/window_context.h"

namespace fq::views {

struct EachOutcome {
  int done = 0;  // the items that went through
  Err first;     // the first refusal, if any
};

// Runs `run` on every item: one item git refuses keeps none of the others back.
template <class Item, class Run>
EachOutcome forEachItem(const std::vector<Item>& items, Run&& run) {
  EachOutcome out;
  for (const Item& item : items) {
    if (Err err = run(item)) {
      if (!out.first) out.first = err;
    } else {
      ++out.done;
    }
  }
  return out;
}

// The first refusal goes to the banner; without one, a run that did
// something takes down what the banner said before it.
inline void reportEachOutcome(WindowContext& win, const Err& first, int done) {
  if (first)
    win.reportError(first);
  else if (done > 0)
    win.clearError();
}

}  // namespace fq::views
