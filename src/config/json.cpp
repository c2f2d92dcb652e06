// Reading and writing "settings.json" with the exact byte form earlier writers produced.
//
// The reader is our own rather than a library's: the file's rules (numbers
// checked against the field's type from their text, invalid UTF-8 turned into
// U+FFFD instead of refused, member names folded for matching, null meaning
// "leave it") need the raw tokens, which general-purpose readers do not keep.
#include <unicode/uchar.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

#include "base/text.h"
#include "config/settings.h"

namespace fq::config {

namespace {

// [SECTION] Syntax tree and parser

struct JValue {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::string text;  // a string's value, or a number's literal text
  std::vector<JValue> items;
  std::vector<std::pair<std::string, JValue>> members;
};

std::string quoteChar(unsigned char c) { return base::QuoteRune(static_cast<char32_t>(c)); }

class Parser {
 public:
  explicit Parser(std::string_view in) : in_(in) {}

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
    if (++depth_ > 10000) {
      err_ = NewError("exceeded max depth");
      return false;
    }
    bool ok = valueInner(out, context);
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

  bool number(JValue& out) {
    size_t start = pos_;
    if (peek('-')) ++pos_;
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

  bool hex4(char32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i, ++pos_) {
      int h = pos_ < in_.size() ? hexValue(in_[pos_]) : -1;
      if (h < 0) return fail("in \\u hexadecimal character escape");
      out = out * 16 + static_cast<char32_t>(h);
    }
    return true;
  }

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
      base::Rune r = base::DecodeRune(in_, pos_);
      if (r.size == 1) {
        base::AppendUTF8(out, U'\uFFFD');
      } else {
        out.append(in_.substr(pos_, static_cast<size_t>(r.size)));
      }
      pos_ += static_cast<size_t>(r.size);
    }
  }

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
          base::AppendUTF8(out, 0x10000 + ((r - 0xD800) << 10) + (lo - 0xDC00));
          return true;
        }
        pos_ = save;
      }
      base::AppendUTF8(out, U'\uFFFD');
      return true;
    }
    if (r >= 0xDC00 && r < 0xE000) r = U'\uFFFD';
    base::AppendUTF8(out, r);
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

// [SECTION] Typed decoding

// Member names match keys after folding: ASCII upper-cased, other code points
// through lower then upper case (so the Kelvin sign matches "k").
std::string foldName(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c));
      ++i;
      continue;
    }
    base::Rune r = base::DecodeRune(s, i);
    base::AppendUTF8(out, static_cast<char32_t>(u_toupper(u_tolower(static_cast<UChar32>(r.cp)))));
    i += static_cast<size_t>(r.size);
  }
  return out;
}

const char* kindName(JValue::Kind k) {
  switch (k) {
    case JValue::Kind::Null: return "null";
    case JValue::Kind::Bool: return "bool";
    case JValue::Kind::Number: return "number";
    case JValue::Kind::String: return "string";
    case JValue::Kind::Array: return "array";
    case JValue::Kind::Object: return "object";
  }
  return "value";
}

class Decoder {
 public:
  Err first;

  struct Field {
    std::string_view key;
    std::function<void(const JValue&)> decode;
  };

  // Decodes an object's members into the fields of one record type.
  void record(const JValue& v, std::string_view structName, std::string_view goType,
              const std::vector<Field>& fields) {
    if (v.kind == JValue::Kind::Null) return;
    if (v.kind != JValue::Kind::Object) return typeError(kindName(v.kind), goType);
    std::string saved = std::exchange(structName_, std::string(structName));
    for (const auto& [name, member] : v.members) {
      const Field* f = find(fields, name);
      if (f == nullptr) continue;
      stack_.emplace_back(f->key);
      f->decode(member);
      stack_.pop_back();
    }
    structName_ = std::move(saved);
  }

  void text(const JValue& v, std::string& out) {
    if (v.kind == JValue::Kind::Null) return;
    if (v.kind != JValue::Kind::String) return typeError(kindName(v.kind), "string");
    out = v.text;
  }

