// The compare panel: the file-list load and the per-file diff load, both
// dropped once superseded or once the window shows another repository, the
// forge comparison link, and the modal.
//
// Index:
//   [SECTION] Loading
//   [SECTION] Drawing
#include "views/history/compare_panel.h"
#include "views/frame/shown_repo.h"

#include <algorithm>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/ui/diff_text.h"
#include "views/diff/diff_view_face.h"
#include "views/forge/pull_requests_face.h"
#include "views/ui/format.h"
#include "views/history/history_pane.h"
#include "views/history/remotes_panel.h"
#include "views/ui/widgets.h"

namespace fq::views {

namespace {

// Used both for the diff list and for the area around it in the dialog; the two have to match for
// the list to fill its room exactly.
constexpr float kCompareDiffHeight = 240;

}  // namespace

// Returns an index into files, or -1 when there are none, so a caller must check before indexing.
// A preferred path has to match exactly: with "a" and "b", "b" gives 1, while an empty path or "c"
// gives 0, the first file.
int compareFileToChoose(const std::vector<model::CommitCompareFile>& files, const std::string& preferred) {
  if (files.empty()) return -1;
  if (!preferred.empty())
    for (size_t i = 0; i < files.size(); ++i)
      if (files[i].Path == preferred) return static_cast<int>(i);
  return 0;
}

// [SECTION] Loading

void ComparePanel::openCompareRange(const std::string& oldRev, const std::string& oldLabel, const std::string& newRev,
                                    const std::string& newLabel, const std::string& focusPath) {
  const std::string o = base::TrimSpaceCopy(oldRev), n = base::TrimSpaceCopy(newRev);
  // Checked before any member changes, so a call with a blank revision or without a ready
  // repository leaves an open comparison as it was.
  if (o.empty() || n.empty() || !win->repoReady() || !win->svc().History) return;
  const std::string ol = base::TrimSpaceCopy(oldLabel), nl = base::TrimSpaceCopy(newLabel);
  compareOld = o;
  compareNew = n;
  // A missing label is replaced by the first 7 characters of the revision. Only the shown text is
  // shortened; the requests use the full revision.
  compareOldShort = ol.empty() ? revPrefix(o, 7) : ol;
  compareNewShort = nl.empty() ? revPrefix(n, 7) : nl;
  // What belongs to the previous range is emptied before the dialog opens, so its files and counts
  // do not appear under the new heading. The selections go as well, since they are indexes into
  // those lists.
  compareFiles.clear();
  compareStats = {};
  compareDiff = {};
  compareDiffPath.clear();
  compareDiffRows.clear();
  compareChosen.clear();
  compareDiffChosen.clear();
  compareDiffSelected = -1;
  compareDiffExtras = {};
  compareSelected = -1;
  compareDiffLoading = false;
  compareLoading = true;
  compareOpen = true;
  // fetch_add returns the value from before, so adding 1 gives this load its own number. A later
  // call raises the counter, and the comparison in the callback then fails for this one.
  const uint64_t seq = compareSeq.fetch_add(1) + 1;
  // Copied by value, because the window may show another repository by the time the result
  // arrives.
  const std::string repoID = win->shownRepo().ID;
  compareRepoID = repoID;
  auto git = win->svc().History;
  // Files and counts travel back in one result, so they replace the old ones in the same step.
  struct Compared {
    std::vector<model::CommitCompareFile> files;
    model::CompareStats stats;
  };
  win->background<Compared>(
      "git.compare", {},
      [git, repoID, o, n](const ctx::Context& c) -> Result<Compared> {
        auto f = git->CompareCommits(c, repoID, o, n);
        // Without the file list there is nothing to show, so this failure ends the task before the
        // counts are asked for.
        if (!f.ok()) return f.error();
        Compared out{std::move(*f), {}};
        // The counts only decorate the list; without them it is still right.
        if (auto s = git->CompareStats(c, repoID, o, n); s.ok()) out.stats = *s;
        return out;
      },
      [this, seq, repoID, focusPath](Result<Compared> compared) {
        // Returns before touching any member. Clearing compareLoading here would take down the
        // spinner of a newer load that is still running.
        if (seq != compareSeq.load() || repoID != win->shownRepo().ID) return;
        compareLoading = false;
        win->redraw();
        if (!compared.ok()) {
          // The dialog is closed on failure and the error goes to the window, so no empty
          // comparison is left open.
          compareOpen = false;
          win->reportError(compared.error());
          return;
        }
        win->clearError();
        // The files are stored before one is chosen, because compareSelected is an index into this
        // member.
        compareFiles = std::move(compared->files);
        compareStats = compared->stats;
        compareSelected = compareFileToChoose(compareFiles, base::TrimSpaceCopy(focusPath));
        // For an empty list the index is -1 and no diff is asked for; the dialog then shows its
        // notes instead.
        if (compareSelected >= 0) loadCompareDiff(compareFiles[static_cast<size_t>(compareSelected)].Path);
      });
}

void ComparePanel::loadCompareDiff(const std::string& path) {
  // A trimmed copy is taken, because callers pass a path that lives inside compareFiles and the
  // list may be replaced while the load runs.
  const std::string p = base::TrimSpaceCopy(path);
  auto git = win->svc().Changes;
  if (p.empty() || !win->repoReady() || !git) return;
  // Diff loads count on their own, so choosing another file makes the earlier diff stale without
  // affecting the file list.
  const uint64_t seq = compareDiffSeq.fetch_add(1) + 1;
  compareDiffLoading = true;
  // Set before the result is there, so the drawing code leaves the hint to select a file and shows
  // the spinner at once.
  compareDiffPath = p;
  const std::string repoID = win->shownRepo().ID;
  model::DiffRequest req;
  req.RepoID = repoID;
  req.Path = p;
  req.Staged = false;
  req.Context = -1;
  // The range is copied into the request at this point, so the task does not read the panel's
  // members from its own thread.
  req.OldRev = compareOld;
  req.NewRev = compareNew;
  req.NoTruncate = false;
  req.IgnoreWhitespace = false;
  struct Loaded {
    model::Diff diff;
    diffRows rows;
    diffExtras extras;
  };
  win->background<Loaded>(
      "git.compare.diff", {},
      [git, req](const ctx::Context& c) -> Result<Loaded> {
        auto d = git->Diff(c, req);
        if (!d.ok()) return d.error();
        // Rows and cells grow with the diff: they are built here, off the
        // interface thread, as the diff view builds its own.
        Loaded out;
        // Rows and extras are both computed from *d, so they have to be built before the diff is
        // moved out of it below.
        out.rows = buildDiffRows({}, *d);
        out.extras = buildDiffExtras(*d);
        out.diff = std::move(*d);
        return out;
      },
      [this, seq, repoID](Result<Loaded> loaded) {
        if (seq != compareDiffSeq.load() || repoID != win->shownRepo().ID) return;
        compareDiffLoading = false;
        win->redraw();
        if (!loaded.ok()) {
          win->reportError(loaded.error());
          return;
        }
        win->clearError();
        // These three are replaced together: the rows hold hunk and line indexes into compareDiff,
        // and the extras belong to the same diff.
        compareDiff = std::move(loaded->diff);
        compareDiffRows = std::move(loaded->rows);
        compareDiffExtras = std::move(loaded->extras);
      });
}

void ComparePanel::openCompareInBrowser() {
  // HEAD means nothing on the forge; the branch it stands on does.
  std::string baseRev = compareOld;
  if (baseRev == "HEAD") baseRev = base::TrimSpaceCopy(win->shown().status().Branch);
  remotesFace->openBrowserLink(compareBrowserURL(remotesFace->preferredRemoteFetchURL(), baseRev, compareNew));
}

// Gives the list's horizontal extent, where 0 means none: with wrapping on the lines fold instead,
// and without rows there is nothing to measure.
float ComparePanel::compareRowWidth() {
  if (win->settingsView().gitDiffWrap || compareDiffRows.empty()) return 0;
  const uint64_t seq = compareDiffSeq.load();
  // Measuring walks the text, so the width is kept and reused from frame to frame. Each diff load
  // raises the counter, which makes the kept width out of date; a width of 0 means that nothing
  // was measured yet.
  if (compareDiffWidthSeq != seq || compareDiffWidth == 0) {
    const auto [line, hunk] = diffTextWidth(compareDiffExtras);
    // The wider of the two texts decides, plus a fixed 124. With lines of 500 and hunk headers of
    // 300 the result is 624.
    compareDiffWidth = 124 + std::max(line, hunk);
    compareDiffWidthSeq = seq;
  }
  return compareDiffWidth;
}

// [SECTION] Drawing

void ComparePanel::compareFileList() {
  const designPalette& p = frame().pal;
  if (compareFiles.empty()) {
    drawText(locales::WorkbenchCompareEmpty(), 11.5f, p.TextMuted);
    return;
  }
  SelectListRows rows;
  rows.count = compareFiles.size();
  // The index is checked because these callbacks are handed to the list and read the member when
  // called; past the end the number itself serves as the key.
  rows.key = [this](size_t i) { return i < compareFiles.size() ? compareFiles[i].Path : std::to_string(i); };
  rows.label = [this](size_t i) {
    if (i >= compareFiles.size()) return std::string();
    const model::CommitCompareFile& f = compareFiles[i];
    // With status "M" and path "src/a.txt" the label is "M src/a.txt"; without a status it has no
    // leading space.
    return f.Status.empty() ? f.Path : f.Status + " " + f.Path;
  };
  SelectListOptions opts;
  opts.rowHeight = 22;
  opts.size = ImVec2(0, 160);
  // Changes the selection's look for this list only. The returned function puts it back and has to
  // run after the list is drawn, or what follows would be drawn with it too.
  const std::function<void()> restore = softSelection();
  const SelectListResult res =
      selectList("##compare-files", SelectListBinding{&compareSelected, &compareChosen, &compareAnchor}, rows, opts, [this](const SelectListRow& r) {
        const model::CommitCompareFile& f = compareFiles[r.index];
        const designPalette& pal = frame().pal;
        ImDrawList* dl = ImGui::GetWindowDrawList();
        rowBackground(dl, r.min, r.max, r.selected, r.hovered, 6);
        // A long path is cut at the row's edge. The clip has to be popped again before the row is
        // done, or it would hold for what is drawn next.
        dl->PushClipRect(r.min, r.max, true);
        const float y = (r.min.y + r.max.y) / 2 - 7;
        drawTextAt(dl, ImVec2(r.min.x + 8, y + 1), f.Status, 10, pal.Accent, Stack::Mono);
        drawTextAt(dl, ImVec2(r.min.x + 8 + 18, y), f.Path, 11, pal.Text, Stack::Mono);
        dl->PopClipRect();
        if (r.hovered) listRowTooltip(f.Path);
        if (win->probing()) probeItem("compare-file:" + f.Path, r.min, r.max);
      });
  restore();
  // A load starts only in the frame where the selection changed, not in each frame. The range is
  // checked again because the index is used on the vector directly.
  if (res.selectionChanged && compareSelected >= 0 && compareSelected < static_cast<int>(compareFiles.size()))
    loadCompareDiff(compareFiles[static_cast<size_t>(compareSelected)].Path);
}

void ComparePanel::compareDiffArea() {
  // The order of the checks matters. The previous diff stays in place while the next one loads, so
  // the spinner has to be tested before the binary and empty notes, which would otherwise speak of
  // the old file.
  const designPalette& p = frame().pal;
  if (compareDiffPath.empty()) {
    drawText(locales::WorkbenchCompareSelectFile(), 11.5f, p.TextMuted);
    return;
  }
  if (compareDiffLoading) {
    ImGui::BeginChild("##compare-diff-wait", ImVec2(0, 80), false);
    paneSpinner();
    ImGui::EndChild();
    return;
  }
  if (compareDiff.Binary) {
    drawText(locales::WorkbenchBinary(), 11.5f, p.TextMuted);
    return;
  }
  if (compareDiffRows.empty()) {
    drawText(locales::WorkbenchNoDiff(), 11.5f, p.TextMuted);
    return;
  }
  SelectListRows rows;
  rows.count = compareDiffRows.size();
  // Diff lines have no name of their own and may repeat, so the row number is the key.
  rows.key = [](size_t i) { return std::to_string(i); };
  rows.label = [](size_t) { return std::string(); };
  SelectListOptions opts;
  opts.rowHeight = kDiffRowHeight;
  opts.size = ImVec2(0, kCompareDiffHeight);
  opts.contentWidth = compareRowWidth();
  selectList("##compare-diff", SelectListBinding{&compareDiffSelected, &compareDiffChosen, &compareDiffAnchor}, rows, opts, [this](const SelectListRow& r) {
    const diffRow& row = compareDiffRows[r.index];
    const float width = r.max.x - r.min.x;
    if (row.header()) {
      // In a header row Index names the hunk; in the other rows Index and LineIndex together name
      // one line of it. The lookup can come back empty, and then only the background is drawn.
      const model::Hunk* h = diffHunkAt(compareDiff, row.Index);
      const designPalette& pal = frame().pal;
      ImDrawList* dl = ImGui::GetWindowDrawList();
      dl->AddRectFilled(r.min, r.max, col(pal.ChromeAlt));
      if (h) drawTextAt(dl, ImVec2(r.min.x + 8, r.min.y + 4), h->Header, 10, pal.TextMuted, Stack::Mono);
      return;
    }
    std::optional<model::DiffLine> l = diffLineAt(compareDiff, row.Index, row.LineIndex);
    // A row whose line is not found is left blank instead of being dereferenced.
    if (!l) return;
    diffFace->drawDiffLine(l->Kind, l->Text, l->OldNo, l->NewNo, row.Index,
                      lineWordRanges(compareDiff, compareDiffExtras, row.Index, row.LineIndex), row.LineIndex, width);
  });
  // The rectangle is that of the last item drawn, so this has to stay directly behind the list.
  if (win->probing()) probeItem("compare-diff:" + compareDiffPath, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

void ComparePanel::compareModal() {
  if (!compareOpen) return;
  win->designModal(
      compareOpen, locales::WorkbenchCompareTitle(),
      [this] {
        const designPalette& p = frame().pal;
        drawText(locales::WorkbenchCompareRange(compareOldShort, compareNewShort), 11, p.Accent, Stack::Mono);
        // While the file list loads only the range and a spinner are drawn. Returning here keeps
        // the zeroed counts and the empty-list note from looking like a result.
        if (compareLoading) {
          ImGui::BeginChild("##compare-wait", ImVec2(0, 120), false);
          paneSpinner();
          ImGui::EndChild();
          return;
        }
        // The available width is passed along so that the text can wrap inside the dialog.
        drawText(locales::WorkbenchCompareStats(std::to_string(compareStats.NewOnly),
                                                std::to_string(compareStats.OldOnly)),
                 10, p.TextMuted, Stack::UI, Weight::Regular, ImGui::GetContentRegionAvail().x);
        ImGui::Dummy(ImVec2(0, 4));
        compareFileList();
        ImGui::Dummy(ImVec2(0, 8));
        // The diff's room is the same for a hint, a spinner, a note or the
        // lines: choosing a file never moves the dialog under the pointer.
        ImGui::BeginChild("##compare-diff-area", ImVec2(0, kCompareDiffHeight), false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
        compareDiffArea();
        ImGui::EndChild();
        ImGui::Dummy(ImVec2(0, 8));
        flowButtons({
            {locales::WorkbenchCompareOpenBrowser(), true, [this] { openCompareInBrowser(); }},
            {locales::WorkbenchClearCompareMark(), true, [this] {
               // Only the mark in the history is cleared; the comparison itself stays open with
               // its files.
               historyFace->clearCompareMark();
               win->redraw();
             }},
            {locales::WorkbenchClose(), true, [this] {
               // Closing just hides the dialog. The lists stay in memory until openCompareRange
               // empties them for the next range.
               compareOpen = false;
               win->redraw();
             }},
        });
      },
      760, 0, "compare");
}

}  // namespace fq::views
