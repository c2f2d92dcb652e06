// State of the push preflight dialog and the pure rules it draws by.
#pragma once

#include <string>
#include <vector>

#include "model/sync.h"
#include "views/frame/window_context.h"
#include "views/sync/push_preflight_face.h"

namespace fq::views {

struct WorkbenchFace;

struct SyncFace;

struct PushPreflightDialogLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
  Link<SyncFace> syncFace;
};

// The dialog that shows a scanned push with findings and confirms it.
struct PushPreflightDialog : PushPreflightFace, PushPreflightDialogLinks {
  explicit PushPreflightDialog(const PushPreflightDialogLinks& links) : PushPreflightDialogLinks(links) {}

  bool pushPreflightOpen = false;
  bool pushPreflightBusy = false;  // a "git.push.preflight" or "git.push.confirm" task runs
  model::PushPlan pushPreflightPlan;
  bool pushPreflightHasReq = false;  // pushPreflightReq waits for the confirmation
  model::SyncRequest pushPreflightReq;
  std::string pushPreflightPhrase;

  // Cancel: plan, request and phrase go.
  void Reset();
  // The modal's own close: the plan stays until the next preflight replaces it.
  void DropRequest();

  // For the pushes: scans what pushing `target` would publish; a clean scan
  // pushes at once, findings open the dialog.
  void startPushPreflightTarget(const std::string& repoID, const model::SyncRequest& req,
                                const model::PushTarget& target) override;
  bool preflightBusy() const override { return pushPreflightBusy; }
  void confirmPushPreflight();
  bool pushPreflightPhraseOK() const;
  // Takes its arguments by value: they often live in the dialog this clears.
  void executePush(model::PushApproval approval, model::PushPlan plan, model::SyncRequest req);
  void cancelPushPreflight();
  // The window's dialog pass.
  void pushPreflightModal();
  void pushTaskFailed(const Err& err, bool refresh);
};

// Rows shown before the "more" line.
inline constexpr size_t kPushPreflightIssueRows = 12;
inline constexpr size_t kPushPreflightTagRows = 8;
inline constexpr size_t kPushPreflightTagIssueRows = 2;

std::string pushPreflightTargetLabel(const model::PushTarget& target);
// Blocking first, then by path bytes, then by line; equal issues keep their order.
std::vector<model::PushPreflightIssue> pushPreflightSorted(const std::vector<model::PushPreflightIssue>& issues);
std::string pushPreflightIssueWhere(const model::PushPreflightIssue& issue);
std::string pushPreflightIssueLabel(const model::PushPreflightIssue& issue);
std::string pushPreflightTagState(const model::PushPreflightTag& tag);
// The typed phrase, trimmed, is "push" in any case.
bool pushPreflightPhrasePasses(const std::string& phrase);

}  // namespace fq::views
