// The lenient JSON reader's parser and name folding.
#include "base/jsonread.h"

#include <unicode/uchar.h>

#include "base/text.h"

namespace fq::base {

JValue::JValue() = default;
JValue::JValue(const JValue&) = default;
JValue::JValue(JValue&&) noexcept = default;
JValue& JValue::operator=(const JValue&) = default;
JValue& JValue::operator=(JValue&&) noexcept = default;
JValue::~JValue() = default;

namespace {

std::string quoteChar(unsigned char c) { return QuoteRune(static_cast<char32_t>(c)); }

// A recursive descent parser for one input. Each parsing method starts at pos_, moves it past what
// it read and returns true; on failure it returns false with err_ set, and the callers pass that
// straight up.
class Parser {
 public:
  explicit Parser(std::string_view in) : in_(in) {}

  // Values are filled in while they are read, so after an error out may hold part of the document.
  Err Parse(JValue& out) {
    skipSpace();
    if (!value(out, "looking for beginning of value")) return err_;
    skipSpace();
    if (pos_ < in_.size()) {
      fail("after top-level value");
      return err_;
    }
    return nullptr;
  }

 private:
  // Builds the message from the byte at pos_, so callers must leave pos_ on the offending byte. At
  // the end of input the context is not used, which is why some callers pass an empty one. The
  // constant false lets them write "return fail(...)".
  bool fail(std::string_view context) {
    if (pos_ >= in_.size()) {
      err_ = NewError("unexpected end of JSON input");
    } else {
      err_ = NewError("invalid character " + quoteChar(static_cast<unsigned char>(in_[pos_])) + " " +
                      std::string(context));
    }
    return false;
  }
  void skipSpace() {
    while (pos_ < in_.size() && (in_[pos_] == ' ' || in_[pos_] == '\t' || in_[pos_] == '\n' || in_[pos_] == '\r'))
      ++pos_;
  }
  bool peek(char c) const { return pos_ < in_.size() && in_[pos_] == c; }
  bool isDigit() const { return pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9'; }

  bool value(JValue& out, std::string_view context) {
    // Bounds the recursion so that deep nesting ends in an error, not an exhausted call stack. The
    // top-level value counts as 1, so 10000 nested arrays parse and one more fails.
    if (++depth_ > 10000) {
      err_ = NewError("exceeded max depth");
      return false;
    }
    // Every caller skips blanks first, so the span starts on the value's first byte and ends just
    // past its last. CompactRaw depends on this.
    out.begin = pos_;
    bool ok = valueInner(out, context);
    out.end = pos_;
    --depth_;
    return ok;
  }

  bool valueInner(JValue& out, std::string_view context) {
    if (pos_ >= in_.size()) return fail(context);
    char c = in_[pos_];
    switch (c) {
      case '{': return object(out);
      case '[': return array(out);
      case '"':
        out.kind = JValue::Kind::String;
        return string(out.text);
      case 't': return literal("true", out, JValue::Kind::Bool, true);
      case 'f': return literal("false", out, JValue::Kind::Bool, false);
      case 'n': return literal("null", out, JValue::Kind::Null, false);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return number(out);
        return fail(context);
    }
  }

  // pos_ advances together with i, so the error names the first wrong byte: "nul1" reports '1' and
  // expects 'l'. What follows the word is left to the caller, so "truex" fails there on the 'x'.
  bool literal(std::string_view word, JValue& out, JValue::Kind kind, bool b) {
    for (size_t i = 0; i < word.size(); ++i, ++pos_) {
      if (pos_ >= in_.size()) return fail("");
      if (in_[pos_] != word[i]) {
        return fail(std::string("in literal ") + std::string(word) + " (expecting " +
                    quoteChar(static_cast<unsigned char>(word[i])) + ")");
      }
    }
    out.kind = kind;
    out.boolean = b;
    return true;
  }

  // Checks the grammar and keeps the literal text without converting it, so the range is judged
  // later against the target field's type.
  bool number(JValue& out) {
    size_t start = pos_;
    if (peek('-')) ++pos_;
    // A leading zero ends the integer part. For "01" the number is 0, and the caller then rejects
    // the '1'.
    if (peek('0')) {
      ++pos_;
    } else if (isDigit()) {
      while (isDigit()) ++pos_;
    } else {
      return fail("in numeric literal");
    }
    if (peek('.')) {
      ++pos_;
      if (!isDigit()) return fail("after decimal point in numeric literal");
      while (isDigit()) ++pos_;
    }
    if (peek('e') || peek('E')) {
      ++pos_;
      if (peek('+') || peek('-')) ++pos_;
      if (!isDigit()) return fail("in exponent of numeric literal");
      while (isDigit()) ++pos_;
    }
    out.kind = JValue::Kind::Number;
    out.text = std::string(in_.substr(start, pos_ - start));
    return true;
  }

  static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Reads exactly four hex digits, either case, and leaves pos_ after them, or on the first byte
  // that is not a hex digit.
  bool hex4(char32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i, ++pos_) {
      int h = pos_ < in_.size() ? hexValue(in_[pos_]) : -1;
      if (h < 0) return fail("in \\u hexadecimal character escape");
      out = out * 16 + static_cast<char32_t>(h);
    }
    return true;
  }

