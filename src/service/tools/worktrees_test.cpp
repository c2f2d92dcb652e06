// Tests of the worktree changes and repair on real repositories, and of the
// submodules over a local repository.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "base/text.h"
#include "service/assembly/fixture_test.h"
#include "testing/gitfault.h"

namespace fq::service {
namespace {

namespace fs = std::filesystem;
using testsupport::msgOf;
using testsupport::opOf;
using testsupport::ServiceTest;

class WorktreesTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    repo.CommitFile("a.txt", "1\n", "one");
    first = repo.CommitFile("a.txt", "2\n", "two");
    repo.Git({"branch", "dev"});
    id = open();
  }
  model::WorktreeRequest req(const fs::path& path = {}) {
    model::WorktreeRequest r;
    r.RepoID = id;
    r.Path = path.string();
    return r;
  }
  // "worktree list --porcelain" as path -> its lines, for the linked worktrees.
  std::string listed() { return repo.Git({"worktree", "list", "--porcelain"}); }
  fs::path place(const std::string& name) { return tmp.path() / name; }
  // git lists linked worktrees in no fixed order.
  static const model::WorktreeInfo* row(const std::vector<model::WorktreeInfo>& rows, const fs::path& path) {
    for (const auto& r : rows)
      if (r.Path == path.string()) return &r;
    return nullptr;
  }
  std::string id, first;
};

TEST_F(WorktreesTest, AddLockMoveRemovePruneAsGitListsThem) {
  auto feature = req(place("feature"));
  feature.NewBranch = true;
  feature.Branch = " topic ";
  feature.Target = "HEAD~1";
  ASSERT_OK(repoTools->Worktree(c, feature));
  ASSERT_OK(repoTools->Worktree(c, req(place("dev"))));  // no branch: detached at HEAD
  auto existing = req(place("devtree"));
  existing.Branch = "dev";
  ASSERT_OK(repoTools->Worktree(c, existing));
  auto detached = req(place("old"));
  detached.Target = first;
  ASSERT_OK(repoTools->Worktree(c, detached));

  std::string list = listed();
  EXPECT_NE(list.find("worktree " + place("feature").string() + "\nHEAD " +
                      repo.Git({"rev-parse", "HEAD~1"}).substr(0, 40) + "\nbranch refs/heads/topic"),
            std::string::npos)
      << list;
  EXPECT_NE(list.find(place("devtree").string() + "\nHEAD " + first + "\nbranch refs/heads/dev"), std::string::npos);
  EXPECT_NE(list.find(place("old").string() + "\nHEAD " + first + "\ndetached"), std::string::npos);

  auto lock = req(place("feature"));
  lock.Lock = true;
  lock.Reason = "  on a usb disk ";
  ASSERT_OK(repoTools->Worktree(c, lock));
  auto rows = repoTools->Worktrees(c, id);
  ASSERT_OK(rows);
  ASSERT_EQ(rows->size(), 5u);
  EXPECT_TRUE((*rows)[0].Current);
  const model::WorktreeInfo* locked = row(*rows, place("feature"));
  ASSERT_NE(locked, nullptr);
  EXPECT_TRUE(locked->Locked);
  EXPECT_EQ(locked->LockReason, "on a usb disk");
  EXPECT_EQ(locked->Branch, "topic");

  // Both flags: the unlock wins.
  lock.Unlock = true;
  ASSERT_OK(repoTools->Worktree(c, lock));
  EXPECT_EQ(listed().find("locked"), std::string::npos);

  auto move = req(place("feature"));
  move.Move = true;
  move.NewPath = place("moved").string();
  move.Delete = true;  // the move comes first
  ASSERT_OK(repoTools->Worktree(c, move));
  EXPECT_TRUE(fs::exists(place("moved") / "a.txt"));
  EXPECT_NE(listed().find(place("moved").string()), std::string::npos);

  // A change in the worktree stops a plain removal; the forced one goes ahead.
  fq::testing::WriteFile(place("moved") / "a.txt", "changed\n");
  auto remove = req(place("moved"));
  remove.Delete = true;
  Err refused = repoTools->Worktree(c, remove);
  EXPECT_EQ(apperr::CodeOf(refused), "git_dirty");
  EXPECT_EQ(opOf(refused), "git.worktree.remove");
  remove.Force = true;
  ASSERT_OK(repoTools->Worktree(c, remove));
  EXPECT_EQ(listed().find(place("moved").string()), std::string::npos);

  auto plain = req(place("dev"));
  plain.Delete = true;
  ASSERT_OK(repoTools->Worktree(c, plain));

  // A worktree whose folder went is pruned.
  fs::remove_all(place("old"));
  rows = repoTools->Worktrees(c, id);
  ASSERT_OK(rows);
  ASSERT_EQ(rows->size(), 3u);
  ASSERT_NE(row(*rows, place("old")), nullptr);
  EXPECT_TRUE(row(*rows, place("old"))->Stale);
  auto prune = req();
  prune.Prune = true;
  prune.Lock = true;  // prune comes first: no path needed
  ASSERT_OK(repoTools->Worktree(c, prune));
  EXPECT_EQ(listed().find(place("old").string()), std::string::npos);
}

