// The agent service of one window: which agent the settings name, its secret
// environment values in the credential store, the cached agent conversation
// with the prompt runner every AI feature goes through, and the commit
// message suggestion.
//
//   ai.cpp         configuration, profile and environment secrets
//   ai_run.cpp     conversations and the prompt runner
//   ai_commit.cpp  commit message prompts, their preparation and cleaning
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "acp/client.h"
#include "apperr/error.h"
#include "config/store.h"
#include "ctx/context.h"
#include "logging/logging.h"
#include "model/ai.h"
#include "model/change.h"
#include "platform/secrets.h"
#include "service/gitareas.h"
#include "window/agent.h"

namespace fq::service {

class KVStore;
struct repoState;

inline constexpr std::chrono::seconds kPromptAttemptLimit{300};
// Each start-up request of an agent ("initialize", "session/new", the model
// choice) on its own.
inline constexpr std::chrono::seconds kAgentStepLimit{60};
inline constexpr std::chrono::seconds kPreparedPromptAge{120};
inline constexpr int kCommitFilesLimit = 40;
inline constexpr int kCommitBytesLimit = 98304;
inline constexpr int kCommitFileBytes = 16384;
// A line feed, "… [truncated] …" (20 bytes in UTF-8).
inline constexpr const char* kTruncationMarker = "\n\u2026 [truncated] \u2026";

// Gives the chosen option id, empty for no answer; `c` ends when the agent
// that asked is closed, and the handler then stops waiting for the user.
using PermissionHandler = std::function<std::string(const ctx::Context& c, const model::PermissionRequest&)>;
using AIEventFunc = std::function<void(const model::AIEvent&)>;

struct aiConversation {
  std::shared_ptr<acp::Client> client;
  std::string sessionID;
  std::string key;
};

struct builtPrompt {
  std::string prompt;
  int files = 0;
  model::AIScope scope;
};

struct preparedPrompt {
  std::string repoID;
  bool staged = false;
  std::string signature;
  std::string fingerprint;
  builtPrompt built;
  std::chrono::steady_clock::time_point at;
};

// The change selection of a commit-message prompt.
struct commitSelection {
  std::shared_ptr<repoState> state;
  std::vector<model::Change> changes;
  bool staged = false;
  model::Worktree status;
};

// A reply of the agent with the number of files its prompt held; on failure
// the text is what arrived before it.
struct AIReply {
  std::string Text;
  int Files = 0;
};

class AI : public window::AIAPI,
           public window::AIStreamAPI,
           public window::AIConflictAPI,
           public window::AIReviewAPI,
           public window::AIBranchReviewAPI {
 public:
  AI(std::shared_ptr<config::Store> cfg, const GitAreas& git, logging::Logger logger, std::string version);
  virtual ~AI();
  AI(const AI&) = delete;
  AI& operator=(const AI&) = delete;

  void SetPermissionHandler(PermissionHandler handler);
  void SetSecretStore(std::shared_ptr<platform::SecretStore> store);
  void SetBranchReviewStore(std::shared_ptr<KVStore> store);

  // Whether a prompt can start: AI is on and a command is set.
  bool Configured() const override;
  Err SetEnvSecret(const std::string& profileID, const std::string& key, const std::string& value) override;
  Err DeleteEnvSecret(const std::string& profileID, const std::string& key) override;
  std::map<std::string, bool> SecretStatus(const std::string& profileID, const std::vector<std::string>& keys) override;

  Result<model::AIScope> PrepareCommitMessage(const ctx::Context& c, const std::string& repoID) override;
  Err GenerateCommitMessage(const ctx::Context& c, const std::string& repoID, AIReply& out);
  Err GenerateCommitMessageStream(const ctx::Context& c, const std::string& repoID, const AIEventFunc& onEvent,
                                  AIReply& out);
  // The window's suggestion: the reply's text as the message.
  Err GenerateCommitMessage(const ctx::Context& c, const std::string& repoID, window::CommitSuggestion& out) override {
    AIReply r;
    Err err = GenerateCommitMessage(c, repoID, r);
    out = {std::move(r.Text), r.Files};
    return err;
  }
  Err GenerateCommitMessageStream(const ctx::Context& c, const std::string& repoID, const AIEventFunc& onEvent,
                                  window::CommitSuggestion& out) override {
    AIReply r;
    Err err = GenerateCommitMessageStream(c, repoID, onEvent, r);
    out = {std::move(r.Text), r.Files};
    return err;
  }

  // Shuts the service down once: the cached agent stops and no new one starts.
  virtual void Close();
  bool closed() const;
  const ctx::Context& lifetime() const { return life_; }

  std::shared_ptr<KVStore> reviewStore;  // branch-review receipts

  // [SECTION] internal (used by the features and their tests)
  std::string command() const;
  std::string activeModel() const;
  acp::Profile profile(const std::string& cwd) const;
  std::vector<std::string> profileEnv(const config::AgentProfile& p) const;
  bool profileHasEnvKey(const std::string& profileID, const std::string& key) const;

  // The one way a feature sends a prompt. Without readPaths the agent may
  // read every file below root; with it (even empty) only those files.
  Err runPrompt(const ctx::Context& c, const std::string& root, const std::string& prompt, const AIEventFunc& onEvent,
                const std::optional<std::vector<std::string>>& readPaths, std::string& text);
  void dropConversation(const std::shared_ptr<aiConversation>& which = nullptr);
  bool stopped() const { return closed(); }

  Result<commitSelection> commitInputs(const ctx::Context& c, const std::string& repoID);
  builtPrompt buildCommitPrompt(const ctx::Context& c, const std::string& repoID, const commitSelection& sel);
  std::optional<builtPrompt> takePrepared(const std::string& repoID, bool staged,
                                          const std::vector<model::Change>& changes, const std::string& fingerprint);

  // Test seams: the length of one prompt attempt, of one start-up request and
  // the clock of prepared prompts.
  std::chrono::steady_clock::duration attemptLimit = kPromptAttemptLimit;
  std::chrono::steady_clock::duration stepLimit = kAgentStepLimit;
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };

