// Tests of the LFS locks and tracked patterns: the readers of git-lfs's
// output, the lock-path check and the classifier on their own, then the
// service with the real git-lfs against the loopback lock server.
#include <gtest/gtest.h>

#include <thread>

#include "base/text.h"
#include "git/runner.h"
#include "service/assembly/fixture_test.h"
#include "service/tools/lfslocks.h"
#include "testing/lfsserver.h"

namespace fq::service {
namespace {

namespace fs = std::filesystem;
using testsupport::msgOf;
using testsupport::opOf;
using testsupport::StoreTest;
using Mode = fq::testing::LFSLockServer::Mode;

// Keeps the list's order, so a comparison with the result checks the sorting as well as the
// contents.
std::vector<std::string> paths(const std::vector<model::LFSLock>& locks) {
  std::vector<std::string> out;
  for (const auto& l : locks) out.push_back(l.Path);
  return out;
}

// Builds the error that lfsFailureText unpacks: the classifier searches Stderr and Stdout joined
// by a newline, so a phrase in either one decides. Args and ExitCode play no part in the choice.
Err commandFailure(const std::string& stderrText, const std::string& stdoutText = {}) {
  auto ce = std::make_shared<git::CommandError>();
  ce->Args = {"lfs", "lock"};
  ce->ExitCode = 2;
  ce->Stderr = stderrText;
  ce->Stdout = stdoutText;
  return Err(ce);
}

// [SECTION] readers

TEST(LFSLockJSON, ListShapesOwnersAndTimes) {
  struct Case {
    std::string out;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {"", {}},
      {"  \n", {}},
      {"{}", {}},
      {R"({"locks": null})", {}},
      {"[]", {}},
      {R"([{"id":"1","path":"b"},{"id":"2","path":"a"}])", {"a", "b"}},
      {R"({"locks":[{"id":"1","path":" z "},{"id":"2"},{"id":"3","path":"  "},{"id":"4","path":"m"}],"next_cursor":""})",
       {"m", "z"}},
      {R"([null, {"path":"only"}])", {"only"}},
  };
  for (const Case& c : cases) {
    auto got = ParseLFSLocksJSON(c.out);
    ASSERT_OK(got);
    // The comparison is order-sensitive: "b" then "a" must come back as "a", "b". In the object
    // case " z " is trimmed, id 2 (no path) and id 3 (blank path) are dropped, and "m" sorts
    // before "z".
    EXPECT_EQ(paths(*got), c.paths) << c.out;
  }

  // Each entry varies the owner or the time. The paths run from "a" to "f", already sorted, so
  // l[0] to l[5] below match the entries as written.
  auto locks = ParseLFSLocksJSON(R"({"locks":[
      {"id":" 7 ","path":"a","owner":" Ada ","locked_at":"2026-01-02T03:04:05.123456789Z"},
      {"id":"8","path":"b","owner":{"name":" Bo "},"locked_at":"2026-01-02T04:04:05+01:00"},
      {"id":"9","path":"c","owner":null,"locked_at":"yesterday"},
      {"id":"10","path":"d","owner":{"name":5}},
      {"id":"11","path":"e"},
      {"id":"12","path":"f","locked_at":"1013-01-02T04:04:05+01:00"}]})");
  ASSERT_OK(locks);
  ASSERT_EQ(locks->size(), 6u);
  const auto& l = *locks;
  EXPECT_EQ(l[0].ID, "7");
  EXPECT_EQ(l[0].Owner, "Ada");
  EXPECT_EQ(base::FormatRFC3339Nano(l[0].LockedAt, true), "2026-01-02T03:04:05.123456789Z");
  EXPECT_EQ(l[1].Owner, "Bo");
  // 04:04:05+01:00 is 03:04:05 UTC, the same second as l[0]. Only l[0]'s fraction of 123456789
  // nanoseconds separates the two.
  EXPECT_EQ(l[1].LockedAt, l[0].LockedAt - std::chrono::nanoseconds(123456789));
  EXPECT_EQ(l[2].Owner, "");
  EXPECT_EQ(l[2].LockedAt, base::SysTime{}) << "an unreadable time is the zero time, not a failure";
  EXPECT_EQ(l[3].Owner, "") << "an owner object without a name string";
  EXPECT_EQ(l[4].Owner, "");
  EXPECT_EQ(l[5].LockedAt, base::SysTime{}) << "a time the clock cannot hold is unreadable, not wrapped";
  // The plain list carries no ownership, so Mine stays false for every lock here. LFSLocks relies
  // on that when it falls back to this reader.
  for (const auto& lock : l) EXPECT_FALSE(lock.Mine);

