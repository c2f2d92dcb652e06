// The branch detail pane (name, upstream, counts, the branch's actions and its
// newest commits) and the rename dialog.
//
// Index:
//   [SECTION] branch log
//   [SECTION] rename
//   [SECTION] drawing
#include "views/history/branch_detail.h"
#include "views/frame/shown_repo.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/ui/format.h"
#include "views/diff/diff_view_face.h"
#include "views/history/history_pane.h"
#include "views/history/merge_preview.h"
#include "views/ui/widgets.h"
#include "views/tools/worktrees_panel_face.h"
#include "views/workbench/workbench_face.h"

namespace fq::views {

// [SECTION] branch log

void BranchDetailPane::loadBranchCommits() {
  // A selection is needed before anything is read; without one, or without a ready repository, the
  // list empties and no task starts.
  const model::Branch* selected = branchesFace->selectedBranch();
  if (!win->repoReady() || !selected) {
    gitBranchCommits.clear();
    return;
  }
  auto git = win->svc().History;
  if (!git) return;
  // The count walks the branch's whole history (seconds on a long one), and
  // only the Branches tab shows it; showing that tab reloads the branches,
  // whose completion comes back here.
  if (workbenchFace->shownWorkbenchTab() != WorkbenchTab::Branches) {
    // Dropping an earlier load takes both steps here: raising the sequence makes its completion
    // return early, and the loading flag has to be lowered by hand because that completion will no
    // longer do it.
    gitBranchCommits.clear();
    gitBranchTotal = 0;
    gitBranchSeq.fetch_add(1);
    gitBranchLoading = false;
    return;
  }
  const model::Branch branch = *selected;
  const std::string repoID = win->shownRepo().ID;
  // fetch_add returns the value before the increment, so adding 1 gives this load its own number.
  // From 0, two quick selections get 1 and 2; when load 1 lands it finds 2 in gitBranchSeq and is
  // ignored, in whichever order they finish.
  const uint64_t seq = gitBranchSeq.fetch_add(1) + 1;
  gitBranchLoading = true;
  // Commits and total travel in one result, so the pane replaces both or neither.
  struct branchLog {
    std::vector<model::CommitInfo> commits;
    int64_t total = 0;
  };
  // The work takes its inputs by value and does not capture the pane; only the completion touches
  // pane state, after checking its number.
  win->background<branchLog>(
      "git.branch-log", {.quiet = true},
      [git, repoID, name = branch.Name](const ctx::Context& c) -> Result<branchLog> {
        model::HistoryRequest req;
        req.RepoID = repoID;
        req.Branch = name;
        req.Limit = kBranchLogCommits;
        auto page = git->History(c, req);
        if (!page.ok()) return page.error();
        auto total = git->BranchCount(c, repoID, name);
        // A failed count discards the page already read, otherwise the list would show one
        // branch's commits beside another's total.
        if (!total.ok()) return total.error();
        return branchLog{std::move(page->Commits), *total};
      },
      [this, seq](Result<branchLog> log) {
        // A stale completion must leave before the flag is lowered: the spinner then belongs to
        // the newer load. Its error goes unreported for the same reason, as it concerns a branch
        // no longer asked for.
        if (seq != gitBranchSeq.load()) return;
        gitBranchLoading = false;
        // On failure the commits and total of the last good load stay in place, and only the error
        // is reported.
        if (!log.ok()) {
          win->reportError(log.error());
        } else {
          gitBranchCommits = std::move(log->commits);
          gitBranchTotal = log->total;
        }
        win->redraw();
      });
}

// [SECTION] rename

bool renameBranchReady(const std::string& from, const std::string& to) {
  // Both sides are trimmed and compared exactly: "  feature " does not count as a change from
  // "feature", while "Feature" does.
  const std::string_view t = base::TrimSpace(to);
  return !t.empty() && t != base::TrimSpace(from);
}

// Both fields start with the trimmed name, so the confirm button stays off until the user changes
// something. A blank name leaves the dialog as it was.
void BranchDetailPane::openRenameBranch(const std::string& name) {
  const std::string n = base::TrimSpaceCopy(name);
  if (n.empty()) return;
  branchRenameFrom = branchRenameTo = n;
  branchRenameError.clear();
  branchRenameOpen = true;
  win->redraw();
}

std::string BranchDetailPane::renameBranchProblem() const {
  const std::string from = base::TrimSpaceCopy(branchRenameFrom), to = base::TrimSpaceCopy(branchRenameTo);
  // Only local branches can clash. Typing "origin/main" passes while just a remote-tracking row
  // has that name, since the two live under different ref prefixes.
  return newRefNameProblem("refs/heads/", to, from, locales::WorkbenchRefKindBranch(), [this](const std::string& n) {
    const std::vector<model::Branch>& all = branchesFace->shownBranches();
    return std::any_of(all.begin(), all.end(), [&](const model::Branch& b) { return !b.Remote && b.Name == n; });
  });
}

void BranchDetailPane::renameBranch() {
  // The trimmed copies go to git, while the field keeps the text as typed so that a refusal gives
  // it back unchanged. " topic  " is sent as "topic".
  const std::string from = base::TrimSpaceCopy(branchRenameFrom), to = base::TrimSpaceCopy(branchRenameTo);
  auto git = win->svc().History;
  // The guards are repeated here rather than left to the button, because the method can be called
  // directly. The busy flag keeps a second call from sending the same rename twice.
  if (!win->repoReady() || !renameBranchReady(from, to) || !git || branchRenameBusy) return;
  // The dialog stays open with the name, and says why, for the user to correct it.
  branchRenameError = renameBranchProblem();
  if (!branchRenameError.empty()) {
    win->redraw();
    return;
  }
  // Raised before the task starts and lowered first thing in its completion, on failure too; until
  // then the field and both buttons are held.
  branchRenameBusy = true;
  win->redraw();
  model::BranchRequest req;
  req.RepoID = win->shownRepo().ID;
  req.Name = from;
  req.NewName = to;
  win->background(
      "git.branch.rename", {}, [git, req](const ctx::Context& c) { return git->Branch(c, req); },
      [this, to](Err err) {
        branchRenameBusy = false;
        if (err) {
          // The refusal goes into the dialog instead of the window's error, so it appears next to
          // the name that has to change.
          branchRenameError = errorText(err);
          win->redraw();
          return;
        }
        win->clearError();
        branchRenameOpen = false;
        branchRenameFrom.clear();
        branchRenameTo.clear();
        win->ShowToast(locales::WorkbenchBranchRenamed(to));
        // The old name may be shown in several places, so the repository's state and the branch
        // list are both read again.
        win->shown().refresh();
        branchesFace->reloadBranches();
        win->redraw();
      });
}

void BranchDetailPane::branchRenameModal() {
  if (!branchRenameOpen) return;
  win->designModal(
      branchRenameOpen, locales::WorkbenchRenameBranchTitle(),
      [this] {
        const designPalette& p = frame().pal;
        const float w = ImGui::GetContentRegionAvail().x;
        drawText(locales::WorkbenchRenameBranchFrom(branchRenameFrom), 10.5f, p.TextMuted, Stack::Mono,
                 Weight::Regular, w);
        gapY(6);
        // The edit check below asks ImGui about the last submitted item, so no other widget may
        // come between it and this field.
        const bool submitted = textField("##rename-branch", branchRenameTo, locales::WorkbenchRenameBranchPlaceholder(),
                                         -1, Stack::Mono, 11.5f, !branchRenameBusy, ImGui::IsWindowAppearing());
        // git's refusal holds until the name is edited; the rules are checked as it is typed.
        if (ImGui::IsItemEdited()) branchRenameError.clear();
        // Worked out after the field has run, so the message and the button follow the text typed
        // in this same frame.
        const std::string rule = renameBranchProblem();
        const std::string& problem = branchRenameError.empty() ? rule : branchRenameError;
        if (!problem.empty()) {
          gapY(6);
          fieldError(problem);
        }
        gapY(12);
        // Both tests are needed: the rule gives no message for an empty field, which
        // renameBranchReady turns down. A stored refusal from git does not count, so the same name
        // can be sent again.
        const bool ready = renameBranchReady(branchRenameFrom, branchRenameTo) && rule.empty();
        const std::string cancel = locales::ActionCancel(), confirm = locales::WorkbenchRenameBranchConfirm();
        // Width of the two buttons: each label plus its padding (18 and 28) and the gap of 8 used
        // below. Labels of 40 and 60 give 154, so with a right edge at 400 the row starts at 246.
        // The max keeps it from starting left of the cursor when the labels are too wide.
        const float right = textSize(cancel, 11.5f, Stack::UI, Weight::Medium).x + 18 + 8 +
                            textSize(confirm, 11.5f, Stack::UI, Weight::Medium).x + 28;
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - right));
        if (secondaryButton(cancel, false, false, !branchRenameBusy)) {
          Close();
          win->redraw();
        }
        ImGui::SameLine(0, 8);
        // Submitting the field acts like the button but has to pass the same readiness test.
        if (primaryActionButton(confirm, branchRenameBusy, ready) || (submitted && ready)) renameBranch();
      },
      420, 0, "renameBranch");
}

