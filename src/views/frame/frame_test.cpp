// Tests of the frame's rules that need no window: tasks, settings, errors,
// formatters, toasts and the design tokens.
#include <gtest/gtest.h>

#include <stb_truetype.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ctime>
#include <functional>
#include <memory>
#include <set>
#include <type_traits>

#include "model/batch.h"
#include "model/forge.h"
#include "testing/testing.h"
#include "views/frame/app.h"
#include "views/frame/error_kinds.h"
#include "views/frame/testwindow.h"
#include "views/ui/catalog.h"
#include "views/ui/design.h"
#include "views/ui/font_atlas.h"
#include "views/ui/format.h"
#include "views/ui/icons.h"
#include "views/ui/widgets.h"
#include "views/frame/testhost.h"
#include "views/frame/toasts.h"

namespace fq::views::frame_test {
namespace {

using testing::MemorySettings;
using testing::TestHost;

// Each test builds one of these, drives the App by calling its methods directly, and reads the
// outcome from the App's fields and from what the fake host recorded. Host and settings are held
// here as well as by the App, so a test can finish queued tasks or prepare a failure from outside.
// Services passed in reach the App, but Settings is replaced by the fixture's own store.
struct Fixture {
  std::shared_ptr<TestHost> host = std::make_shared<TestHost>();
  std::shared_ptr<MemorySettings> settings = std::make_shared<MemorySettings>();
  std::unique_ptr<App> app;
  explicit Fixture(ports::Services extra = {}) {
    // Loaded before the App is built, because the tests compare wording such as "Sync canceled"
    // and need the message texts in place.
    testing::LoadCatalogue();
    extra.Settings = settings;
    app = App::New(host, ports::Meta{"1.0.0", false, false}, extra);
    // New loads the recent list; these tests count their own tasks.
    host->tasks.clear();
  }
};

// ---- background tasks ----

// A step another task posts (an agent's answer, a streamed chunk) is drawn as
// it lands: the window sleeps until input, so the step itself asks for the
// frame even when what it ran forgot to.
TEST(Tasks, APostedStepAsksForAFrame) {
  Fixture f;
  bool ran = false;
  f.app->mainPoster()([&] { ran = true; });
  // Read after the post and before the drain, so the one extra refresh counted below can come only
  // from running the step.
  const int before = f.host->refreshes;
  EXPECT_EQ(f.host->DrainMain(), 1);
  EXPECT_TRUE(ran);
  EXPECT_EQ(f.host->refreshes, before + 1);
}

TEST(Tasks, BusyCountingAndRedraws) {
  Fixture f;
  int before = f.host->refreshes;
  // A quiet task is still recorded by the host and is left unfinished here, so it holds index 0
  // for the rest of the test. That is why the later tasks are finished at index 1.
  f.app->background("git.status", {.quiet = true}, [](const ctx::Context&) { return Err(); }, nullptr);
  EXPECT_EQ(f.app->busy.load(), 0);
  EXPECT_EQ(f.host->refreshes, before) << "a quiet start asks for no redraw";

  bool ran = false;
  Err seen;
  // The work itself returns the error. Nothing is passed to Finish below, so the value that
  // reaches the completion has travelled from this function through the host.
  f.app->background("git.stage", {}, [](const ctx::Context&) { return apperr::New(apperr::Kind::Git, "git.stage"); },
                    [&](Err e) {
                      ran = true;
                      seen = e;
                    });
  EXPECT_EQ(f.app->busy.load(), 1);
  EXPECT_EQ(f.host->refreshes, before + 1);
  // Runs the work and then its completion, and takes the task off the host's list: the next one
  // started lands at index 1 again.
  f.host->Finish(1);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(apperr::Is(seen, apperr::Kind::Git));
  EXPECT_EQ(f.app->busy.load(), 0) << "released on failure too";

  // A panic reaches the completion as an error without a code.
  f.app->background("git.commit", {}, nullptr, nullptr);
  // The second argument stands for the outcome of the work, which is null here, as is the
  // completion. The busy count must drop even when the caller gave no callback.
  f.host->Finish(1, NewError("panic: boom\nstack"));
  EXPECT_EQ(f.app->busy.load(), 0);
}

TEST(Tasks, SyncAndCloneBookkeeping) {
  Fixture f;
  // Left unfinished on purpose. It counts as busy but belongs to no cancel group, and it keeps
  // index 0, so the fetch that follows is task 1.
  f.app->background("git.push.confirm", {}, nullptr, nullptr);
  EXPECT_FALSE(f.app->sync.syncCancel) << "only a task of the sync group keeps a cancel";
  EXPECT_EQ(f.app->busy.load(), 1);
  f.app->background("git.fetch", {.cancel = CancelGroup::Sync}, nullptr, nullptr);
  EXPECT_TRUE(f.app->sync.syncCancel);
  EXPECT_EQ(f.app->sync.syncOp, "git.fetch");

  // Cancelling is only a request: the task is marked and the toast shown, but syncCancel and
  // syncOp stay because the work has not ended yet. They are cleared by the completion, here with
  // a Cancelled error.
  f.app->cancelSync();
  EXPECT_TRUE(f.host->tasks[1]->canceled);
  EXPECT_EQ(f.app->toastMsg, "Sync canceled");
  EXPECT_TRUE(f.app->sync.syncCancel) << "kept until the task's own completion";
  f.host->Finish(1, apperr::New(apperr::Kind::Cancelled, "git.fetch"));
  EXPECT_FALSE(f.app->sync.syncCancel);
  EXPECT_EQ(f.app->sync.syncOp, "");

  // The clone group keeps its state apart from the sync group's, with a busy flag beside the
  // cancel function. Both go when the task completes.
  f.app->background("git.clone", {.cancel = CancelGroup::Clone}, nullptr, nullptr);
  EXPECT_TRUE(f.app->create.cloneBusy);
  EXPECT_TRUE(f.app->create.cloneCancel);
  f.host->Finish(1);
  EXPECT_FALSE(f.app->create.cloneBusy);
  EXPECT_FALSE(f.app->create.cloneCancel);

  // A host that returns no cancel function leaves the sync fields empty.
  f.host->noCancel = true;
  // The operation's name is recorded together with the cancel function. Without one, syncOp stays
  // empty although the pull is running, so an empty name does not prove that no sync is under way.
  f.app->background("git.pull", {.cancel = CancelGroup::Sync}, nullptr, nullptr);
  EXPECT_FALSE(f.app->sync.syncCancel);
  EXPECT_EQ(f.app->sync.syncOp, "");
}

// ---- settings write path ----

TEST(Settings, SavedValuesReachTheWindowAndOtherWindows) {
  // Both windows share one settings store. The second is built before the save, so it starts with
  // the old values and shows whether a save reaches it unasked.
  Fixture a;
  auto hostB = std::make_shared<TestHost>();
  ports::Services sb;
  sb.Settings = a.settings;
  auto b = App::New(hostB, ports::Meta{}, sb);

  config::Settings afterSaw;
  // The first function edits the settings, the store validates and saves them, and the second
  // receives the saved result. It runs only after a successful save, as the next test shows.
  a.app->updateSettings(
      [](config::Settings& s) -> Err {
        s.Git.DiffContext = 500;  // repaired by validation
        s.Git.PullMode = "rebase";
        return nullptr;
      },
      [&](const config::Settings& s) { afterSaw = s; });
  EXPECT_EQ(a.app->prefs.gitPullMode, "rebase");
  // Compared with the store and not with the number set above: 500 is changed by validation, so a
  // window that copied the edit directly would show a value that was never saved.
  EXPECT_EQ(a.app->prefs.gitDiffContext, a.settings->cur.Git.DiffContext) << "the window shows the saved form";
  EXPECT_NE(a.app->prefs.gitDiffContext, 500);
  EXPECT_EQ(afterSaw.Git.PullMode, "rebase");

  // Saving in one window does not by itself change another. The second keeps "merge" until it is
  // handed a snapshot of the store.
  EXPECT_EQ(b->prefs.gitPullMode, "merge");
  b->ApplySettingsSnapshot(a.settings->Snapshot());
  EXPECT_EQ(b->prefs.gitPullMode, "rebase");
}

// A save can fail in two places: in the store, after the edit succeeded, or in the edit itself.
// Both must end with the same toast and with a banner worded by the kind of the error.
TEST(Settings, FailedSaveChangesNothing) {
  Fixture f;
  config::Settings before = f.app->settings;
  // The store will refuse the next save. The edit below returns no error, so the failure happens
  // after the theme has been changed in the edited settings.
  f.settings->failNext = apperr::New(apperr::Kind::Validation, "config.validate", "bad");
  bool after = false;
  f.app->updateSettings(
      [](config::Settings& s) -> Err {
        s.Theme = "dark";
        return nullptr;
      },
      [&](const config::Settings&) { after = true; });
  EXPECT_FALSE(after);
  // Compares the whole settings value, so a theme of "dark" left behind by the failed save would
  // show here.
  EXPECT_EQ(f.app->settings, before);
  EXPECT_EQ(f.app->toastMsg, "Could not save settings");
  EXPECT_EQ(f.app->errorMsg, msg::T("errorsValidation"));

  // Emptied so that the check after the second failure cannot pass on the toast left by the first.
  f.app->toastMsg.clear();
  f.app->updateSettings([](config::Settings&) -> Err { return apperr::New(apperr::Kind::IO, "config.write"); });
  EXPECT_EQ(f.app->errorMsg, msg::T("errorsIO"));
  EXPECT_EQ(f.app->toastMsg, "Could not save settings");
}

// A server that runs until Stop is called. Status is worked out from the stopped flag at each
// call, so the window learns of the stop only by asking again.
class FakeMCP : public ports::MCPAPI {
 public:
  ports::MCPStatus Status() const override {
    ports::MCPStatus s;
    s.Running = !stopped;
    return s;
  }
  Err Stop(const ctx::Context&) override {
    stopped = true;
    return nullptr;
  }
  bool stopped = false;
};

TEST(Settings, ResetClearsTheWholeBannerAndStopsTheServerOnce) {
  auto mcp = std::make_shared<FakeMCP>();
  ports::Services s;
  s.MCP = mcp;
  Fixture f(s);
  // The rejected push raises pushRejected through the normal path. The other states are set by
  // hand, so that the reset finds several independent reasons for a banner and has to clear each.
  f.app->reportError(apperr::New(apperr::Kind::GitRejected, "git.push"));
  f.app->abortCopyCmd = "git merge --abort";
  f.app->divergedBlock = true;
  f.app->workbench.workbenchWidth = 500;
  f.app->resetSettings();
  EXPECT_EQ(f.app->errorMsg, "");
  EXPECT_FALSE(f.app->pushRejected);
  EXPECT_FALSE(f.app->divergedBlock);
  EXPECT_EQ(f.app->abortCopyCmd, "");
  EXPECT_FALSE(f.app->keepsErrorBanner());
  EXPECT_EQ(f.app->workbench.workbenchWidth, 300);
  // The server is stopped by a background task and not inside the reset. Exactly one task shows it
  // is asked once, and the ASSERT guards the indexing that follows.
  ASSERT_EQ(f.host->tasks.size(), 1u);
  EXPECT_EQ(f.host->tasks[0]->name, "mcp.stop");
  EXPECT_EQ(f.host->themes, std::vector<std::string>{"system"});
  // Finishing the task runs the stop, and its completion brings the new status into the settings
  // window. Until then the window has no answer from the server.
  f.host->Finish(0);
  EXPECT_FALSE(f.app->settingsWindow.mcpStatus.Running);

  // With no MCP service given there is nothing to stop, so the reset must start no task at all.
  Fixture none;
  none.app->resetSettings();
  EXPECT_TRUE(none.host->tasks.empty());

  // A failed reset reports through the banner alone, unlike a failed save, which shows a toast
  // too. The message is emptied first, so that the text checked below must come from this failure.
  none.settings->resetErr = apperr::New(apperr::Kind::IO, "config.write");
  none.app->errorMsg.clear();
  none.app->resetSettings();
  EXPECT_EQ(none.app->errorMsg, msg::T("errorsIO"));
  EXPECT_EQ(none.app->toastMsg, "") << "a failed reset shows no toast";
}

// ---- error messages and banner ----

// Every kind of error has its row, and a text of its own in both languages:
// the generic text is only for errors without a kind, and for a service the
// program failed to wire, where the operation's words follow it.
TEST(Errors, EveryKindHasItsRowAndItsOwnText) {
  testing::LoadCatalogue();
  const auto& rows = errorKindRows();
  // The loop below walks both lists by one index, so the lengths must agree first. It also fixes
  // the order: a new kind needs its row at the same position as in AllKinds.
  ASSERT_EQ(rows.size(), apperr::AllKinds().size());
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].Kind, apperr::AllKinds()[i]) << apperr::Name(rows[i].Kind);
  // These two alone may use the generic text. The comparison in the loop works both ways: it fails
  // if another kind uses errorsInternal, and also if one of these two stops using it.
  const std::set<apperr::Kind> generic = {apperr::Kind::Internal, apperr::Kind::NotConfigured};
  // Seeded with the texts that errorText chooses by the operation or the message instead of by the
  // kind alone. The rows need not name them, so without this they could miss the translation
  // check.
  std::set<std::string> reached{"errorsGitMarkers", "errorsGitStashRestorePartial", "errorsGitDirtyRetry",
                                "errorsGitDirtySubmodule", "errorsGitLockedLeftOver"};
  for (const ErrorKindRow& r : rows) {
    const std::string key(r.Key);
    EXPECT_TRUE(msg::Has(key)) << apperr::Name(r.Kind) << " -> " << key;
    EXPECT_EQ(key == "errorsInternal", generic.count(r.Kind) == 1) << apperr::Name(r.Kind);
    reached.insert(key);
  }
  for (const std::string& key : reached) {
    // The Chinese text is fetched first and the language set back before the comparison, so each
    // round ends in English. A key that gives the same words in both languages fails.
    msg::SetLanguage("zh-Hans");
    const std::string zh = msg::T(key);
    msg::SetLanguage("en");
    EXPECT_NE(zh, msg::T(key)) << key << " has no Chinese text of its own";
  }
  // The next five lines pin rows whose key differs from a plain reading of the kind's name, or is
  // easily confused with a neighbour's.
  EXPECT_EQ(errorKindRow(apperr::Kind::AITimeout).Key, "errorsAIProtocol");
  EXPECT_EQ(errorKindRow(apperr::Kind::GitRangeDiffUnsupported).Key, "errorsGitRangeDiff");
  EXPECT_EQ(errorKindRow(apperr::Kind::ForgeReviewBodyRequired).Key, "errorsForgeReviewBody");
  EXPECT_EQ(errorKindRow(apperr::Kind::ForgeReviewBodyTooLong).Key, "errorsForgeReviewBodyLong");
  EXPECT_EQ(errorKindRow(apperr::Kind::ForgeTLS).Key, "errorsForgeTLS");
  // A kind can also be looked up by its stored name. A name that matches none gives the Internal
  // row, so a caller always gets a row back.
  EXPECT_EQ(errorKindRow("made_up").Kind, apperr::Kind::Internal) << "a stored name no kind has any more";
  EXPECT_EQ(errorKindRow("git_locked").Kind, apperr::Kind::GitLocked);
}

