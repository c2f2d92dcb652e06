// Tests of repository discovery on real repositories.
#include "git/discovery.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/fakerunner.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

namespace fs = std::filesystem;

// Checks discovery at three levels: Discover with a real git on temporary repositories,
// parseDiscovery on literal rev-parse output, and discoverAt against a scripted runner that fixes
// which git calls are made. The tests on real repositories mostly take their runner from
// plainRunner, which sets Path and Env but no Dir, because discoverAt copies the runner and sets
// Dir to each folder it tries. Steps inside one test build on the same repository, so their order
// matters.
Runner plainRunner(const fq::testing::GitRepo& repo) {
  Runner r;
  r.Path = "git";
  r.Env = repo.Env();
  return r;
}

TEST(Discover, WorkTreeFromFolderFileAndSymlink) {
  fq::testing::GitRepo repo;
  repo.Init();
  std::string head = repo.CommitFile("deep/er/file.txt", "x\n", "one");
  Runner r = plainRunner(repo);
  auto top = Discover(ctx::Background(), r, repo.Str());
  ASSERT_OK(top);
  EXPECT_EQ(top->Root, repo.Str());
  EXPECT_EQ(top->GitDir, repo.Str() + "/.git");
  EXPECT_EQ(top->CommonDir, top->GitDir);
  EXPECT_EQ(top->Name, "repo");
  EXPECT_EQ(top->Branch, "main");
  EXPECT_EQ(top->Head, head);
  EXPECT_FALSE(top->Bare || top->Worktree || top->Unborn || top->Shallow);

  // A file is not a folder, so Discover starts at its parent, deep/er. The starting folder is
  // asked even without a .git of its own, and git itself walks up from there to the top.
  auto fromFile = Discover(ctx::Background(), r, (repo / "deep/er/file.txt").string());
  ASSERT_OK(fromFile);
  EXPECT_EQ(fromFile->Root, top->Root);
  EXPECT_EQ(fromFile->GitDir, top->GitDir);

  // The link lies beside the repository and points to a subfolder of it. Discover resolves it to
  // the real folder before asking git, so Root is the real top and not a path through the link.
  fs::path link = repo.Root().parent_path() / "link";
  fs::create_directory_symlink(repo / "deep", link);
  auto viaLink = Discover(ctx::Background(), r, link.string());
  ASSERT_OK(viaLink);
  EXPECT_EQ(viaLink->Root, repo.Str());
}

TEST(Discover, UnbornDetachedBareAndWorktree) {
  fq::testing::GitRepo repo;
  repo.Init("trunk");
  Runner r = plainRunner(repo);
  // With no commit yet, rev-parse fails on HEAD and the parse leaves Branch empty; "trunk" comes
  // from the symbolic-ref call that follows.
  auto unborn = Discover(ctx::Background(), r, repo.Str());
  ASSERT_OK(unborn);
  EXPECT_TRUE(unborn->Unborn);
  EXPECT_EQ(unborn->Branch, "trunk");
  EXPECT_EQ(unborn->Head, "");

  std::string first = repo.CommitFile("a", "1\n", "one");
  repo.CommitFile("a", "2\n", "two");
  // Detached, the full name of HEAD is just "HEAD". It lacks the refs/heads/ prefix, so branchOf
  // returns an empty name while Head is still set.
  repo.Git({"checkout", "-q", "--detach", first});
  auto detached = Discover(ctx::Background(), r, repo.Str());
  ASSERT_OK(detached);
  EXPECT_EQ(detached->Branch, "");
  EXPECT_EQ(detached->Head, first);

  fs::path wt = repo.Root().parent_path() / "wt";
  // A linked worktree has a git folder of its own under the main one's worktrees folder. Worktree
  // is derived from GitDir and CommonDir being different.
  repo.Git({"worktree", "add", "-q", "-b", "side", wt.string(), "trunk"});
  auto linked = Discover(ctx::Background(), r, wt.string());
  ASSERT_OK(linked);
  EXPECT_TRUE(linked->Worktree);
  EXPECT_EQ(linked->Root, wt.string());
  EXPECT_EQ(linked->CommonDir, repo.Str() + "/.git");
  EXPECT_EQ(linked->GitDir, repo.Str() + "/.git/worktrees/wt");
  EXPECT_EQ(linked->Branch, "side");

  fs::path bare = repo.Root().parent_path() / "store.git";
  // In a bare clone rev-parse stops at --show-toplevel after four answers, so Root falls back to
  // GitDir, and Name keeps the ".git" ending.
  repo.GitIn(repo.Root().parent_path(), {"clone", "-q", "--bare", repo.Str(), bare.string()});
  auto b = Discover(ctx::Background(), r, bare.string());
  ASSERT_OK(b);
  EXPECT_TRUE(b->Bare);
  EXPECT_EQ(b->Root, bare.string());
  EXPECT_EQ(b->GitDir, bare.string());
  EXPECT_EQ(b->Name, "store.git");
}

