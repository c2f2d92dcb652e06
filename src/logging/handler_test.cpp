/*
 * Drives the JSON and text handlers with hand-made records and compares the lines they pass to an
 * in-memory writer. The fan-out is tested with one handler of each kind, to show that both outputs
 * share a time stamp, a failure of the first and a change of level.
 */
#include "logging/handler.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <regex>

namespace fq::logging {
namespace {

// Stores each Write call as one element, so one record is one element. Setting fail makes later
// calls return an error and store nothing.
class LineWriter final : public Writer {
 public:
  Result<size_t> Write(std::string_view b) override {
    if (fail) return NewError("disk full");
    lines.emplace_back(b);
    return b.size();
  }
  std::vector<std::string> lines;
  bool fail = false;
};

// As a default argument, current() is evaluated at the call, so the record carries the caller's
// line. The time stays empty for the handler to fill in.
Record makeRecord(Level level, std::string msg, Attrs attrs,
                  std::source_location loc = std::source_location::current()) {
  Record r;
  r.level = level;
  r.msg = std::move(msg);
  r.attrs = std::move(attrs);
  r.source = loc;
  return r;
}

TEST(JSONHandlerTest, WritesMembersInFixedOrderThenAttributesInCallOrder) {
  auto out = std::make_shared<LineWriter>();
  JSONHandler h(out, std::make_shared<LevelVar>());
  // Taken once and passed in, so that the source members can be compared with known values.
  auto loc = std::source_location::current();
  Err cause = NewError("boom <&>");
  // 1 << 63 is one more than the largest signed 64-bit number, so it shows that unsigned values
  // keep their sign. The two milliseconds come out as 2000000, a count of nanoseconds.
  ASSERT_FALSE(h.Handle(makeRecord(Level::Warn, "task \"x\" failed",
                                   {{"op", "mcp.start"}, {"err", cause}, {"n", 3}, {"ok", true},
                                    {"ms", std::chrono::milliseconds(2)}, {"ratio", 0.5}, {"big", uint64_t{1} << 63}},
                                   loc)));
  ASSERT_EQ(out->lines.size(), 1u);
  const std::string& line = out->lines[0];
  ASSERT_EQ(line.back(), '\n');
  // The first line feed is also the last character, so the record fills exactly one line.
  EXPECT_EQ(line.find('\n'), line.size() - 1);

  // ordered_json keeps members as they stand in the text; plain json would sort them and hide a
  // wrong order.
  auto j = nlohmann::ordered_json::parse(line);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"time", "level", "source", "msg", "op", "err", "n", "ok", "ms", "ratio", "big"}));
  EXPECT_EQ(j["level"], "WARN");
  EXPECT_EQ(j["msg"], "task \"x\" failed");
  EXPECT_EQ(j["source"]["file"], loc.file_name());
  EXPECT_EQ(j["source"]["function"], loc.function_name());
  EXPECT_EQ(j["source"]["line"], loc.line());
  EXPECT_EQ(j["err"], "boom <&>");
  EXPECT_EQ(j["n"], 3);
  EXPECT_EQ(j["ok"], true);
  EXPECT_EQ(j["ms"], 2000000);
  EXPECT_EQ(j["big"], uint64_t{1} << 63);
  // Looks at the raw line, since a parsed number no longer shows how it was written.
  EXPECT_NE(line.find("\"ratio\":0.5"), std::string::npos);
  // Local RFC 3339 with exactly three fraction digits and an offset or Z.
  EXPECT_TRUE(std::regex_match(j["time"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d))")))
      << j["time"];
  // The log encoder leaves < > & alone but escapes control characters.
  EXPECT_NE(line.find("boom <&>"), std::string::npos);
}

