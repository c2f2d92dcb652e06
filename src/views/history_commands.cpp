// Commands on commits of the history: the selection lists, cherry-pick,
// revert, squash, the compare mark and dialog, the three resets and the undo
// of the last commit.
//
// Index:
//   [SECTION] Selection
//   [SECTION] Cherry-pick, revert and squash
//   [SECTION] Compare
//   [SECTION] Resets
//   [SECTION] Undo
#include <algorithm>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/app.h"
#include "views/widgets.h"

namespace fq::views {

// [SECTION] Selection

std::vector<std::string> App::selectedCommitHashes() const {
  const std::set<std::string> chosen = history.gitCommitSelection;
  return selectedHashesIn(history.gitHistory, chosen);
}

// Walks the loaded rows rather than the set, so the result comes in list order, and a chosen hash
// whose row is not loaded drops out. The result can therefore be shorter than the selection.
std::vector<model::CommitInfo> App::selectedCommitInfos() const {
  const std::set<std::string> chosen = history.gitCommitSelection;
  std::vector<model::CommitInfo> out;
  if (chosen.empty()) return out;
  for (const model::CommitInfo& c : history.gitHistory)
    if (chosen.count(c.Hash)) out.push_back(c);
  return out;
}

// No value means the chosen rows do not form a range. The row menu relies on that to leave out the
// range patch entry.
std::optional<std::vector<std::string>> App::selectedContiguousHashes() const {
  return contiguousHashesIn(history.gitHistory, history.gitCommitSelection);
}

// Counts the rows found, not the size of the selection. The lower of the two rows, two[1], becomes
// the base and the upper one the new side, so with the newest commit on top the comparison reads
// from older to newer.
void App::compareSelectedCommits() {
  const std::vector<model::CommitInfo> two = selectedCommitInfos();
  if (two.size() != 2) return;
  markCompareBase(two[1].Hash, two[1].Short);
  // The mark has to be set first, because openCompareWith takes its old side from the stored
  // compare base.
  openCompareWith(two[0].Hash, two[0].Short);
  history.gitCommitSelection.clear();
}

// [SECTION] Cherry-pick, revert and squash

void App::requestSquashCommits(const std::vector<std::string>& hashes) {
  if (hashes.size() < 2) return;
  // Turns list order around for the confirmation: rows C, B, A are handed over as A, B, C, with
  // the lowest row first.
  requestConfirm(SquashCommitsConfirm{std::vector<std::string>(hashes.rbegin(), hashes.rend())});
  if (host) host->Refresh();
}

// Runs the squash in the background. The worker gets its own copies of the service pointer,
// repository ID and hashes, so it reads no App fields while the interface goes on changing them.
void App::squashCommits(const std::vector<std::string>& hashes) {
  if (hashes.size() < 2 || !services.Rewriting || !repoReady()) return;
  const std::string repoID = workbench.gitRepo.ID;
  auto git = services.Rewriting;
  background(
      "git.commit.squash", {.repo = repoID},
      [git, repoID, hashes](const ctx::Context& c) -> Err {
        // Only success or the error travels on to the completion; a null Err stands for success.
        auto r = git->SquashCommits(c, repoID, hashes);
        return r.ok() ? nullptr : r.error();
      },
      [this, n = hashes.size()](Err err) {
        if (err) {
          reportError(err);
        } else {
          clearError();
          ShowToast(locales::WorkbenchSquashCommitsDone(std::to_string(n)));
          // The chosen hashes name commits the squash has replaced, so the selection is emptied
          // before the reload. After a failure it stays, and the user can try again with the same
          // rows.
          history.gitCommitSelection.clear();
          reloadHistory();
        }
        // Runs after a failure as well, so the status and branches on screen come from the
        // repository and not from an assumed outcome.
        refreshGit();
        reloadBranches();
        if (host) host->Refresh();
      });
}

namespace {

// What every cherry-pick and revert completion does after its own checks.
void finishPickOrRevert(App& app, const Err& err, const std::string& toast, bool clearSelection) {
  // After an error the selection and the loaded rows stay as they are. clearSelection is true just
  // for the commands that took their commits from the selection.
  if (err) {
    app.reportError(err);
  } else {
    app.clearError();
    if (clearSelection) app.history.gitCommitSelection.clear();
    app.ShowToast(toast);
    app.reloadHistory();
  }
  // Needed after an error too: a pick or revert that stops on a conflict leaves changed files and
  // an unfinished operation in the working tree.
  app.refreshGit();
  if (app.host) app.host->Refresh();
}

}  // namespace

void App::cherryPickSelected() {
  std::vector<std::string> hashes = selectedCommitHashes();
  // A single commit goes through cherryPickCommit instead, so fewer than two hashes end here
  // without a message.
  if (hashes.size() < 2 || !repoReady() || !services.Operations) return;
  // Picks must be applied oldest first, and the list shows the newest on top: C, B, A becomes A,
  // B, C. Without the turn a commit could be applied before the one it builds on.
  std::reverse(hashes.begin(), hashes.end());
  const std::string repoID = workbench.gitRepo.ID;
  auto git = services.Operations;
  background(
      "git.cherry-pick", {.repo = repoID},
      [git, repoID, hashes](const ctx::Context& c) { return git->CherryPickMany(c, repoID, hashes); },
      [this](Err err) {
        finishPickOrRevert(*this, err, locales::WorkbenchCherryPickDone(), true);
      });
}

// Keeps list order, unlike cherryPickSelected: the newest commit is reverted first, so later
// changes are out of the way before the earlier ones beneath them are undone.
void App::revertSelected() {
  const std::vector<std::string> hashes = selectedCommitHashes();
  if (hashes.size() < 2 || !repoReady() || !services.Operations) return;
  const std::string repoID = workbench.gitRepo.ID;
  auto git = services.Operations;
  background(
      "git.revert", {.repo = repoID},
      [git, repoID, hashes](const ctx::Context& c) { return git->RevertMany(c, repoID, hashes); },
      [this](Err err) {
        finishPickOrRevert(*this, err, locales::WorkbenchRevertDone(), true);
      });
}

// Works on the commit passed in and leaves the multi-selection untouched, hence the false given to
// the completion.
void App::cherryPickCommit(const std::string& hash) {
  if (!repoReady() || !services.Operations || base::TrimSpace(hash).empty()) return;
  const std::string repoID = workbench.gitRepo.ID;
  auto git = services.Operations;
  background(
      "git.cherry-pick", {}, [git, repoID, hash](const ctx::Context& c) { return git->CherryPick(c, repoID, hash); },
      [this](Err err) { finishPickOrRevert(*this, err, locales::WorkbenchCherryPickDone(), false); });
}

// For commits with at most one parent. Git refuses to revert a merge without being told which
// parent to keep, so revertMenu sends merges to revertMergeCommit.
void App::revertCommit(const std::string& hash) {
  if (!repoReady() || !services.Operations || base::TrimSpace(hash).empty()) return;
  const std::string repoID = workbench.gitRepo.ID;
  auto git = services.Operations;
  background(
      "git.revert", {}, [git, repoID, hash](const ctx::Context& c) { return git->Revert(c, repoID, hash); },
      [this](Err err) { finishPickOrRevert(*this, err, locales::WorkbenchRevertDone(), false); });
}

// The parent number counts from 1, as git's mainline option does; revertMenu supplies it.
void App::revertMergeCommit(const std::string& hash, int parent) {
  if (!repoReady() || !services.Operations || base::TrimSpace(hash).empty()) return;
  const std::string repoID = workbench.gitRepo.ID;
  auto git = services.Operations;
  background(
      "git.revert", {.repo = repoID},
      [git, repoID, hash, parent](const ctx::Context& c) { return git->RevertMerge(c, repoID, hash, parent); },
      [this](Err err) {
        finishPickOrRevert(*this, err, locales::WorkbenchRevertDone(), false);
      });
}

// An ordinary or root commit gets one entry. A merge gets one entry per parent, since the user has
// to choose the side whose content stays.
std::vector<MenuEntry> App::revertMenu(const std::string& hash, const std::vector<std::string>& parents) {
  std::vector<MenuEntry> out;
  if (parents.size() < 2) {
    // The hash is captured by value because the action runs later, when the caller's string may be
    // gone.
    out.push_back({locales::WorkbenchRevertCommit(), [this, hash] { revertCommit(hash); }});
    return out;
  }
  for (size_t i = 0; i < parents.size(); ++i) {
    // Turns the index into git's numbering: with two parents, i = 0 and 1 give entries for parents
    // 1 and 2.
    const int n = static_cast<int>(i) + 1;
    out.push_back({locales::WorkbenchRevertMergeParent(std::to_string(n), revPrefix(parents[i], 12)),
                   [this, hash, n] { revertMergeCommit(hash, n); }});
  }
  return out;
}

// [SECTION] Compare

void App::markCompareBase(const std::string& rev, const std::string& label) {
  // A blank revision returns before anything is written, so an existing mark survives it.
  const std::string r = base::TrimSpaceCopy(rev);
  if (r.empty()) return;
  history.gitCompareBase = r;
  const std::string l = base::TrimSpaceCopy(label);
  // A blank label falls back to the first seven characters of the revision, so the mark has
  // something to show.
  history.gitCompareBaseShort = l.empty() ? revPrefix(r, 7) : l;
  ShowToast(locales::WorkbenchCompareMarkedToast(history.gitCompareBaseShort));
  if (host) host->Refresh();
}

// The stored mark is the old side and rev the new one. Without a mark, or when both name the same
// revision, a toast explains why no dialog opens.
void App::openCompareWith(const std::string& rev, const std::string& label) {
  if (base::TrimSpace(rev).empty()) return;
  const HistoryPane& h = history;
  if (h.gitCompareBase.empty()) {
    ShowToast(locales::WorkbenchCompareNeedMark());
  } else if (sameGitRev(h.gitCompareBase, rev)) {
    ShowToast(locales::WorkbenchCompareSame());
  } else {
    openCompareRange(h.gitCompareBase, h.gitCompareBaseShort, rev, label, "");
    return;
  }
  if (host) host->Refresh();
}

// Replaces any mark the user had set, and the new one remains after the dialog closes. It holds
// the name HEAD and not a hash, so a later comparison against it follows HEAD to wherever it then
// points.
void App::compareBranchWithCurrent(const std::string& branch) {
  if (base::TrimSpace(branch).empty() || !repoReady()) return;
  history.gitCompareBase = "HEAD";
  history.gitCompareBaseShort = "HEAD";
  openCompareWith(branch, branch);
}

void App::openCompareRange(const std::string& oldRev, const std::string& oldLabel, const std::string& newRev,
                           const std::string& newLabel, const std::string& focusPath) {
  // Everything is checked before the dialog is touched, so a refused call leaves a comparison that
  // is already open as it was.
  const std::string o = base::TrimSpaceCopy(oldRev), n = base::TrimSpaceCopy(newRev);
  if (o.empty() || n.empty() || !repoReady() || !services.History) return;
  CompareDialog& d = compare;
  const std::string ol = base::TrimSpaceCopy(oldLabel), nl = base::TrimSpaceCopy(newLabel);
  d.compareOld = o;
  d.compareNew = n;
  d.compareOldShort = ol.empty() ? revPrefix(o, 7) : ol;
  d.compareNewShort = nl.empty() ? revPrefix(n, 7) : nl;
  // The previous result is emptied before loading starts; otherwise its files would belong to the
  // new labels. -1 stands for no selected row.
  d.compareFiles.clear();
  d.compareStats = {};
  d.compareSelected = -1;
  d.compareLoading = true;
  d.compareOpen = true;
  // fetch_add returns the value before the addition, so the 1 is added again to get this request's
  // own number: a counter at 4 becomes 5 and seq is 5. If another comparison then raises it to 6,
  // reply 5 is ignored.
  const uint64_t seq = d.compareSeq.fetch_add(1) + 1;
  const std::string repoID = workbench.gitRepo.ID;
  auto git = services.History;
  // Lets the file list and the counts reach the completion as one result, so the dialog is filled
  // in a single step.
  struct Compared {
    std::vector<model::CommitCompareFile> files;
    model::CompareStats stats;
  };
  background<Compared>(
      "git.compare", {},
      [git, repoID, o, n](const ctx::Context& c) -> Result<Compared> {
        auto f = git->CompareCommits(c, repoID, o, n);
        if (!f.ok()) return f.error();
        Compared out{std::move(*f), {}};
        // The counts only decorate the list; without them it is still right.
        if (auto s = git->CompareStats(c, repoID, o, n); s.ok()) out.stats = *s;
        return out;
      },
      [this, seq, focusPath](Result<Compared> compared) {
        CompareDialog& d = compare;
        // A reply that has been overtaken changes nothing, not even the loading flag, which now
        // belongs to the newer request.
        if (seq != d.compareSeq.load()) return;
        d.compareLoading = false;
        if (!compared.ok()) {
          // There is nothing to show without the file list, so the dialog closes and the error is
          // reported outside it.
          d.compareOpen = false;
          reportError(compared.error());
          if (host) host->Refresh();
          return;
        }
        clearError();
        d.compareFiles = std::move(compared->files);
        d.compareStats = compared->stats;
        if (!d.compareFiles.empty()) {
          d.compareSelected = 0;
          // Row 0 is the default, and the search runs only with a focus path. For files a, b, c
          // and focus b the selection becomes 1; a path that is not in the list leaves it at 0.
          for (size_t i = 0; i < d.compareFiles.size() && !focusPath.empty(); ++i)
            if (d.compareFiles[i].Path == focusPath) {
              d.compareSelected = static_cast<int>(i);
              break;
            }
        }
        if (host) host->Refresh();
      });
}

// Draws the dialog from the state openCompareRange filled in, and is meant to be called each
// frame; it returns at once while the dialog is closed.
void App::compareModal() {
  CompareDialog& d = compare;
  if (!d.compareOpen) return;
  designModal(
      d.compareOpen, locales::WorkbenchCompareTitle(),
      [this] {
        CompareDialog& d = compare;
        const designPalette& p = frame().pal;
        drawText(locales::WorkbenchCompareRange(d.compareOldShort, d.compareNewShort), 12, p.Text, Stack::Mono);
        // Has to come before the empty check: during loading the file list is empty too, and the
        // dialog would claim there are no differences.
        if (d.compareLoading) {
          paneSpinner();
          return;
        }
        drawText(locales::WorkbenchCompareStats(std::to_string(d.compareStats.NewOnly),
                                                std::to_string(d.compareStats.OldOnly)),
                 10.5f, p.TextMuted);
        ImGui::Dummy(ImVec2(0, 6));
        if (d.compareFiles.empty()) {
          emptyState(locales::WorkbenchCompareEmpty(), "");
          return;
        }
        // The negative height makes the child end 40 pixels above the bottom, which leaves room
        // for the button below it.
        ImGui::BeginChild("##compare-files", ImVec2(0, -40), false);
        // Submits just the rows in view, so a comparison with thousands of files stays cheap. The
        // clipper counts on rows of equal height.
        ImGuiListClipper clip;
        clip.Begin(static_cast<int>(d.compareFiles.size()));
        while (clip.Step()) {
          for (int i = clip.DisplayStart; i < clip.DisplayEnd; ++i) {
            const model::CommitCompareFile& f = d.compareFiles[static_cast<size_t>(i)];
            ImGui::PushID(i);
            // The selectable has no visible label and takes the click for the whole row; status
            // and path are then drawn over it on the same line.
            if (ImGui::Selectable(("##f" + std::to_string(i)).c_str(), d.compareSelected == i, 0, ImVec2(0, 20)))
              d.compareSelected = i;
            ImGui::SameLine(8);
            drawText(f.Status, 10.5f, p.TextMuted, Stack::Mono);
            ImGui::SameLine(0, 8);
            drawText(f.Path, 11.5f, p.Text, Stack::Mono);
            ImGui::PopID();
          }
        }
        ImGui::EndChild();
        ImGui::PushID("compare-clear-mark");
        if (ghostButton(locales::WorkbenchClearCompareMark())) {
          // Drops the mark in the history pane only. The dialog has its own copies of both
          // revisions and labels, so the comparison on screen stays.
          history.gitCompareBase.clear();
          history.gitCompareBaseShort.clear();
        }
        ImGui::PopID();
      },
      560, 460, "compare");
  // The flag was true on entry, so false here means the dialog was closed during this frame, and
  // its state is cleaned up once.
  if (!d.compareOpen) d.Close();
}

// [SECTION] Resets

namespace {

// The Confirm type selects the dialog, so the three resets share one path. The confirmation
// carries at most 12 characters of the target, not the full hash, and an empty target opens
// nothing.
template <class Confirm>
void openResetConfirm(App& app, const std::string& target) {
  const std::string t = revPrefix(target, 12);
  if (t.empty()) return;
  app.requestConfirm(Confirm{t});
  if (app.host) app.host->Refresh();
}

}  // namespace

// These three only ask the user; the repository is changed by resetSoftTo, resetMixedTo and
// resetHardTo.
void App::requestSoftReset(const std::string& target) { openResetConfirm<ReflogSoftResetConfirm>(*this, target); }
void App::requestMixedReset(const std::string& target) { openResetConfirm<HistoryMixedResetConfirm>(*this, target); }
void App::requestHardReset(const std::string& target) { openResetConfirm<HistoryHardResetConfirm>(*this, target); }

// The soft and mixed resets differ in their command and what they leave open.
void App::resetSoftOrMixed(const std::string& target, bool soft) {
  if (!repoReady() || !services.Rewriting || base::TrimSpace(target).empty()) return;
  const std::string repoID = workbench.gitRepo.ID;
  auto git = services.Rewriting;
  background(
      soft ? "git.reset.soft" : "git.reset.mixed", {},
      [git, repoID, target, soft](const ctx::Context& c) {
        // A soft reset moves the branch and keeps the index; a mixed one also resets the index.
        // Both leave the files in the working tree alone.
        return soft ? git->ResetSoft(c, repoID, target) : git->ResetMixed(c, repoID, target);
      },
      [this, target, soft](Err err) {
        if (err) {
          reportError(err);
        } else {
          clearError();
          ShowToast(soft ? locales::WorkbenchReflogDone(target) : locales::WorkbenchMixedResetDone(target));
          refreshGit();
          reloadHistory();
        }
        if (host) host->Refresh();
      });
}

void App::resetSoftTo(const std::string& target) { resetSoftOrMixed(target, true); }
void App::resetMixedTo(const std::string& target) { resetSoftOrMixed(target, false); }

void App::resetHardTo(const std::string& target) {
  if (!repoReady() || !services.Rewriting || base::TrimSpace(target).empty()) return;
  const std::string repoID = workbench.gitRepo.ID;
  auto git = services.Rewriting;
  // A hard reset overwrites the working tree, so unlike the other two it returns a snapshot, which
  // the completion keeps.
  background<model::Snapshot>(
      "git.reset.hard", {},
      [git, repoID, target](const ctx::Context& c) { return git->ResetHard(c, repoID, target); },
      [this, repoID, target](Result<model::Snapshot> snap) {
        if (!snap.ok()) {
          reportError(snap.error());
        } else if (repoID == workbench.gitRepo.ID) {
          clearError();
          // An empty ID means the reset came back without a snapshot, so there is nothing to keep.
          // When the user has switched repositories meanwhile, a success passes without toast or
          // reload, while an error is still reported.
          if (!snap->ID.empty()) keepSnapshot(*snap);
          ShowToast(locales::WorkbenchHardResetDone(target));
          refreshGit();
          reloadHistory();
          reloadBranches();
        }
        if (host) host->Refresh();
      });
}

// [SECTION] Undo

bool App::canUndoHead(const std::string& commit) const {
  // gitStatus is dereferenced unchecked, so it must point to a status here. The decision itself is
  // left to undoableHead, which gets the head, whether a repository is open, whether it is bare,
  // and the operation in progress.
  const model::Worktree& st = *workbench.gitStatus;
  return undoableHead(commit, st.Head, !workbench.gitRepo.Root.empty(), workbench.gitRepo.Bare, st.Operation.Kind);
}

// Looks first at the last commit record, then at the loaded rows, ignoring letter case. Whole
// hashes are compared, so an abbreviated one finds nothing and gives an empty string. A record
// with a blank subject falls through to the rows.
std::string App::headCommitSubject(const std::string& commit) const {
  const std::string c = base::ToLowerASCII(base::TrimSpace(commit));
  if (c.empty()) return "";
  const model::Commit& last = workbench.gitLastCommit;
  if (base::ToLowerASCII(last.Hash) == c && !base::TrimSpace(last.Subject).empty())
    return base::TrimSpaceCopy(last.Subject);
  for (const model::CommitInfo& row : history.gitHistory)
    if (base::ToLowerASCII(row.Hash) == c) return row.Subject;
  return "";
}

void App::requestUndoCommit(const std::string& commit, const std::string& shortHash, const std::string& subject) {
  std::string c = base::TrimSpaceCopy(commit);
  // A blank commit means the current head.
  if (c.empty()) c = base::TrimSpaceCopy(workbench.gitStatus->Head);
  // The head can have moved since the menu entry was built, so the condition is tested again; a
  // commit that no longer qualifies opens no dialog.
  if (!canUndoHead(c)) return;
  requestConfirm(UndoCommitConfirm{shortHash.empty() ? revPrefix(c, 7) : shortHash,
                                   subject.empty() ? headCommitSubject(c) : subject});
  if (host) host->Refresh();
}

void App::requestUndoCommitHead() { requestUndoCommit(workbench.gitStatus->Head, "", ""); }

void App::undoLastCommit() {
  if (!repoReady() || workbench.gitRepo.Bare || !services.Rewriting) return;
  // The subject is read before the task starts: the completion clears the last commit record, and
  // by then the head is a different commit.
  std::string subject = base::TrimSpaceCopy(workbench.gitLastCommit.Subject);
  if (subject.empty()) subject = headCommitSubject(workbench.gitStatus->Head);
  const std::string repoID = workbench.gitRepo.ID;
  auto git = services.Rewriting;
  // Right after an amend the commit to undo is the amend itself: the branch
  // goes back to the commit it replaced, not to that commit's parent.
  const model::Commit& last = workbench.gitLastCommit;
  std::string amended, previous;
  // The amend record counts only while its commit is still the head. If B replaced A, amended is B
  // and previous is A; once another commit sits on top, both stay empty and a plain undo runs.
  if (!last.Amended.empty() && base::ToLowerASCII(last.Hash) == base::ToLowerASCII(workbench.gitStatus->Head)) {
    amended = last.Hash;
    previous = last.Amended;
  }
  background(
      "git.undo-commit", {},
      [git, repoID, amended, previous](const ctx::Context& c) {
        return previous.empty() ? git->UndoCommit(c, repoID) : git->UndoAmend(c, repoID, amended, previous);
      },
      [this, subject](Err err) {
        Workbench& wb = workbench;
        if (err) {
          // Gives each failure the git_undo code, keeping the cause inside, unless the error has
          // that code already.
          reportError(apperr::Is(err, "git_undo") ? err : apperr::New("git_undo", "git.undo-commit", "", err));
          if (host) host->Refresh();
          return;
        }
        clearError();
        // The record describes the commit that was just undone; left in place, it would go on
        // supplying that commit's subject and amend data.
        wb.gitLastCommit = {};
        wb.gitLastCommitAt = {};
        // The undone commit's subject returns to the message box for a new commit, but text the
        // user has already typed there wins.
        if (base::TrimSpace(wb.gitCommitMessage).empty()) wb.gitCommitMessage = subject;
        ShowToast(locales::WorkbenchCommitUndone());
        refreshGit();
        reloadHistory();
        reloadBranches();
        if (host) host->Refresh();
      });
}

}  // namespace fq::views
