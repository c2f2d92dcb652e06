// One entry of the command palette's table, the places the table lists its
// entries in, and the sink each screen adds its own commands to.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace fq::views {

// The group a command is listed under, in display order.
enum class paletteGroup : std::uint8_t { Repository, Git, Branch, Stash, View, AI, Preferences };
inline constexpr int kPaletteGroups = 7;
// The group's name in the current language.
std::string paletteGroupLabel(paletteGroup g);

// How a command's label answers a typed query, best first.
enum class paletteMatch : std::uint8_t {
  Exact,   // the label in some language, ignoring case, or an empty query
  Prefix,  // the label in some language begins with the query
  Loose,   // only the fuzzy, pinyin or group-name match
  None,    // no match at all
};

struct paletteCommand {
  paletteGroup group = paletteGroup::Repository;
  // Also the command's identity in the recent list.
  std::string label;
  // The label in the catalogue's other languages: typed in full or as a
  // beginning, it finds the command too.
  std::vector<std::string> otherLabels;
  // A shortcut or a folder path, shown at the right of the row.
  std::string hint;
  // Why the command is disabled, shown in place of the hint.
  std::string reason;
  // An icon name of the design system; empty for none.
  std::string icon;
  // A command without an action is disabled.
  std::function<void()> run;
  // Running it changes the repository (directly or after a confirmation), so
  // a loose match alone never runs it from Enter.
  bool changesRepository = false;

  bool enabled() const { return static_cast<bool>(run); }
  // How well a trimmed, lower-cased query names it: the labels first, then
  // the fuzzy and pinyin readings of the label and of its group's name.
  paletteMatch matchOf(const std::string& query) const;
  // The same for a query whose group-name matches are already known: the
  // group's reading is worked out once per query, not once per command.
  paletteMatch matchOf(const std::string& query, bool groupMatches) const;
  bool matches(const std::string& query) const { return matchOf(query) != paletteMatch::None; }
};

// A disabled command runs nothing; `reason` may be empty.
void disablePaletteCommand(paletteCommand& c, std::string reason);

// Where a command sits in the window's table. Each screen adds its commands
// under its own places; the table lists the places in this order whichever
// screen adds first, so the palette's rows keep their order. A place's group
// is given by kPaletteSlotGroups.
enum class paletteSlot : std::uint8_t {
  OpenRepo, Clone, Windows, RecentRepos, Projects,
  // The commands of a shown repository.
  Changes, UndoCommit, Pull, PullRequests, Push, Refresh, Operation, Rerere, Bisect, ThreeWay, Patches, Bundles,
  Clean, LFS, UpdateSubmodules,
  CreateBranch, DeleteMerged, Tags, Remotes, Reflog, Rewrites, Recovery, Worktrees, Submodules, Hooks, Sparse,
  Maintenance,
  Stash,
  QuickOpen, Tabs, Output,
  AICommit, ChangeReview, BranchReview, AIExplain,
  PullLFS,
  // Every window's.
  Workspace, AIRail, Settings, Notes, GitConfig, NewRepository, Language, Theme,
};
inline constexpr int kPaletteSlots = static_cast<int>(paletteSlot::Theme) + 1;
inline constexpr std::array<paletteGroup, kPaletteSlots> kPaletteSlotGroups = [] {
  using G = paletteGroup;
  using S = paletteSlot;
  std::array<G, kPaletteSlots> g{};
  auto set = [&g](S from, S to, G group) {
    for (int i = static_cast<int>(from); i <= static_cast<int>(to); ++i) g[static_cast<size_t>(i)] = group;
  };
  set(S::OpenRepo, S::Projects, G::Repository);
  set(S::Changes, S::UpdateSubmodules, G::Git);
  set(S::CreateBranch, S::Maintenance, G::Branch);
  set(S::Stash, S::Stash, G::Stash);
  set(S::QuickOpen, S::Output, G::View);
  set(S::AICommit, S::AIExplain, G::AI);
  set(S::PullLFS, S::PullLFS, G::Git);
  set(S::Workspace, S::Workspace, G::View);
  set(S::AIRail, S::AIRail, G::AI);
  set(S::Settings, S::Theme, G::Preferences);
  return g;
}();

// What the table's rules count among the status's changes.
struct paletteCounts {
  int unstaged = 0;   // unstaged and not conflicted
  int untracked = 0;
  int stashable = 0;  // what a stash with the stash bar's options would take
  bool operator==(const paletteCounts&) const = default;
};

// What several screens' rules read, gathered once per build of the table.
struct paletteFacts {
  // The raw query: the repository rail lists the catalogue's matches for it.
  std::string query;
  // A repository is shown; the commands of one exist only then.
  bool inRepo = false;
  bool bare = false, unborn = false;
  bool operating = false;  // a merge, rebase, cherry-pick, revert or bisect in progress
  std::string head, upstream;
  std::string selectedPath;  // the workbench's selected change
  bool hasRemotes = false;
  paletteCounts counts;
  bool operator==(const paletteFacts&) const = default;
};

// Collects the commands of one build of the table, each under its place.
class PaletteSink {
 public:
  explicit PaletteSink(paletteFacts facts) : facts_(std::move(facts)) {}
  const paletteFacts& facts() const { return facts_; }
  // Adds a command at the end of its place; its labels in the catalogue's
  // other languages are looked up here, once per build.
  paletteCommand& add(paletteSlot slot, std::string label, std::string hint, const char* icon,
                      std::function<void()> run);
  // The same for a command that changes the repository.
  paletteCommand& addChanging(paletteSlot slot, std::string label, std::string hint, const char* icon,
                              std::function<void()> run);
  // A command its screen made whole; only its group is set here.
  void put(paletteSlot slot, paletteCommand c);
  // The table: the places in order, each in the order its commands came.
  std::vector<paletteCommand> table() &&;

 private:
  paletteFacts facts_;
  std::array<std::vector<paletteCommand>, kPaletteSlots> slots_;
};

// A shortcut as the palette's hint shows it, from its glyphs ("⌘", "O").
std::string paletteKeys(std::initializer_list<const char*> glyphs);

}  // namespace fq::views
