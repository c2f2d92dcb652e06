// The status line a streamed agent event sets and the text a finished turn leaves.
#include "views/agent/ai_rail_face.h"

#include <gtest/gtest.h>

namespace fq::views {
namespace {

using model::AIEventKind;

// Each row gives the event as kind, text, title and status. An expected empty string means the
// event sets nothing: AIRail::applyAIEvent skips an empty result, so the line shown before stays.
TEST(AgentTurn, StatusLineOfEachEvent) {
  struct Case {
    const char* name;
    model::AIEvent e;
    std::string status;
  } cases[] = {
      {"thought", {AIEventKind::Thought, "  reading the diff \n", "", ""}, "reading the diff"},
      {"blank thought", {AIEventKind::Thought, "  ", "", ""}, ""},
      {"tool title", {AIEventKind::Tool, "ignored", " Read a.txt ", "pending"}, "Read a.txt"},
      {"tool without a title shows its status", {AIEventKind::Tool, "", "  ", " running "}, "running"},
      {"tool with neither", {AIEventKind::Tool, "", "", " "}, ""},
      {"a message streams, it sets no status", {AIEventKind::Message, "text", "title", "status"}, ""},
      {"plan", {AIEventKind::Plan, "step", "", ""}, ""},
      {"usage", {AIEventKind::Usage, "12 tokens", "", ""}, ""},
  };
  // The row's name is printed with a mismatch, and EXPECT_EQ lets the remaining rows run after one
  // fails.
  for (const Case& c : cases) EXPECT_EQ(agentEventStatus(c.e), c.status) << c.name;
}

// A null Err stands for a turn that succeeded. The rows keep an empty string apart from nullopt:
// the draft's completion assigns the first to the suggestion and so empties it, while on the
// second it leaves the suggestion alone.
TEST(AgentTurn, TextAFinishedTurnLeaves) {
  const Err failed = apperr::New(apperr::Kind::AIExited, "ai.test", "agent stopped");
  struct Case {
    const char* name;
    Err err;
    std::string answer, streamed;
    std::optional<std::string> text;
  } cases[] = {
      {"answer trimmed", nullptr, "  feat: add \n", "streamed", "feat: add"},
      {"an empty answer empties what was shown", nullptr, "  ", "streamed", ""},
      {"failure keeps the part of the answer that came", failed, " partial ", "streamed", "partial"},
      {"failure without an answer keeps the streamed text", failed, "", "  streamed \n", "streamed"},
      {"failure with nothing leaves the former text", failed, " ", " ", std::nullopt},
  };
  // The optionals are compared whole, so an empty text where nullopt is expected counts as a
  // mismatch.
  for (const Case& c : cases) EXPECT_EQ(agentTurnText(c.err, c.answer, c.streamed), c.text) << c.name;
}

}  // namespace
}  // namespace fq::views
