// The push preflight dialog and the workbench operations around it: starting
// the scan, confirming the findings and running the approved push.
//
// Index:
//   [SECTION] rules (pure)
//   [SECTION] operations
//   [SECTION] drawing
#include "views/sync/push_preflight.h"
#include "views/frame/shown_repo.h"

#include <algorithm>
#include <memory>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "model/push_limits.h"
#include "views/sync/sync.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"

namespace fq::views {

// [SECTION] rules (pure)

void PushPreflightDialog::Reset() {
  // Forgets the dialog and its plan along with the request. Both a cancel and the start of the
  // real push go through here.
  pushPreflightOpen = false;
  pushPreflightPlan = {};
  DropRequest();
}

// Drops the request and the typed phrase but leaves the plan and the open flag alone, for callers
// that have closed the dialog themselves.
void PushPreflightDialog::DropRequest() {
  pushPreflightHasReq = false;
  pushPreflightReq = {};
  pushPreflightPhrase.clear();
}

// Names the destination for the dialog title line: remote and tag, the remote alone for all tags,
// or remote and branch for the other kinds.
std::string pushPreflightTargetLabel(const model::PushTarget& t) {
  const std::string remote(base::TrimSpace(t.Remote));
  std::string label;
  const model::PushKind kind = model::ParsePushKind(t.Kind);
  if (kind == model::PushKind::Tag) {
    label = remote + "/" + std::string(base::TrimSpace(t.Tag));
  } else if (kind == model::PushKind::Tags) {
    label = remote;
  } else {
    label = remote + "/" + std::string(base::TrimSpace(t.Branch));
  }
  // Slashes left over from an empty half are cut at both ends: an empty remote with "main" gives
  // "main", and "origin" with no branch gives "origin". Inner slashes stay, as in
  // "origin/feature/x". If both halves are empty only "/" is left, and the label is empty.
  const size_t first = label.find_first_not_of('/');
  if (first == std::string::npos) return {};
  const size_t last = label.find_last_not_of('/');
  return label.substr(first, last - first + 1);
}

// Sorts a copy, so the report keeps its own order. A warning in a.txt and blocks in z.txt and
// b.txt come out as b.txt, z.txt, a.txt; findings with equal severity, path and line keep the
// order of the report.
std::vector<model::PushPreflightIssue> pushPreflightSorted(const std::vector<model::PushPreflightIssue>& issues) {
  std::vector<model::PushPreflightIssue> out = issues;
  std::stable_sort(out.begin(), out.end(), [](const model::PushPreflightIssue& a, const model::PushPreflightIssue& b) {
    if (a.Severity != b.Severity) return a.Severity == "block";
    if (a.Path != b.Path) return a.Path < b.Path;  // std::string compares bytes
    return a.Line < b.Line;
  });
  return out;
}

std::string pushPreflightIssueWhere(const model::PushPreflightIssue& issue) {
  const std::string path(base::TrimSpace(issue.Path));
  if (path.empty()) return {};
  if (issue.Line > 0) return path + ":" + std::to_string(issue.Line);
  return path;
}

namespace {

// What an incomplete scan left out, and where it stopped when that is known.
std::string incompleteLabel(const model::PushPreflightIssue& issue) {
  const std::string& d = issue.Detail;
  if (d == "shallow") return locales::WorkbenchPushPreflightIssueIncomplete();
  if (d == "commits") return locales::WorkbenchPushPreflightIssueIncompleteCommits(std::to_string(model::kPushPreflightMaxCommits));
  if (d == "files") return locales::WorkbenchPushPreflightIssueIncompleteFiles(std::to_string(model::kPushPreflightMaxFiles));
  if (d == "tags") return locales::WorkbenchPushPreflightIssueIncompleteTags();
  const std::string where = pushPreflightIssueWhere(issue);
  // A content finding without a path cannot say where the scan stopped, so it falls through to the
  // general wording, as does any detail not listed above.
  if (d == "content" && !where.empty()) return locales::WorkbenchPushPreflightIssueIncompleteContent(where);
  return locales::WorkbenchPushPreflightIssueIncompletePart();
}

}  // namespace

// Maps a finding's code to its text. An unknown code is returned as it is, so a finding without a
// translation still shows up in the list.
std::string pushPreflightIssueLabel(const model::PushPreflightIssue& issue) {
  const std::string& c = issue.Code;
  if (c == "push_preflight_large_file") return locales::WorkbenchPushPreflightIssueLargeFile(issue.Detail);
  if (c == "push_preflight_conflict_markers") return locales::WorkbenchPushPreflightIssueConflict(issue.Detail);
  if (c == "push_preflight_private_key") return locales::WorkbenchPushPreflightIssuePrivateKey();
  if (c == "push_preflight_aws_key") return locales::WorkbenchPushPreflightIssueAWSKey();
  if (c == "push_preflight_github_token") return locales::WorkbenchPushPreflightIssueGitHubToken();
  if (c == "push_preflight_slack_token") return locales::WorkbenchPushPreflightIssueSlackToken();
  if (c == "push_preflight_high_entropy") return locales::WorkbenchPushPreflightIssueHighEntropy();
  if (c == "push_preflight_incomplete") return incompleteLabel(issue);
  return c;
}

// The order of the tests is the order of importance. A published tag is reported as such whatever
// was found, and one block with three warnings reads as blocked by 1.
std::string pushPreflightTagState(const model::PushPreflightTag& tag) {
  if (tag.Published) return locales::WorkbenchPushPreflightTagPublished();
  if (tag.Blocking > 0) return locales::WorkbenchPushPreflightTagBlocked(tag.Blocking);
  if (tag.Warnings <= 0) return locales::WorkbenchPushPreflightTagClean();
  return locales::WorkbenchPushPreflightTagWarned(tag.Warnings);
}

// Surrounding blanks and letter case do not matter: " Push " passes, while "push it" does not.
bool pushPreflightPhrasePasses(const std::string& phrase) {
  return base::ToLowerASCII(base::TrimSpace(phrase)) == "push";
}

// [SECTION] operations

// A cancelled scan or push is no failure: the banner goes and a toast says so.
void PushPreflightDialog::pushTaskFailed(const Err& err, bool refresh) {
  // A true refresh is passed after a real push was tried and picks gitOpFailed. A failed scan or
  // confirmation passes false, as nothing was sent, and is only reported.
  if (isCancellation(err)) {
    syncFace->syncCanceled();
  } else if (refresh) {
    win->gitOpFailed(err);
  } else {
    win->reportError(err);
  }
  win->redraw();
}

bool PushPreflightDialog::pushPreflightPhraseOK() const { return pushPreflightPhrasePasses(pushPreflightPhrase); }

// Scans what the target would send. A report without findings leads straight to the push;
// otherwise the plan and request are stored for the dialog, where confirmPushPreflight takes over.
void PushPreflightDialog::startPushPreflightTarget(const std::string& repoID, const model::SyncRequest& req,
                                                   const model::PushTarget& target) {
  PushPreflightDialog& d = *this;
  // One scan or confirmation at a time: a start during another is dropped, not queued.
  if (d.pushPreflightBusy || !win->svc().Sync) return;
  // Findings from an earlier scan leave the screen now. pushPreflightModal drops the request that
  // belonged to them when it sees the dialog closed.
  d.pushPreflightOpen = false;
  d.pushPreflightBusy = true;
  auto git = win->svc().Sync;
  win->background<model::PushPlan>(
      "git.push.preflight", {.cancel = CancelGroup::Sync},
      [git, repoID, target](const ctx::Context& c) { return git->PreparePush(c, repoID, target); },
      [this, repoID, req](Result<model::PushPlan> plan) {
        PushPreflightDialog& d = *this;
        // Both busy flags are released before the repository check, so an answer for a repository
        // no longer shown cannot leave the push controls locked.
        d.pushPreflightBusy = false;
        syncFace->pushAsEnded(false);
        // Such a plan is thrown away without a message, and nothing is pushed.
        if (repoID != win->shownRepo().ID) return;
        if (!plan.ok()) {
          pushTaskFailed(plan.error(), false);
          return;
        }
        if (!plan->Report.Clean()) {
          d.pushPreflightPlan = std::move(*plan);
          d.pushPreflightReq = req;
          d.pushPreflightHasReq = true;
          // A phrase typed for an earlier plan must not unlock this one.
          d.pushPreflightPhrase.clear();
          d.pushPreflightOpen = true;
          win->redraw();
          return;
        }
        // Copied out before the plan is moved. Arguments are evaluated in no fixed order, so
        // reading the approval inside the call could read a plan that is already moved from.
        const model::PushApproval token = plan->Approval;
        executePush(token, std::move(*plan), req);
      });
}

// Asks the service to approve the stored plan and pushes on success. Reached from the button and
// from Enter, so it repeats the conditions itself instead of relying on what was drawn.
void PushPreflightDialog::confirmPushPreflight() {
  PushPreflightDialog& d = *this;
  if (!d.pushPreflightOpen || !d.pushPreflightHasReq || d.pushPreflightBusy || !win->svc().Sync) return;
  const model::PushPreflight& report = d.pushPreflightPlan.Report;
  // Two blocks in an overridable report need the phrase; in one that is not overridable no phrase
  // helps. With no blocks and five warnings the call goes on without a phrase.
  if (report.Blocking > 0 && (!report.Overridable() || !pushPreflightPhraseOK())) return;
  d.pushPreflightBusy = true;
  auto git = win->svc().Sync;
  // The task and its completion hold copies, because Reset can empty the dialog's members before
  // the answer arrives.
  const model::PushPlan plan = d.pushPreflightPlan;
  // Pressing the button is the acceptance of the warnings.
  const model::PushConfirm confirm{d.pushPreflightPhrase, true};
  const model::SyncRequest req = d.pushPreflightReq;
  win->background<model::PushApproval>(
      "git.push.confirm", {},
      [git, plan, confirm](const ctx::Context& c) { return git->ConfirmPush(c, plan, confirm); },
      // Not dropped for a repository switch: the user confirmed this plan,
      // and the push goes to the plan's own repository.
      [this, plan, req](Result<model::PushApproval> approval) {
        PushPreflightDialog& d = *this;
        d.pushPreflightBusy = false;
        if (!approval.ok()) {
          // A refused confirmation ends this attempt. The dialog closes and the request goes, so
          // another try starts with a new scan.
          d.pushPreflightOpen = false;
          d.DropRequest();
          pushTaskFailed(approval.error(), false);
          return;
        }
        executePush(*approval, plan, req);
        win->redraw();
      });
}

// Runs an approved push. The arguments are taken by value because Reset clears the stored plan and
// request first; references to those members would then read emptied data.
void PushPreflightDialog::executePush(model::PushApproval approval, model::PushPlan plan, model::SyncRequest req) {
  Reset();
  if (!win->svc().Sync) return;
  auto git = win->svc().Sync;
  const model::PushTarget t = plan.Target;
  const model::PushKind kind = model::ParsePushKind(t.Kind);
  // The plan names its repository; an empty one falls back to the request's.
  const std::string repoID = plan.RepoID.empty() ? req.RepoID : plan.RepoID;
  win->background(
      "git.push", {.cancel = CancelGroup::Sync},
      [git, t, kind, repoID, approval](const ctx::Context& c) -> Err {
        // HEAD, one tag and all tags each have their own service call with the approval as last
        // argument. The remaining case is a branch push, which carries its approval inside the
        // request.
        if (kind == model::PushKind::Head) return git->PushBranch(c, repoID, t.Remote, t.Branch, approval);
        if (kind == model::PushKind::Tag) return git->PushTag(c, repoID, t.Tag, t.Remote, approval);
        if (kind == model::PushKind::Tags) return git->PushAllTags(c, repoID, t.Remote, approval);
        // The target as the preflight resolved it, not the request's fields.
        model::SyncRequest push;
        push.RepoID = repoID;
        push.Remote = t.Remote;
        push.Branch = t.Branch;
        push.SetUpstream = t.SetUpstream;
        push.ForceWithLease = t.ForceWithLease;
        push.Approval = approval;
        return git->Push(c, push);
      },
      // Not dropped for a repository switch: the push happened.
      [this, t, kind](Err err) {
        // A failure returns before the toast and the status refresh; pushTaskFailed reports it and
        // asks for the redraw.
        if (err) {
          pushTaskFailed(err, true);
          return;
        }
        win->clearError();
        // A push of HEAD to a chosen branch closes the dialog it came from.
        syncFace->pushAsEnded(kind == model::PushKind::Head);
        if (kind == model::PushKind::Tag) {
          win->ShowToast(locales::WorkbenchPushTagDone(t.Tag, t.Remote));
        } else if (kind == model::PushKind::Tags) {
          win->ShowToast(locales::WorkbenchPushAllTagsDone(t.Remote));
        } else if (kind == model::PushKind::Head) {
          win->ShowToast(locales::WorkbenchPushAsDone(t.Remote + "/" + t.Branch));
        } else {
          workbenchFace->forgetLastCommitTime();
          win->ShowToast(locales::WorkbenchPushDone());
        }
        win->shown().refresh();
        win->redraw();
      });
}

// Ends the attempt on the window's side: plan, request and phrase are all forgotten, so a later
// push has to be scanned anew.
void PushPreflightDialog::cancelPushPreflight() {
  Reset();
  win->redraw();
}

// [SECTION] drawing

namespace {

// Anything other than "block" is drawn as a warning, an unknown severity included.
Color severityColor(const std::string& severity) {
  return severity == "block" ? frame().pal.Danger : frame().pal.Warning;
}

void pushPreflightIssueRow(const model::PushPreflightIssue& issue) {
  const designPalette& p = frame().pal;
  ImVec2 pos = ImGui::GetCursorScreenPos();
  // A 6 by 6 square with a rounding of 3 comes out as a dot. The text starts 14 pixels from the
  // left, the dot's width plus a gap of 8.
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(pos.x, pos.y + 5), ImVec2(pos.x + 6, pos.y + 11),
                                            col(severityColor(issue.Severity)), 3);
  ImGui::SetCursorScreenPos(ImVec2(pos.x + 6 + 8, pos.y));
  // The group makes its starting column the left edge, so the location line lands under the label
  // and not under the dot.
  ImGui::BeginGroup();
  const float wrap = ImGui::GetContentRegionAvail().x;
  drawText(pushPreflightIssueLabel(issue), 11.5f, p.Text, Stack::UI, Weight::Medium, wrap);
  const std::string where = pushPreflightIssueWhere(issue);
  if (!where.empty()) {
    ImGui::Dummy(ImVec2(0, 2 - ImGui::GetStyle().ItemSpacing.y));
    drawText(where, 10, p.TextMuted, Stack::Mono, Weight::Regular, wrap);
  }
  ImGui::EndGroup();
}

void issueColumn(const std::vector<model::PushPreflightIssue>& issues, size_t rows, const std::string& more) {
  // Sorted before the cut, so warnings cannot push a blocking finding out of the visible rows. A
  // block reported tenth still takes one of the first places.
  const std::vector<model::PushPreflightIssue> sorted = pushPreflightSorted(issues);
  for (size_t i = 0; i < sorted.size() && i < rows; ++i) {
    // The index keeps the ImGui ids of the rows apart, even when two findings have the same text.
    ImGui::PushID(static_cast<int>(i));
    pushPreflightIssueRow(sorted[i]);
    ImGui::PopID();
    ImGui::Dummy(ImVec2(0, 7 - ImGui::GetStyle().ItemSpacing.y));
  }
  if (sorted.size() > rows && !more.empty()) drawText(more, 10, frame().pal.TextFaint);
}

void pushPreflightTagRow(const model::PushPreflightTag& tag) {
  const designPalette& p = frame().pal;
  const Color c = tag.Blocking > 0 ? p.Danger : tag.Warnings > 0 ? p.Warning : p.TextMuted;
  const float w = ImGui::GetContentRegionAvail().x;
  ImVec2 pos = ImGui::GetCursorScreenPos();
  drawText(tag.Name, 11.5f, p.Text, Stack::Mono);
  const std::string state = pushPreflightTagState(tag);
  const ImVec2 ss = textSize(state, 10);
  // The position below the name is kept, because the state is drawn back up on the same row
  // against the right edge. Restoring it lets the next item start under the name.
  ImVec2 after = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(pos.x + w - ss.x, pos.y + 1.5f));
  drawText(state, 10, c);
  ImGui::SetCursorScreenPos(after);
  // A published tag shows no findings, only its state.
  if (tag.Published) return;
  // The sizes are unsigned, so the comparison comes first. With 7 issues and a limit of 5 this
  // gives 2; with 3 it gives 0 where a bare subtraction would wrap to a huge number.
  const size_t hidden = tag.Issues.size() > kPushPreflightTagIssueRows ? tag.Issues.size() - kPushPreflightTagIssueRows : 0;
  issueColumn(tag.Issues, kPushPreflightTagIssueRows,
              hidden ? locales::WorkbenchPushPreflightTagMore(std::to_string(hidden)) : std::string());
}

