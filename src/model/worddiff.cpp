// Word-level line diff: tokens, a longest common subsequence, merged spans.
#include "model/worddiff.h"

#include "base/text.h"

namespace fq::model {

namespace {

// Compares two lines word by word and marks which stretches changed. Each line is cut into tokens,
// a longest common subsequence marks the tokens both share, and neighbouring tokens with the same
// mark are merged. This runs in two forms over the same comparison: one returns copied text, the
// other byte offsets into the caller's line. Hunk annotation uses the text form on pairs of
// removed and added lines. Both forms settle equal lines and lines over the cap before any token
// is made.
constexpr size_t kCap = 4000;

// Everything from 0x80 up counts as a word character, so "café" stays one token and so does a run
// of Chinese text.
bool isWordChar(char32_t c) {
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80;
}

WordSpans spansOf(const std::vector<std::string>& tokens, const std::vector<bool>& common) {
  WordSpans out;
  for (size_t i = 0; i < tokens.size(); ++i) {
    bool changed = !common[i];
    if (!out.empty() && out.back().Changed == changed) {
      out.back().Text += tokens[i];
    } else {
      out.push_back({tokens[i], changed});
    }
  }
  return out;
}

// Tokens as pieces of the text itself, cut where tokenizeWords cuts.
std::vector<std::string_view> tokenViews(std::string_view text) {
  std::vector<std::string_view> out;
  enum { None, Word, Blank } cls = None;
  size_t i = 0, start = 0;
  while (i < text.size()) {
    base::Rune r = base::DecodeRune(text, i);
    auto kind = isWordChar(r.cp) ? Word : (r.cp == ' ' || r.cp == '\t') ? Blank : None;
    if (i > start && (kind == None || kind != cls)) {
      out.push_back(text.substr(start, i - start));
      start = i;
    }
    // The step is at least one byte, since a decoded size of 0 would keep the loop on the same
    // spot.
    i += r.size > 0 ? static_cast<size_t>(r.size) : 1;
    cls = kind;
  }
  // A token is pushed only when the next one starts, so the last is still open here.
  if (i > start) out.push_back(text.substr(start, i - start));
  return out;
}

template <class Token>
std::pair<std::vector<bool>, std::vector<bool>> commonTokens(const std::vector<Token>& a, const std::vector<Token>& b) {
  size_t m = a.size(), n = b.size();
  // Cell (i, j) holds the common length of the first i and first j tokens; row and column 0 stay 0
  // for the empty prefix. Under the callers' cap the shorter side has at most 2000 tokens, which
  // fits uint16_t, but the table can reach about 4 million cells.
  std::vector<uint16_t> t((m + 1) * (n + 1), 0);
  auto at = [&](size_t i, size_t j) -> uint16_t& { return t[i * (n + 1) + j]; };
  for (size_t i = 0; i < m; ++i) {
    for (size_t j = 0; j < n; ++j) {
      if (a[i] == b[j])
        at(i + 1, j + 1) = static_cast<uint16_t>(at(i, j) + 1);
      else
        at(i + 1, j + 1) = std::max(at(i, j + 1), at(i + 1, j));
    }
  }
  std::vector<bool> ma(m, false), mb(n, false);
  size_t i = m, j = n;
  // Walks back from the full lengths, marking matches. On a tie it drops a token of a, so the
  // choice between equally long results is fixed.
  while (i > 0 && j > 0) {
    if (a[i - 1] == b[j - 1]) {
      ma[i - 1] = mb[j - 1] = true;
      --i;
      --j;
    } else if (at(i, j - 1) > at(i - 1, j)) {
      --j;
    } else {
      --i;
    }
  }
  return {ma, mb};
}

// The tokens must be views into text itself, because offsets come from subtracting data pointers.
// They lie end to end, so extending To is enough to merge.
WordRanges rangesOf(std::string_view text, const std::vector<std::string_view>& tokens, const std::vector<bool>& common) {
  WordRanges out;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const bool changed = !common[i];
    const auto from = static_cast<uint32_t>(tokens[i].data() - text.data());
    const auto to = static_cast<uint32_t>(from + tokens[i].size());
    if (!out.empty() && out.back().Changed == changed) out.back().To = to;
    else out.push_back({from, to, changed});
  }
  return out;
}

}  // namespace

std::vector<std::string> tokenizeWords(std::string_view text) {
  std::vector<std::string> out;
  enum { None, Word, Blank } cls = None;
  size_t i = 0;
  while (i < text.size()) {
    base::Rune r = base::DecodeRune(text, i);
    i += r.size;
    auto kind = isWordChar(r.cp) ? Word : (r.cp == ' ' || r.cp == '\t') ? Blank : None;
    if (kind == None || kind != cls || out.empty()) {
      out.emplace_back();
    }
    base::AppendUTF8(out.back(), r.cp);
    cls = kind;
  }
  return out;
}

std::pair<std::vector<bool>, std::vector<bool>> lcsMask(const std::vector<std::string>& a,
                                                        const std::vector<std::string>& b) {
  return commonTokens(a, b);
}

std::pair<WordSpans, WordSpans> DiffWords(std::string_view oldLine, std::string_view newLine) {
  // Equality is tested before the cap, so a very long unchanged line is still reported as
  // unchanged.
  if (oldLine == newLine) return {{{std::string(oldLine), false}}, {{std::string(newLine), false}}};
  if (base::RuneCount(oldLine) + base::RuneCount(newLine) > kCap)
    return {{{std::string(oldLine), true}}, {{std::string(newLine), true}}};
  auto a = tokenizeWords(oldLine), b = tokenizeWords(newLine);
  auto [ma, mb] = lcsMask(a, b);
  return {spansOf(a, ma), spansOf(b, mb)};
}

std::pair<WordRanges, WordRanges> DiffWordRanges(std::string_view oldLine, std::string_view newLine) {
  const auto whole = [](std::string_view s, bool changed) {
    return WordRanges{{0, static_cast<uint32_t>(s.size()), changed}};
  };
  if (oldLine == newLine) return {whole(oldLine, false), whole(newLine, false)};
  if (base::RuneCount(oldLine) + base::RuneCount(newLine) > kCap) return {whole(oldLine, true), whole(newLine, true)};
  const auto a = tokenViews(oldLine), b = tokenViews(newLine);
  const auto [ma, mb] = commonTokens(a, b);
  return {rangesOf(oldLine, a, ma), rangesOf(newLine, b, mb)};
}

std::vector<WordSpans> AnnotateHunkWords(const std::vector<char>& kinds, const std::vector<std::string>& texts) {
  std::vector<WordSpans> out(texts.size());
  if (kinds.size() != texts.size()) return out;
  size_t i = 0;
  while (i < kinds.size()) {
    if (kinds[i] != '-' && kinds[i] != '+') {
      ++i;
      continue;
    }
    size_t delStart = i;
    while (i < kinds.size() && kinds[i] == '-') ++i;
    size_t addStart = i;
    while (i < kinds.size() && kinds[i] == '+') ++i;
    // Only the first min(dels, adds) lines of each run are paired, by position; two removed and
    // one added give one pair, and the second removed line keeps empty spans.
    size_t dels = addStart - delStart, adds = i - addStart;
    for (size_t k = 0; k < std::min(dels, adds); ++k) {
      auto [o, n] = DiffWords(texts[delStart + k], texts[addStart + k]);
      out[delStart + k] = std::move(o);
      out[addStart + k] = std::move(n);
    }
  }
  return out;
}

}  // namespace fq::model