// A refusal says the reason the service gave, not "check the value".
TEST(Errors, RefusalsSayTheirReason) {
  testing::LoadCatalogue();
  // Pairs an error with the key of the text it must give. The messages inside the errors do not
  // appear in the result: the expected text is the catalogue's own, without arguments.
  struct Case {
    Err err;
    const char* key;
  } cases[] = {
      {apperr::New(apperr::Kind::GitRemoteCommand, "git.remote", "the ext:: transport runs commands: such addresses are not allowed"),
       "errorsGitRemoteCommand"},
      {apperr::New(apperr::Kind::GitRemoteOption, "git.clone", "the host of an address cannot begin with \"-\""),
       "errorsGitRemoteOption"},
      {apperr::New(apperr::Kind::FilesFolder, "files.preview", "", NewError("path is a folder")), "errorsFilesFolder"},
      {apperr::New(apperr::Kind::GitStageWhitespace, "git.stage"), "workbenchDiffWSStageOff"},
      {apperr::New(apperr::Kind::GitWorktreeLocked, "git.worktree.remove"), "errorsGitWorktreeLocked"},
      {apperr::New(apperr::Kind::GitLockBusy, "git.locks.clear"), "errorsGitLockBusy"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorText(c.err), msg::T(c.key)) << c.key;
    // Also rules out that the key's own text is worded the same as the general validation message,
    // which the equality above would not notice.
    EXPECT_NE(errorText(c.err), msg::T("errorsValidation")) << c.key;
  }
}

