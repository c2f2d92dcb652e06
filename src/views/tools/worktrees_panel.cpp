// The worktrees panel: loading the shared worktree list (parked for a
// repository no longer shown), the filter and selections, the add, move,
// lock, prune, remove and repair actions with their stale-result rules, and
// the two modals.
//
// Index:
//   [SECTION] Rules
//   [SECTION] Loading
//   [SECTION] Actions
//   [SECTION] Drawing
#include "views/tools/worktrees_panel.h"
#include "views/frame/shown_repo.h"

#include <algorithm>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "model/repoadmin.h"
#include "views/frame/each.h"
#include "views/ui/format.h"
#include "views/ui/icons.h"
#include "views/frame/palette_command.h"
#include "views/ui/select_list.h"
#include "views/ui/dialog_keys.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"

namespace fq::views {

namespace {

// What git records as the reason of a lock taken here.
constexpr const char* kLockReason = "Fernquill";

// Lowers only the field, so `q` must already be lower case; an upper-case letter in it would never
// match.
bool worktreeFieldHolds(const std::string& field, const std::string& q) {
  return base::ToLowerASCII(field).find(q) != std::string::npos;
}

}  // namespace

// [SECTION] Rules

std::vector<int> filterWorktreeIndexes(const std::vector<model::WorktreeInfo>& list, std::string_view search) {
  // The indexes returned point into `list` and keep its order. The search is trimmed and lowered
  // once, so " Feat " finds the branch "Feature/x"; a blank search keeps every row.
  const std::string q = base::ToLowerASCII(base::TrimSpace(search));
  std::vector<int> out;
  out.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const model::WorktreeInfo& w = list[i];
    if (q.empty() || worktreeFieldHolds(w.Path, q) || worktreeFieldHolds(w.Branch, q) || worktreeFieldHolds(w.Head, q))
      out.push_back(static_cast<int>(i));
  }
  return out;
}

// Goes through the list and not the chosen set, so a chosen path that is no longer listed drops
// out and the result follows list order. The current worktree and those with a missing folder are
// left out.
std::vector<std::string> removableWorktreePaths(const std::vector<model::WorktreeInfo>& list,
                                                const std::set<std::string>& chosen) {
  std::vector<std::string> out;
  if (chosen.empty()) return out;
  for (const model::WorktreeInfo& w : list)
    if (!w.Current && !w.Stale && chosen.count(w.Path)) out.push_back(w.Path);
  return out;
}

// Returns a row among the filtered ones, not an index into `list`: with `filtered` {0, 2} and the
// current worktree at index 2, the answer is 1. It is -1 when the filter hides the current
// worktree.
int currentWorktreeRow(const std::vector<model::WorktreeInfo>& list, const std::vector<int>& filtered) {
  for (size_t i = 0; i < filtered.size(); ++i)
    if (list[static_cast<size_t>(filtered[i])].Current) return static_cast<int>(i);
  return -1;
}

