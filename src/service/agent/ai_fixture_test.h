// Test support of the AI features: a window's AI service over a throw-away
// repository, the scripted agent as its profile, and a log that keeps every
// record's text.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service/agent/ai.h"
#include "service/assembly/fixture_test.h"
#include "service/core/git.h"
#include "service/repositories/repositories.h"
#include "testing/gitrepo.h"
#include "testing/peers.h"
#include "testing/testing.h"

namespace fq::service::testsupport {

// Every record as "msg key=value ...", string and number values written out.
class aiCaptureLog final : public logging::Handler {
 public:
  bool Enabled(logging::Level) const override { return true; }
  Err Handle(const logging::Record& r) override {
    std::lock_guard lock(mu);
    std::string line = r.msg;
    for (const auto& a : r.attrs) {
      line += " " + a.key + "=";
      if (auto* s = std::get_if<std::string>(&a.value))
        line += *s;
      else if (auto* i = std::get_if<int64_t>(&a.value))
        line += std::to_string(*i);
      else if (auto* u = std::get_if<uint64_t>(&a.value))
        line += std::to_string(*u);
    }
    lines.push_back(line);
    return nullptr;
  }
  std::vector<std::string> all() {
    std::lock_guard lock(mu);
    return lines;
  }
  // The first record whose text starts with `msg`, or "".
  std::string find(std::string_view msg) {
    for (const auto& l : all())
      if (l.rfind(msg, 0) == 0) return l;
    return {};
  }
  std::mutex mu;
  std::vector<std::string> lines;
};

class AIFeatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    peer = fq::testing::ScriptedAgent();
    cfg = std::make_shared<config::Store>((tmp.path() / "settings.json").string(), logging::Logger{});
    git = std::make_shared<Git>(cfg, GitDeps{}, logging::Logger{});
    areas = NewGitAreas(git);
    ai = NewAI(cfg, areas, logging::Logger(logs), "9.9.9");
    ai->SetBranchReviewStore(kv);
    ai->attemptLimit = std::chrono::seconds(30);
  }
  void TearDown() override { ai->Close(); }

  // One profile running the scripted agent with `extra` arguments.
  void configure(std::vector<std::string> extra = {}, std::string model = "") {
    std::vector<std::string> args{peer.Script, "--log", log.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_OK(cfg->Update([&](config::Settings& st) {
      st.AI.Enabled = true;
      st.AI.Profiles = {config::AgentProfile{"p1", "Scripted", peer.Node, args, model, {}}};
      return Err();
    }).second);
  }
  // The arguments that make the agent answer `text`, read from a file.
  std::vector<std::string> reply(const std::string& text) {
    const auto file = tmp / ("reply" + std::to_string(++replies) + ".txt");
    std::ofstream(file, std::ios::binary) << text;
    return {"--reply-file", file.string()};
  }
  std::string open() {
    auto opened = Repositories(git).Open(ctx::Background(), repo.Str());
    EXPECT_TRUE(opened.ok()) << opened.error().Text();
    return opened.ok() ? opened->ID : std::string();
  }
  std::vector<nlohmann::json> prompts() { return fq::testing::PeerEvents(log, "prompt"); }
  std::string lastPrompt() {
    auto p = prompts();
    return p.empty() ? std::string() : p.back()["text"].get<std::string>();
  }
  // The paths of the agent's read requests (--try-read) that were answered.
  std::vector<std::string> readsAllowed() {
    std::vector<std::string> out;
    for (const auto& e : fq::testing::PeerEvents(log, "read"))
      if (e.contains("ok")) out.push_back(e.value("path", ""));
    return out;
  }

  fq::testing::ScriptedPeer peer;
  fq::testing::TempDir tmp;
  std::filesystem::path log = tmp / "peer.log";
  fq::testing::GitRepo repo;
  std::shared_ptr<config::Store> cfg;
  std::shared_ptr<Git> git;
  GitAreas areas;
  std::shared_ptr<aiCaptureLog> logs = std::make_shared<aiCaptureLog>();
  std::shared_ptr<MemKV> kv = std::make_shared<MemKV>();
  std::shared_ptr<AI> ai;
  int replies = 0;
};

}  // namespace fq::service::testsupport
