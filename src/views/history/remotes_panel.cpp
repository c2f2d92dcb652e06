// The remotes panel: loading the shared remote list (parked for a repository
// no longer shown), filtering, the add-or-edit form, rename and delete, and
// the forge links of the preferred remote.
//
// Index:
//   [SECTION] Rules
//   [SECTION] Loading and actions
//   [SECTION] Links
//   [SECTION] Drawing
#include "views/history/remotes_panel.h"
#include "views/frame/shown_repo.h"

#include <algorithm>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/forge/pull_requests_face.h"
#include "views/frame/palette_command.h"
#include "views/sync/sync_face.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"

namespace fq::views {

// [SECTION] Rules

std::vector<int> filterRemoteIndexes(const std::vector<model::Remote>& remotes, std::string_view search) {
  // Search text is trimmed and lowered once, then compared as a plain substring. Only ASCII
  // letters fold, so " ORIGIN " finds "origin", while accented letters must match exactly.
  const std::string q = base::ToLowerASCII(base::TrimSpace(search));
  std::vector<int> out;
  for (size_t i = 0; i < remotes.size(); ++i) {
    const model::Remote& r = remotes[i];
    // An empty search keeps every remote; otherwise a match in the name or in either address is
    // enough.
    if (q.empty() || base::ToLowerASCII(r.Name).find(q) != std::string::npos ||
        base::ToLowerASCII(r.FetchURL).find(q) != std::string::npos ||
        base::ToLowerASCII(r.PushURL).find(q) != std::string::npos)
      out.push_back(static_cast<int>(i));
  }
  // Holds positions in the full list, in its order, not copies. With origin, fork and backup, a
  // search for "fork" gives {1}: row 0 on screen is remote 1, so a row number must go through this
  // list before it is used on the remotes.
  return out;
}

int clampRemoteSelection(int selected, size_t count) {
  return lowerToFiltered(selected, count);
}

// [SECTION] Loading and actions

void RemotesPanel::CloseForRepo() {
  // Drops what belongs to the repository being left. The busy flag is reset too, otherwise a
  // rename still running there would keep the form disabled for the next one. The loaded list and
  // the add form are not touched here.
  remotesOpen = false;
  remoteRenameOpen = false;
  remoteRenameBusy = false;
  remoteRenameFrom.clear();
  remoteRenameTo.clear();
}

void RemotesPanel::openRemotes() {
  // Opens at once with the list already held; the reload replaces it when it lands.
  remotesOpen = true;
  reloadRemotes();
  win->redraw();
}

void RemotesPanel::reloadRemotes() {
  auto git = win->svc().Sync;
  if (!win->repoReady() || !git) return;
  // The repository is fixed at request time. The answer may come after a switch, so the callback
  // compares this id with the one shown then.
  const std::string id = win->shownRepo().ID;
  win->background<std::vector<model::Remote>>(
      "git.remotes", {.quiet = true},
      [git, id](const ctx::Context& c) { return git->Remotes(c, id); },
      [this, id, read = win->shown().reading(Scope::Remotes)](Result<std::vector<model::Remote>> list) {
        // Called ahead of the early returns, so the read is reported as landed whether the list is
        // shown, parked or failed.
        const auto landed = win->shown().landed(read);
        // A list asked for by repository A and landing while B is shown goes into A's session
        // memory and leaves the panel alone. The same happens while a repository is opening. An
        // error in that case is dropped, as it concerns nothing on screen.
        if (id != win->shownRepo().ID || win->repoOpening()) {
          // The list still belongs to that repository's tab.
          if (list.ok()) win->patchSession(id, [&](repoSessionMemory& m) { m.Remotes = std::move(*list); });
          return;
        }
        if (!list.ok()) {
          // The previous list stays in place when a reload fails.
          win->reportError(list.error());
          return;
        }
        gitRemotes = std::move(*list);
        // Has to follow the assignment: the old row number may lie past the end of a shorter new
        // list.
        gitRemoteSelected = clampRemoteSelection(gitRemoteSelected, gitRemotes.size());
      });
}

std::optional<model::Remote> RemotesPanel::selectedRemote() const {
  // Filtered again on each call, so the answer fits the current list and search text without a
  // cache to keep in step.
  const std::vector<int> idx = filteredRemoteIndexes();
  // A negative row means no selection. A row past the filtered end is possible too, since a reload
  // bounds it by the full list, and it also counts as none.
  if (gitRemoteSelected < 0 || gitRemoteSelected >= static_cast<int>(idx.size())) return std::nullopt;
  // Two steps: row to position, then position to remote. The caller gets a copy, which a later
  // reload does not change.
  return gitRemotes[static_cast<size_t>(idx[static_cast<size_t>(gitRemoteSelected)])];
}

void RemotesPanel::remoteSearchChanged() {
  // The row number counts filtered rows, so it has to be bounded again whenever the search changes
  // their number.
  gitRemoteSelected = lowerToFiltered(gitRemoteSelected, filteredRemoteIndexes().size());
}

void RemotesPanel::remoteRowChosen() {
  const std::optional<model::Remote> r = selectedRemote();
  if (!r) return;
  // Copies the chosen remote into the form, so saving edits it under its own name. The form has
  // one address, filled from the fetch address.
  gitRemoteName = r->Name;
  gitRemoteURL = r->FetchURL;
}

void RemotesPanel::saveRemote() {
  auto git = win->svc().Sync;
  if (!win->repoReady() || !git) return;
  const std::string name = base::TrimSpaceCopy(gitRemoteName), url = base::TrimSpaceCopy(gitRemoteURL);
  // Checked before anything is sent. Both fields keep what was typed, so the user can complete
  // them.
  if (name.empty() || url.empty()) {
    win->reportError(apperr::New(apperr::Kind::Validation, "git.remote", "missing name or url"));
    win->redraw();
    return;
  }
  // The last field tells the service to add or change; deleteRemote sends the same request with
  // true to remove.
  model::RemoteRequest req{win->shownRepo().ID, name, url, false};
  win->background(
      "git.remote.save", {}, [git, req](const ctx::Context& c) -> Err { return git->Remote(c, req); },
      [this](Err err) {
        if (err) {
          win->reportError(err);
          return;
        }
        // Cleared only on success, so a failed save leaves the form as typed. The name stays for
        // the next edit.
        gitRemoteURL.clear();
        reloadRemotes();
        win->shown().refresh();
      });
}

void RemotesPanel::requestDeleteRemote(const std::string& name) {
  const std::string n = base::TrimSpaceCopy(name);
  if (!win->repoReady() || n.empty()) return;
  // Only asks. The removal runs from the entry that confirmEntry builds, once the user agrees.
  win->requestConfirm(DeleteRemoteConfirm{n});
  win->redraw();
}

void RemotesPanel::deleteRemote(const std::string& name) {
  auto git = win->svc().Sync;
  const std::string n = base::TrimSpaceCopy(name);
  // Checks everything again although the request already did: the repository or the service may
  // have gone while the question was open.
  if (!win->repoReady() || !git || n.empty()) return;
  model::RemoteRequest req{win->shownRepo().ID, n, "", true};
  auto changes = win->svc().Changes;
  win->background<model::Snapshot>(
      "git.remote.delete", {},
      [git, changes, req](const ctx::Context& c) -> Result<model::Snapshot> {
        // Order matters: the snapshot is looked up after the removal succeeded, and an error here
        // skips the lookup, so a failed removal reports its own reason.
        if (Err e = git->Remote(c, req)) return e;
        return ports::NewestSnapshotOf(changes.get(), req.RepoID, "remove-remote", req.Name);
      },
      [this, repoID = req.RepoID](Result<model::Snapshot> snap) {
        if (!snap.ok()) {
          win->reportError(snap.error());
          return;
        }
        // An empty ID means no snapshot was found; the removal still succeeded and the list still
        // reloads. A snapshot of a repository no longer shown is not kept, as it would be offered
        // in the wrong one.
        if (!snap->ID.empty() && repoID == win->shownRepo().ID) win->shown().keepSnapshot(*snap);
        reloadRemotes();
      });
}

void RemotesPanel::openRemoteRename() {
  const std::optional<model::Remote> r = selectedRemote();
  if (!r || !win->repoReady()) return;
  // Both names start as the current one: the first stays as the key of the remote to rename, the
  // second is what the field edits.
  remoteRenameFrom = remoteRenameTo = r->Name;
  remoteRenameBusy = false;
  remoteRenameOpen = true;
  win->redraw();
}

void RemotesPanel::saveRemoteRename() {
  auto git = win->svc().Sync;
  // The field and the button can both submit, so a second try during a running rename is ignored
  // here.
  if (remoteRenameBusy || !win->repoReady() || !git) return;
  const std::string from = base::TrimSpaceCopy(remoteRenameFrom), to = base::TrimSpaceCopy(remoteRenameTo);
  if (from.empty() || to.empty()) {
    win->reportError(apperr::New(apperr::Kind::Validation, "git.remote.rename", "remote names are required"));
    win->redraw();
    return;
  }
  // Set after the name check, so a blank name cannot leave the form locked, and before the task
  // starts, so a second submit finds it set.
  remoteRenameBusy = true;
  const std::string id = win->shownRepo().ID;
  win->background(
      "git.remote.rename", {.repo = id},
      [git, id, from, to](const ctx::Context& c) -> Err { return git->RenameRemote(c, id, from, to); },
      [this, id, from, to](Err err) {
        // Handles the error, the busy flag, the toast and the reloads in one call. When it returns
        // false the rest is skipped, so after a failure the dialog keeps its names for another
        // try.
        if (!win->shown().finish(err, {.repo = id,
                                       .busy = &remoteRenameBusy,
                                       .toast = locales::WorkbenchRenameRemoteDone(from, to),
                                       .refresh = Scope::Status | Scope::Remotes}))
          return;
        remoteRenameOpen = false;
        remoteRenameFrom.clear();
        remoteRenameTo.clear();
        // The add form may still hold the old name, and saving it would address a remote that no
        // longer has it.
        gitRemoteName.clear();
      });
}

void RemotesPanel::openSelectedRemoteInBrowser() {
  const std::optional<model::Remote> r = selectedRemote();
  // Empty when nothing is selected or the address has no web page. Then nothing happens, without
  // the toast that openBrowserLink shows.
  const std::string url = r ? browserURLForRemote(r->FetchURL) : "";
  if (url.empty()) return;
  // The window may have no host; the link is then skipped without an error.
  if (ports::Host* h = win->windowHost())
    if (Err err = h->OpenURL(url)) win->reportError(err);
  win->redraw();
}

// [SECTION] Links

std::string RemotesPanel::preferredRemoteFetchURL() const {
  // The current branch's upstream takes part in the choice, so links can follow the remote that
  // branch tracks.
  return preferredRemoteFetchURLIn(gitRemotes, win->shown().status().Upstream);
}

void RemotesPanel::openBrowserLink(const std::string& url) {
  // An empty link is how the URL builders say that no page can be made, so the commit, branch and
  // pull request actions need no check of their own.
  if (url.empty()) {
    win->ShowToast(locales::WorkbenchOpenCommitMissing());
    return;
  }
  // The host opens http and https addresses only, with an argument vector.
  if (ports::Host* h = win->windowHost())
    if (Err err = h->OpenURL(url)) win->reportError(err);
  win->redraw();
}

void RemotesPanel::copyBrowserLink(const std::string& url) {
  if (url.empty()) {
    win->ShowToast(locales::WorkbenchOpenCommitMissing());
    return;
  }
  win->copyToClipboard(url);
}

void RemotesPanel::copyCommitLink(const std::string& commit) {
  // This and the four actions after it share one path: the preferred remote's fetch address gives
  // the link, and the shared copy or open step deals with an empty one.
  copyBrowserLink(commitBrowserURL(preferredRemoteFetchURL(), commit));
}
void RemotesPanel::openCommitOnRemote(const std::string& commit) {
  openBrowserLink(commitBrowserURL(preferredRemoteFetchURL(), commit));
}
void RemotesPanel::copyBranchLink(const std::string& branch) {
  copyBrowserLink(branchBrowserURL(preferredRemoteFetchURL(), branch));
}
void RemotesPanel::openBranchOnRemote(const std::string& branch) {
  openBrowserLink(branchBrowserURL(preferredRemoteFetchURL(), branch));
}
void RemotesPanel::openPullRequestForBranch(const std::string& branch) {
  openBrowserLink(pullRequestURL(preferredRemoteFetchURL(), branch));
}

// [SECTION] Drawing

void RemotesPanel::remotesModal() {
  if (!remotesOpen) return;
  win->designModal(
      remotesOpen, locales::WorkbenchRemotes(),
      [this] {
        const designPalette& p = frame().pal;
        // The form: name, address, save.
        const std::string save = locales::WorkbenchSaveRemote();
        textField("##remote-name", gitRemoteName, locales::WorkbenchRemoteName(), 160, Stack::UI, 12);
        ImGui::SameLine(0, 8);
        // Measured before the address field is drawn, so that field can take what remains. With
        // 400 px left and a 70 px button it gets 400 - 70 - 8 = 322, and never less than 80.
        const float saveW = ghostButtonWidth(save);
        textField("##remote-url", gitRemoteURL, locales::WorkbenchRemoteURL(),
                  std::max(80.f, ImGui::GetContentRegionAvail().x - saveW - 8), Stack::Mono, 11);
        ImGui::SameLine(0, 8);
        if (ghostButton(save)) saveRemote();
        ImGui::Dummy(ImVec2(0, 4));
        if (!gitRemotes.empty())
          queueSearchField(gitRemoteSearch, locales::WorkbenchRemoteSearchPlaceholder(),
                           [this] { remoteSearchChanged(); }, {});
        // Taken after the search field is drawn, so the rows follow a search changed in this same
        // frame. The two texts below tell a repository without remotes from a search without
        // matches.
        const std::vector<int> idx = filteredRemoteIndexes();
        if (gitRemotes.empty()) {
          drawText(locales::WorkbenchNoRemotes(), 11.5f, p.TextMuted);
        } else if (idx.empty()) {
          drawText(locales::WorkbenchRemoteSearchEmpty(), 11.5f, p.TextMuted);
        } else {
          SelectListRows rows;
          rows.count = idx.size();
          // Rows are identified by remote name, not by position, which changes with the search. An
          // index past the end gets its number as key instead of reading outside the list.
          // Capturing idx by reference works because it outlives the selectList call.
          rows.key = [this, &idx](size_t i) { return i < idx.size() ? gitRemotes[static_cast<size_t>(idx[i])].Name : std::to_string(i); };
          rows.label = rows.key;
          SelectListOptions opts;
          opts.rowHeight = 40;
          opts.size = ImVec2(0, 200);
          // Changes the selection style and hands back the function that undoes it, which has to
          // run right after the list so that later widgets keep theirs.
          const std::function<void()> restore = softSelection();
          const SelectListResult res = selectList(
              "##remote-list", SelectListBinding{&gitRemoteSelected, &gitRemoteChosen, &gitRemoteAnchor}, rows, opts, [&](const SelectListRow& r) {
                const model::Remote& rm = gitRemotes[static_cast<size_t>(idx[r.index])];
                const designPalette& pal = frame().pal;
                ImDrawList* dl = ImGui::GetWindowDrawList();
                rowBackground(dl, r.min, r.max, r.selected, r.hovered, 6);
                // Keeps a long name or address inside its row. The pop below must match it, or the
                // clip would stay on for what is drawn next.
                dl->PushClipRect(r.min, r.max, true);
                drawTextAt(dl, ImVec2(r.min.x + 10, r.min.y + 5), rm.Name, 12.5f, pal.Text, Stack::UI, Weight::Bold);
                drawTextAt(dl, ImVec2(r.min.x + 10, r.min.y + 22), rm.FetchURL, 10, pal.TextMuted, Stack::Mono);
                dl->PopClipRect();
                // The address may be cut off by the clip, so hovering shows it in full.
                if (r.hovered) listRowTooltip(rm.FetchURL);
                if (win->probing()) probeItem("remote:" + rm.Name, r.min, r.max);
              });
          restore();
          // Only on a change: filling the form in every frame would overwrite what the user is
          // typing there.
          if (res.selectionChanged) remoteRowChosen();
        }
        ImGui::Dummy(ImVec2(0, 6));
        // Read after the list, so a row clicked in this frame already decides which buttons are
        // enabled.
        const std::optional<model::Remote> sel = selectedRemote();
        const bool chosen = sel.has_value();
        // The order protects the access: sel is read only when something is chosen.
        const bool browsable = chosen && !browserURLForRemote(sel->FetchURL).empty();
        // Copied for the delete button, so its action names the remote chosen when the button was
        // drawn.
        const std::string name = chosen ? sel->Name : "";
        // Fetching tags needs only some remote to exist, while prune, rename and delete need a
        // chosen one, and opening also needs an address with a web page.
        flowButtons({
            {locales::WorkbenchFetchTags(), !gitRemotes.empty(), [this] { syncFace->fetchTags(); }},
            {locales::WorkbenchPruneRemote(), chosen, [this] { syncFace->pruneRemote(); }},
            {locales::WorkbenchOpenRemote(), browsable, [this] { openSelectedRemoteInBrowser(); }},
            {locales::WorkbenchRenameRemote(), chosen, [this] { openRemoteRename(); }},
            {locales::WorkbenchDeleteRemote(), chosen, [this, name] { requestDeleteRemote(name); }},
            {locales::WorkbenchClose(), true, [this] {
               remotesOpen = false;
               win->redraw();
             }},
        });
      },
      680, 0, "remotes");
}

void RemotesPanel::remoteRenameModal() {
  if (!remoteRenameOpen) return;
  win->designModal(
      remoteRenameOpen, locales::WorkbenchRenameRemoteTitle(),
      [this] {
        const designPalette& p = frame().pal;
        drawText(locales::WorkbenchRenameRemoteHint(remoteRenameFrom), 10.5f, p.TextMuted, Stack::UI,
                 Weight::Regular, ImGui::GetContentRegionAvail().x);
        ImGui::Dummy(ImVec2(0, 6));
        // A true result saves, so the field can submit without the button. The last argument is
        // true only in the frame the window appears.
        if (textField("##remote-rename", remoteRenameTo, locales::WorkbenchRenameRemotePlaceholder(), -1, Stack::Mono,
                      11.5f, true, ImGui::IsWindowAppearing()))
          saveRemoteRename();
        ImGui::Dummy(ImVec2(0, 8));
        const std::string cancel = locales::ActionCancel(), action = locales::WorkbenchRenameRemoteAction();
        const float w = ImGui::GetContentRegionAvail().x;
        // Pushes the buttons to the right edge with an empty spacer: with 420 px available and 158
        // px of buttons and gap it is 262 wide. It stops at 0 when the buttons need more room.
        const float buttons = ghostButtonWidth(cancel) + 8 + primaryButtonWidth(action);
        ImGui::Dummy(ImVec2(std::max(0.f, w - buttons), 1));
        ImGui::SameLine(0, 0);
        // Disabled during a rename, whose result closes the dialog or leaves it open to show the
        // names again.
        if (ghostButton(cancel, !remoteRenameBusy)) {
          remoteRenameOpen = false;
          remoteRenameFrom.clear();
          remoteRenameTo.clear();
        }
        ImGui::SameLine(0, 8);
        if (primaryActionButton(action, remoteRenameBusy, !base::IsBlank(remoteRenameTo))) saveRemoteRename();
      },
      460, 0, "remoteRename");
  // The modal's own close button empties the names as Cancel does.
  if (!remoteRenameOpen && !remoteRenameBusy) {
    remoteRenameFrom.clear();
    remoteRenameTo.clear();
  }
}

// The confirmations raised here: their wording, and what each runs once confirmed.

ConfirmEntry RemotesPanel::confirmEntry(const DeleteRemoteConfirm& p) {
  std::string upstream = base::TrimSpaceCopy(win->shown().status().Upstream);
  std::string note = locales::WorkbenchDeleteRemoteRefsNote();
  // The slash matters: deleting "origin" adds the note for upstream "origin/main" but not for
  // "origin-old/main".
  if (base::HasPrefix(upstream, p.Remote + "/")) note += " " + locales::WorkbenchDeleteRemoteUpstreamNote(upstream);
  // Marked as dangerous, with a snapshot as its way back, matching the one deleteRemote looks up.
  // The action holds its own copy of the name, so it does not depend on the payload living on.
  return confirmEntryOf("iconTrash", true, ConfirmUndo::Snapshot, locales::WorkbenchDeleteRemoteTitle(),
                        locales::WorkbenchDeleteRemoteMessage(p.Remote), note, locales::WorkbenchDeleteRemote(),
                        [this, r = p.Remote] { deleteRemote(r); });
}

void RemotesPanel::paletteCommands(PaletteSink& sink) {
  // Offered only inside a repository, since there is no remote list to load without one.
  if (sink.facts().inRepo)
    sink.add(paletteSlot::Remotes, locales::WorkbenchRemotes(), "", "iconBranch", [this] { openRemotes(); });
}

}  // namespace fq::views
