// External editors: detection once per window, the preferred editor, the
// remembered choice, opening a file and the editor menu and button.
#include "views/files/external_editors.h"

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/files/files_ops.h"
#include "views/ui/icons.h"
#include "views/ui/widgets.h"
#include "views/ui/popup.h"

namespace fq::views {

// Detects the installed editors in a background task, keeps the list for the window, and opens
// files through the editors service or the host's default application. The menu and the button ask
// for detection each time they are built; until it ends the list is empty and they offer the
// default application. Choosing a menu entry remembers the editor before the file is opened. A
// failed detection counts as done, with an empty list, and is not tried again.
void ExternalEditors::ensureEditors() {
  // The loading flag holds back a second task while the first is out; the loaded flag does so
  // afterwards.
  if (editorsLoaded || editorsLoading) return;
  std::shared_ptr<ports::EditorsAPI> svc = win->svc().Editors;
  if (!svc) {
    editors.clear();
    editorsLoaded = true;
    return;
  }
  editorsLoading = true;
  win->background<std::vector<model::Editor>>(
      "editors.detect", {.quiet = true, .awaited = false},
      [svc](const ctx::Context&) -> Result<std::vector<model::Editor>> { return svc->Detect(); },
      [this](Result<std::vector<model::Editor>> r) {
        editors = r.ok() ? std::move(*r) : std::vector<model::Editor>{};
        editorsLoaded = true;
        editorsLoading = false;
        win->redraw();
      });
}

// Works on the list as it is now: with no match to return, the empty id leads openPathInEditor to
// the host.
std::string ExternalEditors::preferredEditorID() const {
  const model::Editor* e = preferredEditor(gitExternalEditor, editors);
  return e ? e->ID : std::string();
}

void ExternalEditors::openPathExternal(const std::string& path) {
  if (path.empty()) return;
  // This may only start the detection, so a first call can still find no editor and use the
  // default application.
  ensureEditors();
  openPathInEditor(path, preferredEditorID(), 0);
}

void ExternalEditors::rememberEditor(const std::string& id) {
  gitExternalEditor = id;
  win->updateSettings([id](config::Settings& s) -> Err {
    s.Git.ExternalEditor = id;
    return nullptr;
  });
}

void ExternalEditors::openPathInEditor(const std::string& path, const std::string& editorID, int line) {
  const model::Repo& repo = win->shownRepo();
  if (repo.Root.empty() || base::IsBlank(path)) return;
  // With the root "/repo", "docs/a.md" becomes "/repo/docs/a.md", while "/abs/x.txt" stays below
  // its own root.
  const std::string abs = path.starts_with("/") ? base::CleanPath(path) : base::CleanPath(repo.Root + "/" + path);
  std::shared_ptr<ports::EditorsAPI> svc = win->svc().Editors;
  // An id without a service falls through to the host, as an empty id does.
  if (!editorID.empty() && svc) {
    win->background(
        "editors.open", {.quiet = true, .awaited = false},
        [svc, editorID, abs, line](const ctx::Context& c) { return svc->Open(c, editorID, abs, line); },
        [this](Err e) {
          if (e) win->reportError(e);
        });
    return;
  }
  ports::Host* host = win->windowHost();
  if (!host) return;
  // The host takes the path alone, so the requested line is lost on this way.
  if (Err e = host->OpenPath(abs)) {
    win->reportError(e);
    win->redraw();
  }
}

std::vector<editorMenuItem> ExternalEditors::editorMenu(const std::string& path, int line) {
  ensureEditors();
  std::vector<editorMenuItem> out;
  if (editors.empty()) {
    out.push_back({locales::WorkbenchOpenExternal(), false, [this, path, line] { openPathInEditor(path, "", line); }});
    return out;
  }
  const std::string preferred = preferredEditorID();
  // Each action holds its own copy of the id, since the loop's reference does not outlive this
  // call.
  for (const model::Editor& e : editors)
    out.push_back({locales::WorkbenchOpenInEditor(e.Name), e.ID == preferred, [this, path, line, id = e.ID] {
                     rememberEditor(id);
                     openPathInEditor(path, id, line);
                   }});
  out.push_back({locales::WorkbenchOpenSystemDefault(), preferred.empty(), [this, path, line] {
                   // With "system" remembered, preferredEditorID comes back empty, which ticks
                   // this entry the next time.
                   rememberEditor("system");
                   openPathInEditor(path, "", line);
                 }});
  return out;
}

void ExternalEditors::fillEditorMenu(const std::string& path, int line) {
  // The chosen action waits until the loop is over, so every entry is drawn and every ID popped
  // before it changes the choice or opens a file.
  std::function<void()> run;
  const std::vector<editorMenuItem> items = editorMenu(path, line);
  for (size_t i = 0; i < items.size(); ++i) {
    // The index keeps two entries with the same label apart.
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::MenuItem(items[i].Label.c_str(), nullptr, items[i].Checked)) run = items[i].Action;
    if (win->probing())
      probeItem("menu:" + items[i].Label + (items[i].Checked ? " (checked)" : ""), ImGui::GetItemRectMin(),
                ImGui::GetItemRectMax());
    ImGui::PopID();
  }
  if (run) run();
}

void ExternalEditors::filesOpenEditorButton(const std::string& path, int line) {
  ensureEditors();
  const std::string preferred = preferredEditorID();
  // Stays empty when the default application is preferred, and the tooltip then uses the general
  // label.
  std::string name;
  for (const model::Editor& e : editors)
    if (e.ID == preferred) name = e.Name;
  const std::string label = locales::WorkbenchOpenExternal();
  const std::string tip = name.empty() ? label : locales::WorkbenchOpenInEditor(name);
  ImGui::PushID("files-open-editor");
  // An icon alone: the tooltip names the editor, the probe reads the same text.
  if (toolButton("iconExternal", "", "", false, tip.c_str())) {
    if (editors.empty())
      openPathInEditor(path, "", line);
    else
      openPopupFromItem("##editor-menu");
  }
  // Asked on every drawing, not just after the click, and inside the same pushed ID under which
  // the popup was opened.
  if (beginPopupInWindow("##editor-menu")) {
    fillEditorMenu(path, line);
    ImGui::EndPopup();
  }
  ImGui::PopID();
}

}  // namespace fq::views
