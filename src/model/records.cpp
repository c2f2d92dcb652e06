// Query methods of the shared records.
#include "model/records.h"

#include <algorithm>

namespace fq::model {

namespace {

// Answers questions about filled-in reports: a check's findings, whether a push may be overridden,
// whether a review is out of date. Both push answers share one rule: a private-key issue of block
// severity forbids the override.
bool blocksOverride(const std::vector<PushPreflightIssue>& issues) {
  return std::any_of(issues.begin(), issues.end(), [](const PushPreflightIssue& i) {
    return i.Severity == kPushPreflightBlock && i.Code == kPushPreflightPrivateKey;
  });
}

}  // namespace

std::vector<DoctorFinding> DoctorReport::FindingsFor(const std::string& checkID) const {
  std::vector<DoctorFinding> out;
  for (const auto& f : Findings) {
    if (f.Check == checkID) out.push_back(f);
  }
  return out;
}

bool PushPreflightTag::Overridable() const { return !blocksOverride(Issues); }

bool PushPreflight::Overridable() const {
  if (blocksOverride(Issues)) return false;
  // One blocked tag holds back the whole push.
  return std::none_of(Tags.begin(), Tags.end(), [](const PushPreflightTag& t) { return !t.Overridable(); });
}

bool BranchReviewFingerprint::Stale(const BranchReviewReceipt& receipt) const {
  // A missing digest counts as stale, so two unfilled records do not match.
  return Digest.empty() || receipt.Digest.empty() || Digest != receipt.Digest || BaseOID != receipt.BaseOID ||
         HeadOID != receipt.HeadOID;
}

}  // namespace fq::model