TEST_F(WorktreesTest, PathsBeginningWithDashStayPaths) {
  // git runs in the repository's root, so a relative path lands beside it.
  ASSERT_OK(repoTools->Worktree(c, req(place("-w"))));
  auto lock = req(place("-w"));
  lock.Lock = true;
  ASSERT_OK(repoTools->Worktree(c, lock));
  EXPECT_NE(listed().find("locked"), std::string::npos);
  lock.Unlock = true;
  ASSERT_OK(repoTools->Worktree(c, lock));
  auto move = req(place("-w"));
  move.Move = true;
  move.NewPath = place("-v").string();
  ASSERT_OK(repoTools->Worktree(c, move));
  auto remove = req(place("-v"));
  remove.Delete = true;
  ASSERT_OK(repoTools->Worktree(c, remove));
  EXPECT_EQ(listed().find(place("-v").string()), std::string::npos);
}

TEST_F(WorktreesTest, RepairRelinksAMovedWorktree) {
  ASSERT_OK(repoTools->Worktree(c, req(place("w"))));
  fs::rename(place("w"), place("w2"));
  ASSERT_OK(repoTools->RepairWorktree(c, id, " " + place("w2").string() + " "));
  EXPECT_NE(listed().find("worktree " + place("w2").string()), std::string::npos);
  EXPECT_EQ(repo.GitIn(place("w2"), {"rev-parse", "HEAD"}).substr(0, 40), repo.Head());
}

TEST_F(WorktreesTest, Refusals) {
  const size_t before = stateOf(id)->recentOutput(0).size();
  auto named = [&](std::function<void(model::WorktreeRequest&)> edit) {
    auto r = req(place("x"));
    edit(r);
    return repoTools->Worktree(c, r);
  };
  struct Case {
    Err err;
    std::string op, msg;
  } cases[] = {
      {named([](auto& r) { r.Path = " ", r.Unlock = true; }), "git.worktree.lock", "missing path"},
      {named([](auto& r) { r.Move = true; }), "git.worktree.move", "missing source or destination"},
      {named([](auto& r) { r.Path = "", r.Delete = true; }), "git.worktree.remove", "missing path"},
      {named([&](auto& r) { r.Path = repo.Str() + "/", r.Delete = true; }), "git.worktree.remove",
       "cannot remove the current worktree"},
      {named([](auto& r) { r.Delete = true, r.Path = "."; }), "git.worktree.remove",
       "cannot remove the current worktree"},
      {named([](auto& r) { r.Path = "  "; }), "git.worktree.add", "missing path"},
      {named([](auto& r) { r.Path = "-x"; }), "git.worktree.add", "invalid worktree path"},
      {named([](auto& r) { r.NewBranch = true; }), "git.worktree.add", "missing branch"},
      {named([](auto& r) { r.Branch = "-b"; }), "git.worktree.add", "invalid branch name"},
      {named([](auto& r) { r.Target = "--orphan"; }), "git.worktree.add", "invalid start point"},
      {named([](auto& r) { r.Branch = "dev", r.Target = "HEAD~1"; }), "git.worktree.add",
       "start point needs a detached checkout or new branch"},
      {repoTools->RepairWorktree(c, "not-open", " "), "git.worktree.repair", "invalid worktree path"},
      {repoTools->RepairWorktree(c, "not-open", "-x"), "git.worktree.repair", "invalid worktree path"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(apperr::CodeOf(k.err), "validation") << k.msg;
    EXPECT_EQ(opOf(k.err), k.op) << k.msg;
    EXPECT_EQ(msgOf(k.err), k.msg);
  }
  EXPECT_EQ(stateOf(id)->recentOutput(0).size(), before);
  EXPECT_EQ(apperr::CodeOf(repoTools->RepairWorktree(c, "not-open", "/x")), "git_not_repo");
}

TEST_F(WorktreesTest, PlainFolderListsNothingWithoutGit) {
  fq::testing::TempDir plain;
  const std::string pid = open(plain.path().string());
  auto list = repoTools->Worktrees(c, pid);
  ASSERT_OK(list);
  EXPECT_TRUE(list->empty());
  auto subs = repoTools->Submodules(c, pid);
  ASSERT_OK(subs);
  EXPECT_TRUE(subs->empty());
  EXPECT_OK(repoTools->AddSubmodule(c, pid, "file:///x", "lib", ""));
  EXPECT_OK(repoTools->RemoveSubmodule(c, pid, "lib"));
  EXPECT_OK(repoTools->SyncSubmodules(c, pid));
  EXPECT_OK(repoTools->UpdateSubmodules(c, pid, ""));
  EXPECT_OK(repoTools->UpdateSubmodulesRemote(c, pid, "", true));
  EXPECT_TRUE(stateOf(pid)->recentOutput(0).empty());
}

class SubmodulesTest : public WorktreesTest {
 protected:
  void SetUp() override {
    WorktreesTest::SetUp();
    // Local submodule clones are refused unless the user allows them.
    repo.Git({"config", "--global", "protocol.file.allow", "always"});
    lib.Init();
    libFirst = lib.CommitFile("lib.txt", "v1\n", "lib one");
  }
  fq::testing::GitRepo lib;
  std::string libFirst;
};

TEST_F(SubmodulesTest, AddUpdateRemoteSyncRemove) {
  ASSERT_OK(repoTools->AddSubmodule(c, id, " file://user:secret@" + lib.Str().substr(0) + " ", " libs\\core\\  ", " "));
  // No user information reaches the repository's configuration.
  EXPECT_EQ(repo.Read(".gitmodules").find("secret"), std::string::npos);
  EXPECT_NE(repo.Read(".gitmodules").find("path = libs/core"), std::string::npos);
  repo.Git({"commit", "-qm", "add lib"});
  auto list = repoTools->Submodules(c, id);
  ASSERT_OK(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].Path, "libs/core");
  EXPECT_EQ((*list)[0].SHA, libFirst);
  EXPECT_EQ((*list)[0].Status, "current");

  // Edits or new files in its own work tree at the recorded commit are not
  // "up to date"; `submodule status` alone says they are.
  repo.Write("libs/core/lib.txt", "edited\n");
  EXPECT_EQ(repoTools->Submodules(c, id)->at(0).Status, "changed");
  repo.GitIn(repo / "libs/core", {"checkout", "--", "lib.txt"});
  repo.Write("libs/core/new.txt", "new\n");
  EXPECT_EQ(repoTools->Submodules(c, id)->at(0).Status, "changed");
  fs::remove(repo / "libs/core/new.txt");
  EXPECT_EQ(repoTools->Submodules(c, id)->at(0).Status, "current");

  // The submodule moved by hand is put back at the recorded commit.
  const std::string libSecond = lib.CommitFile("lib.txt", "v2\n", "lib two");
  repo.GitIn(repo / "libs/core", {"pull", "-q", "origin", "main"});
  EXPECT_EQ(repoTools->Submodules(c, id)->at(0).Status, "modified");
  ASSERT_OK(repoTools->UpdateSubmodules(c, id, " libs/core "));
  EXPECT_EQ(repoTools->Submodules(c, id)->at(0).Status, "current");

  ASSERT_OK(repoTools->UpdateSubmodulesRemote(c, id, "", false));
  EXPECT_EQ(repo.GitIn(repo / "libs/core", {"rev-parse", "HEAD"}).substr(0, 40), libSecond);

  repo.Git({"config", "-f", ".gitmodules", "submodule.libs/core.url", "file://" + lib.Str() + "/."});
  ASSERT_OK(repoTools->SyncSubmodules(c, id));
  EXPECT_EQ(repo.Git({"config", "submodule.libs/core.url"}), "file://" + lib.Str() + "/.\n");
  repo.Git({"checkout", "--", ".gitmodules"});

  ASSERT_OK(repoTools->RemoveSubmodule(c, id, "./libs/core"));
  EXPECT_FALSE(fs::exists(repo / "libs/core" / "lib.txt"));
  EXPECT_NE(repo.Git({"status", "--porcelain"}).find("D  libs/core"), std::string::npos);
}

