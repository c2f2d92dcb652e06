// Changing one line of a hunk in a test: a hunk's lines take new lines only at
// their end, so the hunk is written again with the one line changed.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "model/diff.h"

namespace fq::testing {

// `edit` may point the line's Text at a string of its own; it is copied in.
inline void EditLine(model::Hunk& h, size_t i, const std::function<void(model::DiffLine&)>& edit) {
  model::DiffLines out;
  out.reserve(h.Lines.size(), h.Lines.textSize());
  std::string text;
  for (size_t j = 0; j < h.Lines.size(); ++j) {
    model::DiffLine l = h.Lines[j];
    if (j == i) {
      edit(l);
      text = std::string(l.Text);
      l.Text = text;
    }
    out.push_back(l);
  }
  h.Lines = std::move(out);
}

}  // namespace fq::testing
