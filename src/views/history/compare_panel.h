// The compare panel: how two revisions of the shown repository differ, the
// commits each side lacks, the differing files and the chosen file's diff.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "model/diff.h"
#include "views/ui/diff_rows.h"
#include "views/frame/window_context.h"
#include "views/history/compare_panel_face.h"

namespace fq::views {

struct WorkbenchFace;
struct DiffFace;

// The file a fresh list chooses: the preferred one when listed, else the
// first; -1 for an empty list.
int compareFileToChoose(const std::vector<model::CommitCompareFile>& files, const std::string& preferred);

struct HistoryFace;
struct RemotesFace;

struct ComparePanelLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
  Link<DiffFace> diffFace;
  Link<HistoryFace> historyFace;
  Link<RemotesFace> remotesFace;
};

struct ComparePanel : CompareFace, ComparePanelLinks {
  explicit ComparePanel(const ComparePanelLinks& links) : ComparePanelLinks(links) {}

  bool compareOpen = false;
  std::string compareOld, compareNew, compareOldShort, compareNewShort;
  std::vector<model::CommitCompareFile> compareFiles;
  model::CompareStats compareStats;
  int compareSelected = -1;
  bool compareLoading = false;
  std::atomic<uint64_t> compareSeq{0};
  // The repository the comparison was opened in: a late result for another
  // one must not load a diff there.
  std::string compareRepoID;
  model::Diff compareDiff;
  std::string compareDiffPath;
  diffRows compareDiffRows;
  diffExtras compareDiffExtras;
  bool compareDiffLoading = false;
  std::atomic<uint64_t> compareDiffSeq{0};
  uint64_t compareDiffWidthSeq = 0;
  float compareDiffWidth = 0;
  // The list widgets' chosen sets and anchors; nothing acts on several rows.
  std::set<std::string> compareChosen, compareDiffChosen;
  int compareAnchor = -1, compareDiffSelected = -1, compareDiffAnchor = -1;

  // Closing only hides the panel; the next opening resets the rest.
  void Close() { compareOpen = false; }

  void openCompareRange(const std::string& oldRev, const std::string& oldLabel, const std::string& newRev,
                        const std::string& newLabel, const std::string& focusPath) override;
  void loadCompareDiff(const std::string& path);
  void openCompareInBrowser();
  // The width of the diff rows unwrapped, measured once per diff load.
  float compareRowWidth();
  void compareModal();

 private:
  void compareFileList();
  void compareDiffArea();
};

}  // namespace fq::views