TEST(Errors, TextByCode) {
  testing::LoadCatalogue();
  EXPECT_EQ(errorText(nullptr), "");
  // Codes without a text of their own say what failed after the generic text,
  // and never borrow another screen's words.
  const std::string internal = msg::T("errorsInternal");
  // The expected text is the generic sentence, a space, then the error's own words. With operation
  // "area.op" and message "what broke" it ends in "area.op: what broke"; an error without a kind
  // adds just its message, "plain".
  struct Generic {
    Err err;
    std::string want;
  } generic[] = {
      {NewError("plain"), internal + " plain"},
      {apperr::New(apperr::Kind::Internal, "area.op", "what broke"), internal + " area.op: what broke"},
      {apperr::New(apperr::Kind::NotConfigured, "dialog.save", "no chooser"), internal + " dialog.save: no chooser"},
  };
  for (const Generic& g : generic) {
    EXPECT_EQ(errorText(g.err), g.want);
    EXPECT_EQ(errorText(g.err).find(msg::T("settingsForgeTokenMissing")), std::string::npos) << g.want;
  }
  // Both kinds lead to the same key, so a timeout and a broken protocol read alike to the user.
  EXPECT_EQ(errorText(apperr::New(apperr::Kind::AITimeout, "x")), errorText(apperr::New(apperr::Kind::AIProtocol, "x")));
  // An agent that died says so, with how it ended and its last error output.
  const std::string exited =
      errorText(apperr::New(apperr::Kind::AIExited, "ai.prompt", "agent exited (exit status 3): fatal: quota used up"));
  // This text takes the error's message as an argument, so the exit status and the last output are
  // shown in full and not dropped as for most refusals.
  EXPECT_EQ(exited, msg::T("errorsAIExited", {msg::Arg("detail", "agent exited (exit status 3): fatal: quota used up")}));
  EXPECT_NE(exited.find("fatal: quota used up"), std::string::npos);
  EXPECT_NE(exited, errorText(apperr::New(apperr::Kind::AIProtocol, "x")));
  // One kind, two texts: the phrase "conflict markers remain" in the message selects the markers
  // text. The next check wraps the error and changes the capitals, so the kind is still found but
  // the phrase is not, and the plain conflict text results.
  EXPECT_EQ(errorText(apperr::New(apperr::Kind::GitConflict, "git.stage", "conflict markers remain")), msg::T("errorsGitMarkers"));
  EXPECT_EQ(errorText(Wrap("stage", apperr::New(apperr::Kind::GitConflict, "git.stage", "Conflict Markers Remain"))),
            msg::T("errorsGitConflict"))
      << "the match is case-sensitive";
  // The kind must be found through a wrapping that adds words, too, or each caller that adds
  // context would turn a clear message into the generic one.
  EXPECT_EQ(errorText(WrapText("outer", apperr::New(apperr::Kind::GitLocked, "git.status"))), msg::T("errorsGitLocked"));
  // A lock that no git holds any more is named as such; one that may be held is not.
  EXPECT_EQ(errorText(apperr::New(apperr::Kind::GitLocked, "git.discard",
                                  "/r/.git/index.lock was " + std::string(model::kLockLeftOver) + "; Clear locks removes it")),
            msg::T("errorsGitLockedLeftOver"));
  EXPECT_EQ(errorText(apperr::New(apperr::Kind::GitLocked, "git.discard", "/r/.git/index.lock")), msg::T("errorsGitLocked"));
  // Both steps of restoring a selection get the partial text. The same kind from the selective
  // push below gets the ordinary one, so changing these operation names changes what the user
  // reads.
  for (const char* op : {"git.stash.restore-selection.apply", "git.stash.restore-selection.restore"}) {
    EXPECT_EQ(errorText(apperr::New(apperr::Kind::GitStashFailed, op, "path did not apply: a")),
              msg::T("errorsGitStashRestorePartial"));
  }
  EXPECT_EQ(errorText(apperr::New(apperr::Kind::GitStashFailed, "git.stash.selection.push")), msg::T("errorsGitStashFailed"))
      << "the partial stash rolls back, so its text stays";
  // Local changes in the way: only a switch is retried by switching.
  const struct {
    const char* op;
    const char* key;
  } dirty[] = {{"git.branch.switch", "errorsGitDirty"},     {"git.checkout.detach", "errorsGitDirty"},
               {"git.stash.apply", "errorsGitDirtyRetry"},  {"git.merge", "errorsGitDirtyRetry"},
               {"git.cherry-pick", "errorsGitDirtyRetry"},  {"git.submodule.remove", "errorsGitDirtySubmodule"}};
  // The kind is GitDirty in each row, so the operation alone decides the text. A new operation
  // that can meet local changes needs a row here if its advice differs.
  for (const auto& c : dirty) EXPECT_EQ(errorText(apperr::New(apperr::Kind::GitDirty, c.op)), msg::T(c.key)) << c.op;
  // The retry text must not mention switching, since it is shown for operations such as merge and
  // stash apply, where switching branches would not repeat what failed.
  EXPECT_EQ(msg::T("errorsGitDirtyRetry").find("switch"), std::string::npos);
}

// A forge failure says what the forge answered: a certificate names the host
// and never suggests turning the check off; a status and the forge's own
// words replace the bare "request failed"; a redirect says it is not followed.
TEST(Errors, ForgeFailuresNameTheHostAndTheAnswer) {
  testing::LoadCatalogue();
  // Builds an error the way a forge call reports it: the ForgeFailure with host, status and
  // message sits inside as the cause, while the outer message is empty. errorText therefore has to
  // look into the cause to name the host.
  auto failure = [](apperr::Kind kind, int status, std::string message) {
    auto f = std::make_shared<model::ForgeFailure>();
    f->Host = "git.corp:8443";
    f->Status = status;
    f->Message = std::move(message);
    f->Cause = NewError("transport");
    return apperr::New(kind, "forge.pull_requests", "", Err(f));
  };
  // Status 0 stands for a connection that failed before the forge answered, so the text has only
  // the host to work with.
  const std::string tls = errorText(failure(apperr::Kind::ForgeTLS, 0, ""));
  EXPECT_NE(tls.find("git.corp:8443"), std::string::npos) << tls;
  EXPECT_EQ(tls, msg::T("errorsForgeTLS", {msg::Arg("host", "git.corp:8443")}));
  EXPECT_NE(tls, msg::T("errorsForgeNetwork"));
  for (const char* off : {"insecure", "disable", "turn off", "skip"}) EXPECT_EQ(tls.find(off), std::string::npos) << off;

  // With a message from the forge, all three parts must appear: status, words and host. The 502
  // after it has no message and falls to a text made of host and status only.
  const std::string server = errorText(failure(apperr::Kind::Forge, 500, "Server Error"));
  EXPECT_NE(server.find("500"), std::string::npos) << server;
  EXPECT_NE(server.find("Server Error"), std::string::npos) << server;
  EXPECT_NE(server.find("git.corp:8443"), std::string::npos) << server;
  EXPECT_EQ(errorText(failure(apperr::Kind::Forge, 502, "")),
            msg::T("errorsForgeStatus", {msg::Arg("host", "git.corp:8443"), msg::Arg("status", "502")}));
  // A 302 has the same kind and shape as the 502 above, and only its status selects the redirect
  // text.
  const std::string redirect = errorText(failure(apperr::Kind::Forge, 302, ""));
  EXPECT_EQ(redirect, msg::T("errorsForgeRedirect", {msg::Arg("host", "git.corp:8443"), msg::Arg("status", "302")}));
  EXPECT_NE(redirect, server);
  // Codes with a text of their own keep it; a failure without the detail keeps the plain text.
  EXPECT_EQ(errorText(failure(apperr::Kind::ForgeAuth, 401, "Bad credentials")), msg::T("errorsForgeAuth"));
  EXPECT_EQ(errorText(apperr::New(apperr::Kind::Forge, "forge.create")), msg::T("errorsForge"));
  // The unknown host points to the provider choice and names every provider.
  const std::string unknown = errorText(apperr::New(apperr::Kind::ForgeUnsupported, "forge.remote"));
  for (const char* name : {"GitHub", "GitLab", "Gitea", "Bitbucket", "Forge tokens"})
    EXPECT_NE(unknown.find(name), std::string::npos) << name;
  // The host and the provider names are data, not wording, so they must survive translation.
  msg::SetLanguage("zh-Hans");
  EXPECT_NE(errorText(failure(apperr::Kind::ForgeTLS, 0, "")).find("git.corp:8443"), std::string::npos);
  EXPECT_NE(errorText(apperr::New(apperr::Kind::ForgeUnsupported, "forge.remote")).find("Bitbucket"), std::string::npos);
  // The language is shared by the tests in this program, so it is put back. The checks in between
  // are EXPECTs, which carry on after a failure, so this line is still reached.
  msg::SetLanguage("en");
}

