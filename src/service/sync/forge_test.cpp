/*
 * These tests drive the forge service through its public methods against a local HTTP server, a
 * scratch git repository and a fake credential store. The fixture wires them together and points
 * the providers' base addresses at the server, so a test registers answers by method and exact
 * path, calls an operation, and then checks the result or the error's code and op, and often the
 * recorded requests. An operation reaches the server once the repository has a remote with a known
 * provider and a token is stored for its host. Log output is collected in memory, so that tests
 * can search it for the token. The last test uses the platform's real credential store and is
 * skipped where there is none.
 */
#include "service/sync/forge.h"

#include <gtest/gtest.h>

#include "logging/handler.h"
#include "platform/secrets_fake.h"
#include "service/assembly/fixture_test.h"
#include "testing/fakeforge.h"

namespace fq::service {
namespace {

using fq::testing::FakeAnswer;
using fq::testing::FakeForge;
using fq::testing::JSONAnswer;

// Tests search the whole log for this value and expect it masked in failure messages, so it must
// be a text that no ordinary log line contains.
constexpr const char* kToken = "svc-TOKEN-9f8e7d";

// A log sink in memory. Write and all() take the same lock, and all() returns a copy, so a test
// can search the text while another thread is still logging.
class memWriter final : public logging::Writer {
 public:
  Result<size_t> Write(std::string_view bytes) override {
    std::lock_guard lk(mu);
    text.append(bytes);
    return bytes.size();
  }
  std::string all() {
    std::lock_guard lk(mu);
    return text;
  }
  std::mutex mu;
  std::string text;
};

// Holds one service and what it depends on. The callbacks given to the service capture this
// fixture, so forge is declared after srv and overrides and is destroyed before them.
class ForgeServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.Init();
    // One commit is needed up front: later tests point remote-tracking refs at HEAD and branch off
    // from it.
    repo.CommitFile("a.txt", "a\n", "base");
    cfg = std::make_shared<config::Store>((tmp.path() / "settings.json").string(), logging::Logger{});
    log = std::make_shared<memWriter>();
    logger = logging::Logger(std::make_shared<logging::JSONHandler>(log, std::make_shared<logging::LevelVar>()));
    GitDeps deps;
    deps.kv = std::make_shared<testsupport::MemKV>();
    git = std::make_shared<Git>(cfg, deps, logger);
    secrets = std::make_shared<platform::FakeSecrets>();
    make(std::chrono::seconds(20));
    // Opening the repository yields the ID that the forge operations take in place of a path.
    auto opened = Repositories(git).Open(c, repo.Str());
    ASSERT_OK(opened);
    id = opened->ID;
  }

  // Builds the service anew with another time-out. The credential store, overrides and repository
  // belong to the fixture, so a token set before make() is still there after it, while a base
  // address set by a test is replaced.
  void make(ctx::Clock::duration timeout) {
    // The callback returns the current value of overrides on every call, so a test can change the
    // map without building the service again.
    forge = std::make_shared<Forge>(NewGitAreas(git), secrets, logger, platform::NewHTTPClient(), timeout,
                                    [this] { return overrides; });
    // The path prefix must match the one in the registered answers, such as "/api/v4" for GitLab.
    // A provider not named here, GitHub among them, gets "/api/v3".
    forge->SetBaseURL([this](const std::string&, const std::string& provider) {
      if (provider == "gitlab") return srv.Base("/api/v4");
      if (provider == "gitea") return srv.Base("/api/v1");
      if (provider == "bitbucket") return srv.Base("/2.0");
      return srv.Base("/api/v3");
    });
  }

  void remote(const std::string& name, const std::string& url) { repo.Git({"remote", "add", name, url}); }

  fq::testing::TempDir tmp;
  fq::testing::GitRepo repo;
  FakeForge srv;
  std::shared_ptr<config::Store> cfg;
  std::shared_ptr<memWriter> log;
  logging::Logger logger;
  std::shared_ptr<Git> git;
  std::shared_ptr<platform::FakeSecrets> secrets;
  std::map<std::string, std::string> overrides;
  std::shared_ptr<Forge> forge;
  std::string id;
  ctx::Context c;
};

// Compares code and op, and the message if one is given. A failed ASSERT leaves this helper but
// not the calling test, which goes on with its next line.
void expectError(const Err& err, const char* code, const char* op, const char* msg = nullptr) {
  ASSERT_TRUE(err);
  const auto* e = apperr::AsError(err);
  ASSERT_NE(e, nullptr) << err.Text();
  EXPECT_EQ(e->Code, code) << err.Text();
  EXPECT_EQ(e->Op, op) << err.Text();
  if (msg) {
    EXPECT_EQ(e->Msg, msg);
  }
}

