// The tokeniser: one forward pass over the text with the language's rules;
// comments and strings that span lines are single tokens.
#include "highlight/lexer.h"

#include <re2/re2.h>

#include <cctype>

namespace fq::highlight {

// Splits text into typed tokens, driven by the fields of a LanguageDef, and folds token types into
// the coarser kinds of model::SyntaxKind. tokenize() builds a one-use scanner whose run() picks
// markup() or code() by language family. Both loops try their cases in a fixed order at index i,
// hand the range to emit() and move i to its end, so the tokens laid end to end give back the
// text. Unclosed comments and strings are no error and run to the end of the text or line. Tokens
// are views into the caller's text, which must outlive them.
model::SyntaxKind tokenKind(TokenType t) {
  using K = model::SyntaxKind;
  switch (t) {
    case TokenType::Comment:
    case TokenType::CommentPreproc:
      return K::Comment;
    case TokenType::String:
    case TokenType::StringEscape:
      return K::String;
    case TokenType::Number:
      return K::Number;
    case TokenType::Keyword:
    case TokenType::KeywordType:
    case TokenType::KeywordConstant:
      return K::Keyword;
    case TokenType::NameFunction:
    case TokenType::NameTag:
    case TokenType::NameAttribute:
      return K::Function;
    case TokenType::NameClass:
    case TokenType::NameBuiltin:
      return K::ClassName;
    case TokenType::Operator:
    case TokenType::Punctuation:
      return K::Operator;
    case TokenType::Text:
    case TokenType::Name:
      return K::Other;
  }
  return K::Other;
}

namespace {

// Compiled once, on first use. The dot needs a digit after it, so "1..5" starts with the number
// "1"; trailing letters are taken as a suffix, as in "10px" or "3.5f".
const RE2& numberPattern() {
  static const RE2 re(
      R"((?:0[xX][0-9a-fA-F_]+|0[bB][01_]+|0[oO][0-7_]+|(?:\d[\d_]*(?:\.\d[\d_]*)?|\.\d[\d_]*)(?:[eE][+-]?\d+)?)[a-zA-Z]*)");
  return re;
}

// Bytes from 0x80 up count as letters, which keeps a multi-byte UTF-8 character inside one name.
// The unsigned parameter matters: the cctype functions are undefined for negative char values.
bool isIdentStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool isIdentChar(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }
bool isOperator(char c) { return std::string_view("+-*/%=&|^!<>~?:@").find(c) != std::string_view::npos; }
bool isPunct(char c) { return std::string_view("()[]{},;.").find(c) != std::string_view::npos; }

class scanner {
 public:
  scanner(const LanguageDef& lang, std::string_view text) : lang_(lang), s_(text) {}

  std::vector<Token> run() {
    if (lang_.Kind == Family::Markup) {
      markup();
    } else {
      code();
    }
    // out_ is a member, so without the move it would be copied. The scanner is spent afterwards.
    return std::move(out_);
  }

 private:
  // Empty ranges are dropped, so callers need not check for them. A range that touches a previous
  // token of the same type widens that token: "(" followed by ")" becomes one Punctuation token
  // "()".
  void emit(TokenType t, size_t from, size_t to) {
    if (to <= from) return;
    if (!out_.empty() && out_.back().Type == t && out_.back().Text.data() + out_.back().Text.size() == s_.data() + from) {
      out_.back().Text = std::string_view(out_.back().Text.data(), out_.back().Text.size() + (to - from));
      return;
    }
    out_.push_back(Token{t, s_.substr(from, to - from)});
  }

  // An empty w never matches, so an empty delimiter in a language table cannot match everywhere. i
  // must not exceed the text size, or substr throws.
  bool at(size_t i, std::string_view w) const { return !w.empty() && s_.substr(i, w.size()) == w; }

  size_t lineEnd(size_t i) const {
    size_t e = s_.find('\n', i);
    return e == std::string_view::npos ? s_.size() : e;
  }

  // Past the closing delimiter, or the end of the text (or of the line).
  size_t stringEnd(size_t i, std::string_view close, bool multiline, bool escapes) const {
    size_t j = i;
    while (j < s_.size()) {
      // Skipping the escaped character comes before the newline and close tests, so \" does not
      // end a string and a backslash before a newline carries a one-line string on. The bound
      // keeps j within the text.
      if (escapes && s_[j] == '\\' && j + 1 < s_.size()) {
        j += 2;
        continue;
      }
      // The newline stays outside the token, so an unclosed quote affects only the rest of its
      // line.
      if (!multiline && s_[j] == '\n') return j;
      if (at(j, close)) return j + close.size();
      ++j;
    }
    return j;
  }

