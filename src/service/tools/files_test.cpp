// The Files service over real repositories: codes and ops for repositories
// that are not open, bare or plain folders, the preview windows, the quick
// cache and the mutations' error records.
#include "service/tools/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/os.h"
#include "files/files.h"
#include "platform/tool.h"
#include "service/assembly/fixture_test.h"
#include "service/core/git.h"
#include "service/repositories/repositories.h"
#include "testing/gitrepo.h"
#include "testing/testing.h"

namespace fq::service {
namespace {

// Runs the service against real temporary repositories and checks the code and operation of each
// error as well as the effect on disk. Two fixtures share the work: FilesService builds a Git
// object with empty dependencies for reads, the cache and error records, and FilesDeleteTest uses
// a snapshot store to check what a delete saves and what a restore brings back. A repository has
// to be opened before its id is accepted, so most tests start with open and pass the id it
// returns. The helper here asserts that a record exists before it reads its fields.
void expectCode(const Err& e, std::string_view code, std::string_view op) {
  const auto* rec = apperr::AsError(e);
  ASSERT_NE(rec, nullptr) << e.Text();
  EXPECT_EQ(rec->Code, code) << e.Text();
  EXPECT_EQ(rec->Op, op) << e.Text();
}

// Files and the open helper share one Git object, and that is how an id opened here is known to
// the service under test.
class FilesService : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.Init();
    repo.CommitFile("src/main.c", "int main(void) { return 0; }\n", "first");
    cfg = std::make_shared<config::Store>((tmp.path() / "settings.json").string(), logging::Logger{});
    git = std::make_shared<Git>(cfg, GitDeps{}, logging::Logger{});
    files = std::make_shared<Files>(git, logging::Logger{});
  }
  void TearDown() override { git->Close(); }
  // Registers the path with the shared Git object and returns the id for later calls. On failure
  // it records a test failure and returns an empty id.
  std::string open(const std::string& path) {
    auto r = Repositories(git).Open(c, path);
    EXPECT_TRUE(r.ok()) << r.error().Text();
    return r.ok() ? r->ID : std::string();
  }

  ctx::Context c = ctx::Background();
  fq::testing::TempDir tmp;
  fq::testing::GitRepo repo;
  std::shared_ptr<config::Store> cfg;
  std::shared_ptr<Git> git;
  std::shared_ptr<Files> files;
};

// Each row goes through filesError alone, with no repository. The wrapped row shows that an error
// is recognised inside a chain, and the two lstat and open rows show that the same error type gets
// its code from errno.
TEST(FilesError, CodesInOrder) {
  struct {
    Err failure;
    const char* code;
  } cases[] = {
      {ctx::Canceled(), "cancelled"},
      {ctx::DeadlineExceeded(), "cancelled"},
      {Wrap("x", files::ErrOutsideRepository), "files_outside"},
      {files::ErrInsideGit, "files_outside"},
      {files::ErrPathExists, "files_exists"},
      {files::ErrPathNotFound, "not_found"},
      {base::NewPathError("lstat", "/x", ENOENT), "not_found"},
      {files::ErrPasteTooLarge, "files_too_large"},
      {files::ErrInvalidPath, "validation"},
      {files::ErrIsFolder, "files_folder"},  // an uninitialised submodule listed as a file
      {base::NewPathError("open", "/x", EACCES), "files"},
  };
  for (const auto& c : cases) {
    Err e = filesError("files.test", c.failure);
    expectCode(e, c.code, "files.test");
    // The record has no message of its own, so its text is just the operation followed by the
    // cause.
    EXPECT_EQ(e.Text(), "files.test: " + c.failure.Text());
  }
  // No failure in gives no failure out, so filesError can be called on a result without a check
  // first.
  EXPECT_FALSE(filesError("files.test", nullptr));
  Err already = apperr::New(apperr::Kind::GitBare, "files.root", "bare repository");
  // The text has no "files.list" in it, which shows that the wrapped record came back as it was
  // and not inside a second one.
  EXPECT_EQ(filesError("files.list", Wrap("ctx", already)).Text(), Wrap("ctx", already).Text());
}

