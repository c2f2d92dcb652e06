// Tests of the push preflight, approvals and the gate against real repositories
// with a bare origin over file://.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "service/assembly/fixture_test.h"
#include "service/sync/pushscan.h"

namespace fq::service {
namespace {

using testsupport::ServiceTest;

// The parts are joined at run time, so the full token text does not stand in this source. The
// result is 4 prefix characters plus 36 times R, 40 in all.
std::string committedToken() { return "gh" + std::string("p_") + std::string(36, 'R'); }
std::string keyArmour() { return "-----BEGIN OPENSSH " + std::string("PRIVATE KEY-----"); }

// Fixture for the push tests. Each test starts with one commit on main that origin already has,
// and with main tracking origin/main, so whatever a test commits next is exactly what is outgoing.
// Plans, approvals and pushes go through the real service and real git commands.
class PushTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // The clock reads `now` through this on each call, so a test ages an approval by changing
    // `now` and needs no rebuild.
    deps.clock = [this] { return now; };
    rebuildWith();
    repo.CommitFile("a.txt", "a\n", "base");
    origin.InitBare();
    repo.Git({"remote", "add", "origin", "file://" + origin.Str()});
    // Pushing with -u gives main its upstream and creates refs/remotes/origin/main, the ref that
    // later plans measure against.
    repo.Git({"push", "-q", "-u", "origin", "main"});
    id = open();
  }
  // Builds a new service from the current deps and makes it the one under test. A test that
  // changes deps afterwards has to call this and then open() again for a fresh id.
  void rebuildWith() {
    deps.kv = kv;
    use(std::make_shared<Git>(cfg, deps, logging::Logger{}));
  }
  // An empty name leaves the branch to the service, which takes the one checked out; on a detached
  // HEAD that fails with "no branch to push".
  model::PushTarget branch(const std::string& name = {}) {
    model::PushTarget t;
    t.Kind = "branch";
    t.Branch = name;
    return t;
  }
  // Remote, branch, upstream and lease keep their defaults. The approval is bound to the target,
  // so a test that planned anything else must set the same fields here.
  model::SyncRequest pushReq(const std::string& token = {}) {
    model::SyncRequest r;
    r.RepoID = id;
    r.Approval.Token = token;
    return r;
  }
  std::string originTip(const std::string& ref = "main") { return tipIn(origin, ref); }
  // Runs rev-parse inside the bare repository. With --verify -q a missing ref prints nothing, so
  // an empty string means that the remote has no such ref.
  std::string tipIn(const fq::testing::GitRepo& bare, const std::string& ref) {
    auto out = repo.Try({"rev-parse", "--verify", "-q", ref}, {}, bare.Root());
    return std::string(base::TrimSpace(out.Stdout));
  }
  // A second bare remote "fork", and origin holding a `feature` of its own
  // that the local one has never seen.
  void addForkAndOriginFeature() {
    fork.InitBare();
    repo.Git({"remote", "add", "fork", "file://" + fork.Str()});
    repo.Git({"switch", "-q", "-c", "theirs"});
    repo.CommitFile("theirs.txt", "theirs\n", "origin's own feature");
    repo.Git({"push", "-q", "origin", "theirs:refs/heads/feature"});
    repo.Git({"switch", "-q", "main"});
    // The local helper branch has to go by force, because its commit is not merged into main.
    // Afterwards `feature` exists on origin and as origin/feature, but not as a local branch.
    repo.Git({"branch", "-q", "-D", "theirs"});
    repo.Git({"fetch", "-q", "origin"});
  }
  // Pushes what a clean plan for `t` approves, as the window does.
  Err pushPlanned(const model::PushTarget& t) {
    // A clean plan already carries its token. Otherwise the findings are confirmed with the flag
    // set but no typed word, which is enough for warnings and fails on blocking findings.
    auto plan = sync->PreparePush(c, id, t);
    if (!plan.ok()) return plan.error();
    auto approval = plan->Approval;
    if (approval.Token.empty()) {
      auto confirmed = sync->ConfirmPush(c, *plan, {"", true});
      if (!confirmed.ok()) return confirmed.error();
      approval = *confirmed;
    }
    model::SyncRequest req = pushReq(approval.Token);
    // The request copies the target as the plan resolved it, not as `t` gave it: `t` may leave
    // remote and branch empty, while the token is bound to the names found.
    req.Remote = plan->Target.Remote;
    req.Branch = plan->Target.Branch;
    req.SetUpstream = plan->Target.SetUpstream;
    req.ForceWithLease = plan->Target.ForceWithLease;
    return sync->Push(c, req);
  }
  // Asks the gate directly without pushing, so a test can check an approval for tags and keep the
  // verdict for a later look at the tip.
  Result<PushVerdict> gateFor(const std::string& token, const model::PushTarget& t) {
    return svc->pushGate(c, *stateOf(id), id, token, t);
  }
  static std::string codeOf(const Err& e) { return apperr::CodeOf(e); }
  // An error that is no application error gives empty text, so a comparison with an expected
  // message fails instead of dereferencing null.
  static std::string msgOf(const Err& e) {
    const auto* a = apperr::AsError(e);
    return a ? a->Msg : std::string();
  }

  GitDeps deps;
  // A fixed start time. Approval ages in the tests are exact to the second because they are only
  // ever made by adding to or subtracting from this value.
  std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point(std::chrono::seconds(1800000000));
  // Only origin is set up for each test. A test that uses fork has to call InitBare on it first.
  fq::testing::GitRepo origin, fork;
  std::string id;
};

TEST_F(PushTest, CleanPlanCarriesATokenAndPushes) {
  repo.CommitFile("b.txt", "b\n", "more");
  auto plan = sync->PreparePush(c, id, branch());
  ASSERT_OK(plan);
  EXPECT_TRUE(plan->Report.Clean());
  EXPECT_EQ(plan->Report.Base, "origin/main");
  EXPECT_EQ(plan->Report.Commits, 1);
  EXPECT_EQ(plan->Report.Files, 1);
  EXPECT_EQ(plan->Target.Remote, "origin");
  EXPECT_EQ(plan->Target.Branch, "main");
  EXPECT_EQ(plan->Head, repo.Head());
  ASSERT_FALSE(plan->Approval.Token.empty());
  // 900 seconds is the last age at which an approval still holds; the next test shows 901 refused.
  now += std::chrono::seconds(900);
  ASSERT_OK(sync->Push(c, pushReq(plan->Approval.Token)));
  EXPECT_EQ(originTip(), repo.Head());
}

