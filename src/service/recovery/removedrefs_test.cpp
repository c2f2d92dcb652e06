// Refs that a branch delete, a remote's removal and a pruning fetch take away:
// each is recorded first, keeps its commits through gc, and comes back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "service/assembly/fixture_test.h"
#include "service/recovery/snapshots.h"

namespace fq::service {
namespace {

class RemovedRefsTest : public testsupport::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    repo.CommitFile("a.txt", "a\n", "base");
    id = open();
  }
  std::string rev(const std::string& ref) { return std::string(base::TrimSpace(repo.Git({"rev-parse", ref}))); }
  std::string refs(const std::string& under) {
    return repo.Git({"for-each-ref", "--format=%(refname) %(objectname)", under});
  }
  // Expires every reflog and prunes every unreachable object now, as the
  // program's own maintenance would in time.
  void collectGarbage() {
    repo.Git({"reflog", "expire", "--expire=now", "--all"});
    repo.Git({"gc", "-q", "--prune=now"});
  }
  // The store's one snapshot of `action`, or an empty record.
  model::Snapshot only(const std::string& action) {
    auto list = store->Snapshots(id);
    EXPECT_OK(list);
    std::vector<model::Snapshot> found;
    for (const auto& s : *list)
      if (s.Action == action) found.push_back(s);
    EXPECT_EQ(found.size(), 1u) << action;
    return found.empty() ? model::Snapshot{} : found.front();
  }
  size_t snapshotCount() {
    auto list = store->Snapshots(id);
    EXPECT_OK(list);
    return list.ok() ? list->size() : 0;
  }
  model::BranchRequest deleteBranch(const std::string& name, bool force) const {
    model::BranchRequest req;
    req.RepoID = id;
    req.Name = name;
    req.Delete = true;
    req.Force = force;
    return req;
  }
  // A bare origin whose branch "feat" holds a commit that no local branch does:
  // only the remote-tracking ref keeps it. Returns that commit.
  std::string pushOnlyToOrigin(fq::testing::GitRepo& origin) {
    testsupport::addBareOrigin(repo, origin);
    repo.Git({"switch", "-q", "-c", "feat"});
    const std::string lone = repo.CommitFile("f.txt", "f\n", "only on the remote");
    repo.Git({"push", "-q", "origin", "feat"});
    repo.Git({"switch", "-q", "main"});
    repo.Git({"branch", "-q", "-D", "feat"});
    return lone;
  }
  std::string id;
};

TEST_F(RemovedRefsTest, AForceDeletedBranchKeepsItsCommitsAndComesBack) {
  repo.Git({"switch", "-q", "-c", "topic"});
  const std::string lone = repo.CommitFile("t.txt", "t\n", "only on topic");
  repo.Git({"switch", "-q", "main"});

  // The safe delete refuses an unmerged branch and leaves no record.
  EXPECT_FALSE(history->Branch(c, deleteBranch("topic", false)).ok());
  EXPECT_EQ(snapshotCount(), 0u);
  EXPECT_EQ(refs("refs/fernquill/"), "");
  EXPECT_EQ(rev("refs/heads/topic"), lone);

  ASSERT_OK(history->Branch(c, deleteBranch("topic", true)));
  EXPECT_EQ(refs("refs/heads/"), "refs/heads/main " + repo.Head() + "\n");
  const model::Snapshot snap = only("delete-branch");
  EXPECT_EQ(snap.Kind, "refs");
  EXPECT_EQ(snap.Path, "topic");
  collectGarbage();
  EXPECT_EQ(repo.Try({"cat-file", "-e", lone}).Exit, 0) << "gc took the deleted branch's only commit";

  ASSERT_OK(store->Restore(*svc, c, id, snap.ID));
  EXPECT_EQ(rev("refs/heads/topic"), lone);
  EXPECT_EQ(refs("refs/fernquill/"), "");

  // A branch of that name made again elsewhere is not overwritten by a second restore.
  ASSERT_OK(history->Branch(c, deleteBranch("topic", true)));
  repo.Git({"branch", "topic", "main"});
  EXPECT_TRUE(apperr::Is(store->Restore(*svc, c, id, only("delete-branch").ID), apperr::Kind::GitSnapshot));
  EXPECT_EQ(rev("refs/heads/topic"), repo.Head());
}