// The path stands in for an id although nothing was opened, so the state lookup fails before any
// argument is looked at. That is why made-up names such as "a" are enough here.
TEST_F(FilesService, RepositoryNotOpen) {
  std::vector<std::string> made;
  const std::string id = repo.Str();
  auto notOpen = [](const Err& e) {
    const auto* rec = apperr::AsError(e);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->Code, "git_not_repo");
    EXPECT_EQ(rec->Msg, "repository is not open");
  };
  notOpen(files->List(c, id, "").error());
  notOpen(files->Preview(c, id, "src/main.c", 0).error());
  notOpen(files->RepoPreview(c, id, "src/main.c", 0).error());
  notOpen(files->QuickFiles(c, id).error());
  notOpen(files->Search(c, {id, "main", false, false, false, 0}).error());
  notOpen(files->Create(c, id, "x", false));
  notOpen(files->Rename(c, id, "a", "b").error());
  notOpen(files->Copy(c, id, {"a"}, "", made));
  notOpen(files->Move(c, id, {"a"}, "", made));
  notOpen(files->Delete(c, id, {"a"}));
  notOpen(files->Import(c, id, {"/tmp"}, "", made));
  notOpen(files->WriteFile(c, id, "", "a", "x").error());
  // Highlight takes no repository id. It needs only a path for the language and the lines
  // themselves, and returns one token list per line.
  auto [lang, spans] = files->Highlight(c, "a.c", {"int x;"});
  EXPECT_EQ(lang, "C");
  EXPECT_EQ(spans.size(), 1u);
  // Two spaces are trimmed to an empty id, which is rejected before the lookup.
  expectCode(files->QuickFiles(c, "  ").error(), "validation", "files.quick");
  auto stopped = ctx::WithCancel(c);
  stopped.Cancel();
  // The id is still not open, yet the code is cancelled: the context is checked before the
  // repository.
  expectCode(files->QuickFiles(stopped, id).error(), "cancelled", "files.quick");
}

// The operation tells which check refused the call. Those that go through root report
// "files.root", while RepoPreview and the quick list check for themselves and report their own
// names.
TEST_F(FilesService, BareRepository) {
  fq::testing::GitRepo bare;
  bare.InitBare();
  const std::string id = open(bare.Str());
  std::vector<std::string> made;
  expectCode(files->List(c, id, "").error(), "git_bare", "files.root");
  expectCode(files->Preview(c, id, "x", 0).error(), "git_bare", "files.root");
  expectCode(files->Search(c, {id, "x", true, false, false, 0}).error(), "git_bare", "files.root");
  expectCode(files->Create(c, id, "x", false), "git_bare", "files.root");
  expectCode(files->Delete(c, id, {"x"}), "git_bare", "files.root");
  expectCode(files->RepoPreview(c, id, "x", 0).error(), "git_bare", "files.repo-preview");
  expectCode(files->QuickFiles(c, id).error(), "git_bare", "files.quick");
}

// Listing, previewing and creating work without git. The quick list is refused by the service
// itself, and the search fails only once git runs.
TEST_F(FilesService, PlainFolder) {
  fq::testing::TempDir plain;
  fq::testing::WriteFile(plain / "notes.md", "# notes\n");
  const std::string id = open(plain.str());
  auto l = files->List(c, id, "");
  ASSERT_OK(l);
  ASSERT_EQ(l->Entries.size(), 1u);
  EXPECT_EQ(l->Entries[0].Path, "notes.md");
  auto p = files->Preview(c, id, "notes.md", 0);
  ASSERT_OK(p);
  EXPECT_EQ(p->Language, "Markdown");
  // A preview names the language and leaves the tokens empty; Highlight is the call that produces
  // them.
  EXPECT_TRUE(p->Tokens.empty());
  EXPECT_OK(files->Create(c, id, "new.txt", false));
  auto q = files->QuickFiles(c, id);
  expectCode(q.error(), "git_not_repo", "files.quick");
  EXPECT_EQ(apperr::AsError(q.error())->Msg, "repository is not a Git work tree");
  auto s = files->Search(c, {id, "notes", true, false, false, 0});
  expectCode(s.error(), "files_search", "files.search");
  // The text has to carry the cause from the git child behind the service's own code.
  EXPECT_NE(s.error().Text().find("git search: "), std::string::npos) << s.error().Text();
}

