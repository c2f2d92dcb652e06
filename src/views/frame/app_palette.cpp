// The command palette's table: the facts the screens' rules read, the order in
// which the screens are asked for their commands, the frame's own commands,
// the key the table is kept under, and the theme switch.
#include "locales/catalog_gen.h"
#include "views/frame/app.h"

#include <algorithm>

#include "base/text.h"
#include "views/ui/catalog.h"
#include "views/ui/format.h"

namespace fq::views {

namespace {

// The recent repositories the table lists.
constexpr size_t kPaletteRecentRepos = 8;

// Assigns into the string's own storage, so a refill of the same text allocates nothing.
void refillKeyText(std::string& to, std::string_view from) { to.assign(from.data(), from.size()); }

}  // namespace

// Gathers in one key what the table's content depends on, so that paletteTable can compare two
// keys instead of building the table every time. Whatever decides whether a command is offered, or
// what it says, has to be part of this key; otherwise the old table stays in use after that value
// changes.
void App::fillPaletteKey(paletteTableKey& k) {
  const model::Repo& repo = shownState.gitRepo;
  // The status is dereferenced without a test, so gitStatus must point at a status even while no
  // repository is open and Root is empty.
  const model::Worktree& st = *shownState.gitStatus;
  paletteFacts& f = k.facts;
  k.projects = static_cast<bool>(services.Projects);
  // Only the rail's catalogue matches read the query.
  refillKeyText(f.query, k.projects ? std::string_view(cmdPalette.paletteQuery) : std::string_view());
  f.inRepo = !repo.Root.empty();
  // Either source is enough: the repository record and the status each carry the flag, and one of
  // them being set makes the fact true. The unborn flag is joined the same way.
  f.bare = repo.Bare || st.Bare;
  f.unborn = repo.Unborn || st.Unborn;
  f.operating = !st.Operation.Kind.empty();
  refillKeyText(f.head, st.Head);
  refillKeyText(f.upstream, st.Upstream);
  refillKeyText(f.selectedPath, shownState.gitSelectedPath);
  f.hasRemotes = !remotes.gitRemotes.empty();
  f.counts = cmdPalette.countsFor(st, stashes.gitStashStagedOnly, stashes.gitStashIncludeUntracked);
  // The labels go into the table as finished text, so the language belongs to the key.
  refillKeyText(k.language, msg::Language());
  k.windowHost = WindowHostAvailable();
  k.forge = static_cast<bool>(services.Forge);
  k.notes = static_cast<bool>(services.Notes);
  k.projectsVersion = rail.projSnap.Version;
  // The command for opening the repository in a new window carries the root in its closure. Two
  // repositories with equal facts still need separate tables, and the root is what tells them
  // apart.
  refillKeyText(k.root, repo.Root);
  k.stageAll = workbench.gitStageAll;
  k.amend = workbench.gitAmend;
  k.lfsUsed = workbench.lfsUsed;
  k.staged = st.Staged;
  const size_t n = std::min(workbench.gitRecent.size(), kPaletteRecentRepos);
  // Path and name lie side by side in one flat list, the path at the even index and the name at
  // the odd one. Three recent repositories give 6 strings; ten are cut to 8 and give 16. A change
  // of order changes the key too.
  k.recent.resize(2 * n);
  for (size_t i = 0; i < n; ++i) {
    refillKeyText(k.recent[2 * i], workbench.gitRecent[i].Path);
    refillKeyText(k.recent[2 * i + 1], workbench.gitRecent[i].Name);
  }
}

// Builds the table anew: the frame's own commands first, then those of each screen, all through
// one sink. The closures hold this and read the window's state when they run, not when the table
// is built, so the table must not outlive the App.
std::vector<paletteCommand> App::buildPaletteTable(const paletteFacts& facts) {
  PaletteSink sink(facts);
  using S = paletteSlot;
  sink.add(S::OpenRepo, locales::WorkbenchOpenRepo(), paletteKeys({"⌘", "O"}), "iconFolder",
           [this] { welcome.openRepoDialog(); });
  sink.add(S::Clone, locales::WorkbenchClone(), "", "iconDownload", [this] { create.OpenClone(); });
  if (WindowHostAvailable()) {
    sink.add(S::Windows, locales::MenuNewWindow(), paletteKeys({"⌘", "N"}), "iconPlus", [this] { NewWindow(); });
    sink.add(S::Windows, locales::MenuNewWindowWithRepo(), "", "iconFolder", [this] { NewWindowWithRepository(); });
    // The root is copied into the closure, so the command opens the repository it was listed for.
    // The path also stands where other commands show their keys.
    if (const std::string root = shownState.gitRepo.Root; !root.empty())
      sink.add(S::Windows, locales::WorkbenchOpenInNewWindow(), root, "iconExternal",
               [this, root] { OpenRepoInNewWindow(root); });
  }
  if (facts.inRepo) {
    sink.add(S::Tabs, locales::WorkbenchFilesTab(), paletteKeys({"⌘", "1"}), "iconFolder",
             [this] { showWorkbenchTab(WorkbenchTab::Files); });
    sink.add(S::Tabs, locales::WorkbenchChanges(), paletteKeys({"⌘", "2"}), "iconDocument",
             [this] { showWorkbenchTab(WorkbenchTab::Changes); });
    sink.add(S::Tabs, locales::WorkbenchHistory(), paletteKeys({"⌘", "3"}), "iconList",
             [this] { showWorkbenchTab(WorkbenchTab::History); });
    sink.add(S::Tabs, locales::WorkbenchBranches(), paletteKeys({"⌘", "4"}), "iconBranch",
             [this] { showWorkbenchTab(WorkbenchTab::Branches); });
    sink.add(S::Tabs, locales::WorkbenchStashes(), paletteKeys({"⌘", "5"}), "iconFolder",
             [this] { showWorkbenchTab(WorkbenchTab::Stashes); });
    sink.add(S::Tabs, locales::WorkbenchFilesSearchCommand(), paletteKeys({"⌘", "⇧", "F"}), "iconFolder",
             [this] { showWorkbenchTab(WorkbenchTab::Files); });
  }
  sink.add(S::Workspace, locales::NavWorkspace(), "", "iconDatabase", [this] { openWorkspace(); });
  sink.add(S::Settings, locales::SettingsTitle(), paletteKeys({"⌘", ","}), "iconSliders", [this] { settingsWindow.Preferences(); });
  sink.add(S::Language, locales::SettingsLanguage(), "", "iconInfo", [this] { toggleLocale(); });
  sink.add(S::Theme, locales::SettingsTheme(), "", "iconSun", [this] { switchTheme(); });

  // The screens, in the order their places take in the table; where a
  // command lands is its place's, not this order's.
  workbench.paletteCommands(sink);
  rail.paletteCommands(sink);
  history.paletteCommands(sink);
  sync.paletteCommands(sink);
  pullRequests.paletteCommands(sink);
  operation.paletteCommands(sink);
  rerere.paletteCommands(sink);
  bisectRun.paletteCommands(sink);
  threeWay.paletteCommands(sink, conflicts);
  patchActions.paletteCommands(sink);
  bundles.paletteCommands(sink);
  lfsPanel.paletteCommands(sink);
  branches.paletteCommands(sink);
  tags.paletteCommands(sink);
  remotes.paletteCommands(sink);
  reflogPanel.paletteCommands(sink);
  rewriteJournal.paletteCommands(sink);
  recoveryPanel.paletteCommands(sink);
  worktrees.paletteCommands(sink);
  submodules.paletteCommands(sink);
  hooksPanel.paletteCommands(sink);
  sparsePanel.paletteCommands(sink);
  healthPanel.paletteCommands(sink);
  stashes.paletteCommands(sink);
  quick.paletteCommands(sink);
  outputPanel.paletteCommands(sink);
  aiPane.paletteCommands(sink);
  changeReview.paletteCommands(sink);
  branchReview.paletteCommands(sink);
  data.paletteCommands(sink);
  configPanel.paletteCommands(sink);
  create.paletteCommands(sink);
  // The sink gives its table away here, so a new screen has to add its commands above this line.
  return std::move(sink).table();
}

// Returns the table with the number of builds so far. The number rises by one with each rebuild
// and stays the same otherwise, so a caller can notice a new table without comparing its rows.
paletteTableView App::paletteTable() {
  fillPaletteKey(paletteKeyNow_);
  // Before the first build there is no key to compare with, and a fresh key could equal the
  // untouched one. The zero count forces that first build.
  if (paletteTableBuilds == 0 || !(paletteKeyNow_ == paletteKeyBuilt_)) {
    paletteTable_ = buildPaletteTable(paletteKeyNow_.facts);
    // The old key's storage is filled again on the next frame.
    std::swap(paletteKeyNow_, paletteKeyBuilt_);
    ++paletteTableBuilds;
  }
  return {paletteTable_, paletteTableBuilds};
}

// Moves to the theme that follows the current one and saves it. The name is worked out once and
// copied into both closures, so the stored theme and the applied one are the same.
void App::switchTheme() {
  const std::string next = nextTheme(settings.Theme);
  updateSettings(
      [next](config::Settings& s) -> Err {
        s.Theme = next;
        return nullptr;
      },
      [this, next](const config::Settings&) {
        // updateSettings runs this step only after a successful save; when saving fails, the host
        // keeps its present theme.
        if (host) host->ApplyTheme(next);
      });
}

}  // namespace fq::views
