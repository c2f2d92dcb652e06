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
#include "service/mcp.h"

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

}  // namespace fq::service
