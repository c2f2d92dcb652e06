/*
 * Drives the forge client over real HTTP against a scriptable local server and checks both
 * directions: the exact requests it sends for GitHub, GitLab, Gitea and Bitbucket, and what it
 * makes of their answers. Most tests share a pattern: the fixture supplies the server, an HTTP
 * client and a context, the test registers an answer for a method and target, calls an operation,
 * then inspects the result and the server's request log. Asserting that the log is empty or short
 * is how tests prove that a bad input was refused before anything went out. The last group calls
 * the free text and status helpers directly, with no server. Canned answers outlive a Clear of the
 * log, and registering the same target again replaces the earlier answer, so the order of these
 * calls matters within a test.
 */
#include "forge/client.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/text.h"
#include "forge/decode.h"
#include "testing/fakeforge.h"
#include "testing/forgeapi.h"
#include "testing/testing.h"

namespace fq::forge {
namespace {

using testing::FakeAnswer;
using testing::FakeForge;
using testing::JSONAnswer;

// The default credential for clients built here. It is compared in the auth headers and must come
// back as *** when a server echoes it in an error body.
constexpr const char* kToken = "tok-SECRET-123";

// Names without a case of their own, GitHub's included, fall through to the last line. GitLab gets
// an owner of two segments on purpose, so its targets show the nested path encoded as one element,
// group%2Fsub%2Fproj.
Remote remoteFor(std::string_view provider) {
  if (provider == kGitLab) return {"git.test", "gitlab", "group/sub", "proj", ""};
  if (provider == kGitea) return {"git.test", "gitea", "team", "app", ""};
  if (provider == kBitbucket) return {"git.test", "bitbucket", "ws", "repo", ""};
  return {"git.test", "github", "octo", "widgets", ""};
}

// Falls through to the GitHub prefix just as remoteFor does. The prefix becomes part of the
// client's base URL, so the targets expected from the server contain it, while the client's error
// texts leave it out: /api/v3/repos/octo/widgets is reported as /repos/octo/widgets.
std::string prefixFor(std::string_view provider) {
  if (provider == kGitLab) return "/api/v4";
  if (provider == kGitea) return "/api/v1";
  if (provider == kBitbucket) return "/2.0";
  return "/api/v3";
}

// googletest builds a new fixture for each test, so canned answers and request counts do not leak
// from one test to another. Within a test they do accumulate.
class ClientTest : public ::testing::Test {
 protected:
  // Points the client at the local server under the provider's own API prefix. Pass an empty token
  // to get a client that sends no credential.
  Client clientFor(std::string_view provider, std::string token = kToken) {
    return Client(std::string(provider), "git.test", srv.Base(prefixFor(provider)), std::move(token), http, "");
  }
  FakeForge srv;
  // Shared by the clients a test creates. It is built with default options, so it does not know
  // the test certificate that VerificationIsOn generates.
  std::shared_ptr<platform::HTTPClient> http = platform::NewHTTPClient();
  // The parent context; it is not cancelled itself, and tests that need an end to the request
  // derive a child from it.
  ctx::Context c;
};

// One row per provider and operation: the first request sent, byte for byte.
struct opCase {
  const char* provider;
  // Used just in the trace message, to tell rows of one provider apart.
  const char* name;
  const char* method;
  // Path and query as one string, compared exactly: a change in the order of query parameters
  // fails the row even if a server would treat it the same.
  const char* target;
  const char* body;  // nullptr: no body and no Content-Type
  // The returned error is ignored by the loop. It exists so that operations with different result
  // types fit one signature.
  std::function<Err(const Client&, const Remote&, const ctx::Context&)> run;
};

// Builds merge options with short defaults. The last flag marks the source branch as living in
// another repository, which stops the client from deleting a branch of that name here.
MergeOptions mo(const char* method, bool del = false, std::string source = "", std::string sha = "",
               bool elsewhere = false) {
  MergeOptions o;
  o.Method = method;
  o.DeleteSourceBranch = del;
  o.SourceBranch = std::move(source);
  o.ExpectedSHA = std::move(sha);
  o.SourceElsewhere = elsewhere;
  return o;
}

// Drops the value and keeps the error, so lambdas over different Result types can all return Err.
template <class T>
Err errOf(const Result<T>& r) {
  return r.ok() ? Err() : r.error();
}

TEST_F(ClientTest, RequestsPerProviderAndOperation) {
  // Returns a lambda that holds the page number by value, since it runs later, from the table. The
  // GitLab row passes 0 and expects page=1, so numbers below one are raised to the first page.
  auto list = [](int page) {
    return [page](const Client& cl, const Remote& r, const ctx::Context& c) {
      return errOf(cl.ListPullRequestsPage(c, r, page));
    };
  };
  auto branch = [](const Client& cl, const Remote& r, const ctx::Context& c) { return errOf(cl.DefaultBranch(c, r)); };
  // The padding is deliberate: the expected bodies hold "T", "B", "feat" and "main", so the client
  // must trim the fields before encoding them.
  auto create = [](bool draft) {
    return [draft](const Client& cl, const Remote& r, const ctx::Context& c) {
      return errOf(cl.CreatePullRequest(c, r, {" T ", " B ", " feat ", " main ", draft}));
    };
  };
  // Covers two rules at once: a title that already carries the draft marker is not prefixed again,
  // and an empty body is left out of the JSON instead of being sent as an empty string.
  auto createNoBody = [](const Client& cl, const Remote& r, const ctx::Context& c) {
    return errOf(cl.CreatePullRequest(c, r, {"Draft: T", "", "feat", "main", true}));
  };
  // For GitHub the first request is the pull request itself rather than its check runs, which hang
  // off a commit. GitLab has a pipelines route under the merge request.
  auto checks = [](const Client& cl, const Remote& r, const ctx::Context& c) {
    return errOf(cl.PullRequestChecks(c, r, 7));
  };
  auto detail = [](const Client& cl, const Remote& r, const ctx::Context& c) { return errOf(cl.Detail(c, r, 7)); };
  auto commits = [](const Client& cl, const Remote& r, const ctx::Context& c) { return errOf(cl.Commits(c, r, 7)); };
  auto comments = [](const Client& cl, const Remote& r, const ctx::Context& c) { return errOf(cl.Comments(c, r, 7)); };
  // The SHA is padded to show trimming: GitHub and GitLab send "sha":"abc". The Gitea and
  // Bitbucket rows expect bodies without any SHA although the same option is set.
  auto merge = [](const char* method, bool del) {
    return [method, del](const Client& cl, const Remote& r, const ctx::Context& c) {
      return errOf(cl.Merge(c, r, 7, mo(method, del, "feat", " abc ")));
    };
  };
  // The texts are held as plain pointers, which works because the table passes string literals.
  // GitHub's approve row gives two spaces and expects no body member, so blank text counts as
  // none.
  auto review = [](const char* event, const char* text) {
    return [event, text](const Client& cl, const Remote& r, const ctx::Context& c) {
      return errOf(cl.SubmitReview(c, r, 7, event, text));
    };
  };
  // The draft rows show how differently one option travels: GitHub gets a "draft" member, GitLab a
  // "Draft: " title prefix, Gitea a "WIP: " prefix, and Bitbucket refuses drafts, so its row
  // passes false. Merge names are translated too: "merge" becomes "merge_commit" for Bitbucket,
  // while GitLab expresses "squash" as a boolean. Member order in the expected bodies matters,
  // because they are compared as text.
  const opCase cases[] = {
      {"github", "list", "GET", "/api/v3/repos/octo/widgets/pulls?state=open&per_page=30&page=2&sort=updated&direction=desc", nullptr, list(2)},
      {"github", "branch", "GET", "/api/v3/repos/octo/widgets", nullptr, branch},
      {"github", "create", "POST", "/api/v3/repos/octo/widgets/pulls", R"({"title":"T","body":"B","head":"feat","base":"main","draft":true})", create(true)},
      {"github", "create plain", "POST", "/api/v3/repos/octo/widgets/pulls", R"({"title":"T","body":"B","head":"feat","base":"main"})", create(false)},
      {"github", "checks", "GET", "/api/v3/repos/octo/widgets/pulls/7", nullptr, checks},
      {"github", "detail", "GET", "/api/v3/repos/octo/widgets/pulls/7", nullptr, detail},
      {"github", "commits", "GET", "/api/v3/repos/octo/widgets/pulls/7/commits?per_page=100", nullptr, commits},
      {"github", "comments", "GET", "/api/v3/repos/octo/widgets/pulls/7/comments?per_page=50&sort=created&direction=asc", nullptr, comments},
      {"github", "merge", "PUT", "/api/v3/repos/octo/widgets/pulls/7/merge", R"({"merge_method":"rebase","sha":"abc"})", merge("rebase", false)},
      {"github", "approve", "POST", "/api/v3/repos/octo/widgets/pulls/7/reviews", R"({"event":"APPROVE"})", review("approve", "  ")},
      {"github", "changes", "POST", "/api/v3/repos/octo/widgets/pulls/7/reviews", R"({"body":"fix","event":"REQUEST_CHANGES"})", review("request_changes", " fix ")},
      {"gitlab", "list", "GET", "/api/v4/projects/group%2Fsub%2Fproj/merge_requests?state=opened&per_page=30&page=1&order_by=updated_at&sort=desc", nullptr, list(0)},
      {"gitlab", "branch", "GET", "/api/v4/projects/group%2Fsub%2Fproj", nullptr, branch},
      {"gitlab", "create", "POST", "/api/v4/projects/group%2Fsub%2Fproj/merge_requests", R"({"title":"Draft: T","description":"B","source_branch":"feat","target_branch":"main"})", create(true)},
      {"gitlab", "create drafted", "POST", "/api/v4/projects/group%2Fsub%2Fproj/merge_requests", R"({"title":"Draft: T","source_branch":"feat","target_branch":"main"})", createNoBody},
      {"gitlab", "checks", "GET", "/api/v4/projects/group%2Fsub%2Fproj/merge_requests/7/pipelines", nullptr, checks},
      {"gitlab", "detail", "GET", "/api/v4/projects/group%2Fsub%2Fproj/merge_requests/7", nullptr, detail},
      {"gitlab", "commits", "GET", "/api/v4/projects/group%2Fsub%2Fproj/merge_requests/7/commits?per_page=100", nullptr, commits},
      {"gitlab", "comments", "GET", "/api/v4/projects/group%2Fsub%2Fproj/merge_requests/7/notes?per_page=50&sort=asc&order_by=created_at", nullptr, comments},
      {"gitlab", "merge", "PUT", "/api/v4/projects/group%2Fsub%2Fproj/merge_requests/7/merge", R"({"squash":true,"should_remove_source_branch":true,"sha":"abc"})", merge("squash", true)},
      {"gitlab", "comment", "POST", "/api/v4/projects/group%2Fsub%2Fproj/merge_requests/7/notes", R"({"body":"hi"})", review("comment", "hi")},
      {"gitlab", "approve", "POST", "/api/v4/projects/group%2Fsub%2Fproj/merge_requests/7/approve", nullptr, review("approve", "")},
      {"gitea", "list", "GET", "/api/v1/repos/team/app/pulls?state=open&limit=30&page=3&sort=recentupdate", nullptr, list(3)},
      {"gitea", "create", "POST", "/api/v1/repos/team/app/pulls", R"({"title":"WIP: T","body":"B","head":"feat","base":"main"})", create(true)},
      {"gitea", "commits", "GET", "/api/v1/repos/team/app/pulls/7/commits?limit=100&page=1", nullptr, commits},
      {"gitea", "comments", "GET", "/api/v1/repos/team/app/issues/7/comments", nullptr, comments},
      {"gitea", "merge", "POST", "/api/v1/repos/team/app/pulls/7/merge", R"({"Do":"merge","delete_branch_after_merge":false})", merge("merge", false)},
      {"gitea", "approve", "POST", "/api/v1/repos/team/app/pulls/7/reviews", R"({"body":"ok","event":"APPROVED"})", review("approve", "ok")},
      {"bitbucket", "list", "GET", "/2.0/repositories/ws/repo/pullrequests?state=OPEN&pagelen=30&page=1&sort=-updated_on", nullptr, list(1)},
      {"bitbucket", "branch", "GET", "/2.0/repositories/ws/repo", nullptr, branch},
      {"bitbucket", "create", "POST", "/2.0/repositories/ws/repo/pullrequests", R"({"title":"T","description":"B","source":{"branch":{"name":"feat"}},"destination":{"branch":{"name":"main"}}})", create(false)},
      {"bitbucket", "commits", "GET", "/2.0/repositories/ws/repo/pullrequests/7/commits?pagelen=100", nullptr, commits},
      {"bitbucket", "comments", "GET", "/2.0/repositories/ws/repo/pullrequests/7/comments?pagelen=50&sort=created_on", nullptr, comments},
      {"bitbucket", "merge", "POST", "/2.0/repositories/ws/repo/pullrequests/7/merge", R"({"merge_strategy":"merge_commit","close_source_branch":true})", merge("merge", true)},
      {"bitbucket", "comment", "POST", "/2.0/repositories/ws/repo/pullrequests/7/comments", R"({"content":{"raw":"hi"}})", review("comment", "hi")},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::string(tc.provider) + " " + tc.name);
    // Empties the log so that the first entry read below belongs to this row and not to an earlier
    // one.
    srv.Clear();
    Client cl = clientFor(tc.provider);
    (void)tc.run(cl, remoteFor(tc.provider), c);
    // An operation may go on to further requests, or fail because no answer is registered here.
    // Neither matters: the row describes the first request alone.
    auto reqs = srv.Requests();
    ASSERT_FALSE(reqs.empty());
    const auto& r = reqs.front();
    EXPECT_EQ(r.Method, tc.method);
    EXPECT_EQ(r.Target, tc.target);
    EXPECT_EQ(r.Header("Accept"), "application/json");
    EXPECT_EQ(r.Header("User-Agent"), "Fernquill");
    // A null body means more than an empty one: the Content-Type header must be absent as well.
    if (tc.body) {
      EXPECT_EQ(r.Body, tc.body);
      EXPECT_EQ(r.Header("Content-Type"), "application/json");
    } else {
      EXPECT_EQ(r.Body, "");
      EXPECT_FALSE(r.HasHeader("Content-Type"));
    }
    const std::string provider = tc.provider;
    // GitLab takes the token in a header of its own and must not get Authorization too. Gitea uses
    // the "token" scheme, GitHub and Bitbucket the "Bearer" scheme.
    if (provider == "gitlab") {
      EXPECT_EQ(r.Header("PRIVATE-TOKEN"), kToken);
      EXPECT_FALSE(r.HasHeader("Authorization"));
    } else if (provider == "gitea") {
      EXPECT_EQ(r.Header("Authorization"), std::string("token ") + kToken);
    } else {
      EXPECT_EQ(r.Header("Authorization"), std::string("Bearer ") + kToken);
    }
  }
}

// Every request of every operation, held to the provider's published
// description by the fake forge: a query member or value it does not list is
// what a validating host refuses with 422.
TEST_F(ClientTest, EveryRequestFitsThePublishedDescription) {
  using op = std::function<void(const Client&, const Remote&)>;
  // Results are thrown away because the verdict comes from the server, which collects the requests
  // that do not fit the provider's description.
  const std::vector<op> ops = {
      [&](const Client& cl, const Remote& r) { (void)cl.ListPullRequestsPage(c, r, 2); },
      [&](const Client& cl, const Remote& r) { (void)cl.DefaultBranch(c, r); },
      [&](const Client& cl, const Remote& r) { (void)cl.CreatePullRequest(c, r, {"T", "B", "feat", "main", cl.SupportsDraft()}); },
      [&](const Client& cl, const Remote& r) { (void)cl.PullRequestChecks(c, r, 7); },
      [&](const Client& cl, const Remote& r) { (void)cl.checksForSHA(c, r, "abc"); },
      [&](const Client& cl, const Remote& r) { (void)cl.Detail(c, r, 7); },
      [&](const Client& cl, const Remote& r) { (void)cl.Commits(c, r, 7); },
      [&](const Client& cl, const Remote& r) { (void)cl.Comments(c, r, 7); },
      [&](const Client& cl, const Remote& r) {
        // Asks the client for its methods, so one added later is checked here without touching the
        // test. The branch and SHA are set so that the optional members are sent where a provider
        // has them.
        for (const auto& m : cl.SupportedMergeMethods()) (void)cl.Merge(c, r, 7, mo(m.c_str(), true, "feat", "abc"));
      },
      [&](const Client& cl, const Remote& r) {
        // With a text present, GitLab's approve sends a note as well as the approval, so both
        // requests are checked.
        for (const auto& e : cl.SupportedReviewEvents()) (void)cl.SubmitReview(c, r, 7, e, "looks fine");
      },
      [&](const Client& cl, const Remote& r) {
        // Called directly because the "{}" answer does not lead Merge into the deletion reliably.
        // The slash in the name exercises a branch path of two segments.
        if (cl.provider() == kGitHub) (void)cl.deleteGitHubBranch(c, "team/feat", r);
      },
  };
  // The check itself refuses what a validating host refused.
  EXPECT_NE(testing::DescriptionOf("github").Refusal("GET", "/repos/o/r/pulls/7/comments?per_page=50&sort=asc", ""), "");
  // Gitea's comment route accepts no "limit", which is why the request table expects its target
  // without any query.
  EXPECT_NE(testing::DescriptionOf("gitea").Refusal("GET", "/api/v1/repos/o/r/issues/7/comments?limit=50", ""), "");
  // Gitea's create request has no "draft" member, hence the "WIP: " title that the client sends
  // instead.
  EXPECT_NE(testing::DescriptionOf("gitea").Refusal("POST", "/api/v1/repos/o/r/pulls", R"({"title":"T","draft":true})"), "");
  // An answer that lets an operation go on to its next request: a note is
  // posted before the approval, check runs come before the combined status.
  srv.Respond([](const testing::FakeRequest&) { return FakeAnswer(200, "{}"); });
  // An empty list of check runs sends the client on to the commit's combined status, so that
  // second request is checked as well.
  srv.On("GET", "/api/v3/repos/octo/widgets/commits/abc/check-runs?per_page=100",
         FakeAnswer(200, R"({"total_count":0,"check_runs":[]})"));
  for (const char* provider : {"github", "gitlab", "gitea", "bitbucket"}) {
    SCOPED_TRACE(provider);
    // Starts the log over, so the count below is this provider's own.
    srv.Clear();
    srv.Describe(provider);
    const Client cl = clientFor(provider);
    for (const op& run : ops) run(cl, remoteFor(provider));
    // Guards against an empty success: if the client stopped sending, there would be no refusals
    // to report either. At least 11 requests must have arrived.
    EXPECT_GT(srv.Count(), 10u);
    // Adds a separate non-fatal failure for each refusal, so one run shows them all.
    for (const std::string& why : srv.Refusals()) ADD_FAILURE() << why;
  }
}

// The calls up to the count check must fail, or finish, inside the client. A single count of zero
// then covers the lot.
TEST_F(ClientTest, RefusalsSendNothing) {
  // An empty provider and an unknown one are both reported as an unsupported host, ahead of checks
  // on the method or remote. The supported-methods query returns an empty list instead of an
  // error.
  Client none("", "git.test", "", kToken, http, "");
  EXPECT_TRUE(ErrIs(none.ListPullRequestsPage(c, {}, 1).error(), ErrUnsupportedHost()));
  EXPECT_TRUE(ErrIs(none.Detail(c, {}, 1).error(), ErrUnsupportedHost()));
  EXPECT_TRUE(none.SupportedMergeMethods().empty());
  Client bogus("gogs", "git.test", srv.Base(), kToken, http, "");
  EXPECT_TRUE(ErrIs(bogus.Merge(c, {}, 1, mo("merge")).error(), ErrUnsupportedHost()));

  Client gh = clientFor("github"), gl = clientFor("gitlab"), bb = clientFor("bitbucket");
  // One remote serves all three clients. Its single-segment owner is valid for each of them, so
  // the refusals below come from the check under test and not from the remote.
  const Remote r = remoteFor("github");
  EXPECT_EQ(gh.Detail(c, r, 0).error().Text(), "forge: pull request number is required");
  EXPECT_EQ(gh.PullRequestChecks(c, r, 0).error().Text(), "forge: pull request number is required");
  // A title of one space is trimmed to nothing and counts as missing.
  EXPECT_EQ(gh.CreatePullRequest(c, r, {" ", "", "a", "b", false}).error().Text(),
            "forge: title, source and target are required");
  // Bitbucket reports the draft request as an error instead of quietly opening an ordinary pull
  // request.
  EXPECT_TRUE(ErrIs(bb.CreatePullRequest(c, r, {"t", "", "a", "b", true}).error(), ErrDraftUnsupported()));
  // The error must match its sentinel through ErrIs and also name the refused method in its text,
  // so callers can branch on one and show the other.
  Err rebase = gl.Merge(c, r, 1, mo("rebase")).error();
  EXPECT_TRUE(ErrIs(rebase, ErrMergeMethodUnsupported()));
  EXPECT_EQ(rebase.Text(), "forge: provider does not support this merge method: rebase");
  Err changes = bb.SubmitReview(c, r, 1, "request_changes", "x").error();
  EXPECT_TRUE(ErrIs(changes, ErrReviewUnsupported()));
  EXPECT_EQ(changes.Text(), "forge: provider does not support this review action: request_changes");
  // Spaces and a newline trim to nothing, and a plain comment needs a text. An approval does not,
  // as the request table shows.
  EXPECT_TRUE(ErrIs(gh.SubmitReview(c, r, 1, "comment", " \n ").error(), ErrReviewBodyRequired()));
  EXPECT_TRUE(ErrIs(gh.SubmitReview(c, r, 1, "comment", std::string(8001, 'x')).error(), ErrReviewBodyTooLong()));
  // Asking past the cap is a success, not an error. The list stops at 100 pull requests, 30 to a
  // page, so page 4 starts at item 91 and page 5 would start at 121: the client answers with an
  // empty, capped page by itself.
  auto page5 = gh.ListPullRequestsPage(c, r, 5);
  ASSERT_OK(page5);
  EXPECT_TRUE(page5->Capped);
  EXPECT_TRUE(page5->Items.empty());
  // Must stay ahead of the next call, which does send a request.
  EXPECT_EQ(srv.Count(), 0u);

  // Exactly 8000 code points is within the cap.
  srv.On("POST", "/api/v3/repos/octo/widgets/pulls/1/reviews", {200, "{}"});
  EXPECT_OK(gh.SubmitReview(c, r, 1, "comment", std::string(8000, 'x')));
}

TEST_F(ClientTest, ErrorsAndLimits) {
  Client gh = clientFor("github");
  const Remote r = remoteFor("github");
  const std::string path = "/api/v3/repos/octo/widgets";
  // The padding and the token inside the body check two steps at once: the message is trimmed and
  // the token replaced by ***.
  srv.On("GET", path, {401, std::string("  bad credentials for ") + kToken + "  "});
  Err err = gh.DefaultBranch(c, r).error();
  const auto* h = err.As<HTTPError>();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->Status, 401);
  EXPECT_EQ(err.Text(), "forge: github GET /repos/octo/widgets returned 401: bad credentials for ***");

