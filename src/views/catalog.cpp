// The interface's text seam over the program's message catalogue.
#include "views/catalog.h"

#include <mutex>

#include "locales/locales.h"

namespace fq::views::msg {
namespace {

// The language the seam reports when nothing else installed a locale source
// (tests and the window harness); the shell installs its own.
locales::LanguageSetting& ownSource() {
  // A function-local static is built on first use and lives until the program exits, so the
  // pointer given to SetLocaleSource() stays valid.
  static locales::LanguageSetting s;
  return s;
}

std::string format(std::string_view key, std::initializer_list<Arg> args) {
  std::vector<locales::Arg> converted;
  converted.reserve(args.size());
  for (const Arg& a : args) {
    // String values are passed as views into args, which stays alive until Format() returns;
    // numbers stay integers.
    if (auto* s = std::get_if<std::string>(&a.value))
      converted.push_back({a.name, std::string_view(*s)});
    else
      converted.push_back({a.name, std::get<int64_t>(a.value)});
  }
  return locales::Default().Format(locales::CurrentTag(), key, std::span<const locales::Arg>(converted));
}

}  // namespace

void SetLanguage(std::string_view language) {
  ownSource().Set(std::string(language));
  locales::SetLocaleSource(&ownSource());
}

std::string Language() { return locales::CurrentTag(); }

// Catalogue IDs start at 0, so a negative one marks an unknown key.
bool Has(std::string_view key) { return locales::Default().KeyID(key) >= 0; }

std::string T(std::string_view key) { return format(key, {}); }

std::string T(std::string_view key, std::initializer_list<Arg> args) { return format(key, args); }

Arg Count(std::string_view key, std::string_view placeholder, int64_t n) {
  const locales::Catalog& c = locales::Default();
  int id = c.KeyID(key);
  bool plural = false;
  if (id >= 0) {
    // The English pattern decides how the count is passed. "{n, plural, ...}" needs the number
    // itself to pick a form, while a plain "{n}" gets its decimal text, such as "3". An unknown
    // key also takes the text form.
    const std::string& pattern = c.Text("en", id);
    size_t at = pattern.find("{" + std::string(placeholder) + ",");
    plural = at != std::string::npos && pattern.find("plural", at) != std::string::npos;
  }
  if (plural) return Arg(placeholder, n);
  return Arg(placeholder, std::to_string(n));
}

std::vector<char32_t> CodePoints() { return locales::Characters(); }

}  // namespace fq::views::msg
