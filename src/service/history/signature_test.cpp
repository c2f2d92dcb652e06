// Tests of commit signature checks with real GnuPG and SSH keys, the
// verdict rules on captured texts, and the signing settings.
#include <gtest/gtest.h>

#include <filesystem>

#include "service/assembly/fixture_test.h"

namespace fq::service {
namespace {

namespace fs = std::filesystem;
using testsupport::msgOf;
using testsupport::opOf;
using testsupport::ServiceTest;

class SigningTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    repo.CommitFile("a.txt", "1\n", "one");
    id = open();
  }
  std::string signedCommit(const std::string& message) {
    repo.Git({"commit", "-q", "-S", "--allow-empty", "-m", message});
    return repo.Head();
  }
  std::string id;
  fq::testing::SigningKeys keys;
};

TEST_F(SigningTest, RealSignaturesVerifyAsGoodUntrustedBadAndUnsigned) {
  auto none = repoTools->CommitSignature(c, id, " HEAD ");
  ASSERT_OK(none);
  EXPECT_EQ(none->Status, "N");
  EXPECT_FALSE(none->Present);

  keys.UseGPG(repo);
  const std::string gpg = signedCommit("gpg signed");
  auto good = repoTools->CommitSignature(c, id, gpg);
  ASSERT_OK(good);
  EXPECT_EQ(good->Status, "G") << good->Raw;
  EXPECT_TRUE(good->Valid);
  EXPECT_TRUE(good->Present);
  EXPECT_EQ(good->Format, "openpgp");
  EXPECT_FALSE(good->Fingerprint.empty());
  EXPECT_NE(good->Signer.find(keys.Email()), std::string::npos);

  // The same bytes under a changed message: the signature no longer holds.
  std::string object = repo.Git({"cat-file", "commit", gpg});
  object.replace(object.find("gpg signed"), 10, "gpg forged");
  const std::string forged = repo.Try({"hash-object", "-t", "commit", "-w", "--stdin"}, object).Stdout.substr(0, 40);
  auto bad = repoTools->CommitSignature(c, id, forged);
  ASSERT_OK(bad);
  EXPECT_EQ(bad->Status, "B") << bad->Raw;
  EXPECT_FALSE(bad->Valid);

  keys.UseSSH(repo);
  const std::string ssh = signedCommit("ssh signed");
  auto sshGood = repoTools->CommitSignature(c, id, ssh);
  ASSERT_OK(sshGood);
  EXPECT_EQ(sshGood->Status, "G") << sshGood->Raw;
  EXPECT_EQ(sshGood->Format, "ssh");
  EXPECT_EQ(sshGood->Fingerprint.rfind("SHA256:", 0), 0u);

  // A key the allowed signers do not name: git still says "Good", but the
  // signer is not trusted.
  keys.UseSSH(repo, keys.StrangerSigners());
  auto stranger = repoTools->CommitSignature(c, id, ssh);
  ASSERT_OK(stranger);
  EXPECT_NE(stranger->Status, "G") << stranger->Raw;
  EXPECT_FALSE(stranger->Valid);
  EXPECT_TRUE(stranger->Present);

  for (const char* bad : {"", "-x", "a b", "a\tb"}) {
    EXPECT_EQ(msgOf(repoTools->CommitSignature(c, id, bad).error()), "invalid commit") << bad;
  }
  EXPECT_EQ(opOf(repoTools->CommitSignature(c, id, "nosuch").error()), "git.signature");
}