  // Called with pos_ on the opening quote, for values and member names alike. The result is the
  // decoded text without quotes, and pos_ ends after the closing quote.
  bool string(std::string& out) {
    ++pos_;  // opening quote
    out.clear();
    while (true) {
      if (pos_ >= in_.size()) return fail("");
      unsigned char c = static_cast<unsigned char>(in_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return fail("in string literal");
      if (c == '\\') {
        ++pos_;
        if (!escape(out)) return false;
        continue;
      }
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        ++pos_;
        continue;
      }
      Rune r = DecodeRune(in_, pos_);
      // Bytes from 0x80 up belong to longer sequences, so a size of 1 marks an invalid byte. Each
      // one is replaced separately and reading resumes at the next.
      if (r.size == 1) {
        AppendUTF8(out, U'\uFFFD');
      } else {
        out.append(in_.substr(pos_, static_cast<size_t>(r.size)));
      }
      pos_ += static_cast<size_t>(r.size);
    }
  }

  // Starts on the character after the backslash. Every case but 'u' finishes inside the switch.
  bool escape(std::string& out) {
    if (pos_ >= in_.size()) return fail("");
    char e = in_[pos_];
    switch (e) {
      case '"': case '\\': case '/': out.push_back(e); ++pos_; return true;
      case 'b': out.push_back('\b'); ++pos_; return true;
      case 'f': out.push_back('\f'); ++pos_; return true;
      case 'n': out.push_back('\n'); ++pos_; return true;
      case 'r': out.push_back('\r'); ++pos_; return true;
      case 't': out.push_back('\t'); ++pos_; return true;
      case 'u': break;
      default: return fail("in string escape code");
    }
    ++pos_;
    char32_t r = 0;
    if (!hex4(r)) return false;
    if (r >= 0xD800 && r < 0xDC00) {
      // A high surrogate pairs only with an escaped low surrogate right after it.
      if (pos_ + 1 < in_.size() && in_[pos_] == '\\' && in_[pos_ + 1] == 'u') {
        size_t save = pos_;
        pos_ += 2;
        char32_t lo = 0;
        if (!hex4(lo)) return false;
        if (lo >= 0xDC00 && lo < 0xE000) {
          AppendUTF8(out, 0x10000 + ((r - 0xD800) << 10) + (lo - 0xDC00));
          return true;
        }
        pos_ = save;
      }
      AppendUTF8(out, U'\uFFFD');
      return true;
    }
    // A low surrogate arriving here has no high one before it and cannot be encoded in UTF-8.
    if (r >= 0xDC00 && r < 0xE000) r = U'\uFFFD';
    AppendUTF8(out, r);
    return true;
  }

  bool array(JValue& out) {
    ++pos_;
    out.kind = JValue::Kind::Array;
    skipSpace();
    if (peek(']')) {
      ++pos_;
      return true;
    }
    while (true) {
      skipSpace();
      // The element is added first and parsed in place. The nested call only grows the element's
      // own lists, so the reference stays valid. After a comma another value is required, so
      // "[1,]" fails on the bracket.
      out.items.emplace_back();
      if (!value(out.items.back(), "looking for beginning of value")) return false;
      skipSpace();
      if (peek(',')) {
        ++pos_;
        continue;
      }
      if (peek(']')) {
        ++pos_;
        return true;
      }
      return fail("after array element");
    }
  }

  // Members keep document order, and duplicate names are all kept; a decoder walking them in turn
  // lets the last one win. A comma must be followed by another quoted name, so a trailing comma
  // fails.
  bool object(JValue& out) {
    ++pos_;
    out.kind = JValue::Kind::Object;
    skipSpace();
    if (peek('}')) {
      ++pos_;
      return true;
    }
    while (true) {
      skipSpace();
      if (!peek('"')) return fail("looking for beginning of object key string");
      std::string key;
      if (!string(key)) return false;
      skipSpace();
      if (!peek(':')) return fail("after object key");
      ++pos_;
      skipSpace();
      out.members.emplace_back(std::move(key), JValue{});
      if (!value(out.members.back().second, "looking for beginning of value")) return false;
      skipSpace();
      if (peek(',')) {
        ++pos_;
        continue;
      }
      if (peek('}')) {
        ++pos_;
        return true;
      }
      return fail("after object key:value pair");
    }
  }

  std::string_view in_;
  size_t pos_ = 0;
  int depth_ = 0;
  Err err_;
};

}  // namespace

Err ParseJSON(std::string_view in, JValue& out) { return Parser(in).Parse(out); }

// The input must be the one v was parsed from, since only v's byte offsets are used. { "a b" : 1 }
// becomes {"a b":1}.
std::string CompactRaw(std::string_view in, const JValue& v) {
  std::string out;
  bool inString = false;
  for (size_t i = v.begin; i < v.end && i < in.size(); ++i) {
    char c = in[i];
    if (inString) {
      out.push_back(c);
      // Copies the escaped character along with its backslash, so that \" does not end the string
      // and expose later blanks to removal.
      if (c == '\\' && i + 1 < v.end) {
        out.push_back(in[++i]);
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '"') inString = true;
    out.push_back(c);
  }
  return out;
}

// Folding makes names comparable by plain equality. Lower-casing and then upper-casing joins
// characters that share a capital: the long s (U+017F) folds to "S" just as "s" does. An invalid
// byte advances by one.
std::string FoldJSONName(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c));
      ++i;
      continue;
    }
    Rune r = DecodeRune(s, i);
    AppendUTF8(out, static_cast<char32_t>(u_toupper(u_tolower(static_cast<UChar32>(r.cp)))));
    i += static_cast<size_t>(r.size);
  }
  return out;
}

const char* JSONKindName(JValue::Kind k) {
  switch (k) {
    case JValue::Kind::Null: return "null";
    case JValue::Kind::Bool: return "bool";
    case JValue::Kind::Number: return "number";
    case JValue::Kind::String: return "string";
    case JValue::Kind::Array: return "array";
    case JValue::Kind::Object: return "object";
  }
  // Reached only by a value outside the enum, as the switch returns for each kind.
  return "value";
}

}  // namespace fq::base
