// The process-wide automation server: its HTTP server on 127.0.0.1, the bearer
// token in the credential store, and the repository source that follows the
// focused window.
#pragma once

#include <future>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "apperr/error.h"
#include "config/store.h"
#include "ctx/context.h"
#include "logging/logging.h"
#include "mcp/handler.h"
#include "mcp/source.h"
#include "model/mcp.h"
#include "platform/secrets.h"
#include "service/core/areas.h"
#include "ports/automation.h"

namespace httplib {
class Server;
}

namespace fq::service {

class Files;

inline constexpr const char* kMCPTokenKey = "fernquill.mcp.token";

// The automation server's switchable pair of window services: the git areas
// of a window and its files service.
class mcpSourceBinding {
 public:
  void set(GitAreas git, std::shared_ptr<Files> files) {
    std::unique_lock lock(mu_);
    git_ = std::move(git);
    files_ = std::move(files);
  }
  std::pair<std::shared_ptr<Git>, std::shared_ptr<Files>> snapshot() const {
    std::shared_lock lock(mu_);
    return {git_.Git, files_};
  }
  GitAreas areas() const {
    std::shared_lock lock(mu_);
    return git_;
  }

 private:
  mutable std::shared_mutex mu_;
  GitAreas git_;
  std::shared_ptr<Files> files_;
};

// The automation tools' repositories: each call takes the pair bound at that
// moment and forwards to it.
class mcpGitSource final : public mcp::Source {
 public:
  explicit mcpGitSource(std::shared_ptr<mcpSourceBinding> binding) : binding_(std::move(binding)) {}
  Result<std::pair<std::shared_ptr<Git>, std::shared_ptr<Files>>> acquire(const std::string& kind) const;

  Result<std::vector<model::BlameLine>> Blame(const ctx::Context& c, const std::string& repoID,
                                              const std::string& rev, const std::string& path) override;
  Result<std::vector<model::Branch>> Branches(const ctx::Context& c, const std::string& repoID) override;
  Result<model::CommitDetail> CommitDetail(const ctx::Context& c, const std::string& repoID,
                                           const std::string& hash) override;
  Result<model::Diff> Diff(const ctx::Context& c, const model::DiffRequest& req) override;
  Result<std::string> DiffRefs(const ctx::Context& c, const std::string& repoID, const std::string& oldRev,
                               const std::string& newRev) override;
  Err Fetch(const ctx::Context& c, const std::string& repoID, const std::string& remote) override;
  Result<model::HistoryPage> Log(const ctx::Context& c, const model::HistoryRequest& req) override;
  Result<model::FilePreview> ReadFile(const ctx::Context& c, const std::string& repoID, const std::string& path,
                                      int aroundLine) override;
  Result<std::vector<model::Remote>> Remotes(const ctx::Context& c, const std::string& repoID) override;
  Result<model::FileSearchResult> SearchFiles(const ctx::Context& c, const model::FileSearchRequest& req) override;
  Err Stage(const ctx::Context& c, const std::string& repoID, const std::string& path, bool unstage) override;
  Result<std::vector<model::Stash>> Stashes(const ctx::Context& c, const std::string& repoID) override;
  Result<model::Worktree> Status(const ctx::Context& c, const std::string& repoID) override;
  Result<std::vector<model::Tag>> Tags(const ctx::Context& c, const std::string& repoID) override;

 private:
  template <class Area, class Call>
  auto on(std::shared_ptr<Area> GitAreas::*area, const std::string& op, Call&& call) const
      -> decltype(call(std::declval<Area&>(), std::declval<Git&>()));
  std::shared_ptr<Files> files(const std::string& op, Err& err) const;
  std::shared_ptr<mcpSourceBinding> binding_;
};

// The local automation server.
class MCP : public ports::MCPAPI {
 public:
  MCP(std::shared_ptr<config::Store> cfg, std::shared_ptr<mcpGitSource> source,
      std::shared_ptr<platform::SecretStore> secrets, logging::Logger logger, std::string version);
  virtual ~MCP();
  // Configured once this service exists; whether it runs is Status's answer.
  virtual Err Available() const { return nullptr; }
  const std::shared_ptr<mcpGitSource>& source() const { return source_; }

  void SetApprover(mcp::Approver approver);
  Result<model::MCPStatus> Start(const ctx::Context& c) override;
  Err Stop(const ctx::Context& c) override;
  model::MCPStatus Status() const override;
  Result<std::string> Token(const ctx::Context& c) override;
  Result<std::string> RotateToken(const ctx::Context& c) override;

 private:
  Result<std::string> ensureToken(const ctx::Context& c);
  // A new token, stored in the credential store and then put in force.
  Result<std::string> mintToken();
  std::string currentToken() const;
  Result<model::MCPStatus> fail(Err err);

  std::shared_ptr<config::Store> cfg_;
  std::shared_ptr<mcpGitSource> source_;
  std::shared_ptr<platform::SecretStore> secrets_;
  logging::Logger logger_;
  std::string version_;

  std::mutex ops_;  // taken before mu_
  // Shutdowns that outlasted Stop's limit, waited for by the next Stop and
  // by the destructor (under ops_).
  std::vector<std::future<void>> lingering_;
  mutable std::mutex mu_;
  std::shared_ptr<httplib::Server> server_;
  std::shared_ptr<mcp::Handler> handler_;
  std::thread serving_;
  bool running_ = false;
  std::string endpoint_;
  std::string lastErr_;
  std::string token_;
  bool hasToken_ = false;
  mcp::Approver approver_;
};

// 32 bytes from the secure random source as 64 lower-case hex digits.
Result<std::string> newMCPToken();

}  // namespace fq::service
