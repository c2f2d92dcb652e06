// Tests of the conflicted-file operations against conflicts made by real git:
// merges, rebases and cherry-picks in each conflict style, deleted sides,
// binary files and symlinks; results read back from git and from disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "service/assembly/fixture_test.h"

namespace fq::service {
namespace {

namespace fs = std::filesystem;
using testsupport::ServiceTest;

using testsupport::msgOf;
using testsupport::opOf;

// CRLF lines and no final line feed, with two regions far enough apart to
// conflict separately.
std::string crlfFile(const std::string& b, const std::string& h) {
  return "a\r\n" + b + "\r\nc\r\nd\r\ne\r\nf\r\ng\r\n" + h + "\r\ni";
}

// Works on the fixture's one repository, opened afresh for each test; conflictIn is static so that
// a test can also apply it to a repository of its own.
class ConflictsTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    id = open();
  }
  // Commits `base` on main, `mine` on main and `other` on the branch "other",
  // then leaves the repository in conflict by `op` in `style`; ours is main's
  // side for every op.
  static void conflictIn(fq::testing::GitRepo& g, const std::string& op, const std::string& style,
                         const std::string& path, const std::string& base, const std::string& mine,
                         const std::string& other) {
    g.CommitFile(path, base, "base");
    // The branch is created before "mine" is committed, so both sides change the same base commit.
    g.Git({"branch", "other"});
    g.CommitFile(path, mine, "mine");
    g.Git({"checkout", "-q", "other"});
    g.CommitFile(path, other, "other");
    // Passed with -c on the one command, so the conflict style comes from the case and not from
    // the git configuration of the machine.
    const std::string cs = "merge.conflictStyle=" + style;
    fq::testing::GitOutput out;
    // A rebase runs from "other", still checked out here, and replays it onto main, which makes
    // main's side ours. Merge and cherry-pick reach the same sides only after switching back to
    // main.
    if (op == "rebase") {
      out = g.Try({"-c", cs, "rebase", "main"});
    } else {
      g.Git({"checkout", "-q", "main"});
      out = g.Try({"-c", cs, op == "merge" ? "merge" : "cherry-pick", "other"});
    }
    // A failed ASSERT in a helper returns from the helper alone; the calling test goes on and
    // fails at its own next check.
    ASSERT_NE(out.Exit, 0) << op << " did not conflict";
  }
  void conflict(const std::string& op, const std::string& style, const std::string& path, const std::string& base,
                const std::string& mine, const std::string& other) {
    conflictIn(repo, op, style, path, base, mine, other);
  }
  std::string unmerged(const std::string& path) {
    // Lists the stage 1 to 3 entries, so an empty string means the path is no longer unmerged.
    // Literal pathspecs keep a file named "*" from matching the others.
    return repo.Git({"--literal-pathspecs", "ls-files", "-u", "--", path});
  }
  model::ResolveRequest resolveReq(const std::string& path, const std::string& choice) {
    return {id, path, choice};
  }

  std::string id;
};