TEST_F(PushTest, FindingsNeedReviewAndTokensAreBound) {
  const std::string before = originTip();
  repo.CommitFile("config.yml", "token: " + committedToken() + "\n", "add config");
  auto plan = sync->PreparePush(c, id, branch());
  ASSERT_OK(plan);
  EXPECT_EQ(plan->Report.Blocking, 1);
  EXPECT_TRUE(plan->Approval.Token.empty());
  ASSERT_EQ(plan->Report.Issues.size(), 1u);
  EXPECT_EQ(plan->Report.Issues[0].Path, "config.yml");
  EXPECT_EQ(plan->Report.Issues[0].Line, 1);

  // Without a token the gate scans for itself and reports the findings as unreviewed, a different
  // message from the one for a bad token.
  Err e = sync->Push(c, pushReq());
  EXPECT_EQ(codeOf(e), "push_preflight_required");
  EXPECT_EQ(msgOf(e), "the push has unreviewed findings");
  EXPECT_EQ(codeOf(sync->PushBranch(c, id, "origin", "main", {})), "push_preflight_required");

  // Blocking findings need the typed word itself: "push it" is refused, while "  PUSH " further
  // down passes, so case and outer blanks do not count.
  EXPECT_EQ(msgOf(sync->ConfirmPush(c, *plan, {"push it", true}).error()),
            "blocking findings need the typed confirmation");
  // The plan comes back from the caller, so its report cannot be taken at its word. A copy with
  // the findings removed is answered as stale and gets no approval.
  auto tampered = *plan;
  tampered.Report.Blocking = 0;
  tampered.Report.Issues.clear();
  EXPECT_EQ(msgOf(sync->ConfirmPush(c, tampered, {"", true}).error()), "the push plan is stale; scan again");
  auto approval = sync->ConfirmPush(c, *plan, {"  PUSH ", true});
  ASSERT_OK(approval);
  const std::string token = approval->Token;

  // Altered payload or signature, another service's key, another target, out of time.
  std::string altered = token;
  // Picking A or B by the present value makes sure that the character really changes. It stands in
  // the part before the dot, the payload.
  altered[3] = altered[3] == 'A' ? 'B' : 'A';
  // A signature of 32 bytes leaves two unused bits in its last character:
  // flipping one of them gives another spelling of the same bytes.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  // Takes the last character's 6-bit value, flips the given bit and writes it back as a character.
  // For example 'A' is 0: bit 0x01 gives 1, 'B', and bit 0x20 gives 32, 'g'.
  auto flipped = [&](int bit) {
    std::string t = token;
    t.back() = alphabet[alphabet.find(t.back()) ^ bit];
    return t;
  };
  // 32 bytes are 256 bits, and 43 characters carry 258. So 0x20 changes a real signature bit,
  // while 0x01 changes only a spare one: the decoded bytes stay equal, and the token must still be
  // refused for its spelling.
  const std::string badMac = flipped(0x20), spareBits = flipped(0x01);
  // Besides the changed tokens, the list covers a third part after a second dot, parts that are
  // too short, characters outside the alphabet, and a payload with no signature.
  for (const std::string& bad : {altered, badMac, spareBits, token + ".x", std::string("a.b"), std::string("!!.??"),
                                 token.substr(0, token.find('.'))}) {
    EXPECT_EQ(msgOf(sync->Push(c, pushReq(bad))), "the push approval is invalid or stale") << bad;
  }
  // Same settings and dependencies, but a service of its own: an approval does not carry over from
  // one service object to another, even for the same repository.
  auto other = std::make_shared<Git>(cfg, deps, logging::Logger{});
  ASSERT_OK(Repositories(other).Open(c, repo.Str()));
  EXPECT_EQ(codeOf(Sync(other).Push(c, pushReq(token))), "push_preflight_required");
  EXPECT_EQ(msgOf(sync->PushBranch(c, id, "origin", "elsewhere", {token})), "the push approval is invalid or stale");
  // The upstream flag is part of the approved target, so turning it on after approval needs a new
  // plan even though remote and branch are the same.
  auto withUpstream = pushReq(token);
  withUpstream.SetUpstream = true;
  EXPECT_EQ(codeOf(sync->Push(c, withUpstream)), "push_preflight_required");
  now += std::chrono::seconds(901);
  EXPECT_EQ(codeOf(sync->Push(c, pushReq(token))), "push_preflight_required");
  // Goes back to the issue time and 61 seconds beyond it. An approval issued in the future is
  // tolerated only up to 60 seconds, as the last push of this test shows.
  now -= std::chrono::seconds(901 + 61);
  EXPECT_EQ(codeOf(sync->Push(c, pushReq(token))), "push_preflight_required");
  // Checked after all the refusals together: none of them moved the remote.
  EXPECT_EQ(originTip(), before);

  now += std::chrono::seconds(1);  // 60 s before the issue time
  // The same token that was refused for its time works again once the clock is back in range, so a
  // refused attempt does not use it up.
  ASSERT_OK(sync->Push(c, pushReq(token)));
  EXPECT_EQ(originTip(), repo.Head());
}

