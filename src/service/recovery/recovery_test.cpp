// Round trips of every snapshot kind on real repositories: take the action,
// restore, and compare work tree and index byte for byte with before.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "base/text.h"
#include "config/atomicfile.h"
#include "service/assembly/fixture_test.h"
#include "service/recovery/snapfs.h"
#include "service/recovery/snapshots.h"

namespace fq::service {
namespace {

namespace fs = std::filesystem;
using fq::testing::ReadFile;
using fq::testing::WriteFile;
using namespace std::string_literals;

class RecoveryTest : public testsupport::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    repo.Write("a.txt", "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\n");
    repo.Write("b.txt", "bee\n");
    repo.Write("run.sh", "#!/bin/sh\n");
    fs::permissions(repo / "run.sh", fs::perms::owner_all);
    repo.Commit("base");
    id = open();
  }

  // Everything a restore must bring back: both diffs and every file's state.
  // With `index` false the staged and unstaged parts count together: a
  // discard's snapshot brings a staged change back into the work tree.
  std::string picture(bool index = true, bool diffs = true) {
    std::string out = !diffs ? std::string()
                      : index ? repo.Git({"diff"}) + "\0"s + repo.Git({"diff", "--cached"}) + "\0"s
                              : repo.Git({"diff", "HEAD"}) + "\0"s;
    return out + fileStates();
  }

  // Stashes a change to a.txt; the stash commit's id, for a restore to bring back.
  std::string stashChange() {
    repo.Write("a.txt", "stashed\n");
    repo.Git({"stash", "push", "-q", "-m", "keep this"});
    return repo.Git({"rev-parse", "stash@{0}"});
  }
  // The service's drop of the newest stash.
  Result<model::Snapshot> dropNewest() { return stashes->DropStash(c, id, "stash@{0}"); }

  std::string id;
};

TEST_F(RecoveryTest, HardResetRoundTrip) {
  repo.Write("a.txt", "changed\n");
  repo.Write("new.txt", "staged new\n");
  repo.Git({"add", "new.txt"});
  repo.Write("run.sh", "#!/bin/sh\necho hi\n");
  fs::create_symlink("b.txt", repo / "link");
  repo.Write("untracked.txt", "u\n");
  const std::string before = picture();
  // An untracked nested repository is one status path, saved whole.
  fq::testing::GitRepo nested;
  nested.Init();
  nested.CommitFile("n.txt", "nested\n", "n");
  fs::copy(nested.Root(), repo / "inner", fs::copy_options::recursive);
  auto snap = rewriting->ResetHard(c, id, "HEAD");
  ASSERT_OK(snap);
  ASSERT_FALSE(snap->ID.empty());
  EXPECT_EQ(snap->Path, "fernquill: hard reset HEAD");
  EXPECT_NE(picture(), before);
  auto st = store->SnapshotDetail(id, snap->ID);
  ASSERT_OK(st);
  auto detail = store->SnapshotDetail(id, snap->ID);
  ASSERT_OK(detail);
  EXPECT_NE(std::find(detail->Paths.begin(), detail->Paths.end(), "inner/n.txt"), detail->Paths.end());
  EXPECT_NE(std::find(detail->Paths.begin(), detail->Paths.end(), "inner/.git/HEAD"), detail->Paths.end());
  ASSERT_OK(store->Restore(*svc, c, id, snap->ID));
  fs::remove_all(repo / "inner");
  EXPECT_EQ(picture(), before);
  EXPECT_TRUE(fs::is_symlink(repo / "link"));
  EXPECT_FALSE(fs::exists(tmp.path() / "trash" / (snap->ID + ".json")));
}

// A hard reset git refuses at the index's lock changed nothing, so it leaves
// no snapshot that would read like a reset that happened. The branch's lock is
// taken only after git wrote the files: that refusal keeps its snapshot, the
// one copy of what the reset overwrote.
TEST_F(RecoveryTest, AHardResetRefusedAtALockKeepsItsSnapshotOnceGitWroteTheFiles) {
  struct tc {
    const char* lock;
    bool written;
  };
  for (const tc& t : {tc{".git/index.lock", false}, tc{".git/refs/heads/main.lock", true}}) {
    SCOPED_TRACE(t.lock);
    repo.Write("a.txt", "changed\n");
    repo.Write(t.lock, "");
    auto snap = rewriting->ResetHard(c, id, "HEAD");
    ASSERT_FALSE(snap.ok());
    EXPECT_EQ(apperr::CodeOf(snap.error()), "git_locked") << snap.error().Text();
    fs::remove(repo / t.lock);
    auto list = store->Snapshots(id);
    ASSERT_OK(list);
    if (!t.written) {
      EXPECT_EQ(repo.Read("a.txt"), "changed\n");
      EXPECT_TRUE(list->empty()) << list->size() << " snapshots, the first " << (list->empty() ? "" : list->front().Path);
      continue;
    }
    ASSERT_NE(repo.Read("a.txt"), "changed\n") << "git no longer writes the files before the branch";
    ASSERT_EQ(list->size(), 1u) << "the only copy of the overwritten change went with the refusal";
    ASSERT_OK(store->Restore(*svc, c, id, list->front().ID));
    EXPECT_EQ(repo.Read("a.txt"), "changed\n");
  }
}

