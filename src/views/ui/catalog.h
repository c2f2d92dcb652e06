// Catalogue texts whose key is chosen at run time (error codes, banner rows,
// tests); fixed texts use the generated accessors directly.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apperr/error.h"

namespace fq::views::msg {

// A placeholder value: text, or a number for plural placeholders.
struct Arg {
  std::string name;
  std::variant<std::string, int64_t> value;
  Arg(std::string_view n, std::string_view v) : name(n), value(std::string(v)) {}
  Arg(std::string_view n, const char* v) : name(n), value(std::string(v)) {}
  Arg(std::string_view n, const std::string& v) : name(n), value(v) {}
  Arg(std::string_view n, int64_t v) : name(n), value(v) {}
  Arg(std::string_view n, int v) : name(n), value(static_cast<int64_t>(v)) {}
  Arg(std::string_view n, size_t v) : name(n), value(static_cast<int64_t>(v)) {}
};

// Sets the interface language through the seam's own locale source; texts the
// language lacks fall back to English.
void SetLanguage(std::string_view language);
std::string Language();
// Whether the catalogue holds the key.
bool Has(std::string_view key);

// The message for the current language, formatted; a key no catalogue holds
// yields the key itself.
std::string T(std::string_view key);
std::string T(std::string_view key, std::initializer_list<Arg> args);

// A count for `placeholder` of `key`: an integer where the English text makes
// it a plural, else decimal text (so no digit grouping sneaks in).
Arg Count(std::string_view key, std::string_view placeholder, int64_t n);

// The same message in the catalogue's other languages: for every key whose
// text in the current language is `text`, its text in each other language.
// Lets a label typed in either language find its command.
std::vector<std::string> Renderings(std::string_view text);

// The code points of the messages shown in `language` (its fallbacks
// included), sorted; the font atlas is built from those of the languages
// shown, so that only glyphs the interface can show are baked.
std::vector<char32_t> CodePoints(std::string_view language);

}  // namespace fq::views::msg
