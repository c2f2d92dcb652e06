// The workspace: many repository folders read, fetched, pulled and searched
// at once by path, without opening any of them.
#pragma once

#include <string>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "model/workspace.h"
#include "ports/host.h"

namespace fq::ports {

class WorkspaceAPI {
 public:
  virtual ~WorkspaceAPI() = default;
  // Fills `report` also when the call ends in a cancellation, so the caller
  // sees what finished before it.
  virtual Err BulkSync(const ctx::Context&, const std::vector<std::string>& paths, const std::string& op,
                       model::BulkSyncReport& report) {
    (void)paths;
    report = {};
    report.Op = op;
    return NotConfigured("git.bulk-sync");
  }
  virtual Result<model::WorkspaceActivity> WorkspaceActivity(const ctx::Context&, const std::vector<std::string>& paths,
                                                             const std::string& query, int limit) {
    (void)paths, (void)query, (void)limit;
    return NotConfigured("git.workspace.activity");
  }
  virtual Result<model::WorkspaceCodeSearch> WorkspaceCodeSearch(const ctx::Context&,
                                                                 const std::vector<std::string>& paths,
                                                                 const std::string& query,
                                                                 const model::WorkspaceCodeSearchOptions& opts) {
    (void)paths, (void)query, (void)opts;
    return NotConfigured("git.workspace.search");
  }
  virtual Result<std::vector<model::WorkspaceRepo>> WorkspaceOverview(const ctx::Context&,
                                                                      const std::vector<std::string>& paths,
                                                                      int limit) {
    (void)paths, (void)limit;
    return NotConfigured("git.workspace");
  }
};

}  // namespace fq::ports
