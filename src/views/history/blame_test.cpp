// Headless tests of blame and file history over a fake repository service:
// the load's guard and failure rules, the ignore-file switch, the dialog's
// rows, title and menu, opening a blamed commit, and file-history mode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "testing/testing.h"
#include "views/frame/testbench.h"
#include "views/frame/testhost.h"
#include "views/frame/testwindow.h"

namespace fq::views::blame_test {
namespace {

// Exercises the blame dialog and file history of a headless app against a repository service that
// answers from its own fields and logs what it was asked. A test lets Bench::show open a
// repository, settle the opening loads and empty the logs; a load it then starts stays pending
// until finish lands it, so state can be checked on both sides. Framed adds drawn frames, probed
// items and mouse input. The service reads its fields when a load is finished, so a field changed
// in between reaches a load that was already pending.
class FakeGit : public testing::OpeningGit, public ports::HistoryAPI, public ports::RepoToolsAPI {
 public:
  // Answers with every entry of commits whatever the request filters by. The request is only
  // recorded, so tests check Path, Grep and Branch there and not through the page.
  Result<model::HistoryPage> History(const ctx::Context&, const model::HistoryRequest& req) override {
    historyRequests.push_back(req);
    model::HistoryPage page;
    for (const std::string& h : commits) {
      model::CommitInfo c;
      c.Hash = h;
      // substr stops at the end of the string, so a short name such as "c3" is its own short hash.
      c.Short = h.substr(0, 7);
      c.Subject = "subject " + h;
      page.Commits.push_back(c);
    }
    return page;
  }
  // Drops the white-space flag and goes through CommitDetail, so a detail asked either way lands
  // in the same details log.
  Result<model::CommitDetail> CommitDetailWhitespace(const ctx::Context& c, const std::string& id,
                                                     const std::string& rev, bool) override {
    return CommitDetail(c, id, rev);
  }
  Result<model::CommitDetail> CommitDetail(const ctx::Context&, const std::string&, const std::string& rev) override {
    details.push_back(rev);
    model::CommitDetail d;
    d.Hash = rev;
    return d;
  }
  // The call is logged before the error is returned, so a failed check still shows up in calls and
  // the tests can tell how far a load got.
  Result<bool> BlameIgnoreRevs(const ctx::Context&, const std::string& id) override {
    calls.push_back("ignore-revs " + id);
    if (ignoreErr) return ignoreErr;
    return hasIgnoreFile;
  }
  // The work-tree form of blame, logged without a revision. BlameAt logs "blame-at" with one, so
  // the log shows which of the two the view chose.
  Result<std::vector<model::BlameLine>> Blame(const ctx::Context&, const std::string& id, const std::string& path,
                                              bool ws, bool revs) override {
    calls.push_back("blame " + id + " " + path + flags(ws, revs));
    if (blameErr) return blameErr;
    return linesFor(path);
  }
  Result<std::vector<model::BlameLine>> BlameAt(const ctx::Context&, const std::string& id, const std::string& rev,
                                                const std::string& path, bool ws, bool revs) override {
    calls.push_back("blame-at " + id + " " + rev + " " + path + flags(ws, revs));
    if (blameErr) return blameErr;
    return linesFor(path);
  }

  // Each flag brings its own leading space, so the result can be appended to a path: the
  // white-space switch alone gives " -w", both give " -w --ignore-revs", neither gives an empty
  // string.
  static std::string flags(bool ws, bool revs) { return std::string(ws ? " -w" : "") + (revs ? " --ignore-revs" : ""); }
  // A path that was never set up counts as a file without lines, not as an error. The empty-file
  // case of the dialog test relies on that.
  std::vector<model::BlameLine> linesFor(const std::string& path) {
    auto it = lines.find(path);
    return it == lines.end() ? std::vector<model::BlameLine>{} : it->second;
  }

