// Tests of the repository scan, git file reading, the merge and the path helpers.
#include "projects/scan.h"
#include "projects/stats.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "testing/gitrepo.h"
#include "testing/testing.h"

namespace fq::projects {
namespace {

namespace fs = std::filesystem;

// A folder that looks like a repository to the file reader: ".git" with HEAD.
void fakeRepo(const fs::path& p, const std::string& head = "ref: refs/heads/main\n",
              const std::string& config = "") {
  testing::WriteFile(p / ".git/HEAD", head);
  if (!config.empty()) testing::WriteFile(p / ".git/config", config);
}

std::vector<std::string> names(const std::vector<Repo>& repos) {
  std::vector<std::string> out;
  for (const auto& r : repos) out.push_back(r.Name);
  return out;
}

std::vector<Repo> scan(const std::vector<std::string>& roots) {
  auto [repos, err] = Scan(ctx::Background(), roots);
  EXPECT_FALSE(err);
  return repos;
}

TEST(Scan, WalkRulesOnAMixedTree) {
  testing::TempDir dir;
  const fs::path root = dir / "root";
  fakeRepo(root / "alpha");
  fakeRepo(root / "alpha/nested");  // inside another repository: never found
  fakeRepo(root / "build/inbuild");
  fakeRepo(root / ".config/hidden");
  fakeRepo(root / "node_modules/dep");
  fakeRepo(root / "Build/capital");
  fakeRepo(root / "a/b/c/d/e/six");       // the repository folder is at depth 6
  fakeRepo(root / "a/b/c/d/e/f/seven");   // depth 7
  fakeRepo(dir / "outside/linked");
  fs::create_directory_symlink(dir / "outside", root / "link");
  fakeRepo(root / "zeta");

  auto repos = scan({root.string()});
  EXPECT_EQ(names(repos), (std::vector<std::string>{"alpha", "zeta", "capital", "six"}));
  EXPECT_EQ(repos[0].Path, (root / "alpha").string());
  EXPECT_EQ(repos[0].Branch, "main");
}

TEST(Scan, RootThatIsARepositoryYieldsOnlyItself) {
  testing::TempDir dir;
  fakeRepo(dir / "r");
  fakeRepo(dir / "r/sub");
  auto repos = scan({(dir / "r").string()});
  ASSERT_EQ(repos.size(), 1u);
  EXPECT_EQ(repos[0].Path, (dir / "r").string());
}

TEST(Scan, OverlappingRootsGiveEachRepositoryOnce) {
  testing::TempDir dir;
  fakeRepo(dir / "top/mid/repo");
  auto repos = scan({(dir / "top").string(), (dir / "top/mid").string(), (dir / "top/").string(), "", "."});
  ASSERT_EQ(repos.size(), 1u);
}

TEST(Scan, CaseDistinctFoldersAreDistinctRepositories) {
  testing::TempDir dir;
  fakeRepo(dir / "Repo");
  fakeRepo(dir / "repo");
  auto repos = scan({dir.str()});
  EXPECT_EQ(names(repos), (std::vector<std::string>{"Repo", "repo"}));
  auto [merged, pinned] = mergeCatalog({}, repos);
  EXPECT_EQ(merged.size(), 2u);
}

TEST(Scan, OneRootStopsAtTwoThousandInBreadthFirstNameOrder) {
  testing::TempDir dir;
  for (int i = 0; i < 3000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "r%04d", i);
    fakeRepo(dir / name);
  }
  auto repos = scan({dir.str()});
  ASSERT_EQ(repos.size(), 2000u);
  EXPECT_EQ(repos.front().Name, "r0000");
  EXPECT_EQ(repos.back().Name, "r1999");
}

TEST(Scan, CancelledScanReturnsItsError) {
  testing::TempDir dir;
  fakeRepo(dir / "r");
  auto c = ctx::WithCancel(ctx::Background());
  c.Cancel();
  auto [repos, err] = Scan(c, {dir.str()});
  EXPECT_TRUE(ctx::IsCanceled(err));
  EXPECT_TRUE(repos.empty());
}

TEST(ReadGitMeta, HeadForms) {
  testing::TempDir dir;
  struct Case {
    std::string head;
    std::string branch;
  };
  const Case cases[] = {
      {"ref: refs/heads/feature/x\n", "feature/x"},
      {"0123456789abcdef0123456789abcdef01234567\n", "HEAD"},
      {"ref: refs/remotes/origin/main", "refs/remotes/origin/main"},
  };
  int i = 0;
  for (const auto& c : cases) {
    fs::path p = dir / std::to_string(i++);
    fakeRepo(p, c.head);
    auto m = readGitMeta(p.string());
    EXPECT_TRUE(m.ok);
    EXPECT_EQ(m.branch, c.branch) << c.head;
    EXPECT_EQ(m.remote, "");
  }
  testing::WriteFile(dir / "bad/.git", "not a pointer\n");
  EXPECT_FALSE(readGitMeta((dir / "bad").string()).ok);

  // A FIFO where HEAD or the .git pointer belongs is no repository, and
  // reading it must not wait for a writer that never comes.
  fs::create_directories(dir / "fifo-head/.git");
  ASSERT_EQ(::mkfifo((dir / "fifo-head/.git/HEAD").c_str(), 0600), 0);
  fs::create_directories(dir / "fifo-pointer");
  ASSERT_EQ(::mkfifo((dir / "fifo-pointer/.git").c_str(), 0600), 0);
  EXPECT_FALSE(readGitMeta((dir / "fifo-head").string()).ok);
  EXPECT_FALSE(readGitMeta((dir / "fifo-pointer").string()).ok);
}

TEST(OriginURL, SectionAndKeyRules) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"[remote \"origin\"]\n\turl = https://h/a.git\n", "https://h/a.git"},
      {"[remote  \"origin\" ]\n\tURL=\"git@h:a.git\"\n", "git@h:a.git"},
      {"[remote \"upstream\"]\n\turl = https://u\n[remote \"origin\"]\n\tfetch = x\n\turl = https://o\n\turl = "
       "https://second\n",
       "https://o"},
      {"[remote \"upstream\"]\n\turl = https://u\n", ""},
      {"[remote \"origin\"]\n[core]\n\turl = https://core\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(originURL(c.text), c.want) << c.text;
}

