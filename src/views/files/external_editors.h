// The external editors of a window: detected once on first need, the one a
// file opens in without asking, the remembered choice and the editor menu.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "model/editor.h"
#include "views/frame/window_context.h"
#include "views/files/external_editors_face.h"

namespace fq::views {

// One entry of the editor menu.
struct editorMenuItem {
  std::string Label;
  bool Checked = false;
  std::function<void()> Action;
};

// What ExternalEditors is handed when the window is made.
struct ExternalEditorsLinks {
  Link<WindowContext> win;
};

struct ExternalEditors : ExternalEditorsFace, ExternalEditorsLinks {
  explicit ExternalEditors(const ExternalEditorsLinks& links) : ExternalEditorsLinks(links) {}

  // The remembered editor, taken once when the window is made; a new choice
  // changes it here at once and in the settings behind.
  std::string gitExternalEditor;

  std::vector<model::Editor> editors;
  bool editorsLoaded = false;
  bool editorsLoading = false;

  void ensureEditors() override;
  std::string preferredEditorID() const override;
  void rememberEditor(const std::string& id);
  // A relative path is taken below the repository's folder.
  void openPathInEditor(const std::string& path, const std::string& editorID, int line) override;
  void openPathExternal(const std::string& path) override;
  // One entry per detected editor and the system's default, or the single
  // "Open in editor" without any.
  std::vector<editorMenuItem> editorMenu(const std::string& path, int line);
  // The entries drawn into the popup being built.
  void fillEditorMenu(const std::string& path, int line);
  // The preview header's button: the menu with detected editors, else the default application.
  void filesOpenEditorButton(const std::string& path, int line);
};

}  // namespace fq::views
