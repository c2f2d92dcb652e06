// Mutations against real folders: names, bits and times, links, batches that
// must change nothing, imports with cycles, and paths that lead outside.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/os.h"
#include "files/fixture_test.h"

namespace fq::files {
namespace {

using Mutations = treeFixture;

// Runs uniqueDestination and the mutating calls of root() against a real folder tree, with
// outside() as a second folder that no call may change. The tests lay out files, make a call, then
// check the returned error as well as what is on disk. Steps within a test build on files left by
// earlier steps, so their order matters. The paths in made are compared whole, so a call has to
// replace what the previous one left there. lstatOf and setMtime act on a link itself, not on its
// target.
struct stat lstatOf(const std::filesystem::path& p) {
  struct stat st {};
  // EXPECT, because ASSERT needs a void function. After a failure the zeroed struct goes back, so
  // later checks of its mode fail as well.
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st;
}

// Sets access and modification time to the same whole second. A failing ASSERT leaves only this
// helper, and the calling test runs on.
void setMtime(const std::filesystem::path& p, time_t sec) {
  const timespec t[2] = {{sec, 0}, {sec, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0);
}

// A free name is returned as it is; a used one gets " copy", then " copy 2" and so on, placed
// before a file's extension.
TEST_F(Mutations, UniqueDestinationNames) {
  write("notes.txt", "");
  write("notes copy.txt", "");
  write(".env", "");
  write("a.tar.gz", "");
  mkdir("src");
  mkdir("v1.2");
  struct {
    const char* name;
    bool dir;
    // Names that count as used although they aren't on disk. With "notes copy.txt" on disk and
    // "notes copy 2.txt" in here, the next free name is "notes copy 3.txt".
    std::set<std::string> taken;
    const char* want;
  } cases[] = {
      {"notes.txt", false, {}, "notes copy 2.txt"},
      {"notes.txt", false, {"notes copy 2.txt"}, "notes copy 3.txt"},
      {"fresh.txt", false, {}, "fresh.txt"},
      {"fresh.txt", false, {"fresh.txt"}, "fresh copy.txt"},
      {".env", false, {}, ".env copy"},
      {"a.tar.gz", false, {}, "a.tar copy.gz"},
      {"src", true, {}, "src copy"},
      {"v1.2", true, {}, "v1.2 copy"},
  };
  // Only the last extension is split off, so a.tar.gz gives "a.tar copy.gz". The leading dot of
  // .env and the dot in the folder name v1.2 start no extension.
  for (const auto& c : cases) {
    auto r = uniqueDestination(tree().string(), c.name, c.dir, c.taken);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, c.want) << c.name;
  }
}

TEST_F(Mutations, CopyNamesBatchesAndRefusals) {
  write("notes.txt", "n");
  write("x/a.txt", "1");
  write("y/a.txt", "2");
  mkdir("z");
  mkdir("src/inner");
  std::vector<std::string> made;
  // The empty destination is the root, where notes.txt already exists. Each round leaves its copy
  // on disk, which pushes the next one to a higher number.
  for (const char* want : {"notes copy.txt", "notes copy 2.txt", "notes copy 3.txt"}) {
    ASSERT_OK(root().Copy(ctx::Background(), {"notes.txt"}, "", made));
    EXPECT_EQ(made, std::vector<std::string>{want});
  }
  // Both sources want z/a.txt. They are taken in list order, so the second gets the new name, and
  // its content "2" proves which one that was.
  ASSERT_OK(root().Copy(ctx::Background(), {"x/a.txt", "y/a.txt"}, "z", made));
  EXPECT_EQ(made, (std::vector<std::string>{"z/a.txt", "z/a copy.txt"}));
  EXPECT_EQ(fq::testing::ReadFile(tree() / "z/a copy.txt"), "2");
  ASSERT_OK(root().Copy(ctx::Background(), {"src"}, ".", made));
  EXPECT_EQ(made, std::vector<std::string>{"src copy"});
  EXPECT_TRUE(exists("src copy/inner"));

  // A folder into its own subtree: the earlier item stays copied, nothing of the bad one.
  Err e = root().Copy(ctx::Background(), {"notes.txt", "src"}, "src/inner", made);
  EXPECT_TRUE(ErrIs(e, ErrInvalidPath));
  EXPECT_EQ(made, std::vector<std::string>{"src/inner/notes.txt"});
  EXPECT_FALSE(exists("src/inner/src"));
  // A missing second item comes back with the first one made.
  e = root().Copy(ctx::Background(), {"notes.txt", "nope", "x/a.txt"}, "z", made);
  EXPECT_TRUE(base::IsNotExist(e));
  // Copying stops at the missing item: x/a.txt after it isn't in the list, and the earlier copy
  // isn't undone.
  EXPECT_EQ(made, std::vector<std::string>{"z/notes.txt"});
  EXPECT_TRUE(ErrIs(root().Copy(ctx::Background(), {}, "", made), ErrInvalidPath));
  EXPECT_TRUE(ErrIs(root().Copy(ctx::Background(), {""}, "z", made), ErrInvalidPath));
  EXPECT_TRUE(ErrIs(root().Copy(ctx::Background(), {"notes.txt"}, "notes.txt", made), ErrInvalidPath));
}

TEST_F(Mutations, CopyKeepsBitsTimesAndLinks) {
  write("tool.sh", "#!/bin/sh\n");
  ASSERT_EQ(::chmod((tree() / "tool.sh").c_str(), 04750), 0);
  setMtime(tree() / "tool.sh", 1000000000);
  write("ro/child.txt", "c");
  setMtime(tree() / "ro/child.txt", 1100000000);
  link("child.txt", "ro/link");
  // The folder gets its bits and time last: without the write bit an ordinary user can't add
  // entries, and adding one would change the folder's modification time.
  ASSERT_EQ(::chmod((tree() / "ro").c_str(), 0555), 0);
  setMtime(tree() / "ro", 1200000000);
  mkdir("dest");

  std::vector<std::string> made;
  ASSERT_OK(root().Copy(ctx::Background(), {"tool.sh", "ro"}, "dest", made));
  auto f = lstatOf(tree() / "dest/tool.sh");
  EXPECT_EQ(f.st_mode & 07777, 0750u);  // set-id bits are dropped
  EXPECT_EQ(f.st_mtim.tv_sec, 1000000000);
  auto d = lstatOf(tree() / "dest/ro");
  EXPECT_EQ(d.st_mode & 0777, 0555u);
  // Writing children into the copy touches its time too, so this value survives only if the
  // folder's time is set after its children are in place.
  EXPECT_EQ(d.st_mtim.tv_sec, 1200000000);
  EXPECT_EQ(lstatOf(tree() / "dest/ro/child.txt").st_mtim.tv_sec, 1100000000);
  EXPECT_TRUE(S_ISLNK(lstatOf(tree() / "dest/ro/link").st_mode));
  // The link text is kept as written. Being relative, it leads to the child.txt beside the copied
  // link and not back to the source.
  EXPECT_EQ(std::filesystem::read_symlink(tree() / "dest/ro/link"), "child.txt");
}

// One bad entry inside a folder fails the whole item: a.txt alone could be copied, but "pipes
// copy" must not stay behind half filled.
TEST_F(Mutations, CopyRefusesSpecialFilesAndCleansUp) {
  mkdir("pipes");
  write("pipes/a.txt", "a");
  ASSERT_EQ(::mkfifo((tree() / "pipes/zfifo").c_str(), 0644), 0);
  std::vector<std::string> made;
  Err e = root().Copy(ctx::Background(), {"pipes"}, "", made);
  EXPECT_TRUE(ErrIs(e, ErrInvalidPath));
  EXPECT_TRUE(made.empty());
  EXPECT_FALSE(exists("pipes copy"));
}

// A path that leaves the tree through a link is refused by each call tried here, whether it is the
// source or the destination.
TEST_F(Mutations, SourcesThroughLinksStayInside) {
  fq::testing::WriteFile(outside() / "victim.txt", "keep");
  link(outside(), "out");
  mkdir("dest");
  std::vector<std::string> made;
  EXPECT_TRUE(ErrIs(root().Delete(ctx::Background(), {"out/victim.txt"}), ErrOutsideRepository));
  EXPECT_TRUE(ErrIs(root().Move(ctx::Background(), {"out/victim.txt"}, "dest", made), ErrOutsideRepository));
  EXPECT_TRUE(ErrIs(root().Copy(ctx::Background(), {"out/victim.txt"}, "dest", made), ErrOutsideRepository));
  EXPECT_TRUE(ErrIs(root().Rename(ctx::Background(), "out/victim.txt", "dest/v").error(), ErrOutsideRepository));
  EXPECT_TRUE(ErrIs(root().Rename(ctx::Background(), "dest", "out/moved").error(), ErrOutsideRepository));
  EXPECT_TRUE(ErrIs(root().Create(ctx::Background(), "out/new", false), ErrOutsideRepository));
  EXPECT_TRUE(ErrIs(root().Copy(ctx::Background(), {"dest"}, "out", made), ErrOutsideRepository));
  EXPECT_TRUE(ErrIs(root().WriteFile(ctx::Background(), "out", "p.txt", "x").error(), ErrOutsideRepository));
  EXPECT_EQ(fq::testing::ReadFile(outside() / "victim.txt"), "keep");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside()), {}), 1);

  // The link itself is an entry of the tree: it can be copied as a link,
  // renamed and deleted, and its target stays.
  ASSERT_OK(root().Copy(ctx::Background(), {"out"}, "dest", made));
  EXPECT_TRUE(S_ISLNK(lstatOf(tree() / "dest/out").st_mode));
  ASSERT_TRUE(root().Rename(ctx::Background(), "dest/out", "dest/out2").ok());
  // Deleting a link to a folder must remove the link only; following it would empty outside().
  ASSERT_OK(root().Delete(ctx::Background(), {"dest/out2", "out"}));
  EXPECT_EQ(fq::testing::ReadFile(outside() / "victim.txt"), "keep");
}