// Resolves the first block by a choice and the second by typed text, and checks after each write
// the file, the remaining blocks and the index.
TEST_F(ConflictsTest, BlockWritesKeepTheRestOfTheFileAndStageTheLastOne) {
  struct Case {
    std::string op, style;
  };
  for (const Case& k : std::vector<Case>{{"merge", "merge"},
                                         {"merge", "diff3"},
                                         {"rebase", "zdiff3"},
                                         {"cherry-pick", "diff3"},
                                         {"cherry-pick", "merge"}}) {
    SCOPED_TRACE(k.op + " " + k.style);
    // Each case gets its own repository, because the previous one is still in the middle of its
    // operation. The local id and unmerged hide the fixture's members, which refer to the other
    // repository.
    fq::testing::GitRepo g;
    g.Init();
    conflictIn(g, k.op, k.style, "f.txt", crlfFile("b", "h"), crlfFile("bM", "hM"), crlfFile("bO", "hO"));
    const std::string id = open(g.Str());
    auto unmerged = [&](const std::string& path) { return g.Git({"ls-files", "-u", "--", path}); };
    auto blocks = operations->ConflictBlocks(c, id, "f.txt");
    ASSERT_OK(blocks);
    ASSERT_EQ(blocks->size(), 2u);
    const model::ConflictBlock first = (*blocks)[0], second = (*blocks)[1];
    EXPECT_EQ(first.StartLine, 2);
    // Lines are split at the line feed only, so the carriage return stays in the block's text and
    // survives being written back.
    EXPECT_EQ(first.Ours, "bM\r");
    EXPECT_EQ(first.Theirs, "bO\r");
    // The plain merge style writes no base section, so there is neither a base label nor a base
    // text to compare.
    EXPECT_EQ(first.BaseLabel.empty(), k.style == "merge");
    if (k.style != "merge") {
      EXPECT_EQ(first.Base, "b\r");
    }
    EXPECT_FALSE(first.OursLabel.empty());
    EXPECT_EQ(first.ID.size(), 16u);
    EXPECT_NE(first.ID, second.ID);

    // The padded path must work: the blanks around it are trimmed before git is asked for the
    // stages.
    auto info = operations->ConflictInfo(c, id, " f.txt ");
    ASSERT_OK(info);
    EXPECT_TRUE(info->Unmerged && info->Base && info->Ours && info->Theirs);

    // One of two blocks is settled, so markers remain in the file, nothing is staged and git still
    // lists the path as unmerged.
    auto one = operations->ApplyConflictChoices(c, id, "f.txt", {{first.ID, "ours"}});
    ASSERT_OK(one);
    EXPECT_FALSE(one->Resolved);
    ASSERT_EQ(one->Blocks.size(), 1u);
    EXPECT_EQ(one->Blocks[0].ID, second.ID) << "an untouched block keeps its id";
    EXPECT_NE(unmerged("f.txt"), "");

    // The text brings its own carriage return and the write adds the line feed: "hand\r" becomes
    // "hand\r\n", which is what crlfFile("bM", "hand") expects.
    auto last = operations->ApplyConflictResult(c, id, "f.txt", second.ID, "hand\r");
    ASSERT_OK(last);
    EXPECT_TRUE(last->Resolved);
    EXPECT_TRUE(last->Blocks.empty());
    const std::string want = crlfFile("bM", "hand");
    EXPECT_EQ(g.Read("f.txt"), want);
    EXPECT_EQ(unmerged("f.txt"), "");
    // ":f.txt" names stage 0, which exists only once the unmerged stages are gone, so this proves
    // the staging as well as the staged bytes.
    EXPECT_EQ(g.Git({"show", ":f.txt"}), want);
  }
}