  void boolean(const JValue& v, bool& out) {
    if (v.kind == JValue::Kind::Null) return;
    if (v.kind != JValue::Kind::Bool) return typeError(kindName(v.kind), "bool");
    out = v.boolean;
  }

  void integer(const JValue& v, int64_t& out) {
    if (v.kind == JValue::Kind::Null) return;
    if (v.kind != JValue::Kind::Number) return typeError(kindName(v.kind), "int");
    int64_t n = 0;
    const char* b = v.text.data();
    const char* e = b + v.text.size();
    auto [end, ec] = std::from_chars(b, e, n);
    if (ec != std::errc() || end != e) return typeError("number " + v.text, "int");
    out = n;
  }

  void float32(const JValue& v, float& out) {
    if (v.kind == JValue::Kind::Null) return;
    if (v.kind != JValue::Kind::Number) return typeError(kindName(v.kind), "float32");
    const char* b = v.text.data();
    const char* e = b + v.text.size();
    float f = 0;
    auto [end, ec] = std::from_chars(b, e, f);
    if (ec == std::errc::result_out_of_range) {
      // Underflow rounds towards zero; only overflow is refused.
      double d = 0;
      auto r = std::from_chars(b, e, d);
      if (r.ec == std::errc::result_out_of_range) {
        bool tiny = v.text.find("e-") != std::string::npos || v.text.find("E-") != std::string::npos;
        if (!tiny) return typeError("number " + v.text, "float32");
        d = 0;
      }
      if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
        return typeError("number " + v.text, "float32");
      f = static_cast<float>(d);
    } else if (ec != std::errc() || end != e) {
      return typeError("number " + v.text, "float32");
    }
    out = f;
  }

  // A null list becomes absent; any array replaces the list.
  void textList(const JValue& v, std::vector<std::string>& out) {
    if (v.kind == JValue::Kind::Null) {
      out.clear();
      return;
    }
    if (v.kind != JValue::Kind::Array) return typeError(kindName(v.kind), "[]string");
    std::vector<std::string> list(v.items.size());
    for (size_t i = 0; i < v.items.size(); ++i) text(v.items[i], list[i]);
    out = std::move(list);
  }

  void optionalTextList(const JValue& v, std::optional<std::vector<std::string>>& out) {
    if (v.kind == JValue::Kind::Null) {
      out.reset();
      return;
    }
    if (v.kind != JValue::Kind::Array) return typeError(kindName(v.kind), "[]string");
    std::vector<std::string> list;
    textList(v, list);
    out = std::move(list);
  }

  // Entries are added to what the map already holds.
  void textMap(const JValue& v, std::map<std::string, std::string>& out) {
    if (v.kind == JValue::Kind::Null) {
      out.clear();
      return;
    }
    if (v.kind != JValue::Kind::Object) return typeError(kindName(v.kind), "map[string]string");
    for (const auto& [k, item] : v.members) {
      std::string value;
      text(item, value);
      out[k] = std::move(value);
    }
  }

  template <class T, class F>
  void recordList(const JValue& v, std::vector<T>& out, std::string_view goType, F&& element) {
    if (v.kind == JValue::Kind::Null) {
      out.clear();
      return;
    }
    if (v.kind != JValue::Kind::Array) return typeError(kindName(v.kind), goType);
    std::vector<T> list(v.items.size());
    for (size_t i = 0; i < v.items.size(); ++i) element(v.items[i], list[i]);
    out = std::move(list);
  }

  void typeError(const std::string& value, std::string_view goType) {
    if (first) return;
    std::string path;
    for (const auto& s : stack_) {
      if (!path.empty()) path += ".";
      path += s;
    }
    if (structName_.empty() && path.empty()) {
      first = NewError("json: cannot unmarshal " + value + " into Go value of type " + std::string(goType));
      return;
    }
    first = NewError("json: cannot unmarshal " + value + " into Go struct field " + structName_ + "." + path +
                     " of type " + std::string(goType));
  }

 private:
  static const Field* find(const std::vector<Field>& fields, const std::string& name) {
    for (const auto& f : fields) {
      if (f.key == name) return &f;
    }
    const std::string folded = foldName(name);
    for (const auto& f : fields) {
      if (foldName(f.key) == folded) return &f;
    }
    return nullptr;
  }