// Move checks the whole list before it touches the disk, and unlike Copy it reports a used name
// instead of choosing a free one.
TEST_F(Mutations, MoveIsPlannedFirst) {
  write("a/one.txt", "1");
  write("b/one.txt", "2");
  write("two.txt", "t");
  mkdir("dest");
  std::vector<std::string> made;
  // a/one.txt and b/one.txt would both become dest/one.txt. two.txt comes first and has no clash,
  // yet it must stay where it is.
  EXPECT_TRUE(ErrIs(root().Move(ctx::Background(), {"two.txt", "a/one.txt", "b/one.txt"}, "dest", made),
                    ErrPathExists));
  EXPECT_TRUE(made.empty());
  EXPECT_TRUE(exists("two.txt"));
  EXPECT_TRUE(ErrIs(root().Move(ctx::Background(), {"two.txt"}, "", made), ErrPathExists));
  EXPECT_TRUE(base::IsNotExist(root().Move(ctx::Background(), {"two.txt", "missing"}, "dest", made)));
  EXPECT_TRUE(exists("two.txt"));
  EXPECT_TRUE(ErrIs(root().Move(ctx::Background(), {"a"}, "a", made), ErrInvalidPath));
  write("dest/two.txt", "taken");
  EXPECT_TRUE(ErrIs(root().Move(ctx::Background(), {"two.txt"}, "dest", made), ErrPathExists));
  EXPECT_TRUE(ErrIs(root().Move(ctx::Background(), {"a"}, "", made), ErrPathExists));
  // b/.. is resolved to the root, so the result is reported as one.txt without the detour.
  ASSERT_OK(root().Move(ctx::Background(), {"a/one.txt"}, "b/..", made));
  EXPECT_EQ(made, std::vector<std::string>{"one.txt"});
  EXPECT_FALSE(exists("a/one.txt"));
  EXPECT_EQ(fq::testing::ReadFile(tree() / "one.txt"), "1");
}

