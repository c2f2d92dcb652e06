// The line buffer of a hunk.
#include "model/diff.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace fq::model {

namespace {

uint32_t kindCode(char k) {
  switch (k) {
    case ' ': return 0;
    case '+': return 1;
    case '-': return 2;
    case '\0': return 3;
    default: assert(false && "a diff line is context, added or removed"); return 0;
  }
}

// Every line appended to `out`, its buffers sized once for them.
template <class Lines>
void appendAll(DiffLines& out, const Lines& lines) {
  size_t text = 0;
  for (const DiffLine& l : lines) text += l.Text.size();
  out.reserve(lines.size(), text);
  for (const DiffLine& l : lines) out.push_back(l);
}

}  // namespace

DiffLines::DiffLines(std::initializer_list<DiffLine> lines) { appendAll(*this, lines); }

DiffLines::DiffLines(const std::vector<DiffLine>& lines) { appendAll(*this, lines); }

DiffLines& DiffLines::operator=(const DiffLines& o) {
  if (this != &o) *this = DiffLines(o);
  return *this;
}

void DiffLines::push_back(const DiffLine& l) {
  const size_t n = std::min(l.Text.size(), kMaxText);
  assert(text_.size() + n <= std::numeric_limits<uint32_t>::max() && "a hunk's text fits 4 GiB");
  record r{};
  r.Offset = static_cast<uint32_t>(text_.size());
  r.Size = static_cast<uint32_t>(n);
  r.Kind = kindCode(l.Kind);
  r.NoNewline = l.NoNewline ? 1 : 0;
  r.CRLF = l.CRLF ? 1 : 0;
  r.OldNo = l.OldNo;
  r.NewNo = l.NewNo;
  // The text may be this hunk's own (a line read from it pushed again), so it
  // is copied before the buffer can move.
  if (n > 0 && text_.size() + n > text_.capacity() && l.Text.data() >= text_.data() &&
      l.Text.data() < text_.data() + text_.size()) {
    const std::string copy(l.Text.substr(0, n));
    text_.insert(text_.end(), copy.begin(), copy.end());
  } else {
    text_.insert(text_.end(), l.Text.data(), l.Text.data() + n);
  }
  lines_.push_back(r);
}

void DiffLines::shrink_to_fit() {
  lines_.shrink_to_fit();
  text_.shrink_to_fit();
}

void DiffLines::truncate(size_t n) {
  if (n >= lines_.size()) return;
  // Texts are appended in line order: the kept ones end where line n starts.
  text_.resize(lines_[n].Offset);
  lines_.resize(n);
}

bool operator==(const DiffLines& a, const DiffLines& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const DiffLine x = a[i], y = b[i];
    if (x.Kind != y.Kind || x.NoNewline != y.NoNewline || x.CRLF != y.CRLF || x.Text != y.Text || x.OldNo != y.OldNo ||
        x.NewNo != y.NewNo)
      return false;
  }
  return true;
}

}  // namespace fq::model