TEST_F(PushTest, StaleTokenAfterTheBranchMoved) {
  repo.CommitFile("big.bin", std::string(2 * 1048576, 'x'), "big");
  // The file is 2 MiB and the limit becomes 1 MiB. The setting is changed after the commit and
  // before the plan, so it takes effect without a new service.
  ASSERT_OK(cfg->Update([](config::Settings& s) -> Err {
                 s.Git.PushLargeFileMB = 1;
                 return nullptr;
               }).second);
  auto plan = sync->PreparePush(c, id, branch());
  ASSERT_OK(plan);
  ASSERT_EQ(plan->Report.Issues.size(), 1u);
  EXPECT_EQ(plan->Report.Issues[0].Code, "push_preflight_large_file");
  EXPECT_EQ(plan->Report.Issues[0].Detail, "2.0 MiB");
  EXPECT_EQ(plan->Report.Issues[0].Bytes, 2 * 1048576);
  // A large file is only a warning: the flag alone decides, and no typed word is needed.
  EXPECT_EQ(msgOf(sync->ConfirmPush(c, *plan, {"", false}).error()), "warnings need explicit confirmation");
  auto approval = sync->ConfirmPush(c, *plan, {"", true});
  ASSERT_OK(approval);
  const std::string before = originTip();
  // One more commit makes both the token and the plan out of date, because each is bound to the
  // head that was scanned. The plan cannot be confirmed a second time either.
  const std::string moved = repo.CommitFile("c.txt", "c\n", "moved on");
  EXPECT_EQ(msgOf(sync->Push(c, pushReq(approval->Token))), "the push approval is invalid or stale");
  EXPECT_EQ(msgOf(sync->ConfirmPush(c, *plan, {"", true}).error()), "the push plan is stale; scan again");
  EXPECT_EQ(originTip(), before);
  EXPECT_EQ(repo.Head(), moved);
  // The scans and the refused push leave index and working tree as they were.
  EXPECT_EQ(repo.Git({"status", "--porcelain"}), "");

  // Stored through LFS, the same file is no finding.
  repo.Write(".gitattributes", "*.bin filter=lfs diff=lfs merge=lfs -text\n");
  repo.Commit("track bins");
  auto lfs = sync->PreparePush(c, id, branch());
  ASSERT_OK(lfs);
  EXPECT_TRUE(lfs->Report.Clean());
}

TEST_F(PushTest, HeadAndForceWithLeasePushes) {
  repo.CommitFile("notes.txt", "<<<<<<< ours\nx\n=======\ny\n>>>>>>> theirs\n", "markers");
  model::PushTarget head;
  head.Kind = "head";
  head.Branch = "review";
  auto plan = sync->PreparePush(c, id, head);
  ASSERT_OK(plan);
  EXPECT_EQ(plan->Report.Warnings, 3);
  EXPECT_EQ(plan->Report.Base, "origin/main");  // origin/review is unknown: the remote base stands in
  EXPECT_EQ(plan->Report.Commits, 1);
  EXPECT_EQ(codeOf(sync->PushBranch(c, id, "origin", "review", {})), "push_preflight_required");
  auto approval = sync->ConfirmPush(c, *plan, {"", true});
  ASSERT_OK(approval);
  // PushBranch accepts an approval planned with kind "head" when remote and branch are the same;
  // without it the call above was refused.
  ASSERT_OK(sync->PushBranch(c, id, "origin", "review", *approval));
  EXPECT_EQ(originTip("review"), repo.Head());

  // A rewritten tip, force-pushed with lease on its own approval.
  repo.Git({"commit", "-q", "--amend", "-m", "markers, reworded"});
  model::PushTarget force = branch();
  force.ForceWithLease = true;
  auto fplan = sync->PreparePush(c, id, force);
  ASSERT_OK(fplan);
  auto fapproval = sync->ConfirmPush(c, *fplan, {"", true});
  ASSERT_OK(fapproval);
  auto req = pushReq(fapproval->Token);
  EXPECT_EQ(codeOf(sync->Push(c, req)), "push_preflight_required");  // the token names the lease
  req.ForceWithLease = true;
  ASSERT_OK(sync->Push(c, req));
  EXPECT_EQ(originTip(), repo.Head());
}

TEST_F(PushTest, EveryOutgoingCommitIsScanned) {
  // The key is added in one commit and removed in the next. The final tree does not have it, but a
  // push would send the commit that does, so a look at the tip alone would miss it.
  repo.CommitFile("id_ed25519", keyArmour() + "\nAAAA\n", "oops");
  repo.Git({"rm", "-q", "id_ed25519"});
  repo.Commit("remove the key");
  // As an added line, "++ b/other.txt" shows up in a diff as "+++ b/other.txt", just like a file
  // header. Read as one, it would move the token below it to a wrong path and line.
  repo.CommitFile("x.txt", "line\n++ b/other.txt\n" + committedToken() + "\n", "tricky");
  auto plan = sync->PreparePush(c, id, branch());
  ASSERT_OK(plan);
  ASSERT_EQ(plan->Report.Issues.size(), 2u);
  EXPECT_EQ(plan->Report.Issues[0].Code, "push_preflight_github_token");
  EXPECT_EQ(plan->Report.Issues[0].Path, "x.txt");
  EXPECT_EQ(plan->Report.Issues[0].Line, 3);
  EXPECT_EQ(plan->Report.Issues[1].Code, "push_preflight_private_key");
  EXPECT_EQ(plan->Report.Issues[1].Path, "id_ed25519");
  EXPECT_FALSE(plan->Report.Overridable());
  // The right word is typed and the flag is set, yet a private key cannot be confirmed. A token
  // can, as FindingsNeedReviewAndTokensAreBound shows.
  Err e = sync->ConfirmPush(c, *plan, {"push", true}).error();
  EXPECT_EQ(codeOf(e), "push_preflight_blocked");
  EXPECT_EQ(apperr::AsError(e)->Op, "git.push.gate");

  // A user's diff prefix settings do not hide the headers.
  repo.Git({"config", "diff.noprefix", "true"});
  auto again = sync->PreparePush(c, id, branch());
  ASSERT_OK(again);
  EXPECT_EQ(pushReportDigest(again->Report), pushReportDigest(plan->Report));
}