TEST(JSONHandlerTest, EscapesControlsAndInvalidUTF8) {
  auto out = std::make_shared<LineWriter>();
  JSONHandler h(out, std::make_shared<LevelVar>());
  // The length 8 is five single bytes, "a", line feed, "b", 0x01 and 0xff, plus three for U+2028
  // in UTF-8. 0xff can never occur in UTF-8.
  ASSERT_FALSE(h.Handle(makeRecord(Level::Info, std::string("a\nb\x01\xff\u2028", 8), {})));
  EXPECT_NE(out->lines[0].find(R"("msg":"a\nb\u0001\ufffd\u2028")"), std::string::npos) << out->lines[0];
}

TEST(TextHandlerTest, QuotesOnlyWhatNeedsIt) {
  auto out = std::make_shared<LineWriter>();
  TextHandler h(out, std::make_shared<LevelVar>());
  Record r = makeRecord(Level::Error, "background task failed",
                        {{"op", "mcp.start"}, {"err", NewError("bind: address in use")}, {"path", "C:\\x"},
                         {"empty", ""}, {"eq", "a=b"}, {"n", -7}, {"f", 1e6}, {"g", 0.25}});
  // A fixed time makes it possible to compare the whole line.
  r.time = "2024-01-02T03:04:05.006+01:00";
  ASSERT_FALSE(h.Handle(r));
  // Blanks, an empty value and "=" bring quotes, while the backslash and the colon in the path do
  // not. 1e6 reaches the exponent form and 0.25 does not.
  EXPECT_EQ(out->lines[0],
            "time=2024-01-02T03:04:05.006+01:00 level=ERROR msg=\"background task failed\" op=mcp.start "
            "err=\"bind: address in use\" path=C:\\x empty=\"\" eq=\"a=b\" n=-7 f=1e+06 g=0.25\n");
}

TEST(FanoutHandlerTest, FileFailureStopsTheCopy) {
  auto level = std::make_shared<LevelVar>();
  auto file = std::make_shared<LineWriter>();
  auto err = std::make_shared<LineWriter>();
  // The order of the list matters: the file comes first, so its failure can hold back the second
  // output.
  FanoutHandler fan({std::make_shared<JSONHandler>(file, level), std::make_shared<TextHandler>(err, level)});

  ASSERT_FALSE(fan.Handle(makeRecord(Level::Info, "one", {})));
  ASSERT_EQ(file->lines.size(), 1u);
  ASSERT_EQ(err->lines.size(), 1u);
  // Both outputs carry the same moment.
  auto t = nlohmann::json::parse(file->lines[0])["time"].get<std::string>();
  // The stamp taken from the JSON line must open the text line; rfind with position 0 accepts a
  // match only at the start.
  EXPECT_EQ(err->lines[0].rfind("time=" + t + " ", 0), 0u);

  file->fail = true;
  Err e = fan.Handle(makeRecord(Level::Info, "two", {}));
  // The writer's error comes back through both handlers unchanged.
  EXPECT_EQ(e.Text(), "disk full");
  // Still just the line of "one": the second record never got to the error stream.
  EXPECT_EQ(err->lines.size(), 1u);
}

TEST(FanoutHandlerTest, LevelChangeAppliesToBothOutputs) {
  // Both handlers hold this same object, so one Set reaches both without building the logger
  // again.
  auto level = std::make_shared<LevelVar>(Level::Info);
  auto file = std::make_shared<LineWriter>();
  auto err = std::make_shared<LineWriter>();
  Logger log(std::make_shared<FanoutHandler>(
      std::vector<std::shared_ptr<Handler>>{std::make_shared<JSONHandler>(file, level),
                                            std::make_shared<TextHandler>(err, level)}));
  log.Debug("hidden");
  log.Info("shown");
  level->Set(Level::Warn);
  log.Info("dropped");
  log.Warn("kept");
  // Of the four records, "hidden" falls below Info and "dropped" below Warn, which leaves "shown"
  // and "kept".
  ASSERT_EQ(file->lines.size(), 2u);
  ASSERT_EQ(err->lines.size(), 2u);
  EXPECT_NE(file->lines[1].find("\"msg\":\"kept\""), std::string::npos);
  EXPECT_NE(err->lines[1].find("msg=kept"), std::string::npos);
}

}  // namespace
}  // namespace fq::logging
