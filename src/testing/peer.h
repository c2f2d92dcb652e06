// A real protocol client from the npm registry (src/testing/peers), run by
// node as a child process and driven one JSON line at a time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

namespace fq::testing {

class NodePeer {
 public:
  // Why the peer script cannot run here (no node, or `npm ci` has not been
  // run in src/testing/peers); empty when it can.
  static std::string Unavailable(const std::string& script);

  // Starts `node src/testing/peers/<script>`; its standard error goes to the
  // test's own, so a failing client explains itself.
  explicit NodePeer(const std::string& script);
  ~NodePeer();
  NodePeer(const NodePeer&) = delete;
  NodePeer& operator=(const NodePeer&) = delete;

  // Sends one command and returns the one line it answers; a test failure and
  // null when the peer ended or did not answer within the limit.
  nlohmann::json Send(const nlohmann::json& cmd, std::chrono::milliseconds limit = std::chrono::seconds(30));

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffered_;
};

}  // namespace fq::testing
