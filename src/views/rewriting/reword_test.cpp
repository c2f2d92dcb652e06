// Tests of the rebase plan edits and the reword dialog over a fake service:
// the plan-line rule, which edits start a task, each completion's rules, the
// queue from a plan line to the stop where it is applied, and the direct form.
#include "views/rewriting/reword.h"

#include <gtest/gtest.h>

#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/frame/testbench.h"
#include "views/frame/testhost.h"

namespace fq::views::reword_test {
namespace {

// Drives the plan edits and the dialog through an app whose git service logs its calls as strings
// and returns preset results. Starting an action puts a named task on host->tasks, and the test
// decides when it finishes. That gap lets a test type, save twice or switch repositories between
// start and completion. Results are then read from the dialog's fields, the call log, the toast
// and error texts, and probes of drawn items. Drawing and completions can start tasks of their
// own, so several tests clear the task list before they compare it.
TEST(RewordRules, SplitsAPlanLine) {
  struct Case {
    std::string line;
    std::optional<rewordLine> want;
  } cases[] = {
      // What git 2.39 writes: no "#", so the message starts empty.
      {"pick 0123abcd Fix the parser", rewordLine{"0123abcd", ""}},
      {"pick 0123abcd # Fix the parser  ", rewordLine{"0123abcd", "Fix the parser"}},
      {"\tedit\t\t0123abcd\t# first # second", rewordLine{"0123abcd", "first # second"}},
      {"  r 0123abcd", rewordLine{"0123abcd", ""}},
      {"pick 0123abcd#glued", rewordLine{"0123abcd#glued", "glued"}},
      {"pick 0123abcd #", rewordLine{"0123abcd", ""}},
      {"break", std::nullopt},
      {"pick   ", std::nullopt},
      {"", std::nullopt},
  };
  // The optionals are compared whole, so commit and text are both checked, and a case that wants
  // nothing fails if any fields come back.
  for (const Case& c : cases) EXPECT_EQ(splitRewordLine(c.line), c.want) << c.line;
}

// The overrides write to the log before they return, so a call that fails is recorded too. Moves
// and reorders succeed in all cases; a test that needs them to fail has to force the error on the
// task.
class FakeGit : public ports::RewritingAPI {
 public:
  Err SetRebaseTodo(const ctx::Context&, const std::string& id, int index, const std::string& action) override {
    calls.push_back("set " + id + " " + std::to_string(index) + " " + action);
    return setErr;
  }
  Err MoveRebaseTodo(const ctx::Context&, const std::string& id, int index, int step) override {
    calls.push_back("move " + id + " " + std::to_string(index) + " " + std::to_string(step));
    return nullptr;
  }
  Err ReorderRebaseTodo(const ctx::Context&, const std::string& id, int from, int target) override {
    calls.push_back("reorder " + id + " " + std::to_string(from) + " " + std::to_string(target));
    return nullptr;
  }
  Result<int> AutosquashRebaseTodo(const ctx::Context&, const std::string& id) override {
    calls.push_back("autosquash " + id);
    return moved;
  }
  Result<std::string> RewordRebaseHead(const ctx::Context&, const std::string& id, const std::string& message) override {
    calls.push_back("reword-head " + id + " " + message);
    // One preset error serves both reword calls, the one for the stopped commit and the direct
    // one.
    if (rewordErr) return rewordErr;
    return std::string("stopped");
  }
  Result<std::string> RewordCommit(const ctx::Context&, const std::string& id, const std::string& commit,
                                   const std::string& message) override {
    calls.push_back("reword " + id + " " + commit + " " + message);
    if (rewordErr) return rewordErr;
    return commit;
  }
  // With the default empty message, a finished read leaves the dialog's opening text in place. The
  // log entry carries the commit but not the repository.
  Result<std::string> CommitMessage(const ctx::Context&, const std::string&, const std::string& commit) override {
    calls.push_back("message " + commit);
    return message;
  }
  std::string message;
  std::vector<std::string> calls;
  // Null stands for success, so the service works until a test sets one of these.
  Err setErr, rewordErr;
  int moved = 0;
};

struct Window : testing::Windowed<testing::AppBench<FakeGit>> {
  Window() : Windowed(1280, 900) {
    standIn("/repo");
    app->workbench.gitRecentLoaded = true;
  }
  // Gives write access to the shown status, so a test can set up an operation without loading one.
  model::Operation& op() { return app->shown().gitStatus.edit().Operation; }
  // A non-empty kind is what marks an operation as in progress; without a stopped commit the
  // rebase stands at no particular one.
  void rebase(std::vector<std::string> todos, const std::string& stopped = "") {
    op().Kind = "rebase";
    op().Todos = std::move(todos);
    op().Stopped = stopped;
  }
  std::vector<std::string> taskNames() const {
    std::vector<std::string> out;
    for (const auto& t : host->tasks) out.push_back(t->name);
    return out;
  }
  // Runs the named task; the reloads it asks for stay queued.
  void finish(std::string_view name, Err forced = nullptr) {
    // A missing task is reported as a failure, so a test cannot pass by finishing something that
    // was never started.
    if (!AppBench::finish(name, forced)) ADD_FAILURE() << "no task " << name;
  }
  // Const, for checks; tests that change the dialog go through app->reword.
  const RewordDialog& d() { return app->reword; }
};

TEST(RebasePlanEdits, WhichEditsStartATask) {
  Window w;
  w.rebase({"pick a 1", "pick b 2", "pick c 3", "pick d 4"});
  // Before itself or before the next line is where the line already is.
  w.app->rebasePlan.reorderRebaseTodo(2, 2);
  w.app->rebasePlan.reorderRebaseTodo(2, 3);
  // An index below the list and a blank action are refused before a task exists.
  w.app->rebasePlan.setRebaseTodo(-1, "drop");
  w.app->rebasePlan.setRebaseTodo(1, "  ");
  EXPECT_TRUE(w.host->tasks.empty()) << ::testing::PrintToString(w.taskNames());

  w.app->rebasePlan.reorderRebaseTodo(3, 0);
  // Four lines have the indexes 0 to 3, so target 4 means after the last one.
  w.app->rebasePlan.reorderRebaseTodo(0, 4);
  w.app->rebasePlan.moveRebaseTodo(1, -1);
  w.app->rebasePlan.setRebaseTodo(2, " Fixup ");
  EXPECT_EQ(w.taskNames(), (std::vector<std::string>{"git.rebase.todo.reorder", "git.rebase.todo.reorder",
                                                      "git.rebase.todo.move", "git.rebase.todo.fixup"}));
  while (!w.host->tasks.empty()) w.host->Finish(0);
  // The calls follow the order of the edits because the loop above finishes the oldest task first.
  EXPECT_EQ(w.git->calls, (std::vector<std::string>{"reorder /repo 3 0", "reorder /repo 0 4", "move /repo 1 -1",
                                                     "set /repo 2 fixup"}));

  // Without a repository nothing starts; without the service only the
  // action change does, and its failure says why.
  w.app->shown().gitRepo = {};
  w.app->rebasePlan.reorderRebaseTodo(3, 0);
  w.app->rebasePlan.moveRebaseTodo(1, 1);
  w.app->rebasePlan.setRebaseTodo(1, "drop");
  w.app->rebasePlan.autosquashRebaseTodos();
  EXPECT_TRUE(w.host->tasks.empty());
  w.app->shown().gitRepo.ID = w.app->shown().gitRepo.Root = "/repo";
  testing::DropGit(w.app->services);
  // Emptied first, so that the error checked at the end has to come from the drop.
  w.app->errorMsg.clear();
  w.app->rebasePlan.reorderRebaseTodo(3, 0);
  w.app->rebasePlan.moveRebaseTodo(1, 1);
  w.app->rebasePlan.setRebaseTodo(1, "drop");
  ASSERT_EQ(w.taskNames(), (std::vector<std::string>{"git.rebase.todo.drop"}));
  w.finish("git.rebase.todo.drop");
  EXPECT_FALSE(w.app->errorMsg.empty());
}

TEST(RebasePlanEdits, CompletionsRunAgainstTheShownRepository) {
  Window w;
  w.rebase({"pick a 1", "pick b 2"});
  w.app->rebasePlan.moveRebaseTodo(0, 1);
  w.app->rebasePlan.setRebaseTodo(1, "drop");
  // Another repository is shown by the time the edits finish.
  w.app->shown().gitRepo.ID = w.app->shown().gitRepo.Root = "/other";
  // The fake's move succeeds, so the failure is forced on the completion. Its error is shown
  // although another repository is on screen, unlike an autosquash result, which is dropped.
  w.finish("git.rebase.todo.move", apperr::New(apperr::Kind::Validation, "git.rebase.todo.move", "todo move out of range"));
  EXPECT_NE(w.app->errorMsg, "");
  EXPECT_FALSE(w.started("git.status")) << "a failed edit changes nothing";
  w.finish("git.rebase.todo.drop");
  EXPECT_EQ(w.app->errorMsg, "") << "success clears the banner";
  EXPECT_TRUE(w.started("git.status"));
}

TEST(RebasePlanEdits, AutosquashToastsTheCountAndDropsOnASwitch) {
  Window w;
  // No operation is set up yet, so there is no plan to work on.
  w.app->rebasePlan.autosquashRebaseTodos();
  EXPECT_TRUE(w.host->tasks.empty()) << "no rebase";
  w.rebase({"pick a 1", "pick b fixup! 1"});

  w.git->moved = 2;
  w.app->rebasePlan.autosquashRebaseTodos();
  w.finish("git.rebase.todo.autosquash");
  EXPECT_EQ(w.app->toastMsg, "Moved 2 autosquash commits");
  EXPECT_TRUE(w.started("git.status"));

  // Removes what the first completion started, such as the status reload.
  w.host->tasks.clear();
  // A count of zero gets its own toast instead of "Moved 0".
  w.git->moved = 0;
  w.app->rebasePlan.autosquashRebaseTodos();
  w.finish("git.rebase.todo.autosquash");
  EXPECT_EQ(w.app->toastMsg, msg::T("workbenchRebaseAutosquashNone"));

  w.app->toastMsg.clear();
  w.app->rebasePlan.autosquashRebaseTodos();
  // The ID alone is changed here, and that is enough for the result to count as another
  // repository's.
  w.app->shown().gitRepo.ID = "/other";
  // Fails on purpose: after a switch, neither a toast nor an error may appear.
  w.finish("git.rebase.todo.autosquash", apperr::New(apperr::Kind::Git, "git.rebase.todo.autosquash", "boom"));
  EXPECT_EQ(w.app->toastMsg, "");
  EXPECT_EQ(w.app->errorMsg, "") << "the result of another repository is dropped";
}

TEST(RebasePlanEdits, DraggingARowDownLandsItOnTheDropRow) {
  Window w;
  w.rebase({"pick a 1", "pick b 2", "pick c 3"});
  // Rows have to be drawn once before they can be probed for their positions.
  w.frames();
  w.host->tasks.clear();
  const ProbeItem* first = w.probe("todo:pick a 1");
  const ProbeItem* second = w.probe("todo:pick b 2");
  ASSERT_TRUE(first && second);
  // Both points lie 20 pixels in from the left edge and at half the row's height.
  const ImVec2 from(first->X + 20, first->Y + first->H / 2), onto(second->X + 20, second->Y + second->H / 2);
  ImGuiIO& io = ImGui::GetIO();
  // One step is one drawn frame, so ImGui sees each mouse state as a separate change.
  auto step = [&](ImVec2 at, bool down) {
    io.MousePos = at;
    io.MouseDown[0] = down;
    w.gui.Frame([&] { w.app->View(); });
  };
  // Hover first with the button up, then press, drag with the button held, and release over the
  // second row. The press has to be a change from up to down to count as a click.
  step(from, false);
  step(from, true);
  step(onto, true);
  step(onto, false);
  ASSERT_EQ(w.taskNames(), (std::vector<std::string>{"git.rebase.todo.reorder"}));
  w.finish("git.rebase.todo.reorder");
  // Dropping row 0 on row 1 sends target 2, since a target means insert before; target 1 would
  // leave the row where it is.
  EXPECT_EQ(w.git->calls, (std::vector<std::string>{"reorder /repo 0 2"}));
}

TEST(RewordQueue, FromAPlanLineToTheStopWhereItApplies) {
  Window w;
  w.rebase({"pick 1111aaaa first", "pick 2222bbbb second"});
  // "break" has no commit field, so nothing opens.
  w.app->reword.openRebaseReword(1, "break");
  EXPECT_FALSE(w.d().rebaseRewordOpen);

  w.app->reword.openRebaseReword(1, "pick 2222bbbb second");
  ASSERT_TRUE(w.d().rebaseRewordOpen);
  EXPECT_FALSE(w.d().rebaseRewordDirect);
  EXPECT_EQ(w.d().rebaseRewordHash, "2222bbbb");
  // The plan line has no "#", so the box starts empty instead of with "second".
  EXPECT_EQ(w.d().rebaseRewordText, "");
  w.frames();
  EXPECT_TRUE(w.probe(msg::T("workbenchRewordTitle")));
  EXPECT_TRUE(w.probe(msg::T("workbenchRewordHint")));
  ASSERT_TRUE(w.probe(msg::T("workbenchRewordSave")));
  EXPECT_FALSE(w.probe(msg::T("workbenchRewordSave"))->Enabled) << "nothing typed yet";
  w.host->tasks.clear();
  // Calls the save directly, past the disabled button, to show that the method itself refuses an
  // empty message.
  w.app->reword.saveRebaseReword();
  EXPECT_TRUE(w.host->tasks.empty());

  // The message box has the focus; what is typed goes into the message.
  ImGui::GetIO().AddInputCharactersUTF8("   ");
  w.frames();
  // The blanks stay in the box as typed; trimming is left to the send.
  EXPECT_EQ(w.d().rebaseRewordText, "   ");
  EXPECT_FALSE(w.probe(msg::T("workbenchRewordSave"))->Enabled) << "blank is not a message";
  ImGui::GetIO().AddInputCharactersUTF8("Second, reworded ");
  w.frames();
  EXPECT_TRUE(w.probe(msg::T("workbenchRewordSave"))->Enabled);
  w.host->tasks.clear();

  // A failed save keeps the dialog and its text; a second save waits for the first.
  w.git->setErr = apperr::New(apperr::Kind::Validation, "git.rebase.todo.set", "todo index out of range");
  w.app->reword.saveRebaseReword();
  w.app->reword.saveRebaseReword();
  // Two saves, one task: the first sets the busy flag and the second is turned away by it.
  ASSERT_EQ(w.taskNames(), (std::vector<std::string>{"git.rebase.todo.edit"}));
  EXPECT_TRUE(w.d().rebaseRewordBusy);
  w.finish("git.rebase.todo.edit");
  EXPECT_FALSE(w.d().rebaseRewordBusy);
  EXPECT_TRUE(w.d().rebaseRewordOpen);
  // The leading blanks are still there, so the failed send did not write its trimmed copy back to
  // the box.
  EXPECT_EQ(w.d().rebaseRewordText, "   Second, reworded ");
  EXPECT_TRUE(w.d().rebaseRewordPending.empty());
  EXPECT_NE(w.app->errorMsg, "");

  w.git->setErr = nullptr;
  w.app->reword.saveRebaseReword();
  w.finish("git.rebase.todo.edit");
  // Index 1 is the one given on opening, and the action is "edit", which makes git stop at the
  // commit.
  EXPECT_EQ(w.git->calls.back(), "set /repo 1 edit");
  EXPECT_FALSE(w.d().rebaseRewordOpen);
  EXPECT_EQ(w.d().rebaseRewordHash, "");
  EXPECT_EQ(w.d().rebaseRewordText, "");
  // The queue holds the trimmed message under the commit as the plan line spelled it.
  EXPECT_EQ(w.d().rebaseRewordPending, (std::map<std::string, std::string>{{"2222bbbb", "Second, reworded"}}));
  EXPECT_EQ(w.app->toastMsg, msg::T("workbenchRewordQueued"));
  EXPECT_EQ(w.app->errorMsg, "");

  // The banner offers the queued message only where git stopped at its commit.
  w.op().Stopped = "1111aaaa";
  w.frames();
  EXPECT_FALSE(w.probe(msg::T("workbenchRewordApply")));
  w.op().Stopped = "2222bbbb";
  // The offer depends on the stopped commit and the queue, so it still appears when the plan has
  // no lines left.
  w.op().Todos = {};
  w.frames();
  ASSERT_TRUE(w.probe(msg::T("workbenchRewordApply")));

  w.host->tasks.clear();
  w.app->reword.applyRebaseReword("1111aaaa");
  EXPECT_TRUE(w.host->tasks.empty()) << "nothing queued for that commit";
  // Makes the apply fail, to check that the message survives for the second try below.
  w.git->rewordErr = apperr::New(apperr::Kind::GitConflict, "git.rebase.reword", "conflict");
  w.app->reword.applyRebaseReword("2222bbbb");
  w.finish("git.rebase.reword");
  EXPECT_EQ(w.git->calls.back(), "reword-head /repo Second, reworded");
  EXPECT_EQ(w.d().rebaseRewordPending.count("2222bbbb"), 1u) << "a failure keeps it queued";

  w.git->rewordErr = nullptr;
  // The failed apply asks for a status refresh, which is cleared away before the retry.
  w.host->tasks.clear();
  w.app->reword.applyRebaseReword("2222bbbb");
  w.finish("git.rebase.reword");
  EXPECT_TRUE(w.d().rebaseRewordPending.empty());
  EXPECT_EQ(w.app->toastMsg, msg::T("workbenchRewordApplied"));
  // Applying a message rewrites a commit, so success reloads the history as well as the status.
  EXPECT_TRUE(w.started("git.history"));
}

// Reword opens the commit's own message, byte for byte (a subject of two
// lines stays two); a key typed before it is read wins. The queued reword's
// row reads "reword", and Pick puts the line back and forgets the message.
TEST(RewordQueue, OpensTheStoredMessageAndPickPutsTheLineBack) {
  Window w;
  // The trailing blanks and the final line break are there to catch a load that trims.
  const std::string stored = "second, on\ntwo lines\n\nbody  \n";
  w.git->message = stored;
  w.rebase({"pick 2222bbbb second"});
  w.app->reword.openRebaseReword(0, "pick 2222bbbb second");
  w.finish("git.commit-message");
  EXPECT_EQ(w.git->calls, std::vector<std::string>{"message 2222bbbb"});
  EXPECT_EQ(w.d().rebaseRewordText, stored);

  w.app->reword.Close();
  w.app->reword.openRebaseReword(0, "pick 2222bbbb second");
  // Set directly in place of typing. The text now differs from what the dialog opened with, so the
  // finished read must not replace it.
  w.app->reword.rebaseRewordText = "typed first";
  w.finish("git.commit-message");
  EXPECT_EQ(w.d().rebaseRewordText, "typed first");
  w.app->reword.Close();

  // Placed in the queue by hand, to start from the state that a finished save leaves.
  w.app->reword.rebaseRewordPending["2222bbbb"] = "queued";
  // The plan itself says "edit"; it is the queued message that makes the row read "reword".
  w.op().Todos = {"edit 2222bbbb second"};
  w.frames();
  EXPECT_TRUE(w.probe("todo:reword 2222bbbb second"));
  EXPECT_FALSE(w.probe("todo:edit 2222bbbb second"));
  w.host->tasks.clear();
  // The log still holds the two message reads, and the check below compares the whole log.
  w.git->calls.clear();
  ASSERT_TRUE(w.click(msg::T("workbenchRebaseTodoPick")));
  w.finish("git.rebase.todo.pick");
  EXPECT_EQ(w.git->calls, std::vector<std::string>{"set /repo 0 pick"});
  EXPECT_TRUE(w.d().rebaseRewordPending.empty()) << "the line is a pick again: no stop applies the message";
}

TEST(RewordQueue, CompletionsForAnotherRepositoryAreDropped) {
  Window w;
  w.rebase({"pick 2222bbbb second"}, "2222bbbb");
  w.app->reword.rebaseRewordPending["2222bbbb"] = "queued";
  // Two tasks are started for /repo, an apply of the queued message and a save of a new one, and
  // both finish after the switch.
  w.app->reword.applyRebaseReword("2222bbbb");
  w.app->reword.openRebaseReword(0, "pick 2222bbbb second");
  w.app->reword.rebaseRewordText = "again";
  w.app->reword.saveRebaseReword();
  w.app->shown().gitRepo.ID = "/other";
  w.finish("git.rebase.reword");
  w.finish("git.rebase.todo.edit");
  // The old message is still there: the apply did not erase it, and the save did not replace it
  // with "again".
  EXPECT_EQ(w.d().rebaseRewordPending, (std::map<std::string, std::string>{{"2222bbbb", "queued"}}));
  EXPECT_TRUE(w.d().rebaseRewordOpen);
  EXPECT_EQ(w.app->toastMsg, "");
}

TEST(RewordDirect, OpensWithTheSubjectAndQueuesOnlyAfterAConflict) {
  Window w;
  w.op().Kind = "merge";
  w.app->reword.openCommitReword("abc123", "subject");
  EXPECT_FALSE(w.d().rebaseRewordOpen) << "an operation is in progress";
  // Clears the merge, so the next refusal can come from the blank hash alone.
  w.op() = {};
  w.app->reword.openCommitReword("  ", "subject");
  EXPECT_FALSE(w.d().rebaseRewordOpen);

  // A leftover from a plan line, to show that the direct form sets the index back to 0.
  w.app->reword.rebaseRewordIndex = 5;
  w.app->reword.openCommitReword(" abc123 ", "  Old subject ");
  ASSERT_TRUE(w.d().rebaseRewordOpen);
  EXPECT_TRUE(w.d().rebaseRewordDirect);
  EXPECT_EQ(w.d().rebaseRewordHash, "abc123");
  EXPECT_EQ(w.d().rebaseRewordIndex, 0);
  EXPECT_EQ(w.d().rebaseRewordText, "Old subject");
  w.frames();
  EXPECT_TRUE(w.probe(msg::T("workbenchRewordCommitTitle")));
  EXPECT_TRUE(w.probe(msg::T("workbenchRewordCommitHint")));
  ASSERT_TRUE(w.probe(msg::T("workbenchRewordCommitAction")));
  // Enabled at once, because the subject already fills the box.
  EXPECT_TRUE(w.probe(msg::T("workbenchRewordCommitAction"))->Enabled);

  // Which failures keep the dialog open and which queue the message.
  struct Case {
    Err err;
    // True when the message should wait in the queue and the dialog should close; false when the
    // dialog stays open with its text.
    bool queued;
  } cases[] = {
      {apperr::New(apperr::Kind::Validation, "git.commit.reword", "commit is not an ancestor of HEAD"), false},
      {apperr::New(apperr::Kind::Git, "git.commit.reword", "fatal"), false},
      {NewError("no code"), false},
      {apperr::New(apperr::Kind::Conflict, "git.commit.reword", "rebase stopped before the target commit"), true},
      {apperr::New(apperr::Kind::GitConflict, "git.commit.reword", "CONFLICT (content)"), true},
  };
  for (const Case& c : cases) {
    // Empties the queue and the dialog, so one case cannot pass on what the previous one left.
    w.app->reword.Reset();
    w.app->reword.openCommitReword("abc123", "Old subject");
    w.app->reword.rebaseRewordText = " New subject\n\nWith a body \n";
    w.git->rewordErr = c.err;
    // The shared save takes the direct path here, as the finished git.commit.reword task shows.
    w.app->reword.saveRebaseReword();
    w.finish("git.commit.reword");
    const std::string code = apperr::CodeOf(c.err);
    // Blanks and line breaks are cut at the two ends, while the empty line between subject and
    // body stays.
    EXPECT_EQ(w.git->calls.back(), "reword /repo abc123 New subject\n\nWith a body") << code;
    EXPECT_FALSE(w.d().rebaseRewordBusy) << code;
    EXPECT_NE(w.app->errorMsg, "") << code;
    EXPECT_EQ(w.d().rebaseRewordOpen, !c.queued) << code;
    EXPECT_EQ(w.d().rebaseRewordPending.count("abc123"), c.queued ? 1u : 0u) << code;
    if (c.queued) {
      EXPECT_EQ(w.d().rebaseRewordPending.at("abc123"), "New subject\n\nWith a body");
    } else {
      // After an error that does not queue, the box still holds the untrimmed text.
      EXPECT_EQ(w.d().rebaseRewordText, " New subject\n\nWith a body \n") << code;
    }
  }

  // Success forgets a message queued by an earlier attempt.
  w.git->rewordErr = nullptr;
  w.host->tasks.clear();
  // The last case above ended in a conflict, so a message for abc123 is still queued when this
  // attempt starts.
  w.app->reword.openCommitReword("abc123", "Old subject");
  w.app->reword.saveRebaseReword();
  w.finish("git.commit.reword");
  EXPECT_FALSE(w.d().rebaseRewordOpen);
  EXPECT_FALSE(w.d().rebaseRewordDirect);
  EXPECT_TRUE(w.d().rebaseRewordPending.empty());
  EXPECT_EQ(w.app->toastMsg, msg::T("workbenchRewordCommitDone"));
  EXPECT_EQ(w.app->errorMsg, "");
  EXPECT_TRUE(w.started("git.history"));
}

TEST(RewordDialog, CloseKeepsTheQueueAndASwitchForgetsIt) {
  Window w;
  w.rebase({"pick 1111aaaa first", "pick 2222bbbb second"});
  w.app->reword.rebaseRewordPending["1111aaaa"] = "queued";
  // This line has a "#", so the text after it fills the box without a read being finished.
  w.app->reword.openRebaseReword(1, "pick 2222bbbb # second");
  EXPECT_EQ(w.d().rebaseRewordText, "second");
  // Set by hand to stand for a send in flight; closing has to clear the flag as well.
  w.app->reword.rebaseRewordBusy = true;
  w.app->reword.closeRewordModal();
  EXPECT_FALSE(w.d().rebaseRewordOpen);
  EXPECT_FALSE(w.d().rebaseRewordBusy);
  EXPECT_EQ(w.d().rebaseRewordHash, "");
  EXPECT_EQ(w.d().rebaseRewordText, "");
  // Closing keeps the index and the queue; the dialog's other fields go back to their defaults.
  EXPECT_EQ(w.d().rebaseRewordIndex, 1);
  EXPECT_EQ(w.d().rebaseRewordPending.size(), 1u);

  w.app->reword.openRebaseReword(1, "pick 2222bbbb second");
  w.app->closeRepoOverlays();
  EXPECT_FALSE(w.d().rebaseRewordOpen);
  // An index of 0 tells a full reset from a plain close, which would have left it at 1.
  EXPECT_EQ(w.d().rebaseRewordIndex, 0);
  EXPECT_TRUE(w.d().rebaseRewordPending.empty());
}

}  // namespace
}  // namespace fq::views::reword_test