 protected:
  Err promptOnce(const ctx::Context& c, const acp::Profile& p, const std::string& prompt, const AIEventFunc& onEvent,
                 const std::optional<std::vector<std::string>>& readPaths, std::string& text);
  Result<std::shared_ptr<aiConversation>> acquire(const ctx::Context& c, const acp::Profile& p);
  std::shared_ptr<platform::SecretStore> secretStore() const;
  Err generateCommitMessage(const ctx::Context& c, const std::string& repoID, const AIEventFunc& onEvent,
                            AIReply& out);

  std::shared_ptr<config::Store> cfg_;
  std::shared_ptr<Git> git_;
  std::shared_ptr<Changes> changes_;
  std::shared_ptr<HistoryArea> history_;
  logging::Logger logger_;
  std::string version_;
  mutable std::mutex setMu_;  // the setters' fields, set once, read on every start
  // Shared with the agents' permission callbacks, which read the handler at
  // the moment of the question and may outlive a dropped conversation.
  struct permissionSlot {
    std::mutex mu;
    PermissionHandler handler;
  };
  std::shared_ptr<permissionSlot> permission_ = std::make_shared<permissionSlot>();
  std::shared_ptr<platform::SecretStore> secrets_;
  ctx::Context life_;
  std::mutex promptMu_;
  mutable std::mutex mu_;
  std::shared_ptr<aiConversation> conv_;
  bool closed_ = false;
  std::mutex prepMu_;
  std::optional<preparedPrompt> prep_;
};

std::shared_ptr<AI> NewAI(std::shared_ptr<config::Store> cfg, const GitAreas& git, logging::Logger logger,
                          std::string version);

// The conversation key: command, arguments, folder, model and the digest of
// the environment, so secret values are never kept in it.
std::string conversationKey(const acp::Profile& p, const std::string& model);
Err mapACPError(const ctx::Context& c, std::string_view op, const Err& err);
std::string changesSignature(const std::vector<model::Change>& changes, bool staged);
std::string cleanCommitMessage(std::string_view reply);
// Cuts `text` to at most `budget` bytes, back to the start of a UTF-8 character.
std::string cutUTF8(std::string_view text, size_t budget);

}  // namespace fq::service