TEST(Errors, ReportKeepsOnlyTheStickyStateItShould) {
  Fixture f;
  App& a = *f.app;
  // Reporting no error is a no-op, so callers may pass on a result without testing it first.
  a.reportError(nullptr);
  EXPECT_EQ(a.errorMsg, "");

  // An error without a kind is filed under "internal", the same code as Kind::Internal, so the
  // code is never empty after a reported error.
  a.reportError(NewError("no code"));
  EXPECT_EQ(a.errorCode, "internal");
  a.reportError(apperr::New(apperr::Kind::Internal, "x"));
  EXPECT_EQ(a.errorCode, "internal");
  EXPECT_EQ(a.errorMsg, msg::T("errorsInternal") + " x");

  // pushRejected belongs to the latest error: a rejected push raises it, and the next report of
  // another kind lowers it, even for the same operation.
  a.reportError(apperr::New(apperr::Kind::GitRejected, "git.push"));
  EXPECT_TRUE(a.pushRejected);
  a.reportError(apperr::New(apperr::Kind::Git, "git.push"));
  EXPECT_FALSE(a.pushRejected);

  // Three states with different lives. A new error drops the offer to forget a recent path, while
  // the abort command and the batch banner outlast it.
  a.forgetRecentPath = "/r";
  a.abortCopyCmd = "git merge --abort";
  a.gitBatchBanner = true;
  a.reportError(apperr::New(apperr::Kind::IO, "x"));
  EXPECT_EQ(a.forgetRecentPath, "");
  EXPECT_EQ(a.abortCopyCmd, "git merge --abort");
  EXPECT_TRUE(a.gitBatchBanner);

  // This block depends on the kind of the next error: another GitDirty keeps it, any other kind
  // tried here clears it.
  a.branchDirtyBlock = true;
  a.reportError(apperr::New(apperr::Kind::GitDirty, "git.switch"));
  EXPECT_TRUE(a.branchDirtyBlock);
  a.reportError(apperr::New(apperr::Kind::Git, "git.switch"));
  EXPECT_FALSE(a.branchDirtyBlock);

  // Cleared first, so that the two answers below rest on the kind of the error and not on the
  // flags set by hand above. The operation is the same in both reports.
  a.clearError();
  a.reportError(apperr::New(apperr::Kind::GitNetwork, "git.status"));
  EXPECT_TRUE(a.keepsErrorBanner());
  a.reportError(apperr::New(apperr::Kind::Validation, "git.status"));
  EXPECT_FALSE(a.keepsErrorBanner());
  int kept = 0;
  // Kept is a flag, so adding it counts the rows that have it. Changing the flag on any row, or
  // adding a kind that keeps its banner, means changing the number below.
  for (const ErrorKindRow& r : errorKindRows()) kept += r.Kept;
  EXPECT_EQ(kept, 57);
  EXPECT_TRUE(errorKindRow(apperr::Kind::GitSnapshotKept).Kept) << "a kept snapshot waits for its restore";
}

// Returns the buttons' message keys in the order they are offered. Keys do not change with the
// language, and comparing whole lists also catches a button that is missing, doubled or out of
// place.
std::vector<std::string> keys(App& a) {
  std::vector<std::string> out;
  for (const BannerButton& b : a.bannerButtons()) out.push_back(b.Key);
  return out;
}

// The window's own refusal replaces a failure that stood before it, buttons
// and all, and a shell has nothing to do with it.
TEST(Errors, TheWindowsOwnWordsOfferNoTerminal) {
  Fixture f;
  App& a = *f.app;
  // With a repository open the terminal could be offered, so its absence below comes from the
  // window's own words and not from a lack of a folder. The locked error then gives the banner
  // buttons for ShowError to take away.
  a.shown().gitRepo.Root = "/repo";
  a.reportError(apperr::New(apperr::Kind::GitLocked, "git.status"));
  a.ShowError(msg::T("workbenchCommitEmpty"));
  EXPECT_EQ(a.errorCode, "");
  EXPECT_FALSE(a.keepsErrorBanner()) << "the next good status takes it away";
  EXPECT_EQ(keys(a), std::vector<std::string>{"actionClose"});
  // A state with buttons of its own keeps the terminal beside them.
  a.setBannerBlock(BannerBlock::AbortCommand, true, "git rebase --abort");
  // The abort block is raised while the error code is still empty, so the terminal comes from the
  // block. Only its presence, once, is checked here, not the other buttons.
  const std::vector<std::string> got = keys(a);
  EXPECT_EQ(std::count(got.begin(), got.end(), "workbenchTerminal"), 1);
}

// A banner holds its error, not only its words: after a change of language
// it is drawn in the new one.
TEST(Errors, TheBannerIsWordedInTheCurrentLanguage) {
  Fixture f;
  App& a = *f.app;
  a.reportError(apperr::New(apperr::Kind::GitConflict, "git.merge"));
  // Kept to show that the words really changed. Without it the test would also pass if both
  // languages had the same text.
  const std::string english = a.errorMsg;
  msg::SetLanguage("zh-Hans");
  a.rewordBanner();
  EXPECT_EQ(a.errorMsg, msg::T("errorsGitConflict"));
  EXPECT_NE(a.errorMsg, english);
  // Words given as text stay as given.
  a.setBanner("as given", "git");
  // A banner set from plain words has no error to word again, so rewording must leave it alone.
  a.rewordBanner();
  EXPECT_EQ(a.errorMsg, "as given");
  msg::SetLanguage("en");
}

TEST(Errors, BannerButtonsByCodeAndFlags) {
  Fixture f;
  App& a = *f.app;
  // Several buttons depend on an open repository. The test empties and refills this path to show
  // what each error offers with and without one.
  a.shown().gitRepo.Root = "/repo";
  using V = std::vector<std::string>;
  a.reportError(apperr::New(apperr::Kind::GitAuth, "git.fetch"));
  // The order is checked as well as the set, because later parts of this test click buttons by
  // their position.
  EXPECT_EQ(keys(a), (V{"workbenchAuthOpenSettings", "workbenchAuthCopySSH", "workbenchGitOutput", "workbenchTerminal",
                        "actionClose"}));
  a.reportError(apperr::New(apperr::Kind::GitLocked, "git.status"));
  EXPECT_EQ(keys(a), (V{"workbenchLockClear", "workbenchRefresh", "workbenchGitOutput", "workbenchTerminal", "actionClose"}));
  a.reportError(apperr::New(apperr::Kind::GitRejected, "git.push"));
  EXPECT_EQ(keys(a), (V{"workbenchPull", "workbenchForcePush", "workbenchTerminal", "actionClose"}));
  a.shown().gitRepo.Root.clear();
  a.reportError(apperr::New(apperr::Kind::Internal, "x"));
  EXPECT_EQ(keys(a), (V{"actionClose"}));

  // The terminal is offered where a shell in the repository helps: never for a
  // cancel, an agent's failure or the credential store.
  a.shown().gitRepo.Root = "/repo";
  // Nor for a value the user typed, which a shell does not mend.
  using K = apperr::Kind;
  // A kind and whether the terminal belongs beside it. The count below must be exactly 1 or 0, so
  // a terminal offered twice fails as well.
  struct terminalCase {
    K kind;
    bool offered;
  } terminalCases[] = {{K::Git, true},        {K::GitNetwork, true}, {K::IO, true},          {K::Cancelled, false},
                       {K::AISecret, false}, {K::AITimeout, false}, {K::ForgeToken, false}, {K::Validation, false}};
  for (const terminalCase& c : terminalCases) {
    a.reportError(apperr::New(c.kind, "x"));
    const V got = keys(a);
    EXPECT_EQ(std::count(got.begin(), got.end(), "workbenchTerminal"), c.offered ? 1 : 0) << apperr::Name(c.kind);
  }
  // An unknown host leads to the provider choice beside the tokens.
  for (K code : {K::ForgeUnsupported, K::ForgeNoToken}) {
    a.reportError(apperr::New(code, "forge.pull_requests"));
    const V got = keys(a);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), "settingsGit") << apperr::Name(code);
    // The list is asked for again and its first button clicked, the one just checked. It must
    // choose the Git tab and also ask for some frames of scrolling, or the user would land on the
    // tab without seeing the tokens.
    a.bannerButtons().front().OnClick();
    EXPECT_EQ(a.settingsWindow.settingsTab, SettingsTab::Git) << apperr::Name(code);
    EXPECT_GT(a.settingsWindow.forgeScrollFrames, 0) << apperr::Name(code) << ": the tab opens at the forge tokens";
    // Both fields are put back by hand, so that the second kind has to set them itself and cannot
    // pass on what the first one left.
    a.settingsWindow.forgeScrollFrames = 0;
    a.settingsWindow.settingsTab = SettingsTab::General;
  }
  // "View help" only where the build names the project's address.
  a.shown().gitRepo.Root = "/repo";
  a.reportError(apperr::New(apperr::Kind::GitNotRepo, "git.open"));
  EXPECT_EQ(keys(a), (V{"workbenchChooseOtherFolder", "workbenchTerminal", "actionClose"}));
  // Set after the error was reported, and the help button still appears: the buttons are worked
  // out at each call, not stored with the error.
  a.meta.ProductURL = "https://example.org/fq";
  EXPECT_EQ(keys(a), (V{"workbenchChooseOtherFolder", "workbenchOpenHelp", "workbenchTerminal", "actionClose"}));
  // Position 1 is the help button in the list just compared.
  a.bannerButtons()[1].OnClick();
  EXPECT_EQ(f.host->urls, std::vector<std::string>{"https://example.org/fq"});
  a.shown().gitRepo.Root.clear();

  // Clicks: copy commands keep the banner; Close clears it.
  a.shown().gitRepo.Root = "/repo";
  a.reportError(apperr::New(apperr::Kind::GitIdentity, "git.commit"));
  // Held across the click, so that the last button, Close, can be run after the copy command has
  // shown that it leaves the banner standing.
  auto rows = a.bannerButtons();
  rows[1].OnClick();
  // rfind with position 0 tests only whether the copied text begins with these words. The address
  // that follows the open quote is left unchecked.
  EXPECT_EQ(f.host->copied.back().rfind("git config --global user.email \"", 0), 0u);
  EXPECT_EQ(a.errorCode, "git_identity");
  EXPECT_EQ(a.toastMsg, "Command copied");
  rows.back().OnClick();
  EXPECT_EQ(a.errorMsg, "");

  // Force push without a repository does nothing.
  a.shown().gitRepo.Root.clear();
  a.reportError(apperr::New(apperr::Kind::GitRejected, "git.push"));
  // Position 1 is the force push, by the order compared earlier. Normally it leads to a question
  // first, so no open confirmation means the click went nowhere.
  a.bannerButtons()[1].OnClick();
  EXPECT_FALSE(a.confirmOpen());

  // An absolute snapshot path is revealed unchanged.
  a.shown().gitRepo.Root = "/repo";
  a.reportError(apperr::New(apperr::Kind::GitSnapshot, "git.discard"));
  // Set after the report, since the buttons are built when asked for. The loop then finds the
  // button by key because its place in the list is not what this part tests.
  a.shown().gitLastSnapshot.Path = "/data/snap.tar";
  for (auto& b : a.bannerButtons())
    if (b.Key == "workbenchRevealSnapshot") b.OnClick();
  EXPECT_EQ(f.host->revealed, std::vector<std::string>{"/data/snap.tar"});

  // A git that stopped part-way leaves its snapshot: the banner leads to it.
  // A lock a gone git left offers its clearing beside the words.
  auto keys = [&] {
    std::vector<std::string> out;
    for (auto& b : a.bannerButtons()) out.push_back(b.Key);
    return out;
  };
  a.reportError(apperr::New(apperr::Kind::GitSnapshotKept, "git.discard", "snapshot 12 puts the file back"));
  EXPECT_EQ(a.errorMsg, msg::T("errorsGitSnapshotKept"));
  const auto kept = keys();
  EXPECT_NE(std::ranges::find(kept, "workbenchRecovery"), kept.end());
  // The phrase in the message selects the left-over text, but the kind stays GitLocked, so the
  // button that clears locks remains.
  a.reportError(apperr::New(apperr::Kind::GitLocked, "git.discard", "x.lock was " + std::string(model::kLockLeftOver)));
  EXPECT_EQ(a.errorMsg, msg::T("errorsGitLockedLeftOver"));
  const auto locked = keys();
  EXPECT_NE(std::ranges::find(locked, "workbenchLockClear"), locked.end());

  // A failing terminal goes to the banner at once.
  f.host->terminalErr = apperr::New(apperr::Kind::IO, "host.terminal");
  // The Git error offers the terminal button. Clicking it fails with an IO error, which must
  // replace the code already on the banner.
  a.reportError(apperr::New(apperr::Kind::Git, "x"));
  for (auto& b : a.bannerButtons())
    if (b.Key == "workbenchTerminal") b.OnClick();
  EXPECT_EQ(a.errorCode, "io");
}