  // Blame answers by path. The revision plays no part in the lookup, so a.txt has the same lines
  // at HEAD~1 as in the work tree.
  std::map<std::string, std::vector<model::BlameLine>> lines;
  std::vector<std::string> commits, details, calls;
  std::vector<model::HistoryRequest> historyRequests;
  bool hasIgnoreFile = false;
  // Unset means success. Once set, an error is returned by each later call of its kind until the
  // test clears it.
  Err ignoreErr, blameErr;
};

// The two hashes differ in their first character only, which is enough to tell rows apart by their
// seven-character prefixes, a1b2c3d and b1b2c3d.
const std::string kHashA = "a1b2c3d4e5f60718293a4b5c6d7e8f9012345678";
const std::string kHashB = "b1b2c3d4e5f60718293a4b5c6d7e8f9012345678";

std::vector<model::BlameLine> blameOf(int n) {
  std::vector<model::BlameLine> out;
  for (int i = 1; i <= n; ++i) {
    model::BlameLine l;
    l.Line = i;
    l.Hash = i % 2 ? kHashA : kHashB;
    l.Author = i % 2 ? "Ann" : "Bob";
    l.Summary = "change";
    l.Text = "line " + std::to_string(i);
    out.push_back(l);
  }
  return out;
}

struct Bench : testing::AppBench<FakeGit> {
  BlameView& b() { return app->blame; }

