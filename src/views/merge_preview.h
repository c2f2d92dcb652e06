// Bringing another branch into the current one: the merge, its two options,
// the rebase onto a branch, and the read-only merge preview dialog.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "model/sync.h"
#include "views/confirm.h"
#include "views/window_context.h"

namespace fq::views {

struct WorkbenchFace;

struct MergePreviewDialog {
  // The window it lives in; set once when the window is made.
  WindowContext* win = nullptr;
  WorkbenchFace* workbenchFace = nullptr;

  bool mergePreviewOpen = false;
  bool mergePreviewBusy = false;
  // A preview that does not carry the current value is dropped.
  std::atomic<uint64_t> mergePreviewSeq{0};
  model::MergePreview mergePreview;

  // For the branch menu, the branch pane and the dialog's own button.
  void mergeBranch(const std::string& branch);
  void mergeBranchOptions(const std::string& branch, bool noFF, bool squash);
  void rebaseOnto(const std::string& branch);
  void requestRebaseOnto(const std::string& branch);
  ConfirmEntry confirmEntry(const RebaseOntoConfirm& p);
  // After a squash merge: git's prepared message goes into an empty commit box.
  void prefillSquashMessage(const std::string& repoID);
  void previewMerge(const std::string& branch);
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
