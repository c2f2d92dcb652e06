// The window's service record over a service container: each service is the
// window interface of its area.
#include "app/adapters.h"

#include "service/agent/ai.h"
#include "service/assembly/container.h"
#include "service/process/diagnostics.h"
#include "service/process/editors.h"
#include "service/tools/files.h"
#include "service/sync/forge.h"
#include "service/core/git.h"
#include "service/assembly/gitareas.h"
#include "service/automation/mcp.h"
#include "service/process/notes.h"
#include "service/repositories/projects.h"
#include "service/process/settings.h"
#include "service/process/shortcuts.h"
#include "service/process/updates.h"

namespace fq::app {

// Hands over the container's own service pointers, so a member the container lacks stays null in
// the record and callers test for it before use.
ports::Services servicesFor(const std::shared_ptr<service::Container>& c) {
  ports::Services s;
  // With no container the default record goes back before anything is read through the null
  // pointer.
  if (!c) return s;
  s.Settings = c->Settings;
  // The git areas, such as history and stashes, are filled together by one helper; the members
  // below are assigned one by one.
  service::SetGitAreas(s, c->gitAreas());
  s.Files = c->Files;
  s.AI = c->AI;
  s.Forge = c->Forge;
  s.Projects = c->Projects;
  s.Diagnostics = c->Diagnostics;
  s.Notes = c->Notes;
  s.Editors = c->Editors;
  s.Updates = c->Updates;
  s.Shortcuts = c->Shortcuts;
  s.MCP = c->MCP;
  return s;
}

}  // namespace fq::app
