// The interface's text seam over the program's message catalogue.
#include "views/ui/catalog.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "locales/locales.h"

namespace fq::views::msg {
namespace {

// The language the seam reports when nothing else installed a locale source
// (tests and the window harness); the shell installs its own.
locales::LanguageSetting& ownSource() {
  static locales::LanguageSetting s;
  return s;
}

std::string format(std::string_view key, std::initializer_list<Arg> args) {
  std::vector<locales::Arg> converted;
  converted.reserve(args.size());
  for (const Arg& a : args) {
    if (auto* s = std::get_if<std::string>(&a.value))
      converted.push_back({a.name, std::string_view(*s)});
    else
      converted.push_back({a.name, std::get<int64_t>(a.value)});
  }
  return locales::Default().Format(locales::CurrentTag(), key, std::span<const locales::Arg>(converted));
}

// The English patterns as written, to tell plural placeholders from plain ones
// (the catalogue hands out formatted text only).
const std::map<std::string, std::string, std::less<>>& englishPatterns() {
  static const std::map<std::string, std::string, std::less<>> patterns = [] {
    std::map<std::string, std::string, std::less<>> m;
    for (const locales::CatalogFile& f : locales::detail::EmbeddedFiles()) {
      if (f.name != "en.json") continue;
      try {
        auto j = nlohmann::json::parse(f.content);
        for (auto it = j.begin(); it != j.end(); ++it)
          if (it.value().is_string()) m[it.key()] = it.value().get<std::string>();
      } catch (const std::exception&) {
        // The catalogue's own checks report a broken file; counts then go as text.
      }
    }
    return m;
  }();
  return patterns;
}

// Key ids by their text in one language, built once per language.
const std::vector<int>* keysWithText(const std::string& tag, std::string_view text) {
  using byText = std::map<std::string, std::vector<int>, std::less<>>;
  static std::mutex mu;
  static std::map<std::string, byText, std::less<>> cache;
  std::lock_guard<std::mutex> lock(mu);
  auto [at, made] = cache.try_emplace(tag);
  if (made) {
    const locales::Catalog& c = locales::Default();
    for (int id = 0; id < static_cast<int>(c.KeyCount()); ++id) at->second[c.Text(tag, id)].push_back(id);
  }
  auto it = at->second.find(text);
  return it == at->second.end() ? nullptr : &it->second;
}

}  // namespace

void SetLanguage(std::string_view language) {
  ownSource().Set(std::string(language));
  locales::SetLocaleSource(&ownSource());
}

std::string Language() { return locales::CurrentTag(); }

bool Has(std::string_view key) { return locales::Default().KeyID(key) >= 0; }

std::string T(std::string_view key) { return format(key, {}); }

std::string T(std::string_view key, std::initializer_list<Arg> args) { return format(key, args); }

Arg Count(std::string_view key, std::string_view placeholder, int64_t n) {
  bool plural = false;
  auto it = englishPatterns().find(key);
  if (it != englishPatterns().end()) {
    const std::string& pattern = it->second;
    size_t at = pattern.find("{" + std::string(placeholder) + ",");
    plural = at != std::string::npos && pattern.find("plural", at) != std::string::npos;
  }
  if (plural) return Arg(placeholder, n);
  return Arg(placeholder, std::to_string(n));
}

std::vector<std::string> Renderings(std::string_view text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  const std::string tag = locales::CurrentTag();
  const locales::Catalog& c = locales::Default();
  const std::string& shown = c.Resolve(tag);
  const std::vector<int>* ids = keysWithText(shown, text);
  if (ids == nullptr) return out;
  for (const std::string& lang : c.Languages()) {
    if (lang == shown) continue;
    for (int id : *ids) {
      const std::string& other = c.Text(lang, id);
      if (other != text && std::find(out.begin(), out.end(), other) == out.end()) out.push_back(other);
    }
  }
  return out;
}

std::vector<char32_t> CodePoints(std::string_view language) { return locales::Characters(language); }

}  // namespace fq::views::msg