// ---- formatters ----

TEST(Format, Bytes) {
  // Below 1024 the count stays in whole bytes, and above it each unit is 1024 of the last with one
  // decimal. The unit is chosen before rounding: 1048575 / 1024 is 1023.999, shown as "1024.0 KB"
  // and not "1.0 MB". TB is the largest unit, so 1024 of them stay in TB.
  struct {
    int64_t n;
    const char* want;
  } cases[] = {{0, "0 B"},
               {-5, "-5 B"},
               {1023, "1023 B"},
               {1024, "1.0 KB"},
               {1536, "1.5 KB"},
               {1048575, "1024.0 KB"},
               {1048576, "1.0 MB"},
               {1073741824, "1.0 GB"},
               {1099511627776, "1.0 TB"},
               {1125899906842624, "1024.0 TB"}};
  for (auto& c : cases) EXPECT_EQ(formatBytes(c.n), c.want) << c.n;
}

// Sets the time zone of the whole process for as long as the object lives, and restores the old
// one at the end, also when a test leaves early.
struct LocalZone {
  explicit LocalZone(const char* tz) {
    const char* old = std::getenv("TZ");
    // Copied at once, because the text getenv returns may change or vanish when setenv replaces
    // the variable.
    saved = old ? old : "";
    // An unset variable and an empty one are different settings, and both leave the saved text
    // empty. This flag decides whether the destructor sets the variable or removes it.
    had = old != nullptr;
    setenv("TZ", tz, 1);
    // The C library keeps the zone it has read, so it must be told to read TZ again after each
    // change.
    tzset();
  }
  ~LocalZone() {
    if (had)
      setenv("TZ", saved.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::string saved;
  bool had;
};

// Turns a local calendar time into a point in time. It depends on the zone in force at the call,
// so a LocalZone must be made before it is used.
SysTime at(int y, int mo, int d, int h, int mi, int s = 0) {
  std::tm tm{};
  // tm counts years from 1900 and months from 0, so 2024 and March become 124 and 2.
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // A negative value asks mktime to work out for itself whether summer time applies on that date.
  // Zero would claim standard time and shift summer dates by an hour.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

TEST(Format, Times) {
  testing::LoadCatalogue();
  LocalZone zone("Europe/Berlin");
  using namespace std::chrono;
  // A default time point means that no time is known and is drawn as a dash, not as a date in
  // 1970.
  EXPECT_EQ(formatTime(SysTime{}), "—");
  EXPECT_EQ(formatTime(at(2024, 3, 7, 9, 5)), "2024-03-07 09:05");
  EXPECT_EQ(formatRelativeTime(SysTime{}, at(2024, 3, 7, 9, 5)), "—");
  // Berlin changes its clocks on 31 March in 2024, after the days used here, so steps of 24 hours
  // keep the same hour: seven days back is 03-10 at 10:00.
  SysTime now = at(2024, 3, 17, 10, 0);
  // Values are cut, not rounded: 59.9 s is still "just now" and 3599 s is 59 min. A time in the
  // future counts as now. Going back 23 h 59 min lands on the day before, yet hours win below a
  // full day; 08:00 the day before is 26 h away and becomes "Yesterday".
  struct {
    SysTime t;
    const char* want;
  } cases[] = {
      {now - milliseconds(59900), "just now"},
      {now + hours(2), "just now"},
      {now - seconds(60), "1 min ago"},
      {now - seconds(3599), "59 min ago"},
      {now - hours(1), "1 h ago"},
      {now - (hours(23) + minutes(59)), "23 h ago"},
      {at(2024, 3, 16, 8, 0), "Yesterday 08:00"},
      {now - hours(72), "3 d ago"},
      {now - hours(24 * 7), "03-10 10:00"},
  };
  for (auto& c : cases) EXPECT_EQ(formatRelativeTime(c.t, now), c.want);
  // Just after midnight, late last evening is still minutes ago.
  EXPECT_EQ(formatRelativeTime(at(2024, 3, 16, 23, 50), at(2024, 3, 17, 0, 30)), "40 min ago");

  msg::SetLanguage("zh-Hans");
  EXPECT_EQ(formatRelativeTime(now - seconds(5), now), msg::T("timeJustNow"));
  msg::SetLanguage("en");
}

TEST(Format, CellsShortcutsAndOperations) {
  testing::LoadCatalogue();
  // A tab counts as eight cells wherever it stands: 1 + 8 + 1 = 10. With tab stops at every eighth
  // column the result would be 9.
  EXPECT_EQ(displayCells("a\tb"), 10);
  EXPECT_EQ(displayCells("中"), 2);
  // The width follows ranges of code points: this one, near the wide CJK punctuation, is narrow,
  // and of the two emoji below the first takes two cells and the second one.
  EXPECT_EQ(displayCells("\u303F"), 1);
  EXPECT_EQ(displayCells("\U0001F600"), 2);
  EXPECT_EQ(displayCells("\U0001F680"), 1);
  EXPECT_EQ(displayCells("\xff\xfe"), 2) << "each invalid byte is one cell";
  EXPECT_EQ(displayCells("e\u0301"), 2) << "combining marks count one";

  // Off the Mac the symbols become key names; on it they stay. The parts are joined with a plus
  // sign in both cases.
  EXPECT_EQ(shortcutFor("windows", {"⌘", "⇧", "P"}), "Ctrl+Shift+P");
  EXPECT_EQ(shortcutFor("linux", {"⌘", "⏎"}), "Ctrl+Enter");
  EXPECT_EQ(shortcutFor("linux", {"⌥", "⌫", "⎋"}), "Alt+Backspace+Esc");
  EXPECT_EQ(shortcutFor("darwin", {"⌘", "⇧", "P"}), "⌘+⇧+P");
  EXPECT_EQ(shortcut({"⌘", "K"}), "Ctrl+K");

  EXPECT_EQ(workspaceOperationLabel("merge"), "Merge in progress");
  // The names are matched exactly. Other capitals or an empty name give an empty label, so the
  // caller gets nothing to draw instead of a guess.
  EXPECT_EQ(workspaceOperationLabel("Merge"), "");
  EXPECT_EQ(workspaceOperationLabel(""), "");
  EXPECT_EQ(workspaceOperationLabel("cherry-pick"), msg::T("workbenchOperationCherryPick"));
}

TEST(Format, ClipboardToasts) {
  Fixture f;
  // Copying an empty text still replaces the clipboard and is confirmed. An empty image, below, is
  // dropped without a toast.
  f.app->copyToClipboard("");
  EXPECT_EQ(f.host->copied, std::vector<std::string>{""});
  EXPECT_EQ(f.app->toastMsg, "Copied");
  f.app->toastMsg.clear();
  f.app->copyImageToClipboard({});
  EXPECT_TRUE(f.host->images.empty());
  EXPECT_EQ(f.app->toastMsg, "");
  // Four bytes are no complete picture, yet the host receives them, so the content is not checked
  // at this point.
  f.app->copyImageToClipboard({0x89, 'P', 'N', 'G'});
  EXPECT_EQ(f.host->images.size(), 1u);
  EXPECT_EQ(f.app->toastType, "") << "no other toast field is touched";
}

// ---- toasts ----

TEST(Toasts, QueueLifetimes) {
  ToastQueue q;
  Toast a;
  a.ID = a.Title = "saved";
  q.Add(a);
  // A toast without a Life lasts 4000 ms. By the second advance 6000 ms have passed since it was
  // first added, so it is still there only because adding it again restarted its clock. The last
  // 1000 ms bring the new clock to 4000, and it goes.
  q.Advance(Millis{3000}, false);
  q.Add(a);  // the same message restarts its life in place
  q.Advance(Millis{3000}, false);
  ASSERT_EQ(q.Size(), 1u);
  q.Advance(Millis{1000}, false);
  EXPECT_EQ(q.Size(), 0u);

  // The longest life is added first, so the four later toasts push it out of the three that are
  // shown. The queue still holds it.
  Toast longLived;
  longLived.ID = longLived.Title = "batch";
  longLived.Life = Millis{8000};
  q.Add(longLived);
  for (const char* m : {"m1", "m2", "m3", "m4"}) {
    Toast t;
    t.ID = t.Title = m;
    q.Add(t);
  }
  auto shown = q.Visible();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].toast->ID, "m2");
  EXPECT_EQ(shown[2].toast->ID, "m4");
  q.Advance(Millis{4500}, false);  // the four short ones expire
  shown = q.Visible();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].toast->ID, "batch") << "the longer toast comes back into view";
  // 8000 - 4500 = 3500: a toast ages while it is hidden behind newer ones as well.
  EXPECT_EQ(shown[0].left, Millis{3500});

  q.Advance(Millis{10000}, true);
  EXPECT_EQ(q.Size(), 1u) << "paused clocks do not age";
  bool ran = false, closed = false;
  Toast act;
  act.ID = "x";
  act.Action = [&] { ran = true; };
  act.OnClose = [&] { closed = true; };
  q.Add(act);
  // Running the action also closes the toast, so both callbacks fire and only "batch" remains in
  // the queue.
  q.RunAction("x");
  EXPECT_TRUE(ran);
  EXPECT_TRUE(closed);
  EXPECT_EQ(q.Size(), 1u);
}

