// Tests of the bundle dialogs over a fake service and the test host's file
// dialogs: names, prefixes and listings as tables, the gate of both entry
// points, the export through a cancelled and a chosen save dialog, the
// inspection and import with their completions, results dropped after a
// repository switch, and the dialogs' buttons drawn headless.
#include "views/tools/bundle_dialogs.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/frame/testbench.h"
#include "views/frame/testhost.h"

namespace fq::views::bundle_dialogs_test {
namespace {

// Each call writes down its arguments before it looks at the error set for it, so a test can check
// what was asked even when the call is made to fail. An error left null means success.
class FakeGit : public testing::OpeningGit, public ports::RepoToolsAPI {
 public:
  Result<model::BundleInfo> ExportBundle(const ctx::Context&, const std::string& repoID, const std::string& dest,
                                         const model::BundleSpec& spec, bool replace) override {
    // An entry reads like "/work/My Project out.bundle branch:feature/x replace"; with an empty
    // name the colon is followed directly by the space.
    exports.push_back(repoID + " " + dest + " " + spec.Scope + ":" + spec.Name + (replace ? " replace" : ""));
    if (exportErr) return exportErr;
    model::BundleInfo info;
    // The returned path differs from the one asked for, so a test can tell that the toast shows
    // what the service reported and not what was picked.
    info.Path = "/abs/" + dest;
    return info;
  }
  Result<std::vector<model::BundleRef>> InspectBundle(const ctx::Context&, const std::string&,
                                                      const std::string& path) override {
    inspected.push_back(path);
    if (inspectErr) return inspectErr;
    return refs;
  }
  Result<model::BundleImport> ImportBundle(const ctx::Context&, const std::string&, const std::string& path,
                                           const std::string& prefix) override {
    imports.push_back(path + " " + prefix);
    if (importErr) return importErr;
    // The lists come from what the test prepared, while path and prefix come from the call, so the
    // result shows which arguments really arrived.
    model::BundleImport r = imported;
    r.Path = path;
    r.Prefix = prefix;
    return r;
  }
  std::vector<model::BundleRef> refs = {{"refs/heads/main", "a1", "branch"}, {"refs/tags/v1", "b2", "tag"}};
  model::BundleImport imported;
  Err exportErr, inspectErr, importErr;
  std::vector<std::string> exports, inspected, imports;
};

// Opens a repository and empties the host's task list, so started and count in a test begin
// without the tasks of the setup.
struct Bench : testing::Windowed<testing::AppBench<FakeGit>> {
  Bench() : Windowed(1280, 860) {
    finishAll("git.recent");
    show("/work/My Project");
    host->tasks.clear();
    // Set by hand to a name with a space, which the suggested file name has to turn into
    // "My-Project".
    app->shown().gitRepo.Name = "My Project";
  }
  BundleDialogs& d() { return app->bundles; }
};

// [SECTION] Rules

TEST(BundleRules, SafeNames) {
  const std::string sixty(60, 'a');
  const std::pair<std::string, std::string> cases[] = {
      {"My Project", "My-Project"},
      {"  feature/x  ", "feature-x"},
      {"a - b", "a---b"},                      // a kept "-" ends each run
      {"日本語 repo", "repo"},                   // a run of other characters, then trimmed away
      {"caf\u00e9s", "caf-s"},                 // one character of two bytes is one "-"
      {"._-name-_.", "name"},
      {"!!!", "fallback"},
      {"", "fallback"},
      {sixty, std::string(48, 'a')},
      {std::string(47, 'b') + "-.c", std::string(47, 'b')},  // what the cut leaves at the end goes
  };
  // The fallback is a word that no input contains, so a result that took it can't be mistaken for
  // a sanitized name.
  for (const auto& [in, want] : cases) EXPECT_EQ(sanitizeBundleName(in, "fallback"), want) << in;
}

TEST(BundleRules, SuggestedNamesAndPrefixes) {
  EXPECT_EQ(suggestedBundleName("My Project", "all", ""), "My-Project-all.bundle");
  EXPECT_EQ(suggestedBundleName("My Project", "head", "main"), "My-Project-head.bundle");
  // The spaces are trimmed and the slash becomes "-". In the next case "///" shrinks to one "-",
  // which is trimmed away, so the scope's fallback "branch" is used.
  EXPECT_EQ(suggestedBundleName("My Project", "branch", " feature/x "), "My-Project-feature-x.bundle");
  EXPECT_EQ(suggestedBundleName("My Project", "branch", "///"), "My-Project-branch.bundle");
  EXPECT_EQ(suggestedBundleName("???", "all", ""), "repository-all.bundle");

  // The table sits on both sides of the limits: 64 characters pass and 65 do not, "x.lock" is
  // refused in either case and "x.locks" is not.
  const std::pair<std::string, bool> prefixes[] = {
      {"backup", true},      {" backup ", true},       {"from.usb-2_x", true}, {std::string(64, 'p'), true},
      {"", false},           {"   ", false},           {".", false},           {"..", false},
      {".hidden", false},    {"trail.", false},        {"a/b", false},         {"a b", false},
      {"x.lock", false},     {"x.LoCk", false},        {"x.locks", true},      {std::string(65, 'p'), false},
      {"caf\u00e9", false},
  };
  for (const auto& [p, ok] : prefixes) EXPECT_EQ(validBundlePrefix(p), ok) << "'" << p << "'";

  // Each refusal says the rule it breaks; a usable or blank prefix says nothing.
  const std::string kind = locales::WorkbenchRefKindPrefix();
  // The expected texts come from the catalogue, so the test holds in whatever words it uses. The
  // accented letter is expected whole, both bytes of it.
  const std::pair<std::string, std::string> reasons[] = {
      {"team backup", locales::WorkbenchRefNameSpace(kind)},
      {"a/b", locales::WorkbenchRefNameText(kind, "/")},
      {"caf\u00e9", locales::WorkbenchRefNameText(kind, "\u00e9")},
      {".hidden", locales::WorkbenchRefNameDotStart(kind)},
      {"trail.", locales::WorkbenchRefNameDotEnd(kind)},
      {"x.LoCk", locales::WorkbenchRefNameLock(kind)},
      {std::string(65, 'p'), locales::WorkbenchBundlePrefixLong()},
      {" backup ", ""},
      {"  ", ""},
  };
  for (const auto& [p, why] : reasons) EXPECT_EQ(bundlePrefixProblem(p), why) << "'" << p << "'";

  // Covers both kinds of slash, a name that is valid as a file but not as a prefix, and a file
  // name that is nothing but an extension.
  const std::pair<std::string, std::string> paths[] = {
      {"/tmp/backup.bundle", "backup"},
      {"/tmp/my repo (1).bundle", "my-repo-1"},
      {"C:\\exports\\team.bundle", "team"},
      {"/tmp/x.lock.bundle", "bundle"},  // x.lock is no prefix
      {"/tmp.d/plain", "plain"},         // the full stop is in a folder, not the name
      {"/tmp/.bundle", "bundle"},
      {"/tmp/archive.tar.gz", "archive.tar"},
  };
  for (const auto& [path, want] : paths) EXPECT_EQ(bundlePrefixFromPath(path), want) << path;
}

TEST(BundleRules, ListingsStopAtTwelveNames) {
  std::vector<std::string> names;
  // The names run from b0 to b29, so the twelfth line must be b11 and 30 - 12 = 18 are left for
  // the closing line.
  for (int i = 0; i < 30; ++i) names.push_back("refs/heads/b" + std::to_string(i));
  const std::string text = bundleRefText(names);
  const std::vector<std::string_view> lines = base::Split(text, '\n');
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[11], "refs/heads/b11");
  EXPECT_EQ(lines[12], locales::WorkbenchBundleResultMore("18"));
  // The exact limit: the twelfth name still fits and nothing is left to count.
  names.resize(12);
  EXPECT_EQ(base::Split(bundleRefText(names), '\n').size(), 12u) << "twelve need no more line";
  EXPECT_EQ(bundleRefText({}), "");
  EXPECT_EQ(bundleRefList({{"HEAD", "a", "head"}, {"refs/heads/x", "b", "branch"}}), "HEAD\nrefs/heads/x");
}

// [SECTION] Export

TEST(BundleExport, OpensOnlyForAGitRepositoryAndTakesTheShownBranch) {
  Bench b;
  // Without a git directory the gate refuses, and the dialog must stay closed although the service
  // is there.
  b.app->shown().gitRepo.GitDir.clear();
  b.app->shown().gitRepo.Branch.clear();
  b.app->bundles.ExportBundle();
  EXPECT_FALSE(b.d().bundleExportOpen) << "a plain folder has no bundle to export";
  b.app->shown().gitRepo.Branch = "main";
  model::Worktree w = testing::CleanStatus("/work/My Project");
  // Differs from the repository's "main" and carries spaces, so one check shows both that the
  // status comes first and that the name is trimmed.
  w.Branch = " feature/x ";
  b.app->shown().gitStatus = w;
  // Set to something other than "all" beforehand, so the check below proves that opening resets
  // it.
  b.d().bundleScope = "head";
  b.app->bundles.ExportBundle();
  EXPECT_TRUE(b.d().bundleExportOpen);
  EXPECT_EQ(b.d().bundleScope, "all");
  EXPECT_EQ(b.d().bundleBranch, "feature/x");
  b.d().bundleExportOpen = false;
  // Set by hand in place of a real running export; the gate looks at nothing but the flag.
  b.d().bundleExportBusy = true;
  b.app->bundles.ExportBundle();
  EXPECT_FALSE(b.d().bundleExportOpen) << "not while one runs";
}

TEST(BundleExport, ACancelledSaveKeepsTheDialogAndAChosenOneRunsTheExport) {
  Bench b;
  b.app->bundles.ExportBundle();
  // Goes through the refusals in the order the code meets them: missing branch, cancelled dialog,
  // failed dialog, chosen file. The same bench is used throughout, so each step also shows that
  // the one before left the dialog usable.
  b.d().bundleScope = "branch";
  b.d().bundleBranch = "  ";
  b.d().exportBundleNow();
  EXPECT_EQ(b.app->errorCode, "validation");
  EXPECT_TRUE(b.host->pickTitles.empty()) << "no save dialog for a missing branch";

  b.d().bundleBranch = " feature/x ";
  // An empty path is how the test host plays a cancelled dialog.
  b.host->pickResult = "";
  b.d().exportBundleNow();
  EXPECT_EQ(b.host->saveDefaults, (std::vector<std::string>{"My-Project-feature-x.bundle"}));
  EXPECT_EQ(b.host->fileExtensions.back(), (std::vector<std::string>{"bundle"}));
  EXPECT_TRUE(b.d().bundleExportOpen) << "cancelled: the dialog stays";
  EXPECT_FALSE(b.started("git.bundle.export"));

  // A dialog that fails is reported, unlike one that is cancelled, but it leaves the export dialog
  // open just the same.
  b.host->pickErr = apperr::New(apperr::Kind::IO, "dialog", "no chooser");
  b.d().exportBundleNow();
  EXPECT_EQ(b.app->errorCode, "io");
  EXPECT_TRUE(b.d().bundleExportOpen);
  b.host->pickErr = nullptr;

  b.host->pickResult = "out.bundle";
  // Read just before the start, so the check is for one more task and does not depend on what else
  // is counted.
  const int busy = b.app->busy.load();
  b.d().exportBundleNow();
  EXPECT_FALSE(b.d().bundleExportOpen) << "a chosen file closes the dialog before the export runs";
  EXPECT_TRUE(b.d().bundleExportBusy);
  EXPECT_EQ(b.app->busy.load(), busy + 1) << "counts as busy";
  // Until this call the task has only been started, which is why the busy flag and the closed
  // dialog could be checked above.
  ASSERT_TRUE(b.finish("git.bundle.export"));
  EXPECT_EQ(b.git->exports, (std::vector<std::string>{"/work/My Project out.bundle branch:feature/x replace"}));
  EXPECT_FALSE(b.d().bundleExportBusy);
  EXPECT_EQ(b.app->errorMsg, "");
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchBundleSaved("/abs/out.bundle"));

