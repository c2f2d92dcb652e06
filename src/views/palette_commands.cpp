// The command palette's table: every command of the window in its group and
// order, what disables it and why, what it runs; the filter, the recent list
// and the theme switch.
#include "locales/catalog_gen.h"
#include "views/app.h"

#include <algorithm>

#include "base/text.h"
#include "pinyin/pinyin.h"
#include "views/catalog.h"
#include "views/format.h"

namespace fq::views {

// The cases follow the same numbering as the unnamed enum below and the display order, so a new
// group has to be added in all of them. A value outside 0 to 6 yields an empty name rather than an
// error.
std::string paletteGroup::label() const {
  switch (value) {
    case 0: return locales::WorkbenchPaletteGroupRepository();
    case 1: return locales::WorkbenchPaletteGroupGit();
    case 2: return locales::WorkbenchPaletteGroupBranch();
    case 3: return locales::WorkbenchPaletteGroupStash();
    case 4: return locales::WorkbenchPaletteGroupView();
    case 5: return locales::WorkbenchPaletteGroupAI();
    case 6: return locales::WorkbenchPaletteGroupPreferences();
    default: return {};
  }
}

// Three tests run in turn: the label by pinyin matching, the group's name the same way, then
// matchOf. Because the group's name counts, typing it finds every command listed under it. matchOf
// is what brings in otherLabels, so a label typed in another language still finds the command. Its
// Loose result also covers no match at all, so only Exact and Prefix may count as a hit here.
bool paletteCommand::matches(const std::string& query) const {
  if (query.empty()) return true;
  return pinyin::Match(label, query) || pinyin::Match(group.label(), query) ||
         matchOf(query) != paletteMatch::Loose;
}

namespace {

// The position of each name is its paletteGroup value, kRepository being 0 and kPreferences 6, so
// reordering them would move commands to other groups. The enum is unscoped so that the names
// convert to the std::uint8_t that add takes.
enum : std::uint8_t { kRepository, kGit, kBranch, kStash, kView, kAI, kPreferences };

// Shortcuts are written with Mac glyphs throughout the table and go through shortcutFor under the
// fixed platform name "windows"; the result becomes the row's hint.
std::string keys(std::initializer_list<const char*> glyphs) {
  std::vector<std::string> k(glyphs.begin(), glyphs.end());
  return shortcutFor("windows", k);
}

// Takes and returns the same reference, so it can wrap a call to add and the result can still be
// passed to disable. It only sets the flag that guards Enter on a loose match; whether the command
// is enabled is untouched.
paletteCommand& changing(paletteCommand& c) {
  c.changesRepository = true;
  return c;
}

// A disabled command runs nothing; `reason` may be empty.
void disable(paletteCommand& c, std::string reason) {
  // Clearing the action is what disables the command, since enabled() looks only at run. A reason
  // alone would leave it runnable.
  c.run = nullptr;
  c.reason = std::move(reason);
}

}  // namespace

// Builds a new table from the window's state at the moment of the call. Conditions are evaluated
// now, and paths are copied into the actions, so a table kept after the state changes shows old
// reasons and acts on old paths. The actions also capture this, so they must not run after the App
// is gone. Entries of one group are not all adjacent, so a reader must go by the group value, not
// by position.
std::vector<paletteCommand> App::paletteCommands() {
  std::vector<paletteCommand> out;
  // Room for the usual table in one allocation, not a limit: a longer table still grows, and
  // growing moves the entries.
  out.reserve(96);
  // Appends an entry and returns a reference into the vector. A later push_back may move the
  // storage, so the reference has to be used up before the next add, which is why the callers
  // below keep it in a small scope.
  auto add = [&out](std::uint8_t group, std::string label, std::string hint, const char* icon,
                    std::function<void()> run) -> paletteCommand& {
    paletteCommand c;
    c.group = paletteGroup{group};
    c.label = std::move(label);
    // Reads c.label, not the parameter, which has just been moved from. This line must therefore
    // stay after the assignment of the label.
    c.otherLabels = msg::Renderings(c.label);
    c.hint = std::move(hint);
    c.icon = icon;
    c.run = std::move(run);
    out.push_back(std::move(c));
    return out.back();
  };

  add(kRepository, locales::WorkbenchOpenRepo(), keys({"⌘", "O"}), "iconFolder", [this] { openRepoDialog(); });
  add(kRepository, locales::WorkbenchClone(), "", "iconDownload", [this] { OpenClone(); });
  // An empty root means that no repository is open. The copy is what the new-window action
  // captures, so it opens the path shown in its hint.
  const std::string root = workbench.gitRepo.Root;
  // Without a window host these entries are left out entirely instead of being shown disabled.
  if (WindowHostAvailable()) {
    add(kRepository, locales::MenuNewWindow(), keys({"⌘", "N"}), "iconPlus", [this] { NewWindow(); });
    add(kRepository, locales::MenuNewWindowWithRepo(), "", "iconFolder", [this] { NewWindowWithRepository(); });
    if (!root.empty())
      add(kRepository, locales::WorkbenchOpenInNewWindow(), root, "iconExternal",
          [this, root] { OpenRepoInNewWindow(root); });
  }
  const std::vector<model::RecentRepo>& recent = workbench.gitRecent;
  // Lists at most the first eight: with 12 recent repositories the loop stops after index 7, with
  // 3 it stops after index 2.
  for (size_t i = 0; i < std::min<size_t>(recent.size(), 8); ++i) {
    const std::string path = recent[i].Path;
    // A name made only of spaces trims to empty, and the label then falls back to the path. The
    // path itself is used untrimmed, both as the hint and for opening.
    const std::string name = base::TrimSpaceCopy(recent[i].Name);
    add(kRepository, locales::WorkbenchOpenRecentRepo(name.empty() ? path : name), path, "iconFolder",
        [this, path] { openRepo(path); });
  }
  // These entries are built for the query as typed now. They bypass add, so otherLabels and the
  // rest stay as the callee set them.
  for (paletteCommand& c : projectPaletteCommands(cmdPalette.paletteQuery)) out.push_back(std::move(c));

  // With no repository open, everything in this block is absent, not disabled.
  if (!root.empty()) {
    const model::Repo& repo = workbench.gitRepo;
    // The status is dereferenced without a test, so it must be set whenever the root is non-empty.
    const model::Worktree& st = *workbench.gitStatus;
    // Either source is enough: the repository record and the status each carry these flags, and
    // one of them being set blocks the command.
    const bool bare = repo.Bare || st.Bare;
    const bool unborn = repo.Unborn || st.Unborn;
    const bool operating = !st.Operation.Kind.empty();
    // Copied so that discard and the three-way view act on the file selected when the table was
    // built.
    const std::string selected = workbench.gitSelectedPath;
    const paletteCounts& n =
        cmdPalette.countsFor(st, stashes.gitStashStagedOnly, stashes.gitStashIncludeUntracked);

    changing(add(kGit, locales::WorkbenchStageAll(), "", "iconCheck", [this] { stageAllChanges(); }));
    {
      paletteCommand& c =
          changing(add(kGit, locales::WorkbenchDiscardUnstaged(), "", "iconTrash",
                       [this] { requestDiscardUnstaged(); }));
      // The first reason that applies wins, so a bare repository that is also unborn shows the
      // bare message.
      if (bare)
        disable(c, locales::ErrorsGitBare());
      else if (unborn)
        disable(c, locales::WorkbenchDiscardUnstagedUnborn());
      else if (n.unstaged == 0)
        disable(c, locales::WorkbenchDiscardUnstagedEmpty());
    }
    {
      paletteCommand& c =
          changing(add(kGit, locales::WorkbenchDiscard(), "", "iconTrash",
                       [this, selected] { requestDiscard(selected); }));
      if (selected.empty()) disable(c, locales::WorkbenchSelectFile());
    }
    {
      // Commit is off only when all three conditions fail. With nothing staged it stays available
      // if everything is to be staged first, or if the last commit is being amended.
      paletteCommand& c =
          changing(add(kGit, locales::WorkbenchCommit(), keys({"⌘", "⏎"}), "iconCheck", [this] { commit(); }));
      // The status's own count, which the commit itself checks.
      if (st.Staged == 0 && !gitStageAll && !workbench.gitAmend) disable(c, locales::WorkbenchNothingStaged());
    }
    {
      // Needs a commit at HEAD and no operation under way. A Head of only spaces trims to empty
      // and counts as no commit.
      paletteCommand& c =
          changing(add(kGit, locales::WorkbenchUndoCommit(), "", "iconUndo",
                       [this] { history.requestUndoCommitHead(); }));
      if (bare)
        disable(c, locales::ErrorsGitBare());
      else if (unborn || base::TrimSpace(st.Head).empty())
        disable(c, locales::WorkbenchUndoCommitUnavailable());
      else if (operating)
        disable(c, locales::WorkbenchOperationBusy());
    }
    changing(add(kGit, locales::WorkbenchFetch(), "", "iconRefresh", [this] { syncFetch(); }));
    changing(add(kGit, locales::WorkbenchFetchTags(), "", "iconRefresh", [this] { fetchTags(); }));
    {
      paletteCommand& c = changing(add(kGit, locales::WorkbenchPull(), "", "iconRefresh", [this] { syncPull(); }));
      if (base::TrimSpace(st.Upstream).empty()) disable(c, locales::WorkbenchNoUpstream());
    }
    const bool noRemotes = remotes.gitRemotes.empty();
    {
      // Unlike Pull, this entry and the next are not marked as changing the repository, so a loose
      // match may run them from Enter. They depend on a remote being configured, not on an
      // upstream.
      paletteCommand& c = add(kGit, locales::WorkbenchPullFrom(), "", "iconRefresh", [this] { openPullFrom(); });
      if (noRemotes) disable(c, locales::WorkbenchNoRemotes());
    }
    {
      paletteCommand& c = add(kGit, locales::WorkbenchPushAs(), "", "iconRefresh", [this] { openPushAs(); });
      if (noRemotes) disable(c, locales::WorkbenchNoRemotes());
    }
    {
      paletteCommand& c =
          add(kGit, locales::WorkbenchPullRequests(), "", "iconCloud", [this] { openPullRequests(); });
      // Without the service the entry stays visible with a reason, unlike the notes export further
      // down, which is dropped.
      if (!services.Forge) disable(c, locales::WorkbenchPullRequestsUnavailable());
    }
    changing(add(kGit, locales::WorkbenchPush(), keys({"⌘", "⇧", "P"}), "iconRefresh", [this] { runPush({}); }));
    changing(add(kGit, locales::WorkbenchForcePush(), "", "iconWarning", [this] { requestForcePush(); }));
    add(kGit, locales::WorkbenchRefresh(), "", "iconRefresh", [this] { refreshGit(); });
    // Without an operation in progress these three are off, with no reason to show.
    if (paletteCommand& c =
            changing(add(kGit, locales::WorkbenchContinue(), "", "iconCheck", [this] { continueOperation(); }));
        !operating)
      disable(c, "");
    // The entry is added whether or not the condition holds, because the call sits in the if's
    // initialiser. That also ends the reference's scope before the next add.
    if (paletteCommand& c =
            changing(add(kGit, locales::WorkbenchOperationSkip(), "", "iconBranch", [this] { skipOperation(); }));
        !operating)
      disable(c, "");
    // Abort only asks for confirmation here, yet it is marked as changing, since the flag covers
    // changes made after a confirmation.
    if (paletteCommand& c = changing(add(kGit, locales::WorkbenchAbort(), "", "iconTrash",
                                [this] { requestConfirm(AbortOperationConfirm{}); }));
        !operating)
      disable(c, "");
    {
      paletteCommand& c = add(kGit, locales::WorkbenchRerereOpen(), "", "iconBranch", [this] { rerere.openRerere(); });
      if (bare) disable(c, locales::ErrorsGitBare());
    }
    {
      paletteCommand& c =
          add(kGit, locales::WorkbenchBisectRunAction(), "", "iconWarning", [this] { openBisectRun(); });
      if (bare) disable(c, locales::ErrorsGitBare());
    }
    {
      paletteCommand& c =
          add(kGit, locales::WorkbenchThreeWay(), "", "iconBranch", [this, selected] { openThreeWay(selected); });
      if (selected.empty()) disable(c, locales::WorkbenchSelectFile());
    }
    changing(add(kGit, locales::WorkbenchApplyPatch(), "", "iconFolder", [this] { ApplyPatch(); }));
    changing(add(kGit, locales::WorkbenchApplyClipboardPatch(), "", "iconFolder",
                 [this] { ApplyPatchFromClipboard(); }));
    changing(add(kGit, locales::WorkbenchApplyMailbox(), "", "iconFolder", [this] { ApplyMailbox(); }));
    add(kGit, locales::WorkbenchExportBundle(), "", "iconDownload", [this] { ExportBundle(); });
    changing(add(kGit, locales::WorkbenchImportBundle(), "", "iconFolder", [this] { ImportBundle(); }));
    {
      paletteCommand& c = changing(add(kGit, locales::WorkbenchCleanUntracked(), "", "iconTrash",
                              [this] { operation.requestCleanUntracked(); }));
      if (n.untracked == 0) disable(c, locales::WorkbenchNoUntracked());
    }
    add(kGit, locales::WorkbenchLFSPatterns(), "", "iconCloud", [this] { lfsPanel.openLFSPatterns(); });
    add(kGit, locales::WorkbenchLFSLocks(), "", "iconCloud", [this] { lfsPanel.openLFSLocks(); });
    changing(add(kGit, locales::WorkbenchUpdateSubmodules(), "", "iconFolder",
                 [this] { submodules.updateSubmodules(); }));

    add(kBranch, locales::WorkbenchCreateBranch(), "", "iconBranch", [this] { branches.openCreateBranchFrom(""); });
    changing(add(kBranch, locales::WorkbenchDeleteMerged(), "", "iconTrash",
                 [this] { requestDeleteMergedBranches(); }));
    add(kBranch, locales::WorkbenchTags(), "", "iconBranch", [this] { openTags(); });
    add(kBranch, locales::WorkbenchRemotes(), "", "iconBranch", [this] { openRemotes(); });
    add(kBranch, locales::WorkbenchReflog(), "", "iconUndo", [this] { reflogPanel.openReflog(); });
    add(kBranch, locales::WorkbenchRewrites(), "", "iconClock", [this] { openRewrites(); });
    add(kBranch, locales::WorkbenchRecovery(), "", "iconUndo", [this] { recoveryPanel.openRecovery(); });
    add(kBranch, locales::WorkbenchWorktrees(), "", "iconFolder", [this] { worktrees.openWorktrees(); });
    add(kBranch, locales::WorkbenchSubmodules(), "", "iconFolder", [this] { submodules.openSubmodules(); });
    add(kBranch, locales::WorkbenchHooks(), "", "iconTerminal", [this] { hooksPanel.openHooks(); });
    add(kBranch, locales::WorkbenchSparseCheckout(), "", "iconFolder", [this] { sparsePanel.openSparseCheckout(); });
    add(kBranch, locales::WorkbenchMaintenance(), "", "iconRefresh", [this] { healthPanel.openMaintenance(); });

    {
      paletteCommand& c = changing(
          add(kStash, locales::WorkbenchStashCreate(), "", "iconFolder", [this] { stashes.createStash(); }));
      if (n.stashable == 0) disable(c, locales::WorkbenchStashNothing());
    }

    add(kView, locales::QuickOpenCommand(), keys({"⌘", "P"}), "iconFile", [this] { quick.openQuickOpen(); });
    // Tab indexes start at 0 while the shortcut digits start at 1, so ⌘1 opens tab 0 and ⌘5 opens
    // tab 4.
    add(kView, locales::WorkbenchFilesTab(), keys({"⌘", "1"}), "iconFolder", [this] { showWorkbenchTab(0); });
    add(kView, locales::WorkbenchChanges(), keys({"⌘", "2"}), "iconDocument", [this] { showWorkbenchTab(1); });
    add(kView, locales::WorkbenchHistory(), keys({"⌘", "3"}), "iconList", [this] { showWorkbenchTab(2); });
    add(kView, locales::WorkbenchBranches(), keys({"⌘", "4"}), "iconBranch", [this] { showWorkbenchTab(3); });
    add(kView, locales::WorkbenchStashes(), keys({"⌘", "5"}), "iconFolder", [this] { showWorkbenchTab(4); });
    // Opens the same tab 0 as the files entry, under its own label and shortcut.
    add(kView, locales::WorkbenchFilesSearchCommand(), keys({"⌘", "⇧", "F"}), "iconFolder",
        [this] { showWorkbenchTab(0); });
    add(kView, locales::WorkbenchGitOutput(), "", "iconList", [this] { outputPanel.openOutput(); });

    changing(add(kAI, locales::WorkbenchAIGenerate(), "", "iconSparkles", [this] { aiPane.requestAICommit(); }));
    add(kAI, locales::WorkbenchReviewChanges(), "", "iconSparkles", [this] { changeReview.openReview(); });
    add(kAI, locales::WorkbenchBranchReview(), "", "iconSparkles", [this] { branchReview.openBranchReview(); });
    add(kAI, locales::WorkbenchAIExplain(), "", "iconSparkles", [this] { aiPane.aiExplain(); });

    // Belongs to the Git group although it is added after the AI entries, and it is listed only
    // when the repository uses LFS.
    if (workbench.lfsUsed) changing(add(kGit, locales::WorkbenchPullLFS(), "", "iconCloud", [this] { pullLFS(); }));
  }

  // From here on the entries do not need an open repository.
  add(kView, locales::NavWorkspace(), "", "iconDatabase", [this] { openWorkspace(); });
  add(kAI, locales::WorkbenchAIRail(), "", "iconSparkles", [this] { aiPane.toggleAIRail(); });
  add(kPreferences, locales::SettingsTitle(), keys({"⌘", ","}), "iconSliders", [this] { settingsWindow.Preferences(); });
  if (services.Notes)
    add(kPreferences, locales::NotesExportCommand(), "", "iconDownload", [this] { ExportNotes(); });
  add(kPreferences, locales::WorkbenchGitConfig(), "", "iconSliders", [this] { configPanel.openGitConfig(); });
  add(kPreferences, locales::WorkbenchNewRepository(), "", "iconFolder", [this] { NewRepository(); });
  add(kPreferences, locales::SettingsLanguage(), "", "iconInfo", [this] { toggleLocale(); });
  add(kPreferences, locales::SettingsTheme(), "", "iconSun", [this] { switchTheme(); });
  return out;
}

void App::switchTheme() {
  // Worked out once and captured by value in both callbacks, so the theme saved and the theme
  // applied are the same.
  const std::string next = nextTheme(settings.Theme);
  updateSettings(
      [next](config::Settings& s) -> Err {
        s.Theme = next;
        return nullptr;
      },
      [this, next](const config::Settings&) {
        // With no host, only the immediate change of appearance is skipped; the setting is still
        // updated.
        if (host) host->ApplyTheme(next);
      });
}

}  // namespace fq::views