// A reset to an older commit is undone whole: the branch tip (or the detached
// HEAD), the index and every work-tree file, with a clean tree too, where
// there are no files to save but the commits the reset left behind.
TEST_F(RecoveryTest, HardResetUndoBringsBackTheTipTheIndexAndTheFiles) {
  struct tc {
    const char* name;
    bool detached;
    bool dirty;
  };
  for (const tc& t : {tc{"branch, local changes", false, true}, tc{"branch, clean tree", false, false},
                      tc{"detached, local changes", true, true}}) {
    SCOPED_TRACE(t.name);
    repo.Git({"checkout", "-q", "main"});
    repo.Git({"reset", "-q", "--hard", repo.Git({"rev-list", "--max-parents=0", "HEAD"}).substr(0, 40)});
    repo.Git({"clean", "-fdq"});
    // The commit the reset leaves: it changes a file, adds one and deletes one.
    repo.Write("a.txt", "second version\n");
    repo.Write("c.txt", "added later\n");
    fs::remove(repo / "b.txt");
    const std::string second = repo.Commit("second");
    if (t.detached) repo.Git({"checkout", "-q", "--detach"});
    if (t.dirty) {
      repo.Write("a.txt", "second version\nedited\n");
      repo.Write("new.txt", "staged new\n");
      repo.Git({"add", "new.txt"});
      repo.Write("c.txt", "staged c\n");
      repo.Git({"add", "c.txt"});
      repo.Write("c.txt", "unstaged c\n");
      repo.Write("u.txt", "untracked\n");
    }
    const std::string branch = repo.Git({"branch", "--show-current"});
    const std::string before = picture();
    auto snap = rewriting->ResetHard(c, id, "HEAD~1");
    ASSERT_OK(snap);
    ASSERT_FALSE(snap->ID.empty());
    ASSERT_NE(repo.Head(), second);
    // The left commit is held by the snapshot while it lives.
    EXPECT_NE(repo.Git({"for-each-ref", "--format=%(objectname)", "refs/fernquill/backup/"}).find(second),
              std::string::npos);
    ASSERT_OK(store->Restore(*svc, c, id, snap->ID));
    EXPECT_EQ(repo.Head(), second);
    EXPECT_EQ(repo.Git({"branch", "--show-current"}), branch);
    EXPECT_EQ(repo.Git({"rev-parse", "refs/heads/main"}).substr(0, 40), second);
    EXPECT_EQ(picture(), before);
    EXPECT_FALSE(fs::exists(tmp.path() / "trash" / (snap->ID + ".json")));
    EXPECT_EQ(repo.Git({"for-each-ref", "refs/fernquill/backup/"}), "");
  }
}

// The work tree comes back as it was even where it differs from what was
// staged: a staged change the file no longer carries stays in the index only,
// and a file staged for deletion is gone again. Both the reset to HEAD and the
// undo of a reset to an older commit.
TEST_F(RecoveryTest, AResetUndoGivesTheWorkTreeItsOwnBytesNotTheStagedOnes) {
  const std::string a = "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\n";
  struct tc {
    const char* name;
    std::function<void()> change;
  };
  const std::vector<tc> cases = {
      {"staged, then changed back",
       [&] {
         repo.Write("a.txt", "staged\n");
         repo.Git({"add", "a.txt"});
         repo.Write("a.txt", a);
       }},
      {"one hunk staged and taken out again, another left unstaged",
       [&] {
         std::string top = a;
         top.replace(0, 3, "ONE");
         repo.Write("a.txt", top);
         repo.Git({"add", "a.txt"});
         std::string bottom = a;
         bottom.replace(bottom.find("ten"), 3, "TEN");
         repo.Write("a.txt", bottom);
       }},
      {"staged for deletion", [&] { repo.Git({"rm", "-q", "b.txt"}); }},
      {"added, staged and edited", [&] {
         repo.Write("n.txt", "staged new\n");
         repo.Git({"add", "n.txt"});
         repo.Write("n.txt", "typed after staging\n");
       }},
  };
  for (const char* target : {"HEAD", "HEAD~1"}) {
    for (const tc& t : cases) {
      SCOPED_TRACE(std::string(t.name) + ", reset to " + target);
      repo.Git({"reset", "-q", "--hard", repo.Git({"rev-list", "--max-parents=0", "HEAD"}).substr(0, 40)});
      repo.Git({"clean", "-fdq"});
      repo.CommitFile("c.txt", "later\n", "later");
      t.change();
      const std::string before = picture();
      auto snap = rewriting->ResetHard(c, id, target);
      ASSERT_OK(snap);
      ASSERT_FALSE(snap->ID.empty());
      ASSERT_OK(store->Restore(*svc, c, id, snap->ID));
      EXPECT_EQ(picture(), before);
    }
  }
}

// The undo moves nothing from anywhere but where the reset left HEAD, and
// never over a change made since to a file the commits differ in.
TEST_F(RecoveryTest, HardResetUndoRefusesOnceHEADOrItsFilesMoved) {
  repo.Write("a.txt", "second version\n");
  const std::string second = repo.Commit("second");
  auto snap = rewriting->ResetHard(c, id, "HEAD~1");
  ASSERT_OK(snap);
  const std::string target = repo.Head();

  const std::string made = repo.CommitFile("d.txt", "made after the reset\n", "after");
  Err moved = store->Restore(*svc, c, id, snap->ID);
  EXPECT_TRUE(apperr::Is(moved, apperr::Kind::GitRestore)) << moved.Text();
  EXPECT_NE(msgOf(moved).find("HEAD moved since the hard reset"), std::string::npos) << msgOf(moved);
  EXPECT_EQ(repo.Head(), made);
  repo.Git({"reset", "-q", "--hard", target});

  repo.Write("a.txt", "typed after the reset\n");
  Err inTheWay = store->Restore(*svc, c, id, snap->ID);
  EXPECT_TRUE(apperr::Is(inTheWay, apperr::Kind::GitRestore)) << inTheWay.Text();
  EXPECT_EQ(repo.Head(), target);
  EXPECT_EQ(repo.Read("a.txt"), "typed after the reset\n");
  EXPECT_TRUE(fs::exists(tmp.path() / "trash" / (snap->ID + ".json")));

  repo.Git({"checkout", "--", "a.txt"});
  ASSERT_OK(store->Restore(*svc, c, id, snap->ID));
  EXPECT_EQ(repo.Head(), second);
  EXPECT_EQ(repo.Read("a.txt"), "second version\n");
}

