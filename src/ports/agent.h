// The agent: commit message suggestions, diff explanations, agent set-up,
// the agent profiles' secrets, and the optional conflict, change-review and
// branch-review interfaces. A call whose result comes back beside an error
// (the reply so far) fills an out record; the others give a Result.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "model/ai.h"
#include "model/change.h"
#include "ports/host.h"

namespace fq::ports {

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
  std::string Notes;  // what the agent said besides the message (a warning), never part of it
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
  // The known agent programs installed here, in the table's order; never fails.
  virtual std::vector<model::AgentCandidate> DetectAgents() { return {}; }
  // Test-starts the command in the home folder; the agent is stopped again.
  virtual Result<model::AgentProbe> Probe(const ctx::Context&, const std::string& command,
                                          const std::vector<std::string>& args) {
    (void)command, (void)args;
    return NotConfigured("ai.probe");
  }
  virtual Err Authenticate(const ctx::Context&, const std::string& command, const std::vector<std::string>& args,
                           const std::string& methodID) {
    (void)command, (void)args, (void)methodID;
    return NotConfigured("ai.authenticate");
  }
  // `out` is the trimmed explanation; on failure the reply so far.
  virtual Err ExplainDiff(const ctx::Context&, const model::DiffRequest& req, std::string& out) {
    (void)req, (void)out;
    return NotConfigured("ai.explain");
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
  virtual Err ExplainDiffStream(const ctx::Context&, const model::DiffRequest& req,
                                const std::function<void(const model::AIEvent&)>& onEvent, std::string& out) {
    (void)req, (void)onEvent, (void)out;
    return NotConfigured("ai.explain");
  }
};

// Offered by an AI service that suggests conflict resolutions (find it with dynamic_cast).
class AIConflictAPI {
 public:
  virtual ~AIConflictAPI() = default;
  // A failed prompt still fills `out` from the reply so far.
  virtual Err SuggestConflictResolutionStream(const ctx::Context&, const std::string& repoID, const std::string& path,
                                              const std::vector<std::string>& blockIDs,
                                              const std::function<void(const model::AIEvent&)>& onEvent,
                                              model::ConflictAIOutcome& out) {
    (void)repoID, (void)path, (void)blockIDs, (void)onEvent, (void)out;
    return NotConfigured("ai.conflict.suggest");
  }
  // The digest of the file as it is now, to compare with a receipt's.
  virtual Result<std::string> ConflictSuggestionDigest(const ctx::Context&, const std::string& repoID,
                                                       const std::string& path) {
    (void)repoID, (void)path;
    return NotConfigured("ai.conflict.fingerprint");
  }
};

// Offered by an AI service that reviews uncommitted changes (find it with dynamic_cast).
class AIReviewAPI {
 public:
  virtual ~AIReviewAPI() = default;
  virtual Result<model::ChangeMap> ReviewMap(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("ai.review.map");
  }
  // A failed run still fills `out` with the answer so far, scope and receipt.
  virtual Err ReviewChangesStream(const ctx::Context&, const std::string& repoID, const std::vector<std::string>& paths,
                                  const std::function<void(const model::AIEvent&)>& onEvent,
                                  model::ReviewOutcome& out) {
    (void)repoID, (void)paths, (void)onEvent, (void)out;
    return NotConfigured("ai.review");
  }
  // Equal to a receipt's Digest while a review of `paths` would send the same.
  virtual Result<std::string> ReviewFingerprint(const ctx::Context&, const std::string& repoID,
                                                const std::vector<std::string>& paths) {
    (void)repoID, (void)paths;
    return NotConfigured("ai.review.fingerprint");
  }
};

// Offered by an AI service that reviews a branch against a base (find it with dynamic_cast).
class AIBranchReviewAPI {
 public:
  virtual ~AIBranchReviewAPI() = default;
  // On a failure after the range was found, `out` holds the scope so far.
  virtual Err ReviewBranchScope(const ctx::Context&, const std::string& repoID, const std::string& base,
                                model::BranchReviewScope& out) {
    (void)repoID, (void)base, (void)out;
    return NotConfigured("ai.review.branch");
  }
  // A failed run still fills `out` (answer so far, scope, findings; the
  // receipt only when some answer arrived).
  virtual Err ReviewBranchStream(const ctx::Context&, const std::string& repoID, const std::string& base,
                                 const std::function<void(const model::AIEvent&)>& onEvent,
                                 model::BranchReviewOutcome& out) {
    (void)repoID, (void)base, (void)onEvent, (void)out;
    return NotConfigured("ai.review.branch");
  }
  // The last stored receipt of the repository, if any.
  virtual std::optional<model::BranchReviewReceipt> ReviewBranchReceipt(const ctx::Context&,
                                                                        const std::string& repoID) {
    (void)repoID;
    return std::nullopt;
  }
  // Compare with a receipt through Stale.
  virtual Result<model::BranchReviewFingerprint> ReviewBranchFingerprint(const ctx::Context&,
                                                                         const std::string& repoID,
                                                                         const std::string& base) {
    (void)repoID, (void)base;
    return NotConfigured("ai.review.branch");
  }
  virtual Result<model::BranchReviewBases> ReviewBranchBases(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("ai.review.branch");
  }
};

}  // namespace fq::ports
