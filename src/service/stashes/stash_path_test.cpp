// Whole-file restores from a stash entry or a commit on real repositories:
// the restored bytes, the snapshot that undoes them, and the refusals.
#include <gtest/gtest.h>

#include <filesystem>

#include "service/assembly/fixture_test.h"

namespace fq::service {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class StashPathTest : public testsupport::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // The CRLF line, and the missing final newline in the stashed version, expose a restore that
    // alters bytes.
    repo.Write("a.txt", "one\r\ntwo\n");
    repo.Write("b.txt", "bee\n");
    repo.Commit("base");
    // The stash holds a tracked change and a file that was untracked.
    repo.Write("a.txt", "stashed one\r\ntwo\nno newline");
    repo.Write("new file.txt", "untracked\n");
    // With -u the untracked file goes into the entry's third parent and leaves the work tree, so
    // "new file.txt" does not exist when a test begins.
    repo.Git({"stash", "push", "-u", "-m", "saved"});
    id = open();
  }
  std::string id;
};

TEST_F(StashPathTest, SingleRestoreIsUndoneAndThenRefusedAsStale) {
  repo.Write("a.txt", "mine\n");
  const std::string before = picture();
  // The blanks around the ref are deliberate: the restore has to trim them.
  auto snap = stashes->RestoreStashPath(c, id, " stash@{0} ", "a.txt");
  ASSERT_OK(snap);
  ASSERT_FALSE(snap->ID.empty());
  EXPECT_EQ(snap->Action, "restore-stash-file");
  EXPECT_EQ(repo.Read("a.txt"), repo.Git({"show", "stash@{0}:a.txt"}));
  EXPECT_EQ(repo.Git({"diff", "--cached"}), "") << "the index is left alone";
  ASSERT_OK(changes->RestoreSnapshot(c, id, snap->ID));
  EXPECT_EQ(picture(), before);

  auto again = stashes->RestoreStashPath(c, id, "stash@{0}", "a.txt");
  ASSERT_OK(again);
  // The file now differs from the state recorded after the restore, so undoing must fail rather
  // than discard this edit.
  repo.Write("a.txt", "edited after the restore\n");
  Err e = changes->RestoreSnapshot(c, id, again->ID);
  EXPECT_TRUE(apperr::Is(e, apperr::Kind::GitRestore)) << e.Text();
  EXPECT_EQ(repo.Read("a.txt"), "edited after the restore\n");
}

TEST_F(StashPathTest, UntrackedPartComesFromTheThirdParentAndMissingFilesNeedNoSnapshot) {
  auto snap = stashes->RestoreStashPath(c, id, "stash@{0}", "new file.txt");
  ASSERT_OK(snap);
  // No file stood at the path, so no snapshot was saved and the returned one keeps its empty ID.
  EXPECT_TRUE(snap->ID.empty()) << "nothing was overwritten";
  EXPECT_EQ(repo.Read("new file.txt"), "untracked\n");
}

TEST_F(StashPathTest, MultiRestoreGroupsBySourceAndSavesEachOverwrittenFileOnce) {
  repo.Write("a.txt", "mine\n");
  // A link stands where the untracked file will go. Following it would save or overwrite b.txt
  // instead.
  fs::create_symlink("b.txt", repo / "new file.txt");
  const std::string before = picture();
  const size_t ran = commandsRun(id);
  // " a.txt" trims to a path already listed, so three inputs give two paths.
  auto snaps = stashes->RestoreStashPaths(c, id, "stash@{0}", {"a.txt", "new file.txt", " a.txt"});
  ASSERT_OK(snaps);
  ASSERT_EQ(snaps->size(), 2u) << "the repeated path is saved once; the link is saved as a link";
  EXPECT_EQ((*snaps)[0].Path, "a.txt");
  EXPECT_EQ((*snaps)[1].Path, "new file.txt");
  EXPECT_EQ(repo.Read("a.txt"), repo.Git({"show", "stash@{0}:a.txt"}));
  EXPECT_FALSE(fs::is_symlink(repo / "new file.txt"));
  EXPECT_EQ(repo.Read("new file.txt"), "untracked\n");
  std::vector<std::string> restores;
  for (const auto& r : stateOf(id)->recentOutput(0)) {
    if (r.Args.size() > 1 && std::find(r.Args.begin(), r.Args.end(), "restore") != r.Args.end()) {
      // The last argument is the path. a.txt comes from the stash commit and the other file from
      // its third parent, so each restore has a single path.
      restores.push_back(r.Args.back());
    }
  }
  EXPECT_GT(commandsRun(id), ran);
  EXPECT_EQ(restores, (std::vector<std::string>{"a.txt", "new file.txt"})) << "one restore per source";
  // Snapshots are undone in reverse order, the last saved first.
  for (auto it = snaps->rbegin(); it != snaps->rend(); ++it) ASSERT_OK(changes->RestoreSnapshot(c, id, it->ID));
  EXPECT_EQ(picture(), before);
  EXPECT_TRUE(fs::is_symlink(repo / "new file.txt"));
}

