// Conflicts left by real merges, rebases and cherry-picks, resolved through the
// blocks dialog, the whole-file editor and the three-way editor over the real
// repository service, drawn in a real window (under Xvfb in the test run) with
// a screenshot of each mode.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/adapters.h"
#include "app/realapp_test.h"
#include "config/store.h"
#include "service/core/git.h"
#include "service/operations/operations.h"
#include "testing/gitrepo.h"
#include "testing/testing.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/frame/testhost.h"
#include "views/frame/testwindow.h"

namespace fq::app {
namespace {

using views::testing::FindProbe;

// Three regions far enough apart to conflict separately, CRLF lines, no final line feed.
std::string file3(const std::string& a, const std::string& b, const std::string& c) {
  // With one-line parts the result is fifteen CRLF lines, five for each part, and then `tail`. A
  // part may hold line breaks itself, as "b-theirs\r\nb-ours" does, and then adds a line.
  std::string out;
  for (const std::string& part : {a, b, c}) out += part + "\r\nkeep 1\r\nkeep 2\r\nkeep 3\r\nkeep 4\r\n";
  return out + "tail";
}

// Holds the real service, the application over it and the window that draws it. A test first
// brings the repository into conflict, then calls openWindow(), and from there repeats one cycle:
// call an application method, drain() its tasks, draw frames() and look up what was drawn. Results
// are checked in the work tree and in the index, since a resolved file must also be staged.
class ConflictWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    repo.Init();
    cfg = std::make_shared<config::Store>((tmp.path() / "settings.json").string(), logging::Logger{});
    svc = std::make_shared<service::Git>(cfg, service::GitDeps{}, logging::Logger{});
    // Some checks look for literal English text such as "3 unresolved", so the language is fixed
    // here.
    views::msg::SetLanguage("en");
    auto win = views::TestWindow::Open(1280, 960, "fernquill conflicts");
    ASSERT_OK(win);
    window = std::move(*win);
    std::filesystem::create_directories("screenshots");
  }
  // Kept out of SetUp because each test must shape its repository before the service opens it. The
  // opened repository is handed straight to the application, and the drain lets the work started
  // so far land.
  void openWindow() {
    auto opened = service::Repositories(svc).Open(ctx::Background(), repo.Str());
    ASSERT_OK(opened);
    app = testsupport::appOverService(host, svc);
    app->probeEnabled = true;
    app->shown().gitRepo = *opened;
    drain();
  }
  // main's side is ours for every op.
  void conflict(const std::string& op, const std::string& style, const std::string& path, const std::string& base,
                const std::string& mine, const std::string& other) {
    // `other` branches off at the base commit, and then both branches change the same path, so git
    // has a common ancestor to compare both sides with.
    repo.CommitFile(path, base, "base");
    repo.Git({"branch", "other"});
    repo.CommitFile(path, mine, "mine");
    repo.Git({"checkout", "-q", "other"});
    repo.CommitFile(path, other, "other");
    const std::string cs = "merge.conflictStyle=" + style;
    fq::testing::GitOutput out;
    // A rebase replays the checked-out `other` onto main, and git calls the branch rebased onto
    // "ours". The other operations run on main and bring `other` in, so main's text is on the ours
    // side either way.
    if (op == "rebase") {
      out = repo.Try({"-c", cs, "rebase", "main"});
    } else {
      repo.Git({"checkout", "-q", "main"});
      out = repo.Try({"-c", cs, op, "other"});
    }
    ASSERT_NE(out.Exit, 0) << op;
  }
  void drain() { testsupport::drainTasks(*host); }
  void frames(const std::string& shot = {}) {
    // ImGui windows take their size and scroll position partly from the frame before, so one frame
    // is not enough for the layout to settle. The probes read afterwards come from the settled
    // frames.
    for (int i = 0; i < 4; ++i) ASSERT_OK(window->Frame([&] { app->View(); }));
    EXPECT_TRUE(window->ImGuiErrors().empty());
    if (!shot.empty()) ASSERT_OK(window->Screenshot("screenshots/" + shot));
  }
  // Takes a catalogue key and looks for its translated text. Texts with numbers filled in, such as
  // "Block 2 of 2", go to FindProbe directly.
  const views::ProbeItem* probe(const std::string& key) { return FindProbe(*app, views::msg::T(key)); }
  // Lists the index stages left for the path. An empty result means no conflict is recorded for it
  // any more, whether it was staged or removed.
  std::string unmerged(const std::string& path) { return repo.Git({"ls-files", "-u", "--", path}); }

