// The repositories of a window: opening, activation, the recent list, clone
// and init.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "model/batch.h"
#include "model/change.h"
#include "model/commit.h"
#include "model/conflict.h"
#include "model/diff.h"
#include "model/records.h"
#include "model/repo.h"
#include "model/repoadmin.h"
#include "model/repotools.h"
#include "model/rewrite.h"
#include "model/split.h"
#include "model/stashselection.h"
#include "model/sync.h"
#include "ports/host.h"

namespace fq::ports {

// Which repository the window works on, and the ways a repository comes to it.
class RepositoriesAPI {
 public:
  virtual ~RepositoriesAPI() = default;
  virtual void SetOnRepoChange(std::function<void(const std::string& repoID)> cb) { (void)cb; }
  virtual void Activate(const std::string& repoID) { (void)repoID; }
  virtual Result<model::Repo> Open(const ctx::Context&, const std::string& path) {
    (void)path;
    return NotConfigured("git.open");
  }
  virtual Result<std::vector<model::RecentRepo>> Recent(const ctx::Context&) { return NotConfigured("git.recent"); }
  virtual Err ForgetRecent(const ctx::Context&, const std::string& path) {
    (void)path;
    return NotConfigured("git.recent.forget");
  }
  virtual Err ClearRecent(const ctx::Context&) { return NotConfigured("git.recent.clear"); }
  // Puts `path` first on the recent list, as an open does: the window showed it
  // again from what it kept, and the next start opens what was shown last.
  virtual Err RememberRecent(const ctx::Context&, const std::string& path, const std::string& branch) {
    (void)path, (void)branch;
    return NotConfigured("git.recent.remember");
  }
  // The unsent commit message kept for an open path; empty when there is none.
  virtual Result<std::string> CommitDraft(const ctx::Context&, const std::string& path) {
    (void)path;
    return NotConfigured("git.commit-draft");
  }
  // A blank message forgets the path's draft.
  virtual Err SaveCommitDraft(const ctx::Context&, const std::string& path, const std::string& message) {
    (void)path, (void)message;
    return NotConfigured("git.commit-draft.save");
  }
  virtual Result<model::Repo> Clone(const ctx::Context&, const model::CloneRequest& req) {
    (void)req;
    return NotConfigured("git.clone");
  }
  virtual Result<model::Repo> Init(const ctx::Context&, const std::string& path) {
    (void)path;
    return NotConfigured("git.init");
  }
  // The newest `n` git commands run for the repository, oldest first (all for n <= 0).
  virtual Result<std::vector<model::CommandRecord>> Output(const ctx::Context&, const std::string& repoID, int n) {
    (void)repoID, (void)n;
    return NotConfigured("git.output");
  }
};

}  // namespace fq::ports
