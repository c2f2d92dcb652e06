// The commit detail pane of the History tab: one commit's header, signature
// verdict, parents and body above every changed file with its hunks and
// word-highlighted lines; its actions menu, the file rows' menu, and the two
// dialogs it opens (the branches that contain the commit, a file at the
// commit). The plain rules it is built from come first.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/commit.h"
#include "model/diff.h"
#include "model/repoadmin.h"
#include "model/worddiff.h"
#include "views/ui/design.h"
#include "views/frame/shared.h"
#include "views/frame/window_context.h"
#include "views/history/commit_detail_face.h"
#include "views/ui/row_menu.h"

namespace fq::views {

struct WorkbenchFace;

struct BisectRunFace;
struct OperationFace;
struct RewordFace;

// [SECTION] Rows

inline constexpr float kCommitFileRowHeight = 30;
inline constexpr float kCommitHunkRowHeight = 24;
inline constexpr float kCommitLineRowHeight = 22;

commitDetailRows buildCommitDetailRows(const model::CommitDetail& detail);
// The hunk header of a hunk row, the line of a line row; empty and null when
// the row does not belong to `detail`.
const std::string& commitRowHunkHeader(const model::CommitDetail& detail, const commitDetailRow& row);
std::optional<model::DiffLine> commitRowLine(const model::CommitDetail& detail, const commitDetailRow& row);

// [SECTION] Signature verdict and message

struct commitSignatureBadge {
  std::string text;
  bool known = false;
};
// The badge of a trimmed one-letter status; an unknown or longer one is not known.
commitSignatureBadge commitSignatureLabel(const model::CommitSignature& s);
struct commitSignatureTint {
  Color text, background;
};
commitSignatureTint commitSignatureColors(const designPalette& p, std::string_view status);
// The explanatory line under the badge; empty when there is none.
std::string commitSignatureHint(const model::CommitSignature& s);
// Signer and fingerprint, one a line, without an empty one.
std::string commitSignatureCopyText(const model::CommitSignature& s);
// The whole message: both trimmed, an empty line between them.
std::string commitFullMessage(std::string_view subject, std::string_view body);

// [SECTION] Screen state

struct WorktreesFace;

struct HistoryFace;
struct BranchesFace;
struct RemotesFace;
struct TagsFace;
struct BlameFace;
struct PatchActionsFace;
struct StashesFace;

struct CommitDetailPaneLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
  Link<HistoryFace> historyFace;
  Link<BranchesFace> branchesFace;
  Link<RemotesFace> remotesFace;
  Link<TagsFace> tagsFace;
  Link<BlameFace> blameFace;
  Link<PatchActionsFace> patchActionsFace;
  Link<StashesFace> stashesFace;
  Link<RewordFace> rewordFace;
  Link<OperationFace> operationFace;
  Link<BisectRunFace> bisectRunFace;
  Link<WorktreesFace> worktreesFace;
};

struct CommitDetailPane : CommitDetailFace, CommitDetailPaneLinks {
  explicit CommitDetailPane(const CommitDetailPaneLinks& links) : CommitDetailPaneLinks(links) {}

  // The commit shown (an empty Hash: none) and its rows, replaced together
  // and only by a load that succeeded; the tab memory holds them too.
  Shared<model::CommitDetail> gitCommitDetail;
  Shared<commitDetailRows> gitCommitRows;
  // Raised by every load and every reset; a completion started under another value is dropped.
  std::atomic<uint64_t> gitCommitDetailSeq{0};
  bool gitCommitLoading = false;
  bool gitCommitIgnoreWS = false;
  // The shown commit's signature check.
  model::CommitSignature gitCommitSignature;
  std::string gitCommitSignatureHash;
  bool gitCommitSignatureBusy = false;
  std::string gitCommitSignatureErr;
  // The content width, measured once per commit.
  std::string gitCommitWidthKey;
  float gitCommitWidth = 0;
  // The selected commit whose detail is read once the pane is drawn: a
  // first page selects its top commit on every tab, and that commit can be
  // a 100,000-file import nobody looks at.
  std::string gitCommitWanted;
  // The commit whose load is on its way.
  std::string gitCommitLoadingHash;

  // The containing-branches dialog.
  bool containingOpen = false, containingBusy = false;
  std::string containingHash;
  std::vector<std::string> containingBranches;
  // The file-at-commit dialog, and its content as the screen can show it.
  bool commitFileOpen = false, commitFileBusy = false;
  std::string commitFileHash;
  model::CommitFilePreview commitFilePreview;
  std::string commitFileText;

  // What a repository switch empties, and what a switch to another
  // repository's tab closes.
  void Reset();
  void CloseOverlays();

  // Loading (commit_detail.cpp).
  void loadCommitDetail(const std::string& hash) override;
  void loadCommitSignature(const std::string& hash);
  void wantCommitDetail(const std::string& hash) override;
  void loadWantedCommitDetail();
  // An empty history page: nothing is shown and a load on its way is dropped.
  void clearCommitDetail() override;
  void toggleIgnoreWS();

  // Drawing (commit_detail.cpp).
  void commitDetailPane() override;
  float commitDetailRowWidth();
  void commitSignatureStrip();

  // Menus and dialogs (commit_actions.cpp).
  std::vector<MenuEntry> commitDetailMenu(const std::string& hash, const model::CommitDetail& detail);
  std::vector<MenuEntry> commitFileMenu(const std::string& hash, const std::string& path);
  void openContainingBranches(const std::string& hash);
  void containingBranchesModal();
  void openCommitFile(const std::string& revision, const std::string& path) override;
  void commitFileModal();

 private:
  // Hands the shown commit's detail and rows to a task that frees them.
  void releaseShownCommit();
  void detailHeader(const model::CommitDetail& d);
  void detailRows(const model::CommitDetail& d, const commitDetailRows& rows);
  // The wrapped layout's running tops, kept until the rows or the width change.
  std::vector<float> wrapTops_;
  const commitDetailRows* wrapRows_ = nullptr;
  float wrapWidth_ = 0;
  int selected_ = -1;
  std::set<std::string> chosen_;
  // The file row whose menu is open.
  std::string fileMenuPath_;
  // The banner text a failed load put up, which the next good load takes down.
  std::string loadBanner_;
};

}  // namespace fq::views
