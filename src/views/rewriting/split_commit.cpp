// The split-commit composer: opening it for the head commit or a rebase edit
// stop, its rows and toggles, the plan it builds, the run and its outcome.
//
// Index:
//   [SECTION] rules
//   [SECTION] opening and loading
//   [SECTION] composing
//   [SECTION] running
//   [SECTION] drawing
#include "views/rewriting/split_commit.h"
#include "views/frame/shown_repo.h"

#include <algorithm>
#include <map>
#include <set>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/ui/catalog.h"
#include "views/history/history_pane_face.h"
#include "views/rewriting/reword.h"
#include "views/ui/glyphs.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"

namespace fq::views {

// The error banner's wording, which the dialog also shows beside its rows;
// the frame defines it with the banner.
std::string errorText(const Err& err);

namespace {

// Ids match in full, ignoring case and surrounding space; a shortened hash does not match its long
// form. Two blank ids compare equal, so callers rule out an empty id first.
bool sameID(std::string_view a, std::string_view b) {
  return base::ToLowerASCII(base::TrimSpace(a)) == base::ToLowerASCII(base::TrimSpace(b));
}

// The comparisons add 0 or 1 per line, and lines of any other kind, such as context, count towards
// neither total.
std::pair<int, int> lineCounts(const model::DiffLines& lines) {
  int added = 0, deleted = 0;
  for (const auto& l : lines) {
    added += l.Kind == '+';
    deleted += l.Kind == '-';
  }
  return {added, deleted};
}

}  // namespace

// [SECTION] rules

void SplitCommitDialog::Reset() { resetKeepingLinks<SplitCommitLinks>(*this); }

// splitChecks is a flat grid derived from splitAssign, one cell per row and group, stored row by
// row. With 2 groups, row 3 assigned to group 1 sets cell 3 * 2 + 1 = 7. A row at -1 keeps all its
// cells false. Call this after any change to splitAssign or to the number of groups, or the
// checkboxes show stale state.
void SplitCommitDialog::RebuildChecks() {
  const size_t groups = Groups();
  splitChecks.assign(splitRows.size() * groups, false);
  for (size_t r = 0; r < splitAssign.size() && r < splitRows.size(); ++r) {
    const int g = splitAssign[r];
    if (g >= 0 && static_cast<size_t>(g) < groups) splitChecks[r * groups + static_cast<size_t>(g)] = true;
  }
}

// True when the change can't be offered hunk by hunk. Renames and mode changes count only when
// both sides are known, so an empty path or mode on one side is not taken for a difference. The
// deleted flag comes from the caller, which reads it from the file statuses.
bool splitMovesWhole(const model::Diff& d, bool deleted) {
  const bool renamed = !d.OldPath.empty() && !d.NewPath.empty() && d.OldPath != d.NewPath;
  const bool modeChanged = !d.OldMode.empty() && !d.NewMode.empty() && d.OldMode != d.NewMode;
  return d.Binary || d.Submodule || d.NewFile || deleted || renamed || modeChanged || d.Hunks.empty();
}

// Returns a catalog key, not display text; splitCommitRow translates it. The first match wins, so
// a new binary file is reported as binary. The conditions mirror splitMovesWhole, and the last key
// covers a diff that is there only because it has no hunks. A condition added to that function
// alone would get this general reason.
std::string splitWholeReason(const model::Diff& d, bool deleted) {
  if (d.Binary) return "workbenchSplitCommitWholeBinary";
  if (d.Submodule) return "workbenchSplitCommitWholeSubmodule";
  if (!d.OldPath.empty() && !d.NewPath.empty() && d.OldPath != d.NewPath) return "workbenchSplitCommitWholeRename";
  if (d.NewFile) return "workbenchSplitCommitWholeNew";
  if (deleted) return "workbenchSplitCommitWholeDeleted";
  if (!d.OldMode.empty() && !d.NewMode.empty() && d.OldMode != d.NewMode) return "workbenchSplitCommitWholeMode";
  return "workbenchSplitCommitWholeFile";
}

// Flattens the diffs into display order. A modified text file with two hunks gives three rows: a
// header, hunk 0 and hunk 1. A binary file gives a single whole-file row. The row positions are
// what splitAssign and splitChecks index, so those must be rebuilt whenever the rows are.
std::vector<commitSplitRow> splitRowsFor(const model::CommitDetail& detail) {
  std::set<std::string> deleted;
  for (const auto& f : detail.Files) {
    if (f.Status == "D") deleted.insert(f.Path);
  }
  std::vector<commitSplitRow> rows;
  for (const auto& d : detail.Diffs) {
    int added = 0, removed = 0;
    for (const auto& h : d.Hunks) {
      auto [a, r] = lineCounts(h.Lines);
      added += a;
      removed += r;
    }
    const bool gone = deleted.count(d.Path) > 0;
    if (splitMovesWhole(d, gone)) {
      commitSplitRow row;
      row.Kind = splitRowKind::WholeFile;
      row.Path = d.Path;
      row.Added = added;
      row.Deleted = removed;
      row.Reason = splitWholeReason(d, gone);
      rows.push_back(std::move(row));
      continue;
    }
    // Kind is not set here, so the header row depends on the default Kind of commitSplitRow.
    commitSplitRow head;
    head.Path = d.Path;
    head.Added = added;
    head.Deleted = removed;
    head.HunkCount = static_cast<int>(d.Hunks.size());
    rows.push_back(std::move(head));
    for (size_t i = 0; i < d.Hunks.size(); ++i) {
      commitSplitRow row;
      row.Kind = splitRowKind::Hunk;
      row.Path = d.Path;
      // The zero-based position within this file's diff, which splitPlanGroups later passes on as
      // a hunk index.
      row.Hunk = static_cast<int>(i);
      row.Header = d.Hunks[i].Header;
      std::tie(row.Added, row.Deleted) = lineCounts(d.Hunks[i].Lines);
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

// Turns row assignments into one selection list per draft. Take a header for a.cpp, its hunks 0
// and 1, and a whole-file b.png, assigned -1, 0, 0, 1. Group 0 gets a.cpp with hunks {0, 1} and
// group 1 gets b.png whole. Rows at -1 are left out of the result, which is how they stay in the
// remainder.
std::vector<model::SplitGroup> splitPlanGroups(const std::vector<commitSplitRow>& rows,
                                               const std::vector<int>& assign,
                                               const std::vector<std::string>& drafts) {
  std::vector<model::SplitGroup> groups(drafts.size());
  // Per group: the selection index of each path taken by hunks.
  std::vector<std::map<std::string, size_t>> byPath(drafts.size());
  // Trimming turns a draft of blanks into an empty message, and buildSplitCommitPlan drops groups
  // by that emptiness.
  for (size_t g = 0; g < drafts.size(); ++g) groups[g].Message = base::TrimSpaceCopy(drafts[g]);
  for (size_t r = 0; r < rows.size() && r < assign.size(); ++r) {
    const int g = assign[r];
    if (g < 0 || static_cast<size_t>(g) >= groups.size()) continue;
    const commitSplitRow& row = rows[r];
    auto& sels = groups[static_cast<size_t>(g)].Selections;
    if (row.Kind == splitRowKind::WholeFile) {
      sels.push_back({row.Path, true, {}});
      continue;
    }
    if (row.Kind != splitRowKind::Hunk) continue;
    // The map stores the index the new selection is about to take. If the path is already there,
    // emplace changes nothing and returns the earlier index, so further hunks join the same
    // selection. An index stays valid when push_back reallocates the vector; a pointer would not.
    auto [it, fresh] = byPath[static_cast<size_t>(g)].emplace(row.Path, sels.size());
    if (fresh) {
      sels.push_back({row.Path, false, {row.Hunk}});
      continue;
    }
    sels[it->second].HunkIndexes.push_back(row.Hunk);
  }
  // Hunk indexes come out ascending whatever order the rows were in. Whole-file selections have
  // none to sort.
  for (auto& g : groups) {
    for (auto& s : g.Selections) std::sort(s.HunkIndexes.begin(), s.HunkIndexes.end());
  }
  return groups;
}

// Trimming first keeps leading blank lines from hiding the subject, and trimming the cut line
// drops spaces left before the break. Without a line break, find returns npos and substr takes the
// whole message.
std::string splitPreviewLine(const std::string& message) {
  std::string_view m = base::TrimSpace(message);
  return base::TrimSpaceCopy(m.substr(0, m.find('\n')));
}

std::string splitStatText(int added, int deleted) {
  return "+" + std::to_string(added) + " \xE2\x88\x92" + std::to_string(deleted);
}

// [SECTION] opening and loading

bool SplitCommitDialog::canSplitHead(const std::string& hash) const {
  const std::string h = base::TrimSpaceCopy(hash);
  const model::Worktree& st = win->shown().status();
  // The operation must be empty here, while canSplitRebaseHead requires a rebase, so at most one
  // of the two can accept a given state.
  return !h.empty() && win->repoReady() && !win->shownRepo().Bare && win->svc().Rewriting &&
         st.Operation.Kind.empty() && sameID(h, st.Head);
}

bool SplitCommitDialog::canSplitRebaseHead(const std::string& hash) const {
  const std::string h = base::TrimSpaceCopy(hash);
  const model::Worktree& st = win->shown().status();
  const model::Operation& op = st.Operation;
  if (h.empty() || !win->repoReady() || win->shownRepo().Bare || !win->svc().Rewriting) return false;
  // Only a rebase halted at an edit stop with a known stopped commit qualifies, and a conflict
  // counted by either the operation or the worktree rules it out.
  if (op.Kind != "rebase" || !op.EditStop || base::TrimSpaceCopy(op.Stopped).empty() || op.Conflicts > 0 ||
      st.Conflicts > 0) {
    return false;
  }
  // A stop whose commit already has a non-empty reword pending is refused; an empty pending
  // message does not count.
  for (const auto& [commit, message] : rewordFace->pendingRewords()) {
    if (sameID(commit, op.Stopped) && !message.empty()) return false;
  }
  // The stopped commit must still be the head. If the head has moved on since the stop, for
  // example through an amend, the ids differ and the split is not offered.
  return sameID(h, op.Stopped) && sameID(op.Stopped, st.Head);
}

bool SplitCommitDialog::canSplitCommit(const std::string& hash) const {
  return canSplitHead(hash) || canSplitRebaseHead(hash);
}

void SplitCommitDialog::requestSplitCommit(const std::string& hash) {
  const std::string h = base::TrimSpaceCopy(hash);
  // Decided from the live state before anything is reset, then kept in splitEditStop, which picks
  // the wording and the extra checks for this opening.
  const bool editStop = canSplitRebaseHead(h);
  if (!editStop && !canSplitHead(h)) return;
  Reset();
  splitOpen = true;
  splitLoading = true;
  splitEditStop = editStop;
  splitHash = h;
  // Two drafts, so the composer opens with two groups. The second may stay unused, as
  // splitRunReason skips a group with neither text nor changes.
  splitMessageDraft = {"", ""};
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().History;
  auto rewriting = win->svc().Rewriting;
  // The remainder's box starts with the commit's message byte for byte.
  auto message = std::make_shared<std::string>();
  // The worker reads the commit and then its raw message, which travels to the completion through
  // the shared string because the result type carries only the detail. A failed message read is
  // not an error: the remainder's box then starts empty.
  win->background<model::CommitDetail>(
      "git.commit.split.load", {},
      [git, rewriting, repoID, h, message](const ctx::Context& c) -> Result<model::CommitDetail> {
        auto detail = git->CommitDetail(c, repoID, h);
        if (detail.ok() && rewriting) {
          if (auto m = rewriting->CommitMessage(c, repoID, h); m.ok()) *message = std::move(*m);
        }
        return detail;
      },
      [this, repoID, h, message](Result<model::CommitDetail> detail) {
        // The user may have closed the composer while loading, in which case the result is
        // dropped. If another repository is shown by now, the composer closes rather than pairing
        // its rows with the wrong repository.
        if (!splitOpen) return;
        if (repoID != win->shownRepo().ID || !sameID(h, splitHash)) {
          closeSplitCommit();
          return;
        }
        splitLoading = false;
        // On failure the rows stay empty, so splitCanRun keeps refusing while the error is shown.
        if (!detail.ok()) {
          splitError = errorText(detail.error());
        } else {
          fillSplitComposer(std::move(*detail));
          splitRemainderDraft = *message;
        }
        win->redraw();
      });
}

void SplitCommitDialog::closeSplitCommit() {
  Reset();
  win->redraw();
}

// [SECTION] composing

void SplitCommitDialog::fillSplitComposer(model::CommitDetail detail) {
  splitDetail = std::move(detail);
  // A blank subject leaves splitSubject as it was.
  if (const std::string s = base::TrimSpaceCopy(splitDetail.Subject); !s.empty()) splitSubject = s;
  splitBlocked.clear();
  // Exactly one parent is required, so root commits and merges are both blocked. The reason is
  // stored as text; a non-empty splitBlocked is what disables the run.
  if (splitDetail.Parents.size() == 1) {
    if (splitDetail.Diffs.empty()) {
      splitBlocked = locales::WorkbenchSplitCommitNoRows();
    } else if (!win->shown().status().Changes.empty()) {
      splitBlocked = locales::ErrorsGitSplitDirty();
    }
  } else {
    splitBlocked = splitEditStop ? locales::ErrorsGitSplitRebaseMerge() : locales::ErrorsGitSplitUnsupported();
  }
  // Rows are built even when the split is blocked, so the commit's changes can still be seen.
  splitRows = splitRowsFor(splitDetail);
  // Every row starts at -1, meaning all changes belong to the remainder until checked.
  splitAssign.assign(splitRows.size(), -1);
  RebuildChecks();
  // A split needs one change to take and one to leave. With a single selectable row, either the
  // groups or the remainder would be empty, so an edit stop is blocked at once. File headers don't
  // count.
  if (splitEditStop && splitBlocked.empty()) {
    const auto selectable = std::count_if(splitRows.begin(), splitRows.end(),
                                          [](const commitSplitRow& r) { return r.Selectable(); });
    if (selectable < 2) splitBlocked = locales::WorkbenchSplitRebaseSingleChange();
  }
}

// A row belongs to at most one group. From group 0, checking group 1 moves it there, and clicking
// group 1 again returns it to -1, the remainder. Out-of-range input and file headers are ignored.
void SplitCommitDialog::splitToggle(int row, int group) {
  if (row < 0 || static_cast<size_t>(row) >= splitRows.size() || static_cast<size_t>(row) >= splitAssign.size())
    return;
  if (group < 0 || static_cast<size_t>(group) >= Groups()) return;
  if (!splitRows[static_cast<size_t>(row)].Selectable()) return;
  int& a = splitAssign[static_cast<size_t>(row)];
  a = a == group ? -1 : group;
  RebuildChecks();
  // The last run's error described the previous composition, so a change clears it.
  splitError.clear();
  win->redraw();
}

// Covers the dialog's own state first, then leaves the composition to splitRunReason. Requiring
// equal sizes keeps each row paired with an assignment.
bool SplitCommitDialog::splitCanRun() const {
  if (!splitOpen || splitLoading || splitBusy || !splitBlocked.empty() || !win->svc().Rewriting) return false;
  if (splitRows.empty() || Groups() < 1 || splitAssign.size() != splitRows.size()) return false;
  return splitRunReason().empty();
}

// Returns the first thing the composition lacks, or an empty string when it is ready. With drafts
// "Fix" and "", assignments {0, -1} pass, while {0, 0} fail because nothing is left for the
// remainder.
std::string SplitCommitDialog::splitRunReason() const {
  std::vector<int> taken(Groups(), 0);
  bool remainder = false;
  for (size_t r = 0; r < splitRows.size() && r < splitAssign.size(); ++r) {
    // Headers can't be assigned and stay at -1. Counting them would make the remainder look filled
    // even when every hunk is taken.
    if (!splitRows[r].Selectable()) continue;
    const int g = splitAssign[r];
    if (g < 0) {
      remainder = true;
    } else if (static_cast<size_t>(g) < taken.size()) {
      ++taken[static_cast<size_t>(g)];
    }
  }
  bool used = false;
  for (size_t g = 0; g < Groups(); ++g) {
    const bool described = !base::TrimSpace(splitMessageDraft[g]).empty();
    // An untouched group is simply unused. One with only a message or only changes is half filled
    // and stops the run.
    if (!described && taken[g] == 0) continue;
    used = true;
    const std::string index = std::to_string(g + 1);
    if (taken[g] == 0) return locales::WorkbenchSplitCommitNeedsChanges(index);
    if (!described) return locales::WorkbenchSplitCommitNeedsMessage(index);
  }
  if (!used) return locales::WorkbenchSplitCommitNothingChecked();
  if (!remainder) return locales::WorkbenchSplitCommitNoRemainder();
  return {};
}

// Returns nothing unless the split can run. Dropping unused groups shifts the rest: if only the
// second group is filled, it becomes the plan's first entry.
std::optional<std::vector<model::SplitGroup>> SplitCommitDialog::buildSplitCommitPlan() const {
  if (!splitCanRun()) return std::nullopt;
  std::vector<model::SplitGroup> groups = splitPlanGroups(splitRows, splitAssign, splitMessageDraft);
  // Once the split can run, a group without a message has no change either.
  std::erase_if(groups, [](const model::SplitGroup& g) { return g.Message.empty(); });
  return groups;
}

// [SECTION] running

void SplitCommitDialog::runSplitCommit() {
  auto groups = buildSplitCommitPlan();
  if (!groups || !win->svc().Rewriting) return;
  // Set before the work starts, so a second press fails in splitCanRun and the inputs are disabled
  // while the plan runs.
  splitBusy = true;
  splitError.clear();
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().Rewriting;
  // The remainder's message goes in exactly as edited, unlike the group messages, which are
  // trimmed.
  model::SplitPlan plan{std::move(*groups), splitRemainderDraft};
  // The task itself returns only an error. The shared result lets the completion read the backup
  // ref and the commits even when the split fails.
  auto result = std::make_shared<model::SplitResult>();
  win->background(
      "git.commit.split", {},
      [git, repoID, plan, result](const ctx::Context& c) { return git->SplitHeadCommit(c, repoID, plan, *result); },
      [this, repoID, result](Err err) {
        splitBusy = false;
        // With another repository shown, neither an error nor a success message is displayed, as
        // it would seem to concern that repository.
        if (repoID != win->shownRepo().ID) {
          splitOpen = false;
          win->redraw();
          return;
        }
        if (err) {
          std::string text = errorText(err);
          // The backup ref is added only if one was recorded, giving the user a name to recover
          // from.
          if (!result->BackupRef.empty()) text += "\n" + locales::WorkbenchSplitCommitBackup(result->BackupRef);
          if (!result->Commits.empty()) {
            text += "\n" + locales::WorkbenchSplitCommitRolledBack(std::to_string(result->Commits.size()));
          }
          // The dialog keeps the full text beside the rows, while the banner gets the plain error.
          // The composer stays open with its assignments and drafts.
          splitError = text;
          win->reportError(err);
          win->shown().refresh();
          win->redraw();
          return;
        }
        win->clearError();
        // At an edit stop too the composer closes: left over the banner, its
        // backdrop would take the press meant for the banner's Continue.
        const std::string made = std::to_string(result->Commits.size());
        // Copied first because Reset clears the flag that the toast's wording depends on.
        const bool editStop = splitEditStop;
        Reset();
        win->ShowToast(editStop ? locales::WorkbenchSplitRebaseDone(made) : locales::WorkbenchSplitCommitDone(made));
        win->shown().refresh();
        historyFace->reloadHistory();
        win->redraw();
      });
}

// [SECTION] drawing

namespace {

// The clipper and the row loop must use the same height, or the scroll position and the visible
// rows drift apart.
constexpr float kRowHeight = 26;

void dangerText(const std::string& text) {
  if (text.empty()) return;
  drawText(text, 11.5f, frame().pal.Danger, Stack::UI, Weight::Regular, ImGui::GetContentRegionAvail().x);
}

}  // namespace

// Draws one checkbox per group and leaves the cursor on the same line, so the caller's text
// follows the last box.
void SplitCommitDialog::splitChecksFor(int row) {
  const size_t groups = Groups();
  for (size_t g = 0; g < groups; ++g) {
    ImGui::PushID(static_cast<int>(g));
    const size_t at = static_cast<size_t>(row) * groups + g;
    // A local copy for the widget to flip. The stored state changes only through splitToggle,
    // which also clears the row's other group.
    bool on = at < splitChecks.size() && splitChecks[at];
    const std::string label = std::to_string(g + 1);
    ImGui::BeginDisabled(splitBusy);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    if (ImGui::Checkbox(label.c_str(), &on)) splitToggle(row, static_cast<int>(g));
    ImGui::EndDisabled();
    const std::string tip = locales::WorkbenchSplitCommitGroupLabel(label);
    listRowTooltip(tip);
    // The probe name joins path, zero-based hunk and one-based group: "split:a.cpp#1:2" is the
    // second hunk's box for group 2.
    probeItem("split:" + splitRows[static_cast<size_t>(row)].Path + "#" +
                  std::to_string(splitRows[static_cast<size_t>(row)].Hunk) + ":" + label,
              pos, ImGui::GetItemRectMax(), !splitBusy);
    ImGui::SameLine(0, 6);
    ImGui::PopID();
  }
}

void SplitCommitDialog::splitCommitRow(int row) {
  const commitSplitRow& r = splitRows[static_cast<size_t>(row)];
  const designPalette& p = frame().pal;
  const std::string stats = splitStatText(r.Added, r.Deleted);
  if (r.Kind == splitRowKind::FileHeader) {
    drawText(r.Path, 11.5f, p.Text, Stack::Mono, Weight::Medium);
    ImGui::SameLine(0, 10);
    drawText(stats, 11, p.TextMuted, Stack::Mono);
    return;
  }
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // The background is added before the boxes and text so that it lies beneath them. Hunk rows are
  // indented instead, and the matching Unindent at the end must run for them alone.
  if (r.Kind == splitRowKind::WholeFile) {
    const float w = ImGui::GetContentRegionAvail().x;
    ImGui::GetWindowDrawList()->AddRectFilled(start, ImVec2(start.x + w, start.y + kRowHeight - 4), col(p.Chrome), 5);
  } else {
    ImGui::Indent(18);
  }
  splitChecksFor(row);
  if (r.Kind == splitRowKind::Hunk) {
    drawText(r.Header, 11, p.TextMuted, Stack::Mono);
  } else {
    drawText(r.Path, 11.5f, p.Text, Stack::Mono);
    ImGui::SameLine(0, 8);
    drawText(msg::T(r.Reason), 10, p.Warning);
  }
  ImGui::SameLine(0, 10);
  drawText(stats, 11, p.TextMuted, Stack::Mono);
  if (r.Kind == splitRowKind::Hunk) ImGui::Unindent(18);
}

void SplitCommitDialog::splitCommitModal() {
  if (!splitOpen) return;
  const std::string title = splitEditStop ? locales::WorkbenchSplitRebaseTitle() : locales::WorkbenchSplitCommitTitle();
  win->designModal(
      splitOpen, title,
      [&] {
        const designPalette& p = frame().pal;
        const float wrap = ImGui::GetContentRegionAvail().x;
        drawText(locales::WorkbenchSplitCommitIntro(), 12, p.TextMuted, Stack::UI, Weight::Regular, wrap);
        drawText(splitEditStop ? locales::WorkbenchSplitRebaseNote() : locales::WorkbenchSplitCommitNote(), 10.5f,
                 p.TextFaint, Stack::UI, Weight::Regular, wrap);
        dangerText(splitBlocked);
        dangerText(splitError);
        // While loading, nothing below is drawn, including the footer buttons.
        if (splitLoading) {
          const ImVec2 at = ImGui::GetCursorScreenPos();
          spinner(ImVec2(at.x + 7, at.y + 8), 6, p.TextMuted);
          ImGui::SetCursorScreenPos(ImVec2(at.x + 20, at.y));
          drawText(locales::WorkbenchSplitCommitLoading(), 11.5f, p.TextMuted);
          return;
        }
        // Hunks and files are counted separately. Two hunks of a.cpp plus a whole b.png read as 2
        // hunks in 2 files, since a whole-file row adds only its path and the set merges repeated
        // paths.
        int hunks = 0;
        std::set<std::string> files;
        bool remainder = false;
        for (size_t r = 0; r < splitRows.size(); ++r) {
          if (!splitRows[r].Selectable()) continue;
          if (splitAssign[r] < 0) {
            remainder = true;
            continue;
          }
          hunks += splitRows[r].Kind == splitRowKind::Hunk;
          files.insert(splitRows[r].Path);
        }
        drawText(locales::WorkbenchSplitCommitSelected(std::to_string(hunks), std::to_string(files.size())), 11.5f,
                 p.Text);
        if (!splitRows.empty() && !remainder) {
          drawText(locales::WorkbenchSplitCommitNoRemainder(), 11, p.Warning, Stack::UI, Weight::Regular, wrap);
        }
        // The list takes what the editors, preview and footer leave, at least 270.
        const float listH = std::max(270.f, ImGui::GetContentRegionAvail().y - 250);
        ImGui::BeginChild("##splitRows", ImVec2(0, listH), true);
        ListClipper clipper;
        clipper.Begin(static_cast<int>(splitRows.size()), kRowHeight);
        while (clipper.Step()) {
          for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
            ImGui::PushID(r);
            const float y = ImGui::GetCursorPosY();
            // Header rows have no checkbox to centre their text on.
            if (splitRows[static_cast<size_t>(r)].Kind == splitRowKind::FileHeader) ImGui::SetCursorPosY(y + 6);
            splitCommitRow(r);
            // Each row ends exactly one row height below its start, whatever its contents
            // measured, as the clipper assumes.
            ImGui::SetCursorPosY(y + kRowHeight);
            ImGui::PopID();
          }
        }
        ImGui::EndChild();

        const size_t groups = Groups();
        // The remainder's message takes the last column.
        const float colW = (ImGui::GetContentRegionAvail().x - 12 * static_cast<float>(groups)) /
                           static_cast<float>(groups + 1);
        for (size_t g = 0; g < groups; ++g) {
          if (g) ImGui::SameLine(0, 12);
          ImGui::BeginGroup();
          ImGui::PushID(static_cast<int>(g));
          const std::string label = locales::WorkbenchSplitCommitGroupLabel(std::to_string(g + 1));
          drawText(label, 11, p.TextMuted);
          ImGui::BeginDisabled(splitBusy);
          const ImVec2 at = ImGui::GetCursorScreenPos();
          if (ImGui::InputTextMultiline("##draft", &splitMessageDraft[g], ImVec2(colW, 58))) win->redraw();
          // The multiline input has no hint of its own, so the placeholder is painted over the
          // empty box at the position saved before it.
          if (splitMessageDraft[g].empty()) {
            drawTextAt(ImGui::GetWindowDrawList(), ImVec2(at.x + 6, at.y + 4),
                       locales::WorkbenchSplitCommitGroupPlaceholder(), 11.5f, p.TextFaint);
          }
          ImGui::EndDisabled();
          probeItem(label, at, ImGui::GetItemRectMax(), !splitBusy);
          ImGui::PopID();
          ImGui::EndGroup();
        }
        {
          ImGui::SameLine(0, 12);
          ImGui::BeginGroup();
          const std::string label = locales::WorkbenchSplitCommitRemainderMessage();
          drawText(label, 11, p.TextMuted);
          ImGui::BeginDisabled(splitBusy);
          const ImVec2 at = ImGui::GetCursorScreenPos();
          if (ImGui::InputTextMultiline("##remainder", &splitRemainderDraft, ImVec2(colW, 58))) win->redraw();
          ImGui::EndDisabled();
          probeItem(label, at, ImGui::GetItemRectMax(), !splitBusy);
          ImGui::EndGroup();
        }
        drawText(locales::WorkbenchSplitCommitPreview(), 11.5f, p.Text, Stack::UI, Weight::Medium);
        std::vector<bool> taken(groups, false);
        for (size_t r = 0; r < splitRows.size() && r < splitAssign.size(); ++r)
          if (splitAssign[r] >= 0 && static_cast<size_t>(splitAssign[r]) < groups)
            taken[static_cast<size_t>(splitAssign[r])] = true;
        // The same test splitRunReason uses to skip a group, so the preview and the plan agree on
        // which groups are unused.
        const auto leftOut = [&](size_t g) { return !taken[g] && base::TrimSpace(splitMessageDraft[g]).empty(); };
        // Before anything is filled in, all groups are previewed with the empty text; once one is
        // used, the unused ones disappear.
        bool anyUsed = false;
        for (size_t g = 0; g < groups; ++g) anyUsed = anyUsed || !leftOut(g);
        for (size_t g = 0; g < groups; ++g) {
          // A group left out of the plan makes no commit, so the preview lists none for it.
          if (anyUsed && leftOut(g)) continue;
          std::string line = splitPreviewLine(splitMessageDraft[g]);
          if (line.empty()) line = locales::WorkbenchSplitCommitPreviewEmpty();
          drawText(locales::WorkbenchSplitCommitPreviewLine(std::to_string(g + 1), line), 11, p.TextMuted);
        }
        // When the remainder's box is blank, the preview falls back to the commit's original
        // subject.
        std::string subject = splitPreviewLine(splitRemainderDraft);
        if (subject.empty()) subject = base::TrimSpaceCopy(splitSubject);
        drawText(locales::WorkbenchSplitCommitRemainder(subject.empty() ? locales::WorkbenchSplitCommitPreviewEmpty()
                                                                        : subject),
                 11, p.TextMuted);
        ImGui::Dummy(ImVec2(0, 6));
        drawText(locales::WorkbenchSplitCommitFooterHint(), 10.5f, p.TextFaint);
        ImGui::SameLine();
        const std::string cancel = locales::ActionCancel();
        const std::string run = locales::WorkbenchSplitCommitRun();
        const float w = ImGui::GetContentRegionAvail().x;
        // Each button is its text plus 28 of padding, with 8 between them. The sum places the pair
        // at the right edge, and clamping at zero keeps it from moving left when space is short.
        const float total = textSize(cancel, 12.5f).x + 28 + 8 + textSize(run, 12.5f).x + 28;
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.f, w - total));
        ImGui::BeginDisabled(splitBusy);
        const bool cancelled = ghostButton(cancel);
        ImGui::EndDisabled();
        ImGui::SameLine(0, 8);
        // Evaluated after the checkboxes and editors above, so a change made in this frame already
        // counts.
        const bool canRun = splitCanRun();
        const bool pressed = primaryActionButton(run, splitBusy, canRun);
        const ImVec2 runMax = ImGui::GetItemRectMax();
        // Loading, busy and blocked say so above; what the composition lacks is said here.
        const std::string reason =
            canRun || splitBusy || splitLoading || !splitBlocked.empty() ? std::string() : splitRunReason();
        if (!reason.empty()) {
          listRowTooltip(reason, true);
          // The remainder's warning already stands above the list.
          if (reason != locales::WorkbenchSplitCommitNoRemainder()) {
            // The reason is right-aligned under the run button but never starts left of the
            // current cursor position, so long text stays in view.
            const float rw = std::min(textSize(reason, 11).x, ImGui::GetContentRegionAvail().x);
            ImGui::SetCursorScreenPos(ImVec2(std::max(ImGui::GetCursorScreenPos().x, runMax.x - rw), runMax.y + 6));
            drawText(reason, 11, p.Warning, Stack::UI, Weight::Regular, ImGui::GetContentRegionAvail().x);
          }
        }
        // Handled last because closing resets the rows and drafts that the drawing above reads.
        if (cancelled) {
          closeSplitCommit();
        } else if (pressed) {
          runSplitCommit();
        }
      },
      780, 640, "splitCommit");
}

}  // namespace fq::views
