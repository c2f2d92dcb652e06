// The table-driven tokeniser behind the highlighter: token types, language
// definitions and the registry that matches file names.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/files.h"

namespace fq::highlight {

enum class TokenType : uint8_t {
  Text,
  Comment,
  CommentPreproc,
  String,
  StringEscape,
  Number,
  Keyword,
  KeywordType,
  KeywordConstant,
  Name,
  NameFunction,
  NameClass,
  NameBuiltin,
  NameTag,
  NameAttribute,
  Operator,
  Punctuation,
};

model::SyntaxKind tokenKind(TokenType t);

struct Token {
  TokenType Type;
  std::string_view Text;
};

struct wordHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using WordSet = std::unordered_set<std::string, wordHash, std::equal_to<>>;

enum class Family : uint8_t { Code, Markup };

struct LanguageDef {
  std::string Name;
  std::vector<std::string> Patterns;  // fnmatch patterns on the file name
  Family Kind = Family::Code;
  std::vector<std::string> LineComments;
  std::vector<std::pair<std::string, std::string>> BlockComments;
  std::string Quotes;                     // one-line string delimiters
  std::string MultilineQuotes;            // delimiters whose strings may span lines
  std::vector<std::string> TripleQuotes;  // """ and '''
  bool Preprocessor = false;              // '#' first on a line starts a directive
  bool CaseInsensitive = false;           // keywords match in any letter case
  bool CallIsFunction = true;             // a name before "(" is a function
  bool KeysAsTags = false;                // a string or name before ':' is a key
  bool KeysBeforeEquals = false;          // a name before '=' at a line's start is a key
  bool Sections = false;                  // "[name]" first on a line is a section
  bool Sigils = false;                    // "$name" is a variable
  bool DashInNames = false;               // "foo-bar" is one name
  WordSet Keywords, Types, Constants, Builtins;
  WordSet ClassIntro;     // the name after these is a class name
  WordSet FunctionIntro;  // the name after these is a function name
  bool PlainText = false;  // matches, but names no language
};

// The definition for a file name, or null. Never a plain-text definition.
const LanguageDef* matchLexer(std::string_view path);
const std::vector<LanguageDef>& registry();

// Tokens of `text`, neighbouring tokens of one type merged.
std::vector<Token> tokenize(const LanguageDef& lang, std::string_view text);

}  // namespace fq::highlight