TEST_F(ForgeServiceTest, Tokens) {
  // The host is trimmed, loses its last dot and is lower-cased, so " GitHub.COM. " is stored under
  // "forge.github.com". The token is trimmed as well, from "  tok  " to "tok".
  ASSERT_OK(forge->SetToken(" GitHub.COM. ", "  tok  "));
  EXPECT_EQ(secrets->Values().at("forge.github.com"), "tok");
  EXPECT_TRUE(forge->TokenStatus("github.com"));
  // A port stays part of the host, so the same name with another port has a token of its own.
  ASSERT_OK(forge->SetToken("git.corp:8443", "t2"));
  EXPECT_EQ(secrets->Values().count("forge.git.corp:8443"), 1u);
  // None of these is a bare host name: empty, with a path, a space, a user, a query or a percent
  // escape. A blank token gets the same message as a bad host.
  for (const char* bad : {"", "a/b", "a b", "user@host", "host?x", "ho%73t"})
    expectError(forge->SetToken(bad, "t"), "validation", "forge.token.set", "missing host or token");
  expectError(forge->SetToken("github.com", "  "), "validation", "forge.token.set", "missing host or token");
  expectError(forge->DeleteToken("a/b"), "validation", "forge.token.delete", "missing host");
  // Deleting normalizes the host as well; otherwise "GITHUB.com" would miss the entry stored in
  // lower case.
  ASSERT_OK(forge->DeleteToken("GITHUB.com"));
  EXPECT_FALSE(forge->TokenStatus("github.com"));
  // The token for git.corp:8443 is still stored, but TokenStatus returns a plain bool, so a store
  // that cannot be read looks the same as a missing token. SetToken does report the difference.
  secrets->SetUnavailable(true);
  expectError(forge->SetToken("github.com", "t"), "forge_token", "forge.token.set");
  EXPECT_FALSE(forge->TokenStatus("git.corp:8443"));
  // Without a store the service can still be built; the token call is what fails. The null HTTP
  // client does no harm here because no request is made.
  Forge storeless(NewGitAreas(git), nullptr, logger, nullptr, std::chrono::seconds(1), nullptr);
  expectError(storeless.SetToken("github.com", "t"), "forge_token", "forge.token.set",
              "credential store is unavailable");
  // The closing quote belongs to the search: "tok" alone would also match the word token in an op,
  // while the quote finds a JSON value that ends in the stored token.
  EXPECT_EQ(log->all().find("tok\""), std::string::npos);
}

TEST_F(ForgeServiceTest, HostsAndTargets) {
  expectError(forge->ListPullRequests(c, id).error(), "forge_no_remote", "forge.remote", "repository has no remote");
  // Four remotes yield two hosts: the local path has none, and origin and mirror share github.com.
  // The other names sort before or after origin, so the choice of origin below cannot come from
  // its place in the list.
  remote("aaa", "/srv/git/local.git");
  remote("origin", "https://user:pw@github.com/octo/widgets.git");
  remote("mirror", "git@github.com:octo/widgets-mirror.git");
  remote("upstream", "git@git.corp.example:team/app.git");
  // Written straight to the store under the key SetToken would use. Just github.com has a token,
  // so Configured is true for the first host and false for the second.
  ASSERT_OK(secrets->Set("forge.github.com", kToken));
  // The provider is written with capitals and spaces on purpose: Hosts must return it as "gitlab".
  // Detected stays empty, since the host name alone does not tell the provider.
  overrides = {{"git.corp.example", " GitLab "}};
  auto hosts = forge->Hosts(c, id);
  ASSERT_OK(hosts);
  ASSERT_EQ(hosts->size(), 2u);
  EXPECT_EQ((*hosts)[0].Host, "github.com");
  EXPECT_TRUE((*hosts)[0].Configured);
  EXPECT_EQ((*hosts)[1].Host, "git.corp.example");
  EXPECT_EQ((*hosts)[1].Detected, "");
  EXPECT_EQ((*hosts)[1].Override, "gitlab");
  EXPECT_EQ((*hosts)[1].Provider, "gitlab");
  EXPECT_FALSE((*hosts)[1].Configured);

  // No upstream: origin.
  srv.On("GET", "/api/v3/repos/octo/widgets/pulls/1", JSONAnswer("github/pull.json"));
  EXPECT_OK(forge->PullRequestDetail(c, id, 1));
  auto creds = Sync(git).Remotes(c, id);
  ASSERT_OK(creds);
  ASSERT_EQ(creds->size(), 4u);
  // The remotes come sorted by name: aaa, mirror, origin, upstream. The user and password in the
  // origin URL are gone from what is returned.
  EXPECT_EQ((*creds)[2].Name, "origin");
  EXPECT_EQ((*creds)[2].FetchURL, "https://github.com/octo/widgets.git");

  // The branch tracks upstream: the forge of that remote, here without a token.
  repo.Git({"update-ref", "refs/remotes/upstream/main", "HEAD"});
  repo.Git({"branch", "--set-upstream-to=upstream/main"});
  expectError(forge->PullRequestDetail(c, id, 1).error(), "forge_no_token", "forge.token",
              "no token for git.corp.example");
  // Without the override the host has no provider. The code changes from forge_no_token to
  // forge_unsupported, which shows that the provider is settled before the token is looked up.
  overrides.clear();
  expectError(forge->PullRequestDetail(c, id, 1).error(), "forge_unsupported", "forge.remote", "unsupported host");
  overrides = {{"git.corp.example", "gitlab"}};
  // Same host and override as before, but no store: a missing store must give forge_token and not
  // forge_no_token.
  Forge storeless(NewGitAreas(git), nullptr, logger, nullptr, std::chrono::seconds(1), [this] { return overrides; });
  expectError(storeless.PullRequestDetail(c, id, 1).error(), "forge_token", "forge.token",
              "credential store is unavailable");

  // Both the repository and the number are wrong, and the number is reported, so it is checked
  // first.
  expectError(forge->PullRequestChecks(c, "no-such-repo", 0).error(), "validation", "forge.checks",
              "missing pull request number");
}