  // Members are destroyed from the last to the first, so the window and the application go before
  // the host and service they use, and the temporary directories go last.
  fq::testing::TempDir tmp;
  fq::testing::GitRepo repo;
  std::shared_ptr<config::Store> cfg;
  std::shared_ptr<service::Git> svc;
  std::shared_ptr<views::testing::TestHost> host = std::make_shared<views::testing::TestHost>();
  std::unique_ptr<views::App> app;
  std::unique_ptr<views::TestWindow> window;
};

// Resolves three blocks in three ways, by a chosen side, by appended lines and by hand-written
// text, and compares the finished file byte for byte.
TEST_F(ConflictWindow, BlocksDialogAndWholeFileEditorOnAMerge) {
  conflict("merge", "diff3", "notes.txt", file3("a", "b", "c"), file3("a-ours", "b-ours", "c-ours"),
           file3("a-theirs", "b-theirs", "c-theirs"));
  openWindow();
  app->conflicts.openConflictBlocks("notes.txt");
  drain();
  ASSERT_EQ(app->conflicts.conflictBlocks.size(), 3u);
  frames("conflict-blocks.png");
  EXPECT_TRUE(FindProbe(*app, "3 unresolved"));
  EXPECT_TRUE(probe("workbenchConflictAllOurs"));

  // A draft for the third block survives the first two writes.
  app->conflicts.conflictDrafts[2] = "  c-hand  ";
  // Each write takes a block out of the file and the later ones move up. The draft typed for the
  // third block must move along with it, from index 2 to 1 here and to 0 after the next write.
  app->conflicts.chooseConflictBlock(app->conflicts.conflictBlocks[0], "ours");
  drain();
  ASSERT_EQ(app->conflicts.conflictBlocks.size(), 2u);
  EXPECT_EQ(app->conflicts.conflictDrafts[1], "  c-hand  ");
  // Lines are appended with the carriage return they have in the file and in the order wanted, so
  // this block becomes theirs followed by ours.
  app->conflicts.appendConflictLine(0, "b-theirs\r");
  app->conflicts.appendConflictLine(0, "b-ours\r");
  app->conflicts.applyConflictDraft(0, app->conflicts.conflictBlocks[0]);
  drain();
  ASSERT_EQ(app->conflicts.conflictBlocks.size(), 1u);
  EXPECT_EQ(app->conflicts.conflictDrafts[0], "  c-hand  ");
  frames("conflict-blocks-one-left.png");

  // The whole-file editor: a save that keeps the block comes back with it.
  app->conflicts.openConflictEditor();
  drain();
  ASSERT_TRUE(app->conflicts.conflictEditorOpen);
  frames("conflict-editor.png");
  EXPECT_TRUE(probe("workbenchConflictEditorSave"));
  // The text still holds the last block's markers, so saving it must not stage the file. The added
  // line end stays and shows up again at the end of `want`.
  const std::string text = app->conflicts.conflictEditorText;
  app->conflicts.conflictEditorText = text + "\r\n";
  app->conflicts.saveConflictEditor();
  drain();
  EXPECT_TRUE(app->conflicts.conflictOpen);
  EXPECT_EQ(app->conflicts.conflictBlocks.size(), 1u);
  EXPECT_NE(unmerged("notes.txt"), "");

  // The hand-written last block stages the file in the same call.
  app->conflicts.applyConflictDraft(0, app->conflicts.conflictBlocks[0]);
  drain();
  EXPECT_TRUE(app->conflicts.conflictResolved);
  frames("conflict-blocks-resolved.png");
  EXPECT_TRUE(probe("workbenchConflictResolved"));
  EXPECT_EQ(unmerged("notes.txt"), "");
  // Hand-written results are sent trimmed, so their last line ends without
  // the carriage return; every other line keeps its own.
  std::string want = file3("a-ours", "b-theirs\r\nb-ours", "c-hand") + "\r\n";
  // Six characters plus CR and LF make the 8 replaced. The carriage return after b-theirs stays,
  // because trimming touches only the two ends of a hand-written result.
  want.replace(want.find("b-ours\r\n"), 8, "b-ours\n");
  want.replace(want.find("c-hand\r\n"), 8, "c-hand\n");
  EXPECT_EQ(repo.Read("notes.txt"), want);
  // `:notes.txt` names the staged content, so this shows that the index received the same bytes as
  // the work tree.
  EXPECT_EQ(repo.Git({"show", ":notes.txt"}), want);
}