TEST(Toasts, PendingRequestIsPostedOnce) {
  Fixture f;
  App& a = *f.app;
  // Words made only of spaces count as no toast, so nothing is left pending.
  a.ShowToast("   ");
  EXPECT_EQ(a.toastMsg, "");
  // The toast fields act as a mailbox: code fills them at any time, and postPendingToast moves
  // them into the queue and empties them. An empty message means nothing is waiting.
  a.toastMsg = "Discarded 2 files";
  a.toastActionLabel = "Details";
  a.toastType = "error";
  a.toastAction = [] {};
  a.postPendingToast();
  EXPECT_EQ(a.toastMsg, "");
  EXPECT_FALSE(a.toastAction);
  EXPECT_EQ(a.toastActionLabel, "");
  ASSERT_EQ(a.toasts.Size(), 1u);
  // This request, an error with an action, gets twice the 4000 ms of a plain toast, which leaves
  // time to read it and reach the button.
  EXPECT_EQ(a.toasts.Items()[0].Life, Millis{8000});
  EXPECT_EQ(a.toasts.Items()[0].Kind, "error");
  // The message was emptied by the first call, so posting again adds nothing. Without that, the
  // same toast would be queued again on each call.
  a.postPendingToast();
  EXPECT_EQ(a.toasts.Size(), 1u);
  // A plain toast after one with a label and a type shows that neither leaks into the next
  // request. Its Life of 0 leaves the time to the queue's default.
  a.ShowToast("plain");
  a.postPendingToast();
  EXPECT_EQ(a.toasts.Items()[1].Kind, "");
  EXPECT_EQ(a.toasts.Items()[1].ActionLabel, "");
  EXPECT_EQ(a.toasts.Items()[1].Life, Millis{0});
}

// ---- design tokens ----

TEST(Design, PalettesThemesAndIcons) {
  Theme dark;
  dark.Dark = true;
  designPalette p = palette(dark);
  EXPECT_EQ(p.Shadow, (Color{0, 0, 0, 102}));
  EXPECT_EQ(p.Background, ParseHex("#15171c"));
  EXPECT_EQ(palette(Theme{}).Shadow, (Color{20, 20, 19, 20}));
  EXPECT_EQ(lightPalette().SurfaceWarm, lightPalette().Border);

  config::Settings s;
  // Only the exact word "comfortable" gives the wider spacing. An empty or differently capitalised
  // value falls back to the compact 3.
  for (auto [density, unit] : {std::pair{"comfortable", 4.f}, {"compact", 3.f}, {"", 3.f}, {"Comfortable", 3.f}}) {
    s.Density = density;
    EXPECT_EQ(applyTheme(dark, s, false).Spacing, unit) << density;
  }
  // Two different accents in the settings must give the same theme accent: the stored choice has
  // no effect on the colours.
  s.Accent = "rose";
  Theme t1 = applyTheme(dark, s, false);
  s.Accent = "emerald";
  Theme t2 = applyTheme(dark, s, false);
  EXPECT_EQ(t1.Accent, t2.Accent);
  EXPECT_TRUE(t1.Dark);
  EXPECT_EQ(t1.Radius, 6);
  EXPECT_EQ(t1.ScrollbarWidth, 6);

  // The choices run in a circle from system to light to dark and back. A value outside it, such as
  // an empty one, starts again at system.
  EXPECT_EQ(nextTheme("system"), "light");
  EXPECT_EQ(nextTheme("light"), "dark");
  EXPECT_EQ(nextTheme("dark"), "system");
  EXPECT_EQ(nextTheme(""), "system");

  EXPECT_EQ(kDisplayStack.size(), 116u);
  EXPECT_EQ(kMonoStack.size(), 78u);

  EXPECT_EQ(allIcons().size(), 60u);
  int line = 0;
  std::set<std::string> names;
  // The brand mark is left out of the stroke check, which makes 59 line icons out of 60.
  // Collecting the names in a set drops duplicates, so 60 entries also prove that each name is
  // used once.
  for (const IconDef& d : allIcons()) {
    names.insert(d.name);
    if (std::string(d.name) != "iconBrandMark") {
      ++line;
      EXPECT_FLOAT_EQ(d.stroke, 1.6f) << d.name;
    }
  }
  EXPECT_EQ(line, 59);
  EXPECT_EQ(names.size(), 60u);
  // The results are compared as pointers: both names must lead to the same definition, not merely
  // to two that look alike.
  EXPECT_EQ(iconByName("iconFilesTab"), iconByName("iconFolder"));
  EXPECT_EQ(iconByName("iconBranchesTab"), iconByName("iconBranch"));
  EXPECT_NE(iconByName("iconLines"), iconByName("iconUnified"));
  for (const char* used : {"iconWarning", "iconTrash", "iconUndo", "iconBranch", "iconRefresh", "iconCloud",
                           "iconSparkles", "iconGear", "iconSearch", "iconGlobe"})
    EXPECT_NE(iconByName(used), nullptr) << used;
}

