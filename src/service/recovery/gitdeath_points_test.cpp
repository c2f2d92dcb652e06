// Each destructive action whose git alone dies, or finds the disk full, at each of git's own write points:
// reopened the way the program opens a repository, nothing is left locked and the action's snapshot gives
// back everything it promised. The points are found by a first run that counts them; `make test` tries each
// action's first, middle and last point, FQ_GITDEATH_ALL_POINTS=1 every one of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <set>

#include "base/text.h"
#include "service/assembly/fixture_test.h"
#include "service/recovery/snapfs.h"
#include "service/recovery/snapshots.h"
#include "testing/gitfault.h"

namespace fq::service {
namespace gitdeath_points {

namespace fs = std::filesystem;
using fq::testing::GitFault;

// What the runs of one action and one kind of failure came to.
struct Tally {
  int runs = 0, notHappened = 0, restored = 0, lost = 0, locked = 0;
  std::string line(const std::string& what) const {
    return what + ": " + std::to_string(runs) + " runs, " + std::to_string(notHappened) + " not happened, " +
           std::to_string(restored) + " restored, " + std::to_string(lost) + " lost, " + std::to_string(locked) +
           " with a lock left";
  }
};

// The locks a git leaves in the repository, relative to its work tree.
std::vector<std::string> locksIn(const fs::path& root) {
  std::vector<std::string> files, out;
  (void)snapfs::walkFiles(root.string(), files);
  for (const auto& f : files) {
    if (base::HasSuffix(f, ".lock") && !base::HasPrefix(f, ".git/objects/")) out.push_back(f);
  }
  return out;
}

// The lines of each picture the other lacks, for a failure's message.
std::string differingLines(const std::string& want, const std::string& got) {
  auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    for (const auto l : base::Split(text, '\n')) out.emplace_back(l);
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto a = lines(want), b = lines(got);
  std::vector<std::string> gone, extra;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(gone));
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(extra));
  std::string out;
  for (const auto& l : gone) out += "- " + l + "\n";
  for (const auto& l : extra) out += "+ " + l + "\n";
  return out;
}

// One destructive action: the state it starts from (made once), what of the
// repository its snapshot must give back, and the action itself.
struct Action {
  std::string name;
  std::function<void()> setup;
  std::function<std::string()> picture;
  std::function<Err()> act;
};