// Git refuses file transport for submodules unless the user allows it; the
// refusal reads as git's reason, and the command is in the output records.
TEST_F(SubmodulesTest, ALocalPathRefusedByGitSaysWhy) {
  repo.Git({"config", "--global", "--unset", "protocol.file.allow"});
  Err e = repoTools->AddSubmodule(c, id, lib.Str(), "libs/core", "");
  EXPECT_EQ(apperr::CodeOf(e), "git_file_transport") << (e ? e.Text() : "");
  EXPECT_FALSE(fs::exists(repo / "libs/core/lib.txt"));
  const auto records = stateOf(id)->recentOutput(0);
  bool added = false;
  for (const auto& r : records)
    added = added || (std::find(r.Args.begin(), r.Args.end(), "add") != r.Args.end() && r.ExitCode != 0);
  EXPECT_TRUE(added) << "the refused add is one of the output records";
  // Nothing of the refused add stays to stand in the way of the next one.
  EXPECT_FALSE(fs::exists(repo / "libs"));
  EXPECT_FALSE(fs::exists(repo / ".git/modules/libs"));
  EXPECT_EQ(repo.Git({"status", "--porcelain"}), "");

  // The user's choice allows file transport for this one add, and only that.
  ASSERT_OK(repoTools->AddSubmoduleAllowingFileTransport(c, id, lib.Str(), "libs/core", ""));
  EXPECT_EQ(repo.Read("libs/core/lib.txt"), "v1\n");
  EXPECT_EQ(repo.Try({"config", "--get", "protocol.file.allow"}).Exit, 1) << "nothing is written to any configuration";
}

TEST_F(SubmodulesTest, PathRulesAndFailedDeinit) {
  for (const char* bad : {".", "..", "sub/../../x", "/abs", "C:\\x", "\\\\share\\x", "C:"}) {
    Err e = repoTools->AddSubmodule(c, id, "file://" + lib.Str(), bad, "");
    EXPECT_EQ(msgOf(e), "path escapes the repository") << bad;
    EXPECT_EQ(msgOf(repoTools->RemoveSubmodule(c, id, bad)), "path escapes the repository") << bad;
  }
  EXPECT_EQ(msgOf(repoTools->AddSubmodule(c, id, "  ", "lib", "")), "url and path are required");
  EXPECT_EQ(msgOf(repoTools->AddSubmodule(c, id, "file://x", " ", "")), "url and path are required");
  EXPECT_EQ(msgOf(repoTools->AddSubmodule(c, id, "ext::sh -c touch% owned", "lib", "")),
            "the ext:: transport runs commands: such addresses are not allowed");
  EXPECT_EQ(msgOf(repoTools->RemoveSubmodule(c, id, " ")), "missing path");

  // A failed deinit stops the removal.
  Err e = repoTools->RemoveSubmodule(c, id, "nothing");
  EXPECT_EQ(opOf(e), "git.submodule.remove");
  auto ran = stateOf(id)->recentOutput(0);
  ASSERT_FALSE(ran.empty());
  EXPECT_EQ(ran.back().Args, (std::vector<std::string>{"submodule", "deinit", "-f", "--", "nothing"}));
}