// One open of the detail reads the pull request once, however many parts it
// shows, and a part the host refuses is that part's failure with the host's
// own status, not a verdict on the pull request's branches.
TEST_F(ForgeServiceTest, TheDetailReadsThePullRequestOnceAndNamesAFailedPart) {
  remote("origin", "git@github.com:octo/widgets.git");
  ASSERT_OK(forge->SetToken("github.com", kToken));
  const std::string pull = "/api/v3/repos/octo/widgets/pulls/7";
  const std::string comments = pull + "/comments?per_page=50&sort=created&direction=asc";
  srv.Describe("github");
  srv.On("GET", pull, JSONAnswer("github/pull.json"));
  srv.On("GET", pull + "/commits?per_page=100", JSONAnswer("github/commits.json"));
  // The commit in this path is the head commit from the pull request's answer. The checks request
  // can match only if the service passes that commit on.
  srv.On("GET", "/api/v3/repos/octo/widgets/commits/aaa111/check-runs?per_page=100",
         FakeAnswer(200, R"({"total_count":1,"check_runs":[{"name":"ci","status":"completed","conclusion":"success"}]})"));
  srv.On("GET", comments, JSONAnswer("github/comments.json"));
  auto parts = forge->PullRequestDetailParts(c, id, 7);
  ASSERT_OK(parts);
  EXPECT_FALSE(parts->CommitsErr || parts->ChecksErr || parts->CommentsErr);
  EXPECT_EQ(parts->Checks.Total, 1);
  EXPECT_FALSE(parts->Comments.empty());
  size_t pullReads = 0;
  // The whole target is compared, so the requests for commits and comments, which begin with the
  // same path, are not counted.
  for (const auto& r : srv.Requests()) pullReads += r.Target == pull;
  EXPECT_EQ(pullReads, 1u);
  // front() is safe to write here because gtest evaluates the streamed message only when the check
  // fails, and then the list is not empty.
  EXPECT_TRUE(srv.Refusals().empty()) << srv.Refusals().front();

  srv.Clear();
  // Clear() forgets the recorded requests but keeps the registered answers, so the pull request,
  // commits and checks are still served, and this line replaces the answer for comments alone.
  srv.On("GET", comments, FakeAnswer(422, R"({"message":"Validation Failed"})"));
  parts = forge->PullRequestDetailParts(c, id, 7);
  ASSERT_OK(parts);
  EXPECT_FALSE(parts->CommitsErr || parts->ChecksErr);
  // A 422 to a read is plain "forge"; the same status on a merge is "forge_rejected".
  expectError(parts->CommentsErr, "forge", "forge.pull_request.comments");
  const auto* f = parts->CommentsErr.As<model::ForgeFailure>();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Status, 422);
  EXPECT_EQ(f->Message, "Validation Failed");
}

// One provider's remote and the paths its client must ask for. Paths are matched with their query,
// so a changed parameter or order in a client shows up as a failed call.
struct providerCase {
  const char* provider;
  const char* remote;
  const char* host;
  const char* pull;     // pullPath of number 7
  const char* repo;     // repoPath
  const char* list;     // page 1
};