  // Other scopes send no name.
  b.d().bundleScope = "head";
  // The branch field still holds its text, so the empty name in the record shows that the scope
  // decides whether it is sent.
  b.d().exportBundleNow();
  ASSERT_TRUE(b.finish("git.bundle.export"));
  EXPECT_EQ(b.git->exports.back(), "/work/My Project out.bundle head: replace");
}

// [SECTION] Import

TEST(BundleImport, InspectsThePickedFileAndProposesItsPrefix) {
  Bench b;
  // A cancelled pick has asked for a file, as the title shows, but must not start an inspection.
  b.host->pickResult = "";
  b.app->bundles.ImportBundle();
  EXPECT_EQ(b.host->pickTitles, (std::vector<std::string>{locales::WorkbenchImportBundleTitle()}));
  EXPECT_FALSE(b.started("git.bundle.inspect"));

  b.host->pickResult = "/media/usb/team backup.bundle";
  // The inspection itself succeeds here; what is tested is that an empty list counts as an invalid
  // bundle and opens no dialog.
  b.git->refs.clear();
  b.app->bundles.ImportBundle();
  EXPECT_TRUE(b.d().bundleInspectBusy);
  ASSERT_TRUE(b.finish("git.bundle.inspect"));
  EXPECT_FALSE(b.d().bundleInspectBusy);
  EXPECT_EQ(b.app->errorCode, "git_bundle_invalid") << "a bundle without refs has nothing to import";
  EXPECT_FALSE(b.d().bundleImportOpen);

  b.git->refs = {{"refs/heads/main", "a1", "branch"}};
  // A second run with the same file also shows that the failed one gave its busy flag back.
  b.app->bundles.ImportBundle();
  ASSERT_TRUE(b.finish("git.bundle.inspect"));
  EXPECT_TRUE(b.d().bundleImportOpen);
  EXPECT_EQ(b.d().bundleImportPath, "/media/usb/team backup.bundle");
  EXPECT_EQ(b.d().bundleImportPrefix, "team-backup");
  EXPECT_EQ(b.d().bundleImportRefs.size(), 1u);
}

