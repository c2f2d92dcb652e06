// Tests of clone and init against real repositories.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "service/assembly/fixture_test.h"

namespace fq::service {
namespace {

namespace fs = std::filesystem;
using testsupport::msgOf;
using testsupport::StoreTest;

class CloneTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    repo.CommitFile("a.txt", "one\n", "first");
    repo.CommitFile("a.txt", "two\n", "second");
    repo.Git({"branch", "dev"});
    repo.CommitFile("b.txt", "three\n", "third");
    testsupport::addBareOrigin(repo, origin);
    repo.Git({"push", "-q", "origin", "dev"});
    origin.Git({"config", "uploadpack.allowFilter", "true"});
  }
  model::CloneRequest req(const std::string& dir) {
    model::CloneRequest r;
    r.URL = "  file://" + origin.Str() + " ";
    r.Dir = " " + dir + "  ";
    return r;
  }
  std::string gitIn(const fs::path& dir, std::vector<std::string> args) {
    std::string out = repo.GitIn(dir, std::move(args));
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  fq::testing::GitRepo origin;
};

TEST_F(CloneTest, ClonesWithEachOptionAndOpensTheRepository) {
  const fs::path dest = tmp / "deep/er/full";
  auto full = repositories->Clone(c, req(dest.string()));
  ASSERT_OK(full);
  EXPECT_EQ(full->Root, dest.string());
  EXPECT_EQ(full->Branch, "main");
  EXPECT_EQ(gitIn(dest, {"rev-list", "--count", "HEAD"}), "3");
  EXPECT_OK(svc->state(full->ID));

  auto shallowReq = req((tmp / "shallow").string());
  shallowReq.Depth = 1;
  shallowReq.SingleBranch = true;
  shallowReq.Branch = "  dev ";
  auto shallow = repositories->Clone(c, shallowReq);
  ASSERT_OK(shallow);
  EXPECT_EQ(shallow->Branch, "dev");
  EXPECT_EQ(gitIn(tmp / "shallow", {"rev-parse", "--is-shallow-repository"}), "true");
  EXPECT_EQ(gitIn(tmp / "shallow", {"for-each-ref", "--format=%(refname:short)", "refs/remotes"}), "origin/dev");

  auto partialReq = req((tmp / "partial").string());
  partialReq.Partial = true;
  partialReq.Depth = -3;  // no depth: the whole history
  partialReq.Branch = "   ";
  auto partial = repositories->Clone(c, partialReq);
  ASSERT_OK(partial);
  EXPECT_EQ(gitIn(tmp / "partial", {"config", "remote.origin.promisor"}), "true");
  EXPECT_EQ(gitIn(tmp / "partial", {"rev-list", "--count", "HEAD"}), "3");
  EXPECT_EQ(partial->Branch, "main");
}

// A password in the address reaches git once; the new repository's
// configuration keeps the address without it.
TEST_F(CloneTest, CredentialsInTheAddressAreNotStored) {
  const std::string typed = "https://me:s3cret@forge.invalid/team/r.git";
  // The typed address names a host no test reaches: git fetches from the bare
  // origin in its place and still records the address as typed.
  const fs::path global = repo.Home() / ".gitconfig";
  fq::testing::WriteFile(global, fq::testing::ReadFile(global) + "[url \"file://" + origin.Str() +
                                     "\"]\n\tinsteadOf = " + typed + "\n");
  const fs::path dest = tmp / "with-token";
  auto r = req(dest.string());
  r.URL = typed;
  auto cloned = repositories->Clone(c, r);
  ASSERT_OK(cloned);
  EXPECT_EQ(gitIn(dest, {"rev-list", "--count", "HEAD"}), "3");
  EXPECT_EQ(gitIn(dest, {"config", "remote.origin.url"}), "https://forge.invalid/team/r.git");
  EXPECT_EQ(fq::testing::ReadFile(dest / ".git/config").find("s3cret"), std::string::npos);
  auto remotes = sync->Remotes(c, cloned->ID);
  ASSERT_OK(remotes);
  ASSERT_EQ(remotes->size(), 1u);
  EXPECT_EQ((*remotes)[0].FetchURL, "https://forge.invalid/team/r.git");
}

// git ignores the host of a file address, so the user information of one
// reaches a real clone; none of it may stay in the configuration or reflogs.
TEST_F(CloneTest, PasswordWithAnAtLeavesNoTrace) {
  const fs::path dest = tmp / "at";
  auto r = req(dest.string());
  r.URL = "file://user:pa@ss@example.invalid" + origin.Str();
  auto cloned = repositories->Clone(c, r);
  ASSERT_OK(cloned);
  EXPECT_EQ(gitIn(dest, {"config", "remote.origin.url"}), "file://example.invalid" + origin.Str());
  std::vector<std::string> files = {".git/config"};
  for (const auto& entry : fs::recursive_directory_iterator(dest / ".git/logs")) {
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), dest).string());
  }
  ASSERT_GT(files.size(), 1u);
  for (const std::string& f : files) {
    const std::string text = fq::testing::ReadFile(dest / f);
    EXPECT_EQ(text.find("ss@"), std::string::npos) << f << ": " << text;
    EXPECT_EQ(text.find("pa%40"), std::string::npos) << f << ": " << text;
  }

  r.Dir = (tmp / "unreadable").string();
  r.URL = "https://user:pa/ss@example.invalid/z.git";
  EXPECT_EQ(msgOf(repositories->Clone(c, r).error()), "invalid clone URL");
  EXPECT_FALSE(fs::exists(tmp / "unreadable"));
}

