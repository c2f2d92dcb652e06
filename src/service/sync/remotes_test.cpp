// Tests of remotes, containing branches and upstreams against real
// repositories.
#include <gtest/gtest.h>

#include "service/assembly/fixture_test.h"

namespace fq::service {
namespace {

namespace fs = std::filesystem;
using testsupport::msgOf;
using testsupport::ServiceTest;

class RemotesTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    repo.CommitFile("a.txt", "a\n", "first");
    testsupport::addBareOrigin(repo, origin);
    id = open();
  }
  model::RemoteRequest req(const std::string& name, const std::string& url, bool del = false) {
    return {id, name, url, del};
  }
  std::string config(const std::string& key) { return repo.Try({"config", "--get", key}).Stdout; }
  fq::testing::GitRepo origin;
  std::string id;
};

TEST_F(RemotesTest, AddUpdateRemoveStoreNoUserInformation) {
  ASSERT_OK(sync->Remote(c, req(" up ", " https://me:secret@example.com/team/r.git ")));
  EXPECT_EQ(config("remote.up.url"), "https://example.com/team/r.git\n");
  // The exact name updates; one that differs in letter case is a new remote.
  ASSERT_OK(sync->Remote(c, req("up", "https://token@example.com/other.git")));
  EXPECT_EQ(config("remote.up.url"), "https://example.com/other.git\n");
  ASSERT_OK(sync->Remote(c, req("Up", "git@example.com:team/r.git")));
  EXPECT_EQ(config("remote.Up.url"), "git@example.com:team/r.git\n");

  repo.Git({"remote", "add", "raw", "https://u:p@example.com/x.git"});
  repo.Git({"remote", "set-url", "--add", "--push", "raw", "https://example.com/a@b"});
  auto list = sync->Remotes(c, id);
  ASSERT_OK(list);
  ASSERT_EQ(list->size(), 4u);
  auto named = [&](const std::string& name) {
    for (const auto& r : *list) {
      if (r.Name == name) return r;
    }
    return model::Remote{};
  };
  EXPECT_EQ(named("raw").FetchURL, "https://example.com/x.git");
  EXPECT_EQ(named("raw").PushURL, "https://example.com/a@b");
  EXPECT_EQ(named("Up").FetchURL, "git@example.com:team/r.git");
  EXPECT_EQ(named("origin").FetchURL, "file://" + origin.Str());

  ASSERT_OK(sync->Remote(c, req("Up", "", true)));
  EXPECT_EQ(repo.Git({"remote"}), "origin\nraw\nup\n");

  struct Case {
    model::RemoteRequest r;
    std::string msg, code = "validation";
  } refusals[] = {
      {req("  ", "https://h/x"), "remote name is required"},
      {req("up", "  "), "remote URL is required"},
      {req("--mirror", "https://h/x"), "invalid remote name"},
      {req("up", "--upload-pack=touch x"), "an address cannot begin with \"-\"", "git_remote_option"},
      {req("-v", "", true), "invalid remote name"},
  };
  for (const auto& k : refusals) {
    Err e = sync->Remote(c, k.r);
    EXPECT_EQ(apperr::CodeOf(e), k.code) << k.r.Name;
    EXPECT_EQ(msgOf(e), k.msg) << k.r.Name;
  }
  EXPECT_EQ(repo.Git({"remote"}), "origin\nraw\nup\n");
  model::RemoteRequest unknown = req("up", "https://h/x");
  unknown.RepoID = "/not/open";
  EXPECT_EQ(apperr::CodeOf(sync->Remote(c, unknown)), "git_not_repo");
}

