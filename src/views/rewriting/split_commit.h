// The split-commit composer: its state, its operations and the pure rules it
// draws by.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/commit.h"
#include "model/split.h"
#include "views/frame/window_context.h"
#include "views/rewriting/split_commit_face.h"

namespace fq::views {

struct WorkbenchFace;

struct HistoryFace;

// One row of the composer: a file header (not selectable), one hunk, or a
// file that moves only whole.
enum class splitRowKind { FileHeader, Hunk, WholeFile };
struct commitSplitRow {
  splitRowKind Kind = splitRowKind::FileHeader;
  std::string Path;
  int Hunk = -1;
  std::string Header;
  int Added = 0, Deleted = 0;
  int HunkCount = 0;
  std::string Reason;  // whole-file rows: why the file moves whole

  bool Selectable() const { return Kind != splitRowKind::FileHeader; }
};

struct RewordFace;

// The window the split composer lives in and the faces it reads, given when
// the window is made.
struct SplitCommitLinks {
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
  Link<HistoryFace> historyFace;
  Link<RewordFace> rewordFace;
  bool operator==(const SplitCommitLinks&) const = default;
};

// The dialog that divides one commit into two new commits and the remainder.
struct SplitCommitDialog : SplitCommitFace, SplitCommitLinks {
  explicit SplitCommitDialog(const SplitCommitLinks& links) : SplitCommitLinks(links) {}

  bool splitOpen = false;
  bool splitBusy = false;
  bool splitLoading = false;
  bool splitEditStop = false;
  std::string splitHash;
  std::string splitSubject;
  std::string splitBlocked;
  std::string splitError;
  std::vector<std::string> splitMessageDraft;
  // The remainder's message; starts as the commit's own, and left blank keeps it.
  std::string splitRemainderDraft;
  model::CommitDetail splitDetail;
  std::vector<commitSplitRow> splitRows;
  std::vector<int> splitAssign;  // per row: the group it is checked into, -1 for the remainder
  std::vector<bool> splitChecks;  // row r, group g at r * groups + g

  // Everything back to a closed dialog; the window it lives in and the faces it reads stay.
  void Reset();
  // The checks rebuilt from the assignments.
  void RebuildChecks();
  size_t Groups() const { return splitMessageDraft.size(); }

  // For the history pane's commit menu and the operation banner: whether the
  // composer opens for a commit, and its opening.
  bool canSplitHead(const std::string& hash) const;
  bool canSplitRebaseHead(const std::string& hash) const override;
  bool canSplitCommit(const std::string& hash) const override;
  void requestSplitCommit(const std::string& hash) override;
  // The window's dialog pass.
  void splitCommitModal();

  void fillSplitComposer(model::CommitDetail detail);
  void splitToggle(int row, int group);
  bool splitCanRun() const;
  // Why the composed split cannot run, as the footer says it; empty when it
  // can. A group with neither a message nor a change is left out.
  std::string splitRunReason() const;
  std::optional<std::vector<model::SplitGroup>> buildSplitCommitPlan() const;
  void runSplitCommit();
  void closeSplitCommit();
  void splitCommitRow(int row);
  void splitChecksFor(int row);
};

// The catalogue label of why a file moves whole; `deleted` from the commit's file list.
std::string splitWholeReason(const model::Diff& d, bool deleted);
// Binary, submodule, new, deleted, renamed, mode changed, or without hunks.
bool splitMovesWhole(const model::Diff& d, bool deleted);
// The rows of a commit, file by file in the commit's order.
std::vector<commitSplitRow> splitRowsFor(const model::CommitDetail& detail);
// One group per draft, one selection per file per group with ascending hunk
// positions; rows without a group are the remainder.
std::vector<model::SplitGroup> splitPlanGroups(const std::vector<commitSplitRow>& rows,
                                               const std::vector<int>& assign,
                                               const std::vector<std::string>& drafts);
// The first line of the trimmed message, trimmed.
std::string splitPreviewLine(const std::string& message);
// "+3 −1" with the minus sign U+2212.
std::string splitStatText(int added, int deleted);

}  // namespace fq::views
