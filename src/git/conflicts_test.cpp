/*
 * Exercises conflict-marker handling at two levels. Tests on literal strings parse blocks, then
 * feed the ids they obtain back into the functions that rewrite the text, so they pin both the
 * parsing and the id contract between the two steps. The fixture builds a real repository, leaves
 * a failed merge in it, and checks reading, writing and whole-file resolution against that state.
 * Each fixture test gets a fresh merge, since resolving changes the files and the index. The last
 * test checks that paths leading out of the work tree are refused and that their target keeps its
 * content.
 */
#include "git/conflicts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "testing/gitrepo.h"
#include "testing/testing.h"

namespace fq::git {
namespace {

const char kTwoBlocks[] =
    "top\n"
    "<<<<<<< HEAD\n"
    "ours 1\n"
    "=======\n"
    "theirs 1\n"
    ">>>>>>> feature\n"
    "middle\n"
    "<<<<<<< HEAD\n"
    "ours 2\n"
    "||||||| base\n"
    "base 2\n"
    "=======\n"
    "theirs 2\n"
    ">>>>>>> feature\n"
    "end\n";

TEST(ConflictBlocksTest, ParsesBlocksWithStableIds) {
  auto blocks = ParseConflictBlocks(kTwoBlocks);
  ASSERT_TRUE(blocks.ok()) << blocks.error().Text();
  ASSERT_EQ(blocks->size(), 2u);
  const auto& a = (*blocks)[0];
  const auto& b = (*blocks)[1];
  EXPECT_EQ(a.ID.size(), 16u);
  EXPECT_EQ(a.StartLine, 2);
  EXPECT_EQ(a.OursLabel, "HEAD");
  EXPECT_EQ(a.TheirsLabel, "feature");
  EXPECT_TRUE(a.BaseLabel.empty());
  EXPECT_EQ(b.Base, std::vector<std::string>{"base 2"});
  EXPECT_EQ(b.BaseLabel, "base");

  // An id depends on the block's own lines alone. Changing text above the blocks keeps both ids,
  // while changing "ours 1" gives the first block a new id and leaves the second as it was. A
  // decision made on an older reading therefore still finds its block, unless that block itself
  // was edited.
  std::string edited = std::string(kTwoBlocks);
  edited.replace(0, 3, "changed top");
  auto again = ParseConflictBlocks(edited);
  EXPECT_EQ((*again)[0].ID, a.ID);
  EXPECT_EQ((*again)[1].ID, b.ID);
  edited.replace(edited.find("ours 1"), 6, "ours X");
  auto third = ParseConflictBlocks(edited);
  EXPECT_NE((*third)[0].ID, a.ID);
  EXPECT_EQ((*third)[1].ID, b.ID);
}

TEST(ConflictBlocksTest, MarkerEdgeCases) {
  // A marker is seven characters, and what follows is the label, so the eighth "<" becomes the
  // label. A closing marker without a label also ends the block.
  auto eight = ParseConflictBlocks("<<<<<<<<\na\n=======\nb\n>>>>>>>\n");
  ASSERT_TRUE(eight.ok());
  EXPECT_EQ((*eight)[0].OursLabel, "<");

  // The carriage return is dropped from a label but kept in the content lines, so that writing a
  // side back preserves the line endings.
  auto crlf = ParseConflictBlocks("<<<<<<< HEAD\r\nx\r\n=======\r\ny\r\n>>>>>>> other\r\n");
  ASSERT_TRUE(crlf.ok());
  EXPECT_EQ((*crlf)[0].OursLabel, "HEAD");
  EXPECT_EQ((*crlf)[0].Ours, std::vector<std::string>{"x\r"});

  // The error names the line of the opening marker, here 2, and not the end of the text where the
  // closing marker was missed.
  EXPECT_EQ(ParseConflictBlocks("a\n<<<<<<< HEAD\nours\n").error().Text(), "unterminated conflict block at line 2");
  EXPECT_EQ(ParseConflictBlocks("<<<<<<< HEAD\n=======\ntheirs").error().Text(),
            "unterminated conflict block at line 1");
  EXPECT_TRUE(ParseConflictBlocks("plain\ntext").value().empty());
}

TEST(ConflictBlocksTest, ApplyResultAndChoices) {
  auto blocks = *ParseConflictBlocks(kTwoBlocks);
  auto r = ApplyConflictResult(kTwoBlocks, blocks[0].ID, "merged");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->substr(0, 18), "top\nmerged\nmiddle\n");
  // A separator line of exactly seven "=" in the replacement is refused, whereas eight of them, as
  // in a text heading, count as ordinary content.
  EXPECT_EQ(ApplyConflictResult(kTwoBlocks, blocks[0].ID, "a\n=======\nb").error().Text(),
            "result still contains conflict markers");
  EXPECT_TRUE(ApplyConflictResult(kTwoBlocks, blocks[0].ID, "========").ok());
  // An empty replacement leaves one empty line in place of the block rather than removing it: 4 +
  // 1 + 7 = 12 characters.
  EXPECT_EQ(ApplyConflictResult(kTwoBlocks, blocks[0].ID, "")->substr(0, 12), "top\n\nmiddle\n");
  EXPECT_EQ(ApplyConflictResult(kTwoBlocks, "0000000000000000", "x").error().Text(),
            "conflict block 0000000000000000 is no longer present");

