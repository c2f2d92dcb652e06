// Bringing another branch into the current one: the merge, its two options,
// the rebase onto a branch, and the read-only merge preview dialog.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "model/sync.h"
#include "views/frame/confirm.h"
#include "views/frame/window_context.h"
#include "views/history/merge_preview_face.h"

namespace fq::views {

struct HistoryFace;
struct WorkbenchFace;
struct BranchesFace;

struct MergePreviewDialogLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
  Link<HistoryFace> historyFace;
  Link<BranchesFace> branchesFace;
};

struct MergePreviewDialog : MergeFace, MergePreviewDialogLinks {
  explicit MergePreviewDialog(const MergePreviewDialogLinks& links) : MergePreviewDialogLinks(links) {}

  bool mergePreviewOpen = false;
  bool mergePreviewBusy = false;
  // A preview that does not carry the current value is dropped.
  std::atomic<uint64_t> mergePreviewSeq{0};
  model::MergePreview mergePreview;

  // For the branch menu, the branch pane and the dialog's own button.
  void mergeBranch(const std::string& branch) override;
  void mergeBranchOptions(const std::string& branch, bool noFF, bool squash) override;
  void rebaseOnto(const std::string& branch) override;
  void requestRebaseOnto(const std::string& branch) override;
  ConfirmEntry confirmEntry(const RebaseOntoConfirm& p);
  // After a squash merge: git's prepared message goes into an empty commit box.
  void prefillSquashMessage(const std::string& repoID);
  void previewMerge(const std::string& branch) override;
  // The window's dialog pass.
  void mergePreviewModal();
  // A repository switch: the dialog closes and a preview on its way is dropped.
  void Close();

  void cancelMergePreview();
  void mergeFromPreview();
};

// The conflict list's height: 24 px a path and 4 more, at most 180.
float mergePreviewListHeight(size_t paths);

}  // namespace fq::views