  // Lands the load that is pending from the start, so a test begins with it out of the way.
  Bench() { finishAll("git.recent"); }
  // Opens the repository and settles its first loads.
  void show(const std::string& path) {
    AppBench::show(path);
    for (const char* t : {"git.history", "git.commit-detail", "git.branches", "git.stashes"}) finishAll(t);
    // Whatever the opening loads asked is forgotten here, so a test can compare a whole log with
    // the calls it expects from its own actions.
    git->calls.clear();
    git->details.clear();
    git->historyRequests.clear();
  }
};

// [SECTION] Loading

TEST(BlameLoad, OpensTrimmedAndAsksForTheIgnoreFileFirst) {
  Bench w;
  w.app->blame.openBlameRev("a.txt", "");
  EXPECT_FALSE(w.b().blameOpen) << "no repository";
  w.show("/r");
  w.git->lines["a.txt"] = blameOf(3);
  w.app->blame.openBlameRev("   ", "");
  EXPECT_FALSE(w.b().blameOpen) << "blank path";
  EXPECT_EQ(w.count("git.blame"), 0);

  // Busy is compared with its value from before the load, not with a fixed number, so the check
  // does not depend on what else is counted.
  const int busy = w.app->busy.load();
  // Both arguments carry spaces on purpose: the stored path and revision, and the call that
  // reaches the service, must be the trimmed ones.
  w.app->blame.openBlameAt(" a.txt ", "  HEAD~1 ");
  EXPECT_TRUE(w.b().blameOpen);
  EXPECT_TRUE(w.b().blameLoading);
  EXPECT_EQ(w.b().blamePath, "a.txt");
  EXPECT_EQ(w.b().blameRev, "HEAD~1");
  EXPECT_EQ(w.app->busy.load(), busy + 1) << "blame counts as busy";
  ASSERT_TRUE(w.finish("git.blame"));
  EXPECT_EQ(w.git->calls, (std::vector<std::string>{"ignore-revs /r", "blame-at /r HEAD~1 a.txt"}));
  EXPECT_FALSE(w.b().blameLoading);
  EXPECT_EQ(w.b().blameLines.size(), 3u);
  EXPECT_EQ(w.app->busy.load(), busy);

  // The work tree; the white-space switch reaches the service.
  w.git->calls.clear();
  w.b().blameIgnoreWS = true;
  // A revision of one space trims to nothing, so the work-tree call is expected here and not
  // blame-at.
  w.app->blame.openBlameRev("a.txt", " ");
  EXPECT_TRUE(w.b().blameLines.empty()) << "a load starts empty";
  ASSERT_TRUE(w.finish("git.blame"));
  EXPECT_EQ(w.git->calls, (std::vector<std::string>{"ignore-revs /r", "blame /r a.txt -w"}));
}

TEST(BlameLoad, IgnoreRevsPassedOnlyWhenTheFileExists) {
  // The first two fields are the state before the load: whether the ignore file exists and whether
  // its switch is on. The rest is the expected last call and the state afterwards.
  struct Case {
    bool exists, switchOn;
    std::string call;
    bool hasAfter, switchAfter;
  };
  // The third row is the one that changes the switch: it was on, the file is missing, so the load
  // runs without the flag and leaves the switch off.
  const Case cases[] = {
      {true, true, "blame /r a.txt --ignore-revs", true, true},
      {true, false, "blame /r a.txt", true, false},
      {false, true, "blame /r a.txt", false, false},
      {false, false, "blame /r a.txt", false, false},
  };
  for (const Case& c : cases) {
    Bench w;
    w.show("/r");
    w.git->hasIgnoreFile = c.exists;
    w.b().blameIgnoreRevs = c.switchOn;
    // Starts as true in every case, so the rows without a file prove that the load overwrites it.
    w.b().blameHasIgnoreRevs = true;
    w.app->blame.openBlameRev("a.txt", "");
    ASSERT_TRUE(w.finish("git.blame"));
    EXPECT_EQ(w.git->calls.back(), c.call) << c.exists << c.switchOn;
    EXPECT_EQ(w.b().blameHasIgnoreRevs, c.hasAfter) << c.exists << c.switchOn;
    EXPECT_EQ(w.b().blameIgnoreRevs, c.switchAfter) << c.exists << c.switchOn;
    EXPECT_TRUE(w.b().blameOpen);
  }
}

// A landing result is matched on repository, path and revision. The switches are left out of that
// match, so two loads that differ only in a switch are both accepted.
TEST(BlameLoad, GuardIsRepositoryPathAndRevisionNotTheSwitches) {
  Bench w;
  w.show("/r");
  w.git->lines["a.txt"] = blameOf(2);
  w.git->lines["b.txt"] = blameOf(5);
  // A load for another file is dropped when it lands.
  w.app->blame.openBlameRev("a.txt", "");
  w.app->blame.openBlameRev("b.txt", "");
  // Loads land in the order they were started, so this finishes the one for a.txt. Its two lines
  // must not appear, and the dialog goes on waiting for b.txt.
  ASSERT_TRUE(w.finish("git.blame"));
  EXPECT_TRUE(w.b().blameLines.empty());
  EXPECT_TRUE(w.b().blameLoading);
  ASSERT_TRUE(w.finish("git.blame"));
  EXPECT_EQ(w.b().blameLines.size(), 5u);
  EXPECT_FALSE(w.b().blameLoading);

  // So is one for another revision of the same file.
  w.app->blame.openBlameRev("b.txt", "v1");
  w.app->blame.openBlameRev("b.txt", "v2");
  ASSERT_TRUE(w.finish("git.blame"));
  EXPECT_TRUE(w.b().blameLoading);
  ASSERT_TRUE(w.finish("git.blame"));
  EXPECT_FALSE(w.b().blameLoading);

  // Overlapping loads of the same file and revision land in turn.
  w.app->blame.reloadBlame();
  w.b().blameIgnoreWS = true;
  // Changed while the first reload is still pending. That reload reads its answer on landing, so
  // it already brings one line and not five.
  w.git->lines["b.txt"] = blameOf(1);
  w.app->blame.reloadBlame();
  ASSERT_EQ(w.count("git.blame"), 2);
  ASSERT_TRUE(w.finish("git.blame"));
  EXPECT_EQ(w.b().blameLines.size(), 1u) << "the first completion is applied";
  EXPECT_FALSE(w.b().blameLoading) << "and ends the loading state";
  ASSERT_TRUE(w.finish("git.blame"));
  EXPECT_EQ(w.b().blameLines.size(), 1u);

  // A repository change closes the dialog; the load that was running is dropped.
  w.app->blame.openBlameRev("b.txt", "v2");
  // Both are turned on by hand so that the checks below show the repository change resetting them.
  w.b().blameHasIgnoreRevs = w.b().blameIgnoreRevs = true;
  w.app->openRepo("/other");
  EXPECT_FALSE(w.b().blameOpen);
  EXPECT_EQ(w.b().blamePath, "");
  EXPECT_EQ(w.b().blameRev, "");
  EXPECT_FALSE(w.b().blameIgnoreRevs);
  EXPECT_FALSE(w.b().blameHasIgnoreRevs);
  EXPECT_TRUE(w.b().blameIgnoreWS) << "the white-space switch lives as long as the window";
  w.finish("git.open");
  // The old load is still pending after the change and has to be landed to show that its result is
  // thrown away.
  ASSERT_TRUE(w.finish("git.blame"));
  EXPECT_TRUE(w.b().blameLines.empty());
  EXPECT_FALSE(w.b().blameOpen);
}

TEST(BlameLoad, FailureClosesTheDialogAndReports) {
  // calls is the complete log expected from the failing load, which shows where it stopped. When
  // the ignore check fails, blame itself is never asked.
  struct Case {
    const char* name;
    bool ignoreFails;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"blame fails", false, {"ignore-revs /r", "blame-at /r nope a.txt"}},
      {"ignore file unreadable", true, {"ignore-revs /r"}},
  };
  for (const Case& c : cases) {
    Bench w;
    w.show("/r");
    w.git->lines["a.txt"] = blameOf(4);
    // A successful load comes first, so there are four lines on hand that the failing load has to
    // clear.
    w.app->blame.openBlameRev("a.txt", "");
    ASSERT_TRUE(w.finish("git.blame"));
    ASSERT_EQ(w.b().blameLines.size(), 4u);
    w.git->calls.clear();
    if (c.ignoreFails)
      w.git->ignoreErr = apperr::New(apperr::Kind::IO, "git.blame", "permission denied");
    else
      w.git->blameErr = apperr::New(apperr::Kind::Git, "git.blame", "fatal: no such ref: nope");
    w.app->blame.openBlameRev("a.txt", "nope");
    ASSERT_TRUE(w.finish("git.blame"));
    EXPECT_EQ(w.git->calls, c.calls) << c.name;
    EXPECT_FALSE(w.b().blameOpen) << c.name;
    EXPECT_FALSE(w.b().blameLoading) << c.name;
    EXPECT_TRUE(w.b().blameLines.empty()) << c.name << ": the previous lines are gone";
    EXPECT_FALSE(w.app->errorMsg.empty()) << c.name;
  }
}

// [SECTION] Dialog

using Framed = testing::Windowed<Bench>;

// Follows one dialog through the ignore file being absent, present and removed again. The second
// switch is drawn only while the latest load found the file.
TEST(BlameDialog, TitleRowsAndTheIgnoreSwitch) {
  Framed w;
  w.show("/r");
  w.git->lines["a.txt"] = blameOf(3);
  w.app->blame.openBlameRev("a.txt", kHashA);
  w.frame();
  // For kHashA the title ends in a1b2c3d4e5f6.
  EXPECT_NE(w.probe("Blame \u00B7 a.txt @ " + kHashA.substr(0, 12)), nullptr) << "the revision cut to 12";
  EXPECT_EQ(w.probe("blame:1 a1b2c3d"), nullptr) << "the spinner, no rows, while loading";
  ASSERT_TRUE(w.finish("git.blame"));
  w.frame();
  w.frame();
  const ProbeItem* row = w.probe("blame:1 a1b2c3d");
  ASSERT_NE(row, nullptr) << "seven characters of the hash";
  EXPECT_GT(row->W, 600) << "rows fill the dialog's width";
  EXPECT_NE(w.probe("blame:2 b1b2c3d"), nullptr);
  EXPECT_NE(w.probe(locales::WorkbenchBlameIgnoreWhitespace()), nullptr);
  EXPECT_EQ(w.probe(locales::WorkbenchBlameIgnoreRevs()), nullptr) << "no ignore file, no second switch";

  // The file appears: the next load shows the switch; turning it on reloads.
  w.git->hasIgnoreFile = true;
  w.app->blame.reloadBlame();
  ASSERT_TRUE(w.finish("git.blame"));
  // The click both flips the switch and starts a load, which the finish below lands.
  ASSERT_TRUE(w.click(locales::WorkbenchBlameIgnoreRevs()));
  EXPECT_TRUE(w.b().blameIgnoreRevs);
  EXPECT_TRUE(w.b().blameOpen);
  ASSERT_TRUE(w.finish("git.blame"));
  EXPECT_EQ(w.git->calls.back(), "blame-at /r " + kHashA + " a.txt --ignore-revs");

  // Removed again: the next load switches it off and hides it.
  w.git->hasIgnoreFile = false;
  // The ignore switch is still on at this click. The load it starts finds no file, so the call
  // carries -w alone and the ignore switch goes off.
  ASSERT_TRUE(w.click(locales::WorkbenchBlameIgnoreWhitespace()));
  EXPECT_TRUE(w.b().blameIgnoreWS);
  EXPECT_TRUE(w.b().blameOpen) << "toggling keeps the dialog open";
  ASSERT_TRUE(w.finish("git.blame"));
  EXPECT_EQ(w.git->calls.back(), "blame-at /r " + kHashA + " a.txt -w");
  EXPECT_FALSE(w.b().blameIgnoreRevs);
  w.frame();
  EXPECT_EQ(w.probe(locales::WorkbenchBlameIgnoreRevs()), nullptr);

  // A file without lines.
  w.app->blame.openBlameRev("empty.txt", "");
  ASSERT_TRUE(w.finish("git.blame"));
  w.frame();
  EXPECT_NE(w.probe("Blame \u00B7 empty.txt"), nullptr);
  const std::vector<std::string> labels = testing::ProbeLabels(*w.app);
  EXPECT_NE(std::find(labels.begin(), labels.end(), locales::WorkbenchBlameEmpty()), labels.end());
}

TEST(BlameDialog, MenuCopiesTheFullHashAndTheLine) {
  Framed w;
  w.show("/r");
  w.git->lines["a.txt"] = blameOf(3);
  w.app->blame.openBlameRev("a.txt", "");
  ASSERT_TRUE(w.finish("git.blame"));
  const std::vector<MenuEntry> entries = w.app->blame.blameRowMenuEntries(1);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].Label, locales::WorkbenchBlameOpenCommit());
  EXPECT_EQ(entries[1].Label, locales::WorkbenchBlameCopyHash());
  EXPECT_EQ(entries[2].Label, locales::WorkbenchBlameCopyLine());
  entries[1].Action();
  entries[2].Action();
  EXPECT_EQ(w.host->copied, (std::vector<std::string>{kHashB, "line 2"}));
  EXPECT_TRUE(w.b().blameOpen);
  // Three lines have the indexes 0 to 2. An index past them gives an empty menu instead of reading
  // out of range.
  EXPECT_TRUE(w.app->blame.blameRowMenuEntries(3).empty());

  // A right-click on a drawn row opens the menu for that row.
  ASSERT_TRUE(w.click("blame:3 a1b2c3d", 1));
  // The row labelled 3 is stored as index 2.
  EXPECT_EQ(w.b().menuRow, 2);
  EXPECT_TRUE(w.b().blameOpen);
}