// [SECTION] drawing

namespace {

// The strip of counts under the branch's upstream. Ahead and behind are
// measured against the upstream, so a branch without one gets no zeros that
// read as "in step": that cell says there is nothing to measure against.
void branchStats(const model::Branch& b, int64_t total) {
  const designPalette& p = frame().pal;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The widths in either layout add up to the whole strip: at w = 300, three cells of 100 with an
  // upstream, or one of 200 and one of 100 without.
  const float w = ImGui::GetContentRegionAvail().x, h = 58, third = w / 3;
  dl->AddRect(at, ImVec2(at.x + w, at.y + h), col(p.Border), 6);
  struct branchStat {
    std::string label, value;
    Color colour;
    float width, size;
  };
  std::vector<branchStat> stats;
  if (base::TrimSpace(b.Upstream).empty()) {
    stats.push_back(
        {locales::WorkbenchBranchTracking(), locales::WorkbenchNoUpstreamShort(), p.TextMuted, 2 * third, 13});
  } else {
    stats.push_back({locales::WorkbenchAhead(), std::to_string(b.Ahead), p.Accent, third, 17});
    stats.push_back({locales::WorkbenchBehind(), std::to_string(b.Behind), p.Text, third, 17});
  }
  stats.push_back({locales::WorkbenchCommitTotal(), std::to_string(total), p.Text, third, 17});
  float x = at.x;
  for (const branchStat& s : stats) {
    if (x > at.x) dl->AddLine(ImVec2(x, at.y + 1), ImVec2(x, at.y + h - 1), col(p.Border));
    drawTextAt(dl, ImVec2(x + 14, at.y + 10), s.label, 10, p.TextFaint, Stack::UI, Weight::Medium);
    // Smaller text is pushed down by half the size difference to stay centred against the 17 point
    // numbers: size 13 starts 2 lower.
    drawTextAt(dl, ImVec2(x + 14, at.y + 26 + (17 - s.size) / 2), s.value, s.size, s.colour);
    probeItem("branch-stat:" + s.label + ":" + s.value, ImVec2(x, at.y), ImVec2(x + s.width, at.y + h));
    x += s.width;
  }
  // Draw list calls do not move ImGui's cursor, so the strip's space is claimed here.
  ImGui::Dummy(ImVec2(w, h));
}

}  // namespace