TEST_F(RemovedRefsTest, ARemovedRemoteKeepsItsTrackingRefsRestorable) {
  fq::testing::GitRepo origin;
  const std::string lone = pushOnlyToOrigin(origin);
  repo.Git({"remote", "set-head", "origin", "main"});
  const std::string before = refs("refs/remotes/");

  model::RemoteRequest req;
  req.RepoID = id;
  req.Name = "origin";
  req.Delete = true;
  ASSERT_OK(sync->Remote(c, req));
  EXPECT_EQ(repo.Git({"remote"}), "");
  EXPECT_EQ(refs("refs/remotes/"), "");
  const model::Snapshot snap = only("remove-remote");
  EXPECT_EQ(snap.Path, "origin");
  EXPECT_EQ(snap.Files, 2) << "origin/main and origin/feat; origin/HEAD names one of them";
  collectGarbage();
  EXPECT_EQ(repo.Try({"cat-file", "-e", lone}).Exit, 0);

  ASSERT_OK(store->Restore(*svc, c, id, snap.ID));
  std::string expected;
  for (const std::string& line : {std::string("refs/remotes/origin/feat ") + lone,
                                  "refs/remotes/origin/main " + repo.Head()})
    expected += line + "\n";
  EXPECT_EQ(refs("refs/remotes/"), expected);
  EXPECT_NE(before.find("refs/remotes/origin/HEAD"), std::string::npos);
}

// Git removes a remote's tracking refs before its configuration: a removal
// that then fails at the configuration's lock has taken the refs all the
// same, and its snapshot stays to bring them back.
TEST_F(RemovedRefsTest, ARemoteRemovalThatFailsAfterTakingItsRefsKeepsTheSnapshot) {
  fq::testing::GitRepo origin;
  const std::string lone = pushOnlyToOrigin(origin);
  // With no branch tracking it, git reaches the refs before the lock stops it.
  (void)repo.Try({"branch", "--unset-upstream", "main"});
  repo.Write(".git/config.lock", "");
  model::RemoteRequest req;
  req.RepoID = id;
  req.Name = "origin";
  req.Delete = true;
  Err e = sync->Remote(c, req);
  ASSERT_TRUE(e);
  fs::remove(repo / ".git/config.lock");
  ASSERT_EQ(refs("refs/remotes/origin/feat"), "") << "git no longer takes the refs before the configuration";
  EXPECT_EQ(apperr::CodeOf(e), "git_snapshot_kept") << e.Text();
  const model::Snapshot snap = only("remove-remote");
  collectGarbage();
  ASSERT_OK(store->Restore(*svc, c, id, snap.ID));
  EXPECT_EQ(rev("refs/remotes/origin/feat"), lone);
}

// A fetch fetches; only the user's own fetch.prune makes it prune, and then
// through the prune's record.
TEST_F(RemovedRefsTest, AFetchPrunesOnlyWhenTheUserAsksAndRecordsWhatGoes) {
  fq::testing::GitRepo origin;
  const std::string lone = pushOnlyToOrigin(origin);
  origin.Git({"branch", "-D", "feat"});
  model::SyncRequest req;
  req.RepoID = id;

  ASSERT_OK(sync->Fetch(c, req));
  EXPECT_EQ(rev("refs/remotes/origin/feat"), lone) << "a plain fetch pruned";
  EXPECT_EQ(snapshotCount(), 0u);

  repo.Git({"config", "fetch.prune", "true"});
  ASSERT_OK(sync->Fetch(c, req));
  EXPECT_EQ(refs("refs/remotes/"), "refs/remotes/origin/main " + repo.Head() + "\n");
  const model::Snapshot snap = only("prune-remote");
  collectGarbage();
  ASSERT_OK(store->Restore(*svc, c, id, snap.ID));
  EXPECT_EQ(rev("refs/remotes/origin/feat"), lone);

  // The remote's own setting wins over fetch.prune.
  repo.Git({"config", "remote.origin.prune", "false"});
  req.Remote = "origin";
  ASSERT_OK(sync->Fetch(c, req));
  EXPECT_EQ(rev("refs/remotes/origin/feat"), lone);
}

}  // namespace
}  // namespace fq::service