// Neither an add nor an update stores an address that runs a command, even
// where the repository's configuration would let git use it.
TEST_F(RemotesTest, CommandRunningAddressesAreNeverStored) {
  repo.Git({"config", "protocol.allow", "always"});
  const fs::path marker = repo / "owned";
  const std::string before = fq::testing::ReadFile(repo / ".git/config");
  const std::string runs = "the ext:: transport runs commands: such addresses are not allowed";
  struct Case {
    std::string name, url, msg, code;
  } cases[] = {
      {"evil", "ext::sh -c touch% " + marker.string(), runs, "git_remote_command"},
      {"origin", "ext::sh -c touch% " + marker.string(), runs, "git_remote_command"},
      {"evil", " fd::7,8 ", "the fd:: transport runs commands: such addresses are not allowed", "git_remote_command"},
      {"origin", "-oProxyCommand=touch", "an address cannot begin with \"-\"", "git_remote_option"},
      {"evil", "ssh://-oProxyCommand=touch/r", "the host of an address cannot begin with \"-\"", "git_remote_option"},
  };
  for (const Case& k : cases) {
    Err e = sync->Remote(c, req(k.name, k.url));
    EXPECT_EQ(apperr::CodeOf(e), k.code) << k.url;
    EXPECT_EQ(msgOf(e), k.msg) << k.url;
  }
  EXPECT_EQ(fq::testing::ReadFile(repo / ".git/config"), before);
  EXPECT_FALSE(fs::exists(marker));
}

// A password may hold "@": the whole user information goes, up to the host.
TEST_F(RemotesTest, PasswordsWithAnAtAreNotKept) {
  const std::string typed = "https://user:pa@ss@example.invalid/z.git";
  ASSERT_OK(sync->Remote(c, req("at", typed)));
  EXPECT_EQ(config("remote.at.url"), "https://example.invalid/z.git\n");
  ASSERT_OK(sync->Remote(c, req("at", "https://us@er:p@ss@example.invalid/y.git")));
  EXPECT_EQ(config("remote.at.url"), "https://example.invalid/y.git\n");
  // Where the host cannot be told from the password, nothing is stored.
  for (const char* unreadable : {"https://user:pa/ss@example.invalid/z.git", "https://user:pa#ss@example.invalid/z",
                                 "https://user:pass@h:port/z.git"}) {
    EXPECT_EQ(msgOf(sync->Remote(c, req("bad", unreadable))), "invalid remote URL") << unreadable;
    EXPECT_EQ(msgOf(sync->Remote(c, req("at", unreadable))), "invalid remote URL") << unreadable;
  }
  EXPECT_EQ(repo.Git({"remote"}), "at\norigin\n");
  EXPECT_EQ(config("remote.at.url"), "https://example.invalid/y.git\n");
  const std::string stored = fq::testing::ReadFile(repo / ".git/config");
  EXPECT_EQ(stored.find("ss@"), std::string::npos);
  EXPECT_EQ(stored.find("user:"), std::string::npos);
}

