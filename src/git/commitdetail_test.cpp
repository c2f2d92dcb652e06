// Tests of commit detail, preview bytes and LFS pointer recognition.
#include "git/commitdetail.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <tuple>

#include "testing/gitrepo.h"

namespace fq::git {
namespace {

using ::testing::ElementsAre;

// Covers the field parser on literal records, commit detail on real commits, preview bytes from
// blobs and from the work tree, and LFS pointers. The commit tests build a small history step by
// step, so later checks rest on the commits before them. The last test compares the streamed
// reader with a parse of the whole patch at once.
TEST(CommitMeta, FieldsAndShortRecords) {
  // The literals are split after some separators because a hex escape would swallow a following
  // "a" or "b" as another digit.
  CommitDetail d = parseCommitMeta(
      "\nabc\x1f" "ab\x1fJo\x1fjo@x\x1f" "1700000000\x1fp1 p2\x1fSubject\x1f  body\n\n\x1fHEAD -> main, tag: v1\x1fN\x1f \x1e\n");
  EXPECT_EQ(d.Hash, "abc");
  EXPECT_EQ(d.Author, "Jo");
  EXPECT_EQ(d.Time, base::SysTime(std::chrono::seconds(1700000000)));
  EXPECT_THAT(d.Parents, ElementsAre("p1", "p2"));
  EXPECT_EQ(d.Body, "body");
  // The arrow separates two names, so "HEAD -> main" counts as two refs.
  EXPECT_THAT(d.Refs, ElementsAre("HEAD", "main", "tag: v1"));
  EXPECT_EQ(d.Signature, "N");
  EXPECT_EQ(d.Signer, "");
  // Six fields, one short of the seven required, so even the hash stays empty.
  CommitDetail shortRec = parseCommitMeta("a\x1f" "b\x1f" "c\x1f" "d\x1f" "e\x1f" "f");
  EXPECT_EQ(shortRec.Hash, "");
}

TEST(CommitDetail, RealCommitsRenamesMergesAndWhitespace) {
  fq::testing::GitRepo repo;
  repo.Init();
  repo.Write("old.txt", "one\ntwo\nthree\nfour\n");
  repo.Write("gone.txt", "bye\n");
  std::string root = repo.Commit("root");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto rd = ReadCommitDetail(ctx::Background(), r, root, false);
  ASSERT_OK(rd);
  EXPECT_TRUE(rd->Parents.empty());
  EXPECT_EQ(rd->Subject, "root");
  EXPECT_EQ(rd->Signature, "N");
  ASSERT_EQ(rd->Files.size(), 2u);

  // One commit with a rename, a deletion and an addition, to meet three status letters at once.
  repo.Git({"mv", "old.txt", "new.txt"});
  repo.Git({"rm", "-q", "gone.txt"});
  repo.Write("added.txt", "a\nb\n");
  // Two blanks after "two" are the sole edit, so the file stays similar enough to count as
  // renamed.
  repo.Write("new.txt", "one\ntwo  \nthree\nfour\n");
  std::string second = repo.Commit("second\n\nthe body");
  auto d = ReadCommitDetail(ctx::Background(), r, "HEAD", false);
  ASSERT_OK(d);
  EXPECT_EQ(d->Hash, second);
  EXPECT_EQ(d->Body, "the body");
  EXPECT_THAT(d->Refs, ElementsAre("HEAD", "main"));
  ASSERT_EQ(d->Files.size(), 3u);
  // Keyed by path, so the checks do not depend on the patch order.
  std::map<std::string, std::string> status;
  for (const auto& f : d->Files) status[f.Path] = f.Status;
  EXPECT_EQ(status["added.txt"], "A");
  EXPECT_EQ(status["gone.txt"], "D");
  EXPECT_EQ(status["new.txt"], "R");
  EXPECT_EQ(d->Diffs.size(), 3u);
  // With whitespace ignored the two added blanks are no change, so the rename counts no added
  // line.
  auto ws = ReadCommitDetail(ctx::Background(), r, "HEAD", true);
  ASSERT_OK(ws);
  for (const auto& f : ws->Files) {
    if (f.Path == "new.txt") {
      EXPECT_EQ(f.Additions, 0);
    }
  }

  // Starts at the root commit, so side and main both have a commit the other lacks.
  repo.Git({"checkout", "-q", "-b", "side", root});
  repo.CommitFile("side.txt", "s\n", "side");
  repo.Git({"checkout", "-q", "main"});
  repo.Git({"merge", "-q", "--no-ff", "-m", "merge side", "side"});
  auto m = ReadCommitDetail(ctx::Background(), r, "HEAD", false);
  ASSERT_OK(m);
  EXPECT_EQ(m->Parents.size(), 2u);
  // Against the first parent the merge brings in just side.txt. Git's default combined diff would
  // show nothing for a merge without conflicts.
  ASSERT_EQ(m->Files.size(), 1u);
  EXPECT_EQ(m->Files[0].Path, "side.txt");
  EXPECT_EQ(m->Files[0].Status, "A");

  EXPECT_FALSE(ReadCommitDetail(ctx::Background(), r, "--output=/tmp/x", false).ok());
  // An unknown revision gets past the option check and fails in git, hence the command error.
  EXPECT_NE(ReadCommitDetail(ctx::Background(), r, "nope", false).error().As<CommandError>(), nullptr);
}

// Names ending in a blank or holding control characters are listed as they are.
TEST(CommitDetail, OddNamesKeepTheirBytes) {
  fq::testing::GitRepo repo;
  repo.Init();
  repo.CommitFile("base", "b\n", "base");
  // Git quotes names with control characters in a patch and writes a tab after names with blanks,
  // so the parser must undo both without trimming the name.
  repo.Write("f ", "1\n");
  repo.Write("a\x1b" "b", "2\n");
  repo.Write("t\tab ", "3\n");
  repo.Commit("odd names");
  auto d = ReadCommitDetail(ctx::Background(), fq::testing::RunnerFor<Runner>(repo), "HEAD", false);
  ASSERT_OK(d);
  std::map<std::string, std::string> status;
  for (const auto& f : d->Files) status[f.Path] = f.Status;
  EXPECT_THAT(status, ElementsAre(std::pair<const std::string, std::string>{"a\x1b" "b", "A"},
                                  std::pair<const std::string, std::string>{"f ", "A"},
                                  std::pair<const std::string, std::string>{"t\tab ", "A"}));
}

TEST(Blob, CapMissingAndSize) {
  fq::testing::GitRepo repo;
  repo.Init();
  // 8 * 1024 * 1024 = 8388608 bytes is exactly the default cap, and the next file is one byte over
  // it.
  repo.Write("exact.bin", std::string(8388608, 'x'));
  repo.Write("over.bin", std::string(8388609, 'x'));
  repo.Commit("blobs");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto exact = Blob(ctx::Background(), r, "HEAD:exact.bin", 0);
  ASSERT_OK(exact);
  EXPECT_FALSE(exact->Missing);
  EXPECT_EQ(exact->Data.size(), 8388608u);
  // A spec that starts with a colon reads the index, not a commit.
  auto over = Blob(ctx::Background(), r, ":over.bin", 0);
  ASSERT_FALSE(over.ok());
  EXPECT_TRUE(ErrIs(over.error(), ErrBlobTooLarge()));
  // The blob that passed under the default is too large for a cap of 10.
  auto small = Blob(ctx::Background(), r, "HEAD:exact.bin", 10);
  EXPECT_TRUE(ErrIs(small.error(), ErrBlobTooLarge()));
  // A path the commit lacks is a normal answer, not an error.
  auto missing = Blob(ctx::Background(), r, "HEAD:nope.png", 0);
  ASSERT_OK(missing);
  EXPECT_TRUE(missing->Missing);
  EXPECT_TRUE(Blob(ctx::Background(), r, "  ", 0)->Missing);
}

TEST(WorktreeBytes, ConfinementAndKinds) {
  fq::testing::TempDir dir;
  fq::testing::WriteFile(dir / "wt/top.txt", "top\n");
  fq::testing::WriteFile(dir / "wt/sub/inner.txt", "inner\n");
  // Lies beside the work tree, so reaching it means leaving the folder.
  fq::testing::WriteFile(dir / "secret.txt", "s\n");
  ::mkfifo((dir / "wt/fifo").c_str(), 0600);
  // Just the folder is set, since no git command runs here.
  Runner r;
  r.Dir = (dir / "wt").string();
  // A ".." is allowed as long as the path ends up inside the folder.
  auto top = WorktreeBytes(r, "sub/../top.txt", 0);
  ASSERT_OK(top);
  EXPECT_EQ(top->Data, "top\n");
  for (const char* p : {"../secret.txt", "sub/../../secret.txt"})
    EXPECT_EQ(WorktreeBytes(r, p, 0).error().Text(), "path escapes work tree") << p;
  EXPECT_EQ(WorktreeBytes(r, "sub", 0).error().Text(), "path is a directory");
  EXPECT_TRUE(WorktreeBytes(r, "missing.png", 0)->Missing);
  // "top\n" has 4 bytes, more than the cap of 2.
  EXPECT_TRUE(ErrIs(WorktreeBytes(r, "top.txt", 2).error(), ErrBlobTooLarge()));
  // Nobody writes to this FIFO, so a reader that waited for data would hang the test.
  EXPECT_FALSE(WorktreeBytes(r, "fifo", 0).ok());
  r.Dir.clear();
  EXPECT_TRUE(WorktreeBytes(r, "top.txt", 0)->Missing);
}

TEST(Preview, LfsPointers) {
  // Blank lines around the pointer must not hide it.
  const std::string pointer =
      "\n\nversion https://git-lfs.github.com/spec/v1\noid sha256:4d7a214614ab2935c943f9e0ff69d22eadbb8f32b1258daaa5e2ca24d17e2393\nsize 12345\n\n";
  EXPECT_TRUE(IsLFSPointer(pointer));
  // Has a version and an oid but lacks the size line.
  EXPECT_FALSE(IsLFSPointer("version https://git-lfs.github.com/spec/v1\noid sha256:abc\n"));
  fq::testing::TempDir dir;
  fq::testing::WriteFile(dir / "p", pointer);
  // The first 256 bytes are blanks, so the pointer text after them is out of reach.
  fq::testing::WriteFile(dir / "late", std::string(300, ' ') + "x" + pointer);
  EXPECT_TRUE(FileLooksLikeLFSPointer((dir / "p").string()));
  EXPECT_FALSE(FileLooksLikeLFSPointer((dir / "late").string()));
  EXPECT_FALSE(FileLooksLikeLFSPointer((dir / "none").string()));
}

}  // namespace
}  // namespace fq::git