void BranchDetailPane::branchDetailPane() {
  const model::Branch* selected = branchesFace->selectedBranch();
  if (!selected) {
    if (win->repoOpening())
      paneSpinner();
    else
      emptyState(locales::WorkbenchNoBranches(), "");
    return;
  }
  // A copy, because the buttons below call into the branch list while the rest of this frame still
  // reads the branch.
  const model::Branch b = *selected;
  const designPalette& p = frame().pal;
  const SysTime now = win->clocks().Wall();
  viewerChrome([&] {
    drawText("branch", 10.5f, p.TextFaint, Stack::Mono);
    ImGui::SameLine();
    const float badgeW = b.Current ? textSize(locales::WorkbenchCurrent(), 10, Stack::Mono).x + 20 : 0;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The badge's width is set aside first, and the name gets at least 20 pixels however narrow
    // the pane is.
    const float room = std::max(ImGui::GetContentRegionAvail().x - badgeW - 14, 20.f);
    ImGui::PushClipRect(at, ImVec2(at.x + room, at.y + 26), true);
    drawText(b.Name, 11.5f, p.TextSoft, Stack::Mono);
    ImGui::PopClipRect();
    if (b.Current) {
      ImGui::SameLine();
      // A clipped name still takes its full width in the layout, so the badge is pulled back to
      // just past the visible part.
      ImGui::SetCursorScreenPos(ImVec2(std::min(ImGui::GetCursorScreenPos().x, at.x + room + 6), at.y));
      badge(locales::WorkbenchCurrent());
    }
  });
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(18, 16));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 12));
  // A borderless child ignores WindowPadding unless this flag is given. EndChild and the pop of
  // two style variables at the end pair with this block.
  ImGui::BeginChild("##branch-detail-body", ImVec2(0, 0), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
  const float w = ImGui::GetContentRegionAvail().x;
  displayTitle(b.Name, 21, p.Text, w);

  // Upstream, age and kind.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
  ImGui::BeginGroup();
  const std::string upstream = base::TrimSpaceCopy(b.Upstream);
  if (upstream.empty())
    badge(locales::WorkbenchNoUpstreamShort());
  else
    drawText(upstream, 11, p.TextMuted, Stack::Mono);
  ImGui::SameLine();
  drawText("\u00B7", 11, p.TextFaint);
  ImGui::SameLine();
  drawText(formatRelativeTime(b.Time, now), 11, p.TextMuted);
  if (b.Remote) {
    ImGui::SameLine();
    badge(locales::WorkbenchRemoteBranches());
  }
  ImGui::EndGroup();
  ImGui::PopStyleVar();

  branchStats(b, gitBranchTotal);

  // Actions. A remote-tracking row gets no delete: a local delete of its name
  // would remove a local branch literally called "origin/x", and the branch
  // menu has the remote delete of its own.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 8));
  if (b.Current) {
    // Taking the smaller length lets a short or empty hash through; "0123456789abcdef" shows as
    // "01234567".
    const std::string head = "HEAD \u00B7 " + b.Hash.substr(0, std::min(b.Hash.size(), kBranchHeadHashLength));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size = drawText(head, 10.5f, p.TextFaint, Stack::Mono);
    if (win->probing()) probeItem(head, at, ImVec2(at.x + size.x, at.y + size.y));
  } else {
    const std::string name = b.Name;
    if (secondaryButton(locales::WorkbenchSwitchBranch(), true)) branchesFace->switchBranch(name);
    ImGui::SameLine();
    if (secondaryButton(locales::WorkbenchMergeIntoCurrent(), false)) mergeFace->mergeBranch(name);
    ImGui::SameLine();
    if (secondaryButton(locales::WorkbenchRebaseOnto(), false)) mergeFace->requestRebaseOnto(name);
    if (!b.Remote) {
      ImGui::SameLine();
      // Git refuses to delete a branch that a worktree has checked out, so the button is drawn
      // disabled with the holder's name.
      const std::string holder = worktreeHoldingBranchIn(worktreesFace->shownWorktrees(), name);
      if (!holder.empty()) {
        (void)secondaryButton(locales::WorkbenchDeleteBranchBusy(holder), false, false, false);
      } else if (secondaryButton(locales::WorkbenchDeleteBranch(), false)) {
        branchesFace->requestDeleteBranch(name);
      }
    }
  }
  ImGui::PopStyleVar();

  drawText(locales::WorkbenchRecentCommits(), 10.5f, p.TextFaint, Stack::UI, Weight::SemiBold);
  if (gitBranchLoading) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    spinner(ImVec2(at.x + 10, at.y + 12), 7, p.TextMuted);
    ImGui::Dummy(ImVec2(w, 24));
    probeItem("branch-log-loading", at, ImVec2(at.x + w, at.y + 24));
  } else if (gitBranchCommits.empty()) {
    drawText(locales::WorkbenchNoHistory(), 11.5f, p.TextMuted);
  } else {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float rowH = 30;
    const ImVec2 top = ImGui::GetCursorScreenPos();
    for (size_t i = 0; i < gitBranchCommits.size(); ++i) {
      const model::CommitInfo& c = gitBranchCommits[i];
      // Rows are placed by index from the top: row 2 spans 60 to 90 below it, with its middle at
      // 75.
      const ImVec2 min(top.x, top.y + rowH * static_cast<float>(i)), max(top.x + w, min.y + rowH);
      if (i > 0) dl->AddLine(min, ImVec2(max.x, min.y), col(p.BorderSoft));
      const float mid = (min.y + max.y) / 2;
      const std::string age = formatRelativeTime(c.Time, now);
      const float ageW = textSize(age, 10).x;
      drawTextAt(dl, ImVec2(min.x, mid - 7), c.Short, 10.5f, p.Accent, Stack::Mono);
      const float subjectX = min.x + textSize(c.Short, 10.5f, Stack::Mono).x + 12;
      // The subject is cut between the hash and the age, 12 pixels from each, so a long one cannot
      // run over the age; the tooltip gives it in full.
      dl->PushClipRect(ImVec2(subjectX, min.y), ImVec2(max.x - ageW - 12, max.y), true);
      drawTextAt(dl, ImVec2(subjectX, mid - 8), c.Subject, 11.5f, p.TextSoft);
      dl->PopClipRect();
      drawTextAt(dl, ImVec2(max.x - ageW, mid - 6), age, 10, p.TextFaint);
      // The rectangle test looks at position alone; the window test keeps a row from answering
      // when something else covers it.
      if (ImGui::IsMouseHoveringRect(min, max) && ImGui::IsWindowHovered()) listRowTooltip(c.Subject);
      if (win->probing()) probeItem("branch-commit:" + c.Short, min, max);
    }
    ImGui::Dummy(ImVec2(w, rowH * static_cast<float>(gitBranchCommits.size())));
  }
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
}

}  // namespace fq::views
