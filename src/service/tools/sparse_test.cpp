// Tests of the sparse checkout, the configuration view and the commit
// identity on real repositories.
#include <gtest/gtest.h>

#include <filesystem>

#include "service/assembly/fixture_test.h"

namespace fq::service {
namespace {

namespace fs = std::filesystem;
using testsupport::msgOf;
using testsupport::opOf;
using testsupport::ServiceTest;

class SparseTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    repo.Write("docs/a.md", "a\n");
    repo.Write("src/b.c", "b\n");
    repo.Write("top.txt", "t\n");
    repo.Commit("tree");
    id = open();
  }
  std::string id;
};

TEST_F(SparseTest, SetBothModesListAndDisable) {
  auto off = repoTools->SparseCheckout(c, id);
  ASSERT_OK(off);
  EXPECT_FALSE(off->Enabled);

  auto set = repoTools->SetSparseCheckout(c, id, {" docs ", "docs", "", "src"}, true);
  ASSERT_OK(set);
  EXPECT_EQ(set->Patterns, (std::vector<std::string>{"docs", "src"}));
  EXPECT_EQ(repo.Git({"sparse-checkout", "list"}), "docs\nsrc\n");
  set = repoTools->SetSparseCheckout(c, id, {"docs"}, true);
  ASSERT_OK(set);
  EXPECT_FALSE(fs::exists(repo / "src/b.c"));
  EXPECT_TRUE(fs::exists(repo / "top.txt"));  // cone mode keeps the top level
  auto read = repoTools->SparseCheckout(c, id);
  ASSERT_OK(read);
  EXPECT_TRUE(read->Enabled);
  EXPECT_TRUE(read->Cone);
  EXPECT_EQ(read->Patterns, (std::vector<std::string>{"docs"}));

  // A pattern beginning with "-" is a pattern, not an option.
  ASSERT_OK(repoTools->SetSparseCheckout(c, id, {"/src/", "-x"}, false));
  EXPECT_EQ(repo.Git({"sparse-checkout", "list"}), "/src/\n-x\n");
  read = repoTools->SparseCheckout(c, id);
  ASSERT_OK(read);
  EXPECT_FALSE(read->Cone);
  EXPECT_EQ(read->Patterns, (std::vector<std::string>{"/src/", "-x"}));
  EXPECT_FALSE(fs::exists(repo / "top.txt"));

  ASSERT_OK(repoTools->DisableSparseCheckout(c, id));
  EXPECT_TRUE(fs::exists(repo / "top.txt"));
  EXPECT_TRUE(fs::exists(repo / "docs/a.md"));
  EXPECT_FALSE(repoTools->SparseCheckout(c, id)->Enabled);
}

TEST_F(SparseTest, RefusalsAndABrokenSparseState) {
  const size_t before = stateOf(id)->recentOutput(0).size();
  Err e = repoTools->SetSparseCheckout(c, id, {"", "  "}, true).error();
  EXPECT_EQ(msgOf(e), "at least one pattern is required");
  EXPECT_EQ(stateOf(id)->recentOutput(0).size(), before);
  EXPECT_EQ(CleanSparsePatterns({"a\r", " a", "b", "", "a"}), (std::vector<std::string>{"a", "b"}));

  // Says it is sparse but git cannot list it: the list's failure is reported.
  repo.Git({"config", "core.sparseCheckout", "true"});
  repo.Git({"config", "core.sparseCheckoutCone", "true"});
  fs::remove(repo / ".git/info/sparse-checkout");
  fs::create_directories(repo / ".git/info/sparse-checkout");
  auto broken = repoTools->SparseCheckout(c, id);
  if (broken.ok()) GTEST_SKIP() << "this git lists a sparse folder";
  EXPECT_EQ(opOf(broken.error()), "git.sparse");
}

