// Shared records with small query methods: doctor reports, forge hosts, push
// safety reports and branch review fingerprints.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace fq::model {

using DoctorSeverity = std::string;
using DoctorAction = std::string;
using ForgeProvider = std::string;

struct DoctorCheck {
  std::string ID;
  DoctorSeverity Severity;
  int Findings = 0;
  bool Failed = false;
  std::string ErrCode;
  std::string Detail;
};

struct DoctorItem {
  std::string Name;
  int64_t Size = 0;
};

struct DoctorFinding {
  std::string Check;
  DoctorSeverity Severity;
  std::string Code;
  int64_t Count = 0;
  std::string Detail;
  std::vector<DoctorItem> Items;
  DoctorAction Action;
  std::string ActionRef;
  std::string ErrCode;
};

struct DoctorReport {
  std::vector<DoctorCheck> Checks;
  std::vector<DoctorFinding> Findings;
  int Scanned = 0;
  bool Limited = false;
  std::chrono::system_clock::time_point CheckedAt{};

  // A new list, in report order.
  std::vector<DoctorFinding> FindingsFor(const std::string& checkID) const;
};

struct ForgeHost {
  std::string Host;
  ForgeProvider Detected;
  ForgeProvider Provider;
  ForgeProvider Override;
  bool Configured = false;

  bool Supported() const { return !Provider.empty(); }
};

inline constexpr const char* kPushPreflightPrivateKey = "push_preflight_private_key";
inline constexpr const char* kPushPreflightBlock = "block";

struct PushPreflightIssue {
  std::string Severity;
  std::string Code;
  std::string Path;
  int Line = 0;
  std::string Detail;
  int64_t Bytes = 0;

  // A private key is never pushed on the user's word, whatever its severity.
  bool Overridable() const { return Code != kPushPreflightPrivateKey; }
};

// What the scan of one pushed range found; the report of a push and each
// tag's entry in it hold one.
struct PushScan {
  std::string Base;
  int Commits = 0;
  int Files = 0;
  std::vector<PushPreflightIssue> Issues;
  int Blocking = 0;
  int Warnings = 0;
  bool Truncated = false;
  bool Incomplete = false;

  bool Clean() const { return Blocking == 0 && Warnings == 0; }
};

struct PushPreflightTag : PushScan {
  std::string Name;
  std::string Commit;
  bool Published = false;

  bool Overridable() const;
};

// The scan of the pushed range; for a push of tags, also each tag's own.
struct PushPreflight : PushScan {
  std::string Kind;
  std::string Remote;
  std::string Branch;
  std::string Tag;
  std::vector<PushPreflightTag> Tags;
  int TagsScanned = 0;
  int TagsSkipped = 0;

  // Clean() looks at the pushed range only, not at the tags' own counts.
  // False when the report or any tag holds a blocking private-key issue.
  bool Overridable() const;
};

struct BranchReviewReceipt {
  std::string Base;
  std::string BaseOID;
  std::string Head;
  std::string HeadOID;
  std::string Digest;
  std::string Agent;
  std::string Model;
  int Files = 0;
  int Bytes = 0;
  std::chrono::system_clock::time_point CreatedAt{};
};

struct BranchReviewFingerprint {
  std::string Base;
  std::string BaseOID;
  std::string Head;
  std::string HeadOID;
  std::string Digest;

  // Compares digests and object ids only; a renamed branch at the same commit
  // still matches its review.
  bool Stale(const BranchReviewReceipt& receipt) const;
};

}  // namespace fq::model