// A superproject with one checked-out submodule "sub" and a snapshot store.
class SubmoduleRemovalTest : public testsupport::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    repo.Git({"config", "--global", "protocol.file.allow", "always"});
    lib.Init();
    lib.CommitFile("s.txt", "v1\n", "lib one");
    repo.CommitFile("a.txt", "a\n", "first");
    repo.Git({"submodule", "add", "-q", "file://" + lib.Str(), "sub"});
    repo.Git({"commit", "-qm", "add sub"});
    id = open();
  }
  std::string id;
  fq::testing::GitRepo lib;
};

TEST_F(SubmoduleRemovalTest, WorkOnlyTheSubmoduleHoldsIsRefusedThenSavedWhenForced) {
  // Untracked only, then also a changed file: each is named, nothing goes.
  repo.Write("sub/notes.txt", "my notes\n");
  Err e = repoTools->RemoveSubmodule(c, id, "sub");
  EXPECT_EQ(apperr::CodeOf(e), "git_dirty");
  EXPECT_EQ(msgOf(e), "removing submodule sub would lose untracked files notes.txt");
  repo.Write("sub/s.txt", "edited\n");
  e = repoTools->RemoveSubmodule(c, id, " sub/ ");
  EXPECT_EQ(msgOf(e), "removing submodule sub would lose uncommitted changes in s.txt; untracked files notes.txt");
  EXPECT_EQ(repo.Read("sub/s.txt"), "edited\n");
  EXPECT_EQ(repo.Read("sub/notes.txt"), "my notes\n");
  EXPECT_TRUE(store->Snapshots(id)->empty());

  ASSERT_OK(repoTools->RemoveSubmodule(c, id, "sub", /*force=*/true));
  EXPECT_FALSE(fs::exists(repo / "sub/s.txt"));
  EXPECT_NE(repo.Git({"status", "--porcelain"}).find("D  sub"), std::string::npos);
  auto snaps = store->Snapshots(id);
  ASSERT_OK(snaps);
  ASSERT_EQ(snaps->size(), 1u);
  EXPECT_EQ((*snaps)[0].Action, "remove-submodule");
  // Every file of the folder (its git link too) and .gitmodules.
  EXPECT_EQ((*snaps)[0].Files, 4);
  ASSERT_OK(changes->RestoreSnapshot(c, id, (*snaps)[0].ID));
  EXPECT_EQ(repo.Read("sub/s.txt"), "edited\n");
  EXPECT_EQ(repo.Read("sub/notes.txt"), "my notes\n");
}

TEST_F(SubmoduleRemovalTest, UnpushedCommitsAndGitFolderPaths) {
  repo.GitIn(repo / "sub", {"commit", "-q", "--allow-empty", "-m", "local only"});
  EXPECT_EQ(msgOf(repoTools->RemoveSubmodule(c, id, "sub")),
            "removing submodule sub would lose 1 commit on no remote-tracking branch");
  EXPECT_TRUE(fs::exists(repo / "sub/s.txt"));
  for (const char* bad : {".git/modules-evil", ".GIT/x", "sub/.git", "a/.Git/b", ".git"}) {
    EXPECT_EQ(msgOf(repoTools->RemoveSubmodule(c, id, bad, true)), "path escapes the repository") << bad;
    EXPECT_EQ(msgOf(repoTools->AddSubmodule(c, id, "file://" + lib.Str(), bad, "")), "path escapes the repository") << bad;
  }
  EXPECT_TRUE(fs::exists(repo / ".git/config"));
  // Once pushed, nothing is lost and no snapshot is taken.
  repo.GitIn(repo / "sub", {"push", "-q", "origin", "HEAD:refs/heads/kept"});
  ASSERT_OK(repoTools->RemoveSubmodule(c, id, "sub"));
  EXPECT_TRUE(store->Snapshots(id)->empty());
}

TEST_F(SubmoduleRemovalTest, IgnoredFilesCountAsWorkAndTheSnapshotHoldsThem) {
  fq::testing::WriteFile(repo / ".git/modules/sub/info/exclude", "build/\n*.env\n");
  repo.Write("sub/build/cache.bin", "cache\n");
  repo.Write("sub/local.env", "TOKEN=1\n");
  Err e = repoTools->RemoveSubmodule(c, id, "sub");
  EXPECT_EQ(apperr::CodeOf(e), "git_dirty");
  EXPECT_EQ(msgOf(e), "removing submodule sub would lose ignored files build/cache.bin, local.env");
  EXPECT_EQ(repo.Read("sub/local.env"), "TOKEN=1\n");

  ASSERT_OK(repoTools->RemoveSubmodule(c, id, "sub", /*force=*/true));
  EXPECT_FALSE(fs::exists(repo / "sub/local.env"));
  auto snaps = store->Snapshots(id);
  ASSERT_OK(snaps);
  ASSERT_EQ(snaps->size(), 1u);
  EXPECT_EQ((*snaps)[0].Files, 5);
  ASSERT_OK(changes->RestoreSnapshot(c, id, (*snaps)[0].ID));
  EXPECT_EQ(repo.Read("sub/build/cache.bin"), "cache\n");
  EXPECT_EQ(repo.Read("sub/local.env"), "TOKEN=1\n");
}