TEST(ParseGitConfigTest, PiecesOriginsAndLimit) {
  using E = model::GitConfigEntry;
  auto same = [](const std::vector<E>& got, const std::vector<E>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Origin, want[i].Origin) << i;
      EXPECT_EQ(got[i].Key, want[i].Key) << i;
      EXPECT_EQ(got[i].Value, want[i].Value) << i;
    }
  };
  EXPECT_TRUE(ParseGitConfig("").empty());
  using namespace std::string_literals;
  const std::string out = "file:/h/.gitconfig\0user.name\nAda\0"s + "command line:\0core.quotepath\nfalse\0"s +
                          "file:\0flag\0"s + "fil\0x.y\nline 1\nline 2\0"s + "blob:abc\0\nvalue\0dangling"s;
  same(ParseGitConfig(out), {{"/h/.gitconfig", "user.name", "Ada"},
                             {"command line:", "core.quotepath", "false"},
                             {"", "flag", ""},
                             {"fil", "x.y", "line 1\nline 2"}});
  std::string many;
  for (int i = 0; i < 6000; ++i) many += "file:f\0k.v\n"s + std::to_string(i) + '\0';
  auto capped = ParseGitConfig(many);
  ASSERT_EQ(capped.size(), 5000u);
  EXPECT_EQ(capped.back().Value, "4999");
}

TEST_F(SparseTest, ConfigViewMasksSecretsAndUserInformation) {
  repo.Git({"config", "remote.origin.url", "https://ada:pw@example.com/r.git"});
  repo.Git({"config", "remote.plain.url", "https://example.com/a@b"});
  repo.Git({"config", "http.https://example.com/.extraHeader", "AUTHORIZATION: basic c2VjcmV0"});
  repo.Git({"config", "url.https://bot:tok@example.com/.insteadOf", "https://example.com/"});
  repo.Git({"config", "sendemail.smtpPass", "hunter2"});
  repo.Git({"config", "forge.apiToken", "t0k"});
  repo.Git({"config", "vault.clientSecret", "s"});
  repo.Git({"config", "pass.through", "shown"});
  auto list = repoTools->ConfigEntries(c, id);
  ASSERT_OK(list);
  std::map<std::string, std::string> byKey;
  std::string origins;
  for (const auto& e : *list) {
    byKey[e.Key] = e.Value;
    if (e.Key == "user.name") origins = e.Origin;
    EXPECT_EQ(e.Value.find("c2VjcmV0"), std::string::npos);
    EXPECT_EQ((e.Key + e.Value).find("pw@"), std::string::npos);
    EXPECT_EQ((e.Key + e.Value).find("tok@"), std::string::npos);
  }
  EXPECT_EQ(byKey["remote.origin.url"], "https://***@example.com/r.git");
  EXPECT_EQ(byKey["remote.plain.url"], "https://example.com/a@b");
  EXPECT_EQ(byKey["http.https://example.com/.extraheader"], "***");
  EXPECT_EQ(byKey["url.https://***@example.com/.insteadof"], "https://example.com/");
  EXPECT_EQ(byKey["sendemail.smtppass"], "***");
  EXPECT_EQ(byKey["forge.apitoken"], "***");
  EXPECT_EQ(byKey["vault.clientsecret"], "***");
  EXPECT_EQ(byKey["pass.through"], "shown");
  EXPECT_EQ(byKey["core.quotepath"], "false");  // the runner's own settings are listed too
  EXPECT_FALSE(origins.empty());
  EXPECT_EQ(origins.rfind("file:", 0), std::string::npos);
}

TEST_F(SparseTest, PlainFolderReadsEmptyWithoutGit) {
  fq::testing::TempDir plain;
  const std::string pid = open(plain.path().string());
  EXPECT_FALSE(repoTools->SparseCheckout(c, pid)->Enabled);
  EXPECT_TRUE(repoTools->ConfigEntries(c, pid)->empty());
  auto who = repoTools->Identity(c, pid);
  ASSERT_OK(who);
  EXPECT_EQ(who->Name, "");
  EXPECT_TRUE(stateOf(pid)->recentOutput(0).empty());
}