TEST(BundleImport, RunsUnderAValidPrefixShowsTheResultAndReadsRefsAgain) {
  Bench b;
  // The dialog's state is set directly, without the pick and the inspection, so this test depends
  // on the import step alone.
  b.d().bundleImportOpen = true;
  b.d().bundleImportPath = "/media/usb/team.bundle";
  b.d().bundleImportPrefix = "a/b";
  b.d().runImportBundle();
  EXPECT_EQ(b.app->errorCode, "") << "the prefix's reason shows under it, not behind the dialog";
  EXPECT_FALSE(b.started("git.bundle.import"));
  EXPECT_TRUE(b.d().bundleImportOpen);
  b.d().bundleImportPrefix = "team backup";
  // The reason under the field is worked out while drawing, so frames have to run before it can be
  // found.
  b.frames();
  EXPECT_TRUE(b.probe("fieldError:" + locales::WorkbenchRefNameSpace(locales::WorkbenchRefKindPrefix())));

  // The spaces must not reach the service: the recorded call below ends in "team".
  b.d().bundleImportPrefix = " team ";
  b.git->imported.Created = {"refs/remotes/bundle/team/main"};
  b.git->imported.Updated = {"refs/remotes/bundle/team/dev"};
  b.git->imported.Skipped = {"refs/tags/v1"};
  b.d().runImportBundle();
  EXPECT_TRUE(b.d().bundleImportOpen) << "the dialog stays up while git imports";
  EXPECT_TRUE(b.d().bundleImportBusy);
  ASSERT_TRUE(b.finish("git.bundle.import"));
  EXPECT_FALSE(b.d().bundleImportOpen);
  EXPECT_EQ(b.git->imports, (std::vector<std::string>{"/media/usb/team.bundle team"}));
  EXPECT_FALSE(b.d().bundleImportBusy);
  EXPECT_TRUE(b.d().bundleImportResultOpen);
  ASSERT_TRUE(b.d().bundleImportResult);
  // One created and one updated ref make "2", one skipped makes "1"; the path is the one the fake
  // copied from the call.
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchBundleImportDone("2", "1", "/media/usb/team.bundle"));
  EXPECT_TRUE(b.started("git.branches"));
  EXPECT_TRUE(b.started("git.tags"));

  // Path and prefix are still there after the first import, so it can be run again without the
  // dialog. This time it fails, and the earlier result has to survive that.
  b.git->importErr = apperr::New(apperr::Kind::GitBundleInvalid, "git.bundle.import", "missing prerequisite");
  b.d().runImportBundle();
  ASSERT_TRUE(b.finish("git.bundle.import"));
  EXPECT_EQ(b.d().bundleImportResult->Created.size(), 1u) << "the last result stays until another replaces it";
}

