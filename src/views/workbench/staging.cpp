// Staging, discards and batch outcomes: what the changes queue does to files,
// the undo of a discard within a minute, whole-file conflict resolution,
// opening a changed file outside, and the queue's batch buttons and footer.
#include "views/workbench/workbench.h"
#include "views/frame/shown_repo.h"

#include <algorithm>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/workbench/batch_outcome.h"
#include "views/files/external_editors_face.h"
#include "views/ui/format.h"
#include "views/history/history_pane_face.h"
#include "views/ui/icons.h"
#include "views/frame/palette_command.h"
#include "views/tools/recovery_panel_face.h"
#include "views/stashes/stashes_pane_face.h"
#include "views/sync/sync_face.h"
#include "views/ui/widgets.h"
#include "views/tools/worktrees_panel_face.h"

namespace fq::views {

namespace {

// A discard stays undoable from its notice up to and including 60 seconds after the snapshot;
// restoreSnapshotNotice drops it once more time has passed.
constexpr auto kSnapshotNotice = std::chrono::seconds(60);

Err refusal(apperr::Kind kind, const char* op, const char* text) { return apperr::New(kind, op, text); }

// A row refers to its change by index into the shown status, and an index outside the list gives
// null, so every caller tests the result. The pointer leads into that status's own list: copy what
// a background job needs from it, as stageRow does with Path, rather than capturing the pointer.
const model::Change* changeOf(const Workbench& wb, const workbenchRow& r) {
  const auto& changes = wb.shown().gitStatus->Changes;
  if (r.Change < 0 || static_cast<size_t>(r.Change) >= changes.size()) return nullptr;
  return &changes[static_cast<size_t>(r.Change)];
}

}  // namespace

// Folds a second outcome into the first. The repository and action are taken from the first source
// that has them, and one locked part marks the whole as locked. Paths are appended without
// removing duplicates, so a path that succeeds in both parts counts twice, while for the reasons
// the later entry for a path replaces the earlier one.
void mergeBatch(model::BatchOutcome& dst, const model::BatchOutcome& src) {
  if (dst.RepoID.empty()) dst.RepoID = src.RepoID;
  if (dst.Action.empty()) dst.Action = src.Action;
  dst.Locked = dst.Locked || src.Locked;
  dst.Succeeded.insert(dst.Succeeded.end(), src.Succeeded.begin(), src.Succeeded.end());
  dst.Failed.insert(dst.Failed.end(), src.Failed.begin(), src.Failed.end());
  dst.Skipped.insert(dst.Skipped.end(), src.Skipped.begin(), src.Skipped.end());
  for (const auto& [p, r] : src.FailureReasons) dst.FailureReasons[p] = r;
  for (const auto& [p, r] : src.SkipReasons) dst.SkipReasons[p] = r;
}

// [SECTION] Refusals and single files

void Workbench::stageSelected() {
  if (win->shown().rejectIfBare()) return;
  // The batch starts at two chosen rows. With none or one chosen, the selected row is what gets
  // staged, whatever the choice holds.
  if (gitChosen.size() >= 2) {
    stageChosenChanges();
    return;
  }
  stageRow(gitSelected);
}

// Takes an index into gitRows, not into the status's changes. Out-of-range indexes and rows that
// are not files are ignored, so a selection of -1 is harmless here.
void Workbench::stageRow(int i) {
  const workbenchRows& rows = *gitRows;
  if (i < 0 || static_cast<size_t>(i) >= rows.size() || !rows[static_cast<size_t>(i)].isFile()) return;
  const workbenchRow& r = rows[static_cast<size_t>(i)];
  const model::Change* c = changeOf(*this, r);
  if (!c) return;
  // A conflicted file is refused before a job is started, so the index stays as it is.
  if (c->Conflict) {
    win->reportError(refusal(apperr::Kind::GitConflict, "git.stage", "conflict"));
    win->redraw();
    return;
  }
  model::StageRequest req;
  req.RepoID = shown().gitRepo.ID;
  req.Path = c->Path;
  req.Hunk = -1;
  // The side the row stands on sets the direction: a staged row is unstaged and an unstaged row is
  // staged, which makes the same command a toggle.
  req.Unstage = r.Staged;
  // The job holds its own shared pointer, so the service lives until the work is done. A null
  // service is turned into a NotConfigured error inside the job, so it reaches the user by the
  // same path as a git failure.
  std::shared_ptr<ports::ChangesAPI> git = win->svc().Changes;
  win->background(
      "git.stage", {},
      [git, req](const ctx::Context& ctx) -> Err {
        return git ? git->Stage(ctx, req) : ports::NotConfigured("git.stage");
      },
      [this, id = req.RepoID](Err err) {
        // The id is the one captured when the job started, because the window may show another
        // repository by the time the result arrives.
        if (!win->shown().finish(err, {.repo = id, .refreshFailed = Scope::Status})) return;
        refreshGit();
      });
}

// [SECTION] Chosen rows and whole groups

void Workbench::stageChosenChanges() {
  if (win->shown().rejectIfBare()) return;
  std::vector<std::string> unstage, stage;
  bool conflict = false, any = false;
  // Walking the rows rather than the chosen keys leaves out keys that no longer have a row and
  // gives the paths in list order.
  for (const workbenchRow& r : *gitRows) {
    if (!r.isFile() || !gitChosen.count(r.key())) continue;
    const model::Change* c = changeOf(*this, r);
    if (!c) continue;
    any = true;
    // One conflict among the chosen rows refuses the whole request below: with four files and one
    // conflict, none of the four is touched. runWholeGroup differs, as it passes over conflicts
    // and handles the rest.
    conflict = conflict || c->Conflict;
    (r.Staged ? unstage : stage).push_back(c->Path);
  }
  // The chosen keys may all have lost their rows, in which case there is nothing to send or to
  // report.
  if (!any) return;
  if (conflict) {
    win->reportError(refusal(apperr::Kind::GitConflict, "git.stage", "conflict"));
    win->redraw();
    return;
  }
  const std::string id = shown().gitRepo.ID;
  auto git = win->svc().Changes;
  win->background<model::BatchOutcome>(
      "git.stage-chosen", {},
      [git, id, unstage, stage](const ctx::Context& c) -> Result<model::BatchOutcome> {
        if (!git) return ports::NotConfigured("git.stage-chosen");
        model::BatchOutcome merged;
        // Unstaging first lets a file chosen on both sides end up wholly staged.
        for (auto [paths, off] : {std::pair{&unstage, true}, std::pair{&stage, false}}) {
          // A side with no paths makes no call, so choosing only unstaged rows leads to a single
          // BatchStage.
          if (paths->empty()) continue;
          auto r = git->BatchStage(c, id, *paths, off);
          if (!r.ok()) return r.error();
          mergeBatch(merged, *r);
        }
        return merged;
      },
      [this, id](Result<model::BatchOutcome> merged) {
        // The outcome may be read only past this check. When finish returns false, the choice also
        // stays as it was.
        if (!win->shown().finish(merged.error(), {.repo = id, .refreshFailed = Scope::Status})) return;
        gitChosen.clear();
        refreshGit();
        reportBatch(*merged);
      });
}

namespace {

// Works from the status's changes instead of the visible rows. A file with both staged and
// unstaged parts qualifies for either direction, and conflicted files are left out.
void runWholeGroup(Workbench& a, bool unstage) {
  Workbench& wb = a;
  // gitBatchOp doubles as a lock: while it names a running batch, another whole-group request is
  // dropped without a message.
  if (wb.shown().gitRepo.Root.empty() || !wb.gitBatchOp.empty()) return;
  std::vector<std::string> paths;
  for (const model::Change& c : wb.shown().gitStatus->Changes) {
    if (c.Conflict) continue;
    // Untracked files are staged whether or not the list shows them.
    if (unstage ? c.Staged : c.Unstaged) paths.push_back(c.Path);
  }
  // This return comes before the flag is set. Were the order reversed, no callback would ever
  // clear the flag and the batch buttons would stay disabled.
  if (paths.empty()) {
    a.win->postToast(unstage ? locales::WorkbenchNothingToUnstage() : locales::WorkbenchNothingToStage());
    a.win->redraw();
    return;
  }
  // changesBatchIconButton compares this text with its own op to choose which button shows the
  // spinner, so the two spellings have to agree.
  wb.gitBatchOp = unstage ? "unstage-all" : "stage-all";
  const std::string id = wb.shown().gitRepo.ID;
  auto git = a.win->svc().Changes;
  a.win->background<model::BatchOutcome>(
      unstage ? "git.unstage-all" : "git.stage-all", {},
      [git, id, paths, unstage](const ctx::Context& c) -> Result<model::BatchOutcome> {
        if (!git) return ports::NotConfigured("git.batch.stage");
        return git->BatchStage(c, id, paths, unstage);
      },
      [&a, id](Result<model::BatchOutcome> out) {
        // The flag is the workbench's, not the repository's: no other batch
        // started anywhere while this one ran.
        a.gitBatchOp.clear();
        // The result of a repository that has been left is dropped. The flag is cleared above this
        // test, or switching during a batch would block later ones.
        if (id != a.shown().gitRepo.ID) return;
        if (!out.ok()) {
          a.win->gitOpFailed(out.error());
          return;
        }
        a.win->clearError();
        a.refreshGit();
        a.reportBatch(*out);
      });
}

}  // namespace

void Workbench::stageAllChanges() { runWholeGroup(*this, false); }
void Workbench::unstageAllChanges() { runWholeGroup(*this, true); }

// An empty outcome is passed over in silence. Otherwise the three counts go into one toast: 3
// succeeded, 0 failed and 1 skipped gives a success toast with a details action, while a single
// failure turns it into an error and raises the banner too.
void Workbench::reportBatch(const model::BatchOutcome& o) {
  if (o.Succeeded.empty() && o.Failed.empty() && o.Skipped.empty()) return;
  const std::string text = locales::WorkbenchBatchResult(std::to_string(o.Succeeded.size()),
                                                         std::to_string(o.Failed.size()),
                                                         std::to_string(o.Skipped.size()));
  // The outcome is handed over before the toast appears, because the toast's action opens the
  // details without passing the outcome along.
  batchOutcomeFace->setBatchOutcome(o);
  const bool failed = !o.Failed.empty();
  win->postToast(text, {locales::WorkbenchBatchDetails(), [this] {
    batchOutcomeFace->openBatchDetails();
    win->redraw();
  }, failed ? "error" : "success"});
  if (failed) win->setBannerBlock(BannerBlock::Batch, true, text);
  win->redraw();
}

// [SECTION] Discards

std::vector<std::string> Workbench::chosenChangePaths() const {
  std::vector<std::string> out;
  // A file chosen on both its staged and unstaged rows must be discarded and counted once, so
  // paths already taken are remembered here.
  std::set<std::string> seen;
  for (const workbenchRow& r : *gitRows) {
    if (!r.isFile() || !gitChosen.count(r.key())) continue;
    const model::Change* c = changeOf(*this, r);
    if (!c || c->Conflict || c->Path.empty() || !seen.insert(c->Path).second) continue;
    out.push_back(c->Path);
  }
  return out;
}

// Only asks; the discard runs from the confirmation through discardFiles. With two or more rows
// chosen, the given path is ignored in favour of the choice.
void Workbench::requestDiscard(const std::string& rawPath) {
  std::string path = rawPath;
  if (gitChosen.size() >= 2) {
    std::vector<std::string> paths = chosenChangePaths();
    if (paths.empty()) return;
    // Two chosen rows can still come down to one path, either as both sides of one file or because
    // the other is conflicted. That case gets the single-file question, which names the file. If
    // every chosen row is conflicted, the list is empty and nothing is asked.
    if (paths.size() > 1) {
      win->requestConfirm(DiscardConfirm{"", std::move(paths)});
      win->redraw();
      return;
    }
    path = paths[0];
  }
  if (base::TrimSpace(path).empty()) return;
  win->requestConfirm(DiscardConfirm{path, {}});
  win->redraw();
}

void Workbench::discardSelectedChanges() {
  if (win->shown().rejectIfBare()) return;
  if (gitChosen.size() > 1) {
    // The empty path is never used: requestDiscard sees the same choice of two or more and takes
    // its paths from there.
    requestDiscard("");
    return;
  }
  // The selected path is looked up in the current status first, so a file that has since left the
  // list raises no question, and neither does a conflicted one.
  for (const model::Change& c : shown().gitStatus->Changes) {
    if (c.Path != shown().gitSelectedPath) continue;
    if (!c.Conflict) requestDiscard(c.Path);
    return;
  }
}

void Workbench::requestDiscardUnstaged() {
  if (win->shown().rejectIfBare() || !gitBatchOp.empty()) return;
  const model::Worktree& st = *shown().gitStatus;
  // With no commit yet the request ends in a toast. The palette disables its command for the same
  // reason, but this check also covers other callers.
  if (st.Unborn) {
    win->postToast(locales::WorkbenchDiscardUnstagedUnborn());
    win->redraw();
    return;
  }
  std::vector<std::string> paths;
  int64_t conflicts = 0;
  for (const model::Change& c : st.Changes) {
    // Conflicted files are counted for the confirmation's note and kept out of the list. With five
    // changes, all unstaged and two of them conflicted, the question covers three paths and the
    // note mentions two. If conflicts are all there is, the list is empty and the toast says so.
    if (c.Conflict) {
      ++conflicts;
      continue;
    }
    if (c.Unstaged) paths.push_back(c.Path);
  }
  if (paths.empty()) {
    win->postToast(locales::WorkbenchDiscardUnstagedEmpty());
  } else {
    // The list is fixed at this point: a file that changes while the question is open is not added
    // to what was confirmed.
    win->requestConfirm(DiscardUnstagedConfirm{std::move(paths), conflicts});
  }
  win->redraw();
}

namespace {

// "git.discard" and "git.discard-unstaged": one batch discard behind its snapshot.
void runDiscard(Workbench& a, std::vector<std::string> paths, bool unstagedGroup) {
  const std::string id = a.shown().gitRepo.ID;
  auto git = a.win->svc().Changes;
  // The count has to be read before the paths are moved into the job below, since afterwards the
  // vector can no longer be relied on for its size.
  const size_t asked = paths.size();
  a.win->background<ports::DiscardBatch>(
      unstagedGroup ? "git.discard-unstaged" : "git.discard", {},
      [git, id, paths = std::move(paths)](const ctx::Context& c) -> Result<ports::DiscardBatch> {
        if (!git) return ports::NotConfigured("git.discard.batch");
        return git->BatchDiscard(c, id, paths);
      },
      [&a, id, asked, unstagedGroup](Result<ports::DiscardBatch> out) {
        // Cleared ahead of every return so that a failure or a switch cannot leave it set. A plain
        // discard never sets the flag, so clearing it then could release a different batch that is
        // still running.
        if (unstagedGroup) a.gitBatchOp.clear();
        // The files went back to the left repository's snapshot, which its
        // recovery list offers; the undo notice goes with the switch, as
        // every other does.
        if (id != a.shown().gitRepo.ID) return;
        if (!out.ok()) {
          // A snapshot that could not be written refuses the whole discard: no undo to offer.
          a.win->gitOpFailed(out.error());
          return;
        }
        a.win->clearError();
        a.gitChosen.clear();
        // The undo notice holds one snapshot, the last of the batch. The test is needed because
        // back() on an empty list is undefined.
        if (!out->Snapshots.empty()) a.shown().keepSnapshot(out->Snapshots.back());
        a.refreshGit();
        const model::BatchOutcome& o = out->Outcome;
        if (unstagedGroup) {
          // reportBatch stays silent on an empty outcome, so this case needs its own toast or the
          // confirmed action would seem to do nothing.
          if (o.Succeeded.empty() && o.Failed.empty() && o.Skipped.empty())
            a.win->postToast(locales::WorkbenchDiscardUnstagedEmpty());
          else
            a.reportBatch(o);
        } else if (!o.Failed.empty() || !o.Skipped.empty() || asked > 1 || o.Succeeded.size() != 1) {
          a.reportBatch(o);
        } else {
          // Reached only when one path was asked for and exactly that many succeeded, with none
          // failed or skipped, so the first element exists and the toast can name the file. Two
          // paths asked for give the counts instead, even if both succeed.
          a.win->postToast(locales::WorkbenchDiscarded(o.Succeeded[0]));
        }
        a.win->redraw();
      });
}

}  // namespace

void Workbench::discardFiles(const std::vector<std::string>& raw) {
  if (shown().gitRepo.Root.empty() || raw.empty()) return;
  std::vector<std::string> paths;
  for (const std::string& p : raw)
    if (std::string t(base::TrimSpace(p)); !t.empty()) paths.push_back(std::move(t));
  // A list of nothing but blank entries ends here, before a job is started.
  if (paths.empty()) return;
  runDiscard(*this, std::move(paths), false);
}

void Workbench::discardUnstagedChanges(const std::vector<std::string>& paths) {
  if (shown().gitRepo.Root.empty() || paths.empty()) return;
  // Set here and cleared in runDiscard's callback, which does so only because true is passed for
  // the group. The flag and that argument have to change together.
  gitBatchOp = "discard-unstaged";
  runDiscard(*this, paths, true);
}

// [SECTION] Undo within a minute

void Workbench::restoreSnapshotNotice() {
  // Despite its name this restores nothing: it ends a notice that has grown too old. A default
  // time point means no notice is up.
  if (shown().gitSnapshotAt == std::chrono::steady_clock::time_point{}) return;
  if (win->clocks().Steady() - shown().gitSnapshotAt <= kSnapshotNotice) return;
  // The snapshot and its time are reset together, as restoreLastSnapshot looks only at the ID and
  // would otherwise still offer the old one.
  shown().gitLastSnapshot = {};
  shown().gitSnapshotAt = {};
}

std::string restoredSnapshotToast(const model::Snapshot& s) {
  // A batch snapshot's path is its stored label ("fernquill: discard 3 files"),
  // written for the recovery records rather than for reading.
  return locales::WorkbenchRestored(recoverySnapshotLabel(s));
}

void Workbench::restoreLastSnapshot() {
  // The age is not checked here; an expired notice is recognised by its emptied snapshot ID.
  if (shown().gitRepo.Root.empty() || shown().gitLastSnapshot.ID.empty()) return;
  const std::string id = shown().gitRepo.ID;
  // A copy, because the shown snapshot is emptied in the callback before the toast and the kind
  // test read this one.
  const model::Snapshot snap = shown().gitLastSnapshot;
  std::shared_ptr<ports::ChangesAPI> git = win->svc().Changes;
  win->background(
      "git.restore", {},
      [git, id, snapID = snap.ID](const ctx::Context& c) -> Err {
        return git ? git->Restore(c, id, snapID) : ports::NotConfigured("git.restore");
      },
      [this, snap](Err err) {
        if (err) {
          // The files are still where the discard left them: the notice stays for another try.
          win->reportError(err);
          return;
        }
        win->clearError();
        shown().gitLastSnapshot = {};
        shown().gitSnapshotAt = {};
        win->postToast(restoredSnapshotToast(snap));
        refreshGit();
        // A snapshot of this kind also concerns the stashes pane, so that list is reloaded as well
        // as the status.
        if (snap.Kind == "stash") stashesFace->reloadStashes();
      });
}

// [SECTION] Conflicts

void Workbench::resolveConflictPath(const std::string& path, const std::string& choice) {
  if (shown().gitRepo.Root.empty() || base::TrimSpace(path).empty()) return;
  model::ResolveRequest req{shown().gitRepo.ID, path, choice};
  std::shared_ptr<ports::OperationsAPI> git = win->svc().Operations;
  std::shared_ptr<ports::ChangesAPI> changes = win->svc().Changes;
  // The job passes raw pointers on, and the captured shared pointers keep both services alive for
  // the length of the call.
  win->background<model::Snapshot>(
      "git.conflict.resolve", {},
      [git, changes, req](const ctx::Context& c) {
        return ports::ResolveConflictKeepingFile(c, git.get(), changes.get(), req);
      },
      [this, repoID = req.RepoID](Result<model::Snapshot> snap) {
        if (!win->shown().finish(snap.error(), {.repo = repoID})) return;
        // An outdated notice is dropped first. If this resolution brings no snapshot of its own,
        // an earlier discard still within its minute keeps its undo.
        restoreSnapshotNotice();
        // An empty ID means there is nothing to restore. The repository is compared so that a late
        // result does not put its undo on another repository.
        if (!snap->ID.empty() && repoID == shown().gitRepo.ID) shown().keepSnapshot(*snap);
        refreshGit();
      });
}

// Steps through the conflicted files and wraps at both ends. Positions are counted among the
// conflicts, which are stored as indexes into the status's changes and turned back into a row only
// at the end.
void Workbench::selectAdjacentConflict(int step) {
  const auto& changes = shown().gitStatus->Changes;
  std::vector<int> conflicts;
  for (size_t i = 0; i < changes.size(); ++i)
    if (changes[i].Conflict) conflicts.push_back(static_cast<int>(i));
  if (conflicts.empty()) return;
  const workbenchRows& rows = *gitRows;
  int current = -1;
  if (gitSelected >= 0 && static_cast<size_t>(gitSelected) < rows.size() &&
      rows[static_cast<size_t>(gitSelected)].isFile())
    current = rows[static_cast<size_t>(gitSelected)].Change;
  int pos = -1;
  // Either the selected row's change or the selected path can mark the current place, so the
  // position is still found when no file row is selected.
  for (size_t k = 0; k < conflicts.size() && pos < 0; ++k)
    if (conflicts[k] == current || changes[static_cast<size_t>(conflicts[k])].Path == shown().gitSelectedPath)
      pos = static_cast<int>(k);
  const int n = static_cast<int>(conflicts.size());
  // C++ keeps the sign of a remainder, hence the added n. With conflicts at changes 2, 5 and 9,
  // stepping -1 from the first gives -1 % 3 = -1, then 2, so change 9 is next; stepping +1 from 9
  // gives 3 % 3 = 0 and returns to 2. With no current conflict the first is taken, whichever way
  // the step goes.
  const int target = pos < 0 ? conflicts[0] : conflicts[static_cast<size_t>(((pos + step) % n + n) % n)];
  // If no file row refers to the target change, the selection stays where it is.
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].isFile() || rows[i].Change != target) continue;
    selectGitRow(static_cast<int>(i));
    win->redraw();
    return;
  }
}