TEST_F(CloneTest, RefusalsAndFailuresLeaveNoFolderTheyMade) {
  fs::create_directories(tmp / "busy");
  fq::testing::WriteFile(tmp / "busy/.keep", "");
  fs::create_directories(tmp / "empty");
  struct Case {
    std::string url, dir, msg, code = "validation";
  } cases[] = {
      {" ", (tmp / "x").string(), "url and destination are required"},
      {"file://" + origin.Str(), "\t", "url and destination are required"},
      {"file://" + origin.Str(), (tmp / "busy").string(), "destination is not empty"},
      {"ext::sh -c touch% " + (tmp / "owned").string(), (tmp / "x").string(),
       "the ext:: transport runs commands: such addresses are not allowed", "git_remote_command"},
      {"fd::0,1", (tmp / "x").string(), "the fd:: transport runs commands: such addresses are not allowed",
       "git_remote_command"},
      {"--upload-pack=touch " + (tmp / "owned").string(), (tmp / "x").string(), "an address cannot begin with \"-\"",
       "git_remote_option"},
  };
  for (const auto& k : cases) {
    model::CloneRequest r;
    r.URL = k.url;
    r.Dir = k.dir;
    auto res = repositories->Clone(c, r);
    EXPECT_EQ(apperr::CodeOf(res.error()), k.code) << k.dir;
    EXPECT_EQ(msgOf(res.error()), k.msg);
  }
  EXPECT_FALSE(fs::exists(tmp / "x"));
  EXPECT_FALSE(fs::exists(tmp / "owned"));

  // A failed clone removes a destination it created, never one that was there.
  auto missing = req((tmp / "made/new").string());
  missing.URL = "file://" + (tmp / "no-such-origin").string();
  EXPECT_FALSE(repositories->Clone(c, missing).ok());
  EXPECT_FALSE(fs::exists(tmp / "made/new"));
  EXPECT_TRUE(fs::is_directory(tmp / "made"));
  missing.Dir = (tmp / "empty").string();
  EXPECT_FALSE(repositories->Clone(c, missing).ok());
  EXPECT_TRUE(fs::is_directory(tmp / "empty"));
  EXPECT_TRUE(repositories->Recent(c)->empty());
}

TEST_F(CloneTest, CancelledCloneRemovesItsPartialFolder) {
  const fs::path dest = tmp / "cancelled";
  const fs::path started = tmp / "started";
  // The clone writes into its destination, then hangs until it is killed.
  wrapGit("case \"$*\" in *' clone '*) mkdir -p '" + dest.string() + "/.git' && touch '" + started.string() +
          "' && sleep 60;; esac");
  auto cc = ctx::WithCancel(c);
  Result<model::Repo> res = apperr::New(apperr::Kind::Internal, "test");
  std::thread t([&] { res = repositories->Clone(cc, req(dest.string())); });
  EXPECT_TRUE(fq::testing::WaitUntil([&] { return fs::exists(started); }));
  cc.Cancel();
  t.join();
  EXPECT_EQ(apperr::CodeOf(res.error()), "cancelled");
  EXPECT_FALSE(fs::exists(dest));
}