TEST_F(PushTest, ResolutionFailures) {
  struct Case {
    model::PushTarget t;
    std::string code, msg;
  };
  // A name with a leading dash could be read by git as an option, so it is turned down as invalid
  // before any ref is looked up.
  model::PushTarget dash = branch("-x");
  model::PushTarget unknown;
  unknown.Kind = "mirror";
  model::PushTarget noTag;
  noTag.Kind = "tag";
  // For kind "head" the remote name must be given. It is not taken from the current branch,
  // although main is checked out here.
  model::PushTarget headless;
  headless.Kind = "head";
  for (const Case& k : std::vector<Case>{{dash, "validation", "invalid push target"},
                                         {unknown, "validation", "unknown push target"},
                                         {noTag, "push_preflight_ref", "no tag to push"},
                                         {headless, "push_preflight_ref", "no remote branch name"}}) {
    auto r = sync->PreparePush(c, id, k.t);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(codeOf(r.error()), k.code) << k.msg;
    EXPECT_EQ(msgOf(r.error()), k.msg);
    EXPECT_EQ(apperr::AsError(r.error())->Op, "git.push.preflight");
  }
  auto missing = sync->PreparePush(c, id, branch("nope"));
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().Text().find("branch \"nope\" has no local commit"), std::string::npos);
  repo.Git({"checkout", "-q", "--detach"});
  EXPECT_EQ(msgOf(sync->PreparePush(c, id, {}).error()), "no branch to push");
  // HEAD has to be on a branch again before the next check, or "no branch to push" would come up
  // in place of the promisor refusal.
  repo.Git({"checkout", "-q", "main"});

  // A promisor remote marks a partial clone, in which git may lack objects locally. The scan could
  // then not read all outgoing content, so the plan is refused as unsupported.
  repo.Git({"config", "remote.origin.promisor", "true"});
  EXPECT_EQ(codeOf(sync->PreparePush(c, id, {}).error()), "push_preflight_unsupported");
}

TEST_F(PushTest, ShallowAndUnknownBase) {
  // origin needs a second commit, or a clone of depth 1 would hold the whole history and not be
  // shallow.
  repo.CommitFile("b.txt", "b\n", "two");
  repo.Git({"push", "-q", "origin", "main"});
  fq::testing::GitRepo clone;
  clone.GitIn(clone.Root().parent_path(), {"clone", "-q", "--depth", "1", "file://" + origin.Str(), clone.Str()});
  auto cid = repositories->Open(c, clone.Str());
  ASSERT_OK(cid);
  clone.Git({"switch", "-q", "-c", "lonely"});
  // A clone does not take over the repository settings of its source, and the commit below needs
  // an identity.
  clone.Git({"config", "user.name", "T"});
  clone.Git({"config", "user.email", "t@x"});
  clone.CommitFile("c.txt", "c\n", "three");
  // With both tracking refs gone nothing is known of what origin has, so the plan finds no base.
  // It still succeeds, but marks the report incomplete.
  clone.Git({"update-ref", "-d", "refs/remotes/origin/main"});
  clone.Git({"update-ref", "-d", "refs/remotes/origin/HEAD"});
  auto plan = sync->PreparePush(c, cid->ID, branch());
  ASSERT_OK(plan);
  EXPECT_TRUE(plan->Report.Incomplete);
  EXPECT_EQ(plan->Report.Base, "");
  EXPECT_EQ(plan->Report.Files, 3);  // every file of the head counts as new
  ASSERT_EQ(plan->Report.Issues.size(), 1u);
  EXPECT_EQ(plan->Report.Issues[0].Detail, "shallow");
}

TEST_F(PushTest, GateBindsTagsAndAllTags) {
  const std::string published = repo.Head();
  repo.Git({"tag", "v0", published});
  repo.CommitFile("b.txt", "b\n", "release");
  repo.Git({"tag", "-a", "-m", "one", "v1"});
  model::PushTarget tag;
  tag.Kind = "tag";
  tag.Tag = "v1";
  auto plan = sync->PreparePush(c, id, tag);
  ASSERT_OK(plan);
  // v1 is an annotated tag, yet the plan's head is the commit it points to, not the tag object.
  EXPECT_EQ(plan->Head, repo.Head());
  ASSERT_EQ(plan->Report.Tags.size(), 1u);
  EXPECT_FALSE(plan->Report.Tags[0].Published);
  EXPECT_EQ(plan->Report.Tags[0].Commits, 1);
  ASSERT_OK(gateFor(plan->Approval.Token, tag));
  repo.CommitFile("c.txt", "c\n", "later");
  // The tag keeps its name and moves to another commit. The approval is bound to what the tag
  // points to, so the old token no longer passes.
  repo.Git({"tag", "-f", "-a", "-m", "moved", "v1"});
  EXPECT_EQ(msgOf(gateFor(plan->Approval.Token, tag).error()), "the push approval is invalid or stale");

  model::PushTarget v0 = tag;
  v0.Tag = "v0";
  auto pub = sync->PreparePush(c, id, v0);
  ASSERT_OK(pub);
  ASSERT_EQ(pub->Report.Tags.size(), 1u);
  // v0 itself was never pushed. It counts as published because origin/main already contains its
  // commit, so there is nothing new to scan.
  EXPECT_TRUE(pub->Report.Tags[0].Published);
  EXPECT_TRUE(pub->Report.Clean());

  model::PushTarget all;
  all.Kind = "tags";
  auto allPlan = sync->PreparePush(c, id, all);
  ASSERT_OK(allPlan);
  // Both tags are listed, but only v1 brings a commit that origin lacks, so only v1 is scanned.
  EXPECT_EQ(allPlan->Report.TagsScanned, 1);
  EXPECT_EQ(allPlan->Report.Tags.size(), 2u);
  // A push of all tags has no single commit as its head; the value starts with "tags:" instead.
  // Searching from position 0 only makes this a prefix test.
  EXPECT_EQ(allPlan->Head.rfind("tags:", 0), 0u);
  auto verdict = gateFor(allPlan->Approval.Token, all);
  ASSERT_OK(verdict);
  // The verdict is compared once more with the repository after the gate has passed. This catches
  // a ref that changes between approval and push, as the new tag v2 does below.
  ASSERT_OK(sync->pushTipStillApproved(c, *stateOf(id), *verdict));
  repo.Git({"tag", "v2"});
  EXPECT_EQ(msgOf(gateFor(allPlan->Approval.Token, all).error()), "the push approval is invalid or stale");
  EXPECT_EQ(codeOf(sync->pushTipStillApproved(c, *stateOf(id), *verdict)), "push_preflight_required");
}

