#include "forge/remote.h"

#include <gtest/gtest.h>

#include "testing/testing.h"

namespace fq::forge {
namespace {

struct remoteCase {
  const char* address;
  const char* host;
  const char* provider;
  const char* owner;
  const char* repo;
  const char* url;
};

TEST(ParseRemote, Forms) {
  const remoteCase cases[] = {
      {"git@github.com:octo/widgets.git", "github.com", "github", "octo", "widgets", "https://github.com/octo/widgets"},
      {"ssh://git@gitlab.example.com:2222/group/sub/proj.git", "gitlab.example.com", "gitlab", "group/sub", "proj",
       "https://gitlab.example.com/group/sub/proj"},
      {"https://git.corp.example:8443/a/b", "git.corp.example:8443", "", "a", "b", "https://git.corp.example:8443/a/b"},
      {"http://gitea.local/team/app", "gitea.local", "gitea", "team", "app", "http://gitea.local/team/app"},
      {"  https://User:Secret@GitHub.COM./Octo/Widgets.GIT?x=1#frag  ", "github.com", "github", "Octo", "Widgets",
       "https://github.com/Octo/Widgets"},
      {"https://github.com//octo/widgets//", "github.com", "github", "octo", "widgets", "https://github.com/octo/widgets"},
      {"git://codeberg.org:9418/team/app", "codeberg.org", "gitea", "team", "app", "https://codeberg.org/team/app"},
      {"git@bitbucket.org:ws/repo.git", "bitbucket.org", "bitbucket", "ws", "repo", "https://bitbucket.org/ws/repo"},
      {"ssh://git@[::1]:2222/o/r", "[::1]:2222", "", "o", "r", "https://[::1]:2222/o/r"},
      {"https://github.com/o w/r", "github.com", "github", "o w", "r", ""},  // blank: refused below
      {"https://host.example/grp/my%20repo;x", "host.example", "", "grp", "my repo;x", ""},
      {"https://github.com/o/.git", "github.com", "github", "o", ".git", "https://github.com/o/.git"},
      {"C:/Users/me/repo", "c", "", "Users/me", "repo", "https://c/Users/me/repo"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.address);
    auto r = ParseRemote(tc.address);
    if (std::string(tc.owner).find(' ') != std::string::npos || std::string(tc.repo).find(' ') != std::string::npos) {
      ASSERT_FALSE(r.ok());
      EXPECT_TRUE(ErrIs(r.error(), ErrUnsupportedRemote()));
      continue;
    }
    ASSERT_OK(r);
    EXPECT_EQ(r->Host, tc.host);
    EXPECT_EQ(r->Provider, tc.provider);
    EXPECT_EQ(r->Owner, tc.owner);
    EXPECT_EQ(r->Repo, tc.repo);
    if (*tc.url) {
      EXPECT_EQ(r->URL, tc.url);
    }
  }
}

TEST(ParseRemote, EscapesEachSegmentOfTheWebAddress) {
  auto r = ParseRemote("https://host.example/gr%40p/s%C3%A9b/re%3Bpo");
  ASSERT_OK(r);
  EXPECT_EQ(r->Owner, "gr@p/s\u00e9b");
  EXPECT_EQ(r->Repo, "re;po");
  EXPECT_EQ(r->URL, "https://host.example/gr@p/s%C3%A9b/re%3Bpo");
}

TEST(ParseRemote, Refusals) {
  for (const char* address :
       {"", "   ", "/srv/git/repo.git", "file:///srv/repo", "ftp://host/a/b", "https://github.com/only",
        "git@github.com:./x", "git@github.com:o/..", "git@github.com:a\\b/c", "C:\\Users\\me\\repo",
        "https://github.com", "git@gith ub.com:o/r",
        // Hosts that are not a name, an address or a port.
        "git@host%2e.example:o/r", "git@host_x.example:o/r", "git@-bad.example:o/r", "https://h.example:0/o/r",
        "https://h.example:70000/o/r", "git@[zz::1]:o/r",
        // Owners and names that would reshape a request path: dot and empty
        // segments (also percent-encoded in the URL form), "%" and control
        // bytes.
        "git@github.com:a/../../user/x", "https://github.com/a/%2e%2e/%2E%2E/user/x", "git@github.com:a/./b/c",
        "ssh://git@gitlab.example.com/g/../h/p", "git@gitlab.example.com:g//s/p", "git@github.com:o%2e/r",
        "https://github.com/o%252e/r", "https://github.com/o%01/r", "https://github.com/o/r%7f",
        "git@github.com:o/r\x1b"}) {
    SCOPED_TRACE(address);
    auto r = ParseRemote(address);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(ErrIs(r.error(), ErrUnsupportedRemote()));
  }
}

TEST(ValidHost, Forms) {
  for (const char* ok : {"github.com", "git.example.org:8443", "127.0.0.1", "127.0.0.1:3000", "[::1]", "[::1]:443",
                         "a-b.c", "localhost"})
    EXPECT_TRUE(ValidHost(ok)) << ok;
  for (const char* bad : {"", "a/b", "a b", "user@host", "host?x", "host#x", "ho%73t", "host:", "host:0",
                          "host:65536", "host:12a", "-x.com", "x-.com", "a..b", "[::1", "[nothex]", "a:b:c"})
    EXPECT_FALSE(ValidHost(bad)) << bad;
}

TEST(ProviderForHost, Rules) {
  const std::pair<const char*, const char*> cases[] = {
      {"github.com", "github"},           {"GITHUB.COM.", "github"},         {"github.com:443", "github"},
      {"gitlab.com", "gitlab"},           {"gitea.com", "gitea"},            {"codeberg.org", "gitea"},
      {"bitbucket.org", "bitbucket"},     {"bitbucket.example.com", ""},     {"github.corp.example", "github"},
      {"code.github.corp", "github"},     {"gitlab.corp", "gitlab"},         {"x.gitlab.y", "gitlab"},
      {"forgejo.example", "gitea"},       {"x.gitea.y", "gitea"},            {"mygithubhost.example", "github"},
      {"selfgitlab.example", "gitlab"},   {"myforgejo.example", "gitea"},    {"git.example.org", ""},
  };
  for (const auto& [host, want] : cases) EXPECT_EQ(ProviderForHost(host), want) << host;
}

TEST(BaseURL, PerProvider) {
  EXPECT_EQ(BaseURL("github.com", "github"), "https://api.github.com");
  EXPECT_EQ(BaseURL("GitHub.com:8443", "github"), "https://api.github.com");
  EXPECT_EQ(BaseURL("ghe.corp", "github"), "https://ghe.corp/api/v3");
  EXPECT_EQ(BaseURL("gitlab.com", "gitlab"), "https://gitlab.com/api/v4");
  EXPECT_EQ(BaseURL("git.corp:8443", "gitlab"), "https://git.corp:8443/api/v4");
  EXPECT_EQ(BaseURL("codeberg.org", "gitea"), "https://codeberg.org/api/v1");
  EXPECT_EQ(BaseURL("bitbucket.org", "bitbucket"), "https://api.bitbucket.org/2.0");
  EXPECT_EQ(BaseURL("bb.corp", "bitbucket"), "https://bb.corp/2.0");
  EXPECT_EQ(BaseURL("github.com", "GitHub"), "");
  EXPECT_EQ(BaseURL("", "github"), "");
}

TEST(ParseProvider, TrimsAndLowers) {
  EXPECT_EQ(ParseProvider(" GitLab ").first, "gitlab");
  EXPECT_TRUE(ParseProvider("bitbucket").second);
  EXPECT_FALSE(ParseProvider("gogs").second);
  EXPECT_FALSE(ParseProvider("").second);
}

TEST(EscapeSegment, KeepsTheSegmentSetAndWritesUpperHex) {
  EXPECT_EQ(EscapeSegment("aZ09-_.~$&+:=@"), "aZ09-_.~$&+:=@");
  EXPECT_EQ(EscapeSegment("a/b c;d,e?f#g%h"), "a%2Fb%20c%3Bd%2Ce%3Ff%23g%25h");
  EXPECT_EQ(EscapeSegment("é"), "%C3%A9");
  EXPECT_EQ(escapeOwner("a b/c d"), "a%20b/c%20d");
}

}  // namespace
}  // namespace fq::forge
