// A lenient JSON reader that keeps raw tokens: member names folded for
// matching, null meaning "leave it", numbers checked against the field's type
// from their literal text, and each value's span in the input.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apperr/error.h"

namespace fq::base {

struct JValue {
  enum class Kind { Null, Bool, Number, String, Array, Object };

  // Defined in the source file, where JValue is complete: implicit ones would
  // be instantiated inside this class, and std::pair<std::string, JValue>
  // needs the complete type (clang with libstdc++ refuses it).
  JValue();
  JValue(const JValue&);
  JValue(JValue&&) noexcept;
  JValue& operator=(const JValue&);
  JValue& operator=(JValue&&) noexcept;
  ~JValue();

  Kind kind = Kind::Null;
  bool boolean = false;
  std::string text;  // a string's value, or a number's literal text
  std::vector<JValue> items;
  std::vector<std::pair<std::string, JValue>> members;
  size_t begin = 0;  // byte span of the value in the parsed input
  size_t end = 0;
};

// Parses exactly one JSON value; anything after it but blanks fails. Invalid
// UTF-8 inside strings becomes U+FFFD.
Err ParseJSON(std::string_view in, JValue& out);
// The raw text of the value `v` parsed from `in`, with the blanks outside
// strings removed.
std::string CompactRaw(std::string_view in, const JValue& v);

// Member names match keys after folding: ASCII upper-cased, other code points
// through lower then upper case (so the Kelvin sign matches "k").
std::string FoldJSONName(std::string_view s);
const char* JSONKindName(JValue::Kind k);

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
    if (v.kind != JValue::Kind::Object) return typeError(JSONKindName(v.kind), goType);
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
    if (v.kind != JValue::Kind::String) return typeError(JSONKindName(v.kind), "string");
    out = v.text;
  }

  void boolean(const JValue& v, bool& out) {
    if (v.kind == JValue::Kind::Null) return;
    if (v.kind != JValue::Kind::Bool) return typeError(JSONKindName(v.kind), "bool");
    out = v.boolean;
  }

  void integer(const JValue& v, int64_t& out) {
    if (v.kind == JValue::Kind::Null) return;
    if (v.kind != JValue::Kind::Number) return typeError(JSONKindName(v.kind), "int");
    int64_t n = 0;
    const char* b = v.text.data();
    const char* e = b + v.text.size();
    auto [end, ec] = std::from_chars(b, e, n);
    if (ec != std::errc() || end != e) return typeError("number " + v.text, "int");
    out = n;
  }

  void float32(const JValue& v, float& out) {
    if (v.kind == JValue::Kind::Null) return;
    if (v.kind != JValue::Kind::Number) return typeError(JSONKindName(v.kind), "float32");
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
    if (v.kind != JValue::Kind::Array) return typeError(JSONKindName(v.kind), "[]string");
    std::vector<std::string> list(v.items.size());
    for (size_t i = 0; i < v.items.size(); ++i) text(v.items[i], list[i]);
    out = std::move(list);
  }

  void optionalTextList(const JValue& v, std::optional<std::vector<std::string>>& out) {
    if (v.kind == JValue::Kind::Null) {
      out.reset();
      return;
    }
    if (v.kind != JValue::Kind::Array) return typeError(JSONKindName(v.kind), "[]string");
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
    if (v.kind != JValue::Kind::Object) return typeError(JSONKindName(v.kind), "map[string]string");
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
    if (v.kind != JValue::Kind::Array) return typeError(JSONKindName(v.kind), goType);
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
    const std::string folded = FoldJSONName(name);
    for (const auto& f : fields) {
      if (FoldJSONName(f.key) == folded) return &f;
    }
    return nullptr;
  }

  std::string structName_;
  std::vector<std::string> stack_;
};

}  // namespace fq::base
