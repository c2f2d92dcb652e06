// Tests of the shared text patterns: what each matches and what it takes from a match.
#include "service/core/patterns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fq::service {
namespace {

struct MatchCase {
  const char* name;
  const re2::RE2 TextPatterns::*pattern;
  std::string text;
  bool matches;
};

TEST(Patterns, MatchTable) {
  const std::string id64(64, 'a');
  const std::string id65(65, 'a');
  const std::vector<MatchCase> cases = {
      {"fence begin", &TextPatterns::suggestionFence, "<<< fernquill-suggestion b1 begin >>>", true},
      {"fence any case, quoted id", &TextPatterns::suggestionFence, "<<FernQuill Suggestion \"x_y-1\" END>>", true},
      {"fence id of 64", &TextPatterns::suggestionFence, "<< fernquill-suggestion " + id64 + " end >>", true},
      {"fence id of 65", &TextPatterns::suggestionFence, "<< fernquill-suggestion " + id65 + " end >>", false},
      {"fence with text around", &TextPatterns::suggestionFence, "see << fernquill-suggestion a begin >>", false},
      {"fence single bracket", &TextPatterns::suggestionFence, "< fernquill-suggestion a begin >", false},
      {"hunk header", &TextPatterns::hunkHeader, "@@ -1,3 +12,4 @@ fn", true},
      {"hunk header mid-line", &TextPatterns::hunkHeader, " @@ -1 +12 @@", false},
      {"rsa private key", &TextPatterns::privateKey, "x = \"-----BEGIN RSA PRIVATE KEY-----\"", true},
      {"plain private key", &TextPatterns::privateKey, "-----BEGIN PRIVATE KEY-----", true},
      {"pgp private key block", &TextPatterns::privateKey, "-----BEGIN PGP PRIVATE KEY BLOCK-----", true},
      {"public key", &TextPatterns::privateKey, "-----BEGIN PUBLIC KEY-----", false},
      {"lower-case marker", &TextPatterns::privateKey, "-----begin rsa private key-----", false},
      {"access key id", &TextPatterns::cloudAccessKey, "key=AKIAABCDEFGHIJKLMNOP", true},
      {"temporary key id", &TextPatterns::cloudAccessKey, "ASIA0123456789ABCDEF", true},
      {"key id too long", &TextPatterns::cloudAccessKey, "AKIAABCDEFGHIJKLMNOPQ", false},
      {"unknown prefix", &TextPatterns::cloudAccessKey, "AXXAABCDEFGHIJKLMNOP", false},
      {"classic token", &TextPatterns::codeHostToken, "ghp_" + std::string(36, 'A'), true},
      {"token of 35", &TextPatterns::codeHostToken, "ghs_" + std::string(35, 'A'), false},
      {"fine-grained token", &TextPatterns::codeHostToken, "github_pat_" + std::string(22, '_'), true},
      {"fine-grained too short", &TextPatterns::codeHostToken, "github_pat_" + std::string(21, 'a'), false},
      {"chat bot token", &TextPatterns::chatToken, "xoxb-1234567890-abc", true},
      {"chat token too short", &TextPatterns::chatToken, "xoxb-123456789", false},
      {"chat unknown type", &TextPatterns::chatToken, "xoxz-1234567890", false},
      {"assigned secret of 20", &TextPatterns::assignedSecret, "API_KEY=" + std::string(20, 'x'), true},
      {"assigned secret of 19", &TextPatterns::assignedSecret, "password: " + std::string(19, 'x'), false},
      {"file reference", &TextPatterns::fileLineRef, "see src/a.go:12", true},
      {"reference without extension", &TextPatterns::fileLineRef, "Makefile:3", false},
      {"validsig at line start", &TextPatterns::gpgValidSig, "x\n[GNUPG:] VALIDSIG ABCDEF 2024", true},
      {"validsig mid-line", &TextPatterns::gpgValidSig, "x [GNUPG:] VALIDSIG ABCDEF", false},
      {"badsig mid-line", &TextPatterns::gpgBadSig, "x [GNUPG:] BADSIG 1 Someone", false},
  };
  const TextPatterns& p = Patterns();
  for (const auto& c : cases) {
    EXPECT_EQ(re2::RE2::PartialMatch(c.text, p.*(c.pattern)), c.matches) << c.name;
  }
}

TEST(Patterns, Groups) {
  const TextPatterns& p = Patterns();
  std::string id, word;
  ASSERT_TRUE(re2::RE2::FullMatch("<<< fernquill suggestion 'blk-2' Begin >>>", p.suggestionFence, &id, &word));
  EXPECT_EQ(id, "blk-2");
  EXPECT_EQ(word, "Begin");

  int start = 0;
  ASSERT_TRUE(re2::RE2::PartialMatch("@@ -3,2 +12 @@", p.hunkHeader, &start));
  EXPECT_EQ(start, 12);
  ASSERT_TRUE(re2::RE2::PartialMatch("@@ -3 +12,7 @@", p.hunkHeader, &start));
  EXPECT_EQ(start, 12);

  std::string value;
  ASSERT_TRUE(re2::RE2::PartialMatch("secret = \"abcdefghijklmnopqrstuv\"", p.assignedSecret, &value));
  EXPECT_EQ(value, "abcdefghijklmnopqrstuv");

  std::string path, line, end;
  ASSERT_TRUE(re2::RE2::PartialMatch("look at pkg/x.cpp:10-20 please", p.fileLineRef, &path, &line, &end));
  EXPECT_EQ(path, "pkg/x.cpp");
  EXPECT_EQ(line, "10");
  EXPECT_EQ(end, "20");

  std::string signer;
  ASSERT_TRUE(re2::RE2::PartialMatch("[GNUPG:] NEWSIG\n[GNUPG:] GOODSIG 0123 Ann Lee <ann@x>\n", p.gpgGoodSig, &signer));
  EXPECT_EQ(signer, "Ann Lee <ann@x>");
  std::string principal, fp;
  const std::string ssh = "Good \"git\" signature for ann@x with ED25519 key SHA256:abc+/=";
  ASSERT_TRUE(re2::RE2::PartialMatch(ssh, p.sshSigner, &principal));
  EXPECT_EQ(principal, "ann@x");
  ASSERT_TRUE(re2::RE2::PartialMatch(ssh, p.sshFingerprint, &fp));
  EXPECT_EQ(fp, "SHA256:abc+/=");
}

}  // namespace
}  // namespace fq::service