// [SECTION] Opening files outside

// [SECTION] Batch buttons and the queue footer

bool Workbench::changesBatchIconButton(const char* icon, const std::string& label, const std::string& op, bool danger) {
  const designPalette& p = frame().pal;
  ButtonStyle st;
  st.height = 24;
  st.padX = 6;
  st.hover = p.ChromeAlt;
  st.pressed = p.ChromeAlt;
  // A running batch disables every button drawn here, while the spinner appears just on the one
  // whose op matches. The op serves as the button's ID as well, so it should be unique among its
  // neighbours.
  const bool idle = gitBatchOp.empty();
  const bool running = gitBatchOp == op;
  const bool clicked = buttonBox(
      op.c_str(), label, st, idle,
      [&](ImVec2 o, bool draw) {
        // The callback also runs without drawing, to measure. Icon and spinner report the same 14
        // by 14, so the button keeps its size when a batch starts.
        if (draw) {
          if (running)
            spinner(ImVec2(o.x + 7, o.y + 7), 5, p.TextMuted);
          else
            drawIcon(ImGui::GetWindowDrawList(), icon, o, 14, col(danger ? p.Danger : p.TextMuted));
        }
        return ImVec2(14, 14);
      },
      label.c_str());
  return clicked && idle;
}

void Workbench::batchDetailsButton() {
  const designPalette& p = frame().pal;
  ButtonStyle st;
  st.height = 24;
  st.padX = 4;
  st.hover = p.ChromeAlt;
  st.pressed = p.ChromeAlt;
  const std::string label = locales::WorkbenchBatchDetails();
  const bool clicked = buttonBox("batch-details", label, st, true, [&](ImVec2 o, bool draw) {
    if (draw) drawTextAt(ImGui::GetWindowDrawList(), o, label, 10.5f, p.Accent);
    // The size is returned whether or not the label is drawn, because the button needs it for its
    // layout.
    return textSize(label, 10.5f);
  });
  if (!clicked) return;
  batchOutcomeFace->openBatchDetails();
  win->redraw();
}