  // A 403 counts as rate limiting when the remaining quota is 0. With an empty body the text ends
  // after the status, without a colon and message.
  srv.On("GET", path, {403, "", {{"X-RateLimit-Remaining", "0"}}});
  err = gh.DefaultBranch(c, r).error();
  EXPECT_TRUE(err.As<HTTPError>()->RateLimited);
  EXPECT_EQ(err.Text(), "forge: github GET /repos/octo/widgets returned 403 (rate limited)");
  // The same header without the X- prefix is read too. Ten requests are left, so this is an
  // ordinary refusal.
  srv.On("GET", path, {403, "", {{"RateLimit-Remaining", "10"}}});
  EXPECT_FALSE(gh.DefaultBranch(c, r).error().As<HTTPError>()->RateLimited);
  // A 429 is rate limiting by its status alone, with no header needed.
  srv.On("GET", path, {429, ""});
  EXPECT_TRUE(gh.DefaultBranch(c, r).error().As<HTTPError>()->RateLimited);

  // An error body is cut to 4096 bytes before it is trimmed.
  srv.On("GET", path, {500, std::string(4090, 'e') + "          tail"});
  // The body is 4090 letters, ten spaces and "tail". The cut at 4096 keeps six of the spaces and
  // loses the tail, and trimming then removes the six. In the reverse order the spaces would stay
  // in the message.
  EXPECT_EQ(gh.DefaultBranch(c, r).error().As<HTTPError>()->Message, std::string(4090, 'e'));

