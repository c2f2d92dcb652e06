// Quick open: the dialog that jumps to any file of the shown repository, its
// file list and load sequence, the ranked rows and the recents per repository.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "views/files/quick_rank.h"
#include "views/frame/window_context.h"

namespace fq::views {

class PaletteSink;

inline constexpr size_t kQuickRecentMax = 20;
inline constexpr int kQuickRowLimit = 100;
// A list up to this size ranks within a frame; a longer one ranks in the background.
inline constexpr size_t kQuickSyncRank = 20000;

// A key that reaches the dialog's input, with the modifiers held.
struct quickKeyPress {
  enum Key { Up, Down, Enter, Escape } key = Up;
  bool ctrl = false, shift = false, alt = false, super = false;
  bool none() const { return !ctrl && !shift && !alt && !super; }
  bool ctrlOnly() const { return ctrl && !shift && !alt && !super; }
};

struct ExternalEditorsFace;
struct FilesFace;

// What QuickOpen is handed when the window is made.
struct QuickOpenLinks {
  Link<WindowContext> win;
  Link<ExternalEditorsFace> externalEditorsFace;
  Link<FilesFace> filesFace;
};

struct QuickOpen : QuickOpenLinks {
  explicit QuickOpen(const QuickOpenLinks& links) : QuickOpenLinks(links) {}

  bool quickOpen = false;
  std::string quickQuery;
  int quickSelected = 0;
  std::vector<quickRow> quickRows;  // drawn this frame
  std::vector<std::string> quickFiles;
  bool quickCapped = false;  // the repository has more files than the list holds
  // The list as a ranking task shares it; only for lists that rank in the background.
  std::shared_ptr<const std::vector<std::string>> quickShared;
  std::string quickRankingKey;  // the key a running ranking task is for
  CancelFunc quickRankCancel;
  std::string quickRepoID;  // what quickFiles was asked for
  bool quickLoading = false;
  std::string quickErr;
  uint64_t quickSeq = 0;
  CancelFunc quickCancel;
  bool quickMove = false;  // a key moved the selection: the list scrolls to it
  // Newest first, per repository id; memory only.
  std::map<std::string, std::vector<std::string>> quickRecents;
  uint64_t quickRecentN = 0;
  std::string quickRankKey;
  std::vector<quickRow> quickRankRows;
  bool quickFocus = false;  // the input takes the keyboard focus in the next frame
  // Enter pressed while the query's ranking ran: it opens the first row the
  // ranking lands with (in the editor with Ctrl), not a row of the last query.
  enum class HeldEnter { None, Files, Editor } quickHeldEnter = HeldEnter::None;

  void openQuickOpen();
  void loadQuickFiles();
  // Ranks again only when the repository, query, list, load or recents changed.
  // A long list ranks in the background: the last rows stay until it lands.
  const std::vector<quickRow>& quickOpenRows();
  bool quickRanking() const { return !quickRankingKey.empty(); }
  void moveQuickSelection(int delta);
  void rememberQuickRecent(const std::string& repoID, const std::string& path);
  void quickOpenRun(bool inEditor);
  // A key pressed in the input; false when it goes on to the input.
  bool quickOpenKey(const quickKeyPress& k);
  // The query changed in the input: an Enter held for the last one is dropped.
  void quickQueryEdited() {
    quickSelected = 0;
    quickHeldEnter = HeldEnter::None;
  }
  void closeQuickOpen();
  // The repository's overlays close: the dialog and the list go, the recents stay.
  void CloseForRepo();
  // The window root's dialog pass.
  void quickOpenModal();

  static std::string rankKey(const std::string& repoID, const std::string& query, size_t files, uint64_t seq,
                             uint64_t recentN);

  // Its commands in the window's command palette.
  void paletteCommands(PaletteSink& sink);
};

}  // namespace fq::views