// GitLab takes the whole project path as one segment, so group/sub/proj appears as
// group%2Fsub%2Fproj.
const providerCase kProviders[] = {
    {"github", "git@github.com:octo/widgets.git", "github.com", "/api/v3/repos/octo/widgets/pulls/7",
     "/api/v3/repos/octo/widgets",
     "/api/v3/repos/octo/widgets/pulls?state=open&per_page=30&page=1&sort=updated&direction=desc"},
    {"gitlab", "https://gitlab.com/group/sub/proj.git", "gitlab.com",
     "/api/v4/projects/group%2Fsub%2Fproj/merge_requests/7", "/api/v4/projects/group%2Fsub%2Fproj",
     "/api/v4/projects/group%2Fsub%2Fproj/merge_requests?state=opened&per_page=30&page=1&order_by=updated_at&sort=desc"},
    {"gitea", "https://codeberg.org/team/app", "codeberg.org", "/api/v1/repos/team/app/pulls/7",
     "/api/v1/repos/team/app", "/api/v1/repos/team/app/pulls?state=open&limit=30&page=1&sort=recentupdate"},
    {"bitbucket", "git@bitbucket.org:ws/repo.git", "bitbucket.org", "/2.0/repositories/ws/repo/pullrequests/7",
     "/2.0/repositories/ws/repo",
     "/2.0/repositories/ws/repo/pullrequests?state=OPEN&pagelen=30&page=1&sort=-updated_on"},
};

