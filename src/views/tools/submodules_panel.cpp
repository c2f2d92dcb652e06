// The submodules panel: the list and its load (whose failure is shown for any
// repository), the add form, removal through the confirmation, the address
// sync, the updates and opening a submodule the diff viewer shares, and the
// modal with the per-row and whole-list updates.
//
// Index:
//   [SECTION] Rules
//   [SECTION] Loading and actions
//   [SECTION] Drawing
#include "views/tools/submodules_panel.h"
#include "views/frame/shown_repo.h"

#include <algorithm>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/ui/glyphs.h"
#include "views/ui/icons.h"
#include "views/frame/palette_command.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"

namespace fq::views {

// [SECTION] Rules

std::string submoduleStatusLabel(std::string_view status) {
  // The words compared here are the service's status values, not shown to the user; the same words
  // decide which buttons a row gets.
  if (status == "conflict") return locales::WorkbenchSubmoduleConflict();
  if (status == "modified") return locales::WorkbenchSubmoduleModified();
  // At the recorded commit, with edits or new files in its own work tree.
  if (status == "changed") return locales::WorkbenchSubmoduleChanged();
  if (status == "uninitialized") return locales::WorkbenchSubmoduleUninitialized();
  // Any other status, an empty one included, reads as current.
  return locales::WorkbenchSubmoduleCurrent();
}

std::string submoduleCommitLabel(std::string_view sha) {
  const std::string_view id = base::TrimSpace(sha);
  // Trimming comes first so that blanks don't use up the 12 characters. A 40-character id is cut
  // to its first 12, a 7-character one stays whole, and an empty one gives an empty label.
  return std::string(id.substr(0, std::min<size_t>(12, id.size())));
}

// A conflict or local edits ("changed") get no update button; only a different commit or a missing
// checkout does.
bool submoduleOffersUpdate(std::string_view status) { return status == "modified" || status == "uninitialized"; }
// An uninitialized submodule has no work tree to open yet.
bool submoduleOffersOpen(std::string_view status) { return status != "uninitialized"; }

// [SECTION] Loading and actions

void SubmodulesPanel::CloseForRepo() {
  submodulesOpen = false;
  // The paths are relative to the shown repository's root, so keeping them across a switch would
  // join them to the wrong root.
  gitSubmodules.clear();
  submodulesBusy = false;
  gitSubmoduleURL.clear();
  gitSubmodulePath.clear();
  gitSubmoduleBranch.clear();
  gitSubmoduleRemoteMerge = false;
  submodulesErr.clear();
}

void SubmodulesPanel::openSubmodules() {
  if (win->shownRepo().Root.empty() || win->repoOpening()) return;
  submodulesOpen = true;
  // A refusal left from an earlier action would otherwise greet the user when the panel opens
  // again.
  submodulesErr.clear();
  reloadSubmodules();
  win->redraw();
}

void SubmodulesPanel::reloadSubmodules() {
  // The checks are repeated here because the refresh button and the finished actions call this
  // directly, without openSubmodules.
  auto git = win->svc().RepoTools;
  if (win->shownRepo().Root.empty() || win->repoOpening() || !git) return;
  submodulesBusy = true;
  const std::string id = win->shownRepo().ID;
  // No repository is named in the options, so the callback runs its own comparison against the id
  // captured here.
  win->background<std::vector<model::Submodule>>(
      "git.submodules", {}, [git, id](const ctx::Context& c) { return git->Submodules(c, id); },
      [this, id](Result<std::vector<model::Submodule>> list) {
        submodulesBusy = false;
        // A failure is worth saying whichever repository it was for; a list is not.
        if (!list.ok()) {
          win->reportError(list.error());
          return;
        }
        // If the user moved from one repository to another during the load, the late list is
        // dropped instead of appearing under the new root.
        if (id != win->shownRepo().ID) return;
        gitSubmodules = std::move(*list);
      });
}

void SubmodulesPanel::addSubmodule() {
  auto git = win->svc().RepoTools;
  if (win->shownRepo().Root.empty() || win->repoOpening() || !git) return;
  // The fields themselves stay as typed until the add succeeds. URL and path are required, while
  // the branch may be blank and is passed on empty.
  const std::string url = base::TrimSpaceCopy(gitSubmoduleURL), path = base::TrimSpaceCopy(gitSubmodulePath);
  const std::string branch = base::TrimSpaceCopy(gitSubmoduleBranch);
  if (url.empty() || path.empty()) {
    win->reportError(apperr::New(apperr::Kind::Validation, "git.submodule.add", "missing url or path"));
    win->redraw();
    return;
  }
  // The first try never allows the file transport; only the confirmation calls with true.
  addSubmoduleWith(url, path, branch, false);
}

void SubmodulesPanel::addSubmoduleWith(const std::string& url, const std::string& path, const std::string& branch,
                                       bool allowFile) {
  // Everything to add comes in as arguments, not from the form, so a retry after the confirmation
  // adds what was asked about even if the fields were edited meanwhile.
  auto git = win->svc().RepoTools;
  if (win->shownRepo().Root.empty() || win->repoOpening() || !git) return;
  submodulesBusy = true;
  const std::string id = win->shownRepo().ID;
  win->background(
      "git.submodule.add", {.repo = id},
      [git, id, url, path, branch, allowFile](const ctx::Context& c) -> Err {
        return allowFile ? git->AddSubmoduleAllowingFileTransport(c, id, url, path, branch)
                         : git->AddSubmodule(c, id, url, path, branch);
      },
      [this, id, url, path, branch, allowFile](Err err) {
        // A refusal of the file transport is a question, with git's own words in the panel under it.
        const bool ask = apperr::Is(err, apperr::Kind::GitFileTransport) && !allowFile;
        // A false return ends the callback, so the form is cleared and the list reloaded only
        // after a success. The busy flag is handed over by pointer and isn't touched here. The
        // banner is turned off when a question will be raised, as the question takes its place.
        if (!win->shown().finish(err, {.repo = id,
                                       .busy = &submodulesBusy,
                                       .panel = &submodulesErr,
                                       .banner = !ask,
                                       .toast = locales::WorkbenchSubmoduleAdded(),
                                       .refresh = Scope::Status})) {
          // The payload carries all three values for the second try. That try has allowFile set,
          // so ask is false and the same refusal can't raise the question again.
          if (ask) win->requestConfirm(AllowFileTransportConfirm{url, path, branch});
          return;
        }
        // Emptied only now, so that after a failure the user can correct the address or path
        // instead of typing it again.
        gitSubmoduleURL.clear();
        gitSubmodulePath.clear();
        gitSubmoduleBranch.clear();
        reloadSubmodules();
      });
}

void SubmodulesPanel::requestRemoveSubmodule(const std::string& path) {
  // Trimmed before it goes into the payload, so the question names the same path that will be
  // removed. A blank path raises no question.
  const std::string p = base::TrimSpaceCopy(path);
  if (p.empty()) return;
  win->requestConfirm(RemoveSubmoduleConfirm{p});
  win->redraw();
}

void SubmodulesPanel::removeSubmodule(const std::string& path, bool force) {
  auto git = win->svc().RepoTools;
  const std::string p = base::TrimSpaceCopy(path);
  if (p.empty() || win->shownRepo().Root.empty() || !git) return;
  submodulesBusy = true;
  const std::string id = win->shownRepo().ID;
  win->background(
      "git.submodule.remove", {.repo = id},
      [git, id, p, force](const ctx::Context& c) -> Err { return git->RemoveSubmodule(c, id, p, force); },
      [this, id, p, force](Err err) {
        // Cleared by hand because the branch below may return before finish is reached; that is
        // why finish gets no busy pointer here, unlike in the add and the sync.
        submodulesBusy = false;
        // Only an unforced removal turns into a question. With force set, a dirty refusal falls
        // through to finish and is reported like any other error.
        if (apperr::Is(err, apperr::Kind::GitDirty) && !force) {
          // The refusal is a question: the service named what would be lost.
          const auto* rec = apperr::AsError(err);
          // The question carries the reason, so an older message must not stay in the panel
          // beneath it.
          submodulesErr.clear();
          // The error may hold no record, and then the loss text is empty.
          win->requestConfirm(ForceRemoveSubmoduleConfirm{p, rec ? rec->Msg : std::string()});
          win->redraw();
          return;
        }
        if (!win->shown().finish(err, {.repo = id,
                                       .panel = &submodulesErr,
                                       .toast = locales::WorkbenchSubmoduleRemoved(),
                                       .refresh = Scope::Status}))
          return;
        reloadSubmodules();
      });
}

void SubmodulesPanel::syncSubmodules() {
  auto git = win->svc().RepoTools;
  if (win->shownRepo().Root.empty() || win->repoOpening() || !git) return;
  submodulesBusy = true;
  const std::string id = win->shownRepo().ID;
  win->background(
      "git.submodule.sync", {}, [git, id](const ctx::Context& c) -> Err { return git->SyncSubmodules(c, id); },
      [this, id](Err err) {
        // The task options name no repository, so the captured id is passed to finish here. No
        // refresh scope is given either; on success the callback only reloads the submodule list.
        if (!win->shown().finish(err, {.repo = id,
                                       .busy = &submodulesBusy,
                                       .panel = &submodulesErr,
                                       .toast = locales::WorkbenchSubmodulesSynced()}))
          return;
        reloadSubmodules();
      });
}

void SubmodulesPanel::updateSubmoduleTask(const std::string& path, bool remote) {
  // The merge box is read once, here. From this point the choice travels as an argument, so
  // changing the box during the task or its question has no effect on the update already started.
  updateSubmodulesWith(path, remote, gitSubmoduleRemoteMerge, false);
}

void SubmodulesPanel::updateSubmodulesWith(const std::string& path, bool remote, bool merge, bool keep) {
  // A second update is turned away while the panel is busy, as the two would work on the same
  // submodules.
  if (!win->repoReady() || !win->svc().RepoTools || submodulesBusy) return;
  const std::string repoID = win->shownRepo().ID;
  // An update can also start with the panel closed, and then the flag, which drives the panel's
  // spinner and buttons, is left alone.
  if (submodulesOpen) submodulesBusy = true;
  auto git = win->svc().RepoTools;
  const char* task = remote ? "git.submodule.update-remote" : "git.submodule.update";
  win->background(
      task, {.repo = repoID},
      [git, repoID, path, remote, merge, keep](const ctx::Context& c) -> Err {
        // Keep is tested first because that one call serves both kinds of update and takes remote
        // as an argument. Otherwise remote picks the call: true passes merge along, false drops
        // it, since the plain update has no use for it.
        if (keep) return git->UpdateSubmodulesKeepingCommits(c, repoID, path, remote, merge);
        return remote ? git->UpdateSubmodulesRemote(c, repoID, path, merge) : git->UpdateSubmodules(c, repoID, path);
      },
      [this, path, remote, merge, keep](Err err) {
        if (submodulesOpen) submodulesBusy = false;
        // The test on keep ends the exchange after one question: a second refusal of this kind is
        // reported as an error.
        if (apperr::Is(err, apperr::Kind::GitStrandedCommits) && !keep) {
          // The refusal is a question: the service named the commits that
          // only the submodule's detached HEAD holds.
          const auto* rec = apperr::AsError(err);
          // Path, remote and merge are all stored so the retry repeats the same update, differing
          // only in keep. An empty path still means the whole list.
          win->requestConfirm(KeepSubmoduleCommitsConfirm{path, rec ? rec->Msg : std::string(), remote, merge});
          win->redraw();
          return;
        }
        if (err) {
          win->reportError(err);
          return;
        }
        win->clearError();
        win->ShowToast(remote ? locales::WorkbenchSubmodulesRemoteDone() : locales::WorkbenchSubmodulesUpdated());
        // With the panel closed there is no list on screen to renew, and the next opening loads it
        // anyway. The repository view is refreshed in both cases.
        if (submodulesOpen) reloadSubmodules();
        win->shown().refresh();
      });
}

void SubmodulesPanel::openSubmodule(const std::string& path) {
  const std::string rel = base::TrimSpaceCopy(path);
  if (rel.empty() || win->shownRepo().Root.empty()) return;
  // Slashes at the end are removed before joining, so "/work/app/" and "libs/x" give
  // "/work/app/libs/x". The size test keeps a root of "/" from becoming empty.
  std::string root = win->shownRepo().Root;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  win->openRepo(root + "/" + rel);
}

void SubmodulesPanel::revealFirstSubmodule() {
  if (gitSubmodules.empty()) return;
  std::string root = win->shownRepo().Root;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // Takes the first entry in the order the service returned, and builds its path the same way as
  // openSubmodule.
  win->revealPath(root + "/" + gitSubmodules.front().Path);
}

// [SECTION] Drawing

namespace {

// Together they make a step of 42 per row, which the clipper and the drawing must share; if they
// differed, rows would drift away from where scrolling expects them.
constexpr float kSubmoduleRow = 40, kSubmoduleGap = 2;

}  // namespace

void SubmodulesPanel::submoduleRows() {
  const designPalette& p = frame().pal;
  if (gitSubmodules.empty()) {
    // With rows present the list stays visible during a load, and only the spinner in the modal's
    // top row shows that it is busy.
    if (submodulesBusy) {
      const ImVec2 at = ImGui::GetCursorScreenPos();
      spinner(ImVec2(at.x + 7, at.y + 8), 6, p.TextMuted);
      ImGui::Dummy(ImVec2(14, 16));
      ImGui::SameLine(0, 8);
      drawText(locales::WorkbenchSubmodulesLoading(), 11, p.TextMuted);
      return;
    }
    drawText(locales::WorkbenchNoSubmodules(), 11.5f, p.TextMuted, Stack::UI, Weight::Regular,
             ImGui::GetContentRegionAvail().x);
    return;
  }
  const std::string update = locales::WorkbenchSubmoduleUpdate(), open = locales::WorkbenchOpenSubmodule();
  const std::string remote = locales::WorkbenchSubmoduleUpdateRemote(), remove = locales::WorkbenchRemove();
  // A press is stored and run after the list is drawn. An action may open another repository and
  // so clear gitSubmodules while the loop still holds a reference into it.
  std::function<void()> pressed;
  ImGui::BeginChild("##submodule-rows", ImVec2(0, 320), false, ImGuiWindowFlags_NoBackground);
  ListClipper clip;
  // The clipper needs the full count and the fixed step to size the scroll area: 10 submodules
  // take 420, though only the rows in view are built.
  clip.Begin(static_cast<int>(gitSubmodules.size()), kSubmoduleRow + kSubmoduleGap);
  while (clip.Step()) {
    for (int i = clip.DisplayStart; i < clip.DisplayEnd; ++i) {
      const model::Submodule& s = gitSubmodules[static_cast<size_t>(i)];
      // Every row has buttons with the same labels, so the path is pushed to keep their ImGui IDs
      // apart.
      ImGui::PushID(s.Path.c_str());
      const ImVec2 min = ImGui::GetCursorScreenPos();
      const float width = ImGui::GetContentRegionAvail().x;
      const ImVec2 max(min.x + width, min.y + kSubmoduleRow);
      ImDrawList* dl = ImGui::GetWindowDrawList();
      // The buttons from the right edge inwards; the path takes what they leave.
      const bool offerUpdate = submoduleOffersUpdate(s.Status), offerOpen = submoduleOffersOpen(s.Status);
      const std::string label = submoduleStatusLabel(s.Status);
      // Update from remote and remove are in every row; the other two add their width only when
      // the status offers them, so the sum must follow the same conditions as the drawing below.
      float buttons = ghostButtonWidth(remote) + ghostButtonWidth(remove) + 12;
      if (offerUpdate) buttons += ghostButtonWidth(update) + 6;
      if (offerOpen) buttons += ghostButtonWidth(open) + 6;
      const float badgeW = textSize(label, 10, Stack::Mono).x + 12;
      // For a row ending at 580 with 183 for buttons and 62 for the badge, the text ends at 580 -
      // 183 - 62 - 16 = 319.
      const float textRight = max.x - buttons - badgeW - 16;
      drawIcon(dl, "iconLayers", ImVec2(min.x + 2, min.y + (kSubmoduleRow - 14) / 2), 14, col(p.TextMuted));
      // The path is cut off here rather than running under the badge. In a narrow panel textRight
      // can fall left of the text, and the max keeps the rectangle from turning inside out.
      dl->PushClipRect(min, ImVec2(std::max(min.x + 24, textRight), max.y), true);
      drawTextAt(dl, ImVec2(min.x + 24, min.y + 4), s.Path, 12, p.Text);
      drawTextAt(dl, ImVec2(min.x + 24, min.y + 22), submoduleCommitLabel(s.SHA), 10, p.TextMuted, Stack::Mono);
      dl->PopClipRect();
      ImGui::SetCursorScreenPos(ImVec2(textRight + 8, min.y + (kSubmoduleRow - 18) / 2));
      badge(label);
      ImGui::SameLine(0, 8);
      // SameLine would keep the badge's height, 11 below the row's top. The buttons are taller and
      // start at 8, so only the x is kept.
      ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, min.y + (kSubmoduleRow - 24) / 2));
      // The actions capture this copy instead of the row, because they run after the loop and may
      // replace the list.
      const std::string path = s.Path;
      if (offerUpdate) {
        if (ghostButton(update, !submodulesBusy)) pressed = [this, path] { updateSubmodule(path); };
        ImGui::SameLine(0, 6);
      }
      if (offerOpen) {
        // Opening stays possible while busy, unlike the other three, which start or ask for a
        // change to the submodules.
        if (ghostButton(open)) pressed = [this, path] { openSubmodule(path); };
        ImGui::SameLine(0, 6);
      }
      if (ghostButton(remote, !submodulesBusy)) pressed = [this, path] { updateSubmoduleRemote(path); };
      ImGui::SameLine(0, 6);
      if (ghostButton(remove, !submodulesBusy)) pressed = [this, path] { requestRemoveSubmodule(path); };
      if (win->probing()) probeItem("submodule:" + s.Path, min, max);
      // Each row advances by exactly the clipper's step.
      ImGui::SetCursorScreenPos(min);
      // ImGui adds its item spacing after the Dummy, so it is taken off first: with a spacing of 4
      // the item is 38 high and the next row starts 42 lower.
      ImGui::Dummy(ImVec2(width, kSubmoduleRow + kSubmoduleGap - ImGui::GetStyle().ItemSpacing.y));
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
  // By now the child window is closed and the IDs are popped, so the action can't disturb ImGui's
  // stacks.
  if (pressed) pressed();
}

void SubmodulesPanel::submoduleFooter() {
  const bool none = gitSubmodules.empty();
  const std::string sync = locales::WorkbenchSubmoduleSync(), reveal = locales::WorkbenchRevealParent();
  const std::string remoteAll = locales::WorkbenchSubmoduleRemoteAll(), all = locales::WorkbenchUpdateSubmodules();
  const std::string close = locales::WorkbenchClose();
  std::function<void()> pressed;
  // With an empty list there is nothing to sync, reveal or update, so those buttons are off and
  // only close stays usable.
  if (ghostButton(sync, !submodulesBusy && !none)) pressed = [this] { syncSubmodules(); };
  ImGui::SameLine(0, 8);
  if (ghostButton(reveal, !none)) pressed = [this] { revealFirstSubmodule(); };
  const float right = ghostButtonWidth(remoteAll) + ghostButtonWidth(close) + 16 +
                      textSize(all, 11.5f, Stack::UI, Weight::Medium).x + 18 + 8;
  // The width is read on the next line: what the left buttons took comes off.
  const float left = ghostButtonWidth(sync) + 8 + ghostButtonWidth(reveal);
  // The gap pushes the second group to the right edge: 580 available, 150 on the left and 300 on
  // the right leave 130. It never falls below 8, so the groups don't touch in a narrow panel.
  ImGui::SameLine(0, std::max(8.f, ImGui::GetContentRegionAvail().x - left - right));
  // An empty path stands for all submodules here, whereas removal ignores one.
  if (ghostButton(remoteAll, !submodulesBusy && !none)) pressed = [this] { updateSubmoduleRemote(""); };
  ImGui::SameLine(0, 8);
  if (secondaryButton(all, true, false, !submodulesBusy && !none)) pressed = [this] { updateSubmodule(""); };
  ImGui::SameLine(0, 8);
  if (ghostButton(close))
    pressed = [this] {
      submodulesOpen = false;
      win->redraw();
    };
  if (pressed) pressed();
}

void SubmodulesPanel::submodulesModal() {
  if (!submodulesOpen) return;
  win->designModal(
      submodulesOpen, locales::WorkbenchSubmodules(),
      [this] {
        const designPalette& p = frame().pal;
        // The top row: the spinner on the left while busy, the refresh on the right.
        const float y = ImGui::GetCursorScreenPos().y;
        if (submodulesBusy) {
          const ImVec2 at = ImGui::GetCursorScreenPos();
          // Drawing the spinner doesn't move the cursor, so the refresh button can be placed on
          // the same y and the row keeps its height whether busy or not.
          spinner(ImVec2(at.x + 7, at.y + 12), 6, p.TextMuted);
        }
        ImGui::SetCursorScreenPos(
            ImVec2(ImGui::GetCursorScreenPos().x + std::max(0.f, ImGui::GetContentRegionAvail().x - 24), y));
        if (iconAction("iconRefresh", locales::WorkbenchRefresh(), false)) reloadSubmodules();
        // The text comes from failed adds, removals and syncs, which pass submodulesErr to finish.
        // Failed loads and updates go through reportError instead.
        if (!submodulesErr.empty()) {
          drawText(submodulesErr, 11, p.Danger, Stack::UI, Weight::Regular, ImGui::GetContentRegionAvail().x);
          ImGui::Dummy(ImVec2(0, 4));
        }
        submoduleRows();
        ImGui::Dummy(ImVec2(0, 8));

        drawText(locales::WorkbenchAddSubmodule(), 11, p.TextMuted, Stack::UI, Weight::Medium);
        textField("##submodule-url", gitSubmoduleURL, locales::WorkbenchSubmoduleURL(), -1, Stack::Mono, 11.5f,
                  !submodulesBusy);
        const std::string add = locales::WorkbenchAdd();
        const float addW = textSize(add, 11.5f, Stack::UI, Weight::Medium).x + 18;
        textField("##submodule-path", gitSubmodulePath, locales::WorkbenchSubmodulePath(),
                  std::max(80.f, ImGui::GetContentRegionAvail().x - 140 - addW - 16), Stack::Mono, 11.5f,
                  !submodulesBusy);
        ImGui::SameLine(0, 8);
        textField("##submodule-branch", gitSubmoduleBranch, locales::WorkbenchSubmoduleBranch(), 140, Stack::Mono,
                  11.5f, !submodulesBusy);
        ImGui::SameLine(0, 8);
        // The same two fields addSubmodule insists on, so the button is off in the cases it would
        // refuse.
        const bool ready = !base::IsBlank(gitSubmoduleURL) && !base::IsBlank(gitSubmodulePath);
        if (secondaryButton(add, true, false, !submodulesBusy && ready)) addSubmodule();
        ImGui::Dummy(ImVec2(0, 6));

        // The merge choice stays open while busy: it is read when an update starts.
        const std::string merge = locales::WorkbenchSubmoduleRemoteMerge();
        // The "###" suffix fixes the ID, so a translated label doesn't change which box ImGui
        // remembers.
        ImGui::Checkbox((merge + "###submodule-merge").c_str(), &gitSubmoduleRemoteMerge);
        probeItem(merge, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        drawText(locales::WorkbenchSubmoduleRemoteHint(), 9.5f, p.TextMuted, Stack::UI, Weight::Regular,
                 ImGui::GetContentRegionAvail().x);
        ImGui::Dummy(ImVec2(0, 8));
        submoduleFooter();
      },
      620, 0, "submodules");
}

// The confirmations raised here: their wording, and what each runs once confirmed.

ConfirmEntry SubmodulesPanel::confirmEntry(const RemoveSubmoduleConfirm& p) {
  // The path is copied into the action, since the payload may be gone when the user's answer runs
  // it. This first try doesn't force, so a dirty submodule leads to the second question.
  return confirmEntryOf("iconTrash", true, ConfirmUndo::Snapshot, locales::WorkbenchRemoveSubmoduleTitle(),
                        locales::WorkbenchRemoveSubmoduleMessage(p.Path), locales::WorkbenchRemoveSubmoduleNote(),
                        locales::WorkbenchRemove(), [this, path = p.Path] { removeSubmodule(path); });
}

ConfirmEntry SubmodulesPanel::confirmEntry(const ForceRemoveSubmoduleConfirm& p) {
  // The service's own account of what would be lost is shown as the note, and agreeing repeats the
  // removal with force.
  return confirmEntryOf("iconTrash", true, ConfirmUndo::Snapshot, locales::WorkbenchSubmoduleForceRemoveTitle(),
                        locales::WorkbenchSubmoduleForceRemoveMessage(p.Path), p.Loss,
                        locales::WorkbenchSubmoduleForceRemove(), [this, path = p.Path] { removeSubmodule(path, true); });
}

ConfirmEntry SubmodulesPanel::confirmEntry(const KeepSubmoduleCommitsConfirm& p) {
  // Agreeing runs the same update with keep set. The whole payload is copied into the action
  // because path, remote and merge are all needed.
  return confirmEntryOf("iconWarning", false, ConfirmUndo::Snapshot, locales::WorkbenchSubmoduleKeepCommitsTitle(),
                        locales::WorkbenchSubmoduleKeepCommitsMessage(), p.Loss,
                        locales::WorkbenchSubmoduleKeepCommits(),
                        [this, p] { updateSubmodulesWith(p.Path, p.Remote, p.Merge, true); });
}

ConfirmEntry SubmodulesPanel::confirmEntry(const AllowFileTransportConfirm& p) {
  // The question shows the URL, so the user sees which address the permission is for. It covers
  // this one add only: a later add from the form starts without it again.
  return confirmEntryOf("iconWarning", false, ConfirmUndo::NothingLost, locales::WorkbenchSubmoduleFileTransportTitle(),
                        locales::WorkbenchSubmoduleFileTransportMessage(p.URL),
                        locales::WorkbenchSubmoduleFileTransportNote(), locales::WorkbenchSubmoduleFileTransportAllow(),
                        [this, p] { addSubmoduleWith(p.URL, p.Path, p.Branch, true); });
}

void SubmodulesPanel::paletteCommands(PaletteSink& sink) {
  // Outside a repository neither command is listed.
  if (!sink.facts().inRepo) return;
  sink.addChanging(paletteSlot::UpdateSubmodules, locales::WorkbenchUpdateSubmodules(), "", "iconFolder",
                   [this] { updateSubmodules(); });
  sink.add(paletteSlot::Submodules, locales::WorkbenchSubmodules(), "", "iconFolder", [this] { openSubmodules(); });
}

}  // namespace fq::views
