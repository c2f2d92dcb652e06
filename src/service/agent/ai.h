// The agent service of one window: which agent the settings name, its secret
// environment values in the credential store, the cached agent conversation
// with the prompt runner every AI feature goes through, and the commit
// message suggestion.
//
//   ai.cpp          configuration, profile and environment secrets
//   ai_run.cpp      conversations and the prompt runner
//   ai_commit.cpp   commit message prompts, their preparation and cleaning
//   ai_agents.cpp   agent detection, probe and sign-in
//   ai_explain.cpp  diff explanation
//   ai_conflict.cpp conflict suggestions: prompt, reply parser, receipt
//   ai_review.cpp   change review: map, risk tags, prompt, receipt; reviewIdentity
//   ai_branch.cpp   branch review: range, prompt, findings, receipts, base choices
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "acp/client.h"
#include "apperr/error.h"
#include "config/store.h"
#include "ctx/context.h"
#include "git/runner.h"
#include "logging/logging.h"
#include "model/ai.h"
#include "model/change.h"
#include "model/conflict.h"
#include "model/diff.h"
#include "platform/secrets.h"
#include "service/core/areas.h"
#include "ports/agent.h"

namespace fq::service {

class KVStore;
struct repoState;

inline constexpr std::chrono::seconds kPromptAttemptLimit{300};
// How long after a cancel the agent may take to end the cancelled prompt.
inline constexpr std::chrono::seconds kCancelGrace{5};
// Each start-up request of an agent ("initialize", "session/new", the model
// choice) on its own.
inline constexpr std::chrono::seconds kAgentStepLimit{60};
inline constexpr std::chrono::seconds kPreparedPromptAge{120};
inline constexpr int kCommitFilesLimit = 40;
inline constexpr int kCommitBytesLimit = 98304;
inline constexpr int kCommitFileBytes = 16384;
// A line feed, "… [truncated] …" (20 bytes in UTF-8).
inline constexpr const char* kTruncationMarker = "\n\u2026 [truncated] \u2026";

inline constexpr std::chrono::seconds kProbeLimit{30};
inline constexpr std::chrono::seconds kAuthenticateLimit{180};
inline constexpr int kExplainBytesLimit = 98304;
inline constexpr int kConflictBlocksLimit = 24;
inline constexpr int kConflictBytesLimit = 65536;
inline constexpr int kConflictSectionBytes = 24576;
inline constexpr int kReviewLargeLines = 400;
inline constexpr int kBranchCommitsLimit = 5000;
inline constexpr int kBranchCommitsSent = 20;
inline constexpr int kBranchFilesListed = 120;
inline constexpr int kBranchMatchesLimit = 200;
inline constexpr int kBranchRangeLines = 500;
inline constexpr size_t kBranchContextBytes = 240;
inline constexpr int kBranchBasesLimit = 60;
inline constexpr const char* kBranchReceiptKey = "ai.branchReview.";

// Gives the chosen option id, empty for no answer; `c` ends when the agent
// that asked is closed, and the handler then stops waiting for the user.
using PermissionHandler = std::function<std::string(const ctx::Context& c, const model::PermissionRequest&)>;
using AIEventFunc = std::function<void(const model::AIEvent&)>;

// The cached agent; each prompt opens a session of its own on it.
struct aiConversation {
  std::shared_ptr<acp::Client> client;
  std::string sessionID;  // of the latest prompt
  std::string key;
  // When a prompt of it was cancelled; the agent must have ended that prompt
  // before it takes another.
  std::optional<std::chrono::steady_clock::time_point> cancelledAt;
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

// One conflict block as it goes into the prompt.
struct conflictPromptBlock {
  std::string ID;
  int StartLine = 0;
  std::string Ours;
  std::string Theirs;
  std::string Base;
  std::string ContextBefore;
  std::string ContextAfter;
};

struct conflictFenceLine {
  std::string id;    // as written
  std::string kind;  // "begin" or "end"
};

struct conflictParse {
  std::vector<model::ConflictSuggestion> Suggestions;
  std::vector<std::string> Unparsed;
  std::vector<std::string> Unknown;
  std::vector<std::string> Duplicates;
  bool Unterminated = false;
};

struct reviewPrompt {
  std::string prompt;
  std::vector<model::ReviewReceiptFile> files;
  model::AIScope scope;
};

// The resolved range of a branch review.
struct branchReviewInput {
  std::string root;
  std::string head;
  std::string headOID;
  std::string baseRef;
  std::string baseOID;
  std::string mergeBase;
  int64_t commits = 0;
  bool commitsCapped = false;
  std::vector<model::BranchReviewCommit> commitList;
  int64_t files = 0;
  bool filesCapped = false;
  std::vector<model::BranchReviewFile> fileList;
};

struct branchReviewSection {
  std::string text;
  std::set<int> lines;  // old- and new-side numbers of the sent hunks
  bool hasLines = false;
  bool cut = false;
};

struct branchReviewPrompt {
  std::string prompt;
  model::BranchReviewScope scope;
  std::map<std::string, std::set<int>> lines;  // per sent file with at least one hunk
  std::vector<std::string> sent;               // the files with a diff section, in order
};

// A reply of the agent with the number of files its prompt held; on failure
// the text is what arrived before it.
struct AIReply {
  std::string Text;
  int Files = 0;
  // What the agent wrote before its answer (a warning, its plan), kept apart.
  std::string Notes;
};

class AI : public ports::AIAPI,
           public ports::AIStreamAPI,
           public ports::AIConflictAPI,
           public ports::AIReviewAPI,
           public ports::AIBranchReviewAPI {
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
  Err GenerateCommitMessage(const ctx::Context& c, const std::string& repoID, ports::CommitSuggestion& out) override {
    AIReply r;
    Err err = GenerateCommitMessage(c, repoID, r);
    out = {std::move(r.Text), r.Files, std::move(r.Notes)};
    return err;
  }
  Err GenerateCommitMessageStream(const ctx::Context& c, const std::string& repoID, const AIEventFunc& onEvent,
                                  ports::CommitSuggestion& out) override {
    AIReply r;
    Err err = GenerateCommitMessageStream(c, repoID, onEvent, r);
    out = {std::move(r.Text), r.Files, std::move(r.Notes)};
    return err;
  }

  // [SECTION] agent set-up (ai_agents.cpp)
  std::vector<model::AgentCandidate> DetectAgents() override;
  Result<model::AgentProbe> Probe(const ctx::Context& c, const std::string& command,
                                  const std::vector<std::string>& args) override;
  Err Authenticate(const ctx::Context& c, const std::string& command, const std::vector<std::string>& args,
                   const std::string& methodID) override;

  // [SECTION] features
  Err ExplainDiff(const ctx::Context& c, const model::DiffRequest& req, std::string& out) override;
  Err ExplainDiffStream(const ctx::Context& c, const model::DiffRequest& req, const AIEventFunc& onEvent,
                        std::string& out) override;
  Err SuggestConflictResolutionStream(const ctx::Context& c, const std::string& repoID, const std::string& path,
                                      const std::vector<std::string>& blockIDs, const AIEventFunc& onEvent,
                                      model::ConflictAIOutcome& out) override;
  Result<std::string> ConflictSuggestionDigest(const ctx::Context& c, const std::string& repoID,
                                               const std::string& path) override;
  Result<model::ChangeMap> ReviewMap(const ctx::Context& c, const std::string& repoID) override;
  Err ReviewChangesStream(const ctx::Context& c, const std::string& repoID, const std::vector<std::string>& paths,
                          const AIEventFunc& onEvent, model::ReviewOutcome& out) override;
  Result<std::string> ReviewFingerprint(const ctx::Context& c, const std::string& repoID,
                                        const std::vector<std::string>& paths) override;
  Err ReviewBranchScope(const ctx::Context& c, const std::string& repoID, const std::string& base,
                        model::BranchReviewScope& out) override;
  Err ReviewBranchStream(const ctx::Context& c, const std::string& repoID, const std::string& base,
                         const AIEventFunc& onEvent, model::BranchReviewOutcome& out) override;
  std::optional<model::BranchReviewReceipt> ReviewBranchReceipt(const ctx::Context& c,
                                                                const std::string& repoID) override;
  Result<model::BranchReviewFingerprint> ReviewBranchFingerprint(const ctx::Context& c, const std::string& repoID,
                                                                 const std::string& base) override;
  Result<model::BranchReviewBases> ReviewBranchBases(const ctx::Context& c, const std::string& repoID) override;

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
  // The environment of the saved profile that runs exactly `command` with
  // `args` (the active one first); none when no profile does.
  std::vector<std::string> savedProfileEnv(const std::string& command, const std::vector<std::string>& args) const;
  bool profileHasEnvKey(const std::string& profileID, const std::string& key) const;

  // The one way a feature sends a prompt. Without readPaths the agent may
  // read every file below root; with it (even empty) only those files.
  // `messages`, when given, gets the agent's separate messages (the last its
  // answer); `text` holds them all, a blank line between two.
  Err runPrompt(const ctx::Context& c, const std::string& root, const std::string& prompt, const AIEventFunc& onEvent,
                const std::optional<std::vector<std::string>>& readPaths, std::string& text,
                std::vector<std::string>* messages = nullptr);
  void dropConversation(const std::shared_ptr<aiConversation>& which = nullptr);
  bool stopped() const { return closed(); }

  Result<commitSelection> commitInputs(const ctx::Context& c, const std::string& repoID);
  builtPrompt buildCommitPrompt(const ctx::Context& c, const std::string& repoID, const commitSelection& sel);
  std::optional<builtPrompt> takePrepared(const std::string& repoID, bool staged,
                                          const std::vector<model::Change>& changes, const std::string& fingerprint);

  // The agent's name (the command's last element, "." without one) and the
  // model that every AI receipt names.
  std::pair<std::string, std::string> reviewIdentity() const;
  std::vector<model::AgentAuthMethod> authMethods(const std::vector<acp::AuthMethod>& in) const;
  Err explainDiff(const ctx::Context& c, const model::DiffRequest& req, const AIEventFunc& onEvent, std::string& out);
  model::ReviewReceiptFile appendReviewDiff(const ctx::Context& c, const std::string& repoID, const model::Change& ch,
                                            bool staged, std::string& buffer, model::AIScope& scope);
  reviewPrompt buildReviewPrompt(const ctx::Context& c, const std::string& repoID, const commitSelection& sel,
                                 const std::vector<model::Change>& selected);
  model::ReviewReceipt reviewReceipt(const std::string& prompt, std::vector<model::ReviewReceiptFile> files,
                                     bool stagedOnly, const model::AIScope& scope) const;
  Result<branchReviewInput> branchReviewInputs(const ctx::Context& c, const std::string& repoID,
                                               const std::string& base);
  Err branchReviewDiffSection(const ctx::Context& c, const std::string& repoID, const branchReviewInput& in,
                              const model::BranchReviewFile& f, branchReviewSection& out);
  Err buildBranchReviewPrompt(const ctx::Context& c, const std::string& repoID, const branchReviewInput& in,
                              branchReviewPrompt& out);
  void saveBranchReviewReceipt(const std::string& repoID, const model::BranchReviewReceipt& r);
  std::shared_ptr<KVStore> branchReviewStore() const;

  // Test seams: the length of one prompt attempt, of one start-up request and
  // the clock of prepared prompts.
  std::chrono::steady_clock::duration attemptLimit = kPromptAttemptLimit;
  std::chrono::steady_clock::duration stepLimit = kAgentStepLimit;
  std::chrono::steady_clock::duration cancelGrace = kCancelGrace;
  // The whole of a probe and of a sign-in.
  std::chrono::steady_clock::duration probeLimit = kProbeLimit;
  std::chrono::steady_clock::duration authLimit = kAuthenticateLimit;
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };

