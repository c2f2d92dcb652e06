// Tests of the preflight's content rules, line scanner, parsers and digest, on
// captured diff text.
#include "service/sync/pushscan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/core/patterns.h"

namespace fq::service {
namespace {

// A forge token built at run time, so no literal token sits in the tree.
std::string forgeToken() { return "gh" + std::string("p_") + std::string(36, 'Q'); }
std::string keyArmour(const std::string& kind) { return "-----BEGIN " + kind + "PRIVATE KEY-----"; }

struct LineCase {
  const char* name;
  std::string text;
  std::string code;  // empty: no finding
};

TEST(PreflightRules, SecretTable) {
  const std::string high = "Zq8vX2mLp4Rt7Yw1Kc9N";  // 20 varied characters
  const std::vector<LineCase> cases = {
      {"rsa key armour", "x = \"" + keyArmour("RSA ") + "\"", "push_preflight_private_key"},
      {"pkcs8 key armour", keyArmour(""), "push_preflight_private_key"},
      {"openssh key armour", keyArmour("OPENSSH "), "push_preflight_private_key"},
      {"pgp key block", "-----BEGIN PGP PRIVATE KEY BLOCK-----", "push_preflight_private_key"},
      {"public key is fine", "-----BEGIN PUBLIC KEY-----", ""},
      {"lower-case armour", "-----begin rsa private key-----", ""},
      {"access key id", "aws_id = AKIA" + std::string(16, 'Z'), "push_preflight_aws_key"},
      {"role id", "ARO" + std::string("A") + std::string(16, '7'), "push_preflight_aws_key"},
      {"key id inside a word", "xAKIA" + std::string(16, 'Z'), ""},
      {"key id too long", "AKIA" + std::string(17, 'Z'), ""},
      {"key id lower case", "AKIA" + std::string(16, 'z'), ""},
      {"classic forge token", "token: " + forgeToken(), "push_preflight_github_token"},
      {"refresh forge token", "ghr_" + std::string(36, '1'), "push_preflight_github_token"},
      {"forge token of 35", "ghp_" + std::string(35, 'a'), ""},
      {"forge token glued to a word", forgeToken() + "x", ""},
      {"fine-grained token", "github_pat_" + std::string(22, 'b'), "push_preflight_github_token"},
      {"fine-grained too short", "github_pat_" + std::string(21, 'b'), ""},
      {"chat token", "xoxb-" + std::string(10, '4'), "push_preflight_slack_token"},
      {"chat token too short", "xoxb-" + std::string(9, '4'), ""},
      {"chat unknown type", "xoxz-" + std::string(12, '4'), ""},
      {"password, long and varied", "password = \"" + high + "\"", "push_preflight_high_entropy"},
      {"suffix of an identifier", "db_password: " + high, "push_preflight_high_entropy"},
      {"any case, hyphenated", "Client-Secret=" + high, "push_preflight_high_entropy"},
      {"value of 19", "api_key=" + high.substr(0, 19), ""},
      {"placeholder word", "secret = \"" + high.substr(0, 10) + "EXAMPLE" + high.substr(10) + "\"", ""},
      {"changeme", "password=changeme" + high, ""},
      {"low entropy", "auth_token=" + std::string(24, 'a'), ""},
      {"only the leftmost assignment", "secret=" + std::string(24, 'a') + " password=" + high, ""},
      {"no assignment sign", "password " + high, ""},
  };
  for (const auto& c : cases) {
    auto hit = preflightSecretMatch(c.text);
    EXPECT_EQ(hit ? hit->code : std::string(), c.code) << c.name;
    if (hit) {
      EXPECT_EQ(hit->severity, c.code == "push_preflight_high_entropy" ? "warn" : "block") << c.name;
    }
  }
}

// A line the literal search passes over is never run through the rules'
// expressions, so it must mark every rule whose expression matches: each
// kind in each of its forms, and the folds of the case-insensitive names.
TEST(PreflightRules, LiteralSearchMissesNoMatch) {
  const std::string high = "Zq8vX2mLp4Rt7Yw1Kc9N";
  std::vector<std::string> lines = {
      keyArmour("RSA "),
      keyArmour(""),
      "-----BEGIN PGP PRIVATE KEY BLOCK-----",
      "chatToken: xoxs-" + std::string(12, 'a'),
      "ghp_" + std::string(36, 'a') + " " + "github_pat_" + std::string(30, 'c'), "github_pat_" + std::string(22, 'b'),
      "AKIA AKIB " + std::string("ASIA") + std::string(16, 'Q'),
  };
  for (std::string_view id : {"AKIA", "AGPA", "AIDA", "AROA", "AIPA", "ANPA", "ANVA", "ASIA"})
    lines.push_back("id=" + std::string(id) + std::string(16, '7'));
  for (char kind : std::string("pousr")) {
    lines.push_back("(gh" + std::string(1, kind) + "_" + std::string(36, 'z') + ")");
  }
  for (char kind : std::string("bpaosr")) lines.push_back("t=xox" + std::string(1, kind) + "-" + std::string(10, '4'));
  for (std::string_view name : {"api_key", "api-key", "APIKEY", "access_key", "AccessKey", "secret", "client-secret",
                                "CLIENT_SECRET", "passwd", "Password", "auth_token", "authtoken", "AUTH-TOKEN"}) {
    for (std::string_view sign : {"=", ":", " = ", "\t:\t", " \r\f:"})
      lines.push_back("  cfg." + std::string(name) + std::string(sign) + "\"" + high + "\"");
  }
  // Folds the expression makes: the Kelvin sign as "k", the long s as "s".
  lines.push_back("api_\u212Aey=" + high);
  lines.push_back("\u017Fecret: " + high);
  lines.push_back("pa\u017F\u017Fword = " + high);
  lines.push_back("auth_to\u212Aen=" + high);

  const TextPatterns& p = Patterns();
  for (const std::string& line : lines) {
    const preflightSecretCandidates may = preflightSecretLiterals(line);
    const bool privateKey = re2::RE2::PartialMatch(line, p.privateKey);
    const bool cloud = re2::RE2::PartialMatch(line, p.cloudAccessKey);
    const bool host = re2::RE2::PartialMatch(line, p.codeHostToken);
    const bool chat = re2::RE2::PartialMatch(line, p.chatTokenWord);
    const bool assigned = re2::RE2::PartialMatch(line, p.assignedSecret);
    EXPECT_TRUE(privateKey || cloud || host || chat || assigned) << "the case matches no rule: " << line;
    EXPECT_TRUE(may.privateKey || !privateKey) << line;
    EXPECT_TRUE(may.cloudAccessKey || !cloud) << line;
    EXPECT_TRUE(may.codeHostToken || !host) << line;
    EXPECT_TRUE(may.chatToken || !chat) << line;
    EXPECT_TRUE(may.assignedSecret || !assigned) << line;
    if (assigned) {
      EXPECT_TRUE(preflightSecretMatch(line)) << line;
    }
  }

  // Ordinary code that names a key but assigns none is passed over.
  const preflightSecretCandidates plain =
      preflightSecretLiterals("    entry_00000001 = lookup(\"key-9e3779b1\", 1)  # table");
  EXPECT_FALSE(plain.privateKey || plain.cloudAccessKey || plain.codeHostToken || plain.chatToken ||
               plain.assignedSecret);
}

// The search looks at a line 16 bytes a step: each literal is found at every
// place in the line, across the steps' edges and in the short rest, and
// ordinary text around it marks nothing.
TEST(PreflightRules, LiteralSearchFindsEachLiteralAnywhere) {
  using Flag = bool preflightSecretCandidates::*;
  struct Literal {
    std::string text;
    Flag flag;
  };
  const std::vector<Literal> literals = {
      {"-----BEGIN ", &preflightSecretCandidates::privateKey},
      {"ASIA", &preflightSecretCandidates::cloudAccessKey},
      {"ghs_", &preflightSecretCandidates::codeHostToken},
      {"github_pat_", &preflightSecretCandidates::codeHostToken},
      {"xox", &preflightSecretCandidates::chatToken},
      {"token =", &preflightSecretCandidates::assignedSecret},
      {"Secret:", &preflightSecretCandidates::assignedSecret},
  };
  const Flag all[] = {&preflightSecretCandidates::privateKey, &preflightSecretCandidates::cloudAccessKey,
                      &preflightSecretCandidates::codeHostToken, &preflightSecretCandidates::chatToken,
                      &preflightSecretCandidates::assignedSecret};
  // Bytes a literal starts with, in places where they start none.
  const std::string filler = "src/file one -- Axe gh xo; a:b ";
  for (size_t length : {size_t{0}, size_t{15}, size_t{16}, size_t{40}}) {
    std::string plain;
    while (plain.size() < length) plain += filler;
    plain.resize(length);
    const preflightSecretCandidates none = preflightSecretLiterals(plain);
    for (Flag f : all) EXPECT_FALSE(none.*f) << "\"" << plain << "\"";
    for (const Literal& lit : literals) {
      for (size_t at = 0; at <= length; ++at) {
        const std::string line = plain.substr(0, at) + lit.text + plain.substr(at);
        const preflightSecretCandidates may = preflightSecretLiterals(line);
        for (Flag f : all) EXPECT_EQ(may.*f, f == lit.flag) << "\"" << line << "\"";
      }
    }
  }
  // A byte outside ASCII anywhere on a line with a sign leaves the line to
  // the expression; without a sign it marks nothing.
  for (const std::string& line : {"x\xC3\xA9 = 1" + std::string(20, ' '), std::string(20, ' ') + "n: 1 \xE2\x84\xAA"})
    EXPECT_TRUE(preflightSecretLiterals(line).assignedSecret) << line;
  EXPECT_FALSE(preflightSecretLiterals(std::string(20, 'a') + "\xE2\x84\xAA").assignedSecret);
}

// The chat token as a whole word differs from \b where the token ends in "-".
TEST(PreflightRules, ChatTokenWordBoundaries) {
  const std::string base = "xoxp-" + std::string(10, '9');
  struct Case {
    std::string text;
    bool shared, whole;
  };
  const std::vector<Case> cases = {
      {base, true, true},
      {"t=" + base + ";", true, true},
      {base + "-_", true, false},
      {base + "--  ", true, true},
      {base + "-", true, true},
      {base + "_x", false, false},
      {"_" + base, false, false},
      {base + "-abc_def", true, false},
  };
  const TextPatterns& p = Patterns();
  for (const auto& c : cases) {
    EXPECT_EQ(re2::RE2::PartialMatch(c.text, p.chatToken), c.shared) << c.text;
    EXPECT_EQ(re2::RE2::PartialMatch(c.text, p.chatTokenWord), c.whole) << c.text;
  }
}

TEST(PreflightRules, EntropyAndMarkers) {
  EXPECT_DOUBLE_EQ(preflightShannon(""), 0);
  EXPECT_DOUBLE_EQ(preflightShannon("abab"), 1);
  EXPECT_DOUBLE_EQ(preflightShannon("abcdefghijklmnop"), 4);
  EXPECT_FALSE(preflightHighEntropy("abcdefghijklmnopqrs"));  // 19
  EXPECT_TRUE(preflightHighEntropy("abcdefghijklmnopqrst"));
  EXPECT_FALSE(preflightHighEntropy("abcdefghijYOUR_klmnopqrst"));
  EXPECT_FALSE(preflightHighEntropy("aabbccddaabbccddaabbccdd"));  // 2 bits

  bool in = false;
  EXPECT_EQ(preflightConflictMarker("=======", in), "");
  EXPECT_EQ(preflightConflictMarker("<<<<<<", in), "");
  EXPECT_EQ(preflightConflictMarker("<<<<<<< HEAD", in), "<<<<<<<");
  EXPECT_TRUE(in);
  EXPECT_EQ(preflightConflictMarker("=======", in), "=======");
  EXPECT_EQ(preflightConflictMarker(">>>>>>> topic", in), ">>>>>>>");
  EXPECT_FALSE(in);
  EXPECT_EQ(preflightConflictMarker(">>>>>>>", in), ">>>>>>>");  // closes even when none was open
}

TEST(PreflightRules, HeaderPathsAndHunks) {
  EXPECT_EQ(preflightDiffPath(" b/src/a.txt "), "src/a.txt");
  EXPECT_EQ(preflightDiffPath("/dev/null"), "");
  EXPECT_EQ(preflightDiffPath("\"b/caf\\303\\251 \\\"x\\\".txt\""), "caf\xc3\xa9 \"x\".txt");
  EXPECT_EQ(preflightDiffPath("\"b/broken\\"), "\"b/broken\\");
  EXPECT_EQ(preflightDiffPath("b/b/x"), "b/x");
  EXPECT_EQ(preflightHunkStart("@@ -0,0 +1,3 @@"), 1);
  EXPECT_EQ(preflightHunkStart("@@ -4 +7 @@ int main()"), 7);
  EXPECT_EQ(preflightHunkStart("@@ -a +1 @@"), std::nullopt);
}

model::PushPreflight scan(const std::vector<std::string>& lines, std::map<std::string, int>* shared = nullptr,
                          model::PushPreflight start = {}, bool skipKnown = false, preflightBudget budget = {}) {
  std::map<std::string, int> own;
  preflightLineScanner s(start, shared ? *shared : own, skipKnown, budget);
  bool more = true;
  for (const auto& l : lines)
    if (!(more = s.Line(l))) break;
  if (more) s.Finish();
  return start;
}

std::vector<std::string> fileDiff(const std::string& path, int start, const std::vector<std::string>& added) {
  std::vector<std::string> d = {"diff --git a/" + path + " b/" + path, "new file mode 100644", "index 0000000..1111111",
                                "--- /dev/null", "+++ b/" + path,
                                "@@ -0,0 +" + std::to_string(start) + "," + std::to_string(added.size()) + " @@"};
  for (const auto& a : added) d.push_back("+" + a);
  return d;
}

TEST(PreflightScanner, FindingsCarryPathAndLine) {
  std::vector<std::string> d = fileDiff("notes.md", 1, {"Title", "=======", "<<<<<<< ours", "a", "=======", "b",
                                                        ">>>>>>> theirs"});
  // A modified file: a removed key line is not seen; the added line counts from its hunk.
  for (const std::string& l :
       {std::string("diff --git a/k.txt b/k.txt"), std::string("--- a/k.txt"), std::string("+++ b/k.txt"),
        std::string("@@ -3,2 +3 @@"), "-" + keyArmour("EC "), std::string("-old"), "+id AKIA" + std::string(16, 'Q')})
    d.push_back(l);
  auto r = scan(d);
  ASSERT_EQ(r.Issues.size(), 4u);
  EXPECT_EQ(r.Issues[0].Detail, "<<<<<<<");
  EXPECT_EQ(r.Issues[0].Line, 3);
  EXPECT_EQ(r.Issues[1].Line, 5);
  EXPECT_EQ(r.Issues[2].Line, 7);
  EXPECT_EQ(r.Issues[2].Path, "notes.md");
  EXPECT_EQ(r.Issues[3].Code, "push_preflight_aws_key");
  EXPECT_EQ(r.Issues[3].Path, "k.txt");
  EXPECT_EQ(r.Issues[3].Line, 3);
  EXPECT_EQ(r.Blocking, 1);
  EXPECT_EQ(r.Warnings, 3);
}

// An added line whose text begins with "++ " arrives as "+++ ": inside a hunk it
// is content, and what follows is still scanned under the right path.
TEST(PreflightScanner, AddedLineThatReadsLikeAHeader) {
  auto r = scan(fileDiff("a.txt", 1, {"++ b/elsewhere.txt", "plain", "key: " + forgeToken()}));
  ASSERT_EQ(r.Issues.size(), 1u);
  EXPECT_EQ(r.Issues[0].Path, "a.txt");
  EXPECT_EQ(r.Issues[0].Line, 3);
  // A removed line beginning with "-- " is not a "--- " header either.
  std::vector<std::string> d = {"diff --git a/b.txt b/b.txt", "--- a/b.txt", "+++ b/b.txt", "@@ -1,2 +1,2 @@",
                                "--- gone", "-x", "+" + forgeToken(), "+y"};
  r = scan(d);
  ASSERT_EQ(r.Issues.size(), 1u);
  EXPECT_EQ(r.Issues[0].Path, "b.txt");
}

TEST(PreflightScanner, CapsAndStreamBudget) {
  // 20 warnings per path; blocking findings are counted apart and all kept.
  std::vector<std::string> lines(25, "<<<<<<< x");
  for (int i = 0; i < 25; ++i) lines.push_back("id AKIA" + std::string(15, 'Q') + static_cast<char>('A' + i));
  lines.push_back(keyArmour(""));
  auto r = scan(fileDiff("keys.txt", 1, lines));
  EXPECT_EQ(r.Warnings, 20);
  EXPECT_EQ(r.Blocking, 26);
  EXPECT_EQ(r.Issues.size(), 46u);
  EXPECT_EQ(r.Issues.back().Code, "push_preflight_private_key");
  EXPECT_EQ(r.Issues.back().Line, 51);
  EXPECT_FALSE(r.Overridable());
  EXPECT_TRUE(r.Truncated);

  // 200 per report, over eleven files of 20.
  std::vector<std::string> many;
  for (int f = 0; f < 11; ++f) {
    auto d = fileDiff("f" + std::to_string(f), 1, std::vector<std::string>(20, "<<<<<<< x"));
    many.insert(many.end(), d.begin(), d.end());
  }
  auto keyFile = fileDiff("z.pem", 1, {keyArmour("RSA ")});
  many.insert(many.end(), keyFile.begin(), keyFile.end());
  r = scan(many);
  EXPECT_EQ(r.Issues.size(), 201u);
  EXPECT_EQ(r.Warnings, 200);
  EXPECT_EQ(r.Blocking, 1);
  EXPECT_EQ(r.Issues.back().Path, "z.pem");
  EXPECT_TRUE(r.Truncated);

  // An ordinary push is read whole: a token after 400,001 lines is found.
  std::vector<std::string> big = fileDiff("big.txt", 1, std::vector<std::string>(400001, "x"));
  big.push_back("+" + forgeToken());
  r = scan(big);
  ASSERT_EQ(r.Issues.size(), 1u);
  EXPECT_EQ(r.Issues[0].Code, "push_preflight_github_token");
  EXPECT_EQ(r.Issues[0].Line, 400002);
  EXPECT_FALSE(r.Truncated);

  // Past a budget of lines or bytes nothing more is read, what was found
  // stays, and the report says where the reading stopped.
  std::vector<std::string> cut = fileDiff("a.txt", 1, {forgeToken()});
  auto tail = fileDiff("big.txt", 1, std::vector<std::string>(2000, "xxxxxxxxx"));
  cut.insert(cut.end(), tail.begin(), tail.end());
  cut.push_back("+" + forgeToken());
  struct Budget {
    const char* name;
    preflightBudget budget;
    int line;
  };
  for (const Budget& b : {Budget{"lines", {int64_t{1} << 30, 1000}, 988}, Budget{"bytes", {10000, 1000000}, 884}}) {
    SCOPED_TRACE(b.name);
    r = scan(cut, nullptr, {}, false, b.budget);
    ASSERT_EQ(r.Issues.size(), 2u);
    EXPECT_EQ(r.Issues[0].Path, "a.txt");
    EXPECT_EQ(r.Issues[1].Code, "push_preflight_incomplete");
    EXPECT_EQ(r.Issues[1].Detail, "content");
    EXPECT_EQ(r.Issues[1].Path, "big.txt");
    EXPECT_EQ(r.Issues[1].Line, b.line);
    EXPECT_FALSE(r.Clean());
    EXPECT_TRUE(r.Truncated);
  }
}

// One file repeating a finding on every line holds at most the caps in
// memory, yet its first blocking finding of each rule always stays.
TEST(PreflightScanner, RepeatedFindingsAreBounded) {
  model::PushPreflight full;
  for (int i = 0; i < kPreflightMaxIssues; ++i) full.Issues.push_back({"block", "push_preflight_aws_key", "old", 1, "", 0});
  full.Blocking = kPreflightMaxIssues;
  std::vector<std::string> lines(5000, "<<<<<<< x");
  for (int i = 0; i < 5000; ++i) lines.push_back("id AKIA" + std::string(16, 'Q'));
  lines.push_back(keyArmour(""));
  auto r = scan(fileDiff("keys.txt", 1, lines), nullptr, full);
  EXPECT_EQ(r.Warnings, kPreflightMaxPerPath);
  EXPECT_EQ(r.Blocking, kPreflightMaxIssues + 2) << "one AWS key and the private key of keys.txt";
  EXPECT_EQ(r.Issues.back().Code, "push_preflight_private_key");
  EXPECT_FALSE(r.Overridable());
  EXPECT_TRUE(r.Truncated);
}

// With diffs asked for as text, a NUL byte in the first 8000 bytes of a side
// is what makes a file binary; its findings go, the next file's stay.
TEST(PreflightScanner, BinaryFilesByContent) {
  const std::string nul("\0", 1);
  auto d = fileDiff("bin.dat", 1, {keyArmour(""), "x" + nul + "y"});
  auto tail = fileDiff("late.txt", 1, {std::string(8000, 'a'), "b" + nul, keyArmour("")});
  d.insert(d.end(), tail.begin(), tail.end());
  // A modified file whose hunk starts past line 1: its offset is unknown, so it is text.
  for (const std::string& l : {std::string("diff --git a/m.bin b/m.bin"), std::string("--- a/m.bin"),
                               std::string("+++ b/m.bin"), std::string("@@ -9 +9,2 @@"), "+" + nul,
                               "+" + forgeToken()})
    d.push_back(l);
  auto r = scan(d);
  ASSERT_EQ(r.Issues.size(), 2u);
  EXPECT_EQ(r.Issues[0].Path, "late.txt");
  EXPECT_EQ(r.Issues[0].Line, 3);
  EXPECT_EQ(r.Issues[1].Path, "m.bin");
}

// The per-commit pass adds only what the end points did not show, and shares the caps.
TEST(PreflightScanner, SecondPassSkipsKnownFindings) {
  std::map<std::string, int> perPath;
  auto r = scan(fileDiff("a.txt", 1, {forgeToken()}), &perPath);
  r = scan(fileDiff("a.txt", 4, {forgeToken(), keyArmour("")}), &perPath, r, true);
  ASSERT_EQ(r.Issues.size(), 2u);
  EXPECT_EQ(r.Issues[1].Code, "push_preflight_private_key");
  EXPECT_EQ(r.Issues[1].Line, 5);
  EXPECT_EQ(perPath["a.txt"], 0);  // the per-path cap counts warnings only
}

TEST(PreflightParsers, TagsNulAndSizes) {
  auto tags = parsePreflightTagList(
      "v1\tcommit\taaa\t\nv2\ttag\tbbb\tccc\n\n\tcommit\tddd\t\nblob1\tblob\teee\t\nshort\tcommit\n");
  ASSERT_EQ(tags.size(), 3u);
  EXPECT_EQ(tags[0].commit, "aaa");
  EXPECT_EQ(tags[1].commit, "ccc");
  EXPECT_EQ(tags[2].commit, "eee");  // a tag of a blob publishes the blob
  EXPECT_EQ(tags[2].type, "blob");
  tags.pop_back();
  const std::string fp = preflightTagFingerprint(tags);
  EXPECT_EQ(fp.size(), 5u + 64u);
  EXPECT_NE(fp, preflightTagFingerprint({tags[0]}));
  EXPECT_NE(fp, preflightTagFingerprint({tags[0], {"v2", "ddd"}}));
  EXPECT_EQ(preflightThresholdBytes(0), 1048576);
  EXPECT_EQ(preflightThresholdBytes(5000), int64_t{2048} * 1048576);
  EXPECT_EQ(preflightMiB(12 * 1048576), "12.0 MiB");
}

TEST(PreflightDigest, CoversReviewedFieldsOnly) {
  model::PushPreflight r;
  r.Kind = "branch";
  r.Remote = "origin";
  r.Branch = "main";
  addPreflightIssue(r, {"warn", "push_preflight_large_file", "big.bin", 0, "12.0 MiB", 12 << 20});
  model::PushPreflightTag t;
  t.Name = "v1";
  t.Issues.push_back({"warn", "push_preflight_large_file", "x", 0, "1.0 MiB", 1 << 20});
  r.Tags.push_back(t);
  const std::string d = pushReportDigest(r);
  EXPECT_EQ(d.size(), 64u);
  EXPECT_EQ(d.find_first_not_of("0123456789abcdef"), std::string::npos);

  auto same = r;
  same.Base = "origin/other";
  same.TagsScanned = 4;
  same.Tags[0].Issues[0].Bytes = 7;
  same.Tags[0].Commits = 9;
  EXPECT_EQ(pushReportDigest(same), d);
  auto moved = r;
  moved.Issues[0].Bytes += 1;
  EXPECT_NE(pushReportDigest(moved), d);
  auto line = r;
  line.Tags[0].Issues[0].Line = 2;
  EXPECT_NE(pushReportDigest(line), d);
  // Field boundaries are part of the digest.
  auto shifted = r;
  shifted.Remote = "origi";
  shifted.Branch = "nmain";
  EXPECT_NE(pushReportDigest(shifted), d);
}

}  // namespace
}  // namespace fq::service
