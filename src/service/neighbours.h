// The window services that later subsystems fill in (agents,
// automation), present now as their seams with a "not configured" answer.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "apperr/error.h"
#include "config/store.h"
#include "ctx/context.h"
#include "logging/logging.h"

namespace fq::service {

class Git;
class Files;  // service/files.h
class KVStore;

// The code every service answers with until its subsystem is installed.
inline constexpr const char* kNotConfigured = "not_configured";

// The agent service of one window, with a lifetime context its Close ends.
class AI {
 public:
  AI(std::shared_ptr<config::Store> cfg, std::shared_ptr<Git> git, logging::Logger logger, std::string version);
  virtual ~AI() = default;
  virtual Err Available() const;
  // Ends the lifetime context; a second call does nothing.
  virtual void Close();
  bool closed() const;
  const ctx::Context& lifetime() const { return life_; }

  std::shared_ptr<KVStore> reviewStore;  // branch-review receipts

 protected:
  std::shared_ptr<config::Store> cfg_;
  std::shared_ptr<Git> git_;
  logging::Logger logger_;
  std::string version_;
  ctx::Context life_;
  mutable std::mutex mu_;
  bool closed_ = false;
};

std::shared_ptr<AI> NewAI(std::shared_ptr<config::Store> cfg, std::shared_ptr<Git> git, logging::Logger logger,
                          std::string version);

// The automation server's switchable pair of window services.
class mcpSourceBinding {
 public:
  void set(std::shared_ptr<Git> git, std::shared_ptr<Files> files) {
    std::unique_lock lock(mu_);
    git_ = std::move(git);
    files_ = std::move(files);
  }
  std::pair<std::shared_ptr<Git>, std::shared_ptr<Files>> snapshot() const {
    std::shared_lock lock(mu_);
    return {git_, files_};
  }

 private:
  mutable std::shared_mutex mu_;
  std::shared_ptr<Git> git_;
  std::shared_ptr<Files> files_;
};

// The automation server's source of repository data; each request takes the
// pair bound at that moment.
class mcpGitSource {
 public:
  explicit mcpGitSource(std::shared_ptr<mcpSourceBinding> binding) : binding_(std::move(binding)) {}
  Result<std::pair<std::shared_ptr<Git>, std::shared_ptr<Files>>> acquire(const std::string& kind) const;

 private:
  std::shared_ptr<mcpSourceBinding> binding_;
};

// The local automation server.
class MCP {
 public:
  MCP(std::shared_ptr<config::Store> cfg, std::shared_ptr<mcpGitSource> source, logging::Logger logger,
      std::string version)
      : cfg_(std::move(cfg)), source_(std::move(source)), logger_(std::move(logger)), version_(std::move(version)) {}
  virtual ~MCP() = default;
  virtual Err Available() const;
  const std::shared_ptr<mcpGitSource>& source() const { return source_; }

 protected:
  std::shared_ptr<config::Store> cfg_;
  std::shared_ptr<mcpGitSource> source_;
  logging::Logger logger_;
  std::string version_;
};

}  // namespace fq::service
