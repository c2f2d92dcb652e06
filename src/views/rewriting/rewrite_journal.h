// The rewrite journal: the logged history rewrites of the shown repository,
// the range-diff of the selected one, and what the dialog does with them.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/rewrite.h"
#include "views/ui/select_list.h"
#include "views/frame/window_context.h"
#include "views/rewriting/rewrite_journal_face.h"

namespace fq::views {

// What other screens may ask of the rewrite journal.
class PaletteSink;
struct HistoryFace;

struct RewriteJournalLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<HistoryFace> historyFace;
};

struct RewriteJournal : RewriteJournalFace, RewriteJournalLinks {
  explicit RewriteJournal(const RewriteJournalLinks& links) : RewriteJournalLinks(links) {}

  bool rewritesOpen = false;
  std::vector<model::Rewrite> rewrites;  // newest first, as last loaded
  // The row list's state: keyed by row id.
  int rewriteSelected = -1;
  std::set<std::string> rewriteChosen;
  int rewriteAnchor = -1;
  model::RangeDiff rewriteDetail;
  int64_t rewriteDetailID = 0;  // the row whose comparison is shown or loading; 0 for none
  bool rewriteDiffLoading = false;
  // A comparison that does not carry the current value is dropped.
  std::atomic<uint64_t> rewriteDiffSeq{0};
  // The entry list's state: keyed by index.
  int rewriteEntrySelected = -1;
  std::set<std::string> rewriteEntryChosen;
  int rewriteEntryAnchor = -1;
  // The lines of the selected "!" entry's comparison, split once per selection.
  std::vector<std::string> rewriteEntryDiff;
  int rewriteEntryDiffOf = -1;  // the entry they belong to; -1 for none

  // For the History tab's chip and the command palette.
  void openRewrites() override;
  // The window's dialog pass.
  void rewritesModal();
  // A repository switch: the dialog closes and a comparison on its way is dropped.
  void Close();

  void loadRewrites();
  void selectRewrite(int index);
  void loadRewriteDiff(const model::Rewrite& row);
  void deleteRewrite(int64_t id);
  void openRewriteCommit(const std::string& commit);

  // A row is selected and its comparison has landed.
  bool rewriteLoaded() const;
  void clearRewriteDetail();
  void rewriteRow(const SelectListRow& r);
  void rewriteEntryRow(const SelectListRow& r, std::string& open);
  // The comparison lines of the selected entry; empty unless it is a changed pair.
  const std::vector<std::string>& selectedEntryDiff();
  void rewriteEntryDiffBox(float width);

  // Its commands in the window's command palette.
  void paletteCommands(PaletteSink& sink);
};

// How a line of a changed pair's comparison is drawn. Its first column says
// which side of the rewrite the patch line belongs to.
enum class RangeDiffTone { Context, Old, New, Header };
RangeDiffTone rangeDiffLineTone(std::string_view line);

// The shown name of a rewrite's kind; an unknown kind shows as stored.
std::string rewriteKindLabel(const model::Rewrite& r);
// The commit an entry opens: its new id, or its old id when the new side is empty.
std::string rewriteEntryCommit(const model::RangeDiffEntry& e);
// "base..tip" of a range, each side trimmed and cut to 12 characters.
std::string rewriteRangeLabel(const std::string& base, const std::string& tip);

}  // namespace fq::views