TEST(Inspect, RealRepositoriesAndLinkedWorktrees) {
  testing::GitRepo repo;
  repo.Init("main");
  repo.CommitFile("a.txt", "a\n", "first");
  repo.Git({"remote", "add", "origin", "https://user:secret@example.com/team/a.git"});
  repo.Git({"remote", "add", "upstream", "https://example.com/upstream.git"});
  const fs::path wt = repo.Root().parent_path() / "wt";
  repo.Git({"worktree", "add", "-b", "topic", wt.string()});

  Repo main = inspect(repo.Str());
  EXPECT_EQ(main.Branch, "main");
  EXPECT_EQ(main.Remote, "https://example.com/team/a.git");
  EXPECT_NE(main.Mtime, base::SysTime{});

  Repo linked = inspect(wt.string());
  EXPECT_EQ(linked.Path, fs::canonical(wt).string());
  EXPECT_EQ(linked.Branch, "topic");
  EXPECT_EQ(linked.Remote, "https://example.com/team/a.git");

  // A bare repository has no ".git" entry and is not a work tree top.
  const fs::path bare = repo.Root().parent_path() / "bare.git";
  repo.Git({"init", "--bare", bare.string()});
  EXPECT_FALSE(isGitRepo(bare.string()));
  auto found = scan({repo.Root().parent_path().string()});
  std::vector<std::string> paths;
  for (const auto& r : found) paths.push_back(r.Path);
  EXPECT_NE(std::find(paths.begin(), paths.end(), repo.Str()), paths.end());
  EXPECT_NE(std::find(paths.begin(), paths.end(), fs::canonical(wt).string()), paths.end());
  EXPECT_EQ(std::find(paths.begin(), paths.end(), bare.string()), paths.end());

  // One walk reads each shared config once: a second repository's worktrees,
  // met in the same walk, still get their own repository's origin.
  const fs::path other = repo.Root().parent_path() / "other";
  repo.Git({"init", "-q", "-b", "main", other.string()});
  repo.Git({"-C", other.string(), "commit", "-q", "--allow-empty", "-m", "first"});
  repo.Git({"-C", other.string(), "remote", "add", "origin", "https://example.com/team/other.git"});
  const fs::path otherWt = repo.Root().parent_path() / "wt-other";
  repo.Git({"-C", other.string(), "worktree", "add", "-q", "-b", "side", otherWt.string()});
  std::map<std::string, std::string> remoteOf;
  for (const auto& r : scan({repo.Root().parent_path().string()})) remoteOf[r.Path] = r.Remote;
  EXPECT_EQ(remoteOf[fs::canonical(wt).string()], "https://example.com/team/a.git");
  EXPECT_EQ(remoteOf[fs::canonical(other).string()], "https://example.com/team/other.git");
  EXPECT_EQ(remoteOf[fs::canonical(otherWt).string()], "https://example.com/team/other.git");
}