TEST_F(StashPathTest, RevisionRestoreTakesTheCommitsContent) {
  repo.CommitFile("a.txt", "second\n", "second");
  // One commit was added after SetUp, so HEAD~1 is the base commit.
  auto snap = stashes->RestoreRevisionPath(c, id, "HEAD~1", "a.txt");
  ASSERT_OK(snap);
  EXPECT_EQ(snap->Action, "restore-commit-file");
  EXPECT_EQ(repo.Read("a.txt"), "one\r\ntwo\n");
  ASSERT_OK(changes->RestoreSnapshot(c, id, snap->ID));
  EXPECT_EQ(repo.Read("a.txt"), "second\n");
  // A name starting with "-" is a file here: "--" comes before it.
  repo.CommitFile("-dash", "dash\n", "dash");
  repo.Write("-dash", "changed\n");
  ASSERT_OK(stashes->RestoreRevisionPath(c, id, "HEAD", "-dash"));
  EXPECT_EQ(repo.Read("-dash"), "dash\n");
}

TEST_F(StashPathTest, RefusalsRunNoGitAndWriteNothing) {
  struct Case {
    std::string rev, path, message;
  };
  const std::vector<Case> single = {{"-p", "a.txt", "invalid revision or path"},
                                    {"  ", "a.txt", "invalid revision or path"},
                                    {"stash@{0}", " ", "invalid revision or path"},
                                    {"stash@{0}", "a\0b"s, "invalid revision or path"},
                                    {"stash@{0}", "../outside", "path escapes the repository"}};
  const std::string before = picture();
  const size_t ran = commandsRun(id);
  for (const auto& k : single) {
    auto r = stashes->RestoreStashPath(c, id, k.rev, k.path);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(apperr::Is(r.error(), apperr::Kind::Validation));
    EXPECT_NE(r.error().Text().find(k.message), std::string::npos) << r.error().Text();
  }
  std::vector<std::string> many;
  // 201 names is one more than a single call accepts.
  for (int i = 0; i < 201; ++i) many.push_back("f" + std::to_string(i));
  const std::vector<std::pair<std::vector<std::string>, std::string>> multi = {
      {{"a.txt", "-a"}, "invalid path"}, {{}, "no paths"}, {many, "too many paths"}, {{"x/../../y"}, "escapes"}};
  for (const auto& [paths, message] : multi) {
    auto r = stashes->RestoreStashPaths(c, id, "stash@{0}", paths);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().Text().find(message), std::string::npos) << r.error().Text();
  }
  EXPECT_NE(stashes->RestoreStashPaths(c, id, "-x", {"a.txt"}).error().Text().find("invalid stash"), std::string::npos);
  EXPECT_EQ(commandsRun(id), ran);
  EXPECT_EQ(picture(), before);
  // With 200 names the count check passes and the call fails later, so the error must not be of
  // the Validation kind.
  many.pop_back();
  auto limit = stashes->RestoreStashPaths(c, id, "stash@{0}", many);
  ASSERT_FALSE(limit.ok()) << "the stash holds none of them";
  EXPECT_FALSE(apperr::Is(limit.error(), apperr::Kind::Validation)) << "200 paths pass the checks";
}

TEST_F(StashPathTest, AFileBehindALinkedFolderOutsideIsNotRead) {
  fq::testing::TempDir outside;
  fq::testing::WriteFile(outside.path() / "a.txt", "secret\n");
  fs::create_symlink(outside.path(), repo / "out");
  auto r = stashes->RestoreRevisionPath(c, id, "HEAD", "out/a.txt");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().Text().find("path escapes the repository"), std::string::npos) << r.error().Text();
  // An empty snapshot list shows that the outside file's text was not copied into the store.
  auto listed = changes->Snapshots(id);
  ASSERT_OK(listed);
  EXPECT_TRUE(listed->empty());
}

}  // namespace
}  // namespace fq::service