  // The second block has no entry in the map, so its markers come through unchanged. The 34
  // characters compared reach just past its opening marker.
  auto both = ApplyConflictChoices(kTwoBlocks, {{blocks[0].ID, "both"}});
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(both->substr(0, 34), "top\nours 1\ntheirs 1\nmiddle\n<<<<<<<");
  auto sides = ApplyConflictChoices(kTwoBlocks, {{blocks[0].ID, "theirs"}, {blocks[1].ID, "base"}});
  EXPECT_EQ(*sides, "top\ntheirs 1\nmiddle\nbase 2\nend\n");
  // Asking for a base that the block does not carry is an error, not an empty result. Choice names
  // are matched by case, so "Ours" is unknown.
  EXPECT_EQ(ApplyConflictChoices(kTwoBlocks, {{blocks[0].ID, "base"}}).error().Text(),
            "conflict block " + blocks[0].ID + " has no base section");
  EXPECT_EQ(ApplyConflictChoices(kTwoBlocks, {{blocks[0].ID, "Ours"}}).error().Text(),
            "unknown conflict choice \"Ours\"");
}

// Equal blocks cannot be told apart by id. Applying a result replaces the first one and leaves the
// second, while a choice reaches both.
TEST(ConflictBlocksTest, IdenticalBlocksShareAnId) {
  const std::string block = "<<<<<<< HEAD\na\n=======\nb\n>>>>>>> x\n";
  const std::string text = block + "mid\n" + block;
  auto blocks = *ParseConflictBlocks(text);
  ASSERT_EQ(blocks[0].ID, blocks[1].ID);
  EXPECT_EQ(*ApplyConflictResult(text, blocks[0].ID, "R"), "R\nmid\n" + block);
  EXPECT_EQ(*ApplyConflictChoices(text, {{blocks[0].ID, "ours"}}), "a\nmid\na\n");
}

TEST(ConflictBlocksTest, MarkerScanStagesAndBothSides) {
  EXPECT_TRUE(bytesContainConflictMarker("x\n<<<<<<< HEAD\n"));
  EXPECT_FALSE(bytesContainConflictMarker("x\n <<<<<<< indented\n<<<<<< six\n"));
  fq::testing::TempDir dir;
  // The marker sits behind a 200,000-character line, so a scan that looked at just the start of
  // the file would miss it.
  fq::testing::WriteFile(dir / "c.txt", std::string(200000, 'x') + "\n<<<<<<< HEAD\n");
  fq::testing::WriteFile(dir / "clean.txt", "no markers\n");
  EXPECT_TRUE(FileHasConflictMarkers((dir / "c.txt").string()));
  EXPECT_FALSE(FileHasConflictMarkers((dir / "clean.txt").string()));
  EXPECT_FALSE(FileHasConflictMarkers((dir / "missing").string()));
  EXPECT_FALSE(FileHasConflictMarkers(dir.str()));  // a folder

  // The NULs are added as characters because a plain literal would end at the first one. Stages 1
  // and 3 stand for base and theirs; the missing stage 2 means our side has no entry.
  std::string out = std::string("100644 aaa 1\tf.txt") + '\0' + "100644 ccc 3\tf.txt" + '\0';
  ConflictStages st = ParseUnmerged(out);
  EXPECT_TRUE(st.Unmerged && st.Base && st.Theirs);
  EXPECT_FALSE(st.Ours);
  ConflictStages none = ParseUnmerged("");
  EXPECT_FALSE(none.Unmerged || none.Base || none.Ours || none.Theirs);

  // The last line has no line break and must not gain one. Text without markers is an error here,
  // although ParseConflictBlocks answers it with an empty list.
  EXPECT_EQ(*mergeConflictMarkers("a\n<<<<<<< H\no\n||||||| b\nbase\n=======\nt\n>>>>>>> x\nz"), "a\no\nt\nz");
  EXPECT_EQ(mergeConflictMarkers("plain").error().Text(), "no conflict markers found");
  EXPECT_EQ(mergeConflictMarkers("<<<<<<< H\no\n").error().Text(), "unterminated conflict block");
}

// Two branches that change the same lines of two files; their side also
// deletes a third file that ours changed.
struct ConflictRepo : ::testing::Test {
  fq::testing::GitRepo repo;
  ctx::Context c = ctx::Background();
  // Assigned at the end of SetUp, once the repository holds the failed merge.
  Runner r;
  void SetUp() override {
    repo.Init();
    // The four unchanged lines between the two edits keep them apart, so that the merge writes two
    // blocks instead of one.
    repo.Write("f.txt", "top\nline\nm1\nm2\nm3\nm4\nmore\nend\n");
    repo.Write("g.txt", "g base\n");
    repo.Write("gone.txt", "keep\n");
    repo.Commit("base");
    repo.Git({"switch", "-c", "feature"});
    repo.Write("f.txt", "top\ntheirs 1\nm1\nm2\nm3\nm4\ntheirs 2\nend\n");
    repo.Write("g.txt", "g theirs\n");
    repo.Git({"rm", "-q", "gone.txt"});
    repo.Commit("their side");
    repo.Git({"switch", "main"});
    repo.Write("f.txt", "top\nours 1\nm1\nm2\nm3\nm4\nours 2\nend\n");
    repo.Write("g.txt", "g ours\n");
    repo.Write("gone.txt", "changed\n");
    repo.Commit("our side");
    // The merge must fail: a clean one would leave neither markers nor unmerged stages for the
    // tests to read.
    EXPECT_NE(repo.Try({"merge", "feature"}).Exit, 0);
    r = fq::testing::RunnerFor<Runner>(repo);
  }
};

TEST_F(ConflictRepo, MergeConflictParsedIntoBlocks) {
  auto content = ReadConflictFile(repo.Str(), "f.txt");
  ASSERT_OK(content);
  auto blocks = ParseConflictBlocks(*content);
  ASSERT_OK(blocks);
  ASSERT_EQ(blocks->size(), 2u);
  EXPECT_EQ(blocks->at(0).ID.size(), 16u);
  EXPECT_NE(blocks->at(0).ID, blocks->at(1).ID);
  EXPECT_EQ(blocks->at(0).StartLine, 2);
  EXPECT_EQ(blocks->at(0).OursLabel, "HEAD");
  EXPECT_EQ(blocks->at(0).TheirsLabel, "feature");
  EXPECT_THAT(blocks->at(1).Theirs, ::testing::ElementsAre("theirs 2"));
  EXPECT_TRUE(FileHasConflictMarkers((repo / "f.txt").string()));

  auto out = ApplyConflictChoices(*content, {{blocks->at(0).ID, "theirs"}, {blocks->at(1).ID, "both"}});
  ASSERT_OK(out);
  ASSERT_OK(WriteConflictFile(repo.Str(), "f.txt", *out));
  EXPECT_EQ(repo.Read("f.txt"), "top\ntheirs 1\nm1\nm2\nm3\nm4\nours 2\ntheirs 2\nend\n");
}

TEST_F(ConflictRepo, StagesAndWholeFileResolution) {
  auto st = ReadConflictStages(c, r, "gone.txt");
  ASSERT_OK(st);
  EXPECT_TRUE(st->Unmerged);
  EXPECT_TRUE(st->Base);
  EXPECT_TRUE(st->Ours);
  EXPECT_FALSE(st->Theirs);
  // A path without unmerged entries is a successful answer with every flag false, not an error.
  EXPECT_FALSE(ReadConflictStages(c, r, "nothing.txt")->Unmerged);

  ASSERT_OK(ResolveConflict(c, r, "gone.txt", "theirs"));  // their side deleted it
  EXPECT_FALSE(std::filesystem::exists(repo / "gone.txt"));
  ASSERT_OK(ResolveConflict(c, r, "g.txt", "ours"));
  EXPECT_EQ(repo.Read("g.txt"), "g ours\n");
  ASSERT_OK(ResolveConflict(c, r, "f.txt", "both"));
  EXPECT_EQ(repo.Read("f.txt"), "top\nours 1\ntheirs 1\nm1\nm2\nm3\nm4\nours 2\ntheirs 2\nend\n");
  // Resolving also stages the file, which is what clears its unmerged stages.
  EXPECT_FALSE(ReadConflictStages(c, r, "f.txt")->Unmerged);

  // A second "both" finds no markers and fails, and the file must keep the result of the first.
  EXPECT_EQ(ResolveConflict(c, r, "f.txt", "both").Text(), "no conflict markers found");
  EXPECT_EQ(repo.Read("f.txt"), "top\nours 1\ntheirs 1\nm1\nm2\nm3\nm4\nours 2\ntheirs 2\nend\n");
  EXPECT_EQ(ResolveConflict(c, r, "f.txt", "Ours").Text(), "unknown conflict choice \"Ours\"");
}

TEST_F(ConflictRepo, PathsOutsideTheWorkTreeOrThroughSymlinksAreRefused) {
  fq::testing::TempDir outside;
  // The target holds a complete block, so a resolution that followed a link would have something
  // to rewrite. The comparison at the end of the test would then show it.
  fq::testing::WriteFile(outside / "secret.txt", "<<<<<<< a\nx\n=======\ny\n>>>>>>> b\n");
  ASSERT_EQ(::symlink((outside / "secret.txt").c_str(), (repo / "link.txt").c_str()), 0);
  ASSERT_EQ(::symlink(outside.str().c_str(), (repo / "linkdir").c_str()), 0);
  struct Case {
    std::string path;
    const char* want;
  } cases[] = {
      {"link.txt", "is a symlink"},
      {"linkdir/secret.txt", "outside the work tree"},
      {"../" + outside.path().filename().string() + "/secret.txt", "outside the work tree"},
      {(outside / "secret.txt").string(), "outside the work tree"},
  };
  for (const auto& x : cases) {
    EXPECT_THAT(ResolveConflict(c, r, x.path, "both").Text(), ::testing::HasSubstr(x.want)) << x.path;
    EXPECT_THAT(WriteConflictFile(repo.Str(), x.path, "x").Text(), ::testing::HasSubstr(x.want)) << x.path;
  }
  EXPECT_EQ(fq::testing::ReadFile(outside / "secret.txt"), "<<<<<<< a\nx\n=======\ny\n>>>>>>> b\n");
  EXPECT_OK(ReadConflictFile(repo.Str(), (repo / "f.txt").string()));  // absolute inside is fine
}

}  // namespace
}  // namespace fq::git