  size_t skipSpaces(size_t i) const {
    while (i < s_.size() && (s_[i] == ' ' || s_[i] == '\t')) ++i;
    return i;
  }

  bool lineStartBefore(size_t i) const {
    size_t j = i;
    while (j > 0 && (s_[j - 1] == ' ' || s_[j - 1] == '\t')) --j;
    return j == 0 || s_[j - 1] == '\n';
  }

  static std::string lower(std::string_view w) {
    std::string l(w);
    for (char& ch : l) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return l;
  }

  // Picks the type of one word from the intro word before it, then the word sets, then the
  // character after it. It also updates the pending flags, so it must be called once per word, in
  // text order.
  TokenType wordType(std::string_view w, size_t after) {
    const bool ci = lang_.CaseInsensitive;
    const std::string folded = ci ? lower(w) : std::string();
    // key may point into folded, which therefore has to live as long as the lookups.
    const std::string_view key = ci ? std::string_view(folded) : w;
    TokenType t = TokenType::Name;
    // A word after an intro word is a name even if it is also in the keyword set.
    if (pendingClass_) {
      t = TokenType::NameClass;
    } else if (pendingFunction_) {
      t = TokenType::NameFunction;
    } else if (lang_.Keywords.count(key)) {
      t = TokenType::Keyword;
    } else if (lang_.Types.count(w)) {
      t = TokenType::KeywordType;
    } else if (lang_.Constants.count(w)) {
      t = TokenType::KeywordConstant;
    } else if (lang_.Builtins.count(w)) {
      t = TokenType::NameBuiltin;
    }
    pendingClass_ = lang_.ClassIntro.count(w) > 0;
    pendingFunction_ = lang_.FunctionIntro.count(w) > 0;
    // Keywords keep their type here, so "if (" is not taken for a call, while a builtin before "("
    // becomes NameFunction.
    if (t == TokenType::Name || t == TokenType::NameBuiltin) {
      const size_t next = skipSpaces(after);
      // A double colon is excluded, so in "std::x" the word "std" is no key.
      if (lang_.KeysAsTags && next < s_.size() && s_[next] == ':' && (next + 1 >= s_.size() || s_[next + 1] != ':')) {
        return TokenType::NameTag;
      }
      if (lang_.KeysBeforeEquals && next < s_.size() && s_[next] == '=' && keyStart_) return TokenType::NameAttribute;
      if (lang_.CallIsFunction && next < s_.size() && s_[next] == '(') return TokenType::NameFunction;
    }
    return t;
  }