 protected:
  Err promptOnce(const ctx::Context& c, const acp::Profile& p, const std::string& prompt, const AIEventFunc& onEvent,
                 const std::optional<std::vector<std::string>>& readPaths, std::string& text,
                 std::vector<std::string>* messages);
  Result<std::shared_ptr<aiConversation>> acquire(const ctx::Context& c, const acp::Profile& p);
  // Whether the cached agent may take the next prompt: alive, and it ended
  // the last prompt that was cancelled.
  bool reusable(aiConversation& conv);
  // A new session on the agent for one prompt, with the configured model.
  Err openSession(const ctx::Context& c, const acp::Profile& p, aiConversation& conv);
  // An agent of its own for a probe or sign-in, under `c`; it may read nothing.
  Result<std::shared_ptr<acp::Client>> startShortAgent(const ctx::Context& c, const std::string& command,
                                                       const std::vector<std::string>& args);
  std::shared_ptr<platform::SecretStore> secretStore() const;
  Err generateCommitMessage(const ctx::Context& c, const std::string& repoID, const AIEventFunc& onEvent,
                            AIReply& out);

  std::shared_ptr<config::Store> cfg_;
  std::shared_ptr<Git> git_;
  std::shared_ptr<Changes> changes_;
  std::shared_ptr<HistoryArea> history_;
  std::shared_ptr<Operations> operations_;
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
// The hunks of a display diff as the prompts send them: each header, then
// each line with its kind character.
std::string diffText(const model::Diff& d);

// [SECTION] agent set-up
std::string findAgentCommand(const std::string& name);
bool isCursorCLI(const std::string& path);
std::string agentDedupeKey(const std::string& path, const std::vector<std::string>& args);
// A web address without blanks or control characters.
bool safeSignInLink(std::string_view link);

// [SECTION] explanation
std::string buildExplainPrompt(const std::string& path, const std::string& diff);

// [SECTION] conflict suggestions
std::string conflictDigest(std::string_view text);
Result<std::vector<model::ConflictBlock>> selectConflictBlocks(const std::vector<model::ConflictBlock>& blocks,
                                                               const std::vector<std::string>& selected);
int conflictBlockEndIndex(const model::ConflictBlock& b);
std::pair<std::string, std::string> conflictBlockContext(std::string_view text, const model::ConflictBlock& b);
std::string conflictPromptSection(const conflictPromptBlock& b);
std::pair<std::string, model::ConflictAIScope> buildConflictAIPrompt(const std::string& path,
                                                                    const std::vector<conflictPromptBlock>& blocks);
std::optional<conflictFenceLine> conflictFence(std::string_view line);
// The note of the body's first line and the proposed text.
std::pair<std::string, std::string> splitConflictNote(std::string_view body);
conflictParse parseConflictSuggestions(std::string_view reply, const std::vector<std::string>& requested);

// [SECTION] change review
bool looksSecretPath(std::string_view path);
bool looksGeneratedPath(std::string_view path);
bool isSourcePath(std::string_view path);
std::vector<std::string> testCandidates(std::string_view path);
std::vector<std::string> reviewRisks(const std::set<std::string>& candidates, const model::Change& ch);
Result<std::vector<model::Change>> selectChanges(const std::vector<model::Change>& candidates,
                                                 const std::vector<std::string>& paths);

// [SECTION] branch review
std::optional<std::string> branchReviewResolve(const ctx::Context& c, const git::Runner& r, const std::string& ref);
Err branchReviewCancelled(const ctx::Context& c);
// One line, white space collapsed, cut to `limit` bytes at a character boundary.
std::string branchReviewOneLine(std::string_view text, size_t limit);
Result<std::pair<int64_t, bool>> branchReviewCommitCount(const ctx::Context& c, const git::Runner& r,
                                                        const std::string& mergeBase, const std::string& head);
std::map<std::string, std::string> branchReviewFileStatus(const ctx::Context& c, const git::Runner& r,
                                                          const std::string& mergeBase, const std::string& head);
Err branchReviewFiles(const ctx::Context& c, const git::Runner& r, branchReviewInput& in);
std::string branchReviewDigest(const std::string& baseOID, const std::string& headOID, const std::string& prompt);
std::string branchReviewContextText(std::string_view answer, size_t start, size_t end);
std::pair<std::vector<model::BranchReviewFinding>, int> branchReviewFindings(
    std::string_view answer, const std::map<std::string, std::set<int>>& lineSets,
    const std::vector<std::string>& sent);
std::optional<model::BranchReviewReceipt> decodeBranchReviewReceipt(std::string_view value);
std::vector<model::BranchReviewBase> branchReviewSortedRefs(std::vector<model::BranchReviewBase> options);
std::string branchReviewDefault(const ctx::Context& c, const git::Runner& r, const std::string& head);

}  // namespace fq::service
