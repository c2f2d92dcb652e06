// JSON text in the exact form Go's encoding/json writes it: HTML-safe string
// escaping, shortest number forms, and MarshalIndent's layout.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace fq::base {

struct JSONStringOptions {
  // "<", ">" and "&" as \u003c, \u003e and \u0026 (encoding/json's default).
  bool escapeHTML = true;
  // \b and \f in their short forms; otherwise as \u0008 and \u000c.
  bool shortControls = true;
};

// Appends s as a quoted JSON string. Invalid UTF-8 bytes become \ufffd; U+2028
// and U+2029 are always escaped.
void AppendJSONString(std::string& out, std::string_view s, JSONStringOptions opts = {});
std::string JSONString(std::string_view s, JSONStringOptions opts = {});

// A float64 / float32 as encoding/json writes it: shortest round-trip digits,
// exponent form below 1e-6 and from 1e21 on ("1e-7", "1e+21"). NaN and
// infinities, which Go refuses, are written as strings.
std::string FormatJSONFloat(double f);
std::string FormatJSONFloat32(float f);

// json.Marshal: compact, members in document order.
std::string MarshalJSON(const nlohmann::ordered_json& v);
// json.MarshalIndent(v, "", indent); no final line feed. An empty indent
// gives the compact form.
std::string MarshalJSONIndent(const nlohmann::ordered_json& v, std::string_view indent = "  ");

}  // namespace fq::base