// A commit made on the submodule's detached HEAD is held by no ref: an update
// that moves HEAD away asks first, naming it; kept, it outlives gc, and the
// restore gives it a branch in the submodule's own repository. On a branch,
// the branch holds the commit and the update runs at once.
TEST_F(SubmoduleRemovalTest, UpdateAsksBeforeLeavingDetachedCommitsOnNoRefAndKeepsThem) {
  struct tc {
    const char* name;
    bool detached, remote, asks;
  };
  const std::vector<tc> cases = {
      {"update, detached", true, false, true},
      {"update to the remote, detached", true, true, true},
      {"update, on a branch", false, false, false},
  };
  const fs::path sub = repo / "sub";
  auto rev = [&](const std::string& what) { return base::TrimSpaceCopy(repo.GitIn(sub, {"rev-parse", what})); };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    for (const auto& s : store->Snapshots(id).value_or({})) (void)store->DeleteSnapshot(id, s.ID);
    repo.GitIn(sub, {"checkout", "-q", t.detached ? "--detach" : "main"});
    repo.GitIn(sub, {"reset", "-q", "--hard", "origin/main"});
    repo.GitIn(sub, {"commit", "-q", "--allow-empty", "-m", "work on the submodule"});
    const std::string made = rev("HEAD");
    const std::string named = base::TrimSpaceCopy(repo.GitIn(sub, {"log", "-1", "--format=%h %s"}));
    auto update = [&] {
      return t.remote ? repoTools->UpdateSubmodulesRemote(c, id, "sub", false)
                      : repoTools->UpdateSubmodules(c, id, "sub");
    };
    Err e = update();
    if (!t.asks) {
      EXPECT_OK(e);
      EXPECT_TRUE(store->Snapshots(id)->empty());
      EXPECT_EQ(rev("refs/heads/main"), made);
      continue;
    }
    EXPECT_EQ(apperr::CodeOf(e), "git_stranded_commits");
    EXPECT_EQ(msgOf(e), "updating submodule sub would leave 1 commit on no branch (" + named + ")");
    EXPECT_EQ(rev("HEAD"), made) << "the refused update moved HEAD";
    EXPECT_TRUE(store->Snapshots(id)->empty());

    ASSERT_OK(repoTools->UpdateSubmodulesKeepingCommits(c, id, "sub", t.remote, false));
    EXPECT_NE(rev("HEAD"), made);
    repo.GitIn(sub, {"reflog", "expire", "--expire=now", "--all"});
    repo.GitIn(sub, {"gc", "-q", "--prune=now"});
    EXPECT_EQ(repo.Try({"cat-file", "-e", made}, {}, sub).Exit, 0) << "gc took the kept commit";
    auto snaps = store->Snapshots(id);
    ASSERT_OK(snaps);
    ASSERT_EQ(snaps->size(), 1u);
    EXPECT_EQ((*snaps)[0].Action, "update-submodule");
    ASSERT_OK(changes->RestoreSnapshot(c, id, (*snaps)[0].ID));
    EXPECT_EQ(rev("refs/heads/detached-" + made.substr(0, 12)), made);
    EXPECT_TRUE(store->Snapshots(id)->empty());
    repo.GitIn(sub, {"branch", "-q", "-D", "detached-" + made.substr(0, 12)});
  }
}

// The keep refs of kept commits live in the submodule's own repository:
// they go with their record however it goes, so gc may take the commits.
TEST_F(SubmoduleRemovalTest, KeepRefsInTheSubmoduleGoWithTheirRecord) {
  const fs::path sub = repo / "sub";
  auto keepRefs = [&] { return repo.GitIn(sub, {"for-each-ref", "--format=%(refname)", "refs/fernquill/"}); };
  for (const char* how : {"deleted", "purged", "expired by the next open"}) {
    SCOPED_TRACE(how);
    repo.GitIn(sub, {"checkout", "-q", "--detach"});
    repo.GitIn(sub, {"commit", "-q", "--allow-empty", "-m", "work on the submodule"});
    ASSERT_OK(repoTools->UpdateSubmodulesKeepingCommits(c, id, "sub", false, false));
    auto snaps = store->Snapshots(id);
    ASSERT_OK(snaps);
    ASSERT_EQ(snaps->size(), 1u);
    const std::string snapID = (*snaps)[0].ID;
    ASSERT_NE(keepRefs(), "");
    if (std::string(how) != "deleted") {
      auto m = store->readSnapshot(snapID);
      ASSERT_OK(m);
      m->CreatedAt -= std::chrono::hours(25);
      ASSERT_OK(store->writeSnapshotMeta(*m));
    }
    if (std::string(how) == "deleted") {
      ASSERT_OK(changes->DeleteSnapshot(id, snapID));
    } else if (std::string(how) == "purged") {
      auto n = changes->PurgeExpiredSnapshots(id);
      ASSERT_OK(n);
      EXPECT_EQ(*n, 1);
    } else {
      rebuild();
      id = open();
    }
    EXPECT_TRUE(store->Snapshots(id)->empty());
    EXPECT_EQ(keepRefs(), "") << "the commits stay pinned after their record went";
  }
}