TEST(Inspect, UnreadableGitFilesFallBackToGit) {
  testing::GitRepo repo;
  repo.Init("main");
  repo.CommitFile("a.txt", "a\n", "first");
  repo.Git({"remote", "add", "origin", "https://example.com/x.git"});
  // A ".git" file that is no pointer defeats the reader; git then answers in
  // the folder itself, which here is only a plain folder, so fields stay empty.
  testing::TempDir dir;
  testing::WriteFile(dir / "odd/.git", "garbage\n");
  Repo r = inspect((dir / "odd").string());
  EXPECT_EQ(r.Name, "odd");
  EXPECT_EQ(r.Branch, "");
  EXPECT_EQ(r.Remote, "");
}

// Where the scan has to ask git, it asks the git the user chose, never one
// of its own from the search path.
TEST(ScanGit, AsksTheChosenGit) {
  testing::TempDir dir;
  testing::WriteFile(dir / "odd/.git", "garbage\n");
  fs::create_directories(dir / "plain");
  const fs::path runs = dir / "runs";
  const fs::path script = dir / "chosen-git";
  testing::WriteFile(script, "#!/bin/sh\necho \"$*\" >> '" + runs.string() + "'\nexec git \"$@\"\n");
  fs::permissions(script, fs::perms::owner_all);
  auto [repos, err] = Scan(ctx::Background(), {dir.str()}, script.string());
  ASSERT_EQ(repos.size(), 1u);
  EXPECT_EQ(GitToplevel((dir / "plain").string(), script.string()), "");
  // Two asks for the unreadable repository's branch and origin, one for the
  // top level: every one of them went through the chosen git.
  const std::string text = fs::exists(runs) ? testing::ReadFile(runs) : "";
  EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 3) << text;
}

TEST(GitToplevel, InsideAndOutside) {
  testing::GitRepo repo;
  repo.Init("main");
  repo.Write("sub/f.txt", "x");
  EXPECT_EQ(GitToplevel((repo / "sub").string()), repo.Str());
  testing::TempDir dir;
  EXPECT_EQ(GitToplevel(dir.str()), "");
}

