// The tags panel: loading and filtering the tags, the create form, the
// single and multi-delete, rename and verification with their stale-result
// rules, release notes, pushes through the preflight, remote deletion and
// the forge link, and the two modals.
//
// Index:
//   [SECTION] Rules
//   [SECTION] Loading
//   [SECTION] Actions
//   [SECTION] Drawing
#include "views/history/tags_panel.h"
#include "views/frame/shown_repo.h"

#include <algorithm>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/frame/each.h"
#include "views/forge/pull_requests_face.h"
#include "views/ui/format.h"
#include "views/history/history_pane.h"
#include "views/frame/palette_command.h"
#include "views/sync/push_preflight_face.h"
#include "views/history/remotes_panel.h"
#include "views/ui/dialog_keys.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"
#include "views/ui/popup.h"

namespace fq::views {

namespace {

// The taller detail card: the room the dialog keeps for either card.
constexpr float kTagCardTall = 152;

}  // namespace

// [SECTION] Rules

std::vector<int> filterTagIndexes(const std::vector<model::Tag>& tags, std::string_view search) {
  // The filter is trimmed and lowered once for the whole list. Lowering covers ASCII only, so
  // other letters match only in the case they were typed in. For example " V1 " finds both "v1.0"
  // and "rev1", and a blank filter passes each tag.
  const std::string q = base::ToLowerASCII(base::TrimSpace(search));
  std::vector<int> out;
  out.reserve(tags.size());
  for (size_t i = 0; i < tags.size(); ++i)
    if (q.empty() || base::ToLowerASCII(tags[i].Name).find(q) != std::string::npos) out.push_back(static_cast<int>(i));
  return out;
}

// The names come back in the list's order, not the set's, and a chosen name that is no longer in
// the list is left out. With tags v2, v1 and the chosen set {old, v1, v2} the result is v2, v1.
std::vector<std::string> chosenTagNames(const std::vector<model::Tag>& tags, const std::set<std::string>& chosen) {
  std::vector<std::string> out;
  if (chosen.empty()) return out;
  for (const model::Tag& t : tags)
    if (chosen.count(t.Name)) out.push_back(t.Name);
  return out;
}

// Keeps the choice while a remote of that name exists and otherwise falls back to the first one:
// "fork" against origin and backup becomes "origin". With no remotes the choice ends up empty,
// which is what the callers test before they push or delete.
void keepTagRemote(std::string& remote, const std::vector<model::Remote>& remotes) {
  if (remotes.empty()) {
    remote.clear();
    return;
  }
  for (const model::Remote& r : remotes)
    if (r.Name == remote) return;
  remote = remotes.front().Name;
}

// Only the exact letters G, B and N have their own wording. Any other status reads as unknown, so
// an unexpected one is never shown as a good signature.
std::string tagVerifyLabel(const model::TagVerification& v) {
  if (v.Status == "G") return locales::WorkbenchTagSignatureGood();
  if (v.Status == "B") return locales::WorkbenchTagSignatureBad();
  if (v.Status == "N") return locales::WorkbenchTagSignatureNone();
  return locales::WorkbenchTagSignatureUnknown();
}

// [SECTION] Loading

void TagsPanel::CloseForRepo() {
  // The rename's busy flag is reset here along with its dialog, because a result for the
  // repository just left must not be relied on to clear it. A flag left set would block
  // saveTagRename() in the next repository. The loaded tags, the filter and the remote choice are
  // not touched.
  tagsOpen = tagRenameOpen = tagRenameBusy = false;
  tagRenameFrom.clear();
  tagRenameTo.clear();
  gitTagError.clear();
  tagRenameError.clear();
  gitTagTarget.clear();
  // The chosen set holds names, and the next repository may well have tags with the same names;
  // left in place they would be offered for deletion there.
  gitTagSelection.clear();
  gitTagAnchor = -1;
  gitTagName.clear();
  gitTagMessage.clear();
  gitTagAnnotate = gitTagSign = false;
  tagVerifyName.clear();
  // verifySelectedTag() refuses to start while this is set, so it must not outlive the repository
  // whose tag was being verified.
  tagVerifyBusy = false;
  tagVerify = {};
}

// Fills the create form's target and opens the dialog at once, on the tags held so far. The
// remotes are read as well, because the push, remote deletion and link buttons depend on them.
void TagsPanel::openTagsAt(const std::string& commit) {
  gitTagTarget = base::TrimSpaceCopy(commit);
  tagsOpen = true;
  reloadTags();
  remotesFace->reloadRemotes();
  win->redraw();
}

// Tags label the history's rows, which do not move with HEAD: the lists that
// show refs are read again with the tag list.
void TagsPanel::tagsChanged() {
  reloadTags();
  historyFace->reloadRefViews();
}

void TagsPanel::reloadTags() {
  // The task captures its own copies of the service handle and the repository id, since the shown
  // repository may change before it runs.
  auto git = win->svc().History;
  if (!win->repoReady() || !git) return;
  const std::string id = win->shownRepo().ID;
  // Another repository's tags would be acted on as this one's.
  win->background<std::vector<model::Tag>>(
      "git.tags", {.quiet = true, .repo = id}, [git, id](const ctx::Context& c) { return git->Tags(c, id); },
      [this, read = win->shown().reading(Scope::Tags)](Result<std::vector<model::Tag>> tags) {
        // Taken before the result is looked at, so the read counts as landed whether it failed or
        // not. A failure then leaves the old list in place.
        const auto landed = win->shown().landed(read);
        if (!tags.ok()) {
          win->reportError(tags.error());
          return;
        }
        tagsLoaded(std::move(*tags));
      });
}

// The order matters: the list and its revision change first, then the row is lowered against the
// filtered rows, which are worked out anew for that revision.
void TagsPanel::tagsLoaded(std::vector<model::Tag> tags) {
  gitTags = std::move(tags);
  // The filtered rows are cached by revision, count and filter. Without this step five tags
  // replaced by five others under the same filter would keep the old indexes.
  ++tagsRev_;
  gitTagSelection.clear();
  gitTagAnchor = -1;
  gitTagSelected = lowerToFiltered(gitTagSelected, filteredTagIndexes().size());
}

// Runs the filter again only when the revision, the number of tags or the filter text has changed,
// so drawing code can call it each frame. Whoever changes gitTags must raise tagsRev_ too. The
// reference is to the cached rows, so don't hold it across a reload or a filter change.
const std::vector<int>& TagsPanel::filteredTagIndexes() {
  return shown_.get(tagsRev_, gitTags.size(), gitTagSearch, [this] { return filterTagIndexes(gitTags, gitTagSearch); });
}

// Null when the selection names no filtered row. The pointer leads into gitTags and is stale once
// tagsLoaded() replaces the list, so tasks and confirmations copy the name instead.
const model::Tag* TagsPanel::selectedTag() {
  return FilteredRows::pick(gitTags, filteredTagIndexes(), gitTagSelected);
}

void TagsPanel::tagSearchChanged() {
  // The filter text is part of the cache key, so asking for the rows here already applies the new
  // filter; the tags need not be read again.
  gitTagSelected = lowerToFiltered(gitTagSelected, filteredTagIndexes().size());
}

// [SECTION] Actions

std::string TagsPanel::tagNameProblem(const std::string& name, const std::string& current) const {
  // A name counts as taken when a loaded tag has exactly that name, case included. The whole list
  // is searched, so a tag hidden by the filter still counts. A tag made elsewhere since the last
  // load is not seen here and is left for git to refuse.
  return newRefNameProblem("refs/tags/", name, current, locales::WorkbenchRefKindTag(), [this](const std::string& n) {
    return std::any_of(gitTags.begin(), gitTags.end(), [&](const model::Tag& t) { return t.Name == n; });
  });
}

// Checks the form, then sends a copy of it, so typing while the task runs does not alter the tag
// being made. The outcome comes back to the form: a refusal as gitTagError under the name, a
// success by emptying the fields.
void TagsPanel::createTag() {
  auto git = win->svc().History;
  if (!win->repoReady() || !git) return;
  const std::string name = base::TrimSpaceCopy(gitTagName);
  // The form keeps the name, and says why, for the user to correct it.
  gitTagError = tagNameProblem(name);
  // The blank name is tested apart from the name rules, so it stops here whatever they say of it.
  if (name.empty() || !gitTagError.empty()) {
    win->redraw();
    return;
  }
  model::TagRequest req;
  req.RepoID = win->shownRepo().ID;
  req.Name = name;
  req.Target = base::TrimSpaceCopy(gitTagTarget);
  req.Message = gitTagMessage;
  req.Annotated = gitTagAnnotate;
  req.Sign = gitTagSign;
  win->background(
      "git.tag.create", {}, [git, req](const ctx::Context& c) -> Err { return git->Tag(c, req); },
      [this](Err err) {
        // Returning here leaves the name, message and target filled in, ready for another try.
        if (err) {
          gitTagError = errorText(err);
          return;
        }
        gitTagName.clear();
        gitTagMessage.clear();
        gitTagTarget.clear();
        // A signature needs the key again for every tag; the annotation is a habit.
        gitTagSign = false;
        tagsChanged();
      });
}

// Only raises the confirmation; deleteTag() runs from the entry's action once the user agrees. A
// blank name asks nothing.
void TagsPanel::requestDeleteTag(const std::string& name) {
  const std::string n = base::TrimSpaceCopy(name);
  if (n.empty()) return;
  win->requestConfirm(DeleteTagConfirm{n});
  win->redraw();
}

void TagsPanel::deleteTag(const std::string& name) {
  auto git = win->svc().History;
  auto changes = win->svc().Changes;
  const std::string n = base::TrimSpaceCopy(name);
  if (!win->repoReady() || !git || n.empty()) return;
  model::TagRequest req;
  req.RepoID = win->shownRepo().ID;
  req.Name = n;
  req.Delete = true;
  // The delete and the search for its undo snapshot share one task, so the search runs straight
  // after the delete and the callback gets both outcomes as one result.
  win->background<model::Snapshot>(
      "git.tag.delete", {},
      [git, changes, req](const ctx::Context& c) -> Result<model::Snapshot> {
        // A failed delete returns at once; looking on could find the snapshot of an earlier
        // deletion of the same name.
        if (Err e = git->Tag(c, req)) return e;
        return ports::NewestSnapshotOf(changes.get(), req.RepoID, "delete-tag", req.Name);
      },
      [this, repoID = req.RepoID](Result<model::Snapshot> snap) {
        if (!snap.ok()) {
          win->reportError(snap.error());
          return;
        }
        // An empty ID means no snapshot was found. The snapshot is kept only if its own repository
        // is still shown, since another one could not be restored from it.
        if (!snap->ID.empty() && repoID == win->shownRepo().ID) win->shown().keepSnapshot(*snap);
        tagsChanged();
      });
}

void TagsPanel::requestDeleteTags(const std::vector<std::string>& names) {
  // This confirmation is for several tags; a single one has requestDeleteTag() with its own
  // wording.
  if (names.size() < 2) return;
  win->requestConfirm(DeleteTagsConfirm{names});
  win->redraw();
}

// Deletes the names one by one in a single task, so the list is reloaded and the outcome reported
// once for the lot.
void TagsPanel::deleteTags(const std::vector<std::string>& names) {
  auto git = win->svc().History;
  if (!win->repoReady() || !git || names.empty()) return;
  const std::string id = win->shownRepo().ID;
  auto changes = win->svc().Changes;
  // Carries both parts of the outcome from the task to the callback: how many went with the first
  // error, and the snapshot to offer.
  struct Deleted {
    EachOutcome outcome;
    model::Snapshot last;  // the undo notice offers the last tag deleted
  };
  win->background<Deleted>(
      "git.tag.delete-many", {},
      [git, changes, id, names](const ctx::Context& c) -> Result<Deleted> {
        Deleted out;
        // Set only after a successful delete. If v1 and v2 go and v3 is refused, this stays at v2,
        // the last tag that has something to undo.
        std::string last;
        out.outcome = forEachItem(names, [&](const std::string& n) {
          model::TagRequest req;
          req.RepoID = id;
          req.Name = n;
          req.Delete = true;
          Err e = git->Tag(c, req);
          if (!e) last = n;
          return e;
        });
        // Looked up once, after the loop, because only one undo is offered; with nothing deleted
        // there is nothing to look for.
        if (!last.empty()) out.last = ports::NewestSnapshotOf(changes.get(), id, "delete-tag", last);
        return out;
      },
      [this, id](Result<Deleted> done) {
        // The chosen set, the toast and the undo offer would all land in the wrong repository
        // after a switch, so the result is dropped whole.
        if (id != win->shownRepo().ID) return;
        gitTagSelection.clear();
        gitTagAnchor = -1;
        // A task that failed as a whole becomes an outcome of none done plus its error, so the
        // lines below serve both cases.
        const EachOutcome d = done.ok() ? done->outcome : EachOutcome{0, done.error()};
        if (done.ok() && !done->last.ID.empty()) win->shown().keepSnapshot(done->last);
        // A partial success is told as well: with three names and one refused, the toast says 2
        // and the refusal is reported after it.
        if (d.done > 0) win->ShowToast(locales::WorkbenchDeleteTagsDone(std::to_string(d.done)));
        reportEachOutcome(*win, d.first, d.done);
        tagsChanged();
        win->shown().refresh();
      });
}

void TagsPanel::openTagRename() {
  const model::Tag* t = selectedTag();
  if (!t || !win->repoReady()) return;
  // The old name is copied because the selection may move or the list reload while the dialog is
  // open. The new name starts out equal to it, so the user edits instead of retyping.
  tagRenameFrom = tagRenameTo = t->Name;
  tagRenameError.clear();
  tagRenameBusy = false;
  tagRenameOpen = true;
  win->redraw();
}

// Runs from both the Enter key and the button of the dialog, so the busy test is what keeps a
// second rename from starting while the first is under way.
void TagsPanel::saveTagRename() {
  auto git = win->svc().History;
  if (tagRenameBusy || !win->repoReady() || !git) return;
  // The task and its callback use these copies, since the dialog's fields can still be edited
  // while the rename runs.
  const std::string from = base::TrimSpaceCopy(tagRenameFrom), to = base::TrimSpaceCopy(tagRenameTo);
  tagRenameError = tagNameProblem(to, from);
  if (from.empty() || to.empty() || !tagRenameError.empty()) {
    win->redraw();
    return;
  }
  tagRenameBusy = true;
  const std::string id = win->shownRepo().ID;
  win->background(
      "git.tag.rename", {},
      [git, id, from, to](const ctx::Context& c) -> Err { return git->RenameTag(c, id, from, to); },
      [this, id, from, to](Err err) {
        // The dialog says a refusal under the name.
        if (!win->shown().finish(err, {.repo = id,
                                       .busy = &tagRenameBusy,
                                       .panel = &tagRenameError,
                                       .banner = false,
                                       .toast = locales::WorkbenchTagRenamed(from, to),
                                       .refresh = Scope::Status}))
          return;
        // Reached only when finish() accepts the result. A refusal leaves the dialog open with the
        // typed name, and its text goes to tagRenameError.
        tagRenameOpen = false;
        tagRenameFrom.clear();
        tagRenameTo.clear();
        tagsChanged();
      });
}

// Verifies the current row, one tag at a time. The result is shown by tagsModal() under the list.
void TagsPanel::verifySelectedTag() {
  auto git = win->svc().History;
  const model::Tag* t = selectedTag();
  if (!t || tagVerifyBusy || !win->repoReady() || !git) return;
  const std::string name = t->Name, id = win->shownRepo().ID;
  // Kept apart from the selection, so the result stays labelled with the tag it belongs to after
  // the user moves to another row.
  tagVerifyName = name;
  // Clears the previous result first, or it would be drawn beside the new tag's name until the
  // answer arrives.
  tagVerify = {};
  tagVerifyBusy = true;
  win->background<model::TagVerification>(
      "git.tag.verify", {}, [git, id, name](const ctx::Context& c) { return git->VerifyTag(c, id, name); },
      [this, id](Result<model::TagVerification> v) {
        // The value may be read only past this line, because a failed result holds none.
        if (!win->shown().finish(v.error(), {.repo = id, .busy = &tagVerifyBusy})) return;
        tagVerify = std::move(*v);
      });
}

void TagsPanel::copyReleaseNotes() {
  auto git = win->svc().History;
  if (!win->repoReady() || !git) return;
  const model::Tag* t = selectedTag();
  // Notes can be had without a chosen tag: they are then made for HEAD, which is also the name the
  // toast gives.
  const std::string rev = t ? t->Name : "HEAD", id = win->shownRepo().ID;
  win->background<std::string>(
      "git.release-notes", {.repo = id},
      [git, id, rev](const ctx::Context& c) { return git->ReleaseNotes(c, id, rev); },
      [this, rev](Result<std::string> notes) {
        if (!notes.ok()) {
          win->reportError(notes.error());
          return;
        }
        // With nothing to copy the clipboard is left as it was, and the toast says so.
        if (notes->empty()) {
          win->ShowToast(locales::WorkbenchReleaseNotesEmpty());
          return;
        }
        if (ports::Host* h = win->windowHost()) h->Copy(*notes);
        win->ShowToast(locales::WorkbenchReleaseNotesCopied(rev));
      });
}

// Pushes nothing itself: it names the tag and the remote and hands them to the push preflight,
// which takes over from there.
void TagsPanel::pushSelectedTag() {
  const model::Tag* t = selectedTag();
  if (!win->repoReady() || !t) return;
  // The remote list may have been reloaded since the choice was made, so the choice is checked
  // again right before use.
  keepTagRemote(gitTagRemote, remotesFace->shownRemotes());
  if (gitTagRemote.empty()) {
    win->setBanner(locales::WorkbenchNoRemotes(), "");
    win->redraw();
    return;
  }
  model::SyncRequest req;
  req.RepoID = win->shownRepo().ID;
  // The kind "tag" carries the tag's name; pushAllTags() sends the kind "tags" with the name left
  // empty.
  pushPreflightFace->startPushPreflightTarget(req.RepoID, req, model::PushTarget{"tag", gitTagRemote, "", t->Name});
}

// Needs no chosen row and takes no notice of the filter or the chosen set, since the target names
// no single tag.
void TagsPanel::pushAllTags() {
  if (!win->repoReady()) return;
  keepTagRemote(gitTagRemote, remotesFace->shownRemotes());
  if (gitTagRemote.empty()) {
    win->setBanner(locales::WorkbenchNoRemotes(), "");
    win->redraw();
    return;
  }
  model::SyncRequest req;
  req.RepoID = win->shownRepo().ID;
  pushPreflightFace->startPushPreflightTarget(req.RepoID, req, model::PushTarget{"tags", gitTagRemote, "", ""});
}

void TagsPanel::requestDeleteRemoteTag() {
  const model::Tag* t = selectedTag();
  if (!t) return;
  keepTagRemote(gitTagRemote, remotesFace->shownRemotes());
  if (gitTagRemote.empty()) return;
  // The payload holds copies of both names, so a later change of row or remote cannot alter what
  // the user is confirming.
  win->requestConfirm(DeleteRemoteTagConfirm{gitTagRemote, t->Name});
  win->redraw();
}

void TagsPanel::deleteRemoteTag(const std::string& remote, const std::string& tag) {
  // This goes through the Sync service, unlike the local deletions, which use History.
  auto git = win->svc().Sync;
  const std::string r = base::TrimSpaceCopy(remote), t = base::TrimSpaceCopy(tag);
  if (!win->repoReady() || !git || r.empty() || t.empty()) return;
  const std::string id = win->shownRepo().ID;
  // The service takes the tag before the remote, the reverse of this method's own parameters. Both
  // are strings, so a swap would compile unnoticed.
  win->background(
      "git.tag.push-delete", {},
      [git, id, t, r](const ctx::Context& c) -> Err { return git->DeleteRemoteTag(c, id, t, r); },
      [this, id, r, t](Err err) {
        // Nothing follows the outcome: only the remote's tag is gone, so the local list needs no
        // reload.
        win->shown().finish(err, {.repo = id, .toast = locales::WorkbenchDeleteRemoteTagDone(t, r)});
      });
}

// Empty without a chosen tag. tagActions() uses an empty link to disable the two link buttons.
std::string TagsPanel::tagLink() {
  const model::Tag* t = selectedTag();
  return t ? tagBrowserURL(remotesFace->preferredRemoteFetchURL(), t->Name) : "";
}

// [SECTION] Drawing

void TagsPanel::tagList() {
  const designPalette& p = frame().pal;
  const std::vector<int>& idx = filteredTagIndexes();
  // Tested before the filtered rows, which are empty in this case too: having no tags and having
  // no match are worded differently.
  if (gitTags.empty()) {
    drawText(locales::WorkbenchNoTags(), 11.5f, p.TextMuted);
    return;
  }
  if (idx.empty()) {
    drawText(locales::WorkbenchTagSearchEmpty(), 11.5f, p.TextMuted);
    ImGui::SameLine(0, 6);
    // Shown trimmed, as the filter itself reads it.
    drawText(base::TrimSpace(gitTagSearch), 11.5f, p.TextMuted, Stack::Mono);
    return;
  }
  SelectListRows rows;
  rows.count = idx.size();
  // The chosen set is a plain set: gestures read the keys while they run.
  rows.key = [this](size_t i) {
    // The rows are fetched from the cache at each call and the index is checked against them. An
    // index past the end gets its own number as a key instead of reading outside the list.
    const std::vector<int>& shown = shown_.rows();
    return i < shown.size() ? gitTags[static_cast<size_t>(shown[i])].Name : std::to_string(i);
  };
  rows.label = rows.key;
  SelectListOptions opts;
  // At 26 a row, the height of 240 shows about nine rows before the list scrolls.
  opts.rowHeight = 26;
  opts.size = ImVec2(0, 240);
  // Must be paired with the restore() call after the list, or the changed selection look would
  // carry over to what is drawn next.
  const std::function<void()> restore = softSelection();
  selectList("##tag-list", SelectListBinding{&gitTagSelected, &gitTagSelection, &gitTagAnchor}, rows, opts,
             [this, &idx](const SelectListRow& r) {
               const model::Tag& t = gitTags[static_cast<size_t>(idx[r.index])];
               const designPalette& pal = frame().pal;
               ImDrawList* dl = ImGui::GetWindowDrawList();
               rowBackground(dl, r.min, r.max, r.selected || r.chosen, r.hovered, 6);
               const std::string when = formatTime(t.Time);
               const float whenW = textSize(when, 10).x;
               // The 12 added to the text is the badge's padding, 6 on either side, matching the
               // offset at which its text is drawn.
               const float badgeW = t.Annotated ? textSize("annotated", 10, Stack::Mono).x + 12 : 0;
               // The row is laid out from the right: the time first, then the badge, and the name
               // gets the rest. With the row's edge at 400, a time 50 wide and a badge 70 wide,
               // this is 400 - 10 - 50 - 78 = 262, and the name is cut at 256.
               const float right = r.max.x - 10 - whenW - (badgeW > 0 ? badgeW + 8 : 0);
               // Centres a band 16 high, the badge's height: a row from 100 to 126 has its middle
               // at 113, so the band starts at 105.
               const float y = (r.min.y + r.max.y) / 2 - 8;
               // The larger of the two edges is used so that on a very narrow row the clip never
               // ends left of where the name starts.
               dl->PushClipRect(r.min, ImVec2(std::max(r.min.x + 10, right - 6), r.max.y), true);
               drawTextAt(dl, ImVec2(r.min.x + 10, y), t.Name, 12.5f, pal.Text, Stack::UI, Weight::Bold);
               dl->PopClipRect();
               if (t.Annotated) {
                 const ImVec2 b(right, y);
                 dl->AddRectFilled(b, ImVec2(b.x + badgeW, b.y + 16), col(pal.ChromeAlt), 4);
                 drawTextAt(dl, ImVec2(b.x + 6, b.y + 2), "annotated", 10, pal.TextMuted, Stack::Mono);
               }
               drawTextAt(dl, ImVec2(r.max.x - 10 - whenW, y + 2), when, 10, pal.TextMuted);
               if (r.hovered) listRowTooltip(t.Name);
               if (win->probing()) probeItem("tag:" + t.Name, r.min, r.max);
             });
  restore();
}

void TagsPanel::tagDetailCard(const model::Tag& t) {
  const designPalette& p = frame().pal;
  // Without a message the card holds just two lines and is 62 high. tagsModal() makes up the
  // difference to kTagCardTall, so the two heights must stay known to it through that constant and
  // the cursor.
  ImGui::BeginChild("##tag-card", ImVec2(0, base::IsBlank(t.Message) ? 62 : kTagCardTall), true);
  drawText(t.Name, 12, p.Text, Stack::Mono);
  if (t.Annotated) {
    ImGui::SameLine(0, 8);
    badge(locales::WorkbenchAnnotatedTag());
  }
  std::string line = locales::WorkbenchTagTarget(revPrefix(t.Target, 12));
  // The separator is added together with the tagger, so a tag without one shows no doubled dot.
  if (!t.Tagger.empty()) line += " · " + t.Tagger;
  line += " · " + formatTime(t.Time);
  drawText(line, 10.5f, p.TextMuted);
  if (!base::IsBlank(t.Message)) {
    // A child of its own, so a long message scrolls within 90 instead of stretching the card.
    ImGui::BeginChild("##tag-message", ImVec2(0, 90), false);
    {
      // The font goes before the child ends: it was pushed on the child's draw list.
      FontScope font(Stack::UI, 11);
      ImGui::PushTextWrapPos(0);
      // Drawn unformatted because the message is free text: a percent sign in it must not be read
      // as a format.
      ImGui::TextUnformatted(t.Message.c_str());
      ImGui::PopTextWrapPos();
    }
    ImGui::EndChild();
  }
  ImGui::EndChild();
}

// Builds the button row anew on each frame from the current selection, so what is enabled always
// follows the row, the remotes and the chosen set.
void TagsPanel::tagActions() {
  const model::Tag* t = selectedTag();
  const bool selected = t != nullptr;
  const bool remotes = !remotesFace->shownRemotes().empty();
  // Made here only to decide whether the link buttons are enabled; a click makes it again from the
  // selection at that moment.
  const std::string link = tagLink();
  // The delete button captures this copy instead of the tag pointer, which would not survive a
  // reload of the list.
  const std::string name = selected ? t->Name : "";
  const std::vector<std::string> chosen = selectedTagNames();
  std::vector<FlowButton> buttons{
      {locales::WorkbenchOpenTagOnRemote(), !link.empty(), [this] { remotesFace->openBrowserLink(tagLink()); }},
      {locales::WorkbenchCopyTagLink(), !link.empty(), [this] {
         const std::string l = tagLink();
         if (l.empty()) {
           win->ShowToast(locales::WorkbenchOpenCommitMissing());
           return;
         }
         win->copyToClipboard(l);
       }},
      {locales::WorkbenchVerifyTag(), selected && t->Annotated && !tagVerifyBusy, [this] { verifySelectedTag(); }},
      {locales::WorkbenchCopyReleaseNotes(), true, [this] { copyReleaseNotes(); }},
      {locales::WorkbenchPushTag(), selected && remotes, [this] { pushSelectedTag(); }},
      {locales::WorkbenchPushAllTags(), !gitTags.empty() && remotes, [this] { pushAllTags(); }},
      {locales::WorkbenchDeleteRemoteTag(), selected && remotes, [this] { requestDeleteRemoteTag(); }},
      {locales::WorkbenchRenameTag(), selected, [this] { openTagRename(); }},
  };
  // Shown only from two chosen tags on, the same limit requestDeleteTags() keeps. The action
  // carries the names counted in the label, so both speak of the same tags.
  if (chosen.size() >= 2)
    buttons.push_back({locales::WorkbenchDeleteTags(std::to_string(chosen.size())), true,
                       [this, chosen] { requestDeleteTags(chosen); }});
  // Acts on the current row alone, even when several tags are chosen.
  buttons.push_back({locales::WorkbenchDeleteTag(), selected, [this, name] { requestDeleteTag(name); }});
  buttons.push_back({locales::WorkbenchClose(), true, [this] {
                       tagsOpen = false;
                       win->redraw();
                     }});
  flowButtons(buttons);
}

void TagsPanel::tagsModal() {
  if (!tagsOpen) return;
  // A remote removed elsewhere is replaced before anything reads the choice.
  keepTagRemote(gitTagRemote, remotesFace->shownRemotes());
  win->designModal(
      tagsOpen, locales::WorkbenchTags(),
      [this] {
        const designPalette& p = frame().pal;
        if (!base::IsBlank(gitTagTarget)) {
          drawText(locales::WorkbenchTagTarget(revPrefix(gitTagTarget, 12)), 11, p.Text, Stack::Mono);
          ImGui::SameLine(0, 8);
          if (ghostButton(locales::WorkbenchClear())) gitTagTarget.clear();
        }
        // The create row: the name takes what the checkboxes and button leave.
        const std::string annotated = locales::WorkbenchAnnotatedTag(), signedLabel = locales::WorkbenchSignedTag();
        const std::string create = locales::WorkbenchCreateTag();
        // Each checkbox is given 32 beyond its label for the box and its gaps. With 600 available,
        // labels of 70 and 50 and a button of 80, the name gets 600 - 184 - 80 - 24 = 312, where
        // 24 is the three gaps of 8. It never falls below 80.
        const float boxes = textSize(annotated, 12.5f).x + textSize(signedLabel, 12.5f).x + 2 * 32;
        textField("##tag-name", gitTagName, locales::WorkbenchTagName(),
                  std::max(80.f, ImGui::GetContentRegionAvail().x - boxes - ghostButtonWidth(create) - 24), Stack::UI,
                  12);
        // git's refusal holds until the name is edited; the rules are checked as it is typed.
        if (ImGui::IsItemEdited()) gitTagError.clear();
        const std::string tagRule = tagNameProblem(base::TrimSpaceCopy(gitTagName));
        // git's own refusal is shown ahead of the typed-name rule. The button below looks at the
        // rule alone, so the same name can be sent again after a refusal.
        const std::string& tagProblem = gitTagError.empty() ? tagRule : gitTagError;
        ImGui::SameLine(0, 8);
        // ImGui takes the id from the part starting at "###", so the checkbox keeps its identity
        // when the label is worded in another language.
        checkBox(annotated, (annotated + "###tag-annotated").c_str(), &gitTagAnnotate);
        ImGui::SameLine(0, 8);
        checkBox(signedLabel, (signedLabel + "###tag-signed").c_str(), &gitTagSign);
        ImGui::SameLine(0, 8);
        // A signed tag also needs a message: ticking Sign with the message blank turns the button
        // off, while an annotated tag without one is let through.
        const bool canCreate =
            !base::IsBlank(gitTagName) && tagRule.empty() && !(gitTagSign && base::IsBlank(gitTagMessage));
        // Enter in the name presses Create, as it would a primary button.
        nextKeyStopKind(KeyStopKind::Default);
        if (ghostButton(create, canCreate)) createTag();
        if (!tagProblem.empty()) fieldError(tagProblem);
        // Always there, so ticking a box never moves the dialog under the pointer.
        textField("##tag-message", gitTagMessage, locales::WorkbenchTagMessage(), -1, Stack::UI, 12,
                  gitTagAnnotate || gitTagSign);
        ImGui::Dummy(ImVec2(0, 4));
        if (!gitTags.empty())
          queueSearchField(gitTagSearch, locales::WorkbenchTagSearchPlaceholder(), [this] { tagSearchChanged(); }, {});
        tagList();
        // The name is set when a verification starts, so this block appears at once with the
        // spinner and stays until the repository changes.
        if (!tagVerifyName.empty()) {
          ImGui::Dummy(ImVec2(0, 4));
          drawText(tagVerifyName, 11, p.Text, Stack::Mono);
          ImGui::SameLine(0, 8);
          // Green and red are kept for a clear answer. An unsigned tag, an unknown status and a
          // check still running all get the warning colour.
          const Color c = tagVerify.Status == "G"   ? p.Success
                          : tagVerify.Status == "B" ? p.Danger
                                                    : p.Warning;
          drawText(tagVerifyLabel(tagVerify), 10.5f, c);
          if (tagVerifyBusy) {
            ImGui::SameLine(0, 8);
            const ImVec2 at = ImGui::GetCursorScreenPos();
            spinner(ImVec2(at.x + 7, at.y + 8), 6, p.TextMuted);
            // The spinner is drawn at a fixed screen position and takes no room of its own; this
            // reserves it.
            ImGui::Dummy(ImVec2(14, 14));
          }
          if (!tagVerify.Output.empty()) {
            ImGui::BeginChild("##tag-verify-output", ImVec2(0, 110), true);
            {
              FontScope font(Stack::Mono, 10);
              ImGui::PushTextWrapPos(0);
              ImGui::TextUnformatted(tagVerify.Output.c_str());
              ImGui::PopTextWrapPos();
            }
            ImGui::EndChild();
          }
        }
        // The card's room is kept with or without a chosen row, and for either
        // card: choosing a row never moves the dialog under the pointer.
        ImGui::Dummy(ImVec2(0, 4));
        const float cardTop = ImGui::GetCursorPosY();
        if (const model::Tag* t = selectedTag()) tagDetailCard(*t);
        const float spacing = ImGui::GetStyle().ItemSpacing.y;
        // What is still missing from the full card's height. With a spacing of 4 and no card it is
        // 156 - 0, so 152 is filled in; after the short card the cursor has moved 66, leaving 90,
        // so 86 is filled in; after the tall card nothing is left. The spacing is taken off below
        // because ImGui adds it after the filler itself.
        const float left = kTagCardTall + spacing - (ImGui::GetCursorPosY() - cardTop);
        if (left > spacing) ImGui::Dummy(ImVec2(0, left - spacing));
        const std::vector<model::Remote>& remotes = remotesFace->shownRemotes();
        if (!remotes.empty()) {
          drawText(locales::WorkbenchTagRemote(), 11.5f, p.TextMuted);
          ImGui::SameLine(0, 8);
          ImGui::SetNextItemWidth(160);
          // The pick goes to gitTagRemote, which the tag pushes and the remote deletion read. With
          // no remotes the row is left out.
          if (beginComboInWindow("##tag-remote", gitTagRemote.c_str())) {
            for (const model::Remote& r : remotes)
              if (ImGui::Selectable(r.Name.c_str(), r.Name == gitTagRemote)) gitTagRemote = r.Name;
            ImGui::EndCombo();
          }
        }
        ImGui::Dummy(ImVec2(0, 6));
        tagActions();
      },
      620, 0, "tags");
}

void TagsPanel::tagRenameModal() {
  if (!tagRenameOpen) return;
  win->designModal(
      tagRenameOpen, locales::WorkbenchTagRenameTitle(),
      [this] {
        const designPalette& p = frame().pal;
        drawText(locales::WorkbenchTagRenameHint(tagRenameFrom), 10.5f, p.TextMuted, Stack::UI, Weight::Regular,
                 ImGui::GetContentRegionAvail().x);
        ImGui::Dummy(ImVec2(0, 6));
        const bool submitted = textField("##tag-rename", tagRenameTo, locales::WorkbenchTagRenamePlaceholder(), -1,
                                         Stack::Mono, 11.5f, true, ImGui::IsWindowAppearing());
        if (ImGui::IsItemEdited()) tagRenameError.clear();
        // The old name is passed along, so the rule can tell a rename that changes nothing from a
        // clash with another tag.
        const std::string rule = tagNameProblem(base::TrimSpaceCopy(tagRenameTo), base::TrimSpaceCopy(tagRenameFrom));
        const std::string& problem = tagRenameError.empty() ? rule : tagRenameError;
        if (!problem.empty()) {
          ImGui::Dummy(ImVec2(0, 6));
          fieldError(problem);
        }
        // Only the typed-name rule holds Enter back. After a refusal by git the same name may be
        // sent again without being edited first.
        if (submitted && rule.empty()) saveTagRename();
        ImGui::Dummy(ImVec2(0, 8));
        const std::string cancel = locales::ActionCancel(), action = locales::WorkbenchTagRenameAction();
        const float w = ImGui::GetContentRegionAvail().x;
        // An empty filler pushes the two buttons to the right edge: with 420 available and buttons
        // of 70 and 90 it is 420 - 70 - 8 - 90 = 252 wide. It is held at zero when the buttons
        // need more room than there is.
        ImGui::Dummy(ImVec2(std::max(0.f, w - ghostButtonWidth(cancel) - 8 - primaryButtonWidth(action)), 1));
        ImGui::SameLine(0, 0);
        // Cancel is off while the rename runs, so the dialog is still there to show a refusal.
        if (ghostButton(cancel, !tagRenameBusy)) {
          tagRenameOpen = false;
          tagRenameFrom.clear();
          tagRenameTo.clear();
        }
        ImGui::SameLine(0, 8);
        if (primaryActionButton(action, tagRenameBusy, !base::IsBlank(tagRenameTo) && rule.empty())) saveTagRename();
      },
      460, 0, "tagRename");
}

// The confirmations raised here: their wording, and what each runs once confirmed.

ConfirmEntry TagsPanel::confirmEntry(const DeleteTagConfirm& p) {
  // Marked as undoable by snapshot, which is what deleteTag() looks for after the delete. The
  // action copies the name, so it does not depend on the payload staying alive.
  return confirmEntryOf("iconTrash", true, ConfirmUndo::Snapshot, locales::WorkbenchDeleteTagTitle(),
                        locales::WorkbenchDeleteTagMessage(p.Tag), "", locales::WorkbenchDeleteTag(),
                        [this, t = p.Tag] { deleteTag(t); });
}

// The action takes a copy of the list of names as it was confirmed; a change of the chosen set
// meanwhile has no effect on it.
ConfirmEntry TagsPanel::confirmEntry(const DeleteTagsConfirm& p) {
  return confirmEntryOf("iconTrash", true, ConfirmUndo::Snapshot, locales::WorkbenchDeleteTagsTitle(),
                        locales::WorkbenchDeleteTagsMessage(confirmCount(p.Tags)), locales::WorkbenchDeleteTagsNote(),
                        locales::WorkbenchDeleteTagsAction(), [this, tags = p.Tags] { deleteTags(tags); });
}

// Marked as having no undo, because deleteRemoteTag() keeps no snapshot. The message joins both
// names, as in "origin/v1.0", so the user sees which remote loses the tag.
ConfirmEntry TagsPanel::confirmEntry(const DeleteRemoteTagConfirm& p) {
  return confirmEntryOf("iconTrash", true, ConfirmUndo::None, locales::WorkbenchDeleteRemoteTagTitle(),
                        locales::WorkbenchDeleteRemoteTagMessage(p.Remote + "/" + p.Tag),
                        locales::WorkbenchDeleteRemoteTagNote(), locales::WorkbenchDeleteRemoteTagConfirm(),
                        [this, r = p.Remote, t = p.Tag] { deleteRemoteTag(r, t); });
}

void TagsPanel::paletteCommands(PaletteSink& sink) {
  // Outside a repository there are no tags to show, so the command is not offered.
  if (sink.facts().inRepo)
    sink.add(paletteSlot::Tags, locales::WorkbenchTags(), "", "iconBranch", [this] { openTags(); });
}

}  // namespace fq::views