void Workbench::queueFooter() {
  const designPalette& p = frame().pal;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x, h = 38;
  dl->AddLine(ImVec2(start.x, start.y + 0.5f), ImVec2(start.x + w, start.y + 0.5f), col(p.Border));
  const float mid = start.y + h / 2;
  // The x position is a pen that the two helpers below share and move: from a 12 pixel margin, a
  // 13 pixel icon and its 6 pixel gap put the text at 31. Calls therefore have to follow the order
  // from left to right.
  float x = start.x + 12;
  auto icon = [&](const char* name, float size) {
    drawIcon(dl, name, ImVec2(x, mid - size / 2), size, col(p.TextFaint));
    x += size + 6;
  };
  auto text = [&](const std::string& s) {
    const ImVec2 sz = textSize(s, 10.5f);
    drawTextAt(dl, ImVec2(x, mid - sz.y / 2), s, 10.5f, p.TextMuted);
    probeItem(s, ImVec2(x, mid - sz.y / 2), ImVec2(x + sz.x, mid + sz.y / 2));
    x += sz.x + 6;
  };
  ImGui::PushID("queue-footer");
  switch (shownWorkbenchTab()) {
    case WorkbenchTab::Files: icon("iconFolder", 13); break;
    case WorkbenchTab::History:
      icon("iconBranch", 13);
      text(std::to_string(historyFace->shownHistory().size()) + " · " + branchPillLabel());
      break;
    case WorkbenchTab::Branches: {
      icon("iconBranch", 13);
      int local = 0;
      // The negated flag adds 1 for a local branch and 0 for a remote one.
      for (const model::Branch& b : branchesFace->shownBranches()) local += !b.Remote;
      // The catalogue has no plural form for these names, so each stands as a
      // heading before its number, which reads right for any count.
      text(std::to_string(local) + " " + locales::WorkbenchLocal() + " · " + locales::WorkbenchWorktrees() + " " +
           std::to_string(worktreesFace->shownWorktrees().size()));
      break;
    }
    case WorkbenchTab::Stashes:
      icon("iconFolder", 13);
      text(locales::WorkbenchStashes() + " " + std::to_string(stashesFace->shownStashes().size()));
      break;
    default: {
      icon("iconCloud", 12);
      std::string s = shown().gitRepo.Root.empty() ? locales::StatusNoRepo() : locales::StatusFetched();
      // A default time point means no fetch time is known, and formatting it would show an absurd
      // age, so the text then stands without one.
      if (!shown().gitRepo.Root.empty() && syncFace->lastFetchTime() != std::chrono::system_clock::time_point{})
        s += " " + formatRelativeTime(syncFace->lastFetchTime(), win->clocks().Wall());
      text(s);
      if (const std::shared_ptr<const model::BatchOutcome> batch = batchOutcomeFace->batchOutcome();
          batch && (!batch->Failed.empty() || !batch->Skipped.empty())) {
        // Drawing through the draw list does not move ImGui's cursor, so it is set by hand to the
        // pen's place. Subtracting 12 centres the 24 pixel button.
        ImGui::SetCursorScreenPos(ImVec2(x, mid - 12));
        batchDetailsButton();
      }
      if (!shown().gitRepo.Root.empty()) {
        // Placed from the right edge, with a 12 pixel margin and 28 pixels for the button: in a
        // footer 300 wide it starts at 260, however long the text on the left is.
        ImGui::SetCursorScreenPos(ImVec2(start.x + w - 12 - 28, mid - 14));
        if (toolButton("iconRefresh", "", "", false, locales::WorkbenchFetch().c_str())) syncFace->syncFetch();
      }
      break;
    }
  }
  ImGui::PopID();
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + h));
  // ImGui extends a window's bounds by submitted items, not by moving the cursor, so an empty item
  // makes the footer's full height count.
  ImGui::Dummy(ImVec2(0, 0));
}

