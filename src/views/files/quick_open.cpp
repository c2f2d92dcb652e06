// Quick open: loading the file list, the ranked rows, the keys, opening a
// row and the dialog itself.
//
// Index:
//   [SECTION] State and rules
//   [SECTION] Drawing
#include "views/files/quick_open.h"

#include <imgui_stdlib.h>

#include <algorithm>
#include <set>
#include <utility>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/files/external_editors.h"
#include "views/files/files_browser.h"
#include "views/ui/format.h"
#include "views/ui/icons.h"
#include "views/ui/modal.h"
#include "views/frame/palette_command.h"
#include "views/ui/select_list.h"
#include "views/ui/widgets.h"

namespace fq::views {

// [SECTION] State and rules

namespace {

// The function moves out and the member is emptied before the call, so a cancel that leads back
// here finds nothing to run and a repeated stop does nothing.
void stop(CancelFunc& cancel) {
  if (!cancel) return;
  CancelFunc c = std::move(cancel);
  cancel = nullptr;
  c();
}

}  // namespace

// Fields are joined with NUL bytes so that neighbours cannot run together: 12 files at load 3 and
// 1 file at load 23 would both read "123" without them. Five fields give four separators, with an
// empty query leaving two of them adjacent. The list enters by its length and load number; its
// paths are not compared.
std::string QuickOpen::rankKey(const std::string& repoID, const std::string& query, size_t files, uint64_t seq,
                               uint64_t recentN) {
  std::string key = repoID;
  for (const std::string& part : {query, std::to_string(files), std::to_string(seq), std::to_string(recentN)}) {
    key.push_back('\0');
    key += part;
  }
  return key;
}

// With a repository shown, quickFiles from the last load is left in place, so a reopened dialog
// has rows to rank while the new load runs. Without one the list is dropped and quickErr takes its
// place.
void QuickOpen::openQuickOpen() {
  quickQuery.clear();
  quickSelected = 0;
  quickMove = false;
  quickErr.clear();
  quickOpen = true;
  quickFocus = true;
  if (!win->shownRepo().ID.empty()) {
    externalEditorsFace->ensureEditors();
    loadQuickFiles();
  } else {
    quickFiles.clear();
    quickRepoID.clear();
    quickLoading = false;
    quickErr = locales::QuickOpenNoRepo();
  }
  win->redraw();
}

void QuickOpen::loadQuickFiles() {
  std::shared_ptr<ports::FilesAPI> files = win->svc().Files;
  const std::string id = win->shownRepo().ID;
  if (!files || id.empty()) {
    quickLoading = false;
    quickErr = locales::QuickOpenNoRepo();
    return;
  }
  stop(quickCancel);
  // The callback below compares its captured number with quickSeq, so starting a load also
  // invalidates the results of earlier ones.
  const uint64_t seq = ++quickSeq;
  quickRepoID = id;
  quickLoading = true;
  quickErr.clear();
  quickCancel = win->background<model::QuickFileList>(
      "files.quick-open", {},
      [files, id](const ctx::Context& c) -> Result<model::QuickFileList> { return files->QuickFileList(c, id); },
      [this, seq, id](Result<model::QuickFileList> r) {
        // If load 1 lands after load 2 has started, 1 != 2 and the result is dropped. It returns
        // before touching quickLoading, since that flag then belongs to the newer load. The id
        // check does the same for a repository that is no longer the one shown.
        if (seq != quickSeq || win->shownRepo().ID != id) return;
        quickLoading = false;
        if (r.ok()) {
          quickFiles = std::move(r->Paths);
          quickCapped = r->Capped;
          // Ranking tasks read this copy, so quickFiles can be replaced while one runs. A null
          // pointer is also what sends quickOpenRows down its immediate path: 20000 paths rank in
          // the call, 20001 on a task.
          quickShared = quickFiles.size() > kQuickSyncRank
                            ? std::make_shared<const std::vector<std::string>>(quickFiles)
                            : nullptr;
        } else if (!apperr::Is(r.error(), apperr::Kind::Cancelled) && !ctx::IsCanceled(r.error())) {
          // A real failure empties the list. A cancelled load skips this branch and leaves the
          // earlier list usable, with no message.
          quickFiles.clear();
          quickCapped = false;
          quickShared = nullptr;
          quickErr = errorText(r.error());
        }
        win->redraw();
      });
}

// Hands out a reference to a member that a later call or a landing ranking may overwrite, so
// callers copy what they need beyond that. The call can also start a task, which makes
// quickRanking() meaningful only after it.
const std::vector<quickRow>& QuickOpen::quickOpenRows() {
  static const std::vector<quickRow> none;
  if (!quickErr.empty() || quickFiles.empty()) return none;
  std::string key = rankKey(quickRepoID, quickQuery, quickFiles.size(), quickSeq, quickRecentN);
  if (key == quickRankKey) return quickRankRows;
  static const std::vector<std::string> noRecents;
  auto it = quickRecents.find(quickRepoID);
  const std::vector<std::string>& recents = it == quickRecents.end() ? noRecents : it->second;
  // A blank query takes the recents and the first rows without scoring anything.
  if (!quickShared || base::TrimSpace(quickQuery).empty()) {
    // A task still running for an earlier query is cancelled and its key cleared; should it land
    // anyway, the key check in its callback keeps it from replacing the rows ranked here.
    stop(quickRankCancel);
    quickRankingKey.clear();
    quickRankRows = rankQuickFiles(quickFiles, quickQuery, recents, kQuickRowLimit);
    quickRankKey = std::move(key);
    return quickRankRows;
  }
  // The dialog asks for rows on every frame it draws. Without this test each frame would cancel
  // the running task and start it over.
  if (key == quickRankingKey) return quickRankRows;
  stop(quickRankCancel);
  quickRankingKey = key;
  // The task works on its own copies of the query and recents and shares ownership of the list,
  // because typing, opening a file or a new load can change the members meanwhile.
  quickRankCancel = win->background<std::vector<quickRow>>(
      "files.quick-rank", {.quiet = true},
      [list = quickShared, query = quickQuery, recents](const ctx::Context& c) -> Result<std::vector<quickRow>> {
        auto rows = rankQuickFiles(*list, query, recents, kQuickRowLimit, [&c] { return c.IsDone(); });
        // A ranking cut short by cancellation may hold only part of the matches, so it goes back
        // as an error and is not stored as the answer for its key.
        if (Err e = c.Error()) return e;
        return rows;
      },
      [this, key](Result<std::vector<quickRow>> r) {
        if (key != quickRankingKey) return;
        // Both the key and the cancel are cleared before quickOpenRun below. With the key still
        // set, quickRanking() would be true and the Enter would be held again instead of opening
        // the row.
        quickRankingKey.clear();
        quickRankCancel = nullptr;
        // The held Enter is taken before the failure check, so a failed ranking consumes it and it
        // cannot fire on some later one.
        const HeldEnter held = std::exchange(quickHeldEnter, HeldEnter::None);
        if (!r.ok()) return;
        quickRankRows = std::move(*r);
        // Stored ahead of quickOpenRun, which asks quickOpenRows again and, with the key
        // unchanged, gets these rows from the cache.
        quickRankKey = key;
        quickSelected = 0;
        if (held != HeldEnter::None) quickOpenRun(held == HeldEnter::Editor);
        win->redraw();
      });
  return quickRankRows;
}

// The selection stops at both ends without wrapping: with three rows, five steps down from row 0
// end on row 2. With no rows, neither the selection nor the scroll request changes.
void QuickOpen::moveQuickSelection(int delta) {
  const int n = static_cast<int>(quickOpenRows().size());
  if (n == 0) return;
  quickSelected = std::clamp(quickSelected + delta, 0, n - 1);
  quickMove = true;
}

// Rebuilds the list with the path in front and skips its older entry, so reopening a known file
// reorders without growing. With f0 to f19 stored, adding f20 drops f0. Blank ids or paths are
// ignored.
void QuickOpen::rememberQuickRecent(const std::string& repoID, const std::string& path) {
  const std::string id = base::TrimSpaceCopy(repoID), p = base::TrimSpaceCopy(path);
  if (id.empty() || p.empty()) return;
  std::vector<std::string>& old = quickRecents[id];
  std::vector<std::string> next{p};
  for (const std::string& e : old) {
    if (next.size() == kQuickRecentMax) break;
    if (e != p) next.push_back(e);
  }
  old = std::move(next);
  // The counter is part of the rank key, so the next quickOpenRows ranks again and shows the new
  // recent.
  ++quickRecentN;
}

// Ends the dialog's running work but keeps the file list and the cached rows for the next opening;
// CloseForRepo is what drops those.
void QuickOpen::closeQuickOpen() {
  quickOpen = false;
  quickHeldEnter = HeldEnter::None;
  stop(quickCancel);
  stop(quickRankCancel);
  // Clearing the key makes a ranking that still lands fail its key check, and returns
  // quickRanking() to false.
  quickRankingKey.clear();
}

void QuickOpen::quickOpenRun(bool inEditor) {
  // Asking for the rows comes first because it starts the ranking for a just edited query; checked
  // earlier, quickRanking() could still be false and Enter would open a row of the previous query.
  const std::vector<quickRow>& rows = quickOpenRows();
  // The rows shown are the last query's until this one's ranking lands.
  if (quickRanking()) {
    quickHeldEnter = inEditor ? HeldEnter::Editor : HeldEnter::Files;
    return;
  }
  // Also covers an empty list: with no rows, index 0 is out of range and the dialog stays open.
  if (quickSelected < 0 || quickSelected >= static_cast<int>(rows.size())) return;
  // Copied, since rows refers to the cache and the steps below change the state it is ranked from.
  const std::string path = rows[static_cast<size_t>(quickSelected)].Path;
  const model::Repo& repo = win->shownRepo();
  rememberQuickRecent(repo.ID, path);
  closeQuickOpen();
  if (inEditor) {
    externalEditorsFace->ensureEditors();
    // The list's paths are of the top level, which a subfolder opened as the repository lies below.
    const std::string& top = repo.GitRoot.empty() ? repo.Root : repo.GitRoot;
    // With a top level of "/r" and a row "b.txt" the editor is given "/r/b.txt".
    externalEditorsFace->openPathInEditor(base::CleanPath(top + "/" + path), externalEditorsFace->preferredEditorID(), 0);
  } else {
    filesFace->openFilesPathAt(path, 0);
  }
  win->redraw();
}

bool QuickOpen::quickOpenKey(const quickKeyPress& k) {
  switch (k.key) {
    case quickKeyPress::Down:
      // Modifiers must match exactly: Shift+Down leaves the selection alone and returns false, so
      // the input can handle it.
      if (!k.none()) return false;
      moveQuickSelection(+1);
      return true;
    case quickKeyPress::Up:
      if (!k.none()) return false;
      moveQuickSelection(-1);
      return true;
    case quickKeyPress::Enter:
      if (k.none()) {
        quickOpenRun(false);
      } else if (k.ctrlOnly()) {
        quickOpenRun(true);
      }
      // Enter with other modifiers acts on nothing, and never on the input either.
      return true;
    // No modifier check here: Escape closes the dialog whatever else is held.
    case quickKeyPress::Escape:
      closeQuickOpen();
      win->redraw();
      return true;
  }
  return false;
}

void QuickOpen::CloseForRepo() {
  closeQuickOpen();
  // No new load starts here, so the number is raised by hand; a load that still finishes then
  // fails its check and cannot refill the cleared list.
  ++quickSeq;
  quickFiles.clear();
  quickCapped = false;
  quickShared = nullptr;
  quickRepoID.clear();
  quickErr.clear();
  quickRows.clear();
  quickRankKey.clear();
  quickRankRows.clear();
  // Reset here because the callback of a dropped load returns before it would clear the flag.
  quickLoading = false;
}

// [SECTION] Drawing

namespace {

constexpr float kPanelWidth = 620;

// A key cap such as "Esc" or a "Recent" badge: small text on the chrome colour.
void keyCap(ImDrawList* dl, ImVec2 at, const std::string& text, float size, Stack stack) {
  const designPalette& p = frame().pal;
  const ImVec2 ts = textSize(text, size, stack);
  dl->AddRectFilled(at, ImVec2(at.x + ts.x + 8, at.y + ts.y + 2), col(p.Chrome), 3);
  drawTextAt(dl, ImVec2(at.x + 4, at.y + 1), text, size, p.TextFaint, stack);
}

// The 8 is the 4 pixels of padding keyCap puts on each side; change both together or caps no
// longer line up with the space kept for them.
float keyCapWidth(const std::string& text, float size, Stack stack) { return textSize(text, size, stack).x + 8; }

// Reports at most one key per frame, the first match winning. Held arrows repeat, while Enter and
// Escape count once per press. When any comes back false the returned Up is only a filler, so test
// any first.
quickKeyPress::Key pressedKey(bool& any) {
  any = true;
  auto hit = [](ImGuiKey k) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(k), true); };
  if (hit(ImGuiKey_DownArrow)) return quickKeyPress::Down;
  if (hit(ImGuiKey_UpArrow)) return quickKeyPress::Up;
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false))
    return quickKeyPress::Enter;
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) return quickKeyPress::Escape;
  any = false;
  return quickKeyPress::Up;
}

}  // namespace