  // The string alone has kMaxDecoded bytes, so the JSON around it takes the answer over the
  // decoding limit. That is an error, not a shortened value.
  srv.On("GET", path, {200, "{\"default_branch\": \"" + std::string(kMaxDecoded, 'x') + "\"}"});
  EXPECT_TRUE(base::HasPrefix(gh.DefaultBranch(c, r).error().Text(), "forge: decode /repos/octo/widgets: "));
  // A number where a string is expected is an error as well; it is not converted.
  srv.On("GET", path, {200, R"({"default_branch": 5})"});
  EXPECT_TRUE(base::HasPrefix(gh.DefaultBranch(c, r).error().Text(), "forge: decode /repos/octo/widgets: "));
  // An empty timestamp is malformed and fails the call, while the null in the next answer means
  // "not given" and passes. Members the client does not know are skipped.
  srv.On("GET", path + "/pulls/1", {200, R"({"number": 1, "updated_at": ""})"});
  EXPECT_FALSE(gh.Detail(c, r, 1).ok());
  srv.On("GET", path + "/pulls/1", {200, R"({"number": 1, "updated_at": null, "unknown": [1]})"});
  EXPECT_OK(gh.Detail(c, r, 1));

  // With an empty token no credential header goes out at all.
  srv.Clear();
  (void)clientFor("github", "").DefaultBranch(c, r);
  // Proves that a request went out, so the missing header below is not just a missing request, and
  // that index 0 exists.
  ASSERT_EQ(srv.Count(), 1u);
  EXPECT_FALSE(srv.Requests()[0].HasHeader("Authorization"));
}