TEST_F(ForgeServiceTest, EveryOperationPerProvider) {
  // The branch that creation must find when the request names no source.
  repo.Git({"checkout", "-b", "feature"});
  for (const auto& p : kProviders) {
    SCOPED_TRACE(p.provider);
    const std::string provider = p.provider;
    // On the first round there is no origin to remove, so this command may fail.
    repo.Try({"remote", "remove", "origin"});
    remote("origin", p.remote);
    ASSERT_OK(forge->SetToken(p.host, kToken));
    srv.Clear();
    srv.On("GET", p.list, JSONAnswer(provider + "/list.json"));
    srv.On("GET", p.repo, JSONAnswer(provider + "/repo.json"));
    auto page = forge->ListPullRequests(c, id);
    ASSERT_OK(page);
    EXPECT_EQ(page->Provider, provider);
    EXPECT_EQ(page->Host, p.host);
    EXPECT_EQ(page->DefaultBranch, provider == "bitbucket" ? "master" : "main");
    EXPECT_EQ(page->DraftSupported, provider != "bitbucket");
    EXPECT_EQ(page->Cap, 100);
    ASSERT_FALSE(page->Items.empty());
    EXPECT_FALSE(page->Items[0].Checks.State.empty());
    std::string second = p.list;
    // The first match is the page number, because "per_page=30" does not contain "page=1". A page
    // size starting with 1, such as 100, would be changed instead.
    second.replace(second.find("page=1"), 6, "page=2");
    // Bitbucket wraps its lists in "values", while the others send a bare array. The default
    // branch is expected on page 1 alone.
    srv.On("GET", second, {200, provider == "bitbucket" ? R"({"values":[]})" : "[]"});
    auto page2 = forge->ListPullRequestsPage(c, id, 2);
    ASSERT_OK(page2);
    EXPECT_EQ(page2->DefaultBranch, "");

    // Detail, commits, comments.
    const std::string pull = p.pull;
    FakeAnswer detail = JSONAnswer(provider + "/pull.json");
    srv.On("GET", pull, detail);
    auto d = forge->PullRequestDetail(c, id, 7);
    ASSERT_OK(d);
    EXPECT_FALSE(d->MergeState.empty());
    EXPECT_FALSE(d->MergeMethods.empty());
    // The GitHub forms come first, and the branches below replace what differs. Gitea keeps the
    // comments of a pull request under the issue of the same number.
    std::string commits = pull + "/commits?per_page=100", comments = pull + "/comments?per_page=50&sort=created&direction=asc";
    if (provider == "gitlab") comments = pull + "/notes?per_page=50&sort=asc&order_by=created_at";
    if (provider == "gitea") {
      commits = pull + "/commits?limit=100&page=1";
      comments = std::string(p.repo) + "/issues/7/comments";
    }
    if (provider == "bitbucket") {
      commits = pull + "/commits?pagelen=100";
      comments = pull + "/comments?pagelen=50&sort=created_on";
    }
    srv.On("GET", commits, JSONAnswer(provider + "/commits.json"));
    srv.On("GET", comments, JSONAnswer(provider + "/comments.json"));
    auto cm = forge->PullRequestCommits(c, id, 7);
    ASSERT_OK(cm);
    EXPECT_FALSE(cm->empty());
    auto co = forge->PullRequestComments(c, id, 7);
    ASSERT_OK(co);
    EXPECT_FALSE(co->empty());

    // Checks.
    if (provider == "gitlab") srv.On("GET", pull + "/pipelines", JSONAnswer("gitlab/pipelines.json"));
    // Answers for checks are registered for GitLab alone, so its result is the one examined.
    auto checks = forge->PullRequestChecks(c, id, 7);
    if (provider == "gitlab") {
      ASSERT_OK(checks);
      EXPECT_EQ(checks->State, "failing");
      EXPECT_EQ(checks->Runs[1].URL, "");
    }

    // Creation: an empty source takes the current branch, an empty target
    // the default branch; drafts are refused before any request on Bitbucket.
    srv.On("POST", std::string(p.repo) + (provider == "gitlab" ? "/merge_requests" : provider == "bitbucket" ? "/pullrequests" : "/pulls"),
           detail);
    // The POST answer registered above survives Clear(), which empties the request record so that
    // the count below covers creation alone.
    srv.Clear();
    auto created = forge->CreatePullRequest(c, id, {"Title", "", "", "", provider != "bitbucket"});
    ASSERT_OK(created);
    auto sent = srv.Requests();
    // With no target given, creation takes two requests: a read for the default branch, then the
    // POST whose body is searched below.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[1].Body.find("\"feature\""), std::string::npos) << sent[1].Body;
    EXPECT_NE(sent[1].Body.find(provider == "bitbucket" ? "\"master\"" : "\"main\""), std::string::npos);
    if (provider == "bitbucket") {
      srv.Clear();
      // Source and target are both filled in, so the draft flag is the reason left for the
      // refusal.
      expectError(forge->CreatePullRequest(c, id, {"T", "", "feat", "x", true}).error(), "forge_draft_unsupported",
                  "forge.create");
      EXPECT_EQ(srv.Count(), 0u);
    }

    // Merge with each offered method, then each offered review action.
    for (const auto& method : d->MergeMethods) {
      // These bodies let the preflight pass. Bitbucket's says nothing about mergeability, and the
      // merge must go ahead all the same.
      srv.On("GET", pull, {200, provider == "gitlab"      ? R"({"iid":7,"state":"opened","detailed_merge_status":"mergeable"})"
                                : provider == "bitbucket" ? R"({"id":7,"state":"OPEN"})"
                                                          : R"({"number":7,"state":"open","mergeable":true,"mergeable_state":"clean","head":{"sha":"h7","ref":"f"}})"});
      // GitHub must say "merged":true in its answer, while an empty 200 is enough for the other
      // three.
      srv.On(provider == "github" || provider == "gitlab" ? "PUT" : "POST", pull + "/merge",
             {200, provider == "github" ? R"({"merged":true,"sha":"m"})" : ""});
      // The spaces around the method check that it is trimmed before it is matched.
      auto merged = forge->MergePullRequest(c, id, {7, " " + method + " ", false});
      ASSERT_OK(merged);
      EXPECT_TRUE(merged->Merged);
    }
    // The path depends on provider and action, so the possible ones are all registered and a round
    // uses those it needs.
    for (const auto& event : d->ReviewEvents) {
      srv.On("POST", pull + "/reviews", {200, "{}"});
      srv.On("POST", pull + "/notes", {201, "{}"});
      srv.On("POST", pull + "/comments", {201, "{}"});
      srv.On("POST", pull + "/approve", {200, "{}"});
      auto rv = forge->SubmitPullRequestReview(c, id, {7, event, "text"});
      ASSERT_OK(rv);
      EXPECT_TRUE(rv->Submitted);
      EXPECT_EQ(rv->Event, event);
    }
  }
}

