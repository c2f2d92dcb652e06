// Whether a git lock file may still belong to a live process.
#pragma once

#include <chrono>
#include <string>

namespace fq::service {

// A process has the file open, or a git process works in the repository (git
// closes the lock file while "git commit" waits for its editor, and still
// commits it afterwards). Without /proc to look at, only a lock quiet for a
// minute counts as left over. This process's own descriptors do not count.
bool lockMayBeHeld(const std::string& lockPath, const std::string& gitDir, const std::string& root,
                   std::chrono::system_clock::time_point modTime);

}  // namespace fq::service