TEST_F(RecoveryTest, AbortRestoreRefusesAnEditedFile) {
  repo.Write("a.txt", "changed\n");
  auto snap = rewriting->ResetHard(c, id, "HEAD");
  ASSERT_OK(snap);
  repo.Write("a.txt", "edited after\n");
  Err e = store->Restore(*svc, c, id, snap->ID);
  EXPECT_TRUE(apperr::Is(e, apperr::Kind::GitRestore)) << e.Text();
  EXPECT_EQ(repo.Read("a.txt"), "edited after\n");
  // A deleted target does not block.
  fs::remove(repo / "a.txt");
  ASSERT_OK(store->Restore(*svc, c, id, snap->ID));
  EXPECT_EQ(repo.Read("a.txt"), "changed\n");
}

TEST_F(RecoveryTest, DamagedAbortFolderWritesNothingOutside) {
  repo.Write("a.txt", "changed\n");
  auto snap = rewriting->ResetHard(c, id, "HEAD");
  ASSERT_OK(snap);
  const fs::path folder = tmp.path() / "trash" / (snap->ID + ".abort");
  // A record pointing elsewhere, then a tree holding a link that leads out.
  auto text = ReadFile(tmp.path() / "trash" / (snap->ID + ".json"));
  auto m = decodeSnapshotMeta(text);
  ASSERT_OK(m);
  m->ID = snap->ID;
  m->Data = (tmp.path() / "elsewhere").string();
  ASSERT_OK(store->writeSnapshotMeta(*m));
  EXPECT_TRUE(apperr::Is(store->Restore(*svc, c, id, snap->ID), apperr::Kind::GitSnapshot));
  m->Data = folder.string();
  ASSERT_OK(store->writeSnapshotMeta(*m));

  const fs::path outside = tmp.path() / "outside";
  fs::create_directories(outside);
  fs::create_symlink(outside, repo / "escape");
  WriteFile(folder / "escape" / "evil.txt", "x");
  Err e = store->Restore(*svc, c, id, snap->ID);
  EXPECT_TRUE(apperr::Is(e, apperr::Kind::GitSnapshot)) << e.Text();
  EXPECT_FALSE(fs::exists(outside / "evil.txt"));
  fs::remove_all(folder / "escape");
  fs::remove(folder / "expected.json");
  WriteFile(folder / ".git" / "hooks" / "pre-commit", "#!/bin/sh\n");
  EXPECT_TRUE(apperr::Is(store->Restore(*svc, c, id, snap->ID), apperr::Kind::GitSnapshot));
  EXPECT_FALSE(fs::exists(repo / ".git" / "hooks" / "pre-commit"));
}