void pushPreflightTagList(const model::PushPreflight& report) {
  ImGui::Dummy(ImVec2(0, 8 - ImGui::GetStyle().ItemSpacing.y));
  // Tags keep the order of the report; only the findings under each tag are sorted. Those past the
  // row limit are just counted in the line below.
  for (size_t i = 0; i < report.Tags.size() && i < kPushPreflightTagRows; ++i) {
    ImGui::PushID(report.Tags[i].Name.c_str());
    pushPreflightTagRow(report.Tags[i]);
    ImGui::PopID();
    ImGui::Dummy(ImVec2(0, 7 - ImGui::GetStyle().ItemSpacing.y));
  }
  if (report.Tags.size() > kPushPreflightTagRows) {
    drawText(locales::WorkbenchPushPreflightMore(std::to_string(report.Tags.size() - kPushPreflightTagRows)), 10,
             frame().pal.TextFaint);
  }
}

}  // namespace

// Draws the findings and tidies up after a dialog that closed. It has to be called with the dialog
// closed too, as the last line does its work only then.
void PushPreflightDialog::pushPreflightModal() {
  PushPreflightDialog& d = *this;
  if (d.pushPreflightOpen) {
    // A copy on purpose: cancel calls Reset from inside the body below, which empties the stored
    // plan while the rest of the frame still reads r.
    const model::PushPlan plan = d.pushPreflightPlan;
    const model::PushPreflight& r = plan.Report;
    const model::PushKind kind = model::ParsePushKind(plan.Target.Kind);
    const bool tags = kind == model::PushKind::Tags;
    const bool overridable = r.Overridable();
    win->designModal(
        d.pushPreflightOpen, locales::WorkbenchPushPreflightTitle(),
        [&] {
          const designPalette& p = frame().pal;
          const float gap = ImGui::GetStyle().ItemSpacing.y;
          const std::string label = pushPreflightTargetLabel(plan.Target);
          if (!label.empty()) drawText(locales::WorkbenchPushPreflightTarget(label), 11.5f, p.Text, Stack::Mono);
          if (tags) {
            drawWrapped(locales::WorkbenchPushPreflightTagsSummary(std::to_string(r.TagsScanned),
                                                               std::to_string(r.TagsSkipped),
                                                               std::to_string(r.Blocking), std::to_string(r.Warnings)),
                    12, p.TextMuted);
          } else {
            drawWrapped(locales::WorkbenchPushPreflightMessage(r.Commits, r.Files), 12, p.TextMuted);
          }
          ImGui::Dummy(ImVec2(0, 10 - gap));
          {
            const float w = ImGui::GetContentRegionAvail().x;
            ImVec2 pos = ImGui::GetCursorScreenPos();
            const std::string note = locales::WorkbenchPushPreflightOffline();
            // The note wraps at the width less 18, which leaves 9 on each side; the 14 added to
            // its height is 7 above and 7 below.
            ImVec2 ns = textSize(note, 10.5f, Stack::UI, Weight::Regular, w - 18);
            ImDrawList* dl = ImGui::GetWindowDrawList();
            dl->AddRectFilled(pos, ImVec2(pos.x + w, pos.y + ns.y + 14), col(p.Chrome), 4);
            drawTextAt(dl, ImVec2(pos.x + 9, pos.y + 7), note, 10.5f, p.TextFaint, Stack::UI, Weight::Regular, w - 18);
            probeItem(note, pos, ImVec2(pos.x + w, pos.y + ns.y + 14));
            // Shapes and text put on the draw list take no room in the layout. The dummy reserves
            // the box, or the next item would be drawn over it.
            ImGui::Dummy(ImVec2(w, ns.y + 14));
          }
          // Only pushes of a branch or of HEAD get this remark about an empty base; tag pushes are
          // left out.
          if (kind != model::PushKind::Tag && !tags && r.Base.empty()) {
            drawWrapped(locales::WorkbenchPushPreflightUnknownBase(), 10.5f, p.TextFaint);
          }
          // One line at most: the count of blocks hides the count of warnings, though the list
          // below still shows both kinds.
          if (r.Blocking > 0) {
            ImGui::Dummy(ImVec2(0, 10 - gap));
            drawText(locales::WorkbenchPushPreflightBlocked(r.Blocking), 11.5f, p.Danger);
          } else if (r.Warnings > 0) {
            ImGui::Dummy(ImVec2(0, 10 - gap));
            drawText(locales::WorkbenchPushPreflightWarned(r.Warnings), 11.5f, p.Warning);
          }
          if (tags) {
            pushPreflightTagList(r);
          } else {
            ImGui::Dummy(ImVec2(0, 8 - gap));
            const size_t hidden = r.Issues.size() > kPushPreflightIssueRows ? r.Issues.size() - kPushPreflightIssueRows : 0;
            issueColumn(r.Issues, kPushPreflightIssueRows,
                        hidden ? locales::WorkbenchPushPreflightMore(std::to_string(hidden)) : std::string());
          }
          if (r.Truncated) drawWrapped(locales::WorkbenchPushPreflightTruncated(), 10.5f, p.TextFaint);
          if (tags && r.TagsSkipped > 0) {
            drawWrapped(locales::WorkbenchPushPreflightTagSkipped(r.TagsSkipped), 10.5f, p.TextFaint);
          }
          // Read from the stored request, the only place in this dialog's state outside the plan
          // that knows about forcing.
          if (d.pushPreflightReq.ForceWithLease) {
            drawWrapped(locales::WorkbenchPushPreflightForceNote(), 10.5f, p.TextMuted);
          }
          // Three outcomes: blocks that can be overridden get the phrase field, blocks that cannot
          // get a note and no field, and a report without blocks gets neither.
          if (r.Blocking > 0 && overridable) {
            drawWrapped(locales::WorkbenchPushPreflightOverrideHint(), 10.5f, p.TextMuted);
            const std::string hint = locales::WorkbenchPushPreflightPhraseHint();
            const bool enter = textField("##pushPreflightPhrase", d.pushPreflightPhrase, hint, 180, Stack::Mono, 11.5f,
                                         !d.pushPreflightBusy);
            const bool edited = ImGui::IsItemEdited();
            // An edit can switch the push button on or off, so another frame is requested to show
            // it.
            if (edited) win->redraw();
            if (enter && pushPreflightPhraseOK()) confirmPushPreflight();
          } else if (r.Blocking > 0) {
            drawWrapped(locales::WorkbenchPushPreflightPrivateKeyNote(), 10.5f, p.Danger);
          }
          ImGui::Dummy(ImVec2(0, 16 - gap));
          const std::string cancel = locales::ActionCancel();
          const std::string action = locales::WorkbenchPushPreflightAction();
          const float w = ImGui::GetContentRegionAvail().x;
          float total = textSize(cancel, 12.5f).x + 28;
          // The action is counted only if it is drawn, so a lone cancel button still ends at the
          // right edge. Texts of 42 and 50 give 70 + 8 + 78 = 156, or 70 for cancel alone.
          if (overridable) total += 8 + textSize(action, 12.5f).x + 28;
          ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.f, w - total));
          if (ghostButton(cancel)) cancelPushPreflight();
          // Without an override there is no push button at all, only the way out.
          if (overridable) {
            ImGui::SameLine(0, 8);
            // Warnings alone leave the button enabled from the start; pressing it accepts them.
            // Blocks keep it disabled until the phrase matches.
            const bool enabled = r.Blocking == 0 || pushPreflightPhraseOK();
            if (primaryActionButton(action, d.pushPreflightBusy, enabled)) confirmPushPreflight();
          }
        },
        580, 0, "pushPreflight");
  }
  // Catches a dialog that was closed without Reset, so that neither the request nor a typed phrase
  // outlives it. After Reset the flag is already down and nothing happens.
  if (!d.pushPreflightOpen && d.pushPreflightHasReq) d.DropRequest();
}

}  // namespace fq::views