void QuickOpen::quickOpenModal() {
  if (!quickOpen) {
    stop(quickCancel);
    return;
  }
  const designPalette& p = frame().pal;
  const softAccent soft(frame().theme, p);

  OverlayStyle st;
  st.width = kPanelWidth;
  st.maxWidthShare = 0.88f;
  st.top = 80;
  st.minLeft = 16;
  st.shadowDY = 18;
  st.shadowBlur = 48;
  st.shadowSpread = -12;
  overlay("quickOpen", quickOpen, st, [&] {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;

    // Header: icon, input, key cap.
    const std::string esc = "Esc";
    const float capW = keyCapWidth(esc, 9.5f, Stack::Mono);
    const float headerH = 20 + 20;
    drawIcon(dl, "iconSearch", ImVec2(origin.x + 12, origin.y + (headerH - 14) / 2), 14, col(p.TextMuted));
    ImGui::SetCursorScreenPos(ImVec2(origin.x + 12 + 14 + 8, origin.y + 10));
    bool edited = false;
    {
      FontScope font(Stack::UI, 13);
      ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
      ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
      // What remains after the icon's 12 + 14 + 8, a gap of 8, the key cap and the right margin of
      // 12: a width of 620 leaves 566 less capW.
      ImGui::SetNextItemWidth(w - 12 - 14 - 8 - 8 - capW - 12);
      // A one-time request: focus goes to the next widget, so this must stand directly before the
      // input.
      if (quickFocus) {
        ImGui::SetKeyboardFocusHere();
        quickFocus = false;
      }
      const std::string hint = locales::QuickOpenPlaceholder();
      edited = ImGui::InputTextWithHint("##quick-open", hint.c_str(), &quickQuery);
      ImGui::PopStyleVar();
      ImGui::PopStyleColor();
      probeItem(locales::QuickOpenTitle(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      // Enter ends the input's edit: it keeps the focus while the dialog stays.
      if (ImGui::IsItemDeactivated()) quickFocus = true;
    }
    const float capH = textSize(esc, 9.5f, Stack::Mono).y + 2;
    keyCap(dl, ImVec2(origin.x + w - 12 - capW, origin.y + (headerH - capH) / 2), esc, 9.5f, Stack::Mono);
    dl->AddLine(ImVec2(origin.x, origin.y + headerH - 0.5f), ImVec2(origin.x + w, origin.y + headerH - 0.5f),
                col(p.Border));
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + headerH));

    // The edit is handled before the keys. An Enter in the same frame then belongs to the new
    // query; in the other order quickQueryEdited would drop it as soon as it was held.
    if (edited) quickQueryEdited();
    bool anyKey = false;
    const ImGuiIO& io = ImGui::GetIO();
    const quickKeyPress::Key key = pressedKey(anyKey);
    // The braces fill quickKeyPress by position, so their order must follow its fields. If the key
    // closed the dialog, the rest of this frame is not drawn.
    if (anyKey && quickOpenKey({key, io.KeyCtrl, io.KeyShift, io.KeyAlt, io.KeySuper}) && !quickOpen) return;

    // A copy for this frame, so the list and its callbacks keep reading the same rows even if
    // opening one changes the cache.
    quickRows = quickOpenRows();
    if (edited) quickSelected = 0;
    // A new ranking may be shorter than the last: selection 5 with two rows becomes 1. The empty
    // case is split off because std::clamp needs an upper bound not below the lower one.
    quickSelected = quickRows.empty() ? 0 : std::clamp(quickSelected, 0, static_cast<int>(quickRows.size()) - 1);
    const int reveal = quickMove && !quickRows.empty() ? quickSelected : -1;
    quickMove = false;

    // Centres the text, and the spinner with it, but keeps at least 12 from the left edge: 200
    // wide text with the 20 for a spinner in a width of 620 starts at 200. Drawing to the list
    // does not move the layout, so the Dummy reserves the height, 22 above and below.
    auto message = [&](const std::string& text, bool spin) {
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const ImVec2 ts = textSize(text, 12, Stack::UI, Weight::Regular, w - 24);
      const float spinW = spin ? 12 + 8 : 0;
      const float x = at.x + std::max(12.f, (w - ts.x - spinW) / 2);
      if (spin) spinner(ImVec2(x + 6, at.y + 22 + ts.y / 2), 5, p.TextMuted);
      drawTextAt(dl, ImVec2(x + spinW, at.y + 22), text, 12, p.TextMuted, Stack::UI, Weight::Regular, w - 24);
      probeItem(text, ImVec2(x, at.y + 22), ImVec2(x + spinW + ts.x, at.y + 22 + ts.y));
      ImGui::Dummy(ImVec2(w, ts.y + 44));
    };
    if (!quickErr.empty()) {
      message(quickErr, false);
      return;
    }
    if (quickCapped) {
      // The list stops at the cap: say so, or a file past it looks absent.
      const std::string capped = locales::QuickOpenCapped(std::to_string(quickFiles.size()));
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const ImVec2 ts = textSize(capped, 10.5f, Stack::UI, Weight::Regular, w - 24);
      drawTextAt(dl, ImVec2(at.x + 12, at.y + 6), capped, 10.5f, p.TextMuted, Stack::UI, Weight::Regular, w - 24);
      probeItem(capped, ImVec2(at.x + 12, at.y + 6), ImVec2(at.x + 12 + ts.x, at.y + 6 + ts.y));
      ImGui::Dummy(ImVec2(w, ts.y + 10));
    }
    if (quickRows.empty()) {
      // Tested before the query, so that a list or ranking still on its way is not reported as
      // having no matches.
      if (quickLoading || quickRanking())
        message(locales::QuickOpenLoading(), true);
      else if (!base::TrimSpace(quickQuery).empty())
        message(locales::QuickOpenNoMatches(), false);
      else
        message(locales::QuickOpenEmpty(), false);
      return;
    }

    const std::vector<quickRow>& rows = quickRows;
    SelectListRows listRows;
    listRows.count = rows.size();
    listRows.key = [&rows](size_t i) { return i < rows.size() ? rows[i].Path : std::to_string(i); };
    listRows.label = [&rows](size_t i) { return i < rows.size() ? "quick-row:" + rows[i].Path : std::string(); };
    // The dialog opens one row: the list's choice of rows is never read, so it lives for the frame.
    std::set<std::string> chosen;
    SelectListBinding binding;
    binding.selected = &quickSelected;
    binding.chosen = &chosen;
    SelectListOptions opts;
    opts.rowHeight = 34;
    // The list grows with its rows up to 360: three rows take 108, ten take 346, and from eleven
    // on it scrolls.
    opts.size = ImVec2(w, std::min(360.f, 34.f * static_cast<float>(rows.size()) + 6));
    opts.padding = ImVec4(3, 6, 3, 6);
    opts.reveal = reveal;
    const std::string recent = locales::QuickOpenRecent();
    const SelectListResult res = selectList("##quick-list", binding, listRows, opts, [&](const SelectListRow& r) {
      ImDrawList* rdl = ImGui::GetWindowDrawList();
      const quickRow& row = rows[r.index];
      const float midY = (r.min.y + r.max.y) / 2;
      drawIcon(rdl, "iconFile", ImVec2(r.min.x + 8, midY - 7), 14, col(p.TextMuted));
      // Includes a gap of 9 before the badge, which the cap's position adds back so that it ends 8
      // short of the row's right edge.
      const float badgeW = row.Recent ? keyCapWidth(recent, 9.5f, Stack::UI) + 9 : 0;
      const float textX = r.min.x + 8 + 14 + 9;
      const float textW = std::max(0.f, r.max.x - 8 - badgeW - textX);
      const ImVec2 ts = textSize(row.Path, 12.5f);
      // A long path is cut off at the badge instead of running under it.
      rdl->PushClipRect(ImVec2(textX, r.min.y), ImVec2(textX + textW, r.max.y), true);
      drawTextAt(rdl, ImVec2(textX, midY - ts.y / 2), row.Path, 12.5f, p.Text);
      rdl->PopClipRect();
      if (row.Recent) {
        const float capHt = textSize(recent, 9.5f).y + 2;
        keyCap(rdl, ImVec2(r.max.x - 8 - badgeW + 9, midY - capHt / 2), recent, 9.5f, Stack::UI);
      }
    });
    if (res.clicked >= 0 && res.clicked < static_cast<int>(rows.size())) {
      // quickOpenRun opens the selected row, so the click has to move the selection first.
      quickSelected = res.clicked;
      quickOpenRun(false);
      return;
    }
    if (res.submitted) {
      quickOpenRun(false);
      return;
    }

    // Footer.
    const ImVec2 f = ImGui::GetCursorScreenPos();
    ImDrawList* fdl = ImGui::GetWindowDrawList();
    fdl->AddLine(ImVec2(f.x, f.y + 0.5f), ImVec2(f.x + w, f.y + 0.5f), col(p.Border));
    const std::string preview = locales::QuickOpenOpenPreview();
    const std::string editor = shortcut({"Ctrl", "Enter"}) + " " + locales::QuickOpenOpenEditor();
    const ImVec2 ps = textSize(preview, 10);
    drawTextAt(fdl, ImVec2(f.x + 12, f.y + 7), preview, 10, p.TextMuted);
    probeItem(preview, ImVec2(f.x + 12, f.y + 7), ImVec2(f.x + 12 + ps.x, f.y + 7 + ps.y));
    drawTextAt(fdl, ImVec2(f.x + 12 + ps.x + 14, f.y + 7), editor, 10, p.TextFaint);
    ImGui::Dummy(ImVec2(w, ps.y + 14));
  });
  // Covers a dialog closed during this pass without waiting for the next frame; after
  // closeQuickOpen the cancel is already empty and this does nothing.
  if (!quickOpen) stop(quickCancel);
}

// The command is offered only inside a repository. Its callback holds this object's pointer, so
// the object must outlive the commands it adds.
void QuickOpen::paletteCommands(PaletteSink& sink) {
  if (sink.facts().inRepo)
    sink.add(paletteSlot::QuickOpen, locales::QuickOpenCommand(), paletteKeys({"⌘", "P"}), "iconFile",
             [this] { openQuickOpen(); });
}

}  // namespace fq::views