// The one table of what configuration shows masked.
TEST_F(RemotesTest, ConfigurationTableMasksCredentialCommandsAndSecrets) {
  struct Case {
    std::string key, value, shown;
  } cases[] = {
      {"credential.helper", "!f() { echo username=x; echo password=hunter2; }; f", "***"},
      {"credential.https://example.invalid.helper", "!echo password=hunter2", "***"},
      {"credential.helper", " !pass show git", "***"},
      {"credential.helper", "store --file /tmp/creds", "store --file /tmp/creds"},
      {"credential.helper", "", ""},
      {"credential.https://example.invalid.username", "ada", "ada"},
      {"alias.ci", "!curl -d token=abc https://h", "***"},
      {"core.pager", "less PASSWORD=x", "***"},
      {"http.https://example.invalid/.extraHeader", "AUTHORIZATION: basic c2VjcmV0", "***"},
      {"http.proxy", "http://u:pw@proxy:8080", "http://***@proxy:8080"},
      {"remote.origin.url", "https://user:pa@ss@example.invalid/z.git", "https://***@example.invalid/z.git"},
      {"sendemail.smtpPass", "hunter2", "***"},
      {"hub.oauthtoken", "t", "***"},
      {"pass.through", "shown", "shown"},
      {"alias.st", "!git status", "!git status"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(MaskConfigEntry({"o", k.key, k.value}).Value, k.shown) << k.key << " = " << k.value;
  }
  EXPECT_EQ(MaskConfigEntry({"o", "url.https://bot:t@k@example.invalid/.insteadof", "x"}).Key,
            "url.https://***@example.invalid/.insteadof");

  // The view of a real repository goes through it.
  repo.Git({"config", "credential.helper", "!f() { echo username=x; echo password=hunter2; }; f"});
  repo.Git({"config", "credential.https://example.invalid.helper", "!echo password=s3cr3t"});
  auto list = repoTools->ConfigEntries(c, id);
  ASSERT_OK(list);
  int masked = 0;
  for (const auto& e : *list) {
    EXPECT_EQ(e.Value.find("hunter2"), std::string::npos) << e.Key;
    EXPECT_EQ(e.Value.find("s3cr3t"), std::string::npos) << e.Key;
    if (base::HasPrefix(e.Key, "credential.") && e.Value == "***") ++masked;
  }
  EXPECT_EQ(masked, 2);
}

TEST_F(RemotesTest, RenameRemote) {
  ASSERT_OK(sync->RenameRemote(c, id, " origin ", "backup"));
  EXPECT_EQ(repo.Git({"remote"}), "backup\n");
  EXPECT_EQ(config("branch.main.remote"), "backup\n");
  ASSERT_OK(sync->RenameRemote(c, id, "nosuch", "nosuch"));  // equal names: git is not asked
  struct Case {
    std::string from, to, msg;
  } refusals[] = {
      {"", "x", "remote names are required"},
      {"backup", "two words", "invalid remote name"},
      {"-backup", "x", "invalid remote name"},
      {"backup", "--x", "invalid remote name"},
  };
  for (const auto& k : refusals) EXPECT_EQ(msgOf(sync->RenameRemote(c, id, k.from, k.to)), k.msg) << k.to;
  EXPECT_EQ(apperr::AsError(sync->RenameRemote(c, id, "gone", "x"))->Op, "git.remote.rename");
  EXPECT_EQ(apperr::CodeOf(sync->RenameRemote(c, "/not/open", "a", "b")), "git_not_repo");
}

TEST_F(RemotesTest, UpstreamsAndContainingBranches) {
  repo.Git({"branch", "topic"});
  repo.Git({"fetch", "-q", "origin"});
  ASSERT_OK(sync->SetUpstream(c, id, " topic ", " origin/main "));
  EXPECT_NE(repo.Git({"branch", "-vv"}).find("topic " + repo.Head().substr(0, 7) + " [origin/main]"),
            std::string::npos);
  ASSERT_OK(sync->UnsetUpstream(c, id, "topic"));
  EXPECT_EQ(config("branch.topic.merge"), "");
  EXPECT_EQ(apperr::AsError(sync->SetUpstream(c, id, "topic", "origin/none"))->Op, "git.branch.upstream");

  // Validation comes before the repository is looked up.
  EXPECT_EQ(msgOf(sync->SetUpstream(c, "/not/open", "topic", " ")), "invalid branch or upstream");
  EXPECT_EQ(msgOf(sync->SetUpstream(c, "/not/open", "-f", "origin/main")), "invalid branch or upstream");
  EXPECT_EQ(msgOf(sync->UnsetUpstream(c, "/not/open", "-d")), "invalid branch");

  auto containing = history->ContainingBranches(c, id, " " + repo.Head() + " ");
  ASSERT_OK(containing);
  EXPECT_EQ(*containing, (std::vector<std::string>{"main", "topic", "origin/main"}));
  EXPECT_EQ(msgOf(history->ContainingBranches(c, id, "--all").error()), "invalid commit");

  fq::testing::TempDir plain;
  auto folder = repositories->Open(c, plain.str());
  ASSERT_OK(folder);
  EXPECT_TRUE(sync->Remotes(c, folder->ID)->empty());
  EXPECT_TRUE(history->ContainingBranches(c, folder->ID, "HEAD")->empty());
}

}  // namespace
}  // namespace fq::service