TEST_F(FilesService, PreviewsAndSubfolders) {
  std::string big;
  // The 3000 lines come to 28893 bytes, below both the 5000-line and the 512 KiB limit, so the
  // first preview can hold the whole file.
  for (int i = 1; i <= 3000; ++i) big += "line " + std::to_string(i) + "\n";
  repo.Write("src/big.txt", big);
  repo.Write("src/logo.png", "\x89PNG");
  const std::string top = open(repo.Str());
  auto head = files->Preview(c, top, "src/big.txt", 0);
  ASSERT_OK(head);
  EXPECT_EQ(head->Lines.size(), 3000u);
  EXPECT_EQ(head->Language, "");
  auto window = files->Preview(c, top, "src/big.txt", 1000);
  ASSERT_OK(window);
  EXPECT_EQ(window->StartLine, 900);
  EXPECT_EQ(window->Lines.size(), 600u);
  EXPECT_TRUE(window->Truncated);
  auto code = files->Preview(c, top, "src/main.c", 0);
  ASSERT_OK(code);
  EXPECT_EQ(code->Language, "C");
  auto img = files->Preview(c, top, "src/logo.png", 0);
  ASSERT_OK(img);
  EXPECT_TRUE(img->Binary);
  // An image name does not give a language, because binary content skips that step.
  EXPECT_EQ(img->Language, "");
  // A submodule that was never checked out is an empty folder the list shows
  // as a file: its preview says so, not that a value is wrong.
  std::filesystem::create_directories(repo.Root() / "lib/dep");
  expectCode(files->Preview(c, top, "lib/dep", 0).error(), "files_folder", "files.preview");

  // A window that opened a subfolder addresses files from there; quick open
  // and the automation server from the top.
  const std::string sub = open((repo.Root() / "src").string());
  ASSERT_OK(files->Preview(c, sub, "main.c", 0));
  // Inside the window on src this path would mean src/src/main.c, which does not exist.
  expectCode(files->Preview(c, sub, "src/main.c", 0).error(), "not_found", "files.preview");
  ASSERT_OK(files->RepoPreview(c, sub, "src/main.c", 0));
  // Even with paths counted from the repository's top, a step above it is refused.
  expectCode(files->RepoPreview(c, sub, "../x", 0).error(), "files_outside", "files.repo-preview");
  auto hits = files->Search(c, {sub, "main", false, false, false, 0});
  ASSERT_OK(hits);
  ASSERT_EQ(hits->Matches.size(), 1u);
  // The hit is relative to the opened folder: "main.c" and not "src/main.c".
  EXPECT_EQ(hits->Matches[0].Path, "main.c");
  // A blank query is a success without matches, while the unclosed group below is an error from
  // the search.
  auto blank = files->Search(c, {sub, "  ", true, false, false, 0});
  ASSERT_OK(blank);
  EXPECT_TRUE(blank->Matches.empty());
  expectCode(files->Search(c, {sub, "(", true, true, false, 0}).error(), "files_search", "files.search");
}