TEST(BlameDialog, TextCellsSelectAcrossRowsWithoutNumbersHashesOrAuthors) {
  Framed w;
  w.show("/r");
  w.git->lines["a.txt"] = blameOf(3);
  w.app->blame.openBlameRev("a.txt", "");
  ASSERT_TRUE(w.finish("git.blame"));
  w.frames();
  const ProbeItem* first = w.probe("blame:1 " + kHashA.substr(0, 7));
  const ProbeItem* second = w.probe("blame:2 " + kHashB.substr(0, 7));
  ASSERT_TRUE(first && second);
  // The text cell follows the number (36), the hash (58) and the author (90), 8 apart, after 4 of padding.
  const float textX = first->X + 4 + 36 + 8 + 58 + 8 + 90 + 8;
  ImGuiIO& io = ImGui::GetIO();
  // Maps ImGui's copy key to the code that Press sends below.
  io.KeyMap[ImGuiKey_C] = 'C';
  // The pointer rests on the text for one frame before the button goes down, so ImGui already
  // knows what is hovered when the press arrives.
  io.MousePos = ImVec2(textX + 1, first->Y + first->H / 2);
  w.frame();
  io.MouseDown[0] = true;
  w.frame();
  io.MousePos = ImVec2(second->X + second->W - 8, second->Y + second->H / 2);
  io.MouseDown[0] = true;
  w.frame();
  w.frame();
  w.gui.Press('C', true);
  w.frame();
  ASSERT_FALSE(w.host->copied.empty());
  EXPECT_EQ(w.host->copied.back(), "line 1\nline 2");
}