TEST_F(PushTest, AllTagsScanAtMostTwenty) {
  // Each tag sits on a commit of its own that origin lacks, so all 23 need a scan. The cap takes
  // 20 and leaves 3.
  for (int i = 0; i < 23; ++i) {
    repo.CommitFile("t" + std::to_string(i), "x\n", "t");
    repo.Git({"tag", "t" + std::to_string(100 + i)});
  }
  model::PushTarget all;
  all.Kind = "tags";
  auto plan = sync->PreparePush(c, id, all);
  ASSERT_OK(plan);
  EXPECT_EQ(plan->Report.TagsScanned, 20);
  EXPECT_EQ(plan->Report.TagsSkipped, 3);
  EXPECT_TRUE(plan->Report.Truncated);
  // The three skipped tags together give one warning, so the reader learns that the scan was cut
  // short and has to confirm it.
  ASSERT_EQ(plan->Report.Issues.size(), 1u);
  EXPECT_EQ(plan->Report.Issues[0].Detail, "tags");
  EXPECT_EQ(plan->Report.Warnings, 1);
}

TEST_F(PushTest, NoKeyMeansNoApproval) {
  // A source of random bytes that reports failure leaves the service without a signing key.
  // Planning then fails outright and does not return a plan without a token.
  deps.random = [](uint8_t*, size_t) { return false; };
  rebuildWith();
  id = open();
  auto plan = sync->PreparePush(c, id, branch());
  ASSERT_FALSE(plan.ok());
  EXPECT_EQ(codeOf(plan.error()), "internal");
  EXPECT_EQ(apperr::AsError(plan.error())->Op, "git.push.gate");
  // The token is malformed, yet the error is "internal": the missing key is reported ahead of any
  // judgement on the token.
  EXPECT_EQ(codeOf(sync->Push(c, pushReq("x.y"))), "internal");
  // The bytes are never tested: a key that happens to be all zero is a key.
  deps.random = [](uint8_t* out, size_t n) {
    std::fill(out, out + n, 0);
    return true;
  };
  rebuildWith();
  id = open();
  auto zero = sync->PreparePush(c, id, branch());
  ASSERT_OK(zero);
  EXPECT_FALSE(zero->Approval.Token.empty());
}

// [SECTION] what reaches the remote

// The remote's refs and the local refs, HEAD and upstream settings, as one text.
std::string pushRefState(const fq::testing::GitRepo& repo, const fq::testing::GitRepo& origin) {
  // for-each-ref also lists refs/remotes, so a fetch or push that moves only a tracking ref
  // changes the text as well.
  auto refs = [&](const std::filesystem::path& dir) {
    return repo.Try({"for-each-ref", "--format=%(refname) %(objectname)"}, {}, dir).Stdout;
  };
  // Try is used because these commands may exit with an error in a normal state: symbolic-ref on a
  // detached HEAD, and config when no branch setting matches. Such a part is then empty.
  return refs(repo.Root()) + "|" + repo.Try({"symbolic-ref", "-q", "HEAD"}).Stdout + "|" +
         repo.Try({"config", "--get-regexp", "^branch\\."}).Stdout + "|" + refs(origin.Root());
}

TEST_F(PushTest, DiffAttributesDoNotHideAddedContent) {
  const std::string before = originTip();
  // "-diff" and a driver marked binary both make git print a note that binary files differ in
  // place of the added lines. A scan that relied on the plain diff would see neither the key nor
  // the token.
  repo.Write(".gitattributes", "*.pem -diff\n*.txt diff=opaque\n");
  repo.Git({"config", "diff.opaque.binary", "true"});
  repo.Write("server.pem", keyArmour() + "\nAAAA\n");
  repo.Write("notes.txt", "token " + committedToken() + "\n");
  // The NUL byte makes this file binary whatever the attributes say. It gives no finding, hence
  // two issues below and not three.
  repo.Write("blob.pem", "x" + std::string(1, '\0') + "\n" + keyArmour() + "\n");  // binary by content
  repo.Commit("certs");
  auto plan = sync->PreparePush(c, id, branch());
  ASSERT_OK(plan);
  ASSERT_EQ(plan->Report.Issues.size(), 2u);
  EXPECT_EQ(plan->Report.Issues[0].Path, "notes.txt");
  EXPECT_EQ(plan->Report.Issues[1].Path, "server.pem");
  EXPECT_EQ(plan->Report.Issues[1].Code, "push_preflight_private_key");
  EXPECT_TRUE(plan->Approval.Token.empty());
  EXPECT_EQ(codeOf(sync->ConfirmPush(c, *plan, {"push", true}).error()), "push_preflight_blocked");
  EXPECT_EQ(msgOf(sync->Push(c, pushReq())), "the push has unreviewed findings");
  EXPECT_EQ(originTip(), before);
}

TEST_F(PushTest, CapsNeverDropABlockingFinding) {
  const std::string before = originTip();
  std::string markers;
  // Each line is a conflict marker and so a warning. The two cases put 20 and 10 times 20, that is
  // 200, of them ahead of the key.
  for (int i = 0; i < 20; ++i) markers += "<<<<<<< ours\n";
  struct Case {
    const char* name;
    std::function<void()> write;
  };
  const std::vector<Case> cases = {
      {"20 warnings earlier in the file", [&] { repo.Write("a.txt", markers + keyArmour() + "\n"); }},
      {"200 warnings in earlier files",
       [&] {
         for (int f = 0; f < 10; ++f) repo.Write("m" + std::to_string(f) + ".txt", markers);
         // The name sorts after m0.txt to m9.txt, so the key comes after all the warnings.
         repo.Write("z.pem", keyArmour() + "\n");
       }},
  };
  for (const Case& k : cases) {
    // Drops the commit of the case before, so that each case has only its own commit outgoing.
    repo.Git({"reset", "-q", "--hard", "origin/main"});
    k.write();
    repo.Commit(k.name);
    auto plan = sync->PreparePush(c, id, branch());
    ASSERT_OK(plan);
    EXPECT_EQ(plan->Report.Blocking, 1) << k.name;
    EXPECT_FALSE(plan->Report.Overridable()) << k.name;
    EXPECT_EQ(codeOf(sync->ConfirmPush(c, *plan, {"push", true}).error()), "push_preflight_blocked") << k.name;
    EXPECT_EQ(originTip(), before) << k.name;
  }
}