// Cancelled before any git ran (the window closing, a quick cancel): still a
// cancellation, never "git was not found".
TEST_F(CloneTest, CancelledBeforeGitRunsIsACancellation) {
  auto fresh = std::make_shared<Git>(cfg, GitDeps{}, logging::Logger{});
  auto cc = ctx::WithCancel(c);
  cc.Cancel();
  auto res = Repositories(fresh).Clone(cc, req((tmp / "quick").string()));
  EXPECT_EQ(apperr::CodeOf(res.error()), "cancelled");
  EXPECT_FALSE(fs::exists(tmp / "quick"));
  fresh->Close();
}

// A killed git leaves what it wrote; an empty folder that was there before
// is emptied again, so that the retry is not refused as not empty.
TEST_F(CloneTest, CancelledCloneEmptiesAFolderThatWasThere) {
  const fs::path dest = tmp / "waiting";
  fs::create_directories(dest);
  const fs::path started = tmp / "started";
  wrapGit("case \"$*\" in *' clone '*) if [ ! -e '" + started.string() + "' ]; then mkdir -p '" + dest.string() +
          "/.git/objects' && touch '" + dest.string() + "/half' '" + started.string() + "' && sleep 60; fi;; esac");
  auto cc = ctx::WithCancel(c);
  Result<model::Repo> res = apperr::New(apperr::Kind::Internal, "test");
  std::thread t([&] { res = repositories->Clone(cc, req(dest.string())); });
  EXPECT_TRUE(fq::testing::WaitUntil([&] { return fs::exists(started); }));
  cc.Cancel();
  t.join();
  EXPECT_EQ(apperr::CodeOf(res.error()), "cancelled");
  ASSERT_TRUE(fs::is_directory(dest));
  EXPECT_TRUE(fs::is_empty(dest));
  auto retry = repositories->Clone(c, req(dest.string()));
  ASSERT_OK(retry);
  EXPECT_EQ(gitIn(dest, {"rev-list", "--count", "HEAD"}), "3");
}

TEST_F(CloneTest, InitMakesAnEmptyRepositoryOnMain) {
  // Git's own default here is another name: the new repository still starts on main.
  fq::testing::WriteFile(repo.Home() / ".gitconfig", "[init]\n\tdefaultBranch = trunk\n");
  fq::testing::WriteFile(tmp / "file", "x");
  fs::create_directories(tmp / "hidden");
  fq::testing::WriteFile(tmp / "hidden/.dot", "");
  struct Case {
    std::string path, code, msg;
  } cases[] = {
      {"  ", "validation", "missing directory"},
      {(tmp / "file").string(), "validation", "destination is not a directory"},
      {(tmp / "hidden").string(), "validation", "destination is not empty"},
      {(tmp / "file/below").string(), "io", ""},
  };
  for (const auto& k : cases) {
    auto res = repositories->Init(c, k.path);
    EXPECT_EQ(apperr::CodeOf(res.error()), k.code) << k.path;
    EXPECT_EQ(msgOf(res.error()), k.msg) << k.path;
  }

  const fs::path fresh = tmp / "new/parents/repo";
  auto made = repositories->Init(c, " " + fresh.string() + " ");
  ASSERT_OK(made);
  EXPECT_EQ(made->Root, fresh.string());
  EXPECT_EQ(gitIn(fresh, {"symbolic-ref", "--short", "HEAD"}), "main");
  fs::create_directories(tmp / "emptydir");
  auto plain = repositories->Init(c, (tmp / "emptydir").string());
  ASSERT_OK(plain);
  EXPECT_TRUE(fs::is_directory(tmp / "emptydir/.git"));
  EXPECT_EQ(plain->LinkedFrom, "");

  // Through a link to an empty folder: the target becomes the repository, and
  // the result names the real folder and the link it was reached by.
  fs::create_directories(tmp / "real/target");
  fs::create_directory_symlink(tmp / "real/target", tmp / "link");
  auto linked = repositories->Init(c, (tmp / "link").string());
  ASSERT_OK(linked);
  const std::string real = fs::canonical(tmp / "real/target").string();
  EXPECT_EQ(linked->Root, real);
  EXPECT_EQ(linked->ID, real);
  EXPECT_EQ(linked->LinkedFrom, (tmp / "link").string());
  EXPECT_TRUE(fs::is_directory(tmp / "real/target/.git"));
  EXPECT_TRUE(fs::is_symlink(tmp / "link"));
}

}  // namespace
}  // namespace fq::service
