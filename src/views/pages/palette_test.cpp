// The command palette: row layout, recent picks and selection moves as
// tables; the command table over window states; every command reaching its
// opener; the recent list; the dialog's keys in a headless frame.
#include "views/pages/palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/frame/testbench.h"
#include "views/ui/widgets.h"

namespace fq::views {
namespace {

using testing::AppBench;
using testing::OpeningGit;
using testing::TestWindowHost;
using testing::Windowed;

// Untracked files are passed here with unstaged set as well, so they count as unstaged too:
// change("n", false, true, true) adds one to both counts. A conflict likewise carries both staged
// and unstaged, yet the counting rules leave it out.
model::Change change(const std::string& path, bool staged, bool unstaged, bool untracked = false,
                     bool conflict = false) {
  model::Change c;
  c.Path = path;
  c.Staged = staged;
  c.Unstaged = unstaged;
  c.Untracked = untracked;
  c.Conflict = conflict;
  return c;
}

// With no name the palette falls back to the path, so recentRepo("/p/b") is expected as "Open
// recent: /p/b", while a name such as " A " is shown trimmed.
model::RecentRepo recentRepo(const std::string& path, const std::string& name = "") {
  model::RecentRepo r;
  r.Path = path;
  r.Name = name;
  return r;
}

model::Remote remote(const std::string& name) {
  model::Remote r;
  r.Name = name;
  return r;
}

model::Branch branch(const std::string& name) {
  model::Branch b;
  b.Name = name;
  return b;
}

// A command is enabled by having something to run. With enabled false, run stays empty and so does
// reason, and tests that need a reason set it on the result.
paletteCommand cmd(paletteGroup group, const std::string& label, bool enabled = true) {
  paletteCommand c;
  c.group = group;
  c.label = label;
  if (enabled) c.run = [] {};
  return c;
}

// Rows as text: "#Header" for a header row, the label for a command row.
std::vector<std::string> shape(const std::vector<paletteRow>& rows) {
  std::vector<std::string> out;
  for (const paletteRow& r : rows) out.push_back(r.isHeader() ? "#" + r.header : r.cmd.label);
  return out;
}

// Keeps table order and duplicates, so one comparison checks both which commands are there and
// where they stand.
std::vector<std::string> labels(const std::vector<paletteCommand>& cmds) {
  std::vector<std::string> out;
  for (const paletteCommand& c : cmds) out.push_back(c.label);
  return out;
}

// The recent labels drive the walk, not the table: the result follows the order of recent, and a
// label that the table doesn't have leaves no gap. Labels are looked up exactly as stored.
TEST(RecentPaletteCommands, Table) {
  using V = std::vector<std::string>;
  const std::vector<paletteCommand> cmds = {cmd(paletteGroup::Git, "Fetch"), cmd(paletteGroup::Git, "Pull"),
                                            cmd(paletteGroup::View, "Files"), cmd(paletteGroup::Preferences, "Theme")};
  struct Case {
    const char* name;
    V recent;
    int limit;
    V want;
  } cases[] = {
      {"stored order", {"Theme", "Fetch"}, 5, {"Theme", "Fetch"}},
      {"unknown labels are passed over", {"Gone", "Pull"}, 5, {"Pull"}},
      {"a label named twice is taken once", {"Pull", "Pull", "Files"}, 5, {"Pull", "Files"}},
      {"the limit stops the walk", {"Fetch", "Pull", "Files"}, 2, {"Fetch", "Pull"}},
      {"no limit, no picks", {"Fetch"}, 0, {}},
      {"a negative limit, no picks", {"Fetch"}, -1, {}},
      {"no recent labels", {}, 5, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(labels(recentPaletteCommands(cmds, c.recent, c.limit)), c.want) << c.name;
  EXPECT_TRUE(recentPaletteCommands({}, {"Fetch"}, 5).empty());

  // Of commands sharing a label, the last in table order is the one picked.
  std::vector<paletteCommand> twins = {cmd(paletteGroup::Repository, "Same"), cmd(paletteGroup::Git, "Same", false)};
  // The label can't tell the twins apart, so the reason marks the second one. It is also the
  // disabled one, which shows that an enabled twin earlier in the table is not preferred.
  twins[1].reason = "second";
  const auto picked = recentPaletteCommands(twins, {"Same"}, 5);
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0].reason, "second");
  EXPECT_EQ(picked[0].group, paletteGroup::Git);
}

TEST(LayoutPaletteRows, Table) {
  using V = std::vector<std::string>;
  // Header rows are compared as English text, so the catalogue is loaded before anything is laid
  // out.
  testing::LoadCatalogue();
  std::vector<paletteCommand> cmds = {cmd(paletteGroup::Repository, "Open Repository…"),
                                      cmd(paletteGroup::Git, "Fetch"),
                                      cmd(paletteGroup::Git, "Pull"),
                                      cmd(paletteGroup::Branch, "Tags"),
                                      cmd(paletteGroup::View, "Files"),
                                      cmd(paletteGroup::Preferences, "Theme")};
  // A later command under the same label as a recent one is not shown again either.
  cmds.push_back(cmd(paletteGroup::View, "Fetch"));
  // The query decides the form of the result. An empty one gives Recent and then the groups in
  // fixed order, any other drops Recent and keeps only the matching commands, and a header appears
  // only above at least one command.
  struct Case {
    const char* name;
    V recent;
    std::string query;
    V want;
  } cases[] = {
      {"groups in order, empty groups without header",
       {},
       "",
       {"#Repository", "Open Repository…", "#Git", "Fetch", "Pull", "#Branch", "Tags", "#View", "Files", "Fetch",
        "#Preferences", "Theme"}},
      {"recent first, its labels left out of the groups",
       {"Theme", "Fetch", "Gone"},
       "",
       {"#Recent", "Theme", "Fetch", "#Repository", "Open Repository…", "#Git", "Pull", "#Branch", "Tags", "#View",
        "Files"}},
      {"a query has no recent section", {"Theme"}, "pu", {"#Git", "Pull"}},
      {"the query is trimmed and lower-cased", {}, "  TAGS ", {"#Branch", "Tags"}},
      {"a group's name lists its commands", {}, "git", {"#Git", "Fetch", "Pull"}},
      {"no match, no rows", {"Theme"}, "zzz", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(shape(layoutPaletteRows(cmds, c.recent, c.query)), c.want) << c.name;

  // At most five recent commands, newest first.
  std::vector<paletteCommand> many;
  // The recent list runs against the table: the table holds c0 to c6 and recent holds c6 down to
  // c0, so an order taken from the table by mistake would show.
  V recent;
  for (int i = 0; i < 7; ++i) {
    many.push_back(cmd(paletteGroup::Git, "c" + std::to_string(i)));
    recent.push_back("c" + std::to_string(6 - i));
  }
  const V rows = shape(layoutPaletteRows(many, recent, ""));
  // c1 and c0 are recent labels too, but they fall past the limit of five and so stay in their
  // group. That makes 1 header, 5 recent, 1 header and 2 commands, the nine rows compared here.
  EXPECT_EQ(V(rows.begin(), rows.begin() + 9), (V{"#Recent", "c6", "c5", "c4", "c3", "c2", "#Git", "c0", "c1"}));

  // A recent command that is disabled now shows under Recent with its reason.
  std::vector<paletteCommand> off = {cmd(paletteGroup::Git, "Pull", false)};
  off[0].reason = "no upstream";
  // Being disabled doesn't drop a command from Recent. It moves there with its reason, and as it
  // was the only Git command, no Git header is left: two rows in all.
  const auto laid = layoutPaletteRows(off, {"Pull"}, "");
  ASSERT_EQ(laid.size(), 2u);
  EXPECT_EQ(laid[0].header, "Recent");
  EXPECT_FALSE(laid[1].cmd.enabled());
  EXPECT_EQ(laid[1].cmd.reason, "no upstream");
}

// A query ranks each command as exact, prefix or loose. Better ranks come first inside a group,
// and a group moves ahead of others by its best command. Equal ranks keep table order.
TEST(LayoutPaletteRows, WhatWasTypedLeads) {
  using V = std::vector<std::string>;
  testing::LoadCatalogue();
  // otherLabels holds the same command's name in another language, so a user of the Chinese window
  // can still type the English one. The command is taken by value, so the caller's copy is not
  // changed.
  auto other = [](paletteCommand c, std::string label) {
    c.otherLabels = {std::move(label)};
    return c;
  };
  // Table order puts the loose matches first, as the window's table does.
  const std::vector<paletteCommand> cmds = {cmd(paletteGroup::Git, "Fetch tags"), cmd(paletteGroup::Git, "Fetch"),
                                            cmd(paletteGroup::Git, "Update submodules"),
                                            cmd(paletteGroup::Branch, "Tags"), cmd(paletteGroup::Branch, "Submodules")};
  // The other language's label counts only when it is typed whole or from its beginning. "tags"
  // therefore finds 标签 by its "Tags", but not 获取标签, whose "Fetch tags" merely contains it.
  const std::vector<paletteCommand> chinese = {other(cmd(paletteGroup::Git, "获取标签"), "Fetch tags"),
                                               other(cmd(paletteGroup::Branch, "标签"), "Tags")};
  // The table is held by reference, so both tables must outlive the cases. In the last case both
  // labels contain the reading "biaoqian"; although it covers all of 标签, it ranks as loose, and so
  // table order decides and Git comes first.
  struct Case {
    const char* name;
    const std::vector<paletteCommand>& table;
    std::string query;
    V want;
  } cases[] = {
      {"an exact label leads, its group with it", cmds, "Tags", {"#Branch", "Tags", "#Git", "Fetch tags"}},
      {"in any letter case", cmds, " tAGS ", {"#Branch", "Tags", "#Git", "Fetch tags"}},
      {"a longer label", cmds, "submodules", {"#Branch", "Submodules", "#Git", "Update submodules"}},
      {"a beginning before a loose match", cmds, "sub", {"#Branch", "Submodules", "#Git", "Update submodules"}},
      {"exact before prefix inside a group", cmds, "fetch", {"#Git", "Fetch", "Fetch tags"}},
      {"loose matches keep table order", cmds, "ags", {"#Git", "Fetch tags", "#Branch", "Tags"}},
      {"the other language's label, exact", chinese, "tags", {"#Branch", "标签"}},
      {"the other language's label, its beginning", chinese, "Fetch t", {"#Git", "获取标签"}},
      {"the shown label's readings still match", chinese, "biaoqian", {"#Git", "获取标签", "#Branch", "标签"}},
  };
  for (const Case& c : cases) EXPECT_EQ(shape(layoutPaletteRows(c.table, {}, c.query)), c.want) << c.name;

  // The rows are #Branch, Tags, #Git, Fetch tags, so the commands stand at 1 and 3. Each row
  // carries its own rank, which the Enter rule reads later.
  const std::vector<paletteRow> rows = layoutPaletteRows(cmds, {}, "tags");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1].match, paletteMatch::Exact);
  EXPECT_EQ(rows[3].match, paletteMatch::Loose);
  EXPECT_EQ(layoutPaletteRows(cmds, {}, "fetch t")[1].match, paletteMatch::Prefix);
}

// Enter runs an enabled command at once unless three things hold together: it changes the
// repository, the query reached it only loosely, and the user hasn't moved to it. This keeps a
// half-typed query from starting work on the repository.
TEST(PaletteEnterRuns, LooseMatchOfARepositoryChangeWaitsForAMove) {
  struct Case {
    bool changes;
    paletteMatch match;
    bool moved, enabled, runs;
  } cases[] = {
      {true, paletteMatch::Exact, false, true, true},    {true, paletteMatch::Prefix, false, true, true},
      {true, paletteMatch::Loose, false, true, false},   {true, paletteMatch::Loose, true, true, true},
      {false, paletteMatch::Loose, false, true, true},   {true, paletteMatch::Exact, true, false, false},
  };
  for (const Case& c : cases) {
    // The row is built by hand with an empty header, which makes it a command row.
    // changesRepository is set afterwards because cmd() doesn't take it.
    paletteRow row{"", cmd(paletteGroup::Git, "x", c.enabled), c.match};
    row.cmd.changesRepository = c.changes;
    EXPECT_EQ(paletteEnterRuns(row, c.moved), c.runs)
        << c.changes << " " << static_cast<int>(c.match) << " " << c.moved << " " << c.enabled;
  }
  // Having moved doesn't make a header runnable, although moved is true here.
  EXPECT_FALSE(paletteEnterRuns(paletteRow{"Git", {}}, true)) << "a header";
}

// The note mirrors the Enter rule. Where Enter would wait, the row says Twice before the first
// press and Again once armed; where Enter would run at once or could never run, it says nothing.
TEST(PaletteEnterRuns, TheSelectedRowSaysWhatEnterWaitsFor) {
  struct Case {
    const char* what;
    bool changes;
    paletteMatch match;
    bool moved, armed, enabled;
    paletteEnterNote want;
  } cases[] = {
      {"a loose repository change", true, paletteMatch::Loose, false, false, true, paletteEnterNote::Twice},
      {"after its first Enter", true, paletteMatch::Loose, false, true, true, paletteEnterNote::Again},
      {"moved to by the arrows", true, paletteMatch::Loose, true, false, true, paletteEnterNote::None},
      {"an exact repository change", true, paletteMatch::Exact, false, false, true, paletteEnterNote::None},
      {"a loose look that changes nothing", false, paletteMatch::Loose, false, false, true, paletteEnterNote::None},
      {"a disabled command", true, paletteMatch::Loose, false, false, false, paletteEnterNote::None},
  };
  for (const Case& c : cases) {
    paletteRow row{"", cmd(paletteGroup::Git, "x", c.enabled), c.match};
    row.cmd.changesRepository = c.changes;
    EXPECT_EQ(paletteEnterNoteFor(row, c.moved, c.armed), c.want) << c.what;
  }
  // Armed is true here, so a leftover first Enter must not put a note on a header.
  EXPECT_EQ(paletteEnterNoteFor(paletteRow{"Git", {}}, false, true), paletteEnterNote::None) << "a header";
}

// Two rules share these rows. Snapping puts an index on a command row, and moving snaps first and
// then steps from command to command, passing over headers.
TEST(PaletteSelection, SnapAndMove) {
  // h c c h c
  const std::vector<paletteRow> rows = {{"A", {}},
                                        {"", cmd(paletteGroup::Git, "a")},
                                        {"", cmd(paletteGroup::Git, "b")},
                                        {"B", {}},
                                        {"", cmd(paletteGroup::Branch, "c")}};
  const std::vector<paletteRow> headersOnly = {{"A", {}}, {"B", {}}};
  const std::vector<paletteRow> headerLast = {{"", cmd(paletteGroup::Git, "a")}, {"A", {}}};
  // Snapping looks forward from the index, so 3 on header B becomes 4. An index outside the rows
  // starts from the first command, and a trailing header with nothing after it goes back to one
  // before. With no command at all the result is 0.
  struct Snap {
    const std::vector<paletteRow>* rows;
    int from, want;
  } snaps[] = {
      {&rows, 0, 1},       {&rows, 3, 4},       {&rows, 2, 2},        {&rows, -1, 1},
      {&rows, 9, 1},       {&headerLast, 1, 0}, {&headersOnly, 1, 0}, {&headersOnly, 5, 0},
  };
  for (const Snap& s : snaps) {
    int sel = s.from;
    snapPaletteSelection(sel, *s.rows);
    EXPECT_EQ(sel, s.want) << "snap from " << s.from;
  }
  // An empty list also gives 0, so 0 doesn't prove that there is a row: code that uses the
  // selection must still check the bounds.
  int none = 3;
  snapPaletteSelection(none, {});
  EXPECT_EQ(none, 0);

  // Steps count commands, not rows. From 2 one step lands on 4, as row 3 is a header. From 0 one
  // step lands on 2, because the snap to 1 comes before the step.
  struct Move {
    int from, steps, want;
  } moves[] = {
      {1, 1, 2},  {2, 1, 4},  {4, 1, 4},   // over the header, then stuck at the end
      {4, -1, 2}, {1, -1, 1},              // back over the header, stuck at the start
      {0, 0, 1},  {3, 0, 4},               // no steps only snaps
      {1, 5, 4},  {4, -9, 1},              // many steps stop at the ends, no wrap
      {0, 1, 2},                           // snapping comes first
  };
  for (const Move& m : moves) {
    int sel = m.from;
    // The new selection is both returned and written back through the reference, and the two must
    // agree, so each is checked.
    EXPECT_EQ(movePaletteRowSelection(sel, rows, m.steps), m.want) << m.from << " by " << m.steps;
    EXPECT_EQ(sel, m.want);
  }
  int empty = 4;
  EXPECT_EQ(movePaletteRowSelection(empty, {}, 1), 0);
}

TEST(PaletteGeometry, ListHeightAndPanel) {
  std::vector<paletteRow> small = {{"A", {}}, {"", cmd(paletteGroup::Git, "a")}, {"", cmd(paletteGroup::Git, "b")}};
  // A header takes 22 and a command 36, with 12 added once for the list: 22 + 2 * 36 + 12 = 106.
  EXPECT_EQ(paletteListHeight(small), 22 + 72 + 12);
  std::vector<paletteRow> big;
  for (int h = 0; h < 3; ++h) {
    big.push_back({"H" + std::to_string(h), {}});
    // Four commands under the first header and three under each of the others make ten. With three
    // headers that is 3 * 22 + 10 * 36 + 12 = 438, well over the limit of 340.
    for (int i = 0; i < (h == 0 ? 4 : 3); ++i) big.push_back({"", cmd(paletteGroup::Git, "x")});
  }
  EXPECT_EQ(paletteListHeight(big), 340);  // 438 by its rows
  // The fixed 12 stays even when there are no rows.
  EXPECT_EQ(paletteListHeight({}), 12);

  // The width is 86% of the window, at most 560. The left edge centres a panel of the full 560 and
  // never goes below 16. At 600 the width is 516 but left is (600 - 560) / 2 = 20; at 400 the
  // centred edge would be -80, so 16 holds.
  struct Case {
    float window, left, width;
  } cases[] = {{1280, 360, 560}, {651, 45.5f, 559.86f}, {600, 20, 516}, {400, 16, 344}};
  for (const Case& c : cases) {
    const auto [left, width] = palettePanelBox(c.window);
    EXPECT_FLOAT_EQ(left, c.left) << c.window;
    EXPECT_NEAR(width, c.width, 0.01) << c.window;
  }
}

// Stashable depends on two options. By default tracked changes count, include-untracked adds the
// untracked files, and staged-only narrows the count to staged changes and overrides
// include-untracked.
TEST(PaletteCounts, StatusAndStashOptions) {
  model::Change staged = change("s", true, false);
  model::Change unstaged = change("u", false, true);
  model::Change untracked = change("n", false, true, true);
  // The conflict is flagged staged and unstaged, so a count that looked at those flags alone would
  // take it in. The cases expect it in none of the three numbers.
  model::Change conflict = change("c", true, true, false, true);
  struct Case {
    const char* name;
    std::vector<model::Change> changes;
    bool stagedOnly, includeUntracked;
    int unstaged, untracked, stashable;
  } cases[] = {
      {"tracked changes stash", {staged, unstaged, untracked, conflict}, false, false, 2, 1, 2},
      {"include untracked", {staged, unstaged, untracked}, false, true, 2, 1, 3},
      {"staged only", {staged, unstaged, untracked}, true, false, 2, 1, 1},
      {"staged only, only unstaged", {unstaged, untracked}, true, true, 2, 1, 0},
      {"include untracked, only untracked", {untracked}, false, true, 1, 1, 1},
      {"a conflict counts nowhere", {conflict}, false, true, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // In the first case u and n are unstaged, which gives 2, n alone is untracked, and s and u can
    // be stashed. Turning on include-untracked adds n and makes that 3.
    const paletteCounts n = countPaletteChanges(c.changes, c.stagedOnly, c.includeUntracked);
    EXPECT_EQ(n.unstaged, c.unstaged) << c.name;
    EXPECT_EQ(n.untracked, c.untracked) << c.name;
    EXPECT_EQ(n.stashable, c.stashable) << c.name;
  }
}

// ---- the table over window states ----

template <class Host = testing::TestHost>
struct PaletteBench : AppBench<OpeningGit, Host> {
  // A forge service that is merely present is enough to enable "Pull requests…"; the case that
  // sets it to null gets the unavailable reason instead. The base depends on a template parameter,
  // so its members need this-> throughout.
  PaletteBench() { this->app->services.Forge = std::make_shared<ports::ForgeAPI>(); }
  // Stands the window in a repository with `st` as its status.
  void inRepo(model::Worktree st, const std::string& root = "/r") {
    this->standIn(root);
    // The status must name the repository the window stands in, so its id is set to the same root
    // whatever the caller passed.
    st.RepoID = root;
    this->app->shown().gitOpening = false;
    // Clears what an earlier command may have left running, because this is called again and again
    // on one window and each run should start from the same state.
    this->app->workbench.gitBatchOp.clear();
    this->app->shown().gitRepo.GitDir = root + "/.git";
    // Branch, Bare and Unborn live in both the repository and the status. They are copied from st
    // so the two agree, and they must be read before st is moved away at the end.
    this->app->shown().gitRepo.Branch = st.Branch;
    this->app->shown().gitRepo.Bare = st.Bare;
    this->app->shown().gitRepo.Unborn = st.Unborn;
    this->app->shown().gitStatus = std::move(st);
  }
  // The table is copied into cmds and the pointer leads into that copy, so it survives a rebuild
  // of the window's table but not the next call of find. Use one result before asking for another.
  const paletteCommand* find(const std::string& label) {
    cmds = this->app->paletteTable().commands;
    for (const paletteCommand& c : cmds)
      if (c.label == label) return &c;
    return nullptr;
  }
  std::vector<paletteCommand> cmds;
};

// A status where every rule of the table lets its command run.
model::Worktree busyStatus() {
  model::Worktree w;
  w.Branch = "main";
  w.Upstream = "origin/main";
  w.Head = "c0ffee";
  // The staged file comes first on purpose: tests drop it with erase(begin()) to get a status with
  // nothing staged. Unstaged is 2 because the untracked file counts as unstaged as well.
  w.Changes = {change("s.txt", true, false, false, false), change("u.txt", false, true, false, false),
               change("n.txt", false, true, true, false)};
  w.Staged = 1;
  w.Unstaged = 2;
  return w;
}

// What disables a command: "" for enabled, "-" for disabled without a reason, else the reason.
std::string stateOf(const paletteCommand* c) {
  // A missing command and a disabled one are different results, so a null pointer gets its own
  // word instead of being taken for disabled.
  if (!c) return "absent";
  if (c->enabled()) return "";
  return c->reason.empty() ? "-" : c->reason;
}

// Without a repository the table holds the openers, the recent repositories and the seven globals.
// A host that can open windows adds two more commands, and a third once a repository is shown.
TEST(PaletteCommands, WithoutRepositoryOnlyTheOpenersAndGlobals) {
  using V = std::vector<std::string>;
  const V globals = {"Workspace", "AI review", "Settings", "Git config", "New Repository…", "Language", "Theme"};
  {
    PaletteBench<> b;
    b.app->workbench.gitRecent = {recentRepo("/p/a", " A "), recentRepo("/p/b")};
    V want = {"Open Repository…", "Clone repository", "Open recent: A", "Open recent: /p/b"};
    want.insert(want.end(), globals.begin(), globals.end());
    EXPECT_EQ(labels(b.app->paletteTable().commands), want);
    EXPECT_EQ(b.find("Open recent: /p/b")->hint, "/p/b");
    EXPECT_EQ(b.find("Open Repository…")->hint, "Ctrl+O");
  }
  {
    // This host can open windows, which is what brings in the window commands. Its recent list is
    // empty, so no "Open recent" rows stand between them and the globals.
    PaletteBench<TestWindowHost> b;
    V want = {"Open Repository…", "Clone repository", "New Window", "New Window with Repository…"};
    want.insert(want.end(), globals.begin(), globals.end());
    EXPECT_EQ(labels(b.app->paletteTable().commands), want);
    EXPECT_EQ(b.find("New Window")->hint, "Ctrl+N");
    b.inRepo(busyStatus());
    const paletteCommand* own = b.find("Open in New Window");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->hint, "/r");
    // Counted from 0: two openers, then New Window and New Window with Repository… at 2 and 3,
    // then this one at 4. The list read here is the copy that find has just made.
    EXPECT_EQ(b.cmds[4].label, "Open in New Window") << "after the two window commands";
  }
  // The recent repositories stop at 8.
  PaletteBench<> b;
  for (int i = 0; i < 11; ++i) b.app->workbench.gitRecent.push_back(recentRepo("/p/" + std::to_string(i)));
  const auto cmds = b.app->paletteTable().commands;
  // rfind with position 0 matches only at the start of the label, so this counts the labels that
  // begin with the prefix. Eleven were added and eight are listed.
  EXPECT_EQ(std::count_if(cmds.begin(), cmds.end(),
                          [](const paletteCommand& c) { return c.label.rfind("Open recent: ", 0) == 0; }),
            8);
}

// The sizes and positions pin the table's outline: a command added to it or removed changes the
// totals here and the index of the last repository command.
TEST(PaletteCommands, OpenRepositoryTableAndLFS) {
  PaletteBench<> b;
  b.inRepo(busyStatus());
  auto cmds = b.app->paletteTable().commands;
  // Two openers, 54 repository commands, 7 globals.
  EXPECT_EQ(cmds.size(), 2u + 54 + 7);
  for (const paletteCommand& c : cmds) {
    EXPECT_FALSE(c.icon.empty()) << c.label;
    EXPECT_FALSE(c.label.empty());
  }
  // The repository commands start at index 2, after the two openers, and 54 of them end at 2 + 53.
  // The globals follow.
  EXPECT_EQ(cmds[2].label, "Stage all");
  EXPECT_EQ(cmds[2 + 53].label, "Explain");
  EXPECT_EQ(b.find("Pull LFS objects"), nullptr);
  // Fetch is listed with an empty hint to assert that it has no shortcut. Each label must be in
  // the table, as the result of find is used without a null check.
  const std::map<std::string, std::string> hints = {
      {"Commit", "Ctrl+Enter"}, {"Push", "Ctrl+Shift+P"}, {"Quick open file", "Ctrl+P"},
      {"Files", "Ctrl+1"},      {"Stashes", "Ctrl+5"},    {"Search file contents", "Ctrl+Shift+F"},
      {"Settings", "Ctrl+,"},   {"Fetch", ""}};
  for (const auto& [label, hint] : hints) EXPECT_EQ(b.find(label)->hint, hint) << label;

  b.app->workbench.lfsUsed = true;
  cmds = b.app->paletteTable().commands;
  ASSERT_EQ(cmds.size(), 2u + 55 + 7);
  EXPECT_EQ(cmds[2 + 54].label, "Pull LFS objects");
  EXPECT_EQ(cmds[2 + 54].group, paletteGroup::Git);
  // Laid out, it closes the Git group.
  const auto rows = shape(layoutPaletteRows(cmds, {}, ""));
  // In the table the LFS command comes after commands of other groups. The layout goes by group
  // and not by position, so it has to appear directly before the Branch header.
  const auto branch = std::find(rows.begin(), rows.end(), "#Branch");
  ASSERT_NE(branch, rows.end());
  EXPECT_EQ(*(branch - 1), "Pull LFS objects");
}

// Each case edits a window in which nearly everything is possible and names only the commands its
// edit concerns; labels left out are not checked.
TEST(PaletteCommands, DisabledRulesByWindowState) {
  const std::string bare = locales::ErrorsGitBare();
  struct Case {
    const char* name;
    std::function<void(model::Worktree&, App&)> setup;
    std::map<std::string, std::string> want;  // label: "" enabled, "-" no reason, else the reason
  } cases[] = {
      {"everything possible",
       [](model::Worktree&, App&) {},
       {{"Discard unstaged changes", ""}, {"Discard changes", ""}, {"Commit", ""}, {"Undo", ""}, {"Pull", ""},
        {"Pull from remote…", ""}, {"Push current branch as…", ""}, {"Pull requests…", ""}, {"Continue", "-"},
        {"Skip step", "-"}, {"Abort", "-"}, {"Recorded resolutions", ""}, {"Automated bisect…", ""},
        {"Three-way editor", ""}, {"Clean untracked…", ""}, {"Stash changes", ""}}},
      {"bare",
       [](model::Worktree& w, App&) {
         w.Bare = true;
         // With no changes left, "Discard unstaged changes" would have a reason of its own. The
         // case expects the bare repository's reason instead, which shows that it is given first.
         w.Changes.clear();
       },
       {{"Discard unstaged changes", bare}, {"Undo", bare}, {"Recorded resolutions", bare},
        {"Automated bisect…", bare}, {"Stage all", ""}, {"Fetch", ""}}},
      {"unborn",
       [](model::Worktree& w, App&) {
         w.Unborn = true;
         w.Head.clear();
       },
       {{"Undo", "No commit to undo"},
        {"Discard unstaged changes", "Discarding unstaged changes needs at least one commit."}}},
      {"an empty head alone", [](model::Worktree& w, App&) { w.Head = "  "; }, {{"Undo", "No commit to undo"}}},
      {"an operation in progress",
       [](model::Worktree& w, App&) { w.Operation.Kind = "rebase"; },
       {{"Undo", "Finish or abort the current operation first"}, {"Continue", ""}, {"Skip step", ""}, {"Abort", ""}}},
      {"nothing selected, no upstream, no remotes, no forge",
       [](model::Worktree& w, App& a) {
         // A single space stands for no upstream: blank text is treated like empty text, as with
         // the blank head in the case above.
         w.Upstream = " ";
         a.shown().gitSelectedPath.clear();
         a.remotes.gitRemotes.clear();
         a.services.Forge = nullptr;
       },
       {{"Discard changes", "Select a file to review its diff."},
        {"Three-way editor", "Select a file to review its diff."},
        {"Pull", "This branch has no upstream. Push it first to set one."},
        {"Pull from remote…", "No remotes"},
        {"Push current branch as…", "No remotes"},
        {"Pull requests…", "The forge service is unavailable."}}},
      {"only unstaged and untracked: nothing staged",
       [](model::Worktree& w, App&) {
         // The first change is the staged s.txt. Both the list and the Staged count are changed,
         // so the status stays consistent with itself.
         w.Changes.erase(w.Changes.begin());
         w.Staged = 0;
       },
       {{"Commit", "Stage something before committing."}}},
      {"nothing staged, stage-all on",
       [](model::Worktree& w, App& a) {
         w.Changes.erase(w.Changes.begin());
         w.Staged = 0;
         // Stage-all lifts the need for something staged, because the commit will take the
         // unstaged changes. Amend does the same in the next case, where the last commit gives it
         // something to work on.
         a.workbench.gitStageAll = true;
       },
       {{"Commit", ""}}},
      {"nothing staged, amend on",
       [](model::Worktree& w, App& a) {
         w.Changes.erase(w.Changes.begin());
         w.Staged = 0;
         a.workbench.gitAmend = true;
       },
       {{"Commit", ""}}},
      {"only a conflict",
       [](model::Worktree& w, App&) {
         // The conflict has both flags set but counts as neither unstaged, untracked nor
         // stashable, so all three commands are disabled, each with its own reason.
         w.Changes = {change("c", true, true, false, true)};
       },
       {{"Discard unstaged changes", "No unstaged changes to discard."},
        {"Clean untracked…", "No untracked files"},
        {"Stash changes", "Nothing to stash with the current options."}}},
      {"staged only with only unstaged changes",
       [](model::Worktree& w, App& a) {
         // Only the list is shortened here and Staged stays 1, so the expected reason rests on the
         // changes themselves and not on that count.
         w.Changes.erase(w.Changes.begin());
         a.stashes.gitStashStagedOnly = true;
       },
       {{"Stash changes", "Nothing to stash with the current options."}}},
      {"include untracked with only untracked files",
       [](model::Worktree& w, App& a) {
         w.Changes = {change("n", false, true, true, false)};
         a.stashes.gitStashIncludeUntracked = true;
       },
       {{"Stash changes", ""}}},
      {"only untracked files, untracked left out",
       [](model::Worktree& w, App&) { w.Changes = {change("n", false, true, true, false)}; },
       {{"Stash changes", "Nothing to stash with the current options."}}},
  };
  for (const Case& c : cases) {
    // A new window for each case keeps options such as amend or staged-only from reaching the next
    // one.
    PaletteBench<> b;
    b.app->shown().gitSelectedPath = "u.txt";
    b.app->remotes.gitRemotes = {remote("origin")};
    model::Worktree st = busyStatus();
    // The edit comes before inRepo, which copies Bare and Unborn from the status into the
    // repository. Applied afterwards, the two would disagree. The selection and the remotes are
    // set earlier still, so a case can clear them.
    c.setup(st, *b.app);
    b.inRepo(st);
    for (const auto& [label, want] : c.want) EXPECT_EQ(stateOf(b.find(label)), want) << c.name << ": " << label;
  }
}

// ---- every command reaches its opener ----

// What running one command did, as words: a confirmation, tasks started,
// dialogs opened, routes and tabs, the host's calls.
struct effects {
  App& a;
  TestWindowHost& h;
  // Each pair joins a word for the result with the address of the dialog's open flag inside the
  // app, so the app must outlive this object.
  std::vector<std::pair<const char*, bool*>> flags;