// Takes the base text for one block through the operations service and then settles the other two
// with a single call. In a rebase "theirs" is the replayed commit, so the result is a, b2, c2.
TEST_F(ConflictWindow, BaseChoiceOnARebaseAndAllBlocksAtOnce) {
  conflict("rebase", "zdiff3", "r.txt", file3("a", "b", "c"), file3("a1", "b1", "c1"), file3("a2", "b2", "c2"));
  openWindow();
  app->conflicts.openConflictBlocks("r.txt");
  drain();
  ASSERT_EQ(app->conflicts.conflictBlocks.size(), 3u);
  // The zdiff3 style writes a base section into the markers, and without one there would be no
  // base text to choose.
  EXPECT_FALSE(app->conflicts.conflictBlocks[0].BaseLabel.empty());
  const std::string first = app->conflicts.conflictBlocks[0].ID;
  std::shared_ptr<ports::OperationsAPI> git = std::make_shared<service::Operations>(svc);
  // The callback runs later as a task, so it captures the service pointer and the block's ID by
  // value. The ID still fits because the file has not changed since the blocks were loaded.
  app->conflicts.runConflictUpdate([git, first](const ctx::Context& c, const std::string& id, const std::string& path) {
    return git->ApplyConflictChoices(c, id, path, {{first, "base"}});
  });
  drain();
  ASSERT_EQ(app->conflicts.conflictBlocks.size(), 2u);
  app->conflicts.chooseAllConflictBlocks("theirs");
  drain();
  EXPECT_TRUE(app->conflicts.conflictResolved);
  EXPECT_EQ(repo.Read("r.txt"), file3("a", "b2", "c2"));
  EXPECT_EQ(unmerged("r.txt"), "");
}