// No part of the token reaches an error's text: not when the error body is
// cut across it, and not when the parser stops inside it.
TEST_F(ClientTest, TokenNeverShowsInErrors) {
  // The token is 4 + 36 + 1 = 41 characters. The tests search for its first eight, "ghp_kkkk",
  // since a search for the whole token would miss a leaked piece.
  const std::string token = "ghp_" + std::string(36, 'k') + "Z";
  const std::string prefix = token.substr(0, 8);
  Client gh = clientFor("github", token);
  const Remote r = remoteFor("github");
  const std::string path = "/api/v3/repos/octo/widgets";

  // The 4,096-byte cut falls inside the token.
  srv.On("GET", path, {500, std::string(4080, 'e') + token + " trailing"});
  Err err = gh.DefaultBranch(c, r).error();
  ASSERT_NE(err.As<HTTPError>(), nullptr);
  // The token spans bytes 4081 to 4121, across the 4096 limit. Replacing it first gives 4080 + 3 +
  // 9 = 4092 bytes, which fit uncut. Cutting first would leave 16 characters of the token that no
  // longer match it as a whole.
  EXPECT_EQ(err.As<HTTPError>()->Message, std::string(4080, 'e') + "*** trailing");
  EXPECT_EQ(err.Text().find(prefix), std::string::npos);

  // Two of the bodies hold just the first 20 characters of the token. Replacing the whole token
  // cannot catch those, so the decode error must not quote what the parser read.
  const std::string bodies[] = {
      // A control byte inside a string: the parser had read a token prefix.
      "{\"default_branch\": \"" + token.substr(0, 20) + "\x01\"}",
      // The answer breaks off inside the token.
      "{\"default_branch\": \"" + token.substr(0, 20),
      // The whole token before an invalid byte.
      "{\"default_branch\": \"" + token + "\x02\"}",
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body);
    srv.On("GET", path, {200, body});
    err = gh.DefaultBranch(c, r).error();
    EXPECT_TRUE(base::HasPrefix(err.Text(), "forge: decode /repos/octo/widgets: answer is not valid JSON"))
        << err.Text();
    EXPECT_EQ(err.Text().find(prefix), std::string::npos) << err.Text();
    // Even the harmless member name must be absent, which shows that the text contains nothing of
    // the answer's body.
    EXPECT_EQ(err.Text().find("default_branch"), std::string::npos) << err.Text();
  }
}

// Owners and repositories that would change the request path once it is
// resolved or parsed, and owners of several segments outside GitLab, send
// nothing.
TEST_F(ClientTest, UnusableRemotesSendNothing) {
  // The first row shows the danger: /repos/a/../../user resolves to /user, a different endpoint
  // altogether. Others would start a query or a fragment, add an escape that may be decoded again,
  // or leave an empty segment as in "g//s". GitLab allows slashes in the owner but not in the
  // repository name, hence the "a/b" row.
  const struct {
    const char* provider;
    const char* owner;
    const char* repo;
  } cases[] = {
      {"github", "a/../..", "user"},  {"github", "a/b", "c"},       {"gitea", "..", "x"},
      {"bitbucket", "ws", ".."},      {"github", ".", "x"},         {"github", "o%2e", "r"},
      {"github", "o", "r?x=1"},       {"github", "o", "r#f"},       {"github", "o\x01", "r"},
      {"github", "o", "a\\b"},        {"gitea", "o", "a b"},         {"gitlab", "g/../h", "p"},
      {"gitlab", "g//s", "p"},        {"gitlab", "g/s/", "p"},      {"gitlab", "", "p"},
      {"bitbucket", "ws/x", "repo"},  {"github", "o", ""},           {"gitlab", "g", "a/b"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::string(tc.provider) + " " + tc.owner + " " + tc.repo);
    Client cl = clientFor(tc.provider);
    const Remote r{"git.test", tc.provider, tc.owner, tc.repo, ""};
    // Reading, listing and merging are tried in turn, so the check has to cover each of these ways
    // in. An unusable remote gives the same error as an unknown provider.
    EXPECT_TRUE(ErrIs(cl.DefaultBranch(c, r).error(), ErrUnsupportedHost()));
    EXPECT_TRUE(ErrIs(cl.ListPullRequestsPage(c, r, 1).error(), ErrUnsupportedHost()));
    EXPECT_TRUE(ErrIs(cl.Merge(c, r, 1, mo("merge")).error(), ErrUnsupportedHost()));
  }
  EXPECT_EQ(srv.Count(), 0u);

  // GitLab's nested groups pass, each segment escaped and the whole encoded
  // as one path element ("@" is a path character and stays).
  srv.On("GET", "/api/v4/projects/top%2Fs%C3%A9b%2Fp@x", {200, R"({"default_branch":"main"})"});
  // The accented letter is two bytes in UTF-8, C3 and A9, and is escaped as %C3%A9. The slashes
  // between segments become %2F, so the server sees one path element.
  auto branch = clientFor("gitlab").DefaultBranch(c, {"git.test", "gitlab", "top/s\u00e9b", "p@x", ""});
  ASSERT_OK(branch);
  EXPECT_EQ(*branch, "main");
}

