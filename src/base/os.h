// Operating-system errors in Go's "op path: reason" form, and folder creation.
#pragma once

#include <string>
#include <string_view>

#include "apperr/error.h"

namespace fq::base {

// A failed system call on a path: "open /x/y: permission denied".
class PathError final : public ErrorNode {
 public:
  PathError(std::string op, std::string path, int errnum)
      : Op(std::move(op)), Path(std::move(path)), Errno(errnum) {}
  std::string Text() const override;

  std::string Op;
  std::string Path;
  int Errno;
};

Err NewPathError(std::string_view op, std::string_view path, int errnum);
// The lower-case reason text for an errno value ("no such file or directory").
std::string ErrnoText(int errnum);
// The chain holds a PathError for a missing file or folder.
bool IsNotExist(const Err& err);

// Creates `path` and its missing parents with `mode` (umask applies); an
// existing folder is fine and keeps its mode.
Err MkdirAll(std::string_view path, unsigned mode);

}  // namespace fq::base
