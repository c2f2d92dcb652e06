// Tests of the conflict screens: their pure rules, the blocks dialog, the
// whole-file editor and the three-way editor over a fake service whose tasks
// the test finishes in a chosen order, and what the dialogs draw headless.
#include "views/conflicts/conflicts.h"

#include <gtest/gtest.h>

#include <functional>

#include "locales/catalog_gen.h"
#include "testing/testing.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/frame/testbench.h"
#include "views/frame/testhost.h"

namespace fq::views::conflicts_test {
namespace {

using model::ConflictBlock;

// Builds a block with fixed side labels, so a case names just the fields it is about. An empty
// baseLabel stands for a block without a base section, which is how the three-way test later gets
// a refused "base" choice.
ConflictBlock block(const std::string& id, int line = 1, const std::string& ours = "o", const std::string& theirs = "t",
                    const std::string& base = "", const std::string& baseLabel = "") {
  return {id, line, ours, theirs, base, "HEAD", "other", baseLabel};
}

// Reduces blocks to their ids in order, so an expectation checks which blocks are left and where,
// without spelling out their texts.
std::vector<std::string> ids(const std::vector<ConflictBlock>& blocks) {
  std::vector<std::string> out;
  for (const auto& b : blocks) out.push_back(b.ID);
  return out;
}

// Drafts are held by position while blocks are known by id, so after a write the drafts have to be
// moved to the new positions. The lists in a case are the old ids, the old drafts, the new ids and
// the drafts wanted for them.
TEST(ConflictRules, DraftsFollowBlockIds) {
  struct Case {
    std::string name;
    std::vector<std::string> before, drafts, after, want;
  };
  // In the shared id case both new x blocks look up the first old x at position 0, whose draft is
  // empty, so "late" at position 2 is not picked up. In the shorter case c was at position 2,
  // outside a list of one draft, and starts empty, while a still finds "da".
  for (const Case& k : std::vector<Case>{
           {"resolved block's draft goes", {"a", "b", "c"}, {"da", "db", "dc"}, {"b", "c"}, {"db", "dc"}},
           {"drafts shorter than blocks", {"a", "b", "c"}, {"da"}, {"c", "a"}, {"", "da"}},
           {"shared id takes the first", {"x", "y", "x"}, {"", "dy", "late"}, {"x", "x"}, {"", ""}},
           {"new block starts empty", {"a"}, {"da"}, {"n", "a"}, {"", "da"}},
           {"nothing left", {"a"}, {"da"}, {}, {}},
       }) {
    std::vector<ConflictBlock> before, after;
    for (const auto& id : k.before) before.push_back(block(id));
    for (const auto& id : k.after) after.push_back(block(id));
    EXPECT_EQ(remapConflictDrafts(before, k.drafts, after), k.want) << k.name;
  }
}

TEST(ConflictRules, PreviewsAndHeights) {
  // Eight lines are the picker's limit. Nine lines become eight plus the "…" row, which is again
  // nine rows, so the size alone would not tell a cut text from an uncut one and the last row is
  // checked too.
  const std::string eight = "1\n2\n3\n4\n5\n6\n7\n8", nine = eight + "\n9";
  EXPECT_EQ(conflictSidePickerLines(eight).size(), 8u);
  const auto cut = conflictSidePickerLines(nine);
  ASSERT_EQ(cut.size(), 9u);
  EXPECT_EQ(cut.back(), "…");
  // Blank covers whitespace and newlines as well as the empty string; such a side shows a single
  // dash row instead of empty rows.
  EXPECT_EQ(conflictSidePickerLines(" \n\t"), std::vector<std::string>{"—"});
  // With a limit of 4, a fifth line is replaced by "…", while exactly four lines come back
  // unchanged with no mark after them.
  EXPECT_EQ(conflictPreview("a\nb\nc\nd\ne", 4), "a\nb\nc\nd\n…");
  EXPECT_EQ(conflictPreview("a\nb\nc\nd", 4), "a\nb\nc\nd");
  EXPECT_EQ(conflictPreview("\n \n", 4), "—");
  // The height does not grow evenly with the count: a second block adds 100, but five blocks reach
  // just 500, where steps of 100 would have given 760.
  EXPECT_EQ(conflictBlockListHeight(1), 360);
  EXPECT_EQ(conflictBlockListHeight(2), 460);
  EXPECT_EQ(conflictBlockListHeight(5), 500);
}

TEST(ConflictRules, UnmergedCardByStages) {
  // The catalogue has to be loaded first, because the expected labels are looked up right here and
  // compared with those the rule looks up itself.
  testing::LoadCatalogue();
  const std::string ours = msg::T("workbenchUseOurs"), theirs = msg::T("workbenchUseTheirs"),
                    keep = msg::T("workbenchConflictKeepDeletion");
  struct Case {
    bool o, t;
    std::string message;
    std::vector<std::pair<std::string, std::string>> buttons;
  };
  // Keeping a deletion sends the side that deleted the file: when theirs is gone the keep button
  // sends "theirs", and when ours is gone it sends "ours". With both gone there is nothing to
  // choose between, so one button remains and it sends "ours".
  for (const Case& k : std::vector<Case>{
           {true, true, "workbenchConflictNoMarkers", {{ours, "ours"}, {theirs, "theirs"}}},
           {true, false, "workbenchConflictDeletedTheirs", {{ours, "ours"}, {keep, "theirs"}}},
           {false, true, "workbenchConflictDeletedOurs", {{keep, "ours"}, {theirs, "theirs"}}},
           {false, false, "workbenchConflictBothDeleted", {{keep, "ours"}}},
       }) {
    // The last two flags say whether ours and theirs have a stage; the first two stay true
    // throughout, so the card can differ by the stages alone.
    const UnmergedCard card = conflictUnmergedChoices({true, true, k.o, k.t});
    EXPECT_EQ(card.message, msg::T(k.message));
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& b : card.buttons) got.emplace_back(b.label, b.choice);
    EXPECT_EQ(got, k.buttons) << k.message;
  }
}

TEST(ConflictRules, MarkerLinesAndStageNotes) {
  testing::LoadCatalogue();
  struct Marker {
    std::string line;
    bool marker;
  };
  // A marker is exactly seven signs at the start of the line, so six, eight or an indented run are
  // refused. The separator must stand alone apart from a trailing carriage return, hence "=======
  // x" is plain text, while the other three kinds may carry a label after a space.
  for (const Marker& m : std::vector<Marker>{
           {"<<<<<<< HEAD", true}, {"<<<<<<< HEAD\r", true}, {"=======", true}, {"=======\r", true},
           {">>>>>>> other", true}, {"||||||| base", true}, {"<<<<<<<", true},
           {"======= x", false}, {"========", false}, {"<<<<<<", false}, {"<<<<<<<<", false},
           {" <<<<<<< HEAD", false}, {"", false}, {"ours line", false}}) {
    EXPECT_EQ(conflictMarkerLine(m.line), m.marker) << "[" << m.line << "]";
  }
  struct Note {
    model::ConflictInfo info;
    bool markers;
    std::string key;  // empty: no note
  };
  // With both sides present the answer turns on the markers: no note when they are there, the
  // no-markers sentence when they are not. The last row has no side either, yet gets no note,
  // because its path is not unmerged; the row above it differs in just the first two flags and
  // gets the both-deleted sentence.
  for (const Note& n : std::vector<Note>{
           {{true, true, true, true}, true, ""},
           {{true, true, true, true}, false, "workbenchConflictNoMarkers"},
           {{true, false, true, true}, true, ""},
           {{true, true, true, false}, false, "workbenchConflictDeletedTheirs"},
           {{true, true, false, true}, false, "workbenchConflictDeletedOurs"},
           {{true, true, false, false}, false, "workbenchConflictBothDeleted"},
           {{false, false, false, false}, false, ""},
       }) {
    EXPECT_EQ(conflictStageNote(n.info, n.markers), n.key.empty() ? "" : msg::T(n.key)) << n.key;
  }
}

TEST(ConflictRules, SelectedRangeSearchesForward) {
  // Splits into six lines numbered from 0: x, dup, y, dup, z with its carriage return, end. The
  // ranges wanted below are positions in this list.
  const auto lines = splitConflictLines("x\ndup\ny\ndup\nz\r\nend");
  auto ours = [](const ConflictBlock& b) -> const std::string& { return b.Ours; };
  struct Case {
    std::string name;
    std::vector<ConflictBlock> blocks;
    int selected;
    ThreeWayRange want;
  };
  for (const Case& k : std::vector<Case>{
           {"second occurrence of a repeated text", {block("a", 1, "dup"), block("b", 2, "dup")}, 1, {3, 4, true}},
           {"empty side skips without moving", {block("a", 1, ""), block("b", 2, "dup")}, 1, {1, 2, true}},
           {"empty selected side", {block("a", 1, "")}, 0, {0, 0, false}},
           {"missing block leaves later ones", {block("a", 1, "nope"), block("b", 2, "y")}, 1, {2, 3, true}},
           {"carriage return compared", {block("a", 1, "z")}, 0, {0, 0, false}},
           {"carriage return kept", {block("a", 1, "z\r\nend")}, 0, {4, 6, true}},
           {"out of range", {block("a", 1, "x")}, 3, {0, 0, false}},
       }) {
    const ThreeWayRange r = threeWaySelectedRange(lines, k.blocks, k.selected, ours);
    EXPECT_EQ(r.found, k.want.found) << k.name;
    EXPECT_EQ(r.start, k.want.start) << k.name;
    EXPECT_EQ(r.end, k.want.end) << k.name;
  }
}

TEST(ConflictRules, ThreeWayColumnCapsAndHighlights) {
  std::string stage;
  // Joins l0 to l2499 without a final newline, so the count is exactly 2500. That is 500 more than
  // kThreeWayMaxLines, which makes l1999 the last line shown.
  for (int i = 0; i < 2500; ++i) stage += (i ? "\n" : "") + ("l" + std::to_string(i));
  const ConflictBlock late = block("a", 1, "l2100\nl2101");
  ThreeWayColumn c = threeWayColumn(stage, {late}, 0, 0);
  EXPECT_EQ(c.totalLines, 2500u);
  EXPECT_TRUE(c.range.found);
  EXPECT_EQ(c.range.start, 2100u);
  EXPECT_FALSE(c.split) << "a block past the shown lines is not highlighted";
  EXPECT_EQ(c.blockText, "l2100\nl2101");
  // Straddles the limit: l1999 is the last shown line and l2000 the first one left out, so the
  // highlight holds one of its two lines and nothing follows it.
  const ConflictBlock across = block("b", 1, "l1999\nl2000");
  c = threeWayColumn(stage, {across}, 0, 0);
  ASSERT_TRUE(c.split);
  EXPECT_EQ(c.highlighted, "l1999") << "cut at the shown lines";
  EXPECT_EQ(c.after, "");
  // A character cut at the byte limit reaches the interface as valid text.
  c = threeWayColumn("ok\n\xe4\xb8", {block("c", 1, "ok")}, 0, 0);
  // The two bytes are the start of a three-byte UTF-8 sequence. They come out as one replacement
  // character, and they land in the part after the highlight because the block matched the line
  // above.
  EXPECT_EQ(c.after, "\xEF\xBF\xBD");
}

TEST(ConflictRules, ModePrecedence) {
  // The editor's links come from a window; the rule reads only its state.
  testing::AppBench<testing::OpeningGit> bench;
  struct Case {
    bool busy, resolved, binary;
    size_t blocks;
    ThreeWayMode want;
  };
  // Busy wins only while there are no blocks: the second row is busy with two blocks and stays in
  // Blocks, so the view is kept during a write. After that the order is resolved, binary, blocks,
  // and unmerged when nothing else applies.
  for (const Case& k : std::vector<Case>{{true, true, true, 0, ThreeWayMode::Busy},
                                         {true, false, false, 2, ThreeWayMode::Blocks},
                                         {false, true, true, 0, ThreeWayMode::Resolved},
                                         {false, false, true, 1, ThreeWayMode::Binary},
                                         {false, false, false, 1, ThreeWayMode::Blocks},
                                         {false, false, false, 0, ThreeWayMode::Unmerged}}) {
    // A copy for each case, so the flags set for one row do not carry over into the next or into
    // the window's own editor.
    ThreeWayEditor e = bench.app->threeWay;
    e.threeWayBusy = k.busy;
    e.threeWayResolved = k.resolved;
    e.threeWaySides.Binary = k.binary;
    e.threeWayBlocks.assign(k.blocks, block("a"));
    EXPECT_EQ(threeWayMode(e), k.want) << k.busy << k.resolved << k.binary << k.blocks;
  }
}

// A service whose answers the test sets and whose calls it reads.
class FakeGit : public ports::ChangesAPI, public ports::OperationsAPI {
 public:
  // The call is noted before the error is looked at, so a load that fails still shows up in the
  // list. The other methods that note calls keep the same order.
  Result<std::vector<ConflictBlock>> ConflictBlocks(const ctx::Context&, const std::string&,
                                                    const std::string& path) override {
    calls.push_back("blocks " + path);
    if (blocksErr) return blocksErr;
    return blocks;
  }
  Result<model::ConflictInfo> ConflictInfo(const ctx::Context&, const std::string&, const std::string& path) override {
    calls.push_back("info " + path);
    return info;
  }
  Result<model::ConflictSides> ConflictSides(const ctx::Context&, const std::string&, const std::string& path) override {
    calls.push_back("sides " + path);
    // A separate error for the sides lets a test fail them while blocks, info and the file text
    // still load.
    if (sidesErr) return sidesErr;
    return sides;
  }
  Result<std::string> ConflictFile(const ctx::Context&, const std::string&, const std::string& path) override {
    calls.push_back("file " + path);
    return file;
  }
  Result<model::ConflictResult> SaveConflictFile(const ctx::Context&, const std::string&, const std::string& path,
                                                 const std::string& text) override {
    calls.push_back("save " + path + " " + text);
    return answer();
  }
  Result<model::ConflictResult> ApplyConflictChoices(const ctx::Context&, const std::string& repoID,
                                                     const std::string& path,
                                                     const std::map<std::string, std::string>& choices) override {
    // The repository id goes into the record, so a test can see which repository a write was sent
    // to. The choices come in a map, which is ordered by id, so the text is the same on every run:
    // " b=both c=both".
    std::string c = "choices " + repoID + " " + path;
    for (const auto& [id, choice] : choices) c += " " + id + "=" + choice;
    calls.push_back(c);
    return answer();
  }
  Result<model::ConflictResult> ApplyConflictResult(const ctx::Context&, const std::string&, const std::string& path,
                                                    const std::string& id, const std::string& text) override {
    // The brackets make blanks at either end of the text visible, which matters because one screen
    // trims a draft before sending it and the other does not.
    calls.push_back("result " + path + " " + id + " [" + text + "]");
    return answer();
  }
  Err ResolveConflict(const ctx::Context&, const model::ResolveRequest& r) override {
    calls.push_back("resolve " + r.Path + " " + r.Choice);
    return writeErr;
  }
  Err Stage(const ctx::Context&, const model::StageRequest& r) override {
    // The hunk number is recorded because staging a whole file is told apart by it: the three-way
    // editor's stage call is expected to carry -1.
    calls.push_back("stage " + r.Path + " " + std::to_string(r.Hunk));
    return writeErr;
  }
  // Hands out the list unfiltered, so picking the right path and action is left to the code under
  // test.
  Result<std::vector<model::Snapshot>> Snapshots(const std::string&) override { return snapshots; }
  // Shared by the three writes that return blocks; an error set by the test wins over the prepared
  // result. It is read when the test finishes the task, which is why tests can set `next` after
  // they have started a write.
  Result<model::ConflictResult> answer() {
    if (writeErr) return writeErr;
    return next;
  }