// Git's own refusal of an update over local changes is no question about
// detached commits: it stays a plain dirty failure in git's words.
TEST_F(SubmoduleRemovalTest, AnUpdateOverLocalChangesFailsAsDirty) {
  const fs::path sub = repo / "sub";
  lib.CommitFile("s.txt", "v2\n", "lib two");
  repo.GitIn(sub, {"fetch", "-q", "origin"});
  repo.GitIn(sub, {"checkout", "-q", "origin/main"});
  repo.Git({"commit", "-qam", "sub at two"});
  repo.GitIn(sub, {"checkout", "-q", "HEAD~1"});
  repo.Write("sub/s.txt", "mine\n");
  Err e = repoTools->UpdateSubmodules(c, id, "sub");
  EXPECT_EQ(apperr::CodeOf(e), "git_dirty") << e.Text();
  EXPECT_NE(e.Text().find("would be overwritten"), std::string::npos) << e.Text();
  EXPECT_EQ(repo.Read("sub/s.txt"), "mine\n");
  EXPECT_TRUE(store->Snapshots(id)->empty());
}

// The check sees what the update will move: a scope that is a folder of
// submodules or the whole tree, and the submodules nested in the one named,
// which the update reaches through its recursion.
TEST_F(SubmoduleRemovalTest, UpdateChecksEverySubmoduleItsPathReaches) {
  fq::testing::GitRepo outer;
  outer.Init();
  outer.Git({"config", "--global", "protocol.file.allow", "always"});
  outer.CommitFile("o.txt", "o\n", "outer one");
  outer.Git({"submodule", "add", "-q", "file://" + lib.Str(), "inner"});
  outer.Git({"commit", "-qm", "add inner"});
  repo.Git({"submodule", "add", "-q", "file://" + outer.Str(), "libs/core"});
  repo.Git({"submodule", "update", "-q", "--init", "--recursive"});
  repo.Git({"commit", "-qm", "add libs/core"});
  const fs::path inner = repo / "libs/core/inner";
  repo.GitIn(inner, {"checkout", "-q", "--detach"});
  repo.GitIn(inner, {"commit", "-q", "--allow-empty", "-m", "nested work"});
  const std::string made = base::TrimSpaceCopy(repo.GitIn(inner, {"rev-parse", "HEAD"}));
  const std::string named = base::TrimSpaceCopy(repo.GitIn(inner, {"log", "-1", "--format=%h %s"}));
  const std::string refusal = "updating submodule libs/core/inner would leave 1 commit on no branch (" + named + ")";
  for (const char* scope : {"libs", "./libs/", "libs/core", ".", ""}) {
    SCOPED_TRACE(scope);
    Err e = repoTools->UpdateSubmodules(c, id, scope);
    EXPECT_EQ(apperr::CodeOf(e), "git_stranded_commits");
    EXPECT_EQ(msgOf(e), refusal);
    EXPECT_EQ(base::TrimSpaceCopy(repo.GitIn(inner, {"rev-parse", "HEAD"})), made) << "the refused update moved HEAD";
  }
  // A scope the nested one is outside of moves nothing there and runs.
  EXPECT_OK(repoTools->UpdateSubmodules(c, id, "sub"));
  EXPECT_EQ(base::TrimSpaceCopy(repo.GitIn(inner, {"rev-parse", "HEAD"})), made);
}

// Restored, a forced removal is a submodule again: registered in .gitmodules,
// the index and the configuration, its git link pointing at its repository,
// and every file back, the ones only its own repository held included.
TEST_F(SubmoduleRemovalTest, ForcedRemovalRestoredIsASubmoduleAgain) {
  lib.CommitFile(".gitignore", "*.log\n", "ignore logs");
  lib.CommitFile("deep/kept.txt", "kept\n", "deep");
  repo.GitIn(repo / "sub", {"pull", "-q", "origin", "main"});
  repo.Git({"commit", "-qam", "sub moves on"});
  repo.Write("sub/s.txt", "edited\n");
  repo.Write("sub/debug.log", "ignored\n");
  repo.Write("sub/notes.txt", "untracked\n");
  auto picture = [&] {
    return repo.Git({"status", "--porcelain", "--ignored"}) + "\0" + repo.Git({"ls-files", "-s"}) + "\0" +
           repo.Read(".gitmodules") + "\0" + repo.Git({"config", "--get", "submodule.sub.url"}) + "\0" +
           repo.GitIn(repo / "sub", {"status", "--porcelain", "--ignored"}) + "\0" + fileStates();
  };
  const std::string before = picture();
  ASSERT_OK(repoTools->RemoveSubmodule(c, id, "sub", /*force=*/true));
  EXPECT_FALSE(fs::exists(repo / "sub" / ".git"));
  auto snaps = store->Snapshots(id);
  ASSERT_OK(snaps);
  ASSERT_EQ(snaps->size(), 1u);
  ASSERT_OK(changes->RestoreSnapshot(c, id, (*snaps)[0].ID));
  EXPECT_EQ(picture(), before);
  EXPECT_EQ(repo.Read("sub/deep/kept.txt"), "kept\n");
  EXPECT_EQ(repo.Read("sub/.gitignore"), "*.log\n");
}

