/*
 * Compares the JSON writer's output with literal expected text. One test covers string escapes
 * with the options on and off, one the number forms around the switch to exponents, and one a
 * small document in both layouts. Since whole strings are compared, a changed blank or member
 * order fails as well.
 */
#include "base/json.h"

#include <gtest/gtest.h>

namespace fq::base {
namespace {

TEST(JSONTest, StringsEscapeLikeGo) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", R"("plain")"},
      {"<a&b>", R"("\u003ca\u0026b\u003e")"},
      {"q\"\\", R"("q\"\\")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
      {"\xff", R"("\ufffd")"},
      {"\u2028\u2029", R"("\u2028\u2029")"},
      {"中文", "\"中文\""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(JSONString(in), want) << want;
  // With both options off, '<' passes through and the backspace takes its long form.
  EXPECT_EQ(JSONString("<\b>", {.escapeHTML = false, .shortControls = false}), R"("<\u0008>")");
}

TEST(JSONTest, FloatsUseGoShortestForms) {
  // 1.5e-6 and 1e20 lie just inside the plain range, 1e-7 and 1e21 just outside or on its edge, so
  // a shifted threshold fails one of them.
  const std::pair<double, const char*> cases[] = {
      {300, "300"}, {0.1, "0.1"}, {-2.5, "-2.5"}, {0, "0"},       {1e-7, "1e-7"},
      {1e21, "1e+21"}, {1e20, "100000000000000000000"}, {1.5e-6, "0.0000015"}, {123456789.125, "123456789.125"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(FormatJSONFloat(in), want) << want;
  EXPECT_EQ(FormatJSONFloat32(0.1f), "0.1");
  EXPECT_EQ(FormatJSONFloat32(300.0f), "300");
}

TEST(JSONTest, MarshalIndentLayout) {
  // The ordered type keeps members in the order they are inserted, which the expected text relies
  // on.
  nlohmann::ordered_json j;
  j["version"] = 1;
  j["name"] = "a<b";
  j["list"] = nlohmann::ordered_json::array({1, 2.5, true, nullptr});
  j["empty"] = nlohmann::ordered_json::array();
  j["obj"] = nlohmann::ordered_json::object();
  j["nested"]["k"] = "v";
  EXPECT_EQ(MarshalJSONIndent(j),
            "{\n  \"version\": 1,\n  \"name\": \"a\\u003cb\",\n  \"list\": [\n    1,\n    2.5,\n    true,\n    null\n  ],\n"
            "  \"empty\": [],\n  \"obj\": {},\n  \"nested\": {\n    \"k\": \"v\"\n  }\n}");
  EXPECT_EQ(MarshalJSON(j),
            R"({"version":1,"name":"a\u003cb","list":[1,2.5,true,null],"empty":[],"obj":{},"nested":{"k":"v"}})");
}

}  // namespace
}  // namespace fq::base