// The confirmations raised here: their wording, and what each runs once confirmed.

ConfirmEntry Workbench::confirmEntry(const DiscardConfirm& p) {
  // Fewer than two entries means the single path is used, so a list of one would be ignored;
  // requestDiscard keeps to this by sending a lone file in Path.
  const std::vector<std::string>& paths = p.Paths;
  std::string message = paths.size() < 2
                            ? locales::WorkbenchDiscardMessage(p.Path)
                            : locales::WorkbenchDiscardManyMessage(static_cast<std::int64_t>(paths.size()));
  // Chosen by the same test as the message, so the files discarded are those the question spoke
  // of. The action captures its own copy and does not depend on the request living on.
  std::vector<std::string> targets = paths.size() < 2 ? std::vector<std::string>{p.Path} : paths;
  return confirmEntryOf("iconTrash", true, ConfirmUndo::Snapshot, locales::WorkbenchDiscardTitle(), message,
                        locales::ModalSnapshotNote(), locales::WorkbenchDiscard(),
                        [this, targets] { discardFiles(targets); });
}

ConfirmEntry Workbench::confirmEntry(const DiscardUnstagedConfirm& p) {
  std::string note = locales::ModalSnapshotNote();
  // Conflicted files are not in the paths to discard, so the note tells the user that they are
  // left out.
  if (p.Conflicts >= 1) note += " " + locales::WorkbenchDiscardUnstagedConflicts(std::to_string(p.Conflicts));
  return confirmEntryOf("iconWarning", true, ConfirmUndo::Snapshot, locales::WorkbenchDiscardUnstagedTitle(),
                        locales::WorkbenchDiscardUnstagedMessage(confirmCount(p.Paths)), note,
                        locales::WorkbenchDiscardUnstagedAction(),
                        [this, paths = p.Paths] { discardUnstagedChanges(paths); });
}

