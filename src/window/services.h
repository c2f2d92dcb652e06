// What a window's interface is given: the Services record of interfaces, one
// per area, and the facts of its start. The interface never sees the
// services' own types.
#pragma once

#include <memory>
#include <string>

#include "window/agent.h"
#include "window/automation.h"
#include "window/changes.h"
#include "window/desktop.h"
#include "window/diagnostics.h"
#include "window/files.h"
#include "window/forge.h"
#include "window/history.h"
#include "window/host.h"
#include "window/operations.h"
#include "window/projects.h"
#include "window/repositories.h"
#include "window/repotools.h"
#include "window/rewriting.h"
#include "window/settings.h"
#include "window/stashes.h"
#include "window/sync.h"
#include "window/workspace.h"

namespace fq::window {

// The service interfaces of a window. An absent member means the window has
// no such service (no repository rail without Projects, and so on); the git
// areas are present or absent together, as one repository service serves them.
struct Services {
  std::shared_ptr<SettingsAPI> Settings;
  std::shared_ptr<RepositoriesAPI> Repositories;
  std::shared_ptr<ChangesAPI> Changes;
  std::shared_ptr<HistoryAPI> History;
  std::shared_ptr<SyncAPI> Sync;
  std::shared_ptr<StashesAPI> Stashes;
  std::shared_ptr<OperationsAPI> Operations;
  std::shared_ptr<RewritingAPI> Rewriting;
  std::shared_ptr<RepoToolsAPI> RepoTools;
  std::shared_ptr<FilesAPI> Files;
  std::shared_ptr<AIAPI> AI;
  std::shared_ptr<ForgeAPI> Forge;
  std::shared_ptr<ProjectsAPI> Projects;
  std::shared_ptr<DiagnosticsAPI> Diagnostics;
  std::shared_ptr<NotesAPI> Notes;
  std::shared_ptr<EditorsAPI> Editors;
  std::shared_ptr<UpdatesAPI> Updates;
  std::shared_ptr<ShortcutsAPI> Shortcuts;
  std::shared_ptr<MCPAPI> MCP;
  // The workspace operations are the repository service's, over plain folders.
  std::shared_ptr<WorkspaceAPI> Workspace;
};

struct Meta {
  std::string Version;
  bool Crash = false;
  bool SkipAutoOpenRecent = false;
  // The project's public web address the Help menu also opens; empty for none.
  std::string ProductURL = {};
};

}  // namespace fq::window