TEST(ParseCommitSignatureTest, RulesInOrder) {
  struct Case {
    std::string status, raw, want;
  } cases[] = {
      {"G", "gpg: key revoked\nGood signature from x", "R"},
      {"G", "[GNUPG:] REVKEYSIG 1 x", "R"},
      {"G", "[GNUPG:] EXPKEYSIG 1 x\nkey expired", "Y"},
      {"G", "[GNUPG:] EXPSIG 1 x\nsignature expired", "X"},
      {"X", "the signature expired", "X"},
      {"G", "the key expired", "Y"},
      {"G", "expsig in lower case is not the token", "G"},
      {"G", "gpg: BAD signature from x", "B"},
      {"E", "gpg: Good signature from x", "G"},
      {"N", "Good \"git\" signature for a@b with ED25519 key SHA256:abc", "G"},
      {"U", "gpg: Good signature from x", "U"},
      {"E", "Good \"git\" signature with ED25519 key SHA256:abc\nNo principal matched.", "E"},
      {"N", "something printed", "U"},
      {"N", "  ", "N"},
      {"g", "", "G"},
      {"Q", "", "E"},
      {"", "", "E"},
  };
  for (const Case& k : cases) {
    auto s = ParseCommitSignature(k.status, "", "", "", k.raw);
    EXPECT_EQ(s.Status, k.want) << k.status << " / " << k.raw;
    EXPECT_EQ(s.Valid, k.want == "G");
    EXPECT_EQ(s.Present, k.want != "N");
  }
}

TEST(ParseCommitSignatureTest, SignerFingerprintAndFormat) {
  auto ssh = ParseCommitSignature("G", "", "", "",
                                  "Good \"git\" signature for ada@example.com with ED25519 key SHA256:AbC+/9=");
  EXPECT_EQ(ssh.Signer, "ada@example.com");
  EXPECT_EQ(ssh.Fingerprint, "SHA256:AbC+/9=");
  EXPECT_EQ(ssh.Format, "ssh");

  auto gpg = ParseCommitSignature("G", "", "KEYID", "",
                                  "[GNUPG:] GOODSIG 1234 Ada <ada@x>\n[GNUPG:] VALIDSIG ABCDEF0123 2024");
  EXPECT_EQ(gpg.Signer, "Ada <ada@x>");
  EXPECT_EQ(gpg.Fingerprint, "ABCDEF0123");
  EXPECT_EQ(gpg.Format, "openpgp");

  auto badsig = ParseCommitSignature("B", "", "", "", "[GNUPG:] BADSIG 1234 Eve <e@x>");
  EXPECT_EQ(badsig.Signer, "Eve <e@x>");
  auto given = ParseCommitSignature("G", " Given ", "SHA256:k", "", "gpg: text");
  EXPECT_EQ(given.Signer, "Given");
  EXPECT_EQ(given.Fingerprint, "SHA256:k");
  EXPECT_EQ(given.Format, "ssh");
  EXPECT_EQ(ParseCommitSignature("E", "", "", "", "").Format, "");

  const std::string exact(32768, 'x');
  EXPECT_EQ(verificationText(exact, ""), exact);
  EXPECT_EQ(verificationText(std::string(40000, 'x'), ""), exact + "\n…");
}