  std::string structName_;
  std::vector<std::string> stack_;
};

void decodeProfile(Decoder& d, const JValue& v, AgentProfile& p) {
  d.record(v, "AgentProfile", "config.AgentProfile",
           {
               {"id", [&](const JValue& m) { d.text(m, p.ID); }},
               {"name", [&](const JValue& m) { d.text(m, p.Name); }},
               {"command", [&](const JValue& m) { d.text(m, p.Command); }},
               {"args", [&](const JValue& m) { d.textList(m, p.Args); }},
               {"model", [&](const JValue& m) { d.text(m, p.Model); }},
               {"envKeys", [&](const JValue& m) { d.textList(m, p.EnvKeys); }},
           });
}

void decodeSettings(Decoder& d, const JValue& root, Settings& s) {
  auto& lg = s.Logging;
  auto& up = s.Updates;
  auto& ge = s.General;
  auto& g = s.Git;
  auto& ai = s.AI;
  auto& mcp = s.MCP;
  d.record(root, "Settings", "config.Settings",
           {
               {"version", [&](const JValue& m) { d.integer(m, s.Version); }},
               {"language", [&](const JValue& m) { d.text(m, s.Language); }},
               {"theme", [&](const JValue& m) { d.text(m, s.Theme); }},
               {"accent", [&](const JValue& m) { d.text(m, s.Accent); }},
               {"density", [&](const JValue& m) { d.text(m, s.Density); }},
               {"motion", [&](const JValue& m) { d.text(m, s.Motion); }},
               {"logging",
                [&](const JValue& m) {
                  d.record(m, "LoggingSettings", "config.LoggingSettings",
                           {
                               {"level", [&](const JValue& x) { d.text(x, lg.Level); }},
                               {"maxSizeMB", [&](const JValue& x) { d.integer(x, lg.MaxSizeMB); }},
                               {"maxFiles", [&](const JValue& x) { d.integer(x, lg.MaxFiles); }},
                               {"exportPath", [&](const JValue& x) { d.text(x, lg.ExportPath); }},
                           });
                }},
               {"updates",
                [&](const JValue& m) {
                  d.record(m, "UpdateSettings", "config.UpdateSettings",
                           {
                               {"autoCheck", [&](const JValue& x) { d.boolean(x, up.AutoCheck); }},
                               {"autoDownload", [&](const JValue& x) { d.boolean(x, up.AutoDownload); }},
                           });
                }},
               {"general",
                [&](const JValue& m) {
                  d.record(m, "GeneralSettings", "config.GeneralSettings",
                           {
                               {"openAtLogin", [&](const JValue& x) { d.boolean(x, ge.OpenAtLogin); }},
                               {"globalShortcutEnabled",
                                [&](const JValue& x) { d.boolean(x, ge.GlobalShortcutEnabled); }},
                               {"globalShortcut", [&](const JValue& x) { d.text(x, ge.GlobalShortcut); }},
                               {"closeToTray", [&](const JValue& x) { d.boolean(x, ge.CloseToTray); }},
                               {"paletteRecent", [&](const JValue& x) { d.textList(x, ge.PaletteRecent); }},
                           });
                }},
               {"git",
                [&](const JValue& m) {
                  d.record(m, "GitSettings", "config.GitSettings",
                           {
                               {"binary", [&](const JValue& x) { d.text(x, g.Binary); }},
                               {"pullMode", [&](const JValue& x) { d.text(x, g.PullMode); }},
                               {"diffContext", [&](const JValue& x) { d.integer(x, g.DiffContext); }},
                               {"diffSplit", [&](const JValue& x) { d.boolean(x, g.DiffSplit); }},
                               {"diffWrap", [&](const JValue& x) { d.boolean(x, g.DiffWrap); }},
                               {"diffIgnoreWhitespace", [&](const JValue& x) { d.boolean(x, g.DiffIgnoreWhitespace); }},
                               {"stageAllByDefault", [&](const JValue& x) { d.boolean(x, g.StageAllByDefault); }},
                               {"autoFetchMinutes", [&](const JValue& x) { d.integer(x, g.AutoFetchMinutes); }},
                               {"changesSortMode", [&](const JValue& x) { d.integer(x, g.ChangesSortMode); }},
                               {"changesTreeMode", [&](const JValue& x) { d.boolean(x, g.ChangesTreeMode); }},
                               {"filesSearchMode", [&](const JValue& x) { d.integer(x, g.FilesSearchMode); }},
                               {"historyAll", [&](const JValue& x) { d.boolean(x, g.HistoryAll); }},
                               {"showUntracked", [&](const JValue& x) { d.boolean(x, g.ShowUntracked); }},
                               {"queueWidth", [&](const JValue& x) { d.float32(x, g.QueueWidth); }},
                               {"externalEditor", [&](const JValue& x) { d.text(x, g.ExternalEditor); }},
                               {"repoRailCollapsed", [&](const JValue& x) { d.boolean(x, g.RepoRailCollapsed); }},
                               {"repoTabsCollapsed", [&](const JValue& x) { d.boolean(x, g.RepoTabsCollapsed); }},
                               {"repoTabsHeight", [&](const JValue& x) { d.float32(x, g.RepoTabsHeight); }},
                               {"commitSign", [&](const JValue& x) { d.boolean(x, g.CommitSign); }},
                               {"signingKey", [&](const JValue& x) { d.text(x, g.SigningKey); }},
                               {"signingFormat", [&](const JValue& x) { d.text(x, g.SigningFormat); }},
                               {"openRepos", [&](const JValue& x) { d.textList(x, g.OpenRepos); }},
                               {"pushLargeFileMB", [&](const JValue& x) { d.integer(x, g.PushLargeFileMB); }},
                               {"forgeProviders", [&](const JValue& x) { d.textMap(x, g.ForgeProviders); }},
                           });
                }},
               {"ai",
                [&](const JValue& m) {
                  d.record(m, "AISettings", "config.AISettings",
                           {
                               {"enabled", [&](const JValue& x) { d.boolean(x, ai.Enabled); }},
                               {"command", [&](const JValue& x) { d.text(x, ai.Command); }},
                               {"args", [&](const JValue& x) { d.optionalTextList(x, ai.Args); }},
                               {"model", [&](const JValue& x) { d.text(x, ai.Model); }},
                               {"profiles",
                                [&](const JValue& x) {
                                  d.recordList(x, ai.Profiles, "[]config.AgentProfile",
                                               [&](const JValue& e, AgentProfile& p) { decodeProfile(d, e, p); });
                                }},
                               {"activeProfile", [&](const JValue& x) { d.text(x, ai.ActiveProfile); }},
                               {"commitStyle", [&](const JValue& x) { d.text(x, ai.CommitStyle); }},
                           });
                }},
               {"mcp",
                [&](const JValue& m) {
                  d.record(m, "MCPSettings", "config.MCPSettings",
                           {
                               {"enabled", [&](const JValue& x) { d.boolean(x, mcp.Enabled); }},
                               {"port", [&](const JValue& x) { d.integer(x, mcp.Port); }},
                           });
                }},
               {"onboardingDone", [&](const JValue& m) { d.boolean(m, s.OnboardingDone); }},
           });
}

