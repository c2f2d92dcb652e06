// Reading a file of the work tree that a caller named: confined to the work
// tree, regular files only, never blocking on a FIFO or device.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "apperr/error.h"

namespace fq::git {

struct WorktreeFile {
  enum Outcome { Ok, Missing, Escapes, Directory, NotRegular, TooLarge, Failed };
  Outcome outcome = Failed;
  std::string data;
  mode_t mode = 0;
  Err err;  // for Failed
};

// `rel` uses "/" separators and is joined to `root`. With `cap` >= 0, a file
// larger than cap bytes is TooLarge and not read.
WorktreeFile readWorktreeFile(const std::string& root, const std::string& rel, int64_t cap);

}  // namespace fq::git
