// Records of commits, remotes, branches, merges and stashes as requests and results.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"

namespace fq::model {

struct CommitRequest {
  std::string RepoID;
  std::string Message;
  bool Amend = false;
  bool Signoff = false;
  bool StageAll = false;
  bool NoVerify = false;
};

struct Commit {
  std::string Hash;
  std::string Short;
  std::string Subject;
  int Files = 0;
  // For an amend: the commit it replaced, so an undo can return the branch to
  // it instead of dropping the whole commit.
  std::string Amended;
};

struct PushApproval {
  std::string Token;
};

// What a push sends: a branch, HEAD to a named branch, one tag or all tags.
enum class PushKind { Branch, Head, Tag, Tags, Unknown };
// The kind a push target's text names ("branch", "head", "tag", "tags"); the
// text is what an approval token holds and a caller sends, so it stays text.
inline PushKind ParsePushKind(std::string_view kind) {
  if (kind == "branch") return PushKind::Branch;
  if (kind == "head") return PushKind::Head;
  if (kind == "tag") return PushKind::Tag;
  if (kind == "tags") return PushKind::Tags;
  return PushKind::Unknown;
}

struct PushTarget {
  std::string Kind;  // as ParsePushKind reads it
  std::string Remote;
  std::string Branch;
  std::string Tag;
  bool SetUpstream = false;
  bool ForceWithLease = false;

  friend bool operator==(const PushTarget&, const PushTarget&) = default;
};

// A scanned push waiting for its confirmation. Head is the commit that would
// be pushed, or the "tags:" fingerprint of an all-tags push; Approval is set
// only for a clean report.
struct PushPlan {
  std::string RepoID;
  PushTarget Target;
  PushPreflight Report;
  std::string Head;
  PushApproval Approval;
};

// What the user confirmed in the preflight dialog.
struct PushConfirm {
  std::string Phrase;
  bool AcceptWarnings = false;
};

struct SyncRequest {
  std::string RepoID;
  std::string Remote;
  std::string Branch;
  bool SetUpstream = false;
  bool ForceWithLease = false;
  PushApproval Approval;
};

struct BranchRequest {
  std::string RepoID;
  std::string Name;
  std::string Start;
  std::string NewName;
  bool Delete = false;
  bool Force = false;
};

// What git's safe delete of a local branch would find: the tip, the ref it
// must be merged into (its upstream, or HEAD when it has none) and whether it is.
struct BranchMergeState {
  std::string Hash;
  std::string Target;  // "origin/topic", "main", or "HEAD" when detached
  bool Merged = false;
};

struct Branch {
  std::string Name;
  std::string Hash;
  std::string Upstream;
  bool Current = false;
  bool Remote = false;
  std::chrono::system_clock::time_point Time{};  // zero when unknown
  std::string LastSubject;
  int Ahead = 0;
  int Behind = 0;
};

struct MergePreview {
  std::string Target;
  std::string Source;
  std::string Base;
  int Ahead = 0;   // only in Source
  int Behind = 0;  // only in Target
  bool Clean = false;
  std::vector<std::string> Conflicts;
  std::string TreeOID;
};

struct Stash {
  std::string Ref;      // stash@{N}
  std::string Message;  // reflog subject
  std::chrono::system_clock::time_point Time{};  // zero when unreadable
};

// A new stash entry: its message and what it takes (the paths alone, when given).
struct StashRequest {
  std::string RepoID;
  std::string Message;
  bool IncludeUntracked = false;
  bool StagedOnly = false;
  std::vector<std::string> Paths;
};

}  // namespace fq::model
