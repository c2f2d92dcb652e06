// The pinyin matcher and the table lookup behind it.
#include "pinyin/pinyin.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

#include "base/text.h"
#include "pinyin/readings.h"

namespace fq::pinyin {

namespace {

// The readings of one character as the table holds them, blank-separated.
std::string_view readingList(char32_t c) {
  const std::uint32_t* end = table::kCodes + table::kCount;
  const std::uint32_t* it = std::lower_bound(table::kCodes, end, static_cast<std::uint32_t>(c));
  if (it == end || *it != c) return {};
  auto i = static_cast<size_t>(it - table::kCodes);
  return {table::kPool + table::kOffsets[i], table::kOffsets[i + 1] - table::kOffsets[i]};
}

}  // namespace

std::vector<std::string_view> Readings(char32_t c) {
  std::string_view all = readingList(c);
  std::vector<std::string_view> out;
  while (!all.empty()) {
    size_t blank = all.find(' ');
    out.push_back(all.substr(0, blank));
    if (blank == std::string_view::npos) break;
    all.remove_prefix(blank + 1);
  }
  return out;
}

namespace {

bool isASCII(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

char asciiLower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

bool asciiAlnum(char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

bool isUmlautU(char32_t c) { return c == 0x00FC || c == 0x00DC || (c >= 0x01D5 && c <= 0x01DC); }

bool droppedByCompaction(char32_t c) {
  return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '\'' || c == 0x2018 || c == 0x2019;
}

bool isPunctuation(char32_t c) {
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_CONNECTOR_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
      return true;
    default:
      return false;
  }
}

bool isLetterOrDigit(char32_t c) {
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
      return true;
    default:
      return false;
  }
}

bool isHan(char32_t c) {
  UErrorCode err = U_ZERO_ERROR;
  return uscript_getScript(static_cast<UChar32>(c), &err) == USCRIPT_HAN && U_SUCCESS(err);
}

char32_t lowerRune(char32_t c) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); }

void lowerInto(std::string& out, std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      out += asciiLower(s[i++]);
      continue;
    }
    base::Rune r = base::DecodeRune(s, i);
    base::AppendUTF8(out, lowerRune(r.cp));
    i += static_cast<size_t>(r.size);
  }
}

std::string lowerUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  lowerInto(out, s);
  return out;
}

bool asciiWhite(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }

std::string_view trimWhite(std::string_view s) {
  if (isASCII(s)) {
    while (!s.empty() && asciiWhite(s.front())) s.remove_prefix(1);
    while (!s.empty() && asciiWhite(s.back())) s.remove_suffix(1);
    return s;
  }
  // Trims by code point so that no-break and ideographic spaces count too.
  size_t begin = 0;
  while (begin < s.size()) {
    base::Rune r = base::DecodeRune(s, begin);
    if (!u_isUWhiteSpace(static_cast<UChar32>(r.cp))) break;
    begin += static_cast<size_t>(r.size);
  }
  size_t end = begin;
  for (size_t i = begin; i < s.size();) {
    base::Rune r = base::DecodeRune(s, i);
    i += static_cast<size_t>(r.size);
    if (!u_isUWhiteSpace(static_cast<UChar32>(r.cp))) end = i;
  }
  return s.substr(begin, end - begin);
}

void compactInto(std::string& out, std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      char ch = s[i++];
      if (!droppedByCompaction(static_cast<char32_t>(ch))) out += asciiLower(ch);
      continue;
    }
    base::Rune r = base::DecodeRune(s, i);
    i += static_cast<size_t>(r.size);
    if (droppedByCompaction(r.cp)) continue;
    if (isUmlautU(r.cp)) {
      out += 'v';
      continue;
    }
    base::AppendUTF8(out, lowerRune(r.cp));
  }
}

}  // namespace

namespace detail {

// The candidates of one character, made once per code point for the
// process: a label's tokens point at them, so preparing a text copies no
// candidate and a character's readings are looked up once.
struct candidates {
  std::string bytes;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> spans;  // offset and length in bytes
  // Blanks and punctuation are passed over in a text whatever they could
  // stand for (some punctuation is of the Han script).
  bool passedOver = false;
  // The candidates' first bytes, so that a query is turned away from a
  // character with one test.
  std::array<std::uint64_t, 4> firstBytes{};

