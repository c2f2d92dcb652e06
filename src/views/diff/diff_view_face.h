// What other rooms may use of the diff view: its face and the drawing pieces
// the other viewers share.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
#include <imgui.h>

#include "model/batch.h"
#include "model/change.h"
#include "model/diff.h"
#include "views/ui/text_selection.h"
#include "views/frame/window_context.h"

#include "views/ui/diff_rows.h"
#include "views/ui/diff_text.h"
#include "views/ui/markdown_doc.h"

namespace fq::views {

// What other screens may ask of the diff view: the shown diff, its load, its
// chosen rows, and the pieces of its drawing that other viewers share.
struct DiffFace {
  virtual void loadGitDiff() = 0;
  // The read a load off the Changes tab left for it, once the tab shows.
  virtual void loadDeferredGitDiff() = 0;
  // The shown change's diff read again from its first part: a load-all of the last one ends.
  virtual void loadGitDiffFromStart() = 0;
  virtual void clearShownDiff() = 0;
  // Another file is selected: the load-all and the folded hunks of the last one go.
  virtual void forgetFileDiffState() = 0;
  // A new selection tries the diff again after a failed load.
  virtual void clearDiffFailed() = 0;
  virtual void diffPane() = 0;
  virtual const model::Diff& shownDiff() const = 0;
  // The rows chosen in the shown diff.
  virtual size_t diffChosenCount() const = 0;
  virtual void clearDiffChosen() = 0;
  virtual std::vector<stageHunkOp> collectStageOpsFromChosen() = 0;
  // Why hunk and line staging is off for the shown diff; empty when it is on.
  virtual std::string diffPartialStageBlock() const = 0;
  // True when `err` says the diff changed under the command: it is reported
  // and the diff read again.
  virtual bool handleStaleDiff(const Err& err) = 0;
  // The Wrap chip, which the file preview shares.
  virtual void wrapChip() = 0;
  // One line of a diff as the diff viewer draws it, for diffs shown elsewhere.
  virtual void drawDiffLine(char kind, std::string_view text, int oldNo, int newNo, int hunk,
                            const model::WordRanges& words, int line, float width) = 0;
  // The edit that writes the git preferences the workbench and the settings
  // window's Git tab share, taken from the mirrors.
  virtual std::function<Err(config::Settings&)> persistGitRuntimeSettings() const = 0;

 protected:
  ~DiffFace() = default;
};

// The card around the viewer pane and the 40-pixel header bar of a viewer pane.
void viewerCard(const std::function<void()>& content);
void viewerChrome(const std::function<void()>& content);
// Said by a list on the page's colour that takes the viewer card's full
// width from `top` to `bottom`, from the card's own window: the card's colour
// then leaves that band out, and the list leaves its background unpainted,
// since the frame's clear has painted the page's colour under the card
// already. Painted twice, that band cost a third of the window's area a
// frame, which a software renderer pays for pixel by pixel. False elsewhere,
// where the list paints the page's colour itself.
bool viewerCardShowsPage(float top, float bottom);
// Opens a link of a rendered document on the desktop when it may be opened.
void followMarkdownLink(WindowContext& w, const std::string& href);
// A rendered document filling the space left, with the notes of a truncated
// read and of CRLF line endings under it. `o` brings its loader and pictures;
// the rest is wired to the window here.
void markdownDocumentPane(WindowContext& w, const MarkdownPaneSpec& spec, MarkdownOptions& o, std::string_view text,
                          bool truncated, bool crlf);


}  // namespace fq::views
