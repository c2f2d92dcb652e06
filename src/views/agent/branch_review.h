// The branch review: the dialog in which the window's agent reviews the
// commits of the checked-out branch that a chosen base does not have: the
// candidate bases, the scope of what would be sent, the streamed answer, the
// findings that point into the sent diff, and the stored receipt with the
// check whether the branch or the base moved since.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/ai.h"
#include "views/ui/design.h"
#include "views/ui/markdown.h"
#include "views/ui/text_selection.h"
#include "views/frame/window_context.h"
#include "views/agent/branch_review_face.h"

namespace fq::ports {
class AIBranchReviewAPI;
}

namespace fq::views {

class PaletteSink;

struct CommitDetailFace;
struct CompareFace;

struct SettingsWindowFace;

struct BranchReviewDialogLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<CommitDetailFace> commitDetailFace;
  Link<CompareFace> compareFace;
  Link<SettingsWindowFace> settingsWindowFace;
};

struct BranchReviewDialog : BranchReviewFace, BranchReviewDialogLinks {
  explicit BranchReviewDialog(const BranchReviewDialogLinks& links) : BranchReviewDialogLinks(links) {}

  bool branchReviewOpen = false;
  std::string branchReviewRepoID;
  // Raised by every opening and every review start; a completion or event of
  // an older number is dropped.
  std::atomic<uint64_t> branchReviewSeq{0};
  bool branchReviewLoading = false;
  std::string branchReviewLoadErr;
  model::BranchReviewBases branchReviewBases;
  std::string branchReviewBase;
  std::string branchReviewBaseLabel;
  model::BranchReviewScope branchReviewScope;
  bool branchReviewBusy = false;
  std::string branchReviewOutput;
  std::string branchReviewStream;
  TextSelector branchReviewTextSelection;  // over the stream while it comes
  MarkdownOptions branchReviewMarkdown;    // the finished answer's document
  std::string branchReviewStatus;
  CancelFunc branchReviewCancel;
  model::BranchReviewReceipt branchReviewReceipt;
  std::vector<model::BranchReviewFinding> branchReviewFindings;
  int branchReviewUnverified = 0;
  bool branchReviewStale = false;
  bool branchReviewChecking = false;
  std::string branchReviewErrCode;
  std::string branchReviewErrText;

  void openBranchReview() override;
  void closeBranchReview();
  void loadBranchReviewBases(const std::shared_ptr<ports::AIBranchReviewAPI>& api);
  void loadBranchReviewReceipt(const std::shared_ptr<ports::AIBranchReviewAPI>& api);
  void loadBranchReviewScope();
  void sendBranchReview();
  void checkBranchReviewFreshness(bool announce);
  void selectBranchReviewBase(const std::string& ref);
  void cancelBranchReview();
  std::function<void(const model::AIEvent&)> branchReviewStreamHandler(uint64_t seq);
  void openBranchReviewFinding(const model::BranchReviewFinding& finding);
  void openBranchReviewCommit(const std::string& oid);
  std::string branchReviewBaseLabelFor(const std::string& ref) const;
  std::string branchReviewRefForLabel(const std::string& label) const;
  // Applies one streamed event of run `seq` (on the interface thread).
  void applyBranchReviewEvent(uint64_t seq, const model::AIEvent& e);

  void branchReviewModal();

  // Its commands in the window's command palette.
  void paletteCommands(PaletteSink& sink);

 private:
  std::shared_ptr<ports::AIBranchReviewAPI> api() const;
  // The completion still belongs to what the dialog shows.
  bool current(uint64_t seq, const std::string& repoID) const;
  void branchReviewBaseRow();
  void branchReviewBody();
  void branchReviewFindingsPane();
  void branchReviewReceiptPane();
  void branchReviewFooter();
};

// The label of a base option by its kind.
std::string branchReviewOptionLabel(const model::BranchReviewBase& option);
// "path:line", or "path:line-end" for a range.
std::string branchReviewFindingPlace(const model::BranchReviewFinding& f);
// "Receipt {base} → {head} · {digest} · {agent}".
std::string branchReviewReceiptLine(const model::BranchReviewReceipt& r);
// The first `n` characters of the trimmed object id.
std::string shortOID(const std::string& oid, size_t n);

}  // namespace fq::views
