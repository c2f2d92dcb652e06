// Go-compatible JSON writing.
#include "base/json.h"

#include <charconv>
#include <cmath>

#include "base/text.h"

namespace fq::base {

namespace {

const char kHex[] = "0123456789abcdef";

void appendU(std::string& out, unsigned v) {
  out += "\\u";
  out += kHex[(v >> 12) & 0xF];
  out += kHex[(v >> 8) & 0xF];
  out += kHex[(v >> 4) & 0xF];
  out += kHex[v & 0xF];
}

// The caller decides tiny and huge in its own float type, and to_chars then finds the shortest
// digits for that same type.
template <class F>
std::string formatFloat(F f, bool tiny, bool huge) {
  // The quotes belong to the returned text, so a caller can append it as a value and the document
  // stays valid JSON.
  if (std::isnan(f)) return "\"NaN\"";
  if (std::isinf(f)) return f > 0 ? "\"+Inf\"" : "\"-Inf\"";
  char buf[64];
  // Zero also counts as tiny, and without this test it would be written as "0e+00".
  bool exp = f != 0 && (tiny || huge);
  auto res = std::to_chars(buf, buf + sizeof buf, f, exp ? std::chars_format::scientific : std::chars_format::fixed);
  std::string s(buf, res.ptr);
  if (exp) {
    // to_chars writes at least two exponent digits, as Go does; Go then trims
    // a negative exponent's leading zero ("e-07" to "e-7").
    size_t n = s.size();
    // For "1e-07" the 'e' is four places from the end, and erasing the zero leaves "1e-7". In
    // "1e-10" the digit after the sign is not zero, and in "1e-100" the 'e' sits further left, so
    // both stay whole.
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
  }
  return s;
}

// Appends v to out and calls itself for nested values. The depth is that of v itself: its members
// go one level deeper and its closing bracket returns to this level. An empty indent selects the
// compact form throughout.
void marshal(std::string& out, const nlohmann::ordered_json& v, std::string_view indent, int depth) {
  auto newline = [&](int d) {
    if (indent.empty()) return;
    out += '\n';
    for (int i = 0; i < d; ++i) out += indent;
  };
  using T = nlohmann::ordered_json::value_t;
  switch (v.type()) {
    case T::null:
    case T::discarded:
      out += "null";
      return;
    case T::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case T::number_integer:
      out += std::to_string(v.get<int64_t>());
      return;
    case T::number_unsigned:
      out += std::to_string(v.get<uint64_t>());
      return;
    case T::number_float:
      out += FormatJSONFloat(v.get<double>());
      return;
    case T::string:
      AppendJSONString(out, v.get_ref<const std::string&>());
      return;
    // Binary data has no JSON form, so it is written as null just like a discarded value.
    case T::binary:
      out += "null";
      return;
    case T::array: {
      // Returning early keeps an empty array as "[]" in the indented layout too, where the line
      // breaks below would otherwise split the brackets.
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        marshal(out, e, indent, depth + 1);
      }
      newline(depth);
      out += ']';
      return;
    }
    case T::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        AppendJSONString(out, it.key());
        out += indent.empty() ? ":" : ": ";
        marshal(out, it.value(), indent, depth + 1);
      }
      newline(depth);
      out += '}';
      return;
    }
  }
}

}  // namespace

// ASCII is handled byte by byte; anything from 0x80 up is decoded as a whole code point, so
// multi-byte characters are copied intact.
void AppendJSONString(std::string& out, std::string_view s, JSONStringOptions opts) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      switch (b) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          if (opts.shortControls) out += "\\b";
          else appendU(out, b);
          break;
        case '\f':
          if (opts.shortControls) out += "\\f";
          else appendU(out, b);
          break;
        case '<':
        case '>':
        case '&':
          if (opts.escapeHTML) appendU(out, b);
          else out += static_cast<char>(b);
          break;
        default:
          // Only controls below 0x20 need an escape here; 0x7f is copied as it stands.
          if (b < 0x20) appendU(out, b);
          else out += static_cast<char>(b);
      }
      ++i;
      continue;
    }
    Rune r = DecodeRune(s, i);
    // The size tells a broken byte from a real U+FFFD in the text, which takes three bytes and is
    // copied unchanged by the last branch.
    if (r.cp == 0xFFFD && r.size == 1) {
      out += "\\ufffd";
    } else if (r.cp == 0x2028 || r.cp == 0x2029) {
      appendU(out, r.cp);
    } else {
      out.append(s.substr(i, static_cast<size_t>(r.size)));
    }
    i += static_cast<size_t>(r.size);
  }
  out += '"';
}

std::string JSONString(std::string_view s, JSONStringOptions opts) {
  std::string out;
  AppendJSONString(out, s, opts);
  return out;
}

std::string FormatJSONFloat(double f) {
  double a = std::fabs(f);
  return formatFloat(f, a < 1e-6, a >= 1e21);
}

// Staying in float matters: 0.1f widened to double would print as 0.10000000149011612 instead of
// 0.1.
std::string FormatJSONFloat32(float f) {
  float a = std::fabs(f);
  return formatFloat(f, a < 1e-6f, a >= 1e21f);
}

std::string MarshalJSON(const nlohmann::ordered_json& v) {
  std::string out;
  marshal(out, v, {}, 0);
  return out;
}

std::string MarshalJSONIndent(const nlohmann::ordered_json& v, std::string_view indent) {
  std::string out;
  marshal(out, v, indent.empty() ? std::string_view() : indent, 0);
  return out;
}

}  // namespace fq::base
