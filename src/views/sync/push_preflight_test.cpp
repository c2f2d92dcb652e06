// Tests of the push preflight dialog: its pure rules, the flow from scan to
// push over a fake service, and what the dialog draws, read back headless.
#include "views/sync/push_preflight.h"

#include <gtest/gtest.h>

#include "testing/testing.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/frame/testbench.h"
#include "views/frame/testhost.h"

namespace fq::views::push_preflight_test {
namespace {

using model::PushPreflightIssue;

// Fills the finding by position, so the argument order has to follow the model's fields; the last
// field is fixed at 0. The defaults let a test give just a severity and a code, which leaves the
// path empty and the line at 0.
PushPreflightIssue issue(const std::string& sev, const std::string& code, const std::string& path = {}, int line = 0,
                         const std::string& detail = {}) {
  return {sev, code, path, line, detail, 0};
}

// Covers the pure text rules without a window: the target label, the place and wording of a
// finding, the state of a tag and the typed phrase.
TEST(PushPreflightRules, Labels) {
  struct Case {
    std::string kind, remote, branch, tag, want;
  };
  // The kind picks the second half of the label: the branch for "branch" and "head", the tag for
  // "tag", nothing for "tags". Both halves are trimmed, and an empty half takes its slash with it,
  // so a "branch" target with remote "origin" and no branch reads "origin", even though its tag is
  // "v1".
  for (const Case& c : std::vector<Case>{{"branch", " origin ", " main ", "", "origin/main"},
                                         {"", "origin", "", "v1", "origin"},
                                         {"head", "", "review", "", "review"},
                                         {"tag", "up", "main", " v1 ", "up/v1"},
                                         {"tag", "", "", "", ""},
                                         {"tags", "origin", "main", "v1", "origin"}}) {
    model::PushTarget t{c.kind, c.remote, c.branch, c.tag, false, false};
    EXPECT_EQ(pushPreflightTargetLabel(t), c.want) << c.kind << "|" << c.remote << "|" << c.branch;
  }
  EXPECT_EQ(pushPreflightIssueWhere(issue("warn", "x", " a/b.txt ", 4)), "a/b.txt:4");
  EXPECT_EQ(pushPreflightIssueWhere(issue("warn", "x", "a.bin")), "a.bin");
  EXPECT_EQ(pushPreflightIssueWhere(issue("warn", "x", "", 3)), "");
  // Where the detail lands depends on the code: in parentheses for a large file, at the end for a
  // conflict marker.
  EXPECT_EQ(pushPreflightIssueLabel(issue("warn", "push_preflight_large_file", "a", 0, "12.0 MiB")),
            "Large new file (12.0 MiB)");
  EXPECT_EQ(pushPreflightIssueLabel(issue("warn", "push_preflight_conflict_markers", "a", 1, "=======")),
            "Conflict marker =======");
  // A code the dialog has no wording for is shown as it is, so a new rule still leaves a readable
  // row.
  EXPECT_EQ(pushPreflightIssueLabel(issue("warn", "push_preflight_new_rule")), "push_preflight_new_rule");

  // One tag is changed step by step to show the precedence: Published wins over 2 blocking
  // findings, and the counts speak once it is false.
  model::PushPreflightTag tag;
  tag.Published = true;
  tag.Blocking = 2;
  EXPECT_EQ(pushPreflightTagState(tag), "Already on remote");
  tag.Published = false;
  EXPECT_EQ(pushPreflightTagState(tag), "2 blocking");
  tag.Blocking = 0;
  EXPECT_EQ(pushPreflightTagState(tag), "No findings");
  tag.Warnings = 1;
  EXPECT_EQ(pushPreflightTagState(tag), "1 warning");

  // Outer blanks, tabs included, and letter case are forgiven; a missing letter, an extra word or
  // a space inside the word is not.
  for (const char* ok : {"push", " PUSH ", "Push\t"}) EXPECT_TRUE(pushPreflightPhrasePasses(ok)) << ok;
  for (const char* no : {"", "pus", "push it", "p ush"}) EXPECT_FALSE(pushPreflightPhrasePasses(no)) << no;
}

// An incomplete scan says what it left out and where it stopped, one text per
// reason: a user who accepts it knows what was never read.
TEST(PushPreflightRules, IncompleteScanNamesItsReason) {
  struct Case {
    std::string path;
    int line;
    std::string detail, want;
  };
  // For "content" the text depends on how much of the place is known: path and line, path alone,
  // or neither. The last falls back to the general sentence, which an empty reason gets too.
  const std::vector<Case> cases = {
      {"", 0, "shallow", "Scan incomplete: shallow history"},
      {"", 0, "commits",
       "Scan incomplete: more than 5000 outgoing commits. Commits older than the newest 5000 were not read one by "
       "one."},
      {"", 0, "files", "Scan incomplete: more than 20000 new files. Sizes past the first 20000 were not checked."},
      {"", 0, "tags", "Scan incomplete: some tags were not scanned."},
      {"big.txt", 399995, "content",
       "Scan incomplete: reading stopped at big.txt:399995. Nothing after it was scanned for secrets."},
      {"big.txt", 0, "content", "Scan incomplete: reading stopped at big.txt. Nothing after it was scanned for secrets."},
      {"", 0, "content", "Scan incomplete: part of what this push publishes was not scanned."},
      {"", 0, "", "Scan incomplete: part of what this push publishes was not scanned."},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(pushPreflightIssueLabel(issue("warn", "push_preflight_incomplete", k.path, k.line, k.detail)), k.want)
        << k.detail << " " << k.path;
  }
}

// Checks the order of the sort, that ties keep their input order, and that the caller's list is
// left alone.
TEST(PushPreflightRules, SortingIsStable) {
  std::vector<PushPreflightIssue> in = {
      issue("warn", "w1", "b", 2), issue("block", "b1", "z", 9), issue("warn", "w2", "a", 5),
      issue("warn", "w3", "a", 1), issue("block", "b2", "z", 9), issue("warn", "w4", "B", 1),
      issue("warn", "w5", "", 0)};
  auto out = pushPreflightSorted(in);
  std::vector<std::string> codes;
  for (const auto& i : out) codes.push_back(i.Code);
  EXPECT_EQ(codes, (std::vector<std::string>{"b1", "b2", "w5", "w4", "w3", "w2", "w1"}));
  EXPECT_EQ(in[0].Code, "w1") << "the plan is not changed";
}

// A service whose answers the test sets and whose calls it reads.
class FakeGit : public ports::SyncAPI {
 public:
  // The target is recorded before the error is looked at, so a failed scan counts as asked. The
  // answer is a copy of the plan stamped with the caller's repository; the plan the test set stays
  // as it was.
  Result<model::PushPlan> PreparePush(const ctx::Context&, const std::string& repoID,
                                      const model::PushTarget& t) override {
    prepared.push_back(t);
    if (prepareErr) return prepareErr;
    model::PushPlan p = plan;
    p.RepoID = repoID;
    return p;
  }
  // Returns a token of its own, different from those the tests put in the plan, so a later push
  // shows whether it carries the approval of the scan or that of the confirmation.
  Result<model::PushApproval> ConfirmPush(const ctx::Context&, const model::PushPlan& p,
                                          const model::PushConfirm& c) override {
    confirmed.push_back(c);
    confirmedPlans.push_back(p);
    if (confirmErr) return confirmErr;
    return model::PushApproval{"confirmed-token"};
  }
  Err Push(const ctx::Context&, const model::SyncRequest& r) override {
    pushes.push_back(r);
    return pushErr;
  }
  // Folds remote, branch and token into one string such as "origin/review@t", so a single
  // comparison covers the whole call.
  Err PushBranch(const ctx::Context&, const std::string&, const std::string& remote, const std::string& branch,
                 const model::PushApproval& a) override {
    branchPushes.push_back(remote + "/" + branch + "@" + a.Token);
    return nullptr;
  }
  // The answer to the next scan. Tests fill it before start(), which also takes the target from
  // it.
  model::PushPlan plan;
  Err prepareErr, confirmErr, pushErr;
  std::vector<model::PushTarget> prepared;
  std::vector<model::PushConfirm> confirmed;
  std::vector<model::PushPlan> confirmedPlans;
  std::vector<model::SyncRequest> pushes;
  std::vector<std::string> branchPushes;
};

// A headless window over the fake service. Tests start a scan, then finish the queued tasks by
// name, which makes the order of results explicit.
struct Window : testing::Windowed<testing::AppBench<FakeGit>> {
  // The repository ID must equal the "/repo" that start() sends, because a result for a repository
  // other than the shown one is dropped.
  Window() : Windowed(1280, 900) {
    app->shown().gitRepo.ID = app->shown().gitRepo.Root = "/repo";
    git->plan.Target = {"branch", "origin", "main", "", false, false};
    git->plan.Head = "abc";
  }
  void Frames() { frames(); }
  // Asks for the same target the fake plan holds, so changing plan.Target changes both the
  // question and the answer. Remote and branch of the request stay unset on purpose.
  void start(bool force = false) {
    model::SyncRequest req;
    req.RepoID = "/repo";
    req.ForceWithLease = force;
    app->pushPreflight.startPushPreflightTarget("/repo", req, git->plan.Target);
  }
  // Compares whole names, so "git.push" does not match a waiting "git.push.preflight". ADD_FAILURE
  // marks the test failed but lets the function go on, hence the index 0 after it.
  size_t task(const std::string& name) {
    for (size_t i = 0; i < host->tasks.size(); ++i)
      if (host->tasks[i]->name == name) return i;
    ADD_FAILURE() << "no task " << name;
    return 0;
  }
  void finish(const std::string& name) { host->Finish(task(name)); }
  // Tasks of the push alone: a new window also starts loads of its own.
  size_t pushTasks() const {
    size_t n = 0;
    // rfind with start 0 can match at the very beginning alone, which makes it a prefix test; it
    // counts the scan, the confirmation and the push itself.
    for (const auto& t : host->tasks) n += t->name.rfind("git.push", 0) == 0;
    return n;
  }
  // Read access for the checks; being const, it makes tests that change or drive the dialog go
  // through app->pushPreflight.
  const PushPreflightDialog& d() { return app->pushPreflight; }
};

// Keeps the report's counters in step with its list. A severity other than "block" counts as a
// warning.
void addIssue(model::PushPreflight& r, PushPreflightIssue i) {
  (i.Severity == "block" ? r.Blocking : r.Warnings)++;
  // The finding is moved last, after its severity has chosen the counter.
  r.Issues.push_back(std::move(i));
}

TEST(PushPreflightFlow, CleanPlanPushesWithoutADialog) {
  Window w;
  // A clean scan brings its approval along in the plan, and the push has to carry exactly this
  // token.
  w.git->plan.Approval.Token = "clean-token";
  w.git->plan.Report.Base = "origin/main";
  w.start();
  EXPECT_TRUE(w.d().pushPreflightBusy);
  w.start();  // refused while one runs
  w.finish("git.push.preflight");
  EXPECT_EQ(w.git->prepared.size(), 1u);
  EXPECT_FALSE(w.d().pushPreflightOpen);
  EXPECT_FALSE(w.d().pushPreflightBusy);
  // The push task exists once the scan has landed, so the two must be finished in this order.
  w.finish("git.push");
  ASSERT_EQ(w.git->pushes.size(), 1u);
  EXPECT_EQ(w.git->pushes[0].Approval.Token, "clean-token");
  // start() left branch and remote out of the request, so these values were filled in from the
  // target.
  EXPECT_EQ(w.git->pushes[0].Branch, "main");
  EXPECT_EQ(w.git->pushes[0].Remote, "origin");
  EXPECT_EQ(w.app->toastMsg, "Pushed");
}

TEST(PushPreflightFlow, WarningsNeedOnlyThePress) {
  Window w;
  addIssue(w.git->plan.Report, issue("warn", "push_preflight_large_file", "big.bin", 0, "12.0 MiB"));
  w.git->plan.Report.Base = "origin/main";
  // The forced push makes the dialog draw the force note checked below.
  w.start(true);
  w.finish("git.push.preflight");
  ASSERT_TRUE(w.d().pushPreflightOpen);
  EXPECT_TRUE(w.d().pushPreflightHasReq);
  // Probes read what was last drawn, so a frame has to run after the state changes.
  w.Frames();
  EXPECT_TRUE(w.probe("overlay:pushPreflight"));
  EXPECT_TRUE(w.probe("Large new file (12.0 MiB)"));
  EXPECT_TRUE(w.probe("big.bin"));
  EXPECT_TRUE(w.probe("1 warning"));
  EXPECT_TRUE(w.probe(msg::T("workbenchPushPreflightForceNote")));
  EXPECT_FALSE(w.probe(msg::T("workbenchPushPreflightUnknownBase")));
  EXPECT_FALSE(w.probe(msg::T("workbenchPushPreflightPhraseHint")));
  const ProbeItem* action = w.probe(msg::T("workbenchPushPreflightAction"));
  // A missing button gives a null probe; the assertion stops the test before it is dereferenced.
  ASSERT_TRUE(action);
  EXPECT_TRUE(action->Enabled);

  w.app->pushPreflight.confirmPushPreflight();
  w.finish("git.push.confirm");
  ASSERT_EQ(w.git->confirmed.size(), 1u);
  // With no blocking finding, the press itself is the acceptance and no phrase is asked for.
  EXPECT_TRUE(w.git->confirmed[0].AcceptWarnings);
  EXPECT_EQ(w.git->confirmedPlans[0].RepoID, "/repo");
  // The dialog closes when the confirmation lands, before the push has finished.
  EXPECT_FALSE(w.d().pushPreflightOpen);
  w.finish("git.push");
  ASSERT_EQ(w.git->pushes.size(), 1u);
  EXPECT_EQ(w.git->pushes[0].Approval.Token, "confirmed-token");
}

TEST(PushPreflightFlow, BlockingFindingsWaitForThePhrase) {
  Window w;
  // The report's Base stays empty here, which is what brings up the unknown-base note.
  addIssue(w.git->plan.Report, issue("block", "push_preflight_github_token", "config.yml", 3));
  w.start();
  w.finish("git.push.preflight");
  w.Frames();
  EXPECT_TRUE(w.probe(msg::T("workbenchPushPreflightUnknownBase")));
  EXPECT_TRUE(w.probe(msg::T("workbenchPushPreflightPhraseHint")));
  EXPECT_TRUE(w.probe("config.yml:3"));
  EXPECT_FALSE(w.probe(msg::T("workbenchPushPreflightAction"))->Enabled);
  // Calls the method directly, past the disabled button, so the refusal is shown to lie in
  // confirmPushPreflight itself. The count of 0 also relies on finished tasks leaving the host's
  // list.
  w.app->pushPreflight.confirmPushPreflight();
  EXPECT_EQ(w.pushTasks(), 0u) << "no confirmation without the phrase";

  w.app->pushPreflight.pushPreflightPhrase = "  PUSH ";
  w.Frames();
  EXPECT_TRUE(w.probe(msg::T("workbenchPushPreflightAction"))->Enabled);
  w.app->pushPreflight.confirmPushPreflight();
  w.app->pushPreflight.confirmPushPreflight();  // one at a time
  EXPECT_EQ(w.pushTasks(), 1u);
  w.finish("git.push.confirm");
  // Trimming and case folding serve the dialog's own check; the service receives the raw text.
  EXPECT_EQ(w.git->confirmed[0].Phrase, "  PUSH ") << "sent as typed";
}

// A private key cannot be waved through: the dialog draws neither the phrase hint nor the push
// button.
TEST(PushPreflightFlow, PrivateKeyOffersCancelOnly) {
  Window w;
  addIssue(w.git->plan.Report, issue("block", "push_preflight_private_key", "id_rsa", 1));
  w.start();
  w.finish("git.push.preflight");
  w.Frames();
  EXPECT_TRUE(w.probe(msg::T("workbenchPushPreflightPrivateKeyNote")));
  EXPECT_FALSE(w.probe(msg::T("workbenchPushPreflightPhraseHint")));
  EXPECT_FALSE(w.probe(msg::T("workbenchPushPreflightAction")));
  EXPECT_TRUE(w.probe(msg::T("actionCancel")));
  // Even a correct phrase written straight into the state must not start a confirmation for this
  // finding.
  w.app->pushPreflight.pushPreflightPhrase = "push";
  w.app->pushPreflight.confirmPushPreflight();
  EXPECT_EQ(w.pushTasks(), 0u);
  w.app->pushPreflight.cancelPushPreflight();
  EXPECT_FALSE(w.d().pushPreflightOpen);
  EXPECT_FALSE(w.d().pushPreflightHasReq);
  EXPECT_TRUE(w.d().pushPreflightPlan.Report.Issues.empty());
  EXPECT_TRUE(w.d().pushPreflightPhrase.empty());
}

TEST(PushPreflightFlow, LongListsAndTags) {
  Window w;
  // 15 warnings and one blocking finding make 16; 12 rows are shown, so 4 remain. The blocking one
  // is added last yet takes the first row, which leaves 11 rows for warnings: f:11 is drawn and
  // f:12 is not.
  for (int i = 0; i < 15; ++i) addIssue(w.git->plan.Report, issue("warn", "push_preflight_high_entropy", "f", i + 1));
  addIssue(w.git->plan.Report, issue("block", "push_preflight_aws_key", "z.txt", 1));
  w.start();
  w.finish("git.push.preflight");
  w.Frames();
  EXPECT_TRUE(w.probe("+4 more findings"));
  EXPECT_TRUE(w.probe("z.txt:1")) << "blocking first";
  EXPECT_TRUE(w.probe("f:11"));
  EXPECT_FALSE(w.probe("f:12"));
  w.app->pushPreflight.cancelPushPreflight();

  model::PushPreflight tags;
  tags.Kind = "tags";
  tags.Remote = "origin";
  // 11 tags against 8 rows show v0 to v7 and leave 3. v1 has 5 findings against 2 rows, big0 and
  // big1, which also leaves 3; the two "+3" lines checked below come from these separate limits.
  for (int i = 0; i < 11; ++i) {
    model::PushPreflightTag t;
    t.Name = "v" + std::to_string(i);
    t.Published = i == 0;
    if (i == 1)
      for (int k = 0; k < 5; ++k) {
        t.Issues.push_back(issue("warn", "push_preflight_large_file", "big" + std::to_string(k), 0, "2.0 MiB"));
        ++t.Warnings;
      }
    tags.Warnings += t.Warnings;
    tags.Tags.push_back(t);
  }
  // The summary line repeats these counters as given; they are not derived from the 11 entries in
  // the list.
  tags.TagsScanned = 10;
  tags.TagsSkipped = 2;
  w.git->plan.Report = tags;
  w.git->plan.Target = {"tags", "origin", "", "", false, false};
  w.start();
  w.finish("git.push.preflight");
  w.Frames();
  EXPECT_TRUE(w.probe("Pushing origin"));
  EXPECT_TRUE(w.probe("v7"));
  EXPECT_FALSE(w.probe("v8"));
  EXPECT_TRUE(w.probe("+3 more findings"));
  EXPECT_TRUE(w.probe("+3 more findings on this tag"));
  EXPECT_TRUE(w.probe("Already on remote"));
  EXPECT_TRUE(w.probe("5 warnings"));
  EXPECT_TRUE(w.probe("big0"));
  EXPECT_FALSE(w.probe("big2"));
  EXPECT_TRUE(w.probe(msg::T("workbenchPushPreflightTagsSummary", {{"scanned", "10"}, {"skipped", "2"},
                                                                   {"blocking", "0"}, {"warnings", "5"}})));
  // A tags report has an empty Base as well, but the note about an unknown base is not drawn for
  // it.
  EXPECT_FALSE(w.probe(msg::T("workbenchPushPreflightUnknownBase")));

  // The modal's own close keeps the plan and drops the request.
  w.app->pushPreflight.pushPreflightOpen = false;
  // Clearing the flag alone drops nothing; the request goes when the next frame is drawn.
  w.Frames();
  EXPECT_FALSE(w.d().pushPreflightHasReq);
  EXPECT_EQ(w.d().pushPreflightPlan.Report.Tags.size(), 11u);
}

// The dialog belongs to the repository whose push it shows: a switch closes
// it with that repository's other overlays.
TEST(PushPreflightFlow, RepositorySwitchClosesTheDialog) {
  Window w;
  addIssue(w.git->plan.Report, issue("warn", "push_preflight_incomplete", "big.txt", 399995, "content"));
  w.git->plan.Report.Truncated = true;
  w.start();
  w.finish("git.push.preflight");
  w.Frames();
  ASSERT_TRUE(w.probe("overlay:pushPreflight"));
  EXPECT_TRUE(w.probe("Scan incomplete: reading stopped at big.txt:399995. Nothing after it was scanned for secrets."));
  w.app->openRepo("/other");
  // Checked before a frame is drawn, so the switch itself has to clear the dialog.
  EXPECT_FALSE(w.d().pushPreflightOpen);
  EXPECT_FALSE(w.d().pushPreflightHasReq);
  EXPECT_TRUE(w.d().pushPreflightPlan.Report.Issues.empty());
  w.Frames();
  EXPECT_FALSE(w.probe("overlay:pushPreflight"));
  EXPECT_EQ(w.pushTasks(), 0u);
}

TEST(PushPreflightFlow, FailuresAndStaleResults) {
  Window w;
  addIssue(w.git->plan.Report, issue("warn", "push_preflight_conflict_markers", "a", 1, "<<<<<<<"));
  // Makes the service refuse the confirmation. The dialog then closes, the request goes and no
  // push starts, so the user has to begin with a new scan.
  w.git->confirmErr = apperr::New(apperr::Kind::PushPreflightRequired, "git.push.gate", "the push plan is stale; scan again");
  w.start();
  w.finish("git.push.preflight");
  w.app->pushPreflight.confirmPushPreflight();
  w.finish("git.push.confirm");
  EXPECT_FALSE(w.d().pushPreflightOpen);
  EXPECT_FALSE(w.d().pushPreflightHasReq);
  EXPECT_EQ(w.app->errorCode, "push_preflight_required");
  EXPECT_TRUE(w.git->pushes.empty());

  // A cancelled scan toasts and leaves no banner.
  w.git->prepareErr = apperr::New(apperr::Kind::Cancelled, "git.push.preflight", "", ctx::Canceled());
  w.start();
  w.finish("git.push.preflight");
  EXPECT_EQ(w.app->toastMsg, msg::T("workbenchSyncCanceled"));
  // Holds although the failed confirmation just above had set an error code.
  EXPECT_TRUE(w.app->errorMsg.empty());

  // A result for a repository no longer shown is dropped, but the busy flag clears.
  w.git->prepareErr = nullptr;
  w.start();
  // Changes the ID directly instead of through openRepo, so no other code closes the dialog first
  // and the landing result has to notice the mismatch itself. The plan still holds a warning that
  // would otherwise open the dialog.
  w.app->shown().gitRepo.ID = "/other";
  w.finish("git.push.preflight");
  EXPECT_FALSE(w.d().pushPreflightBusy);
  EXPECT_FALSE(w.d().pushPreflightOpen);

  // A push-as plan goes through PushBranch with the resolved target.
  w.app->shown().gitRepo.ID = "/repo";
  // Empties the plan of its warning, so the next scan is clean and pushes at once.
  w.git->plan = {};
  w.git->plan.Target = {"head", "origin", "review", "", false, false};
  w.git->plan.Approval.Token = "t";
  w.start();
  w.finish("git.push.preflight");
  w.finish("git.push");
  EXPECT_EQ(w.git->branchPushes, (std::vector<std::string>{"origin/review@t"}));
  EXPECT_EQ(w.app->toastMsg, msg::T("workbenchPushAsDone", {{"ref", "origin/review"}}));
}

}  // namespace
}  // namespace fq::views::push_preflight_test
