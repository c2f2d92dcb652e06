// Tests of repository sessions and the recent list against real repositories.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "service/assembly/fixture_test.h"

namespace fq::service {
namespace {

namespace fs = std::filesystem;
using testsupport::ServiceTest;

// Drives the services through a fixture whose key/value store lets a test set the stored text and
// make reads or writes fail. One group opens repositories and checks ids, the command ring, path
// confinement, refused values, activation and git detection. The recent-list group reads results
// back both through the services and from the raw stored text, which pins the format. The last
// test does without the fixture, to show what happens when there is no store.
class ReposTest : public ServiceTest {};

TEST_F(ReposTest, OpenShapes) {
  repo.CommitFile("a.txt", "a\n", "first");
  fs::create_directories(repo / "sub/deeper");
  repo.Write("sub/deeper/f.txt", "x");

  // Ids are resolved paths, so the expected value is made canonical too; a temporary folder
  // reached through a symbolic link would otherwise not compare equal.
  const std::string root = fs::canonical(repo.Root()).string();
  // The spaces around the path must be trimmed by the open.
  auto top = repositories->Open(c, "  " + repo.Str() + "  ");
  ASSERT_OK(top);
  EXPECT_EQ(top->ID, root);
  EXPECT_EQ(top->GitRoot, root);
  EXPECT_EQ(top->Branch, "main");
  EXPECT_FALSE(top->Head.empty());
  EXPECT_FALSE(top->Detached);
  EXPECT_FALSE(top->GitVersion.empty());

  // A subfolder keeps its own id and Root, while GitRoot names the top folder. One git repository
  // can therefore be open under two ids.
  auto sub = repositories->Open(c, (repo / "sub").string());
  ASSERT_OK(sub);
  EXPECT_EQ(sub->ID, root + "/sub");
  EXPECT_EQ(sub->Root, sub->ID);
  EXPECT_EQ(sub->GitRoot, root);
  EXPECT_EQ(sub->Name, "sub");

  // A file names its repository's top folder.
  auto file = repositories->Open(c, (repo / "sub/deeper/f.txt").string());
  ASSERT_OK(file);
  EXPECT_EQ(file->ID, root);

  // Outside any repository, a file opens the folder that holds it. The session exists, but its
  // GitDir is empty and hasGit is false.
  fq::testing::TempDir plain;
  fq::testing::WriteFile(plain / "note.txt", "n");
  auto folder = repositories->Open(c, (plain / "note.txt").string());
  ASSERT_OK(folder);
  EXPECT_EQ(folder->ID, fs::canonical(plain.path()).string());
  EXPECT_EQ(folder->GitDir, "");
  EXPECT_FALSE(stateOf(folder->ID)->hasGit());
}

// Blank and missing paths fail with different kinds, and the missing one must leave no state
// behind.
TEST_F(ReposTest, OpenFailures) {
  auto blank = repositories->Open(c, "   ");
  EXPECT_TRUE(apperr::Is(blank.error(), apperr::Kind::Validation));
  auto missing = repositories->Open(c, (tmp.path() / "nope").string());
  EXPECT_TRUE(apperr::Is(missing.error(), apperr::Kind::NotFound));
  EXPECT_TRUE(apperr::Is(svc->state((tmp.path() / "nope").string()).error(), apperr::Kind::GitNotRepo));

  // An open cancelled once the repository is registered keeps it registered
  // and recorded.
  auto cc = ctx::WithCancel(c);
  // The cancel is tied to a store read. Recording an open reads the recent list, so the context
  // ends in the middle of the open rather than before it.
  kv->onGet = [cc] { cc.Cancel(); };
  auto r = repositories->Open(cc, repo.Str());
  kv->onGet = nullptr;
  // The open reports Cancelled, yet the state and the recent entry below must both be there.
  EXPECT_TRUE(apperr::Is(r.error(), apperr::Kind::Cancelled));
  const std::string id = fs::canonical(repo.Root()).string();
  EXPECT_OK(svc->state(id));
  auto recent = repositories->Recent(c);
  ASSERT_OK(recent);
  ASSERT_EQ(recent->size(), 1u);
  EXPECT_EQ((*recent)[0].Path, id);
}

// Two windows share one list of opened repositories: the catalogue sees the
// top folder of one opened from inside it, until the last window closes it.
TEST_F(ReposTest, OpenedRepositoriesAreAnnouncedUntilTheirLastWindowCloses) {
  repo.CommitFile("a.txt", "a\n", "first");
  fs::create_directories(repo / "sub");
  const std::string root = fs::canonical(repo.Root()).string();
  auto opened = std::make_shared<OpenedRepos>();
  GitDeps deps;
  // The shared list is the only link between the two Git objects, each of which has its own map.
  // No store is set, so nothing is recorded as recent.
  deps.opened = opened;
  auto one = NewGitAreas(std::make_shared<Git>(cfg, deps, logging::Logger{}));
  auto two = NewGitAreas(std::make_shared<Git>(cfg, deps, logging::Logger{}));
  // The first window announces /sub and the top folder, the second only the top folder. The top
  // folder is then held twice.
  ASSERT_OK(one.Repositories->Open(c, root + "/sub"));
  ASSERT_OK(two.Repositories->Open(c, root));
  EXPECT_TRUE(opened->Has(root));
  EXPECT_TRUE(opened->Has(root + "/sub"));
  // Closing the first window removes /sub and one of the two holds on the top folder, which stays
  // listed until the second window closes.
  one.Git->Close();
  EXPECT_TRUE(opened->Has(root));
  EXPECT_FALSE(opened->Has(root + "/sub"));
  two.Git->Close();
  EXPECT_FALSE(opened->Has(root));
}

// With no working tree, the git root and the git folder are the same and the runner gets no
// WorkTree. Status still has to succeed and say that the repository is bare.
TEST_F(ReposTest, BareRepository) {
  fq::testing::GitRepo bare;
  bare.InitBare();
  auto r = repositories->Open(c, bare.Str());
  ASSERT_OK(r);
  EXPECT_TRUE(r->Bare);
  EXPECT_EQ(r->GitRoot, r->GitDir);
  auto st = stateOf(r->ID);
  EXPECT_TRUE(st->runner.WorkTree.empty());
  auto w = changes->Status(c, r->ID);
  ASSERT_OK(w);
  EXPECT_TRUE(w->Bare);
}

TEST_F(ReposTest, ReopenEmptiesTheRingAndRingKeepsTheNewest) {
  repo.CommitFile("a.txt", "a\n", "first");
  const std::string id = open();
  auto st = stateOf(id);
  // The loop number is the last argument, so every record tells which call made it. The results
  // are dropped, since only the records matter.
  for (int i = 0; i < 150; ++i) (void)st->runner.Output(c, {"rev-parse", "--verify", "-q", std::to_string(i)});
  auto all = repositories->Output(c, id, 0);
  ASSERT_OK(all);
  // Of the calls 0 to 149 the ring keeps the last hundred, 50 to 149, oldest first.
  ASSERT_EQ(all->size(), 100u);
  EXPECT_EQ(all->back().Args.back(), "149");
  EXPECT_EQ(all->front().Args.back(), "50");
  auto five = repositories->Output(c, id, 5);
  ASSERT_OK(five);
  ASSERT_EQ(five->size(), 5u);
  // The newest five are 145 to 149, still in the order they ran.
  EXPECT_EQ((*five)[0].Args.back(), "145");

  // Commands of an ended context leave no record.
  auto ended = ctx::WithCancel(c);
  ended.Cancel();
  (void)st->runner.Output(ended, {"status"});
  // Asks for one record: had the cancelled status been recorded, it would be here in place of 149.
  EXPECT_EQ(repositories->Output(c, id, 1)->back().Args.back(), "149");

  // The reopen's ring holds only what the reopen ran itself (its status).
  open();
  // The ring need not be empty after the reopen, so the test looks for the --verify argument that
  // only the loop above used.
  auto after = repositories->Output(c, id, 0);
  ASSERT_OK(after);
  for (const auto& r : *after)
    EXPECT_EQ(std::find(r.Args.begin(), r.Args.end(), "--verify"), r.Args.end()) << "a record from before the reopen";
  // The lookup does not trim ids, so the added space makes this one unknown.
  EXPECT_TRUE(apperr::Is(repositories->Output(c, id + " ", 0).error(), apperr::Kind::GitNotRepo));
}

// A state with nothing but a Root will do, because worktreePath works on the text of the paths and
// does not touch the disk.
TEST_F(ReposTest, WorktreePathConfinement) {
  repoState st;
  st.repo.Root = "/r/repo";
  struct Case {
    std::string in;
    std::string want;  // "" means refused
    std::string msg;
  } cases[] = {
      {"a/b.txt", "/r/repo/a/b.txt", ""},
      {" a/./b ", "/r/repo/a/b", ""},
      {"a/..", "/r/repo", ""},
      {"../x", "", "path escapes the repository"},
      {"a/../../x", "", "path escapes the repository"},
      {"/etc/passwd", "/r/repo/etc/passwd", ""},
      {"  ", "", "missing path"},
  };
  for (const auto& k : cases) {
    auto r = worktreePath(st, k.in);
    // A blank path and an escaping one share the Validation kind, so the message is compared to
    // tell them apart.
    if (k.want.empty()) {
      ASSERT_FALSE(r.ok()) << k.in;
      EXPECT_EQ(apperr::AsError(r.error())->Msg, k.msg) << k.in;
      continue;
    }
    ASSERT_OK(r);
    EXPECT_EQ(*r, k.want) << k.in;
  }
}

// A refused value is refused whatever the repository's state: these checks
// come before the lookup, so a repository that is not open answers with the
// value's error, and only well-formed values reach the lookup.
TEST_F(ReposTest, ValuesAreRefusedBeforeTheRepositoryIsLookedUp) {
  // Not opened by the test, so a case that gets past its value checks ends in git_not_repo. The
  // code thus shows how far each call came.
  const std::string gone = "/not/open";
  // Some methods return a plain Err and others a Result. The choice has to be made at compile
  // time, since an Err has no ok() or error() to call; a successful Result becomes a null Err.
  auto err = [](auto&& r) -> Err {
    if constexpr (std::is_same_v<std::decay_t<decltype(r)>, Err>) {
      return r;
    } else {
      return r.ok() ? Err{} : r.error();
    }
  };
  // Built outside the table because the case captures it by reference. The padded branch shows
  // that trimming comes before the option check.
  model::HistoryRequest page;
  page.RepoID = gone;
  page.Branch = " --all ";
  // A default approval is enough, as both cases that pass it are refused for a blank tag or
  // remote.
  const model::PushApproval approval;
  struct Case {
    const char* name;
    std::function<Err()> run;
    std::string msg;  // empty: the lookup's own refusal
    // Only the option given as an address has a code of its own; the other refused values use this
    // default.
    std::string code = "validation";
  };
  // Pairs of cases fix the order of the checks. Renaming "-a" to nothing answers that the name is
  // invalid, not that one is missing, because the first argument is judged completely before the
  // second. Cases without a message carry a value that is either good or ignored, such as a base
  // when rebasing from the root. The squash of "a" and " a " counts as one commit once trimmed.
  const std::vector<Case> cases = {
      {"remote without a name", [&] { return sync->Remote(c, {gone, " ", "https://h/x", false}); },
       "remote name is required"},
      {"remote with an option as address", [&] { return sync->Remote(c, {gone, "up", "--upload-pack=x", false}); },
       "an address cannot begin with \"-\"", "git_remote_option"},
      {"remote removal reads no address", [&] { return sync->Remote(c, {gone, "up", "--x", true}); }, ""},
      {"remote rename from an option to nothing", [&] { return sync->RenameRemote(c, gone, "-a", ""); },
       "invalid remote name"},
      {"remote rename to nothing", [&] { return sync->RenameRemote(c, gone, "a", " "); },
       "remote names are required"},
      {"remote rename of good names", [&] { return sync->RenameRemote(c, gone, "a", "b"); }, ""},
      {"containing an option", [&] { return err(history->ContainingBranches(c, gone, "--all")); }, "invalid commit"},
      {"tag named like an option", [&] { return history->Tag(c, {gone, "-f", "", "", false, false, false}); },
       "invalid tag name"},
      {"tag on an option", [&] { return history->Tag(c, {gone, "v1", " --x", "", false, false, false}); },
       "invalid revision"},
      {"tag rename from an option to nothing", [&] { return history->RenameTag(c, gone, "-a", ""); }, "invalid tag name"},
      {"release notes of an option", [&] { return err(history->ReleaseNotes(c, gone, "--all")); }, "invalid revision"},
      {"push of no tag", [&] { return sync->PushTag(c, gone, " ", "origin", approval); }, "missing tag"},
      {"push of tags to no remote", [&] { return sync->PushAllTags(c, gone, " ", approval); }, "missing remote"},
      {"remote tag delete on an option", [&] { return sync->DeleteRemoteTag(c, gone, "v1", "-o"); },
       "invalid remote name"},
      {"verify an option", [&] { return err(history->VerifyTag(c, gone, "--x")); }, "invalid tag name"},
      {"blame of no path", [&] { return err(repoTools->Blame(c, gone, " ", false, false)); }, "missing path"},
      {"history of an option", [&] { return err(history->History(c, page)); }, "invalid branch"},
      {"detail of an option", [&] { return err(history->CommitDetailWhitespace(c, gone, "--all", false)); },
       "invalid revision"},
      {"compare with an option", [&] { return err(history->CompareCommits(c, gone, "main", "-x")); },
       "invalid revision"},
      {"conflict info of no path", [&] { return err(operations->ConflictInfo(c, gone, " ")); }, "missing path"},
      {"squash of an option", [&] { return err(rewriting->SquashCommits(c, gone, {"-x", "y"})); }, "invalid commit"},
      {"squash of one commit", [&] { return err(rewriting->SquashCommits(c, gone, {"a", " a "})); },
       "need at least two commits"},
      {"rebase onto an option", [&] { return rewriting->StartInteractiveRebase(c, gone, "-x", false); },
       "invalid rebase base"},
      {"rebase of the root takes no base", [&] { return rewriting->StartInteractiveRebase(c, gone, "-x", true); }, ""},
  };
  for (const Case& k : cases) {
    Err e = k.run();
    // An empty message stands for the lookup's refusal, so the code expected is git_not_repo and
    // the text is not compared.
    EXPECT_EQ(apperr::CodeOf(e), k.msg.empty() ? "git_not_repo" : k.code) << k.name;
    if (!k.msg.empty()) {
      EXPECT_EQ(testsupport::msgOf(e), k.msg) << k.name;
    }
  }
}

// Goes through an id that is not open, an open one and the empty id that stops the watch. The
// second Close must cope with having nothing left to release.
TEST_F(ReposTest, ActivateAndClose) {
  const std::string id = open();
  repositories->Activate("/not/open");
  repositories->Activate(id);
  repositories->Activate("");
  svc->Close();
  EXPECT_TRUE(apperr::Is(svc->state(id).error(), apperr::Kind::GitNotRepo));
  svc->Close();
}

TEST_F(ReposTest, BinaryCacheFollowsTheSetting) {
  auto first = svc->binary(c);
  ASSERT_OK(first);
  // Changing the setting makes the cached entry unfit, so the next call has to detect again.
  auto [s, err] = cfg->Update([](config::Settings& st) {
    st.Git.Binary = "/nonexistent/git";
    return Err();
  });
  (void)s;
  (void)err;
  // A preferred path that does not work falls through to another candidate.
  auto second = svc->binary(c);
  ASSERT_OK(second);
  // The path is the same as before because the broken preference is passed over.
  EXPECT_EQ(second->Path, first->Path);
  // A blank path is not an error here but asks for general detection.
  auto probe = svc->DetectBinary(c, "  ");
  ASSERT_OK(probe);
  EXPECT_FALSE(probe->Version.empty());
}

TEST_F(ReposTest, DetectBinaryTestsOnlyTheTypedPath) {
  fq::testing::TempDir dir;
  // The stream is a temporary that closes at the end of its statement, so the text is on file
  // before the permissions change and before anything runs it. Linux refuses to run a file still
  // open for writing.
  auto write = [&](const std::string& name, const std::string& body, fs::perms perms) {
    const fs::path p = dir / name;
    std::ofstream(p) << body;
    fs::permissions(p, perms);
    return p.string();
  };
  const auto exec = fs::perms::owner_all;
  // A script that prints a version line passes for git. Its made-up version and its path show that
  // the answer came from this file and not from an installed git.
  const std::string fake = write("fake-git", "#!/bin/sh\necho 'git version 2.99.1'\n", exec);
  struct Case {
    std::string path;
    // The cases follow the order of the checks: missing or relative, then not runnable, then run
    // but not git. The file named plain has no execute bit at all, so it fails whichever user runs
    // the test. Of the last two refusals, one script exits normally without a version and the
    // other exits with 3.
    std::optional<apperr::Kind> code;  // empty: found, as that path
  } cases[] = {
      {(dir / "none").string(), apperr::Kind::GitBinaryMissing},
      {"git", apperr::Kind::GitBinaryMissing},
      {dir.str(), apperr::Kind::GitBinaryNotExecutable},
      {write("plain", "#!/bin/sh\necho 'git version 2.99.1'\n", fs::perms::owner_read), apperr::Kind::GitBinaryNotExecutable},
      {write("other", "#!/bin/sh\necho hello\n", exec), apperr::Kind::GitBinaryNotGit},
      {write("failing", "#!/bin/sh\nexit 3\n", exec), apperr::Kind::GitBinaryNotGit},
      {"  " + fake + " ", std::nullopt},
  };
  for (const Case& k : cases) {
    auto got = svc->DetectBinary(c, k.path);
    if (!k.code) {
      ASSERT_OK(got);
      // The path comes back without the spaces that were typed around it.
      EXPECT_EQ(got->Path, fake);
      EXPECT_EQ(got->Version, "2.99.1");
      continue;
    }
    // The text after the assertion is built only when it fails, which is when got holds a value,
    // so reading its Path is valid.
    ASSERT_FALSE(got.ok()) << k.path << " found " << got->Path;
    EXPECT_TRUE(apperr::Is(got.error(), *k.code)) << k.path << ": " << got.error().Text();
  }
}

// [SECTION] recent list

class RecentTest : public ServiceTest {};

TEST_F(RecentTest, OpenRecordsMovesAndCaps) {
  EXPECT_TRUE(repositories->Recent(c)->empty());
  // Holds the folders until the test ends; canonical throws for a path that no longer exists.
  std::vector<std::unique_ptr<fq::testing::TempDir>> dirs;
  for (int i = 0; i < 11; ++i) {
    dirs.push_back(std::make_unique<fq::testing::TempDir>());
    open(dirs.back()->str());
  }
  auto list = repositories->Recent(c);
  ASSERT_OK(list);
  // Eleven opens against a cap of ten: the newest, number 10, is first, number 1 is last and
  // number 0 has dropped out.
  ASSERT_EQ(list->size(), 10u);
  EXPECT_EQ((*list)[0].Path, fs::canonical(dirs[10]->path()).string());
  EXPECT_EQ((*list)[9].Path, fs::canonical(dirs[1]->path()).string());

  // Number 5 is still in the list, so opening it again moves it to the front and the count stays
  // at ten.
  open(dirs[5]->str());
  list = repositories->Recent(c);
  ASSERT_EQ(list->size(), 10u);
  EXPECT_EQ((*list)[0].Path, fs::canonical(dirs[5]->path()).string());
  // Plain folders carry no branch, and the key is left out.
  EXPECT_EQ(kv->values["git.recent"].find("\"branch\""), std::string::npos);
}

TEST_F(RecentTest, StoredValueReading) {
  // Text that does not parse reads as an empty list without an error, so the open below writes a
  // new list in its place.
  kv->values["git.recent"] = "{not json";
  EXPECT_TRUE(repositories->Recent(c)->empty());
  const std::string id = open();
  auto list = repositories->Recent(c);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].Branch, "main");
  // Finding the prefix at position 0 is a starts-with test. It relies on the encoder keeping the
  // path as the first key.
  EXPECT_EQ(kv->values["git.recent"].rfind("[{\"path\":", 0), 0u);