TEST_F(SparseTest, IdentityLocalGlobalAndRefusals) {
  repo.Git({"config", "--global", "--unset", "user.email"});
  repo.Git({"config", "--global", "user.name", "Global Name"});
  auto who = repoTools->Identity(c, id);
  ASSERT_OK(who);
  EXPECT_EQ(who->Name, "Global Name");

  ASSERT_OK(repoTools->SetIdentity(c, id, "  Ada Lovelace ", " ada@example.com ", false));
  EXPECT_EQ(repo.Git({"config", "--local", "user.name"}), "Ada Lovelace\n");
  EXPECT_EQ(repo.Git({"config", "--local", "user.email"}), "ada@example.com\n");
  ASSERT_OK(repoTools->SetIdentity(c, id, "G", "g@example.com", true));
  EXPECT_EQ(repo.Git({"config", "--global", "user.name"}), "G\n");
  EXPECT_EQ(repo.Git({"config", "--global", "user.email"}), "g@example.com\n");
  who = repoTools->Identity(c, id);
  EXPECT_EQ(who->Name, "Ada Lovelace");  // the repository's own wins

  for (const auto& [name, email] : std::vector<std::pair<std::string, std::string>>{
           {" ", "a@b"}, {"-n", "a@b"}, {"a\nb", "a@b"}, {"a", std::string("a\0b", 3)}, {"a", "x\ry"}}) {
    Err e = repoTools->SetIdentity(c, "not-open", name, email, false);
    EXPECT_EQ(msgOf(e), "invalid identity value");
  }
}

class IdentityWriteTest : public testsupport::StoreTest {};

TEST_F(IdentityWriteTest, NameStaysWrittenWhenTheEmailFails) {
  wrapGit("case \"$*\" in *user.email*) echo 'error: could not lock config file' >&2; exit 255;; esac");
  const std::string id = open();
  Err e = repoTools->SetIdentity(c, id, "New", "new@example.com", false);
  EXPECT_EQ(opOf(e), "git.identity");
  EXPECT_EQ(repo.Git({"config", "--local", "user.name"}), "New\n");
}

// Git deletes a folder leaving the cone when only ignored files are left in
// it: they are snapshotted first, and without a store the change is refused.
class SparseSnapshotTest : public testsupport::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    repo.Write("a/x.txt", "x\n");
    repo.Write("b/y.txt", "y\n");
    repo.Write("a/deep/z.txt", "z\n");
    repo.Commit("tree");
    fq::testing::WriteFile(repo / ".git/info/exclude", "*.env\n");
    repo.Write("b/local.env", "SECRET=1\n");
    repo.Write("a/kept.env", "kept\n");
    repo.Write("top.env", "top\n");
  }
};

TEST_F(SparseSnapshotTest, IgnoredFilesLeavingTheConeAreSnapshottedAndRestorable) {
  const std::string id = open();
  ASSERT_OK(repoTools->SetSparseCheckout(c, id, {"a"}, true));
  EXPECT_FALSE(fs::exists(repo / "b/y.txt"));
  EXPECT_FALSE(fs::exists(repo / "b/local.env")) << "git kept the folder: the case is not shown";
  auto list = store->Snapshots(id);
  ASSERT_OK(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front().Action, "sparse-checkout");
  EXPECT_EQ(list->front().Files, 1) << "only what leaves with its folder is saved";
  ASSERT_OK(store->Restore(*svc, c, id, list->front().ID));
  EXPECT_EQ(repo.Read("b/local.env"), "SECRET=1\n");
  EXPECT_EQ(repo.Read("a/kept.env"), "kept\n");
}

TEST_F(SparseSnapshotTest, WithoutAStoreTheChangeIsRefusedNamingTheFiles) {
  recovery = nullptr;
  rebuild();
  const std::string id = open();
  auto set = repoTools->SetSparseCheckout(c, id, {"/a/"}, true);
  ASSERT_FALSE(set.ok());
  EXPECT_NE(testsupport::msgOf(set.error()).find("b/local.env"), std::string::npos) << set.error().Text();
  EXPECT_EQ(repo.Read("b/local.env"), "SECRET=1\n");
  EXPECT_TRUE(fs::exists(repo / "b/y.txt"));
  EXPECT_FALSE(repoTools->SparseCheckout(c, id)->Enabled);
  // Outside a cone git leaves untracked files alone: nothing to refuse.
  ASSERT_OK(repoTools->SetSparseCheckout(c, id, {"/a/"}, false));
  EXPECT_EQ(repo.Read("b/local.env"), "SECRET=1\n");
}

}  // namespace
}  // namespace fq::service