TEST_F(ForgeServiceTest, RefusalsAndClassification) {
  remote("origin", "git@github.com:octo/widgets.git");
  ASSERT_OK(forge->SetToken("github.com", kToken));
  const std::string pull = "/api/v3/repos/octo/widgets/pulls/7";
  srv.Clear();
  // The calls from here to the count are refused on their input alone, so the server must see no
  // request, although a remote and a token are in place.
  expectError(forge->MergePullRequest(c, id, {7, "fast-forward", false}).error(), "validation", "forge.merge",
              "unknown merge method");
  expectError(forge->MergePullRequest(c, id, {0, "merge", false}).error(), "validation", "forge.merge");
  expectError(forge->SubmitPullRequestReview(c, id, {7, "comment", "  "}).error(), "forge_review_body_required",
              "forge.review", "review body is required");
  expectError(forge->SubmitPullRequestReview(c, id, {7, "reject", "x"}).error(), "validation", "forge.review",
              "unknown review action");
  // One character over the limit of 8000.
  expectError(forge->SubmitPullRequestReview(c, id, {7, "comment", std::string(8001, 'x')}).error(),
              "forge_review_body_too_long", "forge.review");
  expectError(forge->CreatePullRequest(c, id, {"  ", "", "", "", false}).error(), "validation", "forge.create",
              "missing title");
  EXPECT_EQ(srv.Count(), 0u);

  struct row {
    const char* state;
    const char* code;
  };
  // The preflight alone must stop these three: open but not mergeable is a conflict, while closed
  // and already merged are both "blocked". A count of 1 means that the GET was sent and no merge
  // followed it.
  for (const row& r : {row{R"({"state":"open","mergeable":false})", "forge_merge_conflict"},
                       row{R"({"state":"closed"})", "forge_merge_blocked"},
                       row{R"({"state":"closed","merged":true})", "forge_merge_blocked"}}) {
    srv.Clear();
    srv.On("GET", pull, {200, r.state});
    expectError(forge->MergePullRequest(c, id, {7, "merge", false}).error(), r.code, "forge.merge");
    EXPECT_EQ(srv.Count(), 1u);
  }
  srv.On("GET", pull, {200, R"({"state":"closed"})"});
  // An approval needs no body, so this request passes the body check and reaches the closed state.
  expectError(forge->SubmitPullRequestReview(c, id, {7, "approve", ""}).error(), "forge_review_closed", "forge.review");

  // A mergeable pull request again, so that the calls in the table get past the preflight to the
  // merge request itself.
  srv.On("GET", pull, {200, R"({"state":"open","mergeable_state":"clean"})"});
  // The code expected for one status on a merge and on a read. They differ for 400 and 422, which
  // reject a merge, and for 405 and 409, which are merge conflicts; a read gives plain "forge" for
  // these four.
  struct status {
    int code;
    std::vector<std::pair<std::string, std::string>> headers;
    const char* merge;
    const char* read;
  };
  // The two 403 rows differ by the header alone: with no requests remaining it is a rate limit,
  // without the header it is a missing permission.
  const status table[] = {
      {401, {}, "forge_auth", "forge_auth"},
      {403, {{"X-RateLimit-Remaining", "0"}}, "forge_rate_limit", "forge_rate_limit"},
      {403, {}, "forge_forbidden", "forge_forbidden"},
      {429, {}, "forge_rate_limit", "forge_rate_limit"},
      {400, {}, "forge_rejected", "forge"},
      {422, {}, "forge_rejected", "forge"},
      {409, {}, "forge_merge_conflict", "forge"},
      {405, {}, "forge_merge_conflict", "forge"},
      {404, {}, "forge_not_found", "forge_not_found"},
      {500, {}, "forge", "forge"},
  };
  for (const auto& s : table) {
    SCOPED_TRACE(s.code);
    // The host echoes the token in its answer, so the log search at the end of the test has
    // something to catch.
    srv.On("PUT", pull + "/merge", {s.code, std::string("echo ") + kToken, s.headers});
    expectError(forge->MergePullRequest(c, id, {7, "merge", false}).error(), s.merge, "forge.merge");
    srv.On("GET", pull + "/commits?per_page=100", {s.code, "", s.headers});
    expectError(forge->PullRequestCommits(c, id, 7).error(), s.read, "forge.pull_request.commits");
  }
  srv.On("PUT", pull + "/merge", {200, R"({"merged":false})"});
  expectError(forge->MergePullRequest(c, id, {7, "merge", false}).error(), "forge_rejected", "forge.merge");
  // An empty 200 is not taken for a merge on GitHub. It gives "forge", while a clear
  // "merged":false gives "forge_rejected".
  srv.On("PUT", pull + "/merge", {200, ""});
  expectError(forge->MergePullRequest(c, id, {7, "merge", false}).error(), "forge", "forge.merge");

  // A fork's source branch is not deleted in this repository.
  srv.On("GET", pull, {200, R"({"state":"open","mergeable_state":"clean","head":{"ref":"main","sha":"s","repo":{"full_name":"someone/widgets"}}})"});
  srv.On("PUT", pull + "/merge", {200, R"({"merged":true,"sha":"m"})"});
  srv.Clear();
  auto merged = forge->MergePullRequest(c, id, {7, "merge", true});
  ASSERT_OK(merged);
  EXPECT_TRUE(merged->BranchDeleteFailed);
  for (const auto& r : srv.Requests()) EXPECT_NE(r.Method, "DELETE");
  // The repository name differs from the remote's in case alone and must count as the same one, so
  // the branch is deleted here.
  srv.On("GET", pull, {200, R"({"state":"open","mergeable_state":"clean","head":{"ref":"f","sha":"s","repo":{"full_name":"OCTO/Widgets"}}})"});
  srv.On("DELETE", "/api/v3/repos/octo/widgets/git/refs/heads/f", {204, ""});
  merged = forge->MergePullRequest(c, id, {7, "merge", true});
  ASSERT_OK(merged);
  EXPECT_TRUE(merged->BranchDeleted);
  // This line comes from the fork's merge above, the one whose branch was left in place.
  EXPECT_NE(log->all().find("forge source branch not deleted"), std::string::npos);

  // A dropped connection is a network failure, never a merge.
  FakeAnswer drop;
  drop.Drop = true;
  srv.On("PUT", pull + "/merge", drop);
  expectError(forge->MergePullRequest(c, id, {7, "merge", false}).error(), "forge_network", "forge.merge");

  // Nothing of the token in any log line.
  EXPECT_EQ(log->all().find(kToken), std::string::npos);
}