// Counts real git listings and moves the cache clock by hand, so expiry is tested without waiting.
// The times used are 2.9 seconds for a hit and 3.1 seconds for a miss.
TEST_F(FilesService, QuickFilesCachedForThreeSeconds) {
  // A git that counts its listings and hands everything to the real one.
  const auto script = tmp.path() / "git-counting";
  const auto log = tmp.path() / "runs.log";
  // The real git is looked up now and its path written into the script, so the script does not
  // depend on finding git again when it runs.
  const std::string real = platform::LookPath("git");
  ASSERT_FALSE(real.empty());
  // Only calls whose arguments contain ls-files add a line to the log. All calls then hand their
  // arguments and exit status over to the real git through exec.
  fq::testing::WriteFile(script, "#!/bin/sh\ncase \"$*\" in *ls-files*) echo run >> '" + log.string() +
                                     "';; esac\nexec '" + real + "' \"$@\"\n");
  // The script has to be executable before the settings name it as the git binary.
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  ASSERT_OK(cfg->Update([&](config::Settings& s) {
                 s.Git.Binary = script.string();
                 return Err();
               }).second);
  auto runs = [&] {
    struct stat st {};
    // The log does not exist until the first listing, so a failed stat counts as zero runs.
    if (::stat(log.c_str(), &st) != 0) return 0;
    // Each run appends "run" and a newline, four bytes, so a log of 8 bytes means two listings.
    return static_cast<int>(fq::testing::ReadFile(log).size() / 4);
  };
  auto clock = std::chrono::steady_clock::now();
  // The clock is captured by reference, so adding to the local variable ages the cache entries.
  files->now = [&] { return clock; };
  const std::string id = open(repo.Str());

  auto first = files->QuickFiles(c, id);
  ASSERT_OK(first);
  EXPECT_EQ(*first, std::vector<std::string>{"src/main.c"});
  EXPECT_EQ(runs(), 1);
  // Changes the returned list to prove that callers get a copy: the next call must still give the
  // single tracked file.
  first->push_back("changed by the caller");
  clock += std::chrono::milliseconds(2900);
  // The spaces around the id must not lead to a second cache entry, so the run count stays at one.
  auto cached = files->QuickFiles(c, " " + id + " ");
  ASSERT_OK(cached);
  EXPECT_EQ(*cached, std::vector<std::string>{"src/main.c"});
  EXPECT_EQ(runs(), 1);
  // 2900 plus 200 milliseconds is 3100, past the limit of 3000, so git is asked again.
  clock += std::chrono::milliseconds(200);
  ASSERT_OK(files->QuickFiles(c, id));
  EXPECT_EQ(runs(), 2);
  files->InvalidateQuickFiles(id);
  ASSERT_OK(files->QuickFiles(c, id));
  EXPECT_EQ(runs(), 3);
  // The empty id clears the whole cache, so this repository is listed once more.
  files->InvalidateQuickFiles("");
  ASSERT_OK(files->QuickFiles(c, id));
  EXPECT_EQ(runs(), 4);
  // Changes through the service do not touch the cache.
  ASSERT_OK(files->Create(c, id, "fresh.txt", false));
  // The clock has not moved since the last listing, so the old list is served without "fresh.txt".
  EXPECT_EQ(*files->QuickFiles(c, id), std::vector<std::string>{"src/main.c"});
}

