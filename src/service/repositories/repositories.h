// The repositories area of the repository service: opening a repository,
// which one the window works on, the recent list, clone and init.
//
//   open.cpp    opening a repository
//   repos.cpp   activation (beside the sessions, the git executable and command records)
//   recent.cpp  the recent-repositories list and the unsent commit messages
//   clone.cpp   clone and init of a new repository
#pragma once

#include <memory>
#include <mutex>

#include "service/core/git.h"
#include "ports/repositories.h"

namespace fq::service {

class Repositories : public ports::RepositoriesAPI, private gitArea {
 public:
  explicit Repositories(std::shared_ptr<Git> git);

  // [SECTION] opening and activation
  Result<model::Repo> Open(const ctx::Context& c, const std::string& path) override;
  void Activate(const std::string& id) override;
  // The watcher is the sessions' own; it keeps the callback for every watch it arms.
  void SetOnRepoChange(std::function<void(const std::string&)> callback) override {
    git_->SetOnRepoChange(std::move(callback));
  }

  // [SECTION] recent list
  Result<std::vector<model::RecentRepo>> Recent(const ctx::Context& c) override;
  Err ForgetRecent(const ctx::Context& c, const std::string& path) override;
  Err ClearRecent(const ctx::Context& c) override;
  Err RememberRecent(const ctx::Context& c, const std::string& path, const std::string& branch) override;

  // [SECTION] unsent commit messages, one key per open path
  Result<std::string> CommitDraft(const ctx::Context& c, const std::string& path) override;
  Err SaveCommitDraft(const ctx::Context& c, const std::string& path, const std::string& message) override;

  // [SECTION] the repository's last git commands, oldest first
  Result<std::vector<model::CommandRecord>> Output(const ctx::Context& c, const std::string& id, int n) override;

  // [SECTION] clone and init (take no lock; end in Open)
  Result<model::Repo> Clone(const ctx::Context& c, const model::CloneRequest& req) override;
  Result<model::Repo> Init(const ctx::Context& c, const std::string& path) override;

 private:
  void remember(const ctx::Context& c, const std::string& path, const std::string& name, const std::string& branch);
  Err writeRecent(const ctx::Context& c, const std::vector<model::RecentRepo>& list);

  std::mutex recentMu_;
};

// The folders of the recent list, as they were opened: what the user has
// opened in the program and so allowed its own configuration to run. A list
// that cannot be read names none.
std::vector<std::string> recentRepoPaths(const ctx::Context& c, KVStore* kv);

}  // namespace fq::service