// A linked worktree "wt" on branch "dev" holding a change, an untracked and
// two ignored files, with a snapshot store.
class WorktreeRemovalTest : public testsupport::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    repo.Write(".gitignore", "build/\n*.env\n");
    repo.Write("a.txt", "a\n");
    repo.Commit("first");
    repo.Git({"branch", "dev"});
    id = open();
    wt = (tmp.path() / "wt").string();
    repo.Git({"worktree", "add", "-q", wt, "dev"});
  }
  void fill() {
    fq::testing::WriteFile(fs::path(wt) / "a.txt", "edited\n");
    fq::testing::WriteFile(fs::path(wt) / "notes.txt", "my notes\n");
    fs::create_directories(fs::path(wt) / "build");
    fq::testing::WriteFile(fs::path(wt) / "build/cache.bin", "cache\n");
    fq::testing::WriteFile(fs::path(wt) / "local.env", "TOKEN=1\n");
  }
  Err remove(bool force) {
    model::WorktreeRequest r;
    r.RepoID = id;
    r.Path = wt;
    r.Delete = true;
    r.Force = force;
    return repoTools->Worktree(c, r);
  }
  // Forces the removal and returns the one snapshot it left.
  model::Snapshot forcedRemoval() {
    EXPECT_OK(remove(true));
    EXPECT_FALSE(fs::exists(wt));
    auto snaps = store->Snapshots(id);
    if (!snaps.ok() || snaps->size() != 1) {
      ADD_FAILURE() << "one snapshot expected";
      return {};
    }
    EXPECT_EQ((*snaps)[0].Action, "remove-worktree");
    return (*snaps)[0];
  }
  std::string read(const std::string& rel) { return fq::testing::ReadFile(fs::path(wt) / rel); }
  std::string id, wt;
};

TEST_F(WorktreeRemovalTest, WorkIsRefusedUnforcedAndSavedWhenForced) {
  // Ignored files alone stop a plain removal: git would take them silently.
  fs::create_directories(fs::path(wt) / "build");
  fq::testing::WriteFile(fs::path(wt) / "build/cache.bin", "cache\n");
  Err e = remove(false);
  EXPECT_EQ(apperr::CodeOf(e), "git_dirty");
  EXPECT_EQ(msgOf(e), "removing worktree " + wt + " would lose ignored files build/cache.bin");
  fill();
  e = remove(false);
  EXPECT_EQ(msgOf(e), "removing worktree " + wt +
                          " would lose uncommitted changes in a.txt; untracked files notes.txt; ignored files "
                          "build/cache.bin, local.env");
  EXPECT_EQ(read("local.env"), "TOKEN=1\n");
  EXPECT_TRUE(store->Snapshots(id)->empty());

  repo.GitIn(wt, {"add", "a.txt"});  // staged too: the index comes back as well
  const model::Snapshot snap = forcedRemoval();
  EXPECT_EQ(snap.Files, 4);

  // The restore checks the branch out there again and puts every file back.
  ASSERT_OK(changes->RestoreSnapshot(c, id, snap.ID));
  EXPECT_EQ(repo.GitIn(wt, {"symbolic-ref", "--short", "HEAD"}), "dev\n");
  EXPECT_EQ(read("a.txt"), "edited\n");
  EXPECT_EQ(read("notes.txt"), "my notes\n");
  EXPECT_EQ(read("build/cache.bin"), "cache\n");
  EXPECT_EQ(read("local.env"), "TOKEN=1\n");
  EXPECT_EQ(repo.GitIn(wt, {"diff", "--cached", "--name-only"}), "a.txt\n");
  EXPECT_TRUE(store->Snapshots(id)->empty());
}

TEST_F(WorktreeRemovalTest, RestoreGoesOnlyIntoTheWorktree) {
  fill();
  const std::string tip = repo.Git({"rev-parse", "dev"}).substr(0, 40);
  const std::string snap = forcedRemoval().ID;

  // A folder of its own at that path is left alone.
  fs::create_directories(wt);
  fq::testing::WriteFile(fs::path(wt) / "a.txt", "someone else's\n");
  Err e = changes->RestoreSnapshot(c, id, snap);
  EXPECT_EQ(apperr::CodeOf(e), "git_restore");
  EXPECT_EQ(read("a.txt"), "someone else's\n");
  fs::remove_all(wt);

  // With the branch moved on, the saved commit comes back detached.
  repo.CommitFile("b.txt", "b\n", "second");
  repo.Git({"branch", "-f", "dev", "main"});
  ASSERT_OK(changes->RestoreSnapshot(c, id, snap));
  EXPECT_EQ(repo.GitIn(wt, {"rev-parse", "HEAD"}).substr(0, 40), tip);
  EXPECT_NE(repo.GitIn(wt, {"status", "--porcelain", "--branch"}).find("HEAD (no branch)"), std::string::npos);
  EXPECT_EQ(read("a.txt"), "edited\n");
}

