// Highlighting of preview lines over the table-driven tokeniser: the window
// is tokenised once, the tokens are cut at line feeds and handed to lines,
// and a line whose spans do not join back to it is left plain.
#include "highlight/highlight.h"

#include <exception>

#include "highlight/lexer.h"

namespace fq::highlight {

std::string Language(std::string_view path) {
  const LanguageDef* d = matchLexer(path);
  return d ? d->Name : std::string();
}

std::vector<LanguageInfo> Languages() {
  std::vector<LanguageInfo> out;
  for (const auto& d : registry()) {
    if (!d.PlainText) out.push_back({d.Name, d.Patterns});
  }
  return out;
}

namespace {

Highlighted highlight(std::string_view path, const std::vector<std::string>& lines) {
  const LanguageDef* lang = matchLexer(path);
  if (lang == nullptr) return {};
  std::string text;
  size_t total = lines.size();
  for (const auto& l : lines) total += l.size();
  text.reserve(total);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text.push_back('\n');
    text += lines[i];
  }
  const std::vector<Token> tokens = tokenize(*lang, text);

  Highlighted out;
  out.Lines.resize(lines.size());
  size_t line = 0;
  for (const Token& t : tokens) {
    const model::SyntaxKind kind = tokenKind(t.Type);
    std::string_view rest = t.Text;
    while (true) {
      const size_t nl = rest.find('\n');
      const std::string_view piece = rest.substr(0, nl);
      if (!piece.empty() && line < out.Lines.size()) {
        auto& spans = out.Lines[line];
        if (!spans.empty() && spans.back().Kind == kind) {
          spans.back().Text.append(piece);
        } else {
          spans.push_back(model::SyntaxSpan{std::string(piece), kind});
        }
      }
      if (nl == std::string_view::npos) break;
      ++line;
      rest.remove_prefix(nl + 1);
    }
  }
  for (size_t i = 0; i < out.Lines.size(); ++i) {
    size_t joined = 0;
    bool same = true;
    for (const auto& s : out.Lines[i]) {
      if (lines[i].compare(joined, s.Text.size(), s.Text) != 0) {
        same = false;
        break;
      }
      joined += s.Text.size();
    }
    if (!same || joined != lines[i].size()) out.Lines[i].clear();
  }
  out.Language = lang->Name;
  return out;
}

}  // namespace

Highlighted LineTokens(const ctx::Context& c, std::string_view path, const std::vector<std::string>& lines) {
  if (c.IsDone() || lines.empty()) return {};
  try {
    return highlight(path, lines);
  } catch (const std::exception&) {
    // A failure inside the tokeniser leaves the preview plain; it never ends
    // the program.
    return {};
  }
}

Highlighted LineTokens(std::string_view path, const std::vector<std::string>& lines) {
  return LineTokens(ctx::Background(), path, lines);
}

}  // namespace fq::highlight