TEST(Design, AvatarCacheEvictsTheLeastRecentlyUsed) {
  Fixture f;
  App& a = *f.app;
  // Pins the fill and one pixel for a known name, so a change in how avatars are derived from
  // names is noticed. It also makes "repo" the oldest entry in the cache.
  auto [img, fill] = a.rail.projectAvatarSprite("repo");
  EXPECT_EQ(fill, ParseHex("#2f5f66"));
  EXPECT_EQ(img->At(6, 11), (avatar::RGBA{0xd9, 0x7a, 0x8a, 255}));
  // 511 more names and "repo" fill the cache to its limit of 512. Asking for "repo" again makes
  // "n0" the oldest, so "extra" pushes out "n0" and leaves "n1".
  for (int i = 0; i < 511; ++i) a.rail.projectAvatarSprite("n" + std::to_string(i));
  EXPECT_EQ(a.rail.avatars->size(), 512u);
  a.rail.projectAvatarSprite("repo");  // most recently used again
  a.rail.projectAvatarSprite("extra");
  EXPECT_EQ(a.rail.avatars->size(), 512u);
  EXPECT_NE(a.rail.avatars->get("repo"), nullptr);
  EXPECT_EQ(a.rail.avatars->get("n0"), nullptr);
  EXPECT_NE(a.rail.avatars->get("n1"), nullptr);
  a.rail.projectAvatarSprite("Repo");
  EXPECT_NE(a.rail.avatars->get("Repo"), nullptr) << "looked up exactly as given";
}

// ---- screens that reset themselves whole ----

// A reset that dropped a link would show only as a crash at the screen's next
// use; the counters that keep a late read out of the next one survive too.
template <class Links, class Screen, class Dirty, class Reset, class Cleared>
void expectResetKeepsLinks(Screen& s, Dirty dirty, Reset reset, Cleared cleared) {
  static_assert(!std::is_default_constructible_v<Links> && !std::is_default_constructible_v<Screen>,
                "a screen is made only from its links, which have no empty state");
  // Links is a base of the screen, so this copies just that part, before anything is changed. The
  // comparison after the reset looks at the same part only.
  const Links handed = s;
  // This must change what the cleared check looks at, or that check would pass without the reset
  // having done anything.
  dirty(s);
  reset(s);
  EXPECT_TRUE(static_cast<const Links&>(s) == handed);
  EXPECT_TRUE(cleared(s));
}

TEST(ScreenReset, KeepsTheWindowAndTheFacesAndClearsTheRest) {
  Fixture f;
  App& a = *f.app;
  // Each screen needs its own template arguments, so the calls are wrapped in functions to fit in
  // one table. A new screen that resets itself is added as one more entry.
  struct Case {
    const char* screen;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"split composer",
       [&] {
         expectResetKeepsLinks<SplitCommitLinks>(
             a.split, [](SplitCommitDialog& s) { s.splitOpen = s.splitBusy = true; },
             [](SplitCommitDialog& s) { s.Reset(); },
             [](const SplitCommitDialog& s) { return !s.splitOpen && !s.splitBusy; });
       }},
      {"reword dialog",
       [&] {
         expectResetKeepsLinks<RewordLinks>(
             a.reword,
             [](RewordDialog& s) {
               s.rebaseRewordOpen = true;
               s.rebaseRewordPending["c1"] = "queued";
             },
             [](RewordDialog& s) { s.Reset(); },
             [](const RewordDialog& s) { return !s.rebaseRewordOpen && s.rebaseRewordPending.empty(); });
       }},
      {"conflict pane",
       [&] {
         // The reset moves seq on from 4 to 5, so an answer to a read started under 4 no longer
         // matches.
         expectResetKeepsLinks<ConflictPaneLinks>(
             a.conflictPane,
             [](ConflictPane& s) {
               s.path = "a.txt";
               s.seq = 4;
             },
             [](ConflictPane& s) { s.Reset(); },
             [](const ConflictPane& s) { return s.path.empty() && s.seq == 5; });
       }},
      {"conflict suggestions",
       [&] {
         // Here the counter keeps its 7 through the reset. Starting again from zero would hand out
         // numbers that an earlier request may still carry.
         expectResetKeepsLinks<ConflictAILinks>(
             a.conflictAI,
             [](ConflictAI& s) {
               s.conflictAIOpen = true;
               s.conflictAIPath = "a.txt";
               s.conflictAISeq = 7;
             },
             [](ConflictAI& s) { s.resetConflictAI(); },
             [](const ConflictAI& s) { return !s.conflictAIOpen && s.conflictAIPath.empty() && s.conflictAISeq == 7; });
       }},
  };
  for (const Case& c : cases) {
    // Adds the screen's name to failures reported inside the shared template, whose own lines are
    // the same for each case.
    SCOPED_TRACE(c.screen);
    c.check();
  }
}

}  // namespace
}  // namespace fq::views::frame_test