std::string worktreeParentFolder(std::string_view path) {
  // Trailing slashes go first, otherwise "/a/b/" would give "/a/b" and not "/a". The loop stops at
  // one character so that "/" itself survives; "/a" then has its only slash at 0 and yields an
  // empty string.
  std::string p(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t cut = p.rfind('/');
  // A bare name has "." above it, and the root has nothing.
  if (cut == std::string::npos || cut == 0) return "";
  return p.substr(0, cut);
}

// A worktree without a branch is named by its shortened head instead. The line is empty when both
// are, and the list then draws nothing for it.
std::string worktreeRefLine(const model::WorktreeInfo& w) {
  if (!w.Branch.empty()) return w.Branch;
  return revPrefix(w.Head, 8);
}

// [SECTION] Loading

void WorktreesPanel::setWorktrees(std::vector<model::WorktreeInfo> list) {
  // Every change of the list goes through here. The new revision tells the cached filter that its
  // indexes are out of date, even when the new list has the same length and the search is
  // unchanged.
  gitWorktrees = std::move(list);
  ++listRev_;
}

// Drops what belongs to the repository being left: list, form texts, selection and open modals.
// The busy flag goes too, so a repair still running there does not block one in the next
// repository.
void WorktreesPanel::CloseForRepo() {
  worktreesOpen = worktreeRepairOpen = worktreeRepairBusy = false;
  setWorktrees({});
  gitWorktreeSearch.clear();
  gitWorktreePath.clear();
  gitWorktreeTarget.clear();
  gitWorktreeBranch.clear();
  gitWorktreeMovePath.clear();
  worktreeRepairTarget.clear();
  worktreeRepairPath.clear();
  gitWorktreeNewBranch = false;
  gitWorktreeSelection.clear();
  gitWorktreeAnchor = -1;
  gitWorktreeSelected = -1;
}

// The modal opens at once with the list it already has; the reload replaces the rows when it
// lands.
void WorktreesPanel::openWorktrees() {
  worktreesOpen = true;
  reloadWorktrees();
  win->redraw();
}

// Fills in the start point for the add form. Branch and the new-branch choice are cleared so
// leftovers from an earlier attempt are not combined with this commit; a path already typed is
// kept.
void WorktreesPanel::openWorktreeAt(const std::string& hash) {
  gitWorktreeTarget = base::TrimSpaceCopy(hash);
  gitWorktreeBranch.clear();
  gitWorktreeNewBranch = false;
  openWorktrees();
}

void WorktreesPanel::reloadWorktrees() {
  auto git = win->svc().RepoTools;
  if (!win->repoReady() || !git) return;
  // The id is taken now and carried through both callbacks, since another repository may be shown
  // by the time the answer arrives.
  const std::string id = win->shownRepo().ID;
  win->background<std::vector<model::WorktreeInfo>>(
      "git.worktrees", {.quiet = true}, [git, id](const ctx::Context& c) { return git->Worktrees(c, id); },
      [this, id, read = win->shown().reading(Scope::Worktrees)](Result<std::vector<model::WorktreeInfo>> list) {
        // The reading was taken when the load started, and it is handed in before the early
        // returns below, so a list that is parked or failed is accounted for as well.
        const auto landed = win->shown().landed(read);
        if (id != win->shownRepo().ID || win->repoOpening()) {
          // The list still belongs to that repository's tab; its failure to nobody.
          if (list.ok()) win->patchSession(id, [&](repoSessionMemory& m) { m.Worktrees = std::move(*list); });
          return;
        }
        if (!list.ok()) {
          win->reportError(list.error());
          return;
        }
        worktreesLoaded(std::move(*list));
      });
}

void WorktreesPanel::worktreesLoaded(std::vector<model::WorktreeInfo> list) {
  // A reload after an action (a lock, a repair) keeps the row the user acted
  // on; only a first load, or a row that is gone, falls to the current worktree.
  const model::WorktreeInfo* was = selectedWorktree();
  // Copied as a string because `was` points into `gitWorktrees`, which the next step replaces.
  const std::string keep = was ? was->Path : std::string();
  setWorktrees(std::move(list));
  // The chosen paths may name worktrees that are gone or moved.
  gitWorktreeSelection.clear();
  gitWorktreeAnchor = -1;
  const std::vector<int>& shown = filteredWorktreeIndexes();
  // The fallback comes first and the loop below overrides it when the kept path is still shown.
  // After a move the old path is gone from the list, so the selection lands on the current
  // worktree, or on none (-1) if the filter hides it.
  gitWorktreeSelected = currentWorktreeRow(gitWorktrees, shown);
  for (size_t i = 0; i < shown.size() && !keep.empty(); ++i) {
    const std::string& path = gitWorktrees[static_cast<size_t>(shown[i])].Path;
    if (path != keep) continue;
    gitWorktreeSelected = static_cast<int>(i);
    // The kept row is also put in the chosen set, so that the set and the selected row agree; a
    // fallback to the current worktree leaves the set empty.
    gitWorktreeSelection.insert(path);
    break;
  }
}

// The list revision, its size and the search text decide whether the rows are computed again. The
// reference points at the cached rows, so do not hold it across a change of list or search.
const std::vector<int>& WorktreesPanel::filteredWorktreeIndexes() {
  return shown_.get(listRev_, gitWorktrees.size(), gitWorktreeSearch, [this] {
    // The row heights follow the rows.
    tops_.clear();
    return filterWorktreeIndexes(gitWorktrees, gitWorktreeSearch);
  });
}

// The pointer goes into `gitWorktrees`: copy what you need before anything that can reload or
// clear the list.
const model::WorktreeInfo* WorktreesPanel::selectedWorktree() {
  return FilteredRows::pick(gitWorktrees, filteredWorktreeIndexes(), gitWorktreeSelected);
}

void WorktreesPanel::worktreeSearchChanged() {
  // The selection is a row number, so it is brought in line with the new row count when typing
  // shortens the list.
  gitWorktreeSelected = lowerToFiltered(gitWorktreeSelected, filteredWorktreeIndexes().size());
}

// [SECTION] Actions

void WorktreesPanel::runWorktreeRequest(const char* task, model::WorktreeRequest req, std::function<void()> done) {
  // Shared by the actions that need no special look at the error. Without the service nothing
  // happens and `done` is not called.
  auto git = win->svc().RepoTools;
  if (!git) return;
  const std::string id = req.RepoID;
  // The worker gets its own copy of the request, so editing the form while git runs cannot change
  // what was asked.
  win->background(
      task, {}, [git, req](const ctx::Context& c) -> Err { return git->Worktree(c, req); },
      [this, id, done = std::move(done)](Err err) {
        // `done` runs only when `finish` returns true for this repository; clearing the form and
        // reloading therefore belong in it, not after the call.
        if (win->shown().finish(err, {.repo = id})) done();
      });
}

void WorktreesPanel::createWorktree() {
  if (!win->repoReady()) return;
  // Unlike the other actions, a missing path is reported, not silently ignored. The button is
  // disabled for a blank path, but Enter or another caller may still end up here.
  const std::string path = base::TrimSpaceCopy(gitWorktreePath);
  if (path.empty()) {
    win->reportError(apperr::New(apperr::Kind::Validation, "git.worktree", "missing path"));
    win->redraw();
    return;
  }
  model::WorktreeRequest req;
  req.RepoID = win->shownRepo().ID;
  req.Path = path;
  req.Branch = base::TrimSpaceCopy(gitWorktreeBranch);
  req.Target = base::TrimSpaceCopy(gitWorktreeTarget);
  req.NewBranch = gitWorktreeNewBranch;
  runWorktreeRequest("git.worktree.add", req, [this] {
    // Cleared only on success, so a refused add leaves the input in place to be corrected.
    gitWorktreePath.clear();
    gitWorktreeBranch.clear();
    gitWorktreeTarget.clear();
    gitWorktreeNewBranch = false;
    reloadWorktrees();
  });
}

void WorktreesPanel::moveWorktree() {
  const model::WorktreeInfo* w = selectedWorktree();
  const std::string to = base::TrimSpaceCopy(gitWorktreeMovePath);
  // git cannot move the worktree in use here, and a blank destination means nothing was entered;
  // both end without a message.
  if (!w || w->Current || !win->repoReady() || to.empty()) return;
  model::WorktreeRequest req;
  req.RepoID = win->shownRepo().ID;
  req.Path = w->Path;
  req.Move = true;
  req.NewPath = to;
  runWorktreeRequest("git.worktree.move", req, [this] {
    gitWorktreeMovePath.clear();
    win->ShowToast(locales::WorkbenchWorktreeMoved());
    reloadWorktrees();
  });
}

void WorktreesPanel::toggleWorktreeLock() {
  const model::WorktreeInfo* w = selectedWorktree();
  if (!w || !win->repoReady()) return;
  // Decided once and captured by value: by the time the toast is shown, `w` may point into a list
  // that has been replaced.
  const bool unlock = w->Locked;
  model::WorktreeRequest req;
  req.RepoID = win->shownRepo().ID;
  req.Path = w->Path;
  req.Lock = !unlock;
  req.Unlock = unlock;
  // Set for both directions, though only a lock has a use for it.
  req.Reason = kLockReason;
  runWorktreeRequest("git.worktree.lock", req, [this, unlock] {
    win->ShowToast(unlock ? locales::WorkbenchWorktreeUnlockedToast() : locales::WorkbenchWorktreeLockedToast());
    reloadWorktrees();
  });
}

// Takes the path from the confirmation instead of the selection, which may have changed while the
// question was open. It only unlocks; the removal has to be asked for again.
void WorktreesPanel::unlockWorktree(const std::string& path) {
  if (!win->repoReady() || base::IsBlank(path)) return;
  model::WorktreeRequest req;
  req.RepoID = win->shownRepo().ID;
  req.Path = path;
  req.Unlock = true;
  runWorktreeRequest("git.worktree.lock", req, [this] {
    win->ShowToast(locales::WorkbenchWorktreeUnlockedToast());
    reloadWorktrees();
  });
}

void WorktreesPanel::pruneWorktrees() {
  if (!win->repoReady()) return;
  model::WorktreeRequest req;
  req.RepoID = win->shownRepo().ID;
  // A prune names no worktree, so it needs no selection and leaves `Path` empty.
  req.Prune = true;
  runWorktreeRequest("git.worktree.prune", req, [this] { reloadWorktrees(); });
}

void WorktreesPanel::requestRemoveWorktree() {
  // The order of the cases matters: the current worktree is refused before its lock is considered,
  // so nobody is led to unlock something that cannot be removed anyway. With no selection only the
  // redraw happens.
  const model::WorktreeInfo* w = selectedWorktree();
  if (w && w->Current) {
    // The banner shows the validation text; the message is for the log.
    win->reportError(apperr::New(apperr::Kind::Validation, "git.worktree.remove", "cannot remove the current worktree"));
  } else if (w && w->Locked) {
    // git refuses a locked worktree: the unlock is offered first, over the panel.
    win->requestConfirm(UnlockWorktreeConfirm{w->Path, w->LockReason});
  } else if (w) {
    win->requestConfirm(RemoveWorktreeConfirm{w->Path});
  }
  win->redraw();
}

void WorktreesPanel::removeWorktree(const std::string& path) {
  auto git = win->svc().RepoTools;
  const std::string p = base::TrimSpaceCopy(path);
  if (!win->repoReady() || p.empty() || !git) return;
  model::WorktreeRequest req;
  req.RepoID = win->shownRepo().ID;
  req.Path = p;
  req.Delete = true;
  // Does not go through `runWorktreeRequest`, because a dirty worktree must be caught before
  // `finish` treats the error as a failure.
  win->background(
      "git.worktree.remove", {.repo = req.RepoID},
      [git, req](const ctx::Context& c) -> Err { return git->Worktree(c, req); },
      [this, p, id = req.RepoID](Err err) {
        // The first try is unforced. If git finds uncommitted work, its message becomes the loss
        // shown in a second question, and only a yes there leads to `forceRemoveWorktree`.
        if (apperr::Is(err, apperr::Kind::GitDirty)) {
          const auto* rec = apperr::AsError(err);
          win->requestConfirm(ForceRemoveWorktreeConfirm{p, rec ? rec->Msg : std::string()});
          win->redraw();
          return;
        }
        win->shown().finish(err, {.repo = id, .refresh = Scope::Worktrees});
      });
}

void WorktreesPanel::forceRemoveWorktree(const std::string& path) {
  const std::string p = base::TrimSpaceCopy(path);
  if (!win->repoReady() || p.empty()) return;
  model::WorktreeRequest req;
  req.RepoID = win->shownRepo().ID;
  req.Path = p;
  req.Delete = true;
  // Reached from the second confirmation. There is no further question after this, so an error
  // here goes the ordinary way through `finish`.
  req.Force = true;
  runWorktreeRequest("git.worktree.remove", req, [this] { reloadWorktrees(); });
}

void WorktreesPanel::requestRemoveWorktrees(const std::vector<std::string>& paths) {
  // Matches the button, which appears from two removable paths on; a single one goes through
  // `requestRemoveWorktree` with its lock and dirty handling.
  if (paths.size() < 2) return;
  win->requestConfirm(RemoveWorktreesConfirm{paths});
  win->redraw();
}

void WorktreesPanel::removeWorktrees(const std::vector<std::string>& paths) {
  auto git = win->svc().RepoTools;
  if (!win->repoReady() || !git || paths.empty()) return;
  const std::string id = win->shownRepo().ID;
  win->background<EachOutcome>(
      "git.worktree.remove-many", {},
      [git, id, paths](const ctx::Context& c) -> Result<EachOutcome> {
        // Unforced: git refuses a worktree with changes of its own, with its reason.
        return forEachItem(paths, [&](const std::string& p) {
          model::WorktreeRequest req;
          req.RepoID = id;
          req.Path = p;
          req.Delete = true;
          return git->Worktree(c, req);
        });
      },
      [this, id](Result<EachOutcome> done) {
        // If another repository is shown by now, the outcome is dropped whole, since the selection
        // and the list below belong to that one.
        if (id != win->shownRepo().ID) return;
        gitWorktreeSelection.clear();
        gitWorktreeAnchor = -1;
        // A job that failed as a whole is turned into an outcome with nothing done, so that the
        // lines below handle both cases alike.
        const EachOutcome r = done.ok() ? *done : EachOutcome{0, done.error()};
        // A partly successful batch gives both messages: with two removed and one refused, the
        // toast counts 2 and the refusal is reported after it.
        if (r.done > 0) win->ShowToast(locales::WorkbenchRemoveWorktreesDone(std::to_string(r.done)));
        reportEachOutcome(*win, r.first, r.done);
        // Reloaded whatever the outcome, because some worktrees may be gone even when others were
        // refused.
        reloadWorktrees();
        win->shown().refresh();
        win->redraw();
      });
}

void WorktreesPanel::openSelectedWorktree() {
  const model::WorktreeInfo* w = selectedWorktree();
  if (!w || w->Current || w->Stale) return;
  // Copied before the switch, because `w` points into the list and changing repository can empty
  // it.
  const std::string path = w->Path;
  worktreesOpen = false;
  win->openRepo(path);
}

void WorktreesPanel::revealSelectedWorktreeParent() {
  const model::WorktreeInfo* w = selectedWorktree();
  // Meant for a worktree whose own folder is missing, which is why the folder above it is
  // revealed.
  if (!w || !w->Stale) return;
  const std::string parent = worktreeParentFolder(w->Path);
  if (!parent.empty()) win->revealPath(parent);
}

void WorktreesPanel::openWorktreeRepair() {
  const model::WorktreeInfo* w = selectedWorktree();
  if (!w || !w->Stale) return;
  worktreeRepairTarget = w->Path;
  // Starts blank so that a folder picked for another worktree is not offered again for this one.
  worktreeRepairPath.clear();
  worktreeRepairOpen = true;
  win->redraw();
}

void WorktreesPanel::chooseWorktreeRepairPath() {
  win->pickFolder(locales::WorkbenchWorktreeRepairTitle(), [this](Result<std::string> picked) {
    // Cancelling the picker, or an empty result, keeps the path that was already in the field.
    if (!picked.ok() || base::IsBlank(*picked)) return;
    worktreeRepairPath = *picked;
    win->redraw();
  });
}

void WorktreesPanel::repairWorktree() {
  auto git = win->svc().RepoTools;
  const std::string path = base::TrimSpaceCopy(worktreeRepairPath);
  // The busy flag stops a second repair from starting while one runs; it is set just before the
  // work is handed over.
  if (path.empty() || worktreeRepairBusy || !win->repoReady() || !git) return;
  const std::string id = win->shownRepo().ID;
  worktreeRepairBusy = true;
  win->background(
      "git.worktree.repair", {},
      [git, id, path](const ctx::Context& c) -> Err { return git->RepairWorktree(c, id, path); },
      [this, id, path](Err err) {
        // On failure the modal stays open with its path, so the user can try another folder.
        // `finish` is given the address of the busy flag, so this object must outlive the task.
        if (!win->shown().finish(err, {.repo = id,
                                       .busy = &worktreeRepairBusy,
                                       .toast = locales::WorkbenchWorktreeRepaired(path),
                                       .refresh = Scope::Status | Scope::Worktrees}))
          return;
        worktreeRepairOpen = false;
        worktreeRepairTarget.clear();
        worktreeRepairPath.clear();
      });
}

// [SECTION] Drawing

namespace {

// The taller row makes room for the missing-path line: 58 - 44 = 14, the step the drawing code
// adds for it. Change the two together.
constexpr float kWorktreeRow = 44, kWorktreeStaleRow = 58;

// A small outlined label at `at`; returns its width.
float worktreeBadge(ImDrawList* dl, ImVec2 at, const std::string& text, Color ink) {
  const designPalette& p = frame().pal;
  const ImVec2 ts = textSize(text, 10, Stack::Mono);
  // Leaves 6 on the left and right and 2 above and below, so a text 30 wide makes a badge 42 wide.
  // The list reserves space with the same 12.
  const ImVec2 max(at.x + ts.x + 12, at.y + ts.y + 4);
  dl->AddRectFilled(at, max, col(p.ChromeAlt), 4);
  dl->AddRect(at, max, col(p.Border), 4);
  drawTextAt(dl, ImVec2(at.x + 6, at.y + 2), text, 10, ink, Stack::Mono);
  probeItem(text, at, max);
  return max.x - at.x;
}

// Works out a secondary button's width before it is drawn, so that the field or gap in front of it
// can leave room.
float worktreeSecondaryWidth(const std::string& label) {
  return textSize(label, 11.5f, Stack::UI, Weight::Medium).x + 18;
}

}  // namespace

void WorktreesPanel::worktreeList() {
  const designPalette& p = frame().pal;
  const std::vector<int>& idx = filteredWorktreeIndexes();
  // An empty list and a search without hits are kept apart, so the user can tell whether clearing
  // the search would help.
  if (gitWorktrees.empty()) {
    drawText(locales::WorkbenchNoWorktrees(), 11.5f, p.TextMuted);
    return;
  }
  if (idx.empty()) {
    drawText(locales::WorkbenchWorktreeSearchEmpty(), 11.5f, p.TextMuted);
    return;
  }
  SelectListRows rows;
  rows.count = idx.size();
  rows.key = [this](size_t i) {
    // Reads the cached rows afresh and checks the bound, so a row number beyond the current rows
    // gives its number as the key and not a read past the end.
    const std::vector<int>& shown = shown_.rows();
    return i < shown.size() ? gitWorktrees[static_cast<size_t>(shown[i])].Path : std::to_string(i);
  };
  rows.label = rows.key;
  // A missing worktree has a line more; the tops follow the filtered rows.
  if (tops_.size() != idx.size() + 1)
    tops_ = rowTops(idx.size(), [&](size_t i) {
      // Comparing sizes is enough to know when to rebuild, because `filteredWorktreeIndexes`
      // empties `tops_` whenever the rows change. There is one top more than there are rows.
      return gitWorktrees[static_cast<size_t>(idx[i])].Stale ? kWorktreeStaleRow : kWorktreeRow;
    });
  SelectListOptions opts;
  opts.tops = &tops_;
  opts.size = ImVec2(0, 220);
  const std::function<void()> restore = softSelection();
  const SelectListResult res =
      selectList("##worktree-list", SelectListBinding{&gitWorktreeSelected, &gitWorktreeSelection, &gitWorktreeAnchor},
                 rows, opts, [this, &idx](const SelectListRow& r) {
                   const model::WorktreeInfo& w = gitWorktrees[static_cast<size_t>(idx[r.index])];
                   const designPalette& pal = frame().pal;
                   ImDrawList* dl = ImGui::GetWindowDrawList();
                   rowBackground(dl, r.min, r.max, r.selected || r.chosen, r.hovered, 6);
                   std::vector<std::pair<std::string, Color>> badges;
                   if (w.Current) badges.push_back({locales::WorkbenchCurrent(), pal.Accent});
                   if (w.Stale) badges.push_back({locales::WorkbenchWorktreeStale(), pal.Danger});
                   if (w.Locked) badges.push_back({locales::WorkbenchWorktreeLockedToast(), pal.TextMuted});
                   if (w.Detached) badges.push_back({locales::WorkbenchWorktreeDetached(), pal.TextMuted});
                   float badgesW = 0;
                   // Each badge needs its text, 12 of padding and a gap of 6. Texts of 30 and 40
                   // need 48 + 58 = 106, and the last badge then ends exactly 10 before the row's
                   // right edge.
                   for (const auto& b : badges) badgesW += textSize(b.first, 10, Stack::Mono).x + 12 + 6;
                   const float right = r.max.x - 10 - badgesW;
                   float y = r.min.y + 6;
                   // Keeps a long path from running under the badges. The `max` stops the clip
                   // rectangle from turning inside out on a narrow row.
                   dl->PushClipRect(r.min, ImVec2(std::max(r.min.x + 10, right - 4), r.max.y), true);
                   drawTextAt(dl, ImVec2(r.min.x + 10, y), w.Path, 12, pal.Text, Stack::UI, Weight::Medium);
                   dl->PopClipRect();
                   float x = right + 6;
                   for (const auto& [text, ink] : badges) x += worktreeBadge(dl, ImVec2(x, y), text, ink) + 6;
                   y += 18;
                   dl->PushClipRect(r.min, r.max, true);
                   if (w.Stale) {
                     drawTextAt(dl, ImVec2(r.min.x + 10, y), locales::WorkbenchWorktreePathMissing(), 10, pal.Danger);
                     y += 14;
                   }
                   const std::string ref = worktreeRefLine(w);
                   if (!ref.empty()) drawTextAt(dl, ImVec2(r.min.x + 10, y), ref, 10, pal.TextMuted, Stack::Mono);
                   dl->PopClipRect();
                   if (r.hovered) listRowTooltip(w.Path);
                   // The prefix sets the whole row apart from other probed items, and the name is
                   // only built while probing.
                   if (win->probing()) probeItem("worktree-row:" + w.Path, r.min, r.max);
                 });
  restore();
  // Handled after the list is drawn and the style restored, because opening a worktree can replace
  // the rows the drawing callback refers to.
  if (res.submitted) openSelectedWorktree();
}

void WorktreesPanel::worktreeForms() {
  const designPalette& p = frame().pal;
  drawText(locales::WorkbenchWorktreeAdd(), 11, p.TextMuted, Stack::UI, Weight::Medium);
  // The start point has no field in this form; it comes from `openWorktreeAt`, so it is shown here
  // with a button to drop it.
  if (!base::IsBlank(gitWorktreeTarget)) {
    drawText(locales::WorkbenchWorktreeTarget(revPrefix(base::TrimSpace(gitWorktreeTarget), 12)), 10.5f, p.TextMuted,
             Stack::Mono);
    ImGui::SameLine(0, 6);
    if (iconAction("iconClose", locales::WorkbenchClear(), false)) gitWorktreeTarget.clear();
  }
  // Labels in a column of their own, the fields after them.
  const float labelW = 64, x0 = ImGui::GetCursorScreenPos().x;
  // Draws one label and field pair. The label sits 5 lower to line up with the text in the field,
  // and the field begins 64 to the right of the common left edge.
  auto labelled = [&](const std::string& label, const char* id, std::string& value, const std::string& hint) {
    const float y = ImGui::GetCursorScreenPos().y;
    ImGui::SetCursorScreenPos(ImVec2(x0, y + 5));
    drawText(label, 11.5f, p.TextSoft);
    ImGui::SetCursorScreenPos(ImVec2(x0 + labelW, y));
    textField(id, value, hint, -1, Stack::UI, 12);
  };
  // The add form's Enter ends on its Create, the move form's on its Move.
  keyStopForm(1);
  labelled(locales::WorkbenchWorktreePath(), "##worktree-path", gitWorktreePath, locales::WorkbenchWorktreePathHint());
  labelled(locales::WorkbenchWorktreeBranch(), "##worktree-branch", gitWorktreeBranch,
           locales::WorkbenchWorktreeBranchHint());
  const std::string newBranch = locales::WorkbenchWorktreeNewBranch();
  ImGui::SetCursorScreenPos(ImVec2(x0 + labelW, ImGui::GetCursorScreenPos().y));
  // ImGui takes the identity from what follows "###", so the box keeps its state when the
  // translated label changes.
  checkBox(newBranch, (newBranch + "###worktree-new-branch").c_str(), &gitWorktreeNewBranch);
  probeItem(newBranch, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());

  ImGui::Dummy(ImVec2(0, 6));
  drawText(locales::WorkbenchWorktreeMoveTo(), 11, p.TextMuted, Stack::UI, Weight::Medium);
  const model::WorktreeInfo* w = selectedWorktree();
  const std::string move = locales::WorkbenchWorktreeMove();
  keyStopForm(2);
  // The field takes what the Move button and the gap of 8 leave over, but at least 80: with 400
  // available and a button of 70 it is 322 wide.
  textField("##worktree-move", gitWorktreeMovePath, locales::WorkbenchWorktreeMoveHint(),
            std::max(80.f, ImGui::GetContentRegionAvail().x - worktreeSecondaryWidth(move) - 8), Stack::Mono, 11.5f);
  ImGui::SameLine(0, 8);
  nextKeyStopKind(KeyStopKind::Default);
  // Enabled under the same conditions `moveWorktree` checks, so a press is not silently ignored.
  if (secondaryButton(move, false, false, w && !w->Current && !base::IsBlank(gitWorktreeMovePath))) moveWorktree();
  keyStopForm(0);
}

void WorktreesPanel::worktreeActions() {
  const model::WorktreeInfo* w = selectedWorktree();
  const bool chosen = w != nullptr;
  const bool other = chosen && !w->Current, stale = chosen && w->Stale;
  const std::vector<std::string> removable = selectedWorktreePaths();
  // Holds the action of the button pressed in this frame, to be run once both rows are drawn.
  std::function<void()> pressed;
  auto gap = [](float px) { ImGui::SameLine(0, px); };

  // The list's actions on the left, the add form's on the right.
  const std::string prune = locales::WorkbenchWorktreePrune(), remove = locales::WorkbenchWorktreeRemove();
  const std::string removeMany = locales::WorkbenchRemoveWorktrees(std::to_string(removable.size()));
  const std::string lock =
      chosen && w->Locked ? locales::WorkbenchWorktreeUnlockAction() : locales::WorkbenchWorktreeLockAction();
  const std::string create = locales::WorkbenchWorktreeCreate();
  if (ghostButton(prune)) pressed = [this] { pruneWorktrees(); };
  float used = ghostButtonWidth(prune);
  if (removable.size() >= 2) {
    gap(6);
    // Captures the paths by value, so the question covers the set that was counted on the button.
    if (ghostButton(removeMany)) pressed = [this, removable] { requestRemoveWorktrees(removable); };
    used += 6 + ghostButtonWidth(removeMany);
  }
  gap(6);
  if (ghostButton(remove, other)) pressed = [this] { requestRemoveWorktree(); };
  gap(6);
  if (ghostButton(lock, other)) pressed = [this] { toggleWorktreeLock(); };
  // The 12 stands for the two gaps of 6 before Remove and Lock.
  used += 12 + ghostButtonWidth(remove) + ghostButtonWidth(lock);
  // After a button ImGui's cursor is on the next line, so this is the width of the whole row, and
  // `used` has to be taken off. With 632 available, 300 used and a Create of 80 the gap is 252.
  const float avail = ImGui::GetContentRegionAvail().x;
  gap(std::max(6.f, avail - used - worktreeSecondaryWidth(create)));
  // Puts Create in the same key group as the path and branch fields drawn earlier in
  // `worktreeForms`; the group is closed again right after.
  keyStopForm(1);
  nextKeyStopKind(KeyStopKind::Default);
  if (secondaryButton(create, true, false, !base::IsBlank(gitWorktreePath))) pressed = [this] { createWorktree(); };
  keyStopForm(0);

  const std::string reveal = locales::WorkbenchRevealParent(), repair = locales::WorkbenchWorktreeRepair();
  const std::string open = locales::WorkbenchOpenWorktree(), close = locales::WorkbenchClose();
  // The 18 is the three gaps of 6 between the four buttons; the empty item that follows pushes the
  // row to the right edge.
  const float rowW =
      ghostButtonWidth(reveal) + ghostButtonWidth(repair) + ghostButtonWidth(open) + ghostButtonWidth(close) + 18;
  ImGui::Dummy(ImVec2(std::max(0.f, ImGui::GetContentRegionAvail().x - rowW), 1));
  gap(0);
  if (ghostButton(reveal, stale)) pressed = [this] { revealSelectedWorktreeParent(); };
  gap(6);
  if (ghostButton(repair, stale)) pressed = [this] { openWorktreeRepair(); };
  gap(6);
  if (ghostButton(open, chosen && !w->Stale)) pressed = [this] { openSelectedWorktree(); };
  gap(6);
  if (ghostButton(close))
    pressed = [this] {
      worktreesOpen = false;
      win->redraw();
    };
  // After the row is drawn: an action may change what the row was built from.
  if (pressed) pressed();
}

void WorktreesPanel::worktreesModal() {
  if (!worktreesOpen) return;
  win->designModal(
      worktreesOpen, locales::WorkbenchWorktrees(),
      [this] {
        // Moves the refresh icon to the right edge, leaving 24 for it.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.f, ImGui::GetContentRegionAvail().x - 24));
        if (iconAction("iconRefresh", locales::WorkbenchRefresh(), false)) reloadWorktrees();
        // The test is on the full list, not the filtered one; otherwise a search without hits
        // would hide the field needed to change it.
        if (!gitWorktrees.empty())
          queueSearchField(gitWorktreeSearch, locales::WorkbenchWorktreeSearchPlaceholder(),
                           [this] { worktreeSearchChanged(); }, {});
        worktreeList();
        ImGui::Dummy(ImVec2(0, 8));
        worktreeForms();
        ImGui::Dummy(ImVec2(0, 8));
        worktreeActions();
      },
      680, 0, "worktrees");
}

void WorktreesPanel::worktreeRepairModal() {
  if (!worktreeRepairOpen) return;
  win->designModal(
      worktreeRepairOpen, locales::WorkbenchWorktreeRepairTitle(),
      [this] {
        const designPalette& p = frame().pal;
        drawText(locales::WorkbenchWorktreeRepairHint(worktreeRepairTarget), 10.5f, p.TextMuted, Stack::UI,
                 Weight::Regular, ImGui::GetContentRegionAvail().x);
        ImGui::Dummy(ImVec2(0, 6));
        const std::string choose = locales::WorkbenchChoose();
        textField("##worktree-repair", worktreeRepairPath, locales::WorkbenchWorktreeRepairPlaceholder(),
                  std::max(80.f, ImGui::GetContentRegionAvail().x - ghostButtonWidth(choose) - 8), Stack::Mono, 11.5f,
                  !worktreeRepairBusy);
        ImGui::SameLine(0, 8);
        if (ghostButton(choose, !worktreeRepairBusy)) chooseWorktreeRepairPath();
        ImGui::Dummy(ImVec2(0, 12));
        const std::string cancel = locales::ActionCancel(), action = locales::WorkbenchWorktreeRepair();
        const float w = ImGui::GetContentRegionAvail().x;
        // Fills the space left of Cancel and the action button so that the pair ends at the right
        // edge.
        ImGui::Dummy(ImVec2(std::max(0.f, w - ghostButtonWidth(cancel) - 8 - primaryButtonWidth(action)), 1));
        ImGui::SameLine(0, 0);
        // Disabled during a repair, as the field and the picker are, so the path cannot change
        // under a running task.
        if (ghostButton(cancel, !worktreeRepairBusy)) {
          worktreeRepairOpen = false;
          worktreeRepairTarget.clear();
          worktreeRepairPath.clear();
        }
        ImGui::SameLine(0, 8);
        if (primaryActionButton(action, worktreeRepairBusy, !base::IsBlank(worktreeRepairPath))) repairWorktree();
      },
      560, 0, "worktreeRepair");
  // The modal's own close button forgets the target as Cancel does.
  if (!worktreeRepairOpen && !worktreeRepairBusy) {
    // A running repair is left out, since its fields are cleared by its own callback when it
    // succeeds.
    worktreeRepairTarget.clear();
    worktreeRepairPath.clear();
  }
}

// The confirmations raised here: their wording, and what each runs once confirmed.

ConfirmEntry WorktreesPanel::confirmEntry(const RemoveWorktreeConfirm& p) {
  // The path is copied into the action because the confirmation runs it later, when `p` may no
  // longer exist.
  return confirmEntryOf("iconTrash", true, ConfirmUndo::None, locales::WorkbenchWorktreeRemoveTitle(),
                        locales::WorkbenchWorktreeRemoveMessage(p.Path), "", locales::WorkbenchWorktreeRemove(),
                        [this, path = p.Path] { removeWorktree(path); });
}

// `p.Loss` is git's own message from the refused first try, shown as the detail of what would be
// lost.
ConfirmEntry WorktreesPanel::confirmEntry(const ForceRemoveWorktreeConfirm& p) {
  return confirmEntryOf("iconTrash", true, ConfirmUndo::Snapshot, locales::WorkbenchWorktreeForceRemoveTitle(),
                        locales::WorkbenchWorktreeForceRemoveMessage(p.Path), p.Loss,
                        locales::WorkbenchWorktreeForceRemove(), [this, path = p.Path] { forceRemoveWorktree(path); });
}

// Confirming only unlocks, hence the undo kind `NothingLost`. The reason line is left out when the
// lock has none.
ConfirmEntry WorktreesPanel::confirmEntry(const UnlockWorktreeConfirm& p) {
  return confirmEntryOf("iconKey", false, ConfirmUndo::NothingLost, locales::WorkbenchWorktreeLockedRemoveTitle(),
                        locales::WorkbenchWorktreeLockedRemoveMessage(p.Path),
                        base::IsBlank(p.Reason) ? std::string() : locales::WorkbenchWorktreeLockReason(p.Reason),
                        locales::WorkbenchWorktreeUnlockAction(), [this, path = p.Path] { unlockWorktree(path); });
}

// Shows a count, while the action holds the full list of paths as it was when the question was
// raised.
ConfirmEntry WorktreesPanel::confirmEntry(const RemoveWorktreesConfirm& p) {
  return confirmEntryOf("iconTrash", true, ConfirmUndo::None, locales::WorkbenchRemoveWorktreesTitle(),
                        locales::WorkbenchRemoveWorktreesMessage(confirmCount(p.Paths)),
                        locales::WorkbenchRemoveWorktreesNote(), locales::WorkbenchWorktreeRemove(),
                        [this, paths = p.Paths] { removeWorktrees(paths); });
}

void WorktreesPanel::paletteCommands(PaletteSink& sink) {
  // Outside a repository the entry is not offered at all, since there is no list to load.
  if (sink.facts().inRepo)
    sink.add(paletteSlot::Worktrees, locales::WorkbenchWorktrees(), "", "iconFolder", [this] { openWorktrees(); });
}

}  // namespace fq::views