// A push of ordinary size is read to its end: a key after 400,001 added
// lines of another file is found, and the push cannot be approved.
TEST_F(PushTest, OrdinaryPushIsScannedWhole) {
  std::string big;
  // 400,001 lines of two bytes are 800,002 bytes. That raises no large-file warning, so the key is
  // the only issue.
  for (int i = 0; i < 400001; ++i) big += "x\n";
  repo.Write("big.txt", big);
  repo.Write("z.pem", keyArmour() + "\n");
  repo.Commit("big, then a key");
  auto plan = sync->PreparePush(c, id, branch());
  ASSERT_OK(plan);
  EXPECT_FALSE(plan->Report.Truncated);
  ASSERT_EQ(plan->Report.Issues.size(), 1u);
  EXPECT_EQ(plan->Report.Issues[0].Code, "push_preflight_private_key");
  EXPECT_EQ(plan->Report.Issues[0].Path, "z.pem");
  EXPECT_FALSE(plan->Report.Overridable());
  EXPECT_EQ(codeOf(sync->ConfirmPush(c, *plan, {"push", true}).error()), "push_preflight_blocked");
  EXPECT_EQ(msgOf(sync->Push(c, pushReq())), "the push has unreviewed findings");
  // The push was refused, so the tracking ref still shows where origin stands. rev-parse ends its
  // output with a newline; the first 40 characters are the object name.
  EXPECT_EQ(originTip(), repo.Try({"rev-parse", "origin/main"}).Stdout.substr(0, 40));
}

TEST_F(PushTest, TagsOfBlobsAndTreesAreScanned) {
  const std::string blob =
      repo.Try({"hash-object", "-w", "--stdin"}, "id: " + keyArmour() + "\n").Stdout.substr(0, 40);
  repo.Git({"tag", "keyblob", blob});
  model::PushTarget all;
  all.Kind = "tags";
  auto plan = sync->PreparePush(c, id, all);
  ASSERT_OK(plan);
  EXPECT_EQ(plan->Report.Blocking, 1);
  EXPECT_FALSE(plan->Report.Overridable());
  ASSERT_EQ(plan->Report.Tags.size(), 1u);
  ASSERT_EQ(plan->Report.Tags[0].Issues.size(), 1u);
  // A tagged blob has no file path, so the finding names the tag's full ref, with the line counted
  // inside the blob.
  EXPECT_EQ(plan->Report.Tags[0].Issues[0].Path, "refs/tags/keyblob");
  EXPECT_EQ(plan->Report.Tags[0].Issues[0].Line, 1);
  EXPECT_EQ(codeOf(sync->PushAllTags(c, id, "origin", {})), "push_preflight_required");
  model::PushTarget one;
  one.Kind = "tag";
  one.Tag = "keyblob";
  auto single = sync->PreparePush(c, id, one);
  ASSERT_OK(single);
  EXPECT_FALSE(single->Report.Overridable());
  EXPECT_EQ(codeOf(sync->PushTag(c, id, "keyblob", "origin", {})), "push_preflight_required");
  // Must go before the next plan, which covers all tags and expects keytree to be the only one.
  repo.Git({"tag", "-d", "keyblob"});

  // A tree: its files are new files.
  repo.Write("sub/k.txt", "t " + committedToken() + "\n");
  repo.Git({"add", "sub"});
  // Turns the index into a tree object without a commit. The reset after it clears the index
  // again, so the tree is held by its tag alone.
  const std::string tree = base::TrimSpaceCopy(repo.Git({"write-tree"}));
  repo.Git({"reset", "-q"});
  repo.Git({"tag", "keytree", tree});
  auto treePlan = sync->PreparePush(c, id, all);
  ASSERT_OK(treePlan);
  EXPECT_EQ(treePlan->Report.Blocking, 1);
  ASSERT_EQ(treePlan->Report.Tags.size(), 1u);
  ASSERT_EQ(treePlan->Report.Tags[0].Issues.size(), 1u);
  EXPECT_EQ(treePlan->Report.Tags[0].Issues[0].Path, "sub/k.txt");
  EXPECT_EQ(codeOf(sync->PushAllTags(c, id, "origin", {})), "push_preflight_required");
  // Neither the single tag nor either push of all tags left anything on origin.
  EXPECT_EQ(repo.Try({"ls-remote", "--tags", "file://" + origin.Str()}).Stdout, "");
}

TEST_F(PushTest, BaseComesFromTheTargetRemoteOnly) {
  fq::testing::GitRepo backup;
  backup.InitBare();
  repo.Git({"remote", "add", "backup", "file://" + backup.Str()});
  repo.Git({"switch", "-q", "-c", "feature"});
  repo.CommitFile("id_ed25519", keyArmour() + "\n", "key");
  // From here on backup has the key commit and origin does not.
  repo.Git({"push", "-q", "backup", "feature"});
  repo.CommitFile("b.txt", "b\n", "after");
  model::PushTarget t = branch("feature");
  auto plan = sync->PreparePush(c, id, t);
  ASSERT_OK(plan);
  EXPECT_EQ(plan->Report.Base, "origin/main");
  // Both commits are new to origin. Measured against backup/feature only the last one would count,
  // and the key would go out unseen.
  EXPECT_EQ(plan->Report.Commits, 2);
  EXPECT_FALSE(plan->Report.Overridable());
  // A tag of the key commit is on backup only: to origin it is outgoing.
  repo.Git({"tag", "v1", "HEAD~1"});
  repo.Git({"push", "-q", "backup", "v1"});
  model::PushTarget tag;
  tag.Kind = "tag";
  tag.Tag = "v1";
  auto tagPlan = sync->PreparePush(c, id, tag);
  ASSERT_OK(tagPlan);
  ASSERT_EQ(tagPlan->Report.Tags.size(), 1u);
  EXPECT_FALSE(tagPlan->Report.Tags[0].Published);
  EXPECT_FALSE(tagPlan->Report.Overridable());
  EXPECT_EQ(codeOf(sync->PushTag(c, id, "v1", "origin", {})), "push_preflight_required");
}

