// What the system says of a running process, without starting one.
#pragma once

#include <cstdint>
#include <string>

namespace fq::platform {

// What /proc/<pid>/stat says of a process.
struct ProcessStat {
  char State = 0;
  int64_t Parent = 0;
  int64_t Group = 0;
  std::string StartTicks;  // its start, in clock ticks after boot, as written
};
// False when the process is gone or the system has no /proc.
bool ReadProcessStat(int64_t pid, ProcessStat* out);

}  // namespace fq::platform