// Goes through the editor's three states in turn: read-only over binary stages, a file without
// markers that can only be resolved as a whole, and a file with blocks. The first two come from
// one merge, which is aborted before the cherry-pick is set up.
TEST_F(ConflictWindow, ThreeWayEditorModesOnACherryPick) {
  conflict("cherry-pick", "diff3", "t.txt", file3("a", "b", "c"), file3("a-o", "b", "c-o"),
           file3("a-t", "b", "c-t"));
  // A binary conflict and a modify/delete conflict beside it.
  repo.Git({"cherry-pick", "--abort"});
  repo.Git({"checkout", "-q", "other"});
  // The length is passed because the text begins with a NUL, which would otherwise end it at once:
  // 1 + 6 bytes here and 1 + 4 for ours. The NUL is also what makes git treat the file as binary.
  repo.CommitFile("img.bin", std::string("\0theirs", 7), "bin theirs");
  repo.Git({"rm", "-q", "t.txt"});
  repo.Commit("drop t");
  repo.Git({"checkout", "-q", "main"});
  repo.CommitFile("img.bin", std::string("\0ours", 5), "bin ours");
  ASSERT_NE(repo.Try({"merge", "other"}).Exit, 0);
  // Git writes no markers into a binary file; markers typed into it by hand
  // give the editor blocks over binary stages.
  repo.Write("img.bin", "<<<<<<< ours\nx\n=======\ny\n>>>>>>> theirs\n");
  openWindow();

  app->threeWay.openThreeWay("img.bin");
  drain();
  frames("threeway-binary.png");
  EXPECT_TRUE(app->threeWay.threeWayReadOnly);
  EXPECT_TRUE(probe("workbenchConflictSidesBinary"));
  EXPECT_FALSE(probe("workbenchUseBoth"));

  // main changed this file and `other` deleted it, so git leaves main's text without markers and
  // there are no blocks to choose from. Taking a side settles the whole file and closes the
  // editor.
  app->threeWay.openThreeWay("t.txt");
  drain();
  frames("threeway-unmerged.png");
  EXPECT_TRUE(probe("workbenchConflictNoMarkers"));
  app->threeWay.resolveThreeWaySide("ours");
  drain();
  EXPECT_FALSE(app->threeWay.threeWayOpen);
  EXPECT_EQ(unmerged("t.txt"), "");
  repo.Git({"merge", "--abort"});

  // Blocks on a cherry-pick in the diff3 style.
  repo.Git({"checkout", "-q", "-b", "pick", "main~2"});
  repo.CommitFile("p.txt", file3("a", "b", "c"), "p base");
  repo.Git({"branch", "p-other"});
  repo.CommitFile("p.txt", file3("a-o", "b", "c-o"), "p mine");
  repo.Git({"checkout", "-q", "p-other"});
  repo.CommitFile("p.txt", file3("a-t", "b", "c-t"), "p theirs");
  repo.Git({"checkout", "-q", "pick"});
  ASSERT_NE(repo.Try({"-c", "merge.conflictStyle=diff3", "cherry-pick", "p-other"}).Exit, 0);
  app->threeWay.openThreeWay("p.txt");
  drain();
  // Only the first and third parts differ between the sides. The unchanged "b" gives no block,
  // which leaves two.
  ASSERT_EQ(app->threeWay.threeWayBlocks.size(), 2u);
  app->threeWay.threeWayNext();
  frames("threeway-blocks.png");
  EXPECT_TRUE(FindProbe(*app, "Block 2 of 2"));
  EXPECT_TRUE(probe("workbenchThreeWayUseBase"));
  // Settles the second block, the selected one. The selection then has to fall back to index 0,
  // the only block left, which the draft below is written for.
  app->threeWay.chooseThreeWayBlock("theirs");
  drain();
  EXPECT_EQ(app->threeWay.threeWaySelected, 0);
  // This editor writes the draft as it stands, so the carriage return must be part of it; the
  // expected file has CRLF after a-hand. The blocks dialog trims its drafts instead.
  app->threeWay.threeWayDraft() = "a-hand\r";
  app->threeWay.applyThreeWayDraft();
  drain();
  EXPECT_TRUE(app->threeWay.threeWayResolved);
  frames("threeway-resolved.png");
  EXPECT_TRUE(probe("workbenchThreeWayResolvedNote"));
  EXPECT_EQ(unmerged("p.txt"), "");
  EXPECT_EQ(repo.Read("p.txt"), file3("a-hand", "b", "c-t"));
}

TEST_F(ConflictWindow, ALargeFileInTheThreeWayEditorScrollsToItsBlock) {
  // Some 4,000 lines with one conflict 1,500 lines down: the columns draw only
  // what is in view, and the selected block is scrolled to and highlighted.
  std::string head, tail;
  for (int i = 0; i < 1500; ++i) head += "line " + std::to_string(i) + " of a long generated source file\n";
  // Counting goes on at 1501 because the "middle" line takes the place of number 1500: 1500 + 1 +
  // 2499 lines make 4000.
  for (int i = 1501; i < 4000; ++i) tail += "line " + std::to_string(i) + " of a long generated source file\n";
  conflict("merge", "diff3", "big.txt", head + "middle\n" + tail, head + "middle ours\n" + tail,
           head + "middle theirs\n" + tail);
  openWindow();
  app->threeWay.openThreeWay("big.txt");
  drain();
  ASSERT_EQ(app->threeWay.threeWayBlocks.size(), 1u);
  // No frame has been drawn yet, so the columns may be split already or still be marked as stale;
  // either is accepted.
  ASSERT_TRUE(app->threeWay.columns[0].split || app->threeWay.columnsStale);
  frames("threeway-large-file.png");
  EXPECT_TRUE(FindProbe(*app, "Block 1 of 1"));
  // Only lines in view are drawn, so finding this one proves that the column was scrolled some
  // 1,500 lines down to the block.
  EXPECT_TRUE(FindProbe(*app, "middle ours")) << "the highlighted ours line";
  app->threeWay.chooseThreeWayBlock("theirs");
  drain();
  EXPECT_TRUE(app->threeWay.threeWayResolved);
  EXPECT_EQ(unmerged("big.txt"), "");
  EXPECT_EQ(repo.Read("big.txt"), head + "middle theirs\n" + tail);
}

