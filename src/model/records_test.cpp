// Tests of the query methods of the shared records.
#include "model/records.h"

#include <gtest/gtest.h>

namespace fq::model {
namespace {

// Checks the query methods of the shared records on small hand-built values: filtering a report's
// findings, deciding whether push issues may be overridden, and telling when a stored review no
// longer matches its branch. The builders fill only the fields a case needs and leave the rest at
// their defaults. Issue lists and the blocking and warning counts are set separately by hand, so a
// test has to keep the two in step itself.
DoctorFinding finding(const char* check, const char* code) {
  DoctorFinding f;
  f.Check = check;
  f.Code = code;
  return f;
}

PushPreflightIssue issue(const char* severity, const char* code) {
  PushPreflightIssue i;
  i.Severity = severity;
  i.Code = code;
  return i;
}

// Base is fixed to "main", the base name the fingerprints below use too, so only the OIDs, the
// head name and the digest can differ.
BranchReviewReceipt receiptOf(const char* baseOID, const char* head, const char* headOID, const char* digest) {
  BranchReviewReceipt r;
  r.Base = "main";
  r.BaseOID = baseOID;
  r.Head = head;
  r.HeadOID = headOID;
  r.Digest = digest;
  return r;
}

TEST(RecordsTest, FindingsForKeepsReportOrder) {
  DoctorReport r;
  r.Findings = {finding("a", "x1"), finding("b", "y"), finding("a", "x2")};
  auto got = r.FindingsFor("a");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Code, "x1");
  EXPECT_EQ(got[1].Code, "x2");
  EXPECT_TRUE(r.FindingsFor("none").empty());
  EXPECT_FALSE(ForgeHost{}.Supported());
  ForgeHost h;
  h.Provider = "gitlab";
  EXPECT_TRUE(h.Supported());
}

TEST(RecordsTest, PushPreflightOverride) {
  PushPreflightIssue warnKey = issue("warn", kPushPreflightPrivateKey);
  PushPreflightIssue blockKey = issue("block", kPushPreflightPrivateKey);
  PushPreflightIssue blockOther = issue("block", "push_preflight_large_file");
  EXPECT_FALSE(warnKey.Overridable());
  EXPECT_TRUE(blockOther.Overridable());

  PushPreflight p;
  p.Issues = {warnKey, blockOther};
  p.Blocking = 1;
  p.Warnings = 1;
  EXPECT_TRUE(p.Overridable());  // a warning-level key issue does not lock the report
  EXPECT_FALSE(p.Clean());

  PushPreflightTag tag;
  tag.Issues = {blockKey};
  tag.Blocking = 1;
  EXPECT_FALSE(tag.Overridable());
  EXPECT_FALSE(tag.Clean());
  PushPreflight clean;
  clean.Tags = {tag};
  EXPECT_TRUE(clean.Clean());  // tag counts are not the report's
  EXPECT_FALSE(clean.Overridable());
}

TEST(RecordsTest, ReviewFingerprintStale) {
  BranchReviewFingerprint fp{"main", "b1", "feature", "h1", "d1"};
  BranchReviewReceipt receipt = receiptOf("b1", "renamed", "h1", "d1");
  EXPECT_FALSE(fp.Stale(receipt));  // only the branch name differs
  // Each row changes one value against fp, so the label printed on a failure names the difference
  // that went unnoticed.
  struct Case {
    const char* what;
    BranchReviewReceipt r;
  } cases[] = {
      {"empty receipt digest", receiptOf("b1", "feature", "h1", "")},
      {"other digest", receiptOf("b1", "feature", "h1", "d2")},
      {"other base", receiptOf("b2", "feature", "h1", "d1")},
      {"other head", receiptOf("b1", "feature", "h2", "d1")},
  };
  for (const auto& c : cases) EXPECT_TRUE(fp.Stale(c.r)) << c.what;
  // This time the digest is missing on the fingerprint's side, while the receipt holds "d1".
  BranchReviewFingerprint empty{"main", "b1", "feature", "h1", ""};
  EXPECT_TRUE(empty.Stale(receipt));
}

}  // namespace
}  // namespace fq::model
