// The change review: the dialog in which the window's agent reviews some of
// the uncommitted changes, over the change map with its risk tags, the
// streamed answer, its scope and receipt, the evidence links and the check
// whether the reviewed changes still match the receipt.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "model/ai.h"
#include "views/ui/design.h"
#include "views/ui/markdown.h"
#include "views/ui/text_selection.h"
#include "views/frame/window_context.h"

namespace fq::ports {
class AIReviewAPI;
}

namespace fq::views {

class PaletteSink;
struct WorkbenchFace;

struct ChangeReviewDialogLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
};

struct ChangeReviewDialog : ChangeReviewDialogLinks {
  explicit ChangeReviewDialog(const ChangeReviewDialogLinks& links) : ChangeReviewDialogLinks(links) {}

  bool reviewOpen = false;
  model::ChangeMap reviewMap;
  std::vector<bool> reviewChecked;  // one per reviewMap.Changes entry
  bool reviewLoading = false;
  bool reviewBusy = false;
  std::string reviewOutput;
  std::string reviewStream;
  TextSelector reviewTextSelection;  // over the answer while it streams
  MarkdownOptions reviewMarkdown;    // the finished answer's document
  std::string reviewStatus;
  CancelFunc reviewCancel;
  model::AIScope reviewScope;
  std::string reviewLoadErr;
  model::ReviewReceipt reviewReceipt;
  bool reviewStale = false;
  bool reviewChecking = false;
  // The repository the map was asked for, and the newest map load: an older
  // one lands on nothing.
  std::string reviewRepoID;
  uint64_t reviewMapSeq = 0;

  void openReview();
  void reloadReviewMap();
  void reviewAsk();
  std::function<void(const model::AIEvent&)> reviewStreamHandler();
  void reviewCancelTurn();
  void reviewCheckFreshness();
  void openReviewEvidence(const std::string& path, bool staged);
  std::string reviewReceiptLine() const;
  std::string reviewScopeLine() const;
  std::vector<std::string> reviewSelectedPaths() const;
  int reviewCheckedCount() const;
  void setAllChecked(bool on);
  // A repository switch: the map belongs to the repository it was read from.
  void CloseForRepo() { reviewOpen = false; }
  // Applies one streamed event (on the interface thread).
  void applyReviewEvent(const model::AIEvent& e);

  void reviewModal();

  // Its commands in the window's command palette.
  void paletteCommands(PaletteSink& sink);

 private:
  std::shared_ptr<ports::AIReviewAPI> api() const;
  void applyMap(const model::ChangeMap& map);
  void reviewFileList();
  void reviewOutputPane();
  void reviewFooter();
  // The file list's rows: a folder header (change -1 with the folder's
  // entry) before each run of one folder, then the entry; their running tops.
  struct mapRow {
    int change = 0;
    bool header = false;
  };
  std::vector<mapRow> rows_;
  std::vector<float> tops_;
  int cursor_ = -1;
  std::set<std::string> chosen_;
};

// The chip text of a risk tag; an unknown tag is its own text.
std::string reviewRiskLabel(const std::string& tag);
// Whether the tag's chip is drawn in the warning colours.
bool reviewRiskWarns(const std::string& tag);
// The folder header of a change's folder: "/" for the top.
std::string reviewFolderLabel(const std::string& dir);
// The path as listed under its folder header: without the folder and its slash.
std::string reviewPathInFolder(const model::ChangeReview& c);
// "+a −d" with a true minus sign.
std::string reviewLineCounts(int additions, int deletions);
// "Receipt {digest} · {agent}" for a digest, an agent and a model.
std::string reviewReceiptText(const std::string& digest, const std::string& agent, const std::string& model);

}  // namespace fq::views
