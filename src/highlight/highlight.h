// Syntax highlighting of preview lines: a language chosen by file name only,
// tokenised in one pass over the whole window so that a construct spanning
// lines (a block comment, a raw string) colours every line it covers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ctx/context.h"
#include "model/files.h"

namespace fq::highlight {

using LineSpans = std::vector<std::vector<model::SyntaxSpan>>;

struct Highlighted {
  std::string Language;  // display name; "" when nothing was highlighted
  LineSpans Lines;       // one entry per input line; empty when nothing was highlighted
};

// The display name of the language for a path, or "" when there is none.
std::string Language(std::string_view path);

// Spans for each line. A cancelled context, no lines, no language or any
// failure inside the tokeniser give an empty result; a line whose spans do
// not join back to the line gets no spans.
Highlighted LineTokens(const ctx::Context& c, std::string_view path, const std::vector<std::string>& lines);
Highlighted LineTokens(std::string_view path, const std::vector<std::string>& lines);

// The languages known, in table order, with their file-name patterns.
struct LanguageInfo {
  std::string Name;
  std::vector<std::string> Patterns;
};
std::vector<LanguageInfo> Languages();

}  // namespace fq::highlight