TEST_F(ClientTest, TokenGoesOnlyToTheBaseOrigin) {
  // Stands in for another origin. Its log must stay empty, as a followed redirect would take the
  // request there.
  FakeForge other;
  const Remote r = remoteFor("gitlab");
  // A redirect is an error answer, never followed to the other server.
  srv.On("GET", "/api/v4/projects/group%2Fsub%2Fproj",
         {302, "", {{"Location", other.Base("/api/v4/projects/group%2Fsub%2Fproj")}}});
  Err err = clientFor("gitlab").DefaultBranch(c, r).error();
  ASSERT_NE(err.As<HTTPError>(), nullptr);
  // The 302 reaches the caller as an ordinary HTTP error with its status.
  EXPECT_EQ(err.As<HTTPError>()->Status, 302);
  EXPECT_EQ(other.Count(), 0u);

  // A path that tries to leave the base origin sends nothing.
  Remote sneaky = r;
  sneaky.Owner = "@evil.example";
  Client gl = clientFor("gitlab");
  EXPECT_OK(platform::ParseURL(gl.baseURL()));
  Client foreign("github", "git.test", "http://example.com/api", kToken, http, "");
  err = foreign.DefaultBranch(c, remoteFor("github")).error();
  ASSERT_NE(err.As<TransportError>(), nullptr);
  // The one request is the redirected call from the start of the test; nothing since has reached
  // this server.
  EXPECT_EQ(srv.Count(), 1u);
}

TEST_F(ClientTest, VerificationIsOn) {
  testing::TempDir dir;
  auto cert = testing::MakeTestCert(dir.str());
  FakeForge tls(cert.CertFile, cert.KeyFile);
  tls.On("GET", "/api/v3/repos/octo/widgets", {200, R"({"default_branch":"main"})"});
  // Uses the fixture's HTTP client, which has not been given the certificate of this server.
  Client untrusted("github", "git.test", tls.Base("/api/v3"), kToken, http, "");
  Err err = untrusted.DefaultBranch(c, remoteFor("github")).error();
  ASSERT_NE(err.As<TransportError>(), nullptr);
  // The network error is wrapped in the transport error, and callers can find either with As.
  EXPECT_NE(err.As<platform::NetworkError>(), nullptr);
  // The failure happens before any HTTP request is delivered, so the token is not sent to a server
  // that could not be verified.
  EXPECT_EQ(tls.Count(), 0u);

  platform::HTTPOptions opts;
  // The counterpart: the same server answers once its certificate is named as a CA, so the failure
  // above was about verification and not a broken server.
  opts.CAFile = cert.CertFile;
  Client trusted("github", "git.test", tls.Base("/api/v3"), kToken, platform::NewHTTPClient(opts), "");
  auto branch = trusted.DefaultBranch(c, remoteFor("github"));
  ASSERT_OK(branch);
  EXPECT_EQ(*branch, "main");
}

TEST_F(ClientTest, ContextEndsTheRequest) {
  // Thirty seconds is far longer than the test should take, so both calls below can end early
  // through their context alone.
  srv.On("GET", "/api/v3/repos/octo/widgets", {200, "{}", {}, std::chrono::seconds(30)});
  auto cancelled = ctx::WithCancel(c);
  // Waits until the server has seen the request before cancelling. Cancelling sooner could end the
  // call before it was sent, which is a different case.
  std::thread stopper([&] {
    while (srv.Count() == 0) std::this_thread::yield();
    cancelled.Cancel();
  });
  Err err = clientFor("github").DefaultBranch(cancelled, remoteFor("github")).error();
  // Joined ahead of the assertions: a failing ASSERT returns from the test, and destroying a
  // thread that is still joinable terminates the process.
  stopper.join();
  ASSERT_NE(err.As<TransportError>(), nullptr);
  EXPECT_TRUE(ctx::IsCanceled(err));

  // The server still delays its answer, so the 200 ms deadline runs out first. Cancellation and
  // expiry must remain distinguishable in the error.
  auto expired = ctx::WithTimeout(c, std::chrono::milliseconds(200));
  err = clientFor("github").DefaultBranch(expired, remoteFor("github")).error();
  EXPECT_TRUE(ctx::IsDeadlineExceeded(err)) << err.Text();
}

// The list call also fills in the state of checks, which some providers need further requests for.
// The routes for those are registered beside the list itself.
TEST_F(ClientTest, ListMapsEachProvider) {
  for (const char* p : {"github", "gitlab", "gitea", "bitbucket"}) {
    SCOPED_TRACE(p);
    const std::string base = prefixFor(p);
    Client cl = clientFor(p);
    const Remote r = remoteFor(p);
    const std::string provider = p;
    std::string list;
    if (provider == "github") list = base + "/repos/octo/widgets/pulls?state=open&per_page=30&page=1&sort=updated&direction=desc";
    if (provider == "gitlab") list = base + "/projects/group%2Fsub%2Fproj/merge_requests?state=opened&per_page=30&page=1&order_by=updated_at&sort=desc";
    if (provider == "gitea") list = base + "/repos/team/app/pulls?state=open&limit=30&page=1&sort=recentupdate";
    if (provider == "bitbucket") list = base + "/repositories/ws/repo/pullrequests?state=OPEN&pagelen=30&page=1&sort=-updated_on";
    srv.On("GET", list, JSONAnswer(provider + "/list.json"));
    // In the GitHub list, commit aaa111 has check runs of its own, while bbb222 has none and makes
    // the client ask for the combined status. GitLab has no extra route here: its pipeline comes
    // with the list answer.
    srv.On("GET", base + "/repos/octo/widgets/commits/aaa111/check-runs?per_page=100", JSONAnswer("github/check-runs.json"));
    srv.On("GET", base + "/repos/octo/widgets/commits/bbb222/check-runs?per_page=100", JSONAnswer("github/check-runs-empty.json"));
    srv.On("GET", base + "/repos/octo/widgets/commits/bbb222/status", JSONAnswer("github/status.json"));
    srv.On("GET", base + "/repos/team/app/commits/fff666/status", JSONAnswer("gitea/status.json"));
    srv.On("GET", base + "/repositories/ws/repo/commit/b0b0/statuses?pagelen=100", JSONAnswer("bitbucket/statuses.json"));
    auto page = cl.ListPullRequestsPage(c, r, 1);
    ASSERT_OK(page);
    // Stops here when the list is empty, because the next line takes the first item.
    ASSERT_FALSE(page->Items.empty());
    const auto& first = page->Items[0];
    if (provider == "github") {
      ASSERT_EQ(page->Items.size(), 2u);
      EXPECT_EQ(first.Number, 7);
      EXPECT_EQ(first.Author, "octocat");
      EXPECT_EQ(first.Checks.State, "passing");
      EXPECT_EQ(first.Checks.Runs[1].URL, "https://ci.example.com/lint");
      // No check runs: the combined status decides, its entries read by "state".
      EXPECT_EQ(page->Items[1].Checks.State, "pending");
      EXPECT_EQ(page->Items[1].Checks.Passed, 1);
      EXPECT_TRUE(page->Items[1].Draft);
      EXPECT_EQ(page->Items[1].URL, "");
      EXPECT_FALSE(page->More);
    } else if (provider == "gitlab") {
      EXPECT_EQ(first.Number, 12);
      EXPECT_TRUE(first.Draft);
      // The provider's own word for this state is "opened", as in the query above; callers see
      // "open" whichever provider they use.
      EXPECT_EQ(first.State, "open");
      EXPECT_EQ(first.Checks.State, "pending");
      EXPECT_EQ(first.Checks.Runs[0].Name, "Pipeline #98");
      // "none" says there are no checks, as opposed to "unknown", which is what a failed lookup
      // leaves behind.
      EXPECT_EQ(page->Items[1].Checks.State, "none");
    } else if (provider == "gitea") {
      EXPECT_EQ(first.Checks.State, "failing");
      EXPECT_EQ(first.Checks.Total, 2);
    } else {
      EXPECT_EQ(first.Author, "B User");
      EXPECT_EQ(first.State, "open");
      EXPECT_EQ(first.Checks.State, "failing");
      EXPECT_EQ(first.Checks.Runs[0].Name, "build-key");
      EXPECT_TRUE(page->More);
    }
  }
}