TEST(BundleImport, ARefusalWhileTheDialogIsUpIsSaidInsideIt) {
  Bench b;
  b.git->importErr = apperr::New(apperr::Kind::GitBundleInvalid, "git.bundle.import", "missing prerequisite");
  // The same conversion the dialog uses, so the probe looks for exactly the text that would be
  // drawn.
  const std::string why = errorText(b.git->importErr);
  b.d().bundleImportOpen = true;
  b.d().bundleImportPath = "/media/usb/team.bundle";
  b.d().bundleImportPrefix = "team";
  b.d().runImportBundle();
  // Frames are drawn while the import is pending, to show that drawing the busy dialog does not
  // close it.
  b.frames();
  EXPECT_TRUE(b.d().bundleImportOpen) << "the dialog stays up while git imports";
  ASSERT_TRUE(b.finish("git.bundle.import"));
  EXPECT_EQ(b.app->errorCode, "") << "nothing behind the dialog";
  EXPECT_TRUE(b.d().bundleImportOpen);
  EXPECT_EQ(b.d().bundleImportPrefix, "team");
  // The prefix has not changed since the refusal, which is the condition for its reason to be
  // shown.
  b.frames();
  EXPECT_TRUE(b.probe("fieldError:" + why));

  // Closed before git answered: the banner is where it can still be read.
  b.d().runImportBundle();
  // Closed by hand while the task is still pending, which leaves the completion no dialog to write
  // into.
  b.d().bundleImportOpen = false;
  ASSERT_TRUE(b.finish("git.bundle.import"));
  EXPECT_EQ(b.app->errorCode, "git_bundle_invalid");
}