  // A missing path only drops its entry, but a path or id of the wrong type fails the whole list.
  // That is stricter than the owner, where {"name":5} above reads as no owner. LFSLocks reports
  // such a failure as GitLFSProtocol.
  for (const char* bad : {"{", R"({"locks":{}})", R"({"locks":[{"path":5}]})", R"([{"id":1,"path":"a"}])", "[1]",
                          R"("text")"})
    EXPECT_FALSE(ParseLFSLocksJSON(bad).ok()) << bad;
}

// The fallback path has two jobs: it picks the matching entry out of an array, and it names the
// lock when the output has no path. An entry taken only because it is first keeps its own path, so
// id 7 stays "other.psd". A null "lock" member counts as absent, and the outer object is read as
// the lock itself.
TEST(LFSLockJSON, SingleLockReadsEveryShapeGitLFSPrints) {
  struct Case {
    std::string out, path, id;
  };
  const Case cases[] = {
      {"", "want.psd", ""},
      {R"({"lock":{"id":"1","path":"a.psd"}})", "a.psd", "1"},
      {R"({"lock":null,"id":"2","path":"b.psd"})", "b.psd", "2"},
      {R"({"id":"3","path":"c.psd"})", "c.psd", "3"},
      {R"({"lock":{"id":"4"}})", "want.psd", "4"},
      // git-lfs 3 prints the new lock inside an array.
      {R"([{"id":"5","path":"other.psd"},{"id":"6","path":"want.psd"}])", "want.psd", "6"},
      {R"([{"id":"7","path":"other.psd"}])", "other.psd", "7"},
      {"[]", "want.psd", ""},
  };
  for (const Case& c : cases) {
    auto got = parseLFSLockJSON(c.out, "want.psd");
    ASSERT_OK(got);
    EXPECT_EQ(got->Path, c.path) << c.out;
    EXPECT_EQ(got->ID, c.id) << c.out;
  }
  for (const char* bad : {"nope", R"({"lock":"x"})", R"({"lock":{"path":[]}})", "[5]", "7"})
    EXPECT_FALSE(parseLFSLockJSON(bad, "want.psd").ok()) << bad;
}

