// The scripted protocol peers of src/testing/peers, as installed into the
// build folder by scripts/peers.sh, and the JSON-lines logs they write.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/tool.h"
#include "testing/testing.h"

namespace fq::testing {

struct ScriptedPeer {
  std::string Node;     // the node executable
  std::string Script;   // the peer script
  std::string Missing;  // why the peer cannot run; empty when it can
};

// The scripted agent on the protocol SDK.
inline ScriptedPeer ScriptedAgent() {
  ScriptedPeer p;
  p.Node = platform::LookPath("node");
  const std::filesystem::path dir = BuildDir() / "peers";
  p.Script = (dir / "agent.mjs").string();
  if (p.Node.empty())
    p.Missing = "node is not on the search path";
  else if (!std::filesystem::exists(dir / "node_modules" / "@agentclientprotocol" / "sdk") ||
           !std::filesystem::exists(p.Script))
    p.Missing = "the scripted agent is not installed: run scripts/peers.sh " + BuildDir().string();
  return p;
}

#define FQ_REQUIRE_PEER(peer) \
  if (!(peer).Missing.empty()) GTEST_SKIP() << (peer).Missing

// Every line of a peer's log; a line still being written is skipped.
inline std::vector<nlohmann::json> PeerLog(const std::filesystem::path& file) {
  std::vector<nlohmann::json> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_discarded()) out.push_back(std::move(j));
  }
  return out;
}

// The log's events of one kind, in order.
inline std::vector<nlohmann::json> PeerEvents(const std::filesystem::path& file, const std::string& event) {
  std::vector<nlohmann::json> out;
  for (auto& j : PeerLog(file))
    if (j.value("event", "") == event) out.push_back(std::move(j));
  return out;
}

}  // namespace fq::testing