  bool mayStart(char b) const {
    const auto u = static_cast<unsigned char>(b);
    return (firstBytes[u >> 6] >> (u & 63)) & 1;
  }

  std::string_view at(size_t i) const { return std::string_view(bytes).substr(spans[i].first, spans[i].second); }

  void addOnce(std::string_view s) {
    for (size_t i = 0; i < spans.size(); ++i) {
      if (at(i) == s) return;
    }
    spans.emplace_back(static_cast<std::uint16_t>(bytes.size()), static_cast<std::uint16_t>(s.size()));
    bytes.append(s);
    const auto u = static_cast<unsigned char>(s.front());
    firstBytes[u >> 6] |= std::uint64_t{1} << (u & 63);
  }

  // The seed compacted, its first character when it is longer, and a
  // two-letter initial.
  void addSeed(std::string_view seed) {
    const std::string s = compact(seed);
    if (s.empty()) return;
    addOnce(s);
    const size_t first = static_cast<size_t>(base::DecodeRune(s, 0).size);
    if (s.size() > first) addOnce(std::string_view(s).substr(0, first));
    if (s.starts_with("zh") || s.starts_with("ch") || s.starts_with("sh")) addOnce(std::string_view(s).substr(0, 2));
  }

  static std::unique_ptr<const candidates> of(char32_t c) {
    auto out = std::make_unique<candidates>();
    out->passedOver = u_isUWhiteSpace(static_cast<UChar32>(c)) || isPunctuation(c);
    std::string self;
    if (isHan(c)) {
      base::AppendUTF8(self, c);
      out->addSeed(self);
      for (std::string_view reading : Readings(c)) out->addSeed(reading);
    } else if (isLetterOrDigit(c)) {
      base::AppendUTF8(self, lowerRune(c));
      out->addSeed(self);
    }
    // Longest first, keeping the table's order among equal lengths.
    std::stable_sort(out->spans.begin(), out->spans.end(),
                     [](const auto& x, const auto& y) { return x.second > y.second; });
    return out;
  }
};

}  // namespace detail

namespace {

using detail::candidates;

// Every character's candidates, kept for the process and never torn down
// under a late reader. The table's characters, nearly all a Chinese label
// holds, take a slot each filled without a lock; the few others share a
// locked map.
class candidateIndex {
 public:
  const candidates& of(char32_t c) {
    if (c < 0x80) return *ascii_[c];
    // The block nearly every Chinese label is written in is indexed by the
    // code point itself: a search of the table for each character cost a
    // label's first preparation more than the rest of it.
    if (unified(c)) return filled(unified_[c - kUnifiedFirst], c);
    const std::uint32_t* end = table::kCodes + table::kCount;
    const std::uint32_t* it = std::lower_bound(table::kCodes, end, static_cast<std::uint32_t>(c));
    if (it != end && *it == c) return filled(table_[it - table::kCodes], c);
    std::lock_guard lock(mu_);
    std::unique_ptr<const candidates>& known = others_[c];
    if (!known) known = candidates::of(c);
    return *known;
  }

  // The CJK Unified Ideographs.
  static bool unified(char32_t c) { return c >= kUnifiedFirst && c < kUnifiedEnd; }

 private:
  static constexpr char32_t kUnifiedFirst = 0x4E00, kUnifiedEnd = 0xA000;

  static const candidates& filled(std::atomic<const candidates*>& slot, char32_t c) {
    if (const candidates* known = slot.load(std::memory_order_acquire)) return *known;
    std::unique_ptr<const candidates> made = candidates::of(c);
    const candidates* expected = nullptr;
    if (slot.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) return *made.release();
    return *expected;  // another thread filled it first
  }