// With no remote named, a push goes where git would send that branch, and
// the scan measures against that remote's refs.
TEST_F(PushTest, UnnamedRemoteFollowsTheBranch) {
  addForkAndOriginFeature();
  const std::string originFeature = originTip("feature");
  repo.Git({"switch", "-q", "-c", "feature"});
  repo.CommitFile("f1.txt", "f1\n", "first on the fork");
  repo.Git({"push", "-q", "-u", "fork", "feature"});
  repo.CommitFile("f2.txt", "f2\n", "second");

  auto plan = sync->PreparePush(c, id, branch());
  ASSERT_OK(plan);
  EXPECT_EQ(plan->Target.Remote, "fork");
  EXPECT_EQ(plan->Report.Remote, "fork");
  EXPECT_EQ(plan->Report.Base, "fork/feature");
  // Only f2 is new to fork. Measured against origin/main it would be two commits, since f1 went to
  // fork alone.
  EXPECT_EQ(plan->Report.Commits, 1);
  ASSERT_OK(pushPlanned(branch()));
  EXPECT_EQ(tipIn(fork, "feature"), repo.Head());
  EXPECT_EQ(originTip("feature"), originFeature);

  // Rewritten and force-pushed with lease: the lease is fork's tracking ref,
  // origin's own feature is never touched.
  repo.Git({"commit", "-q", "--amend", "-m", "second, reworded"});
  model::PushTarget force = branch();
  force.ForceWithLease = true;
  ASSERT_OK(pushPlanned(force));
  EXPECT_EQ(tipIn(fork, "feature"), repo.Head());
  EXPECT_EQ(originTip("feature"), originFeature);
  // Someone else moves fork's feature; the last fetch no longer matches it.
  const std::string elsewhere = tipIn(fork, "feature~1");
  // Changes the ref inside the bare repository, so the local fork/feature still shows the old tip.
  // That outdated value is what makes the lease fail.
  repo.Try({"update-ref", "refs/heads/feature", elsewhere}, {}, fork.Root());
  repo.Git({"commit", "-q", "--amend", "-m", "second, reworded again"});
  // An Err that tests true means that the push failed.
  EXPECT_TRUE(pushPlanned(force));
  EXPECT_EQ(tipIn(fork, "feature"), elsewhere);
  EXPECT_EQ(originTip("feature"), originFeature);

  // A new branch set up to push to fork: it goes there with its upstream.
  repo.Git({"config", "remote.pushDefault", "fork"});
  repo.Git({"switch", "-q", "-c", "topic"});
  repo.CommitFile("t.txt", "t\n", "topic");
  model::PushTarget fresh = branch();
  fresh.SetUpstream = true;
  ASSERT_OK(pushPlanned(fresh));
  EXPECT_EQ(tipIn(fork, "topic"), repo.Head());
  EXPECT_EQ(originTip("topic"), "");
  EXPECT_EQ(base::TrimSpaceCopy(repo.Git({"rev-parse", "--abbrev-ref", "topic@{upstream}"})), "fork/topic");

  // A branch tracking another name: the push without names sends this
  // branch, not the local branch of its upstream's name.
  repo.Git({"switch", "-q", "-c", "renamed", "--track", "fork/topic"});
  repo.CommitFile("r.txt", "r\n", "renamed");
  const std::string forkTopic = tipIn(fork, "topic");
  // No token is given: the gate lets a push without findings through by itself. An approval is
  // needed only when there is something to review.
  ASSERT_OK(sync->Push(c, pushReq()));
  EXPECT_EQ(tipIn(fork, "renamed"), repo.Head());
  EXPECT_EQ(tipIn(fork, "topic"), forkTopic);
}

TEST_F(PushTest, UnnamedRemoteResolution) {
  fork.InitBare();
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> setup;  // git commands from the fixture's state
    std::string remote, code;
  };
  const std::string forkURL = "file://" + fork.Str();
  // The cases follow git's own order: branch.<name>.pushRemote, then remote.pushDefault, then the
  // branch's remote. Failing those, a sole remote is taken whatever its name, or else origin. A
  // case with a code expects a refusal and names no remote.
  const std::vector<Case> cases = {
      {"upstream on origin", {}, "origin", ""},
      {"only remote renamed", {{"remote", "rename", "origin", "github"}}, "github", ""},
      {"only remote, no upstream",
       {{"remote", "rename", "origin", "github"}, {"branch", "--unset-upstream"}}, "github", ""},
      {"pushRemote", {{"remote", "add", "fork", forkURL}, {"config", "branch.main.pushRemote", "fork"}}, "fork", ""},
      {"pushDefault over the branch's remote",
       {{"remote", "add", "fork", forkURL}, {"config", "remote.pushDefault", "fork"}}, "fork", ""},
      {"pushRemote over pushDefault",
       {{"remote", "add", "fork", forkURL},
        {"config", "remote.pushDefault", "fork"},
        {"config", "branch.main.pushRemote", "origin"}},
       "origin", ""},
      {"tracks a local branch", {{"remote", "add", "fork", forkURL}, {"config", "branch.main.remote", "."}}, "origin",
       ""},
      {"several remotes, none origin",
       {{"remote", "rename", "origin", "github"}, {"remote", "add", "fork", forkURL}, {"branch", "--unset-upstream"}},
       "", "push_preflight_remote"},
      {"no remote", {{"remote", "remove", "origin"}}, "", "push_preflight_remote"},
      {"push remote that is a URL", {{"config", "branch.main.pushRemote", forkURL}}, "", "push_preflight_remote"},
  };
  const std::string clean = repo.Str() + "/.git/config.clean";
  std::filesystem::copy_file(repo.Str() + "/.git/config", clean);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Each case starts from the saved config, so settings do not add up. Only the config is put
    // back: tracking refs that a rename or removal touched stay as they are, so a case should rest
    // on settings alone.
    std::filesystem::copy_file(clean, repo.Str() + "/.git/config", std::filesystem::copy_options::overwrite_existing);
    for (const auto& args : k.setup) ASSERT_EQ(repo.Try(args).Exit, 0) << args[0];
    // A push of all tags names no branch of its own, yet has to arrive at the same remote as the
    // current branch.
    for (const std::string kind : {"branch", "tags"}) {
      model::PushTarget t;
      t.Kind = kind;
      auto plan = sync->PreparePush(c, id, t);
      if (!k.code.empty()) {
        ASSERT_FALSE(plan.ok()) << kind;
        EXPECT_EQ(codeOf(plan.error()), k.code);
        // A failed plan has no value, so the check of its target must be left out.
        continue;
      }
      ASSERT_OK(plan);
      EXPECT_EQ(plan->Target.Remote, k.remote) << kind;
    }
  }
  // Without a remote the push is refused before git is asked.
  std::filesystem::copy_file(clean, repo.Str() + "/.git/config", std::filesystem::copy_options::overwrite_existing);
  repo.Git({"remote", "remove", "origin"});
  repo.CommitFile("b.txt", "b\n", "more");
  auto req = pushReq();
  req.SetUpstream = true;
  EXPECT_EQ(codeOf(sync->Push(c, req)), "push_preflight_remote");
}

