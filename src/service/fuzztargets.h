// Entry point shared by the LFS lock readers' libFuzzer target and its seed
// replay test: one output of git-lfs, read both as a list and as one lock.
#pragma once

#include <string_view>

#include "service/tools/lfslocks.h"

namespace fq::service::fuzz {

inline void LFSLocks(std::string_view in) {
  if (auto locks = ParseLFSLocksJSON(in); locks.ok()) {
    for (size_t i = 0; i < locks->size(); ++i) {
      if ((*locks)[i].Path.empty()) __builtin_trap();
      if (i > 0 && (*locks)[i].Path < (*locks)[i - 1].Path) __builtin_trap();
    }
  }
  if (auto lock = parseLFSLockJSON(in, "want.psd"); lock.ok() && lock->Path.empty()) __builtin_trap();
}

}  // namespace fq::service::fuzz