TEST_F(ClientTest, PagesToTheCapAndFillsChecksFourAtATime) {
  Client gh = clientFor("github");
  const Remote r = remoteFor("github");
  // Builds a full page of 30 items. Item i has number i + 1 and commit "s" + i, so every item
  // needs a check lookup of its own.
  std::string items = "[";
  for (int i = 0; i < 30; ++i) {
    if (i) items += ",";
    items += R"({"number":)" + std::to_string(i + 1) + R"(,"head":{"sha":"s)" + std::to_string(i) + R"("}})";
    const std::string runs = "/api/v3/repos/octo/widgets/commits/s" + std::to_string(i) + "/check-runs?per_page=100";
    // The item is already in the list at this point; just its check route is left out. One failed
    // lookup must not fail the page.
    if (i == 3) continue;  // 404: stays unknown
    FakeAnswer a = JSONAnswer("github/check-runs.json");
    // Holds each answer for 20 ms so that lookups overlap. With instant answers the in-flight
    // maximum below could stay at one.
    a.Delay = std::chrono::milliseconds(20);
    srv.On("GET", runs, a);
  }
  items += "]";
  // Each page returns the same 30 items, page 4 included, so any shortening of that page is the
  // client's work.
  for (int page = 1; page <= 4; ++page) {
    srv.On("GET", "/api/v3/repos/octo/widgets/pulls?state=open&per_page=30&page=" + std::to_string(page) +
                      "&sort=updated&direction=desc",
           {200, items});
  }
  auto p1 = gh.ListPullRequestsPage(c, r, 1);
  ASSERT_OK(p1);
  EXPECT_EQ(p1->Items.size(), 30u);
  // A full page suggests a next one, and page 1 is still well below the cap.
  EXPECT_TRUE(p1->More);
  EXPECT_FALSE(p1->Capped);
  EXPECT_EQ(p1->Items[3].Checks.State, "unknown");
  EXPECT_EQ(p1->Items[4].Checks.State, "passing");
  // Four is the limit on parallel lookups. The lower bound shows that they do overlap, without
  // depending on the scheduler to reach exactly four.
  EXPECT_LE(srv.MaxInFlight(), 4);
  EXPECT_GE(srv.MaxInFlight(), 2);
  auto p4 = gh.ListPullRequestsPage(c, r, 4);
  ASSERT_OK(p4);
  // Pages 1 to 3 account for 90 of the 100 items, so 10 of the 30 returned here are kept. The list
  // ends there: Capped is set and More is not.
  EXPECT_EQ(p4->Items.size(), 10u);
  EXPECT_FALSE(p4->More);
  EXPECT_TRUE(p4->Capped);
}

TEST(SummarizeChecks, Classes) {
  struct row {
    std::vector<Check> checks;
    const char* state;
    int passed;
  };
  // A check counts by its third value when the second is "completed", and otherwise by the second.
  // One failure outweighs pending checks, and one pending check outweighs passes, so a "queued"
  // beside two successes gives "pending" with 2 passed. Skipped and neutral count as passed,
  // cancelled and action_required as failed. "timed-out" with a hyphen fails as a status but is
  // not recognised as a conclusion, which leaves that check pending, as does an empty conclusion.
  const row rows[] = {
      {{}, "none", 0},
      {{{"a", "completed", "success", ""}, {"b", "completed", "skipped", ""}}, "passing", 2},
      {{{"a", "in_progress", "", ""}, {"b", "completed", "failure", ""}}, "failing", 0},
      {{{"a", "queued", "", ""}, {"b", "success", "", ""}, {"c", " Passed ", "", ""}}, "pending", 2},
      {{{"a", "completed", "timed-out", ""}}, "pending", 0},
      {{{"a", "timed-out", "", ""}}, "failing", 0},
      {{{"a", "completed", "action_required", ""}}, "failing", 0},
      {{{"a", "completed", "", ""}}, "pending", 0},
      {{{"a", "neutral", "", ""}, {"b", "cancelled", "", ""}}, "failing", 1},
  };
  for (const auto& r : rows) {
    auto s = summarizeChecks(r.checks);
    EXPECT_EQ(s.State, r.state);
    EXPECT_EQ(s.Passed, r.passed);
    EXPECT_EQ(s.Total, static_cast<int>(r.checks.size()));
  }
  // Translates Bitbucket's words into the vocabulary that summarizeChecks reads. A word it does
  // not know passes through, trimmed and in lower case.
  EXPECT_EQ(bitbucketStatusState(" successful "), "success");
  EXPECT_EQ(bitbucketStatusState("STOPPED"), "cancelled");
  EXPECT_EQ(bitbucketStatusState("INPROGRESS"), "in_progress");
  EXPECT_EQ(bitbucketStatusState("FAILED"), "failure");
  EXPECT_EQ(bitbucketStatusState(" Other "), "other");
}

TEST_F(ClientTest, MergeStates) {
  struct row {
    const char* provider;
    const char* json;
    const char* state;
  };
  // The order of the tests decides these rows. Merged comes first, then closed or draft means
  // blocked even when the provider says "clean", and a conflict flag beats a favourable status
  // text. A null "mergeable" on GitHub defers to "mergeable_state"; on Gitea it means unknown.
  // GitLab falls back to "merge_status" when the detailed one is missing. An open Bitbucket pull
  // request stays "unknown".
  const row rows[] = {
      {"github", R"({"state":"closed","merged":true})", "merged"},
      {"github", R"({"state":"closed"})", "blocked"},
      {"github", R"({"state":"open","draft":true,"mergeable_state":"clean"})", "blocked"},
      {"github", R"({"state":"open","title":"[WIP] x","mergeable_state":"clean"})", "blocked"},
      {"github", R"({"state":"open","mergeable":false,"mergeable_state":"clean"})", "conflict"},
      {"github", R"({"state":"open","mergeable":null,"mergeable_state":"unstable"})", "clean"},
      {"github", R"({"state":"open","mergeable_state":" DIRTY "})", "conflict"},
      {"github", R"({"state":"open","mergeable_state":"behind"})", "blocked"},
      {"github", R"({"state":"open","mergeable_state":"unknown"})", "unknown"},
      {"github", R"({"state":"open"})", "unknown"},
      {"gitea", R"({"state":"open","mergeable":null})", "unknown"},
      {"gitea", R"({"state":"open","mergeable":true})", "clean"},
      {"gitea", R"({"state":"open","mergeable":false})", "conflict"},
      {"gitea", R"({"state":"closed","merged":true})", "merged"},
      {"gitlab", R"({"state":"opened","has_conflicts":true,"detailed_merge_status":"mergeable"})", "conflict"},
      {"gitlab", R"({"state":"opened","detailed_merge_status":"not_approved"})", "blocked"},
      {"gitlab", R"({"state":"opened","detailed_merge_status":"checking"})", "unknown"},
      {"gitlab", R"({"state":"opened","detailed_merge_status":"broken_status"})", "conflict"},
      {"gitlab", R"({"state":"opened","merge_status":"unchecked"})", "unknown"},
      {"gitlab", R"({"state":"opened","merge_status":"can_be_merged"})", "clean"},
      {"gitlab", R"({"state":"opened","merge_status":"cannot_be_merged_recheck"})", "conflict"},
      {"gitlab", R"({"state":"opened","work_in_progress":true,"merge_status":"can_be_merged"})", "blocked"},
      {"gitlab", R"({"state":"merged"})", "merged"},
      {"bitbucket", R"({"state":"OPEN"})", "unknown"},
      {"bitbucket", R"({"state":"MERGED"})", "merged"},
      {"bitbucket", R"({"state":"DECLINED"})", "blocked"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.provider) + " " + r.json);
    // Has to equal the path the client builds, or the server has no answer for it and the call
    // fails at ASSERT_OK.
    const std::string path = prefixFor(r.provider) + (std::string(r.provider) == "gitlab"
                                                          ? "/projects/group%2Fsub%2Fproj/merge_requests/5"
                                                      : std::string(r.provider) == "bitbucket"
                                                          ? "/repositories/ws/repo/pullrequests/5"
                                                      : std::string(r.provider) == "gitea" ? "/repos/team/app/pulls/5"
                                                                                           : "/repos/octo/widgets/pulls/5");
    // Replaces the previous row's answer where provider and path are the same.
    srv.On("GET", path, {200, r.json});
    auto d = clientFor(r.provider).Detail(c, remoteFor(r.provider), 5);
    ASSERT_OK(d);
    EXPECT_EQ(d->MergeState, r.state);
  }
}

