// The window's service record over a service container: each service is the
// window interface of its area.
#include "app/adapters.h"

#include "service/ai.h"
#include "service/container.h"
#include "service/diagnostics.h"
#include "service/editors.h"
#include "service/files.h"
#include "service/forge.h"
#include "service/git.h"
#include "service/gitareas.h"
#include "service/mcp.h"
#include "service/notes.h"
#include "service/projects.h"
#include "service/settings.h"
#include "service/shortcuts.h"
#include "service/updates.h"

namespace fq::app {

window::Services servicesFor(const std::shared_ptr<service::Container>& c) {
  window::Services s;
  if (!c) return s;
  s.Settings = c->Settings;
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