TEST_F(RecoveryTest, DiscardKindsRoundTrip) {
  struct tc {
    const char* name;
    std::function<void()> setup;
    std::function<Result<model::Snapshot>()> act;
    const char* kind;
    const char* action;
    // A discarded added file comes back as an untracked file: same bytes.
    bool bytesOnly = false;
  };
  const std::vector<tc> cases = {
      {"worktree text", [&] { repo.Write("a.txt", "one\nTWO\nthree\nfour\nfive\nsix\nseven\neight\nnine\nTEN\n"); },
       [&] { return store->Discard(*svc, c, id, "a.txt"); }, "patch", "discard"},
      {"untracked", [&] { repo.Write("u.txt", "new\n"); }, [&] { return store->Discard(*svc, c, id, "u.txt"); },
       "file", "discard-file"},
      {"staged modification",
       [&] {
         repo.Write("b.txt", "staged\n");
         repo.Git({"add", "b.txt"});
       },
       [&] { return store->Discard(*svc, c, id, "b.txt"); }, "patch", "discard"},
      {"staged add",
       [&] {
         repo.Write("added.txt", "added\n");
         repo.Git({"add", "added.txt"});
       },
       [&] { return store->Discard(*svc, c, id, "added.txt"); }, "file", "discard", true},
      {"hunk", [&] { repo.Write("a.txt", "one\nTWO\nthree\nfour\nfive\nsix\nseven\neight\nnine\nTEN\n"); },
       [&] { return store->DiscardHunk(*svc, c, id, "a.txt", 0, ""); }, "patch", "discard-hunk"},
      {"lines", [&] { repo.Write("a.txt", "one\nTWO\nthree\nfour\nfive\nsix\nseven\neight\nnine\nTEN\n"); },
       [&] { return store->DiscardLines(*svc, c, id, "a.txt", 0, {1}, ""); }, "patch", "discard-lines"},
      {"plan lines of untracked", [&] { repo.Write("u2.txt", "x\ny\nz\n"); },
       [&] { return store->DiscardPlan(*svc, c, id, "u2.txt", {{0, {1}}}, ""); }, "patch", "discard-lines"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    repo.Git({"reset", "-q", "--hard"});
    repo.Git({"clean", "-fdq"});
    t.setup();
    const std::string before = picture(false, !t.bytesOnly);
    auto snap = t.act();
    ASSERT_OK(snap);
    EXPECT_EQ(snap->Kind, t.kind);
    EXPECT_EQ(snap->Action, t.action);
    EXPECT_NE(picture(false, !t.bytesOnly), before);
    ASSERT_OK(store->Restore(*svc, c, id, snap->ID));
    EXPECT_EQ(picture(false, !t.bytesOnly), before);
  }
}

// Whole-file discards come back byte for byte whatever the line endings, from
// the work tree and from the index alike.
TEST_F(RecoveryTest, WholeFileDiscardRestoresEveryEndingByteForByte) {
  // Text conversion for the diff must not shape what the snapshot holds.
  repo.Git({"config", "diff.shout.textconv", "sed s/^/converted:/"});
  repo.Write(".gitattributes", "*.conv diff=shout\n");
  struct tc {
    const char* name;
    std::string base, changed;
  };
  const std::vector<tc> cases = {
      {"lf.txt", "1\n2\n3\n4\n5\n6\n7\n8\n", "1\nX\n3\n4\n5\n6\n7\nY\n"},
      {"crlf.txt", "1\r\n2\r\n3\r\n4\r\n", "1\r\nX\r\n3\r\n4\r\nadd\r\n"},
      {"mixed.txt", "1\n2\r\n3\n4\r\n5\n6\n7\n8\n9\n", "1\nX\n3\n4\r\n5\n6\n7\n8\nY\n"},
      {"nonl.txt", "a\nb", "a\nb\nc\r\nd"},
      {"tail.txt", "a\nb\n", "a\nB"},
      {"bin.dat", "\x00\x01\x02\r\n\xff"s, "\x00\x01\x03\n\xfe\x00"s},
      {"text.conv", "one\r\ntwo\n", "one\ntwo\r\n"},
  };
  for (const auto& t : cases) repo.Write(t.name, t.base);
  repo.Commit("endings");
  for (bool staged : {false, true}) {
    for (const auto& t : cases) {
      SCOPED_TRACE(std::string(t.name) + (staged ? " staged" : " work tree"));
      repo.Write(t.name, t.changed);
      if (staged) repo.Git({"add", t.name});
      auto snap = store->Discard(*svc, c, id, t.name);
      ASSERT_OK(snap);
      EXPECT_EQ(repo.Read(t.name), t.base);
      ASSERT_OK(store->Restore(*svc, c, id, snap->ID));
      EXPECT_EQ(repo.Read(t.name), t.changed);
      repo.Git({"checkout", "-q", "HEAD", "--", t.name});
    }
  }
}

TEST_F(RecoveryTest, ZeroContextHunkRestoresInPlace) {
  (void)cfg->Update([](config::Settings& s) -> Err {
    s.Git.DiffContext = 0;
    return nullptr;
  });
  repo.Write("a.txt", "one\nTWO\nthree\nfour\nfive\nsix\nseven\neight\nnine\nTEN\n");
  const std::string before = picture();
  auto snap = store->DiscardHunk(*svc, c, id, "a.txt", 1, "");
  ASSERT_OK(snap);
  EXPECT_EQ(repo.Read("a.txt"), "one\nTWO\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\n");
  ASSERT_OK(store->Restore(*svc, c, id, snap->ID));
  EXPECT_EQ(picture(), before);
}

TEST_F(RecoveryTest, FileRestoreChecksTheRecordedState) {
  repo.Write("u.txt", "mine\n");
  fs::permissions(repo / "u.txt", fs::perms::owner_all);
  auto snap = store->Discard(*svc, c, id, "u.txt");
  ASSERT_OK(snap);
  repo.Write("u.txt", "someone else\n");
  Err e = store->Restore(*svc, c, id, snap->ID);
  ASSERT_TRUE(apperr::Is(e, apperr::Kind::GitRestore));
  EXPECT_EQ(apperr::AsError(e)->Msg, "the file changed since the snapshot was taken");
  fs::remove(repo / "u.txt");
  ASSERT_OK(store->Restore(*svc, c, id, snap->ID));
  EXPECT_EQ(repo.Read("u.txt"), "mine\n");
  EXPECT_EQ(fs::status(repo / "u.txt").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_FALSE(store->Restore(*svc, c, id, snap->ID).ok());
}

TEST_F(RecoveryTest, StaleFingerprintTouchesNothing) {
  repo.Write("a.txt", "one\nTWO\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\n");
  auto r = store->DiscardHunk(*svc, c, id, "a.txt", 0, "0000");
  EXPECT_TRUE(apperr::Is(r.error(), apperr::Kind::GitStale));
  auto none = store->DiscardLines(*svc, c, id, "a.txt", 0, {0}, "");
  EXPECT_TRUE(apperr::Is(none.error(), apperr::Kind::Validation));
  repo.Write("crlf.txt", "a\r\nb\n");
  auto mixed = store->DiscardHunk(*svc, c, id, "crlf.txt", 0, "");
  EXPECT_TRUE(apperr::Is(mixed.error(), apperr::Kind::GitMixedEndings));
  EXPECT_TRUE(store->Snapshots(id)->empty());
  EXPECT_EQ(repo.Read("a.txt"), "one\nTWO\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\n");
}

// A plan discard and a partial stash against the shown diff read the path's
// diff once, as a stage does: the fingerprint that proves it is still the
// shown one comes from the same git process as the patch, unless git's
// configured context differs from the shown one. A stale fingerprint still
// refuses before anything is written.
TEST_F(RecoveryTest, ADiscardOrStashAgainstTheShownDiffReadsItOnce) {
  const std::string base = repo.Read("a.txt");
  const std::string edit = "one\nTWO\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\n";
  struct Case {
    std::string contextConfig;
    bool stash;
    size_t diffs;
  };
  for (const Case& k : std::vector<Case>{{"", false, 1}, {"", true, 1}, {"5", false, 2}, {"5", true, 2}}) {
    SCOPED_TRACE("config " + k.contextConfig + (k.stash ? " stash" : " discard"));
    if (!k.contextConfig.empty()) repo.Git({"config", "diff.context", k.contextConfig});
    repo.Write("a.txt", edit);
    // A fresh service per case: its record of commands holds this case's alone.
    rebuild();
    id = open();
    model::DiffRequest dr;
    dr.RepoID = id;
    dr.Path = "a.txt";
    const std::string shown = changes->Diff(c, dr)->Fingerprint;
    ASSERT_EQ(shown.size(), 64u);
    auto run = [&](const std::string& expected) -> Err {
      if (!k.stash) return store->DiscardPlan(*svc, c, id, "a.txt", {{0, {}}}, expected).error();
      model::StashSelectionRequest req;
      req.Paths = {testsupport::hunks("a.txt", {{0, {}}}, expected)};
      return stashes->StashSelection(c, id, req).error();
    };
    EXPECT_TRUE(apperr::Is(run("0000"), apperr::Kind::GitStale));
    EXPECT_EQ(repo.Read("a.txt"), edit);
    const size_t before = commandsRun(id);
    ASSERT_OK(run(shown));
    EXPECT_EQ(repo.Read("a.txt"), base);
    const auto records = stateOf(id)->recentOutput(0);
    // The partial stash reads the index's diffs for its own steps: only the
    // work tree's diffs of the path count here.
    size_t diffs = 0;
    for (size_t i = before; i < records.size(); ++i) {
      const auto& args = records[i].Args;
      diffs += std::find(args.begin(), args.end(), "diff") != args.end() &&
               std::find(args.begin(), args.end(), "--cached") == args.end();
    }
    EXPECT_EQ(diffs, k.diffs);
  }
}

// The drop hands back the snapshot it took: restoring that one, with other
// snapshots newer in the store, brings the dropped entry back.
TEST_F(RecoveryTest, TheDropReturnsTheSnapshotThatRestoresItsEntry) {
  const std::string oid = stashChange();
  auto dropped = dropNewest();
  ASSERT_OK(dropped);
  EXPECT_EQ(dropped->Kind, "stash");
  ASSERT_FALSE(dropped->ID.empty());
  EXPECT_TRUE(repo.Git({"stash", "list"}).empty());
  repo.Write("a.txt", "later\n");
  repo.Git({"stash", "push", "-q", "-m", "later"});
  ASSERT_OK(dropNewest());
  auto list = store->Snapshots(id);
  ASSERT_OK(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_NE(list->front().ID, dropped->ID) << "the later drop is the store's newest";
  ASSERT_OK(store->Restore(*svc, c, id, dropped->ID));
  EXPECT_EQ(repo.Git({"rev-parse", "stash@{0}"}), oid);
}

TEST_F(RecoveryTest, StashDropAndRestore) {
  const std::string oid = stashChange();
  ASSERT_OK(dropNewest());
  auto list = store->Snapshots(id);
  ASSERT_OK(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front().Kind, "stash");
  EXPECT_EQ(list->front().Path, "On main: keep this");
  ASSERT_OK(store->Restore(*svc, c, id, list->front().ID));
  EXPECT_EQ(repo.Git({"rev-parse", "stash@{0}"}), oid);
}

// A dropped stash is held by nothing in git but the snapshot's ref: the
// service's own gc with an immediate prune must leave the commit restorable,
// and the ref goes once retention has removed the snapshot.
TEST_F(RecoveryTest, DroppedStashSurvivesGCUntilRetentionRemovesItsSnapshot) {
  const std::string oid = stashChange();
  ASSERT_OK(dropNewest());
  auto list = store->Snapshots(id);
  ASSERT_OK(list);
  ASSERT_EQ(list->size(), 1u);
  const std::string snapID = list->front().ID;
  EXPECT_EQ(repo.Git({"rev-parse", *store->stashKeepRef(snapID)}), oid);

  repo.Git({"config", "gc.pruneExpire", "now"});
  ASSERT_OK(repoTools->RunGC(c, id));
  EXPECT_EQ(repo.Try({"cat-file", "-e", base::TrimSpaceCopy(oid)}).Exit, 0) << "gc pruned the snapshot's commit";
  ASSERT_OK(store->Restore(*svc, c, id, snapID));
  EXPECT_EQ(repo.Git({"rev-parse", "stash@{0}"}), oid);

  // Dropped again, then aged past retention: reopening removes the record and
  // then its ref.
  ASSERT_OK(dropNewest());
  list = store->Snapshots(id);
  ASSERT_OK(list);
  ASSERT_EQ(list->size(), 1u);
  auto meta = store->readSnapshot(list->front().ID);
  ASSERT_OK(meta);
  meta->CreatedAt -= std::chrono::hours(48);
  ASSERT_OK(store->writeSnapshotMeta(*meta));
  // A ref whose record is only unreadable stays.
  const std::string damaged = nextSnapshotID();
  repo.Git({"update-ref", *store->stashKeepRef(damaged), base::TrimSpaceCopy(oid)});
  fq::testing::WriteFile(store->snapshotPath(damaged), "{not json");
  ASSERT_EQ(open(), id);
  EXPECT_EQ(repo.Git({"for-each-ref", "--format=%(refname)", "refs/fernquill/stash/"}),
            *store->stashKeepRef(damaged) + "\n");
}

// Profiles share repositories but not stores: a start with another profile
// sweeps none of this profile's refs, whose snapshots stay restorable here,
// and this profile sweeps only its own once their records go.
TEST_F(RecoveryTest, AnotherProfilesStartKeepsThisProfilesSnapshotRefs) {
  fq::testing::GitRepo origin;
  testsupport::addBareOrigin(repo, origin);
  repo.Git({"push", "-q", "origin", "HEAD:refs/heads/gone"});
  repo.Git({"fetch", "-q", "origin"});
  origin.Git({"branch", "-D", "gone"});
  ASSERT_OK(sync->PruneRemote(c, id, "origin"));
  const std::string oid = stashChange();
  ASSERT_OK(dropNewest());
  auto mine = store->Snapshots(id);
  ASSERT_OK(mine);
  ASSERT_EQ(mine->size(), 2u);
  // A ref named the way stores did before they had ids: no store can tell
  // whether a record it cannot see still needs it.
  const std::string older = "refs/fernquill/removed/" + nextSnapshotID() + "/remotes/origin/old";
  repo.Git({"update-ref", older, "HEAD"});
  const std::string kept = repo.Git({"for-each-ref", "--format=%(refname)", "refs/fernquill/"});
  ASSERT_EQ(std::count(kept.begin(), kept.end(), '\n'), 3);

  auto other = std::make_shared<Recovery>((tmp.path() / "other" / "trash").string(),
                                          (tmp.path() / "other" / "journal").string(), logging::Logger{});
  ASSERT_TRUE(other->storeID().ok());
  EXPECT_NE(*other->storeID(), *store->storeID());
  recovery = other;
  rebuild();
  ASSERT_EQ(open(), id);
  EXPECT_EQ(repo.Git({"for-each-ref", "--format=%(refname)", "refs/fernquill/"}), kept);

  recovery = store;
  rebuild();
  ASSERT_EQ(open(), id);
  for (const auto& snap : *mine) ASSERT_OK(store->Restore(*svc, c, id, snap.ID));
  EXPECT_EQ(repo.Git({"rev-parse", "stash@{0}"}), oid);
  EXPECT_EQ(repo.Try({"rev-parse", "--verify", "-q", "refs/remotes/origin/gone"}).Exit, 0);
  ASSERT_EQ(open(), id);
  EXPECT_EQ(repo.Git({"for-each-ref", "--format=%(refname)", "refs/fernquill/"}), older + "\n");
}

// A prune deletes remote-tracking refs that may be the only refs holding
// their commits: exactly those the prune names are recorded, survive gc and
// come back; refs the prune leaves and local branches are untouched.
TEST_F(RecoveryTest, PrunedRemoteRefsSurviveGCAndComeBack) {
  fq::testing::GitRepo origin;
  testsupport::addBareOrigin(repo, origin);
  repo.Git({"switch", "-q", "-c", "feat"});
  repo.Git({"push", "-q", "-u", "origin", "feat"});
  repo.Git({"switch", "-q", "-c", "other"});
  const std::string lone = repo.CommitFile("o.txt", "o\n", "only on other");
  repo.Git({"push", "-q", "origin", "other"});
  repo.Git({"switch", "-q", "main"});
  repo.Git({"branch", "-D", "other"});
  origin.Git({"branch", "-D", "feat", "other"});
  const std::string before = repo.Git({"for-each-ref", "--format=%(refname) %(objectname)", "refs/remotes/"});

  ASSERT_OK(sync->PruneRemote(c, id, "origin"));
  EXPECT_EQ(repo.Git({"for-each-ref", "--format=%(refname)", "refs/remotes/"}), "refs/remotes/origin/main\n");
  EXPECT_EQ(repo.Git({"for-each-ref", "--format=%(refname)", "refs/heads/"}), "refs/heads/feat\nrefs/heads/main\n");
  auto list = store->Snapshots(id);
  ASSERT_OK(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front().Kind, "refs");
  EXPECT_EQ(list->front().Files, 2);
  auto detail = store->SnapshotDetail(id, list->front().ID);
  ASSERT_OK(detail);
  EXPECT_EQ(detail->Paths, (std::vector<std::string>{"refs/remotes/origin/feat", "refs/remotes/origin/other"}));

  repo.Git({"reflog", "expire", "--expire=now", "--all"});
  repo.Git({"config", "gc.pruneExpire", "now"});
  ASSERT_OK(repoTools->RunGC(c, id));
  EXPECT_EQ(repo.Try({"cat-file", "-e", lone}).Exit, 0) << "gc pruned the only copy of a pruned ref's commit";
  ASSERT_OK(store->Restore(*svc, c, id, list->front().ID));
  EXPECT_EQ(repo.Git({"for-each-ref", "--format=%(refname) %(objectname)", "refs/remotes/"}), before);
  EXPECT_EQ(repo.Git({"for-each-ref", "refs/fernquill/"}), "");

  // Pruned again, then one ref fetched anew at another value: the restore
  // refuses and changes nothing; a nothing-to-prune run records nothing.
  ASSERT_OK(sync->PruneRemote(c, id, "origin"));
  list = store->Snapshots(id);
  ASSERT_OK(list);
  ASSERT_EQ(list->size(), 1u);
  repo.CommitFile("m.txt", "m\n", "moved on");
  repo.Git({"update-ref", "refs/remotes/origin/feat", "HEAD"});
  const std::string moved = repo.Git({"for-each-ref", "--format=%(refname) %(objectname)", "refs/remotes/"});
  EXPECT_TRUE(apperr::Is(store->Restore(*svc, c, id, list->front().ID), apperr::Kind::GitSnapshot));
  EXPECT_EQ(repo.Git({"for-each-ref", "--format=%(refname) %(objectname)", "refs/remotes/"}), moved);
  repo.Git({"update-ref", "-d", "refs/remotes/origin/feat"});
  ASSERT_OK(sync->PruneRemote(c, id, "origin"));
  list = store->Snapshots(id);
  ASSERT_OK(list);
  EXPECT_EQ(list->size(), 1u);

  // Once retention removes the record, its keep refs go at the next open.
  ASSERT_OK(store->DeleteSnapshot(id, list->front().ID));
  ASSERT_EQ(open(), id);
  EXPECT_EQ(repo.Git({"for-each-ref", "refs/fernquill/"}), "");
}

TEST_F(RecoveryTest, ForcePushRoundTrip) {
  fq::testing::GitRepo remote;
  remote.InitBare();
  repo.Git({"remote", "add", "origin", remote.Str()});
  repo.Git({"push", "-q", "-u", "origin", "main"});
  const std::string old = repo.Head();
  repo.Git({"commit", "-q", "--amend", "-m", "rewritten"});
  auto st = stateOf(id);
  auto snap = store->snapshotForcePush(c, *st, id, "origin", "main");
  ASSERT_OK(snap);
  ASSERT_EQ(snap->Kind, "ref");
  repo.Git({"push", "-q", "--force", "origin", "main"});
  ASSERT_OK(store->Restore(*svc, c, id, snap->ID));
  EXPECT_EQ(remote.Git({"rev-parse", "main"}), old + "\n");
  EXPECT_EQ(repo.Try({"rev-parse", "--verify", *store->backupRef(snap->ID)}).Exit, 128);
  EXPECT_EQ(repo.Git({"for-each-ref", "refs/fernquill/"}), "");

  // A store that cannot write leaves no backup ref behind.
  repo.Git({"commit", "-q", "--amend", "-m", "again"});
  WriteFile(tmp.path() / "blocked", "");
  Recovery broken((tmp.path() / "blocked" / "trash").string(), (tmp.path() / "j").string(), logging::Logger{});
  EXPECT_TRUE(apperr::Is(broken.snapshotForcePush(c, *st, id, "origin", "main").error(), apperr::Kind::GitSnapshot));
  EXPECT_EQ(repo.Git({"for-each-ref", "refs/fernquill/"}), "");

  snapshotMeta bad;
  bad.ID = "99";
  bad.RepoID = id;
  bad.Kind = "ref";
  bad.Path = "--upload-pack=x/main";
  bad.Data = std::string(40, 'a');
  bad.Expected = std::string(40, 'b');
  ASSERT_OK(store->writeSnapshotMeta(bad));
  EXPECT_EQ(apperr::AsError(store->Restore(*svc, c, id, "99"))->Msg, "unknown remote branch");
}

TEST_F(RecoveryTest, SkippedStagedDiffKeepsTheSnapshot) {
  repo.Write("b.txt", "staged\n");
  repo.Git({"add", "b.txt"});
  repo.Write("b.txt", "worktree\n");
  auto snap = rewriting->ResetHard(c, id, "HEAD");
  ASSERT_OK(snap);
  // The index moved on, and the work tree does not hold the staged change.
  repo.Write("b.txt", "other\n");
  repo.Git({"add", "b.txt"});
  repo.Write("b.txt", "bee\n");
  ASSERT_OK(store->Restore(*svc, c, id, snap->ID));
  EXPECT_EQ(repo.Read("b.txt"), "worktree\n");
  EXPECT_TRUE(fs::exists(tmp.path() / "trash" / (snap->ID + ".json")));
  EXPECT_TRUE(fs::exists(tmp.path() / "trash" / (snap->ID + ".abort") / "index.patch"));
}

TEST_F(RecoveryTest, MergeAbortRoundTrip) {
  repo.Git({"switch", "-q", "-c", "side"});
  repo.CommitFile("a.txt", "side\n", "side");
  repo.Git({"switch", "-q", "main"});
  repo.CommitFile("a.txt", "main\n", "main");
  repo.Write("notes.txt", "untracked notes\n");
  EXPECT_NE(repo.Try({"merge", "side"}).Exit, 0);
  const std::string conflicted = repo.Read("a.txt");
  auto snap = operations->AbortOperation(c, id);
  ASSERT_OK(snap);
  ASSERT_FALSE(snap->ID.empty());
  EXPECT_EQ(snap->Path, "fernquill: abort merge");
  const fs::path folder = tmp.path() / "trash" / (snap->ID + ".abort");
  auto states = ReadFile(folder / "expected.json");
  EXPECT_NE(states.find("\"a.txt\":\"sha256:"), std::string::npos) << states;
  EXPECT_EQ(repo.Read("a.txt"), "main\n");
  ASSERT_OK(store->Restore(*svc, c, id, snap->ID));
  EXPECT_EQ(repo.Read("a.txt"), conflicted);
  EXPECT_EQ(repo.Read("notes.txt"), "untracked notes\n");
  EXPECT_FALSE(fs::exists(folder));
}

// Names in the snapshot folder, temporaries included.
std::vector<std::string> trashEntries(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The disk fills up at every write of a single-file discard in turn: the
// discard either fails before the file is touched and leaves nothing in the
// store, or succeeds with a listed snapshot that holds the file's bytes.
TEST_F(RecoveryTest, SingleFileDiscardsLoseNothingOnAFullDisk) {
  struct tc {
    const char* name;
    std::function<void()> setup;
    const char* path;
    // The recorded state is known before the file goes, so the restore works
    // whatever write failed.
    bool restores;
  };
  const std::string binary("\x00\x01\x02\xff", 4);
  repo.Write("img.bin", binary);
  repo.Commit("binary");
  const std::vector<tc> cases = {
      {"untracked", [&] { repo.Write("u.txt", "only copy\n"); }, "u.txt", true},
      {"staged add",
       [&] {
         repo.Write("added.txt", "added\n");
         repo.Git({"add", "added.txt"});
       },
       "added.txt", true},
      {"binary work tree", [&] { repo.Write("img.bin", std::string("\x00\x09\x08", 3)); }, "img.bin", true},
      {"binary staged",
       [&] {
         repo.Write("img.bin", std::string("\x00\x07", 2));
         repo.Git({"add", "img.bin"});
       },
       "img.bin", false},
  };
  const fs::path trash = tmp.path() / "trash";
  for (const auto& t : cases) {
    for (int nth = 1; nth <= 4; ++nth) {
      SCOPED_TRACE(std::string(t.name) + ", disk full from write " + std::to_string(nth));
      repo.Git({"reset", "-q", "--hard"});
      repo.Git({"clean", "-fdq"});
      fs::remove_all(trash);
      t.setup();
      const std::string original = repo.Read(t.path);
      const std::string before = picture(false);
      Result<model::Snapshot> snap = model::Snapshot{};
      {
        config::ScopedWriteFault full(nth, trash.string());
        snap = store->Discard(*svc, c, id, t.path);
      }
      if (!snap.ok()) {
        EXPECT_TRUE(apperr::Is(snap.error(), apperr::Kind::GitSnapshot)) << snap.error().Text();
        EXPECT_EQ(picture(false), before);
        EXPECT_EQ(trashEntries(trash), std::vector<std::string>{}) << "a refused snapshot leaves nothing";
        continue;
      }
      auto list = store->Snapshots(id);
      ASSERT_OK(list);
      ASSERT_EQ(list->size(), 1u);
      EXPECT_EQ(ReadFile(trash / (snap->ID + ".file")), original);
      EXPECT_EQ(trashEntries(trash), (std::vector<std::string>{snap->ID + ".file", snap->ID + ".json"}));
      if (!t.restores) continue;
      ASSERT_OK(store->Restore(*svc, c, id, snap->ID));
      EXPECT_EQ(repo.Read(t.path), original);
    }
  }
}

// The disk fills up at every write of a hard reset and of a clean in turn:
// either nothing was touched and nothing is left in the store, or the
// snapshot restores the work tree as it was.
TEST_F(RecoveryTest, HardResetAndCleanRestoreAfterAFullDisk) {
  struct tc {
    const char* name;
    std::function<Result<model::Snapshot>()> act;
  };
  const std::vector<tc> cases = {
      {"hard reset", [&] { return rewriting->ResetHard(c, id, "HEAD"); }},
      {"clean",
       [&]() -> Result<model::Snapshot> {
         model::Snapshot snap;
         int count = 0;
         if (Err e = repoTools->CleanUntracked(c, id, snap, count)) return e;
         return snap;
       }},
  };
  const fs::path trash = tmp.path() / "trash";
  for (const auto& t : cases) {
    for (int nth = 1; nth <= 7; ++nth) {
      SCOPED_TRACE(std::string(t.name) + ", disk full from write " + std::to_string(nth));
      repo.Git({"reset", "-q", "--hard"});
      repo.Git({"clean", "-fdq"});
      fs::remove_all(trash);
      repo.Write("a.txt", "changed\n");
      repo.Write("u1.txt", "untracked one\n");
      repo.Write("dir/u2.txt", "untracked two\n");
      const std::string before = picture();
      Result<model::Snapshot> snap = model::Snapshot{};
      {
        config::ScopedWriteFault full(nth, trash.string());
        snap = t.act();
      }
      if (!snap.ok()) {
        EXPECT_TRUE(apperr::Is(snap.error(), apperr::Kind::GitSnapshot)) << snap.error().Text();
        EXPECT_EQ(picture(), before);
        EXPECT_EQ(trashEntries(trash), std::vector<std::string>{});
        continue;
      }
      ASSERT_FALSE(snap->ID.empty());
      EXPECT_NE(picture(), before);
      ASSERT_OK(store->Restore(*svc, c, id, snap->ID));
      EXPECT_EQ(picture(), before);
    }
  }
}

// A state file torn by an older version (a full disk while it was written)
// no longer locks the copies away.
TEST_F(RecoveryTest, TornAbortStateFileStillRestores) {
  repo.Write("u.txt", "untracked\n");
  model::Snapshot snap;
  int count = 0;
  ASSERT_OK(repoTools->CleanUntracked(c, id, snap, count));
  const fs::path folder = tmp.path() / "trash" / (snap.ID + ".abort");
  WriteFile(folder / "expected.json", "{\"u.txt\":\"sha");
  WriteFile(folder / ".expected.json-Ab12Cd.tmp", "{\"u.txt\":");
  ASSERT_OK(store->Restore(*svc, c, id, snap.ID));
  EXPECT_EQ(repo.Read("u.txt"), "untracked\n");
  EXPECT_FALSE(fs::exists(repo / ".expected.json-Ab12Cd.tmp"));
}

// A child process runs a batch discard and is killed with SIGKILL at a chosen
// point; afterwards every file is either untouched or comes back byte for
// byte from the batch snapshot.
TEST_F(RecoveryTest, BatchDiscardSurvivesSigkill) {
  for (int killAt : {0, 1, 3, 6}) {
    SCOPED_TRACE("kill after journal write " + std::to_string(killAt));
    repo.Git({"reset", "-q", "--hard"});
    repo.Git({"clean", "-fdq"});
    for (const auto& s : store->Snapshots(id).value_or({})) (void)store->DeleteSnapshot(id, s.ID);
    std::vector<std::string> paths = {"a.txt", "b.txt", "run.sh", "u1.txt", "u2.txt"};
    std::map<std::string, std::string> original;
    repo.Write("a.txt", "A changed\n");
    repo.Write("b.txt", "B changed\n");
    repo.Git({"add", "b.txt"});
    repo.Write("run.sh", "#!/bin/sh\nexit 1\n");
    repo.Write("u1.txt", "untracked one\n");
    repo.Write("u2.txt", std::string("bin\0ary", 7));
    for (const auto& p : paths) original[p] = repo.Read(p);

    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int writes = 0;
      store->afterJournalWrite = [&](const model::BatchJournal&) {
        if (++writes > killAt) ::raise(SIGKILL);
      };
      (void)changes->BatchDiscard(c, id, paths);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    EXPECT_EQ(killed, killAt < 6);

    // The restarted program: a fresh service over the same store.
    rebuild();
    id = open();
    auto pending = store->PendingBatch(id);
    ASSERT_OK(pending);
    EXPECT_EQ(pending->Pending, killed);
    if (pending->Pending) {
      EXPECT_EQ(pending->Journal.Done(), killAt);
    }
    auto list = store->Snapshots(id);
    ASSERT_OK(list);
    ASSERT_EQ(list->size(), 1u);
    for (const auto& p : paths) {
      if (fs::exists(repo / p) && repo.Read(p) == original[p]) continue;
      // Changed: the snapshot must hold the original bytes.
      const fs::path saved = tmp.path() / "trash" / (list->front().ID + ".abort") / p;
      ASSERT_TRUE(fs::exists(saved)) << p;
      EXPECT_EQ(ReadFile(saved), original[p]) << p;
    }
    ASSERT_OK(store->Restore(*svc, c, id, list->front().ID));
    for (const auto& p : paths) EXPECT_EQ(repo.Read(p), original[p]) << p;
    ASSERT_OK(store->ClearBatchJournal(id));
  }
}

}  // namespace
}  // namespace fq::service