  // Keys in any case, foreign keys ignored, sorted newest first.
  kv->values["git.recent"] =
      R"([{"PATH":"/a","name":"a","openedAt":"2024-01-01T00:00:00Z","x":"y"},)"
      R"({"path":"/b","Name":"b","openedAt":"2024-03-01T00:00:00.5Z"}])";
  // /b is stored second but was opened in March, after /a in January, so it must come first. Its
  // half second checks that fractions are read.
  list = repositories->Recent(c);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].Path, "/b");
  EXPECT_EQ((*list)[1].Path, "/a");

  // Forgetting an unknown path succeeds and removes nothing, but still writes the list back.
  ASSERT_OK(repositories->ForgetRecent(c, "/zzz"));
  EXPECT_EQ(repositories->Recent(c)->size(), 2u);
  EXPECT_EQ(kv->values["git.recent"].rfind("[{\"path\":\"/b\"", 0), 0u);  // rewritten in sorted order
  // The padded path is trimmed before it is compared, so it removes /b and leaves /a.
  ASSERT_OK(repositories->ForgetRecent(c, " /b "));
  EXPECT_EQ(repositories->Recent(c)->size(), 1u);
  EXPECT_TRUE(apperr::Is(repositories->ForgetRecent(c, " "), apperr::Kind::Validation));
  ASSERT_OK(repositories->ClearRecent(c));
  EXPECT_EQ(kv->values["git.recent"], "[]");
  EXPECT_TRUE(repositories->Recent(c)->empty());
  (void)id;
}