// Checks the error records together with what is left on disk and in the list of made paths after
// a failure.
TEST_F(FilesService, MutationsReturnTheirCodes) {
  repo.Write("a.txt", "a");
  repo.Write("c.txt", "c");
  repo.Write("dest/a.txt", "taken");
  const std::string id = open(repo.Str());
  std::vector<std::string> made;
  Err e = files->Copy(c, id, {"a.txt", "missing.txt", "c.txt"}, "", made);
  expectCode(e, "not_found", "files.copy");
  // The first source is copied under a free name beside itself, the second is missing, and "c.txt"
  // after it is not reached. The one path made before the failure is still reported.
  EXPECT_EQ(made, std::vector<std::string>{"a copy.txt"});
  e = files->Move(c, id, {"c.txt", "a.txt"}, "dest", made);
  expectCode(e, "files_exists", "files.move");
  // The conflict is on the second source, yet the first was not moved either, as "c.txt" is still
  // in place. The list also shows that the entry left by the copy above was cleared.
  EXPECT_TRUE(made.empty());
  EXPECT_EQ(repo.Read("c.txt"), "c");
  expectCode(files->Create(c, id, ".git/x", false), "files_outside", "files.create");
  expectCode(files->Rename(c, id, "a.txt", "../a.txt").error(), "files_outside", "files.rename");
  // Nothing was chosen, so no snapshot is tried and the root's own check gives the validation
  // code.
  expectCode(files->Delete(c, id, {}), "validation", "files.delete");
  // The data is one byte over 8 MiB, 8388609 bytes.
  expectCode(files->WriteFile(c, id, "", "big", std::string((8 << 20) + 1, 'x')).error(), "files_too_large",
             "files.write");
  expectCode(files->Import(c, id, {"relative"}, "", made), "validation", "files.import");
  auto w = files->WriteFile(c, id, "dest", "a.txt", "pasted");
  ASSERT_OK(w);
  // "dest/a.txt" is taken, so the paste gets a new name and the existing file stays as it is.
  EXPECT_EQ(*w, "dest/a copy.txt");
  auto r = files->Rename(c, id, "dest/a copy.txt", "dest/b.txt");
  ASSERT_OK(r);
  EXPECT_EQ(*r, "dest/b.txt");
  ASSERT_OK(files->Delete(c, id, {"dest"}));
  auto l = files->List(c, id, "dest");
  expectCode(l.error(), "not_found", "files.list");
}

// The browser's delete over a repository with a snapshot store: "docs" holds
// a file git tracks unchanged, one it tracks changed, one untracked and one
// ignored.
class FilesDeleteTest : public testsupport::StoreTest {
 protected:
  // The base fixture has to be set up first, since the repository and the service used here belong
  // to it. The second write of edited.md and the two files after it follow the commit, which makes
  // them changed, untracked and ignored.
  void SetUp() override {
    StoreTest::SetUp();
    repo.Write(".gitignore", "*.log\n");
    repo.Write("docs/kept.md", "kept\n");
    repo.Write("docs/edited.md", "v1\n");
    repo.Commit("first");
    repo.Write("docs/edited.md", "v2\n");
    repo.Write("docs/new.txt", "new\n");
    repo.Write("docs/local.log", "log\n");
    id = open();
    // Built over the fixture's own service, so that deletes reach the same store the tests read
    // from.
    files = std::make_shared<Files>(svc, logging::Logger{});
  }
  std::string id;
  std::shared_ptr<Files> files;
};

TEST_F(FilesDeleteTest, WhatGitCannotBringBackIsKeptInRecovery) {
  ASSERT_OK(files->Delete(c, id, {"docs"}));
  EXPECT_FALSE(std::filesystem::exists(repo / "docs"));
  auto snaps = store->Snapshots(id);
  ASSERT_OK(snaps);
  ASSERT_EQ(snaps->size(), 1u);
  EXPECT_EQ((*snaps)[0].Action, "files-delete");
  // The three files are edited.md, new.txt and local.log. The folder holds four, but kept.md
  // matches its commit and is left out.
  EXPECT_EQ((*snaps)[0].Files, 3);
  ASSERT_OK(changes->RestoreSnapshot(c, id, (*snaps)[0].ID));
  EXPECT_EQ(repo.Read("docs/edited.md"), "v2\n");
  EXPECT_EQ(repo.Read("docs/new.txt"), "new\n");
  EXPECT_EQ(repo.Read("docs/local.log"), "log\n");
  // The unchanged file is git's to bring back.
  EXPECT_FALSE(std::filesystem::exists(repo / "docs/kept.md"));
}