void Workbench::paletteCommands(PaletteSink& sink) {
  const paletteFacts& f = sink.facts();
  // Recent repositories are offered even when none is open, up to eight of them. A name that is
  // blank after trimming gives way to the path.
  for (size_t i = 0; i < std::min<size_t>(gitRecent.size(), 8); ++i) {
    const std::string path = gitRecent[i].Path;
    const std::string name = base::TrimSpaceCopy(gitRecent[i].Name);
    sink.add(paletteSlot::RecentRepos, locales::WorkbenchOpenRecentRepo(name.empty() ? path : name), path,
             "iconFolder", [this, path] { win->openRepo(path); });
  }
  if (!f.inRepo) return;
  sink.addChanging(paletteSlot::Changes, locales::WorkbenchStageAll(), "", "iconCheck", [this] { stageAllChanges(); });
  {
    // The reasons are tested in order, so a bare repository is reported as bare even if its
    // unstaged count is also zero. requestDiscardUnstaged checks again when run, since the facts
    // may have changed by then.
    paletteCommand& c = sink.addChanging(paletteSlot::Changes, locales::WorkbenchDiscardUnstaged(), "", "iconTrash",
                                         [this] { requestDiscardUnstaged(); });
    if (f.bare)
      disablePaletteCommand(c, locales::ErrorsGitBare());
    else if (f.unborn)
      disablePaletteCommand(c, locales::WorkbenchDiscardUnstagedUnborn());
    else if (f.counts.unstaged == 0)
      disablePaletteCommand(c, locales::WorkbenchDiscardUnstagedEmpty());
  }
  {
    // The path is captured when the commands are gathered, yet requestDiscard still prefers two or
    // more chosen rows over it.
    paletteCommand& c = sink.addChanging(paletteSlot::Changes, locales::WorkbenchDiscard(), "", "iconTrash",
                                         [this, path = f.selectedPath] { requestDiscard(path); });
    if (f.selectedPath.empty()) disablePaletteCommand(c, locales::WorkbenchSelectFile());
  }
  {
    // An empty index does not by itself disable the commit: staging everything on commit, or
    // amending, leaves it available with zero staged files.
    paletteCommand& c = sink.addChanging(paletteSlot::Changes, locales::WorkbenchCommit(), paletteKeys({"⌘", "⏎"}),
                                         "iconCheck", [this] { commit(); });
    // The status's own count, which the commit itself checks.
    if (shown().gitStatus->Staged == 0 && !gitStageAll && !gitAmend)
      disablePaletteCommand(c, locales::WorkbenchNothingStaged());
  }
  sink.add(paletteSlot::Refresh, locales::WorkbenchRefresh(), "", "iconRefresh", [this] { refreshGit(); });
  if (lfsUsed)
    sink.addChanging(paletteSlot::PullLFS, locales::WorkbenchPullLFS(), "", "iconCloud", [this] { pullLFS(); });
}

}  // namespace fq::views
