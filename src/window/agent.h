// The agent: commit message suggestions and the agent profiles' secrets.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "model/ai.h"
#include "window/host.h"

namespace fq::window {

struct PermissionOption {
  std::string ID;
  std::string Name;
  std::string Kind;
};

// A commit message suggestion: the message (on failure the reply so far)
// and the number of files its prompt held.
struct CommitSuggestion {
  std::string Message;
  int Files = 0;
};

class AIAPI {
 public:
  virtual ~AIAPI() = default;
  virtual bool Configured() const { return false; }
  virtual Result<model::AIScope> PrepareCommitMessage(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("ai.commit-scope");
  }
  virtual Err GenerateCommitMessage(const ctx::Context&, const std::string& repoID, CommitSuggestion& out) {
    (void)repoID, (void)out;
    return NotConfigured("ai.commit-message");
  }
  virtual Err SetEnvSecret(const std::string& profileID, const std::string& key, const std::string& value) {
    (void)profileID, (void)key, (void)value;
    return NotConfigured("ai.secret");
  }
  virtual Err DeleteEnvSecret(const std::string& profileID, const std::string& key) {
    (void)profileID, (void)key;
    return NotConfigured("ai.secret");
  }
  virtual std::map<std::string, bool> SecretStatus(const std::string& profileID, const std::vector<std::string>& keys) {
    (void)profileID, (void)keys;
    return {};
  }
};

// Offered by an AI service that streams the agent's updates (find it with dynamic_cast).
class AIStreamAPI {
 public:
  virtual ~AIStreamAPI() = default;
  // onEvent runs on a background task, never on the interface thread.
  virtual Err GenerateCommitMessageStream(const ctx::Context&, const std::string& repoID,
                                          const std::function<void(const model::AIEvent&)>& onEvent,
                                          CommitSuggestion& out) = 0;
};

}  // namespace fq::window