// The diff pane of a conflicted file shows the file as git left it, markers
// and all; for a delete/modify conflict it says which side deleted the file.
TEST_F(ConflictWindow, DiffPaneShowsTheConflictingTextOrWhichSideDeleted) {
  // A deletion conflicts only when the other side changed the file, since an untouched file would
  // simply be deleted by the merge. So each gone- file is deleted on one branch and edited on the
  // other.
  repo.CommitFile("both.txt", "base line\n", "base");
  repo.CommitFile("gone-ours.txt", "kept\n", "base 2");
  repo.CommitFile("gone-theirs.txt", "kept\n", "base 3");
  repo.Git({"branch", "other"});
  repo.CommitFile("both.txt", "ours line\n", "mine");
  repo.Git({"rm", "-q", "gone-ours.txt"});
  repo.Commit("drop on ours");
  repo.CommitFile("gone-theirs.txt", "changed on ours\n", "edit on ours");
  repo.Git({"checkout", "-q", "other"});
  repo.CommitFile("both.txt", "theirs line\n", "other");
  repo.CommitFile("gone-ours.txt", "changed on theirs\n", "edit on theirs");
  repo.Git({"rm", "-q", "gone-theirs.txt"});
  repo.Commit("drop on theirs");
  repo.Git({"checkout", "-q", "main"});
  // The style is fixed because a diff3 setting would add a base section to the markers, and the
  // expected lines have none.
  ASSERT_NE(repo.Try({"-c", "merge.conflictStyle=merge", "merge", "other"}).Exit, 0);
  openWindow();
  app->workbench.workbenchTab = views::WorkbenchTab::Changes;
  app->workbench.refreshGit();
  drain();
  struct Case {
    const char* path;
    const char* note;  // catalogue key, or none
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"both.txt", nullptr, {"<<<<<<< HEAD", "ours line", "=======", "theirs line", ">>>>>>> other"}},
      {"gone-ours.txt", "workbenchConflictDeletedOurs", {"changed on theirs"}},
      {"gone-theirs.txt", "workbenchConflictDeletedTheirs", {"changed on ours"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The row is looked up again for each case, and `rows` is not used after selectGitRow, whose
    // tasks may replace the list.
    const auto& rows = *app->workbench.gitRows;
    int at = -1;
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].isFile() && rows[i].Path == c.path) at = static_cast<int>(i);
    ASSERT_GE(at, 0);
    app->workbench.selectGitRow(at);
    drain();
    frames();
    // Drawing the pane can start tasks of its own, so a second drain and a second set of frames
    // come before the screenshot and the probes.
    drain();
    frames(std::string("conflict-pane-") + c.path + ".png");
    EXPECT_TRUE(probe("workbenchConflictHint"));
    for (const std::string& line : c.lines) EXPECT_TRUE(FindProbe(*app, line)) << line;
    // Checks both notes in every case, so a wrong note fails as well as a lacking one. For
    // both.txt the note is null and neither may be shown; for gone-ours.txt the first must be
    // there and the second must not.
    for (const char* key : {"workbenchConflictDeletedOurs", "workbenchConflictDeletedTheirs"})
      EXPECT_EQ(probe(key) != nullptr, c.note && std::string(c.note) == key) << key;
  }
}