  void code() {
    size_t i = 0;
    const size_t n = s_.size();
    while (i < n) {
      const char c = s_[i];
      const bool lineStart = lineStartBefore(i);
      // keyStart_ is set again at each line start and cleared by words, strings, numbers and
      // symbols. In "name = value" only "name" can be a key.
      if (lineStart) keyStart_ = true;
      if (c == '\n' || c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        size_t j = i + 1;
        while (j < n && (s_[j] == ' ' || s_[j] == '\t' || s_[j] == '\r' || s_[j] == '\n')) ++j;
        emit(TokenType::Text, i, j);
        i = j;
        continue;
      }
      // Whitespace has already been handled above, so "class Foo" keeps its pending flag, while in
      // "class {" the brace cancels it.
      if (!isIdentStart(static_cast<unsigned char>(c))) pendingClass_ = pendingFunction_ = false;
      if (lang_.Preprocessor && c == '#' && lineStart) {
        size_t j = i;
        while (true) {  // a directive goes on past a line ending in a backslash
          j = lineEnd(j);
          if (j > i && j < n && s_[j - 1] == '\\') {
            ++j;
            continue;
          }
          break;
        }
        emit(TokenType::CommentPreproc, i, j);
        i = j;
        continue;
      }
      if (lang_.Sections && c == '[' && lineStart) {
        size_t close = s_.find(']', i);
        size_t end = lineEnd(i);
        // The bracket must close on the same line; otherwise "[" falls through and ends up as
        // punctuation.
        if (close != std::string_view::npos && close < end) {
          emit(TokenType::Keyword, i, close + 1);
          i = close + 1;
          continue;
        }
      }
      // Block comments are tried before line comments, so an opener that begins with a line
      // comment marker still wins. Both come before strings and operators.
      if (size_t j = blockComment(i); j != 0) {
        emit(TokenType::Comment, i, j);
        i = j;
        continue;
      }
      if (lineComment(i)) {
        const size_t j = lineEnd(i);
        emit(TokenType::Comment, i, j);
        i = j;
        continue;
      }
      if (size_t j = stringAt(i); j != 0) {
        const size_t next = skipSpaces(j);
        // A quoted key such as "a": 1 is typed as a tag. Only spaces and tabs may stand before the
        // colon.
        const bool key = lang_.KeysAsTags && next < n && s_[next] == ':';
        emit(key ? TokenType::NameTag : TokenType::String, i, j);
        keyStart_ = false;
        i = j;
        continue;
      }
      const auto uc = static_cast<unsigned char>(c);
      if (std::isdigit(uc) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s_[i + 1])))) {
        re2::StringPiece m;
        re2::StringPiece input(s_.data(), s_.size());
        // Matching starts at i within the whole text, so m.size() is the token's length.
        if (numberPattern().Match(input, i, n, RE2::ANCHOR_START, &m, 1) && !m.empty()) {
          emit(TokenType::Number, i, i + m.size());
          i += m.size();
          keyStart_ = false;
          continue;
        }
      }
      if (lang_.Sigils && c == '$') {
        size_t j = i + 1;
        if (j < n && s_[j] == '{') {
          size_t close = s_.find('}', j);
          // With no closing brace on this line only "${" is taken, and scanning resumes right
          // after it.
          j = close == std::string_view::npos || close > lineEnd(i) ? j + 1 : close + 1;
        } else {
          while (j < n && (isIdentChar(static_cast<unsigned char>(s_[j])))) ++j;
        }
        emit(TokenType::Name, i, j);
        i = j;
        continue;
      }
      if (isIdentStart(uc)) {
        size_t j = i + 1;
        while (j < n) {
          const auto d = static_cast<unsigned char>(s_[j]);
          // A dash joins only when a name character follows: "foo-bar" is one name, "foo-" leaves
          // the dash to the operators.
          if (isIdentChar(d) || (lang_.DashInNames && d == '-' && j + 1 < n &&
                                 isIdentChar(static_cast<unsigned char>(s_[j + 1])))) {
            ++j;
            continue;
          }
          break;
        }
        emit(wordType(s_.substr(i, j - i), j), i, j);
        keyStart_ = false;
        i = j;
        continue;
      }
      keyStart_ = false;
      if (isOperator(c)) {
        size_t j = i + 1;
        while (j < n && isOperator(s_[j]) && !blockComment(j) && !lineComment(j)) ++j;
        emit(TokenType::Operator, i, j);
        i = j;
        continue;
      }
      if (isPunct(c)) {
        emit(TokenType::Punctuation, i, i + 1);
        ++i;
        continue;
      }
      // Taking one byte of anything unmatched guarantees progress; emit() joins neighbours.
      emit(TokenType::Text, i, i + 1);
      ++i;
    }
  }

  // The end of a block comment starting at i, or 0.
  size_t blockComment(size_t i) const {
    for (const auto& [open, close] : lang_.BlockComments) {
      if (!at(i, open)) continue;
      size_t e = s_.find(close, i + open.size());
      return e == std::string_view::npos ? s_.size() : e + close.size();
    }
    return 0;
  }

  bool lineComment(size_t i) const {
    for (const auto& p : lang_.LineComments) {
      if (!at(i, p)) continue;
      // "#" inside a word ("a#b") is no comment in the shell-like languages.
      if (p == "#" && i > 0 && isIdentChar(static_cast<unsigned char>(s_[i - 1]))) continue;
      return true;
    }
    return false;
  }

  // The end of a string starting at i, or 0.
  size_t stringAt(size_t i) const {
    // Triple quotes go first; otherwise """ would read as an empty string and a new opening quote.
    for (const auto& q : lang_.TripleQuotes) {
      if (at(i, q)) return stringEnd(i + q.size(), q, true, true);
    }
    const char c = s_[i];
    if (lang_.MultilineQuotes.find(c) != std::string::npos) {
      // Backticks of Go and JavaScript and the shell's quotes span lines.
      const bool escapes = !(lang_.Name == "Go" && c == '`') && !(lang_.Sigils && c == '\'');
      // Without escapes a backslash is an ordinary character, so with Sigils set '\' is a complete
      // string.
      return stringEnd(i + 1, std::string_view(&s_[i], 1), true, escapes);
    }
    if (lang_.Quotes.find(c) != std::string::npos) {
      // An apostrophe inside a word ("don't", Rust lifetimes) is no string.
      if (c == '\'' && i > 0 && isIdentChar(static_cast<unsigned char>(s_[i - 1]))) return 0;
      if (c == '\'' && lang_.Name == "Rust") {
        const size_t close = s_.find('\'', i + 1);
        if (close == std::string_view::npos || close > i + 3 + (s_[i + 1] == '\\' ? 8 : 0)) return 0;
      }
      return stringEnd(i + 1, std::string_view(&s_[i], 1), false, true);
    }
    return 0;
  }

  void markup() {
    size_t i = 0;
    const size_t n = s_.size();
    while (i < n) {
      // Comments and CDATA must be tested before tags, since "<!" also passes the tag test.
      if (at(i, "<!--")) {
        size_t e = s_.find("-->", i + 4);
        const size_t j = e == std::string_view::npos ? n : e + 3;
        emit(TokenType::Comment, i, j);
        i = j;
        continue;
      }
      if (at(i, "<![CDATA[")) {
        size_t e = s_.find("]]>", i);
        const size_t j = e == std::string_view::npos ? n : e + 3;
        emit(TokenType::String, i, j);
        i = j;
        continue;
      }
      if (s_[i] == '<' && i + 1 < n && (std::isalpha(static_cast<unsigned char>(s_[i + 1])) || s_[i + 1] == '/' ||
                                        s_[i + 1] == '?' || s_[i + 1] == '!')) {
        i = tag(i);
        continue;
      }
      if (s_[i] == '&') {
        size_t semi = s_.find(';', i);
        // A short reference such as "&amp;" (distance 4) becomes a Name; a bare "&" with no near
        // semicolon falls through to text.
        if (semi != std::string_view::npos && semi - i <= 10) {
          emit(TokenType::Name, i, semi + 1);
          i = semi + 1;
          continue;
        }
      }
      // Starting at i + 1 consumes a lone "<" or "&" that no case above accepted, so the loop
      // cannot stall.
      size_t j = i + 1;
      while (j < n && s_[j] != '<' && s_[j] != '&') ++j;
      emit(TokenType::Text, i, j);
      i = j;
    }
  }

  // Tokenises one tag from its "<" and returns where markup() resumes, which is always past i. For
  // <a href="x"> it emits punctuation, tag name, space, attribute name, operator, string and
  // punctuation.
  size_t tag(size_t i) {
    const size_t n = s_.size();
    size_t j = i + 1;
    while (j < n && (s_[j] == '/' || s_[j] == '?' || s_[j] == '!')) ++j;
    emit(TokenType::Punctuation, i, j);
    size_t k = j;
    while (k < n && (isIdentChar(static_cast<unsigned char>(s_[k])) || s_[k] == '-' || s_[k] == ':' || s_[k] == '.')) ++k;
    emit(TokenType::NameTag, j, k);
    i = k;
    while (i < n) {
      const char c = s_[i];
      if (c == '>' || (c == '/' && i + 1 < n && s_[i + 1] == '>') || (c == '?' && i + 1 < n && s_[i + 1] == '>')) {
        const size_t e = c == '>' ? i + 1 : i + 2;
        emit(TokenType::Punctuation, i, e);
        return e;
      }
      if (c == '"' || c == '\'') {
        // Quoted values are taken whole, across lines and without escapes, so a ">" inside quotes
        // does not end the tag.
        size_t close = s_.find(c, i + 1);
        const size_t e = close == std::string_view::npos ? n : close + 1;
        emit(TokenType::String, i, e);
        i = e;
        continue;
      }
      if (c == '=') {
        emit(TokenType::Operator, i, i + 1);
        ++i;
        continue;
      }
      if (isIdentStart(static_cast<unsigned char>(c))) {
        size_t e = i + 1;
        while (e < n && (isIdentChar(static_cast<unsigned char>(s_[e])) || s_[e] == '-' || s_[e] == ':' || s_[e] == '.')) ++e;
        emit(TokenType::NameAttribute, i, e);
        i = e;
        continue;
      }
      if (c == '<') return i;  // an unclosed tag ends where the next one starts
      emit(TokenType::Text, i, i + 1);
      ++i;
    }
    return i;
  }

  const LanguageDef& lang_;
  std::string_view s_;
  std::vector<Token> out_;
  // The pending flags carry an intro word's effect from one wordType() call to the next.
  bool pendingClass_ = false;
  bool pendingFunction_ = false;
  bool keyStart_ = true;
};

}  // namespace

std::vector<Token> tokenize(const LanguageDef& lang, std::string_view text) { return scanner(lang, text).run(); }

}  // namespace fq::highlight
