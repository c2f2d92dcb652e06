// The pinyin matcher and the table lookup behind it.
#include "pinyin/pinyin.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "base/text.h"
#include "pinyin/readings.h"

namespace fq::pinyin {

std::vector<std::string_view> Readings(char32_t c) {
  const std::uint32_t* end = table::kCodes + table::kCount;
  const std::uint32_t* it = std::lower_bound(table::kCodes, end, static_cast<std::uint32_t>(c));
  if (it == end || *it != c) return {};
  auto i = static_cast<size_t>(it - table::kCodes);
  std::string_view all(table::kPool + table::kOffsets[i], table::kOffsets[i + 1] - table::kOffsets[i]);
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

std::string lowerUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    base::Rune r = base::DecodeRune(s, i);
    base::AppendUTF8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(r.cp))));
    i += static_cast<size_t>(r.size);
  }
  return out;
}

std::string_view trimWhite(std::string_view s) {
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

void appendOnce(std::vector<std::string>& list, std::string s) {
  if (std::find(list.begin(), list.end(), s) == list.end()) list.push_back(std::move(s));
}

struct tokenCache {
  std::shared_mutex mu;
  std::unordered_map<std::string, std::shared_ptr<const tokenList>> lists;
};

tokenCache& cache() {
  static auto* c = new tokenCache;  // lives for the process; never torn down under a late reader
  return *c;
}

}  // namespace

std::string compact(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    base::Rune r = base::DecodeRune(s, i);
    i += static_cast<size_t>(r.size);
    if (droppedByCompaction(r.cp)) continue;
    if (isUmlautU(r.cp)) {
      out += 'v';
      continue;
    }
    base::AppendUTF8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(r.cp))));
  }
  return out;
}

std::vector<std::string> tokenFor(char32_t c) {
  std::vector<std::string> seeds;
  if (isHan(c)) {
    std::string self;
    base::AppendUTF8(self, c);
    seeds.push_back(std::move(self));
    for (std::string_view r : Readings(c)) seeds.emplace_back(r);
  } else if (isLetterOrDigit(c)) {
    std::string self;
    base::AppendUTF8(self, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
    seeds.push_back(std::move(self));
  } else {
    return {};
  }
  std::vector<std::string> cands;
  for (const std::string& seed : seeds) {
    std::string s = compact(seed);
    if (s.empty()) continue;
    appendOnce(cands, s);
    size_t first = static_cast<size_t>(base::DecodeRune(s, 0).size);
    if (s.size() > first) appendOnce(cands, s.substr(0, first));
    if (s.rfind("zh", 0) == 0 || s.rfind("ch", 0) == 0 || s.rfind("sh", 0) == 0) appendOnce(cands, s.substr(0, 2));
  }
  std::stable_sort(cands.begin(), cands.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return cands;
}

tokenList tokenizeUncached(std::string_view text) {
  tokenList out;
  for (size_t i = 0; i < text.size();) {
    base::Rune r = base::DecodeRune(text, i);
    i += static_cast<size_t>(r.size);
    if (u_isUWhiteSpace(static_cast<UChar32>(r.cp)) || isPunctuation(r.cp)) continue;
    std::vector<std::string> cands = tokenFor(r.cp);
    if (!cands.empty()) out.push_back(token{std::move(cands)});
  }
  return out;
}

std::shared_ptr<const tokenList> tokenize(const std::string& text) {
  tokenCache& c = cache();
  {
    std::shared_lock lock(c.mu);
    auto it = c.lists.find(text);
    if (it != c.lists.end()) return it->second;
  }
  auto list = std::make_shared<const tokenList>(tokenizeUncached(text));
  std::unique_lock lock(c.mu);
  c.lists[text] = list;
  return list;
}

bool matchFrom(std::span<const token> tokens, std::string_view query) {
  if (query.empty()) return true;
  if (tokens.empty()) return false;
  for (const std::string& cand : tokens.front().cands) {
    if (query.starts_with(cand)) {
      if (matchFrom(tokens.subspan(1), query.substr(cand.size()))) return true;
    } else if (std::string_view(cand).starts_with(query)) {
      return true;
    }
  }
  return false;
}

bool Match(std::string_view text, std::string_view query) {
  std::string q = lowerUTF8(trimWhite(query));
  if (q.empty()) return true;
  std::string lowerText = lowerUTF8(text);
  if (lowerText.find(q) != std::string::npos) return true;
  std::string cq = compact(q);
  if (cq.empty()) return false;
  if (cq != q && compact(lowerText).find(cq) != std::string::npos) return true;
  std::shared_ptr<const tokenList> tokens = tokenize(std::string(text));
  std::span<const token> all(*tokens);
  for (size_t start = 0; start < all.size(); ++start) {
    if (matchFrom(all.subspan(start), cq)) return true;
  }
  return false;
}

}  // namespace fq::pinyin
