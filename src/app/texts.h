// The shell's own texts that the message catalogue does not hold (dialog
// buttons, standard menu roles), in English and Simplified Chinese.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <string_view>

namespace fq::app {

// The text of `key` for the language tag; English for any tag that is not
// Chinese, and the key itself for a key the table lacks.
std::string shellText(std::string_view key, std::string_view languageTag);
// The same for the interface language shown now.
std::string shellText(std::string_view key);
// The text with each "{name}" placeholder replaced once by its value.
std::string fillShellText(std::string text, std::initializer_list<std::pair<std::string_view, std::string>> values);

}  // namespace fq::app