namespace fq::views::frame_test {
namespace {

TEST(Design, AtlasHoldsEveryCatalogueGlyph) {
  ImFontAtlas& atlas = *SharedFontAtlas();
  unsigned char* px;
  int w, h;
  atlas.GetTexDataAsAlpha8(&px, &w, &h);
  for (Stack stack : {Stack::UI, Stack::Mono}) {
    ImFont* f = PickFont(stack, 12.5f).font;
    ASSERT_NE(f, nullptr);
    int missing = 0;
    char32_t first = 0;
    for (char32_t cp : msg::CodePoints(msg::Language())) {
      // Control characters draw nothing, variation selectors from FE00 to FE0F only modify the
      // character before them, and code points above FFFF do not fit a 16-bit ImWchar. Looking
      // them up would report gaps that no text shows.
      if (cp < 0x20 || cp > 0xFFFF || (cp >= 0xFE00 && cp <= 0xFE0F)) continue;
      // The ordinary lookup returns a fallback glyph for a character the font lacks, so only this
      // variant reveals a gap.
      if (!f->FindGlyphNoFallback(static_cast<ImWchar>(cp))) {
        if (!missing) first = cp;
        ++missing;
      }
    }
    EXPECT_EQ(missing, 0) << "first missing U+" << std::hex << static_cast<unsigned>(first);
    for (char32_t cp : ExtraGlyphs())
      EXPECT_NE(f->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr) << std::hex << static_cast<unsigned>(cp);
  }
  // Limits the area, not the sides: at one byte per pixel this is at most 16 MiB.
  EXPECT_LE(w * h, 4096 * 4096) << "the atlas stays bounded";
}

// Markdown's headings are drawn from fonts baked at their own sizes: a
// glyph scaled from another size comes out blurred.
TEST(Design, MarkdownHeadingsDrawAtABakedSize) {
  // Makes sure the shared fonts exist before any is picked.
  SharedFontAtlas();
  for (float size : kMarkdownHeadingSizes) {
    const FontPick f = PickFont(Stack::UI, size, Weight::SemiBold);
    ASSERT_NE(f.font, nullptr) << size;
    // A scale of 1 means a font was baked at exactly this size. Anything else means that a
    // neighbouring size would be stretched or shrunk.
    EXPECT_FLOAT_EQ(f.scale, 1.f) << size;
  }
}

// How much taller than a capital H the CJK face draws an ideograph.
float cjkIdeographToCapital(const stbtt_fontinfo& face, char32_t ideograph) {
  int x0, y0, x1, y1, hy0, hy1;
  // If either box is missing the answer is 0, which the caller's check for a ratio above 1 turns
  // into a failure. The second call overwrites x0 and x1, as only the heights are used.
  if (!stbtt_GetCodepointBox(&face, static_cast<int>(ideograph), &x0, &y0, &x1, &y1) ||
      !stbtt_GetCodepointBox(&face, 'H', &x0, &hy0, &x1, &hy1))
    return 0;
  return static_cast<float>(y1 - y0) / static_cast<float>(hy1 - hy0);
}

// Chinese text beside Latin text in one label ("同步" beside "AI"): the CJK
// face merged into each interface font keeps the proportion of its
// ideographs to capitals that it has on its own, instead of coming out as
// small as the Latin capitals.
TEST(Design, MergedChineseGlyphsStandAsTallAsInTheirOwnFace) {
  std::ifstream cjk("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", std::ios::binary);
  if (!cjk) GTEST_SKIP() << "no CJK face installed";
  // The face read below keeps pointing into this buffer instead of copying it, so the buffer must
  // live as long as the face.
  std::string data(std::filesystem::file_size("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"), '\0');
  cjk.read(data.data(), static_cast<std::streamsize>(data.size()));
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  stbtt_fontinfo face;
  // A .ttc file holds several faces. The offset of the first is looked up, since its data does not
  // start at the beginning of the file.
  ASSERT_TRUE(stbtt_InitFont(&face, bytes, stbtt_GetFontOffsetForIndex(bytes, 0)));
  testing::LoadCatalogue();
  // The atlas of a Chinese interface: an English one bakes no ideographs.
  ASSERT_TRUE(LandLanguageGlyphs("zh-Hans"));
  for (float size : {12.5f, 20.f}) {
    ImFont* f = PickFont(Stack::UI, size).font;
    ASSERT_NE(f, nullptr);
    const ImFontGlyph* capital = f->FindGlyphNoFallback('H');
    ASSERT_NE(capital, nullptr);
    for (char32_t cp : {U'同', U'步', U'命', U'令'}) {
      const ImFontGlyph* g = f->FindGlyphNoFallback(static_cast<ImWchar>(cp));
      ASSERT_NE(g, nullptr) << "U+" << std::hex << static_cast<unsigned>(cp);
      const float own = cjkIdeographToCapital(face, cp);
      // An ideograph is taller than a capital in this face. If it were not, the comparison below
      // could not tell a shrunken glyph from a correct one.
      ASSERT_GT(own, 1.f);
      // Both heights come from the same baked font, so the size cancels out and the ratio can be
      // held against the face's own. With a capital 9 pixels high, the tolerance is 1.5 / 9, about
      // 0.17.
      const float merged = (g->Y1 - g->Y0) / (capital->Y1 - capital->Y0);
      // A glyph's box is whole pixels: one pixel either way at this size.
      EXPECT_NEAR(merged, own, 1.5f / (capital->Y1 - capital->Y0))
          << "U+" << std::hex << static_cast<unsigned>(cp) << " at " << size;
    }
  }
}

TEST(Design, AtlasBuiltOnItsOwnThreadEqualsOneBuiltInPlace) {
  // Taking before any build was started gives null at once instead of waiting for one.
  EXPECT_EQ(TakeStartedFonts(), nullptr) << "none started";
  // Started twice on purpose: the second call must not leave another atlas behind, which the null
  // from the second take confirms.
  StartFontBuild();
  StartFontBuild();
  // The caller becomes the owner of the atlas, which is why it goes into a unique_ptr below.
  ImFontAtlas* taken = TakeStartedFonts();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(TakeStartedFonts(), nullptr) << "taken once";
  // Neither is the shared atlas, so neither need outlive the test.
  std::unique_ptr<ImFontAtlas> started(taken);
  EXPECT_NE(started->TexPixelsRGBA32, nullptr) << "the colour copy the GL back end uploads comes made";
  ImFontAtlas inPlace;
  ASSERT_TRUE(BuildFonts(&inPlace));
  unsigned char *a, *b;
  int aw, ah, bw, bh;
  started->GetTexDataAsAlpha8(&a, &aw, &ah);
  inPlace.GetTexDataAsAlpha8(&b, &bw, &bh);
  // These must hold before going on: the byte comparison reads the same length from both images,
  // and the loop uses one index for both font lists.
  ASSERT_EQ(started->Fonts.Size, inPlace.Fonts.Size);
  ASSERT_EQ(aw, bw);
  ASSERT_EQ(ah, bh);
  EXPECT_EQ(std::memcmp(a, b, static_cast<size_t>(aw) * static_cast<size_t>(ah)), 0) << "the same pixels";
  for (int i = 0; i < started->Fonts.Size; ++i)
    EXPECT_EQ(started->Fonts[i]->Glyphs.Size, inPlace.Fonts[i]->Glyphs.Size) << "font " << i;
}

// An atlas built beside the shared one (a bench's, a test's) and let go hands
// out none of its fonts: a later window that picks a font, even one without
// the real fonts of its own, measures with the shared atlas's.
TEST(Design, AnAtlasBuiltAndFreedLeavesThePickedFontsAlone) {
  testing::LoadCatalogue();
  ImFontAtlas* shared = SharedFontAtlas();
  // Remembered as a pointer, so that the later pick can be compared by identity and not by looks.
  const ImFont* before = PickFont(Stack::Mono, 11.f).font;
  {
    // Lives only in this block. It is freed before the next pick, so a font of its own handed out
    // afterwards would point into released memory.
    ImFontAtlas other;
    if (!BuildFonts(&other)) GTEST_SKIP() << "no interface face installed";
  }
  const FontPick after = PickFont(Stack::Mono, 11.f);
  // An ASSERT, because the next line reads through the picked font, which must not happen if it is
  // not the one remembered.
  ASSERT_EQ(after.font, before) << "a font of the freed atlas";
  EXPECT_EQ(after.font->ContainerAtlas, shared);
  testing::Headless gui(400, 300);
  float width = 0;
  gui.Frame([&] { width = textSize("abc", 11.f, Stack::Mono).x; });
  EXPECT_GT(width, 0);
}

// A window without the real fonts, opened after one that drew with them has
// closed, still measures text with whatever font it picks.
TEST(Design, PickedFontsOutliveTheWindowThatDrewWithThem) {
  // Measures as the interface would: with the picked font if there is one, otherwise with the
  // window's current font. The width is taken before PopFont, since CalcTextSize uses the font on
  // top of the stack.
  auto measure = [] {
    FontPick f = PickFont(Stack::Mono, 11.f);
    if (!f.font) return ImGui::CalcTextSize("abc").x;
    EXPECT_TRUE(f.font->IsLoaded());
    ImGui::PushFont(f.font);
    const float width = ImGui::CalcTextSize("abc").x;
    ImGui::PopFont();
    return width;
  };
  float first = 0, later = 0;
  {
    // The last argument asks for the real fonts. This window closes at the end of the block,
    // before the second opens without them.
    testing::Headless gui(400, 300, true);
    gui.Frame([&] { first = measure(); });
  }
  testing::Headless gui(400, 300);
  gui.Frame([&] { later = measure(); });
  EXPECT_GT(first, 0);
  EXPECT_GT(later, 0);
}

TEST(Design, BrandLogoFallsBackToTheMark) {
  testing::Headless gui;
  bool image = true;
  gui.Frame([&] {
    // Widgets need a current ImGui window to draw in, so the logo is drawn between Begin and End.
    ImGui::Begin("x");
    image = brandLogo(false, 16, lightPalette().Accent);
    ImGui::End();
  });
  // No logo has been decoded at this point, so the call reports that it drew no image. The
  // pictures are available only after DecodeBrandLogos.
  EXPECT_FALSE(image);
  DecodeBrandLogos();
  const Logo& dark = brandLogoImage(true);
  ASSERT_EQ(dark.W, 96);
  ASSERT_EQ(dark.RGBA.size(), 96u * 96 * 4);
  // Pixels are stored as four bytes in the order red, green, blue, alpha, so byte 3 is the alpha
  // of the first pixel, a corner.
  EXPECT_EQ(dark.RGBA[3], 0) << "transparent corner";
  bool markColour = false, dotColour = false;
  for (size_t i = 0; i < dark.RGBA.size(); i += 4) {
    // Only fully opaque pixels are compared, since those along a soft edge need not carry the pure
    // colour. One exact match for each colour is enough.
    if (dark.RGBA[i + 3] != 255) continue;
    markColour |= dark.RGBA[i] == 0xf5 && dark.RGBA[i + 1] == 0xf4 && dark.RGBA[i + 2] == 0xed;
    dotColour |= dark.RGBA[i] == 0xd2 && dark.RGBA[i + 1] == 0x60 && dark.RGBA[i + 2] == 0x3a;
  }
  EXPECT_TRUE(markColour);
  EXPECT_TRUE(dotColour);
}

TEST(Toasts, NextWakeFollowsTheOldestShownToast) {
  Fixture f;
  App& a = *f.app;
  auto now = std::chrono::steady_clock::now();
  // The clock is replaced by a fixed time, so the toast does not age between being posted and the
  // question about the next wake, and the difference can be compared exactly.
  a.clock.Steady = [&] { return now; };
  // With no toast there is nothing to wake for, and the window may sleep until input.
  EXPECT_FALSE(a.NextWake());
  a.ShowToast("one");
  a.postPendingToast();
  auto wake = a.NextWake();
  ASSERT_TRUE(wake);
  // A plain toast lives 4000 ms and its fade takes the last 200, so the first redraw is due after
  // 3800.
  EXPECT_EQ(*wake - now, Millis{3800}) << "wakes when the fade begins";
}

}  // namespace
}  // namespace fq::views::frame_test
