// The path prompt: its rules over typed paths, the listing and the check that
// run off the interface thread, and the dialog itself.
//
// Index:
//   [SECTION] Paths and matches
//   [SECTION] State and rules
//   [SECTION] Drawing
#include "views/frame/path_prompt.h"
#include "views/frame/shown_repo.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/ui/dialog_keys.h"
#include "views/ui/icons.h"
#include "views/ui/modal.h"
#include "views/ui/select_list.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench.h"

namespace fq::views {

// [SECTION] Paths and matches

namespace fs = std::filesystem;

// Opens and steps through the folder with error codes instead of exceptions. An open failure
// leaves the iterator at its end, so the list comes back empty; a failure partway ends the loop
// and keeps what was read. The cap applies before the sort, so a folder above it gives its first
// `cap` entries in directory order, not the first by name.
std::vector<pathEntry> listPromptFolder(const std::string& folder, size_t cap) {
  std::vector<pathEntry> out;
  std::error_code ec;
  fs::directory_iterator it(folder.empty() ? "/" : folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::directory_iterator() && out.size() < cap; it.increment(ec)) {
    std::error_code kindErr;
    // A link to a folder completes as the folder it leads to.
    const bool dir = it->is_directory(kindErr);
    // An entry whose kind can't be read, such as a link that leads nowhere, is still listed, but
    // as a file.
    out.push_back({it->path().filename().string(), dir && !kindErr});
  }
  // Names compare byte by byte, so "Zeta" comes before "alpha".
  std::sort(out.begin(), out.end(), [](const pathEntry& a, const pathEntry& b) { return a.Name < b.Name; });
  return out;
}

// The cases run from most to least specific. With home "/home/ann" and base "/srv", "~/x" gives
// "/home/ann/x", "/etc" stays as it is and "x" gives "/srv/x". "~bob" is no home form here: it is
// a relative name and lies in the base.
std::string expandPromptPath(std::string_view text, const std::string& home, const std::string& base) {
  const std::string t = base::TrimSpaceCopy(text);
  if (t == "~") return home;
  // Dropping just the "~" keeps the slash that joins the rest to the home folder.
  if (t.rfind("~/", 0) == 0) return base::CleanPath(home + t.substr(1));
  if (!t.empty() && t.front() == '/') return base::CleanPath(t);
  return base::CleanPath(base + "/" + t);
}

std::string contractPromptPath(const std::string& path, const std::string& home) {
  // With "/" as home each absolute path would lie in it, and shortening would gain nothing, so
  // paths stay as they are.
  if (home.empty() || home == "/") return path;
  if (path == home) return "~";
  // The character after the home part has to be a slash. Without that test "/home/annex" would
  // count as lying in "/home/ann" and read "~ex".
  if (path.size() > home.size() && path.compare(0, home.size(), home) == 0 && path[home.size()] == '/')
    return "~" + path.substr(home.size());
  return path;
}

// "src/ma" gives "src/" and "ma"; "src/" gives "src/" and an empty name. Both parts joined give
// the text back, except for a lone "~", which gains its slash.
std::pair<std::string, std::string> splitPromptPath(std::string_view text) {
  const size_t slash = text.rfind('/');
  if (slash == std::string_view::npos) {
    // "~" alone names the home folder, not a name begun in it.
    if (text == "~") return {"~/", ""};
    return {"", std::string(text)};
  }
  return {std::string(text.substr(0, slash + 1)), std::string(text.substr(slash + 1))};
}

namespace {

std::string promptLower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes of non-ASCII names can be.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Each pattern loses its leading stars and dots, then gets one dot back, so "png", ".png" and
// "*.png" all test for the ending ".png". Case is ignored on both sides: "A.PNG" matches.
bool promptHasExtension(const std::string& name, const std::vector<std::string>& extensions) {
  if (extensions.empty()) return true;
  const std::string n = promptLower(name);
  for (std::string e : extensions) {
    while (!e.empty() && (e.front() == '*' || e.front() == '.')) e.erase(e.begin());
    if (e.empty()) continue;
    const std::string tail = "." + promptLower(e);
    // The name must be longer than the ending, so a file called just ".png" doesn't count as a
    // picture with that extension.
    if (n.size() > tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0) return true;
  }
  return false;
}

// Stops a task at most once. The caller's variable is emptied before the call, so code reached
// from the call finds nothing left to stop, and a second stop does nothing.
void stopPathTask(CancelFunc& cancel) {
  if (!cancel) return;
  CancelFunc c = std::move(cancel);
  cancel = nullptr;
  c();
}

}  // namespace

std::vector<pathEntry> promptMatches(const std::vector<pathEntry>& listing, std::string_view prefix,
                                     PathPromptKind kind, const std::vector<std::string>& extensions) {
  std::vector<pathEntry> dirs, files;
  const bool hidden = !prefix.empty() && prefix.front() == '.';
  for (const pathEntry& e : listing) {
    // The comparison is case-sensitive. An empty prefix lets each name through to the tests below.
    if (e.Name.compare(0, prefix.size(), prefix) != 0) continue;
    if (!hidden && !e.Name.empty() && e.Name.front() == '.') continue;
    if (e.Dir) {
      dirs.push_back(e);
    } else if (kind != PathPromptKind::Folder && promptHasExtension(e.Name, extensions)) {
      files.push_back(e);
    }
  }
  // Both groups keep the order of the listing, so a sorted listing gives sorted folders followed
  // by sorted files.
  dirs.insert(dirs.end(), files.begin(), files.end());
  return dirs;
}

// With "main.cpp" and "main.h" as matches, "src/ma" becomes "src/main."; with "main.cpp" and
// "makefile" they agree only on "ma", which is already typed, so the text stays.
std::string completePromptPath(std::string_view text, const std::vector<pathEntry>& matches) {
  if (matches.empty()) return std::string(text);
  auto [folder, prefix] = splitPromptPath(text);
  // The slash after a lone folder moves the split point: the next completion works on the names
  // inside that folder.
  if (matches.size() == 1) return folder + matches[0].Name + (matches[0].Dir ? "/" : "");
  std::string common = matches[0].Name;
  for (const pathEntry& m : matches) {
    size_t n = 0;
    while (n < common.size() && n < m.Name.size() && common[n] == m.Name[n]) ++n;
    common.resize(n);
  }
  // Handing back the text itself, not folder plus prefix, keeps a lone "~" from turning into "~/"
  // when nothing was completed.
  if (common.size() <= prefix.size()) return std::string(text);
  return folder + common;
}

// With "~/src/" proposed, "~/src//etc" becomes "/etc" and "~/src/~" becomes "~", while "~/src/a"
// stays. A proposal that ends in a file name is left alone, as it has no closing slash.
std::string restartPromptPath(std::string_view text, std::string_view proposed) {
  if (proposed.empty() || proposed.back() != '/' || text.size() <= proposed.size() ||
      text.compare(0, proposed.size(), proposed) != 0)
    return std::string(text);
  // The index is in range because the test above returned for texts no longer than the proposal.
  const char next = text[proposed.size()];
  if (next != '/' && next != '~') return std::string(text);
  return std::string(text.substr(proposed.size()));
}

// Runs on a background task, since each step may touch the disk. Links are followed, so a link to
// a folder counts as a folder. Found and Missing are filled only for a path that doesn't exist.
pathCheck checkPromptPath(const std::string& path) {
  pathCheck c;
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  c.Exists = !ec && fs::exists(st);
  c.Dir = c.Exists && fs::is_directory(st);
  const fs::path parent = fs::path(path).parent_path();
  c.ParentDir = fs::is_directory(parent.empty() ? fs::path("/") : parent, ec);
  if (c.Exists) return c;
  fs::path found = fs::path(path);
  std::string missing;
  // Climbs one name at a time until a folder exists. For "/home/ann/wrk/src" with only "/home/ann"
  // present, "src" is noted first, then "wrk", and the climb ends with Found "/home/ann" and
  // Missing "wrk". At the root no relative part is left, which ends the loop.
  while (found.has_relative_path()) {
    missing = found.filename().string();
    found = found.parent_path();
    std::error_code e;
    if (fs::exists(found, e)) break;
  }
  c.Found = found.string();
  c.Missing = missing;
  return c;
}

// [SECTION] State and rules

std::string PathPrompt::promptHome() {
  const char* home = std::getenv("HOME");
  // An unset and an empty HOME both fall back to the root, for which contractPromptPath shortens
  // nothing.
  return home && *home ? base::CleanPath(home) : "/";
}

std::string PathPrompt::pathPromptBase() const { return pathPromptLast.empty() ? promptHome() : pathPromptLast; }

void PathPrompt::openPathPrompt(PathPromptRequest req, PickedFunc done) {
  // The earlier caller gets its empty answer before any state of the new prompt is set.
  if (pathPromptOpen) cancelPathPrompt();
  const std::string home = promptHome(), folder = pathPromptBase();
  std::string text = contractPromptPath(folder, home);
  // The closing slash lets a typed name land inside the folder, and restartPromptPath acts only on
  // a proposal that ends in one.
  if (text != "/") text += "/";
  // A proposal that starts with "/" or "~" replaces the whole text; a bare name goes after the
  // folder, so "a.png" with "~/src/" gives "~/src/a.png".
  if (req.Kind == PathPromptKind::Save && !base::TrimSpace(req.Proposed).empty()) {
    const std::string proposed = base::TrimSpaceCopy(req.Proposed);
    text = proposed.front() == '/' || proposed.front() == '~'
               ? contractPromptPath(expandPromptPath(proposed, home, folder), home)
               : text + proposed;
  }
  pathPromptReq = std::move(req);
  pathPromptDone = std::move(done);
  pathPromptError.clear();
  pathPromptReplace.clear();
  pathPromptBusy = false;
  pathPromptTabWaiting = false;
  pathPromptOpen = true;
  pathPromptFocus = true;
  // A check still running for an earlier prompt now holds an old number, and its result is
  // dropped.
  ++pathCheckSeq;
  pathPromptProposed = text;
  setPromptText(text);
  pathPromptTyped = pathPromptText;
  pathPromptSelected = -1;
  // Folders change between prompts: each prompt lists afresh.
  stopPathTask(pathListCancel);
  // Drops a listing that lands late, and makes pathPromptRows rebuild for the new request's kind
  // and extensions, which aren't in its key themselves.
  ++pathListSeq;
  pathListFolder.clear();
  pathListAsked.clear();
  pathListing.clear();
  // Reads pathPromptTyped and the two folder names, so it has to come after they are set and
  // cleared above.
  listTypedFolder();
  win->redraw();
}

// The flag makes pathFieldCallback replace the field's contents the next time it runs; setting the
// string alone wouldn't reach a field being edited.
void PathPrompt::setPromptText(std::string text) {
  pathPromptText = std::move(text);
  pathPromptPush = true;
}

void PathPrompt::listTypedFolder() {
  // Goes by the typed text, not the field, so walking over rows of other folders starts no new
  // listing.
  const std::string folder =
      expandPromptPath(splitPromptPath(pathPromptTyped).first, promptHome(), pathPromptBase());
  if (folder == pathListFolder || folder == pathListAsked) return;
  stopPathTask(pathListCancel);
  pathListAsked = folder;
  const uint64_t seq = ++pathListSeq;
  pathListCancel = win->background<std::vector<pathEntry>>(
      "files.path-prompt.list", {.quiet = true},
      [folder](const ctx::Context&) -> Result<std::vector<pathEntry>> { return listPromptFolder(folder); },
      [this, seq, folder](Result<std::vector<pathEntry>> r) {
        // Cancelling may come too late to stop a result, so the number decides: only the latest
        // request may store its listing.
        if (seq != pathListSeq) return;
        pathListCancel = nullptr;
        pathListAsked.clear();
        pathListFolder = folder;
        // A failed listing is kept as an empty one under its folder's name, so the same folder
        // isn't asked for again and again.
        pathListing = r.ok() ? std::move(*r) : std::vector<pathEntry>{};
        // The number is part of the key in pathPromptRows, so this bump gets the rows rebuilt from
        // the new listing.
        ++pathListSeq;
        // Folder and listing must be stored by now, or completePath would not recognise the folder
        // and would go on waiting.
        if (pathPromptTabWaiting) completePath();
        win->redraw();
      });
}

void PathPrompt::pathPromptEdited() {
  // A check of the path as it stood before the edit answers nothing.
  ++pathCheckSeq;
  pathPromptBusy = false;
  pathPromptTyped = pathPromptText;
  pathPromptSelected = -1;
  pathPromptError.clear();
  // The question was about the old path, so an edit withdraws it and the next Enter checks the new
  // one.
  pathPromptReplace.clear();
  pathPromptTabWaiting = false;
  listTypedFolder();
}

void PathPrompt::completePath() {
  // Tab on a walked row takes that row as the typed text and completes from there.
  pathPromptTyped = pathPromptSelected >= 0 ? pathPromptText : pathPromptTyped;
  pathPromptSelected = -1;
  pathPromptError.clear();
  const std::string folder =
      expandPromptPath(splitPromptPath(pathPromptTyped).first, promptHome(), pathPromptBase());
  if (folder != pathListFolder) {
    // The listing is on its way: Tab takes effect when it lands.
    pathPromptTabWaiting = true;
    listTypedFolder();
    return;
  }
  pathPromptTabWaiting = false;
  const auto matches =
      promptMatches(pathListing, splitPromptPath(pathPromptTyped).second, pathPromptReq.Kind, pathPromptReq.Extensions);
  setPromptText(completePromptPath(pathPromptTyped, matches));
  pathPromptTyped = pathPromptText;
  // A completed folder name changes the folder part, so its listing starts now and is under way
  // for the next Tab.
  listTypedFolder();
}

// Builds the rows once per key and hands out the stored vector. The reference holds its contents
// until a call with a changed key rebuilds them.
const std::vector<pathRow>& PathPrompt::pathPromptRows() {
  const std::vector<model::RecentRepo>& recents = win->shown().recent();
  std::string key = pathPromptTyped;
  for (const std::string& part : {std::to_string(pathListSeq), std::to_string(recents.size()), pathListFolder}) {
    // A zero byte can't occur in a path, so two different sets of parts can't run together into
    // one key.
    key.push_back('\0');
    key += part;
  }
  if (key == pathRowsKey) return pathRows;
  pathRowsKey = std::move(key);
  pathRows.clear();
  auto [folder, prefix] = splitPromptPath(pathPromptTyped);
  const std::string typedFolder = expandPromptPath(folder, promptHome(), pathPromptBase());
  // While the listing of a newly typed folder is on its way, the old one doesn't fit the text, and
  // only the recent repositories show.
  if (typedFolder == pathListFolder) {
    for (const pathEntry& e : promptMatches(pathListing, prefix, pathPromptReq.Kind, pathPromptReq.Extensions)) {
      if (pathRows.size() == kPathRowLimit) break;
      // The path keeps the folder as typed: "~/sr" with a folder "src" gives the path "~/src/" and
      // the label "src/".
      pathRows.push_back({folder + e.Name + (e.Dir ? "/" : ""), e.Name + (e.Dir ? "/" : ""), e.Dir, false});
    }
  }
  const std::string home = promptHome();
  for (const model::RecentRepo& r : recents) {
    if (r.Path.empty()) continue;
    const std::string shown = contractPromptPath(base::CleanPath(r.Path), home);
    pathRows.push_back({shown, shown, true, true});
  }
  return pathRows;
}

void PathPrompt::movePathSelection(int delta) {
  const std::vector<pathRow>& rows = pathPromptRows();
  if (rows.empty()) return;
  // The walk stops at both ends instead of wrapping: with three rows, Down on index 2 stays there,
  // and Up from index 0 gives -1, the typed text. Clamping also brings back an index left over
  // from a longer list.
  pathPromptSelected = std::clamp(pathPromptSelected + delta, -1, static_cast<int>(rows.size()) - 1);
  pathPromptError.clear();
  pathPromptReplace.clear();
  // pathPromptTyped stays untouched, so the rows hold still while the field shows one after
  // another.
  setPromptText(pathPromptSelected < 0 ? pathPromptTyped : rows[static_cast<size_t>(pathPromptSelected)].Path);
}

// Enter and the confirm button both come here. The first call checks the path in the background;
// if checked then asks about an existing file, the next call gives the answer without a second
// check.
void PathPrompt::submitPath() {
  if (!pathPromptOpen || pathPromptBusy) return;
  if (!pathPromptReplace.empty()) {
    replacePathFile();
    return;
  }
  if (base::TrimSpace(pathPromptText).empty()) return;
  const std::string path = expandPromptPath(pathPromptText, promptHome(), pathPromptBase());
  pathPromptBusy = true;
  pathPromptError.clear();
  const uint64_t seq = ++pathCheckSeq;
  win->background<pathCheck>(
      "files.path-prompt.check", {.quiet = true},
      [path](const ctx::Context&) -> Result<pathCheck> { return checkPromptPath(path); },
      [this, seq, path](Result<pathCheck> r) {
        if (seq != pathCheckSeq) return;
        // Cleared before checked runs, because answerPath closes the prompt without touching this
        // flag.
        pathPromptBusy = false;
        // A failed check counts as nothing found: a folder or file prompt reports the path as
        // absent, and a save reports its parent folder.
        checked(path, r.ok() ? *r : pathCheck{});
        win->redraw();
      });
  win->redraw();
}

void PathPrompt::checked(const std::string& path, const pathCheck& c) {
  const PathPromptKind kind = pathPromptReq.Kind;
  // A save skips this, since a file that doesn't exist yet is its normal case.
  if (!c.Exists && !c.Missing.empty() && kind != PathPromptKind::Save) {
    pathPromptError = locales::PathPromptMissing(c.Found, c.Missing);
    return;
  }
  if (kind == PathPromptKind::Folder) {
    if (c.Dir) {
      answerPath(path);
      return;
    }
    pathPromptError = locales::PathPromptNoFolder(path);
    return;
  }
  if (c.Dir) {
    // A folder typed where a file is asked for is a step on the way: the prompt goes into it.
    setPromptText(contractPromptPath(path, promptHome()) + (path == "/" ? "" : "/"));
    // Called by hand because text set by the prompt doesn't count as a user's edit; it makes the
    // folder the typed text and lists it.
    pathPromptEdited();
    return;
  }
  if (kind == PathPromptKind::File) {
    if (c.Exists) {
      answerPath(path);
      return;
    }
    pathPromptError = locales::PathPromptNoFile(path);
    return;
  }
  // Only a save gets this far, with a path that is no folder.
  if (!c.ParentDir) {
    pathPromptError = locales::PathPromptNoParent(fs::path(path).parent_path().string());
    return;
  }
  if (c.Exists) {
    pathPromptReplace = path;
    return;
  }
  answerPath(path);
}

void PathPrompt::replacePathFile() {
  if (pathPromptReplace.empty()) return;
  // The copy is needed: answerPath takes a reference and clears pathPromptReplace before it calls
  // back, so passing the member would answer with an empty path.
  const std::string path = pathPromptReplace;
  answerPath(path);
}

void PathPrompt::answerPath(const std::string& path) {
  const fs::path p(path);
  // A folder answer is itself the base of the next prompt; for a file it is the folder that holds
  // it.
  pathPromptLast = pathPromptReq.Kind == PathPromptKind::Folder ? path : p.parent_path().string();
  if (pathPromptLast.empty()) pathPromptLast = "/";
  PickedFunc done = std::move(pathPromptDone);
  // pathPromptModal reads a closed prompt that still holds a callback as cancelled, so it is taken
  // out here and the caller hears just one answer.
  pathPromptDone = nullptr;
  pathPromptOpen = false;
  pathPromptReplace.clear();
  stopPathTask(pathListCancel);
  pathListAsked.clear();
  win->redraw();
  // The answer may open another prompt: it runs once this one is closed.
  if (done) done(path);
}

// An empty string tells the caller that nothing was picked. The last folder stays as it was, and
// the new check number keeps a running check from answering later.
void PathPrompt::cancelPathPrompt() {
  PickedFunc done = std::move(pathPromptDone);
  pathPromptDone = nullptr;
  pathPromptOpen = false;
  pathPromptReplace.clear();
  pathPromptBusy = false;
  ++pathCheckSeq;
  stopPathTask(pathListCancel);
  pathListAsked.clear();
  win->redraw();
  if (done) done(std::string());
}

// [SECTION] Drawing

namespace {

constexpr float kPathPromptWidth = 560;

// Tab and the arrows reach the prompt through the field's callback; the
// prompt's own text reaches the field the same way, as ImGui keeps its own
// copy of an active field's text.
struct pathFieldKeys {
  PathPrompt* prompt = nullptr;
  // `pushed` marks a frame in which the prompt itself replaced the text, so that the change isn't
  // taken for typing.
  bool tab = false, pushed = false;
  int move = 0;
};

int pathFieldCallback(ImGuiInputTextCallbackData* data) {
  auto* k = static_cast<pathFieldKeys*>(data->UserData);
  switch (data->EventFlag) {
    case ImGuiInputTextFlags_CallbackCompletion:
      k->tab = true;
      break;
    case ImGuiInputTextFlags_CallbackHistory:
      k->move += data->EventKey == ImGuiKey_UpArrow ? -1 : 1;
      break;
    case ImGuiInputTextFlags_CallbackAlways:
      if (k->prompt->pathPromptPush) {
        const std::string text = k->prompt->pathPromptText;
        data->DeleteChars(0, data->BufTextLen);
        // Inserting at the start of the emptied buffer leaves the cursor behind the new text,
        // ready for more typing.
        data->InsertChars(0, text.c_str(), text.c_str() + text.size());
        k->prompt->pathPromptPush = false;
        k->pushed = true;
      } else {
        // In the frame of the keystroke, before the next one lands after it.
        const std::string_view buf(data->Buf, static_cast<size_t>(data->BufTextLen));
        const std::string& proposed = k->prompt->pathPromptProposed;
        // The result is either the whole text or what follows the proposal, so a different length
        // means that the proposal has to go.
        if (restartPromptPath(buf, proposed).size() != buf.size())
          data->DeleteChars(0, static_cast<int>(proposed.size()));
      }
      break;
    default:
      break;
  }
  return 0;
}

// Key repeat is off, so a held Enter submits once and doesn't run on into confirming a
// replacement.
bool pathEnterPressed() {
  return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
}

}  // namespace

void PathPrompt::pathPromptModal() {
  // Escape and the scrim close the overlay: that is a cancel.
  if (!pathPromptOpen) {
    // A callback still held here means that neither answerPath nor cancelPathPrompt closed the
    // prompt.
    if (pathPromptDone) cancelPathPrompt();
    return;
  }
  const std::string title = pathPromptReq.Title.empty() ? locales::PathPromptTitle() : pathPromptReq.Title;
  win->designModal(
      pathPromptOpen, title,
      [this] {
        const designPalette& p = frame().pal;
        const float w = ImGui::GetContentRegionAvail().x;
        drawText(locales::PathPromptHint(), 11, p.TextMuted, Stack::UI, Weight::Regular, w);
        gapY(8);

        // The field.
        pathFieldKeys keys;
        keys.prompt = this;
        bool edited = false;
        {
          FontScope font(Stack::Mono, 12);
          ImGui::SetNextItemWidth(w);
          const KeyStopTurn stop = keyStopBegin(KeyStopKind::Input, true, true);
          if (pathPromptFocus) keyStopAsked(stop);
          if (pathPromptFocus || stop.takeFocus) {
            ImGui::SetKeyboardFocusHere();
            pathPromptFocus = false;
          }
          // Tab completes here instead of moving the focus on.
          ImGui::PushItemFlag(ImGuiItemFlags_NoTabStop, true);
          edited = ImGui::InputText("##path-prompt", &pathPromptText,
                                    ImGuiInputTextFlags_CallbackCompletion | ImGuiInputTextFlags_CallbackHistory |
                                        ImGuiInputTextFlags_CallbackAlways,
                                    pathFieldCallback, &keys);
          ImGui::PopItemFlag();
          keyStopEnd(stop, ImGui::IsItemActive(), "path-prompt", frame().theme.Radius);
          probeItem("path-prompt:" + pathPromptText, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
          // Enter ends the field's edit: it keeps the keyboard while the prompt stays.
          if (ImGui::IsItemDeactivated()) pathPromptFocus = true;
        }
        // InputText also reports a change made by the callback. Treating a pushed row as an edit
        // would reset the selection and make the row the typed text, which would break the walk.
        if (edited && !keys.pushed) pathPromptEdited();
        if (keys.tab) completePath();
        if (keys.move != 0) movePathSelection(keys.move);
        // Not the Enter of the frame that showed the prompt: that one was another field's.
        if (pathEnterPressed() && !keys.tab && !ImGui::IsWindowAppearing()) submitPath();
        // Confirming a replacement closes the prompt within submitPath, and nothing more of it
        // should be drawn.
        if (!pathPromptOpen) return;

        if (!pathPromptError.empty()) {
          gapY(6);
          drawText(pathPromptError, 11, p.Danger, Stack::UI, Weight::Regular, w);
          probeItem(pathPromptError, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        }
        if (!pathPromptReplace.empty()) {
          gapY(6);
          const std::string ask =
              locales::PathPromptReplaceAsk(fs::path(pathPromptReplace).filename().string());
          drawText(ask, 11.5f, p.Text, Stack::UI, Weight::Medium, w);
          probeItem(ask, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        }
        gapY(10);

        // The rows: entries of the typed folder, then the recent repositories.
        const std::vector<pathRow>& rows = pathPromptRows();
        if (!rows.empty()) {
          SelectListRows listRows;
          listRows.count = rows.size();
          listRows.key = [&rows](size_t i) { return i < rows.size() ? rows[i].Path : std::to_string(i); };
          listRows.label = [&rows](size_t i) {
            return i < rows.size() ? "path-row:" + rows[i].Path : std::string();
          };
          std::set<std::string> chosen;
          // The list gets a copy; what reaches pathPromptSelected is decided by the click handling
          // below.
          int selected = pathPromptSelected;
          SelectListBinding binding;
          binding.selected = &selected;
          binding.chosen = &chosen;
          SelectListOptions opts;
          opts.rowHeight = 26;
          // Each row takes 26 and the padding 6: three rows need 84, nine need 240, and from ten
          // on the height stays at 260.
          opts.size = ImVec2(w, std::min(260.f, 26.f * static_cast<float>(rows.size()) + 6));
          opts.padding = ImVec4(3, 3, 3, 3);
          // Set only in the frame of an arrow key, so the list isn't asked to bring the row into
          // view on each frame.
          opts.reveal = keys.move != 0 ? pathPromptSelected : -1;
          const std::string recent = locales::PathPromptRecent();
          const SelectListResult res =
              selectList("##path-rows", binding, listRows, opts, [&](const SelectListRow& r) {
                ImDrawList* rdl = ImGui::GetWindowDrawList();
                const pathRow& row = rows[r.index];
                const float midY = (r.min.y + r.max.y) / 2;
                drawIcon(rdl, row.Dir ? "iconFolder" : "iconFile", ImVec2(r.min.x + 8, midY - 7), 14,
                         col(p.TextMuted));
                const float textX = r.min.x + 8 + 14 + 8;
                const float badgeW = row.Recent ? textSize(recent, 10).x + 16 : 0;
                const ImVec2 ts = textSize(row.Label, 11.5f, Stack::Mono);
                // Cuts a long label before the badge. A badge text 40 wide starts 48 from the
                // right edge and the label ends at 64, which leaves 16 between them.
                rdl->PushClipRect(ImVec2(textX, r.min.y), ImVec2(r.max.x - 8 - badgeW, r.max.y), true);
                drawTextAt(rdl, ImVec2(textX, midY - ts.y / 2), row.Label, 11.5f, p.Text, Stack::Mono);
                rdl->PopClipRect();
                if (row.Recent) {
                  const ImVec2 bs = textSize(recent, 10);
                  drawTextAt(rdl, ImVec2(r.max.x - 8 - bs.x, midY - bs.y / 2), recent, 10, p.TextFaint);
                }
              });
          if (res.clicked >= 0 && res.clicked < static_cast<int>(rows.size())) {
            // A click fills the field without submitting, and the field gets the keyboard back for
            // Enter or further typing.
            pathPromptSelected = res.clicked;
            setPromptText(rows[static_cast<size_t>(res.clicked)].Path);
            pathPromptFocus = true;
          }
          gapY(10);
        }

        // The buttons.
        const bool save = pathPromptReq.Kind == PathPromptKind::Save;
        const std::string cancel = locales::ActionCancel();
        const std::string confirm = !pathPromptReplace.empty() ? locales::PathPromptReplace()
                                    : save                     ? locales::PathPromptSave()
                                                               : locales::PathPromptOpen();
        // Adds both label widths, 18 and 28 for the buttons' own space and the gap of 8, which
        // must match the SameLine below. Labels of 40 and 30 give 124.
        const float right = textSize(cancel, 11.5f, Stack::UI, Weight::Medium).x + 18 + 8 +
                            textSize(confirm, 11.5f, Stack::UI, Weight::Medium).x + 28;
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - right));
        if (secondaryButton(cancel, false, false, true)) {
          cancelPathPrompt();
          return;
        }
        ImGui::SameLine(0, 8);
        if (primaryActionButton(confirm, pathPromptBusy, !base::TrimSpace(pathPromptText).empty())) submitPath();
      },
      kPathPromptWidth, 0, "pathPrompt");
  // Catches a close that happened during this very call, so the caller is told in the same frame.
  if (!pathPromptOpen && pathPromptDone) cancelPathPrompt();
}

}  // namespace fq::views