TEST_F(Mutations, DeleteChecksEveryPathFirst) {
  write("a.txt", "a");
  write("d/b.txt", "b");
  fq::testing::WriteFile(outside() / "kept", "k");
  link(outside() / "kept", "d/link");
  // The missing path is last in the list, so a.txt and d would already be gone if deletion ran
  // while checking.
  Err e = root().Delete(ctx::Background(), {"a.txt", "d", "missing"});
  EXPECT_TRUE(base::IsNotExist(e)) << e.Text();
  EXPECT_TRUE(exists("a.txt"));
  EXPECT_TRUE(exists("d/b.txt"));
  EXPECT_TRUE(ErrIs(root().Delete(ctx::Background(), {""}), ErrInvalidPath));
  EXPECT_TRUE(ErrIs(root().Delete(ctx::Background(), {}), ErrInvalidPath));
  EXPECT_TRUE(ErrIs(root().Delete(ctx::Background(), {".git"}), ErrInsideGit));
  ASSERT_OK(root().Delete(ctx::Background(), {"a.txt", "d"}));
  EXPECT_FALSE(exists("a.txt"));
  EXPECT_FALSE(exists("d"));
  EXPECT_EQ(fq::testing::ReadFile(outside() / "kept"), "k");
}

TEST_F(Mutations, RenameRules) {
  write("Readme.md", "r");
  write("other.md", "o");
  write("dir/x", "");
  // Both names share one inode, so comparing inodes alone would take them for the same entry.
  ASSERT_EQ(::link((tree() / "other.md").c_str(), (tree() / "hard.md").c_str()), 0);
  EXPECT_TRUE(ErrIs(root().Rename(ctx::Background(), "Readme.md", "other.md").error(), ErrPathExists));
  // A second name of the same file is taken, not the same entry.
  EXPECT_TRUE(ErrIs(root().Rename(ctx::Background(), "other.md", "hard.md").error(), ErrPathExists));
  EXPECT_TRUE(ErrIs(root().Rename(ctx::Background(), "dir", "dir/sub").error(), ErrInvalidPath));
  EXPECT_TRUE(ErrIs(root().Rename(ctx::Background(), "", "x").error(), ErrInvalidPath));
  // Rename doesn't make missing parent folders, whereas Create does.
  EXPECT_TRUE(ErrIs(root().Rename(ctx::Background(), "Readme.md", "nowhere/x").error(), ErrPathNotFound));
  EXPECT_TRUE(ErrIs(root().Rename(ctx::Background(), "Readme.md", "other.md/x").error(), ErrPathNotFound));
  EXPECT_TRUE(base::IsNotExist(root().Rename(ctx::Background(), "missing", "y").error()));
  // Both paths clean to Readme.md; renaming an entry to itself succeeds instead of reporting that
  // the name is used.
  auto same = root().Rename(ctx::Background(), "./Readme.md", "Readme.md");
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(*same, "Readme.md");
  auto r = root().Rename(ctx::Background(), "Readme.md", "dir/README.md");
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_EQ(*r, "dir/README.md");
  EXPECT_EQ(fq::testing::ReadFile(tree() / "dir/README.md"), "r");
}

