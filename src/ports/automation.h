// The local automation server: its state, start and stop, and its token.
#pragma once

#include <string>

#include "apperr/error.h"
#include "ctx/context.h"
#include "model/mcp.h"
#include "ports/host.h"

namespace fq::ports {

using MCPStatus = model::MCPStatus;

class MCPAPI {
 public:
  virtual ~MCPAPI() = default;
  virtual MCPStatus Status() const { return {}; }
  virtual Result<MCPStatus> Start(const ctx::Context&) { return NotConfigured("mcp.start"); }
  virtual Err Stop(const ctx::Context&) { return NotConfigured("mcp.stop"); }
  // The bearer token, made and stored on first use.
  virtual Result<std::string> Token(const ctx::Context&) { return NotConfigured("mcp.token"); }
  // A new token; the old one is refused from the next request on.
  virtual Result<std::string> RotateToken(const ctx::Context&) { return NotConfigured("mcp.token"); }
};

}  // namespace fq::ports