namespace fq::git {
namespace {

// The detail read file by file from git's stream must equal the whole patch
// parsed at once; the commit is large enough to cross many read boundaries.
TEST(CommitDetail, StreamedFilesEqualTheWholePatchParsed) {
  fq::testing::GitRepo repo;
  repo.Init();
  repo.CommitFile("seed.txt", "seed\n", "seed");
  // File i gets i % 37 + 1 lines, from 1 to 37, so file boundaries fall at uneven distances in the
  // stream.
  for (int i = 0; i < 400; ++i) {
    std::string body;
    for (int j = 0; j <= i % 37; ++j) body += "line " + std::to_string(j) + " of file " + std::to_string(i) + "\n";
    repo.Write("dir" + std::to_string(i % 9) + "/file" + std::to_string(i) + ".txt", body);
  }
  // 3 control bytes and 15 of text make 18. The NUL has git treat the file as binary, although it
  // also holds the marker text.
  repo.Write("bin.dat", std::string("\0\1\2diff --git a b\n", 18));
  // The content looks like a file header, but the patch shows it behind a "+", so it must not
  // start a new file. The quotes in the name force a quoted path.
  repo.Write("quoted \"name\".txt", "diff --git a/x b/x\n");
  repo.Git({"mv", "seed.txt", "moved.txt"});
  repo.Commit("many");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  // The same arguments that ReadCommitDetail passes when whitespace counts, or the two results
  // could not be compared.
  auto whole = r.Output(ctx::Background(), {"show", "--format=", "--patch", "--no-color", "--no-ext-diff",
                                            "--find-renames", "--diff-merges=first-parent",
                                            std::string(kEndOfOptions), "HEAD"});
  ASSERT_OK(whole);
  // Guards the test itself: a small patch might arrive in a single read and prove nothing about
  // the boundaries.
  ASSERT_GT(whole->size(), 200000u);
  std::vector<Diff> want = ParseDiffFiles(*whole);
  auto got = ReadCommitDetail(ctx::Background(), r, "HEAD", false);
  ASSERT_OK(got);
  // A missed boundary would give fewer diffs and a false one more. It stops here because the loop
  // indexes both lists.
  ASSERT_EQ(got->Diffs.size(), want.size());
  ASSERT_EQ(got->Files.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const Diff &g = got->Diffs[i], &w = want[i];
    EXPECT_EQ(std::tie(g.Path, g.OldPath, g.NewPath, g.OldMode, g.NewMode, g.OldOID, g.NewOID),
              std::tie(w.Path, w.OldPath, w.NewPath, w.OldMode, w.NewMode, w.OldOID, w.NewOID));
    EXPECT_EQ(std::tie(g.Binary, g.NewFile, g.DeletedFile, g.CRLF, g.Similarity),
              std::tie(w.Binary, w.NewFile, w.DeletedFile, w.CRLF, w.Similarity));
    ASSERT_EQ(g.Hunks.size(), w.Hunks.size()) << w.Path;
    for (size_t h = 0; h < w.Hunks.size(); ++h) {
      EXPECT_EQ(g.Hunks[h].Header, w.Hunks[h].Header);
      ASSERT_EQ(g.Hunks[h].Lines.size(), w.Hunks[h].Lines.size());
      for (size_t l = 0; l < w.Hunks[h].Lines.size(); ++l) {
        EXPECT_EQ(g.Hunks[h].Lines[l].Text, w.Hunks[h].Lines[l].Text);
        EXPECT_EQ(g.Hunks[h].Lines[l].Kind, w.Hunks[h].Lines[l].Kind);
      }
    }
    // Files and Diffs run in parallel: entry i of both describes the same file.
    EXPECT_EQ(got->Files[i].Path, w.Path);
  }
}

}  // namespace
}  // namespace fq::git