// [SECTION] Writer

void appendString(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      switch (b) {
        case '"': case '\\': out.push_back('\\'); out.push_back(static_cast<char>(b)); continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        default: break;
      }
      // Control characters and the three HTML-significant bytes are escaped
      // so the file can be pasted into markup safely.
      if (b < 0x20 || b == '<' || b == '>' || b == '&') {
        out += "\\u00";
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0xF]);
        continue;
      }
      out.push_back(static_cast<char>(b));
      continue;
    }
    base::Rune r = base::DecodeRune(s, i);
    if (r.size == 1) {
      out += "\\ufffd";
    } else if (r.cp == 0x2028 || r.cp == 0x2029) {
      out += r.cp == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, static_cast<size_t>(r.size)));
    }
    i += static_cast<size_t>(r.size);
  }
  out.push_back('"');
}

Result<std::string> formatFloat32(float f) {
  if (std::isnan(f)) return NewError("json: unsupported value: NaN");
  if (std::isinf(f)) return NewError(f > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf");
  float a = std::fabs(f);
  bool exp = a != 0 && (a < 1e-6f || a >= 1e21f);
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f, exp ? std::chars_format::scientific : std::chars_format::fixed);
  if (ec != std::errc()) return NewError("json: unsupported value");
  std::string s(buf, end);
  // Exponents are written without a leading zero (1e-7, not 1e-07).
  size_t n = s.size();
  if (exp && n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
  return s;
}

class Writer {
 public:
  std::string out;
  Err err;

  class Object {
   public:
    Object(Writer& w, int depth) : w_(w), depth_(depth) {}
    Object& Text(std::string_view key, std::string_view v, bool omitEmpty = false) {
      if (omitEmpty && v.empty()) return *this;
      open(key);
      appendString(w_.out, v);
      return *this;
    }
    Object& Int(std::string_view key, int64_t v, bool omitEmpty = false) {
      if (omitEmpty && v == 0) return *this;
      open(key);
      w_.out += std::to_string(v);
      return *this;
    }
    Object& Bool(std::string_view key, bool v, bool omitEmpty = false) {
      if (omitEmpty && !v) return *this;
      open(key);
      w_.out += v ? "true" : "false";
      return *this;
    }
    Object& Float(std::string_view key, float v, bool omitEmpty = false) {
      if (omitEmpty && v == 0) return *this;
      open(key);
      auto s = formatFloat32(v);
      if (!s.ok()) {
        if (!w_.err) w_.err = s.error();
        return *this;
      }
      w_.out += *s;
      return *this;
    }
    Object& List(std::string_view key, const std::vector<std::string>& v, bool omitEmpty = false) {
      if (omitEmpty && v.empty()) return *this;
      open(key);
      w_.list(v, depth_ + 1);
      return *this;
    }
    Object& Map(std::string_view key, const std::map<std::string, std::string>& v, bool omitEmpty = false) {
      if (omitEmpty && v.empty()) return *this;
      open(key);
      Object inner(w_, depth_ + 1);
      for (const auto& [k, x] : v) inner.Text(k, x);
      inner.Close();
      return *this;
    }
    Object& Null(std::string_view key) {
      open(key);
      w_.out += "null";
      return *this;
    }
    // Opens a member whose value the caller writes at depth()+1.
    Object Nested(std::string_view key) {
      open(key);
      return Object(w_, depth_ + 1);
    }
    void Member(std::string_view key) { open(key); }
    int depth() const { return depth_; }
    void Close() {
      if (first_) {
        w_.out += "{}";
        return;
      }
      w_.out.push_back('\n');
      w_.indent(depth_);
      w_.out.push_back('}');
    }

   private:
    void open(std::string_view key) {
      w_.out += first_ ? "{\n" : ",\n";
      first_ = false;
      w_.indent(depth_ + 1);
      appendString(w_.out, key);
      w_.out += ": ";
    }
    Writer& w_;
    int depth_;
    bool first_ = true;
  };

  void indent(int depth) { out.append(static_cast<size_t>(depth) * 2, ' '); }

  void list(const std::vector<std::string>& v, int depth) {
    if (v.empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    for (size_t i = 0; i < v.size(); ++i) {
      indent(depth + 1);
      appendString(out, v[i]);
      out += i + 1 < v.size() ? ",\n" : "\n";
    }
    indent(depth);
    out.push_back(']');
  }
};

void writeProfile(Writer& w, const AgentProfile& p, int depth) {
  Writer::Object o(w, depth);
  o.Text("id", p.ID).Text("name", p.Name).Text("command", p.Command).List("args", p.Args);
  o.Text("model", p.Model, true).List("envKeys", p.EnvKeys, true);
  o.Close();
}

}  // namespace

Result<std::string> Encode(const Settings& s) {
  Writer w;
  Writer::Object root(w, 0);
  root.Int("version", s.Version)
      .Text("language", s.Language, true)
      .Text("theme", s.Theme)
      .Text("accent", s.Accent)
      .Text("density", s.Density)
      .Text("motion", s.Motion);
  {
    auto o = root.Nested("logging");
    o.Text("level", s.Logging.Level)
        .Int("maxSizeMB", s.Logging.MaxSizeMB)
        .Int("maxFiles", s.Logging.MaxFiles)
        .Text("exportPath", s.Logging.ExportPath, true);
    o.Close();
  }
  {
    auto o = root.Nested("updates");
    o.Bool("autoCheck", s.Updates.AutoCheck).Bool("autoDownload", s.Updates.AutoDownload);
    o.Close();
  }
  {
    const auto& g = s.General;
    auto o = root.Nested("general");
    o.Bool("openAtLogin", g.OpenAtLogin)
        .Bool("globalShortcutEnabled", g.GlobalShortcutEnabled)
        .Text("globalShortcut", g.GlobalShortcut)
        .Bool("closeToTray", g.CloseToTray)
        .List("paletteRecent", g.PaletteRecent, true);
    o.Close();
  }
  {
    const auto& g = s.Git;
    auto o = root.Nested("git");
    o.Text("binary", g.Binary)
        .Text("pullMode", g.PullMode)
        .Int("diffContext", g.DiffContext)
        .Bool("diffSplit", g.DiffSplit)
        .Bool("diffWrap", g.DiffWrap)
        .Bool("diffIgnoreWhitespace", g.DiffIgnoreWhitespace)
        .Bool("stageAllByDefault", g.StageAllByDefault)
        .Int("autoFetchMinutes", g.AutoFetchMinutes)
        .Int("changesSortMode", g.ChangesSortMode)
        .Bool("changesTreeMode", g.ChangesTreeMode)
        .Int("filesSearchMode", g.FilesSearchMode)
        .Bool("historyAll", g.HistoryAll)
        .Bool("showUntracked", g.ShowUntracked)
        .Float("queueWidth", g.QueueWidth, true)
        .Text("externalEditor", g.ExternalEditor, true)
        .Bool("repoRailCollapsed", g.RepoRailCollapsed, true)
        .Bool("repoTabsCollapsed", g.RepoTabsCollapsed, true)
        .Float("repoTabsHeight", g.RepoTabsHeight, true)
        .Bool("commitSign", g.CommitSign, true)
        .Text("signingKey", g.SigningKey, true)
        .Text("signingFormat", g.SigningFormat, true)
        .List("openRepos", g.OpenRepos, true)
        .Int("pushLargeFileMB", g.PushLargeFileMB, true)
        .Map("forgeProviders", g.ForgeProviders, true);
    o.Close();
  }
  {
    const auto& ai = s.AI;
    auto o = root.Nested("ai");
    o.Bool("enabled", ai.Enabled).Text("command", ai.Command);
    if (ai.Args) {
      o.List("args", *ai.Args);
    } else {
      o.Null("args");
    }
    o.Text("model", ai.Model);
    if (!ai.Profiles.empty()) {
      o.Member("profiles");
      w.out += "[\n";
      for (size_t i = 0; i < ai.Profiles.size(); ++i) {
        w.indent(o.depth() + 2);
        writeProfile(w, ai.Profiles[i], o.depth() + 2);
        w.out += i + 1 < ai.Profiles.size() ? ",\n" : "\n";
      }
      w.indent(o.depth() + 1);
      w.out.push_back(']');
    }
    o.Text("activeProfile", ai.ActiveProfile, true).Text("commitStyle", ai.CommitStyle);
    o.Close();
  }
  {
    auto o = root.Nested("mcp");
    o.Bool("enabled", s.MCP.Enabled).Int("port", s.MCP.Port);
    o.Close();
  }
  root.Bool("onboardingDone", s.OnboardingDone);
  root.Close();
  if (w.err) return w.err;
  w.out.push_back('\n');
  return std::move(w.out);
}

Err Decode(std::string_view data, Settings& into) {
  JValue root;
  if (Err err = Parser(data).Parse(root)) return err;
  Decoder d;
  decodeSettings(d, root, into);
  return d.first;
}

}  // namespace fq::config
