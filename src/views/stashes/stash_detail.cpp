// The stash detail pane: the rules of its file rows and hunk cards, loading
// the selected entry's files, and drawing the entry with its actions, the
// restore notice and the file list.
//
// Index:
//   [SECTION] Rules
//   [SECTION] Loading
//   [SECTION] Drawing
#include "views/stashes/stash_detail.h"

#include <imgui.h>

#include <algorithm>
#include <set>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/history/commit_detail_face.h"
#include "views/diff/diff_view_face.h"
#include "views/ui/format.h"
#include "views/ui/icons.h"
#include "views/ui/select_list.h"
#include "views/stashes/stashes_pane.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"
#include "views/ui/popup.h"

namespace fq::views {

namespace {

// Shows the selected stash entry: loadStashFiles reads its files in a background task, and
// stashDetailPane draws the title, actions, restore notice and file rows from the stored result
// each frame. gitStashFiles and gitStashFileChosen are parallel by index, and a completed load
// replaces both together. gitStashSeq decides whether a completion still counts, since a newer
// load and Reset both raise it. The rule functions keep no state, so drawing and requests share
// the same answers.
constexpr float kStashFileRowHeight = 44;

}  // namespace

// [SECTION] Rules

bool stashFileAllowsHunks(const model::CommitFile& f) {
  // Additions and Deletions alone cannot decide: a binary file may carry counts, and one with 3
  // and 3 is still refused. The sum drops changes without lines, such as a mode change with 0 and
  // 0.
  return !f.Binary && f.Status != "D" && f.Status != "R" && f.Additions + f.Deletions > 0;
}

std::string stashFileTooltip(const model::CommitFile& f) {
  // Status plays no part here, unlike in stashFileAllowsHunks: a deleted file with 0 and 7 offers
  // no hunks but still gets its counts line.
  if (f.Binary || f.Additions + f.Deletions <= 0) return f.Path;
  return f.Path + "\n+" + std::to_string(f.Additions) + " \u2212" + std::to_string(f.Deletions);
}

std::pair<int, int> stashHunkCounts(const model::Hunk& h) {
  int added = 0, removed = 0;
  for (const model::DiffLine& l : h.Lines) {
    // Each comparison adds 0 or 1, so a context line changes neither sum. Lines of kind ' ', '-',
    // '+' give {1, 1}.
    added += l.Kind == '+';
    removed += l.Kind == '-';
  }
  return {added, removed};
}

std::vector<model::DiffLine> stashHunkPreview(const model::Hunk& h, size_t limit) {
  std::vector<model::DiffLine> out;
  for (const model::DiffLine& l : h.Lines) {
    // Tested before the line is looked at, so a limit of 0 gives an empty preview. Only lines
    // already taken count against the limit.
    if (out.size() >= limit) break;
    if (l.Kind == '+' || l.Kind == '-') out.push_back(l);
  }
  return out;
}

std::vector<model::DiffOp> chosenStashHunkOps(const std::vector<bool>& chosen, size_t hunks) {
  std::vector<model::DiffOp> ops;
  // The checks may be longer than the diff: three set checks against 2 hunks give operations 0 and
  // 1, and the third is dropped. The empty line list makes each operation cover its whole hunk.
  for (size_t i = 0; i < chosen.size() && i < hunks; ++i)
    if (chosen[i]) ops.push_back(model::DiffOp{static_cast<int>(i), {}});
  return ops;
}

std::vector<std::string> chosenStashPaths(const std::vector<model::CommitFile>& files,
                                          const std::vector<bool>& chosen) {
  std::vector<std::string> out;
  // The shorter list ends the walk, so a file without a check counts as unchecked. Checks {true,
  // false, true} over a, b, c give a and c.
  for (size_t i = 0; i < files.size() && i < chosen.size(); ++i)
    if (chosen[i]) out.push_back(files[i].Path);
  return out;
}

void StashDetail::Reset() {
  // A list still loading belongs to the repository that went; nothing newer owns the spinner.
  gitStashSeq.fetch_add(1);
  // The outdated completion returns before it touches this flag, so without this line the pane
  // would spin until another load finished.
  gitStashLoading = false;
  gitStashFiles.clear();
  gitStashFileChosen.clear();
  Close();
  fileMenuPath.clear();
  // -1 is no row. Both selection fields are bound to the file list, whose keys are paths of the
  // files just dropped.
  fileSelected_ = -1;
  fileKeys_.clear();
}

// Leaves the file list and its checks alone; Reset clears those and calls this for the rest.
void StashDetail::Close() {
  // A branch still being made answers for its own repository only.
  stashBranchOpen = stashBranchBusy = false;
  stashBranchName.clear();
  gitStashRestoreIndex = false;
  closeStashHunks();
  // stashRestoreStash may keep its old value: the notice looks at it only after the result's ref
  // has matched.
  stashRestoreResult = {};
}

// Clears the ref as well as the open flag, because a picker can be closed and still hold its state
// while a confirmation is up. loadStashFiles goes by the ref, not the flag, to find state of
// another entry.
void StashDetail::closeStashHunks() {
  stashHunksOpen = false;
  stashHunksRef.clear();
  stashHunksPath.clear();
  stashHunksDiff = {};
  stashHunksChosen.clear();
  // A diff still loading is for the picker that went.
  stashHunksLoading = false;
}

// [SECTION] Loading

void StashDetail::loadStashFiles() {
  const std::optional<model::Stash> sel = stashesFace->selectedStash();
  if (!sel || win->shownRepo().Root.empty()) {
    gitStashFiles.clear();
    gitStashFileChosen.clear();
    closeStashHunks();
    stashRestoreResult = {};
    return;
  }
  // A picker or a notice of another entry does not belong beside this one.
  if (!stashHunksRef.empty() && stashHunksRef != sel->Ref) closeStashHunks();
  if (!stashRestoreResult.Ref.empty() && stashRestoreResult.Ref != sel->Ref) stashRestoreResult = {};
  auto git = win->svc().Stashes;
  if (!git) return;
  // fetch_add returns the value before the addition, hence the + 1: from 4 the counter becomes 5
  // and seq is 5. A later load makes it 6, and this completion no longer matches.
  const uint64_t seq = gitStashSeq.fetch_add(1) + 1;
  gitStashLoading = true;
  // Copied here so that the worker keeps the repository and ref of this call even if the selection
  // moves on meanwhile.
  const std::string repoID = win->shownRepo().ID, ref = sel->Ref;
  // The first function runs the service call on its captured copies only; the second one changes
  // the pane. quiet keeps the load out of the app's busy count.
  win->background<std::vector<model::CommitFile>>(
      "git.stash.files", {.quiet = true, .repo = repoID},
      [git, repoID, ref](const ctx::Context& c) { return git->StashFiles(c, repoID, ref); },
      [this, seq](Result<std::vector<model::CommitFile>> files) {
        // A newer load owns the spinner and the list.
        if (seq != gitStashSeq.load()) return;
        // Cleared before the result is examined, so a failed read stops the spinner too.
        gitStashLoading = false;
        if (!files.ok()) {
          win->reportError(files.error());
          win->redraw();
          return;
        }
        gitStashFiles = std::move(*files);
        // Checks go by index, so old ones would mark unrelated files in the new list. Two files
        // start as {false, false}.
        gitStashFileChosen.assign(gitStashFiles.size(), false);
        win->redraw();
      });
}

// [SECTION] Drawing

void StashDetail::stashRestoreNotice(const model::Stash& st) {
  const model::RestoreStashSelectionResult& r = stashRestoreResult;
  if (r.Ref != st.Ref || (r.Paths.empty() && r.Skipped.empty())) return;
  const model::Stash& from = stashRestoreStash;
  // Example: a restore from stash@{0} "WIP on main: parser" is followed by a pop, and stash@{0} is
  // now "lexer tweaks". The ref matches but the message does not, so the result is forgotten, not
  // just hidden.
  if (from.Message != st.Message || from.Time != st.Time) {
    // That stash is gone (popped, dropped or branched); this one took its ref.
    stashRestoreResult = {};
    return;
  }
  const designPalette& p = frame().pal;
  const float w = ImGui::GetContentRegionAvail().x;
  const std::string skipped = locales::WorkbenchStashRestoreSkipped(std::to_string(r.Skipped.size()));
  // The skipped count is the main line only when nothing was written. With both, it follows below
  // the written paths.
  const std::string line = !r.Paths.empty() ? locales::WorkbenchStashRestoreHunksDone(std::to_string(r.Hunks), r.Ref,
                                                                                      std::to_string(r.Files))
                                            : skipped;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The card's height is known only after its text is laid out. The text therefore goes to channel
  // 1 first and the fill to channel 0 later, which the merge puts underneath. Every path from here
  // must reach ChannelsMerge.
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(at.x + 12, at.y + 10));
  ImGui::BeginGroup();
  drawIcon(dl, "iconCheck", ImGui::GetCursorScreenPos(), 13, col(p.Success));
  ImGui::SetCursorScreenPos(ImVec2(at.x + 12 + 19, at.y + 10));
  // The width leaves out the inset of 12, the icon column of 19, and 40 on the right for the close
  // button: 400 gives 329.
  drawText(line, 11.5f, p.Text, Stack::UI, Weight::Medium, w - 12 - 19 - 40);
  if (!r.Paths.empty()) {
    // Git paths are plain bytes and need not be valid UTF-8, so they are converted for drawing.
    for (const std::string& path : r.Paths)
      drawText(base::ToValidUTF8(path), 10.5f, p.TextMuted, Stack::Mono, Weight::Regular, w - 12 - 19 - 40);
    if (!r.Skipped.empty()) drawText(skipped, 10.5f, p.TextMuted, Stack::UI, Weight::Regular, w - 12 - 19 - 40);
  }
  ImGui::EndGroup();
  // The group's bottom follows however many lines were drawn. It is read before the close button
  // is placed, which would otherwise become the last item.
  const float bottom = ImGui::GetItemRectMax().y + 10;
  ImGui::SetCursorScreenPos(ImVec2(at.x + w - 32, at.y + 6));
  if (iconAction("iconClose", locales::ActionClose(), false)) {
    // r refers to this very member, so nothing below may read it. line is a string of its own and
    // stays usable for the probe.
    stashRestoreResult = {};
    win->redraw();
  }
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(at, ImVec2(at.x + w, bottom), col(p.AddWash), 6);
  dl->ChannelsMerge();
  if (win->probing()) probeItem("stash-notice:" + line, at, ImVec2(at.x + w, bottom));
  // The close button moved the cursor, so it is put back at the card's left edge. The empty item
  // makes the layout continue from there.
  ImGui::SetCursorScreenPos(ImVec2(at.x, bottom));
  ImGui::Dummy(ImVec2(w, 0));
}