  std::array<std::unique_ptr<const candidates>, 0x80> ascii_ = [] {
    std::array<std::unique_ptr<const candidates>, 0x80> all;
    for (char32_t c = 0; c < 0x80; ++c) all[c] = candidates::of(c);
    return all;
  }();
  std::unique_ptr<std::atomic<const candidates*>[]> table_{new std::atomic<const candidates*>[table::kCount]()};
  std::unique_ptr<std::atomic<const candidates*>[]> unified_{
      new std::atomic<const candidates*>[kUnifiedEnd - kUnifiedFirst]()};
  std::mutex mu_;
  std::unordered_map<char32_t, std::unique_ptr<const candidates>> others_;
};

candidateIndex& characters() {
  static auto* i = new candidateIndex;
  return *i;
}

}  // namespace

std::string compact(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  compactInto(out, s);
  return out;
}

std::vector<std::string> tokenFor(char32_t c) {
  const candidates& cands = characters().of(c);
  std::vector<std::string> out;
  for (size_t i = 0; i < cands.spans.size(); ++i) out.emplace_back(cands.at(i));
  return out;
}

std::shared_ptr<const Prepared> Prepared::make(std::string_view text) {
  // The parts are gathered in scratch space kept between texts, then laid
  // out in one allocation at their size.
  thread_local std::vector<const candidates*> tokens;
  thread_local std::string lower;
  tokens.clear();
  lower.clear();
  candidateIndex& all = characters();
  // One decoding of each character gives both its token and its lower case,
  // as lowerInto would write it; an ideograph has no case to look up.
  for (size_t i = 0; i < text.size();) {
    char32_t cp = static_cast<unsigned char>(text[i]);
    if (cp < 0x80) {
      lower += asciiLower(text[i++]);
    } else {
      const base::Rune r = base::DecodeRune(text, i);
      i += static_cast<size_t>(r.size);
      cp = r.cp;
      base::AppendUTF8(lower, candidateIndex::unified(cp) ? cp : lowerRune(cp));
    }
    const candidates& cands = all.of(cp);
    if (!cands.passedOver && !cands.spans.empty()) tokens.push_back(&cands);
  }
  const bool same = lower == text;
  static_assert(sizeof(Prepared) % alignof(const candidates*) == 0);
  const size_t size =
      sizeof(Prepared) + tokens.size() * sizeof(const candidates*) + text.size() + (same ? 0 : lower.size());
  // The block is aligned for any object, the header first in it.
  std::shared_ptr<std::byte[]> block = std::make_shared_for_overwrite<std::byte[]>(size);
  auto* p = new (block.get()) Prepared;
  p->textSize_ = text.size();
  p->lowerSize_ = lower.size();
  p->tokenCount_ = tokens.size();
  p->sameLower_ = same;
  std::uninitialized_copy(tokens.begin(), tokens.end(), reinterpret_cast<const candidates**>(p + 1));
  char* chars = const_cast<char*>(p->chars());
  std::memcpy(chars, text.data(), text.size());
  if (!same) std::memcpy(chars + text.size(), lower.data(), lower.size());
  // The header and the pointers are trivially destructible: the block's
  // owner frees them with it.
  static_assert(std::is_trivially_destructible_v<Prepared>);
  return std::shared_ptr<const Prepared>(std::move(block), p);
}

bool Prepared::matchFrom(size_t first, std::string_view query) const {
  if (query.empty()) return true;
  if (first >= tokenCount_) return false;
  const candidates& cands = *tokenData()[first];
  if (!cands.mayStart(query.front())) return false;
  for (size_t i = 0; i < cands.spans.size(); ++i) {
    const std::string_view cand = cands.at(i);
    // Nearly every candidate fails on its first byte; a library compare
    // for each would cost more than the rest of the match.
    if (cand.front() != query.front()) continue;
    if (query.starts_with(cand)) {
      if (matchFrom(first + 1, query.substr(cand.size()))) return true;
    } else if (cand.starts_with(query)) {
      return true;
    }
  }
  return false;
}

