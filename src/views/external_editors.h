// The external editors of a window: detected once on first need, the one a
// file opens in without asking, the remembered choice and the editor menu.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "model/editor.h"
#include "views/window_context.h"

namespace fq::views {

// One entry of the editor menu.
struct editorMenuItem {
  std::string Label;
  bool Checked = false;
  std::function<void()> Action;
};

struct ExternalEditors {
  WindowContext* win = nullptr;

  std::vector<model::Editor> editors;
  bool editorsLoaded = false;
  bool editorsLoading = false;

  void ensureEditors();
  // Empty for the system's default application.
  std::string preferredEditorID() const;
  void rememberEditor(const std::string& id);
  // A relative path is taken below the repository's folder; an empty id
  // hands the file to the system's default application.
  void openPathInEditor(const std::string& path, const std::string& editorID, int line);
  // One entry per detected editor and the system's default, or the single
  // "Open in editor" without any.
  std::vector<editorMenuItem> editorMenu(const std::string& path, int line);
  // The entries drawn into the popup being built.
  void fillEditorMenu(const std::string& path, int line);
  // The preview header's button: the menu with detected editors, else the default application.
  void filesOpenEditorButton(const std::string& path, int line);
};

}  // namespace fq::views
