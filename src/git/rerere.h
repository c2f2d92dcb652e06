// Recorded conflict resolutions: the two settings, the path lists, the diff,
// replay and forgetting one path's resolution.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"
#include "model/conflict.h"

namespace fq::git {

struct RerereConfig {
  bool Enabled = false;
  bool AutoUpdate = false;
};

using RerereState = model::RerereStatus;

// In the chain of every failure that comes from a git without rerere.
const Err& ErrRerereUnsupported();

inline constexpr size_t kRerereDiffLimit = 256 * 1024;

Result<RerereConfig> ReadRerereConfig(const ctx::Context& c, const Runner& r);
Err SetRerereConfig(const ctx::Context& c, const Runner& r, bool enabled, bool autoUpdate);
Result<RerereState> ReadRerereState(const ctx::Context& c, const Runner& r);
Result<std::string> RerereDiff(const ctx::Context& c, const Runner& r);
Err ApplyRerere(const ctx::Context& c, const Runner& r);
// Whether git forgot a recorded resolution for the path.
Result<bool> ForgetRerere(const ctx::Context& c, const Runner& r, const std::string& path);

Result<bool> localBool(const ctx::Context& c, const Runner& r, const std::string& key);
// Of the conflicted paths given, those whose work-tree content is one of the
// recorded resolutions: git replayed (or recorded) them and dropped them from
// its own lists, while the index still holds the conflict.
Result<std::vector<std::string>> resolvedFromMemory(const ctx::Context& c, const Runner& r,
                                                    const std::vector<std::string>& conflicted);
std::vector<std::string> ParseRererePaths(std::string_view out);
Err rerereCommandError(Err err);

}  // namespace fq::git