void StashDetail::stashFileRows(const std::string& ref) {
  const designPalette& p = frame().pal;
  SelectListRows rows;
  rows.count = gitStashFiles.size();
  // The path identifies a row even if its index changes. An index past the end falls back to its
  // number instead of reading outside the list.
  rows.key = [this](size_t i) { return i < gitStashFiles.size() ? gitStashFiles[i].Path : std::to_string(i); };
  if (win->probing())
    rows.label = [this](size_t i) { return i < gitStashFiles.size() ? "stash-file:" + gitStashFiles[i].Path : ""; };
  SelectListOptions opts;
  opts.rowHeight = kStashFileRowHeight;
  // Takes the height left, but at least four rows: with 100 left the list is 4 * 44 = 176 high and
  // the surrounding child scrolls.
  opts.size = ImVec2(0, std::max(ImGui::GetContentRegionAvail().y, 4 * kStashFileRowHeight));
  std::string hunksPath, hoveredPath;
  const SelectListResult res =
      selectList("##stash-files", SelectListBinding{&fileSelected_, &fileKeys_, nullptr}, rows, opts,
                 [&](const SelectListRow& r) {
                   const model::CommitFile& f = gitStashFiles[r.index];
                   ImDrawList* dl = ImGui::GetWindowDrawList();
                   if (r.hovered) {
                     dl->AddRectFilled(r.min, r.max, col(p.Hover), 6);
                     hoveredPath = f.Path;
                     listRowTooltip(base::ToValidUTF8(stashFileTooltip(f)));
                   }
                   float x = r.min.x + 8;
                   const float mid = (r.min.y + r.max.y) / 2;
                   if (r.index < gitStashFileChosen.size()) {
                     // vector<bool> cannot give ImGui a bool to point at, so the checkbox works on
                     // a copy that is written back on a change.
                     bool on = gitStashFileChosen[r.index];
                     ImGui::SetCursorScreenPos(ImVec2(x, mid - ImGui::GetFrameHeight() / 2));
                     if (ImGui::Checkbox("##chosen", &on)) {
                       gitStashFileChosen[r.index] = on;
                       win->redraw();
                     }
                     if (win->probing())
                       probeItem("stash-file-check:" + f.Path, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
                     x = ImGui::GetItemRectMax().x + 8;
                   }
                   model::Change chip;
                   chip.StatusLetter = f.Status;
                   ImGui::SetCursorScreenPos(ImVec2(x, mid - 8));
                   statusChip(chip, false);
                   x += 16 + 8;
                   // The limit for the path, moved left past whatever stands at the row's end.
                   // With 590 and a link text 60 wide, lw is 68, the link starts at 522 and the
                   // path ends at 514.
                   float right = r.max.x - 10;
                   if (stashFileAllowsHunks(f)) {
                     const std::string pick = locales::WorkbenchStashHunksPick();
                     const float lw = textSize(pick, 11.5f).x + 8;
                     ImGui::SetCursorScreenPos(ImVec2(right - lw, mid - 11));
                     if (linkButton(pick)) hunksPath = f.Path;
                     right -= lw + 8;
                   } else if (f.Binary) {
                     const std::string note = locales::WorkbenchBinary();
                     const float nw = textSize(note, 10.5f).x;
                     right -= nw;
                     dl->PushClipRect(ImVec2(x, r.min.y), r.max, true);
                     // In a narrow row the note would start left of x and cover the checkbox or
                     // chip; it starts at x instead and is clipped at the row's edge.
                     drawTextAt(dl, ImVec2(std::max(x, right), mid - 7), note, 10.5f, p.TextFaint);
                     dl->PopClipRect();
                     right -= 8;
                   }
                   const auto [folder, name] = changePathParts(f.Path);
                   // max keeps the clip rectangle from turning inside out when the link or note
                   // has used up the room.
                   dl->PushClipRect(ImVec2(x, r.min.y), ImVec2(std::max(x, right), r.max.y), true);
                   // In a row 44 high, a file without a folder has its name at 14, about the
                   // middle. With a folder the name moves up to 6 and the folder stands at 23.
                   const float nameY = folder.empty() ? mid - 8 : r.min.y + 6;
                   drawTextAt(dl, ImVec2(x, nameY), base::ToValidUTF8(name), 11.5f, p.Text, Stack::Mono);
                   if (!folder.empty())
                     drawTextAt(dl, ImVec2(x, nameY + 17), base::ToValidUTF8(folder), 10, p.TextFaint, Stack::Mono);
                   dl->PopClipRect();
                 });
  if (res.context >= 0 && static_cast<size_t>(res.context) < gitStashFiles.size()) {
    // The path is kept, not the index: the menu stays open over several frames, and a load may
    // replace the list meanwhile.
    fileMenuPath = gitStashFiles[static_cast<size_t>(res.context)].Path;
    ImGui::OpenPopup("##stash-file-menu");
  }
  std::function<void()> run;
  if (beginPopupInWindow("##stash-file-menu")) {
    // Looked up again each frame, so a menu whose file has left the list offers no entries.
    const model::CommitFile* f = nullptr;
    for (const model::CommitFile& cf : gitStashFiles)
      if (cf.Path == fileMenuPath) f = &cf;
    if (f) {
      const std::string path = f->Path;
      auto entry = [&](const std::string& label, std::function<void()> action) {
        if (ImGui::MenuItem(label.c_str())) run = std::move(action);
        if (win->probing()) probeItem("menu:" + label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      };
      entry(locales::WorkbenchViewStashFile(), [this, ref, path] { commitDetailFace->openCommitFile(ref, path); });
      entry(locales::WorkbenchRestoreStashFile(),
            [this, ref, path] { stashesFace->requestRestoreStashFile(ref, path); });
      if (stashFileAllowsHunks(*f))
        entry(locales::WorkbenchStashHunksAction(), [this, ref, path] { openStashHunks(ref, path); });
    }
    ImGui::EndPopup();
  }
  // After the list: each of these opens a dialog over it.
  if (run) run();
  if (!hunksPath.empty()) openStashHunks(ref, hunksPath);
}

void StashDetail::stashDetailPane() {
  const std::optional<model::Stash> sel = stashesFace->selectedStash();
  if (!sel) {
    // The order decides which reason is shown: a search first, then a repository still opening,
    // then no stashes. A search of blanks alone trims to nothing and counts as none.
    const std::string search = base::TrimSpaceCopy(stashesFace->stashSearchText());
    if (!search.empty())
      emptyState(locales::WorkbenchStashSearchEmpty(), search);
    else if (win->repoOpening())
      paneSpinner();
    else
      emptyState(locales::WorkbenchNoStashes(), "");
    return;
  }
  const model::Stash st = *sel;
  const designPalette& p = frame().pal;
  viewerChrome([&] {
    ImGui::AlignTextToFramePadding();
    drawText("stash", 10.5f, p.TextFaint, Stack::Mono);
    ImGui::SameLine();
    const std::string files = locales::WorkbenchHistoryFiles(static_cast<int>(gitStashFiles.size()));
    const float badgeW = textSize(files, 10, Stack::Mono).x + 12;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The ref gets what the badge leaves, at least 20, and is clipped there. With 300 free and a
    // badge of 50 it has 236, and the badge starts at 242.
    const float room = std::max(ImGui::GetContentRegionAvail().x - badgeW - 14, 20.f);
    ImGui::PushClipRect(at, ImVec2(at.x + room, at.y + 26), true);
    drawText(st.Ref, 11.5f, p.TextSoft, Stack::Mono);
    ImGui::PopClipRect();
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(at.x + room + 6, at.y + 4));
    badge(files);
  });
  // The padding must be pushed before BeginChild, and a borderless child uses it only with the
  // AlwaysUseWindowPadding flag. Both pushes last until after EndChild.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(18, 16));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 12));
  ImGui::BeginChild("##stash-detail-body", ImVec2(0, 0), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
  const float w = ImGui::GetContentRegionAvail().x;
  displayTitle(st.Message, 21, p.Text, w);

  // The body's spacing ends the group: with none, the buttons below would
  // touch the line.
  ImGui::BeginGroup();
  drawText(st.Ref, 11, p.TextMuted, Stack::Mono);
  ImGui::SameLine();
  drawText("\u00B7", 11, p.TextFaint);
  ImGui::SameLine();
  drawText(formatRelativeTime(st.Time, win->clocks().Wall()), 11, p.TextMuted);
  ImGui::EndGroup();

  // Actions on the whole entry.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 8));
  if (secondaryButton(locales::WorkbenchApply(), true)) stashesFace->applyStash(false);
  ImGui::SameLine();
  if (secondaryButton(locales::WorkbenchPop(), false)) stashesFace->applyStash(true);
  ImGui::SameLine();
  if (secondaryButton(locales::WorkbenchDrop(), false)) stashesFace->requestDropStash(st.Ref);
  ImGui::SameLine();
  if (secondaryButton(locales::WorkbenchStashBranch(), false)) openStashBranch();
  // Counted each frame, the paths gathered only on the click: with every file
  // of a large stash checked, a frame would copy them all.
  const size_t checks = std::min(gitStashFiles.size(), gitStashFileChosen.size());
  const size_t checked = static_cast<size_t>(
      std::count(gitStashFileChosen.begin(), gitStashFileChosen.begin() + static_cast<long>(checks), true));
  if (checked > 0) {
    ImGui::SameLine();
    if (secondaryButton(locales::WorkbenchRestoreStashSelected(std::to_string(checked)), false))
      stashesFace->requestRestoreStashFiles(st.Ref, chosenStashPaths(gitStashFiles, gitStashFileChosen));
  }
  const std::vector<std::string> many = stashesFace->selectedStashRefs();
  // A single selected entry is already covered by the Drop button above.
  if (many.size() >= 2) {
    ImGui::SameLine();
    if (secondaryButton(locales::WorkbenchDropStashes(std::to_string(many.size())), false))
      stashesFace->requestDropStashes(many);
  }
  ImGui::PopStyleVar();

  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 2));
  // ImGui takes the ID from the part after ###, so the checkbox keeps its identity when the
  // translated label changes.
  ImGui::Checkbox((locales::WorkbenchStashRestoreIndex() + "###stash-restore-index").c_str(), &gitStashRestoreIndex);
  if (win->probing())
    probeItem(locales::WorkbenchStashRestoreIndex(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  drawText(locales::WorkbenchStashRestoreIndexHint(), 10.5f, p.TextFaint, Stack::UI, Weight::Regular, w);
  ImGui::PopStyleVar();
  // The hint was laid out with the option's tight spacing; the next section
  // keeps its distance.
  gapY(12);

  stashRestoreNotice(st);

  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 4));
  drawText(locales::WorkbenchStashFiles(), 10.5f, p.TextFaint, Stack::UI, Weight::SemiBold);
  if (!gitStashFiles.empty()) drawText(locales::WorkbenchStashHunksHint(), 10.5f, p.TextMuted, Stack::UI,
                                       Weight::Regular, w);
  ImGui::PopStyleVar();
  // Tested before the list, because the fields may still hold the previous entry's files, whose
  // rows would then stand under this entry's title.
  if (gitStashLoading) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    spinner(ImVec2(at.x + 10, at.y + 12), 7, p.TextMuted);
    ImGui::Dummy(ImVec2(w, 24));
    if (win->probing()) probeItem("stash-files-loading", at, ImVec2(at.x + w, at.y + 24));
  } else if (gitStashFiles.empty()) {
    drawText(locales::WorkbenchNoDiff(), 11.5f, p.TextMuted);
    if (win->probing()) probeItem(locales::WorkbenchNoDiff(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  } else {
    stashFileRows(st.Ref);
  }
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
}

}  // namespace fq::views