TEST(BundleTasks, AResultForAnotherRepositoryIsDroppedButTheFlowIsFreeAgain) {
  // One row for each of the three tasks: how to get it running and which flag it holds meanwhile,
  // so the same switch can be tested on all of them.
  struct Case {
    const char* task;
    std::function<void(Bench&)> start;
    std::function<bool(Bench&)> busy;
  };
  const Case cases[] = {
      {"git.bundle.export",
       [](Bench& b) {
         b.host->pickResult = "out.bundle";
         b.app->bundles.ExportBundle();
         b.d().exportBundleNow();
       },
       [](Bench& b) { return b.d().bundleExportBusy; }},
      {"git.bundle.inspect",
       [](Bench& b) {
         b.host->pickResult = "/x/team.bundle";
         b.app->bundles.ImportBundle();
       },
       [](Bench& b) { return b.d().bundleInspectBusy; }},
      {"git.bundle.import",
       [](Bench& b) {
         // Sets path and prefix directly; the import asks only for these and the service, not for
         // an open dialog.
         b.d().bundleImportPath = "/x/team.bundle";
         b.d().bundleImportPrefix = "team";
         b.d().runImportBundle();
       },
       [](Bench& b) { return b.d().bundleImportBusy; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.task);
    Bench b;
    c.start(b);
    // Makes sure the task was really started; without it the checks below could pass on a flow
    // that never ran.
    ASSERT_TRUE(b.started(c.task));
    b.show("/elsewhere");
    b.app->toastMsg.clear();
    // Taken after the switch, so reads caused by showing the other repository are not put down to
    // the dropped result.
    const int branchReads = b.count("git.branches");
    ASSERT_TRUE(b.finish(c.task));
    // The flag must come down although the result is thrown away, or the flow would stay blocked
    // in the new repository.
    EXPECT_FALSE(c.busy(b));
    EXPECT_EQ(b.app->toastMsg, "");
    EXPECT_FALSE(b.d().bundleImportOpen || b.d().bundleImportResultOpen);
    EXPECT_EQ(b.count("git.branches"), branchReads);
  }
}

// [SECTION] Drawn

TEST(BundleDialogsDrawn, ButtonsFollowTheScopeAndThePrefix) {
  Bench b;
  b.app->bundles.ExportBundle();
  b.frames();
  const ProbeItem* exportButton = b.probe(locales::WorkbenchBundleExportAction());
  ASSERT_TRUE(exportButton);
  EXPECT_TRUE(exportButton->Enabled);
  ASSERT_TRUE(b.click(locales::WorkbenchBundleScopeBranch()));
  EXPECT_EQ(b.d().bundleScope, "branch");
  // Spaces alone count as no branch, so the button has to go grey just as for an empty field.
  b.d().bundleBranch = "  ";
  b.frames();
  // The item is looked up again after each drawing, so the check reads the state of the latest
  // frame.
  EXPECT_FALSE(b.probe(locales::WorkbenchBundleExportAction())->Enabled) << "a branch scope needs its branch";
  ASSERT_TRUE(b.click(locales::WorkbenchBundleScopeAll()));
  EXPECT_TRUE(b.probe(locales::WorkbenchBundleExportAction())->Enabled);
  b.d().bundleExportOpen = false;

  b.d().bundleImportOpen = true;
  b.d().bundleImportPath = "/x/team.bundle";
  // The task behind the dialog is skipped, so the ref that the inspection would have found is
  // filled in here.
  b.d().bundleImportRefs = {{"refs/heads/main", "a", "branch"}};
  for (const auto& [prefix, ok] : std::vector<std::pair<std::string, bool>>{
           {"team", true}, {"te am", false}, {".team", false}, {"team.LOCK", false}, {std::string(65, 't'), false}}) {
    // The field holds its own text while it has the focus: each prefix comes with a fresh dialog.
    b.d().bundleImportOpen = false;
    // One frame drawn with the dialog closed lets the old field disappear before the next prefix
    // is set.
    b.frames(1);
    b.d().bundleImportOpen = true;
    b.d().bundleImportPrefix = prefix;
    b.frames();
    const ProbeItem* import = b.probe(locales::WorkbenchBundleImportAction());
    ASSERT_TRUE(import);
    EXPECT_EQ(import->Enabled, ok) << prefix;
  }
  b.d().bundleImportOpen = false;

  // Only the skipped list is filled, so one result covers a section that is drawn, one that is
  // left out and the sentence for an empty result that must not appear.
  model::BundleImport r;
  r.Path = "/x/team.bundle";
  r.Skipped = {"refs/remotes/bundle/team/main", "refs/tags/v1"};
  b.d().bundleImportResult = std::make_shared<const model::BundleImport>(r);
  b.d().bundleImportResultOpen = true;
  b.frames();
  EXPECT_TRUE(b.probe("bundle-section:" + locales::WorkbenchBundleSkipped()));
  EXPECT_FALSE(b.probe("bundle-section:" + locales::WorkbenchBundleCreated())) << "empty lists have no section";
  EXPECT_FALSE(b.probe(locales::WorkbenchBundleResultEmpty()));
  // The close button lowers the flag only after the click has gone through the footer, so this
  // also tests that a lone primary button is recognised.
  ASSERT_TRUE(b.click(locales::ActionClose()));
  EXPECT_FALSE(b.d().bundleImportResultOpen);
}

}  // namespace
}  // namespace fq::views::bundle_dialogs_test
