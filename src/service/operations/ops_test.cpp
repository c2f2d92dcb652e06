// Tests of commits, sync with a bare origin, branches, merges, picks, stashes,
// history and resets against real repositories.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "base/text.h"
#include "service/assembly/fixture_test.h"

namespace fq::service {
namespace {

namespace fs = std::filesystem;
using testsupport::ServiceTest;

class OpsTest : public ServiceTest {
 protected:
  // Writes to the repository's own config, which git prefers to the global one, so a test can
  // empty the global files and still gain an identity here.
  void identity() {
    repo.Git({"config", "user.name", "Test"});
    repo.Git({"config", "user.email", "t@example.com"});
  }
  // A bare origin reached by a file:// URL, with main pushed and tracked.
  void withOrigin() {
    // Needs a commit on main first, because git cannot push a branch that has none. The -u records
    // the upstream, so later pushes and pulls may leave the remote empty.
    origin.InitBare();
    repo.Git({"remote", "add", "origin", "file://" + origin.Str()});
    repo.Git({"push", "-q", "-u", "origin", "main"});
  }
  model::CommitRequest commitReq(const std::string& msg) {
    model::CommitRequest r;
    r.RepoID = id;
    r.Message = msg;
    return r;
  }
  model::SyncRequest syncReq() {
    model::SyncRequest r;
    r.RepoID = id;
    return r;
  }
  static std::string codeOf(const Err& e) { return apperr::CodeOf(e); }
  // Gives an empty string for an error that carries no apperr value, so an empty result does not
  // prove success; such errors are checked through Text() instead.
  static std::string msgOf(const Err& e) {
    const auto* a = apperr::AsError(e);
    return a ? a->Msg : std::string();
  }
  // Stays uninitialised until withOrigin; its home directory exists either way, and the identity
  // test rewrites the config there too.
  fq::testing::GitRepo origin;
  std::string id;
};

TEST_F(OpsTest, CommitIdentityStagingAndAmend) {
  repo.CommitFile("a.txt", "a\n", "base");
  // No identity at any level: the global files of both fixtures lose theirs.
  for (const auto* r : {&repo, &origin}) fq::testing::WriteFile(r->Home() / ".gitconfig", "[core]\n\tautocrlf = false\n");
  id = open();
  // No identity exists yet, but the answer is about the message: a message of blanks and newlines
  // is refused before the identity is looked at.
  EXPECT_EQ(msgOf(changes->Commit(c, commitReq(" \n \n")).error()), "commit message is required");
  repo.Write("a.txt", "b\n");
  auto noIdentity = commitReq("change");
  noIdentity.StageAll = true;
  EXPECT_EQ(codeOf(changes->Commit(c, noIdentity).error()), "git_identity");
  EXPECT_EQ(repo.Git({"diff", "--cached", "--name-only"}), "");  // identity is checked before staging

  identity();
  // a.txt is modified but not staged, and this request does not set StageAll, so there is nothing
  // for the commit to take.
  EXPECT_EQ(msgOf(changes->Commit(c, commitReq("nothing")).error()), "nothing staged");
  auto made = changes->Commit(c, noIdentity);
  ASSERT_OK(made);
  EXPECT_EQ(made->Files, 1);
  EXPECT_EQ(made->Subject, "change");
  EXPECT_EQ(made->Hash, repo.Head());

  auto amend = commitReq("changed\n\nwith a body");
  amend.Amend = true;
  // Nothing new is staged, so the amend's own count would be 0; the 1 comes from a.txt in the
  // commit being replaced.
  auto amended = changes->Commit(c, amend);
  ASSERT_OK(amended);
  EXPECT_EQ(amended->Files, 1) << "the amended commit's files, not the amend's own staged count";
  EXPECT_EQ(amended->Amended, made->Hash);
  EXPECT_EQ(amended->Subject, "changed");
  EXPECT_NE(amended->Hash, made->Hash);

  // A limit of 0 still yields messages, newest first and with their bodies, so 0 must not be
  // treated as "none".
  auto recent = changes->RecentMessages(c, id, 0);
  ASSERT_OK(recent);
  EXPECT_EQ((*recent)[0], "changed\n\nwith a body");

  // Writing the file changes nothing until commit.template names it; then its text comes back as
  // it is, with the comment line kept.
  repo.Write("tmpl.txt", "# template\n");
  EXPECT_EQ(*changes->CommitTemplate(c, id), "");
  repo.Git({"config", "commit.template", "tmpl.txt"});
  EXPECT_EQ(*changes->CommitTemplate(c, id), "# template\n");
}

// An amend that leaves the message as the box started it commits HEAD's
// message byte for byte: a subject of two lines, comment-like lines and
// trailing blanks that git's cleanup would drop all stay.
TEST_F(OpsTest, AnUneditedAmendKeepsTheMessageBytes) {
  identity();
  id = open();
  EXPECT_EQ(*changes->AmendMessage(c, id), "") << "nothing to amend before the first commit";
  const std::string message = "subject on\ntwo lines\n\nbody   \n# not a comment\n\n\nend\n";
  repo.Write("a.txt", "a\n");
  repo.Git({"add", "a.txt"});
  // Without verbatim cleanup git would strip the trailing blanks and fold the double empty line
  // while making this commit, and the test would start from the wrong bytes.
  ASSERT_EQ(repo.Try({"commit", "-q", "--cleanup=verbatim", "-F", "-"}, message).Exit, 0);
  // cat-file prints the headers, an empty line and then the raw message. The first double newline
  // ends the headers, so empty lines inside the message survive the cut.
  auto messageOf = [&](const std::string& rev) {
    const std::string raw = repo.Git({"cat-file", "-p", rev});
    return raw.substr(raw.find("\n\n") + 2);
  };
  ASSERT_EQ(messageOf("HEAD"), message);
  auto prefill = changes->AmendMessage(c, id);
  ASSERT_OK(prefill);
  EXPECT_EQ(*prefill, message);

  // The window sends the box trimmed.
  auto amend = commitReq(std::string(base::TrimSpace(*prefill)));
  amend.Amend = true;
  // The extra staged file changes the tree, so the new commit must get another hash even when its
  // message, parent and timestamps are the same.
  repo.Write("b.txt", "b\n");
  repo.Git({"add", "b.txt"});
  const std::string before = repo.Head();
  ASSERT_OK(changes->Commit(c, amend));
  EXPECT_NE(repo.Head(), before);
  EXPECT_EQ(messageOf("HEAD"), message);

  // An edited message is cleaned as every commit's is.
  amend.Message = "subject on\ntwo lines\n\nbody   \n# dropped";
  ASSERT_OK(changes->Commit(c, amend));
  // The three blanks after "body" and the # line are gone and one newline ends the text, which
  // shows that the verbatim path applies only while the message is unedited.
  EXPECT_EQ(messageOf("HEAD"), "subject on\ntwo lines\n\nbody\n");
}

TEST_F(OpsTest, FetchPullPushAndRejectedPush) {
  repo.CommitFile("a.txt", "a\n", "base");
  identity();
  withOrigin();
  id = open();

  // Another clone moves origin ahead.
  fq::testing::TempDir other;
  repo.Git({"clone", "-q", "file://" + origin.Str(), other.str()});
  repo.GitIn(other.path(), {"config", "user.name", "O"});
  repo.GitIn(other.path(), {"config", "user.email", "o@example.com"});
  fq::testing::WriteFile(other / "b.txt", "b\n");
  repo.GitIn(other.path(), {"add", "b.txt"});
  repo.GitIn(other.path(), {"commit", "-q", "-m", "theirs"});
  repo.GitIn(other.path(), {"push", "-q", "origin", "main"});

  // Origin and the local main now each have one commit the other lacks, so the push is not a
  // fast-forward. The commits touch different files, which lets the later pull combine them
  // without a conflict; that creates a commit and so needs the identity set above.
  repo.CommitFile("c.txt", "c\n", "ours");
  Err rejected = sync->Push(c, syncReq());
  EXPECT_EQ(codeOf(rejected), "git_rejected");

  ASSERT_OK(sync->Fetch(c, syncReq()));
  ASSERT_OK(sync->Pull(c, syncReq()));
  EXPECT_TRUE(fs::exists(repo / "b.txt"));
  ASSERT_OK(sync->Push(c, syncReq()));
  EXPECT_EQ(repo.GitIn(origin.Root(), {"rev-parse", "main"}), repo.Git({"rev-parse", "HEAD"}));

  // A new branch without upstream needs SetUpstream or a remote.
  repo.Git({"switch", "-q", "-c", "topic"});
  EXPECT_EQ(msgOf(sync->Push(c, syncReq())), "branch has no upstream");
  auto up = syncReq();
  up.SetUpstream = true;
  ASSERT_OK(sync->Push(c, up));
  EXPECT_FALSE(repo.GitIn(origin.Root(), {"rev-parse", "topic"}).empty());

  // A remote that begins with a dash would reach git as an option, so it is refused by name before
  // any push.
  EXPECT_EQ(msgOf(sync->PushBranch(c, id, "-x", "b", {})), "invalid remote or branch");
  // No local branch is called "copy": the name is that of the branch on the remote, and the delete
  // that follows finds it there.
  ASSERT_OK(sync->PushBranch(c, id, "origin", "copy", {}));
  ASSERT_OK(sync->DeleteRemoteBranch(c, id, "origin", "copy"));
  auto pullNoUp = syncReq();
  // Naming the remote is not enough for a pull: "lonely" was created from a local branch and
  // tracks nothing, so there is no branch to pull from.
  pullNoUp.Remote = "origin";
  repo.Git({"switch", "-q", "-c", "lonely"});
  EXPECT_EQ(msgOf(sync->Pull(c, pullNoUp)), "no upstream branch");

  auto bad = syncReq();
  // SetUpstream would otherwise let a branch without upstream through, so the refusal has to come
  // from the check on the remote's own form.
  bad.Remote = "--upload-pack=touch /tmp/x";
  bad.SetUpstream = true;
  EXPECT_EQ(codeOf(sync->Push(c, bad)), "validation");
}

// A gate that approves a commit other than the one at the tip.
class staleGate : public PushGate {
 public:
  // Echoes the target, with "origin" filled in when no remote is given, and approves forty zeros,
  // which is git's null id and so never equals the tip being pushed.
  Result<PushVerdict> Approve(const ctx::Context&, repoState&, const std::string&, const std::string&,
                              const model::PushTarget& t) override {
    PushVerdict v;
    v.Target = t;
    v.Target.Remote = t.Remote.empty() ? "origin" : t.Remote;
    v.Commit = std::string(40, '0');
    return v;
  }
};

TEST_F(OpsTest, PushRefusesATipThatMovedSinceTheGate) {
  repo.CommitFile("a.txt", "a\n", "base");
  withOrigin();
  gate = std::make_shared<staleGate>();
  rebuild();
  id = open();
  repo.CommitFile("b.txt", "b\n", "more");
  Err e = sync->Push(c, syncReq());
  EXPECT_EQ(codeOf(e), "push_preflight_required");
  // The operation name shows that the refusal came from the comparison with the gate's verdict and
  // not from git rejecting the push.
  EXPECT_EQ(apperr::AsError(e)->Op, "git.push.gate");
}

// A store whose force-push backup cannot be written, and which records how
// often it was asked for work-tree snapshots.
class failingStore : public NoRecoveryStore {
 public:
  // Reports a working store, so the callers take their snapshot paths instead of going on without
  // one.
  bool Available() const override { return true; }
  Result<model::Snapshot> SnapshotForcePush(const ctx::Context&, repoState&, const std::string&, const std::string&,
                                            const std::string&) override {
    return apperr::New(apperr::Kind::GitSnapshot, "git.push.snapshot", "", NewError("disk full"));
  }
  // Unlike the force-push backup this one succeeds. It records label and action in call order and
  // returns the fixed id "1", which the hard reset must hand back to its caller.
  Result<WorktreeSnapshot> SnapshotWorktree(const ctx::Context&, repoState&, const std::string&,
                                            const std::string& label, bool, const std::string& action,
                                            const std::vector<std::string>&) override {
    labels.push_back(label + "|" + action);
    WorktreeSnapshot w;
    w.Snap.ID = "1";
    w.Snap.Kind = "abort";
    return w;
  }
  // Only notes the request, so the test can tell that no snapshot was discarded.
  Err DeleteSnapshot(const std::string&, const std::string& sid) override {
    deleted.push_back(sid);
    return nullptr;
  }
  std::vector<std::string> labels;
  std::vector<std::string> deleted;
};

TEST_F(OpsTest, ForcePushWithoutItsBackupDoesNotPushAndSnapshotsAreLabelled) {
  repo.CommitFile("a.txt", "a\n", "base");
  withOrigin();
  auto store = std::make_shared<failingStore>();
  recovery = store;
  rebuild();
  id = open();
  // Origin's tip is read before the new local commit, so the comparison after the failed push
  // shows whether anything reached the remote.
  const std::string before = repo.GitIn(origin.Root(), {"rev-parse", "main"});
  repo.CommitFile("b.txt", "b\n", "more");
  auto force = syncReq();
  // The backup is taken before the forced push, so its "disk full" error ends the call as
  // git_snapshot while origin still has its old tip.
  force.ForceWithLease = true;
  EXPECT_EQ(codeOf(sync->Push(c, force)), "git_snapshot");
  EXPECT_EQ(repo.GitIn(origin.Root(), {"rev-parse", "main"}), before);

  auto hard = rewriting->ResetHard(c, id, "HEAD~1");
  ASSERT_OK(hard);
  EXPECT_EQ(hard->ID, "1");
  // An abort that git runs and fails keeps its snapshot.
  fq::testing::WriteFile(repo / ".git/MERGE_HEAD", repo.Head() + "\n");
  // The MERGE_HEAD file alone makes git see a merge in progress, which is where the "abort merge"
  // in the label comes from. The result is set aside; what counts is which snapshots were taken
  // and kept.
  auto aborted = operations->AbortOperation(c, id);
  (void)aborted;
  EXPECT_EQ(store->labels, (std::vector<std::string>{"fernquill: hard reset HEAD~1|reset-hard",
                                                     "fernquill: abort merge|abort"}));
  EXPECT_TRUE(store->deleted.empty());
}

using fq::testing::ScopedEnv;

TEST_F(OpsTest, MergeContinueNeedsNoEditor) {
  repo.CommitFile("a.txt", "base\n", "base");
  identity();
  repo.Git({"switch", "-q", "-c", "feature"});
  repo.CommitFile("a.txt", "feature\n", "feature change");
  repo.Git({"switch", "-q", "main"});
  repo.CommitFile("a.txt", "main\n", "main change");
  id = open();
  // Both branches changed the one line of a.txt since their common base, so git cannot merge it
  // and leaves the merge open.
  ASSERT_EQ(codeOf(history->MergeInto(c, id, "feature", false, false)), "git_conflict");
  repo.Write("a.txt", "both\n");
  // Staging is what marks the file as resolved; with unmerged entries in the index git would
  // refuse to continue.
  repo.Git({"add", "a.txt"});
  // As started from a desktop: no terminal editor, and an editor variable
  // that would fail if git asked it for the message.
  ScopedEnv editor("EDITOR", nullptr), visual("VISUAL", nullptr), gitEditor("GIT_EDITOR", "false");
  ASSERT_OK(operations->ContinueOperation(c, id));
  EXPECT_EQ(changes->Status(c, id)->Operation.Kind, "");
  EXPECT_EQ(repo.Git({"log", "-1", "--format=%s"}), "Merge branch 'feature'\n");
  // rev-list prints the commit and its parents, each 40 hex digits and one separator. Two parents
  // give 3 * 41 = 123 characters; an ordinary commit would give 82.
  EXPECT_EQ(repo.Git({"rev-list", "--parents", "-1", "HEAD"}).size(), 3 * 41u) << "a merge commit";
}

// A squash merge commits nothing; the message git prepared for it is what the
// commit box starts from, and it is gone once the squash is committed.
TEST_F(OpsTest, SquashMergeLeavesItsMessageToRead) {
  repo.CommitFile("a.txt", "base\n", "base");
  identity();
  repo.Git({"switch", "-q", "-c", "feature"});
  repo.CommitFile("b.txt", "feature\n", "feature work");
  repo.Git({"switch", "-q", "main"});
  id = open();
  // Asked before any squash, the call succeeds with an empty text: a missing message is not an
  // error.
  auto none = changes->SquashMessage(c, id);
  ASSERT_OK(none);
  EXPECT_EQ(*none, "");
  // The last flag asks for the squash. The feature changes end up staged and HEAD stays where it
  // was.
  ASSERT_OK(history->MergeInto(c, id, "feature", false, true));
  auto message = changes->SquashMessage(c, id);
  ASSERT_OK(message);
  EXPECT_TRUE(message->starts_with("Squashed commit of the following:")) << *message;
  EXPECT_NE(message->find("feature work"), std::string::npos) << *message;
  // The commit is made by git directly, outside the service; git removes its prepared squash
  // message itself, so the next read is empty.
  repo.Git({"commit", "-q", "-m", "squashed"});
  EXPECT_EQ(*changes->SquashMessage(c, id), "");
}

TEST_F(OpsTest, BranchesMergeConflictAndAbort) {
  repo.CommitFile("a.txt", "base\n", "base");
  withOrigin();
  identity();
  id = open();

  model::BranchRequest create;
  create.RepoID = id;
  create.Name = "feature";
  create.Start = "HEAD";
  ASSERT_OK(history->Branch(c, create));
  EXPECT_EQ(repo.Git({"branch", "--show-current"}), "feature\n");
  repo.CommitFile("a.txt", "feature\n", "feature change");
  // With only a name set, the same Branch call that created "feature" switches to an existing
  // branch.
  model::BranchRequest sw;
  sw.RepoID = id;
  sw.Name = "main";
  ASSERT_OK(history->Branch(c, sw));
  repo.CommitFile("a.txt", "main\n", "main change");

  auto branches = history->Branches(c, id);
  ASSERT_OK(branches);
  ASSERT_GE(branches->size(), 3u);
  // "feature" comes before "main" by name, so the first place is due to main being the current
  // branch; remote-tracking branches come last.
  EXPECT_EQ((*branches)[0].Name, "main");
  EXPECT_TRUE((*branches)[0].Current);
  // main was pushed before "main change" was committed, so it is exactly one commit ahead of
  // origin/main.
  EXPECT_EQ((*branches)[0].Ahead, 1);
  EXPECT_TRUE(branches->back().Remote);

  // A preview reports the conflict as data in a successful result, while the real merge below
  // answers with the git_conflict error.
  auto preview = history->PreviewMerge(c, id, "feature");
  ASSERT_OK(preview);
  EXPECT_FALSE(preview->Clean);
  EXPECT_EQ(preview->Conflicts, (std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(msgOf(history->PreviewMerge(c, id, "main").error()), "cannot merge a branch into itself");

  EXPECT_EQ(codeOf(history->MergeInto(c, id, "feature", false, false)), "git_conflict");
  EXPECT_EQ(changes->Status(c, id)->Operation.Kind, "merge");
  // A merge has no single step to pass over, so skip finds nothing to act on even though a merge
  // is in progress, and the merge stays open for the abort.
  EXPECT_NE(operations->SkipOperation(c, id).Text().find("no operation to skip"), std::string::npos);
  auto snap = operations->AbortOperation(c, id);
  ASSERT_OK(snap);
  EXPECT_TRUE(snap->ID.empty());  // no snapshot store in this process
  EXPECT_EQ(changes->Status(c, id)->Operation.Kind, "");
  auto none = operations->AbortOperation(c, id);
  // This error carries no apperr value, hence the empty message here and the look into Text() on
  // the next line.
  EXPECT_EQ(msgOf(none.error()), "");
  EXPECT_NE(none.error().Text().find("no operation to abort"), std::string::npos);

  // Switching to a remote-tracking name creates the local branch from it.
  repo.Git({"push", "-q", "origin", "feature"});
  // With the local branch gone, only origin/feature holds the commit, so the switch has to create
  // "feature" again instead of finding it.
  repo.Git({"branch", "-q", "-D", "feature"});
  repo.Git({"fetch", "-q", "origin"});
  model::BranchRequest remote;
  remote.RepoID = id;
  remote.Name = "origin/feature";
  ASSERT_OK(history->Branch(c, remote));
  EXPECT_EQ(repo.Git({"branch", "--show-current"}), "feature\n");

  model::BranchRequest rename;
  rename.RepoID = id;
  rename.Name = "feature";
  // The new name is trimmed before it is compared, so " feature " counts as the name the branch
  // already has.
  rename.NewName = " feature ";
  EXPECT_EQ(msgOf(history->Branch(c, rename)), "same name");
  model::BranchRequest del;
  del.RepoID = id;
  del.Name = "-D";
  EXPECT_EQ(codeOf(history->Branch(c, del)), "validation");
  // The fallback of -1 keeps a failed count apart from a real count of 0.
  EXPECT_EQ(history->BranchCount(c, id, "main..feature").value_or(-1), 1);

  // git does not delete the branch that is checked out, so main has to be current before the
  // delete.
  ASSERT_OK(history->Branch(c, sw));
  model::BranchRequest drop;
  drop.RepoID = id;
  drop.Name = "feature";
  // Delete wins over a new name set beside it: neither "feature" nor "ignored" may exist
  // afterwards. No force is needed although main lacks the commit, because origin/feature, the
  // branch's upstream, contains it.
  drop.Delete = true;
  drop.NewName = "ignored";
  ASSERT_OK(history->Branch(c, drop));
  EXPECT_EQ(repo.Try({"rev-parse", "--verify", "-q", "refs/heads/feature"}).Exit, 1);
  EXPECT_EQ(repo.Try({"rev-parse", "--verify", "-q", "refs/heads/ignored"}).Exit, 1);
}

// The merged check looks where git's safe delete does: the upstream when the
// branch has one, HEAD otherwise; the delete it predicts fails as it said.
TEST_F(OpsTest, BranchMergedLooksWhereTheSafeDeleteLooks) {
  const std::string base = repo.CommitFile("a.txt", "base\n", "base");
  identity();
  id = open();
  repo.Git({"branch", "merged"});
  repo.Git({"switch", "-q", "-c", "wip"});
  const std::string wip = repo.CommitFile("b.txt", "wip\n", "wip");
  repo.Git({"switch", "-q", "main"});
  // "tracked" points at the same commit as "wip" but has "wip" as its upstream. One commit thus
  // counts as unmerged when measured against main and as merged when measured against wip.
  repo.Git({"branch", "tracked", "wip"});
  repo.Git({"branch", "-q", "--set-upstream-to=wip", "tracked"});
  struct Case {
    const char* name;
    std::string hash;
    bool merged;
    // The branch the check compared against: the upstream if there is one, otherwise the branch
    // HEAD is on.
    const char* target;
  } cases[] = {{"merged", base, true, "main"}, {"wip", wip, false, "main"}, {"tracked", wip, true, "wip"}};
  for (const Case& k : cases) {
    auto got = history->BranchMerged(c, id, k.name);
    ASSERT_OK(got);
    EXPECT_EQ(got->Hash, k.hash) << k.name;
    EXPECT_EQ(got->Merged, k.merged) << k.name;
    EXPECT_EQ(got->Target, k.target) << k.name;
  }
  EXPECT_FALSE(history->BranchMerged(c, id, "absent").ok());
  EXPECT_EQ(codeOf(history->BranchMerged(c, id, "-d").error()), "validation");

  model::BranchRequest del;
  del.RepoID = id;
  del.Name = "wip";
  del.Delete = true;
  // The table said "wip" is not merged into main, and the delete without force now fails for that
  // very reason.
  EXPECT_EQ(codeOf(history->Branch(c, del)), "git_unmerged_branch");
  del.Force = true;
  // Nothing could keep the unmerged tip without a snapshot store: the forced
  // delete is refused and the branch stays.
  EXPECT_EQ(codeOf(history->Branch(c, del)), "not_configured");
  EXPECT_EQ(repo.Try({"rev-parse", "--verify", "-q", "refs/heads/wip"}).Exit, 0);
}

TEST_F(OpsTest, RebaseCherryPickAndRevertWithTheirSteps) {
  repo.CommitFile("a.txt", "base\n", "base");
  identity();
  id = open();
  repo.Git({"switch", "-q", "-c", "side"});
  const std::string sideCommit = repo.CommitFile("a.txt", "side\n", "side");
  repo.Git({"switch", "-q", "main"});
  repo.CommitFile("a.txt", "main\n", "main");

  EXPECT_EQ(codeOf(operations->CherryPick(c, id, sideCommit)), "git_conflict");
  repo.Write("a.txt", "resolved\n");
  repo.Git({"add", "a.txt"});
  ASSERT_OK(operations->ContinueOperation(c, id));
  EXPECT_EQ(repo.Read("a.txt"), "resolved\n");

  // One blank entry refuses the whole list. The revert below still starts from the resolved pick,
  // so no commit of the list went in before the refusal.
  EXPECT_EQ(msgOf(operations->CherryPickMany(c, id, {sideCommit, " ", sideCommit})), "invalid commit");
  // git numbers the parents of a merge from 1, so 0 names none.
  EXPECT_EQ(msgOf(operations->RevertMerge(c, id, "HEAD", 0)), "invalid mainline parent");
  // HEAD is the finished pick, which changed "main" to "resolved"; undoing it brings "main" back.
  ASSERT_OK(operations->Revert(c, id, "HEAD"));
  EXPECT_EQ(repo.Read("a.txt"), "main\n");

  repo.Git({"switch", "-q", "side"});
  EXPECT_EQ(codeOf(history->Rebase(c, id, "main")), "git_conflict");
  EXPECT_EQ(changes->Status(c, id)->Operation.Kind, "rebase");
  // "side" has a single commit to replay, so skipping it ends the rebase and leaves the branch on
  // main's tip.
  ASSERT_OK(operations->SkipOperation(c, id));
  EXPECT_EQ(changes->Status(c, id)->Operation.Kind, "");
  EXPECT_EQ(repo.Head(), repo.Git({"rev-parse", "main"}).substr(0, 40));
  EXPECT_EQ(msgOf(history->Rebase(c, id, " ")), "missing upstream");
}

TEST_F(OpsTest, StashesHistoryAndResets) {
  repo.CommitFile("a.txt", "1\n", "one");
  repo.CommitFile("a.txt", "2\n", "two");
  identity();
  id = open();

  repo.Write("a.txt", "3\n");
  repo.Write("new.txt", "n\n");
  model::StashRequest push;
  push.RepoID = id;
  push.Message = "wip";
  push.IncludeUntracked = true;
  ASSERT_OK(stashes->CreateStash(c, push));
  auto list = stashes->Stashes(c, id);
  ASSERT_OK(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_NE((*list)[0].Message.find("wip"), std::string::npos);
  // The untracked new.txt counts beside a.txt, although git keeps untracked files in a separate
  // part of the stash.
  EXPECT_EQ(*stashes->StashFileCount(c, id, "stash@{0}"), 2);
  auto files = stashes->StashFiles(c, id, "stash@{0}");
  ASSERT_OK(files);
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[1].Path, "new.txt");
  EXPECT_EQ((*files)[1].Status, "A");

  ASSERT_OK(stashes->ApplyStash(c, id, "stash@{0}", false));
  EXPECT_EQ(repo.Read("a.txt"), "3\n");
  EXPECT_EQ(stashes->Stashes(c, id)->size(), 1u) << "an apply keeps the entry";
  // The apply left both files in the work tree, and git would refuse to pop over them, so they are
  // put back by hand first.
  repo.Git({"checkout", "-q", "--", "a.txt"});
  fs::remove(repo / "new.txt");
  ASSERT_OK(stashes->PopStash(c, id, "stash@{0}", false));
  EXPECT_TRUE(stashes->Stashes(c, id)->empty());
  // The pop restored both changes, so the same request has something to stash again.
  ASSERT_OK(stashes->CreateStash(c, push));
  ASSERT_OK(stashes->DropStash(c, id, "stash@{0}"));
  EXPECT_TRUE(stashes->Stashes(c, id)->empty());
  // git takes a missing stash name to mean the newest entry, so an empty or blank one must be
  // refused; otherwise a drop could remove a stash nobody chose. "--all" would be read as an
  // option.
  for (const char* ref : {"", "  ", "--all"}) {
    EXPECT_TRUE(apperr::Is(stashes->DropStash(c, id, ref).error(), apperr::Kind::Validation)) << ref;
    EXPECT_TRUE(apperr::Is(stashes->ApplyStash(c, id, ref, false), apperr::Kind::Validation)) << ref;
  }
  EXPECT_EQ(msgOf(stashes->StashBranch(c, id, "stash@{0}", "  ")), "missing stash or branch");

  model::HistoryRequest h;
  h.RepoID = id;
  h.Limit = 1;
  auto page = history->History(c, h);
  ASSERT_OK(page);
  ASSERT_EQ(page->Commits.size(), 1u);
  EXPECT_TRUE(page->HasMore);
  EXPECT_EQ(page->Commits[0].Subject, "two");
  EXPECT_EQ(page->Commits[0].Graph, "v") << "a lane opens towards the parent on the next page";
  h.Skip = 1;
  page = history->History(c, h);
  EXPECT_FALSE(page->HasMore);
  EXPECT_EQ(page->Commits[0].Graph, "o") << "the root alone on its page";
  auto detail = history->CommitDetail(c, id, "HEAD");
  ASSERT_OK(detail);
  EXPECT_EQ(detail->Subject, "two");
  ASSERT_EQ(detail->Files.size(), 1u);
  EXPECT_EQ(detail->Diffs.size(), 1u);
  EXPECT_FALSE(history->Reflog(c, id, 0)->empty());
  {
    // A file's diff in the detail holds what a shown diff holds; its counts are whole.
    std::string lines;
    // 5001 lines is one more than the diff keeps: the hunk stops at 5000 and is marked truncated,
    // while the additions still count 5001.
    for (int i = 0; i < 5001; ++i) lines += std::to_string(i) + "\n";
    repo.CommitFile("long.txt", lines, "long");
    auto longDetail = history->CommitDetail(c, id, "HEAD");
    ASSERT_OK(longDetail);
    ASSERT_EQ(longDetail->Diffs.size(), 1u);
    EXPECT_TRUE(longDetail->Diffs[0].Truncated);
    ASSERT_EQ(longDetail->Diffs[0].Hunks.size(), 1u);
    EXPECT_EQ(longDetail->Diffs[0].Hunks[0].Lines.size(), 5000u);
    EXPECT_EQ(longDetail->Files[0].Additions, 5001);
    // Takes the long commit away again, so that HEAD~1 in the resets below means the commit "one".
    repo.Git({"reset", "-q", "--hard", "HEAD~1"});
  }

  const std::string two = repo.Head();
  // A soft reset moves only the branch: the index still holds the content of "two", so a.txt shows
  // as staged against "one".
  ASSERT_OK(rewriting->ResetSoft(c, id, "HEAD~1"));
  EXPECT_EQ(repo.Git({"diff", "--cached", "--name-only"}), "a.txt\n");
  // HEAD~1 no longer leads to "two" after the reset, so the way back goes through the saved hash.
  ASSERT_OK(rewriting->ResetMixed(c, id, two));
  EXPECT_EQ(msgOf(rewriting->ResetHard(c, id, "  ").error()), "missing target");
  repo.Write("a.txt", "dirty\n");
  // The reset goes through without a snapshot store, unlike the forced delete of an unmerged
  // branch, and the uncommitted "dirty" text is gone.
  auto hard = rewriting->ResetHard(c, id, "HEAD~1");
  ASSERT_OK(hard);
  EXPECT_EQ(repo.Read("a.txt"), "1\n");
  EXPECT_EQ(codeOf(rewriting->ResetHard(c, id, "-q").error()), "validation");
  // A detached HEAD is on no branch, which git shows as an empty current branch.
  ASSERT_OK(history->CheckoutDetached(c, id, two));
  EXPECT_EQ(repo.Git({"branch", "--show-current"}), "");
  EXPECT_EQ(codeOf(operations->StartBisect(c, "not-open", "-v")), "validation");
}

TEST_F(OpsTest, UndoIncludingTheRootCommit) {
  repo.CommitFile("a.txt", "1\n", "one");
  repo.CommitFile("b.txt", "2\n", "two");
  id = open();
  ASSERT_OK(rewriting->UndoCommit(c, id));
  EXPECT_EQ(repo.Git({"log", "--format=%s"}), "one\n");
  EXPECT_EQ(repo.Git({"diff", "--cached", "--name-only"}), "b.txt\n");
  // The root commit has no parent to reset to. Undoing it leaves the branch without commits and
  // keeps the index, so both files end up staged.
  ASSERT_OK(rewriting->UndoCommit(c, id));
  EXPECT_FALSE(repo.Try({"rev-parse", "--verify", "HEAD"}).Exit == 0);
  EXPECT_EQ(repo.Git({"diff", "--cached", "--name-only"}), "a.txt\nb.txt\n");
  model::HistoryRequest h;
  h.RepoID = id;
  // With no commit left, the history is an empty page and not an error.
  auto page = history->History(c, h);
  ASSERT_OK(page);
  EXPECT_TRUE(page->Commits.empty());
}

}  // namespace
}  // namespace fq::service