  // The same list is used to clear the dialogs and to report them. A new dialog has to be entered
  // here, or its opening goes unnoticed and its flag stays set for the next command.
  effects(App& app, TestWindowHost& host) : a(app), h(host) {
    flags = {{"clone", &a.create.cloneOpen},        {"initRepo", &a.create.initRepoOpen},
             {"branchCreate", &a.branches.branchCreateOpen},
             {"pullFrom", &a.sync.pullFromOpen},     {"pushAs", &a.sync.pushAsOpen},
             {"forge", &a.pullRequests.forgeOpen},   {"rerere", &a.rerere.rerereOpen},
             {"bisectRun", &a.bisectRun.bisectRunOpen}, {"threeWay", &a.threeWay.threeWayOpen},
             {"bundleExport", &a.bundles.bundleExportOpen}, {"lfs", &a.lfsPanel.lfsPanelOpen},
             {"tags", &a.tags.tagsOpen},            {"remotes", &a.remotes.remotesOpen},
             {"reflog", &a.reflogPanel.reflogOpen},  {"rewrites", &a.rewriteJournal.rewritesOpen},
             {"recovery", &a.recoveryPanel.recoveryOpen}, {"worktrees", &a.worktrees.worktreesOpen},
             {"submodules", &a.submodules.submodulesOpen}, {"hooks", &a.hooksPanel.hooksOpen},
             {"sparse", &a.sparsePanel.sparseOpen},  {"maintenance", &a.healthPanel.maintenanceOpen},
             {"output", &a.outputPanel.outputOpen},  {"quick", &a.quick.quickOpen},
             {"aiRail", &a.aiPane.aiRailOpen},       {"ai", &a.aiPane.aiOpen},
             {"gitConfig", &a.configPanel.gitConfigOpen}, {"review", &a.changeReview.reviewOpen},
             {"branchReview", &a.branchReview.branchReviewOpen}};
  }
  void reset() {
    for (auto& f : flags) *f.second = false;
    a.closeConfirm();
    // A value that no tab has. Files is tab 0, so without it a switch to the tab already shown
    // couldn't be told from no switch at all.
    a.workbench.workbenchTab = static_cast<WorkbenchTab>(-1);
    a.router = {"/workbench"};
    a.clearError();
    a.toastMsg.clear();
    h.tasks.clear();
    h.pickTitles.clear();
    h.openedInNew.clear();
    h.themes.clear();
    h.locales.clear();
    h.newWindows = 0;
    h.settingsShown = 0;
  }
  // Everything is reset first, so the words describe this one run. They come out separated by
  // spaces in a fixed order, and an action with no visible effect gives an empty string.
  std::string of(const std::function<void()>& run) {
    reset();
    run();
    std::string out;
    auto word = [&out](const std::string& w) { out += (out.empty() ? "" : " ") + w; };
    if (a.confirmOpen()) word("confirm:" + std::string(a.confirmKindName()));
    for (const auto& t : h.tasks) word("task:" + t->name);
    for (const auto& f : flags)
      if (*f.second) word(std::string("open:") + f.first);
    if (a.workbench.workbenchTab != static_cast<WorkbenchTab>(-1)) word("tab:" + std::to_string(static_cast<int>(a.workbench.workbenchTab)));
    if (!a.errorCode.empty()) word("banner:" + a.errorCode);
    if (a.currentPath() != "/workbench") word("route:" + a.currentPath());
    // File pickers are reported as one word, however many were asked for and whatever their
    // titles, so commands that open a picker are not told apart here.
    if (!h.pickTitles.empty()) word("pick");
    for (const auto& p : h.openedInNew) word("openedInNew:" + p);
    if (h.newWindows) word("newWindow");
    if (h.settingsShown) word("settings");
    for (const auto& t : h.themes) word("theme:" + t);
    for (const auto& l : h.locales) word("locale:" + l);
    return out;
  }
};

// Runs every enabled command of the table once and compares what happened with the list below. It
// fails both for a command that has no entry and for an entry whose command never became enabled.
TEST(PaletteCommands, EveryCommandReachesItsOpener) {
  PaletteBench<TestWindowHost> b;
  App& a = *b.app;
  // An agent service that can do nothing: the reviews open only in a window that has one.
  a.services.AI = std::make_shared<ports::AIAPI>();
  // The window every command starts from; an earlier command's open or switch is undone.
  auto prepare = [&](const model::Worktree& st) {
    b.inRepo(st);
    a.workbench.gitRecent = {recentRepo("/p/other", "other")};
    a.shown().gitSelectedPath = "u.txt";
    a.workbench.gitCommitMessage = "message";
    a.remotes.gitRemotes = {remote("origin")};
    a.branches.gitBranches = {branch("main"), branch("done")};
    a.workbench.lfsUsed = true;
  };
  // The clipboard holds the opening line of a patch, so that the clipboard command has something
  // to ask about and reaches its confirmation.
  b.host->clipText = "diff --git a/x b/x\n";
  // The theme steps from system to light, which is the effect expected of the Theme command below.
  b.settings->cur.Theme = "system";
  // Every label in the table, each with the effect of its opener.
  const std::map<std::string, std::string> want = {
      {"Open Repository…", "pick"},
      {"Clone repository", "open:clone"},
      {"New Window", "newWindow"},
      {"New Window with Repository…", "pick"},
      {"Open in New Window", "openedInNew:/r"},
      {"Open recent: other", "task:git.open"},
      {"Stage all", "task:git.stage-all"},
      {"Discard unstaged changes", "confirm:discard-unstaged"},
      {"Discard changes", "confirm:discard"},
      {"Commit", "task:git.commit"},
      {"Undo", "confirm:undo-commit"},
      {"Fetch", "task:git.fetch"},
      {"Fetch tags", "task:git.fetch-tags"},
      {"Pull", "task:git.pull"},
      {"Pull from remote…", "open:pullFrom"},
      {"Push current branch as…", "open:pushAs"},
      {"Pull requests…", "open:forge"},
      {"Push", "task:git.push.preflight"},
      {"Force push (lease)", "confirm:force-push"},
      {"Refresh", "task:git.status"},
      {"Continue", "task:git.operation.continue"},
      {"Skip step", "task:git.operation.skip"},
      {"Abort", "confirm:abort-operation"},
      {"Recorded resolutions", "open:rerere"},
      {"Automated bisect…", "open:bisectRun"},
      {"Three-way editor", "open:threeWay"},
      {"Apply patch…", "pick"},
      {"Apply patch from clipboard", "confirm:apply-clipboard-patch"},
      {"Apply mbox (git am)…", "pick"},
      {"Export Git bundle…", "open:bundleExport"},
      {"Import bundle…", "pick"},
      {"Clean untracked…", "confirm:clean-untracked"},
      {"Git LFS patterns", "open:lfs"},
      {"LFS locks", "open:lfs"},
      {"Update submodules", "task:git.submodule.update"},
      {"Create", "open:branchCreate"},
      {"Delete merged branches…", "confirm:delete-merged-branches"},
      {"Tags", "open:tags"},
      {"Remotes", "open:remotes"},
      {"Reflog", "open:reflog"},
      {"History rewrites", "open:rewrites"},
      {"Recovery", "open:recovery"},
      {"Worktrees", "open:worktrees"},
      {"Submodules", "open:submodules"},
      {"Git hooks", "open:hooks"},
      {"Sparse checkout", "open:sparse"},
      {"Repository health", "open:maintenance"},
      {"Stash changes", "task:git.stash.create"},
      {"Quick open file", "open:quick"},
      {"Files", "tab:0"},
      {"Changes", "tab:1"},
      {"History", "tab:2"},
      {"Branches", "tab:3"},
      {"Stashes", "tab:4"},
      {"Search file contents", "tab:0"},
      {"Git output", "open:output"},
      {"Generate commit message", "banner:ai_unconfigured"},
      {"Review changes", "open:review"},
      {"Review branch…", "open:branchReview"},
      {"Explain", "banner:ai_unconfigured"},
      {"Pull LFS objects", "task:git.lfs.pull"},
      {"Workspace", "route:/workspace"},
      {"AI review", "open:aiRail"},
      {"Settings", "settings"},
      {"Git config", "open:gitConfig"},
      {"New Repository…", "open:initRepo"},
      {"Language", "locale:zh-Hans"},
      {"Theme", "theme:light"},
  };
  effects fx(a, *b.host);
  // Continue, Skip step and Abort need an operation in progress, Undo none.
  std::set<std::string> seen;
  // The pass without an operation comes first and takes nearly all commands. The merge pass then
  // adds those that were disabled before; commands already seen are skipped.
  for (const char* operation : {"", "merge"}) {
    model::Worktree st = busyStatus();
    st.Operation.Kind = operation;
    prepare(st);
    // A copy, because prepare and the commands themselves change what the table depends on, and a
    // rebuild during the loop would pull the list away from under it.
    const std::vector<paletteCommand> cmds = a.paletteTable().commands;
    for (const paletteCommand& c : cmds) {
      if (!c.enabled() || seen.count(c.label)) continue;
      seen.insert(c.label);
      auto it = want.find(c.label);
      if (it == want.end()) {
        // The failure is recorded without ending the test, so one missing entry doesn't hide the
        // results of the commands after it.
        ADD_FAILURE() << "no expectation for " << c.label;
        continue;
      }
      prepare(st);
      const std::string got = fx.of(c.run);
      // Both sides are padded with spaces so that only whole words match: "task:git.fetch" is not
      // found in "task:git.fetch-tags". Further effects next to the expected one are allowed.
      const bool found = (" " + got + " ").find(" " + it->second + " ") != std::string::npos;
      EXPECT_TRUE(found) << c.label << ": " << got;
      // The command switches the language, while the expectations are keyed by English labels. The
      // English catalogue is loaded again so that the table of the second pass can be matched.
      if (c.label == "Language") testing::LoadCatalogue();
    }
  }
  // The loop above can't notice a command that vanished from the table or stayed disabled in both
  // passes. This check from the other side does.
  for (const auto& [label, w] : want) EXPECT_TRUE(seen.count(label)) << "missing or never enabled: " << label;
}

// ---- the recent list ----

TEST(PaletteRecent, RecordedBeforeTheActionAndDeduplicated) {
  PaletteBench<> b;
  App& a = *b.app;
  CommandPalette& p = a.cmdPalette;
  std::vector<std::string> seenAtRun;
  // Starts with the opposite of what is expected, as does the query below, so a command that never
  // ran would fail the checks.
  bool openAtRun = true;
  std::string queryAtRun = "unset";
  paletteCommand c = cmd(paletteGroup::Git, " Fetch ");
  // The state is captured while the command runs. Looking afterwards couldn't show that the label
  // was written and the palette closed before the action started.
  c.run = [&] {
    seenAtRun = b.settings->cur.General.PaletteRecent;
    openAtRun = p.paletteOpen;
    queryAtRun = p.paletteQuery;
  };
  p.paletteOpen = true;
  p.paletteQuery = "fe";
  // The rows are set by hand and no frame is drawn, so running depends only on the rows and the
  // selection. The command stands at 1, behind its header.
  p.rows = {{"Git", {}}, {"", c}};
  p.paletteSelected = 1;
  ASSERT_TRUE(p.runSelectedCommand());
  EXPECT_EQ(seenAtRun, (std::vector<std::string>{"Fetch"})) << "written before the command ran, trimmed";
  EXPECT_FALSE(openAtRun);
  EXPECT_EQ(queryAtRun, "");

  // Again: still one entry, at the head; a thirteenth distinct label drops the oldest.
  for (int i = 0; i < 12; ++i) p.recordPaletteRecent("c" + std::to_string(i));
  // Recording the newest label again must neither add a second entry nor push another one out, and
  // the blank label that follows is ignored.
  p.recordPaletteRecent("c11");
  p.recordPaletteRecent("  ");
  const auto& list = b.settings->cur.General.PaletteRecent;
  ASSERT_EQ(list.size(), 12u);
  EXPECT_EQ(list.front(), "c11");
  EXPECT_EQ(std::count(list.begin(), list.end(), "c11"), 1);
  EXPECT_EQ(std::find(list.begin(), list.end(), "Fetch"), list.end());

  // A failed write says so and the command still runs.
  bool ran = false;
  paletteCommand r = cmd(paletteGroup::Preferences, "Theme");
  r.run = [&] { ran = true; };
  // Only the next write of the settings fails. The recent list is a convenience, so its failure
  // shows a message but doesn't stop the command the user asked for.
  b.settings->failNext = apperr::New(apperr::Kind::IO, "config.update", "disk full");
  p.paletteOpen = true;
  p.rows = {{"", r}};
  p.paletteSelected = 0;
  ASSERT_TRUE(p.runSelectedCommand());
  EXPECT_TRUE(ran);
  EXPECT_EQ(a.toastMsg, locales::ToastSettingsFailed());

  // Nothing runs from a header, a disabled command or outside the rows; the palette stays.
  struct Case {
    std::vector<paletteRow> rows;
    int selected;
  } none[] = {{{{"Git", {}}, {"", cmd(paletteGroup::Git, "x")}}, 0},
              {{{"", cmd(paletteGroup::Git, "off", false)}}, 0},
              {{}, 0},
              {{{"", cmd(paletteGroup::Git, "x")}}, 3}};
  // The cases are a header, a disabled command, no rows at all, and index 3 in a list of one. None
  // may close the palette or clear the query, so the user can go on from where they were.
  for (const Case& n : none) {
    p.paletteOpen = true;
    p.paletteQuery = "q";
    p.rows = n.rows;
    p.paletteSelected = n.selected;
    EXPECT_FALSE(p.runSelectedCommand());
    EXPECT_TRUE(p.paletteOpen);
    EXPECT_EQ(p.paletteQuery, "q");
  }
}

// Theme steps system, light, dark and back to system. An empty or unknown value also goes to
// system, so an odd setting is put right by one step.
TEST(PaletteCommands, ThemeCycleAndLanguage) {
  struct Case {
    std::string from, to;
  } cases[] = {{"system", "light"}, {"light", "dark"}, {"dark", "system"}, {"", "system"}, {"sepia", "system"}};
  for (const Case& c : cases) {
    PaletteBench<> b;
    b.app->settings.Theme = c.from;
    b.app->switchTheme();
    // The new theme must be written to the settings and also handed to the host exactly once;
    // checking one alone would miss a change that is saved but not shown, or the reverse.
    EXPECT_EQ(b.settings->cur.Theme, c.to) << c.from;
    EXPECT_EQ(b.host->themes, (std::vector<std::string>{c.to})) << c.from;
  }
  // A failed write applies nothing.
  PaletteBench<> f;
  // The write comes before the change on screen. When it fails the host is told nothing, so the
  // window never shows a theme that the settings don't hold.
  f.settings->failNext = apperr::New(apperr::Kind::IO, "config.update", "disk full");
  f.app->switchTheme();
  EXPECT_TRUE(f.host->themes.empty());

  // The language steps through the host's list and wraps; one language does nothing.
  PaletteBench<> l;
  l.host->languages = {"en", "zh-Hans"};
  // The current language is the last in the list, so the next step has to wrap around to en.
  l.host->locale = "zh-Hans";
  l.find("Language")->run();
  EXPECT_EQ(l.host->locales, (std::vector<std::string>{"en"}));
  l.host->languages = {"en"};
  l.find("Language")->run();
  // Still the single switch from before: with one language the step would lead back to the same
  // one, and the host is not asked.
  EXPECT_EQ(l.host->locales.size(), 1u);
  testing::LoadCatalogue();
}

// ---- the dialog in a frame ----

using PaletteWindow = Windowed<PaletteBench<>>;

// Characters queued with ImGui are read when a frame begins, so nothing changes until frames are
// drawn. They go to the field that has the focus, so the palette must already be open and have
// been drawn.
void typeText(PaletteWindow& w, const std::string& text) {
  ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
  w.frames(2);
}

// The codes used in these tests are 256 for Escape, 257 for Enter, 264 for Down and 265 for Up.
// The key takes effect in the first frame, and the second shows the state that follows from it.
void pressKey(PaletteWindow& w, int key) {
  w.gui.Press(key);
  w.frame();
  w.frame();
}

// One long session in which each step builds on the one before: the Fetch run in the middle is
// what puts Recent at the top on the second opening.
TEST(PaletteDialog, KeysDriveIt) {
  PaletteWindow w;
  App& a = *w.app;
  CommandPalette& p = a.cmdPalette;
  w.inRepo(busyStatus());
  a.shown().gitSelectedPath = "u.txt";
  w.frames(2);
  // Text is planted while the palette is closed, so the empty query after opening shows that
  // opening clears it.
  p.paletteQuery = "left over";
  w.gui.Press('K', true);
  w.frames(3);
  ASSERT_TRUE(p.paletteOpen);
  EXPECT_EQ(p.paletteQuery, "");
  ASSERT_FALSE(p.rows.empty());
  EXPECT_EQ(p.rows[0].header, "Repository");
  EXPECT_EQ(p.paletteSelected, 1) << "the first command row";
  EXPECT_NE(w.probe(locales::WorkbenchCommandPalette()), nullptr);
  EXPECT_NE(w.probe("palette:Open Repository…"), nullptr);

  // Typing filters and selects the first command of the result.
  typeText(w, "fetch");
  // Fetch and Fetch tags both begin with the query, but Fetch matches exactly and leads, whatever
  // order the table has them in.
  EXPECT_EQ(shape(p.rows), (std::vector<std::string>{"#Git", "Fetch", "Fetch tags"}));
  EXPECT_EQ(p.paletteSelected, 1);
  pressKey(w, 264);  // Down
  EXPECT_EQ(p.paletteSelected, 2);
  pressKey(w, 264);
  EXPECT_EQ(p.paletteSelected, 2) << "no wrap at the end";
  pressKey(w, 265);  // Up
  pressKey(w, 265);
  // The first Up goes from 2 to 1. The second finds only the header at 0 and stays.
  EXPECT_EQ(p.paletteSelected, 1) << "headers are never selected";

  // Enter runs the selected command: closed, query cleared, label recorded, task started.
  pressKey(w, 257);
  EXPECT_FALSE(p.paletteOpen);
  EXPECT_EQ(p.paletteQuery, "");
  EXPECT_EQ(w.settings->cur.General.PaletteRecent, (std::vector<std::string>{"Fetch"}));
  EXPECT_TRUE(w.started("git.fetch"));

  // Opened again, Recent leads; the command is not repeated in its group.
  w.gui.Press('K', true);
  w.frames(3);
  ASSERT_TRUE(p.paletteOpen);
  ASSERT_GE(p.rows.size(), 2u);
  EXPECT_EQ(p.rows[0].header, "Recent");
  EXPECT_EQ(p.rows[1].cmd.label, "Fetch");
  // Header rows carry a command with an empty label, so they don't disturb the count.
  EXPECT_EQ(std::count_if(p.rows.begin(), p.rows.end(), [](const paletteRow& r) { return r.cmd.label == "Fetch"; }), 1);

  // Enter on no match keeps it open; Esc closes without clearing; the next opening clears.
  typeText(w, "zzzz");
  EXPECT_TRUE(p.rows.empty());
  EXPECT_NE(w.probe("No matching commands"), nullptr);
  pressKey(w, 257);
  EXPECT_TRUE(p.paletteOpen);
  pressKey(w, 256);  // Escape
  EXPECT_FALSE(p.paletteOpen);
  // Escape leaves the query as it was, unlike a run, which clears it. The clearing on opening is
  // therefore needed, or "zzzz" would still filter the next time.
  EXPECT_EQ(p.paletteQuery, "zzzz");
  w.gui.Press('K', true);
  w.frames(2);
  EXPECT_EQ(p.paletteQuery, "");
}

TEST(PaletteDialog, DisabledRowsTakeNoEnterAndNoClick) {
  PaletteWindow w;
  App& a = *w.app;
  CommandPalette& p = a.cmdPalette;
  model::Worktree st = busyStatus();
  // Without an upstream Pull is disabled, while the query "pull" still matches it exactly and puts
  // it in the first command row, selected and under the Enter key.
  st.Upstream.clear();
  w.inRepo(st);
  w.frames(2);
  p.openPalette();
  w.frames(2);
  typeText(w, "pull");
  ASSERT_FALSE(p.rows.empty());
  // The rest of the test means something only if Pull is the selected row and is disabled, so it
  // stops here when that isn't so.
  ASSERT_EQ(p.rows[1].cmd.label, "Pull");
  ASSERT_FALSE(p.rows[1].cmd.enabled());
  pressKey(w, 257);
  EXPECT_TRUE(p.paletteOpen) << "Enter on a disabled command";
  EXPECT_FALSE(w.started("git.pull"));
  const ProbeItem* off = w.probe("palette:Pull");
  ASSERT_NE(off, nullptr);
  EXPECT_FALSE(off->Enabled);
  w.click("palette:Pull");
  EXPECT_TRUE(p.paletteOpen) << "a click on a disabled command";
  // Neither the key nor the click may leave a trace: a command that didn't run doesn't belong
  // among the recent ones.
  EXPECT_TRUE(w.settings->cur.General.PaletteRecent.empty());

  // A click on an enabled row selects and runs it.
  w.click("palette:Pull requests…");
  // The click needs no selection beforehand, and it goes through the same steps as Enter: the
  // palette closes, the label is recorded and the dialog opens.
  EXPECT_FALSE(p.paletteOpen);
  EXPECT_TRUE(a.pullRequests.forgeOpen);
  EXPECT_EQ(w.settings->cur.General.PaletteRecent, (std::vector<std::string>{"Pull requests…"}));
}

TEST(PaletteDialog, ChineseLabelsFoundByReadings) {
  PaletteWindow w;
  App& a = *w.app;
  CommandPalette& p = a.cmdPalette;
  // The language is set before the cases are built, because they copy their labels as text. In the
  // other order they would hold the English labels and match nothing.
  msg::SetLanguage("zh-Hans");
  w.frames(2);
  struct Case {
    // A Chinese label is found by its full reading, by the initials of its syllables or by an
    // unfinished reading: "shezhi" and "sz" both find Settings, and "zhut" finds Theme.
    const char* query;
    std::string label;
  } cases[] = {{"shezhi", locales::SettingsTitle()}, {"sz", locales::SettingsTitle()},
               {"zhuti", locales::SettingsTheme()},  {"zhut", locales::SettingsTheme()},
               {"yuyan", locales::SettingsLanguage()}};
  for (const Case& c : cases) {
    p.openPalette();
    w.frames(2);
    typeText(w, c.query);
    const bool found = std::any_of(p.rows.begin(), p.rows.end(), [&](const paletteRow& r) { return r.cmd.label == c.label; });
    EXPECT_TRUE(found) << c.query;
    // Closes the palette so that the next case opens it afresh with an empty query; otherwise its
    // text would be added to this one.
    pressKey(w, 256);
  }
  testing::LoadCatalogue();
}

TEST(PaletteDialog, EnterRunsWhatWasTyped) {
  PaletteWindow w;
  App& a = *w.app;
  CommandPalette& p = a.cmdPalette;
  struct Case {
    const char* language;
    const char* query;
    // A function and not a text, because the language changes from case to case and the label must
    // be read after the switch.
    const std::string& (*selected)();  // the label Enter lands on, in the language shown
    bool* opened;                      // what Enter opens
  } cases[] = {
      {"en", "Tags", locales::WorkbenchTags, &a.tags.tagsOpen},
      {"en", "tags", locales::WorkbenchTags, &a.tags.tagsOpen},
      {"en", "Submodules", locales::WorkbenchSubmodules, &a.submodules.submodulesOpen},
      {"zh-Hans", "Tags", locales::WorkbenchTags, &a.tags.tagsOpen},
      {"zh-Hans", "SUBMODULES", locales::WorkbenchSubmodules, &a.submodules.submodulesOpen},
  };
  for (const Case& c : cases) {
    msg::SetLanguage(c.language);
    w.inRepo(busyStatus());
    // Both flags are cleared for every case, or a dialog opened by an earlier one would pass for
    // this one's result.
    a.tags.tagsOpen = a.submodules.submodulesOpen = false;
    w.frames(2);
    p.openPalette();
    w.frames(2);
    typeText(w, c.query);
    ASSERT_GE(p.rows.size(), 2u) << c.query;
    // "Tags" typed in the Chinese window has to select the Chinese label, which is reached through
    // the command's other-language name.
    EXPECT_EQ(p.rows[static_cast<size_t>(p.paletteSelected)].cmd.label, c.selected()) << c.language << " " << c.query;
    pressKey(w, 257);
    EXPECT_FALSE(p.paletteOpen) << c.query;
    EXPECT_TRUE(*c.opened) << c.language << " " << c.query;
    // Fetch tags and Update submodules contain the same words and start work on the repository, so
    // they are the commands that a badly ordered list would run here.
    EXPECT_FALSE(w.started("git.fetch-tags")) << c.query;
    EXPECT_FALSE(w.started("git.submodule.update")) << c.query;
  }
  testing::LoadCatalogue();

  // A repository change the query reaches only loosely says so on its row: the
  // first Enter takes it, the row says the next runs it, and the next does.
  w.inRepo(busyStatus());
  w.frames(2);
  p.openPalette();
  w.frames(2);
  // "chtags" joins the end of Fetch with tags across the space. It is neither the label nor its
  // beginning, so the match is loose, and the command changes the repository: the one combination
  // in which Enter waits.
  typeText(w, "chtags");
  ASSERT_EQ(shape(p.rows), (std::vector<std::string>{"#Git", "Fetch tags"}));
  EXPECT_NE(w.probe("palette-note:" + locales::WorkbenchPaletteEnterTwice()), nullptr);
  pressKey(w, 257);
  EXPECT_TRUE(p.paletteOpen);
  EXPECT_FALSE(w.started("git.fetch-tags"));
  EXPECT_NE(w.probe("palette-note:" + locales::WorkbenchPaletteEnterAgain()), nullptr) << "the first Enter went unanswered";
  pressKey(w, 257);
  EXPECT_FALSE(p.paletteOpen);
  ASSERT_TRUE(w.started("git.fetch-tags"));
  // Ends the first task, so that the check at the end of the test sees the second run and not this
  // one.
  w.finishAll("git.fetch-tags");

  // A move to it runs it at the first Enter, and a new query asks for two again.
  p.openPalette();
  w.frames(2);
  typeText(w, "chtags");
  // There is only one command, so the selection can't change. The key still counts as choosing the
  // row: the note disappears and a single Enter is enough.
  pressKey(w, 264);  // Down, at the end already: still a move to it
  EXPECT_EQ(w.probe("palette-note:" + locales::WorkbenchPaletteEnterTwice()), nullptr);
  pressKey(w, 257);
  EXPECT_FALSE(p.paletteOpen);
  EXPECT_TRUE(w.started("git.fetch-tags"));
}

// The dialog draws with a softer accent colour and must put the theme's own back on every way out,
// or whatever is drawn after it in that frame would take the softened one.
TEST(PaletteDialog, SoftenedAccentEndsWithTheDialog) {
  PaletteWindow w;
  App& a = *w.app;
  w.inRepo(busyStatus());
  w.frames(2);
  a.cmdPalette.openPalette();
  w.frames(2);
  typeText(w, "fetch");
  // A whole frame of the dialog, then one that leaves it early by running Fetch.
  for (bool enter : {false, true}) {
    if (enter) w.gui.Press(257);
    Color accent, soft;
    w.gui.Frame([&] {
      a.View();
      // Read after the view has been drawn but still within the same frame, where a colour left
      // behind by the dialog would show.
      accent = frame().theme.Accent;
      soft = frame().pal.AccentSoft;
    });
    EXPECT_EQ(accent, a.theme.Accent) << enter;
    // If the two colours were equal, the check above would pass even with the soft one left in
    // place.
    EXPECT_NE(accent, soft) << enter;
  }
  EXPECT_FALSE(a.cmdPalette.paletteOpen);
  EXPECT_TRUE(w.started("git.fetch"));
}

// ---- the table kept between frames ----

TEST(PaletteTable, IdleFramesRebuildNothingAndAKeystrokeFiltersOnce) {
  PaletteWindow w;
  App& a = *w.app;
  CommandPalette& p = a.cmdPalette;
  w.inRepo(busyStatus());
  w.frames(2);
  p.openPalette();
  w.frames(2);
  // Two counters tell the stages apart: the table is built from the window's state, and the rows
  // are laid out from the table, the recent labels and the query. Both are above zero here, so the
  // counting itself works.
  const size_t builds = a.paletteTableBuilds, layouts = p.rowLayouts;
  ASSERT_GT(builds, 0u);
  ASSERT_GT(layouts, 0u);
  w.frames(5);
  EXPECT_EQ(a.paletteTableBuilds, builds) << "idle frames";
  EXPECT_EQ(p.rowLayouts, layouts) << "idle frames";

  // Queued directly and not through typeText, so that the one frame which takes the key can be
  // looked at alone.
  ImGui::GetIO().AddInputCharactersUTF8("f");
  w.frame();
  EXPECT_EQ(p.rowLayouts, layouts + 1) << "the keystroke's frame";
  w.frames(3);
  EXPECT_EQ(p.rowLayouts, layouts + 1) << "the frames after it";
  typeText(w, "e");
  // typeText draws two frames, yet only one layout is added: the work follows the change of the
  // query, not the number of frames.
  EXPECT_EQ(p.rowLayouts, layouts + 2);
  EXPECT_EQ(a.paletteTableBuilds, builds) << "the query alone does not change the table";
  // "fe" also names the Preferences group, whose commands follow it.
  EXPECT_EQ(shape(p.rows), (std::vector<std::string>{"#Git", "Fetch", "Fetch tags", "#Preferences", "Settings",
                                                      "Git config", "New Repository\u2026", "Language", "Theme"}));

  // Closed and opened again over the same window, the same table serves.
  pressKey(w, 256);
  p.openPalette();
  w.frames(3);
  EXPECT_EQ(a.paletteTableBuilds, builds);
  // One layout for "f", one for "fe" and one for the query cleared on opening. The table itself
  // has not been built again.
  EXPECT_EQ(p.rowLayouts, layouts + 3) << "the cleared query";
}

// Guards the list of things the table depends on. If a new rule reads some state that doesn't lead
// to a rebuild, the open palette goes on showing the old answer; such a state needs a case here.
TEST(PaletteTable, ItsInputsChangingWhileOpenBuildItAgain) {
  // The window's status without its staged change.
  const auto nothingStaged = [](App& a) {
    // The status is copied, edited and assigned as a whole, the way a new status replaces the old
    // one, and not changed in place.
    model::Worktree st = *a.shown().gitStatus;
    st.Changes.erase(st.Changes.begin());
    st.Staged = 0;
    a.shown().gitStatus = std::move(st);
  };
  struct Case {
    const char* name;
    std::string label;
    std::function<void(App&)> change;
    std::string before, after;  // stateOf the command
    // Most cases need no preparation, so they leave this out and get a function that does nothing.
    // Those that start with nothing staged pass their own.
    std::function<void(App&)> prepare = [](App&) {};
  } cases[] = {
      {"the selected change", "Discard changes", [](App& a) { a.shown().gitSelectedPath.clear(); }, "",
       "Select a file to review its diff."},
      {"a new status", "Pull",
       [](App& a) {
         model::Worktree st = *a.shown().gitStatus;
         st.Upstream.clear();
         a.shown().gitStatus = std::move(st);
       },
       "", "This branch has no upstream. Push it first to set one."},
      {"an operation starting", "Continue",
       [](App& a) {
         model::Worktree st = *a.shown().gitStatus;
         st.Operation.Kind = "merge";
         a.shown().gitStatus = std::move(st);
       },
       "-", ""},
      {"the remotes", "Pull from remote…", [](App& a) { a.remotes.gitRemotes.clear(); }, "", "No remotes"},
      {"the stash options", "Stash changes", [](App& a) { a.stashes.gitStashStagedOnly = true; }, "",
       "Nothing to stash with the current options.", nothingStaged},
      {"stage-all", "Commit", [](App& a) { a.workbench.gitStageAll = true; }, "Stage something before committing.", "",
       nothingStaged},
      {"amend", "Commit", [](App& a) { a.workbench.gitAmend = true; }, "Stage something before committing.", "",
       nothingStaged},
      {"LFS in use", "Pull LFS objects", [](App& a) { a.workbench.lfsUsed = true; }, "absent", ""},
      {"the recent list", "Open recent: next",
       [](App& a) { a.workbench.gitRecent.push_back(recentRepo("/p/next", "next")); }, "absent", ""},
      {"no repository shown", "Stage all", [](App& a) { a.shown().gitRepo.Root.clear(); }, "", "absent"},
  };
  for (const Case& c : cases) {
    PaletteWindow w;
    App& a = *w.app;
    CommandPalette& p = a.cmdPalette;
    a.shown().gitSelectedPath = "u.txt";
    a.remotes.gitRemotes = {remote("origin")};
    w.inRepo(busyStatus());
    // Runs after inRepo, because it edits the status set there, and before the palette opens, so
    // the rebuild it causes isn't counted below.
    c.prepare(a);
    p.openPalette();
    w.frames(2);
    // Asking for the table may itself build it. The pointer leads into the window's own table, so
    // it is turned into text before anything can change.
    auto shown = [&] {
      const paletteCommand* found = nullptr;
      for (const paletteCommand& t : a.paletteTable().commands)
        if (t.label == c.label) found = &t;
      return stateOf(found);
    };
    ASSERT_EQ(shown(), c.before) << c.name;
    // Taken after the first look at the table, so that everything built so far is included and
    // only the change below adds to it.
    const size_t builds = a.paletteTableBuilds;
    c.change(a);
    w.frames(2);
    EXPECT_EQ(shown(), c.after) << c.name;
    // Exactly one: two frames and another look at the table share a single rebuild. None would
    // mean a stale table, and more would mean that it is rebuilt although nothing changed.
    EXPECT_EQ(a.paletteTableBuilds, builds + 1) << c.name;
    const bool listed =
        std::any_of(p.rows.begin(), p.rows.end(), [&](const paletteRow& r) { return r.cmd.label == c.label; });
    // The query is empty, so every command in the table has a row, disabled ones too. Only a
    // command that left the table may be missing.
    EXPECT_EQ(listed, c.after != "absent") << c.name << ": the rows follow the table";
  }

  // The language: the same commands under the other language's labels.
  PaletteWindow w;
  // No repository is set up, since the globals are in the table anyway and Theme is among them.
  w.app->cmdPalette.openPalette();
  w.frames(2);
  const size_t builds = w.app->paletteTableBuilds;
  msg::SetLanguage("zh-Hans");
  w.frames(2);
  EXPECT_EQ(w.app->paletteTableBuilds, builds + 1);
  const std::vector<paletteCommand>& table = w.app->paletteTable().commands;
  // The label is read from the catalogue in the language now set, so it is found only if the table
  // was built again after the switch.
  EXPECT_TRUE(std::any_of(table.begin(), table.end(),
                          [](const paletteCommand& c) { return c.label == locales::SettingsTheme(); }));
  testing::LoadCatalogue();
}

}  // namespace
}  // namespace fq::views