TEST_F(ConflictsTest, ChoicesOnCraftedBlocks) {
  // Used twice in the file below, because the id is hashed from the raw block: equal text must
  // give equal ids.
  const std::string block = "<<<<<<< ours\nx\n||||||| base\nb\n=======\ny\n>>>>>>> theirs\n";
  // The ||||||| line has no label. Such a block is expected to have an empty BaseLabel and to
  // refuse the "base" choice, although a line stands under the marker.
  const std::string noBase = "<<<<<<< ours\nm\n|||||||\nq\n=======\nn\n>>>>>>> theirs\n";
  const std::string file = "top\n" + block + "mid\n" + block + noBase + "end";
  repo.CommitFile("c.txt", "seed\n", "seed");
  // Written straight to the work tree with no merge in progress: the block operations go by the
  // file's text and do not ask git whether the path is conflicted.
  repo.Write("c.txt", file);
  auto blocks = operations->ConflictBlocks(c, id, "c.txt");
  ASSERT_OK(blocks);
  ASSERT_EQ(blocks->size(), 3u);
  EXPECT_EQ((*blocks)[0].ID, (*blocks)[1].ID) << "identical blocks share an id";
  const std::string same = (*blocks)[0].ID, bare = (*blocks)[2].ID;
  EXPECT_EQ((*blocks)[2].BaseLabel, "");

  struct Refusal {
    std::map<std::string, std::string> choices;
    std::string want;
  };
  // The first case pairs a valid id with an unknown one, to show that the choices are applied
  // together or not at all. The second shows that choice names are case-sensitive.
  for (const Refusal& r : std::vector<Refusal>{{{{same, "ours"}, {"0000000000000000", "ours"}}, "no longer present"},
                                               {{{same, "Ours"}}, "unknown conflict choice"},
                                               {{{bare, "base"}}, "has no base section"}}) {
    auto out = operations->ApplyConflictChoices(c, id, "c.txt", r.choices);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(apperr::CodeOf(out.error()), "git_conflict");
    EXPECT_EQ(opOf(out.error()), "git.conflict.blocks");
    EXPECT_NE(out.error().Text().find(r.want), std::string::npos) << out.error().Text();
    EXPECT_EQ(repo.Read("c.txt"), file) << "a refused choice writes nothing";
  }

  // The second line of the text is an indented marker. It is refused too, since a result must not
  // bring new markers into the file.
  auto marker = operations->ApplyConflictResult(c, id, "c.txt", same, "ok\n  >>>>>>> x");
  ASSERT_FALSE(marker.ok());
  EXPECT_EQ(opOf(marker.error()), "git.conflict.result");
  EXPECT_EQ(repo.Read("c.txt"), file);

  // The result replaces only the first of the two identical blocks.
  auto result = operations->ApplyConflictResult(c, id, "c.txt", same, "========");
  // "========" is eight signs, one more than a separator has, so it is accepted as ordinary
  // content.
  ASSERT_OK(result);
  ASSERT_EQ(result->Blocks.size(), 2u);
  EXPECT_EQ(result->Blocks[0].ID, same);
  EXPECT_EQ(repo.Read("c.txt"), "top\n========\nmid\n" + block + noBase + "end");

  // Only one block with the shared id is left by now. "both" gives ours and then theirs without
  // the base, so x and y but not b; the unlabelled block gives n.
  auto both = operations->ApplyConflictChoices(c, id, "c.txt", {{same, "both"}, {bare, "theirs"}});
  ASSERT_OK(both);
  EXPECT_TRUE(both->Resolved);
  EXPECT_EQ(repo.Read("c.txt"), "top\n========\nmid\nx\ny\nn\nend");
  // The index holds the text although git never saw a conflict here: staging follows from the
  // written text having no blocks left.
  EXPECT_EQ(indexCopy("c.txt"), "top\n========\nmid\nx\ny\nn\nend");
}

