// Detection and opening of external editors, with their log records.
#include "service/process/editors.h"

#include "apperr/error.h"
#include "editors/editors.h"

namespace fq::service {

std::vector<model::Editor> Editors::Detect() {
  std::vector<model::Editor> out;
  std::string ids;
  for (const editors::App& app : editors::Detect()) {
    if (!ids.empty()) ids += ",";
    ids += app.ID;
    out.push_back({app.ID, app.Name});
  }
  logger_.Info("editors detected", {{"count", out.size()}, {"ids", ids}});
  return out;
}

Err Editors::Open(const ctx::Context& c, const std::string& id, const std::string& path, int line) {
  // An editor that stays in the foreground would hold the window's task
  // until it quits: the wait ends after the same limit as without a context.
  ctx::Context limited = ctx::WithTimeout(c, editors::kOpenLimit);
  Err e = editors::Open(&limited, id, path, line);
  limited.Cancel();
  if (e) return apperr::New(apperr::Kind::Editor, "editors.open", "", e);
  logger_.Info("editor open", {{"id", id}, {"line", line}});
  return nullptr;
}

}  // namespace fq::service
