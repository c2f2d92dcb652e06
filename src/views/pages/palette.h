// The command palette: its open state, query and selection, the rows laid out
// over the window's command table (a Recent section, then the groups), the
// moves of the selection over command rows, and the dialog that runs one.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "model/change.h"
#include "views/frame/palette_command.h"
#include "views/frame/window_context.h"
#include "views/pages/palette_face.h"

namespace fq::views {

// The recent commands shown over the groups while the query is empty.
inline constexpr int kPaletteRecentShown = 5;
inline constexpr float kPaletteHeaderHeight = 22, kPaletteRowHeight = 36;
inline constexpr float kPaletteListMaxHeight = 340;
inline constexpr float kPaletteWidth = 560, kPaletteTop = 72;

// One line of the list: a section header (its name) or a command.
struct paletteRow {
  std::string header;  // non-empty exactly for a header row
  paletteCommand cmd;
  paletteMatch match = paletteMatch::Exact;  // of the query the rows were laid out for
  bool isHeader() const { return !header.empty(); }
};

// The commands named by `recent`, in its order, each once, at most `limit`;
// of several commands sharing a label the last in table order is found.
std::vector<paletteCommand> recentPaletteCommands(const std::vector<paletteCommand>& commands,
                                                  const std::vector<std::string>& recent, int limit);
// The rows for a query: the matching commands under Recent (empty query only)
// and then under their groups, a label shown under Recent not again below.
// With a query, exact labels come first, then labels that begin with it, then
// the loose matches; a group goes where its best command goes.
std::vector<paletteRow> layoutPaletteRows(const std::vector<paletteCommand>& commands,
                                          const std::vector<std::string>& recent, const std::string& query);
// Whether Enter in the field runs the row: a repository-changing command that
// the query names only loosely runs once the user moved the selection to it.
bool paletteEnterRuns(const paletteRow& row, bool moved);
// What the selected row says Enter waits for, so that no Enter goes unanswered:
// nothing when Enter runs it; that it takes two Enters; that the first one was
// taken (`armed`) and the next runs it.
enum class paletteEnterNote { None, Twice, Again };
paletteEnterNote paletteEnterNoteFor(const paletteRow& row, bool moved, bool armed);
// Puts the selection on a command row (0 without one).
void snapPaletteSelection(int& selected, const std::vector<paletteRow>& rows);
// Moves the selection by `steps` command rows, stopping at the ends.
int movePaletteRowSelection(int& selected, const std::vector<paletteRow>& rows, int steps);
// The list's height: its rows and inner spacing, at most 340.
float paletteListHeight(const std::vector<paletteRow>& rows);
// The panel's left edge and width in a window `windowWidth` wide.
std::pair<float, float> palettePanelBox(float windowWidth);

// Counted once per status and stash options, not on every build of the table.
paletteCounts countPaletteChanges(const std::vector<model::Change>& changes, bool stagedOnly, bool includeUntracked);

// What CommandPalette is handed when the window is made.
struct CommandPaletteLinks {
  Link<WindowContext> win;
  Link<PaletteTableFace> paletteTableFace;
};

struct CommandPalette : CommandPaletteLinks {
  explicit CommandPalette(const CommandPaletteLinks& links) : CommandPaletteLinks(links) {}

  bool paletteOpen = false;
  std::string paletteQuery;
  int paletteSelected = 0;  // a row index, header rows included
  // The list's choice of rows; the palette runs one row, so it is never read.
  std::set<std::string> paletteChosen;
  // The user moved the selection since the query last changed.
  bool paletteMoved = false;
  // An Enter on a row that waits for a second one, since the query last changed.
  bool paletteArmed = false;
  bool paletteFocus = false;  // the field takes the keyboard focus in the next frame
  // Laid out again only when the table, the query or the recent list changed:
  // an idle frame matches no label and copies no command.
  std::vector<paletteRow> rows;
  size_t rowLayouts = 0;  // how often they were laid out

  // Ctrl+K and the toolbar button: an empty field, the first command selected.
  void openPalette();
  // Runs the selected command: closes the palette, clears the query, records
  // the label, then runs it. Nothing on a header, a disabled command or no row.
  bool runSelectedCommand();
  // Puts a label at the head of the stored recent list (labels only, never
  // hints, which may hold paths).
  void recordPaletteRecent(const std::string& label);
  // The counts for `status`, made again only when it or the options changed.
  const paletteCounts& countsFor(const model::Worktree& status, bool stagedOnly, bool includeUntracked);
  // The window frame's dialog pass.
  void commandPalette();

 private:
  void layOutRows();
  bool laidOut_ = false;
  uint64_t laidGeneration_ = 0;
  std::string laidQuery_;
  std::vector<std::string> laidRecent_;
  std::vector<float> rowTops_;  // of `rows`

  struct countsKey {
    const model::Worktree* status = nullptr;
    size_t changes = 0;
    int64_t scannedAt = 0;
    bool stagedOnly = false, includeUntracked = false;
    bool operator==(const countsKey&) const = default;
  };
  countsKey countsFor_;
  bool countsValid_ = false;
  paletteCounts counts_;
};

}  // namespace fq::views