TEST_F(Mutations, CreateRules) {
  write("file", "");
  // The target is missing, but the link still occupies its name, so creating dangling gives
  // ErrPathExists. With dangling as the parent the result is ErrPathNotFound.
  link(tree() / "gone", "dangling");
  ASSERT_OK(root().Create(ctx::Background(), "new.txt", false));
  ASSERT_OK(root().Create(ctx::Background(), "folder", true));
  EXPECT_EQ(lstatOf(tree() / "new.txt").st_mode & 0777, 0644u);
  EXPECT_EQ(lstatOf(tree() / "folder").st_mode & 0777, 0755u);
  // Empty and "." both mean the root, which can't be created, and .GIT is treated like .git
  // whatever the letter case.
  struct {
    const char* rel;
    bool folder;
    Err want;
  } cases[] = {
      {"new.txt", false, ErrPathExists}, {"folder", true, ErrPathExists},    {"dangling", false, ErrPathExists},
      {"file/x", false, ErrPathNotFound}, {"dangling/x", true, ErrPathNotFound}, {"", true, ErrInvalidPath},
      {".", false, ErrInvalidPath},       {".GIT/hooks/x", false, ErrInsideGit}, {"../x", false, ErrOutsideRepository},
  };
  for (const auto& c : cases) {
    Err e = root().Create(ctx::Background(), c.rel, c.folder);
    EXPECT_TRUE(ErrIs(e, c.want)) << c.rel << ": " << e.Text();
  }
  // Missing folders above the new entry are made; a file or a dangling link in
  // the way still refuses, and a link out of the tree makes nothing outside.
  ASSERT_OK(root().Create(ctx::Background(), "no/such/x", false));
  EXPECT_TRUE(S_ISREG(lstatOf(tree() / "no/such/x").st_mode));
  ASSERT_OK(root().Create(ctx::Background(), "no/other/deep", true));
  EXPECT_TRUE(S_ISDIR(lstatOf(tree() / "no/other/deep").st_mode));
  EXPECT_TRUE(ErrIs(root().Create(ctx::Background(), "file/sub/x", false), ErrPathNotFound));
  EXPECT_TRUE(ErrIs(root().Create(ctx::Background(), "dangling/sub/x", false), ErrPathNotFound));
  EXPECT_FALSE(exists("gone"));
  link(outside(), "out");
  EXPECT_TRUE(ErrIs(root().Create(ctx::Background(), "out/made/x", false), ErrOutsideRepository));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside()), {}), 0);
}

