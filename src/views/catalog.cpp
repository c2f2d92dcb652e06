// Catalogue lookup and ICU message formatting behind the interface's text seam.
#include "views/catalog.h"

#include <unicode/msgfmt.h>
#include <unicode/unistr.h>

#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "base/text.h"

namespace fq::views::msg {
namespace {

struct State {
  std::mutex mu;
  std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> langs;
  std::string current = "en";
};

State& state() {
  static State s;
  return s;
}

const std::string* lookup(State& s, std::string_view key) {
  for (const std::string& lang : {s.current, std::string("en")}) {
    auto l = s.langs.find(lang);
    if (l == s.langs.end()) continue;
    auto t = l->second.find(key);
    if (t != l->second.end()) return &t->second;
  }
  return nullptr;
}

std::string format(const std::string& pattern, std::string_view lang, std::initializer_list<Arg> args) {
  UErrorCode status = U_ZERO_ERROR;
  icu::MessageFormat mf(icu::UnicodeString::fromUTF8(pattern), icu::Locale(std::string(lang).c_str()), status);
  if (U_FAILURE(status)) return pattern;
  std::vector<icu::UnicodeString> names;
  std::vector<icu::Formattable> values;
  for (const Arg& a : args) {
    names.push_back(icu::UnicodeString::fromUTF8(a.name));
    if (auto* s = std::get_if<std::string>(&a.value))
      values.emplace_back(icu::UnicodeString::fromUTF8(*s));
    else
      values.emplace_back(static_cast<int64_t>(std::get<int64_t>(a.value)));
  }
  icu::UnicodeString out;
  mf.format(names.data(), values.data(), static_cast<int32_t>(names.size()), out, status);
  if (U_FAILURE(status)) return pattern;
  std::string r;
  out.toUTF8String(r);
  return r;
}

}  // namespace

void Install(std::string_view language, std::map<std::string, std::string, std::less<>> texts) {
  State& s = state();
  std::lock_guard lock(s.mu);
  s.langs[std::string(language)] = std::move(texts);
}

Err LoadDir(const std::string& dir) {
  for (const char* lang : {"en", "zh-Hans"}) {
    std::ifstream in(dir + "/" + lang + ".json");
    if (!in) continue;
    std::stringstream buf;
    buf << in.rdbuf();
    std::map<std::string, std::string, std::less<>> texts;
    try {
      auto j = nlohmann::json::parse(buf.str());
      for (auto it = j.begin(); it != j.end(); ++it)
        if (it.value().is_string()) texts[it.key()] = it.value().get<std::string>();
    } catch (const std::exception& e) {
      return apperr::New("io", "locales.load", std::string(lang) + ": " + e.what());
    }
    Install(lang, std::move(texts));
  }
  return nullptr;
}

void SetLanguage(std::string_view language) {
  State& s = state();
  std::lock_guard lock(s.mu);
  s.current = language.empty() ? "en" : std::string(language);
}

std::string Language() {
  State& s = state();
  std::lock_guard lock(s.mu);
  return s.current;
}

bool Has(std::string_view key) {
  State& s = state();
  std::lock_guard lock(s.mu);
  for (auto& [_, texts] : s.langs)
    if (texts.find(key) != texts.end()) return true;
  return false;
}

std::string T(std::string_view key) { return T(key, {}); }

std::string T(std::string_view key, std::initializer_list<Arg> args) {
  State& s = state();
  std::string pattern, lang;
  {
    std::lock_guard lock(s.mu);
    const std::string* p = lookup(s, key);
    if (!p) return std::string(key);
    pattern = *p;
    lang = s.current;
  }
  // Patterns without braces or apostrophes need no formatter pass.
  if (pattern.find_first_of("{'") == std::string::npos) return pattern;
  return format(pattern, lang, args);
}

Arg Count(std::string_view key, std::string_view placeholder, int64_t n) {
  State& s = state();
  bool plural = false;
  {
    std::lock_guard lock(s.mu);
    auto en = s.langs.find("en");
    if (en != s.langs.end()) {
      auto t = en->second.find(key);
      if (t != en->second.end()) {
        std::string head = "{" + std::string(placeholder) + ",";
        size_t at = t->second.find(head);
        plural = at != std::string::npos && t->second.find("plural", at) != std::string::npos;
      }
    }
  }
  if (plural) return Arg(placeholder, n);
  return Arg(placeholder, std::to_string(n));
}

std::vector<char32_t> CodePoints(std::string_view language) {
  State& s = state();
  std::lock_guard lock(s.mu);
  std::set<char32_t> cps;
  auto l = s.langs.find(language);
  if (l == s.langs.end()) return {};
  for (auto& [_, text] : l->second) {
    for (size_t i = 0; i < text.size();) {
      base::Rune r = base::DecodeRune(text, i);
      cps.insert(r.cp);
      i += r.size > 0 ? static_cast<size_t>(r.size) : 1;
    }
  }
  return {cps.begin(), cps.end()};
}

}  // namespace fq::views::msg
