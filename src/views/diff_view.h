// State of the diff viewer: the loaded diff of the selected change, its rows
// and folds, the diff list's cursor and chosen rows, and the caches that keep
// frames independent of the diff's size.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/diff.h"
#include "views/diff_find.h"
#include "views/diff_media.h"
#include "views/diff_rows.h"
#include "views/workbench.h"
#include "views/window_context.h"

namespace fq::views {

class App;

inline constexpr float kDiffRowHeight = 22;
inline constexpr float kDiffCodeSize = 12;
inline constexpr float kDiffNumberSize = 10.5f;
inline constexpr float kDiffHeaderSize = 11;
inline constexpr size_t kWordCacheLines = 1024;

struct DiffView {
  // The window it lives in; set once when the window is made.
  WindowContext* win = nullptr;
  std::atomic<uint64_t> gitSeq{0};  // raised by every load; completions compare it
  bool gitDiffLoading = false;
  bool gitDiffFailed = false;
  bool gitDiffLoadAll = false;
  bool gitDiffShownIgnoreWS = false;  // the shown diff was loaded ignoring white space
  Shared<model::Diff> gitDiff;
  Shared<diffRows> gitDiffRows;
  Shared<diffExtras> gitDiffExtras;  // belongs to gitDiff
  hunkFolds gitCollapsedHunks;
  uint64_t gitCollapsedHunksSeq = 0;
  int gitDiffSelected = -1;
  std::set<std::string> gitDiffChosen;  // decimal row positions of the shown layout
  int gitDiffAnchor = -1;
  int gitDiffMenuHunk = -1, gitDiffMenuLine = -1;  // the row whose menu is open

  // Raised whenever gitDiff or its rows are replaced; the caches below key on it.
  uint64_t gitDiffRev = 0;
  // Row widths of the unified list, measured once per shown diff.
  uint64_t gitDiffWidthSeq = UINT64_MAX;
  float gitDiffLineWidth = 0, gitDiffHunkWidth = 0;
  // Side-by-side rows for (gitDiffRev, gitCollapsedHunksSeq).
  splitRows splitCache;
  uint64_t splitCacheRev = UINT64_MAX, splitCacheFolds = UINT64_MAX;
  // Running row tops of the wrapped list for one layout, text width and rows.
  std::vector<float> wrapTops;
  uint64_t wrapRev = UINT64_MAX, wrapFolds = UINT64_MAX;
  bool wrapSplit = false;
  float wrapWidth = -1;
  float drawRowHeight = kDiffRowHeight;  // of the row being drawn
  // Word spans of drawn lines by hunk (high half) and line, for gitDiffRev.
  std::unordered_map<uint64_t, model::WordRanges> wordCache;

  // The whole-file bodies: image, binary, submodule and markdown preview.
  DiffMedia media;

  // The find bar. Its query and open state outlive selections, loads, folds
  // and layout switches; the stored result is recomputed when its key changes.
  bool gitDiffFindOpen = false;
  std::string gitDiffFindQuery;
  int gitDiffFindAt = 0;
  std::optional<std::vector<int>> gitDiffFindRows;  // none: nothing stored
  bool gitDiffFindReveal = false;
  bool gitDiffFindFocus = false;  // the field takes the keyboard on the next frame
  diffFindCacheKey gitDiffFindCache;

  // A new shown diff: the caches measure again.
  void Shown();
  // What a repository switch or a lost selection empties.
  void Reset();
};

// The card around the viewer pane and the 40-pixel header bar of a viewer pane.
void viewerCard(const std::function<void()>& content);
void viewerChrome(const std::function<void()>& content);

}  // namespace fq::views