TEST_F(FilesDeleteTest, OneFileAtATime) {
  ASSERT_OK(files->Delete(c, id, {"docs/kept.md"}));
  // An unchanged tracked file leaves nothing to save, so the delete makes no snapshot at all.
  EXPECT_TRUE(store->Snapshots(id)->empty());
  ASSERT_OK(files->Delete(c, id, {"docs/edited.md"}));
  auto snaps = store->Snapshots(id);
  ASSERT_OK(snaps);
  ASSERT_EQ(snaps->size(), 1u);
  // Still one file, though new.txt and local.log in the same folder also lack a copy in git: only
  // what is being deleted is saved.
  EXPECT_EQ((*snaps)[0].Files, 1);
  // A file made again in its place is not overwritten by the restore.
  repo.Write("docs/edited.md", "typed again\n");
  EXPECT_EQ(apperr::CodeOf(changes->RestoreSnapshot(c, id, (*snaps)[0].ID)), "git_restore");
  EXPECT_EQ(repo.Read("docs/edited.md"), "typed again\n");
}

// The window's path "edited.md" has to be turned into "docs/edited.md" before it is compared with
// git's status. Without that step the changed file would not be found and no snapshot would be
// made.
TEST_F(FilesDeleteTest, AFolderOpenedBelowTheTopSavesUnderTheRepositoryPath) {
  const std::string sub = open((repo / "docs").string());
  ASSERT_OK(files->Delete(c, sub, {"edited.md"}));
  EXPECT_FALSE(std::filesystem::exists(repo / "docs/edited.md"));
  auto snaps = store->Snapshots(sub);
  ASSERT_OK(snaps);
  ASSERT_EQ(snaps->size(), 1u);
  ASSERT_OK(changes->RestoreSnapshot(c, sub, (*snaps)[0].ID));
  EXPECT_EQ(repo.Read("docs/edited.md"), "v2\n");
}

// A copy larger than the store's share is refused before anything goes,
// saying so; deleting without a copy is then the user's explicit choice, and
// a copy that fits is still kept the ordinary way.
TEST_F(FilesDeleteTest, ACopyTooLargeForTheStoreIsRefusedFirstAndTheUserMayGoOnWithout) {
  // The limit is 1048576 bytes and the file below has 1052672, so it is 4096 bytes too large.
  store->maxBytes = 1 << 20;
  repo.Write("big.bin", std::string((1 << 20) + 4096, 'x'));
  Err e = files->Delete(c, id, {"big.bin"});
  EXPECT_EQ(apperr::CodeOf(e), "git_snapshot");
  EXPECT_NE(e.Text().find(model::kTooLargeForStore), std::string::npos) << e.Text();
  // The refusal has to come before the delete starts, so the file is still there and no snapshot
  // remains.
  EXPECT_TRUE(std::filesystem::exists(repo / "big.bin"));
  EXPECT_TRUE(store->Snapshots(id)->empty());

  // The same file now goes without touching the store, which stays empty.
  ASSERT_OK(files->DeleteWithoutCopy(c, id, {"big.bin"}));
  EXPECT_FALSE(std::filesystem::exists(repo / "big.bin"));
  EXPECT_TRUE(store->Snapshots(id)->empty());

  ASSERT_OK(files->Delete(c, id, {"docs/new.txt"}));
  // The limit is still in force, but the four bytes of new.txt fit, so the ordinary delete saves
  // them.
  EXPECT_EQ(store->Snapshots(id)->size(), 1u);
}

// With no git there is nothing to compare with, so the folder is walked and its file saved as
// "notes/a.txt". The restore has to create the folder again along with the file.
TEST_F(FilesDeleteTest, FolderWithoutGitKeepsEveryFile) {
  fq::testing::TempDir plain;
  fq::testing::WriteFile(plain.path() / "notes/a.txt", "a\n");
  const std::string pid = open(plain.path().string());
  ASSERT_OK(files->Delete(c, pid, {"notes"}));
  EXPECT_FALSE(std::filesystem::exists(plain.path() / "notes"));
  auto snaps = store->Snapshots(pid);
  ASSERT_OK(snaps);
  ASSERT_EQ(snaps->size(), 1u);
  ASSERT_OK(changes->RestoreSnapshot(c, pid, (*snaps)[0].ID));
  EXPECT_EQ(fq::testing::ReadFile(plain.path() / "notes/a.txt"), "a\n");
}

}  // namespace
}  // namespace fq::service