TEST_F(SigningTest, SigningSettingsWithKeyChecks) {
  auto initial = repoTools->SigningConfig(c, id);
  ASSERT_OK(initial);
  EXPECT_EQ(initial->Format, "openpgp");
  EXPECT_FALSE(initial->Sign);

  ASSERT_OK(repoTools->SetSigningConfig(c, id, {" OpenPGP ", " ABCDEF12 ", true}, false));
  EXPECT_EQ(repo.Git({"config", "--local", "gpg.format"}), "openpgp\n");
  EXPECT_EQ(repo.Git({"config", "--local", "user.signingkey"}), "ABCDEF12\n");
  EXPECT_EQ(repo.Git({"config", "--local", "commit.gpgsign"}), "true\n");

  // Signing off with no key: the stored key stays.
  ASSERT_OK(repoTools->SetSigningConfig(c, id, {"openpgp", " ", false}, false));
  EXPECT_EQ(repo.Git({"config", "--local", "user.signingkey"}), "ABCDEF12\n");
  EXPECT_EQ(repo.Git({"config", "--local", "commit.gpgsign"}), "false\n");

  // An SSH key below ~/ is stored absolute; the global scope is written.
  const fs::path home = repo.Home();
  fq::testing::WriteFile(home / ".ssh/id.pub", "ssh-ed25519 AAAA x\n");
  ASSERT_OK(repoTools->SetSigningConfig(c, id, {"ssh", "~/.ssh/id.pub", true}, true));
  EXPECT_EQ(repo.Git({"config", "--global", "user.signingkey"}), (home / ".ssh/id.pub").string() + "\n");
  EXPECT_EQ(repo.Git({"config", "--global", "gpg.format"}), "ssh\n");
  auto read = repoTools->SigningConfig(c, id);
  ASSERT_OK(read);
  EXPECT_EQ(read->Format, "openpgp");  // the repository's own setting wins
  EXPECT_EQ(read->Key, "ABCDEF12");

  fq::testing::WriteFile(repo / "inside.pub", "ssh-ed25519 AAAA x\n");
  fs::create_symlink(repo / "inside.pub", tmp.path() / "link.pub");
  struct Case {
    model::CommitSigning s;
    std::string code, msg;
  } cases[] = {
      {{"x509", "k", true}, "git_signing_format", "unsupported signing format"},
      {{"openpgp", "", true}, "git_signing_key_invalid", "signing key is required"},
      {{"openpgp", "-k", false}, "git_signing_key_invalid", "invalid signing key"},
      {{"openpgp", "a\nb", true}, "git_signing_key_invalid", "invalid signing key"},
      {{"openpgp", std::string(1025, 'k'), true}, "git_signing_key_invalid", "invalid signing key"},
      {{"ssh", "-----BEGIN OPENSSH PRIVATE KEY-----", true}, "git_signing_key_invalid", "invalid signing key"},
      {{"ssh", "~", true}, "git_signing_key_invalid", "signing key is not a file"},
      {{"ssh", (tmp.path() / "missing.pub").string(), true}, "git_signing_key_missing", ""},
      {{"ssh", (repo / "inside.pub").string(), true},
       "git_signing_key_outside",
       "signing key is inside the repository"},
      {{"ssh", (tmp.path() / "link.pub").string(), true},
       "git_signing_key_outside",
       "signing key is inside the repository"},
  };
  for (const Case& k : cases) {
    Err e = repoTools->SetSigningConfig(c, id, k.s, false);
    EXPECT_EQ(apperr::CodeOf(e), k.code) << k.s.Key;
    EXPECT_EQ(msgOf(e), k.msg) << k.s.Key;
  }
  EXPECT_EQ(repo.Git({"config", "--local", "user.signingkey"}), "ABCDEF12\n");
  EXPECT_OK(repoTools->SetSigningConfig(c, id, {"openpgp", std::string(1024, 'k'), false}, false));

  // A relative key path names a file beside the repository, whatever folder
  // the program itself runs in; stored absolute, the real file's path.
  const fs::path beside = repo.Root().parent_path() / "keys/beside.pub";
  fq::testing::WriteFile(beside, "ssh-ed25519 AAAA x\n");
  ASSERT_OK(repoTools->SetSigningConfig(c, id, {"ssh", "../keys/beside.pub", false}, false));
  EXPECT_EQ(repo.Git({"config", "--local", "user.signingkey"}), beside.lexically_normal().string() + "\n");
  Err inside = repoTools->SetSigningConfig(c, id, {"ssh", "inside.pub", false}, false);
  EXPECT_EQ(apperr::CodeOf(inside), "git_signing_key_outside") << inside.Text();

  fq::testing::TempDir plain;
  const std::string pid = open(plain.path().string());
  EXPECT_EQ(apperr::CodeOf(repoTools->SetSigningConfig(c, pid, {"openpgp", "k", true}, false)), "git_not_repo");
  EXPECT_EQ(repoTools->CommitSignature(c, pid, "HEAD")->Status, "N");
  EXPECT_EQ(repoTools->SigningConfig(c, pid)->Format, "openpgp");
}

}  // namespace
}  // namespace fq::service