TEST_F(ForgeServiceTest, ContextsAndTimeouts) {
  remote("origin", "git@github.com:octo/widgets.git");
  ASSERT_OK(forge->SetToken("github.com", kToken));
  const std::string path = "/api/v3/repos/octo/widgets/pulls/7";
  // The answer is held back for 30 s, far longer than the 300 ms given to the service below, so
  // the time-out is what ends the call.
  srv.On("GET", path, {200, "{}", {}, std::chrono::seconds(30)});
  make(std::chrono::milliseconds(300));
  expectError(forge->PullRequestDetail(c, id, 7).error(), "forge_network", "forge.pull_request");
  // Back to 20 s, so that the cancelling thread ends the next call long before the time-out can.
  make(std::chrono::seconds(20));
  srv.Clear();
  // A child of c is cancelled, so c itself stays usable for the calls further down. The thread
  // waits for the first request, which puts the cancel in the middle of the exchange and not
  // before it.
  auto cancelled = ctx::WithCancel(c);
  std::thread closer([&] {
    while (srv.Count() == 0) std::this_thread::yield();
    cancelled.Cancel();
  });
  // A cancel by the caller has its own code, while running out of time counts as a network
  // failure.
  expectError(forge->PullRequestDetail(cancelled, id, 7).error(), "cancelled", "forge.pull_request");
  closer.join();
  // A refused connection.
  forge->SetBaseURL([](const std::string&, const std::string&) { return std::string("http://127.0.0.1:1/api/v3"); });
  expectError(forge->PullRequestDetail(c, id, 7).error(), "forge_network", "forge.pull_request");
  // A base address off the target host is refused before any traffic.
  srv.Clear();
  // The operation's target is github.com, so a base address on another host is refused, over http
  // here and over https below, and the token is not sent there.
  forge->SetBaseURL([](const std::string&, const std::string&) { return std::string("http://example.com/api/v3"); });
  expectError(forge->PullRequestDetail(c, id, 7).error(), "forge_unsupported", "forge.remote");
  forge->SetBaseURL([](const std::string&, const std::string&) { return std::string("https://other.example/api/v3"); });
  expectError(forge->PullRequestDetail(c, id, 7).error(), "forge_unsupported", "forge.remote");
  EXPECT_EQ(srv.Count(), 0u);
}