// A detached worktree's own commits are held by its HEAD alone: removing it would
// leave them to gc, so it asks first and, forced, keeps them in the snapshot.
TEST_F(WorktreeRemovalTest, CommitsOnNoBranchAreRefusedUnforcedAndKeptWhenForced) {
  repo.GitIn(wt, {"checkout", "-q", "--detach"});
  // Detached on a branch's commit: nothing is lost.
  ASSERT_OK(remove(false));
  repo.Git({"worktree", "add", "-q", "--detach", wt, "dev"});
  fq::testing::WriteFile(fs::path(wt) / "a.txt", "on no branch\n");
  repo.GitIn(wt, {"commit", "-qam", "one"});
  fq::testing::WriteFile(fs::path(wt) / "a.txt", "still on no branch\n");
  repo.GitIn(wt, {"commit", "-qam", "two"});
  const std::string tip = repo.GitIn(wt, {"rev-parse", "HEAD"}).substr(0, 40);

  Err e = remove(false);
  EXPECT_EQ(apperr::CodeOf(e), "git_dirty");
  EXPECT_EQ(msgOf(e), "removing worktree " + wt + " would lose 2 commits on no branch");
  EXPECT_TRUE(fs::exists(wt));

  const model::Snapshot snap = forcedRemoval();
  const std::string kept = repo.Git({"for-each-ref", "--format=%(objectname)", "refs/fernquill/backup/"});
  EXPECT_EQ(kept, tip + "\n") << "the commits stay reachable for as long as the snapshot lives";

  ASSERT_OK(changes->RestoreSnapshot(c, id, snap.ID));
  EXPECT_EQ(repo.GitIn(wt, {"rev-parse", "HEAD"}).substr(0, 40), tip);
  EXPECT_EQ(read("a.txt"), "still on no branch\n");
}

// git deletes a worktree's files before its admin folder: a forced removal
// whose git stops part-way keeps the snapshot (and says so) unless git left
// the worktree listed with every saved file as it was.
TEST_F(WorktreeRemovalTest, ARemovalGitStopsPartWayKeepsTheSnapshot) {
  using fq::testing::GitFault;
  GitFault fault;
  struct tc {
    const char* name;
    GitFault::Moment moment;
    bool filesGo;
  };
  const std::vector<tc> cases = {
      {"killed after its second delete", {GitFault::On::Unlink, wt + "/", 2, GitFault::Do::Kill}, true},
      // git goes on to its admin folder: the files stay, the index does not.
      {"its first delete fails", {GitFault::On::Unlink, wt + "/", 1, GitFault::Do::NoSpace}, false},
  };
  const std::vector<std::string> files = {"a.txt", "notes.txt", "build/cache.bin", "local.env"};
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    if (!fs::exists(wt)) repo.Git({"worktree", "add", "-q", wt, "dev"});
    fill();
    std::map<std::string, std::string> before;
    for (const auto& f : files) before[f] = read(f);
    fault.Arm(t.moment);
    Err e = remove(true);
    ASSERT_TRUE(fault.Fired());
    fault.Disarm();
    EXPECT_EQ(apperr::CodeOf(e), "git_snapshot_kept") << e.Text();
    EXPECT_EQ(opOf(e), "git.worktree.remove");
    int gone = 0;
    for (const auto& f : files) gone += !fs::exists(fs::path(wt) / f);
    EXPECT_EQ(gone > 0, t.filesGo);
    auto snaps = store->Snapshots(id);
    ASSERT_OK(snaps);
    ASSERT_EQ(snaps->size(), 1u) << "git stopped part-way and no snapshot holds the work";
    EXPECT_NE(msgOf(e).find("snapshot " + (*snaps)[0].ID), std::string::npos) << msgOf(e);
    if (t.filesGo) {
      ASSERT_OK(changes->RestoreSnapshot(c, id, (*snaps)[0].ID));
      for (const auto& f : files) EXPECT_EQ(read(f), before[f]) << f;
    }
    repo.Try({"worktree", "remove", "-f", wt});
    fs::remove_all(wt);
    repo.Git({"worktree", "prune"});
    for (const auto& s : store->Snapshots(id).value_or({})) (void)store->DeleteSnapshot(id, s.ID);
  }
}

TEST_F(WorktreeRemovalTest, CleanWorktreeGoesWithoutSnapshot) {
  ASSERT_OK(remove(false));
  EXPECT_FALSE(fs::exists(wt));
  EXPECT_TRUE(store->Snapshots(id)->empty());
}

// A locked worktree is refused as locked, forced or not, with its files and
// no snapshot left behind; once unlocked it goes.
TEST_F(WorktreeRemovalTest, ALockedWorktreeIsRefusedAsLocked) {
  fill();
  repo.Git({"worktree", "lock", "--reason", "on a stick", wt});
  for (bool force : {false, true}) {
    SCOPED_TRACE(force ? "forced" : "plain");
    Err e = remove(force);
    EXPECT_EQ(apperr::CodeOf(e), "git_worktree_locked") << (e ? e.Text() : "");
    EXPECT_EQ(msgOf(e), "the worktree at " + wt + " is locked; unlock it first");
    EXPECT_EQ(read("local.env"), "TOKEN=1\n");
    EXPECT_TRUE(store->Snapshots(id)->empty());
  }
  model::WorktreeRequest unlock;
  unlock.RepoID = id;
  unlock.Path = wt;
  unlock.Unlock = true;
  ASSERT_OK(repoTools->Worktree(c, unlock));
  forcedRemoval();
}

}  // namespace
}  // namespace fq::service