// Only a closed parenthesis at the end of a line is cut off as the attributes file: "two (a) (b)"
// gives "two (a)", while "odd (name" stays whole. A pattern listed from two attributes files
// appears once, and the excluded heading ends the list in any letter case.
TEST(LFSPatternList, ReadsTrackedPatternsOnly) {
  struct Case {
    std::string out;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"Listing tracked patterns\n    *.psd (.gitattributes)\n    assets/*.bin (assets/.gitattributes)\n"
       "Listing excluded patterns\n    *.txt (.gitattributes)\n",
       {"*.psd", "assets/*.bin"}},
      {"Listing tracked patterns\r\n    *.psd (.gitattributes)\r\n    *.zip\r\n", {"*.psd", "*.zip"}},
      {"    plain\n    odd (name\n    two (a) (b)\n", {"plain", "odd (name", "two (a)"}},
      {"    *.psd (.gitattributes)\n    *.psd (sub/.gitattributes)\n    *.ai (.gitattributes)\n", {"*.psd", "*.ai"}},
      {"", {}},
      {"listing EXCLUDED patterns\n    *.psd (.gitattributes)\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseLFSPatterns(c.out), c.want) << c.out;

  struct Check {
    std::string pattern;
    bool ok;
  };
  // 512 characters is the longest pattern accepted. The NUL case passes its length, 3, because a
  // plain literal would end at the NUL and become the valid pattern "a". " -x" shows that the dash
  // check looks at the trimmed text.
  const Check checks[] = {{" *.psd ", true},       {"", false},       {"   ", false},
                          {std::string(512, 'a'), true}, {std::string(513, 'a'), false},
                          {"a\nb", false},          {"a\rb", false},   {std::string("a\0b", 3), false},
                          {"-x", false},            {" -x", false}};
  for (const Check& c : checks) {
    auto got = validateLFSPattern(c.pattern);
    EXPECT_EQ(got.ok(), c.ok) << c.pattern.size();
    if (!got.ok()) {
      EXPECT_EQ(apperr::CodeOf(got.error()), "validation");
      // The validator sets this operation name itself, so a bad pattern given to UntrackLFS is
      // reported under "git.lfs.track" too.
      EXPECT_EQ(opOf(got.error()), "git.lfs.track");
      EXPECT_EQ(msgOf(got.error()), "invalid pattern");
    }
  }
  EXPECT_EQ(*validateLFSPattern("\t*.psd "), "*.psd");
}

// [SECTION] checks and the classifier

TEST(LFSLockPath, CleansByWindowsRulesAndStaysInTheWorkTree) {
  // A root is all the check needs here; this test creates no repository on disk. The text checks
  // in lfsLockPath come first, and the root matters only to the worktreePath call at the end.
  repoState st;
  st.repo.Root = "/work/repo";
  struct Case {
    std::string in, want, msg;  // want empty: refused with msg
  };
  // 1020 letters and the four of ".psd" make 1024, exactly kLFSLockPathMax. The case that adds "x"
  // is therefore the first length refused.
  const std::string long1024 = std::string(1020, 'a') + ".psd";
  // The order of the checks decides the message. Length, control characters and a leading dash are
  // judged on the trimmed input, the escape and metadata rules on the cleaned path: "a/../../b"
  // becomes "../b" and is refused as an escape. The ".git" rule compares whole path parts, so
  // "a.git/x" passes.
  const Case cases[] = {
      {" a.psd ", "a.psd", ""},
      {"./dir/../file.psd", "file.psd", ""},
      {"art\\models\\hero.psd", "art/models/hero.psd", ""},
      {"art//x.psd", "art/x.psd", ""},
      {"-rf", "", "invalid lock path"},
      {"a\nb", "", "invalid lock path"},
      {std::string("a\0b", 3), "", "invalid lock path"},
      {"", "", "invalid lock path"},
      {long1024, long1024, ""},
      {long1024 + "x", "", "invalid lock path"},
      {"../up.psd", "", "path escapes the repository"},
      {"..", "", "path escapes the repository"},
      {".", "", "path escapes the repository"},
      {"a/../../b", "", "path escapes the repository"},
      {"/etc/passwd", "", "path escapes the repository"},
      {"C:\\x.psd", "", "path escapes the repository"},
      {"c:/x.psd", "", "path escapes the repository"},
      {"\\\\server\\share\\x.psd", "", "path escapes the repository"},
      {".git/config", "", "path targets git metadata"},
      {".GIT", "", "path targets git metadata"},
      {"sub/.Git/hooks/pre-commit", "", "path targets git metadata"},
      {"a.git/x", "a.git/x", ""},
  };
  for (const Case& c : cases) {
    auto got = lfsLockPath(st, c.in);
    // An empty want marks a refusal, which must carry both the shared code and the message of the
    // rule that caught it.
    if (c.want.empty()) {
      ASSERT_FALSE(got.ok()) << c.in;
      EXPECT_EQ(apperr::CodeOf(got.error()), "validation") << c.in;
      EXPECT_EQ(opOf(got.error()), "git.lfs.lock") << c.in;
      EXPECT_EQ(msgOf(got.error()), c.msg) << c.in;
    } else {
      ASSERT_OK(got);
      EXPECT_EQ(*got, c.want) << c.in;
    }
  }
}

// The texts are matched in lower case, and the groups are tried in the order the classifier lists
// them. In the ":44091" case a bare digit search would find "409" and answer "git_lfs_locked"
// before the credentials group was tried; ":35014" would likewise match "501".
TEST(LFSLockClassify, WordsDecideAndOnlyTheCallersEndIsSilent) {
  struct Case {
    std::string stderrText, stdoutText, code;
  };
  const Case cases[] = {
      {"git: 'lfs' is not a git command. See 'git --help'.", "", "git_lfs"},
      {"Error: unknown flag: --json", "", "git_lfs"},
      {"Locking a.psd failed: Locking is not supported by this server", "", "git_lfs_unsupported"},
      {"Locking a.psd failed: 501", "", "git_lfs_unsupported"},
      {"Locking a.psd failed: a.psd is already locked by Ada", "", "git_lfs_locked"},
      {"", "Lock exists: HTTP 409", "git_lfs_locked"},
      {"Git credentials for http://127.0.0.1/x not found.", "", "git_auth"},
      {"unable to get lock ID: Forbidden", "", "git_auth"},
      {"dial tcp 127.0.0.1:1: connect: connection refused", "", "git_network"},
      {"remote: TLS handshake timeout", "", "git_network"},
      {"Error while retrieving locks: EOF", "", "git_lfs_failed"},
      // A code counts as a number of its own, not as digits of the server's port.
      {"Error while retrieving locks: Server error: http://127.0.0.1:40915/repo.git/info/lfs/locks", "",
       "git_lfs_failed"},
      {"Locking a.psd failed: Server error: http://127.0.0.1:35014/repo.git/info/lfs/locks", "", "git_lfs_failed"},
      {"Locking a.psd failed: Git credentials for http://127.0.0.1:44091/x not found.", "", "git_auth"},
      // The first group that matches wins: an unsupported server that also
      // says "locked by" is unsupported.
      {"locking is not enabled; locked by nobody", "", "git_lfs_unsupported"},
  };
  // This context never ends, so no failure in the table can be taken for a cancelled task.
  const ctx::Context live = ctx::Background();
  for (const Case& c : cases) {
    Err e = classifyLFSLock(live, "git.lfs.lock", commandFailure(c.stderrText, c.stdoutText));
    EXPECT_EQ(apperr::CodeOf(e), c.code) << c.stderrText << c.stdoutText;
    EXPECT_EQ(opOf(e), "git.lfs.lock");
    // The message stays empty: the classifier passes on a code and wraps the original error
    // instead of copying git-lfs's words into the message.
    EXPECT_EQ(msgOf(e), "");
  }
  // An error that is no CommandError has no captured output, so its own text is searched instead.
  EXPECT_EQ(apperr::CodeOf(classifyLFSLock(live, "git.lfs.locks", NewError("Forbidden"))), "git_auth");
  EXPECT_FALSE(classifyLFSLock(live, "git.lfs.locks", nullptr));

  // A command cut off by its own deadline while the task runs is a timeout;
  // the same error after the task itself ended is its cancellation.
  auto ce = std::make_shared<git::CommandError>();
  // The context error sits inside the command error, and the classifier has to find it there. It
  // looks for one before reading any words, so partial output from a command that was cut off
  // cannot change the code.
  ce->Err = ctx::DeadlineExceeded();
  const Err expired(ce);
  EXPECT_EQ(apperr::CodeOf(classifyLFSLock(live, "git.lfs.locks", expired)), "git_timeout");
  // The same error value goes in again; only the caller's context differs, and its IsDone turns
  // the timeout into a cancellation.
  ctx::Context ended = ctx::WithCancel(ctx::Background());
  ended.Cancel();
  EXPECT_EQ(apperr::CodeOf(classifyLFSLock(ended, "git.lfs.locks", expired)), "cancelled");
}

TEST(LFSLockJSON, VerifiedListMarksOursAndTheirs) {
  // Both groups end up in one list sorted by path, so "a" from "theirs" comes before "b" from
  // "ours". The blank path of id 3 is dropped. The owner names have no say in Mine.
  auto locks = ParseLFSVerifyJSON(R"({"ours":[{"id":"1","path":"b","owner":{"name":"ci-bot"}}],
      "theirs":[{"id":"2","path":"a","owner":{"name":"Test Author"}},{"id":"3","path":" "}]})");
  ASSERT_OK(locks);
  ASSERT_EQ(paths(*locks), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE((*locks)[0].Mine);
  EXPECT_EQ((*locks)[0].Owner, "Test Author");
  EXPECT_TRUE((*locks)[1].Mine);
  for (const char* empty : {"{}", R"({"ours":null,"theirs":[]})"}) {
    auto none = ParseLFSVerifyJSON(empty);
    ASSERT_OK(none);
    EXPECT_TRUE(none->empty()) << empty;
  }
  // Unlike the plain reader, this one takes empty output and a bare array as errors. LFSLocks then
  // fails with GitLFSProtocol; it does not go on to try the plain list.
  for (const char* bad : {"", "[]", R"({"ours":{}})", R"({"theirs":[{"path":1}]})"})
    EXPECT_FALSE(ParseLFSVerifyJSON(bad).ok()) << bad;
}

// [SECTION] against git-lfs and the loopback server

class LFSServiceTest : public StoreTest {
 protected:
  // The base set-up runs first because the lines after it use the fixture's repo. Setting lfs.url
  // points git-lfs at the loopback server, which as a member is already constructed when SetUp
  // runs.
  void SetUp() override {
    StoreTest::SetUp();
    repo.CommitFile("art/hero.psd", "pixels\n", "art");
    repo.Git({"config", "lfs.url", server.URL()});
    id = open();
  }
  // git-lfs as if it were not installed: git refuses the sub-command. The
  // repository opens again, with the new git.
  void withoutLFS() {
    // The spaces around $* make ' lfs ' match only as an argument of its own, at either end of the
    // line too. A command that merely mentions lfs.url matches no branch.
    wrapGit("case \" $* \" in *' lfs '*) echo \"git: 'lfs' is not a git command.\" >&2; exit 1;; esac");
    rebuild();
    id = open();
  }
  // GoogleTest builds a new fixture for each test, so locks, recorded requests and the server's
  // mode do not carry over from one test to the next.
  fq::testing::LFSLockServer server;
  std::string id;
};

TEST_F(LFSServiceTest, ListLockConflictUnlockAndForce) {
  auto none = repoTools->LFSLocks(c, id);
  ASSERT_OK(none);
  EXPECT_TRUE(none->empty());

  // The path goes through lfsLockPath: the blanks are trimmed, backslashes become slashes and the
  // leading "./" is cleaned away. Both the returned lock and the one on the server must show the
  // cleaned form.
  auto mine = repoTools->LockLFS(c, id, " .\\art\\hero.psd ");
  ASSERT_OK(mine);
  EXPECT_EQ(mine->Path, "art/hero.psd");
  // LockLFS sets Mine itself once the command has succeeded; the reader of the single lock does
  // not.
  EXPECT_TRUE(mine->Mine);
  EXPECT_FALSE(mine->ID.empty());
  ASSERT_EQ(server.Locks().size(), 1u);
  EXPECT_EQ(server.Locks()[0].Path, "art/hero.psd");

  // This puts the lock straight on the server, without git-lfs, so it belongs to someone other
  // than the account the service uses.
  server.AddLock("docs/plan.psd", "Ada");
  auto listed = repoTools->LFSLocks(c, id);
  ASSERT_OK(listed);
  ASSERT_EQ(paths(*listed), (std::vector<std::string>{"art/hero.psd", "docs/plan.psd"}));
  EXPECT_TRUE((*listed)[0].Mine) << "the server says it is ours";
  // The server spells the owner in lower case while user.name is "Test Author", so an exact
  // comparison of names would not have found this lock to be ours.
  EXPECT_EQ((*listed)[0].Owner, "test author");
  EXPECT_FALSE((*listed)[1].Mine);
  EXPECT_EQ((*listed)[1].Owner, "Ada");
  EXPECT_NE((*listed)[1].LockedAt, base::SysTime{});

  auto taken = repoTools->LockLFS(c, id, "docs/plan.psd");
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(apperr::CodeOf(taken.error()), "git_lfs_locked") << taken.error().Text();
  EXPECT_EQ(opOf(taken.error()), "git.lfs.lock");

  Err refused = repoTools->UnlockLFS(c, id, "docs/plan.psd", false);
  // Releasing another owner's lock without force is refused, and the words of that refusal fall in
  // the authentication group. Both locks must still be there afterwards.
  EXPECT_EQ(apperr::CodeOf(refused), "git_auth") << refused.Text();
  EXPECT_EQ(opOf(refused), "git.lfs.unlock");
  EXPECT_EQ(server.Locks().size(), 2u);

  ASSERT_OK(repoTools->UnlockLFS(c, id, "art/hero.psd", false));
  ASSERT_OK(repoTools->UnlockLFS(c, id, "docs/plan.psd", true));
  EXPECT_TRUE(server.Locks().empty());
  bool forced = false;
  // The flag has to arrive at the server, not just be accepted by the service. The search covers
  // all recorded requests, so it does not depend on how many git-lfs sends or in which order.
  for (const auto& r : server.Requests()) forced |= r.Body.find("\"force\":true") != std::string::npos;
  EXPECT_TRUE(forced);
}

// Which locks are ours is the server's answer: an account named otherwise
// than user.name holds ours, and another person named exactly like us holds
// theirs.
TEST_F(LFSServiceTest, OwnershipIsTheServersAnswerNotTheName) {
  // A second server takes over from the fixture's by replacing lfs.url. The repository stays open
  // under the same id.
  fq::testing::LFSLockServer bot("ci-bot");
  repo.Git({"config", "lfs.url", bot.URL()});
  // This is a precondition: the test proves something only if user.name equals the name given to
  // the foreign lock below. The newline is part of git's output.
  ASSERT_EQ(repo.Git({"config", "user.name"}), "Test Author\n");
  ASSERT_OK(repoTools->LockLFS(c, id, "art/hero.psd"));
  bot.AddLock("docs/plan.psd", "Test Author");
  auto listed = repoTools->LFSLocks(c, id);
  ASSERT_OK(listed);
  ASSERT_EQ(paths(*listed), (std::vector<std::string>{"art/hero.psd", "docs/plan.psd"}));
  EXPECT_EQ((*listed)[0].Owner, "ci-bot");
  EXPECT_TRUE((*listed)[0].Mine);
  EXPECT_EQ((*listed)[1].Owner, "Test Author");
  EXPECT_FALSE((*listed)[1].Mine);
}

// Each mode is tried on a listing and on a lock, because the two reach their code by different
// routes and must still agree.
TEST_F(LFSServiceTest, ServerFailuresReachTheirCodes) {
  struct Case {
    Mode mode;
    std::string code;
  };
  // The listing of a refusing server is "[]" with success from git-lfs: the
  // failure must still show.
  const Case cases[] = {{Mode::Unsupported, "git_lfs_unsupported"},
                        {Mode::Forbidden, "git_auth"},
                        {Mode::EmptyError, "git_lfs_failed"},
                        {Mode::Unauthorized, "git_auth"}};
  for (const Case& k : cases) {
    server.SetMode(k.mode);
    // A verified listing that fails returns its code at once, except for "git_lfs_unsupported" and
    // "git_lfs_failed", which lead to the plain JSON list. If that list is empty, the plain text
    // listing is run to bring out the failure.
    auto list = repoTools->LFSLocks(c, id);
    ASSERT_FALSE(list.ok()) << k.code;
    EXPECT_EQ(apperr::CodeOf(list.error()), k.code) << list.error().Text();
    EXPECT_EQ(opOf(list.error()), "git.lfs.locks");
    auto lock = repoTools->LockLFS(c, id, "art/hero.psd");
    ASSERT_FALSE(lock.ok()) << k.code;
    EXPECT_EQ(apperr::CodeOf(lock.error()), k.code) << lock.error().Text();
  }
  EXPECT_TRUE(server.Locks().empty());
}

TEST_F(LFSServiceTest, StalledServerTimesOutAndACancelledTaskIsSilent) {
  // A stalled server is given up on in a moment.
  repoTools->SetLFSTimeLimits(
      LFSTimeLimits{std::chrono::seconds(10), std::chrono::milliseconds(600)});
  // Only the Command limit is cut, to 600 milliseconds. The version probe keeps its ten seconds,
  // as it does not talk to the server and a slow start of git-lfs should not count as the stall.
  server.SetMode(Mode::Stall);
  auto list = repoTools->LFSLocks(c, id);
  ASSERT_FALSE(list.ok());
  // A timeout is not one of the codes that lead to the plain list, so LFSLocks gives up after the
  // first command and does not wait out the limit again.
  EXPECT_EQ(apperr::CodeOf(list.error()), "git_timeout") << list.error().Text();
  Err unlock = repoTools->UnlockLFS(c, id, "art/hero.psd", false);
  EXPECT_EQ(apperr::CodeOf(unlock), "git_timeout") << unlock.Text();

  server.Release();
  // The requests held so far must be gone before the next step. Otherwise the canceller would see
  // Stalled() above zero from an old request and end the task before the lock request had arrived.
  ASSERT_TRUE(fq::testing::WaitUntil([&] { return server.Stalled() == 0; }));
  // The default of 20 seconds comes back so that the cancellation arrives first. With 600
  // milliseconds the command's own deadline could win, and the code would be "git_timeout".
  repoTools->SetLFSTimeLimits(LFSTimeLimits{});
  ctx::Context task = ctx::WithCancel(ctx::Background());
  // LockLFS blocks this thread, so the cancel has to come from another one. It waits until the
  // server holds the request, which makes the task end in the middle of the command and not before
  // it.
  std::thread canceller([&] {
    EXPECT_TRUE(fq::testing::WaitUntil([&] { return server.Stalled() > 0; }));
    task.Cancel();
  });
  auto lock = repoTools->LockLFS(task, id, "art/hero.psd");
  // The join comes before the assertions: a failed ASSERT returns from the test, and destroying a
  // thread that is still joinable terminates the whole program.
  canceller.join();
  ASSERT_FALSE(lock.ok());
  EXPECT_EQ(apperr::CodeOf(lock.error()), "cancelled") << lock.error().Text();
  server.Release();
}

TEST_F(LFSServiceTest, NoServerBareRepositoryAndPlainFolder) {
  // No remote and no lfs.url: nothing to ask, so no locks.
  repo.Git({"config", "--unset", "lfs.url"});
  // With no server configured, LFSLocks accepts one failure of its plain check: text that contains
  // "missing protocol". It then returns the empty list as a success.
  auto none = repoTools->LFSLocks(c, id);
  ASSERT_OK(none);
  EXPECT_TRUE(none->empty());

  fq::testing::GitRepo bare;
  // Listing needs no working tree, so it works on a bare repository. Locking and unlocking refuse
  // it before they look at the path, and force makes no difference.
  bare.InitBare();
  bare.Git({"config", "lfs.url", server.URL()});
  server.AddLock("a.psd", "Ada");
  const std::string bareID = open(bare.Str());
  auto listed = repoTools->LFSLocks(c, bareID);
  ASSERT_OK(listed);
  EXPECT_EQ(paths(*listed), std::vector<std::string>{"a.psd"});
  Err lock = repoTools->LockLFS(c, bareID, "a.psd").error();
  EXPECT_EQ(apperr::CodeOf(lock), "git_bare");
  EXPECT_EQ(msgOf(lock), "locks need a working tree");
  Err unlock = repoTools->UnlockLFS(c, bareID, "a.psd", true);
  EXPECT_EQ(apperr::CodeOf(unlock), "git_bare");
  EXPECT_EQ(opOf(unlock), "git.lfs.unlock");

  const fs::path plain = tmp.path() / "plain";
  fs::create_directories(plain);
  const std::string plainID = open(plain.string());
  // The count is taken after the folder is opened, so commands run by the opening are left out and
  // any later increase comes from the lock calls.
  const size_t before = commandsRun(plainID);
  auto plainList = repoTools->LFSLocks(c, plainID);
  ASSERT_OK(plainList);
  EXPECT_TRUE(plainList->empty());
  auto plainLock = repoTools->LockLFS(c, plainID, "x.psd");
  ASSERT_OK(plainLock);
  // Without git the call succeeds with a default lock, so an empty Path is how a caller can tell
  // that nothing was locked.
  EXPECT_EQ(plainLock->Path, "");
  EXPECT_OK(repoTools->UnlockLFS(c, plainID, "x.psd", false));
  EXPECT_EQ(msgOf(repoTools->UnlockLFS(c, plainID, "../x.psd", false)), "path escapes the repository")
      << "the path check runs first";
  EXPECT_EQ(commandsRun(plainID), before);
  // The one lock left is the one added for "Ada" above: neither the refused unlock with force nor
  // the calls on the plain folder changed the server.
  EXPECT_EQ(server.Locks().size(), 1u);
}

TEST_F(LFSServiceTest, TrackAndUntrackWriteTheAttributesFile) {
  auto none = repoTools->LFSPatterns(c, id);
  ASSERT_OK(none);
  EXPECT_TRUE(none->empty());
  ASSERT_OK(repoTools->TrackLFS(c, id, "  *.psd "));
  ASSERT_OK(repoTools->TrackLFS(c, id, "assets/*.bin"));
  // The whole file is compared, so the trimmed pattern, the attributes and the order of the two
  // calls all count.
  EXPECT_EQ(repo.Read(".gitattributes"),
            "*.psd filter=lfs diff=lfs merge=lfs -text\nassets/*.bin filter=lfs diff=lfs merge=lfs -text\n");
  auto listed = repoTools->LFSPatterns(c, id);
  ASSERT_OK(listed);
  EXPECT_EQ(*listed, (std::vector<std::string>{"*.psd", "assets/*.bin"}));

  ASSERT_OK(repoTools->UntrackLFS(c, id, "*.psd"));
  EXPECT_EQ(repo.Read(".gitattributes").find("*.psd"), std::string::npos);
  listed = repoTools->LFSPatterns(c, id);
  ASSERT_OK(listed);
  EXPECT_EQ(*listed, std::vector<std::string>{"assets/*.bin"});

  // A bad pattern is refused before anything runs, even for a closed repository.
  const size_t before = commandsRun(id);
  // Each pattern breaks a different rule: a leading dash, nothing left after trimming, and a line
  // break. Both calls share the validator, which is why untracking also reports "git.lfs.track".
  for (const std::string& bad : {std::string("-x"), std::string(" "), std::string("a\nb")}) {
    EXPECT_EQ(msgOf(repoTools->TrackLFS(c, id, bad)), "invalid pattern");
    EXPECT_EQ(opOf(repoTools->UntrackLFS(c, id, bad)), "git.lfs.track");
  }
  EXPECT_EQ(msgOf(repoTools->TrackLFS(c, "/not/open", "")), "invalid pattern");
  EXPECT_EQ(commandsRun(id), before);
}

TEST_F(LFSServiceTest, WithoutGitLFSEveryOperationSaysSo) {
  withoutLFS();
  struct Case {
    std::string name;
    Err err;
    std::string op;
  };
  // The operations run while this array is being filled, one after the other, and the loop below
  // only inspects the errors they left. The three pattern calls share one operation name; each
  // lock call has its own.
  const Case cases[] = {
      {"patterns", repoTools->LFSPatterns(c, id).error(), "git.lfs.track"},
      {"track", repoTools->TrackLFS(c, id, "*.psd"), "git.lfs.track"},
      {"untrack", repoTools->UntrackLFS(c, id, "*.psd"), "git.lfs.track"},
      {"locks", repoTools->LFSLocks(c, id).error(), "git.lfs.locks"},
      {"lock", repoTools->LockLFS(c, id, "art/hero.psd").error(), "git.lfs.lock"},
      {"unlock", repoTools->UnlockLFS(c, id, "art/hero.psd", false), "git.lfs.unlock"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(apperr::CodeOf(k.err), "git_lfs") << k.name << ": " << k.err.Text();
    EXPECT_EQ(opOf(k.err), k.op) << k.name;
    // For the lock calls this message comes from requireLFSOp, which probes the version before any
    // lock command. The classifier would give the same code but an empty message.
    EXPECT_EQ(msgOf(k.err), "git-lfs is not installed") << k.name;
  }
  // The failure must come before any effect: no attributes file is written, and the server has not
  // seen a single request.
  EXPECT_FALSE(fs::exists(repo / ".gitattributes"));
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace fq::service