TEST_F(RecentTest, UnreadableListIsNeverReplaced) {
  kv->values["git.recent"] = R"([{"path":"/keep","name":"keep","openedAt":"2024-01-01T00:00:00Z"}])";
  // The read now returns an error, unlike the unparsable text in the test before. Remembering must
  // stop there, while the open itself still succeeds.
  kv->failGet = true;
  open();
  kv->failGet = false;
  auto list = repositories->Recent(c);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].Path, "/keep");
  // Both calls pass the store's own error on, so the kind is Database and not Internal.
  kv->failGet = true;
  EXPECT_TRUE(apperr::Is(repositories->Recent(c).error(), apperr::Kind::Database));
  EXPECT_TRUE(apperr::Is(repositories->ForgetRecent(c, "/keep"), apperr::Kind::Database));
  kv->failGet = false;
  // A failed write is wrapped, which turns the kind into Internal.
  kv->failSet = true;
  EXPECT_TRUE(apperr::Is(repositories->ClearRecent(c), apperr::Kind::Internal));
}

// [SECTION] unsent commit messages

TEST_F(RecentTest, CommitDraftsArePerPathAndBlankForgets) {
  // A path without a draft is no error but gives an empty message.
  auto none = repositories->CommitDraft(c, "/a");
  ASSERT_OK(none);
  EXPECT_EQ(*none, "");
  // Kept untrimmed, found by the trimmed path, apart from other paths.
  ASSERT_OK(repositories->SaveCommitDraft(c, " /a ", "  Fix the parser\n\nbody\n"));
  ASSERT_OK(repositories->SaveCommitDraft(c, "/b", "other"));
  EXPECT_EQ(*repositories->CommitDraft(c, "/a"), "  Fix the parser\n\nbody\n");
  EXPECT_EQ(*repositories->CommitDraft(c, "/b"), "other");
  // A blank message is stored as an empty value and must leave the draft of /b alone.
  ASSERT_OK(repositories->SaveCommitDraft(c, "/a", " \n\t"));
  EXPECT_EQ(*repositories->CommitDraft(c, "/a"), "");
  EXPECT_EQ(*repositories->CommitDraft(c, "/b"), "other");
  // The recent list's key is a different one.
  EXPECT_EQ(kv->values.count("git.recent"), 0u);

  EXPECT_TRUE(apperr::Is(repositories->SaveCommitDraft(c, " ", "x"), apperr::Kind::Validation));
  EXPECT_TRUE(apperr::Is(repositories->CommitDraft(c, "").error(), apperr::Kind::Validation));
  kv->failSet = true;
  EXPECT_TRUE(apperr::Is(repositories->SaveCommitDraft(c, "/b", "lost?"), apperr::Kind::Internal));
  kv->failSet = false;
  // The failed save must leave the earlier draft readable.
  EXPECT_EQ(*repositories->CommitDraft(c, "/b"), "other");
  kv->failGet = true;
  // Unlike the recent list, a failed draft read is wrapped as Internal.
  EXPECT_TRUE(apperr::Is(repositories->CommitDraft(c, "/b").error(), apperr::Kind::Internal));
}

// A plain test, since the fixture would bring a store. Git is built with neither settings nor
// dependencies.
TEST(RecentNoDB, EverythingIsANoOp) {
  Repositories svc(std::make_shared<Git>(nullptr, GitDeps{}, logging::Logger{}));
  auto c = ctx::Background();
  EXPECT_TRUE(svc.Recent(c)->empty());
  // A blank path is accepted here, though it is a Validation error with a store, because
  // ForgetRecent looks for the store first.
  EXPECT_OK(svc.ForgetRecent(c, " "));
  EXPECT_OK(svc.ClearRecent(c));
  EXPECT_EQ(*svc.CommitDraft(c, "/a"), "");
  EXPECT_OK(svc.SaveCommitDraft(c, "/a", "x"));
}

}  // namespace
}  // namespace fq::service