// The program may be started from a shell (or a hook) that exports git's
// repository variables; the folders the scan reads must still answer for
// themselves, in git's own language.
TEST(ScanGit, IgnoresTheProgramsGitEnvironment) {
  testing::GitRepo elsewhere;
  elsewhere.Init("elsewhere");
  elsewhere.CommitFile("e.txt", "e\n", "first");
  elsewhere.Git({"remote", "add", "origin", "https://example.com/elsewhere.git"});
  elsewhere.Write("dirty-1.txt", "x");
  elsewhere.Write("dirty-2.txt", "x");
  elsewhere.Write("dirty-3.txt", "x");
  testing::GitRepo repo;
  repo.Init("main");
  repo.CommitFile("a.txt", "a\n", "first");
  repo.Write("sub/f.txt", "x");
  testing::TempDir dir;
  testing::WriteFile(dir / "odd/.git", "garbage\n");

  const std::string gitDir = (elsewhere.Root() / ".git").string();
  testing::ScopedEnv envDir("GIT_DIR", gitDir.c_str());
  testing::ScopedEnv envTree("GIT_WORK_TREE", elsewhere.Str().c_str());
  testing::ScopedEnv envLang("LC_ALL", "de_DE.UTF-8");

  EXPECT_EQ(GitToplevel((repo / "sub").string()), repo.Str());
  EXPECT_EQ(GitToplevel(dir.str()), "");
  // The unreadable ".git" makes the scan ask git, which must not answer
  // with the other repository's branch and remote.
  Repo odd = inspect((dir / "odd").string());
  EXPECT_EQ(odd.Branch, "");
  EXPECT_EQ(odd.Remote, "");
  auto [st, ok] = statOf(ctx::Background(), "git", repo.Str());
  ASSERT_TRUE(ok);
  EXPECT_EQ(st.Dirty, 1);
  EXPECT_FALSE(statOf(ctx::Background(), "git", dir.str()).second);
}

TEST(MergeCatalog, PinsPreviousEntriesWhileTheirFolderExists) {
  testing::TempDir dir;
  fs::create_directories(dir / "kept");
  Repo scanned{(dir / "new").string(), "new", "", "", {}};
  Repo kept{(dir / "kept").string(), "kept", "r", "b", {}};
  Repo gone{(dir / "gone").string(), "gone", "", "", {}};
  Repo again{(dir / "new").string(), "new", "old description", "", {}};
  auto [merged, pinned] = mergeCatalog({kept, gone, again}, {scanned});
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0], scanned);
  EXPECT_EQ(merged[1], kept);
  EXPECT_EQ(pinned, 1);
}

TEST(FirstRepo, Cases) {
  testing::TempDir dir;
  fakeRepo(dir / "top/x/deep");
  fakeRepo(dir / "top/y");
  fs::create_directories(dir / "empty/a/b");
  EXPECT_EQ(FirstRepo("  "), "");
  EXPECT_EQ(FirstRepo((dir / "top").string()), (dir / "top/y").string());
  EXPECT_EQ(FirstRepo((dir / "top/y/").string()), (dir / "top/y").string());
  EXPECT_EQ(FirstRepo((dir / "empty").string()), (dir / "empty").string());
}

TEST(DefaultRoots, KeepsExistingFoldersInOrder) {
  testing::TempDir dir;
  fs::create_directories(dir / "Documents");
  fs::create_directories(dir / "src");
  fs::create_directories(dir / "go/src");
  testing::WriteFile(dir / "code", "a file, not a folder");
  EXPECT_EQ(DefaultRoots(dir.str()), (std::vector<std::string>{(dir / "src").string(), (dir / "go/src").string(),
                                                               (dir / "Documents").string()}));
}

TEST(Paths, HelpersResolveLinksAndCompareExactly) {
  testing::TempDir dir;
  fs::create_directories(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "alias");
  const std::string real = (dir / "real").string();
  EXPECT_EQ(normPath((dir / "alias/../alias/./").string()), real);
  EXPECT_TRUE(samePath((dir / "alias").string(), real));
  EXPECT_FALSE(samePath((dir / "REAL").string(), real));
  EXPECT_TRUE(containsPath({(dir / "alias").string()}, real + "/"));
  EXPECT_FALSE(containsPath({(dir / "Real").string()}, real));
  EXPECT_TRUE(dirExists((dir / "alias").string()));
  EXPECT_FALSE(dirExists((dir / "missing").string()));

  std::string home = homeDir();
  ASSERT_FALSE(home.empty());
  EXPECT_EQ(expandHome("~"), home);
  EXPECT_EQ(expandHome("~/a/b"), home + "/a/b");
  EXPECT_EQ(expandHome("~user/a"), "~user/a");
  EXPECT_EQ(expandHome("/x/~"), "/x/~");
}

}  // namespace
}  // namespace fq::projects