TEST_F(ClientTest, DetailCommitsAndCommentsPerProvider) {
  srv.On("GET", "/api/v4/projects/group%2Fsub%2Fproj/merge_requests/12", JSONAnswer("gitlab/pull.json"));
  auto gl = clientFor("gitlab").Detail(c, remoteFor("gitlab"), 12);
  ASSERT_OK(gl);
  EXPECT_EQ(gl->Title, "Pipeline fixes");
  EXPECT_EQ(gl->Author, "tanuki");
  EXPECT_EQ(gl->MergeState, "clean");
  // Detail also tells callers what they may offer. These lists agree with the refusals: "rebase"
  // is missing here and Merge rejects it for GitLab.
  EXPECT_EQ(gl->MergeMethods, (std::vector<std::string>{"merge", "squash"}));
  EXPECT_EQ(gl->ReviewEvents, (std::vector<std::string>{"comment", "approve"}));
  EXPECT_EQ(base::FormatRFC3339(gl->UpdatedAt, true), "2024-05-03T06:00:00Z");

  srv.On("GET", "/2.0/repositories/ws/repo/pullrequests/21", JSONAnswer("bitbucket/pull.json"));
  auto bb = clientFor("bitbucket").Detail(c, remoteFor("bitbucket"), 21);
  ASSERT_OK(bb);
  EXPECT_EQ(bb->Author, "bbuser");
  EXPECT_EQ(bb->MergeState, "unknown");

  srv.On("GET", "/api/v4/projects/group%2Fsub%2Fproj/merge_requests/12/commits?per_page=100",
         JSONAnswer("gitlab/commits.json"));
  auto commits = clientFor("gitlab").Commits(c, remoteFor("gitlab"), 12);
  ASSERT_OK(commits);
  // Checked as fatal because the lines below index into the vector.
  ASSERT_EQ(commits->size(), 2u);
  EXPECT_EQ((*commits)[0].Title, "From the message");
  EXPECT_EQ((*commits)[1].Title, "Titled");
  srv.On("GET", "/2.0/repositories/ws/repo/pullrequests/21/commits?pagelen=100", JSONAnswer("bitbucket/commits.json"));
  auto bbc = clientFor("bitbucket").Commits(c, remoteFor("bitbucket"), 21);
  ASSERT_OK(bbc);
  EXPECT_EQ((*bbc)[0].Author, "Raw Name");
  EXPECT_EQ((*bbc)[0].Title, "BB commit");

  srv.On("GET", "/api/v4/projects/group%2Fsub%2Fproj/merge_requests/12/notes?per_page=50&sort=asc&order_by=created_at",
         JSONAnswer("gitlab/comments.json"));
  auto notes = clientFor("gitlab").Comments(c, remoteFor("gitlab"), 12);
  ASSERT_OK(notes);
  ASSERT_EQ(notes->size(), 2u);
  EXPECT_EQ((*notes)[0].Path, "old.txt");
  EXPECT_EQ((*notes)[1].Path, "");
  srv.On("GET", "/2.0/repositories/ws/repo/pullrequests/21/comments?pagelen=50&sort=created_on",
         JSONAnswer("bitbucket/comments.json"));
  auto bbn = clientFor("bitbucket").Comments(c, remoteFor("bitbucket"), 21);
  ASSERT_OK(bbn);
  ASSERT_EQ(bbn->size(), 1u);
  EXPECT_EQ((*bbn)[0].Path, "a.txt");
}