// Every operation that hands a branch name to git either acts on exactly that
// ref or refuses; none acts on another ref (main, the previous branch).
TEST_F(PushTest, HostileBranchNamesActOnTheExactRefOrNothing) {
  // Leaves `previous` as the branch checked out before main, which is what git's "@{-1}" stands
  // for.
  repo.Git({"switch", "-q", "-c", "previous"});
  repo.Git({"switch", "-q", "main"});
  // main's tip holds a key that origin lacks. If a name below were resolved to main, either the
  // plan would not be clean or origin's main would move.
  repo.CommitFile("id_ed25519", keyArmour() + "\n", "unpushed key on main");
  // Both are valid branch names with a second meaning in git: a leading + in a refspec forces the
  // update, and @ alone is short for HEAD.
  for (const std::string name : {"+x", "@"}) {
    SCOPED_TRACE(name);
    // The branch starts at origin/main and so does not contain main's key commit.
    repo.Git({"branch", name, "origin/main"});
    repo.Git({"switch", "-q", name});
    repo.CommitFile("f" + std::to_string(name.size()), "clean\n", "clean work");
    // HEAD goes back to main, so an "@" taken for HEAD would lead to main and its key and not, by
    // luck, to the right branch.
    repo.Git({"switch", "-q", "main"});
    const std::string mainBefore = originTip();
    auto plan = sync->PreparePush(c, id, branch(name));
    ASSERT_OK(plan);
    auto req = pushReq(plan->Approval.Token);
    req.Branch = name;
    req.Remote = "origin";
    ASSERT_OK(sync->Push(c, req));
    EXPECT_EQ(originTip("refs/heads/" + name), repo.Git({"rev-parse", "refs/heads/" + name}).substr(0, 40)) << name;
    EXPECT_EQ(originTip(), mainBefore) << name;  // main's key stayed home
    ASSERT_OK(sync->SetUpstream(c, id, name, "origin/" + name));
    EXPECT_EQ(repo.Git({"config", "branch." + name + ".merge"}), "refs/heads/" + name + "\n");
    ASSERT_OK(sync->DeleteRemoteBranch(c, id, "origin", name));
    EXPECT_EQ(originTip("refs/heads/" + name), "") << name;
    EXPECT_EQ(originTip(), mainBefore) << name;
    model::BranchRequest sw;
    sw.RepoID = id;
    sw.Name = name;
    ASSERT_OK(history->Branch(c, sw));
    EXPECT_EQ(repo.Git({"symbolic-ref", "HEAD"}), "refs/heads/" + name + "\n");
    repo.Git({"switch", "-q", "main"});
  }
  // The loop left "@" as the branch last used. Switching through `previous` once more restores the
  // meaning of "@{-1}" for the names below.
  repo.Git({"switch", "-q", "previous"});
  repo.Git({"switch", "-q", "main"});
  // Taken once, before the loop. Each name is compared with the same text, so a change made by any
  // of the calls shows up under the name that caused it.
  const std::string state = pushRefState(repo, origin);
  // To git these read as an option, a source and target pair, an exclusion, the branch before this
  // one, a pair of two existing branches, and the current head. None may be taken as a branch
  // name.
  for (const std::string name : {"-x", "x:y", "^x", "@{-1}", "main:previous", "HEAD"}) {
    model::SyncRequest push = pushReq();
    push.Branch = name;
    push.Remote = "origin";
    push.SetUpstream = true;
    model::SyncRequest pull = pushReq();
    pull.Remote = "origin";
    pull.Branch = name;
    model::BranchRequest sw;
    sw.RepoID = id;
    sw.Name = name;
    model::PushTarget head;
    head.Kind = "head";
    head.Branch = name;
    EXPECT_TRUE(sync->Push(c, push)) << name;
    EXPECT_FALSE(sync->PreparePush(c, id, head).ok()) << name;
    EXPECT_TRUE(sync->PushBranch(c, id, "origin", name, {})) << name;
    EXPECT_TRUE(sync->DeleteRemoteBranch(c, id, "origin", name)) << name;
    // The bad name is tried in both places, as the local branch and as the upstream.
    EXPECT_TRUE(sync->SetUpstream(c, id, name, "origin/main")) << name;
    EXPECT_TRUE(sync->SetUpstream(c, id, "main", name)) << name;
    EXPECT_TRUE(history->Branch(c, sw)) << name;
    EXPECT_TRUE(sync->Pull(c, pull)) << name;
    EXPECT_EQ(pushRefState(repo, origin), state) << name;
  }
}

}  // namespace
}  // namespace fq::service