// Draws in a real window, which needs a display, so the test is skipped where DISPLAY is not set.
// One frame is drawn during the load and three after it.
TEST(BlameDialog, RealWindowDrawsItsRowsBalanced) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  auto win = TestWindow::Open(1280, 800, "blame");
  ASSERT_OK(win);
  Bench w;
  w.show("/r");
  w.git->hasIgnoreFile = true;
  w.git->lines["src/main.cpp"] = blameOf(400);
  w.app->probeEnabled = true;
  w.app->blame.openBlameRev("src/main.cpp", kHashA);
  ASSERT_OK((*win)->Frame([&] { w.app->View(); }));
  ASSERT_TRUE(w.finish("git.blame"));
  for (int i = 0; i < 3; ++i) ASSERT_OK((*win)->Frame([&] { w.app->View(); }));
  EXPECT_NE(testing::FindProbe(*w.app, "blame:3 a1b2c3d"), nullptr);
  EXPECT_NE(testing::FindProbe(*w.app, locales::WorkbenchBlameIgnoreRevs()), nullptr);
  // The message is only evaluated when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE((*win)->ImGuiErrors().empty()) << (*win)->ImGuiErrors().front();
  // Does not fail when the directory is already there.
  std::filesystem::create_directories("screenshots");
  ASSERT_OK((*win)->Screenshot("screenshots/blame-dialog.png"));
}