// On a 1280 by 800 screen the editor's last row (previous, next, stage) lies
// inside the window, for two columns and for three, without scrolling.
TEST_F(ConflictWindow, ThreeWayFooterFitsA1280By800Window) {
  // The 960-pixel window from SetUp is closed before the smaller one is opened in its place.
  window.reset();
  auto small = views::TestWindow::Open(1280, 800, "fernquill conflicts 1280x800");
  ASSERT_OK(small);
  window = std::move(*small);
  // three.txt has a base stage (three columns); two.txt was added on both
  // sides and has none (two columns).
  repo.CommitFile("three.txt", file3("a", "b", "c"), "base");
  repo.Git({"branch", "other"});
  repo.CommitFile("three.txt", file3("a-o", "b-o", "c-o"), "mine");
  repo.CommitFile("two.txt", file3("a-o", "b-o", "c-o"), "mine added");
  repo.Git({"checkout", "-q", "other"});
  repo.CommitFile("three.txt", file3("a-t", "b-t", "c-t"), "other");
  repo.CommitFile("two.txt", file3("a-t", "b-t", "c-t"), "other added");
  repo.Git({"checkout", "-q", "main"});
  ASSERT_NE(repo.Try({"-c", "merge.conflictStyle=merge", "merge", "other"}).Exit, 0);
  openWindow();
  for (const char* path : {"two.txt", "three.txt"}) {
    SCOPED_TRACE(path);
    app->threeWay.openThreeWay(path);
    drain();
    ASSERT_GT(app->threeWay.threeWayBlocks.size(), 1u) << "previous and next are offered";
    frames(std::string("threeway-1280x800-") + path + ".png");
    EXPECT_EQ(app->windowHeight, 800);
    // FindWindowByName searches ImGui's current context, so this window's context has to be made
    // current first.
    ImGui::SetCurrentContext(window->Context());
    const ImGuiWindow* dialog = ImGui::FindWindowByName("threeWay##panel");
    ASSERT_TRUE(dialog);
    const float top = dialog->Pos.y, bottom = dialog->Pos.y + dialog->Size.y;
    ASSERT_LE(bottom, 800);
    // With the dialog scrolled, the footer could lie inside its bounds only because it had been
    // scrolled to. Zero scroll makes the position checks below mean that the whole editor fits.
    EXPECT_EQ(dialog->Scroll.y, 0) << "nothing is scrolled into view";
    // The stage button is looked up under its blocked text, because the file still has unresolved
    // blocks.
    for (const char* key : {"workbenchThreeWayPrev", "workbenchThreeWayNext", "workbenchThreeWayStageBlocked",
                            "workbenchConflictApplyResult"}) {
      const views::ProbeItem* item = probe(key);
      ASSERT_TRUE(item) << key;
      EXPECT_GE(item->Y, top) << key;
      EXPECT_LE(item->Y + item->H, bottom) << key << " lies below the dialog's bottom edge";
    }
    // Closed so that three.txt is opened and measured from a fresh dialog.
    app->threeWay.closeThreeWay();
  }
}