// Inside an imported folder, entries that can't be taken are left out without an error; listed as
// a source of its own, the fifo is refused.
TEST_F(Mutations, ImportFromOutside) {
  const auto src = outside() / "pkg";
  fq::testing::WriteFile(src / "a.txt", "a");
  fq::testing::WriteFile(src / "sub/b.txt", "b");
  fq::testing::WriteFile(src / ".git/config", "x");
  fq::testing::WriteFile(src / "sub/.GIT/config", "x");
  std::filesystem::create_symlink(src, src / "sub/loop");
  std::filesystem::create_symlink(src / "a.txt", src / "again");
  std::filesystem::create_symlink(src / "missing", src / "dangling");
  ASSERT_EQ(::mkfifo((src / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(::chmod((src / "a.txt").c_str(), 0600), 0);
  mkdir("dest");
  std::vector<std::string> made;
  // a.txt is listed on its own as well as inside pkg. It arrives twice, so the rule that one file
  // is imported once holds within a listed source, not across the list.
  ASSERT_OK(root().Import(ctx::Background(), {src.string(), (src / "a.txt").string()}, "dest", made));
  EXPECT_EQ(made, (std::vector<std::string>{"dest/pkg", "dest/a.txt"}));
  EXPECT_EQ(fq::testing::ReadFile(tree() / "dest/pkg/a.txt"), "a");
  EXPECT_EQ(fq::testing::ReadFile(tree() / "dest/pkg/sub/b.txt"), "b");
  // Copy keeps permission bits, Import doesn't: 0600 at the source becomes 0644.
  EXPECT_EQ(lstatOf(tree() / "dest/pkg/a.txt").st_mode & 0777, 0644u);
  EXPECT_FALSE(exists("dest/pkg/.git"));
  EXPECT_FALSE(exists("dest/pkg/sub/.GIT"));
  EXPECT_FALSE(exists("dest/pkg/sub/loop"));  // the cycle ends at the folder already taken
  EXPECT_FALSE(exists("dest/pkg/again"));     // one file reached twice is imported once
  EXPECT_FALSE(exists("dest/pkg/dangling"));
  EXPECT_FALSE(exists("dest/pkg/fifo"));

  struct {
    std::string src;
    Err want;
  } refusals[] = {
      {"relative/x", ErrInvalidPath},
      {(outside() / ".Git").string(), ErrInsideGit},
      {tree().string(), ErrInvalidPath},  // holds the destination
      {(src / "fifo").string(), ErrInvalidPath},
  };
  // Created before the loop so that this case names a real folder, and a missing path can't be the
  // reason for its refusal.
  std::filesystem::create_directories(outside() / ".Git");
  for (const auto& r : refusals) {
    Err e = root().Import(ctx::Background(), {r.src}, "dest", made);
    EXPECT_TRUE(ErrIs(e, r.want)) << r.src << ": " << e.Text();
  }
}

// For a source within the tree links stay links; from outside, a link to a file already taken was
// left out.
TEST_F(Mutations, ImportFromInsideKeepsLinks) {
  write("lib/x.txt", "x");
  link("x.txt", "lib/alias");
  mkdir("dest");
  std::vector<std::string> made;
  ASSERT_OK(root().Import(ctx::Background(), {(tree() / "lib").string()}, "dest", made));
  EXPECT_TRUE(S_ISLNK(lstatOf(tree() / "dest/lib/alias").st_mode));
}

TEST_F(Mutations, WriteFileLimitsAndNames) {
  mkdir("d");
  // Exactly kMaxPaste bytes is still accepted; one byte more gives ErrPasteTooLarge in the cases
  // below.
  auto ok = root().WriteFile(ctx::Background(), "d", "clip.txt", std::string(kMaxPaste, 'x'));
  ASSERT_TRUE(ok.ok()) << ok.error().Text();
  EXPECT_EQ(*ok, "d/clip.txt");
  EXPECT_EQ(lstatOf(tree() / "d/clip.txt").st_mode & 0777, 0644u);
  auto again = root().WriteFile(ctx::Background(), "d", "clip.txt", "y");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, "d/clip copy.txt");
  struct {
    // A std::string, since one case holds a NUL byte; its explicit length 3 keeps the b behind the
    // NUL.
    std::string name;
    size_t size;
    Err want;
  } cases[] = {
      {"big.txt", static_cast<size_t>(kMaxPaste) + 1, ErrPasteTooLarge},
      {".git", 1, ErrInsideGit},
      {" .GIT ", 1, ErrInsideGit},
      {"a/b.txt", 1, ErrInvalidPath},
      {"a\\b.txt", 1, ErrInvalidPath},
      {"..", 1, ErrInvalidPath},
      {"  ", 1, ErrInvalidPath},
      {std::string("a\0b", 3), 1, ErrInvalidPath},
  };
  // Blanks around a name don't hide it: " .GIT " is refused like .git. Both kinds of slash are
  // refused, so a name can't reach into another folder.
  for (const auto& c : cases) {
    auto r = root().WriteFile(ctx::Background(), "d", c.name, std::string(c.size, 'z'));
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_TRUE(ErrIs(r.error(), c.want)) << c.name << ": " << r.error().Text();
  }
}

TEST_F(Mutations, CancelledContextChangesNothing) {
  write("a.txt", "a");
  std::vector<std::string> made;
  auto c = cancelled();
  EXPECT_TRUE(ctx::IsCanceled(root().Create(c, "n", false)));
  EXPECT_TRUE(ctx::IsCanceled(root().Copy(c, {"a.txt"}, "", made)));
  EXPECT_TRUE(ctx::IsCanceled(root().Delete(c, {"a.txt"})));
  // Uncancelled, this move would fail with ErrPathExists since a.txt is already in the root, so
  // the context has to be checked before the plan.
  EXPECT_TRUE(ctx::IsCanceled(root().Move(c, {"a.txt"}, "", made)));
  EXPECT_TRUE(exists("a.txt"));
  EXPECT_FALSE(exists("n"));
  EXPECT_FALSE(exists("a copy.txt"));
}

}  // namespace
}  // namespace fq::files