TEST(Discover, OutsideAnyRepositoryAndMissingPath) {
  fq::testing::TempDir dir;
  fs::create_directories(dir / "a/b");
  Runner r;
  r.Path = "git";
  // The ceiling stops git's own upward search at the temporary folder, so a repository that
  // happens to lie above it does not turn up as the answer.
  r.Env = {"GIT_CEILING_DIRECTORIES=" + dir.path().parent_path().string()};
  auto none = Discover(ctx::Background(), r, (dir / "a/b").string());
  ASSERT_FALSE(none.ok());
  EXPECT_TRUE(ErrIs(none.error(), ErrNotRepository()));
  // A path that cannot be examined fails before git is started, with an error callers can tell
  // apart from a folder that is in no repository.
  auto missing = Discover(ctx::Background(), r, (dir / "nope").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_FALSE(ErrIs(missing.error(), ErrNotRepository()));
}

// The answers of the one rev-parse as git gives them: it stops at the first
// question it cannot answer (the top of a bare repository, an unborn HEAD,
// which it echoes first), so what follows is missing.
TEST(Discover, ParsesTheOneRevParse) {
  // Forty hex digits pass IsObjectID, which parseDiscovery requires before it takes the sixth line
  // as the head; an echoed "HEAD" does not pass.
  const std::string oid(40, 'a');
  // Each output lists git folder, common folder, bare, shallow, top, head and full name, and the
  // number of lines carries meaning. Four lines with "true" third are a bare repository; four with
  // "false" are the inside of a git folder, which is not found although GitDir is already filled.
  // In the subfolder row "../.git" is joined to /r/sub and cleaned to /r/.git, equal to GitDir, so
  // it is no worktree.
  const struct {
    const char* name;
    const char* dir;  // where git ran: the common folder is relative to it
    std::string out;
    bool complete;
    bool found, bare, unborn, headUnread, worktree, shallow;
    std::string root, gitDir, commonDir, head, branch;
  } cases[] = {
      {"top", "/r", "/r/.git\n.git\nfalse\nfalse\n/r\n" + oid + "\nrefs/heads/main\n", true,
       true, false, false, false, false, false, "/r", "/r/.git", "/r/.git", oid, "main"},
      {"subfolder, slashed branch", "/r/sub", "/r/.git\n../.git\nfalse\ntrue\n/r\n" + oid + "\nrefs/heads/feature/x\n", true,
       true, false, false, false, false, true, "/r", "/r/.git", "/r/.git", oid, "feature/x"},
      {"detached", "/r", "/r/.git\n.git\nfalse\nfalse\n/r\n" + oid + "\nHEAD\n", true,
       true, false, false, false, false, false, "/r", "/r/.git", "/r/.git", oid, ""},
      {"unborn", "/r", "/r/.git\n.git\nfalse\nfalse\n/r\nHEAD\n", false,
       true, false, true, false, false, false, "/r", "/r/.git", "/r/.git", "", ""},
      {"linked worktree", "/w", "/r/.git/worktrees/w\n/r/.git\nfalse\nfalse\n/w\n" + oid + "\nrefs/heads/side\n", true,
       true, false, false, false, true, false, "/w", "/r/.git/worktrees/w", "/r/.git", oid, "side"},
      {"bare", "/s.git", "/s.git\n.\ntrue\nfalse\n", false,
       true, true, false, true, false, false, "/s.git", "/s.git", "/s.git", "", ""},
      {"inside the git folder", "/r/.git", "/r/.git\n.\nfalse\nfalse\n", false,
       false, false, false, false, false, false, "", "/r/.git", "", "", ""},
      {"not a repository", "/x", "", false, false, false, false, false, false, false, "", "", "", "", ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    discovered d = parseDiscovery(k.out, k.complete, k.dir);
    EXPECT_EQ(d.found, k.found);
    EXPECT_EQ(d.headUnread, k.headUnread);
    EXPECT_EQ(d.repo.Root, k.root);
    EXPECT_EQ(d.repo.GitDir, k.gitDir);
    // For these rows parseDiscovery returns before it works out the common folder, the name and
    // the head.
    if (!k.found) continue;
    EXPECT_EQ(d.repo.CommonDir, k.commonDir);
    EXPECT_EQ(d.repo.Bare, k.bare);
    EXPECT_EQ(d.repo.Unborn, k.unborn);
    EXPECT_EQ(d.repo.Worktree, k.worktree);
    EXPECT_EQ(d.repo.Shallow, k.shallow);
    EXPECT_EQ(d.repo.Head, k.head);
    EXPECT_EQ(d.repo.Branch, k.branch);
  }
}

// An open's discovery is one git process; the unborn branch's name is the
// one thing that costs a second.
TEST(Discover, OneGitCallForARepositoryWithAHead) {
  const std::string oid(40, 'b');
  {
    fq::testing::FakeGit git;
    // Seven lines and exit status 0 settle head and branch together, so no second command is
    // scripted.
    git.Expect(discoveryArgs(), "/r/.git\n.git\nfalse\nfalse\n/r\n" + oid + "\nrefs/heads/main\n");
    auto repo = discoverAt(ctx::Background(), git.Runner(), "/r");
    ASSERT_OK(repo);
    EXPECT_EQ(repo->Branch, "main");
    EXPECT_EQ(repo->Head, oid);
  }
  {
    fq::testing::FakeGit git;
    // The output counts even though git failed: the fifth line gives the top, so the repository is
    // found, and the echoed HEAD in the sixth marks it unborn.
    git.Expect(discoveryArgs(), "/r/.git\n.git\nfalse\nfalse\n/r\nHEAD\n", 128,
               "fatal: ambiguous argument 'HEAD': unknown revision\n");
    git.Expect({"symbolic-ref", "-q", "HEAD"}, "refs/heads/trunk\n");
    auto repo = discoverAt(ctx::Background(), git.Runner(), "/r");
    ASSERT_OK(repo);
    EXPECT_TRUE(repo->Unborn);
    EXPECT_EQ(repo->Branch, "trunk");
  }
}

// A tag of the branch's name made the short name "heads/main".
TEST(Discover, BranchNameBesideATagOfTheSameName) {
  fq::testing::GitRepo repo;
  repo.Init();
  repo.CommitFile("a", "1\n", "one");
  // The full name refs/heads/main stays the same whatever tags exist, and cutting its fixed prefix
  // gives the branch.
  repo.Git({"tag", "main"});
  auto found = Discover(ctx::Background(), plainRunner(repo), repo.Str());
  ASSERT_OK(found);
  EXPECT_EQ(found->Branch, "main");
}

TEST(Discover, MarkerAndPathCleaning) {
  fq::testing::TempDir dir;
  EXPECT_FALSE(gitMarkerExists(dir.str()));
  // A plain file is enough, as in a linked worktree. Only the entry's existence is tested, so the
  // folder it names need not exist.
  fq::testing::WriteFile(dir / ".git", "gitdir: /elsewhere\n");
  EXPECT_TRUE(gitMarkerExists(dir.str()));
  EXPECT_EQ(cleanGitPath("  /a/b/../c//d/\n"), "/a/c/d");
  // Blank output must stay empty, because parseDiscovery tests the cleaned paths for emptiness to
  // notice a missing top.
  EXPECT_EQ(cleanGitPath(" \n"), "");
}

TEST(GitPath, ArgumentsAndARealHooksFolder) {
  fq::testing::RunCommandTable({
      {"hooks", [](auto& c, auto& r) { EXPECT_EQ(GitPath(c, r, "hooks").value(), ".git/hooks"); },
       {"rev-parse", "--git-path", "hooks"}, ".git/hooks\n"},
  });
  fq::testing::FakeGit none;
  // A name that reads as an option is refused before git runs, so the fake has nothing scripted.
  EXPECT_FALSE(GitPath(ctx::Background(), none.Runner(), "--all").ok());
  fq::testing::GitRepo repo;
  repo.Init();
  // The setting moves the hooks out of the git folder, which is why git is asked instead of
  // joining the name to GitDir.
  repo.Git({"config", "core.hooksPath", "/elsewhere/hooks"});
  EXPECT_EQ(GitPath(ctx::Background(), fq::testing::RunnerFor<Runner>(repo), "hooks").value(), "/elsewhere/hooks");
}

}  // namespace
}  // namespace fq::git