class GitDeathPointsTest : public testsupport::StoreTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    repo.Git({"config", "--global", "protocol.file.allow", "always"});
    repo.Write("small.txt", "small\n");
    repo.Write("a.txt", testsupport::numbered(60));
    repo.Commit("base");
  }

  Err errOf(const auto& r) { return r.ok() ? Err() : r.error(); }

  // Everything a user sees of the repository's work: both diffs, the stash
  // list with each entry's patch, the refs (the program's own keep refs
  // aside), and every work-tree file.
  std::string whole() {
    return picture() + '\0' + repo.Git({"for-each-ref", "--format=%(refname) %(objectname)", "refs/heads/",
                                         "refs/tags/", "refs/remotes/", "refs/stash"});
  }

  // The bytes of the named files (a missing one as such).
  std::string bytesOf(const std::vector<std::string>& paths) {
    std::string out;
    for (const auto& p : paths) out += p + '\0' + (fs::exists(repo / p) ? repo.Read(p) : "(missing)") + '\0';
    return out;
  }

  Action action(const std::string& name) {
    if (name == "discard-file") {
      return {name, [&] { repo.Write("a.txt", testsupport::numbered(60, {{3, "three"}, {50, "fifty"}})); },
              [&] { return whole(); }, [&] { return errOf(store->Discard(*svc, c, id, "a.txt")); }};
    }
    if (name == "discard-all") {
      return {name,
              [&] {
                repo.Write("a.txt", testsupport::numbered(60, {{3, "three"}}));
                repo.Write("new.txt", "new\n");
                repo.Write("dir/deep.txt", "deep\n");
              },
              [&] { return whole(); },
              [&] { return errOf(changes->BatchDiscard(c, id, {"a.txt", "dir/deep.txt", "new.txt"})); }};
    }
    if (name == "discard-hunk" || name == "discard-lines") {
      const bool lines = name == "discard-lines";
      return {name, [&] { repo.Write("a.txt", testsupport::numbered(60, {{3, "three"}, {50, "fifty"}})); },
              [&] { return whole(); },
              [&, lines] {
                return lines ? errOf(store->DiscardLines(*svc, c, id, "a.txt", 0, {2, 3}, ""))
                             : errOf(store->DiscardHunk(*svc, c, id, "a.txt", 0, ""));
              }};
    }
    if (name == "reset-hard") {
      return {name,
              [&] {
                repo.CommitFile("b.txt", "b\n", "second");
                repo.Write("a.txt", testsupport::numbered(60, {{3, "three"}}));
                repo.Write("small.txt", "staged\n");
                repo.Git({"add", "small.txt"});
              },
              [&] { return whole(); }, [&] { return errOf(rewriting->ResetHard(c, id, "HEAD~1")); }};
    }
    if (name == "stash-partial") {
      return {name,
              [&] {
                repo.Write("a.txt", testsupport::numbered(60, {{2, "two"}, {55, "fifty-five"}}));
                repo.Write("small.txt", "changed small\n");
              },
              // The entry a stash that went through keeps is no loss.
              [&] { return repo.Git({"diff"}) + '\0' + repo.Git({"diff", "--cached"}) + '\0' + fileStates(); },
              [&] {
                model::StashSelectionRequest req;
                req.Paths = {testsupport::whole("small.txt"), testsupport::hunks("a.txt", {{0, {}}})};
                return errOf(stashes->StashSelection(c, id, req));
              }};
    }
    if (name == "stash-drop") {
      return {name,
              [&] {
                repo.Write("small.txt", "older\n");
                repo.Git({"stash", "push", "-q", "-m", "older"});
                repo.Write("small.txt", "dropped\n");
                repo.Git({"stash", "push", "-q", "-m", "dropped"});
              },
              [&] { return whole(); }, [&] { return errOf(stashes->DropStash(c, id, "stash@{0}")); }};
    }
    if (name == "tag-delete" || name == "branch-delete") {
      const bool tag = name == "tag-delete";
      return {name,
              [&] {
                repo.Git({"tag", "-a", "-m", "release one", "v1"});
                repo.Git({"checkout", "-q", "-b", "topic"});
                repo.CommitFile("t.txt", "topic\n", "topic only");
                repo.Git({"checkout", "-q", "main"});
                repo.Git({"pack-refs", "--all"});
                repo.Git({"update-ref", "refs/heads/topic", "refs/heads/topic"});
              },
              [&] { return whole(); },
              [&, tag] {
                if (tag) {
                  model::TagRequest req;
                  req.RepoID = id;
                  req.Name = "v1";
                  req.Delete = true;
                  return history->Tag(c, req);
                }
                model::BranchRequest req;
                req.RepoID = id;
                req.Name = "topic";
                req.Delete = true;
                req.Force = true;
                return history->Branch(c, req);
              }};
    }
    if (name == "remote-prune") {
      return {name,
              [&] {
                testsupport::addBareOrigin(repo, origin);
                std::string update, gone;
                for (int i = 1; i <= 4; ++i) {
                  update += "create refs/heads/b" + std::to_string(i) + " HEAD\n";
                  gone += "delete refs/heads/b" + std::to_string(i) + "\n";
                }
                origin.Try({"update-ref", "--stdin"}, update);
                repo.Git({"fetch", "-q", "origin"});
                repo.Git({"pack-refs", "--all"});
                // One loose, the rest packed: git takes both kinds of ref apart.
                repo.Git({"update-ref", "refs/remotes/origin/b4", "refs/remotes/origin/b4"});
                origin.Try({"update-ref", "--stdin"}, gone);
              },
              [&] { return whole(); }, [&] { return sync->PruneRemote(c, id, "origin"); }};
    }
    if (name == "remove-submodule") {
      return {name,
              [&] {
                lib.Init();
                lib.CommitFile("s.txt", "v1\n", "lib one");
                lib.CommitFile("deep/kept.txt", "kept\n", "deep");
                repo.Git({"submodule", "add", "-q", "file://" + lib.Str(), "sub"});
                repo.Git({"commit", "-qm", "add sub"});
                repo.Write("sub/s.txt", "edited\n");
                repo.Write("sub/notes.txt", "untracked\n");
              },
              [&] {
                // The folder and the registration may be gone until the restore.
                return repo.Git({"status", "--porcelain", "--ignored"}) + '\0' + repo.Git({"ls-files", "-s"}) + '\0' +
                       bytesOf({".gitmodules"}) + repo.Try({"config", "--get", "submodule.sub.url"}).Stdout + '\0' +
                       repo.Try({"status", "--porcelain", "--ignored"}, {}, repo / "sub").Stdout + '\0' + fileStates();
              },
              [&] { return repoTools->RemoveSubmodule(c, id, "sub", /*force=*/true); }};
    }
    if (name == "sparse-set") {
      // What git does not hold: the untracked and ignored files of the folder
      // the cone leaves (git brings the tracked ones back itself).
      return {name,
              [&] {
                repo.Write(".gitignore", "*.log\n");
                repo.Write("docs/a.md", "a\n");
                repo.Write("src/b.c", "b\n");
                repo.Write("src/c.c", "c\n");
                repo.Commit("folders");
                repo.Write("src/notes.txt", "notes\n");
                repo.Write("src/build.log", "log\n");
              },
              [&] { return bytesOf({"src/notes.txt", "src/build.log", "docs/a.md"}); },
              [&] { return errOf(repoTools->SetSparseCheckout(c, id, {"docs"}, true)); }};
    }
    ADD_FAILURE() << "no action " << name;
    return {};
  }

  // The repository back as the action's setup left it, a store and journals
  // with nothing in them, and the program started over it.
  void startFromPristine() {
    fs::remove_all(repo.Root());
    fs::copy(pristine.path() / "repo", repo.Root(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    for (const auto& s : store->Snapshots(id).value_or({})) (void)store->DeleteSnapshot(id, s.ID);
    std::error_code ec;
    for (const auto& j : fs::directory_iterator(tmp.path() / "journal", ec)) fs::remove_all(j.path(), ec);
    rebuild();
    id = open();
  }

  // One run with the fault armed at `m`. Returns the points passed when counting.
  std::vector<std::string> runOnce(const Action& a, GitFault::Moment m, Tally& t) {
    startFromPristine();
    const std::string before = a.picture();
    fault.Arm(m);
    Err e = a.act();
    const bool fired = fault.Fired();
    std::vector<std::string> points = fault.Points();
    fault.Disarm();
    if (m.what == GitFault::Do::Count) {
      EXPECT_OK(e);
      return points;
    }
    ++t.runs;
    if (!fired) {
      ++t.notHappened;
      return {};
    }
    EXPECT_TRUE(fq::testing::WaitUntil([&] { return !fq::testing::GitRunsBelow(repo.Str()); }));
    // Reopened: the program starts again, as after a crash of its own.
    rebuild();
    id = open();
    const auto locks = locksIn(repo.Root());
    EXPECT_TRUE(locks.empty()) << "left after the reopen: " << base::Join(locks, ", ");
    if (!locks.empty()) ++t.locked;
    if (a.picture() != before) {
      auto snaps = store->Snapshots(id);
      EXPECT_OK(snaps);
      // Newest first: each restore undoes the later of two.
      for (const auto& s : snaps.value_or({})) {
        SCOPED_TRACE("restoring " + s.Action);
        EXPECT_OK(changes->RestoreSnapshot(c, id, s.ID));
      }
    }
    const std::string after = a.picture();
    const bool back = after == before;
    EXPECT_TRUE(back) << "not given back; the action said: " << (e ? e.Text() : "nothing") << "\n"
                      << differingLines(before, after);
    back ? ++t.restored : ++t.lost;
    return {};
  }

  std::string id;
  fq::testing::GitRepo origin, lib;
  fq::testing::TempDir pristine;
  GitFault fault;
};

// The points the sweep tries out of `n`: every one in the long mode, else
// the first, the middle and the last.
std::vector<long long> pointsToTry(long long n) {
  const char* all = std::getenv("FQ_GITDEATH_ALL_POINTS");
  std::set<long long> out;
  if (all && *all && std::string(all) != "0") {
    for (long long i = 1; i <= n; ++i) out.insert(i);
  } else if (n > 0) {
    out = {1, (n + 1) / 2, n};
  }
  return {out.begin(), out.end()};
}

TEST_P(GitDeathPointsTest, NothingIsLostOrLeftLockedWhereverGitStops) {
  const Action a = action(GetParam());
  ASSERT_TRUE(a.act);
  a.setup();
  fs::copy(repo.Root(), pristine.path() / "repo", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  id = open();
  Tally none;
  const auto points = runOnce(a, {GitFault::On::Point, "", 0, GitFault::Do::Count}, none);
  ASSERT_FALSE(points.empty()) << "the action's git wrote nothing";
  if (std::getenv("FQ_GITDEATH_LIST_POINTS")) {
    for (size_t i = 0; i < points.size(); ++i) std::cout << a.name << " " << i + 1 << " " << points[i] << "\n";
  }
  const auto tried = pointsToTry(static_cast<long long>(points.size()));
  for (const auto what : {GitFault::Do::Kill, GitFault::Do::NoSpace}) {
    const char* how = what == GitFault::Do::Kill ? "git killed" : "disk full";
    Tally t;
    for (const long long p : tried) {
      SCOPED_TRACE(std::string(how) + " at point " + std::to_string(p) + " of " + std::to_string(points.size()) +
                   ": " + points[p - 1]);
      runOnce(a, {GitFault::On::Point, "", p, what}, t);
    }
    std::cout << t.line(a.name + ", " + how) << "\n";
    EXPECT_EQ(t.lost, 0);
    EXPECT_EQ(t.locked, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Actions, GitDeathPointsTest,
                         ::testing::Values("discard-file", "discard-all", "discard-hunk", "discard-lines",
                                           "reset-hard", "stash-partial", "stash-drop", "tag-delete",
                                           "branch-delete", "remote-prune", "remove-submodule", "sparse-set"),
                         [](const auto& info) {
                           std::string n = info.param;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

}  // namespace gitdeath_points
}  // namespace fq::service