// Covers conflicts for which git writes no markers, so the only choices are a whole side or a
// deletion. One repository serves all the parts, and each merge is committed before the next
// begins, because git refuses to start a merge while paths are unmerged.
TEST_F(ConflictWindow, UnmergedCardsResolveDeletedSidesAndSymlinksOnlyWhole) {
  // Deleted on ours, modified on theirs: the card accepts the deletion.
  repo.CommitFile("gone.txt", "base\n", "gone base");
  repo.Git({"checkout", "-q", "-b", "mod"});
  repo.CommitFile("gone.txt", "changed on theirs\n", "modify");
  repo.Git({"checkout", "-q", "main"});
  repo.Git({"rm", "-q", "gone.txt"});
  repo.Commit("delete");
  ASSERT_NE(repo.Try({"merge", "mod"}).Exit, 0);
  openWindow();
  app->conflicts.openConflictBlocks("gone.txt");
  drain();
  ASSERT_TRUE(app->conflicts.conflictInfo.Unmerged);
  EXPECT_TRUE(app->conflicts.conflictBlocks.empty());
  frames("conflict-unmerged-deleted-ours.png");
  EXPECT_TRUE(probe("workbenchConflictDeletedOurs"));
  ASSERT_TRUE(probe("workbenchConflictKeepDeletion"));
  EXPECT_TRUE(probe("workbenchUseTheirs"));
  // Ours has no version of this file, so choosing it means accepting the deletion: the path must
  // be gone from both the work tree and the index.
  app->conflicts.resolveConflictFromModal("ours");
  drain();
  EXPECT_TRUE(app->errorMsg.empty()) << app->errorMsg;
  EXPECT_FALSE(app->conflicts.conflictOpen);
  EXPECT_FALSE(std::filesystem::exists(repo / "gone.txt"));
  EXPECT_EQ(repo.Git({"ls-files", "--", "gone.txt"}), "");
  repo.Git({"commit", "-q", "-m", "merged"});

  // Renamed apart on both sides: the old path is deleted on both, and the
  // card offers only the deletion.
  repo.CommitFile("old.txt", "shared\n", "old");
  repo.Git({"checkout", "-q", "-b", "ren"});
  repo.Git({"mv", "old.txt", "theirs.txt"});
  repo.Commit("theirs renames");
  repo.Git({"checkout", "-q", "main"});
  repo.Git({"mv", "old.txt", "ours.txt"});
  repo.Commit("ours renames");
  // Each side moved old.txt to a different name, so only its base stage is left under the old
  // path. That is why both Ours and Theirs are false below.
  ASSERT_NE(repo.Try({"merge", "ren"}).Exit, 0);
  app->conflicts.openConflictBlocks("old.txt");
  drain();
  ASSERT_TRUE(app->conflicts.conflictInfo.Unmerged);
  EXPECT_FALSE(app->conflicts.conflictInfo.Ours || app->conflicts.conflictInfo.Theirs);
  frames("conflict-unmerged-both-deleted.png");
  EXPECT_TRUE(probe("workbenchConflictBothDeleted"));
  EXPECT_TRUE(probe("workbenchConflictKeepDeletion"));
  EXPECT_FALSE(probe("workbenchUseOurs"));
  // Neither side has the file, so "ours" stands for the deletion here too.
  app->conflicts.resolveConflictFromModal("ours");
  drain();
  EXPECT_TRUE(app->errorMsg.empty()) << app->errorMsg;
  EXPECT_EQ(unmerged("old.txt"), "");
  // The rename conflict also leaves ours.txt and theirs.txt unmerged. Adding everything settles
  // both so that the commit can go through.
  repo.Git({"add", "-A"});
  repo.Git({"commit", "-q", "-m", "merged renames"});

  // A conflicted symlink pointing outside the repository: no blocks, the
  // whole-file editor refuses to read through it, and a side resolves it.
  const std::filesystem::path outside = tmp.path() / "outside.txt";
  // The last check on the link reads this file again, to show that resolving the conflict did not
  // write through the link to its target.
  fq::testing::WriteFile(outside, "outside\n");
  ASSERT_EQ(::symlink("a", (repo / "ln").c_str()), 0);
  repo.Commit("link");
  repo.Git({"checkout", "-q", "-b", "ln-other"});
  // symlink() fails when the path already exists, so the old link is removed first.
  std::filesystem::remove(repo / "ln");
  ASSERT_EQ(::symlink("theirs-target", (repo / "ln").c_str()), 0);
  repo.Commit("link other");
  repo.Git({"checkout", "-q", "main"});
  std::filesystem::remove(repo / "ln");
  ASSERT_EQ(::symlink(outside.c_str(), (repo / "ln").c_str()), 0);
  repo.Commit("link mine");
  // Git stores a link as its target path and does not merge two targets line by line, so this
  // conflict has no blocks either.
  ASSERT_NE(repo.Try({"merge", "ln-other"}).Exit, 0);
  app->threeWay.openThreeWay("ln");
  drain();
  ASSERT_TRUE(app->threeWay.threeWayOpen);
  EXPECT_TRUE(app->threeWay.threeWayBlocks.empty());
  EXPECT_TRUE(app->threeWay.threeWayReadOnly);
  app->threeWay.openThreeWayBlocks(app->conflicts);
  drain();
  ASSERT_TRUE(app->conflicts.conflictOpen);
  app->conflicts.openConflictEditor();
  drain();
  EXPECT_FALSE(app->conflicts.conflictEditorOpen);
  EXPECT_FALSE(app->errorMsg.empty());
  app->conflicts.resolveConflictFromModal("theirs");
  drain();
  // read_symlink returns the target stored in the link without following it, so it does not matter
  // that theirs-target does not exist.
  EXPECT_EQ(std::filesystem::read_symlink(repo / "ln").string(), "theirs-target");
  EXPECT_EQ(unmerged("ln"), "");
  EXPECT_EQ(fq::testing::ReadFile(outside), "outside\n");

  // A path that leaves the work tree is refused and reads nothing.
  app->clearError();
  // The error left by the refused editor was cleared just before; otherwise the last check would
  // pass on that old text.
  app->conflicts.openConflictBlocks("../outside.txt");
  drain();
  EXPECT_TRUE(app->conflicts.conflictBlocks.empty());
  EXPECT_FALSE(app->errorMsg.empty());
}

}  // namespace
}  // namespace fq::app
