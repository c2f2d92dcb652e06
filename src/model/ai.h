// Records of the AI features: streamed agent updates, an agent's permission
// question, what an AI prompt holds, agent set-up, conflict suggestions and
// the change and branch reviews.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"  // BranchReviewReceipt, BranchReviewFingerprint

namespace fq::model {

enum class AIEventKind { Message, Thought, Tool, Plan, Usage, Other };

// The kind the agent client names "message", "thought", "tool", "plan" or "usage".
inline AIEventKind ParseAIEventKind(std::string_view name) {
  if (name == "message") return AIEventKind::Message;
  if (name == "thought") return AIEventKind::Thought;
  if (name == "tool") return AIEventKind::Tool;
  if (name == "plan") return AIEventKind::Plan;
  if (name == "usage") return AIEventKind::Usage;
  return AIEventKind::Other;
}

// One streamed agent update of a running prompt.
struct AIEvent {
  AIEventKind Kind = AIEventKind::Other;
  std::string Text;
  std::string Title;
  std::string Status;
};

struct PermissionOption {
  std::string ID;
  std::string Name;
  std::string Kind;  // the protocol's option kind, such as "reject_once"
};

// An agent's question before it runs a tool.
struct PermissionRequest {
  std::string Title;
  std::string Kind;
  std::vector<std::string> Locations;
  std::vector<PermissionOption> Options;
};

// What a prompt holds and which limits applied.
struct AIScope {
  int Files = 0;
  int Bytes = 0;
  int Binary = 0;
  int Conflicts = 0;
  int Skipped = 0;
  bool Truncated = false;
  int FilesLimit = 0;
  int BytesLimit = 0;
};

// [SECTION] agent set-up

// A known agent program found on the search path.
struct AgentCandidate {
  std::string ID;
  std::string Name;
  std::string Command;  // the path the search found, symlinks kept
  std::vector<std::string> Args;
};

struct AgentModel {
  std::string ConfigID;
  std::string Value;
  std::string Name;
  std::string Description;
};

struct AgentAuthMethod {
  std::string ID;
  std::string Name;
  std::string Description;
  std::string Type;  // "agent", "terminal" or "env_var"
  std::string Link;  // a web address, or empty
  std::vector<std::string> Args;
  std::vector<std::string> Env;
};

// Who answered a test start of an agent command.
struct AgentProbe {
  std::string Name;
  std::string Title;
  std::string Version;
  std::vector<AgentModel> Models;
  std::string Current;  // the model value the new session had selected
  std::vector<AgentAuthMethod> Auth;
  bool NeedsAuth = false;  // no session opens before the user signs in
};

// [SECTION] conflict suggestions

struct ConflictSuggestion {
  std::string BlockID;
  std::string Proposed;  // replaces the whole block, its marker lines included
  std::string Note;
};

struct ConflictAIScope {
  std::string Path;
  int Blocks = 0;
  std::vector<std::string> BlockIDs;
  int Bytes = 0;
  int BytesLimit = 0;
  bool Truncated = false;
  int Skipped = 0;
};

struct ConflictAIReceipt {
  std::string Path;
  std::vector<std::string> BlockIDs;
  std::string Agent;
  std::string Model;
  std::string Digest;  // of the file's text as read for the prompt
  int Bytes = 0;
  std::chrono::system_clock::time_point CreatedAt{};
};

struct ConflictAIOutcome {
  ConflictAIScope Scope;
  ConflictAIReceipt Receipt;
  std::vector<ConflictSuggestion> Suggestions;
  std::vector<std::string> Unparsed;
  std::vector<std::string> Unknown;
  std::vector<std::string> Duplicates;
  bool Unterminated = false;
  std::string Raw;
};

// [SECTION] change review

struct ChangeReview {
  std::string Path;
  std::string Dir;  // "." at the top level
  int Additions = 0;
  int Deletions = 0;
  bool Staged = false;
  bool Unstaged = false;
  bool Untracked = false;
  bool Binary = false;
  bool LFS = false;
  bool Submodule = false;
  // In the order "binary", "secret", "generated", "test-missing", "large".
  std::vector<std::string> Risks;
};

// The rows of one folder, its subfolders not counted.
struct ChangeDir {
  std::string Path;
  int Files = 0;
  int Additions = 0;
  int Deletions = 0;
  int Risky = 0;
};

struct ChangeMap {
  std::vector<ChangeReview> Changes;
  std::vector<ChangeDir> Dirs;
  int Files = 0;
  int Additions = 0;
  int Deletions = 0;
  bool StagedOnly = false;
};

struct ReviewReceiptFile {
  std::string Path;
  std::string Digest;  // of the path, a zero byte and the diff body as sent
  bool Staged = false;
};

struct ReviewReceipt {
  std::string Digest;  // of the whole prompt
  std::vector<ReviewReceiptFile> Files;
  std::string Agent;
  std::string Model;
  int Bytes = 0;
  bool Truncated = false;
  bool StagedOnly = false;
  std::chrono::system_clock::time_point CreatedAt{};
};

struct ReviewOutcome {
  std::string Text;
  AIScope Scope;
  ReviewReceipt Receipt;
};

// [SECTION] branch review

struct BranchReviewCommit {
  std::string Short;
  std::string Author;
  std::string Subject;
};

struct BranchReviewFile {
  std::string Path;
  std::string Status;  // git's name-status letter, "M" when it gave none
  int Additions = 0;
  int Deletions = 0;
  bool Binary = false;
};

struct BranchReviewScope {
  std::string Base;
  std::string BaseOID;
  std::string MergeBase;
  std::string Head;  // "HEAD" when detached
  std::string HeadOID;
  int Commits = 0;
  int CommitsSent = 0;
  std::vector<BranchReviewCommit> CommitList;
  int Files = 0;
  int FilesListed = 0;
  int FilesSent = 0;
  std::vector<BranchReviewFile> FileList;
  int Bytes = 0;
  int BytesLimit = 0;
  bool Truncated = false;
  int Skipped = 0;
};

// A file-and-line reference of the answer, checked against what was sent.
struct BranchReviewFinding {
  std::string Path;
  int Line = 0;
  int EndLine = 0;  // 0 without a range
  std::string Text;
  bool Verified = false;
  std::string Reason;  // "path", "line" or empty
};

struct BranchReviewOutcome {
  std::string Text;
  BranchReviewScope Scope;
  BranchReviewReceipt Receipt;  // empty when the run failed before any answer
  std::vector<BranchReviewFinding> Findings;
  int Unverified = 0;
};

struct BranchReviewBase {
  std::string Ref;
  std::string Kind;  // "upstream", "default", "local" or "remote"
  std::string OID;
};

struct BranchReviewBases {
  std::string Head;  // empty when detached
  std::string Upstream;
  std::string Default;
  std::string Choice;  // the preselected ref, or empty
  std::vector<BranchReviewBase> Options;
};

}  // namespace fq::model