// [SECTION] Opening a commit

TEST(BlameOpenCommit, ClosesShowsHistoryAndKeepsTheCommitInTheDetail) {
  Framed w;
  // kHashB sits at index 1 and not first, so selecting the blamed commit cannot be confused with
  // the usual selection of the first one.
  w.git->commits = {"c3", kHashB, kHashA};
  w.show("/r");
  w.git->lines["a.txt"] = blameOf(3);
  w.app->blame.openBlameRev("a.txt", "");
  ASSERT_TRUE(w.finish("git.blame"));
  w.app->push("/workspace");
  // One click selects the line and stays in blame; a double click in the
  // text takes a word and stays too; a click on the commit column opens it.
  ASSERT_TRUE(w.click("blame:2 b1b2c3d"));
  EXPECT_TRUE(w.b().blameOpen) << "a single click selects";
  EXPECT_EQ(w.b().blameSelected, 1);
  EXPECT_EQ(w.count("git.commit-detail"), 0);
  // A second press on the same row straight after the first counts as a double click.
  ASSERT_TRUE(w.click("blame:2 b1b2c3d"));
  EXPECT_TRUE(w.b().blameOpen) << "a double click in the text selects";
  EXPECT_TRUE(w.b().textSelection.hasSelection());
  EXPECT_EQ(w.count("git.commit-detail"), 0);
  const ProbeItem* row = w.probe("blame:2 b1b2c3d");
  ASSERT_TRUE(row);
  // The commit column follows the number (36) and 8 of gap, after 4 of padding.
  ProbeItem hash = *row;
  hash.X = row->X + 4 + 36 + 8;
  hash.W = 58;
  testing::pressAt(hash, 0, [&] { w.frame(); });
  EXPECT_FALSE(w.b().blameOpen);
  EXPECT_EQ(w.app->workbench.workbenchTab, WorkbenchTab::History);
  EXPECT_EQ(w.app->currentPath(), "/workbench") << "the tab is shown through its route";
  EXPECT_EQ(w.count("git.commit-detail"), 1);
  w.finishAll("git.history");
  w.finishAll("git.commit-detail");
  // The log holds one entry: the history reload that followed did not ask for c3, the first commit
  // of the list.
  EXPECT_EQ(w.git->details, (std::vector<std::string>{kHashB})) << "the reload does not show its first commit";
  EXPECT_EQ(w.app->commitDetail.gitCommitDetail->Hash, kHashB);
  EXPECT_EQ(w.app->history.gitCommitSelected, 1) << "its row is selected";

  // The next reload behaves as before: its first commit is selected, and the
  // drawn detail pane reads that commit's detail.
  w.app->history.reloadHistory();
  // Landing the list selects the first commit, but its detail is asked for by the drawn pane, so a
  // frame has to come between the two.
  w.finishAll("git.history");
  w.frame();
  w.finishAll("git.commit-detail");
  EXPECT_EQ(w.app->history.gitCommitSelected, 0);
  EXPECT_EQ(w.git->details.back(), "c3");

  w.app->blame.openCommitFromBlame("   ");
  EXPECT_EQ(w.count("git.history"), 0) << "a blank hash does nothing";
}

