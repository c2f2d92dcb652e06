// The forge link builders as tables: the repository's web address from each
// kind of remote address, every page of the three path styles, the two
// escapings, and which remote links are made for.
#include "views/forge/pull_requests_face.h"

#include <gtest/gtest.h>

namespace fq::views::forge_links_test {
namespace {

// Checks the link builders by comparing whole addresses, so a changed separator, escape or path
// word shows up as a failing row. The web address is tested first because every page link is built
// on it; then come the pages of each style, the characters each escaping keeps, the inputs that
// give no link, and the choice of remote. The functions need no repository or network, only text
// and small lists of remotes.
TEST(ForgeLinks, WebAddressOfARemote) {
  // The three failing "git@" rows lack the path, the host and the colon in turn. The other empty
  // results are forms that start with neither a lower-case web scheme nor "git@", so another SSH
  // user such as "deploy@" gives no link either.
  struct Case {
    const char* address;
    const char* want;
  } cases[] = {
      {"https://github.com/o/r.git", "https://github.com/o/r"},
      {"  http://host/o/r.git \n", "http://host/o/r"},
      {"https://host/o/r.GIT", "https://host/o/r.GIT"},  // the suffix compares with case
      {"https://host/o/r/", "https://host/o/r/"},        // a trailing slash stays
      {"https://host/o/r.git.git", "https://host/o/r.git"},
      {"git@github.com:o/r.git", "https://github.com/o/r"},
      {"git@host:o/r", "https://host/o/r"},
      {"git@host:", ""},
      {"git@:o/r", ""},
      {"git@host", ""},
      {"ssh://git@host/o/r.git", ""},
      {"deploy@host:o/r.git", ""},
      {"/srv/git/r.git", ""},
      {"file:///srv/r.git", ""},
      {"HTTPS://host/o/r", ""},  // the scheme compares with case
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(browserURLForRemote(c.address), c.want) << c.address;
}

TEST(ForgeLinks, PagesOfEachStyle) {
  // Each row holds the five pages expected for one address; the values they are built from are the
  // same for all rows and stand in the loop below.
  struct Case {
    const char* address;
    std::string commit, branch, tag, pull, compare;
  } cases[] = {
      {"https://github.com/o/r.git", "https://github.com/o/r/commit/abc123",
       "https://github.com/o/r/tree/feature%2Fx%20y", "https://github.com/o/r/releases/tag/v1%2F2",
       "https://github.com/o/r/compare/feature%2Fx%20y?expand=1", "https://github.com/o/r/compare/main...feature%2Fx%20y"},
      {"git@gitlab.example.org:g/r.git", "https://gitlab.example.org/g/r/-/commit/abc123",
       "https://gitlab.example.org/g/r/-/tree/feature%2Fx%20y", "https://gitlab.example.org/g/r/-/tags/v1%2F2",
       "https://gitlab.example.org/g/r/-/merge_requests/new?merge_request%5Bsource_branch%5D=feature%2Fx+y",
       "https://gitlab.example.org/g/r/-/compare/main...feature%2Fx%20y"},
      {"https://bitbucket.org/o/r.git", "https://bitbucket.org/o/r/commits/abc123",
       "https://bitbucket.org/o/r/branch/feature%2Fx%20y", "https://bitbucket.org/o/r/src/v1%2F2/",
       "https://bitbucket.org/o/r/pull-requests/new?source=feature%2Fx+y",
       "https://bitbucket.org/o/r/pull-requests/new?source=feature%2Fx+y&dest=main"},
      // The style is read from the whole address, the path included, in any case.
      {"https://code.example.com/GitLab.mirror/r", "https://code.example.com/GitLab.mirror/r/-/commit/abc123",
       "https://code.example.com/GitLab.mirror/r/-/tree/feature%2Fx%20y",
       "https://code.example.com/GitLab.mirror/r/-/tags/v1%2F2",
       "https://code.example.com/GitLab.mirror/r/-/merge_requests/new?merge_request%5Bsource_branch%5D=feature%2Fx+y",
       "https://code.example.com/GitLab.mirror/r/-/compare/main...feature%2Fx%20y"},
      // A self-hosted forge without the name gets the default paths.
      {"https://git.example.com/o/r", "https://git.example.com/o/r/commit/abc123",
       "https://git.example.com/o/r/tree/feature%2Fx%20y", "https://git.example.com/o/r/releases/tag/v1%2F2",
       "https://git.example.com/o/r/compare/feature%2Fx%20y?expand=1",
       "https://git.example.com/o/r/compare/main...feature%2Fx%20y"},
  };
  for (const Case& c : cases) {
    // The blanks around the id must be trimmed, as they would otherwise show up in the address.
    EXPECT_EQ(commitBrowserURL(c.address, " abc123 "), c.commit) << c.address;
    // This branch has a slash and a space, which tell the escapings apart: "feature%2Fx%20y" in a
    // path, "feature%2Fx+y" in a query.
    EXPECT_EQ(branchBrowserURL(c.address, "feature/x y"), c.branch) << c.address;
    EXPECT_EQ(tagBrowserURL(c.address, "v1/2"), c.tag) << c.address;
    EXPECT_EQ(pullRequestURL(c.address, "feature/x y"), c.pull) << c.address;
    // The base is plain "main", so in the row that names source and destination a swap of the two
    // ends would be seen.
    EXPECT_EQ(compareBrowserURL(c.address, "main", "feature/x y"), c.compare) << c.address;
  }
}

TEST(ForgeLinks, EscapingKeepsItsOwnCharactersAndUsesUpperCaseHex) {
  const std::string web = "https://h/o/r";
  // All ten marks that the path escaping keeps, between two letters; the branch must come out
  // unchanged.
  EXPECT_EQ(branchBrowserURL(web, "a-._~$&+:=@b"), web + "/tree/a-._~$&+:=@b");
  // "#" and "?" would end the path and "%" would start an escape, so all three are escaped. The
  // last two bytes are one UTF-8 character and give two escapes.
  EXPECT_EQ(branchBrowserURL(web, "a#?%\xc3\xa9"), web + "/tree/a%23%3F%25%C3%A9");
  // Uses an address whose new pull request page carries the branch in the query. Of the same ten
  // marks only "-._~" stay, and the other six become escapes.
  EXPECT_EQ(pullRequestURL("https://bitbucket.org/o/r", "a-._~$&+:=@b"),
            "https://bitbucket.org/o/r/pull-requests/new?source=a-._~%24%26%2B%3A%3D%40b");
  // A commit id goes in as it is.
  EXPECT_EQ(commitBrowserURL(web, "a/b"), web + "/commit/a/b");
}

// Each row leaves out one thing: a usable address in three of them, the value in the others. A
// value of blanks counts as missing, and a comparison needs both of its ends.
TEST(ForgeLinks, NoLinkWithoutAnAddressOrAValue) {
  EXPECT_EQ(commitBrowserURL("ssh://host/r.git", "abc"), "");
  EXPECT_EQ(commitBrowserURL("https://h/r", "  "), "");
  EXPECT_EQ(branchBrowserURL("https://h/r", ""), "");
  EXPECT_EQ(tagBrowserURL("", "v1"), "");
  EXPECT_EQ(pullRequestURL("/local/path", "main"), "");
  EXPECT_EQ(compareBrowserURL("https://h/r", "", "b"), "");
  EXPECT_EQ(compareBrowserURL("https://h/r", "a", " "), "");
}

TEST(ForgeLinks, PreferredRemote) {
  // "fork" stands before "origin", so taking the first remote and taking "origin" give different
  // answers.
  const std::vector<model::Remote> both = {{"fork", "https://f/r", ""}, {"origin", "https://o/r", ""}};
  const std::vector<model::Remote> noOrigin = {{"fork", "https://f/r", ""}, {"backup", "https://b/r", ""}};
  // "origin" has an address here, so an empty result can only come from the upstream's own remote
  // and shows that no fallback took place.
  const std::vector<model::Remote> emptyUpstream = {{"origin", "https://o/r", ""}, {"up", "", ""}};
  const std::vector<model::Remote> twoOrigins = {{"a", "https://a/r", ""}, {"origin", "https://o1/r", ""}};
  struct Case {
    const char* name;
    // Points at one of the lists above, so rows can share a list without copying it.
    const std::vector<model::Remote>* remotes;
    const char* upstream;
    const char* want;
  } cases[] = {
      {"the upstream's remote wins over origin", &both, "fork/main", "https://f/r"},
      {"no upstream: origin", &both, "", "https://o/r"},
      {"no upstream, no origin: the first", &noOrigin, "", "https://f/r"},
      {"an upstream of an unlisted remote falls back to origin", &both, "gone/main", "https://o/r"},
      {"and to the first without origin", &noOrigin, "gone/main", "https://f/r"},
      {"the upstream's remote even with an empty address", &emptyUpstream, "up/main", ""},
      {"a remote name alone is no upstream", &both, "fork", "https://o/r"},
      {"origin found after others", &twoOrigins, "", "https://o1/r"},
  };
  for (const Case& c : cases) EXPECT_EQ(preferredRemoteFetchURLIn(*c.remotes, c.upstream), c.want) << c.name;
  // With no remotes the result is empty even for a well-formed upstream; there is no first remote
  // to fall back to.
  EXPECT_EQ(preferredRemoteFetchURLIn({}, "origin/main"), "");
}

}  // namespace
}  // namespace fq::views::forge_links_test