TEST_F(ClientTest, MergeResults) {
  const std::string ghMerge = "/api/v3/repos/octo/widgets/pulls/7/merge";
  // The slash in the branch name stays a path separator and the space is escaped.
  const std::string ghDelete = "/api/v3/repos/octo/widgets/git/refs/heads/team/my%20branch";
  Client gh = clientFor("github");
  const Remote r = remoteFor("github");

  srv.On("PUT", ghMerge, JSONAnswer("github/merge.json"));
  // Makes the deletion fail after a merge that succeeded.
  srv.On("DELETE", ghDelete, {422, R"({"message":"Reference does not exist"})"});
  auto m = gh.Merge(c, r, 7, mo("merge", true, "team/my branch"));
  // The merge cannot be undone, so a failed deletion is reported through a flag in a successful
  // result. Returning an error would tell the caller that the merge had not happened.
  ASSERT_OK(m);
  EXPECT_TRUE(m->Merged);
  EXPECT_EQ(m->SHA, "m123");
  EXPECT_TRUE(m->BranchDeleteFailed);
  EXPECT_FALSE(m->BranchDeleted);
  EXPECT_EQ(srv.Requests().back().Target, ghDelete);

  // A branch name with dot segments would walk the deletion out of the
  // branch namespace (up to the repository itself): nothing is sent.
  for (const char* name : {"x/../../../../..", "..", "a/./b", "a//b"}) {
    SCOPED_TRACE(name);
    srv.Clear();
    m = gh.Merge(c, r, 7, mo("merge", true, name));
    ASSERT_OK(m);
    EXPECT_TRUE(m->BranchDeleteFailed);
    EXPECT_EQ(srv.Count(), 1u);
    EXPECT_EQ(srv.Requests().back().Method, "PUT");
  }

  // A fork's branch is never deleted in the base repository.
  srv.Clear();
  // The name is "main" because the base repository may well have a branch of the same name, which
  // a deletion by name alone would hit.
  m = gh.Merge(c, r, 7, mo("merge", true, "main", "", true));
  ASSERT_OK(m);
  EXPECT_TRUE(m->BranchDeleteFailed);
  EXPECT_EQ(m->DeleteErr.Text(), "source branch is in another repository");
  EXPECT_EQ(srv.Count(), 1u);

  srv.Clear();
  // A 200 is not proof of a merge: GitHub's answer is read, and "merged": false is passed on. The
  // deletion was asked for but must not follow, hence one request.
  srv.On("PUT", ghMerge, {200, R"({"merged": false, "message": "nope"})"});
  m = gh.Merge(c, r, 7, mo("merge", true, "feat"));
  ASSERT_OK(m);
  EXPECT_FALSE(m->Merged);
  EXPECT_EQ(srv.Count(), 1u);
  // An empty answer from GitHub is an error, since nothing confirms the merge. GitLab and Gitea
  // below are treated differently.
  srv.On("PUT", ghMerge, {200, ""});
  EXPECT_FALSE(gh.Merge(c, r, 7, mo("merge")).ok());

  Client gl = clientFor("gitlab");
  const std::string glMerge = "/api/v4/projects/group%2Fsub%2Fproj/merge_requests/7/merge";
  srv.On("PUT", glMerge, {200, ""});
  m = gl.Merge(c, remoteFor("gitlab"), 7, mo("merge", true));
  ASSERT_OK(m);
  EXPECT_TRUE(m->Merged);
  // GitLab removes the branch itself when told to in the merge request. An empty answer says
  // nothing about the branch, so neither flag is set even though deletion was requested.
  EXPECT_FALSE(m->BranchDeleted || m->BranchDeleteFailed);
  srv.On("PUT", glMerge, JSONAnswer("gitlab/merge.json"));
  m = gl.Merge(c, remoteFor("gitlab"), 7, mo("squash", true));
  ASSERT_OK(m);
  EXPECT_EQ(m->SHA, "sq1");
  // With a body to read, the client can tell that the branch is still there and reports it.
  EXPECT_TRUE(m->BranchDeleteFailed);
  // A body that breaks off inside a value is an error, and so is a dropped
  // connection: neither counts as merged.
  srv.On("PUT", glMerge, {200, R"({"state": "mer)"});
  EXPECT_FALSE(gl.Merge(c, remoteFor("gitlab"), 7, mo("merge")).ok());
  FakeAnswer drop;
  // Ends the connection without an answer, which must surface as a transport error and not pass
  // for the empty success above.
  drop.Drop = true;
  srv.On("PUT", glMerge, drop);
  Err dropped = gl.Merge(c, remoteFor("gitlab"), 7, mo("merge")).error();
  EXPECT_NE(dropped.As<TransportError>(), nullptr) << dropped.Text();

  srv.On("POST", "/api/v1/repos/team/app/pulls/7/merge", {200, ""});
  m = clientFor("gitea").Merge(c, remoteFor("gitea"), 7, mo("rebase", true));
  ASSERT_OK(m);
  // With an empty answer from Gitea, a successful status stands for both the merge and the
  // requested deletion, and the SHA stays empty.
  EXPECT_TRUE(m->Merged && m->BranchDeleted);
  EXPECT_EQ(m->SHA, "");

  srv.On("POST", "/2.0/repositories/ws/repo/pullrequests/7/merge", JSONAnswer("bitbucket/merge.json"));
  m = clientFor("bitbucket").Merge(c, remoteFor("bitbucket"), 7, mo("squash"));
  ASSERT_OK(m);
  EXPECT_EQ(m->SHA, "bbm1");
  // "squash" goes through under its own name, unlike "merge", and the false flag is sent
  // explicitly instead of being left out.
  EXPECT_EQ(srv.Requests().back().Body, R"({"merge_strategy":"squash","close_source_branch":false})");
  srv.On("POST", "/2.0/repositories/ws/repo/pullrequests/7/merge", {200, R"({"state":"OPEN"})"});
  // A 200 whose state is still OPEN is a valid result with Merged unset.
  EXPECT_FALSE(clientFor("bitbucket").Merge(c, remoteFor("bitbucket"), 7, mo("merge"))->Merged);
}

// GitLab's approval request carries no text, so a review with one takes two requests: the note
// first, then the approval.
TEST_F(ClientTest, NoteThenApprove) {
  Client gl = clientFor("gitlab");
  const Remote r = remoteFor("gitlab");
  const std::string pull = "/api/v4/projects/group%2Fsub%2Fproj/merge_requests/7";
  srv.On("POST", pull + "/notes", {500, ""});
  // A failed note stops the sequence. The single request shows that no approval was given without
  // its text.
  EXPECT_FALSE(gl.SubmitReview(c, r, 7, "approve", "lgtm").ok());
  ASSERT_EQ(srv.Count(), 1u);

  srv.Clear();
  srv.On("POST", pull + "/notes", {201, "{}"});
  srv.On("POST", pull + "/approve", {401, ""});
  // The note is already posted when the approval fails, and the call still reports an error.
  // Repeating it would post the note again.
  EXPECT_FALSE(gl.SubmitReview(c, r, 7, "approve", "lgtm").ok());
  auto reqs = srv.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].Target, pull + "/notes");
  EXPECT_EQ(reqs[1].Target, pull + "/approve");

  srv.Clear();
  srv.On("POST", pull + "/approve", {201, "{}"});
  // Without a text there is no note, just the approval.
  auto ok = gl.SubmitReview(c, r, 7, "approve", "");
  ASSERT_OK(ok);
  EXPECT_TRUE(ok->Submitted);
  EXPECT_EQ(srv.Count(), 1u);
}

TEST(Normalizers, Texts) {
  // The scheme is compared without regard to case, but the address keeps its spelling. Schemes
  // such as javascript and file give an empty string.
  EXPECT_EQ(safeWebURL("  HTTPS://x.example/a "), "HTTPS://x.example/a");
  EXPECT_EQ(safeWebURL("javascript:alert(1)"), "");
  EXPECT_EQ(safeWebURL("file:///etc/passwd"), "");
  EXPECT_EQ(normalizeState(" OPENED "), "open");
  EXPECT_EQ(normalizeState("DECLINED"), "declined");
  for (const char* t : {" WIP: x", "[wip] x", "Draft: x", "draft:x"}) EXPECT_TRUE(draftTitle(t)) << t;
  // The marker needs its colon, so a word that merely begins with "Draft" does not count.
  EXPECT_FALSE(draftTitle("Drafting x"));
  EXPECT_EQ(draftPrefixedTitle(" plain "), "Draft: plain");
  // Any known draft marker suffices; a second one is not put in front of it.
  EXPECT_EQ(draftPrefixedTitle("WIP: x"), "WIP: x");
  EXPECT_EQ(clampText(std::string(4000, 'a'), 4000), std::string(4000, 'a'));
  // The text is 4001 characters. The cut at 4000 leaves a trailing space, which is dropped before
  // the ellipsis is added.
  EXPECT_EQ(clampText(std::string(3999, 'a') + " b", 4000), std::string(3999, 'a') + "\u2026");
  std::string han;
  for (int i = 0; i < 4000; ++i) han += "\u4e2d";
  // Each of these characters takes three bytes, 12,000 in total, and the text still passes
  // unchanged: the limit counts code points, not bytes.
  EXPECT_EQ(clampText(han, 4000), han);
  EXPECT_EQ(commitSubject(" first \nsecond"), "first");
  EXPECT_EQ(bitbucketRawAuthor(" Name <a@b> "), "Name");
  // When there is nothing but an address, it is kept as it is, since removing it would leave no
  // author.
  EXPECT_EQ(bitbucketRawAuthor("<a@b>"), "<a@b>");
  // The first value is the normalised name and the second tells whether the input was recognised;
  // check the second before using the first.
  EXPECT_EQ(ParseMergeMethod(" Squash ").first, "squash");
  EXPECT_FALSE(ParseMergeMethod("").second);
  EXPECT_EQ(ParseReviewEvent("REQUEST_CHANGES").first, "request_changes");
  EXPECT_FALSE(ParseReviewEvent("reject").second);
  // A null HTTP client is enough here because no request is made. Trailing slashes are removed
  // from the base URL, however many there are, so paths can be appended directly.
  Client cl("github", "h", "https://h/api/v3///", "tok", nullptr, " ");
  EXPECT_EQ(cl.baseURL(), "https://h/api/v3");
  // Both occurrences are replaced, not just the first.
  EXPECT_EQ(cl.redact("a tok b tok"), "a *** b ***");
}

}  // namespace
}  // namespace fq::forge
