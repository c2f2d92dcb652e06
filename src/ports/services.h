// What a window's interface is given: the Services record of interfaces, one
// per area, and the facts of its start. The interface never sees the
// services' own types.
#pragma once

#include <memory>
#include <string>

#include "ports/agent.h"
#include "ports/automation.h"
#include "ports/changes.h"
#include "ports/desktop.h"
#include "ports/diagnostics.h"
#include "ports/files.h"
#include "ports/forge.h"
#include "ports/history.h"
#include "ports/host.h"
#include "ports/operations.h"
#include "ports/projects.h"
#include "ports/repositories.h"
#include "ports/repotools.h"
#include "ports/rewriting.h"
#include "ports/settings.h"
#include "ports/stashes.h"
#include "ports/sync.h"
#include "ports/workspace.h"

namespace fq::ports {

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

}  // namespace fq::ports