TEST_F(ConflictsTest, ValidationAndConfinement) {
  repo.CommitFile("in.txt", "<<<<<<< a\n1\n=======\n2\n>>>>>>> b\n", "seed");
  fq::testing::TempDir outside;
  // The outside file holds a well-formed block, so a read that followed a link would succeed and
  // show up, instead of failing for some other reason.
  fq::testing::WriteFile(outside / "secret.txt", "<<<<<<< a\nS\n=======\nT\n>>>>>>> b\n");
  // Two kinds of link are needed because they are refused differently: a folder link leads out of
  // the work tree and is a path error, while a file link is a failure of the conflict operation.
  ASSERT_EQ(::symlink(outside.str().c_str(), (repo / "out").c_str()), 0);
  ASSERT_EQ(::symlink((outside / "secret.txt").c_str(), (repo / "link.txt").c_str()), 0);

  struct Case {
    std::string name;
    Err err;
    std::string code, op, msg;
  };
  // Must not be empty, or the call would be refused for missing choices before the path is looked
  // at. The id matches no block, but the path refusal comes first.
  std::map<std::string, std::string> any = {{"x", "ours"}};
  // The calls run in order while this list is built, before the loop compares a single result. The
  // checks after the loop therefore see what all of them together left on disk.
  std::vector<Case> cases = {
      {"blocks blank", operations->ConflictBlocks(c, id, "  ").error(), "validation", "git.path", "missing path"},
      {"info blank", operations->ConflictInfo(c, id, " ").error(), "validation", "git.conflict.info", "missing path"},
      {"choices blank", operations->ApplyConflictChoices(c, id, "in.txt", {}).error(), "validation", "git.conflict.blocks",
       "missing path or choices"},
      {"result blank", operations->ApplyConflictResult(c, id, "in.txt", " ", "x").error(), "validation",
       "git.conflict.result", "missing path or block"},
      {"resolve blank", operations->ResolveConflict(c, resolveReq(" ", "ours")), "validation", "git.conflict",
       "missing path"},
      {"resolve base", operations->ResolveConflict(c, resolveReq("in.txt", "base")), "validation", "git.conflict",
       "unknown conflict choice"},
      {"lexical escape", operations->ConflictFile(c, id, "../x").error(), "validation", "git.path",
       "path escapes the repository"},
      {"through symlinked folder", operations->ConflictFile(c, id, "out/secret.txt").error(), "validation", "git.path",
       "path escapes the repository"},
      {"save through symlinked folder", operations->SaveConflictFile(c, id, "out/secret.txt", "x").error(), "validation",
       "git.path", "path escapes the repository"},
      {"choices through symlinked folder", operations->ApplyConflictChoices(c, id, "out/secret.txt", any).error(),
       "validation", "git.path", "path escapes the repository"},
      {"file symlink", operations->ConflictFile(c, id, "link.txt").error(), "git_conflict", "git.conflict.file", ""},
      {"save symlink", operations->SaveConflictFile(c, id, "link.txt", "x").error(), "git_conflict", "git.conflict.file",
       ""},
      {"result symlink", operations->ApplyConflictResult(c, id, "link.txt", "x", "y").error(), "git_conflict",
       "git.conflict.result", ""},
      {"both symlink", operations->ResolveConflict(c, resolveReq("link.txt", "both")), "git", "git.conflict", ""},
      {"save missing", operations->SaveConflictFile(c, id, "gone.txt", "x").error(), "git_conflict", "git.conflict.file",
       ""},
      {"sides of a clean path", operations->ConflictSides(c, id, "nowhere.txt").error(), "git_conflict",
       "git.conflict.sides", "conflict stages are unavailable"},
      {"not open", operations->ConflictBlocks(c, "elsewhere", "in.txt").error(), "git_not_repo", "git.repo",
       "repository is not open"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(k.err);
    EXPECT_EQ(apperr::CodeOf(k.err), k.code) << k.err.Text();
    EXPECT_EQ(opOf(k.err), k.op);
    // An empty msg means that the text is not compared, for cases where only the code and the
    // operation are fixed.
    if (!k.msg.empty()) {
      EXPECT_EQ(msgOf(k.err), k.msg);
    }
  }
  // Covers the save and the choices that went through the linked folder: an unchanged file shows
  // that neither wrote there.
  EXPECT_EQ(fq::testing::ReadFile(outside / "secret.txt"), "<<<<<<< a\nS\n=======\nT\n>>>>>>> b\n");
  EXPECT_FALSE(fs::exists(repo / "gone.txt")) << "a save never creates a file";

  auto linkBlocks = operations->ConflictBlocks(c, id, "link.txt");
  ASSERT_OK(linkBlocks);
  EXPECT_TRUE(linkBlocks->empty()) << "a symlink is resolved whole";
  // Even the parent folder is missing. That counts as a file one side deleted, so the answer is an
  // empty list and not an error.
  auto missing = operations->ConflictBlocks(c, id, "gone/deeper.txt");
  ASSERT_OK(missing);
  EXPECT_TRUE(missing->empty());
}

TEST_F(ConflictsTest, WholeFileReadAndSave) {
  repo.CommitFile("seed.txt", "x\n", "seed");
  // The number repeats kConflictFileLimit, which is private to conflicts.cpp, so the two must
  // change together. The limit is inclusive: exactly 4194304 bytes are read and one byte more is
  // refused.
  const std::string limit(4194304, 'a');
  repo.Write("big.txt", limit);
  auto exact = operations->ConflictFile(c, id, "big.txt");
  ASSERT_OK(exact);
  EXPECT_EQ(exact->size(), limit.size());
  repo.Write("big.txt", limit + "b");
  auto over = operations->ConflictFile(c, id, "big.txt");
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(msgOf(over.error()), "file is too large to edit in place");
  fs::remove(repo / "big.txt");

  conflict("merge", "merge", "w.txt", "1\n2\n3\n", "1\nM\n3\n", "1\nO\n3\n");
  const std::string before = repo.Read("w.txt");
  auto text = operations->ConflictFile(c, id, "w.txt");
  ASSERT_OK(text);
  EXPECT_EQ(*text, before);

  // Sets a distinctive mode before the saves, since a save that swapped in a newly created file
  // could lose it.
  ASSERT_EQ(::chmod((repo / "w.txt").c_str(), 0750), 0);
  // The block git left plus this one make the two blocks expected below, so the save writes the
  // file but must not stage it.
  const std::string partial = before + "<<<<<<< a\nq\n=======\nr\n>>>>>>> b\n";
  auto kept = operations->SaveConflictFile(c, id, "w.txt", partial);
  ASSERT_OK(kept);
  EXPECT_FALSE(kept->Resolved);
  EXPECT_EQ(kept->Blocks.size(), 2u);
  EXPECT_NE(unmerged("w.txt"), "") << "markers left: not staged";

  auto done = operations->SaveConflictFile(c, id, "w.txt", "1\nboth\n3");
  ASSERT_OK(done);
  EXPECT_TRUE(done->Resolved);
  EXPECT_EQ(repo.Read("w.txt"), "1\nboth\n3");
  EXPECT_EQ(unmerged("w.txt"), "");
  EXPECT_EQ(indexCopy("w.txt"), "1\nboth\n3");
  struct stat sb {};
  ASSERT_EQ(::stat((repo / "w.txt").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0750u) << "the file keeps its permission bits";

  // The write comes before the parse, so the unclosed block is on disk when the error is returned,
  // and the error carries the parse step's operation name, not the save's.
  auto unparsable = operations->SaveConflictFile(c, id, "w.txt", "<<<<<<< open\nno end\n");
  ASSERT_FALSE(unparsable.ok());
  EXPECT_EQ(opOf(unparsable.error()), "git.conflict.blocks");
  EXPECT_EQ(repo.Read("w.txt"), "<<<<<<< open\nno end\n") << "the file was written before the re-parse";
}

TEST_F(ConflictsTest, SidesOfDeletedBinaryAndLargeStages) {
  repo.CommitFile("keep.txt", "k\n", "keep");
  // Only the commits on both branches are wanted from this helper, so its merge is aborted at
  // once. "other" then deletes the file to make a conflict of a change against a deletion.
  conflict("merge", "merge", "d.txt", "base\n", "mine\n", "other\n");
  repo.Git({"merge", "--abort"});
  // Modified on ours, deleted on theirs.
  repo.Git({"checkout", "-q", "other"});
  repo.Git({"rm", "-q", "d.txt"});
  repo.Commit("drop");
  repo.Git({"checkout", "-q", "main"});
  ASSERT_NE(repo.Try({"merge", "other"}).Exit, 0);
  auto sides = operations->ConflictSides(c, id, "d.txt");
  ASSERT_OK(sides);
  EXPECT_EQ(sides->Base, "base\n");
  EXPECT_EQ(sides->Ours, "mine\n");
  // A missing stage reads as an empty text; the call fails only when all three are missing.
  // ConflictInfo below is what tells a deleted side from an empty one.
  EXPECT_EQ(sides->Theirs, "");
  EXPECT_FALSE(sides->Binary);
  auto info = operations->ConflictInfo(c, id, "d.txt");
  ASSERT_OK(info);
  EXPECT_TRUE(info->Unmerged && info->Ours && !info->Theirs);
  repo.Git({"merge", "--abort"});

  // Ten bytes over the limit, with the NUL of the binary variant as the very last byte, so a
  // search of the shortened text alone would miss it.
  const std::string big(model::kConflictSideLimit + 10, 'x');
  std::string binary = big;
  binary.back() = '\0';
  struct Case {
    std::string name, theirs;
    bool binary, truncated;
  };
  // The binary case expects truncated to be false despite its length: the NUL ends the scan of
  // that stage before its size is compared.
  for (const Case& k : std::vector<Case>{{"large", big + "\n", false, true}, {"nul after the cut", binary, true, false}}) {
    SCOPED_TRACE(k.name);
    // The flag prints as 0 or 1, giving side-0 with s0.txt and side-1 with s1.txt, so the second
    // case does not meet the first one's branch or file.
    const std::string branch = "side-" + std::to_string(k.binary);
    const std::string path = "s" + std::to_string(k.binary) + ".txt";
    repo.Git({"checkout", "-q", "main"});
    repo.CommitFile(path, "base\n", "base");
    repo.Git({"checkout", "-q", "-b", branch});
    repo.CommitFile(path, k.theirs, "theirs");
    repo.Git({"checkout", "-q", "main"});
    repo.CommitFile(path, "mine\n", "mine");
    ASSERT_NE(repo.Try({"merge", branch}).Exit, 0);
    auto s = operations->ConflictSides(c, id, path);
    ASSERT_OK(s);
    EXPECT_EQ(s->Binary, k.binary);
    EXPECT_EQ(s->Truncated, k.truncated);
    EXPECT_EQ(s->Theirs.size(), k.binary ? 0u : model::kConflictSideLimit);
    // One binary stage empties all three texts, so the readable "mine" side is not returned
    // either.
    EXPECT_EQ(s->Ours, k.binary ? "" : "mine\n");
    repo.Git({"merge", "--abort"});
  }
}

// Taking a side replaces the work-tree file, which may hold the user's own
// resolution: it is kept first, and comes back byte for byte, but never over
// a file changed since.
class ConflictSideTest : public testsupport::StoreTest {};

TEST_F(ConflictSideTest, TakingASideKeepsTheHandResolutionForTheUndo) {
  repo.CommitFile("a.txt", "base\n", "base");
  repo.Git({"branch", "other"});
  repo.CommitFile("a.txt", "mine\n", "mine");
  repo.Git({"checkout", "-q", "other"});
  repo.CommitFile("a.txt", "theirs\n", "theirs");
  repo.Git({"checkout", "-q", "main"});
  ASSERT_NE(repo.Try({"merge", "other"}).Exit, 0);
  // Mixes CRLF and LF endings and lacks a final line feed, so any normalising on the way into the
  // snapshot or back would break the comparison.
  const std::string typed = "<<<<<<< HEAD\r\nmine, and half of theirs\r\n=======\ntheirs\n>>>>>>> other";
  repo.Write("a.txt", typed);
  const std::string id = open();

  for (const std::string choice : {"ours", "theirs"}) {
    SCOPED_TRACE(choice);
    if (choice == "theirs") {
      // The first pass staged the file. With -m git recreates the conflict for the path, and the
      // typed text is then written over the fresh markers.
      repo.Git({"checkout", "-q", "-m", "--", "a.txt"});
      repo.Write("a.txt", typed);
    }
    model::ResolveRequest req{id, "a.txt", choice};
    ASSERT_OK(operations->ResolveConflict(c, req));
    EXPECT_EQ(repo.Read("a.txt"), choice == "ours" ? "mine\n" : "theirs\n");
    auto list = store->Snapshots(id);
    ASSERT_OK(list);
    ASSERT_FALSE(list->empty());
    // Takes the front entry as the snapshot of the choice just made. This relies on the newest
    // coming first: in the second pass an older one would expect "mine" in the file and refuse to
    // restore.
    const model::Snapshot snap = list->front();
    EXPECT_EQ(snap.Action, "resolve-conflict");
    EXPECT_EQ(snap.Path, "a.txt");
    ASSERT_OK(store->Restore(*svc, c, id, snap.ID));
    EXPECT_EQ(repo.Read("a.txt"), typed);
  }

  // Changed again after the choice: the restore refuses and leaves it.
  repo.Git({"checkout", "-q", "-m", "--", "a.txt"});
  repo.Write("a.txt", typed);
  ASSERT_OK(operations->ResolveConflict(c, model::ResolveRequest{id, "a.txt", "ours"}));
  // The file no longer matches what the choice left, so restoring would destroy this later edit.
  repo.Write("a.txt", "edited after\n");
  auto list = store->Snapshots(id);
  ASSERT_OK(list);
  EXPECT_FALSE(store->Restore(*svc, c, id, list->front().ID).ok());
  EXPECT_EQ(repo.Read("a.txt"), "edited after\n");
}

TEST_F(ConflictsTest, WholeFileResolutions) {
  // A conflicted file named "*" beside another conflicted file: literal
  // pathspecs touch only the named one.
  repo.Write("*", "base\n");
  repo.Write("plain.txt", "base\n");
  repo.Commit("base");
  repo.Git({"branch", "other"});
  repo.Write("*", "mine\n");
  repo.Write("plain.txt", "mine\n");
  repo.Commit("mine");
  repo.Git({"checkout", "-q", "other"});
  repo.Write("*", "other\n");
  repo.Write("plain.txt", "other\n");
  repo.Commit("other");
  repo.Git({"checkout", "-q", "main"});
  ASSERT_NE(repo.Try({"merge", "other"}).Exit, 0);

  // As a pattern "*" would match plain.txt as well and settle both files, which the two checks on
  // plain.txt would show.
  EXPECT_OK(operations->ResolveConflict(c, resolveReq("*", "theirs")));
  EXPECT_EQ(repo.Read("*"), "other\n");
  EXPECT_EQ(unmerged("*"), "") << "the star file is staged";
  EXPECT_NE(repo.Git({"ls-files", "-u"}), "") << "plain.txt stays unmerged";
  EXPECT_NE(repo.Read("plain.txt").find("<<<<<<<"), std::string::npos);

  EXPECT_OK(operations->ResolveConflict(c, resolveReq("plain.txt", "both")));
  // "both" keeps ours first and theirs after it, with no markers and no base line.
  EXPECT_EQ(repo.Read("plain.txt"), "mine\nother\n");
  EXPECT_EQ(repo.Git({"ls-files", "-u"}), "");
  // Finishes the merge, since git refuses to start another while one is open.
  repo.Git({"commit", "-q", "-m", "merged"});

  // Deleted on ours, modified on theirs: keeping ours' deletion removes it.
  repo.CommitFile("gone.txt", "base\n", "gone base");
  repo.Git({"checkout", "-q", "-b", "mod"});
  repo.CommitFile("gone.txt", "changed\n", "modify");
  repo.Git({"checkout", "-q", "main"});
  repo.Git({"rm", "-q", "gone.txt"});
  repo.Commit("delete");
  ASSERT_NE(repo.Try({"merge", "mod"}).Exit, 0);
  // Git leaves the changed version in the work tree without markers, so there is a file to read
  // but no block in it.
  auto blocks = operations->ConflictBlocks(c, id, "gone.txt");
  ASSERT_OK(blocks);
  EXPECT_TRUE(blocks->empty());
  EXPECT_OK(operations->ResolveConflict(c, resolveReq("gone.txt", "ours")));
  EXPECT_FALSE(fs::exists(repo / "gone.txt"));
  // The deletion must reach the index too: no entry at any stage may remain.
  EXPECT_EQ(repo.Git({"ls-files", "--", "gone.txt"}), "");
  repo.Git({"commit", "-q", "-m", "merged"});

  // A conflicted symlink: git leaves it as a link; only a side resolves it.
  ASSERT_EQ(::symlink("a", (repo / "ln").c_str()), 0);
  repo.Commit("link");
  repo.Git({"checkout", "-q", "-b", "ln-other"});
  // The old link has to go first, because symlink() fails on an existing name.
  fs::remove(repo / "ln");
  ASSERT_EQ(::symlink("theirs-target", (repo / "ln").c_str()), 0);
  repo.Commit("link other");
  repo.Git({"checkout", "-q", "main"});
  fs::remove(repo / "ln");
  ASSERT_EQ(::symlink("ours-target", (repo / "ln").c_str()), 0);
  repo.Commit("link mine");
  ASSERT_NE(repo.Try({"merge", "ln-other"}).Exit, 0);
  auto linkBlocks = operations->ConflictBlocks(c, id, "ln");
  ASSERT_OK(linkBlocks);
  // The link's target does not exist. The entry is examined without following it, so it counts as
  // a symlink and not as a missing file.
  EXPECT_TRUE(linkBlocks->empty());
  // Two link targets cannot be joined as text. The refusal must also leave the conflict in place,
  // because the next call still resolves it by taking a side.
  EXPECT_FALSE(operations->ResolveConflict(c, resolveReq("ln", "both")).ok());
  EXPECT_OK(operations->ResolveConflict(c, resolveReq("ln", "theirs")));
  EXPECT_EQ(fs::read_symlink(repo / "ln").string(), "theirs-target");
  EXPECT_EQ(unmerged("ln"), "");
}

}  // namespace
}  // namespace fq::service