namespace {

// The prepared texts in one open-addressed table of hashes beside their
// entries: a lookup reads one slot and, on a hash match, the entry's text;
// there is no node to allocate or chase.
class preparedCache {
 public:
  std::shared_ptr<const Prepared> find(std::string_view text, size_t hash) {
    std::shared_lock lock(mu_);
    if (slots_.empty()) return nullptr;
    for (size_t i = hash & mask(); slots_[i].entry; i = (i + 1) & mask()) {
      if (slots_[i].hash == hash && slots_[i].entry->text() == text) return slots_[i].entry;
    }
    return nullptr;
  }

  // The later store stays when two threads prepared the same text.
  void store(size_t hash, std::shared_ptr<const Prepared> entry) {
    std::unique_lock lock(mu_);
    if (2 * (size_ + 1) > slots_.size()) grow();
    size_t i = hash & mask();
    for (; slots_[i].entry; i = (i + 1) & mask()) {
      if (slots_[i].hash == hash && slots_[i].entry->text() == entry->text()) {
        slots_[i].entry = std::move(entry);
        return;
      }
    }
    slots_[i] = slot{hash, std::move(entry)};
    ++size_;
  }

 private:
  struct slot {
    size_t hash = 0;
    std::shared_ptr<const Prepared> entry;
  };

  // At most half the slots are used: 32,768 texts, far above any list a
  // window shows. A full table starts afresh, which is cheaper than keeping
  // an order of use on the hot path and lets new entries reuse the memory of
  // the dropped ones, where an ever-growing table keeps touching new pages.
  static constexpr size_t kMaxSlots = size_t{1} << 16;

  size_t mask() const { return slots_.size() - 1; }

  void grow() {
    if (slots_.size() >= kMaxSlots) {
      slots_.assign(slots_.size(), slot{});
      size_ = 0;
      return;
    }
    std::vector<slot> old(std::max<size_t>(1024, 2 * slots_.size()));
    old.swap(slots_);
    for (slot& s : old) {
      if (!s.entry) continue;
      size_t i = s.hash & mask();
      while (slots_[i].entry) i = (i + 1) & mask();
      slots_[i] = std::move(s);
    }
  }

  std::shared_mutex mu_;
  std::vector<slot> slots_;
  size_t size_ = 0;
};

preparedCache& cache() {
  static auto* c = new preparedCache;  // lives for the process; never torn down under a late reader
  return *c;
}

// An ASCII text's token match reads only its letters and digits, one
// candidate each, so it is a plain substring test over them: no cache entry
// is worth its memory.
bool matchASCII(std::string_view text, const std::string& q, const std::string& cq) {
  thread_local std::string lower, alnum;
  lower.clear();
  alnum.clear();
  for (char ch : text) {
    const char lo = asciiLower(ch);
    lower += lo;
    if (asciiAlnum(ch)) alnum += lo;
  }
  if (lower.find(q) != std::string::npos) return true;
  if (cq.empty()) return false;
  if (cq != q && compact(lower).find(cq) != std::string::npos) return true;
  return alnum.find(cq) != std::string::npos;
}

}  // namespace

std::shared_ptr<const Prepared> prepare(std::string_view text) {
  const size_t hash = std::hash<std::string_view>{}(text);
  preparedCache& c = cache();
  if (std::shared_ptr<const Prepared> known = c.find(text, hash)) return known;
  std::shared_ptr<const Prepared> prepared = Prepared::make(text);
  c.store(hash, prepared);
  return prepared;
}

bool Match(std::string_view text, std::string_view query) {
  const std::string q = lowerUTF8(trimWhite(query));
  if (q.empty()) return true;
  const std::string cq = compact(q);
  if (isASCII(text)) return matchASCII(text, q, cq);
  const std::shared_ptr<const Prepared> p = prepare(text);
  if (p->lower().find(q) != std::string::npos) return true;
  if (cq.empty()) return false;
  // Only a query that compaction changed (blanks, quotes, ü) reads the
  // compacted text, so it is made here rather than kept with every text.
  if (cq != q && compact(p->lower()).find(cq) != std::string::npos) return true;
  for (size_t start = 0; start < p->tokens(); ++start) {
    if (p->matchFrom(start, cq)) return true;
  }
  return false;
}

}  // namespace fq::pinyin
