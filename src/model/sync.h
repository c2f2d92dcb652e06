// Records of commits, remotes, branches, merges and stashes as requests and results.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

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
};

struct PushApproval {
  std::string Token;
};

struct PushTarget {
  std::string Kind;
  std::string Remote;
  std::string Branch;
  std::string Tag;
  bool SetUpstream = false;
  bool ForceWithLease = false;

  friend bool operator==(const PushTarget&, const PushTarget&) = default;
};

// One finding of a push preflight. Severity "block" counts as blocking, anything else as a warning.
struct PushPreflightIssue {
  std::string Severity;
  std::string Code;
  std::string Path;
  int Line = 0;
  std::string Detail;
  int64_t Bytes = 0;

  bool Overridable() const { return Code != "push_preflight_private_key"; }
  bool NeverPushable() const { return Severity == "block" && !Overridable(); }
};

// The report of one tag inside a tag or all-tags preflight.
struct PushPreflightTag {
  std::string Name;
  std::string Commit;
  bool Published = false;
  std::string Base;
  int Commits = 0;
  int Files = 0;
  std::vector<PushPreflightIssue> Issues;
  int Blocking = 0;
  int Warnings = 0;
  bool Truncated = false;
  bool Incomplete = false;

  bool Clean() const { return Blocking == 0 && Warnings == 0; }
  bool Overridable() const {
    for (const auto& i : Issues)
      if (i.NeverPushable()) return false;
    return true;
  }
};

// What a push would publish, as read from local objects only.
struct PushPreflight {
  std::string Kind;
  std::string Remote;
  std::string Branch;
  std::string Tag;
  std::string Base;
  int Commits = 0;
  int Files = 0;
  std::vector<PushPreflightIssue> Issues;
  int Blocking = 0;
  int Warnings = 0;
  bool Truncated = false;
  bool Incomplete = false;
  std::vector<PushPreflightTag> Tags;
  int TagsScanned = 0;
  int TagsSkipped = 0;

  bool Clean() const { return Blocking == 0 && Warnings == 0; }
  bool Overridable() const {
    for (const auto& i : Issues)
      if (i.NeverPushable()) return false;
    for (const auto& t : Tags)
      if (!t.Overridable()) return false;
    return true;
  }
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

struct Branch {
  std::string Name;
  std::string Hash;
  std::string Upstream;
  bool Current = false;
  bool Remote = false;
  std::chrono::system_clock::time_point Time{};
  std::string LastSubject;
  int Ahead = 0;
  int Behind = 0;
};

struct MergePreview {
  std::string Target;
  std::string Source;
  std::string Base;
  int Ahead = 0;
  int Behind = 0;
  bool Clean = false;
  std::vector<std::string> Conflicts;
  std::string TreeOID;
};

struct Stash {
  std::string Ref;
  std::string Message;
  std::chrono::system_clock::time_point Time{};
};

struct StashRequest {
  std::string RepoID;
  std::string Ref;
  std::string Message;
  bool IncludeUntracked = false;
  bool StagedOnly = false;
  std::vector<std::string> Paths;
  bool RestoreIndex = false;
  bool Pop = false;
  bool Drop = false;
};

}  // namespace fq::model