// [SECTION] File history

TEST(FileHistory, SetsTheTabDirectlyAndKeepsThePath) {
  Bench w;
  w.git->commits = {"c2", "c1"};
  w.show("/r");
  w.app->push("/elsewhere");
  // A leftover revision, to show that plain file history starts without one.
  w.app->history.gitHistoryRef = "old";
  w.app->history.showFileHistory("  src/a.txt ");
  EXPECT_EQ(w.app->workbench.workbenchTab, WorkbenchTab::History);
  EXPECT_EQ(w.app->currentPath(), "/elsewhere") << "no route change";
  EXPECT_EQ(w.app->history.gitHistoryPath, "src/a.txt");
  EXPECT_EQ(w.app->history.gitHistoryRef, "");
  EXPECT_EQ(w.app->history.gitCommitSelected, 0);
  ASSERT_TRUE(w.finish("git.history"));
  EXPECT_EQ(w.git->historyRequests.back().Path, "src/a.txt");

  // A search keeps the path.
  w.app->history.gitHistorySearch = "fix";
  w.app->history.reloadHistory();
  ASSERT_TRUE(w.finish("git.history"));
  EXPECT_EQ(w.git->historyRequests.back().Path, "src/a.txt");
  EXPECT_EQ(w.git->historyRequests.back().Grep, "fix");

  // Path and revision are both padded, and both must be trimmed before they are stored and sent.
  w.app->history.showFileHistoryAt(" b.txt ", "  " + kHashA + " ");
  ASSERT_TRUE(w.finish("git.history"));
  EXPECT_EQ(w.app->history.gitHistoryPath, "b.txt");
  EXPECT_EQ(w.app->history.gitHistoryRef, kHashA);
  EXPECT_EQ(w.git->historyRequests.back().Branch, kHashA) << "the revision is where the history starts";

  // Three calls with a blank path or a blank revision follow. None may send a request or touch the
  // path already shown.
  const size_t asked = w.git->historyRequests.size();
  w.app->history.showFileHistory(" ");
  w.app->history.showFileHistoryAt("b.txt", " ");
  w.app->history.showFileHistoryAt(" ", "HEAD");
  EXPECT_EQ(w.count("git.history"), 0);
  EXPECT_EQ(w.git->historyRequests.size(), asked);
  EXPECT_EQ(w.app->history.gitHistoryPath, "b.txt");
}

}  // namespace
}  // namespace fq::views::blame_test