// What the screens may say of a failure travels in the chain: the host, and
// for an answer its status and the forge's own words with the token masked.
TEST_F(ForgeServiceTest, FailuresCarryTheHostTheStatusAndTheForgesMessage) {
  remote("origin", "git@github.com:octo/widgets.git");
  ASSERT_OK(forge->SetToken("github.com", kToken));
  const std::string pull = "/api/v3/repos/octo/widgets/pulls/7";
  struct row {
    int status;
    std::string body;
    const char* code;
    std::string message;
  };
  // The rows show how the message is taken from the body: the token becomes "***", plain text
  // keeps its first line, HTML and an empty body give nothing, and a message nested under "error"
  // is found.
  const row table[] = {
      {500, std::string(R"({"message":"Server Error for )") + kToken + R"(","documentation_url":"x"})", "forge",
       "Server Error for ***"},
      {502, "upstream went away\nsecond line", "forge", "upstream went away"},
      {503, "<html><body>busy</body></html>", "forge", ""},
      {302, "", "forge", ""},
      {404, R"({"error":{"message":"Repository not found"}})", "forge_not_found", "Repository not found"},
  };
  for (const row& r : table) {
    SCOPED_TRACE(r.status);
    srv.On("GET", pull, {r.status, r.body});
    // The error is kept in a variable because f points into it and would dangle if err were a
    // temporary.
    Err err = forge->PullRequestDetail(c, id, 7).error();
    expectError(err, r.code, "forge.pull_request");
    const auto* f = err.As<model::ForgeFailure>();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Host, "github.com");
    EXPECT_EQ(f->Status, r.status);
    EXPECT_EQ(f->Message, r.message);
  }

  // A certificate that cannot be verified has its own code, naming the host;
  // nothing reaches the server.
  fq::testing::TempDir dir;
  auto cert = fq::testing::MakeTestCert(dir.str());
  // The client does not accept this server's test certificate, so the handshake fails and no
  // request is recorded.
  FakeForge tls(cert.CertFile, cert.KeyFile);
  // The callback holds tls by reference, so it must not be called once this test has ended.
  forge->SetBaseURL([&](const std::string&, const std::string&) { return tls.Base("/api/v3"); });
  Err err = forge->PullRequestDetail(c, id, 7).error();
  expectError(err, "forge_tls", "forge.pull_request");
  ASSERT_NE(err.As<model::ForgeFailure>(), nullptr);
  EXPECT_EQ(err.As<model::ForgeFailure>()->Host, "github.com");
  EXPECT_EQ(tls.Count(), 0u);
  // A refused connection stays a network failure.
  forge->SetBaseURL([](const std::string&, const std::string&) { return std::string("http://127.0.0.1:1/api/v3"); });
  expectError(forge->PullRequestDetail(c, id, 7).error(), "forge_network", "forge.pull_request");
  EXPECT_EQ(log->all().find(kToken), std::string::npos);
}

TEST_F(ForgeServiceTest, SourceBranchAsksTheRemoteTheOperationsGoTo) {
  remote("origin", "git@github.com:octo/widgets.git");
  repo.Git({"checkout", "-q", "-b", "feature"});
  auto got = forge->SourceBranch(c, id, "feature");
  ASSERT_OK(got);
  EXPECT_EQ(got->Remote, "origin");
  EXPECT_FALSE(got->Pushed);
  // A branch below the name is not the branch.
  repo.Git({"update-ref", "refs/remotes/origin/feature/part", "HEAD"});
  EXPECT_FALSE(forge->SourceBranch(c, id, "feature")->Pushed);
  // git keeps a ref and a folder of the same name apart.
  repo.Git({"update-ref", "-d", "refs/remotes/origin/feature/part"});
  repo.Git({"update-ref", "refs/remotes/origin/feature", "HEAD"});
  // The spaces around the name are trimmed before the ref is looked up.
  EXPECT_TRUE(forge->SourceBranch(c, id, " feature ")->Pushed);
  // Another remote's copy does not count once the operations go elsewhere.
  remote("upstream", "git@github.com:octo/widgets.git");
  repo.Git({"update-ref", "refs/remotes/upstream/main", "HEAD"});
  repo.Git({"branch", "-q", "--set-upstream-to=upstream/main"});
  got = forge->SourceBranch(c, id, "feature");
  ASSERT_OK(got);
  EXPECT_EQ(got->Remote, "upstream");
  EXPECT_FALSE(got->Pushed);
  expectError(forge->SourceBranch(c, id, "  ").error(), "validation", "forge.source_branch");
}

// Runs against the credential store of the machine. Writing a probe entry first tells whether
// there is one, and the test is skipped if that fails.
TEST(ForgeSecretService, RoundTrip) {
  auto store = std::make_shared<platform::Secrets>("fernquill-forge-test");
  if (Err err = store->Set("forge.probe.example", "x")) GTEST_SKIP() << "no Secret Service here: " << err.Text();
  (void)store->Delete("forge.probe.example");
  // Token calls use neither git nor HTTP, so empty areas and a null client are enough.
  Forge f({}, store, logging::Logger{}, nullptr, std::chrono::seconds(1), nullptr);
  ASSERT_OK(f.SetToken("Git.Example.Test", " secret-value "));
  EXPECT_TRUE(f.TokenStatus("git.example.test"));
  // Read from the store directly, which checks the key and the trimmed value that SetToken wrote.
  EXPECT_EQ(store->Get("forge.git.example.test").value_or(""), "secret-value");
  // This also removes the entry from the real store, so a passing run leaves nothing behind.
  ASSERT_OK(f.DeleteToken("git.example.test"));
  EXPECT_FALSE(f.TokenStatus("git.example.test"));
}

}  // namespace
}  // namespace fq::service
