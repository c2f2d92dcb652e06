// The gates, the path helpers and folder listings against real folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/os.h"
#include "files/fixture_test.h"

namespace fq::files {
namespace {

// Checks path confinement from the text helpers up to whole listings. Tables feed pathInside,
// cleanRel and abs, which need no files on disk; evalSymlinks, ensureWithin, Root::Open and List
// run against folders and links made in each test. Gates and ListFolder are two names for one
// fixture, which supplies the root, its tree and a folder outside it. Results are asserted ok
// before they are read, since a failed one holds an error and no value.
TEST(PathHelpers, PathInside) {
  struct {
    const char *base, *target;
    bool inside;
  } cases[] = {
      {"/a/b", "/a/b", true},      {"/a/b", "/a/b/c", true},   {"/a/b", "/a/b/../c", false},
      {"/a/b", "/a/bc", false},    {"/a/b", "/a", false},      {"/", "/x", true},
      {"/a/b/", "/a/b/c/d", true}, {"/a/b", "/a/b/./c", true},
  };
  for (const auto& c : cases) {
    auto r = pathInside(c.base, c.target);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, c.inside) << c.base << " " << c.target;
  }
  EXPECT_FALSE(pathInside("/a", "b").ok());
}

// The empty outputs matter most: "a/.." cleans to "." and must come back as the root's empty path,
// not as a dot.
TEST(PathHelpers, CleanRel) {
  struct {
    const char *in, *out;
  } cases[] = {{"", ""},        {".", ""},         {"./", ""},         {"./a/b", "a/b"}, {"a\\b", "a/b"},
               {"a//b/", "a/b"}, {"a/../b", "b"},  {"./x/./y", "x/y"}, {"a/..", ""}};
  for (const auto& c : cases) EXPECT_EQ(cleanRel(c.in), c.out) << c.in;
}

using Gates = treeFixture;

// Calls abs alone, so the named paths need not exist. ".git/../a" is accepted because components
// are tested after cleaning.
TEST_F(Gates, LexicalGate) {
  struct {
    // A std::string, because one case holds a NUL that a plain C string would end at.
    std::string rel;
    Err want;  // null: accepted
    std::string path;
  } cases[] = {
      {"", nullptr, ""},
      {".", nullptr, ""},
      {"./", nullptr, ""},
      {"a/../b", nullptr, "/b"},
      {"a\\b", nullptr, "/a/b"},
      {"../x", ErrOutsideRepository, ""},
      {"..\\x", ErrOutsideRepository, ""},
      {"a/../../x", ErrOutsideRepository, ""},
      {"/etc", ErrOutsideRepository, ""},
      {"\\x", ErrOutsideRepository, ""},
      {"C:\\x", ErrOutsideRepository, ""},
      {".git", ErrInsideGit, ""},
      {"a/.GIT/x", ErrInsideGit, ""},
      {"sub/.Git", ErrInsideGit, ""},
      {".git/../a", nullptr, "/a"},
      {std::string("a\0b", 3), ErrInvalidPath, ""},
  };
  for (const auto& c : cases) {
    auto r = root().abs(c.rel);
    if (c.want) {
      ASSERT_FALSE(r.ok()) << c.rel;
      EXPECT_TRUE(ErrIs(r.error(), c.want)) << c.rel << ": " << r.error().Text();
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.rel << ": " << r.error().Text();
    // The expected path is a suffix on the tree, so an empty one stands for the root itself.
    EXPECT_EQ(*r, tree().string() + c.path) << c.rel;
  }
}

// Follows a chain of two links, then separates a missing path from other failures. The exact
// comparisons hold as long as the temporary folder's own path contains no links.
TEST(EvalSymlinks, ResolvesAndReportsMissing) {
  fq::testing::TempDir tmp;
  fq::testing::WriteFile(tmp / "file", "x");
  std::filesystem::create_directories(tmp / "dir");
  std::filesystem::create_symlink(tmp / "dir", tmp / "l1");
  // A relative target, resolved from the folder the link stands in.
  std::filesystem::create_symlink("l1", tmp / "l2");
  std::filesystem::create_symlink(tmp / "nowhere", tmp / "dangling");

  auto chain = evalSymlinks((tmp / "l2").string());
  ASSERT_TRUE(chain.ok());
  EXPECT_EQ(*chain, (tmp / "dir").string());
  auto through = evalSymlinks((tmp / "l2/../file").string());
  ASSERT_TRUE(through.ok());
  EXPECT_EQ(*through, (tmp / "file").string());  // ".." after a link goes up from its target

  // Three ways to be missing: no such name, a link whose target is absent, and an absent child of
  // a real folder.
  for (const char* missing : {"nope", "dangling", "dir/nope"}) {
    auto r = evalSymlinks((tmp / missing).string());
    ASSERT_FALSE(r.ok()) << missing;
    EXPECT_TRUE(base::IsNotExist(r.error())) << missing;
  }
  // A file used as a folder is a different failure. Were it reported as missing, ensureWithin
  // would turn it into ErrPathNotFound.
  auto notDir = evalSymlinks((tmp / "file/x").string());
  ASSERT_FALSE(notDir.ok());
  EXPECT_FALSE(base::IsNotExist(notDir.error()));
}

// Covers both modes of ensureWithin: true resolves the path itself, false just its parent.
TEST_F(Gates, SymlinkGate) {
  mkdir("in");
  fq::testing::WriteFile(outside() / "secret", "s");
  link(outside(), "out");
  link(tree() / "in", "inlink");
  link(tree() / "gone", "dangling");

  auto out = root().ensureWithin((tree() / "out").string(), true);
  ASSERT_FALSE(out.ok());
  EXPECT_TRUE(ErrIs(out.error(), ErrOutsideRepository));
  // "new" doesn't exist; the refusal comes from its parent, a link that leads out of the tree.
  auto outChild = root().ensureWithin((tree() / "out/new").string(), false);
  ASSERT_FALSE(outChild.ok());
  EXPECT_TRUE(ErrIs(outChild.error(), ErrOutsideRepository));
  auto dangling = root().ensureWithin((tree() / "dangling").string(), true);
  ASSERT_FALSE(dangling.ok());
  EXPECT_TRUE(ErrIs(dangling.error(), ErrPathNotFound));
  // The final name is not followed when the gate checks the parent.
  auto danglingSelf = root().ensureWithin((tree() / "dangling").string(), false);
  ASSERT_TRUE(danglingSelf.ok());
  EXPECT_EQ(*danglingSelf, (tree() / "dangling").string());
  // A link that stays inside is accepted, and the result names its target rather than the link.
  auto in = root().ensureWithin((tree() / "inlink").string(), true);
  ASSERT_TRUE(in.ok());
  EXPECT_EQ(*in, (tree() / "in").string());
  // The parent resolves to "in" and the missing last name is appended, which is the case of
  // creating a file through a link.
  auto through = root().ensureWithin((tree() / "inlink/new").string(), false);
  ASSERT_TRUE(through.ok());
  EXPECT_EQ(*through, (tree() / "in/new").string());
}

// A blank name and a file both give ErrInvalidPath, while a missing folder keeps the system's
// error, so it is tested with IsNotExist.
TEST(RootOpen, RefusesBlankMissingAndFiles) {
  fq::testing::TempDir tmp;
  fq::testing::WriteFile(tmp / "f", "x");
  auto blank = Root::Open("  ");
  ASSERT_FALSE(blank.ok());
  EXPECT_TRUE(ErrIs(blank.error(), ErrInvalidPath));
  auto file = Root::Open((tmp / "f").string());
  ASSERT_FALSE(file.ok());
  EXPECT_TRUE(ErrIs(file.error(), ErrInvalidPath));
  auto missing = Root::Open((tmp / "nope").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(base::IsNotExist(missing.error()));
  std::filesystem::create_directories(tmp / "real");
  std::filesystem::create_symlink(tmp / "real", tmp / "alias");
  // dir() keeps the link's name and real() holds its target; the two gates each rely on one of
  // them.
  auto viaLink = Root::Open((tmp / "alias").string());
  ASSERT_TRUE(viaLink.ok());
  EXPECT_EQ(viaLink->dir(), (tmp / "alias").string());
  EXPECT_EQ(viaLink->real(), (tmp / "real").string());
}

using ListFolder = treeFixture;

// Needs a file system that tells case apart, as "readme" and "Readme" must be two files and ".git"
// and ".Git" two folders.
TEST_F(ListFolder, OrdersFoldersFirstThenNames) {
  write("readme", "a");
  write("Readme", "b");
  write("b.txt", "bb");
  mkdir("zeta");
  mkdir("Alpha");
  mkdir(".git");
  mkdir(".Git");
  link(outside(), "outlink");
  link(tree() / "missing", "dangling");

  auto l = root().List(ctx::Background(), "", 0);
  ASSERT_TRUE(l.ok()) << l.error().Text();
  EXPECT_EQ(l->Path, "");
  std::vector<std::string> names;
  for (const auto& e : l->Entries) names.push_back(e.Name);
  // "outlink" sorts as a folder because its target is one; "dangling" sorts as a file. "Readme"
  // precedes "readme" by byte order once their lowered names tie.
  EXPECT_EQ(names, (std::vector<std::string>{".Git", "Alpha", "outlink", "zeta", "b.txt", "dangling", "Readme",
                                             "readme"}));
  EXPECT_FALSE(l->Truncated);
  for (const auto& e : l->Entries) {
    // Directly under the root an entry's path has no prefix, so it equals the name.
    EXPECT_EQ(e.Path, e.Name);
    if (e.Name == "outlink") {
      EXPECT_TRUE(e.Dir && e.Symlink);
    } else if (e.Name == "dangling") {
      EXPECT_TRUE(!e.Dir && e.Symlink);
    } else if (e.Name == "b.txt") {
      EXPECT_EQ(e.Size, 2);
    }
  }

  // The link is shown, but nothing can be listed through it, nor can .Git be opened.
  auto through = root().List(ctx::Background(), "outlink", 0);
  ASSERT_FALSE(through.ok());
  EXPECT_TRUE(ErrIs(through.error(), ErrOutsideRepository));
  // List hides the exact name ".git", but the gate ignores case, so this visible folder is still
  // refused.
  auto gitLike = root().List(ctx::Background(), ".Git", 0);
  ASSERT_FALSE(gitLike.ok());
  EXPECT_TRUE(ErrIs(gitLike.error(), ErrInsideGit));
  auto file = root().List(ctx::Background(), "b.txt", 0);
  ASSERT_FALSE(file.ok());
  EXPECT_TRUE(ErrIs(file.error(), ErrInvalidPath));
  auto gone = root().List(ctx::Background(), "dangling", 0);
  ASSERT_FALSE(gone.ok());
  EXPECT_TRUE(ErrIs(gone.error(), ErrPathNotFound));
  // The context is checked before the path, so a cancelled listing returns its error without
  // reading the folder.
  auto c = root().List(cancelled(), "", 0);
  ASSERT_FALSE(c.ok());
  EXPECT_TRUE(ctx::IsCanceled(c.error()));
}

TEST_F(ListFolder, SubfolderPathsAndCaps) {
  mkdir("big/sub");
  // With "sub" that makes 2002 entries, two over the cap of 2000, so each case below is truncated.
  for (int i = 0; i < 2001; ++i) write("big/f" + std::to_string(i), "");
  // Limits of 0, -1, 2002 and 5000 are out of range and fall back to 2000; 3 is used as given.
  struct {
    int limit;
    size_t want;
    bool truncated;
  } cases[] = {{0, 2000, true}, {5000, 2000, true}, {-1, 2000, true}, {3, 3, true}, {2002, 2000, true}};
  for (const auto& c : cases) {
    // "./big/" is cleaned to "big", which also prefixes the entries' paths.
    auto l = root().List(ctx::Background(), "./big/", c.limit);
    ASSERT_TRUE(l.ok());
    EXPECT_EQ(l->Entries.size(), c.want) << c.limit;
    EXPECT_EQ(l->Truncated, c.truncated) << c.limit;
    EXPECT_EQ(l->Path, "big");
    EXPECT_EQ(l->Entries[0].Path, "big/sub");  // the folder first
    EXPECT_TRUE(l->Entries[0].Dir);
  }
}

}  // namespace
}  // namespace fq::files