  std::vector<ConflictBlock> blocks;
  // By default the path is unmerged with both sides present; a test that needs a deleted side or a
  // settled file replaces this before opening a dialog.
  model::ConflictInfo info{true, true, true, true};
  model::ConflictSides sides;
  std::string file;
  model::ConflictResult next;
  Err blocksErr, sidesErr, writeErr;
  std::vector<std::string> calls;
  std::vector<model::Snapshot> snapshots;  // newest first, as the store lists them
};

struct Window : testing::Windowed<testing::AppBench<FakeGit>> {
  Window() : Windowed(1400, 1000) { standIn("/repo"); }
  void Frames() { frames(); }
  bool running(const std::string& name) const { return started(name); }
  // Hides the base's function of the same name and turns its false return into a test failure, so
  // a misspelt or unstarted task cannot pass unnoticed.
  void finish(const std::string& name) {
    if (!Windowed::finish(name)) ADD_FAILURE() << "no task " << name;
  }
  ConflictDialog& d() { return app->conflicts; }
  ThreeWayEditor& e() { return app->threeWay; }
  ConflictAI& conflictAI() { return app->conflictAI; }
  // Opens the blocks dialog on `path` with `blocks` loaded.
  void openBlocks(std::vector<ConflictBlock> blocks, const std::string& path = "src/a.txt") {
    git->blocks = std::move(blocks);
    // The padding around the path is deliberate: the dialog has to trim it, or the recorded calls
    // and the later path comparisons would not match.
    app->conflicts.openConflictBlocks("  " + path + " ");
    finish("git.conflict.blocks");
  }
};

TEST(ConflictBlocksFlow, OpenLoadsBlocksAndInfo) {
  Window w;
  // A path of blanks trims to nothing and must not start a load.
  w.app->conflicts.openConflictBlocks("  ");
  EXPECT_TRUE(w.host->tasks.empty());
  w.git->blocks = {block("a"), block("b")};
  w.app->conflicts.openConflictBlocks(" src/a.txt ");
  EXPECT_TRUE(w.d().conflictOpen);
  EXPECT_TRUE(w.d().conflictBusy);
  EXPECT_EQ(w.d().conflictPath, "src/a.txt");
  w.finish("git.conflict.blocks");
  // Two reads in this order and no third: the blocks dialog opens without the sides, which are
  // read later by the whole-file editor.
  EXPECT_EQ(w.git->calls, (std::vector<std::string>{"blocks src/a.txt", "info src/a.txt"}));
  EXPECT_FALSE(w.d().conflictBusy);
  EXPECT_EQ(ids(w.d().conflictBlocks), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(w.d().conflictDrafts, (std::vector<std::string>{"", ""}));
  EXPECT_FALSE(w.d().conflictResolved);

  // No markers and not unmerged: resolved, no cards.
  w.git->blocks.clear();
  w.git->info = {};
  w.app->conflicts.openConflictBlocks("clean.txt");
  w.finish("git.conflict.blocks");
  EXPECT_TRUE(w.d().conflictResolved);
  w.Frames();
  EXPECT_TRUE(w.probe(msg::T("workbenchConflictResolved")));
  // Info with no stage on either side would select the both-deleted card if it were asked, so this
  // checks that the resolved state is drawn in its place.
  EXPECT_FALSE(w.probe(msg::T("workbenchConflictBothDeleted")));
  EXPECT_FALSE(w.probe("conflictBlockList"));
}

TEST(ConflictBlocksFlow, DraftsSurviveWritesAndTheLastWriteResolves) {
  Window w;
  w.app->workbench.workbenchTab = WorkbenchTab::Changes;  // the blocks show in place of the diff
  w.app->shown().gitSelectedPath = "src/a.txt";
  w.openBlocks({block("a", 3), block("b", 9), block("c", 20)});
  w.d().conflictDrafts[1] = "typed for b";
  w.app->conflicts.chooseConflictBlock(w.d().conflictBlocks[0], "ours");
  EXPECT_TRUE(w.d().conflictBusy);
  w.app->conflicts.chooseConflictBlock(w.d().conflictBlocks[0], "theirs");  // refused while one runs
  // Typed after the write has started. It has to survive too, so the carry-over must use the
  // drafts as they stand on completion and not a copy taken at the start.
  w.d().conflictDrafts[2] = "typed during the write";
  // The remaining blocks come back with new line numbers, 9 becoming 5 and 20 becoming 16, so ids
  // are what links them to their drafts. The draft of b moves from position 1 to 0 and that of c
  // from 2 to 1.
  w.git->next = {{block("b", 5), block("c", 16)}, false};
  w.finish("git.conflict.update");
  EXPECT_EQ(w.git->calls.back(), "choices /repo src/a.txt a=ours");
  EXPECT_EQ(ids(w.d().conflictBlocks), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(w.d().conflictDrafts, (std::vector<std::string>{"typed for b", "typed during the write"}));
  EXPECT_TRUE(w.running("git.diff")) << "the diff of the written file reloads";

  // All blocks in one write.
  w.git->next = {{}, true};
  // Makes sure the unmerged flag is set before the last write, so the check below shows that the
  // write cleared it.
  w.d().conflictInfo = {true, true, true, true};
  w.app->conflicts.chooseAllConflictBlocks("both");
  w.finish("git.conflict.update");
  EXPECT_EQ(w.git->calls.back(), "choices /repo src/a.txt b=both c=both");
  EXPECT_TRUE(w.d().conflictResolved);
  EXPECT_TRUE(w.d().conflictOpen) << "the dialog stays with the resolved line";
  EXPECT_FALSE(w.d().conflictInfo.Unmerged);
  EXPECT_EQ(w.app->toastMsg, msg::T("workbenchConflictResolved"));
  EXPECT_TRUE(w.d().conflictDrafts.empty());
}

TEST(ConflictBlocksFlow, HandWrittenResultsAndAppendedLines) {
  Window w;
  w.openBlocks({block("a"), block("b")});
  // A negative index is ignored, while an index past the blocks makes the list longer: appending
  // at 3 leaves four drafts for two blocks. The first line goes in without a leading newline and
  // the next one is joined by one.
  w.app->conflicts.appendConflictLine(-1, "x");
  w.app->conflicts.appendConflictLine(3, "first");
  ASSERT_EQ(w.d().conflictDrafts.size(), 4u);
  EXPECT_EQ(w.d().conflictDrafts[3], "first");
  w.app->conflicts.appendConflictLine(3, "second");
  EXPECT_EQ(w.d().conflictDrafts[3], "first\nsecond");

  w.d().conflictDrafts[0] = " \n\t\n";
  w.app->conflicts.applyConflictDraft(0, w.d().conflictBlocks[0]);
  w.app->conflicts.applyConflictDraft(7, w.d().conflictBlocks[0]);
  EXPECT_FALSE(w.running("git.conflict.update")) << "blank or missing drafts write nothing";

  // Blanks at both ends are cut from what is sent, as the recorded call shows, but the draft
  // itself keeps them, so a refused write leaves the text as it was typed.
  w.d().conflictDrafts[0] = "\n  kept text \n\n";
  w.git->writeErr = apperr::New(apperr::Kind::GitConflict, "git.conflict.result", "", NewError("result still contains conflict markers"));
  w.app->conflicts.applyConflictDraft(0, w.d().conflictBlocks[0]);
  w.finish("git.conflict.update");
  EXPECT_EQ(w.git->calls.back(), "result src/a.txt a [kept text]");
  EXPECT_EQ(w.app->errorCode, "git_conflict");
  EXPECT_EQ(w.d().conflictDrafts[0], "\n  kept text \n\n") << "a refused result keeps the draft";
  EXPECT_EQ(ids(w.d().conflictBlocks), (std::vector<std::string>{"a", "b"}));
}

TEST(ConflictBlocksFlow, StaleCompletionsChangeOnlyTheBusyFlag) {
  struct Case {
    std::string name;
    std::function<void(Window&)> between;
  };
  // The cases break one condition each: the repository id, the path, or the dialog being open. A
  // completion may be applied only while all three still hold.
  for (const Case& k : std::vector<Case>{
           {"repository switch", [](Window& w) {
              w.app->closeRepoOverlays();
              w.app->shown().gitRepo.ID = w.app->shown().gitRepo.Root = "/other";
            }},
           {"another path", [](Window& w) { w.d().conflictPath = "elsewhere.txt"; }},
           {"closed dialog", [](Window& w) { w.d().conflictOpen = false; }},
       }) {
    Window w;
    w.openBlocks({block("a"), block("b")});
    w.app->conflicts.chooseConflictBlock(w.d().conflictBlocks[0], "ours");
    k.between(w);
    // Taken after the change, because the repository switch empties the block list itself. What
    // matters is that the completion alters nothing from here on.
    const std::vector<ConflictBlock> before = w.d().conflictBlocks;
    const bool open = w.d().conflictOpen;
    // This result would resolve the file and empty the list if it were applied, so a stale
    // completion that got through would show in the checks below.
    w.git->next = {{}, true};
    w.finish("git.conflict.update");
    // The flag is cleared even when the result is dropped; left set, it would make the dialog
    // refuse later writes.
    EXPECT_FALSE(w.d().conflictBusy) << k.name;
    EXPECT_EQ(ids(w.d().conflictBlocks), ids(before)) << k.name;
    EXPECT_EQ(w.d().conflictOpen, open) << k.name;
    EXPECT_FALSE(w.d().conflictResolved) << k.name;
    EXPECT_EQ(w.app->toastMsg, "") << k.name;
  }
  // The switch itself empties both dialogs and frees the editor, but leaves
  // the blocks dialog's busy flag to its running write.
  Window w;
  w.openBlocks({block("a")});
  w.d().conflictDrafts[0] = "typed";
  w.d().conflictEditorText = "text";
  // Set by hand with no task behind it, so nothing but the switch can clear it.
  w.d().conflictEditorBusy = true;
  w.app->conflicts.chooseConflictBlock(w.d().conflictBlocks[0], "ours");
  w.app->closeRepoOverlays();
  EXPECT_TRUE(w.d().conflictBusy);
  EXPECT_FALSE(w.d().conflictEditorBusy);
  EXPECT_FALSE(w.d().conflictOpen);
  EXPECT_TRUE(w.d().conflictPath.empty() && w.d().conflictBlocks.empty() && w.d().conflictDrafts.empty());
  EXPECT_TRUE(w.d().conflictEditorText.empty());
}

TEST(ConflictBlocksFlow, UnmergedCardResolvesTheWholeFile) {
  Window w;
  // Ours is present and theirs is deleted, so keeping the deletion means taking "theirs", the
  // choice sent below.
  w.git->info = {true, true, true, false};
  w.openBlocks({});
  w.Frames();
  const ProbeItem* keep = w.probe(msg::T("workbenchConflictKeepDeletion"));
  ASSERT_TRUE(keep);
  EXPECT_TRUE(keep->Enabled);
  EXPECT_TRUE(w.probe(msg::T("workbenchConflictDeletedTheirs")));
  w.app->conflicts.resolveConflictFromModal("theirs");
  w.finish("git.conflict.resolve");
  EXPECT_EQ(w.git->calls.back(), "resolve src/a.txt theirs");
  // Taking a side for the whole file closes the dialog, unlike the last block write, which leaves
  // it open on the resolved line.
  EXPECT_FALSE(w.d().conflictOpen);
  EXPECT_TRUE(w.d().conflictResolved);
  EXPECT_EQ(w.app->toastMsg, msg::T("workbenchConflictResolved"));
}

TEST(ConflictBlocksFlow, WholeFileEditorRoundTrip) {
  Window w;
  w.openBlocks({block("a"), block("b"), block("c")});
  w.d().conflictDrafts[2] = "draft c";
  w.git->file = "whole\ntext";
  // Failing to read the sides does not stop the editor from opening; it goes without the previews
  // and the text field takes their room.
  w.git->sidesErr = apperr::New(apperr::Kind::GitConflict, "git.conflict.sides", "conflict stages are unavailable");
  w.app->conflicts.openConflictEditor();
  w.finish("git.conflict.file");
  EXPECT_TRUE(w.d().conflictEditorOpen);
  EXPECT_FALSE(w.d().conflictOpen) << "never shown together";
  EXPECT_EQ(w.d().conflictEditorText, "whole\ntext");
  w.Frames();
  const ProbeItem* field = w.probe("conflictEditorText");
  ASSERT_TRUE(field);
  EXPECT_FLOAT_EQ(field->H, 520) << "no previews";

  w.app->conflicts.cancelConflictEditor();
  EXPECT_TRUE(w.d().conflictOpen);
  EXPECT_FALSE(w.d().conflictEditorOpen);

  w.git->sidesErr = nullptr;
  // The order is base, ours, theirs, followed by two flags.
  w.git->sides = {"base\n", "ours\n", "theirs\n", false, false};
  w.app->conflicts.openConflictEditor();
  w.finish("git.conflict.file");
  w.d().conflictEditorText = " edited \n";
  // With two blocks left, saving leads back to the blocks dialog and the notice gives their
  // number. The draft of c moves from position 2 to 1, and b had none to keep.
  w.git->next = {{block("b"), block("c")}, false};
  w.app->conflicts.saveConflictEditor();
  w.finish("git.conflict.file.save");
  EXPECT_EQ(w.git->calls.back(), "save src/a.txt  edited \n") << "the text is sent untrimmed";
  EXPECT_TRUE(w.d().conflictOpen);
  EXPECT_FALSE(w.d().conflictEditorOpen);
  EXPECT_EQ(w.app->toastMsg, "2 conflict blocks still unresolved");
  EXPECT_EQ(w.d().conflictDrafts, (std::vector<std::string>{"", "draft c"}));
}

TEST(ConflictBlocksFlow, DrawnSizesAndButtons) {
  struct Case {
    size_t blocks;
    float height;
    bool allButtons;
  };
  // The buttons that settle every block at once are drawn from two blocks on; with a single block
  // they would do the same as its own. The heights are those of conflictBlockListHeight, here
  // measured on the drawn list.
  for (const Case& k : std::vector<Case>{{1, 360, false}, {2, 460, true}, {5, 500, true}}) {
    Window w;
    std::vector<ConflictBlock> blocks;
    for (size_t i = 0; i < k.blocks; ++i)
      blocks.push_back(block("b" + std::to_string(i), static_cast<int>(i * 10 + 1),
                             "1\n2\n3\n4\n5\n6\n7\n8\n9", "t", "a\nb\nc\nd\ne", "base"));
    w.openBlocks(blocks);
    w.Frames();
    const ProbeItem* list = w.probe("conflictBlockList");
    ASSERT_TRUE(list);
    EXPECT_FLOAT_EQ(list->H, k.height) << k.blocks;
    EXPECT_EQ(w.probe(msg::T("workbenchConflictAllOurs")) != nullptr, k.allButtons) << k.blocks;
    EXPECT_TRUE(w.probe("Block 1 · line 1"));
    EXPECT_TRUE(w.probe("…"));
    const ProbeItem* apply = w.probe(msg::T("workbenchConflictApplyResult"));
    ASSERT_TRUE(apply);
    EXPECT_FALSE(apply->Enabled) << "an empty draft applies nothing";
    const ProbeItem* ai = w.probe(msg::T("workbenchConflictAISuggest"));
    ASSERT_TRUE(ai);
    EXPECT_FALSE(ai->Enabled) << "no AI service";
  }
}

// A file with thousands of blocks: the frame after they arrive in the open
// dialog lays out only the cards in view. Laying out every card once put more
// vertices into the list's draw list than its 16-bit indexes can address, and
// the frame failed in ImGui's render.
TEST(ConflictBlocksFlow, ManyBlocksArriveInTheOpenDialog) {
  Window w;
  std::vector<ConflictBlock> blocks;
  for (int i = 0; i < 2000; ++i)
    blocks.push_back(block("b" + std::to_string(i), i * 12 + 1, "ours\nsecond\nthird", "theirs\nsecond", "base", "base"));
  w.git->blocks = blocks;
  w.app->conflicts.openConflictBlocks("src/a.txt");
  // Draws the open dialog once while it is still loading, so that the cards first appear in a
  // dialog that has already been laid out.
  w.Frames();
  w.finish("git.conflict.blocks");
  w.Frames();
  const auto& heights = w.d().conflictCardHeights;
  ASSERT_EQ(heights.size(), blocks.size());
  EXPECT_GT(heights[0], 0);
  // A height above 0 marks a card that has been laid out; the rest of the 2000 are still at 0,
  // though the list already has an entry for each of them.
  const auto laidOut = std::count_if(heights.begin(), heights.end(), [](float h) { return h > 0; });
  EXPECT_LT(laidOut, 20) << "only the cards in view are laid out";
}

// [SECTION] three-way editor

struct ThreeWay : Window {
  void open(std::vector<ConflictBlock> blocks, const std::string& path = "f.txt") {
    git->blocks = std::move(blocks);
    // Loads through a task of its own name, so finishing it cannot be confused with a load of the
    // blocks dialog.
    app->threeWay.openThreeWay(path);
    finish("git.conflict.threeway");
  }
};

// Taking a whole side from either dialog replaces the file, which may hold a
// resolution typed by hand: the undo notice offers the snapshot kept of that
// file, the newest of its path, and a failed take offers none.
TEST(ThreeWayFlow, TakingASideFromEitherDialogOffersItsUndo) {
  auto snap = [](const std::string& id, const std::string& path, const std::string& action = "resolve-conflict") {
    return model::Snapshot{.ID = id, .RepoID = "/repo", .Path = path, .Kind = "file", .Action = action};
  };
  struct tc {
    const char* name;
    std::function<void(ThreeWay&)> take;
    const char* task;
  };
  const std::vector<tc> cases = {
      {"the blocks dialog's theirs",
       [](ThreeWay& w) {
         w.openBlocks({}, "f.txt");
         w.app->conflicts.resolveConflictFromModal("theirs");
       },
       "git.conflict.resolve"},
      {"the three-way editor's ours",
       [](ThreeWay& w) {
         w.open({block("a")});
         w.app->threeWay.resolveThreeWaySide("ours");
       },
       "git.conflict.threeway.side"},
  };
  for (const tc& t : cases) {
    for (bool fails : {false, true}) {
      SCOPED_TRACE(std::string(t.name) + (fails ? ", refused" : ""));
      ThreeWay w;
      // Newest first: one of another path, one of the right path but another action, the one
      // wanted, and an older one that also fits. Checking the path alone would pick "discard", and
      // taking the last match would pick "older-side".
      w.git->snapshots = {snap("other-path", "g.txt"), snap("discard", "f.txt", "discard"), snap("side", "f.txt"),
                          snap("older-side", "f.txt")};
      // Set before the dialog opens, which is harmless because the loads have error fields of
      // their own and do not look at this one.
      if (fails) w.git->writeErr = apperr::New(apperr::Kind::GitConflict, "git.conflict", "refused");
      t.take(w);
      w.finish(t.task);
      EXPECT_EQ(w.app->workbench.shown().gitLastSnapshot.ID, fails ? "" : "side");
      w.app->workbench.workbenchTab = WorkbenchTab::Changes;
      w.Frames();
      EXPECT_EQ(w.probe(locales::WorkbenchUndoConflictSide()) != nullptr, !fails);
    }
  }
}

TEST(ThreeWayFlow, OpenLoadsSidesOnlyWithBlocksAndClosesTheOtherDialogs) {
  ThreeWay w;
  w.openBlocks({block("a")});
  w.app->threeWay.openThreeWay(" f.txt ");
  EXPECT_FALSE(w.d().conflictOpen);
  EXPECT_FALSE(w.d().conflictEditorOpen);
  EXPECT_TRUE(w.e().threeWayOpen);
  EXPECT_EQ(threeWayMode(w.e()), ThreeWayMode::Busy);
  w.finish("git.conflict.threeway");
  // The sides are read last and only because blocks were found; the second load below, without
  // blocks, ends after the info.
  EXPECT_EQ(w.git->calls.back(), "sides f.txt");
  EXPECT_TRUE(w.e().threeWayJump);
  EXPECT_FALSE(w.e().threeWayReadOnly);

  w.git->blocks.clear();
  w.git->calls.clear();
  w.app->threeWay.openThreeWay("g.txt");
  w.finish("git.conflict.threeway");
  EXPECT_EQ(w.git->calls, (std::vector<std::string>{"blocks g.txt", "info g.txt"}));
  // With no blocks there is nothing to edit by hand, so the editor turns read-only and falls back
  // to the choices for the unmerged file.
  EXPECT_TRUE(w.e().threeWayReadOnly);
  EXPECT_EQ(threeWayMode(w.e()), ThreeWayMode::Unmerged);

  w.git->blocksErr = apperr::New(apperr::Kind::GitConflict, "git.conflict.blocks", "", NewError("unterminated conflict block at line 3"));
  w.app->threeWay.openThreeWay("h.txt");
  w.finish("git.conflict.threeway");
  EXPECT_FALSE(w.e().threeWayOpen) << "a failed load closes the dialog";
  EXPECT_EQ(w.app->errorCode, "git_conflict");
}

TEST(ThreeWayFlow, SelectionWrapsAndWritesClampIt) {
  ThreeWay w;
  w.open({block("a", 1, "o", "t", "b", "base"), block("b"), block("c")});
  // Going back from block 0 wraps to 2, and going on from there wraps to 0. Selecting index 3
  // directly does not wrap: it is out of range and changes nothing.
  w.app->threeWay.threeWayPrev();
  EXPECT_EQ(w.e().threeWaySelected, 2);
  w.app->threeWay.threeWayNext();
  EXPECT_EQ(w.e().threeWaySelected, 0);
  w.app->threeWay.selectThreeWayBlock(3);
  EXPECT_EQ(w.e().threeWaySelected, 0);

  w.app->threeWay.selectThreeWayBlock(1);
  w.app->threeWay.chooseThreeWayBlock("base");
  EXPECT_FALSE(w.running("git.conflict.threeway.choice")) << "a block without a base section";
  w.e().threeWayDrafts.resize(3);
  w.e().threeWayDrafts[2] = "kept for c";
  w.app->threeWay.chooseThreeWayBlock("theirs");
  w.app->threeWay.selectThreeWayBlock(0);  // selecting ignores busy
  EXPECT_EQ(w.e().threeWaySelected, 0);
  // Puts the selection back on b, the block being written, so that its removal leaves index 1
  // pointing at what was the third block.
  w.app->threeWay.selectThreeWayBlock(1);
  w.git->next = {{block("a", 1, "o", "t", "b", "base"), block("c")}, false};
  w.finish("git.conflict.threeway.choice");
  EXPECT_EQ(w.git->calls.back(), "choices /repo f.txt b=theirs");
  EXPECT_EQ(w.e().threeWaySelected, 1) << "the same index shows the next block";
  EXPECT_EQ(w.app->threeWay.threeWayBlock()->ID, "c");
  EXPECT_EQ(w.app->threeWay.threeWayDraftValue(), "kept for c");

  w.app->threeWay.applyThreeWayDraft();
  // One block is left while index 1 is selected, so the index has to come down to 0 or it would
  // point past the end.
  w.git->next = {{block("a", 1, "o", "t", "b", "base")}, false};
  w.finish("git.conflict.threeway.result");
  EXPECT_EQ(w.git->calls.back(), "result f.txt c [kept for c]") << "sent as typed";
  EXPECT_EQ(w.e().threeWaySelected, 0) << "clamped to the last block";

  w.git->next = {{}, true};
  // Accepted this time because block a has a base section. It is the last block, so its result
  // also turns the editor read-only and makes the file ready to stage.
  w.app->threeWay.chooseThreeWayBlock("base");
  w.finish("git.conflict.threeway.choice");
  EXPECT_TRUE(w.e().threeWayResolved);
  EXPECT_TRUE(w.e().threeWayReadOnly);
  EXPECT_TRUE(w.app->threeWay.threeWayCanStage());
  EXPECT_EQ(threeWayMode(w.e()), ThreeWayMode::Resolved);
  w.app->threeWay.stageThreeWayFile();
  w.finish("git.conflict.threeway.stage");
  EXPECT_EQ(w.git->calls.back(), "stage f.txt -1");
  EXPECT_TRUE(w.e().threeWayOpen) << "staging leaves the dialog open";
}

TEST(ThreeWayFlow, StaleResultsAndWholeFileSides) {
  ThreeWay w;
  w.open({block("a"), block("b")});
  w.app->threeWay.chooseThreeWayBlock("ours");
  // Closing does not cancel the write. Its completion still has to free the busy flag, while the
  // two blocks and the unresolved state stay as they were.
  w.app->threeWay.closeThreeWay();
  w.git->next = {{}, true};
  w.finish("git.conflict.threeway.choice");
  EXPECT_FALSE(w.e().threeWayBusy);
  EXPECT_EQ(w.e().threeWayBlocks.size(), 2u);
  EXPECT_FALSE(w.e().threeWayResolved);

  // Gives the suggestions the same path as the file about to be opened, so that the whole-file
  // write further down has something to mark stale.
  w.conflictAI().conflictAIPath = "f.txt";
  w.conflictAI().conflictAIReceipt.Digest = "d1";
  w.git->sides.Binary = true;
  w.open({block("a")});
  EXPECT_EQ(threeWayMode(w.e()), ThreeWayMode::Binary);
  EXPECT_TRUE(w.e().threeWayReadOnly);
  w.app->threeWay.chooseThreeWayBlock("ours");
  EXPECT_FALSE(w.running("git.conflict.threeway.choice")) << "read-only";
  // Read-only bars block writes but not taking a whole side, which is the way left to settle a
  // binary file.
  w.app->threeWay.resolveThreeWaySide("theirs");
  w.finish("git.conflict.threeway.side");
  EXPECT_EQ(w.git->calls.back(), "resolve f.txt theirs");
  EXPECT_FALSE(w.e().threeWayOpen);
  EXPECT_TRUE(w.conflictAI().conflictAIStale);

  w.open({});
  w.app->threeWay.openThreeWayBlocks(w.app->conflicts);
  EXPECT_FALSE(w.e().threeWayOpen);
  EXPECT_TRUE(w.d().conflictOpen);
  EXPECT_EQ(w.d().conflictPath, "f.txt");
}

TEST(ThreeWayFlow, DrawsEachMode) {
  ThreeWay w;
  // The block's text is the middle line of three in ours and theirs, so the column splits into x,
  // the highlighted line and y, and the highlighted line can be probed by itself.
  w.git->sides = {"b\n", "x\no\ny", "x\nt\ny", false, false};
  w.open({block("a", 2, "o", "t")});
  w.Frames();
  EXPECT_TRUE(w.probe(msg::T("workbenchThreeWay")));
  EXPECT_TRUE(w.probe("Block 1 of 1"));
  EXPECT_TRUE(w.probe(msg::T("workbenchThreeWayStageBlocked")));
  EXPECT_FALSE(w.probe(msg::T("workbenchThreeWayUseBase"))) << "no base section";
  EXPECT_TRUE(w.probe("o")) << "the highlighted ours line";

  w.git->next = {{}, true};
  w.app->threeWay.chooseThreeWayBlock("ours");
  w.finish("git.conflict.threeway.choice");
  w.Frames();
  EXPECT_TRUE(w.probe(msg::T("workbenchThreeWayResolvedNote")));
  const ProbeItem* stage = w.probe(msg::T("workbenchThreeWayStage"));
  ASSERT_TRUE(stage);
  EXPECT_TRUE(stage->Enabled);
  EXPECT_TRUE(w.probe(msg::T("workbenchClose")));
  EXPECT_FALSE(w.probe("threeWayResultEditor"));
}

TEST(ThreeWayFlow, LargeStagesDrawWithinOneDrawList) {
  // A column or a side preview of a 256 KiB stage is one wrapped text; drawn
  // in one piece it would need more vertices than one draw list can index.
  std::string head, big;
  for (int i = 0; i < 1500; ++i) head += "shared line " + std::to_string(i) + " that both sides kept as it was\n";
  // The numbering goes on from the head's last line, so the lines stay distinct. Stopping 128
  // bytes early keeps this text below the limit, because the line that ends the loop is shorter
  // than that.
  for (int i = 1500; big.size() < model::kConflictSideLimit - 128; ++i)
    big += "shared line " + std::to_string(i) + " that both sides kept as it was\n";
  ThreeWay w;
  // The block sits 1,500 lines down: the columns scroll to it, past every line above.
  w.git->sides = {head + "b\n" + big, head + "o\n" + big, head + "t\n" + big, false, false};
  w.open({block("a", 1501, "o", "t", "b", "base")});
  w.Frames();
  EXPECT_TRUE(w.probe("Block 1 of 1"));
  EXPECT_TRUE(w.e().columns[0].split) << "the block is among the shown lines";
  w.app->threeWay.closeThreeWay();
  big = head + big;

  w.git->file = big;
  // Both sides of the block hold the whole text, so the dialog and the editor's previews have to
  // deal with it as well as the text field.
  w.openBlocks({block("a", 1, big, big)});
  w.app->conflicts.openConflictEditor();
  w.finish("git.conflict.file");
  ASSERT_TRUE(w.d().conflictEditorOpen);
  w.Frames();
  EXPECT_TRUE(w.probe("conflictEditorText"));
}

}  // namespace
}  // namespace fq::views::conflicts_test
