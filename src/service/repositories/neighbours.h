// The window services of later subsystems (agents in service/agent/ai.h,
// automation) and the code a seam answers with until its subsystem is there.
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
#include "service/agent/ai.h"
#include "service/automation/mcp.h"

namespace fq::service {

class Git;
class Files;  // service/tools/files.h
class KVStore;

// The code every service answers with until its subsystem is installed.
inline constexpr const char* kNotConfigured = "not_configured";

}  // namespace fq::service
